// Comparisons with a jump on their result, and conversions between floats
// and integers through the tables. This target has no compare, test, branch
// or conversion pattern and cannot call a library routine, so each road
// ends in an internal failure (a failed compile) at the point it reaches;
// the compiler's own flow and conversion codes never take them.
#include "fe/calls.h"
#include "fe/emit_rtl.h"
#include "fe/expr_move.h"
#include "fe/insn_patterns.h"
#include "fe/optabs.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/thread_record.h"

namespace {

// The mode of a library call's integer result.
constexpr machine_mode kWordModeForResult = SImode;

void fail(int line, const char* routine) {
  report_internal_failure(kOptabsSourceFile, line, routine);
}

bool has_pattern(int place, machine_mode mode) {
  return optab_pattern(optab_table(place), mode) != nullptr;
}
bool is_float_class(machine_mode m) { return GET_MODE_CLASS(m) == MODE_FLOAT; }
bool is_int_class(machine_mode m) { return GET_MODE_CLASS(m) == MODE_INT; }

int32_t optimize_level() {
  const compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words.optimize : 0;
}

optab table_of_code(rtx_code code) {
  compiler_optab_band* b = optab_band();
  return b && int(code) < kRtxCodeSlots ? b->byRtxCode[code] : nullptr;
}

// A comparison the target cannot do: the compare routine of the mode,
// whose call ends the compile; a mode without one fails here.
void prepare_library_compare(rtx op0, rtx op1, machine_mode mode, int32_t unsignedp) {
  rtx libfunc = nullptr;
  if (unsignedp) libfunc = optab_library_function(optab_table(kOpUcompare), mode);
  if (!libfunc) libfunc = optab_library_function(optab_table(kOpCompare), mode);
  if (!libfunc) {
    fail(__LINE__, "prepare_cmp_insn");
    return;
  }
  emit_library_call_value(libfunc, nullptr, 2, kWordModeForResult, 2, op0, mode, op1, mode);
}

void prepare_float_lib_cmp(rtx op0, rtx op1, rtx_code code, machine_mode mode) {
  const rtx_code swapped = swap_condition(code);
  const rtx_code reversed = reverse_condition_maybe_unordered(code);
  rtx libfunc = nullptr;
  machine_mode found = VOIDmode;
  for (machine_mode m = mode; m != VOIDmode && !libfunc; m = GET_MODE_WIDER_MODE(m)) {
    if ((libfunc = optab_library_function(table_of_code(code), m))) {
      found = m;
      break;
    }
    if (swapped != UNKNOWN && (libfunc = optab_library_function(table_of_code(swapped), m))) {
      rtx t = op0;
      op0 = op1;
      op1 = t;
      code = swapped;
      found = m;
      break;
    }
    // The reversed code's routine is looked up, never used.
    if (reversed != UNKNOWN) optab_library_function(table_of_code(reversed), m);
  }
  if (!libfunc) {
    fail(__LINE__, "prepare_float_lib_cmp");
    return;
  }
  if (GET_MODE(op0) != found) op0 = convert_value_to_mode(found, op0, 0);
  if (GET_MODE(op1) != found) op1 = convert_value_to_mode(found, op1, 0);
  switch (code) {
    case UNORDERED:
    case NE:
    case EQ:
    case GT:
    case GE:
    case LT:
    case LE: break;
    default: fail(__LINE__, "prepare_float_lib_cmp"); return;
  }
  emit_library_call_value(libfunc, nullptr, 2, kWordModeForResult, 2, op0, found, op1, found);
}

// Whether a mode has a road for the comparison: a branch-on-comparison
// pattern (with a label), a test pattern (against zero), or a compare
// pattern whose jump comes from the code's branch generator.
bool has_compare_road(rtx op1, rtx_code code, machine_mode mode, machine_mode m, rtx label) {
  compiler_optab_band* b = optab_band();
  if (label && has_pattern(kOpCbranch, m)) return true;
  if (op1 == const_tiny_rtx(0, mode) && has_pattern(kOpTest, m)) return true;
  return has_pattern(kOpCompare, m) && (!label || (b && b->branchGeneratorByCode[code]));
}

// The compare or branch insns themselves. This target has no road in any
// mode, so the search always ends in the internal failure; a target with
// one would emit it here.
rtx emit_cmp_and_jump_insn_1(rtx op1, rtx_code code, machine_mode mode, rtx label) {
  for (machine_mode m = mode; m != VOIDmode; m = GET_MODE_WIDER_MODE(m)) {
    if (has_compare_road(op1, code, mode, m, label)) break;
    if (!is_int_class(m) && !is_float_class(m)) break;
  }
  fail(__LINE__, "emit_cmp_and_jump_insn_1");
  return nullptr;
}

rtx compare_and_jump(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode,
                     int32_t unsignedp, rtx label) {
  if (!op0 || !op1) {
    fail(__LINE__, "emit_cmp_and_jump_insns");
    return nullptr;
  }
  if (commutative_operands_need_swap(op0, op1)) {
    if (!label && swap_condition(code) != code) {
      fail(__LINE__, "emit_cmp_and_jump_insns");
      return nullptr;
    }
    rtx t = op0;
    op0 = op1;
    op1 = t;
    code = swap_condition(code);
  }
  if (unsignedp) code = unsigned_condition(code);
  if (optimize_level()) {
    if (GET_RTX_CLASS(GET_CODE(op0)) == RTX_CONST_OBJ && rtx_cost_estimate(op0, COMPARE, true) > 4)
      op0 = force_into_reg(mode, op0);
    if (GET_RTX_CLASS(GET_CODE(op1)) == RTX_CONST_OBJ && rtx_cost_estimate(op1, COMPARE, true) > 4)
      op1 = force_into_reg(mode, op1);
  }
  if (GET_MODE(op0) == VOIDmode && GET_MODE(op1) == VOIDmode) op0 = force_into_reg(mode, op0);
  if (mode == BLKmode) {
    if (!size) {
      fail(__LINE__, "prepare_cmp_insn");
      return nullptr;
    }
    // No block-compare pattern exists in any mode here: the comparison
    // becomes one of the first block against 0, which nothing can emit.
    return emit_cmp_and_jump_insn_1(const0_rtx(), code, mode, label);
  }
  if (!can_compare_in_mode(code, mode, 0)) {
    if (!is_float_class(mode))
      prepare_library_compare(op0, op1, mode, unsignedp);
    else
      prepare_float_lib_cmp(op0, op1, code, mode);
    return nullptr;
  }
  return emit_cmp_and_jump_insn_1(op1, code, mode, label);
}

}  // namespace

bool can_compare_in_mode(rtx_code code, machine_mode mode, int32_t purpose) {
  compiler_optab_band* b = optab_band();
  if (!b || !mode_is_valid(mode) || int(code) >= kRtxCodeSlots) return false;
  const int purposeTable = purpose == 0 ? kOpCbranch : purpose == 1 ? kOpCmov : kOpCstore;
  for (machine_mode m = mode; m != VOIDmode; m = GET_MODE_WIDER_MODE(m)) {
    if (has_pattern(kOpCompare, m)) {
      if (purpose == 0) return b->branchGeneratorByCode[code] != nullptr;
      if (purpose == 1) return true;
      return insn_pattern_of_code(b->storeFlagInsnByCode[code]) != nullptr;
    }
    if (has_pattern(purposeTable, m)) return true;
  }
  return false;
}

rtx emit_cmp_and_jump_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode,
                            int32_t unsignedp, rtx label) {
  return compare_and_jump(op0, op1, code, size, mode, unsignedp, label);
}

rtx emit_compare_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode,
                       int32_t unsignedp) {
  return compare_and_jump(op0, op1, code, size, mode, unsignedp, nullptr);
}

rtx prepare_compare_operand(int32_t icode, rtx x, int32_t opnum, machine_mode mode,
                            machine_mode wider, int32_t unsignedp) {
  if (mode != wider) x = convert_modes(wider, mode, x, unsignedp);
  const insn_pattern* p = insn_pattern_of_code(icode);
  if (!p || opnum < 0 || opnum >= p->operand_count) return x;
  const insn_operand_descriptor& d = p->operands[opnum];
  if (!d.accepts || d.accepts(x, machine_mode(d.operand_mode))) return x;
  return copy_to_mode_reg(d.operand_mode != VOIDmode ? machine_mode(d.operand_mode) : wider, x);
}

fix_insn_choice fix_insn_code(machine_mode intMode, machine_mode floatMode, int32_t unsignedp) {
  int32_t icode =
      conversion_insn_code(unsignedp ? kConvUfixTrunc : kConvSfixTrunc, intMode, floatMode);
  if (insn_pattern_of_code(icode)) return {icode, false};
  icode = conversion_insn_code(unsignedp ? kConvUfix : kConvSfix, intMode, floatMode);
  if (insn_pattern_of_code(icode) && has_pattern(kOpFtrunc, floatMode)) return {icode, true};
  return {kInsnCodeNone, false};
}

void expand_float(rtx to, rtx from, int32_t unsignedp) {
  if (!to || !from || GET_MODE(from) == VOIDmode) {
    fail(__LINE__, "expand_float");
    return;
  }
  const machine_mode toMode = GET_MODE(to);
  bool canDoSigned = false;
  // 1. A conversion pattern from the operand's mode or a wider one.
  for (machine_mode fm = toMode; fm != VOIDmode; fm = GET_MODE_WIDER_MODE(fm)) {
    for (machine_mode im = GET_MODE(from); im != VOIDmode; im = GET_MODE_WIDER_MODE(im)) {
      if (fm != toMode && real_format_significand_bits(fm) < int32_t(GET_MODE_BITSIZE(im)))
        continue;
      bool doUnsigned = unsignedp;
      int32_t icode = conversion_insn_code(unsignedp ? kConvUfloat : kConvSfloat, fm, im);
      if (!insn_pattern_of_code(icode) && unsignedp &&
          insn_pattern_of_code(conversion_insn_code(kConvSfloat, fm, im))) {
        canDoSigned = true;
        if (im != GET_MODE(from)) {
          icode = conversion_insn_code(kConvSfloat, fm, im);
          doUnsigned = false;
        }
      }
      if (!insn_pattern_of_code(icode)) continue;
      rtx x = im != GET_MODE(from) ? convert_value_to_mode(im, from, unsignedp) : from;
      rtx t = fm == toMode ? to : gen_reg_rtx(fm);
      emit_unop_insn(icode, t, x, doUnsigned ? UNSIGNED_FLOAT : FLOAT);
      if (t != to) convert_move(to, t, 0);
      return;
    }
  }
  // 2. Unsigned through the signed conversion.
  if (unsignedp && canDoSigned) {
    for (machine_mode fm = toMode; fm != VOIDmode; fm = GET_MODE_WIDER_MODE(fm))
      for (machine_mode im = GET_MODE_WIDER_MODE(GET_MODE(from)); im != VOIDmode;
           im = GET_MODE_WIDER_MODE(im))
        if (insn_pattern_of_code(conversion_insn_code(kConvSfloat, fm, im))) {
          expand_float(to, convert_value_to_mode(im, from, 1), 0);
          return;
        }
    // The sign decides at run time: a jump the target cannot make.
    emit_cmp_and_jump_insns(from, const0_rtx(), LT, nullptr, GET_MODE(from), 0, new_code_label());
    return;
  }
  // 3. The library routine, whose call ends the compile.
  if (GET_MODE_SIZE(GET_MODE(from)) < 4) from = convert_value_to_mode(SImode, from, unsignedp);
  rtx libfunc = conversion_library_function(conversion_table(unsignedp ? kConvUfloat : kConvSfloat),
                                            toMode, GET_MODE(from));
  if (!libfunc) {
    fail(__LINE__, "expand_float");
    return;
  }
  emit_library_call_value(libfunc, nullptr, 2, toMode, 1, from, GET_MODE(from));
}

void expand_fix(rtx to, rtx from, int32_t unsignedp) {
  if (!to || !from || GET_MODE(from) == VOIDmode) {
    fail(__LINE__, "expand_fix");
    return;
  }
  const machine_mode toMode = GET_MODE(to);
  // 1. A conversion pattern into the target's mode or a wider one.
  for (machine_mode im = toMode; im != VOIDmode; im = GET_MODE_WIDER_MODE(im)) {
    for (machine_mode fm = GET_MODE(from); fm != VOIDmode; fm = GET_MODE_WIDER_MODE(fm)) {
      fix_insn_choice c = fix_insn_code(im, fm, unsignedp);
      bool doUnsigned = unsignedp;
      if (c.icode == kInsnCodeNone && unsignedp && im != toMode) {
        c = fix_insn_code(im, fm, 0);
        doUnsigned = false;
      }
      if (c.icode == kInsnCodeNone) continue;
      rtx x = fm != GET_MODE(from) ? convert_value_to_mode(fm, from, 0) : from;
      if (c.truncateFirst) x = expand_unary_operation(fm, optab_table(kOpFtrunc), x, nullptr, 0);
      rtx t = im == toMode ? to : gen_reg_rtx(im);
      emit_unop_insn(c.icode, t, x, doUnsigned ? UNSIGNED_FIX : FIX);
      if (t != to) convert_move(to, t, unsignedp);
      return;
    }
  }
  // 2. Unsigned through the signed conversion: a comparison with 2^(bits-1)
  // the target cannot make.
  if (unsignedp && GET_MODE_SIZE(toMode) <= 8) {
    for (machine_mode fm = GET_MODE(from); fm != VOIDmode; fm = GET_MODE_WIDER_MODE(fm))
      if (fix_insn_code(toMode, fm, 0).icode != kInsnCodeNone) {
        emit_cmp_and_jump_insns(from, from, GE, nullptr, fm, 0, new_code_label());
        return;
      }
  }
  // 3. A target narrower than a word goes through SI.
  if (GET_MODE_SIZE(toMode) < 4) {
    rtx wide = gen_reg_rtx(SImode);
    expand_fix(wide, from, unsignedp);
    convert_move(to, wide, unsignedp);
    return;
  }
  // 4. The library routine, whose call ends the compile.
  rtx libfunc = conversion_library_function(conversion_table(unsignedp ? kConvUfix : kConvSfix),
                                            toMode, GET_MODE(from));
  if (!libfunc) {
    fail(__LINE__, "expand_fix");
    return;
  }
  emit_library_call_value(libfunc, nullptr, 2, toMode, 1, from, GET_MODE(from));
}

void expand_fixed_convert(rtx to, rtx from, int32_t unsignedp, int32_t saturating) {
  const int place = saturating ? (unsignedp ? 16 : 15) : (unsignedp ? 14 : 13);
  conversion_optab table = conversion_table(place);
  const machine_mode toMode = to ? GET_MODE(to) : VOIDmode,
                     fromMode = from ? GET_MODE(from) : VOIDmode;
  if (table && insn_pattern_of_code(conversion_insn_code(place, toMode, fromMode))) {
    emit_unop_insn(conversion_insn_code(place, toMode, fromMode), to, from, rtx_code(table->code));
    return;
  }
  rtx libfunc = conversion_library_function(table, toMode, fromMode);
  if (!libfunc) {
    fail(__LINE__, "expand_fixed_convert");
    return;
  }
  emit_library_call_value(libfunc, nullptr, 2, toMode, 1, from, fromMode);
}
