// Core-state services of the context layer, until core state is built.
#include <GL/gl.h>

#include <algorithm>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver/gl_drawable.h"
#include "driver_gen/image_entries.h"
#include "gl/services.h"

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
