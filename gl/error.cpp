// GL error recording with the first-error rule.
#include "gl/error.h"

#include "api/glapi.h"
#include "gl/context.h"

uint8_t __glOptReportErrors = 1;

void __glSetErrorOn(GLContext* gc, uint32_t code) {
  // Zero means no error is pending; until __glResetError clears the code, later ones are dropped.
  if (gc->errorCode == 0) gc->errorCode = code;
}

GLContext* __glSetError(uint32_t code) {
  auto* gc = static_cast<GLContext*>(__glapiCurrentContext());
  if (gc) __glSetErrorOn(gc, code);
  // Null tells the caller that no context was current and nothing was recorded.
  return gc;
}

GLContext* __glResetError() {
  auto* gc = static_cast<GLContext*>(__glapiCurrentContext());
  gc->errorCode = 0;
  return gc;
}
