// Dissolving issue groups after spilling: the port counts that keep or
// dissolve a group, the renaming of group-local operands (CC, IFWD, OPB,
// SFWD) to temporaries, predicates read back from a converted compare, and
// the predicate spiller changing an issue group.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/graph.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmad = 0x80070000, kMov = 0x80030ca6,
                   kCld = 0x84411000, kFcmp = 0x80070806, kSel = 0x80070200, kBranch = 0x82021900;
constexpr uint32_t kR = 0, kP = 2, kImm = 3, kIfwd = 5, kNull = 9, kCc = 11, kSfwd = 18;
constexpr uint8_t kMarks = kScGroupNext | kScGroupPair | kScGroupClosesSlot;

constexpr uint32_t R(uint32_t r) { return 4 * (1000 + r); }

struct Group {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  Group() {
    program->freshIdCounter = 22400;
    for (ScBlock& b : c.blocks) {
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
  }
  // One instruction; `pair` marks it as paired with the next, `next` as
  // followed by another member.
  ScInstruction* op(uint32_t opcode, uint32_t dstKind, uint32_t dst,
                    std::vector<std::pair<uint32_t, uint32_t>> srcs, bool next = true, bool pair = false) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->phaseIndex = 0;
    n->dst.kind = dstKind;
    n->dst.reg = dst;
    n->extraComponents = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      n->src[i].kind = i < srcs.size() ? srcs[i].first : kImm;
      n->src[i].reg = i < srcs.size() ? srcs[i].second : 0;
    }
    if (next) n->groupFlags |= kScGroupNext;
    if (pair) n->groupFlags |= kScGroupPair;
    return n;
  }
  std::vector<ScInstruction*> list() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = c.blocks[2].first; n; n = n == c.blocks[2].last ? nullptr : n->next)
      out.push_back(n);
    return out;
  }
  static uint32_t fresh(uint32_t counter) { return 4 * counter - 67200; }
};

// The port counts of a group's first part and the rest decide whether it
// is kept.
TEST(GroupDissolve, PortCountsKeepOrDissolve) {
  struct Case {
    const char* what;
    void (*make)(Group&);
    bool dissolved;
  };
  const Case cases[] = {
      {"two members reading two temporaries and writing one: six operands",
       [](Group& g) {
         g.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
         g.op(kFadd, kR, R(6), {{kR, R(4)}, {kR, R(5)}}, false);
       },
       true},
      {"first part writes one and reads two, the second reads one",
       [](Group& g) {
         g.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
         g.op(kMov, kNull, 0, {{kR, R(4)}}, false);
       },
       false},
      {"a paired first part with two temporary destinations",
       [](Group& g) {
         g.op(kMov, kR, R(3), {}, true, true);
         g.op(kMov, kR, R(4), {});
         g.op(kMov, kNull, 0, {}, false);
       },
       true},
      {"two arithmetic writers in the first part, forwarding",
       [](Group& g) {
         g.op(kFmul, kIfwd, 1, {}, true, true);
         g.op(kFadd, kCc, 1, {});
         g.op(kMov, kNull, 0, {}, false);
       },
       true},
      {"three temporary sources in the second part",
       [](Group& g) {
         g.op(kMov, kNull, 0, {});
         g.op(kFmad, kIfwd, 1, {{kR, R(1)}, {kR, R(2)}, {kR, R(3)}}, false);
       },
       true},
      {"two temporary destinations in the second part",
       [](Group& g) {
         g.op(kMov, kNull, 0, {});
         g.op(kMov, kR, R(1), {});
         g.op(kMov, kR, R(2), {}, false);
       },
       true},
      {"a lone instruction",
       [](Group& g) { g.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}}, false); },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Group g;
    k.make(g);
    const std::vector<ScInstruction*> before = g.list();
    std::vector<uint8_t> flags;
    std::vector<ScOperand> sources;
    for (ScInstruction* n : before) {
      flags.push_back(n->groupFlags);
      for (const ScOperand& o : n->src) sources.push_back(o);
    }
    // Any member names the group.
    ASSERT_EQ(scRenumberGroupRegisters(g.state, before.back()), kScOk);
    EXPECT_EQ(g.list(), before);  // the order never changes
    for (size_t i = 0; i < before.size(); ++i) {
      const uint8_t want = k.dissolved ? uint8_t(flags[i] & ~kMarks) : flags[i];
      EXPECT_EQ(before[i]->groupFlags, want) << i;
    }
    // Without group-local operands nothing else changes.
    size_t at = 0;
    for (ScInstruction* n : before)
      for (const ScOperand& o : n->src) {
        EXPECT_EQ(o.kind, sources[at].kind);
        EXPECT_EQ(o.reg, sources[at].reg);
        ++at;
      }
  }
}

// A CC constant load writes a fresh temporary that its readers take; an
// IFWD result crosses a part boundary in the boundary register; without a
// forwarding producer the previous part's last unconverted writer serves.
TEST(GroupDissolve, GroupLocalOperandsBecomeTemporaries) {
  {
    Group g;
    ScInstruction* cld = g.op(kCld, kCc, 1, {});
    ScInstruction* add = g.op(kFadd, kR, R(3), {{kCc, 1}, {kR, R(1)}}, false);
    ASSERT_EQ(scRenameGroupLocalRegisters(g.state, cld), kScOk);
    EXPECT_EQ(cld->dst.kind, kR);
    EXPECT_EQ(cld->dst.reg, Group::fresh(22401));
    EXPECT_EQ(add->src[0].kind, kR);
    EXPECT_EQ(add->src[0].reg, Group::fresh(22401));
    EXPECT_EQ(add->src[1].reg, R(1));
    EXPECT_EQ(g.program->freshIdCounter, 22402u);
    EXPECT_FALSE(cld->groupFlags & kMarks);
  }
  {
    Group g;
    ScInstruction* mul = g.op(kFmul, kIfwd, 1, {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* add = g.op(kFadd, kR, R(3), {{kIfwd, 1}, {kR, R(4)}}, false);
    ASSERT_EQ(scRenameGroupLocalRegisters(g.state, mul), kScOk);
    EXPECT_EQ(mul->dst.kind, kR);
    EXPECT_EQ(mul->dst.reg, Group::fresh(22402));
    EXPECT_EQ(add->src[0].kind, kR);
    EXPECT_EQ(add->src[0].reg, Group::fresh(22402));
  }
  {
    Group g;
    ScInstruction* a = g.op(kFmul, kR, R(5), {}, true, true);
    ScInstruction* b = g.op(kFadd, kR, R(6), {});
    b->dst.componentBits |= 1u << 5;  // a converted predicate definition
    ScInstruction* use = g.op(kFadd, kR, R(7), {{kIfwd, 1}}, false);
    ASSERT_EQ(scRenameGroupLocalRegisters(g.state, a), kScOk);
    EXPECT_EQ(use->src[0].kind, kR);
    EXPECT_EQ(use->src[0].reg, R(5));
    EXPECT_EQ(b->dst.reg, R(6));
  }
}

// SFWD operands by the consumer's unit type: an arithmetic consumer takes
// its predecessor's result; a branch reading a converted compare's
// predicate gets it back from the temporary in front of it.
TEST(GroupDissolve, ForwardedOperandsByUnitType) {
  {
    Group g;
    ScInstruction* mul = g.op(kFmul, kSfwd, 1, {{kR, R(1)}, {kR, R(2)}}, true, true);
    ScInstruction* add = g.op(kFadd, kR, R(3), {{kSfwd, 1}, {kR, R(4)}}, false);
    ASSERT_EQ(scRewriteGroupOperands(g.state, mul, add), kScOk);
    EXPECT_EQ(mul->dst.kind, kR);
    EXPECT_EQ(mul->dst.reg, Group::fresh(22401));
    EXPECT_EQ(add->src[0].kind, kR);
    EXPECT_EQ(add->src[0].reg, Group::fresh(22401));
  }
  {
    Group g;
    ScInstruction* cmp = g.op(kFcmp, kR, R(8), {{kR, R(1)}, {kR, R(2)}});
    cmp->predicateResult = 12345;
    ScInstruction* br = g.op(kBranch, kNull, 0, {{kSfwd, 0}}, false);
    ASSERT_EQ(scRenameGroupLocalRegisters(g.state, cmp), kScOk);
    EXPECT_EQ(br->src[0].kind, kP);
    EXPECT_EQ(br->src[0].reg, 12345u);
    const std::vector<ScInstruction*> l = g.list();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], cmp);
    EXPECT_EQ(l[2], br);
    EXPECT_EQ(l[1]->opcode, kMov);
    EXPECT_EQ(l[1]->dst.kind, kP);
    EXPECT_EQ(l[1]->dst.reg, 12345u);
    EXPECT_EQ(l[1]->src[0].kind, kR);
    EXPECT_EQ(l[1]->src[0].reg, R(8));
    EXPECT_FALSE(cmp->groupFlags & kMarks);
    EXPECT_FALSE(l[1]->groupFlags & kMarks);
  }
}

// The predicate spiller on hand-made issue groups, with the predicate
// class's tables rebuilt from the list and predicate 2050's web spilled.
struct Spill : Group {
  Spill() {
    c.withValueTables();
    c.withOtherClassTables(16);
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.blocks[0].succ[0] = 2;
    c.blocks[2].pred[0] = 0;
    c.blocks[2].succ[0] = 1;
    c.blocks[1].pred[0] = 2;
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Spill() {
    for (uint32_t k = 0; k < kScRegisterClasses; ++k) {
      scSelectRegisterClass(state, k);
      scFreeBlockWorkArrays(state);
    }
    scSelectRegisterClass(state, 0);
    scPoolFree(state, &program->notePool);
  }
  // Moves that define the temporaries a test reads, so that the rebuild
  // keeps those reads.
  void define(std::initializer_list<uint32_t> regs) {
    for (uint32_t r : regs) op(kMov, kR, r, {}, false);
  }
  uint32_t spill(uint32_t predicate) {
    EXPECT_EQ(scRebuildAllRegisterClasses(state), kScOk);
    scSelectRegisterClass(state, kScClassPredicate);
    const ScValuePart& webs = *program->curWebTable;
    const ScValue* values = scValueRecords(program->curValueTable);
    std::vector<ScGraphNode> nodes(webs.count + 1);
    for (uint32_t w = 0; w < webs.count; ++w) {
      nodes[w].web = w;
      nodes[w].registerId = values[scWebRecords(const_cast<ScValuePart*>(&webs))[w].firstValue].id;
      if (nodes[w].registerId == predicate) nodes[w].state |= kScNodeSpilled;
    }
    ScInterferenceGraph graph{};
    graph.nodes = nodes.data();
    graph.nodeCount = webs.count;
    graph.capacity = webs.count + 1;
    const uint32_t st = scSpillPredicates(state, &graph);
    scSelectRegisterClass(state, kScClassTemp);
    return st;
  }
};

// A compare inside a group that fits before the spill: once it writes a
// temporary the group holds six temporary operands and is dissolved; the
// SEL that read its predicate inside the group gets it back through a move.
TEST(GroupDissolve, SpillingACompareDefinitionInAGroup) {
  Spill g;
  g.define({R(1), R(2), R(3), R(4)});
  ScInstruction* cmp = g.op(kFcmp, kP, 2050, {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* sel = g.op(kSel, kR, R(5), {{kR, R(3)}, {kR, R(4)}, {kSfwd, 0}}, false);
  ScInstruction* after = g.op(kMov, kR, R(6), {{kR, R(5)}}, false);
  ASSERT_EQ(g.spill(2050), kScOk);
  EXPECT_EQ(cmp->dst.kind, kR);
  const uint32_t t = cmp->dst.reg;
  EXPECT_NE(cmp->predicateResult, kScNone);
  std::vector<ScInstruction*> l = g.list();
  ASSERT_EQ(l.size(), 8u);
  l.erase(l.begin(), l.begin() + 4);
  EXPECT_EQ(l[0], cmp);
  EXPECT_EQ(l[2], sel);
  EXPECT_EQ(l[3], after);
  EXPECT_EQ(l[1]->opcode, kMov);
  EXPECT_EQ(l[1]->dst.kind, kP);
  EXPECT_EQ(l[1]->dst.reg, cmp->predicateResult);
  EXPECT_EQ(l[1]->src[0].reg, t);
  EXPECT_EQ(sel->src[2].kind, kP);
  EXPECT_EQ(sel->src[2].reg, cmp->predicateResult);
  for (ScInstruction* n : l) EXPECT_FALSE(n->groupFlags & kMarks);
}

// A move inside a group rewritten in place to read the spill temporary: its
// part now reads three temporaries, so the group is dissolved and the IFWD
// value crossing into the second part takes the boundary register.
TEST(GroupDissolve, SpillingAMoveRewrittenInPlaceInAGroup) {
  Spill g;
  g.define({R(1), R(2), R(3), R(8), R(9)});
  ScInstruction* set = g.op(kFcmp, kP, 2050, {{kR, R(8)}, {kR, R(9)}}, false);
  ScInstruction* mul = g.op(kFmul, kIfwd, 1, {{kR, R(1)}, {kR, R(2)}}, true, true);
  ScInstruction* mov = g.op(kMov, kR, R(5), {{kP, 2050}});
  ScInstruction* add = g.op(kFadd, kR, R(6), {{kIfwd, 1}, {kR, R(3)}}, false);
  const uint32_t counter = g.program->freshIdCounter;
  ASSERT_EQ(g.spill(2050), kScOk);
  EXPECT_EQ(set->dst.kind, kR);
  EXPECT_EQ(mov->src[0].kind, kR);
  EXPECT_EQ(mov->src[0].reg, set->dst.reg);
  std::vector<ScInstruction*> l = g.list();
  l.erase(l.begin(), l.begin() + 5);
  EXPECT_EQ(l, (std::vector<ScInstruction*>{set, mul, mov, add}));
  for (ScInstruction* n : {mul, mov, add}) EXPECT_FALSE(n->groupFlags & kMarks);
  EXPECT_EQ(mul->dst.kind, kR);
  EXPECT_EQ(mul->dst.reg, Group::fresh(counter + 2));
  EXPECT_EQ(add->src[0].kind, kR);
  EXPECT_EQ(add->src[0].reg, Group::fresh(counter + 2));
}

// The same group with the move outside it is kept.
TEST(GroupDissolve, SpillingKeepsAGroupThatStillFits) {
  Spill g;
  g.define({R(1), R(3), R(8), R(9)});
  g.op(kFcmp, kP, 2050, {{kR, R(8)}, {kR, R(9)}}, false);
  ScInstruction* mov = g.op(kMov, kR, R(5), {{kP, 2050}}, false);
  ScInstruction* mul = g.op(kFmul, kIfwd, 1, {{kR, R(1)}});
  ScInstruction* add = g.op(kFadd, kR, R(6), {{kIfwd, 1}, {kR, R(3)}}, false);
  ASSERT_EQ(g.spill(2050), kScOk);
  EXPECT_EQ(mov->src[0].kind, kR);
  EXPECT_TRUE(mul->groupFlags & kScGroupNext);
  EXPECT_EQ(mul->dst.kind, kIfwd);
  EXPECT_EQ(add->src[0].kind, kIfwd);
}

// Spilling a predicate that one member of a group reads while another
// member reads a second predicate: the second is saved around the spill's
// move, and its use by the member moves to the saving move, so the value
// tables read as a rebuild of the new program gives them.
TEST(GroupDissolve, SpillingAPredicateInAGroupKeepsTheOtherPredicatesUses) {
  Spill g;
  g.define({R(1), R(2), R(3), R(4)});
  ScInstruction* other = g.op(kFcmp, kP, 2052, {{kR, R(3)}, {kR, R(4)}}, false);
  g.op(kFcmp, kP, 2050, {{kR, R(1)}, {kR, R(2)}}, false);
  g.op(kSel, kR, R(5), {{kR, R(1)}, {kR, R(2)}, {kP, 2050}});
  ScInstruction* r = g.op(kSel, kR, R(6), {{kR, R(3)}, {kR, R(4)}, {kP, 2052}}, false);
  g.op(kMov, kR, R(7), {{kR, R(5)}}, false);
  g.op(kMov, kR, R(8), {{kR, R(6)}}, false);
  ASSERT_EQ(g.spill(2050), kScOk);
  // The readers of the value `other` defines, by reader and operand.
  auto readers = [&] {
    scSelectRegisterClass(g.state, kScClassPredicate);
    std::vector<std::pair<const ScInstruction*, uint32_t>> out;
    const ScValue* v = scValueRecords(g.program->curValueTable);
    const ScUse* us = scUseRecords(g.program->curUseTable);
    for (uint32_t i = 0; i < g.program->curValueTable->count; ++i) {
      if (v[i].def != other) continue;
      for (uint32_t x = v[i].firstUse; x != kScNone; x = us[x].nextUse)
        out.push_back({us[x].instr, us[x].operand});
    }
    std::sort(out.begin(), out.end());
    scSelectRegisterClass(g.state, kScClassTemp);
    return out;
  };
  const auto afterSpill = readers();
  ASSERT_EQ(afterSpill.size(), 1u);
  EXPECT_NE(afterSpill[0].first, r);
  EXPECT_EQ(afterSpill[0].first->opcode, kMov);
  EXPECT_EQ(afterSpill[0].first->src[0].reg, 2052u);
  EXPECT_EQ(afterSpill[0].second, 0u);
  ASSERT_EQ(scRebuildAllRegisterClasses(g.state), kScOk);
  EXPECT_EQ(readers(), afterSpill);
}

}  // namespace
