// The angle, trigonometric, exponential, common, geometric, relational and
// hyperbolic built-ins as fixed RTL sequences over the GPU's operations.
#include "fe/builtin_expand.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_vector.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"

namespace {

using R = builtin_route;

// Reporting may return, so callers still hand back a register afterwards; that register may not
// have been written.
void fail(const char* routine) { report_internal_failure("RUZODoruzavi/glslang/fe/sl_Builtin_math", 0, routine); }

void set(machine_mode setMode, rtx d, rtx s) { emit_builtin_set(setMode, d, s); }
// Same as set, but the SET carries VOIDmode while the operation inside keeps its own mode. The two
// forms give different RTL, so they are not interchangeable in a sequence.
void setv(rtx d, rtx s) { emit_builtin_set(VOIDmode, d, s); }
rtx un(rtx_code c, machine_mode m, rtx a) { return new_rtx_e(c, m, a); }
rtx bin(rtx_code c, machine_mode m, rtx a, rtx b) { return new_rtx_ee(c, m, a, b); }
rtx tri(rtx_code c, machine_mode m, rtx a, rtx b, rtx cc) { return new_rtx_eee(c, m, a, b, cc); }
rtx cst(machine_mode m, const char* text) { return builtin_real_constant(m, text); }
rtx zero(machine_mode m) { return builtin_shared_real(m, 0); }
rtx one(machine_mode m) { return builtin_shared_real(m, 1); }
rtx half(machine_mode m) { return builtin_shared_real(m, 4); }
rtx bare(rtx_code c, machine_mode m) { return new_rtx_bare(c, m); }
// Emits a pattern that is not a SET, such as the IF_NZ, ELSE and ENDIF that bracket conditional
// instructions.
void marker(rtx pattern) { emit_insn_at_end(pattern); }

// The components of a mode: 1 for a scalar, 0 for anything else.
int32_t components(machine_mode m) {
  // Vectors are handled first because their mode class is neither MODE_FLOAT nor MODE_INT. Callers
  // treat a 0 from here as an unsupported operand and fail.
  if (mode_is_vector(m)) return int32_t(GET_MODE_NUNITS(m));
  const mode_class c = GET_MODE_CLASS(m);
  return c == MODE_FLOAT || c == MODE_INT ? 1 : 0;
}
// Reads the mode from the argument's type, not from expanded RTL, so it can be asked before begin
// has emitted anything.
int32_t argumentComponents(tree call, int32_t i) {
  tree a = tree_operand(call, 3 + i);
  return a && tree_type_of(a) ? components(type_mode(tree_type_of(a))) : 0;
}
machine_mode argumentMode(tree call, int32_t i) {
  tree a = tree_operand(call, 3 + i);
  return a && tree_type_of(a) ? type_mode(tree_type_of(a)) : VOIDmode;
}
// The dot-product operation of n components (mult for a scalar).
rtx_code dotCode(int32_t n) { return n == 2 ? DP2 : n == 3 ? DP3 : n == 4 ? DP4 : MULT; }

// The one-instruction sequences: the operation, the operand count, and
// whether the set carries VOIDmode rather than the result mode.
struct single_op {
  builtin_route route;
  rtx_code code;
  uint8_t operands;
  bool voidSet;
  const char* routine;
};
// Each route appears once, so the order of rows has no effect. Signed and unsigned forms are
// separate rows because the signedness lies in the operation code, not in the mode.
constexpr single_op kSingles[] = {
    {R::sin, SIN, 1, false, "expand_builtin_sin"},
    {R::cos, COS, 1, false, "expand_builtin_cos"},
    {R::pow, POW, 2, true, "expand_builtin_pow"},
    {R::exp, EXPE, 1, true, "expand_builtin_exp"},
    {R::log, LOGE, 1, false, "expand_builtin_log"},
    {R::exp2, EXP, 1, true, "expand_builtin_exp2"},
    {R::log2, LOG, 1, false, "expand_builtin_log2"},
    {R::sqrt, SQRT, 1, false, "expand_builtin_sqrt"},
    {R::inversesqrt, RSQ, 1, false, "expand_builtin_inversesqrt"},
    {R::abs, ABS, 1, false, "expand_builtin_abs"},
    {R::sign, SIGN, 1, false, "expand_builtin_sign"},
    {R::floor, ROUND_NI, 1, false, "expand_builtin_floor"},
    {R::ceil, ROUND_PI, 1, false, "expand_builtin_ceil"},
    {R::trunc, ROUND_Z, 1, false, "expand_builtin_truncate"},
    {R::round, ROUND_NE, 1, false, "expand_builtin_round"},
    {R::mod, MOD, 2, true, "expand_builtin_mod"},
    {R::min, SMIN, 2, true, "expand_builtin_min"},
    {R::max, SMAX, 2, true, "expand_builtin_max"},
    {R::umin, UMIN, 2, true, "expand_builtin_min"},
    {R::umax, UMAX, 2, true, "expand_builtin_max"},
    {R::mix, MIX, 3, false, "expand_builtin_mix"},
    {R::step, STEP, 2, true, "expand_builtin_step"},
    {R::smoothstep, SSTEP, 3, true, "expand_builtin_sstep"},
    {R::cross, CRS3, 2, true, "expand_builtin_cross"},
    {R::any, ANY, 1, false, "expand_builtin_any"},
    {R::all, ALL, 1, false, "expand_builtin_all"},
    {R::logical_not, NOT, 1, false, "expand_builtin_not"},
    {R::isinf, ISINF, 1, true, "expand_builtin_isinf"},
    {R::isnan, ISNAN, 1, true, "expand_builtin_isnan"},
};

// Operands go into the operation in source order, so pow(x, y) becomes POW of x and y. The
// operation always has the result mode; voidSet changes only the mode of the SET.
rtx expandSingle(const single_op& op, tree call, rtx target, rtx subtarget) {
  const machine_mode m = builtin_result_mode(call);
  rtx t = builtin_result_register(target, m, op.routine);
  rtx a[3] = {};
  // The array bounds the table: a row may ask for three operands at most.
  for (int i = 0; i < op.operands; ++i) a[i] = builtin_argument(call, i, subtarget);
  rtx s = op.operands == 1 ? un(op.code, m, a[0])
          : op.operands == 2 ? bin(op.code, m, a[0], a[1])
                             : tri(op.code, m, a[0], a[1], a[2]);
  set(op.voidSet ? VOIDmode : m, t, s);
  return t;
}

// T and the expanded arguments of a sequence, made in that order.
struct operands {
  machine_mode m;
  rtx t;
  rtx x, y, z;
};
// The arguments are expanded left to right, which fixes the order of their side effects. Operands
// beyond count stay null and must not be used by the caller.
operands begin(tree call, rtx target, rtx subtarget, const char* routine, int count) {
  operands o{};
  o.m = builtin_result_mode(call);
  o.t = builtin_result_register(target, o.m, routine);
  if (count > 0) o.x = builtin_argument(call, 0, subtarget);
  if (count > 1) o.y = builtin_argument(call, 1, subtarget);
  if (count > 2) o.z = builtin_argument(call, 2, subtarget);
  return o;
}

// Multiplies by 180/pi for degrees or by pi/180 for radians. For example, radians(180) is 180 *
// 0.0174532925, about 3.14159.
rtx expandRadians(tree call, rtx target, rtx subtarget, bool degrees) {
  operands o = begin(call, target, subtarget, degrees ? "expand_builtin_degrees" : "expand_builtin_radians", 1);
  set(o.m, o.t, bin(MULT, o.m, o.x, cst(o.m, degrees ? "57.29578" : "0.0174532925")));
  return o.t;
}

// Divides sine by cosine. Both are computed into fresh registers and T is written last, so x is
// still intact for the COS even if T is the same register.
rtx expandTan(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_tan", 1);
  rtx r1 = gen_reg_rtx(o.m);
  set(o.m, r1, un(SIN, o.m, o.x));
  rtx r2 = gen_reg_rtx(o.m);
  set(o.m, r2, un(COS, o.m, o.x));
  set(o.m, o.t, bin(DIV, o.m, r1, r2));
  return o.t;
}

// Subtracts the floor, not the truncated value, so negative input gives a result that is not
// negative: -1.25 has the floor -2 and gives 0.75.
rtx expandFract(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_fract", 1);
  rtx r1 = gen_reg_rtx(o.m);
  set(o.m, r1, un(ROUND_NI, o.m, o.x));
  set(o.m, o.t, bin(MINUS, o.m, o.x, r1));
  return o.t;
}

rtx expandClamp(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  operands o = begin(call, target, subtarget, "expand_builtin_clamp", 3);
  // The lower bound is applied first and the upper bound last, so the upper one wins if they
  // cross: clamp(1, 4, 2) goes to 4 and then to 2. T holds the intermediate value.
  setv(o.t, bin(isUnsigned ? UMAX : SMAX, o.m, o.x, o.y));
  set(o.m, o.t, bin(isUnsigned ? UMIN : SMIN, o.m, o.t, o.z));
  return o.t;
}

// The fractional part; the out argument receives the whole part.
rtx expandModf(tree call, rtx target, rtx subtarget) {
  // The second operand is used as a destination, so its expansion must yield something that can be
  // set. It is written first because the subtraction reads it: -1.25 stores -1 and returns -0.25,
  // both with the sign of x.
  operands o = begin(call, target, subtarget, "expand_builtin_modf", 2);
  set(o.m, o.y, un(ROUND_Z, o.m, o.x));
  set(o.m, o.t, bin(MINUS, o.m, o.x, o.y));
  return o.t;
}

// x * y + z in two roundings: there is no fused form.
rtx expandFma(tree call, rtx target, rtx subtarget) {
  // T carries the product into the addition, so no extra register is needed.
  operands o = begin(call, target, subtarget, "expand_builtin_fma", 3);
  set(o.m, o.t, bin(MULT, o.m, o.x, o.y));
  set(o.m, o.t, bin(PLUS, o.m, o.t, o.z));
  return o.t;
}

// Uses asin(x) = pi/2 - acos(x), with acos computed into T and then subtracted in place. For x =
// 0.5 the approximation gives about 1.04715, and the result is about 0.52365.
rtx expandAsin(tree call, rtx target, rtx subtarget) {
  const machine_mode m = builtin_result_mode(call);
  rtx k = cst(m, "1.570796325");
  operands o = begin(call, target, subtarget, "expand_builtin_asin", 1);
  emit_acos_approximation(o.t, o.x, o.m);
  setv(o.t, bin(MINUS, o.m, k, o.t));
  return o.t;
}

rtx expandAcos(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_acos", 1);
  emit_acos_approximation(o.t, o.x, o.m);
  return o.t;
}

rtx expandAtan(tree call, rtx target, rtx subtarget) {
  // The argument count decides between the two forms, not the route. The check comes before begin,
  // because atan2 expands both arguments itself and the first one must not be expanded twice.
  if (builtin_argument_count(call) == 2) return expand_builtin_atan2(call, target, subtarget);
  operands o = begin(call, target, subtarget, "expand_builtin_atan", 1);
  emit_atan_approximation(o.t, o.x, o.m);
  return o.t;
}

// noise1 to noise4 give 0 of their result type; the argument is still
// expanded for its side effects.
rtx expandNoise(tree call, rtx target) {
  operands o = begin(call, target, nullptr, "expand_builtin_noise", 1);
  // The zero must suit the result mode: a constant vector, a real zero for a float scalar, or the
  // integer 0 otherwise.
  rtx z = mode_is_vector(o.m) ? gen_const_vector(o.m, 0)
          : GET_MODE_CLASS(o.m) == MODE_FLOAT ? zero(o.m) : const0_rtx();
  set(o.m, o.t, z);
  return o.t;
}

// Shared by the four ordering comparisons, signed and unsigned. The comparison has the mode of the
// boolean result, while the operands keep theirs.
rtx expandCompare(tree call, rtx target, rtx subtarget, rtx_code code, const char* routine) {
  operands o = begin(call, target, subtarget, routine, 2);
  set(o.m, o.t, bin(code, o.m, o.x, o.y));
  return o.t;
}

// equal and notEqual compare in the operands' mode.
rtx expandEquality(tree call, rtx target, rtx subtarget, bool equal) {
  const char* routine = equal ? "expand_builtin_equal" : "expand_builtin_notequal";
  operands o = begin(call, target, subtarget, routine, 2);
  // The result mode doesn't describe what is compared, so the mode comes from the type of the
  // first argument. It is put on both the comparison and the SET, while T keeps the result mode.
  const machine_mode w = argumentMode(call, 0);
  // A matrix can't be compared by one instruction here. Matrix operands are reported, and T is
  // returned without a comparison being emitted.
  if (mode_is_matrix(w)) {
    fail(routine);
    return o.t;
  }
  set(w, o.t, bin(equal ? EQ : NE, w, o.x, o.y));
  return o.t;
}

}  // namespace

// Computes sqrt(1 - a) * (k0 + k1 a + k2 a^2 + k3 a^3) with a = |x|, and subtracts that from pi
// when x is negative. For x = 0.5 the polynomial is about 1.48090 and the root 0.70711, giving
// about 1.04715; for x = -0.5 the result is about 2.09444. The input must lie in -1 to 1, or the
// root is taken of a negative number. No branches are used, so vector modes select per component.
void emit_acos_approximation(rtx d, rtx x, machine_mode m) {
  rtx k0 = cst(m, "1.5707288");
  rtx k1 = cst(m, "-0.2121144");
  rtx k2 = cst(m, "0.0742610");
  rtx k3 = cst(m, "-0.0187293");
  rtx k4 = cst(m, "3.14159265");
  rtx r1 = gen_reg_rtx(m);
  rtx r2 = gen_reg_rtx(m);
  rtx r3 = gen_reg_rtx(m);
  rtx r4 = gen_reg_rtx(m);
  rtx s = gen_reg_rtx(m);
  // The sign is saved in s before anything else, since the rest works on the absolute value and
  // the last step needs to know which half x came from.
  setv(s, bin(LT, m, x, zero(m)));
  setv(r1, bin(MINUS, m, zero(m), x));
  // Picks -x where x is negative and x elsewhere, which is the absolute value.
  setv(r1, tri(MOVC, m, s, r1, x));
  setv(r2, bin(MINUS, m, one(m), r1));
  setv(r2, un(SQRT, m, r2));
  // r3 becomes k1 + k2 a. The cubic term is added separately through r4 as k3 a^2, and the
  // multiply by a at the end raises each power by one.
  setv(r3, tri(MAD, m, k2, r1, k1));
  setv(r4, bin(MULT, m, r1, r1));
  setv(r4, bin(MULT, m, r4, k3));
  setv(r3, bin(PLUS, m, r3, r4));
  // Completes the polynomial: r3 * a + k0.
  setv(r3, tri(MAD, m, r3, r1, k0));
  setv(r2, bin(MULT, m, r3, r2));
  setv(r3, bin(MINUS, m, k4, r2));
  // Both candidates exist by now, and this selects between them. It is also the only write to d,
  // so d may be the same register as x.
  setv(d, tri(MOVC, m, s, r3, r2));
}

// atan(x) = pi/2 - acos(x / sqrt(x * x + 1)).
void emit_atan_approximation(rtx d, rtx x, machine_mode m) {
  rtx k = cst(m, "1.570796325");
  rtx r1 = gen_reg_rtx(m);
  setv(r1, bin(MULT, m, x, x));
  setv(r1, bin(PLUS, m, r1, one(m)));
  setv(r1, un(SQRT, m, r1));
  // The quotient has a magnitude of at most 1, which is the range the acos approximation requires.
  // For x = 1 it is 1/sqrt(2), whose acos is pi/4.
  setv(r1, bin(DIV, m, x, r1));
  emit_acos_approximation(d, r1, m);
  // d holds the acos at this point and is replaced by its complement. x has already been used for
  // the last time, so d may share its register.
  setv(d, bin(MINUS, m, k, d));
}

// atan(y, x) = 2 atan(y / (sqrt(x * x + y * y) + x)). The denominator is 0
// only for y = 0 and x <= 0, where the result is pi.
rtx expand_builtin_atan2(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_atan2", 2);
  const machine_mode m = o.m;
  // GLSL passes y first, so the names are swapped here: the first operand is the ordinate and the
  // second is the abscissa.
  rtx y = o.x, x = o.y;
  cst(m, "1.570796325");
  rtx r1 = gen_reg_rtx(m);
  rtx r2 = gen_reg_rtx(m);
  setv(r2, bin(MULT, m, x, x));
  setv(r1, bin(MULT, m, y, y));
  setv(r2, bin(PLUS, m, r1, r2));
  setv(r2, un(SQRT, m, r2));
  // The half-angle form needs no quadrant tests. For y = 1 and x = 1 the denominator is about
  // 2.41421, the quotient 0.41421 and its arctangent 0.39270, which doubles to pi/4.
  setv(r2, bin(PLUS, m, r2, x));
  rtx onAxis = gen_reg_rtx(m);
  // The zero test must be made before the division, because the next instruction overwrites r2
  // with the quotient.
  setv(onAxis, bin(EQ, m, r2, zero(m)));
  setv(r2, bin(DIV, m, y, r2));
  emit_atan_approximation(r1, r2, m);
  setv(o.t, bin(PLUS, m, r1, r1));
  // Where the denominator was 0 the quotient is meaningless, and its result is replaced by pi
  // here. The selection is per component, so a vector may mix both cases.
  setv(o.t, tri(MOVC, m, onAxis, cst(m, "3.14159265"), o.t));
  return o.t;
}

// Both functions come from e^x and e^-x: half their difference is sinh and half their sum is cosh.
// For x = 0 both exponentials are 1, giving 0 and 1.
rtx expand_builtin_sincosh(tree call, rtx target, rtx subtarget, bool sinh) {
  const machine_mode m0 = builtin_result_mode(call);
  rtx h = half(m0);
  operands o = begin(call, target, subtarget, sinh ? "expand_builtin_sinh" : "expand_builtin_cosh", 1);
  const machine_mode m = o.m;
  rtx r1 = gen_reg_rtx(m);
  rtx r2 = gen_reg_rtx(m);
  setv(r1, un(EXPE, m, o.x));
  // Subtracting from the integer zero negates x. The negated value goes to r2, not back into x.
  setv(r2, bin(MINUS, m, const0_rtx(), o.x));
  setv(r2, un(EXPE, m, r2));
  setv(o.t, bin(sinh ? MINUS : PLUS, m, r1, r2));
  setv(o.t, bin(MULT, m, o.t, h));
  return o.t;
}

// Divides the difference of e^x and e^-x by their sum. The factor one half of sinh and cosh
// cancels, so it isn't applied here.
rtx expand_builtin_tanh(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_tanh", 1);
  const machine_mode m = o.m;
  rtx r1 = gen_reg_rtx(m), r2 = gen_reg_rtx(m), r3 = gen_reg_rtx(m), r4 = gen_reg_rtx(m);
  setv(r1, un(EXPE, m, o.x));
  setv(r2, bin(MINUS, m, const0_rtx(), o.x));
  setv(r2, un(EXPE, m, r2));
  setv(r4, bin(PLUS, m, r1, r2));
  setv(r3, bin(MINUS, m, r1, r2));
  setv(o.t, bin(DIV, m, r3, r4));
  return o.t;
}

// log(x + sqrt(x * x +- 1)); the integer constant is the bits of 1.0.
rtx expand_builtin_asincosh(tree call, rtx target, rtx subtarget, bool asinh) {
  operands o = begin(call, target, subtarget, asinh ? "expand_builtin_asinh" : "expand_builtin_acosh", 1);
  const machine_mode m = o.m;
  rtx r1 = gen_reg_rtx(m);
  set(m, r1, bin(MULT, m, o.x, o.x));
  set(m, r1, bin(asinh ? PLUS : MINUS, m, r1, get_const_int(0x3F800000)));
  set(m, r1, un(SQRT, m, r1));
  set(m, r1, bin(PLUS, m, r1, o.x));
  set(m, o.t, un(LOGE, m, r1));
  return o.t;
}

// log((1 + x) / (1 - x)) / 2; a second argument is not used.
rtx expand_builtin_atanh(tree call, rtx target, rtx subtarget) {
  const machine_mode m0 = builtin_result_mode(call);
  rtx h = half(m0);
  operands o = begin(call, target, subtarget, "expand_builtin_atanh", 1);
  const machine_mode m = o.m;
  rtx r1 = gen_reg_rtx(m);
  rtx r2 = gen_reg_rtx(m);
  // The same bit pattern of 1.0 as in asinh and acosh, used in both the sum and the difference.
  // For x = 0.5 the quotient is 1.5 / 0.5 = 3, and half its logarithm is about 0.54931.
  rtx k1 = get_const_int(0x3F800000);
  set(m, r1, bin(PLUS, m, o.x, k1));
  set(m, r2, bin(MINUS, m, k1, o.x));
  set(m, o.t, bin(DIV, m, r1, r2));
  set(m, o.t, un(LOGE, m, o.t));
  set(m, o.t, bin(MULT, m, o.t, h));
  return o.t;
}

// Converts the integer exponent to float, raises 2 to it and multiplies. EXP is the base-2
// operation, while EXPE is the base-e one. For x = 1.5 and y = 3 the result is 1.5 * 8 = 12.
rtx expand_builtin_ldexp(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_ldexp", 2);
  const machine_mode m = o.m;
  rtx r1 = gen_reg_rtx(m);
  set(m, r1, un(ITOF, m, o.y));
  set(m, r1, un(EXP, m, r1));
  set(m, o.t, bin(MULT, m, o.x, r1));
  return o.t;
}

// The significand into T and the exponent into the out argument y. The
// significand divides by 2^(e - 1) and halves, so that exponents up to 128
// stay finite; an infinity or a NaN (all exponent bits set) gives 0 and 0.
rtx expand_builtin_frexp(tree call, rtx target, rtx subtarget) {
  // The exponent is log2|x| truncated, after adding 1 where the logarithm is positive or whole.
  // For x = 8 the logarithm 3 becomes 4, and 8 / 2^3 / 2 is 0.5. For x = 0.3 the logarithm is
  // about -1.74 and truncates to -1 without the addition, giving 0.3 / 2^-2 / 2 = 0.6. The
  // whole-number case matters below 1: 0.25 has the logarithm -2 and needs the exponent -1.
  operands o = begin(call, target, subtarget, "expand_builtin_frexp", 2);
  const machine_mode m = o.m;
  // y is both written and read back below, so it must be a destination that can also serve as an
  // operand. An x of zero has no finite logarithm; its exponent is forced to 0, and 0 divided by
  // 2^-1 leaves the significand 0.
  rtx x = o.x, y = o.y, z0 = const0_rtx();
  rtx r1 = gen_reg_rtx(m), r2 = gen_reg_rtx(m), r3 = gen_reg_rtx(m), r4 = gen_reg_rtx(m);
  set(m, r3, un(ABS, m, x));
  set(m, r3, un(LOG, m, r3));
  set(m, r4, un(FRC, m, r3));
  set(m, r1, bin(GT, m, r3, z0));
  set(m, r2, bin(EQ, m, r4, z0));
  set(m, r1, bin(IOR, m, r1, r2));
  set(m, r4, bin(PLUS, m, r3, one(m)));
  set(m, r3, tri(MOVC, m, r1, r4, r3));
  set(m, y, un(FTOI, m, r3));
  set(m, r1, bin(NE, m, x, z0));
  set(m, y, tri(MOVC, m, r1, y, z0));
  set(m, r3, un(ITOF, m, y));
  set(m, r3, bin(MINUS, m, r3, one(m)));
  set(m, r3, un(EXP, m, r3));
  set(m, o.t, bin(DIV, m, x, r3));
  set(m, o.t, bin(MULT, m, o.t, half(m)));
  // This is the exponent field of a 32-bit float. The test masks the bits of x itself, so it
  // doesn't depend on what the arithmetic above made of an infinity or a NaN. It must come last,
  // to override both results.
  rtx b = get_const_int(0x7F800000);
  set(m, r3, bin(AND, m, x, b));
  set(m, r1, bin(EQ, m, r3, b));
  set(m, y, tri(MOVC, m, r1, z0, y));
  set(m, o.t, tri(MOVC, m, r1, z0, o.t));
  return o.t;
}

// A scalar needs only its absolute value. A vector is dotted with itself into T and the root is
// taken in place: (3, 4) gives 25 and then 5.
rtx expand_builtin_length(tree call, rtx target, rtx subtarget) {
  const int32_t n = argumentComponents(call, 0);
  operands o = begin(call, target, subtarget, "expand_builtin_length", 1);
  if (n == 1) {
    set(o.m, o.t, un(ABS, o.m, o.x));
  } else if (n >= 2 && n <= 4) {
    set(o.m, o.t, bin(dotCode(n), o.m, o.x, o.x));
    set(o.m, o.t, un(SQRT, o.m, o.t));
  } else {
    // No instruction writes T on this path; the register is returned just so that the caller has
    // one.
    fail("expand_builtin_length");
  }
  return o.t;
}

rtx expand_builtin_distance(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_distance", 2);
  // The difference has the mode of the operands, while T has the scalar result mode, so r1 is made
  // in d and not in o.m. The rest follows expand_builtin_length.
  const machine_mode d = GET_MODE(o.x);
  const int32_t n = components(d);
  rtx r1 = gen_reg_rtx(d);
  set(d, r1, bin(MINUS, d, o.x, o.y));
  if (n == 1) {
    set(o.m, o.t, un(ABS, o.m, r1));
  } else if (n >= 2 && n <= 4) {
    set(o.m, o.t, bin(dotCode(n), d, r1, r1));
    set(o.m, o.t, un(SQRT, o.m, o.t));
  } else {
    fail("expand_builtin_distance");
  }
  return o.t;
}

rtx expand_builtin_dot(tree call, rtx target, rtx subtarget) {
  // The dot operation is given the mode of its operands, and the SET that of the scalar result.
  // For a scalar argument the operation is a plain multiply.
  const machine_mode e = argumentMode(call, 0);
  const int32_t n = components(e);
  operands o = begin(call, target, subtarget, "expand_builtin_dot", 2);
  if (n < 1 || n > 4) {
    fail("expand_builtin_dot");
    return o.t;
  }
  set(o.m, o.t, bin(dotCode(n), e, o.x, o.y));
  return o.t;
}

// A scalar is divided by its absolute value, so -4 gives -4 / 4 = -1. T holds the divisor
// meanwhile. Vectors of two to four components have a single instruction each.
rtx expand_builtin_normalize(tree call, rtx target, rtx subtarget) {
  const int32_t n = argumentComponents(call, 0);
  operands o = begin(call, target, subtarget, "expand_builtin_normalize", 1);
  if (n == 1) {
    set(o.m, o.t, un(ABS, o.m, o.x));
    set(o.m, o.t, bin(DIV, o.m, o.x, o.t));
  } else if (n >= 2 && n <= 4) {
    set(o.m, o.t, un(n == 2 ? NRM2 : n == 3 ? NRM3 : NRM4, o.m, o.x));
  } else {
    fail("expand_builtin_normalize");
  }
  return o.t;
}

// N when dot(I, Nref) is below zero, else -N.
rtx expand_builtin_faceforward(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_faceforward", 3);
  const machine_mode m = o.m;
  const int32_t n = components(GET_MODE(o.x));
  if (n < 1 || n > 4) {
    fail("expand_builtin_faceforward");
    return o.t;
  }
  // r holds first the dot product and then the outcome of comparing it with 0. The comparison is
  // GE, so the first branch is the negating one, and a product of exactly 0 also gives -N.
  rtx r = gen_reg_rtx(SFmode);
  set(n <= 2 ? SFmode : m, r, bin(dotCode(n), SFmode, o.y, o.z));
  set(SFmode, r, bin(GE, SFmode, r, zero(SFmode)));
  // IF_NZ, ELSE and ENDIF must be emitted in this order around the two assignments. Both branches
  // write T, so it is defined whichever one runs.
  marker(un(IF_NZ, SFmode, r));
  set(m, o.t, bin(MINUS, m, zero(SFmode), o.x));
  marker(bare(ELSE, VOIDmode));
  set(m, o.t, o.x);
  marker(bare(ENDIF, VOIDmode));
  return o.t;
}

// I - 2 dot(N, I) N, the doubled dot product in component 0 of T.
rtx expand_builtin_reflect(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_reflect", 2);
  const machine_mode m = o.m;
  const machine_mode ym = GET_MODE(o.y);
  const int32_t n = components(ym);
  if (n < 1 || n > 4) {
    fail("expand_builtin_reflect");
    return o.t;
  }
  const machine_mode e = mode_is_vector(ym) ? GET_MODE_INNER(ym) : ym;
  // For a vector, q names component 0 of T itself, so no extra register is made. The dot product
  // is doubled there, and the next step reads q and overwrites all of T with the scaled normal.
  // With I = (1, -1) and N = (0, 1), q is -2, T becomes (0, -2), and I - T is (1, 1).
  rtx q = n == 1 ? o.t : vector_component_rtx(o.t, e, 0, false);
  set(e, q, bin(dotCode(n), e, o.x, o.y));
  set(e, q, bin(PLUS, e, q, q));
  set(m, o.t, bin(MULT, m, q, o.y));
  set(m, o.t, bin(MINUS, m, o.x, o.t));
  return o.t;
}

// k = 1 - eta^2 (1 - d^2); eta I - (eta d + sqrt(k)) N, or 0 for k < 0.
rtx expand_builtin_refract(tree call, rtx target, rtx subtarget) {
  operands o = begin(call, target, subtarget, "expand_builtin_refract", 3);
  const machine_mode m = o.m;
  const int32_t n = components(m);
  if (n < 1 || n > 4) {
    fail("expand_builtin_refract");
    return o.t;
  }
  rtx r1 = gen_reg_rtx(m);
  setv(r1, bin(dotCode(n), m, o.x, o.y));
  // r2 builds k as (d^2 - 1) * eta * eta + 1, which needs no separate register for the square of
  // eta. For d = -0.5 and eta = 0.5 this is -0.75, then -0.375, then 0.8125. With eta = 1.5 it is
  // -0.6875, and the result is then 0.
  rtx r2 = gen_reg_rtx(SFmode);
  set(SFmode, r2, bin(MULT, SFmode, r1, r1));
  set(SFmode, r2, bin(MINUS, SFmode, r2, one(SFmode)));
  set(SFmode, r2, bin(MULT, SFmode, r2, o.z));
  set(SFmode, r2, tri(MAD, SFmode, r2, o.z, one(SFmode)));
  rtx r3 = gen_reg_rtx(SFmode);
  set(SImode, r3, bin(GE, SImode, r2, zero(SFmode)));
  // The root is taken inside the branch, so it runs only for k of 0 or more. r3 holds the
  // condition up to here and is reused for the root.
  marker(un(IF_NZ, SImode, r3));
  set(SFmode, r3, un(SQRT, SFmode, r2));
  set(SFmode, r2, tri(MAD, SFmode, o.z, r1, r3));
  set(m, o.t, bin(MULT, m, r2, o.y));
  set(m, o.t, bin(MINUS, m, zero(SFmode), o.t));
  set(m, o.t, tri(MAD, m, o.x, o.z, o.t));
  // The branch above leaves eta I - r2 N in T, built by negating the scaled normal and then adding
  // eta I. This one covers total reflection, where every component becomes 0.
  marker(bare(ELSE, m));
  set(m, o.t, zero(SFmode));
  marker(bare(ENDIF, m));
  return o.t;
}

// The four ordering functions differ in their operation code alone. The unsigned codes matter for
// values with the top bit set, which a signed comparison would take as negative.
rtx expand_builtin_lessthan(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  return expandCompare(call, target, subtarget, isUnsigned ? LTU : LT, "expand_builtin_lessthan");
}
rtx expand_builtin_lessthanequal(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  return expandCompare(call, target, subtarget, isUnsigned ? LEU : LE, "expand_builtin_lessthanequal");
}
rtx expand_builtin_greaterthan(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  return expandCompare(call, target, subtarget, isUnsigned ? GTU : GT, "expand_builtin_greaterthan");
}
rtx expand_builtin_greaterthanequal(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  return expandCompare(call, target, subtarget, isUnsigned ? GEU : GE, "expand_builtin_greaterthanequal");
}

// Routes with a row in kSingles are finished by the loop, so a case for one of them in the switch
// would never be reached. A route that needs more than one instruction, or a check of its
// operands, gets a case.
rtx expand_builtin_math_route(builtin_route route, tree call, rtx target, rtx subtarget) {
  for (const single_op& op : kSingles)
    if (op.route == route) return expandSingle(op, call, target, subtarget);
  switch (route) {
    case R::radians: return expandRadians(call, target, subtarget, false);
    case R::degrees: return expandRadians(call, target, subtarget, true);
    case R::tan: return expandTan(call, target, subtarget);
    case R::asin: return expandAsin(call, target, subtarget);
    case R::acos: return expandAcos(call, target, subtarget);
    // Both routes share one expander, which tells the forms apart by the number of arguments.
    case R::atan:
    case R::atan2: return expandAtan(call, target, subtarget);
    case R::fract: return expandFract(call, target, subtarget);
    case R::clamp: return expandClamp(call, target, subtarget, false);
    case R::uclamp: return expandClamp(call, target, subtarget, true);
    case R::modf: return expandModf(call, target, subtarget);
    case R::fma: return expandFma(call, target, subtarget);
    case R::noise: return expandNoise(call, target);
    case R::length: return expand_builtin_length(call, target, subtarget);
    case R::distance: return expand_builtin_distance(call, target, subtarget);
    case R::dot: return expand_builtin_dot(call, target, subtarget);
    case R::normalize: return expand_builtin_normalize(call, target, subtarget);
    case R::faceforward: return expand_builtin_faceforward(call, target, subtarget);
    case R::reflect: return expand_builtin_reflect(call, target, subtarget);
    case R::refract: return expand_builtin_refract(call, target, subtarget);
    case R::less: return expand_builtin_lessthan(call, target, subtarget, false);
    case R::uless: return expand_builtin_lessthan(call, target, subtarget, true);
    case R::less_equal: return expand_builtin_lessthanequal(call, target, subtarget, false);
    case R::uless_equal: return expand_builtin_lessthanequal(call, target, subtarget, true);
    case R::greater: return expand_builtin_greaterthan(call, target, subtarget, false);
    case R::ugreater: return expand_builtin_greaterthan(call, target, subtarget, true);
    case R::greater_equal: return expand_builtin_greaterthanequal(call, target, subtarget, false);
    case R::ugreater_equal: return expand_builtin_greaterthanequal(call, target, subtarget, true);
    case R::equal: return expandEquality(call, target, subtarget, true);
    case R::not_equal: return expandEquality(call, target, subtarget, false);
    case R::sinh: return expand_builtin_sincosh(call, target, subtarget, true);
    case R::cosh: return expand_builtin_sincosh(call, target, subtarget, false);
    case R::tanh: return expand_builtin_tanh(call, target, subtarget);
    case R::asinh: return expand_builtin_asincosh(call, target, subtarget, true);
    case R::acosh: return expand_builtin_asincosh(call, target, subtarget, false);
    case R::atanh: return expand_builtin_atanh(call, target, subtarget);
    case R::frexp: return expand_builtin_frexp(call, target, subtarget);
    case R::ldexp: return expand_builtin_ldexp(call, target, subtarget);
    default: break;
  }
  // A route with neither a row nor a case ends here. If the report returns, the null result makes
  // the driver emit an ordinary call.
  fail("glsl_expand_builtin_call");
  return nullptr;
}
