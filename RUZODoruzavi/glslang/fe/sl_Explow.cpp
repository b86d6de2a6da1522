// The expanders' small services: constants cut to a mode's width and added
// to addresses, sizes of expressions, legitimate memory addresses, values
// forced into pseudo registers with their pointer marks, the registers of
// function values and the tree code of an RTL arithmetic code.
#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expand.h"
#include "fe/function_record.h"
#include "fe/insn_patterns.h"
#include "fe/langhooks.h"
#include "fe/recog.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/double_word.h"
#include "fe_gen/tree_codes.h"

namespace {

// Rewrites sizes, constants and addresses into forms that the insn patterns and the target's
// address check accept, emitting insns where a value has to be computed. memory_address is the
// main path: it forces address parts into registers, then tries gentler or stronger rewrites until
// address_is_legitimate agrees, with split_constant_term and force_into_reg doing the work.
// Results may share rtx with the input, so the helpers build new nodes instead of changing the
// ones passed in. Broken expectations are reported through fail, after which a usable fallback is
// still returned.
void fail(int line, const char* function) { report_internal_failure(kExplowSourceFile, line, function); }

bool isConstant(const_rtx x) { return x && GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

bool isRegister(const_rtx x) { return x && x->code == REG; }

// The alignment of the object a symbol names, in bits.
uint32_t symbolAlignment(rtx symbol) {
  // Without a declaration to consult, only byte alignment (8 bits) is claimed; a declared
  // alignment of zero is treated the same way.
  if (RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P)) return 8;
  tree decl = SYMBOL_REF_DECL(symbol);
  if (!decl || !tree_is_decl(decl)) return 8;
  const uint32_t a = tree_as<tree_decl_common>(decl)->align;
  return a ? a : 8;
}

// The pointer marks of a register that now holds x.
void markPointer(rtx reg, rtx x) {
  // Hard registers are skipped: marks are put on pseudo registers only.
  if (!isRegister(reg) || REGNO(reg) < kFirstPseudoRegister) return;
  switch (x->code) {
    case SYMBOL_REF: mark_reg_pointer(reg, symbolAlignment(x)); break;
    case LABEL_REF: mark_reg_pointer(reg, 8); break;
    case CONST: {
      rtx sum = XEXP(x, 0);
      if (sum->code == PLUS && XEXP(sum, 0)->code == SYMBOL_REF && XEXP(sum, 1)->code == CONST_INT) {
        uint32_t a = symbolAlignment(XEXP(sum, 0));
        const int64_t k = INTVAL(XEXP(sum, 1));
        if (k != 0) {
          // The lowest set bit of the offset limits the alignment that survives it. A symbol
          // aligned to 128 bits plus 12 gives low = 4, so the sum is marked as 32-bit aligned.
          const uint64_t low = uint64_t(k) & (~uint64_t(k) + 1);
          if (low * 8 < a) a = uint32_t(low * 8);
        }
        mark_reg_pointer(reg, a);
      }
      break;
    }
    case MEM:
      if (RTX_FLAG(x, MEM_POINTER)) mark_reg_pointer(reg, 0);
      break;
    default: break;
  }
}

}  // namespace

// Returns value cut to the mode's width and sign-extended back to 64 bits, the form in which
// integer constants are kept. BImode is the exception and yields 0 or 1.
int64_t trunc_int_for_mode(int64_t value, machine_mode mode) {
  const mode_class c = GET_MODE_CLASS(mode);
  if (c != MODE_INT && c != MODE_PARTIAL_INT) {
    fail(__LINE__, "trunc_int_for_mode");
    return value;
  }
  if (mode == BImode) return value & 1;
  if (GET_MODE_SIZE(mode) >= 8) return value;
  const uint32_t bits = GET_MODE_BITSIZE(mode);
  const uint64_t sign = uint64_t(1) << (bits - 1);
  const uint64_t low = static_cast<uint64_t>(value) & ((sign << 1) - 1);
  // Flipping the sign bit and subtracting it extends the sign without a branch: for 200 in an
  // 8-bit mode, 0xC8 ^ 0x80 is 72, and 72 - 128 gives -56.
  return static_cast<int64_t>((low ^ sign) - sign);
}

// Folds c into x as deeply as it can, peeling CONST wrappers and constant addends in the loop;
// whatever is left of c is added by a PLUS at the end.
rtx add_constant_to_rtx(rtx x, int64_t c) {
  if (c == 0) return x;
  const machine_mode mode = GET_MODE(x);
  bool wrap = false;
  for (;;) {
    switch (x->code) {
      case CONST_INT: return get_const_int(INTVAL(x) + c);
      case CONST_DOUBLE: {
        uint64_t lv;
        int64_t hv;
        // c is widened to two words, so a negative c needs a high word of all ones.
        double_word_add(uint64_t(x->fld[0].rt_wint), x->fld[1].rt_wint, uint64_t(c), c < 0 ? -1 : 0, &lv, &hv, false);
        return immed_double_const(int64_t(lv), hv, VOIDmode);
      }
      case CONST:
        x = XEXP(x, 0);
        wrap = true;
        continue;
      case LABEL_REF:
      case SYMBOL_REF: wrap = true; break;
      case PLUS: {
        rtx second = XEXP(x, 1);
        if (second->code == CONST_INT) {
          // The inner addend joins c and the loop goes on with the base, so (reg + 8) plus -8 ends
          // as plain reg.
          c += INTVAL(second);
          if (GET_MODE(x) != VOIDmode) c = trunc_int_for_mode(c, GET_MODE(x));
          x = XEXP(x, 0);
          continue;
        }
        if (isConstant(second)) {
          x = new_rtx_ee(PLUS, mode, XEXP(x, 0), add_constant_to_rtx(second, c));
          c = 0;
          break;
        }
        // A constant term inside x takes c.
        rtx copy = copy_rtx(x);
        // The term is replaced in place, hence the copy: x itself may be shared with other insns.
        if (rtx* term = find_constant_term_slot(&copy)) {
          *term = add_constant_to_rtx(*term, c);
          x = copy;
          c = 0;
        }
        break;
      }
      default: break;
    }
    break;
  }
  if (c != 0) x = new_rtx_ee(PLUS, mode, x, get_const_int(c));
  // A bare symbol or label needs no CONST around it, even if one was peeled off, as when adding -4
  // to CONST(symbol + 4).
  if (x->code == SYMBOL_REF || x->code == LABEL_REF) return x;
  return wrap ? new_rtx_e(CONST, mode, x) : x;
}

// Strips constant addends from the outside in: (reg + 4) + 8 returns reg with *constant set to 12.
// If nothing folds, or the terms cancel to zero, x comes back unchanged with a zero constant, so
// callers can test the result against x.
rtx split_constant_term(rtx x, rtx* constant) {
  *constant = const0_rtx();
  if (!x || x->code != PLUS) return x;
  rtx rest = x;
  rtx sum = const0_rtx();
  while (rest->code == PLUS && isConstant(XEXP(rest, 1))) {
    rtx folded = simplify_binary_operation(PLUS, GET_MODE(rest), sum, XEXP(rest, 1));
    if (!folded) break;
    sum = folded;
    rest = XEXP(rest, 0);
  }
  if (sum == const0_rtx()) return x;
  *constant = sum;
  return rest;
}

rtx expr_size(tree exp) {
  tree size = nullptr;
  if (tree_code_of(exp) == tree_code::with_size_expr) size = tree_operand(exp, 1);
  else size = lang_hooks.expr_size_hook(exp);
  if (!size) {
    fail(__LINE__, "expr_size");
    return const0_rtx();
  }
  // A size that depends on the object itself refers to it by a placeholder, which must be replaced
  // by exp before expansion.
  if (tree_contains_placeholder(size)) size = substitute_placeholder_in_expr(size, exp);
  return expand_expr(size, nullptr, type_mode(sizetype_node()), EXPAND_NORMAL);
}

// Gives the size as a number, or -1 when it is not a constant or does not fit a non-negative
// int64_t.
int64_t int_expr_size(tree exp) {
  tree size = nullptr;
  if (tree_code_of(exp) == tree_code::with_size_expr) {
    size = tree_operand(exp, 1);
    if (!size) return -1;
  } else {
    size = lang_hooks.expr_size_hook(exp);
    if (!size) {
      fail(__LINE__, "int_expr_size");
      return -1;
    }
  }
  if (tree_code_of(size) != tree_code::integer_cst || tree_as<tree_int_cst>(size)->high != 0 ||
      int64_t(tree_as<tree_int_cst>(size)->low) < 0)
    return -1;
  return int64_t(tree_as<tree_int_cst>(size)->low);
}

// Only checks the mode; x is returned as it came. VOIDmode passes because integer constants carry
// no mode.
rtx convert_memory_address(machine_mode mode, rtx x) {
  if (GET_MODE(x) != VOIDmode && GET_MODE(x) != mode) fail(__LINE__, "convert_memory_address");
  return x;
}

rtx validize_mem(rtx x) {
  if (!x || x->code != MEM) return x;
  if (address_is_legitimate(GET_MODE(x), XEXP(x, 0))) return x;
  fail(__LINE__, "validize_mem");
  return x;
}

rtx copy_into_new_reg(rtx x) {
  rtx reg = gen_reg_rtx(GET_MODE(x));
  // The computation may already land in reg, in which case the move below is skipped.
  if (!general_operand(x, VOIDmode)) x = compute_into_operand(x, reg);
  if (x != reg) emit_move_insn(reg, x);
  return reg;
}

rtx copy_to_mode_reg(machine_mode mode, rtx x) {
  if (GET_MODE(x) != mode && GET_MODE(x) != VOIDmode) {
    fail(__LINE__, "copy_to_mode_reg");
    return x;
  }
  rtx reg = gen_reg_rtx(mode);
  if (!general_operand(x, VOIDmode)) x = compute_into_operand(x, reg);
  if (x != reg) emit_move_insn(reg, x);
  return reg;
}

rtx copy_address_to_reg(rtx x) { return copy_to_mode_reg(SImode, x); }

// Unlike copy_to_mode_reg, an x that is already a register is returned itself, so the caller must
// not treat the result as a private copy.
rtx force_into_reg(machine_mode mode, rtx x) {
  if (isRegister(x)) return x;
  rtx reg;
  rtx defining;
  if (general_operand(x, mode)) {
    reg = gen_reg_rtx(mode);
    defining = emit_move_insn(reg, x);
  } else {
    rtx operand = compute_into_operand(x, nullptr);
    if (isRegister(operand)) {
      reg = operand;
      defining = fetch_last_insn();
    } else {
      reg = gen_reg_rtx(mode);
      defining = emit_move_insn(reg, operand);
    }
  }
  if (isConstant(x) && defining &&
      (defining->code == INSN || defining->code == JUMP_INSN || defining->code == CALL_INSN)) {
    // When the constant was loaded by way of something else, a REG_EQUAL note on the insn keeps
    // its value known to later passes.
    rtx set = PATTERN(defining);
    if (set && set->code == SET && XEXP(set, 0) == reg && !rtx_same_p(XEXP(set, 1), x))
      set_unique_reg_note(defining, REG_EQUAL, x);
  }
  markPointer(reg, x);
  return reg;
}

rtx force_address_parts_into_regs(rtx x) {
  switch (x->code) {
    case MEM: return force_into_reg(GET_MODE(x), x);
    case CONST_INT:
    case CONST:
    case LABEL_REF:
    case SYMBOL_REF:
      return GET_MODE(x) != VOIDmode ? force_into_reg(GET_MODE(x), x) : x;
    case PLUS:
    case MINUS:
    case MULT: {
      rtx a = force_address_parts_into_regs(XEXP(x, 0));
      rtx b = force_address_parts_into_regs(XEXP(x, 1));
      // Unchanged parts keep the original node, so pointer comparison tells callers whether
      // anything was rewritten.
      if (a == XEXP(x, 0) && b == XEXP(x, 1)) return x;
      return simplify_or_make_binary(rtx_code(x->code), SImode, a, b);
    }
    default: return x;
  }
}

rtx memory_address(machine_mode mode, rtx address) {
  rtx given = convert_memory_address(SImode, address);
  rtx x = given;
  // Unless optimizeZero is set, address parts go into registers up front, even where the given
  // address would have been legitimate.
  if (!current_compiler_proper_state()->functions.emit.optimizeZero) {
    if (x->code == CONST_INT || x->code == CONST || x->code == LABEL_REF || x->code == SYMBOL_REF)
      x = force_into_reg(SImode, x);
    else if (!isRegister(x))
      x = force_address_parts_into_regs(x);
  }
  if (!address_is_legitimate(mode, x)) {
    // Forcing parts into registers can spoil an address that was fine before, so the given form is
    // tried first.
    if (address_is_legitimate(mode, given)) {
      x = given;
    } else if (isRegister(x)) {
      x = copy_to_mode_reg(SImode, x);
    } else if (x->code == PLUS) {
      rtx constant;
      rtx rest = split_constant_term(x, &constant);
      rtx rebuilt = nullptr;
      if (rest != x) {
        // Keeps the constant as a displacement: reg * 4 + 16 becomes a new register plus 16. If
        // the target refuses that too, the whole sum is computed.
        rebuilt = new_rtx_ee(PLUS, SImode, copy_to_mode_reg(SImode, rest), constant);
        if (!address_is_legitimate(mode, rebuilt)) rebuilt = nullptr;
      }
      x = rebuilt ? rebuilt : compute_into_operand(x, nullptr);
    } else if (x->code == MINUS || x->code == MULT) {
      x = compute_into_operand(x, nullptr);
    } else {
      x = force_into_reg(SImode, x);
    }
  }
  if (!address_is_legitimate(mode, x)) {
    fail(__LINE__, "memory_address");
    return given;
  }
  // A rewritten address lives in a new rtx, so its base is marked as a pointer, claiming byte
  // alignment only, and the temporary slot records are told of the change.
  if (x != given) {
    if (isRegister(x)) mark_reg_pointer(x, 8);
    else if (x->code == PLUS && isRegister(XEXP(x, 0)) && XEXP(x, 1)->code == CONST_INT)
      mark_reg_pointer(XEXP(x, 0), 8);
    retarget_temp_slot_address(given, x);
  }
  return x;
}

machine_mode promote_mode_of(tree, machine_mode mode, int32_t*, bool) { return mode; }

rtx hard_function_value(tree type, tree function, tree, bool outgoing) {
  rtx reg = target_hook_record.function_value_hook(type, function, outgoing);
  // A BLKmode register gets the narrowest integer mode that holds the type: 3 bytes pass over
  // QImode and HImode and take SImode. The mode is set on the hook's rtx in place.
  if (isRegister(reg) && GET_MODE(reg) == BLKmode) {
    const int64_t bytes = type_size_in_bytes(type);
    machine_mode m = QImode;
    for (; m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
      if (int64_t(GET_MODE_SIZE(m)) >= bytes) break;
    if (m == VOIDmode) {
      fail(__LINE__, "hard_function_value");
      return reg;
    }
    PUT_MODE(reg, m);
  }
  return reg;
}

rtx libcall_value_reg(machine_mode mode) { return make_hard_reg(mode, 0); }

namespace {
struct rtx_tree_code {
  rtx_code rtl;
  tree_code tree;
};
// DIV maps to real division only; integer division has no entry.
constexpr rtx_tree_code kArithmeticCodes[] = {
    {PLUS, tree_code::plus_expr}, {MINUS, tree_code::minus_expr}, {MULT, tree_code::mult_expr},
    {DIV, tree_code::rdiv_expr},  {SMIN, tree_code::min_expr},    {SMAX, tree_code::max_expr},
};
}  // namespace

tree_code tree_code_for_rtx_code(rtx_code code) {
  for (const rtx_tree_code& c : kArithmeticCodes)
    if (c.rtl == code) return c.tree;
  // kTreeCodeCount means no match, so callers must check for it before using the result as a tree
  // code.
  return static_cast<tree_code>(kTreeCodeCount);
}
