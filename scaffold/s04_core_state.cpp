// Core-state services of the context layer, until core state is built: the
// viewport and scissor are stored as given, deferred state is dropped,
// and glGetError reads and clears the recorded error.
#include <GL/gl.h>

#include <algorithm>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver/gl_drawable.h"
#include "driver_gen/image_entries.h"
#include "gl/services.h"

void __glCopyContext(GLContext*, GLContext*, uint32_t) {}

void __glSetViewportUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t* v = gc->state.viewport.viewport;
  v[0] = x;
  v[1] = y;
  v[2] = std::min(width, gc->limits.maxViewportWidth);
  v[3] = std::min(height, gc->limits.maxViewportHeight);
}

void __glSetScissorUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t* s = gc->state.viewport.scissor;
  s[0] = x;
  s[1] = y;
  s[2] = width;
  s[3] = height;
}

void __glApplyDeferredCurrent(GLContext* gc) { gc->state.deferredFlags = 0; }

void __glUpdateScissorClip(GLContext* gc) {
  std::copy(gc->state.viewport.scissor, gc->state.viewport.scissor + 4,
            gc->state.viewport.clipRect);
  if (gc->drawDrawable) gc->state.viewport.clipRectStamp = gc->drawDrawable->stamp;
}

float __glClampLineWidth(const GLLimits* limits, float width) {
  return std::clamp(width, limits->lineWidthRange[0], limits->lineWidthRange[1]);
}


void __glInitAttribStacks(GLContext*) {}
void __glFreeAttribStacks(GLContext*) {}
void __glInitMatrixStacks(GLContext*) {}
void __glFreeMatrixStacks(GLContext*) {}
void __glInitFeedback(GLContext*) {}
void __glInitSelection(GLContext*) {}
void __glFreeSelection(GLContext*) {}
void __glInitFog(GLContext*) {}
void __glInitLighting(GLContext*) {}

namespace {
GLenum readAndClearError() {
  auto* gc = static_cast<GLContext*>(_glapi_get_context());
  const GLenum code = gc->errorCode;
  __glResetError();
  return code;
}
}  // namespace

GLenum __glexec_GetError() { return readAndClearError(); }
GLenum __glimES1_GetError() { return readAndClearError(); }
GLenum __glimES2_GetError() { return readAndClearError(); }
