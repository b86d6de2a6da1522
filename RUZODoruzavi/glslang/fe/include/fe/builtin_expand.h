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

// The bare entry of a name (its first code, without an overload suffix).
bool glsl_builtin_is_bare_entry(int32_t code);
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

// The expanded arguments of a texture call; null where absent.
struct sampler_expanded_args {
  rtx coordinate;  // 0
  rtx sampler;     // 1
  rtx lod;         // 2: the lod or the level
  rtx bias;        // 3: clamped to the configuration's bias limit
  rtx dPdx;        // 4
  rtx dPdy;        // 5
  rtx reference;   // 6: the explicit reference or the coordinate's component
  rtx offset;      // 7: the packed texel offset
  rtx component;   // 8: the gather component
};
// The operands of a texture instruction; lookup is 0 for size queries.
struct sampler_operands {
  rtx o0, o1, o2, o3, o4;
  int32_t lookup;
};
int32_t ExpandSamplerArgs(const sampler_call_args* args, sampler_expanded_args* out);
// Divides the coordinate by its last component; the reference of a shadow
// sampler is re-read from the divided coordinate into *reference. 0 after
// a reported error.
int32_t DoSamplerProjection(const sampler_call_args* args, sampler_expanded_args* expanded, rtx* reference);
// Emits the texture instruction of code into the target (or a new register)
// and stamps the sampler's kind into the sampler operand.
rtx DoSampler(tree resultType, rtx target, rtx_code code, const sampler_call_args* args, const sampler_operands* o);

// The texture routines and how each texture code reaches them.
enum class texture_routine : uint8_t {
  none, texture, textureProj, textureLod, textureProjLod, textureGrad, textureProjGrad,
  shadow, shadowProj, shadowLod, shadowProjLod, shadowGrad, shadowProjGrad,
  texelFetch, textureSize, textureSizeBuffer, textureGather, textureGatherOffset
};
inline constexpr uint8_t kTextureVariantOffset = 0x1;
inline constexpr uint8_t kTextureVariantLod = 0x2;
inline constexpr uint8_t kTextureVariantComponent = 0x4;
inline constexpr uint8_t kTextureVariantReference = 0x8;
struct texture_route {
  texture_routine routine;
  uint8_t variant;
};
// The routine of a texture code (553 to 1589); none for the others and for
// the bare entries.
texture_route glsl_texture_route(int32_t code);
// Expands a texture code; null when the code has no texture routine.
rtx expand_builtin_texture_route(int32_t code, tree call, rtx target);
rtx expand_builtin_texture(tree call, rtx target, bool offset);
rtx expand_builtin_textureProj(tree call, rtx target, bool offset);
rtx expand_builtin_textureLod(tree call, rtx target, bool offset);
rtx expand_builtin_textureProjLod(tree call, rtx target, bool offset);
rtx expand_builtin_textureGrad(tree call, rtx target, bool offset);
rtx expand_builtin_textureProjGrad(tree call, rtx target, bool offset);
rtx expand_builtin_shadow(tree call, rtx target, bool offset);
rtx expand_builtin_shadowProj(tree call, rtx target, bool offset);
rtx expand_builtin_shadowLod(tree call, rtx target, bool offset);
rtx expand_builtin_shadowProjLod(tree call, rtx target, bool offset);
rtx expand_builtin_shadowGrad(tree call, rtx target, bool offset);
rtx expand_builtin_shadowProjGrad(tree call, rtx target, bool offset);
rtx expand_builtin_texelFetch(tree call, rtx target, bool offset, bool lod);
rtx expand_builtin_textureSize(tree call, rtx target, bool lod);
rtx expand_builtin_textureSizeBuffer(tree call, rtx target);
rtx expand_builtin_textureGather(tree call, rtx target, bool component, bool reference);
rtx expand_builtin_textureGatherOffset(tree call, rtx target, bool component, bool reference);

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
