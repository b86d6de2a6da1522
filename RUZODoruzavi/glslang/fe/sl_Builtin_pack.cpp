// The bit casts, the pack and unpack functions, the matrix functions, the
// screen-space derivatives and the geometry-stage primitives as RTL.
#include <algorithm>
#include <utility>

#include "fe/builtin_expand.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_vector.h"
#include "fe/expr_reference.h"
#include "fe/function_record.h"
#include "fe/infrastructure.h"
#include "fe/rtl_expansion.h"
#include "fe/stor_layout.h"

namespace {

// Turns one built-in call at a time into emitted instructions and hands back the rtx that holds
// its value. expand_builtin_pack_route maps a numeric code to an expander, which obtains its
// result storage before it expands the arguments and emits the arithmetic. Scalar and vector
// results live in a register from builtin_result_register, matrix results in the target or a
// temporary slot from matrixResult. The determinant and the inverse share elementsOf and
// determinantOf, which work on references to single matrix elements. No state is kept here between
// calls; the effects are the emitted instructions and the reported errors.
void fail(const char* routine) { report_internal_failure("RUZODoruzavi/glslang/fe/sl_Builtin_pack", 0, routine); }
void setv(rtx d, rtx s) { emit_builtin_set(VOIDmode, d, s); }
void set(machine_mode m, rtx d, rtx s) { emit_builtin_set(m, d, s); }
rtx un(rtx_code c, machine_mode m, rtx a) { return new_rtx_e(c, m, a); }
rtx bin(rtx_code c, machine_mode m, rtx a, rtx b) { return new_rtx_ee(c, m, a, b); }
rtx ci(int64_t v) { return get_const_int(v); }
rtx sf(const char* text) { return builtin_real_constant(SFmode, text); }
// The shared constants are picked by index. Index 3 is -1.0, which serves both as the lower bound
// of the signed clamps and as the negating factor in the inverse.
rtx sfShared(int which) { return builtin_shared_real(SFmode, which); }
rtx component(rtx x, int i) { return vector_component_rtx(x, SFmode, i, false); }
// The last argument is what separates this from component: true asks for a whole matrix column of
// columnMode, false for a single SFmode element.
rtx column(rtx x, machine_mode columnMode, int i) { return vector_component_rtx(x, columnMode, i, true); }

// Only these three modes have a determinant and an inverse; both expanders test the argument with
// this before they emit anything.
bool isSquareFloatMatrix(machine_mode m) { return m == V2V2SFmode || m == V3V3SFmode || m == V4V4SFmode; }

// The result storage of a matrix-valued call: the target, or a temporary
// of the call's type (there are no matrix registers).
rtx matrixResult(tree call, rtx target, const char* routine) {
  const machine_mode m = builtin_result_mode(call);
  if (target) {
    // A target of another mode is an internal failure and is not converted, because callers take
    // the column count and column mode from the mode of the rtx returned here.
    if (GET_MODE(target) != m) fail(routine);
    return target;
  }
  rtx slot = make_temp_slot_for_decl(tree_type_of(call), 0, true);
  if (!slot) fail(routine);
  return slot;
}

// Emits a plain move with no conversion operation, so the bit pattern survives and only its
// reading changes: the integer 0x3F800000 comes out as 1.0. The direction picks the mode of the
// move and the routine name used in a failure report.
rtx bitCast(tree call, rtx target, rtx subtarget, bool toFloat) {
  const char* routine = toFloat ? "expand_builtin_intBitsToFloat" : "expand_builtin_floatBitsToInt";
  rtx t = builtin_result_register(target, builtin_result_mode(call), routine);
  rtx x = builtin_argument(call, 0, subtarget);
  set(toFloat ? SFmode : SImode, t, x);
  return t;
}

// The half-precision forms: the back end lowers f32tof16 as the conversion
// to half precision and f16tof32 as the conversion from it, each component
// on its own (a half in the low 16 bits). The pack converts both components
// and puts the second into the high half; the unpack converts each half.
rtx halfPack(tree call, rtx target, rtx subtarget, bool pack) {
  // The result mode comes from the call, so the same line gives an integer register for the pack
  // and a two-component float register for the unpack.
  rtx t = builtin_result_register(target, builtin_result_mode(call),
                                  pack ? "expand_builtin_packHalf2x16" : "expand_builtin_unpackHalf2x16");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx lo = gen_reg_rtx(SImode), hi = gen_reg_rtx(SImode);
  if (pack) {
    setv(lo, un(F32TOF16, SImode, component(x, 0)));
    setv(hi, un(F32TOF16, SImode, component(x, 1)));
    // Only the second half needs a shift. The first is combined unmasked, which relies on the
    // conversion leaving its upper 16 bits zero; a stray bit there would be ORed into the second
    // half.
    setv(hi, bin(ASHIFT, SImode, hi, ci(16)));
    setv(t, bin(IOR, SImode, lo, hi));
    return t;
  }
  setv(lo, bin(AND, SImode, x, ci(0xFFFF)));
  // The logical shift brings in zeros, so the high half needs no mask, while the low half above
  // does.
  setv(hi, bin(LSHIFTRT, SImode, x, ci(16)));
  setv(component(t, 0), un(F16TOF32, SFmode, lo));
  setv(component(t, 1), un(F16TOF32, SFmode, hi));
  return t;
}

// Each component clamped, scaled and rounded to nearest before the
// conversion, into its 16-bit half.
rtx packNorm2x16(tree call, rtx target, rtx subtarget, bool isSigned) {
  // The signed form clamps from -1.0 and scales by 32767, the unsigned form from shared constant 0
  // and by 65535. The upper bound is the same for both.
  rtx lo = isSigned ? sfShared(3) : sfShared(0), hi = sfShared(1), k = sf(isSigned ? "32767.0" : "65535.0");
  rtx t = builtin_result_register(target, builtin_result_mode(call),
                                  isSigned ? "expand_builtin_packSnorm2x16" : "expand_builtin_packUnorm2x16");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx r1 = gen_reg_rtx(SImode), r2 = gen_reg_rtx(SImode), r3 = gen_reg_rtx(SFmode);
  for (int i = 0; i < 2; ++i) {
    rtx r = i == 0 ? r1 : r2;
    // The clamp has to come before the scaling: it keeps the product within the 16-bit range, so
    // the conversion below cannot give a value that spills out of its half.
    setv(r3, bin(SMAX, SFmode, component(x, i), lo));
    setv(r3, bin(SMIN, SFmode, r3, hi));
    setv(r3, bin(MULT, SFmode, r3, k));
    setv(r3, un(ROUND_NE, SFmode, r3));
    // The signed conversion serves the unsigned form too, since 65535 is far below the 32-bit
    // signed limit.
    setv(r, un(FTOI, SImode, r3));
    setv(r, bin(ASHIFT, SImode, r, ci(16)));
    // Shifting left and then logically right clears the sign bits of a negative value. A component
    // of -1.0 gives -32767, or 0xFFFF8001, which becomes 0x80010000 and then 0x00008001. Without
    // this the ones in the upper half would swamp the second component in the OR. The second
    // component simply stays in the upper half.
    setv(r, i == 0 ? bin(LSHIFTRT, SImode, r, ci(16)) : bin(AND, SImode, r, ci(0xFFFF0000)));
  }
  setv(t, bin(IOR, SImode, r1, r2));
  return t;
}

// a - 0x10000 when a is 0x8000 or more (or the byte form), as a signed value.
void signExtend(rtx a, int64_t half) {
  // Holds the outcome of the comparison and no number, hence a register without a value mode. It
  // selects between a and t in the conditional move.
  rtx s = gen_reg_rtx(VOIDmode);
  rtx t = gen_reg_rtx(SImode);
  // Needs a to be zero-extended already, that is in 0 to 2 * half - 1. With half = 0x8000, 0x7FFF
  // is kept, 0x8000 becomes -32768 and 0xFFFF becomes -1. The register a is overwritten, so
  // callers pass a scratch register.
  setv(s, bin(LT, SImode, a, ci(half)));
  set(SImode, t, bin(MINUS, SImode, a, ci(2 * half)));
  set(SImode, a, new_rtx_eee(MOVC, SImode, s, a, t));
}

rtx unpackSnorm2x16(tree call, rtx target, rtx subtarget) {
  rtx t = builtin_result_register(target, builtin_result_mode(call), "expand_builtin_unpackSnorm2x16");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx k = sf("32767.0");
  rtx a = gen_reg_rtx(SImode), b = gen_reg_rtx(SImode);
  // Component 1 comes from the high half and is done first, then component 0 from the low half; a
  // and b keep the two extracted integers in separate registers.
  for (int i = 1; i >= 0; --i) {
    rtx h = i == 1 ? a : b;
    if (i == 1) {
      setv(h, bin(LSHIFTRT, SImode, x, ci(16)));
    } else {
      setv(h, bin(ASHIFT, SImode, x, ci(16)));
      // Together with the left shift this isolates the low half with zeros above it, the form
      // signExtend expects.
      setv(h, bin(LSHIFTRT, SImode, h, ci(16)));
    }
    signExtend(h, 0x8000);
    rtx ti = component(t, i);
    setv(ti, un(ITOF, SFmode, h));
    setv(ti, bin(DIV, SFmode, ti, k));
    // The clamp matters for one input: 0x8000 is -32768, and -32768 / 32767 lies slightly below
    // -1.0. Other 16-bit values already fall within the range.
    setv(ti, bin(SMAX, SFmode, ti, sfShared(3)));
    setv(ti, bin(SMIN, SFmode, ti, sfShared(1)));
  }
  return t;
}

// The unsigned counterpart needs neither sign extension nor a clamp, because a zero-extended half
// divided by 65535 already lies between 0 and 1.
rtx unpackUnorm2x16(tree call, rtx target, rtx subtarget) {
  rtx t = builtin_result_register(target, builtin_result_mode(call), "expand_builtin_unpackUnorm2x16");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx k = sf("65535.0");
  rtx a = gen_reg_rtx(SImode), b = gen_reg_rtx(SImode);
  setv(a, bin(LSHIFTRT, SImode, x, ci(16)));
  // A signed conversion is enough here, as the shifted value is at most 65535 and never negative.
  setv(component(t, 1), un(ITOF, SFmode, a));
  setv(component(t, 1), bin(DIV, SFmode, component(t, 1), k));
  setv(b, bin(ASHIFT, SImode, x, ci(16)));
  setv(b, bin(LSHIFTRT, SImode, b, ci(16)));
  setv(component(t, 0), un(ITOF, SFmode, b));
  setv(component(t, 0), bin(DIV, SFmode, component(t, 0), k));
  return t;
}

}  // namespace

// Builds the word in t from the low byte up, component i going to bits 8 * i to 8 * i + 7. With
// the unsigned scale, (1, 0, 0, 1) gives 0xFF0000FF.
rtx expand_builtin_packNorm4x8(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  rtx k = sf(isUnsigned ? "255.0" : "127.0");
  rtx lo = isUnsigned ? sfShared(0) : sfShared(3), hi = sfShared(1);
  rtx t = builtin_result_register(target, builtin_result_mode(call), "expand_builtin_packNorm4x8");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx r1 = gen_reg_rtx(SFmode), r2 = gen_reg_rtx(SImode);
  for (int i = 0; i < 4; ++i) {
    // r1 and r2 are reused by all four components, so a component must be merged into t before the
    // next round overwrites them.
    setv(r1, bin(SMAX, SFmode, component(x, i), lo));
    setv(r1, bin(SMIN, SFmode, r1, hi));
    setv(r1, bin(MULT, SFmode, r1, k));
    setv(r1, un(ROUND_NE, SFmode, r1));
    setv(r2, un(isUnsigned ? FTOU : FTOI, SImode, r1));
    if (i == 0) {
      // The first byte assigns t instead of ORing into it, because the result register has no
      // defined value yet. The mask drops the sign bits of a negative value: -127 is 0xFFFFFF81
      // and leaves 0x81.
      setv(t, bin(AND, SImode, r2, ci(0xFF)));
    } else {
      // The mask must precede the shift; otherwise the sign bits of a negative component would
      // move into the bytes above its own.
      setv(r2, bin(AND, SImode, r2, ci(0xFF)));
      setv(r2, bin(ASHIFT, SImode, r2, ci(8 * i)));
      setv(t, bin(IOR, SImode, t, r2));
    }
  }
  return t;
}

// The inverse walk over the word: isolate byte i, make it signed where needed, convert, divide by
// the scale. The raw byte stays in r1 and the float arithmetic is done in the result component
// itself.
rtx expand_builtin_unpackNorm4x8(tree call, rtx target, rtx subtarget, bool isUnsigned) {
  rtx k = sf(isUnsigned ? "255.0" : "127.0");
  rtx t = builtin_result_register(target, builtin_result_mode(call), "expand_builtin_unpackNorm4x8");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx r1 = gen_reg_rtx(SImode);
  for (int i = 0; i < 4; ++i) {
    if (i < 3) {
      // The left shift pushes out the bytes above byte i and the right shift those below it. For i
      // = 1 and x = 0xAABBCCDD, shifting left by 16 gives 0xCCDD0000, and right by 24 gives 0xCC.
      // Byte 3 has nothing above it and needs only the right shift.
      setv(r1, bin(ASHIFT, SImode, x, ci(24 - 8 * i)));
      setv(r1, bin(LSHIFTRT, SImode, r1, ci(24)));
    } else {
      setv(r1, bin(LSHIFTRT, SImode, x, ci(24)));
    }
    // With half = 0x80 a byte of 0x80 becomes -128 and 0xFF becomes -1.
    if (!isUnsigned) signExtend(r1, 0x80);
    rtx ti = component(t, i);
    setv(ti, un(isUnsigned ? UTOF : ITOF, SFmode, r1));
    setv(ti, bin(DIV, SFmode, ti, k));
    if (!isUnsigned) {
      // As in the 16-bit form, only the most negative byte needs this: -128 / 127 is below -1.0.
      setv(ti, bin(SMAX, SFmode, ti, sfShared(3)));
      setv(ti, bin(SMIN, SFmode, ti, sfShared(1)));
    }
  }
  return t;
}

// ---- Matrix functions.

rtx expand_builtin_matrixcompmult(tree call, rtx target, rtx subtarget) {
  rtx t = matrixResult(call, target, "expand_builtin_matrixcompmult");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx y = builtin_argument(call, 1, subtarget);
  const machine_mode m = GET_MODE(t);
  // The result and both arguments each supply their own column mode, read from the mode they were
  // expanded in, while the loop bound comes from the result.
  const machine_mode cm = machine_mode(matrix_column_mode(m));
  const machine_mode xm = machine_mode(matrix_column_mode(GET_MODE(x)));
  const machine_mode ym = machine_mode(matrix_column_mode(GET_MODE(y)));
  for (int i = 0; i < matrix_mode_columns(m); ++i)
    set(m, column(t, cm, i), bin(MULT, m, column(x, xm, i), column(y, ym, i)));
  return t;
}

// Column i of the result is x scaled by component i of y. With x = (1, 2) and y = (3, 4, 5) the
// columns are (3, 6), (4, 8) and (5, 10), so the result has as many columns as y has components.
rtx expand_builtin_outerproduct(tree call, rtx target, rtx subtarget) {
  rtx t = matrixResult(call, target, "expand_builtin_outerproduct");
  rtx x = builtin_argument(call, 0, subtarget);
  rtx y = builtin_argument(call, 1, subtarget);
  const machine_mode m = GET_MODE(t);
  const machine_mode cm = machine_mode(matrix_column_mode(m));
  for (int i = 0; i < matrix_mode_columns(m); ++i) set(m, column(t, cm, i), bin(MULT, m, x, component(y, i)));
  return t;
}

namespace {

// The elements of a square matrix: e[i][j] is component j of column i.
struct matrix_elements {
  // The matrix order, used for columns and components alike; determinantOf and the inverse read
  // only the first n rows and columns of e.
  int n;
  rtx e[4][4];
};
// Emits no copy of its own; it only collects an rtx for each element. Callers check squareness
// beforehand, because n is taken from the column count and is reused as the number of components.
matrix_elements elementsOf(rtx x) {
  matrix_elements me{};
  const machine_mode m = GET_MODE(x);
  me.n = matrix_mode_columns(m);
  const machine_mode cm = machine_mode(matrix_column_mode(m));
  for (int i = 0; i < me.n && i < 4; ++i) {
    rtx c = column(x, cm, i);
    for (int j = 0; j < me.n && j < 4; ++j) me.e[i][j] = component(c, j);
  }
  return me;
}

void emitSet(machine_mode m, rtx d, rtx s) { emit_by_kind(new_rtx_ee(SET, m, d, s)); }

// The determinant of the n x n elements into d, as a signed sum of
// products (n = 2, 3 in the fixed order, n = 4 by permutations).
void determinantOf(rtx d, const matrix_elements& M) {
  // The operations use the mode of d, while the scratch registers are SFmode, so callers pass an
  // SFmode destination.
  const machine_mode m = GET_MODE(d);
  rtx r1 = gen_reg_rtx(SFmode), r2 = gen_reg_rtx(SFmode), r3 = gen_reg_rtx(SFmode), r4 = gen_reg_rtx(SFmode);
  auto E = [&](int i, int j) { return M.e[i][j]; };
  if (M.n == 2) {
    emitSet(m, r3, bin(MULT, m, E(0, 0), E(1, 1)));
    emitSet(m, r4, bin(MULT, m, E(0, 1), E(1, 0)));
    emitSet(m, d, bin(MINUS, m, r3, r4));
    return;
  }
  // Multiplies three factors through the one register r, so r must not hold a partial sum that is
  // still needed.
  auto product = [&](rtx r, rtx a, rtx b, rtx c) {
    emitSet(m, r, bin(MULT, m, a, b));
    emitSet(m, r, bin(MULT, m, r, c));
  };
  if (M.n == 3) {
    // r1 gathers the three products with a plus sign and r2 the three with a minus sign; r3 and r4
    // are scratch and are overwritten by the next product once they have been added.
    product(r3, E(0, 0), E(1, 1), E(2, 2));
    product(r4, E(0, 1), E(1, 2), E(2, 0));
    emitSet(m, r1, bin(PLUS, m, r3, r4));
    product(r3, E(0, 2), E(1, 0), E(2, 1));
    emitSet(m, r1, bin(PLUS, m, r1, r3));
    product(r3, E(0, 0), E(1, 2), E(2, 1));
    product(r4, E(0, 1), E(1, 0), E(2, 2));
    emitSet(m, r2, bin(PLUS, m, r3, r4));
    product(r3, E(0, 2), E(1, 1), E(2, 0));
    emitSet(m, r2, bin(PLUS, m, r2, r3));
    emitSet(m, d, bin(MINUS, m, r1, r2));
    return;
  }
  // Orders 2 and 3 have returned by now, so an order of 1 also ends up here. The inverse avoids
  // that by treating its 2 x 2 case separately.
  if (M.n != 4) {
    fail("get_vec_mode_from_dimen");
    return;
  }
  // Column i takes component p[i]; even permutations into r1, odd into r2.
  int p[4] = {0, 1, 2, 3};
  // r1 and r2 start without a value. These flags make the first product of either sign a plain
  // copy, so that an undefined register is never added.
  bool firstEven = true, firstOdd = true;
  for (int k = 0; k < 24; ++k) {
    int inversions = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) inversions += p[a] > p[b];
    // One product takes one element from each column. For p = {0, 1, 3, 2} there is a single
    // inversion, so E(0,0) * E(1,1) * E(2,3) * E(3,2) goes to the subtracted sum r2.
    emitSet(m, r3, bin(MULT, m, E(0, p[0]), E(1, p[1])));
    emitSet(m, r3, bin(MULT, m, r3, E(2, p[2])));
    emitSet(m, r3, bin(MULT, m, r3, E(3, p[3])));
    const bool even = inversions % 2 == 0;
    rtx sum = even ? r1 : r2;
    bool& first = even ? firstEven : firstOdd;
    emitSet(m, sum, first ? r3 : bin(PLUS, m, sum, r3));
    first = false;
    // The next permutation in lexicographic order.
    int a = 2;
    while (a >= 0 && p[a] > p[a + 1]) --a;
    // No ascending neighbours are left, which means that p is {3, 2, 1, 0}, the last of the 24
    // permutations.
    if (a < 0) break;
    int b = 3;
    while (p[b] < p[a]) --b;
    std::swap(p[a], p[b]);
    // The tail after position a is in descending order, and reversing it gives the smallest
    // continuation. From {0, 1, 3, 2} the swap gives {0, 2, 3, 1} and the reversal {0, 2, 1, 3}.
    std::reverse(p + a + 1, p + 4);
  }
  (void)r4;
  emitSet(m, d, bin(MINUS, m, r1, r2));
}

}  // namespace

// Despite its name this yields no mode: it emits the determinant of matrix into d. The columns
// argument must agree with the mode of the matrix and lie in 2 to 4, which keeps the element table
// within bounds.
void get_vec_mode_from_dimen(rtx d, rtx matrix, int32_t columns) {
  if (columns < 2 || columns > 4 || matrix_mode_columns(GET_MODE(matrix)) != columns) {
    fail("get_vec_mode_from_dimen");
    return;
  }
  determinantOf(d, elementsOf(matrix));
}

rtx expand_builtin_determinant(tree call, rtx target, rtx subtarget) {
  // Operand 3 of the call node is its first argument. Its type is checked before any expansion, so
  // an unsupported mode is reported without emitting instructions for the call.
  tree arg = tree_operand(call, 3);
  const machine_mode am = arg && tree_type_of(arg) ? type_mode(tree_type_of(arg)) : VOIDmode;
  if (!isSquareFloatMatrix(am)) {
    fail("expand_builtin_determinant");
    return nullptr;
  }
  rtx d = builtin_result_register(target, builtin_result_mode(call), "expand_builtin_determinant");
  rtx x = builtin_argument(call, 0, subtarget);
  get_vec_mode_from_dimen(d, x, matrix_mode_columns(GET_MODE(x)));
  return d;
}

// The adjugate over the determinant. Every cofactor is computed into a
// register before the result is written, so a result that shares storage
// with the argument reads only the argument's values.
rtx expand_builtin_inverse(tree call, rtx target, rtx subtarget) {
  tree arg = tree_operand(call, 3);
  const machine_mode am = arg && tree_type_of(arg) ? type_mode(tree_type_of(arg)) : VOIDmode;
  // A null target is accepted and leads to a temporary slot, but a target without a mode is
  // refused, since the columns of the result are found through that mode.
  if (!isSquareFloatMatrix(am) || (target && GET_MODE(target) == VOIDmode)) {
    fail("expand_builtin_inverse");
    return nullptr;
  }
  rtx r = matrixResult(call, target, "expand_builtin_inverse");
  rtx x = builtin_argument(call, 0, subtarget);
  const matrix_elements X = elementsOf(x);
  const int n = X.n;
  rtx d = gen_reg_rtx(SFmode);
  // The determinant is emitted once, ahead of the cofactors, and its register d is the divisor for
  // all of them.
  determinantOf(d, X);
  // The shared -1.0 negates a cofactor.
  rtx neg = sfShared(3);
  rtx cof[4][4] = {};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // The minor of element (column j, component i).
      rtx v;
      if (n == 2) {
        // For order 2 the minor is the one element outside column j and component i, so it is used
        // directly: for i = 0 and j = 0 that is e[1][1].
        v = X.e[1 - j][1 - i];
      } else {
        // Collects references to the elements left after dropping column j and component i. Order
        // 4 gives 3 x 3 minors and order 3 gives 2 x 2, both of which determinantOf handles.
        matrix_elements minor{n - 1, {}};
        for (int c = 0, mc = 0; c < n; ++c) {
          if (c == j) continue;
          for (int k = 0, mk = 0; k < n; ++k) {
            if (k == i) continue;
            minor.e[mc][mk++] = X.e[c][k];
          }
          ++mc;
        }
        v = gen_reg_rtx(SFmode);
        determinantOf(v, minor);
      }
      rtx q = gen_reg_rtx(SFmode);
      // The sign alternates like a chessboard: where i + j is odd, the cofactor is the negated
      // minor.
      if ((i + j) % 2) {
        emitSet(SFmode, q, bin(MULT, SFmode, neg, v));
        emitSet(SFmode, q, bin(DIV, SFmode, q, d));
      } else {
        emitSet(SFmode, q, bin(DIV, SFmode, v, d));
      }
      // Column i, component j of the result takes the cofactor of column j, component i of the
      // argument. This index swap is the transposition in the adjugate, so no separate transpose
      // is emitted.
      cof[i][j] = q;
    }
  const machine_mode cm = machine_mode(matrix_column_mode(GET_MODE(r)));
  for (int i = 0; i < n; ++i) {
    rtx c = column(r, cm, i);
    for (int j = 0; j < n; ++j) emitSet(SFmode, component(c, j), cof[i][j]);
  }
  return r;
}

rtx expand_builtin_transpose(tree call, rtx target, rtx subtarget) {
  rtx t = matrixResult(call, target, "expand_builtin_transpose");
  rtx x = builtin_argument(call, 0, subtarget);
  expand_transpose(x, t, nullptr);
  return t;
}

// ---- Derivatives and the geometry-stage primitives.

rtx expand_builtin_derivative(tree call, rtx target, int32_t code) {
  // The codes are grouped in blocks of five counted from 320. Code 337 gives 17 / 5 = 3, the first
  // dFdy group, and code 364 gives 44 / 5 = 8, the last fwidth group.
  const int group = (code - 320) / 5;  // dFdx, Fine, Coarse, dFdy ..., fwidth ...
  static constexpr rtx_code kDx[] = {DFDX, DFDX_FINE, DFDX_COARSE};
  static constexpr rtx_code kDy[] = {DFDY, DFDY_FINE, DFDY_COARSE};
  const machine_mode m = builtin_result_mode(call);
  if (group < 6) {
    rtx t = builtin_result_register(target, m, group < 3 ? "expand_builtin_dfdx" : "expand_builtin_dfdy");
    rtx x = builtin_argument(call, 0, nullptr);
    set(m, t, un(group < 3 ? kDx[group] : kDy[group - 3], m, x));
    return t;
  }
  // Groups 6 to 8 become 0 to 2, the same index into both tables, so the two directions of one
  // fwidth always use the same precision variant.
  const int kind = group - 6;
  rtx t = builtin_result_register(target, m, "expand_builtin_fwidth");
  rtx r1 = gen_reg_rtx(m), r2 = gen_reg_rtx(m);
  rtx x = builtin_argument(call, 0, nullptr);
  setv(r1, un(kDx[kind], m, x));
  setv(r2, un(kDy[kind], m, x));
  // The sum of the absolute derivatives is built in t. Both derivatives have been taken from x by
  // now, so writing t cannot disturb them even if it shares a register with the argument.
  setv(t, un(ABS, m, r1));
  setv(r2, un(ABS, m, r2));
  setv(t, bin(PLUS, m, t, r2));
  return t;
}

// Single codes are matched first, then the ranges. The target may be null; subtarget is passed on
// except to the derivatives.
rtx expand_builtin_pack_route(int32_t code, tree call, rtx target, rtx subtarget) {
  switch (code) {
    case 510: return packNorm2x16(call, target, subtarget, true);
    case 512: return packNorm2x16(call, target, subtarget, false);
    case 514: return unpackSnorm2x16(call, target, subtarget);
    case 516: return unpackUnorm2x16(call, target, subtarget);
    case 518: return halfPack(call, target, subtarget, true);
    case 520: return halfPack(call, target, subtarget, false);
    case 522: return expand_builtin_packNorm4x8(call, target, subtarget, true);
    case 524: return expand_builtin_packNorm4x8(call, target, subtarget, false);
    case 526: return expand_builtin_unpackNorm4x8(call, target, subtarget, true);
    case 528: return expand_builtin_unpackNorm4x8(call, target, subtarget, false);
    case 530:
    case 532:
      // Refused: the compile fails at the end of the unit. Without a target
      // the driver goes on with an ordinary call.
      report_compile_error(code == 530 ? "Function %<packDouble2x32%> is not implemented"
                                       : "Function %<unpackDouble2x32%> is not implemented");
      return target;
    default: break;
  }
  // One range covers both directions: codes from 490 up convert towards float, those below 490
  // towards integer.
  if (code >= 480 && code <= 498) return bitCast(call, target, subtarget, code >= 490);
  if (code >= 203 && code <= 211) return expand_builtin_matrixcompmult(call, target, subtarget);
  if (code >= 213 && code <= 221) return expand_builtin_outerproduct(call, target, subtarget);
  if (code >= 534 && code <= 542) return expand_builtin_transpose(call, target, subtarget);
  if (code >= 544 && code <= 546) return expand_builtin_determinant(call, target, subtarget);
  if (code >= 548 && code <= 550) return expand_builtin_inverse(call, target, subtarget);
  if (code >= 321 && code <= 364) return expand_builtin_derivative(call, target, code);
  // A code outside the switch and the ranges, such as 511, is an internal failure, so the caller
  // must send only codes of this group.
  fail("glsl_expand_builtin_call");
  return nullptr;
}
