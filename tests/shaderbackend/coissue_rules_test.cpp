// Co-issue rules: for every pairing class one slot that passes and one that
// is refused, the rows where chip type 17 answers differently, and the
// repairs (commutes, forwarded reads) recorded in the operand transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ir_list_fixture.h"
#include "issue_group_fixture.h"
#include "shaderbackend/host.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kMov = 0x80030ca6, kFmov = 0x80030c04, kDeali = 0x84830ca0,
                   kFltfx = 0x80830c07, kFcmp = 0x80070806, kSel = 0x80070200, kBfe = 0x84030ca9,
                   kBranch = 0x82021900, kRcp = 0x80030d00, kSetsr = 0x840708a3;
constexpr uint32_t kR = 0, kP = 2, kLr = 10, kCc = 11, kNull = 9, kSfwd = 18, k19 = 19;

constexpr uint32_t R(uint32_t r) { return 4 * (1000 + r); }

struct Src {
  uint32_t kind, reg = 0, modifier = 0;
};
struct Member {
  uint32_t opcode;
  uint32_t dstKind = kR, dst = 0;
  std::vector<Src> srcs = {};
  uint8_t flags = 0;
};

struct Rules : irtest::GroupCompile {
  // One slot of chained members.
  ScIssueGroup* group(const std::vector<Member>& members) {
    return formChain(members.size(), [&](ScInstruction* n, size_t i) {
      const Member& m = members[i];
      n->opcode = m.opcode;
      n->unitType = scOpcodeUnitType(m.opcode);
      n->dst.kind = m.dstKind;
      n->dst.reg = m.dst;
      n->groupFlags |= m.flags;
      for (uint32_t k = 0; k < 3; ++k) {
        const Src s = k < m.srcs.size() ? m.srcs[k] : Src{kNull};
        n->src[k].kind = s.kind;
        n->src[k].reg = s.reg;
        n->src[k].modifier = s.modifier;
      }
    });
  }
};

// A slot, its expected class, and the answers of the default chips and of
// chip type 17, with the transform expected at a position (-1 none).
struct Row {
  std::string name;
  uint32_t cls;
  std::vector<Member> members;
  uint32_t legal, legal17;
  int transformAt = -1;
  uint32_t transform = 0;
};

// A head X1 writing the forward path from a register.
Member head(uint32_t op) { return {op, kSfwd, R(1), {{kR, R(9)}}}; }
// An arithmetic X2 reading X1 through the slot and writing the forward path.
Member mid(uint32_t op, uint32_t dstKind = kSfwd) { return {op, dstKind, R(2), {{kSfwd, R(1)}, {kR, R(8)}}}; }

std::vector<Row> rows() {
  const Member mov{kMov, kR, R(1), {{kR, R(9)}}};
  const Member bfe{kBfe, kSfwd, R(1), {{kR, R(9)}}};
  const Member selOfX2{kSel, kP, R(3), {{kSfwd, R(2)}, {kR, R(7)}, {kP, 2050}}};
  std::vector<Row> r;
  // Units 3,4 / 3,5: standard sources; the head check only on other chips.
  for (uint32_t op : {kFadd, kFltfx}) {
    const uint32_t cls = op == kFadd ? 1 : 5;
    r.push_back({"head-then-" + std::to_string(cls), cls, {head(kDeali), mid(op, kR)}, 1, 1});
    r.push_back({"x2-reads-lr-" + std::to_string(cls), cls,
                 {head(kDeali), {op, kR, R(2), {{kLr, R(1)}, {kR, R(8)}}}}, 0, 0});
    r.push_back({"head-reads-p-" + std::to_string(cls), cls,
                 {{kDeali, kSfwd, R(1), {{kP, 2048}}}, mid(op, kR)}, 0, 1});
  }
  // Units 3,4,5: the FADD must write SFWD and the FLTFX read it unmodified.
  const Member fltfxOfX2{kFltfx, kR, R(3), {{kSfwd, R(2)}}};
  r.push_back({"deali-fadd-fltfx", 2, {head(kDeali), mid(kFadd), fltfxOfX2}, 1, 1});
  r.push_back({"fadd-writes-r", 2, {head(kDeali), mid(kFadd, kR), fltfxOfX2}, 0, 0});
  r.push_back({"fltfx-negated", 2,
               {head(kDeali), mid(kFadd), {kFltfx, kR, R(3), {{kSfwd, R(2), kScHwModNegate}}}}, 0, 0});
  // Units 3,4,6 / 3,5,6: the compare takes X2's result as source 0.
  for (uint32_t op : {kFadd, kFltfx}) {
    const uint32_t cls = op == kFadd ? 3 : 6;
    const Member x2 = op == kFadd ? mid(op) : Member{op, kSfwd, R(2), {{kSfwd, R(1)}}};
    r.push_back({"compare-of-x2-" + std::to_string(cls), cls,
                 {head(kDeali), x2, {kFcmp, kP, R(3), {{kSfwd, R(2)}, {kR, R(7)}}}}, 1, 1});
    r.push_back({"compare-of-registers-" + std::to_string(cls), cls,
                 {head(kDeali), x2, {kFcmp, kP, R(3), {{kR, R(6)}, {kR, R(7)}}}}, 0, 0});
    // Coupling: X2 writing R needs the compare to write P; chip 17 does not couple.
    r.push_back({"uncoupled-" + std::to_string(cls), cls,
                 {head(kDeali), {op, kR, R(2), {{kSfwd, R(1)}, {kR, R(8)}}},
                  {kFcmp, kR, R(3), {{kP, 2049}, {kR, R(7)}}}},
                 0, 1});
  }
  // Units 3,4,7 / 3,5,7: a SEL source 0 of type LR is refused; 19 and P stay.
  for (uint32_t op : {kFadd, kFltfx}) {
    const uint32_t cls = op == kFadd ? 4 : 7;
    const Member x2 = op == kFadd ? mid(op) : Member{op, kSfwd, R(2), {{kSfwd, R(1)}}};
    const std::string c = std::to_string(cls);
    r.push_back({"sel-of-x2-" + c, cls, {head(kDeali), x2, selOfX2}, 1, 1, 2, 0});
    r.push_back({"sel-lr-" + c, cls,
                 {head(kDeali), x2, {kSel, kP, R(3), {{kLr, R(5)}, {kR, R(7)}, {kP, 2050}}}}, 0, 0});
    r.push_back({"sel-19-" + c, cls,
                 {head(kDeali), x2, {kSel, kP, R(3), {{k19, 0}, {kR, R(7)}, {kP, 2050}}}}, 1, 1, 2, 0});
    r.push_back({"sel-p-" + c, cls,
                 {head(kDeali), x2, {kSel, kP, R(3), {{kP, 2051}, {kR, R(7)}, {kP, 2050}}}}, 1, 1, 2, 0});
    // A SEL whose source 0 reads X1 is commuted, at the SEL's position.
    r.push_back({"sel-commuted-" + c, cls,
                 {head(kDeali), x2, {kSel, kP, R(3), {{kSfwd, R(1)}, {kSfwd, R(2)}, {kP, 2050}}}},
                 1, 1, 2, 1});
    r.push_back({"branch-" + c, cls, {head(kDeali), x2, {kBranch, kNull, 0, {{kP, 2052}}}}, 1, 1});
  }
  // Units 3,6: the end-flag bit refuses; the port check reads LR only on other chips.
  r.push_back({"deali-fcmp", 8, {head(kDeali), {kFcmp, kP, R(3), {{kSfwd, R(1)}, {kR, R(7)}}}}, 1, 1});
  r.push_back({"deali-fcmp-end-flag", 8,
               {head(kDeali), {kFcmp, kP, R(3), {{kSfwd, R(1)}, {kR, R(7)}}, 0x80}}, 0, 0});
  r.push_back({"deali-lr-port", 8,
               {{kDeali, kLr, R(1), {{kR, R(9)}}}, {kFcmp, kP, R(3), {{kR, R(6)}, {kR, R(7)}}}}, 0, 1});
  // Units 3,6,7: read sharing turns the SEL's second read into SFWD.
  const Member fcmpX1{kFcmp, kP, R(2), {{kSfwd, R(1)}, {kR, R(5)}}};
  r.push_back({"shared-read", 9,
               {head(kDeali), fcmpX1, {kSel, kP, R(3), {{kP, 2051}, {kR, R(5)}, {kP, 2050}}}}, 1, 1, 2,
               1u << 4});
  r.push_back({"different-reads", 9,
               {head(kDeali), fcmpX1, {kSel, kP, R(3), {{kP, 2051}, {kR, R(6)}, {kP, 2050}}}}, 0, 0});
  // Units 3,7.
  r.push_back({"deali-sel", 10, {head(kDeali), {kSel, kP, R(3), {{kSfwd, R(1)}, {kR, R(7)}, {kP, 2050}}}},
               1, 1});
  r.push_back({"deali-sel-r-select", 10,
               {head(kDeali), {kSel, kP, R(3), {{kSfwd, R(1)}, {kR, R(7)}, {kR, R(6)}}}}, 0, 0});
  // Units 1,4 / 1,5: plain sources only, so an SFWD read is refused.
  for (uint32_t op : {kFadd, kFltfx}) {
    const uint32_t cls = op == kFadd ? 11 : 15;
    const std::string c = std::to_string(cls);
    r.push_back({"mov-then-" + c, cls, {mov, {op, kR, R(2), {{kR, R(1)}, {kR, R(8)}}}}, 1, 1});
    r.push_back({"mov-forwarded-" + c, cls, {mov, {op, kR, R(2), {{kSfwd, R(1)}, {kR, R(8)}}}}, 0, 0});
  }
  // Units 1,4,5.
  r.push_back({"mov-fadd-fltfx", 12, {mov, {kFadd, kSfwd, R(2), {{kR, R(1)}, {kR, R(8)}}}, fltfxOfX2},
               1, 1});
  r.push_back({"mov-fadd-r-fltfx", 12, {mov, {kFadd, kR, R(2), {{kR, R(1)}, {kR, R(8)}}}, fltfxOfX2},
               0, 0});
  // Units 1,4,6 / 1,5,6 and 1,4,7 / 1,5,7.
  for (uint32_t op : {kFadd, kFltfx}) {
    const bool fadd = op == kFadd;
    const Member x2{op, kSfwd, R(2), fadd ? std::vector<Src>{{kR, R(1)}, {kR, R(8)}}
                                          : std::vector<Src>{{kR, R(1)}}};
    const Member x2f{op, kSfwd, R(2), {{kSfwd, R(1)}, {kR, R(8)}}};
    const uint32_t c6 = fadd ? 13 : 16, c7 = fadd ? 14 : 17;
    const Member fcmp{kFcmp, kP, R(3), {{kSfwd, R(2)}, {kP, 2049}}};
    const Member sel{kSel, kP, R(3), {{kSfwd, R(2)}, {kP, 2049}, {kP, 2050}}};
    r.push_back({"mov-x2-fcmp-" + std::to_string(c6), c6, {mov, x2, fcmp}, 1, 1});
    r.push_back({"mov-forwarded-fcmp-" + std::to_string(c6), c6, {mov, x2f, fcmp}, 0, 0});
    r.push_back({"mov-x2-sel-" + std::to_string(c7), c7, {mov, x2, sel}, 1, 1});
    r.push_back({"mov-x2-sel-lr-" + std::to_string(c7), c7,
                 {mov, x2, {kSel, kP, R(3), {{kLr, R(5)}, {kP, 2049}, {kP, 2050}}}}, 0, 0});
  }
  // Units 1,6: the port check reads LR only on other chips.
  r.push_back({"mov-fcmp", 18, {mov, {kFcmp, kP, R(3), {{kR, R(5)}, {kP, 2049}}}}, 1, 1});
  r.push_back({"mov-fcmp-lr", 18, {mov, {kFcmp, kP, R(3), {{kR, R(5)}, {kLr, R(6)}}}}, 0, 0});
  r.push_back({"mov-lr-port", 18,
               {{kMov, kLr, R(1), {{kR, R(9)}}}, {kFcmp, kP, R(3), {{kR, R(5)}, {kR, R(6)}}}}, 0, 1});
  // Units 1,6,7.
  const Member fcmpP{kFcmp, kP, R(2), {{kR, R(5)}, {kP, 2049}}};
  r.push_back({"mov-fcmp-sel", 19, {mov, fcmpP, {kSel, kP, R(3), {{kP, 2051}, {kP, 2052}, {kP, 2050}}}},
               1, 1});
  r.push_back({"mov-fcmp-sel-port", 19,
               {mov, fcmpP, {kSel, kP, R(3), {{kP, 2051}, {kR, R(6)}, {kP, 2050}}}}, 0, 0});
  // Units 1,7: a SEL source 0 of type SFWD must read X1.
  r.push_back({"mov-sel", 20, {mov, {kSel, kP, R(3), {{kR, R(5)}, {kP, 2049}, {kP, 2050}}}}, 1, 1});
  r.push_back({"mov-sel-commuted", 20, {mov, {kSel, kP, R(3), {{kSfwd, R(1)}, {kP, 2049}, {kP, 2050}}}},
               1, 1, 1, 1});
  r.push_back({"mov-sel-stray-forward", 20,
               {mov, {kSel, kP, R(3), {{kSfwd, R(4)}, {kP, 2049}, {kP, 2050}}}}, 0, 0});
  // Units 4,5 and 4,5,6 / 4,5,7.
  const Member faddX1{kFadd, kSfwd, R(1), {{kR, R(9)}, {kR, R(8)}}};
  const Member fltfxX2{kFltfx, kSfwd, R(2), {{kSfwd, R(1)}}};
  r.push_back({"fadd-fltfx", 21, {faddX1, {kFltfx, kR, R(2), {{kSfwd, R(1)}}}}, 1, 1});
  r.push_back({"fadd-fltfx-negated", 21,
               {faddX1, {kFltfx, kR, R(2), {{kSfwd, R(1), kScHwModNegate}}}}, 0, 0});
  r.push_back({"fadd-fltfx-fcmp", 22, {faddX1, fltfxX2, {kFcmp, kP, R(3), {{kSfwd, R(2)}, {kR, R(7)}}}},
               1, 1});
  r.push_back({"fadd-r-fltfx-fcmp", 22,
               {{kFadd, kR, R(1), {{kR, R(9)}, {kR, R(8)}}}, fltfxX2,
                {kFcmp, kP, R(3), {{kSfwd, R(2)}, {kR, R(7)}}}},
               0, 0});
  r.push_back({"fltfx-r-uncoupled", 22,
               {faddX1, {kFltfx, kR, R(2), {{kSfwd, R(1)}}}, {kFcmp, kR, R(3), {{kSfwd, R(2)}, {kR, R(7)}}}},
               0, 1});
  r.push_back({"fadd-fltfx-sel", 23, {faddX1, fltfxX2, selOfX2}, 1, 1});
  r.push_back({"fadd-fltfx-sel-lr", 23,
               {faddX1, fltfxX2, {kSel, kP, R(3), {{kLr, R(5)}, {kR, R(7)}, {kP, 2050}}}}, 0, 0});
  // Units 4,6 / 5,6, 4,6,7 / 5,6,7 and 4,7 / 5,7.
  for (uint32_t op : {kFadd, kFltfx}) {
    const bool fadd = op == kFadd;
    const Member x1{op, kSfwd, R(1), fadd ? std::vector<Src>{{kR, R(9)}, {kR, R(8)}}
                                          : std::vector<Src>{{kR, R(9)}}};
    const Member x1f{op, kSfwd, R(1), {{kSfwd, R(9)}, {kR, R(8)}}};
    const Member fcmp{kFcmp, kP, R(2), {{kSfwd, R(1)}, {kR, R(5)}}};
    const uint32_t c6 = fadd ? 24 : 27, c67 = fadd ? 25 : 28, c7 = fadd ? 26 : 29;
    const std::string a = std::to_string(c6), b = std::to_string(c67), c = std::to_string(c7);
    r.push_back({"x1-fcmp-" + a, c6, {x1, fcmp}, 1, 1});
    r.push_back({"forwarded-x1-fcmp-" + a, c6, {x1f, fcmp}, 0, 0});
    r.push_back({"x1-fcmp-sel-" + b, c67,
                 {x1, fcmp, {kSel, kP, R(3), {{kP, 2051}, {kP, 2052}, {kP, 2050}}}}, 1, 1});
    r.push_back({"x1-fcmp-sel-r-select-" + b, c67,
                 {x1, fcmp, {kSel, kP, R(3), {{kP, 2051}, {kP, 2052}, {kR, R(6)}}}}, 0, 0});
    r.push_back({"x1-sel-" + c, c7, {x1, {kSel, kP, R(3), {{kSfwd, R(1)}, {kR, R(7)}, {kP, 2050}}}}, 1, 1});
    r.push_back({"x1-sel-lr-" + c, c7, {x1, {kSel, kP, R(3), {{kLr, R(5)}, {kR, R(7)}, {kP, 2050}}}}, 0, 0});
    // SEL coupling of an X1 writing R; chip 17 does not couple.
    const Member x1r{op, kR, R(1), fadd ? std::vector<Src>{{kR, R(9)}, {kR, R(8)}}
                                        : std::vector<Src>{{kR, R(9)}}};
    r.push_back({"x1-r-sel-r-" + c, c7, {x1r, {kSel, kR, R(3), {{kP, 2051}, {kR, R(7)}, {kP, 2050}}}}, 0, 1});
  }
  // Units 6,7: read sharing of the same register; different ones refuse.
  const Member fcmpShared{kFcmp, kP, R(1), {{kR, R(4)}, {kR, R(5)}}};
  r.push_back({"fcmp-sel-shared", 30, {fcmpShared, {kSel, kP, R(3), {{kP, 2051}, {kR, R(5)}, {kP, 2050}}}},
               1, 1, 1, 1u << 4});
  r.push_back({"fcmp-sel-different", 30,
               {fcmpShared, {kSel, kP, R(3), {{kP, 2051}, {kR, R(6)}, {kP, 2050}}}}, 0, 0});
  // Read alignment: both read through F only at source 0, different registers:
  // the SEL is commuted; chip 17 does not align, and its sharing refuses.
  r.push_back({"fcmp-sel-aligned", 30,
               {{kFcmp, kP, R(1), {{kR, R(4)}, {kP, 2049}}}, {kSel, kP, R(3), {{kR, R(5)}, {kP, 2051}, {kP, 2050}}}},
               1, 0, 1, 1});
  // Units 2,6 / 2,6,7 / 2,7.
  r.push_back({"bfe-fcmp", 31, {{kBfe, kR, R(1), {{kR, R(9)}}}, fcmpP}, 1, 1});
  r.push_back({"bfe-p-fcmp", 31, {{kBfe, kR, R(1), {{kP, 2053}}}, fcmpP}, 0, 0});
  r.push_back({"bfe-fcmp-sel", 32, {bfe, fcmpP, {kSel, kP, R(3), {{kP, 2051}, {kSfwd, R(1)}, {kP, 2050}}}},
               1, 1});
  r.push_back({"bfe-fcmp-sel-r", 32, {bfe, fcmpP, {kSel, kP, R(3), {{kP, 2051}, {kR, R(1)}, {kP, 2050}}}},
               0, 0});
  r.push_back({"bfe-sel", 33, {bfe, {kSel, kP, R(3), {{kR, R(5)}, {kSfwd, R(1)}, {kP, 2050}}}}, 1, 1});
  r.push_back({"bfe-sel-r", 33, {bfe, {kSel, kP, R(3), {{kR, R(5)}, {kR, R(1)}, {kP, 2050}}}}, 0, 0});
  // One instruction: unit 0 always passes; chip 17 lets unit 3 read CC.
  r.push_back({"lone-mov", 34, {mov}, 1, 1});
  r.push_back({"lone-mov-writes-sfwd", 34, {{kMov, kSfwd, R(1), {{kR, R(9)}}}}, 0, 0});
  r.push_back({"lone-unit-0", 34, {{kRcp, kLr, R(1), {{kSfwd, R(9)}}}}, 1, 1});
  r.push_back({"lone-deali-cc", 34, {{kDeali, kR, R(1), {{kCc, R(9)}}}}, 0, 1});
  r.push_back({"lone-fadd-forwarded", 34, {{kFadd, kR, R(1), {{kSfwd, R(9)}, {kR, R(8)}}}}, 0, 0});
  // Class 35 refuses; class 0 (FMOV then FADD) passes unchecked.
  r.push_back({"setsr-first", 35, {{kSetsr, kR, R(1), {{kR, R(9)}, {kR, R(8)}}}, fcmpP}, 0, 0});
  r.push_back({"fmov-fadd", 0, {{kFmov, kLr, R(1), {{kLr, R(9)}}}, {kFadd, kLr, R(2), {{kLr, R(1)}}}}, 1, 1});
  return r;
}

TEST(CoissueRules, EveryClassOfBothTables) {
  std::vector<uint32_t> passes[2], refusals[2];
  for (uint32_t chip : {0u, 17u}) {
    for (const Row& row : rows()) {
      Rules t;
      t.compile.host.chipFamily = chip;
      ScIssueGroup* g = t.group(row.members);
      ASSERT_NE(g, nullptr) << row.name;
      ASSERT_EQ(g->slotCount, 1u) << row.name;
      ASSERT_EQ(scPairingClass(t.state, g, 0), row.cls) << row.name;
      ScMergeCandidate m{nullptr, nullptr, kScNone, 0, 0, 0, 0};
      m.operandTransforms[3] = 0x1F;  // stale: the check starts afresh
      const uint32_t legal = chip == 17 ? row.legal17 : row.legal;
      EXPECT_EQ(scCheckPairRules(t.state, g, &m), legal) << row.name << " chip " << chip;
      if (legal && row.transformAt >= 0) {
        EXPECT_EQ(m.operandTransforms[row.transformAt], row.transform) << row.name << " chip " << chip;
      }
      if (legal) {
        EXPECT_EQ(m.operandTransforms[3], 0u) << row.name;
      }
      (legal ? passes : refusals)[chip == 17].push_back(row.cls);
    }
  }
  // Every class with a rule is seen passing and refused on both tables.
  for (uint32_t t = 0; t < 2; ++t)
    for (uint32_t cls = 1; cls <= 34; ++cls) {
      EXPECT_NE(std::count(passes[t].begin(), passes[t].end(), cls), 0) << "class " << cls << " table " << t;
      EXPECT_NE(std::count(refusals[t].begin(), refusals[t].end(), cls), 0) << "class " << cls << " table " << t;
    }
}

TEST(CoissueRules, CommuteAndSharingChangeTheOperands) {
  Rules t;
  // The SEL of class 4 reading X1 at source 0: its sources are swapped.
  ScIssueGroup* g = t.group({head(kDeali), mid(kFadd),
                             {kSel, kP, R(3), {{kSfwd, R(1)}, {kSfwd, R(2)}, {kP, 2050}}}});
  ScMergeCandidate m{nullptr, nullptr, kScNone, 0, 0, 0, 0};
  ASSERT_EQ(scCheckPairRules(t.state, g, &m), 1u);
  EXPECT_EQ(t.nodes[2]->src[0].reg, R(2));
  EXPECT_EQ(t.nodes[2]->src[1].reg, R(1));
  // Read sharing of class 30 makes the SEL's source 1 a forwarded read.
  Rules u;
  ScIssueGroup* h = u.group({{kFcmp, kP, R(1), {{kR, R(4)}, {kR, R(5)}}},
                             {kSel, kP, R(3), {{kP, 2051}, {kR, R(5)}, {kP, 2050}}}});
  ASSERT_EQ(scCheckPairRules(u.state, h, nullptr), 1u);  // no candidate: nothing recorded
  EXPECT_EQ(u.nodes[1]->src[1].kind, kSfwd);
}

// A forwarded read names its producer by register id and by the kind the
// value had: a predicate forwarded under the id of X2's register result is
// not X2's result, and a SEL whose source 0 must read X2 is refused.
TEST(CoissueRules, AForwardedReadMatchesTheKindItHad) {
  for (const uint32_t saved : {kR, kP}) {
    Rules t;
    ScIssueGroup* g = t.group({head(kDeali), mid(kFadd),
                               {kSel, kP, R(3), {{kSfwd, R(2)}, {kR, R(7)}, {kP, 2050}}}});
    ASSERT_NE(g, nullptr);
    t.nodes[2]->src[0].savedKind = saved;
    EXPECT_EQ(scCheckPairRules(t.state, g, nullptr), saved == kR ? 1u : 0u) << "saved kind " << saved;
  }
}

TEST(CoissueRules, TablesHoldEveryClass) {
  for (uint32_t chip17 : {0u, 1u}) {
    EXPECT_EQ(scCoissueTableRows(chip17), 36u);
    EXPECT_EQ(scCoissueRule(chip17, 0), nullptr);
    EXPECT_EQ(scCoissueRule(chip17, 36), nullptr);
    for (uint64_t cls = 1; cls < 36; ++cls) EXPECT_NE(scCoissueRule(chip17, cls), nullptr) << cls;
    // Classes that share a rule share one function.
    for (auto [a, b] : {std::pair{1, 5}, {3, 6}, {4, 7}, {11, 15}, {13, 16}, {14, 17}, {24, 27},
                        {25, 28}, {26, 29}})
      EXPECT_EQ(scCoissueRule(chip17, a), scCoissueRule(chip17, b)) << a;
  }
  // Chip 17 reuses the default rules where its checks are the same.
  for (uint64_t cls : {11, 12, 15, 20, 21, 31, 33, 35})
    EXPECT_EQ(scCoissueRule(1, cls), scCoissueRule(0, cls)) << cls;
  for (uint64_t cls : {1, 2, 3, 4, 8, 9, 10, 34}) EXPECT_NE(scCoissueRule(1, cls), scCoissueRule(0, cls)) << cls;
  // An empty group passes; a null one is refused.
  Rules t;
  ScIssueGroup empty{};
  EXPECT_EQ(scCheckPairRules(t.state, &empty, nullptr), 1u);
  EXPECT_EQ(scCheckPairRules(t.state, nullptr, nullptr), 0u);
}

}  // namespace
