// The generic expanders: one RTL operation in one mode becomes insns through
// the mode's pattern, replacements built of other operations, wider modes
// and last a library routine (whose call is an internal failure here).
// Every attempt starts at a mark of the insn chain's end and a failed one
// truncates back to it, so an expander that gives none leaves the chain as
// it found it.
#include <cstdarg>

#include "fe/calls.h"
#include "fe/dojump.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expmed.h"
#include "fe/expr_move.h"
#include "fe/insn_patterns.h"
#include "fe/optabs.h"
#include "fe/real.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

// Expands arithmetic, shift, bit-count and sign operations into insns by trying strategies in a
// fixed order and stopping at the first that gives a value. The binary and unary expanders drive
// this; their helpers build word-by-word, carry, shift and widening replacements and call back
// into the same expanders for the smaller steps. The state they share is the insn chain, whose
// last insn serves as the mark to return to. The rtx returned may differ from the target asked
// for, so a caller that needs the value there must compare and move. Words are 32 bits, word 0
// being the low one.
constexpr machine_mode kWordMode = SImode;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kWordBits = 32;

void fail(int line, const char* routine) {
  report_internal_failure(kOptabsSourceFile, line, routine);
}

// Compares by address, so a copied optab record never matches here, even with the same code. Such
// a copy skips the table-specific steps of the expanders and can use just its patterns and its
// code.
bool is_table(optab t, int place) { return t && t == optab_table(place); }
bool has_pattern(optab t, machine_mode mode) { return optab_pattern(t, mode) != nullptr; }
// True only for a chain of two or more insns, because the first must have a successor. A lone insn
// already shows its operation in its own pattern, so the callers ask for an equivalence note only
// on a longer chain.
bool is_insn_list(rtx x) {
  return x && (x->code == INSN || x->code == JUMP_INSN || x->code == CALL_INSN) && NEXT_INSN(x);
}
bool is_shift_code(int32_t code) {
  return code == ASHIFT || code == ROTATE || code == ASHIFTRT || code == LSHIFTRT ||
         code == ROTATERT || code == SS_ASHIFT || code == US_ASHIFT;
}
// The two highpart multiplies are named by table because the class of their code is not relied on
// to show that their operands may change places.
bool is_commutative(optab t) {
  return t && (GET_RTX_CLASS(t->code) == RTX_COMM_ARITH || is_table(t, kOpSmulHighpart) ||
               is_table(t, kOpUmulHighpart));
}
// Operand 0 is the result and the inputs follow from 1. An index past the pattern's operands gives
// VOIDmode, which callers read as "no mode demanded" and replace with the mode of the operation.
machine_mode operand_mode(const insn_pattern* p, int i) {
  return i < p->operand_count ? machine_mode(p->operands[i].operand_mode) : VOIDmode;
}
// A missing operand or a missing predicate accepts anything, so a false answer means that a
// predicate really refused x and that x has to be copied into a register.
bool operand_accepts(const insn_pattern* p, int i, rtx x) {
  if (i >= p->operand_count || !p->operands[i].accepts) return true;
  return p->operands[i].accepts(x, operand_mode(p, i));
}
int32_t optimize_level() {
  const compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words.optimize : 0;
}
bool flag_set_trapv() {
  const compiler_proper_state* st = current_compiler_proper_state();
  return st && st->options.words.flag_trapv;
}
// Whether a mode's values keep the sign of zero, which rules out 0 - x for -x.
bool honours_signed_zeros(machine_mode mode) {
  const mode_class c = GET_MODE_CLASS(mode);
  if (c != MODE_FLOAT && c != MODE_VECTOR_FLOAT) return false;
  const real_format_desc* f = real_format_for_mode(c == MODE_FLOAT ? mode : GET_MODE_INNER(mode));
  const compiler_proper_state* st = current_compiler_proper_state();
  return f && f->hasSignedZero && st && st->options.words.flag_signed_zeros;
}
bool widenable_class(machine_mode mode) {
  const mode_class c = GET_MODE_CLASS(mode);
  return c == MODE_INT || c == MODE_FLOAT;
}
// The smallest integer mode of at least the bits, or VOID.
machine_mode integer_mode_of_bits(uint32_t bits, bool exact) {
  for (machine_mode m = GET_CLASS_NARROWEST_MODE(MODE_INT); m != VOIDmode;
       m = GET_MODE_WIDER_MODE(m))
    if (exact ? GET_MODE_BITSIZE(m) == bits : GET_MODE_BITSIZE(m) >= bits) return m;
  return VOIDmode;
}
// The word-sized steps of a multiword expansion must not turn into library calls of their own, so
// both library methods are lowered to plain widening. The other methods pass through unchanged.
int32_t passed_on_method(int32_t method) {
  return method == method_library || method == method_library_widen ? int32_t(method_widen)
                                                                    : method;
}

void emit_list(rtx insns) {
  if (insns) emit_insn_at_end(insns);
}
// Runs body in a detached sequence whose insns are emitted only when it
// gives a result. (No destructor: an internal failure leaves through here,
// and the next function's emit state starts without the sequence.)
template <typename F>
rtx in_sequence(F&& body) {
  begin_insn_sequence();
  rtx r = body();
  rtx insns = fetch_first_insn();
  finish_insn_sequence();
  if (r) emit_list(insns);
  return r;
}

// When optimizing, a constant whose estimated cost is above 4 is loaded into a register, where
// later insns can share it. Cheap constants, non-constants and operands without a demanded mode
// come back untouched.
rtx avoid_expensive_constant(machine_mode mode, optab table, rtx x, int32_t unsignedp) {
  if (mode == VOIDmode || !optimize_level() || !table) return x;
  const rtx_class cls = GET_RTX_CLASS(GET_CODE(x));
  if (cls != RTX_CONST_OBJ || rtx_cost_estimate(x, rtx_code(table->code), true) <= 4) return x;
  if (GET_CODE(x) == CONST_INT) {
    // A CONST_INT has to be in the sign-extended form of its mode before it is loaded: 65535 in a
    // 16-bit mode becomes -1.
    const int64_t t = trunc_int_for_mode(INTVAL(x), mode);
    if (t != INTVAL(x)) x = get_const_int(t);
  } else {
    x = convert_modes(mode, VOIDmode, x, unsignedp);
  }
  return force_into_reg(mode, x);
}

// The operand of higher rank goes first. On a tie the one that already is the target goes first,
// so b + a with target a becomes a + b and can be done in place. The caller must have checked that
// the operation is commutative.
bool swap_operands_for_target(rtx target, rtx op0, rtx op1) {
  const int32_t r0 = commutative_operand_rank(op0), r1 = commutative_operand_rank(op1);
  if (r0 < r1) return true;
  if (r0 > r1) return false;
  if (!target || GET_CODE(target) == REG)
    return (GET_CODE(op1) == REG && GET_CODE(op0) != REG) || target == op1;
  return rtx_same_p(op1, target);
}

// With noExtend the upper bits of the wide value may be garbage. That is valid only where the low
// bits of the result depend on nothing but the low bits of the operand, as for addition or a left
// shift's value, and not for right shifts or division.
rtx widen_operand(rtx op, machine_mode wider, machine_mode mode, int32_t unsignedp, bool noExtend) {
  if (!noExtend) return convert_modes(wider, mode, op, unsignedp);
  if (GET_MODE(op) == VOIDmode) return op;
  // A promoted SUBREG already sits in a wider register extended with the wanted signedness, so the
  // ordinary conversion can make use of that extension.
  if (GET_CODE(op) == SUBREG && RTX_FLAG(op, SUBREG_PROMOTED) &&
      SUBREG_PROMOTED_UNSIGNED_P(op) == unsignedp)
    return convert_modes(wider, mode, op, unsignedp);
  // Within one word the upper part is simply left undefined by viewing the register through a
  // wider SUBREG.
  if (GET_MODE_SIZE(wider) <= kWordBytes) return gen_rtx_SUBREG(wider, force_into_reg(mode, op), 0);
  rtx result = gen_reg_rtx(wider);
  // Only the low part is set by the next insn. The clobber first marks the whole wide register as
  // dead, so that its other words do not look like values used before they are set.
  emit_clobber_insn(result);
  emit_move_insn(gen_lowpart_general(mode, result), op);
  return result;
}

// A value computed in a wider mode, back in the mode.
rtx narrow_result(machine_mode mode, rtx value, rtx target) {
  if (GET_MODE_CLASS(mode) == MODE_INT) return gen_lowpart_general(mode, value);
  rtx to = target ? target : gen_reg_rtx(mode);
  convert_move(to, value, 0);
  return to;
}

// Folding comes first, so negating a constant normally emits nothing; the unary expander is the
// fallback and may add insns to the chain.
rtx negate_rtx_value(machine_mode mode, rtx x) {
  if (rtx r = simplify_unary_rtx(NEG, mode, x, mode)) return r;
  return expand_unary_operation(mode, optab_table(kOpNeg), x, nullptr, 0);
}

// Fits the operands to the mode's own pattern and emits it. The caller passes the mark to return
// to, because operand copies made here are already in the chain when the generator refuses. Null
// means the pattern could not be used.
rtx expand_binary_operation_directly(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                                     int32_t unsignedp, int32_t method, rtx mark) {
  const insn_pattern* p = optab_pattern(table, mode);
  if (!p || !p->generator) return nullptr;
  const machine_mode mode0 = operand_mode(p, 1), mode1 = operand_mode(p, 2),
                     tmode = operand_mode(p, 0);
  rtx xop0 = avoid_expensive_constant(mode0, table, op0, unsignedp);
  // A shift count skips the cost check, so a constant count still reaches the pattern's predicate
  // as a constant.
  rtx xop1 =
      is_shift_code(table->code) ? op1 : avoid_expensive_constant(mode1, table, op1, unsignedp);
  // Constants carry VOIDmode and have no mode to convert from, so only operands with a real mode
  // that differs from the pattern's are converted.
  if (mode0 != VOIDmode && GET_MODE(xop0) != VOIDmode && GET_MODE(xop0) != mode0)
    xop0 = convert_modes(mode0, GET_MODE(xop0), xop0, unsignedp);
  if (mode1 != VOIDmode && GET_MODE(xop1) != VOIDmode && GET_MODE(xop1) != mode1)
    xop1 = convert_modes(mode1, GET_MODE(xop1), xop1, unsignedp);
  // The order is settled after the constants were handled above, because an operand that was moved
  // into a register may rank differently from the constant it replaced.
  if (is_commutative(table) && swap_operands_for_target(target, xop0, xop1)) {
    rtx t = xop0;
    xop0 = xop1;
    xop1 = t;
  }
  const machine_mode m0 = mode0 != VOIDmode ? mode0 : mode, m1 = mode1 != VOIDmode ? mode1 : mode;
  if (!operand_accepts(p, 1, xop0)) xop0 = copy_to_mode_reg(m0, xop0);
  if (!operand_accepts(p, 2, xop1)) xop1 = copy_to_mode_reg(m1, xop1);
  const machine_mode rmode = tmode != VOIDmode ? tmode : mode;
  // The caller's target is only a suggestion: a wrong mode or a refusal by the pattern's predicate
  // replaces it with a new pseudo, and temp is what gets returned.
  rtx temp = target && GET_MODE(target) == rmode ? target : gen_reg_rtx(rmode);
  if (!operand_accepts(p, 0, temp)) temp = gen_reg_rtx(rmode);
  rtx pat = p->generator(temp, xop0, xop1, nullptr, nullptr);
  if (!pat) {
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  // A false answer means that an early insn of the list overwrites a target that is also an input,
  // so the equivalence cannot be recorded. The attempt is dropped and repeated without a target;
  // the new pseudo overlaps no input, so the second round does not come back here.
  if (is_insn_list(pat) && !add_equal_note(pat, temp, rtx_code(table->code), xop0, xop1)) {
    truncate_insn_chain_after(mark);
    return expand_binary_operation(mode, table, op0, op1, nullptr, unsignedp, method);
  }
  emit_insn_at_end(pat);
  return temp;
}

// Two-word shifts by a constant: the halves computed from word shifts.
bool expand_superword_shift(optab table, rtx outofInput, rtx count, rtx outofTarget, rtx intoTarget,
                            int32_t unsignedp, int32_t method) {
  rtx into =
      expand_binary_operation(kWordMode, table, outofInput, count, intoTarget, unsignedp, method);
  if (!into) return false;
  if (into != intoTarget) emit_move_insn(intoTarget, into);
  if (!outofTarget) return true;
  // An arithmetic right shift fills the vacated high word with copies of the sign: the input word
  // shifted right by 31 is 0 or -1. The other shifts fill with zero.
  if (is_table(table, kOpAshr)) {
    rtx sign = expand_binary_operation(kWordMode, table, outofInput, get_const_int(kWordBits - 1),
                                       outofTarget, unsignedp, method);
    if (!sign) return false;
    if (sign != outofTarget) emit_move_insn(outofTarget, sign);
  } else {
    emit_move_insn(outofTarget, const0_rtx());
  }
  return true;
}
// Handles counts 1 to 31. For 0x00000001_80000000 shifted left by 4, the low word passes on
// 0x80000000 >> 28 = 8, the high word becomes (1 << 4) | 8 = 0x18, and the low word becomes 0. A
// count of 0 must not arrive, as the opposite shift would then be by a full 32 bits.
bool expand_subword_shift(optab table, rtx outofInput, rtx intoInput, int64_t count,
                          rtx outofTarget, rtx intoTarget, int32_t unsignedp, int32_t method) {
  const bool left = is_table(table, kOpAshl);
  optab reverse = optab_table(left ? kOpLshr : kOpAshl);
  // The receiving word uses a logical shift even when the whole shift is arithmetic. Its vacated
  // bits are filled by the OR with the carried bits, and sign copies there would spoil them.
  optab unsignedShift = optab_table(left ? kOpAshl : kOpLshr);
  rtx carries = expand_binary_operation(kWordMode, reverse, outofInput,
                                        get_const_int(kWordBits - count), nullptr, 1, method);
  if (!carries) return false;
  rtx moved = expand_binary_operation(kWordMode, unsignedShift, intoInput, get_const_int(count),
                                      nullptr, 1, method);
  if (!moved) return false;
  rtx into = expand_binary_operation(kWordMode, optab_table(kOpIor), moved, carries, intoTarget, 1,
                                     method);
  if (!into) return false;
  if (into != intoTarget) emit_move_insn(intoTarget, into);
  if (!outofTarget) return true;
  // Only the word the bits leave is shifted with the original table, which is where an arithmetic
  // shift brings in its sign.
  rtx outof = expand_binary_operation(kWordMode, table, outofInput, get_const_int(count),
                                      outofTarget, unsignedp, method);
  if (!outof) return false;
  if (outof != outofTarget) emit_move_insn(outofTarget, outof);
  return true;
}
// The count is a constant here (the only road that reaches it), so the
// choice between the word halves is made at once and needs no jump.
bool expand_doubleword_shift(optab table, rtx outofInput, rtx intoInput, rtx count, rtx outofTarget,
                             rtx intoTarget, int32_t unsignedp, int32_t method) {
  if (GET_CODE(count) != CONST_INT) return false;
  const int64_t n = INTVAL(count);
  // Counts outside 0 to 63 are refused and not masked, and the caller then falls back to its later
  // strategies.
  if (n < 0 || n >= 2 * int64_t(kWordBits)) return false;
  if (n >= kWordBits)
    return expand_superword_shift(table, outofInput, get_const_int(n - kWordBits), outofTarget,
                                  intoTarget, unsignedp, method);
  return expand_subword_shift(table, outofInput, intoInput, n, outofTarget, intoTarget, unsignedp,
                              method);
}

// The pieces of a multiword result are written while words of the inputs are still to be read. A
// target that is an input, or overlaps one, would destroy those words, so it is replaced by a new
// pseudo, as is a target of the wrong mode.
rtx fresh_target(machine_mode mode, rtx target, rtx op0, rtx op1) {
  if (!target || target == op0 || target == op1 || GET_MODE(target) != mode ||
      (op0 && reg_overlap_mentioned_p(target, op0)) ||
      (op1 && reg_overlap_mentioned_p(target, op1)))
    return gen_reg_rtx(mode);
  return target;
}

// Word i of the result depends only on word i of each input, so no carries pass between the
// rounds. Any word that fails drops the whole sequence.
rtx expand_multiword_logic(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                           int32_t unsignedp, int32_t method) {
  target = fresh_target(mode, target, op0, op1);
  const uint32_t words = GET_MODE_SIZE(mode) / kWordBytes;
  return in_sequence([&]() -> rtx {
    for (uint32_t i = 0; i < words; ++i) {
      rtx t = operand_subword(target, i, true, mode);
      rtx x = operand_subword_force(op0, i, mode);
      rtx y = operand_subword_force(op1, i, mode);
      if (!t || !x || !y) return nullptr;
      rtx r =
          expand_binary_operation(kWordMode, table, x, y, t, unsignedp, passed_on_method(method));
      if (!r) return nullptr;
      // The word expander may leave its value somewhere other than in t, and the piece of the
      // target must be filled all the same.
      if (r != t) emit_move_insn(t, r);
    }
    return target;
  });
}

rtx expand_doubleword_shift_op(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                               int32_t unsignedp, int32_t method) {
  // A shift by 0 is the operand itself. Returning early also keeps a zero count away from the
  // subword formula, which needs at least 1.
  if (INTVAL(op1) == 0) return op0;
  target = fresh_target(mode, target, op0, nullptr);
  const bool left = is_table(table, kOpAshl);
  // Bits of a left shift leave the low word 0 and enter the high word 1; for both right shifts the
  // roles are reversed.
  const uint32_t outofWord = left ? 0 : 1, intoWord = left ? 1 : 0;
  return in_sequence([&]() -> rtx {
    rtx outofTarget = operand_subword(target, outofWord, true, mode);
    rtx intoTarget = operand_subword(target, intoWord, true, mode);
    rtx outofInput = operand_subword_force(op0, outofWord, mode);
    rtx intoInput = operand_subword_force(op0, intoWord, mode);
    if (!outofTarget || !intoTarget || !outofInput || !intoInput) return nullptr;
    if (!expand_doubleword_shift(table, outofInput, intoInput, op1, outofTarget, intoTarget,
                                 unsignedp, passed_on_method(method)))
      return nullptr;
    return target;
  });
}

rtx expand_doubleword_rotate(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                             int32_t unsignedp, int32_t method) {
  // The count is taken modulo 64, so a rotate by 70 acts as one by 6 and a negative constant wraps
  // to its equivalent.
  const int64_t n = INTVAL(op1) & (2 * kWordBits - 1);
  rtx result = target && GET_CODE(target) == REG && target != op0 && target != op1 &&
                       GET_MODE(target) == mode
                   ? target
                   : gen_reg_rtx(mode);
  const bool left = is_table(table, kOpRotl);
  return in_sequence([&]() -> rtx {
    rtx lo = operand_subword_force(op0, 0, mode), hi = operand_subword_force(op0, 1, mode);
    rtx outLo = operand_subword(result, 0, true, mode),
        outHi = operand_subword(result, 1, true, mode);
    if (!lo || !hi || !outLo || !outHi) return nullptr;
    // A rotate by exactly 32 just swaps the words. Taking it out here keeps the shift amounts
    // below between 1 and 31.
    if (n == kWordBits) {
      emit_move_insn(outLo, hi);
      emit_move_insn(outHi, lo);
      return result;
    }
    // Rotating right by n is rotating left by 64 - n.
    const int64_t l = left ? n : (2 * kWordBits - n) & (2 * kWordBits - 1);
    if (l == 0) return op0;
    // A left rotate of more than 32 is a word swap followed by a rotate of the rest, so the
    // sources change places. Rotating right by 8 is rotating left by 56: sl = 24 and sr = 8, which
    // gives high = (lo << 24) | (hi >> 8).
    rtx srcHiFor = l < kWordBits ? hi : lo, srcLoFor = l < kWordBits ? lo : hi;
    const int64_t sl = l < kWordBits ? l : l - kWordBits, sr = kWordBits - sl;
    const int32_t m = passed_on_method(method);
    optab ashl = optab_table(kOpAshl), lshr = optab_table(kOpLshr), ior = optab_table(kOpIor);
    // Every shift is attempted; any failure discards the whole.
    rtx a = expand_binary_operation(kWordMode, ashl, srcHiFor, get_const_int(sl), nullptr,
                                    unsignedp, m);
    rtx b = expand_binary_operation(kWordMode, lshr, srcLoFor, get_const_int(sr), nullptr, 1, m);
    rtx c = expand_binary_operation(kWordMode, ashl, srcLoFor, get_const_int(sl), nullptr,
                                    unsignedp, m);
    rtx d = expand_binary_operation(kWordMode, lshr, srcHiFor, get_const_int(sr), nullptr, 1, m);
    if (!a || !b || !c || !d) return nullptr;
    rtx h = expand_binary_operation(kWordMode, ior, a, b, outHi, 1, m);
    rtx g = h ? expand_binary_operation(kWordMode, ior, c, d, outLo, 1, m) : nullptr;
    if (!h || !g) return nullptr;
    if (h != outHi) emit_move_insn(outHi, h);
    if (g != outLo) emit_move_insn(outLo, g);
    return result;
  });
}

// Works from the low word up, passing a carry or borrow held as 0 or 1 in a register. Example:
// 0x00000000_FFFFFFFF + 1 has low sum 0, which is below 0xFFFFFFFF, so the carry is 1 and the high
// word becomes 0 + 0 + 1 = 1.
rtx expand_multiword_add(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                         int32_t unsignedp, int32_t method) {
  (void)unsignedp;
  const bool add = is_table(table, kOpAdd);
  const uint32_t words = GET_MODE_SIZE(mode) / kWordBytes;
  const rtx_code carryCode = add ? LT : GT;
  optab ior = optab_table(kOpIor);
  const int32_t m = passed_on_method(method);
  // The carry test compares the new word with the old operand word after the new one has been
  // stored, so the result must not share storage with op0.
  rtx result = fresh_target(mode, target, op0, op1);
  rtx carryIn = nullptr;
  rtx done = in_sequence([&]() -> rtx {
    for (uint32_t i = 0; i < words; ++i) {
      rtx piece = operand_subword(result, i, true, mode);
      rtx x0 = operand_subword_force(op0, i, mode), x1 = operand_subword_force(op1, i, mode);
      if (!piece || !x0 || !x1) return nullptr;
      rtx x = expand_binary_operation(kWordMode, table, x0, x1, piece, 1, m);
      if (!x) return nullptr;
      rtx carryOut = nullptr;
      // The carry out of the word: x < the operand word for an addition,
      // x > it for a subtraction.
      if (i + 1 < words) {
        carryOut =
            emit_store_flag_or_branch(gen_reg_rtx(kWordMode), carryCode, x, x0, kWordMode, 1, 1);
        if (!carryOut) return nullptr;
      }
      if (i > 0) {
        rtx newx = expand_binary_operation(kWordMode, table, x, carryIn, nullptr, 1, m);
        if (!newx) return nullptr;
        if (i + 1 < words) {
          // Taking in the carry can wrap a second time: 0xFFFFFFFF + 1 gives 0, which is below the
          // previous x. The same code, LT or GT, detects it.
          rtx carry2 = emit_store_flag_or_branch(gen_reg_rtx(kWordMode), carryCode, newx, x,
                                                 kWordMode, 1, 1);
          if (!carry2) return nullptr;
          // At most one of the two carries is 1. If the first addition wrapped, its result is at
          // most 0xFFFFFFFE and adding 1 cannot wrap it again; a borrow behaves alike, so OR is
          // enough to combine them.
          carryOut = expand_binary_operation(kWordMode, ior, carryOut, carry2, carryOut, 0, m);
          if (!carryOut) return nullptr;
        }
        x = newx;
      }
      if (x != piece) emit_move_insn(piece, x);
      // Must come after the combining above, which still needs the carry from the word below.
      carryIn = carryOut;
    }
    return result;
  });
  if (!done) return nullptr;
  if (!has_pattern(optab_table(kOpMove), mode) && (!target || result == target)) return result;
  if (!target) target = result;
  // The whole-value move gives one insn to carry the note that the result equals the original
  // operation on the full operands, which the word insns do not show. It is emitted even when
  // target and result are the same register.
  rtx move = emit_move_insn(target, result);
  if (move)
    set_unique_reg_note(move, REG_EQUAL,
                        new_rtx_ee(rtx_code(table->code), mode, copy_rtx(op0), copy_rtx(op1)));
  return target;
}

// The count of a shift is passed in word mode whatever the mode of the shifted value; for the
// other operations both arguments have the operation's mode.
rtx expand_library_binop(machine_mode mode, optab table, rtx op0, rtx op1, rtx libfunc) {
  machine_mode op1Mode = mode;
  if (is_shift_code(table->code)) {
    op1Mode = kWordMode;  // the shift-count mode of library calls
    op1 = convert_modes(op1Mode, VOIDmode, op1, 1);
  }
  if (GET_MODE(op0) != VOIDmode && GET_MODE(op0) != mode)
    op0 = convert_modes(mode, VOIDmode, op0, 0);
  return emit_library_call_value(libfunc, nullptr, 2, mode, 2, op0, mode, op1, op1Mode);
}

}  // namespace

// Steps 2 to 8 need only patterns, the library methods add step 9, and the widening methods add
// step 10. The value may be in a register other than target, or even be op0 itself, and null means
// that no strategy worked. A method that demands widening skips the mode's own pattern.
rtx expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                            int32_t unsignedp, int32_t method) {
  rtx entry = fetch_last_insn();
  if (!table || !op0 || !op1 || !mode_is_valid(mode)) return nullptr;
  const mode_class cls = GET_MODE_CLASS(mode);
  // 1. x - c is x + (-c).
  if (is_table(table, kOpSub) && GET_CODE(op1) == CONST_INT) {
    // From here on table and op1 describe an addition, so x - 5 is expanded as x + -5 by all the
    // later steps, including the library and widening ones.
    if (rtx negated = negate_rtx_value(mode, op1)) {
      op1 = negated;
      table = optab_table(kOpAdd);
    }
  }
  // Taken after the negation, which may have emitted insns that op1 now relies on; undoing a later
  // attempt must not remove them. The entry mark lies before them and is used only when everything
  // fails.
  rtx mark = fetch_last_insn();
  // 2. The mode's own pattern.
  if (method != method_must_widen && has_pattern(table, mode)) {
    if (rtx r = expand_binary_operation_directly(mode, table, op0, op1, target, unsignedp, method,
                                                 mark))
      return r;
  }
  // 3. A rotate by the other direction.
  if ((is_table(table, kOpRotl) || is_table(table, kOpRotr)) && cls == MODE_INT) {
    optab other = optab_table(is_table(table, kOpRotl) ? kOpRotr : kOpRotl);
    if (has_pattern(other, mode)) {
      mark = fetch_last_insn();
      const int64_t bits = GET_MODE_BITSIZE(mode);
      // Rotating left by n equals rotating right by the width less n: in a 32-bit mode a count of
      // 5 becomes 27. A variable count needs a subtraction, done with patterns alone.
      rtx count = GET_CODE(op1) == CONST_INT
                      ? get_const_int(bits - INTVAL(op1))
                      : expand_binary_operation(GET_MODE(op1) != VOIDmode ? GET_MODE(op1) : mode,
                                                optab_table(kOpSub), get_const_int(bits), op1,
                                                nullptr, unsignedp, method_direct);
      if (count) {
        if (rtx r = expand_binary_operation_directly(mode, other, op0, count, target, unsignedp,
                                                     method, mark))
          return r;
      }
      truncate_insn_chain_after(mark);
    }
  }
  // 4. Commutative operands in their preferred order.
  if (is_commutative(table) && swap_operands_for_target(target, op0, op1)) {
    rtx t = op0;
    op0 = op1;
    op1 = t;
  }
  // Limits the word-splitting steps to integer modes wider than 4 bytes; a large float mode cannot
  // be cut into independent words of arithmetic.
  const bool multiword = cls == MODE_INT && GET_MODE_SIZE(mode) > kWordBytes;
  const bool twoWords = cls == MODE_INT && GET_MODE_SIZE(mode) == 2 * kWordBytes;
  // 5. Bitwise operations word by word.
  if (multiword &&
      (is_table(table, kOpAnd) || is_table(table, kOpIor) || is_table(table, kOpXor)) &&
      has_pattern(table, kWordMode)) {
    mark = fetch_last_insn();
    if (rtx r = expand_multiword_logic(mode, table, op0, op1, target, unsignedp, method)) return r;
    truncate_insn_chain_after(mark);
  }
  // 6. Two-word shifts by a constant.
  if (twoWords && GET_CODE(op1) == CONST_INT &&
      (is_table(table, kOpAshl) || is_table(table, kOpLshr) || is_table(table, kOpAshr)) &&
      has_pattern(table, kWordMode) && has_pattern(optab_table(kOpAshl), kWordMode) &&
      has_pattern(optab_table(kOpLshr), kWordMode)) {
    mark = fetch_last_insn();
    if (rtx r = expand_doubleword_shift_op(mode, table, op0, op1, target, unsignedp, method))
      return r;
    truncate_insn_chain_after(mark);
  }
  // 7. Two-word rotates by a constant.
  if (twoWords && GET_CODE(op1) == CONST_INT &&
      (is_table(table, kOpRotl) || is_table(table, kOpRotr)) &&
      has_pattern(optab_table(kOpAshl), kWordMode) &&
      has_pattern(optab_table(kOpLshr), kWordMode)) {
    mark = fetch_last_insn();
    if (rtx r = expand_doubleword_rotate(mode, table, op0, op1, target, unsignedp, method))
      return r;
    truncate_insn_chain_after(mark);
  }
  // 8. Multiword addition and subtraction with carries.
  if (multiword && GET_MODE_SIZE(mode) >= 2 * kWordBytes &&
      (is_table(table, kOpAdd) || is_table(table, kOpSub)) && has_pattern(table, kWordMode)) {
    mark = fetch_last_insn();
    if (rtx r = expand_multiword_add(mode, table, op0, op1, target, unsignedp, method)) return r;
    truncate_insn_chain_after(mark);
  }
  // 9. A library routine: its call ends the compile.
  if (method == method_library || method == method_library_widen) {
    if (rtx libfunc = optab_library_function(table, mode)) {
      mark = fetch_last_insn();
      if (rtx r = expand_library_binop(mode, table, op0, op1, libfunc)) return r;
      truncate_insn_chain_after(mark);
    }
  }
  // 10. The operation in a wider mode.
  if ((method == method_widen || method == method_library_widen || method == method_must_widen) &&
      widenable_class(mode)) {
    // These operations give correct low bits whatever the upper bits of their inputs hold, so the
    // extension can be left out. Right shifts, divisions and comparisons are not listed because
    // upper bits reach their results.
    const bool noExtend = cls == MODE_INT && (is_table(table, kOpAnd) || is_table(table, kOpIor) ||
                                              is_table(table, kOpXor) || is_table(table, kOpAdd) ||
                                              is_table(table, kOpSub) || is_table(table, kOpMul) ||
                                              is_table(table, kOpAshl));
    for (machine_mode wider = GET_MODE_WIDER_MODE(mode); wider != VOIDmode;
         wider = GET_MODE_WIDER_MODE(wider)) {
      // The walk goes from narrow to wide and skips modes that have neither a pattern nor, where
      // the method permits it, a library routine.
      if (!has_pattern(table, wider) &&
          !(method == method_library_widen && optab_library_function(table, wider)))
        continue;
      mark = fetch_last_insn();
      rtx x0 = widen_operand(op0, wider, mode, unsignedp, noExtend);
      // The count of a left shift is still extended properly: all of its bits matter, and garbage
      // above the narrow part would change the distance.
      rtx x1 = widen_operand(op1, wider, mode, unsignedp, noExtend && !is_table(table, kOpAshl));
      // The recursive call gets a method that does not widen, because this loop already visits the
      // wider modes in turn.
      rtx r =
          expand_binary_operation(wider, table, x0, x1, nullptr, unsignedp,
                                  method == method_library_widen ? method_library : method_direct);
      if (r) return narrow_result(mode, r, target);
      truncate_insn_chain_after(mark);
    }
  }
  // 11. Nothing worked.
  truncate_insn_chain_after(entry);
  return nullptr;
}

// The table is looked up by RTL code. A code without a table, or beyond the slots, is an internal
// failure and not an ordinary null result, so callers must pass codes that have one.
rtx expand_simple_binop(machine_mode mode, rtx_code code, rtx op0, rtx op1, rtx target,
                        int32_t unsignedp, int32_t method) {
  compiler_optab_band* b = optab_band();
  optab table = b && int(code) < kRtxCodeSlots ? b->byRtxCode[code] : nullptr;
  if (!table) {
    fail(__LINE__, "expand_simple_binop");
    return nullptr;
  }
  return expand_binary_operation(mode, table, op0, op1, target, unsignedp, method);
}

rtx simplify_expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                                     int32_t unsignedp, int32_t method) {
  // Two constants are folded directly when the simplifier can do it, so nothing is emitted;
  // otherwise the normal expansion follows.
  if (table && op0 && op1 && GET_RTX_CLASS(GET_CODE(op0)) == RTX_CONST_OBJ &&
      GET_RTX_CLASS(GET_CODE(op1)) == RTX_CONST_OBJ && table->code) {
    if (rtx r = simplify_binary_operation(rtx_code(table->code), mode, op0, op1)) return r;
  }
  return expand_binary_operation(mode, table, op0, op1, target, unsignedp, method);
}

// Guarantees that the value ends up in target, unlike the plain expander, so target must not be
// null. On false the target has not been set by a final move.
bool force_expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                                   int32_t unsignedp, int32_t method) {
  rtx x = expand_binary_operation(mode, table, op0, op1, target, unsignedp, method);
  if (!x) return false;
  if (x != target) emit_move_insn(target, x);
  return true;
}

// For operations that have separate signed and unsigned tables. An unsigned value that is
// zero-extended to a wider mode is never negative there, so a signed wide insn can serve: 65535
// stays 65535 in SImode and a signed division by 2 gives 32767.
rtx expand_binary_either_sign(machine_mode mode, optab uoptab, optab soptab, rtx op0, rtx op1,
                              rtx target, int32_t unsignedp, int32_t method) {
  optab direct = unsignedp ? uoptab : soptab;
  if (rtx r = expand_binary_operation(mode, direct, op0, op1, target, unsignedp, method_direct))
    return r;
  if (method == method_direct || !soptab) return nullptr;
  // The signed table without the mode's pattern and without a library.
  int32_t codes[kRtlModes];
  for (int m = 0; m < kRtlModes; ++m) codes[m] = optab_handler(soptab, machine_mode(m));
  // The mode's own signed entry has to be hidden, since at the original width a signed operation
  // would read the 16-bit value 65535 as -1.
  codes[mode] = kInsnCodeNone;
  // The copy and its code array live on this stack frame, so they are valid only for the calls
  // below.
  optab_record copy = *soptab;
  copy.insnCodes = codes;
  copy.generator = nullptr;
  copy.libraryName = nullptr;
  rtx r = expand_binary_operation(mode, &copy, op0, op1, target, unsignedp, method_widen);
  // Wider unsigned patterns come after the signed ones, and only for unsigned operands.
  if (!r && unsignedp)
    r = expand_binary_operation(mode, uoptab, op0, op1, target, unsignedp, method_widen);
  if (!r && method != method_widen)
    r = expand_binary_operation(mode, direct, op0, op1, target, unsignedp, method_library);
  if (!r && method != method_library) {
    r = expand_binary_operation(mode, &copy, op0, op1, target, unsignedp, method);
    if (!r && unsignedp)
      r = expand_binary_operation(mode, uoptab, op0, op1, target, unsignedp, method);
  }
  return r;
}

namespace {

// The one-operand counterpart of the direct binary attempt: fit the operand, call the generator,
// and on refusal go back to the caller's mark.
rtx expand_unary_operation_directly(machine_mode mode, optab table, rtx op0, rtx target,
                                    int32_t unsignedp, rtx mark) {
  const insn_pattern* p = optab_pattern(table, mode);
  if (!p || !p->generator) return nullptr;
  const machine_mode mode0 = operand_mode(p, 1), tmode = operand_mode(p, 0);
  rtx xop0 = op0;
  if (mode0 != VOIDmode && GET_MODE(xop0) != VOIDmode && GET_MODE(xop0) != mode0)
    xop0 = convert_modes(mode0, GET_MODE(xop0), xop0, unsignedp);
  if (!operand_accepts(p, 1, xop0)) xop0 = copy_to_mode_reg(mode0 != VOIDmode ? mode0 : mode, xop0);
  const machine_mode rmode = tmode != VOIDmode ? tmode : mode;
  rtx temp = target && GET_MODE(target) == rmode ? target : gen_reg_rtx(rmode);
  if (!operand_accepts(p, 0, temp)) temp = gen_reg_rtx(rmode);
  rtx pat = p->generator(temp, xop0, nullptr, nullptr, nullptr);
  if (!pat) {
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  if (is_insn_list(pat) && !add_equal_note(pat, temp, rtx_code(table->code), xop0, nullptr)) {
    truncate_insn_chain_after(mark);
    // As for two operands, the retry without a target gets a new pseudo that cannot overlap the
    // input, so it happens at most once.
    return expand_unary_operation(mode, table, op0, nullptr, unsignedp);
  }
  emit_insn_at_end(pat);
  return temp;
}

// abs by clearing the sign bit, neg by flipping it, on the value seen as
// an integer of the same size.
rtx expand_absneg_by_sign_bit(rtx_code code, machine_mode mode, rtx op0, rtx target) {
  if (GET_MODE_CLASS(mode) != MODE_FLOAT) return nullptr;
  const real_format_desc* f = real_format_for_mode(mode);
  // Flipping the sign bit is a correct negation only in a format that can express a negative zero,
  // since 0.0 would otherwise become a value the format does not have. Clearing the bit for abs
  // does not need this.
  if (!f || f->signBitWrite < 0 || (code == NEG && !f->hasSignedZero)) return nullptr;
  const machine_mode imode = integer_mode_of_bits(GET_MODE_BITSIZE(mode), true);
  if (imode == VOIDmode) return nullptr;
  // A sign bit outside the integer would give no mask at all.
  if (uint32_t(f->signBitWrite) >= GET_MODE_BITSIZE(imode)) return nullptr;
  // For a 32-bit float with sign bit 31 the mask is 0x80000000, held as -2147483648 in SImode. abs
  // then uses AND with 0x7FFFFFFF and neg uses XOR with the mask.
  const int64_t mask = trunc_int_for_mode(int64_t(1) << f->signBitWrite, imode);
  if (!target || target == op0 || GET_MODE(target) != mode) target = gen_reg_rtx(mode);
  rtx mark = fetch_last_insn();
  rtx as_int = gen_lowpart_general(imode, op0);
  if (!as_int) return nullptr;
  rtx r = code == ABS
              ? expand_binary_operation(imode, optab_table(kOpAnd), as_int,
                                        get_const_int(trunc_int_for_mode(~mask, imode)), nullptr, 1,
                                        method_library_widen)
              : expand_binary_operation(imode, optab_table(kOpXor), as_int, get_const_int(mask),
                                        nullptr, 1, method_library_widen);
  if (!r) {
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  rtx back = lowpart_subreg_maybe_copy(mode, r, imode);
  if (!back) return nullptr;
  emit_move_insn(target, back);
  return target;
}

// Tries the wider modes in turn. Without allowLibrary only a wider pattern counts and it is used
// directly; with it the full unary expander runs in the wider mode, so that mode's replacements
// and library routine can serve as well.
rtx widen_unary(machine_mode mode, optab table, rtx op0, rtx target, int32_t unsignedp,
                bool allowLibrary) {
  const mode_class cls = GET_MODE_CLASS(mode);
  const bool isClz = is_table(table, kOpClz);
  for (machine_mode wider = GET_MODE_WIDER_MODE(mode); wider != VOIDmode;
       wider = GET_MODE_WIDER_MODE(wider)) {
    if (!has_pattern(table, wider) && !(allowLibrary && optab_library_function(table, wider)))
      continue;
    rtx mark = fetch_last_insn();
    rtx x0 = widen_operand(op0, wider, mode, unsignedp, is_table(table, kOpNeg) && cls == MODE_INT);
    rtx r = allowLibrary
                ? expand_unary_operation(wider, table, x0, nullptr, unsignedp)
                : expand_unary_operation_directly(wider, table, x0, nullptr, unsignedp, mark);
    // The wide count includes the added leading bits, which are subtracted again: the 16-bit value
    // 1 has 31 leading zeros in SImode, and 31 - 16 = 15.
    if (r && isClz) {
      r = expand_binary_operation(wider, optab_table(kOpSub), r,
                                  get_const_int(GET_MODE_BITSIZE(wider) - GET_MODE_BITSIZE(mode)),
                                  nullptr, 1, method_library_widen);
    }
    if (r) return narrow_result(mode, r, target);
    truncate_insn_chain_after(mark);
  }
  return nullptr;
}

// x & -x keeps only the lowest set bit, and its position is the width less 1 less its leading
// zeros. For 8 in 32 bits: 8 & -8 = 8, clz = 28, 31 - 28 = 3. Zero has no set bit, so a caller
// that needs a defined answer for it must handle it separately, as the ffs step does.
rtx expand_ctz_by_clz(machine_mode mode, rtx op0, rtx target) {
  if (!has_pattern(optab_table(kOpClz), mode)) return nullptr;
  rtx mark = fetch_last_insn();
  rtx neg = expand_unary_operation(mode, optab_table(kOpNeg), op0, nullptr, 1);
  rtx low =
      neg ? expand_binary_operation(mode, optab_table(kOpAnd), op0, neg, nullptr, 1, method_direct)
          : nullptr;
  rtx clz = low ? expand_unary_operation(mode, optab_table(kOpClz), low, nullptr, 1) : nullptr;
  rtx r = clz ? expand_binary_operation(mode, optab_table(kOpSub),
                                        get_const_int(GET_MODE_BITSIZE(mode) - 1), clz, target, 1,
                                        method_direct)
              : nullptr;
  if (!r) {
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  if (rtx last = fetch_last_insn())
    set_unique_reg_note(last, REG_EQUAL, new_rtx_e(CTZ, mode, copy_rtx(op0)));
  return r;
}

// Refuses modes where the sign of zero counts. The trapping negation uses the trapping
// subtraction, so overflow detection is kept. The method decides how far the subtraction may go,
// and the callers first ask for patterns alone.
rtx expand_neg_by_subtraction(machine_mode mode, optab table, rtx op0, rtx target,
                              int32_t unsignedp, int32_t method) {
  if (honours_signed_zeros(mode)) return nullptr;
  rtx zero = const_tiny_rtx(0, mode);
  if (!zero) return nullptr;
  optab sub = optab_table(is_table(table, kOpNegTrapping) ? kOpSubTrapping : kOpSub);
  return expand_binary_operation(mode, sub, zero, op0, target, unsignedp, method);
}

}  // namespace

// Patterns of this and wider modes and the open-coded replacements come first, library routines
// after them. As with two operands, the value may lie outside target. The two-word clz and the
// library count operations return it in word mode, not in the mode of the operand.
rtx expand_unary_operation(machine_mode mode, optab table, rtx op0, rtx target, int32_t unsignedp) {
  rtx entry = fetch_last_insn();
  if (!table || !op0 || !mode_is_valid(mode)) return nullptr;
  const mode_class cls = GET_MODE_CLASS(mode);
  const bool widenable = widenable_class(mode);
  const bool twoWords = cls == MODE_INT && GET_MODE_SIZE(mode) == 2 * kWordBytes;
  // 1. The mode's own pattern.
  if (has_pattern(table, mode)) {
    if (rtx r = expand_unary_operation_directly(mode, table, op0, target, unsignedp, entry))
      return r;
  }
  rtx mark = fetch_last_insn();
  // 2. clz in a wider mode, or of a two-word value from its words.
  if (is_table(table, kOpClz)) {
    if (widenable) {
      if (rtx r = widen_unary(mode, table, op0, target, unsignedp, false)) return r;
    }
    if (twoWords && has_pattern(table, kWordMode)) {
      rtx result = target && GET_MODE(target) == kWordMode ? target : gen_reg_rtx(kWordMode);
      rtx r = in_sequence([&]() -> rtx {
        rtx hi = operand_subword_force(op0, 1, mode), lo = operand_subword_force(op0, 0, mode);
        rtx highZero = new_code_label(), done = new_code_label();
        // With a nonzero high word its count is the answer. Otherwise the jump leads to the count
        // of the low word plus 32: for 0x00000000_00010000 that is 15 + 32 = 47. Both paths must
        // leave the value in the same register, which is why each one moves it there if needed.
        emit_cmp_and_jump_insns(hi, const0_rtx(), EQ, nullptr, kWordMode, 1, highZero);
        rtx c = expand_unary_operation(kWordMode, table, hi, result, 1);
        if (!c) return nullptr;
        if (c != result) emit_move_insn(result, c);
        emit_jump_insn_at_end(md_gen_jump(done));
        // Nothing falls through an unconditional jump, and the barrier records that before the
        // label of the other path.
        emit_barrier_at_end();
        emit_label_at_end(highZero);
        rtx cl = expand_unary_operation(kWordMode, table, lo, nullptr, 1);
        rtx sum = cl ? expand_binary_operation(kWordMode, optab_table(kOpAdd), cl,
                                               get_const_int(kWordBits), result, 1, method_direct)
                     : nullptr;
        if (!sum) return nullptr;
        if (sum != result) emit_move_insn(result, sum);
        emit_label_at_end(done);
        return result;
      });
      if (r) {
        if (rtx last = fetch_last_insn())
          set_unique_reg_note(last, REG_EQUAL, new_rtx_e(CLZ, mode, copy_rtx(op0)));
        return r;
      }
    }
    truncate_insn_chain_after(mark);
  }
  // 3. bswap in a wider mode, or of a two-word value by swapped words.
  if (is_table(table, kOpBswap)) {
    for (machine_mode wider = GET_MODE_WIDER_MODE(mode); widenable && wider != VOIDmode;
         wider = GET_MODE_WIDER_MODE(wider)) {
      if (!has_pattern(table, wider)) continue;
      // The upper bits may be garbage: the wide swap takes them to the bottom and the shift drops
      // them. For 0x1234 in SImode the swap gives 0x3412 in the upper half, and shifting right by
      // 16 leaves 0x3412.
      rtx x = widen_operand(op0, wider, mode, 1, true);
      rtx s = expand_unary_operation(wider, table, x, nullptr, 1);
      rtx shifted = s ? expand_binary_operation(
                            wider, optab_table(kOpLshr), s,
                            get_const_int(GET_MODE_BITSIZE(wider) - GET_MODE_BITSIZE(mode)),
                            nullptr, 1, method_library_widen)
                      : nullptr;
      if (shifted) {
        rtx low = gen_lowpart_general(mode, shifted);
        rtx to = target && GET_MODE(target) == mode ? target : gen_reg_rtx(mode);
        emit_move_insn(to, low);
        return to;
      }
      truncate_insn_chain_after(mark);
      // Only the first wider mode with a pattern is tried; if it fails, the two-word form is next.
      break;
    }
    if (twoWords && has_pattern(table, kWordMode)) {
      rtx result = fresh_target(mode, target, op0, nullptr);
      rtx r = in_sequence([&]() -> rtx {
        for (uint32_t i = 0; i < 2; ++i) {
          rtx w = operand_subword_force(op0, i, mode),
              t = operand_subword(result, 1 - i, true, mode);
          rtx x = w && t ? expand_unary_operation(kWordMode, table, w, t, 1) : nullptr;
          if (!x) return nullptr;
          if (x != t) emit_move_insn(t, x);
        }
        return result;
      });
      if (r) return r;
    }
    truncate_insn_chain_after(mark);
  }
  // 4. Other tables in a wider mode with a pattern.
  if (widenable && !is_table(table, kOpClz) && !is_table(table, kOpBswap)) {
    // Restricted to patterns at this point, so that a replacement in the mode itself is preferred
    // to a library routine in a wider one.
    if (rtx r = widen_unary(mode, table, op0, target, unsignedp, false)) return r;
  }
  // 5. Bitwise not word by word.
  if (is_table(table, kOpNot) && cls == MODE_INT && GET_MODE_SIZE(mode) > kWordBytes &&
      has_pattern(table, kWordMode)) {
    rtx result = fresh_target(mode, target, op0, nullptr);
    rtx r = in_sequence([&]() -> rtx {
      for (uint32_t i = 0; i < GET_MODE_SIZE(mode) / kWordBytes; ++i) {
        rtx w = operand_subword_force(op0, i, mode), t = operand_subword(result, i, true, mode);
        rtx x = w && t ? expand_unary_operation(kWordMode, table, w, t, unsignedp) : nullptr;
        if (!x) return nullptr;
        if (x != t) emit_move_insn(t, x);
      }
      return result;
    });
    if (r) return r;
    truncate_insn_chain_after(mark);
  }
  // 6. Negation by the sign bit, or as 0 - x where zero has no sign.
  if (is_table(table, kOpNeg) || is_table(table, kOpNegTrapping)) {
    // The sign-bit form works for float modes that keep signed zeros, which the subtraction below
    // refuses.
    if (cls == MODE_FLOAT) {
      if (rtx r = expand_absneg_by_sign_bit(NEG, mode, op0, target)) return r;
    }
    if (rtx r = expand_neg_by_subtraction(mode, table, op0, target, unsignedp, method_direct))
      return r;
    truncate_insn_chain_after(mark);
  }
  // 7. parity from popcount.
  if (is_table(table, kOpParity)) {
    for (machine_mode m = mode; widenable && m != VOIDmode; m = GET_MODE_WIDER_MODE(m)) {
      if (!has_pattern(optab_table(kOpPopcount), m)) continue;
      // Zero extension adds no set bits, so the wide popcount is the same. Parity is its lowest
      // bit: 7 has three set bits, and 3 & 1 = 1.
      rtx x = m == mode ? op0 : convert_modes(m, mode, op0, 1);
      rtx pc = expand_unary_operation(m, optab_table(kOpPopcount), x, nullptr, 1);
      rtx r = pc ? expand_binary_operation(m, optab_table(kOpAnd), pc, const1_rtx(), nullptr, 1,
                                           method_direct)
                 : nullptr;
      if (r) return m == mode ? r : narrow_result(mode, r, target);
      truncate_insn_chain_after(mark);
      break;
    }
  }
  // 8. ffs from ctz (or clz): the count plus 1, 0 for a zero operand.
  if (is_table(table, kOpFfs) && cls == MODE_INT) {
    rtx r = in_sequence([&]() -> rtx {
      rtx count = has_pattern(optab_table(kOpCtz), mode)
                      ? expand_unary_operation(mode, optab_table(kOpCtz), op0, nullptr, 1)
                      : expand_ctz_by_clz(mode, op0, nullptr);
      if (!count) return nullptr;
      rtx result = gen_reg_rtx(mode);
      // The count is copied into a new pseudo because it is overwritten on one path below, and the
      // register the count came in may not be ours to change.
      emit_move_insn(result, count);
      rtx nonzero = new_code_label();
      emit_cmp_and_jump_insns(op0, const0_rtx(), NE, nullptr, mode, 1, nonzero);
      // What the count gives for zero depends on the insn, so it is replaced by -1 and the final
      // addition yields 0. For 8 the count is 3 and the result 4.
      emit_move_insn(result, get_const_int(-1));
      emit_label_at_end(nonzero);
      return expand_binary_operation(mode, optab_table(kOpAdd), result, const1_rtx(), target, 0,
                                     method_direct);
    });
    if (r) {
      if (rtx last = fetch_last_insn())
        set_unique_reg_note(last, REG_EQUAL, new_rtx_e(FFS, mode, copy_rtx(op0)));
      return r;
    }
    truncate_insn_chain_after(mark);
  }
  // 9. ctz from clz.
  if (is_table(table, kOpCtz) && cls == MODE_INT) {
    if (rtx r = expand_ctz_by_clz(mode, op0, target)) return r;
  }
  // 10. A library routine: its call ends the compile.
  if (rtx libfunc = optab_library_function(table, mode)) {
    // Library routines that count bits return a word-sized integer whatever the mode of their
    // argument; the others return the argument's mode.
    const bool countOp = is_table(table, kOpFfs) || is_table(table, kOpClz) ||
                         is_table(table, kOpCtz) || is_table(table, kOpPopcount) ||
                         is_table(table, kOpParity);
    const machine_mode outmode = countOp ? kWordMode : mode;
    if (rtx r = emit_library_call_value(libfunc, nullptr, 2, outmode, 1, op0, mode)) return r;
    truncate_insn_chain_after(mark);
  }
  // 11. Wider modes with a pattern or a library routine.
  if (widenable) {
    if (rtx r = widen_unary(mode, table, op0, target, unsignedp, true)) return r;
  }
  // 12. Negation as 0 - x with every strategy of the subtraction.
  if (is_table(table, kOpNeg) || is_table(table, kOpNegTrapping)) {
    if (rtx r =
            expand_neg_by_subtraction(mode, table, op0, target, unsignedp, method_library_widen))
      return r;
  }
  truncate_insn_chain_after(entry);
  return nullptr;
}

rtx expand_simple_unop(machine_mode mode, rtx_code code, rtx op0, rtx target, int32_t unsignedp) {
  compiler_optab_band* b = optab_band();
  optab table = b && int(code) < kRtxCodeSlots ? b->byRtxCode[code] : nullptr;
  if (!table) {
    fail(__LINE__, "expand_simple_unop");
    return nullptr;
  }
  return expand_unary_operation(mode, table, op0, target, unsignedp);
}

// Tries the abs pattern, then the sign-bit mask for floats, then the maximum of x and -x, then a
// shift formula for integers. Null tells the caller that a jump is needed.
rtx expand_abs_without_jump(machine_mode mode, rtx op0, rtx target, int32_t resultUnsigned) {
  // The trapping tables are chosen only when overflow trapping is on and the result is to be
  // signed. With trapping off the flag is forced, so the plain tables are used.
  if (!flag_set_trapv()) resultUnsigned = 1;
  optab absTable = optab_table(!resultUnsigned ? kOpAbsTrapping : kOpAbs);
  const mode_class cls = GET_MODE_CLASS(mode);
  rtx entry = fetch_last_insn();
  if (rtx r = expand_unary_operation(mode, absTable, op0, target, 0)) return r;
  const bool hasSmax = has_pattern(optab_table(kOpSmax), mode);
  if (cls == MODE_FLOAT) {
    if (rtx r = expand_absneg_by_sign_bit(ABS, mode, op0, target)) return r;
    if (!hasSmax) return nullptr;
  }
  // With signed zeros the maximum of -0.0 and 0.0 could be either one, while abs has to give 0.0,
  // so this form is skipped.
  if (hasSmax && !honours_signed_zeros(mode)) {
    rtx mark = fetch_last_insn();
    rtx t = expand_unary_operation(mode, optab_table(resultUnsigned ? kOpNeg : kOpNegTrapping), op0,
                                   nullptr, 0);
    rtx r = t ? expand_binary_operation(mode, optab_table(kOpSmax), op0, t, target, 0, method_widen)
              : nullptr;
    if (r) return r;
    truncate_insn_chain_after(mark);
  }
  if (cls != MODE_INT) {
    truncate_insn_chain_after(entry);
    return nullptr;
  }
  rtx mark = fetch_last_insn();
  // An arithmetic shift by the width less 1 gives 0 or -1, and (sign ^ x) - sign is then the
  // absolute value. For -5: sign = -1, -1 ^ -5 = 4, 4 - (-1) = 5. For a positive x both steps
  // change nothing.
  rtx sign =
      expand_shift(tree_code::rshift_expr, mode, op0,
                   build_int_cst_type(integer_type_node(), GET_MODE_BITSIZE(mode) - 1), nullptr, 0);
  rtx x = sign ? expand_binary_operation(mode, optab_table(kOpXor), sign, op0, target, 0,
                                         method_library_widen)
               : nullptr;
  rtx r = x ? expand_binary_operation(mode, optab_table(resultUnsigned ? kOpSub : kOpSubTrapping),
                                      x, sign, target, 0, method_library_widen)
            : nullptr;
  if (!r) truncate_insn_chain_after(mark);
  return r;
}

rtx expand_abs_with_jump(machine_mode mode, rtx op0, rtx target, int32_t resultUnsigned,
                         bool safe) {
  if (rtx r = expand_abs_without_jump(mode, op0, target, resultUnsigned)) return r;
  if (!flag_set_trapv()) resultUnsigned = 1;
  // The target is written before the comparison and again after it, so it can serve only if it is
  // a pseudo of the right mode and the caller vouches for it with safe. Anything else is replaced
  // by a new pseudo, which is then returned.
  if (!target || GET_CODE(target) != REG || GET_MODE(target) != mode || !safe ||
      REGNO(target) < kFirstPseudoRegister)
    target = gen_reg_rtx(mode);
  emit_move_insn(target, op0);
  rtx skip = new_code_label();
  // A signed test for x >= 0 jumps over the negation, so only negative values are negated, in
  // place.
  do_compare_rtx_and_jump(target, const_tiny_rtx(0, mode) ? const_tiny_rtx(0, mode) : const0_rtx(),
                          GE, 0, mode, nullptr, nullptr, skip);
  rtx n = expand_unary_operation(mode, optab_table(resultUnsigned ? kOpNeg : kOpNegTrapping),
                                 target, target, 0);
  if (n && n != target) emit_move_insn(target, n);
  emit_label_at_end(skip);
  return target;
}

// There is no replacement strategy for three operands, so a missing pattern or a refusing
// generator is an internal failure. Callers must check that the mode has the pattern first.
rtx expand_ternary_op(machine_mode mode, optab table, rtx op0, rtx op1, rtx op2, rtx target,
                      int32_t unsignedp) {
  const insn_pattern* p = optab_pattern(table, mode);
  if (!p || !p->generator) {
    fail(__LINE__, "expand_ternary_op");
    return nullptr;
  }
  rtx ops[3] = {op0, op1, op2};
  for (int i = 0; i < 3; ++i) {
    const machine_mode m = operand_mode(p, i + 1);
    if (m != VOIDmode && GET_MODE(ops[i]) != VOIDmode && GET_MODE(ops[i]) != m)
      ops[i] = convert_modes(m, GET_MODE(ops[i]), ops[i], unsignedp);
    if (!operand_accepts(p, i + 1, ops[i]))
      ops[i] = copy_to_mode_reg(m != VOIDmode ? m : mode, ops[i]);
  }
  const machine_mode rmode = operand_mode(p, 0) != VOIDmode ? operand_mode(p, 0) : mode;
  rtx temp = target && operand_accepts(p, 0, target) ? target : gen_reg_rtx(rmode);
  rtx pat = p->generator(temp, ops[0], ops[1], ops[2], nullptr);
  if (!pat) {
    fail(__LINE__, "expand_ternary_op");
    return nullptr;
  }
  emit_insn_at_end(pat);
  return temp;
}

// The pattern is checked before the operands are expanded, so an unsupported mode fails without
// having emitted their insns. Only the two vector shift codes have a table here.
rtx expand_vec_shift_expr(tree exp, rtx target) {
  const tree_code code = tree_code_of(exp);
  optab table = code == tree_code::vec_lshift_expr   ? optab_table(kOpVecShl)
                : code == tree_code::vec_rshift_expr ? optab_table(kOpVecShr)
                                                     : nullptr;
  const machine_mode mode = type_mode(tree_type_of(exp));
  const insn_pattern* p = table ? optab_pattern(table, mode) : nullptr;
  if (!p || !p->generator) {
    fail(__LINE__, "expand_vec_shift_expr");
    return nullptr;
  }
  rtx ops[2] = {expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, 0),
                expand_expr(tree_operand(exp, 1), nullptr, VOIDmode, 0)};
  for (int i = 0; i < 2; ++i)
    if (!operand_accepts(p, i + 1, ops[i])) ops[i] = force_into_reg(operand_mode(p, i + 1), ops[i]);
  rtx temp = target && operand_accepts(p, 0, target) ? target : gen_reg_rtx(mode);
  rtx pat = p->generator(temp, ops[0], ops[1], nullptr, nullptr);
  if (!pat) {
    fail(__LINE__, "expand_vec_shift_expr");
    return nullptr;
  }
  emit_insn_at_end(pat);
  return temp;
}

// Computes two results with one insn, such as a quotient with its remainder. At least one target
// must be given, since the mode comes from it; the pattern takes the first result as operand 0,
// the inputs as 1 and 2, and the second result as operand 3.
bool expand_twoval_binop(optab table, rtx op0, rtx op1, rtx target0, rtx target1,
                         int32_t unsignedp) {
  const machine_mode mode = GET_MODE(target0 ? target0 : target1);
  rtx entry = fetch_last_insn();
  if (const insn_pattern* p = optab_pattern(table, mode); p && p->generator) {
    rtx x0 = op0, x1 = op1;
    const machine_mode m0 = operand_mode(p, 1), m1 = operand_mode(p, 2);
    if (m0 != VOIDmode && GET_MODE(x0) != VOIDmode && GET_MODE(x0) != m0)
      x0 = convert_modes(m0, GET_MODE(x0), x0, unsignedp);
    if (m1 != VOIDmode && GET_MODE(x1) != VOIDmode && GET_MODE(x1) != m1)
      x1 = convert_modes(m1, GET_MODE(x1), x1, unsignedp);
    if (!operand_accepts(p, 1, x0)) x0 = copy_to_mode_reg(m0 != VOIDmode ? m0 : mode, x0);
    if (!operand_accepts(p, 2, x1)) x1 = copy_to_mode_reg(m1 != VOIDmode ? m1 : mode, x1);
    // The pattern always writes both results, so an unwanted one gets a pseudo of its own. Targets
    // given by the caller must already satisfy the pattern, since they are not replaced here.
    if (!target0) target0 = gen_reg_rtx(mode);
    if (!target1) target1 = gen_reg_rtx(mode);
    if (!operand_accepts(p, 0, target0) || !operand_accepts(p, 3, target1)) {
      fail(__LINE__, "expand_twoval_binop");
      return false;
    }
    if (rtx pat = p->generator(target0, x0, x1, target1, nullptr)) {
      emit_insn_at_end(pat);
      return true;
    }
    truncate_insn_chain_after(entry);
  }
  if (widenable_class(mode)) {
    for (machine_mode wider = GET_MODE_WIDER_MODE(mode); wider != VOIDmode;
         wider = GET_MODE_WIDER_MODE(wider)) {
      if (!has_pattern(table, wider)) continue;
      // The wide results go to new pseudos and are narrowed afterwards, and only for the targets
      // that exist.
      rtx t0 = gen_reg_rtx(wider), t1 = gen_reg_rtx(wider);
      rtx x0 = convert_modes(wider, mode, op0, unsignedp),
          x1 = convert_modes(wider, mode, op1, unsignedp);
      if (expand_twoval_binop(table, x0, x1, t0, t1, unsignedp)) {
        if (target0) convert_move(target0, t0, unsignedp);
        if (target1) convert_move(target1, t1, unsignedp);
        return true;
      }
      truncate_insn_chain_after(entry);
    }
  }
  truncate_insn_chain_after(entry);
  return false;
}

bool expand_twoval_binop_libfunc(optab table, rtx op0, rtx op1, rtx target0, rtx target1,
                                 rtx_code code) {
  // Exactly one target must be given: both missing or both present is an internal failure.
  if (!target0 == !target1) {
    fail(__LINE__, "expand_twoval_binop_libfunc");
    return false;
  }
  const machine_mode mode = GET_MODE(op0);
  rtx libfunc = optab_library_function(table, mode);
  if (!libfunc) return false;
  // The return mode is the smallest integer mode with at least twice the operand's bits: DImode
  // for 32-bit operands.
  const machine_mode wide = integer_mode_of_bits(2 * GET_MODE_BITSIZE(mode), false);
  rtx r = emit_library_call_value(libfunc, nullptr, 2, wide, 2, op0, mode, op1, mode);
  (void)code;
  return r != nullptr;
}

// For callers that have no alternative: a refusal by the trying form becomes an internal failure.
void emit_unop_insn(int32_t icode, rtx target, rtx op0, rtx_code code) {
  if (!try_emit_unop_insn(icode, target, op0, code)) fail(__LINE__, "emit_unop_insn");
}

bool try_emit_unop_insn(int32_t icode, rtx target, rtx op0, rtx_code code) {
  const insn_pattern* p = insn_pattern_of_code(icode);
  if (!p || !p->generator || !target || !op0) return false;
  const machine_mode m0 = operand_mode(p, 1);
  if (m0 != VOIDmode && GET_MODE(op0) != VOIDmode && GET_MODE(op0) != m0)
    op0 = convert_modes(m0, GET_MODE(op0), op0, 0);
  if (!operand_accepts(p, 1, op0))
    op0 = copy_to_mode_reg(m0 != VOIDmode ? m0 : GET_MODE(target), op0);
  rtx temp = operand_accepts(p, 0, target) ? target : gen_reg_rtx(GET_MODE(target));
  rtx pat = p->generator(temp, op0, nullptr, nullptr, nullptr);
  if (!pat) return false;
  // The answer is ignored because the note is only extra information. When it cannot be stated
  // truthfully none is attached, and the insns stay valid.
  if (is_insn_list(pat) && code != UNKNOWN) add_equal_note(pat, temp, code, op0, nullptr);
  emit_insn_at_end(pat);
  if (temp != target) emit_move_insn(target, temp);
  return true;
}

// Attaches to the last insn the fact that target equals the operation on the operands. False means
// only that the insns overwrite an operand too early and should be generated again with another
// target; cases where no note applies return true, so callers carry on.
bool add_equal_note(rtx insns, rtx target, rtx_code code, rtx op0, rtx op1) {
  if (!insns || !is_insn_list(insns)) return true;
  const rtx_class cls = GET_RTX_CLASS(code);
  if ((cls != RTX_UNARY && cls != RTX_BIN_ARITH && cls != RTX_COMM_ARITH) ||
      GET_CODE(target) == ZERO_EXTRACT)
    return true;
  rtx last = insns;
  while (NEXT_INSN(last)) last = NEXT_INSN(last);
  if (last->code != INSN) return true;
  rtx set = single_set(last);
  if (!set) return true;
  rtx dest = XEXP(set, 0);
  // The note describes the destination of the last insn, so it is added only if that insn really
  // sets target, directly or as a strict low part.
  if (!rtx_same_p(dest, target) &&
      !(GET_CODE(dest) == STRICT_LOW_PART && rtx_same_p(XEXP(dest, 0), target)))
    return true;
  // When target is also an operand, an earlier insn that sets it would change the operand's value
  // before the note is read. If only the last insn sets it, the note still refers to the old value
  // and is correct.
  if (reg_overlap_mentioned_p(target, op0) || (op1 && reg_overlap_mentioned_p(target, op1))) {
    for (rtx insn = insns; insn != last; insn = NEXT_INSN(insn))
      if (insn_sets_reg(target, insn)) return false;
  }
  // The operands are copied so that the note does not share rtx structure with the insns, where a
  // later change to one would alter the other.
  rtx note = cls == RTX_UNARY ? new_rtx_e(code, GET_MODE(target), copy_rtx(op0))
                              : new_rtx_ee(code, GET_MODE(target), copy_rtx(op0), copy_rtx(op1));
  set_unique_reg_note(last, REG_EQUAL, note);
  return true;
}

// Reached only after a library call, which never returns here.
void emit_library_call_block(rtx insns, rtx target, rtx result, rtx equivalent) {
  emit_list(insns);
  // The note needs a register destination, so a target that is not a register is filled by a
  // second move from temp.
  rtx temp = target && GET_CODE(target) == REG ? target : gen_reg_rtx(GET_MODE(result));
  rtx move = emit_move_insn(temp, result);
  if (move && equivalent && has_pattern(optab_table(kOpMove), GET_MODE(temp)))
    set_unique_reg_note(move, REG_EQUAL, equivalent);
  if (target && temp != target) emit_move_insn(target, temp);
}

void emit_indirect_jump_insn(rtx address) {
  const insn_pattern* p = insn_pattern_of_code(kInsnCode_indirect_jump);
  if (!p || !p->generator) return;
  if (!operand_accepts(p, 0, address)) address = copy_to_mode_reg(SImode, address);
  emit_jump_insn_at_end(p->generator(address, nullptr, nullptr, nullptr, nullptr));
  // Control never continues past an indirect jump, and the barrier says so to the passes that read
  // the chain.
  emit_barrier_at_end();
}

// Returns the insns of the move without adding them to the current chain, so the caller decides
// where they go.
rtx gen_move_insn_sequence(rtx destination, rtx source) {
  begin_insn_sequence();
  emit_move_insn(destination, source);
  rtx insns = fetch_first_insn();
  finish_insn_sequence();
  return insns;
}

rtx lowpart_subreg_maybe_copy(machine_mode mode, rtx x, machine_mode xmode) {
  // The mode carried by x itself wins over the argument, which matters only for constants, as they
  // have none.
  if (GET_MODE(x) != VOIDmode) xmode = GET_MODE(x);
  rtx r = simplify_or_make_subreg(mode, x, xmode, 0);
  if (!r) {
    // An expression that cannot be viewed in the other mode directly is copied into a register, of
    // which a SUBREG can normally be taken. The copy may emit an insn, and a second refusal is an
    // internal failure.
    x = force_into_reg(xmode, x);
    r = simplify_or_make_subreg(mode, x, xmode, 0);
  }
  if (!r) fail(__LINE__, "lowpart_subreg_maybe_copy");
  return r;
}
