// The program link: the register lookup of the encoder, the link's own
// bookkeeping, the stage executables and the link itself.
//
// Conditions the link cannot carry through (a symbol of a storage code no
// vector holds, a class-8 operand, a failing stage encoder) are reported on
// the standard error stream and recorded as the thread's link fault
// (link_fault); the link then fails with kLinkFaultStatus. Nothing here ends
// the process.
#pragma once

#include <cstdint>

#include "fe/glsl_parser.h"
#include "interface/compiler.h"
#include "interface/layouts.h"
#include "interface/rtl_dump.h"
#include "interface/token_encoder.h"

struct ProgramObject;
struct ProgramBindingTables;

// ---- Register lookup and bookkeeping.

// The descriptor of symbol `index` at byte `offset` of unit `unit`, or null
// when none matches (and, for a storage code no vector holds, a fault).
sl_RegDesc* find_reg_from_id(const rtl_unit_dump* unit, int32_t index, int32_t offset);
// The byte offset inside the descriptor's compacted layout.
uint32_t GetCompactedOffset(const sl_RegDesc* descriptor, uint32_t offset);
// The first step of every link.
void ResetProgramLink(ProgramObject* program);
// Asked once the fragment symbols are resolved; the link fails on false.
bool VerifyFragmentInputs(ProgramObject* program, vec_heap_ptr* fragmentInputs);
// Releases the two code buffers of the thread.
void FreeCodeBuffers();
// The last step of every link, successful or not: the link vectors, the
// per-link counters and the collected heap.
void ReleaseLinkState();

// ---- Stage executables.

// Stage codes are CompilerShaderKind (0 vertex, 3 geometry, 4 fragment);
// the stage field of a ShaderExecutable is ExecutableStage (gl/stage_codes.h).

// One function of a stage (collected heap); the thread's function list
// ("VEC(sl_FuncDesc_p,base)") holds them in slot and unit order.
struct sl_FuncDesc {
  const char* name;  // in the unit's string block
  int32_t id;        // 0 for "main"
  const rtl_unit_dump* unit;
  const rtl_function_dump* function;
};

// False only on a fault.
bool BuildFuncList(ProgramObject* program, uint32_t stageCode);
bool AllocBodyCodeMem();
bool AllocDeclCodeMem(uint32_t stageCode);
bool GenerateOutput(ms_CodeBuffer* cursor, uint32_t stageCode);
bool update_call_symbol_for_insn(const rtl_unit_dump* unit, const rtl_insn_dump_record* record,
                                 ms_CodeBuffer* cursor);
bool update_id_for_op(const rtl_unit_dump* unit, ms_Instruction* instruction, int operand);
bool CreateVertexExecutable(ProgramObject* program);
bool CreateGeometryExecutable(ProgramObject* program);
bool CreateFragmentExecutable(ProgramObject* program);
// Clears the per-stage allocation and encoding state after an executable.
void ResetStageCodeState();
// Frees the token program of an executable and clears the record.
void ReleaseShaderExecutable(ShaderExecutable* executable);

// ---- The link.

// One recorded uniform of a compile and the text of its structure type: the
// front end's record, appended to the thread's two lists (vertex, fragment)
// on the C heap; the link frees both lists once it has compared the stages.
using sl_UniformTypeNode = uniform_type_val_node;

// The structure type of uniform `name` in the vertex (selectVertex non-zero)
// or fragment list, or null.
const char* GetUniformTypeByVal(int selectVertex, const char* name);
// Frees both uniform structure-type lists of a thread's record (after every
// link, and with the record).
struct compiler_thread_state;
void ReleaseUniformTypeLists(compiler_thread_state* s);
// LinkProgramObject is declared with the compiler's objects
// (glsl_interface_impl.h).
