// The insn recogniser: every single-insn row built by its generator from
// operands its predicates accept and matched back to that row and those
// operands; the decision tree's order and refusals; the move-mode probe;
// the address services and the clean-up after a function's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Builds RTL patterns, through the generators or from text, and checks which row of
// insn_pattern_table match_insn_pattern finds and which operands it leaves in recog_operands. The
// fixture's helpers make fresh registers, memories and symbols, and operandFor picks one that the
// descriptor of a row accepts. The match result, its operands and the volatile flag are state kept
// between calls, so operands are read right after the match they belong to. Further tests cover
// operand predicates, the move probe, constant terms in addresses and the clean-up, and the last
// one runs two threads with separate state.
class Recog : public TargetTest {
 protected:
  rtx pseudo(machine_mode mode) { return gen_reg_rtx(mode); }
  rtx mem(machine_mode mode) { return make_mem(mode, pseudo(SImode)); }
  rtx symbol() {
    rtx s = new_rtx_s00(SYMBOL_REF, SImode, "f");
    return s;
  }

  // An operand that the row's descriptor accepts.
  rtx operandFor(int code, int i) {
    // The descriptor gives the mode, the predicate and the constraint text, which together decide
    // what kind of rtx can stand here.
    const insn_operand_descriptor& d = insn_pattern_table[code].operands[i];
    const auto m = static_cast<machine_mode>(d.operand_mode);
    // A null predicate accepts anything, so the kind of operand has to be chosen from the row
    // number instead.
    if (!d.accepts) {
      if (code == 57 || (code == 61 && i == 1) || ((code == 69 || code == 70) && i == 0))
        return new_code_label();
      if (code >= 65 && code <= 67 && i == 0) return pseudo(SImode);  // the call's value
      return get_const_int(16);                                      // the argument bytes
    }
    if (d.accepts == memory_reference_operand || d.accepts == crx_nonpush_memory_operand) return mem(m);
    // Adding the index gives each constant operand of a row its own value, so swapped operands
    // would be noticed.
    if (d.accepts == is_const_int_of_mode) return get_const_int(3 + i);
    if (d.accepts == constant_operand_of_mode) return m == VOIDmode ? get_const_int(100) : symbol();
    // The r,i constraint allows a constant as well as a register, and the constant is used here so
    // that this alternative is tried too.
    if (d.accepts == register_or_constant_operand && std::string(d.constraint_text) == "r,i" && m == SImode)
      return get_const_int(7);
    // VOIDmode in a descriptor names no mode for a register, so SImode is used.
    return pseudo(m == VOIDmode ? SImode : m);
  }
};

TEST_F(Recog, EverySingleInsnRowRoundTrips) {
  for (int code = 0; code <= 70; ++code) {
    const insn_pattern& row = insn_pattern_table[code];
    rtx ops[5] = {};
    // The generators of rows 69 and 70 take only the label and the counter and make the third
    // operand themselves.
    const int given = code == 69 || code == 70 ? 2 : row.operand_count;
    for (int i = 0; i < given; ++i) {
      ops[i] = operandFor(code, i);
      if (row.operands[i].accepts) {
        // The operand is first checked against the row's own predicate, so a bad choice in
        // operandFor is reported here and not as a failed match.
        ASSERT_TRUE(row.operands[i].accepts(ops[i], static_cast<machine_mode>(row.operands[i].operand_mode)))
            << row.pattern_name << " operand " << i;
      }
    }
    // Generators share one signature with five operands; the places a row does not use are null.
    rtx pattern = row.generator(ops[0], ops[1], ops[2], ops[3], ops[4]);
    ASSERT_NE(pattern, nullptr) << row.pattern_name;
    int32_t clobbers = 0;
    const int32_t got = match_insn_pattern(pattern, nullptr, &clobbers);
    // The patterns of these four rows are built but not recognised, so the expected result is -1
    // and the operand checks are skipped.
    const bool unrecognised = code == 53 || code == 58 || code == 59 || code == 60;
    EXPECT_EQ(got, unrecognised ? -1 : code) << row.pattern_name << ": " << rtlText(pattern);
    EXPECT_EQ(clobbers, 0) << row.pattern_name;
    if (got != code) continue;
    EXPECT_EQ(recog_insn(), nullptr);
    for (int i = 0; i < given; ++i) EXPECT_EQ(recog_operands()[i], ops[i]) << row.pattern_name << " op" << i;
    if (code == 69 || code == 70) {
      // Operand 2 was made inside the generator, so it is taken from the third element of the
      // pattern for the comparison.
      EXPECT_EQ(recog_operands()[2], XEXP(XVECEXP(pattern, 0, 2), 0));
    }
  }
}

TEST_F(Recog, DoloopWithoutItsClobberNeedsACountPointer) {
  rtx label = new_code_label();
  for (int32_t code : {69, 70}) {
    rtx counter = pseudo(code == 69 ? SImode : SFmode);
    rtx full = code == 69 ? md_gen_doloop_end_si(label, counter) : md_gen_doloop_end_sf(label, counter);
    // Only the first two elements are kept, leaving out the clobber that the generator adds.
    rtx two = new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(2, XVECEXP(full, 0, 0), XVECEXP(full, 0, 1)));
    // A null count pointer means the caller cannot learn that a clobber is missing, so the
    // incomplete pattern is refused. With a pointer it matches and the count is 1.
    EXPECT_EQ(match_insn_pattern(two, nullptr, nullptr), -1);
    int32_t clobbers = 0;
    EXPECT_EQ(match_insn_pattern(two, nullptr, &clobbers), code);
    EXPECT_EQ(clobbers, 1);
    EXPECT_EQ(recog_operands()[0], label);
    EXPECT_EQ(recog_operands()[1], counter);
    // The completed pattern is recognised as it stands.
    add_clobbers(two, code);
    clobbers = 0;
    EXPECT_EQ(match_insn_pattern(two, nullptr, &clobbers), code);
    EXPECT_EQ(clobbers, 0);
  }
}

TEST_F(Recog, DecisionTreeCases) {
  // A code of -1 means that no row matches. Registers from 24 up are pseudos in these texts; hard
  // register 15 is accepted as an operand but 16 and 17 are not.
  struct {
    const char* text;
    int32_t code;
  } cases[] = {
      {"(set (reg:SI 24) (plus:SI (reg:SI 25) (const_int 3)))", 0},
      {"(set (reg:SI 24) (minus:SI (reg:SI 25) (const_int 3)))", 8},
      {"(set (reg:SI 24) (minus:SI (mem:SI (reg:SI 25)) (reg:SI 26)))", -1},
      {"(set (reg:SI 24) (mem:SI (reg:SI 25)))", 43},
      {"(set (mem:SI (reg:SI 25)) (reg:SI 24))", 45},
      {"(set (mem:SI (pre_dec:SI (reg:SI 15))) (reg:SI 24))", -1},
      {"(set (reg:V4SF 24) (mem:V4SF (reg:SI 25)))", -1},
      {"(set (mem:V4SF (reg:SI 25)) (mem:V4SF (reg:SI 26)))", 49},
      {"(set (reg:V4SF 24) (plus:V4SF (reg:V4SF 25) (mem:V4SF (reg:SI 26))))", 4},
      {"(set (reg:SI 16) (reg:SI 24))", -1},
      {"(set (reg:SI 24) (reg:SI 17))", -1},
      {"(set (reg:SI 24) (reg:SI 15))", 41},
      {"(set (reg:SI 24) (reg:SI 25))", 41},
      {"(set (reg:SI 24) (const_int 5))", 41},
      {"(set (reg:SF 24) (const_int 5))", -1},
      {"(set (reg:SI 24) (mem/v:SI (reg:SI 25)))", -1},
      {"(set (reg:SI 24) (ashift:SI (reg:SI 25) (const_int 300)))", -1},
      {"(set (reg:SI 24) (ashift:SI (reg:SI 25) (const_int 3)))", 32},
      {"(set (reg:SF 24) (umax:SF (reg:SF 25) (reg:SF 26)))", 27},
      {"(set (reg:DF 24) (plus:DF (reg:DF 25) (reg:DF 26)))", -1},
      {"(set (reg:V2DF 24) (plus:V2DF (reg:V2DF 25) (reg:V2DF 26)))", -1},
      {"(set (pc) (reg:SI 24))", 54},
      {"(set (pc) (symbol_ref:SI (\"f\")))", 54},
      {"(set (pc) (const_int 64))", 56},
      {"(const_int 0)", 68},
      {"(const_int 1)", -1},
      {"(parallel [(call (mem:SI (reg:SI 24)) (const_int 0)) (clobber (reg:SI 14))])", -1},
      {"(parallel [(use (reg:SI 14)) (return)])", -1},
      {"(return)", -1},
  };
  for (const auto& c : cases) {
    // Neighbouring rows differ in one detail, such as a shift count of 3 against 300, so a failure
    // points at the test in the tree that decides it.
    rtx x = readRtl(c.text);
    ASSERT_NE(x, nullptr) << c.text;
    EXPECT_EQ(match_insn_pattern(x, nullptr, nullptr), c.code) << c.text;
  }
  // op0 to op2 of the first case.
  ASSERT_EQ(match_insn_pattern(readRtl(cases[0].text), nullptr, nullptr), 0);
  EXPECT_EQ(rtlText(recog_operands()[0]), "(reg:SI 24)");
  EXPECT_EQ(rtlText(recog_operands()[1]), "(reg:SI 25)");
  // Equal integer constants are one shared object, so comparing pointers is enough.
  EXPECT_EQ(recog_operands()[2], get_const_int(3));
  // A jump to a label gives the label.
  rtx label = new_code_label();
  EXPECT_EQ(match_insn_pattern(md_gen_jump(label), nullptr, nullptr), 57);
  EXPECT_EQ(recog_operands()[0], label);
  // Volatile memory is refused until the flag allows it.
  rtx volatileLoad = readRtl("(set (reg:SI 24) (mem/v:SI (reg:SI 25)))");
  // The flag stays set until it is cleared, so the same insn matches row 43 now and is refused
  // again after recog_disallow_volatile.
  set_recog_volatile_ok(1);
  EXPECT_EQ(match_insn_pattern(volatileLoad, nullptr, nullptr), 43);
  recog_disallow_volatile();
  EXPECT_EQ(recog_volatile_ok(), 0);
  EXPECT_EQ(match_insn_pattern(volatileLoad, nullptr, nullptr), -1);
}

TEST_F(Recog, PushMemoriesAreNoStoreOperands) {
  rtx sp = rtl_stack_pointer();
  rtx push = make_mem(SImode, new_rtx_e(PRE_DEC, SImode, sp));
  EXPECT_TRUE(is_push_mem(push, SImode));
  EXPECT_FALSE(crx_nonpush_memory_operand(push, SImode));
  rtx qiPush = make_mem(QImode, new_rtx_ee(PRE_MODIFY, SImode, sp,
                                           new_rtx_ee(PLUS, SImode, sp, get_const_int(-4))));
  // A byte push has to move the stack pointer by four, written as PRE_MODIFY with -4. A plain
  // PRE_DEC in QImode would move it by one byte and is not taken as a push.
  EXPECT_TRUE(is_push_mem(qiPush, QImode));
  EXPECT_FALSE(is_push_mem(make_mem(QImode, new_rtx_e(PRE_DEC, SImode, sp)), QImode));
  EXPECT_FALSE(is_push_mem(mem(SImode), SImode));
  EXPECT_TRUE(crx_nonpush_memory_operand(mem(SImode), SImode));
}

TEST_F(Recog, PredicatesOnRegistersSubregsAndConstants) {
  // Of the hard registers only 0 to 15 are operands; register 19, checked next, is already a
  // pseudo and is accepted again.
  for (uint32_t r = 0; r <= kLastHardRegister; ++r)
    EXPECT_EQ(register_operand_of_mode(make_raw_reg(SImode, r), SImode), r <= 15) << r;
  EXPECT_TRUE(register_operand_of_mode(make_raw_reg(SImode, 19), SImode));
  EXPECT_FALSE(register_operand_of_mode(pseudo(SFmode), SImode));
  // VOIDmode asks for no particular mode, so a register of any mode passes.
  EXPECT_TRUE(register_operand_of_mode(pseudo(SFmode), VOIDmode));
  // Subregs: of a register looked through, of a mem as general_operand, a
  // float subreg wider than its inner value refused.
  EXPECT_TRUE(register_operand_of_mode(gen_rtx_SUBREG(SImode, pseudo(V4SImode), 4), SImode));
  // SFmode takes four bytes and HImode two, so this subreg reads beyond its inner value; over
  // SImode, which has the same size, it is accepted.
  rtx wide = new_rtx_ei(SUBREG, SFmode, pseudo(HImode), 0);
  EXPECT_FALSE(general_operand(wide, SFmode));
  EXPECT_FALSE(register_operand_of_mode(wide, SFmode));
  EXPECT_TRUE(general_operand(new_rtx_ei(SUBREG, SFmode, pseudo(SImode), 0), SFmode));
  rtx memSub = new_rtx_ei(SUBREG, SImode, mem(V4SImode), 4);
  EXPECT_FALSE(general_operand(memSub, SImode));
  EXPECT_FALSE(register_operand_of_mode(memSub, SImode));
  // Constants: truncation and mode classes.
  EXPECT_TRUE(is_const_int_of_mode(get_const_int(127), QImode));
  // As a signed byte 128 becomes -128, so the constant changes when truncated to QImode and is
  // refused, while 127 keeps its value.
  EXPECT_FALSE(is_const_int_of_mode(get_const_int(128), QImode));
  EXPECT_FALSE(general_operand(get_const_int(1), SFmode));
  EXPECT_TRUE(general_operand(get_const_int(1), SImode));
  EXPECT_FALSE(non_constant_general_operand(get_const_int(1), SImode));
  EXPECT_TRUE(constant_operand_of_mode(symbol(), SImode));
  EXPECT_FALSE(constant_operand_of_mode(get_const_int(2), SFmode));
  EXPECT_TRUE(scratch_or_hard_register_operand(new_rtx_0(SCRATCH, SImode), SImode));
  EXPECT_TRUE(scratch_or_hard_register_operand(make_raw_reg(SImode, 18), SImode));
  EXPECT_FALSE(scratch_or_hard_register_operand(pseudo(SImode), SImode));
  EXPECT_TRUE(crx_reg_or_symbol_operand(symbol(), SImode));
  // A sum with the constant in front is not accepted as an address, so the memory around it is
  // refused as well.
  EXPECT_FALSE(memory_reference_operand(make_mem(SImode, new_rtx_ee(PLUS, SImode, get_const_int(1), pseudo(SImode))), SImode));
}

// For every mode and hard register: the rows a load and a store give, and
// the per-mode answers the probe records from them.
TEST_F(Recog, MoveModeProbeRecordsTheRowsAnswers) {
  // The probe fills directLoad and directStore, which are compared below with what the recogniser
  // answers for the same moves.
  init_expr_move_modes();
  for (int m = BLKmode; m < kRtlModes; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    const bool scalar = mode == SImode || mode == SFmode;
    for (uint32_t r = 0; r <= kLastHardRegister; ++r) {
      rtx reg = make_raw_reg(mode, r);
      for (rtx base : {rtl_stack_pointer(), rtl_frame_pointer()}) {
        rtx load = new_rtx_ee(SET, VOIDmode, reg, make_mem(mode, base));
        rtx store = new_rtx_ee(SET, VOIDmode, make_mem(mode, base), reg);
        // Only SImode and SFmode have plain load and store rows, and only registers 0 to 15
        // satisfy their predicates.
        const bool usable = scalar && r <= 15;
        EXPECT_EQ(match_insn_pattern(load, nullptr, nullptr), usable ? (mode == SImode ? 43 : 44) : -1)
            << GET_MODE_NAME(mode) << " r" << r;
        EXPECT_EQ(match_insn_pattern(store, nullptr, nullptr), usable ? (mode == SImode ? 45 : 46) : -1)
            << GET_MODE_NAME(mode) << " r" << r;
      }
    }
    // The flag belongs to the mode as a whole: it is set even though the registers above 15 were
    // refused in the loop above.
    EXPECT_EQ(cg->directLoad[m], scalar) << GET_MODE_NAME(mode);
    EXPECT_EQ(cg->directStore[m], scalar) << GET_MODE_NAME(mode);
  }
}

TEST_F(Recog, ConstantTermSlotsOfAddresses) {
  rtx r = pseudo(SImode);
  rtx plusConst = new_rtx_ee(PLUS, SImode, r, get_const_int(8));
  // The result is the address of the place that holds the constant, so a caller can replace the
  // term within the expression.
  EXPECT_EQ(find_constant_term_slot(&plusConst), &XEXP(plusConst, 1));
  rtx symPlus = new_rtx_ee(PLUS, SImode, symbol(), get_const_int(8));
  // A symbol plus a number is constant as a whole, so the slot is the variable holding the sum and
  // not one of its arms.
  EXPECT_EQ(find_constant_term_slot(&symPlus), &symPlus);
  rtx nested = new_rtx_ee(PLUS, SImode, new_rtx_ee(PLUS, SImode, r, get_const_int(4)), r);
  EXPECT_EQ(find_constant_term_slot(&nested), &XEXP(XEXP(nested, 0), 1));
  rtx right = new_rtx_ee(PLUS, SImode, r, new_rtx_ee(PLUS, SImode, r, symbol()));
  EXPECT_EQ(find_constant_term_slot(&right), &XEXP(XEXP(right, 1), 1));
  rtx alone = get_const_int(4);
  EXPECT_EQ(find_constant_term_slot(&alone), &alone);
  EXPECT_EQ(find_constant_term_slot(&r), nullptr);
  rtx mult = new_rtx_ee(PLUS, SImode, r, new_rtx_ee(MULT, SImode, r, get_const_int(4)));
  // The 4 is a factor and not a term of the sum, so changing it would not shift the address by a
  // constant.
  EXPECT_EQ(find_constant_term_slot(&mult), nullptr);
  for (rtx_code c : {PRE_DEC, PRE_INC, POST_DEC, POST_INC})
    EXPECT_TRUE(is_autoinc_code(new_rtx_e(c, SImode, r)));
  EXPECT_FALSE(is_autoinc_code(new_rtx_ee(PRE_MODIFY, SImode, r, r)));
  EXPECT_FALSE(is_autoinc_code(r));
}

TEST_F(Recog, OutputCleanUpUnlinksTheChain) {
  std::vector<rtx> insns;
  // The insns are also kept in a vector, because the chain can no longer be walked once its links
  // are cleared.
  for (int i = 0; i < 3; ++i) insns.push_back(emit_insn_at_end(new_rtx_ee(SET, VOIDmode, pseudo(SImode), const0_rtx())));
  // The flag is raised first so that the check at the end proves the clean-up resets it.
  set_recog_volatile_ok(1);
  EXPECT_EQ(free_after_function_output(), 0);
  for (rtx insn : insns) {
    EXPECT_EQ(PREV_INSN(insn), nullptr);
    EXPECT_EQ(NEXT_INSN(insn), nullptr);
  }
  EXPECT_EQ(recog_volatile_ok(), 0);
}

// Two threads recognise at once, each with its own operation tables and
// recognition state.
TEST(RecogThreads, EachThreadKeepsItsOwnState) {
  std::barrier sync(2);
  int wrong[2] = {};
  auto run = [&](int which) {
    // The thread's state has to exist before its pointer is fetched, and the set-up calls after it
    // fill that state before any rtx is made.
    ASSERT_TRUE(ensure_compiler_thread_state());
    compiler_proper_state* st = current_compiler_proper_state();
    gc_init();
    diagnostic_context_init();
    rtlCompileSetUp();
    init_emit();
    init_operation_tables();
    // One thread matches an SFmode multiply, row 11, and the other an SImode add, row 0, so state
    // leaking between them would give a wrong row or wrong operands.
    const machine_mode m = which ? SFmode : SImode;
    rtx a = gen_reg_rtx(m), b = gen_reg_rtx(m), c = gen_reg_rtx(m);
    rtx pattern = which ? md_gen_mulsf3(a, b, c) : md_gen_addsi3(a, b, c);
    // Both threads finish their set-up before either starts matching, which makes the two loops
    // overlap.
    sync.arrive_and_wait();
    for (int i = 0; i < 2000; ++i) {
      const int32_t code = match_insn_pattern(pattern, nullptr, nullptr);
      const rtx* ops = recog_operands();
      if (code != (which ? 11 : 0) || ops[0] != a || ops[1] != b || ops[2] != c) ++wrong[which];
      // Each thread also checks the multiply entry in its own operation table, whichever pattern
      // it is matching.
      if (st->codegen.optabCodes[kOptabMult][SFmode] != 11) ++wrong[which];
    }
    // Neither thread starts to release its state while the other is still matching.
    sync.arrive_and_wait();
    rtlCompileReset();
    gc_release_all();
    diagnostic_context_release();
  };
  std::thread t0(run, 0), t1(run, 1);
  // Each thread counts in its own element of wrong, and both are joined before the counts are
  // read, so the array needs no lock.
  t0.join();
  t1.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

}  // namespace
}  // namespace qmtest
