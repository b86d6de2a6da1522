// Resource views: the register blocks the builders write for render targets
// (textures and buffers), depth-stencil surfaces with their stencil and
// metadata planes, sampled textures of every kind, and resolve targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

struct Device {
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  explicit Device(uint32_t family, uint32_t revision = 0, uint32_t variant = 0) {
    d->clientKind = family;
    d->chipRevision = revision;
    d->hw.chipVariant = variant;
  }
  ~Device() { free(d); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

// A resource record filled by hand with what the views read: one allocation
// at `gpu`, `subs` sub-resources of `slicesPerSub` slices each, slice k of
// sub-resource i at offset (i * slicesPerSub + k) * 0x1000.
struct Surface {
  CilResource r = {};
  std::vector<CilSubresource> subs;
  std::vector<CilSliceLayout> slices;
  CilAllocationRecord allocation = {};
  CilSurfaceMeta meta = {};

  Surface(uint32_t kind, uint32_t format, uint32_t nSubs, uint32_t slicesPerSub,
          uint32_t paddedWidth, uint32_t paddedHeight, uint32_t gpu)
      : subs(nSubs), slices(nSubs * slicesPerSub) {
    r.kind = kind;
    r.format = format;
    r.width = paddedWidth;
    r.height = paddedHeight;
    r.depth = 1;
    r.levelCount = 1;
    r.arraySize = nSubs;
    r.subresourceCount = nSubs;
    r.bitsPerElement = 32;
    r.subresources = subs.data();
    allocation.gpuAddress = gpu;
    r.allocations = &allocation;
    r.allocationCount = 1;
    for (uint32_t i = 0; i < nSubs; ++i) {
      subs[i].sliceCount = slicesPerSub;
      subs[i].paddedWidth = paddedWidth;
      subs[i].paddedHeight = paddedHeight;
      subs[i].tileMode = 4;
      subs[i].slices = &slices[i * slicesPerSub];
      for (uint32_t k = 0; k < slicesPerSub; ++k)
        slices[i * slicesPerSub + k].offset = (i * slicesPerSub + k) * 0x1000;
    }
  }
  void withMeta() { r.meta = &meta; }
};

HwResourceView viewOf(CilResource* r, uint32_t type, uint32_t kind, uint32_t format) {
  HwResourceView v;
  memset(&v, 0xcd, sizeof(v));  // builders must clear what they do not write
  v.viewType = type;
  v.resource = r;
  v.viewKind = kind;
  v.subresource = 0;
  v.firstSlice = 0;
  v.viewLevels = 1;
  v.sliceCount = 1;
  v.firstElement = 0;
  v.elementCount = 0;
  v.bufferFlags = 0;
  v.format = format;
  return v;
}

bool same(const CilRegMaskedWrite& a, const CilRegMaskedWrite& b) {
  return a.header == b.header && a.value == b.value && a.mask == b.mask;
}
bool same(const CilRegWrite& a, const CilRegWrite& b) {
  return a.header == b.header && a.value == b.value;
}

// ---- render target ------------------------------------------------------------------

struct RtCase {
  const char* name;
  uint32_t family, revision, variant;
  uint32_t kind, resourceFormat, viewFormat;
  bool companion, multisampled;
  uint32_t paddedWidth, paddedHeight, tileMode, tileInfo, firstElement, firstSlice;
  uint32_t sampleMode;
  // Expected.
  uint8_t flags, length;
  uint32_t byteOffset;
  CilRegMaskedWrite control;
  CilRegWrite size, address;
  bool sampleControl;
};

const RtCase kRtCases[] = {
    // A tiled sRGB texture on family 0x40000: the sRGB bit and the two-bit mask in byte 2.
    {"srgb_texture", kCilChipFamilyB, 0, 0, kCilKind2D, 29, 29, true, false, 1008, 608, 4, 8, 0, 0, 0,
     1 << 2, 9, 0, {0x31001c04, 29 | 0xc00 | 1 << 19, 0xff | 0x1f00 | 0x180000 | 1 << 30},
     {0x30002428, 1008 | 608 << 15}, {0x3000242c, 0x200000}, false},
    // Family 0x20000 has no sRGB control; the special-format and multisample flags.
    {"special_format_ms", kCilChipFamilyA, 0, 0, kCilKind2D, 24, 24, true, true, 64, 64, 2, 0, 0, 0, 0,
     1 | 1 << 1 | 1 << 2, 9, 0, {0x31001c04, 24 | 0x200, 0xff | 0x1f00 | 0x100000 | 1 << 30},
     {0x30002428, 64 | 64 << 15}, {0x3000242c, 0x200000}, false},
    // No companion: byte 1 of the mask is 0xdf; second slice of a 3D level.
    {"no_companion_slice1", kCilChipFamilyA, 0, 0, kCilKind3D, 13, 13, false, false, 32, 16, 4, 0, 0, 1, 0,
     2 << 2, 9, 0, {0x31001c04, 13 | 0x400, 0xff | 0xdf00 | 0x100000 | 1 << 30},
     {0x30002428, 32 | 16 << 15}, {0x3000242c, 0x201000}, false},
    // A buffer: byte offset of element 96 at 32 bits, byte 3 bit 6, the width across both fields.
    {"buffer", kCilChipFamilyA, 0, 0, kCilKindBuffer, 28, 28, false, false, 0x123456, 1, 0, 0, 96, 0, 0,
     1 << 2, 9, 384, {0x31001c04, 28 | 1 << 30, 0xff | 0xdf00 | 0x100000 | 1 << 30},
     {0x30002428, 0x123456}, {0x3000242c, 0x200100}, false},
    // Family 0xa0000 after revision 10: six more words, the sample controls.
    {"sample_control", kCilChipFamilyD, 11, 0, kCilKind2D, 28, 28, true, true, 128, 128, 4, 0, 0, 0, 2,
     1 | 1 << 2, 15, 0, {0x31001c04, 28 | 0x400, 0xff | 0x1f00 | 0x180000 | 1 << 30},
     {0x30002428, 128 | 128 << 15}, {0x3000242c, 0x200000}, true},
    {"revision_10", kCilChipFamilyD, 10, 0, kCilKind2D, 28, 28, true, false, 128, 128, 4, 0, 0, 0, 2,
     1 << 2, 9, 0, {0x31001c04, 28 | 0x400, 0xff | 0x1f00 | 0x180000 | 1 << 30},
     {0x30002428, 128 | 128 << 15}, {0x3000242c, 0x200000}, false},
    // A two-plane format the chip variant does not support natively: 1.5 x the height.
    {"planar_not_native", kCilChipFamilyA, 0, 11, kCilKind2D, 120, 61, false, false, 256, 100, 0, 0, 0, 0, 0,
     1 << 2, 9, 0, {0x31001c04, 61, 0xff | 0xdf00 | 0x100000 | 1 << 30},
     {0x30002428, 256 | 150 << 15}, {0x3000242c, 0x200000}, false},
    {"planar_native", kCilChipFamilyA, 0, 12, kCilKind2D, 120, 61, false, false, 256, 100, 0, 0, 0, 0, 0,
     1 << 2, 9, 0, {0x31001c04, 61, 0xff | 0xdf00 | 0x100000 | 1 << 30},
     {0x30002428, 256 | 100 << 15}, {0x3000242c, 0x200000}, false},
};

class RenderTargetView : public ::testing::TestWithParam<RtCase> {};

TEST_P(RenderTargetView, WritesTheBlock) {
  const RtCase& c = GetParam();
  Device dev(c.family, c.revision, c.variant);
  Surface s(c.kind, c.resourceFormat, 1, 2, c.paddedWidth, c.paddedHeight, 0x200000);
  if (c.companion) s.withMeta();
  if (c.multisampled) s.r.flags |= kCilFlagMultisampled;
  s.r.sampleMode = c.sampleMode;
  s.subs[0].tileMode = c.tileMode;
  s.subs[0].tileInfo = c.tileInfo;
  HwResourceView v = viewOf(&s.r, kHwViewRenderTarget, c.kind, c.viewFormat);
  v.firstElement = c.firstElement;
  v.firstSlice = c.firstSlice;

  ASSERT_EQ(cilBuildRenderTargetView(dev.d, &v), 0u);
  const CilRenderTargetBlock& b = v.rt;
  EXPECT_EQ(b.head.viewFlags, c.flags);
  EXPECT_EQ(b.head.length, c.length);
  EXPECT_EQ(b.byteOffset, c.byteOffset);
  EXPECT_TRUE(same(b.control, c.control))
      << std::hex << b.control.header << " " << b.control.value << " " << b.control.mask;
  EXPECT_TRUE(same(b.size, c.size)) << std::hex << b.size.value;
  EXPECT_TRUE(same(b.address, c.address)) << std::hex << b.address.value;
  const bool mode2 = c.sampleMode == 2;
  const CilRegMaskedWrite a = c.sampleControl ? CilRegMaskedWrite{0x31000c00, mode2 ? 0x100u : 0u, 0x100}
                                              : CilRegMaskedWrite{};
  const CilRegMaskedWrite bb = c.sampleControl ? CilRegMaskedWrite{0x31004804, mode2 ? 1u : 0u, 1}
                                               : CilRegMaskedWrite{};
  EXPECT_TRUE(same(b.sampleControlA, a));
  EXPECT_TRUE(same(b.sampleControlB, bb));
  // Everything to the end of the record is cleared, nothing past it is touched.
  for (uint32_t w : b.spare) EXPECT_EQ(w, 0u);
  EXPECT_EQ(b.alphaOne, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTargetView, ::testing::ValuesIn(kRtCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- depth-stencil ------------------------------------------------------------------

// A depth-stencil texture as creation lays it out: the depth surface with a
// block naming its metadata plane and stencil plane.
struct DepthStencil {
  Surface depth, stencil, hiz;
  CilResourcePair planes = {};
  DepthStencil(uint32_t format, uint32_t depthClass, bool bindStencil)
      : depth(kCilKind2D, format, 2, 1, 512, 256, 0x100000),
        stencil(kCilKind2D, 89, 2, 1, 512, 256, 0x300000),
        hiz(kCilKind2D, 119, 2, 1, 128, 64, 0x500000) {
    depth.r.flags = kCilFlagBindDepth | uint64_t(depthClass) << kCilFlagDepthClassShift;
    depth.subs[1].tileInfo = 8 | 3;
    depth.subs[1].tileMode = 3;
    planes.first = &hiz.r;
    if (bindStencil) planes.second = &stencil.r;
    depth.r.depthStencilBlock = &planes;
  }
};

TEST(DepthStencilView, Format45HasDepthStencilAndMetadataBlocks) {
  Device dev(kCilChipFamilyA);
  DepthStencil t(45, 5, true);
  t.stencil.withMeta();  // the stencil plane's companion; the depth surface has none
  HwResourceView v = viewOf(&t.depth.r, kHwViewDepthStencil, kCilKind2D, 45);
  v.subresource = 1;
  ASSERT_EQ(cilBuildDepthStencilView(dev.d, &v), 0u);
  const CilDepthStencilBlock& b = v.ds;
  EXPECT_EQ(b.head.viewFlags, 0);
  EXPECT_EQ(b.head.length, 24);
  EXPECT_TRUE(same(b.metaSize, {0x30001018, 64 | 32 << 16 | 2u << 29})) << std::hex << b.metaSize.value;
  EXPECT_TRUE(same(b.metaAddress, {0x3000101c, 0x501000}));
  // Depth: code 2, the small-level tile bits; no companion so bits 5-6 are forced off.
  EXPECT_TRUE(same(b.depthControl, {0x31001420, 2 | 0xb00, 0xff | 0x6f00}))
      << std::hex << b.depthControl.value << " " << b.depthControl.mask;
  // Stencil: byte 0 is 0; with its companion the mask leaves bits 5-6 to the resolve.
  EXPECT_TRUE(same(b.stencilControl, {0x31001424, 0x400, 0xff | 0x0f00}))
      << std::hex << b.stencilControl.value << " " << b.stencilControl.mask;
  EXPECT_TRUE(same(b.depthSize, {0x3000202c, 512 | 256 << 15}));
  EXPECT_TRUE(same(b.depthAddress, {0x30002030, 0x101000}));
  EXPECT_TRUE(same(b.stencilSize, {0x30002034, 512 | 256 << 15}));
  EXPECT_TRUE(same(b.stencilAddress, {0x30002038, 0x301000}));
  EXPECT_EQ(b.sampleControlA.header, 0u);
  for (uint32_t w : b.spare) EXPECT_EQ(w, 0u);
}

TEST(DepthStencilView, PlanesFollowTheBindBits) {
  struct Case {
    const char* name;
    uint32_t format, depthClass;
    uint64_t bind;
    bool stencilPlane;
    uint32_t family, revision;
    // Expected.
    uint32_t metaCode;  // 8: no metadata block
    bool depth, stencil, sampleControl;
    uint32_t stencilAddress;
  };
  const Case cases[] = {
      {"depth_only", 55, 2, kCilFlagBindDepth, false, kCilChipFamilyA, 0, 1, true, false, false, 0},
      {"float_depth_stencil", 20, 9, kCilFlagBindDepth | kCilFlagBindStencil, true, kCilChipFamilyD, 11, 0,
       true, true, true, 0x300000},
      {"float_depth", 40, 8, kCilFlagBindDepth, false, kCilChipFamilyA, 0, 0, true, false, false, 0},
      {"stencil_only", 89, 1, kCilFlagBindStencil, false, kCilChipFamilyA, 0, 8, false, true, false,
       0x100000},
      {"neither", 28, 0, 0, false, kCilChipFamilyD, 11, 8, false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device dev(c.family, c.revision);
    DepthStencil t(c.format, c.depthClass, c.stencilPlane);
    t.depth.r.flags = (t.depth.r.flags & ~kCilFlagBindMask) | c.bind;
    if (!(c.bind & kCilFlagBindDepth)) {
      t.planes.first = nullptr;  // carving gives a stencil-only surface an empty block
      if (!c.bind) t.depth.r.depthStencilBlock = nullptr;
    }
    HwResourceView v = viewOf(&t.depth.r, kHwViewDepthStencil, kCilKind2D, c.format);
    ASSERT_EQ(cilBuildDepthStencilView(dev.d, &v), 0u);
    const CilDepthStencilBlock& b = v.ds;
    EXPECT_EQ(b.head.length, c.sampleControl ? 30 : 24);
    if (c.metaCode == 8) {
      EXPECT_EQ(b.metaSize.header, 0u);
      EXPECT_EQ(b.metaAddress.header, 0u);
    } else {
      EXPECT_EQ(b.metaSize.value >> 29, c.metaCode);
      EXPECT_EQ(b.metaAddress.value, 0x500000u);
    }
    EXPECT_EQ(b.depthControl.header, c.depth ? 0x31001420u : 0u);
    EXPECT_EQ(b.depthAddress.header, c.depth ? 0x30002030u : 0u);
    if (c.depth) {
      EXPECT_EQ(b.depthControl.value & 0xff, c.metaCode == 8 ? 0u : c.metaCode);
    }
    EXPECT_EQ(b.stencilControl.header, c.stencil ? 0x31001424u : 0u);
    EXPECT_EQ(b.stencilSize.header, c.stencil ? 0x30002034u : 0u);
    EXPECT_EQ(b.stencilAddress.value, c.stencilAddress);
    EXPECT_EQ(b.sampleControlA.header, c.sampleControl ? 0x31000c00u : 0u);
    EXPECT_EQ(b.sampleControlB.header, c.sampleControl ? 0x31004804u : 0u);
  }
}

// ---- shader resource ----------------------------------------------------------------

struct SrvCase {
  const char* name;
  uint32_t family;
  uint32_t kind, format, viewFormat;
  uint32_t width, height, depth, arraySize, levelCount, subresource, viewLevels, sliceCount;
  uint64_t flags;
  uint8_t miscBits;
  uint32_t bufferFlags, bufferRows, firstElement, elementCount;
  uint32_t words[6];
};

constexpr uint64_t kTiled = kCilFlagTiled;
constexpr uint64_t kMs = kCilFlagMultisampled | kCilFlagTiled;

const SrvCase kSrvCases[] = {
    // 12 layers of a cube array: depth field 2, slices 0 to 12.
    {"cube_array", kCilChipFamilyA, kCilKindCube, 28, 28, 64, 64, 1, 12, 7, 0, 7, 2, kTiled, 0, 0, 0, 0, 0,
     {10, 32, 0x1c004000, 64 | 64 << 16, 2 | 7 << 15, 0 | 7 << 4 | 0 << 8 | 12 << 19 | 1u << 31}},
    {"cube", kCilChipFamilyA, kCilKindCube, 28, 28, 64, 64, 1, 6, 1, 0, 1, 1, kTiled, 0, 0, 0, 0, 0,
     {6, 32, 0x1c004000, 64 | 64 << 16, 1 | 4 << 15, 1 << 4 | 1 << 19}},
    // A 2D array from level 1 of layer 3; an untiled resource sets bit 19.
    {"array_untiled", kCilChipFamilyA, kCilKind2D, 29, 29, 100, 50, 1, 8, 4, 13, 2, 5, 0, 0, 0, 0, 0, 0,
     {8, 32, 0x1d004000, 100 | 50 << 16 | 1u << 31, 8 | 6 << 15 | 1 << 19,
      1 | 3 << 4 | 3 << 8 | 8 << 19 | 1u << 31}},
    // Tiling mode bits: bit 30 set copies bit 31 into bit 19.
    {"tiling_mode", kCilChipFamilyA, kCilKind2D, 28, 28, 16, 16, 1, 1, 1, 0, 1, 1,
     kTiled | cilBit(30) | cilBit(31), 0, 0, 0, 0, 0,
     {3, 32, 0x1c004000, 16 | 16 << 16, 1 | 2 << 15 | 1 << 19, 1 << 4 | 1 << 19}},
    {"tiling_mode_clear", kCilChipFamilyA, kCilKind2D, 28, 28, 16, 16, 1, 1, 1, 0, 1, 1, cilBit(30), 0, 0, 0,
     0, 0, {3, 32, 0x1c004000, 16 | 16 << 16, 1 | 2 << 15, 1 << 4 | 1 << 19}},
    // Multisampled on family 0x40000: the sample shift in bits 12-13.
    {"multisampled", kCilChipFamilyB, kCilKind2D, 28, 28, 32, 32, 1, 1, 1, 0, 1, 1, kMs, 0, 0, 0, 0, 0,
     {4, 32, 0x1c004000, 32 | 32 << 16, 1 | 2 << 12 | 2 << 15, 1 << 4 | 1 << 19}},
    {"multisampled_family_a", kCilChipFamilyA, kCilKind2D, 28, 28, 32, 32, 1, 2, 1, 0, 1, 2, kMs, 0, 0, 0, 0,
     0, {9, 32, 0x1c004000, 32 | 32 << 16, 2 | 6 << 15, 1 << 4 | 2 << 19}},
    // A bordered 3D texture: every size less 2, tiled in three dimensions.
    {"volume_border", kCilChipFamilyA, kCilKind3D, 28, 28, 34, 18, 10, 1, 3, 0, 3, 1,
     kTiled | kCilFlagTiled3D, 1, 0, 0, 0, 0,
     {5, 32, 0x1c004000, 32 | 16 << 16, 8 | 1 << 14 | 3 << 15, 3 << 4 | 1 << 19 | 1 << 30 | 1u << 31}},
    {"array_1d", kCilChipFamilyA, kCilKind1D, 61, 61, 300, 1, 1, 4, 1, 1, 1, 3, 0, 0, 0, 0, 0, 0,
     {7, 8, 0x3d004000, 300 | 1 << 16, 4 | 5 << 15, 1 << 4 | 1 << 8 | 4 << 19}},
    // Buffers: the element count split over width and height, the first element in word 5.
    {"buffer", kCilChipFamilyA, kCilKindBuffer, 28, 28, 0x100000, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 5,
     0x9000, {1, 32, 0x1c004000, 0x1005 | 1 << 16, 1, 5}},
    {"raw_buffer", kCilChipFamilyA, kCilKindBuffer, 28, 28, 4096, 1, 1, 1, 1, 0, 1, 1, 0, 0, kHwViewBufferRaw,
     0, 0, 1024, {12, 32, 0x1c004000, 1024, 1 | 8 << 15, 0}},
    {"structured_buffer", kCilChipFamilyA, kCilKindBuffer, 28, 28, 4096, 1, 1, 1, 1, 0, 1, 1,
     kCilFlagBufferRows, 0, 0, 4, 2, 6, {13, 32, 0x1c004000, 32, 4 | 9 << 15, 2}},
    // Format 99 read as 32-bit elements: half the width.
    {"packed_422", kCilChipFamilyA, kCilKind2D, 99, 28, 64, 8, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0,
     {3, 32, 0x1c004000, 32 | 8 << 16, 1 | 2 << 15 | 1 << 19, 1 << 4 | 1 << 19}},
};

class ShaderResourceView : public ::testing::TestWithParam<SrvCase> {};

TEST_P(ShaderResourceView, WritesTheDescriptor) {
  const SrvCase& c = GetParam();
  Device dev(c.family);
  Surface s(c.kind, c.format, c.levelCount * c.arraySize, 1, c.width, c.height, 0x400000);
  s.r.width = c.width;
  s.r.height = c.height;
  s.r.depth = c.depth;
  s.r.arraySize = c.arraySize;
  s.r.levelCount = c.levelCount;
  s.r.flags = c.flags;
  s.r.miscBits = c.miscBits;
  s.r.bufferRows = c.bufferRows;
  s.r.sampleShift = 2;
  HwResourceView v = viewOf(&s.r, kHwViewShaderResource, c.kind, c.viewFormat);
  v.subresource = c.subresource;
  v.viewLevels = c.viewLevels;
  v.sliceCount = c.sliceCount;
  v.bufferFlags = c.bufferFlags;
  v.firstElement = c.firstElement;
  v.elementCount = c.elementCount;
  ASSERT_EQ(cilBuildShaderResourceView(dev.d, &v), 0u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(v.srv.descriptor[i], c.words[i]) << "word " << i << std::hex << " 0x" << v.srv.descriptor[i];
  for (uint32_t w : v.srv.spare) EXPECT_EQ(w, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderResourceView, ::testing::ValuesIn(kSrvCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderResourceViewPlanes, OnePlaneOfATwoPlaneResource) {
  // Variant 11 stores format 120 in one allocation: the view spans 1.5 x the height.
  Device dev(kCilChipFamilyA, 0, 11);
  Surface s(kCilKind2D, 120, 3, 1, 256, 100, 0x400000);
  s.r.levelCount = 1;
  s.r.arraySize = 3;
  HwResourceView v = viewOf(&s.r, kHwViewShaderResource, kCilKind2D, 61);
  v.subresource = 2;
  ASSERT_EQ(cilBuildShaderResourceView(dev.d, &v), 0u);
  EXPECT_EQ(v.srv.descriptor[3], 256u | 150u << 16);
  // Sampling one plane: every sub-resource is an allocation, the range is slice 0 to 1.
  EXPECT_EQ(s.r.allocationCount, 3u);
  EXPECT_EQ(v.srv.descriptor[5] >> 8 & 0x7ff, 0u);
  EXPECT_EQ(v.srv.descriptor[5] >> 19 & 0x7ff, 1u);
}

// ---- resolve ------------------------------------------------------------------------

TEST(ResolveView, TargetsTheChosenSlice) {
  Device dev(kCilChipFamilyA);
  struct Case {
    uint32_t paddedHeight, tileMode, tileInfo, firstSlice, control;
  };
  for (const Case& c : {Case{1, 0, 8, 2, 28 | 0x1800}, Case{64, 4, 0, 1, 28 | 0x400}}) {
    Surface s(kCilKind3D, 28, 1, 3, 256, c.paddedHeight, 0x600000);
    s.subs[0].tileMode = c.tileMode;
    s.subs[0].tileInfo = c.tileInfo;
    HwResourceView v = viewOf(&s.r, kHwViewRenderTarget, kCilKind3D, 28);
    v.firstSlice = c.firstSlice;
    ASSERT_EQ(cilBuildResolveView(dev.d, &v), 0u);
    EXPECT_EQ(v.resolve.head.length, 7);
    EXPECT_TRUE(same(v.resolve.control, {0x30001c24, c.control})) << std::hex << v.resolve.control.value;
    EXPECT_TRUE(same(v.resolve.size, {0x30002478, 256 | c.paddedHeight << 15}));
    EXPECT_TRUE(same(v.resolve.address, {0x3000247c, 0x600000 + c.firstSlice * 0x1000}));
  }
}

// ---- selections outside the resource --------------------------------------------------

TEST(ViewSelection, OutsideTheResourceFailsWithoutWriting) {
  Device dev(kCilChipFamilyA);
  DepthStencil t(45, 5, true);
  using Builder = uint32_t (*)(const HwDevice*, HwResourceView*);
  const Builder builders[] = {cilBuildRenderTargetView, cilBuildDepthStencilView, cilBuildResolveView};
  struct Bad {
    const char* name;
    uint32_t subresource, firstSlice;
    bool nullResource;
  };
  for (const Bad& bad : {Bad{"subresource", 2, 0, false}, Bad{"slice", 0, 1, false},
                         Bad{"no_resource", 0, 0, true}}) {
    for (Builder build : builders) {
      SCOPED_TRACE(bad.name);
      HwResourceView v = viewOf(bad.nullResource ? nullptr : &t.depth.r, kHwViewDepthStencil, kCilKind2D, 45);
      v.subresource = bad.subresource;
      v.firstSlice = bad.firstSlice;
      HwResourceView before;
      memcpy(&before, &v, sizeof(v));
      EXPECT_EQ(build(dev.d, &v), 0x80000008u);
      EXPECT_EQ(memcmp(&v, &before, sizeof(v)), 0);
    }
  }
  // The stencil plane is checked too: one sub-resource fewer than the depth surface.
  t.stencil.r.subresourceCount = 1;
  HwResourceView v = viewOf(&t.depth.r, kHwViewDepthStencil, kCilKind2D, 45);
  v.subresource = 1;
  EXPECT_EQ(cilBuildDepthStencilView(dev.d, &v), 0x80000008u);
  // A shader-resource view of a resource without levels, and of a planar one
  // whose sub-resource is missing.
  Surface s(kCilKind2D, 28, 1, 1, 16, 16, 0);
  s.r.levelCount = 0;
  v = viewOf(&s.r, kHwViewShaderResource, kCilKind2D, 28);
  EXPECT_EQ(cilBuildShaderResourceView(dev.d, &v), 0x80000008u);
  Device variant11(kCilChipFamilyA, 0, 11);
  Surface p(kCilKind2D, 120, 1, 1, 16, 16, 0);
  v = viewOf(&p.r, kHwViewShaderResource, kCilKind2D, 120);
  v.subresource = 1;
  EXPECT_EQ(cilBuildShaderResourceView(variant11.d, &v), 0x80000008u);
}

}  // namespace
