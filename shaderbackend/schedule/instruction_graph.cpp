// The instruction dependency graph of a block: one node per instruction,
// the read, write and keep-in-order rules through the value tables, the
// graph's own latencies, the wait levels with the levelling of fused pairs,
// and the deferral of constant and input loads to their users' levels.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_rules.h"

namespace {

// These steps count elements, not bytes. Each is both the first allocation made by
// scAllocDependencyState and the amount its list grows by, so the two places stay in agreement.
constexpr uint32_t kGroupStep = 128, kReadyStep = 64, kPendingStep = 128, kListStep = 32;
constexpr uint32_t kTypeTemp = 0, kTypeBank = 1, kTypePredicate = 2, kTypeAddress = 4,
                   kTypeIfwd = 5, kTypeNull = 9, kTypeLink = 10, kTypeCc = 11, kTypeSfwd = 18,
                   kTypeArray = 20, kTypeItmArray = 60;
constexpr uint32_t kOpItms = 0x84820E01, kOpItml = 0x84830E00, kOpSeta = 0x80820CA3,
                   kOpFmac = 0xE0070802, kOpSampEx = 0x80260FF0, kOpSync = 0x80001980,
                   kOpGmSync = 0x804018C0, kOpSmEx = 0x800211C0, kOpGmEx = 0x808218E0,
                   kOpGmReduiInd = 0x800718B0;
constexpr uint32_t kFixedPredicates[] = {5136, 5140, 5144, 5148, 5152};
constexpr uint32_t kPixelPredicate = 6144;
constexpr uint8_t kHullControlPointWrite = 1u << 3, kHullSecondMask = 1u << 4;
constexpr uint8_t kOutputTestsPixelPredicate = 1u << 6;  // ScInstruction::inputFlags
// ScInstruction::opFlags, the byte of the do-not-merge mark: the 0x0500 word
// reads both components of its sources.
constexpr uint8_t kPairReadsBothComponents = 1u << 1;

ScHost* hostOf(const ScSchedState* s) { return s && s->state ? s->state->host : nullptr; }
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
// Steps to component c inside the register's group of four and wraps there, so the result never
// leaves the register. Id 6 with c = 3 gives 4 | (9 & 3) = 5, not 9.
uint32_t componentId(uint32_t id, uint32_t c) { return (id & ~3u) | ((id + c) & 3); }
// Accepts only pointers that are positive as signed integers. Null and values with the top bit
// set, such as an all-ones marker, are refused, so callers can test a table entry before
// dereferencing it.
bool real(const ScInstruction* n) { return n && intptr_t(n) > 0; }

// Opcode bits 17 and 18 tell whether sources 0 and 1 are read. The third source is recognised by
// the low opcode half instead, so the rules below combine the two bits with this range test.
bool threeSources(uint32_t l) { return l < 0x0400 || (l >= 0x180A && l <= 0x180D); }
bool isMemory(uint32_t l) { return l >= 0x1810 && l <= 0x18E0; }
bool isSharedMemory(uint32_t l) { return l >= 0x1120 && l <= 0x11B0; }
bool isTranscendental(uint32_t l) { return l >= 0x0D00 && l <= 0x0D05; }
bool isSampling(const ScInstruction* n) { return n->opcode & (1u << 21); }
bool isStoreWithMask(uint32_t l) {
  return (l >= 0x1812 && l <= 0x1813) || (l >= 0x1816 && l <= 0x1817) ||
         (l >= 0x181A && l <= 0x181B) || (l >= 0x1880 && l <= 0x18B0);
}
// The range 0x1880 to 0x18B0 is in this list and in isStoreWithMask as well. Such an operation
// reads its data operand and writes its destination, and both go by the same component mask.
bool isMemoryLoad(uint32_t l) {
  return l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819 ||
         (l >= 0x1880 && l <= 0x18B0);
}
// Components a store, sampling or memory operation names in its masks.
uint32_t storedComponents(const ScInstruction* n) { return n->sampleWriteMask(); }
// The conditional covers the whole `||` expression: a nonzero mask is returned as it is, and a
// zero mask becomes 0xF only for the two memory ranges. A sampling operation with a zero mask
// therefore reads no address components under rule 5.
uint32_t sourceComponentMask(const ScInstruction* n) {
  const uint32_t m = n->componentMask & 0xF;
  // A memory operation without a mask reads its whole address operand.
  return m || !(isMemory(low(n)) || isSharedMemory(low(n))) ? m : 0xF;
}
uint32_t resourceSlot(const ScInstruction* n) { return n->resourceNumber & 0xF; }
uint32_t resourceKind(const ScInstruction* n) { return n->componentFlags >> 4; }
bool replicated(const ScOperand& o) { return o.latencyFlags & kScOperandScalar; }
// Reads the address register: an operand addressed through it.
bool readsAddress(const ScInstruction* n) {
  // For an array operand relBase holds the array number, which arrayBaseId turns into an id, so a
  // non-negative value there does not mean that the address register is used.
  if (n->dst.relBase >= 0 && n->dst.kind != kTypeArray) return true;
  for (const ScOperand& o : n->src)
    if (o.relBase >= 0 && o.kind != kTypeArray) return true;
  return false;
}
bool isCall(const ScInstruction* n) { return scIsCallOrReturn(n->flowKind); }
// Each array has one base id, 256 apart, so array 2 maps to kScArrayIdBase + 512. A negative
// number means there is no array and gives kScNone, which callers test before using the id.
uint32_t arrayBaseId(int16_t arrayNumber) {
  return arrayNumber < 0 ? kScNone : kScArrayIdBase + 256u * uint32_t(arrayNumber);
}
// Block numbers index into one phase's own block list, so the same number can occur in two phases
// and both fields have to match.
bool sameBlock(const ScInstruction* a, const ScInstruction* b) {
  return a->phaseIndex == b->phaseIndex && a->blockIndex == b->blockIndex;
}

// The node under construction sits at index groupCount and is counted only once its edges are
// built. The extra one in the bound lets it be found; without it the consumer would be null and
// each data latency would come out as 0.
ScInstruction* nodeInstr(const ScSchedState* s, uint32_t node) {
  return node < s->groupCount + 1 && node < s->groupCapacity ? s->groups[node].members[0] : nullptr;
}

// The context of the instruction whose dependencies are being added.
struct Ctx {
  // Carries one node through all the rules. The status is sticky: after the first failure every
  // later helper call does nothing, so the rules can run on without checks and the error is
  // returned at the end. `running` points to the highest wait level seen among the sources so far.
  ScSchedState* s;
  ScCompileState* state;
  ScInstruction* instr;
  uint32_t node;
  uint32_t* running;
  uint32_t status = kScOk;

  void dep(ScInstruction* src, uint32_t srcNode, uint32_t kind, uint32_t cause) {
    if (status == kScOk) status = scAddDependency(s, src, srcNode, node, kind, cause, running);
  }
  void fromNode(uint32_t srcNode, uint32_t kind, uint32_t cause) { dep(nullptr, srcNode, kind, cause); }
  void read(uint32_t reg, uint32_t type) {
    if (status == kScOk) status = scAddValueDefDependencies(s, instr, reg, node, running, type);
  }
  void write(uint32_t reg, uint32_t cause) {
    if (status == kScOk) status = scAddWriteDependencies(s, instr, node, cause, running, reg);
  }
  // Every earlier node whose instruction `pred` accepts.
  template <typename P>
  void fromEvery(uint32_t kind, uint32_t cause, P&& pred) {
    // Only nodes before this one are visited, so the first node of a block gets nothing here. The
    // cost grows with the square of the block length for instructions that use this rule.
    for (uint32_t k = 0; k < node && status == kScOk; ++k)
      if (pred(s->groups[k].members[0])) fromNode(k, kind, cause);
  }
};

// The class and cause of register type `type`; the class is made current
// for types 0 and 2.
uint32_t selectForType(ScCompileState* state, uint32_t type) {
  // Besides returning a cause, this switches the current value and use tables, which the lookups
  // that follow depend on. Predicate and temporary ids are searched in different tables. Other
  // types leave the selection as the last caller set it.
  if (type == kTypeTemp || type == kTypeArray) {
    scSetRegisterClassTables(state, kScClassTemp);
    return kScCauseTemp;
  }
  if (type == kTypePredicate) {
    scSetRegisterClassTables(state, kScClassPredicate);
    return kScCausePredicate;
  }
  return type == kTypeLink ? kScCauseLinkRegister : kScCauseOther;
}

// Has to be asked after the register class is chosen, because choosing a class changes which
// tables are current.
bool tablesReady(const ScCompileState* state) {
  const ScProgram* p = state->program;
  return p->curValueTable && p->curValueTable->storage && p->curUseTable &&
         p->curUseTable->storage;
}

// Whether component c of a source operand read under the component rules.
bool readsSourceComponent(const ScInstruction* n, uint32_t operand, uint32_t c) {
  const uint32_t l = low(n);
  // extraComponents counts the components beyond the first, so 0 to 3 mean 1 to 4. Larger values
  // are held at 4, the size of a register.
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  // The tests run from specific to general, and the first that applies decides. Operand 1 of a
  // masked store is the data, read by the write mask, while operand 0 of memory operations is read
  // by the source mask.
  if (operand == 1 && isStoreWithMask(l)) return storedComponents(n) >> c & 1;
  if (operand == 0 && ((l >= 0x0F00 && l <= 0x0FFF && l != 0x0FF0) || l == 0x1800 || l == 0x1801 ||
                       l == 0x1808 || isMemory(l)))
    return sourceComponentMask(n) >> c & 1;
  if (l == 0x0E00 || l == 0x0E02 || l == 0x0400) return c == 0;
  if (l == 0x0500 && count == 2 && !(n->opFlags & kPairReadsBothComponents) && c == 1) return false;
  if (l >= 0x1001 && l <= 0x1440 && l != 0x112A && l != 0x112B) return c == 0;
  // A replicated operand supplies one component to all, so only component 0 counts as a read.
  // Recording the others would tie the instruction to writers whose values it does not use.
  return !replicated(n->src[operand]) || c == 0;
}

uint32_t growList(ScHost* host, void** data, uint32_t* count, uint32_t* capacity, uint32_t step,
                  uint32_t elementSize) {
  // Callers store the new element at index count first and then call this. Growing as soon as the
  // count reaches the capacity keeps one free slot at the end. With capacity 32, the 32nd element
  // fills slot 31, the count becomes 32 and the list grows before slot 32 is needed.
  ++*count;
  if (*count < *capacity) return kScOk;
  return scGrowArray(host, data, capacity, step, elementSize) == kScOk ? kScOk : kScOutOfMemory;
}

}  // namespace

// ---- the state ----

uint32_t scAllocDependencyState(ScCompileState* state) {
  // A missing state or program is reported with the same code as a failed allocation, so callers
  // cannot tell the two apart.
  if (!state || !state->program) return kScOutOfMemory;
  ScSchedState* s = &state->program->sched;
  // Whatever an earlier graph or scheduling left here goes first.
  if (s->state == state) scFreeSchedState(s);
  // Clears every pointer and count, which is why an earlier graph owned by this state has to be
  // released first. After this line its arrays could no longer be reached.
  memset(s, 0, sizeof *s);
  s->state = state;
  ScHost* host = state->host;
  struct Want {
    void** out;
    uint32_t bytes;
  } wants[] = {
      {reinterpret_cast<void**>(&s->groups), kGroupStep * uint32_t(sizeof(ScSchedGroup))},
      {reinterpret_cast<void**>(&s->ready.entries), kReadyStep * 4},
      {reinterpret_cast<void**>(&s->pending), kPendingStep * uint32_t(sizeof(ScSchedDependency))},
      {reinterpret_cast<void**>(&s->available.entries), kListStep * 4},
      {reinterpret_cast<void**>(&s->previousAvailable.entries), kListStep * 4},
      {reinterpret_cast<void**>(&s->newlyAvailable.entries), kListStep * 4},
  };
  // Either all six lists exist afterwards or none does. If one allocation fails, every slot of the
  // table is released and set to null, so no half-built state keeps a pointer to freed memory.
  for (Want& w : wants) {
    void* p = nullptr;
    if (scAlloc(host, w.bytes, &p) != kScOk || !p) {
      for (Want& f : wants) {
        scFree(host, *f.out);
        *f.out = nullptr;
      }
      return kScOutOfMemory;
    }
    *w.out = p;
  }
  memset(s->groups, 0, kGroupStep * sizeof(ScSchedGroup));
  s->groupCapacity = kGroupStep;
  s->ready.capacity = kReadyStep;
  s->pendingCapacity = kPendingStep;
  s->available.capacity = s->previousAvailable.capacity = s->newlyAvailable.capacity = kListStep;
  s->stallCount = -1;
  // Node numbers start at 0, so a zeroed bucket would point at node 0. Empty chains need kScNone
  // instead.
  for (uint32_t& b : s->buckets) b = kScNone;
  return kScOk;
}

// Counts the element just written at the end of the chosen list and makes sure a slot for the next
// one exists. Growing may move the array, so pointers and references into that list must not be
// kept across this call.
uint32_t scGrowDependencyList(ScSchedState* s, ScDependencyList list) {
  ScHost* host = hostOf(s);
  switch (list) {
    case ScDependencyList::Groups: {
      void* a = s->groups;
      const uint32_t before = s->groupCapacity;
      const uint32_t st = growList(host, &a, &s->groupCount, &s->groupCapacity, kGroupStep,
                                   sizeof(ScSchedGroup));
      s->groups = static_cast<ScSchedGroup*>(a);
      // New groups are cleared just as the first allocation was; the other lists are not, as their
      // entries are written before they are counted.
      if (st == kScOk && s->groupCapacity > before)
        memset(s->groups + before, 0, (s->groupCapacity - before) * sizeof(ScSchedGroup));
      return st;
    }
    case ScDependencyList::Pending: {
      void* a = s->pending;
      const uint32_t st = growList(host, &a, &s->pendingCount, &s->pendingCapacity, kPendingStep,
                                   sizeof(ScSchedDependency));
      s->pending = static_cast<ScSchedDependency*>(a);
      return st;
    }
    default: {
      ScSchedList* l = list == ScDependencyList::Ready               ? &s->ready
                       : list == ScDependencyList::Available         ? &s->available
                       : list == ScDependencyList::PreviousAvailable ? &s->previousAvailable
                                                                     : &s->newlyAvailable;
      void* a = l->entries;
      const uint32_t st = growList(host, &a, &l->count, &l->capacity,
                                   list == ScDependencyList::Ready ? kReadyStep : kListStep, 4);
      l->entries = static_cast<uint32_t*>(a);
      return st;
    }
  }
}

// ---- latencies and recording ----

uint32_t scDependencyLatency(const ScSchedState*, const ScInstruction* p, const ScInstruction* c,
                             uint32_t kind) {
  // Only true data edges cost cycles. Order, anti and unit edges fix the sequence alone and have
  // latency 0, as does an edge with an end that was not found.
  if (kind != kScEdgeData || !p || !c) return 0;
  const uint32_t lp = low(p);
  if ((p->groupFlags & kScGroupNext) && p->groupNext == c && p->dst.kind == kTypeIfwd) {
    const bool lowForm = lp <= 0x17FF && lp != 0x0CA5 && lp != 0x0FF0 && lp != 0x1180 && lp != 0x1190;
    const bool named = lp == 0x1F00 || lp == 0x1F20 || lp == 0x18A0;
    // Masking with 0x1812 demands the bits of 0x1810 and a clear bit 1. So 0x1814 passes, while
    // 0x1816 leaves 0x1812 and fails, which separates the loads from the masked stores next to
    // them.
    const bool loadLike = lp > 0x17FF && (lp & 0x1812) == 0x1810;
    if (lowForm || named || loadLike) return 0;
  }
  // These exceptions hold only for instructions that are direct neighbours in the instruction
  // list. If another one stands between them, the general latencies below apply.
  if (p->next == c) {
    if ((p->opcode & (3u << 29)) && c->opcode == kOpFmac) return 0;
    if ((p->opcode & (1u << 27)) && (c->opcode & (1u << 28))) return 0;
  }
  // Long-latency producers are tracked by wait levels rather than cycles: scBuildBlockDependencies
  // places each one a level above its highest source, and its consumers inherit that level.
  if (scIsLongLatency(p)) return 0;
  if (p->opcode == kOpItms || low(c) == 0x1F08 || scIsOutputWrite(c->opcode)) return 0;
  if (p->opcode == kOpSeta) {
    // The address register can be used in three ways: through a relatively addressed operand, as a
    // destination, or as a plain source 0. Each needs 11 cycles after the write, and other
    // consumers need 7.
    const bool address = readsAddress(c) || (c->writesDest() && c->dst.kind == kTypeAddress) ||
                         ((c->opcode & (1u << 17)) && c->src[0].kind == kTypeAddress);
    return address ? 11 : 7;
  }
  return 7;
}

uint32_t scAddPendingDependency(ScSchedState* s, uint32_t sourceNode, uint32_t node, uint32_t kind,
                                uint32_t cause) {
  const uint32_t latency =
      scDependencyLatency(s, nodeInstr(s, sourceNode), nodeInstr(s, node), kind);
  // A source already pending with at least this latency makes the new entry redundant, and the
  // first one keeps its kind and cause. A weaker first entry stays beside the stronger one:
  // latency 0 followed by 7 gives two edges from one node, so later counts are of edges, not of
  // distinct sources.
  for (uint32_t i = 0; i < s->pendingCount; ++i)
    if (s->pending[i].srcGroup == sourceNode && s->pending[i].rawLatency >= latency) return kScOk;
  ScSchedDependency& d = s->pending[s->pendingCount];
  d = ScSchedDependency{sourceNode, 0, node, 0, kind, latency, cause};
  return scGrowDependencyList(s, ScDependencyList::Pending);
}

uint32_t scAddDependency(ScSchedState* s, ScInstruction* source, uint32_t sourceNode, uint32_t node,
                         uint32_t kind, uint32_t cause, uint32_t* running) {
  // A source comes either as an instruction, looked up through the hash buckets with sourceNode
  // ignored, or as null with a node number. An instruction without a node in this graph yet is not
  // found and adds nothing, which is not an error.
  if (source) {
    sourceNode = kScNone;
    if (!real(source)) return kScOk;
    // The node being built is already linked into its bucket at index groupCount, hence the `<=`.
    // The step counter ends the walk even if the links were to form a cycle.
    for (uint32_t at = s->buckets[source->index % kScSchedBuckets], steps = 0;
         at != kScNone && at <= s->groupCount && steps <= s->groupCount;
         at = s->groups[at].bucketLink, ++steps)
      if (s->groups[at].members[0] == source) {
        sourceNode = at;
        break;
      }
  } else if (sourceNode < node) {
    source = s->groups[sourceNode].members[0];
  }
  // Only earlier nodes of this block are sources.
  if (sourceNode == kScNone || sourceNode >= node || !source) return kScOk;
  // The level is raised before the duplicate check in scAddPendingDependency, so a source whose
  // edge is dropped there still counts towards the wait level.
  if (source->waitLevel > *running) *running = source->waitLevel;
  ScInstruction* target = s->groups[node].members[0];
  // An address write is lifted to the level its reader has reached so far. With the write at 0 and
  // an earlier recorded source at 2, the write moves to 2. Only sources recorded before it count,
  // so the order of the rules matters.
  if (source->opcode == kOpSeta && readsAddress(target) && *running > source->waitLevel)
    source->waitLevel = *running;
  return scAddPendingDependency(s, sourceNode, node, kind, cause);
}

// ---- the rules ----

uint32_t scAddValueDefDependencies(ScSchedState* s, ScInstruction* instr, uint32_t reg,
                                   uint32_t node, uint32_t* running, uint32_t registerType) {
  // One register component can have several reaching definitions, so the loop walks all the values
  // this instruction uses under that id. Definitions in other blocks are skipped, because the
  // graph covers a single block.
  ScCompileState* state = s->state;
  const uint32_t cause = selectForType(state, registerType);
  if (!tablesReady(state)) return kScOk;
  ScValue* values = scValueRecords(state->program->curValueTable);
  uint32_t v = kScNone, u = kScNone;
  for (uint32_t found = scFindValueUse(state, reg, instr, &v, &u); found;
       found = scNextRegisterValue(state, reg, instr, &v, &u)) {
    ScInstruction* def = values[v].def;
    if (!real(def) || def == instr || !sameBlock(def, instr)) continue;
    if (const uint32_t st = scAddDependency(s, def, kScNone, node, kScEdgeData, cause, running);
        st != kScOk)
      return st;
  }
  return kScOk;
}

uint32_t scAddWriteDependencies(ScSchedState* s, ScInstruction* instr, uint32_t node, uint32_t cause,
                                uint32_t* running, uint32_t reg) {
  // Searches whichever tables are current and does not select a class itself. Callers must do that
  // first, or the id is looked up among the wrong registers.
  ScCompileState* state = s->state;
  if (!tablesReady(state)) return kScOk;
  ScProgram* p = state->program;
  // Only values numbered below the instruction's own are treated as older. If it has no value of
  // its own, all values of the id are tried, and scAddDependency discards those whose instruction
  // has no earlier node.
  const uint32_t own = scFindRegisterValue(state, reg, instr, 1);
  int32_t cursor = -1;
  for (uint32_t v = scNextValueById(state, reg, &cursor); v != kScNone && (own == kScNone || v < own);
       v = scNextValueById(state, reg, &cursor)) {
    const ScValue& value = scValueRecords(p->curValueTable)[v];
    ScInstruction* def = value.def;
    // Only a null definition is skipped entirely. A marker that is not a real instruction gets no
    // order edge, but its readers are still walked below.
    if (!def) continue;
    if (real(def) && def != instr && sameBlock(def, instr))
      if (const uint32_t st = scAddDependency(s, def, kScNone, node, kScEdgeOrder, cause, running);
          st != kScOk)
        return st;
    // The readers of the older value, also of one live into the block,
    // keep their place before the new write.
    const ScUse* uses = scUseRecords(p->curUseTable);
    const uint32_t useCount = p->curUseTable->count;
    for (uint32_t at = value.firstUse, steps = 0; at != kScNone && at < useCount && steps < useCount;
         at = uses[at].nextUse, ++steps) {
      ScInstruction* reader = uses[at].instr;
      if (!real(reader)) continue;
      // Reaching the instruction's own read ends the walk for this value, so uses chained behind
      // it add no edges. This happens when an instruction reads the register it overwrites.
      if (reader == instr) break;
      if (sameBlock(reader, instr))
        if (const uint32_t st = scAddDependency(s, reader, kScNone, node, kScEdgeAnti, cause, running);
            st != kScOk)
          return st;
    }
  }
  return kScOk;
}

uint32_t scAddSourceDependencies(ScSchedState* s, ScInstruction* n, uint32_t node, uint32_t* running) {
  ScCompileState* state = s->state;
  const ScProgram* program = state->program;
  Ctx c{s, state, n, node, running};
  const uint32_t l = low(n);
  ScInstruction* before = node ? s->groups[node - 1].members[0] : nullptr;
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  const bool hull = state->versionWord >> 16 == kScProgramHull;
  // 1-2: the carry and the indexed-temporary store right before.
  if ((n->opcode & (1u << 28)) && before && (before->opcode & (1u << 27)))
    c.fromNode(node - 1, kScEdgeData, kScCauseOther);
  if (n->opcode == kOpItms && before && before->opcode == kOpItms)
    c.fromNode(node - 1, kScEdgeData, kScCauseIndexedMemory);
  // 3: an indexed load after the stores that may have written its element.
  if (n->opcode == kOpItml)
    c.fromEvery(kScEdgeData, kScCauseIndexedMemory, [&](const ScInstruction* e) {
      if (e->opcode != kOpItms) return false;
      // Two accesses count as separate only if both use the kTypeItmArray form and their
      // src[1].reg differs. In any other combination they might touch the same element, so the
      // load stays behind the store.
      return !(e->src[0].kind == kTypeItmArray && n->src[0].kind == kTypeItmArray &&
               e->src[1].reg != n->src[1].reg);
    });
  // 4: output writes read the output registers.
  if (scIsOutputWrite(n->opcode)) {
    // The number of output registers that fit before the patch ids begin. Capping the loop with it
    // keeps an output id from running into the patch range.
    const uint32_t span = (kScIdPatchBase - kScIdOutputBase) / 4;
    for (uint32_t g = state->outputBankFirst; g < state->outputBankFirst + state->outputBankCount && g < span; ++g)
      c.read(kScIdOutputBase + 4 * g, kTypeTemp);
    if (hull)
      for (uint32_t g = 0; g <= program->controlPointCount && g < span; ++g)
        c.read(kScIdPatchBase + 4 * g, kTypeTemp);
  }
  // 5-7: masked address reads, EMITCLR's whole source, the predicate.
  if ((isMemory(l) || isSampling(n)) && n->opcode != kOpSampEx)
    for (uint32_t k = 0; k < 4; ++k)
      if (sourceComponentMask(n) >> k & 1) c.read(componentId(n->src[0].reg, k), kTypeTemp);
  if (n->opcode == 0x80821808)
    for (uint32_t k = 0; k < 4; ++k) c.read(componentId(n->src[0].reg, k), n->src[0].kind);
  const ScGuard& guard = scNodeGuard(n);
  if (guard.predUsed) c.read(guard.predReg, kTypePredicate);
  // 8: forwarded operands read the instruction right before.
  if ((state->options >> 12 & 1) && before) {
    const bool reads[3] = {bool(n->opcode & (1u << 17)), bool(n->opcode & (1u << 18)), threeSources(l)};
    // All three operands would name the same preceding node, so the duplicate check leaves a
    // single edge however many of them are forwarded.
    for (uint32_t k : {2u, 1u, 0u})
      if (reads[k] && (n->src[k].kind == kTypeSfwd || n->src[k].kind == kTypeCc))
        c.fromNode(node - 1, kScEdgeData, kScCauseTemp);
  }
  // 9-11: the register sources, each register once.
  auto regular = [](uint32_t t) { return t == kTypeTemp || t == kTypePredicate; };
  auto same = [](const ScOperand& a, const ScOperand& b) { return a.reg == b.reg && a.kind == b.kind; };
  // These flags record which operands were already read, so that a repeated register is looked up
  // once. If src[1] repeats src[2], read1 stays false, but src[0] is compared with src[2] directly
  // and is still caught.
  bool read2 = false, read1 = false;
  if (threeSources(l) && regular(n->src[2].kind)) {
    read2 = true;
    const uint32_t comps = replicated(n->src[2]) ? 1 : count;
    for (uint32_t k = 0; k < comps; ++k) c.read(componentId(n->src[2].reg, k), n->src[2].kind);
  }
  if ((n->opcode & (1u << 18)) && regular(n->src[1].kind) && !(read2 && same(n->src[1], n->src[2]))) {
    read1 = true;
    for (uint32_t k = 0; k < count; ++k)
      if (readsSourceComponent(n, 1, k)) c.read(componentId(n->src[1].reg, k), n->src[1].kind);
  }
  // Sampling operations are left out because rule 5 has already read their address by mask.
  // kOpSampEx was excluded there and is therefore handled here.
  if ((n->opcode & (1u << 17)) && regular(n->src[0].kind) && (!isSampling(n) || n->opcode == kOpSampEx) &&
      !(read2 && same(n->src[0], n->src[2])) && !(read1 && same(n->src[0], n->src[1])))
    for (uint32_t k = 0; k < count; ++k)
      if (readsSourceComponent(n, 0, k)) c.read(componentId(n->src[0].reg, k), n->src[0].kind);
  // 12-13: destinations that are read as well as written.
  if (n->opcode == kOpItms && n->dst.kind != kTypeNull)
    for (uint32_t k = 0; k < count; ++k) c.read(componentId(n->dst.reg, k), n->dst.kind);
  // For a bank or array destination dst.reg is read, not written, so it is a source here. The
  // write itself is handled separately in scAddInstructionDependencies.
  if (n->writesDest() && n->opcode != kOpItms && (n->dst.kind == kTypeBank || n->dst.kind == kTypeArray))
    c.read(n->dst.reg, kTypeTemp);
  // 14: indexed sources read their index and their array.
  for (uint32_t k = 0; k < 3; ++k) {
    const bool reads = k == 0 ? (n->opcode & (1u << 17)) : k == 1 ? (n->opcode & (1u << 18)) : threeSources(l);
    if (!reads || n->src[k].kind != kTypeArray) continue;
    c.read(n->src[k].reg, kTypeTemp);
    // The whole array is represented by one base id, so a read depends on the array's earlier
    // writes whatever their indices were.
    if (const uint32_t base = arrayBaseId(n->src[k].relBase); base != kScNone) c.read(base, kTypeTemp);
  }
  // 15: everything after a call at the block's start waits for it.
  if (program->hasCalls && node >= 1 && isCall(s->groups[0].members[0]))
    c.fromNode(0, kScEdgeData, kScCauseOther);
  return c.status;
}

uint32_t scAddInstructionDependencies(ScSchedState* s, ScInstruction* n, uint32_t node,
                                      uint32_t* running) {
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  const uint32_t l = low(n);
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  Ctx c{s, state, n, node, running};
  // Sources go first so that data edges are pending before any write edge of latency 0. If an
  // instruction reads and overwrites a register whose writer has latency 7, the data edge is
  // recorded and the order edge to the same writer is then dropped as redundant.
  c.status = scAddSourceDependencies(s, n, node, running);
  // Writes.
  const uint32_t t = n->dst.kind;
  if (n->writesDest() && n->opcode != kOpItms && t != kTypeBank && t != kTypeArray && t != kTypeAddress) {
    const uint32_t cause = selectForType(state, t);
    // The component count alone is not enough to find what is written. With a count of 4, opcode
    // 0x0500 still writes only components 0 and 1, while loads follow their mask. Treating an
    // unwritten component as written would add needless edges.
    for (uint32_t k = 0; k < count; ++k) {
      bool written = true;
      if (l == 0x0802 || l == 0x0882 || l == 0x0883 || l == 0x11A0 || l == 0x11B0) written = k == 0;
      else if (l == 0x0400 || l == 0x0500) written = k < 2;
      else if (isMemoryLoad(l)) written = storedComponents(n) >> k & 1;
      else if (l >= 0x0F00 && l <= 0x0FFF) written = n->componentMask >> k & 1;
      if (written) c.write(componentId(n->dst.reg, k), cause);
    }
  }
  if (n->writesDest() && t == kTypeBank) {
    // The guard read may have left the predicate tables current, and scAddWriteDependencies uses
    // whatever is selected, so the class is set again here.
    scSetRegisterClassTables(state, kScClassTemp);
    // The output ids the value tables give such a write.
    if (state->versionWord >> 16 == kScProgramHull && (n->dst.componentBits & kHullControlPointWrite)) {
      const uint32_t set = n->dst.componentBits & kHullSecondMask ? 1 : 0;
      const uint32_t comp = n->dst.component();
      const uint32_t points = program->controlPointCount < 32 ? program->controlPointCount : 32;
      // The bound includes points itself, so 3 control points visit bits 0 to 3. The limit of 32
      // keeps the shift inside the 32 bits of the mask. Only fields whose bit is set count as
      // written.
      for (uint32_t f = 0; f <= points && f < 32; ++f)
        if (program->controlPointMasks[set] >> f & 1) c.write(kScIdPatchBase + 4 * f + comp, kScCauseTemp);
    } else {
      const uint32_t span = (kScIdPatchBase - kScIdOutputBase) / 4;
      // The write is recorded against every component of every register in the output bank range,
      // so it stays ordered with earlier writes and reads of any of them.
      for (uint32_t g = state->outputBankFirst; g < state->outputBankFirst + state->outputBankCount && g < span; ++g)
        for (uint32_t k = 0; k < 4; ++k) c.write(kScIdOutputBase + 4 * g + k, kScCauseTemp);
    }
  }
  if (n->writesDest() && t == kTypeArray) {
    scSetRegisterClassTables(state, kScClassTemp);
    if (const uint32_t base = arrayBaseId(n->dst.relBase); base != kScNone) c.write(base, kScCauseTemp);
  }
  if (n->groupFlags & kScGroupCarry) {
    scSetRegisterClassTables(state, kScClassPredicate);
    // The instruction need not define every one of these predicates. Only ids for which the value
    // table holds a value defined by it receive write edges.
    for (uint32_t id : kFixedPredicates)
      if (tablesReady(state) && scFindRegisterValue(state, id, n, 1) != kScNone) c.write(id, kScCausePredicate);
  }
  // Keep-in-order rules: the first that fits of 1-12.
  const ScInstruction* before = node ? s->groups[node - 1].members[0] : nullptr;
  auto memorySlotRule = [&](const ScInstruction* slotOf) {
    c.fromEvery(kScEdgeOrder, kScCauseOther, [&](const ScInstruction* e) {
      if (e->opcode == kOpSync || e->opcode == kOpGmSync) return true;
      // A kOpGmEx is matched by the slot of the instruction right before it in the instruction
      // list, so that neighbour is consulted instead of the operation itself.
      if (e->opcode == kOpGmEx)
        return real(e->prev) && slotOf && resourceSlot(e->prev) == resourceSlot(slotOf);
      return isMemory(low(e)) && resourceSlot(e) == resourceSlot(n);
    });
  };
  // The order of these tests matters. The low halves of kOpGmReduiInd, kOpGmSync and kOpGmEx all
  // lie inside the isMemory range, so their own branches must come before the general memory
  // branch. A kOpGmReduiInd of another resource kind falls through to that one.
  if (n->opcode == kOpItms) {
    c.fromEvery(kScEdgeAnti, kScCauseIndexedMemory, [](const ScInstruction* e) { return e->opcode == kOpItml; });
  } else if (n->opcode & (1u << 27)) {
    // A new carry must not overtake earlier readers of the old one, nor earlier writers. Otherwise
    // a reader could pick up the wrong carry.
    c.fromEvery(kScEdgeAnti, kScCauseOther, [](const ScInstruction* e) { return e->opcode & (1u << 28); });
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) { return e->opcode & (1u << 27); });
  } else if (scIsOutputWrite(n->opcode)) {
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) { return scIsOutputWrite(e->opcode); });
  } else if (n->opcode == kOpGmReduiInd && (resourceKind(n) == 7 || resourceKind(n) == 8)) {
    c.fromEvery(kScEdgeOrder, kScCauseOther, [&](const ScInstruction* e) {
      return e->opcode == kOpGmReduiInd && (resourceKind(e) == 7 || resourceKind(e) == 8) &&
             resourceSlot(e) == resourceSlot(n);
    });
  } else if (n->opcode == kOpSync) {
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) {
      // kOpSync waits for both kinds of memory access, while kOpGmSync waits only for kOpSync and
      // the isMemory range. Shared-memory operations likewise wait for kOpSync but not for
      // kOpGmSync.
      return e->opcode == kOpSync || e->opcode == kOpSmEx || isSharedMemory(low(e)) || isMemory(low(e));
    });
  } else if (n->opcode == kOpGmSync) {
    c.fromEvery(kScEdgeOrder, kScCauseOther,
                [](const ScInstruction* e) { return e->opcode == kOpSync || isMemory(low(e)); });
  } else if (isSharedMemory(l)) {
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) {
      return e->opcode == kOpSync || e->opcode == kOpSmEx || isSharedMemory(low(e));
    });
  } else if (n->opcode == kOpSmEx) {
    c.fromEvery(kScEdgeOrder, kScCauseOther,
                [](const ScInstruction* e) { return e->opcode == kOpSync || isSharedMemory(low(e)); });
  } else if (n->opcode == kOpGmEx) {
    memorySlotRule(before);
  } else if (isMemory(l)) {
    memorySlotRule(n);
  } else if (isTranscendental(l)) {
    // These edges carry no value and no latency; they keep operations of this range in their
    // original sequence.
    c.fromEvery(kScEdgeUnit, kScCauseTranscendental, [](const ScInstruction* e) { return isTranscendental(low(e)); });
  } else if (n->opcode == 0xE5070882 || n->opcode == 0xE5070883 || n->opcode == 0x84070500) {
    if (before && (before->opcode & (3u << 29))) c.fromNode(node - 1, kScEdgeAnti, kScCauseOther);
  } else if (n->opcode == kOpSampEx) {
    if (before) c.fromNode(node - 1, kScEdgeAnti, kScCauseOther);
  }
  // 13-15 in addition.
  if ((l == 0x1805 || l == 0x1808 || l == 0x1803 || l == 0x1809 || l == 0x180E) &&
      (n->inputFlags & kOutputTestsPixelPredicate))
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) {
      // Clearing the low two bits matches any component of the register, that is ids 6144 to 6147.
      return e->writesDest() && e->dst.kind == kTypePredicate && (e->dst.reg & ~3u) == kPixelPredicate;
    });
  // Every earlier node becomes a predecessor, so nothing that stood before such an instruction can
  // be scheduled after it.
  if (l == 0x1F08 || (n->opcode & kScOpBranch))
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction*) { return true; });
  if (state->versionWord >> 16 == kScProgramPixel && (state->versionWord >> 8 & 0xFF) > 3 &&
      (n->opcode == 0x80821805 || n->opcode == 0x80821806 || n->opcode == 0x80821807 || n->opcode == 0x80821808))
    c.fromEvery(kScEdgeOrder, kScCauseOther, [](const ScInstruction* e) { return low(e) == 0x1F08; });
  // Leaves the temporary class selected whatever the rules above switched to, so the next lookup
  // starts from a known selection.
  scSetRegisterClassTables(state, kScClassTemp);
  return c.status;
}

// ---- the graph of a block ----

uint32_t scBuildBlockDependencies(uint32_t phase, uint32_t block, ScSchedState* s) {
  if (!s || !s->state || !s->state->program || !s->groups) return kScOutOfMemory;
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  // Only counts and bucket heads are reset. The arrays keep their capacity, so one state can serve
  // block after block.
  s->groupCount = 0;
  s->ready.count = 0;
  s->edgeCount = 0;
  s->pendingCount = 0;
  for (uint32_t& b : s->buckets) b = kScNone;
  // A phase or block that does not exist gives an empty graph and success, not an error.
  if (!program->phases || phase >= state->phaseCount || !program->phases[phase].blocks ||
      block >= program->phases[phase].blockCount)
    return kScOk;
  ScBlock& b = program->phases[phase].blocks[block];
  uint32_t highest = 0;
  if (!b.first || (b.last && b.first == b.last->next)) {
    b.highestWaitLevel = 0;
    return kScOk;
  }
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
    const uint32_t node = s->groupCount;
    // This reference stays valid until the Groups list grows at the end of the loop body. The
    // lists grown before that are separate arrays, so `g` must not be used after that last call.
    ScSchedGroup& g = s->groups[node];
    memset(&g, 0, sizeof g);
    g.members[0] = n;
    g.memberCount = 1;
    g.issueGroup = -1;
    g.memoryConsumer = kScNone;
    g.bucketLink = kScNone;
    n->issueGroup = -1;
    n->issueSlot = -1;
    n->graphGroup = node;
    n->graphPosition = 0;
    uint32_t* head = &s->buckets[n->index % kScSchedBuckets];
    // New nodes are appended at the end of the chain, so instructions sharing a bucket are met in
    // block order.
    for (uint32_t steps = 0; *head != kScNone && steps <= node; ++steps) head = &s->groups[*head].bucketLink;
    *head = node;
    s->pendingCount = 0;
    uint32_t running = 0;
    if (const uint32_t st = scAddInstructionDependencies(s, n, node, &running); st != kScOk) return st;
    // A level counts the long-latency steps on the way to an instruction. A first load without
    // sources gets 1, arithmetic reading it stays at 1, and a second load fed by that arithmetic
    // gets 2.
    if (scIsLongLatency(n)) {
      n->waitLevel = running + 1;
    } else {
      n->waitLevel = running;
      if (state->options >> 12 & 1) {
        // A fused pair (NOPs between them stepped over) ends on one level.
        uint32_t level = n->waitLevel;
        bool found = false;
        // The first pass finds the highest level among the predecessors fused to this instruction,
        // and the second writes it back to all of them. Levels 0 and 2 both become 2, so no wait
        // can fall inside the pair. Both passes stop at the block's first instruction.
        for (ScInstruction* p = n == b.first ? nullptr : n->prev; real(p);) {
          if (low(p) == 0x1FF8) {
            p = p == b.first ? nullptr : p->prev;
            continue;
          }
          if (!(p->groupFlags & kScGroupNext)) break;
          found = true;
          if (p->waitLevel > level) level = p->waitLevel;
          p = p == b.first ? nullptr : p->prev;
        }
        if (found) {
          n->waitLevel = level;
          for (ScInstruction* p = n == b.first ? nullptr : n->prev; real(p);) {
            if (low(p) == 0x1FF8) {
              p = p == b.first ? nullptr : p->prev;
              continue;
            }
            if (!(p->groupFlags & kScGroupNext)) break;
            p->waitLevel = level;
            p = p == b.first ? nullptr : p->prev;
          }
        }
      }
    }
    if (n->waitLevel > highest) highest = n->waitLevel;
    if (s->pendingCount) {
      // Edges are built only after all rules have run. Each goes to the head of two lists, the
      // source's successors and this node's predecessors, so both lists run in reverse order of
      // recording.
      for (uint32_t i = 0; i < s->pendingCount; ++i) {
        const ScSchedDependency& d = s->pending[i];
        ScSchedEdge* e = scTakeSchedEdge(s);
        if (!e) return kScOutOfMemory;
        e->srcGroup = d.srcGroup;
        e->dstGroup = node;
        e->latency = d.rawLatency;
        e->kind = d.kind;
        e->cause = d.cause;
        e->visited = 0;
        e->nextSucc = s->groups[d.srcGroup].succ;
        s->groups[d.srcGroup].succ = e;
        e->nextPred = g.pred;
        g.pred = e;
        ++s->edgeCount;
      }
      // Counts edges, and a source can have two of them. Code that releases a node must count down
      // once per edge, not once per source.
      g.pendingPreds = int32_t(s->pendingCount);
    } else {
      // Nodes without predecessors can be issued at once and form the starting ready list, in
      // block order.
      s->ready.entries[s->ready.count] = node;
      if (const uint32_t st = scGrowDependencyList(s, ScDependencyList::Ready); st != kScOk) return st;
    }
    // The node becomes part of the count only here, after its edges are complete.
    if (const uint32_t st = scGrowDependencyList(s, ScDependencyList::Groups); st != kScOk) return st;
  }
  b.highestWaitLevel = highest;
  scSelectRegisterClass(state, kScClassTemp);
  // Constant and input loads wait no longer than their users need.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
    const uint32_t l = low(n);
    if (l < 0x1000 || l > 0x1107 || n->dst.kind != kTypeTemp) continue;
    // A load that writes its destination is moved only if waitsForProducer is set; otherwise it
    // keeps the level computed above.
    if (n->writesDest() && !n->waitsForProducer) continue;
    if (!tablesReady(state)) break;
    const uint32_t v = scLookupRegisterValue(state, n->dst.reg, n, 0);
    if (v == kScNone) continue;
    const ScValue& value = scValueRecords(program->curValueTable)[v];
    const ScUse* uses = scUseRecords(program->curUseTable);
    const uint32_t useCount = program->curUseTable->count;
    uint32_t level = n->waitLevel;
    for (uint32_t at = value.firstUse, steps = 0; at != kScNone && at < useCount && steps < useCount;
         at = uses[at].nextUse, ++steps) {
      const ScInstruction* user = uses[at].instr;
      if (!real(user)) continue;
      // The first user on a higher level saves the load's own level and pulls it up. Later users
      // may lower it again, but not below the saved one. Starting at 0 with users met at levels 3,
      // 1 and 2, the load goes to 3, then to 1, and stays there.
      if (!(n->groupFlags & kScGroupLevelDeferred) && user->waitLevel > level) {
        n->savedWaitLevel = level;
        n->groupFlags |= kScGroupLevelDeferred;
        level = user->waitLevel;
      } else if ((n->groupFlags & kScGroupLevelDeferred) && user->waitLevel < level) {
        level = user->waitLevel > n->savedWaitLevel ? user->waitLevel : n->savedWaitLevel;
      }
      n->waitLevel = level;
    }
  }
  return kScOk;
}

// ---- reading the graph ----

uint32_t scDependencyNodeCount(const ScSchedState* s) { return s ? s->groupCount : 0; }

ScInstruction* scDependencyNode(const ScSchedState* s, uint32_t node) {
  // Accepts only counted nodes, unlike nodeInstr, which also reaches the one still being built.
  return s && node < s->groupCount ? s->groups[node].members[0] : nullptr;
}

// Predecessor lists mix all edge kinds, so edges that only fix an order are skipped. The result is
// null for an unknown node or one without data sources, and scNextTrueDataPredecessor continues
// from it.
const ScSchedEdge* scFirstTrueDataPredecessor(const ScSchedState* s, uint32_t node) {
  if (!s || node >= s->groupCount) return nullptr;
  const ScSchedEdge* e = s->groups[node].pred;
  while (e && e->kind != kScEdgeData) e = e->nextPred;
  return e;
}

const ScSchedEdge* scNextTrueDataPredecessor(const ScSchedEdge* e) {
  // Steps past the given edge before testing, so the same edge is not returned twice. A null edge
  // gives null, which lets a loop end without a separate check.
  for (e = e ? e->nextPred : nullptr; e && e->kind != kScEdgeData;) e = e->nextPred;
  return e;
}
