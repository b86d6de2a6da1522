// glBitmap on the hardware, until it is built: nothing is drawn, so the
// software set draws it.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcBitmap(GLContext*, int32_t, int32_t, const uint8_t*, GLBufferObject*, float, float,
                        float, float) {
  return 0;
}
