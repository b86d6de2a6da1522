// Temporary compaction: each token instruction's scratch temporaries take
// numbers from the same base, the registers of a vertex program move up past
// its signature registers, low registers become hardware registers and the
// option word is cleared. A program's results stay what they were.
#include "shaderbackend/passes/temp_compaction.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"

namespace {

// Hand-made token instructions, each with the nodes it expands to, go through
// scCompactTempRegisters, and the tests compare register ids, operand kinds or computed results
// afterwards. An id is four times the register number plus the component, so 4801 is component 1
// of register 1200. Program keeps the token chain and the node list in step, and token() must be
// called in program order.
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kIntp = 0x84031401;

struct Program {
  irtest::ListCompile c{64};
  ScIlInstruction* lastIl = nullptr;
  Program(uint32_t version = 0xFFFF0400) {
    c.state->versionWord = version;
    // All bits are set beforehand so that the cleared option word can be told from one that was
    // zero all along.
    c.state->options = ~0ull;
  }
  // A token instruction whose expansion is the given nodes (opcode, dst, a, b).
  struct N {
    uint32_t opcode, dst, a, b;
  };
  std::vector<ScInstruction*> token(std::initializer_list<N> nodes, uint32_t ilDst = 0) {
    ScIlInstruction* il = scNewILInstruction(c.state);
    il->dst[0].index = ilDst;
    il->dst[0].type = 0;
    if (!c.phase.firstIl) c.phase.firstIl = il;
    if (lastIl) lastIl->next = il;
    lastIl = c.phase.lastIl = il;
    std::vector<ScInstruction*> out;
    for (const N& k : nodes) {
      ScInstruction* n = c.append(2, 1)[0];
      n->opcode = k.opcode;
      n->dst.kind = kScKindGeneral;
      n->dst.reg = k.dst;
      // Both sources start as general registers; a test that needs another kind or id overwrites
      // the node before the pass runs.
      n->src[0].kind = n->src[1].kind = kScKindGeneral;
      n->src[0].reg = k.a;
      n->src[1].reg = k.b;
      // Only the first node is recorded as the start of the expansion; the others follow it in the
      // list.
      if (!il->firstNode) il->firstNode = n;
      out.push_back(n);
    }
    return out;
  }
};

TEST(TempCompaction, EveryExpansionNumbersItsTemporariesFromTheBase) {
  Program p;
  // r0 (ids 0-3) is the program's; the scratch registers are 1200, 1201, 1202.
  const uint32_t s0 = 4800, s1 = 4804, s2 = 4808;
  // The program's ids 0 to 3 fill register 0, so scratch numbers begin at register 1: 4800 becomes
  // 4, 4804 becomes 8 and 4808 becomes 12.
  auto a = p.token({{kFadd, s0, 0, 1}, {kFmul, s1, s0, 2}, {kFadd, s2, s1, s0}, {kFadd, 3, s2, 0}});
  auto b = p.token({{kFmul, s0 + 1, 1, 2},
                    {kFadd, s1 + 1, s0 + 1, 0},
                    {kFadd, s2 + 1, s1 + 1, 1},
                    {kFadd, 2, s2 + 1, 3}});
  scCompactTempRegisters(p.c.state);
  EXPECT_EQ(a[0]->dst.reg, 4u);
  EXPECT_EQ(a[1]->dst.reg, 8u);
  EXPECT_EQ(a[1]->src[0].reg, 4u);
  EXPECT_EQ(a[2]->dst.reg, 12u);
  EXPECT_EQ(a[3]->src[0].reg, 12u);
  EXPECT_EQ(b[0]->dst.reg, 5u) << "the same numbers again, with their components";
  EXPECT_EQ(b[1]->dst.reg, 9u);
  EXPECT_EQ(b[3]->src[0].reg, 13u);
  EXPECT_EQ(p.c.program->tempBase, 4u) << "one register of the program and three scratch ones";
  EXPECT_EQ(p.c.state->options, 0u);
}

TEST(TempCompaction, TemporariesOfOneSlotStayApartAndInterpolationsKeepTheirs) {
  Program p;
  // Registers 1100 and 1164 share a slot modulo 64.
  const uint32_t t0 = 4400, t1 = 4656, interp = 4900;
  // 1100 and 1164 both leave 12 modulo 64. Both are live at the multiply, so a shared number would
  // make it square one value instead of multiplying two.
  auto a = p.token({{kFadd, t0, 0, 1}, {kFadd, t1, 1, 2}, {kFmul, 3, t0, t1}});
  auto b = p.token({{kIntp, interp, 6, 6}, {kFadd, 2, interp, 1}});
  b[0]->src[0].kind = kScKindInput;
  b[0]->src[1].kind = kScKindImmediate;
  scCompactTempRegisters(p.c.state);
  EXPECT_NE(a[0]->dst.reg, a[1]->dst.reg);
  EXPECT_EQ(a[2]->src[0].reg, a[0]->dst.reg);
  EXPECT_EQ(a[2]->src[1].reg, a[1]->dst.reg);
  // The interpolation keeps its destination, so the node that reads it must keep the same id.
  EXPECT_EQ(b[0]->dst.reg, interp);
  EXPECT_EQ(b[1]->src[0].reg, interp);
}

TEST(TempCompaction, TheResultsStay) {
  Program p;
  const uint32_t s0 = 4800, s1 = 4804;
  p.token({{kFadd, s0, 0, 1}, {kFmul, s1, s0, 2}, {kFadd, 3, s1, s0}});
  p.token({{kFmul, s0, 3, 3}, {kFadd, 2, s0, 1}});
  // Each run uses a fresh machine and walks the phase's current nodes, so the second one evaluates
  // the renumbered code without values left from the first.
  auto run = [&] {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    for (uint32_t r = 0; r < 3; ++r)
      m.set(kScKindGeneral, r, std::bit_cast<uint32_t>(1.5f + float(r)));
    EXPECT_TRUE(m.run(p.c.phase.first, p.c.phase.last));
    return std::vector<uint32_t>{m.get(kScKindGeneral, 2), m.get(kScKindGeneral, 3)};
  };
  // With 1.5, 2.5 and 3.5 in ids 0 to 2, the first token leaves (4 * 3.5) + 4 = 18 in id 3 and the
  // second 18 * 18 + 2.5 = 326.5 in id 2.
  const std::vector<uint32_t> before = run();
  scCompactTempRegisters(p.c.state);
  EXPECT_EQ(run(), before);
}

TEST(TempCompaction, VertexProgramsMovePastTheirSignatureRegisters) {
  Program p(0xFFFE0400);
  // Five used entries in rows 0, 2, 4, 6 and 8. The shift follows their count and not the highest
  // row: five registers are 20 ids, so 8 becomes 28 and 0 becomes 20.
  for (uint32_t r = 0; r < 5; ++r) p.c.state->inputTable.entries[r * 2][1].flags |= 1;
  auto a = p.token({{kFadd, 8, 0, 1}, {kFadd, kScIdOutputBase, 8, 0}});
  a[0]->src[1].reg = kScIdInputBase;
  scCompactTempRegisters(p.c.state);
  EXPECT_EQ(a[0]->dst.reg, 28u);
  EXPECT_EQ(a[0]->src[0].reg, 20u);
  EXPECT_EQ(a[0]->src[1].reg, kScIdInputBase) << "fixed input ids keep their place";
  EXPECT_EQ(a[1]->dst.reg, kScIdOutputBase);
  // Id 8 lies in register 2, so the program itself takes three registers, and the five signature
  // registers come on top.
  EXPECT_EQ(p.c.program->tempBase, 3u + 5u);
}

TEST(TempCompaction, LowRegistersBecomeHardwareRegisters) {
  Program p;
  p.c.program->tempBase = 63;
  // 251 is the last id of register 62 and 252 the first of register 63, so this one node covers
  // both sides of the limit.
  auto a = p.token({{kFadd, 251, 252, 251}});
  scCompactTempRegisters(p.c.state);
  EXPECT_EQ(a[0]->dst.kind, 16u);
  EXPECT_EQ(a[0]->src[0].kind, uint32_t(kScKindGeneral));
  EXPECT_EQ(a[0]->src[1].kind, 16u);
  // A null state must be accepted and simply return.
  scCompactTempRegisters(nullptr);
}

}  // namespace
