// Core-profile filters: the entries that a core-profile or forward-compatible
// context runs in front of a few commands it keeps. Each checks the rule the
// core profile adds, records GL_INVALID_OPERATION and stops when it fails, and
// otherwise calls the desktop body with the arguments unchanged, through
// __glCoreFilterBodies (which a test may point at functions of its own).
#include <GL/gl.h>
#include <GL/glext.h>

#include "api/glapi.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/nametable.h"

namespace {

// The filters read through this pointer directly, so they rely on a context being current.
GLContext* currentContext() { return static_cast<GLContext*>(__glapiCurrentContext()); }

// Other beginEndState values, such as kGLVerticesPending, do not count as inside.
bool insideBeginEnd(const GLContext* gc) { return gc->beginEndState == kGLInsideBeginEnd; }

// A name passes when it is 0 or lies in a range the table's glGen* reserved.
bool refusedName(GLContext* gc, const GLNameTable* table, GLuint name) {
  // Inside glBegin/glEnd the call is refused before the table is searched, whatever the name.
  return insideBeginEnd(gc) || !__glIsNameUsed(gc, table, name);
}

// Tests just the three removed primitives and the glBegin/glEnd state. Any other value, even an
// unknown mode, passes on to the desktop body.
bool refusedMode(const GLContext* gc, GLenum mode) {
  return insideBeginEnd(gc) || mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON;
}

// Capabilities the core profile removes.
bool legacyCapability(GLenum cap) {
  // Unlisted values, including unknown ones, return false and reach the desktop body.
  switch (cap) {
    case GL_POINT_SMOOTH:
    case GL_LINE_STIPPLE:
    case GL_POLYGON_STIPPLE:
    case GL_LIGHTING:
    case GL_COLOR_MATERIAL:
    case GL_FOG:
    case GL_NORMALIZE:
    case GL_ALPHA_TEST:
    case GL_TEXTURE_GEN_S:
    case GL_TEXTURE_GEN_T:
    case GL_TEXTURE_GEN_R:
    case GL_TEXTURE_GEN_Q:
    case GL_AUTO_NORMAL:
    // The texture targets here are fixed-function enables; a shader picks its target through the
    // sampler type instead.
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_LIGHT0:
    case GL_LIGHT1:
    case GL_LIGHT2:
    case GL_LIGHT3:
    case GL_LIGHT4:
    case GL_LIGHT5:
    case GL_LIGHT6:
    case GL_LIGHT7:
    case GL_RESCALE_NORMAL:
    case GL_TEXTURE_3D:
    case GL_COLOR_SUM:
    case GL_VERTEX_PROGRAM_TWO_SIDE:
    case GL_POINT_SPRITE:
    case GL_TEXTURE_1D_ARRAY:
    case GL_TEXTURE_2D_ARRAY:
      return true;
    default:
      return false;
  }
}

// Returns void so that a filter can record the error and leave in one statement, as in "return
// refuse();".
void refuse() { __glSetError(GL_INVALID_OPERATION); }

}  // namespace

// Gives code outside this file the same refusal, since refuse() has internal linkage.
void __glCoreRefuse() { refuse(); }

// Suppose glGenBuffers reserved 7 but not 8: binding 7 or 0 reaches the body, while binding 8
// records the error and leaves the current binding as it was.
void __glcore_BindBuffer(GLenum target, GLuint buffer) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.bufferNames, buffer)) return refuse();
  __glCoreFilterBodies.bindBuffer(target, buffer);
}

// Tests the buffer name alone; target, index, offset and size go to the body unexamined.
void __glcore_BindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                              GLsizeiptr size) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.bufferNames, buffer)) return refuse();
  __glCoreFilterBodies.bindBufferRange(target, index, buffer, offset, size);
}

// Follows the same name rule as the range form, with no size to pass on.
void __glcore_BindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.bufferNames, buffer)) return refuse();
  __glCoreFilterBodies.bindBufferOffsetEXT(target, index, buffer, offset);
}

// An index out of range with a reserved name passes here and is left to the body.
void __glcore_BindBufferBase(GLenum target, GLuint index, GLuint buffer) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.bufferNames, buffer)) return refuse();
  __glCoreFilterBodies.bindBufferBase(target, index, buffer);
}

// Texture names come from the table in gc->textures, while the other bind filters use gc->objects.
void __glcore_BindTexture(GLenum target, GLuint texture) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->textures.textureNames, texture)) return refuse();
  __glCoreFilterBodies.bindTexture(target, texture);
}

// Assembly programs have their own name table, so a name reserved for another kind of object does
// not pass on that account.
void __glcore_BindProgramARB(GLenum target, GLuint program) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.programNamesARB, program)) return refuse();
  __glCoreFilterBodies.bindProgramARB(target, program);
}

// Name 0 passes, so returning to the default framebuffer still works.
void __glcore_BindFramebuffer(GLenum target, GLuint framebuffer) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.framebufferNames, framebuffer)) return refuse();
  __glCoreFilterBodies.bindFramebuffer(target, framebuffer);
}

// Refusal happens before the body runs, so the earlier renderbuffer binding stays.
void __glcore_BindRenderbuffer(GLenum target, GLuint renderbuffer) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.renderbufferNames, renderbuffer)) return refuse();
  __glCoreFilterBodies.bindRenderbuffer(target, renderbuffer);
}

// Name 0 passes here as well and is handed to the body, even though it is no generated array.
void __glcore_BindVertexArray(GLuint array) {
  GLContext* gc = currentContext();
  if (refusedName(gc, gc->objects.vertexArrayNames, array)) return refuse();
  __glCoreFilterBodies.bindVertexArray(array);
}

// The mode is judged before the counts: GL_QUADS with a negative count gives GL_INVALID_OPERATION,
// and the body never sees the count.
void __glcore_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (refusedMode(currentContext(), mode)) return refuse();
  __glCoreFilterBodies.drawArrays(mode, first, count);
}

// The instance count is not examined, so 0 or a negative value reaches the body.
void __glcore_DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  if (refusedMode(currentContext(), mode)) return refuse();
  __glCoreFilterBodies.drawArraysInstanced(mode, first, count, instances);
}

// Neither the index type nor the indices pointer is looked at; a null pointer is passed on as it
// is.
void __glcore_DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (refusedMode(currentContext(), mode)) return refuse();
  __glCoreFilterBodies.drawElements(mode, count, type, indices);
}

void __glcore_DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                    GLsizei instances) {
  if (refusedMode(currentContext(), mode)) return refuse();
  __glCoreFilterBodies.drawElementsInstanced(mode, count, type, indices, instances);
}

// The range is not compared here, so a start above end is forwarded.
void __glcore_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                const void* indices) {
  if (refusedMode(currentContext(), mode)) return refuse();
  __glCoreFilterBodies.drawRangeElements(mode, start, end, count, type, indices);
}

// Unlike the bind and draw filters, this one reads no context and does not test for glBegin/glEnd;
// the capability alone decides.
void __glcore_Enable(GLenum cap) {
  if (legacyCapability(cap)) return refuse();
  __glCoreFilterBodies.enable(cap);
}

// Uses the same list as enabling, so turning off a removed capability is an error too, not a
// silent no-op.
void __glcore_Disable(GLenum cap) {
  if (legacyCapability(cap)) return refuse();
  __glCoreFilterBodies.disable(cap);
}

// The pointer is not looked at: without an array buffer nothing is recorded.
void __glcore_VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                  GLsizei stride, const void* pointer) {
  GLContext* gc = currentContext();
  // Binding 0 is the array buffer. When it holds no name the call is refused even for a null
  // pointer, and the attribute keeps its earlier setup.
  if (insideBeginEnd(gc) || gc->objects.bufferBindings[0].name == 0) return refuse();
  __glCoreFilterBodies.vertexAttribPointer(index, size, type, normalized, stride, pointer);
}
