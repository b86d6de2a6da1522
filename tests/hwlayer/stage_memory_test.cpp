// Shader-stage memory: what each family and heap mode allocates, the
// register areas the first callbacks lay out, and release after a failure at
// every allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/stage_memory.h"
#include "slot_fixture.h"

namespace {

// Sets up one shader stage at a time on the test device and checks the memory, heap clients and
// register words it gets. A test picks family, heap mode and renaming with configure(), zeroes the
// shared record with fresh(), then runs cilInitStageMemory or the stage's own initStage callback.
// The record and its table belong to the fixture, so TearDown can release them even when an
// assertion ends a test early. Live objects are counted through the qm_ functions, and the count
// must return to where it began once stage memory and slot heaps are freed.
constexpr uint32_t kCompute = 0xFFFA, kDomain = 0xFFFB, kHull = 0xFFFC, kGeometry = 0xFFFD,
                   kVertex = 0xFFFE, kPixel = 0xFFFF;

// The offset counts bytes. memcpy reads the word from a plain byte buffer at any alignment and
// without an aliasing cast; the value comes out in the host's byte order.
uint32_t word32(const uint8_t* p, uint32_t offset) {
  uint32_t v;
  memcpy(&v, p + offset, 4);
  return v;
}
uint16_t word16(const uint8_t* p, uint32_t offset) {
  uint16_t v;
  memcpy(&v, p + offset, 2);
  return v;
}

class StageMemory : public hwtest::SlotDeviceFixture {
 protected:
  // The device setup is shared by the whole process, so the current one is saved before
  // cilRegisterDeviceSetup replaces it. The stage records are filled on the device that the base
  // SetUp has made.
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    previous_ = __glQ7GetHwDeviceSetup();
    cilRegisterDeviceSetup();
    __glQ7InitStageRecords(dev());
  }
  // Stage memory goes before the slot heaps because the record holds entry numbers into the heaps'
  // client lists. Objects are counted after both. Tests that have already freed their record come
  // through here again, so a repeated release must do nothing.
  void TearDown() override {
    cilFreeStageMemory(dev(), &stage_);
    cilFreeSlotHeaps(dev());
    EXPECT_EQ(qmStandinObjectCount(), 0);
    __glQ7SetHwDeviceSetup(previous_);
    SlotDeviceFixture::TearDown();
  }
  // Heap tables are made only for a non-zero heap mode. A caller that loops over configurations
  // has to free them with cilFreeSlotHeaps before the next call. A failed assertion here leaves
  // this helper, not the calling test.
  void configure(uint32_t family, uint32_t heapMode, uint32_t rename) {
    dev()->clientKind = family;
    dev()->options.Q7GDW_BLOCKPOOL = heapMode;
    dev()->options.Q7GDW_D3D_ConstantRename = rename;
    if (heapMode) {
      ASSERT_EQ(cilInitSlotHeapTables(dev()), 0);
    }
  }
  // A fresh record of the stage, with a stage table.
  CilStageMemory* fresh(uint32_t type) {
    // Clearing drops the old pointers without freeing them, so memory from an earlier
    // cilInitStageMemory must be released first. The layout tests can skip that because the
    // callbacks they run create no objects.
    memset(&stage_, 0, sizeof stage_);
    memset(table_, 0, sizeof table_);
    stage_.programType = type;
    stage_.stageTable = table_;
    return &stage_;
  }
  // Program types run on from 0xFFFA, so compute is record 0, vertex 4 and pixel 5. A smaller type
  // would wrap round to a huge index.
  const CilStageRecord& record(uint32_t type) { return dev()->stages[type - 0xFFFA]; }

  CilStageMemory stage_ = {};
  void* table_[kCilStageTableSlots] = {};
  const HwDeviceSetup* previous_ = nullptr;
};

// Per family, heap mode and constant renaming: what a stage gets.
TEST_F(StageMemory, AllocationsFollowTheFamilyAndTheHeapMode) {
  // store, rings and table say which of constantStore, the rings and resourceTableBlock must
  // exist. heap2Small and heap2Large say which sort of client the stage has in the second heap; no
  // case has both, and 0x20000 has neither.
  struct Case {
    uint32_t family, heap, rename, type;
    bool store, rings, table;
    uint32_t heapSlots, heapUnit;
    bool heap2Small, heap2Large;
  } cases[] = {
      {0x40000, 0, 0, kVertex, true, false, true, 0, 0, false, false},
      {0x40000, 0, 1, kVertex, true, true, true, 0, 0, false, false},
      {0x40000, 1, 0, kPixel, true, true, false, 8, 128, true, false},
      {0x90000, 1, 0, kPixel, true, true, false, 1, 16, true, false},
      {0x90001, 1, 0, kGeometry, true, true, false, 1, 4, true, false},
      {0xA0000, 1, 0, kVertex, false, false, false, 8, 128, false, true},
      {0xA0000, 0, 1, kPixel, false, false, true, 0, 0, false, false},
      // Heap-1 clients even where heap 2 has none.
      {0x20000, 1, 0, kVertex, false, false, false, 8, 128, false, false},
      // The compute stage lays out nothing but still gets its memory.
      {0x40000, 0, 0, kCompute, true, false, true, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.family << " heap " << c.heap << " rename "
                                      << c.rename << " stage " << c.type);
    configure(c.family, c.heap, c.rename);
    CilStageMemory* s = fresh(c.type);
    // Call counts run on through the whole test, so the difference is used. It is taken after
    // configure(), which keeps anything the heap tables create out of the sum.
    const int before = qmStandinCallCount("qm_bo_create_resource");
    ASSERT_EQ(cilInitStageMemory(dev(), s), 0);
    const int made = qmStandinCallCount("qm_bo_create_resource") - before;
    // The parameter and resource blocks make the fixed 2, and the rings with extraRing make 19.
    // Family 0x40000 with renaming and no heap gives 2 + 1 + 19 + 1 = 23, while 0xA0000 with a
    // heap gives just 2. The exact sum also catches an allocation that none of the field checks
    // below would notice.
    EXPECT_EQ(made, 2 + (c.store ? 1 : 0) + (c.rings ? 19 : 0) + (c.table ? 1 : 0));

    const CilStageRecord& r = record(c.type);
    ASSERT_NE(s->parameterBlock.allocation, nullptr);
    ASSERT_NE(s->resourceBlock.allocation, nullptr);
    // Words 1 to 3 of the stage record choose the memory kinds: 1 for the parameter block, 2 for
    // the resource block, and 3 for the constant store, the rings and the resource table alike.
    EXPECT_EQ(s->parameterBlock.kind, r.words[1]);
    EXPECT_EQ(s->resourceBlock.kind, r.words[2]);
    EXPECT_EQ(s->constantStore.allocation != nullptr, c.store);
    if (c.store) {
      EXPECT_EQ(s->constantStore.kind, r.words[3]);
      EXPECT_EQ(s->constantOffsets[1], 4096u);
      EXPECT_EQ(s->constantOffsets[2], 4352u);
    }
    // The null check comes before the continue, so rings that should be absent are checked too. A
    // ring that exists holds 1024 blocks of 256 bytes and stays mapped only under constant
    // renaming; with a heap and no renaming it has memory but no mapping.
    for (const CilBlockRing& ring : s->rings) {
      EXPECT_EQ(ring.memory.allocation != nullptr, c.rings);
      if (!c.rings) continue;
      EXPECT_EQ(ring.blockCount, 1024u);
      EXPECT_EQ(ring.blockSize, 256u);
      EXPECT_EQ(ring.type, r.words[3]);
      EXPECT_EQ(ring.mapping != nullptr, c.rename != 0);
    }
    EXPECT_EQ(s->extraRing.memory.allocation != nullptr, c.rings);
    EXPECT_EQ(s->resourceTableBlock.allocation != nullptr, c.table);
    if (c.table) {
      EXPECT_EQ(s->resourceTableBlock.kind, r.words[3]);
      EXPECT_EQ(s->resourceTableBlock.size, s->resourceBlock.size);  // both 256 bytes
    }

    EXPECT_EQ(s->heapSlots, c.heapSlots);
    EXPECT_EQ(s->heapUnit, c.heapUnit);
    // A negative entry means no client, since 0 is a valid index. fresh() leaves zeros, so with
    // the heap off the set-up has to store the negative value itself; otherwise the record would
    // seem to own client 0.
    EXPECT_EQ(s->heapParameterEntry >= 0, c.heap != 0);
    EXPECT_EQ(s->heapResourceEntry >= 0, c.heap != 0);
    if (c.heap) {
      const CilSlotHeap* h1 = dev()->hw.slotHeaps[0];
      EXPECT_EQ(h1->clients[s->heapParameterEntry].size, c.heapSlots);
      EXPECT_EQ(h1->clients[s->heapResourceEntry].size, 1u);
      const CilSlotHeap* h2 = dev()->hw.slotHeaps[1];
      // The count is for the whole second heap, which holds this stage's clients alone because the
      // heaps are rebuilt for each case.
      EXPECT_EQ(h2->clientCount, c.heap2Small ? 19u : c.heap2Large ? 2u : 0u);
      if (c.heap2Large) {
        EXPECT_EQ(h2->clients[s->heap2Large[1]].size, 16u);
      }
    }
    for (int32_t e : s->heap2Entries) EXPECT_EQ(e >= 0, c.heap2Small);
    EXPECT_EQ(s->resourceTableHeapEntry >= 0, c.heap2Small);
    for (int32_t e : s->heap2Large) EXPECT_EQ(e >= 0, c.heap2Large);

    // The cases share one device and one record, so each has to end with no objects left, or the
    // next one would start from a wrong count.
    cilFreeStageMemory(dev(), s);
    cilFreeSlotHeaps(dev());
    EXPECT_EQ(qmStandinObjectCount(), 0);
  }
}

// The resource-table block receives a 256-byte table: it is requested with
// that size. On chip 18 the allocator does not pad, so the size shows.
TEST_F(StageMemory, TheResourceTableBlockIsRequestedWithTheTableSize) {
  // The device only borrows this local array. The record is therefore freed while the array still
  // exists, and chipIdentity is cleared before the test ends and TearDown uses the device again.
  uint32_t identity[kChipIdentityWords] = {};
  identity[kChipIdentityChipIdWord] = 18;
  dev()->chipIdentity = identity;
  configure(0x40000, 0, 0);
  ASSERT_EQ(cilInitStageMemory(dev(), fresh(kVertex)), 0);
  EXPECT_EQ(stage_.resourceTableBlock.size, 256u);
  EXPECT_EQ(stage_.resourceBlock.size, 256u);
  EXPECT_EQ(stage_.parameterBlock.size, 128u);
  // 4608 is 4096 + 256 + 256, which leaves 256 bytes after each of the offsets 4096 and 4352
  // checked in the test above.
  EXPECT_EQ(stage_.constantStore.size, 4608u);
  cilFreeStageMemory(dev(), &stage_);
  dev()->chipIdentity = nullptr;
}

// A failure at each allocation (and at the mapping of a kept-mapped ring)
// returns the allocator's status, and freeing the record gives back all the
// set-up made.
TEST_F(StageMemory, FreeingAfterAFailureAtEachAllocationLeavesNothing) {
  // The three configurations take different paths: rings that are kept mapped, heap clients in
  // both heaps, and a family with neither constant store nor rings.
  struct Config {
    uint32_t family, heap, rename;
  } configs[] = {{0x40000, 0, 1}, {0x90000, 1, 0}, {0xA0000, 0, 0}};
  for (const Config& cfg : configs) {
    configure(cfg.family, cfg.heap, cfg.rename);
    // Counted after configure(), so objects owned by the heap tables belong to the baseline and a
    // leak is measured against it, not against zero.
    const int baseline = qmStandinObjectCount();
    const int before = qmStandinCallCount("qm_bo_create_resource");
    // A run that succeeds measures how many allocations there are, so the list of failures below
    // follows the set-up when an allocation is added or removed.
    ASSERT_EQ(cilInitStageMemory(dev(), fresh(kPixel)), 0);
    const int allocations = qmStandinCallCount("qm_bo_create_resource") - before;
    cilFreeStageMemory(dev(), &stage_);
    ASSERT_EQ(qmStandinObjectCount(), baseline);

    struct Failure {
      const char* function;
      int skip, count;
    };
    std::vector<Failure> failures;
    // Skipping k lets k allocations succeed and fails the next one: k = 0 hits the first, k =
    // allocations - 1 the last.
    for (int k = 0; k < allocations; ++k) failures.push_back({"qm_bo_create_resource", k, 1});
    // A failed mapping is retried once after a flush.
    if (cfg.rename) failures.push_back({"qm_bo_map", 3, 2});
    // The mapping entry lets three mappings pass and fails the fourth together with its retry.
    // With a count of 1 the retry would succeed and no failure would reach the caller.
    for (const Failure& f : failures) {
      SCOPED_TRACE(::testing::Message() << std::hex << cfg.family << " " << f.function
                                        << " after " << std::dec << f.skip);
      qmStandinFailAfter(f.function, f.skip, f.count);
      EXPECT_LT(cilInitStageMemory(dev(), fresh(kPixel)), 0);
      qmStandinFailNext(f.function, 0);
      // After a skipped call at least one object must still be alive: the set-up does not undo its
      // own work on failure, so its caller has to free the half-filled record.
      EXPECT_GE(qmStandinObjectCount(), baseline + (f.skip > 0 ? 1 : 0));
      cilFreeStageMemory(dev(), &stage_);
      EXPECT_EQ(qmStandinObjectCount(), baseline);
      cilFreeStageMemory(dev(), &stage_);  // a second release frees nothing twice
    }
    cilFreeSlotHeaps(dev());
  }
}

// The release must go by the record it is given, not by what the device holds. The other record
// has a valid program type and zeros elsewhere, and freeing it must leave the objects of stage_
// alone.
TEST_F(StageMemory, AZeroedRecordFreesNothing) {
  configure(0x40000, 0, 1);
  ASSERT_EQ(cilInitStageMemory(dev(), fresh(kVertex)), 0);
  const int objects = qmStandinObjectCount();
  CilStageMemory other = {};
  other.programType = kVertex;
  cilFreeStageMemory(dev(), &other);
  EXPECT_EQ(qmStandinObjectCount(), objects);
}

// The mode blocks of each stage, as {header, value, mask} triples.
TEST_F(StageMemory, FirstCallbacksLayOutTheModeBlocks) {
  // A and B carry the same headers and masks with opposite values, so one undoes the other: for
  // the vertex stage A clears bit 31 and B sets it. Pixel's second triple runs the other way, set
  // in A and cleared in B. Geometry's third triple is in A alone.
  struct Case {
    uint32_t type;
    std::vector<uint32_t> a, b;
    uint32_t tableSlot;  // the copy area's slot; the parameter area's is next
    uint32_t size, hasParameterArea;
  } cases[] = {
      {kVertex, {0x31003400, 0, 0x80000000}, {0x31003400, 0x80000000, 0x80000000}, 2, 84, 1},
      {kHull,
       {0x31003400, 0, 0x08000000, 0x31005000, 0, 0x80000000},
       {0x31003400, 0x08000000, 0x08000000, 0x31005000, 0x80000000, 0x80000000}, 14, 4, 0},
      {kDomain,
       {0x31007C00, 0, 0x08000000, 0x31005400, 0, 0x80000000},
       {0x31007C00, 0x08000000, 0x08000000, 0x31005400, 0x80000000, 0x80000000}, 11, 4, 0},
      {kGeometry,
       {0x31003800, 0, 0x80000000, 0x31003400, 0, 0x40000000, 0x31000C08, 0, 0x18},
       {0x31003800, 0x80000000, 0x80000000, 0x31003400, 0x40000000, 0x40000000}, 5, 20, 0},
      {kPixel,
       {0x31004800, 0, 0x80000000, 0x31001008, 0x04000000, 0x04000000},
       {0x31004800, 0x80000000, 0x80000000, 0x31001008, 0, 0x04000000}, 8, 88, 1},
  };
  configure(0x40000, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.type);
    CilStageMemory* s = fresh(c.type);
    for (int pass = 0; pass < 2; ++pass) {  // a second run gives the same layout
      ASSERT_EQ(record(c.type).initStage(dev(), s), 0u);
      // The lengths are asserted first because the vectors below read as many words as these
      // counts say.
      ASSERT_EQ(s->blockAWords, c.a.size());
      ASSERT_EQ(s->blockBWords, c.b.size());
      EXPECT_EQ(std::vector<uint32_t>(s->blockA, s->blockA + s->blockAWords), c.a);
      EXPECT_EQ(std::vector<uint32_t>(s->blockB, s->blockB + s->blockBWords), c.b);
      EXPECT_EQ(s->parameterSize, c.size);
      EXPECT_EQ(s->hasParameterArea, c.hasParameterArea);
      EXPECT_EQ(s->parameterArea, s->parameterCopy);
      // The slot pairs of the stages do not overlap: vertex has 2 and 3, geometry 5 and 6, pixel 8
      // and 9, domain 11 and 12, hull 14 and 15.
      EXPECT_EQ(table_[c.tableSlot], s->copyArea);
      EXPECT_EQ(table_[c.tableSlot + 1], s->parameterCopy);
      EXPECT_EQ(memcmp(s->parameterCopy, s->image, c.size), 0);
    }
  }
  // fresh() has cleared the table, so the pointers that the pixel case left in slots 8 and 9 are
  // gone and any entry found now would come from the compute callback.
  fresh(kCompute);
  ASSERT_EQ(record(kCompute).initStage(dev(), &stage_), 0u);
  EXPECT_EQ(stage_.blockA, nullptr);
  EXPECT_EQ(stage_.parameterSize, 0u);
  for (void* p : table_) EXPECT_EQ(p, nullptr);
}

TEST_F(StageMemory, GeometryLaysOutItsFurtherBlocks) {
  CilStageMemory* s = fresh(kGeometry);
  ASSERT_EQ(cilGsInitStage(dev(), s), 0u);
  // Ten triples of header, value and mask. The first six clear and then set the same three fields;
  // the last four write 1 to 4 into one three-bit field.
  const uint32_t expected[10][3] = {
      {0x31000800, 0, 2},          {0x31000800, 2, 2},
      {0x31003400, 0, 0x10000000}, {0x31003C00, 0, 0x40000000},
      {0x31003400, 0x10000000, 0x10000000}, {0x31003C00, 0x40000000, 0x40000000},
      {0x31003C58, 1, 7},          {0x31003C58, 2, 7},
      {0x31003C58, 3, 7},          {0x31003C58, 4, 7}};
  EXPECT_EQ(memcmp(s->geometryBlocks, expected, sizeof expected), 0);
}

// The register images from records whose bytes are all set, so that kept
// and changed bits show.
TEST_F(StageMemory, RegisterImagesKeepAndSetTheirBits) {
  struct Case {
    uint32_t type, family;
  } cases[] = {{kVertex, 0x40000}, {kPixel, 0x40000}, {kPixel, 0x90000}, {kGeometry, 0x40000},
               {kHull, 0x40000}, {kDomain, 0x40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.type << " " << c.family);
    dev()->clientKind = c.family;
    CilStageMemory* s = fresh(c.type);
    // This has to follow fresh(), which zeroes the image. From all ones, a cleared bit shows as 0,
    // but a bit the callback sets looks the same as one it keeps.
    memset(s->image, 0xFF, sizeof s->image);
    ASSERT_EQ(record(c.type).initStage(dev(), s), 0u);
    const uint8_t* im = s->image;
    const uint8_t* cp = s->copyArea;
    const uint8_t* pa = s->parameterCopy;
    switch (c.type) {
      case kVertex:
        EXPECT_EQ(im[0], 64);
        EXPECT_EQ(im[1], 0xFF);
        EXPECT_EQ(word16(im, 4), 0);
        EXPECT_EQ(word32(im, 8), 0u);
        EXPECT_EQ(word32(im, 12), 0xFFFFFFFFu);
        // The loop covers 16 halfwords, bytes 16 to 47, in the copy area alone; the parameter copy
        // still has the image's 0xFFFF there. Byte 48 is the first one past the run and must be
        // untouched.
        for (uint32_t i = 16; i < 48; i += 2) EXPECT_EQ(word16(cp, i), 0x8421) << i;
        EXPECT_EQ(word16(pa, 16), 0xFFFF);
        EXPECT_EQ(cp[48], 0xFF);
        break;
      case kPixel: {
        EXPECT_EQ(im[0], 0xE0);
        // 0xFFFF becomes 0xFE03: bits 2 to 8 are cleared, bits 0, 1 and 9 to 15 are kept.
        EXPECT_EQ(word16(im, 2), 0xFE03);
        EXPECT_EQ(im[4], 255);
        EXPECT_EQ(im[6], 0xF9);
        for (uint32_t o : {16u, 20u, 26u, 30u, 32u}) EXPECT_EQ(word16(im, o), 0) << o;
        EXPECT_EQ(word16(im, 18), 0xFFFF);
        for (uint32_t i = 52; i < 84; i += 2) EXPECT_EQ(word16(cp, i), 0x8421) << i;
        EXPECT_EQ(cp[84], 0xFF);
        // Bits 1-8 of the halfword at 2 stay in the image but leave both
        // copies on every family but 0x40000.
        const uint16_t copies = c.family == 0x40000 ? 0xFE03 : 0xFE01;
        // Bits 2 to 8 are already clear in the image, so bit 1 is what the other families lose
        // here: 0xFE03 becomes 0xFE01.
        EXPECT_EQ(word16(pa, 2), copies);
        EXPECT_EQ(word16(cp, 2), copies);
        break;
      }
      case kGeometry:
        EXPECT_EQ(word32(im, 0), 0xFFFFFFFFu);
        EXPECT_EQ(word32(im, 4), 0u);
        EXPECT_EQ(word32(im, 8), 0u);
        EXPECT_EQ(word32(im, 12), 0xFFFFFFFFu);
        EXPECT_EQ(memcmp(cp, im, 20), 0);
        break;
      case kHull:
        EXPECT_EQ(word32(pa, 0), 0xFFFFFFFFu);
        EXPECT_EQ(word32(cp, 0), 0xFFFFFFFFu);
        // All ones cannot show a bit being set, so the callback runs again from zeros. The result
        // 1, next to the unchanged word above, shows that it sets bit 0 and keeps the rest.
        memset(s->image, 0, sizeof s->image);
        ASSERT_EQ(cilHsInitStage(dev(), s), 0u);
        EXPECT_EQ(word32(pa, 0), 1u);
        break;
      case kDomain:
        EXPECT_EQ(word32(pa, 0), 0u);
        EXPECT_EQ(word32(cp, 0), 0u);
        break;
    }
  }
}

}  // namespace
