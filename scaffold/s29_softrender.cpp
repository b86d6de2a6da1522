// Software-rasteriser services of the context layer, until the rasteriser is
// built: its make-current, lose-current and destroy answer success and it
// keeps no clipper state.
#include "driver/context.h"
#include "gl/services.h"

namespace {
uint64_t answerOne() { return 1; }
uint64_t doNothing() { return 0; }
}  // namespace

void __glSwCreateRasterizer(GLContext* gc) {
  GLDeviceFn* s = gc->swDeviceFunctions.slots;
  s[kDevMakeCurrent] = s[kDevLoseCurrent] = s[kDevDestroyContext] =
      reinterpret_cast<GLDeviceFn>(&answerOne);
  s[17] = reinterpret_cast<GLDeviceFn>(&doNothing);
}

void __glSwCreateClipState(GLContext*, void** state) { *state = nullptr; }
void __glSwFreeClipState(GLContext*, void** state) { *state = nullptr; }
