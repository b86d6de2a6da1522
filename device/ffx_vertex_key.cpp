// The fixed-function vertex key setters the draw validation runs: each
// rewrites its fields of the key from the GL state and sets the block's
// dirty byte always or only when the fields changed. The light setters also
// keep the light bookkeeping (class, counted and specular masks) in step
// with the per-class light counts of the key.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "gl/context.h"

namespace {

// Per-light change bits and the lights-changed word of the dirty block.
constexpr uint32_t kLightEnable = 0x1, kLightColours = 0xF, kLightSpecular = 0x8,
                   kLightPosition = 0x10, kLightCutoff = 0x400;
constexpr int kLightsChangedWord = 37;
// Lighting word bits the light-model setter reads.
constexpr uint32_t kLocalViewer = 0x8, kTwoSide = 0x10, kColorControl = 0x20,
                   kColorMaterialParams = 0x40000, kColorMaterialEnable = 0x80000;
constexpr uint32_t kAllLightModel =
    kLocalViewer | kTwoSide | kColorControl | kColorMaterialParams | kColorMaterialEnable;
// Point word bit of GL_POINT_DISTANCE_ATTENUATION.
constexpr uint32_t kPointAttenuation = 0x10000000;
// Unit word bits of the generation enables (S at 0x20) and modes (S at 0x200).
constexpr uint64_t kTexGenEnableS = 0x20, kTexGenModeS = 0x200;
// Attributes the current-value layout can name: normal, colour, secondary
// colour and texture-coordinate sets 0-3.
constexpr uint32_t kLayoutAttributes = 0x1C | 0xF00;
// The attribute mask moved down two bits: 0xF1C >> 2 = 0x3C7. Normal, colour and secondary colour
// land on bits 0 to 2, sets 0-3 on bits 6 to 9.
constexpr uint32_t kLayoutFieldMask = 0x3C7;

bool keyEquals(const FfVertexKey& a, const FfVertexKey& b) { return !std::memcmp(&a, &b, sizeof a); }

uint32_t colorMaterialCode(uint32_t mode) {
  switch (mode) {
    case GL_AMBIENT: return kFfColorMaterialAmbient;
    case GL_DIFFUSE: return kFfColorMaterialDiffuse;
    case GL_AMBIENT_AND_DIFFUSE: return kFfColorMaterialAmbientDiffuse;
    case GL_EMISSION: return kFfColorMaterialEmission;
    case GL_SPECULAR: return kFfColorMaterialSpecular;
    default: return kFfColorMaterialNone;
  }
}

uint32_t texGenCode(uint32_t mode) {
  switch (mode) {
    case GL_OBJECT_LINEAR: return 1;
    case GL_EYE_LINEAR: return 2;
    case GL_SPHERE_MAP: return 3;
    case GL_REFLECTION_MAP: return 4;
    case GL_NORMAL_MAP: return 5;
    default: return 0;
  }
}

// Lit faces: front only without two-sided lighting; with it both, less the
// faces that culling removes.
uint32_t litFaces(const GLContext* gc) {
  if (!gc->state.lighting.twoSide) return 1;
  if (!gc->state.enables.cullFace) return 3;
  // Bit 0 is the front face, bit 1 the back. The mode names the face that is removed, so GL_FRONT
  // leaves 2, the back face.
  switch (gc->state.polygon.cullFaceMode) {
    case GL_FRONT: return 2;
    case GL_BACK: return 1;
    case GL_FRONT_AND_BACK: return 0;
    default: return 3;
  }
}

bool anyRgb(const float* c) { return c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f; }

// A light whose three colours are all black adds nothing, so the setters treat it as switched off.
// Alpha is not looked at.
bool lightHasColour(const GLLightSource& l) {
  return anyRgb(l.ambient) || anyRgb(l.diffuse) || anyRgb(l.specular);
}

// The class is an OR of flags and also selects the light count. A position with w = 0 is a
// directional light; a cutoff of 180 degrees means no spot cone.
uint32_t lightClass(const GLLightSource& l) {
  uint32_t c = anyRgb(l.specular) ? kFfLightSpecular : 0;
  if (l.position[3] != 0.0f) c |= kFfLightLocal;
  if (l.spotCutoff != 180.0f) c |= kFfLightSpot;
  return c;
}

// Taking one from a count of 0 would wrap the unsigned field, so callers pass -1 for counted
// lights alone, with the class they were counted in.
void addCount(FfVertexKey& k, uint32_t cls, int delta) {
  const uint32_t n = __glQ7ExcKeyLightCount(k, cls);
  __glQ7ExcKeySetLightCount(k, cls, uint32_t(int(n) + delta));
}

void setSpecularBit(FfVertexState* vs, uint32_t light, bool on) {
  if (on) vs->specularMask |= 1u << light;
  else vs->specularMask &= ~(1u << light);
}

// Counts light i in the class its state gives.
void countLight(FfVertexState* vs, const GLLightSource& l, uint32_t i) {
  // The light must not be counted yet, or it would count twice. Its class is stored because the GL
  // state may later give a different one.
  const uint32_t c = lightClass(l);
  vs->lightClasses[i] = c;
  setSpecularBit(vs, i, c & kFfLightSpecular);
  addCount(vs->key, c, 1);
  vs->countedMask |= 1u << i;
}

void uncountLight(FfVertexState* vs, uint32_t i) {
  // Uses the stored class: the GL state has already changed by now, and a class worked out from it
  // could lower the wrong count.
  addCount(vs->key, vs->lightClasses[i], -1);
  vs->lightClasses[i] = 0;
  setSpecularBit(vs, i, false);
  vs->countedMask &= ~(1u << i);
  vs->lightIndices[i] = -1;
}

}  // namespace

void __glQ7ExcSetFogSourceKey(GLContext* gc, FfVertexState* vs) {
  vs->key.fogSource = gc->state.fog.coordSource == GL_FOG_COORDINATE ? 1 : 2;
  vs->dirty = 1;
}

void __glQ7ExcSetVertexFogKey(GLContext* gc, FfVertexState* vs) {
  vs->key.fogOutput = gc->state.enables.fog ? 1 : 0;
  vs->dirty = 1;
}

void __glQ7ExcSetPointModeKey(GLContext* gc, FfVertexState* vs) {
  const uint32_t on =
      gc->draw.drawMode == GL_POINTS || gc->state.polygon.polygonModeFront == GL_POINT;
  if (vs->key.pointSize == on) return;
  vs->key.pointSize = on;
  vs->dirty = 1;
}

void __glQ7ExcSetPointAttenuationKey(GLContext* gc, FfVertexState* vs, uint32_t pointDirty) {
  if (!(pointDirty & kPointAttenuation)) return;
  const float* a = gc->state.point.pointDistanceAttenuation;
  // With factors (1, 0, 0) the divisor is 1 at any distance, so the program needs no distance
  // code.
  const uint32_t on = !(a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f);
  if (vs->key.pointAttenuation == on) return;
  vs->key.pointAttenuation = on;
  vs->dirty = 1;
}

void __glQ7ExcSetNormalizeKey(GLContext* gc, FfVertexState* vs) {
  vs->key.normalize = gc->state.enables.normalize ? 1 : 0;
  // GL_RESCALE_NORMAL changes the normal matrix, in either direction.
  vs->recompute |= kFfRecomputeNormalMatrix;
  vs->dirty = 1;
}

void __glQ7ExcSetSecondaryColorKey(GLContext* gc, FfVertexState* vs) {
  const GLEnableState& e = gc->state.enables;
  // With lighting on this gives 0, the same value the lighting setter leaves, and the program then
  // reads no secondary colour input.
  vs->key.secondaryColor = !e.lighting && e.colorSum ? 1 : 0;
  vs->dirty = 1;
}

void __glQ7ExcSetLightingKey(GLContext* gc, FfVertexState* vs) {
  if (gc->state.enables.lighting) {
    // Switching lighting off zeroed these fields, so all of them have to be filled again,
    // whichever GL bits changed meanwhile.
    __glQ7ExcSetLightModelKey(gc, vs, kAllLightModel);
    __glQ7ExcClassifyLights(gc, vs);
    vs->key.lighting = 1;
    // The full classification covers every light the dirty block names.
    gc->state.pendingDirty.words[kLightsChangedWord] = 0;
    vs->key.secondaryColor = 0;
  } else {
    __glQ7ExcClearLightingKey(gc, vs);
  }
  vs->dirty = 1;
}

void __glQ7ExcSetLightModelKey(GLContext* gc, FfVertexState* vs, uint32_t lightingDirty) {
  const GLLightingState& lm = gc->state.lighting;
  FfVertexKey& k = vs->key;
  if (lightingDirty & kLocalViewer) k.localViewer = lm.localViewer ? 1 : 0;
  if (lightingDirty & kTwoSide) k.litFaces = litFaces(gc);
  if (lightingDirty & kColorControl) k.singleColor = lm.colorControl == GL_SINGLE_COLOR ? 1 : 0;
  if (lightingDirty & (kLocalViewer | kTwoSide | kColorControl)) vs->dirty = 1;

  if (lightingDirty & (kColorMaterialParams | kColorMaterialEnable)) {
    // While colour material is enabled, a change of the parameters or of the enable rewrites both
    // codes. While it is disabled, the enable bit clears them and a parameter change alone leaves
    // them as they are.
    if (gc->state.enables.colorMaterial) {
      const uint32_t code = colorMaterialCode(lm.colorMaterialMode);
      const uint32_t face = lm.colorMaterialFace;
      k.frontColorMaterial = face == GL_FRONT || face == GL_FRONT_AND_BACK ? code : 0;
      k.backColorMaterial = face == GL_BACK || face == GL_FRONT_AND_BACK ? code : 0;
    } else if (lightingDirty & kColorMaterialEnable) {
      k.frontColorMaterial = 0;
      k.backColorMaterial = 0;
    }
    vs->dirty = 1;
  }
}

// Recounts the lights from nothing rather than by difference. It does not set the dirty byte; the
// lighting setter that calls it does.
void __glQ7ExcClassifyLights(GLContext* gc, FfVertexState* vs) {
  FfVertexKey& k = vs->key;
  // Kept before the mask is cleared, so the loop can tell which lights have dropped out and need
  // their index reset. Lights that stay counted keep theirs.
  const uint32_t wasCounted = vs->countedMask;
  k.lightCountsLow = 0;
  k.lightCountsHigh = 0;
  vs->countedMask = 0;
  // The specular mask names counted lights only, so it is rebuilt too.
  vs->specularMask = 0;
  for (uint32_t i = 0; i < kFfLights; ++i) {
    const GLLightSource& l = gc->state.lights[i];
    vs->lightClasses[i] = 0;
    if (!l.enabled || !lightHasColour(l)) {
      if (wasCounted >> i & 1) vs->lightIndices[i] = -1;
      continue;
    }
    countLight(vs, l, i);
  }
}

void __glQ7ExcSetLightKey(GLContext* gc, FfVertexState* vs) {
  const GLDirtyState& d = gc->state.pendingDirty;
  // Compared at the end: if one light goes off while another of the same class comes on, the key
  // is unchanged and the dirty byte is left alone.
  const uint32_t lowBefore = vs->key.lightCountsLow, highBefore = vs->key.lightCountsHigh;
  // Visits the changed lights from the lowest up, since mask & (mask - 1) drops the lowest set
  // bit: 0b1010 gives light 1, then light 3. Bits above the last light are cut off first.
  for (uint32_t mask = d.words[kLightsChangedWord] & ((1u << kFfLights) - 1); mask;
       mask &= mask - 1) {
    const uint32_t i = uint32_t(__builtin_ctz(mask));
    const uint32_t w = d.words[i];
    const GLLightSource& l = gc->state.lights[i];
    const bool counted = vs->countedMask >> i & 1;
    bool changedCount = false;
    // These bits include the enable bit 0x1, so switching a light on or off comes through here
    // too. A light is counted while it is enabled and has a colour; losing either uncounts it.
    if (w & kLightColours) {
      const bool enabled = l.enabled != 0;
      if (lightHasColour(l)) {
        if (enabled && !counted) {
          countLight(vs, l, i);
          changedCount = true;
        } else if (counted && !enabled) {
          uncountLight(vs, i);
          changedCount = true;
        }
      } else if (counted) {
        uncountLight(vs, i);
        changedCount = true;
      }
    }
    // A light counted just now took its whole class from the current state, and an uncounted one
    // has no class to update. Past this point the light stays counted and just its changed flags
    // are renewed.
    if (changedCount || !(vs->countedMask >> i & 1)) continue;
    const uint32_t old = vs->lightClasses[i];
    uint32_t c = old;
    if (w & kLightSpecular) {
      const bool specular = anyRgb(l.specular);
      c = specular ? c | kFfLightSpecular : c & ~kFfLightSpecular;
      setSpecularBit(vs, i, specular);
    }
    if (w & kLightPosition) c = l.position[3] != 0.0f ? c | kFfLightLocal : c & ~kFfLightLocal;
    if (w & kLightCutoff) c = l.spotCutoff != 180.0f ? c | kFfLightSpot : c & ~kFfLightSpot;
    // Moves the light between two counts and keeps their sum. A cutoff going from 180 to 45 sets
    // the spot flag, so the old class loses one and the class with the flag gains one.
    if (c != old) {
      addCount(vs->key, old, -1);
      addCount(vs->key, c, 1);
      vs->lightClasses[i] = c;
    }
  }
  if (vs->key.lightCountsLow != lowBefore || vs->key.lightCountsHigh != highBefore) vs->dirty = 1;
}

// The stored classes can stay: with the counted mask at 0, the setters here do not read them until
// the light is counted again. Setting the dirty byte is left to the caller.
void __glQ7ExcClearLightingKey(GLContext* gc, FfVertexState* vs) {
  FfVertexKey& k = vs->key;
  k.litFaces = 0;
  k.localViewer = 0;
  k.singleColor = 0;
  k.frontColorMaterial = 0;
  k.backColorMaterial = 0;
  k.lightCountsLow = 0;
  k.lightCountsHigh = 0;
  vs->specularMask = 0;
  vs->countedMask = 0;
  for (int32_t& index : vs->lightIndices) index = -1;
  k.secondaryColor = gc->state.enables.colorSum ? 1 : 0;
  k.lighting = 0;
}

void __glQ7ExcSetLitFacesKey(GLContext* gc, FfVertexState* vs) {
  // Unlit keys hold 0 here. Writing the faces would let a culling change alter the key of a draw
  // without lighting.
  if (!gc->state.enables.lighting) return;
  vs->key.litFaces = litFaces(gc);
  vs->dirty = 1;
}

void __glQ7ExcSetTexGenKey(GLContext* gc, FfVertexState* vs, uint64_t unitDirty, uint32_t unit) {
  if (unit >= kFfUnits) return;
  const uint8_t* enables = gc->state.textureUnits[unit].texGenEnables;
  const GLTexGenCoord* gen = gc->textures.units[unit].texGen;
  const uint32_t before = __glQ7ExcKeyTexGen(vs->key, unit);
  uint32_t code = before;
  // S, T and R have three bits at 0, 3 and 6; Q two bits at 9.
  for (uint32_t c = 0; c < 4; ++c) {
    // The bits of T, R and Q follow those of S: T has 0x40 and 0x400, Q has 0x100 and 0x1000. A
    // coordinate without a change keeps its field.
    if (!(unitDirty & (kTexGenEnableS << c | kTexGenModeS << c))) continue;
    const uint32_t fieldMask = c < 3 ? 7u : 3u;
    const uint32_t value = enables[c] ? texGenCode(gen[c].mode) & fieldMask : 0;
    // For T (c = 1) with GL_EYE_LINEAR, the bits 0x38 are cleared and 2 << 3 = 0x10 goes in; the
    // neighbouring fields are untouched.
    code = (code & ~(fieldMask << (3 * c))) | value << (3 * c);
  }
  if (code == before) return;
  __glQ7ExcKeySetTexGen(vs->key, unit, code);
  vs->dirty = 1;
}

void __glQ7ExcSetTexUnitVertexKey(GLContext* gc, FfVertexState* vs, uint32_t unit) {
  if (unit >= kFfUnits) return;
  const GLMatrix* top = gc->matrices.textureStacks[unit].top;
  // A missing stack top counts as identity, which lets the program skip the matrix. The test reads
  // the matrix class and not the elements.
  const bool identity = !top || top->matrix.matrixClass == kGLMatrixIdentity;
  __glQ7ExcKeySetTexMatrix(vs->key, unit, identity ? 0 : 1);
  vs->dirty = 1;
}

void __glQ7ExcSetTexCoordOutputKey(GLContext* gc, FfVertexState* vs, uint32_t unit) {
  if (unit >= kFfUnits) return;
  // The target the unit samples: none while its texture is incomplete.
  bool on = gc->state.textureUnits[unit].resolvedTarget != kGLTargetNone;
  // Feedback of the textured types returns texture coordinates, so those of unit 0 are written
  // even when the unit samples no texture.
  if (unit == 0 && gc->renderMode == GL_FEEDBACK) {
    const uint32_t type = gc->feedback.feedbackType;
    on = on || type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE;
  }
  const uint32_t bit = 1u << unit;
  vs->key.texCoordOutputs = on ? vs->key.texCoordOutputs | bit : vs->key.texCoordOutputs & ~bit;
  vs->dirty = 1;
}

namespace {

// The sizes of the streamed sets written into the key, and the layout and
// sizes that left remembered.
[[gnu::noinline]] void setInputSizes(const GLDrawState& d, FfVertexState* vs) {
  const FfVertexKey before = vs->key;
  const uint32_t groups = d.streamGroupCount < uint32_t(kGLMaxStreamGroups)
                              ? d.streamGroupCount
                              : uint32_t(kGLMaxStreamGroups);
  for (uint32_t g = 0; g < groups; ++g) {
    const GLStreamGroup& group = d.streamGroups[g];
    const uint32_t n = group.count < uint32_t(kGLMaxStreamDescs) ? group.count
                                                                 : uint32_t(kGLMaxStreamDescs);
    for (uint32_t i = 0; i < n; ++i) {
      const GLStreamDesc& e = group.descs[i];
      // Attributes 8 to 15 are sets 0 to 7: attribute 9 with two components gives set 1 the size
      // 2. Sets that are not streamed keep the size they had.
      if (e.attribute < 8 || e.attribute > 15) continue;
      if (e.components < 1 || e.components > 4) continue;  // not a size the code holds
      __glQ7ExcKeySetTexCoordSize(vs->key, e.attribute - 8u, uint32_t(e.components));
    }
  }
  if (!keyEquals(before, vs->key)) vs->dirty = 1;
  vs->inputSizesSet = 1;
  vs->inputSizesGeneration = d.streamGeneration;
  // The sizes are remembered beside the generation because other setters write them too, such as
  // those that follow a program's inputs. An unchanged generation alone would not prove that the
  // key still holds the streamed sizes.
  vs->inputSizesLow = vs->key.texCoordSizes0to5;
  vs->inputSizesHigh = vs->key.texCoordSizes6to7;
}

}  // namespace

void __glQ7ExcSetVertexInputKey(GLContext* gc, FfVertexState* vs) {
  const GLDrawState& d = gc->draw;
  // Every new stream layout moves the generation.
  if (vs->inputSizesSet && vs->inputSizesGeneration == d.streamGeneration &&
      vs->inputSizesLow == vs->key.texCoordSizes0to5 &&
      vs->inputSizesHigh == vs->key.texCoordSizes6to7)
    return;
  setInputSizes(d, vs);
}

void __glQ7ExcSetVertexLayoutKey(GLContext* gc, FfVertexState* vs) {
  const uint32_t mask = gc->draw.drawRecord.constantMask;
  // An attribute outside the nameable ones gives layout 0, so no current value is named. Colour
  // and set 0 make mask 0x108, which gives 0x108 >> 2 = 0x42; mask 0x109 gives 0.
  const uint32_t layout = mask & ~kLayoutAttributes ? 0 : (mask >> 2) & kLayoutFieldMask;
  if (vs->key.currentValueLayout == layout) return;
  vs->key.currentValueLayout = layout;
  vs->dirty = 1;
}
