// The fixed-function vertex constants come later: nothing is written at
// creation and the half vector is the viewer's axis.
#include "device/ffx_keys.h"

void __glQ7ExcInitFfVertexConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcComputeFfHalfVector(const float*, float* out) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 1.0f;
}
