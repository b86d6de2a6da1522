// Alias sets (all 0 here, so every two conflict) and the dependence tests of
// memory references: from their flags, their attributes and the shape of
// their addresses.
#include <cstring>

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"

namespace {

constexpr const char kFile[] = "RUZODoruzavi/glslang/fe/sl_Alias";

int64_t modeSize(machine_mode m) { return GET_MODE_SIZE(m); }

bool blkScratch(rtx m) {
  return m->code == MEM && GET_MODE(m) == BLKmode && XEXP(m, 0) && XEXP(m, 0)->code == SCRATCH;
}

bool barrier(rtx m) {
  return m->code == MEM && MEM_ATTRS(m) && MEM_ATTRS(m)->alias == kMemoryBarrierAliasSet;
}

bool conflict(int64_t xs, int64_t ys, int64_t c) { return (c >= 0 && xs > c) || (c < 0 && ys + c > 0); }

bool constantObject(const_rtx x) { return GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

}  // namespace

int32_t tree_alias_set(tree) { return 0; }
bool alias_sets_conflict(int32_t, int32_t) { return true; }
bool alias_sets_conflict_p(int32_t, int32_t) { return true; }
bool temp_types_must_conflict(tree a, tree b) { return a || b; }
bool ref_keeps_parent_alias_set(tree t) { return is_component_reference(t); }

// Nothing to set up: there are no alias sets to number.
void init_alias_tables() {}

rtx address_without_side_effect(rtx a, int64_t size) {
  switch (a->code) {
    case PRE_INC:
    case PRE_DEC:
      if (size == 0) return XEXP(a, 0);
      return new_rtx_ee(PLUS, GET_MODE(a), XEXP(a, 0),
                        get_const_int(a->code == PRE_INC ? size : -size));
    case POST_INC:
    case POST_DEC:
      return XEXP(a, 0);
    default:
      return a;
  }
}

bool rtx_equal_for_memref_p(rtx x, rtx y) {
  if (!x || !y) return x == y;
  if (x == y) return true;
  if (x->code != y->code || x->mode != y->mode) return false;
  switch (x->code) {
    case REG:
      return REGNO(x) == REGNO(y);
    case LABEL_REF:
    case SYMBOL_REF:
      return x->fld[0].rt_ptr == y->fld[0].rt_ptr;
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case VALUE:
      return false;
    default:
      break;
  }
  const rtx_class cls = GET_RTX_CLASS(x->code);
  if (x->code == PLUS || cls == RTX_COMM_ARITH || cls == RTX_COMM_COMPARE)
    return (rtx_equal_for_memref_p(XEXP(x, 0), XEXP(y, 0)) &&
            rtx_equal_for_memref_p(XEXP(x, 1), XEXP(y, 1))) ||
           (rtx_equal_for_memref_p(XEXP(x, 0), XEXP(y, 1)) &&
            rtx_equal_for_memref_p(XEXP(x, 1), XEXP(y, 0)));
  if (cls == RTX_COMPARE || cls == RTX_BIN_ARITH)
    return rtx_equal_for_memref_p(XEXP(x, 0), XEXP(y, 0)) &&
           rtx_equal_for_memref_p(XEXP(x, 1), XEXP(y, 1));
  if (cls == RTX_UNARY) return rtx_equal_for_memref_p(XEXP(x, 0), XEXP(y, 0));
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = 0; format[i]; ++i) {
    switch (format[i]) {
      case 'i':
        if (XINT(x, i) != XINT(y, i)) return false;
        break;
      case 'e':
        if (!rtx_equal_for_memref_p(XEXP(x, i), XEXP(y, i))) return false;
        break;
      case 'E': {
        rtx_vector a = XVEC(x, i), b = XVEC(y, i);
        if (!a || !b) {
          if (a != b) return false;
          break;
        }
        if (a->num_elem != b->num_elem) return false;
        for (int j = 0; j < a->num_elem; ++j)
          if (!rtx_equal_for_memref_p(a->elem[j], b->elem[j])) return false;
        break;
      }
      case 's': {
        const char* p = XSTR(x, i);
        const char* q = XSTR(y, i);
        if (p != q && (!p || !q || std::strcmp(p, q) != 0)) return false;
        break;
      }
      case '0':
        break;
      default:
        report_internal_failure(kFile, __LINE__, "rtx_equal_for_memref_p");
        return false;
    }
  }
  return true;
}

bool addresses_may_overlap(int64_t xs, rtx x, int64_t ys, rtx y, int64_t c) {
  for (;;) {
    x = x->code == HIGH ? XEXP(x, 0) : x->code == LO_SUM ? XEXP(x, 1) : address_without_side_effect(x, xs);
    y = y->code == HIGH ? XEXP(y, 0) : y->code == LO_SUM ? XEXP(y, 1) : address_without_side_effect(y, ys);
    if (rtx_equal_for_memref_p(x, y)) return xs <= 0 || ys <= 0 || conflict(xs, ys, c);
    if (x->code == PLUS) {
      rtx x0 = XEXP(x, 0), x1 = XEXP(x, 1);
      if (y->code == PLUS) {
        rtx y0 = XEXP(y, 0), y1 = XEXP(y, 1);
        if (rtx_equal_for_memref_p(x1, y1)) {
          x = x0, y = y0;
        } else if (rtx_equal_for_memref_p(x0, y0)) {
          x = x1, y = y1;
        } else if (x1->code == CONST_INT) {
          if (y1->code == CONST_INT) {
            c += INTVAL(y1) - INTVAL(x1);
            x = x0, y = y0;
          } else {
            c -= INTVAL(x1);
            x = x0;
          }
        } else if (y1->code == CONST_INT) {
          c += INTVAL(y1);
          y = y0;
        } else {
          return true;
        }
        continue;
      }
      if (x1->code == CONST_INT) {
        c -= INTVAL(x1);
        x = x0;
        continue;
      }
    } else if (y->code == PLUS) {
      rtx y1 = XEXP(y, 1);
      if (y1->code != CONST_INT) return true;
      c += INTVAL(y1);
      y = XEXP(y, 0);
      continue;
    }
    if (x->code == MULT && y->code == MULT) {
      if (!rtx_equal_for_memref_p(XEXP(x, 1), XEXP(y, 1))) return true;
      if (rtx_equal_for_memref_p(XEXP(x, 0), XEXP(y, 0)))
        return xs == 0 || ys == 0 || conflict(xs, ys, c);
      rtx k = XEXP(x, 1);
      if (k->code != CONST_INT || INTVAL(k) == 0) return true;
      xs /= INTVAL(k);
      ys /= INTVAL(k);
      c /= INTVAL(k);
      x = XEXP(x, 0);
      y = XEXP(y, 0);
      continue;
    }
    if (x->code == AND && XEXP(x, 1)->code == CONST_INT) {
      if (y->code == AND || ys < -INTVAL(XEXP(x, 1))) xs = -1;
      x = XEXP(x, 0);
      continue;
    }
    if (y->code == AND && XEXP(y, 1)->code == CONST_INT) {
      if (x->code == AND || xs < -INTVAL(XEXP(y, 1))) ys = -1;
      y = XEXP(y, 0);
      continue;
    }
    if (!constantObject(x)) return true;
    if (x->code == CONST_INT && y->code == CONST_INT)
      return xs <= 0 || ys <= 0 || conflict(xs, ys, c + INTVAL(y) - INTVAL(x));
    if (x->code == CONST) {
      x = XEXP(x, 0);
      if (y->code == CONST) y = XEXP(y, 0);
      continue;
    }
    if (y->code == CONST) {
      y = XEXP(y, 0);
      continue;
    }
    if (constantObject(y)) {
      if (xs <= 0 || ys <= 0) return true;
      return rtx_equal_for_memref_p(x, y) && conflict(xs, ys, c);
    }
    return true;
  }
}

// The tree steps need declarations, component references and their fields;
// without two attribute expressions nothing is proven.
bool mem_attrs_prove_disjoint(rtx x, rtx y) {
  const mem_attributes* a = x->code == MEM ? MEM_ATTRS(x) : nullptr;
  const mem_attributes* b = y->code == MEM ? MEM_ATTRS(y) : nullptr;
  if (!a || !b || !a->expr || !b->expr) return false;
  return false;
}

bool true_dependence(rtx mem, machine_mode mode, rtx x, address_variation_fn) {
  if (rtx_flag_get(x, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "true_dependence") &&
      rtx_flag_get(mem, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "true_dependence"))
    return true;
  if (blkScratch(x) || blkScratch(mem)) return true;
  if (barrier(x) || barrier(mem)) return true;
  if (rtx_flag_get(x, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "true_dependence")) return false;
  if (mem_attrs_prove_disjoint(mem, x)) return false;
  if (mode == VOIDmode) mode = GET_MODE(mem);
  // The two addresses may differ in code and still overlap (a register and
  // a sum of it): the overlap test decides.
  return addresses_may_overlap(modeSize(mode), XEXP(mem, 0), modeSize(GET_MODE(x)), XEXP(x, 0), 0);
}

bool write_dependence_p(rtx mem, rtx x, bool writes) {
  if (rtx_flag_get(x, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "write_dependence_p") &&
      rtx_flag_get(mem, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "write_dependence_p"))
    return true;
  if (blkScratch(x) || blkScratch(mem)) return true;
  if (barrier(x) || barrier(mem)) return true;
  if (!writes && rtx_flag_get(mem, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "write_dependence_p"))
    return false;
  if (mem_attrs_prove_disjoint(x, mem)) return false;
  return addresses_may_overlap(modeSize(GET_MODE(mem)), XEXP(mem, 0), modeSize(GET_MODE(x)),
                               XEXP(x, 0), 0);
}

bool insn_may_store_into_mem(rtx m, rtx insn) {
  if (!is_active_insn(insn)) return false;
  struct Search {
    rtx m;
    bool found;
  } search{m, false};
  for_each_stored_dest(
      PATTERN(insn),
      [](rtx dest, rtx, void* data) {
        auto* s = static_cast<Search*>(data);
        if (!s->found && dest && dest->code == MEM &&
            (store_after_read_conflict(dest, s->m) || store_after_store_conflict(dest, s->m)))
          s->found = true;
      },
      &search);
  return search.found;
}
