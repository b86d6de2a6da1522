// glFlush and glFinish. Both refuse to run between glBegin and glEnd, draw the
// geometry the GL side still holds (deferred display-list geometry or a
// pending immediate-mode batch) and then call the device's flush or finish.
#include "gl/finish.h"

#include <GL/gl.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "driver/device_table.h"
#include "gl/context.h"
#include "gl/command.h"

void __glTraceEnter(const char*) {}

namespace {

void traceEnterFinish(const char* name) { __glTraceEnter(name); }

void callDevice(GLContext* gc, uint32_t slot) {
  // The device's answer is not reported back to the application.
  if (auto fn = __glDeviceSlot<GLDeviceContextFn>(gc->deviceTable.slots, slot)) fn(gc);
}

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
  callDevice(gc, kDevGlFlush);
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
  callDevice(gc, kDevGlFinish);
}

void __glimES1_Flush() { __glim_Flush(); }
void __glimES1_Finish() { __glim_Finish(); }
void __glimES2_Flush() { __glim_Flush(); }
void __glimES2_Finish() { __glim_Finish(); }

void __glexec_Flush() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->apiKind == kGLApiDesktop)
    __glim_Flush();
  else if (gc->apiKind == kGLApiES1)
    __glimES1_Flush();
  else if (gc->apiKind == kGLApiES2)
    __glimES2_Flush();
}

void __glexec_Finish() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->apiKind == kGLApiDesktop)
    __glim_Finish();
  else if (gc->apiKind == kGLApiES1)
    __glimES1_Finish();
  else if (gc->apiKind == kGLApiES2)
    __glimES2_Finish();
}
