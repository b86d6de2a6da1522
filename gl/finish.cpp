// glFlush and glFinish. Both refuse to run between glBegin and glEnd, draw the
// geometry the GL side still holds (deferred display-list geometry or a
// pending immediate-mode batch) and then call the device's flush or finish.
#include "gl/finish.h"

#include <GL/gl.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/command.h"

void __glTraceEnter(const char*) {}

namespace {

void traceEnterFinish(const char* name) { __glTraceEnter(name); }


}  // namespace

void __glim_Flush() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glTraceEnter("__glim_Flush");
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevGlFlush>(gc);  // its answer is not reported
}

void __glim_Finish() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->drawsSinceFinish = 0;
  traceEnterFinish("__glim_Finish");
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevGlFinish>(gc);  // its answer is not reported
}
