// Stand-ins for the lowering functions of the opcode families not lowered
// yet. Each accepts and emits nothing, as the rows did before; the lowering
// issue of its family replaces it with the real function.
#include "shaderbackend/lowering/lower_slots.h"

#define SC_ACCEPT_LOWER(name) \
  int name(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
SC_LOWER_SLOTS(SC_ACCEPT_LOWER)
#undef SC_ACCEPT_LOWER
