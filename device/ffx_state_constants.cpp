// The built-in state constants of ARB programs and EXT vertex shaders: the
// per-item writers, the two writer groups in full and delta form, the full
// update of an ARB program and its parameter uploads. The delta update of an
// ARB program is in ffx_state_update.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "device/bit_walk.h"
#include "device/ffx_arb.h"
#include "device/ffx_state.h"
#include "device/ffx_state_items.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "gl/program_arb.h"

namespace {

// Stores one item into its slot; an item without a slot (-1) is not written.
void store(const FfStateBindings* b, uint32_t item, const float v[4], FfConstantFile* file,
           uint8_t* written) {
  // The upper bound keeps a bad slot number from writing past the file. The flag in written is
  // only ever raised here, so one flag can collect the outcome of many stores.
  const int32_t slot = b->slot[item];
  if (slot < 0 || slot >= int32_t(kFfConstantSlots)) return;
  std::memcpy(file->slots[slot], v, 4 * sizeof(float));
  __glQ7ExcMarkConstantSlot(file->dirty, uint32_t(slot));
  *written = 1;
}

// Shininess: only the first float of the slot is written.
void storeFirst(const FfStateBindings* b, uint32_t item, float v, FfConstantFile* file,
                uint8_t* written) {
  // The same slot rules as store, but the other three floats of the slot keep what they held.
  const int32_t slot = b->slot[item];
  if (slot < 0 || slot >= int32_t(kFfConstantSlots)) return;
  file->slots[slot][0] = v;
  __glQ7ExcMarkConstantSlot(file->dirty, uint32_t(slot));
  *written = 1;
}

constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The colour as a fragment program sees it: clamped to [0, 1] while fragment
// colour clamping is in force.
void fragmentColor(const GLContext* gc, const float in[4], float out[4]) {
  const bool clamp = gc->state.colorBuffer.effectiveClampFragment != 0;
  for (int i = 0; i < 4; ++i) out[i] = clamp ? std::clamp(in[i], 0.0f, 1.0f) : in[i];
}

// Clamped colours depend on this switch as well as on their own values, so the delta paths must
// test it separately from the colour's dirty bit.
bool clampChanged(const GLContext* gc) {
  return (gc->state.pendingDirty.words[kGLDirtyFragment] & kGLDirtyClampFragment) != 0;
}

const GLLightSource* lightRecord(const GLContext* gc, uint32_t n) {
  // Null stands for a light the context has no record of; callers write zeros for it.
  return n < std::size(gc->state.lights) ? &gc->state.lights[n] : nullptr;
}

// A binding may ask for more lights or units than the item table has room for; the smaller count
// bounds the loops.
uint32_t lightLimit(const FfStateBindings* b) { return std::min<uint32_t>(b->lightCount, kFfItemLights); }
uint32_t unitLimit(const FfStateBindings* b) { return std::min<uint32_t>(b->unitCount, kFfItemTexEnvUnits); }

// Rows of a 4x4 stored row by row.
void storeRows(const FfStateBindings* b, uint32_t base, const float rows[16], FfConstantFile* file,
               uint8_t* written) {
  for (uint32_t r = 0; r < 4; ++r) store(b, base + r, rows + 4 * r, file, written);
}

// Lets a caller skip a transpose or an inversion whose rows would all be dropped by store.
bool anySlot(const FfStateBindings* b, uint32_t base) {
  for (uint32_t r = 0; r < 4; ++r)
    if (b->slot[base + r] >= 0) return true;
  return false;
}

// A matrix block of a stack's current record. bits: 0x1 rows, 0x2 inverse,
// 0x4 transpose, 0x8 inverse transpose. The inverse is the record's cached
// one (written row by row by the invert routine), recomputed when stale.
void writeMatrixBlock(GLContext* gc, GLMatrix* rec, const FfStateBindings* b, uint32_t bits,
                      uint32_t base, FfConstantFile* file, uint8_t* written) {
  if (!rec) return;
  // GL matrices are stored column by column, so the rows have to be gathered by a transpose first.
  // The record's transpose field receives them.
  if ((bits & 0x1) && anySlot(b, base + kFfItemMatrixRows)) {
    __glTransposeMatrix(rec->transpose.m, rec->matrix.m);
    storeRows(b, base + kFfItemMatrixRows, rec->transpose.m, file, written);
  }
  // The columns of the matrix are the rows of its transpose, so the stored floats go out as they
  // lie, with no copy.
  if (bits & 0x4) storeRows(b, base + kFfItemMatrixTranspose, rec->matrix.m, file, written);
  if (!(bits & 0xA)) return;
  // The inverse is refreshed at most once per change of the record: clearing the flag lets later
  // callers reuse it. The test sits behind the check for 0xA, so programs without an inverse do
  // not pay for it.
  if (rec->inverseStale) {
    gc->matrices.ops.invert(&rec->inverseTranspose, &rec->matrix);
    rec->inverseStale = 0;
  }
  // The invert routine leaves the rows of the inverse in the field called inverseTranspose, so
  // these rows are the plain inverse; the transposed form is made from them below and kept in
  // rec->inverse.
  if (bits & 0x2) storeRows(b, base + kFfItemMatrixInverse, rec->inverseTranspose.m, file, written);
  if ((bits & 0x8) && anySlot(b, base + kFfItemMatrixInverseTranspose)) {
    __glTransposeMatrix(rec->inverse.m, rec->inverseTranspose.m);
    storeRows(b, base + kFfItemMatrixInverseTranspose, rec->inverse.m, file, written);
  }
}

// Half vector of light n from its eye-space position: the position's
// direction normalised, plus (0, 0, 1), normalised again.
void writeHalfVector(GLContext* gc, HwContext* hwc, const FfStateBindings* b, uint32_t n,
                     FfConstantFile* file, uint8_t* written) {
  float* h = hwc->stateScratch.halfVectors[n];
  if (const GLLightSource* l = lightRecord(gc, n)) {
    float unit[3];
    // A light at (3, 0, 4) has the direction (0.6, 0, 0.8); adding (0, 0, 1) gives (0.6, 0, 1.8),
    // which normalises to about (0.316, 0, 0.949).
    __glNormalize3(l->positionEye, unit, h);
    h[3] = 1.0f;
  } else {
    std::memcpy(h, kZero, sizeof kZero);
  }
  store(b, __glQ7ExcLightItem(n, kFfItemLightHalf), h, file, written);
}

void writeSceneColors(GLContext* gc, HwContext* hwc, const FfStateBindings* b, FfConstantFile* file,
                      uint8_t* written) {
  const GLLightingState& lm = gc->state.lighting;
  for (uint32_t face = 0; face < 2; ++face) {
    // Bit 0 of lightModelWord asks for the front colour and bit 1 for the back. Bit 2 of the same
    // word belongs to the fog parameters, so it must not be read as a face.
    if (!(b->lightModelWord & (1u << face))) continue;
    const GLMaterialFace& m = lm.material[face];
    float* s = hwc->stateScratch.sceneColors[face];
    // With an ambient of 0.5, a light-model ambient of 0.2 and an emission of 0.1, the component
    // is 0.2. The result is not clamped.
    for (int i = 0; i < 3; ++i) s[i] = m.ambient[i] * lm.modelAmbient[i] + m.emission[i];
    store(b, kFfItemSceneColorFront + face, s, file, written);
  }
}

// Environment (local) parameters of the program's target: every used one
// (full) or the used ones the GL side marked; the group's dirty words are
// cleared either way.
void uploadParameters(GLContext* gc, FfArbProgram* p, bool local, bool full, FfConstantFile* file) {
  const uint32_t t = p->target == 1 ? 1 : 0;
  GLProgramARBParameters& params = local ? gc->programsARB.local[t] : gc->programsARB.env[t];
  const uint32_t* used = local ? p->bindings.localUsed : p->bindings.envUsed;
  const uint32_t base = local ? kFfItemLocal : kFfItemEnv;
  // The limit is held between 0 and the size of the parameter array, so a negative or oversized
  // limit cannot drive the loop out of range.
  const int32_t limit =
      std::clamp(local ? gc->limits.maxProgramLocalParameters[t] : gc->limits.maxProgramEnvParameters[t],
                 0, int32_t(kGLProgramARBParameters));
  for (uint32_t j = 0; j < uint32_t(limit); j += 32) {
    // A full pass takes each used parameter whatever its dirty bit says; a delta pass needs both
    // bits. With used 0x6 and dirty 0x3, only parameter 1 of the word is stored.
    const uint32_t mask = used[j / 32] & (full ? ~0u : params.dirty[j / 32]);
    forEachBit(mask, [&](uint32_t c) {
      store(&p->bindings, base + j + c, params.values[j + c], file, &p->written);
    });
    // The bits belong to the context, not to the program, and changes of unused parameters are
    // cleared too. A program that was not the one updated here cannot learn of them later from the
    // dirty words, so it needs a full pass.
    params.dirty[j / 32] = 0;
  }
}

struct ProgramFile {
  FfConstantFile* file;
  uint32_t* stageDirty;
};
ProgramFile programFile(HwContext* hwc, const FfArbProgram* p) {
  // Target 1 is the fragment program; other values use the vertex file. File and stage flag are
  // paired here so that a caller cannot mark the wrong stage.
  if (p->target == 1) return {&hwc->fragmentConstantFile, &hwc->fragmentStageDirty};
  return {&hwc->vertexConstantFile, &hwc->vertexStageDirty};
}

}  // namespace

// ---- the per-item writers ----

void __glQ7ExcWriteMaterialConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                     uint32_t bits, FfConstantFile* file, uint8_t* written) {
  const GLLightingState& lm = gc->state.lighting;
  for (uint32_t face = 0; face < 2; ++face) {
    // Both faces share one word of bits: the front ones lie at their plain positions, the back
    // ones are the same bits moved up by the shift.
    const uint32_t shift = face * kGLDirtyBackMaterialShift;
    const uint32_t base = face ? kFfItemMaterialBack : kFfItemMaterialFront;
    const GLMaterialFace& m = lm.material[face];
    if (bits & (kGLDirtyMaterialAmbient << shift)) store(b, base + kFfItemMaterialAmbient, m.ambient, file, written);
    if (bits & (kGLDirtyMaterialDiffuse << shift)) store(b, base + kFfItemMaterialDiffuse, m.diffuse, file, written);
    if (bits & (kGLDirtyMaterialSpecular << shift))
      store(b, base + kFfItemMaterialSpecular, m.specular, file, written);
    if (bits & (kGLDirtyMaterialEmission << shift))
      store(b, base + kFfItemMaterialEmission, m.emission, file, written);
    if (bits & (kGLDirtyMaterialShininess << shift))
      storeFirst(b, base + kFfItemMaterialShininess, m.shininess, file, written);
  }
  // The light-model ambient has no face but travels in the same word, so it is handled once after
  // the loop.
  if (bits & kGLDirtyLightModelAmbient) store(b, kFfItemLightModelAmbient, lm.modelAmbient, file, written);
}

// Lights the context does not hold read as all zeros.
void __glQ7ExcWriteLightConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                  uint32_t bits, FfConstantFile* file, uint8_t* written,
                                  uint32_t n) {
  if (n >= kFfItemLights) return;
  const GLLightSource* l = lightRecord(gc, n);
  auto item = [n](uint32_t k) { return __glQ7ExcLightItem(n, k); };
  if (bits & kGLDirtyLightAmbient) store(b, item(kFfItemLightAmbient), l ? l->ambient : kZero, file, written);
  if (bits & kGLDirtyLightDiffuse) store(b, item(kFfItemLightDiffuse), l ? l->diffuse : kZero, file, written);
  if (bits & kGLDirtyLightSpecular) store(b, item(kFfItemLightSpecular), l ? l->specular : kZero, file, written);
  if (bits & kGLDirtyLightPosition)
    store(b, item(kFfItemLightPosition), l ? l->positionEye : kZero, file, written);
  // The three attenuation factors and the spot exponent share one slot, so a change of any of them
  // rewrites all four floats.
  if (bits & (kGLDirtyLightConstantAtt | kGLDirtyLightLinearAtt | kGLDirtyLightQuadraticAtt |
              kGLDirtyLightSpotExponent)) {
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (l) {
      a[0] = l->constantAttenuation;
      a[1] = l->linearAttenuation;
      a[2] = l->quadraticAttenuation;
      a[3] = l->spotExponent;
    }
    store(b, item(kFfItemLightAttenuation), a, file, written);
  }
  // Direction and cut-off share a slot too. The cosine is stored so that it can be compared with a
  // dot product: a cut-off of 60 degrees gives 0.5, and 180 degrees gives -1, which accepts each
  // direction.
  if (bits & (kGLDirtyLightSpotDirection | kGLDirtyLightSpotCutoff)) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (l) {
      s[0] = l->spotDirectionUnit[0];
      s[1] = l->spotDirectionUnit[1];
      s[2] = l->spotDirectionUnit[2];
      s[3] = std::cos(l->spotCutoff * 0.017453292f);  // single precision
    }
    store(b, item(kFfItemLightSpotDirection), s, file, written);
  }
}

// bits: 0x1 front ambient, 0x2 front diffuse, 0x4 front specular, 0x8-0x20
// the same for the back material.
void __glQ7ExcWriteLightProductConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                         uint32_t bits, FfConstantFile* file, uint8_t* written,
                                         uint32_t n) {
  if (n >= kFfItemLights) return;
  const GLLightSource* l = lightRecord(gc, n);
  for (uint32_t k = 0; k < kFfItemLightProductStride; ++k) {
    // k names face and kind together: k / 3 is the face and k % 3 picks ambient, diffuse or
    // specular. Bit 4, for example, is the back diffuse product.
    if (!(bits & (1u << k))) continue;
    float* p = hwc->stateScratch.lightProducts[n][k];
    if (l) {
      const GLMaterialFace& m = gc->state.lighting.material[k / 3];
      const float* lc = k % 3 == 0 ? l->ambient : k % 3 == 1 ? l->diffuse : l->specular;
      const float* mc = k % 3 == 0 ? m.ambient : k % 3 == 1 ? m.diffuse : m.specular;
      for (int i = 0; i < 3; ++i) p[i] = lc[i] * mc[i];
      // Alpha is taken from the material and not multiplied by the light's.
      p[3] = mc[3];
    } else {
      std::memcpy(p, kZero, sizeof kZero);
    }
    store(b, __glQ7ExcLightProductItem(n, k), p, file, written);
  }
}

void __glQ7ExcWriteClipPlaneConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                      uint32_t bits, FfConstantFile* file, uint8_t* written) {
  // The mask limits the walk to six planes, whatever else the word holds.
  forEachBit(bits & 0x3f, [&](uint32_t p) {
    store(b, kFfItemClipPlane + p, gc->state.clip.eyePlanes[p], file, written);
  });
}

// Units the context does not hold read as all zeros.
void __glQ7ExcWriteTexUnitConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                    uint64_t bits, FfConstantFile* file, uint8_t* written,
                                    uint32_t u) {
  if (u >= kFfItemTexEnvUnits) return;
  const GLTextureUnit* unit = u < std::size(gc->textures.units) ? &gc->textures.units[u] : nullptr;
  if (u < kFfItemTexGenUnits) {
    for (uint32_t k = 0; k < 4; ++k) {
      // One bit per coordinate stands for both planes, so the eye plane goes to item k and the
      // object plane to item 4 + k. For T, k is 1 and the items are 1 and 5.
      if (!(bits & (kGLUnitTexGenS << k))) continue;
      store(b, __glQ7ExcTexGenItem(u, k), unit ? unit->texGen[k].eyePlane : kZero, file, written);
      store(b, __glQ7ExcTexGenItem(u, 4 + k), unit ? unit->texGen[k].objectPlane : kZero, file, written);
    }
  }
  if (bits & kGLUnitEnvColor) {
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The colour is clamped on the way out while the GL state keeps the original, so switching the
    // clamping only needs this item written again.
    if (unit) fragmentColor(gc, unit->env.color, c);
    store(b, kFfItemTexEnvColor + u, c, file, written);
  }
}

void __glQ7ExcWriteModelviewMatrixConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                            uint32_t bits, FfConstantFile* file, uint8_t* written) {
  writeMatrixBlock(gc, gc->matrices.modelviewStack.top, b, bits & 0xF, kFfItemModelview, file, written);
}

void __glQ7ExcWriteProjectionMatrixConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                             uint32_t bits, FfConstantFile* file, uint8_t* written) {
  // The projection block has its four form bits at 16 to 19 of the matrix word, while modelview
  // uses 0 to 3. Shifting them down lets both share writeMatrixBlock.
  writeMatrixBlock(gc, gc->matrices.projectionStack.top, b, (bits >> 16) & 0xF, kFfItemProjection, file,
                   written);
}

// The combined matrix kept in the modelview record; its inverse is not
// cached and is computed into the scratch for each inverse form written.
void __glQ7ExcWriteMvpMatrixConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                      uint32_t bits, FfConstantFile* file, uint8_t* written) {
  const GLMatrix* mv = gc->matrices.modelviewStack.top;
  if (!mv) return;
  FfStateScratch& s = hwc->stateScratch;
  const float* p = mv->combined.m;
  auto invert = [&] {
    // The inversion works on a local value seeded with the last inverse, and the scratch receives
    // the outcome whether or not the routine wrote a new one.
    GLMatrixValue inv;
    std::memcpy(inv.m, s.mvpInverse, sizeof inv.m);  // a singular matrix keeps the last inverse
    inv.matrixClass = kGLMatrixGeneral;
    gc->matrices.ops.invert(&inv, &mv->combined);
    std::memcpy(s.mvpInverse, inv.m, sizeof inv.m);
  };
  // These are the form bits of writeMatrixBlock moved up by 20: 0x1 becomes 0x100000 for rows, 0x2
  // becomes 0x200000 for the inverse, and so on.
  if ((bits & 0x100000) && anySlot(b, kFfItemMvp + kFfItemMatrixRows)) {
    __glTransposeMatrix(s.mvpTranspose, p);
    storeRows(b, kFfItemMvp + kFfItemMatrixRows, s.mvpTranspose, file, written);
  }
  if (bits & 0x400000) storeRows(b, kFfItemMvp + kFfItemMatrixTranspose, p, file, written);
  if ((bits & 0x200000) && anySlot(b, kFfItemMvp + kFfItemMatrixInverse)) {
    invert();
    storeRows(b, kFfItemMvp + kFfItemMatrixInverse, s.mvpInverse, file, written);
  }
  if ((bits & 0x800000) && anySlot(b, kFfItemMvp + kFfItemMatrixInverseTranspose)) {
    invert();
    __glTransposeMatrix(s.mvpInverseTranspose, s.mvpInverse);
    storeRows(b, kFfItemMvp + kFfItemMatrixInverseTranspose, s.mvpInverseTranspose, file, written);
  }
}

void __glQ7ExcWriteTextureMatrixConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                          uint32_t bits, FfConstantFile* file, uint8_t* written,
                                          uint32_t u) {
  // The bound is on the stacks the context keeps, so a binding for a higher unit writes nothing
  // and its slots stay as they are.
  if (u >= uint32_t(kGLMatrixTextureStacks)) return;
  writeMatrixBlock(gc, gc->matrices.textureStacks[u].top, b, bits & 0xF,
                   kFfItemTextureMatrix + kFfItemMatrixBlock * u, file, written);
}

void __glQ7ExcWriteProgramMatrixConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                          uint32_t bits, FfConstantFile* file, uint8_t* written,
                                          uint32_t m) {
  if (m >= uint32_t(kGLMatrixProgramStacks)) return;
  writeMatrixBlock(gc, gc->matrices.programMatrixStacks[m].top, b, bits & 0xF,
                   kFfItemProgramMatrix + kFfItemMatrixBlock * m, file, written);
}

// ---- the writer groups ----

void __glQ7ExcWriteBoundStateConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                       FfConstantFile* file, uint8_t* written, bool full) {
  if (!gc || !hwc || !b || !file || !written) return;
  const uint32_t lights = lightLimit(b);
  const uint32_t units = unitLimit(b);
  // The full form writes each bound item without looking at the dirty words. It suits a program
  // whose slots hold nothing usable yet, and it writes products and the combined matrix directly
  // instead of queueing them.
  if (full) {
    if (b->materialWord) __glQ7ExcWriteMaterialConstants(gc, hwc, b, b->materialWord, file, written);
    writeSceneColors(gc, hwc, b, file, written);
    for (uint32_t n = 0; n < lights; ++n) {
      if (b->lightWords[n]) __glQ7ExcWriteLightConstants(gc, hwc, b, b->lightWords[n], file, written, n);
      if (!b->productWords[n]) continue;
      // Bit 0x40 of the product word is the half vector, which depends on the light alone; the low
      // six bits are the light and material products.
      if (b->productWords[n] & 0x40) writeHalfVector(gc, hwc, b, n, file, written);
      __glQ7ExcWriteLightProductConstants(gc, hwc, b, b->productWords[n], file, written, n);
    }
    for (uint32_t u = 0; u < units; ++u)
      if (b->unitWords[u]) __glQ7ExcWriteTexUnitConstants(gc, hwc, b, b->unitWords[u], file, written, u);
    if (b->clipWord) __glQ7ExcWriteClipPlaneConstants(gc, hwc, b, b->clipWord, file, written);
    if (b->matrixWord) {
      // All three writers get the same word, and each picks out its own four bits.
      __glQ7ExcWriteModelviewMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
      __glQ7ExcWriteProjectionMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
      __glQ7ExcWriteMvpMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
    }
    // Each unit has four form bits. The loop ends once nothing is left above the current unit: for
    // 0x300, units 0 and 1 find an empty nibble, unit 2 writes rows and inverse, and unit 3 ends
    // it.
    for (uint32_t u = 0; u < 8 && b->textureMatrixWord >> (4 * u); ++u)
      __glQ7ExcWriteTextureMatrixConstants(gc, hwc, b, b->textureMatrixWord >> (4 * u), file, written, u);
    // Two words of eight nibbles cover sixteen program matrices; nibble 2 of the second word is
    // matrix 10.
    for (uint32_t w = 0; w < 2; ++w)
      for (uint32_t m = 0; m < 8 && b->programMatrixWords[w] >> (4 * m); ++m)
        __glQ7ExcWriteProgramMatrixConstants(gc, hwc, b, b->programMatrixWords[w] >> (4 * m), file,
                                             written, 8 * w + m);
    return;
  }

  const GLDirtyState& d = gc->state.pendingDirty;
  const uint32_t lighting = d.words[kGLDirtyLighting];
  // A change under this mask can alter the products of every light, so all of them are queued.
  // Products are only recorded in pendingProducts (0x2) and pendingLightMask here, not written, so
  // several changes can be served by one later write.
  if (lighting & 0x3ffc4) {
    hwc->pendingProducts |= 0x2;
    hwc->pendingLightMask = ~0u;
    if (const uint32_t m = b->materialWord & lighting)
      __glQ7ExcWriteMaterialConstants(gc, hwc, b, m, file, written);
    // The scene colours mix material and light-model values, so they are written again even if no
    // plain material item is bound.
    writeSceneColors(gc, hwc, b, file, written);
  }
  // A light whose products are bound is watched as well: a change of its
  // colours must reach the products even when no light item of it is bound.
  uint32_t watched = b->lightMask;
  for (uint32_t n = 0; n < lights; ++n)
    if (b->productWords[n]) watched |= 1u << n;
  forEachBit(d.words[kGLDirtyLightIndex] & watched, [&](uint32_t n) {
    // The index word tells which lights changed, and each light has its own word with the details,
    // so untouched lights cost nothing.
    const uint32_t changed = d.words[kGLDirtyLights + n];
    if (const uint32_t w = changed & b->lightWords[n])
      __glQ7ExcWriteLightConstants(gc, hwc, b, w, file, written, n);
    // The half vector is built from the position alone, so other changes of the light leave it
    // valid. Unlike the products it is written at once.
    if ((b->productWords[n] & 0x40) && (changed & kGLDirtyLightPosition))
      writeHalfVector(gc, hwc, b, n, file, written);
    // Queued for any change of a watched light, without asking which field it was. The mask is
    // extended with an OR, which keeps lights queued earlier.
    hwc->pendingProducts |= 0x2;
    hwc->pendingLightMask |= 1u << n;
  });
  const uint64_t unitsChanged = d.unitMask & b->unitMask;
  const bool reclamp = clampChanged(gc);
  for (uint32_t u = 0; u < units; ++u) {
    // The unit masks are 64 bits wide, one bit per unit. A unit that is clean or not bound starts
    // from 0 but can still gain its colour bit from the clamping test below.
    uint64_t w = (unitsChanged >> u & 1) ? d.unitWords[u] & b->unitWords[u] : 0;
    // Clamped colours follow a change of the clamping.
    if (reclamp) w |= b->unitWords[u] & kGLUnitEnvColor;
    if (w) __glQ7ExcWriteTexUnitConstants(gc, hwc, b, w, file, written, u);
  }
  if (const uint32_t c = d.words[kGLDirtyClipPlanes] & b->clipWord)
    __glQ7ExcWriteClipPlaneConstants(gc, hwc, b, c, file, written);
  const uint32_t transform = d.words[kGLDirtyTransform];
  // A changed modelview also changes the combined matrix, which is queued through bit 0x1 of
  // pendingProducts rather than written. The projection does the same, so when both change the
  // combined matrix is queued once.
  if (transform & kGLDirtyModelview) {
    __glQ7ExcWriteModelviewMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
    hwc->pendingProducts |= 0x1;
  }
  if (transform & kGLDirtyProjection) {
    __glQ7ExcWriteProjectionMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
    hwc->pendingProducts |= 0x1;
  }
  // The summary bit spares the walk over the units when none of them changed.
  if (d.words[kGLDirtySummaryWord] & kGLSummaryUnits)
    for (uint32_t u = 0; u < 8 && b->textureMatrixWord >> (4 * u); ++u)
      if (d.unitWords[u] & kGLUnitTextureMatrix)
        __glQ7ExcWriteTextureMatrixConstants(gc, hwc, b, b->textureMatrixWord >> (4 * u), file, written, u);
  if (d.words[kGLDirtyProgram] & kGLDirtyProgramMatrices)
    forEachBit(gc->matrices.programMatrixDirtyMask & 0xFFFF, [&](uint32_t m) {
      // Matrix m has its form bits in word m / 8 at position 4 * (m % 8); for m = 10 that is word
      // 1, shifted by 8. A zero nibble means the program does not use the matrix.
      const uint32_t nibble = (b->programMatrixWords[m / 8] >> (4 * (m % 8))) & 0xF;
      if (nibble) __glQ7ExcWriteProgramMatrixConstants(gc, hwc, b, nibble, file, written, m);
    });
}

void __glQ7ExcWriteFogPointDepthConstants(GLContext* gc, HwContext*, const FfStateBindings* b,
                                          FfConstantFile* file, uint8_t* written, bool full) {
  if (!gc || !b || !file || !written) return;
  const GLDirtyState& d = gc->state.pendingDirty;
  // A point attenuation change rewrites the items as any fog or point-size change does.
  const bool rasterChanged =
      full || (d.words[kGLDirtyRaster] & (0xe8000ffu | kGLDirtyPointAttenuation));
  const GLFogState& f = gc->state.fog;
  const GLPointState& p = gc->state.point;
  // The fog colour needs its own test, because a change of the fragment clamping alters the value
  // written even when the fog state itself is clean.
  if ((b->miscWord & 0x1) && (rasterChanged || clampChanged(gc))) {
    float c[4];
    fragmentColor(gc, f.color, c);
    store(b, kFfItemFogColor, c, file, written);
  }
  if (rasterChanged) {
    if (b->miscWord & 0xe800000) {
      // Size, minimum, maximum and fade threshold share one slot, so if any of the bound bits asks
      // for one, all four are written.
      const float v[4] = {p.pointSize, p.pointSizeMin, p.pointSizeMax, p.pointFadeThreshold};
      store(b, kFfItemPointSize, v, file, written);
    }
    if (b->miscWord & 0x10000000) {
      const float* a = p.pointDistanceAttenuation;
      const float v[4] = {a[0], a[1], a[2], 1.0f};
      store(b, kFfItemPointAttenuation, v, file, written);
    }
    if (b->lightModelWord & 0x4) {
      // Start equal to end gives an infinite scale, written without dividing by zero.
      const float range = f.end - f.start;
      // With fog from 10 to 60 the scale is 1 / 50 = 0.02, which lets a program multiply where it
      // would have to divide. A start beyond the end gives a negative scale.
      const float scale = range != 0.0f ? 1.0f / range : std::numeric_limits<float>::infinity();
      const float v[4] = {f.density, f.start, f.end, scale};
      store(b, kFfItemFogParams, v, file, written);
    }
  }
  if ((b->depthWord & 0x2) && (full || (d.words[kGLDirtyFragment] & kGLDirtyDepthRange))) {
    const double n = gc->state.depth.depthRange[0], fa = gc->state.depth.depthRange[1];
    // The difference is taken in double precision and narrowed last, so a very small range does
    // not suffer from rounding the two ends first. The default range 0 to 1 gives (0, 1, 1, 1).
    const float v[4] = {float(n), float(fa), float(fa - n), 1.0f};
    store(b, kFfItemDepthRange, v, file, written);
  }
}

void __glQ7ExcResetStateBindings(FfStateBindings* b) {
  if (!b) return;
  std::memset(b, 0, sizeof *b);
  // Slot 0 is a valid slot, so cleared memory would bind each item to it. The fill has to come
  // after the memset, which would otherwise wipe out the -1 marks.
  std::fill(std::begin(b->slot), std::end(b->slot), -1);
}

// ---- the full update and the parameter uploads of an ARB program ----

void __glQ7ExcUpdateProgramStateConstants(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc || !hwc || !program) return;
  const ProgramFile pf = programFile(hwc, program);
  // The flag is reset first, so that at the end it speaks for this update alone and a stage is
  // marked only if something was stored.
  program->written = 0;
  // Both parameter sets go up in full, then the state items in their full form. The two uses flags
  // skip the writer groups for a program that binds none of their items.
  uploadParameters(gc, program, false, true, pf.file);
  uploadParameters(gc, program, true, true, pf.file);
  const FfStateBindings* b = &program->bindings;
  if (b->usesState) __glQ7ExcWriteBoundStateConstants(gc, hwc, b, pf.file, &program->written, true);
  if (b->usesFogPointDepth) __glQ7ExcWriteFogPointDepthConstants(gc, hwc, b, pf.file, &program->written, true);
  if (program->written) *pf.stageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcUploadProgramEnvParametersARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc || !hwc || !program) return;
  const ProgramFile pf = programFile(hwc, program);
  program->written = 0;
  // A delta pass over the environment parameters: only those both used by the program and marked
  // dirty are stored, but the dirty words are cleared for all.
  uploadParameters(gc, program, false, false, pf.file);
  if (program->written) *pf.stageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcUploadProgramLocalParametersARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc || !hwc || !program) return;
  const ProgramFile pf = programFile(hwc, program);
  program->written = 0;
  // The same delta pass for the local parameters; the environment dirty words stay untouched, so
  // the two uploads can run in either order.
  uploadParameters(gc, program, true, false, pf.file);
  if (program->written) *pf.stageDirty |= kFfStageConstantsChanged;
}
