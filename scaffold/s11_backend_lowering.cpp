// Stand-ins for the lowering functions of the opcode families not lowered
// yet; the lowering issue of each family replaces its functions.
//
// Most refuse (return 0), so an instruction whose lowering has not landed
// fails its compile with 0x80000003 instead of compiling to nothing.
//
// The sampling rows that the GL-side program generators write (tex and
// texcoord of the fixed-function fragment, accumulation and ATI fragment
// shader programs) accept and emit nothing: they stand in until the
// sampling lowering lands, so that draw validation's compiles of those
// programs succeed.
#include "shaderbackend/lowering/lower_slots.h"

#define SC_ACCEPT_LOWER(name) \
  int name(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
SC_LOWER_SLOTS_ACCEPTING(SC_ACCEPT_LOWER)
#undef SC_ACCEPT_LOWER

#define SC_REFUSE_LOWER(name) \
  int name(ScHost*, ScIlInstruction*, ScInstruction**) { return 0; }
SC_LOWER_SLOTS_REFUSING(SC_REFUSE_LOWER)
#undef SC_REFUSE_LOWER
