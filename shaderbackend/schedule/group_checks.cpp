// Issue-group checks: the size limits of two groups about to merge, and on
// a merged group the values passed between slots, the predicates, the
// component widths and the register ports. Each answers legal (1) or
// refused (0) and changes nothing.
#include <initializer_list>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kChip17 = 17;
// The forwarded predicate kinds form a closed range, 36 through 40; isForwardingType tests both
// ends, while the other forwarding kinds are matched one by one.
constexpr uint32_t kTypeP = 2, kTypeIfwd = 5, kTypeCC = 11, kTypeOpb = 12,
                   kTypeSfwd = 18, kFirstForwardedPredicate = 36, kLastForwardedPredicate = 40;
constexpr uint32_t kOpSampEx = 0x0ff0, kOpMov = 0x0ca6, kOpMovln = 0x0ca7;
constexpr uint32_t kPixelProgram = 0xFFFF, kProgramTypeFff8 = 0xFFF8;
constexpr uint32_t kPredicate6148 = 6148;

// The opcode number sits in the low 16 bits and flags sit above it, so comparisons with opcode
// constants must go through this mask: 0x20ca6 has bit 17 set and still matches kOpMov.
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
// A null state or host counts as not chip 17, so the checks then apply the rules for the other
// chips.
bool chip17(const ScCompileState* s) { return s && s->host && s->host->chipFamily == kChip17; }
// A unit type of 0 to 7 stored on the node wins; a larger value falls back to the lookup by
// opcode.
uint32_t unitOf(const ScInstruction* n) {
  return n->unitType <= 7 ? n->unitType : scOpcodeUnitType(n->opcode);
}
bool isSampling(const ScInstruction* n) { return n->opcode & (1u << 21); }
bool isConstantLoad(const ScInstruction* n) { return low(n) >= 0x1000 && low(n) <= 0x1007; }
// 0x500 is also in isImul32, so an instruction with that number is subject to the rules of both
// groups.
bool isMac(uint32_t l) {
  return l == 0x802 || l == 0x500 || l == 0x882 || l == 0x883 || l == 0xc82 || l == 0xc83;
}
bool isImul32(uint32_t l) { return l == 0x400 || l == 0x500; }
bool isBranchEnd(const ScInstruction* n) {
  const uint32_t l = low(n);
  return l == 0x0ca5 || (l >= 0x1900 && l <= 0x1914) || (l >= 0x1920 && l <= 0x1923);
}
// The members of the EMIT family in the slot-kind table.
bool isEmission(const ScInstruction* n) {
  switch (low(n)) {
    case 0x1800: case 0x1801: case 0x1805: case 0x1806: case 0x1807:
    case 0x180a: case 0x180b: case 0x180c: case 0x180d:
      return true;
    // This opcode counts as an emission only when it carries extra components.
    case 0x1808: return n->extraComponents != 0;
    default: return false;
  }
}
bool isForwardingType(uint32_t t) {
  return t == kTypeIfwd || t == kTypeCC || t == kTypeOpb || t == kTypeSfwd ||
         (t >= kFirstForwardedPredicate && t <= kLastForwardedPredicate);
}
bool guarded(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }

// Whether source `k` of n reads the source operands named by its opcode.
bool readsSource(const ScInstruction* n, uint32_t k) {
  // Sources 0 and 1 each have a flag bit, 17 and 18. Source 2 has none, so its use is derived from
  // the opcode number.
  if (k == 0) return n->opcode & 0x20000;
  if (k == 1) return n->opcode & 0x40000;
  return low(n) <= 0x3ff || (low(n) >= 0x180a && low(n) <= 0x180d);
}
// Whether operand o reads the destination of r: the same register id, and
// its own type or (forwarded on the merged group) a forwarding type.
bool readsResultOf(const ScOperand& o, const ScInstruction* r) {
  // Without this test a producer that writes nothing could match a reader merely because the
  // register ids are equal.
  if (!(r->opcode & kScOpWritesDest) || r->dst.kind == kScKindNull) return false;
  // Forwarding replaces the kind of the reading operand but keeps its register id, so a forwarding
  // kind matches on the id alone.
  return o.reg == r->dst.reg && (o.kind == r->dst.kind || isForwardingType(o.kind));
}
bool readsResultOf(const ScInstruction* n, const ScInstruction* r) {
  for (uint32_t k = 0; k < 3; ++k)
    if (readsSource(n, k) && readsResultOf(n->src[k], r)) return true;
  return false;
}
bool readsType(const ScInstruction* n, uint32_t type) {
  for (uint32_t k = 0; k < 3; ++k)
    if (readsSource(n, k) && n->src[k].kind == type) return true;
  return false;
}

// Positions past the member list give null, which callers must test unless an earlier rule has
// already refused such a group.
const ScInstruction* member(const ScIssueGroup* g, uint32_t pos) {
  return pos < g->memberCount ? g->members[pos] : nullptr;
}
bool leadingConstantLoad(const ScIssueGroup* g) {
  return g->slotCount > 0 && g->slots[0].kind == kScSlotConstantLoad;
}
template <typename F>
bool anyInSlot(const ScIssueGroup* g, uint32_t slot, F f) {
  const ScIssueSlot& s = g->slots[slot];
  // The slot range includes both ends and is also cut at memberCount, so a slot that reaches past
  // the list is scanned only over real members.
  for (uint32_t p = s.first; p <= s.last && p < g->memberCount; ++p)
    if (f(g->members[p])) return true;
  return false;
}
// Whether any member of slot `slot` reads a result of a member of slot `from`.
bool slotReadsSlot(const ScIssueGroup* g, uint32_t slot, uint32_t from) {
  return anyInSlot(g, slot, [&](const ScInstruction* n) {
    return anyInSlot(g, from, [&](const ScInstruction* r) { return readsResultOf(n, r); });
  });
}

// A sampling instruction (SAMP_EX aside) with texel offsets whose SAMP_EX
// does not follow it takes one more place in the group.
uint32_t extraPlace(const ScIssueGroup* g) {
  // An empty group has no last member to inspect and needs no extra place.
  if (!g->memberCount) return 0;
  const ScInstruction* last = g->members[g->memberCount - 1];
  // The shift binds before the mask, so this tests bits 9 through 21 of the immediate: 0x200 gives
  // 1 and counts as having offsets, 0x1FF gives 0 and does not.
  if (!isSampling(last) || low(last) == kOpSampEx || !(last->sampleImmediate >> 9 & 0x1FFF)) return 0;
  const ScInstruction* next = last->next;
  // The follower is looked up in the instruction list, not in the group, and must lie in the same
  // block; a SAMP_EX that opens the next block does not count.
  const bool followed = next && next->blockIndex == last->blockIndex && low(next) == kOpSampEx;
  return followed ? 0 : 1;
}

}  // namespace

uint32_t scCheckGroupSize(ScCompileState* state, const ScIssueGroup* a, const ScIssueGroup* b,
                          const ScMergeCandidate* candidate) {
  if (!a || !b || !candidate) return 0;
  // This bound holds whether or not the groups fuse. Groups of three and two members, one of them
  // needing an extra place, take 3 + 2 + 1 = 6 places.
  if (a->memberCount + b->memberCount + extraPlace(a) + extraPlace(b) > kScIssueGroupMembers) return 0;
  const bool c17 = chip17(state);
  // Without fusing, the slots of both groups end up side by side, so their counts are added and an
  // arithmetic slot may hold at most three members: first 2, last 4 passes, last 5 is refused.
  if (!candidate->fuse) {
    for (const ScIssueGroup* g : {a, b})
      for (uint32_t i = 0; i < g->slotCount && i < kScIssueGroupMembers; ++i)
        if (g->slots[i].kind == kScSlotArithmetic && g->slots[i].last - g->slots[i].first + 1 > 3)
          return 0;
    // One slot more is allowed when either group starts with a constant load, and still only one
    // when both do. On chip 17 with one such load the limit is 3, so 2 + 1 slots pass and 2 + 2 do
    // not.
    const uint32_t limit = (c17 ? 2 : 3) + (leadingConstantLoad(a) || leadingConstantLoad(b) ? 1 : 0);
    return a->slotCount + b->slotCount <= limit;
  }
  // When fusing, each group is held to the limit by itself and the sum is not tested, so two
  // groups of four slots pass on chips other than 17.
  const uint32_t limit = c17 ? 3 : 4;
  return a->slotCount <= limit && b->slotCount <= limit;
}

uint32_t scCheckGroupDependences(ScCompileState* state, const ScIssueGroup* g,
                                 const ScMergeCandidate*) {
  if (!g) return 0;
  // The clamp keeps later slot indexing within kScIssueGroupMembers even if slotCount is larger.
  const uint32_t slots = g->slotCount < kScIssueGroupMembers ? g->slotCount : kScIssueGroupMembers;
  if (slots <= 1) return 1;
  // 1. Only the first slot may begin with a constant load.
  for (uint32_t i = 1; i < slots; ++i)
    if (const ScInstruction* s = member(g, g->slots[i].first); s && isConstantLoad(s)) return 0;
  // 2. The slot boundaries.
  for (uint32_t i = 0; i + 1 < slots; ++i) {
    // Only the last member of a slot and the first member of the next are compared here; reads
    // between other members are left to the later rules.
    const ScInstruction* r = member(g, g->slots[i].last);
    const ScInstruction* s = member(g, g->slots[i + 1].first);
    // Later steps rely on this refusal: past this loop every slot has a valid first member, so
    // they can use it without a null test.
    if (!r || !s) return 0;
    const uint32_t ls = low(s);
    if (g->slots[i + 1].kind == kScSlotMemory) {
      // In this opcode range even numbers are treated as reads and odd numbers as writes, hence
      // the test of the lowest bit.
      const bool sharedRead = ls >= 0x1120 && ls <= 0x112a && !(ls & 1);
      const bool reduction = ls == 0x1180 || ls == 0x1190 || ls == 0x11a0 || ls == 0x11b0;
      // Source 0 may come straight from the previous slot only when its producer runs on unit 3.
      if ((sharedRead || reduction) && readsResultOf(s->src[0], r) && unitOf(r) != 3) return 0;
      const bool sharedWrite = ls >= 0x1121 && ls <= 0x112b && (ls & 1);
      const bool sameSources = s->src[1].reg == s->src[0].reg && s->src[1].kind == s->src[0].kind;
      // A write may take source 1 from the previous slot only if the producer is on unit 3 and
      // sources 0 and 1 are different operands.
      if (sharedWrite && readsResultOf(s->src[1], r) && !(unitOf(r) == 3 && !sameSources)) return 0;
    }
    // These opcodes may not open a second or later slot, whatever the kind of that slot.
    if (ls == 0x08a4 || ls == 0x0ca9 || ls == 0x08a3 || (ls >= 0x0cac && ls <= 0x0cae)) return 0;
    // Such a multiply may not end a slot that has another after it; the end of the last slot is
    // not tested by this loop.
    if (isImul32(low(r))) return 0;
  }
  // Chip 17 is subject only to the rules above; everything below applies to the other chips.
  if (chip17(state)) return 1;

  // The slots after a leading constant load.
  const uint32_t c0 = leadingConstantLoad(g) ? 1 : 0;
  // From here slots are numbered without the leading constant load. With three slots and such a
  // load, counted is 2 and kind(1) looks at g->slots[2].
  const uint32_t counted = slots - c0;
  auto kind = [&](uint32_t i) { return g->slots[c0 + i].kind; };
  // 3. Constant-load and forwarded reads across transcendental slots.
  auto slotReadsType = [&](uint32_t i, uint32_t type) {
    return anyInSlot(g, c0 + i, [&](const ScInstruction* n) { return readsType(n, type); });
  };
  if (c0 && counted == 2) {
    if (kind(0) == kScSlotArithmetic && kind(1) == kScSlotTranscendental && slotReadsType(1, kTypeCC))
      return 0;
    if (kind(0) == kScSlotTranscendental && kind(1) == kScSlotArithmetic &&
        (slotReadsType(0, kTypeCC) || slotReadsType(1, kTypeCC)))
      return 0;
  }
  if (counted == 2 && kind(0) == kScSlotTranscendental && kind(1) == kScSlotArithmetic &&
      slotReadsType(1, kTypeIfwd))
    return 0;
  if (c0 && g->members[0]->dst.kind == kTypeCC && counted >= 1 &&
      isMac(low(member(g, g->slots[1].first)))) {
    // With two slots a closing branch or end refuses the group outright; with three it does so
    // only if the last slot also reads a kTypeIfwd operand.
    const ScInstruction* last = g->members[g->memberCount - 1];
    if (slots == 2 && isBranchEnd(last)) return 0;
    if (slots == 3 && isBranchEnd(last) && slotReadsType(counted - 1, kTypeIfwd)) return 0;
  }
  // 4. Multiplies that take the whole slot, and moves whose results only
  // transcendental and memory slots may read.
  for (uint32_t i = 1; i < counted; ++i)
    if (anyInSlot(g, c0 + i, [](const ScInstruction* n) { return isMac(low(n)) || isImul32(low(n)); }))
      return 0;
  if (counted) {
    const ScIssueSlot& f = g->slots[c0];
    const ScInstruction* x = member(g, f.first);
    const uint32_t u = x ? unitOf(x) : 0;
    // The move rule looks at the first member of the first counted slot, and only when its unit is
    // 1, 2 or 3; constant loads on unit 1 are exempt.
    if (x && ((u == 1 && !isConstantLoad(x)) || u == 2 || u == 3)) {
      if (const ScInstruction* end = member(g, f.last); end && isMac(low(end))) return 0;
      // The scan includes the slot that holds x, so a later member of an arithmetic slot may not
      // read x either. The test p > f.first leaves out x itself and a constant load before it.
      for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t k = g->slots[i].kind;
        if (k == kScSlotTranscendental || k == kScSlotMemory) continue;
        const ScIssueSlot& s = g->slots[i];
        for (uint32_t p = s.first; p <= s.last && p < g->memberCount; ++p)
          if (p > f.first && readsResultOf(g->members[p], x)) return 0;
      }
    }
  }
  for (uint32_t p = 1; p < g->memberCount; ++p)
    if (low(g->members[p]) == 0x1f18) return 0;
  // 5. Three counted slots.
  if (counted == 3) {
    const uint32_t k0 = kind(0), k1 = kind(1), k2 = kind(2);
    if ((k0 == kScSlotArithmetic || k0 == kScSlotInterpolation) && k1 == kScSlotArithmetic &&
        k2 == kScSlotMemory) {
      // An interpolation slot in front is accepted only if every member of it writes kTypeIfwd.
      if (k0 == kScSlotInterpolation &&
          anyInSlot(g, c0, [](const ScInstruction* n) { return n->dst.kind != kTypeIfwd; }))
        return 0;
      const ScInstruction* mem = member(g, g->slots[c0 + 2].first);
      if (!mem || (!isSampling(mem) && !isEmission(mem))) return 0;
      if (low(mem) == kOpSampEx) {
        const ScProgram* program = state ? state->program : nullptr;
        // Both indices are checked before the block is fetched. A null state gives a null program,
        // which stops the expression before state->phaseCount is read.
        const ScBlock* block = program && program->phases && mem->phaseIndex < state->phaseCount &&
                                       mem->blockIndex < program->phases[mem->phaseIndex].blockCount
                                   ? &program->phases[mem->phaseIndex].blocks[mem->blockIndex]
                                   : nullptr;
        // SAMP_EX is accepted here only as the last instruction of its block; a block that could
        // not be found refuses the group.
        if (!block || !block->last || block->last->index != mem->index) return 0;
      }
      // The memory slot must read something from the middle slot and nothing directly from the
      // first.
      if (slotReadsSlot(g, c0 + 2, c0) || !slotReadsSlot(g, c0 + 2, c0 + 1)) return 0;
    }
    if (k0 == kScSlotArithmetic && k1 == kScSlotInterpolation && k2 == kScSlotArithmetic) {
      const bool firstWritesIfwd =
          anyInSlot(g, c0, [](const ScInstruction* n) { return n->dst.kind == kTypeIfwd; });
      const ScIssueSlot& last = g->slots[c0 + 2];
      bool readInterpolation = false;
      // Members are walked in order until one reads the interpolation slot. Those before it may
      // not read the first slot, and the interpolation test comes first, so a member that reads
      // both slots passes.
      for (uint32_t p = last.first; p <= last.last && p < g->memberCount && !readInterpolation; ++p) {
        const ScInstruction* n = g->members[p];
        readInterpolation =
            anyInSlot(g, c0 + 1, [&](const ScInstruction* r) { return readsResultOf(n, r); });
        if (readInterpolation) break;
        if (anyInSlot(g, c0, [&](const ScInstruction* r) { return readsResultOf(n, r); })) return 0;
        if (firstWritesIfwd && readsType(n, kTypeIfwd)) return 0;
      }
      // A last slot that never reads the interpolation result refuses the group.
      if (!readInterpolation) return 0;
    }
  }
  return 1;
}

uint32_t scCheckGroupPredicates(ScCompileState* state, const ScIssueGroup* g,
                                const ScMergeCandidate* candidate) {
  if (!g) return 0;
  const bool c17 = chip17(state);
  const uint32_t slots = g->slotCount < kScIssueGroupMembers ? g->slotCount : kScIssueGroupMembers;
  for (uint32_t i = 1; i < slots; ++i) {
    // Memory slots may carry a predicate of their own except on chip 17.
    if (!c17 && g->slots[i].kind == kScSlotMemory) continue;
    // A slot with predicate -1 fits any first slot. The reverse does not hold: if slot 0 has -1
    // and slot 1 has predicate 4, the comparison below refuses the group.
    if (g->slots[i].predicate == -1) continue;
    if (g->slots[i].predicate != g->slots[0].predicate ||
        g->slots[i].predicateSense != g->slots[0].predicateSense)
      return 0;
  }
  for (uint32_t i = 0; i < slots; ++i) {
    const ScIssueSlot& s = g->slots[i];
    for (uint32_t p = s.first; p <= s.last && p < g->memberCount; ++p) {
      const ScInstruction* n = g->members[p];
      // Unguarded members may sit in a predicated slot; only guarded ones must agree with its
      // register and sense.
      if (!guarded(n)) continue;
      if (int32_t(scNodeGuard(n).predReg) != s.predicate || scNodeGuard(n).predNegate != s.predicateSense)
        return 0;
    }
  }
  if (g->indexedAccesses)
    for (uint32_t p = 0; p < g->memberCount; ++p)
      if ((g->members[p]->opcode & kScOpWritesDest) && g->members[p]->dst.kind == kTypeP) return 0;
  // The remaining rules concern the value handed from producer to consumer, so a candidate without
  // one passes here.
  if (!candidate || candidate->valueRegister == kScNone || !candidate->producer || !candidate->consumer)
    return 1;
  const ScInstruction* p = candidate->producer;
  const ScInstruction* c = candidate->consumer;
  // If the producer is guarded, the consumer must have the same guard; otherwise it could run when
  // the producer did not and read a value that was not written.
  if (guarded(p) && (!guarded(c) || scNodeGuard(p).predReg != scNodeGuard(c).predReg ||
                     scNodeGuard(p).predNegate != scNodeGuard(c).predNegate))
    return 0;
  if (c17 && guarded(c) && !guarded(p)) {
    const uint32_t l = low(c);
    // This set is wider than isEmission: it takes 0x1808 without looking at extraComponents, and
    // also 0x180e and 0x180f.
    const bool emission = l >= 0x1800 && l <= 0x180f && l != 0x1802 && l != 0x1803 && l != 0x1804 &&
                          l != 0x1809;
    if (isSampling(c) || (l >= 0x1810 && l <= 0x18e0) || emission) return 0;
  }
  if (candidate->forwardType == kTypeIfwd && low(p) >= 0x1400 && low(p) <= 0x1441 &&
      low(c) >= 0x0d00 && low(c) <= 0x0d06 && guarded(c) && scNodeGuard(c).predReg != kPredicate6148)
    return 0;
  return 1;
}

uint32_t scCheckGroupWidths(ScCompileState* state, const ScIssueGroup* g,
                            const ScMergeCandidate* candidate) {
  if (!g) return 0;
  const bool c17 = chip17(state);
  const uint32_t slots = g->slotCount < kScIssueGroupMembers ? g->slotCount : kScIssueGroupMembers;
  auto width = [&](const ScInstruction* n) { return scInstructionWidth(state, n, -1); };
  uint32_t arithmeticSeen = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    const ScIssueSlot& s = g->slots[i];
    if (s.kind != kScSlotArithmetic) continue;
    // Every arithmetic slot is counted, including those of uniform width, so the value 2 below
    // means the second arithmetic slot of the group.
    ++arithmeticSeen;
    // A width of -1 means that the slot has no single width and is described by its pairs instead.
    if (s.width != -1) {
      const ScInstruction* x = member(g, s.first);
      const ScInstruction* end = member(g, s.last);
      if (!x || !end) return 0;
      const bool move = !c17 && unitOf(x) == 1 && (low(x) == kOpMov || low(x) == kOpMovln);
      for (uint32_t p = s.first; p <= s.last && p < g->memberCount; ++p) {
        const int32_t w = width(g->members[p]);
        if (move) {
          // After a leading move, later members may be narrower than the move but must all have
          // the width of the last one. With a move of width 3, followers of 1 and 1 pass, while 1
          // and 0 are refused.
          if (p > s.first && (w > width(x) || w != width(end))) return 0;
        } else if (w != s.width) {
          return 0;
        }
      }
      continue;
    }
    // Pairs: pair 0 at its width, every later pair one component wide.
    for (uint32_t k = 0; k < s.pairCount && k < 2; ++k) {
      const ScIssuePair& pair = s.pairs[k];
      // Width 0 is the encoding for one component, so this is what every pair after the first must
      // have.
      const int32_t want = k == 0 ? pair.width : 0;
      if (k > 0 && pair.width != 0) return 0;
      for (uint32_t p = pair.first; p <= pair.last && p < g->memberCount; ++p)
        if (width(g->members[p]) != want) return 0;
    }
    // In the second arithmetic slot, a one-component second pair behind a wider first pair may not
    // read kTypeIfwd.
    if (arithmeticSeen == 2 && s.pairCount == 2 && s.pairs[0].width != 0)
      for (uint32_t p = s.pairs[1].first; p <= s.pairs[1].last && p < g->memberCount; ++p)
        if (readsType(g->members[p], kTypeIfwd)) return 0;
  }
  if (!candidate || candidate->valueRegister == kScNone || !candidate->producer || !candidate->consumer)
    return 1;
  const ScInstruction* p = candidate->producer;
  const ScInstruction* c = candidate->consumer;
  const int32_t wp = width(p), wc = width(c);
  // Such a producer may feed only a one-component consumer, whatever its own width is.
  if (isMac(low(p))) {
    if (wc != 0) return 0;
  } else if (isConstantLoad(p) && wp == 0 && candidate->forwardType == kTypeCC && wc != 0) {
    // A one-component constant load may feed a wider consumer if every source that takes the value
    // is marked scalar. Bit k of operandMask selects source k, so mask 5 checks sources 0 and 2.
    for (uint32_t k = 0; k < 3; ++k)
      if ((candidate->operandMask >> k & 1) && !(c->src[k].latencyFlags & kScOperandScalar)) return 0;
  } else if (wp != wc) {
    return 0;
  }
  // Only equal widths above one component get this far with both values nonzero; a source marked
  // scalar cannot then take the wide value.
  if (wp != 0 && wc != 0)
    for (uint32_t k = 0; k < 3; ++k)
      if ((candidate->operandMask >> k & 1) && (c->src[k].latencyFlags & kScOperandScalar)) return 0;
  return 1;
}

uint32_t scCheckGroupPorts(ScCompileState* state, const ScIssueGroup* g, const ScMergeCandidate*) {
  if (!g) return 0;
  const uint32_t slots = g->slotCount < kScIssueGroupMembers ? g->slotCount : kScIssueGroupMembers;
  // The program type is the upper half of the version word. A null state gives 0, which matches
  // neither of the two types refused below.
  const uint32_t programType = state ? state->versionWord >> 16 : 0;
  for (uint32_t i = 0; i < slots; ++i) {
    const ScIssueSlot& s = g->slots[i];
    const ScInstruction* end = member(g, s.last);
    if (s.kind == kScSlotArithmetic) {
      if (s.sourceReads > 2 || s.registerWrites > 1 || s.predicateWrites > 1 ||
          s.loopCounterWrites > 1 || s.forwardWrites > 1)
        return 0;
      if (g->indexedAccesses && end && (end->opcode & kScOpBranch)) return 0;
    }
    // With indexed accesses, a memory slot must end in an emission, and even that is refused for
    // the two listed program types.
    if (s.kind == kScSlotMemory && g->indexedAccesses &&
        (!end || !isEmission(end) || programType == kPixelProgram || programType == kProgramTypeFff8))
      return 0;
  }
  // Register reads and writes share one total of at most five for the whole group: 3 reads and 2
  // writes pass, 4 and 2 do not.
  return g->registerReads + g->registerWrites < 6;
}
