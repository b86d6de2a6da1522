// The expression expander: one tree to the insns that compute its value at
// the end of the current insn chain and the rtx that holds it. Vector and
// matrix arithmetic goes to the per-component and per-column expanders;
// the structured-flow statements become their flow insns; component
// references become subregs, constant memory offsets or a register index
// shifted to a 16-byte slot (marked when a vector component is selected at
// run time); conditionals and the short-circuit truth operations are made
// of if_nz / else / endif, since no jump on a run-time value exists here.
#include "fe/expr.h"

#include "fe/builtin_expand.h"
#include "fe/calls.h"
#include "fe/dojump.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_vector.h"
#include "fe/explow.h"
#include "fe/expr_move.h"
#include "fe/expr_reference.h"
#include "fe/expr_store.h"
#include "fe/fold_const.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/langhooks.h"
#include "fe/machine_mode.h"
#include "fe/optabs.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtl_state.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"

namespace {

// The macro only reports; execution may continue past it. Each use in this file is therefore
// followed by a return of some placeholder rtx, so that callers get a non-fatal value. The
// function name is fixed text, so a report from any helper carries the same name and the line
// number is what tells them apart.
#define EXPR_FAIL() report_internal_failure(kExprSourceFile, __LINE__, "expand_expr_real_1")
#define ADDR_FAIL() report_internal_failure(kExprSourceFile, __LINE__, "expand_expr_addr_expr_1")

machine_mode mm(int32_t m) { return static_cast<machine_mode>(m); }
tree_code codeOf(tree t) { return tree_code_of(t); }
// A null tree gives a null type here, whereas codeOf and op read the node directly. This lets
// typeOf(op(...)) be passed on to the type tests below, which accept null.
tree typeOf(tree t) { return t ? tcommon(t)->type : nullptr; }
tree op(tree t, int i) { return tree_operand(t, i); }
bool isVoidType(tree t) { return t && codeOf(t) == tree_code::void_type; }
bool unsignedType(tree t) { return t && tcommon(t)->unsigned_flag; }
bool optimizing() { return current_compiler_proper_state()->options.words.optimize != 0; }
bool isConstantRtx(rtx x) { return x && GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }
bool isIntCst(tree t) { return t && codeOf(t) == tree_code::integer_cst; }

// Falls back to the plain integer zero when the mode is not valid or has no zero constant of its
// own, so error paths can return the result without a further check.
rtx zeroOf(machine_mode m) {
  rtx z = mode_is_valid(m) ? const_tiny_rtx(0, m) : nullptr;
  return z ? z : const0_rtx();
}

// A boolean type, or a vector of booleans.
bool booleanValued(tree type) {
  if (!type) return false;
  if (codeOf(type) == tree_code::vector_type) type = typeOf(type);
  return type && codeOf(type) == tree_code::boolean_type;
}

// A destination for a value of mode m: a pseudo register, a frame slot for
// a matrix.
rtx newValueReg(machine_mode m) { return new_matrix_reg(m); }

// Sets the flag but does not clear it: a reference to a non-volatile part leaves a mark already on
// the memory as it was.
void setVolatile(rtx x, int32_t volatilep) {
  if (volatilep) SET_RTX_FLAG(x, MEM_VOLATILE_P, 1);
}

// ---- Constants.

rtx expandVectorCst(tree exp, machine_mode m) {
  // Builds a constant for an integer, float or double vector mode, one element at a time in the
  // element mode. Another mode class is reported and answered with zero.
  const mode_class cls = GET_MODE_CLASS(m);
  if (cls != MODE_VECTOR_INT && cls != MODE_VECTOR_FLOAT && cls != MODE_VECTOR_DOUBLE) {
    // Matrices are never vector constants.
    EXPR_FAIL();
    return zeroOf(m);
  }
  // An all-zero vector takes the ready-made zero of its mode; if the mode has none, the general
  // path below builds it.
  if (initializer_zerop(exp)) {
    if (rtx z = const_tiny_rtx(0, m)) return z;
  }
  const machine_mode element = GET_MODE_INNER(m);
  const int32_t units = int32_t(GET_MODE_NUNITS(m));
  rtx slots[4];
  int32_t n = 0;
  // The list may be shorter than the vector, since the loop after this one pads with zeros: a list
  // of two values in a four-component mode gives (a, b, 0, 0). Values past the component count are
  // ignored.
  for (tree l = tree_as<tree_vector>(exp)->elements; l && n < units; l = tcommon(l)->chain) {
    tree e = tree_as<tree_list>(l)->value;
    if (isIntCst(e)) {
      slots[n++] = immed_double_const(int64_t(tree_as<tree_int_cst>(e)->low), tree_as<tree_int_cst>(e)->high, element);
    } else if (e && codeOf(e) == tree_code::real_cst) {
      slots[n++] = make_const_double_real(element, tree_as<tree_real_cst>(e)->value);
    } else {
      EXPR_FAIL();
      return zeroOf(m);
    }
  }
  while (n < units && n < 4) slots[n++] = zeroOf(element);
  return const_vector_from_elements(m, copy_rtx_vector_from_array(n, slots));
}

// ---- Declarations.

rtx expandDecl(tree exp) {
  // Finds the rtx that stands for a declaration, creating it on first use, and marks the
  // declaration as used. Callers get a copy, so later edits to address or attributes do not reach
  // the rtx kept with the declaration.
  const tree_code c = codeOf(exp);
  // A static or external variable can arrive without a size, for example when its type was
  // completed after the declaration. It is laid out now if the type, or the element type for an
  // array, has a size.
  if ((c == tree_code::var_decl || c == tree_code::parm_decl) && !tree_as<tree_decl_common>(exp)->size) {
    tree type = typeOf(exp);
    tree sized = type && codeOf(type) == tree_code::array_type ? typeOf(type) : type;
    if (sized && tree_as<tree_type>(sized)->size && (tcommon(exp)->static_flag || tree_decl_external(exp)))
      layout_decl(exp, 0);
  }
  // The row-major read is tried before the ordinary rtx, and its result is returned as it is,
  // without the copy made at the end.
  if (c == tree_code::var_decl) {
    if (rtx r = expand_row_major_read(exp)) {
      tcommon(exp)->used = 1;
      return r;
    }
  }
  // Null here means the declaration has not been given a place yet. Both ways of making one store
  // it with the declaration, so it is fetched again afterwards instead of being taken from a
  // return value.
  rtx r = decl_rtl_of(exp);
  if (!r) {
    if (c == tree_code::var_decl && !tcommon(exp)->static_flag && !tcommon(exp)->public_flag &&
        !tree_decl_external(exp)) {
      // A local met before its declaration statement gets its own place.
      expand_local_variable(exp);
    } else {
      make_decl_rtl(exp);
    }
    r = decl_rtl_of(exp);
  }
  if (!r) {
    EXPR_FAIL();
    return const0_rtx();
  }
  tcommon(exp)->used = 1;
  return copy_rtx(r);
}

// ---- Component references.

rtx expandComponentRef(tree exp, rtx target, machine_mode m) {
  // Splits the reference into a base, a constant bit position and an optional run-time offset,
  // then expands the base and selects the part. Memory gets an adjusted address, a register gets a
  // subreg at a constant byte, and a register with a run-time index gets a subreg whose index is
  // set up by a separate insn.
  int64_t bitsize = 0, bitpos = 0;
  tree offset = nullptr;
  machine_mode mode1 = VOIDmode;
  int32_t unsignedp = 0, volatilep = 0;
  uint8_t dynamic = 0;
  tree tem = decompose_reference(exp, &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 1, &dynamic);
  // If decomposition hands back the same tree, expanding it would come straight back to this
  // function without end, so that is treated as a failure.
  if (!tem || tem == exp) {
    EXPR_FAIL();
    return const0_rtx();
  }
  rtx op0 = expand_expr(tem, target, VOIDmode, 0);
  if (!op0) {
    EXPR_FAIL();
    return const0_rtx();
  }
  if (offset) {
    // EXPAND_SUM lets the index come back as an unevaluated sum; the branches below force it into
    // a register where one is needed.
    rtx r = expand_expr(offset, nullptr, VOIDmode, EXPAND_SUM);
    if (!r) {
      EXPR_FAIL();
      return const0_rtx();
    }
    // The index is shifted in place: a user variable's register is copied
    // first so that its value is left as it was.
    if (r->code == REG && RTX_FLAG(r, REG_USERVAR_P)) r = copy_into_new_reg(r);
    rtx index = nullptr;
    if (op0->code == MEM) {
      const machine_mode pm = SImode;
      if (GET_MODE(r) != pm) r = convert_value_to_mode(pm, r, 0);
      // The index has to be a register because the shift emitted further down writes its result
      // back into it.
      if (r->code != REG) r = force_into_reg(pm, r);
      const uint32_t modeAlign = mode_alignment_bits(mode1);
      const mem_attributes attrs = mem_attributes_of(op0);
      // When the constant part is a whole multiple of the access size and the alignments agree, it
      // is folded into the address before the variable index is added. For a 32-bit access at bit
      // 64, the address moves by 8 bytes and bitpos becomes 0, so the later adjustment adds
      // nothing twice.
      if (GET_MODE(op0) == BLKmode && GET_MODE(XEXP(op0, 0)) != VOIDmode && bitsize != 0 && bitpos % bitsize == 0 &&
          modeAlign && bitsize % modeAlign == 0 && attrs.align == modeAlign) {
        op0 = adjust_mem_address(op0, mode1, bitpos / 8, true, true);
        bitpos = 0;
      }
      // The largest power of two known to divide the offset tells the address helper what
      // alignment survives the addition: an offset of i * 16 keeps 16.
      const int64_t factor = highest_power_of_two_factor(offset);
      op0 = mem_add_variable_offset(op0, r, uint32_t(factor));
      if (!op0) {
        EXPR_FAIL();
        return const0_rtx();
      }
      rtx address = XEXP(op0, 0);
      // Finds the register that holds the index inside the new address. It is the second term of
      // (base + index) + constant, or of base + index; if neither shape matches, the address
      // itself is taken.
      index = address;
      if (address->code == PLUS) {
        rtx a = XEXP(address, 0), cterm = XEXP(address, 1);
        if (a->code == PLUS) {
          if (XEXP(a, 1)->code == REG) index = XEXP(a, 1);
        } else if (cterm->code == REG) {
          index = cterm;
        }
      }
    } else if (op0->code == REG) {
      if (r->code != REG) r = force_into_reg(SImode, r);
      // A component selected by the register r: the subreg's byte stays 0
      // until the rewrite pass gives each guarded copy its offset.
      op0 = new_rtx_ee(SUBREG, SFmode, op0, nullptr);
      SUBREG_BYTE(op0) = 0;
      index = r;
    } else {
      EXPR_FAIL();
      return const0_rtx();
    }
    // Turns a byte offset into a slot number in place: 48 >> 4 is 3. The address or subreg built
    // above refers to this same register, so this insn must be emitted before the access that uses
    // it. The shift is arithmetic, so a negative offset keeps its sign: -16 becomes -1.
    rtx insn = emit_insn_at_end(
        new_rtx_ee(SET, VOIDmode, index, new_rtx_ee(ASHIFTRT, GET_MODE(index), index, get_const_int(4))));
    if (rtx pattern = insn ? PATTERN(insn) : nullptr) {
      // The three index marks are cleared and then set again only for a dynamic component, so the
      // pattern carries exactly the state of this reference. The subreg mark is added when the
      // vector lives in a register and not in memory.
      pattern->marks[0] &= uint8_t(~(kMarkIndexedAccess | kMarkIndexedLoad | kMarkIndexedSubreg));
      if (dynamic) {
        pattern->marks[0] |= kMarkIndexedAccess | kMarkIndexedLoad;
        if (op0->code == SUBREG) pattern->marks[0] |= kMarkIndexedSubreg;
      }
    }
  }
  if (op0->code == MEM) {
    rtx address = XEXP(op0, 0);
    // Rewrites base + index as (base + index) + 0. The address then has a constant term, the same
    // shape as one that already had a displacement, and the byte adjustment below has a place to
    // go.
    if (address->code == PLUS && XEXP(address, 0)->code == REG && XEXP(address, 1)->code == REG) {
      op0 = replace_mem_address_unchecked(
          op0, new_rtx_ee(PLUS, GET_MODE(address), new_rtx_ee(PLUS, GET_MODE(address), XEXP(address, 0), XEXP(address, 1)),
                          get_const_int(0)));
    }
    // Recognises the round-up form, base plus (-&base & mask), looking through conversions at each
    // level. With a mask of 31, adding (-&base & 31) to &base lands on a multiple of 32 bytes, so
    // an alignment of 128 bits, or 16 bytes, can be recorded on the memory.
    if (bitpos == 0 && offset) {
      tree o = offset;
      while (o && (codeOf(o) == tree_code::nop_expr || codeOf(o) == tree_code::convert_expr)) o = op(o, 0);
      if (o && codeOf(o) == tree_code::bit_and_expr && isIntCst(op(o, 1)) && tree_as<tree_int_cst>(op(o, 1))->high == 0 &&
          tree_as<tree_int_cst>(op(o, 1))->low > 16) {
        tree n = op(o, 0);
        while (n && (codeOf(n) == tree_code::nop_expr || codeOf(n) == tree_code::convert_expr)) n = op(n, 0);
        if (n && codeOf(n) == tree_code::negate_expr) {
          tree a = op(n, 0);
          while (a && (codeOf(a) == tree_code::nop_expr || codeOf(a) == tree_code::convert_expr)) a = op(a, 0);
          if (a && codeOf(a) == tree_code::addr_expr && op(a, 0) == tem) set_mem_alignment(op0, 128);
        }
      }
    }
    const machine_mode accessMode = m == BLKmode ? BLKmode : mode1;
    // The adjustment may return the very same rtx when nothing changes. It is then copied, because
    // the attributes set next describe this reference and must not be written onto an rtx that
    // something else holds.
    rtx adjusted = adjust_mem_address(op0, accessMode, bitpos / 8, true, true);
    op0 = adjusted == op0 ? copy_rtx(op0) : adjusted;
    set_mem_attrs_for_ref(op0, exp, 0);
    clear_row_major_state();
    rtx a = XEXP(op0, 0);
    // A bare register as address is recorded as a pointer with the alignment of the memory it
    // reaches, or 8 bits when the memory has no attributes.
    if (a->code == REG) {
      const uint32_t align = MEM_ATTRS(op0) ? mem_attributes_of(op0).align : 8;
      mark_reg_pointer(a, align);
    }
    setVolatile(op0, volatilep);
    return op0;
  }
  if (op0->code == REG) {
    // A constant component of a value in a register is a subreg at its byte position: bit 64 of a
    // vector of 32-bit floats is byte 8, the third component.
    rtx part = simplify_or_make_subreg(m == BLKmode ? BLKmode : mode1, op0, GET_MODE(op0), int32_t(bitpos / 8));
    if (!part) {
      EXPR_FAIL();
      return const0_rtx();
    }
    return part;
  }
  // The run-time selected component built above is already a single value, so it goes back
  // unchanged; its index travels in the marked shift insn.
  if (op0->code == SUBREG) return op0;
  EXPR_FAIL();
  return const0_rtx();
}

// ---- Indirect references.

rtx expandIndirectRef(tree exp, rtx target, machine_mode tmode, int32_t modifier, machine_mode m) {
  // Reading an element of a constant string gives the element's value with no memory access. A
  // write needs the real location, so it skips this.
  if (modifier != EXPAND_WRITE) {
    if (tree element = read_constant_string_element(exp)) return expand_expr(element, target, tmode, modifier);
  }
  // The pointer may come back as a sum, which can serve directly as an address; memory_address
  // then brings it into a form valid for mode m.
  rtx a = expand_expr(op(exp, 0), nullptr, VOIDmode, EXPAND_SUM);
  rtx address = memory_address(m, a);
  if (codeOf(exp) == tree_code::align_indirect_ref) {
    // Rounds the address down to the type's alignment by masking with its negative. An alignment
    // of 128 bits is 16 bytes, and address & -16 turns 28 into 16. A type aligned to less than a
    // byte uses -1, which changes nothing.
    const int64_t bytes = int64_t(tree_as<tree_type>(typeOf(exp))->align / 8);
    address = memory_address(m, new_rtx_ee(AND, SImode, address, get_const_int(-(bytes ? bytes : 1))));
  }
  rtx mem = make_mem(m, address);
  set_mem_attrs_for_ref(mem, exp, 0);
  // An aligned access is complete as a memory rtx. A misaligned one goes on to be loaded into a
  // register by a dedicated insn, so it can be read but not be used as a store destination or have
  // its address taken.
  if (codeOf(exp) != tree_code::misaligned_indirect_ref) return mem;
  if (modifier != EXPAND_NORMAL && modifier != EXPAND_STACK_PARM) {
    EXPR_FAIL();
    return mem;
  }
  const insn_pattern* pattern = optab_pattern(optab_table(kOpMoveMisaligned), m);
  // The target must both list an insn for this mode and have a generator for it; otherwise the
  // failure is reported and the plain memory is returned.
  if (optab_handler(optab_table(kOpMoveMisaligned), m) == kInsnCodeNone || !pattern || !pattern->generator) {
    EXPR_FAIL();
    return mem;
  }
  rtx reg = gen_reg_rtx(m);
  if (rtx insns = pattern->generator(reg, mem, nullptr, nullptr, nullptr)) emit_insn_at_end(insns);
  return reg;
}

// ---- Constructors.

rtx expandConstructor(tree exp, rtx target, int32_t modifier, machine_mode m) {
  // Either emits the constructor as constant data, or fills a destination at run time: the
  // caller's target where usable, else a temporary slot.
  tree type = typeOf(exp);
  const bool isStatic = tcommon(exp)->static_flag;
  const bool addressable = tcommon(exp)->addressable;
  // The target can be filled directly only if the constructor's own elements do not read it;
  // otherwise an early element store would destroy a value that a later element still needs.
  const bool safeTarget = target && target != const0_rtx() && safe_from_p(target, exp, 1);
  // Constant data is chosen for a static constructor that is addressable, or is a block with no
  // usable target, and for a constant one when the caller wants an address or an initializer.
  if ((isStatic && ((m == BLKmode && !safeTarget) || addressable)) ||
      ((modifier == EXPAND_CONST_ADDRESS || modifier == EXPAND_INITIALIZER) && tcommon(exp)->constant)) {
    rtx constant = output_constant_def_contents(exp, true);
    if (!constant) {
      EXPR_FAIL();
      return const0_rtx();
    }
    // These modifiers accept an address that is not yet in valid form. Other callers use the
    // memory in an insn, so it is validated first.
    if (modifier == EXPAND_SUM || modifier == EXPAND_CONST_ADDRESS || modifier == EXPAND_INITIALIZER) return constant;
    return validize_mem(constant);
  }
  rtx destination = nullptr;
  if (safeTarget && target->code != PARALLEL && modifier != EXPAND_STACK_PARM) {
    destination = target;
  } else {
    // Collects the qualifiers as bits, 1 for read-only and 2 for volatile, from the expression or
    // its type, so the temporary has the same qualified type as the value. A value with both gets
    // 3.
    int32_t quals = 0;
    if (tcommon(exp)->readonly || tcommon(type)->readonly) quals |= 1;
    if (tcommon(exp)->volatile_flag || tcommon(type)->volatile_flag) quals |= 2;
    destination = make_temp_slot_for_decl(quals ? make_qualified_type(type, quals) : type, 0, addressable);
  }
  if (!destination) {
    EXPR_FAIL();
    return const0_rtx();
  }
  store_constructor(exp, destination, 0, int_expr_size(exp));
  return destination;
}

// ---- Conditionals.

// c ? a : b as structured flow: if_nz c, the then-arm's store, else, the
// else-arm's store, endif. Only the arm the condition selects runs.
rtx expandCondExpr(tree exp, rtx target, int32_t modifier, machine_mode m) {
  tree type = typeOf(exp);
  // The result is built by storing each arm into one destination, so both arms need a value, and
  // an addressable result is refused.
  if (isVoidType(type) || tcommon(exp)->addressable || (type && tcommon(type)->addressable) ||
      isVoidType(typeOf(op(exp, 1))) || isVoidType(typeOf(op(exp, 2)))) {
    EXPR_FAIL();
    return const0_rtx();
  }
  rtx destination = nullptr;
  // The caller's target is used when the condition does not read it, it has the result's mode and
  // it is not memory. In the other cases the arms store into a temporary slot.
  if (modifier != EXPAND_STACK_PARM && target && target != const0_rtx() && safe_from_p(target, op(exp, 0), 1) &&
      GET_MODE(target) == m && target->code != MEM)
    destination = target;
  else
    destination = make_temp_slot_for_decl(type, 0, m == BLKmode);
  if (!destination) {
    EXPR_FAIL();
    return const0_rtx();
  }
  // Pending stack adjustments are emitted before the branch and held back until after it. One
  // emitted inside an arm would run on only one of the two paths. The counter must be lowered
  // again on each exit, so no return may be added between the two changes.
  flush_pending_stack_adjust();
  ++pending_stack_hold_back();
  rtx condition = expand_expr(op(exp, 0), nullptr, VOIDmode, 0);
  emit_if_nz(condition);
  store_expr(op(exp, 1), destination, modifier == EXPAND_STACK_PARM, false);
  emit_insn_at_end(new_rtx_bare(ELSE, VOIDmode));
  store_expr(op(exp, 2), destination, modifier == EXPAND_STACK_PARM, false);
  emit_insn_at_end(new_rtx_bare(ENDIF, VOIDmode));
  --pending_stack_hold_back();
  return destination;
}

// a && b and a || b: the destination is 0 or 1, and b is expanded inside
// the flow that runs only when a does not decide the result.
rtx expandTruthByFlow(tree exp, rtx target, machine_mode tmode, int32_t modifier, machine_mode m) {
  // Builds both operators from nested if_nz blocks around a destination that starts at 0. For a &&
  // b, 1 is stored inside both tests. For a || b, 1 is stored when a holds, and b is tested in the
  // else part. With a = 1 and b = 0 the first gives 0 and the second gives 1.
  rtx destination = target;
  // The destination is cleared before either operand is evaluated, so a target that the expression
  // reads cannot be used. Without optimization, registers numbered below 19 are avoided as well,
  // as in usable_subtarget.
  if (!target || target == const0_rtx() || modifier == EXPAND_STACK_PARM || !safe_from_p(target, exp, 1) ||
      (!optimizing() && target->code == REG && REGNO(target) < 19))
    destination = gen_reg_rtx(tmode != VOIDmode ? tmode : m);
  if (!destination) return nullptr;
  const bool andIf = codeOf(exp) == tree_code::truth_andif_expr;
  // This zero is the result on every path that stores no 1, which is why neither operator needs an
  // else part for a false b.
  emit_move_insn(destination, const0_rtx());
  emit_if_nz(expand_expr(op(exp, 0), nullptr, VOIDmode, 0));
  if (!andIf) {
    emit_move_insn(destination, const1_rtx());
    emit_insn_at_end(new_rtx_bare(ELSE, VOIDmode));
  }
  // For a || b this test sits in the else part, for a && b in the then part. Either way two blocks
  // are open from here on, hence the two ENDIF insns at the end.
  emit_if_nz(expand_expr(op(exp, 1), nullptr, VOIDmode, 0));
  emit_move_insn(destination, const1_rtx());
  emit_insn_at_end(new_rtx_bare(ENDIF, VOIDmode));
  emit_insn_at_end(new_rtx_bare(ENDIF, VOIDmode));
  return destination;
}

// ---- Conversions.

rtx expandConversion(tree exp, rtx target, machine_mode tmode, int32_t modifier, machine_mode m) {
  // Handles three cases in order: a conversion to a union stores the value into the union, a
  // conversion within one mode passes the value through, and a change of mode emits or folds a
  // real conversion.
  tree inner = op(exp, 0);
  if (is_error_mark(inner)) return const0_rtx();
  tree type = typeOf(exp);
  tree innerType = typeOf(inner);
  const machine_mode innerMode = type_mode(innerType);
  const int32_t innerUnsigned = unsignedType(innerType);
  if (type && codeOf(type) == tree_code::union_type) {
    // Both sides are blocks, so the union is the same memory seen under another type. The rtx is
    // copied first because its attributes are replaced.
    if (m == BLKmode && innerMode == BLKmode) {
      rtx x = expand_expr(inner, target, tmode, modifier);
      if (!x || x->code != MEM) return x;
      x = copy_rtx(x);
      set_mem_attrs_for_ref(x, exp, 0);
      return x;
    }
    rtx destination = target && target != const0_rtx() ? target : make_temp_slot_for_decl(type, 0, m == BLKmode);
    // In memory the value is stored at byte 0 in its own mode. In a register it is stored as a
    // field from bit 0, cut to the register's size: a 64-bit operand in a 32-bit mode stores 32
    // bits.
    if (destination && destination->code == MEM) {
      store_expr(inner, adjust_mem_address(destination, innerMode, 0, true, true), modifier == EXPAND_STACK_PARM, false);
    } else if (destination && destination->code == REG) {
      const int64_t operandBits = int_expr_size(inner) * 8;
      const int64_t modeBits = GET_MODE_BITSIZE(m);
      store_field(destination, operandBits < modeBits ? operandBits : modeBits, 0, innerMode, inner, type, 0, false, 0, 0);
    } else {
      EXPR_FAIL();
      return const0_rtx();
    }
    return destination;
  }
  if (innerMode == m) {
    rtx x = expand_expr(inner, target, VOIDmode, modifier);
    // The promotion flag on a subreg holds for one signedness. When the conversion changes
    // signedness, the flag no longer describes the value and is cleared.
    if (x && x->code == SUBREG && unsignedType(type) != bool(innerUnsigned)) SET_RTX_FLAG(x, SUBREG_PROMOTED, 0);
    return x;
  }
  // The value itself is about to be converted, so an unevaluated sum is of no use here and
  // EXPAND_SUM is replaced by the normal modifier.
  rtx x = expand_expr(inner, nullptr, m, modifier == EXPAND_SUM ? 0 : modifier);
  if (!x) {
    EXPR_FAIL();
    return const0_rtx();
  }
  if (GET_MODE(x) == m) return x;
  // An integer constant carries no mode of its own, so the source mode and signedness are passed
  // along to tell how its bits are to be read.
  if (isConstantRtx(x)) {
    if (modifier == EXPAND_INITIALIZER) {
      rtx s = simplify_or_make_subreg(m, x, innerMode, 0);
      return s ? s : x;
    }
    return convert_modes(m, innerMode, x, innerUnsigned);
  }
  // An initializer has to remain an expression, as no insn can run for it, so the extension is
  // returned as an rtx and not emitted.
  if (modifier == EXPAND_INITIALIZER) return new_rtx_e(unsignedType(type) ? ZERO_EXTEND : SIGN_EXTEND, m, x);
  // With a target the conversion writes there and the target is the result; without one the helper
  // picks where the converted value lives.
  if (target && target != const0_rtx()) {
    convert_move(target, x, innerUnsigned);
    return target;
  }
  return convert_value_to_mode(m, x, innerUnsigned);
}

// Reinterprets the bits of a value as another type. It keeps the operand in memory when a block is
// wanted from a component, views equal-sized values through a low part, and otherwise goes through
// a stack slot when a block mode meets a value outside memory.
rtx expandViewConvert(tree exp, rtx target, int32_t modifier, machine_mode m) {
  tree type = typeOf(exp);
  tree inner = op(exp, 0);
  tree innerType = typeOf(inner);
  const machine_mode innerMode = type_mode(innerType);
  rtx x = nullptr;
  // The component has a non-block mode but is wanted as a block. Expanding it the usual way would
  // give an access in the component's mode, so the base is expanded and its memory is re-addressed
  // as a block.
  if (m == BLKmode && type && isIntCst(tree_as<tree_type>(type)->size) && is_component_reference(inner) &&
      innerMode != BLKmode) {
    int64_t bitsize = 0, bitpos = 0;
    tree offset = nullptr;
    machine_mode mode1 = VOIDmode;
    int32_t unsignedp = 0, volatilep = 0;
    tree base = decompose_reference(inner, &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 1, nullptr);
    const int64_t typeBits = int64_t(tree_as<tree_int_cst>(tree_as<tree_type>(type)->size)->low);
    // Applies when the component lies at a constant whole-byte position and has exactly the size
    // of the result type. Otherwise x stays null and the general expansion below is used.
    if (base && base != inner && !offset && bitpos % 8 == 0 && bitsize >= 0 && bitsize == typeBits) {
      tree baseType = typeOf(base);
      const bool dropTarget = modifier == EXPAND_STACK_PARM ||
                              (baseType && codeOf(baseType) == tree_code::union_type &&
                               !isIntCst(tree_as<tree_type>(baseType)->size));
      // Modifiers that affect how an address or stack argument is formed are passed to the base;
      // the others are replaced by the normal one.
      const int32_t keep = modifier == EXPAND_STACK_PARM || modifier == EXPAND_CONST_ADDRESS ||
                                   modifier == EXPAND_INITIALIZER
                               ? modifier
                               : 0;
      rtx b = expand_expr(base, dropTarget ? nullptr : target, VOIDmode, keep);
      if (b && b->code == MEM) {
        rtx adjusted = adjust_mem_address(b, BLKmode, bitpos / 8, true, true);
        b = adjusted == b ? copy_rtx(b) : adjusted;
        set_mem_attrs_for_ref(b, inner, 0);
        if (XEXP(b, 0)->code == REG) mark_reg_pointer(XEXP(b, 0), mem_attributes_of(b).align);
        setVolatile(b, volatilep);
      }
      x = b;
    }
  }
  if (!x) x = expand_expr(inner, nullptr, m, modifier);
  if (!x) {
    EXPR_FAIL();
    return const0_rtx();
  }
  // Neither side is a block. Equal sizes keep the bits and change only the mode, so a 4-byte float
  // is seen as a 4-byte integer without numeric conversion. Integers of different sizes are
  // converted, extending by the source type's signedness.
  if (GET_MODE(x) != m && GET_MODE(x) != BLKmode && m != BLKmode) {
    if (GET_MODE_SIZE(GET_MODE(x)) == GET_MODE_SIZE(m)) {
      if (x->code == SUBREG) x = force_into_reg(GET_MODE(x), x);
      if (rtx low = rtl_hook_record.gen_lowpart(m, x)) x = low;
    } else if ((GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT) &&
               (GET_MODE_CLASS(GET_MODE(x)) == MODE_INT || GET_MODE_CLASS(GET_MODE(x)) == MODE_PARTIAL_INT)) {
      x = convert_modes(m, GET_MODE(x), x, unsignedType(innerType));
    }
  }
  // A block can be viewed only in memory, so a value held elsewhere is stored first and then read
  // back in the other mode. The slot uses the source's mode and size. An addressable operand
  // should already be in memory, so reaching this point with one is a failure.
  if (GET_MODE(x) != m && (GET_MODE(x) == BLKmode || m == BLKmode) && x->code != MEM) {
    if (tcommon(inner)->addressable) {
      EXPR_FAIL();
      return const0_rtx();
    }
    rtx destination = target && target != const0_rtx() && GET_MODE(target) == innerMode
                          ? target
                          : assign_stack_temp_for_type(uint8_t(innerMode), int_expr_size(inner), 0, innerType);
    emit_move_insn(destination, x);
    x = destination;
  }
  if (x->code == MEM && GET_MODE(x) != m) {
    // The mode and perhaps the alignment are about to change, so the work is done on a copy. The
    // alignment is raised for a type with user-set alignment but is not lowered: a type of 64 bits
    // leaves a 128-bit aligned memory alone.
    x = copy_rtx(x);
    if (type && (tree_as<tree_type>(type)->lang_flags & kTypeLangUserAlign)) {
      const uint32_t typeAlign = tree_as<tree_type>(type)->align;
      if (typeAlign > mem_attributes_of(x).align) set_mem_alignment(x, typeAlign);
    }
    return adjust_mem_address(x, m, 0, true, true);
  }
  return x;
}

// Converts floating values to integers with one insn for the whole vector, FTOU or FTOI by the
// signedness of the result type. Double sources are first narrowed to a float value with the same
// number of components.
rtx expandFixTrunc(tree exp, rtx target, machine_mode m) {
  tree innerType = typeOf(op(exp, 0));
  const machine_mode innerMode = type_mode(innerType);
  const bool doubleSource = innerMode == DFmode || GET_MODE_CLASS(innerMode) == MODE_VECTOR_DOUBLE;
  rtx x = expand_expr(op(exp, 0), nullptr, VOIDmode, 0);
  if (!x) {
    EXPR_FAIL();
    return const0_rtx();
  }
  rtx t = target && target != const0_rtx() ? target : gen_reg_rtx(m);
  if (doubleSource) {
    const int32_t n = int32_t(GET_MODE_NUNITS(m) ? GET_MODE_NUNITS(m) : 1);
    // Picks the float mode by component count: 1 gives SFmode, 2 gives V2SFmode and 4 gives
    // V2SFmode + 2. This relies on the float vector modes following one another in the mode
    // enumeration.
    const machine_mode floatMode = n <= 1 ? SFmode : mm(V2SFmode + n - 2);
    rtx f = gen_reg_rtx(floatMode);
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, f, new_rtx_e(DTOF, floatMode, x)));
    x = f;
  }
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, t, new_rtx_e(unsignedType(typeOf(exp)) ? FTOU : FTOI, m, x)));
  return t;
}

// min and max per component: smin / smax, or umin / umax of unsigned
// integers, in the operands' mode.
rtx expandMinMax(tree exp, rtx a, rtx b, rtx target, machine_mode m) {
  const bool isMin = codeOf(exp) == tree_code::min_expr;
  const bool floatMode = GET_MODE_CLASS(m) == MODE_FLOAT || GET_MODE_CLASS(m) == MODE_VECTOR_FLOAT ||
                         GET_MODE_CLASS(m) == MODE_VECTOR_DOUBLE;
  // Signedness is taken from the first operand and matters for integers only; floating modes use
  // the signed codes.
  const bool isUnsigned = !floatMode && unsignedType(typeOf(op(exp, 0)));
  const rtx_code code = isMin ? (isUnsigned ? UMIN : SMIN) : (isUnsigned ? UMAX : SMAX);
  if (mode_is_matrix(m) || !a || !b) {
    EXPR_FAIL();
    return const0_rtx();
  }
  // A target of another mode is passed over for a new register, because the components are written
  // in the parts of mode m.
  rtx t = target && target != const0_rtx() && GET_MODE(target) == m ? target : gen_reg_rtx(m);
  if (!mode_is_vector(m)) {
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, t, new_rtx_ee(code, m, a, b)));
    return t;
  }
  const machine_mode element = GET_MODE_INNER(m);
  // Gives component k of an operand. A scalar or a constant without a mode is returned whole for
  // each k, so min of a vector and a scalar compares every component with that same scalar.
  auto part = [&](rtx x, int32_t k) -> rtx {
    if (x->code == CONST_VECTOR) return XVECEXP(x, 0, k);
    if (GET_MODE(x) == VOIDmode || !mode_is_vector(GET_MODE(x))) return x;
    return vector_component_rtx(x, element, k, false);
  };
  for (int32_t k = 0; k < int32_t(GET_MODE_NUNITS(m)); ++k)
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, part(t, k), new_rtx_ee(code, element, part(a, k), part(b, k))));
  return t;
}

// Routes a call by the callee's builtin class: 2 and 3 go to the GLSL builtin expander, 1 to the
// language hook. A callee that cannot be determined counts as class 0 and becomes an ordinary
// call.
rtx expandCall(tree exp, rtx target, rtx subtarget, machine_mode tmode, int32_t modifier, rtx* alt) {
  tree callee = get_callee_fndecl(exp);
  const int32_t cls = callee ? tree_as<tree_function_decl>(callee)->builtin_class : 0;
  if (cls == 2 || cls == 3) return glsl_expand_builtin_call(exp, target, subtarget, tmode, 0);
  if (cls == 1) return lang_hooks.expand_expr_hook(exp, target, tmode, modifier, alt);
  return expand_call(exp, target, 0);
}

// Dispatches on the tree code. A case that cannot produce a value breaks out of the switch and
// reaches the common failure at the end. Its caller has already replaced an ignored target by null
// and worked out m, unsignedp and subtarget from the type and target.
rtx expandCode(tree exp, rtx target, machine_mode tmode, int32_t modifier, rtx* alt, machine_mode m,
               int32_t unsignedp, rtx subtarget) {
  const tree_code code = codeOf(exp);
  tree type = typeOf(exp);
  // The destination of a value-producing operation: none under modifier 1.
  rtx T = target && target != const0_rtx() ? target : nullptr;
  auto binary = [&](rtx* a, rtx* b) { expand_operand_pair(op(exp, 0), op(exp, 1), subtarget, a, b); };
  auto orNew = [&](rtx t) { return t ? t : newValueReg(m); };
  // The range test relies on the order of the tree_code enumeration. A code outside integer_cst to
  // double_expr goes to the language hook and does not reach the switch, even if a case were added
  // for it there.
  if (static_cast<int>(code) < static_cast<int>(tree_code::integer_cst) ||
      static_cast<int>(code) > static_cast<int>(tree_code::double_expr))
    return lang_hooks.expand_expr_hook(exp, target, tmode, modifier, alt);
  switch (code) {
    case tree_code::integer_cst:
      return immed_double_const(int64_t(tree_as<tree_int_cst>(exp)->low), tree_as<tree_int_cst>(exp)->high, m);
    case tree_code::real_cst: return make_const_double_real(m, tree_as<tree_real_cst>(exp)->value);
    case tree_code::vector_cst: return expandVectorCst(exp, m);
    case tree_code::const_decl:
      return expand_expr(tree_as<tree_decl_common>(exp)->initial, target, VOIDmode, modifier);
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::function_decl:
    case tree_code::result_decl: return expandDecl(exp);
    case tree_code::component_ref:
    case tree_code::array_ref:
    case tree_code::vector_ref:
    case tree_code::matrix_ref: return expandComponentRef(exp, target, m);
    // The array must be in memory, since its address is paired with the index inside one
    // VERTICE_SYMBOL_REF. That rtx becomes the address of the new memory reference, and no
    // addition is emitted here.
    case tree_code::vertice_ref: {
      rtx a = expand_expr(op(exp, 0), nullptr, VOIDmode, 0);
      rtx i = expand_expr(op(exp, 1), nullptr, VOIDmode, 0);
      if (!a || a->code != MEM || !i) {
        EXPR_FAIL();
        return const0_rtx();
      }
      return make_mem(m, new_rtx_ee(VERTICE_SYMBOL_REF, SImode, XEXP(a, 0), i));
    }
    case tree_code::indirect_ref:
    case tree_code::align_indirect_ref:
    case tree_code::misaligned_indirect_ref: return expandIndirectRef(exp, target, tmode, modifier, m);
    case tree_code::constructor: return expandConstructor(exp, target, modifier, m);

    // The store is the whole effect. The zero returned here, as in the statement cases below, is a
    // placeholder and not the assigned value.
    case tree_code::modify_expr:
      expand_assignment(op(exp, 0), op(exp, 1), false);
      return const0_rtx();
    case tree_code::call_expr: return expandCall(exp, target, subtarget, tmode, modifier, alt);
    case tree_code::cond_expr: return expandCondExpr(exp, target, modifier, m);
    case tree_code::truth_andif_expr:
    case tree_code::truth_orif_expr: return expandTruthByFlow(exp, target, tmode, modifier, m);
    case tree_code::statement_list:
      // Each statement is expanded with const0_rtx as its target, which means its value is not
      // wanted. expand_expr_real_1 then drops a statement whose side_effects flag is clear, so
      // flow statements must carry that flag to be emitted at all.
      for (statement_list_element* e = stmt_list_head(exp); e; e = e->next)
        if (e->stmt) expand_expr(e->stmt, const0_rtx(), VOIDmode, modifier);
      return const0_rtx();
    case tree_code::with_size_expr: return expand_expr_real_1(op(exp, 0), target, tmode, modifier, alt);
    case tree_code::label_expr: return const0_rtx();
    // Emits nothing. A local variable gets its place when expandDecl first meets a use of it.
    case tree_code::decl_expr: return nullptr;
    case tree_code::return_expr: expand_return_statement(exp); return const0_rtx();

    // The flow cases emit just their own insn. Opening and closing statements are separate trees,
    // so proper nesting depends on the order in which the statement list presents them.
    case tree_code::if_expr: emit_if_nz(expand_expr(op(exp, 0), nullptr, VOIDmode, 0)); return const0_rtx();
    case tree_code::beginloop_expr: emit_begin_loop(); return const0_rtx();
    case tree_code::endloop_expr: emit_end_loop(); return const0_rtx();
    case tree_code::break_expr: emit_break(); return const0_rtx();
    case tree_code::break_z_expr: emit_break_z(expand_expr(op(exp, 0), nullptr, VOIDmode, 0)); return const0_rtx();
    case tree_code::continue_expr: emit_continue(); return const0_rtx();
    case tree_code::discard_expr: emit_discard(); return const0_rtx();
    case tree_code::switch_expr: emit_switch(expand_expr(op(exp, 0), nullptr, VOIDmode, 0)); return const0_rtx();
    case tree_code::endswitch_expr: emit_endswitch(); return const0_rtx();
    case tree_code::case_label_expr: emit_case_label(exp); return const0_rtx();

    case tree_code::plus_expr: {
      rtx a, b;
      binary(&a, &b);
      // Adding the shared integer zero leaves the other operand, so no insn is needed. The test
      // compares pointers, so a zero held in a different rtx does not match.
      if (a == const0_rtx()) return b;
      if (b == const0_rtx()) return a;
      return expand_matrix_add_by_columns(m, a, b, T, unsignedp);
    }
    case tree_code::minus_expr: {
      rtx a, b;
      binary(&a, &b);
      // Only a zero on the right can be dropped; 0 - b still has to be computed.
      if (b == const0_rtx()) return a;
      return expand_matrix_sub_by_columns(m, a, b, T, unsignedp);
    }
    case tree_code::negate_expr: {
      rtx x = expand_expr(op(exp, 0), T, VOIDmode, 0);
      if (!x) break;
      // Negation is computed as 0 - x. The new register takes the mode of x, or the expression's
      // mode when x is a constant without one.
      rtx t = T ? T : newValueReg(GET_MODE(x) != VOIDmode ? GET_MODE(x) : m);
      rtx r = expand_matrix_sub_by_columns(GET_MODE(t), const0_rtx(), x, t, 0);
      if (!r) break;
      return r;
    }
    case tree_code::mult_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_mul(m, a, b, T, unsignedp);
    }
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::rdiv_expr:
    case tree_code::exact_div_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_div(exp, a, b, T, unsignedp);
    }
    case tree_code::trunc_mod_expr:
    case tree_code::ceil_mod_expr:
    case tree_code::floor_mod_expr:
    case tree_code::round_mod_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_mod(exp, a, b, T, unsignedp);
    }
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr: {
      const mode_class cls = GET_MODE_CLASS(m);
      // A scalar is accepted only when its type fills the mode. With a 24-bit type in a 32-bit
      // mode, bits would rotate through the 8 unused ones.
      if (cls != MODE_VECTOR_INT && cls != MODE_VECTOR_FLOAT && cls != MODE_VECTOR_DOUBLE &&
          !(type && tree_as<tree_type>(type)->precision == GET_MODE_PRECISION(m)))
        break;
      rtx a, b;
      binary(&a, &b);
      // The shift expander has no rotation: it refuses the code rather
      // than shifting (which would give a wrong value).
      return expand_ms_shift(code, a, b, T, unsignedp);
    }
    case tree_code::lshift_expr:
    case tree_code::rshift_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_ms_shift(code, a, b, T, unsignedp);
    }
    // Unlike truth_andif_expr, truth_and_expr evaluates both operands, so it can share the code of
    // the bitwise operation. The or and xor cases below are paired in the same way.
    case tree_code::bit_and_expr:
    case tree_code::truth_and_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_truth_and_bits(a, b, T);
    }
    case tree_code::bit_ior_expr:
    case tree_code::truth_or_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_truth_or_bits(a, b, T);
    }
    case tree_code::bit_xor_expr:
    case tree_code::truth_xor_expr: {
      rtx a, b;
      binary(&a, &b);
      return expand_ms_xor(a, b, orNew(T));
    }
    case tree_code::bit_not_expr: {
      rtx x = expand_expr(op(exp, 0), subtarget, VOIDmode, 0);
      rtx r = x ? expand_ms_bitwisenot(x, orNew(modifier == EXPAND_STACK_PARM ? nullptr : T)) : nullptr;
      if (!r) break;
      return r;
    }
    case tree_code::truth_not_expr: {
      rtx t = modifier == EXPAND_STACK_PARM ? nullptr : T;
      rtx x = expand_expr(op(exp, 0), t, VOIDmode, 0);
      rtx r = x ? expand_not(exp, x, orNew(t)) : nullptr;
      if (!r) break;
      return r;
    }
    case tree_code::abs_expr: {
      rtx x = expand_expr(op(exp, 0), subtarget, VOIDmode, 0);
      if (!x) break;
      // An unsigned value is its own absolute value, so the operand is returned with no insn.
      if (unsignedp) return x;
      rtx r = expand_abs_with_jump(m, x, T, unsignedp, T ? safe_from_p(T, op(exp, 0), 1) : true);
      if (!r) break;
      return r;
    }
    case tree_code::lt_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
    case tree_code::ge_expr:
    case tree_code::eq_expr:
    case tree_code::ne_expr:
    case tree_code::ne_vec_expr: {
      rtx a, b;
      binary(&a, &b);
      tree t0 = typeOf(op(exp, 0)), t1 = typeOf(op(exp, 1));
      // The comparison is unsigned only if both operands are, and boolean only if both are. A mix
      // of signed and unsigned is compared as signed.
      return expand_compare(code, a, b, T, unsignedType(t0) && unsignedType(t1), booleanValued(t0) && booleanValued(t1));
    }
    case tree_code::min_expr:
    case tree_code::max_expr: {
      rtx a, b;
      binary(&a, &b);
      return expandMinMax(exp, a, b, T, m);
    }
    case tree_code::realign_load: {
      // The operation is looked up by tree code and type. No table, or no result from the
      // expander, leads to the common failure below.
      optab table = optab_for_tree_code(code, type, 0);
      rtx a, b;
      binary(&a, &b);
      rtx c = expand_expr(op(exp, 2), nullptr, VOIDmode, 0);
      rtx r = table ? expand_ternary_op(m, table, a, b, c, T, unsignedp) : nullptr;
      if (!r) break;
      return r;
    }
    case tree_code::reduc_max_expr:
    case tree_code::reduc_min_expr:
    case tree_code::reduc_plus_expr: {
      rtx x = expand_expr(op(exp, 0), nullptr, VOIDmode, 0);
      optab table = optab_for_tree_code(code, type, 0);
      rtx r = x && table ? expand_unary_operation(m, table, x, T, unsignedp) : nullptr;
      if (!r) break;
      return r;
    }
    case tree_code::vec_lshift_expr:
    case tree_code::vec_rshift_expr: return expand_vec_shift_expr(exp, T);

    case tree_code::nop_expr:
    case tree_code::convert_expr: return expandConversion(exp, target, tmode, modifier, m);
    case tree_code::view_convert_expr: return expandViewConvert(exp, target, modifier, m);
    case tree_code::float_expr:
    case tree_code::double_expr: {
      rtx x = expand_expr(op(exp, 0), nullptr, VOIDmode, 0);
      if (!x) break;
      rtx t = T && modifier != EXPAND_STACK_PARM ? T : gen_reg_rtx(m);
      tree innerType = typeOf(op(exp, 0));
      // A constant without a mode is loaded in the source type's mode first, so the conversion
      // sees an operand of definite mode.
      if (GET_MODE(x) == VOIDmode) x = force_into_reg(type_mode(innerType), x);
      if (code == tree_code::float_expr)
        expand_to_float(t, x, unsignedType(innerType), booleanValued(innerType));
      else
        expand_to_double(t, x, unsignedType(innerType), booleanValued(innerType));
      return t;
    }
    case tree_code::fix_trunc_expr: return expandFixTrunc(exp, T, m);
    case tree_code::addr_expr: {
      // Addresses are computed in SImode whatever mode was asked for; a result in some other mode
      // is converted before it is returned.
      machine_mode am = tmode != VOIDmode ? tmode : m;
      if (am != SImode) am = SImode;
      rtx r = expand_expr_addr_expr_1(op(exp, 0), target, am, modifier);
      if (r && GET_MODE(r) != VOIDmode && GET_MODE(r) != am) r = convert_memory_address(am, r);
      return r;
    }

    case tree_code::fixed_cst:
    case tree_code::string_cst:
    case tree_code::field_decl:
    case tree_code::type_decl:
    case tree_code::name_memory_tag:
    case tree_code::symbol_memory_tag:
    case tree_code::memory_partition_tag:
    case tree_code::namespace_decl:
    case tree_code::translation_unit_decl:
    case tree_code::placeholder_expr:
    case tree_code::range_expr:
    case tree_code::non_lvalue_expr:
    case tree_code::assert_expr:
    case tree_code::tree_binfo: return lang_hooks.expand_expr_hook(exp, target, tmode, modifier, alt);
    default: break;  // codes that never reach expansion
  }
  // Reached by each case that broke out for want of a result, as well as by codes with no case of
  // their own.
  EXPR_FAIL();
  return const0_rtx();
}

}  // namespace

// Offers the target as scratch space for a first operand, but only without optimization and only
// for a register numbered 19 or higher. Otherwise null is returned and the operand is expanded
// without a suggested place.
rtx usable_subtarget(rtx target) {
  if (optimizing() || !target || target->code != REG || REGNO(target) < 19) return nullptr;
  return target;
}

void expand_operand_pair(tree exp0, tree exp1, rtx subtarget, rtx* op0, rtx* op1) {
  // The second operand is expanded after the first, so a scratch register that it reads cannot
  // hold the first one.
  if (subtarget && !safe_from_p(subtarget, exp1, 1)) subtarget = nullptr;
  // Equal operands, as in x * x, are expanded once. The second is a copy so that a later change to
  // one operand's rtx does not alter the other.
  if (tree_operands_equal_p(exp0, exp1, 0)) {
    *op0 = expand_expr(exp0, subtarget, VOIDmode, 0);
    *op1 = *op0 ? copy_rtx(*op0) : nullptr;
    return;
  }
  *op0 = expand_expr(exp0, subtarget, VOIDmode, 0);
  *op1 = expand_expr(exp1, nullptr, VOIDmode, 0);
}

// Finds a power of two known to divide the value of exp, working down through the tree. The answer
// may be smaller than the true factor; 1 means nothing is known.
int64_t highest_power_of_two_factor(tree exp) {
  if (!exp) return 1;
  auto smaller = [](int64_t a, int64_t b) { return a < b ? a : b; };
  switch (codeOf(exp)) {
    case tree_code::integer_cst: {
      const uint64_t v = tree_as<tree_int_cst>(exp)->low;
      // Zero is divisible by any power of two, and an overflowed constant tells nothing useful, so
      // both get the fixed value 128.
      if (tcommon(exp)->overflow || (v == 0 && tree_as<tree_int_cst>(exp)->high == 0)) return 128;
      if (v == 0) return 128;
      // Isolates the lowest set bit: 48 is 110000 in binary and gives 16.
      return int64_t(v & (~v + 1));
    }
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::min_expr:
    case tree_code::max_expr:
      // A sum or difference keeps at least the smaller factor: i * 16 + 4 gives 4. Min, max and a
      // conditional yield one of their operands, so the smaller factor holds for them too.
      return smaller(highest_power_of_two_factor(op(exp, 0)), highest_power_of_two_factor(op(exp, 1)));
    case tree_code::cond_expr:
      return smaller(highest_power_of_two_factor(op(exp, 1)), highest_power_of_two_factor(op(exp, 2)));
    case tree_code::compound_expr:
    // A compound expression has the value of its second operand. For a mask, the low zero bits of
    // the second operand are zero in the result as well, so x & 48 gives 16.
    case tree_code::bit_and_expr: return highest_power_of_two_factor(op(exp, 1));
    case tree_code::mult_expr: {
      // Factors multiply: 4 times 16 gives 64.
      const int64_t a = highest_power_of_two_factor(op(exp, 0)), b = highest_power_of_two_factor(op(exp, 1));
      // Far past any slot size; kept from overflowing.
      return a > (int64_t(1) << 30) / b ? int64_t(1) << 30 : a * b;
    }
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr: {
      tree d = op(exp, 1);
      // Dividing by a constant power of two divides the factor: 16 / 8 leaves 2, while 16 / 32
      // would be 0 and is returned as 1. For other divisors nothing is known.
      if (isIntCst(d) && tree_as<tree_int_cst>(d)->high == 0) {
        const uint64_t v = tree_as<tree_int_cst>(d)->low;
        if (v && (v & (v - 1)) == 0 && v <= (uint64_t(1) << 62)) {
          const int64_t q = highest_power_of_two_factor(op(exp, 0)) / int64_t(v);
          return q ? q : 1;
        }
      }
      return 1;
    }
    case tree_code::convert_expr:
    case tree_code::nop_expr:
    case tree_code::save_expr: return highest_power_of_two_factor(op(exp, 0));
    default: return 1;
  }
}

// Computes the address of exp without loading its value. Constants are placed in memory first, a
// declaration or constructor is expanded to memory and stripped to its address, and a component
// reference adds its offset to the address of its base, found by calling this function again.
rtx expand_expr_addr_expr_1(tree exp, rtx target, machine_mode mode, int32_t modifier) {
  if (!exp) {
    ADDR_FAIL();
    return const0_rtx();
  }
  const tree_code code = codeOf(exp);
  if (tree_code_class_of(code) == tree_code_class::constant) {
    rtx mem = output_constant_def_contents(exp, false);
    if (!mem || mem->code != MEM) {
      ADDR_FAIL();
      return const0_rtx();
    }
    return XEXP(mem, 0);
  }
  if (code == tree_code::const_decl)
    return expand_expr_addr_expr_1(tree_as<tree_decl_common>(exp)->initial, target, mode, modifier);
  // The address of *p is p itself, so the pointer is expanded and no memory reference is made.
  if (code == tree_code::indirect_ref) return expand_expr(op(exp, 0), target, mode, modifier);
  if (tree_is_decl(exp) || code == tree_code::constructor || static_cast<int>(code) > 149) {
    // The address modifier asks for the location and not for its contents. The result has to be
    // memory: a variable that lives in a register has no address, and that is reported.
    rtx r = expand_expr(exp, target, mode, modifier == EXPAND_INITIALIZER ? EXPAND_INITIALIZER : EXPAND_CONST_ADDRESS);
    if (!r || r->code != MEM) {
      ADDR_FAIL();
      return const0_rtx();
    }
    rtx address = XEXP(r, 0);
    // These callers take the address as an expression; the others get it computed into an operand,
    // in target where possible.
    if (modifier == EXPAND_CONST_ADDRESS || modifier == EXPAND_INITIALIZER) return address;
    return compute_into_operand(address, target);
  }
  if (!is_component_reference(exp)) {
    ADDR_FAIL();
    return const0_rtx();
  }
  int64_t bitsize = 0, bitpos = 0;
  tree offset = nullptr;
  machine_mode mode1 = VOIDmode;
  int32_t unsignedp = 0, volatilep = 0;
  tree base = decompose_reference(exp, &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 1, nullptr);
  if (!base || base == exp) {
    ADDR_FAIL();
    return const0_rtx();
  }
  tree type = typeOf(exp);
  // A constant is about to be emitted with less alignment than the referenced part needs. Node and
  // type are both copied before the alignment is raised, because the originals may be shared by
  // other expressions.
  if (tree_code_class_of(codeOf(base)) == tree_code_class::constant && type && typeOf(base) &&
      tree_as<tree_type>(typeOf(base))->align < tree_as<tree_type>(type)->align) {
    tree copied = copy_node_stat(base);
    tree copiedType = copy_type_as_variant(typeOf(base));
    tree_as<tree_type>(copiedType)->align = tree_as<tree_type>(type)->align;
    tree_as<tree_type>(copiedType)->lang_flags |= kTypeLangUserAlign;
    tcommon(copied)->type = copiedType;
    base = copied;
  }
  // The target is handed down only when the base address is already the final answer; otherwise it
  // is kept for the last addition.
  rtx result = expand_expr_addr_expr_1(base, !offset && !bitpos ? target : nullptr, mode, modifier);
  if (offset) {
    if (modifier == EXPAND_NORMAL) {
      rtx o = expand_expr(offset, nullptr, VOIDmode, 0);
      // The target takes this sum only if no constant displacement is still to be added after it.
      result = expand_simple_binop(mode, PLUS, result, o, bitpos ? nullptr : target, 1, method_widen);
    } else {
      result = compute_into_operand(result, nullptr);
      if (modifier == EXPAND_INITIALIZER) {
        // For an initializer or EXPAND_SUM the addition stays an unevaluated PLUS, which the
        // caller folds into a larger address or emits as data. Other modifiers emit it.
        result = new_rtx_ee(PLUS, mode, result, expand_expr(offset, nullptr, VOIDmode, EXPAND_INITIALIZER));
      } else if (modifier == EXPAND_SUM) {
        result = new_rtx_ee(PLUS, mode, result, expand_expr(offset, nullptr, VOIDmode, 0));
      } else {
        rtx o = expand_expr(offset, nullptr, VOIDmode, 0);
        result = expand_simple_binop(mode, PLUS, result, o, nullptr, 1, method_widen);
      }
    }
    if (!result) {
      ADDR_FAIL();
      return const0_rtx();
    }
  }
  // An address can name whole bytes only. A part at bit 96 is 12 bytes in, whereas one at bit 12
  // has no address.
  if (bitpos % 8 != 0) {
    ADDR_FAIL();
    return const0_rtx();
  }
  if (bitpos) result = add_constant_to_rtx(result, bitpos / 8);
  // Callers with these modifiers can use a sum as it stands, so it is returned before being forced
  // into an operand.
  if ((offset || bitpos) &&
      (modifier == EXPAND_SUM || modifier == EXPAND_CONST_ADDRESS || modifier == EXPAND_INITIALIZER))
    return result;
  return compute_into_operand(result, target);
}

// Entry point for expanding one tree. It settles the mode, the signedness and the target, guards
// the recursion depth, and leaves the work to expandCode. A null tree gives zero.
rtx expand_expr_real_1(tree exp, rtx target, machine_mode mode, int32_t modifier, rtx* alt) {
  if (!exp) return const0_rtx();
  tree type = typeOf(exp);
  // An erroneous tree gives zero in the requested mode and no further report.
  if (is_error_mark(exp) || is_error_mark(type)) return zeroOf(mode);
  const machine_mode m = type && !isVoidType(type) ? type_mode(type) : VOIDmode;
  const int32_t unsignedp = unsignedType(type);
  const tree_code code = codeOf(exp);
  // A target of const0_rtx means that the value is ignored; a void conditional or conversion is
  // treated alike. Without side effects there is nothing to emit. With them, the target is set to
  // null so that no case below tries to store into the constant.
  if (target == const0_rtx() ||
      ((code == tree_code::cond_expr || code == tree_code::convert_expr || code == tree_code::nop_expr ||
        code == tree_code::view_convert_expr) &&
       isVoidType(type))) {
    if (!tcommon(exp)->side_effects) return const0_rtx();
    target = nullptr;
  }
  rtx subtarget = usable_subtarget(target);
  // When the depth guard refuses entry, zero is returned and tree_recursion_leave is not called.
  // After a successful entry the call to leave must be reached, so expandCode returns through here
  // on all its paths.
  if (!tree_recursion_enter()) return const0_rtx();
  rtx r = expandCode(exp, target, mode, modifier, alt, m, unsignedp, subtarget);
  tree_recursion_leave();
  return r;
}
