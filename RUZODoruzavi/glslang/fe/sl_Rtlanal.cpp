// Read-only questions about insns, registers and memory, and the one change
// among them: attaching a register note.
#include <algorithm>
#include <bit>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"

namespace {

constexpr const char kFile[] = "RUZODoruzavi/glslang/fe/sl_Rtlanal";

int firstOperand(const_rtx x) { return current_compiler_proper_state()->rtl.firstRtxOperand[x->code]; }

bool isHardReg(const_rtx x) { return x && x->code == REG && REGNO(x) <= kLastHardRegister; }

// The registers a reg covers: a hard register's count for its mode, one
// register otherwise.
uint32_t rangeLength(rtx reg) {
  const uint32_t regno = REGNO(reg);
  if (regno > kLastHardRegister) return 1;
  return crx_registers_for_mode(regno, GET_MODE(reg));
}

bool constantObject(const_rtx x) { return GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

}  // namespace

// ---- Walks.

int walk_rtx_operands(rtx x, int first, rtx_walk_callback callback, void* data) {
  const char* format = GET_RTX_FORMAT(x->code);
  const int length = GET_RTX_LENGTH(x->code);
  auto visit = [&](rtx* slot) -> int {
    const int r = callback(slot, data);
    if (r == -1) return 0;
    if (r != 0) return r;
    if (*slot && firstOperand(*slot) != -1)
      return walk_rtx_operands(*slot, firstOperand(*slot), callback, data);
    return 0;
  };
  for (int i = first; i < length; ++i) {
    if (format[i] == 'e') {
      if (int r = visit(&x->fld[i].rt_rtx)) return r;
    } else if ((format[i] == 'E' || format[i] == 'V') && x->fld[i].rt_rtvec) {
      rtx_vector v = x->fld[i].rt_rtvec;
      for (int j = 0; j < v->num_elem; ++j)
        if (int r = visit(&v->elem[j])) return r;
    }
  }
  return 0;
}

int walk_rtx_subexpressions(rtx* slot, rtx_walk_callback callback, void* data) {
  const int r = callback(slot, data);
  if (r == -1) return 0;
  if (r != 0) return r;
  if (*slot && firstOperand(*slot) != -1)
    return walk_rtx_operands(*slot, firstOperand(*slot), callback, data);
  return 0;
}

void for_each_stored_dest(rtx pattern, stored_dest_fn fn, void* data) {
  if (!pattern) return;
  if (pattern->code == COND_EXEC) pattern = XEXP(pattern, 1);
  if (!pattern) return;
  if (pattern->code == SET || pattern->code == CLOBBER) {
    rtx d = XEXP(pattern, 0);
    while (d && ((d->code == SUBREG && !isHardReg(SUBREG_REG(d))) || d->code == STRICT_LOW_PART ||
                 d->code == ZERO_EXTRACT))
      d = XEXP(d, 0);
    if (d && d->code == PARALLEL) {
      if (XVEC(d, 0))
        for (int i = XVECLEN(d, 0) - 1; i >= 0; --i) {
          rtx e = XVECEXP(d, 0, i);
          if (e && GET_RTX_LENGTH(e->code) > 0 && GET_RTX_FORMAT(e->code)[0] == 'e' && XEXP(e, 0))
            fn(XEXP(e, 0), pattern, data);
        }
    } else {
      fn(d, pattern, data);
    }
  } else if (pattern->code == PARALLEL && XVEC(pattern, 0)) {
    for (int i = XVECLEN(pattern, 0) - 1; i >= 0; --i)
      for_each_stored_dest(XVECEXP(pattern, 0, i), fn, data);
  }
}

rtx store_modifying(rtx x, rtx insn) {
  struct Search {
    rtx x;
    rtx found;
  } search{x, nullptr};
  rtx pattern = is_active_insn(insn) ? PATTERN(insn) : insn;
  for_each_stored_dest(
      pattern,
      [](rtx dest, rtx setter, void* data) {
        auto* s = static_cast<Search*>(data);
        if (!dest) return;
        if (rtx_same_p(dest, s->x) || (dest->code != MEM && reg_overlap_mentioned_p(s->x, dest)))
          s->found = setter;
      },
      &search);
  return search.found;
}

// ---- Mentions and overlaps.

bool rtx_mentions_reg(rtx reg, rtx in) {
  if (!in) return false;
  if (reg == in) return true;
  switch (in->code) {
    case LABEL_REF:
      return XEXP(in, 0) == reg;
    case REG:
      return reg->code == REG && REGNO(reg) == REGNO(in);
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case PC:
    case SCRATCH:
    case CC0:
      return false;
    default:
      break;
  }
  if (reg->code == in->code && rtx_same_p(reg, in)) return true;
  const char* format = GET_RTX_FORMAT(in->code);
  for (int i = GET_RTX_LENGTH(in->code) - 1; i >= 0; --i) {
    if (format[i] == 'e') {
      if (rtx_mentions_reg(reg, XEXP(in, i))) return true;
    } else if ((format[i] == 'E' || format[i] == 'V') && XVEC(in, i)) {
      for (int j = XVECLEN(in, i) - 1; j >= 0; --j)
        if (rtx_mentions_reg(reg, XVECEXP(in, i, j))) return true;
    }
  }
  return false;
}

bool reg_range_mentioned(uint32_t first, uint32_t end, rtx x) {
  while (x) {
    switch (x->code) {
      case REG: {
        const uint32_t q = REGNO(x);
        if ((q == kArgPointerRegnum || q == kFramePointerRegnum || q == kStackPointerRegnum) &&
            first >= kFirstVirtualRegister && first <= kLastVirtualRegister)
          return true;
        return q < end && first < q + rangeLength(x);
      }
      case SUBREG:
        if (isHardReg(SUBREG_REG(x))) {
          const uint32_t p = subreg_hard_regno(x);
          const uint32_t n = p > kLastHardRegister ? 1 : subreg_hard_reg_count(x);
          return first < p + n && p < end;
        }
        break;
      case SET:
      case CLOBBER: {
        rtx dest = XEXP(x, 0);
        if (dest && dest->code != REG) {
          bool mentioned = false;
          if (dest->code == SUBREG && SUBREG_REG(dest) && SUBREG_REG(dest)->code == REG &&
              REGNO(SUBREG_REG(dest)) > kLastHardRegister)
            mentioned = reg_range_mentioned(first, end, SUBREG_REG(dest));
          if (!mentioned && reg_range_mentioned(first, end, dest)) return true;
          if (mentioned) return true;
        }
        if (x->code == CLOBBER) return false;
        x = XEXP(x, 1);
        continue;
      }
      default:
        break;
    }
    // Any other rtx: its operands from the last to the first.
    const char* format = GET_RTX_FORMAT(x->code);
    rtx next = nullptr;
    for (int i = GET_RTX_LENGTH(x->code) - 1; i >= 0; --i) {
      if (format[i] == 'e') {
        if (i == 0) {
          next = XEXP(x, 0);
        } else if (reg_range_mentioned(first, end, XEXP(x, i))) {
          return true;
        }
      } else if ((format[i] == 'E' || format[i] == 'V') && XVEC(x, i)) {
        for (int j = XVECLEN(x, i) - 1; j >= 0; --j)
          if (reg_range_mentioned(first, end, XVECEXP(x, i, j))) return true;
      }
    }
    x = next;
  }
  return false;
}

bool reg_overlap_mentioned_p(rtx x, rtx in) {
  if (!in || constantObject(in)) return false;
  for (;;) {
    switch (x->code) {
      case STRICT_LOW_PART:
      case ZERO_EXTRACT:
      case SIGN_EXTRACT:
        x = XEXP(x, 0);
        continue;
      case SUBREG: {
        rtx inner = SUBREG_REG(x);
        uint32_t r = REGNO(inner), count = 1;
        if (r <= kLastHardRegister) {
          r = subreg_hard_regno(x);
          count = subreg_hard_reg_count(x);
        }
        return reg_range_mentioned(r, r + count, in);
      }
      case REG:
        return reg_range_mentioned(REGNO(x), REGNO(x) + rangeLength(x), in);
      case MEM: {
        if (in->code == MEM) return true;
        const char* format = GET_RTX_FORMAT(in->code);
        for (int i = GET_RTX_LENGTH(in->code) - 1; i >= 0; --i) {
          if (format[i] == 'e') {
            if (reg_overlap_mentioned_p(x, XEXP(in, i))) return true;
          } else if ((format[i] == 'E' || format[i] == 'V') && XVEC(in, i)) {
            for (int j = XVECLEN(in, i) - 1; j >= 0; --j)
              if (reg_overlap_mentioned_p(x, XVECEXP(in, i, j))) return true;
          }
        }
        return false;
      }
      case SCRATCH:
      case PC:
      case CC0:
        return rtx_mentions_reg(x, in);
      case PARALLEL:
        if (XVEC(x, 0))
          for (int i = XVECLEN(x, 0) - 1; i >= 0; --i) {
            rtx e = XVECEXP(x, 0, i);
            if (e && GET_RTX_LENGTH(e->code) > 0 && GET_RTX_FORMAT(e->code)[0] == 'e' && XEXP(e, 0) &&
                reg_overlap_mentioned_p(XEXP(e, 0), in))
              return true;
          }
        return false;
      default:
        if (constantObject(x)) return false;
        report_internal_failure(kFile, __LINE__, "reg_overlap_mentioned_p");
        return false;
    }
  }
}

// ---- Notes and call usage.

rtx find_reg_note(rtx insn, reg_note kind, rtx datum) {
  if (!insn) {
    report_internal_failure(kFile, __LINE__, "find_reg_note");
    return nullptr;
  }
  if (!is_active_insn(insn)) return nullptr;
  for (rtx link = REG_NOTES(insn); link; link = XEXP(link, 1))
    if (link->mode == kind && (!datum || XEXP(link, 0) == datum)) return link;
  return nullptr;
}

rtx find_reg_note_covering(rtx insn, reg_note kind, uint32_t regno) {
  if (!is_active_insn(insn)) return nullptr;
  for (rtx link = REG_NOTES(insn); link; link = XEXP(link, 1)) {
    rtx d = XEXP(link, 0);
    if (link->mode == kind && d && d->code == REG && REGNO(d) <= regno &&
        regno < REGNO(d) + rangeLength(d))
      return link;
  }
  return nullptr;
}

bool find_reg_fusage_covering(rtx insn, rtx_code code, uint32_t regno) {
  if (!insn || insn->code != CALL_INSN || regno > kLastHardRegister) return false;
  for (rtx link = CALL_INSN_FUNCTION_USAGE(insn); link; link = XEXP(link, 1)) {
    rtx e = XEXP(link, 0);
    if (!e || e->code != code) continue;
    rtx r = XEXP(e, 0);
    if (r && r->code == REG && REGNO(r) <= regno && regno < REGNO(r) + rangeLength(r)) return true;
  }
  return false;
}

bool find_reg_fusage(rtx insn, rtx_code code, rtx datum) {
  if (!insn || insn->code != CALL_INSN) return false;
  if (!datum) {
    report_internal_failure(kFile, __LINE__, "find_reg_fusage");
    return false;
  }
  if (datum->code == REG) {
    if (REGNO(datum) > kLastHardRegister) return false;
    for (uint32_t r = REGNO(datum); r < REGNO(datum) + rangeLength(datum); ++r)
      if (find_reg_fusage_covering(insn, code, r)) return true;
    return false;
  }
  for (rtx link = CALL_INSN_FUNCTION_USAGE(insn); link; link = XEXP(link, 1)) {
    rtx e = XEXP(link, 0);
    if (e && e->code == code && rtx_same_p(XEXP(e, 0), datum)) return true;
  }
  return false;
}

void attach_reg_note(rtx insn, reg_note kind, rtx datum) {
  rtx node;
  if (kind >= REG_CC_SETTER && kind <= REG_LABEL_OPERAND) {
    node = alloc_INSN_LIST(datum, REG_NOTES(insn));
    if (node) node->mode = kind;
  } else {
    node = alloc_expr_list_node(kind, datum, REG_NOTES(insn));
  }
  if (node) REG_NOTES(insn) = node;
}

// ---- Sets, uses and modifications.

bool insn_sets_reg(rtx x, rtx insn) {
  if (is_active_insn(insn)) {
    if (x->code == REG ? find_reg_note_covering(insn, REG_INC, REGNO(x)) != nullptr
                       : find_reg_note(insn, REG_INC, x) != nullptr)
      return true;
    if (insn->code == CALL_INSN && (x->code == MEM || find_reg_fusage(insn, CLOBBER, x)))
      return true;
  }
  return store_modifying(x, insn) != nullptr;
}

// The walks between two insns stop at the end of the chain when `to` is not
// met after `from`, answering for the insns they passed.
bool reg_set_between_insns(rtx x, rtx from, rtx to) {
  if (from == to || !from) return false;
  for (rtx insn = NEXT_INSN(from); insn && insn != to; insn = NEXT_INSN(insn))
    if (is_active_insn(insn) && insn_sets_reg(x, insn)) return true;
  return false;
}

bool reg_used_between_insns(rtx x, rtx from, rtx to) {
  if (from == to || !from) return false;
  for (rtx insn = NEXT_INSN(from); insn && insn != to; insn = NEXT_INSN(insn)) {
    if (!is_active_insn(insn)) continue;
    if (reg_overlap_mentioned_p(x, PATTERN(insn))) return true;
    if (insn->code == CALL_INSN && find_reg_fusage(insn, USE, x)) return true;
  }
  return false;
}

namespace {

template <typename Test>
bool anyOperand(rtx x, Test test) {
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = GET_RTX_LENGTH(x->code) - 1; i >= 0; --i) {
    if (format[i] == 'e') {
      if (XEXP(x, i) && test(XEXP(x, i))) return true;
    } else if ((format[i] == 'E' || format[i] == 'V') && XVEC(x, i)) {
      for (int j = XVECLEN(x, i) - 1; j >= 0; --j)
        if (XVECEXP(x, i, j) && test(XVECEXP(x, i, j))) return true;
    }
  }
  return false;
}

}  // namespace

bool modified_between_p(rtx x, rtx start, rtx end) {
  if (start == end) return false;
  switch (x->code) {
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case CONST:
    case LABEL_REF:
    case SYMBOL_REF:
      return false;
    case PC:
    case CC0:
      return true;
    case REG:
      return reg_set_between_insns(x, start, end);
    case MEM:
      if (modified_between_p(XEXP(x, 0), start, end)) return true;
      if (rtx_flag_get(x, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "modified_between_p"))
        return false;
      for (rtx insn = start ? NEXT_INSN(start) : nullptr; insn && insn != end; insn = NEXT_INSN(insn))
        if (insn_may_store_into_mem(x, insn)) return true;
      return false;
    default:
      return anyOperand(x, [&](rtx op) { return modified_between_p(op, start, end); });
  }
}

bool modified_in_p(rtx x, rtx insn) {
  switch (x->code) {
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case CONST:
    case LABEL_REF:
    case SYMBOL_REF:
      return false;
    case PC:
    case CC0:
      return true;
    case REG:
      return insn_sets_reg(x, insn);
    case MEM:
      if (modified_in_p(XEXP(x, 0), insn)) return true;
      if (rtx_flag_get(x, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "modified_in_p")) return false;
      return insn_may_store_into_mem(x, insn);
    default:
      return anyOperand(x, [&](rtx op) { return modified_in_p(op, insn); });
  }
}

// ---- Sets of a pattern.

bool insn_has_multiple_sets(rtx insn) {
  if (!is_active_insn(insn)) return false;
  rtx p = PATTERN(insn);
  if (!p || p->code != PARALLEL || !XVEC(p, 0)) return false;
  int sets = 0;
  for (int i = 0; i < XVECLEN(p, 0); ++i)
    if (XVECEXP(p, 0, i) && XVECEXP(p, 0, i)->code == SET) ++sets;
  return sets >= 2;
}

rtx single_set_of_parallel(rtx insn, rtx pattern) {
  if (!pattern || pattern->code != PARALLEL || !XVEC(pattern, 0)) return nullptr;
  rtx candidate = nullptr;
  bool confirmed = true;
  auto unusedAndPure = [&](rtx set) {
    return find_reg_note(insn, REG_UNUSED, XEXP(set, 0)) && !side_effects_p(set);
  };
  for (int i = 0; i < XVECLEN(pattern, 0); ++i) {
    rtx e = XVECEXP(pattern, 0, i);
    if (!e) return nullptr;
    if (e->code == USE || e->code == CLOBBER) continue;
    if (e->code != SET) return nullptr;
    if (candidate && !confirmed) {
      if (unusedAndPure(candidate))
        candidate = nullptr;
      else
        confirmed = true;
    }
    if (!candidate) {
      candidate = e;
      confirmed = false;
    } else if (!unusedAndPure(e)) {
      return nullptr;
    }
  }
  return candidate;
}

// ---- Value analysis.

namespace {

// 8 x the mode's size: the width the bit analyses work in.
int32_t widthOf(machine_mode m) { return int32_t(GET_MODE_BITSIZE(m)); }

// Float scalars and every vector: the bit analyses know nothing of them.
bool floatLike(machine_mode m) {
  switch (GET_MODE_CLASS(m)) {
    case MODE_FLOAT:
    case MODE_VECTOR_INT:
    case MODE_VECTOR_FLOAT:
    case MODE_VECTOR_DOUBLE:
      return true;
    default:
      return false;
  }
}

// Index of the highest set bit, -1 for 0.
int32_t floorLog2(uint64_t v) { return int32_t(std::bit_width(v)) - 1; }

// The n low bits set; n is clamped to 0..64.
uint64_t lowBits(int32_t n) {
  if (n <= 0) return 0;
  if (n >= 64) return ~uint64_t(0);
  return (uint64_t(1) << n) - 1;
}

bool bitSet(uint64_t v, int32_t bit) { return bit >= 0 && bit < 64 && ((v >> bit) & 1); }

bool isArith(const_rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_BIN_ARITH || c == RTX_COMM_ARITH;
}

bool isComparison(const_rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}

bool isConstInt(const_rtx x) { return x && x->code == CONST_INT; }

// The operand of an arithmetic node that occurs twice under it (as both
// operands, or as an operand of the one and the other), or null.
rtx sharedOperand(rtx x) {
  if (!isArith(x)) return nullptr;
  rtx a = XEXP(x, 0), b = XEXP(x, 1);
  if (!a || !b) return nullptr;
  if (a == b) return a;
  if (isArith(a) && (XEXP(a, 0) == b || XEXP(a, 1) == b)) return b;
  if (isArith(b) && (XEXP(b, 0) == a || XEXP(b, 1) == a)) return a;
  return nullptr;
}

uint64_t nzArith(rtx x, machine_mode mode, uint64_t r, rtx k, machine_mode km, uint64_t kv) {
  const machine_mode xm = GET_MODE(x);
  const uint64_t z0 = known_nonzero_bits_reusing(XEXP(x, 0), mode, k, km, kv);
  const uint64_t z1 = known_nonzero_bits_reusing(XEXP(x, 1), mode, k, km, kv);
  const int32_t s = widthOf(xm) - 1;
  const bool neg0 = bitSet(z0, s), neg1 = bitSet(z1, s);
  const int32_t w0 = floorLog2(z0) + 1, w1 = floorLog2(z1) + 1;
  const int32_t l0 = floorLog2(z0 & (0 - z0)), l1 = floorLog2(z1 & (0 - z1));
  const int32_t W = widthOf(mode);
  int32_t rw = W, rl = 0;
  switch (x->code) {
    case PLUS:
      rw = std::max(w0, w1) + 1;
      rl = std::min(l0, l1);
      break;
    case MINUS:
      rl = std::min(l0, l1);
      break;
    case MULT:
      rw = w0 + w1;
      rl = l0 + l1;
      break;
    case DIV:
      if (w1 != 0 && !neg0 && !neg1) rw = w0;
      break;
    case UDIV:
      if (w1 != 0) rw = w0;
      break;
    case MOD:
      if (w1 != 0 && !neg0 && !neg1) {
        rw = std::min(w0, w1);
        rl = std::min(l0, l1);
      }
      break;
    case UMOD:
      if (w1 != 0) {
        rw = std::min(w0, w1);
        rl = std::min(l0, l1);
      }
      break;
    default:
      break;
  }
  if (rw < W) r &= lowBits(rw);
  if (rl > 0) r &= ~lowBits(rl);
  return r;
}

uint64_t nzShift(rtx x, machine_mode mode, uint64_t r, rtx k, machine_mode km, uint64_t kv) {
  const machine_mode xm = GET_MODE(x);
  const int32_t w = widthOf(xm);
  rtx count = XEXP(x, 1);
  if (!isConstInt(count) || INTVAL(count) < 0 || INTVAL(count) > 63 || INTVAL(count) >= w) return r;
  const int32_t c = int32_t(INTVAL(count));
  const uint64_t xmask = GET_MODE_MASK(xm);
  const uint64_t op = known_nonzero_bits_reusing(XEXP(x, 0), mode, k, km, kv);
  uint64_t inner = op & xmask;
  const uint64_t outer = widthOf(mode) > w ? (op & r & ~xmask) : 0;
  switch (x->code) {
    case LSHIFTRT:
      inner >>= c;
      break;
    case ASHIFTRT:
      inner >>= c;
      if (bitSet(inner, w - 1 - c)) inner |= lowBits(c) << (w - c);
      break;
    case ASHIFT:
      inner <<= c;
      break;
    default: {  // rotate
      const int32_t n = c % w;
      if (n != 0) inner = ((inner << n) | (inner >> (w - n))) & xmask;
      break;
    }
  }
  return r & (outer | inner);
}

}  // namespace

uint64_t known_nonzero_bits_reusing(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                                    uint64_t knownValue) {
  if (x == known && mode == knownMode) return knownValue;
  if (rtx shared = sharedOperand(x)) {
    const uint64_t v = known_nonzero_bits_reusing(shared, mode, known, knownMode, knownValue);
    return nonzero_bits1(x, mode, shared, mode, v);
  }
  return nonzero_bits1(x, mode, known, knownMode, knownValue);
}

uint64_t known_nonzero_bits(rtx x, machine_mode mode) {
  return known_nonzero_bits_reusing(x, mode, nullptr, VOIDmode, 0);
}

uint64_t nonzero_bits1(rtx x, machine_mode mode, rtx k, machine_mode km, uint64_t kv) {
  uint64_t r = GET_MODE_MASK(mode);
  const machine_mode xm = GET_MODE(x);
  if (floatLike(xm) || floatLike(mode)) return r;
  if (widthOf(xm) > widthOf(mode)) {
    mode = xm;
    r = GET_MODE_MASK(mode);
    if (widthOf(mode) > 64) return r;
  } else if (widthOf(mode) > 64) {
    return r;
  }
  auto bits = [&](rtx y) { return known_nonzero_bits_reusing(y, mode, k, km, kv); };
  if (xm != VOIDmode && xm != mode && widthOf(xm) <= 32 && widthOf(mode) > widthOf(xm)) {
    // The bits above x's own mode are not known to be zero.
    const uint64_t inner = known_nonzero_bits_reusing(x, xm, k, km, kv);
    return (r & inner) | (r & ~GET_MODE_MASK(xm));
  }
  const int32_t W = widthOf(mode);
  if (isComparison(x)) return GET_MODE_CLASS(xm) == MODE_INT ? 1 : r;
  switch (x->code) {
    case CONST_INT:
      return uint64_t(INTVAL(x));
    case REG: {
      compiler_rtl_band& b = current_compiler_proper_state()->rtl;
      if (x == b.stackPointer || x == b.framePointer || x == b.argPointer) {
        const uint32_t align = reg_pointer_alignment(REGNO(x));
        if (align != 0) r &= 0 - uint64_t(align / 8);
      }
      if (rtx y = rtl_hook_record.reg_nonzero_bits(x, mode, k, km, kv, &r)) r &= bits(y);
      return r;
    }
    case SUBREG: {
      rtx inner = SUBREG_REG(x);
      const machine_mode im = GET_MODE(inner);
      if (RTX_FLAG(x, SUBREG_PROMOTED) && SUBREG_PROMOTED_UNSIGNED_P(x) > 0)
        r = GET_MODE_MASK(xm) & known_nonzero_bits_reusing(inner, xm, k, km, kv);
      // Only the low part holds the inner value's low bits.
      if (SUBREG_BYTE(x) == 0 && GET_MODE_SIZE(im) <= 4) {
        r &= bits(inner);
        if (GET_MODE_SIZE(xm) > GET_MODE_SIZE(im)) r |= GET_MODE_MASK(xm) & ~GET_MODE_MASK(im);
      }
      return r;
    }
    case IF_THEN_ELSE: {
      const uint64_t z1 = bits(XEXP(x, 1));
      if ((r & z1) == r) return r;
      return r & (z1 | bits(XEXP(x, 2)));
    }
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case UDIV:
    case UMOD:
      return nzArith(x, mode, r, k, km, kv);
    case AND:
      return r & bits(XEXP(x, 0)) & bits(XEXP(x, 1));
    case IOR:
    case XOR:
    case SMIN:
    case SMAX:
    case UMIN:
    case UMAX: {
      const uint64_t z0 = bits(XEXP(x, 0));
      if ((r & z0) == r) return r;
      return r & (z0 | bits(XEXP(x, 1)));
    }
    case ASHIFT:
    case ROTATE:
    case ASHIFTRT:
    case LSHIFTRT:
      return nzShift(x, mode, r, k, km, kv);
    case SIGN_EXTEND: {
      uint64_t n = bits(XEXP(x, 0));
      const machine_mode im = GET_MODE(XEXP(x, 0));
      if (im == VOIDmode) return r & n;
      n &= GET_MODE_MASK(im);
      if (bitSet(n, widthOf(im) - 1)) n |= GET_MODE_MASK(mode) & ~GET_MODE_MASK(im);
      return r & n;
    }
    case ZERO_EXTEND: {
      uint64_t n = r & bits(XEXP(x, 0));
      const machine_mode im = GET_MODE(XEXP(x, 0));
      return im == VOIDmode ? n : n & GET_MODE_MASK(im);
    }
    case TRUNCATE:
      return r & bits(XEXP(x, 0));
    case ZERO_EXTRACT: {
      rtx w = XEXP(x, 1);
      if (isConstInt(w) && INTVAL(w) >= 0 && INTVAL(w) <= 63) return r & lowBits(int32_t(INTVAL(w)));
      return r;
    }
    case FFS:
    case POPCOUNT:
      return lowBits(floorLog2(uint64_t(W)) + 1);
    case CLZ:
    case CTZ:
      return ~uint64_t(0);
    case PARITY:
      return 1;
    default:
      return r;
  }
}

uint32_t known_sign_bit_copies_reusing(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                                       uint32_t knownValue) {
  if (x == known && mode == knownMode) return knownValue;
  if (rtx shared = sharedOperand(x)) {
    const uint32_t v = known_sign_bit_copies_reusing(shared, mode, known, knownMode, knownValue);
    return sign_bit_copies_by_code(x, mode, shared, mode, v);
  }
  return sign_bit_copies_by_code(x, mode, known, knownMode, knownValue);
}

uint32_t known_sign_bit_copies(rtx x, machine_mode mode) {
  return known_sign_bit_copies_reusing(x, mode, nullptr, VOIDmode, 0);
}

uint32_t sign_bit_copies_by_code(rtx x, machine_mode mode, rtx k, machine_mode km, uint32_t kv) {
  const machine_mode xm = GET_MODE(x);
  if (mode == VOIDmode) mode = xm;
  if (mode == VOIDmode) return 1;
  if (floatLike(mode) || floatLike(xm)) return 1;
  const int32_t bw = widthOf(mode), xw = widthOf(xm);
  auto copies = [&](rtx y, machine_mode m) {
    return int32_t(known_sign_bit_copies_reusing(y, m, k, km, kv));
  };
  auto atLeast1 = [](int64_t v) { return uint32_t(v < 1 ? 1 : v); };
  if (bw < xw) return atLeast1(int64_t(copies(x, xm)) - (xw - bw));
  if (xm != VOIDmode && bw > xw) return 1;

  const uint64_t signBit = bw <= 64 ? uint64_t(1) << (bw - 1) : 0;
  auto nz = [&](rtx y) { return known_nonzero_bits(y, mode); };
  auto fallback = [&]() -> uint32_t {
    if (bw > 64) return 1;
    const uint64_t n = known_nonzero_bits(x, mode);
    if (n & signBit) return 1;
    return uint32_t(bw - 1 - floorLog2(n));
  };
  if (isComparison(x)) return uint32_t(bw - 1);
  switch (x->code) {
    case REG: {
      uint32_t count = 1;
      rtx y = rtl_hook_record.reg_num_sign_bit_copies(x, mode, k, km, kv, &count);
      const int32_t c = y ? copies(y, mode) : 1;
      if (c > 1 || count > 1) return std::max(uint32_t(c), count);
      return fallback();
    }
    case CONST_INT: {
      uint64_t n = uint64_t(INTVAL(x)) & GET_MODE_MASK(mode);
      if (bw <= 64 && (n & signBit)) n = ~n & GET_MODE_MASK(mode);
      return n == 0 ? uint32_t(bw) : uint32_t(bw - 1 - floorLog2(n));
    }
    case SUBREG: {
      rtx inner = SUBREG_REG(x);
      const int32_t iw = widthOf(GET_MODE(inner));
      if (RTX_FLAG(x, SUBREG_PROMOTED) && (x->flags & 0x0c) == 0)
        return uint32_t(std::max(bw - xw + 1, copies(inner, mode)));
      if (bw <= iw) return atLeast1(int64_t(copies(inner, VOIDmode)) - (iw - bw));
      return fallback();
    }
    case SIGN_EXTRACT: {
      rtx w = XEXP(x, 1);
      if (isConstInt(w) && INTVAL(w) > 0) return atLeast1(int64_t(bw) - INTVAL(w));
      return fallback();
    }
    case SIGN_EXTEND: {
      const machine_mode im = GET_MODE(XEXP(x, 0));
      if (im == VOIDmode) return fallback();
      return atLeast1(int64_t(bw) - widthOf(im) + copies(XEXP(x, 0), VOIDmode));
    }
    case TRUNCATE: {
      const machine_mode im = GET_MODE(XEXP(x, 0));
      if (im == VOIDmode) return fallback();
      return atLeast1(int64_t(copies(XEXP(x, 0), VOIDmode)) - (widthOf(im) - bw));
    }
    case NOT:
      return uint32_t(copies(XEXP(x, 0), mode));
    case ROTATE:
    case ROTATERT: {
      rtx n = XEXP(x, 1);
      if (!isConstInt(n) || INTVAL(n) < 0 || INTVAL(n) >= bw) return fallback();
      const int64_t c = copies(XEXP(x, 0), mode);
      return atLeast1(x->code == ROTATE ? c - INTVAL(n) : c - (bw - INTVAL(n)));
    }
    case NEG: {
      const int32_t c = copies(XEXP(x, 0), mode);
      if (bw > 64) return atLeast1(c - 1);
      const uint64_t n = nz(XEXP(x, 0));
      if (n == 1) return uint32_t(bw);
      if (c > 1 && (n & signBit)) return uint32_t(c - 1);
      return uint32_t(c);
    }
    case AND:
    case IOR:
    case XOR:
    case SMIN:
    case SMAX:
    case UMIN:
    case UMAX: {
      const int32_t c0 = copies(XEXP(x, 0), mode), c1 = copies(XEXP(x, 1), mode);
      rtx b = XEXP(x, 1);
      if (bw <= 64 && c1 > 1 && isConstInt(b)) {
        const bool sign = uint64_t(INTVAL(b)) & signBit;
        if ((x->code == AND && !sign) || (x->code == IOR && sign)) return uint32_t(c1);
      }
      return uint32_t(std::min(c0, c1));
    }
    case PLUS:
    case MINUS: {
      if (x->code == PLUS && XEXP(x, 1) == get_const_int(-1) && bw <= 64) {
        const uint64_t n = nz(XEXP(x, 0));
        if (!(n & signBit)) return n <= 1 ? uint32_t(bw) : uint32_t(bw - 1 - floorLog2(n));
      }
      const int32_t c0 = copies(XEXP(x, 0), mode), c1 = copies(XEXP(x, 1), mode);
      return atLeast1(int64_t(std::min(c0, c1)) - 1);
    }
    case MULT: {
      const int32_t c0 = copies(XEXP(x, 0), mode), c1 = copies(XEXP(x, 1), mode);
      int64_t c = int64_t(c0) + c1 - bw;
      if (c > 0 && (bw > 64 || ((nz(XEXP(x, 0)) & signBit) && (nz(XEXP(x, 1)) & signBit)))) --c;
      return atLeast1(c);
    }
    case UDIV:
      if (bw > 64 || (nz(XEXP(x, 0)) & signBit)) return 1;
      return uint32_t(copies(XEXP(x, 0), mode));
    case UMOD:
      // The remainder is below operand 1 only as an unsigned value: its
      // copies count only when operand 1 is known not negative.
      if (bw <= 64 && !(nz(XEXP(x, 1)) & signBit)) return uint32_t(copies(XEXP(x, 1), mode));
      return fallback();
    case DIV:
    case MOD: {
      const int32_t c = copies(XEXP(x, x->code == DIV ? 0 : 1), mode);
      if (c > 1 && (bw > 64 || (nz(XEXP(x, 1)) & signBit))) return uint32_t(c - 1);
      return uint32_t(c);
    }
    case ASHIFTRT: {
      const int32_t c = copies(XEXP(x, 0), mode);
      rtx n = XEXP(x, 1);
      if (isConstInt(n) && INTVAL(n) > 0 && INTVAL(n) < xw)
        return uint32_t(std::min<int64_t>(bw, c + INTVAL(n)));
      return uint32_t(c);
    }
    case ASHIFT: {
      rtx n = XEXP(x, 1);
      if (!isConstInt(n) || INTVAL(n) < 0 || INTVAL(n) >= bw || INTVAL(n) >= xw) return 1;
      return atLeast1(int64_t(copies(XEXP(x, 0), mode)) - INTVAL(n));
    }
    case IF_THEN_ELSE:
      return uint32_t(std::min(copies(XEXP(x, 1), mode), copies(XEXP(x, 2), mode)));
    default:
      return fallback();
  }
}

bool side_effects_p(rtx x) {
  if (!x) return false;
  switch (x->code) {
    case UNSPEC_VOLATILE:
    case CALL:
    case PRE_INC:
    case PRE_DEC:
    case POST_INC:
    case POST_DEC:
    case PRE_MODIFY:
    case POST_MODIFY:
      return true;
    case MEM:
    case ASM_INPUT:
    case ASM_OPERANDS:
      if (RTX_FLAG(x, MEM_VOLATILE_P)) return true;
      break;
    case ADDR_VEC:
    case ADDR_DIFF_VEC:
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case CONST:
    case PC:
    case REG:
    case SCRATCH:
    case LABEL_REF:
    case SYMBOL_REF:
    case CC0:
      return false;
    case CLOBBER:
      return GET_MODE(x) != VOIDmode;
    default:
      break;
  }
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = 0; format[i]; ++i) {
    if (format[i] == 'e' && side_effects_p(XEXP(x, i))) return true;
    if (format[i] == 'E' && XVEC(x, i))
      for (int j = 0; j < XVECLEN(x, i); ++j)
        if (side_effects_p(XVECEXP(x, i, j))) return true;
  }
  return false;
}

bool address_known_nonzero(rtx a) {
  if (!a) return false;
  compiler_rtl_band& b = current_compiler_proper_state()->rtl;
  switch (a->code) {
    case CONST:
    case PRE_DEC:
    case POST_DEC:
    case POST_INC:
    case POST_MODIFY:
      return address_known_nonzero(XEXP(a, 0));
    case REG:
      if (a == b.framePointer || a == b.hardFramePointer || a == b.stackPointer) return true;
      if (a == b.argPointer && current_compiler_proper_state()->target.fixed[12]) return true;
      return REGNO(a) >= 19 && REGNO(a) <= 23;
    case LABEL_REF:
    case PRE_INC:
      return true;
    case SYMBOL_REF:
      return !RTX_FLAG(a, SYMBOL_REF_WEAK);
    case PLUS:
      if (isConstInt(XEXP(a, 1))) return address_known_nonzero(XEXP(a, 0));
      return XEXP(a, 0) == b.addressBase && XEXP(a, 1) && constantObject(XEXP(a, 1));
    case PRE_MODIFY:
      if (isConstInt(XEXP(a, 1)) && INTVAL(XEXP(a, 1)) > 0) return true;
      return address_known_nonzero(XEXP(a, 0));
    case LO_SUM:
      return address_known_nonzero(XEXP(a, 1));
    default:
      return false;
  }
}

int32_t commutative_operand_rank(rtx x) {
  if (x->code == CONST_INT) return -8;
  if (x->code == CONST_FIXED || x->code == CONST_DOUBLE) return -7;
  x = constant_pool_value_of(x);
  switch (GET_RTX_CLASS(x->code)) {
    case RTX_CONST_OBJ:
      if (x->code == CONST_INT) return -6;
      if (x->code == CONST_FIXED || x->code == CONST_DOUBLE) return -5;
      return -4;
    case RTX_EXTRA:
      if (x->code == SUBREG && SUBREG_REG(x)) {
        const rtx_class c = GET_RTX_CLASS(SUBREG_REG(x)->code);
        if (c == RTX_OBJ || c == RTX_CONST_OBJ) return -3;
      }
      return 0;
    case RTX_OBJ:
      if (x->code == REG && RTX_FLAG(x, REG_POINTER)) return -1;
      if (x->code == MEM && RTX_FLAG(x, MEM_POINTER)) return -1;
      return -2;
    case RTX_COMM_ARITH:
      return 4;
    case RTX_BIN_ARITH:
      return 2;
    case RTX_UNARY:
      return x->code == NEG || x->code == NOT ? 1 : 0;
    default:
      return 0;
  }
}

bool commutative_operands_need_swap(rtx x, rtx y) {
  return commutative_operand_rank(x) < commutative_operand_rank(y);
}

int32_t rtx_cost_estimate(rtx x, rtx_code outer, bool speed) {
  if (!x) return 0;
  int32_t cost;
  switch (x->code) {
    case REG:
      return 0;
    case USE:
    case SUBREG:
      cost = 0;
      break;
    case MULT:
      cost = 20;
      break;
    case DIV:
    case MOD:
    case UDIV:
    case UMOD:
      cost = 28;
      break;
    default:
      cost = 4;
      break;
  }
  if (x->code != SUBREG && target_hook_record.rtx_cost_hook(x, x->code, outer, &cost, speed)) return cost;
  const rtx_code code = GET_CODE(x);
  const char* format = GET_RTX_FORMAT(code);
  for (int i = 0; format[i]; ++i) {
    if (format[i] == 'e') cost += rtx_cost_estimate(XEXP(x, i), code, speed);
    if (format[i] == 'E' && XVEC(x, i))
      for (int j = 0; j < XVECLEN(x, i); ++j) cost += rtx_cost_estimate(XVECEXP(x, i, j), code, speed);
  }
  return cost;
}

// ---- Subregs of hard registers.

void subreg_get_info(uint32_t xr, machine_mode xm, int32_t offset, machine_mode ym,
                     subreg_placement* out) {
  *out = {0, 1, 0};
  auto fail = [&](int line) {
    report_internal_failure(kFile, line, "subreg_get_info");
    *out = {0, 1, 0};
  };
  if (xr > kLastHardRegister) return fail(__LINE__);
  const int32_t nx = int32_t(crx_registers_for_mode(xr, xm));
  const int32_t ny = int32_t(crx_registers_for_mode(xr, ym));
  const int32_t sx = int32_t(GET_MODE_SIZE(xm)), sy = int32_t(GET_MODE_SIZE(ym));
  if (offset == 0 && sy > sx) {
    *out = {0, ny, 1};
    return;
  }
  if (nx > 0 && ny > 0 && sx % nx == 0 && sy % ny == 0) {
    const int32_t rx = sx / nx, ry = sy / ny;
    if (rx > 0 && ((rx > ry && ny > 1) || (ry > rx && nx > 1))) {
      *out = {offset / rx, (sy + rx - 1) / rx, 0};
      return;
    }
  }
  if (offset == 0) {
    *out = {0, ny, 1};
    return;
  }
  if (sy == 0 || sx % sy != 0) return fail(__LINE__);
  if (ny == 0 || nx % ny != 0) return fail(__LINE__);
  if (sx / sy == 0) return fail(__LINE__);
  if (offset % sy != 0) return fail(__LINE__);
  if (nx / ny == 0 || (sx / sy) % (nx / ny) != 0) return fail(__LINE__);
  const int32_t k = (sx / sy) / (nx / ny);
  const int32_t yo = offset / sy;
  *out = {(yo / k) * ny, ny, uint8_t(yo % k == 0)};
}

int32_t subreg_hard_regno_offset(uint32_t xr, machine_mode xm, int32_t byte, machine_mode ym) {
  subreg_placement p;
  subreg_get_info(xr, xm, byte, ym, &p);
  return p.offset;
}

bool subreg_offset_representable(uint32_t xr, machine_mode xm, int32_t byte, machine_mode ym) {
  subreg_placement p;
  subreg_get_info(xr, xm, byte, ym, &p);
  return p.representable;
}

int32_t subreg_simplified_hard_regno(uint32_t xr, machine_mode xm, int32_t byte, machine_mode ym) {
  if (xr == 12 || xr == 13 || xr == 15) return -1;
  subreg_placement p;
  subreg_get_info(xr, xm, byte, ym, &p);
  if (!p.representable) return -1;
  const int64_t y = int64_t(xr) + p.offset;
  if (y < 0 || y > kLastHardRegister) return -1;
  if (crx_register_accepts_mode(uint32_t(y), ym) || !crx_register_accepts_mode(xr, xm)) return int32_t(y);
  return -1;
}

uint32_t subreg_hard_regno(rtx s) {
  rtx inner = SUBREG_REG(s);
  return uint32_t(int64_t(REGNO(inner)) +
                  subreg_hard_regno_offset(REGNO(inner), GET_MODE(inner), SUBREG_BYTE(s), GET_MODE(s)));
}

uint32_t subreg_hard_reg_count_at(uint32_t regno, rtx s) {
  subreg_placement p;
  subreg_get_info(regno, GET_MODE(SUBREG_REG(s)), SUBREG_BYTE(s), GET_MODE(s), &p);
  return uint32_t(p.count);
}

uint32_t subreg_hard_reg_count(rtx s) { return subreg_hard_reg_count_at(REGNO(SUBREG_REG(s)), s); }

uint32_t subreg_low_bit(machine_mode outer, machine_mode inner, uint32_t byte) {
  return GET_MODE_SIZE(inner) < GET_MODE_SIZE(outer) ? 0 : byte * 8;
}

void init_num_sign_bit_copies_in_rep() {
  compiler_rtl_band& b = current_compiler_proper_state()->rtl;
  for (int c = 0; c < NUM_RTX_CODE; ++c) {
    b.firstRtxOperand[c] = -1;
    const char* format = GET_RTX_FORMAT(c);
    for (int i = 0; format[i]; ++i)
      if (format[i] == 'e' || format[i] == 'E' || format[i] == 'V') {
        b.firstRtxOperand[c] = i;
        break;
      }
  }
}

void init_first_rtx_operand_table() { init_num_sign_bit_copies_in_rep(); }
