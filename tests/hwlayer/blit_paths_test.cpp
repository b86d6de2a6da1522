// The copy-engine and CPU blit paths: which pairs the engine takes, the copy
// descriptors it is handed (and the packets they become), the shadows of
// CPU-owned sides, CPU copies between linear, tiled and three-dimensionally
// tiled memory, flips, depth widening, the two-plane format, buffer copies,
// element addresses and the shadow lock's round trip.
#include "hwlayer/blit_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "cs_decoder.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/tiling.h"
#include "slot_fixture.h"

namespace {

constexpr uint32_t kRgba8 = 28;  // 32 bits per element
constexpr int32_t kFailed = int32_t(kStatusFailure);

// A sub-resource in the test's own memory (caller memory): linear, `slices`
// slices of rows of `pitch` bytes.
struct HostSurface {
  CilResource r{};
  CilSubresource sub{};
  std::vector<CilSliceLayout> slices;
  std::vector<uint8_t> bytes;

  HostSurface(uint32_t bits, uint32_t width, uint32_t height, uint32_t sliceCount = 1,
              uint32_t format = kRgba8, uint32_t rowsPerSlice = 0)
      : slices(sliceCount) {
    r.usage = 1;
    r.kind = kCilKind2D;
    r.width = width;
    r.height = height;
    r.depth = 1;
    r.levelCount = 1;
    r.subresourceCount = 1;
    r.bitsPerElement = bits;
    r.format = format;
    r.flags = kCilFlagCallerMemory;
    r.subresources = &sub;
    sub.width = sub.paddedWidth = width;
    sub.height = sub.paddedHeight = height;
    sub.sliceCount = sliceCount;
    sub.pitch = width * bits / 8;
    sub.sliceSize = sub.pitch * (rowsPerSlice ? rowsPerSlice : height);
    sub.slices = slices.data();
    bytes.assign(size_t(sub.sliceSize) * sliceCount, 0);
    for (uint32_t k = 0; k < sliceCount; ++k)
      slices[k].offset64 = uint64_t(uintptr_t(bytes.data() + size_t(k) * sub.sliceSize));
  }
  uint8_t* at(uint32_t x, uint32_t y, uint32_t z = 0) {
    return bytes.data() + size_t(z) * sub.sliceSize + size_t(y) * sub.pitch +
           x * r.bitsPerElement / 8;
  }
  uint32_t word(uint32_t x, uint32_t y, uint32_t z = 0) {
    uint32_t v = 0;
    memcpy(&v, at(x, y, z), 4);
    return v;
  }
  void fill(uint32_t seed) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + i * 7 + i / 251);
  }
};

CilBlitRequest request(CilResource* s, CilResource* d, CilBox sb, CilBox db) {
  CilBlitRequest q{};
  q.source = s;
  q.dest = d;
  q.subresourceCount = 1;
  q.sourceBox = sb;
  q.destBox = db;
  return q;
}

std::vector<CilCopyDescriptor> gCopies;
void recordCopy(const CilCopyDescriptor* d) { gCopies.push_back(*d); }

class BlitPaths : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    HwDevice* d = dev();
    d->clientKind = kCilChipFamilyB;
    d->hw.noTiling = 1;
    d->options.Q7GDW_Enable3DTiling = 1;
    cilInitSurfaceCaps(d);
    cilInit2dTemplates(d);
    gCopies.clear();
    gCilCopyObserver = recordCopy;
  }
  void TearDown() override {
    gCilCopyObserver = nullptr;
    for (CilResource* r : records_) {
      cilDestroyResource(dev(), r);
      free(r);
    }
    cmFlush(dev()->commandManager, 0);
    EXPECT_EQ(qmStandinObjectCount(), 0);
    SlotDeviceFixture::TearDown();
  }

  // A resource in video memory of the stand-in: tiled unless the device
  // says no tiling (two-dimensional) or in three dimensions (kind 4).
  CilResource* create(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t format = kRgba8, uint64_t flags = kCilFlagBindShaderResource) {
    CilResourceDesc desc{flags, 0, 1, kind == kCilKind3D ? depth : 1, kind, format};
    const uint32_t size = cilGetResourceRecordSize(dev(), &desc);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kind;
    r->width = width;
    r->height = height;
    r->depth = kind == kCilKind3D ? depth : 1;
    r->levelCount = 1;
    r->arraySize = 1;
    r->subresourceCount = 1;
    r->flags = flags;
    r->format = format;
    r->recordSize = size;
    CilCreateRequest q{};
    q.resource = r;
    EXPECT_EQ(cilCreateResource(dev(), &q), kStatusSuccess);
    records_.push_back(r);
    return r;
  }
  // The bytes of sub-resource 0 of a created resource as the GPU sees them.
  std::vector<uint8_t> raw(const CilResource* r) {
    const CilSubresource& s = r->subresources[0];
    std::vector<uint8_t> out(std::max(s.sliceSize, s.sliceStride) *
                             (r->flags & kCilFlagTiled3D ? 1 : s.sliceCount));
    EXPECT_EQ(qmStandinReadObject(r->allocations[0].allocation->kernelHandle, s.slices[0].offset,
                                  out.data(), uint32_t(out.size())),
              1);
    return out;
  }
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(dev()->commandManager, 0), 0u);
    return csDecodeAll(before);
  }

 private:
  std::vector<CilResource*> records_;
};

// ---- the engine ------------------------------------------------------------------------

// Two linear 32-bit surfaces that the engine takes; each row breaks one rule.
TEST_F(BlitPaths, EngineRules) {
  struct Case {
    const char* rule;
    std::function<void(HwDevice*, CilBlitRequest&, CilResource&, CilResource&)> change;
    uint32_t want;
  };
  using Q = CilBlitRequest;
  using R = CilResource;
  CilAllocationRecord pool4{};
  pool4.descriptorWords[1] = 4;
  const Case cases[] = {
      {"plain copy", [](HwDevice*, Q&, R&, R&) {}, 1},
      {"1: transform code 1 (bits 3-5 = 1)", [](HwDevice*, Q& q, R&, R&) { q.blitFlags = 1 << 3; },
       1},
      {"1: transform code 3", [](HwDevice*, Q& q, R&, R&) { q.blitFlags = 3 << 3; }, 0},
      {"1: code 7 + bit 6 wraps to 0",
       [](HwDevice*, Q& q, R&, R&) { q.blitFlags = 7 << 3 | 1 << 6; }, 1},
      {"2: draw flag 7", [](HwDevice*, Q& q, R&, R&) { q.drawFlags = 0x80; }, 0},
      {"2: draw flag 1", [](HwDevice*, Q& q, R&, R&) { q.drawFlags = 0x02; }, 0},
      {"2: packed source slice",
       [](HwDevice*, Q&, R& s, R&) { s.subresources[0].slices[0].stateBits = 4; }, 0},
      {"3: both format 120, not native",
       [](HwDevice* d, Q&, R& s, R& t) {
         d->hw.chipVariant = 16;
         s.format = t.format = 120;
       },
       0},
      {"4: UseCPUBlt", [](HwDevice* d, Q&, R&, R&) { d->options.Q7GDW_UseCPUBlt = 1; }, 0},
      {"4: Force3DBlt", [](HwDevice* d, Q&, R&, R&) { d->options.Q7GDW_Force3DBlt = 1; }, 0},
      {"5: element sizes differ", [](HwDevice*, Q&, R& s, R&) { s.bitsPerElement = 16; }, 0},
      {"5: sample shifts differ", [](HwDevice*, Q&, R&, R& t) { t.sampleShift = 1; }, 0},
      {"5: untiled 96-bit elements", [](HwDevice*, Q&, R& s, R&) { s.flags |= kCilFlagRgb96; }, 0},
      {"5: tiled 96-bit elements",
       [](HwDevice*, Q&, R& s, R&) { s.flags |= kCilFlagRgb96 | kCilFlagTiled; }, 1},
      {"6: untiled pitch not a multiple of 32",
       [](HwDevice*, Q&, R&, R& t) { t.subresources[0].pitch = 100; }, 0},
      {"6: tiled destination, any pitch",
       [](HwDevice*, Q&, R&, R& t) {
         t.subresources[0].pitch = 100;
         t.flags |= kCilFlagTiled;
       },
       1},
      {"7: three-dimensional tiling",
       [](HwDevice*, Q&, R& s, R&) { s.flags |= kCilFlagTiled | kCilFlagTiled3D; }, 0},
      {"8: empty source box",
       [](HwDevice*, Q& q, R&, R&) {
         q.sourceBox.right = q.sourceBox.left;
         q.destBox.right = q.destBox.left;
       },
       0},
      {"8: flipped boxes",
       [](HwDevice*, Q& q, R&, R&) {
         std::swap(q.sourceBox.top, q.sourceBox.bottom);
         std::swap(q.destBox.top, q.destBox.bottom);
       },
       0},
      {"8: stretched", [](HwDevice*, Q& q, R&, R&) { q.destBox.right += 1; }, 0},
      {"9: engine variant on 8-bit elements",
       [](HwDevice*, Q& q, R& s, R& t) {
         q.blitFlags = 0x80;
         s.bitsPerElement = t.bitsPerElement = 8;
       },
       0},
      {"9: engine variant on 32-bit elements", [](HwDevice*, Q& q, R&, R&) { q.blitFlags = 0x80; },
       1},
      {"10: both CPU-owned", [](HwDevice*, Q&, R& s, R& t) { s.usage = t.usage = 1; }, 0},
      {"11: CPU source into an untiled pool-4 destination",
       [&](HwDevice*, Q&, R& s, R& t) {
         s.usage = 1;
         t.allocations = &pool4;
         t.allocationCount = 1;
       },
       0},
      {"11: the same with flags2 bit 9",
       [&](HwDevice*, Q&, R& s, R& t) {
         s.usage = 1;
         t.allocations = &pool4;
         t.allocationCount = 1;
         t.flags2 |= kCilFlag2No3DTilingB;
       },
       1},
      {"12: CPU source with ForceDisableCeHostBltCopy",
       [](HwDevice* d, Q&, R& s, R&) {
         s.usage = 1;
         d->options.Q7GDW_ForceDisableCeHostBltCopy = 1;
       },
       0},
      {"12: CPU source on chip variant 51",
       [](HwDevice* d, Q&, R& s, R&) {
         s.usage = 1;
         d->hw.chipVariant = 51;
       },
       0},
      {"12: CPU source otherwise", [](HwDevice*, Q&, R& s, R&) { s.usage = 1; }, 1},
      {"13: pool-4 source into CPU memory",
       [&](HwDevice*, Q&, R& s, R& t) {
         t.usage = 1;
         s.allocations = &pool4;
         s.allocationCount = 1;
       },
       0},
      {"13: the same, check skipped by staging flag 2",
       [&](HwDevice*, Q& q, R& s, R& t) {
         t.usage = 1;
         s.allocations = &pool4;
         s.allocationCount = 1;
         q.stagingFlags = 4;
       },
       1},
      {"14: formats differ", [](HwDevice*, Q&, R&, R& t) { t.format = 10; }, 0},
      {"14: the destination's copy format is the source",
       [](HwDevice*, Q&, R&, R& t) { t.format = 29; }, 1},
      {"14: formats differ, raw copy",
       [](HwDevice*, Q& q, R&, R& t) {
         t.format = 10;
         q.blitFlags = kCilBlitRawCopy;
       },
       1},
      {"14: formats 73 and 72",
       [](HwDevice*, Q&, R& s, R& t) {
         s.format = 73;
         t.format = 72;
       },
       1},
      {"15: untiled depth class 5",
       [](HwDevice*, Q&, R&, R& t) { t.flags |= uint64_t(5) << kCilFlagDepthClassShift; }, 0},
      {"15: tiled depth class 9",
       [](HwDevice*, Q&, R&, R& t) {
         t.flags |= kCilFlagTiled | uint64_t(9) << kCilFlagDepthClassShift;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    HostSurface s(32, 64, 16), t(32, 64, 16);
    s.r.usage = t.r.usage = 2;
    CilBlitRequest q = request(&s.r, &t.r, {0, 0, 16, 8, 0, 1}, {8, 4, 24, 12, 0, 1});
    dev()->options.Q7GDW_UseCPUBlt = dev()->options.Q7GDW_Force3DBlt = 0;
    dev()->options.Q7GDW_ForceDisableCeHostBltCopy = 0;
    dev()->hw.chipVariant = 0;
    c.change(dev(), q, s.r, t.r);
    EXPECT_EQ(cilCanBlitByEngine(dev(), &q, nullptr), c.want);
  }
}

// A box of three slices between two volumes: one descriptor per slice with
// every field from the request and the sub-resources, and one engine copy
// packet each at the slices' addresses.
TEST_F(BlitPaths, EngineDescriptorPerSlice) {
  CilResource* S = create(kCilKind3D, 32, 16, 4);
  CilResource* D = create(kCilKind3D, 32, 16, 4);
  ASSERT_FALSE(S->flags & kCilFlagTiled);
  CilBlitRequest q = request(S, D, {2, 1, 10, 5, 0, 3}, {4, 2, 12, 6, 1, 4});
  q.engineWord = 0x1234;
  q.accessFlags = 1u << 4;  // predicated
  ASSERT_EQ(cilCanBlitByEngine(dev(), &q, nullptr), 1u);
  CilBlitRequest prepared{};
  ASSERT_EQ(cilPrepareEngineBlit(dev(), &prepared, &q), 0);
  EXPECT_EQ(memcmp(&prepared, &q, sizeof q), 0) << "nothing CPU-owned: nothing redirected";
  ASSERT_EQ(cilBlitByEngine(dev(), &prepared), 0);
  ASSERT_EQ(gCopies.size(), 3u);
  const CilSubresource& s = S->subresources[0];
  const CilSubresource& d = D->subresources[0];
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const CilCopyDescriptor& c = gCopies[k];
    const CilCopySurfaceFields& f = c.surface;
    EXPECT_EQ(c.flags, kCilCopySurface | kCilCopyPredicated);
    EXPECT_EQ(f.destination, &D->allocations[0]);
    EXPECT_EQ(f.destinationSliceOffset, d.slices[1 + k].offset);
    EXPECT_EQ(f.destinationTiling, 0);
    EXPECT_EQ(f.destinationX, 4u);
    EXPECT_EQ(f.destinationY, 2u);
    EXPECT_EQ(f.destinationBits, 32u);
    EXPECT_EQ(f.destinationPaddedWidth, d.paddedWidth);
    EXPECT_EQ(f.destinationPaddedHeight, d.paddedHeight);
    EXPECT_EQ(f.source, &S->allocations[0]);
    EXPECT_EQ(f.sourceSliceOffset, s.slices[k].offset);
    EXPECT_EQ(f.sourceAddress, 0u);
    EXPECT_EQ(f.sourceTiling, 0);
    EXPECT_EQ(f.sourceX, 2u);
    EXPECT_EQ(f.sourceY, 1u);
    EXPECT_EQ(f.sourceBits, 32u);
    EXPECT_EQ(f.sourcePaddedWidth, s.paddedWidth);
    EXPECT_EQ(f.sourcePaddedHeight, s.paddedHeight);
    EXPECT_EQ(f.callerWord, 0x1234u);
    EXPECT_EQ(f.width, 8u);
    EXPECT_EQ(f.height, 4u);
  }
  EXPECT_EQ(cilFinishEngineBlit(dev(), &prepared, &q, 1), 0);

  const std::vector<CsPacket> packets = decodeFlush();
  const auto copies = csFind<Cs2d>(packets);
  ASSERT_EQ(copies.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Cs2d& p = *copies[k];
    EXPECT_EQ(p.kind, Cs2dKind::Copy);
    EXPECT_TRUE(p.flagA) << "predicated";
    EXPECT_EQ(p.srcX, 2u);
    EXPECT_EQ(p.srcY, 1u);
    EXPECT_EQ(p.x, 4u);
    EXPECT_EQ(p.y, 2u);
    EXPECT_EQ(p.width, 8u);
    EXPECT_EQ(p.height, 4u);
    ASSERT_TRUE(p.destination.patch && p.source && p.source->patch);
    EXPECT_EQ(p.destination.patch->handle, D->allocations[0].allocation->kernelHandle);
    EXPECT_EQ(p.destination.patch->offset, d.slices[1 + k].offset);
    EXPECT_TRUE(p.destination.patch->write);
    EXPECT_EQ(p.source->patch->handle, S->allocations[0].allocation->kernelHandle);
    EXPECT_EQ(p.source->patch->offset, s.slices[k].offset);
  }
}

// Within one sub-resource, slices 0-3 to 1-4 are copied last first; 0-2 to
// 2-4 do not overlap and go first first.
TEST_F(BlitPaths, OverlappingSlicesGoLastFirst) {
  CilResource* V = create(kCilKind3D, 32, 16, 5);
  const CilSubresource& v = V->subresources[0];
  struct Case {
    CilBox source, dest;
    std::vector<uint32_t> order;  // source slices in copy order
  };
  for (const Case& c : {Case{{0, 0, 8, 8, 0, 4}, {0, 0, 8, 8, 1, 5}, {3, 2, 1, 0}},
                        Case{{0, 0, 8, 8, 0, 2}, {0, 0, 8, 8, 2, 4}, {0, 1}},
                        Case{{0, 0, 8, 8, 1, 5}, {0, 0, 8, 8, 0, 4}, {1, 2, 3, 4}}}) {
    gCopies.clear();
    CilBlitRequest q = request(V, V, c.source, c.dest);
    ASSERT_EQ(cilBlitByEngine(dev(), &q), 0);
    ASSERT_EQ(gCopies.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) {
      const uint32_t from = c.order[i], to = from - c.source.front + c.dest.front;
      EXPECT_EQ(gCopies[i].surface.sourceSliceOffset, v.slices[from].offset) << i;
      EXPECT_EQ(gCopies[i].surface.destinationSliceOffset, v.slices[to].offset) << i;
    }
  }
  decodeFlush();
}

// The copy engine's slices land as the stand-in GPU carries them out:
// between tiled and linear resources, a small level of a tile, and slices
// of one linear volume whose destination starts inside the source (copied
// last slice first, so that no slice is overwritten before it is read).
TEST_F(BlitPaths, EngineCopiesLandInTheDestination) {
  struct Case {
    const char* what;
    uint32_t kind, width, height, depth;
    bool sourceTiled, destTiled;
    CilBox source, dest;
  } cases[] = {
      {"tiled to tiled", kCilKind2D, 128, 96, 1, true, true, {5, 3, 69, 90, 0, 1}, {40, 0, 104, 87, 0, 1}},
      {"linear to tiled", kCilKind2D, 128, 96, 1, false, true, {0, 0, 128, 96, 0, 1}, {0, 0, 128, 96, 0, 1}},
      {"tiled to linear", kCilKind2D, 128, 96, 1, true, false, {1, 2, 30, 50, 0, 1}, {7, 9, 36, 57, 0, 1}},
      {"small tiled level", kCilKind2D, 16, 8, 1, true, true, {0, 0, 16, 8, 0, 1}, {0, 0, 16, 8, 0, 1}},
      {"overlapping slices", kCilKind3D, 32, 16, 5, false, false, {0, 0, 32, 16, 0, 4}, {0, 0, 32, 16, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool within = c.kind == kCilKind3D;
    dev()->hw.noTiling = c.sourceTiled ? 0 : 1;
    CilResource* S = create(c.kind, c.width, c.height, c.depth);
    dev()->hw.noTiling = c.destTiled ? 0 : 1;
    CilResource* D = within ? S : create(c.kind, c.width, c.height, c.depth);
    ASSERT_EQ((S->flags & kCilFlagTiled) != 0, c.sourceTiled);
    ASSERT_EQ((D->flags & kCilFlagTiled) != 0, c.destTiled);
    HostSurface in(32, c.width, c.height, c.depth), out(32, c.width, c.height, c.depth);
    in.fill(3);
    const CilBox whole{0, 0, int32_t(c.width), int32_t(c.height), 0, int32_t(c.depth)};
    CilBlitRequest there = request(&in.r, S, whole, whole);
    ASSERT_EQ(cilBlitByCpu(dev(), &there), 0);
    if (!within) {
      // The destination starts with other bytes.
      HostSurface other(32, c.width, c.height, c.depth);
      other.fill(101);
      CilBlitRequest first = request(&other.r, D, whole, whole);
      ASSERT_EQ(cilBlitByCpu(dev(), &first), 0);
    }
    HostSurface want(32, c.width, c.height, c.depth);
    CilBlitRequest before = request(D, &want.r, whole, whole);
    ASSERT_EQ(cilBlitByCpu(dev(), &before), 0);
    // What the copy must leave: the source box read whole, then written.
    const HostSurface source = in;
    for (int32_t z = 0; z < c.source.back - c.source.front; ++z)
      for (int32_t y = 0; y < c.source.bottom - c.source.top; ++y)
        memcpy(want.at(uint32_t(c.dest.left), uint32_t(c.dest.top + y), uint32_t(c.dest.front + z)),
               const_cast<HostSurface&>(source).at(uint32_t(c.source.left), uint32_t(c.source.top + y),
                                                   uint32_t(c.source.front + z)),
               size_t(c.source.right - c.source.left) * 4);
    if (within) {
      // The source's bytes as they were.
      for (uint32_t z = 0; z < c.depth; ++z)
        if (z < uint32_t(c.dest.front))
          memcpy(want.at(0, 0, z), const_cast<HostSurface&>(source).at(0, 0, z), want.sub.sliceSize);
    }
    CilBlitRequest q = request(S, D, c.source, c.dest);
    ASSERT_EQ(cilCanBlitByEngine(dev(), &q, nullptr), 1u);
    ASSERT_EQ(cilBlitByEngine(dev(), &q), 0);
    const std::vector<CsPacket> packets = decodeFlush();
    EXPECT_FALSE(csFind<Cs2d>(packets).empty()) << csDump(packets);
    CilBlitRequest back = request(D, &out.r, whole, whole);
    ASSERT_EQ(cilBlitByCpu(dev(), &back), 0);
    size_t wrong = 0;
    for (size_t i = 0; i < out.bytes.size(); i += 4) wrong += memcmp(&out.bytes[i], &want.bytes[i], 4) != 0;
    EXPECT_EQ(wrong, 0u);
  }
}


// A linear two-plane surface copied by the engine (luma, then the chroma
// plane as pairs) reads back as it was written.
TEST_F(BlitPaths, EngineCopiesTwoPlaneSurfaces) {
  dev()->hw.chipVariant = 16;  // no native two-plane format: the engine copies the planes
  CilResource* S = create(kCilKind2D, 64, 64, 1, 120);
  CilResource* D = create(kCilKind2D, 64, 64, 1, 120);
  ASSERT_FALSE(D->flags & kCilFlagTiled);
  HostSurface in(8, 64, 64, 1, 120, 96), out(8, 64, 64, 1, 120, 96);
  in.fill(29);
  const CilBox box{0, 0, 64, 64, 0, 1};
  CilBlitRequest there = request(&in.r, S, box, box);
  ASSERT_EQ(cilBlitByCpu(dev(), &there), 0);
  // The engine's own split into planes (the entry's test sends such pairs
  // elsewhere).
  CilBlitRequest q = request(S, D, box, box);
  gCopies.clear();
  ASSERT_EQ(cilBlitByEngine(dev(), &q), 0);
  EXPECT_EQ(gCopies.size(), 2u) << "luma and chroma";
  decodeFlush();
  CilBlitRequest back = request(D, &out.r, box, box);
  ASSERT_EQ(cilBlitByCpu(dev(), &back), 0);
  EXPECT_EQ(memcmp(out.bytes.data(), in.bytes.data(), 64 * 64), 0) << "luma";
  EXPECT_EQ(memcmp(out.bytes.data() + 64 * 64, in.bytes.data() + 64 * 64, 32 * 64), 0) << "chroma";
}

// Without native support a two-plane copy adds a chroma copy behind the
// luma plane, pairs of chroma values as one element; a multisampled source
// is one linear copy of its whole slice.
TEST_F(BlitPaths, EngineFormatsAndSamples) {
  dev()->hw.chipVariant = 16;  // no native packed or two-plane formats
  CilResource* S = create(kCilKind2D, 64, 32, 1);
  CilResource* D = create(kCilKind2D, 64, 32, 1);
  const CilSubresource& s = S->subresources[0];
  const CilSubresource& d = D->subresources[0];
  CilBlitRequest q = request(S, D, {4, 2, 20, 10, 0, 1}, {8, 6, 24, 14, 0, 1});

  S->format = D->format = 120;
  S->bitsPerElement = D->bitsPerElement = 8;
  ASSERT_EQ(cilBlitByEngine(dev(), &q), 0);
  ASSERT_EQ(gCopies.size(), 2u);
  const CilCopySurfaceFields& luma = gCopies[0].surface;
  const CilCopySurfaceFields& chroma = gCopies[1].surface;
  EXPECT_EQ(luma.sourceBits, 8u);
  EXPECT_EQ(luma.width, 16u);
  EXPECT_EQ(chroma.sourceBits, 16u);
  EXPECT_EQ(chroma.destinationBits, 16u);
  EXPECT_EQ(chroma.sourceX, 2u);
  EXPECT_EQ(chroma.sourceY, 1u);
  EXPECT_EQ(chroma.destinationX, 4u);
  EXPECT_EQ(chroma.destinationY, 3u);
  EXPECT_EQ(chroma.width, 8u);
  EXPECT_EQ(chroma.height, 4u);
  EXPECT_EQ(chroma.sourceSliceOffset, s.slices[0].offset + s.paddedWidth * s.paddedHeight);
  EXPECT_EQ(chroma.destinationSliceOffset, d.slices[0].offset + d.paddedWidth * d.paddedHeight);
  EXPECT_EQ(chroma.sourcePaddedWidth, s.paddedWidth / 2);

  gCopies.clear();
  S->format = D->format = kRgba8;
  S->bitsPerElement = D->bitsPerElement = 32;
  S->sampleShift = D->sampleShift = 1;
  ASSERT_EQ(cilBlitByEngine(dev(), &q), 0);
  S->sampleShift = D->sampleShift = 0;
  ASSERT_EQ(gCopies.size(), 1u);
  const CilCopyDescriptor& m = gCopies[0];
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.linear.destination, &D->allocations[0]);
  EXPECT_EQ(m.linear.source, &S->allocations[0]);
  EXPECT_EQ(m.linear.destinationOffsetBits, d.slices[0].offset * 8);
  EXPECT_EQ(m.linear.sourceOffsetBits, s.slices[0].offset * 8);
  EXPECT_EQ(m.linear.lengthBits, uint64_t(s.sliceSize) * 8);
  decodeFlush();
}

// A CPU-owned destination is written through its shadow, copied back and
// released by the finish; when its shadow cannot be made the preparation
// fails with that status, leaves nothing behind, and the engine refuses to
// write the CPU-owned memory.
TEST_F(BlitPaths, CpuOwnedDestinationGoesThroughItsShadow) {
  CilResource* S = create(kCilKind2D, 32, 16, 1);
  CilResource* D = create(kCilKind2D, 32, 16, 1);
  D->usage = 1;
  CilBlitRequest q = request(S, D, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 1});
  q.stagingFlags = 1u << 3;  // the destination's contents may go
  CilBlitRequest prepared{};
  ASSERT_EQ(cilPrepareEngineBlit(dev(), &prepared, &q), 0);
  ASSERT_NE(D->shadow, nullptr);
  EXPECT_EQ(prepared.dest, D->shadow);
  EXPECT_EQ(prepared.source, S);
  ASSERT_EQ(cilBlitByEngine(dev(), &prepared), 0);
  ASSERT_EQ(gCopies.size(), 1u);
  EXPECT_EQ(gCopies[0].surface.destination, &D->shadow->allocations[0]);
  EXPECT_EQ(cilFinishEngineBlit(dev(), &prepared, &q, 1), 0);
  EXPECT_EQ(D->shadow, nullptr);
  decodeFlush();

  gCopies.clear();
  qmStandinFailNext("qm_bo_create_resource", 1);
  const int32_t status = cilPrepareEngineBlit(dev(), &prepared, &q);
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_LT(status, 0);
  EXPECT_EQ(D->shadow, nullptr);
  EXPECT_EQ(prepared.dest, D);
  EXPECT_EQ(cilBlitByEngine(dev(), &prepared), kFailed);
  EXPECT_TRUE(gCopies.empty());
  D->usage = 2;
}

// ---- the CPU ----------------------------------------------------------------------------

// Linear to tiled to linear returns the bytes, in two and in three
// dimensions, through the blit and through the surface copy; the tiled
// memory holds each element at its tiled address.
TEST_F(BlitPaths, LinearTiledLinearRoundTrips) {
  using Copy = int32_t (*)(HwDevice*, const CilBlitRequest*);
  struct Case {
    const char* what;
    uint32_t kind, width, height, depth;
    Copy copy;
    bool tiled;
  };
  for (const Case& c :
       {Case{"2D, blit", kCilKind2D, 64, 48, 1, cilBlitByCpu, true},
        Case{"2D, two tile rows of an even number of tiles", kCilKind2D, 512, 128, 1, cilBlitByCpu,
             true},
        Case{"2D, sub-resource copy", kCilKind2D, 64, 48, 1, cilCopySubresourceByCpu, true},
        Case{"3D, blit", kCilKind3D, 32, 32, 4, cilBlitByCpu, true},
        Case{"3D, surface copy", kCilKind3D, 32, 32, 4, cilCopySurfaceByCpu, true},
        Case{"3D linear, blit of every slice", kCilKind3D, 16, 8, 3, cilBlitByCpu, false}}) {
    SCOPED_TRACE(c.what);
    dev()->hw.noTiling = c.tiled ? 0 : 1;
    CilResource* T = create(c.kind, c.width, c.height, c.depth);
    ASSERT_EQ((T->flags & kCilFlagTiled) != 0, c.tiled);
    EXPECT_EQ((T->flags & kCilFlagTiled3D) != 0, c.tiled && c.kind == kCilKind3D);
    HostSurface in(32, c.width, c.height, c.depth), out(32, c.width, c.height, c.depth);
    in.fill(5);
    const CilBox box{0, 0, int32_t(c.width), int32_t(c.height), 0, int32_t(c.depth)};
    CilBlitRequest there = request(&in.r, T, box, box);
    ASSERT_EQ(c.copy(dev(), &there), 0);
    // Through a second resource of the same layout: the copy as it lies.
    CilResource* U = create(c.kind, c.width, c.height, c.depth);
    CilBlitRequest across = request(T, U, box, box);
    ASSERT_EQ(c.copy(dev(), &across), 0);
    CilBlitRequest back = request(U, &out.r, box, box);
    ASSERT_EQ(c.copy(dev(), &back), 0);
    EXPECT_TRUE(out.bytes == in.bytes);
    EXPECT_EQ(T->allocations[0].lockCount, 0);
    if (!c.tiled) continue;

    const std::vector<uint8_t> mem = raw(T);
    CilTiledLevel level{};
    ASSERT_TRUE(cilInitTiledLevel(dev(), 32, 0, &level));
    const CilSubresource& t = T->subresources[0];
    level.width = t.paddedWidth;
    level.height = t.paddedHeight;
    level.sliceCount = t.sliceCount;
    level.tileInfo = t.tileInfo;
    level.smallLevel = t.stateBits & kCilSubSmallTiled;
    size_t misplaced = 0, moved = 0;
    for (uint32_t z = 0; z < c.depth; ++z)
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
          const uint64_t at = c.kind == kCilKind3D
                                  ? cilTiledOffset3D(level, x, y, z, 0)
                                  : cilGetElementOffset(dev(), T, 0, z, 32, x, y, 0);
          uint32_t v = 0;
          memcpy(&v, mem.data() + at, 4);
          misplaced += v != in.word(x, y, z);
          moved += at != uint64_t(z) * t.sliceSize + y * t.pitch + x * 4;
        }
    EXPECT_EQ(misplaced, 0u);
    EXPECT_GT(moved, 0u) << "the tiled layout differs from the linear one";
  }
}

// A flipped box (bottom above top) reverses the rows: the last source row
// becomes the first destination row; a partial box at an odd x leaves its
// neighbours alone.
TEST_F(BlitPaths, FlippedAndPartialCopies) {
  HostSurface in(32, 16, 8), out(32, 16, 8);
  in.fill(9);
  CilBlitRequest q = request(&in.r, &out.r, {0, 8, 16, 0, 0, 1}, {0, 0, 16, 8, 0, 1});
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(memcmp(out.at(0, y), in.at(0, 7 - y), 64), 0) << y;

  HostSurface to(32, 16, 8);
  memset(to.bytes.data(), 0xab, to.bytes.size());
  q = request(&in.r, &to.r, {2, 1, 5, 4, 0, 1}, {7, 3, 10, 6, 0, 1});
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 7 && x < 10 && y >= 3 && y < 6;
      EXPECT_EQ(to.word(x, y), inside ? in.word(x - 5, y - 2) : 0xababababu) << x << "," << y;
    }
}

// Tiled 32-bit surfaces read into linear memory, over boxes that start on
// even and odd rows and columns and inside tiles, odd widths and widths that
// end inside a tile, flips, two tile rows, a last tile row cut short and the
// exchanged tiles of odd tile rows, with and without 32-byte moves, and
// between the byte orders of the four-channel 8-bit formats: each element
// lands at its place, blue and red trade places between the B, G, R, A
// formats (80, 81) and R, G, B, A (28), a source without alpha (81) reads
// opaque, a raw copy or an sRGB side (29) moves the bits as they are, and
// nothing outside the destination box changes.
TEST_F(BlitPaths, TiledToLinearRowsAndByteOrders) {
  struct Case {
    const char* what;
    uint32_t width, height, from, to;
    CilBox source, dest;
    bool raw;
  };
  const Case cases[] = {
      {"whole, same format", 64, 48, 28, 28, {0, 0, 64, 48, 0, 1}, {0, 0, 64, 48, 0, 1}, false},
      {"whole, BGRA to RGBA", 64, 48, 80, 28, {0, 0, 64, 48, 0, 1}, {0, 0, 64, 48, 0, 1}, false},
      {"no alpha to RGBA", 64, 48, 81, 28, {4, 2, 40, 22, 0, 1}, {2, 6, 38, 26, 0, 1}, false},
      {"no alpha to BGRA", 64, 48, 81, 80, {6, 3, 30, 20, 0, 1}, {0, 1, 24, 18, 0, 1}, false},
      {"RGBA to BGRA, odd width", 64, 48, 28, 80, {2, 1, 37, 20, 0, 1}, {4, 3, 39, 22, 0, 1},
       false},
      {"sRGB, not converted", 64, 48, 29, 80, {8, 5, 24, 14, 0, 1}, {8, 5, 24, 14, 0, 1}, false},
      {"RGBA to BGRA", 64, 48, 28, 80, {8, 6, 40, 30, 0, 1}, {8, 5, 40, 29, 0, 1}, false},
      {"raw copy", 64, 48, 80, 28, {0, 0, 64, 48, 0, 1}, {0, 0, 64, 48, 0, 1}, true},
      {"flipped, to RGBA", 64, 48, 80, 28, {0, 48, 64, 0, 0, 1}, {0, 0, 64, 48, 0, 1}, false},
      {"flipped from an odd row", 64, 48, 81, 28, {2, 21, 34, 4, 0, 1}, {0, 0, 32, 17, 0, 1},
       false},
      {"two tile rows", 512, 128, 81, 28, {0, 0, 512, 128, 0, 1}, {0, 0, 512, 128, 0, 1}, false},
      {"a small level", 16, 8, 80, 28, {0, 0, 16, 8, 0, 1}, {0, 0, 16, 8, 0, 1}, false},
      {"from x 2, inside a group of four", 64, 48, 28, 28, {2, 0, 58, 48, 0, 1},
       {0, 0, 56, 48, 0, 1}, false},
      {"inside tiles, partial groups above and below", 512, 128, 80, 28, {6, 3, 506, 125, 0, 1},
       {2, 1, 502, 123, 0, 1}, false},
      {"inside tiles, flipped", 512, 128, 28, 28, {10, 125, 498, 3, 0, 1}, {0, 0, 488, 122, 0, 1},
       false},
      {"last tile row partial", 256, 100, 80, 28, {0, 100, 256, 0, 0, 1}, {0, 0, 256, 100, 0, 1},
       false},
      {"odd tile column of exchanged tile rows", 128, 128, 81, 80, {64, 0, 128, 128, 0, 1},
       {0, 0, 64, 128, 0, 1}, false},
      {"the same columns of three tiles a row", 192, 128, 81, 80, {64, 0, 128, 128, 0, 1},
       {0, 0, 64, 128, 0, 1}, false},
  };
  // With the 32-byte moves where the processor has them, and with 16-byte
  // moves alone.
  struct Restore {
    bool wide;
    ~Restore() { gCilCpuBlitWideMoves = wide; }
  } restore{gCilCpuBlitWideMoves};
  for (const bool useWide : {restore.wide, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(useWide ? "32-byte moves" : "16-byte moves");
      gCilCpuBlitWideMoves = useWide;
      dev()->hw.noTiling = 0;
      CilResource* T = create(kCilKind2D, c.width, c.height, 1, c.from);
      ASSERT_TRUE(T->flags & kCilFlagTiled);
      ASSERT_EQ(T->bitsPerElement, 32u);
      HostSurface in(32, c.width, c.height, 1, c.from), out(32, c.width, c.height, 1, c.to);
      in.fill(3);
      const CilBox all{0, 0, int32_t(c.width), int32_t(c.height), 0, 1};
      CilBlitRequest there = request(&in.r, T, all, all);
      ASSERT_EQ(cilBlitByCpu(dev(), &there), 0);
      memset(out.bytes.data(), 0xab, out.bytes.size());
      CilBlitRequest back = request(T, &out.r, c.source, c.dest);
      if (c.raw) back.blitFlags |= kCilBlitRawCopy;
      ASSERT_EQ(cilBlitByCpu(dev(), &back), 0);

      const auto order = [](uint32_t f) { return f == 28 ? 1 : f == 81 ? 2 : f == 80 ? 0 : 3; };
      const bool converts = !c.raw && order(c.from) != 3 && order(c.to) != 3;
      const bool swap = converts && (order(c.from) == 1) != (order(c.to) == 1);
      const bool opaque = converts && order(c.from) == 2 && order(c.to) != 2;
      const bool flipped = c.source.bottom < c.source.top;
      int wrong = 0;
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
          const int32_t dx = int32_t(x) - c.dest.left, dy = int32_t(y) - c.dest.top;
          const bool inside = dx >= 0 && x < uint32_t(c.dest.right) && dy >= 0 &&
                              y < uint32_t(c.dest.bottom);
          uint32_t want = 0xababababu;
          if (inside) {
            const uint32_t sx = uint32_t(c.source.left + dx);
            const uint32_t sy =
                flipped ? uint32_t(c.source.top - 1 - dy) : uint32_t(c.source.top + dy);
            uint8_t b[4];
            memcpy(b, in.at(sx, sy), 4);
            if (swap) std::swap(b[0], b[2]);
            if (opaque) b[3] = 0xFF;
            memcpy(&want, b, 4);
          }
          if (out.word(x, y) != want && wrong++ < 4)
            ADD_FAILURE() << x << "," << y << ": " << std::hex << out.word(x, y) << " not " << want;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Reads of the same box from tiled surfaces of other layouts, one after
// the other: each finds its own elements, whatever the read before it
// addressed (tiles per row with and without exchanged pairs, a small level,
// another format).
TEST_F(BlitPaths, SameBoxFromOtherLayoutsInTurn) {
  struct Layout {
    uint32_t width, height, format;
  };
  const Layout layouts[] = {{128, 128, 28}, {192, 128, 28}, {128, 128, 28}, {16, 8, 80},
                            {128, 128, 80}, {128, 64, 28}};
  dev()->hw.noTiling = 0;
  std::vector<CilResource*> surfaces;
  std::vector<std::unique_ptr<HostSurface>> inputs;
  for (const Layout& l : layouts) {
    surfaces.push_back(create(kCilKind2D, l.width, l.height, 1, l.format));
    ASSERT_TRUE(surfaces.back()->flags & kCilFlagTiled);
    inputs.push_back(std::make_unique<HostSurface>(32, l.width, l.height, 1, l.format));
    inputs.back()->fill(uint32_t(inputs.size()));
    const CilBox all{0, 0, int32_t(l.width), int32_t(l.height), 0, 1};
    CilBlitRequest there = request(&inputs.back()->r, surfaces.back(), all, all);
    ASSERT_EQ(cilBlitByCpu(dev(), &there), 0);
  }
  for (size_t k = 0; k < std::size(layouts); ++k) {
    SCOPED_TRACE(k);
    const Layout& l = layouts[k];
    // The right half (the whole of the small level), every row.
    const int32_t left = l.width > 16 ? 64 : 0, w = l.width > 16 ? 64 : 16;
    HostSurface out(32, uint32_t(w), l.height, 1, l.format);
    CilBlitRequest back =
        request(surfaces[k], &out.r, {left, 0, left + w, int32_t(l.height), 0, 1},
                {0, 0, w, int32_t(l.height), 0, 1});
    ASSERT_EQ(cilBlitByCpu(dev(), &back), 0);
    int wrong = 0;
    for (uint32_t y = 0; y < l.height; ++y)
      for (uint32_t x = 0; x < uint32_t(w); ++x)
        wrong += out.word(x, y) != inputs[k]->word(uint32_t(left) + x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// Rows of a multisampled linear surface carry every sample of their
// elements.
TEST_F(BlitPaths, MultisampledRowsKeepEverySample) {
  HostSurface in(32, 8, 4), out(32, 8, 4);
  for (HostSurface* h : {&in, &out}) {
    h->r.sampleShift = 2;
    h->sub.pitch = 8 * 4 * 4;
    h->sub.sliceSize = h->sub.pitch * 4;
    h->bytes.assign(h->sub.sliceSize, 0);
    h->slices[0].offset64 = uint64_t(uintptr_t(h->bytes.data()));
  }
  in.fill(21);
  CilBlitRequest q = request(&in.r, &out.r, {2, 1, 6, 3, 0, 1}, {2, 1, 6, 3, 0, 1});
  q.accessFlags = 1;  // the multisampled resources themselves
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      for (uint32_t smp = 0; smp < 4; ++smp) {
        const size_t at = y * in.sub.pitch + (x * 4 + smp) * 4;
        const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
        uint32_t a = 0, b = 0;
        memcpy(&a, out.bytes.data() + at, 4);
        memcpy(&b, in.bytes.data() + at, 4);
        EXPECT_EQ(a, inside ? b : 0u) << x << "," << y << " sample " << smp;
      }
}

// A 16-bit depth surface into a format-55 32-bit one is widened by 8 bits
// (0xffff becomes 0xffff00), and narrowed back the other way.
TEST_F(BlitPaths, DepthWidening) {
  HostSurface narrow(16, 4, 2, 1, 10), wide(32, 4, 2, 1, 55), back(16, 4, 2, 1, 10);
  const uint16_t values[8] = {0xffff, 0, 1, 0x8000, 0x1234, 0xfffe, 7, 0x00ff};
  memcpy(narrow.bytes.data(), values, sizeof values);
  const CilBox box{0, 0, 4, 2, 0, 1};
  CilBlitRequest q = request(&narrow.r, &wide.r, box, box);
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(wide.word(i % 4, i / 4), uint32_t(values[i]) << 8) << i;
  q = request(&wide.r, &back.r, box, box);
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  EXPECT_EQ(memcmp(back.bytes.data(), values, sizeof values), 0);
}

// Without native support, a whole copy of a 64 x 64 two-plane surface
// between linear resources copies 64 luma rows and 32 chroma rows from row
// 64 on, and nothing after them.
TEST_F(BlitPaths, TwoPlaneRowsOnTheCpu) {
  dev()->hw.chipVariant = 16;
  HostSurface in(8, 64, 64, 1, 120, 97), out(8, 64, 64, 1, 120, 97);
  in.fill(3);
  const CilBox box{0, 0, 64, 64, 0, 1};
  CilBlitRequest q = request(&in.r, &out.r, box, box);
  // Slices of different sizes keep the copy of the slice as it lies off.
  out.sub.sliceSize = in.sub.sliceSize + 1;
  ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
  EXPECT_EQ(memcmp(out.bytes.data(), in.bytes.data(), 96 * 64), 0);
  EXPECT_EQ(out.bytes[96 * 64], 0) << "row 96 is not part of the surface";
}

// Buffer copies: 12 bits from bit 4 to bit 8 are three four-bit units that
// keep the other halves; a tiled element buffer of 6-byte elements copies
// two dwords of each element, the second of 2 bytes, to 6-byte steps.
TEST_F(BlitPaths, BufferCopies) {
  HostSurface from(8, 8, 1), to(8, 8, 1);
  from.r.kind = to.r.kind = kCilKindBuffer;
  const uint8_t src[4] = {0x21, 0x43, 0x65, 0x87};
  memcpy(from.bytes.data(), src, 4);
  memset(to.bytes.data(), 0xee, to.bytes.size());
  CilBufferCopyRequest q{&from.r, &to.r, 0, 0, 4, 8, 12, 0, 0};
  ASSERT_EQ(cilCopyBufferByCpu(dev(), &q), 0);
  // Source nibbles from bit 4: 2, 3, 4; into bits 8-19.
  EXPECT_EQ(to.bytes[0], 0xee);
  EXPECT_EQ(to.bytes[1], 0x32);
  EXPECT_EQ(to.bytes[2], 0xe4);
  EXPECT_EQ(to.bytes[3], 0xee);

  // Whole bytes go as one copy.
  q = {&from.r, &to.r, 0, 0, 8, 24, 16, 0, 0};
  ASSERT_EQ(cilCopyBufferByCpu(dev(), &q), 0);
  EXPECT_EQ(to.bytes[3], 0x43);
  EXPECT_EQ(to.bytes[4], 0x65);

  // 40 elements of 6 bytes: two groups of 32 in the tiled buffer.
  constexpr uint32_t kRows = 6, kCount = 40, kGroupBytes = 32 * 8;
  HostSurface tiled(8, 2 * kGroupBytes, 1), plain(8, kCount * kRows, 1);
  tiled.r.kind = plain.r.kind = kCilKindBuffer;
  tiled.r.flags |= kCilFlagTiled | kCilFlagBufferRows;
  tiled.r.bufferRows = kRows;
  tiled.fill(1);
  q = {&tiled.r, &plain.r, 0, 0, 0, 0, kCount * kRows * 8, 0, 0};
  ASSERT_EQ(cilCopyBufferByCpu(dev(), &q), 0);
  size_t bad = 0;
  for (uint32_t j = 0; j < kCount; ++j)
    for (uint32_t b = 0; b < kRows; ++b) {
      const size_t at = j / 32 * kGroupBytes + (b / 4) * 128 + (j % 32) * 4 + b % 4;
      bad += plain.bytes[j * kRows + b] != tiled.bytes[at];
    }
  EXPECT_EQ(bad, 0u);
}

// Element addresses: linear rows and samples, the tiled variants, and the
// element size classes of the views.
TEST_F(BlitPaths, ElementAddresses) {
  HostSurface lin(32, 16, 8);
  lin.r.sampleShift = 2;
  EXPECT_EQ(cilGetElementOffset(dev(), &lin.r, 0, 0, 32, 3, 2, 1),
            2 * lin.sub.pitch + (3 * 4 + 1) * 4);
  EXPECT_EQ(cilGetElementOffset(dev(), &lin.r, 1, 0, 32, 3, 2, 1), 0u) << "no such sub-resource";

  dev()->hw.noTiling = 0;
  CilResource* T = create(kCilKind2D, 256, 64, 1);
  ASSERT_TRUE(T->flags & kCilFlagTiled);
  // The variants agree for x < 16 and y < 8 and differ from bit 7 of the index on.
  EXPECT_EQ(cilGetTiledElementOffset(dev(), T, 0, 0, 32, 15, 7, 0, 0),
            cilGetTiledElementOffset(dev(), T, 0, 0, 32, 15, 7, 0, 1));
  EXPECT_NE(cilGetTiledElementOffset(dev(), T, 0, 0, 32, 16, 0, 0, 0),
            cilGetTiledElementOffset(dev(), T, 0, 0, 32, 16, 0, 0, 1));
  EXPECT_EQ(cilGetElementOffset(dev(), T, 0, 0, 32, 16, 0, 0),
            cilGetTiledElementOffset(dev(), T, 0, 0, 32, 16, 0, 0, 1));

  const uint32_t classes[][2] = {{8, 0},   {16, 1}, {32, 2}, {64, 3},
                                 {128, 4}, {24, 2}, {96, 2}, {256, 2}};
  for (const auto& c : classes) EXPECT_EQ(cilGetElementSizeClass(c[0]), c[1]) << c[0];
}

// A tiled surface locked through its linear shadow returns the shadow's
// address; what the CPU writes there reaches the tiled memory by the
// engine's copy at the unlock, and a later lock reads it back. That holds
// for every lock that may write: the short form's flags 0 (read and write)
// included. A read-only lock leaves the tiled memory as it was.
TEST_F(BlitPaths, ShadowLockRoundTrip) {
  dev()->hw.noTiling = 0;
  struct Case {
    const char* name;
    bool shortForm;
    uint32_t flags;
    bool copiedBack;
  } cases[] = {{"write lock", false, kCilLockWrite, true},
               {"short form, read and write", true, 0, true},
               {"short form, write", true, kCilLockWrite, true},
               {"short form, read only", true, kCilLockRead, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CilResource* T = create(kCilKind2D, 64, 32, 1);
    ASSERT_TRUE(T->flags & kCilFlagTiled);
    T->flags2 &= ~kCilFlag2FastCopy;
    const CilSubresource& t = T->subresources[0];
    decodeFlush();
    const std::vector<uint8_t> before = raw(T);
    uint64_t address = 0;
    uint32_t pitch = 0;
    if (c.shortForm) {
      void* p = nullptr;
      ASSERT_EQ(cilLockSurface(dev(), T, 0, &p, &pitch, c.flags), 0u);
      address = reinterpret_cast<uintptr_t>(p);
    } else {
      CilLockRequest lock{T, 0, uint8_t(c.flags), 0, nullptr, &address, &pitch, nullptr};
      ASSERT_EQ(cilLockSurface(dev(), &lock), 0);
    }
    ASSERT_NE(T->shadow, nullptr);
    const CilAllocationRecord& s = T->shadow->allocations[0];
    EXPECT_EQ(address, (uint64_t(s.mappedHigh) << 32 | s.mappedLow) +
                           T->shadow->subresources[0].slices[0].offset);
    auto value = [](uint32_t x, uint32_t y) { return 0x01000000u * (x + 1) + y * 0x101u + 0x5a; };
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t v = value(x, y);
        memcpy(reinterpret_cast<uint8_t*>(uintptr_t(address)) + y * pitch + x * 4, &v, 4);
      }
    CilUnlockRequest unlock{T, 0, 0, 0};
    ASSERT_EQ(cilUnlockSurface(dev(), &unlock), 0);
    EXPECT_EQ(t.shadowCount, 0);

    // The copy back is the engine's, carried out when its commands are sent.
    decodeFlush();
    const std::vector<uint8_t> mem = raw(T);
    size_t bad = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const size_t at = cilGetElementOffset(dev(), T, 0, 0, 32, x, y, 0);
        uint32_t v = 0, old = 0;
        memcpy(&v, mem.data() + at, 4);
        memcpy(&old, before.data() + at, 4);
        bad += v != (c.copiedBack ? value(x, y) : old);
      }
    EXPECT_EQ(bad, 0u);

    CilLockRequest reread{T, 0, kCilLockRead, 0, nullptr, &address, &pitch, nullptr};
    ASSERT_EQ(cilLockSurface(dev(), &reread), 0);
    uint32_t v = 0, old = 0;
    memcpy(&v, reinterpret_cast<uint8_t*>(uintptr_t(address)) + 17 * pitch + 40 * 4, 4);
    memcpy(&old, before.data() + cilGetElementOffset(dev(), T, 0, 0, 32, 40, 17, 0), 4);
    EXPECT_EQ(v, c.copiedBack ? value(40, 17) : old);
    ASSERT_EQ(cilUnlockSurface(dev(), &unlock), 0);
  }
}

}  // namespace

namespace {

uint8_t* mapMeta(HwDevice* d, const CilResource* r) {
  MmLockRequest lock{};
  lock.reserved0 = 1;
  lock.allocation = r->meta->layout->allocation;
  lock.flags = 3;
  return mmLockResource(d, &lock) == 0 ? static_cast<uint8_t*>(lock.mappedAddress) : nullptr;
}
void unmapMeta(HwDevice* d, const CilResource* r) {
  __SvcAllocation* a = r->meta->layout->allocation;
  MmUnlockRequest unlock{1, &a};
  mmUnlockResource(d, &unlock);
}

}  // namespace

// The metadata copy of a plain copy between two compressed surfaces moves
// the bits of the copied slice's blocks, one bit a block (here through the
// CPU), and the slices'
// compression and clear state; a slice range past either sub-resource is
// refused before anything moves.
TEST_F(BlitPaths, MetadataCopy) {
  dev()->hw.noTiling = 0;
  dev()->options.Q7GDW_DCompression = 1;
  dev()->options.Q7GDW_DAutoClear = 1;
  dev()->options.Q7GDW_UseCPUBlt = 1;  // the stand-in's engine moves no bytes
  const uint64_t target = kCilFlagBindRenderTarget | kCilFlagBindShaderResource;
  CilResource* S = create(kCilKind2D, 64, 64, 1, kRgba8, target);
  CilResource* D = create(kCilKind2D, 64, 64, 1, kRgba8, target);
  ASSERT_TRUE(S->meta && D->meta && S->meta->layout && D->meta->layout);
  const CilMetaEntry es = S->meta->entries[0], ed = D->meta->entries[0];
  ASSERT_GT(es.count, 0u);
  ASSERT_EQ(es.count % 8, 0u);
  const uint32_t bytes = es.count / 8;
  uint8_t* from = mapMeta(dev(), S);
  ASSERT_NE(from, nullptr);
  for (uint32_t i = 0; i < bytes; ++i) from[es.start / 8 + i] = uint8_t(i * 3 + 1);
  unmapMeta(dev(), S);
  CilSubresource& s = S->subresources[0];
  s.stateBits |= kCilSubCompressed;
  s.slices[0].stateBits = kCilSliceFastClear | kCilSliceCompressed;
  s.slices[0].fastClearValue[2] = 0x3f800000u;
  s.slices[0].lastClearValue[0] = 7;

  CilBlitRequest q = request(S, D, {0, 0, 64, 64, 0, 2}, {0, 0, 64, 64, 0, 2});
  EXPECT_EQ(cilCopySurfaceMeta(dev(), &q), kFailed) << "one slice only";
  q.sourceBox.back = q.destBox.back = 1;
  ASSERT_EQ(cilCopySurfaceMeta(dev(), &q), 0);
  uint8_t* to = mapMeta(dev(), D);
  ASSERT_NE(to, nullptr);
  size_t bad = 0;
  for (uint32_t i = 0; i < bytes; ++i) bad += to[ed.start / 8 + i] != uint8_t(i * 3 + 1);
  unmapMeta(dev(), D);
  EXPECT_EQ(bad, 0u);
  const CilSubresource& d = D->subresources[0];
  EXPECT_TRUE(d.stateBits & kCilSubCompressed);
  EXPECT_EQ(d.slices[0].stateBits & 0xf, kCilSliceFastClear | kCilSliceCompressed);
  EXPECT_EQ(d.slices[0].fastClearValue[2], 0x3f800000u);
  EXPECT_EQ(d.slices[0].lastClearValue[0], 7u);
  decodeFlush();
}

// Between a tiled plane and an untiled combined depth-stencil element: a
// stencil plane moves its byte to the stencil position (byte 3 with flags
// bit 13), a depth surface with a stencil plane moves only the depth bytes;
// the rest of each combined element stays.
TEST_F(BlitPaths, DepthStencilPlaneRoles) {
  dev()->hw.noTiling = 0;
  struct Case {
    const char* what;
    uint32_t planeBits;
    uint64_t planeFlags;
    bool stencil;
  };
  CilResource parent{};
  CilResourcePair planes{nullptr, &parent};
  for (const Case& c : {Case{"stencil plane", 8, kCilFlagBindStencil, true},
                        Case{"depth surface", 32, kCilFlagBindDepth, false}}) {
    SCOPED_TRACE(c.what);
    CilResource* T = create(kCilKind2D, 32, 16, 1, c.planeBits == 8 ? 62 : kRgba8);
    ASSERT_TRUE(T->flags & kCilFlagTiled);
    ASSERT_EQ(T->bitsPerElement, c.planeBits);
    HostSurface values(c.planeBits, 32, 16, 1, T->format);
    values.fill(11);
    const CilBox box{0, 0, 32, 16, 0, 1};
    CilBlitRequest fill = request(&values.r, T, box, box);
    ASSERT_EQ(cilBlitByCpu(dev(), &fill), 0);
    T->flags |= c.planeFlags | cilBit(11);
    if (c.stencil)
      T->parent = &parent;
    else
      T->depthStencilBlock = &planes;

    HostSurface combined(32, 32, 16, 1, 20);
    combined.r.flags |= cilBit(13);
    memset(combined.bytes.data(), 0xcc, combined.bytes.size());
    CilBlitRequest q = request(T, &combined.r, box, box);
    ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
    T->parent = nullptr;
    T->depthStencilBlock = nullptr;
    size_t bad = 0;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const uint8_t* e = combined.at(x, y);
        const uint8_t* v = values.at(x, y);
        if (c.stencil)
          bad += e[0] != 0xcc || e[1] != 0xcc || e[2] != 0xcc || e[3] != v[0];
        else
          bad += e[0] != v[0] || e[1] != v[1] || e[2] != v[2] || e[3] != 0xcc;
      }
    EXPECT_EQ(bad, 0u);
  }
}

// A CPU-owned source larger than the engine reads in place is read from
// its shadow, which the finish of the last pair releases.
TEST_F(BlitPaths, LargeCpuOwnedSourceThroughItsShadow) {
  HostSurface S(32, 64, 64);
  S.fill(2);
  CilResource* D = create(kCilKind2D, 64, 64, 1);
  CilBlitRequest q = request(&S.r, D, {0, 0, 64, 64, 0, 1}, {0, 0, 64, 64, 0, 1});
  CilBlitRequest prepared{};
  ASSERT_EQ(cilPrepareEngineBlit(dev(), &prepared, &q), 0);
  ASSERT_NE(S.r.shadow, nullptr);
  EXPECT_EQ(prepared.source, S.r.shadow);
  EXPECT_EQ(prepared.dest, D);
  ASSERT_EQ(cilBlitByEngine(dev(), &prepared), 0);
  // The shadow is filled from the CPU memory, then read.
  ASSERT_EQ(gCopies.size(), 2u);
  EXPECT_EQ(gCopies[0].surface.sourceTiling & kCilCopySideCpuAddress, kCilCopySideCpuAddress);
  EXPECT_EQ(gCopies[0].surface.destination, &S.r.shadow->allocations[0]);
  EXPECT_EQ(gCopies[1].surface.source, &S.r.shadow->allocations[0]);
  EXPECT_EQ(gCopies[1].surface.sourceTiling & kCilCopySideCpuAddress, 0);
  EXPECT_EQ(cilFinishEngineBlit(dev(), &prepared, &q, 1), 0);
  EXPECT_EQ(S.r.shadow, nullptr);
  decodeFlush();
}

// Without native support a tiled two-plane surface is copied luma element
// by element and chroma pair by pair: linear to tiled to linear returns the
// 64 luma rows and the 32 chroma rows.
TEST_F(BlitPaths, TwoPlaneTiledRoundTrip) {
  dev()->hw.noTiling = 0;
  dev()->hw.chipVariant = 16;
  CilResource* T = create(kCilKind2D, 64, 64, 1, 120);
  ASSERT_TRUE(T->flags & kCilFlagTiled);
  ASSERT_EQ(T->bitsPerElement, 8u);
  HostSurface in(8, 64, 64, 1, 120, 96), out(8, 64, 64, 1, 120, 96);
  in.fill(13);
  const CilBox box{0, 0, 64, 64, 0, 1};
  CilBlitRequest there = request(&in.r, T, box, box), back = request(T, &out.r, box, box);
  ASSERT_EQ(cilBlitByCpu(dev(), &there), 0);
  ASSERT_EQ(cilBlitByCpu(dev(), &back), 0);
  EXPECT_EQ(memcmp(out.bytes.data(), in.bytes.data(), 64 * 64), 0) << "luma";
  EXPECT_EQ(memcmp(out.bytes.data() + 64 * 64, in.bytes.data() + 64 * 64, 32 * 64), 0) << "chroma";
}

// Partial boxes into a tiled surface and back: even origins and widths move
// pairs, odd ones single elements, and the elements outside the box keep
// what they held; the same through the sub-resource copy's rows between two
// linear surfaces.
TEST_F(BlitPaths, PartialBoxesLandInPlace) {
  dev()->hw.noTiling = 0;
  using Copy = int32_t (*)(HwDevice*, const CilBlitRequest*);
  struct Case {
    const char* what;
    Copy copy;
    bool tiled;
    CilBox box;  // destination; the source box starts at (1, 2)
  };
  for (const Case& c :
       {Case{"blit, pairs", cilBlitByCpu, true, {4, 6, 20, 13, 0, 1}},
        Case{"blit, odd x", cilBlitByCpu, true, {3, 6, 20, 13, 0, 1}},
        Case{"sub-resource copy, pairs", cilCopySubresourceByCpu, true, {4, 6, 20, 13, 0, 1}},
        Case{"sub-resource copy, odd", cilCopySubresourceByCpu, true, {5, 1, 10, 3, 0, 1}},
        Case{"sub-resource copy, rows", cilCopySubresourceByCpu, false, {5, 1, 10, 3, 0, 1}}}) {
    SCOPED_TRACE(c.what);
    HostSurface in(32, 64, 32), base(32, 64, 32), out(32, 64, 32);
    in.fill(17);
    base.fill(99);
    const CilBox whole{0, 0, 64, 32, 0, 1};
    const int32_t w = c.box.right - c.box.left, h = c.box.bottom - c.box.top;
    const CilBox from{1, 2, 1 + w, 2 + h, 0, 1};
    CilResource* T = nullptr;
    HostSurface linear(32, 64, 32);
    if (c.tiled) {
      T = create(kCilKind2D, 64, 32, 1);
      ASSERT_TRUE(T->flags & kCilFlagTiled);
    } else {
      T = &linear.r;
    }
    CilBlitRequest q = request(&base.r, T, whole, whole);
    ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
    q = request(&in.r, T, from, c.box);
    ASSERT_EQ(c.copy(dev(), &q), 0);
    q = request(T, &out.r, whole, whole);
    ASSERT_EQ(cilBlitByCpu(dev(), &q), 0);
    size_t bad = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const bool inside = int32_t(x) >= c.box.left && int32_t(x) < c.box.right &&
                            int32_t(y) >= c.box.top && int32_t(y) < c.box.bottom;
        const uint32_t want =
            inside ? in.word(x - c.box.left + 1, y - c.box.top + 2) : base.word(x, y);
        bad += out.word(x, y) != want;
      }
    EXPECT_EQ(bad, 0u);
  }
}
