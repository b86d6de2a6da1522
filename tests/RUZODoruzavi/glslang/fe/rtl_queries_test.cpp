// The insn and register queries and the memory dependence tests, each case
// written as RTL text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/rtlanal.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {
namespace {

// Asks the query functions about expressions written as text, so that each table row shows its
// whole case. readRtl turns the text into rtx. Several queries compare registers by address, so
// SetUp makes the SImode pseudos in advance and repeated text then yields the same register
// object. The tests go from pairs of memory references and addresses, through mentions and stored
// destinations, to a five-insn chain on which the range and note queries run. failureOf serves the
// cases that must end in an internal error.
class RtlQueries : public RtlTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the loop below needs its register tables and counter.
    RtlTest::SetUp();
    // SImode pseudos 24 to 59, so that every (reg:SI n) of the text is one object.
    while (rtl->nextPseudo < 60) gen_reg_rtx(SImode);
  }
  // Runs fn so that an internal error comes back here instead of ending the test. The capture is
  // closed on both paths, but the text is returned only if fn did not finish. Lambdas passed in
  // must capture nothing, so their input travels through data.
  std::string failureOf(void (*fn)(void*), void* data) {
    testing::internal::CaptureStderr();
    const bool finished = compiler_run_escapable(fn, data);
    std::string err = testing::internal::GetCapturedStderr();
    return finished ? "" : err;
  }
};

// The three results stand for a load of x after a store to mem, a store to x after a read of mem,
// and a store to x after a store to mem.
TEST_F(RtlQueries, TrueAndWriteDependence) {
  struct Case {
    const char* mem;
    const char* x;
    bool trueDep, afterRead, afterStore;
  };
  // With one base register the byte ranges decide. A V4SF at register 30 covers bytes 0 to 15, so
  // a float at 12 conflicts and one at 16 does not. Constant addresses work alike: 16 to 19 meets
  // the DI range 12 to 19, but not 20 to 23. Different base registers, or a BLK scratch, are taken
  // to conflict. The "/u" rows depend on the side: read-only memory being loaded cannot depend on
  // an earlier store.
  const Case cases[] = {
      {"(mem:SI (reg:SI 30))", "(mem:SI (reg:SI 30))", true, true, true},
      {"(mem:SI (plus:SI (reg:SI 30) ( 4)))", "(mem:SI (plus:SI (reg:SI 30) ( 16)))", false, false, false},
      {"(mem:SI (reg:SI 30))", "(mem:SI (plus:SI (reg:SI 30) ( 16)))", false, false, false},
      // A register against a sum of it: the vector overlaps the component.
      {"(mem:V4SF (reg:SI 30))", "(mem:SF (plus:SI (reg:SI 30) ( 4)))", true, true, true},
      {"(mem:SF (plus:SI (reg:SI 30) ( 12)))", "(mem:V4SF (reg:SI 30))", true, true, true},
      {"(mem:SF (plus:SI (reg:SI 30) ( 16)))", "(mem:V4SF (reg:SI 30))", false, false, false},
      {"(mem:BLK (scratch))", "(mem:SI (reg:SI 40))", true, true, true},
      {"(mem:SI (reg:SI 40))", "(mem:BLK (scratch))", true, true, true},
      {"(mem/u:SI (reg:SI 30))", "(mem:SI (reg:SI 30))", true, false, true},
      {"(mem:SI (reg:SI 30))", "(mem/u:SI (reg:SI 30))", false, true, true},
      {"(mem/v:SI (reg:SI 30))", "(mem/v/u:SI (reg:SI 31))", true, true, true},
      {"(mem:SI (reg:SI 30))", "(mem:SI (reg:SI 31))", true, true, true},
      {"(mem:SI (symbol_ref:SI (\"a\")))", "(mem:SI (plus:SI (symbol_ref:SI (\"a\")) ( 8)))", false, false, false},
      {"(mem:DI (symbol_ref:SI (\"a\")))", "(mem:SI (plus:SI (symbol_ref:SI (\"b\")) ( 4)))", false, false, false},
      {"(mem:SI ( 16))", "(mem:SI ( 20))", false, false, false},
      {"(mem:SI ( 16))", "(mem:DI ( 12))", true, true, true},
      {"(mem:SI (mult:SI (reg:SI 30) ( 4)))", "(mem:SI (mult:SI (reg:SI 31) ( 4)))", true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.mem) + " / " + k.x);
    rtx mem = readRtl(k.mem), x = readRtl(k.x);
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(x, nullptr);
    // VOIDmode stands for the mode of mem itself. The check after the loop passes SFmode for a
    // V4SF reference, which shrinks the range from 16 bytes to 4, so the float at offset 4 no
    // longer conflicts.
    EXPECT_EQ(true_dependence(mem, VOIDmode, x), k.trueDep);
    EXPECT_EQ(store_after_read_conflict(mem, x), k.afterRead);
    EXPECT_EQ(store_after_store_conflict(mem, x), k.afterStore);
  }
  // The access mode given replaces the mem's own.
  EXPECT_FALSE(true_dependence(readRtl("(mem:V4SF (reg:SI 30))"), SFmode,
                               readRtl("(mem:SF (plus:SI (reg:SI 30) ( 4)))")));
  // A memory barrier conflicts with everything.
  rtx barrier = readRtl("(mem:SI ( 16))");
  // The addresses 16 and 400 are far apart, so only the alias set can cause the conflicts below.
  // The barrier is tried once as the first operand and once as the second.
  set_mem_alias_set(barrier, kMemoryBarrierAliasSet);
  EXPECT_TRUE(true_dependence(barrier, VOIDmode, readRtl("(mem:SI ( 400))")));
  EXPECT_TRUE(store_after_read_conflict(readRtl("(mem:SI ( 400))"), barrier));
}

TEST_F(RtlQueries, AddressOverlapAndEquality) {
  struct Case {
    int64_t xs;
    const char* x;
    int64_t ys;
    const char* y;
    bool overlap;
  };
  // Sizes are in bytes. Four bytes at register 30 end just before 30 + 4, while eight bytes reach
  // into it; at offset -4, eight bytes cover -4 to 3 and so meet 0 to 3. A pre-increment of size 4
  // is judged at the address after the step, a post-increment at the address before it. The mask
  // in the "and" row can move the address, so an overlap is assumed there.
  const Case cases[] = {
      {0, "(reg:SI 30)", 4, "(reg:SI 30)", true},
      {-1, "(plus:SI (reg:SI 30) ( 8))", 4, "(plus:SI (reg:SI 30) ( 8))", true},
      {4, "(reg:SI 30)", 4, "(plus:SI (reg:SI 30) ( 4))", false},
      {8, "(reg:SI 30)", 4, "(plus:SI (reg:SI 30) ( 4))", true},
      {4, "(plus:SI (reg:SI 30) ( 4))", 4, "(reg:SI 30)", false},
      {8, "(plus:SI (reg:SI 30) ( -4))", 4, "(reg:SI 30)", true},
      {4, "(plus:SI (reg:SI 30) (reg:SI 31))", 4, "(plus:SI (reg:SI 31) (reg:SI 30))", true},
      {4, "(plus:SI (reg:SI 30) (reg:SI 31))", 4, "(plus:SI (reg:SI 30) (reg:SI 32))", true},
      {4, "(pre_inc:SI (reg:SI 30))", 4, "(plus:SI (reg:SI 30) ( 4))", true},
      {4, "(post_inc:SI (reg:SI 30))", 4, "(plus:SI (reg:SI 30) ( 4))", false},
      {4, "(lo_sum:SI (reg:SI 30) (symbol_ref:SI (\"s\")))", 4, "(symbol_ref:SI (\"t\"))", false},
      {4, "(and:SI (reg:SI 30) ( -16))", 4, "(plus:SI (reg:SI 30) ( 8))", true},
      {4, "(const:SI (symbol_ref:SI (\"s\")))", 4, "(symbol_ref:SI (\"t\"))", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.x) + " / " + k.y);
    EXPECT_EQ(addresses_may_overlap(k.xs, readRtl(k.x), k.ys, readRtl(k.y), 0), k.overlap);
  }
  // The size supplies the step: a pre-decrement by 16 becomes the register plus -16. With size 0,
  // as in the next check, nothing is added and the register itself comes back.
  EXPECT_EQ(rtlText(address_without_side_effect(readRtl("(pre_dec:SI (reg:SI 30))"), 16)),
            "(plus:SI (reg:SI 30) ( -16))");
  EXPECT_EQ(address_without_side_effect(readRtl("(pre_inc:SI (reg:SI 30))"), 0), readRtl("(reg:SI 30)"));
  // Operands may change places in a sum, but not in the difference below.
  EXPECT_TRUE(rtx_equal_for_memref_p(readRtl("(plus:SI (reg:SI 30) (reg:SI 31))"),
                                     readRtl("(plus:SI (reg:SI 31) (reg:SI 30))")));
  EXPECT_FALSE(rtx_equal_for_memref_p(readRtl("(minus:SI (reg:SI 30) (reg:SI 31))"),
                                      readRtl("(minus:SI (reg:SI 31) (reg:SI 30))")));
  // The same register number in another mode is not the same value.
  EXPECT_FALSE(rtx_equal_for_memref_p(readRtl("(reg:SI 30)"), readRtl("(reg:SF 30)")));
  EXPECT_FALSE(temp_types_must_conflict(nullptr, nullptr));
  // An address with no node behind it: one type present and one missing is enough for a conflict,
  // unlike two missing types.
  EXPECT_TRUE(temp_types_must_conflict(reinterpret_cast<tree>(uintptr_t(8)), nullptr));
  EXPECT_EQ(tree_alias_set(nullptr), 0);
  // Two different alias sets are still reported as conflicting, so the sets alone do not separate
  // these references.
  EXPECT_TRUE(alias_sets_conflict(3, 4));
}

TEST_F(RtlQueries, MentionsAndOverlaps) {
  struct Case {
    const char* x;
    const char* in;
    bool mentions, overlaps;
  };
  // A V4SF in hard register 2 takes registers 2 to 5, so it overlaps 5 but not 6. Two memory
  // references count as overlapping whatever their addresses. A register that is only the
  // destination of a set is mentioned but does not overlap, whereas one used in the address of a
  // stored memory does both. The test is not symmetric: 19 against 15 overlaps, 15 against 19 does
  // not.
  const Case cases[] = {
      {"(reg:SI 30)", "(plus:SI (reg:SI 30) ( 1))", true, true},
      {"(reg:SI 30)", "( 30)", false, false},
      {"(reg:SI 19)", "(reg:SI 15)", false, true},
      {"(reg:SI 15)", "(reg:SI 19)", false, false},
      {"(reg:SI 30)", "(symbol_ref:SI (\"r30\"))", false, false},
      {"(reg:SI 30)", "(const:SI (plus:SI (symbol_ref:SI (\"a\")) ( 4)))", false, false},
      {"(mem:SI (reg:SI 40))", "(mem:SF (reg:SI 41))", false, true},
      {"(mem:SI (reg:SI 40))", "(plus:SI (reg:SI 41) (mem:SI (reg:SI 42)))", false, true},
      {"(mem:SI (reg:SI 40))", "(plus:SI (reg:SI 41) (reg:SI 40))", false, false},
      {"(reg:ST 3 r3)", "(reg:V4SF 2)", false, true},
      {"(reg:V4SF 2)", "(reg:ST 5 r5)", false, true},
      {"(reg:V4SF 2)", "(reg:ST 6 r6)", false, false},
      {"(subreg:SI (reg:V4SI 40) 4)", "(plus:SI (reg:V4SI 40) ( 1))", false, true},
      {"(strict_low_part (reg:SI 30))", "(reg:SI 30)", false, true},
      {"(reg:SI 30)", "(set (reg:SI 30) (reg:SI 31))", true, false},
      {"(reg:SI 30)", "(set (mem:SI (reg:SI 30)) (reg:SI 31))", true, true},
      {"(reg:SI 31)", "(set (reg:SI 30) (reg:SI 31))", true, true},
      {"(reg:SI 31)", "(clobber (reg:SI 31))", true, false},
      {"(parallel [(set (reg:SI 30) ( 1)) (set (reg:SI 31) ( 2))])", "(reg:SI 31)", false, true},
      {"(pc)", "(set (pc) (reg:SI 30))", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.x) + " in " + k.in);
    rtx x = readRtl(k.x), in = readRtl(k.in);
    // Only registers and pc are passed to rtx_mentions_reg, so the first expected value is not
    // checked in the other rows.
    if (x->code == REG || x->code == PC) {
      EXPECT_EQ(rtx_mentions_reg(x, in), k.mentions);
    }
    EXPECT_EQ(reg_overlap_mentioned_p(x, in), k.overlaps);
  }
  rtx plus = readRtl("(plus:SI (reg:SI 30) ( 1))");
  // A sum is not something that can be stored to, and asking about it raises an internal error
  // instead of giving an answer.
  EXPECT_THAT(failureOf([](void* p) { reg_overlap_mentioned_p(static_cast<rtx>(p), static_cast<rtx>(p)); }, plus),
              testing::HasSubstr("in reg_overlap_mentioned_p, at"));
  // The start of the range belongs to it: register 30 is found from 30 on, but not from 31 on.
  EXPECT_TRUE(reg_range_mentioned(30, 31, readRtl("(neg:SI (reg:SI 30))")));
  EXPECT_FALSE(reg_range_mentioned(31, 40, readRtl("(neg:SI (reg:SI 30))")));
}

TEST_F(RtlQueries, StoredDestinations) {
  struct Case {
    const char* pattern;
    const char* dests;  // in the order they are reported
  };
  // A parallel is walked from its last element to its first, so the clobber is reported before the
  // set. Wrappers such as strict_low_part and zero_extract are removed down to the register. A
  // subreg of pseudo 40 reports the whole register, but one of hard register 3 is reported as the
  // subreg itself.
  const Case cases[] = {
      {"(parallel [(set (reg:SI 30) ( 1)) (clobber (reg:ST 5 r5))])", "(reg:ST 5 r5) (reg:SI 30)"},
      {"(set (subreg:SI (reg:V4SI 40) 4) ( 1))", "(reg:V4SI 40)"},
      {"(set (subreg:SI (reg:V4SI 3) 4) ( 1))", "(subreg:SI (reg:V4SI 3 r3) 4)"},
      {"(set (strict_low_part (subreg:HI (reg:SI 30) 0)) ( 1))", "(reg:SI 30)"},
      {"(set (zero_extract:SI (reg:SI 31) ( 8) ( 0)) ( 1))", "(reg:SI 31)"},
      {"(cond_exec (ne (reg:SI 30) ( 0)) (set (reg:SI 32) ( 1)))", "(reg:SI 32)"},
      {"(set (parallel [(expr_list (reg:SF 33) ( 0)) (expr_list (reg:SF 34) ( 4))]) (reg:V2SF 35))",
       "(reg:SF 34) (reg:SF 33)"},
      {"(use (reg:SI 30))", ""},
      {"(if_nz (reg:SI 30))", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pattern);
    std::string seen;
    // The callback is a plain function pointer, so the text is collected through the data
    // argument.
    for_each_stored_dest(
        readRtl(k.pattern),
        [](rtx dest, rtx, void* data) {
          auto* s = static_cast<std::string*>(data);
          if (!s->empty()) *s += ' ';
          *s += rtlText(dest);
        },
        &seen);
    EXPECT_EQ(seen, k.dests);
  }
  rtx p = readRtl("(parallel [(set (reg:SI 30) ( 1)) (clobber (reg:SI 30))])");
  // Both elements store register 30. The walk reaches the set at index 0 last, and that is the one
  // returned.
  EXPECT_EQ(store_modifying(readRtl("(reg:SI 30)"), p), XVECEXP(p, 0, 0)) << "the one nearest the start";
  EXPECT_EQ(store_modifying(readRtl("(reg:SI 31)"), p), nullptr);
  rtx m = readRtl("(set (mem:SI (reg:SI 30)) ( 1))");
  EXPECT_EQ(store_modifying(readRtl("(mem:SI (reg:SI 30))"), m), m);
  // Memory has to be the same reference here. A store that might only alias it does not count,
  // unlike in the dependence tests.
  EXPECT_EQ(store_modifying(readRtl("(mem:SI (reg:SI 31))"), m), nullptr);
}

// The callback's result steers the walk: 0 goes on, -1 skips what lies below the current
// expression, and another value ends the walk and becomes its result.
TEST_F(RtlQueries, Walks) {
  rtx x = readRtl("(set (mem:SI (plus:SI (reg:SI 30) ( 4))) (neg:SI (reg:SI 31)))");
  struct Seen {
    std::vector<std::string> codes;
    // A negative value turns the early stop off, so the first walk runs to its end.
    int stopAt;
  } seen{{}, -1};
  auto cb = [](rtx* slot, void* data) -> int {
    auto* s = static_cast<Seen*>(data);
    // The slot may be empty, so it is tested before the code is read.
    if (!*slot) return 0;
    s->codes.push_back(GET_RTX_NAME((*slot)->code));
    if ((*slot)->code == MEM) return -1;
    if (s->stopAt >= 0 && int(s->codes.size()) == s->stopAt) return 7;
    return 0;
  };
  EXPECT_EQ(walk_rtx_subexpressions(&x, cb, &seen), 0);
  // The sum, the register and the constant in the memory's address are missing because the
  // callback returned -1 at "mem".
  EXPECT_THAT(seen.codes, testing::ElementsAre("set", "mem", "neg", "reg"));
  seen = Seen{{}, 3};
  // Stops at the third visit, "neg", so the register below it is not seen and the 7 comes out as
  // the result.
  EXPECT_EQ(walk_rtx_subexpressions(&x, cb, &seen), 7);
  EXPECT_THAT(seen.codes, testing::ElementsAre("set", "mem", "neg"));
  // The callback may replace what it visits.
  rtx y = readRtl("(plus:SI (reg:SI 30) (reg:SI 31))");
  walk_rtx_subexpressions(&y, [](rtx* slot, void*) -> int {
    // Writes to the slot inside the sum and not to the register, which other expressions share.
    if (*slot && (*slot)->code == REG && REGNO(*slot) == 31) *slot = get_const_int(9);
    return 0;
  }, nullptr);
  EXPECT_EQ(rtlText(y), "(plus:SI (reg:SI 30) ( 9))");
}

TEST_F(RtlQueries, InsnsNotesAndSets) {
  // The text is laid out so that each query has one insn to find: a register set, a memory store,
  // a call with a usage list, a double set with an unused half, and a use carrying a REG_INC note.
  rtx chain = readRtlChain(
      "(insn 1 0 2 (set (reg:SI 30) ( 1)) -1 (nil))\n"
      "(insn 2 1 3 (set (mem:SI (reg:SI 40)) (reg:SI 31)) -1 (nil))\n"
      "(call_insn 3 2 4 (call (mem:QI (symbol_ref:SI (\"f\"))) ( 0)) -1 (nil)"
      " (expr_list (clobber (reg:ST 3 r3)) (expr_list (use (reg:ST 4 r4)) (nil))))\n"
      "(insn 4 3 5 (parallel [(set (reg:SI 32) ( 1)) (set (reg:SI 33) ( 2))]) -1"
      " (expr_list:REG_UNUSED (reg:SI 33) (nil)))\n"
      "(insn 5 4 0 (use (reg:SI 30)) -1 (expr_list:REG_INC (reg:SI 34) (nil)))\n");
  ASSERT_NE(chain, nullptr);
  rtx i1 = chain, i2 = NEXT_INSN(i1), call = NEXT_INSN(i2), i4 = NEXT_INSN(call), i5 = NEXT_INSN(i4);
  // SetUp already made these pseudos, so these reads give the same objects as those in the chain.
  rtx r30 = readRtl("(reg:SI 30)"), r31 = readRtl("(reg:SI 31)"), r34 = readRtl("(reg:SI 34)");
  rtx mem = readRtl("(mem:SI (reg:SI 40))");

  EXPECT_TRUE(insn_sets_reg(r30, i1));
  EXPECT_FALSE(insn_sets_reg(r31, i1));
  EXPECT_TRUE(insn_sets_reg(mem, call)) << "a call stores into any memory";
  EXPECT_TRUE(insn_sets_reg(readRtl("(mem:SF (reg:SI 50))"), call));
  EXPECT_TRUE(insn_sets_reg(rtl_hard_reg(3), call)) << "clobbered by the usage list";
  // The usage list only uses register 4, and a use is not a set.
  EXPECT_FALSE(insn_sets_reg(rtl_hard_reg(4), call));
  EXPECT_TRUE(insn_sets_reg(r34, i5)) << "a REG_INC note";
  EXPECT_TRUE(find_reg_fusage(call, USE, rtl_hard_reg(4)));
  // The register need not match exactly: a DImode value that starts at register 4 is found too.
  EXPECT_TRUE(find_reg_fusage(call, USE, make_raw_reg(DImode, 4)));
  EXPECT_FALSE(find_reg_fusage(call, USE, r30)) << "usage lists name hard registers";
  // Takes a register number where the query above takes an rtx.
  EXPECT_TRUE(find_reg_fusage_covering(call, CLOBBER, 3));
  EXPECT_FALSE(find_reg_fusage(i1, USE, rtl_hard_reg(4)));

  EXPECT_FALSE(reg_set_between_insns(r30, i1, i5)) << "from itself does not count";
  // The insns strictly between the two ends are looked at, here i2, which stores register 31. From
  // i2 to i5 that insn is left out, and the answer below turns false.
  EXPECT_TRUE(reg_used_between_insns(r31, i1, call));
  EXPECT_FALSE(reg_used_between_insns(r31, i2, i5));
  // The call between them uses register 4 through its usage list alone.
  EXPECT_TRUE(reg_used_between_insns(rtl_hard_reg(4), i2, i4));
  EXPECT_FALSE(reg_set_between_insns(r30, i1, i1));
  // A `to` that is not after `from` ends the walk at the chain's end.
  rtx stray = new_raw_insn(readRtl("(use (reg:SI 30))"));
  // i4 sets register 32, while nothing up to the end of the chain sets 59, so the next check shows
  // that a walk with no match ends by itself.
  EXPECT_TRUE(reg_set_between_insns(readRtl("(reg:SI 32)"), i1, stray));
  EXPECT_FALSE(reg_set_between_insns(readRtl("(reg:SI 59)"), i1, stray));
  EXPECT_TRUE(reg_used_between_insns(r30, i4, stray));

  // i4 lies in the range and sets register 32 inside the sum; from i4 to i5 there is nothing in
  // between, hence the false below.
  EXPECT_TRUE(modified_between_p(readRtl("(plus:SI (reg:SI 32) ( 1))"), i2, i5));
  EXPECT_FALSE(modified_between_p(readRtl("(reg:SI 32)"), i4, i5));
  EXPECT_TRUE(modified_between_p(readRtl("(mem:SI (reg:SI 41))"), i1, call)) << "may alias the store";
  // Read-only memory counts as unchanged even where the same address without the flag may alias a
  // store.
  EXPECT_FALSE(modified_between_p(readRtl("(mem/u:SI (reg:SI 41))"), i1, call));
  EXPECT_FALSE(modified_between_p(readRtl("(symbol_ref:SI (\"f\"))"), i1, i5));
  // pc counts as modified even between neighbours, with no insn in the range.
  EXPECT_TRUE(modified_between_p(rtl_pc(), i1, i2));
  EXPECT_TRUE(modified_in_p(readRtl("(mem:SI (reg:SI 40))"), i2));
  // The store covers bytes 0 to 3 from register 40 and this reference bytes 4 to 7, so the two
  // cannot meet.
  EXPECT_FALSE(modified_in_p(readRtl("(mem:SI (plus:SI (reg:SI 40) ( 4)))"), i2));
  EXPECT_TRUE(insn_may_store_into_mem(mem, i2));
  EXPECT_FALSE(insn_may_store_into_mem(mem, i1));

  // Counts the sets without regard to notes, so i4 has two here while single_set below still
  // settles on one.
  EXPECT_TRUE(insn_has_multiple_sets(i4));
  EXPECT_FALSE(insn_has_multiple_sets(i1));
  EXPECT_EQ(single_set(i1), PATTERN(i1));
  EXPECT_EQ(single_set(i4), XVECEXP(PATTERN(i4), 0, 0)) << "the other set's result is unused";
  // find_reg_note matches the very datum only.
  EXPECT_NE(find_reg_note(i4, REG_UNUSED, readRtl("(reg:SI 33)")), nullptr);
  // An equal register made anew is another object and is not found; the lookup by number further
  // down does find it.
  EXPECT_EQ(find_reg_note(i4, REG_UNUSED, make_raw_reg(SImode, 33)), nullptr);
  // A null datum accepts a note of that kind with whatever value it has.
  EXPECT_NE(find_reg_note(i4, REG_UNUSED, nullptr), nullptr);
  EXPECT_NE(find_reg_note_covering(i4, REG_UNUSED, 33), nullptr);
  EXPECT_EQ(find_reg_note(i1, REG_UNUSED, nullptr), nullptr);

  struct Parallel {
    const char* pattern;
    const char* notes;
    const char* single;
  };
  // A set whose result is marked unused may be passed over, which leaves the other one as the
  // single set. This does not hold if its source is a call, because the call still has an effect.
  // Clobbers are ignored, a lone use gives nothing, and an element of another kind such as if_nz
  // rules out an answer.
  const Parallel parallels[] = {
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (clobber (reg:SI 32))])", "(nil)",
       "(set (reg:SI 30) (reg:SI 31))"},
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (set (reg:SI 32) (reg:SI 33))])", "(nil)", "(nil)"},
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (set (reg:SI 32) (reg:SI 33))])",
       "(expr_list:REG_UNUSED (reg:SI 32) (nil))", "(set (reg:SI 30) (reg:SI 31))"},
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (set (reg:SI 32) (reg:SI 33))])",
       "(expr_list:REG_UNUSED (reg:SI 30) (nil))", "(set (reg:SI 32) (reg:SI 33))"},
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (set (reg:SI 32) (call (mem:QI (reg:SI 33)) ( 0)))])",
       "(expr_list:REG_UNUSED (reg:SI 32) (nil))", "(nil)"},
      {"(parallel [(use (reg:SI 30))])", "(nil)", "(nil)"},
      {"(parallel [(set (reg:SI 30) (reg:SI 31)) (if_nz (reg:SI 32))])", "(nil)", "(nil)"},
  };
  for (const Parallel& k : parallels) {
    SCOPED_TRACE(std::string(k.pattern) + " " + k.notes);
    // The insn is not linked into a chain; its notes are attached by hand from the row.
    rtx insn = new_raw_insn(readRtl(k.pattern));
    REG_NOTES(insn) = readRtl(k.notes);
    std::string text = rtlText(single_set_of_parallel(insn, PATTERN(insn)));
    // A null result prints as "(nil)" with a newline, which is dropped so that it matches the
    // table.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, k.single);
  }
  EXPECT_EQ(single_set_of_parallel(i1, PATTERN(i1)), nullptr) << "not a parallel";

  // A null insn, and a null register in the check below, must end in an internal error that names
  // the function.
  EXPECT_THAT(failureOf([](void*) { find_reg_note(nullptr, REG_DEAD, nullptr); }, nullptr),
              testing::HasSubstr("in find_reg_note, at"));
  EXPECT_THAT(failureOf([](void* c) { find_reg_fusage(static_cast<rtx>(c), USE, nullptr); }, call),
              testing::HasSubstr("in find_reg_fusage, at"));
}

}  // namespace
}  // namespace qmtest
