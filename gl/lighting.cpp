// Light sources, the light model, material and colour material, with their
// queries. Positions and spot directions are taken into eye space when they
// are given. glMaterial between glBegin and glEnd with lighting on draws the
// vertices collected so far and continues the same primitive.
#include "gl/lighting.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/command.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/matrix.h"
#include "gl/query.h"
#include "gl/core_state.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"

namespace {


// Common entry check of the light, light-model, colour-material and query commands. Null means the
// caller must return at once: without a context nothing is recorded, while between glBegin and
// glEnd GL_INVALID_OPERATION is. States with geometry still held pass, so callers that change
// state flush before they store. The material setters bypass this function because they are legal
// inside glBegin/glEnd.
GLContext* enter() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return gc;
}

// Callers compare light - GL_LIGHT0 with this as unsigned numbers, so an enum below GL_LIGHT0
// wraps to a huge index and fails the same single test. The clamp keeps an accepted index within
// kGLMaxLightRecords and turns a negative limit into 0 lights.
uint32_t lightLimit(const GLContext* gc) {
  return static_cast<uint32_t>(std::clamp(gc->limits.maxLights, 0, kGLMaxLightRecords));
}

// Converts to 16.16 fixed point, truncating toward zero: 1.5 gives 98304. Results beyond 32 bits
// saturate, so 40000.0 gives INT32_MAX. The range test is written negated so that a NaN also takes
// the early return, as INT32_MIN, and never reaches the cast.
GLfixed floatToFixed(float v) {
  const float x = v * 65536.0f;
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return x > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<GLfixed>(x);
}

// Maps the integer range onto -1..1 by dividing by 2147483647. INT32_MAX becomes 2147483648.0 as a
// float, and the product rounds back to exactly 1.0f; INT32_MIN gives -1.0f.
float intColor(GLint c) {
  return static_cast<float>(static_cast<double>(static_cast<float>(c)) * 4.656612875245797e-10);
}

// The reverse mapping for queries: values outside -1..1 saturate, and 0.5 gives 1073741824. NaN
// fails both comparisons, so it needs its own test before the cast.
GLint colorToInt(float c) {
  if (c < -1.0f) return -2147483647;
  if (c > 1.0f) return 2147483647;
  if (std::isnan(c)) return 0;
  return static_cast<GLint>(std::floor(static_cast<double>(c) * 2147483647.0 + 0.5));
}

// Out-of-range values and NaN give -1, which equals neither colour-control enum, so
// storeLightModel reports them as GL_INVALID_ENUM.
int32_t truncToInt(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return -1;
  return static_cast<int32_t>(v);
}

// Covers the colour names of a light only. GL_EMISSION exists for materials alone, so toInts adds
// it separately.
bool isColorPname(uint32_t pname) {
  return pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR;
}

// Values glLightfv reads for pname.
int lightValueCount(uint32_t pname) {
  if (isColorPname(pname) || pname == GL_POSITION) return 4;
  return pname == GL_SPOT_DIRECTION ? 3 : 1;
}

void copy4(float* dst, const float* src) { std::memcpy(dst, src, 4 * sizeof(float)); }

// Stores one light parameter after the light and pname checks passed.
void storeLight(GLContext* gc, uint32_t i, uint32_t pname, const float* p) {
  // The index is used unchecked, and p must hold as many values as lightValueCount gives for
  // pname. A case that rejects its value returns directly, which leaves the light unchanged and
  // skips the dirty mark at the end.
  GLLightSource& l = gc->state.lights[i];
  uint32_t bit;
  switch (pname) {
    case GL_AMBIENT:
      copy4(l.ambient, p), bit = kGLDirtyLightAmbient;
      break;
    case GL_DIFFUSE:
      copy4(l.diffuse, p), bit = kGLDirtyLightDiffuse;
      break;
    case GL_SPECULAR:
      copy4(l.specular, p), bit = kGLDirtyLightSpecular;
      break;
    // The eye-space position is fixed with the modelview matrix current at this call; later matrix
    // changes don't move the light. An all-zero position is replaced by the direction (0, 0, 1,
    // 0), w = 0 is treated as a direction, and other values are transformed as a point.
    case GL_POSITION: {
      copy4(l.position, p);
      GLMatrix* mv = gc->matrices.modelviewStack.top;
      if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && p[3] == 0.0f) {
        const float dflt[4] = {0, 0, 1, 0};
        copy4(l.positionEye, dflt);
      } else if (p[3] == 0.0f) {
        const float d[4] = {p[0], p[1], p[2], 0.0f};
        __glTransformByInverse(gc, l.positionEye, d, mv, false);
        // Keeps the light directional whatever the transform left in w.
        l.positionEye[3] = 0.0f;
      } else {
        __glTransformPoint4(l.positionEye, p, &mv->matrix);
      }
      bit = kGLDirtyLightPosition;
      break;
    }
    case GL_SPOT_DIRECTION: {
      // With w = 0 the matrix's translation has no effect on the direction. The transformed vector
      // is kept unnormalised because getLight returns it, and the unit vector is stored beside it.
      const float d[4] = {p[0], p[1], p[2], 0.0f};
      __glTransformPoint4(l.spotDirectionEye, d, &gc->matrices.modelviewStack.top->matrix);
      l.spotDirectionEye[3] = 0.0f;
      __glNormalizeVector(l.spotDirectionUnit, l.spotDirectionEye);
      l.spotDirectionUnit[3] = 0.0f;
      bit = kGLDirtyLightSpotDirection;
      break;
    }
    case GL_SPOT_EXPONENT:
      if (p[0] < 0.0f || p[0] > 128.0f) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      l.spotExponent = p[0], bit = kGLDirtyLightSpotExponent;
      break;
    case GL_SPOT_CUTOFF:
      // 180 is accepted as a special value outside the 0 to 90 range: 90 and 180 pass, 120 is
      // GL_INVALID_VALUE.
      if (p[0] != 180.0f && (p[0] < 0.0f || p[0] > 90.0f)) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      l.spotCutoff = p[0], bit = kGLDirtyLightSpotCutoff;
      break;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION: {
      if (p[0] < 0.0f) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      if (pname == GL_CONSTANT_ATTENUATION)
        l.constantAttenuation = p[0], bit = kGLDirtyLightConstantAtt;
      else if (pname == GL_LINEAR_ATTENUATION)
        l.linearAttenuation = p[0], bit = kGLDirtyLightLinearAtt;
      else
        l.quadraticAttenuation = p[0], bit = kGLDirtyLightQuadraticAtt;
      break;
    }
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkLightDirty(gc, static_cast<int>(i), bit);
}

bool isScalarLightPname(uint32_t pname) {
  return pname == GL_SPOT_EXPONENT || pname == GL_SPOT_CUTOFF ||
         pname == GL_CONSTANT_ATTENUATION || pname == GL_LINEAR_ATTENUATION ||
         pname == GL_QUADRATIC_ATTENUATION;
}

// A range test works because the ten light enums are consecutive, from GL_AMBIENT (0x1200) to
// GL_QUADRATIC_ATTENUATION (0x1209).
bool isLightPname(uint32_t pname) { return pname >= GL_AMBIENT && pname <= GL_QUADRATIC_ATTENUATION; }

// Backs the single-value commands. Vector names have to be refused here: storeLight would read
// three or four floats from the address of the one float v. Both checks come before the flush, so
// a rejected call leaves held geometry alone.
void lightScalar(GLenum light, GLenum pname, float v) {
  GLContext* gc = enter();
  if (!gc) return;
  const uint32_t i = light - GL_LIGHT0;
  if (!isScalarLightPname(pname) || i >= lightLimit(gc)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeLight(gc, i, pname, &v);
}

// ---- light model ----

bool isScalarModelPname(uint32_t pname) {
  return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE ||
         pname == GL_LIGHT_MODEL_COLOR_CONTROL;
}

// Stores one light-model parameter after the preamble.
void storeLightModel(GLContext* gc, uint32_t pname, const float* p) {
  // Flags are reduced to 0 or 1, so any nonzero value switches them on. An unknown name or a bad
  // colour control returns before the dirty mark, leaving the state as it was.
  GLLightingState& lm = gc->state.lighting;
  uint32_t bit;
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      lm.localViewer = p[0] != 0.0f ? 1 : 0, bit = kGLDirtyLightModelLocalViewer;
      break;
    case GL_LIGHT_MODEL_TWO_SIDE:
      lm.twoSide = p[0] != 0.0f ? 1 : 0, bit = kGLDirtyLightModelTwoSide;
      break;
    case GL_LIGHT_MODEL_AMBIENT:
      copy4(lm.modelAmbient, p), bit = kGLDirtyLightModelAmbient;
      break;
    case GL_LIGHT_MODEL_COLOR_CONTROL: {
      const int32_t v = truncToInt(p[0]);
      if (v != GL_SINGLE_COLOR && v != GL_SEPARATE_SPECULAR_COLOR) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      lm.colorControl = static_cast<uint32_t>(v), bit = kGLDirtyLightModelColorControl;
      break;
    }
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkGroupDirty(gc, kGLDirtyLighting, bit);
}

// GL_LIGHT_MODEL_AMBIENT is refused because it needs four values and only the address of one float
// is passed on.
void lightModelScalar(GLenum pname, float v) {
  GLContext* gc = enter();
  if (!gc) return;
  if (!isScalarModelPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeLightModel(gc, pname, &v);
}

// ---- material ----

bool isMaterialPname(uint32_t pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_SHININESS:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES:
      return true;
    default:
      return false;
  }
}

// Unknown names count as 4, so a caller that reads client memory by this count has to check the
// name with isMaterialPname first.
int materialValueCount(uint32_t pname) {
  if (pname == GL_SHININESS) return 1;
  return pname == GL_COLOR_INDEXES ? 3 : 4;
}

// Shininess is clamped rather than rejected, unlike the spot exponent: 200 becomes 128 and -5
// becomes 0. The negated test sends NaN to 0 as well.
float clampShininess(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 128.0f ? 128.0f : v;
}

// The material store shared by glMaterial and colour material; records
// GL_INVALID_ENUM for a face or pname outside the accepted sets.
void storeMaterial(GLContext* gc, uint32_t face, uint32_t pname, const float* p) {
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // This first switch settles the dirty bit and rejects unknown names before either face is
  // written. It also lets the default case of the second switch stand for GL_COLOR_INDEXES alone.
  uint32_t bit;
  switch (pname) {
    case GL_AMBIENT: bit = kGLDirtyMaterialAmbient; break;
    case GL_DIFFUSE: bit = kGLDirtyMaterialDiffuse; break;
    case GL_SPECULAR: bit = kGLDirtyMaterialSpecular; break;
    case GL_EMISSION: bit = kGLDirtyMaterialEmission; break;
    case GL_SHININESS: bit = kGLDirtyMaterialShininess; break;
    case GL_AMBIENT_AND_DIFFUSE: bit = kGLDirtyMaterialAmbient | kGLDirtyMaterialDiffuse; break;
    case GL_COLOR_INDEXES: bit = kGLDirtyMaterialColorIndexes; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  uint32_t bits = 0;
  // Index 0 is the front face and 1 the back. The back face's bits are the front's shifted up, so
  // GL_FRONT_AND_BACK with GL_DIFFUSE marks kGLDirtyMaterialDiffuse and the same bit shifted by
  // kGLDirtyBackMaterialShift.
  for (int f = 0; f < 2; ++f) {
    if ((f == 0 && face == GL_BACK) || (f == 1 && face == GL_FRONT)) continue;
    GLMaterialFace& m = gc->state.lighting.material[f];
    switch (pname) {
      case GL_AMBIENT: copy4(m.ambient, p); break;
      case GL_DIFFUSE: copy4(m.diffuse, p); break;
      case GL_SPECULAR: copy4(m.specular, p); break;
      case GL_EMISSION: copy4(m.emission, p); break;
      case GL_SHININESS: m.shininess = clampShininess(p[0]); break;
      case GL_AMBIENT_AND_DIFFUSE:
        copy4(m.ambient, p);
        copy4(m.diffuse, p);
        break;
      default:
        std::memcpy(m.colorIndexes, p, 3 * sizeof(float));
        break;
    }
    bits |= f == 0 ? bit : bit << kGLDirtyBackMaterialShift;
  }
  __glMarkGroupDirty(gc, kGLDirtyLighting, bits);
}

// Step of every material setter: with lighting on, held geometry is drawn,
// and inside glBegin/glEnd the collected vertices are drawn as one part.
void materialFlush(GLContext* gc) {
  // Has to run before the new material is stored, so that vertices already given are drawn with
  // the old one. With lighting off nothing is drawn early, and the collected vertices stay in one
  // batch.
  if (!gc->state.enables.lighting) return;
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
  else if (gc->beginEndState == kGLInsideBeginEnd)
    __glSplitMaterialBatch(gc, false);
}

void materialVector(GLenum face, GLenum pname, const float* p) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  // While colour material drives this parameter, the current colour owns it: the call is dropped
  // without a flush, a store or an error.
  if (gc->state.enables.colorMaterial && __glColorMaterialTracks(gc, face, pname)) return;
  materialFlush(gc);
  storeMaterial(gc, face, pname, p);
}

void materialScalar(GLenum face, GLenum pname, float v) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  materialFlush(gc);
  // Only shininess is a single value; other names would make storeMaterial read past v. Shininess
  // is never tracked by colour material, so no tracking test is needed here.
  if (pname != GL_SHININESS) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  storeMaterial(gc, face, pname, &v);
}

// ---- queries ----

// Writes the values of a light query into out; the count, or -1 on error.
int getLight(GLenum light, GLenum pname, float* out) {
  // out needs room for four floats, the largest count. Position and spot direction come back in
  // eye space, as transformed when they were set, not as the application passed them.
  GLContext* gc = enter();
  if (!gc) return -1;
  const uint32_t i = light - GL_LIGHT0;
  if (i >= lightLimit(gc)) {
    __glSetError(GL_INVALID_ENUM);
    return -1;
  }
  const GLLightSource& l = gc->state.lights[i];
  const float* src;
  switch (pname) {
    case GL_AMBIENT: src = l.ambient; break;
    case GL_DIFFUSE: src = l.diffuse; break;
    case GL_SPECULAR: src = l.specular; break;
    case GL_POSITION: src = l.positionEye; break;
    case GL_SPOT_DIRECTION: src = l.spotDirectionEye; break;
    case GL_SPOT_EXPONENT: src = &l.spotExponent; break;
    case GL_SPOT_CUTOFF: src = &l.spotCutoff; break;
    case GL_CONSTANT_ATTENUATION: src = &l.constantAttenuation; break;
    case GL_LINEAR_ATTENUATION: src = &l.linearAttenuation; break;
    case GL_QUADRATIC_ATTENUATION: src = &l.quadraticAttenuation; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return -1;
  }
  const int n = lightValueCount(pname);
  std::memcpy(out, src, n * sizeof(float));
  return n;
}

int getMaterial(GLenum face, GLenum pname, float* out) {
  GLContext* gc = enter();
  if (!gc) return -1;
  // A query reads one face, so GL_FRONT_AND_BACK is an error here although the setters take it.
  // GL_AMBIENT_AND_DIFFUSE likewise falls to the default case, since it names two values.
  if (face != GL_FRONT && face != GL_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return -1;
  }
  const GLMaterialFace& m = gc->state.lighting.material[face == GL_BACK ? 1 : 0];
  const float* src;
  switch (pname) {
    case GL_AMBIENT: src = m.ambient; break;
    case GL_DIFFUSE: src = m.diffuse; break;
    case GL_SPECULAR: src = m.specular; break;
    case GL_EMISSION: src = m.emission; break;
    case GL_SHININESS: src = &m.shininess; break;
    case GL_COLOR_INDEXES: src = m.colorIndexes; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return -1;
  }
  const int n = materialValueCount(pname);
  std::memcpy(out, src, n * sizeof(float));
  return n;
}

// Integer results: colours by the colour mapping, the rest rounded.
void toInts(uint32_t pname, const float* v, int n, GLint* out) {
  const bool color = isColorPname(pname) || pname == GL_EMISSION;
  for (int k = 0; k < n; ++k) out[k] = color ? colorToInt(v[k]) : __glRoundFloatToInt(v[k]);
}

// The table is found through an offset held in the context, so it is looked up afresh at each use
// and follows a change of dispatchOffset.
GLDispatchTable* currentTable(GLContext* gc) { return __glBlockAtOffset(gc, gc->dispatchOffset); }

}  // namespace

// ---- lifecycle ----

void __glInitLighting(GLContext* gc) {
  // Sets the GL defaults. The context's light limit must already be filled in, because the loop
  // below initialises only lightLimit(gc) records. Light 0 alone starts with white diffuse and
  // specular; the others start black. No dirty bits are set here.
  GLLightingState& lm = gc->state.lighting;
  GLMaterialFace& front = lm.material[0];
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  copy4(front.ambient, ambient);
  copy4(front.diffuse, diffuse);
  copy4(front.specular, black);
  copy4(front.emission, black);
  front.shininess = 0.0f;
  front.colorIndexes[0] = 0.0f, front.colorIndexes[1] = 1.0f, front.colorIndexes[2] = 1.0f;
  lm.material[1] = front;
  copy4(lm.modelAmbient, ambient);
  lm.colorControl = GL_SINGLE_COLOR;
  lm.shadeModel = GL_SMOOTH;
  lm.provokingVertex = GL_LAST_VERTEX_CONVENTION;
  lm.colorMaterialFace = GL_FRONT_AND_BACK;
  lm.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  gc->state.colorBuffer.clampVertexColor = GL_TRUE;
  const float zAxis[4] = {0, 0, 1, 0}, spot[4] = {0, 0, -1, 0};
  for (uint32_t i = 0; i < lightLimit(gc); ++i) {
    GLLightSource& l = gc->state.lights[i];
    l.enabled = 0;
    copy4(l.ambient, black);
    copy4(l.diffuse, i == 0 ? white : black);
    copy4(l.specular, i == 0 ? white : black);
    copy4(l.position, zAxis);
    copy4(l.positionEye, zAxis);
    copy4(l.spotDirectionUnit, spot);
    copy4(l.spotDirectionEye, spot);
    l.spotExponent = 0.0f;
    l.spotCutoff = 180.0f;
    l.constantAttenuation = 1.0f;
    l.linearAttenuation = 0.0f;
    l.quadraticAttenuation = 0.0f;
  }
}

// ---- internal operations ----

void __glUpdateColorMaterial(GLContext* gc, uint32_t face, uint32_t pname, const float* values) {
  // Stores without flushing, so the caller must already have drawn geometry that depends on the
  // old material, as __glim_ColorMaterial does.
  storeMaterial(gc, face, pname, values);
}

// True when the current colour controls this parameter. With mode GL_AMBIENT_AND_DIFFUSE the names
// GL_AMBIENT and GL_DIFFUSE match too; a tracked face of GL_FRONT_AND_BACK matches either single
// face.
bool __glColorMaterialTracks(GLContext* gc, uint32_t face, uint32_t pname) {
  if (pname == GL_SHININESS) return false;
  const GLLightingState& lm = gc->state.lighting;
  const bool faceMatches = lm.colorMaterialFace == face || lm.colorMaterialFace == GL_FRONT_AND_BACK;
  if (!faceMatches) return false;
  return pname == lm.colorMaterialMode ||
         (lm.colorMaterialMode == GL_AMBIENT_AND_DIFFUSE &&
          (pname == GL_AMBIENT || pname == GL_DIFFUSE));
}

void __glSplitMaterialBatch(GLContext* gc, bool final) {
  GLMaterialSplitState& sp = gc->materialSplit;
  GLImmediateState& im = gc->imm;
  // Draws the stretch of vertices given since the last split. For three vertices, a material
  // change, two more, another change and glEnd: the first call has n = 3, k = 3 and draws from
  // vertex 0; the second has n = 5, k = 2 and draws from 3; the final one has k = 0 and still goes
  // to the device with the final flag set.
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  const uint32_t k = n - sp.immSplitStart;
  GLDispatchTable* table = currentTable(gc);
  if (sp.immSplitDrawn == 0) {
    if (k == 0) return;
    // The first real split redirects glEnd to __glEndSplitMaterialBatch. The test keeps the
    // replacement from being saved as the original, which would leave no way back to the plain
    // glEnd.
    if (__glDispatchGet<kSlotEnd>(table) != &__glEndSplitMaterialBatch) {
      im.immIndexCount = 0;
      sp.immSavedEnd = __glDispatchGet<kSlotEnd>(table);
      __glDispatchSet<kSlotEnd>(table, &__glEndSplitMaterialBatch);
    }
  } else if (k == 0 && !final) {
    return;
  }
  // A primitive that ends right after a material change still has its
  // earlier stretches to draw: the final call goes out with an empty stretch.
  if (!im.immLayoutFixed) im.immLayoutBits = im.immBatchFormat;
  __glComputeVertexAttribMask(gc);
  __glBuildImmediateDrawRecord(gc, im.immPrimMode, nullptr, nullptr);
  gc->draw.drawRecord.firstVertex = sp.immSplitStart;
  // The mode change is marked before __glValidateAndEmit so that validation for this draw can take
  // it into account.
  if (gc->draw.drawMode != im.immPrimMode) {
    gc->draw.drawMode = im.immPrimMode;
    __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyPrimitiveMode);
  }
  __glValidateAndEmit(gc);
  __glDeviceCall<kDevDrawImmediate>(gc, final ? 1u : 0u);
  if (final) {
    sp.immSplitStart = sp.immSplitDrawn = 0;
    ++gc->draw.batchCount;  // the replay is one draw, like any other
  } else {
    // The next stretch begins at the present vertex count. A nonzero immSplitDrawn is what tells
    // later calls that this primitive has already been split.
    sp.immSplitDrawn += k;
    sp.immSplitStart = n;
  }
}

// Stands in for glEnd once a primitive has been split. The final draw comes first because it
// relies on the vertex count and split start of the batch; only then are the saved glEnd put back
// and the batch reset. The saved entry is restored for the next primitive, not called.
void __glEndSplitMaterialBatch() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  GLImmediateState& im = gc->imm;
  if (!im.immLayoutFixed) im.immLayoutBits = im.immBatchFormat;
  __glComputeVertexAttribMask(gc);
  __glSplitMaterialBatch(gc, true);
  __glUpdateCurrentFromVertex(gc);
  __glDispatchSet<kSlotEnd>(currentTable(gc), gc->materialSplit.immSavedEnd);
  __glResetVertexBatch(gc, 0);
  // The same state as the plain glEnd leaves, the fixed layout ended too.
  __glImmCloseBatch(gc);
}

// Drops a split primitive without drawing its remainder. The replaced glEnd can stand in the
// current table or in insideBlock, so both are tested, and immSavedEnd is written only where the
// replacement is found. If both are the same table, the second pass finds nothing to do.
void __glAbandonSplitMaterialBatch(GLContext* gc) {
  GLMaterialSplitState& sp = gc->materialSplit;
  for (GLDispatchTable* table : {currentTable(gc), &gc->insideBlock})
    if (__glDispatchGet<kSlotEnd>(table) == &__glEndSplitMaterialBatch)
      __glDispatchSet<kSlotEnd>(table, sp.immSavedEnd);
  sp.immSplitStart = sp.immSplitDrawn = 0;
}

// ---- light commands ----

void __glim_Lightfv(GLenum light, GLenum pname, const GLfloat* params) {
  GLContext* gc = enter();
  if (!gc) return;
  const uint32_t i = light - GL_LIGHT0;
  if (i >= lightLimit(gc)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (!isLightPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  storeLight(gc, i, pname, params);
}

void __glim_Lightf(GLenum light, GLenum pname, GLfloat param) { lightScalar(light, pname, param); }
void __glim_Lighti(GLenum light, GLenum pname, GLint param) {
  lightScalar(light, pname, static_cast<float>(param));
}

void __glim_Lightiv(GLenum light, GLenum pname, const GLint* params) {
  GLContext* gc = enter();
  if (!gc) return;
  // The name is checked before params is read, because it decides how many integers are taken.
  // Colours are mapped to -1..1 by intColor; positions, directions and scalars are converted by
  // value, so a cutoff of 45 stays 45.0.
  if (!isLightPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  float v[4] = {0, 0, 0, 0};
  const int n = lightValueCount(pname);
  for (int k = 0; k < n; ++k)
    v[k] = isColorPname(pname) ? intColor(params[k]) : static_cast<float>(params[k]);
  const uint32_t i = light - GL_LIGHT0;
  if (i >= lightLimit(gc)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeLight(gc, i, pname, v);
}

void __glim_LightModelfv(GLenum pname, const GLfloat* params) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  storeLightModel(gc, pname, params);
}

void __glim_LightModelf(GLenum pname, GLfloat param) { lightModelScalar(pname, param); }
void __glim_LightModeli(GLenum pname, GLint param) {
  lightModelScalar(pname, static_cast<float>(param));
}

void __glim_LightModeliv(GLenum pname, const GLint* params) {
  GLContext* gc = enter();
  if (!gc) return;
  // Checked before params is touched. Only the ambient colour reads four integers; the other names
  // read just the first.
  if (!isScalarModelPname(pname) && pname != GL_LIGHT_MODEL_AMBIENT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  float v[4] = {static_cast<float>(params[0]), 0, 0, 0};
  if (pname == GL_LIGHT_MODEL_AMBIENT)
    for (int k = 0; k < 4; ++k) v[k] = intColor(params[k]);
  __glFlushHeldGeometry(gc);
  storeLightModel(gc, pname, v);
}

// ---- material commands ----

void __glim_Materialfv(GLenum face, GLenum pname, const GLfloat* params) {
  materialVector(face, pname, params);
}
void __glim_Materialf(GLenum face, GLenum pname, GLfloat param) { materialScalar(face, pname, param); }
void __glim_Materiali(GLenum face, GLenum pname, GLint param) {
  materialScalar(face, pname, static_cast<float>(param));
}

void __glim_Materialiv(GLenum face, GLenum pname, const GLint* params) {
  // An unknown name has to stop here, since materialValueCount would answer 4 and the loop would
  // read that many integers. Whether the call is dropped for colour material is left to
  // materialVector.
  if (!isMaterialPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  float v[4] = {0, 0, 0, 0};
  const int n = materialValueCount(pname);
  const bool color = pname != GL_SHININESS && pname != GL_COLOR_INDEXES;
  for (int k = 0; k < n; ++k) v[k] = color ? intColor(params[k]) : static_cast<float>(params[k]);
  materialVector(face, pname, v);
}

void __glim_ColorMaterial(GLenum face, GLenum mode) {
  GLContext* gc = enter();
  if (!gc) return;
  if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) ||
      (mode != GL_AMBIENT && mode != GL_DIFFUSE && mode != GL_SPECULAR && mode != GL_EMISSION &&
       mode != GL_AMBIENT_AND_DIFFUSE)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLLightingState& lm = gc->state.lighting;
  float* color = gc->state.current.color;
  if (gc->state.enables.colorMaterial) {
    // A colour still pending belongs to the old face and mode, so it is applied there before they
    // change. With GL_DIFFUSE tracked, red pending and a switch to GL_AMBIENT, diffuse becomes red
    // first, then ambient takes the same red below. Clearing the flag keeps the colour from being
    // applied again.
    if (gc->state.deferredFlags & kGLDeferredColor) {
      gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
      copy4(color, gc->state.deferred.deferredColor);
      __glUpdateColorMaterial(gc, lm.colorMaterialFace, lm.colorMaterialMode, color);
    }
    lm.colorMaterialFace = face;
    lm.colorMaterialMode = mode;
    __glUpdateColorMaterial(gc, face, mode, color);
  } else {
    // With colour material disabled only the selection is recorded; the material values stay as
    // they are.
    lm.colorMaterialFace = face;
    lm.colorMaterialMode = mode;
  }
  __glMarkGroupDirty(gc, kGLDirtyLighting, kGLDirtyColorMaterial);
}

// ---- queries ----

void __glim_GetLightfv(GLenum light, GLenum pname, GLfloat* params) {
  float v[4];
  const int n = getLight(light, pname, v);
  // On an error n is -1 and the caller's array is left untouched; the other queries keep the same
  // rule.
  if (n > 0) std::memcpy(params, v, n * sizeof(float));
}

void __glim_GetLightiv(GLenum light, GLenum pname, GLint* params) {
  float v[4];
  const int n = getLight(light, pname, v);
  if (n > 0) toInts(pname, v, n, params);
}

void __glim_GetMaterialfv(GLenum face, GLenum pname, GLfloat* params) {
  float v[4];
  const int n = getMaterial(face, pname, v);
  if (n > 0) std::memcpy(params, v, n * sizeof(float));
}

void __glim_GetMaterialiv(GLenum face, GLenum pname, GLint* params) {
  float v[4];
  const int n = getMaterial(face, pname, v);
  if (n > 0) toInts(pname, v, n, params);
}

// ---- exec dispatchers and GL ES 1 forms ----

// GL ES 1 knows neither the local viewer nor the colour control of the light
// model, nor colour-index materials, and sets the material of both faces at
// once: other names are unknown there.
namespace {
bool es1LightModelName(GLenum pname) {
  return pname == GL_LIGHT_MODEL_AMBIENT || pname == GL_LIGHT_MODEL_TWO_SIDE;
}
bool es1MaterialName(GLenum pname) { return isMaterialPname(pname) && pname != GL_COLOR_INDEXES; }
bool es1Accepts(bool known) {
  if (!known) __glSetError(GL_INVALID_ENUM);
  return known;
}
}  // namespace

// Generates two functions per command. The ES 1 form filters the arguments and then shares the
// desktop implementation; the exec form picks one by the context's API and does nothing for other
// kinds. Known is pasted in as an expression over the parameters, so it can use names such as face
// and pname only if Params declares them.
#define QM_LIGHT_DISPATCH(Name, Params, Args, Known)            \
  void __glimES1_##Name Params {                                \
    if (es1Accepts(Known)) __glim_##Name Args;                  \
  }                                                             \
  void __glexec_##Name Params {                                 \
    GLContext* gc = __glCurrentContext();                       \
    if (!gc) return;                                            \
    if (gc->apiKind == kGLApiDesktop) __glim_##Name Args;       \
    else if (gc->apiKind == kGLApiES1) __glimES1_##Name Args;   \
  }

// The light commands pass true because their implementations already reject unknown lights and
// names. The material setters demand GL_FRONT_AND_BACK, while the material query checks only the
// name, since getMaterial accepts one face at a time.
QM_LIGHT_DISPATCH(Lightf, (GLenum light, GLenum pname, GLfloat p), (light, pname, p), true)
QM_LIGHT_DISPATCH(Lightfv, (GLenum light, GLenum pname, const GLfloat* p), (light, pname, p), true)
QM_LIGHT_DISPATCH(LightModelf, (GLenum pname, GLfloat p), (pname, p), es1LightModelName(pname))
QM_LIGHT_DISPATCH(LightModelfv, (GLenum pname, const GLfloat* p), (pname, p),
                  es1LightModelName(pname))
QM_LIGHT_DISPATCH(Materialf, (GLenum face, GLenum pname, GLfloat p), (face, pname, p),
                  face == GL_FRONT_AND_BACK && es1MaterialName(pname))
QM_LIGHT_DISPATCH(Materialfv, (GLenum face, GLenum pname, const GLfloat* p), (face, pname, p),
                  face == GL_FRONT_AND_BACK && es1MaterialName(pname))
QM_LIGHT_DISPATCH(GetLightfv, (GLenum light, GLenum pname, GLfloat* p), (light, pname, p), true)
QM_LIGHT_DISPATCH(GetMaterialfv, (GLenum face, GLenum pname, GLfloat* p), (face, pname, p),
                  es1MaterialName(pname))

#undef QM_LIGHT_DISPATCH

void __glimES1_Lightx(GLenum light, GLenum pname, GLfixed p) {
  // Scalar light parameters are scaled from 16.16: 2949120 becomes a cutoff of 45.0.
  __glimES1_Lightf(light, pname, __glFixedToFloat(p));
}

void __glimES1_Lightxv(GLenum light, GLenum pname, const GLfixed* p) {
  float v[4] = {0, 0, 0, 0};
  // An unknown name counts as one value, so only p[0] is read before __glimES1_Lightfv rejects it.
  const int n = lightValueCount(pname);
  for (int k = 0; k < n; ++k) v[k] = __glFixedToFloat(p[k]);
  __glimES1_Lightfv(light, pname, v);
}

// The model's scalar parameters are flags and an enum: taken unscaled.
void __glimES1_LightModelx(GLenum pname, GLfixed p) {
  __glimES1_LightModelf(pname, static_cast<float>(p));
}

void __glimES1_LightModelxv(GLenum pname, const GLfixed* p) {
  // The two-sided flag is scaled here too, which is harmless to the result: a raw 1 becomes a tiny
  // nonzero float, and storeLightModel tests only for nonzero.
  float v[4] = {__glFixedToFloat(p[0]), 0, 0, 0};
  if (pname == GL_LIGHT_MODEL_AMBIENT)
    for (int k = 1; k < 4; ++k) v[k] = __glFixedToFloat(p[k]);
  __glimES1_LightModelfv(pname, v);
}

void __glimES1_Materialx(GLenum face, GLenum pname, GLfixed p) {
  __glimES1_Materialf(face, pname, __glFixedToFloat(p));
}

void __glimES1_Materialxv(GLenum face, GLenum pname, const GLfixed* p) {
  float v[4] = {0, 0, 0, 0};
  // Unknown names read a single value instead of the four materialValueCount would give. The face
  // and name are then checked by __glimES1_Materialfv.
  const int n = isMaterialPname(pname) ? materialValueCount(pname) : 1;
  for (int k = 0; k < n; ++k) v[k] = __glFixedToFloat(p[k]);
  __glimES1_Materialfv(face, pname, v);
}

void __glimES1_GetLightxv(GLenum light, GLenum pname, GLfixed* params) {
  float v[4];
  const int n = getLight(light, pname, v);
  // An error gives n = -1, so the loop doesn't run and params keeps its contents. Colours are
  // scaled like the other values: 1.0 is returned as 65536.
  for (int k = 0; k < n; ++k) params[k] = floatToFixed(v[k]);
}

void __glimES1_GetMaterialxv(GLenum face, GLenum pname, GLfixed* params) {
  // Colour indexes have to be refused here, because getMaterial accepts them for desktop contexts.
  if (!es1Accepts(es1MaterialName(pname))) return;
  float v[4];
  const int n = getMaterial(face, pname, v);
  for (int k = 0; k < n; ++k) params[k] = floatToFixed(v[k]);
}
