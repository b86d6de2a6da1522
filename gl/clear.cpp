// glClear and glClearBuffer*: argument checks, dropping what cannot or need
// not be cleared, bringing state up to date and one call of the device
// layer's clear. The clear values reach the device through the dirty bits.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "api/glapi.h"
#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/command.h"
#include "gl/draw.h"
#include "gl/core_state.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"
#include "gl/strings.h"

namespace {

// Clears pass through the same stages here: enterClear admits the command, the arguments are
// checked, prepare drains held work, validate refreshes state, and the device call comes last.
// Clears that would touch nothing return before prepare, so held geometry stays held. The order
// matters: errors are reported even for an empty drawable, and geometry issued before the clear is
// drawn before it. The typed entries share clearBuffer, which hands the value pointer on unread.
constexpr uint32_t kClearBits =
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;

// The current context outside glBegin/glEnd and in GL_RENDER mode without
// rasterizer discard; null when the command ends here.
GLContext* enterClear() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // Returns without an error and before any argument is looked at, so a bad mask in GL_SELECT mode
  // goes unreported.
  if (gc->renderMode != GL_RENDER || gc->state.enables.rasterizerDiscard) return nullptr;
  return gc;
}

bool drawableEmpty(const GLContext* gc) {
  const GLDrawable* d = gc->drawDrawable;
  // Widened before multiplying: 65536 by 65536 would come out as 0 in 32-bit arithmetic and pass
  // for empty.
  return !d || static_cast<int64_t>(d->width) * d->height == 0;
}

// Draws held geometry and applies deferred state.
void prepare(GLContext* gc) {
  // The two pending states pass enterClear, which refuses only kGLInsideBeginEnd. Without the
  // flush, geometry issued earlier would land on top of the cleared buffer.
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
}

// Validates; false when the draw framebuffer cannot be drawn into.
bool validate(GLContext* gc) {
  __glValidateAndEmit(gc);
  // Read after validation, so that the flag reflects the state just brought up to date.
  return !(gc->draw.drawBlockFlags & kGLDrawBlockFramebufferIncomplete);
}

void clearBuffer(GLenum buffer, GLint drawbuffer, const void* value) {
  GLContext* gc = enterClear();
  if (!gc) return;
  switch (buffer) {
    case GL_COLOR: {
      // The clamp keeps the accepted range within 0 to 7 and never empty: a limit of 0 still
      // admits drawbuffer 0, and a limit of 16 admits 7 but not 8.
      const int max = std::clamp(gc->limits.maxDrawBuffers, 1, 8);
      if (drawbuffer < 0 || drawbuffer > max - 1) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      if (!gc->config.rgbMode) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      if (drawableEmpty(gc)) return;
      break;
    }
    case GL_DEPTH:
    case GL_STENCIL:
      if (drawbuffer != 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      if (drawableEmpty(gc)) return;
      // Depth is the only buffer here, so a closed write mask ends the command; __glim_Clear just
      // drops the bit and clears the rest.
      if (buffer == GL_DEPTH && !gc->state.depth.depthWriteMask) return;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  prepare(gc);
  if (!validate(gc)) return;
  __glDeviceCall<kDevClearBuffer>(gc, buffer, drawbuffer, value);
}

}  // namespace

void __glim_Clear(GLbitfield mask) {
  GLContext* gc = enterClear();
  if (!gc) return;
  // Tested before the unknown bits, so a refused accumulation bit combined with a stray bit
  // reports GL_INVALID_OPERATION.
  if ((mask & GL_ACCUM_BUFFER_BIT) && __glLegacyNameRefused(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // One stray bit rejects the whole command: 0x4001 leaves 0x1, and the colour buffer is not
  // cleared either.
  if (mask & ~kClearBits) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The configuration describes the default framebuffer only, so a named framebuffer keeps its
  // bits.
  if (!gc->drawFramebuffer || gc->drawFramebuffer->name == 0) {
    const DriConfig& c = gc->config;
    if (c.stencilBits == 0) mask &= ~GL_STENCIL_BUFFER_BIT;
    if (c.accumRedBits + c.accumGreenBits + c.accumBlueBits + c.accumAlphaBits == 0)
      mask &= ~GL_ACCUM_BUFFER_BIT;
  }
  if (drawableEmpty(gc)) return;
  const int32_t* sc = gc->state.viewport.scissor;
  // Elements 2 and 3 are the scissor's width and height; a zero in either leaves no pixel to
  // clear.
  if (gc->state.enables.scissorTest && static_cast<int64_t>(sc[2]) * sc[3] == 0) return;
  prepare(gc);
  if (!gc->state.depth.depthWriteMask) mask &= ~GL_DEPTH_BUFFER_BIT;
  if (!validate(gc)) return;
  // An emptied mask still goes to the device.
  __glDeviceCall<kDevClear>(gc, mask);
}

void __glim_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
  clearBuffer(buffer, drawbuffer, value);
}

void __glim_ClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil) {
  GLContext* gc = enterClear();
  if (!gc) return;
  if (buffer != GL_DEPTH_STENCIL) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (drawableEmpty(gc)) return;
  prepare(gc);
  if (!validate(gc)) return;
  // The device takes stencil before depth, the reverse of this entry's parameters.
  __glDeviceCall<kDevClearBufferfi>(gc, GL_DEPTH_STENCIL, drawbuffer, stencil, depth);
}

void __glimES2_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
  clearBuffer(buffer, drawbuffer, value);
}
void __glimES2_ClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value) {
  clearBuffer(buffer, drawbuffer, value);
}
void __glimES2_ClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value) {
  clearBuffer(buffer, drawbuffer, value);
}

// The glClearBuffer dispatchers serve desktop GL and GL ES 2 only.
void __glexec_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  // Other API kinds fall through both tests and return with no error set.
  if (gc->apiKind == kGLApiDesktop)
    clearBuffer(buffer, drawbuffer, value);
  else if (gc->apiKind == kGLApiES2)
    __glimES2_ClearBufferfv(buffer, drawbuffer, value);
}

void __glexec_ClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->apiKind == kGLApiDesktop)
    clearBuffer(buffer, drawbuffer, value);
  else if (gc->apiKind == kGLApiES2)
    __glimES2_ClearBufferiv(buffer, drawbuffer, value);
}

void __glexec_ClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->apiKind == kGLApiDesktop)
    clearBuffer(buffer, drawbuffer, value);
  else if (gc->apiKind == kGLApiES2)
    __glimES2_ClearBufferuiv(buffer, drawbuffer, value);
}
