// The GPU target's insn patterns: the table's counts and shared descriptors,
// the operation-table bindings cell by cell, the block move and epilogue
// expansions, the doloop and call generators and the output texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fe/emit_rtl.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// One pass over the table checks each row's own fields against the ranges its code falls in; the
// checks after the loop compare rows with one another. Codes up to 70 can be output as text, and
// codes 71 to 86 only expand into other insns.
TEST(InsnPatternTable, CountsAndSharedDescriptors) {
  ASSERT_EQ(kInsnPatternRows, 87);
  std::set<std::string> names;
  int kinds[4] = {};
  for (int c = 0; c < kInsnPatternRows; ++c) {
    const insn_pattern& p = insn_pattern_table[c];
    // Collected in a set, so a name used twice leaves the set smaller than the 87 rows and fails
    // the size check after the loop.
    names.insert(p.pattern_name);
    // This has to stop the test rather than just record a failure, because the kind is the index
    // into the four counters on the next line.
    ASSERT_LT(p.output_kind, 4);
    ++kinds[p.output_kind];
    EXPECT_NE(p.generator, nullptr) << c;
    EXPECT_LE(p.operand_count, 5) << c;
    // Rows 69 and 70 are the doloop insns. Their two duplicates are the copies of the counter in
    // the update, which DoloopCounterUpdateUsesTwoCopies takes apart below.
    EXPECT_EQ(p.duplicate_count, c == 69 || c == 70 ? 2 : 0) << c;
    // The kind decides which one of the three output fields is set: 1 the single template, 2 the
    // list of templates, 3 the function. Kind 0 leaves all three null.
    EXPECT_EQ(p.output_template != nullptr, p.output_kind == 1) << c;
    EXPECT_EQ(p.output_templates != nullptr, p.output_kind == 2) << c;
    EXPECT_EQ(p.output_function != nullptr, p.output_kind == 3) << c;
    EXPECT_EQ(p.output_kind != 0, c <= 70) << c;
    // A row without operands still points at a readable entry, a blank one, so operands[0] can be
    // read without looking at the count first.
    if (p.operand_count == 0) {
      EXPECT_EQ(p.operands[0].accepts, nullptr);
      EXPECT_STREQ(p.operands[0].constraint_text, "");
      EXPECT_EQ(p.operands[0].operand_mode, VOIDmode);
      EXPECT_EQ(p.operands[0].allows_elimination, 0);
    }
    for (int i = 0; i < p.operand_count; ++i) {
      EXPECT_EQ(p.operands[i].low_part_only, 0);
      // Operand 2 of the doloop rows is the scratch register, the one operand in the table that
      // does not allow elimination.
      EXPECT_EQ(p.operands[i].allows_elimination, (c == 69 || c == 70) && i == 2 ? 0 : 1) << c;
    }
  }
  EXPECT_EQ(names.size(), 87u);
  // Sixteen is the number of rows from 71 to 86, the ones with no output of their own.
  EXPECT_EQ(kinds[0], 16);
  EXPECT_EQ(kinds[3], 6);
  // Rows 0 and 71 share one array; equal lists are one array.
  EXPECT_EQ(insn_pattern_table[0].operands, insn_pattern_table[71].operands);
  EXPECT_EQ(insn_pattern_table[12].operands, insn_pattern_table[14].operands);
  EXPECT_NE(insn_pattern_table[62].operands, insn_pattern_table[63].operands);
  // The alternative count must agree with the constraint text: "r,i" has one comma and so two
  // alternatives.
  EXPECT_EQ(insn_pattern_table[8].alternative_count, 2);
  EXPECT_STREQ(insn_pattern_table[8].operands[2].constraint_text, "r,i");
  EXPECT_STREQ(insn_pattern_table[3].output_template, "addv3.12\t%2, %1 %0");
  EXPECT_STREQ(insn_pattern_table[54].output_templates[1], "br\t%a0");
  EXPECT_STREQ(insn_pattern_table[69].output_templates[1],
               "loadd\t%1, %2\n\taddd\t$-1, %2\n\tstord\t%2, %1\n\tbne\t%l0");
  EXPECT_STREQ(insn_pattern_table[68].output_template, "");
  EXPECT_EQ(insn_pattern_table[32].operands[2].operand_mode, QImode);
}

TEST(InsnPatternTable, NamesOnlyRowsAndTheNoOpMove) {
  // The largest 32-bit value stands for the no-op move. It has a name but lies far outside the
  // table, so the name lookup must handle it before it indexes any row.
  EXPECT_STREQ(crx_get_insn_name(2147483647), "NOOP_MOVE");
  EXPECT_STREQ(crx_get_insn_name(57), "jump");
  EXPECT_STREQ(crx_get_insn_name(0), "addsi3");
  EXPECT_STREQ(crx_get_insn_name(86), "doloop_end");
  // The double codes, no insn and anything else have no row.
  for (int32_t code : {87, 100, 107, 108, -1, 2147483646}) {
    EXPECT_EQ(crx_get_insn_name(code), nullptr) << code;
    EXPECT_EQ(insn_pattern_of_code(code), nullptr) << code;
  }
}

// The printer names an insn's code only when the code has a row.
class InsnNames : public TargetTest {};

TEST_F(InsnNames, ThePrinterNamesOnlyCodesWithARow) {
  // The insn stays a jump throughout and only its code field is rewritten, which shows that the
  // printed name comes from that field and not from the pattern.
  rtx insn = emit_insn_at_end(md_gen_jump(new_code_label()));
  const std::pair<int32_t, const char*> codes[] = {{57, " {jump}"}, {0, " {addsi3}"}, {90, nullptr}, {108, nullptr}};
  for (auto [code, name] : codes) {
    INSN_CODE(insn) = code;
    const std::string text = rtlText(insn, false);
    if (name) {
      EXPECT_THAT(text, testing::HasSubstr(name)) << code;
    } else {
      // No brace at all may appear, so a code without a row prints neither a name nor an empty
      // pair of braces.
      EXPECT_THAT(text, testing::Not(testing::HasSubstr("{"))) << code;
    }
  }
}

// Supplies operands for the generators and a reader that reduces an emitted chain to offsets and
// temporaries, so block moves can be compared as plain lists.
class InsnPatterns : public TargetTest {
 protected:
  rtx pseudo(machine_mode mode) { return gen_reg_rtx(mode); }
  rtx memAt(machine_mode mode, rtx address) { return make_mem(mode, address); }

  // The loads and stores of the chain from `first`: (offset from its base
  // register) for word moves through `temp`.
  struct word_moves {
    std::vector<int64_t> loads, stores;
    std::set<rtx> temps;
  };
  // Walks the chain in emission order and sorts each word-sized set by the side its memory operand
  // is on. Temporaries are collected by pointer, so using one register throughout leaves a single
  // entry.
  word_moves wordMoves(rtx first) {
    word_moves w;
    for (rtx insn = first; insn; insn = NEXT_INSN(insn)) {
      rtx p = PATTERN(insn);
      if (p->code != SET) continue;
      rtx d = XEXP(p, 0), s = XEXP(p, 1);
      // An address is either the bare base register, which counts as offset 0, or a PLUS whose
      // second operand is the constant offset.
      auto offsetOf = [](rtx mem) {
        rtx a = XEXP(mem, 0);
        return a->code == PLUS ? INTVAL(XEXP(a, 1)) : 0;
      };
      // The mode test keeps anything but word accesses out of both lists, so a move of another
      // size shows up as a missing offset.
      if (s->code == MEM && GET_MODE(s) == SImode) {
        w.loads.push_back(offsetOf(s));
        w.temps.insert(d);
      } else if (d->code == MEM && GET_MODE(d) == SImode) {
        w.stores.push_back(offsetOf(d));
        w.temps.insert(s);
      }
    }
    return w;
  }
};

// The grid of the target's bindings: every other cell holds no insn.
TEST_F(InsnPatterns, OperationTablesHoldTheBindingsAndNoInsnElsewhere) {
  // Columns: SI SF DF V2SF V3SF V4SF V2SI V3SI V4SI V2DF V3DF V4DF; -1 none.
  const machine_mode cols[] = {SImode,   SFmode,   DFmode,   V2SFmode, V3SFmode, V4SFmode,
                               V2SImode, V3SImode, V4SImode, V2DFmode, V3DFmode, V4DFmode};
  // One row per operation table, with the twelve codes in the order of the columns above. Tables
  // that are not listed are expected to be empty for each mode.
  struct row {
    int table;
    int32_t codes[12];
  };
  const row grid[] = {
      {0, {0, 1, 87, 2, 3, 4, 5, 6, 7, 88, 89, 90}},
      {1, {-1, 1, 87, 2, 3, 4, -1, -1, -1, 88, 89, 90}},
      {2, {8, 9, 91, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {3, {-1, 9, 91, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {4, {10, 11, 92, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {5, {-1, 11, 92, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {18, {12, 13, 93, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {19, {14, 15, 94, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {20, {16, 17, 95, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {21, {32, 35, 101, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {22, {34, 37, 103, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {23, {33, 36, 102, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {31, {24, 28, 99, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {32, {22, 26, 98, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {33, {25, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {34, {23, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {37, {71, 72, 104, 73, 74, 75, 76, 77, 78, 105, 106, 107}},
      {41, {18, 19, 96, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {42, {-1, 19, 96, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {43, {20, 21, 97, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {44, {-1, 21, 97, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {46, {30, 31, 100, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  int32_t expected[kOperationTables][kRtlModes];
  // Each cell starts as no insn and the grid then overwrites its own cells, so a stray binding in
  // an unlisted table or mode also fails the comparison.
  for (auto& t : expected)
    for (int32_t& cell : t) cell = kInsnCodeNone;
  for (const row& r : grid)
    for (int i = 0; i < 12; ++i)
      if (r.codes[i] >= 0) expected[r.table][cols[i]] = r.codes[i];
  int bound = 0;
  for (int t = 0; t < kOperationTables; ++t)
    for (int m = 0; m < kRtlModes; ++m) {
      EXPECT_EQ(cg->optabCodes[t][m], expected[t][m]) << "table " << t << " mode " << m;
      bound += expected[t][m] != kInsnCodeNone;
    }
  // Counts the filled cells of the expected table, which checks the grid itself: two entries
  // landing on the same cell would bring the sum below 81.
  EXPECT_EQ(bound, 81);
  for (int m = 0; m < kRtlModes; ++m) {
    // Block moves are bound for a word-sized count only, to row 79; the alternative table and the
    // block compares stay empty in each mode.
    EXPECT_EQ(cg->blockMoveCodes[m], m == SImode ? 79 : kInsnCodeNone);
    EXPECT_EQ(cg->blockMoveCodesAlt[m], kInsnCodeNone);
    for (auto& t : cg->blockCompareCodes) EXPECT_EQ(t[m], kInsnCodeNone);
  }
  // A few cells through the table lookup.
  EXPECT_EQ(optab_insn_code(kOptabUmax, SImode), 23);
  EXPECT_EQ(optab_insn_code(kOptabUmax, SFmode), kInsnCodeNone);
  EXPECT_EQ(optab_insn_code(kOptabPlus, V2SImode), 5);
  // DImode is not among the grid's columns, so even plain addition has no insn for it.
  EXPECT_EQ(optab_insn_code(kOptabPlus, DImode), kInsnCodeNone);
  // The trapping addition is bound for floating modes only; the integer modes must give no insn
  // although plain addition has one for both.
  EXPECT_EQ(optab_insn_code(kOptabPlusTrapping, SImode), kInsnCodeNone);
  EXPECT_EQ(optab_insn_code(kOptabPlusTrapping, V2SImode), kInsnCodeNone);
  // A double code names no row.
  EXPECT_EQ(insn_pattern_of_code(optab_insn_code(kOptabPlus, DFmode)), nullptr);
}

// Whole words are moved first. A remainder is covered by one more word that ends at the last byte
// and overlaps the one before it: 10 bytes give offsets 0 and 4, then 10 - 4 = 6; 7 bytes give 0
// and 3.
TEST_F(InsnPatterns, BlockMovesInWordsThroughOneTemporary) {
  struct {
    int64_t bytes;
    std::vector<int64_t> offsets;
  } cases[] = {
      {64, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}},
      {10, {0, 4, 6}},
      {4, {0}},
      {7, {0, 3}},
      {0, {}},
  };
  for (const auto& c : cases) {
    rtx dst = memAt(BLKmode, pseudo(SImode));
    rtx src = memAt(BLKmode, pseudo(SImode));
    rtx first = md_gen_movmemsi(dst, src, get_const_int(c.bytes), get_const_int(4));
    // A count of zero is accepted and not refused: the result is non-null, so a caller can tell it
    // from a move that cannot be done.
    if (c.bytes == 0) {
      EXPECT_NE(first, nullptr);
      continue;
    }
    ASSERT_NE(first, nullptr) << c.bytes;
    const word_moves w = wordMoves(first);
    // Loads and stores must show the same offsets in the same order, otherwise bytes would land at
    // another place than the one they came from.
    EXPECT_EQ(w.loads, c.offsets) << c.bytes;
    EXPECT_EQ(w.stores, c.offsets) << c.bytes;
    EXPECT_EQ(w.temps.size(), 1u) << c.bytes;
  }
  EXPECT_EQ(fetch_first_insn(), nullptr);  // all inside the sequences
}

// The limits are 64 bytes, a known alignment of at least 4 and at least one whole word. With 3
// bytes the overlapping last word would start at 3 - 4 = -1, before the block.
TEST_F(InsnPatterns, BlockMovesItCannotDoAreRefused) {
  rtx dst = memAt(BLKmode, pseudo(SImode));
  rtx src = memAt(BLKmode, pseudo(SImode));
  struct {
    rtx count, align;
    // The expected result of the expander, and at the same time whether the generator built on it
    // returns a sequence or null.
    int32_t moved;
  } cases[] = {
      {get_const_int(65), get_const_int(4), 0},
      {get_const_int(16), get_const_int(2), 0},
      {get_const_int(16), pseudo(SImode), 1},  // an alignment not known is not checked
      {pseudo(SImode), get_const_int(4), 0},   // a count not known moves nothing
      {get_const_int(1), get_const_int(4), 0},
      {get_const_int(3), get_const_int(4), 0},
      {get_const_int(-4), get_const_int(4), 0},
  };
  for (const auto& c : cases) {
    // The expander is called directly here, so the surrounding sequence is opened by hand to keep
    // what it emits out of the function's insn chain.
    begin_insn_sequence();
    EXPECT_EQ(crx_expand_movmem(dst, src, c.count, c.align), c.moved);
    finish_insn_sequence();
    EXPECT_EQ(md_gen_movmemsi(dst, src, c.count, c.align) != nullptr, c.moved == 1);
  }
}

TEST_F(InsnPatterns, ExpansionsEmitIntoTheirOwnSequence) {
  rtx a = pseudo(SImode), b = pseudo(SImode);
  // Rows 71 to 78 are the single-mode moves. Generators are called through one five-argument form,
  // so operands a row does not use are passed as null.
  for (int code = 71; code <= 78; ++code) {
    rtx first = insn_pattern_table[code].generator(a, b, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->code, INSN);
    EXPECT_EQ(NEXT_INSN(first), nullptr);
    EXPECT_EQ(rtlText(PATTERN(first)), rtlText(new_rtx_ee(SET, VOIDmode, a, b)));
  }
  EXPECT_EQ(md_gen_prologue(), nullptr);
  rtx counterSf = pseudo(SFmode);
  // A float counter is turned down with null, even though md_gen_doloop_end_sf can build the float
  // pattern when called directly. Callers have to check the result before using it.
  EXPECT_EQ(md_gen_doloop_end(counterSf, nullptr, nullptr, nullptr, new_code_label()), nullptr);
  rtx loop = md_gen_doloop_end(a, nullptr, nullptr, nullptr, new_code_label());
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->code, JUMP_INSN);
  rtx callInsn = md_gen_call(make_mem(QImode, a), const0_rtx());
  ASSERT_NE(callInsn, nullptr);
  EXPECT_EQ(callInsn->code, CALL_INSN);
  EXPECT_EQ(XVECLEN(PATTERN(callInsn), 0), 2);
  // The second element of a call's pattern is null, so code that walks the vector must test an
  // element before reading its code.
  EXPECT_EQ(XVECEXP(PATTERN(callInsn), 0, 1), nullptr);
  EXPECT_EQ(fetch_first_insn(), nullptr);
}

// The pattern has three parts: a branch on the counter, the update that adds -1, and a clobbered
// scratch. The branch holds the counter node itself while the update holds two separate copies of
// it.
TEST_F(InsnPatterns, DoloopCounterUpdateUsesTwoCopies) {
  rtx label = new_code_label();
  // A memory operand is used so that copies are nodes of their own, which the pointer comparisons
  // below can tell from the original.
  rtx counter = memAt(SImode, pseudo(SImode));
  rtx p = md_gen_doloop_end_si(label, counter);
  ASSERT_EQ(p->code, PARALLEL);
  ASSERT_EQ(XVECLEN(p, 0), 3);
  rtx branch = XVECEXP(p, 0, 0), update = XVECEXP(p, 0, 1), clobber = XVECEXP(p, 0, 2);
  EXPECT_EQ(XEXP(XEXP(XEXP(branch, 1), 0), 0), counter);
  // The comparison is with 1 and not 0 because the parts of a parallel read their inputs before
  // any of them writes: a counter of 1 becomes 0 in this same insn, which ends the loop.
  EXPECT_EQ(XEXP(XEXP(XEXP(branch, 1), 0), 1), const1_rtx());
  rtx dest = XEXP(update, 0), inner = XEXP(XEXP(update, 1), 0);
  EXPECT_NE(dest, counter);
  EXPECT_NE(inner, counter);
  EXPECT_NE(dest, inner);
  // The copies are different nodes but equal in structure, so changing one in place leaves the
  // others alone while they still name the same location.
  EXPECT_TRUE(rtx_same_p(dest, counter));
  EXPECT_TRUE(rtx_same_p(inner, counter));
  EXPECT_EQ(XEXP(XEXP(update, 1), 1), get_const_int(-1));
  EXPECT_EQ(clobber->code, CLOBBER);
  EXPECT_EQ(XEXP(clobber, 0)->code, SCRATCH);
  EXPECT_EQ(GET_MODE(XEXP(clobber, 0)), SImode);
  EXPECT_EQ(GET_MODE(XEXP(XVECEXP(md_gen_doloop_end_sf(label, pseudo(SFmode)), 0, 2), 0)), SFmode);
}

TEST_F(InsnPatterns, ClobbersAreAddedOnlyToTheDoloopRows) {
  rtx label = new_code_label();
  for (int32_t code : {69, 70}) {
    const machine_mode m = code == 69 ? SImode : SFmode;
    rtx full = code == 69 ? md_gen_doloop_end_si(label, pseudo(m)) : md_gen_doloop_end_sf(label, pseudo(m));
    // Rebuilds the pattern without its clobber, keeping only the branch and the update, so that
    // add_clobbers has the third element to supply.
    rtx two = new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(2, XVECEXP(full, 0, 0), XVECEXP(full, 0, 1)));
    add_clobbers(two, code);
    ASSERT_EQ(XVECLEN(two, 0), 3);
    EXPECT_EQ(rtlText(XVECEXP(two, 0, 2)), code == 69 ? "(clobber (scratch:SI))" : "(clobber (scratch:SF))");
    // The clobbered register is a scratch and not a fixed hard register, so the answer is false
    // for both rows.
    EXPECT_FALSE(added_clobbers_hard_reg_p(code));
  }
  rtx nop = md_gen_nop();
  // Asking for clobbers of a code that has none is an internal failure and not a no-op. The
  // expected text includes the reported position, so it changes whenever that position does.
  EXPECT_THAT(internalFailure([&] { add_clobbers(nop, 68); }), testing::HasSubstr("add_clobbers, at RUZODoruzavi/glslang/fe/sl_Insn_emit:1481"));
  EXPECT_THAT(internalFailure([] { added_clobbers_hard_reg_p(0); }),
              testing::HasSubstr("added_clobbers_hard_reg_p, at RUZODoruzavi/glslang/fe/sl_Insn_emit:1496"));
}

TEST_F(InsnPatterns, EpilogueFollowsTheFrameDescription) {
  struct {
    uint8_t fpNeeded;
    // A last saved register of -1 means nothing was saved, and the return then goes straight
    // through ra. With registers saved, saveKind selects between the two other returns.
    int32_t frameSize, lastSaved, saveKind, count;
    const char* text;
  } cases[] = {
      {0, 0, 0, 0, 0,
       "(jump_insn (parallel [(set (reg:SI 15 sp) (plus:SI (reg:SI 15 sp) ( 0))) (use (reg:SI 14 ra)) (return)]))"},
      {0, 0, -1, 0, 0, "(jump_insn (parallel [(set (pc) (reg:SI 14 ra)) (return)]))"},
      {0, 0, 3, 1, 4, "(jump_insn (parallel [(use (reg:SI 14 ra)) (return)]))"},
      {1, 16, -1, 0, 0,
       "(insn (set:SI (reg:SI 15 sp) (reg:SI 13 r13)))"
       "(insn (set (reg:SI 15 sp) (plus:SI (reg:SI 15 sp) ( 16))))"
       "(jump_insn (parallel [(set (pc) (reg:SI 14 ra)) (return)]))"},
  };
  // Each case sets all five fields, because the frame description keeps its values from one round
  // to the next.
  for (const auto& c : cases) {
    cg->framePointerNeeded = c.fpNeeded;
    cg->frameSize = c.frameSize;
    cg->lastSavedReg = c.lastSaved;
    cg->saveKind = c.saveKind;
    cg->saveCount = c.count;
    std::string text;
    // The insns are joined in order, each with its kind, so the text also fixes the sequence: the
    // stack pointer is first restored from r13, then raised by the frame size of 16, and the
    // return comes last.
    for (rtx insn = md_gen_epilogue(); insn; insn = NEXT_INSN(insn))
      text += std::string("(") + GET_RTX_NAME(insn->code) + " " + rtlText(PATTERN(insn)) + ")";
    EXPECT_EQ(text, c.text);
  }
  // An interrupt handler returns through its own insn.
  cg->framePointerNeeded = 0;
  cg->frameSize = 0;
  tree fn = make_tree_node(tree_code::function_decl);
  // The attribute on the current function is what makes it an interrupt handler; no field of the
  // frame description says so.
  tree_as<tree_decl_common>(fn)->attributes = make_tree_list(identifier_from_string("interrupt"), nullptr);
  st->trees.currentFunctionDecl = fn;
  EXPECT_TRUE(crx_function_is_interrupt());
  rtx ret = md_gen_epilogue();
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(rtlText(PATTERN(ret)), "(parallel [(unspec_volatile [( 0)] 0) (return)])");
  cg->savedRegs[2] = 1;
  EXPECT_STREQ(md_output_interrupt_return(nullptr), "popx\tsp, {r2}\n\tretx\n");
  EXPECT_STREQ(md_output_push_for_prologue(nullptr), "pushx\tsp, {r2}");
  // The handler's declaration belongs to this case only, so the shared state must not keep
  // pointing at it.
  st->trees.currentFunctionDecl = nullptr;
  *cg = crx_codegen_band{};
}

TEST_F(InsnPatterns, OutputTextsStayInsideTheirBuffers) {
  rtx ops[5] = {pseudo(SImode), pseudo(SImode), get_const_int(8), get_const_int(4), nullptr};
  // For a field 8 bits wide at bit 4, the numbers are 32 - 8 - 4 = 20 and 32 - 8 = 24. The
  // arithmetic shift by 24 then fills the upper bits with the field's sign.
  EXPECT_STREQ(md_output_extv(ops), "ram\t$20, $31, $24, %1, %0\n\tsrad\t$24, %0");
  // The unsigned form needs no shift afterwards: 32 - 4 = 28 brings the field down to bit 0, and 8
  // - 1 = 7 is its highest bit.
  EXPECT_STREQ(md_output_extzv(ops), "ram\t$28, $7, $0, %1, %0");
  rtx ins[5] = {pseudo(SImode), get_const_int(8), get_const_int(4), pseudo(SImode), nullptr};
  // Insertion takes width and position as operands 1 and 2, not 2 and 3. The field covers bits 4
  // to 4 + 8 - 1 = 11.
  EXPECT_STREQ(md_output_insv(ins), "rim\t$4, $11, $4, %3, %0");
  // Values far outside a field's range still give bounded texts.
  rtx huge[5] = {pseudo(SImode), get_const_int(-2000000000), get_const_int(-2000000000),
                 get_const_int(-2000000000), nullptr};
  // The length must stay strictly below the buffer size to leave room for the ending zero. Each of
  // the three functions is measured against its own buffer.
  EXPECT_LT(std::strlen(md_output_extzv(huge)), sizeof cg->outputText0);
  EXPECT_LT(std::strlen(md_output_insv(huge)), sizeof cg->outputText1);
  EXPECT_LT(std::strlen(md_output_extv(huge)), sizeof cg->outputText2);
  // The save and restore texts of the frame description.
  for (int r : {0, 1, 14}) cg->savedRegs[r] = 1;
  // Register 14 is printed by its name ra, and the list follows register order.
  EXPECT_STREQ(md_output_push_for_prologue(ops), "push\tsp, {r0, r1, ra}");
  EXPECT_STREQ(md_output_pop_and_popret_return(ops), "popret\tsp, {r0, r1, ra}\n\tjump\tra\n");
  // With all 18 registers saved the list is split into groups of eight, and lo and hi get a pop of
  // their own. The group holding ra uses popret, and with saveKind 1 no jump follows it.
  for (int r = 0; r < 18; ++r) cg->savedRegs[r] = 1;
  cg->saveKind = 1;
  EXPECT_STREQ(md_output_pop_and_popret_return(ops),
               "pop\tsp, {r0, r1, r2, r3, r4, r5, r6, r7}\n\tpopret\tsp, {r8, r9, r10, r11, r12, r13, "
               "ra, sp}\n\tpop\tsp, {lo, hi}");
  *cg = crx_codegen_band{};
}

}  // namespace
}  // namespace qmtest
