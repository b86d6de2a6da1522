// Shader data buffers on a device over the stand-in's command manager: the
// shadow and video memory with their release (also after injected
// failures), the address packet and its relocations, uploads with and
// without slot heaps, and the variant caches with their eviction.
#include "hwlayer/shader_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "fence_fixture.h"
#include "platform/os.h"

namespace {

using synctest::Words;

class ShaderBuffers : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    objects_ = qmStandinObjectCount();
  }
  void TearDown() override {
    for (CilShaderBuffer& b : buffers_) release(&b);
    cilFreeSlotHeaps(dev.get());
    EXPECT_EQ(qmStandinObjectCount(), objects_);
    StandinDevice::TearDown();
  }

  // A buffer with its shadow (data 0, 1, 2, ...); the fixture releases it.
  CilShaderBuffer* make(uint32_t kind, uint32_t slot, uint32_t length) {
    buffers_.push_back({});
    CilShaderBuffer* b = &buffers_.back();
    b->programType = kind;
    b->id = slot;
    b->length = length;
    EXPECT_EQ(cilAllocShaderBufferShadow(dev.get(), b), 0);
    for (uint32_t i = 0; b->cpuCopy && i < length; ++i) b->cpuCopy[i] = uint8_t(i);
    return b;
  }
  void release(CilShaderBuffer* b) {
    cilFreeShaderBuffer(dev.get(), b);
    cilFreeShaderBufferShadow(dev.get(), b);
  }
  void heapMode() {
    dev->options.Q7GDW_BLOCKPOOL = 1;
    ASSERT_EQ(cilInitSlotHeapTables(dev.get()), 0);
  }
  CilSlotHeap* heap2() { return dev->hw.slotHeaps[1]; }

  std::vector<uint8_t> objectBytes(const MmMemoryFields& m, uint32_t size) {
    std::vector<uint8_t> out(size);
    EXPECT_NE(m.allocation, nullptr);
    if (m.allocation) {
      EXPECT_EQ(qmStandinReadObject(mmGetAllocationHandle(m.allocation), 0, out.data(), size), 1);
    }
    return out;
  }

  uint32_t handleOf(const PatchLocation& p) {
    return engine().allocationList[p.allocationIndex].handle;
  }

  std::deque<CilShaderBuffer> buffers_;
  int objects_ = 0;
};

// The packet header(s) follow the side and slot; the shadow holds the data
// and the packet right behind it.
TEST_F(ShaderBuffers, PacketHeadersFollowSideAndSlot) {
  struct Case {
    uint32_t kind, slot, length;
    uint32_t packetBytes;
    Words headers;  // dwords 0 and 2
  } cases[] = {
      {kProgramTypeStateA, 0, 12, 8, {0x30004020}},
      {kProgramTypeStateA, 1, 32, 8, {0x30004024}},
      {kProgramTypeStateA, 2, 32, 16, {0x30004028, 0x30004438}},
      {kProgramTypeStateA, 3, 36, 8, {0x3000402C}},
      {kProgramTypeStateB, 1, 4, 8, {0x30004434}},
      {kProgramTypeStateB, 3, 5, 8, {0x3000443C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kind << " slot " << c.slot);
    CilShaderBuffer* b = make(c.kind, c.slot, c.length);
    ASSERT_NE(b->cpuCopy, nullptr);
    EXPECT_EQ(b->ownsShadow, 1u);
    EXPECT_EQ(b->packetBytes, c.packetBytes);
    EXPECT_EQ(b->twoAddress, c.packetBytes == 16 ? 1u : 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(b->packet), b->cpuCopy + ((c.length + 3) & ~3u));
    Words headers = {b->packet[0]};
    if (c.packetBytes == 16) headers.push_back(b->packet[2]);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(b->target, &b->memory);
  }
}

// Video memory in the side's allocation type,
// the upload's bytes in it, and everything released: the buffer-object count
// is back at the start, also when a creation or a map fails.
TEST_F(ShaderBuffers, AllocationUploadAndRelease) {
  CilShaderBuffer* v = make(kProgramTypeStateA, 1, 300);
  CilShaderBuffer* p = make(kProgramTypeStateB, 1, 4);
  ASSERT_EQ(cilAllocShaderBuffer(dev.get(), v), 0);
  EXPECT_EQ(v->memory.kind, kCilVertexBufferRelocation);
  EXPECT_EQ(qmStandinObjectCount(), objects_ + 1);
  // The pixel buffer has no memory yet: the upload allocates it.
  ASSERT_EQ(cilUploadShaderBuffer(dev.get(), p), 0);
  EXPECT_EQ(p->memory.kind, kCilPixelBufferRelocation);
  ASSERT_EQ(cilUploadShaderBuffer(dev.get(), v), 0);
  EXPECT_EQ(objectBytes(v->memory, 300), std::vector<uint8_t>(v->cpuCopy, v->cpuCopy + 300));
  EXPECT_EQ(objectBytes(p->memory, 4), (std::vector<uint8_t>{0, 1, 2, 3}));

  release(v);
  release(v);  // a second release frees nothing
  EXPECT_EQ(v->cpuCopy, nullptr);
  EXPECT_EQ(qmStandinObjectCount(), objects_ + 1);
  release(p);
  EXPECT_EQ(qmStandinObjectCount(), objects_);

  for (const char* fn : {"qm_bo_create_resource", "qm_bo_map"}) {
    SCOPED_TRACE(fn);
    CilShaderBuffer* b = make(kProgramTypeStateA, 3, 36);
    qmStandinFailNext(fn, 1);
    EXPECT_LT(cilUploadShaderBuffer(dev.get(), b), 0);
    qmStandinFailNext(fn, 0);
    release(b);
    EXPECT_EQ(qmStandinObjectCount(), objects_);
  }
}

// The packet at the cursor: the range packet over the buffer's 256-byte
// rounded length (relocations 66 and 67), then the header and the address
// with a relocation of type 32 or 34 at base + slot; the two-address buffer
// carries its second address as type 34, id base + 2, to the same memory. No
// memory: null patches and address 0.
TEST_F(ShaderBuffers, AddressPacketsCarryTheirRelocations) {
  CilShaderBuffer* two = make(kProgramTypeStateA, 2, 32);
  CilShaderBuffer* pixel = make(kProgramTypeStateB, 3, 4);
  CilShaderBuffer* bare = make(kProgramTypeStateA, 1, 8);
  ASSERT_EQ(cilUploadShaderBuffer(dev.get(), two), 0);
  ASSERT_EQ(cilUploadShaderBuffer(dev.get(), pixel), 0);
  const uint32_t twoHandle = mmGetAllocationHandle(two->memory.allocation);
  const uint32_t pixelHandle = mmGetAllocationHandle(pixel->memory.allocation);

  const Words words = run([&](uint32_t** c) {
    for (CilShaderBuffer* b : {two, pixel, bare}) cilEmitBufferAddress(dev.get(), b, c);
  });
  EXPECT_EQ(words, (Words{0xDAA00000, 0, 511, 0x30004028, 0, 0x30004438, 0,  //
                          0xDAA00000, 0, 511, 0x3000443C, 0,                 //
                          0xDAA00000, 0, 511, 0x30004024, 0}));
  struct Want {
    uint32_t dword, type, index, handle, offset;
  } wants[] = {{1, 66, 0, twoHandle, 0},    {2, 67, 0, twoHandle, 511},
               {4, 32, 2, twoHandle, 0},    {6, 34, 2, twoHandle, 0},
               {8, 66, 0, pixelHandle, 0},  {9, 67, 0, pixelHandle, 511},
               {11, 34, 3, pixelHandle, 0}, {13, 66, 0, 0, 0},
               {14, 67, 0, 0, 0},           {16, 32, 1, 0, 0}};
  ASSERT_EQ(patches.size(), std::size(wants));
  for (size_t k = 0; k < patches.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(patches[k].type, wants[k].type);
    EXPECT_EQ(patches[k].patchId, CilRelocationTypeTable[wants[k].type] + wants[k].index);
    EXPECT_EQ(patches[k].byteOffset, firstByte + 4 * wants[k].dword);
    if (wants[k].handle) {
      ASSERT_NE(patches[k].allocationIndex, 0u);
      EXPECT_EQ(handleOf(patches[k]), wants[k].handle);
      EXPECT_EQ(patches[k].offset, wants[k].offset);
    } else {
      EXPECT_EQ(patches[k].allocationIndex, 0u);
    }
  }
  // What the commands hold decodes as accepted by the stand-in.
  const Words flushed = flushCommands();
  EXPECT_FALSE(flushed.empty());
}

// Heap mode: slots per copy are ceil(length / 256) as a power of two (0
// bytes count as 2); each upload copies the whole shadow into a new block of
// heap 2 (straight into a mapped heap), and the packet then points there.
TEST_F(ShaderBuffers, HeapModeUploadsIntoNewHeapBlocks) {
  heapMode();
  if (HasFatalFailure()) return;
  struct Case {
    uint32_t length, slots;
  } cases[] = {{0, 2}, {4, 1}, {256, 1}, {300, 2}, {1100, 8}, {4096, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(make(kProgramTypeStateB, 1, c.length)->heapSlots, c.slots) << c.length;

  CilShaderBuffer* b = make(kProgramTypeStateA, 1, 300);
  ASSERT_NE(b->heapClient, uint64_t(kCilSlotHeapFailed));
  cilMapSlotHeap(dev.get(), 2);
  CilSlotHeap* h = heap2();
  ASSERT_EQ(h->mapped, 1u);
  ASSERT_EQ(cilUploadConstants(dev.get(), b, 64, 64, nullptr), 0);
  EXPECT_EQ(b->target, &h->allocation);
  const uint32_t first = b->offset;
  EXPECT_EQ(first % 256, 0u);
  EXPECT_EQ(memcmp(static_cast<uint8_t*>(h->mapping) + first, b->cpuCopy, 300), 0);
  EXPECT_EQ(dev->hw.uploadPending, 0u);  // nothing went into the command stream
  b->cpuCopy[0] = 0xAB;
  ASSERT_EQ(cilUploadConstants(dev.get(), b, 0, 4, nullptr), 0);
  EXPECT_EQ(b->offset, first + 2 * 256);  // the next two-slot block
  EXPECT_EQ(static_cast<uint8_t*>(h->mapping)[b->offset], 0xAB);

  const Words words = run([&](uint32_t** c) { cilEmitBufferAddress(dev.get(), b, c); });
  EXPECT_EQ(words, (Words{0x30004024, b->offset}));
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].type, 32u);
  EXPECT_EQ(patches[0].patchId, CilRelocationTypeTable[32] + 1);
  EXPECT_EQ(patches[0].offset, b->offset);
  EXPECT_EQ(handleOf(patches[0]), mmGetAllocationHandle(h->allocation.allocation));
  flushCommands();
}

// Without heap mode a partial upload allocates the memory it needs and goes
// through the upload path at the cursor; a range beyond the data uploads
// nothing and fails.
TEST_F(ShaderBuffers, ConstantUploadWithoutHeaps) {
  CilShaderBuffer* b = make(kProgramTypeStateA, 3, 128);
  ASSERT_EQ(b->memory.allocation, nullptr);
  struct Case {
    uint32_t offset, size;
    bool ok;
  } cases[] = {{129, 0, false}, {64, 65, false}, {0xFFFFFFC0u, 0x80, false}, {64, 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    dev->hw.uploadPending = 0;
    const int32_t status = cilUploadConstants(dev.get(), b, c.offset, c.size, nullptr);
    EXPECT_EQ(status >= 0, c.ok);
    EXPECT_EQ(dev->hw.uploadPending, c.ok ? 1u : 0u);
    EXPECT_EQ(b->memory.allocation != nullptr, c.ok);
  }
  EXPECT_EQ(b->target, &b->memory);
  EXPECT_EQ(b->offset, 0u);
  // The upload's commands go out, and with them what they hold in use.
  flushCommands();
}

// Variant caches: key 0 is record 0 without a lookup; a new key is a new
// record (1), the same key again in a row is 0 and leaves the changed flag;
// the 1,025th key frees every record but the first and becomes record 1.
TEST_F(ShaderBuffers, VariantCacheHandsOutAndEvictsRecords) {
  CilVariantCache cache;
  ASSERT_TRUE(cilCreateVariantCache(&cache, sizeof(CilVertexVariantRecord)));
  CilVertexVariantRecord* r = nullptr;
  auto fill = [&](uint32_t key) {
    r->key = key;
    r->buffer.programType = kProgramTypeStateA;
    r->buffer.id = 0;
    r->buffer.length = 12;
    cilInitShaderBuffer(dev.get(), &r->buffer, r->outputInfo, r->packet);
    return cilAllocShaderBuffer(dev.get(), &r->buffer);
  };

  EXPECT_EQ(cilLookupVertexShaderVariant(dev.get(), 0, &cache, &r), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, __glQ7ArrayElement(cache.records, 0));
  EXPECT_EQ(cache.changed, 0u);
  ASSERT_EQ(cilLookupVertexShaderVariant(dev.get(), 7, &cache, &r), 1);
  ASSERT_EQ(fill(7), 0);
  EXPECT_EQ(cache.lastIndex, 1u);
  EXPECT_EQ(r->buffer.packet, r->packet);
  EXPECT_EQ(r->buffer.cpuCopy, r->outputInfo);
  EXPECT_EQ(r->packet[0], 0x30004020u);
  cache.changed = 0;
  EXPECT_EQ(cilLookupVertexShaderVariant(dev.get(), 7, &cache, &r), 0);
  EXPECT_EQ(cache.changed, 0u);
  EXPECT_EQ(r->key, 7u);
  EXPECT_EQ(cilLookupVertexShaderVariant(dev.get(), 0, &cache, &r), 0);  // a switch back
  EXPECT_EQ(cache.changed, 1u);
  EXPECT_EQ(cache.lastIndex, 0u);

  for (uint32_t key = 8; __glQ7ArrayCount(cache.records) < kCilVariantCacheRecords; ++key) {
    ASSERT_EQ(cilLookupVertexShaderVariant(dev.get(), key, &cache, &r), 1);
    ASSERT_EQ(fill(key), 0);
  }
  EXPECT_EQ(qmStandinObjectCount(), objects_ + int(kCilVariantCacheRecords) - 1);
  ASSERT_EQ(cilLookupVertexShaderVariant(dev.get(), 100000, &cache, &r), 1);
  EXPECT_EQ(cache.lastIndex, 1u);
  EXPECT_EQ(r, __glQ7ArrayElement(cache.records, 1));
  EXPECT_EQ(__glQ7ArrayCount(cache.records), 2u);
  EXPECT_EQ(qmStandinObjectCount(), objects_);  // the evicted records' memory is freed
  ASSERT_EQ(fill(100000), 0);
  EXPECT_EQ(cilLookupVertexShaderVariant(dev.get(), 7, &cache, &r), 1);  // 7 was evicted
  ASSERT_EQ(fill(7), 0);
  EXPECT_EQ(cilLookupVertexShaderVariant(dev.get(), 100000, &cache, &r), 0);
  EXPECT_EQ(r->key, 100000u);

  cilDestroyVariantCache(dev.get(), &cache, false);
  EXPECT_EQ(cache.records, nullptr);
}

// The pixel side: its records carry the 48-byte input key as their data.
TEST_F(ShaderBuffers, PixelVariantRecordsUseTheirInputKey) {
  CilVariantCache cache;
  ASSERT_TRUE(cilCreateVariantCache(&cache, sizeof(CilPixelVariantRecord)));
  CilPixelVariantRecord* r = nullptr;
  ASSERT_EQ(cilLookupPixelShaderVariant(dev.get(), 3, &cache, &r), 1);
  r->buffer.programType = kProgramTypeStateB;
  r->buffer.id = 0;
  r->buffer.length = 48;
  cilInitShaderBuffer(dev.get(), &r->buffer, r->inputKey, r->packet);
  EXPECT_EQ(r->packet[0], 0x30004430u);
  EXPECT_EQ(r->buffer.ownsShadow, 0u);
  memset(r->inputKey, 0x5A, sizeof r->inputKey);
  ASSERT_EQ(cilUploadShaderBuffer(dev.get(), &r->buffer), 0);
  EXPECT_EQ(objectBytes(r->buffer.memory, 48), std::vector<uint8_t>(48, 0x5A));
  cilDestroyVariantCache(dev.get(), &cache, true);
}

}  // namespace
