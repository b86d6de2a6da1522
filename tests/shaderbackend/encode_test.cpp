// Address assignment, instruction words, branch resolution and code output.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "hw_word.h"
#include "ir_list_fixture.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/regalloc/io_layout.h"

namespace {

// A register already given as its hardware number (4 x register + component).
constexpr uint32_t kKindHwRegister = 16;

struct Encode : ::testing::Test {
  ScCompiledShader shader{};  // outlives the compile that writes into it
  irtest::ListCompile c;
  void SetUp() override { c.state->compiledShader = &shader; }
};

TEST_F(Encode, BranchAndJumpOffsetsBackwards) {
  for (uint32_t op : {schw::kB, schw::kJump}) {
    irtest::ListCompile l;
    auto n = l.append(2, 11);
    n[10]->opcode = op;
    n[10]->target = n[4];
    for (int i = 0; i < 10; ++i) n[i]->opcode = schw::kMov;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(l.state->branchCount, 1u);
    const ScBranchRecord& r = l.state->branchTable[0];
    EXPECT_EQ(r.address, 10u);
    EXPECT_EQ(r.target, 4u);
    if (op == schw::kJump) {
      EXPECT_EQ(hwword::jumpOffset32(n[10]->codeWord), -6);
      EXPECT_EQ(r.fullJump, 1u);
    } else {
      EXPECT_EQ(hwword::branchOffset18(n[10]->codeWord), -6);
      EXPECT_EQ(r.fullJump, 0u);
    }
  }
}

// A target further away than the 18-bit field holds fails the compile.
TEST_F(Encode, BranchBeyondTheOffsetFieldFails) {
  auto n = c.append(2, 1);
  ScInstruction* far = c.newNode(3);  // outside the list: keeps its address
  far->address = 1u << 17;
  n[0]->opcode = schw::kB;
  n[0]->target = far;
  EXPECT_EQ(scAssignAddresses(c.state), kScLimit);
  far->address = (1u << 17) - 1;
  EXPECT_EQ(scAssignAddresses(c.state), kScOk);
}

TEST_F(Encode, VertexInputLoadsTakeNoAddressExceptOnChip17) {
  for (uint32_t chip : {0u, 17u}) {
    ScCompiledShader v{};
    irtest::ListCompile l;
    l.state->compiledShader = &v;
    l.state->versionWord = 0xFFFE0300;
    l.compile.host.chipFamily = chip;
    auto n = l.append(2, 5);
    const uint32_t ops[] = {schw::kIld, schw::kIld, schw::kMov, schw::kFmov, schw::kMov};
    for (int i = 0; i < 5; ++i) n[i]->opcode = ops[i];
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(scWriteProgramCode(l.state), kScOk);
    EXPECT_EQ(l.state->addressCount, chip == 17 ? 5u : 3u);
    EXPECT_EQ(v.codeLength, chip == 17 ? 40u : 24u);
    EXPECT_EQ(reinterpret_cast<const uint64_t*>(v.code)[0], chip == 17 ? n[0]->codeWord
                                                                       : n[2]->codeWord);
  }
}

// Only the plain ILD is left to the vertex fetch: the other input loads of a
// vertex program take addresses and are written out, and on chip type 17
// with the input-load option only ILD carries bits 26 and 27 (27 on the
// last of a run of ILD).
TEST_F(Encode, OnlyThePlainInputLoadIsLeftToTheVertexFetch) {
  constexpr uint32_t kIldIo = 0x84131101, kIldSgv = 0x84831104;
  for (uint32_t chip : {0u, 17u}) {
    ScCompiledShader v{};
    irtest::ListCompile l;
    l.state->compiledShader = &v;
    l.state->versionWord = 0xFFFE0300;
    l.compile.host.chipFamily = chip;
    l.compile.host.optionWord = 1;
    auto n = l.append(2, 5);
    const uint32_t ops[] = {schw::kIld, schw::kIld, kIldIo, kIldSgv, schw::kMov};
    for (int i = 0; i < 5; ++i) n[i]->opcode = ops[i];
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(scWriteProgramCode(l.state), kScOk);
    EXPECT_EQ(l.state->addressCount, chip == 17 ? 5u : 3u);
    ASSERT_EQ(v.codeLength, l.state->addressCount * 8);
    const auto* code = reinterpret_cast<const uint64_t*>(v.code);
    EXPECT_EQ(code[chip == 17 ? 2 : 0], n[2]->codeWord);
    EXPECT_EQ(code[chip == 17 ? 3 : 1], n[3]->codeWord);
    const uint64_t bit26 = 1ull << 26, bit27 = 1ull << 27;
    const bool marked = chip == 17;
    EXPECT_EQ((n[0]->codeWord & (bit26 | bit27)) == bit26, marked);
    EXPECT_EQ((n[1]->codeWord & (bit26 | bit27)) == (bit26 | bit27), marked);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(n[i]->codeWord & (bit26 | bit27), 0u) << i;
    EXPECT_EQ(l.state->vertexInputLoads, marked ? 1u : 0u);
  }
}

// The encoding flag's bit 4 goes to word bit 29 for FRC to FX32TFL (and the
// other listed words), not for MOV or RCP.
TEST_F(Encode, GroupCarryFromFrcToFx32tfl) {
  const struct {
    uint32_t opcode;
    bool carried;
  } cases[] = {{0x80030c00, true},  {0x80830c01, true},  {0x80030c04, true},
               {0x80830c05, true},  {0x80030c06, true},  {0x80830c07, true},
               {0x80830c08, true},  {0x80830c09, true},  {0x80830c0a, true},
               {schw::kFmul, true}, {schw::kMov, false}, {schw::kRcp, false}};
  auto n = c.append(2, int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    n[i]->opcode = cases[i].opcode;
    n[i]->groupFlags = kScGroupCarry;
  }
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(hwword::bits(n[i]->codeWord, 29, 1) != 0, cases[i].carried)
        << std::hex << cases[i].opcode;
}

TEST_F(Encode, RoundModesAndScaledFmad) {
  auto n = c.append(2, 2);
  n[0]->opcode = schw::kRoundPi;
  n[1]->opcode = schw::kFmad;
  n[1]->srcShift = 2;
  n[1]->src[2].kind = kKindHwRegister;
  n[1]->src[2].reg = 9;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::opcodeKey(n[0]->codeWord) & 0xFF, 0x01u);
  EXPECT_EQ(hwword::immediate16(n[0]->codeWord), 0x82F0u);
  EXPECT_EQ(hwword::scale(n[1]->codeWord), 2u);
  EXPECT_EQ(hwword::sourceC(n[1]->codeWord), 9u);
}

TEST_F(Encode, NopsDroppedAndEmptyBranchTable) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kMov;
  n[1]->opcode = schw::kNop;
  n[2]->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(c.state->addressCount, 2u);
  EXPECT_NE(c.state->branchTable, nullptr);
  EXPECT_EQ(c.state->branchCount, 0u);
  EXPECT_EQ(c.state->branchCapacity, 10u);
}

TEST_F(Encode, BranchTableGrowsByTen) {
  ASSERT_EQ(scInitBranchTable(c.state), kScOk);
  for (int i = 0; i < 11; ++i) ASSERT_NE(scNewBranchRecord(c.state), nullptr);
  EXPECT_EQ(c.state->branchCapacity, 20u);
  EXPECT_EQ(c.state->branchCount, 11u);
}

// Registers given as hardware numbers, which need no allocation.
void general(ScOperand& o, uint32_t hw) {
  o.kind = kKindHwRegister;
  o.reg = hw;
}

TEST_F(Encode, NeverTakenIbDroppedOthersKept) {
  auto n = c.append(2, 3);
  n[0]->opcode = 0x86061912;  // IB, condition 0
  n[1]->opcode = 0x86061912;
  n[1]->condition = 2;
  n[2]->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(c.state->addressCount, 2u);
  EXPECT_EQ(n[1]->address, 0u);
}

TEST_F(Encode, RegisterImmediatesOfSetoiSetwiSetowi) {
  struct Case { uint32_t op, lo12, b18, srcAFile; } cases[] = {
      {0x84830cac, 6, 0, 0},  // SETOI: source B
      {0x84830cad, 5, 0, 0},  // SETWI: source A, then source B moves into A
      {0x84830cae, 5, 6, 2},  // SETOWI: both, source A null
  };
  for (const Case& k : cases) {
    irtest::ListCompile l;
    auto n = l.append(2, 1);
    n[0]->opcode = k.op;
    general(n[0]->src[0], 5);
    general(n[0]->src[1], 6);
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = 4;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    const uint64_t w = n[0]->codeWord;
    EXPECT_EQ(hwword::bits(w, 12, 6), k.lo12) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(w, 18, 6), k.b18) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(w, 8, 2), k.srcAFile) << std::hex << k.op;
    if (k.op == 0x84830cad) {
      EXPECT_EQ(hwword::sourceAReg(w), 6u);
    }
  }
}

TEST_F(Encode, SharedStoreTakesAddressAsDestinationAndDataAsImmediate) {
  auto n = c.append(2, 1);
  n[0]->opcode = 0x80061121;  // SM_WR_CONT
  general(n[0]->src[0], 3);
  general(n[0]->src[1], 7);
  n[0]->src[2].kind = kScKindImmediate;
  n[0]->src[2].reg = 0x12345;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[0]->codeWord;
  EXPECT_EQ(hwword::destReg(w), 7u);
  EXPECT_EQ(hwword::destFile(w), 0u);
  EXPECT_EQ(hwword::sourceAReg(w), 3u);
  EXPECT_EQ(hwword::bits(w, 12, 20), 0x12345u);
  EXPECT_EQ(hwword::opcodeKey(w), 0x1121u);
}

TEST_F(Encode, SaturateSignAndGroupingFlags) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kFadd;
  n[0]->dst.kind = kKindHwRegister;
  n[0]->dst.reg = 2;
  n[0]->dst.ilCopy[0] = kScResultSaturate;
  n[0]->groupFlags = kScGroupCarry;
  n[1]->opcode = schw::kIadd;
  n[1]->markFlags = kScMarkSigned;
  n[1]->groupFlags = kScGroupCarry;
  n[2]->opcode = schw::kMov;  // neither flag applies to MOV
  n[2]->markFlags = kScMarkSigned;
  n[2]->groupFlags = kScGroupCarry;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_TRUE(hwword::saturate(n[0]->codeWord));
  EXPECT_EQ(hwword::destReg(n[0]->codeWord), 2u);
  EXPECT_TRUE(hwword::bits(n[0]->codeWord, 29, 1));
  EXPECT_FALSE(hwword::saturate(n[1]->codeWord));
  EXPECT_TRUE(hwword::signFlag(n[1]->codeWord));
  EXPECT_TRUE(hwword::bits(n[1]->codeWord, 29, 1));
  EXPECT_FALSE(hwword::signFlag(n[2]->codeWord));
  EXPECT_FALSE(hwword::bits(n[2]->codeWord, 29, 1));
}

TEST_F(Encode, ConditionCodesAndTheNarrowIcmpiImmediate) {
  auto n = c.append(2, 2);
  n[0]->opcode = 0x80070806;  // FCMP
  n[0]->condition = 5;
  n[1]->opcode = 0x84830c8a;  // ICMPI
  n[1]->condition = 7;
  n[1]->src[1].kind = kScKindImmediate;
  n[1]->src[1].reg = 0xFFFF;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::condition(n[0]->codeWord), 5u);
  EXPECT_EQ(hwword::condition(n[1]->codeWord), 7u);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 12, 13), 0x1FFFu);
}

TEST_F(Encode, BranchSpanCountAndField) {
  auto n = c.append(2, 4);
  for (auto* x : n) x->opcode = schw::kMov;
  n[3]->opcode = schw::kB;
  n[3]->target = n[0];
  n[3]->spanCount = 2;
  n[3]->branchField = 5;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[3]->codeWord;
  EXPECT_EQ(hwword::spanCount(w), 2u);
  EXPECT_EQ(hwword::branchField(w), 5u);
  EXPECT_EQ(hwword::destFile(w), 0u);
  ASSERT_EQ(c.state->branchCount, 1u);
  EXPECT_EQ(c.state->branchTable[0].spanEnd, 5u);
}

TEST_F(Encode, SamplingFieldsAndResourceSlots) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kSamp;
  n[0]->resourceNumber = 37;
  n[0]->samplerNumber = 9;
  n[0]->resourceField = 0xB;
  n[0]->sampleCode = 2;
  n[0]->encodeFlags = kScEncodeTexelOffsets;
  n[1]->opcode = 0x80230f3c;  // SAMP_LDS: bits 60-61 from the resource's dimension
  n[1]->resourceNumber = 3;
  c.state->resources[3].dimension = 8;
  n[2]->opcode = 0x80230f80;  // a gather word: its sampler is not counted
  n[2]->samplerNumber = 12;
  n[2]->resourceField = 0x2F;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[0]->codeWord;
  EXPECT_EQ(hwword::resourceNumber(w), 37u);
  EXPECT_EQ(hwword::samplerNumber(w), 9u);
  EXPECT_EQ(hwword::writeMask(w), 0xBu);
  EXPECT_EQ(hwword::repeatCode(w), 2u);
  EXPECT_EQ(hwword::bits(w, 62, 2), 3u);
  EXPECT_EQ(hwword::repeatCode(n[1]->codeWord), 2u);
  EXPECT_EQ(hwword::bits(n[2]->codeWord, 34, 2), 2u);
  EXPECT_EQ(c.state->highestSampler, 9u);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(c.state->resourceSlots[m][1], 1u << 5);
    EXPECT_EQ(c.state->resourceSlots[m][0], (1u << 3) | 1u);
  }
}

// The words have no field for an immediate form's value: a non-zero
// immediate lod or sample index fails rather than being lost; an immediate
// form whose value is zero, a node with texel offsets (a SAMP_EX word carries
// them) and a payload companion carrying the offsets encode.
TEST_F(Encode, ASamplingImmediateTheWordsCannotCarryFailsTheCompile) {
  constexpr uint32_t kPresent = 1u << 9;
  const struct {
    const char* what;
    uint32_t opcode, immediate, status;
  } cases[] = {
      {"texel offsets", schw::kSamp, kPresent | 0x21F << 10, kScOk},
      {"immediate lod 1.5", 0x80230f30, kPresent | 0x180 << 10, kScBadProgram},
      {"immediate sample index 5", 0x80230f38, kPresent | 5 << 10, kScBadProgram},
      {"immediate lod 0", 0x80230f30, kPresent, kScOk},
      {"buffer load", 0x80230f34, kPresent, kScOk},
      {"payload companion", schw::kSampEx, 0x21F << 10, kScOk},
  };
  for (const auto& k : cases) {
    irtest::ListCompile l;
    ScCompiledShader out{};
    l.state->compiledShader = &out;
    auto n = l.append(1, 3);
    n[0]->opcode = k.opcode;
    n[0]->sampleImmediate = k.immediate;
    EXPECT_EQ(scAssignAddresses(l.state), k.status) << k.what;
  }
}

// Texel offsets travel in a SAMP_EX word right behind the sampling word,
// which says so in bits 62-63: one of the node's own, or the payload
// companion that already follows it. The SAMP_EX carries u, v, w in bits
// 16-27 and takes an address of its own, continues the sampling node's
// issue group and has its guard; the immediate forms insert nothing.
TEST_F(Encode, TexelOffsetsTravelInTheSampExBehindTheSamplingWord) {
  constexpr uint32_t kPresent = 1u << 9;
  constexpr uint32_t kSampEx = 0x80260ff0;
  const struct {
    const char* what;
    uint32_t opcode, immediate;
    bool companion, grouped;
    uint32_t words;  // the code words, the final ALU word included
  } cases[] = {
      {"sample with offsets", schw::kSamp, kPresent | 0x21F << 10, false, false, 3},
      {"offsets inside an issue group", schw::kSamp, kPresent | 0x0F1 << 10, false, true, 3},
      {"offsets with a payload companion", schw::kSamp, kPresent | 0x21F << 10, true, false, 3},
      {"immediate lod 0", 0x80230f30, kPresent, false, false, 2},
      {"no offsets", schw::kSamp, 0, false, false, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile l;
    ScCompiledShader out{};
    l.state->compiledShader = &out;
    auto n = l.append(2, k.companion ? 3 : 2);
    ScInstruction* sample = n[0];
    sample->opcode = k.opcode;
    sample->sampleImmediate = k.immediate;
    sample->resourceNumber = 3;
    sample->samplerNumber = 5;
    sample->predicates[3] = {6144, 1, 0};
    if (k.companion) {
      n[1]->opcode = kSampEx;
      n[1]->groupOwner = sample;
      n[1]->dst.kind = kScKindNull;
      n[1]->src[0].kind = n[1]->src[1].kind = kScKindNull;
    }
    ScInstruction* last = n.back();
    last->opcode = schw::kMov;
    if (k.grouped) irtest::ListCompile::group({sample, last});
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(l.state->addressCount, k.words);
    const uint64_t w = sample->codeWord;
    ScInstruction* ext = sample->next;
    ASSERT_NE(ext, nullptr);
    if (k.words == 2) {
      EXPECT_EQ(w >> 62, 0u);
      EXPECT_EQ(ext, last);
      continue;
    }
    EXPECT_EQ(w >> 62, 3u);
    ASSERT_EQ(ext->opcode, kSampEx);
    EXPECT_EQ(ext->address, sample->address + 1);
    EXPECT_EQ(ext->codeWord >> 16 & 0xFFF, k.immediate >> 10 & 0xFFF);
    EXPECT_EQ(ext->codeWord >> 50 & 0x1F, 0xFu);   // key 0xff0
    EXPECT_EQ(ext->codeWord >> 32 & 0xFF, 0xF0u);
    EXPECT_EQ(ext->next, last);
    EXPECT_EQ(ext->codeWord >> 63, k.grouped ? 1u : 0u);
    EXPECT_EQ(ext->codeWord >> 55 & 0x1F, w >> 55 & 0x1F);  // the guard
    // The sampling word keeps its resource and sampler.
    EXPECT_EQ(w >> 16 & 0xFF, 3u);
    EXPECT_EQ(w >> 24 & 0xFF, 5u);
    EXPECT_EQ(l.blocks[2].last, last);
  }
}

TEST_F(Encode, RelativeResourceIndexMarksEverySlot) {
  auto n = c.append(2, 2);
  n[0]->opcode = schw::kMov;
  n[0]->dst.kind = kKindHwRegister;
  n[0]->dst.reg = 11;
  n[1]->opcode = schw::kSamp;
  n[1]->resourceIndex = n[0];
  n[1]->samplerIndex = n[0];
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[1]->codeWord;
  EXPECT_EQ(hwword::resourceNumber(w), 11u);
  EXPECT_EQ(hwword::samplerNumber(w), 11u);
  EXPECT_TRUE(hwword::bits(w, 32, 1));
  EXPECT_TRUE(hwword::bits(w, 33, 1));
  EXPECT_EQ(c.state->highestSampler, 15u);
  EXPECT_EQ(c.state->resourceSlots[1][3], ~0u);
}

TEST_F(Encode, MemoryWordsDimensionCodesAndAccessField) {
  struct Case { uint32_t op; uint8_t dimension; uint32_t code; } cases[] = {
      {0x80131811, 3, 1}, {0x80131811, 5, 2}, {0x80131811, 2, 0},  // LDT_IND
      {0x80131819, 0, 1},                                          // LDS_IND
      {0x80131810, 3, 0},                                          // LDT
  };
  for (const Case& k : cases) {
    irtest::ListCompile l;
    auto n = l.append(2, 1);
    n[0]->opcode = k.op;
    n[0]->resourceNumber = 1;
    n[0]->accessField = 0x5A;
    l.state->resources[1].dimension = k.dimension;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(hwword::repeatCode(n[0]->codeWord), k.code) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 22, 4), 0xAu);
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 26, 3), 5u);
    EXPECT_EQ(l.state->memoryAccess, 1u);
  }
}

TEST_F(Encode, ReductionOperationAndSingleSourceB) {
  auto n = c.append(2, 2);
  n[0]->opcode = 0x80061183;  // SM_REDU with its operation in the node's high nibble
  n[0]->opFlags = 0x60;
  n[1]->opcode = schw::kFmov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::reductionOp(n[0]->codeWord), 6u);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 16, 4), 0xFu);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 20, 2), 2u);
}

TEST_F(Encode, InputReferencesGoToTheListTheNodeChooses) {
  auto n = c.append(2, 2);
  for (auto* x : n) {
    x->opcode = schw::kMov;
    x->inputReg = 2;
    x->inputComponent = 1;
  }
  n[1]->encodeFlags = kScEncodeSecondList;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const ScSignatureEntry& e = c.state->inputTable.entries[2][1];
  ASSERT_NE(e.refs1, nullptr);
  ASSERT_NE(e.refs2, nullptr);
  EXPECT_EQ(e.refs1->wordIndex, 0u);
  EXPECT_EQ(e.refs2->wordIndex, 1u);
  EXPECT_EQ(e.refs1->next, nullptr);
  ScSignatureEntry& owned = c.state->inputTable.entries[2][1];
  scFree(c.state->host, owned.refs1);
  scFree(c.state->host, owned.refs2);
  owned.refs1 = owned.refs2 = nullptr;
}

TEST_F(Encode, OneInstructionVertexProgramPassesThrough) {
  for (bool same : {true, false}) {
    irtest::ListCompile l;
    l.state->versionWord = 0xFFFE0300;
    l.state->inputTable.entries[1][0].flags = kScSignatureUsed;
    l.state->outputTable.entries[same ? 1 : 2][0].flags = kScSignatureUsed;
    auto n = l.append(2, 1);
    n[0]->opcode = schw::kMov;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(l.state->passThrough, same ? 1u : 0u);
  }
}

TEST_F(Encode, RegisterUsageSummary) {
  c.state->versionWord = 0xFFFE0400;
  c.state->inputTable.entries[3][2] = scSignatureEntry(kScSignatureUsed, 25, 0, 3);
  c.state->inputTable.entries[5][1] = scSignatureEntry(kScSignatureUsed, 32, 2, 5);
  c.state->inputTable.entries[5][3] = scSignatureEntry(kScSignatureUsed, 32, 2, 5);
  c.state->outputTable.entries[33][0] = scSignatureEntry(kScSignatureUsed, 4, 0, 33);
  scSummariseRegisterUsage(c.state);
  EXPECT_EQ(c.state->usedRegisterMask[0][0], (1u << 3) | (1u << 5));
  EXPECT_EQ(c.state->usedRegisterMask[1][1], 1u << 1);
  const ScSpecialOutput& in25 = c.state->usageSummary[0][1];
  EXPECT_EQ(in25.present, 1u);
  EXPECT_EQ(in25.reg, 3u);
  EXPECT_EQ(in25.component, 2u);
  EXPECT_EQ(c.state->usageRecords[2].present, 1u);
  EXPECT_EQ(c.state->usageRecords[2].reg, 5u);
  EXPECT_EQ(c.state->usageRecords[2].component, 1u);
  EXPECT_EQ(c.state->usageSummary[1][1].reg, 33u);
  EXPECT_EQ(c.state->writesPointSize, 1u);
}

}  // namespace

namespace {

constexpr uint32_t kIaddi = 0x8c8b0c84, kEnum = 0x80411f20;

// The base of an indexable temporary goes into the immediate of the node that
// computes the index, once, however many accesses share that node. Operands
// name the array by its number, which the records count from the program's
// numbering base.
TEST_F(Encode, IndexedOperandsRebaseTheirIndexNodeOnce) {
  for (const uint32_t numberingBase : {0u, 10u}) {
    SCOPED_TRACE(numberingBase);
    irtest::ListCompile l;
    ScIndexableTemp array{};
    array.regNumber = 3 + numberingBase;
    array.baseRegister = 40;
    l.program->indexableTemps = &array;
    l.program->indexableTempCount = 1;
    l.program->indexableTempBase = numberingBase;
    auto n = l.append(2, 3);
    n[0]->opcode = kIaddi;  // t7 = a0 + 2
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = 7;
    n[0]->src[1].kind = kScKindImmediate;
    n[0]->src[1].reg = 2;
    for (int i : {1, 2}) {
      n[i]->opcode = schw::kMov;
      n[i]->src[0].kind = kScKindRelative;
      n[i]->src[0].reg = 7;
      n[i]->src[0].relBase = 3;
    }
    n[2]->dst.kind = kScKindRelative;
    n[2]->dst.reg = 7;
    n[2]->dst.relBase = 3;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(n[0]->src[1].reg, 42u);
    EXPECT_EQ(hwword::immediate16(n[0]->codeWord), 42u);
  }
}

// An indexable temporary or an output indexed by a loop counter has no node
// computing its index that could take the array's base, and the words have
// no field that adds it: the compile fails rather than address another
// register. The same operands indexed through a register encode.
TEST_F(Encode, AnOperandALoopCounterIndexesIsRefused) {
  ScIndexableTemp array{};
  array.regNumber = 0;
  array.length = 4;
  struct Case {
    const char* what;
    bool destination;
    uint32_t kind;
  } cases[] = {{"element read", false, kScKindRelative},
               {"element written", true, kScKindRelative},
               {"output read", false, kScKindSpecial1},
               {"output written", true, kScKindSpecial1}};
  for (const Case& k : cases)
    for (const uint32_t indexKind : {0u, kScIndexThroughCounter}) {
      SCOPED_TRACE(std::string(k.what) + (indexKind ? ", loop counter" : ", register"));
      irtest::ListCompile l;
      l.program->indexableTemps = &array;
      l.program->indexableTempCount = 1;
      auto n = l.append(2, 2);
      n[0]->opcode = kIaddi;
      n[0]->dst.kind = kScKindGeneral;
      n[0]->dst.reg = 7;
      n[0]->src[1].kind = kScKindImmediate;
      n[1]->opcode = schw::kFmov;
      if (k.destination) {
        n[1]->dst.kind = k.kind;
        n[1]->dst.reg = indexKind ? 1 : 7;
        n[1]->dst.relBase = k.kind == kScKindRelative ? 0 : -1;
        n[1]->dst.indexKind = indexKind;
      } else {
        n[1]->src[0].kind = k.kind;
        n[1]->src[0].reg = indexKind ? 1 : 7;
        n[1]->src[0].relBase = k.kind == kScKindRelative ? 0 : -1;
        n[1]->src[0].indexKind = indexKind;
        if (k.kind == kScKindSpecial1) n[1]->src[0].srcFlags |= kScSrcReadsOutput;
      }
      EXPECT_EQ(scAssignAddresses(l.state), indexKind ? kScBadProgram : kScOk);
    }
}

// An operand addressed through a register, an output (kind 1) or an element
// of an indexable temporary (kind 20), names the general register holding
// its index in file 1, as a source in each of the three source fields and as
// the destination, where the node reads the index rather than writing it.
TEST_F(Encode, RelativelyAddressedOperandsNameTheirIndexRegisterInFileOne) {
  ScIndexableTemp array{};
  array.length = 4;
  constexpr uint32_t kIndex = 4 * 5 + 1;  // coloured with its id: register 5, component 1
  enum Field { kDest, kSourceA, kSourceB, kSourceC };
  struct Case {
    const char* what;
    uint32_t opcode;
    Field field;
    uint32_t kind;
  } cases[] = {{"output read", schw::kFmov, kSourceA, kScKindSpecial1},
               {"element read", schw::kFmov, kSourceA, kScKindRelative},
               {"element read as source B", schw::kFadd, kSourceB, kScKindRelative},
               {"output read as source C", schw::kFmad, kSourceC, kScKindSpecial1},
               {"output written", schw::kFmov, kDest, kScKindSpecial1},
               {"element written", schw::kFmov, kDest, kScKindRelative}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile l;
    l.program->indexableTemps = &array;
    l.program->indexableTempCount = 1;
    l.withValueTables();
    auto n = l.append(2, 2);
    n[0]->opcode = kIaddi;
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = kIndex;
    n[0]->src[1].kind = kScKindImmediate;
    n[1]->opcode = k.opcode;
    n[1]->dst.kind = kScKindGeneral;
    n[1]->dst.reg = 4 * 9;
    for (ScOperand& o : n[1]->src) o.kind = kScKindNull;
    const int32_t arrayNumber = k.kind == kScKindRelative ? 0 : -1;
    if (k.field == kDest) {
      n[1]->dst.kind = k.kind;
      n[1]->dst.reg = kIndex;
      n[1]->dst.relBase = int16_t(arrayNumber);
    } else {
      ScOperand& o = n[1]->src[k.field - kSourceA];
      o.kind = k.kind;
      o.reg = kIndex;
      o.relBase = int16_t(arrayNumber);
      if (k.kind == kScKindSpecial1) o.srcFlags |= kScSrcReadsOutput;
    }
    // The index is defined by the add and read by the node; the node's own
    // general destination is defined by the node.
    ScValueTables& t = l.program->classTables[0];
    const uint32_t v = l.addColouredValue(kIndex, n[0]);
    const uint32_t u = scFillUseRecord(&t.uses, n[1], 0, 0);
    ASSERT_EQ(scNewUseRecord(l.state), kScOk);
    scAppendValueUse(l.state, 0, v, u);
    if (k.field != kDest) l.addColouredValue(4 * 9, n[1]);
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    const uint64_t w = n[1]->codeWord;
    const uint32_t reg[] = {hwword::destReg(w), hwword::sourceAReg(w), hwword::sourceBReg(w),
                            hwword::sourceC(w)};
    const uint32_t file[] = {hwword::destFile(w), uint32_t(hwword::bits(w, 8, 2)),
                             uint32_t(hwword::bits(w, 20, 2)), uint32_t(hwword::bits(w, 26, 2))};
    EXPECT_EQ(reg[k.field], kIndex);
    EXPECT_EQ(file[k.field], 1u);
    if (k.field != kDest) {
      EXPECT_EQ(reg[kDest], 4u * 9);
      EXPECT_EQ(file[kDest], 0u) << "the destination keeps its own file";
    }
  }
}

TEST_F(Encode, AnIndexThatCannotTakeItsBaseFailsTheCompile) {
  ScIndexableTemp array{};
  array.regNumber = 0;
  array.baseRegister = 8;
  c.program->indexableTemps = &array;
  c.program->indexableTempCount = 1;
  struct Case {
    const char* what;
    uint32_t indexOpcode;  // 0: nothing writes the index register
    int32_t arrayNumber;
  } cases[] = {{"no index node", 0, 0}, {"index from a move", schw::kMov, 0},
               {"no such array", kIaddi, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile l;
    l.program->indexableTemps = &array;
    l.program->indexableTempCount = 1;
    auto n = l.append(2, 2);
    n[0]->opcode = k.indexOpcode ? k.indexOpcode : schw::kMov;
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = k.indexOpcode ? 7 : 9;
    n[1]->opcode = schw::kMov;
    n[1]->src[0].kind = kScKindRelative;
    n[1]->src[0].reg = 7;
    n[1]->src[0].relBase = int16_t(k.arrayNumber);
    EXPECT_EQ(scAssignAddresses(l.state), kScBadProgram);
  }
  // With base 0 there is nothing to add.
  array.baseRegister = 0;
  auto n = c.append(2, 1);
  n[0]->opcode = schw::kMov;
  n[0]->src[0].kind = kScKindRelative;
  n[0]->src[0].relBase = 0;
  EXPECT_EQ(scAssignAddresses(c.state), kScOk);
}

// An output written or read through an index lands on the register a
// direct write of it names: the index (4 x output + component) takes the
// register of output 0 of the table the phase addresses. The fork and join
// phases of a hull program address the patch-constant outputs, laid out by
// their own table from its first declared output on; the control-point
// phase the control-point outputs.
TEST_F(Encode, OutputsThroughAnIndexLandOnTheRegistersOfTheirTable) {
  struct Case {
    const char* what;
    uint8_t phaseFlags;
    bool destination;
  } const cases[] = {
      {"control-point phase write", kScPhaseHullControlPoint, true},
      {"fork phase write", kScPhaseHullFork, true},
      {"join phase write", kScPhaseHullJoin, true},
      {"fork phase read", kScPhaseHullFork, false},
      {"join phase read", kScPhaseHullJoin, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile l;
    l.state->versionWord = kScProgramHull << 16 | 0x500;
    l.phase.flags2 = k.phaseFlags;
    // Control points: o1-o2 declared, laid out from register 0. Patch
    // constants: o0 written directly, o3-o5 declared, so o3 follows o0.
    for (uint32_t r : {1u, 2u})
      for (ScSignatureEntry& e : l.state->outputTable.entries[r]) e.flags |= kScSignatureDeclared;
    for (ScSignatureEntry& e : l.state->patchTable.entries[0]) e.flags |= kScSignatureUsed;
    for (uint32_t r : {3u, 4u, 5u})
      for (ScSignatureEntry& e : l.state->patchTable.entries[r]) e.flags |= kScSignatureDeclared;
    scPrecolourOutputs(l.state, 0);
    scPrecolourOutputs(l.state, 1);
    const bool patch = k.phaseFlags != kScPhaseHullControlPoint;
    const uint32_t reg = patch ? 4 : 2;
    const uint32_t direct =
        (patch ? l.state->patchTable : l.state->outputTable).entries[reg][1].location;
    ASSERT_EQ(direct, patch ? 9u : 5u);

    auto n = l.append(2, 2);
    n[0]->opcode = kIaddi;  // t7 = a0 + output reg, component y
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = 7;
    n[0]->src[1].kind = kScKindImmediate;
    n[0]->src[1].reg = 4 * reg + 1;
    n[1]->opcode = schw::kFmov;
    if (k.destination) {
      n[1]->dst.kind = kScKindSpecial1;
      n[1]->dst.reg = 7;
      n[1]->dst.relBase = -1;
    } else {
      n[1]->dst.kind = kScKindGeneral;
      n[1]->src[0].kind = kScKindSpecial1;
      n[1]->src[0].reg = 7;
      n[1]->src[0].relBase = -1;
      n[1]->src[0].srcFlags |= kScSrcReadsOutput;
    }
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(n[0]->src[1].reg, direct);
    EXPECT_EQ(hwword::immediate16(n[0]->codeWord), direct);
  }
}

TEST_F(Encode, EnumCountsLanesPerPatchOrPerWave) {
  struct Case {
    uint8_t mode;
    uint32_t chip;
    bool bit32, bit33;
  } cases[] = {{0x20, 0, true, false}, {0x40, 0, false, true}, {0, 0, false, true},
               {0, 17, false, false}, {0x20, 17, true, false}};
  for (const Case& k : cases) {
    irtest::ListCompile l;
    l.compile.host.chipFamily = k.chip;
    l.state->hullModeFlags = k.mode;
    auto n = l.append(2, 1);
    n[0]->opcode = kEnum;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 32, 1) != 0, k.bit32) << int(k.mode) << " " << k.chip;
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 33, 1) != 0, k.bit33) << int(k.mode) << " " << k.chip;
  }
}

// Function bodies of the interface tables get the address their phase starts at.
TEST_F(Encode, FunctionBodiesGetTheirPhaseAddress) {
  ScPhase phases[2]{};
  ScBlock blocks[2][3]{};
  ScInstruction* first[2]{};
  for (uint32_t p = 0; p < 2; ++p) {
    phases[p].blocks = blocks[p];
    phases[p].blockCount = 3;
    for (ScBlock& b : blocks[p]) b.valid = 1;
  }
  ScInstruction* prev = nullptr;
  for (uint32_t i = 0; i < 5; ++i) {  // phase 0: 3 nodes, phase 1: 2
    const uint32_t p = i < 3 ? 0 : 1;
    ScInstruction* n = c.newNode(2);
    n->opcode = schw::kMov;
    n->prev = prev;
    if (prev) prev->next = n;
    if (!phases[p].first) phases[p].first = first[p] = n, blocks[p][2].first = n;
    phases[p].last = blocks[p][2].last = n;
    prev = n;
  }
  phases[0].last->next = phases[1].first;  // the program's list runs on
  c.program->phases = phases;
  c.state->phaseCount = 2;
  ScFunctionBody bodies[3] = {{1, 0, -1}, {0, 0, -1}, {7, 0, -1}};
  c.state->functionBodies = bodies;
  c.state->functionBodyCount = c.state->functionBodyCapacity = 3;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(bodies[0].address, 3u);
  EXPECT_EQ(bodies[1].address, 0u);
  EXPECT_EQ(bodies[2].address, kScNone);  // a phase that does not exist
  c.state->functionBodies = nullptr;
}

TEST_F(Encode, HullTessellationFieldsAreRecodedOnceAndSummaryCounted) {
  c.state->versionWord = 0xFFFC0500;
  c.state->tessDomain = 1;         // isoline
  c.state->tessPartitioning = 0;   // wraps to 7
  c.state->tessOutputPrimitive = 3;
  c.state->outputTable.registerCount = 5;
  c.state->highestSampler = 6;
  shader.scratchBytes = 10;
  auto n = c.append(2, 2);
  for (ScInstruction* x : n) x->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  ASSERT_EQ(scWriteProgramCode(c.state), kScOk);
  EXPECT_EQ(c.state->tessDomain, 2u);
  EXPECT_EQ(c.state->tessPartitioning, 7u);
  EXPECT_EQ(c.state->tessOutputPrimitive, 2u);
  EXPECT_EQ(shader.inputSignatureWords, 0u);
  EXPECT_EQ(shader.outputSignatureWords, sizeof shader.outputSignature / 4);
  EXPECT_EQ(shader.outputRegisterCount, 5u);
  EXPECT_EQ(shader.scratchWords, 3u);
  EXPECT_EQ(shader.highestSampler, 6u);
  // Writing the code again leaves the recoded fields as they are.
  scFree(&c.compile.host, const_cast<uint8_t*>(shader.code));
  shader.code = nullptr;
  ASSERT_EQ(scWriteProgramCode(c.state), kScOk);
  EXPECT_EQ(c.state->tessDomain, 2u);
  EXPECT_EQ(c.state->tessPartitioning, 7u);
  for (auto [domain, coded] : {std::pair{2u, 0u}, {3u, 1u}}) {
    irtest::ListCompile l;
    ScCompiledShader v{};
    l.state->compiledShader = &v;
    l.state->versionWord = 0xFFFC0500;
    l.state->tessDomain = domain;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(scWriteProgramCode(l.state), kScOk);
    EXPECT_EQ(l.state->tessDomain, coded);
  }
}

}  // namespace

namespace {

// The branch records go with the code: the compile's own table is released
// with the compile, the hand-over reads the copy.
TEST_F(Encode, TheCodeCarriesACopyOfTheBranchRecords) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kB;
  n[0]->target = n[2];
  n[1]->opcode = n[2]->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  ASSERT_EQ(scWriteProgramCode(c.state), kScOk);
  ASSERT_EQ(shader.branchCount, 1u);
  ASSERT_NE(shader.branchTable, c.state->branchTable);
  EXPECT_EQ(shader.branchTable[0].target, 2u);
  // A failed copy fails the code output and leaves no code behind.
  scFree(&c.compile.host, const_cast<uint8_t*>(shader.code));
  scFree(&c.compile.host, shader.branchTable);
  shader = ScCompiledShader{};
  const auto before = c.compile.liveHostBlocks();
  c.compile.failFrom(2);  // the code buffer goes through, its copy of the records fails
  EXPECT_EQ(scWriteProgramCode(c.state), kScOutOfMemory);
  EXPECT_EQ(c.compile.liveHostBlocks(), before);
  EXPECT_EQ(shader.code, nullptr);
}

}  // namespace
