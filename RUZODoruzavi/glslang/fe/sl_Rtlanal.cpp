// Read-only questions about insns, registers and memory, and the one change
// among them: attaching a register note.
#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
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
