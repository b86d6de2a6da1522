// Reassociation of scalar expression trees: duplicate AND operands dropped,
// immediates brought together and folded, reciprocal products merged, long
// chains balanced, and the operands that must stay leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forced_compile.h"
#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/reassociate.h"
#include "token_asm.h"

namespace {

constexpr uint64_t kReassociate = 1ull << 15;

struct Node {
  uint32_t opcode, dstKind, dstReg;
  uint32_t srcKind[3], srcReg[3], srcMod[3];
  uint32_t marked;
  uint32_t beforeSrcReg[2];  // the sources when the pass started
};

struct Seen {
  int32_t status = -1;
  uint32_t passStatus = 0xFFFFFFFF;
  bool ran = false;
  std::string before, after;
  std::vector<Node> nodes;  // phase 0's list after the pass
};
Seen* gSeen = nullptr;
uint32_t (*gPass)(ScCompileState*) = nullptr;
const ScInstruction* gMarked = nullptr;  // the instruction a case marks

uint32_t reassociateRecorded(ScCompileState* s) {
  Seen& seen = *gSeen;
  seen.ran = true;
  seen.before = listing::phaseListing(s);
  std::vector<std::pair<const ScInstruction*, std::pair<uint32_t, uint32_t>>> sources;
  for (const ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    sources.push_back({n, {n->src[0].reg, n->src[1].reg}});
  seen.passStatus = gPass ? gPass(s) : scReassociateExpressions(s);
  seen.after = listing::phaseListing(s);
  for (const ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    Node x{n->opcode, n->dst.kind, n->dst.reg, {}, {}, {}, n == gMarked ? 1u : 0u, {~0u, ~0u}};
    for (const auto& [node, regs] : sources)
      if (node == n) x.beforeSrcReg[0] = regs.first, x.beforeSrcReg[1] = regs.second;
    for (uint32_t i = 0; i < 3; ++i) {
      x.srcKind[i] = n->src[i].kind;
      x.srcReg[i] = n->src[i].reg;
      x.srcMod[i] = n->src[i].modifier;
    }
    seen.nodes.push_back(x);
    if (n == s->program->phases[0].last) break;
  }
  return seen.passStatus;
}

Seen compile(const std::string& text, uint64_t forced = kReassociate) {
  Seen seen;
  gSeen = &seen;
  seen.status = qmtest::compileWithForcedOptions(text, {forced, 0}, [](ScCompileSteps& st) {
    st.reassociateExpressions = reassociateRecorded;
  });
  gSeen = nullptr;
  return seen;
}

const char* const kVsHead =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\ndcl_input v3.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 8\n";

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kAnd = 0x850f088f, kIadd = 0x8d0f0884;
constexpr uint32_t kRcp = 0x80030d00, kRsq = 0x80030d01, kLog = 0x80030d02, kExp = 0x80030d03;

uint32_t count(const Seen& s, uint32_t opcode) {
  uint32_t n = 0;
  for (const Node& x : s.nodes) n += x.opcode == opcode;
  return n;
}

const Node* find(const Seen& s, uint32_t opcode) {
  for (const Node& x : s.nodes)
    if (x.opcode == opcode) return &x;
  return nullptr;
}

// (a AND b) AND a: the two a operands meet under one AND, which goes; the
// other AND reads a and b.
TEST(Reassociation, ARepeatedAndOperandIsDropped) {
  const Seen s = compile(std::string(kVsHead) +
                         "iadd r1.x, v0.x, l(1)\nand r0.x, r1.x, v1.x\nand r0.x, r0.x, r1.x\n"
                         "mov o0.xyzw, r0.xxxx\nret\n");
  ASSERT_TRUE(s.ran);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.passStatus, 0u);
  ASSERT_EQ(count(s, kAnd), 1u) << s.before << s.after;
  const Node* a = find(s, kAnd);
  EXPECT_NE(a->srcReg[0], a->srcReg[1]) << s.after;
  EXPECT_TRUE(a->srcReg[0] == 4 || a->srcReg[1] == 4) << "a (r1.x) stays an operand\n" << s.after;
  // Off without its option bit.
  EXPECT_FALSE(compile(std::string(kVsHead) + "mov o0.xyzw, v0.xyzw\nret\n", 0).ran);
}

// (x + 2.0) + 3.0 becomes x + 5.0; (x * 2.0) * y * 4.0 becomes x * y * 8.0.
TEST(Reassociation, ImmediatesMeetAndAreFolded) {
  struct Case {
    const char* body;
    uint32_t opcode, before, after, value;
  } cases[] = {
      {"add r0.x, v0.x, l(2.0)\nadd r0.x, r0.x, l(3.0)\n", kFadd, 2, 1, 0x40a00000},
      {"mul r0.x, v0.x, l(2.0)\nmul r0.x, r0.x, v1.x\nmul r0.x, r0.x, l(4.0)\n", kFmul, 3, 2,
       0x41000000},
  };
  for (const Case& c : cases) {
    const Seen s = compile(std::string(kVsHead) + c.body + "mov o0.xyzw, r0.xxxx\nret\n");
    ASSERT_TRUE(s.ran) << c.body;
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(count(s, c.opcode), c.after) << s.before << s.after;
    uint32_t immediates = 0;
    for (const Node& x : s.nodes)
      for (uint32_t i = 0; i < 2; ++i)
        if (x.opcode == c.opcode && x.srcKind[i] == kScKindImmediate) {
          ++immediates;
          EXPECT_EQ(x.srcReg[i], c.value) << s.after;
        }
    EXPECT_EQ(immediates, 1u) << s.after;
  }
}

// rcp(a) * rcp(b) becomes rcp(a * b), rsq likewise; exp(a) + exp(b) and
// log(a) + log(b) stay as they are (a LOG merge would not keep the sum).
TEST(Reassociation, ReciprocalProductsMergeAndExponentialSumsStay) {
  struct Case {
    const char* fn;
    const char* op;
    uint32_t fnOpcode, node, fnAfter;
    bool sm3;
  } cases[] = {
      {"rcp", "mul", kRcp, kFmul, 1, true},
      {"rsq", "mul", kRsq, kFmul, 1, false},
      {"exp", "add", kExp, kFadd, 2, false},
      {"log", "add", kLog, kFadd, 2, false},
  };
  for (const Case& c : cases) {
    char body[768];
    // The two results are written again after the product: they die there.
    if (c.sm3)
      snprintf(body, sizeof body,
               "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndef c0, 1.0, 2.0, 3.0, 4.0\n"
               "%s r0.x, v0.x\n%s r1.x, v1.y\n%s r2.x, r0.x, r1.x\nmov r0.x, c0.x\nmov r1.x, c0.y\n"
               "add r2.y, r0.x, r1.x\nmov o0, r2.xyxy\n",
               c.fn, c.fn, c.op);
    else
      snprintf(body, sizeof body,
               "%s%s r0.x, v0.x\n%s r1.x, v1.y\n%s r2.x, r0.x, r1.x\nmov r0.x, l(1.0)\n"
               "mov r1.x, l(2.0)\nadd r2.y, r0.x, r1.x\nmov o0.xyzw, r2.xyxy\nret\n",
               kVsHead, c.fn, c.fn, c.op);
    // With move coalescing, so that the functions write the product's operands.
    const Seen s = compile(body, kReassociate | 1ull << 50);
    ASSERT_TRUE(s.ran) << c.fn;
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(count(s, c.fnOpcode), c.fnAfter) << c.fn << "\n" << s.before << s.after;
    if (c.fnAfter == 1) {
      // The product reads both arguments and the function reads the product.
      const Node* m = nullptr;
      for (const Node& x : s.nodes)
        if (x.opcode == c.node && x.srcKind[0] == kScKindGeneral && x.srcKind[1] == kScKindGeneral)
          m = &x;
      ASSERT_NE(m, nullptr) << s.after;
      const Node* f = find(s, c.fnOpcode);
      EXPECT_EQ(f->srcReg[0], m->dstReg) << s.after;
    }
  }
}

// Depth of each value in chains of one opcode, over the node list.
struct Depths {
  std::vector<std::pair<uint32_t, uint32_t>> byReg;  // register, depth
  uint32_t of(uint32_t reg) const {
    for (auto it = byReg.rbegin(); it != byReg.rend(); ++it)
      if (it->first == reg) return it->second;
    return 0;
  }
};

// A left-leaning chain of seven FADDs over eight inputs ends balanced: the
// two sides of every FADD differ in depth by at most one and the sum is
// three deep.
TEST(Reassociation, ASevenAddChainIsBalanced) {
  const Seen s = compile(std::string(kVsHead) +
                         "add r0.x, v0.x, v0.y\nadd r0.x, r0.x, v0.z\nadd r0.x, r0.x, v0.w\n"
                         "add r0.x, r0.x, v1.x\nadd r0.x, r0.x, v1.y\nadd r0.x, r0.x, v1.z\n"
                         "add r0.x, r0.x, v1.w\nmov o0.xyzw, r0.xxxx\nret\n");
  ASSERT_TRUE(s.ran);
  EXPECT_EQ(s.status, 0);
  ASSERT_EQ(count(s, kFadd), 7u) << s.after;
  Depths d;
  uint32_t last = 0;
  for (const Node& x : s.nodes) {
    if (x.opcode != kFadd) continue;
    const uint32_t a = d.of(x.srcReg[0]), b = d.of(x.srcReg[1]);
    EXPECT_LE(a > b ? a - b : b - a, 1u) << s.after;
    last = (a > b ? a : b) + 1;
    d.byReg.push_back({x.dstReg, last});
  }
  EXPECT_LE(last, 4u) << "shorter than the chain of seven\n" << s.after;
}

// Operands that must stay leaves: a value also read later, one written by a
// vector instruction.
TEST(Reassociation, SharedAndVectorDefinedOperandsStayLeaves) {
  const char* const bodies[] = {
      "add r1.x, v0.x, l(2.0)\nadd r0.x, r1.x, l(3.0)\nmov o0.xyzw, r0.xxxx\nmov o1.xyzw, r1.xxxx\nret\n",
      "add r1.xy, v0.xyxx, l(2.0, 2.0, 0, 0)\nadd r0.x, r1.x, l(3.0)\nmov o0.xyzw, r0.xxxx\n"
      "mov o1.xyzw, v1.xyzw\nret\n",
  };
  for (const char* body : bodies) {
    const Seen s = compile(std::string(kVsHead) + "dcl_output o1.xyzw\n" + body);
    ASSERT_TRUE(s.ran) << body;
    EXPECT_EQ(s.status, 0) << body;
    EXPECT_EQ(s.before, s.after) << body;
  }
}

// Every allocation of the pass may fail: it then returns 0x80000002 with its
// arrays freed, or it runs.
using Failing = qmtest::FailingPass<scReassociateExpressions>;

TEST(Reassociation, AllocationFailuresEndThePassCleanly) {
  std::string body;
  // More than 32 nodes, so that the node and leaf arrays grow.
  body += "mov r0.x, v0.x\n";
  for (uint32_t i = 0; i < 40; ++i) body += "add r0.x, r0.x, v" + std::to_string(i % 4) + ".y\n";
  body += "mov o0.xyzw, r0.xxxx\nret\n";
  gPass = Failing::run;
  uint32_t failures = 0;
  qmtest::expectCleanAllocationFailures<Failing>(
      50, [&] { return compile(std::string(kVsHead) + body); }, &failures);
  if (HasFatalFailure()) return;
  gPass = nullptr;
  EXPECT_GE(failures, 3u);
  EXPECT_LT(Failing::failAt, 50u);
}

// Instructions whose operands cannot move: a shift word applies to source 0
// of an integer add, a destination scale to the node's own sum, and a 16-bit
// multiply truncates its operands (so it does not associate). Such an
// instruction takes no part in a tree and keeps its operands; the rest of the
// chain is still rearranged. The marked instruction is the third add of the
// chain; for the multiply every add of the chain becomes IMUL16.
constexpr uint32_t kImul16 = 0xa5070881;
enum class Mark { kShift, kScale, kImul16 };
Mark gMark = Mark::kShift;
uint32_t reassociateMarked(ScCompileState* s) {
  uint32_t adds = 0;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    if (n->opcode != kIadd || n->src[0].kind != kScKindGeneral) continue;
    ++adds;
    if (gMark == Mark::kImul16) n->opcode = kImul16;
    if (adds != 3) continue;
    if (gMark == Mark::kShift) n->srcShift = 2;
    if (gMark == Mark::kScale) n->dst.ilCopy[1] = 1;
    gMarked = n;
  }
  return scReassociateExpressions(s);
}

TEST(Reassociation, InstructionsWhoseOperandsCannotMoveKeepThem) {
  const std::string text = std::string(kVsHead) +
                           "ftoi r0.xyzw, v0.xyzw\nftoi r1.xyzw, v1.xyzw\niadd r2.x, r0.x, r0.y\n"
                           "iadd r2.x, r2.x, r0.z\niadd r2.x, r2.x, r0.w\niadd r2.x, r2.x, r1.x\n"
                           "iadd r2.x, r2.x, r1.y\niadd r2.x, r2.x, r1.z\nitof r3.x, r2.x\n"
                           "mov o0.xyzw, r3.xxxx\nret\n";
  const Seen plain = compile(text);
  ASSERT_TRUE(plain.ran);
  EXPECT_NE(plain.before, plain.after) << "an unmarked chain is balanced";
  for (Mark m : {Mark::kShift, Mark::kScale, Mark::kImul16}) {
    gMark = m;
    gMarked = nullptr;
    gPass = reassociateMarked;
    const Seen s = compile(text);
    gPass = nullptr;
    ASSERT_TRUE(s.ran);
    EXPECT_EQ(s.status, 0);
    if (m == Mark::kImul16) {
      // A chain of 16-bit multiplies stays as it is.
      uint32_t multiplies = 0;
      for (const Node& x : s.nodes)
        if (x.opcode == kImul16) {
          ++multiplies;
          EXPECT_EQ(x.srcReg[0], x.beforeSrcReg[0]) << s.after;
          EXPECT_EQ(x.srcReg[1], x.beforeSrcReg[1]) << s.after;
        }
      EXPECT_EQ(multiplies, 6u) << s.after;
      continue;
    }
    uint32_t found = 0;
    for (const Node& x : s.nodes)
      if (x.marked) {
        ++found;
        EXPECT_EQ(x.srcReg[0], x.beforeSrcReg[0]) << int(m) << "\n" << s.before << s.after;
        EXPECT_EQ(x.srcReg[1], x.beforeSrcReg[1]) << int(m) << "\n" << s.before << s.after;
      }
    EXPECT_EQ(found, 1u) << s.after;
  }
}

}  // namespace
