// Copy forwarding and move removal on small block programs: readers of a
// moved temporary read the move's source within a block and across blocks
// where the copy is available on every path; moves into themselves go.
#include "shaderbackend/passes/copies.h"

#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "sc_test_host.h"
#include "step_look.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kFadd = 0x80070800;
constexpr uint32_t kA = 0x1000, kB = 0x1010, kD = 0x1020, kE = 0x1030;

// A phase of blocks 2-4 (0 entry, 1 exit) with the given edges.
struct Blocks {
  irtest::ListCompile c{64};
  explicit Blocks(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[irtest::ListCompile::kBlocks - 1].valid = 0;
    for (auto [from, to] : edges) {
      ScBlock& f = c.blocks[from];
      f.succ[f.succ[0] < 0 ? 0 : 1] = to;
      for (int32_t& p : c.blocks[to].pred)
        if (p < 0) {
          p = from;
          break;
        }
    }
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Blocks() { scFreeBlockWorkArrays(c.state); }
  // opcode dst, a, b: a register source when below 0x10000, else the
  // immediate value - 0x10000.
  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b = 0) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->phaseIndex = 0;
    n->blockIndex = block;
    const uint32_t s[2] = {a, b};
    for (uint32_t i = 0; i < 3; ++i) n->src[i].relBase = -1;
    for (uint32_t i = 0; i < 2; ++i) {
      n->src[i].kind = s[i] >= 0x10000 ? kScKindImmediate : kScKindGeneral;
      n->src[i].reg = s[i] >= 0x10000 ? s[i] - 0x10000 : s[i];
    }
    return n;
  }
  std::vector<ScInstruction*> list() const { return c.list(); }
  std::vector<uint32_t> results(std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t id : {kA + c, kB + c, kD + c}) m.set(kScKindGeneral, id, 0x3f800000u + id);
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << m.errors()[0];
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
  uint32_t run() {
    uint32_t changed = 0;
    const uint32_t status = scRemoveRedundantMovesFlagged(c.state, &changed);
    EXPECT_TRUE(status != kScOk || !changed || (c.state->stateFlags & kScStateRebuildValues));
    return status;
  }
};

bool listed(const std::vector<ScInstruction*>& l, const ScInstruction* n) {
  for (const ScInstruction* x : l)
    if (x == n) return true;
  return false;
}

TEST(CopyForwarding, MovesIntoThemselvesAreDeletedOnlyWhenTheyCopyEveryComponentUnchanged) {
  struct Case {
    const char* name;
    uint32_t opcode, src, extra, modifier, scalar, guarded;
    bool removed;
  };
  const Case cases[] = {
      {"MOV of a component into itself", kMov, kA, 0, 0, 0, 0, true},
      {"FMOV of four components into themselves", kFmov, kA, 3, 0, 0, 0, true},
      {"MOV between two components of one register", kMov, kA + 1, 0, 0, 0, 0, false},
      {"negated FMOV", kFmov, kA, 0, kScHwModNegate, 0, 0, false},
      {"absolute MOV", kMov, kA, 0, kScHwModAbs, 0, 0, false},
      {"two components from a replicated source", kFmov, kA, 1, 0, 1, 0, false},
      {"predicated MOV", kMov, kA, 0, 0, 0, 1, false},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    ScInstruction* m = p.op(2, k.opcode, kA, k.src);
    m->extraComponents = k.extra;
    m->src[0].modifier = k.modifier;
    if (k.scalar) m->src[0].latencyFlags |= kScOperandScalar;
    if (k.guarded) m->predicates[0] = ScGuard{2048, 1, 0};
    ASSERT_EQ(p.run(), kScOk) << k.name;
    EXPECT_EQ(!listed(p.list(), m), k.removed) << k.name;
  }
}

TEST(CopyForwarding, ReadersInABlockTakeTheMoveSourceUntilEitherSideIsWritten) {
  Blocks p({{0, 2}, {2, 1}});
  p.c.blocks[3].valid = 0;
  p.op(2, kMov, kD, kA);
  ScInstruction* use1 = p.op(2, kFadd, kE, kD, kD);
  p.op(2, kFadd, kA, kB, kB);  // the source changes: the copy dies
  ScInstruction* use2 = p.op(2, kFadd, kE + 1, kD, kB);
  ScInstruction* toPredicate = p.op(2, kMov, 2048, kB);
  toPredicate->dst.kind = kScKindPredicate;
  const std::vector<uint32_t> before = p.results({kE, kE + 1});
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(use1->src[0].reg, kA);
  EXPECT_EQ(use1->src[1].reg, kA);
  EXPECT_EQ(use2->src[0].reg, kD);
  EXPECT_EQ(p.results({kE, kE + 1}), before);
  // A move into a predicate register is no copy.
  EXPECT_EQ(scIsRecordableCopy(toPredicate, 0), 0u);
}

TEST(CopyForwarding, ImmediatesAndVectorMovesReachTheirReaders) {
  Blocks p({{0, 2}, {2, 3}, {3, 1}});
  p.c.blocks[4].valid = 0;
  ScInstruction* imm = p.op(2, kMov, kD, 0x10000);  // d.x = 3.0
  imm->src[0].reg = 0x40400000u;
  ScInstruction* v = p.op(2, kFmov, kD + 1, kA);  // d.yzw = a.xyz
  v->extraComponents = 2;
  ScInstruction* one = p.op(3, kFadd, kE, kD, kB);         // d.x: the immediate
  ScInstruction* both = p.op(3, kFadd, kE + 1, kD, 0x10000);  // a second immediate: kept
  ScInstruction* z = p.op(3, kFadd, kE + 2, kD + 2, kB);   // d.z: a.y
  ScInstruction* wide = p.op(3, kFmov, kE + 4, kD + 1);    // d.yz: a.xy
  wide->extraComponents = 1;
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(one->src[0].kind, uint32_t(kScKindImmediate));
  EXPECT_EQ(one->src[0].reg, 0x40400000u);
  EXPECT_EQ(both->src[0].kind, uint32_t(kScKindGeneral));
  EXPECT_EQ(z->src[0].reg, kA + 1);
  EXPECT_EQ(wide->src[0].reg, kA);
  // A vector move whose components leave their register is no copy.
  ScInstruction* across = p.op(3, kFmov, kD + 2, kA);
  across->extraComponents = 2;
  EXPECT_EQ(scIsRecordableCopy(across, 0), 0u);
}

// A reader of several components takes the copies only when every component
// it reads is one: all of one source (it reads that source replicated) or of
// consecutive components of one register.
TEST(CopyForwarding, ReadersOfSeveralComponentsTakeCopiesOnlyWhenEveryComponentFits) {
  struct Move {
    uint32_t dst, src, extra;
    bool scalar;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    uint32_t readerExtra;
    uint32_t reg;  // what the reader's source 0 reads after the pass
    bool scalar;
  };
  const uint32_t kImm = 0x10000;
  const Case cases[] = {
      {"one vector move", {{kD, kA, 2, false}}, 2, kA, false},
      {"three single moves of consecutive components", {{kD, kA, 0, false}, {kD + 1, kA + 1, 0, false}, {kD + 2, kA + 2, 0, false}}, 2, kA, false},
      {"a replicated move", {{kD, kA + 1, 2, true}}, 2, kA + 1, true},
      {"single moves of one component", {{kD, kB, 0, false}, {kD + 1, kB, 0, false}}, 1, kB, true},
      {"one immediate in every component", {{kD, kImm, 1, false}}, 1, 0x40400000u, false},
      {"a mixture of a repeat and a run", {{kD, kA, 0, false}, {kD + 1, kA + 1, 0, false}, {kD + 2, kA, 0, false}}, 2, kD, false},
      {"a component without a copy", {{kD, kA, 1, false}}, 2, kD, false},
      {"components of two registers", {{kD, kA, 0, false}, {kD + 1, kB + 1, 0, false}}, 1, kD, false},
      {"two immediates", {{kD, kImm, 0, false}, {kD + 1, kImm + 1, 0, false}}, 1, kD, false},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    for (const Move& m : k.moves) {
      ScInstruction* n = p.op(2, kFmov, m.dst, m.src);
      n->extraComponents = m.extra;
      if (n->src[0].kind == kScKindImmediate) n->src[0].reg = 0x40400000u + n->src[0].reg;
      if (m.scalar) n->src[0].latencyFlags |= kScOperandScalar;
    }
    ScInstruction* reader = p.op(2, kFadd, kE, kD, kB);
    reader->extraComponents = k.readerExtra;
    const std::vector<uint32_t> before = p.results({kE, kE + 1, kE + 2});
    ASSERT_EQ(p.run(), kScOk) << k.name;
    EXPECT_EQ(reader->src[0].reg, k.reg) << k.name;
    EXPECT_EQ((reader->src[0].latencyFlags & kScOperandScalar) != 0, k.scalar) << k.name;
    EXPECT_EQ(p.results({kE, kE + 1, kE + 2}), before) << k.name;
  }
  // REPL reads the one component its select names, not its components in
  // order: its source stays.
  Blocks p({{0, 2}, {2, 1}});
  p.c.blocks[3].valid = 0;
  p.op(2, kFmov, kD, kA)->extraComponents = 3;
  ScInstruction* repl = p.op(2, 0x80830ca4, kE, kD);
  repl->extraComponents = 3;
  repl->src[1].kind = kScKindImmediate;
  repl->src[1].reg = 2;
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(repl->src[0].reg, kD);
}

// Two moves of one immediate into two registers in a block make the moves
// between those registers available after the block.
TEST(CopyForwarding, RegistersHoldingOneImmediateAreCopiesOfEachOtherAfterTheBlock) {
  for (const bool sameImmediate : {true, false}) {
    Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
    ScInstruction* one = p.op(2, kMov, kD, 0x10000);
    ScInstruction* two = p.op(2, kMov, kE, 0x10000);
    one->src[0].reg = 0x3f800000u;
    two->src[0].reg = sameImmediate ? 0x3f800000u : 0x40000000u;
    p.op(3, kMov, kE, kD);  // one path: e = d
    p.op(3, kFadd, kD + 1, kE, kE);
    ScInstruction* reader = p.op(4, kFadd, kA + 2, kE, kB);
    const std::vector<uint32_t> before = p.results({kA + 2});
    ASSERT_EQ(p.run(), kScOk);
    // With one immediate e == d on both paths, so the move e = d is available
    // in block 4 and its reader reads d; it reads the immediate through d's
    // copy only where d itself is forwarded.
    if (sameImmediate)
      EXPECT_TRUE(reader->src[0].reg == kD || reader->src[0].kind == kScKindImmediate);
    else
      EXPECT_EQ(reader->src[0].reg, kE);
    EXPECT_EQ(p.results({kA + 2}), before) << sameImmediate;
  }
}

// A level or sample index that is a copy of an immediate goes into the
// sample's immediate field and the payload loses its last component, where
// the immediate encodes (as zero) and a coordinate stays.
TEST(CopyForwarding, ImmediateLevelsOfSamplesTakeTheImmediateForm) {
  constexpr uint32_t kSampL = 0x80230f08, kSampLd = 0x80230f10, kSampLd2dms = 0x80230f24,
                     kSampEx = 0x80260ff0;
  struct Case {
    const char* name;
    uint32_t opcode, level, last;
    uint8_t dimension;
    bool immediateSet, exFollows, levelCopied;
    uint32_t becomes;  // 0: unchanged
  };
  const Case cases[] = {
      {"SAMP_L at level 0.0", kSampL, 0x00000000u, 2, 3, false, false, true, 0x80230f30},
      {"SAMP_L at level -0.0", kSampL, 0x80000000u, 1, 3, false, false, true, 0x80230f30},
      {"SAMP_L at level 0.5: no field to encode it", kSampL, 0x3f000000u, 2, 3, false, false, true, 0},
      {"SAMP_LD at level 0", kSampLd, 0, 2, 3, false, false, true, 0x80230f34},
      {"SAMP_LD at level 9000", kSampLd, 9000, 2, 3, false, false, true, 0},
      {"SAMP_LD2DMS of sample 0", kSampLd2dms, 0, 2, 9, false, false, true, 0x80230f38},
      {"SAMP_L of a buffer", kSampL, 0, 1, 1, false, false, true, 0},
      {"SAMP_L whose level is component 3", kSampL, 0, 3, 6, false, false, true, 0},
      {"SAMP_L with its immediate field in use", kSampL, 0, 2, 3, true, false, true, 0},
      {"SAMP_L before a SAMP_EX", kSampL, 0, 2, 3, false, true, true, 0},
      {"SAMP_L whose level is no copy", kSampL, 0, 2, 3, false, false, false, 0},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    p.c.state->resources[0].dimension = k.dimension;
    ScInstruction* coords = p.op(2, kFmov, kD, kA);
    coords->extraComponents = k.last - 1;
    ScInstruction* level = p.op(2, kMov, kD + k.last, 0x10000);
    level->src[0].reg = k.level;
    if (!k.levelCopied) level->opcode = kFadd, level->src[1] = level->src[0];
    ScInstruction* s = p.op(2, k.opcode, kE, kD);
    s->src[1].kind = kScKindNull;
    s->extraComponents = 3;
    s->componentMask = 0xF | k.last << 24;
    s->sampleCode = uint8_t(k.last);
    s->setAddressMask((2u << k.last) - 1);
    if (k.immediateSet) s->sampleImmediate = 1u << 9;
    ScInstruction* after = p.op(2, kFadd, kB + 2, kE, kE + 1);
    if (k.exFollows) after->opcode = kSampEx;
    const std::vector<uint32_t> before = p.results({kE, kE + 1, kE + 2, kE + 3});
    ASSERT_EQ(p.run(), kScOk) << k.name;
    EXPECT_EQ(s->opcode, k.becomes ? k.becomes : k.opcode) << k.name;
    if (k.becomes) {
      EXPECT_EQ(s->componentMask >> 24 & 3, k.last - 1) << k.name;
      EXPECT_EQ(s->addressMask(), (1u << k.last) - 1) << k.name;
      EXPECT_EQ(s->sampleImmediate & 0x7FFE00u, 1u << 9) << k.name;
      EXPECT_EQ(s->sampleCode & 3u, k.last - 1) << k.name;
    }
    EXPECT_EQ(p.results({kE, kE + 1, kE + 2, kE + 3}), before) << k.name;
  }
}

// An immediate that reaches the index of an input load makes the load
// direct, named by the input register it reads; an index past what the
// signature holds reads zero.
TEST(CopyForwarding, ImmediateInputIndexesMakeLoadsDirect) {
  constexpr uint32_t kIld = 0x84131100, kIldIo = 0x84131101, kIldIv = 0x84071102,
                     kIldIvo = 0x84071103, kZeroMove = 0x80030c04;
  struct Case {
    const char* name;
    uint32_t type, opcode;
    uint32_t index;   // source 0's copy of an immediate (~0u: no copy)
    uint32_t vertex;  // source 1's copy (ILD_IV, ILD_IVO; ~0u: no copy)
    uint32_t registers, highestDeclared;
    uint32_t becomes;
    bool marked;      // the input's components are marked used
  };
  const uint32_t kNo = ~0u;
  const Case cases[] = {
      {"vertex ILD_IO", kScProgramVertex, kIldIo, 2, kNo, 37, 0, kIld, true},
      {"ILD_IO with the counts dropped", kScProgramVertex, kIldIo, 3, kNo, 0, 4, kIld, true},
      {"ILD_IO past the entry count", kScProgramVertex, kIldIo, 5, kNo, 3, 0, kZeroMove, false},
      {"ILD_IO past every input register", kScProgramVertex, kIldIo, 40, kNo, 37, 0, kZeroMove, false},
      {"ILD_IO whose index is no copy", kScProgramVertex, kIldIo, kNo, kNo, 37, 0, kIldIo, false},
      {"hull ILD_IO: numbered, no layout", kScProgramHull, kIldIo, 2, kNo, 37, 0, kIld, false},
      {"geometry ILD_IV of vertex 1 of a triangle", kScProgramGeometry, kIldIv, kNo, 1, 37, 0, kIld, true},
      {"geometry ILD_IV of vertex 5 of a triangle", kScProgramGeometry, kIldIv, kNo, 5, 37, 0, kZeroMove, false},
      {"geometry ILD_IVO, both indexes", kScProgramGeometry, kIldIvo, 2, 0, 37, 0, kIld, true},
      {"geometry ILD_IVO, its register index only", kScProgramGeometry, kIldIvo, 2, kNo, 37, 0, kIldIv, true},
      {"geometry ILD_IVO, its vertex only", kScProgramGeometry, kIldIvo, kNo, 2, 37, 0, kIldIo, false},
  };
  constexpr uint32_t kSlot = 0;  // ILD_IV names input 0 directly
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    ScCompileState* st = p.c.state;
    st->versionWord = k.type << 16 | 4 << 8;
    st->geometryInputPrimitive = 3;
    st->inputTable.registerCount = k.registers;
    st->inputTable.highestDeclared = k.highestDeclared;
    st->controlPointCount = 3 | 3 << 6;
    for (auto& reg : st->inputTable.entries)
      for (ScSignatureEntry& e : reg) e.flags = kScSignatureDeclared;
    ScInstruction* index = p.op(2, kMov, kD, 0x10000 + (k.index == kNo ? 0 : k.index));
    if (k.index == kNo) index->opcode = kFadd, index->src[1] = index->src[0];
    ScInstruction* vertex = p.op(2, kMov, kD + 1, 0x10000 + (k.vertex == kNo ? 0 : k.vertex));
    if (k.vertex == kNo) vertex->opcode = kFadd, vertex->src[1] = vertex->src[0];
    ScInstruction* load = p.op(2, k.opcode, kE, kD, kD + 1);
    load->extraComponents = 1;
    load->inputReg = -2;
    load->src[0].latencyFlags |= kScOperandScalar;
    load->src[1].latencyFlags |= kScOperandScalar;
    if (k.opcode == kIldIo) {
      load->src[1].kind = kScKindImmediate;
      load->src[1].reg = 1u << 12;
    } else {
      if (k.opcode == kIldIv) load->src[0].kind = kScKindInput, load->src[0].reg = kSlot;
      load->src[2].kind = kScKindImmediate;
      load->src[2].reg = 0x10;
    }
    ASSERT_EQ(p.run(), kScOk) << k.name;
    EXPECT_EQ(load->opcode, k.becomes) << k.name;
    const uint32_t slot = k.index == kNo ? kSlot : k.index;
    if (k.becomes == kIld || (k.becomes == kIldIv && k.opcode == kIldIvo)) {
      EXPECT_EQ(load->src[0].kind, uint32_t(kScKindInput)) << k.name;
      EXPECT_EQ(load->src[0].reg, slot) << k.name;
    }
    if (k.becomes == kIld && k.vertex != kNo) {
      EXPECT_EQ(load->src[1].kind, uint32_t(kScKindImmediate)) << k.name;
      EXPECT_EQ(load->src[1].reg, k.vertex | 1u << 12) << k.name;
    }
    if (k.becomes == kZeroMove) {
      EXPECT_EQ(load->src[0].kind, 19u) << k.name;
      EXPECT_EQ(load->src[0].reg, 0u) << k.name;
    }
    const bool marked = slot < kScInputRegisters &&
                        (st->inputTable.entries[slot][0].flags & kScSignatureUsed) &&
                        (st->inputTable.entries[slot][1].flags & kScSignatureUsed);
    EXPECT_EQ(marked, k.marked) << k.name;
    if (k.marked) {
      EXPECT_EQ(load->inputReg, int32_t(slot)) << k.name;
    }
  }
}

// The loads evaluate to the same inputs before and after: a direct load
// reads the register the index named, a load past the signature zero where
// the relative load read an input nothing holds.
TEST(CopyForwarding, ADirectLoadReadsTheInputTheIndexNamed) {
  for (const uint32_t slot : {1u, 30u}) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    p.c.state->versionWord = kScProgramVertex << 16 | 4 << 8;
    p.c.state->inputTable.registerCount = 4;
    p.op(2, kMov, kD, 0x10000 + slot);
    ScInstruction* load = p.op(2, 0x84131101, kE, kD, 0x10000 + (1u << 12));
    load->extraComponents = 3;
    load->src[0].latencyFlags |= kScOperandScalar;
    auto outputs = [&] {
      nodeeval::Machine m;
      m.hardwareArithmetic = true;
      for (uint32_t c = 0; c < 4; ++c) m.setInput(1, c, 0x40000000u + c);
      const bool ran = m.run(p.c.phase.first, nullptr);
      std::vector<uint32_t> v;
      for (uint32_t c = 0; c < 4; ++c) v.push_back(ran ? m.get(kScKindGeneral, kE + c) : ~0u);
      return v;
    };
    const std::vector<uint32_t> before = outputs();
    ASSERT_EQ(p.run(), kScOk);
    if (slot == 1) {
      EXPECT_EQ(load->opcode, 0x84131100u);
      EXPECT_EQ(outputs(), before);
    } else {
      EXPECT_EQ(load->opcode, 0x80030c04u);
      EXPECT_EQ(outputs(), (std::vector<uint32_t>{0, 0, 0, 0}));
    }
  }
}

// An indexed temporary whose dynamic index is a copy of an immediate is
// accessed directly: the index goes and its registers join the offset, so
// the store and the load reach the same words as before.
TEST(CopyForwarding, ImmediateIndexesOfIndexedTemporariesMakeAccessesDirect) {
  constexpr uint32_t kItml = 0x84830e00, kItms = 0x84820e01, kOffset = 4, kIndex = 2;
  struct Case {
    const char* name;
    bool immediate;  // the index is a copy of an immediate (else of a temporary)
    bool relative;   // the index operand is itself relatively addressed
    bool direct;
  };
  const Case cases[] = {
      {"a copy of an immediate", true, false, true},
      {"a copy of a temporary", false, false, false},
      {"a relatively addressed index", true, true, false},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    p.op(2, kMov, kD, k.immediate ? 0x10000 + kIndex : kB);
    ScInstruction* store = p.op(2, kItms, kD, kA, 0x10000 + kOffset);
    ScInstruction* load = p.op(2, kItml, kE, kD, 0x10000 + kOffset);
    store->extraComponents = load->extraComponents = 3;
    if (k.relative) store->dst.relBase = load->src[0].relBase = 0;
    const std::vector<uint32_t> before =
        k.relative ? std::vector<uint32_t>{} : p.results({kE, kE + 1, kE + 2, kE + 3});
    ASSERT_EQ(p.run(), kScOk) << k.name;
    const uint32_t offset = k.direct ? kOffset + 4 * kIndex : kOffset;
    EXPECT_EQ(store->dst.kind, k.direct ? uint32_t(kScKindNull) : uint32_t(kScKindGeneral)) << k.name;
    EXPECT_EQ(load->src[0].kind, k.direct ? uint32_t(kScKindNull) : uint32_t(kScKindGeneral))
        << k.name;
    if (k.direct) {
      EXPECT_EQ(store->dst.reg, 0u) << k.name;
      EXPECT_EQ(load->src[0].reg, 0u) << k.name;
    }
    EXPECT_EQ(store->src[1].reg, offset) << k.name;
    EXPECT_EQ(load->src[1].reg, offset) << k.name;
    if (!k.relative) {
      EXPECT_EQ(p.results({kE, kE + 1, kE + 2, kE + 3}), before) << k.name;
    }
  }
}

// Memory operations read a source as a payload in one register: a payload
// takes its copies when every component read (by the operation, and by the
// allocation, which reads as many as the operation writes) is a copy of the
// same component of one other temporary; an index or datum read in one
// component takes a copy of any component. Immediates, replicated payloads,
// the sample extension word and exports of output registers stay.
TEST(CopyForwarding, MemoryOperationsTakeCopiesOfWholePayloads) {
  constexpr uint32_t kSamp = 0x80230f00, kSampEx = 0x80260ff0, kEmit = 0x80821800,
                     kEmitClr = 0x80821808, kItml = 0x84830e00, kItms = 0x84820e01,
                     kCldIo = 0x84131001, kStt = 0x80061812, kSmWrCont = 0x80061121;
  constexpr uint32_t kImm = 0x10000, kDest = 3, kOutput = 0xC7000;
  struct Move {
    uint32_t dst, src, extra;
    bool scalar;
  };
  struct Case {
    const char* name;
    uint32_t opcode;
    uint32_t operand;  // the source read (0-2), or kDest for the address of ITMS
    std::vector<Move> moves;
    uint32_t extra;    // the operation's further components
    uint32_t mask;     // its per-component mask, or for stores the memory component mask
    uint32_t reads;    // what the operand reads after the pass
  };
  const Case cases[] = {
      {"SAMP payload of two coordinates moved together", kSamp, 0, {{kD, kA, 1, false}}, 1, 3, kA},
      {"SAMP payload of four coordinates moved one by one", kSamp, 0,
       {{kD, kA, 0, false}, {kD + 1, kA + 1, 1, false}, {kD + 3, kA + 3, 0, false}}, 3, 0xF, kA},
      {"SAMP payload moved from the next components", kSamp, 0, {{kD, kA + 1, 1, false}}, 1, 3, kD},
      {"SAMP payload with an immediate coordinate", kSamp, 0,
       {{kD, kA, 0, false}, {kD + 1, kImm, 0, false}}, 1, 3, kD},
      {"SAMP writing four components from two moved coordinates", kSamp, 0, {{kD, kA, 1, false}},
       3, 3, kD},
      {"SAMP payload from a replicated move", kSamp, 0, {{kD, kA, 1, true}}, 1, 3, kD},
      {"SAMP payload from two registers", kSamp, 0, {{kD, kA, 0, false}, {kD + 1, kB + 1, 0, false}},
       1, 3, kD},
      {"SAMP_EX keeps the operands of its sample", kSampEx, 0, {{kD, kA, 1, false}}, 1, 3, kD},
      {"EMIT of four moved components", kEmit, 0, {{kD, kA, 3, false}}, 3, 0xF, kA},
      {"EMIT of an output register", kEmit, 0, {{kOutput, kA, 3, false}}, 3, 0xF, kOutput},
      {"EMITCLR of four moved components", kEmitClr, 0, {{kD, kA, 3, false}}, 0, 1, kA},
      {"EMITCLR of three moved components", kEmitClr, 0, {{kD, kA, 2, false}}, 0, 1, kD},
      {"ITML index moved from another component", kItml, 0, {{kD, kB + 2, 0, false}}, 3, 0, kB + 2},
      {"CLD_IO index moved from another component", kCldIo, 0, {{kD, kB + 1, 0, false}}, 0, 0,
       kB + 1},
      {"ITMS data of four moved components", kItms, 0, {{kD, kA, 3, false}}, 3, 0, kA},
      {"ITMS data of three moved components in four", kItms, 0, {{kD, kA, 2, false}}, 3, 0, kD},
      {"ITMS address of a one-component store", kItms, kDest, {{kD, kB + 3, 0, false}}, 0, 0,
       kB + 3},
      {"ITMS address of a four-component store", kItms, kDest, {{kD, kB + 3, 0, false}}, 3, 0, kD},
      {"STT data in its memory component mask", kStt, 1, {{kD, kA, 1, false}}, 2, 3, kA},
      {"STT data with a masked component not moved", kStt, 1, {{kD, kA, 1, false}}, 2, 7, kD},
      {"SM_WR_CONT data moved from another component", kSmWrCont, 1, {{kD, kA + 2, 0, false}}, 0,
       0, kA + 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    for (const Move& m : k.moves) {
      ScInstruction* n = p.op(2, kFmov, m.dst, m.src);
      n->extraComponents = m.extra;
      if (n->src[0].kind == kScKindImmediate) n->src[0].reg = 0x40400000u;
      if (m.scalar) n->src[0].latencyFlags |= kScOperandScalar;
    }
    const uint32_t moved = k.moves[0].dst;
    ScInstruction* n = k.operand == kDest  ? p.op(2, k.opcode, moved, kE, kImm + 4)
                       : k.operand == 1    ? p.op(2, k.opcode, kE, kB, moved)
                       : k.opcode == kItml ? p.op(2, k.opcode, kE, moved, kImm + 4)
                                           : p.op(2, k.opcode, kE, moved, kB);
    if (k.operand != kDest) {  // an id from 0x10000 up
      n->src[k.operand].kind = kScKindGeneral;
      n->src[k.operand].reg = moved;
    }
    n->extraComponents = k.extra;
    if (k.operand == 1)
      n->componentFlags = uint8_t(k.mask << 4);
    else
      n->setAddressMask(k.mask);
    ASSERT_EQ(p.run(), kScOk);
    EXPECT_EQ(k.operand == kDest ? n->dst.reg : n->src[k.operand].reg, k.reads);
  }
}

// An interpolation whose input index is a copy of an immediate names that
// input: the operand becomes the input register and the components it reads
// are marked used (interpolated ones flagged).
TEST(CopyForwarding, ImmediateInterpolationIndexesNameTheirInput) {
  constexpr uint32_t kIntpLinear = 0x84031401;
  for (const uint32_t slot : {3u, 9u}) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    ScCompileState* st = p.c.state;
    st->versionWord = kScProgramPixel << 16 | 4 << 8;
    st->inputTable.registerCount = 8;
    st->inputTable.entries[3][1].flags = kScSignatureDeclared | kScSignatureInterpolated;
    p.op(2, kMov, kD, 0x10000 + slot);
    ScInstruction* intp = p.op(2, kIntpLinear, kE + 1, kD);
    intp->inputReg = -2;
    intp->src[0].latencyFlags |= kScOperandScalar;
    ASSERT_EQ(p.run(), kScOk);
    if (slot == 3) {
      EXPECT_EQ(intp->opcode, kIntpLinear);
      EXPECT_EQ(intp->src[0].kind, uint32_t(kScKindInput));
      EXPECT_EQ(intp->src[0].reg, 3u);
      EXPECT_EQ(intp->inputReg, 3);
      EXPECT_EQ(intp->inputComponent, 1);
      EXPECT_TRUE(st->inputTable.entries[3][1].flags & kScSignatureUsed);
      EXPECT_EQ(st->inputTable.entries[3][1].interpolation & 1, 1u);
    } else {
      EXPECT_EQ(intp->opcode, 0x80030c04u) << "past the signature: zero";
    }
  }
}

// Moves into predicate registers: a copy of a predicate renames the guards
// that read it; a copy of true or false decides them, so the guard goes or
// the instruction, which never runs, goes.
TEST(CopyForwarding, GuardsReadingCopiesOfTrueOrFalseAreDecided) {
  constexpr uint32_t kP = 2048, kQ = 2052, kTrue = ~0u;
  enum Outcome { kGuardGoes, kRemoved, kUnchanged, kRenamed };
  struct Case {
    const char* name;
    uint32_t opcode, srcKind, src;
    uint32_t negate;
    bool laterBlock, operandGuard, otherGuard;
    Outcome outcome;
  };
  const Case cases[] = {
      {"true, sense 0", kFmov, kScKindImmediate, kTrue, 0, false, false, false, kGuardGoes},
      {"true, sense 1", kFmov, kScKindImmediate, kTrue, 1, false, false, false, kRemoved},
      {"false, sense 0", kFmov, kScKindImmediate, 0, 0, false, false, false, kRemoved},
      {"false, sense 1", kFmov, kScKindImmediate, 0, 1, false, false, false, kGuardGoes},
      {"false, sense 0, in a later block", kFmov, kScKindImmediate, 0, 0, true, false, false, kRemoved},
      {"another immediate", kFmov, kScKindImmediate, 5, 0, false, false, false, kUnchanged},
      {"a MOV of an immediate: no copy", kMov, kScKindImmediate, kTrue, 0, false, false, false, kUnchanged},
      {"a copy of a predicate", kMov, kScKindPredicate, kQ, 1, false, false, false, kRenamed},
      {"a copy of a predicate, in a later block", kFmov, kScKindPredicate, kQ, 0, true, false, false, kRenamed},
      {"a copy of the pixel predicate", kMov, kScKindPredicate, 6144, 0, false, false, false, kUnchanged},
      {"a general register: no copy", kFmov, kScKindGeneral, kA, 0, false, false, false, kUnchanged},
      {"the predicate operand holds", kFmov, kScKindImmediate, kTrue, 0, false, true, false, kGuardGoes},
      {"the predicate operand holds over other guards", kFmov, kScKindImmediate, kTrue, 0, false, true, true, kUnchanged},
      {"the predicate operand fails over other guards", kFmov, kScKindImmediate, 0, 0, false, true, true, kRemoved},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 3}, {3, 1}});
    p.c.blocks[4].valid = 0;
    ScInstruction* q = p.op(2, 0x80070800, kQ, kA, kB);  // some value for the predicate q
    q->dst.kind = kScKindPredicate;
    ScInstruction* m = p.op(2, k.opcode, kP, kA);
    m->dst.kind = kScKindPredicate;
    m->src[0].kind = k.srcKind;
    m->src[0].reg = k.src;
    ScInstruction* guarded = p.op(k.laterBlock ? 3 : 2, kFadd, kE, kA, kB);
    const uint32_t g = k.operandGuard ? 3 : 0;
    guarded->predicates[g] = ScGuard{kP, 1, k.negate};
    if (k.otherGuard) guarded->predicates[0] = ScGuard{kQ, 1, 1};
    p.op(3, kFadd, kE + 1, kB, kB);
    const std::vector<uint32_t> before = p.results({kE, kE + 1});
    ASSERT_EQ(p.run(), kScOk) << k.name;
    const bool present = listed(p.list(), guarded);
    EXPECT_EQ(present, k.outcome != kRemoved) << k.name;
    if (!present) continue;
    const ScGuard& after = guarded->predicates[g];
    switch (k.outcome) {
      case kGuardGoes: EXPECT_EQ(after.predUsed, 0u) << k.name; break;
      case kRenamed: EXPECT_EQ(after.predReg, kQ) << k.name; break;
      default: EXPECT_EQ(after.predReg, kP) << k.name; EXPECT_EQ(after.predUsed, 1u) << k.name;
    }
    EXPECT_EQ(p.results({kE, kE + 1}), before) << k.name;
  }
}

// 2 -> 3 -> 4 and 2 -> 4: copies made in block 2 reach block 4 unless block 3
// writes one side.
TEST(CopyForwarding, OnlyCopiesAvailableOnEveryPathReachALaterBlock) {
  Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
  p.op(2, kMov, kD, kA);          // d.x = a.x
  p.op(2, kMov, kD + 1, kA + 1);  // d.y = a.y
  p.op(3, kFadd, kA + 1, kB, kB);  // one path writes a.y
  ScInstruction* x = p.op(4, kFadd, kE, kD, kB);
  ScInstruction* y = p.op(4, kFadd, kE + 1, kD + 1, kB);
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(x->src[0].reg, kA) << "available on both paths";
  EXPECT_EQ(y->src[0].reg, kD + 1) << "killed on one path";
}

// One move of two components whose second component is killed on one path:
// the later block takes the first component's copy only.
TEST(CopyForwarding, AMoveKilledInOneComponentOnOnePathKeepsOnlyItsOtherCopy) {
  Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
  p.op(2, kFmov, kD, kA)->extraComponents = 1;  // d.xy = a.xy
  p.op(3, kFadd, kA + 1, kB, kB);                // one path writes a.y
  ScInstruction* x = p.op(4, kFadd, kE, kD, kB);
  ScInstruction* y = p.op(4, kFadd, kE + 1, kD + 1, kB);
  ScInstruction* both = p.op(4, kFmov, kE + 2, kD);
  both->extraComponents = 1;
  const std::vector<uint32_t> before = p.results({kE, kE + 1, kE + 2, kE + 3});
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(x->src[0].reg, kA);
  EXPECT_EQ(y->src[0].reg, kD + 1);
  EXPECT_EQ(both->src[0].reg, kD);
  EXPECT_EQ(p.results({kE, kE + 1, kE + 2, kE + 3}), before);
}

TEST(CopyForwarding, CopiesIntoIlRegistersStayInTheirBlock) {
  Blocks p({{0, 2}, {2, 3}, {3, 1}});
  p.c.blocks[4].valid = 0;
  constexpr uint32_t kIl = 0xC7000;
  p.op(2, kMov, kIl, kA);
  ScInstruction* inBlock = p.op(2, kFadd, kE, kA, kB);
  ScInstruction* later = p.op(3, kFadd, kE + 1, kA, kB);
  for (ScInstruction* n : {inBlock, later}) n->src[0].reg = kIl;
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(inBlock->src[0].reg, kA);
  EXPECT_EQ(later->src[0].reg, kIl);
}

TEST(CopyForwarding, RowFiveKeepsOnlyCopiesGeneratedOrPassedUnkilled) {
  uint32_t gen = 0b0011, kill = 0b0100, meet = 0b0110;
  ScWorkEntry n{};
  n.gen = &gen;
  n.kill = &kill;
  n.meet = &meet;
  uint32_t w = ~0u;
  scDataFlowProblemTable[5].transfer(&w, &n, &n, 1);
  EXPECT_EQ(w, 0b0011u);
  uint32_t other = 0b0001;
  scDataFlowProblemTable[5].meet(&w, &other, &n, 1);
  EXPECT_EQ(w, 0b0001u);
}

TEST(CopyForwarding, AFailedAllocationReturnsOutOfMemoryAndFreesItsTables) {
  uint32_t failures = 0;
  for (uint64_t failAt = 1; failAt < 12; ++failAt) {
    Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
    for (uint32_t i = 0; i < 40; ++i) p.op(2, kMov, kD + 4 * i, kA);
    p.op(4, kFadd, kE, kD, kB);
    const size_t live = qmtest::scLiveBlocks().size();
    qmtest::scFaults() = qmtest::ScFaultPlan{0, failAt};
    const uint32_t status = p.run();
    qmtest::scFaults() = qmtest::ScFaultPlan{};
    EXPECT_TRUE(status == kScOk || status == kScOutOfMemory) << failAt;
    failures += status == kScOutOfMemory;
    scFreeBlockWorkArrays(p.c.state);
    EXPECT_EQ(qmtest::scLiveBlocks().size(), live) << failAt;
  }
  EXPECT_GT(failures, 2u);
}

// The corpus compiled with the pass on passes the decode, allocation and
// wait checks.
TEST(CopyForwarding, TheCorpusPassesTheChecksWithCopiesForwarded) {
  qmtest::expectCorpusPassesChecksWith(1ull << 7, "copies");
}

}  // namespace
