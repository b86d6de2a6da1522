// Conditional jumps inside one expression: on the value of a tree or of two
// compared rtx operands, splitting comparisons wider than a word into word
// comparisons; and the pending stack adjustment, which stays 0.
#include <algorithm>
#include <utility>

#include "fe/dojump.h"

#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/explow.h"
#include "fe/expr_reference.h"
#include "fe/function_record.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/langhooks.h"
#include "fe/machine_mode.h"
#include "fe/optabs.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

// A macro rather than a function, so that __LINE__ is the line of the failing case.
#define DOJUMP_FAIL(fn) report_internal_failure(kDojumpSourceFile, __LINE__, fn)

constexpr optab_place kTableIor = kOpIor;
// The word that wide comparisons are split into; the word loops below divide the mode's size by
// its 4 bytes.
constexpr machine_mode kWordMode = SImode;

bool isFloatClass(machine_mode m) {
  const mode_class c = GET_MODE_CLASS(m);
  return c == MODE_FLOAT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}

// Zero has several forms: the shared constant, another CONST_INT of value 0, or the mode's own
// zero, as for a float mode. VOIDmode has no zero of its own to look up.
bool isConstZero(rtx x, machine_mode mode) {
  return x == const0_rtx() || (x->code == CONST_INT && INTVAL(x) == 0) || (mode != VOIDmode && x == const_tiny_rtx(0, mode));
}

// The barrier marks that control does not run past an unconditional jump.
void jumpTo(rtx label) {
  emit_jump_insn_at_end(md_gen_jump(label));
  emit_barrier_at_end();
}

machine_mode treeMode(tree t) { return type_mode(tree_type_of(t)); }
uint32_t precisionOf(tree type) { return tree_as<tree_type>(type)->precision; }
bool isUnsigned(tree type) { return tcommon(type)->unsigned_flag; }
bool hasSideEffects(tree t) { return tcommon(t)->side_effects; }

bool isReference(tree t) {
  const tree_code c = tree_code_of(t);
  return c == tree_code::component_ref || c == tree_code::bit_field_ref || c == tree_code::array_ref ||
         c == tree_code::array_range_ref;
}

// The operands' mode is an integer mode the target cannot branch on.
bool splitsByWords(tree operand, rtx_code code) {
  // Only plain integer modes qualify; a float comparison cannot be put together from its words.
  const machine_mode mode = treeMode(operand);
  return GET_MODE_CLASS(mode) == MODE_INT && !can_compare_in_mode(code, mode, 0);
}

// The value of exp compared with zero.
void jumpOnValue(tree exp, rtx ifFalse, rtx ifTrue) {
  rtx temp = expand_expr(exp, nullptr, VOIDmode, 0);
  flush_pending_stack_adjust();
  // A promoted register already holds the extended value, so the whole register can be tested.
  // Another SUBREG is copied into a register of its own first.
  if (temp->code == SUBREG) {
    if (RTX_FLAG(temp, SUBREG_PROMOTED) && SUBREG_REG(temp)->code == REG)
      temp = SUBREG_REG(temp);
    else
      temp = copy_into_new_reg(temp);
  }
  // Read after the SUBREG step, which may have changed the mode. Constants have VOIDmode and take
  // the mode of the tree's type.
  machine_mode mode = GET_MODE(temp);
  if (mode == VOIDmode) mode = treeMode(exp);
  rtx zero = const_tiny_rtx(0, mode);
  if (!zero) zero = const0_rtx();
  do_compare_rtx_and_jump(temp, zero, NE, isUnsigned(tree_type_of(exp)), mode, nullptr, ifFalse, ifTrue);
}

void doJumpAndIf(tree op0, tree op1, rtx ifFalse, rtx ifTrue) {
  // A false op0 jumps straight to ifFalse, so op1 is evaluated only when op0 was true.
  if (ifFalse) {
    do_jump(op0, ifFalse, nullptr);
    do_jump(op1, ifFalse, ifTrue);
    return;
  }
  // Without a false label a false op0 still has to skip op1's test, so it jumps to a label placed
  // after it.
  rtx drop = new_code_label();
  do_jump(op0, drop, nullptr);
  do_jump(op1, nullptr, ifTrue);
  flush_pending_stack_adjust();
  emit_label_at_end(drop);
}

void doJumpOrIf(tree op0, tree op1, rtx ifFalse, rtx ifTrue) {
  // The mirror of the AND case: a true op0 jumps straight to ifTrue and op1 is not evaluated.
  if (ifTrue) {
    do_jump(op0, nullptr, ifTrue);
    do_jump(op1, ifFalse, ifTrue);
    return;
  }
  rtx drop = new_code_label();
  do_jump(op0, nullptr, drop);
  do_jump(op1, ifFalse, nullptr);
  flush_pending_stack_adjust();
  emit_label_at_end(drop);
}

// (x >> c) & 1 tested as x & 2^c where that is not dearer; labels swapped
// for ((x >> c) ^ 1) & 1. False when the form does not apply.
bool jumpOnSingleBit(tree exp, rtx ifFalse, rtx ifTrue) {
  tree arg = tree_operand(exp, 0);
  // Strips conversions that keep or reduce the precision, since they leave the lowest bit, the one
  // tested, unchanged. A widening conversion stops the loop.
  while ((tree_code_of(arg) == tree_code::nop_expr || tree_code_of(arg) == tree_code::convert_expr) &&
         !is_error_mark(tree_type_of(arg)) &&
         precisionOf(tree_type_of(arg)) <= precisionOf(tree_type_of(tree_operand(arg, 0))))
    arg = tree_operand(arg, 0);
  // Flipping the lowest bit reverses the outcome, so the labels change places. They are this
  // function's copies: a later return of false leaves the caller's labels in order.
  if (tree_code_of(arg) == tree_code::bit_xor_expr && tree_is_integer_one(tree_operand(arg, 1))) {
    std::swap(ifFalse, ifTrue);
    arg = tree_operand(arg, 0);
  }
  if (tree_code_of(arg) != tree_code::rshift_expr) return false;
  tree count = tree_operand(arg, 1);
  if (tree_code_of(count) != tree_code::integer_cst) return false;
  // A count with a nonzero high half becomes -1 and is rejected with the others outside 0 to 63,
  // which a 64-bit mask could not express.
  const int64_t c = tree_as<tree_int_cst>(count)->high == 0 ? int64_t(tree_as<tree_int_cst>(count)->low) : -1;
  if (c < 0 || c >= 64) return false;
  tree x = tree_operand(arg, 0);
  tree type = tree_type_of(x);
  const machine_mode mode = type_mode(type);
  // This register and the two expressions exist only to compare costs; no instruction is emitted
  // for them.
  rtx reg = make_raw_reg(mode, kFirstPseudoRegister);
  rtx viaShift = new_rtx_ee(AND, mode, new_rtx_ee(ASHIFTRT, mode, reg, get_const_int(c)), const1_rtx());
  rtx viaMask = new_rtx_ee(AND, mode, reg, get_const_int(int64_t(uint64_t(1) << c)));
  if (rtx_cost_estimate(viaShift, IF_THEN_ELSE, false) < rtx_cost_estimate(viaMask, IF_THEN_ELSE, false)) return false;
  // For (x >> 3) & 1 the mask is 8 and the jump tests x & 8. A count of 0 gives x & 1, which comes
  // back here with the shift gone, so the recursion ends.
  tree mask = build_int_cst_wide(type, uint64_t(1) << c, 0);
  do_jump(build2_stat(tree_code::bit_and_expr, type, x, mask), ifFalse, ifTrue);
  return true;
}

}  // namespace

// ---- The pending stack adjustment.

int32_t& pending_stack_adjust() { return current_compiler_proper_state()->functions.emit.pendingStackAdjust; }
// Returns a reference into the thread's compiler record, so the caller must be running with one.
int32_t& pending_stack_hold_back() { return current_compiler_proper_state()->functions.stackAdjustHoldBack; }

// While the hold-back is nonzero the amount stays as it is. drop_pending_stack_adjust clears it
// regardless.
void flush_pending_stack_adjust() {
  // The target has no stack to adjust: a pending amount is only cleared.
  if (pending_stack_hold_back() == 0 && pending_stack_adjust() != 0) pending_stack_adjust() = 0;
}
void drop_pending_stack_adjust() { pending_stack_adjust() = 0; }
void clear_pending_stack_adjust() {}

// ---- Jumps on trees.

void jump_if_false(tree exp, rtx label) { do_jump(exp, label, nullptr); }
void jump_if_true(tree exp, rtx label) { do_jump(exp, nullptr, label); }

// A null label means that control falls through for that outcome. Simple cases jump or test the
// value here; the others pass the labels on to their operands, swapped where the sense is
// reversed.
void do_jump(tree exp, rtx ifFalse, rtx ifTrue) {
  if (!exp) return;
  // If entry is refused, nothing is emitted. Once entered, the cases must end with break, not
  // return, so that the matching leave at the bottom runs.
  if (!tree_recursion_enter()) return;
  // Null for constants and other trees without operands; the cases that use op0 are those of
  // expressions.
  tree op0 = tree_code_is_expression(tree_code_of(exp)) && tree_operand_length(exp) > 0 ? tree_operand(exp, 0) : nullptr;
  switch (tree_code_of(exp)) {
    case tree_code::error_mark: break;
    case tree_code::integer_cst: {
      // The outcome is known, so at most one jump is emitted, and none when the chosen label is
      // null.
      rtx label = tree_is_integer_zero(exp) ? ifFalse : ifTrue;
      if (label) jumpTo(label);
      break;
    }
    case tree_code::component_ref:
    case tree_code::bit_field_ref:
    case tree_code::array_ref:
    case tree_code::array_range_ref: {
      int64_t bitsize = 0, bitpos = 0;
      tree offset = nullptr;
      machine_mode mode1 = VOIDmode;
      int32_t unsignedp = 0, volatilep = 0;
      decompose_reference(exp, &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 0, nullptr);
      if (bitsize >= 0 && lang_hooks.type_for_size_hook) lang_hooks.type_for_size_hook(uint32_t(bitsize), unsignedp);
      jumpOnValue(exp, ifFalse, ifTrue);
      break;
    }
    case tree_code::nop_expr:
    case tree_code::convert_expr:
      // A narrowing conversion can turn a nonzero value into zero, as 256 cut to 8 bits does, so
      // the converted value itself has to be tested. Otherwise the operand decides.
      if ((tree_code_of(exp) == tree_code::nop_expr && isReference(op0)) ||
          precisionOf(tree_type_of(exp)) < precisionOf(tree_type_of(op0)))
        jumpOnValue(exp, ifFalse, ifTrue);
      else
        do_jump(op0, ifFalse, ifTrue);
      break;
    // These operations give zero exactly when their operand is zero, so the operand is tested
    // directly.
    case tree_code::negate_expr:
    case tree_code::abs_expr:
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr:
    case tree_code::non_lvalue_expr: do_jump(op0, ifFalse, ifTrue); break;
    case tree_code::truth_not_expr: do_jump(op0, ifTrue, ifFalse); break;
    // A difference is nonzero exactly when its operands differ, so it is handled as a != b.
    case tree_code::minus_expr:
    case tree_code::ne_expr: {
      tree op1 = tree_operand(exp, 1);
      // x != 0 is simply a jump on x. The word routine tests for equality, hence its labels are
      // passed in reverse.
      if (tree_is_integer_zero(op1))
        do_jump(op0, ifFalse, ifTrue);
      else if (splitsByWords(op0, NE))
        jump_by_words_equality_tree(op0, op1, ifTrue, ifFalse);
      else
        compare_trees_and_jump(op0, op1, NE, NE, ifFalse, ifTrue);
      break;
    }
    case tree_code::eq_expr: {
      tree op1 = tree_operand(exp, 1);
      // x == 0 is a jump on x with the labels exchanged.
      if (tree_is_integer_zero(op1))
        do_jump(op0, ifTrue, ifFalse);
      else if (splitsByWords(op0, EQ))
        jump_by_words_equality_tree(op0, op1, ifFalse, ifTrue);
      else
        compare_trees_and_jump(op0, op1, EQ, EQ, ifFalse, ifTrue);
      break;
    }
    case tree_code::ge_expr:
    case tree_code::gt_expr:
    case tree_code::le_expr:
    case tree_code::lt_expr: {
      // The word routine knows only "greater than". These fields say how to reach it: by
      // exchanging the operands, the labels or both.
      struct ordered {
        rtx_code signedCode, unsignedCode;
        int32_t swap;
        bool swapLabels;
      };
      const tree_code c = tree_code_of(exp);
      // For example a >= b is "not b > a", which exchanges both, while a < b is b > a, which
      // exchanges only the operands.
      const ordered o = c == tree_code::ge_expr   ? ordered{GE, GEU, 1, true}
                        : c == tree_code::gt_expr ? ordered{GT, GTU, 0, false}
                        : c == tree_code::le_expr ? ordered{LE, LEU, 0, true}
                                                  : ordered{LT, LTU, 1, false};
      if (splitsByWords(op0, o.signedCode))
        jump_by_words_ordered_tree(exp, o.swap, o.swapLabels ? ifTrue : ifFalse, o.swapLabels ? ifFalse : ifTrue);
      else
        compare_trees_and_jump(op0, tree_operand(exp, 1), o.signedCode, o.unsignedCode, ifFalse, ifTrue);
      break;
    }
    case tree_code::truth_andif_expr: doJumpAndIf(op0, tree_operand(exp, 1), ifFalse, ifTrue); break;
    case tree_code::truth_and_expr:
      // This form evaluates both operands. If the second has side effects it must not be skipped,
      // so the whole value is computed; otherwise the short-circuit jumps give the same outcome.
      if (hasSideEffects(tree_operand(exp, 1)))
        jumpOnValue(exp, ifFalse, ifTrue);
      else
        doJumpAndIf(op0, tree_operand(exp, 1), ifFalse, ifTrue);
      break;
    case tree_code::truth_orif_expr: doJumpOrIf(op0, tree_operand(exp, 1), ifFalse, ifTrue); break;
    case tree_code::truth_or_expr:
    // An inclusive OR is nonzero exactly when one of its operands is, so it shares the logical
    // path.
    case tree_code::bit_ior_expr:
      if (hasSideEffects(tree_operand(exp, 1)))
        jumpOnValue(exp, ifFalse, ifTrue);
      else
        doJumpOrIf(op0, tree_operand(exp, 1), ifFalse, ifTrue);
      break;
    case tree_code::cond_expr: {
      rtx elseLabel = new_code_label();
      rtx drop = nullptr;
      // Both labels must be set here: the first arm's code is followed by the else arm, and
      // falling through would run into it. A missing label becomes one after both arms.
      if (!ifFalse || !ifTrue) {
        drop = new_code_label();
        if (!ifFalse) ifFalse = drop;
        if (!ifTrue) ifTrue = drop;
      }
      flush_pending_stack_adjust();
      do_jump(op0, elseLabel, nullptr);
      do_jump(tree_operand(exp, 1), ifFalse, ifTrue);
      emit_label_at_end(elseLabel);
      do_jump(tree_operand(exp, 2), ifFalse, ifTrue);
      if (drop) {
        flush_pending_stack_adjust();
        emit_label_at_end(drop);
      }
      break;
    }
    case tree_code::compound_expr: DOJUMP_FAIL("do_jump"); break;
    case tree_code::bit_and_expr: {
      tree op1 = tree_operand(exp, 1);
      if (tree_is_integer_one(op1) && jumpOnSingleBit(exp, ifFalse, ifTrue)) break;
      // With a precision of 1 the bitwise AND equals the logical one. In wider types it does not:
      // 2 & 1 is 0 although both operands are nonzero.
      if (precisionOf(tree_type_of(exp)) == 1 && tree_code_of(op1) != tree_code::integer_cst && !hasSideEffects(op1))
        doJumpAndIf(op0, op1, ifFalse, ifTrue);
      else
        jumpOnValue(exp, ifFalse, ifTrue);
      break;
    }
    default: jumpOnValue(exp, ifFalse, ifTrue); break;
  }
  tree_recursion_leave();
}

// ---- Jumps on compared rtx operands.

void do_compare_rtx_and_jump(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size,
                             rtx ifFalse, rtx ifTrue) {
  // With only a false label, the reversed condition jumps there directly. Float classes are left
  // out because a NaN makes both a < b and a >= b false.
  if (!ifTrue && !isFloatClass(mode)) {
    ifTrue = ifFalse;
    ifFalse = nullptr;
    code = reverse_condition(code);
  }
  // Moves a constant to the second place, say, and mirrors the condition to match: 5 < x becomes x
  // > 5.
  if (commutative_operands_need_swap(op0, op1)) {
    std::swap(op0, op1);
    code = swap_condition(code);
  }
  flush_pending_stack_adjust();
  if (unsignedp) code = unsigned_condition(code);

  rtx folded = simplify_comparison_rtx(code, VOIDmode, mode, op0, op1);
  if (folded) {
    // The comparison is decided at compile time: one jump at most, and no compare instruction.
    if (GET_RTX_CLASS(folded->code) == RTX_CONST_OBJ) {
      rtx label = isConstZero(folded, mode) ? ifFalse : ifTrue;
      if (label) jumpTo(label);
      return;
    }
    const rtx_class cls = GET_RTX_CLASS(folded->code);
    // The simplifier returned another comparison, so code, operands, mode and signedness are all
    // taken from it. If both operands are constants without a mode, the old mode stays.
    if (cls == RTX_COMPARE || cls == RTX_COMM_COMPARE) {
      code = GET_CODE(folded);
      op0 = XEXP(folded, 0);
      op1 = XEXP(folded, 1);
      if (GET_MODE(op0) != VOIDmode) mode = GET_MODE(op0);
      else if (GET_MODE(op1) != VOIDmode) mode = GET_MODE(op1);
      unsignedp = code == GEU || code == GTU || code == LEU || code == LTU;
    }
  }

  rtx dummyTrue = nullptr;
  // From here on a true label is certain. An extra one is placed at the end, behind the jump to
  // ifFalse, so the true case falls through.
  if (!ifTrue) ifTrue = dummyTrue = new_code_label();

  if (GET_MODE_CLASS(mode) == MODE_INT && !can_compare_in_mode(code, mode, 0)) {
    if (GET_MODE_SIZE(mode) <= GET_MODE_SIZE(kWordMode)) {
      // Split by words, the comparison would be this one again: the target
      // has no way to branch on it.
      DOJUMP_FAIL("do_compare_rtx_and_jump");
      return;
    }
    // Reduces the orderings to "greater than" and the equalities to one equality test, using
    // operand and label exchanges. GE, for example, asks whether op1 > op0 and reverses the
    // labels.
    switch (code) {
      case NE: jump_by_words_equality(mode, op0, op1, ifTrue, ifFalse); break;
      case EQ: jump_by_words_equality(mode, op0, op1, ifFalse, ifTrue); break;
      case GE: jump_by_words_ordered(mode, 0, op1, op0, ifTrue, ifFalse); break;
      case GT: jump_by_words_ordered(mode, 0, op0, op1, ifFalse, ifTrue); break;
      case LE: jump_by_words_ordered(mode, 0, op0, op1, ifTrue, ifFalse); break;
      case LT: jump_by_words_ordered(mode, 0, op1, op0, ifFalse, ifTrue); break;
      case GEU: jump_by_words_ordered(mode, 1, op1, op0, ifTrue, ifFalse); break;
      case GTU: jump_by_words_ordered(mode, 1, op0, op1, ifFalse, ifTrue); break;
      case LEU: jump_by_words_ordered(mode, 1, op0, op1, ifTrue, ifFalse); break;
      case LTU: jump_by_words_ordered(mode, 1, op1, op0, ifFalse, ifTrue); break;
      default: DOJUMP_FAIL("do_compare_rtx_and_jump"); return;
    }
  } else {
    emit_cmp_and_jump_insns(op0, op1, code, size, mode, unsignedp, ifTrue);
  }
  // Reached when the emitted test did not jump, that is, when the comparison was false.
  if (ifFalse) jumpTo(ifFalse);
  if (dummyTrue) emit_label_at_end(dummyTrue);
}

// Emits the compare and returns the condition for a later use, or the constant when the result is
// known. Operands and code may have been exchanged, so callers must use the returned condition and
// not their own code.
rtx compare_and_get_condition(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size) {
  if (commutative_operands_need_swap(op0, op1)) {
    std::swap(op0, op1);
    code = swap_condition(code);
  }
  flush_pending_stack_adjust();
  if (unsignedp) code = unsigned_condition(code);
  rtx folded = simplify_comparison_rtx(code, VOIDmode, mode, op0, op1);
  // Only a constant result is taken over; a fold to another comparison is ignored and the compare
  // uses the operands at hand.
  if (folded && GET_RTX_CLASS(folded->code) == RTX_CONST_OBJ) return folded;
  emit_compare_insns(op0, op1, code, size, mode, unsignedp);
  return new_rtx_ee(code, VOIDmode, op0, op1);
}

// ---- Word by word.

void jump_by_words_ordered(machine_mode mode, int32_t unsignedp, rtx op0, rtx op1, rtx ifFalse, rtx ifTrue) {
  const uint32_t words = GET_MODE_SIZE(mode) / 4;
  rtx drop = nullptr;
  // One label at the end serves whichever outcome has none, so both labels are set inside the
  // loop.
  if (!ifTrue || !ifFalse) drop = new_code_label();
  if (!ifTrue) ifTrue = drop;
  if (!ifFalse) ifFalse = drop;
  for (uint32_t i = 0; i < words; ++i) {
    // Starts at the most significant word: with 8 bytes there are 2 words, taken in the order 1,
    // 0.
    const uint32_t w = words - 1 - i;
    rtx a = operand_subword_force(op0, w, mode);
    rtx b = operand_subword_force(op1, w, mode);
    // Only the top word carries the sign, so the lower ones compare unsigned. With equal top
    // words, a low word of 0x80000000 must count as greater than 1, which a signed test would
    // deny.
    do_compare_rtx_and_jump(a, b, GT, unsignedp || i > 0, kWordMode, nullptr, nullptr, ifTrue);
    // Words that differ without a being greater settle the result as false. Equal words leave it
    // to the next lower pair.
    do_compare_rtx_and_jump(a, b, NE, unsignedp, kWordMode, nullptr, nullptr, ifFalse);
  }
  // Reached when all words were equal, so op0 is not greater.
  jumpTo(ifFalse);
  if (drop) emit_label_at_end(drop);
}

void jump_by_words_equality(machine_mode mode, rtx op0, rtx op1, rtx ifFalse, rtx ifTrue) {
  // Against zero the words can be merged and tested together, which jump_by_words_zero tries
  // first.
  if (op1 == const0_rtx()) {
    jump_by_words_zero(mode, op0, ifFalse, ifTrue);
    return;
  }
  if (op0 == const0_rtx()) {
    jump_by_words_zero(mode, op1, ifFalse, ifTrue);
    return;
  }
  const uint32_t words = GET_MODE_SIZE(mode) / 4;
  rtx drop = nullptr;
  if (!ifFalse) ifFalse = drop = new_code_label();
  // The first pair that differs jumps to ifFalse. As no true label is given, equal words fall
  // through to the next pair.
  for (uint32_t i = 0; i < words; ++i)
    do_compare_rtx_and_jump(operand_subword_force(op0, i, mode), operand_subword_force(op1, i, mode), EQ, 0,
                            kWordMode, nullptr, ifFalse, nullptr);
  if (ifTrue) jumpTo(ifTrue);
  if (drop) emit_label_at_end(drop);
}

void jump_by_words_zero(machine_mode mode, rtx op0, rtx ifFalse, rtx ifTrue) {
  const uint32_t words = GET_MODE_SIZE(mode) / 4;
  // Remembers the end of the chain so that a failed attempt can be removed again.
  rtx mark = fetch_last_insn();
  rtx part = operand_subword_force(op0, 0, mode);
  // The OR of the words is zero exactly when every word is zero, so a single comparison is enough.
  // A null result from the expander ends the loop.
  for (uint32_t i = 1; i < words && part; ++i)
    part = expand_binary_operation(kWordMode, optab_table(kTableIor), part, operand_subword_force(op0, i, mode), nullptr, 1,
                                   method_widen);
  if (part) {
    do_compare_rtx_and_jump(part, const0_rtx(), EQ, 1, kWordMode, nullptr, ifFalse, ifTrue);
    return;
  }
  // The OR could not be expanded: its partial instructions are cut off before the words are tested
  // one by one.
  truncate_insn_chain_after(mark);
  rtx drop = nullptr;
  if (!ifFalse) ifFalse = drop = new_code_label();
  for (uint32_t i = 0; i < words; ++i)
    do_compare_rtx_and_jump(operand_subword_force(op0, i, mode), const0_rtx(), EQ, 0, kWordMode, nullptr, ifFalse,
                            nullptr);
  if (ifTrue) jumpTo(ifTrue);
  if (drop) emit_label_at_end(drop);
}

void jump_by_words_equality_tree(tree op0, tree op1, rtx ifFalse, rtx ifTrue) {
  rtx a = expand_expr(op0, nullptr, VOIDmode, 0);
  rtx b = expand_expr(op1, nullptr, VOIDmode, 0);
  // The mode comes from the tree, since an expanded constant has none of its own.
  jump_by_words_equality(treeMode(op0), a, b, ifFalse, ifTrue);
}

void jump_by_words_ordered_tree(tree comparison, int32_t swap, rtx ifFalse, rtx ifTrue) {
  // With swap set, the right operand of the comparison is expanded first and takes the "greater"
  // side.
  tree first = tree_operand(comparison, swap ? 1 : 0);
  tree second = tree_operand(comparison, swap ? 0 : 1);
  tree type = tree_type_of(tree_operand(comparison, 0));
  rtx a = expand_expr(first, nullptr, VOIDmode, 0);
  rtx b = expand_expr(second, nullptr, VOIDmode, 0);
  jump_by_words_ordered(type_mode(type), isUnsigned(type), a, b, ifFalse, ifTrue);
}

void compare_trees_and_jump(tree op0, tree op1, rtx_code signedCode, rtx_code unsignedCode, rtx ifFalse,
                            rtx ifTrue) {
  // An erroneous operand, or one that expands to nothing, leaves the comparison without any jump.
  if (is_error_mark(op0) || is_error_mark(op1)) return;
  rtx a = expand_expr(op0, nullptr, VOIDmode, 0);
  if (!a) return;
  rtx b = expand_expr(op1, nullptr, VOIDmode, 0);
  if (!b) return;
  tree type = tree_type_of(op0);
  machine_mode mode = type_mode(type);
  // A constant on the left yields to the other operand's type, so 5 < u with an unsigned u is
  // compared unsigned. Between two constants the right one's type is taken only if its mode is
  // narrower.
  if (tree_code_of(op0) == tree_code::integer_cst &&
      (tree_code_of(op1) != tree_code::integer_cst ||
       GET_MODE_BITSIZE(mode) > GET_MODE_BITSIZE(type_mode(tree_type_of(op1))))) {
    type = tree_type_of(op1);
    mode = type_mode(type);
  }
  // Signedness is read after the type is settled, so it picks the code that fits the chosen mode.
  // A size is passed along only for BLKmode, which does not imply one.
  const int32_t unsignedp = isUnsigned(type);
  do_compare_rtx_and_jump(a, b, unsignedp ? unsignedCode : signedCode, unsignedp, mode,
                          mode == BLKmode ? expr_size(op0) : nullptr, ifFalse, ifTrue);
}
