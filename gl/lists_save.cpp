// The compile functions written by hand: the pname families with their value
// counts, glMaterial with its argument check, the arrays of glPixelMap and
// glPrioritizeTextures, the double commands whose payload puts the doubles
// first, glEnd with the split-material rule, and glClearDepthf.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/lighting.h"
#include "gl/lists.h"
#include "gl_gen/list_tables.h"

// ---- value counts ----

int32_t __glFogParamCount(uint32_t pname) {
  // The counts here decide how many values a record copies from the caller's pointer, so a count
  // that is too large reads past the caller's array and one that is too small drops values. The
  // result -1 marks an unknown pname, which recordPname and recordScalar turn into a deferred
  // error. The float and integer forms share this one table.
  switch (pname) {
    case GL_FOG_INDEX:
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END:
    case GL_FOG_MODE:
    case GL_FOG_COORD_SRC: return 1;
    case GL_FOG_COLOR: return 4;
    default: return -1;
  }
}

int32_t __glLightParamCount(uint32_t pname) {
  // GL_AMBIENT .. GL_QUADRATIC_ATTENUATION, in enum order.
  static constexpr int32_t kCounts[10] = {4, 4, 4, 4, 3, 1, 1, 1, 1, 1};
  // The subtraction is unsigned, so a pname below GL_AMBIENT wraps to a huge index and fails the
  // same i < 10 test that stops one above the range. GL_SPOT_DIRECTION is GL_AMBIENT + 4, which
  // gives i = 4 and a count of 3.
  const uint32_t i = pname - GL_AMBIENT;
  return i < 10 ? kCounts[i] : -1;
}

int32_t __glLightModelParamCount(uint32_t pname) {
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
    case GL_LIGHT_MODEL_TWO_SIDE:
    case GL_LIGHT_MODEL_COLOR_CONTROL: return 1;
    case GL_LIGHT_MODEL_AMBIENT: return 4;
    default: return -1;
  }
}

int32_t __glMaterialParamCount(uint32_t pname) {
  // Lists the same pnames that __glCheckMaterialArgs accepts. Keep the two switches in step: a
  // pname added only here is still refused by the check, and one added only there ends as
  // GL_INVALID_ENUM through the -1.
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_SHININESS: return 1;
    case GL_COLOR_INDEXES: return 3;
    default: return -1;
  }
}

int32_t __glTexParameterParamCount(uint32_t pname) {
  // The border colour is the one vector here. Every other listed pname takes one value, so the
  // scalar calls can record it. The target isn't looked at, so a pname that doesn't suit the
  // target still gets its count.
  switch (pname) {
    case GL_TEXTURE_BORDER_COLOR: return 4;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_PRIORITY:
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL:
    case GL_GENERATE_MIPMAP:
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
    case GL_TEXTURE_LOD_BIAS:
    case GL_DEPTH_TEXTURE_MODE:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC: return 1;
    default: return -1;
  }
}

int32_t __glTexEnvParamCount(uint32_t pname) {
  switch (pname) {
    case GL_TEXTURE_ENV_COLOR: return 4;
    case GL_TEXTURE_ENV_MODE:
    case GL_ALPHA_SCALE:
    case GL_COMBINE_RGB:
    case GL_COMBINE_ALPHA:
    case GL_RGB_SCALE:
    case GL_SOURCE0_RGB:
    case GL_SOURCE1_RGB:
    case GL_SOURCE2_RGB:
    case GL_SOURCE0_ALPHA:
    case GL_SOURCE1_ALPHA:
    case GL_SOURCE2_ALPHA:
    case GL_OPERAND0_RGB:
    case GL_OPERAND1_RGB:
    case GL_OPERAND2_RGB:
    case GL_OPERAND0_ALPHA:
    case GL_OPERAND1_ALPHA:
    case GL_OPERAND2_ALPHA:
    // Point sprites and the unit's LOD bias take one value too.
    case GL_COORD_REPLACE:
    case GL_TEXTURE_LOD_BIAS: return 1;
    default: return -1;
  }
}

int32_t __glTexGenParamCount(uint32_t pname) {
  // The two planes take four values and so can be recorded only through the vector calls; the
  // scalar calls accept GL_TEXTURE_GEN_MODE alone.
  switch (pname) {
    case GL_TEXTURE_GEN_MODE: return 1;
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE: return 4;
    default: return -1;
  }
}

int32_t __glConvolutionParamCount(uint32_t pname) {
  // The border mode is the only pname here that the scalar calls can record. Scale, bias and
  // border colour need four values and so the vector calls.
  switch (pname) {
    case GL_CONVOLUTION_BORDER_MODE: return 1;
    case GL_CONVOLUTION_FILTER_SCALE:
    case GL_CONVOLUTION_FILTER_BIAS:
    case GL_CONVOLUTION_BORDER_COLOR: return 4;
    default: return -1;
  }
}

int32_t __glColorTableParamCount(uint32_t pname) {
  // Both pnames are four-value vectors, which fits the callers: only fv and iv forms use this
  // table.
  switch (pname) {
    case GL_COLOR_TABLE_SCALE:
    case GL_COLOR_TABLE_BIAS: return 4;
    default: return -1;
  }
}

// Returns 0 when the arguments are acceptable, otherwise the GL error to record. The face is
// tested before the pname and the value, so a bad face with a shininess of 200 gives
// GL_INVALID_ENUM, not GL_INVALID_VALUE. The argument first matters for GL_SHININESS only.
uint32_t __glCheckMaterialArgs(uint32_t face, uint32_t pname, float first) {
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) return GL_INVALID_ENUM;
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES: return 0;
    // Both ends of the range are accepted: 0 and 128 pass, while -0.5 and 128.5 give
    // GL_INVALID_VALUE.
    case GL_SHININESS: return first < 0.0f || first > 128.0f ? GL_INVALID_VALUE : 0;  // NaN passes
    default: return GL_INVALID_ENUM;
  }
}

namespace {

GLContext* current() { return __glCurrentContext(); }
// True only for GL_COMPILE_AND_EXECUTE. Under plain GL_COMPILE the save functions record without
// performing the command.
bool executing(const GLContext* gc) { return gc->list.listMode == GL_COMPILE_AND_EXECUTE; }

// {head words, pname, n values of sizeof(T)}, or a deferred GL_INVALID_ENUM
// for a pname without a count.
template <typename T>
void recordPname(GLContext* gc, uint16_t opcode, int heads, uint32_t head, uint32_t pname, int32_t n,
                 const T* params) {
  // Has to come before the size is computed: a count of -1 cast to uint32_t would become an
  // enormous payload size.
  if (n < 0) return __glListErrorInvalidEnum(gc);
  // heads is 0 or 1, because just one head word is ever written. Without a head the pname sits at
  // offset 0 and the values at 4; with one they sit at 4 and 8. For glLightfv with
  // GL_SPOT_DIRECTION the payload is 4 + 4 + 12 = 20 bytes. For glTexGendv with a plane it is 4 +
  // 4 + 32 = 40, and the doubles start at offset 8, a multiple of their size.
  const uint32_t at = 4 * uint32_t(heads);  // the pname's offset
  uint8_t* p = __glListNewNode(gc, opcode, at + 4 + uint32_t(sizeof(T)) * uint32_t(n));
  // Without a node nothing is recorded. In compile-and-execute mode the command has already run by
  // then, since the callers execute first.
  if (!p) return;
  if (heads) __glListWrite<uint32_t>(p, head);
  __glListWrite<uint32_t>(p + at, pname);
  // The values are copied at compile time, so the caller may change or free its array once the
  // call returns.
  if (n) memcpy(p + at + 4, params, sizeof(T) * size_t(n));
  __glListAppendNode(gc, p);
}

// A scalar form: recorded as a one-value array when the pname takes one.
template <typename T>
void recordScalar(GLContext* gc, uint16_t opcode, int heads, uint32_t head, uint32_t pname, int32_t n, T value) {
  // Rejects unknown pnames (-1) and vector pnames alike. glFogf with GL_FOG_COLOR has n = 4 and
  // becomes an error; letting it through would make recordPname read four floats from the address
  // of a single one.
  if (n != 1) return __glListErrorInvalidEnum(gc);
  recordPname<T>(gc, opcode, heads, head, pname, 1, &value);
}

// Shared by the four glMaterial forms. Floats and integers are both copied as raw 32-bit words,
// and the opcode tells which type they are. The argument first is the leading value as a float,
// used for the range check only and not recorded.
void recordMaterial(GLContext* gc, uint16_t opcode, uint32_t face, uint32_t pname, float first,
                    const void* params, bool scalar) {
  // Unlike the other pname families, which test only the pname, this one checks the face and the
  // shininess range while compiling. A failed check records the error in place of the command.
  if (const uint32_t e = __glCheckMaterialArgs(face, pname, first)) return __glRecordDeferredError(gc, e);
  const int32_t n = __glMaterialParamCount(pname);
  // The argument check also accepts the vector pnames, so the scalar calls need this extra test.
  // Without it glMaterialf with GL_AMBIENT would copy 16 bytes from a 4-byte parameter.
  if (scalar && n != 1) return __glListErrorInvalidEnum(gc);
  recordPname(gc, opcode, 1, face, pname, n, static_cast<const uint32_t*>(params));
}

}  // namespace

// ---- primitives ----

void __glsave_End() {
  GLContext* gc = current();
  if (executing(gc)) {
    // The End entry of the current exec block shows whether a split-material batch is in progress.
    // If __glEndSplitMaterialBatch is installed there, it has to finish the primitive; otherwise
    // the immediate-mode End does.
    const auto end = __glDispatchGet<kSlotEnd>(gc->currentExecBlock);
    if (end == &__glEndSplitMaterialBatch)
      __glEndSplitMaterialBatch();
    else
      __glim_End();
  }
  // The node has no payload, and it is the same whichever way the primitive was ended above. The
  // list holds a plain End and no trace of the split.
  if (uint8_t* p = __glListNewNode(gc, 15, 0)) __glListAppendNode(gc, p);
}

// ---- fog, lights, materials ----

void __glsave_Fogf(GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Fogf(pname, param);
  // The scalar and vector calls of one value type share an opcode: 31 for floats and 32 for
  // integers. A scalar is stored as a one-value array, so glFogf and glFogfv with GL_FOG_DENSITY
  // leave identical records. The families below follow the same pattern.
  recordScalar(gc, 31, 0, 0, pname, __glFogParamCount(pname), param);
}
void __glsave_Fogi(GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Fogi(pname, param);
  recordScalar(gc, 32, 0, 0, pname, __glFogParamCount(pname), param);
}
void __glsave_Fogfv(GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Fogfv(pname, params);
  recordPname(gc, 31, 0, 0, pname, __glFogParamCount(pname), params);
}
void __glsave_Fogiv(GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Fogiv(pname, params);
  recordPname(gc, 32, 0, 0, pname, __glFogParamCount(pname), params);
}

void __glsave_Lightf(GLenum light, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Lightf(light, pname, param);
  // The light is the head word and is recorded unchecked; only the pname can cause a deferred
  // error here.
  recordScalar(gc, 35, 1, light, pname, __glLightParamCount(pname), param);
}
void __glsave_Lighti(GLenum light, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Lighti(light, pname, param);
  recordScalar(gc, 36, 1, light, pname, __glLightParamCount(pname), param);
}
void __glsave_Lightfv(GLenum light, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Lightfv(light, pname, params);
  recordPname(gc, 35, 1, light, pname, __glLightParamCount(pname), params);
}
void __glsave_Lightiv(GLenum light, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Lightiv(light, pname, params);
  recordPname(gc, 36, 1, light, pname, __glLightParamCount(pname), params);
}

void __glsave_LightModelf(GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::LightModelf(pname, param);
  recordScalar(gc, 37, 0, 0, pname, __glLightModelParamCount(pname), param);
}
void __glsave_LightModeli(GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::LightModeli(pname, param);
  recordScalar(gc, 38, 0, 0, pname, __glLightModelParamCount(pname), param);
}
void __glsave_LightModelfv(GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::LightModelfv(pname, params);
  recordPname(gc, 37, 0, 0, pname, __glLightModelParamCount(pname), params);
}
void __glsave_LightModeliv(GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::LightModeliv(pname, params);
  recordPname(gc, 38, 0, 0, pname, __glLightModelParamCount(pname), params);
}

void __glsave_Materialf(GLenum face, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Materialf(face, pname, param);
  recordMaterial(gc, 41, face, pname, param, &param, true);
}
void __glsave_Materiali(GLenum face, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Materiali(face, pname, param);
  // The range check sees the value converted to float, but the record keeps the original integer
  // under the integer opcode. A shininess of 200 becomes 200.0 and is refused.
  recordMaterial(gc, 42, face, pname, float(param), &param, true);
}
void __glsave_Materialfv(GLenum face, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Materialfv(face, pname, params);
  // params[0] is read before the pname is checked, so params must point to at least one value
  // whatever the pname is.
  recordMaterial(gc, 41, face, pname, params[0], params, false);
}
void __glsave_Materialiv(GLenum face, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Materialiv(face, pname, params);
  recordMaterial(gc, 42, face, pname, float(params[0]), params, false);
}

// ---- texture parameters, environment, coordinate generation ----

void __glsave_TexParameterf(GLenum target, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameterf(target, pname, param);
  recordScalar(gc, 48, 1, target, pname, __glTexParameterParamCount(pname), param);
}
void __glsave_TexParameteri(GLenum target, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameteri(target, pname, param);
  recordScalar(gc, 49, 1, target, pname, __glTexParameterParamCount(pname), param);
}
void __glsave_TexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameterfv(target, pname, params);
  recordPname(gc, 48, 1, target, pname, __glTexParameterParamCount(pname), params);
}
void __glsave_TexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameteriv(target, pname, params);
  recordPname(gc, 49, 1, target, pname, __glTexParameterParamCount(pname), params);
}

void __glsave_TexEnvf(GLenum target, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexEnvf(target, pname, param);
  recordScalar(gc, 55, 1, target, pname, __glTexEnvParamCount(pname), param);
}
void __glsave_TexEnvi(GLenum target, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexEnvi(target, pname, param);
  recordScalar(gc, 56, 1, target, pname, __glTexEnvParamCount(pname), param);
}
void __glsave_TexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexEnvfv(target, pname, params);
  recordPname(gc, 55, 1, target, pname, __glTexEnvParamCount(pname), params);
}
void __glsave_TexEnviv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexEnviv(target, pname, params);
  recordPname(gc, 56, 1, target, pname, __glTexEnvParamCount(pname), params);
}

void __glsave_TexGend(GLenum coord, GLenum pname, GLdouble param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGend(coord, pname, param);
  // glTexGen has three value types and so three opcodes. Here T is GLdouble, so the record holds 4
  // + 4 + 8 = 16 bytes and the value keeps its full precision.
  recordScalar(gc, 57, 1, coord, pname, __glTexGenParamCount(pname), param);
}
void __glsave_TexGenf(GLenum coord, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGenf(coord, pname, param);
  recordScalar(gc, 58, 1, coord, pname, __glTexGenParamCount(pname), param);
}
void __glsave_TexGeni(GLenum coord, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGeni(coord, pname, param);
  recordScalar(gc, 59, 1, coord, pname, __glTexGenParamCount(pname), param);
}
void __glsave_TexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGendv(coord, pname, params);
  recordPname(gc, 57, 1, coord, pname, __glTexGenParamCount(pname), params);
}
void __glsave_TexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGenfv(coord, pname, params);
  recordPname(gc, 58, 1, coord, pname, __glTexGenParamCount(pname), params);
}
void __glsave_TexGeniv(GLenum coord, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexGeniv(coord, pname, params);
  recordPname(gc, 59, 1, coord, pname, __glTexGenParamCount(pname), params);
}

// ---- imaging parameters ----

void __glsave_ColorTableParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ColorTableParameterfv(target, pname, params);
  recordPname(gc, 142, 1, target, pname, __glColorTableParamCount(pname), params);
}
void __glsave_ColorTableParameteriv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ColorTableParameteriv(target, pname, params);
  recordPname(gc, 143, 1, target, pname, __glColorTableParamCount(pname), params);
}
void __glsave_ConvolutionParameterf(GLenum target, GLenum pname, GLfloat param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionParameterf(target, pname, param);
  recordScalar(gc, 149, 1, target, pname, __glConvolutionParamCount(pname), param);
}
void __glsave_ConvolutionParameteri(GLenum target, GLenum pname, GLint param) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionParameteri(target, pname, param);
  recordScalar(gc, 150, 1, target, pname, __glConvolutionParamCount(pname), param);
}
void __glsave_ConvolutionParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionParameterfv(target, pname, params);
  recordPname(gc, 149, 1, target, pname, __glConvolutionParamCount(pname), params);
}
void __glsave_ConvolutionParameteriv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionParameteriv(target, pname, params);
  recordPname(gc, 150, 1, target, pname, __glConvolutionParamCount(pname), params);
}

// ---- arrays ----

namespace {
// Payload: map, size, then the values padded to a multiple of four bytes. The map enum is stored
// without a check.
template <typename T>
void recordPixelMap(GLContext* gc, uint16_t opcode, GLenum map, GLsizei size, const T* values) {
  // Rounds the byte count up to whole words, which matters for GLushort: three values take 6 bytes
  // and (6 + 3) / 4 * 4 gives 8. The 64-bit arithmetic keeps a large size from overflowing before
  // the limit test below.
  const int64_t bytes = (int64_t(size) * int64_t(sizeof(T)) + 3) / 4 * 4;
  if (size < 0 || 8 + bytes > 0x7FFFFFFF) return __glListErrorInvalidValue(gc);
  uint8_t* p = __glListNewNode(gc, opcode, 8 + uint32_t(bytes));
  if (!p) return;
  __glListWrite<uint32_t>(p, map);
  __glListWrite<int32_t>(p + 4, size);
  // Copies the unpadded length, since the caller's array holds only size values. Copying the
  // rounded count would read past its end for an odd number of shorts. A size of 0 skips the copy
  // and still records a node.
  if (size) memcpy(p + 8, values, sizeof(T) * size_t(size));
  __glListAppendNode(gc, p);
}
}  // namespace

void __glsave_PixelMapfv(GLenum map, GLsizei size, const GLfloat* values) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PixelMapfv(map, size, values);
  recordPixelMap(gc, 106, map, size, values);
}
void __glsave_PixelMapuiv(GLenum map, GLsizei size, const GLuint* values) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PixelMapuiv(map, size, values);
  recordPixelMap(gc, 107, map, size, values);
}
void __glsave_PixelMapusv(GLenum map, GLsizei size, const GLushort* values) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PixelMapusv(map, size, values);
  recordPixelMap(gc, 108, map, size, values);
}

void __glsave_PrioritizeTextures(GLsizei n, const GLuint* textures, const GLfloat* priorities) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PrioritizeTextures(n, textures, priorities);
  // The product is taken in 64 bits so that a large n can't wrap and slip under the limit. The
  // largest n that passes is 268435455, for a payload of 2147483644 bytes.
  if (n < 0 || 4 + 8 * int64_t(n) > 0x7FFFFFFF) return __glListErrorInvalidValue(gc);
  uint8_t* p = __glListNewNode(gc, 136, 4 + 8 * uint32_t(n));
  if (!p) return;
  __glListWrite<int32_t>(p, n);
  if (n) {
    memcpy(p + 4, textures, 4 * size_t(n));
    // The priorities follow the whole block of names and are not interleaved with them. With n = 2
    // the count is at 0, the names at 4 and 8, and the priorities at 12 and 16, 20 bytes in all. A
    // reader needs n to find where they begin.
    memcpy(p + 4 + 4 * size_t(n), priorities, 4 * size_t(n));
  }
  __glListAppendNode(gc, p);
}

// ---- doubles first ----

void __glsave_ClipPlane(GLenum plane, const GLdouble* equation) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ClipPlane(plane, equation);
  uint8_t* p = __glListNewNode(gc, 28, 40);
  if (!p) return;
  // The four doubles take offsets 0 to 31, exactly as the caller passed them, and the plane enum
  // follows at 32. Neither is checked or transformed here.
  memcpy(p, equation, 32);
  __glListWrite<uint32_t>(p + 32, plane);
  // Fills the last word, so that the payload is a multiple of eight bytes with no unset part.
  __glListWrite<uint32_t>(p + 36, 0);
  __glListAppendNode(gc, p);
}

void __glsave_MapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::MapGrid1d(un, u1, u2);
  uint8_t* p = __glListNewNode(gc, 85, 24);
  if (!p) return;
  __glListWrite(p, u1);
  __glListWrite(p + 8, u2);
  // The integer comes first in the call but last in the record. Placed at offset 0, it would push
  // the doubles off their 8-byte offsets or need padding before them.
  __glListWrite<int32_t>(p + 16, un);
  __glListWrite<uint32_t>(p + 20, 0);
  __glListAppendNode(gc, p);
}

void __glsave_MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::MapGrid2d(un, u1, u2, vn, v1, v2);
  uint8_t* p = __glListNewNode(gc, 87, 40);
  if (!p) return;
  __glListWrite(p, u1);
  __glListWrite(p + 8, u2);
  __glListWrite(p + 16, v1);
  __glListWrite(p + 24, v2);
  // Both integers go after all four doubles, so the record order is u1, u2, v1, v2, un, vn, unlike
  // the argument order. Together they fill eight bytes, so no zero word is needed as in
  // glMapGrid1d.
  __glListWrite<int32_t>(p + 32, un);
  __glListWrite<int32_t>(p + 36, vn);
  __glListAppendNode(gc, p);
}

// glClearDepthf is performed and recorded as glClearDepth of the widened
// value.
void __glsave_ClearDepthf(GLfloat depth) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ClearDepthf(depth);
  uint8_t* p = __glListNewNode(gc, 71, 8);
  if (!p) return;
  // Widening a float to double is exact, so nothing is lost. The value isn't clamped here: a depth
  // of 1.5 is recorded as 1.5.
  __glListWrite<double>(p, double(depth));
  __glListAppendNode(gc, p);
}
