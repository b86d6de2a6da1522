// The insn recogniser: the operand predicates of the pattern table, the
// decision tree that maps a pattern back to its row, the recognition state
// and the address services around it.
#include "fe/recog.h"

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/insn_patterns.h"
#include "fe/rtl_services.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"

namespace {

crx_codegen_band& state() { return current_compiler_proper_state()->codegen; }

bool isConstantCode(rtx x) { return GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }
bool modeMatches(rtx op, machine_mode mode) { return mode == VOIDmode || GET_MODE(op) == mode; }
bool isIntegerClass(machine_mode mode) {
  return GET_MODE_CLASS(mode) == MODE_INT || GET_MODE_CLASS(mode) == MODE_PARTIAL_INT;
}
// A const_int whose value truncation to the mode keeps.
bool survivesTruncation(rtx op, machine_mode mode) {
  return op->code != CONST_INT || mode == VOIDmode || trunc_int_for_mode(INTVAL(op), mode) == INTVAL(op);
}
// Pseudo and virtual registers, and the hard registers of a class: r0 to sp.
bool usableRegister(rtx op) {
  if (op->code != REG) return false;
  return REGNO(op) >= kFirstVirtualRegister || crx_class_of_hard_register(REGNO(op)) != NO_REGS;
}
bool floatSubregWiderThanInner(rtx subreg) {
  return GET_MODE_CLASS(GET_MODE(subreg)) == MODE_FLOAT &&
         GET_MODE_SIZE(GET_MODE(subreg)) > GET_MODE_SIZE(GET_MODE(SUBREG_REG(subreg)));
}

}  // namespace

// ---- Operand predicates.

bool general_operand(rtx op, machine_mode mode) {
  if (!op) return false;
  if (mode == VOIDmode)
    mode = GET_MODE(op);
  else if (GET_MODE(op) == VOIDmode && !isIntegerClass(mode))
    return false;
  if (!survivesTruncation(op, mode)) return false;
  if (isConstantCode(op)) return GET_MODE(op) == VOIDmode || GET_MODE(op) == mode;
  if (GET_MODE(op) != mode) return false;
  if (op->code == SUBREG) {
    if (SUBREG_BYTE(op) != 0 && SUBREG_REG(op)->code == MEM) return false;
    if (floatSubregWiderThanInner(op)) return false;
    op = SUBREG_REG(op);
  }
  if (op->code == REG) return usableRegister(op);
  if (op->code == MEM) {
    if (!state().volatileOk && (op->flags & rtx_flag_table[int(rtx_flag::MEM_VOLATILE_P)].mask))
      return false;
    return address_is_legitimate(GET_MODE(op), XEXP(op, 0));
  }
  return false;
}

bool register_operand_of_mode(rtx op, machine_mode mode) {
  if (!op || !modeMatches(op, mode)) return false;
  if (op->code == SUBREG) {
    if (SUBREG_REG(op)->code == MEM) return general_operand(op, mode);
    if (floatSubregWiderThanInner(op)) return false;
    op = SUBREG_REG(op);
  }
  return usableRegister(op);
}

bool non_constant_general_operand(rtx op, machine_mode mode) {
  return general_operand(op, mode) && !isConstantCode(op);
}

bool register_or_constant_operand(rtx op, machine_mode mode) {
  if (!op) return false;
  return isConstantCode(op) ? constant_operand_of_mode(op, mode) : register_operand_of_mode(op, mode);
}

bool memory_reference_operand(rtx op, machine_mode mode) {
  return op && op->code == MEM && general_operand(op, mode);
}

bool is_const_int_of_mode(rtx op, machine_mode mode) {
  return op && op->code == CONST_INT && survivesTruncation(op, mode);
}

bool constant_operand_of_mode(rtx op, machine_mode mode) {
  if (!op || !isConstantCode(op)) return false;
  if (GET_MODE(op) == VOIDmode && mode != VOIDmode && !isIntegerClass(mode)) return false;
  if (!survivesTruncation(op, mode)) return false;
  return GET_MODE(op) == VOIDmode || modeMatches(op, mode);
}

bool scratch_or_hard_register_operand(rtx op, machine_mode mode) {
  if (!op || !modeMatches(op, mode)) return false;
  return op->code == SCRATCH || (op->code == REG && REGNO(op) <= kLastHardRegister);
}

bool crx_reg_or_symbol_operand(rtx op, machine_mode mode) {
  if (!op) return false;
  if (op->code == SYMBOL_REF) return modeMatches(op, mode);
  return register_operand_of_mode(op, mode);
}

bool is_push_mem(rtx op, machine_mode mode) {
  if (!op || op->code != MEM || !modeMatches(op, mode)) return false;
  const uint32_t size = GET_MODE_SIZE(mode);
  const uint32_t rounded = (size + 3) & ~3u;
  rtx address = XEXP(op, 0);
  rtx sp = rtl_stack_pointer();
  if (size == rounded) return address->code == PRE_DEC && XEXP(address, 0) == sp;
  if (address->code != PRE_MODIFY || XEXP(address, 0) != sp) return false;
  rtx step = XEXP(address, 1);
  return step->code == PLUS && XEXP(step, 0) == sp && XEXP(step, 1)->code == CONST_INT &&
         INTVAL(XEXP(step, 1)) == -int64_t(rounded);
}

bool crx_nonpush_memory_operand(rtx op, machine_mode mode) {
  return memory_reference_operand(op, mode) && !is_push_mem(op, mode);
}

// ---- The recognition state.

rtx* recog_operands() { return state().recogOperands; }
rtx recog_insn() { return state().recogInsn; }
void recog_disallow_volatile() { state().volatileOk = 0; }
int32_t recog_volatile_ok() { return state().volatileOk; }
void set_recog_volatile_ok(int32_t value) { state().volatileOk = value; }

// ---- The decision tree.

namespace {

struct binary_row {
  rtx_code code;
  int32_t si, sf;
  operand_predicate_fn second;  // the second operand's predicate
  bool shiftCount;              // the second operand is asked in QI
};
constexpr binary_row kBinaryRows[] = {
    {MINUS, 8, 9, register_or_constant_operand, false},
    {MULT, 10, 11, register_or_constant_operand, false},
    {AND, 12, 13, register_or_constant_operand, false},
    {IOR, 14, 15, register_or_constant_operand, false},
    {XOR, 16, 17, register_or_constant_operand, false},
    {ASHIFT, 32, 35, register_or_constant_operand, true},
    {ASHIFTRT, 33, 36, register_or_constant_operand, true},
    {LSHIFTRT, 34, 37, register_or_constant_operand, true},
    {SMIN, 24, 28, register_operand_of_mode, false},
    {SMAX, 22, 26, register_operand_of_mode, false},
    {UMIN, 25, 29, register_operand_of_mode, false},
    {UMAX, 23, 27, register_operand_of_mode, false},
};
struct unary_row {
  rtx_code code;
  int32_t si, sf;
};
constexpr unary_row kUnaryRows[] = {{NEG, 18, 19}, {NOT, 30, 31}, {ABS, 20, 21}};

// The scalar sets of SI and SF.
int32_t matchScalarSet(rtx d, rtx s, machine_mode m, rtx* ops) {
  const bool si = m == SImode;
  if (si && d->code == ZERO_EXTRACT) {
    if (register_operand_of_mode(XEXP(d, 0), SImode) && is_const_int_of_mode(XEXP(d, 1), SImode) &&
        is_const_int_of_mode(XEXP(d, 2), SImode) && register_operand_of_mode(s, SImode)) {
      ops[0] = XEXP(d, 0);
      ops[1] = XEXP(d, 1);
      ops[2] = XEXP(d, 2);
      ops[3] = s;
      return 40;
    }
    return -1;
  }
  if (non_constant_general_operand(d, m) && s->code == PLUS && GET_MODE(s) == m &&
      general_operand(XEXP(s, 0), m) && general_operand(XEXP(s, 1), m)) {
    ops[0] = d;
    ops[1] = XEXP(s, 0);
    ops[2] = XEXP(s, 1);
    return si ? 0 : 1;
  }
  if (register_operand_of_mode(d, m)) {
    ops[0] = d;
    if (GET_MODE(s) == m) {
      for (const binary_row& r : kBinaryRows)
        if (s->code == r.code && register_operand_of_mode(XEXP(s, 0), m) &&
            r.second(XEXP(s, 1), r.shiftCount ? QImode : m)) {
          ops[1] = XEXP(s, 0);
          ops[2] = XEXP(s, 1);
          return si ? r.si : r.sf;
        }
      for (const unary_row& r : kUnaryRows)
        if (s->code == r.code && register_operand_of_mode(XEXP(s, 0), m)) {
          ops[1] = XEXP(s, 0);
          return si ? r.si : r.sf;
        }
      if (si && (s->code == SIGN_EXTRACT || s->code == ZERO_EXTRACT) &&
          register_operand_of_mode(XEXP(s, 0), SImode) && is_const_int_of_mode(XEXP(s, 1), SImode) &&
          is_const_int_of_mode(XEXP(s, 2), SImode)) {
        ops[1] = XEXP(s, 0);
        ops[2] = XEXP(s, 1);
        ops[3] = XEXP(s, 2);
        return s->code == SIGN_EXTRACT ? 38 : 39;
      }
    }
    ops[1] = s;
    if (register_or_constant_operand(s, m)) return si ? 41 : 42;
    if (memory_reference_operand(s, m)) return si ? 43 : 44;
  }
  if (crx_nonpush_memory_operand(d, m) && register_operand_of_mode(s, m)) {
    ops[0] = d;
    ops[1] = s;
    return si ? 45 : 46;
  }
  return -1;
}

int32_t matchVectorSet(rtx d, rtx s, machine_mode m, rtx* ops) {
  int32_t add, move;
  switch (m) {
    case V2SImode: add = 5, move = 50; break;
    case V3SImode: add = 6, move = 51; break;
    case V4SImode: add = 7, move = 52; break;
    case V2SFmode: add = 2, move = 47; break;
    case V3SFmode: add = 3, move = 48; break;
    case V4SFmode: add = 4, move = 49; break;
    default: return -1;
  }
  ops[0] = d;
  if (non_constant_general_operand(d, m) && s->code == PLUS && GET_MODE(s) == m &&
      general_operand(XEXP(s, 0), m) && general_operand(XEXP(s, 1), m)) {
    ops[1] = XEXP(s, 0);
    ops[2] = XEXP(s, 1);
    return add;
  }
  if (memory_reference_operand(d, m) && memory_reference_operand(s, m)) {
    ops[1] = s;
    return move;
  }
  return -1;
}

// Sets of the program counter. A label_ref is tried first: it is also a
// constant, and a jump to a label is row 57, not a jump to an immediate.
int32_t matchJump(rtx s, rtx* ops) {
  if (s->code == LABEL_REF) {
    ops[0] = XEXP(s, 0);
    return 57;
  }
  ops[0] = s;
  if (crx_reg_or_symbol_operand(s, SImode)) return 54;
  if (constant_operand_of_mode(s, VOIDmode)) return 56;
  return -1;
}

// The call rows: (call (mem:QI A) N) with a clobber of C; `base` is the row
// of a constant address (62 or 65), then a register (+1) and a register
// pair (+2); `first` is the operand that takes the address.
int32_t matchCall(rtx callRtx, rtx clobber, int32_t base, int first, rtx* ops) {
  rtx mem = XEXP(callRtx, 0);
  if (!mem || mem->code != MEM || GET_MODE(mem) != QImode) return -1;
  if (clobber->code != CLOBBER || !register_operand_of_mode(XEXP(clobber, 0), SImode)) return -1;
  rtx a = XEXP(mem, 0);
  rtx n = XEXP(callRtx, 1);
  rtx c = XEXP(clobber, 0);
  if (GET_MODE(a) == SImode && a->code == MEM && XEXP(a, 0)->code == PLUS &&
      GET_MODE(XEXP(a, 0)) == SImode && register_operand_of_mode(XEXP(XEXP(a, 0), 0), SImode) &&
      register_operand_of_mode(XEXP(XEXP(a, 0), 1), SImode)) {
    ops[first] = XEXP(XEXP(a, 0), 0);
    ops[first + 1] = XEXP(XEXP(a, 0), 1);
    ops[first + 2] = n;
    ops[first + 3] = c;
    return base + 2;
  }
  int32_t code = -1;
  if (GET_MODE(a) == SImode && register_operand_of_mode(a, SImode))
    code = base + 1;
  else if (constant_operand_of_mode(a, SImode))
    code = base;
  if (code < 0) return -1;
  ops[first] = a;
  ops[first + 1] = n;
  ops[first + 2] = c;
  return code;
}

// The doloop branch and counter update; the mode of the counter, or VOID.
machine_mode matchDoloop(rtx e0, rtx e1, rtx* ops) {
  if (e0->code != SET || XEXP(e0, 0)->code != PC) return VOIDmode;
  rtx ite = XEXP(e0, 1);
  if (ite->code != IF_THEN_ELSE) return VOIDmode;
  rtx cond = XEXP(ite, 0);
  if (cond->code != NE || XEXP(ite, 1)->code != LABEL_REF || XEXP(ite, 2)->code != PC) return VOIDmode;
  rtx r = XEXP(cond, 0);
  const machine_mode m = GET_MODE(r);
  if ((m != SImode && m != SFmode) || !register_operand_of_mode(r, m) || XEXP(cond, 1) != const1_rtx())
    return VOIDmode;
  if (e1->code != SET || !rtx_same_p(XEXP(e1, 0), r)) return VOIDmode;
  rtx plus = XEXP(e1, 1);
  if (plus->code != PLUS || GET_MODE(plus) != m || !rtx_same_p(XEXP(plus, 0), r) ||
      XEXP(plus, 1) != get_const_int(-1))
    return VOIDmode;
  ops[0] = XEXP(XEXP(ite, 1), 0);
  ops[1] = r;
  return m;
}

int32_t matchParallel(rtx x, int32_t* clobbers, rtx* ops) {
  if (!XVEC(x, 0)) return -1;
  const int n = XVECLEN(x, 0);
  if (n == 2) {
    rtx e0 = XVECEXP(x, 0, 0), e1 = XVECEXP(x, 0, 1);
    if (!e0 || !e1) return -1;
    if (e0->code == UNSPEC_VOLATILE && XINT(e0, 1) == 0 && XVEC(e0, 0) && XVECLEN(e0, 0) == 1 &&
        XVECEXP(e0, 0, 0) == const0_rtx() && e1->code == RETURN)
      return 55;
    if (e0->code == SET) {
      rtx d = XEXP(e0, 0), s = XEXP(e0, 1);
      if (d->code == PC && GET_MODE(s) == SImode) {
        if (register_operand_of_mode(s, SImode) && e1->code == USE && XEXP(e1, 0)->code == LABEL_REF &&
            GET_MODE(XEXP(e1, 0)) == SImode) {
          ops[0] = s;
          ops[1] = XEXP(XEXP(e1, 0), 0);
          return 61;
        }
        return -1;
      }
      if (s->code == CALL) {
        ops[0] = d;
        return matchCall(s, e1, 65, 1, ops);
      }
      const machine_mode m = matchDoloop(e0, e1, ops);
      if (m == VOIDmode || !clobbers) return -1;
      *clobbers = 1;
      return m == SImode ? 69 : 70;
    }
    if (e0->code == CALL) return matchCall(e0, e1, 62, 0, ops);
    return -1;
  }
  if (n == 3) {
    rtx e0 = XVECEXP(x, 0, 0), e1 = XVECEXP(x, 0, 1), e2 = XVECEXP(x, 0, 2);
    if (!e0 || !e1 || !e2 || e0->code != SET || XEXP(e0, 0)->code != PC) return -1;
    const machine_mode m = matchDoloop(e0, e1, ops);
    if (m == VOIDmode || e2->code != CLOBBER || !scratch_or_hard_register_operand(XEXP(e2, 0), m))
      return -1;
    ops[2] = XEXP(e2, 0);
    return m == SImode ? 69 : 70;
  }
  return -1;
}

}  // namespace

int32_t match_insn_pattern(rtx x, rtx, int32_t* clobbers) {
  crx_codegen_band& c = state();
  c.recogInsn = nullptr;
  rtx* ops = c.recogOperands;
  if (!x) return -1;
  switch (x->code) {
    case SET: {
      rtx d = XEXP(x, 0), s = XEXP(x, 1);
      if (!d || !s) return -1;
      const machine_mode m = GET_MODE(d);
      int32_t code = -1;
      if (m == SImode || m == SFmode)
        code = matchScalarSet(d, s, m, ops);
      else if (mode_is_vector(m))
        code = matchVectorSet(d, s, m, ops);
      if (code < 0 && d->code == PC) code = matchJump(s, ops);
      return code;
    }
    case CONST_INT:
      return INTVAL(x) == 0 ? 68 : -1;
    case PARALLEL:
      return matchParallel(x, clobbers, ops);
    default:
      return -1;
  }
}

// ---- Addresses.

bool address_is_legitimate(machine_mode mode, rtx address) {
  return crx_address_is_legitimate(mode, address, false);
}

namespace {
bool isConstantTermCode(rtx x) {
  return x->code == CONST_INT || x->code == CONST || x->code == LABEL_REF || x->code == SYMBOL_REF;
}
}  // namespace

rtx* find_constant_term_slot(rtx* slot) {
  if (!slot || !*slot) return nullptr;
  rtx x = *slot;
  if (isConstantTermCode(x)) return slot;
  if (x->code != PLUS) return nullptr;
  for (;;) {
    rtx a = XEXP(x, 0), b = XEXP(x, 1);
    if (a && b && GET_RTX_CLASS(a->code) == RTX_CONST_OBJ && GET_RTX_CLASS(b->code) == RTX_CONST_OBJ)
      return slot;
    if (rtx* found = find_constant_term_slot(&XEXP(x, 0))) return found;
    slot = &XEXP(x, 1);
    x = *slot;
    if (!x) return nullptr;
    if (isConstantTermCode(x)) return slot;
    if (x->code != PLUS) return nullptr;
  }
}

bool is_autoinc_code(rtx x) {
  return x && (x->code == PRE_DEC || x->code == PRE_INC || x->code == POST_DEC || x->code == POST_INC);
}

// ---- After a function's output.

int32_t free_after_function_output() {
  for (rtx insn = fetch_first_insn(); insn;) {
    rtx next = NEXT_INSN(insn);
    PREV_INSN(insn) = nullptr;
    NEXT_INSN(insn) = nullptr;
    insn = next;
  }
  init_temp_slot_table();
  tree decl = current_compiler_proper_state()->trees.currentFunctionDecl;
  if (decl) target_hook_record.binds_locally_hook(decl);
  recog_disallow_volatile();
  free_function_parse_state(decl);
  free_function_emit_state(decl);
  return 0;
}
