// Co-issue merging of a block's graph groups before list scheduling: a
// producer and the consumer of its result go into one issue group, the
// consumer in the producer's slot (fused merges, option bit 49) or in a
// later slot (slot merges, bit 40); the merged issue group is committed and
// the two graph groups become one, their edges re-homed. FMADs are split
// into an FMUL and FADD pair issued together.
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/move_chains.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kTypeR = 0, kTypeRI = 1, kTypeP = 2, kTypeIfwd = 5, kTypeSfwd = 18, kTypeI = 20;
// Bits 17 and 18 of an opcode mark reads of the first two sources, and its low 16 bits name the
// operation.
constexpr uint32_t kOpFmad = 0x80070000, kOpFmul = 0xA0070801, kOpFadd = 0x80070800,
                   kOpSel = 0x80070200;
// Keep these in ascending order: other code recognises a fixed predicate by comparing it with the
// first and last entry only.
constexpr uint32_t kFixedPredicates[] = {5136, 5140, 5144, 5148, 5152};
constexpr uint32_t kMaxFusedChain = 3;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
// A recorded unit above 7 counts as unset, and the unit is then derived from the opcode.
uint32_t unitOf(const ScInstruction* n) {
  return n->unitType <= 7 ? n->unitType : scOpcodeUnitType(n->opcode);
}
bool isConstantLoad(const ScInstruction* n) { return low(n) >= 0x1000 && low(n) <= 0x1007; }
// Use records can hold small negative values from -15 to -1 in place of an instruction pointer.
// Test for them before dereferencing.
bool isPseudo(const ScInstruction* n) { return intptr_t(n) < 0 && intptr_t(n) > -16; }
// The third source has no flag bit and follows from the operation. For example, kOpFmad has low
// bits 0, so it reads three sources, while kOpFadd has low bits 0x800, above 0x3ff, and reads two.
bool readsSource(const ScInstruction* n, uint32_t k) {
  if (k == 0) return n->opcode & 0x20000;
  if (k == 1) return n->opcode & 0x40000;
  return low(n) <= 0x3ff || (low(n) >= 0x180a && low(n) <= 0x180d);
}
// Components wrap inside their aligned group of four registers: r = 6, c = 3 gives 4 + (9 & 3) =
// 5, not 9.
uint32_t componentId(uint32_t r, uint32_t c) { return (r & ~3u) + ((r + c) & 3u); }
// Multiply-accumulates define their value in component 0 only.
uint32_t valueComponents(const ScInstruction* n) {
  const uint32_t l = low(n);
  if (l == 0x802 || l == 0x500 || l == 0x882 || l == 0x883 || l == 0xc82 || l == 0xc83) return 1;
  // The low two bits store the component count minus one, so the result lies between 1 and 4.
  return (n->extraComponents & 3) + 1;
}
// Destination types whose value is never forwarded.
bool forwardable(uint32_t t) {
  return !(t == kTypeRI || t == kTypeIfwd || t == 11 || t == 12 || t == kTypeSfwd || t == kTypeI ||
           t == 33 || t >= 34);
}
bool memoryOperation(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (l >= 0x1120 && l <= 0x11b0) || (l >= 0x1810 && l <= 0x18e0);
}

// Takes an instruction's issueGroup as it stands: -1 or an index past the pool gives null, which
// callers test for.
ScIssueGroup* poolGroup(ScCompileState* s, int32_t i) {
  ScProgram* p = s->program;
  return p && p->issueGroups && i >= 0 && uint32_t(i) < p->issueGroupCount ? &p->issueGroups[i] : nullptr;
}
// Absorbed groups lose kScSchedLive but keep their place in the table, so group indices stay valid
// while loops run over them.
bool live(const ScSchedState* s, uint32_t g) {
  return g < s->groupCount && (s->groups[g].flags & kScSchedLive) && !(s->groups[g].flags & kScSchedIssued);
}

// The checks every found consumer passes (step 1 of the consumer finding).
bool consumerAcceptable(ScSchedState* s, ScMergeCandidate* c) {
  ScCompileState* state = s->state;
  ScInstruction* P = c->producer;
  ScInstruction* q = c->consumer;
  // A constant load is never fused, even when the fused pass asked for it. Clearing the flag here,
  // before the checks below, makes them and the trial merge treat the candidate as a slot merge.
  if (isConstantLoad(P)) c->fuse = 0;
  const uint32_t qg = q->graphGroup, pg = P->graphGroup;
  if (qg >= s->groupCount || pg >= s->groupCount) return false;
  // With this successor flag on its group, a consumer may take a later slot only if it is an FMAD,
  // one of the 0x0dxx operations, has opcode bit 21 set, or is a memory operation.
  if ((s->groups[qg].successors & kScSuccFmad) && !c->fuse) {
    const uint32_t l = low(q);
    if (!(q->opcode == kOpFmad || (l >= 0x0d00 && l <= 0x0dff) || (q->opcode & (1u << 21)) ||
          memoryOperation(q)))
      return false;
  }
  // Another reader in P's slot keeps the value in its register as well.
  if (!c->retireDestination && P->issueGroup >= 0) {
    const ScIssueGroup* g = poolGroup(state, P->issueGroup);
    if (g && P->issueSlot >= 0 && uint32_t(P->issueSlot) < g->slotCount) {
      const ScIssueSlot& sl = g->slots[P->issueSlot];
      // The slot's member range is inclusive at both ends.
      for (uint32_t i = sl.first; i <= sl.last && i < g->memberCount; ++i) {
        const ScInstruction* m = g->members[i];
        if (!m || m == P) continue;
        for (uint32_t k = 0; k < 3; ++k)
          if (readsSource(m, k) && m->src[k].kind == c->valueType && m->src[k].reg == c->valueRegister)
            return false;
      }
    }
  }
  // Both already issue together, so there is nothing left to merge.
  if (q->issueGroup >= 0 && q->issueGroup == P->issueGroup) return false;
  if (!scTryMergeIssueGroups(state, c)) return false;
  // A consumer reached from P's group along two paths would close a cycle.
  return !scGroupMultiplyReaches(s, pg, qg) && qg != pg;
}

// Whether the consumer's reads through the mask take exactly the
// components the producer's value holds: a wider read would take the other
// components from the forward path too. Units without a component width
// (sampling, memory, emission) read up to four components of the register.
bool readsWholeValue(const ScInstruction* P, const ScInstruction* q, uint32_t mask, bool fixed) {
  if (fixed) return true;
  const uint32_t have = valueComponents(P);
  for (uint32_t k = 0; k < 3; ++k) {
    if (!(mask >> k & 1)) continue;
    // The read must start at the register where the value starts; a read beginning at another of
    // its components is refused.
    if (q->src[k].reg != P->dst.reg) return false;
    if (unitOf(q) == 0) {
      // Unit 0 is the case without a component width, so the value must fill a whole aligned group
      // of four. Four components starting at register 8 pass; starting at register 9 they do not.
      if (have != 4 || (P->dst.reg & 3) != 0) return false;
      continue;
    }
    // A scalar operand takes one component whatever the width of its instruction, so a
    // two-component consumer can still match a one-component value.
    const uint32_t read = (q->src[k].latencyFlags & kScOperandScalar) ? 1 : valueComponents(q);
    if (read != have) return false;
  }
  return true;
}

// Bit k stands for source k: a consumer reading the register through sources 0 and 2 gives 5. Zero
// means it does not read the register under this type.
uint32_t readMask(const ScInstruction* q, uint32_t type, uint32_t reg) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < 3; ++k)
    if (readsSource(q, k) && q->src[k].kind == type && q->src[k].reg == reg) m |= 1u << k;
  return m;
}

// Finds a consumer of P's value of register type `type` (register id
// `reg`: the destination, or a fixed predicate) and fills the candidate;
// true when one passed the trial merge.
bool findConsumer(ScSchedState* s, ScInstruction* P, uint32_t type, uint32_t reg, uint32_t fuse,
                  ScMergeCandidate* c) {
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  // A move forwarding into a later slot is folded away by the final
  // fix-ups, whose readers then lose the waits on the move's source: a
  // move goes to a slot merge only to be retired.
  const bool laterSlotMove = !fuse && (P->opcode == 0x80030ca6 || P->opcode == 0x80030c04);
  const uint32_t cls = type == kTypeP ? 1 : 0;
  // Selecting the class switches curValueTable and curUseTable, so it must come before they are
  // read. The class stays selected on return, and callers go back to class 0 themselves.
  scSelectRegisterClass(state, cls);
  ScValuePart* values = program->curValueTable;
  ScValuePart* uses = program->curUseTable;
  if (!values || !values->storage || !uses || !uses->storage) return false;
  ScValue* v = scValueRecords(values);
  ScUse* u = scUseRecords(uses);
  *c = ScMergeCandidate{P, nullptr, reg, 0, fuse, 0, 0};
  c->valueType = type;
  const bool fixed = type == kTypeP && reg >= kFixedPredicates[0] && reg <= kFixedPredicates[4];
  const uint32_t components = fixed ? 1 : valueComponents(P);
  ScInstruction* consumer = nullptr;
  uint32_t operand = kScNone;
  bool single = true, any = false;
  uint32_t valueIndex[4] = {kScNone, kScNone, kScNone, kScNone};
  // Looks for a sole reader: each component that is used at all must have exactly one use, and
  // those uses must share one instruction and one operand. A consumer reading the value through
  // two operands has two uses and goes to the search over several readers instead.
  for (uint32_t comp = 0; comp < components; ++comp) {
    const uint32_t id = fixed ? reg : componentId(reg, comp);
    const uint32_t vi = scLookupRegisterValue(state, id, P, 0);
    if (vi == kScNone || vi >= values->count) return false;
    valueIndex[comp] = vi;
    const uint32_t first = v[vi].firstUse;
    // An unread component does not spoil the single-reader case; the width check further down
    // still compares the consumer's read with the full value.
    if (first == kScNone) continue;
    any = true;
    uint32_t count = 0;
    // The step count bounds the walk, so a damaged list cannot keep it running.
    for (uint32_t at = first, steps = 0; at != kScNone && at < uses->count && steps <= uses->count;
         at = u[at].nextUse, ++steps)
      ++count;
    const ScUse& use = u[first];
    ScInstruction* r = use.instr;
    // The order of these tests matters: r is checked for null and for marker values before its
    // fields are read, and the operand number is checked before it indexes src.
    if (count != 1 || !r || isPseudo(r) || use.operand > 2 || r->blockIndex != P->blockIndex ||
        r->phaseIndex != P->phaseIndex || (consumer && (r != consumer || use.operand != operand)) ||
        r->src[use.operand].kind == kTypeRI || r->src[use.operand].kind == kTypeI) {
      single = false;
      break;
    }
    consumer = r;
    operand = use.operand;
  }
  if (!any) return false;
  // A consumer that also reads another value of the same register.
  auto readsOtherValue = [&](const ScInstruction* q) {
    for (uint32_t comp = 0; comp < components; ++comp) {
      const uint32_t id = fixed ? reg : componentId(reg, comp);
      const uint32_t read = scLookupRegisterValue(state, id, q, 1);
      // The merged consumer would take the forwarded value for this register, so a consumer for
      // which some component resolves to a different value record is refused. Components with no
      // record on either side are ignored.
      if (read != kScNone && valueIndex[comp] != kScNone && read != valueIndex[comp]) return true;
    }
    return false;
  };
  if (single && consumer) {
    if (readsOtherValue(consumer)) return false;
    c->consumer = consumer;
    // With one reader, which takes the value from the forward path, the register write is no
    // longer needed. This also skips the check for other readers in the producer's slot.
    c->retireDestination = 1;
    c->operandMask = 1u << operand;
    // One bit for the single operand, in the same form readMask gives: operand 2 becomes 4.
    c->keepOrder = 0;
    if (!readsWholeValue(P, consumer, c->operandMask, fixed)) return false;
    if (laterSlotMove && !scMoveRetires(state, c)) return false;
    return consumerAcceptable(s, c) && !laterSlotMove;
  }
  // Several readers: the lowest-numbered true-data successor group that passes.
  // A slot merge forwards only a value nothing else reads: the register
  // allocation and the waits do not follow a result that is both forwarded
  // to a later slot and kept in its register.
  if (!fuse) return false;
  const uint32_t pg = P->graphGroup;
  if (pg >= s->groupCount) return false;
  // Each round takes the lowest (group, position) not yet tried, so the
  // ones tried are exactly those up to the last one taken.
  uint32_t triedCount = 0, lastGroup = 0, lastPos = 0;
  // No list of tried consumers is kept, only the last one taken. With log entries (7,1), (3,0) and
  // (3,2), the rounds take (3,0), (3,2), then (7,1); repeated entries for the same place are
  // passed over.
  for (;;) {
    uint32_t best = kScNone, bestPos = 0;
    for (const ScSchedEdge* e = s->groups[pg].succ; e; e = e->nextSucc)
      for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
           at = s->log[at].prev, ++steps) {
        const ScSchedLogEntry& l = s->log[at];
        // An edge joins whole groups and can carry several dependencies. Only true data
        // dependencies of this register class that start at P itself count, not those of other
        // members of its group.
        if (l.kind != kScEdgeData || l.cause != cls || l.srcPos != P->graphPosition) continue;
        if (l.dstGroup >= s->groupCount || !live(s, l.dstGroup)) continue;
        if (triedCount && (l.dstGroup < lastGroup || (l.dstGroup == lastGroup && l.dstPos <= lastPos))) continue;
        if (best == kScNone || l.dstGroup < best || (l.dstGroup == best && l.dstPos < bestPos))
          best = l.dstGroup, bestPos = l.dstPos;
      }
    // Stops when no candidate is left or after 64 have been tried, which bounds the trial merges
    // spent on one producer.
    if (best == kScNone || triedCount >= 64) return false;
    ++triedCount;
    // Recorded before the checks below, so a rejected candidate still advances the search and is
    // not picked again.
    lastGroup = best;
    lastPos = bestPos;
    const ScSchedGroup& tg = s->groups[best];
    if (bestPos >= tg.memberCount) continue;
    ScInstruction* q = tg.members[bestPos];
    const uint32_t mask = readMask(q, type, reg);
    // The dependency may concern another register of the same class, in which case the mask is
    // empty.
    if (!mask || readsOtherValue(q) || !readsWholeValue(P, q, mask, fixed)) continue;
    *c = ScMergeCandidate{P, q, reg, 0, fuse, 0, mask};
    // The refill above resets the candidate, so the value type must be set again. Retirement stays
    // off, because other readers still need the register.
    c->valueType = type;
    if (consumerAcceptable(s, c)) return true;
  }
}

// Removes the consumer's uses of the forwarded value from the value tables.
void unlinkForwardedUses(ScCompileState* state, const ScMergeCandidate* c) {
  const uint32_t cls = c->valueType == kTypeP ? 1 : 0;
  scSelectRegisterClass(state, cls);
  ScProgram* program = state->program;
  ScValuePart* values = program->curValueTable;
  if (!values || !values->storage) return;
  ScValue* v = scValueRecords(values);
  const bool fixed = c->valueType == kTypeP && c->valueRegister >= kFixedPredicates[0] &&
                     c->valueRegister <= kFixedPredicates[4];
  // Tries all four components of the register group rather than the producer's width; the test on
  // def below stops at values the producer did not define.
  const uint32_t components = fixed ? 1 : 4;
  for (uint32_t comp = 0; comp < components; ++comp) {
    const uint32_t id = fixed ? c->valueRegister : componentId(c->valueRegister, comp);
    // A consumer can read one component through several operands, and each round removes one such
    // use until none is found. The limit of 16 keeps the loop finite.
    for (uint32_t guard = 0; guard < 16; ++guard) {
      uint32_t vi = kScNone, ui = kScNone;
      if (!scFindValueUse(state, id, c->consumer, &vi, &ui) || vi >= values->count) break;
      if (v[vi].def != c->producer) break;
      scUnlinkValueUse(state, v[vi].web, vi, ui);
    }
  }
}

// Successor or predecessor edges of the groups being merged, each once. A
// group can have an edge to every other group of a large block: the set
// starts in place and moves to the host's memory when it fills.
struct EdgeSet {
  explicit EdgeSet(ScHost* h) : host(h) {}
  ~EdgeSet() {
    if (edges != inPlace) scFree(host, edges);
  }
  // Copying is ruled out because edges may point into the object's own array, and two owners of
  // one host block would free it twice.
  EdgeSet(const EdgeSet&) = delete;
  EdgeSet& operator=(const EdgeSet&) = delete;
  // The duplicate test is needed because an edge between two merging groups turns up in the
  // successor list of one and the predecessor list of the other. A failed growth only sets the
  // flag, so callers must test failed before using the set.
  void add(ScSchedEdge* e) {
    for (uint32_t i = 0; i < count; ++i)
      if (edges[i] == e) return;
    if (count == capacity && !grow()) {
      failed = true;
      return;
    }
    edges[count++] = e;
  }
  bool grow() {
    // Keeps the doubled size in bytes within 32 bits. With 8-byte pointers the largest capacity
    // that may still double is 268435455.
    if (capacity > UINT32_MAX / 2 / uint32_t(sizeof(ScSchedEdge*))) return false;
    void* more = nullptr;
    if (scAlloc(host, capacity * 2 * uint32_t(sizeof(ScSchedEdge*)), &more) != kScOk || !more)
      return false;
    // The old array is copied and released only once the new one exists, so a failed allocation
    // leaves the set intact.
    std::memcpy(more, edges, count * sizeof(ScSchedEdge*));
    if (edges != inPlace) scFree(host, edges);
    edges = static_cast<ScSchedEdge**>(more);
    capacity *= 2;
    return true;
  }
  ScHost* host;
  ScSchedEdge* inPlace[256];
  ScSchedEdge** edges = inPlace;
  uint32_t count = 0, capacity = 256;
  bool failed = false;
};

}  // namespace

// Returns the producer's issue group index, which the merged group keeps, or -1 when nothing was
// merged. Only the issue groups and value tables change here; the caller must follow with
// scMergeGroups to bring the graph into line.
int32_t scCommitMerge(ScCompileState* state, ScMergeCandidate* c) {
  if (!state || !state->program || !c || !c->producer || !c->consumer) return -1;
  const int32_t a = scInstructionIssueGroup(state, c->producer);
  const int32_t b = scInstructionIssueGroup(state, c->consumer);
  if (a < 0 || b < 0 || a == b) return -1;
  const int32_t fresh = scNewIssueGroup(state);
  if (fresh < 0) return -1;
  // The result is built in a spare group first, so when the build fails only the spare has to be
  // given back.
  if (!scBuildMergedGroup(state, uint32_t(a), uint32_t(b), uint32_t(fresh), c)) {
    scReleaseIssueGroup(poolGroup(state, fresh), 1);
    return -1;
  }
  scCommitIssueGroup(state, uint32_t(a), uint32_t(fresh));
  scReleaseIssueGroup(poolGroup(state, b), 1);
  scReleaseIssueGroup(poolGroup(state, fresh), 1);
  // kScNone means no value is forwarded, and the value tables then stay as they are.
  if (c->valueRegister != kScNone) {
    unlinkForwardedUses(state, c);
    state->program->valuesChanged = 1;
  }
  // Removing the uses of a predicate leaves class 1 selected, so the register class is restored
  // for the caller.
  scSelectRegisterClass(state, 0);
  return a;
}

// Folds the absorbed groups into g. The members' graphPosition must already give their order in
// the merged group, since it both sorts them and re-homes the logged dependencies. After any
// status other than kScOk the callers give up on the graph.
uint32_t scMergeGroups(ScSchedState* s, uint32_t g, const uint32_t* absorbed, uint32_t count) {
  if (!s || g >= s->groupCount || (count && !absorbed)) return kScLimit;
  ScSchedGroup* groups = s->groups;
  // The groups taking part: g first.
  uint32_t set[5] = {g};
  uint32_t setCount = 1;
  for (uint32_t i = 0; i < count && setCount < 5; ++i)
    if (absorbed[i] < s->groupCount && absorbed[i] != g) set[setCount++] = absorbed[i];
  auto inMerge = [&](uint32_t x) {
    for (uint32_t i = 0; i < setCount; ++i)
      if (set[i] == x) return true;
    return false;
  };
  // 1-2. The logged dependencies of every edge touching the groups, with
  // the ends' new groups and positions (the members' own words).
  EdgeSet edges(s->state->host);
  for (uint32_t i = 0; i < setCount; ++i) {
    for (ScSchedEdge* e = groups[set[i]].succ; e; e = e->nextSucc) edges.add(e);
    for (ScSchedEdge* e = groups[set[i]].pred; e; e = e->nextPred) edges.add(e);
  }
  // This return and the one for the dependency array come before the first edge is unlinked, so
  // running out of memory at either leaves the graph unchanged.
  if (edges.failed) return kScOutOfMemory;
  // Counts the log entries first, so one allocation holds all the dependencies; they must be
  // copied out before their edges go.
  uint32_t wanted = 0;
  for (uint32_t i = 0; i < edges.count; ++i)
    for (uint32_t at = edges.edges[i]->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
         at = s->log[at].prev, ++steps)
      ++wanted;
  void* storage = nullptr;
  if (wanted && (scAlloc(s->state->host, wanted * uint32_t(sizeof(ScSchedDependency)), &storage) != kScOk ||
                 !storage))
    return kScOutOfMemory;
  auto* deps = static_cast<ScSchedDependency*>(storage);
  uint32_t depCount = 0;
  auto where = [&](uint32_t group, uint32_t pos, uint32_t* ng, uint32_t* np) {
    // An entry whose end no longer names a member is dropped.
    if (group >= s->groupCount || pos >= groups[group].memberCount) return false;
    const ScInstruction* n = groups[group].members[pos];
    *ng = inMerge(group) ? g : group;
    *np = inMerge(group) ? n->graphPosition : pos;
    return true;
  };
  for (uint32_t i = 0; i < edges.count; ++i)
    for (uint32_t at = edges.edges[i]->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
         at = s->log[at].prev, ++steps) {
      const ScSchedLogEntry& l = s->log[at];
      ScSchedDependency d{0, 0, 0, 0, l.kind, l.rawLatency, l.cause};
      if (!where(l.srcGroup, l.srcPos, &d.srcGroup, &d.srcPos) ||
          !where(l.dstGroup, l.dstPos, &d.dstGroup, &d.dstPos))
        continue;
      // Dependencies between merging groups disappear. Folding group 7 into group 3 turns an entry
      // 3 to 7 into 3 to 3, which is skipped, while 7 to 9 is kept as 3 to 9.
      if (d.srcGroup == d.dstGroup || depCount >= wanted) continue;
      deps[depCount++] = d;
    }
  // The old edges go.
  for (uint32_t i = 0; i < edges.count; ++i) {
    ScSchedEdge* e = edges.edges[i];
    if (scUnlinkGroupEdge(s, e) != kScOk) {
      scFree(s->state->host, storage);
      return kScLimit;
    }
    // pendingPreds counts predecessors not yet issued, so removing an edge from an issued group
    // must not lower it again. The edge's fields are read after unlinking, so they have to survive
    // that call.
    if (e->dstGroup < s->groupCount && !(groups[e->srcGroup].flags & kScSchedIssued) &&
        groups[e->dstGroup].pendingPreds > 0)
      --groups[e->dstGroup].pendingPreds;
  }
  // 3. g's members in their new order, then 4. the memory consumer.
  ScInstruction* members[kScIssueGroupMembers * 2] = {};
  uint32_t memberCount = 0;
  uint32_t highest = groups[g].waitLevel;
  for (uint32_t i = 0; i < setCount; ++i) {
    ScSchedGroup& x = groups[set[i]];
    for (uint32_t m = 0; m < x.memberCount && m < 4; ++m)
      if (memberCount < kScIssueGroupMembers * 2) members[memberCount++] = x.members[m];
    if (i) {
      if (x.memoryConsumer < groups[g].memoryConsumer) groups[g].memoryConsumer = x.memoryConsumer;
      if (x.waitLevel > highest) highest = x.waitLevel;
    }
  }
  // The old edges are already gone here and are not put back, so this status has to end the
  // scheduling of the graph.
  if (memberCount > kScIssueGroupMembers) {
    scFree(s->state->host, storage);
    return kScLimit;
  }
  // Insertion sort by position, which is enough for a handful of members; equal positions keep
  // their order.
  for (uint32_t i = 1; i < memberCount; ++i)
    for (uint32_t j = i; j > 0 && members[j]->graphPosition < members[j - 1]->graphPosition; --j) {
      ScInstruction* t = members[j];
      members[j] = members[j - 1];
      members[j - 1] = t;
    }
  ScSchedGroup& G = groups[g];
  for (uint32_t i = 0; i < memberCount; ++i) {
    G.members[i] = members[i];
    members[i]->graphGroup = g;
    members[i]->graphPosition = i;
  }
  G.memberCount = uint8_t(memberCount);
  // The commit has put the members into one issue group, so the first one speaks for all.
  G.issueGroup = memberCount ? members[0]->issueGroup : -1;
  // 5. The absorbed groups empty.
  for (uint32_t i = 1; i < setCount; ++i) {
    ScSchedGroup& x = groups[set[i]];
    // An absorbed group must leave the ready and available lists, or the scheduler could pick a
    // group with no members.
    scRemoveReadyGroup(s, set[i], 1);
    scRemoveAvailableGroup(s, set[i]);
    x.flags &= uint8_t(~kScSchedLive);
    x.succ = x.pred = nullptr;
    x.memberCount = 0;
    x.pendingPreds = 0;
    for (ScInstruction*& m : x.members) m = nullptr;
    x.issueGroup = -1;
  }
  // The dependencies become edges again.
  uint32_t status = kScOk;
  for (uint32_t i = 0; i < depCount && status == kScOk; ++i) {
    const ScSchedDependency& d = deps[i];
    // Several dependencies can share one edge, so the count is compared before and after to see
    // whether this one raised it. A rise caused by an issued predecessor is taken back.
    const int32_t before = groups[d.dstGroup].pendingPreds;
    status = scAddGroupEdge(s, d, 0);
    if (status == kScOk && groups[d.dstGroup].pendingPreds > before &&
        (groups[d.srcGroup].flags & kScSchedIssued))
      --groups[d.dstGroup].pendingPreds;
  }
  scFree(s->state->host, storage);
  if (status != kScOk) return status;
  // g may have been ready on its own and now also waits for the predecessors of the groups it
  // absorbed.
  if (G.pendingPreds > 0) scRemoveReadyGroup(s, g, 1);
  // 6. Order, reach sets and levels.
  if (highest > G.waitLevel) {
    G.waitLevel = highest;
    if (highest > s->highestLevel) s->highestLevel = highest;
  }
  return scRefreshMergedGroup(s, g);
}

namespace {

// A retired move whose orderings the graph could not take over leaves a
// graph that no longer holds the block's dependences.
bool retireFailed(const ScCompileState* state) {
  return state->program->rescheduleBlock & kScRescheduleBroken;
}

}  // namespace

// Selector 0 runs only the fused merges, 2 runs both kinds, and other values run only the slot
// merges and the FMAD split. Each kind also needs its option bit.
uint32_t scMergeCoissueGroups(ScSchedState* s, uint32_t phase, uint32_t block, uint32_t selector,
                              uint32_t* changed) {
  if (changed) *changed = 0;
  if (!s || !s->state || !s->state->program) return kScOk;
  ScCompileState* state = s->state;
  const uint64_t options = state->options;
  uint32_t merged = 0;
  // Fused merges: a chain of up to three consumers in the producer's slot.
  if ((options >> 49 & 1) && (selector == 0 || selector == 2)) {
    for (uint32_t g = 0; g < s->groupCount; ++g) {
      // Liveness and member count are read again on each turn, because a merge inside the loop
      // enlarges the group; consumers just taken in can then be visited as producers.
      for (uint32_t m = 0; live(s, g) && m < s->groups[g].memberCount && m < 4; ++m) {
        ScInstruction* member = s->groups[g].members[m];
        const uint32_t unit = unitOf(member);
        if (member->groupFlags & kScGroupPair) continue;
        if (!((unit >= 3 && unit <= 6) || (unit == 1 && isConstantLoad(member)))) continue;
        uint32_t absorbed[kMaxFusedChain];
        uint32_t count = 0;
        ScInstruction* P = member;
        // Each consumer becomes the next producer, so A feeding B feeding C feeding D is committed
        // in three steps. The graph groups are merged once, after the chain ends.
        for (uint32_t step = 0; step < kMaxFusedChain; ++step) {
          const int32_t ig = scInstructionIssueGroup(state, P);
          if (ig < 0 || !(P->opcode & kScOpWritesDest)) break;
          ScMergeCandidate c{};
          bool found = forwardable(P->dst.kind) && (P->dst.kind == kTypeR || P->dst.kind == kTypeP) &&
                       findConsumer(s, P, P->dst.kind, P->dst.reg, 1, &c);
          // A carry producer also defines fixed predicates. They are tried in table order when its
          // ordinary destination finds no consumer, and the first match wins.
          if (!found && (P->groupFlags & kScGroupCarry))
            for (uint32_t f : kFixedPredicates)
              if ((found = findConsumer(s, P, kTypeP, f, 1, &c))) break;
          scSelectRegisterClass(state, 0);
          if (!found) break;
          // Noted before the commit, while the consumer still belongs to its own graph group.
          const uint32_t consumerGroup = c.consumer->graphGroup;
          // A successful commit returns the producer's own group index; anything else ends the
          // chain, keeping the steps already made.
          if (scCommitMerge(state, &c) != ig) break;
          absorbed[count++] = consumerGroup;
          P = c.consumer;
        }
        if (retireFailed(state)) return kScOutOfMemory;
        if (!count) continue;
        // Failures of the graph merge are reported as kScOutOfMemory whatever their cause, since
        // the edges may already have been taken apart.
        if (const uint32_t st = scMergeGroups(s, g, absorbed, count); st != kScOk) return kScOutOfMemory;
        merged = 1;
      }
    }
  }
  // Slot merges: the consumer in a later slot of the producer's group.
  if ((options >> 40 & 1) && selector != 0) {
    for (uint32_t g = 0; g < s->groupCount; ++g) {
      for (uint32_t m = 0; live(s, g) && m < s->groups[g].memberCount && m < 4; ++m) {
        ScInstruction* member = s->groups[g].members[m];
        const uint32_t unit = unitOf(member);
        if ((member->groupFlags & kScGroupClosesSlot) || unit == 1 || unit == 2) continue;
        ScInstruction* P = member;
        if (member->issueGroup >= 0) {
          const ScIssueGroup* ig = poolGroup(state, member->issueGroup);
          P = nullptr;
          if (ig && member->issueSlot >= 0 && uint32_t(member->issueSlot) < ig->slotCount) {
            const ScIssueSlot& sl = ig->slots[member->issueSlot];
            // The producer is the slot's last member writing a plain register, so the end of a
            // fused chain is used, not its start. The index is signed because first can be 0, and
            // an unsigned one would wrap instead of ending the loop.
            for (int32_t i = sl.last; i >= int32_t(sl.first) && !P; --i)
              if (uint32_t(i) < ig->memberCount && ig->members[i] &&
                  (ig->members[i]->opcode & kScOpWritesDest) && ig->members[i]->dst.kind == kTypeR)
                P = ig->members[i];
          }
          if (!P || (P->groupFlags & kScGroupClosesSlot)) continue;
        } else if (scInstructionIssueGroup(state, member) < 0) {
          continue;
        }
        // Read only now, since a member that started without an issue group is given one by the
        // call above.
        const int32_t ig = P->issueGroup;
        ScMergeCandidate c{};
        // Without fusing, findConsumer accepts only a value with a single reader.
        if (!(P->opcode & kScOpWritesDest) || P->dst.kind != kTypeR ||
            !findConsumer(s, P, kTypeR, P->dst.reg, 0, &c)) {
          scSelectRegisterClass(state, 0);
          if (retireFailed(state)) return kScOutOfMemory;
          continue;
        }
        const uint32_t consumerGroup = c.consumer->graphGroup;
        if (scCommitMerge(state, &c) != ig) continue;
        if (const uint32_t st = scMergeGroups(s, g, &consumerGroup, 1); st != kScOk) return kScOutOfMemory;
        merged = 1;
      }
    }
    uint32_t split = 0;
    // Splitting runs after the slot merges, so an FMAD that found a partner keeps it: the split
    // skips instructions that share a graph group or an issue group.
    if (const uint32_t st = scSplitFmadToPair(phase, block, s, &split); st != kScOk) return st;
    merged |= split;
  }
  scSelectRegisterClass(state, 0);
  if (changed) *changed = merged;
  return kScOk;
}

namespace {

// Only an ungrouped FMAD with plain register sources qualifies; one reading a forwarded value or a
// constant of another kind stays whole.
bool splittable(const ScInstruction* n) {
  if (n->opcode != kOpFmad) return false;
  for (const ScOperand& o : n->src)
    if (o.kind != kTypeR && o.kind != kTypeRI) return false;
  if (n->groupFlags & (kScGroupNext | kScGroupPair)) return false;
  // The previous instruction may be chained to this one even though this one carries no flag of
  // its own.
  return !(n->prev && n->prev->groupedWithNext() && n->prev->groupNext == n);
}

// The FMAD becomes FADD reading the FMUL's result, which goes before it.
void splitInto(ScInstruction* fmul, ScInstruction* fmad) {
  // The new node must already be linked into the list. Its index and links are saved because the
  // copy below overwrites them with the FMAD's, and the copy has to be made before the FMAD's
  // sources are rewritten.
  const uint32_t index = fmul->index;
  ScInstruction* next = fmul->next;
  ScInstruction* prev = fmul->prev;
  memcpy(fmul, fmad, sizeof *fmul);
  fmul->index = index;
  fmul->next = next;
  fmul->prev = prev;
  fmul->opcode = kOpFmul;
  fmul->src[2] = ScOperand{};
  fmul->src[2].kind = kScKindNull;
  // The product gets no register of its own. For r9 = r1 * r2 + r3, the FMUL writes r1 * r2 to the
  // forward path, and the FADD computes r9 from that and r3.
  fmul->dst.kind = kTypeIfwd;
  fmul->dst.savedKind = kTypeR;
  fmul->dst.reg = 0;
  memset(fmul->dst.ilCopy, 0, sizeof fmul->dst.ilCopy);
  fmul->srcShift = 0;
  // The FMUL takes over the FMAD's other flags and is tied to the FADD by flag and pointer; both
  // must agree for the pair to be issued together.
  fmul->groupFlags = uint8_t((fmad->groupFlags & ~(kScGroupNext | kScGroupPair | kScGroupClosesSlot)) |
                             kScGroupNext | kScGroupClosesSlot);
  fmul->groupNext = fmad;
  // Both halves drop their issue group, because the old one described a single FMAD. A caller that
  // needs a group forms it afterwards.
  fmul->issueGroup = fmul->issueSlot = -1;
  fmad->opcode = kOpFadd;
  const ScOperand third = fmad->src[2];
  fmad->src[0] = ScOperand{};
  fmad->src[0].kind = kTypeIfwd;
  fmad->src[0].savedKind = kTypeR;
  fmad->src[0].setComponent(0);
  fmad->src[1] = third;
  fmad->src[2] = ScOperand{};
  fmad->src[2].kind = kScKindNull;
  fmad->groupFlags &= uint8_t(~(kScGroupNext | kScGroupPair | kScGroupClosesSlot));
  fmad->groupNext = nullptr;
  fmad->issueGroup = fmad->issueSlot = -1;
}

}  // namespace

uint32_t scSplitFmadToPair(uint32_t phase, uint32_t block, ScSchedState* s, uint32_t* changed) {
  if (changed) *changed = 0;
  if (!s || !s->state || !s->state->program || !s->state->program->phases) return kScOk;
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  if (phase >= state->phaseCount || block >= program->phases[phase].blockCount) return kScOk;
  ScBlock& b = program->phases[phase].blocks[block];
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
    if (!splittable(n)) continue;
    const uint32_t gi = n->graphGroup;
    // In the graph the FMAD's group takes both: it must hold the FMAD alone.
    if (gi != kScNone && (gi >= s->groupCount || s->groups[gi].memberCount != 1)) continue;
    if (n->issueGroup >= 0) {
      const ScIssueGroup* ig = poolGroup(state, n->issueGroup);
      // An FMAD already issued with others is left alone, since splitting it would break up that
      // group.
      if (ig && ig->memberCount > 1) continue;
    }
    ScInstruction* fmul = scNewInstructionNode(state);
    if (!fmul) return kScOutOfMemory;
    ScInstruction* at = n;
    if (scInsertInstruction(&at, state, fmul, 1) != kScOk) return kScOutOfMemory;
    // Must come before splitInto, which sets the index to -1.
    if (n->issueGroup >= 0) scReleaseIssueGroup(poolGroup(state, n->issueGroup), 0);
    splitInto(fmul, n);
    if (gi != kScNone) {
      ScSchedGroup& g = s->groups[gi];
      g.members[0] = fmul;
      g.members[1] = n;
      g.memberCount = 2;
      fmul->graphGroup = n->graphGroup = gi;
      fmul->graphPosition = 0;
      n->graphPosition = 1;
      // What the FMAD gave its successors the FADD gives now.
      for (ScSchedEdge* e = g.succ; e; e = e->nextSucc) e->srcPos = 1;
      // The group held only the FMAD, so its outgoing entries all started at position 0 and now
      // start at the FADD. Incoming entries keep position 0, which is now the FMUL.
      for (uint32_t i = 0; i < s->logCount; ++i)
        if (s->log[i].srcGroup == gi) s->log[i].srcPos = 1;
    }
    // The issue group starts at the FMUL and can follow its link to the FADD. If none could be
    // formed, the graph group records -1.
    ScIssueGroup* ig = scFormIssueGroup(state, nullptr, fmul, nullptr, 0);
    if (gi != kScNone) s->groups[gi].issueGroup = ig ? int32_t(ig->index) : -1;
    if (ig) ig->headGroup = int32_t(gi);
    if (changed) *changed = 1;
    // n must be the FADD when the loop steps on, so that the comparison with b.last still ends the
    // block.
    n = fmul->next;  // the FADD
  }
  return kScOk;
}

// Works on the instruction list and value tables alone, with no graph or issue groups. It splits
// an FMAD whose only reader is an ungrouped SEL of the same block when together they read many
// registers.
uint32_t scSplitFmadFeedingSelect(ScCompileState* state, uint32_t phase, uint32_t block) {
  if (!state || !state->program || !state->program->phases || phase >= state->phaseCount) return kScOk;
  ScProgram* program = state->program;
  ScPhase& ph = program->phases[phase];
  if (!ph.blocks || block >= ph.blockCount) return kScOk;
  ScBlock& b = ph.blocks[block];
  if (!program->classTables[0].values.storage) return kScOk;
  scSelectRegisterClass(state, 0);
  ScValuePart* values = program->curValueTable;
  ScValuePart* uses = program->curUseTable;
  if (!values || !values->storage || !uses || !uses->storage) return kScOk;
  auto countRegisterSources = [](const ScInstruction* n) {
    uint32_t c = 0;
    for (uint32_t k = 0; k < 3; ++k)
      if (readsSource(n, k) && (n->src[k].kind == kTypeR || n->src[k].kind == kTypeRI)) ++c;
    return c;
  };
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
    if (n->opcode != kOpFmad || (n->groupFlags & kScGroupNext) || n->dst.kind != kTypeR) continue;
    if (n->src[2].kind == kTypeSfwd || (n->groupFlags & kScGroupPair)) continue;
    bool registers = true;
    for (const ScOperand& o : n->src) registers = registers && (o.kind == kTypeR || o.kind == kTypeRI);
    if (!registers) continue;
    // Its value's single consumer is a SEL of the block.
    ScValue* v = scValueRecords(values);
    ScUse* u = scUseRecords(uses);
    ScInstruction* sel = nullptr;
    bool single = true;
    // Every component that is read must have exactly one use, all by the same instruction. Unread
    // components are passed over.
    for (uint32_t comp = 0; comp < valueComponents(n) && single; ++comp) {
      const uint32_t vi = scLookupRegisterValue(state, componentId(n->dst.reg, comp), n, 0);
      if (vi == kScNone || vi >= values->count) {
        single = false;
        break;
      }
      const uint32_t first = v[vi].firstUse;
      if (first == kScNone) continue;
      if (first >= uses->count || u[first].nextUse != kScNone) single = false;
      else if (isPseudo(u[first].instr) || (sel && u[first].instr != sel)) single = false;
      else sel = u[first].instr;
    }
    if (!single || !sel || sel->opcode != kOpSel || sel->blockIndex != n->blockIndex ||
        sel->phaseIndex != n->phaseIndex || (sel->groupFlags & kScGroupNext) ||
        (sel->prev && sel->prev->groupedWithNext()))
      continue;
    // Counts register reads over both instructions, plus anything chained in front of the FMAD.
    // Three from the FMAD and one from the SEL already reach the limit of 4.
    uint32_t reads = countRegisterSources(sel) + countRegisterSources(n);
    if (n->prev && n->prev->groupedWithNext()) reads += countRegisterSources(n->prev);
    if (reads < 4) continue;
    ScInstruction* fmul = scNewInstructionNode(state);
    if (!fmul) return kScOutOfMemory;
    ScInstruction* at = n;
    if (scLinkInstruction(&at, state, fmul, 1) != kScOk) return kScOutOfMemory;
    // Copies of the old sources, needed because splitInto rewrites them before the use records are
    // updated.
    const ScOperand s0 = n->src[0], s1 = n->src[1], s2 = n->src[2];
    const bool wasFirst = b.first == n;
    ScInstruction* chainBefore = n->prev && n->prev->groupedWithNext() && n->prev->groupNext == n ? n->prev : nullptr;
    splitInto(fmul, n);
    // The FMUL was copied from the FMAD, so without this it would keep the FMAD's recorded unit.
    fmul->unitType = 4;
    if (chainBefore) chainBefore->groupNext = fmul;
    // The FMUL now leads the block, so the block start, the phase start and branches aimed at the
    // FMAD move to it. Otherwise a jump would skip the multiply and the FADD would read a product
    // never computed.
    if (wasFirst) {
      b.first = fmul;
      if (ph.first == n) ph.first = fmul;
      scRetargetBranches(state, phase, n, fmul);
    }
    // The use records follow the sources.
    for (uint32_t comp = 0; comp <= (n->extraComponents & 3); ++comp) {
      // The first two sources are now the FMUL's, under the same operand numbers, and the third
      // has become operand 1 of the FADD. Records left behind would name operands that no longer
      // read those registers.
      scReplaceValueUse(state, n, 0, fmul, 0, comp, comp);
      scReplaceValueUse(state, n, 1, fmul, 1, comp, comp);
      if (s2.reg != s0.reg && s2.reg != s1.reg) scReplaceValueUse(state, n, 2, n, 1, comp, comp);
    }
    program->valuesChanged = 1;
    // Continues after the FADD, so the pair just made is not examined again.
    n = fmul->next;
  }
  return kScOk;
}
