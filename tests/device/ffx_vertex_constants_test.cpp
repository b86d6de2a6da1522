// The constant slots of the fixed-function vertex programs: what each updater
// writes, checked against values worked out here from GL's own definitions,
// which slots it marks, the class-order numbering of the lights and the
// derived values the transform updater computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/matrix.h"

namespace {

using Slots = std::set<uint32_t>;

// The run is half-open: range(4, 4) is slots 4, 5, 6 and 7, and a count of 0 gives the empty set.
Slots range(uint32_t first, uint32_t count) {
  Slots s;
  for (uint32_t i = 0; i < count; ++i) s.insert(first + i);
  return s;
}

// Union of two slot sets. The left set is taken by value, so the caller's set is unchanged, and
// slots named twice collapse into one.
Slots operator+(Slots a, const Slots& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Loads a column-major matrix into a record and marks its inverse stale. Without that mark the
// normal matrix would be built from whatever inverse the record held before. The class is stored
// as given and not derived from the values, and the record's combined matrix is left alone, so a
// test that needs one sets it separately.
void setMatrix(GLMatrix& rec, const float m[16], uint32_t cls = kGLMatrixGeneral) {
  memcpy(rec.matrix.m, m, 16 * sizeof(float));
  rec.matrix.matrixClass = cls;
  rec.inverseStale = 1;
}

// A context whose hardware context holds the vertex block, with its own
// modelview and texture matrix records.
class FfVertexConstants : public ::testing::Test {
 protected:
  // Both contexts start as zeroed memory, so the pointers and non-zero defaults the updaters
  // depend on have to be filled in here by hand.
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    // Some entry points take only the GL context, such as the current-attribute updater, so the
    // hardware context has to be reachable through the device table.
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    gc->matrices.ops.invert = __glInvertMatrix;
    // The stack tops point at fixture members, so a test edits the current matrix directly and
    // TearDown has nothing to free for them.
    gc->matrices.modelviewStack.top = &modelview;
    for (uint32_t u = 0; u < kFfUnits; ++u) {
      gc->matrices.textureStacks[u].top = &texture[u];
      __glMakeIdentity(&texture[u].matrix);
      // The class is what the texture matrix updater goes by, so a unit a test leaves alone counts
      // as identity and its rows are not written.
      texture[u].matrix.matrixClass = kGLMatrixIdentity;
    }
    __glMakeIdentity(&modelview.matrix);
    __glMakeIdentity(&modelview.combined);
    vs = &hwc->ffVertex;
    // Binds the updaters to the hardware context's constant file. The three pointers belong
    // together: the values, the per-slot dirty words and the group flag must all refer to the same
    // file.
    vs->constants = &hwc->vertexConstantFile;
    vs->constantDirty = hwc->vertexConstantFile.dirty;
    vs->groupDirty = &hwc->vertexStageDirty;
    // -1 means the light has no index yet. The zero left by calloc would read as index 0, so a
    // light first numbered 0 would look as if it had kept its place and would get just its dirty
    // slots instead of all seven.
    for (int32_t& k : vs->lightIndices) k = -1;
  }
  // Runs even when an allocation assertion in SetUp failed; free accepts the null pointer that
  // leaves.
  void TearDown() override {
    free(hwc);
    free(gc);
  }

  // Reads the hardware context's file, whatever file the updaters are currently bound to.
  const float* slot(uint32_t s) const { return hwc->vertexConstantFile.slots[s]; }
  // Forgets which slots were written, but not their values. The recompute flags and product masks
  // stay too, so a test that checks those resets them itself.
  void clearMarks() {
    memset(hwc->vertexConstantFile.dirty, 0, sizeof hwc->vertexConstantFile.dirty);
    hwc->vertexStageDirty = 0;
  }
  // Fills every slot with a value no updater writes, so untouched components show.
  void poison() {
    // 1234 is exact in a float, so expectSlot can look for it with zero tolerance.
    for (auto& s : hwc->vertexConstantFile.slots)
      for (float& c : s) c = 1234.0f;
  }
  // Turns the dirty words back into slot numbers. Each word covers 16 slots, so slot 33 is bit 1
  // of word 2.
  Slots marked() const {
    Slots s;
    for (uint32_t i = 0; i < kFfConstantSlots; ++i)
      if (hwc->vertexConstantFile.dirty[i / 16] >> (i % 16) & 1) s.insert(i);
    return s;
  }
  // Compares as many components as `want` holds. A three-value list leaves w unchecked; after
  // poison(), a fourth value of 1234 demands that w was not written.
  void expectSlot(uint32_t s, std::vector<float> want, float tolerance = 0.0f) const {
    for (size_t c = 0; c < want.size(); ++c)
      EXPECT_NEAR(slot(s)[c], want[c], tolerance) << "slot " << s << " component " << c;
  }

  // Counts light i in class c, as the key's classification does.
  void count(uint32_t light, uint32_t cls) {
    vs->lightClasses[light] = cls;
    vs->countedMask |= 1u << light;
    // The per-class count in the key has to agree with the mask and the class array. Counting the
    // same light twice would break that, since the mask bit is set once but the count rises twice.
    __glQ7ExcKeySetLightCount(vs->key, cls, __glQ7ExcKeyLightCount(vs->key, cls) + 1);
  }
  // The reverse of count(), for a light that is currently counted. Resetting the index to -1 makes
  // the light count as new if it is counted again. Its class entry stays behind, with the cleared
  // mask bit marking it as not in use.
  void uncount(uint32_t light) {
    const uint32_t cls = vs->lightClasses[light];
    vs->countedMask &= ~(1u << light);
    vs->lightIndices[light] = -1;
    __glQ7ExcKeySetLightCount(vs->key, cls, __glQ7ExcKeyLightCount(vs->key, cls) - 1);
  }
  // Gives each component its own value so that a swapped field or component shows. With a base of
  // 0.5 the ambient colour starts at 0.5, diffuse at 0.6 and specular at 0.7, the position is
  // (0.5, 1, 1.5, 1), and the attenuations and spot exponent are 1.5, 2.5, 3.5 and 4.5. The
  // cut-off of 60 degrees has a cosine of one half.
  void light(uint32_t i, float base) {
    GLLightSource& l = gc->state.lights[i];
    for (int c = 0; c < 4; ++c) {
      l.ambient[c] = base + 0.01f * c;
      l.diffuse[c] = base + 0.1f + 0.01f * c;
      l.specular[c] = base + 0.2f + 0.01f * c;
    }
    const float p[4] = {base, 2 * base, 3 * base, 1};
    memcpy(l.positionEye, p, sizeof p);
    l.constantAttenuation = base + 1;
    l.linearAttenuation = base + 2;
    l.quadraticAttenuation = base + 3;
    l.spotExponent = base + 4;
    l.spotCutoff = 60;
    const float d[4] = {0, 0, -1, 0};
    memcpy(l.spotDirectionUnit, d, sizeof d);
  }
  // The seven slots of a light, where k is its index in class order and not its GL number. In the
  // order listed they hold the position, the attenuations with the spot exponent, the spot
  // direction with the cut-off's cosine, the half vector, then the ambient, diffuse and specular
  // colours. Groups hold eight lights, so index 1 uses 35, 43, 51, 59, 115, 123 and 131.
  static Slots lightSlots(uint32_t k) {
    return {34 + k, 42 + k, 50 + k, 58 + k, 114 + k, 122 + k, 130 + k};
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  FfVertexState* vs = nullptr;
  GLMatrix modelview = {};
  GLMatrix texture[kFfUnits] = {};
};

// GL's half vector for an infinite viewer: normalise(normalise(P) + (0, 0, 1)).
std::vector<float> glHalfVector(const float p[3]) {
  // Worked in double so that the reference adds almost no rounding error of its own. For (3, 4, 0)
  // the length is 5, the sum is (0.6, 0.8, 1) and the result is about (0.424, 0.566, 0.707).
  const double len = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
  // A light at the eye has no direction, so the viewer's direction alone is the answer; dividing
  // by the length would give NaN.
  if (len == 0) return {0, 0, 1};
  const double h[3] = {p[0] / len, p[1] / len, p[2] / len + 1};
  const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  // A light straight behind, such as (0, 0, -1), cancels the viewer's direction, and the zero
  // vector is the expected result.
  if (hl == 0) return {0, 0, 0};
  return {float(h[0] / hl), float(h[1] / hl), float(h[2] / hl)};
}

// The initial write fills the slots that come straight from GL state and leaves what must be
// computed from them owed in the recompute flags. The inputs set below are spread over different
// units, faces and coordinates so that a wrong slot offset shows.
TEST_F(FfVertexConstants, InitialWriteCoversEveryGroupButLightsAndDerivedValues) {
  // A block whose file was never chosen is bound to the hardware context's.
  vs->constants = nullptr;
  vs->constantDirty = nullptr;
  vs->groupDirty = nullptr;
  const float tex3[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0.5f, 0, 0, 1};
  // The class is not identity, so unit 3 is the one texture unit whose rows are written, at 204 +
  // 4 * 3 = 216 to 219.
  setMatrix(texture[3], tex3, kGLMatrixAxisAligned);
  const float mv[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 11, 12, 13, 1};
  setMatrix(modelview, mv);
  gc->state.lighting.material[1].shininess = 7;
  gc->textures.units[6].texGen[3].objectPlane[2] = 9;
  gc->state.fog = {{}, 0, 1.0f, 0.0f, 4.0f, 0, 0, 0};
  poison();

  __glQ7ExcInitFfVertexConstants(gc, vs);

  EXPECT_EQ(vs->constants, &hwc->vertexConstantFile);
  EXPECT_EQ(vs->constantDirty, hwc->vertexConstantFile.dirty);
  EXPECT_EQ(vs->groupDirty, &hwc->vertexStageDirty);
  EXPECT_EQ(hwc->vertexStageDirty, kFfStageConstantsChanged);
  // The gaps matter as much as the ranges: 8 to 15 (derived matrix rows), 24, 25, 31 and 32 (scene
  // colours) and the light slots from 34 on must stay unmarked.
  const Slots want = range(4, 4) + Slots{16, 17, 18} + range(19, 5) + range(26, 5) + Slots{33} +
                     range(138, 64) + range(204 + 12, 4) + Slots{236};
  EXPECT_EQ(marked(), want);
  expectSlot(18, {0, 0.5f, 1, -1});
  // Matrices are stored by column but uploaded by row, so row 0 takes elements 0, 4, 8 and 12: 1,
  // 4, 7 and 11.
  expectSlot(4, {1, 4, 7, 11});
  expectSlot(7, {0, 0, 0, 1});
  expectSlot(216, {2, 0, 0, 0.5f});
  expectSlot(30, {7, 1234, 1234, 1234});
  // Object planes start at 170 with eight units per coordinate, so coordinate 3 of unit 6 is 170 +
  // 3 * 8 + 6 = 200.
  expectSlot(170 + 24 + 6, {0, 0, 9, 0});
  // With start 0 and end 4, the second component is 4 / (4 - 0) = 1 and the fourth is 1 / (4 - 0)
  // = 0.25.
  expectSlot(236, {1.442695f, 1, 1, 0.25f});
  EXPECT_EQ(vs->recompute, kFfRecomputeMvp | kFfRecomputeFrontAmbient | kFfRecomputeFrontScene |
                               kFfRecomputeBackAmbient | kFfRecomputeBackScene |
                               kFfRecomputeProducts | kFfRecomputeNormalMatrix);
  // The masks hold one bit per light, so all ones means that every light's colour products are
  // owed.
  for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(vs->productMasks[p], ~0u);
}

TEST_F(FfVertexConstants, WhileAProgramRunsTheUpdatersWriteThePrivateFile) {
  // The three pointers are redirected together. An updater that went straight to the hardware
  // context's file would be caught by the last two checks.
  vs->constants = &vs->privateConstants;
  vs->constantDirty = vs->privateConstants.dirty;
  vs->groupDirty = &vs->privateGroupDirty;
  gc->state.lighting.modelAmbient[0] = 0.5f;
  __glQ7ExcUpdateFfSceneConstants(gc, vs);
  EXPECT_EQ(vs->privateConstants.slots[33][0], 0.5f);
  // Slot 33 is word 33 / 16 = 2, bit 33 % 16 = 1.
  EXPECT_EQ(vs->privateConstants.dirty[2], 1u << 1);
  EXPECT_EQ(vs->privateGroupDirty, kFfStageConstantsChanged);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(hwc->vertexStageDirty, 0u);
}

// Modelview rows, the modelview-projection rows and the normal matrix, which
// must equal the transpose of the inverse of the modelview's upper 3x3, times
// 1 / |third row of the inverse| under GL_RESCALE_NORMAL.
TEST_F(FfVertexConstants, MatrixRowsAndNormalMatrixFollowTheModelview) {
  struct Case {
    const char* what;
    float m[16];
    bool rescale;
    bool unitRows;  // a rotation times a uniform scale gives unit rows when rescaled
  };
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // The matrices are listed column by column. The first has an upper 3x3 with rows (2, 0, 0.5),
  // (0, 3, 0) and (1, 0, 4), which is not symmetric, so a transposed result fails.
  const Case cases[] = {
      {"non-uniform scale and shear", {2, 0, 1, 0, 0, 3, 0, 0, 0.5f, 0, 4, 0, 5, 6, 7, 1}, false,
       false},
      {"non-uniform, rescaled", {2, 0, 1, 0, 0, 3, 0, 0, 0.5f, 0, 4, 0, 5, 6, 7, 1}, true, false},
      {"rotation times 3, rescaled",
       {3 * c, 3 * s, 0, 0, -3 * s, 3 * c, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}, true, true},
      {"rotation times 3, not rescaled",
       {3 * c, 3 * s, 0, 0, -3 * s, 3 * c, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    setMatrix(modelview, k.m);
    // Stands for modelview times projection. It is set directly because setMatrix does not fill
    // it, and it is unrelated to the modelview under test so that the two sets of rows cannot be
    // confused.
    const float combined[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -3, 0};
    memcpy(modelview.combined.m, combined, sizeof combined);
    gc->state.enables.rescaleNormal = k.rescale;
    clearMarks();
    vs->recompute = 0;
    __glQ7ExcUpdateFfMatrixConstants(gc, vs);
    // The work is split in two: this updater writes the modelview rows at 4 to 7 and records the
    // rest as owed, and the transform updater below pays the debt.
    EXPECT_EQ(vs->recompute, kFfRecomputeMvp | kFfRecomputeNormalMatrix);
    EXPECT_EQ(marked(), range(4, 4));
    for (uint32_t r = 0; r < 4; ++r) expectSlot(4 + r, {k.m[r], k.m[4 + r], k.m[8 + r], k.m[12 + r]});

    clearMarks();
    __glQ7ExcUpdateFfTransformConstants(gc, vs);
    // The transform updater clears the flags it has served and refreshes the stale inverse,
    // because the normal matrix is built from it.
    EXPECT_EQ(vs->recompute, 0u);
    EXPECT_EQ(modelview.inverseStale, 0);
    EXPECT_EQ(marked(), range(8, 4) + range(12, 3));
    // Rows 2 and 3 of the combined matrix, read across the columns: elements 2, 6, 10, 14 and 3,
    // 7, 11, 15.
    expectSlot(10, {0, 0, -1, -3});
    expectSlot(11, {0, 0, -1, 0});

    // The 3x3 inverse by cofactors, A[r][c] = m[4c + r].
    double a[3][3];
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) a[r][col] = k.m[4 * col + r];
    // For the first case this is 2 * (3 * 4) - 0 + 0.5 * (0 - 3 * 1) = 22.5.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) {
        // Taking the two other rows and columns in cyclic order builds the cofactor's sign into
        // the subtraction, so no separate alternating sign is needed. Rows are picked by `col` and
        // columns by `r`, which gives the transpose an inverse needs. In the first case inv[0][2]
        // is (0 * 0 - 0.5 * 3) / 22.5, about -0.067.
        const int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][col] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
      }
    // For a rotation times 3 the third row of the inverse has length 1/3, so the factor is 3 and
    // the normal matrix becomes a pure rotation again.
    const double f = k.rescale ? 1.0 / std::sqrt(inv[2][0] * inv[2][0] + inv[2][1] * inv[2][1] +
                                                 inv[2][2] * inv[2][2])
                               : 1.0;
    for (int r = 0; r < 3; ++r) {
      // Row r of the inverse transpose is column r of the inverse.
      expectSlot(12 + r, {float(inv[0][r] * f), float(inv[1][r] * f), float(inv[2][r] * f)}, 1e-5f);
      // A check that does not depend on the inverse worked out above: after rescaling, a uniform
      // scale must leave unit rows.
      if (k.unitRows) {
        const float* n = slot(12 + r);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
      }
    }
  }
}

// The normal matrix depends on the modelview alone, so a projection change must not owe it.
// Marking writes no slot; the next transform update writes rows 8 to 11, and a further one finds
// nothing owed and raises neither a slot mark nor the group flag.
TEST_F(FfVertexConstants, ProjectionChangeRaisesOnlyTheProductFlag) {
  __glQ7ExcMarkFfMatrixDirty(gc, vs);
  EXPECT_EQ(vs->recompute, kFfRecomputeMvp);
  EXPECT_TRUE(marked().empty());
  __glQ7ExcUpdateFfTransformConstants(gc, vs);
  EXPECT_EQ(marked(), range(8, 4));
  clearMarks();
  __glQ7ExcUpdateFfTransformConstants(gc, vs);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(hwc->vertexStageDirty, 0u);
}

// Lights 0 and 5 in class 0, light 3 in class 1: indices 0, 1 and 2.
TEST_F(FfVertexConstants, LightsAreNumberedInClassOrderWithAllTheirSlots) {
  light(0, 0.1f);
  light(3, 0.3f);
  light(5, 0.5f);
  gc->state.lights[5].spotCutoff = 180;
  // An all-zero position drives light 3 into the degenerate half vector (0, 0, 1).
  const float far[4] = {0, 0, 0, 0};
  memcpy(gc->state.lights[3].positionEye, far, sizeof far);
  // Light 3 is counted between the two lights of class 0, so neither counting order nor GL number
  // alone gives the expected indices.
  count(0, 0);
  count(3, kFfLightLocal);
  count(5, 0);
  poison();
  __glQ7ExcUpdateFfLightConstants(gc, vs);
  EXPECT_EQ(vs->lightIndices[0], 0);
  EXPECT_EQ(vs->lightIndices[5], 1);
  EXPECT_EQ(vs->lightIndices[3], 2);
  EXPECT_EQ(vs->lightIndices[1], -1);
  EXPECT_EQ(marked(), lightSlots(0) + lightSlots(1) + lightSlots(2));
  EXPECT_EQ(hwc->vertexStageDirty, kFfStageConstantsChanged);

  const GLLightSource& l5 = gc->state.lights[5];
  expectSlot(34 + 1, {0.5f, 1.0f, 1.5f, 1});
  expectSlot(42 + 1, {1.5f, 2.5f, 3.5f, 4.5f});
  expectSlot(114 + 1, {l5.ambient[0], l5.ambient[1], l5.ambient[2], l5.ambient[3]});
  expectSlot(122 + 1, {l5.diffuse[0], l5.diffuse[1], l5.diffuse[2], l5.diffuse[3]});
  expectSlot(130 + 1, {l5.specular[0], l5.specular[1], l5.specular[2], l5.specular[3]});
  // Cut-off 180 gives a cosine of exactly -1; 60 gives one half.
  expectSlot(50 + 1, {0, 0, -1, -1.0f});
  expectSlot(50 + 0, {0, 0, -1, 0.5f}, 1e-7f);
  // Half vectors from the eye-space positions; only xyz is written.
  expectSlot(58 + 1, glHalfVector(l5.positionEye), 1e-5f);
  // 1234 in w shows that the half vector write stops after three components.
  expectSlot(58 + 2, {0, 0, 1, 1234});

  // 0x29 has bits 0, 3 and 5 set: the masks go by GL light number, not by the index the light was
  // given.
  for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(vs->productMasks[p], 0x29u) << p;
  EXPECT_TRUE(vs->recompute & kFfRecomputeProducts);
}

TEST_F(FfVertexConstants, UncountingAClassZeroLightMovesTheNextClassDown) {
  light(0, 0.1f);
  light(3, 0.3f);
  count(0, 0);
  count(3, kFfLightLocal);
  __glQ7ExcUpdateFfLightConstants(gc, vs);
  ASSERT_EQ(vs->lightIndices[3], 1);
  // Pays the products owed by the first numbering, so that what is owed later comes from the move
  // alone.
  __glQ7ExcUpdateFfTransformConstants(gc, vs);

  // Light 0 is disabled: the key drops it and no value of light 3 changed.
  uncount(0);
  clearMarks();
  poison();
  memset(vs->productMasks, 0, sizeof vs->productMasks);
  __glQ7ExcUpdateFfLightConstants(gc, vs);
  EXPECT_EQ(vs->lightIndices[3], 0);
  // Light 3 has no dirty bits, yet moving from index 1 to 0 must rewrite all seven of its slots,
  // because the new position held another light's values.
  EXPECT_EQ(marked(), lightSlots(0));
  const GLLightSource& l3 = gc->state.lights[3];
  expectSlot(34, {l3.positionEye[0], l3.positionEye[1], l3.positionEye[2], 1});
  expectSlot(42, {l3.constantAttenuation, l3.linearAttenuation, l3.quadraticAttenuation,
                  l3.spotExponent});
  expectSlot(122, {0.4f, 0.41f, 0.42f, 0.43f}, 1e-6f);

  // Its products follow it to index 0.
  gc->state.lighting.material[0].diffuse[0] = 2;
  gc->state.lighting.material[1].specular[2] = 3;
  clearMarks();
  __glQ7ExcUpdateFfTransformConstants(gc, vs);
  // One product slot per face and colour for light index 0, with the groups eight apart.
  EXPECT_EQ(marked(), (Slots{66, 74, 82, 90, 98, 106}));
  // Light 3 has a diffuse red of 0.3 + 0.1 = 0.4, which is multiplied by the material's 2. The
  // back specular blue below is 0.3 + 0.2 + 0.02 = 0.52, times 3.
  expectSlot(74, {0.4f * 2, 0, 0, 1234}, 1e-6f);
  expectSlot(106, {0, 0, 0.52f * 3, 1234}, 1e-6f);
  // The transform updater consumes the masks, so the same products are not computed again on the
  // next call.
  for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(vs->productMasks[p], 0u);
}

// A light that keeps its index gets only the slots its dirty bits name.
TEST_F(FfVertexConstants, ALightInPlaceWritesOnlyWhatChanged) {
  struct Case {
    uint32_t dirty;
    Slots slots;
    bool products;
  };
  // A colour change also owes the light's products, while position, attenuation and spot changes
  // do not. A new position (0x10) rewrites the half vector at 58 too, as that is derived from it.
  const Case cases[] = {
      {0x2, {114}, true},      {0x4, {122}, true},      {0x8, {130}, true},
      {0x10, {34, 58}, false}, {0x20, {42}, false},     {0x40, {42}, false},
      {0x80, {42}, false},     {0x200, {42}, false},    {0x100, {50}, false},
      {0x400, {50}, false},    {0x1, {}, false},        {0, {}, false},
  };
  light(2, 0.2f);
  count(2, 0);
  // This first update gives the light index 0 and writes everything. The calls in the loop then
  // find it in place and go by its dirty bits.
  __glQ7ExcUpdateFfLightConstants(gc, vs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirty);
    clearMarks();
    vs->recompute = 0;
    memset(vs->productMasks, 0, sizeof vs->productMasks);
    // The dirty words are indexed by GL light number, although light 2's constants sit at index 0.
    // The expected product mask, 4, is likewise bit 2.
    gc->state.pendingDirty.words[2] = c.dirty;
    __glQ7ExcUpdateFfLightConstants(gc, vs);
    EXPECT_EQ(marked(), c.slots);
    EXPECT_EQ(vs->recompute, c.products ? kFfRecomputeProducts : 0u);
    EXPECT_EQ(vs->productMasks[0] | vs->productMasks[1] | vs->productMasks[2], c.products ? 4u : 0u);
  }
}

// Dirty bits alone are not enough: a light that was never counted gets neither an index nor a
// slot, even with bits 0 to 10 all set.
TEST_F(FfVertexConstants, NoCountedLightWritesNothing) {
  light(0, 0.1f);
  gc->state.pendingDirty.words[0] = 0x7FF;
  __glQ7ExcUpdateFfLightConstants(gc, vs);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(vs->lightIndices[0], -1);
}

TEST_F(FfVertexConstants, HalfVectorOfAnInfiniteViewer) {
  const float cases[][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {3, 4, 0}, {1, 2, 3},
                            {0, 0, 5}, {-1, 2, -2}};
  for (const auto& p : cases) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
    const float p4[4] = {p[0], p[1], p[2], 0};
    // 9 cannot be a component of a half vector, so one left unwritten fails the comparison.
    float h[3] = {9, 9, 9};
    __glQ7ExcComputeFfHalfVector(p4, h);
    // Two Newton steps of the reciprocal square root leave about 5e-6.
    const std::vector<float> want = glHalfVector(p);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(h[c], want[c], 1e-5f);
    // The two degenerate directions are exact.
    if (p[0] == 0 && p[1] == 0 && p[2] <= 0) {
      // Limited to the zero position and (0, 0, -1), where a shortcut result is expected and any
      // approximation error would show.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(h[c], want[c]);
    }
  }
}

TEST_F(FfVertexConstants, PointSizeIsRoundedUnlessSmoothOrMultisampledThenClamped) {
  struct Case {
    const char* what;
    float size, min, max;
    uint8_t smooth, multisample;
    uint32_t samples;
    float clamped;
  };
  // The size is rounded half up, limited to max and then raised to min. The last step wins, so
  // size 3 with min 6 and max 4 gives 6. Rounding is skipped for smooth points, or when
  // multisampling is enabled and the target has more than one sample. Infinity ends at max and NaN
  // at min, so the clamped size stays finite.
  const Case cases[] = {
      {"rounded down", 2.4f, 0, 64, 0, 0, 1, 2},
      {"rounded up at one half", 2.5f, 0, 64, 0, 0, 1, 3},
      {"smooth keeps it", 2.4f, 0, 64, 1, 0, 1, 2.4f},
      {"multisampled rendering keeps it", 2.4f, 0, 64, 0, 1, 4, 2.4f},
      {"multisample enable without samples rounds", 2.4f, 0, 64, 0, 1, 1, 2},
      {"samples without the enable rounds", 2.4f, 0, 64, 0, 0, 4, 2},
      {"rounded to 0, then raised to min", 0.3f, 1, 64, 0, 0, 1, 1},
      {"above max", 10.6f, 0, 5, 0, 0, 1, 5},
      {"min above max wins", 3, 6, 4, 1, 0, 1, 6},
      {"past the integer range takes max", 3e9f, 1, 64, 0, 0, 1, 64},
      {"huge takes max", 1e30f, 1, 64, 0, 0, 1, 64},
      {"infinite takes max", INFINITY, 1, 64, 0, 0, 1, 64},
      {"infinite and smooth takes max", INFINITY, 1, 64, 1, 0, 1, 64},
      {"NaN takes min", NAN, 1, 64, 0, 0, 1, 1},
      {"NaN and smooth takes min", NAN, 1, 64, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gc->state.point.pointSize = c.size;
    gc->state.point.pointSizeMin = c.min;
    gc->state.point.pointSizeMax = c.max;
    gc->state.enables.pointSmooth = c.smooth;
    gc->state.enables.multisample = c.multisample;
    // The sample count comes from the hardware context's targets, not from GL state, so both
    // contexts have to be set up for the multisample cases.
    hwc->targets.samples = c.samples;
    clearMarks();
    __glQ7ExcUpdateFfPointConstants(gc, vs, 0x00800000);
    EXPECT_EQ(marked(), Slots{16});
    // The size is uploaded as given, NaN and infinity included.
    const float* got = slot(16);
    // Compared as bytes because NaN is not equal to itself.
    EXPECT_EQ(memcmp(&got[0], &c.size, sizeof c.size), 0) << got[0];
    EXPECT_EQ(got[1], c.min);
    EXPECT_EQ(got[2], c.max);
    EXPECT_EQ(got[3], c.clamped);
  }
}

TEST_F(FfVertexConstants, PointDirtyBitsSelectTheSlots) {
  struct Case {
    uint32_t bits;
    Slots slots;
  };
  // Smoothing decides the rounding, so it rewrites the clamped size too.
  const Case cases[] = {{0x00800000, {16}}, {0x01000000, {16}}, {0x02000000, {16}},
                        {0x04000000, {16}}, {0x08000000, {16}}, {0x10000000, {17}},
                        {0x20000000, {}},   {0x000000FF, {}},   {0x1F800000, {16, 17}}};
  // The middle coefficient keeps the zero from calloc.
  gc->state.point.pointDistanceAttenuation[0] = 1;
  gc->state.point.pointDistanceAttenuation[2] = 0.25f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    clearMarks();
    poison();
    __glQ7ExcUpdateFfPointConstants(gc, vs, c.bits);
    EXPECT_EQ(marked(), c.slots);
    // Slot 17 holds the three attenuation coefficients and its w is not written.
    if (c.slots.count(17)) expectSlot(17, {1, 0, 0.25f, 1234});
  }
}

TEST_F(FfVertexConstants, FogFactorsStayFiniteWhenStartEqualsEnd) {
  struct Case {
    float density, start, end;
    float y, w;
    bool storesScale;
  };
  // The second component is end / (end - start) and the fourth 1 / (end - start): from -2 to 2
  // that is 2 / 4 = 0.5 and 1 / 4 = 0.25. When start equals end the division is avoided and the
  // pair is 1 and 0. A start beyond the end simply gives a negative scale.
  const Case cases[] = {
      {0.5f, 0, 10, 1, 0.1f, true},
      {0.5f, 5, 5, 1, 0, false},
      {2, 10, 0, 0, -0.1f, true},
      {0, -2, 2, 0.5f, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    GLFogState& f = gc->state.fog;
    f.density = c.density;
    f.start = c.start;
    f.end = c.end;
    // A marker value. The updater also stores the scale back into the GL fog state, except when
    // start equals end, where 77 must survive.
    f.scale = 77;
    clearMarks();
    __glQ7ExcUpdateFfFogConstants(gc, vs);
    EXPECT_EQ(marked(), Slots{236});
    expectSlot(236, {c.density * 1.442695f, c.y, c.density, c.w}, 1e-6f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(slot(236)[i]));
    EXPECT_FLOAT_EQ(f.scale, c.storesScale ? c.w : 77);
  }
}

// Each material bit: the slot written and what it leaves owed.
TEST_F(FfVertexConstants, MaterialBitsWriteTheirSlotAndOweTheirProducts) {
  struct Case {
    uint32_t bit;
    uint32_t slot;
    uint32_t flags;
    int mask;  // product mask set to all ones, -1 none
  };
  const uint32_t products = kFfRecomputeProducts;
  // What is owed follows from what each value feeds. Emission enters the scene colour, ambient
  // enters the ambient product, the scene colour and the per-light products, diffuse and specular
  // enter the per-light products, and shininess enters nothing. Masks 0 to 2 are front ambient,
  // diffuse and specular; 3 to 5 are the same for the back.
  const Case cases[] = {
      {0x80, 21, kFfRecomputeFrontScene, -1},
      {0x100, 20, products, 2},
      {0x200, 23, 0, -1},
      {0x400, 22, kFfRecomputeFrontAmbient | kFfRecomputeFrontScene | products, 0},
      {0x800, 19, products, 1},
      {0x2000, 28, kFfRecomputeBackScene, -1},
      {0x4000, 27, products, 5},
      {0x8000, 30, 0, -1},
      {0x10000, 29, kFfRecomputeBackAmbient | kFfRecomputeBackScene | products, 3},
      {0x20000, 26, products, 4},
  };
  for (int face = 0; face < 2; ++face) {
    GLMaterialFace& m = gc->state.lighting.material[face];
    for (int c = 0; c < 4; ++c) {
      // Neighbouring colours overlap in single values, but no two of the vectors are equal, so
      // uploading the wrong colour or face is caught.
      m.emission[c] = face * 10 + 1 + c;
      m.specular[c] = face * 10 + 2 + c;
      m.ambient[c] = face * 10 + 3 + c;
      m.diffuse[c] = face * 10 + 4 + c;
    }
    m.shininess = face * 10 + 5;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    clearMarks();
    poison();
    vs->recompute = 0;
    memset(vs->productMasks, 0, sizeof vs->productMasks);
    // The validation passes the whole lighting word to both updaters.
    __glQ7ExcUpdateFfMaterialConstants(gc, vs, c.bit);
    __glQ7ExcUpdateFfLightModelConstants(gc, vs, c.bit);
    EXPECT_EQ(marked(), Slots{c.slot});
    EXPECT_EQ(vs->recompute, c.flags);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(vs->productMasks[p], p == c.mask ? ~0u : 0u);
    // Slots from 26 on belong to the back face. Within a face the order is diffuse, specular,
    // emission, ambient, shininess, so slot 29 is 29 - 26 = 3, the back ambient colour.
    const GLMaterialFace& m = gc->state.lighting.material[c.slot >= 26];
    const uint32_t local = c.slot - (c.slot >= 26 ? 26 : 19);
    const float* src = local == 0 ? m.diffuse : local == 1 ? m.specular : local == 2 ? m.emission
                                              : local == 3 ? m.ambient : nullptr;
    if (src)
      expectSlot(c.slot, {src[0], src[1], src[2], src[3]});
    else
      expectSlot(c.slot, {m.shininess, 1234, 1234, 1234});
  }
}

TEST_F(FfVertexConstants, SceneColoursAreAmbientProductsPlusEmission) {
  GLLightingState& l = gc->state.lighting;
  const float ambient[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  memcpy(l.modelAmbient, ambient, sizeof ambient);
  for (int face = 0; face < 2; ++face)
    for (int c = 0; c < 4; ++c) {
      // Front ambient is 0.5 and back ambient 1.5; the back emission is the front's plus 1.
      l.material[face].ambient[c] = 0.5f + face;
      l.material[face].emission[c] = 0.1f * (c + 1) + face;
    }
  poison();
  // Writes the scene ambient itself to slot 33 and leaves the four colours derived from it owed to
  // the transform updater.
  __glQ7ExcUpdateFfSceneConstants(gc, vs);
  EXPECT_EQ(marked(), Slots{33});
  expectSlot(33, {0.2f, 0.4f, 0.6f, 0.8f});
  clearMarks();
  __glQ7ExcUpdateFfTransformConstants(gc, vs);
  EXPECT_EQ(marked(), (Slots{24, 25, 31, 32}));
  // Slots 24 and 31 hold the ambient products, 25 and 32 the same plus emission. For red, the
  // front is 0.5 * 0.2 = 0.1, then 0.1 + 0.1 = 0.2; the back is 1.5 * 0.2 = 0.3, then 0.3 + 1.1 =
  // 1.4.
  expectSlot(24, {0.1f, 0.2f, 0.3f, 1234}, 1e-6f);
  expectSlot(25, {0.2f, 0.4f, 0.6f, 1234}, 1e-6f);
  expectSlot(31, {0.3f, 0.6f, 0.9f, 1234}, 1e-6f);
  expectSlot(32, {1.4f, 1.8f, 2.2f, 1234}, 1e-6f);
}

TEST_F(FfVertexConstants, TexGenPlanesAndTexMatrixRowsOfOneUnit) {
  GLTexGenCoord* gen = gc->textures.units[5].texGen;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) {
      // Eye planes count upwards and object planes downwards, so exchanging the two shows in the
      // sign.
      gen[c].eyePlane[i] = 10 * c + i;
      gen[c].objectPlane[i] = -10 * c - i;
    }
  // Only the T mode-or-plane bit (enable bits alone write nothing).
  __glQ7ExcUpdateFfTexGenConstants(gc, vs, 0x400 | 0x1E0, 5);
  // T is coordinate 1, eight slots past the start of each plane group, and unit 5 is added to
  // that.
  EXPECT_EQ(marked(), (Slots{146 + 5, 178 + 5}));
  expectSlot(151, {10, 11, 12, 13});
  expectSlot(183, {-10, -11, -12, -13});
  clearMarks();
  // Unit 8 is one past the last of the eight units. Both updaters must ignore it, as its slots
  // would fall into those of the next coordinate or group.
  __glQ7ExcUpdateFfTexGenConstants(gc, vs, 0x1E00, 8);
  __glQ7ExcUpdateFfTexMatrixConstants(gc, vs, 8);
  EXPECT_TRUE(marked().empty());

  // An identity-kind texture matrix leaves its rows alone.
  poison();
  texture[5].matrix.m[12] = 3;  // the kind, not the values, decides
  __glQ7ExcUpdateFfTexMatrixConstants(gc, vs, 5);
  EXPECT_TRUE(marked().empty());
  const float t[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  setMatrix(texture[5], t);
  __glQ7ExcUpdateFfTexMatrixConstants(gc, vs, 5);
  // Four rows per unit from 204: unit 5 starts at 204 + 4 * 5 = 224.
  EXPECT_EQ(marked(), range(224, 4));
  expectSlot(224, {1, 5, 9, 13});
  expectSlot(227, {4, 8, 12, 16});
}

TEST_F(FfVertexConstants, CurrentValuesFillTheSlotsOfTheLayout) {
  GLCurrentValues& cur = gc->state.current;
  const float n[4] = {0, 0, 1, 0}, col[4] = {0.1f, 0.2f, 0.3f, 0.4f}, tc[4] = {5, 6, 7, 8};
  const float second[4] = {0.5f, 0.5f, 0.0f, 1.0f};
  memcpy(cur.normal, n, sizeof n);
  memcpy(cur.color, col, sizeof col);
  memcpy(cur.secondaryColor, second, sizeof second);
  memcpy(cur.texCoords[2], tc, sizeof tc);
  // The shift by 2 selects texture unit 2, whose value goes to slot 240 + 2 = 242. The normal goes
  // to 237.
  vs->key.currentValueLayout = kFfLayoutNormal | (kFfLayoutTexCoord0 << 2);
  __glQ7ExcUpdateCurrentAttribConstants(gc);
  EXPECT_EQ(marked(), (Slots{237, 242}));
  expectSlot(237, {0, 0, 1, 0});
  expectSlot(242, {5, 6, 7, 8});
  clearMarks();
  vs->key.currentValueLayout = kFfLayoutColor | kFfLayoutSecondary;
  __glQ7ExcUpdateCurrentAttribConstants(gc);
  EXPECT_EQ(marked(), (Slots{238, 239}));
  expectSlot(238, {0.1f, 0.2f, 0.3f, 0.4f});
  clearMarks();
  // Every draw runs this: values already in their slots are not sent again,
  // a changed one marks its slot alone.
  __glQ7ExcUpdateCurrentAttribConstants(gc);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(hwc->vertexStageDirty & kFfStageConstantsChanged, 0u);
  // One changed component is enough for the whole slot to be sent again, while the secondary
  // colour, which is also in the layout, stays unmarked.
  cur.color[3] = 1.0f;
  __glQ7ExcUpdateCurrentAttribConstants(gc);
  EXPECT_EQ(marked(), (Slots{238}));
  expectSlot(238, {0.1f, 0.2f, 0.3f, 1.0f});
  clearMarks();
  vs->key.currentValueLayout = 0;
  __glQ7ExcUpdateCurrentAttribConstants(gc);
  EXPECT_TRUE(marked().empty());
}

}  // namespace
