// Bit fields of registers and memory: a whole vector component becomes a
// subreg of the vector register, other fields go through the target's
// extract and insert patterns or shifts and masks; and the truth value of a
// comparison stored without a branch (through shifts and arithmetic, as the
// target has no store-flag patterns).
#include <cstring>

#include <algorithm>
#include <utility>

#include "fe/crx.h"
#include "fe/dojump.h"
#include "fe/emit_rtl.h"
#include "fe/expmed.h"
#include "fe/expr_move.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/machine_mode.h"
#include "fe/optabs.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/tree.h"

namespace {

// The line number is that of the place where the macro is used, so it must stay a macro. Uses are
// followed by a return or a fallback value, since the code does not count on the report ending the
// program.
#define BITFIELD_FAIL(fn) report_internal_failure(kExpmedSourceFile, __LINE__, fn)

constexpr optab_place kTablePlus = kOpAdd, kTableMinus = kOpSub, kTableAnd = kOpAnd, kTableIor = kOpIor, kTableXor = kOpXor, kTableNeg = kOpNeg,
                  kTableAbs = kOpAbs, kTableNot = kOpNot, kTableFfs = kOpFfs, kTableStrictLowPart = kOpMoveStrictLow,
                  kTableVecSet = kOpVecSet, kTableVecExtract = kOpVecExtract;
// Rows of insn_pattern_table. The operand checks read these rows while the insns come from
// md_gen_insv, md_gen_extv and md_gen_extzv, so both must describe the same patterns.
constexpr int32_t kRowExtv = 38, kRowExtzv = 39, kRowInsv = 40;
constexpr machine_mode kWordMode = SImode;
// Tied to SImode above. The same word is also written as 4 bytes in several places (4 * offset,
// SUBREG_BYTE / 4), so this constant cannot be changed alone.
constexpr uint32_t kWordBits = 32;

bool isIntegerClass(machine_mode m) {
  return GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT;
}
bool hasPattern(int32_t table, machine_mode mode) {
  return insn_pattern_of_code(optab_insn_code(table, mode)) != nullptr;
}
bool isRegister(rtx x) { return x->code == REG || x->code == SUBREG; }

// expand_shift takes its count as a tree constant, hence the wrapping. For right shifts unsignedp
// chooses the kind: nonzero brings in zeros, zero copies the sign bit.
rtx shiftBy(tree_code code, machine_mode mode, rtx x, int64_t n, rtx target, int32_t unsignedp) {
  return expand_shift(code, mode, x, build_int_cst_wide(integer_type_node(), uint64_t(n), 0), target, unsignedp);
}

// The integer mode of exactly `bits` bits in a class, BLK when none.
machine_mode modeOfBits(uint32_t bits, mode_class cls) {
  for (machine_mode m = GET_CLASS_NARROWEST_MODE(cls); m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
    if (GET_MODE_BITSIZE(m) == bits) return m;
  return BLKmode;
}

// Memory without attributes counts as aligned to a byte only. The split routines use the result as
// their piece size, so a low value costs more accesses but stays correct.
uint32_t memAlignBits(rtx mem) {
  const mem_attributes* a = MEM_ATTRS(mem);
  return a ? a->align : 8;
}

// The attributes are changed on a duplicate, so the caller's MEM keeps its own. A bit-field access
// may read and rewrite neighbouring fields, so it must not carry the alias set or expression of
// the one field; alias set 0 conflicts with everything.
rtx memCopyWithoutAlias(rtx mem) {
  rtx copy = duplicate_rtx_record(mem);
  set_mem_alias_set(copy, 0);
  set_mem_expression(copy, nullptr);
  return copy;
}

// Subregs peeled off, their bytes added to the bit number.
rtx stripSubregs(rtx op0, uint32_t* bitnum) {
  while (op0->code == SUBREG) {
    rtx inner = SUBREG_REG(op0);
    // The byte counts only when the inner register is at least as wide as the subreg; a widening
    // subreg adds nothing. Bit 3 of an SI subreg at byte 4 of a DI register becomes bit 35 of that
    // register.
    if (GET_MODE_SIZE(GET_MODE(inner)) >= GET_MODE_SIZE(GET_MODE(op0))) *bitnum += 8u * uint32_t(SUBREG_BYTE(op0));
    op0 = inner;
  }
  return op0;
}

// A register seen as its SI word at a byte offset; a subreg of the same
// size is looked through.
rtx wordOfRegister(rtx op0, uint32_t byteOffset, const char* fn) {
  if (op0->code == SUBREG) {
    // Only a subreg of equal size can be dropped, because the byte offset then means the same
    // place in the inner register.
    if (GET_MODE_SIZE(GET_MODE(SUBREG_REG(op0))) != GET_MODE_SIZE(GET_MODE(op0))) {
      BITFIELD_FAIL(fn);
      return op0;
    }
    op0 = SUBREG_REG(op0);
  }
  return gen_rtx_SUBREG(kWordMode, op0, int32_t(byteOffset));
}

// An operand without a predicate accepts any rtx.
bool operandAccepted(const insn_pattern* p, int i, rtx x) {
  const insn_operand_descriptor& d = p->operands[i];
  return !d.accepts || d.accepts(x, machine_mode(d.operand_mode));
}

// Emits a pattern's generated insns; false (and nothing emitted) when the
// generator gives none.
bool emitPattern(rtx pattern) {
  if (!pattern) return false;
  emit_insn_at_end(pattern);
  return true;
}

}  // namespace

machine_mode mode_for_extraction(int32_t pattern, int32_t operand) {
  int32_t row;
  switch (pattern) {
    case 0: row = kRowInsv; break;
    case 1: row = kRowExtv; break;
    case 2: row = kRowExtzv; break;
    default: BITFIELD_FAIL("mode_for_extraction"); return VOIDmode;
  }
  // Operand -1 asks for no mode, but the pattern number has been checked by then. An operand
  // outside the pattern also yields VOIDmode, while an existing operand that states no mode counts
  // as a word.
  if (operand == -1) return VOIDmode;
  const insn_pattern& p = insn_pattern_table[row];
  if (operand < 0 || operand >= p.operand_count) return VOIDmode;
  const machine_mode m = machine_mode(p.operands[operand].operand_mode);
  return m == VOIDmode ? kWordMode : m;
}

// Builds bitsize ones starting at bitpos: position 8 and size 4 give 0xF00, and with complement
// every bit except those. Neither number may be negative.
rtx mask_rtx(machine_mode mode, int32_t bitpos, int32_t bitsize, bool complement) {
  using u128 = unsigned __int128;
  // Shifting a 128-bit value by 128 or more is undefined in C++, so full-width sizes and positions
  // past the end are handled apart.
  u128 ones = bitsize >= 128 ? ~u128(0) : (u128(1) << bitsize) - 1;
  u128 mask = bitpos >= 128 ? 0 : ones << bitpos;
  if (complement) mask = ~mask;
  const uint64_t low = uint64_t(mask);
  const uint64_t high = uint64_t(mask >> 64);
  // Up to 8 bytes the mask fits one CONST_INT, cut to the mode; wider modes need both 64-bit
  // halves.
  if (GET_MODE_SIZE(mode) <= 8) return const_int_for_mode(int64_t(low), mode);
  return immed_double_const(int64_t(low), int64_t(high), mode);
}

rtx convert_extracted_bit_field(rtx x, machine_mode mode, machine_mode tmode, int32_t unsignedp) {
  // A value already in `mode` is returned as it is even when tmode differs, so callers have to
  // look at the mode of the result.
  if (GET_MODE(x) == tmode || GET_MODE(x) == mode) return x;
  if (isIntegerClass(tmode)) return convert_modes(tmode, GET_MODE(x), x, unsignedp);
  // For a tmode that is not an integer, the bits are kept rather than the number converted: the
  // value goes to the integer mode of the same size, into a register, and is then viewed in tmode.
  // A 32-bit field read as SFmode passes through SImode this way.
  const machine_mode smode = modeOfBits(GET_MODE_BITSIZE(tmode), MODE_INT);
  if (smode == BLKmode) {
    BITFIELD_FAIL("convert_extracted_bit_field");
    return x;
  }
  x = convert_modes(smode, GET_MODE(x), x, unsignedp);
  x = force_into_reg(smode, x);
  return gen_lowpart_general(tmode, x);
}

// ---- Stores.

void store_split_bit_field(rtx op0, uint32_t bitsize, uint32_t bitpos, rtx value) {
  // Pieces are cut at word borders in registers and at the known alignment in memory, at most 32
  // bits, so that no piece crosses such a unit.
  const uint32_t unit = isRegister(op0) ? kWordBits : std::min<uint32_t>(memAlignBits(op0), kWordBits);
  uint32_t done = 0;
  while (done < bitsize) {
    uint32_t offset = (bitpos + done) / unit;
    const uint32_t thispos = (bitpos + done) % unit;
    uint32_t thissize = std::min(bitsize - done, kWordBits);
    // With unit 32, a 20-bit field at bit 24 is stored as 8 bits at position 24 of unit 0, then 12
    // bits at position 0 of unit 1.
    thissize = std::min(thissize, unit - thispos);
    rtx part;
    if (value->code == CONST_INT) {
      // The low bits of the value go first. Bits from 64 upward repeat the sign, as a shift by 64
      // or more would be undefined. For 0x12345 with 8 bits done and 12 to store, the piece is
      // 0x123.
      const uint64_t bits = done >= 64 ? (INTVAL(value) < 0 ? ~uint64_t(0) : 0) : uint64_t(INTVAL(value) >> done);
      part = get_const_int(int64_t(bits & ((uint64_t(1) << thissize) - 1)));
    } else {
      // A value that is not constant supplies the piece from its own bit `done`, zero-extended,
      // whatever the position in the destination.
      part = extract_fixed_bit_field(kWordMode, value, 0, thissize, done, nullptr, 1);
    }
    rtx word = op0;
    if (op0->code == SUBREG) {
      rtx inner = SUBREG_REG(op0);
      // The unit index is relative to the subreg, so the subreg's own word is added to reach the
      // word of the inner register. The offset is then cleared because `word` already names the
      // place; the plain register case does the same.
      word = operand_subword_force(inner, uint32_t(SUBREG_BYTE(op0)) / 4 + offset, GET_MODE(inner));
      offset = 0;
    } else if (op0->code == REG) {
      word = operand_subword_force(op0, offset, GET_MODE(op0));
      offset = 0;
    }
    store_fixed_bit_field(word, offset * unit / 8, thissize, thispos, part);
    done += thissize;
  }
}

// Reads the containing unit, clears the field with an AND, puts in the shifted value with an IOR
// and writes the unit back. Value 5 in 4 bits at position 8 becomes AND with ~0xF00, then IOR with
// 0x500.
void store_fixed_bit_field(rtx op0, uint32_t offset, uint32_t bitsize, uint32_t bitpos, rtx value) {
  if (op0->code != REG && op0->code != SUBREG && op0->code != MEM) {
    rtl_flag_check_failed("MEM_VOLATILE_P", op0, kExpmedSourceFile, __LINE__, "store_fixed_bit_field");
    return;
  }
  machine_mode mode;
  if (op0->code == MEM) {
    // VOIDmode means no single access can cover the field. The splitter has no offset parameter,
    // so the byte offset is folded into its bit position.
    mode = best_mode_for_bitfield(bitsize, bitpos + offset * 8, memAlignBits(op0), kWordMode,
                                  RTX_FLAG(op0, MEM_VOLATILE_P));
    if (mode == VOIDmode) {
      store_split_bit_field(op0, bitsize, bitpos + offset * 8, value);
      return;
    }
    const uint32_t total = GET_MODE_BITSIZE(mode);
    offset += (bitpos / total) * (total / 8);
    bitpos %= total;
    op0 = adjust_mem_address(op0, mode, offset, true, true);
  } else {
    mode = GET_MODE(op0);
  }
  // A field running past the end of its unit cannot be handled by one mask, so it is stored in
  // pieces.
  if (bitpos + bitsize > GET_MODE_BITSIZE(mode)) {
    store_split_bit_field(op0, bitsize, bitpos, value);
    return;
  }
  // A shift by 64 would be undefined, so sizes of 64 and more take the full mask.
  const uint64_t fieldMask = bitsize >= 64 ? ~uint64_t(0) : (uint64_t(1) << bitsize) - 1;
  bool allZero = false, allOnes = false;
  if (value->code == CONST_INT) {
    // Bits of the constant above the field are dropped, then all-zero and all-one values are
    // noted: zero needs only the AND, all ones only the IOR. Value 7 in 3 bits at position 4 is a
    // single IOR with 0x70.
    const uint64_t v = uint64_t(INTVAL(value)) & fieldMask;
    allZero = v == 0;
    allOnes = v == fieldMask;
    value = const_int_for_mode(int64_t(v << bitpos), mode);
  } else {
    // Extra high bits of the value would spill into the neighbouring field. They need no mask when
    // the field ends at the top of the mode, since the shift pushes them out: 5 bits at position
    // 27 of an SI word. This must be worked out before the conversion below changes the value's
    // mode.
    const bool mustAnd = GET_MODE_BITSIZE(GET_MODE(value)) > bitsize && bitpos + bitsize != GET_MODE_BITSIZE(mode);
    if (GET_MODE(value) != mode) value = convert_modes(mode, GET_MODE(value), value, 1);
    if (mustAnd)
      value = expand_binary_operation(mode, optab_table(kTableAnd), value, mask_rtx(mode, 0, int32_t(bitsize), false), nullptr, 1,
                                      method_library_widen);
    if (value && bitpos > 0) value = shiftBy(tree_code::lshift_expr, mode, value, bitpos, nullptr, 1);
    if (!value) {
      BITFIELD_FAIL("store_fixed_bit_field");
      return;
    }
  }
  rtx temp = op0;
  if (!allOnes)
    temp = expand_binary_operation(mode, optab_table(kTableAnd), temp, mask_rtx(mode, int32_t(bitpos), int32_t(bitsize), true),
                                   nullptr, 1, method_library_widen);
  if (temp && !allZero)
    temp = expand_binary_operation(mode, optab_table(kTableIor), temp, value, nullptr, 1, method_library_widen);
  if (!temp) {
    BITFIELD_FAIL("store_fixed_bit_field");
    return;
  }
  // Nothing is moved when temp is still op0, as with a zero-width constant field, for which both
  // the all-zero and the all-one test hold.
  if (temp != op0) emit_move_insn(op0, temp);
}

// Tries the cheap forms first and the general one last, each step falling through when it does not
// apply or its generator gives nothing. A false return means nothing was able to store the field;
// with `fallback` false the shift-and-mask form is not tried and the caller has to find another
// way.
bool store_bit_field_1(rtx op0, uint32_t bitsize, uint32_t bitnum, machine_mode fieldmode, rtx value,
                       bool fallback) {
  op0 = stripSubregs(op0, &bitnum);
  const bool mem = op0->code == MEM;
  if (!mem) {
    const uint32_t regBits = GET_MODE_BITSIZE(GET_MODE(op0));
    // A field that starts past the register's end has nothing to store, which counts as success.
    if (bitnum >= regBits) return true;
    // The bits past the register's end do not exist: only the part inside
    // is stored.
    if (bitsize > regBits - bitnum) bitsize = regBits - bitnum;
  }
  if (!mem && mode_is_vector(GET_MODE(op0)) && hasPattern(kTableVecSet, GET_MODE(op0))) {
    const machine_mode inner = GET_MODE_INNER(GET_MODE(op0));
    const uint32_t unitBits = GET_MODE_BITSIZE(inner);
    // The pattern replaces one whole component, so the field must be exactly one: 32 bits at bit
    // 64 of a V4SF register are component 2. Parts of a component go through the steps below.
    if (fieldmode == inner && bitsize == unitBits && bitnum % unitBits == 0) {
      const insn_pattern* p = insn_pattern_of_code(optab_insn_code(kTableVecSet, GET_MODE(op0)));
      rtx v = value, index = get_const_int(bitnum / unitBits);
      if (!operandAccepted(p, 1, v)) v = force_into_reg(machine_mode(p->operands[1].operand_mode), v);
      if (!operandAccepted(p, 0, op0) || !operandAccepted(p, 1, v) || !operandAccepted(p, 2, index)) {
        BITFIELD_FAIL("store_bit_field_1");
        return false;
      }
      if (emitPattern(p->generator(op0, v, index, nullptr, nullptr))) return true;
    }
  }

  // `offset` counts bytes for memory but words for registers, and is multiplied by 4 where a
  // register byte is wanted. Bit 40 is offset 5, position 0 in memory, and offset 1, position 8 in
  // a register.
  const uint32_t unit = mem ? 8 : kWordBits;
  uint32_t offset = bitnum / unit;
  const uint32_t bitpos = bitnum % unit;
  if (bitpos == 0 && bitsize == GET_MODE_BITSIZE(fieldmode)) {
    if (mem) {
      emit_move_insn(adjust_mem_address(op0, fieldmode, offset, true, true), value);
      return true;
    }
    const uint32_t byte = 4 * offset;
    const uint32_t size = GET_MODE_SIZE(fieldmode);
    // A move into a subreg narrower than a word may leave the rest of that word undefined, so it
    // is allowed only from word size up or when it covers the whole register. Testing `size` first
    // keeps the remainder from dividing by zero.
    if ((size >= 4 || size == GET_MODE_SIZE(GET_MODE(op0))) && size && byte % size == 0) {
      rtx sub = fieldmode == GET_MODE(op0) && byte == 0
                    ? op0
                    : simplify_or_make_subreg(fieldmode, op0, GET_MODE(op0), int32_t(byte));
      if (sub) {
        emit_move_insn(sub, value);
        return true;
      }
    }
  }

  if (GET_MODE(op0) != BLKmode) {
    // The steps below work with integer operations, so a float or vector register is viewed in the
    // integer mode of its size. A register without such a mode cannot go on, while memory may
    // continue in BLKmode.
    const machine_mode imode = int_mode_for_mode(GET_MODE(op0));
    if (imode != GET_MODE(op0)) {
      if (mem) {
        op0 = adjust_mem_address(op0, imode, 0, true, true);
      } else {
        if (imode == BLKmode) {
          BITFIELD_FAIL("store_bit_field_1");
          return false;
        }
        op0 = gen_lowpart_general(imode, op0);
      }
    }
  }
  // Done only after the whole-mode move above, which touches just the field and can keep its alias
  // data.
  if (mem) op0 = memCopyWithoutAlias(op0);

  if (!mem && bitpos == 0 && bitsize == GET_MODE_BITSIZE(fieldmode) && hasPattern(kTableStrictLowPart, fieldmode)) {
    const insn_pattern* p = insn_pattern_of_code(optab_insn_code(kTableStrictLowPart, fieldmode));
    rtx low = gen_lowpart_general(fieldmode, op0);
    if (operandAccepted(p, 0, low) && operandAccepted(p, 1, value) &&
        emitPattern(p->generator(low, value, nullptr, nullptr, nullptr)))
      return true;
  }

  if (bitsize > kWordBits) {
    // If a later word fails, the words already emitted must go too, or the destination would be
    // left half stored in the insn stream.
    rtx mark = fetch_last_insn();
    const uint32_t words = (bitsize + kWordBits - 1) / kWordBits;
    // A constant has VOIDmode, so the field's mode has to tell how wide it is when it is taken
    // apart into words.
    const machine_mode valueMode = GET_MODE(value) != VOIDmode ? GET_MODE(value) : fieldmode;
    for (uint32_t i = 0; i < words; ++i) {
      // Full words come first and the last one takes the rest: 80 bits are stored as 32, 32 and
      // 16.
      const uint32_t thisSize = std::min(kWordBits, bitsize - i * kWordBits);
      rtx part = operand_subword_force(value, i, valueMode);
      if (!part || !store_bit_field_1(op0, thisSize, bitnum + i * kWordBits, kWordMode, part, fallback)) {
        truncate_insn_chain_after(mark);
        return false;
      }
    }
    return true;
  }

  // The patterns and the mask code work on one word, so a wider register is narrowed to the word
  // holding the field and the word offset is used up.
  if (!mem && (offset != 0 || GET_MODE_SIZE(GET_MODE(op0)) > 4)) {
    op0 = wordOfRegister(op0, 4 * offset, "store_bit_field_1");
    offset = 0;
  }

  if (GET_MODE(value) != VOIDmode && !isIntegerClass(GET_MODE(value))) {
    rtx orig = value;
    const machine_mode im = int_mode_for_mode(GET_MODE(value));
    // The value's bits are wanted, not its number as an integer. It is moved into the low part of
    // a fresh integer register, viewed in its old mode.
    value = gen_reg_rtx(im);
    emit_move_insn(gen_lowpart_general(GET_MODE(orig), value), orig);
  }

  const machine_mode insvMode = mode_for_extraction(0, 3);
  const insn_pattern& insv = insn_pattern_table[kRowInsv];
  rtx sizeOp = get_const_int(bitsize);
  // The pattern's own size predicate and the width of its mode both limit the field. For a
  // register the whole field must also end inside that mode.
  if (operandAccepted(&insv, 1, sizeOp) && bitsize <= GET_MODE_BITSIZE(insvMode) &&
      (mem || bitpos + bitsize <= GET_MODE_BITSIZE(insvMode))) {
    rtx mark = fetch_last_insn();
    rtx xop0 = op0;
    if (!mem && GET_MODE(xop0) != insvMode) xop0 = gen_rtx_SUBREG(insvMode, xop0, 0);
    if (operandAccepted(&insv, 0, xop0)) {
      rtx v = value;
      if (v->code != CONST_INT && GET_MODE(v) != insvMode) {
        if (GET_MODE(v) == VOIDmode) {
          if (GET_RTX_CLASS(v->code) != RTX_CONST_OBJ) {
            BITFIELD_FAIL("store_bit_field_1");
            return false;
          }
        } else if (GET_MODE_BITSIZE(GET_MODE(v)) < GET_MODE_BITSIZE(insvMode)) {
          // Widening by a subreg leaves the upper bits unspecified, which is enough because an
          // insert takes just the low bits of its value.
          v = simplify_or_make_subreg(insvMode, force_into_reg(GET_MODE(v), v), GET_MODE(v), 0);
        } else {
          v = gen_lowpart_general(insvMode, v);
        }
      }
      if (!v || !operandAccepted(&insv, 3, v)) v = force_into_reg(insvMode, v ? v : value);
      if (emitPattern(md_gen_insv(xop0, sizeOp, get_const_int(bitpos), v))) return true;
      // Drops the insns that converted the value as well, so the next method starts from the same
      // stream.
      truncate_insn_chain_after(mark);
    }
  }

  // Loads a unit of memory into a register, stores the field there and writes the unit back. Bit
  // 37 with a 32-bit unit means the unit at byte 4 and bit 5 within it.
  if (mem && (GET_MODE(op0) == BLKmode || GET_MODE_SIZE(GET_MODE(op0)) < GET_MODE_SIZE(insvMode))) {
    const machine_mode best = best_mode_for_bitfield(bitsize, bitnum, memAlignBits(op0), insvMode,
                                                     RTX_FLAG(op0, MEM_VOLATILE_P));
    if (best != VOIDmode && best != BLKmode) {
      const uint32_t bestBits = GET_MODE_BITSIZE(best);
      rtx mark = fetch_last_insn();
      rtx place = adjust_mem_address(op0, best, (bitnum / bestBits) * (bestBits / 8), true, true);
      rtx temp = copy_to_mode_reg(best, place);
      // The inner call may not fall back to shifts. If the patterns refuse the register too, the
      // load is dropped and the shifts work on the memory directly.
      if (store_bit_field_1(temp, bitsize, bitnum % bestBits, fieldmode, value, false)) {
        emit_move_insn(place, temp);
        return true;
      }
      truncate_insn_chain_after(mark);
    }
  }

  if (!fallback) return false;
  store_fixed_bit_field(op0, offset, bitsize, bitpos, value);
  return true;
}

void store_bit_field(rtx destination, uint32_t bitsize, uint32_t bitnum, machine_mode fieldMode, rtx value) {
  // Shifts and masks are allowed here, so a pattern's refusal alone does not lead to this report;
  // a mode or operand rejected in an earlier step does.
  if (!store_bit_field_1(destination, bitsize, bitnum, fieldMode, value, true)) BITFIELD_FAIL("store_bit_field");
}

// ---- Extraction.

rtx extract_split_bit_field(rtx op0, uint32_t bitsize, uint32_t bitpos, int32_t unsignedp) {
  const uint32_t unit = isRegister(op0) ? kWordBits : std::min<uint32_t>(memAlignBits(op0), kWordBits);
  uint32_t done = 0;
  rtx result = nullptr;
  while (done < bitsize) {
    uint32_t offset = (bitpos + done) / unit;
    const uint32_t thispos = (bitpos + done) % unit;
    uint32_t thissize = std::min(bitsize - done, kWordBits);
    thissize = std::min(thissize, unit - thispos);
    rtx word = op0;
    if (op0->code == SUBREG) {
      rtx inner = SUBREG_REG(op0);
      word = operand_subword_force(inner, uint32_t(SUBREG_BYTE(op0)) / 4 + offset, GET_MODE(inner));
      offset = 0;
    } else if (op0->code == REG) {
      word = operand_subword_force(op0, offset, GET_MODE(op0));
      offset = 0;
    }
    // Pieces are always read zero-extended, since copied sign bits would spoil the pieces joined
    // by the IOR.
    rtx part = extract_fixed_bit_field(kWordMode, word, offset * unit / 8, thissize, thispos, nullptr, 1);
    done += thissize;
    // `done` already includes this piece, so its size is taken off again. A 20-bit field at bit 24
    // gives 8 bits unshifted, then 12 bits shifted left by 8.
    if (done > thissize) part = shiftBy(tree_code::lshift_expr, kWordMode, part, done - thissize, nullptr, 1);
    result = result ? expand_binary_operation(kWordMode, optab_table(kTableIor), part, result, nullptr, 1, method_library_widen)
                    : part;
    if (!result) {
      BITFIELD_FAIL("extract_split_bit_field");
      return nullptr;
    }
  }
  if (unsignedp) return result;
  // Moves the field's top bit to bit 31 and shifts back with sign copies: for 20 bits, left 12 and
  // right 12.
  result = shiftBy(tree_code::lshift_expr, kWordMode, result, kWordBits - bitsize, nullptr, 0);
  return shiftBy(tree_code::rshift_expr, kWordMode, result, kWordBits - bitsize, nullptr, 0);
}

// The result is not promised to be in tmode: a signed field comes back in the narrowest integer
// mode that holds it, and the caller converts it.
rtx extract_fixed_bit_field(machine_mode tmode, rtx op0, uint32_t offset, uint32_t bitsize, uint32_t bitpos,
                            rtx target, int32_t unsignedp) {
  if (op0->code != REG && op0->code != SUBREG && op0->code != MEM) {
    rtl_flag_check_failed("MEM_VOLATILE_P", op0, kExpmedSourceFile, __LINE__, "extract_fixed_bit_field");
    return op0;
  }
  machine_mode mode;
  if (op0->code == MEM) {
    mode = best_mode_for_bitfield(bitsize, bitpos + offset * 8, memAlignBits(op0), kWordMode,
                                  RTX_FLAG(op0, MEM_VOLATILE_P));
    if (mode == VOIDmode) return extract_split_bit_field(op0, bitsize, bitpos + offset * 8, unsignedp);
    const uint32_t total = GET_MODE_BITSIZE(mode);
    offset += (bitpos / total) * (total / 8);
    bitpos %= total;
    op0 = adjust_mem_address(op0, mode, offset, true, true);
  } else if (bitpos + bitsize > kWordBits) {
    // A register field that goes past its first 32 bits is put together from words instead.
    return extract_split_bit_field(op0, bitsize, bitpos, unsignedp);
  }
  mode = GET_MODE(op0);
  if (unsignedp) {
    if (bitpos) {
      // The target may hold the intermediate shift only if it is a register in the mode used by
      // both the shift and the result.
      rtx subtarget = target && target->code == REG && GET_MODE(target) == mode && tmode == mode ? target : nullptr;
      op0 = shiftBy(tree_code::rshift_expr, mode, op0, bitpos, subtarget, 1);
    }
    if (mode != tmode) op0 = convert_modes(tmode, mode, op0, 1);
    // No mask is needed when the field reaches the top of the mode it was read in, as the logical
    // shift has already cleared the bits above it. Otherwise 4 bits at position 8 become a right
    // shift by 8 and an AND with 0xF.
    if (GET_MODE_BITSIZE(mode) != bitpos + bitsize)
      return expand_binary_operation(GET_MODE(op0), optab_table(kTableAnd), op0, mask_rtx(GET_MODE(op0), 0, int32_t(bitsize), false),
                                     target, 1, method_library_widen);
    return op0;
  }
  // Sign extension shifts the field to the top of a mode and back, so the narrowest mode
  // containing it is chosen. Four bits at position 2 use QImode: left 2, then arithmetic right 4.
  machine_mode wide = VOIDmode;
  for (machine_mode m = QImode; m != VOIDmode && GET_MODE_CLASS(m) == MODE_INT; m = GET_MODE_WIDER_MODE(m))
    if (GET_MODE_BITSIZE(m) >= bitsize + bitpos) {
      wide = m;
      break;
    }
  if (wide == VOIDmode) {
    BITFIELD_FAIL("extract_fixed_bit_field");
    return op0;
  }
  op0 = convert_modes(wide, mode, op0, 0);
  if (wide != tmode) target = nullptr;
  const uint32_t bits = GET_MODE_BITSIZE(wide);
  if (bits != bitsize + bitpos) op0 = shiftBy(tree_code::lshift_expr, wide, op0, bits - (bitsize + bitpos), nullptr, 1);
  return shiftBy(tree_code::rshift_expr, wide, op0, bits - bitsize, target, 0);
}

// Mirrors store_bit_field_1 in its order of attempts. The result may be `target`, part of the
// source or a new register, in tmode or in `mode`, so callers must use the returned rtx and check
// its mode. Null is returned on failure, or when patterns do not suffice and `fallback` is false.
rtx extract_bit_field_1(rtx op0, uint32_t bitsize, uint32_t bitnum, int32_t unsignedp, rtx target, machine_mode mode,
                        machine_mode tmode, bool fallback) {
  if (tmode == VOIDmode) tmode = mode;
  op0 = stripSubregs(op0, &bitnum);
  bool mem = op0->code == MEM;
  if (!mem) {
    const uint32_t regBits = GET_MODE_BITSIZE(GET_MODE(op0));
    // None of these bits exist, so any value will do: a new register is returned without being
    // set.
    if (bitnum >= regBits) return gen_reg_rtx(tmode);
    // The bits past the register's end do not exist: only the part inside
    // is read.
    if (bitsize > regBits - bitnum) bitsize = regBits - bitnum;
    if (bitnum == 0 && bitsize == regBits && mode == GET_MODE(op0)) return op0;
  }

  if (!mem && mode_is_vector(GET_MODE(op0)) && GET_MODE_INNER(GET_MODE(op0)) != tmode) {
    const machine_mode vm = GET_MODE(op0);
    const bool floatElements = GET_MODE_CLASS(tmode) == MODE_FLOAT;
    // When the elements are not of the wanted mode, the register is viewed as a vector with as
    // many elements of the same size, but float or integer as tmode asks. A V4SI register read as
    // SFmode is seen as V4SF, so the extracted component needs no further change of view.
    for (machine_mode m = floatElements ? V2SFmode : V2SImode; m != VOIDmode && mode_is_vector(m);
         m = GET_MODE_WIDER_MODE(m)) {
      if (GET_MODE_NUNITS(m) == GET_MODE_NUNITS(vm) && GET_MODE_SIZE(GET_MODE_INNER(m)) == GET_MODE_SIZE(GET_MODE_INNER(vm)) &&
          crx_vector_mode_p(m)) {
        rtx view = gen_lowpart_general(m, op0);
        if (view) op0 = view;
        break;
      }
    }
  }
  if (!mem && mode_is_vector(GET_MODE(op0)) && hasPattern(kTableVecExtract, GET_MODE(op0))) {
    const machine_mode inner = GET_MODE_INNER(GET_MODE(op0));
    const uint32_t unitBits = GET_MODE_BITSIZE(inner);
    // First and last bit must lie in the same component, but the field need not fill it.
    if (bitnum / unitBits == (bitnum + bitsize - 1) / unitBits) {
      const insn_pattern* p = insn_pattern_of_code(optab_insn_code(kTableVecExtract, GET_MODE(op0)));
      rtx result = target && GET_MODE(target) == inner ? target : gen_reg_rtx(inner);
      rtx index = get_const_int(bitnum / unitBits);
      if (!operandAccepted(p, 0, result) || !operandAccepted(p, 1, op0) || !operandAccepted(p, 2, index)) {
        BITFIELD_FAIL("extract_bit_field_1");
        return nullptr;
      }
      if (emitPattern(p->generator(result, op0, index, nullptr, nullptr))) {
        if (bitsize == unitBits && bitnum % unitBits == 0) return convert_extracted_bit_field(result, inner, tmode, unsignedp);
        // A part of a component is then taken from the extracted one, with the bit number counted
        // from its start.
        op0 = result;
        bitnum %= unitBits;
      }
    }
  }

  if (mem) op0 = memCopyWithoutAlias(op0);

  const uint32_t unit = mem ? 8 : kWordBits;
  uint32_t offset = bitnum / unit;
  const uint32_t bitpos = bitnum % unit;
  // For an integer result this is the mode of exactly bitsize bits: 16 bits give HImode, while 12
  // give BLKmode and rule out the plain access unless the field fills `mode`.
  const machine_mode mode1 = isIntegerClass(tmode) ? modeOfBits(bitsize, GET_MODE_CLASS(tmode)) : mode;
  if (bitpos == 0 && ((bitsize >= kWordBits && bitsize == GET_MODE_BITSIZE(mode)) || mode1 != BLKmode)) {
    rtx part = nullptr;
    if (mem) {
      part = adjust_mem_address(op0, mode1, offset, true, true);
    } else {
      const uint32_t byte = 4 * offset;
      const uint32_t size = GET_MODE_SIZE(mode1);
      if (size && byte % size == 0)
        part = mode1 == GET_MODE(op0) && byte == 0 ? op0
                                                    : simplify_or_make_subreg(mode1, op0, GET_MODE(op0), int32_t(byte));
    }
    // No conversion takes place when the part is already in `mode`, even if tmode is another one.
    if (part) return mode1 != mode ? convert_modes(tmode, mode1, part, unsignedp) : part;
  }

  if (bitsize > kWordBits) {
    // The words are written one at a time, so the target must be a register of the full mode; any
    // other is replaced.
    if (!target || target->code != REG || GET_MODE(target) != mode) target = gen_reg_rtx(mode);
    const uint32_t words = (bitsize + kWordBits - 1) / kWordBits;
    for (uint32_t i = 0; i < words; ++i) {
      rtx targetPart = operand_subword(target, i, true, mode);
      if (!targetPart) {
        BITFIELD_FAIL("extract_bit_field_1");
        return nullptr;
      }
      // Words are read unsigned, because the sign belongs to the whole field and is dealt with
      // after the loop.
      rtx part = extract_bit_field_1(op0, std::min(kWordBits, bitsize - i * kWordBits), bitnum + i * kWordBits, 1,
                                     targetPart, kWordMode, kWordMode, true);
      if (!part) {
        BITFIELD_FAIL("extract_bit_field_1");
        return nullptr;
      }
      // The recursive call may ignore the suggested target and return its value elsewhere.
      if (part != targetPart) emit_move_insn(targetPart, part);
    }
    const uint32_t total = GET_MODE_SIZE(mode) / 4;
    if (unsignedp) {
      for (uint32_t i = words; i < total; ++i) {
        rtx targetPart = operand_subword(target, i, true, mode);
        if (targetPart) emit_move_insn(targetPart, const0_rtx());
      }
      return target;
    }
    // Shifts the whole value up and back to extend the sign: 48 bits in a DI register go left 16
    // and right 16. Words above the field were never set, but the left shift throws their contents
    // away.
    const uint32_t shift = GET_MODE_BITSIZE(mode) - bitsize;
    if (shift == 0) return target;
    rtx up = shiftBy(tree_code::lshift_expr, mode, target, shift, nullptr, 0);
    return shiftBy(tree_code::rshift_expr, mode, up, shift, nullptr, 0);
  }

  // The fallback needs an integer mode for its work, taken from tmode or else from `mode`.
  machine_mode intMode = int_mode_for_mode(tmode);
  if (intMode == BLKmode) intMode = int_mode_for_mode(mode);
  if (intMode == BLKmode) {
    BITFIELD_FAIL("extract_bit_field_1");
    return nullptr;
  }
  if (!mem && (offset != 0 || GET_MODE_SIZE(GET_MODE(op0)) > 4)) {
    op0 = wordOfRegister(op0, 4 * offset, "extract_bit_field_1");
    offset = 0;
  }

  const int32_t row = unsignedp ? kRowExtzv : kRowExtv;
  const machine_mode extMode = mode_for_extraction(unsignedp ? 2 : 1, 0);
  const insn_pattern& ext = insn_pattern_table[row];
  rtx sizeOp = get_const_int(bitsize);
  // The extract patterns are used on registers only; memory has to be loaded first, in the step
  // further down.
  if (!mem && bitsize <= GET_MODE_BITSIZE(extMode) && bitpos + bitsize <= GET_MODE_BITSIZE(extMode) &&
      operandAccepted(&ext, 2, sizeOp)) {
    rtx source = op0;
    if (GET_MODE(source) != extMode) source = simplify_or_make_subreg(extMode, source, GET_MODE(source), 0);
    if (source && operandAccepted(&ext, 1, source)) {
      rtx mark = fetch_last_insn();
      rtx result = target && target->code == REG && GET_MODE(target) == extMode ? target : gen_reg_rtx(extMode);
      rtx pattern = unsignedp ? md_gen_extzv(result, source, sizeOp, get_const_int(bitpos))
                              : md_gen_extv(result, source, sizeOp, get_const_int(bitpos));
      if (emitPattern(pattern)) {
        rtx value = convert_extracted_bit_field(result, extMode, tmode, unsignedp);
        // The value is copied to the target only if their modes agree; otherwise it stays in its
        // own register.
        if (target && value != target && GET_MODE(target) == GET_MODE(value)) {
          emit_move_insn(target, value);
          return target;
        }
        return value;
      }
      truncate_insn_chain_after(mark);
    }
  }

  // Memory narrower than the extraction mode, or of no mode: the field in
  // the best mode for it, read into a register.
  if (mem && (GET_MODE(op0) == BLKmode || GET_MODE_SIZE(GET_MODE(op0)) < GET_MODE_SIZE(extMode))) {
    const machine_mode best = best_mode_for_bitfield(bitsize, bitnum, memAlignBits(op0), extMode,
                                                     RTX_FLAG(op0, MEM_VOLATILE_P));
    if (best != VOIDmode && best != BLKmode) {
      const uint32_t bestBits = GET_MODE_BITSIZE(best);
      rtx mark = fetch_last_insn();
      rtx place = adjust_mem_address(op0, best, (bitnum / bestBits) * (bestBits / 8), true, true);
      // The loaded register is tried with patterns only. If that fails, the load is removed and
      // the shift-and-mask form reads the memory itself.
      rtx r = extract_bit_field_1(copy_to_mode_reg(best, place), bitsize, bitnum % bestBits, unsignedp, target, mode,
                                  tmode, false);
      if (r) return r;
      truncate_insn_chain_after(mark);
    }
  }

  if (!fallback) return nullptr;
  rtx value = extract_fixed_bit_field(intMode, op0, offset, bitsize, bitpos, target, unsignedp);
  return convert_extracted_bit_field(value, mode, tmode, unsignedp);
}

rtx extract_bit_field_value(rtx source, uint32_t bitsize, uint32_t bitnum, int32_t unsignedp, rtx target,
                            machine_mode mode, machine_mode resultMode) {
  return extract_bit_field_1(source, bitsize, bitnum, unsignedp, target, mode, resultMode, true);
}

// ---- Store-flag.

namespace {

rtx storeFlagIntoTarget(rtx tem, rtx target, machine_mode targetMode, int32_t normalize) {
  if (GET_MODE(tem) == targetMode) {
    if (target && target != tem) {
      emit_move_insn(target, tem);
      return target;
    }
    return tem;
  }
  if (!target) target = gen_reg_rtx(targetMode);
  // Zero extension keeps 1 as 1; for the other settings sign extension keeps -1 as -1 in a wider
  // target.
  convert_move(target, tem, normalize == 1 ? 1 : 0);
  return target;
}

}  // namespace

// Returns an rtx holding the truth value, or null with the trial insns removed when no branch-free
// form is known. A true result is 1 for normalize 1 and -1 for normalize -1. The result may be a
// constant or another register than `target`.
rtx emit_store_flag(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                    int32_t normalize) {
  rtx mark = fetch_last_insn();
  if (unsignedp) code = unsigned_condition(code);
  // Brings a constant to the second place, which the tests below rely on; the condition turns with
  // it, so LT becomes GT.
  if (commutative_operands_need_swap(op0, op1)) {
    std::swap(op0, op1);
    code = swap_condition(code);
  }
  if (mode == VOIDmode) mode = GET_MODE(op0);
  if (op1->code == CONST_INT) {
    const int64_t v = INTVAL(op1);
    // Comparisons with 1 or -1 are restated against zero, where the sign tricks work: x >= 1 is x
    // > 0, and unsigned x < 1 is x == 0. This has to come before zeroOp1 is computed.
    if (code == GE && v == 1) code = GT, op1 = const0_rtx();
    else if (code == GT && v == -1) code = GE, op1 = const0_rtx();
    else if (code == LE && v == -1) code = LT, op1 = const0_rtx();
    else if (code == LT && v == 1) code = LE, op1 = const0_rtx();
    else if (code == GEU && v == 1) code = NE, op1 = const0_rtx();
    else if (code == LTU && v == 1) code = EQ, op1 = const0_rtx();
  }
  const machine_mode targetMode = target ? GET_MODE(target) : mode;
  const bool zeroOp1 = op1->code == CONST_INT && INTVAL(op1) == 0;

  // A comparison of constants is a constant.
  if (mode != VOIDmode) {
    rtx folded = simplify_comparison_rtx(code, VOIDmode, mode, op0, op1);
    if (folded && GET_RTX_CLASS(folded->code) == RTX_CONST_OBJ) {
      if (folded->code != CONST_INT) {
        BITFIELD_FAIL("emit_store_flag");
        return nullptr;
      }
      if (INTVAL(folded) == 0) return const0_rtx();
      return normalize == 1 ? const1_rtx() : normalize == -1 ? get_const_int(-1) : rtl_const_true();
    }
  }

  // Double words are reduced to one-word tests. Volatile memory is kept out, since its halves
  // would be accessed separately.
  if (GET_MODE_SIZE(mode) == 8 && GET_MODE_CLASS(mode) == MODE_INT &&
      !(op0->code == MEM && RTX_FLAG(op0, MEM_VOLATILE_P))) {
    const bool minusOne = op1->code == CONST_INT && INTVAL(op1) == -1;
    if ((code == EQ || code == NE) && (zeroOp1 || minusOne)) {
      rtx w0 = operand_subword_force(op0, 0, mode);
      rtx w1 = operand_subword_force(op0, 1, mode);
      // Both words are zero exactly when their IOR is zero, and both are -1 exactly when their AND
      // is -1, so the same constant serves for the one-word comparison.
      rtx tem = expand_binary_operation(kWordMode, optab_table(zeroOp1 ? kTableIor : kTableAnd), w0, w1, nullptr, unsignedp,
                                        method_direct);
      if (tem) {
        rtx r = emit_store_flag(target, code, tem, op1, kWordMode, unsignedp, normalize);
        if (r) return r;
      }
      truncate_insn_chain_after(mark);
    }
    if ((code == LT || code == GE) && zeroOp1) {
      // The sign of the double word lies in its high word, so the low one need not be read.
      rtx high = simplify_or_make_subreg(kWordMode, op0, mode, subreg_highpart_offset(kWordMode, mode));
      if (high) {
        rtx r = emit_store_flag(target, code, high, op1, kWordMode, unsignedp, normalize);
        if (r) return r;
      }
      truncate_insn_chain_after(mark);
    }
  }

  if (GET_MODE_CLASS(mode) == MODE_INT && zeroOp1 && (code == LT || code == GE)) {
    machine_mode m = mode;
    rtx x = op0;
    // Sign extension to a wider target comes first, so that the shift leaves the answer in the
    // target's mode.
    if (GET_MODE_BITSIZE(m) < GET_MODE_BITSIZE(targetMode) && isIntegerClass(targetMode)) {
      x = convert_modes(targetMode, m, x, 0);
      m = targetMode;
    }
    // The sign bit is already the answer to x < 0; for x >= 0 the complement turns it round. With
    // x = -5 in 32 bits, a shift by 31 gives 1 when logical and -1 when arithmetic.
    if (code == GE) x = expand_unary_operation(m, optab_table(kTableNot), x, nullptr, 0);
    rtx into = target && target->code == REG && GET_MODE(target) == m ? target : nullptr;
    if (x) x = shiftBy(tree_code::rshift_expr, m, x, GET_MODE_BITSIZE(m) - 1, into, normalize == 1);
    if (x) return storeFlagIntoTarget(x, target, targetMode, normalize);
    truncate_insn_chain_after(mark);
    return nullptr;
  }

  // No store-flag pattern exists for any code or mode of this target (the
  // per-code table and the cstore table are empty): only the replacements
  // below remain.
  if (GET_MODE_CLASS(mode) != MODE_INT) return nullptr;
  rtx tem = nullptr;
  machine_mode m = mode;
  if ((code == EQ || code == NE) && !zeroOp1) {
    // The XOR is zero only for equal operands, so the question becomes a comparison with zero; a
    // subtraction has the same property if XOR cannot be expanded.
    tem = expand_binary_operation(m, optab_table(kTableXor), op0, op1, nullptr, 1, method_widen);
    if (!tem) tem = expand_binary_operation(m, optab_table(kTableMinus), op0, op1, nullptr, 1, method_widen);
    if (tem) {
      rtx r = emit_store_flag(target, code, tem, const0_rtx(), m, unsignedp, normalize);
      if (r) return r;
    }
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  // Ordered comparisons of two variable operands have no form here; emit_store_flag_or_branch
  // handles them with a jump.
  if (!zeroOp1) return nullptr;
  if (code == LE) {
    // From here on the answer is built in the sign bit. x | (x - 1) is negative just for x <= 0: 0
    // gives -1, while 3 gives 3.
    tem = expand_binary_operation(m, optab_table(kTablePlus), op0, get_const_int(-1), nullptr, 0, method_widen);
    if (tem) tem = expand_binary_operation(m, optab_table(kTableIor), op0, tem, nullptr, 0, method_widen);
  } else if (code == GT) {
    // (x >> 31) - x in 32 bits is negative just for x > 0: 5 gives -5, -5 gives 4 and 0 gives 0.
    // The most negative number gives the largest positive one, so it is right too.
    tem = shiftBy(tree_code::rshift_expr, m, op0, GET_MODE_BITSIZE(m) - 1, nullptr, 0);
    if (tem) tem = expand_binary_operation(m, optab_table(kTableMinus), tem, op0, nullptr, 0, method_widen);
  } else if (code == EQ || code == NE) {
    // Each choice gives zero for x == 0 and otherwise a value whose negation has the sign bit set
    // and which stays non-negative after subtracting 1. This holds for abs of the most negative
    // number too, as it wraps to the largest positive one.
    if (hasPattern(kTableAbs, m)) {
      tem = expand_unary_operation(m, optab_table(kTableAbs), op0, nullptr, 1);
    } else if (hasPattern(kTableFfs, m)) {
      tem = expand_unary_operation(m, optab_table(kTableFfs), op0, nullptr, 1);
    } else if (GET_MODE_SIZE(m) < GET_MODE_SIZE(kWordMode)) {
      // Zero extension keeps the widened value non-negative, so a QImode 200 stays 200.
      tem = convert_modes(kWordMode, m, op0, 1);
      m = kWordMode;
    }
    if (tem) {
      tem = code == EQ ? expand_binary_operation(m, optab_table(kTableMinus), tem, const1_rtx(), nullptr, 0, method_widen)
                       : expand_unary_operation(m, optab_table(kTableNeg), tem, nullptr, 0);
    }
    if (!tem) {
      truncate_insn_chain_after(mark);
      // The widening above may have changed m, and this form works on the original operand again.
      // x | -x has its sign bit set for every nonzero x: 4 gives -4 and 0 gives 0; EQ takes the
      // complement.
      m = mode;
      tem = expand_unary_operation(m, optab_table(kTableNeg), op0, nullptr, 0);
      if (tem) tem = expand_binary_operation(m, optab_table(kTableIor), tem, op0, nullptr, 0, method_widen);
      if (tem && code == EQ) tem = expand_unary_operation(m, optab_table(kTableNot), tem, nullptr, 0);
    }
  }
  rtx into = target && target->code == REG && GET_MODE(target) == m ? target : nullptr;
  // Brings the sign bit down to 0 or 1, or to 0 or -1 for normalize -1. Conditions for which no
  // value was built, such as GTU, arrive with tem null and fail below.
  if (tem) tem = shiftBy(tree_code::rshift_expr, m, tem, GET_MODE_BITSIZE(m) - 1, into, normalize != -1);
  if (!tem) {
    truncate_insn_chain_after(mark);
    return nullptr;
  }
  return storeFlagIntoTarget(tem, target, targetMode, normalize);
}

rtx emit_store_flag_or_branch(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                              int32_t normalize) {
  rtx tem = emit_store_flag(target, code, op0, op1, mode, unsignedp, normalize);
  if (tem) return tem;
  // The target is set before the operands are compared, so one that is used in them would spoil
  // the comparison. A new register is taken then, and callers must use the returned rtx.
  if (!target || target->code != REG || reg_overlap_mentioned_p(target, op0) || reg_overlap_mentioned_p(target, op1))
    target = gen_reg_rtx(target ? GET_MODE(target) : kWordMode);
  // Stores the true value first; the jump skips the move of zero when the condition holds.
  emit_move_insn(target, normalize == -1 ? get_const_int(-1) : const1_rtx());
  rtx label = new_code_label();
  do_compare_rtx_and_jump(op0, op1, code, unsignedp, mode, nullptr, nullptr, label);
  emit_move_insn(target, const0_rtx());
  emit_label_at_end(label);
  return target;
}
