// The packed generic attribute commands: one 32-bit word with x, y and z in
// ten bits each (lowest first) and w in the top two, read as unsigned or as
// two's-complement fields, optionally normalised.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/generic_attrib.h"

namespace {

// A field of `bits` bits at `shift`, sign-extended.
GLint signedField(GLuint value, uint32_t shift, uint32_t bits) {
  const GLint field = GLint((value >> shift) & ((1u << bits) - 1));
  return field & GLint(1u << (bits - 1)) ? field - GLint(1u << bits) : field;
}

// Signed normalisation: the negative range maps by its own magnitude, so
// the most negative field and the largest positive one both reach 1.0.
float signedXYZ(GLint c, bool normalized) {
  if (!normalized) return float(c);
  return c < 0 ? float(c) * (1.0f / 512.0f) : float(c) / 511.0f;
}
float signedW(GLint c, bool normalized) {
  if (!normalized) return float(c);
  return c < 0 ? float(c) * 0.5f : float(c);
}

}  // namespace

void __glUnpackInt2_10_10_10(GLuint value, GLint* x, GLint* y, GLint* z, GLint* w) {
  *x = signedField(value, 0, 10);
  *y = signedField(value, 10, 10);
  *z = signedField(value, 20, 10);
  *w = signedField(value, 30, 2);
}

void __glVertexAttribPacked(GLuint index, GLenum type, GLboolean normalized, GLuint value,
                            uint32_t count) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const bool norm = normalized != 0;
  float v[4];
  if (type == GL_UNSIGNED_INT_2_10_10_10_REV) {
    const float x = float(value & 0x3FF), y = float((value >> 10) & 0x3FF);
    const float z = float((value >> 20) & 0x3FF), w = float(value >> 30);
    v[0] = norm ? x / 1023.0f : x;
    v[1] = norm ? y / 1023.0f : y;
    v[2] = norm ? z / 1023.0f : z;
    v[3] = norm ? w / 3.0f : w;
  } else if (type == GL_INT_2_10_10_10_REV) {
    GLint x, y, z, w;
    __glUnpackInt2_10_10_10(value, &x, &y, &z, &w);
    v[0] = signedXYZ(x, norm);
    v[1] = signedXYZ(y, norm);
    v[2] = signedXYZ(z, norm);
    v[3] = signedW(w, norm);
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Fields beyond the command's count are dropped and filled as (0, 0, 1).
  static constexpr float kFill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (uint32_t k = count; k < 4; ++k) v[k] = kFill[k];
  __glImmWriteGenericAttrib(gc, index, v);
}

void __glim_VertexAttribP1ui(GLuint i, GLenum t, GLboolean n, GLuint v) {
  __glVertexAttribPacked(i, t, n, v, 1);
}
void __glim_VertexAttribP1uiv(GLuint i, GLenum t, GLboolean n, const GLuint* v) {
  __glVertexAttribPacked(i, t, n, *v, 1);
}
void __glim_VertexAttribP2ui(GLuint i, GLenum t, GLboolean n, GLuint v) {
  __glVertexAttribPacked(i, t, n, v, 2);
}
void __glim_VertexAttribP2uiv(GLuint i, GLenum t, GLboolean n, const GLuint* v) {
  __glVertexAttribPacked(i, t, n, *v, 2);
}
void __glim_VertexAttribP3ui(GLuint i, GLenum t, GLboolean n, GLuint v) {
  __glVertexAttribPacked(i, t, n, v, 3);
}
void __glim_VertexAttribP3uiv(GLuint i, GLenum t, GLboolean n, const GLuint* v) {
  __glVertexAttribPacked(i, t, n, *v, 3);
}
void __glim_VertexAttribP4ui(GLuint i, GLenum t, GLboolean n, GLuint v) {
  __glVertexAttribPacked(i, t, n, v, 4);
}
void __glim_VertexAttribP4uiv(GLuint i, GLenum t, GLboolean n, const GLuint* v) {
  __glVertexAttribPacked(i, t, n, *v, 4);
}
