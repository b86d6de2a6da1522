// Stand-ins for three built-in state constant entries until they are built:
// resetting bindings leaves every item unbound and every flag word clear;
// the parameter uploads copy nothing.
#include <cstring>

#include "device/ffx_arb.h"
#include "device/ffx_state.h"

void __glQ7ExcResetStateBindings(FfStateBindings* b) {
  std::memset(b, 0, sizeof *b);
  for (int32_t& s : b->slot) s = -1;
}
void __glQ7ExcUploadProgramEnvParametersARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcUploadProgramLocalParametersARB(GLContext*, HwContext*, FfArbProgram*) {}
