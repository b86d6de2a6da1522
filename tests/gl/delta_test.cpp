// The delta update against a recording device table: which pending bits the
// validation slot sees, for every state group, changed values kept and
// unchanged ones dropped; the derived stencil and clamping values.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/core_state.h"

namespace {

// Shared by the whole file because the device slot is a plain function that receives only the
// context. The entries are copies: the update empties the pending block after validation, so a
// pointer into the context would show zeros by the time a test looks.
std::vector<GLDirtyState> gSeen;  // the pending block at each validation call

// Stands in the device table as the validation function, so the number of entries in gSeen is also
// the number of validations. An update that leaves nothing to send adds no entry.
uint32_t recordValidate(GLContext* gc) {
  gSeen.push_back(gc->state.pendingDirty);
  return 1;
}

// The record starts zeroed, current state and shadow alike, so a value counts as changed exactly
// when a test makes it non-zero. Clearing gSeen here ties the recording to the newest context; a
// test that held two contexts at once would mix their entries.
std::unique_ptr<GLContext> newContext() {
  auto gc = std::make_unique<GLContext>();
  // The limits have to be set by hand on a bare record. The rows below go up to light 7 and clip
  // enable bit 5, and with no clip planes the clip word would skip the comparison and its rows
  // would not be dropped.
  gc->limits.maxLights = 8;
  gc->limits.maxClipPlanes = 6;
  __glDeviceStore<kDevValidate>(gc->deviceTable, &recordValidate);
  gSeen.clear();
  return gc;
}

// Selects the marking function and where the bit is read back: groups and lights both live in the
// words array, with light n in word n, while units have their own unitWords array and unitMask.
enum class Kind { Group, Light, Unit };

struct Row {
  const char* name;
  Kind kind;
  int index;  // group word, light number or unit number
  // As wide as the argument of the unit marking; for groups and lights it is narrowed to 32 bits,
  // so a row of those kinds must stay below bit 32.
  uint64_t bit;
  // Writes the field directly and marks nothing, so a test must call mark() as well or the update
  // will not look at the value.
  std::function<void(GLContext&, bool)> set;  // set(on): changed value, or back to 0
};

// Sets dirty bits only. It does not look at the value, so a bit can be marked with nothing
// changed, which is what the dropping tests rely on.
void mark(GLContext* gc, const Row& r) {
  if (r.kind == Kind::Group) __glMarkGroupDirty(gc, r.index, static_cast<uint32_t>(r.bit));
  if (r.kind == Kind::Light) __glMarkLightDirty(gc, r.index, static_cast<uint32_t>(r.bit));
  if (r.kind == Kind::Unit) __glMarkUnitDirty(gc, r.index, r.bit);
}

// Whether the last validation saw the row's bit.
bool seen(const Row& r) {
  // No validation call at all also counts as not seen. The check has to come first, since back()
  // on an empty vector is undefined.
  if (gSeen.empty()) return false;
  const GLDirtyState& d = gSeen.back();
  // A unit bit counts only if the unit's bit in unitMask is set too, as the mask names the units
  // that have work. The shift binds tighter than the and: for unit 30, bit 30 of the mask is moved
  // down to bit 0 and tested.
  if (r.kind == Kind::Unit) return (d.unitWords[r.index] & r.bit) && (d.unitMask >> r.index & 1);
  return d.words[r.index] & r.bit;
}

// After a validation the pending block holds nothing at all, unit and
// light words included.
bool pendingEmpty(const GLContext& gc) {
  // A static object is zero-initialised before use, so the bytewise comparison has an all-zero
  // block of the full size to compare with.
  static const GLDirtyState kEmpty{};
  return memcmp(&gc.state.pendingDirty, &kEmpty, sizeof kEmpty) == 0;
}

// Returns the masked bit itself, not 0 or 1, so callers compare with zero. The accumulated block
// outlives the update, unlike the pending one, and is therefore read from the context rather than
// from gSeen.
uint64_t accumulated(const GLContext& gc, const Row& r) {
  const GLDirtyState& a = gc.state.accumulatedDirty;
  return (r.kind == Kind::Unit ? a.unitWords[r.index] : a.words[r.index]) & r.bit;
}

// The assignment is split over two macros so that the value can stand between them in the table.
// ROW(33, 0x1, s.viewport.viewport[2]) 64 END_ROW becomes a lambda that runs
// s.viewport.viewport[2] = on ? 64 : 0. The value must not be zero, or switching the row on would
// not differ from the zeroed shadow. The field expression doubles as the row's name in failure
// traces.
#define ROW(word, bit, expr) \
  Row { #expr, Kind::Group, word, bit, [](GLContext& g, bool on) { auto& s = g.state; expr = on ? 
// Closes the conditional, the lambda and the Row that ROW opened, so neither macro compiles
// without the other.
#define END_ROW : 0; } }

// Bits whose update depends on a comparison with the shadow. Word 33 is covered in full; in word
// 34 the three bits left out, 0x40, 0x20000 and 0x80000000, are in the list of the passed bits
// test below. A bit that gains or loses its comparison has to move between the two lists. Unit
// rows touch two places: the texgen enable in state.textureUnits, the environment and texgen modes
// in textures.units.
const std::vector<Row>& comparedRows() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  static const std::vector<Row> rows = {
      ROW(33, 0x1, s.viewport.viewport[2]) 64 END_ROW,
      ROW(33, 0x2, s.depth.depthRange[1]) 1.0 END_ROW,
      ROW(33, 0x4, s.colorBuffer.alphaRef) 0.5f END_ROW,
      ROW(33, 0x8, s.enables.alphaTest) 1 END_ROW,
      ROW(33, 0x10, s.colorBuffer.blendColor[3]) 1.0f END_ROW,
      ROW(33, 0x20, s.colorBuffer.blendDstAlpha) GL_ONE END_ROW,
      ROW(33, 0x40, s.colorBuffer.blendEquationAlpha) GL_FUNC_ADD END_ROW,
      ROW(33, 0x80, s.enables.blend[7]) 1 END_ROW,
      ROW(33, 0x100, s.colorBuffer.logicOpMode) GL_XOR END_ROW,
      ROW(33, 0x200, s.enables.colorLogicOp) 1 END_ROW,
      ROW(33, 0x400, s.colorBuffer.clearColor[0]) 7 END_ROW,
      ROW(33, 0x800, s.colorBuffer.colorMasks[5][2]) 1 END_ROW,
      ROW(33, 0x1000, s.enables.dither) 1 END_ROW,
      ROW(33, 0x2000, s.depth.depthFunc) GL_LESS END_ROW,
      ROW(33, 0x4000, s.depth.depthWriteMask) 1 END_ROW,
      ROW(33, 0x8000, s.enables.depthTest) 1 END_ROW,
      ROW(33, 0x10000, s.depth.clearDepth) 1.0f END_ROW,
      ROW(33, 0x20000, s.stencil.stencilSeparate[0].ref) 3 END_ROW,
      ROW(33, 0x40000, s.stencil.stencilSeparate[0].depthPassOp) GL_INCR END_ROW,
      ROW(33, 0x80000, s.stencil.stencilSeparate[1].valueMask) 0xff END_ROW,
      ROW(33, 0x100000, s.stencil.stencilSeparate[1].failOp) GL_KEEP END_ROW,
      ROW(33, 0x200000, s.stencil.stencilSeparate[0].writeMask) 0xff END_ROW,
      ROW(33, 0x400000, s.stencil.stencilSeparate[1].writeMask) 0xff END_ROW,
      ROW(33, 0x800000, s.enables.stencilTest) 1 END_ROW,
      ROW(33, 0x1000000, s.stencil.stencilClear) 2 END_ROW,
      ROW(33, 0x2000000, s.viewport.scissor[3]) 10 END_ROW,
      ROW(33, 0x4000000, s.enables.scissorTest) 1 END_ROW,
      ROW(33, 0x8000000, s.accum.clearAccum[1]) 0.25f END_ROW,
      ROW(33, 0x10000000, s.depth.depthBounds[1]) 1.0 END_ROW,
      ROW(33, 0x20000000, s.enables.depthBoundsTest) 1 END_ROW,
      ROW(33, 0x40000000, s.colorBuffer.clampVertexColor) GL_TRUE END_ROW,
      ROW(33, 0x80000000, s.colorBuffer.clampFragmentColor) GL_TRUE END_ROW,
      ROW(34, 0x1, s.fog.color[2]) 1.0f END_ROW,
      ROW(34, 0x2, s.fog.index) 2.0f END_ROW,
      ROW(34, 0x4, s.fog.density) 1.0f END_ROW,
      ROW(34, 0x8, s.fog.start) 1.0f END_ROW,
      ROW(34, 0x10, s.fog.end) 1.0f END_ROW,
      ROW(34, 0x20, s.fog.mode) GL_EXP END_ROW,
      ROW(34, 0x80, s.enables.fog) 1 END_ROW,
      ROW(34, 0x100, s.polygon.frontFace) GL_CCW END_ROW,
      ROW(34, 0x200, s.polygon.cullFaceMode) GL_BACK END_ROW,
      ROW(34, 0x400, s.enables.cullFace) 1 END_ROW,
      ROW(34, 0x800, s.polygon.polygonModeBack) GL_LINE END_ROW,
      ROW(34, 0x1000, s.polygon.polygonOffsetUnits) 1.0f END_ROW,
      ROW(34, 0x2000, s.enables.polygonOffsetPoint) 1 END_ROW,
      ROW(34, 0x4000, s.enables.polygonOffsetLine) 1 END_ROW,
      ROW(34, 0x8000, s.enables.polygonOffsetFill) 1 END_ROW,
      ROW(34, 0x10000, s.enables.polygonSmooth) 1 END_ROW,
      ROW(34, 0x40000, s.enables.polygonStipple) 1 END_ROW,
      ROW(34, 0x80000, s.line.lineWidth) 2.0f END_ROW,
      ROW(34, 0x100000, s.enables.lineSmooth) 1 END_ROW,
      ROW(34, 0x200000, s.line.lineStippleRepeat) 2 END_ROW,
      ROW(34, 0x400000, s.enables.lineStippleEffective) 1 END_ROW,
      ROW(34, 0x800000, s.point.pointSize) 4.0f END_ROW,
      ROW(34, 0x1000000, s.enables.pointSmooth) 1 END_ROW,
      ROW(34, 0x2000000, s.point.pointSizeMin) 1.0f END_ROW,
      ROW(34, 0x4000000, s.point.pointSizeMax) 9.0f END_ROW,
      ROW(34, 0x8000000, s.point.pointFadeThreshold) 1.0f END_ROW,
      ROW(34, 0x10000000, s.point.pointDistanceAttenuation[2]) 1.0f END_ROW,
      ROW(34, 0x20000000, s.enables.pointSprite) 1 END_ROW,
      ROW(34, 0x40000000, s.point.pointSpriteCoordOrigin) GL_LOWER_LEFT END_ROW,
      ROW(35, 0x8, s.enables.normalize) 1 END_ROW,
      ROW(35, 0x10, s.enables.rescaleNormal) 1 END_ROW,
      ROW(35, 0x20, s.multisample.sampleCoverageInvert) 1 END_ROW,
      ROW(35, 0x40, s.enables.multisample) 1 END_ROW,
      ROW(35, 0x80, s.enables.multisampleFollowing[0]) 1 END_ROW,
      ROW(35, 0x100, s.enables.multisampleFollowing[1]) 1 END_ROW,
      ROW(35, 0x200, s.enables.multisampleFollowing[2]) 1 END_ROW,
      ROW(35, 0x2000, s.enables.colorSum) 1 END_ROW,
      ROW(35, 0x8000, s.enables.rasterizerDiscard) 1 END_ROW,
      ROW(35, 0x10000, s.enables.framebufferSRGB) 1 END_ROW,
      ROW(35, 0x40000, s.enables.depthClamp) 1 END_ROW,
      ROW(35, 0x80000, s.enables.cubeMapSeamless) 1 END_ROW,
      ROW(35, 0x200000, s.enables.primitiveRestart) 1 END_ROW,
      ROW(35, 0x800000, s.enables.sampleMask) 1 END_ROW,
      ROW(35, 0x1000000, s.multisample.sampleMaskValue) 0xf0 END_ROW,
      ROW(36, 0x1, s.lighting.shadeModel) GL_SMOOTH END_ROW,
      ROW(36, 0x2, s.enables.lighting) 1 END_ROW,
      ROW(36, 0x4, s.lighting.modelAmbient[0]) 0.2f END_ROW,
      ROW(36, 0x8, s.lighting.localViewer) 1 END_ROW,
      ROW(36, 0x10, s.lighting.twoSide) 1 END_ROW,
      ROW(36, 0x20, s.lighting.colorControl) GL_SEPARATE_SPECULAR_COLOR END_ROW,
      ROW(36, 0x40, s.lighting.material[0].colorIndexes[2]) 1.0f END_ROW,
      ROW(36, 0x80, s.lighting.material[0].emission[3]) 1.0f END_ROW,
      ROW(36, 0x100, s.lighting.material[0].specular[0]) 1.0f END_ROW,
      ROW(36, 0x200, s.lighting.material[0].shininess) 8.0f END_ROW,
      ROW(36, 0x400, s.lighting.material[0].ambient[1]) 0.2f END_ROW,
      ROW(36, 0x800, s.lighting.material[0].diffuse[2]) 0.8f END_ROW,
      ROW(36, 0x1000, s.lighting.material[1].colorIndexes[0]) 1.0f END_ROW,
      ROW(36, 0x2000, s.lighting.material[1].emission[0]) 1.0f END_ROW,
      ROW(36, 0x4000, s.lighting.material[1].specular[1]) 1.0f END_ROW,
      ROW(36, 0x8000, s.lighting.material[1].shininess) 8.0f END_ROW,
      ROW(36, 0x10000, s.lighting.material[1].ambient[3]) 1.0f END_ROW,
      ROW(36, 0x20000, s.lighting.material[1].diffuse[0]) 0.8f END_ROW,
      ROW(36, 0x40000, s.lighting.colorMaterialMode) GL_AMBIENT END_ROW,
      ROW(36, 0x80000, s.enables.colorMaterial) 1 END_ROW,
      ROW(36, 0x100000, s.lighting.provokingVertex) GL_FIRST_VERTEX_CONVENTION END_ROW,
      ROW(38, 0x8, s.clip.eyePlanes[3][1]) 1.0f END_ROW,
      ROW(38, 0x200000, s.clip.enabledMask) (1u << 5) END_ROW,
      ROW(40, 0x1, s.enables.vertexProgramARB) 1 END_ROW,
      ROW(40, 0x2, s.enables.vertexProgramPointSize) 1 END_ROW,
      ROW(40, 0x4, s.enables.vertexProgramTwoSide) 1 END_ROW,
      ROW(40, 0x8, s.enables.fragmentProgramARB) 1 END_ROW,
      ROW(40, 0x800, s.enables.vertexShaderEXT) 1 END_ROW,
      ROW(40, 0x2000, s.enables.fragmentShaderATI) 1 END_ROW,
      Row{"light 6 enable", Kind::Light, 6, 0x1,
          [](GLContext& g, bool on) { g.state.lights[6].enabled = on; }},
      Row{"light 0 position", Kind::Light, 0, 0x10,
          [](GLContext& g, bool on) { g.state.lights[0].positionEye[2] = on ? 1.0f : 0.0f; }},
      Row{"light 7 spot cutoff", Kind::Light, 7, 0x400,
          [](GLContext& g, bool on) { g.state.lights[7].spotCutoff = on ? 45.0f : 0.0f; }},
      Row{"unit 30 texgen R", Kind::Unit, 30, 0x80,
          [](GLContext& g, bool on) { g.state.textureUnits[30].texGenEnables[2] = on; }},
#define UNIT_ROW(u, bit, field, value)                                  \
  Row{#field, Kind::Unit, u, bit, [](GLContext& g, bool on) {         \
        auto& t = g.textures.units[u];                                \
        t.field = on ? value : 0;                                     \
      }}
      UNIT_ROW(2, 0x10, env.lodBias, 0.5f),
      UNIT_ROW(5, 0x400, texGen[1].mode, GL_SPHERE_MAP),
      UNIT_ROW(5, 0x1000, texGen[3].mode, GL_REFLECTION_MAP),
      UNIT_ROW(5, 0x2000, env.mode, GL_MODULATE),
      UNIT_ROW(5, 0x4000, env.color[2], 0.5f),
      UNIT_ROW(6, 0x8000, env.combineAlpha, GL_ADD),
      UNIT_ROW(6, 0x10000, env.combineRGB, GL_INTERPOLATE),
      UNIT_ROW(6, 0x40000, env.sourceRGB[1], GL_PREVIOUS),
      UNIT_ROW(6, 0x400000, env.sourceAlpha[2], GL_CONSTANT),
      UNIT_ROW(47, 0x800000, env.operandRGB[0], GL_SRC_ALPHA),
      UNIT_ROW(47, 0x10000000, env.operandAlpha[2], GL_ONE_MINUS_SRC_ALPHA),
      UNIT_ROW(47, 0x20000000, env.rgbScale, 2.0f),
      UNIT_ROW(47, 0x40000000, env.alphaScale, 4.0f),
#undef UNIT_ROW
  };
  return rows;
}

// Takes each row through four updates on one context: value equal to the shadow, value changed,
// same value marked again, value back to zero. The later steps depend on the shadow the earlier
// ones left behind, so their order matters.
TEST(DeltaUpdate, EveryComparedValueIsDroppedUnchangedAndKeptChanged) {
  for (const Row& r : comparedRows()) {
    SCOPED_TRACE(r.name);
    // A new context for each row, so that neither the shadow nor the recording of the row before
    // it can influence the result.
    auto gc = newContext();
    // Unchanged from the zero-filled shadow: dropped, nothing to validate
    // (except the program word, whose summary bit stays set).
    mark(gc.get(), r);
    __glDeltaUpdate(gc.get());
    // A marked program word still leads to a validation call after its bit has been dropped, and
    // its bits do not reach the accumulated block. Both facts need an exemption below.
    const bool programWord = r.kind == Kind::Group && r.index == kGLDirtyProgram;
    // The clamping bits reach the accumulated block before they are settled.
    const bool clampBit = r.kind == Kind::Group && r.index == kGLDirtyFragment && r.bit >= 0x40000000;
    // Holds for the program word too: there a validation is recorded, but without the row's bit.
    EXPECT_FALSE(seen(r));
    if (!clampBit) {
      EXPECT_EQ(accumulated(*gc, r), 0u);
    }
    if (!programWord && !clampBit) {
      EXPECT_TRUE(gSeen.empty());
    }

    // The shadow still holds zero, so the comparison inside the update finds a difference and lets
    // the bit through.
    r.set(*gc, true);
    mark(gc.get(), r);
    __glDeltaUpdate(gc.get());
    EXPECT_TRUE(seen(r));
    if (!programWord) {
      EXPECT_NE(accumulated(*gc, r), 0u);
    }

    // Without this the recording of the previous update would still be the last one. When the
    // update below makes no call, seen() would read that old entry and report the bit as sent.
    gSeen.clear();
    mark(gc.get(), r);  // marked again with the value the device already has
    __glDeltaUpdate(gc.get());
    EXPECT_FALSE(seen(r));

    // The shadow must now hold the changed value for zero to count as a difference. For the
    // viewport row that is 64 in the shadow against 0 in the state.
    r.set(*gc, false);  // and back: a change again
    mark(gc.get(), r);
    __glDeltaUpdate(gc.get());
    EXPECT_TRUE(seen(r));

    // The summary and the unit mask are checked by themselves first, so that a failure names the
    // part left set; the bytewise check then covers the rest of the block.
    const GLDirtyState& p = gc->state.pendingDirty;
    EXPECT_EQ(p.words[kGLDirtySummaryWord], 0u);
    EXPECT_EQ(p.unitMask, 0u);
    EXPECT_TRUE(pendingEmpty(*gc));
  }
}

// The context is untouched apart from the mark, so a bit that arrives here did so without a value
// having changed.
TEST(DeltaUpdate, PassedBitsReachTheDeviceUnchanged) {
  const std::pair<int, uint32_t> passed[] = {
      {34, 0x40},     {34, 0x20000},  {34, 0x80000000}, {35, 0x1},    {35, 0x2},
      {35, 0x4},      {35, 0x400},    {35, 0x800},      {35, 0x1000}, {35, 0x4000},
      {35, 0x20000},  {35, 0x100000}, {35, 0x400000},   {40, 0x10},   {40, 0x400},
      {40, 0x4000000}, {40, 0x8000000}};
  for (auto [word, bit] : passed) {
    SCOPED_TRACE(testing::Message() << word << " " << std::hex << bit);
    auto gc = newContext();
    __glMarkGroupDirty(gc.get(), word, bit);
    __glDeltaUpdate(gc.get());
    // Must stop the test on failure, because the next lines index the first entry.
    ASSERT_EQ(gSeen.size(), 1u);
    // Compared for equality, not masked, so an extra bit added to the word by the update would
    // fail as well.
    EXPECT_EQ(gSeen[0].words[word], bit);
    EXPECT_EQ(gSeen[0].words[kGLDirtySummaryWord], __glDirtySummaryBit(word));
    // The program word never reaches the accumulated block.
    EXPECT_EQ(gc->state.accumulatedDirty.words[word], word == kGLDirtyProgram ? 0u : bit);
  }
}

// The comparison is made at update time against the shadow. Values the field held in between leave
// no trace, only the mark does.
TEST(DeltaUpdate, AToggledValueIsDroppedWhileOtherChangesOfItsWordGoThrough) {
  auto gc = newContext();
  gc->state.depth.depthFunc = GL_GREATER;
  gc->state.depth.depthFunc = 0;  // set and back before the draw
  gc->state.enables.scissorTest = 1;
  __glMarkGroupDirty(gc.get(), 33, kGLDirtyDepthFunc | kGLDirtyScissorTest);
  // Nothing in the fog state has changed, so this word empties completely. Its summary bit has to
  // go with it, which the summary checks below prove for both the pending and the accumulated
  // block.
  __glMarkGroupDirty(gc.get(), 34, kGLDirtyFogMode);
  __glDeltaUpdate(gc.get());
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].words[33], kGLDirtyScissorTest);
  EXPECT_EQ(gSeen[0].words[34], 0u);
  EXPECT_EQ(gSeen[0].words[kGLDirtySummaryWord], kGLSummaryFragment);
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtySummaryWord], kGLSummaryFragment);
}

// NaN compares unequal even to itself, so the value differs from the shadow also after the shadow
// has taken it over. A bytewise comparison would drop the bit from the second round on and fail
// this test.
TEST(DeltaUpdate, ANaNAlphaReferenceIsSentEveryTime) {
  auto gc = newContext();
  gc->state.colorBuffer.alphaRef = std::nanf("");
  // The first round only shows NaN against the zeroed shadow; the second and third compare NaN
  // with the value stored before.
  for (int i = 0; i < 3; ++i) {
    __glMarkGroupDirty(gc.get(), 33, kGLDirtyAlphaFunc);
    __glDeltaUpdate(gc.get());
  }
  ASSERT_EQ(gSeen.size(), 3u);
  for (const GLDirtyState& d : gSeen) EXPECT_EQ(d.words[33], kGLDirtyAlphaFunc);
}

TEST(DeltaUpdate, TheEffectiveStencilRecordIsTwoSidedOnlyWithBothEnables) {
  auto gc = newContext();
  GLStencilState& st = gc->state.stencil;
  // The two source records get different functions, so the effective one tells which of them it
  // was taken from.
  st.stencilSeparate[0].func = GL_LESS;
  st.stencilExtTwoSide[0].func = GL_GREATER;
  // The two-sided enable alone is not enough: with the stencil test off, the effective record
  // still comes from stencilSeparate.
  gc->state.enables.stencilTestTwoSide = 1;
  __glMarkGroupDirty(gc.get(), 33, kGLDirtyStencilAll);
  __glDeltaUpdate(gc.get());
  EXPECT_EQ(st.stencilEffective[0].func, static_cast<uint32_t>(GL_LESS));
  ASSERT_EQ(gSeen.size(), 1u);
  // All stencil bits were marked, but only the front function went from 0 to GL_LESS; the other
  // compared values are still zero and drop out.
  EXPECT_EQ(gSeen[0].words[33], kGLDirtyStencilFuncFront);

  gc->state.enables.stencilTest = 1;
  __glMarkGroupDirty(gc.get(), 33, kGLDirtyStencilAll);
  __glDeltaUpdate(gc.get());
  EXPECT_EQ(st.stencilEffective[0].func, static_cast<uint32_t>(GL_GREATER));
  // The front function is sent again although neither source record was touched: turning on the
  // test switched the source, and the effective value went from GL_LESS to GL_GREATER. The
  // comparison is thus made on the effective record, which the shadow check below confirms.
  EXPECT_EQ(gSeen.back().words[33], kGLDirtyStencilFuncFront | kGLDirtyStencilTest);
  EXPECT_EQ(gc->state.shadow.stencil.stencilEffective[0].func, static_cast<uint32_t>(GL_GREATER));
}

TEST(DeltaUpdate, SeamlessCubeMapsReexamineEveryUnit) {
  auto gc = newContext();
  gc->state.enables.cubeMapSeamless = 1;
  gc->state.textureUnits[3].texGenEnables[0] = 1;
  __glMarkGroupDirty(gc.get(), 35, kGLDirtyCubeMapSeamless);
  // Only unit 3 is marked by hand; the other units come in through the seamless bit.
  __glMarkUnitDirty(gc.get(), 3, kGLUnitTexGenEnableS);
  __glDeltaUpdate(gc.get());
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].unitMask, 1ull << 3);  // units with empty words were removed
  // The accumulated mask keeps the units that were added, including those whose words turned out
  // empty. A set bit in it does not mean that the unit's word holds anything.
  EXPECT_EQ(gc->state.accumulatedDirty.unitMask, kGLAllUnits);
}

// The effective clamp is derived from the requested mode and the bound draw framebuffer, and it is
// the derived value that decides whether anything is sent. In the second case the mode changes
// from 0 to GL_FIXED_ONLY, yet a float object makes the result 0, equal to the shadow, and no
// validation follows.
TEST(DeltaUpdate, ClampingFollowsTheDrawFramebuffer) {
  struct Case {
    const char* name;
    uint32_t fboName;
    uint8_t integerColor, floatColor;
    uint32_t fragmentMode;
    uint8_t vertexClamp, fragmentClamp;
    // True where the expected fragment clamp is 1, since that differs from the 0 in the fresh
    // shadow.
    bool sent;
  };
  const Case cases[] = {
      {"window, fixed only", 0, 0, 0, GL_FIXED_ONLY, 0, 1, true},
      {"float object, fixed only", 5, 0, 1, GL_FIXED_ONLY, 0, 0, false},
      {"float object, true", 5, 0, 1, GL_TRUE, 0, 1, true},
      {"integer object, true", 6, 1, 0, GL_TRUE, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gc = newContext();
    GLFramebufferObject fbo{};
    fbo.name = c.fboName;
    fbo.integerColor = c.integerColor;
    fbo.floatColor = c.floatColor;
    // Points at a local of this iteration, so the context must not be updated once the iteration
    // has ended.
    gc->drawFramebuffer = &fbo;
    gc->state.colorBuffer.clampVertexColor = GL_TRUE;  // only integer objects defeat it
    gc->state.colorBuffer.clampFragmentColor = c.fragmentMode;
    // Only the fragment bit is marked, but the vertex clamp is derived as well. In the second case
    // it goes from 0 to 1 without causing a validation, because its own bit is not pending.
    __glMarkGroupDirty(gc.get(), 33, kGLDirtyClampFragment);
    __glDeltaUpdate(gc.get());
    EXPECT_EQ(gc->state.colorBuffer.effectiveClampFragment, c.fragmentClamp);
    EXPECT_EQ(gc->state.colorBuffer.effectiveClampVertex, c.name[0] == 'i' ? 0 : 1);
    EXPECT_EQ(!gSeen.empty(), c.sent);
    // With nothing recorded there is no last entry to read.
    if (!c.sent) continue;
    // The clamped constant colours go out again with it, unfiltered.
    const GLDirtyState& d = gSeen.back();
    // Alpha reference, blend colour and fog colour are zero in both state and shadow here and
    // would be dropped by the comparison. They have to go out all the same, because the values the
    // device needs depend on the clamp.
    EXPECT_EQ(d.words[33], kGLDirtyClampFragment | kGLDirtyAlphaFunc | kGLDirtyBlendColor);
    EXPECT_EQ(d.words[34], kGLDirtyFogColor);
    EXPECT_EQ(d.unitMask, kGLAllUnits);
    EXPECT_EQ(d.unitWords[47], kGLUnitBorderColor | kGLUnitEnvColor);
    EXPECT_EQ(gc->state.accumulatedDirty.unitWords[0], kGLUnitBorderColor | kGLUnitEnvColor);
    EXPECT_TRUE(pendingEmpty(*gc));
  }
}

TEST(DeltaUpdate, FirstValidationAfterMarkingAllSendsOnlyNonZeroState) {
  auto gc = newContext();
  // One changed value in a group word and one in a light word; everything else that is compared
  // equals the zeroed shadow.
  gc->state.depth.depthFunc = GL_LESS;
  gc->state.lights[2].diffuse[0] = 1.0f;
  __glMarkAllDirty(gc.get());
  __glDeltaUpdate(gc.get());
  ASSERT_EQ(gSeen.size(), 1u);
  const GLDirtyState& d = gSeen[0];
  EXPECT_EQ(d.words[33], kGLDirtyDepthFunc);
  // Bits no state stands behind pass as they are, so every light word stays;
  // of the compared light bits only the changed one survives.
  EXPECT_EQ(d.words[37], 0xffu);
  // The mask 0x7ff keeps bits 0 to 10, the compared bits of a light word. Light 2 has only its
  // diffuse colour left, and light 3 below, with nothing changed, has none.
  EXPECT_EQ(d.words[2] & 0x7ffu, kGLDirtyLightDiffuse);
  EXPECT_EQ(d.words[3] & 0x7ffu, 0u);
  EXPECT_EQ(d.words[38], 0u);
  // These are the bits of word 34 that have no row in comparedRows(), so marking everything leaves
  // them standing.
  EXPECT_EQ(d.words[34], kGLDirtyFogCoordSource | kGLDirtyPolygonStipple | kGLDirtyPrimitiveMode);
  // Pending is clear afterwards; the accumulated block keeps what was marked
  // directly (the pixel word) and what survived.
  const GLDirtyState& p = gc->state.pendingDirty;
  for (uint32_t w : p.words) EXPECT_EQ(w, 0u);
  EXPECT_EQ(p.unitMask, 0u);
  EXPECT_TRUE(pendingEmpty(*gc));
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel], ~0u);
}

// With a limit of zero the comparison of the clip word is skipped altogether, so marked bits reach
// the device although no clip state has changed.
TEST(DeltaUpdate, WithoutClipPlanesTheClipWordPassesUnfiltered) {
  auto gc = newContext();
  gc->limits.maxClipPlanes = 0;
  __glMarkGroupDirty(gc.get(), 38, 0x10001);
  __glDeltaUpdate(gc.get());
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].words[38], 0x10001u);
}

}  // namespace
