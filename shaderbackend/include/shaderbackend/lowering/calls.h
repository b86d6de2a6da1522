// Subroutine calls and returns. A subroutine is a phase of its own, reached
// by a branch-and-link and left by BLR. The GPU has one link register, so a
// calling phase saves its return address across the call: in a reserved
// temporary, or, in phases that take part in recursion, on a register stack
// in memory addressed by the nesting counter.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// The lowering slots of call, callnz, callc, ret and retc.
int scLowerCall(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCallnz(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCallc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerRet(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerRetc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The call body shared by every call form and fcall: link-register save,
// the aL hand-over of SM1-3 loops, the branch (conditional on source 1 when
// `conditional` is set), the restore. `callee` is the callee key (the
// interface entry of the label, or the interface number of an fcall);
// `slot` the function slot. 1, or 0 when a step fails.
int scLowerCallCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int conditional,
                      uint32_t callee, uint32_t slot);
// A call through interface `interfaceNumber`'s function table at `slot`
// (BLI). 1, or 0 when a step fails.
int scLowerInterfaceCall(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t interfaceNumber, uint32_t slot);

// The temporary that counts the subroutine nesting, taken on first use; the
// leading MOVIMM of the translation zeroes it.
uint32_t scCallDepthRegister(ScCompileState* state);

// The subroutine nesting a guarded call or the register stack allows.
inline constexpr uint32_t kScCallNestingLimit = 32;
// The link register: IL register type 62, register 0, component x.
inline constexpr uint32_t kScTypeLinkRegister = 62;
// aL is handed to a callee in component w of this temporary + 64 x the
// callee's loop-counter slot.
inline constexpr uint32_t kScLoopHandOverTemp = 5152;
