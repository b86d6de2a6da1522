// Issue groups: the pool of group records with its scratch nodes, slot
// kinds and component widths, forming a group from a chain of instructions,
// committing a merged group and the pairing class of a slot.
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/schedule/schedule.h"
#include "shaderbackend/schedule/schedule_tables.h"

namespace {

// Issue groups live in one growable array owned by the program and are named by index, because
// growth can replace the array and leave older pointers stale. scFormIssueGroup takes a record,
// walks a chain of groupNext links and fills slots in order, stamping each instruction with its
// group and slot; -1 in those fields means ungrouped. Releasing a record only marks it free, and
// the next allocation wipes it. scCommitIssueGroup copies a merged group over another record and
// writes its member copies back into the node array.
constexpr uint32_t kPoolStep = 64;
constexpr uint32_t kTypeR = 0, kTypeRI = 1, kTypeP = 2, kTypeIfwd = 5, kTypeCC = 11,
                   kTypeI = 20, kTypeLpc = 33;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool isSampling(const ScInstruction* n) { return n->opcode & (1u << 21); }
bool isMac(uint32_t l) {
  return l == 0x802 || l == 0x500 || l == 0x882 || l == 0x883 || l == 0xc82 || l == 0xc83;
}
bool readsThird(uint32_t l) { return l <= 0x3ff || (l >= 0x180a && l <= 0x180d); }
bool registerType(uint32_t t) { return t == kTypeR || t == kTypeRI || t == kTypeI; }
bool indexedType(uint32_t t) { return t == kTypeRI || t == kTypeI; }

// A unit type of 0 to 7 stored on the node wins; a larger value defers to the opcode's own unit
// type.
uint32_t unitOf(const ScInstruction* n) {
  return n->unitType <= 7 ? n->unitType : scOpcodeUnitType(n->opcode);
}

ScHost* hostOf(ScCompileState* s) { return s ? s->host : nullptr; }

// Ends the slot being filled at member position pos and moves on to the next one. A slot width of
// -1 means a mac has already closed a pair, so whatever follows it is closed here as the second
// pair. A mac at 0 followed by another instruction at 1 gives pairs 0..0 and 1..1. When the
// closing instruction is itself a mac its pair is already complete, so mac skips that step.
void closeSlot(ScIssueGroup* g, uint32_t pos, bool mac) {
  if (g->slotCount >= kScIssueGroupMembers) return;
  ScIssueSlot& slot = g->slots[g->slotCount];
  slot.last = uint8_t(pos);
  if (slot.width == -1 && !mac && slot.pairCount < 2) {
    slot.pairs[slot.pairCount].last = uint8_t(pos);
    ++slot.pairCount;
  }
  ++g->slotCount;
}

}  // namespace

// The program is changed only after both allocations succeed; if the nodes fail, the groups are
// freed again. The four scratch nodes share one allocation.
uint32_t scAllocIssueGroupPool(ScCompileState* state) {
  if (!state || !state->program) return kScOutOfMemory;
  ScProgram* p = state->program;
  void* groups = nullptr;
  if (scAlloc(state->host, kPoolStep * sizeof(ScIssueGroup), &groups) != kScOk || !groups)
    return kScOutOfMemory;
  void* nodes = nullptr;
  if (scAlloc(state->host, 4 * sizeof(ScInstruction), &nodes) != kScOk || !nodes) {
    scFree(state->host, groups);
    return kScOutOfMemory;
  }
  p->issueGroups = static_cast<ScIssueGroup*>(groups);
  for (uint32_t i = 0; i < kPoolStep; ++i) p->issueGroups[i].free = 1;
  // The count is a high-water mark: scAllocIssueGroup searches for free records below it and
  // raises it only when there are none.
  p->issueGroupCount = 0;
  p->issueGroupCapacity = kPoolStep;
  for (uint32_t i = 0; i < 4; ++i) p->scratchNodes[i] = static_cast<ScInstruction*>(nodes) + i;
  return kScOk;
}

uint32_t scFreeIssueGroupPool(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  ScProgram* p = state->program;
  scFree(state->host, p->issueGroups);
  // scratchNodes[0] is the base of the single block that holds all four nodes, so the other three
  // pointers must not be freed.
  scFree(state->host, p->scratchNodes[0]);
  p->issueGroups = nullptr;
  p->issueGroupCount = p->issueGroupCapacity = 0;
  for (ScInstruction*& n : p->scratchNodes) n = nullptr;
  return kScOk;
}

// Zeroing also clears free, which is what takes the record out of the pool. Fields where 0 is a
// real value get -1 for unset; scFormIssueGroup tests the slot predicate against it.
void scInitIssueGroup(ScIssueGroup* g, uint32_t index) {
  if (!g) return;
  memset(g, 0, sizeof *g);
  g->index = index;
  g->headGroup = -1;
  for (ScIssueSlot& s : g->slots) s.predicate = -1;
}

// Reuses the lowest free record, or else extends the count by one. A pointer to a group held
// across this call can go stale when the array grows, so callers should look the record up again
// by index.
uint32_t scAllocIssueGroup(ScCompileState* state, uint32_t* index) {
  if (!state || !state->program || !state->program->issueGroups) return kScOutOfMemory;
  ScProgram* p = state->program;
  uint32_t i = 0;
  while (i < p->issueGroupCount && !p->issueGroups[i].free) ++i;
  if (i == p->issueGroupCount) {
    // Growth happens one record early: with a capacity of 64 and a count of 63, 64 >= 64 grows the
    // array before index 63 is handed out.
    if (p->issueGroupCount + 1 >= p->issueGroupCapacity) {
      void* a = p->issueGroups;
      uint32_t cap = p->issueGroupCapacity;
      if (scGrowArray(hostOf(state), &a, &cap, kPoolStep, sizeof(ScIssueGroup)) != kScOk)
        return kScOutOfMemory;
      p->issueGroups = static_cast<ScIssueGroup*>(a);
      // The old capacity still marks where the new records start, so it is updated only after this
      // loop.
      for (uint32_t k = p->issueGroupCapacity; k < cap; ++k) {
        memset(&p->issueGroups[k], 0, sizeof(ScIssueGroup));
        p->issueGroups[k].free = 1;
      }
      p->issueGroupCapacity = cap;
    }
    ++p->issueGroupCount;
  }
  scInitIssueGroup(&p->issueGroups[i], i);
  if (index) *index = i;
  return kScOk;
}

int32_t scNewIssueGroup(ScCompileState* state) {
  uint32_t i = 0;
  return scAllocIssueGroup(state, &i) == kScOk ? int32_t(i) : -1;
}

// Drops the members and marks the record free. A nonzero keepPositions leaves issueGroup and
// issueSlot on the instructions as they are. Slots and counters other than memberCount keep their
// old contents until the record is initialised again.
void scReleaseIssueGroup(ScIssueGroup* g, uint32_t keepPositions) {
  if (!g) return;
  g->free = 1;
  for (uint32_t i = 0; i < kScIssueGroupMembers; ++i) {
    if (g->members[i] && !keepPositions) {
      g->members[i]->issueGroup = -1;
      g->members[i]->issueSlot = -1;
    }
    g->members[i] = nullptr;
  }
  g->memberCount = 0;
}

void scFreeIssueGroup(ScCompileState* state, uint32_t index) {
  if (!state || !state->program || index >= state->program->issueGroupCount) return;
  scReleaseIssueGroup(&state->program->issueGroups[index], 0);
}

// The order of the tests matters: a 0x1000 to 0x1007 instruction writing kTypeCC is a constant
// load whatever its unit, and the opcode ranges below count only for unit 0. A result of -1 means
// the instruction fits no slot, which makes scFormIssueGroup give up on the whole group.
int32_t scIssueSlotKind(const ScInstruction* n) {
  const uint32_t l = low(n);
  if (l >= 0x1000 && l <= 0x1007 && n->dst.kind == kTypeCC) return kScSlotConstantLoad;
  if (unitOf(n) != 0) return kScSlotArithmetic;
  if (l >= 0xd00 && l <= 0xd06) return kScSlotTranscendental;
  if (l >= 0x1400 && l <= 0x1441) return kScSlotInterpolation;
  if (isSampling(n)) return kScSlotMemory;
  switch (l) {
    case 0x1800: case 0x1801: case 0x1805: case 0x1806: case 0x1807:
    case 0x180a: case 0x180b: case 0x180c: case 0x180d:
      return kScSlotMemory;
    case 0x1808:
      return n->extraComponents != 0 ? int32_t(kScSlotMemory) : -1;
    default:
      break;
  }
  if ((l >= 0x1120 && l <= 0x11b0) || (l >= 0x1810 && l <= 0x18e0)) return kScSlotMemory;
  return -1;
}

// An operand of 0 to 2 first checks whether that source is scalar, which gives 0; -1 asks about
// the instruction alone. The -2 result stays distinct from the -1 that scFormIssueGroup stores as
// a slot's width after a mac.
int32_t scInstructionWidth(ScCompileState* state, const ScInstruction* n, int32_t operand) {
  if (!n) return 0;
  if (operand >= 0 && operand < 3 && (n->src[operand].latencyFlags & kScOperandScalar)) return 0;
  const uint32_t l = low(n);
  if (n->opcode == 0x80821808) return 4;
  if (isSampling(n)) {
    if (n->opcode == 0x80260ff0) return int32_t(n->extraComponents);
    if (n->opcode == 0x80230f2c) return 1;
    if (n->opcode == 0x80230f3c) {
      const uint32_t r = n->resourceNumber;
      // A null state or an out-of-range resource number falls back to class 0, and so to width 0.
      const uint32_t cls = state && r < kScResourceSlots ? state->resources[r].kind : 0;
      if (cls == 3 || cls == 7 || cls == 11 || cls == 13) return 1;
      if (cls == 5 || cls == 8) return 2;
      return 0;
    }
    // The shift binds before the mask, so this reads bits 24 and 25: 0x02000000 gives 2.
    return int32_t(n->sampleImmediate >> 24 & 3);
  }
  if (l == 0x400 || l == 0x500) return 0;
  if (l >= 0x1810 && l <= 0x18b0) return -2;
  return int32_t(n->extraComponents);
}

// Walks the chain from first, with stop included, and returns the filled group or null. A group
// passed in must be freshly initialised, since positions restart at 0 while slots are appended at
// slotCount. On failure the group is released even if the caller supplied it.
ScIssueGroup* scFormIssueGroup(ScCompileState* state, ScIssueGroup* g, ScInstruction* first,
                               ScInstruction* stop, uint32_t forcePredicate) {
  if (!first) return nullptr;
  if (!g) {
    const int32_t i = scNewIssueGroup(state);
    if (i < 0) return nullptr;
    g = &state->program->issueGroups[i];
  }
  uint32_t pos = 0;
  for (ScInstruction* n = first; n; ++pos) {
    const bool last = n == stop || !(n->groupFlags & kScGroupNext) || !n->groupNext;
    const int32_t kind = scIssueSlotKind(n);
    // Too many members, no slot left or an instruction without a slot kind undoes the whole group;
    // the instructions stamped so far go back to -1.
    if (pos >= kScIssueGroupMembers || g->slotCount >= kScIssueGroupMembers || kind < 0) {
      if (pos < kScIssueGroupMembers) g->members[pos] = n;
      scReleaseIssueGroup(g, 0);
      if (pos < kScIssueGroupMembers) n->issueGroup = n->issueSlot = -1;
      return nullptr;
    }
    n->issueGroup = int32_t(g->index);
    n->issueSlot = int32_t(g->slotCount);
    g->members[pos] = n;
    g->memberCount = uint8_t(pos + 1);
    ScIssueSlot& slot = g->slots[g->slotCount];
    // The first instruction decides the slot's kind; later ones joining the slot do not change it.
    if (slot.kind == kScSlotEmpty) {
      slot.kind = uint32_t(kind);
      slot.first = uint8_t(pos);
    }
    // Zero can stand for an unset start here, because a pair opened after a mac begins at position
    // 1 or later.
    if (slot.width == -1 && slot.pairCount < 2 && slot.pairs[slot.pairCount].first == 0)
      slot.pairs[slot.pairCount].first = uint8_t(pos);
    const int32_t width = scInstructionWidth(state, n, -1);
    const bool mac = isMac(low(n));
    // A mac ends a pair, and the first pair reaches back to the slot's start: with a mac at
    // position 1 of a slot starting at 0, pair 0 covers 0..1. From then on widths are recorded per
    // pair.
    if (mac) {
      if (slot.pairCount < 2) {
        ScIssuePair& pair = slot.pairs[slot.pairCount];
        if (slot.pairCount == 0) pair.first = slot.first;
        pair.last = uint8_t(pos);
        pair.width = width;
        ++slot.pairCount;
      }
      slot.width = -1;
    } else if (slot.width == -1) {
      if (slot.pairCount < 2) slot.pairs[slot.pairCount].width = width;
    } else {
      slot.width = width;
    }
    const ScGuard& guard = scNodeGuard(n);
    // Normally the first guarded instruction sets the slot's predicate; with forcePredicate each
    // member overwrites it, so the last one stands.
    if ((guard.predUsed && slot.predicate == -1) || forcePredicate) {
      slot.predicate = int32_t(guard.predReg);
      slot.predicateSense = guard.predNegate;
    }
    const bool counted = slot.kind == kScSlotConstantLoad || slot.kind == kScSlotArithmetic;
    const uint32_t l = low(n);
    for (uint32_t i = 0; i < 3; ++i) {
      // The first two sources have a flag bit in the opcode; the third is decided by opcode range.
      const bool reads = i == 0 ? (n->opcode & 0x20000) : i == 1 ? (n->opcode & 0x40000) : readsThird(l);
      if (!reads) continue;
      const uint32_t t = n->src[i].kind;
      if (registerType(t)) {
        ++g->registerReads;
        if (counted) ++slot.sourceReads;
      }
      if (indexedType(t)) ++g->indexedAccesses;
    }
    if ((n->opcode & kScOpWritesDest) || l == 0xe01) {
      const uint32_t t = n->dst.kind;
      // A plain register write weighs 2 for 0x400 and 0x500, 3 for sampling and 1 otherwise.
      if (t == kTypeR) g->registerWrites += (l == 0x400 || l == 0x500) ? 2 : isSampling(n) ? 3 : 1;
      if (indexedType(t)) ++g->registerWrites, ++g->indexedAccesses;
      if (counted) {
        if (registerType(t)) ++slot.registerWrites;
        if (t == kTypeP) ++slot.predicateWrites;
        if (t == kTypeLpc) ++slot.loopCounterWrites;
        if (t == kTypeIfwd) ++slot.forwardWrites;
      }
    }
    if (l == 0x1001 || l == 0x1002 || l == 0x1421 || l == 0x1425 || l == 0x1441)
      ++g->indexedAccesses;
    else if (l == 0x1003)
      g->indexedAccesses += 2;
    else if (l >= 0x1400 && l <= 0x1441 && (n->groupFlags & kScGroupSourceAFile1))
      ++g->indexedAccesses;
    const bool closes = n->groupFlags & kScGroupClosesSlot;
    // A slot opened by a constant load closes at once, so it holds a single instruction.
    if (closes || slot.kind == kScSlotConstantLoad) closeSlot(g, pos, mac);
    if (last) {
      // The chain may end without a closing flag. closeSlot leaves slotCount on an empty slot, so
      // a non-empty kind here means a slot is still open.
      if (g->slotCount < kScIssueGroupMembers && g->slots[g->slotCount].kind != kScSlotEmpty)
        closeSlot(g, pos, mac);
      g->headGroup = int32_t(first->graphGroup);
      return g;
    }
    n = n->groupNext;
  }
  return g;
}

// Returns the recorded group or forms one from n onward, so an ungrouped n should be the head of
// its chain.
int32_t scInstructionIssueGroup(ScCompileState* state, ScInstruction* n) {
  if (!n) return -1;
  if (n->issueGroup != -1) return n->issueGroup;
  const ScIssueGroup* g = scFormIssueGroup(state, nullptr, n, nullptr, 0);
  return g ? int32_t(g->index) : -1;
}

// The target keeps its index, headGroup and free mark and takes everything else from the source,
// which is left allocated.
void scCommitIssueGroup(ScCompileState* state, uint32_t target, uint32_t source) {
  if (!state || !state->program) return;
  ScProgram* p = state->program;
  if (target >= p->issueGroupCount || source >= p->issueGroupCount) return;
  ScIssueGroup& t = p->issueGroups[target];
  const ScIssueGroup& s = p->issueGroups[source];
  const uint32_t index = t.index, free = t.free;
  const int32_t head = t.headGroup;
  t = s;
  t.index = index;
  t.headGroup = head;
  t.free = free;
  for (uint32_t i = 0; i < t.memberCount && i < kScIssueGroupMembers; ++i) {
    ScInstruction* scratch = t.members[i];
    if (!scratch) continue;
    auto* real = static_cast<ScInstruction*>(scChunkedArrayAt(&state->nodeArray, scratch->index));
    if (!real) continue;
    // The whole node is overwritten, list links included, so the scratch copy must hold current
    // links.
    if (real != scratch) memcpy(real, scratch, sizeof(ScInstruction));
    t.members[i] = real;
  }
  // This needs a second pass: groupNext must point at real nodes, and during the first pass the
  // following member may still be a scratch copy.
  for (uint32_t i = 0; i < t.memberCount && i < kScIssueGroupMembers; ++i) {
    ScInstruction* n = t.members[i];
    if (!n) continue;
    n->issueGroup = int32_t(target);
    n->groupNext = i + 1 < t.memberCount ? t.members[i + 1] : nullptr;
  }
}

// Returns 0 for no class, 34 for a single instruction, 35 for particular first or second opcodes,
// and otherwise the class of the table row matching the units.
uint32_t scPairingClass(ScCompileState*, const ScIssueGroup* g, uint32_t slotIndex) {
  if (!g || slotIndex >= kScIssueGroupMembers) return 0;
  const ScIssueSlot& slot = g->slots[slotIndex];
  if (slot.kind == kScSlotEmpty) return 0;
  const uint32_t n = slot.last >= slot.first ? slot.last - slot.first + 1u : 0u;
  if (n == 0) return 0;
  if (n == 1) return 34;
  const ScInstruction* first = g->members[slot.first];
  const ScInstruction* second = slot.first + 1u < kScIssueGroupMembers ? g->members[slot.first + 1] : nullptr;
  if (second) {
    const uint32_t l = low(second);
    if (l == 0xff0 || l == 0x11c0 || l == 0x18e0) return 35;
  }
  if (first) {
    const uint32_t l = low(first);
    if ((l >= 0xcac && l <= 0xcae) || l == 0x8a3) return 35;
  }
  // The opcode tests above also apply to longer slots, but the table is keyed by three units. A
  // two-member slot leaves the third at 0.
  if (n > 3) return 0;
  uint8_t units[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const ScInstruction* m = g->members[slot.first + i];
    if (!m) return 0;
    units[i] = uint8_t(unitOf(m));
  }
  for (const ScPairingRow& row : kScPairingRows)
    if (row.units[0] == units[0] && row.units[1] == units[1] && row.units[2] == units[2])
      return row.pairingClass;
  return 0;
}
