// The simplifier's entry points: the dispatch of an existing rtx by the
// class of its code, the -or-make wrappers, the constant-pool look-through
// and the replace-and-simplify walk.
#include <cstring>
#include <utility>

#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/recog.h"
#include "fe/rtl_hooks.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Covers commutative arithmetic only. Commutative comparisons are a class of their own and are not
// swapped by the wrapper below.
bool isCommutativeArith(rtx_code code) { return GET_RTX_CLASS(code) == RTX_COMM_ARITH; }

// The mode of a comparison's operands: operand 0's, else operand 1's.
machine_mode comparisonOperandMode(rtx a, rtx b) {
  // Two constants without a mode give VOIDmode, which leaves the comparison code to cope without a
  // width.
  return GET_MODE(a) != VOIDmode ? GET_MODE(a) : GET_MODE(b);
}

}  // namespace

// The operand's mode is passed separately because a constant operand may carry none, and the rtx
// built here does not record it either. Simplifiers return null for "nothing simpler", and that is
// when the plain rtx is made.
rtx simplify_or_make_unary(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (rtx simpler = simplify_unary_rtx(code, mode, op, opMode)) return simpler;
  return new_rtx_e(code, mode, op);
}

rtx simplify_or_make_binary(rtx_code code, machine_mode mode, rtx a, rtx b) {
  // The simplifier sees the operands in the order given; the swap below affects only an rtx that
  // has to be built.
  if (rtx simpler = simplify_binary_operation(code, mode, a, b)) return simpler;
  // Commutative operands in canonical order: the higher rank first.
  if (isCommutativeArith(code) && commutative_operands_need_swap(a, b)) std::swap(a, b);
  return new_rtx_ee(code, mode, a, b);
}

// Two modes are in play: mode is that of the truth value, opMode that of the values compared. A
// newly built rtx stores only the first, so the second must be found again from its operands.
rtx simplify_or_make_comparison(rtx_code code, machine_mode mode, machine_mode opMode, rtx a,
                                rtx b) {
  if (rtx simpler = simplify_comparison_rtx(code, mode, opMode, a, b)) return simpler;
  return new_rtx_ee(code, mode, a, b);
}

rtx simplify_or_make_ternary(rtx_code code, machine_mode mode, machine_mode op0Mode, rtx a, rtx b,
                             rtx c) {
  if (rtx simpler = simplify_ternary_operation(code, mode, op0Mode, a, b, c)) return simpler;
  return new_rtx_eee(code, mode, a, b, c);
}

// Unlike the other wrappers this one can fail, so each caller has to handle null.
rtx simplify_or_make_subreg(machine_mode outer, rtx x, machine_mode inner, int32_t byte) {
  if (rtx simpler = simplify_subreg(outer, x, inner, byte)) return simpler;
  // No subreg of a subreg, of a concat or of a constant.
  if (x->code == SUBREG || x->code == CONCAT || GET_MODE(x) == VOIDmode) return nullptr;
  if (!subreg_is_valid(outer, inner, x, byte)) return nullptr;
  return gen_rtx_SUBREG(outer, x, byte);
}

// Null means that nothing simpler was found, not that x is invalid; the caller then keeps x.
rtx simplify_rtx_by_class(rtx x) {
  if (!x) return nullptr;
  const rtx_code code = GET_CODE(x);
  const machine_mode mode = GET_MODE(x);
  switch (GET_RTX_CLASS(code)) {
    case RTX_COMPARE:
    case RTX_COMM_COMPARE:
      return simplify_comparison_rtx(code, mode, comparisonOperandMode(XEXP(x, 0), XEXP(x, 1)),
                                     XEXP(x, 0), XEXP(x, 1));
    case RTX_BIN_ARITH: return simplify_binary_operation(code, mode, XEXP(x, 0), XEXP(x, 1));
    case RTX_COMM_ARITH:
      // Operands in the wrong order already count as something to improve, so this path builds the
      // swapped rtx when no simplification applies. Operands in the right order may still give
      // null.
      if (commutative_operands_need_swap(XEXP(x, 0), XEXP(x, 1)))
        return simplify_or_make_binary(code, mode, XEXP(x, 1), XEXP(x, 0));
      return simplify_binary_operation(code, mode, XEXP(x, 0), XEXP(x, 1));
    case RTX_UNARY: return simplify_unary_rtx(code, mode, XEXP(x, 0), GET_MODE(XEXP(x, 0)));
    case RTX_EXTRA:
      if (code == SUBREG)
        return simplify_subreg(mode, SUBREG_REG(x), GET_MODE(SUBREG_REG(x)), SUBREG_BYTE(x));
      return nullptr;
    case RTX_OBJ:
      // A HIGH part plus the low part of the same address is the whole address: (lo_sum (high S)
      // S) becomes S.
      if (code == LO_SUM && XEXP(x, 0) && XEXP(x, 0)->code == HIGH &&
          rtx_same_p(XEXP(XEXP(x, 0), 0), XEXP(x, 1)))
        return XEXP(x, 1);
      return nullptr;
    case RTX_TERNARY:
    case RTX_BITFIELD_OPS:
      return simplify_ternary_operation(code, mode, GET_MODE(XEXP(x, 0)), XEXP(x, 0), XEXP(x, 1),
                                        XEXP(x, 2));
    default: return nullptr;
  }
}

// Returns x itself, the same pointer, whenever it is not a readable pool reference. Callers can
// therefore use the result without a null check if x is not null, and can compare pointers to see
// whether a constant was found.
rtx constant_pool_value_of(rtx x) {
  if (!x) return x;
  if (x->code == MEM && GET_MODE(x) != BLKmode) {
    rtx address = target_hook_record.address_unlegitimize_hook(XEXP(x, 0));
    int64_t offset = 0;
    // Splits (const (plus S 4)) into the symbol S and offset 4. This has to come before the symbol
    // test, which accepts only a bare SYMBOL_REF.
    if (address && address->code == CONST && XEXP(address, 0) && XEXP(address, 0)->code == PLUS &&
        XEXP(XEXP(address, 0), 1) && XEXP(XEXP(address, 0), 1)->code == CONST_INT) {
      offset = INTVAL(XEXP(XEXP(address, 0), 1));
      address = XEXP(XEXP(address, 0), 0);
    }
    if (address && address->code == LO_SUM) address = XEXP(address, 1);
    if (!address || address->code != SYMBOL_REF || !RTX_FLAG(address, CONSTANT_POOL_ADDRESS_P))
      return x;
    rtx constant = get_pool_constant(address);
    const machine_mode poolMode = get_pool_mode(address);
    if (!constant) return x;
    // With no offset and equal modes the entry is the value as it stands. Other cases need its
    // bytes reinterpreted, as when a 4-byte load reads an 8-byte entry at offset 4.
    if (offset == 0 && poolMode == GET_MODE(x)) return constant;
    // A part of the entry: only a byte offset the subreg can name.
    if (offset < 0 || offset > INT32_MAX) return x;
    rtx part = simplify_subreg(GET_MODE(x), constant, poolMode, int32_t(offset));
    // A part that did not fold to a constant object is useless to callers looking for a constant,
    // so the memory reference is kept.
    if (part && GET_RTX_CLASS(part->code) == RTX_CONST_OBJ) return part;
    return x;
  }
  if (x->code == FLOAT_EXTEND) {
    rtx op = XEXP(x, 0);
    rtx c = constant_pool_value_of(op);
    // Only an operand that came out of the pool is converted. The real value is copied out of the
    // constant's fields and made again in the wider mode, so the load and the extension both
    // vanish.
    if (c != op && c->code == CONST_DOUBLE) {
      real_number value;
      std::memcpy(&value, c->fld, sizeof value);
      return make_const_double_real(GET_MODE(x), &value);
    }
  }
  return x;
}

// Replaces old within x from the leaves upwards, simplifying each rtx whose operands changed. An
// untouched subtree comes back as the same pointer, which is how each level knows that it need not
// rebuild. Apart from registers, old is matched by identity and not by structure.
rtx replace_and_simplify_rtx(rtx x, rtx old, rtx replacement) {
  if (x == old) return replacement;
  if (!x) return x;
  const rtx_code code = GET_CODE(x);
  const machine_mode mode = GET_MODE(x);
  switch (GET_RTX_CLASS(code)) {
    case RTX_UNARY: {
      rtx op = XEXP(x, 0);
      rtx a = replace_and_simplify_rtx(op, old, replacement);
      // The mode is read from the old operand, because the replacement may be a constant without
      // one.
      return a == op ? x : simplify_or_make_unary(code, mode, a, GET_MODE(op));
    }
    case RTX_BIN_ARITH:
    case RTX_COMM_ARITH: {
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      return a == XEXP(x, 0) && b == XEXP(x, 1) ? x : simplify_or_make_binary(code, mode, a, b);
    }
    case RTX_COMPARE:
    case RTX_COMM_COMPARE: {
      // Taken before the operands are replaced: if both turn into constants, the width of the
      // comparison could no longer be found from them.
      const machine_mode opMode = comparisonOperandMode(XEXP(x, 0), XEXP(x, 1));
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      return a == XEXP(x, 0) && b == XEXP(x, 1)
                 ? x
                 : simplify_or_make_comparison(code, mode, opMode, a, b);
    }
    case RTX_TERNARY:
    case RTX_BITFIELD_OPS: {
      // As with comparisons, the first operand's mode must be saved before a modeless constant can
      // take its place.
      const machine_mode op0Mode = GET_MODE(XEXP(x, 0));
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      rtx c = replace_and_simplify_rtx(XEXP(x, 2), old, replacement);
      if (a == XEXP(x, 0) && b == XEXP(x, 1) && c == XEXP(x, 2)) return x;
      return simplify_or_make_ternary(code, mode, op0Mode, a, b, c);
    }
    case RTX_EXTRA:
      if (code == SUBREG) {
        rtx inner = SUBREG_REG(x);
        rtx a = replace_and_simplify_rtx(inner, old, replacement);
        if (a == inner) return x;
        rtx s = simplify_or_make_subreg(mode, a, GET_MODE(inner), SUBREG_BYTE(x));
        // If no valid subreg of the new value exists, the original is returned with old still
        // inside it. A caller cannot assume that each occurrence has gone.
        return s ? s : x;
      }
      return x;
    case RTX_OBJ:
      if (code == MEM) {
        rtx address = XEXP(x, 0);
        rtx a = replace_and_simplify_rtx(address, old, replacement);
        return a == address ? x : change_address_1(x, mode, a, false);
      }
      if (code == LO_SUM) {
        rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
        rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
        // Replacement can make the two halves match, as when a register is replaced by (high S).
        // The pair then collapses to S.
        if (a && b && a->code == HIGH && rtx_same_p(XEXP(a, 0), b)) return b;
        return a == XEXP(x, 0) && b == XEXP(x, 1) ? x : new_rtx_ee(LO_SUM, mode, a, b);
      }
      // Registers also match by value, since one register may be represented by several rtx
      // objects.
      if (code == REG && old && rtx_same_p(x, old)) return replacement;
      return x;
    default: return x;
  }
}

// ---- Subregs.

namespace {

// Size of the byte image in which constants are laid out and read back. Both helpers check their
// end position against it, so a wider constant is reported instead of overrunning the buffer.
constexpr int kImageBytes = 64;
// The operation-table position of `set`: its cell is the move insn.
constexpr int kMoveOperation = 37;

bool isIntegerClass(machine_mode m) {
  return GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT;
}

bool isConstantOperand(const_rtx x) {
  return x->code == CONST_INT || x->code == CONST_FIXED || x->code == CONST_DOUBLE ||
         x->code == CONST_VECTOR;
}

// Returns null so that a caller can report and leave in one statement. The bool helper adds a
// comma and false for the same purpose.
rtx failImmed(int line) {
  report_internal_failure(kSimplifyRtxSourceFile, line, "simplify_immed_subreg");
  return nullptr;
}

rtx failSubreg(int line) {
  report_internal_failure(kSimplifyRtxSourceFile, line, "simplify_subreg");
  return nullptr;
}

// The 32-bit target words of a real value of a float mode. Both float modes
// are 4 bytes here, so both take the single-precision encoding; the read-back
// decodes the same way and a round trip keeps the value.
uint32_t realWord(const real_number& value) {
  int64_t words[4] = {};
  real_to_target(words, &value, SFmode);
  return uint32_t(words[0]);
}

// Lays one constant element out at bit offset `at` of the image, taking
// `bits` bits; false after an internal failure.
bool layElement(uint8_t* image, int at, int bits, rtx el) {
  // Positions are whole bytes, lowest byte first. The range test comes before the first write;
  // elements of a vector are laid one after another at multiples of their width.
  const int first = at / 8, bytes = bits / 8;
  if (at < 0 || bits < 0 || first + bytes > kImageBytes) return failImmed(4821), false;
  uint8_t* p = image + first;
  switch (el->code) {
    case CONST_INT: {
      const uint64_t v = uint64_t(INTVAL(el));
      const int n = bytes < 8 ? bytes : 8;
      for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
      // Past the eight stored bytes the sign is repeated. For -2 the image holds fe followed by ff
      // up to the element's end, so a read beyond byte 7 still sees the correct value.
      for (int i = n; i < bytes; ++i) p[i] = INTVAL(el) < 0 ? 0xff : 0;
      return true;
    }
    case CONST_DOUBLE:
      if (GET_MODE(el) == VOIDmode) {
        // A modeless CONST_DOUBLE holds a two-word integer, so it cannot belong to an element of
        // 64 bits or fewer.
        if (bits <= 64) return failImmed(4708), false;
        const uint64_t low = uint64_t(el->fld[0].rt_wint), high = uint64_t(el->fld[1].rt_wint);
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(low >> (8 * i));
        // The high word fills bytes 8 to 15. Later bytes keep the zeros with which the caller
        // initialised the image.
        for (int i = 8; i < bytes && i < 16; ++i) p[i] = uint8_t(high >> (8 * (i - 8)));
        return true;
      } else {
        const machine_mode m = GET_MODE(el);
        if (GET_MODE_CLASS(m) != MODE_FLOAT) return failImmed(4728), false;
        // The value's own mode must fit in the element; a narrower one leaves the remaining bytes
        // as they were.
        if (int(GET_MODE_BITSIZE(m)) > bits) return failImmed(4729), false;
        real_number value;
        std::memcpy(&value, el->fld, sizeof value);
        const uint32_t word = realWord(value);
        for (uint32_t i = 0; i < GET_MODE_SIZE(m) && i < 4; ++i) p[i] = uint8_t(word >> (8 * i));
        return true;
      }
    default: return failImmed(4776), false;
  }
}

// Reads one element of mode m at byte `first` of the image.
rtx readElement(const uint8_t* image, int first, machine_mode m, bool* failed) {
  const int bytes = int(GET_MODE_SIZE(m));
  if (first + bytes > kImageBytes) {
    *failed = true;
    return failImmed(4821);
  }
  const uint8_t* p = image + first;
  if (isIntegerClass(m)) {
    // An integer wider than two words has no constant form here, so this is a plain null without
    // an internal failure.
    if (bytes > 16) return nullptr;
    uint64_t low = 0, high = 0;
    // Assembles the low word from the lowest byte up: bytes 78 56 34 12 become 0x12345678. Bytes
    // from 8 onwards go to the high word, which is used only for modes wider than 8 bytes.
    for (int i = 0; i < bytes && i < 8; ++i) low |= uint64_t(p[i]) << (8 * i);
    for (int i = 8; i < bytes; ++i) high |= uint64_t(p[i]) << (8 * (i - 8));
    if (bytes <= 8) return const_int_for_mode(int64_t(low), m);
    return immed_double_const(int64_t(low), int64_t(high), m);
  }
  if (GET_MODE_CLASS(m) == MODE_FLOAT) {
    int64_t words[4] = {};
    // The inverse of the layout above: the bytes are gathered into a single-precision word and
    // decoded with the same format, whatever float mode m is.
    for (int i = 0; i < bytes && i < 4; ++i) words[0] |= int64_t(p[i]) << (8 * i);
    real_number value;
    real_from_target(&value, words, SFmode);
    return make_const_double_real(m, &value);
  }
  *failed = true;
  return failImmed(4893);
}

}  // namespace

// Takes part of a constant by writing all of it as bytes and reading the outer mode back at the
// given byte. For 0x12345678 in a 4-byte mode the image starts 78 56 34 12, and a 2-byte read at
// byte 2 gives 0x1234. A scalar is laid over the whole image, so an outer mode wider than the
// inner one reads extension bytes and not leftovers.
rtx simplify_immed_subreg(machine_mode outer, rtx op, machine_mode inner, uint32_t byte) {
  // A condition-code mode has no byte layout to read back, so the integer stands for itself.
  if (GET_MODE_CLASS(outer) == MODE_CC && op->code == CONST_INT) return op;
  uint8_t image[kImageBytes] = {};
  if (op->code == CONST_VECTOR) {
    machine_mode elMode = GET_MODE_INNER(inner);
    // The inner mode passed in may not be a vector mode; the element width then comes from the
    // constant's own mode.
    if (elMode == VOIDmode) elMode = GET_MODE_INNER(GET_MODE(op));
    const int elBits = int(GET_MODE_BITSIZE(elMode));
    const int n = XVEC(op, 0) ? XVECLEN(op, 0) : 0;
    for (int i = 0; i < n; ++i)
      if (!layElement(image, i * elBits, elBits, XVECEXP(op, 0, i))) return nullptr;
  } else if (!layElement(image, 0, kImageBytes * 8, op)) {
    return nullptr;
  }
  if (byte >= GET_MODE_SIZE(inner)) return failImmed(4796);
  bool failed = false;
  if (!mode_is_vector(outer)) return readElement(image, int(byte), outer, &failed);
  const machine_mode elMode = GET_MODE_INNER(outer);
  const int units = int(GET_MODE_NUNITS(outer));
  const int elBytes = int(GET_MODE_SIZE(elMode));
  rtx_vector v = alloc_rtx_vector(units);
  for (int j = 0; j < units; ++j) {
    rtx el = readElement(image, int(byte) + j * elBytes, elMode, &failed);
    // One unreadable element abandons the whole vector, so a partly filled one is never returned.
    if (!el) return nullptr;
    RTVEC_ELT(v, j) = el;
  }
  return const_vector_from_elements(outer, v);
}

// Rules are tried in order and the first that applies wins; null means that no simpler form was
// found. Bad modes or offsets are reported as internal failures, so callers must not probe with
// arbitrary bytes.
rtx simplify_subreg(machine_mode outer, rtx op, machine_mode inner, int32_t byteArg) {
  if (inner == VOIDmode) return failSubreg(4910);
  if (outer == VOIDmode) return failSubreg(4911);
  if (inner == BLKmode) return failSubreg(4912);
  if (outer == BLKmode) return failSubreg(4913);
  if (GET_MODE(op) != VOIDmode && GET_MODE(op) != inner) return failSubreg(4916);
  const uint32_t osize = GET_MODE_SIZE(outer), isize = GET_MODE_SIZE(inner);
  // The offset must be a multiple of the outer size and lie inside the inner value. For 2 bytes
  // out of 4, only 0 and 2 pass. An outer mode wider than the inner one is thereby limited to byte
  // 0.
  if (byteArg < 0 || (osize != 0 && uint32_t(byteArg) % osize != 0)) return failSubreg(4918);
  const uint32_t byte = uint32_t(byteArg);
  if (byte >= isize) return failSubreg(4919);

  // 1. The whole value in its own mode.
  if (outer == inner && byte == 0) return op;
  // 2. Constants.
  if (isConstantOperand(op)) return simplify_immed_subreg(outer, op, inner, byte);
  // 3. A subreg of a subreg: one subreg of the innermost value.
  if (op->code == SUBREG) {
    rtx r = SUBREG_REG(op);
    const machine_mode m = GET_MODE(r);
    // The offsets add up: byte 1 of a 2-byte subreg at byte 2 of a 4-byte register is byte 3 of
    // that register.
    const int64_t final = int64_t(byte) + SUBREG_BYTE(op);
    // Going out to another mode and back again is the original value.
    if (byte == 0 && SUBREG_BYTE(op) == 0 && outer == m) return r;
    if (osize < GET_MODE_SIZE(m)) {
      // The part must lie inside the innermost value. If the middle subreg was wider than that
      // value, its upper bytes hold nothing defined and cannot be renamed as a part of it.
      if (final < 0 || final % osize != 0 || final >= GET_MODE_SIZE(m)) return nullptr;
    } else if (final != 0) {
      return nullptr;
    }
    if (rtx s = simplify_subreg(outer, r, m, int32_t(final))) return s;
    if (!subreg_is_valid(outer, m, r, final)) return nullptr;
    rtx s = gen_rtx_SUBREG(outer, r, int32_t(final));
    // Promoted only when the operand was, and with its signedness.
    if (s && s->code == SUBREG &&
        rtx_flag_get(op, rtx_flag::SUBREG_PROMOTED, kSimplifyRtxSourceFile, 5009,
                     "simplify_subreg")) {
      SET_RTX_FLAG(s, SUBREG_PROMOTED, true);
      SET_SUBREG_PROMOTED_UNSIGNED(s, SUBREG_PROMOTED_UNSIGNED_P(op));
    }
    return s;
  }
  // 4. The low part of a truncation: a narrower truncation.
  if (op->code == TRUNCATE && osize < isize && byte == 0)
    return simplify_or_make_unary(TRUNCATE, outer, XEXP(op, 0), GET_MODE(XEXP(op, 0)));
  // 5. A hard register: the register holding that part.
  if (op->code == REG && REGNO(op) <= kLastHardRegister) {
    const int32_t regno = subreg_simplified_hard_regno(REGNO(op), inner, int32_t(byte), outer);
    // A result outside the hard register range means that no single register holds that part, and
    // the later rules get their turn.
    if (regno >= 0 && uint32_t(regno) <= kLastHardRegister) {
      rtx x = reg_with_attrs_offset(op, outer, uint32_t(regno), int64_t(byte));
      compiler_rtl_band& b = current_compiler_proper_state()->rtl;
      // These three registers are objects held in the compile state. Writing the original number
      // into one would change it for each of its users, so they are left alone.
      const bool shared = x == b.framePointer || x == b.argPointer || x == b.stackPointer;
      if (x && byte == 0 && !shared) x->fld[1].rt_uint = ORIGINAL_REGNO(op);
      return x;
    }
  }
  // 6. Memory: a narrower reference.
  if (op->code == MEM && !is_autoinc_code(XEXP(op, 0)) && osize <= GET_MODE_SIZE(GET_MODE(op))) {
    const bool isVolatile =
        rtx_flag_get(op, rtx_flag::MEM_VOLATILE_P, kSimplifyRtxSourceFile, 5076, "simplify_subreg");
    // A volatile reference keeps its access width as long as the target can move the inner mode as
    // a whole. Without such a move insn it may be narrowed.
    if (!isVolatile || optab_insn_code(kMoveOperation, inner) == kInsnCodeNone)
      return adjust_mem_address(op, outer, int64_t(byte), false, true);
  }
  // 7. A part of a concat.
  if (op->code == CONCAT) {
    rtx a = XEXP(op, 0);
    const machine_mode am = GET_MODE(a);
    const machine_mode el = GET_MODE_INNER(am);
    const uint32_t part = GET_MODE_SIZE(el != VOIDmode ? el : am);
    rtx p = a;
    uint32_t b = byte;
    // With two 4-byte halves, byte 4 is byte 0 of the second half.
    if (b >= part) {
      p = XEXP(op, 1);
      b -= part;
    }
    // A piece that crosses from one half into the other has no single source; 8 bytes at byte 0 of
    // two 4-byte halves end here.
    if (part < b + osize) return nullptr;
    if (rtx s = simplify_subreg(outer, p, GET_MODE(p), int32_t(b))) return s;
    if (GET_MODE(p) != VOIDmode && subreg_is_valid(outer, GET_MODE(p), p, b))
      return gen_rtx_SUBREG(outer, p, int32_t(b));
    return nullptr;
  }
  const uint32_t bitpos = subreg_low_bit(outer, inner, byte);
  // 8. Parts of extensions.
  if ((op->code == SIGN_EXTEND || op->code == ZERO_EXTEND) && osize < isize) {
    rtx x = XEXP(op, 0);
    const machine_mode xm = GET_MODE(x);
    if (bitpos == 0) {
      if (outer == xm) return x;
      // Within the source's width the extension adds nothing, so the part is taken from the source
      // itself.
      if (GET_MODE_BITSIZE(outer) <= GET_MODE_BITSIZE(xm))
        return simplify_or_make_subreg(outer, x, xm, 0);
      // Wider than the source but narrower than the result: the low 4 bytes of a 1-to-8-byte
      // extension are a 1-to-4-byte extension of the same kind.
      if (isIntegerClass(outer)) return simplify_or_make_unary(GET_CODE(op), outer, x, xm);
    }
    // Bits wholly above a zero-extended source are zero, such as the upper half of a 4-to-8-byte
    // extension. For a sign extension they depend on the sign, so null follows.
    if (op->code == ZERO_EXTEND && bitpos >= GET_MODE_BITSIZE(xm)) return const_tiny_rtx(0, outer);
    return nullptr;
  }
  // 9. Parts of shifts.
  const rtx_code code = GET_CODE(op);
  if ((code == LSHIFTRT || code == ASHIFTRT || code == ASHIFT) && XEXP(op, 1) &&
      XEXP(op, 1)->code == CONST_INT) {
    if (!isIntegerClass(outer)) return nullptr;
    rtx y = XEXP(op, 0);
    rtx count = XEXP(op, 1);
    const int64_t c = INTVAL(count);
    const int64_t obits = GET_MODE_BITSIZE(outer), ibits = GET_MODE_BITSIZE(inner);
    const bool countFits = c >= 0 && c < obits;
    // Here the shift can be done directly in the outer mode. The count must be below the outer
    // width, since a larger one would be out of range there.
    if (bitpos == 0 && countFits && (y->code == SIGN_EXTEND || y->code == ZERO_EXTEND) &&
        GET_MODE(XEXP(y, 0)) == outer) {
      rtx x = XEXP(y, 0);
      // Twice the width guarantees that only sign copies reach the low part, even for a logical
      // shift. With 0x90 extended to 0xff90, a right shift by 4 has low byte f9, the same as an
      // arithmetic shift of 0x90.
      if (code != ASHIFT && y->code == SIGN_EXTEND && 2 * obits <= ibits)
        return simplify_or_make_binary(ASHIFTRT, outer, x, count);
      if (code != ASHIFT && y->code == ZERO_EXTEND && osize < isize)
        return simplify_or_make_binary(LSHIFTRT, outer, x, count);
      // A left shift moves bits upwards only, so the low part depends on the low part of the
      // operand alone.
      if (code == ASHIFT && osize < isize) return simplify_or_make_binary(ASHIFT, outer, x, count);
    }
    // A right shift by whole outer words just selects a higher word: the low 32 bits of a 64-bit
    // value shifted right by 32 are the subreg of that value at byte 4.
    if (code != ASHIFT && obits >= 32 && ibits >= 2 * obits && c >= 0 && c % obits == 0 &&
        c < ibits && byte == 0)
      return simplify_or_make_subreg(outer, y, inner, int32_t(byte + c / 8));
  }
  return nullptr;
}

// ---- Comparisons.

namespace {

compiler_optimisation_words& optionWords() {
  return current_compiler_proper_state()->options.words;
}

// Float scalars and float vectors; the double vectors take the rules of
// their DF elements wherever NaNs, signed zeros or rounding matter.
bool isFloatMode(machine_mode m) {
  const mode_class c = GET_MODE_CLASS(m);
  return c == MODE_FLOAT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}

const real_format_desc* formatOf(machine_mode m) {
  return real_format_for_mode(mode_is_vector(m) ? GET_MODE_INNER(m) : m);
}

// False for integer modes and for modes without a format. Finite-math-only lets the comparison
// rules act as if NaNs did not exist.
bool honourNans(machine_mode m) {
  if (!isFloatMode(m)) return false;
  const real_format_desc* f = formatOf(m);
  return f && f->hasNans && !optionWords().flag_finite_math_only;
}

bool honourSignalingNans(machine_mode m) {
  if (!isFloatMode(m)) return false;
  const real_format_desc* f = formatOf(m);
  return f && f->hasNans && optionWords().flag_signaling_nans;
}

bool honourSignedZeros(machine_mode m) {
  if (!isFloatMode(m)) return false;
  const real_format_desc* f = formatOf(m);
  return f && f->hasSignedZero && optionWords().flag_signed_zeros;
}

bool isIntegral(machine_mode m) {
  return isIntegerClass(m) || GET_MODE_CLASS(m) == MODE_VECTOR_INT;
}

bool isComparisonCode(rtx_code code) {
  const rtx_class c = GET_RTX_CLASS(code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}

// Facts known about two operands, combined as bits. Signed and unsigned order are separate: -1
// against 1 is less when signed but greater when unsigned, which is 2 + 16 = 18.
constexpr int kEqual = 1, kLess = 2, kGreater = 4, kLessUnsigned = 8, kGreaterUnsigned = 16;

rtx truth(bool value) { return value ? const1_rtx() : const0_rtx(); }

// Identity is enough because const0_rtx stands for the one integer zero. Floating-point zeros do
// not match.
bool isZero(const_rtx x) { return x == const0_rtx(); }

// A double-word view of an integer constant.
void doubleWord(rtx x, uint64_t* low, int64_t* high) {
  if (x->code == CONST_INT) {
    *low = uint64_t(INTVAL(x));
    *high = INTVAL(x) < 0 ? -1 : 0;
  } else {
    *low = uint64_t(x->fld[0].rt_wint);
    *high = x->fld[1].rt_wint;
  }
}

bool isIntegerConstant(const_rtx x) {
  return x->code == CONST_INT || (x->code == CONST_DOUBLE && GET_MODE(x) == VOIDmode);
}

using s128 = __int128;

}  // namespace

// Turns known facts into the truth of one comparison code. The operands are taken to be ordered,
// so the unordered variants behave like the plain ones; a NaN has to be dealt with before the
// call. Equality sets neither order bit, which makes GE and LE true through the negated tests.
rtx comparison_result(rtx_code code, int known) {
  const bool eq = known & kEqual, lt = known & kLess, gt = known & kGreater;
  const bool ltu = known & kLessUnsigned, gtu = known & kGreaterUnsigned;
  switch (code) {
    case EQ:
    case UNEQ: return truth(eq);
    case NE:
    case LTGT: return truth(!eq);
    case LT:
    case UNLT: return truth(lt);
    case GE:
    case UNGE: return truth(!lt);
    case GT:
    case UNGT: return truth(gt);
    case LE:
    case UNLE: return truth(!gt);
    case LTU: return truth(ltu);
    case GEU: return truth(!ltu);
    case GTU: return truth(gtu);
    case LEU: return truth(!gtu);
    case UNORDERED: return const0_rtx();
    case ORDERED: return const1_rtx();
    default:
      report_internal_failure(kSimplifyRtxSourceFile, 4036, "comparison_result");
      return nullptr;
  }
}

// Decides a comparison whose outcome is fixed: const1_rtx for true, const0_rtx for false, null
// when it can go either way. The mode is that of the operands, and VOIDmode is accepted only if
// both operands are modeless.
rtx simplify_const_relational_operation(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  if (mode == VOIDmode && (GET_MODE(op0) != VOIDmode || GET_MODE(op1) != VOIDmode)) {
    report_internal_failure(kSimplifyRtxSourceFile, 4057, "simplify_const_relational_operation");
    return nullptr;
  }
  // Comparing a COMPARE with zero asks the question of its two operands, so these are examined
  // directly.
  if (op0->code == COMPARE && isZero(op1)) {
    op1 = XEXP(op0, 1);
    op0 = XEXP(op0, 0);
    mode = GET_MODE(op0) != VOIDmode ? GET_MODE(op0) : GET_MODE(op1);
    if (mode == VOIDmode) return nullptr;
  }
  if (GET_MODE_CLASS(GET_MODE(op0)) == MODE_CC) return nullptr;
  // Swapping the operands must also mirror the code, as LT to GT, or the answer would be reversed.
  if (commutative_operands_need_swap(op0, op1)) {
    std::swap(op0, op1);
    code = swap_condition(code);
  }
  // The looked-through values are kept beside the originals, since some rules below need the
  // register or expression and others the constant.
  rtx t0 = constant_pool_value_of(op0), t1 = constant_pool_value_of(op1);

  // 6. (eq a b) as (eq (minus a b) 0) when the difference folds.
  if (isIntegral(mode) && !isZero(t1) && (code == EQ || code == NE) &&
      !((op0->code == REG || t0->code == CONST_INT) &&
        (op1->code == REG || t1->code == CONST_INT))) {
    // A zero difference means equality even when the subtraction wraps, but its sign would not
    // prove an order; hence EQ and NE only. The zero on the right keeps the recursive call out of
    // this rule.
    rtx diff = simplify_binary_operation(MINUS, mode, op0, op1);
    if (diff && !address_known_nonzero(diff))
      return simplify_const_relational_operation(signed_condition(code), mode, diff, const0_rtx());
  }
  // 7.
  if ((code == ORDERED || code == UNORDERED) && !honourNans(mode)) return truth(code == ORDERED);
  // 8. Equal operands.
  if (rtx_same_p(t0, t1) && !side_effects_p(t0)) {
    const machine_mode m0 = GET_MODE(t0);
    bool allowed = !honourNans(m0);
    // These hold for equal operands and for unordered ones alike, so even a NaN compared with
    // itself makes them true.
    if (code == UNEQ || code == UNGE || code == UNLE) allowed = true;
    // These are false both for equal operands and for a NaN, but a signalling NaN would raise an
    // exception that folding must not remove.
    if ((code == LT || code == GT || code == LTGT) && !honourSignalingNans(m0)) allowed = true;
    if (allowed) return comparison_result(code, kEqual);
  }
  // 9. Real constants.
  if (t0->code == CONST_DOUBLE && t1->code == CONST_DOUBLE &&
      GET_MODE_CLASS(GET_MODE(t0)) == MODE_FLOAT) {
    real_number a, b;
    std::memcpy(&a, t0->fld, sizeof a);
    std::memcpy(&b, t1->fld, sizeof b);
    // With a NaN, NE and the unordered codes are true and the ordered ones false. It has to be
    // settled first, because comparison_result assumes ordered operands.
    if (real_value_is_nan(&a) || real_value_is_nan(&b)) {
      switch (code) {
        case NE:
        case UNORDERED:
        case UNEQ:
        case UNGE:
        case UNGT:
        case UNLE:
        case UNLT: return const1_rtx();
        case EQ:
        case GE:
        case GT:
        case LE:
        case LT:
        case ORDERED:
        case LTGT: return const0_rtx();
        default: return nullptr;
      }
    }
    if (real_compare(tree_code::eq_expr, &a, &b)) return comparison_result(code, kEqual);
    return comparison_result(code, real_compare(tree_code::lt_expr, &a, &b) ? kLess : kGreater);
  }
  // 10. Integer constants.
  if ((mode == VOIDmode || isIntegerClass(mode)) && isIntegerConstant(t0) &&
      isIntegerConstant(t1)) {
    uint64_t l0, l1;
    int64_t h0, h1;
    doubleWord(t0, &l0, &h0);
    doubleWord(t1, &l1, &h1);
    // VOIDmode has width 0, in which case both 64-bit halves are compared just as stored.
    const uint32_t width = GET_MODE_BITSIZE(mode);
    uint64_t ul0 = l0, ul1 = l1, uh0 = uint64_t(h0), uh1 = uint64_t(h1);
    uint64_t sl0 = l0, sl1 = l1;
    int64_t sh0 = h0, sh1 = h1;
    // Bits above the mode are ignored by making a zero-extended and a sign-extended copy. In an
    // 8-bit mode 0xff becomes 255 for the unsigned order and -1 for the signed one.
    if (width > 0 && width < 64) {
      const uint64_t mask = (uint64_t(1) << width) - 1, sign = uint64_t(1) << (width - 1);
      ul0 = l0 & mask;
      ul1 = l1 & mask;
      sl0 = (ul0 & sign) ? ul0 | ~mask : ul0;
      sl1 = (ul1 & sign) ? ul1 | ~mask : ul1;
    }
    if (width > 0 && width <= 64) {
      sh0 = int64_t(sl0) < 0 ? -1 : 0;
      sh1 = int64_t(sl1) < 0 ? -1 : 0;
      uh0 = uh1 = 0;
    }
    if (ul0 == ul1 && uh0 == uh1 && sl0 == sl1 && sh0 == sh1)
      return comparison_result(code, kEqual);
    // The high halves decide, and the low halves break a tie. The low comparison is unsigned in
    // both orders, since only the high half carries the sign.
    const bool slt = sh0 < sh1 || (sh0 == sh1 && sl0 < sl1);
    const bool ult = uh0 < uh1 || (uh0 == uh1 && ul0 < ul1);
    return comparison_result(code,
                             (slt ? kLess : kGreater) | (ult ? kLessUnsigned : kGreaterUnsigned));
  }
  // 11. The range of op0 against a constant.
  if (isIntegerClass(mode) && GET_MODE_SIZE(mode) <= 8 && t1->code == CONST_INT) {
    const bool isUnsigned = code == GEU || code == GTU || code == LEU || code == LTU;
    const uint64_t mask = GET_MODE_MASK(mode);
    const uint32_t width = GET_MODE_BITSIZE(mode);
    const uint64_t nz = known_nonzero_bits(t0, mode);
    // Bounds as 128-bit values, so that unsigned and signed ranges compare alike.
    s128 lo, hi, v;
    // If the sign bit is known to be clear, 0 to nz bounds the value in both the signed and the
    // unsigned reading.
    if (nz <= (mask >> 1)) {
      lo = 0;
      hi = s128(nz);
    } else if (isUnsigned) {
      lo = 0;
      hi = s128(mask);
    } else {
      // Each sign copy beyond the first halves the range. An 8-bit value with 5 copies gives shift
      // 4, so -128 to 127 shrinks to -8 to 7.
      const uint32_t shift = known_sign_bit_copies(t0, mode) - 1;
      lo = -(s128(1) << (width - 1));
      hi = (s128(1) << (width - 1)) - 1;
      lo >>= shift;
      hi >>= shift;
    }
    if (isUnsigned) {
      v = s128(uint64_t(INTVAL(t1)) & mask);
    } else if (width < 64) {
      const uint64_t u = uint64_t(INTVAL(t1)) & mask;
      // Brings the constant into the range's signed reading: 0xfe in 8 bits is 254 - 256 = -2.
      v = ((u >> (width - 1)) & 1) ? s128(u) - (s128(1) << width) : s128(u);
    } else {
      v = s128(INTVAL(t1));
    }
    // Folds only when the constant lies at or beyond an end of the range. With a range of 0 to
    // 255, LT 256 is true and GT 255 is false, while LT 255 stays open and falls through to the
    // later rules.
    switch (code) {
      case GE:
      case GEU:
        if (v <= lo) return const1_rtx();
        if (v > hi) return const0_rtx();
        break;
      case LE:
      case LEU:
        if (v >= hi) return const1_rtx();
        if (v < lo) return const0_rtx();
        break;
      case GT:
      case GTU:
        if (v < lo) return const1_rtx();
        if (v >= hi) return const0_rtx();
        break;
      case LT:
      case LTU:
        if (v > hi) return const1_rtx();
        if (v <= lo) return const0_rtx();
        break;
      case EQ:
        if (v < lo || v > hi) return const0_rtx();
        break;
      case NE:
        if (v < lo || v > hi) return const1_rtx();
        break;
      default: break;
    }
  }
  // 12. Comparisons with zero.
  if (isZero(t1)) {
    if (address_known_nonzero(t0)) {
      // Unsigned "at most zero" is the same as "equal to zero", so LEU goes with EQ and GTU with
      // NE.
      if (code == EQ || code == LEU) return const0_rtx();
      if (code == NE || code == GTU) return const1_rtx();
    }
    // OR with a nonzero constant cannot give zero. If the constant also sets the mode's top bit,
    // as 0x80 does in 8 bits, the result is negative and the signed codes are decided too.
    if (op0->code == IOR) {
      rtx c = constant_pool_value_of(XEXP(op0, 1));
      if (c->code == CONST_INT && INTVAL(c) != 0) {
        if (code == EQ || code == LEU) return const0_rtx();
        if (code == NE || code == GTU) return const1_rtx();
        const int32_t bit = int32_t(GET_MODE_BITSIZE(mode)) - 1;
        if (bit >= 0 && bit <= 63 && ((uint64_t(INTVAL(c)) >> bit) & 1)) {
          if (code == LT || code == LE) return const1_rtx();
          if (code == GT || code == GE) return const0_rtx();
        }
      }
    }
  }
  // 13. Absolute values against zero.
  if (t1 == const_tiny_rtx(0, mode) &&
      (t0->code == ABS || (t0->code == FLOAT_EXTEND && XEXP(t0, 0)->code == ABS))) {
    const bool integral = isIntegral(mode);
    const compiler_optimisation_words& w = optionWords();
    // No option sets the strict-overflow flag: signed overflow is assumed to
    // wrap and integral abs comparisons are never folded.
    const bool strictOverflow = false;
    const bool integralFolds = !w.flag_wrapv && !w.flag_trapv && strictOverflow;
    switch (code) {
      case LT:
        if (isFloatMode(mode) && honourSignalingNans(mode)) return nullptr;
        if (integral && !integralFolds) return nullptr;
        return const0_rtx();
      case GE:
        if (isFloatMode(mode) && honourNans(mode)) return nullptr;
        if (integral && !integralFolds) return nullptr;
        return const1_rtx();
      case UNGE: return const1_rtx();
      default: break;
    }
  }
  return nullptr;
}

// Simplifies a comparison yielding a value of the given mode. It first tries for a fixed outcome,
// then rewrites towards simpler operands or a comparison with zero. The rewrites go back through
// the -or-make wrapper, so one can enable the next.
rtx simplify_comparison_rtx(rtx_code code, machine_mode mode, machine_mode opMode, rtx op0,
                            rtx op1) {
  for (;;) {
    if (opMode == VOIDmode) opMode = GET_MODE(op0) != VOIDmode ? GET_MODE(op0) : GET_MODE(op1);
    if (rtx tem = simplify_const_relational_operation(code, opMode, op0, op1)) {
      const mode_class rc = GET_MODE_CLASS(mode);
      if (rc == MODE_FLOAT || rc == MODE_VECTOR_FLOAT || rc == MODE_VECTOR_DOUBLE ||
          rc == MODE_VECTOR_INT)
        return tem == const0_rtx() ? const_tiny_rtx(0, mode) : nullptr;
      return tem;
    }
    // Moves a constant, and zero above all, to the right, where the rules below look for it.
    if (commutative_operands_need_swap(op0, op1) || (isZero(op0) && !isZero(op1))) {
      std::swap(op0, op1);
      code = swap_condition(code);
    }
    if (op0->code == COMPARE && isZero(op1)) {
      op1 = XEXP(op0, 1);
      op0 = XEXP(op0, 0);
      // The unwrapped operands have a mode of their own, so the old one is cleared and the next
      // pass works it out again.
      opMode = VOIDmode;
      continue;
    }
    break;
  }
  if (GET_MODE_CLASS(opMode) == MODE_CC) return nullptr;
  op0 = constant_pool_value_of(op0);
  op1 = constant_pool_value_of(op1);
  auto rebuild = [&](rtx_code c, rtx a, rtx b) {
    return simplify_or_make_comparison(c, mode, opMode, a, b);
  };
  const rtx_code c0 = GET_CODE(op0);

  // Asking whether a truth value is nonzero is asking the inner comparison itself. With equal
  // modes a null only says that the inner comparison has no simpler form.
  if (isZero(op1) && code == NE && isComparisonCode(c0)) {
    if (GET_MODE(op0) == mode) return simplify_rtx_by_class(op0);
    return simplify_or_make_comparison(c0, mode, VOIDmode, XEXP(op0, 0), XEXP(op0, 1));
  }
  if (isZero(op1) && code == EQ && isComparisonCode(c0)) {
    const rtx_code reversed = reversed_code_of_comparison(op0, nullptr);
    // UNKNOWN means that the comparison has no reversal, and the EQ form is then left to the later
    // rules.
    if (reversed != UNKNOWN)
      return simplify_or_make_comparison(reversed, mode, VOIDmode, XEXP(op0, 0), XEXP(op0, 1));
  }
  // An overflow test of an unsigned sum works against either addend, and the first is chosen. In 8
  // bits 200 + 100 wraps to 44, below both. Equal addends are excluded because the rewrite would
  // reproduce itself without end.
  if ((code == LTU || code == GEU) && c0 == PLUS && rtx_same_p(op1, XEXP(op0, 1)) &&
      !rtx_same_p(op1, XEXP(op0, 0)))
    return rebuild(code, op0, XEXP(op0, 0));
  if (isZero(op1) && code == GTU) return rebuild(NE, op0, op1);
  if (isZero(op1) && code == LEU) return rebuild(EQ, op0, op1);
  // Integer comparisons with 1 become comparisons with 0: at least 1 is greater than 0, and
  // unsigned below 1 is equal to 0.
  if (op1 == const1_rtx()) {
    switch (code) {
      case GE: return rebuild(GT, op0, const0_rtx());
      case LT: return rebuild(LE, op0, const0_rtx());
      case GEU: return rebuild(NE, op0, const0_rtx());
      case LTU: return rebuild(EQ, op0, const0_rtx());
      default: break;
    }
  }
  // The same step from the other side: greater than -1 is at least 0, and at most -1 is below 0.
  if (op1 == get_const_int(-1) && (code == GT || code == LE))
    return rebuild(code == GT ? GE : LT, op0, const0_rtx());
  // Moves the constant across: x + 3 == 7 becomes x == 4, and x - 3 == 7 becomes x == 10. Integer
  // wraparound keeps this exact; floating-point rounding does not, hence the unsafe-math
  // condition.
  if (GET_RTX_CLASS(op1->code) == RTX_CONST_OBJ && (code == EQ || code == NE) &&
      (c0 == PLUS || c0 == MINUS) && GET_RTX_CLASS(XEXP(op0, 1)->code) == RTX_CONST_OBJ &&
      (isIntegral(opMode) || optionWords().flag_unsafe_math_optimizations))
    return rebuild(code, XEXP(op0, 0),
                   simplify_or_make_binary(c0 == PLUS ? MINUS : PLUS, opMode, op1, XEXP(op0, 1)));
  // If only bit 0 can be set, the operand is already 0 or 1 and equals the truth value. A wider
  // result needs just a zero extension.
  if (isZero(op1) && code == NE && isIntegerClass(mode) && mode != BImode && opMode != VOIDmode &&
      opMode != BImode && known_nonzero_bits(op0, opMode) == 1) {
    if (GET_MODE_SIZE(mode) > GET_MODE_SIZE(opMode))
      return simplify_or_make_unary(ZERO_EXTEND, mode, op0, opMode);
    return nullptr;
  }
  // XOR undoes itself: a ^ b == 0 means a == b, a ^ b == a means b == 0, and x ^ 5 == 6 means x ==
  // 3. The cancelled operand disappears, so it must have no side effects.
  if ((code == EQ || code == NE) && c0 == XOR) {
    rtx a = XEXP(op0, 0), b = XEXP(op0, 1);
    if (isZero(op1)) return rebuild(code, a, b);
    if (rtx_same_p(a, op1) && !side_effects_p(a)) return rebuild(code, b, const0_rtx());
    if (rtx_same_p(b, op1) && !side_effects_p(b)) return rebuild(code, a, const0_rtx());
    if (isIntegerConstant(op1) && isIntegerConstant(b))
      return rebuild(code, a, simplify_or_make_binary(XOR, opMode, b, op1));
    return nullptr;
  }
  // A bit count is never negative and is zero only for a zero operand. The new comparison uses the
  // operand's mode, which may differ from the count's.
  if (isZero(op1) && c0 == POPCOUNT) {
    rtx x = XEXP(op0, 0);
    if (code == NE || code == GT || code == GTU)
      return simplify_or_make_comparison(NE, mode, GET_MODE(x), x, const0_rtx());
    if (code == EQ || code == LE || code == LEU)
      return simplify_or_make_comparison(EQ, mode, GET_MODE(x), x, const0_rtx());
  }
  return nullptr;
}

// ---- Ternary operations.

namespace {

rtx foldExtract(rtx_code code, machine_mode mode, rtx op0, rtx op1, rtx op2) {
  if (op0->code != CONST_INT || op1->code != CONST_INT || op2->code != CONST_INT) return nullptr;
  const int64_t width = GET_MODE_SIZE(mode) == 0 ? 64 : int64_t(GET_MODE_BITSIZE(mode));
  const int64_t len = INTVAL(op1), pos = INTVAL(op2);
  // The field has to lie inside the value, counted from the lowest bit. The limit of 64 bits keeps
  // the work in one word.
  if (len < 0 || pos < 0 || width > 64 || width < len + pos) return nullptr;
  const int64_t value = INTVAL(op0);
  // An arithmetic shift right, the count kept below 64.
  uint64_t v = pos >= 64 ? (value < 0 ? ~uint64_t(0) : 0) : uint64_t(value >> pos);
  // Extracting 8 bits at position 4 of 0x1234 shifts to 0x123 and keeps 0x23. A signed extract of
  // 4 bits at position 4 of 0xf0 leaves 0xf, whose top bit is set, so it becomes -1. A full 64-bit
  // field skips this, as a shift by 64 is undefined.
  if (len != 64) {
    const uint64_t keep = len >= 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1;
    v &= keep;
    if (code == SIGN_EXTRACT && len > 0 && ((v >> (len - 1)) & 1)) v |= ~keep;
  }
  if (width != 64) {
    const uint64_t high = ~((uint64_t(1) << (width - 1)) - 1);
    // A value whose bits from the mode's sign bit upwards are all set is a proper negative number
    // and stays; others are cut to the mode's width.
    if ((v & high) != high) v &= (uint64_t(1) << width) - 1;
  }
  return const_int_for_mode(int64_t(v), mode);
}

// The float guard of the equality rules: NaNs or signed zeros honoured.
bool equalityRuleBlocked(machine_mode mode) { return honourNans(mode) || honourSignedZeros(mode); }

rtx simplifyIfThenElse(machine_mode mode, machine_mode op0Mode, rtx op0, rtx op1, rtx op2) {
  if (op0->code == CONST_INT) return op0 == const0_rtx() ? op2 : op1;
  // With equal arms the condition does not matter, unless evaluating it has side effects that
  // would be lost.
  if (rtx_same_p(op1, op2) && !side_effects_p(op0)) return op1;
  if (!isComparisonCode(GET_CODE(op0)) || side_effects_p(op0)) return nullptr;
  rtx a = XEXP(op0, 0), b = XEXP(op0, 1);
  // Choosing between the two values just compared: for (ne a b) with arms a and b, the else arm is
  // reached only if both are equal, so a is right either way. With EQ it is the else arm. Zeros of
  // opposite sign compare equal yet differ, hence the guard.
  const bool pairs =
      (rtx_same_p(a, op1) && rtx_same_p(b, op2)) || (rtx_same_p(a, op2) && rtx_same_p(b, op1));
  if (op0->code == NE && pairs && !equalityRuleBlocked(mode)) return op1;
  if (op0->code == EQ && pairs && !equalityRuleBlocked(mode)) return op2;
  const machine_mode cmpMode = GET_MODE(a) != VOIDmode ? GET_MODE(a) : GET_MODE(b);
  if (op1->code == CONST_INT && op2->code == CONST_INT) {
    // Arms of 1 and 0 are the comparison itself; 0 and 1 are its reversal, if it has one.
    if (op1 == const1_rtx() && op2 == const0_rtx())
      return simplify_or_make_comparison(GET_CODE(op0), mode, cmpMode, a, b);
    if (op1 == const0_rtx() && op2 == const1_rtx()) {
      const rtx_code reversed = reversed_code_of_comparison(op0, nullptr);
      if (reversed != UNKNOWN) return simplify_or_make_comparison(reversed, mode, cmpMode, a, b);
    }
    return nullptr;
  }
  // As a last resort the condition alone is simplified. A constant outcome picks an arm, and a
  // simpler condition is built into a new IF_THEN_ELSE.
  rtx t = simplify_comparison_rtx(GET_CODE(op0), op0Mode, cmpMode, a, b);
  if (!t) return nullptr;
  if (t->code == CONST_INT) return t == const0_rtx() ? op2 : op1;
  return new_rtx_eee(IF_THEN_ELSE, mode, t, op1, op2);
}

rtx simplifyVecMerge(machine_mode mode, rtx op0, rtx op1, rtx op2) {
  if (GET_MODE(op0) != mode) {
    report_internal_failure(kSimplifyRtxSourceFile, 4580, "simplify_ternary_operation");
    return nullptr;
  }
  if (GET_MODE(op1) != mode) {
    report_internal_failure(kSimplifyRtxSourceFile, 4581, "simplify_ternary_operation");
    return nullptr;
  }
  if (!mode_is_vector(mode)) {
    report_internal_failure(kSimplifyRtxSourceFile, 4582, "simplify_ternary_operation");
    return nullptr;
  }
  rtx maskRtx = constant_pool_value_of(op2);
  if (maskRtx->code != CONST_INT) return nullptr;
  const uint32_t elSize = GET_MODE_SIZE(GET_MODE_INNER(mode));
  const uint32_t n = elSize ? GET_MODE_SIZE(mode) / elSize : 0;
  // Keeps the shift that builds the full mask below 64.
  if (n == 0 || n > 63) return nullptr;
  const uint64_t all = (uint64_t(1) << n) - 1;
  // Mask bits beyond the number of elements are dropped, so they cannot spoil the all-or-none
  // tests.
  const uint64_t sel = uint64_t(INTVAL(maskRtx)) & all;
  if (sel == 0) return op1;
  if (sel == all) return op0;
  rtx v0 = constant_pool_value_of(op0), v1 = constant_pool_value_of(op1);
  if (v0->code != CONST_VECTOR || v1->code != CONST_VECTOR) return nullptr;
  if (XVECLEN(v0, 0) < int(n) || XVECLEN(v1, 0) < int(n)) return nullptr;
  // A set bit takes the element from op0, a clear one from op1: with 4 elements and mask 5,
  // elements 0 and 2 come from op0, 1 and 3 from op1.
  rtx_vector v = alloc_rtx_vector(int(n));
  for (uint32_t i = 0; i < n; ++i)
    RTVEC_ELT(v, int(i)) = ((sel >> i) & 1) ? XVECEXP(v0, 0, int(i)) : XVECEXP(v1, 0, int(i));
  return const_vector_from_elements(mode, v);
}

}  // namespace

// Only these four codes are accepted; another one is reported as an internal failure, not passed
// over with null. The mode of the first operand matters to IF_THEN_ELSE alone, as the result mode
// when its condition is simplified.
rtx simplify_ternary_operation(rtx_code code, machine_mode mode, machine_mode op0Mode, rtx op0,
                               rtx op1, rtx op2) {
  switch (code) {
    case SIGN_EXTRACT:
    case ZERO_EXTRACT: return foldExtract(code, mode, op0, op1, op2);
    case IF_THEN_ELSE: return simplifyIfThenElse(mode, op0Mode, op0, op1, op2);
    case VEC_MERGE: return simplifyVecMerge(mode, op0, op1, op2);
    default:
      report_internal_failure(kSimplifyRtxSourceFile, 4613, "simplify_ternary_operation");
      return nullptr;
  }
}
