// The texture-unit half of the state translation on a current context with
// hand-made texture records: the views bound to units, the sampler steps,
// the shader sampler slots with their hazard masks, the pixel stage's
// cube-map and coordinate-replace masks and the clip-plane image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "device/draw_steps.h"
#include "device/sampler_translate.h"
#include "device/shader_validation.h"
#include "device/texture_units.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "hwlayer/hazards.h"
#include "blit_path_seam.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

class TextureUnits : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    gc->state.pendingDirty = GLDirtyState{};
    tablesAtStart_ = borderTables();
    gc->state.validation.changedSamplerSlots = gc->state.validation.samplerSlotChanges = 0;
  }
  void TearDown() override {
    if (gc) {
      for (GLTextureUnitState& tu : gc->state.textureUnits) {
        gc->textures.bindings[&tu - gc->state.textureUnits].resolved = nullptr;
        tu.resolvedTarget = kGLTargetNone;
      }
      gc->state.enabledTargetUnits = 0;
      gc->state.shading.currentProgram = nullptr;
    }
    TexContext::TearDown();
  }

  // Unit u samples t through `target` with plain sampling parameters (null:
  // the unit samples nothing).
  GLTextureParams& sample(uint32_t u, GLTextureObject* t, uint32_t target) {
    GLTextureUnitState& tu = gc->state.textureUnits[u];
    gc->textures.bindings[u].resolved = t;
    tu.resolvedTarget = t ? target : kGLTargetNone;
    GLTextureParams& p = tu.effectiveParams;
    p = GLTextureParams{};
    p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
    p.minFilter = GL_NEAREST;
    p.magFilter = GL_NEAREST;
    p.maxLod = 1000.0f;
    p.minLod = -1000.0f;
    p.maxAnisotropy = 1.0f;
    p.compareMode = GL_NONE;
    p.compareFunc = GL_LEQUAL;
    const uint64_t bit = 1ull << u;
    gc->state.enabledTargetUnits = t ? gc->state.enabledTargetUnits | bit
                                     : gc->state.enabledTargetUnits & ~bit;
    return p;
  }

  // Runs the translation with only the given unit words, the changed
  // sampler slots and word 35 marked, on a clean emission dirty record.
  void translate(std::initializer_list<std::pair<uint32_t, uint64_t>> units, uint64_t slots = 0,
                 uint32_t w35 = 0) {
    hwc->emit.dirty = EmitDirtyState{};
    GLDirtyState& d = gc->state.pendingDirty;
    d = GLDirtyState{};
    for (auto [u, w] : units) {
      d.unitMask |= 1ull << u;
      d.unitWords[u] = w;
    }
    d.words[35] = w35;
    gc->state.validation.samplerSlotChanges = slots;
    __glQ7ExcTranslateState(gc);
    d = GLDirtyState{};
    gc->state.validation.samplerSlotChanges = 0;
  }

  HwResourceView* unitView(uint32_t u) const { return hwc->emit.resources.views[u]; }
  const EmitDirtyState& dirty() const { return hwc->emit.dirty; }
  HwUnitTranslationState& units() const { return hwc->unitTranslation; }
  // The border-colour tables the samplers made stay with the context.
  uint32_t borderTables() const {
    const KeyedArray* cache = hwc->samplerCache;
    uint32_t n = 0;
    for (uint32_t s = 0; cache && cache->slots && s < cache->capacity; ++s)
      if (!(cache->slots[s].link & kKeyedArrayFreeBit)) ++n;
    return n;
  }
  void keepBorderTables() { objects += int(borderTables() - tablesAtStart_); }

  // A GLSL program with the given stages, every sampler slot on no unit.
  GLProgramObject& program(bool vertex, bool geometry, bool fragment) {
    program_ = GLProgramObject{};
    program_.hasStage[kGLStageVertex] = vertex;
    program_.hasStage[kGLStageGeometry] = geometry;
    program_.hasStage[kGLStageFragment] = fragment;
    for (uint32_t& unit : program_.samplerBindings) unit = 48;
    gc->state.shading.currentProgram = &program_;
    return program_;
  }

  GLProgramObject program_{};
  uint32_t tablesAtStart_ = 0;
};

// A complete texture on a unit gets storage with its levels resident, its
// sampling view bound to the unit (its base level in the view), its sampler
// translated and both unit masks raised; a unit without a complete texture
// lets its view go and binds nothing.
TEST_F(TextureUnits, BoundTextureBecomesResidentWithItsViewAndSampler) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 16, 1, kRowRGBA8});
  t->params.baseLevel = 1;
  sample(2, t, kGLTarget2D).wrapS = GL_CLAMP_TO_BORDER;
  translate({{2, kGLUnitImages | kGLUnitWrapS | kGLUnitMinFilter}});
  ASSERT_NE(storage(t), nullptr);
  EXPECT_EQ(hw(t)->residentMasks[0] & 0x6u, 0x6u);
  HwResourceView* view = unitView(2);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, hw(t)->samplingView);
  EXPECT_EQ(view->srv.descriptor[5] & 0xFu, 1u) << "the base level";
  const HwUnitSamplerState& s = hwc->unitSamplers[2];
  EXPECT_EQ(s.clampFlag, 1);
  EXPECT_EQ(__glQ7ExcSamplerField(s.descriptor, kHwSamplerWrapS), 3u);
  EXPECT_EQ(dirty().unitResourceMask, 1ull << 2);
  EXPECT_EQ(dirty().unitSamplerMask, 1ull << 2);
  const CilSurfaceMeta* meta = storage(t)->meta;
  if (meta) {
    EXPECT_EQ(meta->useCount, 1u);
  }
  keepBorderTables();

  sample(2, nullptr, kGLTargetNone);
  translate({{2, kGLUnitImages}, {5, kGLUnitImages}});
  EXPECT_EQ(unitView(2), nullptr);
  EXPECT_EQ(unitView(5), nullptr);
  EXPECT_EQ(dirty().unitResourceMask, (1ull << 2) | (1ull << 5));
  EXPECT_EQ(dirty().unitSamplerMask, 0u);
  if (meta) {
    EXPECT_EQ(meta->useCount, 0u);
  }
}

// Which unit-word bits send the unit's view and its sampler again.
TEST_F(TextureUnits, UnitWordBitsChooseTheResourceAndSamplerSteps) {
  GLTextureObject* flat = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLTextureObject* cube = texture({kKindCube, 6, 1, 8, 8, 1, kRowRGBA8});
  struct Row {
    const char* name;
    bool cubeMap;
    uint32_t wrapT;
    uint8_t clampBefore, clampAfter;
    uint64_t word;
    uint32_t w35;
    bool resource, sampler;
  };
  const Row rows[] = {
      {"wrap T to border alone", false, GL_CLAMP_TO_BORDER, 0, 1, kGLUnitWrapT, 0, false, true},
      {"wrap T back to repeat", false, GL_REPEAT, 1, 0, kGLUnitWrapT, 0, false, true},
      {"images with the border path", false, GL_REPEAT, 1, 1, kGLUnitImages, 0, true, true},
      {"images without it", false, GL_REPEAT, 0, 0, kGLUnitImages, 0, true, false},
      {"compare function", false, GL_REPEAT, 0, 0, kGLUnitCompareFunc, 0, false, true},
      {"swizzle", false, GL_REPEAT, 0, 0, kGLUnitSwizzleG, 0, true, false},
      {"priority", false, GL_REPEAT, 0, 0, kGLUnitPriority, 0, false, false},
      {"cube map, seamless changed", true, GL_REPEAT, 0, 0, kGLUnitPriority, 0x80000, false, true},
      {"2D, seamless changed", false, GL_REPEAT, 0, 0, kGLUnitPriority, 0x80000, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sample(1, r.cubeMap ? cube : flat, r.cubeMap ? kGLTargetCubeMap : kGLTarget2D).wrapT = r.wrapT;
    hwc->unitSamplers[1].clampFlag = r.clampBefore;
    translate({{1, r.word}}, 0, r.w35);
    EXPECT_EQ(dirty().unitResourceMask, r.resource ? 2u : 0u);
    EXPECT_EQ(dirty().unitSamplerMask, r.sampler ? 2u : 0u);
    EXPECT_EQ(hwc->unitSamplers[1].clampFlag, r.clampAfter);
  }
  keepBorderTables();
}

// A rectangle texture's unit gets the size constant of its base level; a
// unit past the store's last line (whose sampler no compiled code scales)
// gets none.
TEST_F(TextureUnits, RectangleTexturesGetTheirSizeConstant) {
  GLTextureObject* rect = texture({kKindRect, 1, 1, 64, 16, 1, kRowRGBA8});
  GLTextureObject* flat = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  sample(3, rect, kGLTargetRectangle);
  sample(4, flat, kGLTarget2D);
  sample(kHwRectangleSizeUnits, rect, kGLTargetRectangle);
  units().rectangleSizeLines = 0;
  translate({{3, kGLUnitImages}, {4, kGLUnitImages}, {kHwRectangleSizeUnits, kGLUnitImages}});
  const float* c = units().rectangleSizes[3];
  EXPECT_EQ(c[0], 1.0f / 64.0f);
  EXPECT_EQ(c[1], 1.0f / 16.0f);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_EQ(c[3], 1.0f);
  EXPECT_EQ(units().rectangleSizeLines, 1ull << 3);
  EXPECT_NE(dirty().pixelStageBits & kEmitStageConstants, 0);
}

// Changed sampler slots take the view of the unit their program maps them
// to (a slot on a unit past the last stays empty), with the stage's hazard
// masks for a fenced resource; the resource's last slot binding marks its
// fence record read.
TEST_F(TextureUnits, SamplerSlotsFollowTheirUnitsWithHazardMasks) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  sample(4, t, kGLTarget2D);
  translate({{4, kGLUnitImages}});
  HwResourceView* view = unitView(4);
  ASSERT_NE(view, nullptr);
  CilResource* r = view->resource;
  CilResourceFences* saved = r->bindingBlock;
  CilResourceFences fences{};
  fences.readTracked = 1;
  r->bindingBlock = &fences;

  GLProgramObject& p = program(true, false, true);
  p.samplerBindings[3] = 4;       // pixel slot 3
  p.samplerBindings[16 + 2] = 4;  // vertex slot 2
  p.samplerBindings[5] = 50;      // pixel slot 5: no such unit
  translate({}, (1ull << 3) | (1ull << 5) | (1ull << 18) | (1ull << 33));
  EXPECT_EQ(hwc->stageTextures[2][3], view);
  EXPECT_EQ(hwc->stageTextures[0][2], view);
  EXPECT_EQ(hwc->stageTextures[2][5], nullptr);
  EXPECT_EQ(hwc->stageTextures[1][1], nullptr) << "no geometry program";
  EXPECT_EQ(units().slotFenceMask[2], 1u << 3);
  EXPECT_EQ(units().slotFenceMask[0], 1u << 2);
  EXPECT_EQ(units().slotWaitMask[2], 1u << 3);
  EXPECT_EQ(dirty().pixelUnitHazardSlots, (1u << 3) | (1u << 5));
  EXPECT_EQ(dirty().vertexUnitHazardSlots, 1u << 2);
  EXPECT_EQ(dirty().geometryUnitHazardSlots, 1u << 1);

  p.samplerBindings[3] = 48;
  translate({}, 1ull << 3);
  EXPECT_EQ(hwc->stageTextures[2][3], nullptr);
  EXPECT_EQ(units().slotFenceMask[2], 0u);
  EXPECT_EQ(fences.changed[0], 0) << "still bound to a vertex slot";
  p.samplerBindings[16 + 2] = 48;
  translate({}, 1ull << 18);
  EXPECT_EQ(units().slotFenceMask[0], 0u);
  EXPECT_EQ(fences.changed[0], 1u << 1);
  EXPECT_EQ(fences.bankValues[1], hwc->head.device.fences.readValue);

  // Without a GLSL fragment program a pixel slot is its own unit, when that
  // unit has a target enabled.
  gc->state.shading.currentProgram = nullptr;
  translate({}, (1ull << 4) | (1ull << 6));
  EXPECT_EQ(hwc->stageTextures[2][4], view);
  EXPECT_EQ(hwc->stageTextures[2][6], nullptr);
  r->bindingBlock = saved;
}

// Units 0-15 sampling a cube map form the pixel stage's unit-target mask;
// the coordinate-replace mask follows the units' GL_COORD_REPLACE, through
// the fragment program's map when there is one; each raises its changed
// word only when it changes.
TEST_F(TextureUnits, CubeMapAndCoordinateReplaceMasks) {
  GLTextureObject* cube = texture({kKindCube, 6, 1, 8, 8, 1, kRowRGBA8});
  sample(2, cube, kGLTargetCubeMap);
  translate({{2, kGLUnitImages}});
  EXPECT_EQ(units().unitTargetImage, 1u << 2);
  EXPECT_NE(hwc->draw.pixelImageChanged & (1u << 5), 0u);
  hwc->draw.pixelImageChanged = 0;
  translate({{2, kGLUnitImages}});
  EXPECT_EQ(hwc->draw.pixelImageChanged & (1u << 5), 0u);

  struct Row {
    const char* name;
    bool glsl;
    uint32_t unit;
    uint8_t replace;
    bool sprites;  // points drawn as sprites or smooth points
    uint16_t want;
  };
  const Row rows[] = {
      {"unit 1 replaces", false, 1, 1, false, 0x0002},
      {"unit 1 stops", false, 1, 0, false, 0x0000},
      {"unit 15 keeps the point texture's bit", false, 15, 0, true, 0x8000},
      {"unit 15 without sprites", false, 15, 0, false, 0x0000},
      {"fragment slot 0 on unit 3", true, 3, 1, false, 0x0008},
  };
  uint8_t& r29 = hwc->translated.pixelState.modes[kHwPixelStateR29];
  hwc->translated.coordReplaceMask = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.glsl) program(false, false, true).samplerBindings[0] = r.unit;
    gc->textures.units[r.unit].env.coordReplace = r.replace;
    r29 = uint8_t(r.sprites ? r29 | 1 : r29 & ~1);
    if (r.sprites) hwc->translated.coordReplaceMask |= kHwSpecialTextureSlot;
    const uint16_t before = units().coordReplaceStored;
    units().coordReplaceChanged = 0;
    translate({{r.unit, kGLUnitCoordReplace}});
    EXPECT_NE(dirty().unitValidateMask & (1ull << r.unit), 0u);
    EXPECT_EQ(units().coordReplaceStored, r.want);
    EXPECT_EQ(units().coordReplaceChanged, before != r.want ? 1u : 0u);
  }
  r29 = uint8_t(r29 & ~1);
}

// Enabled planes named by the constant dirty mask are written into the
// clip-plane image when they differ from it (NaN always does), each raising
// its two changed bits; vertex programs get them in clip space.
TEST_F(TextureUnits, ClipPlaneConstantsAndTheirChangedMask) {
  GLClipPlaneState& clip = gc->state.clip;
  HwTranslatedState& t = hwc->translated;
  uint16_t& changed = hwc->shaderValidation.clipPlaneChanged;
  const float plane0[4] = {1, 0, 0, 2}, plane2[4] = {0, 0, 1, -1};
  memcpy(clip.eyePlanes[0], plane0, sizeof plane0);
  memcpy(clip.eyePlanes[2], plane2, sizeof plane2);

  clip.enabledMask = 0;
  t.clipConstantDirty = 0x5;
  changed = 0;
  translate({});
  EXPECT_EQ(changed, 0u) << "no plane enabled";

  clip.enabledMask = 0x5;
  translate({});
  EXPECT_EQ(changed, 0x66u);
  EXPECT_EQ(t.clipConstantDirty, 0u);
  EXPECT_EQ(memcmp(units().clipPlanes[0].plane, plane0, sizeof plane0), 0);
  EXPECT_EQ(memcmp(units().clipPlanes[2].plane, plane2, sizeof plane2), 0);

  changed = 0;
  t.clipConstantDirty = 0x5;
  translate({});
  EXPECT_EQ(changed, 0u) << "unchanged planes";

  clip.eyePlanes[0][1] = NAN;
  for (int pass = 0; pass < 2; ++pass) {
    changed = 0;
    t.clipConstantDirty = 0x1;
    translate({});
    EXPECT_EQ(changed, 0x6u) << pass;
  }

  GLMatrix* projection = gc->matrices.projectionStack.top;
  ASSERT_NE(projection, nullptr);
  const GLMatrix savedProjection = *projection;
  const uint32_t savedMode = hwc->draw.vertexMode;
  for (int i = 0; i < 16; ++i) projection->matrix.m[i] = i % 5 == 0 ? (i == 15 ? 1.0f : 2.0f) : 0.0f;
  projection->matrix.matrixClass = kGLMatrixGeneral;
  projection->inverseStale = 1;
  hwc->draw.vertexMode = kStageModeArb;
  changed = 0;
  t.clipConstantDirty = 0x4;
  translate({});
  hwc->draw.vertexMode = savedMode;
  *projection = savedProjection;
  const float want[4] = {0, 0, 0.5f, -1};
  EXPECT_EQ(memcmp(units().clipPlanes[2].plane, want, sizeof want), 0);
  EXPECT_EQ(changed, 0x60u);
  clip.enabledMask = 0;
}

// A texture whose storage is made again, or that is deleted, takes its
// views out of the units and slots first, so nothing is left naming freed
// views; the units and slots that sampled it, dirty or not, take the new
// view at once.
TEST_F(TextureUnits, StorageRemadeOrDeletedLeavesNoStaleViews) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 16, 1, kRowRGBA8});
  t->lastLevel = 0;
  sample(0, t, kGLTarget2D);
  sample(1, t, kGLTarget2D);
  translate({{0, kGLUnitImages}, {1, kGLUnitImages}}, 0x3);
  HwResourceView* first = unitView(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(unitView(1), first);
  EXPECT_EQ(hwc->stageTextures[2][1], first);

  t->lastLevel = 2;  // the storage needs more levels
  translate({{0, kGLUnitMaxLevel}});
  HwResourceView* second = hw(t)->samplingView;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(hw(t)->levelCount, 3u);
  EXPECT_EQ(unitView(0), second);
  EXPECT_EQ(unitView(1), second);
  EXPECT_EQ(hwc->stageTextures[2][0], second);
  EXPECT_EQ(hwc->stageTextures[2][1], second);
  EXPECT_EQ(dirty().unitResourceMask, 0x3u);

  hwc->emit.dirty = EmitDirtyState{};
  __glQ7ExcDeleteTexture(gc, t);
  for (uint32_t u : {0u, 1u}) {
    EXPECT_EQ(unitView(u), nullptr);
    EXPECT_EQ(hwc->stageTextures[2][u], nullptr);
  }
  EXPECT_EQ(dirty().unitResourceMask, 0x3u);
  sample(0, nullptr, kGLTargetNone);
  sample(1, nullptr, kGLTargetNone);
  translate({});
  EXPECT_EQ(unitView(0), nullptr);
  EXPECT_EQ(hwc->stageTextures[2][0], nullptr);
}

// A state change outside the units (a depth toggle) runs the texture-unit
// half with no unit marked; whatever it reads that changed between two such
// translations is still translated.
TEST_F(TextureUnits, ChangesBetweenTranslationsWithoutUnitsStillReachTheImages) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  const float plane[4] = {1, 0, 0, 2};
  struct Row {
    const char* name;
    std::function<void()> change;  // made between the two translations
    std::function<bool()> written;
  };
  const Row rows[] = {
      {"a unit marked", [&] {
         sample(3, t, kGLTarget2D);
         gc->state.pendingDirty.unitMask |= 1ull << 3;
         gc->state.pendingDirty.unitWords[3] = kGLUnitImages;
       }, [&] { return unitView(3) == hw(t)->samplingView && unitView(3); }},
      {"units enabled without a mark", [&] { gc->state.enabledTargetUnits |= 1ull << 6; },
       [&] { return hwc->emit.resources.stages[2].highestSlot == 6; }},
      {"a released sampler slot", [&] { units().releasedSlots = 1ull << 3; },
       [&] { return hwc->stageTextures[2][3] == unitView(3) && unitView(3); }},
      {"the point texture's coordinate-replace bit",
       [&] { hwc->translated.coordReplaceMask |= kHwSpecialTextureSlot; },
       [&] { return units().coordReplaceStored == kHwSpecialTextureSlot; }},
      {"an enabled clip plane's constant", [&] {
         gc->state.clip.enabledMask = 1;
         memcpy(gc->state.clip.eyePlanes[0], plane, sizeof plane);
         hwc->translated.clipConstantDirty = 1;
       }, [&] { return units().clipPlanes[0].plane[3] == 2.0f; }},
      {"the immediate vertex layout", [&] { gc->imm.immLayoutBits |= 1u << 6; },
       [&] {
         return (hwc->shaderValidation.vertexImageBytes[1] & kHwVertexImageImmediateLayout) != 0;
       }},
      {"a GLSL program", [&] { program(false, false, true).samplerBindings[0] = 3; },
       [&] {
         const EmitStageResources& r = hwc->emit.resources.stages[2];
         return r.hasMap && r.unitOfSlot[0] == 3 && r.highestSlot == 0;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    translate({});
    translate({});
    ASSERT_FALSE(r.written());
    r.change();
    const uint64_t unitMask = gc->state.pendingDirty.unitMask;
    const uint64_t unitWord = gc->state.pendingDirty.unitWords[3];
    hwc->emit.dirty = EmitDirtyState{};
    __glQ7ExcTranslateState(gc);
    gc->state.pendingDirty = GLDirtyState{};
    EXPECT_TRUE(r.written()) << unitMask << " " << unitWord;
  }
  gc->imm.immLayoutBits &= ~(1u << 6);
  gc->state.clip.enabledMask = 0;
  hwc->translated.coordReplaceMask = 0;
}

}  // namespace

namespace {

// Application 91 samples a texture that the bound draw framebuffer renders
// into from its sampling copy, which a blit refreshes from the storage at
// every translation; other applications sample the storage.
TEST_F(TextureUnits, RenderedTexturesAreSampledFromTheirCopyForOneApplication) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  hw(t)->usage |= kHwTexUsageColour;
  GLFramebufferObject fb{};
  fb.name = 4;
  fb.attachments[0] = {GL_TEXTURE, t->name, 0, 0, 0, 0};
  fb.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
  fb.drawBufferCount = 1;
  GLFramebufferObject* savedDraw = gc->drawFramebuffer;
  gc->drawFramebuffer = &fb;
  sample(0, t, kGLTarget2D);
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();

  translate({{0, kGLUnitImages}});
  ASSERT_NE(storage(t), nullptr);
  EXPECT_EQ(unitView(0), hw(t)->samplingView) << "another application";
  EXPECT_EQ(hw(t)->samplingCopy, nullptr);

  setApplication(91);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    calls.clear();
    translate({{0, kGLUnitImages}});
    ASSERT_NE(hw(t)->samplingCopyView, nullptr);
    EXPECT_EQ(unitView(0), hw(t)->samplingCopyView);
    bool refreshed = false;
    for (const qmtest::BlitPathCall& c : calls)
      refreshed |= c.request.source == storage(t) && c.request.dest == hw(t)->samplingCopy->resource;
    EXPECT_TRUE(refreshed);
  }
  sample(0, nullptr, kGLTargetNone);
  translate({{0, kGLUnitImages}});
  gc->drawFramebuffer = savedDraw;
  keepBorderTables();
}

}  // namespace
