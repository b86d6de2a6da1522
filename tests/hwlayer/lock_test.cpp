// CPU locks of sub-resources against the kernel-interface stand-in: nested
// locks of one allocation map it once, the box arithmetic, the write resolve
// after CPU writes, do-not-wait locks of busy memory, persistent mappings,
// and tiled surfaces worked on through their linear shadow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "slot_fixture.h"

namespace {

std::vector<CilResource*> gResolved;
int32_t recordResolve(HwDevice*, CilResource* r) {
  gResolved.push_back(r);
  return 0;
}

uint64_t mapped(const CilAllocationRecord& a) { return uint64_t(a.mappedHigh) << 32 | a.mappedLow; }
int maps() { return qmStandinCallCount("qm_bo_map"); }
int unmaps() { return qmStandinCallCount("qm_bo_unmap"); }

class Lock : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    dev()->clientKind = kCilChipFamilyB;
    dev()->hw.noTiling = 1;  // linear unless a test says otherwise
    cilInitSurfaceCaps(dev());
    saved_ = cilUnlockResolve;
    cilUnlockResolve = recordResolve;
    gResolved.clear();
  }
  void TearDown() override {
    cilUnlockResolve = saved_;
    for (CilResource* r : records_) {
      cilDestroyResource(dev(), r);
      free(r);
    }
    EXPECT_EQ(qmStandinObjectCount(), 0);
    SlotDeviceFixture::TearDown();
  }

  // A 64 x 48 two-dimensional 32-bit texture in one allocation.
  CilResource* texture(uint32_t levels) {
    CilResourceDesc d{kCilFlagBindShaderResource, 0, levels, 1, kCilKind2D, 28};
    const uint32_t size = cilGetResourceRecordSize(dev(), &d);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kCilKind2D;
    r->width = 64;
    r->height = 48;
    r->depth = 1;
    r->levelCount = levels;
    r->arraySize = 1;
    r->subresourceCount = levels;
    r->flags = d.flags;
    r->format = 28;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    EXPECT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
    records_.push_back(r);
    return r;
  }

  // A 4 KiB buffer of the given usage code (2 video memory, 4 system
  // memory), bindings and second flag word.
  CilResource* buffer(uint32_t usage, uint64_t flags, uint64_t flags2) {
    CilResourceDesc d{flags, flags2, 1, 1, kCilKindBuffer, 0};
    const uint32_t size = cilGetResourceRecordSize(dev(), &d);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = usage;
    r->kind = kCilKindBuffer;
    r->width = 4096;
    r->height = r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
    r->flags = flags;
    r->flags2 = flags2;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    EXPECT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
    records_.push_back(r);
    return r;
  }

  int32_t lock(CilResource* r, uint32_t sub, uint8_t flags, uint8_t mode, uint64_t* address,
               const CilBox* box = nullptr, uint32_t* pitch = nullptr) {
    CilLockRequest q{r, sub, flags, mode, box, address, pitch, nullptr};
    return cilLockSurface(dev(), &q);
  }
  int32_t unlock(CilResource* r, uint32_t sub, uint8_t mode = 0) {
    CilUnlockRequest q{r, sub, 0, mode};
    return cilUnlockSurface(dev(), &q);
  }

 private:
  std::vector<CilResource*> records_;
  int32_t (*saved_)(HwDevice*, CilResource*) = nullptr;
};

constexpr uint8_t R = kCilLockRead, W = kCilLockWrite;

// Two sub-resources of one allocation: the first lock maps, the last unlock
// unmaps, and each address lies at its level's offset.
TEST_F(Lock, NestedLocksShareOneMapping) {
  CilResource* r = texture(2);
  ASSERT_EQ(r->allocationCount, 1u);
  CilAllocationRecord& a = r->allocations[0];
  const int m0 = maps(), u0 = unmaps();
  uint64_t p0 = 0, p1 = 0;
  ASSERT_EQ(lock(r, 0, W, 0, &p0), 0);
  ASSERT_EQ(lock(r, 1, W, 0, &p1), 0);
  EXPECT_EQ(maps() - m0, 1);
  EXPECT_EQ(a.lockCount, 2);
  EXPECT_EQ(r->lockCount, 2);
  EXPECT_EQ(p1 - p0, r->subresources[1].slices[0].offset - r->subresources[0].slices[0].offset);
  EXPECT_EQ(p0, mapped(a) + r->subresources[0].slices[0].offset);
  EXPECT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(unmaps() - u0, 0);
  EXPECT_EQ(unlock(r, 1), 0);
  EXPECT_EQ(unmaps() - u0, 1);
  EXPECT_EQ(a.lockCount, 0);
  EXPECT_EQ(a.cpuBits & kCilCpuMapped, 0);
  EXPECT_EQ(mapped(a), 0u);
  // Nothing left to unlock.
  EXPECT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(unmaps() - u0, 1);
}

// The address of a box: byte offsets, rows and elements, blocks of a
// block-compressed format, slices.
TEST_F(Lock, BoxAddress) {
  CilResource* r = texture(1);
  uint64_t base = 0;
  uint32_t pitch = 0;
  ASSERT_EQ(lock(r, 0, R, 0, &base, nullptr, &pitch), 0);
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(pitch, r->subresources[0].pitch);
  const uint32_t slice = r->subresources[0].sliceSize;
  struct Case {
    const char* name;
    uint8_t flags;
    bool blocks;
    CilBox box;
    uint64_t offset;
  } cases[] = {
      {"bytes", kCilLockByteOffset, false, {13, 5, 0, 0, 2, 0}, 13},
      {"rows", kCilLockBox2D, false, {8, 4, 0, 0, 2, 0}, 4ull * pitch + 8 * 4},
      {"blocks", kCilLockBox2D, true, {8, 4, 0, 0, 0, 0}, 1ull * pitch + 2 * 8},
      {"slices", kCilLockBox3D, false, {1, 2, 0, 0, 3, 0}, 2ull * pitch + 4 + 3ull * slice},
  };
  const uint64_t flags = r->flags;
  const uint32_t bits = r->bitsPerElement;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->flags = c.blocks ? flags | kCilFlagBlockCompressed : flags;
    r->bitsPerElement = c.blocks ? 64 : bits;
    uint64_t p = 0;
    ASSERT_EQ(lock(r, 0, uint8_t(R | c.flags), 0, &p, &c.box), 0);
    EXPECT_EQ(p - base, c.offset);
    ASSERT_EQ(unlock(r, 0), 0);
  }
  r->flags = flags;
  r->bitsPerElement = bits;
}

// A read lock leaves the compression state alone; a write lock resolves the
// surface for writing once it is unlocked.
TEST_F(Lock, WriteUnlockResolves) {
  CilResource* r = texture(1);
  uint64_t p = 0;
  ASSERT_EQ(lock(r, 0, R, 0, &p), 0);
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_TRUE(gResolved.empty());
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  EXPECT_TRUE(gResolved.empty());
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(gResolved, std::vector<CilResource*>{r});

  // An unlock that drops what the CPU wrote (the surface is about to go)
  // unmaps without the resolve.
  gResolved.clear();
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  CilUnlockRequest drop{r, 0, 0, kCilUnlockDropContents};
  ASSERT_EQ(cilUnlockSurface(dev(), &drop), 0);
  EXPECT_TRUE(gResolved.empty());
  EXPECT_EQ(r->allocations[0].lockCount, 0u);
}

// A do-not-wait lock of memory the GPU still uses reports it and maps
// nothing; once idle the same lock succeeds. Without do-not-wait the failure
// is the memory manager's.
TEST_F(Lock, DoNotWaitLockOfBusyMemory) {
  CilResource* r = texture(1);
  const uint32_t handle = mmGetAllocationHandle(r->allocations[0].allocation);
  ASSERT_EQ(qmStandinSetObjectBusy(handle, 1), 1);
  uint64_t p = 0x1234;
  EXPECT_EQ(uint32_t(lock(r, 0, W, kCilLockNoWait, &p)), kCilStatusWouldWait);
  EXPECT_EQ(p, 0x1234u);
  EXPECT_EQ(r->allocations[0].lockCount, 0);
  EXPECT_EQ(r->lockCount, 0);
  EXPECT_EQ(r->allocations[0].cpuBits & kCilCpuMapped, 0);
  const int32_t waiting = lock(r, 0, W, 0, &p);
  EXPECT_LT(waiting, 0);
  EXPECT_NE(uint32_t(waiting), kCilStatusWouldWait);
  EXPECT_EQ(p, 0x1234u);
  ASSERT_EQ(qmStandinSetObjectBusy(handle, 0), 1);
  ASSERT_EQ(lock(r, 0, W, kCilLockNoWait, &p), 0);
  EXPECT_EQ(p, mapped(r->allocations[0]));
  EXPECT_EQ(unlock(r, 0), 0);
}

// A lock count without a mapped address is refused, and no address is
// written for the caller to use.
TEST_F(Lock, CountWithoutMappingIsRefused) {
  CilResource* r = texture(1);
  r->allocations[0].lockCount = 1;
  uint64_t p = 0x1234;
  EXPECT_EQ(uint32_t(lock(r, 0, W, 0, &p)), kStatusFailure);
  EXPECT_EQ(p, 0x1234u);
  EXPECT_EQ(r->lockCount, 0);
  r->allocations[0].lockCount = 0;
}

// A persistent mapping outlives its unlock, a reuse lock takes it without
// mapping again, and an unlock that asks for it unmaps it.
TEST_F(Lock, PersistentMappings) {
  CilResource* r = texture(1);
  CilAllocationRecord& a = r->allocations[0];
  r->flags2 |= kCilFlag2PersistentMaps;
  a.cpuBits |= kCilCpuKeepMapped;
  const int m0 = maps(), u0 = unmaps();
  uint64_t p = 0, again = 0;
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(unmaps() - u0, 0);
  EXPECT_NE(a.cpuBits & kCilCpuMapped, 0);
  ASSERT_EQ(lock(r, 0, W | kCilLockReuse, 0, &again), 0);
  EXPECT_EQ(again, p);
  EXPECT_EQ(maps() - m0, 1);
  EXPECT_EQ(r->mapReused, 1u);
  ASSERT_EQ(unlock(r, 0, kCilUnlockUnmapPersistent), 0);
  EXPECT_EQ(unmaps() - u0, 1);
  EXPECT_EQ(a.cpuBits & kCilCpuMapped, 0);
  // A reading lock's mapping does not stay.
  ASSERT_EQ(lock(r, 0, R, 0, &p), 0);
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(unmaps() - u0, 2);
  EXPECT_EQ(maps() - unmaps(), m0 - u0);
}

// Creation marks an allocation the CPU may cache (no placement code names
// video memory): a reuse lock of it skips the submission check, and with a
// buffer binding its persistent mapping may stay.
TEST_F(Lock, CreationMarksCacheableAllocations) {
  constexpr uint8_t kBoth = kCilCpuReuseUnchecked | kCilCpuKeepMapped;
  struct Case {
    const char* name;
    uint32_t usage;
    uint64_t flags;
    uint32_t placement;
    uint8_t bits;
    uint32_t escapeAnswer = 0;
  } cases[] = {
      // Usage 2 and 6 may lie in video memory (placement 7), usage 4 only in
      // the system segments (6).
      {"video memory, vertex binding", 2, kCilFlagBindBufferA, 7, 0},
      {"video memory, preferred", 6, kCilFlagBindBufferA, 7, 0},
      {"system memory, vertex binding", 4, kCilFlagBindBufferA, 6, kBoth},
      {"system memory, index binding", 4, kCilFlagBindBufferB, 6, kBoth},
      {"system memory, third buffer binding", 4, kCilFlagBindBufferC, 6, kBoth},
      {"system memory, no buffer binding", 4, kCilFlagBindShaderResource, 6, kCilCpuReuseUnchecked},
      {"system memory, stream output only", 4, 0, 6, kCilCpuReuseUnchecked},
      // Without the platform hook the kernel's cache-override answer is not
      // the device's word.
      {"system memory, a cache-override answer but no platform hook", 4, kCilFlagBindBufferA, 6,
       kBoth, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev()->escapeAnswer = c.escapeAnswer;
    CilResource* r = buffer(c.usage, c.flags, 0);
    const CilAllocationRecord& a = r->allocations[0];
    ASSERT_NE(a.allocation, nullptr);
    EXPECT_EQ(a.descriptorWords[1], c.placement);
    EXPECT_EQ(a.cpuBits, c.bits);
  }
}

// The creation bits as the lock and unlock of a buffer that keeps persistent
// mappings read them, with the buffer used by commands not yet submitted
// before every lock: the kernel-interface maps and unmaps and the
// submissions of each step.
TEST_F(Lock, CacheableBitsDecideSubmissionsAndKeptMappings) {
  enum Op { kLock, kUnlock };
  struct Step {
    Op op;
    uint8_t flags;  // lock flags, or the unlock mode
    int maps, unmaps, submissions;
    bool mappedAfter;
  };
  constexpr uint8_t kReuse = W | kCilLockReuse;
  constexpr uint8_t kBoth = kCilCpuReuseUnchecked | kCilCpuKeepMapped;
  struct Case {
    const char* name;
    uint64_t flags2;
    uint8_t bits;
    std::vector<Step> steps;
  } cases[] = {
      {"both set: the reuse lock neither submits nor maps again, the mapping stays",
       kCilFlag2PersistentMaps, kBoth,
       {{kLock, kReuse, 1, 0, 0, true},
        {kUnlock, 0, 0, 0, 0, true},
        {kLock, kReuse, 0, 0, 0, true},
        {kUnlock, 0, 0, 0, 0, true},
        // A lock that is no reuse undoes the mapping and waits for the GPU.
        {kLock, W, 1, 1, 1, true},
        {kUnlock, 0, 0, 0, 0, true},
        {kLock, kReuse, 0, 0, 0, true},
        {kUnlock, kCilUnlockUnmapPersistent, 0, 1, 0, false}}},
      {"both set: a reading lock's mapping goes", kCilFlag2PersistentMaps, kBoth,
       {{kLock, uint8_t(R | kCilLockReuse), 1, 0, 0, true}, {kUnlock, 0, 0, 1, 0, false}}},
      {"both set: a discard is no reuse", kCilFlag2PersistentMaps, kBoth,
       {{kLock, kReuse, 1, 0, 0, true},
        {kUnlock, 0, 0, 0, 0, true},
        {kLock, uint8_t(kReuse | kCilLockDiscard), 1, 1, 0, true},
        {kUnlock, kCilUnlockUnmapPersistent, 0, 1, 0, false}}},
      {"only bit 0: no submission, but the mapping goes", kCilFlag2PersistentMaps,
       kCilCpuReuseUnchecked,
       {{kLock, kReuse, 1, 0, 0, true}, {kUnlock, 0, 0, 1, 0, false}}},
      {"only bit 1: the reuse lock submits first, the mapping stays", kCilFlag2PersistentMaps,
       kCilCpuKeepMapped,
       {{kLock, kReuse, 1, 0, 1, true},
        {kUnlock, 0, 0, 0, 0, true},
        {kLock, kReuse, 0, 0, 0, true},
        {kUnlock, kCilUnlockUnmapPersistent, 0, 1, 0, false}}},
      {"neither: every lock submits and maps, every unlock unmaps", kCilFlag2PersistentMaps, 0,
       {{kLock, kReuse, 1, 0, 1, true},
        {kUnlock, 0, 0, 1, 0, false},
        {kLock, kReuse, 1, 0, 1, true},
        {kUnlock, 0, 0, 1, 0, false}}},
      {"both set without persistent mappings: the bits count for nothing", 0, kBoth,
       {{kLock, kReuse, 1, 0, 1, true},
        {kUnlock, 0, 0, 1, 0, false},
        {kLock, kReuse, 1, 0, 1, true},
        {kUnlock, 0, 0, 1, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CilResource* r = buffer(4, kCilFlagBindBufferA, c.flags2);
    CilAllocationRecord& a = r->allocations[0];
    ASSERT_EQ(a.cpuBits, kBoth);  // what creation gives a system-memory vertex buffer
    a.cpuBits = c.bits;
    uint64_t first = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = c.steps[i];
      if (s.op == kLock) writePacket(a.allocation, 0xC0DE0000u + uint32_t(i), 3);
      const int m0 = maps(), u0 = unmaps(), s0 = qmStandinSubmissionCount();
      uint64_t p = 0;
      if (s.op == kLock) {
        ASSERT_EQ(lock(r, 0, s.flags, 0, &p), 0);
        EXPECT_EQ(p, mapped(a));
        if (!first) first = p;
      } else {
        ASSERT_EQ(unlock(r, 0, s.flags), 0);
      }
      EXPECT_EQ(maps() - m0, s.maps);
      EXPECT_EQ(unmaps() - u0, s.unmaps);
      EXPECT_EQ(qmStandinSubmissionCount() - s0, s.submissions);
      EXPECT_EQ((a.cpuBits & kCilCpuMapped) != 0, s.mappedAfter);
      EXPECT_EQ(a.lockCount, s.op == kLock ? 1 : 0);
    }
    // Whatever was kept, the bytes are those of the one buffer object.
    EXPECT_NE(first, 0u);
    EXPECT_EQ(maps() - unmaps(), 0);
    cmFlush(cm_, 0);
  }
}

// A tiled surface is locked in its linear shadow: its own memory stays
// unmapped, a raw lock beside it maps the memory itself, and the unlock
// copies back, resolves and unmaps everything it mapped.
TEST_F(Lock, TiledSurfaceThroughShadow) {
  CilResource* r = texture(1);
  r->flags |= kCilFlagTiled;
  r->flags2 &= ~kCilFlag2FastCopy;
  const int m0 = maps(), u0 = unmaps();
  uint64_t p = 0;
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  ASSERT_NE(r->shadow, nullptr);
  const CilAllocationRecord& s = r->shadow->allocations[0];
  EXPECT_EQ(p, mapped(s) + r->shadow->subresources[0].slices[0].offset);
  EXPECT_EQ(r->subresources[0].shadowCount, 1);
  EXPECT_EQ(r->allocations[0].cpuBits & kCilCpuMapped, 0);
  EXPECT_EQ(r->lockCount, 1);
  EXPECT_EQ(maps() - m0, 1);
  uint64_t own = 0;
  ASSERT_EQ(lock(r, 0, R, kCilLockRaw, &own), 0);
  EXPECT_EQ(own, mapped(r->allocations[0]));
  ASSERT_EQ(unlock(r, 0, kCilUnlockRaw), 0);
  EXPECT_TRUE(gResolved.empty());
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(r->subresources[0].shadowCount, 0);
  EXPECT_EQ(s.lockCount, 0);
  EXPECT_EQ(maps() - m0, 2);
  EXPECT_EQ(unmaps() - u0, 2);
  // The shadow and then the surface are resolved for writing.
  EXPECT_EQ(gResolved, (std::vector<CilResource*>{r->shadow, r}));
}

// A directly mappable tiled surface maps its own memory; when that map
// fails the lock starts again through the shadow.
TEST_F(Lock, DirectMapRetriesThroughShadow) {
  CilResource* r = texture(1);
  r->flags |= kCilFlagTiled;
  r->flags2 |= kCilFlag2FastCopy;
  uint64_t p = 0;
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  EXPECT_EQ(r->shadow, nullptr);
  EXPECT_EQ(p, mapped(r->allocations[0]));
  ASSERT_EQ(unlock(r, 0), 0);
  const int m0 = maps(), u0 = unmaps();
  qmStandinFailNext("qm_bo_map", 1);
  ASSERT_EQ(lock(r, 0, W, 0, &p), 0);
  ASSERT_NE(r->shadow, nullptr);
  EXPECT_EQ(p, mapped(r->shadow->allocations[0]));
  EXPECT_EQ(r->subresources[0].shadowCount, 1);
  EXPECT_EQ(r->allocations[0].lockCount, 0);
  ASSERT_EQ(unlock(r, 0), 0);
  EXPECT_EQ(r->subresources[0].shadowCount, 0);
  // The refused map of the surface, and the shadow's map and unmap.
  EXPECT_EQ(maps() - m0, 2);
  EXPECT_EQ(unmaps() - u0, 1);
}

// The short form: null and 0 on failure, the address and pitch otherwise;
// its flags 0 read and write, so that the unlock resolves the surface for
// the CPU's writes, which a read-only lock (1) does not.
TEST_F(Lock, ShortForm) {
  CilResource* r = texture(1);
  void* p = reinterpret_cast<void*>(1);
  uint32_t pitch = 7;
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_NE(cilLockSurface(dev(), r, 0, &p, &pitch), 0u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(pitch, 0u);
  ASSERT_EQ(cilLockSurface(dev(), r, 0, &p, &pitch, 1), 0u);
  EXPECT_EQ(uintptr_t(p), mapped(r->allocations[0]));
  EXPECT_EQ(pitch, r->subresources[0].pitch);
  cilUnlockSurface(dev(), r, 0, 1);
  EXPECT_EQ(r->allocations[0].lockCount, 0);
  EXPECT_TRUE(gResolved.empty());
  ASSERT_EQ(cilLockSurface(dev(), r, 0, &p, &pitch), 0u);
  EXPECT_EQ(r->allocations[0].cpuBits & kCilCpuReadMark, 0);
  cilUnlockSurface(dev(), r, 0);
  EXPECT_EQ(gResolved, std::vector<CilResource*>{r});
  EXPECT_NE(cilLockSurface(dev(), r, 5, &p, &pitch), 0u);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
