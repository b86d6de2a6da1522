// Operands to hardware registers after allocation: the fixed kinds, the
// fixed predicates, signature inputs, and what an unmapped kind leaves.
#include <gtest/gtest.h>

#include <memory>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"
#include "ir_list_fixture.h"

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
  explicit Fixture(uint32_t type, uint32_t chip = 0)
      : host(std::make_unique<ScHost>()), state(std::make_unique<ScCompileState>()) {
    state->versionWord = type << 16 | 0x500;
    host->chipFamily = chip;
    state->host = host.get();
  }
  std::unique_ptr<ScHost> host;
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

// Register classes 0 and 1 with storage, and values whose webs carry the
// colour allocation would have given them.
struct Coloured {
  Coloured() {
    for (uint32_t cls : {1u, 0u}) {
      ScValueTables& t = c.program->classTables[cls];
      for (int32_t& head : t.heads) head = -1;
      const uint32_t sizes[3] = {sizeof(ScValue), sizeof(ScUse), sizeof(ScWeb)};
      ScValuePart* parts[3] = {&t.values, &t.uses, &t.webs};
      for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(scChunkedArrayInit(&parts[k]->array, sizes[k], 64, c.state, 0), kScOk);
        parts[k]->storage = parts[k]->array.data;
      }
    }
  }
  // A value of `id` defined by `def`, read by `reader` when given.
  void value(uint32_t cls, uint32_t id, ScInstruction* def, ScInstruction* reader,
             uint32_t colour, uint32_t flags = 0) {
    scSelectRegisterClass(c.state, cls);
    ScValueTables& t = c.program->classTables[cls];
    const uint32_t v = t.values.count, w = t.webs.count;
    ScValue& rec = scValueRecords(&t.values)[v];
    rec = ScValue{};
    rec.id = id;
    rec.flags = flags;
    rec.group = flags & kScValueGrouped ? uint16_t((id - kScArrayIdBase) >> 8) : 0;
    rec.def = def;
    rec.web = w;
    rec.hashNext = rec.webNext = rec.firstUse = kScNone;
    ASSERT_EQ(scNewValueRecord(c.state), kScOk);
    ScWeb& web = scWebRecords(&t.webs)[w];
    web = ScWeb{};
    web.firstValue = v;
    web.firstWebUse = kScNone;
    web.colour = colour;
    ASSERT_EQ(scNewWebRecord(c.state), kScOk);
    if (!reader) return;
    const uint32_t u = scFillUseRecord(&t.uses, reader, 0, 0);
    ASSERT_EQ(scNewUseRecord(c.state), kScOk);
    scAppendValueUse(c.state, 0, v, u);
  }
  ScInstruction* node(uint32_t opcode) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    return n;
  }
  irtest::ListCompile c;
};

constexpr uint32_t kSamp = 0x80230f00, kStt = 0x80061812, kFadd = 0x80070800, kLdt = 0x80061810;

TEST(HwRegisters, GeneralRegistersAreTheColoursOfTheirValues) {
  Coloured f;
  ScInstruction* add = f.node(kFadd);
  ScInstruction* reader = f.node(kFadd);
  f.value(0, 4 * 20 + 2, add, reader, 4 * 7 + 2);
  EXPECT_EQ(map(f.c.state, 0, 4 * 20 + 2, add, 0).hw.number, 30u) << "by definition";
  EXPECT_EQ(map(f.c.state, 0, 4 * 20 + 2, reader, 1).hw.number, 30u) << "by use";
  const Mapping missing = map(f.c.state, 0, 4 * 21, add, 0);
  EXPECT_EQ(missing.answer, 1u);
  EXPECT_EQ(missing.hw.cls, 0u);
  EXPECT_EQ(missing.hw.number, 0u) << "no value: number 0";
  ScInstruction* uncoloured = f.node(kFadd);
  f.value(0, 4 * 22, uncoloured, nullptr, kScNone);
  EXPECT_EQ(map(f.c.state, 0, 4 * 22, uncoloured, 0).hw.number, 0u)
      << "a web no allocation coloured: number 0, not the colour's low byte";

  // An element of an array kept in registers: the array's colour plus the
  // element's offset.
  ScInstruction* store = f.node(kFadd);
  const uint32_t base = kScArrayIdBase + 256 * 2;
  f.value(0, base, store, nullptr, 40, kScValueGrouped);
  EXPECT_EQ(map(f.c.state, 0, base + 5, store, 0).hw.number, 45u);
  EXPECT_EQ(f.c.program->currentClass, 0u);
}

TEST(HwRegisters, WrittenComponentsFollowTheWriteMaskOfSamplesAndLoads) {
  // Write mask 0b1010: component 0 of the destination is written as
  // component 1; the answer keeps the given component.
  for (uint32_t opcode : {kSamp, kLdt}) {
    Coloured f;
    ScInstruction* n = f.node(opcode);
    n->dst.reg = 4 * 30;
    if (opcode == kSamp) n->componentMask = 0xA;
    else n->componentFlags = 0xA0;
    f.value(0, 4 * 30 + 1, n, nullptr, 4 * 7 + 1);
    f.value(0, 4 * 30 + 3, n, nullptr, 4 * 8 + 3);
    EXPECT_EQ(map(f.c.state, 0, 4 * 30, n, 0).hw.number, 28u) << std::hex << opcode;
    EXPECT_EQ(map(f.c.state, 0, 4 * 30 + 2, n, 0).hw.number, 34u) << std::hex << opcode;
  }
  // Other instructions are looked up as given.
  Coloured f;
  ScInstruction* n = f.node(kFadd);
  n->dst.reg = 4 * 30;
  n->componentMask = 0xA;
  f.value(0, 4 * 30 + 1, n, nullptr, 4 * 7 + 1);
  EXPECT_EQ(map(f.c.state, 0, 4 * 30, n, 0).hw.number, 0u);
}

TEST(HwRegisters, StoresWithoutAValueTakeTheRegisterOfASiblingComponent) {
  Coloured f;
  ScInstruction* store = f.node(kStt);
  f.value(0, 4 * 12 + 3, f.node(kFadd), store, 4 * 9 + 1);
  EXPECT_EQ(map(f.c.state, 0, 4 * 12 + 2, store, 1).hw.number, 36u);
  ScInstruction* add = f.node(kFadd);
  f.value(0, 4 * 13 + 3, f.node(kFadd), add, 4 * 9 + 1);
  EXPECT_EQ(map(f.c.state, 0, 4 * 13 + 2, add, 1).hw.number, 0u) << "only stores and exports";
}

TEST(HwRegisters, PredicatesAreColouredExceptTheFixedOnes) {
  Coloured f;
  ScInstruction* setter = f.node(kFadd);
  f.value(1, 2050, setter, nullptr, 9);
  f.value(1, 6144, setter, nullptr, 3);
  f.value(1, 5144, setter, nullptr, 3);
  const Mapping m = map(f.c.state, 2, 2050, setter, 0);
  EXPECT_EQ(m.hw.cls, 2u);
  EXPECT_EQ(m.hw.number, 9u);
  EXPECT_EQ(f.c.program->currentClass, 1u);
  EXPECT_EQ(map(f.c.state, 2, 2051, setter, 1).hw.number, 0u) << "no value: number 0";
  scSelectRegisterClass(f.c.state, 0);
  EXPECT_EQ(map(f.c.state, 2, 6144, setter, 0).hw.number, 7u) << "whatever its web's colour";
  EXPECT_EQ(map(f.c.state, 2, 5144, setter, 0).hw.number, 14u);
  EXPECT_EQ(f.c.program->currentClass, 0u) << "fixed predicates need no lookup";
}

}  // namespace
