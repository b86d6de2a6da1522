// Assignments and stores. A modify expression goes to its destination
// whole or, for a reference, to the bit range of the base object that the
// reference decomposes into; the constructors of the shading language are
// laid out here: vectors component by component (one scalar repeated into
// every component), matrices in 16-byte column slots (a scalar on the
// diagonal, a smaller matrix in the top-left corner with identity on the
// rest of the diagonal, a sequence of pieces column by column), arrays in
// 16-byte element slots (the slots the references read), and structures
// field by field.
#include "fe/calls.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_vector.h"
#include "fe/explow.h"
#include "fe/expmed.h"
#include "fe/expr_move.h"
#include "fe/expr_reference.h"
#include "fe/expr_store.h"
#include "fe/fold_const.h"
#include "fe/function_record.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/machine_mode.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/stor_layout.h"
#include "fe/varasm.h"

namespace {

// The line number reported is that of the use, since the macro expands in place. It contains no
// return, so each use is followed by a return or a break; a new use needs the same, or the code
// runs on with the operand it has just rejected.
#define STORE_FAIL(fn) report_internal_failure(kExprStoreSourceFile, __LINE__, fn)

machine_mode mm(int32_t m) { return static_cast<machine_mode>(m); }
tree_code codeOf(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
// The predicates that test for null answer false for it, so a missing index or type can be passed
// straight in. typeOf has no such test and reads through its argument.
bool isIntCst(tree t) { return t && codeOf(t) == tree_code::integer_cst; }
bool isMatrixType(tree t) { return t && codeOf(t) == tree_code::matrix_type; }
bool isVectorType(tree t) { return t && codeOf(t) == tree_code::vector_type; }
bool isScalarType(tree t) {
  if (!t) return false;
  const tree_code c = codeOf(t);
  return c == tree_code::integer_type || c == tree_code::real_type || c == tree_code::boolean_type ||
         c == tree_code::enumeral_type;
}
bool isMatrixMode(machine_mode m) { return mode_is_valid(m) && mode_is_matrix(m); }
bool isConstantRtx(rtx x) { return x && GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

compiler_tree_band* treeBand() { return current_tree_band(); }

// The vector type of n components of a kind (float or double), or null.
tree vectorTypeOf(int32_t n, bool isDouble) {
  // The table index is computed, which relies on the entries for two, three and four components
  // lying next to each other: three floats give kGlslVec2 + 1. A count of one gives null, so
  // scalars have to be handled before calling this.
  compiler_tree_band* b = treeBand();
  if (!b || n < 2 || n > 4) return nullptr;
  return b->glslTypes.vectors[(isDouble ? kGlslDvec2 : kGlslVec2) + n - 2];
}

// The mode of n elements of a scalar mode: the scalar itself for one, the
// vector of that element kind otherwise (VOID when there is none).
machine_mode modeOfElements(machine_mode element, int64_t n) {
  // Like vectorTypeOf, this counts on the vector modes of one element kind being consecutive:
  // three SFmode elements give V2SFmode + 1. VOIDmode is the answer for a count or element kind
  // without a vector, and callers must test for it before using the mode.
  if (n == 1) return element;
  if (n < 2 || n > 4) return VOIDmode;
  switch (element) {
    case SFmode: return mm(V2SFmode + n - 2);
    case SImode: return mm(V2SImode + n - 2);
    case DFmode: return mm(V2DFmode + n - 2);
    default: return VOIDmode;
  }
}

// The index register of an address with a variable offset: B of
// (plus (plus A B) C), C of (plus A C), else the whole address.
rtx indexRegisterOf(rtx address) {
  // In the three-term form the index is the second operand of the inner sum, so (plus (plus R I)
  // 0) gives I. The inner sum is tested first because the outer second operand is then the
  // constant term and not the index.
  if (address->code == PLUS) {
    rtx a = XEXP(address, 0);
    rtx c = XEXP(address, 1);
    if (a->code == PLUS) {
      if (XEXP(a, 1)->code == REG) return XEXP(a, 1);
    } else if (c->code == REG) {
      return c;
    }
  }
  return address;
}

// mem with a variable byte offset added, and the offset turned into a slot
// index by the shift the rewrite pass reads (marked when a vector
// component is selected at run time).
rtx addVariableOffset(rtx mem, tree offset, int64_t alignBytes, bool dynamic) {
  // The offset arrives as a byte count and must end up in a 32-bit register, because it becomes a
  // term of the address. A value still in memory is loaded first and another integer width is
  // converted. VOIDmode is left alone, as a constant carries no mode of its own.
  rtx r = expand_expr(offset, nullptr, VOIDmode, EXPAND_NORMAL);
  if (!r) return nullptr;
  if (r->code == MEM) r = force_into_reg(SImode, r);
  if (GET_MODE(r) != SImode && GET_MODE(r) != VOIDmode) r = convert_value_to_mode(SImode, r, 0);
  // The larger of two known alignments is passed on: the power of two that divides the offset
  // expression, or the alignment the caller vouches for. An offset of i * 32 with an alignment of
  // 16 therefore passes 32.
  const int64_t factor = highest_power_of_two_factor(offset);
  mem = mem_add_variable_offset(mem, r, uint32_t(factor > alignBytes ? factor : alignBytes));
  if (!mem) return nullptr;
  // A base register plus the index register gets a constant term, as a
  // load's address does: the rewrite pass gives each guarded copy its
  // component there, and the unit dump reads (plus (plus R I) C).
  rtx address = XEXP(mem, 0);
  if (address->code == PLUS && XEXP(address, 0)->code == REG && XEXP(address, 1)->code == REG)
    mem = replace_mem_address_unchecked(
        mem, new_rtx_ee(PLUS, GET_MODE(address), new_rtx_ee(PLUS, GET_MODE(address), XEXP(address, 0), XEXP(address, 1)),
                        get_const_int(0)));
  // The index is looked up again in the finished address, because the steps above may have rebuilt
  // it. The shift must act on the very register that the address names.
  rtx index = indexRegisterOf(XEXP(mem, 0));
  // The register is shifted in place, so from here on it holds a slot number instead of bytes: a
  // byte offset of 48 becomes slot 3. The instruction is emitted after the offset has been
  // computed and before the caller emits its store, and that order has to stay.
  rtx insn = emit_insn_at_end(new_rtx_ee(SET, VOIDmode, index, new_rtx_ee(ASHIFTRT, GET_MODE(index), index, get_const_int(4))));
  rtx pattern = insn ? PATTERN(insn) : nullptr;
  if (pattern) {
    // All three index marks are cleared before the one that applies is set, so a shift that does
    // not come from a run-time component selection carries none of them.
    pattern->marks[0] &= uint8_t(~(kMarkIndexedAccess | kMarkIndexedLoad | kMarkIndexedSubreg));
    if (dynamic) pattern->marks[0] |= kMarkIndexedAccess;
  }
  return mem;
}

// The part of a value in mode at a byte offset: a subreg of a register, the
// memory at that offset, a register copy of a constant seen in part; null
// when the part cannot be named.
rtx partOfValue(rtx value, machine_mode mode, int64_t byteOffset) {
  // Cases run from cheapest to dearest. A request for the whole value returns it unchanged, and a
  // range that leaves the value, or a value without a sized mode, returns null. Callers take null
  // as a signal to try smaller parts, not as an error in itself.
  const machine_mode vm = GET_MODE(value);
  if (vm == mode && byteOffset == 0) return value;
  if (vm == VOIDmode || vm == BLKmode || byteOffset < 0 || byteOffset + GET_MODE_SIZE(mode) > GET_MODE_SIZE(vm))
    return nullptr;
  if (value->code == MEM) return adjust_mem_address(value, mode, byteOffset, true, true);
  // A register part is a subreg at a multiple of its own size.
  if (byteOffset % GET_MODE_SIZE(mode) != 0) return nullptr;
  // Only registers can be seen in part through a subreg, so a constant or other expression is
  // first copied to a register of its full mode.
  if (value->code != REG && value->code != SUBREG) value = force_into_reg(vm, value);
  return simplify_or_make_subreg(mode, value, vm, int32_t(byteOffset));
}

// The value a constructor piece is taken from: for a matrix, column
// `column` read from the matrix's own storage.
rtx pieceSource(tree exp, machine_mode mode, int32_t column) {
  // The whole expression is expanded on each call, and a column is then picked out if the value is
  // a matrix and the wanted mode is not. For any other value the column number has no effect.
  rtx value = expand_expr(exp, nullptr, VOIDmode, EXPAND_NORMAL);
  if (!value) return nullptr;
  if (isMatrixMode(GET_MODE(value)) && !isMatrixMode(mode))
    value = vector_component_rtx(value, mm(matrix_column_mode(GET_MODE(value))), column, true);
  return value;
}

// Stores one part of a value into a field (to a mem of mode, or a register
// with the field at bitpos); a part that cannot be named whole goes
// component by component.
void storeValuePart(rtx to, int64_t bitpos, machine_mode mode, rtx value, int64_t byteOffset) {
  // A null value is accepted quietly so that the result of pieceSource can be handed over without
  // a test in between.
  if (!value) return;
  // The two kinds of destination carry the position differently. A memory operand has already been
  // moved to the right address, so pos is ignored; a register stays whole and pos selects the bits
  // inside it. The memory branch skips the move when the value was computed straight into the
  // destination.
  auto put = [&](rtx dst, int64_t pos, machine_mode m, rtx part) {
    if (dst->code == MEM) {
      rtx operand = compute_into_operand(part, dst);
      if (operand && operand != dst) emit_move_insn(dst, operand);
    } else {
      store_bit_field(dst, GET_MODE_BITSIZE(m), pos, m, part);
    }
  };
  if (rtx part = partOfValue(value, mode, byteOffset)) {
    put(to, bitpos, mode, part);
    return;
  }
  // Reached when the part has no single name. For two floats at byte 4 of a four-float register,
  // the loop takes the floats at bytes 4 and 8, each at a multiple of its own size, and puts them
  // at bitpos and bitpos + 32. A scalar mode has no elements to split into and is reported.
  const machine_mode element = mm(vector_mode_element_mode(mode));
  if (element == VOIDmode) {
    STORE_FAIL("store_field");
    return;
  }
  const int64_t bytes = GET_MODE_SIZE(element);
  for (int32_t k = 0; k < vector_mode_components(mode); ++k) {
    rtx part = partOfValue(value, element, byteOffset + bytes * k);
    rtx dst = to->code == MEM ? adjust_mem_address(to, element, bytes * k, true, true) : to;
    if (!part || !dst) {
      STORE_FAIL("store_field");
      return;
    }
    put(dst, bitpos + bytes * 8 * k, element, part);
  }
}

// The store of an assignment to a reference: into the bit range of the base
// object, at a variable offset when the reference has one.
void storeIntoReference(tree to, tree from, bool nontemporal) {
  // The reference is split into a base object, a constant bit range and perhaps a variable byte
  // offset. The variable part is folded into the address here, while the constant part is passed
  // on to store_field, which applies it to the adjusted operand.
  tree toType = typeOf(to);
  int64_t bitsize = 0, bitpos = 0;
  tree offset = nullptr;
  machine_mode mode1 = VOIDmode;
  int32_t unsignedp = 0, volatilep = 0;
  uint8_t dynamic = 0;
  tree base = decompose_reference(to, &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 1, &dynamic);
  if (!base) return;
  rtx toRtx = expand_expr(base, nullptr, VOIDmode, EXPAND_NORMAL);
  if (!toRtx) return;
  if (offset) {
    // A variable offset needs memory: a register is never indexed by a
    // stored value.
    if (toRtx->code != MEM) {
      STORE_FAIL("expand_assignment");
      return;
    }
    // Alignments are recorded in bits, hence the division by 8. A field reference uses the
    // alignment of the field declaration, other references that of their type, and a result of
    // zero is raised to 1 byte in the call below.
    int64_t align = 1;
    if (codeOf(to) == tree_code::component_ref)
      align = int64_t(tree_as<tree_decl_common>(tree_operand(to, 1))->align) / 8;
    else if (toType)
      align = int64_t(ty(toType)->align) / 8;
    toRtx = addVariableOffset(toRtx, offset, align > 0 ? align : 1, dynamic != 0);
    if (!toRtx) return;
  }
  if (toRtx->code == MEM) {
    // The operand may be shared with other uses of the same object, so a copy is made before the
    // attributes of this one reference are written to it.
    toRtx = duplicate_rtx_record(toRtx);
    set_mem_attributes_minus_bitpos(toRtx, to, 0, bitpos);
  }
  rtx result = store_field(toRtx, bitsize, bitpos, mode1, from, typeOf(base), tree_alias_set(to), nontemporal, 0, 0);
  // The result may live in a temporary slot. It has to be kept before expand_assignment releases
  // the slots of the statement, which it does as soon as this function returns.
  if (result) keep_temp_slots_for_value(result);
}

}  // namespace

// Widths other than 64, 96 and 128 bits fall to the scalar mode, so a single 32-bit component
// takes the default branch.
machine_mode constructor_piece_mode(int64_t bits, bool isDouble) {
  switch (bits) {
    case 64: return isDouble ? V2DFmode : V2SFmode;
    case 96: return isDouble ? V3DFmode : V3SFmode;
    case 128: return isDouble ? V4DFmode : V4SFmode;
    default: return isDouble ? DFmode : SFmode;
  }
}

// ---- Assignments.

void expand_assignment(tree to, tree from, bool nontemporal) {
  if (!to || !from) {
    STORE_FAIL("expand_assignment");
    return;
  }
  // With an erroneous destination there is nowhere to store, but the source is still expanded so
  // that its side effects are kept.
  if (is_error_mark(to)) {
    expand_expr(from, nullptr, VOIDmode, EXPAND_NORMAL);
    return;
  }
  // Assigning an operand to itself emits nothing.
  if (tree_operands_equal_p(to, from, 0)) return;
  tree toType = typeOf(to);
  // Whole arrays take the reference path even when the destination is a plain variable, so that
  // they too are stored as a bit range of a base object.
  if (is_component_reference(to) || (toType && codeOf(toType) == tree_code::array_type)) {
    open_temp_slot_level();
    storeIntoReference(to, from, nontemporal);
    release_statement_temp_slots();
    close_temp_slot_level();
    return;
  }
  // The destination is expanded before the temporary level is opened, so only slots made while
  // storing the source belong to the level that is closed at the end.
  rtx toRtx = expand_expr(to, nullptr, VOIDmode, EXPAND_WRITE);
  if (!toRtx) return;
  open_temp_slot_level();
  rtx result = store_expr(from, toRtx, 0, nontemporal);
  if (result) keep_temp_slots_for_value(result);
  release_statement_temp_slots();
  close_temp_slot_level();
}

// ---- Stores of expressions.

rtx store_expr(tree exp, rtx target, int32_t callParamP, bool nontemporal) {
  // The value ends up in target and nowhere else: the return value is null on every path, also
  // after a successful store, so it cannot be used to detect failure.
  if (!exp || !target) {
    STORE_FAIL("store_expr");
    return nullptr;
  }
  tree type = typeOf(exp);
  if (type && codeOf(type) == tree_code::void_type) {
    if (callParamP) {
      STORE_FAIL("store_expr");
      return nullptr;
    }
    expand_expr(exp, const0_rtx(), VOIDmode, EXPAND_NORMAL);
    return nullptr;
  }
  // A comma expression evaluates its first operand for side effects alone, then stores the second
  // into the same target. A conditional gets its own IF, ELSE, ENDIF sequence just for BLKmode
  // targets; with any other mode it leaves the switch and is expanded like an ordinary value.
  switch (codeOf(exp)) {
    case tree_code::compound_expr:
      expand_expr(tree_operand(exp, 0), const0_rtx(), VOIDmode, callParamP ? 1 : EXPAND_NORMAL);
      return store_expr(tree_operand(exp, 1), target, callParamP, nontemporal);
    case tree_code::cond_expr:
      if (GET_MODE(target) == BLKmode) {
        // Structured flow: the jumps of a branch would be dropped with the
        // labels, leaving both arms stored.
        emit_if_nz(expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, EXPAND_NORMAL));
        store_expr(tree_operand(exp, 1), target, callParamP, nontemporal);
        emit_insn_at_end(new_rtx_bare(ELSE, VOIDmode));
        store_expr(tree_operand(exp, 2), target, callParamP, nontemporal);
        emit_insn_at_end(new_rtx_bare(ENDIF, VOIDmode));
        return nullptr;
      }
      break;
    default: break;
  }

  // A promoted subreg stands for a narrow variable kept in a wider register. The store has to fill
  // the whole inner register, extended by the signedness recorded on the subreg, because later
  // reads may rely on the upper bits. Writing the narrow part alone would leave those bits stale.
  if (target->code == SUBREG && RTX_FLAG(target, SUBREG_PROMOTED)) {
    const int32_t s = SUBREG_PROMOTED_UNSIGNED_P(target);
    rtx inner = SUBREG_REG(target);
    const tree_code tc = type ? codeOf(type) : tree_code::error_mark;
    const bool integral =
        tc == tree_code::integer_type || tc == tree_code::boolean_type || tc == tree_code::enumeral_type;
    rtx temp;
    // When the type is exactly as wide as the narrow part, the widening is done on the tree, so
    // expansion can produce the wide value directly in the inner register. The signedness is
    // changed at the narrow width first, so that the widening step then extends in the way the
    // subreg promises.
    if (integral && ty(type)->precision == GET_MODE_PRECISION(GET_MODE(target))) {
      tree wide = integer_type_for_bits(GET_MODE_PRECISION(GET_MODE(inner)), s == 1);
      tree value = exp;
      if (int32_t(tcommon(type)->unsigned_flag) != s)
        value = fold_convert(integer_type_for_bits(ty(type)->precision, s == 1), value);
      if (wide) value = fold_convert(wide, value);
      temp = expand_expr(value, inner, VOIDmode, EXPAND_NORMAL);
    } else {
      temp = expand_expr(exp, nullptr, VOIDmode, EXPAND_NORMAL);
    }
    if (!temp) return nullptr;
    // A constant has no mode to tell its width, so it is converted in two steps, from the mode of
    // the type to the narrow mode and from there to the inner mode. Going straight to the inner
    // mode could leave upper bits that do not match the extension s asks for.
    if (GET_MODE(temp) == VOIDmode && isConstantRtx(temp))
      temp = convert_modes(GET_MODE(inner), GET_MODE(target), convert_modes(GET_MODE(target), type_mode(type), temp, s), s);
    if (temp != inner) convert_move(inner, temp, s);
    return nullptr;
  }

  if (codeOf(exp) == tree_code::string_cst && GET_MODE(target) == BLKmode && !nontemporal && !callParamP) {
    // No string constants reach shaders: only the destination's tail is
    // cleared.
    const int64_t size = int_expr_size(exp);
    const int64_t used = (int64_t(tree_as<tree_string>(exp)->length) + 15) / 16 * 16;
    if (size > used && target->code == MEM) clear_storage_plain(target, get_const_int(size - used), 0);
    return nullptr;
  }

  rtx alternative = nullptr;
  // Target is passed as a suggestion and expansion may return something else, which is why the
  // rest of the function compares the two. A nontemporal store passes no suggestion, so the value
  // is made elsewhere and moved by the code below.
  rtx temp = expand_expr_real_1(exp, nontemporal ? nullptr : target, GET_MODE(target), callParamP ? 1 : EXPAND_NORMAL,
                                &alternative);
  if (!temp) return nullptr;
  const bool unsignedType = type && tcommon(type)->unsigned_flag;
  const machine_mode typeMode = type ? type_mode(type) : VOIDmode;
  bool freshConstant = false;
  // A constant without a mode is read in the mode of its type and converted to that of the target.
  // The flag set below remembers that temp is such a converted constant and that target is neither
  // a hard register nor volatile memory.
  if (isConstantRtx(temp) && GET_MODE(temp) == VOIDmode && !is_error_mark(exp) && GET_MODE(target) != typeMode) {
    temp = convert_modes(GET_MODE(target), typeMode, temp, unsignedType);
    if (!temp) return nullptr;
    const bool hardReg = target->code == REG && REGNO(target) <= kLastHardRegister;
    const bool volatileMem = target->code == MEM && RTX_FLAG(target, MEM_VOLATILE_P);
    freshConstant = !rtx_same_p(temp, target) && !hardReg && !volatileMem;
  }
  // Nothing is emitted if the value is already in the target, either as the same object, as an
  // equal expression or under the alternative name that expansion reported. Equal expressions with
  // side effects do not count, since dropping that move would drop an access.
  if (temp == target || (rtx_same_p(temp, target) && !side_effects_p(temp) && !side_effects_p(target)) ||
      is_error_mark(exp) || (alternative && rtx_same_p(alternative, target)))
    return nullptr;
  rtx size = expr_size(exp);
  // An object of size zero has no bytes to store; its expression has been expanded above, so its
  // side effects remain.
  if (size && size->code == CONST_INT && INTVAL(size) == 0) return nullptr;

  const machine_mode tm = GET_MODE(target);
  const machine_mode vm = GET_MODE(temp);
  auto blockMove = [&] {
    emit_block_move_plain(target, temp, expr_size(exp), mode_element_family(tm), callParamP ? 2 : 0);
  };
  // From here the pair of modes picks the kind of move. This branch covers two known, differing
  // modes with no matrix on either side: a block move if one is BLKmode, otherwise a conversion.
  // Constants without a mode and matrices go on to the cases below.
  if (vm != tm && !isMatrixMode(tm) && vm != VOIDmode && !isMatrixMode(vm)) {
    if (freshConstant) {
      rtx converted = convert_value_to_mode(tm, temp, unsignedType);
      if (converted) emit_move_insn(target, converted);
    } else if (vm == BLKmode || tm == BLKmode) {
      blockMove();
    } else {
      convert_move(target, temp, unsignedType);
    }
    return nullptr;
  }
  if (vm == BLKmode) {
    blockMove();
    return nullptr;
  }
  if (isMatrixMode(vm) && isMatrixMode(tm) && GET_MODE_CLASS(vm) == GET_MODE_CLASS(tm)) {
    // A matrix is copied column piece by column piece, never as one move.
    const int64_t bytes = GET_MODE_SIZE(vm) < GET_MODE_SIZE(tm) ? GET_MODE_SIZE(vm) : GET_MODE_SIZE(tm);
    move_matrix_by_vectors(target, temp, GET_MODE_CLASS(tm) == MODE_MATRIX_FLOAT ? 1 : 2, bytes);
    return nullptr;
  }
  // A PARALLEL target is spread over several locations, so the value is distributed among them
  // instead of being moved as one.
  if (target->code == PARALLEL) {
    emit_group_load(target, temp);
    return nullptr;
  }
  // The value may be computed right into the target, in which case the same object comes back and
  // no move is needed.
  temp = compute_into_operand(temp, target);
  if (temp && temp != target) emit_move_insn(target, temp);
  return nullptr;
}

// ---- Stores into parts of objects.

rtx store_field(rtx target, int64_t bitsize, int64_t bitpos, machine_mode mode, tree exp, tree type,
                int32_t aliasSet, bool nontemporal, int32_t partial, int32_t column) {
  // The return value depends on the route. Register destinations give const0_rtx or, for a block
  // field, the temporary memory; memory destinations give null, as do failures. Of the last two
  // arguments, partial is a byte offset into the value and column selects a matrix column.
  if (!target || !exp) {
    STORE_FAIL("store_field");
    return nullptr;
  }
  if (is_error_mark(exp)) return const0_rtx();
  // A field without width receives nothing, but its expression is still evaluated for side
  // effects.
  if (bitsize == 0) {
    expand_expr(exp, const0_rtx(), VOIDmode, EXPAND_NORMAL);
    return nullptr;
  }
  const bool regTarget = target->code == REG || target->code == SUBREG;
  // A block field cannot be written inside a register, so the object takes a detour: a memory
  // temporary is filled, the field is stored there and the result is loaded back. The inner call
  // sees a memory target, so it cannot take this branch again.
  if (mode == BLKmode && regTarget) {
    rtx object = type ? make_temp_slot_for_decl(type, 1, true) : nullptr;
    if (!object || object->code != MEM) {
      STORE_FAIL("store_field");
      return nullptr;
    }
    // The old register contents are copied to the temporary when the field does not cover the
    // whole register. Otherwise the reload would replace the neighbouring bits with whatever the
    // temporary held.
    if (bitsize != int64_t(GET_MODE_BITSIZE(GET_MODE(target)))) emit_move_insn(adjust_mem_address(object, GET_MODE(target), 0, true, true), target);
    rtx blk = adjust_mem_address(object, BLKmode, 0, true, true);
    store_field(blk, bitsize, bitpos, BLKmode, exp, type, aliasSet, nontemporal, 0, 0);
    emit_move_insn(target, adjust_mem_address(object, GET_MODE(target), 0, true, true));
    return blk;
  }
  if (target->code == CONCAT) {
    // A CONCAT is made of two separate halves with no common bit numbering, so only a store that
    // begins at bit 0 is accepted, and it is handled as a store to the whole.
    if (bitpos != 0) {
      STORE_FAIL("store_field");
      return nullptr;
    }
    return store_expr(exp, target, 0, nontemporal);
  }
  // A piece of a matrix (a column read from the matrix's own storage) or the
  // later piece of a value split across columns is computed in place.
  const bool matrixPiece = isMatrixType(typeOf(exp)) && !isMatrixMode(mode);
  // Registers and fields without a mode have no address of their own, so these are written as bit
  // ranges. Whatever remains after this block is a memory field with a known mode and is stored
  // through an adjusted address.
  if (regTarget || mode == VOIDmode) {
    if (mode != VOIDmode && (matrixPiece || partial)) {
      storeValuePart(target, bitpos, mode, pieceSource(exp, mode, column), partial);
      return const0_rtx();
    }
    rtx value = expand_expr(exp, nullptr, VOIDmode, EXPAND_NORMAL);
    if (!value) return nullptr;
    // A wider vector stored into a narrower field gives its low part.
    if (mode != VOIDmode && GET_MODE(value) != mode && mode_is_vector(GET_MODE(value)) &&
        GET_MODE_SIZE(GET_MODE(value)) > GET_MODE_SIZE(mode)) {
      storeValuePart(target, bitpos, mode, value, 0);
      return const0_rtx();
    }
    store_bit_field(target, bitsize, bitpos, mode, value);
    return const0_rtx();
  }
  if (target->code != MEM) {
    STORE_FAIL("store_field");
    return nullptr;
  }
  rtx toRtx = adjust_mem_address(target, mode, bitpos / 8, true, true);
  if (!toRtx) return nullptr;
  // The adjustment may hand back the same object when nothing changes. It is copied then, because
  // the flags and alias set written next must not leak into other uses of target.
  if (toRtx == target) toRtx = duplicate_rtx_record(toRtx);
  SET_RTX_FLAG(toRtx, MEM_IN_STRUCT_P, true);
  SET_RTX_FLAG(toRtx, MEM_SCALAR_P, false);
  // The alias set is replaced unless the operand is marked to keep it. The record and array
  // constructors set that mark for members whose type is not addressable.
  if (!RTX_FLAG(toRtx, MEM_KEEP_ALIAS_SET_P) && mem_attributes_of(toRtx).alias != 0) set_mem_alias_set(toRtx, aliasSet);
  if (matrixPiece || partial) {
    storeValuePart(toRtx, 0, mode, pieceSource(exp, mode, column), partial);
    return nullptr;
  }
  return store_expr(exp, toRtx, 0, nontemporal);
}

// A nested constructor is written directly into its place in the outer object, without building it
// elsewhere first. That needs a range of whole bytes and, beyond position 0, memory that can be
// addressed there. All other values, including constructors that fail these tests, go through
// store_field.
void store_constructor_element(rtx target, int64_t bitsize, int64_t bitpos, machine_mode mode, tree value,
                               tree type, int32_t cleared, int32_t aliasSet, int32_t partial, int32_t column) {
  if (value && codeOf(value) == tree_code::constructor && bitsize > 0 && bitsize % 8 == 0 && bitpos % 8 == 0 &&
      (bitpos == 0 || (target && target->code == MEM))) {
    if (bitpos != 0) {
      const machine_mode tm = GET_MODE(target);
      // The outer mode is kept only where the new position satisfies its alignment. With an
      // alignment of 128 bits, position 256 keeps the mode and position 64 falls back to BLKmode.
      const bool blk = tm == BLKmode || bitpos % mode_alignment_bits(tm) != 0;
      target = adjust_mem_address(target, blk ? BLKmode : tm, bitpos / 8, true, true);
      if (!target) return;
      if (!RTX_FLAG(target, MEM_KEEP_ALIAS_SET_P) && mem_attributes_of(target).alias != 0)
        set_mem_alias_set(target, aliasSet);
    }
    // The width is passed on in bytes, as store_constructor expects. The cleared flag goes along,
    // so zero members of the inner object can be skipped as well.
    store_constructor(value, target, cleared, bitsize / 8);
    return;
  }
  store_field(target, bitsize, bitpos, mode, value, type, aliasSet, false, partial, column);
}

// ---- Constructors.

namespace {

// Zeroes the whole object, register or memory.
void clearObject(rtx target, int64_t size) {
  // Registers are zeroed with one move and size is not used. For memory, clear_storage_hints sets
  // the terms: the size must match the mode of the object or be a multiple of 4.
  if (target->code == REG || target->code == SUBREG) {
    if (rtx zero = const_tiny_rtx(0, GET_MODE(target))) emit_move_insn(target, zero);
    else emit_clobber_insn(target);
    return;
  }
  clear_storage_plain(target, get_const_int(size), 0);
}

void storeRecordConstructor(tree exp, rtx target, int32_t cleared, int64_t size) {
  tree type = typeOf(exp);
  const uint32_t n = constructor_element_count(exp);
  constructor_elt* e = constructor_elements(exp);
  if (!cleared && size > 0) {
    // Fields without a value are zero.
    uint32_t fields = 0;
    for (tree f = ty(type)->values; f; f = tcommon(f)->chain) fields += codeOf(f) == tree_code::field_decl;
    // Two values for a structure of three fields clear the object first. This has to happen before
    // the loop, since clearing later would wipe fields already stored, and setting cleared lets
    // the loop leave out values that are zero anyway.
    if (n < fields) {
      clearObject(target, size);
      cleared = 1;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    tree field = e[i].index;
    tree value = e[i].value;
    if (!field || !value) continue;
    if (cleared && initializer_zerop(value)) continue;
    tree fieldSize = tree_as<tree_decl_common>(field)->size;
    // A size that is not a host constant becomes -1. The nested-constructor path in
    // store_constructor_element requires a positive width, so such a field goes to store_field
    // instead.
    const int64_t bitsize = fieldSize && tree_fits_host_int_p(fieldSize, true) ? tree_low_cst(fieldSize, true) : -1;
    const bool bitField = (tree_as<tree_decl_common>(field)->flags2 & kDeclExternal) != 0;
    // VOIDmode makes store_field write the field as a bit range, because no machine mode describes
    // it.
    const machine_mode mode = bitField ? VOIDmode : mm(tree_as<tree_decl_common>(field)->mode);
    rtx destination = target;
    int64_t bitpos;
    tree offset = tree_as<tree_field_decl>(field)->offset;
    // A field whose offset is computed at run time can only be reached through an address. Its
    // byte offset goes into the address, after any placeholder has been replaced using this
    // constructor, and just the remaining bit offset is kept in bitpos.
    if (offset && !isIntCst(offset)) {
      if (target->code != MEM) {
        STORE_FAIL("store_constructor");
        return;
      }
      if (contains_placeholder(offset)) offset = substitute_placeholder_in_expr(offset, exp);
      rtx r = expand_expr(offset, nullptr, VOIDmode, EXPAND_NORMAL);
      if (!r) return;
      r = convert_value_to_mode(SImode, r, 0);
      destination = mem_add_variable_offset(target, r, 1);
      tree bits = tree_as<tree_field_decl>(field)->bit_offset;
      bitpos = bits && tree_fits_host_int_p(bits, true) ? tree_low_cst(bits, true) : 0;
    } else {
      bitpos = field_bit_position_host(field);
    }
    if (destination->code == MEM && !RTX_FLAG(destination, MEM_KEEP_ALIAS_SET_P) && typeOf(field) &&
        !tcommon(typeOf(field))->addressable) {
      // The flag is set on a copy, so the target shared by the other fields stays as it was.
      destination = duplicate_rtx_record(destination);
      SET_RTX_FLAG(destination, MEM_KEEP_ALIAS_SET_P, true);
    }
    store_constructor_element(destination, bitsize, bitpos, mode, value, typeOf(field), cleared,
                              tree_alias_set(typeOf(field)), 0, 0);
  }
}

void storeArrayConstructor(tree exp, rtx target, int32_t cleared, int64_t size) {
  tree type = typeOf(exp);
  tree element = typeOf(type);
  tree domain = ty(type)->values;
  // These defaults describe an empty array. They matter only until constant bounds are found;
  // without them constBounds stays false, which forces clearing below and turns off the range
  // checks.
  int64_t minimum = 0, maximum = -1;
  bool constBounds = false;
  if (domain && ty(domain)->min_value && ty(domain)->max_value && tree_fits_host_int_p(ty(domain)->min_value, false) &&
      tree_fits_host_int_p(ty(domain)->max_value, false)) {
    minimum = tree_low_cst(ty(domain)->min_value, false);
    maximum = tree_low_cst(ty(domain)->max_value, false);
    constBounds = true;
  }
  const uint32_t n = constructor_element_count(exp);
  constructor_elt* e = constructor_elements(exp);
  const bool regTarget = target->code == REG || target->code == SUBREG;
  // The object is cleared first if some element might stay without a value, or if it is a register
  // with a constant initializer, where zero elements then need no store. The loop below depends on
  // the outcome through the cleared flag.
  if (!cleared) {
    if (regTarget && initializer_constant_valid_p(exp, type)) {
      if (size > 0) clearObject(target, size);
      else emit_clobber_insn(target);
      cleared = size > 0;
    } else {
      int64_t count = 0;
      bool constRanges = true;
      for (uint32_t i = 0; i < n; ++i) {
        tree index = e[i].index;
        if (index && codeOf(index) == tree_code::range_expr) {
          tree lo = tree_operand(index, 0), hi = tree_operand(index, 1);
          if (!tree_fits_host_int_p(lo, false) || !tree_fits_host_int_p(hi, false)) {
            constRanges = false;
            continue;
          }
          // Both ends of a range belong to it, so the range 2 to 5 counts four elements.
          count += tree_low_cst(hi, false) - tree_low_cst(lo, false) + 1;
        } else {
          count += 1;
        }
      }
      // The comparison holds when fewer elements are given than the array has: for bounds 0 to 3,
      // a count of 3 satisfies 3 <= 3 and clears, while 4 does not. Unknown bounds or ranges clear
      // as well, as full coverage cannot be shown.
      if (!constBounds || !constRanges || count <= maximum - minimum) {
        clearObject(target, size);
        cleared = 1;
      } else if (regTarget) {
        // Every element will be written, so the old contents are declared dead. Without this, the
        // piecewise stores would look like updates of an earlier value.
        emit_clobber_insn(target);
      }
    }
  }
  const machine_mode mode = element ? type_mode(element) : VOIDmode;
  tree elementSize = element ? ty(element)->size : nullptr;
  int64_t bitsize = mode != BLKmode ? int64_t(GET_MODE_BITSIZE(mode))
                                    : (elementSize && tree_fits_host_int_p(elementSize, true) ? tree_low_cst(elementSize, true) : -1);
  // Every element starts its own 16-byte slot, where the references read it.
  const int64_t elementBytes = element ? type_size_in_bytes(element) : -1;
  // Sizes are rounded up to whole 16-byte slots: elements of 4 or 12 bytes take 128 bits, one of
  // 20 bytes takes 256. An unknown element size gives -1, which storeAt and the variable index
  // path test before using it.
  const int64_t slotBits = elementBytes >= 0 ? (elementBytes + 15) / 16 * 128 : -1;
  // Positions count from the lower bound. With a minimum of 2 and slots of 128 bits, index 5 lands
  // at bit (5 - 2) * 128 = 384.
  auto storeAt = [&](int64_t index, tree value) {
    if (slotBits < 0) {
      STORE_FAIL("store_constructor");
      return;
    }
    rtx destination = target;
    if (destination->code == MEM && !RTX_FLAG(destination, MEM_KEEP_ALIAS_SET_P) && element &&
        !tcommon(element)->addressable) {
      destination = duplicate_rtx_record(destination);
      SET_RTX_FLAG(destination, MEM_KEEP_ALIAS_SET_P, true);
    }
    store_constructor_element(destination, bitsize, (index - minimum) * slotBits, mode, value, element, cleared,
                              tree_alias_set(element), 0, 0);
  };
  for (uint32_t i = 0; i < n; ++i) {
    tree index = e[i].index;
    tree value = e[i].value;
    if (!value || (cleared && initializer_zerop(value))) continue;
    if (index && codeOf(index) == tree_code::range_expr) {
      // One store per index: a loop would need jumps the structured GPU
      // form drops.
      tree lo = tree_operand(index, 0), hi = tree_operand(index, 1);
      if (!tree_fits_host_int_p(lo, false) || !tree_fits_host_int_p(hi, false)) {
        STORE_FAIL("store_constructor");
        return;
      }
      const int64_t last = tree_low_cst(hi, false);
      // Both ends are tested before the first store, so a range that is partly outside the array
      // writes nothing.
      if (constBounds && (tree_low_cst(lo, false) < minimum || last > maximum)) {
        STORE_FAIL("store_constructor");
        return;
      }
      for (int64_t k = tree_low_cst(lo, false); k <= last; ++k) storeAt(k, value);
      continue;
    }
    if (!index || isIntCst(index)) {
      // An element without an index takes its place from its position in the list, shifted by the
      // lower bound.
      const int64_t k = index ? tree_low_cst(index, false) : int64_t(i) + minimum;
      // An element outside the array would be written past the object.
      if (constBounds && (k < minimum || k > maximum)) {
        STORE_FAIL("store_constructor");
        return;
      }
      storeAt(k, value);
      continue;
    }
    // A variable index.
    if (target->code != MEM || slotBits < 0) {
      STORE_FAIL("store_constructor");
      return;
    }
    // A run-time index follows the same layout as storeAt: subtract the lower bound, then multiply
    // by the slot size in bytes. It is not checked against the bounds, since its value is unknown
    // here.
    tree position = index;
    if (minimum != 0)
      position = fold_or_build2(tree_code::minus_expr, typeOf(index), index, build_int_cst_type(typeOf(index), minimum));
    tree offset = size_binop(tree_code::mult_expr, fold_convert(sizetype_node(), position),
                             make_sizetype_constant(slotBits / 8, kSizetype));
    // Offsets are multiples of 16 bytes by construction, so the shift to a slot index loses
    // nothing. The dynamic argument is false because a whole element is selected, not a component
    // of a vector.
    rtx mem = addVariableOffset(target, offset, 16, false);
    if (!mem) return;
    store_expr(value, adjust_mem_address(mem, mode, 0, true, true), 0, false);
  }
}

void storeVectorConstructor(tree exp, rtx target) {
  tree type = typeOf(exp);
  tree elementType = typeOf(type);
  const machine_mode em = elementType ? type_mode(elementType) : BLKmode;
  if (em == BLKmode) {
    STORE_FAIL("store_constructor");
    return;
  }
  // Positions are tracked in components: p is the next component to write, n the number in the
  // vector, and e the bits of one, so p * e is the bit position of a store.
  const int64_t e = GET_MODE_BITSIZE(em);
  const int64_t n = ty(type)->precision;
  const int64_t total = n * e;
  const uint32_t count = constructor_element_count(exp);
  constructor_elt* elts = constructor_elements(exp);
  if (count == 0 || n == 0 || e == 0) return;
  const bool doubleVector = GET_MODE_CLASS(type_mode(type)) == MODE_VECTOR_DOUBLE;
  tree scalarType = global_tree(doubleVector ? kTreeGlobalDoubleType : kTreeGlobalFloatType);
  const int64_t scalarBits = scalarType && ty(scalarType)->size && tree_fits_host_int_p(ty(scalarType)->size, true)
                                 ? tree_low_cst(ty(scalarType)->size, true)
                                 : 32;
  int64_t p = 0;
  uint32_t cursor = 0;
  // Two limits end the loop. The cursor ends it when the pieces run out, and the iteration count
  // ends it for a repeated scalar, whose cursor never moves.
  for (int64_t iteration = 0; iteration < n && cursor < count; ++iteration) {
    tree value = elts[cursor].value;
    tree index = elts[cursor].index;
    if (!value) return;
    tree vt = typeOf(value);
    // Literal constants of another kind are converted to the element type first, so that the size
    // and mode taken from the value below are those of the component actually stored.
    if ((codeOf(value) == tree_code::integer_cst || codeOf(value) == tree_code::real_cst) && vt &&
        type_mode(vt) != em)
      value = glsl_convert(elementType, value), vt = typeOf(value);
    if (!vt || is_error_mark(value)) return;
    const tree vtSize = ty(vt)->size;
    int64_t v = vtSize && tree_fits_host_int_p(vtSize, true) ? tree_low_cst(vtSize, true) : e;
    machine_mode pieceMode = em;
    int32_t pieces = 1;
    if (isVectorType(vt)) {
      pieceMode = type_mode(vt);
    } else if (isMatrixType(vt)) {
      // A matrix contributes one piece per column. A four-component vector built from a 2x2 matrix
      // gets two pieces of two components, at p = 0 and p = 2.
      pieceMode = mm(matrix_column_mode(type_mode(vt)));
      pieces = int32_t(ty(vt)->precision);
      v = int64_t(vector_mode_components(pieceMode)) * e;
    }
    // An explicit index moves the write position; pieces without one continue where the last
    // ended.
    if (isIntCst(index)) p = tree_low_cst(index, false);
    for (int32_t k = 0; k < pieces; ++k) {
      const int64_t bitpos = p * e;
      if (bitpos >= total) return;
      machine_mode mode = pieceMode;
      int64_t bits = v;
      // For three floats built from two two-float vectors, the second starts at bit 64 and would
      // end at 128, past the total of 96. It is cut to 32 bits, which is one element, so the
      // scalar mode is used.
      if (bitpos + v > total) {
        // The widest narrower mode that fits the remaining components.
        bits = total - bitpos;
        mode = modeOfElements(em, bits / e);
        if (mode == VOIDmode) {
          STORE_FAIL("store_constructor");
          return;
        }
      }
      store_constructor_element(target, bits, bitpos, mode, value, type, 1, 0, 0, k);
      // The advance follows the mode actually stored, so a shortened piece counts just the
      // components it wrote.
      p += int64_t(GET_MODE_BITSIZE(mode)) / e;
    }
    // With one scalar as the sole element, the cursor stays put and the same value is stored at
    // the next component on each pass. A single vector is wider than a scalar, so it is used once
    // and the loop ends.
    const bool repeat = count == 1 && v == scalarBits;
    if (!repeat) ++cursor;
  }
}

// The element of a matrix constructor converted to the matrix's element
// kind: vectors keep their component count, scalars become the element
// type. Null for an element that cannot be a matrix piece.
tree matrixPieceElement(tree value, tree elementType, machine_mode em) {
  // Values that already have the right element kind are returned as they are, so no conversion is
  // emitted for them. Matrices and other types give null, which storeMatrixConstructor reports as
  // a construction error.
  tree vt = typeOf(value);
  if (!vt) return nullptr;
  if (isVectorType(vt)) {
    if (mm(vector_mode_element_mode(type_mode(vt))) == em) return value;
    tree to = vectorTypeOf(int32_t(ty(vt)->precision), em == DFmode);
    return to ? glsl_convert(to, value) : nullptr;
  }
  if (isScalarType(vt)) return type_mode(vt) == em && codeOf(vt) == tree_code::real_type ? value : glsl_convert(elementType, value);
  return nullptr;
}

void storeMatrixConstructor(tree exp, rtx target) {
  tree type = typeOf(exp);
  tree columnType = typeOf(type);
  tree elementType = columnType ? typeOf(columnType) : nullptr;
  const machine_mode em = elementType ? type_mode(elementType) : VOIDmode;
  const machine_mode cm = columnType ? type_mode(columnType) : VOIDmode;
  // The matrix type holds its column count and the column type its row count, so c counts columns
  // and r rows.
  const int32_t c = int32_t(ty(type)->precision);
  const int32_t r = columnType ? int32_t(ty(columnType)->precision) : 0;
  const bool isDouble = em == DFmode;
  const uint32_t count = constructor_element_count(exp);
  constructor_elt* elts = constructor_elements(exp);
  if (count == 0 || c == 0 || r == 0) return;
  // Matrices have no registers: the destination is memory.
  if (target->code != MEM || (em != SFmode && em != DFmode)) {
    STORE_FAIL("store_constructor");
    return;
  }
  const int64_t emBytes = GET_MODE_SIZE(em);
  auto zeroColumns = [&] {
    // Each column is cleared through its own 16-byte slot using the column mode. The lambda
    // returns false after a reported failure, and callers must then stop before storing into a
    // partly cleared matrix.
    for (int32_t j = 0; j < c; ++j) {
      rtx column = adjust_mem_address(target, cm, 16 * j, true, true);
      rtx zero = const_tiny_rtx(0, cm);
      if (!column || !zero) {
        STORE_FAIL("store_constructor");
        return false;
      }
      emit_move_insn(column, zero);
    }
    return true;
  };
  // A single element has special meanings: a scalar fills the diagonal and a matrix is resized. A
  // single vector has none and falls through to the piecewise path, where its components fill the
  // columns in turn.
  if (count == 1) {
    tree value = elts[0].value;
    tree vt = value ? typeOf(value) : nullptr;
    if (isScalarType(vt)) {
      if (!(codeOf(vt) == tree_code::real_type && type_mode(vt) == em)) value = glsl_convert(elementType, value);
      if (!value || is_error_mark(value)) return;
      // Zeroing has to come first, or it would erase the diagonal. One column down and one row
      // across is 16 bytes plus one element, so for floats the diagonal entries lie at bytes 0,
      // 20, 40 and 60.
      if (!zeroColumns()) return;
      // The scalar on the diagonal.
      for (int32_t j = 0; j < c && j < r; ++j)
        store_field(target, emBytes * 8, (emBytes + 16) * j * 8, em, value, type, 0, false, 0, 0);
      return;
    }
    if (isMatrixType(vt)) {
      if (GET_MODE(target) != BLKmode && GET_MODE(target) != type_mode(type)) {
        report_error_at(0, "Matrix constructor type mismatch");
        return;
      }
      tree sourceColumn = typeOf(vt);
      const int32_t sc = int32_t(ty(vt)->precision);
      const int32_t sr = sourceColumn ? int32_t(ty(sourceColumn)->precision) : 0;
      if (sr < 2 || sc < 2) {
        STORE_FAIL("store_constructor");
        return;
      }
      // Elements of the other kind are converted for the whole source matrix up front, keeping its
      // shape, so the column moves below can use one mode on both sides.
      if (mm(vector_mode_element_mode(type_mode(sourceColumn))) != em) {
        tree column = vectorTypeOf(sr, isDouble);
        value = column ? glsl_convert(make_matrix_type_by_count(column, sc), value) : nullptr;
        if (!value || is_error_mark(value)) return;
      }
      rtx source = expand_expr(value, nullptr, VOIDmode, EXPAND_NORMAL);
      if (!source) return;
      if (source->code != MEM) {
        STORE_FAIL("store_constructor");
        return;
      }
      if (!zeroColumns()) return;
      // The source's rows of each column it shares with the destination.
      const machine_mode rows = modeOfElements(em, sr < r ? sr : r);
      for (int32_t j = 0; j < c && j < sc; ++j)
        emit_move_insn(adjust_mem_address(target, rows, 16 * j, true, true),
                       adjust_mem_address(source, rows, 16 * j, true, true));
      // Identity on the rest of the diagonal.
      const int32_t from = sr < sc ? sr : sc;
      rtx one = const_tiny_rtx(1, em);
      if (!one) {
        STORE_FAIL("store_constructor");
        return;
      }
      for (int32_t j = from; j < c && j < r; ++j) emit_move_insn(adjust_mem_address(target, em, (emBytes + 16) * j, true, true), one);
      return;
    }
    if (!isVectorType(vt)) {
      report_error_at(0, "Can not constructor matrix");
      return;
    }
  }
  // Pieces column by column: an element that does not fit the rest of its
  // column goes on at the start of the next column's slot.
  const int64_t columnBits = int64_t(r) * 32;
  const int64_t end = int64_t(c) * 128;
  // pos is a bit position in the padded layout with 128 bits per column, and k is the number of
  // the current column counted from 1. The two must advance together, since the end of the column
  // is computed from k.
  int64_t pos = 0;
  int32_t k = 1;
  for (uint32_t i = 0; i < count; ++i) {
    tree value = elts[i].value ? matrixPieceElement(elts[i].value, elementType, em) : nullptr;
    if (!value) {
      report_error_at(0, "Construct matrix error");
      return;
    }
    if (is_error_mark(value)) return;
    tree vt = typeOf(value);
    int64_t left = vt && ty(vt)->size && tree_fits_host_int_p(ty(vt)->size, true) ? tree_low_cst(ty(vt)->size, true) : 0;
    int64_t consumed = 0;
    while (left > 0) {
      // A value past the last column would be written past the matrix.
      if (pos >= end) {
        report_error_at(0, "Construct matrix error");
        return;
      }
      const int64_t m = pos % 128;
      // With three rows a column holds 96 bits. A four-float vector at pos 0 is cut to 96 bits;
      // pos then equals the column end and jumps to 128, and the remaining 32 bits are stored
      // there on the next pass.
      const int64_t bits = m + left > columnBits ? columnBits - m : left;
      // The partial argument is the number of bytes of this value already used. In the example
      // above the second pass hands over 96 / 8 = 12, which selects the fourth float.
      store_constructor_element(target, bits, pos, constructor_piece_mode(bits, isDouble), value, type, 0, 0,
                                int32_t(consumed / 8), 0);
      pos += bits;
      left -= bits;
      consumed += bits;
      // Stepping to the next slot skips the padding after a column of fewer than four rows;
      // without the step the next piece would be written into that padding.
      if (pos == int64_t(k - 1) * 128 + columnBits) {
        pos = int64_t(k) * 128;
        ++k;
      }
    }
  }
}

}  // namespace

void store_constructor(tree exp, rtx target, int32_t cleared, int64_t size) {
  if (!exp || !target || codeOf(exp) != tree_code::constructor || !typeOf(exp)) {
    STORE_FAIL("store_constructor");
    return;
  }
  // Nested constructors come back here through store_constructor_element, so the depth is guarded.
  // The helpers report their failures and return normally, which means the matching leave below is
  // always reached once enter has succeeded.
  if (!tree_recursion_enter()) return;
  switch (codeOf(typeOf(exp))) {
    case tree_code::record_type:
    case tree_code::block_type:
    case tree_code::union_type:
    case tree_code::qual_union_type: storeRecordConstructor(exp, target, cleared, size); break;
    case tree_code::array_type: storeArrayConstructor(exp, target, cleared, size); break;
    case tree_code::vector_type: storeVectorConstructor(exp, target); break;
    case tree_code::matrix_type: storeMatrixConstructor(exp, target); break;
    default: STORE_FAIL("store_constructor"); break;
  }
  tree_recursion_leave();
}

// ---- Categorisation.

int64_t count_type_elements(tree type, bool allowFlexibleArray) {
  if (!type) {
    STORE_FAIL("count_type_elements");
    return -1;
  }
  switch (codeOf(type)) {
    case tree_code::error_mark: return 0;
    case tree_code::integer_type:
    case tree_code::real_type:
    case tree_code::boolean_type:
    case tree_code::enumeral_type:
    case tree_code::pointer_type:
    case tree_code::offset_type:
    case tree_code::fixed_point_type: return 1;
    case tree_code::vector_type: return ty(type)->precision;
    // Columns times rows: a matrix of three columns with three rows counts 9.
    case tree_code::matrix_type: {
      tree column = typeOf(type);
      return int64_t(ty(type)->precision) * (column ? int64_t(ty(column)->precision) : 0);
    }
    case tree_code::array_type: {
      tree domain = ty(type)->values;
      tree last = domain ? ty(domain)->max_value : nullptr;
      // Without a constant upper bound the number of elements is unknown.
      if (!last || !isIntCst(last) || !tree_fits_host_int_p(last, false)) return -1;
      tree low = ty(domain)->min_value;
      const int64_t lo = low && tree_fits_host_int_p(low, false) ? tree_low_cst(low, false) : 0;
      const int64_t hi = tree_low_cst(last, false);
      if (hi < lo) return 0;
      const int64_t each = count_type_elements(typeOf(type), false);
      if (each < 0) return -1;
      int64_t product = 0;
      // An array with bounds 0 to 3 whose elements are three-component vectors gives (3 + 1) * 3 =
      // 12. A product that does not fit 64 bits is reported as unknown rather than wrapped.
      if (__builtin_mul_overflow(hi + 1, each, &product)) return -1;
      return product;
    }
    case tree_code::record_type:
    case tree_code::block_type: {
      int64_t n = 0;
      for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
        if (codeOf(f) != tree_code::field_decl) continue;
        tree ft = typeOf(f);
        const int64_t each = count_type_elements(ft, false);
        if (each < 0) {
          // A trailing array of unknown size counts nothing when allowed.
          const bool flexible = ft && codeOf(ft) == tree_code::array_type && !tcommon(f)->chain;
          if (flexible && allowFlexibleArray && ty(type)->size) continue;
          return -1;
        }
        if (__builtin_add_overflow(n, each, &n)) return -1;
      }
      return n;
    }
    case tree_code::union_type:
    // The members of a union share storage, so no single count describes it.
    case tree_code::qual_union_type: return -1;
    default: STORE_FAIL("count_type_elements"); return -1;
  }
}

namespace {

// The counts are added to what the pointers already hold, so that nested constructors accumulate
// into one total; the outermost caller sets them to zero. The result tells whether all values are
// acceptable as constant initializers.
bool categorize(tree ctor, int64_t* nonzero, int64_t* total) {
  bool valid = true;
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    tree v = e[i].value;
    if (!v) continue;
    switch (codeOf(v)) {
      case tree_code::constructor: {
        if (!tree_recursion_enter()) return false;
        // The recursive call stands on the left of the conjunction so that it runs even after an
        // earlier value was found invalid. Swapping the operands would leave the nested elements
        // uncounted.
        valid = categorize(v, nonzero, total) && valid;
        tree_recursion_leave();
        break;
      }
      case tree_code::integer_cst:
      case tree_code::real_cst:
      case tree_code::fixed_cst:
        *total += 1;
        if (!initializer_zerop(v)) *nonzero += 1;
        break;
      case tree_code::vector_cst:
        for (tree l = tree_as<tree_vector>(v)->elements; l; l = tcommon(l)->chain) {
          *total += 1;
          if (!initializer_zerop(tree_as<tree_list>(l)->value)) *nonzero += 1;
        }
        break;
      // Strings count each unit of their length as nonzero, without looking at the contents.
      case tree_code::string_cst:
        *total += tree_as<tree_string>(v)->length;
        *nonzero += tree_as<tree_string>(v)->length;
        break;
      // A value that is not a plain constant may be anything at run time, so it counts as one
      // nonzero element.
      default:
        *total += 1;
        *nonzero += 1;
        if (!initializer_constant_valid_p(v, typeOf(v))) valid = false;
        break;
    }
  }
  return valid;
}

}  // namespace

bool count_ctor_elements(tree ctor, int64_t* nonzero, int64_t* total, bool* mustClear) {
  *nonzero = *total = 0;
  *mustClear = false;
  // For a null constructor the outputs are already set to zero and false, so callers can read them
  // even after this failure.
  if (!ctor) return false;
  const bool valid = categorize(ctor, nonzero, total);
  tree type = typeOf(ctor);
  if (type && (codeOf(type) == tree_code::union_type || codeOf(type) == tree_code::qual_union_type)) {
    const uint32_t n = constructor_element_count(ctor);
    // Union members overlap, so a constructor may name one of them at most.
    if (n > 1) {
      STORE_FAIL("count_ctor_elements");
      return false;
    }
    *mustClear = true;
    if (n == 1) {
      tree value = constructor_elements(ctor)[0].value;
      tree field = constructor_elements(ctor)[0].index;
      tree ft = field ? typeOf(field) : (value ? typeOf(value) : nullptr);
      if (ft && count_type_elements(type, false) >= 0 && count_type_elements(ft, false) == count_type_elements(type, false))
        *mustClear = false;
    }
  }
  return valid;
}

// ---- Clearing.

void clear_storage_hints(rtx object, rtx size, int32_t method) {
  // Methods other than 0 and 3 are rejected before anything is emitted.
  if (method != 0 && method != 3) {
    STORE_FAIL("clear_storage_hints");
    return;
  }
  if (!object || !size) {
    STORE_FAIL("clear_storage_hints");
    return;
  }
  const machine_mode m = GET_MODE(object);
  // If the size covers exactly one non-matrix mode, a single move of zero does the job, and this
  // is the one route that accepts a register. Without a zero constant for the mode, control goes
  // on to the piecewise route.
  if (m != BLKmode && !isMatrixMode(m) && size->code == CONST_INT && INTVAL(size) == int64_t(GET_MODE_SIZE(m))) {
    if (rtx zero = const_tiny_rtx(0, m)) {
      emit_move_insn(object, zero);
      return;
    }
  }
  // Memory of a constant size is zeroed in 16-byte pieces and a smaller
  // tail: an object left as it was would keep stale values in the elements
  // a constructor does not give.
  if (object->code != MEM || size->code != CONST_INT || INTVAL(size) < 0 || INTVAL(size) % 4 != 0) {
    STORE_FAIL("clear_storage_hints");
    return;
  }
  for (int64_t offset = 0, left = INTVAL(size); left > 0;) {
    // The largest piece that still fits is taken each time. A size of 44 bytes is cleared as 16,
    // 16 and 12, at offsets 0, 16 and 32.
    const machine_mode piece = left >= 16 ? V4SImode : left >= 12 ? V3SImode : left >= 8 ? V2SImode : SImode;
    rtx zero = const_tiny_rtx(0, piece);
    rtx to = adjust_mem_address(object, piece, offset, true, true);
    if (!zero || !to) {
      STORE_FAIL("clear_storage_hints");
      return;
    }
    emit_move_insn(to, zero);
    offset += GET_MODE_SIZE(piece);
    left -= GET_MODE_SIZE(piece);
  }
}

void clear_storage_plain(rtx object, rtx size, int32_t method) { clear_storage_hints(object, size, method); }
