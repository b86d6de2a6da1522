// Sampler state translation on a real hardware context: GL sampling state
// to descriptor fields (wrap, filters, anisotropy, LOD range and bias,
// comparison, swizzle kind, cube maps), the steps the unit word selects,
// and the border-colour tables: sharing, their contents, and a full cache
// whose evicted tables no unit goes on naming.
#include "device/sampler_translate.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "control.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "hwlayer/value_convert.h"
#include "platform/appprofile.h"
#include "platform/containers.h"
#include "platform/mm.h"

namespace {

constexpr uint32_t k2D = 2;  // resolved target index of GL_TEXTURE_2D
// The unit copy of the texture the fail-value cases write.
GLTextureParams* gTextureBlock = nullptr;
constexpr uint64_t kAllSteps = kGLUnitImages | kGLUnitFormat | kGLUnitLodBias | kGLUnitParameters;

struct FieldValue {
  HwSamplerField field;
  uint32_t value;
};

class SamplerTranslate : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    savedOptions_ = hwc_->head.device.options;
    savedApp_ = hwc_->head.device.appRecord;
    hwc_->head.device.options.Q7GDW_OGL_AnisotropicFilter = 0;
    hwc_->head.device.options.Q7GDW_OGL_MipmapLOD = 0x40000000;
    for (uint32_t u = 0; u < 4; ++u) bindTexture(u, &textures_[u]);
    hwc_->emit.dirty = EmitDirtyState{};
  }
  void TearDown() override {
    if (hwc_) {
      hwc_->head.device.options = savedOptions_;
      hwc_->head.device.appRecord = savedApp_;
      for (GLUnitBindings& b : gc_->textures.bindings) b.resolved = nullptr;
    }
    EglTest::TearDown();
  }

  // A complete 2D RGBA texture on the unit with GL's default parameters.
  void bindTexture(uint32_t u, GLTextureObject* t) {
    *t = GLTextureObject{};
    t->baseInternalFormat = GL_RGBA;
    t->targetIndex = 1;
    t->baseLayout = 200;  // a layout without a border-format rule
    GLTextureUnitState& tu = gc_->state.textureUnits[u];
    gc_->textures.bindings[u].resolved = t;
    tu.resolvedTarget = k2D;
    GLTextureParams p{};
    p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
    p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
    p.magFilter = GL_LINEAR;
    p.minLod = -1000.0f;
    p.maxLod = 1000.0f;
    p.compareMode = GL_NONE;
    p.compareFunc = GL_LEQUAL;
    p.depthTextureMode = GL_LUMINANCE;
    p.maxAnisotropy = 1.0f;
    gc_->textures.units[u].env.lodBias = 0.0f;
    tu.effectiveParams = gc_->textures.units[u].target[k2D - 1].params = p;
    hwc_->unitSamplers[u] = HwUnitSamplerState{};
  }
  GLTextureParams& params(uint32_t u = 0) { return gc_->state.textureUnits[u].effectiveParams; }
  GLTextureParams& textureBlock(uint32_t u = 0) {
    return gc_->textures.units[u].target[k2D - 1].params;
  }
  HwUnitSamplerState& sampler(uint32_t u = 0) { return hwc_->unitSamplers[u]; }
  void translate(uint32_t u, uint64_t unitWord) {
    __glQ7ExcTranslateSampler(gc_, hwc_, u, gc_->textures.bindings[u].resolved,
                              &hwc_->unitSamplers[u], unitWord);
  }
  uint32_t field(HwSamplerField f, uint32_t u = 0) {
    return __glQ7ExcSamplerField(hwc_->unitSamplers[u].descriptor, f);
  }
  // The 1,024 bytes of the unit's border table in video memory.
  std::vector<uint8_t> tableBytes(uint32_t u) {
    HwSamplerRecord* r = __glQ7ExcUnitBorderTable(hwc_, &sampler(u));
    if (!r || !r->memory.allocation) return {};
    MmLockRequest lock{};
    lock.allocation = r->memory.allocation;
    lock.flags = 1;
    if (int32_t(mmLockResource(&hwc_->head.device, &lock)) < 0 || !lock.mappedAddress) return {};
    const auto* p = static_cast<const uint8_t*>(lock.mappedAddress);
    std::vector<uint8_t> bytes(p, p + kCilBorderTableBytes);
    MmUnlockRequest unlock{1, &lock.allocation};
    mmUnlockResource(&hwc_->head.device, &unlock);
    return bytes;
  }
  static std::vector<uint8_t> packed(CilBorderColor c) {
    std::vector<uint8_t> t(kCilBorderTableBytes);
    cilNormalizeBorderColor(&c);
    cilPackSamplerBorderColors(t.data(), &c);
    return t;
  }
  void setBorder(uint32_t u, float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    std::memcpy(textureBlock(u).borderColor, c, sizeof c);
    sampler(u).clampFlag = 1;
  }

  GLTextureObject textures_[4];
  HwOptionBlock savedOptions_{};
  HwAppRecord* savedApp_ = nullptr;
};

struct DescriptorCase {
  const char* name;
  std::function<void(GLTextureParams&, GLTextureUnitState&, HwDevice&)> set;
  uint64_t unitWord;
  std::vector<FieldValue> want;
};

TEST_F(SamplerTranslate, GLStateBecomesItsDescriptorFields) {
  const float limit = float(gc_->limits.maxTextureLodBias);
  const DescriptorCase cases[] = {
      {"wrap modes",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.wrapS = GL_MIRRORED_REPEAT;
         p.wrapT = GL_CLAMP_TO_BORDER;
         p.wrapR = GL_CLAMP;
       },
       kGLUnitWrapS | kGLUnitWrapT | kGLUnitWrapR,
       {{kHwSamplerWrapS, 1}, {kHwSamplerWrapT, 3}, {kHwSamplerWrapR, 5}}},
      {"more wrap modes",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.wrapS = GL_CLAMP_TO_EDGE;
         p.wrapT = GL_MIRROR_CLAMP_EXT;
         p.wrapR = GL_MIRROR_CLAMP_TO_EDGE_EXT;
       },
       kGLUnitWrapS | kGLUnitWrapT | kGLUnitWrapR,
       {{kHwSamplerWrapS, 2}, {kHwSamplerWrapT, 4}, {kHwSamplerWrapR, 4}}},
      {"filters without anisotropy",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minFilter = GL_LINEAR_MIPMAP_LINEAR;
         p.magFilter = GL_LINEAR;
       },
       kGLUnitMinFilter | kGLUnitMagFilter,
       {{kHwSamplerMinFilter, 1}, {kHwSamplerMipFilter, 2}, {kHwSamplerMinLinear, 1},
        {kHwSamplerMagFilter, 1}, {kHwSamplerMagLinear, 1}}},
      {"nearest filters",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minFilter = GL_NEAREST_MIPMAP_NEAREST;
         p.magFilter = GL_NEAREST;
       },
       kGLUnitMinFilter | kGLUnitMagFilter,
       {{kHwSamplerMinFilter, 0}, {kHwSamplerMipFilter, 1}, {kHwSamplerMinLinear, 0},
        {kHwSamplerMagFilter, 0}, {kHwSamplerMagLinear, 0}}},
      {"anisotropy forced to 4 by the option",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice& d) {
         d.options.Q7GDW_OGL_AnisotropicFilter = 4;
         p.minFilter = GL_LINEAR;
         p.magFilter = GL_LINEAR;
       },
       kGLUnitMaxAnisotropy,
       {{kHwSamplerMinFilter, 3}, {kHwSamplerMipFilter, 0}, {kHwSamplerMinLinear, 1},
        {kHwSamplerMagFilter, 3}, {kHwSamplerMagLinear, 1}, {kHwSamplerAnisotropy, 3}}},
      {"anisotropy with nearest filters",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice& d) {
         d.options.Q7GDW_OGL_AnisotropicFilter = 16;  // lowest bit 4: anisotropy 6
         p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
         p.magFilter = GL_NEAREST;
       },
       kGLUnitMaxAnisotropy,
       {{kHwSamplerMinFilter, 2}, {kHwSamplerMipFilter, 2}, {kHwSamplerMinLinear, 0},
        {kHwSamplerMagFilter, 2}, {kHwSamplerAnisotropy, 5}}},
      {"anisotropy of the sampling state",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice& d) {
         d.options.Q7GDW_OGL_AnisotropicFilter = 0x80000000u;
         p.maxAnisotropy = 8.0f;
       },
       kGLUnitMaxAnisotropy, {{kHwSamplerAnisotropy, 7}, {kHwSamplerMagFilter, 3}}},
      {"max LOD 20 saturates",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minLod = 1.5f;
         p.maxLod = 20.0f;
       },
       kGLUnitMaxLod, {{kHwSamplerMinLod, 0x180}, {kHwSamplerMaxLod, 0xFFF}}},
      {"negative min LOD",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minLod = -2.0f;
         p.maxLod = 5.0f;
       },
       kGLUnitMinLod, {{kHwSamplerMinLod, 0}, {kHwSamplerMaxLod, 0x500}}},
      {"min LOD above max LOD",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minLod = 6.0f;
         p.maxLod = 3.0f;
       },
       kGLUnitMinLod, {{kHwSamplerMinLod, 0x300}, {kHwSamplerMaxLod, 0x300}}},
      {"negative max LOD",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.minLod = 2.0f;
         p.maxLod = -1.0f;
       },
       kGLUnitMaxLod, {{kHwSamplerMinLod, 0}, {kHwSamplerMaxLod, 0}}},
      {"LOD bias of texture and unit",
       [this](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.lodBias = 1.0f;
         gc_->textures.units[0].env.lodBias = -0.25f;
       },
       kGLUnitTextureLodBias, {{kHwSamplerLodBias, 0xC0}}},
      {"LOD bias with the option's offset",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice& d) {
         d.options.Q7GDW_OGL_MipmapLOD = uint32_t(-1);
         p.lodBias = 0.5f;
       },
       kGLUnitLodBias, {{kHwSamplerLodBias, 0xFF80}}},
      {"LOD bias clamped to the context limit",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) { p.lodBias = 1000.0f; },
       kGLUnitLodBias, {{kHwSamplerLodBias, uint32_t(limit * 256.0f)}}},
      {"negative LOD bias clamped",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) { p.lodBias = -1000.0f; },
       kGLUnitTextureLodBias, {{kHwSamplerLodBias, uint32_t(-int32_t(limit * 256.0f)) & 0xFFFF}}},
      {"compare on with GL_LESS",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.compareMode = GL_COMPARE_R_TO_TEXTURE;
         p.compareFunc = GL_LESS;
       },
       kGLUnitCompareMode | kGLUnitCompareFunc, {{kHwSamplerCompare, 1}, {kHwSamplerCompareFunc, 1}}},
      {"compare functions in enum order",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) { p.compareFunc = GL_GEQUAL; },
       kGLUnitCompareFunc, {{kHwSamplerCompareFunc, 6}}},
      {"unknown compare function",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) { p.compareFunc = GL_LINEAR; },
       kGLUnitCompareFunc, {{kHwSamplerCompareFunc, 7}}},
      {"fail value of the texture, not the sampler",
       [](GLTextureParams& p, GLTextureUnitState&, HwDevice&) {
         p.compareFailValue = 0.0f;
         gTextureBlock->compareFailValue = 0.5f;
       },
       kGLUnitCompareFailValue, {{kHwSamplerFailValue, 127}}},
      {"fail value kept in 0..1",
       [](GLTextureParams&, GLTextureUnitState&, HwDevice&) {
         gTextureBlock->compareFailValue = 3.0f;
       },
       kGLUnitCompareFailValue, {{kHwSamplerFailValue, 255}}},
  };
  for (const DescriptorCase& c : cases) {
    bindTexture(0, &textures_[0]);
    gTextureBlock = &textureBlock();
    c.set(params(), gc_->state.textureUnits[0], hwc_->head.device);
    translate(0, c.unitWord);
    for (const FieldValue& f : c.want)
      EXPECT_EQ(field(f.field), f.value) << c.name << ": field at bit " << f.field.offset;
    hwc_->head.device.options = savedOptions_;
    hwc_->head.device.options.Q7GDW_OGL_AnisotropicFilter = 0;
    hwc_->head.device.options.Q7GDW_OGL_MipmapLOD = 0x40000000;
  }
}

// The unit word picks the steps: fields of steps it does not name keep
// their bytes, and a compare mode that is neither GL_NONE nor
// GL_COMPARE_R_TO_TEXTURE changes nothing.
TEST_F(SamplerTranslate, OnlyTheStepsTheUnitWordNamesWrite) {
  HwUnitSamplerState& s = sampler();
  std::memset(s.descriptor, 0xFF, sizeof s.descriptor);
  s.compareFlag = 1;
  params().compareMode = GL_LINEAR;
  translate(0, kGLUnitWrapS | kGLUnitCompareMode);
  EXPECT_EQ(field(kHwSamplerWrapS), 0u);
  uint8_t want[16];
  std::memset(want, 0xFF, sizeof want);
  want[0] = 0x3F;  // wrap S in bits 6-8
  want[1] = 0xFE;
  EXPECT_EQ(std::memcmp(s.descriptor, want, 16), 0);
  EXPECT_EQ(s.compareFlag, 1);

  params().compareMode = GL_NONE;
  translate(0, kGLUnitCompareMode);
  EXPECT_EQ(s.compareFlag, 0);
  EXPECT_EQ(s.descriptor[1] & kHwSamplerCompareEnable, 0);
  params().compareMode = GL_COMPARE_R_TO_TEXTURE;
  translate(0, kGLUnitCompareMode);
  EXPECT_EQ(s.compareFlag, 1);
  EXPECT_EQ(s.descriptor[1] & kHwSamplerCompareEnable, kHwSamplerCompareEnable);
}

TEST_F(SamplerTranslate, SwizzleKindFollowsTheBaseFormatAndDepthMode) {
  static HwAppRecord app89{};
  app89.applicationId = 89;
  const struct {
    uint32_t base, depthMode, layout;
    bool app89;
    uint32_t want;
  } cases[] = {
      {GL_DEPTH_COMPONENT, GL_ALPHA, 200, false, 1},
      {GL_DEPTH_COMPONENT, GL_RED, 200, false, 5},
      {GL_DEPTH_STENCIL, GL_INTENSITY, 200, false, 2},
      {GL_DEPTH_COMPONENT, GL_LUMINANCE, 200, false, 3},
      {GL_DEPTH_COMPONENT, GL_RGBA, 200, false, 0},
      {GL_ALPHA, GL_RED, 200, false, 1},
      {GL_LUMINANCE, GL_ALPHA, 200, false, 3},
      {GL_INTENSITY, GL_ALPHA, 200, false, 2},
      {GL_LUMINANCE_ALPHA, GL_ALPHA, 200, false, 4},
      {GL_LUMINANCE_ALPHA, GL_ALPHA, 33, false, 0},
      {GL_LUMINANCE_ALPHA, GL_ALPHA, 81, false, 0},
      {GL_RGBA, GL_ALPHA, 200, false, 0},
      {GL_DEPTH_COMPONENT, GL_ALPHA, 200, true, 0},
  };
  for (const auto& c : cases) {
    bindTexture(0, &textures_[0]);
    textures_[0].baseInternalFormat = c.base;
    textures_[0].baseLayout = c.layout;
    textureBlock().depthTextureMode = c.depthMode;
    std::memset(sampler().descriptor, 0xFF, 16);
    hwc_->head.device.appRecord = c.app89 ? &app89 : savedApp_;
    translate(0, kGLUnitDepthTextureMode);
    EXPECT_EQ(field(kHwSamplerSwizzleKind), c.want)
        << std::hex << c.base << " mode " << c.depthMode << " layout " << std::dec << c.layout;
  }
}

TEST_F(SamplerTranslate, CubeMapsFollowSeamlessFiltering) {
  const struct {
    bool seamless;
    uint32_t minFilter;
    uint32_t wrap, faces;
  } cases[] = {
      {false, GL_LINEAR, 1, 2},  // wraps from the parameters (GL_MIRRORED_REPEAT)
      {true, GL_LINEAR_MIPMAP_NEAREST, 0, 0},
      {true, GL_NEAREST_MIPMAP_LINEAR, 2, 3},  // faces untouched
      {true, 0x1234, 1, 3},                    // other filters leave both
  };
  const uint8_t seamless = gc_->state.enables.cubeMapSeamless;
  for (const auto& c : cases) {
    bindTexture(0, &textures_[0]);
    textures_[0].targetIndex = 3;
    params().wrapS = params().wrapT = params().wrapR = GL_MIRRORED_REPEAT;
    params().minFilter = c.minFilter;
    gc_->state.enables.cubeMapSeamless = c.seamless;
    sampler().descriptor[3] = 0xC0;  // faces 3
    translate(0, kGLUnitWrapS | kGLUnitWrapT | kGLUnitWrapR);
    EXPECT_EQ(field(kHwSamplerWrapS), c.wrap) << c.seamless << " " << std::hex << c.minFilter;
    EXPECT_EQ(field(kHwSamplerWrapT), c.wrap);
    EXPECT_EQ(field(kHwSamplerWrapR), c.wrap);
    EXPECT_EQ(field(kHwSamplerCubeFaces), c.faces) << c.seamless << " " << std::hex << c.minFilter;
  }
  gc_->state.enables.cubeMapSeamless = seamless;
}

TEST_F(SamplerTranslate, BorderTablesAreSharedByColourAndHoldThePackedColour) {
  // Without the clamp flag no table is kept.
  setBorder(0, 0.25f, 0.5f, 0.75f, 1.0f);
  sampler(0).clampFlag = 0;
  translate(0, kGLUnitBorderColor);
  EXPECT_EQ(sampler(0).borderTable, kHwNoBorderTable);

  const uint32_t before = __glQ7ArrayCount(hwc_->samplerCache);
  for (uint32_t u : {0u, 1u}) {
    setBorder(u, 0.25f, 0.5f, 0.75f, 1.0f);
    translate(u, kGLUnitWrapS);
  }
  ASSERT_NE(sampler(0).borderTable, kHwNoBorderTable);
  EXPECT_EQ(sampler(1).borderTable, sampler(0).borderTable);
  EXPECT_EQ(__glQ7ArrayCount(hwc_->samplerCache), before + 1);
  EXPECT_EQ(tableBytes(0), packed({0.25f, 0.5f, 0.75f, 1.0f, 0, kCilIdentitySwizzle}));

  // An alpha-first layout (0) packs only its own row, alpha in component 0;
  // colour clamping clamps the key.
  const uint8_t clamp = gc_->state.colorBuffer.effectiveClampFragment;
  gc_->state.colorBuffer.effectiveClampFragment = 1;
  textures_[2].baseLayout = 0;
  setBorder(2, 2.0f, 0.5f, 0.0f, 0.25f);
  translate(2, kGLUnitImages);
  EXPECT_NE(sampler(2).borderTable, sampler(0).borderTable);
  EXPECT_EQ(tableBytes(2), packed({1.0f, 0.5f, 0.0f, 0.25f, 3, 0x03020103u}));
  // An RGB texture of a layout without format information: opaque alpha.
  gc_->state.colorBuffer.effectiveClampFragment = 0;
  textures_[3].baseLayout = 69;
  textures_[3].baseInternalFormat = GL_RGB;
  setBorder(3, 0.25f, 0.5f, 0.75f, 0.0f);
  translate(3, kGLUnitBorderColor);
  EXPECT_EQ(sampler(3).borderTable, sampler(0).borderTable);  // same key as units 0 and 1
  gc_->state.colorBuffer.effectiveClampFragment = clamp;

  // The clamp flag cleared drops the table.
  sampler(1).clampFlag = 0;
  translate(1, kGLUnitWrapT);
  EXPECT_EQ(sampler(1).borderTable, kHwNoBorderTable);
}

// A full cache frees every table but the first. The units whose tables went
// take new ones in the same translation, so no unit names a freed table,
// and their sampler entries are marked to be sent again.
TEST_F(SamplerTranslate, AFullCacheEvictsWithoutLeavingUnitsOnFreedTables) {
  // A cache of four tables, so that it fills in a few steps.
  __glQ7ArrayDestroy(hwc_->samplerCache);
  hwc_->samplerCache =
      __glQ7ArrayCreate(sizeof(HwSamplerRecord), sizeof(CilBorderColor), 64, 4, 8 | 2);
  ASSERT_NE(hwc_->samplerCache, nullptr);

  const float colours[][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
  for (uint32_t u = 0; u < 3; ++u) {
    setBorder(u, colours[u][0], colours[u][1], colours[u][2], colours[u][3]);
    translate(u, kGLUnitBorderColor);
  }
  // Unit 1 changes colour twice: the second change finds the cache full
  // (three live tables and unit 1's old one).
  setBorder(1, colours[3][0], colours[3][1], colours[3][2], colours[3][3]);
  translate(1, kGLUnitBorderColor);
  ASSERT_EQ(__glQ7ArrayCount(hwc_->samplerCache), 4u);
  HwSamplerRecord* unit2Table = __glQ7ExcUnitBorderTable(hwc_, &sampler(2));
  ASSERT_NE(unit2Table, nullptr);
  const uint32_t unit2Handle = mmGetAllocationHandle(unit2Table->memory.allocation);
  hwc_->emit.dirty = EmitDirtyState{};

  setBorder(1, colours[4][0], colours[4][1], colours[4][2], colours[4][3]);
  translate(1, kGLUnitBorderColor);

  const uint32_t live[] = {0, 1, 2};
  const uint32_t colourOf[] = {0, 4, 2};
  for (uint32_t u : live) {
    ASSERT_NE(__glQ7ExcUnitBorderTable(hwc_, &sampler(u)), nullptr) << "unit " << u;
    const float* c = colours[colourOf[u]];
    EXPECT_EQ(tableBytes(u), packed({c[0], c[1], c[2], c[3], 0, kCilIdentitySwizzle})) << "unit " << u;
  }
  // Only the tables in use remain; unit 2 was translated again and is sent again.
  EXPECT_EQ(__glQ7ArrayCount(hwc_->samplerCache), 3u);
  EXPECT_NE(hwc_->emit.dirty.unitSamplerMask & (1u << 2), 0u);
  EXPECT_EQ(hwc_->emit.dirty.unitSamplerMask & 1u, 0u);  // unit 0 kept the first table

  // The evicted table's memory outlives the commands that still use it and
  // goes once they are submitted.
  EXPECT_TRUE(qmStandinObjectLive(unit2Handle));
  proc<void (*)()>("glFinish")();
  EXPECT_FALSE(qmStandinObjectLive(unit2Handle));
}

// More live colours than the cache holds: translation ends, and every unit
// either names a live table or none.
TEST_F(SamplerTranslate, MoreLiveColoursThanTablesEndsWithoutStaleTables) {
  __glQ7ArrayDestroy(hwc_->samplerCache);
  hwc_->samplerCache =
      __glQ7ArrayCreate(sizeof(HwSamplerRecord), sizeof(CilBorderColor), 64, 4, 8 | 2);
  ASSERT_NE(hwc_->samplerCache, nullptr);
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t u = 0; u < 4; ++u) {
      setBorder(u, float(u + 1) / 8, float(round) / 8, 0.0f, 1.0f);
      translate(u, kGLUnitBorderColor);
    }
  }
  for (uint32_t u = 0; u < 4; ++u) {
    if (sampler(u).borderTable == kHwNoBorderTable) continue;
    ASSERT_NE(__glQ7ExcUnitBorderTable(hwc_, &sampler(u)), nullptr) << "unit " << u;
    EXPECT_EQ(tableBytes(u), packed({float(u + 1) / 8, 2.0f / 8, 0.0f, 1.0f, 0, kCilIdentitySwizzle}))
        << "unit " << u;
  }
}

}  // namespace
