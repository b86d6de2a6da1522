// Binding rows of a resource's metadata companions (and its stencil plane's)
// per context, and the access state of sub-resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "resource_fixture.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {

// Puts resource into target slot s of the device's slot cache, as a draw
// that bound it would have.
void holdSlot(HwDevice* d, uint32_t s, CilResource* resource) {
  d->targetSlots.boundMask |= 1u << s;
  d->targetSlots.slots[s].resource = resource;
}
bool holdsSlot(const HwDevice* d, uint32_t s, const CilResource* resource) {
  return (d->targetSlots.boundMask & (1u << s)) && d->targetSlots.slots[s].resource == resource;
}

constexpr uint32_t kTagDQ78 = osTag("DQ78");
constexpr uint32_t kSlots = 3;

struct Device {
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  explicit Device(uint32_t contextId = 1) {
    d->clientKind = kCilChipFamilyB;
    d->options.Q7GDW_ZAutoClear = 1;
    d->options.Q7GDW_SAutoClear = 1;
    d->serial = contextId;
  }
  ~Device() { free(d); }
};

// A record sized and carved by hand, the way creation lays it out.
struct Resource {
  CilResource* r = nullptr;
  Resource(const HwDevice* device, CilResourceDesc desc, uint32_t levels = 1) {
    r = hwtest::newRecordFor(device, desc);
    r->levelCount = levels;
    EXPECT_EQ(cilCarveResourceRecord(device, r), kStatusSuccess);
  }
  ~Resource() {
    freeTables(r->meta);
    if (stencil()) freeTables(stencil()->meta);
    free(r);
  }
  CilResource* stencil() const { return r->depthStencilBlock ? r->depthStencilBlock->second : nullptr; }
  static void freeTables(CilSurfaceMeta* m) {
    if (!m) return;
    if (m->rowSlots) osFreeMem(m->rowSlots);
    if (m->rowOwners) osFreeMem(m->rowOwners);
  }
};

// Gives a companion the rows creation made, with these owners.
void setRows(CilSurfaceMeta* m, const std::vector<int32_t>& owners, uint32_t slots = kSlots) {
  m->slotsPerRow = slots;
  m->rowCount = uint32_t(owners.size());
  if (owners.empty()) return;
  osAllocMem(uint32_t(owners.size() * slots * 4), kTagDQ78, reinterpret_cast<void**>(&m->rowSlots));
  osAllocMem(uint32_t(owners.size() * 4), kTagDQ78, reinterpret_cast<void**>(&m->rowOwners));
  for (size_t i = 0; i < owners.size(); ++i) m->rowOwners[i] = owners[i];
}

std::vector<int32_t> owners(const CilSurfaceMeta* m) {
  return std::vector<int32_t>(m->rowOwners, m->rowOwners + m->rowCount);
}

void expectRowUnbound(const CilSurfaceMeta* m, uint32_t row) {
  for (uint32_t i = 0; i < m->slotsPerRow; ++i)
    EXPECT_EQ(m->rowSlots[row * m->slotsPerRow + i], 0xffffu) << "row " << row << " slot " << i;
}

const CilResourceDesc kDepthStencil{kCilFlagBindDepth | kCilFlagBindStencil, 0, 1, 1, kCilKind2D, 45};

TEST(BindingRows, ContextsGetTheirOwnRowsAndAFreedRowIsReused) {
  Device a(7), b(8), c(9);
  Resource res(a.d, kDepthStencil);
  ASSERT_NE(res.r->meta, nullptr);
  ASSERT_NE(res.stencil(), nullptr);
  ASSERT_NE(res.stencil()->meta, nullptr);
  CilSurfaceMeta* m = res.r->meta;
  CilSurfaceMeta* s = res.stencil()->meta;
  setRows(m, {-2});  // the row made at creation is never taken
  setRows(s, {-2});

  ASSERT_EQ(cilAddContextBinding(a.d, res.r), 0u);
  ASSERT_EQ(cilAddContextBinding(b.d, res.r), 0u);
  EXPECT_EQ(owners(m), (std::vector<int32_t>{-2, 7, 8}));
  EXPECT_EQ(owners(s), (std::vector<int32_t>{-2, 7, 8}));
  expectRowUnbound(m, 2);
  expectRowUnbound(s, 2);

  m->rowSlots[2 * kSlots] = 4;  // b binds the resource and its stencil plane in slots
  holdSlot(b.d, 4, res.r);
  holdSlot(b.d, 5, res.stencil());
  holdSlot(b.d, 6, nullptr);
  EXPECT_EQ(cilRemoveContextBinding(b.d, res.r), 0u);
  EXPECT_EQ(owners(m), (std::vector<int32_t>{-2, 7, -1}));
  EXPECT_EQ(owners(s), (std::vector<int32_t>{-2, 7, -1}));
  expectRowUnbound(m, 2);
  // Both leave b's slots (b has no command to write the unbinding into, so
  // the slots are only forgotten); the slot of another resource stays.
  EXPECT_FALSE(holdsSlot(b.d, 4, res.r));
  EXPECT_FALSE(holdsSlot(b.d, 5, res.stencil()));
  EXPECT_TRUE(holdsSlot(b.d, 6, nullptr));

  ASSERT_EQ(cilAddContextBinding(c.d, res.r), 0u);
  EXPECT_EQ(owners(m), (std::vector<int32_t>{-2, 7, 9}));
  EXPECT_EQ(owners(s), (std::vector<int32_t>{-2, 7, 9}));
}

TEST(BindingRows, RemovingWithoutARowTouchesNothing) {
  Device a(7), b(8);
  Resource res(a.d, kDepthStencil);
  setRows(res.r->meta, {-2});
  setRows(res.stencil()->meta, {-2});
  ASSERT_EQ(cilAddContextBinding(a.d, res.r), 0u);
  holdSlot(b.d, 3, res.r);
  EXPECT_EQ(cilRemoveContextBinding(b.d, res.r), 0u);
  EXPECT_TRUE(holdsSlot(b.d, 3, res.r));
  EXPECT_EQ(owners(res.r->meta), (std::vector<int32_t>{-2, 7}));
}

// The stencil plane's search starts at the resource's row; tables shorter
// than that row grow to cover it, so both keep the same row number.
TEST(BindingRows, ShortStencilTablesGrowToTheResourcesRow) {
  Device a(7);
  Resource res(a.d, kDepthStencil);
  CilSurfaceMeta* m = res.r->meta;
  CilSurfaceMeta* s = res.stencil()->meta;
  for (const std::vector<int32_t>& stencilRows : {std::vector<int32_t>{}, {-2}, {-1, -1}}) {
    Resource::freeTables(m);
    Resource::freeTables(s);
    *m = CilSurfaceMeta{m->layout, 0, 0, 0, 0, 0, nullptr, 0, nullptr, m->entries, 0, {}, 0, 0};
    *s = CilSurfaceMeta{s->layout, 0, 0, 0, 0, 0, nullptr, 0, nullptr, s->entries, 0, {}, 0, 0};
    setRows(m, {-2, 3, 4});
    setRows(s, stencilRows);
    ASSERT_EQ(cilAddContextBinding(a.d, res.r), 0u);
    EXPECT_EQ(owners(m), (std::vector<int32_t>{-2, 3, 4, 7}));
    ASSERT_EQ(s->rowCount, 4u) << stencilRows.size() << " stencil rows";
    EXPECT_EQ(s->rowOwners[3], 7);
    for (uint32_t row = 0; row < 3; ++row) {
      if (row < stencilRows.size()) {
        EXPECT_EQ(s->rowOwners[row], stencilRows[row]);
      } else {
        EXPECT_EQ(s->rowOwners[row], -1);
        expectRowUnbound(s, row);
      }
    }
    expectRowUnbound(s, 3);
  }
}

// A growth that cannot be allocated reports 0x80000008 and leaves the tables
// as they were; a failing stencil plane gives back the resource's new row.
TEST(BindingRows, FailedGrowthLeavesTheTables) {
  Device a(7);
  constexpr uint32_t kHugeRow = 0x40000000;  // one more row passes 32 bits of slots
  {
    Resource res(a.d, kDepthStencil);
    CilSurfaceMeta* m = res.r->meta;
    setRows(m, {}, kHugeRow);
    setRows(res.stencil()->meta, {-1});
    EXPECT_EQ(cilAddContextBinding(a.d, res.r), kStatusFailure);
    EXPECT_EQ(m->rowCount, 0u);
    EXPECT_EQ(m->rowSlots, nullptr);
    EXPECT_EQ(owners(res.stencil()->meta), (std::vector<int32_t>{-1}));
  }
  {
    Resource res(a.d, kDepthStencil);
    CilSurfaceMeta* m = res.r->meta;
    CilSurfaceMeta* s = res.stencil()->meta;
    setRows(m, {-2});
    s->slotsPerRow = kHugeRow;
    EXPECT_EQ(cilAddContextBinding(a.d, res.r), kStatusFailure);
    EXPECT_EQ(s->rowCount, 0u);
    EXPECT_EQ(s->rowOwners, nullptr);
    EXPECT_EQ(owners(m), (std::vector<int32_t>{-2, -1}));
  }
}

TEST(BindingRows, ResourcesWithoutCompanionsOrStencilBindingsAreLeftAlone) {
  Device a(7);
  a.d->options.Q7GDW_ZAutoClear = 0;
  Resource depthOnlyStencilMeta(a.d, kDepthStencil);
  EXPECT_EQ(depthOnlyStencilMeta.r->meta, nullptr);
  setRows(depthOnlyStencilMeta.stencil()->meta, {});
  EXPECT_EQ(cilAddContextBinding(a.d, depthOnlyStencilMeta.r), 0u);
  EXPECT_EQ(owners(depthOnlyStencilMeta.stencil()->meta), (std::vector<int32_t>{7}));

  Resource plain(a.d, {0, 0, 1, 1, kCilKind2D, 1});
  EXPECT_EQ(cilAddContextBinding(a.d, plain.r), 0u);
  holdSlot(a.d, 3, plain.r);
  EXPECT_EQ(cilRemoveContextBinding(a.d, plain.r), 0u);
  EXPECT_TRUE(holdsSlot(a.d, 3, plain.r));  // no binding record: nothing to remove
}

struct StateCase {
  const char* name;
  uint32_t kind, levels, subresources, index, count, state;
  std::vector<uint32_t> set;
};

TEST(SubresourceState, SetsOneSubresourcePerArraySlice) {
  const StateCase cases[] = {
      {"same level of three slices", kCilKind2D, 3, 12, 1, 3, 2, {1, 4, 7}},
      {"three-dimensional: one", kCilKind3D, 1, 3, 1, 5, 1, {1}},
      {"count 0 sets none", kCilKind2D, 3, 12, 1, 0, 2, {}},
      {"slices past the end are left", kCilKind2D, 3, 12, 10, 3, 3, {10}},
      {"index past the end", kCilKind2D, 1, 4, 9, 1, 1, {}},
      {"state 0 clears", kCilKind2D, 1, 4, 0, 2, 0, {0, 1}},
  };
  Device dev;
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t depth = c.kind == kCilKind3D ? 4 : 1;
    Resource res(dev.d, {0, 0, c.subresources, depth, c.kind, 1}, c.levels);
    for (uint32_t i = 0; i < c.subresources; ++i)
      res.r->subresources[i].stateBits = kCilSubCovered | kCilSubOverwritten | (1u << 13);
    cilSetSubresourceState(dev.d, res.r, c.index, c.count, c.state);
    EXPECT_EQ((res.r->flags2 & kCilFlag2StateWritten) != 0, c.state != 0);
    for (uint32_t i = 0; i < c.subresources; ++i) {
      const uint16_t bits = res.r->subresources[i].stateBits;
      bool isSet = false;
      for (uint32_t s : c.set) isSet |= s == i;
      EXPECT_EQ((bits & kCilSubContentsMask) >> kCilSubContentsShift, isSet ? c.state : 1u) << i;
      EXPECT_EQ(bits & (kCilSubCovered | kCilSubOverwritten), kCilSubCovered | kCilSubOverwritten);
    }
  }
}

}  // namespace
