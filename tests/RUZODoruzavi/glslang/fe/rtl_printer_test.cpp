// The RTL printer in its full and simple forms, and the test reader that
// turns its text back into rtx: a corpus of expressions and insn chains
// reads and prints back to the same text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/emit_rtl.h"
#include "fe/print_rtl.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {
namespace {

// Pins the printer's exact text and uses the test reader to show that this text loses nothing that
// matters. rtlText prints the simple form by default and the full form when its second argument is
// false; readRtl and readRtlChain go the other way. The first three tests compare fixed strings,
// and the corpus test then closes the loop from text to rtx to text. A change in the printed form
// therefore needs the strings here and the reader changed together.
class RtlPrinter : public RtlTest {};

TEST_F(RtlPrinter, SimpleFormsOfExpressions) {
  real_number two = *rtl_real_constant(2);
  rtx r30 = make_raw_reg(SImode, 30);
  struct Case {
    rtx x;
    const char* text;
  };
  // Registers with fixed numbers print a name after the number, such as "15 sp", while pseudo 30
  // prints the number alone. In the brackets of a memory reference S is the size in bytes and A
  // the alignment in bits, so SFmode gives S4, and a BLK reference has no S at all. Only a null at
  // the top level ends with a newline.
  const Case cases[] = {
      {nullptr, "(nil)\n"},
      {get_const_int(-7), "( -7)"},
      {new_rtx_ee(SET, VOIDmode, r30, new_rtx_ee(PLUS, SImode, r30, get_const_int(4))),
       "(set (reg:SI 30) (plus:SI (reg:SI 30) ( 4)))"},
      {make_raw_reg(STmode, 5), "(reg:ST 5 r5)"},
      {rtl_virtual_reg(20), "(reg:SI 20 virtual-stack-vars)"},
      {rtl_stack_pointer(), "(reg:SI 15 sp)"},
      {make_mem(SFmode, r30), "(mem:SF (reg:SI 30) [0 S4 A8])"},
      {make_mem(BLKmode, new_rtx_0(SCRATCH, VOIDmode)), "(mem:BLK (scratch) [0 A8])"},
      {new_rtx_ei(SUBREG, SFmode, make_raw_reg(V4SFmode, 31), 8), "(subreg:SF (reg:V4SF 31) 8)"},
      {new_rtx_s00(SYMBOL_REF, SImode, "gl_Color"), "(symbol_ref:SI (\"gl_Color\"))"},
      {new_rtx_E(PARALLEL, VOIDmode,
                 make_rtx_vector_of(2, new_rtx_e(USE, VOIDmode, r30), new_rtx_e(CLOBBER, VOIDmode, rtl_hard_reg(3)))),
       "(parallel [(use (reg:SI 30)) (clobber (reg:ST 3 r3))])"},
      {const_tiny_rtx(0, V2SImode), "(const_vector:V2SI [( 0) ( 0)])"},
      {rtl_pc(), "(pc)"},
      {alloc_expr_list_node(REG_EQUAL, get_const_int(1), nullptr), "(expr_list:REG_EQUAL ( 1) (nil))"},
      {alloc_expr_list_node(REG_DEP_TRUE, get_const_int(1), nullptr), "(expr_list ( 1) (nil))"},
      {alloc_INSN_LIST(nullptr, nullptr), "(insn_list 0 (nil))"},
      {new_rtx_eeeee(SAMPLE_L, V4SFmode, nullptr, r30, r30, r30, r30),
       "(sample_l:V4SF (nil) (reg:SI 30) (reg:SI 30) (reg:SI 30) (reg:SI 30))"},
  };
  for (const Case& k : cases) EXPECT_EQ(rtlText(k.x), k.text);
  // Only the start and the value are matched, not the whole text between them.
  const std::string cd = rtlText(make_const_double_real(SFmode, &two));
  EXPECT_THAT(cd, testing::StartsWith("(const_double:SF "));
  EXPECT_THAT(cd, testing::HasSubstr(" 2"));
}

TEST_F(RtlPrinter, FullFormShowsFlagsWordsAndNotes) {
  rtx mem = make_mem(V4SFmode, rtl_frame_pointer());
  // Volatile is set first but printed last: the letters after the code come in the printer's
  // order, here "/s/v".
  SET_RTX_FLAG(mem, MEM_VOLATILE_P, true);
  SET_RTX_FLAG(mem, MEM_IN_STRUCT_P, true);
  set_mem_alignment(mem, 128);
  EXPECT_EQ(rtlText(mem, false), "(mem/s/v:V4SF (reg/f:SI 13 r13) [0 S16 A128])");
  EXPECT_EQ(rtlText(get_const_int(255), false), "(const_int 255 [0xff])");
  rtx insn = emit_insn_at_end(new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 30), get_const_int(1)));
  // The locator is set to 99 and yet does not show in the text expected below.
  INSN_LOCATOR(insn) = 99;
  set_unique_reg_note(insn, REG_EQUAL, get_const_int(1));
  emit_label_at_end(new_code_label());
  rtx note = emit_note_at_end(NOTE_INSN_DELETED);
  (void)note;
  const std::string text = rtlText(fetch_first_insn(), false);
  // The three numbers after the code are the insn's own id, the previous one and the next one,
  // with 0 where there is no neighbour: "1 0 2" is the first insn, followed by number 2.
  EXPECT_EQ(text,
            "(insn 1 0 2 (set (reg:SI 30)\n"
            "        (const_int 1 [0x1])) -1\n"
            "    (expr_list:REG_EQUAL (const_int 1 [0x1])\n"
            "        (nil)))\n"
            "(code_label 2 1 3 1 \"\" [0 uses])\n"
            "(note 3 2 0 0)\n");
  // Ids turn into "#" so that dumps can be compared. In "(note 3 2 0 0)" the 3 and the 2 are
  // replaced, while the 0 for the missing next insn stays.
  st->printer.dumpUnnumbered = 1;
  EXPECT_EQ(rtlText(fetch_last_insn()), "(note # # 0 0)\n");
  // The switch lives in the thread's printer state, so it is put back for later prints.
  st->printer.dumpUnnumbered = 0;
}

TEST_F(RtlPrinter, DebugEntriesWriteToStandardError) {
  rtx a = emit_insn_at_end(new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 30)));
  emit_insn_at_end(new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 31)));
  rtx c = emit_insn_at_end(new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 32)));
  testing::internal::CaptureStderr();
  debug_rtx(get_const_int(3));
  debug_rtx_list(c, -2);
  // A negative count begins before the insn given: c is number 3 and the output starts at number
  // 2.
  debug_rtx_find(a, 77);
  // An unknown id, as in the call above, gives only a message, and printing goes on with this
  // range.
  debug_rtx_range(a, a);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::StartsWith("(const_int 3 [0x3])\n(insn 2 1 3"));
  EXPECT_THAT(err, testing::HasSubstr("insn uid 77 not found\n(insn 1 0 2"));
}

TEST_F(RtlPrinter, ACorpusReadsAndPrintsBack) {
  const char* const expressions[] = {
      "(set (reg:SI 30) (plus:SI (reg:SI 30) ( 4)))",
      "(set (mem:V4SF (plus:SI (reg:SI 13 r13) ( 16)) [0 S16 A8]) (reg:V4SF 40))",
      "(parallel [(set (reg:SF 31) (mult:SF (reg:SF 32) (reg:SF 33))) (clobber (reg:ST 5 r5))])",
      "(if_nz (ne:SI (reg:SI 30) ( 0)))",
      "(set (subreg:SF (reg:V4SF 41) 12) (neg:SF (reg:SF 42)))",
      "(call (mem:QI (symbol_ref:SI (\"fn\")) [0 S1 A8]) ( 0))",
      "(set (reg:V4SI 43) (const_vector:V4SI [( 1) ( 1) ( 1) ( 1)]))",
      "(ld:V4SF (nil) (reg:V4SF 44) (reg:SI 45) (reg:SI 46))",
      "(set (reg:SI 30) (ashiftrt:SI (reg:SI 30) ( 4)))",
      "(unspec:SI [(reg:SI 30) ( -64)] 3)",
      "(set (pc) (if_then_else (eq (reg:SI 30) ( 0)) (pc) (pc)))",
      "(vertice_symbol_ref:SI (symbol_ref:SI (\"gl_Vertex\")) (reg:SI 47))",
  };
  // Each text makes two trips: from simple text to rtx and back, then through the full form and a
  // second read, which must print the same simple text again.
  for (const char* text : expressions) {
    SCOPED_TRACE(text);
    rtx x = readRtl(text);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(rtlText(x), text);
    // The full form reads back to the same rtx as well.
    EXPECT_EQ(rtlText(readRtl(rtlText(x, false))), text) << rtlText(x, false);
  }
  // These compare pointers and not text. The reader must hand out the compile's shared constants
  // and fixed registers, because the code under test tells them apart by address.
  EXPECT_EQ(readRtl("( 100000)"), get_const_int(100000)) << "constants resolve to the shared ones";
  EXPECT_EQ(readRtl("(reg:SI 13 r13)"), rtl_frame_pointer());
  EXPECT_EQ(readRtl("(reg:ST 7 r7)"), rtl_hard_reg(7));
  EXPECT_EQ(readRtl("(const_vector:V4SI [( 0) ( 0) ( 0) ( 0)])"), const_tiny_rtx(0, V4SImode));
  rtx sfOne = const_tiny_rtx(1, SFmode);
  // The text is printed first and then read, so the reader has to find the hashed constant from
  // the printed value.
  EXPECT_EQ(readRtl(rtlText(sfOne)), sfOne) << rtlText(sfOne);
  EXPECT_EQ(readRtl(rtlText(const_tiny_rtx(1, V4SFmode))), const_tiny_rtx(1, V4SFmode));

  // A call_insn ends with two lists, its notes and then its usage list, so it has one more "(nil)"
  // than a plain insn.
  const char* const chains[] = {
      "(insn 1 0 2 (set (reg:SI 30) ( 4)) -1 (nil))\n"
      "(insn 2 1 3 (use (reg:SI 30)) -1 (nil))\n"
      "(jump_insn 3 2 4 (return) -1 (nil))\n"
      "(barrier 4 3 0)\n",
      "(note 1 0 2 0)\n"
      "(code_label 2 1 3 5 \"\" [0 uses])\n"
      "(call_insn 3 2 0 (call (mem:QI (symbol_ref:SI (\"f\")) [0 S1 A8]) ( 0)) -1 (nil) (nil))\n",
  };
  for (const char* text : chains) {
    SCOPED_TRACE(text);
    rtx chain = readRtlChain(text);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(rtlText(chain), text);
  }
}

}  // namespace
}  // namespace qmtest
