// The target slot cache on hand-made target resources: slot assignment over
// draws (kept, revived, taken from the longest-released, deferred), the slot
// descriptor and its three relocations, direct binding into the clear slot,
// the address re-emission and the unbinding of stale slots at a new buffer.
// Packets are written at a cursor inside a command of the stand-in's command
// manager, so relocations show in its patch list.
#include "hwlayer/target_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fence_fixture.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "resource_fixture.h"

namespace {

using synctest::Words;

constexpr int32_t kContext = 5;
constexpr uint32_t kDescriptor = 0x30036400u;
constexpr uint32_t kValid = 0x31006400u;

// A single-sub-resource target with a binding record of one row for this
// context, its memory and companion in stand-in buffer objects.
struct Target {
  CilResource* r;
  CilSurfaceMeta meta{};
  CilAllocationRecord companion{};
  std::vector<uint32_t> slots{0xffff};
  std::vector<int32_t> owners{kContext};

  Target(HwDevice* d, __SvcAllocation* memory, __SvcAllocation* metaMemory) {
    r = hwtest::newRecordFor(d, {kCilFlagBindRenderTarget, 0, 1, 1, kCilKind2D, 28});
    EXPECT_EQ(cilCarveResourceRecord(d, r), kStatusSuccess);
    if (r->sideRecords) osFreeMem(r->sideRecords);
    r->sideRecords = nullptr;
    r->allocations[0].allocation = memory;
    r->allocationCount = 1;
    companion.allocation = metaMemory;
    meta.layout = &companion;
    meta.rowCount = 1;
    meta.slotsPerRow = 1;
    meta.rowOwners = owners.data();
    meta.rowSlots = slots.data();
    r->meta = &meta;
  }
  ~Target() { free(r); }
  uint32_t slot() const { return slots[0]; }
};

class TargetSlots : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    dev->serial = kContext;
    dev->poolA = __glQ7PoolListCreate(sizeof(CilPendingTarget), 4);
    dev->poolB = __glQ7PoolListCreate(sizeof(CilDeferredTarget), 4);
  }
  void TearDown() override {
    targets_.clear();
    __glQ7PoolListDestroy(dev->poolA);
    __glQ7PoolListDestroy(dev->poolB);
    StandinDevice::TearDown();
  }

  Target& target() {
    targets_.push_back(std::make_unique<Target>(dev.get(), newAllocation(), newAllocation()));
    return *targets_.back();
  }
  HwTargetSlotCache& cache() { return dev->targetSlots; }

  void queue(Target& t, uint32_t subKind = 0, uint32_t lowSlot = 0,
             uint32_t priority = kCilTargetPriority, uint32_t kind = kCilTargetColour) {
    const int32_t i = __glQ7PoolListAlloc(dev->poolA);
    auto* e = static_cast<CilPendingTarget*>(__glQ7PoolListItem(dev->poolA, i));
    e->resource = t.r;
    e->priority = priority;
    e->kind = kind;
    e->subKind = subKind;
    e->lowSlot = lowSlot;
    __glQ7PoolListInsert(dev->poolA, i, 1);
  }

  // One draw: assign, rebind, empty both lists.
  Words draw() {
    return run([&](uint32_t** p) {
      cilApplyTargetBindings(dev.get(), p);
      cilRebindPendingTargets(dev.get(), p);
      __glQ7PoolListClear(dev->poolA);
    });
  }
  static bool has(const Words& w, Words seq) {
    return std::search(w.begin(), w.end(), seq.begin(), seq.end()) != w.end();
  }
  static size_t count(const Words& w, uint32_t word) { return std::count(w.begin(), w.end(), word); }

  std::vector<std::unique_ptr<Target>> targets_;
};

// A target that stays bound keeps its slot and is rewritten there on every
// draw that queues it; once released and queued again before anyone needs
// the slot it gets the same slot back.
TEST_F(TargetSlots, ATargetKeepsAndRevivesItsSlot) {
  Target& a = target();
  Target& b = target();
  for (int i = 0; i < 2; ++i) {
    queue(a);
    const Words w = draw();
    EXPECT_EQ(a.slot(), 8u);
    EXPECT_EQ(count(w, kDescriptor + 16 * 8), 1u) << "draw " << i;
    EXPECT_EQ(cache().boundMask, 1u << 8);
  }
  cilReleaseTargetBinding(dev.get(), a.r, 0);
  EXPECT_EQ(cache().boundMask, 0u);
  EXPECT_EQ(cache().releasedMask, 1u << 8);
  EXPECT_EQ(a.slot(), 8u);  // kept cached
  queue(b);
  draw();
  EXPECT_EQ(b.slot(), 9u);  // the released slot is not the first choice
  queue(a);
  draw();
  EXPECT_EQ(a.slot(), 8u);
  EXPECT_EQ(cache().releasedMask, 0u);
  EXPECT_EQ(cache().boundMask, (1u << 8) | (1u << 9));
}

// Nineteen bound colour targets fill slots 8-26; a twentieth of the same
// priority finds no slot and moves to the deferred list.
TEST_F(TargetSlots, TheTwentiethColourTargetIsDeferred) {
  std::vector<Target*> ts;
  for (int i = 0; i < 20; ++i) ts.push_back(&target());
  for (Target* t : ts) queue(*t);
  const Words w = draw();
  for (int i = 0; i < 19; ++i) EXPECT_EQ(ts[i]->slot(), 8u + i);
  EXPECT_EQ(ts[19]->slot(), 0xffffu);
  EXPECT_EQ(cache().boundMask, 0x7ffff00u);
  ASSERT_EQ(__glQ7PoolListCount(dev->poolB), 1u);
  auto* d = static_cast<CilDeferredTarget*>(__glQ7PoolListItem(dev->poolB, __glQ7PoolListFirst(dev->poolB)));
  EXPECT_EQ(d->resource, ts[19]->r);
  EXPECT_EQ(d->kind, kCilTargetColour);
  EXPECT_EQ(count(w, kDescriptor + 16 * 27), 0u);
  EXPECT_EQ(count(w, kDescriptor + 16 * 7), 0u);  // never assigned
}

// With every slot of the range taken, the released slot released longest
// ago goes to the newcomer and its previous owner loses its slot entry; a
// low-slot target takes slots 0-6 and a bound one of lower priority.
TEST_F(TargetSlots, EvictionTakesTheOldestReleaseThenLowerPriority) {
  std::vector<Target*> ts;
  for (int i = 0; i < 19; ++i) ts.push_back(&target());
  for (Target* t : ts) queue(*t);
  draw();
  dev->fences.readValue = 9;
  cilReleaseTargetBinding(dev.get(), ts[4]->r, 0);  // slot 12
  dev->fences.readValue = 3;
  cilReleaseTargetBinding(dev.get(), ts[2]->r, 0);  // slot 10
  Target& fresh = target();
  queue(fresh);
  draw();
  EXPECT_EQ(fresh.slot(), 10u);
  EXPECT_EQ(ts[2]->slot(), 0xffffu);
  EXPECT_EQ(ts[4]->slot(), 12u);
  EXPECT_EQ(cache().releasedMask, 1u << 12);

  // Low slots: seven sampled targets of priority 0x100 fill 0-6; an eighth
  // of higher priority takes the lowest-priority one (lowest slot on a tie).
  std::vector<Target*> low;
  for (int i = 0; i < 7; ++i) low.push_back(&target());
  for (int i = 0; i < 7; ++i) queue(*low[i], 0, 1, i == 3 ? 0x50 : 0x100, kCilTargetSampledPixel);
  draw();
  EXPECT_EQ(cache().boundMask & 0x7f, 0x7fu);
  Target& urgent = target();
  queue(urgent, 0, 1, 0x200, kCilTargetSampledPixel);
  draw();
  EXPECT_EQ(urgent.slot(), 3u);
  EXPECT_EQ(low[3]->slot(), 0xffffu);
}

// The descriptor: the binding record's words with bits b and c, the
// sub-resource and data offsets in 16 KiB units and the companion address in
// 32-byte units; three relocations on its address dwords; the extra word of
// low slots.
TEST_F(TargetSlots, TheDescriptorAndItsRelocations) {
  Target& t = target();
  t.meta.descriptorWords[0] = 0xffffull;  // bits 2 and 3 are replaced
  t.meta.descriptorWords[1] = 0x3fffull;
  t.meta.dataOffset = 0x10000;
  t.companion.gpuAddress = 0x100000;
  t.r->subresources[0].slices[0].offset = 0x8000;
  const int32_t i = __glQ7PoolListAlloc(dev->poolA);
  auto* e = static_cast<CilPendingTarget*>(__glQ7PoolListItem(dev->poolA, i));
  *e = CilPendingTarget{{}, t.r, 0, 0x80, kCilTargetSampledPixel, 33, 1, 0, 1, 0x1122334455667788ull};
  __glQ7PoolListInsert(dev->poolA, i, 1);
  const Words w = draw();
  ASSERT_EQ(t.slot(), 0u);
  const uint64_t w1 = 0xfffbull | (uint64_t(0x8000 / 16384) << 46);
  const uint64_t w2 = 0x3fffull | (uint64_t((0x10000 + 0x8000 + 16383) / 16384) << 14) |
                      (uint64_t(0x100000 / 32) << 37);
  ASSERT_GE(w.size(), 8u);
  EXPECT_EQ(Words(w.begin(), w.begin() + 8),
            (Words{kDescriptor, uint32_t(w1), uint32_t(w1 >> 32), uint32_t(w2), uint32_t(w2 >> 32),
                   0x30016400u + 8 * 64, 0x55667788u, 0x11223344u}));
  ASSERT_EQ(patches.size(), 3u);
  struct Want {
    uint32_t type, dword, offset;
  };
  const Want wants[] = {{49, 2, 0}, {50, 3, 0x10000}, {48, 4, 0}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(wants[k].type);
    EXPECT_EQ(patches[k].type, wants[k].type);
    EXPECT_EQ(patches[k].patchId, CilRelocationTypeTable[wants[k].type] + 0);
    EXPECT_EQ(patches[k].byteOffset, firstByte + 4 * wants[k].dword);
    EXPECT_EQ(patches[k].offset, wants[k].offset);
  }
  // The companion is written by the GPU, the memory entries only read here.
  EXPECT_EQ(engine().allocationList[patches[2].allocationIndex].flags, 1u);
  EXPECT_EQ(engine().allocationList[patches[0].allocationIndex].flags, 0u);
}

// A clear into slot 7 disables the surface's cached slot while it binds and
// enables it again when it unbinds; the cache masks are left alone.
TEST_F(TargetSlots, AClearIntoSlot7DisablesAndReenablesTheCachedSlot) {
  Target& t = target();
  queue(t);
  draw();
  ASSERT_EQ(t.slot(), 8u);
  CilTargetRequest request{1, t.r, 0, kCilClearTargetSlot, 0, 0, nullptr, kCilTargetColour, 0};
  Words w = run([&](uint32_t** p) { cilSetRenderTarget(dev.get(), &request, p); });
  EXPECT_TRUE(has(w, {kValid + 16 * 8, 0, 1}));
  EXPECT_EQ(count(w, kDescriptor + 16 * 7), 1u);
  EXPECT_EQ(cache().slots[7].kind, kCilTargetColour);
  request.bind = 0;
  w = run([&](uint32_t** p) { cilSetRenderTarget(dev.get(), &request, p); });
  EXPECT_TRUE(has(w, {kValid + 16 * 7, 0, 1}));
  EXPECT_TRUE(has(w, {kValid + 16 * 8, 1, 1}));
  ASSERT_EQ(patches.size(), 3u);
  for (const PatchLocation& p : patches) {
    EXPECT_EQ(p.allocationIndex, 0u);  // null patches of slot 7
    EXPECT_EQ(p.patchId, CilRelocationTypeTable[p.type] + 7);
  }
  EXPECT_EQ(cache().boundMask, 1u << 8);
  EXPECT_EQ(t.slot(), 8u);
}

// Which kinds may take over a slot bound with another: across classes
// always, within a class when the rank is not lower.
TEST(TargetKinds, CompatibilityClasses) {
  struct Case {
    uint32_t kind, slotKind;
    bool may;
  } const cases[] = {
      {10, 10, true}, {10, 6, true},  {10, 2, true},   {6, 10, true},  {6, 6, true},
      {6, 2, true},   {2, 6, false},  {12, 6, false},  {16, 2, true},  {29, 24, true},
      {8, 9, true},   {34, 8, true},  {8, 10, true},   {10, 34, true}, {24, 6, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cilTargetKindMayReplace(c.kind, c.slotKind), c.may) << c.kind << " over " << c.slotKind;
}

// A bound slot queued with a kind that may not replace the slot's keeps the
// slot's kind; one that may takes it over.
TEST_F(TargetSlots, AnIncompatibleKindLeavesTheSlotRecord) {
  Target& t = target();
  queue(t, 0, 0, 0x100, kCilTargetSampledPixel);
  draw();
  queue(t, 0, 0, 0x100, kCilTargetSampledVertex);
  draw();
  EXPECT_EQ(cache().slots[8].kind, kCilTargetSampledPixel);
  queue(t);
  draw();
  EXPECT_EQ(cache().slots[8].kind, kCilTargetColour);
  EXPECT_EQ(t.slot(), 8u);
}

// Slot addresses are rewritten only when forced or marked dirty (a new
// buffer marks them); the entries of unoccupied slots are cleared then.
TEST_F(TargetSlots, SlotAddressesOnlyWhenDirtyOrForced) {
  CmPatchLookupEntry* table = cmGetActiveAllocTable(cm_);
  ASSERT_NE(table, nullptr);
  __SvcAllocation* a = newAllocation();
  const uint32_t id = CilRelocationTypeTable[49] + 3;
  struct Case {
    uint32_t dirty, force;
    bool cleared;
  } const cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
  for (const Case& c : cases) {
    table[id] = {a, 0x40, 0};
    cache().addressesDirty = c.dirty;
    run([&](uint32_t** p) { cilEmitSlotAddresses(dev.get(), c.force, p); });
    EXPECT_EQ(table[id].allocation == nullptr, c.cleared) << c.dirty << c.force;
    EXPECT_EQ(cache().addressesDirty, 0u);
  }
}

// At a new buffer only the slots released when the last buffer ended and
// still released are unbound; a slot bound again meanwhile stays.
TEST_F(TargetSlots, UnbindDirtyTargetsOnlyForSlotsStillReleased) {
  Target& a = target();
  Target& b = target();
  queue(a);
  queue(b);
  draw();
  cilReleaseTargetBinding(dev.get(), a.r, 0);
  cilReleaseTargetBinding(dev.get(), b.r, 0);
  cache().dirtyMask = cache().releasedMask;
  queue(b);
  draw();  // b takes slot 9 back
  Words w = run([&](uint32_t** p) {
    CilUnbindRecord record{*p};
    cilUnbindDirtyTargets(dev.get(), &record);
    *p = record.position;
  });
  EXPECT_TRUE(has(w, {kValid + 16 * 8, 0, 1}));
  EXPECT_EQ(count(w, kValid + 16 * 9), 0u);
  EXPECT_EQ(cache().dirtyMask, 0u);
  EXPECT_EQ(cache().releasedMask, 0u);
  EXPECT_EQ(cache().boundMask, 1u << 9);
  EXPECT_EQ(a.slot(), 0xffffu);
  EXPECT_EQ(b.slot(), 9u);
  ASSERT_EQ(patches.size(), 3u);
  for (const PatchLocation& p : patches) EXPECT_EQ(p.patchId, CilRelocationTypeTable[p.type] + 8);
}

// A context with no row of its own, where other contexts hold every row,
// renders without a slot; a row made at creation is claimed instead.
TEST_F(TargetSlots, RowsOfOtherContexts) {
  Target& t = target();
  t.owners = {3, 4};
  t.slots = {0xffff, 0xffff};
  t.meta.rowOwners = t.owners.data();
  t.meta.rowSlots = t.slots.data();
  t.meta.rowCount = 2;
  queue(t);
  draw();
  EXPECT_EQ(cache().boundMask, 0u);
  EXPECT_EQ(__glQ7PoolListCount(dev->poolB), 1u);
  __glQ7PoolListClear(dev->poolB);
  t.owners[1] = -2;
  queue(t);
  draw();
  EXPECT_EQ(t.owners[1], kContext);
  EXPECT_EQ(t.slots[1], 8u);
}

}  // namespace

// Unbinding a resource from its targets frees every slot it holds, bound or
// released, with the valid bit cleared and null patches in place of its
// addresses; the slots of other resources stay as they are.
TEST_F(TargetSlots, UnbindingAResourceFreesOnlyItsSlots) {
  Target& a = target();
  Target& b = target();
  queue(a);
  queue(b);
  draw();
  ASSERT_EQ(a.slot(), 8u);
  ASSERT_EQ(b.slot(), 9u);
  cilReleaseTargetBinding(dev.get(), a.r, 0);  // released slots go too
  const Words w = run([&](uint32_t** p) {
    EXPECT_EQ(cilUnbindResourceTargets(dev.get(), a.r, p), 0u);
  });
  EXPECT_TRUE(has(w, {kValid + 16 * 8, 0, 1}));
  EXPECT_EQ(count(w, kValid + 16 * 9), 0u);
  EXPECT_EQ(patches.size(), 3u);
  EXPECT_EQ(a.slot(), 0xffffu);
  EXPECT_EQ(cache().releasedMask, 0u);
  EXPECT_EQ(cache().boundMask, 1u << 9);
  EXPECT_EQ(cache().slots[8].resource, nullptr);
  // A resource without slots writes nothing.
  EXPECT_TRUE(run([&](uint32_t** p) { cilUnbindResourceTargets(dev.get(), a.r, p); }).empty());
}

// Dropping one allocation's binding touches only the slot of that column:
// with emission it writes the slot's unbind, without it the slot is only
// forgotten.
TEST_F(TargetSlots, DroppingABindingRowFreesThatColumnsSlot) {
  Target& a = target();
  Target& b = target();
  queue(a);
  queue(b);
  draw();
  ASSERT_EQ(a.slot(), 8u);
  Words w = run([&](uint32_t** p) { cilDropBindingRow(dev.get(), a.r, 1, 1, p); });
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(cache().boundMask, (1u << 8) | (1u << 9));
  w = run([&](uint32_t** p) { cilDropBindingRow(dev.get(), a.r, 0, 1, p); });
  EXPECT_TRUE(has(w, {kValid + 16 * 8, 0, 1}));
  EXPECT_EQ(count(w, kValid + 16 * 9), 0u);
  EXPECT_EQ(a.slot(), 0xffffu);
  EXPECT_EQ(cache().boundMask, 1u << 9);
  w = run([&](uint32_t** p) { cilDropBindingRow(dev.get(), b.r, 0, 0, p); });
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(b.slot(), 0xffffu);
  EXPECT_EQ(cache().boundMask, 0u);
  EXPECT_EQ(cache().slots[9].resource, nullptr);
}

// Without a cursor and without command space the unbind fails with
// 0x80000008, yet the slots are forgotten: no slot record outlives the
// resource.
TEST_F(TargetSlots, AnUnbindWithoutCommandSpaceStillForgetsTheSlots) {
  Target& a = target();
  queue(a);
  draw();
  ASSERT_EQ(a.slot(), 8u);
  CommandManager* cm = dev->commandManager;
  dev->commandManager = nullptr;
  EXPECT_EQ(cilUnbindResourceTargets(dev.get(), a.r, nullptr), 0x80000008u);
  dev->commandManager = cm;
  EXPECT_EQ(a.slot(), 0xffffu);
  EXPECT_EQ(cache().boundMask | cache().releasedMask, 0u);
  EXPECT_EQ(cache().slots[8].resource, nullptr);
}
