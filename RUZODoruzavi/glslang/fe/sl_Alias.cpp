// Alias sets (all 0 here, so every two conflict) and the dependence tests of
// memory references: from their flags, their attributes and the shape of
// their addresses.
#include <cstring>
#include <utility>

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/tree.h"

namespace {

// Decides whether two memory references may touch the same bytes, answering yes unless something
// proves them apart. true_dependence and write_dependence_p climb the same ladder: volatile pairs,
// scratch blocks and barriers conflict at once, read-only memory may settle the question, then
// mem_attrs_prove_disjoint tries the declarations, and addresses_may_overlap judges the rest by
// address shape. The order counts: a proof of disjointness tried earlier would override a barrier.
// insn_may_store_into_mem puts such questions for the destinations one instruction stores to. No
// state is kept between calls.
constexpr const char kFile[] = "RUZODoruzavi/glslang/fe/sl_Alias";

int64_t modeSize(machine_mode m) { return GET_MODE_SIZE(m); }

// Such a block has neither a known size nor a comparable address, so both dependence tests count
// it as conflicting with every reference.
bool blkScratch(rtx m) {
  return m->code == MEM && GET_MODE(m) == BLKmode && XEXP(m, 0) && XEXP(m, 0)->code == SCRATCH;
}

bool barrier(rtx m) {
  return m->code == MEM && MEM_ATTRS(m) && MEM_ATTRS(m)->alias == kMemoryBarrierAliasSet;
}

// c is the start of y minus the start of x. With both sizes 4, c = 4 gives 4 > 4, no conflict,
// because the ranges only touch; c = -2 gives 4 - 2 > 0, a conflict. The formula has meaning only
// for known, positive sizes.
bool conflict(int64_t xs, int64_t ys, int64_t c) { return (c >= 0 && xs > c) || (c < 0 && ys + c > 0); }

bool constantObject(const_rtx x) { return GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

}  // namespace

int32_t tree_alias_set(tree) { return 0; }
bool alias_sets_conflict(int32_t, int32_t) { return true; }
bool alias_sets_conflict_p(int32_t, int32_t) { return true; }
// False only when both types are null; a single type is enough for a conflict.
bool temp_types_must_conflict(tree a, tree b) { return a || b; }
bool ref_keeps_parent_alias_set(tree t) { return is_component_reference(t); }

// Nothing to set up: there are no alias sets to number.
void init_alias_tables() {}

// Gives the address the access itself uses, without the register update. A PRE_DEC of r with size
// 4 becomes r + -4 in a new node, while a POST form reads at the old value and so yields plain r.
// The node passed in is not changed.
rtx address_without_side_effect(rtx a, int64_t size) {
  switch (a->code) {
    case PRE_INC:
    case PRE_DEC:
      // Size 0 means the step is unknown, so the bare register has to stand for the address.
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

// Structural equality of address expressions. True means the same value; false means only that
// equality was not shown, so callers must not read it as proof that the addresses differ.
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
    // The pointer test above has already accepted a shared node, so two separate nodes of these
    // codes count as unequal without a look at their contents.
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case VALUE:
      return false;
    default:
      break;
  }
  const rtx_class cls = GET_RTX_CLASS(x->code);
  // Operand order carries no meaning here, so a + b must match b + a; both pairings are tried.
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
        // Two missing vectors are equal, one missing vector is a mismatch; neither may be
        // dereferenced below.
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

// Each turn peels a layer off x, y or both and moves constant terms into c, which stays the
// distance from x to y apart from what the remaining expressions add. A size of 0 or below means
// the extent is unknown. The loop ends once the rest is equal, constant, or beyond comparison, and
// the last case answers true.
bool addresses_may_overlap(int64_t xs, rtx x, int64_t ys, rtx y, int64_t c) {
  for (;;) {
    x = x->code == HIGH ? XEXP(x, 0) : x->code == LO_SUM ? XEXP(x, 1) : address_without_side_effect(x, xs);
    y = y->code == HIGH ? XEXP(y, 0) : y->code == LO_SUM ? XEXP(y, 1) : address_without_side_effect(y, ys);
    if (rtx_equal_for_memref_p(x, y)) return xs <= 0 || ys <= 0 || conflict(xs, ys, c);
    if (x->code == PLUS) {
      rtx x0 = XEXP(x, 0), x1 = XEXP(x, 1);
      if (y->code == PLUS) {
        rtx y0 = XEXP(y, 0), y1 = XEXP(y, 1);
        // A term common to both sums cancels. For r + 4 and r + 12 the registers drop out and
        // leave 4 and 12, which the constant case below turns into a distance of 8.
        if (rtx_equal_for_memref_p(x1, y1)) {
          x = x0, y = y0;
        } else if (rtx_equal_for_memref_p(x0, y0)) {
          x = x1, y = y1;
        } else if (x1->code == CONST_INT) {
          if (y1->code == CONST_INT) {
            // A constant on y moves y away from x and raises c, one on x lowers it: offsets 4 on x
            // and 12 on y add 8.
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
      // Products can be compared only under the same factor; otherwise nothing is known about
      // their distance.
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
      // Masking may move the start of x down, so its extent is given up when y is masked too or is
      // smaller than the alignment: with mask -8 and ys = 4, 4 < 8 sets xs to -1.
      if (y->code == AND || ys < -INTVAL(XEXP(x, 1))) xs = -1;
      x = XEXP(x, 0);
      continue;
    }
    if (y->code == AND && XEXP(y, 1)->code == CONST_INT) {
      if (x->code == AND || xs < -INTVAL(XEXP(y, 1))) ys = -1;
      y = XEXP(y, 0);
      continue;
    }
    // A base that is not constant, such as a register, may hold any address at run time.
    if (!constantObject(x)) return true;
    if (x->code == CONST_INT && y->code == CONST_INT)
      return xs <= 0 || ys <= 0 || conflict(xs, ys, c + INTVAL(y) - INTVAL(x));
    // Unwrapping lets the next turn see a sum inside the CONST and carry its offset into c.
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
      // Equal addresses were settled at the top of the turn, so the two constants differ here, and
      // known sizes give no overlap.
      if (xs <= 0 || ys <= 0) return true;
      return rtx_equal_for_memref_p(x, y) && conflict(xs, ys, c);
    }
    return true;
  }
}

namespace {

bool isComponentRef(tree t) { return t && tree_code_of(t) == tree_code::component_ref; }
bool isIndirect(tree t) {
  if (!t) return false;
  const tree_code c = tree_code_of(t);
  return c == tree_code::indirect_ref || c == tree_code::align_indirect_ref ||
         c == tree_code::misaligned_indirect_ref;
}
// The record that holds the field a component reference selects.
tree fieldRecord(tree ref) {
  tree field = tree_operand(ref, 1);
  tree context = field ? tree_as<tree_decl_minimal>(field)->context : nullptr;
  return context && tree_is_type(context) ? tree_as<tree_type>(context)->main_variant : nullptr;
}
// Two chains of component references that meet at a common record through
// different fields of a structure select different bytes; meeting through
// the same field, the search goes on one level outward.
bool componentsDiffer(tree x, tree y) {
  while (isComponentRef(x) && isComponentRef(y)) {
    tree fx = nullptr, fy = nullptr;
    // The search starts at the innermost field of x and tries every level of y before it moves
    // outward.
    for (tree xs = x; isComponentRef(xs) && !fx; xs = tree_operand(xs, 0))
      for (tree ys = y; isComponentRef(ys); ys = tree_operand(ys, 0))
        if (fieldRecord(xs) && fieldRecord(xs) == fieldRecord(ys)) {
          fx = xs;
          fy = ys;
          break;
        }
    if (!fx) return false;
    const tree_code rc = tree_code_of(fieldRecord(fx));
    // Members of a union share their bytes, so different fields prove something only in a record
    // or block. For s.a.v and s.b.v with a and b of one type, the first round meets at the same
    // field v, the second at a and b, and the answer is true.
    if ((rc == tree_code::record_type || rc == tree_code::block_type) && tree_operand(fx, 1) != tree_operand(fy, 1))
      return true;
    x = tree_operand(fx, 0);
    y = tree_operand(fy, 0);
  }
  return false;
}
bool frameLike(rtx r) {
  if (r->code != REG) return false;
  const uint32_t n = REGNO(r);
  return n == 12 || n == 13 || n == 15 || (n >= 19 && n <= 23);
}
struct disjoint_side {
  tree decl;
  rtx offset;  // the attribute offset, with the component offsets added
};
// Step 3 for one side: the declaration under the reference, or false.
bool baseDeclaration(const mem_attributes* a, disjoint_side* out) {
  tree e = a->expr;
  out->offset = a->offset;
  if (isComponentRef(e)) {
    tree base = e;
    while (isComponentRef(base)) base = tree_operand(base, 0);
    if (!base || !tree_is_decl(base)) return false;
    out->offset = add_component_field_offsets(e, a->offset);
    e = base;
  } else if (isIndirect(e)) {
    return false;
  }
  if (!e || !tree_is_decl(e)) return false;
  out->decl = e;
  return true;
}

}  // namespace

// Memory attributes prove two references disjoint: different fields of one
// structure, distinct declarations in memory, or separate byte ranges of one.
bool mem_attrs_prove_disjoint(rtx x, rtx y) {
  const mem_attributes* a = x->code == MEM ? MEM_ATTRS(x) : nullptr;
  const mem_attributes* b = y->code == MEM ? MEM_ATTRS(y) : nullptr;
  if (!a || !b || !a->expr || !b->expr) return false;
  if (isComponentRef(a->expr) && isComponentRef(b->expr) && componentsDiffer(a->expr, b->expr)) return true;
  disjoint_side sx{}, sy{};
  if (!baseDeclaration(a, &sx) || !baseDeclaration(b, &sy)) return false;
  const tree_code cx = tree_code_of(sx.decl), cy = tree_code_of(sy.decl);
  if (!tree_code_has_part(cx, kDeclPartWithRtl) || !tree_code_has_part(cy, kDeclPartWithRtl)) return false;
  // A declaration without RTL yet proves nothing here.
  rtx rx = static_cast<rtx>(tree_as<tree_decl_with_rtl>(sx.decl)->rtl);
  rtx ry = static_cast<rtx>(tree_as<tree_decl_with_rtl>(sy.decl)->rtl);
  if (!rx || !ry) return false;
  // If at least one declaration lives outside memory and their RTL is not the same, they share no
  // bytes.
  if (!(rx->code == MEM && ry->code == MEM) && !rtx_same_p(rx, ry)) return true;
  rtx bx = rx->code == MEM ? XEXP(rx, 0) : rx;
  rtx by = ry->code == MEM ? XEXP(ry, 0) : ry;
  int64_t ox = 0, oy = 0;
  if (bx->code == PLUS && XEXP(bx, 1)->code == CONST_INT) {
    ox = INTVAL(XEXP(bx, 1));
    bx = XEXP(bx, 0);
  }
  if (by->code == PLUS && XEXP(by, 1)->code == CONST_INT) {
    oy = INTVAL(XEXP(by, 1));
    by = XEXP(by, 0);
  }
  // Different bases help only if both are constant, or one is constant and the other a register
  // frameLike accepts. Two different registers may hold related addresses and prove nothing.
  if (!rtx_same_p(bx, by)) {
    const bool kx = constantObject(bx), ky = constantObject(by);
    return (kx && ky) || (kx && frameLike(by)) || (ky && frameLike(bx));
  }
  auto sizeOf = [](rtx r) -> int64_t {
    if (r->code == MEM) return MEM_ATTRS(r) && MEM_ATTRS(r)->size ? INTVAL(MEM_ATTRS(r)->size) : -1;
    return modeSize(GET_MODE(r));
  };
  int64_t zx = sizeOf(rx), zy = sizeOf(ry);
  // Without an offset the range stays that of the whole declaration. With offset 4 in a 16-byte
  // one it starts 4 bytes later and is 12 long, unless the attributes give the exact size.
  if (sx.offset) {
    ox += INTVAL(sx.offset);
    zx -= INTVAL(sx.offset);
    if (a->size) zx = INTVAL(a->size);
  }
  if (sy.offset) {
    oy += INTVAL(sy.offset);
    zy -= INTVAL(sy.offset);
    if (b->size) zy = INTVAL(b->size);
  }
  // Ordering by start leaves one comparison, which needs the size of the lower range alone. Starts
  // 0 and 4 with a lower size of 4 are disjoint; a negative size is unknown and proves nothing.
  if (oy < ox) {
    std::swap(ox, oy);
    std::swap(zx, zy);
  }
  return zx >= 0 && oy >= ox + zx;
}

// Null means the position is unknown: no starting offset, an operand that is not a field, or a
// field offset that is not a host integer. Bit offsets are cut to whole bytes, so byte 8 plus bit
// 16 adds 10.
rtx add_component_field_offsets(tree ref, rtx offset) {
  if (!offset) return nullptr;
  int64_t sum = INTVAL(offset);
  for (; isComponentRef(ref); ref = tree_operand(ref, 0)) {
    tree field = tree_operand(ref, 1);
    if (!field || tree_code_of(field) != tree_code::field_decl) return nullptr;
    tree byteOffset = tree_as<tree_field_decl>(field)->offset;
    tree bitOffset = tree_as<tree_field_decl>(field)->bit_offset;
    if (!tree_fits_host_int_p(byteOffset, true) || !tree_fits_host_int_p(bitOffset, true)) return nullptr;
    sum += tree_low_cst(byteOffset, true) + tree_low_cst(bitOffset, true) / 8;
  }
  return get_const_int(sum);
}

bool true_dependence(rtx mem, machine_mode mode, rtx x, address_variation_fn) {
  if (rtx_flag_get(x, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "true_dependence") &&
      rtx_flag_get(mem, rtx_flag::MEM_VOLATILE_P, __FILE__, __LINE__, "true_dependence"))
    return true;
  if (blkScratch(x) || blkScratch(mem)) return true;
  if (barrier(x) || barrier(mem)) return true;
  // A store cannot change what is read from read-only memory.
  if (rtx_flag_get(x, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "true_dependence")) return false;
  if (mem_attrs_prove_disjoint(mem, x)) return false;
  // VOIDmode asks for the mode of mem itself; any other mode sets the size of the access to mem.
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
  // Only when writes is false does a read-only mem settle the matter, as nothing can store over
  // it.
  if (!writes && rtx_flag_get(mem, rtx_flag::MEM_READONLY_P, __FILE__, __LINE__, "write_dependence_p"))
    return false;
  if (mem_attrs_prove_disjoint(x, mem)) return false;
  return addresses_may_overlap(modeSize(GET_MODE(mem)), XEXP(mem, 0), modeSize(GET_MODE(x)),
                               XEXP(x, 0), 0);
}

bool insn_may_store_into_mem(rtx m, rtx insn) {
  // The pattern is read only once the instruction is known to be active.
  if (!is_active_insn(insn)) return false;
  struct Search {
    rtx m;
    bool found;
  } search{m, false};
  // The callback captures nothing, so the reference and the result travel through the data
  // pointer. Once found is set, later destinations cannot clear it.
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
