// The fixed-function vertex key setters on a bare GL context: the fields
// each writes and when it marks the key changed, the lighting fields, and
// the light bookkeeping, whose incremental updates must always agree with a
// full classification of the lights.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "gl/context.h"
#include "gl/program_arb.h"

namespace {

// Holds one context and one vertex state per test, both raw zeroed memory, so a setter sees just
// the fields that SetUp and the test body fill in.
class VertexKey : public ::testing::Test {
 protected:
  // Zero bytes leave enables off and pointers null. The assignments below then put in GL's own
  // initial values wherever zero would not be one. The table test also calls this by hand, so it
  // must build the whole state from nothing.
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    vs = static_cast<FfVertexState*>(calloc(1, sizeof(FfVertexState)));
    ASSERT_TRUE(gc && vs);
    // Zero would be a usable constant index, so -1 stands for a light that holds none.
    for (int32_t& i : vs->lightIndices) i = -1;
    gc->renderMode = GL_RENDER;
    gc->draw.drawMode = GL_TRIANGLES;
    gc->state.polygon.polygonModeFront = gc->state.polygon.polygonModeBack = GL_FILL;
    gc->state.polygon.cullFaceMode = GL_BACK;
    gc->state.fog.coordSource = GL_FRAGMENT_DEPTH;
    // Constant term 1 with the linear and quadratic terms left at 0 is attenuation that has no
    // effect. The rows that expect pointAttenuation 0 start from this.
    gc->state.point.pointDistanceAttenuation[0] = 1.0f;
    gc->state.lighting.colorControl = GL_SINGLE_COLOR;
    gc->state.lighting.colorMaterialFace = GL_FRONT_AND_BACK;
    gc->state.lighting.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    // A cutoff of 180 is what marks a light as no spot. Any test that wants a spot lowers it, as
    // LightClasses does with 45.
    for (GLLightSource& l : gc->state.lights) l.spotCutoff = 180.0f;
  }
  void TearDown() override {
    free(vs);
    free(gc);
  }
  // The reference points into the current context, so it must not be kept across a TearDown and
  // SetUp pair.
  GLLightSource& light(int i) { return gc->state.lights[i]; }
  // Writes three channels and leaves the fourth as it was.
  static void setRgb(float* c, float v) { c[0] = c[1] = c[2] = v; }

  GLContext* gc = nullptr;
  FfVertexState* vs = nullptr;
};

// One setter run on prepared state: the key fields it must leave and
// whether it marks the key changed. Each row runs twice when `again` is
// set, to show an unchanged result leaves the dirty byte alone.
struct SetterCase {
  const char* name;
  // Runs once per row, before the first run and not between the two, so the second run meets the
  // key the first one left.
  std::function<void(GLContext*, FfVertexState*)> prepare;
  // Called twice on the same state, so any state it builds for itself must come out the same both
  // times. A std::function is needed because one row captures a local by reference.
  std::function<void(GLContext*, FfVertexState*)> run;
  std::function<bool(const FfVertexKey&)> expect;
  bool dirty;        // after the first run
  // True for setters that mark the key on each call, false for those that first compare with what
  // the key already holds.
  bool dirtyAgain;   // after a second run on the same state
};

// Rows are independent: each gets a fresh context and state, so their order does not matter and
// none sees bits written by another.
TEST_F(VertexKey, SettersWriteTheirFieldsAndMarkChanges) {
  auto none = [](GLContext*, FfVertexState*) {};
  GLProgramARB arbFog{};
  // Bit 5 is the fog coordinate attribute, the same bit the current-value row passes as 0x20 in
  // constantMask. The object must outlive the table, because the last row's lambda refers to it.
  arbFog.attributeMask = 0x20;
  const SetterCase cases[] = {
      {"fog coordinate source", [](GLContext* g, FfVertexState*) { g->state.fog.coordSource = GL_FOG_COORDINATE; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetFogSourceKey(g, v); },
       [](const FfVertexKey& k) { return k.fogSource == 1; }, true, true},
      {"depth fog source", none, [](GLContext* g, FfVertexState* v) { __glQ7ExcSetFogSourceKey(g, v); },
       [](const FfVertexKey& k) { return k.fogSource == 2; }, true, true},
      {"fog output", [](GLContext* g, FfVertexState*) { g->state.enables.fog = 1; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetVertexFogKey(g, v); },
       [](const FfVertexKey& k) { return k.fogOutput == 1; }, true, true},
      {"points draw", [](GLContext* g, FfVertexState*) { g->draw.drawMode = GL_POINTS; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointModeKey(g, v); },
       [](const FfVertexKey& k) { return k.pointSize == 1; }, true, false},
      {"point polygon mode", [](GLContext* g, FfVertexState*) { g->state.polygon.polygonModeFront = GL_POINT; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointModeKey(g, v); },
       [](const FfVertexKey& k) { return k.pointSize == 1; }, true, false},
      {"triangles draw", none, [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointModeKey(g, v); },
       [](const FfVertexKey& k) { return k.pointSize == 0; }, false, false},
      {"attenuation (1, 0, 0)", none,
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointAttenuationKey(g, v, 0x10000000); },
       [](const FfVertexKey& k) { return k.pointAttenuation == 0; }, false, false},
      {"attenuation (1, 0.5, 0)", [](GLContext* g, FfVertexState*) { g->state.point.pointDistanceAttenuation[1] = 0.5f; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointAttenuationKey(g, v, 0x10000000); },
       [](const FfVertexKey& k) { return k.pointAttenuation == 1; }, true, false},
      {"attenuation bit not marked", [](GLContext* g, FfVertexState*) { g->state.point.pointDistanceAttenuation[2] = 2.0f; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetPointAttenuationKey(g, v, 0x00800000); },
       [](const FfVertexKey& k) { return k.pointAttenuation == 0; }, false, false},
      {"normalize off", none, [](GLContext* g, FfVertexState* v) { __glQ7ExcSetNormalizeKey(g, v); },
       [](const FfVertexKey& k) { return k.normalize == 0; }, true, true},
      {"colour sum unlit", [](GLContext* g, FfVertexState*) { g->state.enables.colorSum = 1; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetSecondaryColorKey(g, v); },
       [](const FfVertexKey& k) { return k.secondaryColor == 1; }, true, true},
      {"colour sum lit", [](GLContext* g, FfVertexState*) { g->state.enables.colorSum = g->state.enables.lighting = 1; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetSecondaryColorKey(g, v); },
       [](const FfVertexKey& k) { return k.secondaryColor == 0; }, true, true},
      {"texture matrix not identity",
       [](GLContext*, FfVertexState*) {},
       [](GLContext* g, FfVertexState* v) {
         // Static because the matrix stack keeps a pointer to it after the lambda has returned.
         static GLMatrix m{};
         m.matrix.matrixClass = 0;
         // Unit 4 is used so that the row can also check texMatrix0to2 stays 0, which shows the
         // code went to the field for the later units.
         g->matrices.textureStacks[4].top = &m;
         __glQ7ExcSetTexUnitVertexKey(g, v, 4);
       },
       [](const FfVertexKey& k) { return __glQ7ExcKeyTexMatrix(k, 4) == 1 && k.texMatrix0to2 == 0; }, true, true},
      {"unit 0 in 3D colour texture feedback",
       [](GLContext* g, FfVertexState*) { g->renderMode = GL_FEEDBACK; g->feedback.feedbackType = GL_3D_COLOR_TEXTURE; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetTexCoordOutputKey(g, v, 0); __glQ7ExcSetTexCoordOutputKey(g, v, 1); },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 1; }, true, true},
      {"unit with a texture target",
       [](GLContext* g, FfVertexState*) {
         // Both targets are needed for the output bit: the enabled one and the resolved one. The
         // next row sets the enabled one alone and expects the bit to be off.
         g->state.textureUnits[6].enabledTarget = kGLTarget2D;
         g->state.textureUnits[6].resolvedTarget = kGLTarget2D;
       },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetTexCoordOutputKey(g, v, 6); },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 0x40; }, true, true},
      {"unit enabled with an incomplete texture",
       [](GLContext* g, FfVertexState* v) {
         g->state.textureUnits[6].enabledTarget = kGLTarget2D;
         // The bit for unit 6 starts set, so the row proves that the setter clears it. Starting
         // from 0, a setter that did nothing would pass too.
         v->key.texCoordOutputs = 0x40;
       },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetTexCoordOutputKey(g, v, 6); },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 0; }, true, true},
      {"current values of normal, colour and set 1",
       [](GLContext* g, FfVertexState*) { g->draw.drawRecord.constantMask = 0x4 | 0x8 | 0x200; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetVertexLayoutKey(g, v); },
       [](const FfVertexKey& k) { return k.currentValueLayout == (kFfLayoutNormal | kFfLayoutColor | kFfLayoutTexCoord0 << 1); },
       true, false},
      {"current fog coordinate clears the layout",
       [](GLContext* g, FfVertexState* v) { v->key.currentValueLayout = kFfLayoutColor; g->draw.drawRecord.constantMask = 0x8 | 0x20; },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetVertexLayoutKey(g, v); },
       [](const FfVertexKey& k) { return k.currentValueLayout == 0; }, true, false},
      {"streamed set 7 with two components",
       [](GLContext* g, FfVertexState* v) {
         // Set 0 is not in the stream, so its size of 3 must survive. The setter rewrites the sets
         // that the stream supplies and leaves the others.
         __glQ7ExcKeySetTexCoordSize(v->key, 0, 3);
         g->draw.streamGroupCount = 1;
         g->draw.streamGroups[0].count = 2;
         // Texture sets 0 to 7 are attributes 8 to 15, so 15 is set 7. Sizes take three bits each,
         // which puts set 7 at bit 3 of texCoordSizes6to7: two components read back as 2 << 3 =
         // 16.
         g->draw.streamGroups[0].descs[0].attribute = 15;
         g->draw.streamGroups[0].descs[0].components = 2;
         g->draw.streamGroups[0].descs[1].attribute = 3;  // colour: no size code
         g->draw.streamGroups[0].descs[1].components = 4;
       },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetVertexInputKey(g, v); },
       [](const FfVertexKey& k) { return __glQ7ExcKeyTexCoordSize(k, 7) == 2 && __glQ7ExcKeyTexCoordSize(k, 0) == 3 && k.texCoordSizes6to7 == 2 << 3; },
       true, false},
      {"units of an ATI fragment shader",
       [](GLContext* g, FfVertexState* v) { g->state.textureUnits[2].enabledTarget = kGLTarget3D; v->key.texCoordOutputs = 0x81; __glQ7ExcKeySetTexCoordSize(v->key, 0, 2); },
       [](GLContext* g, FfVertexState* v) { __glQ7ExcSetTexCoordOutputsFromUnits(g, v); },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 0x4 && __glQ7ExcKeyTexCoordSize(k, 2) == 4 && __glQ7ExcKeyTexCoordSize(k, 0) == 0; },
       true, true},
      {"sets of an ARB fragment program",
       [](GLContext*, FfVertexState* v) { v->key.texCoordOutputs = 0x22; __glQ7ExcKeySetTexCoordSize(v->key, 5, 3); __glQ7ExcKeySetTexCoordSize(v->key, 1, 2); },
       [](GLContext* g, FfVertexState* v) {
         GLProgramARB p{};
         // Bits 8 and 10 are set, and set n is bit 8 + n.
         p.attributeMask = 0x500;  // sets 0 and 2
         __glQ7ExcSetTexCoordOutputsFromProgramARB(g, v, &p);
       },
       [](const FfVertexKey& k) {
         // The key began with sets 1 and 5 (0x22). Set 1 lies below the highest set the program
         // reads, so it is cleared along with its size. Set 5 lies above it and keeps both its bit
         // and its size of 3. Sets 0 and 2 get size 4.
         return k.texCoordOutputs == (0x5 | 0x20) && __glQ7ExcKeyTexCoordSize(k, 0) == 4 &&
                __glQ7ExcKeyTexCoordSize(k, 1) == 0 && __glQ7ExcKeyTexCoordSize(k, 2) == 4 &&
                __glQ7ExcKeyTexCoordSize(k, 5) == 3;
       },
       true, true},
      {"ARB program reading no set",
       [](GLContext*, FfVertexState* v) { v->key.texCoordOutputs = 0x3; },
       [](GLContext* g, FfVertexState* v) { GLProgramARB p{}; __glQ7ExcSetTexCoordOutputsFromProgramARB(g, v, &p); },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 0x3; }, true, true},
      {"GLSL fragment inputs",
       [](GLContext*, FfVertexState*) {},
       [](GLContext* g, FfVertexState* v) {
         GLProgramObject p{};
         // Bit 9 becomes output bit 1, hence the expected 0x2. The mask holds no fog input, so
         // fogOutput must stay 0.
         p.texCoordInputMask = 0x200 | 0x10;  // set 1, secondary colour
         __glQ7ExcSetTexCoordOutputsFromProgram(g, v, &p);
         __glQ7ExcSetProgramOutputKey(g, v, &p);
       },
       [](const FfVertexKey& k) { return k.texCoordOutputs == 0x2 && k.secondaryColor == 1 && k.fogOutput == 0; },
       true, true},
      {"ARB fog coordinate", none,
       [&arbFog](GLContext* g, FfVertexState* v) { __glQ7ExcSetProgramFogKey(g, v, &arbFog); },
       [](const FfVertexKey& k) { return k.fogOutput == 1; }, true, true},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest calls SetUp and TearDown once per test, not per row. Freeing first releases the state
    // of the previous row, or the one gtest made, and the state built for the last row is left for
    // gtest's own TearDown.
    TearDown();
    SetUp();
    c.prepare(gc, vs);
    c.run(gc, vs);
    EXPECT_TRUE(c.expect(vs->key));
    EXPECT_EQ(vs->dirty, c.dirty ? 1 : 0);
    // Cleared so that the second check sees only what the second run marks.
    vs->dirty = 0;
    c.run(gc, vs);
    EXPECT_TRUE(c.expect(vs->key));
    EXPECT_EQ(vs->dirty, c.dirtyAgain ? 1 : 0);
  }
}

// The texture-coordinate sizes follow the stream layout: a new layout (its
// generation moved) sets them again, as does a key whose sizes a reset or
// another setter changed; the same layout and the key as it was left change
// nothing.
TEST_F(VertexKey, TheInputSizesFollowANewStreamLayoutAndAKeyChangedElsewhere) {
  GLDrawState& d = gc->draw;
  d.streamGroupCount = 1;
  d.streamGroups[0].count = 1;
  d.streamGroups[0].descs[0].attribute = 15;
  d.streamGroups[0].descs[0].components = 2;
  // This first call gives the setter a layout to remember. The rows below are measured against it.
  __glQ7ExcSetVertexInputKey(gc, vs);
  ASSERT_EQ(__glQ7ExcKeyTexCoordSize(vs->key, 7), 2u);
  struct InputSizeCase {
    const char* name;
    void (*change)(GLContext*, FfVertexState*);
    // The rows share one state and build on each other: the second one raises the size to 3, and
    // the later ones expect 3 because the stream still has three components. Reordering them
    // changes the expected values.
    uint32_t size;
    bool dirty;
  };
  const InputSizeCase cases[] = {
      {"nothing changed", [](GLContext*, FfVertexState*) {}, 2, false},
      {"a new layout with three components",
       [](GLContext* g, FfVertexState*) {
         g->draw.streamGroups[0].descs[0].components = 3;
         // Moving the generation is how a changed layout is announced. The components are edited
         // in place, so the pointers and counts look the same as before.
         ++g->draw.streamGeneration;
       },
       3, true},
      {"a new layout of the same sizes",
       [](GLContext* g, FfVertexState*) { ++g->draw.streamGeneration; }, 3, false},
      {"the key reset", [](GLContext*, FfVertexState* v) { v->key = {}; }, 3, true},
      {"another setter wrote the set's size",
       [](GLContext*, FfVertexState* v) { __glQ7ExcKeySetTexCoordSize(v->key, 7, 4); }, 3, true},
  };
  for (const InputSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before the change rather than after it. The changes touch the stream or the key
    // alone, so a set byte afterwards comes from the setter.
    vs->dirty = 0;
    c.change(gc, vs);
    __glQ7ExcSetVertexInputKey(gc, vs);
    EXPECT_EQ(__glQ7ExcKeyTexCoordSize(vs->key, 7), c.size);
    EXPECT_EQ(vs->dirty, c.dirty ? 1 : 0);
  }
}

TEST_F(VertexKey, NormalizeMarksTheNormalMatrixEitherWay) {
  // Starts with on, then goes to off, so the second pass is a real change of the enable and not a
  // repeat of the initial state.
  for (uint8_t on : {uint8_t(1), uint8_t(0)}) {
    // Without this reset the mark from the first pass would still be there and would satisfy the
    // second check.
    vs->recompute = 0;
    gc->state.enables.normalize = on;
    __glQ7ExcSetNormalizeKey(gc, vs);
    EXPECT_EQ(vs->key.normalize, on);
    EXPECT_TRUE(vs->recompute & kFfRecomputeNormalMatrix);
  }
}

TEST_F(VertexKey, TexGenWritesTheMarkedCoordinatesOnly) {
  // The modes live in the texture unit objects and the enables in the GL state, so a test must
  // fill in both places for the same unit.
  GLTexGenCoord* gen = gc->textures.units[3].texGen;
  uint8_t* on = gc->state.textureUnits[3].texGenEnables;
  gen[0].mode = GL_SPHERE_MAP;
  gen[1].mode = GL_NORMAL_MAP;
  gen[3].mode = GL_EYE_LINEAR;
  // R, index 2, stays disabled throughout, so its three bits remain 0 even when all the bits are
  // marked.
  on[0] = on[1] = on[3] = 1;
  // S by its enable bit, Q by its mode bit; T is not marked.
  __glQ7ExcSetTexGenKey(gc, vs, 0x20 | 0x1000, 3);
  // Each coordinate has a three-bit code, S at bit 0, T at 3, R at 6 and Q at 9. Sphere map is 3
  // and eye linear is 2, giving 3 + 1024 = 1027. T is enabled but contributes nothing until it is
  // marked.
  EXPECT_EQ(__glQ7ExcKeyTexGen(vs->key, 3), 3u | 2u << 9);
  EXPECT_EQ(vs->key.texGen3High, 1u);  // bit 10 of unit 3 lives in the last word
  EXPECT_EQ(vs->dirty, 1);
  vs->dirty = 0;
  // 0x1FE0 is bits 5 to 12: four enable bits from 0x20 up, then four mode bits from 0x200 up. With
  // all marked, T now adds normal map, 5 << 3 = 40, for 1067.
  __glQ7ExcSetTexGenKey(gc, vs, 0x1FE0, 3);
  EXPECT_EQ(__glQ7ExcKeyTexGen(vs->key, 3), 3u | 5u << 3 | 2u << 9);
  EXPECT_EQ(vs->dirty, 1);
  vs->dirty = 0;
  // The same marks with the same modes and enables give the same code, so the key must not be
  // marked.
  __glQ7ExcSetTexGenKey(gc, vs, 0x1FE0, 3);
  EXPECT_EQ(vs->dirty, 0);
  on[0] = 0;
  // Turning S off with its enable bit marked zeroes its code alone. T and Q keep theirs: 40 + 1024
  // = 1064.
  __glQ7ExcSetTexGenKey(gc, vs, 0x20, 3);
  EXPECT_EQ(__glQ7ExcKeyTexGen(vs->key, 3), 5u << 3 | 2u << 9);
  // Unit 3 is split across two words, so this checks that its writes did not spill into a
  // neighbour's bits.
  for (uint32_t u : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_EQ(__glQ7ExcKeyTexGen(vs->key, u), 0u);
}

TEST_F(VertexKey, LitFacesAndColourMaterial) {
  gc->state.enables.lighting = 1;
  gc->state.lighting.twoSide = 1;
  gc->state.enables.cullFace = 1;
  const struct {
    uint32_t cull;
    // Bit 0 is the front face and bit 1 the back face. Culling the front leaves 2, culling the
    // back leaves 1, and culling both leaves nothing to light.
    uint32_t faces;
  } cull[] = {{GL_FRONT_AND_BACK, 0}, {GL_FRONT, 2}, {GL_BACK, 1}};
  for (const auto& c : cull) {
    gc->state.polygon.cullFaceMode = c.cull;
    __glQ7ExcSetLitFacesKey(gc, vs);
    EXPECT_EQ(vs->key.litFaces, c.faces) << std::hex << c.cull;
  }
  gc->state.enables.cullFace = 0;
  // 0x10 marks the two-sided setting. With culling off and two sides on, both bits are set, which
  // is 3; one-sided lighting then drops to the front bit.
  __glQ7ExcSetLightModelKey(gc, vs, 0x10);
  EXPECT_EQ(vs->key.litFaces, 3u);
  gc->state.lighting.twoSide = 0;
  __glQ7ExcSetLightModelKey(gc, vs, 0x10);
  EXPECT_EQ(vs->key.litFaces, 1u);

  gc->state.enables.colorMaterial = 1;
  // 0x80000 marks the enable and 0x40000 the face or mode. The face and mode here are the SetUp
  // values, so both sides get the same code.
  __glQ7ExcSetLightModelKey(gc, vs, 0x80000);
  EXPECT_EQ(vs->key.frontColorMaterial, kFfColorMaterialAmbientDiffuse);
  EXPECT_EQ(vs->key.backColorMaterial, kFfColorMaterialAmbientDiffuse);
  gc->state.lighting.colorMaterialFace = GL_BACK;
  gc->state.lighting.colorMaterialMode = GL_EMISSION;
  __glQ7ExcSetLightModelKey(gc, vs, 0x40000);
  // Moving colour material to the back face must also clear the front code written before, not
  // just write the new one.
  EXPECT_EQ(vs->key.frontColorMaterial, 0u);
  EXPECT_EQ(vs->key.backColorMaterial, kFfColorMaterialEmission);
  // Disabled: a parameter change alone keeps the codes, the enable clears them.
  gc->state.enables.colorMaterial = 0;
  __glQ7ExcSetLightModelKey(gc, vs, 0x40000);
  EXPECT_EQ(vs->key.backColorMaterial, kFfColorMaterialEmission);
  __glQ7ExcSetLightModelKey(gc, vs, 0x80000);
  EXPECT_EQ(vs->key.backColorMaterial, 0u);
  // Local viewer and single colour.
  gc->state.lighting.localViewer = 1;
  vs->dirty = 0;
  // 0x8 marks the local viewer and 0x20 the colour control. The latter is still GL_SINGLE_COLOR
  // from SetUp, so singleColor goes to 1.
  __glQ7ExcSetLightModelKey(gc, vs, 0x8 | 0x20);
  EXPECT_EQ(vs->key.localViewer, 1u);
  EXPECT_EQ(vs->key.singleColor, 1u);
  EXPECT_EQ(vs->dirty, 1);
}

TEST_F(VertexKey, LightingOnAndOff) {
  gc->state.enables.colorSum = 1;
  // Preset as unlit drawing with colour sum would leave it, so the check after enabling lighting
  // proves that it is cleared.
  vs->key.secondaryColor = 1;
  light(0).enabled = 1;
  setRgb(light(0).diffuse, 1.0f);
  // Word 37 holds one bit per light with a pending change. Turning lighting on classifies all the
  // lights, which already covers such changes, so the setter is expected to clear the word.
  gc->state.pendingDirty.words[37] = 0x1;
  gc->state.enables.lighting = 1;
  __glQ7ExcSetLightingKey(gc, vs);
  EXPECT_EQ(vs->key.lighting, 1u);
  EXPECT_EQ(vs->key.secondaryColor, 0u);
  EXPECT_EQ(vs->key.litFaces, 1u);
  EXPECT_EQ(vs->key.singleColor, 1u);
  // Light 0 is directional, has no specular colour and is no spot, which is class 0.
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs->key, 0), 1u);
  EXPECT_EQ(gc->state.pendingDirty.words[37], 0u);

  // Plays the part of the constants code handing out an index, so that turning lighting off has
  // something to take back.
  vs->lightIndices[0] = 0;
  gc->state.enables.lighting = 0;
  vs->dirty = 0;
  __glQ7ExcSetLightingKey(gc, vs);
  EXPECT_EQ(vs->key.lighting, 0u);
  // Colour sum is still enabled, so the secondary colour returns once lighting no longer supplies
  // it.
  EXPECT_EQ(vs->key.secondaryColor, 1u);
  EXPECT_EQ(vs->key.litFaces, 0u);
  EXPECT_EQ(vs->key.frontColorMaterial | vs->key.backColorMaterial, 0u);
  EXPECT_EQ(vs->key.lightCountsLow | vs->key.lightCountsHigh, 0u);
  EXPECT_EQ(vs->countedMask | vs->specularMask, 0u);
  EXPECT_EQ(vs->lightIndices[0], -1);
  EXPECT_EQ(vs->dirty, 1);
}

TEST_F(VertexKey, LightClasses) {
  // 0: black but enabled, not counted. 1: directional spot: class 2.
  // 2: local with specular: class 5. 3: disabled.
  for (int i = 0; i < 4; ++i) light(i).enabled = i != 3;
  light(1).spotCutoff = 45.0f;
  setRgb(light(1).diffuse, 0.5f);
  light(2).position[3] = 1.0f;
  setRgb(light(2).specular, 1.0f);
  // A light with colour but no enable must still be left out, the opposite case to light 0.
  setRgb(light(3).ambient, 1.0f);
  __glQ7ExcClassifyLights(gc, vs);
  EXPECT_EQ(vs->countedMask, 0x6u);
  EXPECT_EQ(vs->specularMask, 0x4u);
  EXPECT_EQ(vs->lightClasses[1], kFfLightSpot);
  EXPECT_EQ(vs->lightClasses[2], kFfLightSpecular | kFfLightLocal);
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs->key, 2), 1u);
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs->key, 5), 1u);
  // The low word has two bits per class: one light of class 2 sits at bit 4, and one of class 5 at
  // bit 10.
  EXPECT_EQ(vs->key.lightCountsLow, 1u << 4 | 1u << 10);

  // Eight lights of one class: a count of 8, low bits 0 and high bits 2.
  for (int i = 0; i < 8; ++i) {
    // Each field that decides the class is set again, because the lights still carry the spot,
    // specular and disabled settings from the first half.
    light(i).enabled = 1;
    setRgb(light(i).diffuse, 1.0f);
    setRgb(light(i).specular, 0.0f);
    light(i).position[3] = 1.0f;
    light(i).spotCutoff = 180.0f;
  }
  __glQ7ExcClassifyLights(gc, vs);
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs->key, kFfLightLocal), 8u);
  EXPECT_EQ(vs->key.lightCountsLow, 0u);
  // Eight does not fit in the low two bits, so it is split as 8 = 2 << 2. The upper part, 2, sits
  // at bit 2, the place of class 1.
  EXPECT_EQ(vs->key.lightCountsHigh, 2u << 2);
}

TEST_F(VertexKey, DiffuseChangeLeavesKeyUntouched) {
  light(0).enabled = 1;
  setRgb(light(0).diffuse, 1.0f);
  __glQ7ExcClassifyLights(gc, vs);
  const FfVertexKey before = vs->key;
  vs->dirty = 0;
  // The colour changes but is still not black, so the light stays counted in the same class. Only
  // a change to or from black could move the counts.
  setRgb(light(0).diffuse, 0.25f);
  gc->state.pendingDirty.words[0] = 0x4;
  gc->state.pendingDirty.words[37] = 0x1;
  __glQ7ExcSetLightKey(gc, vs);
  // Compares the whole key byte by byte, so a stray write to a field the test does not name is
  // caught as well.
  EXPECT_EQ(std::memcmp(&before, &vs->key, sizeof before), 0);
  EXPECT_EQ(vs->dirty, 0);
}

// Random light changes, each marked the way the GL side marks it: after
// every incremental update the key's counts and the bookkeeping equal a
// full classification of the same state.
TEST_F(VertexKey, IncrementalUpdatesMatchFullClassification) {
  // A fixed seed makes a failing step number reproducible from run to run.
  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int i = 0; i < 8; ++i) {
    light(i).enabled = pick(2);
    setRgb(light(i).diffuse, float(pick(2)));
    setRgb(light(i).specular, float(pick(2)));
    light(i).position[3] = float(pick(2));
    light(i).spotCutoff = pick(2) ? 180.0f : 30.0f;
  }
  gc->state.enables.lighting = 1;
  // Going from unlit to lit classifies all the lights, which gives the incremental path a correct
  // starting point.
  __glQ7ExcSetLightingKey(gc, vs);
  GLDirtyState& d = gc->state.pendingDirty;
  // A second state of its own, so that the full classification cannot repair the bookkeeping under
  // test.
  auto* reference = static_cast<FfVertexState*>(calloc(1, sizeof(FfVertexState)));
  ASSERT_NE(reference, nullptr);
  for (int step = 0; step < 4000; ++step) {
    // One to three changes before each validation.
    for (uint32_t n = 1 + pick(3); n; --n) {
      // The same light may be picked more than once in a step, so changes can pile up or cancel
      // out before the setter runs.
      const uint32_t i = pick(8);
      GLLightSource& l = light(int(i));
      uint32_t bit = 0;
      switch (pick(7)) {
        case 0: l.enabled = !l.enabled; bit = 0x1; break;
        case 1: l.position[3] = l.position[3] != 0.0f ? 0.0f : 1.0f; bit = 0x10; break;
        case 2: l.spotCutoff = l.spotCutoff == 180.0f ? 90.0f : 180.0f; bit = 0x400; break;
        // One channel at a time, so a light often goes from one lit channel to another and turns
        // black only when its last one reaches 0.
        case 3: l.specular[pick(3)] = float(pick(2)); bit = 0x8; break;
        case 4: l.diffuse[pick(3)] = float(pick(2)); bit = 0x4; break;
        case 5: l.ambient[pick(3)] = float(pick(2)); bit = 0x2; break;
        default: l.spotExponent += 1.0f; bit = 0x200; break;  // no class change
      }
      d.words[i] |= bit;
      // Both marks are needed: word i says which fields of light i changed, and word 37 says which
      // lights to look at.
      d.words[37] |= 1u << i;
    }
    const uint32_t low = vs->key.lightCountsLow, high = vs->key.lightCountsHigh;
    vs->dirty = 0;
    __glQ7ExcSetLightKey(gc, vs);
    // The byte must be set exactly when the counts moved. Two lights that trade classes change the
    // bookkeeping but not the counts, so the key stays unmarked.
    EXPECT_EQ(vs->dirty, low != vs->key.lightCountsLow || high != vs->key.lightCountsHigh);
    // The test clears the marks itself, so that the next step's update sees only that step's
    // changes.
    for (int i = 0; i < 8; ++i) d.words[i] = 0;
    d.words[37] = 0;

    // The copy is taken after the update, and the classification then overwrites its results from
    // the same GL state.
    std::memcpy(reference, vs, sizeof *reference);
    __glQ7ExcClassifyLights(gc, reference);
    ASSERT_EQ(vs->key.lightCountsLow, reference->key.lightCountsLow) << "step " << step;
    ASSERT_EQ(vs->key.lightCountsHigh, reference->key.lightCountsHigh) << "step " << step;
    ASSERT_EQ(vs->countedMask, reference->countedMask) << "step " << step;
    ASSERT_EQ(vs->specularMask, reference->specularMask) << "step " << step;
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(vs->lightClasses[i], reference->lightClasses[i]) << "step " << step << " light " << i;
      // Uncounted lights hold no constant index; the constants code gives
      // counted ones theirs.
      if (!(vs->countedMask >> i & 1)) ASSERT_EQ(vs->lightIndices[i], -1);
      else if (vs->lightIndices[i] < 0) vs->lightIndices[i] = i;
    }
  }
  free(reference);
}

}  // namespace
