// Per-component expansion of the shading language's vector and matrix
// operations. The target's operations act on scalars and vectors only:
// matrices go column by column (each column a 16-byte slot), vector-by-
// matrix products become dot products, matrix products multiply-add chains,
// integer modulus runs in floating point and whole-value comparisons are
// reduced to one truth value. Every helper appends sets at the end of the
// insn chain and returns the rtx holding its result.
#include "fe/emit_rtl.h"
#include "fe/expand_vector.h"
#include "fe/function_record.h"
#include "fe/infrastructure.h"
#include "fe/machine_mode.h"
#include "fe/rtl_expansion.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/tree.h"

namespace {

#define EXPAND_FAIL(fn) report_internal_failure(kExpandSourceFile, __LINE__, fn)

machine_mode mm(int32_t m) { return static_cast<machine_mode>(m); }
int32_t cols(machine_mode m) { return matrix_mode_columns(m); }
int32_t comps(machine_mode m) { return vector_mode_components(m); }
machine_mode columnMode(machine_mode m) { return mm(matrix_column_mode(m)); }
machine_mode elementMode(machine_mode m) { return mm(vector_mode_element_mode(m)); }
bool isMatrix(machine_mode m) { return mode_is_valid(m) && mode_is_matrix(m); }

void emitSet(machine_mode setMode, rtx to, rtx value) { emit_insn_at_end(new_rtx_ee(SET, setMode, to, value)); }
void emitSet(rtx to, rtx value) { emitSet(VOIDmode, to, value); }
rtx op2(rtx_code code, machine_mode mode, rtx a, rtx b) { return new_rtx_ee(code, mode, a, b); }

// Column i of a matrix value, component k of a vector value.
rtx col(rtx x, machine_mode column, int32_t i) { return vector_component_rtx(x, column, i, true); }
rtx part(rtx x, machine_mode element, int32_t k) { return vector_component_rtx(x, element, k, false); }

// The mode of the element type of operand i's vector type; the element
// mode of the operand's rtx mode when the tree does not tell.
machine_mode vectorElementMode(tree expression, int i, machine_mode rtxMode) {
  if (expression && tree_code_is_expression(tree_code_of(expression)) && tree_operand_length(expression) > i) {
    tree op = tree_operand(expression, i);
    tree type = op ? tree_type_of(op) : nullptr;
    if (type && tree_code_of(type) == tree_code::vector_type && tcommon(type)->type)
      return type_mode(tcommon(type)->type);
  }
  return elementMode(rtxMode);
}

// The shapes of an elementwise division or modulus of non-matrix operands:
// the component count (1 for two scalars), and which side is a scalar.
struct ComponentShape {
  int32_t count;
  bool aScalar, bScalar;
  machine_mode element;
};
bool componentShape(tree expression, machine_mode l, machine_mode r, const char* fn, ComponentShape* s) {
  const int32_t kl = comps(l), kr = comps(r);
  s->aScalar = kl == 1;
  s->bScalar = kr == 1;
  if (kl > 1 && kr > 1 && kl != kr) {
    EXPAND_FAIL(fn);
    return false;
  }
  s->count = kl > 1 ? kl : kr;
  if (s->count == 1)
    s->element = VOIDmode;
  else if (!s->aScalar)
    s->element = vectorElementMode(expression, 0, l);
  else
    s->element = vectorElementMode(expression, 1, r);
  return true;
}

bool operandsPresent(rtx a, rtx b, const char* fn) {
  if (a && b) return true;
  EXPAND_FAIL(fn);
  return false;
}

}  // namespace

// ---- Mode helpers.

int32_t matrix_mode_columns(int32_t mode) {
  return mode_is_valid(mode) && mode_is_matrix(mm(mode)) ? int32_t(GET_MODE_NUNITS(mm(mode))) : 1;
}

int32_t vector_mode_components(int32_t mode) {
  return mode_is_valid(mode) && mode_is_vector(mm(mode)) ? int32_t(GET_MODE_NUNITS(mm(mode))) : 1;
}

int32_t vector_mode_element_mode(int32_t mode) {
  if (!mode_is_valid(mode)) return VOIDmode;
  switch (GET_MODE_CLASS(mm(mode))) {
    case MODE_VECTOR_FLOAT: return SFmode;
    case MODE_VECTOR_INT: return SImode;
    case MODE_VECTOR_DOUBLE: return DFmode;
    default: return VOIDmode;
  }
}

int32_t matrix_column_mode(int32_t mode) {
  return mode_is_valid(mode) && mode_is_matrix(mm(mode)) ? GET_MODE_INNER(mm(mode)) : mode;
}

int32_t matrix_row_mode(int32_t mode) {
  if (!mode_is_valid(mode) || !mode_is_matrix(mm(mode))) return VOIDmode;
  const int32_t first = GET_MODE_CLASS(mm(mode)) == MODE_MATRIX_FLOAT ? V2SFmode : V2DFmode;
  return first + matrix_mode_columns(mode) - 2;
}

int32_t transposed_matrix_mode(int32_t mode) {
  if (!mode_is_valid(mode) || !mode_is_matrix(mm(mode))) return mode;
  const int32_t t = matrix_mode_from_vectors(matrix_row_mode(mode), matrix_column_mode(mode));
  return t == VOIDmode ? mode : t;
}

int32_t matrix_mode_from_vectors(int32_t column, int32_t row) {
  if (!mode_is_valid(column) || !mode_is_valid(row) || column == VOIDmode || row == VOIDmode) return VOIDmode;
  // Columns and rows of one element kind: float with float, double with
  // double.
  if (vector_mode_element_mode(column) != vector_mode_element_mode(row)) return VOIDmode;
  for (int32_t m = 0; m < NUM_MACHINE_MODES; ++m)
    if (mode_is_matrix(mm(m)) && matrix_column_mode(m) == column && matrix_row_mode(m) == row) return m;
  return VOIDmode;
}

// ---- Parts of values.

rtx vector_component_rtx(rtx x, machine_mode mode, int32_t index, bool column) {
  if (!x || !mode_is_valid(mode) || index < 0) {
    EXPAND_FAIL("vector_component_rtx");
    return nullptr;
  }
  if (mode >= GET_MODE(x)) return x;
  // A component of a constant vector is its element; any other constant is
  // put in a register first (a constant has no register pieces).
  if (x->code == CONST_VECTOR && !mode_is_vector(mode) && index < XVECLEN(x, 0)) return XVECEXP(x, 0, index);
  if (x->code == CONST_VECTOR || x->code == CONST_DOUBLE || x->code == CONST) x = force_into_reg(GET_MODE(x), x);
  if (x->code != MEM) return gen_rtx_SUBREG(mode, x, index * int32_t(GET_MODE_SIZE(mode)));
  const int64_t stride = column || mode == V3SFmode ? 16 : GET_MODE_SIZE(mode);
  return adjust_mem_address(x, mode, index * stride, true, true);
}

rtx new_matrix_reg(machine_mode mode) {
  if (!mode_is_valid(mode) || mode == VOIDmode || mode == BLKmode) {
    EXPAND_FAIL("new_matrix_reg");
    return nullptr;
  }
  // A matrix value lives in memory: a temporary slot of the frame, one
  // 16-byte slot per column.
  if (isMatrix(mode)) return assign_stack_temp(uint8_t(mode), GET_MODE_SIZE(mode), 0);
  return gen_reg_rtx(mode);
}

// ---- Addition and subtraction.

namespace {
rtx addOrSubByColumns(rtx_code code, machine_mode mode, rtx a, rtx b, rtx target, const char* fn) {
  if (!operandsPresent(a, b, fn)) return target;
  if (!target) target = new_matrix_reg(mode);
  if (!target) return nullptr;
  const int32_t n = cols(mode);
  if (n == 1) {
    emitSet(target, op2(code, mode, a, b));
    return target;
  }
  const machine_mode c = columnMode(mode);
  for (int32_t i = 0; i < n; ++i) emitSet(col(target, c, i), op2(code, c, col(a, c, i), col(b, c, i)));
  return target;
}
}  // namespace

rtx expand_matrix_add_by_columns(machine_mode mode, rtx a, rtx b, rtx target, int32_t unsignedp) {
  return addOrSubByColumns(unsignedp ? UPLUS : PLUS, mode, a, b, target, "expand_matrix_add_by_columns");
}

rtx expand_matrix_sub_by_columns(machine_mode mode, rtx a, rtx b, rtx target, int32_t) {
  return addOrSubByColumns(MINUS, mode, a, b, target, "expand_matrix_sub_by_columns");
}

// ---- Multiplication.

rtx expand_mul(machine_mode mode, rtx a, rtx b, rtx target, int32_t unsignedp) {
  if (!operandsPresent(a, b, "expand_mul")) return target;
  const machine_mode l = GET_MODE(a), r = GET_MODE(b);
  const int32_t cl = cols(l), cr = cols(r);
  if (!target) target = new_matrix_reg(mode);
  if (!target) return nullptr;
  if (cl == 1 && cr == 1) {
    emitSet(target, op2(unsignedp ? US_MULT : MULT, mode, a, b));
    return target;
  }
  if (cl == 1) {
    const machine_mode c = columnMode(r);
    if (comps(l) == 1) {
      // Scalar times matrix: every column scaled.
      for (int32_t i = 0; i < cr; ++i) emitSet(col(target, c, i), op2(MULT, c, a, col(b, c, i)));
      return target;
    }
    // Vector times matrix: one dot product per column of the matrix.
    const int32_t n = comps(c);
    if (n < 2 || n > 4) {
      EXPAND_FAIL("expand_mul");
      return target;
    }
    const rtx_code dot = n == 2 ? DP2 : n == 3 ? DP3 : DP4;
    for (int32_t i = 0; i < cr; ++i) emitSet(part(target, SFmode, i), op2(dot, l, a, col(b, c, i)));
    return target;
  }
  if (cr == 1) {
    const machine_mode c = columnMode(l);
    if (comps(r) == 1) {
      for (int32_t i = 0; i < cl; ++i) emitSet(col(target, c, i), op2(MULT, c, col(a, c, i), b));
      return target;
    }
    // Matrix times vector: the columns weighted by the vector's components
    // and summed.
    const machine_mode e = elementMode(r);
    rtx p = gen_reg_rtx(mode);
    emitSet(p, op2(MULT, c, part(b, e, 0), col(a, c, 0)));
    for (int32_t i = 1; i < cl; ++i) {
      rtx d = i == cl - 1 ? target : p;
      emitSet(d, new_rtx_eee(MAD, c, part(b, e, i), col(a, c, i), p));
    }
    return target;
  }
  // Matrix times matrix: result column i sums the left columns weighted by
  // the components of the right operand's column i.
  const machine_mode c = columnMode(mode), rc = columnMode(r), e = elementMode(rc), lc = columnMode(l);
  for (int32_t i = 0; i < cols(mode); ++i) {
    rtx bi = col(b, rc, i);
    rtx p = gen_reg_rtx(c);
    emitSet(p, op2(MULT, c, col(a, lc, 0), part(bi, e, 0)));
    for (int32_t j = 1; j < cl; ++j) {
      rtx d = j == cl - 1 ? col(target, c, i) : p;
      emitSet(d, new_rtx_eee(MAD, c, col(a, lc, j), part(bi, e, j), p));
    }
  }
  return target;
}

// ---- Division and modulus.

rtx expand_div(tree expression, rtx a, rtx b, rtx target, int32_t unsignedp) {
  if (!operandsPresent(a, b, "expand_div")) return target;
  const rtx_code op = unsignedp ? UDIV : DIV;
  const machine_mode l = GET_MODE(a), r = GET_MODE(b);
  const int32_t cl = cols(l), cr = cols(r);
  if (!target) target = new_matrix_reg(GET_MODE_SIZE(r) > GET_MODE_SIZE(l) ? r : l);
  if (!target) return nullptr;
  if (cl == 1 && cr == 1) {
    ComponentShape s{};
    if (!componentShape(expression, l, r, "expand_div", &s)) return target;
    if (s.count == 1) {
      emitSet(target, op2(op, VOIDmode, a, b));
      return target;
    }
    const machine_mode e = s.element;
    for (int32_t i = 0; i < s.count; ++i)
      emitSet(e, part(target, e, i), op2(op, e, s.aScalar ? a : part(a, e, i), s.bScalar ? b : part(b, e, i)));
    return target;
  }
  if (cl == 1) {
    const machine_mode c = columnMode(r);
    if (comps(l) == 1 || comps(l) == comps(c))
      for (int32_t i = 0; i < cr; ++i) emitSet(c, col(target, c, i), op2(op, c, a, col(b, c, i)));
    return target;
  }
  if (cr == 1) {
    const machine_mode c = columnMode(l);
    if (comps(r) > 1 && comps(r) != comps(c)) {
      EXPAND_FAIL("expand_div");
      return target;
    }
    const int32_t n = r == SFmode || r == DFmode || r == SImode ? cl : 1;
    for (int32_t i = 0; i < n; ++i) emitSet(c, col(target, c, i), op2(op, c, col(a, c, i), b));
    return target;
  }
  const machine_mode c = columnMode(l), d = columnMode(r);
  if (comps(c) == comps(d) || comps(c) == 1 || comps(d) == 1)
    for (int32_t i = 0; i < cr; ++i) emitSet(c, col(target, c, i), op2(op, c, col(a, c, i), col(b, d, i)));
  return target;
}

rtx expand_mod(tree expression, rtx a, rtx b, rtx target, int32_t unsignedp) {
  if (!operandsPresent(a, b, "expand_mod")) return target;
  const machine_mode l = GET_MODE(a), r = GET_MODE(b);
  if (isMatrix(l) || isMatrix(r)) return target;
  ComponentShape s{};
  if (!componentShape(expression, l, r, "expand_mod", &s)) return target;
  if (!target) target = gen_reg_rtx(GET_MODE_SIZE(r) > GET_MODE_SIZE(l) ? r : l);
  for (int32_t i = 0; i < s.count; ++i) {
    const bool whole = s.count == 1;
    rtx q = whole || s.aScalar ? a : part(a, s.element, i);
    rtx rr = whole || s.bScalar ? b : part(b, s.element, i);
    rtx p = whole ? target : part(target, s.element, i);
    if (GET_MODE(p) != SImode) {
      emitSet(s.element, p, op2(MOD, s.element, q, rr));
      continue;
    }
    // Integer remainder in integers, a - (a / b) * b: through float it would
    // lose the low bits of values past 2^24. A float scalar operand is
    // converted first.
    for (rtx* x : {&q, &rr})
      if (GET_MODE(*x) == SFmode) {
        rtx c = gen_reg_rtx(SImode);
        emitSet(c, new_rtx_e(unsignedp ? FTOU : FTOI, SImode, *x));
        *x = c;
      }
    rtx quotient = gen_reg_rtx(SImode), product = gen_reg_rtx(SImode);
    emitSet(quotient, op2(unsignedp ? UDIV : DIV, VOIDmode, q, rr));
    emitSet(product, op2(unsignedp ? US_MULT : MULT, SImode, quotient, rr));
    emitSet(p, op2(MINUS, SImode, q, product));
  }
  return target;
}

// ---- Comparisons.

rtx expand_compare(tree_code code, rtx a, rtx b, rtx target, int32_t unsignedp, int32_t booleanOperands) {
  if (!operandsPresent(a, b, "expand_compare")) return target;
  if (booleanOperands) {
    // Each operand as its truth: x != 0 in its own mode.
    for (rtx* x : {&a, &b}) {
      machine_mode m = GET_MODE(*x);
      if (m == VOIDmode) m = SImode;
      const bool intVector = m == V2SImode || m == V3SImode || m == V4SImode;
      rtx zero = const_tiny_rtx(0, intVector ? SImode : SFmode);
      rtx reg = new_matrix_reg(m);
      if (!reg) return target;
      emitSet(reg, op2(NE, m, *x, zero));
      *x = reg;
    }
  }
  if (!target) target = gen_reg_rtx(SImode);
  const machine_mode p = GET_MODE(target);
  rtx_code cmp;
  switch (code) {
    case tree_code::lt_expr: cmp = unsignedp ? LTU : LT; break;
    case tree_code::le_expr: cmp = unsignedp ? LEU : LE; break;
    case tree_code::gt_expr: cmp = unsignedp ? GTU : GT; break;
    case tree_code::ge_expr: cmp = unsignedp ? GEU : GE; break;
    case tree_code::ne_vec_expr: cmp = NE; break;
    case tree_code::eq_expr:
    case tree_code::ne_expr: cmp = UNKNOWN; break;
    default: EXPAND_FAIL("expand_compare"); return target;
  }
  if (cmp != UNKNOWN) {
    emitSet(p, target, op2(cmp, p, a, b));
    return target;
  }
  // All components equal, or any component different: the componentwise
  // results joined into one truth value.
  const bool eq = code == tree_code::eq_expr;
  cmp = eq ? EQ : NE;
  const rtx_code join = eq ? AND : IOR;
  const machine_mode m = GET_MODE(a) != VOIDmode ? GET_MODE(a) : GET_MODE(b);
  rtx joined;
  machine_mode vectorMode;
  if (isMatrix(m)) {
    const machine_mode c = columnMode(m);
    rtx r1 = gen_reg_rtx(c), r = gen_reg_rtx(c);
    emitSet(c, r1, op2(cmp, c, col(a, c, 0), col(b, c, 0)));
    for (int32_t i = 1; i < cols(m); ++i) {
      emitSet(c, r, op2(cmp, c, col(a, c, i), col(b, c, i)));
      emitSet(c, r1, op2(join, c, r1, r));
    }
    joined = r1;
    vectorMode = c;
  } else if (comps(m) > 1) {
    rtx r = gen_reg_rtx(m);
    emitSet(m, r, op2(cmp, m, a, b));
    joined = r;
    vectorMode = m;
  } else {
    emitSet(m, target, op2(cmp, m, a, b));
    return target;
  }
  const machine_mode e = elementMode(vectorMode);
  const int32_t n = comps(vectorMode);
  emitSet(p, target, op2(join, e, part(joined, e, 0), part(joined, e, 1)));
  for (int32_t k = 2; k < n; ++k) emitSet(p, target, op2(join, e, target, part(joined, e, k)));
  return target;
}

// ---- Logical and bit operations.

rtx expand_not(tree, rtx a, rtx target) {
  if (!a || !target) {
    EXPAND_FAIL("expand_not");
    return target;
  }
  emitSet(target, new_rtx_e(NOT, GET_MODE(a), a));
  return target;
}

rtx expand_ms_bitwisenot(rtx a, rtx target) {
  if (!a || !target) {
    EXPAND_FAIL("expand_ms_bitwisenot");
    return target;
  }
  emitSet(target, new_rtx_e(NOT, GET_MODE(a), a));
  return target;
}

rtx expand_ms_xor(rtx a, rtx b, rtx target) {
  if (!a || !b || !target) {
    EXPAND_FAIL("expand_ms_xor");
    return target;
  }
  emitSet(target, op2(XOR, GET_MODE(a), a, b));
  return target;
}

rtx expand_ms_shift(tree_code code, rtx a, rtx b, rtx target, int32_t unsignedp) {
  if (!operandsPresent(a, b, "expand_ms_shift")) return target;
  rtx_code shift;
  if (code == tree_code::lshift_expr)
    shift = ASHIFT;
  else if (code == tree_code::rshift_expr)
    shift = unsignedp ? LSHIFTRT : ASHIFTRT;
  else {
    EXPAND_FAIL("expand_ms_shift");
    return target;
  }
  if (!target) target = gen_reg_rtx(SImode);
  emitSet(SImode, target, op2(shift, SImode, a, b));
  return target;
}

namespace {
rtx truthBits(rtx_code code, rtx a, rtx b, rtx target, const char* fn) {
  if (!operandsPresent(a, b, fn)) return target;
  if (!target) target = gen_reg_rtx(SImode);
  if (GET_MODE(a) == VOIDmode && GET_MODE(b) == VOIDmode) {
    // Two constants: the folded value is moved.
    const machine_mode m = GET_MODE(target) != VOIDmode ? GET_MODE(target) : SImode;
    if (rtx folded = simplify_binary_operation(code, m, a, b)) {
      emitSet(target, folded);
      return target;
    }
  }
  emitSet(target, op2(code, GET_MODE(a), a, b));
  return target;
}
}  // namespace

rtx expand_truth_and_bits(rtx a, rtx b, rtx target) {
  return truthBits(AND, a, b, target, "expand_truth_and_bits");
}

rtx expand_truth_or_bits(rtx a, rtx b, rtx target) { return truthBits(IOR, a, b, target, "expand_truth_or_bits"); }
