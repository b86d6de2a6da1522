// The token pre-scan: its counters for hand-assembled programs of both
// token models, the reservation it makes, the cost rows, and the programs
// it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/prescan.h"
#include "shaderbackend/sm3_tokens.h"
#include "sm4_tokens.h"

namespace {

using sm3::Op;
using sm3::Reg;

// Every expectation fills this by position, so a field inserted in the middle would silently shift
// the numbers of all the tests below. Trailing fields left out are zero, and `Counts{}` therefore
// stands for a program that adds nothing.
struct Counts {
  uint32_t il, dsts, srcs, labels, blocks, hw, uses, values, labels2;
};

// EXPECT rather than ASSERT lets one run show every counter that is off, which helps when a
// changed cost row moves several of them together. A failure is reported at a line in here, so
// tests that loop over cases name the case with SCOPED_TRACE first.
void expectCounts(const ScCompileState& s, const Counts& c) {
  const ScPrescanCounts& n = s.prescan;
  EXPECT_EQ(n.ilRecords, c.il);
  EXPECT_EQ(n.dsts, c.dsts);
  EXPECT_EQ(n.srcs, c.srcs);
  EXPECT_EQ(n.labels, c.labels);
  EXPECT_EQ(n.blocks, c.blocks);
  EXPECT_EQ(n.hwInstructions, c.hw);
  EXPECT_EQ(n.uses, c.uses);
  EXPECT_EQ(n.values, c.values);
  EXPECT_EQ(n.labels2, c.labels2);
}

// The length passed on is a count of 32-bit tokens, not bytes. The counters and the reserved size
// stay in tc.state, so the caller keeps tc alive to inspect them after the status.
uint32_t prescan(qmtest::ScTestCompile& tc, const std::vector<uint32_t>& words) {
  return scPrescanTokens(tc.state.get(), words.data(), uint32_t(words.size()));
}

// The reservation of every line, given the counters.
uint32_t expectedReservation(uint32_t il, uint32_t hw, uint32_t labels, uint32_t values,
                             uint32_t uses) {
  // Each line pays 32 bytes on top of its records, even when its count is 0.
  auto line = [](uint32_t count, size_t size) { return uint32_t(count * size + 32); };
  // The factor is applied before the fraction is dropped, and the order shows for odd counts:
  // est(1, 2) is 21.5 * 2 = 43, while truncating first would give 42.
  auto est = [](uint32_t n, float f) { return uint32_t((float(n) * 1.5f + 20.0f) * f); };
  // The first six lines grow with the counters and the last four are fixed. Values and webs are
  // both sized from the value counter. dsts, srcs and blocks take no part, so two programs with
  // equal reservations may still differ in those counters.
  return line(est(il, 1), sizeof(ScIlInstruction)) + line(hw * 2 + 20, sizeof(ScInstruction)) +
         line(labels + 5, sizeof(ScPhase)) + line(est(values, 2), sizeof(ScValue)) +
         line(est(uses, 2), sizeof(ScUse)) + line(est(values, 2), sizeof(ScWeb)) +
         line(1024, sizeof(ScValue)) + line(2048, sizeof(ScUse)) + line(1024, sizeof(ScWeb)) +
         line(1, sizeof(ScProgram));
}

// ---- cost rows -------------------------------------------------------------------------------

TEST(IrPrescanCosts, TablesHoldTheirRowsAndTheTellingValues) {
  // In both tables a row's opcode must follow from its position, from 0 in the main table and from
  // 640 in the private one. A row dropped or inserted in the middle would give every later opcode
  // its neighbour's costs, and this check stops at the first one out of step.
  const ScPrescanCost* main = scPrescanMainCosts();
  for (uint32_t i = 0; i < kScPrescanMainRows; ++i) ASSERT_EQ(main[i].opcode, i);
  const ScPrescanCost* priv = scPrescanPrivateCosts();
  for (uint32_t i = 0; i < kScPrescanPrivateRows; ++i) ASSERT_EQ(priv[i].opcode, 640 + i);

  // A sample of rows with differing shapes, not the full tables. The udiv row, 0xCE, has two
  // destinations and 30 hardware instructions per component, and the SM4 program test below relies
  // on it.
  const ScPrescanCost telling[] = {
      {0x01, 1, 0, 1, 1, 1, 1},  {0x04, 1, 0, 3, 1, 1, 1},  {0x07, 1, 0, 1, 1, 2, 0},
      {0x10, 1, 0, 1, 1, 10, 0}, {0x14, 1, 0, 2, 5, 4, 0},  {0x17, 1, 0, 2, 3, 3, 0},
      {0x1E, 0, 1, 1, 1, 1, 0},  {0x1F, 0, 0, 0, 1, 0, 0},  {0x24, 1, 0, 1, 4, 4, 1},
      {0x25, 1, 0, 3, 1, 14, 0}, {0x29, 0, 1, 2, 2, 3, 0},  {0xB5, 0, 0, 0, 1, 1, 1},
      {0xCE, 2, 0, 2, 1, 30, 1}, {0x155, 1, 0, 3, 1, 200, 0}, {0x289, 1, 0, 3, 1, 9, 1},
  };
  for (const ScPrescanCost& want : telling) {
    SCOPED_TRACE(want.opcode);
    const ScPrescanCost* row = scPrescanCostRow(want.opcode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dsts, want.dsts);
    EXPECT_EQ(row->flowOp, want.flowOp);
    EXPECT_EQ(row->srcs, want.srcs);
    EXPECT_EQ(row->ilRecords, want.ilRecords);
    EXPECT_EQ(row->hwPerComponent, want.hwPerComponent);
    EXPECT_EQ(row->perComponent, want.perComponent);
  }
  // Opcodes without an instruction cost one IL record and nothing else.
  for (uint32_t op : {0x31u, 0x3Fu, 0x4Bu, 0x76u, 0x7Fu, 0x15Cu, 0x15Du}) {
    // These opcodes still need a row: a null result means an unknown opcode, which is a different
    // answer from a known one that costs little.
    const ScPrescanCost* row = scPrescanCostRow(op);
    ASSERT_NE(row, nullptr) << op;
    EXPECT_EQ(row->ilRecords, 1u) << op;
    // The fields are unsigned counts, so a sum of 0 proves that each of the four is 0.
    EXPECT_EQ(row->dsts + row->srcs + row->flowOp + row->hwPerComponent, 0u) << op;
  }
  // Only opcodes 0 to 349 and 640 to 677 have rows.
  for (uint32_t op : {350u, 639u, 678u, 679u, 0x7FFu}) EXPECT_EQ(scPrescanCostRow(op), nullptr) << op;
  // The last row of each table is looked up as well, so that together with 350 and 678 above both
  // upper bounds are pinned from either side.
  EXPECT_NE(scPrescanCostRow(349), nullptr);
  EXPECT_NE(scPrescanCostRow(677), nullptr);
}

// ---- SM1-3 source counts -----------------------------------------------------------------------

TEST(IrPrescan, Sm3SourceTokenCount) {
  // `sources` is the count from the cost row and `destinations` the tokens ahead of the sources, a
  // predicate included. From 2.0 on the result is the length in the token less `destinations`: an
  // add of length 4 with 2 gives 2. Swz gives 0 whatever its length says.
  struct Case {
    uint32_t version, token, sources, destinations, want;
  };
  const Case cases[] = {
      {0xFFFE0200, sm3::instruction(Op::Mov, 2), 1, 1, 1},
      {0xFFFF0300, sm3::instruction(Op::Add, 4), 2, 2, 2},       // destination and predicate
      {0xFFFE0300, sm3::instruction(Op::Mov, 4), 1, 2, 2},       // relative tokens inside the length
      {0xFFFE0300, sm3::instruction(Op::Mov, 1), 1, 2, 0},       // never below 0
      {0xFFFE0200, sm3::instruction(Op::Swz, 3), 0, 1, 0},
      {0xFFFE0101, sm3::instruction(Op::Swz, 0), 1, 1, 0},
      {0xFFFE0101, sm3::instruction(Op::Mad, 0), 3, 1, 3},       // before 2.0: the row's count
      {0xFFFF0101, sm3::instruction(Op::Tex, 0), 1, 1, 0},
      {0xFFFF0103, sm3::instruction(Op::TexCoord, 0), 1, 1, 0},
      {0xFFFF0103, sm3::instruction(Op::TexC, 0), 1, 1, 0},
      {0xFFFE0101, sm3::instruction(Op::Tex, 0), 1, 1, 0},
      {0xFFFF0104, sm3::instruction(Op::Tex, 0), 1, 1, 1},       // ps 1.4 reads them
      {0xFFFF0104, sm3::instruction(Op::TexCoord, 0), 1, 1, 1},
      {0xFFFF0104, sm3::instruction(Op::TexC, 0), 1, 1, 1},
  };
  // The cases have no names, so a failure prints the version and the instruction token in hex to
  // identify the one concerned.
  for (const Case& c : cases)
    EXPECT_EQ(scSm3SourceTokenCount(c.version, c.token, c.sources, c.destinations), c.want)
        << std::hex << c.version << " " << c.token;
}

// ---- SM4/SM5 programs -----------------------------------------------------------------------

TEST(IrPrescan, Sm4ProgramCountsEveryInstructionThroughItsRow) {
  using namespace sm4t;
  // The number of set mask bits is the component count that scales per-component costs: 3 is xy
  // and gives 2, 0xD is x, z and w and gives 3.
  const uint32_t r0xy = Operand{reg4(kTemp)}.mask(3);
  const uint32_t rxzw = Operand{reg4(kTemp)}.mask(0xD);
  const uint32_t rx = Operand{reg4(kTemp)}.mask(1);
  const uint32_t scalar = Operand{}.comps(kComp1).type(kTemp).dims(1);
  const uint32_t swizzled = Operand{reg4(kTemp)}.swizzle(0, 1, 2, 3);
  const uint32_t v = Operand{reg4(kInput)}.swizzle(0, 1, 2, 3);
  const uint32_t label = Operand{}.comps(kComp0).type(kLabel).dims(1);
  // The lengths given to the opcodes count the opcode word itself. The mad has 10: opcode,
  // extension token, and two words for each of its four operands. Its destination is thus the
  // third word, and its 3 components are found only if the extension token is stepped over first.
  Program p(version(kPixel, 5, 0));
  p.add({ilOpcode(0xB6, 5), r0xy, 0, v, 1})                                // mov: 2 components
      .add({ilOpcode(0xCE, 9), rx, 1, rx, 2, v, 0, v, 1})                   // udiv: 1 component
      .add({ilOpcode(0xB2, 10, 0, true), extSampleControls(1, 0, 0), rxzw, 3, v, 0, v, 1, v, 2})
      .add({ilOpcode(0xB6, 5), scalar, 4, v, 0})                            // one component: mask 1
      .add({ilOpcode(0xB6, 5), swizzled, 5, v, 0})                          // not a mask: 15
      .add({ilOpcode(0xAC, 3), label, 0})                                   // label
      .add({ilOpcode(0x9F, 3), Operand{}.comps(kComp1).type(kTemp).dims(1), 0})  // if
      .add({customData(3), 10, 1, 2, 3, 4, 5, 6, 7, 8})                     // immediate constants
      .add({customData(0), 4, ilOpcode(0xCE, 9), ilOpcode(0x155, 2)})       // a comment
      .add({ilOpcode(0xBE, 1)})                                             // ret
      .add({ilOpcode(0xE8, 2), 4});                                         // dcl_temps
  qmtest::ScTestCompile tc;
  // ASSERT, because the counters of a refused program would say nothing about the rows.
  ASSERT_EQ(prescan(tc, p.finish()), kScOk);
  // mov 2 + udiv 30 + mad 3 + mov 1 + mov 4 + label 1 + if 2 + ret 1 hardware instructions.
  expectCounts(*tc.state, Counts{19, 6, 10, 1, 5, 44, 88, 44, 1});
  // Traced: 19 IL records become 19 * 1.5 + 20 = 48 after truncation, 44 hardware instructions
  // become 108, one label becomes 6 phases, 44 values become 172 values and as many webs, and 88
  // uses become 304.
  EXPECT_EQ(tc.state->reservedScratch, expectedReservation(19, 44, 1, 44, 88));
  EXPECT_NE(tc.host.scratch, nullptr);
}

// The smallest SM4 program that is accepted: a version and a length token, with no instruction at
// all.
TEST(IrPrescan, Sm4HeaderOnlyProgramReservesTheFixedLinesAndSlack) {
  using namespace sm4t;
  qmtest::ScTestCompile tc;
  // A length of 2 is the whole program; what follows it is never read.
  ASSERT_EQ(prescan(tc, {version(kVertex, 4, 0), 2, 0xFFFFFFFF}), kScOk);
  expectCounts(*tc.state, Counts{});
  // Zero counters still reserve room for 20 IL records, 20 instructions, 5 phases and 40 each of
  // values, uses and webs, besides the fixed lines.
  EXPECT_EQ(tc.state->reservedScratch, expectedReservation(0, 0, 0, 0, 0));
  EXPECT_NE(tc.host.scratch, nullptr);
}

TEST(IrPrescan, Sm4CustomDataOfAnotherClassOnlyConsumesItsLength) {
  using namespace sm4t;
  qmtest::ScTestCompile plain, commented;
  Program a(version(kPixel, 4, 0)), b(version(kPixel, 4, 0));
  a.add({ilOpcode(0xBE, 1)});
  // The comment's words would count as a udiv if they were read as instructions.
  b.add({customData(0), 6, ilOpcode(0xCE, 1), ilOpcode(0xCE, 1), ilOpcode(0xCE, 1), ilOpcode(0xCE, 1)})
      .add({ilOpcode(0xBE, 1)});
  ASSERT_EQ(prescan(plain, a.finish()), kScOk);
  ASSERT_EQ(prescan(commented, b.finish()), kScOk);
  // All of this comes from the single ret: 4 IL records, one block, and one hardware instruction
  // with its 2 uses and 1 value.
  expectCounts(*commented.state, Counts{4, 0, 0, 0, 1, 1, 2, 1, 0});
  EXPECT_EQ(commented.state->reservedScratch, plain.state->reservedScratch);
}

// ---- SM1-3 programs -------------------------------------------------------------------------

TEST(IrPrescan, Sm3VertexProgramWithRelativePredicatedAndSkippedTokens) {
  // The def's four constants and the comment's three words are stepped over by length. A predicate
  // token sits between destination and source, so the predicated mov has length 3 but only one
  // source. A relative token repeats the whole row with four components: dsts are 1 + 2 + 2 + 1 =
  // 6, and srcs 1 + 2 + 4 + 1 + 1 = 9, the add bringing its two sources twice.
  const std::vector<uint32_t> words = {
      0xFFFE0300,
      sm3::instruction(Op::Dcl, 2), 0, sm3::dst(Reg::Input, 0),
      sm3::instruction(Op::Def, 5), sm3::dst(Reg::Const, 0), 1, 2, 3, 4,
      sm3::comment(3), sm3::instruction(Op::Mov, 2), sm3::dst(Reg::Temp, 0), 0,
      sm3::instruction(Op::Mov, 2), sm3::dst(Reg::Temp, 0, sm3::kMaskXY), sm3::src(Reg::Input, 0),
      // o0[a0.x].x = r0: the relative destination counts once more with all components.
      sm3::instruction(Op::Mov, 3), sm3::dst(Reg::TexCrdOut, 0, sm3::kMaskX) | sm3::kRelativeBit,
      sm3::relative(Reg::Addr, 0, sm3::kX), sm3::src(Reg::Temp, 0),
      // r1 = c[a0.x] + r0: the relative source counts once more.
      sm3::instruction(Op::Add, 4), sm3::dst(Reg::Temp, 1),
      sm3::src(Reg::Const, 0, sm3::kSwizzleXYZW, sm3::Mod::None, true),
      sm3::relative(Reg::Addr, 0, sm3::kX), sm3::src(Reg::Temp, 0),
      // (p0) mov r2.x, r0
      sm3::instruction(Op::Mov, 3) | sm3::kPredicatedBit, sm3::dst(Reg::Temp, 2, sm3::kMaskX),
      sm3::src(Reg::Predicate, 0), sm3::src(Reg::Temp, 0),
      sm3::kPhaseOpcode,
      sm3::instruction(Op::Label, 1), sm3::src(Reg::Label, 0),
      sm3::instruction(Op::Ret, 0),
      sm3::kEndToken,
  };
  qmtest::ScTestCompile tc(0xFFFE0300);
  ASSERT_EQ(prescan(tc, words), kScOk);
  // dcl 1 + def 1 + mov 1 + relative mov 2 + relative add 2 + mov 1 + label 4 + ret 4 IL records;
  // hardware: mov 2, relative mov 4 + 1, add 4 + 4, predicated mov 1, label 1, ret 1.
  expectCounts(*tc.state, Counts{16, 6, 9, 1, 4, 18, 36, 18, 1});
}

TEST(IrPrescan, Sm3CommentAddsNothing) {
  const std::vector<uint32_t> plain = {0xFFFF0200, sm3::instruction(Op::Mov, 2),
                                       sm3::dst(Reg::ColorOut, 0), sm3::src(Reg::Temp, 0),
                                       sm3::kEndToken};
  // The comment goes in right after the version token, ahead of the real mov. Were its end token
  // obeyed, the scan would stop there and the mov would never be counted.
  std::vector<uint32_t> commented = plain;
  // A comment whose words look like instructions, an end token among them.
  commented.insert(commented.begin() + 1, {sm3::comment(4), sm3::instruction(Op::Lit, 2),
                                           sm3::dst(Reg::Temp, 0), sm3::kEndToken, 0xFFFE});
  qmtest::ScTestCompile a(0xFFFF0200), b(0xFFFF0200);
  ASSERT_EQ(prescan(a, plain), kScOk);
  ASSERT_EQ(prescan(b, commented), kScOk);
  // One mov with a full mask: 4 hardware instructions, 4 values and 8 uses. Straight-line code
  // opens no block.
  expectCounts(*b.state, Counts{1, 1, 1, 0, 0, 4, 8, 4, 0});
  EXPECT_EQ(b.state->reservedScratch, a.state->reservedScratch);
}

TEST(IrPrescan, Sm3TextureRegisterSourcesAddTheirLoads) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    Counts want;
  };
  // srcs comes from the cost row, not from the tokens read: texld 2.0 has two source tokens and ps
  // 1.1 tex has none, yet both count 1. The tex alone costs 2 instructions, and its texture
  // register adds no load because it is the destination. The mov is 4 + 4 = 8; a scan expecting an
  // address token after its source would take the end token for one.
  const Case cases[] = {
      // texld r0, t0, s0: a type-3 source adds 4 instructions, 4 values, 8 uses.
      {"ps_2_0 texld",
       {0xFFFF0200, sm3::instruction(Op::Tex, 3), sm3::dst(Reg::Temp, 0), sm3::src(sm3::kTexture, 0),
        sm3::src(Reg::Sampler, 0), sm3::kEndToken},
       {1, 1, 1, 0, 0, 6, 12, 6, 0}},
      // In a pixel program before 3.0 a relative bit brings no address token.
      {"ps_2_0 relative bit",
       {0xFFFF0200, sm3::instruction(Op::Mov, 2), sm3::dst(Reg::Temp, 1),
        sm3::src(sm3::kTexture, 1, sm3::kSwizzleXYZW, sm3::Mod::None, true), sm3::kEndToken},
       {1, 1, 1, 0, 0, 8, 16, 8, 0}},
      // ps 1.4 texld reads its coordinate source; ps 1.1 tex has none.
      {"ps_1_4 texld",
       {0xFFFF0104, sm3::instruction(Op::Tex, 0), sm3::dst(Reg::Temp, 0), sm3::src(sm3::kTexture, 0),
        sm3::kEndToken},
       {1, 1, 1, 0, 0, 6, 12, 6, 0}},
      {"ps_1_1 tex",
       {0xFFFF0101, sm3::instruction(Op::Tex, 0), sm3::dst(sm3::kTexture, 0), sm3::kEndToken},
       {1, 1, 1, 0, 0, 2, 4, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The compile state is built for the version in the program's first token, since the cases mix
    // pixel shader versions.
    qmtest::ScTestCompile tc(c.words[0]);
    ASSERT_EQ(prescan(tc, c.words), kScOk);
    expectCounts(*tc.state, c.want);
  }
}

// ---- refused programs -----------------------------------------------------------------------

TEST(IrPrescan, MalformedProgramsAreRefusedWithoutAHeap) {
  using namespace sm4t;
  const uint32_t ps40 = version(kPixel, 4, 0);
  const uint32_t mov = ilOpcode(0xB6, 5);
  const uint32_t r = Operand{reg4(kTemp)}.mask(15);
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
  };
  // Each program breaks one bound. An instruction must fit the declared length, not just the
  // vector: in "instruction past the end" all 7 words are there, but the declared 5 leave only 3
  // for a mov of 5. An instruction length of 0 would never advance the scan, and a custom data
  // length below 2 cannot cover its own two leading words. A relative or predicated bit promises
  // one more token, which the last-but-one cases do not supply.
  const Case cases[] = {
      {"empty", {}},
      {"sm4 without a length token", {ps40}},
      {"sm4 length 0", {ps40, 0}},
      {"sm4 length 1", {ps40, 1}},
      {"sm4 length past the tokens", {ps40, 8, mov, r, 0, r, 1}},
      {"sm4 instruction length 0", {ps40, 3, ilOpcode(0xB6, 0)}},
      {"sm4 instruction past the end", {ps40, 5, mov, r, 0, r, 1}},
      {"sm4 custom data without its length", {ps40, 3, customData(3)}},
      {"sm4 custom data length 0", {ps40, 4, customData(0), 0}},
      {"sm4 custom data length 1", {ps40, 4, customData(0), 1}},
      {"sm4 custom data past the end", {ps40, 4, customData(3), 9, 0, 0, 0, 0, 0}},
      {"sm4 opcode between the tables", {ps40, 3, opcode(0x160, 1)}},
      {"sm4 reserved private opcode", {ps40, 3, opcode(0x226, 1)}},
      {"sm3 version only", {0xFFFE0200}},
      {"sm3 without an end token",
       {0xFFFE0200, sm3::instruction(Op::Mov, 2), sm3::dst(Reg::Temp, 0), sm3::src(Reg::Temp, 1)}},
      {"sm3 operands cut off", {0xFFFE0200, sm3::instruction(Op::Mov, 2), sm3::dst(Reg::Temp, 0)}},
      {"sm3 comment past the end", {0xFFFE0200, sm3::comment(5), 1, 2, sm3::kEndToken}},
      {"sm3 def past the end", {0xFFFE0200, sm3::instruction(Op::Def, 5), sm3::dst(Reg::Const, 0), 1, 2}},
      {"sm3 relative destination cut off",
       {0xFFFE0300, sm3::instruction(Op::Mov, 3), sm3::dst(Reg::Temp, 0) | sm3::kRelativeBit}},
      {"sm3 predicate cut off",
       {0xFFFE0300, sm3::instruction(Op::Mov, 3) | sm3::kPredicatedBit, sm3::dst(Reg::Temp, 0)}},
      {"sm3 opcode outside the tables", {0xFFFE0200, 0x300, sm3::kEndToken}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::ScTestCompile tc;
    // Called directly rather than through the helper so that the empty program passes a null
    // pointer, which must be refused without being read.
    EXPECT_EQ(scPrescanTokens(tc.state.get(), c.words.empty() ? nullptr : c.words.data(),
                              uint32_t(c.words.size())),
              kScBadProgram);
    // A refused program must leave no scratch heap behind in the host, in contrast to the accepted
    // programs above, even the one with nothing but a header.
    EXPECT_EQ(tc.host.scratch, nullptr);
  }
}

}  // namespace
