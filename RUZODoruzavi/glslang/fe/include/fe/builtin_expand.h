// Expansion of GLSL built-in calls into RTL: the driver that routes each
// built-in code to its sequence, the result-register rule every sequence
// follows, the argument record of the texture routines, the target hooks of
// this module, and the relational, math, hyperbolic and geometric
// sequences.
#pragma once

#include <cstdint>

#include "fe/machine_mode.h"
#include "fe/rtl.h"
#include "fe/tree.h"

// How the driver expands one built-in code.
enum class builtin_route : uint8_t {
  call,         // an ordinary call (bare entries)
  unavailable,  // no body exists: a compile error naming the function
  radians, degrees, sin, cos, tan, asin, acos, atan, atan2,
  pow, exp, log, exp2, log2, sqrt, inversesqrt,
  abs, sign, floor, ceil, fract, trunc, round,
  mod, min, max, clamp, umin, umax, uclamp, mix, step, smoothstep, modf,
  length, distance, dot, cross, normalize, faceforward, reflect, refract,
  less, less_equal, greater, greater_equal, uless, uless_equal, ugreater, ugreater_equal,
  equal, not_equal, any, all, logical_not, noise,
  sinh, cosh, tanh, asinh, acosh, atanh,
  isinf, isnan, frexp, ldexp, fma,
  bitcast, pack, matrix, derivative, emit_vertex, end_primitive, texture,
  count
};

// The route of a code (0 to 1650); codes outside that range route to call.
builtin_route glsl_builtin_route(int32_t code);
// The codes of one route.
int32_t glsl_builtin_route_count(builtin_route route);

// Expands a call of a built-in of class 2 or 3. A target of const_int 0
// says that the value is not used; null asks for a new register.
rtx glsl_expand_builtin_call(tree call, rtx target, rtx subtarget, machine_mode mode, int32_t ignore);

// The argument trees of a texture built-in call.
struct sampler_call_args {
  tree sampler;      // 0
  tree coordinate;   // 1, flag 0x1
  tree lod;          // 2, flag 0x4: the lod or the level of a size query
  tree bias;         // 3, the argument left over
  tree offset;       // 4, flag 0x20
  tree dPdx;         // 5, flag 0x8
  tree dPdy;         // 6, flag 0x8
  tree component;    // 7, flag 0x80
  tree reference;    // 8, flag 0x100
  uintptr_t refIndex;  // 9: the depth reference's component in the coordinate, 0 none
};
static_assert(sizeof(sampler_call_args) == 10 * sizeof(void*));
inline constexpr uint32_t kSamplerArgCoordinate = 0x1;
inline constexpr uint32_t kSamplerArgProjective = 0x2;
inline constexpr uint32_t kSamplerArgLod = 0x4;
inline constexpr uint32_t kSamplerArgGradients = 0x8;
inline constexpr uint32_t kSamplerArgOffset = 0x20;
inline constexpr uint32_t kSamplerArgComponent = 0x80;
inline constexpr uint32_t kSamplerArgReference = 0x100;
int32_t GetSamplerArgs(tree call, sampler_call_args* record, uint32_t flags);

// Target hooks of this module.
rtx expand_builtin_target_hook(tree call, rtx target, rtx subtarget, machine_mode mode, int32_t ignore);
tree va_list_hook_type();
tree va_list_hook_abi_type(tree fndecl);
tree va_list_hook_canonical_type(tree type);

// ---- The shared pieces of the sequences.
// The result mode of a call: the vector mode of a vector type, else the
// type's own mode.
machine_mode builtin_result_mode(tree call);
// The target when its mode is the result mode m, a new register of mode m
// when there is none; a target of another mode ends the compile in an
// internal failure naming the routine.
rtx builtin_result_register(rtx target, machine_mode m, const char* routine);
// Argument i of the call, expanded with the suggested target.
rtx builtin_argument(tree call, int32_t i, rtx subtarget);
int32_t builtin_argument_count(tree call);
// Emits (set:setMode d s).
void emit_builtin_set(machine_mode setMode, rtx d, rtx s);
// The floating constant of mode m read from a decimal string.
rtx builtin_real_constant(machine_mode m, const char* text);
// One of the shared real constants (0 0.0, 1 1.0, 2 2.0, 3 -1.0, 4 0.5) in
// mode m.
rtx builtin_shared_real(machine_mode m, int which);

// ---- Relational, math, hyperbolic and geometric sequences.
rtx expand_builtin_math_route(builtin_route route, tree call, rtx target, rtx subtarget);
void emit_acos_approximation(rtx d, rtx x, machine_mode m);
void emit_atan_approximation(rtx d, rtx x, machine_mode m);
rtx expand_builtin_atan2(tree call, rtx target, rtx subtarget);
rtx expand_builtin_sincosh(tree call, rtx target, rtx subtarget, bool sinh);
rtx expand_builtin_tanh(tree call, rtx target, rtx subtarget);
rtx expand_builtin_asincosh(tree call, rtx target, rtx subtarget, bool asinh);
rtx expand_builtin_atanh(tree call, rtx target, rtx subtarget);
rtx expand_builtin_ldexp(tree call, rtx target, rtx subtarget);
rtx expand_builtin_frexp(tree call, rtx target, rtx subtarget);
rtx expand_builtin_length(tree call, rtx target, rtx subtarget);
rtx expand_builtin_distance(tree call, rtx target, rtx subtarget);
rtx expand_builtin_dot(tree call, rtx target, rtx subtarget);
rtx expand_builtin_normalize(tree call, rtx target, rtx subtarget);
rtx expand_builtin_faceforward(tree call, rtx target, rtx subtarget);
rtx expand_builtin_reflect(tree call, rtx target, rtx subtarget);
rtx expand_builtin_refract(tree call, rtx target, rtx subtarget);
rtx expand_builtin_lessthan(tree call, rtx target, rtx subtarget, bool isUnsigned);
rtx expand_builtin_lessthanequal(tree call, rtx target, rtx subtarget, bool isUnsigned);
rtx expand_builtin_greaterthan(tree call, rtx target, rtx subtarget, bool isUnsigned);
rtx expand_builtin_greaterthanequal(tree call, rtx target, rtx subtarget, bool isUnsigned);

// ---- Bit casts, pack and unpack, matrix, derivative sequences.
rtx expand_builtin_pack_route(int32_t code, tree call, rtx target, rtx subtarget);
rtx expand_builtin_packNorm4x8(tree call, rtx target, rtx subtarget, bool isUnsigned);
rtx expand_builtin_unpackNorm4x8(tree call, rtx target, rtx subtarget, bool isUnsigned);
rtx expand_builtin_matrixcompmult(tree call, rtx target, rtx subtarget);
rtx expand_builtin_outerproduct(tree call, rtx target, rtx subtarget);
rtx expand_builtin_transpose(tree call, rtx target, rtx subtarget);
rtx expand_builtin_determinant(tree call, rtx target, rtx subtarget);
rtx expand_builtin_inverse(tree call, rtx target, rtx subtarget);
// The determinant of a square matrix of the given column count into d.
void get_vec_mode_from_dimen(rtx d, rtx matrix, int32_t columns);
// dFdx, dFdy and fwidth of each kind by code.
rtx expand_builtin_derivative(tree call, rtx target, int32_t code);
