// Storage layout: the machine modes, sizes and alignments of types and
// declarations. Scalars are 32-bit quantities, vectors take the GPU's vector
// modes, every matrix column and every array element a 128-bit slot, and
// records are laid out field by field.
#include <cstring>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/rtl.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree typeField(tree t) { return tcommon(t)->type; }
bool isIntCst(tree t) { return t && tree_code_of(t) == tree_code::integer_cst; }
// Reads only the low word of the constant; hostInt tells whether that word is the whole value.
uint64_t low(tree t) { return tree_as<tree_int_cst>(t)->low; }
tree bitsizeConst(uint64_t v) { return build_int_cst_wide(bitsizetype_node(), v, 0); }
tree sizeConst(uint64_t v) { return build_int_cst_wide(sizetype_node(), v, 0); }
bool hostInt(tree t) { return tree_fits_host_int_p(t, true); }
// Isolates the lowest set bit: 24 gives 8, and 0 gives 0.
uint64_t lowestBit(uint64_t x) { return x & (~x + 1); }
// Counts trailing zeros, which is the logarithm only for a power of two: 128 gives 7. Zero is
// caught first because the builtin is undefined for it.
uint32_t log2Of(uint64_t x) { return x ? static_cast<uint32_t>(__builtin_ctzll(x)) : 0; }
bool userAligned(tree t) { return (ty(t)->lang_flags & kTypeLangUserAlign) != 0; }
void setUserAlign(tree t, bool on) {
  ty(t)->lang_flags = static_cast<uint8_t>(on ? ty(t)->lang_flags | kTypeLangUserAlign
                                              : ty(t)->lang_flags & ~kTypeLangUserAlign);
}
bool declUserAligned(tree d) { return (dc(d)->flags1 & kDeclUserAlign) != 0; }
void setDeclUserAlign(tree d, bool on) {
  dc(d)->flags1 = static_cast<uint8_t>(on ? dc(d)->flags1 | kDeclUserAlign : dc(d)->flags1 & ~kDeclUserAlign);
}
// On fields the external bit of flag byte 2 is the bit-field mark.
bool isBitField(tree f) { return (dc(f)->flags2 & kDeclExternal) != 0; }
bool isPackedField(tree f) { return (dc(f)->flags2 & kDeclPacked) != 0; }
machine_mode modeOf(tree t) { return static_cast<machine_mode>(ty(t)->mode); }
compiler_tree_band* band() { return current_tree_band(); }

// Answers false when no compiler state is current, so callers then fall back to integer modes or
// BLKmode.
bool modeHasRegisters(machine_mode m) {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && mode_is_valid(m) && st->target.modeHasRegisters[m] != 0;
}

tree toSizetype(tree t) { return fold_convert(sizetype_node(), t); }
tree toBitsizetype(tree t) { return fold_convert(bitsizetype_node(), t); }

// The size or unit size of a laid-out type made once-evaluated when it is
// not constant.
void makeSizesStable(tree type) {
  if (ty(type)->size && !isIntCst(ty(type)->size)) ty(type)->size = variable_size_expression(ty(type)->size);
  if (ty(type)->size_unit && !isIntCst(ty(type)->size_unit))
    ty(type)->size_unit = variable_size_expression(ty(type)->size_unit);
}

// Variants share one layout, so the results are written to every other member of the chain. The
// packed flag is not among them; finish_record_layout copies that itself.
void copyToVariants(tree type) {
  tree mv = ty(type)->main_variant;
  if (!ty(type)->next_variant && mv == type) return;
  for (tree v = mv; v; v = ty(v)->next_variant) {
    if (v == type) continue;
    ty(v)->size = ty(type)->size;
    ty(v)->size_unit = ty(type)->size_unit;
    ty(v)->align = ty(type)->align;
    setUserAlign(v, userAligned(type));
    ty(v)->mode = ty(type)->mode;
  }
}

// The finishing steps of every laid-out type.
void finalizeType(tree type) {
  const tree_code code = tree_code_of(type);
  const bool aggregate =
      code == tree_code::array_type || code == tree_code::record_type || code == tree_code::block_type;
  const machine_mode m = type_mode(type);
  // A scalar or vector is aligned at least as its mode needs. An equal alignment enters too, so a
  // user alignment that adds nothing loses its mark.
  if (m != VOIDmode && m != BLKmode && !aggregate && mode_alignment_bits(m) >= ty(type)->align) {
    ty(type)->align = mode_alignment_bits(m);
    setUserAlign(type, false);
  }
  if (ty(type)->size && !ty(type)->size_unit)
    ty(type)->size_unit =
        toSizetype(size_binop(tree_code::floor_div_expr, ty(type)->size, global_tree(kTreeGlobalBitSizeUnit)
                                                                            ? global_tree(kTreeGlobalBitSizeUnit)
                                                                            : bitsizeConst(8)));
  // Vectors are not padded to their alignment: three 32-bit floats keep a size of 96 bits although
  // the alignment is 128.
  if (code != tree_code::vector_type && ty(type)->align) {
    if (ty(type)->size) ty(type)->size = round_up(ty(type)->size, ty(type)->align);
    // An alignment below 8 bits, such as the 1 given to void, would divide down to zero.
    if (ty(type)->size_unit && ty(type)->align >= 8)
      ty(type)->size_unit = round_up(ty(type)->size_unit, ty(type)->align / 8);
  }
  // Runs after the rounding, so the padded size is what gets saved, and before the copy, so that
  // all variants share the same saved expression.
  makeSizesStable(type);
  copyToVariants(type);
}

machine_mode vectorModeFor(tree type) {
  tree element = typeField(type);
  // For vectors and matrices the precision field holds the number of elements or columns, not
  // bits.
  const uint32_t count = ty(type)->precision;
  const machine_mode em = element ? type_mode(element) : VOIDmode;
  int base;
  if (em == SFmode)
    base = V2SFmode;
  else if (em == DFmode)
    base = V2DFmode;
  else if (GET_MODE_CLASS(em) == MODE_INT)
    base = V2SImode;
  else
    return kNoVectorMode;
  if (count < 2 || count > 4) {
    fail(__LINE__, "layout_type");
    return kNoVectorMode;
  }
  // Relies on the modes for 2, 3 and 4 elements following each other: three floats give V2SFmode +
  // 1.
  return static_cast<machine_mode>(base + int(count) - 2);
}

machine_mode matrixModeFor(tree type) {
  compiler_tree_band* b = band();
  tree column = typeField(type);
  const uint32_t count = ty(type)->precision;
  if (!b || !column || count < 2 || count > 4) return kNoVectorMode;
  const tree* v = b->glslTypes.vectors;
  for (int rows = 2; rows <= 4; ++rows) {
    // The modes run by column count and then by rows, three to a group: 3 columns of 4 rows give 1
    // * 3 + 2 = 5.
    const int offset = int(count - 2) * 3 + (rows - 2);
    // Columns are matched by identity, so only the very type nodes held in the band's vector table
    // lead to a mode.
    if (v[kGlslVec2 + rows - 2] && column == v[kGlslVec2 + rows - 2])
      return static_cast<machine_mode>(V2V2SFmode + offset);
    if (v[kGlslDvec2 + rows - 2] && column == v[kGlslDvec2 + rows - 2])
      return static_cast<machine_mode>(V2V2DFmode + offset);
  }
  return kNoVectorMode;
}

void layoutArray(tree type) {
  tree element = typeField(type);
  tree domain = ty(type)->values;
  if (element) make_pointer_type(element);
  tree elementSize = element ? ty(element)->size : nullptr;
  if (domain && ty(domain)->min_value && ty(domain)->max_value && elementSize) {
    tree lb = ty(domain)->min_value, ub = ty(domain)->max_value;
    // Both bounds are inclusive, so 0 to 3 gives 3 - 0 + 1 = 4 elements.
    tree length = size_binop(tree_code::plus_expr,
                             toSizetype(fold_or_build2(tree_code::minus_expr, typeField(lb), ub, lb)),
                             sizeConst(1));
    const tree_code ec = tree_code_of(element);
    const bool integral = ec == tree_code::integer_type || ec == tree_code::enumeral_type ||
                          ec == tree_code::boolean_type;
    tree maxValue = ty(element)->max_value;
    // In a packed array, elements with exactly two values, ending at 0 or 1, count as one bit. The
    // size is then built in integer_type_node, which serves as the mark that the oneBit test looks
    // for.
    if ((ty(type)->type_flags & kTypeFlagPacked) && integral && isIntCst(maxValue) &&
        (tree_is_integer_zero(maxValue) || tree_is_integer_one(maxValue)) &&
        tree_fits_host_int_p(ty(element)->min_value, false) &&
        tree_int_cst_same_p(fold_or_build2(tree_code::minus_expr, typeField(maxValue), maxValue,
                                           ty(element)->min_value),
                            build_int_cst_wide(typeField(maxValue), 1, 0)))
      elementSize = build_int_cst_wide(integer_type_node(), 1, 0);
    // With a signed sizetype, bounds known only at run time could give a negative length, so it is
    // held at zero or above.
    if (!tcommon(sizetype_node())->unsigned_flag && (!isIntCst(lb) || !isIntCst(ub)))
      length = size_binop(tree_code::max_expr, length, sizeConst(0));
    // The element is rounded up before multiplying: four 32-bit floats take 4 * 128 = 512 bits, or
    // 64 bytes, not 16 bytes.
    ty(type)->size = size_binop(tree_code::mult_expr, round_up(toBitsizetype(elementSize), 128),
                                toBitsizetype(length));
    const bool oneBit = isIntCst(elementSize) && tree_is_integer_one(elementSize) &&
                        typeField(elementSize) == integer_type_node();
    // For one-bit elements the byte size is left unset here, and finalizeType derives it from the
    // bit size.
    if (ty(element)->size_unit && !oneBit)
      ty(type)->size_unit =
          size_binop(tree_code::mult_expr, round_up(ty(element)->size_unit, 16), toSizetype(length));
  }
  ty(type)->align = 128;
  if (!elementSize) ty(type)->canonical = nullptr;
  if (element) setUserAlign(type, userAligned(element));
  ty(type)->mode = BLKmode;
  if (ty(type)->size && element) {
    const machine_mode em = type_mode(element);
    if (em != BLKmode || (ty(element)->type_flags & kTypeFlagSizetype)) {
      // An array as large as its element can use the element's mode, as with a single 128-bit
      // vector. A single 32-bit float does not qualify, because its slot makes the array 128 bits.
      if (simple_cst_equal(ty(type)->size, ty(element)->size) != 0)
        ty(type)->mode = em;
      else
        ty(type)->mode = mode_for_size_tree_value(ty(type)->size, MODE_INT, true);
    }
  }
}

void layoutRecord(tree type) {
  record_layout_info* rli = start_record_layout(type);
  if (!rli) return;
  // Held across the layout: a failure that ends the compile inside it
  // frees the record.
  compiler_hold_block(rli);
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) place_field(rli, f);
  // The record is not freed inside the call because its hold has to be dropped first.
  finish_record_layout(rli, false);
  compiler_drop_block(rli);
  compiler_xfree(rli);
}

// Moves whole multiples of the offset alignment from the bit position into
// the byte offset.
void normalise(record_layout_info* rli) {
  // A zero alignment would divide by zero below.
  if (!rli->offsetAlign) return;
  if (isIntCst(rli->bitpos) && hostInt(rli->bitpos)) {
    const uint64_t bits = low(rli->bitpos);
    // With an alignment of 128, a bit position of 160 becomes 16 more bytes of offset and a bit
    // position of 32, while 96 stays as it is.
    if (bits < rli->offsetAlign) return;
    const uint64_t units = bits / rli->offsetAlign;
    rli->offset = size_binop(tree_code::plus_expr, rli->offset, sizeConst(units * (rli->offsetAlign / 8)));
    rli->bitpos = bitsizeConst(bits % rli->offsetAlign);
    return;
  }
  // The same split built as expressions, for a position that is not a usable constant.
  tree align = bitsizeConst(rli->offsetAlign);
  tree extra = size_binop(tree_code::floor_div_expr, rli->bitpos, align);
  rli->offset = size_binop(tree_code::plus_expr, rli->offset,
                           size_binop(tree_code::mult_expr, toSizetype(extra), sizeConst(rli->offsetAlign / 8)));
  rli->bitpos = size_binop(tree_code::floor_mod_expr, rli->bitpos, align);
}

// The alignment known at the current position.
uint32_t knownAlignment(const record_layout_info* rli) {
  // A nonzero bit position limits the alignment to its lowest set bit, so 96 gives 32. A position
  // not known at compile time guarantees only single bits.
  if (!tree_is_integer_zero(rli->bitpos))
    return isIntCst(rli->bitpos) ? static_cast<uint32_t>(lowestBit(low(rli->bitpos))) : 1;
  // At the very start of the record nothing has been placed, so the alignment is that of the
  // record, and at least 128.
  if (tree_is_integer_zero(rli->offset)) return rli->recordAlign > 128 ? rli->recordAlign : 128;
  if (hostInt(rli->offset)) {
    // The offset is in bytes and the result in bits: an offset of 48 has lowest bit 16 and so
    // gives 128. The cap keeps the result within 32 bits.
    const uint64_t a = lowestBit(low(rli->offset)) * 8;
    return a > 0x7FFFFFFF ? 0x80000000u : static_cast<uint32_t>(a);
  }
  // For an offset known only at run time, offsetAlign is the one guarantee left, which is why
  // place_field keeps it up to date.
  return rli->offsetAlign;
}

void foldBitposIntoOffset(record_layout_info* rli) {
  rli->offset = size_binop(tree_code::plus_expr, rli->offset,
                           toSizetype(size_binop(tree_code::trunc_div_expr, rli->bitpos, bitsizeConst(8))));
  rli->bitpos = bitsizeConst(0);
}

}  // namespace

// ---- Modes.

machine_mode mode_for_bit_size(uint32_t bits, mode_class cls, bool limit) {
  // Only an exact precision matches, so a size between two modes gives BLKmode. With limit set,
  // anything above 64 bits is refused before the search.
  if (limit && bits > 64) return BLKmode;
  for (machine_mode m = GET_CLASS_NARROWEST_MODE(cls); m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
    if (GET_MODE_PRECISION(m) == bits) return m;
  return BLKmode;
}

machine_mode mode_for_size_tree_value(tree size, mode_class cls, bool limit) {
  // The range check comes before the narrowing cast; otherwise a size of 2^32 + 32 bits would pass
  // for 32.
  if (!isIntCst(size) || !hostInt(size) || low(size) > 0xFFFFFFFFu) return BLKmode;
  return mode_for_bit_size(static_cast<uint32_t>(low(size)), cls, limit);
}

// Rounds up to the next mode that is wide enough, where mode_for_bit_size wants an exact match.
// Running out of modes is an internal failure.
machine_mode smallest_mode_for_size(uint32_t bits, mode_class cls) {
  for (machine_mode m = GET_CLASS_NARROWEST_MODE(cls); m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
    if (GET_MODE_PRECISION(m) >= bits) return m;
  fail(__LINE__, "smallest_mode_for_size");
  return BLKmode;
}

machine_mode int_mode_for_mode(machine_mode mode) {
  if (mode == BLKmode) return BLKmode;
  switch (GET_MODE_CLASS(mode)) {
    case MODE_INT:
    case MODE_PARTIAL_INT: return mode;
    case MODE_FLOAT:
    case MODE_VECTOR_INT:
    // Floats and vectors map to an integer mode of the same width, or to BLKmode when there is
    // none.
    case MODE_VECTOR_FLOAT: return mode_for_bit_size(GET_MODE_BITSIZE(mode), MODE_INT, false);
    default: fail(__LINE__, "int_mode_for_mode"); return BLKmode;
  }
}

// The stored mode is checked against the target's registers at every call, so the answer can
// differ from the mode field of the type.
machine_mode vector_type_mode(tree type) {
  if (!type || tree_code_of(type) != tree_code::vector_type) {
    fail(__LINE__, "vector_type_mode");
    return BLKmode;
  }
  const machine_mode m = modeOf(type);
  // A mode that is valid but no vector mode passes through, and layout_type depends on this:
  // VOIDmode tells it that no mode has been chosen yet.
  if (!mode_is_valid(m) || !mode_is_vector(m)) return mode_is_valid(m) ? m : BLKmode;
  if (crx_vector_mode_p(m) && modeHasRegisters(m)) return m;
  tree element = typeField(type);
  const machine_mode em = element ? type_mode(element) : VOIDmode;
  // Only integer vectors have a fallback, an integer mode of the full width: two 32-bit elements
  // ask for a 64-bit one. Other vectors become BLKmode.
  if (GET_MODE_CLASS(em) != MODE_INT) return BLKmode;
  const machine_mode im = mode_for_bit_size(ty(type)->precision * GET_MODE_BITSIZE(em), MODE_INT, false);
  return im != BLKmode && modeHasRegisters(im) ? im : BLKmode;
}

machine_mode type_mode(tree type) {
  if (!type || !tree_is_type(type)) return VOIDmode;
  if (tree_code_of(type) == tree_code::vector_type) return vector_type_mode(type);
  return mode_is_valid(modeOf(type)) ? modeOf(type) : BLKmode;
}

machine_mode best_mode_for_bitfield(uint32_t bitSize, uint32_t bitPosition, uint32_t align,
                                    machine_mode largest, bool) {
  machine_mode mode = QImode;
  uint32_t unit = 8;
  // Finds the narrowest unit that holds the field without crossing its boundary: 4 bits at
  // position 6 need 10 bits, so the 8-bit unit fails and the next wider one is tried.
  while (mode != VOIDmode && (bitPosition % unit) + bitSize > unit) {
    mode = GET_MODE_WIDER_MODE(mode);
    unit = mode != VOIDmode ? GET_MODE_BITSIZE(mode) : 0;
  }
  if (mode == VOIDmode) return VOIDmode;
  // If even the narrowest unit needs more alignment than there is, or exceeds the largest mode
  // allowed, no single access will do. Alignment above 128 is never demanded.
  if (align < (unit < 128 ? unit : 128) || (largest != VOIDmode && GET_MODE_BITSIZE(largest) < unit))
    return VOIDmode;
  machine_mode best = VOIDmode;
  for (machine_mode m = QImode; m != VOIDmode; m = GET_MODE_WIDER_MODE(m)) {
    const uint32_t u = GET_MODE_BITSIZE(m);
    if (GET_MODE_SIZE(m) > 4) break;
    // Looks for the widest mode of at most 4 bytes that still covers the whole field in one
    // aligned unit.
    if (bitPosition / u != (bitPosition + bitSize - 1) / u) continue;
    if (u > (align < 128 ? align : 128)) continue;
    if (largest != VOIDmode && u > GET_MODE_BITSIZE(largest)) continue;
    best = m;
  }
  // When no such mode qualifies, the narrowest one found above is used.
  return best != VOIDmode ? best : mode;
}

void get_mode_bounds(machine_mode mode, bool isSigned, machine_mode target, rtx_def** min, rtx_def** max) {
  // On this failure min and max are left unwritten.
  if (GET_MODE_SIZE(mode) > 8) {
    fail(__LINE__, "get_mode_bounds");
    return;
  }
  const uint32_t bits = GET_MODE_PRECISION(mode);
  if (bits == 0) {
    *min = *max = const_int_for_mode(0, target);
    return;
  }
  if (isSigned) {
    // A shift by 64 is undefined, so 64-bit modes take their limits from constants. For 32 bits,
    // top is 2^31 - 1 and the minimum is -top - 1.
    const int64_t top = bits >= 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    *min = bits >= 64 ? immed_double_const(INT64_MIN, -1, target) : const_int_for_mode(-top - 1, target);
    *max = bits >= 64 ? immed_double_const(top, 0, target) : const_int_for_mode(top, target);
  } else {
    *min = const_int_for_mode(0, target);
    *max = bits >= 64 ? immed_double_const(-1, 0, target)
                      : const_int_for_mode(static_cast<int64_t>((uint64_t{1} << bits) - 1), target);
  }
}

// ---- Types.

void layout_type(tree type) {
  if (!type) {
    fail(__LINE__, "layout_type");
    return;
  }
  // A size marks a type as already laid out, so repeated calls cost nothing and change nothing.
  if (is_error_mark(type) || ty(type)->size) return;
  switch (tree_code_of(type)) {
    case tree_code::offset_type:
    case tree_code::function_type:
      ty(type)->mode = mode_for_bit_size(32, MODE_INT, false);
      ty(type)->size = bitsizeConst(32);
      ty(type)->size_unit = sizeConst(4);
      break;
    case tree_code::boolean_type:
    case tree_code::enumeral_type:
    case tree_code::integer_type: {
      // A boolean without a precision gets one bit, and the mode search below then picks the
      // narrowest integer mode.
      if (tree_code_of(type) == tree_code::boolean_type && ty(type)->precision == 0) ty(type)->precision = 1;
      tree min = ty(type)->min_value;
      // A constant minimum of zero or more makes the type unsigned, whatever the flag said before.
      if (isIntCst(min) && tree_int_cst_sign(min) >= 0) tcommon(type)->unsigned_flag = 1;
      const machine_mode m = smallest_mode_for_size(ty(type)->precision, MODE_INT);
      ty(type)->mode = m;
      ty(type)->size = bitsizeConst(GET_MODE_BITSIZE(m));
      ty(type)->size_unit = sizeConst(GET_MODE_SIZE(m));
      break;
    }
    case tree_code::real_type: {
      // A real needs a mode of exactly its precision, whereas an integer takes the next mode that
      // is wide enough.
      const machine_mode m = mode_for_bit_size(ty(type)->precision, MODE_FLOAT, false);
      ty(type)->mode = m;
      ty(type)->size = bitsizeConst(GET_MODE_BITSIZE(m));
      ty(type)->size_unit = sizeConst(GET_MODE_SIZE(m));
      break;
    }
    case tree_code::pointer_type:
      tcommon(type)->unsigned_flag = 1;
      // The mode of a pointer must be set before it comes here, because its precision and size are
      // both read from it.
      ty(type)->precision = static_cast<uint16_t>(GET_MODE_BITSIZE(modeOf(type)));
      [[fallthrough]];
    case tree_code::fixed_point_type:
      ty(type)->size = bitsizeConst(GET_MODE_BITSIZE(modeOf(type)));
      ty(type)->size_unit = sizeConst(GET_MODE_SIZE(modeOf(type)));
      break;
    case tree_code::vector_type: {
      tree element = typeField(type);
      // A mode that is already present is kept; only VOIDmode asks for a choice.
      if (vector_type_mode(type) == VOIDmode) ty(type)->mode = vectorModeFor(type);
      const uint32_t count = ty(type)->precision;
      // The size is left unset while the element has none, so a later call can still complete the
      // type.
      if (element && ty(element)->size) {
        tree n = bitsizeConst(count);
        ty(type)->size = size_binop(tree_code::mult_expr, ty(element)->size, n);
        ty(type)->size_unit = size_binop(tree_code::mult_expr, ty(element)->size_unit, sizeConst(count));
      }
      // Two elements align to 64 bits, three and four to 128, whatever the element type.
      ty(type)->align = count == 2 ? 64 : 128;
      if (element) {
        tcommon(type)->saturating = tcommon(element)->saturating;
        tcommon(type)->unsigned_flag = tcommon(element)->unsigned_flag;
      }
      break;
    }
    case tree_code::matrix_type: {
      tree column = typeField(type);
      if (modeOf(type) == VOIDmode) ty(type)->mode = matrixModeFor(type);
      const uint32_t count = ty(type)->precision;
      // Every column fills a 128-bit slot regardless of its rows: three columns take 384 bits, or
      // 48 bytes.
      ty(type)->size = bitsizeConst(uint64_t{128} * count);
      ty(type)->size_unit = sizeConst(uint64_t{16} * count);
      ty(type)->align = 128;
      if (column) {
        tcommon(type)->saturating = tcommon(column)->saturating;
        tcommon(type)->unsigned_flag = tcommon(column)->unsigned_flag;
      }
      break;
    }
    case tree_code::array_type: layoutArray(type); break;
    case tree_code::record_type:
    // Returns instead of breaking, because finish_record_layout has already run finalizeType.
    case tree_code::block_type: layoutRecord(type); return;
    case tree_code::void_type:
      ty(type)->mode = VOIDmode;
      // Void gets no size, so the early return at the top never applies to it.
      ty(type)->align = 1;
      setUserAlign(type, false);
      break;
    default: fail(__LINE__, "layout_type"); return;
  }
  finalizeType(type);
}

// ---- Declarations.

void layout_decl(tree decl, uint32_t knownAlign) {
  const tree_code code = tree_code_of(decl);
  // A named constant occupies no storage.
  if (code == tree_code::const_decl) return;
  if (code != tree_code::field_decl && code != tree_code::var_decl && code != tree_code::parm_decl &&
      code != tree_code::result_decl && code != tree_code::type_decl) {
    fail(__LINE__, "layout_decl");
    return;
  }
  tree type = typeField(decl);
  // A declaration with a missing or erroneous type is laid out as void, so that work can go on
  // after an error.
  if (!type || is_error_mark(type)) type = global_tree(kTreeGlobalVoidType);
  if (!type) return;
  tcommon(decl)->unsigned_flag = tcommon(type)->unsigned_flag;
  tree_decl_common* d = dc(decl);
  // Mode and size are filled in only while empty. place_field may call this twice for one field,
  // and the second call must keep what is set.
  if (d->mode == VOIDmode) d->mode = type_mode(type);
  if (!d->size) {
    d->size = ty(type)->size;
    d->size_unit = ty(type)->size_unit;
  } else if (!d->size_unit) {
    // Rounds up, so a size of 10 bits takes 2 bytes.
    d->size_unit = toSizetype(size_binop(tree_code::ceil_div_expr, d->size, bitsizeConst(8)));
  }
  compiler_tree_band* b = band();
  auto raiseToType = [&]() {
    // The user mark travels with the alignment, so it changes only when the type's alignment wins.
    if (ty(type)->align > d->align) {
      d->align = ty(type)->align;
      setDeclUserAlign(decl, userAligned(type));
    }
  };
  if (code == tree_code::field_decl) {
    const bool zeroSize = tree_is_integer_zero(d->size);
    if (isBitField(decl)) {
      tree_as<tree_field_decl>(decl)->bit_field_type = type;
      if (zeroSize) raiseToType();
      const machine_mode tm = modeOf(type);
      if (isIntCst(ty(type)->size) && GET_MODE_CLASS(tm) == MODE_INT) {
        const machine_mode m = mode_for_size_tree_value(d->size, MODE_INT, true);
        const uint32_t ma = mode_alignment_bits(m);
        // A bit-field whose size equals an integer mode becomes an ordinary field if its position
        // is aligned well enough. A known alignment of 0 stands for no restriction.
        if (m != BLKmode && (ma <= 8 || !isPackedField(decl)) && (knownAlign == 0 || knownAlign >= ma)) {
          d->mode = m;
          // Clearing the mark makes isBitField false for this field from here on, in the tests
          // below and in place_field.
          d->flags2 &= static_cast<uint8_t>(~kDeclExternal);
          if (ma > d->align) d->align = ma;
        }
      }
    }
    // Packed fields keep their own alignment, and so do bit-fields that the user aligned.
    if (!isPackedField(decl) && !(isBitField(decl) && declUserAligned(decl))) raiseToType();
    // Packing lowers the alignment to one byte and leaves smaller values alone.
    if (isPackedField(decl) && !declUserAligned(decl) && d->align > 8) d->align = 8;
    if (b && b->maxFieldAlign) {
      // Zero-size bit-fields escape the general cap. Their own setting is in bytes, hence the
      // factor of 8.
      if (isBitField(decl) && zeroSize) {
        if (b->zeroBitfieldAlign) d->align = b->zeroBitfieldAlign * 8;
      } else if (d->align > b->maxFieldAlign) {
        d->align = b->maxFieldAlign;
      }
    }
  } else {
    raiseToType();
  }
  // Saved so that a size computed at run time is evaluated once, however often it is used.
  if (d->size && !isIntCst(d->size)) d->size = variable_size_expression(d->size);
  if (d->size_unit && !isIntCst(d->size_unit)) d->size_unit = variable_size_expression(d->size_unit);
  if ((code == tree_code::var_decl || code == tree_code::parm_decl) && !(d->flags2 & kDeclExternal) && b &&
      b->warnLargerThan && isIntCst(d->size_unit) &&
      tree_int_cst_less_p(build_int_cst_wide(sizetype_node(), static_cast<uint64_t>(b->largerThanSize), 0),
                          d->size_unit)) {
    // A size that does not fit in 32 bits is reported by the limit it exceeds instead of by its
    // value.
    if (!tree_fits_host_int_p(d->size_unit, true) || low(d->size_unit) > 0xFFFFFFFFu)
      report_warning_at(d->minimal.locus, 119, "size of %q+D is larger than %ld bytes", decl,
                        static_cast<long>(b->largerThanSize));
    else
      report_warning_at(d->minimal.locus, 119, "size of %q+D is %d bytes", decl,
                        static_cast<int>(low(d->size_unit)));
  }
  if (tree_code_has_part(code, kDeclPartWithRtl)) {
    rtx r = static_cast<rtx>(tree_as<tree_decl_with_rtl>(decl)->rtl);
    if (r) {
      // Storage that was created before the layout must follow the mode chosen now.
      PUT_MODE(r, static_cast<machine_mode>(d->mode));
      // The slot is empty while the attributes are derived, which refuses a
      // declaration's own memory.
      if (r->code == MEM) {
        tree_as<tree_decl_with_rtl>(decl)->rtl = nullptr;
        set_mem_attrs_for_ref(r, decl, 1);
        tree_as<tree_decl_with_rtl>(decl)->rtl = r;
      }
    }
  }
}

// ---- Records.

record_layout_info* start_record_layout(tree type) {
  // The caller owns the record; finish_record_layout frees it only when asked to. Null means that
  // the allocation failed.
  auto* rli = static_cast<record_layout_info*>(compiler_xalloc(sizeof(record_layout_info)));
  if (!rli) return nullptr;
  *rli = record_layout_info{};
  rli->type = type;
  uint32_t align = ty(type)->align > 8 ? ty(type)->align : 8;
  rli->recordAlign = rli->unpackedAlign = align;
  // Offsets are tracked in units of at least 128 bits, the size of an array or matrix slot.
  rli->offsetAlign = align > 128 ? align : 128;
  if (!(ty(type)->type_flags & kTypeFlagPacked)) {
    compiler_tree_band* b = band();
    // An unpacked record aligns to at least 32 bits, unless the field cap is lower: a cap of 16
    // raises it only to 16.
    const uint32_t raise = b && b->maxFieldAlign && b->maxFieldAlign < 32 ? b->maxFieldAlign : 32;
    if (rli->recordAlign < raise) rli->recordAlign = raise;
  }
  rli->offset = sizeConst(0);
  rli->bitpos = bitsizeConst(0);
  return rli;
}

void place_field(record_layout_info* rli, tree field) {
  if (!field) {
    fail(__LINE__, "place_field");
    return;
  }
  const tree_code code = tree_code_of(field);
  if (code == tree_code::var_decl) {
    // A static member takes no room in the record and waits until the record's own size is known.
    rli->pendingStatics = make_tree_list_with_chain(nullptr, field, rli->pendingStatics);
    return;
  }
  if (code != tree_code::field_decl) return;
  tree_field_decl* f = tree_as<tree_field_decl>(field);
  tree type = typeField(field);
  if (!type || is_error_mark(type)) {
    // A field with an erroneous type gets the current position and takes no room.
    f->offset = rli->offset;
    f->bit_offset = rli->bitpos;
    dc(field)->off_align = log2Of(lowestBit(rli->offsetAlign)) & 63;
    return;
  }
  compiler_tree_band* b = band();
  // Measured before layout_decl, which needs it to decide whether a bit-field can become an
  // ordinary field.
  const uint32_t known = knownAlignment(rli);
  layout_decl(field, known);
  const uint32_t desired = dc(field)->align;
  if (desired > rli->recordAlign) rli->recordAlign = desired;
  // Only a named bit-field passes the alignment of its declared type on to the record.
  if (isBitField(field) && tree_as<tree_decl_minimal>(field)->name) {
    uint32_t a = ty(type)->align;
    if (tree_is_integer_zero(dc(field)->size) && b && b->maxFieldAlign && a > b->maxFieldAlign)
      a = b->maxFieldAlign;
    if (a > rli->recordAlign) rli->recordAlign = a;
  }
  if (ty(type)->align > rli->unpackedAlign) rli->unpackedAlign = ty(type)->align;
  if (declUserAligned(field)) setUserAlign(rli->type, true);
  // After a 32-bit float, a field aligned to 64 moves the bit position from 32 to 64. One aligned
  // to 128 takes the other branch: 32 bits become offset 4, which rounds up to byte 16.
  if (known < desired) {
    if (desired < rli->offsetAlign) {
      rli->bitpos = round_up(rli->bitpos, desired);
    } else {
      foldBitposIntoOffset(rli);
      rli->offset = round_up(rli->offset, desired / 8 ? desired / 8 : 1);
      // Past a variable offset only the alignment just rounded to is certain.
      if (!isIntCst(rli->offset)) rli->offsetAlign = desired;
    }
  }
  if (isBitField(field) && (!isPackedField(field) || ty(type)->align <= 8) && !(b && b->maxFieldAlign) &&
      isIntCst(dc(field)->size) && !tree_is_integer_zero(dc(field)->size) && isIntCst(rli->offset) &&
      isIntCst(ty(type)->size) && isIntCst(rli->bitpos)) {
    const uint64_t typeAlign = ty(type)->align ? ty(type)->align : 1;
    const uint64_t position = low(rli->offset) * 8 + low(rli->bitpos);
    // A bit-field may not straddle a unit of its type's alignment. With a unit of 32, 10 bits at
    // position 24 would end at bit 33, and since 24 / 32 = 0 but 33 / 32 = 1, the field moves to
    // 32.
    if (position / typeAlign != (position + low(dc(field)->size) - 1) / typeAlign)
      rli->bitpos = round_up(rli->bitpos, static_cast<int64_t>(typeAlign));
    if (!isPackedField(field) && userAligned(type)) setUserAlign(rli->type, true);
  }
  // Must come before the position is stored, so that a constant bit_offset stays below
  // offsetAlign.
  normalise(rli);
  f->offset = rli->offset;
  f->bit_offset = rli->bitpos;
  // Stored as a logarithm: 128 becomes 7.
  dc(field)->off_align = log2Of(lowestBit(rli->offsetAlign)) & 63;
  uint32_t actual;
  if (!tree_is_integer_zero(rli->bitpos))
    actual = isIntCst(rli->bitpos) ? static_cast<uint32_t>(lowestBit(low(rli->bitpos))) : 1;
  else
    actual = knownAlignment(rli);
  // Padding may have changed the alignment at the field's final place, and the choice between
  // bit-field and integer mode depends on it, so the layout is repeated.
  if (actual != known) layout_decl(field, actual);
  if (!rli->prevField && isBitField(field)) rli->prevField = field;
  tree size = dc(field)->size;
  // A field without a size leaves the position where it is.
  if (!size) return;
  // Constant sizes advance the bit position. A variable or overflowed size goes into the byte
  // offset instead, and offsetAlign drops to the field's alignment, since nothing more is known
  // about where it ends.
  if (isIntCst(size) && !tcommon(size)->overflow) {
    rli->bitpos = size_binop(tree_code::plus_expr, rli->bitpos, toBitsizetype(size));
    normalise(rli);
  } else {
    foldBitposIntoOffset(rli);
    rli->offset = size_binop(tree_code::plus_expr, rli->offset, dc(field)->size_unit);
    if (desired < rli->offsetAlign) rli->offsetAlign = desired;
  }
}

void finish_record_layout(record_layout_info* rli, bool freeIt) {
  tree type = rli->type;
  // With an alignment of 8, normalise moves every whole byte into the offset: bit position 36
  // becomes 4 bytes and 4 bits.
  rli->offsetAlign = 8;
  normalise(rli);
  if (rli->recordAlign > ty(type)->align) ty(type)->align = rli->recordAlign;
  tree unpadded = record_size_so_far_bits(rli->offset, rli->bitpos);
  tree unpaddedUnit = record_size_so_far_bytes(rli->offset, rli->bitpos);
  // Fewer than 8 bits may remain and need a byte of their own: 4 bytes and 4 bits count as 5
  // bytes, which an alignment of 32 pads to 8.
  if (!tree_is_integer_zero(rli->bitpos))
    unpaddedUnit = size_binop(tree_code::plus_expr, unpaddedUnit, sizeConst(1));
  ty(type)->size = round_up(unpadded, ty(type)->align);
  ty(type)->size_unit = round_up(unpaddedUnit, ty(type)->align / 8 ? ty(type)->align / 8 : 1);
  // The mode: BLK unless every field allows an integer mode of the size.
  machine_mode mode = BLKmode;
  tree size = ty(type)->size;
  // A size not known at compile time leaves the record in BLKmode.
  if (isIntCst(size) && hostInt(size)) {
    bool blk = false;
    tree sameSize = nullptr;
    for (tree f = ty(type)->values; f && !blk; f = tcommon(f)->chain) {
      if (tree_code_of(f) != tree_code::field_decl) continue;
      tree ft = typeField(f);
      if (!ft || is_error_mark(ft)) {
        blk = true;
        break;
      }
      // A block-mode field that takes room forces the whole record into memory.
      if (type_mode(ft) == BLKmode && !(ty(ft)->type_flags & kTypeFlagSizetype) &&
          !tree_is_integer_zero(dc(f)->size)) {
        blk = true;
        break;
      }
      tree pos = field_bit_position(f);
      if (!isIntCst(pos) || !hostInt(pos) || !isIntCst(dc(f)->size) || !hostInt(dc(f)->size)) {
        blk = true;
        break;
      }
      // Remembers a field that fills the record completely.
      if (simple_cst_equal(dc(f)->size, size) == 1) sameSize = f;
    }
    if (!blk) {
      // A record wrapped around one 128-bit vector takes the vector's mode; the lookup by size
      // would give BLKmode for anything above 64 bits.
      if (sameSize && GET_MODE_BITSIZE(static_cast<machine_mode>(dc(sameSize)->mode)) == low(size))
        mode = static_cast<machine_mode>(dc(sameSize)->mode);
      else
        mode = mode_for_size_tree_value(size, MODE_INT, true);
    }
  }
  ty(type)->mode = mode;
  // The sizes above were rounded to the old alignment; finalizeType rounds them again to the
  // raised one.
  if (mode != BLKmode && mode != VOIDmode && mode_alignment_bits(mode) > ty(type)->align) {
    ty(type)->align = mode_alignment_bits(mode);
    setUserAlign(type, false);
  }
  finalizeType(type);
  const bool packed = (ty(type)->type_flags & kTypeFlagPacked) != 0;
  // The walk starts after the main variant.
  for (tree v = ty(ty(type)->main_variant)->next_variant; v; v = ty(v)->next_variant)
    ty(v)->type_flags = static_cast<uint8_t>(packed ? ty(v)->type_flags | kTypeFlagPacked
                                                    : ty(v)->type_flags & ~kTypeFlagPacked);
  // The record now has its size, so a static member of the record's own type can be laid out as
  // well.
  for (tree p = rli->pendingStatics; p; p = tcommon(p)->chain) layout_decl(tree_as<tree_list>(p)->value, 0);
  if (freeIt) compiler_xfree(rli);
}

// The two parts are in different units: offset 16 with bit position 32 is 16 * 8 + 32 = 160 bits.
tree record_size_so_far_bits(tree offset, tree bitpos) {
  return size_binop(tree_code::plus_expr,
                    size_binop(tree_code::mult_expr, toBitsizetype(offset), bitsizeConst(8)), bitpos);
}

// A partial byte is cut off here, and finish_record_layout adds it back.
tree record_size_so_far_bytes(tree offset, tree bitpos) {
  return size_binop(tree_code::plus_expr, offset,
                    toSizetype(size_binop(tree_code::trunc_div_expr, bitpos, bitsizeConst(8))));
}

// ---- Sizes evaluated once.

tree variable_size_expression(tree size) {
  // Constants need no saving, and a size with a placeholder cannot be evaluated until the object
  // it stands for is known.
  if (!size || tcommon(size)->constant || contains_placeholder(size)) return size;
  if (tree_code_of(size) == tree_code::call_expr && !lang_hooks.at_file_scope_hook()) return size;
  tree saved = make_save_expr(size);
  // At file scope there is no code in which to evaluate the size, so an error is reported and 1
  // returned to let the layout continue.
  if (lang_hooks.at_file_scope_hook()) {
    if (tcommon(size)->constant)
      report_compile_error("type size can%'t be explicitly evaluated");
    else
      report_compile_error("variable-size type declared outside of any function");
    return sizeConst(1);
  }
  // Queued so that whoever takes the pending list can have the size evaluated at the right place.
  put_pending_size(saved);
  return saved;
}

// The list is handed over and cleared in one step, so each size is taken once.
tree take_pending_sizes() {
  compiler_tree_band* b = band();
  if (!b) return nullptr;
  tree list = b->pendingSizes;
  b->pendingSizes = nullptr;
  return list;
}

void put_pending_sizes(tree list) {
  compiler_tree_band* b = band();
  if (!b) return;
  // A list still waiting must be taken first; it is never overwritten or merged.
  if (b->pendingSizes) {
    fail(__LINE__, "put_pending_sizes");
    return;
  }
  b->pendingSizes = list;
}

void put_pending_size(tree expression) {
  compiler_tree_band* b = band();
  tree core = simple_arithmetic_core(expression);
  // Only a saved expression at the core needs evaluating ahead of use; anything else is ignored
  // without an error.
  if (!b || !core || tree_code_of(core) != tree_code::save_expr) return;
  // New entries go to the front, so the list runs from newest to oldest.
  b->pendingSizes = make_tree_list_with_chain(nullptr, core, b->pendingSizes);
}
