// Calls of the shading language's own functions: the arguments stored into
// the callee's parameter slots, one call insn, the value copied from the
// callee's result memory and out and inout arguments copied back; the call
// flags of calls and declarations; library calls, which this target cannot
// make.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// The call flags.
inline constexpr uint32_t kCallConst = 1u << 0;
inline constexpr uint32_t kCallPure = 1u << 1;
inline constexpr uint32_t kCallLooping = 1u << 2;
inline constexpr uint32_t kCallNoReturn = 1u << 3;
inline constexpr uint32_t kCallMalloc = 1u << 4;
inline constexpr uint32_t kCallNothrow = 1u << 6;
inline constexpr uint32_t kCallReturnsTwice = 1u << 7;
inline constexpr uint32_t kCallNoVops = 1u << 9;

// Expands a direct call; the target, the shared integer zero when the value
// is ignored or void, or a new place holding the value when there is no
// target.
rtx expand_call(tree call, rtx target, int32_t ignore);
uint32_t call_flags_of_expr(tree call);
uint32_t call_flags_of_decl(tree node);
bool arg_must_pass_in_memory(machine_mode mode, tree type);
rtx memory_address_of_callee(rtx address);
// A call of a library routine for its value, the arguments following as
// (value, mode) pairs. Library routines cannot be called on this target:
// always an internal failure.
rtx emit_library_call_value(rtx function, rtx value, int32_t kind, machine_mode mode, int32_t argCount, ...);

inline constexpr const char kCallsSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Calls";
