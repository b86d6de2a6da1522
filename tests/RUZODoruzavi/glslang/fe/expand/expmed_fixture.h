// Multiplication, division, shifts, bit fields, store-flag and conditional
// jumps: the values fixture with the operation tables and the cost tables
// of a compile, and the insn chain run on the reference evaluator.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "fe/dojump.h"
#include "fe/expmed.h"
#include "fe/rtl_expansion.h"
#include "../rtl_evaluator.h"
#include "values_fixture.h"

namespace qmtest {

class ExpmedTest : public ExpandValuesTest {
 protected:
  void SetUp() override {
    ExpandValuesTest::SetUp();
    init_operation_tables();
    init_expmed_costs();
    reset_expmed_costs();
  }
  void TearDown() override {
    reset_expmed_costs();
    release_operation_tables();
    ExpandValuesTest::TearDown();
  }

  rtx reg(machine_mode mode) { return gen_reg_rtx(mode); }
  rtx cint(int64_t v) { return get_const_int(v); }

  // Runs the chain's sets of registers on the evaluator, in order; false
  // at a set it cannot follow.
  static bool runChain(RtlEvaluator& ev) {
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code != INSN) continue;
      rtx pat = PATTERN(insn);
      if (pat->code != SET || XEXP(pat, 0)->code != REG) return false;
      rtx dest = XEXP(pat, 0);
      rtl_value v = ev.eval(XEXP(pat, 1), GET_MODE(dest));
      if (!v.defined) return false;
      ev.setReg(REGNO(dest), v.c[0], v.c[1], v.c[2], v.c[3]);
    }
    return true;
  }

  // The value of result after the chain has run with the register x set.
  static bool valueAfter(rtx x, uint64_t xValue, rtx result, uint64_t* out) {
    RtlEvaluator ev;
    ev.setReg(REGNO(x), xValue);
    if (!runChain(ev)) return false;
    rtl_value v = ev.eval(result, GET_MODE(x));
    if (!v.defined) return false;
    *out = uint64_t(v.c[0]);
    return true;
  }

  // 32-bit values that reach the edges of every operation.
  static std::vector<uint32_t> samples32(int random, uint32_t seed = 118) {
    std::vector<uint32_t> v = {0, 1, 2, 3, 7, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff,
                               0x55555555, 0xaaaaaaaa, 0x12345678, 1000000007};
    std::mt19937 gen(seed);
    for (int i = 0; i < random; ++i) v.push_back(uint32_t(gen()));
    return v;
  }
};

}  // namespace qmtest
