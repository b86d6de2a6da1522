// Operands to hardware registers after allocation: the fixed kinds, the
// fixed predicates, signature inputs, and what an unmapped kind leaves.
#include <gtest/gtest.h>

#include <memory>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/regalloc/hw_registers.h"

namespace {

constexpr uint32_t kUntouched = 0xABCD;

struct Mapping {
  uint32_t answer;
  ScHwRegister hw;
};

Mapping map(ScCompileState* state, uint32_t kind, uint32_t id, ScInstruction* instr = nullptr,
            uint32_t isUse = 1) {
  Mapping m{0, {kUntouched, kUntouched, kUntouched}};
  const ScHwOperand operand{kind, id};
  m.answer = scOperandHwRegister(state, &operand, instr, isUse, &m.hw);
  return m;
}

struct Fixture {
  explicit Fixture(uint32_t type, uint32_t chip = 0) : state(std::make_unique<ScCompileState>()) {
    state->versionWord = type << 16 | 0x500;
    host.chipFamily = chip;
    state->host = &host;
  }
  ScHost host{};
  std::unique_ptr<ScCompileState> state;
};

TEST(HwRegisters, FixedKindsMapToTheirClassAndNumber) {
  Fixture f(kScProgramPixel);
  struct Case {
    uint32_t kind, id, cls, number;
  } cases[] = {
      {4, 9, 2, 64},      {5, 0, 2, 32},      {7, 12, 0, 12},     {8, 3, 0, 3},
      {9, 1, 2, 240},     {10, 0, 2, 96},     {11, 0, 2, 36},     {12, 0, 2, 37},
      {13, 0, 2, 80},     {16, 77, 0, 77},    {17, 5, 2, 5},      {18, 0, 2, 47},
      {19, 0x1F, 2, 143}, {33, 6, 2, 122},    {34, 3, 2, 113},    {35, 21, 1, 21},
      {36, 0, 2, 16},     {38, 0, 2, 18},     {40, 0, 2, 20},
  };
  for (const Case& c : cases) {
    const Mapping m = map(f.state.get(), c.kind, c.id);
    EXPECT_EQ(m.answer, 1u) << c.kind;
    EXPECT_EQ(m.hw.cls, c.cls) << c.kind;
    EXPECT_EQ(m.hw.number, c.number) << c.kind;
    EXPECT_EQ(m.hw.relative, 0u) << c.kind;
  }
}

TEST(HwRegisters, KindsWithoutARegisterLeaveTheAnswerAsItWas) {
  Fixture f(kScProgramPixel);
  for (uint32_t kind : {1u, 3u, 15u, 20u, 32u, 41u, 0xFFFFFFFFu}) {
    const Mapping m = map(f.state.get(), kind, 4);
    EXPECT_EQ(m.answer, 0u) << kind;
    EXPECT_EQ(m.hw.cls, kUntouched) << kind;
    EXPECT_EQ(m.hw.number, kUntouched) << kind;
    EXPECT_EQ(m.hw.relative, 0u) << "cleared even when not mapped";
  }
  const Mapping constant = map(f.state.get(), 14, 4);
  EXPECT_EQ(constant.answer, 1u) << "constants answer 1 without a register";
  EXPECT_EQ(constant.hw.cls, kUntouched);
  EXPECT_EQ(constant.hw.number, kUntouched);
  EXPECT_EQ(constant.hw.relative, 0u);
}

TEST(HwRegisters, FixedPredicatesNeedNoValue) {
  Fixture f(kScProgramVertex);
  struct Case {
    uint32_t id, number;
  } cases[] = {{5136, 12}, {5144, 14}, {5151, 15}, {5152, 16}, {6144, 7}};
  for (const Case& c : cases) {
    const Mapping m = map(f.state.get(), 2, c.id);
    EXPECT_EQ(m.answer, 1u);
    EXPECT_EQ(m.hw.cls, 2u);
    EXPECT_EQ(m.hw.number, c.number) << c.id;
  }
}

TEST(HwRegisters, InputsReadTheSignatureLocationExceptWhereTheIdIsTheRegister) {
  struct Case {
    uint32_t type, chip, number;
  } cases[] = {
      {kScProgramPixel, 0, 5},    {kScProgramVertex, 0, 5}, {kScProgramGeometry, 0, 5},
      {kScProgramHull, 0, 3},     {kScProgramDomain, 0, 3}, {kScProgramVertex, 17, 3},
  };
  for (const Case& c : cases) {
    Fixture f(c.type, c.chip);
    f.state->inputTable.entries[3][0].location = 4 * 5 + 2;
    const Mapping m = map(f.state.get(), 6, 3);
    EXPECT_EQ(m.answer, 1u);
    EXPECT_EQ(m.hw.cls, 0u);
    EXPECT_EQ(m.hw.number, c.number) << std::hex << c.type << " chip " << c.chip;
  }
  Fixture f(kScProgramPixel);
  const Mapping outside = map(f.state.get(), 6, kScInputRegisters);
  EXPECT_EQ(outside.answer, 1u);
  EXPECT_EQ(outside.hw.number, 0u) << "an id past the table reads nothing";
}

}  // namespace
