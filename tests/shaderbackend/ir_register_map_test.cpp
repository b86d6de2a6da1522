// The mapping of IL operands onto register kinds and ids, and the signature
// entries, usage records and flags it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sc_test_host.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

// Maps single IL operands to hardware registers and checks both the returned kind and id and the
// traces left in the compile state. MapFixture supplies the smallest state the mapping needs: a
// variant, a program with one phase, a record and a node. The version word selects the rules, and
// the node's start component and extra components select which signature entries are marked, so
// both are set before mapping. Traces add up over calls on one fixture, which several tests use to
// check masks and high-water marks. A result of 0 means refusal, with the output and the state
// left as they were.
constexpr uint32_t kVs11 = 0xFFFE0101, kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300, kVs40 = 0xFFFE0400;
// The upper half of a version word is the program type and the lower half the major and minor
// version: 0xFFFF0104 is pixel shader 1.4.
constexpr uint32_t kPs11 = 0xFFFF0101, kPs13 = 0xFFFF0103, kPs14 = 0xFFFF0104, kPs20 = 0xFFFF0200,
                   kPs30 = 0xFFFF0300, kPs40 = 0xFFFF0400;
constexpr uint32_t kHs50 = 0xFFFC0500, kDs50 = 0xFFFB0500, kGs40 = 0xFFFD0400,
                   kCs50 = 0xFFFA0500;

TEST(ScRegisterMap, TableByIlType) {
  uint32_t count = 0;
  const ScIlRegisterRow* rows = scIlRegisterTable(&count);
  ASSERT_EQ(count, kScIlRegisterTypes);
  // The literal pins the table size, which the constant alone would not. It also makes 87 the
  // first type outside the table, which the failure cases use.
  ASSERT_EQ(count, 87u);
  uint32_t mapped = 0;
  for (uint32_t t = 0; t < count; ++t) mapped += rows[t].mapped;
  // The sum counts rows because a mapped row holds 1. Of the 47 rows left over, the list below
  // names only some.
  EXPECT_EQ(mapped, 40u);
  const uint32_t unmapped[] = {7, 10, 14, 16, 22, 36, 38, 40, 42, 44, 48, 49, 51, 60, 64, 68, 76, 78, 82};
  for (uint32_t t : unmapped) EXPECT_EQ(rows[t].mapped, 0u) << t;
  EXPECT_EQ(rows[43].kind, uint32_t(kScKindConstant));
  EXPECT_EQ(rows[46].kind, uint32_t(kScKindNull));
  EXPECT_EQ(rows[74].kind, uint32_t(kScKindPatchInput));
}

// The compile state holds plain pointers to the variant and the program, and the program points at
// the phase member. The fixture owns all three and has to stay where it was built.
struct MapFixture {
  qmtest::ScTestCompile compile;
  std::unique_ptr<ScCompiledShader> variant{new ScCompiledShader{}};
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScPhase phase{};
  ScIlInstruction record{};
  ScInstruction node{};

  explicit MapFixture(uint32_t version) : compile(version) {
    ScCompileState* s = compile.state.get();
    s->currentVariant = variant.get();
    s->program = program.get();
    // Marks the phase as having no loop register yet; a zero here would read as loop register 0.
    phase.loopReg = kScNoIndex;
    program->phases = &phase;
    s->phaseCount = 1;
    // The same "no input" value that node initialisation leaves; zeros would name register 0,
    // component 0.
    node.inputReg = node.inputComponent = -1;
  }
  ScCompileState* state() { return compile.state.get(); }
  uint32_t map(uint32_t type, uint32_t index, uint32_t component, ScMappedRegister* out,
               uint32_t perComponent = 1, uint32_t index2 = 0, uint32_t subKind = 0) {
    // The operand's fields are in a different order from the parameters: subKind and both indexes
    // come before the component. For types 43 and 50, index2 is the number of the buffer or array.
    const ScMapOperand op{type, subKind, index, index2, component};
    return scMapIlOperandRegister(&op, out, state(), &record, &node, perComponent);
  }
  ScSignatureEntry& in(uint32_t r, uint32_t c) { return state()->inputTable.entries[r][c]; }
  ScSignatureEntry& out(uint32_t r, uint32_t c) { return state()->outputTable.entries[r][c]; }
};

// Where a case leaves a signature mark: table, register, component, and the
// usage and usage index the entry must carry (kScNone: not checked).
enum Table { kNoMark, kInput, kOutput, kPatch };
// reg is the row of the signature table, which can differ from the operand's index: input 3 of a
// 2.0 pixel program is marked in row 15.
struct MapCase {
  uint32_t type, version, index, component;
  uint32_t kind, id;
  Table table;
  uint32_t reg;
  uint32_t usage, usageIndex;
};

TEST(ScRegisterMap, KindsIdsAndMarksByType) {
  // Kind 0 ids count components, four to a register: type 0, index 5, component 2 gives 22.
  // Outputs do so from 0xC7000, so row 8, component 2 is 0xC7000 + 34. Kind 6 ids are bare
  // register numbers without a component. Constant 37 splits by sixteens into bank 2, register 5.
  // The usage index 7 - 11 is meant to wrap to 0xFFFFFFFC, as the field is unsigned.
  const MapCase cases[] = {
      {0, kVs20, 5, 2, 0, 4 * 5 + 2, kNoMark, 0, 0, 0},
      {1, kVs11, 4, 1, 6, 4, kInput, 4, kScNone, kScNone},
      {1, kPs20, 3, 0, 6, 15, kInput, 15, 10, 3},  // ps 2.0 inputs above 1 move by 12
      {1, kPs30, 3, 0, 6, 3, kNoMark, 0, 0, 0},
      {2, kVs20, 37, 3, 14, 2u << 14 | 5u << 2 | 3, kNoMark, 0, 0, 0},
      {3, kVs20, 1, 0, 0, 0x5040 + 4 + 0, kNoMark, 0, 0, 0},
      {3, kPs13, 1, 0, 0, 0x5040 + 4 + 0, kNoMark, 0, 0, 0},
      {3, kPs14, 1, 2, 6, 3, kInput, 3, 5, 1},
      {4, kVs20, 1, 0, 0, 0xC7000 + 4, kOutput, 1, 11, 0},
      {4, kVs20, 15, 0, 0, 0xC7000 + 60, kOutput, 15, 33, 0},
      {5, kVs20, 2, 1, 0, 0xC7000 + 4 * 13 + 1, kOutput, 13, 10, 2},
      {5, kVs20, 1, 0, 0, 0xC7000 + 4 * 4, kOutput, 4, 10, 1},
      {5, kVs30, 7, 0, 0, 0xC7000 + 4 * 7, kOutput, 7, 10, uint32_t(7 - 11)},
      {6, kVs20, 3, 2, 0, 0xC7000 + 4 * 8 + 2, kOutput, 8, 5, 3},
      {6, kVs30, 3, 2, 0, 0xC7000 + 4 * 3 + 2, kOutput, 3, kScNone, kScNone},
      {8, kPs20, 1, 3, 0, 0xC7000 + 4 + 3, kOutput, 1, 10, 1},
      {9, kPs20, 0, 0, 0, 0xC7020, kOutput, 8, 12, 0},
      {17, kPs14, 1, 0, 6, 11, kInput, 11, kScNone, kScNone},
      {17, kPs14, 32, 0, 6, 32, kInput, 32, kScNone, kScNone},
      {19, kVs20, 0x1003, 228, 2, 4 * 0x1003 - 0x3000, kNoMark, 0, 0, 0},
      {19, kVs20, 3072, 1, 2, 4 * 3072 + 1 - 0x2400, kNoMark, 0, 0, 0},
      {20, kVs20, 2, 1, 0, 0xC7040 + 8 + 1, kOutput, 18, 6, 2},
      {21, kPs30, 3, 0, 6, 17, kInput, 17, 6, 3},
      {39, kPs11, 4, 0, 6, 6, kInput, 6, 5, 4},
      {41, kVs40, 6, 2, 0, 0xC7000 + 24 + 2, kOutput, 6, kScNone, kScNone},
      {41, kHs50, 6, 2, 0, 0xC7000 + 24 + 2, kOutput, 6, kScNone, kScNone},
      {46, kPs40, 0, 0, 9, 0, kNoMark, 0, 0, 0},
      {47, kPs40, 0, 0, 0, 0xC7024, kOutput, 9, 34, 0},
      {62, kCs50, 0, 0, 10, 0, kNoMark, 0, 0, 0},
      {63, kCs50, 0, 0, 13, 0, kNoMark, 0, 0, 0},
      {69, kHs50, 2, 1, 0, 0x5038 + 8, kNoMark, 0, 0, 0},
      {70, kHs50, 2, 1, 0, 0x503C + 8, kNoMark, 0, 0, 0},
      {71, kHs50, 2, 1, 0, 0x5040 + 8, kNoMark, 0, 0, 0},
      {72, kHs50, 5, 0, 6, 5, kNoMark, 0, 0, 0},
      {74, kDs50, 5, 0, 8, 5, kPatch, 5, kScNone, kScNone},
      {75, kDs50, 0, 0, 7, 6, kNoMark, 0, 0, 0},
      {45, kHs50, 0, 0, 7, 8, kNoMark, 0, 0, 0},
      {45, kDs50, 0, 0, 7, 9, kNoMark, 0, 0, 0},
      {45, kGs40, 0, 0, 7, 2, kNoMark, 0, 0, 0},
      {81, kCs50, 0, 0, 7, 4, kNoMark, 0, 0, 0},
      {84, kGs40, 0, 0, 7, 7, kNoMark, 0, 0, 0},
  };
  for (const MapCase& c : cases) {
    // A new fixture for each row keeps marks left by one case from satisfying the next.
    MapFixture f(c.version);
    // 228 is passed to the mapping as it stands but is no component number, so the node starts at
    // 0 instead. The expected id for that row adds nothing for it.
    f.node.setStartComponent(c.component == 228 ? 0 : c.component);
    ScMappedRegister out{};
    ASSERT_EQ(f.map(c.type, c.index, c.component, &out), 1u) << c.type << " " << std::hex << c.version;
    EXPECT_EQ(out.kind, c.kind) << c.type;
    EXPECT_EQ(out.id, c.id) << c.type << " " << std::hex << c.version;
    // Rows without a mark check only kind and id; they do not claim that the signature tables
    // stayed untouched.
    if (c.table == kNoMark) continue;
    const uint32_t comp = c.component == 228 ? 0 : c.component;
    ScSignatureEntry& e = c.table == kInput    ? f.in(c.reg, comp)
                          : c.table == kOutput ? f.out(c.reg, comp)
                                               : f.state()->patchTable.entries[c.reg][comp];
    // Tests one bit and not the whole word, because some types set further flags beside it.
    EXPECT_TRUE(e.flags & kScSignatureUsed) << c.type << " " << std::hex << c.version;
    if (c.usage != kScNone) {
      EXPECT_EQ(e.usage, c.usage) << c.type;
    }
    if (c.usageIndex != kScNone) {
      EXPECT_EQ(e.usageIndex, c.usageIndex) << c.type;
    }
  }
}

TEST(ScRegisterMap, MarksEveryComponentTheNodeWrites) {
  MapFixture f(kVs30);
  f.node.setStartComponent(1);
  // Start component 1 with two extra ones covers 1 to 3, so component 0 has to stay unmarked.
  f.node.extraComponents = 2;
  ScMappedRegister out{};
  ASSERT_EQ(f.map(41, 3, 1, &out), 1u);
  EXPECT_EQ(f.out(3, 0).flags, 0u);
  for (uint32_t c = 1; c < 4; ++c) EXPECT_EQ(f.out(3, c).flags, kScSignatureUsed) << c;
  // The high-water mark is one past the register: output 3 gives 4.
  EXPECT_EQ(f.state()->highestOutput, 4u);
  // Without per-component marking the entries stay as they are.
  ASSERT_EQ(f.map(41, 5, 0, &out, 0), 1u);
  EXPECT_EQ(f.out(5, 0).flags, 0u);
  // Only the component marks depend on the last argument. Output 5 still raises the high-water
  // mark to 6.
  EXPECT_EQ(f.state()->highestOutput, 6u);
  // A range that runs past w is refused.
  f.node.extraComponents = 3;
  // Three extra components from 1 would reach component 4. The 77s show that a refused mapping
  // does not write its result.
  out = {77, 77};
  EXPECT_EQ(f.map(41, 7, 1, &out), 0u);
  EXPECT_EQ(out.kind, 77u);
  EXPECT_EQ(f.out(7, 1).flags, 0u);
}

TEST(ScRegisterMap, DeclaredInputsOnlyInLaterPrograms) {
  for (uint32_t version : {kVs20, kGs40, kPs30}) {
    MapFixture f(version);
    // Only input 2 gets the declared bit. Both mappings below succeed, but the undeclared input 4
    // has to stay without the used mark.
    f.in(2, 0).flags = 1u << 3;  // declared
    ScMappedRegister out{};
    ASSERT_EQ(f.map(1, 2, 0, &out), 1u);
    ASSERT_EQ(f.map(1, 4, 0, &out), 1u);
    EXPECT_TRUE(f.in(2, 0).flags & kScSignatureUsed) << std::hex << version;
    EXPECT_FALSE(f.in(4, 0).flags & kScSignatureUsed) << std::hex << version;
  }
  MapFixture f(kVs11);  // vs 1.1 marks any input
  ScMappedRegister out{};
  ASSERT_EQ(f.map(1, 4, 0, &out), 1u);
  EXPECT_TRUE(f.in(4, 0).flags & kScSignatureUsed);
}

TEST(ScRegisterMap, EarlyPixelInputsBecomeColours) {
  MapFixture f(kPs20);
  ScMappedRegister out{};
  ASSERT_EQ(f.map(1, 1, 0, &out, 0), 1u);  // also without per-component marking
  // Component 0 alone was mapped, yet the whole register is turned into colour 1. Flags are
  // compared exactly, so no other bit may appear.
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(f.in(1, c).flags, kScSignatureUsed | 0x10u | 0x20u | 0x80u);
    EXPECT_EQ(f.in(1, c).usage, 10u);
    EXPECT_EQ(f.in(1, c).usageIndex, 1u);
  }
}

TEST(ScRegisterMap, SpecialInputsAndSystemValues) {
  MapFixture f(kPs40);
  // Lists input register 6 as special. Mapping it then yields a system value, and the ordinary
  // input entry stays unmarked.
  f.state()->specialInputs[1] = {1, 6};
  ScMappedRegister out{};
  ASSERT_EQ(f.map(1, 6, 2, &out), 1u);
  EXPECT_EQ(out.kind, uint32_t(kScKindSystemValue));
  EXPECT_EQ(out.id, 1u);
  EXPECT_EQ(f.in(6, 2).flags, 0u);

  MapFixture cs(kCs50);
  ASSERT_EQ(cs.map(80, 3, 0, &out), 1u);
  EXPECT_EQ(cs.state()->systemValues[kScSvThreadGroupId].used, 1u);
  // The operand's index becomes the recorded register, and only the system value belonging to type
  // 80 is touched.
  EXPECT_EQ(cs.state()->systemValues[kScSvThreadGroupId].reg, 3u);
  EXPECT_EQ(cs.state()->systemValues[kScSvThreadId].used, 0u);
}

TEST(ScRegisterMap, StateRecords) {
  MapFixture f(kPs40);
  ScMappedRegister out{};
  // Constant 18 is bank 1, register 2. The two reads add up in its mask: components 1 and 3 give
  // binary 1010, or 0xA.
  ASSERT_EQ(f.map(2, 18, 1, &out), 1u);
  ASSERT_EQ(f.map(2, 18, 3, &out), 1u);
  const ScConstantBank& bank = f.state()->constantBanks[1];
  EXPECT_EQ(scBankRegisterMask(bank, 2), 0xAu);
  EXPECT_EQ(f.state()->usedFloatConstants, 1u);
  EXPECT_EQ(bank.flags, kScBankReferenced);
  ASSERT_EQ(f.map(43, 9, 2, &out, 1, 4), 1u);
  // Buffer, register and component are packed like bank, register and component of a float
  // constant: 4 << 14, 9 << 2 and 2.
  EXPECT_EQ(out.id, 4u << 14 | 9u << 2 | 2);
  EXPECT_EQ(f.state()->constantBuffersUsed, 1u << 4);
  ASSERT_EQ(f.map(85, 0, 0, &out), 1u);
  // One mapping of type 85 sets all three depth bits, not just the written one.
  EXPECT_EQ(f.state()->depthFlags, kScDepthWritten | kScDepthConservative | kScDepthGreaterEqual);
  ASSERT_EQ(f.map(47, 0, 0, &out), 1u);
  EXPECT_EQ(f.state()->coverageWritten, 1u);
  // Pixel outputs set the bit of their usage index, except depth and coverage.
  f.out(2, 0).usageIndex = 5;
  ASSERT_EQ(f.map(41, 2, 0, &out), 1u);
  // Usage 12 is what type 9 leaves on its entry. Its usage index 7 must add no bit, so the mask
  // keeps only bit 5, taken from the usage index of output 2 and not from its register number.
  f.out(3, 0) = scSignatureEntry(0, 12, 7, 0);
  ASSERT_EQ(f.map(41, 3, 0, &out), 1u);
  EXPECT_EQ(f.state()->outputMask, 1u << 5);
  // Vertex texture coordinates record their usage.
  MapFixture v(kVs20);
  v.node.setStartComponent(0);
  // One extra component from 0 gives mask 3 and count 2. Texture coordinate 2 sits in output 5 + 2
  // = 7 here, which makes the high-water mark 8.
  v.node.extraComponents = 1;
  ASSERT_EQ(v.map(6, 2, 0, &out), 1u);
  EXPECT_EQ(v.state()->texCoords[2].used, 1u);
  EXPECT_EQ(v.state()->texCoords[2].reg, 7u);
  EXPECT_EQ(v.state()->texCoords[2].componentMask, 0x3u);
  EXPECT_EQ(v.state()->texCoords[2].count, 2u);
  EXPECT_EQ(v.state()->highestOutput, 8u);
}

// A constant-buffer read marks the buffer's slot record used (the stage
// emission addresses the uniform buffers of the marked slots); buffers past
// the slot records are mapped and mark only the usage mask.
TEST(ScRegisterMap, ConstantBufferReadsMarkTheirSlotRecords) {
  MapFixture f(kPs40);
  ScMappedRegister out{};
  for (uint32_t buffer : {0u, 4u, 19u, 25u}) ASSERT_EQ(f.map(43, 1, 0, &out, 1, buffer), 1u);
  // The mask has a bit for buffer 25 too, although no slot record stands behind that number.
  EXPECT_EQ(f.state()->constantBuffersUsed, 1u | 1u << 4 | 1u << 19 | 1u << 25);
  for (uint32_t i = 0; i < kScConstantSlots; ++i)
    EXPECT_EQ(f.state()->constantSlots[i].used & 1, i == 0 || i == 4 || i == 19 ? 1u : 0u) << i;
}

TEST(ScRegisterMap, PatchConstantPhaseOutputs) {
  MapFixture f(kHs50);
  // This phase kind sends type 41 to the patch table and bases its ids at 0xC8000. With the
  // fixture's zero the same operand goes to the output table at 0xC7000.
  f.program->hullPhaseKind = 3;
  f.node.setStartComponent(1);
  ScMappedRegister out{};
  ASSERT_EQ(f.map(41, 4, 1, &out), 1u);
  EXPECT_EQ(out.id, 0xC8000u + 16 + 1);
  EXPECT_EQ(f.state()->patchTable.entries[4][1].flags, kScSignatureUsed);
  EXPECT_EQ(f.out(4, 1).flags, 0u);
}

TEST(ScRegisterMap, TexCoordInputRecordsTheFirstComponent) {
  MapFixture f(kPs20);
  f.node.setStartComponent(1);
  f.node.extraComponents = 1;
  ScMappedRegister out{};
  ASSERT_EQ(f.map(3, 0, 1, &out), 1u);
  // Pixel texture coordinates lie two registers up, so index 0 records register 2. Index 1 would
  // record 3, which is how the repeat below shows that the first record wins.
  EXPECT_EQ(f.node.inputReg, 2);
  EXPECT_EQ(f.node.inputComponent, 1);
  EXPECT_TRUE(f.node.inputFlags & kScInputRecorded);
  ASSERT_EQ(f.map(3, 1, 1, &out), 1u);
  EXPECT_EQ(f.node.inputReg, 2);  // once only
}

TEST(ScRegisterMap, LoopCountersAndIndexables) {
  MapFixture f(kVs30);
  // The phase takes the current count, 2, as its loop register and raises the count to 3.
  f.program->loopCounterCount = 2;
  ScMappedRegister out{};
  ASSERT_EQ(f.map(15, 1, 0, &out), 1u);
  EXPECT_EQ(f.phase.loopReg, 2);
  EXPECT_EQ(f.program->loopCounterCount, 3u);
  // Each loop register spans 64 registers, hence 64 * 2. While the counter base is 0 the id ends
  // in component 3 although 0 was asked for; once a base is set, the requested component is used.
  EXPECT_EQ(out.id, 4u * (0x1420 + 1 + 64 * 2) + 3);
  f.program->loopCounterBase = 8;
  ASSERT_EQ(f.map(15, 1, 2, &out), 1u);
  // The phase already has its loop register, so mapping again does not take another.
  EXPECT_EQ(f.phase.loopReg, 2);
  EXPECT_EQ(out.id, 4u * (0x141F + 8 + 1 + 64 * 2) + 2);

  // Type 61 with sub-kind 15: the loop counter, and source 1 becomes an immediate.
  f.record.slot[1].index = 44;
  f.in(1, 0).flags = 1u << 3;
  ASSERT_EQ(f.map(61, 1, 2, &out, 1, 0, 15), 1u);
  EXPECT_EQ(out.id, 4u * (0x141F + 8 + 1 + 64 * 2) + 2);
  EXPECT_EQ(f.node.src[1].kind, uint32_t(kScKindImmediate));
  EXPECT_EQ(f.node.src[1].reg, 44u);
  EXPECT_TRUE(f.node.groupFlags & (1u << 6));
  EXPECT_TRUE(f.in(1, 0).flags & kScSignatureUsed);

  ASSERT_EQ(f.map(50, 3, 1, &out, 1, 9), 0u);  // no such array
  ASSERT_EQ(scAddIndexableTemp(f.state()), kScOk);
  f.program->indexableTemps[0].regNumber = 9;
  // Added after the first record was numbered, so that number has to survive the array being
  // extended.
  ASSERT_EQ(scAddIndexableTemp(f.state()), kScOk);
  ASSERT_EQ(f.map(50, 3, 1, &out, 1, 9), 1u);
  // An array spans 256 ids, which is 64 registers of four components. Register 3, component 1 of
  // array 9 lies at 256 * 9 + 13.
  EXPECT_EQ(out.id, kScIdIndexableBase + 256 * 9 + 12 + 1);
  // The operand names x7; the records count from the numbering base 2. The
  // id stays in the array's own range (its base counts from x0).
  f.program->indexableTempBase = 2;
  ASSERT_EQ(f.map(50, 3, 1, &out, 1, 7), 1u);
  EXPECT_EQ(out.id, kScIdIndexableBase + 256 * 7 + 12 + 1);
  EXPECT_EQ(f.map(50, 3, 1, &out, 1, 9), 0u);  // x11 has no record
  // The records were added through the compile state, so they are released by hand to the same
  // host before the fixture goes.
  scFree(&f.compile.host, f.program->indexableTemps);
}

// Indexes from the token program past the end of a table the mapping writes
// to are failures that leave `out` and the compile state untouched.
TEST(ScRegisterMap, IndexesOutsideTheirTablesFailAndWriteNothing) {
  struct Case { uint32_t type, version, index, index2, component; };
  // The limits apply after the type's shift. Inputs fail at row 37: 35 + 2 for types 3 and 39, 27
  // + 10 for type 17, 23 + 14 for type 21. Outputs fail at row 32, which type 20 reaches with 16 +
  // 16. Types 7 and 42 lie inside the table but are unmapped.
  const Case cases[] = {
      {1, kVs30, 37, 0, 0},  {1, kPs20, 25, 0, 0},  // 25 + 12 is past the inputs
      {2, kVs20, 256, 0, 0}, {2, kVs20, 3, 0, 4},
      {3, kPs20, 35, 0, 0},  {39, kPs30, 35, 0, 0},
      {4, kVs20, 32, 0, 0},  {5, kVs30, 32, 0, 0},
      {6, kVs20, 16, 0, 0},  {6, kVs30, 32, 0, 0},
      {8, kPs20, 32, 0, 0},  {17, kPs30, 27, 0, 0},
      {20, kVs20, 16, 0, 0}, {21, kPs30, 23, 0, 0},
      {41, kVs40, 32, 0, 0}, {41, kHs50, 32, 0, 0},
      {43, kPs40, 0, 32, 0}, {74, kDs50, 32, 0, 0},
      {61, kVs30, 37, 0, 0},
      {87, kVs20, 0, 0, 0},  {200, kVs20, 0, 0, 0}, {0xFFFFFFFF, kVs20, 0, 0, 0},
      {7, kVs20, 0, 0, 0},   {42, kPs40, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MapFixture f(c.version);
    // Set before the copies are taken, so it does not count as a change made by the mapping.
    if (c.type == 41 && c.version == kHs50) f.program->hullPhaseKind = 4;
    // The byte comparison also catches a counter or flag written ahead of a refusal, so the
    // mapping has to finish its checks before its first write.
    const auto variantBefore = std::make_unique<ScCompiledShader>(*f.variant);
    const auto stateBefore = std::make_unique<ScCompileState>(*f.state());
    const ScInstruction nodeBefore = f.node;
    ScMappedRegister out{0x1234, 0x5678};
    const ScMapOperand op{c.type, 0, c.index, c.index2, c.component};
    EXPECT_EQ(scMapIlOperandRegister(&op, &out, f.state(), &f.record, &f.node, 1), 0u) << c.type;
    EXPECT_EQ(out.kind, 0x1234u) << c.type;
    EXPECT_EQ(out.id, 0x5678u) << c.type;
    EXPECT_EQ(memcmp(variantBefore.get(), f.variant.get(), sizeof(ScCompiledShader)), 0) << c.type;
    EXPECT_EQ(memcmp(stateBefore.get(), f.state(), sizeof(ScCompileState)), 0) << c.type;
    EXPECT_EQ(memcmp(&nodeBefore, &f.node, sizeof(ScInstruction)), 0) << c.type;
  }
}

TEST(ScRegisterMap, PixelOutputUsageIndexOutsideTheMaskFails) {
  MapFixture f(kPs40);
  // The output mask has 32 bits, so 31 is the last usage index with a place in it. The refusal
  // must come before the entry is marked or the high-water mark raised.
  f.out(2, 0).usageIndex = 32;
  ScMappedRegister out{};
  EXPECT_EQ(f.map(41, 2, 0, &out), 0u);
  EXPECT_EQ(f.out(2, 0).flags, 0u);
  EXPECT_EQ(f.state()->outputMask, 0u);
  EXPECT_EQ(f.state()->highestOutput, 0u);
}

TEST(ScRegisterMap, LabelsMapToNothing) {
  MapFixture f(kVs20);
  // A label counts as success but leaves the result alone, so a caller cannot take 1 to mean that
  // kind and id were filled in.
  ScMappedRegister out{3, 4};
  EXPECT_EQ(f.map(18, 2, 0, &out), 1u);
  EXPECT_EQ(out.kind, 3u);
  EXPECT_EQ(out.id, 4u);
}

TEST(ScRegisterIds, NewTemporariesWrapPastTheReserve) {
  MapFixture f(kVs20);
  f.program->tempReserve = 3;
  // The counter is advanced first and then wrapped: 5119 becomes 5120, which is past the range and
  // restarts at 4096 plus the reserve. From 5118 it still yields 5119.
  f.program->tempCounter = 5119;
  EXPECT_EQ(scNewTempRegisterId(f.state()), 4096u + 3);
  EXPECT_EQ(scNewTempRegisterId(f.state()), 4096u + 4);
  f.program->tempCounter = 5118;
  EXPECT_EQ(scNewTempRegisterId(f.state()), 5119u);
  EXPECT_EQ(scNewTempRegisterId(f.state()), 4096u + 3);
  MapFixture p(kPs30);
  // No reserve is set for this pixel program, yet its ids also restart three above 4096.
  p.program->tempCounter = 5119;
  EXPECT_EQ(scNewTempRegisterId(p.state()), 4099u);
}

}  // namespace
