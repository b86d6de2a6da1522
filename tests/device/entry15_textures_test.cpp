// The pixel stage's stipple, smooth-point and bitmap textures on a hand-made hardware context: the
// polygon-stipple mask (raster group), the smooth-point disc and glBitmap's
// bitmap (the group of those textures) each go into entry 15 of the pixel tables
// as a single-entry buffer write with its relocation, followed by the range
// the stage reads and the table's address register; in heap mode through a
// fresh heap-1 slot. Nothing is written when none of those textures is active.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/draw_groups.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/raster_group.h"
#include "device/resource_views.h"
#include "device/stage_groups.h"
#include "emit_group_fixture.h"
#include "hwlayer/context_state.h"
#include "hwlayer/engine2d.h"

namespace {

uint32_t handleOf(const __SvcAllocation* a) { return a ? a->kernelHandle : 0; }
// An address range's end word lies this far past its last byte.
constexpr uint32_t kRangeTail = 255;

// What an active stipple, smooth-point or bitmap texture should put into the pixel tables.
struct Expect {
  bool resource, sampler;
  bool relocated;  // the resource entry carries its texture's relocation
};

class Entry15Textures : public emittest::GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    if (HasFatalFailure()) return;
    hwc->head.device.commandManager = cm_;
    cilInit2dTemplates(&hwc->head.device);
    __glQ7InitPacketTemplates(&hwc->head.device);
    hwc->stageTables.resourceTable[2].allocation = newAllocation();
    hwc->stageTables.samplerTable[2].allocation = newAllocation();
    HwDefaultResources& s = hwc->defaults;
    s.stipple = &stippleRecord_;
    s.stippleView = newView(0x5100, true);
    s.disc = &discRecord_;
    s.discView = newView(0xD100, true);
    for (uint32_t i = 0; i < 16; ++i) {
      reinterpret_cast<uint8_t*>(s.stippleSampler)[i] = uint8_t(0x20 + i);
      reinterpret_cast<uint8_t*>(s.discSampler)[i] = uint8_t(0x40 + i);
    }
  }

  // A view whose table entry (descriptor words 2-5) is {tag .. tag + 3},
  // over new video memory when `memory`.
  HwResourceView* newView(uint32_t tag, bool memory) {
    auto& v = views_.emplace_back(std::make_unique<HwResourceView>());
    v->viewType = kHwViewShaderResource;
    if (memory) {
      auto& m = memories_.emplace_back(std::make_unique<Memory>());
      m->record.allocation = newAllocation();
      m->resource.allocations = &m->record;
      m->resource.allocationCount = 1;
      v->resource = &m->resource;
    }
    for (uint32_t i = 0; i < 4; ++i) v->srv.descriptor[2 + i] = tag + i;
    return v.get();
  }
  __SvcAllocation* allocationOf(const HwResourceView* v) {
    return v->resource ? v->resource->allocations[0].allocation : nullptr;
  }
  __SvcAllocation* table(bool sampler) {
    return sampler ? hwc->stageTables.samplerTable[2].allocation
                   : hwc->stageTables.resourceTable[2].allocation;
  }
  // Runs the raster group and the group of the entry-15 textures, as a draw does.
  void emit(uint32_t keyBits, uint32_t rasterBits, uint8_t rasterFlags) {
    hwc->emit.dirty.keyBits = keyBits;
    hwc->emit.dirty.rasterBits = rasterBits;
    hwc->translated.rasterFlags = rasterFlags;
    run([&] {
      __glQ7ExcEmitRasterGroup(gc, hwc);
      __glQ7ExcEmitSpecialTextureGroup(gc, hwc);
    });
  }
  std::vector<const Cs2d*> entryWrites(bool sampler) const {
    std::vector<const Cs2d*> out;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::BufferWrite && p->destination.patch &&
          p->destination.patch->handle ==
              handleOf(sampler ? hwc->stageTables.samplerTable[2].allocation
                               : hwc->stageTables.resourceTable[2].allocation))
        out.push_back(p);
    return out;
  }
  const CsRegWrite* reg(uint32_t block, uint32_t index) const {
    for (const CsRegWrite* w : writes())
      if (w->block == block && w->index == index) return w;
    return nullptr;
  }

  // Entry 15 of one table holds `data`: one buffer write of one entry at
  // byte 240, the resource entry's relocation (type 38, the type's base as
  // patch id, 240 in the offset field) when `relocation`, and the table
  // register 18.34 or 18.35 with the table's relocation (37 or 39).
  void expectEntry(bool sampler, const std::vector<uint32_t>& data,
                   __SvcAllocation* relocation) {
    SCOPED_TRACE(sampler ? "sampler table" : "resource table");
    const auto runs = entryWrites(sampler);
    ASSERT_EQ(runs.size(), 1u) << csDump(packets);
    const Cs2d* w = runs[0];
    EXPECT_EQ(w->destination.patch->offset + w->words[15] * 4, 240u);
    EXPECT_EQ(w->data, data);
    ASSERT_FALSE(w->dataPatches.empty());
    if (relocation) {
      ASSERT_TRUE(w->dataPatches[0].has_value()) << csDump(packets);
      EXPECT_EQ(w->dataPatches[0]->type, 38u);
      EXPECT_EQ(w->dataPatches[0]->patchId, CilRelocationTypeTable[38]);
      EXPECT_EQ(w->dataPatches[0]->offset, 240u);
      EXPECT_EQ(w->dataPatches[0]->handle, handleOf(relocation));
    }
    for (size_t i = relocation ? 1 : 0; i < w->dataPatches.size(); ++i)
      EXPECT_FALSE(w->dataPatches[i].has_value()) << i;
    const CsRegWrite* address = reg(18, sampler ? 35 : 34);
    ASSERT_NE(address, nullptr) << csDump(packets);
    EXPECT_EQ(address->values[0], uint32_t(mmGetAllocationAddress(table(sampler))));
    ASSERT_TRUE(address->patches[0].has_value());
    EXPECT_EQ(address->patches[0]->type, sampler ? 39u : 37u);
    EXPECT_EQ(address->patches[0]->handle, handleOf(table(sampler)));
  }

  struct Memory {
    CilAllocationRecord record{};
    CilResource resource{};
  };
  HwResourceRecord stippleRecord_{}, discRecord_{};
  std::vector<std::unique_ptr<Memory>> memories_;
  std::vector<std::unique_ptr<HwResourceView>> views_;
};

const std::vector<uint32_t> kStippleEntry = {0x5100, 0x5101, 0x5102, 0x5103};
const std::vector<uint32_t> kDiscEntry = {0xD100, 0xD101, 0xD102, 0xD103};
const std::vector<uint32_t> kStippleSamplerEntry = {0x23222120, 0x27262524, 0x2B2A2928,
                                                    0x2F2E2D2C};
const std::vector<uint32_t> kDiscSamplerEntry = {0x43424140, 0x47464544, 0x4B4A4948,
                                                 0x4F4E4D4C};

// Each of those textures while it is active: polygon stipple (its texture
// alone, or with its sampler), smooth points (disc and sampler) and the
// bitmap (its resource entry only; a bitmap without video memory goes in
// without a relocation). Each entry is followed by the 16-byte range at
// 240 the stage reads.
TEST_F(Entry15Textures, EachActiveTextureTakesEntry15) {
  HwResourceView* bitmap = newView(0xB100, true);
  HwResourceView* bare = newView(0xB200, false);
  struct Case {
    const char* name;
    uint32_t keyBits, rasterBits;
    uint8_t rasterFlags;
    HwResourceView* bitmap;
    std::vector<uint32_t> resource, sampler;  // empty: no entry
    HwResourceView* relocated;
  };
  HwDefaultResources& s = hwc->defaults;
  const Case cases[] = {
      {"stipple", 0, kRasterStippleTexture | kRasterStippleSampler, kHwRasterStipple, nullptr,
       kStippleEntry, kStippleSamplerEntry, s.stippleView},
      {"stipple texture", 0, kRasterStippleTexture, kHwRasterStipple, nullptr, kStippleEntry, {},
       s.stippleView},
      {"smooth points", kGroupKeySmoothPointTexture, 0, kHwRasterSmoothPoints, nullptr,
       kDiscEntry, kDiscSamplerEntry, s.discView},
      {"bitmap", kGroupKeyBitmapTexture, 0, kHwRasterBitmap, bitmap,
       {0xB100, 0xB101, 0xB102, 0xB103}, {}, bitmap},
      {"bitmap without memory", kGroupKeyBitmapTexture, 0, kHwRasterBitmap, bare,
       {0xB200, 0xB201, 0xB202, 0xB203}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.bitmapView = c.bitmap;
    emit(c.keyBits, c.rasterBits, c.rasterFlags);
    if (c.resource.empty()) {
      EXPECT_TRUE(entryWrites(false).empty());
    } else {
      expectEntry(false, c.resource, c.relocated ? allocationOf(c.relocated) : nullptr);
    }
    if (c.sampler.empty()) {
      EXPECT_TRUE(entryWrites(true).empty());
      EXPECT_EQ(reg(18, 35), nullptr);
    } else {
      expectEntry(true, c.sampler, nullptr);
    }
    const auto ranges = csFind<CsRange>(packets);
    ASSERT_EQ(ranges.size(), c.sampler.empty() ? 1u : 2u) << csDump(packets);
    for (const CsRange* r : ranges) {
      ASSERT_TRUE(r->startPatch.has_value());
      EXPECT_EQ(r->startPatch->offset, 240u);
      EXPECT_EQ(r->end - r->start, 16u + kRangeTail);
    }
  }
}

// A dirty bit without its raster flag, a raster flag without its dirty bit,
// no entry-15 texture made, or the disc's video memory gone: nothing goes
// into the pixel tables.
TEST_F(Entry15Textures, NothingIsWrittenWithoutAnActiveTexture) {
  HwDefaultResources& s = hwc->defaults;
  s.bitmapView = newView(0xB100, true);
  struct Case {
    const char* name;
    uint32_t keyBits, rasterBits;
    uint8_t rasterFlags;
    bool dropDefaults, dropDisc;
  };
  const Case cases[] = {
      {"no bits", 0, 0, 0xFF, false, false},
      {"stipple bits, stipple off", 0, kRasterStippleTexture | kRasterStippleSampler,
       kHwRasterSmoothPoints | kHwRasterBitmap, false, false},
      {"stipple on, not dirty", 0, kRasterLineWidth, kHwRasterStipple, false, false},
      {"smooth-point bit, points not smooth", kGroupKeySmoothPointTexture, 0,
       kHwRasterStipple | kHwRasterBitmap, false, false},
      {"bitmap bit, no quad", kGroupKeyBitmapTexture, 0, kHwRasterSmoothPoints, false, false},
      {"other key bits", kGroupKeyLinkage | kGroupKeyStateTemplate, 0,
       kHwRasterSmoothPoints | kHwRasterBitmap, false, false},
      {"no stipple texture", 0, kRasterStippleTexture | kRasterStippleSampler, kHwRasterStipple,
       true, false},
      {"no disc texture", kGroupKeySmoothPointTexture, 0, kHwRasterSmoothPoints, true, false},
      {"disc memory gone", kGroupKeySmoothPointTexture, 0, kHwRasterSmoothPoints, false, true},
  };
  const HwDefaultResources kept = s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s = kept;
    if (c.dropDefaults) {
      s.stipple = s.disc = nullptr;
      s.stippleView = s.discView = nullptr;
    }
    if (c.dropDisc) s.disc = nullptr;  // the view outlived its resource
    emit(c.keyBits, c.rasterBits, c.rasterFlags);
    EXPECT_TRUE(entryWrites(false).empty()) << csDump(packets);
    EXPECT_TRUE(entryWrites(true).empty()) << csDump(packets);
    EXPECT_EQ(reg(18, 34), nullptr);
    EXPECT_EQ(reg(18, 35), nullptr);
  }
  s = kept;
}

// In heap mode the entry goes in without a range of its own; the whole
// table is then copied into a fresh heap-1 slot of its client, which the
// table register names. Without a client the table is read in place over
// its whole range.
TEST_F(Entry15Textures, HeapModeEntriesGoOutThroughAHeapSlot) {
  HwDevice* dev = &hwc->head.device;
  dev->options.Q7GDW_BLOCKPOOL = 1;
  ASSERT_EQ(cilInitSlotHeapTables(dev), 0);
  CilSlotHeap* heap = dev->hw.slotHeaps[0];
  ASSERT_NE(heap, nullptr);
  CilStageMemory& stage = hwc->stages[2];
  const uint32_t heapAddress = uint32_t(mmGetAllocationAddress(heap->allocation.allocation));
  for (const bool clients : {true, false}) {
    SCOPED_TRACE(clients);
    stage.heapResourceEntry = clients ? int32_t(cilReserveHeapEntry(dev, 1, 1)) : kCilNoHeapEntry;
    stage.heapSamplerEntry = clients ? int32_t(cilReserveHeapEntry(dev, 1, 1)) : kCilNoHeapEntry;
    emit(kGroupKeySmoothPointTexture, 0, kHwRasterSmoothPoints);
    ASSERT_EQ(entryWrites(false).size(), 1u) << csDump(packets);
    ASSERT_EQ(entryWrites(true).size(), 1u) << csDump(packets);
    EXPECT_EQ(entryWrites(false)[0]->data, kDiscEntry);
    EXPECT_EQ(entryWrites(true)[0]->data, kDiscSamplerEntry);
    std::vector<const Cs2d*> copies;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::BufferCopy) copies.push_back(p);
    const auto ranges = csFind<CsRange>(packets);
    if (!clients) {
      EXPECT_TRUE(copies.empty());
      ASSERT_EQ(ranges.size(), 2u) << csDump(packets);
      for (const CsRange* r : ranges) EXPECT_EQ(r->end - r->start, 256u + kRangeTail);
      for (const bool sampler : {false, true}) {
        const CsRegWrite* w = reg(18, sampler ? 35 : 34);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->patches[0]->handle, handleOf(table(sampler)));
      }
      continue;
    }
    EXPECT_TRUE(ranges.empty()) << csDump(packets);
    ASSERT_EQ(copies.size(), 2u) << csDump(packets);
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(t);
      const Cs2d* copy = copies[t];
      ASSERT_TRUE(copy->source && copy->source->patch && copy->destination.patch);
      EXPECT_EQ(copy->source->patch->handle, handleOf(table(t == 1)));
      EXPECT_EQ(copy->destination.patch->handle, handleOf(heap->allocation.allocation));
      const uint32_t offset = copy->destination.patch->offset;
      const CsRegWrite* w = reg(18, t ? 35 : 34);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->values[0], heapAddress + offset);
      ASSERT_TRUE(w->patches[0].has_value());
      EXPECT_EQ(w->patches[0]->offset, offset);
      EXPECT_EQ(w->patches[0]->type, t ? 39u : 37u);
    }
  }
  cilFreeSlotHeaps(dev);
}

}  // namespace
