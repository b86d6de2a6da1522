// Multiplication, division and shifts by constants: the cost tables measured
// per compile, the shift-and-add sequence search with its cache (every
// sequence checked against x * t on sampled values), the reciprocal
// multipliers (checked to divide exactly), the shapes of the expansions and
// the divisions this target cannot expand, which fail instead of giving a
// wrong quotient.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fe/expand.h"
#include "fe/optabs.h"
#include "fe/thread_record.h"
#include "expmed_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;
using testing::Not;

// Adds an independent reading of the search's step records to the fixture: runSteps replays a
// record on a plain integer, and checkSequence compares the outcome with x * t, so an error in the
// search cannot hide behind the expander.
class Expmed : public ExpmedTest {
 protected:
  // The constant is built from two words, so the high word repeats the sign: count(-1) is all ones
  // in both, count(5) has 0 above.
  tree count(int64_t n) { return build_int_cst_wide(integer_type_node(), uint64_t(n), n < 0 ? -1 : 0); }

  // The algorithm record run on x in a mode of `bits` bits.
  static uint64_t runSteps(const mult_algorithm& a, uint64_t x, uint64_t mask) {
    // The accumulator is 64 bits wide in each mode. Additions, subtractions and left shifts carry
    // only upward, so the one mask at the return gives the same low bits as masking after each
    // step would.
    uint64_t acc = 0;
    for (int i = 0; i < a.ops; ++i) {
      const int m = a.log[i];
      switch (a.op[i]) {
        case mult_step_zero: acc = 0; break;
        case mult_step_m: acc = x; break;
        case mult_step_shift: acc <<= m; break;
        // The two add kinds differ in what is shifted: this one adds x shifted by m and leaves the
        // accumulator in place, while add_t2_m below shifts the accumulator and adds x as it is.
        // The sub kinds pair up the same way.
        case mult_step_add_t_m2: acc += x << m; break;
        case mult_step_sub_t_m2: acc -= x << m; break;
        // The factor steps use only the accumulator, multiplying it by 2^m + 1 or 2^m - 1. From
        // acc = x, add_factor with m = 2 gives 5x, and another with m = 3 gives 45x.
        case mult_step_add_factor: acc += acc << m; break;
        case mult_step_sub_factor: acc = (acc << m) - acc; break;
        case mult_step_add_t2_m: acc = (acc << m) + x; break;
        case mult_step_sub_t2_m: acc = (acc << m) - x; break;
        // An ASSERT returns without a value and so cannot stand in this function, which returns
        // one; the failure is recorded by hand and 0 returned.
        default: ADD_FAILURE() << "step kind " << a.op[i]; return 0;
      }
    }
    return acc & mask;
  }

  // Checks one multiplier's sequence within the limit, if one is found.
  void checkSequence(uint64_t t, int16_t limit, const std::vector<uint32_t>& xs) {
    // The ASSERTs here leave only this helper, so a caller's loop goes on to its next multiplier
    // after a failure.
    mult_algorithm alg;
    const mult_cost lim = {limit, limit};
    synth_mult(&alg, t, &lim, SImode);
    // Zero steps means that no sequence was found. That counts as correct only if the reported
    // cost is above the limit; a refusal with an affordable cost fails.
    if (alg.ops == 0) {
      EXPECT_GT(alg.cost.cost, limit) << t;
      return;
    }
    ASSERT_LT(alg.ops, kMultMaxSteps) << t;
    // The first step must load 0 or x, since the other kinds read the accumulator. runSteps starts
    // at 0, so a record lacking this load could otherwise go unnoticed.
    ASSERT_TRUE(alg.op[0] == mult_step_zero || alg.op[0] == mult_step_m) << t;
    EXPECT_LE(alg.cost.cost, limit) << t;
    // Both sides wrap modulo 2^32: the replay through the mask, the product through uint32_t.
    for (uint32_t x : xs) ASSERT_EQ(runSteps(alg, x, 0xffffffffu), uint32_t(x * uint32_t(t))) << "t=" << t << " x=" << x;
  }
};

TEST_F(Expmed, CostTablesMeasuredOnTrialRtl) {
  // This reference hides the fixture's own b, which the Shifts test reads.
  compiler_expmed_band& b = st->expmed;
  struct Case {
    const char* what;
    int32_t value, expected;
  };
  const Case cases[] = {
      {"zero", b.zeroCost[0], 4},
      {"add SI", b.addCost[0][SImode], 4},
      {"add QI", b.addCost[0][QImode], 4},
      {"add TI", b.addCost[0][TImode], 4},
      {"neg SI", b.negCost[0][SImode], 4},
      {"mul SI", b.mulCost[0][SImode], 20},
      {"sdiv SI", b.sdivCost[0][SImode], 28},
      {"udiv DI", b.udivCost[0][DImode], 28},
      {"sdiv pow2 cheap", b.sdivPow2Cheap[0][SImode], 0},
      {"smod pow2 cheap", b.smodPow2Cheap[0][SImode], 0},
      {"mul widen ST (wider than SI)", b.mulWidenCost[0][STmode], 28},
      {"mul highpart SI", b.mulHighpartCost[0][SImode], 40},
      {"mul highpart TI (no wider mode)", b.mulHighpartCost[0][TImode], 0},
      {"shift 0", b.shiftCost[0][SImode][0], 0},
      {"shiftadd 0", b.shiftaddCost[0][SImode][0], 4},
      {"shiftsub 0", b.shiftsubCost[0][SImode][0], 4},
      {"shift 1", b.shiftCost[0][SImode][1], 8},
      {"shift 31", b.shiftCost[0][SImode][31], 8},
      {"shiftadd 5", b.shiftaddCost[0][SImode][5], 28},
      {"shiftsub 9", b.shiftsubCost[0][DImode][9], 28},
      {"shift QI 7", b.shiftCost[0][QImode][7], 8},
      {"shift QI 8 (past the mode)", b.shiftCost[0][QImode][8], 0},
      {"float modes are not measured", b.addCost[0][SFmode], 0},
      {"BI is skipped", b.addCost[0][BImode], 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
  // The first index of these tables takes two values, and both must hold the same costs. Comparing
  // whole rows as bytes covers each mode and shift count, including slots left at 0.
  EXPECT_EQ(std::memcmp(b.shiftCost[0], b.shiftCost[1], sizeof b.shiftCost[0]), 0);
  EXPECT_EQ(std::memcmp(b.addCost[0], b.addCost[1], sizeof b.addCost[0]), 0);
}

TEST_F(Expmed, SearchEdgesAndCache) {
  mult_algorithm alg;
  const mult_cost limit = {24, 24};
  synth_mult(&alg, 1, &limit, SImode);
  ASSERT_EQ(alg.ops, 1);
  EXPECT_EQ(alg.op[0], mult_step_m);
  EXPECT_EQ(alg.cost.cost, 0);
  synth_mult(&alg, 0, &limit, SImode);
  ASSERT_EQ(alg.ops, 1);
  EXPECT_EQ(alg.op[0], mult_step_zero);
  // This 4 is the zeroCost entry that the cost table test expects, so the limit of 3 tried next is
  // just too small.
  EXPECT_EQ(alg.cost.cost, 4);
  // Too tight a limit gives nothing for 0; a bit pattern above the mode is
  // masked away first.
  const mult_cost tight = {3, 3};
  synth_mult(&alg, 0, &tight, SImode);
  EXPECT_EQ(alg.ops, 0);
  // Bit 32 lies outside SImode, so this multiplier reduces to 1 and needs the same single step as
  // the first search.
  synth_mult(&alg, 0x100000001ull, &limit, SImode);
  EXPECT_EQ(alg.ops, 1);

  // 45 = 5 * 9: the entry (45 xor SI) mod 1031 records the last step.
  synth_mult(&alg, 45, &limit, SImode);
  ASSERT_GT(alg.ops, 0);
  // A reference into the live cache, not a copy: it follows later searches and shows the cleared
  // entry after the reset at the end.
  const mult_cache_entry& e = st->expmed.cache[(45 ^ uint64_t(SImode)) % kMultCacheEntries];
  EXPECT_EQ(e.t, 45u);
  EXPECT_EQ(e.mode, int32_t(SImode));
  EXPECT_EQ(e.alg, alg.op[alg.ops - 1]);
  EXPECT_EQ(e.cost, alg.cost.cost);
  // The first search has left its entries behind, so this one runs on a filled cache and must
  // still rebuild the same step kinds at the same cost.
  mult_algorithm again;
  synth_mult(&again, 45, &limit, SImode);
  ASSERT_EQ(again.ops, alg.ops);
  for (int i = 0; i < alg.ops; ++i) EXPECT_EQ(again.op[i], alg.op[i]);
  EXPECT_EQ(again.cost.cost, alg.cost.cost);

  // A limit nothing fits records the multiplier as impossible at that limit.
  const mult_cost small = {5, 5};
  synth_mult(&alg, 0x12345679u, &small, SImode);
  EXPECT_EQ(alg.ops, 0);
  const mult_cache_entry& f = st->expmed.cache[(0x12345679u ^ uint64_t(SImode)) % kMultCacheEntries];
  EXPECT_EQ(f.alg, mult_step_impossible);
  // For an impossible multiplier the cost field holds the limit that failed, here 5, and not the
  // price of a sequence.
  EXPECT_EQ(f.cost, 5);
  reset_expmed_costs();
  EXPECT_EQ(f.alg, 0);
  EXPECT_EQ(e.alg, 0);
}

TEST_F(Expmed, EverySequenceMultipliesExactly) {
  const std::vector<uint32_t> xs = samples32(24);
  // The multipliers up to 600 are searched at limit 24 and then at 60 with no reset between. An
  // entry recorded as impossible at 24 must therefore not decide the answer at 60.
  for (uint64_t t = 0; t <= 3000; ++t) checkSequence(t, 24, xs);
  for (uint64_t t = 0; t <= 600; ++t) checkSequence(t, 60, xs);
  // The fixed seed gives the same multipliers in each run, so a reported t can be reproduced.
  std::mt19937 gen(7);
  for (int i = 0; i < 1500; ++i) checkSequence(gen(), 24, xs);
  for (int i = 0; i < 150; ++i) checkSequence(gen(), 80, xs);
  for (uint64_t t : {0x7fffffffull, 0x80000000ull, 0xffffffffull, 0xfffffffeull, 0xaaaaaaabull, 0xcccccccdull})
    checkSequence(t, 60, xs);
}

// In a 64-bit mode with a loose limit, sequences grow long: none handed
// out reaches the record's 32 steps (one that would is refused), and each
// still multiplies exactly modulo 2^64.
TEST_F(Expmed, LongSequencesStayWithinTheStepBound) {
  std::vector<uint64_t> ts = {0xdfdaa2de3cad5210ull, 0x9e3779b97f4a7c15ull, 0x5555555555555555ull};
  std::mt19937_64 gen(1);
  for (int i = 0; i < 30; ++i) ts.push_back(gen());
  const mult_cost limit = {2000, 2000};
  int refused = 0, longest = 0;
  for (uint64_t t : ts) {
    mult_algorithm alg;
    synth_mult(&alg, t, &limit, DImode);
    ASSERT_LT(alg.ops, kMultMaxSteps);
    if (alg.ops == 0) {
      ++refused;
      continue;
    }
    longest = std::max<int>(longest, alg.ops);
    // With a mask of all ones, runSteps keeps the full 64 bits, and x * t in uint64_t wraps in the
    // same way.
    for (uint64_t x : {uint64_t(1), uint64_t(3), ~uint64_t(0), uint64_t(0x8000000000000001ull), uint64_t(0x0123456789abcdefull)})
      ASSERT_EQ(runSteps(alg, x, ~uint64_t(0)), x * t) << std::hex << t;
  }
  // These two bounds keep the test meaningful: among the 33 multipliers at least one must hit the
  // refusal and at least one must give a sequence of 25 steps or more.
  EXPECT_GE(refused, 1);
  EXPECT_GE(longest, 25);
}

// Every constant multiplier as expanded (sequences, shifts, negation or the
// multiply insn), run on sampled values.
TEST_F(Expmed, ExpandedConstantsMultiplyExactly) {
  std::vector<int64_t> ts;
  for (int64_t t = -70; t <= 400; ++t) ts.push_back(t);
  std::mt19937 gen(11);
  for (int i = 0; i < 200; ++i) ts.push_back(int32_t(gen()));
  for (int64_t t : {int64_t(0x7fffffff), -int64_t(0x80000000), int64_t(-0x7fffffff)}) ts.push_back(t);
  const std::vector<uint32_t> xs = samples32(8);
  for (int64_t t : ts) {
    rtx x = reg(SImode);
    rtx r = expand_mult(SImode, x, const_int_for_mode(t, SImode), nullptr, 0);
    ASSERT_NE(r, nullptr) << t;
    EXPECT_LE(insnCount(), 8) << t;
    for (uint32_t xv : xs) {
      uint64_t got = 0;
      // The result need not be a new register: for t = 0 it is a constant and for t = 1 it is x
      // itself. valueAfter copes with both, using x's mode when the result has none.
      ASSERT_TRUE(valueAfter(x, xv, r, &got)) << t;
      // Unsigned products give the right low bits for negative multipliers too: t = -1 and x = 3
      // give 0xfffffffd, which is -3.
      ASSERT_EQ(uint32_t(got), uint32_t(xv * uint32_t(t))) << "t=" << t << " x=" << xv;
    }
    // Empties the chain, so that the next multiplier's insn count starts from 0 and runChain
    // executes only its own insns.
    truncate_insn_chain_after(nullptr);
  }
}

TEST_F(Expmed, MultiplicationShapes) {
  struct Case {
    int64_t t;
    int insns;
    const char* has;
  };
  const Case cases[] = {
      {2, 1, "(plus:SI (reg:SI 24) (reg:SI 24))"},
      {16, 1, "(ashift:SI (reg:SI 24) ( 4))"},
      {-1, 1, "(neg:SI (reg:SI 24))"},
      {3, 3, "plus:SI"},
      {5, 3, "(ashift:SI"},
      // No sequence is cheaper than 24: the multiply insn.
      {0x12345679, 1, "(mult:SI (reg:SI 24) ("},
  };
  for (const Case& c : cases) {
    rtx x = reg(SImode);
    // The expected strings spell out register 24, the first one handed out after a reset. That is
    // why the function state is set up anew after each case.
    ASSERT_EQ(REGNO(x), 24u);
    rtx r = expand_mult(SImode, x, get_const_int(c.t), nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(insnCount(), c.insns) << c.t;
    EXPECT_THAT(chain(), HasSubstr(c.has)) << c.t;
    reset_function_state();
    init_emit();
    init_temp_slot_table();
  }
  rtx x = reg(SImode);
  // Multiplying by 0 or 1 must return the shared constant or x itself, compared by pointer,
  // without emitting an insn.
  EXPECT_EQ(expand_mult(SImode, x, const0_rtx(), nullptr, 0), const0_rtx());
  EXPECT_EQ(expand_mult(SImode, x, const1_rtx(), nullptr, 0), x);
  EXPECT_EQ(insnCount(), 0);
  // x took number 24 after the last reset, so this register is 25. Doubling a float is expected as
  // an addition of the register to itself.
  rtx f = reg(SFmode);
  rtx two = make_const_double_real(SFmode, rtl_real_constant(2));
  ASSERT_NE(expand_mult(SFmode, f, two, nullptr, 0), nullptr);
  EXPECT_THAT(chain(), HasSubstr("(plus:SF (reg:SF 25) (reg:SF 25))"));
  ASSERT_NE(expand_mult(SFmode, two, f, nullptr, 0), nullptr);
  EXPECT_THAT(chain(), HasSubstr("(plus:SF (reg:SF 25) (reg:SF 25))"));
  // Under the trapping option a signed negation has no insn in SI: its
  // library road fails the compile rather than giving no value.
  st->options.words.flag_trapv = 1;
  EXPECT_THAT(failure([&] { expand_mult(SImode, reg(SImode), get_const_int(-1), nullptr, 0); }),
              HasSubstr("emit_library_call_value"));
  EXPECT_THAT(failure([&] { expand_divmod(0, tree_code::trunc_div_expr, SImode, reg(SImode), get_const_int(-1), nullptr, 0); }),
              HasSubstr("emit_library_call_value"));
  // The option lives in the compile's record, so it is put back before the vector product is
  // tried.
  st->options.words.flag_trapv = 0;
  // A vector product the tables have no insn for: the compile fails.
  EXPECT_THAT(failure([&] { expand_mult(V4SImode, reg(V4SImode), reg(V4SImode), nullptr, 0); }),
              HasSubstr("expand_mult"));
}

// q = x / d from each multiplier, post shift and high bit, with the exact
// 64-bit high part of the product, on sampled x.
TEST_F(Expmed, UnsignedMultipliersDivideExactly) {
  uint64_t m = 0;
  int32_t post = 0, lg = 0;
  // For d = 3 the multiplier is 0xaaaaaaab with a post shift of 1. With x = 7 the high half of the
  // product is 4, and 4 >> 1 gives the quotient 2.
  EXPECT_EQ(choose_multiplier(3, 32, 32, &m, &post, &lg), 0);
  EXPECT_EQ(m, ((uint64_t(1) << 33) + 1) / 3);
  EXPECT_EQ(post, 1);
  EXPECT_EQ(lg, 2);

  std::vector<uint64_t> ds;
  // Powers of two are shifts and never reach a multiplier.
  for (uint64_t d = 3; d <= 3000; ++d)
    if (d & (d - 1)) ds.push_back(d);
  std::mt19937 gen(5);
  // The random shift spreads the divisors over many magnitudes, and the | 3 keeps them at 3 or
  // more and off the powers of two.
  for (int i = 0; i < 500; ++i) ds.push_back((gen() >> (gen() % 30)) | 3);
  for (int i = 0; i < 200; ++i) ds.push_back((gen() >> 1) | 3);
  for (uint64_t d : {0x7fffffffull, 0x80000001ull, 0xfffffffeull, 0xffffffffull}) ds.push_back(d);
  const std::vector<uint32_t> xs = samples32(40);
  for (uint64_t d : ds) {
    // A nonzero return stands for a further bit 32 above m, making the true multiplier 2^32 + m; m
    // itself must still fit in 32 bits.
    const int32_t high = choose_multiplier(d, 32, 32, &m, &post, &lg);
    ASSERT_LT(m, uint64_t(1) << 32) << d;
    int32_t pre = 0;
    // An even divisor can avoid the extra bit: its factors of two are shifted out of x first,
    // which leaves x with only 32 - pre significant bits. For d = 14 with the bit set, pre is 1
    // and the second call asks for 7 at 31 bits. That call replaces m and post.
    if (high && !(d & 1)) {
      pre = __builtin_ctzll(d);
      ASSERT_EQ(choose_multiplier(d >> pre, 32, 32 - pre, &m, &post, &lg), 0) << d;
    }
    std::vector<uint32_t> values = xs;
    // Quotients change at multiples of d, so the values beside them are the likeliest to go wrong.
    // The last one is the largest multiple in 32 bits, 4294967290 for d = 10. A 2 * d beyond 32
    // bits wraps and is still a valid x.
    for (uint64_t k : {uint64_t(d - 1), d, uint64_t(d + 1), uint64_t(2 * d - 1), uint64_t(2 * d), uint64_t(0xffffffffull - (0xffffffffull % d))}) values.push_back(uint32_t(k));
    for (uint32_t xv : values) {
      uint64_t q;
      if (high && (d & 1)) {
        // The true high part is t1 + x, which can need 33 bits, so half of it is formed as t1 + (x
        // - t1) / 2 and the post shift is one less. For d = 7, m is 0x24924925 and post is 3: x =
        // 100 gives t1 = 14, then 14 + 43 = 57, and 57 >> 2 is 14.
        const uint64_t t1 = (uint64_t(xv) * m) >> 32;
        q = (t1 + ((uint64_t(xv) - t1) >> 1)) >> (post - 1);
      } else {
        q = ((uint64_t(xv >> pre) * m) >> 32) >> post;
      }
      ASSERT_EQ(q, uint64_t(xv) / d) << "d=" << d << " x=" << xv;
    }
  }
}

TEST_F(Expmed, SignedMultipliersDivideExactly) {
  std::vector<int64_t> ds;
  for (int64_t d = 3; d <= 2000; ++d)
    if (d & (d - 1)) ds.push_back(d);
  std::mt19937 gen(9);
  for (int i = 0; i < 300; ++i) {
    const int64_t d = int64_t(gen() >> 2) | 3;
    if (d & (d - 1)) ds.push_back(d);
  }
  const std::vector<uint32_t> xs = samples32(40);
  for (int64_t d : ds) {
    for (int64_t sd : {d, -d}) {
      uint64_t m = 0;
      int32_t post = 0, lg = 0;
      // A precision of 31 is enough, since the sign takes one of the 32 bits.
      choose_multiplier(uint64_t(d), 32, 31, &m, &post, &lg);
      const bool wide = m >= (uint64_t(1) << 31);
      // A multiplier of 2^31 or more does not fit a signed 32-bit operand, so it is used as m -
      // 2^32 and x is added back to the high part. For d = 7, m is 0x92492493 and post is 2: x =
      // 100 gives -43, then 57, and 57 >> 2 is 14.
      const int64_t ms = wide ? int64_t(m) - (int64_t(1) << 32) : int64_t(m);
      for (uint32_t xv : xs) {
        const int64_t x = int32_t(xv);
        int64_t t1 = (x * ms) >> 32;
        if (wide) t1 += x;
        // The shifts round down while division rounds toward zero. x >> 31 is -1 for a negative x,
        // so subtracting it adds the missing 1: for -7 / 3 the high part is -3 and the quotient
        // -2.
        const int64_t q0 = (t1 >> post) - (x >> 31);
        const int64_t q = sd < 0 ? -q0 : q0;
        ASSERT_EQ(int32_t(q), int32_t(x / sd)) << "d=" << sd << " x=" << x;
      }
    }
  }
}

TEST_F(Expmed, ChooseMultiplierPreconditions) {
  uint64_t m;
  int32_t post, lg;
  EXPECT_THAT(failure([&] { choose_multiplier(0, 32, 32, &m, &post, &lg); }), HasSubstr("choose_multiplier"));
  // 2^40 does not fit the 32-bit width passed with it, so it is refused just as 0 is.
  EXPECT_THAT(failure([&] { choose_multiplier(uint64_t(1) << 40, 32, 32, &m, &post, &lg); }),
              HasSubstr("choose_multiplier"));
}

// Divisions by constants that need no high part and no branch, run on
// sampled values.
TEST_F(Expmed, DivisionsByConstants) {
  struct Case {
    bool remainder, isUnsigned;
    int64_t d;
    const char* has;
  };
  // Signed division by a power of two needs more than a shift: -9 >> 3 is -2 while -9 / 8 is -1.
  // The negative samples catch an expansion that lacks the correction.
  const Case cases[] = {
      {false, true, 8, "(lshiftrt:SI (reg:SI 24) ( 3))"},
      {true, true, 8, "(and:SI (reg:SI 24) ( 7))"},
      {false, true, 1, ""},
      {true, true, 1, ""},
      {false, false, 2, "(ashiftrt:SI"},
      {false, false, 8, "(ashiftrt:SI"},
      {false, false, -8, "(neg:SI"},
      {false, false, -2, "(neg:SI"},
      {false, false, -1, "(neg:SI (reg:SI 24))"},
      {true, false, -1, ""},
      {false, false, int64_t(-0x80000000ll), ""},
      {false, true, 0x40000000, "( 30)"},
  };
  const std::vector<uint32_t> xs = samples32(30);
  for (const Case& c : cases) {
    // The strings above name register 24, so numbering must restart before each case.
    reset_function_state();
    init_emit();
    init_temp_slot_table();
    rtx x = reg(SImode);
    rtx r = expand_divmod(c.remainder, c.remainder ? tree_code::trunc_mod_expr : tree_code::trunc_div_expr, SImode, x,
                          const_int_for_mode(c.d, SImode), nullptr, c.isUnsigned);
    ASSERT_NE(r, nullptr) << c.d;
    for (uint32_t xv : xs) {
      uint64_t got = 0;
      ASSERT_TRUE(valueAfter(x, xv, r, &got)) << c.d;
      uint32_t want;
      if (c.isUnsigned) {
        const uint32_t d = uint32_t(c.d);
        want = c.remainder ? xv % d : xv / d;
      } else {
        // The reference works in 64 bits because -2^31 / -1 overflows in 32. Here it gives 2^31,
        // which the casts wrap back to 0x80000000.
        const int64_t a = int32_t(xv);
        want = uint32_t(int32_t(c.remainder ? a % c.d : a / c.d));
      }
      ASSERT_EQ(uint32_t(got), want) << "d=" << c.d << " x=" << int32_t(xv) << " rem=" << c.remainder;
    }
    EXPECT_THAT(chain(), HasSubstr(c.has)) << c.d;
  }
}

// Quotients that would need the high half of a 64-bit product, or a
// branch, or divide by 0: the compile fails; no quotient is made up.
TEST_F(Expmed, DivisionsThisTargetCannotExpandFail) {
  struct Case {
    bool remainder, isUnsigned;
    int64_t d;
  };
  const Case cases[] = {
      {false, true, 7}, {false, true, 10}, {false, false, 7}, {true, true, 7},
      {false, true, 0}, {false, false, 0}, {true, false, 0}, {true, false, 4},
  };
  for (const Case& c : cases) {
    const std::string report = failure([&] {
      expand_divmod(c.remainder, c.remainder ? tree_code::trunc_mod_expr : tree_code::trunc_div_expr, SImode,
                    reg(SImode), get_const_int(c.d), nullptr, c.isUnsigned);
    });
    EXPECT_NE(report, "") << c.d;
    // A failed expansion may already have emitted insns; dropping them lets the later check for an
    // empty chain speak only of the highpart calls.
    truncate_insn_chain_after(nullptr);
  }
  // SI's next wider mode has SI's size: no exact high part exists, so none
  // is given, whatever the budget, and nothing is emitted.
  EXPECT_EQ(expand_mult_highpart(SImode, reg(SImode), get_const_int(0x2aaaaaab), nullptr, 1, 10000), nullptr);
  EXPECT_EQ(expand_mult_highpart(SImode, reg(SImode), get_const_int(-0x55555555), nullptr, 0, 10000), nullptr);
  EXPECT_EQ(insnCount(), 0);
  EXPECT_THAT(failure([&] { expand_mult_highpart(SFmode, reg(SFmode), get_const_int(3), nullptr, 1, 100); }),
              HasSubstr("expand_mult_highpart"));
  EXPECT_THAT(failure([&] {
                expand_divmod(0, tree_code::floor_div_expr, SImode, reg(SImode), get_const_int(4), nullptr, 1);
              }),
              HasSubstr("expand_divmod"));
}

TEST_F(Expmed, Shifts) {
  rtx x = reg(SImode);
  // A count of 0 returns the operand itself, with no copy and no insn.
  EXPECT_EQ(expand_shift(tree_code::lshift_expr, SImode, x, count(0), nullptr, 0), x);
  EXPECT_EQ(insnCount(), 0);
  struct Case {
    tree_code code;
    int64_t n;
    bool isUnsigned;
    int insns;
    const char* has;
  };
  // A left shift by 1 is expected as x + x, in line with the measured costs of 4 for an add and 8
  // for a shift. A rotate takes three insns, two opposite shifts and an ior: rotating by 5 pairs
  // it with a shift by 32 - 5 = 27.
  const Case cases[] = {
      {tree_code::lshift_expr, 1, false, 1, "(plus:SI (reg:SI 24) (reg:SI 24))"},
      {tree_code::lshift_expr, 3, false, 1, "(ashift:SI (reg:SI 24) ( 3))"},
      {tree_code::rshift_expr, 5, true, 1, "(lshiftrt:SI (reg:SI 24) ( 5))"},
      {tree_code::rshift_expr, 5, false, 1, "(ashiftrt:SI (reg:SI 24) ( 5))"},
      {tree_code::lrotate_expr, 5, true, 3, "(lshiftrt:SI (reg:SI 24) ( 27))"},
      {tree_code::rrotate_expr, 5, true, 3, "(ashift:SI (reg:SI 24) ( 27))"},
      {tree_code::lrotate_expr, 31, true, 3, "ior:SI"},
  };
  const std::vector<uint32_t> xs = samples32(10);
  for (const Case& c : cases) {
    rtx r = expand_shift(c.code, SImode, x, count(c.n), nullptr, c.isUnsigned);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(insnCount(), c.insns) << c.n;
    for (uint32_t xv : xs) {
      uint64_t got = 0;
      ASSERT_TRUE(valueAfter(x, xv, r, &got));
      const uint32_t n = uint32_t(c.n);
      uint32_t want = 0;
      switch (c.code) {
        case tree_code::lshift_expr: want = xv << n; break;
        case tree_code::rshift_expr: want = c.isUnsigned ? xv >> n : uint32_t(int32_t(xv) >> n); break;
        // The rotate counts in the table are 5 and 31, so 32 - n stays between 1 and 31 and
        // neither shift here is undefined.
        case tree_code::lrotate_expr: want = (xv << n) | (xv >> (32 - n)); break;
        default: want = (xv >> n) | (xv << (32 - n)); break;
      }
      ASSERT_EQ(uint32_t(got), want) << c.n << " x=" << xv;
    }
    EXPECT_THAT(chain(), HasSubstr(c.has));
  }
  // A shift of a vector by a vector of counts: no table has an insn.
  EXPECT_THAT(failure([&] {
                expand_shift(tree_code::lshift_expr, V4SImode, reg(V4SImode),
                             var("c", b->glslTypes.vectors[3 + 4 - 2]), nullptr, 0);
              }),
              Not(""));
}

TEST_F(Expmed, TreesOfRtl) {
  // The same constant -1 is read through the type: the unsigned tree gets a high word of 0 and the
  // signed one a high word of -1.
  tree u = tree_of_rtx(uintType, get_const_int(-1));
  tree s = tree_of_rtx(intType, get_const_int(-1));
  ASSERT_EQ(tree_code_of(u), tree_code::integer_cst);
  EXPECT_EQ(tree_as<tree_int_cst>(u)->high, 0);
  EXPECT_EQ(tree_as<tree_int_cst>(s)->high, -1);
  rtx x = reg(SImode);
  tree sum = tree_of_rtx(intType, new_rtx_ee(PLUS, SImode, x, get_const_int(4)));
  ASSERT_EQ(tree_code_of(sum), tree_code::plus_expr);
  tree v = tree_operand(sum, 0);
  ASSERT_EQ(tree_code_of(v), tree_code::var_decl);
  // The variable made for a register refers to that very register, so expanding the tree again
  // would reach the same x.
  EXPECT_EQ(decl_rtl_of(v), x);
  // Operations on constants are folded while the tree is built: 8 >> 3 gives the constant 1, and
  // the negation of 5 below gives -5 instead of a negate node.
  EXPECT_TRUE(tree_is_integer_one(tree_of_rtx(intType, new_rtx_ee(LSHIFTRT, SImode, get_const_int(8), get_const_int(3)))));
  tree neg = tree_of_rtx(intType, new_rtx_e(NEG, SImode, get_const_int(5)));
  ASSERT_EQ(tree_code_of(neg), tree_code::integer_cst);
  EXPECT_EQ(int64_t(tree_as<tree_int_cst>(neg)->low), -5);
  tree f = tree_of_rtx(floatType, make_const_double_real(SFmode, rtl_real_constant(2)));
  EXPECT_EQ(tree_code_of(f), tree_code::real_cst);
}

}  // namespace
}  // namespace qmtest
