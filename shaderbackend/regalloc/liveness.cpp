// Value liveness of the current register class: block summaries, the
// backward solve over every phase, the loop repair of the live-out sets,
// the alpha-producer marking and the per-instruction live-set step.
#include "shaderbackend/regalloc/liveness.h"

#include <cstring>
#include <new>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpItms = 0x0E01;
constexpr uint32_t kOpEmitClr = 0x80821808;
constexpr uint32_t kOpEmitAlpha = 0x80821807;
constexpr uint32_t kOpIfAny = 0x82021902;
constexpr uint32_t kAlwaysPredicate = 6144;
constexpr uint32_t kLastPlainId = 0xC6FFF;
constexpr uint32_t kInputIdBase = 0xC6000;
constexpr uint32_t kControlPointFirst = 0xC8000, kControlPointLast = 0xC8FFF;
constexpr uint32_t kBlockCall = 15, kBlockCallIndirect = 16;

bool test(const uint32_t* set, uint32_t i) { return set[i / 32] >> (i % 32) & 1; }
void add(uint32_t* set, uint32_t i) { set[i / 32] |= 1u << (i % 32); }
void drop(uint32_t* set, uint32_t i) { set[i / 32] &= ~(1u << (i % 32)); }

bool isRealInstruction(const ScInstruction* i) {
  return i && i != scPseudoInstruction(kScPseudoEntry) && i != scPseudoInstruction(kScPseudoExit);
}

struct Tables {
  ScValue* values = nullptr;
  uint32_t valueCount = 0;
  ScWeb* webs = nullptr;
  uint32_t webCount = 0;
  uint32_t cls = 0;
};

Tables tablesOf(ScCompileState* state) {
  Tables t;
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !p->curValueTable || !p->curValueTable->storage) return t;
  t.values = scValueRecords(p->curValueTable);
  t.valueCount = p->curValueTable->count;
  if (p->curWebTable && p->curWebTable->storage) {
    t.webs = scWebRecords(p->curWebTable);
    t.webCount = p->curWebTable->count;
  }
  t.cls = p->currentClass;
  return t;
}

ScPhase* phaseOf(ScCompileState* state, const ScInstruction* instr) {
  ScProgram* p = state->program;
  if (!p->phases || instr->phaseIndex >= state->phaseCount) return nullptr;
  return &p->phases[instr->phaseIndex];
}

// Whether component j of the destination is written (the opcode's write
// rules), and its component id.
bool writesComponent(const ScInstruction* instr, uint32_t j) {
  const uint32_t op = scOpLow(instr->opcode);
  const uint32_t writeMask = instr->componentFlags >> 4;
  switch (op) {
    case 0x0802: case 0x0882: case 0x0883: case 0x11A0: case 0x11B0:
      return j == 0;
    case 0x0400: case 0x0500:
      return j < 2;
    case 0x1810: case 0x1811: case 0x1814: case 0x1815: case 0x1818: case 0x1819:
      return writeMask >> j & 1;
    default:
      break;
  }
  // A sample writes the components of its destination write mask.
  if (op >= 0x0F00 && op <= 0x0FFF) return instr->componentMask >> j & 1;
  if (op >= 0x1880 && op <= 0x18B0) return writeMask >> j & 1;
  return true;
}
uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }

bool unconditional(const ScInstruction* instr) {
  return !scNodeGuard(instr).predUsed || scNodeGuard(instr).predReg == kAlwaysPredicate;
}

// The outermost loop closed by a predicate back branch (IFANY) whose
// blocks hold `instr`: its first block in *head, its closing block in *end.
bool maskLoopOf(const ScPhase& ph, const ScInstruction* instr, int32_t* head, int32_t* end) {
  *head = *end = -1;
  if (!ph.blocks) return false;
  const uint32_t at = instr->blockIndex;
  for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
    const ScBlock& blk = ph.blocks[b];
    const ScInstruction* last = blk.last;
    if (blk.skip || !last || last->opcode != kOpIfAny || !last->target ||
        last->target->phaseIndex != instr->phaseIndex)
      continue;
    const uint32_t h = last->target->blockIndex;
    if (h > b || at < h || at > b) continue;
    if (*head < 0 || int32_t(h) < *head) *head = int32_t(h);
    if (int32_t(b) > *end) *end = int32_t(b);
  }
  return *head >= 0;
}

bool isLoadFamily(uint32_t opcode) {
  const uint32_t op = scOpLow(opcode);
  return (op >= 0x1000 && op <= 0x1107) || op == 0x0E02 || op == 0x0E03 || op == 0x1811 ||
         op == 0x1813 || op == 0x112A;
}

// Calls f(value) for every value of `id` that `instr` reads.
template <typename F>
void forEachRead(ScCompileState* state, uint32_t id, const ScInstruction* instr, F&& f) {
  uint32_t v = kScNone, u = kScNone;
  if (!scFindValueUse(state, id, instr, &v, &u)) return;
  do f(v);
  while (scNextRegisterValue(state, id, instr, &v, &u));
}

// f must leave the value tables as they are.
template <typename F>
void forEachValueOf(ScCompileState* state, uint32_t id, F&& f) {
  const uint32_t* list = nullptr;
  if (const uint32_t n = scIdValueList(state, id, &list); n != kScNone) {
    for (uint32_t i = 0; i < n; ++i) f(list[i]);
    return;
  }
  int32_t cursor = -1;
  for (uint32_t v = scNextValueById(state, id, &cursor); v != kScNone;
       v = scNextValueById(state, id, &cursor))
    f(v);
}

// Calls f(value) for every value with `flag` in the range of ids that
// `instr` reads: the array and control-point reads, whose values are not
// found by the operand's own id.
template <typename F>
void forEachGroupRead(ScCompileState* state, const ScInstruction* instr, uint32_t flag,
                      uint32_t firstId, uint32_t lastId, F&& f) {
  ScProgram* p = state->program;
  ScValuePart* uses = p->curUseTable;
  if (!uses || !uses->storage) return;
  const ScUse* u = scUseRecords(uses);
  const ScValue* values = scValueRecords(p->curValueTable);
  for (uint32_t v = 0; v < p->curValueTable->count; ++v) {
    if (!(values[v].flags & flag) || values[v].id < firstId || values[v].id > lastId) continue;
    for (uint32_t k = values[v].firstUse, steps = 0; k < uses->count && steps < uses->count;
         k = u[k].nextUse, ++steps)
      if (u[k].instr == instr) {
        f(v);
        break;
      }
  }
}

// The operands of `instr` in the current class.
struct Operands {
  uint32_t mask = 0, ids[3] = {0, 0, 0}, dstFlag = 0, dstId = 0, last = 0;
};
Operands operandsOf(ScCompileState* state, const ScInstruction* instr) {
  Operands o;
  scGetClassOperands(state, instr, &o.mask, o.ids, &o.dstFlag, &o.dstId, &o.last);
  if (instr->opcode == kOpEmitClr) o.last = 3;
  if (o.last > 3) o.last = 3;
  return o;
}

// Calls f(value) for every value the instruction reads: its counted
// sources (every component of their registers), the index register named
// by a register-type-1 or -20 destination, the guard predicate (class 1),
// ITMS's destination and the marked input registers (class 0).
template <typename F>
void forEachInstructionRead(ScCompileState* state, const ScInstruction* instr, const Operands& o,
                            uint32_t cls, F&& f) {
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(o.mask >> i & 1)) continue;
    for (uint32_t k = 0; k < 4; ++k) forEachRead(state, (o.ids[i] & ~3u) | k, instr, f);
    if (cls != kScClassTemp) continue;
    if (instr->src[i].kind == kScKindRelative)
      forEachGroupRead(state, instr, kScValueGrouped, 0, 0xFFFFFFFFu, f);
    else if (instr->src[i].kind == kScKindSpecial1)
      forEachGroupRead(state, instr, kScValueFixed, kControlPointFirst, kControlPointLast, f);
  }
  if (cls == kScClassTemp && o.dstFlag &&
      (instr->dst.kind == kScKindRelative || instr->dst.kind == kScKindSpecial1))
    forEachRead(state, instr->dst.reg, instr, f);
  if (cls == kScClassPredicate && scNodeGuard(instr).predUsed)
    forEachRead(state, scNodeGuard(instr).predReg, instr, f);
  if (cls != kScClassTemp) return;
  if (scOpLow(instr->opcode) == kOpItms && instr->dst.kind != kScKindNull)
    forEachRead(state, instr->dst.reg, instr, f);
  if ((instr->opcode & 0x20000) && instr->src[0].kind == kScKindSpecial1) {
    for (uint32_t reg = 0; scNextMarkedIoRegister(&state->inputTable, &reg); ++reg)
      for (uint32_t c = 0; c < 4; ++c) forEachRead(state, kInputIdBase + 4 * reg + c, instr, f);
  }
}

// Calls f(value) for the values `instr` defines of class 0's fixed output
// bank (register type 1) or of an array (register type 20) with the
// sole-definition flag.
template <typename F>
void forEachSoleDefinition(const Tables& t, const ScInstruction* instr, uint32_t flag, F&& f) {
  for (uint32_t v = 0; v < t.valueCount; ++v)
    if (t.values[v].def == instr && (t.values[v].flags & flag) &&
        (t.values[v].groupFlags & kScGroupValueSoleDef))
      f(v);
}

// What an unconditional write needs of a block's summary: for each id,
// whether every value of it is in the block's kill set already, and the
// values of it added to the gen set since the last such write (the gen set
// of a block starts empty and only reads add to it), so that a write of the
// id drops those instead of visiting every value of the id again.
struct KillSlot {
  uint32_t id;     // kScNone: an empty slot
  uint32_t entry;  // the block summary the rest belongs to
  uint32_t killed;  // every value of the id is in kill
  uint32_t read;    // the values read since: a list through ReadSince::next
};

struct ReadSince {
  ScHost* host = nullptr;
  void* block = nullptr;
  KillSlot* slots = nullptr;
  uint32_t mask = 0;
  uint32_t* next = nullptr;    // per value
  uint32_t* listed = nullptr;  // per value: the summary whose list holds it, 0 for none
  uint32_t values = 0;
  uint32_t entry = 0;
  ~ReadSince() { scFree(host, block); }

  bool build(ScCompileState* state, uint32_t valueCount) {
    uint32_t size = 16;
    while (size < 2 * valueCount + 2 && size < (1u << 28)) size *= 2;
    const uint64_t bytes = uint64_t(size) * sizeof(KillSlot) + uint64_t(valueCount) * 8;
    host = state->host;
    if (bytes > UINT32_MAX || scAlloc(host, uint32_t(bytes), &block) != kScOk || !block) {
      block = nullptr;
      return false;
    }
    slots = static_cast<KillSlot*>(block);
    mask = size - 1;
    next = reinterpret_cast<uint32_t*>(slots + size);
    listed = next + valueCount;
    values = valueCount;
    for (uint32_t i = 0; i < size; ++i) slots[i] = KillSlot{kScNone, 0, 0, kScNone};
    for (uint32_t v = 0; v < valueCount; ++v) listed[v] = 0;
    return true;
  }
  // The slot of `id` for the current summary (claimed on first use).
  KillSlot* slot(uint32_t id) {
    uint32_t i = ((id * 0x9E3779B1u) ^ (id >> 15)) & mask;
    for (uint32_t probes = 0; probes <= mask; ++probes, i = (i + 1) & mask) {
      KillSlot& s = slots[i];
      if (s.id == kScNone) s.id = id;
      if (s.id != id) continue;
      if (s.entry != entry) s = KillSlot{id, entry, 0, kScNone};
      return &s;
    }
    return nullptr;
  }
  void noteRead(uint32_t v, uint32_t id) {
    if (v >= values || listed[v] == entry) return;
    KillSlot* s = slot(id);
    if (!s) return;
    listed[v] = entry;
    next[v] = s->read;
    s->read = v;
  }
};

bool isCallBlock(const ScBlock& b) { return b.kind == kBlockCall || b.kind == kBlockCallIndirect; }

// A recursive phase's instruction after a call, in the same phase, into a
// recursive phase: its definitions do not end any liveness.
bool followsRecursiveCall(ScCompileState* state, const ScInstruction* instr) {
  ScPhase* ph = phaseOf(state, instr);
  if (!ph || !(ph->flags & kScPhaseRecursive)) return false;
  for (const ScInstruction* n = instr == ph->first ? nullptr : instr->prev; n;
       n = n == ph->first ? nullptr : n->prev) {
    if (n->flowKind != kScFlowCall && n->flowKind != kScFlowCallIndirect) continue;
    int32_t cursor = -1;
    uint32_t target = 0;
    while (scNextInterfaceCallTarget(state, n->interfaceIndex, &cursor, n->interfaceSlot,
                                     &target))
      if (target < state->phaseCount && (state->program->phases[target].flags & kScPhaseRecursive))
        return true;
  }
  return false;
}

// A guarded write inside such a loop leaves the lanes it skips with the
// value of an earlier iteration, which they may read again: it ends no
// liveness, and its value is live through the whole loop. The block before
// the loop ends it instead; -1 when the loop opens the phase.
bool keepsOwnValue(ScCompileState* state, const ScInstruction* instr, int32_t* before = nullptr) {
  if (before) *before = -1;
  if (unconditional(instr)) return false;
  ScPhase* ph = phaseOf(state, instr);
  int32_t head = -1, end = -1;
  if (!ph || !maskLoopOf(*ph, instr, &head, &end)) return false;
  if (before && head > int32_t(kScFirstBlock)) *before = head - 1;
  return true;
}

ScWorkEntry* summaryOf(ScPhase& ph, int32_t b) {
  ScPhaseWork* w = ph.workArrays;
  for (uint32_t i = 0; w && i < w->entryCount; ++i)
    if (w->entries[i].block == b) return &w->entries[i];
  return nullptr;
}

// Calls f(value, summary of the block before its loop) for every value a
// guarded write inside a predicate-closed loop defines.
template <typename F>
void forEachMaskLoopValue(ScCompileState* state, const Tables& t, F&& f) {
  for (uint32_t v = 0; v < t.valueCount; ++v) {
    const ScInstruction* def = t.values[v].def;
    int32_t before = -1;
    if (!isRealInstruction(def) || !keepsOwnValue(state, def, &before) || before < 0) continue;
    ScPhase* ph = phaseOf(state, def);
    if (ScWorkEntry* e = ph ? summaryOf(*ph, before) : nullptr) f(v, e);
  }
}

bool liveInBit(const ScWorkEntry* e, uint32_t v) {
  return test(e->kill, v) ? test(e->gen, v) : test(e->meet, v);
}

ScWorkEntry* entryOfBlock(ScPhase& ph, int32_t b) {
  ScPhaseWork* w = ph.workArrays;
  if (!w || b < 0 || uint32_t(b) >= ph.blockCount) return nullptr;
  const uint32_t at = ph.blocks[b].workPosition;
  return at < w->entryCount && w->entries[at].block == b ? &w->entries[at] : nullptr;
}


}  // namespace

void scMarkAlphaEmitSource(ScCompileState* state, ScInstruction* reader, uint32_t value) {
  if (!state || !state->program || !reader || (state->versionWord >> 16) != kScProgramPixel) return;
  const Tables t = tablesOf(state);
  if (t.cls > kScClassPredicate) return;
  if (reader->opcode == kOpEmitAlpha) reader->liveFlags |= kScLiveAlphaSource;
  if (!(reader->liveFlags & kScLiveAlphaSource) || value >= t.valueCount) return;
  ScInstruction* def = t.values[value].def;
  if (isRealInstruction(def)) def->liveFlags |= kScLiveAlphaSource;
}

namespace {

// The summary step, with `since` (the block's reads since each id's last
// unconditional write) when the summaries keep it.
void instructionLiveness(ScCompileState* state, ScInstruction* instr, ScWorkEntry* entry,
                         ReadSince* since) {
  if (!state || !state->program || !instr || !entry) return;
  const Tables t = tablesOf(state);
  if (!t.values) return;
  const Operands o = operandsOf(state, instr);
  ScPhase* ph = phaseOf(state, instr);
  const bool recursive = ph && (ph->flags & kScPhaseRecursive);
  const bool keepsOwn = keepsOwnValue(state, instr);
  auto kill = [&](uint32_t v) {
    add(entry->kill, v);
    drop(entry->gen, v);
  };
  if (o.dstFlag && scOpLow(instr->opcode) != kOpItms && !(recursive && t.cls != kScClassPredicate)) {
    for (uint32_t j = 0; j <= o.last; ++j) {
      if (!writesComponent(instr, j)) continue;
      const uint32_t id = componentId(o.dstId, j);
      const uint32_t v = scFindRegisterValue(state, id, instr, 1);
      if (v == kScNone) continue;
      if (keepsOwn) continue;
      kill(v);
      // An element write of an array leaves the other elements alone.
      if (!unconditional(instr) || id >= kScArrayIdBase) continue;
      KillSlot* s = since && since->values == t.valueCount ? since->slot(id) : nullptr;
      if (!s) {
        forEachValueOf(state, id, [&](uint32_t x) {
          if (t.values[x].id == id) kill(x);
        });
        continue;
      }
      // Every value of the id goes into kill once a block; of those in gen
      // only the ones read since the last such write can be there.
      if (!s->killed)
        forEachValueOf(state, id, [&](uint32_t x) {
          if (t.values[x].id == id) add(entry->kill, x);
        });
      s->killed = 1;
      for (uint32_t x = s->read; x < since->values; x = since->next[x]) {
        if (t.values[x].id == id) drop(entry->gen, x);
        since->listed[x] = 0;
      }
      s->read = kScNone;
    }
  }
  if (t.cls == kScClassTemp && o.dstFlag && instr->dst.kind == kScKindRelative)
    forEachSoleDefinition(t, instr, kScValueGrouped, [&](uint32_t v) {
      kill(v);
      forEachValueOf(state, t.values[v].id, kill);
    });
  if (t.cls == kScClassTemp && o.dstFlag && instr->dst.kind == kScKindSpecial1)
    forEachSoleDefinition(t, instr, kScValueFixed, kill);
  forEachInstructionRead(state, instr, o, t.cls, [&](uint32_t v) {
    add(entry->gen, v);
    add(entry->kill, v);
    if (since && v < t.valueCount) since->noteRead(v, t.values[v].id);
    scMarkAlphaEmitSource(state, instr, v);
  });
}

}  // namespace

void scComputeInstructionLiveness(ScCompileState* state, ScInstruction* instr, ScWorkEntry* entry) {
  instructionLiveness(state, instr, entry, nullptr);
}

uint32_t scComputeValueLiveness(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  ScProgram* program = state->program;
  const Tables t = tablesOf(state);
  const uint32_t words = (t.valueCount + 31) / 32;
  const uint32_t setWords = words ? words : 1;
  const uint32_t n = state->phaseCount;
  if (!n) return kScOk;

  uint32_t* order = nullptr;
  {
    void* mem = nullptr;
    if (scAlloc(state->host, n * 4, &mem) != kScOk) return kScOutOfMemory;
    order = static_cast<uint32_t*>(mem);
  }
  for (uint32_t p = 0; p < n; ++p) program->phases[p].onPath = 0;
  uint32_t count = 0;
  uint32_t status = scPhasePreorder(state, 0, order, &count);
  // Phases no call reaches still get their blocks solved, after the others.
  for (uint32_t p = 0; status == kScOk && p < n; ++p)
    if (!program->phases[p].onPath) order[count++] = p;
  for (uint32_t p = 0; p < n; ++p) program->phases[p].onPath = 0;
  for (uint32_t p = 0; status == kScOk && p < n; ++p)
    status = scPrepareWorkArray(state, p, setWords, ScWorkOrder::ReversePreorder);
  uint32_t* boundary = nullptr;
  if (status == kScOk) {
    void* mem = nullptr;
    status = scAlloc(state->host, setWords * 4, &mem);
    boundary = static_cast<uint32_t*>(mem);
    if (boundary) memset(boundary, 0, setWords * 4);
  }
  if (status != kScOk) {
    scFree(state->host, order);
    return kScOutOfMemory;
  }
  {
    // The walk only reads the tables: their reads are looked up by reader.
    const ScValueReadIndex reads(state);
    ReadSince since;
    ReadSince* s = since.build(state, t.valueCount) ? &since : nullptr;
    for (uint32_t p = 0; p < n; ++p) {
      ScPhase& ph = program->phases[p];
      ScPhaseWork* w = ph.workArrays;
      for (uint32_t i = 0; w && i < w->entryCount; ++i) {
        const ScBlock& b = ph.blocks[w->entries[i].block];
        if (b.empty || !b.first || !b.last) continue;
        if (s) ++s->entry;
        for (ScInstruction* in = b.last; in; in = in == b.first ? nullptr : in->prev)
          instructionLiveness(state, in, &w->entries[i], s);
      }
    }
  }
  // A value kept live through its loop is not live before the loop.
  forEachMaskLoopValue(state, t, [](uint32_t v, ScWorkEntry* e) {
    if (!test(e->gen, v)) add(e->kill, v);
  });
  status = scSolveDataFlowBackward(state, order, setWords * 32, boundary, 0);
  scFree(state->host, boundary);
  scFree(state->host, order);
  if (status != kScOk) return status;
  scAdjustLoopLiveness(state);
  forEachMaskLoopValue(state, t, [](uint32_t v, ScWorkEntry* e) {
    if (!test(e->gen, v)) drop(e->meet, v);
  });
  return kScOk;
}

uint32_t scTrimExitLiveness(ScCompileState* state, ScWorkEntry* entry) {
  const Tables t = tablesOf(state);
  if (!t.values || !entry) return 0;
  uint32_t removed = 0;
  for (uint32_t v = 0; v < t.valueCount; ++v) {
    if (!test(entry->meet, v) || test(entry->kill, v)) continue;
    const ScValue& val = t.values[v];
    if (val.def == scPseudoInstruction(kScPseudoEntry)) continue;
    if ((val.flags & kScValueGrouped) && isRealInstruction(val.def) && val.def->writesDest() &&
        val.def->dst.kind == kScKindRelative)
      continue;
    drop(entry->meet, v);
    removed = 1;
  }
  return removed;
}

void scPruneLiveOnEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to) {
  const Tables t = tablesOf(state);
  if (!t.values || !from || !to) return;
  for (uint32_t v = 0; v < t.valueCount; ++v) {
    if (test(from->meet, v) || !liveInBit(to, v)) continue;
    if (!test(to->kill, v))
      drop(to->meet, v);
    else
      t.values[v].groupFlags &= uint8_t(~kScGroupValueSoleDef);
  }
}

void scAddLiveOnBackEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to) {
  const Tables t = tablesOf(state);
  if (!t.values || !from || !to) return;
  for (uint32_t v = 0; v < t.valueCount; ++v)
    if (test(from->meet, v) && !liveInBit(to, v)) add(to->meet, v);
}

void scAdjustLoopLiveness(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || !state->phaseCount) return;
  ScProgram* program = state->program;
  ScPhaseWork* w0 = program->phases[0].workArrays;
  if (!w0 || !w0->entryCount) return;
  if (!scTrimExitLiveness(state, &w0->entries[w0->entryCount - 1])) return;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = ph.workArrays;
    if (!w || !ph.blocks) continue;
    for (uint32_t i = 0; i < w->entryCount; ++i) {
      ph.blocks[w->entries[i].block].workPosition = i;
      ph.blocks[w->entries[i].block].visited = 0;
    }
    for (uint32_t i = w->entryCount; i-- > 1;) {
      ScWorkEntry* e = &w->entries[i];
      const ScBlock& blk = ph.blocks[e->block];
      for (uint32_t k = 0; k < 2; ++k) {
        const int32_t s = blk.succ[k];
        if (s < 0 || uint32_t(s) >= ph.blockCount) continue;
        ScBlock& sb = ph.blocks[s];
        if (isCallBlock(sb)) return;
        ScWorkEntry* se = entryOfBlock(ph, s);
        if (!se) continue;
        scPruneLiveOnEdge(state, e, se);
        if (s < e->block) {
          for (uint32_t m = 0; m < 2; ++m) {
            const int32_t tb = sb.succ[m];
            if (tb < 0 || tb == e->block || uint32_t(tb) >= ph.blockCount || ph.blocks[tb].empty)
              continue;
            scAddLiveOnBackEdge(state, e, entryOfBlock(ph, tb));
          }
        } else if (sb.visited) {
          scAddLiveOnBackEdge(state, e, se);
        }
        sb.visited = 1;
      }
    }
  }
}

struct ScLiveWalk {
  ReadSince since;
};

ScLiveWalk* scBeginLiveWalk(ScCompileState* state) {
  if (!state || !state->program) return nullptr;
  const Tables t = tablesOf(state);
  if (!t.values) return nullptr;
  void* p = nullptr;
  if (scAlloc(state->host, sizeof(ScLiveWalk), &p) != kScOk || !p) return nullptr;
  ScLiveWalk* walk = new (p) ScLiveWalk{};
  if (!walk->since.build(state, t.valueCount)) {
    ScHost* host = state->host;
    walk->~ScLiveWalk();
    scFree(host, p);
    return nullptr;
  }
  return walk;
}

void scLiveWalkNextBlock(ScLiveWalk* walk) {
  if (walk) ++walk->since.entry;
}

void scEndLiveWalk(ScLiveWalk* walk) {
  if (!walk) return;
  ScHost* host = walk->since.host;
  walk->~ScLiveWalk();
  scFree(host, walk);
}

void scStepLiveSetsBack(ScCompileState* state, ScInstruction* instr, ScNodeSet* liveNodes,
                        uint32_t* liveValues, ScLiveWalk* walk) {
  if (!state || !state->program || !instr || !liveNodes || !liveValues) return;
  const Tables t = tablesOf(state);
  if (!t.values) return;
  const Operands o = operandsOf(state, instr);
  ScPhase* ph = phaseOf(state, instr);
  const ScBlock* blk =
      ph && ph->blocks && instr->blockIndex < ph->blockCount ? &ph->blocks[instr->blockIndex] : nullptr;
  auto nodeOf = [&](uint32_t v, uint32_t* node) {
    const uint32_t w = t.values[v].web;
    if (w >= t.webCount) return false;
    *node = t.webs[w].node;
    return true;
  };
  ReadSince* since = walk && walk->since.values == t.valueCount ? &walk->since : nullptr;
  auto makeLive = [&](uint32_t v) {
    add(liveValues, v);
    if (since && v < t.valueCount) since->noteRead(v, t.values[v].id);
    uint32_t node = 0;
    if (nodeOf(v, &node)) scNodeSetAdd(liveNodes, node);
  };
  auto webLive = [&](uint32_t w) {
    for (uint32_t v = t.webs[w].firstValue, steps = 0; v < t.valueCount && steps < t.valueCount;
         v = t.values[v].webNext, ++steps)
      if (test(liveValues, v)) return true;
    return false;
  };

  if (o.dstFlag && !followsRecursiveCall(state, instr) && !keepsOwnValue(state, instr)) {
    for (uint32_t j = 0; j <= o.last; ++j) {
      if (!writesComponent(instr, j)) continue;
      const uint32_t id = componentId(o.dstId, j);
      const uint32_t v = scFindRegisterValue(state, id, instr, 1);
      if (v != kScNone) drop(liveValues, v);
      if (unconditional(instr) && id <= kLastPlainId) {
        // Once every value of the id has left in this block, only those
        // made live since can be there.
        KillSlot* s = since ? since->slot(id) : nullptr;
        if (!s || !s->killed)
          forEachValueOf(state, id, [&](uint32_t x) {
            if (t.values[x].id == id) drop(liveValues, x);
          });
        if (s) {
          s->killed = 1;
          for (uint32_t x = s->read; x < since->values; x = since->next[x]) {
            if (t.values[x].id == id) drop(liveValues, x);
            since->listed[x] = 0;
          }
          s->read = kScNone;
        }
      }
      if (v == kScNone) continue;
      const uint32_t w = t.values[v].web;
      if (w < t.webCount && !webLive(w)) scNodeSetDrop(liveNodes, t.webs[w].node);
    }
    const bool outerBlock = blk && blk->loopDepth == 0;
    if (t.cls == kScClassTemp && outerBlock && instr->dst.kind == kScKindRelative)
      forEachSoleDefinition(t, instr, kScValueGrouped, [&](uint32_t v) {
        uint32_t node = 0;
        if (nodeOf(v, &node)) scNodeSetDrop(liveNodes, node);
      });
    if (t.cls == kScClassTemp && outerBlock && instr->dst.kind == kScKindSpecial1 &&
        !(blk->last && blk->last->opcode == kOpIfAny))
      forEachSoleDefinition(t, instr, kScValueFixed, [&](uint32_t v) {
        uint32_t node = 0;
        if (nodeOf(v, &node)) scNodeSetDrop(liveNodes, node);
      });
  }

  forEachInstructionRead(state, instr, o, t.cls, [&](uint32_t v) {
    makeLive(v);
    if (t.cls == kScClassPredicate) return;
    ScInstruction* def = t.values[v].def;
    if (!isRealInstruction(def) || !isLoadFamily(def->opcode) ||
        def->blockIndex != instr->blockIndex || def->phaseIndex != instr->phaseIndex)
      return;
    if (scFirstUseInstruction(state, def) != instr) return;
    // All components of the load stay live from the load to its first reader.
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t pv = scFindRegisterValue(state, (def->dst.reg & ~3u) | c, def, 1);
      uint32_t node = 0;
      if (pv != kScNone && nodeOf(pv, &node)) scNodeSetAdd(liveNodes, node);
    }
  });
}
