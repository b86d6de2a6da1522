// The indexed getters and the small fixed-purpose queries: glGetError,
// glGetPointerv, glGetClipPlane and its ES 1 forms, glGetPolygonStipple and
// glQueryMatrixxOES.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/enable.h"
#include "gl/matrix.h"
#include "gl/query.h"
#include "pixel/pixel.h"

namespace {

// Sample-mask words the context keeps.
inline constexpr uint32_t kSampleMaskWords = 1;

// An indexed buffer binding as the range rows read it.
struct RangeBinding {
  uint32_t name;
  const GLBufferObject* buffer;
  int64_t offset;
  int64_t size;
};

// The indexed slots of a binding point (6 transform feedback, 7 uniform).
bool indexedBinding(GLContext* gc, uint32_t point, uint32_t index, RangeBinding* out) {
  const GLIndexedBufferBinding* slots = gc->objects.bufferIndexed[point];
  if (!slots || index >= gc->objects.bufferIndexedCount[point]) return false;
  const GLIndexedBufferBinding& b = slots[index];
  *out = RangeBinding{b.name, b.buffer, b.offset, b.size};
  return true;
}

bool transformFeedbackBinding(GLContext* gc, uint32_t index, RangeBinding* out) {
  return indexedBinding(gc, 6, index, out);
}

bool uniformBinding(GLContext* gc, uint32_t index, RangeBinding* out) {
  return indexedBinding(gc, 7, index, out);
}

int64_t rangeValue(uint32_t which, const RangeBinding& b) {
  if (which == 0) return b.name;
  if (!b.buffer || b.name == 0) return 0;
  if (which == 1) return b.offset;
  return b.size == -1 ? static_cast<int64_t>(b.buffer->size) : b.size;
}

// Gathers an indexed target into v (int64 values) or the mask bytes;
// returns the source kind and count, count -1 after recording an error, or
// count 0 for a target that is not indexed for this getter.
struct Indexed {
  uint32_t kind;
  int32_t count;
};

Indexed gatherIndexed(GLContext* gc, uint32_t target, uint32_t index, bool booleanGetter,
                      int64_t* v, uint8_t* bytes) {
  const uint32_t drawBuffers = static_cast<uint32_t>(gc->limits.maxDrawBuffers);
  switch (target) {
    case GL_BLEND:
      if (index >= drawBuffers || index >= 8) break;
      bytes[0] = gc->state.enables.blend[index] != 0;
      return {kGLValueBoolean, 1};
    case GL_COLOR_WRITEMASK:
      if (index >= drawBuffers || index >= 8) break;
      std::memcpy(bytes, gc->state.colorBuffer.colorMasks[index], 4);
      return {kGLValueBoolean, 4};
    case GL_SAMPLE_MASK_VALUE:
      if (index >= kSampleMaskWords) {
        __glSetError(GL_INVALID_VALUE);
        return {0, -1};
      }
      v[0] = static_cast<int64_t>(static_cast<uint64_t>(gc->state.multisample.sampleMaskValue));
      return {kGLValueInt64, 1};
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
    case GL_TRANSFORM_FEEDBACK_BUFFER_START:
    case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_UNIFORM_BUFFER_START:
    case GL_UNIFORM_BUFFER_SIZE: {
      if (booleanGetter) return {0, 0};
      const bool tf = target == GL_TRANSFORM_FEEDBACK_BUFFER_BINDING ||
                      target == GL_TRANSFORM_FEEDBACK_BUFFER_START ||
                      target == GL_TRANSFORM_FEEDBACK_BUFFER_SIZE;
      RangeBinding b{};
      if (!(tf ? transformFeedbackBinding(gc, index, &b) : uniformBinding(gc, index, &b))) {
        __glSetError(GL_INVALID_VALUE);
        return {0, -1};
      }
      const uint32_t which = (target == GL_TRANSFORM_FEEDBACK_BUFFER_BINDING ||
                              target == GL_UNIFORM_BUFFER_BINDING)
                                 ? 0
                             : (target == GL_TRANSFORM_FEEDBACK_BUFFER_START ||
                                target == GL_UNIFORM_BUFFER_START)
                                 ? 1
                                 : 2;
      v[0] = rangeValue(which, b);
      return {kGLValueInt64, 1};
    }
    default:
      return {0, 0};
  }
  __glSetError(GL_INVALID_ENUM);
  return {0, -1};
}

void getIndexed(uint32_t target, uint32_t index, void* data, uint32_t resultKind) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  int64_t v[4] = {};
  uint8_t bytes[4] = {};
  const Indexed r = gatherIndexed(gc, target, index, resultKind == kGLValueBoolean, v, bytes);
  if (r.count < 0) return;
  // Only indexed state is answered: the plain getter's values of any other
  // name would not fit the one value the caller's block holds.
  if (r.count == 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const void* src = r.kind == kGLValueBoolean ? static_cast<const void*>(bytes) : v;
  __glConvertStateValues(src, r.kind, data, resultKind, static_cast<uint32_t>(r.count));
}

// The stored eye-space coefficients of a clip plane, or null after the error.
const float* clipPlane(GLenum plane) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return nullptr;
  const int64_t i = static_cast<int64_t>(plane) - GL_CLIP_PLANE0;
  if (i < 0 || i >= gc->limits.maxClipPlanes || i >= kGLMaxClipPlaneRecords) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return gc->state.clip.eyePlanes[i];
}

}  // namespace

// ---- indexed getters ----

void __glim_GetBooleani_v(GLenum target, GLuint index, GLboolean* data) {
  getIndexed(target, index, data, kGLValueBoolean);
}
void __glim_GetIntegeri_v(GLenum target, GLuint index, GLint* data) {
  getIndexed(target, index, data, kGLValueInt);
}
void __glim_GetInteger64i_v(GLenum target, GLuint index, GLint64* data) {
  getIndexed(target, index, data, kGLValueInt64);
}
// The second ES 2 slot registered for glGetBooleani_v does nothing.
void __glimES2_GetBooleanIndexedvEXT(GLenum, GLuint, GLboolean*) {}

// ---- glGetError ----

uint32_t __glim_GetError() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return GL_NO_ERROR;
  if (__glRefuseInsideBeginEnd(gc)) return GL_NO_ERROR;
  const uint32_t code = __glOptReportErrors ? gc->errorCode : GL_NO_ERROR;
  __glResetError();
  return code;
}

// ---- glGetPointerv ----

void __glim_GetPointerv(GLenum pname, void** params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  int slot = -1;
  switch (pname) {
    case GL_FEEDBACK_BUFFER_POINTER:
      *params = gc->feedback.feedbackBuffer;
      return;
    case GL_SELECTION_BUFFER_POINTER:
      *params = gc->selection.selectBuffer;
      return;
    case GL_VERTEX_ARRAY_POINTER: slot = 0; break;
    case GL_NORMAL_ARRAY_POINTER: slot = 2; break;
    case GL_COLOR_ARRAY_POINTER: slot = 3; break;
    case GL_SECONDARY_COLOR_ARRAY_POINTER: slot = 4; break;
    case GL_FOG_COORD_ARRAY_POINTER: slot = 5; break;
    case GL_EDGE_FLAG_ARRAY_POINTER: slot = 6; break;
    case GL_INDEX_ARRAY_POINTER: slot = 7; break;
    case GL_TEXTURE_COORD_ARRAY_POINTER:
      slot = 8 + static_cast<int>(gc->vertexArrays.clientActiveTexture & 7);
      break;
    case GL_ELEMENT_ARRAY_POINTER_ATI:
      *params = s ? const_cast<void*>(s->elementATIPointer) : nullptr;
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  *params = s ? const_cast<void*>(s->arrays[slot].pointer) : nullptr;
}

// GL ES 1 answers the pointers of its four arrays; GL ES 2 and 3 have no
// pointer of this command (their attribute pointers have a command of their
// own), so every name is unknown there.
void __glimES1_GetPointerv(GLenum pname, void** params) {
  switch (pname) {
    case GL_VERTEX_ARRAY_POINTER:
    case GL_NORMAL_ARRAY_POINTER:
    case GL_COLOR_ARRAY_POINTER:
    case GL_TEXTURE_COORD_ARRAY_POINTER:
      return __glim_GetPointerv(pname, params);
    default:
      __glSetError(GL_INVALID_ENUM);
  }
}

void __glimES2_GetPointerv(GLenum, void**) { __glSetError(GL_INVALID_ENUM); }

// ---- clip planes ----

void __glim_GetClipPlane(GLenum plane, GLdouble* equation) {
  if (const float* p = clipPlane(plane))
    for (int k = 0; k < 4; ++k) equation[k] = p[k];
}
void __glimES1_GetClipPlanef(GLenum plane, GLfloat* equation) {
  if (const float* p = clipPlane(plane)) std::memcpy(equation, p, 4 * sizeof(float));
}
void __glimES1_GetClipPlanex(GLenum plane, GLfixed* equation) {
  if (const float* p = clipPlane(plane))
    for (int k = 0; k < 4; ++k) equation[k] = __glFloatToFixed(p[k]);
}

// ---- polygon stipple ----

void __glim_GetPolygonStipple(GLubyte* mask) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glPackImage(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, gc->state.polygon.polygonStipplePattern,
                mask);
}

// ---- glQueryMatrixxOES ----

GLbitfield __glim_QueryMatrixx(GLfixed* mantissa, GLint* exponent) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return 0;
  float m[16] = {};
  __glGetCurrentMatrix(gc, m);
  for (int k = 0; k < 16; ++k) {
    mantissa[k] = __glFloatToFixed(m[k]);
    exponent[k] = -16;
  }
  return 0;
}
GLbitfield __glimES1_QueryMatrixxOES(GLfixed* mantissa, GLint* exponent) {
  return __glim_QueryMatrixx(mantissa, exponent);
}
