// The constant updaters of the fixed-function vertex programs: each copies
// the GL values it is called for into their slots of the block's constant
// file, or raises the recompute flags of the values derived from them, which
// the transform updater then computes once per draw.
//
// This file holds only the updaters the draw validation calls; the start-up
// writer, the half vector and the current values are in
// ffx_vertex_constants_init.cpp.
#include <GL/gl.h>

#include <cmath>

#include "device/ffx_keys.h"
#include "ffx_vertex_constants_internal.h"
#include "gl/matrix.h"

using namespace ffvc;

namespace {

// Bits of the point dirty word that change slot 16: size, smoothing (which
// decides the rounding of the clamped size), minimum, maximum, fade threshold.
constexpr uint32_t kPointSizeBits = 0x0F800000;
constexpr uint32_t kPointAttenuationBit = 0x10000000;

// Bits of the lighting dirty word: front material at 0x80-0x800, the back
// one six bits higher.
constexpr uint32_t kEmissionBit = 0x80, kSpecularBit = 0x100, kShininessBit = 0x200,
                   kAmbientBit = 0x400, kDiffuseBit = 0x800;
constexpr int kBackShift = 6;

// Bits of a light's dirty word.
constexpr uint32_t kLightAmbientBit = 0x2, kLightDiffuseBit = 0x4, kLightSpecularBit = 0x8,
                   kLightPositionBit = 0x10, kLightAttenuationBits = 0x20 | 0x40 | 0x80 | 0x200,
                   kLightSpotBits = 0x100 | 0x400;

constexpr uint32_t kLightMask = (1u << kFfLights) - 1;

GLMatrix* modelview(GLContext* gc) { return gc->matrices.modelviewStack.top; }

// One face's material: its four colour slots, shininess, and what each
// change raises.
void writeMaterial(GLContext* gc, FfVertexState* vs, uint32_t dirty, uint32_t face) {
  const SlotWriter w = writerOf(gc, vs);
  const GLMaterialFace& m = gc->state.lighting.material[face];
  const uint32_t base = face ? kBackMaterial : kFrontMaterial;
  const uint32_t shift = face ? kBackShift : 0;
  const uint32_t ambientFlag = face ? kFfRecomputeBackAmbient : kFfRecomputeFrontAmbient;
  const uint32_t sceneFlag = face ? kFfRecomputeBackScene : kFfRecomputeFrontScene;
  uint32_t* masks = vs->productMasks + 3 * face;
  if (dirty & kEmissionBit << shift) {
    w.write4(base + kMaterialEmission, m.emission);
    vs->recompute |= sceneFlag;
  }
  if (dirty & kSpecularBit << shift) {
    w.write4(base + kMaterialSpecular, m.specular);
    masks[kSpecular] = ~0u;
    vs->recompute |= kFfRecomputeProducts;
  }
  if (dirty & kShininessBit << shift) w.write(face ? kBackShininess : kFrontShininess, &m.shininess, 1);
  if (dirty & kAmbientBit << shift) {
    w.write4(base + kMaterialAmbient, m.ambient);
    masks[kAmbient] = ~0u;
    vs->recompute |= ambientFlag | sceneFlag | kFfRecomputeProducts;
  }
  if (dirty & kDiffuseBit << shift) {
    w.write4(base + kMaterialDiffuse, m.diffuse);
    masks[kDiffuse] = ~0u;
    vs->recompute |= kFfRecomputeProducts;
  }
}

const float* lightColor(const GLLightSource& l, uint32_t colour) {
  return colour == kAmbient ? l.ambient : colour == kDiffuse ? l.diffuse : l.specular;
}

const float* materialColor(const GLMaterialFace& m, uint32_t colour) {
  return colour == kAmbient ? m.ambient : colour == kDiffuse ? m.diffuse : m.specular;
}

// A light colour into its slot; both faces' products of that colour are owed.
void writeLightColor(const SlotWriter& w, FfVertexState* vs, const GLLightSource& l, uint32_t light,
                     uint32_t index, uint32_t colour) {
  w.write4(kLightColors + 8 * colour + index, lightColor(l, colour));
  vs->productMasks[colour] |= 1u << light;
  vs->productMasks[3 + colour] |= 1u << light;
  vs->recompute |= kFfRecomputeProducts;
}

// The rgb of the light-model ambient times a face's material ambient, plus
// its emission for the scene colour.
void writeAmbientProduct(const SlotWriter& w, const GLLightingState& l, uint32_t face, bool scene) {
  const GLMaterialFace& m = l.material[face];
  float v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = l.modelAmbient[c] * m.ambient[c];
    if (scene) v[c] += m.emission[c];
  }
  const uint32_t slot = face ? (scene ? kBackScene : kBackAmbientProduct)
                             : (scene ? kFrontScene : kFrontAmbientProduct);
  w.write3(slot, v);
}

void writeLightProducts(GLContext* gc, FfVertexState* vs, const SlotWriter& w) {
  const GLLightingState& lighting = gc->state.lighting;
  uint32_t done = 0;
  for (uint32_t i = 0; i < kFfLights; ++i) {
    const uint32_t bit = 1u << i;
    const int32_t k = vs->lightIndices[i];
    if (!(vs->countedMask & bit) || k < 0 || k >= int32_t(kFfLights)) continue;
    const GLLightSource& l = gc->state.lights[i];
    for (uint32_t p = 0; p < 6; ++p) {
      if (!(vs->productMasks[p] & bit)) continue;
      const uint32_t colour = p % 3;
      const float* a = lightColor(l, colour);
      const float* b = materialColor(lighting.material[p / 3], colour);
      const float v[3] = {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
      w.write3(kLightProducts + 8 * p + uint32_t(k), v);
    }
    done |= bit;
  }
  // The products of lights not placed yet stay owed.
  for (uint32_t& mask : vs->productMasks) mask &= ~done;
}

// Rows of the transpose of the inverse modelview's upper-left 3x3, scaled so
// that a uniformly scaled modelview gives unit normals when GL_RESCALE_NORMAL
// is on.
void writeNormalMatrix(GLContext* gc, const SlotWriter& w) {
  GLMatrix* mv = modelview(gc);
  if (mv->inverseStale) {
    gc->matrices.ops.invert(&mv->inverseTranspose, &mv->matrix);
    mv->inverseStale = 0;
  }
  // Row-major inverse: its columns are the normal matrix's rows.
  const float* inv = mv->inverseTranspose.m;
  float f = 1.0f;
  if (gc->state.enables.rescaleNormal) {
    const float sum = (inv[8] * inv[8] + inv[9] * inv[9]) + inv[10] * inv[10];
    f = float(1.0 / std::sqrt(double(sum)));
  }
  for (uint32_t r = 0; r < 3; ++r) {
    const float row[3] = {inv[r] * f, inv[4 + r] * f, inv[8 + r] * f};
    w.write3(kNormalRows + r, row);
  }
}

}  // namespace

void __glQ7ExcUpdateFfFogConstants(GLContext* gc, FfVertexState* vs) {
  const SlotWriter w = writerOf(gc, vs);
  GLFogState& f = gc->state.fog;
  float y = 1.0f, scale = 0.0f;
  if (f.end != f.start) {
    scale = 1.0f / (f.end - f.start);
    y = f.end * scale;
    f.scale = scale;
  }
  w.write4(kFog, f.density * 1.442695f, y, f.density, scale);
}

void __glQ7ExcUpdateFfPointConstants(GLContext* gc, FfVertexState* vs, uint32_t pointDirty) {
  const SlotWriter w = writerOf(gc, vs);
  const GLPointState& p = gc->state.point;
  if (pointDirty & kPointSizeBits) {
    const GLEnableState& e = gc->state.enables;
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    const bool multisampled = hwc && hwc->targets.samples > 1;
    float size = p.pointSize;
    // Rounded in float, so sizes past the integer range keep their value; a
    // NaN size takes the narrowest.
    if (!e.pointSmooth && !(e.multisample && multisampled)) size = std::trunc(size + 0.5f);
    if (size != size) size = p.pointSizeMin;
    float clamped = size < p.pointSizeMax ? size : p.pointSizeMax;
    clamped = clamped > p.pointSizeMin ? clamped : p.pointSizeMin;
    w.write4(kPointSize, p.pointSize, p.pointSizeMin, p.pointSizeMax, clamped);
  }
  if (pointDirty & kPointAttenuationBit) w.write3(kPointAttenuation, p.pointDistanceAttenuation);
}

void __glQ7ExcUpdateFfMatrixConstants(GLContext* gc, FfVertexState* vs) {
  const SlotWriter w = writerOf(gc, vs);
  w.writeRows(kModelviewRows, modelview(gc)->matrix.m);
  vs->recompute |= kFfRecomputeMvp | kFfRecomputeNormalMatrix;
}

void __glQ7ExcMarkFfMatrixDirty(GLContext*, FfVertexState* vs) { vs->recompute |= kFfRecomputeMvp; }

void __glQ7ExcUpdateFfLightConstants(GLContext* gc, FfVertexState* vs) {
  if (!(vs->countedMask & kLightMask)) return;
  const SlotWriter w = writerOf(gc, vs);
  // Lights are numbered in class order: the first index of class c is the
  // number of counted lights in the classes below it.
  uint32_t next[kFfLightClasses];
  uint32_t first = 0;
  for (uint32_t c = 0; c < kFfLightClasses; ++c) {
    next[c] = first;
    first += __glQ7ExcKeyLightCount(vs->key, c);
  }
  for (uint32_t i = 0; i < kFfLights; ++i) {
    if (!(vs->countedMask & 1u << i)) continue;
    const uint32_t k = next[vs->lightClasses[i] & (kFfLightClasses - 1)]++;
    // Counts out of step with the classes would place the light past the
    // eight sets of light slots.
    if (k >= kFfLights) continue;
    const GLLightSource& l = gc->state.lights[i];
    // A light that moved gets every slot at its new place.
    const uint32_t changed = int32_t(k) != vs->lightIndices[i] ? ~0u : gc->state.pendingDirty.words[i];
    if (changed & kLightAmbientBit) writeLightColor(w, vs, l, i, k, kAmbient);
    if (changed & kLightDiffuseBit) writeLightColor(w, vs, l, i, k, kDiffuse);
    if (changed & kLightSpecularBit) writeLightColor(w, vs, l, i, k, kSpecular);
    if (changed & kLightPositionBit) {
      // The programs subtract the eye position from a local light's xyz, so
      // a local light is stored as the point it names (xyz / w).
      const float* p = l.positionEye;
      if (p[3] != 0 && p[3] != 1)
        w.write4(kLightPosition + k, p[0] / p[3], p[1] / p[3], p[2] / p[3], 1.0f);
      else
        w.write4(kLightPosition + k, p);
      float half[3];
      __glQ7ExcComputeFfHalfVector(l.positionEye, half);
      w.write3(kLightHalfVector + k, half);
    }
    if (changed & kLightAttenuationBits)
      w.write4(kLightAttenuation + k, l.constantAttenuation, l.linearAttenuation,
               l.quadraticAttenuation, l.spotExponent);
    if (changed & kLightSpotBits) {
      const float cosine = float(std::cos(0.017453292 * double(l.spotCutoff)));
      w.write4(kLightSpot + k, l.spotDirectionUnit[0], l.spotDirectionUnit[1],
               l.spotDirectionUnit[2], cosine);
    }
    vs->lightIndices[i] = int32_t(k);
  }
}

void __glQ7ExcUpdateFfSceneConstants(GLContext* gc, FfVertexState* vs) {
  const SlotWriter w = writerOf(gc, vs);
  w.write4(kModelAmbient, gc->state.lighting.modelAmbient);
  vs->recompute |= kFfRecomputeFrontAmbient | kFfRecomputeFrontScene | kFfRecomputeBackAmbient |
                   kFfRecomputeBackScene;
}

void __glQ7ExcUpdateFfMaterialConstants(GLContext* gc, FfVertexState* vs, uint32_t lightingDirty) {
  writeMaterial(gc, vs, lightingDirty, 0);
}

void __glQ7ExcUpdateFfLightModelConstants(GLContext* gc, FfVertexState* vs,
                                          uint32_t lightingDirty) {
  writeMaterial(gc, vs, lightingDirty, 1);
}

void __glQ7ExcUpdateFfTexGenConstants(GLContext* gc, FfVertexState* vs, uint64_t unitDirty,
                                      uint32_t unit) {
  if (unit >= kFfUnits) return;
  const SlotWriter w = writerOf(gc, vs);
  const GLTexGenCoord* gen = gc->textures.units[unit].texGen;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(unitDirty & uint64_t(0x200) << c)) continue;
    w.write4(kEyePlanes + 8 * c + unit, gen[c].eyePlane);
    w.write4(kObjectPlanes + 8 * c + unit, gen[c].objectPlane);
  }
}

void __glQ7ExcUpdateFfTexMatrixConstants(GLContext* gc, FfVertexState* vs, uint32_t unit) {
  if (unit >= kFfUnits) return;
  const GLMatrix* t = gc->matrices.textureStacks[unit].top;
  if (t->matrix.matrixClass == kGLMatrixIdentity) return;
  writerOf(gc, vs).writeRows(kTexMatrixRows + 4 * unit, t->matrix.m);
}

void __glQ7ExcUpdateFfTransformConstants(GLContext* gc, FfVertexState* vs) {
  const uint32_t flags = vs->recompute;
  if (!flags) return;
  const SlotWriter w = writerOf(gc, vs);
  const GLLightingState& lighting = gc->state.lighting;
  if (flags & kFfRecomputeMvp) w.writeRows(kMvpRows, modelview(gc)->combined.m);
  if (flags & kFfRecomputeFrontAmbient) writeAmbientProduct(w, lighting, 0, false);
  if (flags & kFfRecomputeFrontScene) writeAmbientProduct(w, lighting, 0, true);
  if (flags & kFfRecomputeBackAmbient) writeAmbientProduct(w, lighting, 1, false);
  if (flags & kFfRecomputeBackScene) writeAmbientProduct(w, lighting, 1, true);
  if (flags & kFfRecomputeProducts) writeLightProducts(gc, vs, w);
  if (flags & kFfRecomputeNormalMatrix) writeNormalMatrix(gc, w);
  vs->recompute = 0;
}
