// The dot products the IL fold marked, finished on hardware instructions:
// a chain of one-component FMULs by one factor feeding an FMAC becomes one
// FMAC and one FMUL, only when each product is read once, the factor and
// the other operand are no input registers and the products' other operands
// are the consecutive components the new FMAC reads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "listing_support.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "step_look.h"

namespace {

constexpr uint32_t kChainFmul = 0xa0070801, kChainFmac = 0xe0070802;
constexpr uint64_t kChainOptions = 1ull << 9 | 1ull << 33;

struct ChainLook {
  bool ran = false;
  std::string before, after;
  uint32_t fmulsBefore = 0, fmacsBefore = 0, fmulsAfter = 0, fmacsAfter = 0;
  bool stale = false;
  bool runs = false;
  std::vector<nodeeval::Machine::Emitted> emitted[2][2];  // [before/after][input set]
};

ChainLook* gChainLook = nullptr;
// Runs on the program before the pass (a case's change), or null.
using ChainMutation = void (*)(ScCompileState*);
ChainMutation gChainMutate = nullptr;

void countChainNodes(ScCompileState* s, uint32_t* fmuls, uint32_t* fmacs) {
  const ScPhase& ph = s->program->phases[0];
  for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
    *fmuls += n->opcode == kChainFmul;
    *fmacs += n->opcode == kChainFmac;
  }
}

void lookAtChainsStep(ScCompileState* s) {
  ChainLook& l = *gChainLook;
  l.ran = true;
  if (gChainMutate) gChainMutate(s);
  l.before = listing::phaseListing(s);
  countChainNodes(s, &l.fmulsBefore, &l.fmacsBefore);
  l.runs = nodeeval::emittedForInputSet(s, 0, &l.emitted[0][0]) &&
           nodeeval::emittedForInputSet(s, 1, &l.emitted[0][1]);
  s->stateFlags = uint8_t(s->stateFlags & ~kScStateRebuildValues);
  scOptimizeDotProductChains(s);
  l.stale = s->stateFlags & kScStateRebuildValues;
  l.after = listing::phaseListing(s);
  countChainNodes(s, &l.fmulsAfter, &l.fmacsAfter);
  if (!l.runs) return;
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(nodeeval::emittedForInputSet(s, k, &l.emitted[1][k]));
  }
}

ChainLook compileForChains(const std::string& text, ChainMutation mutate = nullptr) {
  ChainLook l;
  gChainLook = &l;
  gChainMutate = mutate;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.optimizeDotProductChains = lookAtChainsStep;
  EXPECT_GE(qmtest::compileOnceWithSteps(text, steps, kChainOptions), 0);
  gChainLook = nullptr;
  gChainMutate = nullptr;
  return l;
}

// The emitted words agree, floats within a relative 1e-5: the factor is
// applied to the sum instead of to each product.
void expectChainOutputsClose(const ChainLook& l) {
  ASSERT_TRUE(l.runs) << l.before;
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(l.emitted[0][k].size(), l.emitted[1][k].size());
    for (size_t i = 0; i < l.emitted[0][k].size(); ++i) {
      const uint32_t a = l.emitted[0][k][i].bits, b = l.emitted[1][k][i].bits;
      if (a == b) continue;
      const float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
      EXPECT_TRUE(std::isfinite(x) && std::fabs(x - y) <= 1e-5f * std::fmax(1.0f, std::fabs(x)))
          << "word " << i << ": " << x << " and " << y << "\n" << l.before << "after:\n" << l.after;
    }
  }
}

// dp3 r1.x, v2, r0 with r0 = v0.x * v1 inside a loop: the IL fold cannot
// tell whether r0 is read again and leaves the hint.
std::string chainLoopProgram(const char* after = "") {
  return std::string(
             "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
             "dcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 4\n"
             "mov r3.xyzw, l(0,0,0,0)\nmov r2.x, l(0)\nloop\n  ige r2.y, r2.x, l(2)\n"
             "  breakc_nz r2.y\n  mul r0.xyz, v0.xxxx, v1.xyzx\n  dp3 r1.x, v2.xyzx, r0.xyzx\n"
             "  add r3.xyzw, r3.xyzw, r1.xxxx\n  iadd r2.x, r2.x, l(1)\nendloop\n"
             "mov o0.xyzw, r3.xyzw\n") +
         after + "ret\n";
}

// The FMULs whose results the FMAC reads, in component order.
std::vector<ScInstruction*> chainProducts(ScCompileState* s) {
  const ScPhase& ph = s->program->phases[0];
  ScInstruction* fmac = nullptr;
  for (ScInstruction* n = ph.first; n && !fmac; n = n == ph.last ? nullptr : n->next)
    if (n->opcode == kChainFmac) fmac = n;
  std::vector<ScInstruction*> out;
  if (!fmac) return out;
  for (uint32_t h = 0; h < 3; ++h)
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
      if (n->opcode == kChainFmul && n->dst.reg == (fmac->src[1].reg & ~3u) + ((fmac->src[1].reg + h) & 3))
        out.push_back(n);
  return out;
}

TEST(DotChains, TheLoopsDotProductBecomesOneFmacAndOneFmul) {
  const ChainLook l = compileForChains(chainLoopProgram());
  ASSERT_TRUE(l.ran);
  EXPECT_EQ(l.fmulsBefore, 3u) << l.before;
  EXPECT_EQ(l.fmacsBefore, 1u);
  EXPECT_EQ(l.fmulsAfter, 1u) << l.after;
  EXPECT_EQ(l.fmacsAfter, 1u);
  // The tables no longer describe the moved reads.
  EXPECT_TRUE(l.stale);
  expectChainOutputsClose(l);
}

TEST(DotChains, ChainsThatDoNotQualifyStayAsTheyAre) {
  struct Case {
    const char* what;
    std::string text;
    ChainMutation mutate;
  };
  const Case cases[] = {
      {"a product read again after the loop", chainLoopProgram("mov o1.xyzw, r0.xyzx\n"), nullptr},
      {"the dot product's other operand an input register", chainLoopProgram(),
       [](ScCompileState* s) {
         const std::vector<ScInstruction*> p = chainProducts(s);
         for (ScInstruction* n = p.empty() ? nullptr : p[0]; n; n = n->next)
           if (n->opcode == kChainFmac) {
             n->src[0].kind = kScKindSpecial1;
             break;
           }
       }},
      {"the factor an input register", chainLoopProgram(),
       [](ScCompileState* s) {
         for (ScInstruction* n : chainProducts(s)) n->src[0].kind = kScKindSpecial1;
       }},
      // After copy forwarding the products' other operands need not be the
      // consecutive components a rebuilt FMAC would read.
      {"the products' other operands out of order", chainLoopProgram(),
       [](ScCompileState* s) {
         const std::vector<ScInstruction*> p = chainProducts(s);
         if (p.size() == 3) std::swap(p[1]->src[1].reg, p[2]->src[1].reg);
       }},
      {"a DP4 with the input-source hint finds three instructions before its FMAC",
       "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 3\n"
       "add r1.xyzw, v1.xyzw, v1.wzyx\ndp4 r0.x, v1.xyzw, r1.xyzw\nmov o0.xyzw, r0.xxxx\nret\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChainLook l = compileForChains(c.text, c.mutate);
    ASSERT_TRUE(l.ran);
    EXPECT_EQ(l.after, l.before);
    EXPECT_FALSE(l.stale);
  }
}

}  // namespace
