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
      if (pat->code != SET) return false;
      rtx dest = XEXP(pat, 0);
      rtl_value v = ev.eval(XEXP(pat, 1), GET_MODE(dest));
      if (!v.defined) return false;
      if (dest->code == REG) {
        ev.setReg(REGNO(dest), v.c[0], v.c[1], v.c[2], v.c[3]);
        continue;
      }
      // A field of an integer register (a word of it, or bits of a word):
      // the other bits stay.
      uint32_t pos = 0, size = GET_MODE_BITSIZE(GET_MODE(dest));
      if (dest->code == ZERO_EXTRACT) {
        if (XEXP(dest, 1)->code != CONST_INT || XEXP(dest, 2)->code != CONST_INT) return false;
        size = uint32_t(INTVAL(XEXP(dest, 1)));
        pos = uint32_t(INTVAL(XEXP(dest, 2)));
        dest = XEXP(dest, 0);
      }
      if (dest->code == SUBREG) {
        pos += 8 * uint32_t(SUBREG_BYTE(dest));
        dest = SUBREG_REG(dest);
      }
      if (dest->code != REG || mode_is_vector(GET_MODE(dest)) || size == 0 || pos + size > 128) return false;
      // A register not yet written reads as 0 here, so that one filled word
      // by word can be followed.
      rtl_value old = ev.eval(dest, GET_MODE(dest));
      if (!old.defined) old.c[0] = 0;
      const u128 mask = (size >= 128 ? ~u128(0) : (u128(1) << size) - 1) << pos;
      ev.setReg(REGNO(dest), (old.c[0] & ~mask) | ((v.c[0] << pos) & mask));
    }
    return true;
  }

  // The value of result after the chain has run with the register x set.
  static bool valueAfter(rtx x, u128 xValue, rtx result, uint64_t* out, rtx y = nullptr, u128 yValue = 0) {
    u128 wide = 0;
    if (!valueAfterWide(x, xValue, result, &wide, y, yValue)) return false;
    *out = uint64_t(wide);
    return true;
  }
  static bool valueAfterWide(rtx x, u128 xValue, rtx result, u128* out, rtx y = nullptr, u128 yValue = 0) {
    RtlEvaluator ev;
    ev.setReg(REGNO(x), xValue);
    if (y) ev.setReg(REGNO(y), yValue);
    if (!runChain(ev)) return false;
    rtl_value v = ev.eval(result, GET_MODE(result) != VOIDmode ? GET_MODE(result) : GET_MODE(x));
    if (!v.defined) return false;
    *out = v.c[0];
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
