// The expander's moves and mode conversions: one set per move in the
// destination's mode, pieces for matrices and blocks in memory, bit
// reinterpretation between vector modes, compile-time constant conversion
// and the internal failures of conversions that cannot be made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "fe/emit_rtl.h"
#include "fe/expr_move.h"
#include "fe/function_record.h"
#include "fe/print_rtl.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

class ExprMove : public TargetTest {
 protected:
  void SetUp() override {
    TargetTest::SetUp();
    init_expr_move_modes();
  }
  rtx rd(const std::string& text) { return readRtl(text); }
  // The patterns of the insns emitted since the chain was last read,
  // without the memory attributes.
  std::string emitted() {
    std::string out;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn))
      if (insn->code == INSN) out += rtlText(PATTERN(insn)) + "\n";
    truncate_insn_chain_after(nullptr);
    return std::regex_replace(out, std::regex(" \\[[^\\]]*\\]"), "");
  }
  int32_t& holdBack() { return st->functions.stackAdjustHoldBack; }
};

TEST_F(ExprMove, OneSetInTheDestinationsMode) {
  struct Case {
    const char* to;
    const char* from;
    const char* chain;
  };
  const Case cases[] = {
      {"(reg:V4V4SF 30)", "(reg:V4V4SF 31)", "(set:V4V4SF (reg:V4V4SF 30) (reg:V4V4SF 31))\n"},
      {"(reg:SI 30)", "(reg:SI 31)", "(set:SI (reg:SI 30) (reg:SI 31))\n"},
      {"(reg:V3SF 30)", "(mem:V3SF (reg:SI 40))", "(set:V3SF (reg:V3SF 30) (mem:V3SF (reg:SI 40)))\n"},
      {"(mem:V2V2DF (reg:SI 40))", "(reg:V2V2DF 31)", "(set:V2V2DF (mem:V2V2DF (reg:SI 40)) (reg:V2V2DF 31))\n"},
  };
  for (const Case& c : cases) {
    rtx insn = emit_move_insn(rd(c.to), rd(c.from));
    ASSERT_NE(insn, nullptr) << c.to;
    EXPECT_EQ(emitted(), c.chain) << c.to;
  }
}

// A constant moved into a register whose set already reads it gets no note.
TEST_F(ExprMove, ConstantMovesKeepTheirValueWithoutAnEqualityNote) {
  rtx insn = emit_move_insn(rd("(reg:SI 30)"), get_const_int(7));
  EXPECT_EQ(REG_NOTES(insn), nullptr);
  EXPECT_EQ(emitted(), "(set:SI (reg:SI 30) ( 7))\n");
}

// A mem whose address the target cannot use goes through validize_mem,
// which fails the compile instead of moving through a bad address.
TEST_F(ExprMove, InvalidAddressesAreValidatedBeforeTheMove) {
  rtx mem = rd("(mem:SI (mult:SI (reg:SI 40) (reg:SI 41)))"), reg = rd("(reg:SI 30)");
  ASSERT_FALSE(address_is_legitimate(SImode, XEXP(mem, 0)));
  EXPECT_THAT(internalFailure([&] { emit_move_insn(reg, mem); }), testing::HasSubstr("validize_mem"));
  EXPECT_THAT(internalFailure([&] { emit_move_insn(mem, reg); }), testing::HasSubstr("validize_mem"));
  EXPECT_EQ(emitted(), "");
}

TEST_F(ExprMove, BlockAndUnknownModesFailTheCompile) {
  // Built outside the armed code: the escape runs no destructors.
  rtx blkTo = rd("(mem:BLK (reg:SI 40))"), blkFrom = rd("(mem:BLK (reg:SI 41))");
  EXPECT_THAT(internalFailure([&] { emit_move_insn(blkTo, blkFrom); }), testing::HasSubstr("emit_move_insn"));
  rtx bad = rd("(reg:SI 30)");
  PUT_MODE(bad, static_cast<machine_mode>(kRtlModes));
  rtx source = rd("(reg:SI 31)");
  EXPECT_THAT(internalFailure([&] { emit_move_insn(bad, source); }),
              testing::HasSubstr("emit_move_insn_1"));
  emitted();
}

TEST_F(ExprMove, VectorConversionsReinterpretBits) {
  convert_move(rd("(reg:V4SF 30)"), rd("(reg:V4SI 31)"), 0);
  EXPECT_EQ(emitted(), "(set:V4SF (reg:V4SF 30) (subreg:V4SF (reg:V4SI 31) 0))\n");
  convert_move(rd("(reg:V3SF 30)"), rd("(reg:V4SF 31)"), 0);
  EXPECT_EQ(emitted(), "(set:V3SF (reg:V3SF 30) (subreg:V3SF (reg:V4SF 31) 0))\n");
  convert_move(rd("(reg:V3SF 30)"), rd("(mem:V4SF (reg:SI 40))"), 0);
  EXPECT_EQ(emitted(), "(set:V3SF (reg:V3SF 30) (mem:V3SF (reg:SI 40)))\n");
  // A vector source into a scalar destination of its size: the destination
  // is viewed in the vector mode.
  convert_move(rd("(reg:DI 30)"), rd("(reg:V2SF 31)"), 0);
  EXPECT_EQ(emitted(), "(set:V2SF (subreg:V2SF (reg:DI 30) 0) (reg:V2SF 31))\n");
}

TEST_F(ExprMove, ConversionsThatCannotBeMadeFailTheCompile) {
  struct Case {
    const char* to;
    const char* from;
  };
  const Case cases[] = {
      {"(reg:V4SF 30)", "(reg:V3SF 31)"},          // a vector widened
      {"(reg:DF 30)", "(reg:SF 31)"},              // floats of one precision
      {"(mem:BLK (reg:SI 40))", "(reg:SI 31)"},    // a block
      {"(reg:SI 30)", "(reg:SF 31)"},              // no conversion insn
      {"(reg:V2V2SF 30)", "(reg:V2V3SF 31)"},      // matrices of other shapes
  };
  for (const Case& c : cases) {
    rtx to = rd(c.to), from = rd(c.from);
    EXPECT_THAT(internalFailure([&] { convert_move(to, from, 0); }), testing::HasSubstr("convert_move")) << c.to;
  }
  emitted();
}

TEST_F(ExprMove, IntegerWideningAndNarrowing) {
  // No extension insn: shifts left and back right in the destination mode.
  convert_move(rd("(reg:SI 30)"), rd("(reg:QI 31)"), 0);
  EXPECT_EQ(emitted(),
            "(set (reg:SI 24) (ashift:SI (subreg:SI (reg:QI 31) 0) ( 24)))\n"
            "(set:SI (reg:SI 30) (ashiftrt:SI (reg:SI 24) ( 24)))\n");
  convert_move(rd("(reg:SI 30)"), rd("(reg:HI 31)"), 1);
  EXPECT_EQ(emitted(),
            "(set (reg:SI 25) (ashift:SI (subreg:SI (reg:HI 31) 0) ( 16)))\n"
            "(set:SI (reg:SI 30) (lshiftrt:SI (reg:SI 25) ( 16)))\n");
  // Wider than a word: the low word, then zero words.
  convert_move(rd("(reg:DI 30)"), rd("(reg:SI 31)"), 1);
  EXPECT_EQ(emitted(),
            "(set:SI (subreg:SI (reg:DI 30) 0) (reg:SI 31))\n"
            "(set:SI (subreg:SI (reg:DI 30) 4) ( 0))\n");
  // Narrowing takes the low part.
  convert_move(rd("(reg:QI 30)"), rd("(reg:SI 31)"), 0);
  EXPECT_EQ(emitted(), "(set:QI (reg:QI 30) (subreg:QI (reg:SI 31) 0))\n");
}

// A promoted subreg of the right signedness gives its low part; a promoted
// destination cannot be converted into.
TEST_F(ExprMove, PromotedSubregsGiveTheirLowPart) {
  rtx promoted = rd("(subreg:SI (reg:DI 31) 0)");
  SET_RTX_FLAG(promoted, SUBREG_PROMOTED, true);
  SET_SUBREG_PROMOTED_UNSIGNED(promoted, 1);
  convert_move(rd("(reg:HI 30)"), promoted, 1);
  EXPECT_EQ(emitted(), "(set:HI (reg:HI 30) (subreg:HI (reg:DI 31) 0))\n");
  EXPECT_EQ(rtlText(convert_modes(HImode, VOIDmode, promoted, 1)), "(subreg:HI (reg:DI 31) 0)");
  rtx narrow = rd("(reg:HI 30)");
  EXPECT_THAT(internalFailure([&] { convert_move(promoted, narrow, 1); }),
              testing::HasSubstr("convert_move"));
  emitted();
}

TEST_F(ExprMove, ConstantsConvertAtCompileTime) {
  struct Case {
    machine_mode mode, oldmode;
    int64_t value;
    int32_t unsignedp;
    const char* result;
  };
  const Case cases[] = {
      {SImode, QImode, -1, 1, "( 255)"},
      {SImode, QImode, -1, 0, "( -1)"},
      {SImode, QImode, 0x80, 0, "( -128)"},
      {SImode, HImode, 0x1234, 0, "( 4660)"},
      {QImode, SImode, 0x1ff, 0, "( -1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rtlText(convert_modes(c.mode, c.oldmode, get_const_int(c.value), c.unsignedp)), c.result)
        << GET_MODE_NAME(c.mode) << " " << c.value;
  // A negative value into the unsigned 128-bit mode: masked to the old mode,
  // with a zero high word.
  rtx wide = convert_modes(TImode, SImode, get_const_int(-1), 1);
  EXPECT_EQ(rtlText(wide), "( 4294967295)");
  // Same mode: unchanged; into a vector of the old mode's size: the bits.
  rtx r = rd("(reg:SI 30)");
  EXPECT_EQ(convert_value_to_mode(SImode, r, 0), r);
  EXPECT_EQ(rtlText(convert_modes(V2SImode, DImode, get_const_int(0), 0)),
            rtlText(simplify_or_make_subreg(V2SImode, get_const_int(0), DImode, 0)));
  EXPECT_THAT(internalFailure([&] { convert_modes(SFmode, SImode, get_const_int(1), 0); }),
              testing::HasSubstr("convert_modes"));
  EXPECT_EQ(emitted(), "");
}

TEST_F(ExprMove, ConvertModesTakesLowPartsOrAConvertedRegister) {
  EXPECT_EQ(rtlText(convert_modes(QImode, SImode, rd("(reg:SI 30)"), 0)), "(subreg:QI (reg:SI 30) 0)");
  EXPECT_EQ(emitted(), "");
  rtx r = convert_modes(V4SFmode, V4SImode, rd("(reg:V4SI 31)"), 0);
  ASSERT_EQ(r->code, REG);
  EXPECT_EQ(GET_MODE(r), V4SFmode);
  EXPECT_EQ(emitted(), "(set:V4SF " + rtlText(r) + " (subreg:V4SF (reg:V4SI 31) 0))\n");
}

TEST_F(ExprMove, MemoryMovesByVectorPieces) {
  struct Case {
    int32_t family;
    int64_t bytes;
    const char* chain;
  };
  const Case cases[] = {
      {2, 48,
       "(set:V4DF (mem:V4DF (reg:SI 40)) (mem:V4DF (reg:SI 41)))\n"
       "(set:V4DF (mem:V4DF (plus:SI (reg:SI 40) ( 16))) (mem:V4DF (plus:SI (reg:SI 41) ( 16))))\n"
       "(set:V4DF (mem:V4DF (plus:SI (reg:SI 40) ( 32))) (mem:V4DF (plus:SI (reg:SI 41) ( 32))))\n"},
      {1, 36,
       "(set:V4SF (mem:V4SF (reg:SI 40)) (mem:V4SF (reg:SI 41)))\n"
       "(set:V4SF (mem:V4SF (plus:SI (reg:SI 40) ( 16))) (mem:V4SF (plus:SI (reg:SI 41) ( 16))))\n"
       "(set:SF (mem:SF (plus:SI (reg:SI 40) ( 32))) (mem:SF (plus:SI (reg:SI 41) ( 32))))\n"},
      {0, 28,
       "(set:V4SI (mem:V4SI (reg:SI 40)) (mem:V4SI (reg:SI 41)))\n"
       "(set:V3SI (mem:V3SI (plus:SI (reg:SI 40) ( 16))) (mem:V3SI (plus:SI (reg:SI 41) ( 16))))\n"},
      {1, 0, ""},
  };
  for (const Case& c : cases) {
    move_matrix_by_vectors(rd("(mem:BLK (reg:SI 40))"), rd("(mem:BLK (reg:SI 41))"), c.family, c.bytes);
    EXPECT_EQ(emitted(), c.chain) << c.family << " " << c.bytes;
  }
  // A float matrix of four columns: four moves.
  move_matrix_by_vectors(rd("(mem:V4V4SF (reg:SI 40))"), rd("(mem:V4V4SF (reg:SI 41))"), 1, 64);
  const std::string four = emitted();
  EXPECT_EQ(std::count(four.begin(), four.end(), '\n'), 4) << four;
  // A tail below one element would be lost or read past the block.
  rtx d = rd("(mem:BLK (reg:SI 40))"), s = rd("(mem:BLK (reg:SI 41))");
  EXPECT_THAT(internalFailure([&] { move_matrix_by_vectors(d, s, 1, 6); }), testing::HasSubstr("move_matrix_by_vectors"));
  EXPECT_EQ(emitted(), "");
  emitted();
}

// Pieces of two mems in structures that cannot trap carry the piece-move mark.
TEST_F(ExprMove, PiecesOfStructureMemsAreMarked) {
  rtx d = rd("(mem:BLK (reg:SI 40))"), s = rd("(mem:BLK (reg:SI 41))");
  for (rtx m : {d, s}) {
    SET_RTX_FLAG(m, MEM_IN_STRUCT_P, true);
    SET_RTX_FLAG(m, MEM_NOTRAP_P, true);
  }
  move_matrix_by_vectors(d, s, 1, 16);
  rtx set = PATTERN(fetch_last_insn());
  EXPECT_EQ(XEXP(set, 0)->marks[2] & kMarkPieceMove, kMarkPieceMove);
  EXPECT_EQ(XEXP(set, 1)->marks[2] & kMarkPieceMove, kMarkPieceMove);
  emitted();
  move_matrix_by_vectors(rd("(mem:BLK (reg:SI 40))"), s, 1, 16);
  set = PATTERN(fetch_last_insn());
  EXPECT_EQ(XEXP(set, 0)->marks[2], 0);
  EXPECT_EQ(XEXP(set, 1)->marks[2], 0);
  emitted();
}

TEST_F(ExprMove, BlockMoves) {
  rtx d = rd("(mem:BLK (reg:SI 40))"), s = rd("(mem:BLK (reg:SI 41))");
  emit_block_move_hints(d, s, get_const_int(0), 1, 2);
  EXPECT_EQ(emitted(), "");
  EXPECT_EQ(holdBack(), 0);
  emit_block_move_hints(d, s, get_const_int(32), 1, 2);
  EXPECT_EQ(holdBack(), 0);
  EXPECT_EQ(emitted(),
            "(set:V4SF (mem:V4SF (reg:SI 40)) (mem:V4SF (reg:SI 41)))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 40) ( 16))) (mem:V4SF (plus:SI (reg:SI 41) ( 16))))\n");
  // The caller's mems keep their attributes.
  EXPECT_EQ(MEM_ATTRS(d), nullptr);
  emit_block_move_plain(d, s, get_const_int(4), 0, 0);
  EXPECT_EQ(emitted(), "(set:SI (mem:SI (reg:SI 40)) (mem:SI (reg:SI 41)))\n");
  struct Bad {
    rtx dst, src, size;
    int32_t method;
  };
  const Bad bad[] = {
      {d, s, get_const_int(16), 4},
      {rd("(reg:SI 30)"), s, get_const_int(16), 0},
      {d, s, nullptr, 0},
      {d, s, rd("(reg:SI 31)"), 2},
  };
  for (const Bad& b : bad) {
    EXPECT_THAT(internalFailure([&] { emit_block_move_hints(b.dst, b.src, b.size, 1, b.method); }),
                testing::HasSubstr("emit_block_move_hints"));
    EXPECT_EQ(holdBack(), 0);
  }
  emitted();
}

TEST_F(ExprMove, GroupLoadFillsTheListedRegisters) {
  rtx par = rd("(parallel [(expr_list (reg:V4SF 30) ( 0)) (expr_list (reg:V4SF 31) ( 16))])");
  emit_group_load(par, rd("(mem:V2V4SF (reg:SI 40))"));
  EXPECT_EQ(emitted(),
            "(set:V4SF (reg:V4SF 30) (mem:V4SF (reg:SI 40)))\n"
            "(set:V4SF (reg:V4SF 31) (mem:V4SF (plus:SI (reg:SI 40) ( 16))))\n");
  rtx beyond = rd("(parallel [(expr_list (reg:V4SF 30) ( 16))])");
  rtx vec = rd("(reg:V4SF 32)");
  EXPECT_THAT(internalFailure([&] { emit_group_load(beyond, vec); }),
              testing::HasSubstr("emit_group_load"));
  emitted();
}

TEST_F(ExprMove, ElementFamiliesAndTheMoveModeTables) {
  struct Case {
    machine_mode mode;
    int32_t family;
  };
  const Case cases[] = {{SImode, 0}, {V3SImode, 0}, {SFmode, 1}, {V4V4SFmode, 1}, {QImode, 1},
                        {DFmode, 2}, {V2DFmode, 2}, {V3V3DFmode, 2}};
  for (const Case& c : cases) EXPECT_EQ(mode_element_family(c.mode), c.family) << GET_MODE_NAME(c.mode);
  // No conversion insn reads memory in this target.
  for (int w = 0; w < kRtlModes; ++w)
    for (int n = 0; n < kRtlModes; ++n) EXPECT_EQ(cg->floatExtendFromMem[w][n], 0);
  EXPECT_TRUE(can_move_by_pieces(64, 8));
}

}  // namespace
}  // namespace qmtest
