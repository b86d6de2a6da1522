// Capabilities: the table itself, glEnable / glDisable / glIsEnabled through
// real contexts, the client-state and indexed enables.
#include "gl/enable.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "egl_support.h"
#include "gl/dirty.h"

namespace {

TEST(CapabilityTable, RowsAreSortedUniqueAndFoundByValue) {
  const GLCapabilityRow* rows = __glCapabilityRows();
  const size_t n = __glCapabilityRowCount();
  EXPECT_EQ(n, 98u);
  for (size_t i = 0; i < n; ++i) {
    if (i) {
      // Strictly less gives both properties at once: ascending order and no capability listed
      // twice.
      EXPECT_LT(rows[i - 1].cap, rows[i].cap) << "row " << i;
    }
    EXPECT_EQ(__glFindCapability(rows[i].cap), &rows[i]);
    // A flag row stays inside the enable record.
    if (rows[i].kind == GLCapKind::Flag) {
      EXPECT_LT(rows[i].index, sizeof(GLEnableState));
    }
  }
  // Some of these names, such as GL_FOG_COORDINATE_ARRAY and GL_ELEMENT_ARRAY_ATI, are accepted by
  // glEnableClientState in a later test. They must still have no row here, since this table
  // answers for a different set of names.
  for (uint32_t cap : {0u, 0x3006u, 0x4008u, uint32_t(GL_PRIMITIVE_RESTART_NV),
                       uint32_t(GL_SECONDARY_COLOR_ARRAY), uint32_t(GL_FOG_COORDINATE_ARRAY),
                       uint32_t(GL_WEIGHT_ARRAY_ARB), uint32_t(GL_ELEMENT_ARRAY_ATI), 0xFFFFFFFFu})
    EXPECT_EQ(__glFindCapability(cap), nullptr) << std::hex << cap;
}

// Names without a row find none: every 17-bit name, and each row's name with
// one bit above the 16 low ones set.
TEST(CapabilityTable, NamesWithoutARowFindNone) {
  std::set<uint32_t> caps;
  for (size_t i = 0; i < __glCapabilityRowCount(); ++i) caps.insert(__glCapabilityRows()[i].cap);
  std::vector<uint32_t> wrong;
  for (uint32_t v = 0; v < 0x20000; ++v) {
    const GLCapabilityRow* row = __glFindCapability(v);
    // A name with a row is wrong if the lookup finds nothing or another row; a name without one is
    // wrong if it finds anything. Mismatches are collected, so 131072 lookups end in a single
    // check.
    if (caps.count(v) ? !row || row->cap != v : row != nullptr) wrong.push_back(v);
  }
  // A lookup that compared just the low 16 bits would take 0x10B60 for GL_FOG, which is 0x0B60.
  // The loop above covers bit 16; this one goes on up to bit 31.
  for (uint32_t v : caps)
    for (uint32_t bit = 16; bit < 32; ++bit)
      if (__glFindCapability(v | (1u << bit))) wrong.push_back(v | (1u << bit));
  // The message after << is built only when the check fails, so wrong.front() is not reached on an
  // empty vector.
  EXPECT_TRUE(wrong.empty()) << "first wrong name 0x" << std::hex << wrong.front();
}

// The calls go through entry points fetched by name, while the results are read straight from the
// context's state. That shows what a call stored or marked and also what it left alone.
class EnableTest : public qmtest::EglTest {
 protected:
  // May be called more than once in a test: gc and the entry points are replaced for each new
  // context. Creation leaves dirty bits behind, so they are cleared last and the tests start from
  // empty words.
  void make(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    enable = proc<void (*)(GLenum)>("glEnable");
    disable = proc<void (*)(GLenum)>("glDisable");
    isEnabled = proc<GLboolean (*)(GLenum)>("glIsEnabled");
    getError = proc<GLenum (*)()>("glGetError");
    clearDirty();
  }
  void clearDirty() {
    memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty);
    memset(&gc->state.accumulatedDirty, 0, sizeof gc->state.accumulatedDirty);
  }
  uint32_t word(int w) const { return gc->state.pendingDirty.words[w]; }

  GLContext* gc = nullptr;
  void (*enable)(GLenum) = nullptr;
  void (*disable)(GLenum) = nullptr;
  GLboolean (*isEnabled)(GLenum) = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(EnableTest, RedundantChangeFlushesAndMarksNothingButClipPlanesAlwaysDo) {
  make();
  enable(GL_LIGHTING);
  EXPECT_EQ(word(kGLDirtyLighting), kGLDirtyLightingEnable);
  EXPECT_EQ(word(32) & kGLSummaryLighting, kGLSummaryLighting);
  clearDirty();
  gc->beginEndState = kGLListGeometryPending;  // a flush would end the deferred geometry
  enable(GL_LIGHTING);
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  EXPECT_EQ(word(kGLDirtyLighting), 0u);
  gc->beginEndState = kGLOutsideBeginEnd;

  for (int round = 0; round < 2; ++round) {
    clearDirty();
    gc->beginEndState = kGLListGeometryPending;
    enable(GL_CLIP_PLANE2);
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    // The upper half of the clip plane word has one enable bit per plane: plane 2 is bit 16 + 2 =
    // 18, or 0x40000.
    EXPECT_EQ(word(kGLDirtyClipPlanes), 0x40000u);
    EXPECT_EQ(word(32) & kGLSummaryClipPlanes, kGLSummaryClipPlanes);
  }
  EXPECT_EQ(gc->state.clip.enabledMask, 1u << 2);
  EXPECT_TRUE(isEnabled(GL_CLIP_PLANE2));

  enable(GL_LIGHT3);
  EXPECT_EQ(gc->state.lights[3].enabled, 1);
  EXPECT_EQ(word(3), kGLDirtyLightEnable);
  EXPECT_EQ(word(kGLDirtyLightIndex), 1u << 3);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Every plain capability flag: a change draws held geometry, stores the
// flag and marks its word with the word's summary bit; setting it again
// draws and marks nothing. The bits are those of the capability table.
TEST_F(EnableTest, EachFlagMarksItsWordOnChangeOnly) {
  // bitsOn and bitsOff differ just for the two ARB program capabilities, whose disable marks one
  // bit more: 0x1 against 0x1001 and 0x8 against 0x4008. initially is the state in a new context,
  // true for dither and multisampling.
  struct Case {
    GLenum cap;
    int word;
    uint32_t bitsOn, bitsOff;
    bool initially;
  };
  // Some rows overlap: GL_MULTISAMPLE marks 0x3C0, which includes the bits 0x80, 0x100 and 0x200
  // of the alpha-to-coverage, alpha-to-one and coverage rows, and the two-sided stencil test
  // includes the 0x800000 of GL_STENCIL_TEST.
  const Case kCases[] = {
      {GL_POINT_SMOOTH, 34, 0x1000000, 0x1000000, false},
      {GL_LINE_SMOOTH, 34, 0x100000, 0x100000, false},
      {GL_POLYGON_SMOOTH, 34, 0x10000, 0x10000, false},
      {GL_POLYGON_STIPPLE, 34, 0x40000, 0x40000, false},
      {GL_CULL_FACE, 34, 0x400, 0x400, false},
      {GL_LIGHTING, 36, 0x2, 0x2, false},
      {GL_FOG, 34, 0x80, 0x80, false},
      {GL_STENCIL_TEST, 33, 0x800000, 0x800000, false},
      {GL_NORMALIZE, 35, 0x8, 0x8, false},
      {GL_ALPHA_TEST, 33, 0x8, 0x8, false},
      {GL_DITHER, 33, 0x1000, 0x1000, true},
      {GL_BLEND, 33, 0x80, 0x80, false},
      {GL_SCISSOR_TEST, 33, 0x4000000, 0x4000000, false},
      {GL_AUTO_NORMAL, 35, 0x1000, 0x1000, false},
      {GL_MAP1_VERTEX_3, 35, 0x400, 0x400, false},
      {GL_MAP2_TEXTURE_COORD_2, 35, 0x800, 0x800, false},
      {GL_POLYGON_OFFSET_POINT, 34, 0x2000, 0x2000, false},
      {GL_POLYGON_OFFSET_LINE, 34, 0x4000, 0x4000, false},
      {GL_RESCALE_NORMAL, 35, 0x10, 0x10, false},
      {GL_MULTISAMPLE, 35, 0x3C0, 0x3C0, true},
      {GL_SAMPLE_ALPHA_TO_COVERAGE, 35, 0x80, 0x80, false},
      {GL_SAMPLE_ALPHA_TO_ONE, 35, 0x100, 0x100, false},
      {GL_SAMPLE_COVERAGE, 35, 0x200, 0x200, false},
      {GL_COLOR_SUM, 35, 0x2000, 0x2000, false},
      {GL_VERTEX_PROGRAM_ARB, 40, 0x1, 0x1001, false},
      {GL_VERTEX_PROGRAM_POINT_SIZE, 40, 0x2, 0x2, false},
      {GL_VERTEX_PROGRAM_TWO_SIDE, 40, 0x4, 0x4, false},
      {GL_DEPTH_CLAMP, 35, 0x40000, 0x40000, false},
      {GL_VERTEX_SHADER_EXT, 40, 0x800, 0x800, false},
      {GL_FRAGMENT_PROGRAM_ARB, 40, 0x8, 0x4008, false},
      {GL_TEXTURE_CUBE_MAP_SEAMLESS, 35, 0x80000, 0x80000, false},
      {GL_POINT_SPRITE, 34, 0x20000000, 0x20000000, false},
      {GL_DEPTH_BOUNDS_TEST_EXT, 33, 0x20000000, 0x20000000, false},
      {GL_STENCIL_TEST_TWO_SIDE_EXT, 33, 0x1FE0000, 0x1FE0000, false},
      {GL_FRAGMENT_SHADER_ATI, 40, 0x2000, 0x2000, false},
      {GL_RASTERIZER_DISCARD, 35, 0x8000, 0x8000, false},
      {GL_FRAMEBUFFER_SRGB, 35, 0x10000, 0x10000, false},
      {GL_SAMPLE_MASK, 35, 0x800000, 0x800000, false},
      {GL_PRIMITIVE_RESTART, 35, 0x200000, 0x200000, false},
  };
  make();
  for (const Case& c : kCases) {
    // Words above 32 have their summary bit at word - 32: word 34 gives 1 << 2 = 4, word 40 gives
    // 0x100.
    const uint32_t summary = 1u << (c.word - 32);
    // The opposite of the initial value comes first, so the first call is a real change for every
    // row; the second pass is a change too and brings the default back before the next row.
    for (bool value : {!c.initially, c.initially}) {
      // A change: the deferred list geometry is drawn first.
      clearDirty();
      gc->beginEndState = kGLListGeometryPending;
      (value ? enable : disable)(c.cap);
      EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd) << std::hex << c.cap;
      EXPECT_EQ(word(c.word), value ? c.bitsOn : c.bitsOff) << std::hex << c.cap;
      EXPECT_EQ(word(32) & summary, summary) << std::hex << c.cap;
      // Again: nothing drawn, nothing marked.
      clearDirty();
      gc->beginEndState = kGLListGeometryPending;
      (value ? enable : disable)(c.cap);
      EXPECT_EQ(gc->beginEndState, kGLListGeometryPending) << std::hex << c.cap;
      EXPECT_EQ(word(c.word), 0u) << std::hex << c.cap;
      EXPECT_EQ(word(32), 0u) << std::hex << c.cap;
      gc->beginEndState = kGLOutsideBeginEnd;
      EXPECT_EQ(isEnabled(c.cap) != GL_FALSE, value) << std::hex << c.cap;
    }
  }
  // The mode capabilities mark nothing at once, draw only deferred list
  // geometry and have no early test: the requested bit follows each call.
  for (GLenum cap : {GLenum(GL_DEPTH_TEST), GLenum(GL_POLYGON_OFFSET_FILL)}) {
    const uint32_t bit = cap == GL_DEPTH_TEST ? 0x2 : 0x1;
    for (int round = 0; round < 2; ++round) {
      clearDirty();
      gc->beginEndState = kGLListGeometryPending;
      enable(cap);
      EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd) << std::hex << cap;
      EXPECT_EQ(gc->state.deferred.requestedModes & bit, bit) << std::hex << cap;
      EXPECT_EQ(gc->state.deferredFlags & 0x1, 0x1) << std::hex << cap;
      EXPECT_EQ(word(32), 0u) << std::hex << cap;
    }
    disable(cap);
    EXPECT_EQ(gc->state.deferred.requestedModes & bit, 0u) << std::hex << cap;
    // No query came in between, so the mode was never applied; with the request back at the
    // applied value nothing is left to do and the flag drops.
    EXPECT_EQ(gc->state.deferredFlags & 0x1, 0) << std::hex << cap;
  }
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(EnableTest, UnknownCapabilitiesAndBeginEndAreRefused) {
  make();
  struct Case {
    GLenum cap;
    bool enableIt;
  };
  for (const Case c : {Case{0x3006, true}, Case{0x4008, true}, Case{0, true},
                       Case{GL_SECONDARY_COLOR_ARRAY, true}, Case{GL_PRIMITIVE_RESTART_NV, false}}) {
    c.enableIt ? enable(c.cap) : disable(c.cap);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << std::hex << c.cap;
  }
  EXPECT_FALSE(isEnabled(0x3006));
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  // The error is read once the context is outside glBegin/glEnd again.
  gc->beginEndState = kGLInsideBeginEnd;
  enable(GL_FOG);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // The flag is written directly into the state, so a false answer inside glBegin/glEnd must come
  // from the refusal and not from the flag; the last check reads the same flag and gets true.
  gc->state.enables.fog = 1;
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_FALSE(isEnabled(GL_FOG));
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(isEnabled(GL_FOG));
}

uint64_t gDeviceFlags = 0;
void deviceFlags(GLContext*, uint64_t* flags) { *flags = gDeviceFlags; }

TEST_F(EnableTest, DisableOfZeroIsACubeMapDisableOnlyWhenTheDeviceAsks) {
  make();
  __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable, &deviceFlags);
  enable(GL_TEXTURE_CUBE_MAP);
  gDeviceFlags = 0;
  disable(0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(isEnabled(GL_TEXTURE_CUBE_MAP));
  gDeviceFlags = 0x40;
  // With flag 0x40 this value is taken as a cube map disable, without an error. The flag changes
  // glDisable alone: enable(0) is refused as before.
  disable(0xF99999A0u);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(isEnabled(GL_TEXTURE_CUBE_MAP));
  enable(0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(EnableTest, TextureEnablesFollowTheActiveUnit) {
  make();
  // Unit 8 takes texture targets but refuses texture coordinate generation, which unit 0 accepts
  // further down.
  gc->activeTextureUnit = 8;
  enable(GL_TEXTURE_GEN_S);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  enable(GL_TEXTURE_2D);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->state.textureUnits[8].enabledTarget, uint32_t(kGLTarget2D));
  EXPECT_TRUE(isEnabled(GL_TEXTURE_2D));

  enable(GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(gc->state.textureUnits[8].enabledTarget, uint32_t(kGLTargetCubeMap));
  clearDirty();
  // The 2D enable is still stored beneath the cube map, so the unit falls back to it instead of to
  // none, and this change of target marks the unit's source.
  disable(GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(gc->state.textureUnits[8].enabledTarget, uint32_t(kGLTarget2D));
  EXPECT_EQ(gc->state.pendingDirty.unitWords[8] & kGLUnitSource, kGLUnitSource);

  gc->activeTextureUnit = 0;
  EXPECT_FALSE(isEnabled(GL_TEXTURE_2D));
  enable(GL_TEXTURE_GEN_R);
  EXPECT_EQ(gc->state.textureUnits[0].texGenEnables[2], 1);
  // texGenEnables runs S, T, R, so R has index 2. Unit 0 has been untouched since clearDirty, so
  // its word holds this one mark.
  EXPECT_EQ(gc->state.pendingDirty.unitWords[0], 0x80u);
}

TEST_F(EnableTest, BlendSwitchesAllDrawBuffersAndIndexedBlendOnlyOne) {
  make();
  auto enablei = proc<void (*)(GLenum, GLuint)>("glEnablei");
  auto disablei = proc<void (*)(GLenum, GLuint)>("glDisablei");
  auto isEnabledi = proc<GLboolean (*)(GLenum, GLuint)>("glIsEnabledi");
  enablei(GL_BLEND, 3);
  // The query without an index reads draw buffer 0, so blending enabled for buffer 3 alone does
  // not show. The same rule gives false below, after buffer 0 is switched off while buffer 7 stays
  // on.
  EXPECT_FALSE(isEnabled(GL_BLEND));
  EXPECT_TRUE(isEnabledi(GL_BLEND, 3));
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyBlendEnables);
  enable(GL_BLEND);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gc->state.enables.blend[i], 1);
  clearDirty();
  enable(GL_BLEND);
  EXPECT_EQ(word(kGLDirtyFragment), 0u);

  disablei(GL_BLEND, 0);
  EXPECT_FALSE(isEnabled(GL_BLEND));
  EXPECT_TRUE(isEnabledi(GL_BLEND, 7));
  // Buffer 0 is already off while the others are on, so the test for a redundant change has to
  // look at all eight buffers, not just the first.
  disable(GL_BLEND);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gc->state.enables.blend[i], 0);

  enablei(GL_BLEND, 8);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_FALSE(isEnabledi(GL_BLEND, 8));
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  // Other capabilities ignore the index.
  enablei(GL_DEPTH_TEST, 5);
  // The depth test is a deferred mode, and this query is what applies it. Without it, the stored
  // flag checked next would still be 0.
  EXPECT_TRUE(isEnabledi(GL_DEPTH_TEST, 0));
  EXPECT_EQ(gc->state.enables.depthTest, 1);
  enablei(0x3006, 2);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(EnableTest, ModeCapabilitiesAreDeferredUntilRead) {
  make();
  enable(GL_DEPTH_TEST);
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  EXPECT_EQ(gc->state.enables.depthTest, 0);
  disable(GL_DEPTH_TEST);
  EXPECT_EQ(gc->state.deferredFlags & 0x1, 0);  // toggled back: nothing to apply

  enable(GL_DEPTH_TEST);
  EXPECT_TRUE(isEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(gc->state.enables.depthTest, 1);
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyDepthTest);

  // The default stipple pattern draws solid lines: no effective stipple.
  enable(GL_LINE_STIPPLE);
  EXPECT_TRUE(isEnabled(GL_LINE_STIPPLE));
  EXPECT_EQ(gc->state.enables.lineStippleEffective, 0);
  // Three values are kept apart: the capability as set, which the query returns, the effective
  // flag, and the requested bit 0x8. With a pattern of all ones the first is on and the other two
  // stay off.
  EXPECT_EQ(gc->state.deferred.requestedModes & 0x8, 0u);
  proc<void (*)(GLint, GLushort)>("glLineStipple")(1, 0x0F0F);
  // Pattern 0x0F0F has gaps, so the stipple takes effect without another glEnable. The query comes
  // before the check of the effective flag because reading applies deferred modes.
  EXPECT_TRUE(isEnabled(GL_LINE_STIPPLE));
  EXPECT_EQ(gc->state.enables.lineStippleEffective, 1);
}

TEST_F(EnableTest, LogicOpEnablesTakeEffectOnlyForTheirDrawableKind) {
  make();
  // The expectations hold for an RGB configuration, in which the colour flag drives the effective
  // logicOp and the index flag is only stored.
  ASSERT_NE(gc->config.rgbMode, 0);
  enable(GL_INDEX_LOGIC_OP);
  EXPECT_EQ(gc->state.enables.indexLogicOp, 1);
  EXPECT_EQ(gc->state.enables.logicOp, 0);
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  enable(GL_COLOR_LOGIC_OP);
  EXPECT_EQ(gc->state.enables.logicOp, 1);
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyLogicOpEnable);
  clearDirty();
  disable(GL_INDEX_LOGIC_OP);  // the other kind's flag: stored, the effective one stays
  EXPECT_EQ(gc->state.enables.indexLogicOp, 0);
  EXPECT_FALSE(isEnabled(GL_INDEX_LOGIC_OP));
  EXPECT_TRUE(isEnabled(GL_COLOR_LOGIC_OP));
  EXPECT_EQ(gc->state.enables.logicOp, 1);
  enable(GL_INDEX_LOGIC_OP);  // with the effective flag already set: only stored
  EXPECT_TRUE(isEnabled(GL_INDEX_LOGIC_OP));
  disable(GL_INDEX_LOGIC_OP);
  EXPECT_FALSE(isEnabled(GL_INDEX_LOGIC_OP));
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  disable(GL_COLOR_LOGIC_OP);
  EXPECT_EQ(gc->state.enables.logicOp, 0);
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyLogicOpEnable);
}

int gHookCalls = 0;
void countHook(GLContext*) { ++gHookCalls; }

TEST_F(EnableTest, ImagingEnablesCallTheirHookAndMarkTheAccumulatedBlock) {
  make();
  __glDeviceStore<kDevEnableHook45>(gc->deviceTable, &countHook);
  gHookCalls = 0;
  enable(GL_CONVOLUTION_1D);
  enable(GL_CONVOLUTION_1D);
  // The second enable is redundant, so the hook runs once: it is called for a change, not for each
  // glEnable.
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel], kGLDirtyConvolution1D);
  EXPECT_EQ(gc->state.accumulatedDirty.words[32], kGLSummaryPixel);
  EXPECT_EQ(word(kGLDirtyPixel), 0u);

  enable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_EQ(word(kGLDirtyProgram), 0x1u);
  disable(GL_VERTEX_PROGRAM_ARB);
  // There is no clearDirty between the two calls, so the word holds the marks of both: 0x1 |
  // 0x1001 = 0x1001.
  EXPECT_EQ(word(kGLDirtyProgram), 0x1001u);
}

TEST_F(EnableTest, CoreProfileFiltersLegacyEnablesButStillAnswers) {
  make(qmtest::EglApi::Core32);
  enable(GL_LIGHTING);
  // The core profile refuses a legacy name with GL_INVALID_OPERATION rather than the
  // GL_INVALID_ENUM of an unknown one. The query is not filtered and answers false without an
  // error.
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  enable(GL_TEXTURE_1D_ARRAY);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_FALSE(isEnabled(GL_LIGHTING));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  enable(GL_CULL_FACE);
  EXPECT_TRUE(isEnabled(GL_CULL_FACE));
  // Array capabilities are taken by glEnable, unlike glEnableClientState here.
  enable(GL_VERTEX_ARRAY);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->vertexArrays.currentArrayState->enabledMask & 0x1, 0x1u);
  proc<void (*)(GLenum)>("glEnableClientState")(GL_NORMAL_ARRAY);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(EnableTest, EsContextsShareTheTable) {
  for (auto api : {qmtest::EglApi::ES1, qmtest::EglApi::ES2}) {
    make(api);
    enable(GL_CULL_FACE);
    EXPECT_TRUE(isEnabled(GL_CULL_FACE));
    EXPECT_EQ(gc->state.enables.cullFace, 1);
    enable(0x3006);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  }
}

// ---- client state ----

TEST_F(EnableTest, ClientStateSwitchesArrayBitsWithoutFlushOrDirtyBits) {
  make();
  auto enableClient = proc<void (*)(GLenum)>("glEnableClientState");
  auto disableClient = proc<void (*)(GLenum)>("glDisableClientState");
  auto clientActive = [this](uint32_t u) { gc->vertexArrays.clientActiveTexture = u; };
  GLVertexArrayState& a = *gc->vertexArrays.currentArrayState;

  gc->beginEndState = kGLListGeometryPending;
  enableClient(GL_VERTEX_ARRAY);
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(a.enabledMask, 0x1u);
  EXPECT_EQ(gc->vertexArrays.arrayStateChanged, 1);
  gc->vertexArrays.arrayStateChanged = 0;
  enableClient(GL_VERTEX_ARRAY);
  EXPECT_EQ(gc->vertexArrays.arrayStateChanged, 0);
  EXPECT_EQ(word(32), 0u);

  clientActive(3);
  enableClient(GL_TEXTURE_COORD_ARRAY);
  clientActive(0);
  // Texture coordinate arrays take the bits from 8 up, one per client unit: unit 3 is bit 11, or
  // 0x800. The query follows the client unit as well, so it answers false on unit 0.
  EXPECT_EQ(a.enabledMask & 0x800u, 0x800u);
  EXPECT_FALSE(isEnabled(GL_TEXTURE_COORD_ARRAY));
  clientActive(3);
  EXPECT_TRUE(isEnabled(GL_TEXTURE_COORD_ARRAY));

  enableClient(GL_FOG_COORDINATE_ARRAY);
  // glIsEnabled answers for this name although it has no row in the capability table, so the query
  // must look at the client arrays too.
  EXPECT_TRUE(isEnabled(GL_FOG_COORDINATE_ARRAY));
  disableClient(GL_VERTEX_ARRAY);
  EXPECT_FALSE(isEnabled(GL_VERTEX_ARRAY));

  enableClient(GL_ELEMENT_ARRAY_ATI);
  enableClient(GL_ELEMENT_ARRAY_ATI);
  EXPECT_TRUE(isEnabled(GL_ELEMENT_ARRAY_ATI));
  EXPECT_EQ(word(32), 0u);

  // Primitive restart is state, not an array: it flushes and marks.
  gc->beginEndState = kGLListGeometryPending;
  enableClient(GL_PRIMITIVE_RESTART_NV);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_TRUE(isEnabled(GL_PRIMITIVE_RESTART));
  EXPECT_EQ(word(kGLDirtyTransform), kGLDirtyPrimitiveRestart);

  enableClient(GL_LIGHTING);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  gc->beginEndState = kGLInsideBeginEnd;
  enableClient(GL_NORMAL_ARRAY);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_FALSE(isEnabled(GL_NORMAL_ARRAY));
}

TEST_F(EnableTest, GenericAndVariantArraysAreBoundedByTheLimit) {
  make();
  auto enableAttrib = proc<void (*)(GLuint)>("glEnableVertexAttribArray");
  auto disableAttrib = proc<void (*)(GLuint)>("glDisableVertexAttribArray");
  auto enableVariant = proc<void (*)(GLuint)>("glEnableVariantClientStateEXT");
  GLVertexArrayState& a = *gc->vertexArrays.currentArrayState;
  enableAttrib(0);
  // Generic attribute i has bit 16 + i, so attribute 0 is 0x10000 and attribute 15 the top bit.
  // Attribute 0 does not share a bit with GL_VERTEX_ARRAY, which is bit 0.
  EXPECT_EQ(a.enabledMask, 0x10000u);
  EXPECT_FALSE(isEnabled(GL_VERTEX_ARRAY));
  enableAttrib(15);
  EXPECT_EQ(a.enabledMask, 0x80010000u);
  // 16 is the first index past the end. Adding 16 to 0xFFFFFFFF in 32 bits wraps round to 15, the
  // bit of another array, so the index itself has to be checked before a bit is derived from it.
  for (GLuint bad : {16u, 0xFFFFFFFFu}) {
    enableAttrib(bad);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  }
  // A limit above what the mask can hold is not trusted.
  gc->limits.maxVertexAttribs = 40;
  // Attribute 16 would need bit 32 of a 32-bit mask, so it is refused even though the limit of 40
  // allows it.
  enableAttrib(16);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  disableAttrib(0);
  EXPECT_EQ(a.enabledMask, 0x80000000u);

  enableVariant(0x40000000u);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  enableVariant(0x20000000u);  // no variant has been generated
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(a.enabledMask, 0x80000000u);
}

}  // namespace
