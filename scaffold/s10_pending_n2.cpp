// Accepting stand-ins of the check and prepare slots until their real
// definitions land; deleted then.
#include "shaderbackend/lowering/check_prepare.h"

#define SC_ACCEPT_CHECK(name) \
  int name(ScHost*, ScIlInstruction*) { return 1; }
SC_CHECK_SLOTS(SC_ACCEPT_CHECK)
#undef SC_ACCEPT_CHECK

#define SC_ACCEPT_PREPARE(name) \
  int name(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
SC_PREPARE_SLOTS(SC_ACCEPT_PREPARE)
#undef SC_ACCEPT_PREPARE
