// The GPU target's registers and classes, the per-compile class and mode
// tables, and the classification and cost of addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {
namespace {

// Checks the register description of the target, first the fixed names and classes, then the
// tables that each compile builds from them, and last the splitting and pricing of addresses. The
// RtlTest set-up has the tables filled before a test body starts, so most tests only read them
// through t(). One test clears and rebuilds them, and the address tests parse their input from RTL
// text with readRtl.
class TargetRegs : public RtlTest {
 protected:
  // Returns a reference to the current compile's band, so a test that resets the tables sees the
  // change at its next read.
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
  // Runs past the 19 registers on purpose: 19 to 23 have to answer NO_REGS as well. So do 16 to
  // 18, although LO_REGS and HI_REGS are not empty; register 15, the stack pointer, is what sets
  // GENERAL_REGS apart from NOSP_REGS.
  for (uint32_t r = 0; r < 24; ++r) {
    const crx_reg_class expected = r <= 14 ? NOSP_REGS : r == 15 ? GENERAL_REGS : NO_REGS;
    EXPECT_EQ(crx_class_of_hard_register(r), expected) << r;
  }
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    // Compares by enumerator number, so a machine mode inserted before these ranges shifts them
    // and this line has to follow.
    EXPECT_EQ(crx_vector_mode_p(mode), (m >= 12 && m <= 17) || (m >= 27 && m <= 29)) << m;
    EXPECT_TRUE(crx_register_accepts_mode(3, mode));
  }
}

TEST_F(TargetRegs, ClassTables) {
  const uint32_t sizes[] = {0, 1, 1, 2, 15, 16, 19};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(t().classSizes[c], sizes[c]) << crx_class_names[c];
  // Nineteen low bits, one per register, in step with the size of 19 above.
  EXPECT_EQ(t().classSets[ALL_REGS], 0x7FFFFu);
  // Bits 15 and 18 are sp and cc; the byte array checked next has to agree with this mask.
  EXPECT_EQ(t().fixedSet, (1u << 15) | (1u << 18));
  EXPECT_EQ(t().fixed[15], 1);
  EXPECT_EQ(t().fixed[14], 0);

  struct Pair {
    crx_reg_class a, b, sub, super;
  };
  // The third entry is the largest class inside the union of the first two, the fourth the
  // smallest class that covers it. LO_REGS with NOSP_REGS makes 16 registers that no class matches
  // exactly, so the answers are NOSP_REGS with 15 below and ALL_REGS with 19 above.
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

  // Joins the class numbers of a row up to the 7 that ends it, 7 being one past the last class.
  // HILO_REGS gives "12", its two one-register classes; neither the class itself nor NO_REGS is
  // listed, so ALL_REGS gives "12345".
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
  // A class holds a mode when it has enough registers for it. DImode needs 2, which rules out
  // LO_REGS with 1 but not HILO_REGS with 2; V3V4DFmode needs 12 and fits the 15 of NOSP_REGS;
  // V4V4SFmode needs 16 and fits only GENERAL_REGS and ALL_REGS.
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
    // The count does not depend on the starting register, even for the last one, where a wide mode
    // would run past the end.
    EXPECT_EQ(crx_registers_for_mode(18, r.mode), r.registers);
    EXPECT_EQ(t().classHoldsMode[LO_REGS][r.mode], r.lo);
    EXPECT_EQ(t().classHoldsMode[HI_REGS][r.mode], r.lo);
    EXPECT_EQ(t().classHoldsMode[HILO_REGS][r.mode], r.hilo);
    EXPECT_EQ(t().classHoldsMode[NOSP_REGS][r.mode], r.nosp);
    EXPECT_EQ(t().classHoldsMode[GENERAL_REGS][r.mode], 1);
    EXPECT_EQ(t().classHoldsMode[ALL_REGS][r.mode], 1);
    // NO_REGS holds no mode, not even VOIDmode and BLKmode, whose count of 0 would fit its size of
    // 0.
    EXPECT_EQ(t().classHoldsMode[NO_REGS][r.mode], 0);
  }
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) EXPECT_EQ(t().modeHasRegisters[m], 1) << m;
  for (uint32_t r = 0; r < 19; ++r) {
    EXPECT_EQ(hard_reg_natural_mode(r), STmode) << r;
    EXPECT_EQ(GET_MODE(rtl_hard_reg(r)), STmode);
  }
  // V4SFmode takes 4 registers too, so this pins the search order.
  EXPECT_EQ(widest_mode_in_registers(0, 4), TImode) << "the integer class first";
  EXPECT_EQ(widest_mode_in_registers(0, 2), DImode);
  EXPECT_EQ(widest_mode_in_registers(0, 3), V3SFmode);
  EXPECT_EQ(widest_mode_in_registers(0, 8), V2V2SFmode) << "matrices by the scan";
  // The count has to match exactly: no mode takes 5 registers, and the search does not fall back
  // to one of 4.
  EXPECT_EQ(widest_mode_in_registers(0, 5), VOIDmode);
  EXPECT_EQ(widest_mode_in_registers(19, 1), VOIDmode);
}

TEST_F(TargetRegs, ResetsClearTheTables) {
  // Clears just the register counts and natural modes; the class sizes, fixed flags and
  // modeHasRegisters go with the second reset.
  clear_register_mode_tables();
  EXPECT_EQ(crx_registers_for_mode(0, SFmode), 0u);
  EXPECT_EQ(t().naturalMode[5], 0);
  reset_reg_class_data();
  EXPECT_EQ(t().classSizes[ALL_REGS], 0u);
  EXPECT_EQ(t().fixed[15], 0);
  EXPECT_EQ(t().modeHasRegisters[SFmode], 0);
  EXPECT_EQ(t().classSets[ALL_REGS], 0x7FFFFu) << "the class sets stay";
  // The class sets and mode tables are rebuilt before the class tables, and the size of 19 shows
  // that the classes are filled again.
  init_reg_class_sets();
  init_register_mode_tables();
  init_reg_class_tables();
  EXPECT_EQ(t().classSizes[ALL_REGS], 19u);
}

TEST_F(TargetRegs, AddressKinds) {
  struct Case {
    const char* address;
    crx_address_kind kind;
    const char* base;  // the parts as text, "(nil)" when absent
    const char* index;
    const char* displacement;
    int32_t scale;
  };
  // Rows have to use this pointer for an absent part, since the checks below compare addresses,
  // not text. It carries the newline that rtlText gives for a null part.
  const char* const nil = "(nil)\n";
  // Constants are absolute from 0 up to 4294967295; one more, or -1, is refused. In a sum of two
  // registers the first is the index, with scale 1, and the second the base. Scales 4 and 8 pass
  // and 3 fails. Operand order matters: a register plus 8 splits, while 4 plus a register does
  // not.
  const Case cases[] = {
      {"( 4294967295)", kCrxAbsolute, nil, nil, "( 4294967295)", -1},
      {"( 4294967296)", kCrxNotAnAddress, nil, nil, nil, -1},
      {"( -1)", kCrxNotAnAddress, nil, nil, nil, -1},
      {"(symbol_ref:SI (\"a\"))", kCrxAbsolute, nil, nil, "(symbol_ref:SI (\"a\"))", -1},
      {"(label_ref 0)", kCrxAbsolute, nil, nil, "(label_ref 0)", -1},
      {"(const:SI (plus:SI (symbol_ref:SI (\"a\")) ( 4)))", kCrxAbsolute, nil, nil,
       "(const:SI (plus:SI (symbol_ref:SI (\"a\")) ( 4)))", -1},
      {"(vertice_symbol_ref:SI (symbol_ref:SI (\"v\")) (reg:SI 30))", kCrxAbsolute, nil, nil,
       "(vertice_symbol_ref:SI (symbol_ref:SI (\"v\")) (reg:SI 30))", -1},
      {"(reg:SI 1)", kCrxBaseDisplacement, "(reg:SI 1 r1)", nil, nil, -1},
      {"(subreg:SI (reg:V4SI 30) 4)", kCrxBaseDisplacement, "(subreg:SI (reg:V4SI 30) 4)", nil, nil, -1},
      {"(plus:SI (reg:SI 3) (reg:SI 5))", kCrxBaseIndex, "(reg:SI 5 r5)", "(reg:SI 3 r3)", nil, 1},
      {"(plus:SI (reg:SI 3) ( 8))", kCrxBaseDisplacement, "(reg:SI 3 r3)", nil, "( 8)", -1},
      {"(plus:SI (mult:SI (reg:SI 3) ( 4)) (reg:SI 5))", kCrxBaseIndex, "(reg:SI 5 r5)", "(reg:SI 3 r3)", nil, 4},
      {"(plus:SI (mult:SI (reg:SI 3) ( 3)) (reg:SI 5))", kCrxNotAnAddress, nil, nil, nil, -1},
      {"(plus:SI (plus:SI (reg:SI 3) (reg:SI 5)) ( 8))", kCrxBaseIndex, "(reg:SI 5 r5)", "(reg:SI 3 r3)", "( 8)", 1},
      {"(plus:SI (plus:SI (mult:SI (reg:SI 3) ( 8)) (reg:SI 5)) ( 4))", kCrxBaseIndex, "(reg:SI 5 r5)",
       "(reg:SI 3 r3)", "( 4)", 8},
      {"(plus:SI (plus:SI ( 8) (reg:SI 5)) ( 4))", kCrxNotAnAddress, nil, nil, nil, -1},
      {"(plus:SI (symbol_ref:SI (\"a\")) ( 4))", kCrxBaseDisplacement, "(symbol_ref:SI (\"a\"))", nil, "( 4)", -1},
      {"(plus:SI ( 4) (reg:SI 1))", kCrxNotAnAddress, nil, nil, nil, -1},
      {"(plus:SI (reg:SI 1) (symbol_ref:SI (\"a\")))", kCrxNotAnAddress, nil, nil, nil, -1},
      {"(mem:SI (reg:SI 1))", kCrxNotAnAddress, nil, nil, nil, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    rtx x = readRtl(k.address);
    // Every part starts with a wrong value, so the splitter has to overwrite all four, also when
    // it refuses the address: null parts and scale -1.
    crx_address a{x, x, x, 99};
    EXPECT_EQ(crx_split_address(x, &a), k.kind);
    auto text = [&](rtx part) {
      std::string t = rtlText(part);
      return part ? t + "\n" : t;
    };
    EXPECT_EQ(text(a.base), std::string(k.base == nil ? nil : std::string(k.base) + "\n"));
    EXPECT_EQ(text(a.index), std::string(k.index == nil ? nil : std::string(k.index) + "\n"));
    EXPECT_EQ(text(a.displacement),
              std::string(k.displacement == nil ? nil : std::string(k.displacement) + "\n"));
    EXPECT_EQ(a.scale, k.scale);
    EXPECT_EQ(crx_address_is_legitimate(SFmode, x, false), k.kind != kCrxNotAnAddress);
    // The strict check agrees even for rows with register 30, which lies past the 19 hard
    // registers.
    EXPECT_EQ(crx_strict_address_is_legitimate(V4SFmode, x), k.kind != kCrxNotAnAddress);
  }
  EXPECT_EQ(crx_split_address(nullptr, nullptr), kCrxNotAnAddress);
}

TEST_F(TargetRegs, AddressCosts) {
  struct Case {
    const char* address;
    int32_t cost;
  };
  // A displacement of 16 or -4 leaves a register's cost at 3 while 5 raises it to 5, and the
  // constants 48 and 49 differ by the same 2. A bare symbol is absolute and costs 6, but with 7
  // added it splits into base and displacement and costs 3.
  const Case cases[] = {
      {"(reg:SI 1)", 3},
      {"(plus:SI (reg:SI 1) ( 16))", 3},
      {"(plus:SI (reg:SI 1) ( 5))", 5},
      {"(plus:SI (reg:SI 1) ( -4))", 3},
      {"(symbol_ref:SI (\"s\"))", 6},
      {"( 48)", 4},
      {"( 49)", 6},
      {"(plus:SI (reg:SI 1) (reg:SI 2))", 3},
      {"(plus:SI (plus:SI (reg:SI 1) (reg:SI 2)) ( 36))", 3},
      {"(plus:SI (symbol_ref:SI (\"s\")) ( 7))", 3},
  };
  for (const Case& k : cases) EXPECT_EQ(crx_address_cost(readRtl(k.address)), k.cost) << k.address;
  testing::internal::CaptureStderr();
  // The constant -1 is no address, as the table of kinds shows, and pricing it ends in an internal
  // failure; escapable returns false because the call did not finish.
  EXPECT_FALSE(escapable([&] { crx_address_cost(get_const_int(-1)); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in crx_address_cost, at"));
}

}  // namespace
}  // namespace qmtest
