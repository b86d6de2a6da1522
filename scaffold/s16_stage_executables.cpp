// The link's register lookup, bookkeeping and stage executables, until they
// are built: nothing is found and no executable is made.
#include "interface/link.h"

// Lookups answer null or 0, the steps that allocate, build or generate code answer false, and the
// reset and release calls change nothing. A caller that stops at the first false gets no further
// than its first building step.
sl_RegDesc* find_reg_from_id(const rtl_unit_dump*, int32_t, int32_t) { return nullptr; }
uint32_t GetCompactedOffset(const sl_RegDesc*, uint32_t) { return 0; }
void ResetProgramLink(ProgramObject*) {}
// Unlike the building steps this one succeeds, and it leaves the heap pointer untouched.
bool VerifyFragmentInputs(ProgramObject*, vec_heap_ptr*) { return true; }
void FreeCodeBuffers() {}
void ReleaseLinkState() {}
bool BuildFuncList(ProgramObject*, uint32_t) { return false; }
bool AllocBodyCodeMem() { return false; }
bool AllocDeclCodeMem(uint32_t) { return false; }
bool GenerateOutput(ms_CodeBuffer*, uint32_t) { return false; }
bool update_call_symbol_for_insn(const rtl_unit_dump*, const rtl_insn_dump_record*,
                                 ms_CodeBuffer*) {
  return false;
}
bool update_id_for_op(const rtl_unit_dump*, ms_Instruction*, int) { return false; }
bool CreateVertexExecutable(ProgramObject*) { return false; }
bool CreateGeometryExecutable(ProgramObject*) { return false; }
bool CreateFragmentExecutable(ProgramObject*) { return false; }
void ResetStageCodeState() {}
void ReleaseShaderExecutable(ShaderExecutable*) {}
