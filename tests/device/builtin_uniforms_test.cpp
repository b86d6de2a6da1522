// The GLSL built-in uniforms: the generated name table, the full writer
// (matrix forms, stale inverses, several stages), the dirty-driven update
// (what a state change rewrites and what it leaves), and the values with
// special rules (clamped colours, fog scale, the rectangle-texture size).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "device/builtin_uniforms.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "device/program_state.h"
#include "device_gen/builtin_uniform_table.h"
#include "gl/context.h"
#include "gl/matrix.h"
#include "gl/texture_image.h"

namespace {

// The table is checked three ways: by group size, by uniqueness of names, and by probing single
// entries for their group, index and bit.
TEST(BuiltinUniformTable, GroupsHoldTheirBindingsAndLightsAreWrittenOutPerLight) {
  const uint32_t sizes[5] = {14, 18, 14, 21, 13};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(kBuiltinUniformGroupSizes[g], sizes[g]) << g;
  // Light and unit bindings take one row for each of eight lights or units, so the total is 14 +
  // 144 + 112 + 21 + 13 = 304 rows.
  EXPECT_EQ(std::size(kBuiltinUniformNames), 14u + 8 * 18 + 8 * 14 + 21 + 13);
  std::set<std::string> unique;
  // Rows of the unit group are left out of the uniqueness check, so a name repeated there is
  // accepted.
  for (const BuiltinUniformName& n : kBuiltinUniformNames)
    if (n.group != kBuiltinUnitGroup) {
      EXPECT_TRUE(unique.insert(n.name).second) << n.name;
    }
  struct Probe {
    const char* name;
    uint8_t group, index;
    uint32_t bit;
  };
  // An entry's bit is 1 shifted by its position in its group. Four of the probes sit at a group's
  // end: 0x2000 is bit 13 of 14 matrix bindings, 0x20000 bit 17 of 18 light bindings, 0x100000 bit
  // 20 of 21 state bindings and 0x1000 bit 12 of 13 material bindings.
  const Probe probes[] = {{"gl_ModelViewProjectionMatrix", kBuiltinMatrixGroup, 0, 0x100},
                          {"gl_NormalScale", kBuiltinMatrixGroup, 0, 0x2000},
                          {"gl_LightSource[7].spotCosCutoff", kBuiltinLightGroup, 7, 0x100},
                          {"gl_BackLightProduct[3].specular", kBuiltinLightGroup, 3, 0x20000},
                          {"gl_Fog.scale", kBuiltinStateGroup, 0, 0x100000},
                          {"gl_BackLightModelProduct.sceneColor", kBuiltinMaterialGroup, 0, 0x1000}};
  for (const Probe& p : probes) {
    // The scan keeps the last match. The probed names lie outside the unit group and are unique,
    // so the last match is also the only one.
    const BuiltinUniformName* found = nullptr;
    for (const BuiltinUniformName& n : kBuiltinUniformNames)
      if (!strcmp(n.name, p.name)) found = &n;
    ASSERT_NE(found, nullptr) << p.name;
    EXPECT_EQ(found->group, p.group) << p.name;
    EXPECT_EQ(found->index, p.index) << p.name;
    EXPECT_EQ(found->bit, p.bit) << p.name;
  }
  bool rect = false;
  for (const BuiltinUniformName& n : kBuiltinUniformNames)
    rect |= n.group == kBuiltinUnitGroup && n.bit == 0x2000 && !strcmp(n.name, "gl_Q7RectTextureConstant");
  EXPECT_TRUE(rect);
}

// The counter is a global because the matrix operation table takes a plain function. SetUp resets
// it for each test.
int gInverts = 0;
// It forwards to the real inversion, so tests can check the number of calls and the resulting
// values in the same run.
void countingInvert(GLMatrixValue* dst, const GLMatrixValue* src) {
  ++gInverts;
  __glInvertMatrix(dst, src);
}

// A context with modelview, projection and texture-0 records, and a program
// with one 256-byte uniform buffer in slot 0 of each stage.
class BuiltinUniforms : public ::testing::Test {
 protected:
  void SetUp() override {
    gInverts = 0;
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    program = static_cast<GLProgramObject*>(calloc(1, sizeof(GLProgramObject)));
    ASSERT_TRUE(gc && program);
    gc->matrices.ops.invert = countingInvert;
    // The stack tops point at members of the fixture, so TearDown frees only the context and the
    // program.
    gc->matrices.modelviewStack.top = &modelview;
    gc->matrices.projectionStack.top = &projection;
    gc->matrices.textureStacks[0].top = &texture;
    gc->limits.maxLights = 8;
    gc->state.shading.currentProgram = program;
    for (int s = 0; s < 3; ++s) {
      // Each stage gets 64 floats, which is 256 bytes, and 16 dirty bytes, one for each group of
      // four floats. Float 20 therefore belongs to dirty byte 5.
      storage[s] = {nullptr, sizeof data[s], reinterpret_cast<uint8_t*>(data[s]), dirty[s]};
      program->uniformBufferTable[s][0] = {0, 0, &storage[s]};
    }
    // With this field at zero the update returns without writing, so each test needs it set to see
    // any value arrive.
    program->builtinPresence = 1;
    // A modelview that is a scale by 2, 4, 8 and a translation.
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    memcpy(modelview.matrix.m, m, sizeof m);
    // Both inverses start stale, so a test can tell from the counter whether a writer recomputed
    // one and from the flag whether it stored the result.
    modelview.inverseStale = 1;
    projection.inverseStale = 1;
    __glMakeIdentity(&projection.matrix);
    // The combined matrix is filled by hand. With an identity projection the product equals the
    // modelview, so the two share their expected values.
    memcpy(modelview.combined.m, m, sizeof m);
  }
  void TearDown() override {
    free(program);
    free(gc);
  }
  // Binding `b` read by stage s at dword `offset` of its buffer 0.
  static void place(BuiltinUniformBinding& b, int s, uint32_t offset) {
    b.used[s] = 1;
    b.buffer[s] = 0;
    b.offset[s] = offset;
  }
  // Values, dirty bytes and changed flags are cleared together, so whatever is set afterwards
  // comes from the next write. The pending dirty words are left as they are.
  void clearBuffers() {
    memset(data, 0, sizeof data);
    memset(dirty, 0, sizeof dirty);
    for (int s = 0; s < 3; ++s) program->uniformBufferTable[s][0].changed = 0;
  }
  void update() { __glQ7ExcUpdateBuiltinUniforms(gc, nullptr, program); }
  GLDirtyState& pending() { return gc->state.pendingDirty; }

  GLContext* gc = nullptr;
  GLProgramObject* program = nullptr;
  GLMatrix modelview{}, projection{}, texture{};
  float data[3][64] = {};
  uint8_t dirty[3][16] = {};
  GLUniformStorage storage[3];
};

TEST_F(BuiltinUniforms, TheFullWriteGivesEachFormItsOwnPlaceAndRecomputesAStaleInverseOnce) {
  GLBuiltinUniforms& t = program->builtins;
  // Bit n of the flags enables binding n of the group, so 0x1, 0x4, 0x8 and 0x1000 go with entries
  // 0, 2, 3 and 12. A binding is placed separately for each stage that reads it.
  t.matrixFlags = 0x1 | 0x4 | 0x8 | 0x1000;
  place(t.matrix[0], kGLUniformVertex, 0);
  place(t.matrix[2], kGLUniformVertex, 16);
  place(t.matrix[3], kGLUniformVertex, 32);
  place(t.matrix[12], kGLUniformVertex, 48);
  place(t.matrix[0], kGLUniformFragment, 20);  // the fragment stage reads it elsewhere
  // The fill value occurs nowhere in the expected results, so a float that was skipped can be told
  // from one written as zero.
  for (int i = 0; i < 64; ++i) data[kGLUniformVertex][i] = -1.0f;
  __glQ7ExcWriteAllBuiltinUniforms(gc, program);
  // Three of the placed forms need the inverse, yet it is computed once: the first one clears the
  // stale flag and the others reuse the stored result.
  EXPECT_EQ(gInverts, 1);
  EXPECT_EQ(modelview.inverseStale, 0);
  const float* v = data[kGLUniformVertex];
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], modelview.matrix.m[i]) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(data[kGLUniformFragment][20 + i], modelview.matrix.m[i]) << i;
  // The inverse undoes the scale and the translation; column-major.
  const float inverse[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
  // The scales 2, 4 and 8 invert to 0.5, 0.25 and 0.125. The translation (1, 2, 3) becomes -1/2,
  // -2/4 and -3/8.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v[16 + i], inverse[i]) << i;
  // This form is the transposed inverse. For c = 0 and r = 3, float 35 must hold inverse[12],
  // which is -0.5.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(v[32 + 4 * c + r], inverse[4 * r + c]);
  // The normal matrix takes three floats of each of three rows and leaves
  // the fourth alone.
  EXPECT_FLOAT_EQ(v[48], 0.5f);
  // Rows start at floats 48, 52 and 56, so the diagonal falls on 48, 53 and 58, and the padding on
  // 51, 55 and 59.
  EXPECT_FLOAT_EQ(v[53], 0.25f);
  EXPECT_FLOAT_EQ(v[58], 0.125f);
  EXPECT_EQ(v[51], -1.0f);
  EXPECT_EQ(v[55], -1.0f);
  EXPECT_EQ(v[59], -1.0f);
  EXPECT_EQ(v[60], -1.0f);
  EXPECT_EQ(program->uniformBufferTable[kGLUniformVertex][0].changed, 1);
  EXPECT_EQ(program->uniformBufferTable[kGLUniformGeometry][0].changed, 0);
  // The last row of the normal matrix ends before float 60, so bytes 0 to 14 are marked and 15 is
  // not. In the fragment stage floats 20 to 35 cover bytes 5 to 8.
  for (int q = 0; q < 15; ++q) EXPECT_EQ(dirty[kGLUniformVertex][q], 1) << q;
  EXPECT_EQ(dirty[kGLUniformVertex][15], 0);
  EXPECT_EQ(dirty[kGLUniformFragment][4], 0);
  for (int q = 5; q < 9; ++q) EXPECT_EQ(dirty[kGLUniformFragment][q], 1) << q;
  // A second write finds the inverse fresh.
  __glQ7ExcWriteAllBuiltinUniforms(gc, program);
  EXPECT_EQ(gInverts, 1);
}

// A binding may be flagged as used and still name a place that the current buffers do not have.
// The writer must check the range and the table entry before it copies.
TEST_F(BuiltinUniforms, ThePlacesAPreviousLinkLeftOutsideTheBufferAreNotWritten) {
  GLBuiltinUniforms& t = program->builtins;
  t.matrixFlags = 0x1;
  place(t.matrix[0], kGLUniformVertex, 52);  // 16 floats do not fit in 64
  t.matrix[0].used[kGLUniformGeometry] = 1;
  // Only entry 0 of each stage's table is filled, so buffer 15 is null. The value must be dropped,
  // not redirected to buffer 0.
  t.matrix[0].buffer[kGLUniformGeometry] = 15;
  __glQ7ExcWriteAllBuiltinUniforms(gc, program);
  EXPECT_EQ(program->uniformBufferTable[kGLUniformVertex][0].changed, 0);
  EXPECT_EQ(program->uniformBufferTable[kGLUniformGeometry][0].changed, 0);
}

TEST_F(BuiltinUniforms, TheUpdateRewritesOnlyWhatItsDirtyBitsName) {
  GLBuiltinUniforms& t = program->builtins;
  GLLightingState& l = gc->state.lighting;
  t.materialFlags = 0x2 | 0x40 | 0x800 | 0x1000;  // front and back ambient, both scene colours
  place(t.material[1], kGLUniformFragment, 0);
  place(t.material[6], kGLUniformFragment, 4);
  place(t.material[11], kGLUniformFragment, 8);
  place(t.material[12], kGLUniformFragment, 12);
  t.lightMask = 0x1;
  t.lightFlags[0] = 0x1000 | 0x8000;  // front and back ambient product
  place(t.lights[0][12], kGLUniformFragment, 16);
  place(t.lights[0][15], kGLUniformFragment, 20);
  // The inputs are chosen so that a wrong write would show: the front ambient would give 0.5, the
  // front scene colour 0.5 x 2 + 0 = 1 and the front product 0.5 x 4 = 2, none of which is the 0
  // expected there.
  for (int i = 0; i < 4; ++i) {
    l.material[0].ambient[i] = 0.5f;
    l.material[1].ambient[i] = 0.25f;
    l.material[1].emission[i] = 0.125f;
    l.modelAmbient[i] = 2.0f;
    gc->state.lights[0].ambient[i] = 4.0f;
  }

  // Only the back ambient changed.
  pending().words[kGLDirtySummaryWord] = 0x10;
  // In these tests summary bit n announces detail word 32 + n. Here 0x10 is bit 4, so word 36 is
  // the one that names the change.
  pending().words[36] = 0x10000;
  update();
  const float* f = data[kGLUniformFragment];
  EXPECT_EQ(f[0], 0.0f);                // front ambient untouched
  EXPECT_EQ(f[4], 0.25f);               // back ambient
  EXPECT_EQ(f[8], 0.0f);                // front scene colour untouched
  EXPECT_FLOAT_EQ(f[12], 0.625f);       // 0.25 x 2 + 0.125
  EXPECT_EQ(f[16], 0.0f);               // front product untouched
  EXPECT_FLOAT_EQ(f[20], 1.0f);         // 0.25 x 4

  // Nothing is written without a summary bit or for a program without
  // built-ins.
  clearBuffers();
  // Word 36 still holds the back ambient bit, but its summary bit is now off, so the update must
  // not look at it.
  pending().words[kGLDirtySummaryWord] = 0x1;
  update();
  pending().words[kGLDirtySummaryWord] = 0x10;
  program->builtinPresence = 0;
  update();
  // One check after both calls is enough, since a write by either would have left the changed flag
  // set.
  EXPECT_EQ(program->uniformBufferTable[kGLUniformFragment][0].changed, 0);
  EXPECT_EQ(f[4], 0.0f);
}

// Entry 0 is the modelview, 4 the projection and 8 their product. All three are enabled and
// placed, so only the dirty bits decide which of them is written.
TEST_F(BuiltinUniforms, AModelviewChangeRewritesItsFormsAndTheProductButNotTheProjection) {
  GLBuiltinUniforms& t = program->builtins;
  t.matrixFlags = 0x1 | 0x10 | 0x100;
  place(t.matrix[0], kGLUniformVertex, 0);
  place(t.matrix[4], kGLUniformVertex, 16);
  place(t.matrix[8], kGLUniformVertex, 32);
  pending().words[kGLDirtySummaryWord] = 0x8;
  pending().words[35] = 0x2;
  update();
  EXPECT_EQ(data[kGLUniformVertex][0], 2.0f);
  EXPECT_EQ(data[kGLUniformVertex][16], 0.0f);
  EXPECT_EQ(data[kGLUniformVertex][32], 2.0f);
  // Only the detail word is replaced. The summary bit from the first round is still needed, so the
  // update must read the pending bits without consuming them.
  pending().words[35] = 0x4;
  update();
  EXPECT_EQ(data[kGLUniformVertex][16], 1.0f);
}

TEST_F(BuiltinUniforms, ColoursClampAndTheFogScaleIsNotGuarded) {
  GLBuiltinUniforms& t = program->builtins;
  t.stateFlags = 0x10000 | 0x100000;
  place(t.state[16], kGLUniformFragment, 0);
  place(t.state[20], kGLUniformFragment, 4);
  const float color[4] = {-1.0f, 0.5f, 2.0f, 1.0f};
  memcpy(gc->state.fog.color, color, sizeof color);
  // Equal start and end make the scale 1 / (3 - 3). The result must reach the buffer as infinity
  // and not be replaced by a finite value.
  gc->state.fog.start = gc->state.fog.end = 3.0f;
  struct Case {
    uint32_t clamp;
    float r, b;
  };
  // The same colour goes through twice. Without clamping -1 and 2 pass unchanged; with it they
  // become 0 and 1.
  for (const Case& c : {Case{0, -1.0f, 2.0f}, Case{1, 0.0f, 1.0f}}) {
    gc->state.colorBuffer.clampFragmentColor = c.clamp;
    __glQ7ExcWriteAllBuiltinUniforms(gc, program);
    EXPECT_EQ(data[kGLUniformFragment][0], c.r);
    EXPECT_EQ(data[kGLUniformFragment][2], c.b);
  }
  EXPECT_TRUE(std::isinf(data[kGLUniformFragment][4]));
  // A fog end change rewrites the scale.
  gc->state.fog.end = 5.0f;
  pending().words[kGLDirtySummaryWord] = 0x4;
  pending().words[34] = 0x10;
  update();
  // With the end at 5 and the start still at 3 the scale is 1 / (5 - 3) = 0.5.
  EXPECT_FLOAT_EQ(data[kGLUniformFragment][4], 0.5f);
}

TEST_F(BuiltinUniforms, TheRectangleSizeIsWrittenOnlyForTheRectangleTarget) {
  GLBuiltinUniforms& t = program->builtins;
  t.unitMask = 0x2;
  // Unit 1 is used instead of unit 0, so the unit mask, the flags, the texture binding and the
  // dirty word must all be indexed by the same unit.
  t.unitFlags[1] = 0x2000;
  place(t.units[1][13], kGLUniformFragment, 0);
  GLTextureImage level{};
  level.width = 64;
  level.height = 32;
  GLTextureImage* faces[1] = {&level};
  GLTextureObject texture{};
  texture.images = faces;
  texture.allocatedFaces = texture.allocatedLevels = 1;
  GLTextureUnitState& unit = gc->state.textureUnits[1];
  gc->textures.bindings[1].resolved = &texture;
  for (uint32_t target : {uint32_t(kGLTarget2D), uint32_t(kGLTargetRectangle)}) {
    // The buffer is cleared in each round, so the size seen for the rectangle target cannot be
    // left over from the 2D round, nor the other way round.
    clearBuffers();
    // The two rounds differ only in the target. The texture and its 64 x 32 image are the same, so
    // the target alone decides whether the size is written.
    unit.resolvedTarget = target;
    pending().words[kGLDirtySummaryWord] = 0x200;
    pending().unitMask = 0x2;
    pending().unitWords[1] = 0x2;
    update();
    const bool rect = target == kGLTargetRectangle;
    EXPECT_EQ(data[kGLUniformFragment][0], rect ? 64.0f : 0.0f);
    EXPECT_EQ(data[kGLUniformFragment][1], rect ? 32.0f : 0.0f);
  }
}

// The first half drives the update by dirty bits, and the second runs the refresh on the same
// buffers. Values that were still 0 after the first half must then be filled in.
TEST_F(BuiltinUniforms, ALightWordRewritesItsLightsValuesAndAProgramRefreshWritesThemAll) {
  GLBuiltinUniforms& t = program->builtins;
  t.lightMask = 0x4;
  t.lightFlags[2] = 0x10 | 0x80 | 0x100;  // halfVector, spotCutoff, spotCosCutoff
  t.matrixFlags = 0x100 | 0x400;            // the product and its inverse
  place(t.lights[2][4], kGLUniformVertex, 0);
  place(t.lights[2][7], kGLUniformVertex, 4);
  place(t.lights[2][8], kGLUniformVertex, 8);
  place(t.matrix[8], kGLUniformVertex, 16);
  place(t.matrix[10], kGLUniformVertex, 32);
  GLLightSource& light = gc->state.lights[2];
  const float position[4] = {0, 3, 4, 0};
  memcpy(light.positionEye, position, sizeof position);
  light.spotCutoff = 60.0f;

  // A position change rewrites the half vector (the normalised direction
  // plus the eye's +z, normalised), not the spot values.
  pending().words[kGLDirtySummaryWord] = 0x20;
  pending().words[37] = 0x4;
  pending().words[2] = 0x10;
  update();
  const float* v = data[kGLUniformVertex];
  // The direction (0, 3, 4) has length 5 and normalises to (0, 0.6, 0.8). Adding +z gives (0, 0.6,
  // 1.8), whose squared length is 0.36 + 3.24 = 3.6.
  EXPECT_NEAR(v[1], 0.6f / std::sqrt(3.6f), 1e-4);
  EXPECT_NEAR(v[2], 1.8f / std::sqrt(3.6f), 1e-4);
  // The fourth component is written as 1, although the light's own w is 0.
  EXPECT_EQ(v[3], 1.0f);
  EXPECT_EQ(v[4], 0.0f);
  EXPECT_EQ(v[16], 0.0f);

  // The refresh after a program change writes every built-in; the
  // product's inverse leaves the modelview's stale flag alone.
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  ASSERT_NE(hwc, nullptr);
  __glQ7ExcRefreshGlslProgram(gc, hwc, program);
  free(hwc);
  EXPECT_EQ(v[4], 60.0f);
  // The cosine is derived from the cutoff angle: cos 60 degrees = 0.5.
  EXPECT_NEAR(v[8], 0.5f, 1e-6);
  EXPECT_EQ(v[16], 2.0f);
  // The product equals the modelview here, so its inverse has the same entries: 0.5 for the scale
  // by 2 and -0.5 for the x translation.
  EXPECT_FLOAT_EQ(v[32 + 0], 0.5f);
  EXPECT_FLOAT_EQ(v[32 + 12], -0.5f);  // the inverse's translation column
  EXPECT_EQ(modelview.inverseStale, 1);
}

}  // namespace
