// The GPU target's registers and classes, the per-compile class and mode
// tables, and the classification and cost of addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "rtl_fixture.h"

namespace qmtest {
namespace {

class TargetRegs : public RtlTest {
 protected:
  crx_target_band& t() { return st->target; }
  rtx reg(uint32_t n) { return make_raw_reg(SImode, n); }
};

TEST_F(TargetRegs, NamesAndClassesOfTheRegisters) {
  EXPECT_STREQ(crx_register_names[0], "r0");
  EXPECT_STREQ(crx_register_names[13], "r13");
  EXPECT_STREQ(crx_register_names[14], "ra");
  EXPECT_STREQ(crx_register_names[15], "sp");
  EXPECT_STREQ(crx_register_names[18], "cc");
  EXPECT_STREQ(crx_class_names[GENERAL_REGS], "GENERAL_REGS");
  for (uint32_t r = 0; r < 24; ++r) {
    const crx_reg_class expected = r <= 14 ? NOSP_REGS : r == 15 ? GENERAL_REGS : NO_REGS;
    EXPECT_EQ(crx_class_of_hard_register(r), expected) << r;
  }
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    EXPECT_EQ(crx_vector_mode_p(mode), (m >= 12 && m <= 17) || (m >= 27 && m <= 29)) << m;
    EXPECT_TRUE(crx_register_accepts_mode(3, mode));
  }
}

TEST_F(TargetRegs, ClassTables) {
  const uint32_t sizes[] = {0, 1, 1, 2, 15, 16, 19};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(t().classSizes[c], sizes[c]) << crx_class_names[c];
  EXPECT_EQ(t().classSets[ALL_REGS], 0x7FFFFu);
  EXPECT_EQ(t().fixedSet, (1u << 15) | (1u << 18));
  EXPECT_EQ(t().fixed[15], 1);
  EXPECT_EQ(t().fixed[14], 0);

  struct Pair {
    crx_reg_class a, b, sub, super;
  };
  const Pair pairs[] = {
      {LO_REGS, HI_REGS, HILO_REGS, HILO_REGS},
      {LO_REGS, NOSP_REGS, NOSP_REGS, ALL_REGS},
      {NOSP_REGS, GENERAL_REGS, GENERAL_REGS, GENERAL_REGS},
      {NO_REGS, NO_REGS, NO_REGS, NO_REGS},
      {HILO_REGS, GENERAL_REGS, GENERAL_REGS, ALL_REGS},
      {ALL_REGS, LO_REGS, ALL_REGS, ALL_REGS},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << crx_class_names[p.a] << ", " << crx_class_names[p.b]);
    EXPECT_EQ(t().subunions[p.a][p.b], p.sub);
    EXPECT_EQ(t().superunions[p.a][p.b], p.super);
  }

  auto list = [&](int c) {
    std::string out;
    for (int i = 0; i < 7 && t().subclasses[c][i] != 7; ++i) out += std::to_string(t().subclasses[c][i]);
    return out;
  };
  EXPECT_EQ(list(HILO_REGS), "12");
  EXPECT_EQ(list(GENERAL_REGS), "4");
  EXPECT_EQ(list(ALL_REGS), "12345");
  for (int c : {NO_REGS, LO_REGS, HI_REGS, NOSP_REGS}) EXPECT_EQ(list(c), "") << c;
}

TEST_F(TargetRegs, ModeTables) {
  struct Row {
    machine_mode mode;
    uint32_t registers;
    bool lo, hilo, nosp;
  };
  const Row rows[] = {
      {VOIDmode, 0, true, true, true},     {BLKmode, 0, true, true, true},
      {SFmode, 1, true, true, true},       {DFmode, 1, true, true, true},
      {DImode, 2, false, true, true},      {V3SFmode, 3, false, false, true},
      {V4SFmode, 4, false, false, true},   {V2V2SFmode, 8, false, false, true},
      {V3V4DFmode, 12, false, false, true}, {V4V4SFmode, 16, false, false, false},
      {V4V2DFmode, 16, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(GET_MODE_NAME(r.mode));
    EXPECT_EQ(crx_registers_for_mode(0, r.mode), r.registers);
    EXPECT_EQ(crx_registers_for_mode(18, r.mode), r.registers);
    EXPECT_EQ(t().classHoldsMode[LO_REGS][r.mode], r.lo);
    EXPECT_EQ(t().classHoldsMode[HI_REGS][r.mode], r.lo);
    EXPECT_EQ(t().classHoldsMode[HILO_REGS][r.mode], r.hilo);
    EXPECT_EQ(t().classHoldsMode[NOSP_REGS][r.mode], r.nosp);
    EXPECT_EQ(t().classHoldsMode[GENERAL_REGS][r.mode], 1);
    EXPECT_EQ(t().classHoldsMode[ALL_REGS][r.mode], 1);
    EXPECT_EQ(t().classHoldsMode[NO_REGS][r.mode], 0);
  }
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) EXPECT_EQ(t().modeHasRegisters[m], 1) << m;
  for (uint32_t r = 0; r < 19; ++r) {
    EXPECT_EQ(hard_reg_natural_mode(r), STmode) << r;
    EXPECT_EQ(GET_MODE(rtl_hard_reg(r)), STmode);
  }
  EXPECT_EQ(widest_mode_in_registers(0, 4), TImode) << "the integer class first";
  EXPECT_EQ(widest_mode_in_registers(0, 2), DImode);
  EXPECT_EQ(widest_mode_in_registers(0, 3), V3SFmode);
  EXPECT_EQ(widest_mode_in_registers(0, 8), V2V2SFmode) << "matrices by the scan";
  EXPECT_EQ(widest_mode_in_registers(0, 5), VOIDmode);
  EXPECT_EQ(widest_mode_in_registers(19, 1), VOIDmode);
}

TEST_F(TargetRegs, ResetsClearTheTables) {
  clear_register_mode_tables();
  EXPECT_EQ(crx_registers_for_mode(0, SFmode), 0u);
  EXPECT_EQ(t().naturalMode[5], 0);
  reset_reg_class_data();
  EXPECT_EQ(t().classSizes[ALL_REGS], 0u);
  EXPECT_EQ(t().fixed[15], 0);
  EXPECT_EQ(t().modeHasRegisters[SFmode], 0);
  EXPECT_EQ(t().classSets[ALL_REGS], 0x7FFFFu) << "the class sets stay";
  init_reg_class_sets();
  init_register_mode_tables();
  init_reg_class_tables();
  EXPECT_EQ(t().classSizes[ALL_REGS], 19u);
}

TEST_F(TargetRegs, AddressKinds) {
  rtx r3 = reg(3), r5 = reg(5), r1 = reg(1);
  rtx sym = new_rtx_s00(SYMBOL_REF, SImode, "a");
  struct Case {
    const char* what;
    rtx x;
    crx_address_kind kind;
    rtx base, index, displacement;
    int32_t scale;
  };
  auto plus = [](rtx a, rtx b) { return new_rtx_ee(PLUS, SImode, a, b); };
  auto mult = [](rtx a, rtx b) { return new_rtx_ee(MULT, SImode, a, b); };
  rtx c8 = get_const_int(8), c4 = get_const_int(4);
  rtx big = get_const_int(4294967295LL);
  rtx vsym = new_rtx_ee(VERTICE_SYMBOL_REF, SImode, sym, r3);
  rtx sub = new_rtx_ei(SUBREG, SImode, make_raw_reg(V4SImode, 30), 4);
  const Case cases[] = {
      {"const_int 2^32-1", big, kCrxAbsolute, nullptr, nullptr, big, -1},
      {"const_int 2^32", get_const_int(4294967296LL), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"const_int -1", get_const_int(-1), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"symbol_ref", sym, kCrxAbsolute, nullptr, nullptr, sym, -1},
      {"vertice_symbol_ref", vsym, kCrxAbsolute, nullptr, nullptr, vsym, -1},
      {"reg", r1, kCrxBaseDisplacement, r1, nullptr, nullptr, -1},
      {"subreg", sub, kCrxBaseDisplacement, sub, nullptr, nullptr, -1},
      {"reg + reg", plus(r3, r5), kCrxBaseIndex, r5, r3, nullptr, 1},
      {"reg + int", plus(r3, c8), kCrxBaseDisplacement, r3, nullptr, c8, -1},
      {"reg * 4 + reg", plus(mult(r3, c4), r5), kCrxBaseIndex, r5, r3, nullptr, 4},
      {"reg * 3 + reg", plus(mult(r3, get_const_int(3)), r5), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"(reg + reg) + 8", plus(plus(r3, r5), c8), kCrxBaseIndex, r5, r3, c8, 1},
      {"(reg * 8 + reg) + 4", plus(plus(mult(r3, c8), r5), c4), kCrxBaseIndex, r5, r3, c4, 8},
      {"(int + reg) + 4", plus(plus(c8, r5), c4), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"symbol + 4", plus(sym, c4), kCrxBaseDisplacement, sym, nullptr, c4, -1},
      {"4 + reg", plus(c4, r1), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"reg + symbol", plus(r1, sym), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
      {"mem", make_mem(SImode, r1), kCrxNotAnAddress, nullptr, nullptr, nullptr, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    crx_address a{r1, r1, r1, 99};
    EXPECT_EQ(crx_split_address(k.x, &a), k.kind);
    EXPECT_EQ(a.base, k.base);
    EXPECT_EQ(a.index, k.index);
    EXPECT_EQ(a.displacement, k.displacement);
    EXPECT_EQ(a.scale, k.scale);
    EXPECT_EQ(crx_address_is_legitimate(SFmode, k.x, false), k.kind != kCrxNotAnAddress);
    EXPECT_EQ(crx_strict_address_is_legitimate(V4SFmode, k.x), k.kind != kCrxNotAnAddress);
  }
  EXPECT_EQ(crx_split_address(nullptr, nullptr), kCrxNotAnAddress);
}

TEST_F(TargetRegs, AddressCosts) {
  rtx r1 = reg(1);
  auto plus = [](rtx a, rtx b) { return new_rtx_ee(PLUS, SImode, a, b); };
  struct Case {
    const char* what;
    rtx x;
    int32_t cost;
  };
  const Case cases[] = {
      {"reg", r1, 3},
      {"reg + 16", plus(r1, get_const_int(16)), 3},
      {"reg + 5", plus(r1, get_const_int(5)), 5},
      {"reg + -4", plus(r1, get_const_int(-4)), 3},
      {"symbol", new_rtx_s00(SYMBOL_REF, SImode, "s"), 6},
      {"const_int 48", get_const_int(48), 4},
      {"reg + reg", plus(r1, reg(2)), 3},
  };
  for (const Case& k : cases) EXPECT_EQ(crx_address_cost(k.x), k.cost) << k.what;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { crx_address_cost(get_const_int(-1)); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in crx_address_cost, at"));
}

}  // namespace
}  // namespace qmtest
