// The expander's moves and mode conversions. A move is always one set in the
// destination's mode; matrices and blocks in memory move in vector-sized
// pieces; conversions between vector modes reinterpret bits, never values.
#include <cstring>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expr_move.h"
#include "fe/function_record.h"
#include "fe/insn_patterns.h"
#include "fe/real.h"
#include "fe/recog.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/thread_record.h"

namespace {

// Emits the insns that copy values between registers and memory and that change a value's mode on
// the way. emit_move_insn is the common funnel: the piecewise block copy, the parallel load and
// many conversions end in it, while extension and truncation insns are emitted directly from their
// patterns. convert_modes first tries to answer with the value itself, a folded constant or a low
// part, and otherwise gives convert_move a new register to fill. Both converters read the
// directLoad table, so init_expr_move_modes has to fill it before they are used. Bad input is
// reported through EXPR_FAIL, after which the function returns with null or with nothing more
// emitted.
constexpr const char kExprSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expr";
#define EXPR_FAIL(fn) report_internal_failure(kExprSourceFile, __LINE__, fn)

crx_codegen_band& codegen() { return current_compiler_proper_state()->codegen; }
bool optimizing() { return current_compiler_proper_state()->options.words.optimize != 0; }

bool isVectorClass(mode_class c) {
  return c == MODE_VECTOR_INT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}

// The piece mode of a family for a piece of 16, 12, 8 or 4 bytes.
machine_mode pieceMode(int32_t family, int64_t remaining, int64_t* pieceBytes) {
  // Rows follow the numbers returned by mode_element_family (0, 1, 2) and columns run from the
  // widest piece to a single element, so a change to either order must be made in both places.
  static constexpr machine_mode kPieces[3][4] = {
      {V4SImode, V3SImode, V2SImode, SImode},
      {V4SFmode, V3SFmode, V2SFmode, SFmode},
      {V4DFmode, V3DFmode, V2DFmode, DFmode},
  };
  // Picks the widest piece that still fits: with 36 bytes left this is column 0, and with 4 left
  // it is column 3. The caller must pass at least 4, because any smaller count also lands in
  // column 3.
  const int row = remaining >= 16 ? 0 : remaining >= 12 ? 1 : remaining >= 8 ? 2 : 3;
  *pieceBytes = GET_MODE_SIZE(kPieces[1][row]);
  // The byte count above is read from the float row whatever the family, so a copy steps through
  // the same offsets for all three families.
  return kPieces[family][row];
}

// The low part of x in mode, through the hook record.
rtx lowPart(machine_mode mode, rtx x) { return rtl_hook_record.gen_lowpart(mode, x); }

bool isPromotedSubreg(rtx x) { return x->code == SUBREG && RTX_FLAG(x, SUBREG_PROMOTED); }

// Step 1 of the move: a float constant loaded in a narrower float mode and
// widened by the extension insn, when that is cheaper. True when done.
bool moveFloatConstantNarrowed(rtx x, rtx y, rtx* insn) {
  // Works from the mode of x and tries candidate modes from the narrowest upwards, so the first
  // one that passes each test wins. Until then nothing is emitted, and a false result leaves the
  // caller free to make the ordinary move.
  const machine_mode mode = GET_MODE(x);
  if (y->code != CONST_DOUBLE) return false;
  real_number value;
  std::memcpy(&value, y->fld, sizeof value);
  for (machine_mode n = GET_CLASS_NARROWEST_MODE(MODE_FLOAT);
       n != VOIDmode && GET_MODE_PRECISION(n) < GET_MODE_PRECISION(mode); n = GET_MODE_WIDER_MODE(n)) {
    const int32_t code = conversion_insn_code(kConvertSignExtend, mode, n);
    const insn_pattern* p = insn_pattern_of_code(code);
    if (!p || !p->generator || p->operand_count < 2) continue;
    // The narrower constant must widen back to exactly the same value. For example 0.5 passes,
    // while a value that needs the low bits of the wider mode is rejected and the next mode is
    // tried.
    if (!exact_real_truncate(n, &value)) continue;
    rtx narrow = make_const_double_real(n, &value);
    // The constant must be acceptable as the source operand of the extension insn; a pattern
    // without a predicate takes it as it is.
    if (p->operands[1].accepts && !p->operands[1].accepts(narrow, n)) continue;
    // Equal cost still counts in favour of the narrow form; only a strictly dearer extension moves
    // on to the next mode.
    if (rtx_cost_estimate(new_rtx_e(FLOAT_EXTEND, mode, narrow), SET, true) >
        rtx_cost_estimate(y, SET, true))
      continue;
    rtx reg = force_into_reg(n, narrow);
    *insn = emit_insn_at_end(p->generator(x, reg, nullptr, nullptr, nullptr));
    // The insn now reads a register, so the note keeps the full constant known to later passes.
    if (x->code == REG) set_unique_reg_note(*insn, REG_EQUAL, y);
    return true;
  }
  return false;
}

// The stack-adjustment hold-back counter, raised around a move into an
// outgoing argument.
int32_t& holdBack() { return current_compiler_proper_state()->functions.stackAdjustHoldBack; }

// Integer widening without an extension insn.
void widenInteger(rtx to, rtx from, machine_mode tm, machine_mode fm, int32_t unsignedp) {
  // Reached from convert_move only after no direct extension insn was found. There are three
  // strategies: word by word for results above 4 bytes, two steps through a middle mode, and
  // finally a pair of shifts.
  if (GET_MODE_SIZE(tm) > 4) {
    // The low word by a conversion to SI, the rest zero or the sign.
    rtx low = operand_subword(to, 0, true, tm);
    if (!low) {
      EXPR_FAIL("convert_move");
      return;
    }
    // This has to come before the fill, because a signed fill is computed from the low word just
    // written.
    convert_move(low, from, unsignedp);
    rtx fill = const0_rtx();
    // Only the value 1 asks for zero extension here; anything else takes the sign path, where
    // shifting the low word right arithmetically by its width less one gives all zeros or all
    // ones.
    if (unsignedp != 1) {
      fill = gen_reg_rtx(SImode);
      emit_insn_at_end(new_rtx_ee(SET, VOIDmode, fill,
                                  new_rtx_ee(ASHIFTRT, SImode, low, get_const_int(GET_MODE_BITSIZE(SImode) - 1))));
    }
    const uint32_t words = GET_MODE_SIZE(tm) / 4;
    // Starts at 1 because word 0 already holds the value; each higher word gets the same fill.
    for (uint32_t i = 1; i < words; ++i) {
      rtx word = operand_subword(to, i, true, tm);
      if (!word) {
        EXPR_FAIL("convert_move");
        return;
      }
      emit_move_insn(word, fill);
    }
    return;
  }
  // An intermediate mode with insns on both sides.
  const int table = unsignedp == 1 ? kConvertZeroExtend : kConvertSignExtend;
  for (machine_mode mid = GET_MODE_WIDER_MODE(fm); mid != VOIDmode && mid != tm; mid = GET_MODE_WIDER_MODE(mid)) {
    if (GET_MODE_SIZE(mid) >= GET_MODE_SIZE(tm)) break;
    // Both halves must have an insn before anything is emitted. That also keeps the two
    // convert_move calls below from coming back here with the same pair of modes.
    if (conversion_insn_code(table, mid, fm) != kInsnCodeNone &&
        conversion_insn_code(table, tm, mid) != kInsnCodeNone) {
      rtx r = gen_reg_rtx(mid);
      convert_move(r, from, unsignedp);
      convert_move(to, r, unsignedp);
      return;
    }
  }
  // Shifts in the destination mode: left, then back right by the width
  // difference, arithmetically for a signed value.
  rtx wide = from->code == CONST_INT ? from : simplify_or_make_subreg(tm, force_into_reg(fm, from), fm, 0);
  // The left shift drops whatever the bits above the source width held. From 8 to 32 bits the
  // count is 24: 0xF0 becomes 0xF0000000, then 0xFFFFFFF0 by the arithmetic shift back or
  // 0x000000F0 by the logical one.
  rtx count = get_const_int(int64_t(GET_MODE_PRECISION(tm)) - GET_MODE_PRECISION(fm));
  rtx temp = gen_reg_rtx(tm);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, temp, new_rtx_ee(ASHIFT, tm, wide, count)));
  emit_move_insn(to, new_rtx_ee(unsignedp == 1 ? LSHIFTRT : ASHIFTRT, tm, temp, count));
}

}  // namespace

// Maps a mode to the row of pieceMode's table: 0 for the integer row, 2 for the double row and 1
// for everything else, so a mode not named here is copied in float pieces.
int32_t mode_element_family(machine_mode mode) {
  switch (GET_MODE_CLASS(mode)) {
    case MODE_VECTOR_INT: return 0;
    case MODE_VECTOR_DOUBLE:
    case MODE_MATRIX_DOUBLE: return 2;
    default: break;
  }
  if (mode == SImode) return 0;
  if (mode == DFmode) return 2;
  return 1;
}

// Emits the bare SET with no address checks or notes. Callers that may hold an address the target
// cannot use go through emit_move_insn instead.
rtx emit_move_insn_1(rtx x, rtx y) {
  const machine_mode mode = GET_MODE(x);
  if (!mode_is_valid(mode)) {
    EXPR_FAIL("emit_move_insn_1");
    return nullptr;
  }
  return emit_insn_at_end(new_rtx_ee(SET, mode, x, y));
}

// The mode comes from x alone, since a constant y may carry no mode. Returns the emitted insn, or
// null on a null operand or a block mode.
rtx emit_move_insn(rtx x, rtx y) {
  if (!x || !y) {
    EXPR_FAIL("emit_move_insn");
    return nullptr;
  }
  const machine_mode mode = GET_MODE(x);
  const bool constant = GET_RTX_CLASS(y->code) == RTX_CONST_OBJ;
  if (constant && optimizing() && GET_MODE_CLASS(mode) == MODE_FLOAT) {
    rtx insn = nullptr;
    if (moveFloatConstantNarrowed(x, y, &insn)) return insn;
  }
  // An address the target cannot encode is replaced before the SET is built; otherwise the insn
  // would match no pattern.
  if (x->code == MEM && !address_is_legitimate(GET_MODE(x), XEXP(x, 0))) x = validize_mem(x);
  if (y->code == MEM && !address_is_legitimate(GET_MODE(y), XEXP(y, 0))) y = validize_mem(y);
  if (mode == BLKmode) {
    EXPR_FAIL("emit_move_insn");
    return nullptr;
  }
  rtx insn = emit_move_insn_1(x, y);
  // When the emitted insn sets x from something other than the constant itself, a REG_EQUAL note
  // records the constant. If the source is already y the note would add nothing and is left out.
  if (insn && constant && x->code == REG &&
      (insn->code == INSN || insn->code == JUMP_INSN || insn->code == CALL_INSN)) {
    rtx set = single_set(insn);
    if (set && rtx_same_p(XEXP(set, 0), x) && !rtx_same_p(XEXP(set, 1), y))
      set_unique_reg_note(insn, REG_EQUAL, y);
  }
  return insn;
}

// Copies from low to high offsets, with as many pieces of the widest fitting mode as possible
// before narrowing. For 36 bytes that is two 16-byte pieces at offsets 0 and 16, then one element
// at 32. A count of zero emits nothing.
void move_matrix_by_vectors(rtx dst, rtx src, int32_t family, int64_t bytes) {
  // The pieces are whole 4-byte elements: a block of another size would
  // lose its tail or read past its end.
  if (family < 0 || family > 2 || !dst || !src || dst->code != MEM || src->code != MEM || bytes % 4 != 0) {
    EXPR_FAIL("move_matrix_by_vectors");
    return;
  }
  int64_t offset = 0;
  while (bytes > 0) {
    int64_t piece = 0;
    const machine_mode m = pieceMode(family, bytes, &piece);
    const int64_t count = bytes / piece;
    for (int64_t i = 0; i < count; ++i) {
      rtx d = adjust_mem_address(dst, m, offset, true, true);
      rtx s = adjust_mem_address(src, m, offset, true, true);
      if (!d || !s) return;
      // The mark goes on both sides or on neither, and only when each reference is flagged as part
      // of an aggregate and as unable to trap.
      if (RTX_FLAG(d, MEM_IN_STRUCT_P) && RTX_FLAG(d, MEM_NOTRAP_P) && RTX_FLAG(s, MEM_IN_STRUCT_P) &&
          RTX_FLAG(s, MEM_NOTRAP_P)) {
        d->marks[2] |= kMarkPieceMove;
        s->marks[2] |= kMarkPieceMove;
      }
      emit_move_insn(d, s);
      offset += piece;
    }
    bytes -= count * piece;
  }
}

// Validates everything before touching any state, then copies the block in pieces. The size must
// be a constant multiple of 4; a size of zero passes the checks and emits nothing.
void emit_block_move_hints(rtx dst, rtx src, rtx size, int32_t family, int32_t method) {
  if (method < 0 || method > 3) {
    EXPR_FAIL("emit_block_move_hints");
    return;
  }
  if (!dst || !src || dst->code != MEM || src->code != MEM || !size || size->code != CONST_INT ||
      family < 0 || family > 2 || INTVAL(size) % 4 != 0) {
    EXPR_FAIL("emit_block_move_hints");
    return;
  }
  // Only method 2 raises the counter; the other accepted values, 0, 1 and 3, copy in the same way
  // without it. The raise and the lowering must stay paired, because the counter lives in the
  // compiler state and outlasts this call.
  const bool hold = method == 2;
  if (hold) ++holdBack();
  if (INTVAL(size) > 0) {
    // The size is set on duplicated records, so the caller's dst and src keep their own memory
    // attributes.
    rtx d = duplicate_rtx_record(adjust_mem_address(dst, BLKmode, 0, true, true));
    rtx s = duplicate_rtx_record(adjust_mem_address(src, BLKmode, 0, true, true));
    set_mem_size_rtx(d, size);
    set_mem_size_rtx(s, size);
    // Checked above: the piece moves cannot fail, so the counter is lowered.
    move_matrix_by_vectors(d, s, family, INTVAL(size));
  }
  if (hold) --holdBack();
}

void emit_block_move_plain(rtx dst, rtx src, rtx size, int32_t family, int32_t method) {
  emit_block_move_hints(dst, src, size, family, method);
}

bool can_move_by_pieces(uint64_t, uint32_t) { return true; }

void init_expr_function_state() {}

// Each register the parallel lists receives the bytes of src at its offset:
// an (expr_list reg offset) entry names its offset, a bare register follows
// the one before it.
void emit_group_load(rtx dst, rtx src) {
  if (!dst || !src || dst->code != PARALLEL) {
    EXPR_FAIL("emit_group_load");
    return;
  }
  // The offset carries over between entries. After a 4-byte register at offset 8, a bare register
  // reads from offset 12, while an entry with its own constant offset restarts the count there.
  const machine_mode srcMode = GET_MODE(src);
  int64_t offset = 0;
  for (int32_t i = 0; i < XVECLEN(dst, 0); ++i) {
    rtx e = XVECEXP(dst, 0, i);
    if (!e) continue;
    rtx reg = e;
    if (e->code == EXPR_LIST) {
      reg = XEXP(e, 0);
      if (XEXP(e, 1) && XEXP(e, 1)->code == CONST_INT) offset = INTVAL(XEXP(e, 1));
    }
    if (!reg) continue;  // an entry without a register: the value is in memory
    const machine_mode m = GET_MODE(reg);
    const int64_t bytes = GET_MODE_SIZE(m);
    // The upper bound is checked only when the source mode has a size of its own; for a block or a
    // modeless source just a negative offset is refused.
    if (offset < 0 || (srcMode != VOIDmode && srcMode != BLKmode && offset + bytes > GET_MODE_SIZE(srcMode))) {
      EXPR_FAIL("emit_group_load");
      return;
    }
    rtx piece;
    if (src->code == MEM)
      piece = adjust_mem_address(src, m, offset, true, true);
    else if (srcMode == m && offset == 0)
      piece = src;
    else
      piece = simplify_or_make_subreg(m, src->code == REG || src->code == SUBREG ? src : force_into_reg(srcMode, src),
                                      srcMode, int32_t(offset));
    if (!piece) {
      EXPR_FAIL("emit_group_load");
      return;
    }
    emit_move_insn(reg, piece);
    offset += bytes;
  }
}

// The order of the cases matters: promoted subregs and equal modes leave early, vectors are
// handled before the scalar classes, and the integer cases assume that all of these are gone. Each
// path either emits the conversion into to or reports a failure.
void convert_move(rtx to, rtx from, int32_t unsignedp) {
  if (!to || !from) {
    EXPR_FAIL("convert_move");
    return;
  }
  const machine_mode tm = GET_MODE(to);
  const machine_mode fm = GET_MODE(from);
  if (tm == BLKmode || fm == BLKmode) {
    EXPR_FAIL("convert_move");
    return;
  }
  if (to == from) return;
  // The inner register already holds the value extended with the same signedness and is at least
  // as wide as the destination, so its low part is the answer and no extension is needed.
  if (isPromotedSubreg(from) && GET_MODE_SIZE(GET_MODE(SUBREG_REG(from))) >= GET_MODE_SIZE(tm) &&
      SUBREG_PROMOTED_UNSIGNED_P(from) == unsignedp) {
    emit_move_insn(to, lowPart(tm, from));
    return;
  }
  if (isPromotedSubreg(to)) {
    EXPR_FAIL("convert_move");
    return;
  }
  // A constant without a mode fits any destination, so it is moved as it stands.
  if (tm == fm || (fm == VOIDmode && GET_RTX_CLASS(from->code) == RTX_CONST_OBJ)) {
    emit_move_insn(to, from);
    return;
  }
  const mode_class tc = GET_MODE_CLASS(tm);
  const mode_class fc = GET_MODE_CLASS(fm);
  if (isVectorClass(tc) || isVectorClass(fc)) {
    // With equal sizes the vector mode is kept for the SET: a vector destination gets the source
    // viewed in its mode, while a scalar destination is itself viewed in the vector mode of the
    // source.
    if (GET_MODE_SIZE(tm) == GET_MODE_SIZE(fm)) {
      if (isVectorClass(tc))
        emit_move_insn(to, simplify_or_make_subreg(tm, from, fm, 0));
      else
        emit_move_insn(simplify_or_make_subreg(fm, to, tm, 0), from);
      return;
    }
    // A smaller destination takes the bytes from offset 0, so a 16-byte vector moved to an 8-byte
    // one keeps its first 8 bytes. Growing a vector has no defined contents for the extra bytes
    // and is refused below.
    if (GET_MODE_SIZE(tm) < GET_MODE_SIZE(fm)) {
      rtx low = nullptr;
      if (from->code == MEM)
        low = adjust_mem_address(from, tm, 0, true, true);
      else if (from->code == REG)
        low = gen_rtx_SUBREG(tm, from, 0);
      else
        low = simplify_or_make_subreg(tm, from, fm, 0);
      if (!low) {
        EXPR_FAIL("convert_move");
        return;
      }
      emit_move_insn(to, low);
      return;
    }
    EXPR_FAIL("convert_move");
    return;
  }
  if (to->code == CONCAT && from->code == CONCAT) {
    convert_move(XEXP(to, 0), XEXP(from, 0), unsignedp);
    convert_move(XEXP(to, 1), XEXP(from, 1), unsignedp);
    return;
  }
  if (tc == MODE_FLOAT && fc == MODE_FLOAT) {
    // Float to float: through the extension or truncation insn. Without one
    // a library routine would be called, and library calls fail the compile.
    const bool wider = GET_MODE_PRECISION(tm) > GET_MODE_PRECISION(fm);
    // Two different float modes of equal precision have neither an extension nor a truncation, so
    // they get no insn code and end in the failure.
    const int32_t code = GET_MODE_PRECISION(tm) == GET_MODE_PRECISION(fm)
                             ? kInsnCodeNone
                             : conversion_insn_code(wider ? kConvertSignExtend : kConvertTruncate, tm, fm);
    const insn_pattern* p = insn_pattern_of_code(code);
    if (!p || !p->generator) {
      EXPR_FAIL("convert_move");
      return;
    }
    emit_insn_at_end(p->generator(to, from, nullptr, nullptr, nullptr));
    return;
  }
  if (tc == MODE_PARTIAL_INT || fc == MODE_PARTIAL_INT) {
    // Through the integer mode of the same size, whose insn must exist.
    EXPR_FAIL("convert_move");
    return;
  }
  if (tc == MODE_INT && fc == MODE_INT) {
    if (GET_MODE_PRECISION(tm) > GET_MODE_PRECISION(fm)) {
      const int table = unsignedp == 1 ? kConvertZeroExtend : kConvertSignExtend;
      const insn_pattern* p = insn_pattern_of_code(conversion_insn_code(table, tm, fm));
      if (p && p->generator) {
        rtx operand = from;
        if (operand->code == SUBREG && optimizing()) operand = force_into_reg(fm, operand);
        emit_insn_at_end(p->generator(to, operand, nullptr, nullptr, nullptr));
        return;
      }
      widenInteger(to, from, tm, fm, unsignedp);
      return;
    }
    // Narrowing: the low part, from a register when it cannot be read in
    // place.
    if ((from->code == MEM && (RTX_FLAG(from, MEM_VOLATILE_P) || !codegen().directLoad[fm])) ||
        (from->code != MEM && from->code != REG && from->code != SUBREG))
      from = force_into_reg(fm, from);
    // A hard register may be unable to hold the narrower mode; copying to a new register first
    // makes the low part valid.
    if (from->code == REG && REGNO(from) < kFirstPseudoRegister && !crx_register_accepts_mode(REGNO(from), tm))
      from = copy_to_mode_reg(fm, from);
    emit_move_insn(to, lowPart(tm, from));
    return;
  }
  // What remains are pairs of different classes, and they convert only if the truncation table has
  // an insn for exactly this pair.
  const insn_pattern* p = insn_pattern_of_code(conversion_insn_code(kConvertTruncate, tm, fm));
  if (!p || !p->generator) {
    EXPR_FAIL("convert_move");
    return;
  }
  emit_insn_at_end(p->generator(to, from, nullptr, nullptr, nullptr));
}

// The result may be x itself or a view of it rather than a new register, so a caller that wants to
// overwrite the result needs its own copy. The mode of x, when it has one, overrides oldmode;
// oldmode matters only for modeless constants.
rtx convert_modes(machine_mode mode, machine_mode oldmode, rtx x, int32_t unsignedp) {
  if (!x) {
    EXPR_FAIL("convert_modes");
    return nullptr;
  }
  if (isPromotedSubreg(x) && GET_MODE_SIZE(GET_MODE(SUBREG_REG(x))) >= GET_MODE_SIZE(mode) &&
      SUBREG_PROMOTED_UNSIGNED_P(x) == unsignedp)
    return lowPart(mode, x);
  if (GET_MODE(x) != VOIDmode) oldmode = GET_MODE(x);
  if (mode == oldmode) return x;
  const mode_class mc = GET_MODE_CLASS(mode);
  if (mc == MODE_INT && x->code == CONST_INT) {
    int64_t v = INTVAL(x);
    // A negative constant read as unsigned must not spread its sign into the upper half. With a
    // 32-bit old mode, -1 becomes 0xFFFFFFFF with a zero high part; without an old mode all 64 low
    // bits are kept.
    if (unsignedp && mode == TImode && v < 0) {
      const uint64_t mask = oldmode != VOIDmode ? GET_MODE_MASK(oldmode) : ~uint64_t(0);
      return immed_double_const(int64_t(uint64_t(v) & mask), 0, mode);
    }
    if (GET_MODE_SIZE(mode) <= 8 && oldmode != VOIDmode && GET_MODE_CLASS(oldmode) == MODE_INT &&
        GET_MODE_PRECISION(oldmode) < GET_MODE_PRECISION(mode)) {
      const uint32_t width = GET_MODE_PRECISION(oldmode);
      const uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
      // Cuts the constant to the old width, then extends it again by signedness. With a width of
      // 8, the value 200 has bit 7 set and becomes -56 when signed, while -56 becomes 200 when
      // unsigned.
      uint64_t u = uint64_t(v) & mask;
      if (!unsignedp && width < 64 && (u >> (width - 1)) & 1) u |= ~mask;
      return const_int_for_mode(int64_t(u), mode);
    }
    return lowPart(mode, x);
  }
  if (mc != MODE_INT) {
    // A modeless constant cannot be converted to a non-integer mode by value; the one accepted
    // case is reading its bits as a vector of the same size.
    if (GET_MODE(x) == VOIDmode && GET_RTX_CLASS(x->code) == RTX_CONST_OBJ) {
      if (isVectorClass(mc) && oldmode != VOIDmode && GET_MODE_SIZE(mode) == GET_MODE_SIZE(oldmode))
        return simplify_or_make_subreg(mode, x, oldmode, 0);
      EXPR_FAIL("convert_modes");
      return nullptr;
    }
  } else if (oldmode != VOIDmode && GET_MODE_SIZE(mode) <= GET_MODE_SIZE(oldmode)) {
    if (x->code == CONST_DOUBLE ||
        (x->code == MEM && !RTX_FLAG(x, MEM_VOLATILE_P) && codegen().directLoad[mode]) ||
        (x->code == REG &&
         (REGNO(x) >= kFirstPseudoRegister || crx_register_accepts_mode(REGNO(x), mode))))
      return lowPart(mode, x);
  }
  rtx reg = gen_reg_rtx(mode);
  convert_move(reg, x, unsignedp);
  return reg;
}

rtx convert_value_to_mode(machine_mode mode, rtx x, int32_t unsignedp) {
  return convert_modes(mode, VOIDmode, x, unsignedp);
}

// Finds out by trial which modes the target can load and store directly: it builds sample SETs and
// asks the insn matcher. One set of scratch records is reused throughout and changed in place, and
// none of it is emitted.
void init_expr_move_modes() {
  crx_codegen_band& c = codegen();
  rtx memSp = make_mem(VOIDmode, rtl_stack_pointer());
  rtx memFp = make_mem(VOIDmode, rtl_frame_pointer());
  rtx reg = make_raw_reg(VOIDmode, 0);
  rtx set = new_rtx_ee(SET, VOIDmode, nullptr, nullptr);
  // Cleared first because the loops below only ever write 1, so a stale entry from an earlier run
  // would otherwise survive.
  for (int m = 0; m < kRtlModes; ++m) c.directLoad[m] = c.directStore[m] = 0;
  std::memset(c.floatExtendFromMem, 0, sizeof c.floatExtendFromMem);
  for (int m = BLKmode; m < kRtlModes; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    PUT_MODE(memSp, mode);
    PUT_MODE(memFp, mode);
    PUT_MODE(reg, mode);
    // Stops at the first registers that prove both directions, since one register that can do it
    // is enough for the table.
    for (uint32_t r = 0; r <= kLastHardRegister && !(c.directLoad[m] && c.directStore[m]); ++r) {
      if (!crx_register_accepts_mode(r, mode)) continue;
      // The register number is patched straight into the shared record, so the SETs built below
      // see the new register without another allocation.
      reg->fld[0].rt_uint = r;
      for (rtx mem : {memSp, memFp}) {
        XEXP(set, 0) = reg;
        XEXP(set, 1) = mem;
        if (!c.directLoad[m] && match_insn_pattern(set, nullptr, nullptr) >= 0) c.directLoad[m] = 1;
        XEXP(set, 0) = mem;
        XEXP(set, 1) = reg;
        if (!c.directStore[m] && match_insn_pattern(set, nullptr, nullptr) >= 0) c.directStore[m] = 1;
      }
    }
  }
  rtx mem = make_mem(VOIDmode, make_raw_reg(SImode, 10000));
  for (machine_mode wide = SFmode; wide != VOIDmode; wide = GET_MODE_WIDER_MODE(wide)) {
    // Visits only modes narrower than wide, so the pass with wide at SFmode does nothing.
    for (machine_mode narrow = SFmode; narrow != wide && narrow != VOIDmode; narrow = GET_MODE_WIDER_MODE(narrow)) {
      const insn_pattern* p = insn_pattern_of_code(conversion_insn_code(kConvertSignExtend, wide, narrow));
      if (!p || p->operand_count < 2) continue;
      PUT_MODE(mem, narrow);
      // A pattern without a predicate on its source counts as accepting memory.
      if (!p->operands[1].accepts || p->operands[1].accepts(mem, narrow)) c.floatExtendFromMem[wide][narrow] = 1;
    }
  }
}
