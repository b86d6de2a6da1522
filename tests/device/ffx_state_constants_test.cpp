// The built-in state constants of ARB programs: the delta update against the
// full update after random state changes, and the items with special rules
// (matrix rows, the pending products, half vectors, clamped colours, fog
// scale, lights the context does not hold, parameter uploads).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "device/ffx_arb.h"
#include "device/ffx_state.h"
#include "device/ffx_state_items.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "gl/program_arb.h"

namespace {

// Binds item to slot with the flag bits the binding walk of an assembled
// program gives it.
void bindItem(FfStateBindings& b, uint32_t item, int32_t slot) {
  b.slot[item] = slot;
  // The counts are one past the highest index used, not the number of indices: binding units 2 and
  // 5 gives unitCount 6 and unitMask 0x24.
  auto light = [&](uint32_t n) { b.lightCount = std::max(b.lightCount, n + 1); };
  auto unit = [&](uint32_t u) {
    b.unitCount = std::max(b.unitCount, u + 1);
    b.unitMask |= 1ull << u;
  };
  // The tests on item run through ascending ranges, so each branch may rely on the earlier ones
  // having taken the lower items. Reordering them would make the subtractions below wrap around.
  // Parameters return early and leave usesState at 0.
  if (item < kFfItemLocal) {
    // One bit per parameter, 32 to a word: parameter 40 is bit 8 of word 1.
    b.envUsed[item / 32] |= 1u << (item % 32);
    return;
  }
  if (item < kFfItemMaterialFront) {
    b.localUsed[(item - kFfItemLocal) / 32] |= 1u << ((item - kFfItemLocal) % 32);
    return;
  }
  // These items must be picked out before the range chain, where a fog colour would fall into the
  // matrix branch. They set usesFogPointDepth in place of usesState.
  if (item == kFfItemFogColor || item == kFfItemFogParams || item == kFfItemDepthRange ||
      item >= kFfItemPointSize) {
    b.usesFogPointDepth = 1;
    if (item == kFfItemFogColor) b.miscWord |= 0x1;
    if (item == kFfItemFogParams) b.lightModelWord |= 0x4;
    if (item == kFfItemDepthRange) b.depthWord |= 0x2;
    if (item == kFfItemPointSize) b.miscWord |= 0xe800000;
    if (item == kFfItemPointAttenuation) b.miscWord |= 0x10000000;
    return;
  }
  b.usesState = 1;
  // Indexed by the distance from the first front material item, so the two faces follow one
  // another with five entries each.
  static constexpr uint32_t kMaterial[10] = {0x400, 0x800, 0x100, 0x80, 0x200,
                                             0x10000, 0x20000, 0x4000, 0x2000, 0x8000};
  static constexpr uint32_t kLight[6] = {0x2, 0x4, 0x8, 0x10, 0x2e0, 0x500};
  if (item < kFfItemLight) {
    b.materialWord |= kMaterial[item - kFfItemMaterialFront];
  } else if (item < kFfItemLightModelAmbient) {
    // A light has seven consecutive items; 16 past the first is light 2, item 2. The seventh, the
    // half vector, is recorded as bit 6 of productWords, just above the six product bits, because
    // it is computed rather than copied from the light.
    const uint32_t n = (item - kFfItemLight) / 7, k = (item - kFfItemLight) % 7;
    if (k < 6) b.lightWords[n] |= kLight[k];
    else b.productWords[n] |= 0x40;
    b.lightMask |= 1u << n;
    light(n);
  } else if (item == kFfItemLightModelAmbient) {
    b.materialWord |= 0x4;
  } else if (item < kFfItemLightProduct) {
    b.lightModelWord |= item == kFfItemSceneColorFront ? 0x1 : 0x2;
  } else if (item < kFfItemTexEnvColor) {
    // Six products per light. They raise lightCount but leave lightMask alone, which is set just
    // for a light's own items.
    const uint32_t n = (item - kFfItemLightProduct) / 6;
    b.productWords[n] |= 1u << ((item - kFfItemLightProduct) % 6);
    light(n);
  } else if (item < kFfItemFogColor) {
    b.unitWords[item - kFfItemTexEnvColor] |= 0x4000;
    unit(item - kFfItemTexEnvColor);
  } else if (item < kFfItemTextureMatrix) {
    // A matrix has 16 items, four forms of four rows, and the word keeps one bit per form, not per
    // row. Item 13 of a matrix is in form 3 and sets 0x8 before the shift. The three matrices have
    // their bits at 0, 16 and 20.
    const uint32_t m = (item - kFfItemModelview) / 16, bit = 1u << ((item - kFfItemModelview) % 16 / 4);
    b.matrixWord |= bit << (m == 0 ? 0 : m == 1 ? 16 : 20);
  } else if (item < kFfItemPalette) {
    const uint32_t u = (item - kFfItemTextureMatrix) / 16;
    // Four bits per unit: the last form of unit 1 sets 0x80.
    b.textureMatrixWord |= (1u << ((item - kFfItemTextureMatrix) % 16 / 4)) << (4 * u);
  } else if (item < kFfItemProgramMatrix) {
    b.matrixWord |= (1u << ((item - kFfItemPalette) / 4)) << 24;
  } else if (item < kFfItemTexGen) {
    const uint32_t m = (item - kFfItemProgramMatrix) / 16;
    // Eight matrices share a word at four bits each, so matrix 9 uses bits 4 to 7 of word 1.
    b.programMatrixWords[m / 8] |= (1u << ((item - kFfItemProgramMatrix) % 16 / 4)) << (4 * (m % 8));
  } else if (item < kFfItemClipPlane) {
    const uint32_t u = (item - kFfItemTexGen) / 8;
    // A unit has eight plane items but just four bits, as the eye and object planes of one
    // coordinate share a bit. Item 9 is unit 1, coordinate 1, and sets 0x400.
    b.unitWords[u] |= 0x200ull << ((item - kFfItemTexGen) % 4);
    unit(u);
  } else {
    b.clipWord |= 1u << (item - kFfItemClipPlane);
  }
}

// Counts real inversions, so that tests can tell a cached inverse from a recomputed one. SetUp
// resets it, and tests clear it again after their own preparation.
int gInverts = 0;
void countingInvert(GLMatrixValue* dst, const GLMatrixValue* src) {
  ++gInverts;
  __glInvertMatrix(dst, src);
}

// Holds a context, a hardware context and a program without any real device. A typical test binds
// items to slots, calls full() to write them, settle() to forget the marks, then changes state,
// marks it dirty and calls delta(). The change and its mark are separate steps, since the tests
// write the state directly.
class StateConstants : public ::testing::Test {
 protected:
  void SetUp() override {
    gInverts = 0;
    // Zeroed memory is the starting state the tests rely on: lights, materials and colours are 0
    // until a test sets them.
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    program = static_cast<FfArbProgram*>(calloc(1, sizeof(FfArbProgram)));
    ASSERT_TRUE(gc && hwc && program);
    // Needed because zeroed bindings would tie every item to slot 0; unbound is -1.
    __glQ7ExcResetStateBindings(&program->bindings);
    gc->limits.maxLights = 8;
    gc->limits.maxClipPlanes = 6;
    for (int t = 0; t < 2; ++t)
      gc->limits.maxProgramEnvParameters[t] = gc->limits.maxProgramLocalParameters[t] = 256;
    GLMatrixState& ms = gc->matrices;
    // Goes through the context's own table of operations, so inversions requested by the code
    // under test are counted.
    ms.ops.invert = countingInvert;
    // The stacks have no storage of their own here; their tops point into records, with textures
    // from index 2 and program matrices from index 10. Tests use the same indices, so records[3]
    // is texture matrix 1.
    ms.modelviewStack.top = &records[0];
    ms.projectionStack.top = &records[1];
    for (int u = 0; u < kGLMatrixTextureStacks; ++u) ms.textureStacks[u].top = &records[2 + u];
    for (int m = 0; m < kGLMatrixProgramStacks; ++m) ms.programMatrixStacks[m].top = &records[10 + m];
    for (GLMatrix& r : records) {
      __glMakeIdentity(&r.matrix);
      // Marks the inverse as not yet computed, so its first use has to invert.
      r.inverseStale = 1;
    }
    // The product of modelview and projection is kept in the modelview record.
    __glMakeIdentity(&records[0].combined);
  }
  // Also runs when the assertion in SetUp fails; free accepts the null pointers that leaves.
  void TearDown() override {
    free(program);
    free(hwc);
    free(gc);
  }
  void bind(uint32_t item, int32_t slot) { bindItem(program->bindings, item, slot); }
  // Writes every bound item whether or not its state is marked, and so serves as the reference for
  // delta().
  void full() { __glQ7ExcUpdateProgramStateConstants(gc, hwc, program); }
  // Works from the dirty marks, so a state change without its mark is not expected to arrive.
  // Program parameters have upload calls of their own, which the random test makes right after
  // this.
  void delta() { __glQ7ExcUpdateStateConstants(gc, hwc, program); }
  // What a validation leaves behind: no pending changes, no dirty constants.
  void settle() {
    // Slot contents stay as they are, so a later test can tell a rewritten slot from an old one by
    // its dirty bit. Parameter marks and the fragment file are not touched.
    std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty);
    gc->matrices.programMatrixDirtyMask = 0;
    std::memset(hwc->vertexConstantFile.dirty, 0, sizeof hwc->vertexConstantFile.dirty);
    hwc->vertexStageDirty = 0;
  }
  void setMatrix(GLMatrix& r, const float m[16]) {
    std::memcpy(r.matrix.m, m, 16 * sizeof(float));
    // The values are arbitrary, so the class left by the identity in SetUp would no longer
    // describe them.
    r.matrix.matrixClass = kGLMatrixGeneral;
    r.inverseStale = 1;
    // The product is refreshed whichever record changed. A test may therefore write the modelview
    // directly and set the projection through here, and still get a matching product.
    __glMultMatrices(&records[0].combined, &records[0].matrix, &records[1].matrix);
  }
  const float* slot(uint32_t s) const { return hwc->vertexConstantFile.slots[s]; }
  // Dirty words cover 16 slots each: slot 103 is bit 7 of word 6.
  bool slotDirty(uint32_t s) const { return hwc->vertexConstantFile.dirty[s / 16] >> (s % 16) & 1; }
  uint32_t dirtySlots() const {
    uint32_t n = 0;
    for (uint32_t w : hwc->vertexConstantFile.dirty) n += uint32_t(std::popcount(w));
    return n;
  }
  // Compares with a tolerance of a few units in the last place, unlike the bytewise comparison in
  // the random test.
  void expectSlot(uint32_t s, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(slot(s)[0], x) << "slot " << s;
    EXPECT_FLOAT_EQ(slot(s)[1], y) << "slot " << s;
    EXPECT_FLOAT_EQ(slot(s)[2], z) << "slot " << s;
    EXPECT_FLOAT_EQ(slot(s)[3], w) << "slot " << s;
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  FfArbProgram* program = nullptr;
  GLMatrix records[26]{};  // modelview, projection, textures 0-7, program matrices 0-15
};

// ---- delta against full ----

// A well-conditioned random matrix: a random rotation-like mix plus a
// dominant diagonal, so inverses stay exact enough to compare bitwise.
void randomMatrix(std::mt19937& rng, float m[16]) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (int i = 0; i < 16; ++i) m[i] = d(rng);
  // Elements 0, 5, 10 and 15 are the diagonal. They end up between 3 and 5, while the other three
  // entries of a row add up to at most 3 in magnitude, which keeps the matrix invertible.
  for (int i = 0; i < 4; ++i) m[5 * i] += 4.0f;
}

TEST_F(StateConstants, TheDeltaUpdateLeavesWhatAFullUpdateWouldAfterRandomChanges) {
  // The fixed seed repeats the same sequence on every run, so a failing round and step can be
  // reproduced.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // Bindings and slots start afresh in each round, but the context keeps the state built up by
    // earlier rounds.
    std::memset(program, 0, sizeof *program);
    __glQ7ExcResetStateBindings(&program->bindings);
    // Both constant files must start from zeros: shininess writes a single float, and the rest of
    // its slot would otherwise differ from the reference.
    std::memset(hwc, 0, sizeof *hwc);
    // 256 distinct items (no palette rows, which nothing writes) on a
    // random permutation of the slots.
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < kFfItemCount; ++i)
      if (i < kFfItemPalette || i >= kFfItemProgramMatrix) items.push_back(i);
    std::shuffle(items.begin(), items.end(), rng);
    // Always some of the items with cross-dependencies.
    const uint32_t wanted[] = {__glQ7ExcLightProductItem(1, 1), __glQ7ExcLightItem(2, kFfItemLightHalf),
                               kFfItemSceneColorBack, kFfItemMvp + 13, kFfItemTexEnvColor + 3,
                               kFfItemFogColor, kFfItemPointAttenuation};
    // Swaps each wanted item to the front so that the cut below cannot drop it. As the wanted
    // items are distinct, a later swap never displaces one already placed.
    for (size_t i = 0; i < std::size(wanted); ++i)
      std::iter_swap(items.begin() + long(i), std::find(items.begin(), items.end(), wanted[i]));
    items.resize(kFfConstantSlots);
    std::vector<int32_t> slots(kFfConstantSlots);
    std::iota(slots.begin(), slots.end(), 0);
    std::shuffle(slots.begin(), slots.end(), rng);
    // Items and slots are paired one to one, so every slot has exactly one item to be checked.
    for (uint32_t i = 0; i < kFfConstantSlots; ++i) bind(items[i], slots[i]);

    // Receives nothing but full updates, while hwc gets one full update and then deltas.
    HwContext* reference = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(reference);
    full();
    settle();
    for (int step = 0; step < 60; ++step) {
      // One to four changes go into each update, so that marks from different groups also have to
      // be handled together.
      for (int change = 0, changes = 1 + int(rng() % 4); change < changes; ++change) {
        float v[4] = {value(rng), value(rng), value(rng), value(rng)};
        const uint32_t pick = rng() % 16, light = rng() % 8, unit = rng() % 48, k = rng() % 4;
        GLLightSource& l = gc->state.lights[light];
        switch (pick) {
          case 0: {
            const uint32_t face = rng() % 2, c = rng() % 5;
            // One of five values of one face. The fifth, shininess, is a single float, hence the
            // shorter copy; the back face uses the same bits shifted up.
            GLMaterialFace& m = gc->state.lighting.material[face];
            float* dst[] = {m.ambient, m.diffuse, m.specular, m.emission, &m.shininess};
            const uint32_t bits[] = {kGLDirtyMaterialAmbient, kGLDirtyMaterialDiffuse, kGLDirtyMaterialSpecular,
                                     kGLDirtyMaterialEmission, kGLDirtyMaterialShininess};
            std::memcpy(dst[c], v, (c == 4 ? 1 : 4) * sizeof(float));
            __glMarkGroupDirty(gc, kGLDirtyLighting, bits[c] << (face * kGLDirtyBackMaterialShift));
            break;
          }
          case 1:
            std::memcpy(gc->state.lighting.modelAmbient, v, sizeof v);
            __glMarkGroupDirty(gc, kGLDirtyLighting, kGLDirtyLightModelAmbient);
            break;
          case 2: {
            // The eye-space position is the one changed, as the half vector is computed from it.
            float* dst[] = {l.ambient, l.diffuse, l.specular, l.positionEye};
            const uint32_t bits[] = {kGLDirtyLightAmbient, kGLDirtyLightDiffuse, kGLDirtyLightSpecular,
                                     kGLDirtyLightPosition};
            std::memcpy(dst[k], v, sizeof v);
            __glMarkLightDirty(gc, int(light), bits[k]);
            break;
          }
          case 3: {
            float* dst[] = {&l.constantAttenuation, &l.linearAttenuation, &l.quadraticAttenuation,
                            &l.spotExponent};
            const uint32_t bits[] = {kGLDirtyLightConstantAtt, kGLDirtyLightLinearAtt, kGLDirtyLightQuadraticAtt,
                                     kGLDirtyLightSpotExponent};
            *dst[k] = v[0];
            __glMarkLightDirty(gc, int(light), bits[k]);
            break;
          }
          case 4:
            if (k & 1) {
              // Maps -2 to 2 onto cutoffs from 0 to 90 degrees; 0 gives 45.
              l.spotCutoff = 90.0f * (v[0] + 2.0f) / 4.0f;
              __glMarkLightDirty(gc, int(light), kGLDirtyLightSpotCutoff);
            } else {
              std::memcpy(l.spotDirectionUnit, v, 3 * sizeof(float));
              __glMarkLightDirty(gc, int(light), kGLDirtyLightSpotDirection);
            }
            break;
          case 5:
            std::memcpy(gc->textures.units[unit].env.color, v, sizeof v);
            __glMarkUnitDirty(gc, int(unit), kGLUnitEnvColor);
            break;
          case 6: {
            GLTexGenCoord& g = gc->textures.units[unit % 8].texGen[k];
            // Either plane is reported by the same bit, so the update has to refresh both planes
            // of the coordinate.
            std::memcpy(rng() % 2 ? g.eyePlane : g.objectPlane, v, sizeof v);
            __glMarkUnitDirty(gc, int(unit % 8), kGLUnitTexGenS << k);
            break;
          }
          case 7:
            // The remainder keeps the index within the six planes set up as the context's limit.
            std::memcpy(gc->state.clip.eyePlanes[light % 6], v, sizeof v);
            __glMarkGroupDirty(gc, kGLDirtyClipPlanes, kGLDirtyClipPlaneEquation << (light % 6));
            break;
          case 8: {
            float m[16];
            randomMatrix(rng, m);
            const bool modelview = rng() % 2;
            // Changing either matrix also changes their product, so bound modelview-projection
            // rows must follow both marks.
            setMatrix(records[modelview ? 0 : 1], m);
            __glMarkGroupDirty(gc, kGLDirtyTransform, modelview ? kGLDirtyModelview : kGLDirtyProjection);
            break;
          }
          case 9: {
            float m[16];
            randomMatrix(rng, m);
            setMatrix(records[2 + unit % 8], m);
            __glMarkUnitDirty(gc, int(unit % 8), kGLUnitTextureMatrix);
            break;
          }
          case 10: {
            float m[16];
            randomMatrix(rng, m);
            setMatrix(records[10 + unit % 16], m);
            __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyProgramMatrices);
            // The group mark just says that some program matrix changed; this mask says which one.
            gc->matrices.programMatrixDirtyMask |= 1u << (unit % 16);
            break;
          }
          case 11: {
            GLFogState& f = gc->state.fog;
            float* dst[] = {f.color, &f.density, &f.start, &f.end};
            const uint32_t bits[] = {kGLDirtyFogColor, kGLDirtyFogDensity, kGLDirtyFogStart, kGLDirtyFogEnd};
            // The colour has four floats, the other three values have one.
            std::memcpy(dst[k], v, (k ? 1 : 4) * sizeof(float));
            __glMarkGroupDirty(gc, kGLDirtyRaster, bits[k]);
            break;
          }
          case 12: {
            GLPointState& p = gc->state.point;
            if (k == 0) {
              std::memcpy(p.pointDistanceAttenuation, v, 3 * sizeof(float));
              __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyPointAttenuation);
            } else {
              float* dst[] = {&p.pointSize, &p.pointSizeMin, &p.pointFadeThreshold};
              const uint32_t bits[] = {kGLDirtyPointSize, kGLDirtyPointSizeMin, kGLDirtyPointFadeThreshold};
              *dst[k - 1] = v[0];
              __glMarkGroupDirty(gc, kGLDirtyRaster, bits[k - 1]);
            }
            break;
          }
          case 13:
            gc->state.depth.depthRange[0] = v[0];
            gc->state.depth.depthRange[1] = v[1];
            __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyDepthRange);
            break;
          case 14:
            // No colour is altered here, yet the clamped fog and texture environment colours must
            // be rewritten.
            gc->state.colorBuffer.effectiveClampFragment ^= 1;
            __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyClampFragment);
            break;
          default: {
            // The program's target is 0 after the clearing above, so its parameters are those at
            // index 0.
            GLProgramARBParameters& p = k & 1 ? gc->programsARB.local[0] : gc->programsARB.env[0];
            const uint32_t i = rng() % 256;
            std::memcpy(p.values[i], v, sizeof v);
            // Parameters carry their own marks, one bit each, and use no dirty group.
            p.dirty[i / 32] |= 1u << (i % 32);
            break;
          }
        }
      }
      delta();
      __glQ7ExcUploadProgramEnvParametersARB(gc, hwc, program);
      __glQ7ExcUploadProgramLocalParametersARB(gc, hwc, program);
      // Must follow the two uploads. A full update copies parameters regardless of their marks and
      // clears them, so running it first would leave the uploads with nothing to copy.
      __glQ7ExcUpdateProgramStateConstants(gc, reference, program);
      settle();
      // The comparison is by bytes, so even a zero of the other sign counts as a difference. The
      // message looks the slot up in the permutation to name the item bound to it.
      for (uint32_t s = 0; s < kFfConstantSlots; ++s)
        ASSERT_EQ(std::memcmp(hwc->vertexConstantFile.slots[s], reference->vertexConstantFile.slots[s],
                              4 * sizeof(float)), 0)
            << "step " << step << " slot " << s << " item " << items[std::find(slots.begin(), slots.end(),
                                                                               int32_t(s)) - slots.begin()];
      // Products put off during the update must be finished by its end, or they would leak into
      // the next step.
      EXPECT_EQ(hwc->pendingProducts, 0u);
    }
    free(reference);
  }
}

// ---- matrices and the pending products ----

TEST_F(StateConstants, OneBoundModelviewRowIsAllAModelviewChangeWrites) {
  bind(kFfItemModelview + 3, 40);
  full();
  settle();
  gInverts = 0;
  const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // singular is fine here
  setMatrix(records[0], m);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
  delta();
  expectSlot(40, 4, 8, 12, 16);  // row 3 of the column-major matrix
  EXPECT_EQ(dirtySlots(), 1u);
  EXPECT_TRUE(slotDirty(40));
  // Plain rows need no inverse, so none is computed and the record stays stale for whoever needs
  // one later.
  EXPECT_EQ(gInverts, 0);
  EXPECT_EQ(records[0].inverseStale, 1);
  EXPECT_EQ(hwc->vertexStageDirty, kFfStageConstantsChanged);
}

TEST_F(StateConstants, AProjectionChangeRewritesTheBoundModelviewProjectionRowsInTheSameUpdate) {
  bind(kFfItemProjection + 0, 1);
  for (uint32_t r = 0; r < 4; ++r) bind(kFfItemMvp + r, 10 + int32_t(r));
  // Both inverse forms of the product are bound so that the count below shows what each one costs.
  bind(kFfItemMvp + kFfItemMatrixInverse + 0, 20);
  bind(kFfItemMvp + kFfItemMatrixInverseTranspose + 0, 21);
  full();
  settle();
  // A scale by 2 as projection; the modelview is a translation by (1, 2, 3).
  const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  // Written straight into the record and left unmarked; the setMatrix call below brings the
  // product up to date, and only the projection is reported as changed.
  std::memcpy(records[0].matrix.m, mv, sizeof mv);
  const float p[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  setMatrix(records[1], p);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyProjection);
  gInverts = 0;
  delta();
  expectSlot(1, 2, 0, 0, 0);
  // The projection scales after the translation, so x becomes 2 * (x + 1) and the offsets 1, 2, 3
  // turn into 2, 4, 6.
  expectSlot(10, 2, 0, 0, 2);
  expectSlot(11, 0, 2, 0, 4);
  expectSlot(12, 0, 0, 2, 6);
  expectSlot(13, 0, 0, 0, 1);
  expectSlot(20, 0.5f, 0, 0, -1);   // inverse row 0: x / 2 - 1
  expectSlot(21, 0.5f, 0, 0, 0);    // inverse-transpose row 0
  EXPECT_EQ(gInverts, 2);           // once per inverse form, nothing cached
  EXPECT_EQ(hwc->pendingProducts, 0u);
}

TEST_F(StateConstants, MatrixFormsComeFromTheRecordAndAStaleInverseIsRecomputedOnce) {
  // Texture unit 1, whose record is records[3].
  const uint32_t base = kFfItemTextureMatrix + 16 * 1;
  bind(base + kFfItemMatrixRows + 1, 0);
  bind(base + kFfItemMatrixInverse + 0, 1);
  bind(base + kFfItemMatrixTranspose + 2, 2);
  bind(base + kFfItemMatrixInverseTranspose + 3, 3);
  // Scale by 2, 4, 8 and translate by (1, 2, 3).
  const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
  setMatrix(records[3], m);
  full();
  // Row 1 is y * 4 + 2. Inverse row 0 is x / 2 - 1 / 2. The last row of the inverse transpose
  // holds the inverse translation: -1/2, -2/4 and -3/8.
  expectSlot(0, 0, 4, 0, 2);
  expectSlot(1, 0.5f, 0, 0, -0.5f);
  expectSlot(2, 0, 0, 8, 0);
  expectSlot(3, -0.5f, -0.5f, -0.375f, 1);
  // Two inverse forms are bound, but the first stores its result in the record and the second
  // reuses it.
  EXPECT_EQ(gInverts, 1);
  EXPECT_EQ(records[3].inverseStale, 0);
  // Nothing changed the matrix, so even a full update uses the stored inverse.
  full();
  EXPECT_EQ(gInverts, 1);
}

// ---- lights ----

TEST_F(StateConstants, ALightPositionChangeRewritesItsHalfVectorAndTheProductsUpToIt) {
  bind(__glQ7ExcLightProductItem(0, 1), 5);  // lightprod[0].front.diffuse
  bind(__glQ7ExcLightItem(2, kFfItemLightHalf), 6);
  GLLightSource& l0 = gc->state.lights[0];
  const float diffuse[4] = {0.5f, 1, 2, 9};
  std::memcpy(l0.diffuse, diffuse, sizeof diffuse);
  const float mat[4] = {2, 3, 0.25f, 0.75f};
  std::memcpy(gc->state.lighting.material[0].diffuse, mat, sizeof mat);
  full();
  // Colours multiply by component, 0.5 * 2, 1 * 3 and 2 * 0.25, while alpha is the material's
  // 0.75; the light's 9 plays no part.
  expectSlot(5, 1, 3, 0.5f, 0.75f);
  settle();
  // The expected value stays the same, so the slot is wiped to make a rewrite visible.
  std::memset(hwc->vertexConstantFile.slots[5], 0, 16);
  // The position as given differs from the eye-space one; the half vector
  // follows the eye-space direction.
  GLLightSource& l2 = gc->state.lights[2];
  const float given[4] = {0, 0, -1, 0}, eye[4] = {3, 0, 0, 0};
  std::memcpy(l2.position, given, sizeof given);
  std::memcpy(l2.positionEye, eye, sizeof eye);
  __glMarkLightDirty(gc, 2, kGLDirtyLightPosition);
  delta();
  // The direction to the light is (1, 0, 0) and the viewer is along (0, 0, 1); their sum (1, 0, 1)
  // has length sqrt(2).
  const float h = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(slot(6)[0], h, 1e-5f);
  EXPECT_NEAR(slot(6)[1], 0, 1e-6f);
  EXPECT_NEAR(slot(6)[2], h, 1e-5f);
  EXPECT_EQ(slot(6)[3], 1.0f);
  expectSlot(5, 1, 3, 0.5f, 0.75f);  // light 0 recomputed although only light 2 changed
  EXPECT_TRUE(slotDirty(5));
}

TEST_F(StateConstants, HalfVectorsOfTheSpecialDirections) {
  bind(__glQ7ExcLightItem(0, kFfItemLightHalf), 0);
  bind(__glQ7ExcLightItem(1, kFfItemLightHalf), 1);
  // This direction plus the viewer's cancels to zero, and the result must stay zero instead of
  // dividing by its length. Light 0 keeps its zeroed position, which leaves just the viewer
  // direction.
  gc->state.lights[1].positionEye[2] = -1;  // straight away from the viewer
  full();
  expectSlot(0, 0, 0, 1, 1);  // zero length
  expectSlot(1, 0, 0, 0, 1);
}

TEST_F(StateConstants, ProductsFollowALightColourChangeWhenOnlyTheProductIsBound) {
  bind(__glQ7ExcLightProductItem(1, 3), 7);  // lightprod[1].back.ambient
  const float mat[4] = {1, 2, 3, 0.5f};
  std::memcpy(gc->state.lighting.material[1].ambient, mat, sizeof mat);
  full();
  settle();
  const float amb[4] = {1, 1, 0.5f, 0};
  std::memcpy(gc->state.lights[1].ambient, amb, sizeof amb);
  // Neither the light's ambient nor the material's has a slot of its own here, so the change must
  // reach the product through the product's binding alone.
  __glMarkLightDirty(gc, 1, kGLDirtyLightAmbient);
  delta();
  expectSlot(7, 1, 2, 1.5f, 0.5f);
}

TEST_F(StateConstants, LightItemsAndValuesFollowTheirRules) {
  bind(__glQ7ExcLightItem(3, kFfItemLightAttenuation), 0);
  bind(__glQ7ExcLightItem(3, kFfItemLightSpotDirection), 1);
  bind(kFfItemMaterialFront + kFfItemMaterialShininess, 2);
  bind(kFfItemSceneColorFront, 3);
  GLLightSource& l = gc->state.lights[3];
  l.constantAttenuation = 1, l.linearAttenuation = 2, l.quadraticAttenuation = 3, l.spotExponent = 4;
  l.spotCutoff = 60;
  const float dir[4] = {0, -1, 0, 0};
  std::memcpy(l.spotDirectionUnit, dir, sizeof dir);
  GLLightingState& lm = gc->state.lighting;
  lm.material[0].shininess = 32;
  const float amb[4] = {0.5f, 1, 2, 7}, emi[4] = {0.25f, 0, 1, 7}, model[4] = {2, 2, 0.5f, 7};
  std::memcpy(lm.material[0].ambient, amb, sizeof amb);
  std::memcpy(lm.material[0].emission, emi, sizeof emi);
  std::memcpy(lm.modelAmbient, model, sizeof model);
  hwc->vertexConstantFile.slots[2][1] = 42;  // shininess writes only the first float
  full();
  expectSlot(0, 1, 2, 3, 4);
  // The fourth component is the cosine of the cutoff, 0.5 for 60 degrees.
  expectSlot(1, 0, -1, 0, std::cos(60.0f * 0.017453292f));
  EXPECT_EQ(slot(2)[0], 32.0f);
  EXPECT_EQ(slot(2)[1], 42.0f);
  // Emission plus material ambient times model ambient: 0.25 + 0.5 * 2, 0 + 1 * 2 and 1 + 2 * 0.5.
  // The sevens show that none of the three alphas is used.
  expectSlot(3, 1.25f, 2, 2, 0);
}

// GL holds 8 lights; the items of lights 8-31 read as zeros.
TEST_F(StateConstants, LightsTheContextDoesNotHoldGiveZeros) {
  // Light 9 below lies outside the array only while it holds 8; a larger array would quietly
  // change what this test checks.
  static_assert(sizeof(GLCoreState::lights) / sizeof(GLLightSource) == 8);
  const uint32_t items[] = {__glQ7ExcLightItem(9, kFfItemLightAmbient), __glQ7ExcLightItem(9, kFfItemLightPosition),
                            __glQ7ExcLightItem(9, kFfItemLightSpotDirection),
                            __glQ7ExcLightItem(31, kFfItemLightHalf), __glQ7ExcLightProductItem(31, 5)};
  for (uint32_t i = 0; i < std::size(items); ++i) {
    bind(items[i], int32_t(i));
    // Slots start as zeros, so they are filled first to prove that the zeros are written.
    std::fill_n(hwc->vertexConstantFile.slots[i], 4, 5.0f);
  }
  // A non-zero material keeps the product from being zero, in its alpha in particular, merely
  // because the material is.
  for (GLMaterialFace& m : gc->state.lighting.material) std::fill_n(m.specular, 4, 1.0f);
  full();
  for (uint32_t i = 0; i < std::size(items); ++i) expectSlot(i, 0, 0, 0, 0);
  EXPECT_EQ(dirtySlots(), uint32_t(std::size(items)));
}

// ---- colours, fog, points and depth range ----

TEST_F(StateConstants, TextureEnvironmentAndFogColoursAreClampedWhileFragmentClampingIsOn) {
  // The last of the 48 units, as these colours are not limited to the eight units with texture
  // matrices.
  bind(kFfItemTexEnvColor + 47, 0);
  bind(kFfItemFogColor, 1);
  const float c[4] = {2, -1, 0.5f, 1};
  std::memcpy(gc->textures.units[47].env.color, c, sizeof c);
  std::memcpy(gc->state.fog.color, c, sizeof c);
  struct Case {
    uint8_t clamp;
    float expected[4];
  };
  const Case cases[] = {{1, {1, 0, 0.5f, 1}}, {0, {2, -1, 0.5f, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.clamp));
    // Switches the clamping itself; the stored colours keep their out-of-range values, which
    // reappear when it is 0.
    gc->state.colorBuffer.effectiveClampFragment = k.clamp;
    full();
    for (uint32_t s = 0; s < 2; ++s) expectSlot(s, k.expected[0], k.expected[1], k.expected[2], k.expected[3]);
  }
  // A change of the clamping alone reaches both colours.
  settle();
  gc->state.colorBuffer.effectiveClampFragment = 1;
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyClampFragment);
  delta();
  for (uint32_t s = 0; s < 2; ++s) expectSlot(s, 1, 0, 0.5f, 1);
}

TEST_F(StateConstants, FogParametersWithStartEqualToEndHaveAnInfiniteScale) {
  bind(kFfItemFogParams, 0);
  GLFogState& f = gc->state.fog;
  f.density = 0.5f, f.start = 3, f.end = 3;
  full();
  EXPECT_EQ(slot(0)[0], 0.5f);
  EXPECT_EQ(slot(0)[1], 3.0f);
  EXPECT_EQ(slot(0)[2], 3.0f);
  // The scale is 1 / (end - start). Equal distances give a plain infinity with no substitute
  // value; with the end at 7 it is 1 / 4.
  EXPECT_EQ(slot(0)[3], std::numeric_limits<float>::infinity());
  f.end = 7;
  __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyFogEnd);
  delta();
  EXPECT_EQ(slot(0)[3], 0.25f);
}

TEST_F(StateConstants, PointAndDepthItemsAreWrittenOnBindingAndOnTheirOwnChanges) {
  bind(kFfItemPointSize, 0);
  bind(kFfItemPointAttenuation, 1);
  bind(kFfItemDepthRange, 2);
  GLPointState& p = gc->state.point;
  // The item holds size, minimum, maximum and fade threshold, in that order.
  p.pointSize = 3, p.pointSizeMin = 1, p.pointSizeMax = 64, p.pointFadeThreshold = 2;
  p.pointDistanceAttenuation[0] = 1;
  gc->state.depth.depthRange[0] = 0.25;
  gc->state.depth.depthRange[1] = 0.75;
  full();  // nothing is marked changed: binding alone writes the items
  expectSlot(0, 3, 1, 64, 2);
  expectSlot(1, 1, 0, 0, 1);
  // Near, far, their difference and a constant 1.
  expectSlot(2, 0.25f, 0.75f, 0.5f, 1);
  settle();
  p.pointDistanceAttenuation[2] = 0.5f;
  __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyPointAttenuation);
  delta();
  expectSlot(1, 1, 0, 0.5f, 1);
  EXPECT_FALSE(slotDirty(2));
  settle();
  // With no marks left an update must do nothing, down to leaving the stage's own flag clear.
  delta();
  EXPECT_EQ(dirtySlots(), 0u);
  EXPECT_EQ(hwc->vertexStageDirty, 0u);
}

// ---- parameters ----

TEST_F(StateConstants, ParameterUploadsCopyTheUsedMarkedParametersAndClearTheMarks) {
  program->target = 1;  // fragment file, fragment parameters
  // Parameter i goes to slot 100 + i, so a mix-up of parameter and slot numbers would show.
  for (uint32_t i = 2; i <= 5; ++i) bind(kFfItemEnv + i, int32_t(100 + i));
  bind(kFfItemLocal + 40, 7);
  GLProgramARBState& s = gc->programsARB;
  for (uint32_t i = 0; i < 64; ++i) {
    std::fill_n(s.env[1].values[i], 4, float(i));
    // Local values are negative, so that a copy from the wrong set is recognised by its sign.
    std::fill_n(s.local[1].values[i], 4, float(-int(i)));
  }
  // Parameter 3 is bound and marked, 9 is marked but not bound, and 2, 4 and 5 are bound but not
  // marked.
  s.env[1].dirty[0] = 1u << 3 | 1u << 9;
  FfConstantFile& f = hwc->fragmentConstantFile;
  __glQ7ExcUploadProgramEnvParametersARB(gc, hwc, program);
  EXPECT_EQ(f.slots[103][0], 3.0f);
  EXPECT_EQ(f.slots[102][0], 0.0f);  // used but not marked
  EXPECT_EQ(f.dirty[103 / 16], 1u << (103 % 16));
  EXPECT_EQ(s.env[1].dirty[0], 0u);  // cleared, the unused bit 9 too
  EXPECT_EQ(hwc->fragmentStageDirty, kFfStageConstantsChanged);
  EXPECT_EQ(hwc->vertexStageDirty, 0u);

  // Marks parameters 32 to 63, of which just 40 is bound.
  s.local[1].dirty[1] = ~0u;
  full();
  // Now 2, 4 and 5 arrive as well, although they were never marked.
  for (uint32_t i = 2; i <= 5; ++i) EXPECT_EQ(f.slots[100 + i][0], float(i));
  EXPECT_EQ(f.slots[7][0], -40.0f);
  EXPECT_EQ(s.local[1].dirty[1], 0u);
}

TEST_F(StateConstants, ResetBindingsLeavesEverySlotUnboundAndEveryWordZero) {
  FfStateBindings& b = program->bindings;
  // Leaves traces in the slots, the light words and the unit words, so the reset has something to
  // undo.
  bind(__glQ7ExcLightItem(4, 2), 3);
  bind(kFfItemTexGen + 9, 4);
  __glQ7ExcResetStateBindings(&b);
  for (int32_t s : b.slot) ASSERT_EQ(s, -1);
  // The check covers the bytes from usesState to the end of the structure, so it relies on the
  // slot array lying before that member. Padding bytes count too.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(&b.usesState);
  const size_t bytes = sizeof b - offsetof(FfStateBindings, usesState);
  EXPECT_EQ(std::count(tail, tail + bytes, 0), long(bytes));
  // With nothing bound even a full update must leave the constant file untouched.
  full();
  EXPECT_EQ(dirtySlots(), 0u);
  EXPECT_EQ(program->written, 0);
}

}  // namespace
