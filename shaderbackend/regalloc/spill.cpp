// Spill costs weighted by loop depth, the predicate spiller (predicate webs
// moved into temporaries, reloaded into short-lived predicates in front of
// their uses) and the temporary spiller (stores to indexed temporary memory
// after each definition, reloads into the reserved register in front of
// each reading issue group).
#include "shaderbackend/regalloc/spill.h"

#include <cstring>
#include <initializer_list>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/move_chains.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kOpMov = 0x80030ca6, kOpFmov = 0x80030c04;
constexpr uint32_t kOpItms = 0x84820e01, kOpItml = 0x84830e00, kOpNop = 0x80401ff8;
constexpr uint32_t kKindHw = 16;       // a register already given as a hardware number
constexpr uint32_t kKindItm = 9;       // indexed temporary memory
constexpr uint32_t kGuardOperand = 5;
constexpr uint32_t kNopRepeat = 6;
// ScDestOperand::componentBits: a predicate definition converted to write a temporary.
constexpr uint8_t kConvertedPredicate = 1u << 5;

bool realInstruction(const ScInstruction* n) { return reinterpret_cast<intptr_t>(n) > 0; }
uint32_t low(const ScInstruction* n) { return scOpLow(n->opcode); }

bool isSampleFamily(uint32_t op) { return op >= 3840 && op <= 4095; }
bool isMemoryLoad(uint32_t op) {
  return op == 0x1810 || op == 0x1811 || op == 0x1814 || op == 0x1815 || op == 0x1818 ||
         op == 0x1819 || (op >= 6272 && op <= 6320);
}
// The result is written when the instruction issues (not by a later return).
bool writesAtIssue(const ScInstruction* n) {
  const uint32_t op = low(n);
  if (isSampleFamily(op) && op != 0x0ff0) return false;
  return !isMemoryLoad(op) && op != scOpLow(kOpItml);
}

uint32_t saturatingAdd(uint32_t a, uint32_t b) {
  const uint64_t s = uint64_t(a) + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s);
}

ScWeb* webs(ScCompileState* state) { return scWebRecords(state->program->curWebTable); }
ScValue* values(ScCompileState* state) { return scValueRecords(state->program->curValueTable); }
ScUse* uses(ScCompileState* state) { return scUseRecords(state->program->curUseTable); }

bool guarded(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }

// The first and last member of n's issue group.
ScInstruction* groupFirst(ScInstruction* n) {
  while (n->prev && n->prev->groupedWithNext()) n = n->prev;
  return n;
}
ScInstruction* groupLast(ScInstruction* n) {
  while (n->groupedWithNext() && n->next) n = n->next;
  return n;
}
bool inGroup(const ScInstruction* n) {
  return n->groupedWithNext() || (n->prev && n->prev->groupedWithNext());
}

}  // namespace

// ---- spill costs ----

uint32_t scSpillWeight(uint32_t depth, uint32_t components) {
  // 256 x 8^depth overflows 32 bits from depth 8 on: the deepest loops are
  // the dearest to spill, never the cheapest.
  if (depth >= 8 || !components) return components ? 0xFFFFFFFFu : 0;
  const uint64_t w = (uint64_t(256) << (3 * depth)) * components;
  return w > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(w);
}

namespace {

struct CostRecord {
  uint32_t web;
  uint32_t crossing;
  uint32_t definition;
  uint32_t open;
  uint32_t live;
  uint32_t crossed;
  uint32_t shortRange;
  uint32_t listed;  // on the list of open records
};

// 1 when the web has a use (other than a guard) at an instruction reached
// through n's chain links.
bool usedAlongChain(ScCompileState* state, uint32_t web, const ScInstruction* n) {
  const ScValue* v = values(state);
  const ScUse* u = uses(state);
  uint32_t bound = 1u << 16;
  for (const ScInstruction* c = n->chainLink; c && bound; c = c->chainLink, --bound)
    for (uint32_t x = webs(state)[web].firstValue; x != kScNone; x = v[x].webNext)
      for (uint32_t k = v[x].firstUse; k != kScNone; k = u[k].nextUse)
        if (u[k].instr == c && u[k].operand != kGuardOperand) return true;
  return false;
}

uint32_t firstWrittenComponent(const ScInstruction* n, uint32_t id) {
  const uint32_t op = low(n);
  // Samples and memory loads write the components of their write mask.
  const uint32_t mask = isSampleFamily(op) || isMemoryLoad(op) ? n->sampleWriteMask() & 15 : 0;
  if (!mask) return id;
  return (id & ~3u) | ((id + uint32_t(__builtin_ctz(mask))) & 3);
}

}  // namespace

uint32_t scComputeSpillCosts(ScCompileState* state, ScInterferenceGraph* graph) {
  const uint32_t count = graph->nodeCount;
  void* p = nullptr;
  if (scAlloc(state->host, (count ? count : 1) * sizeof(CostRecord), &p) != kScOk)
    return kScOutOfMemory;
  CostRecord* rec = static_cast<CostRecord*>(p);
  memset(rec, 0, (count ? count : 1) * sizeof(CostRecord));
  // The records whose range is open, so that a read crossing them visits
  // those alone (a record may stay listed after it closed); without memory
  // for the list every record is visited.
  void* q = nullptr;
  uint32_t* openList = scAlloc(state->host, (count ? count : 1) * 4, &q) == kScOk
                           ? static_cast<uint32_t*>(q)
                           : nullptr;
  uint32_t openCount = 0;
  auto open = [&](CostRecord& r) {
    if (openList && !r.listed) {
      openList[openCount++] = uint32_t(&r - rec);
      r.listed = 1;
    }
    r.open = 1;
  };
  // The costs only read the value tables: their webs are looked up by reader.
  const ScValueReadIndex reads(state);
  for (uint32_t i = 0; i < count; ++i) rec[i].web = graph->nodes[i].web;
  ScProgram* program = state->program;
  const bool predicates = program->currentClass == 1;
  const uint32_t classKind = predicates ? kScKindPredicate : kScKindGeneral;
  const uint32_t webCount = program->curWebTable->count;
  ScWeb* w = webs(state);
  ScValue* v = values(state);
  auto nodeOfWeb = [&](uint32_t web) -> CostRecord* {
    if (web == kScNone || web >= webCount || w[web].node >= count) return nullptr;
    return &rec[w[web].node];
  };
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& phase = program->phases[ph];
    const ScPhaseWork* work = phase.workArrays;
    if (!work) continue;
    for (uint32_t e = 0; e < work->entryCount; ++e) {
      const ScWorkEntry& entry = work->entries[e];
      if (entry.block < 0 || uint32_t(entry.block) >= phase.blockCount) continue;
      ScBlock& block = phase.blocks[entry.block];
      for (uint32_t i = 0; i < count; ++i) rec[i].open = rec[i].listed = 0;
      openCount = 0;
      if (entry.meet)
        for (uint32_t x = 0; x < program->curValueTable->count; ++x)
          if (entry.meet[x / 32] >> (x % 32) & 1)
            if (CostRecord* r = nodeOfWeb(v[x].web)) r->live = r->crossed = 1;
      for (ScInstruction* n = block.last; n; n = n == block.first ? nullptr : n->prev) {
        const uint32_t weight = scSpillWeight(block.loopDepth, n->extraComponents + 1);
        uint32_t mask = 0, ids[3] = {0, 0, 0}, dstFlag = 0, dstId = 0, last = 0;
        scGetClassOperands(state, n, &mask, ids, &dstFlag, &dstId, &last);
        if (dstFlag && n->dst.kind == classKind && low(n) != scOpLow(kOpItms)) {
          const uint32_t id = firstWrittenComponent(n, dstId);
          if (CostRecord* r = nodeOfWeb(scFindValueWeb(state, id, n, 0))) {
            r->shortRange = 0;
            if (r->open) {
              r->open = 0;
              r->shortRange = !r->crossed;
            }
            r->definition = saturatingAdd(r->definition, weight);
            if (!guarded(n)) r->live = 0;
          }
        }
        uint32_t readIds[5];
        uint32_t reads = 0;
        for (uint32_t s = 0; s < 3; ++s)
          if (mask >> s & 1) readIds[reads++] = ids[s];
        if (predicates && guarded(n)) readIds[reads++] = scNodeGuard(n).predReg;
        if (!predicates && low(n) == scOpLow(kOpItms) && n->dst.kind != kKindItm &&
            n->dst.kind == kScKindGeneral)
          readIds[reads++] = n->dst.reg;
        CostRecord* read[5] = {};
        for (uint32_t k = 0; k < reads; ++k) {
          const uint32_t web = scFindValueWeb(state, readIds[k], n, 1);
          read[k] = nodeOfWeb(web);
          if (!read[k] || read[k]->live) continue;
          auto cross = [&](CostRecord& o) {
            if (!o.open || usedAlongChain(state, o.web, n)) return;
            o.crossed = 1;
            o.open = 0;
            o.crossing = saturatingAdd(o.crossing, weight);
          };
          if (!openList) {
            for (uint32_t i = 0; i < count; ++i) cross(rec[i]);
            continue;
          }
          // Each open record is crossed once whatever the order; the closed
          // ones leave the list.
          uint32_t kept = 0;
          for (uint32_t i = 0; i < openCount; ++i) {
            CostRecord& o = rec[openList[i]];
            cross(o);
            if (o.open)
              openList[kept++] = openList[i];
            else
              o.listed = 0;
          }
          openCount = kept;
        }
        for (uint32_t k = 0; k < reads; ++k)
          if (read[k]) {
            read[k]->live = 1;
            open(*read[k]);
          }
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    ScGraphNode& n = graph->nodes[i];
    n.spillCost = rec[i].shortRange ? 0xFFFFFFFFu : saturatingAdd(rec[i].crossing, rec[i].definition);
    if (predicates && n.registerId == kScScratchPredicate) n.spillCost = 0xFFFFFFFFu;
  }
  scFree(state->host, openList);
  scFree(state->host, rec);
  return kScOk;
}

// ---- predicate spilling ----

uint32_t scRewriteSpilledOperand(ScCompileState* state, ScInstruction* instr, uint32_t inPlace,
                                 uint32_t predicate, uint32_t temporary, uint32_t noGroupStep) {
  if (inPlace) {
    instr->src[0].kind = kScKindGeneral;
    instr->src[0].reg = temporary;
    return kScOk;
  }
  ScInstruction* mov = scNewInstructionNode(state);
  if (!mov) return kScOutOfMemory;
  scInitInstructionNode(mov);
  mov->opcode = kOpMov;
  mov->dst.kind = kScKindPredicate;
  mov->dst.reg = predicate;
  mov->src[0].kind = kScKindGeneral;
  mov->src[0].reg = temporary;
  mov->src[0].modifier = kScHwModNone;
  mov->src[1].kind = mov->src[2].kind = kScKindNull;
  mov->extraComponents = 0;
  ScInstruction* position = instr;
  if (noGroupStep) return scLinkInstruction(&position, state, mov, 1);
  return scInsertInstruction(&position, state, mov, 1);
}

uint32_t scIsolateGroupPredicate(ScCompileState* state, ScInstruction* u, uint32_t spilled) {
  ScInstruction* first = groupFirst(u);
  ScInstruction* last = groupLast(u);
  uint32_t b = kScNone;
  // The member that reads b, and through which operand (5: its guard).
  ScInstruction* reader = nullptr;
  uint32_t readerOperand = 0;
  for (ScInstruction* r = first; r && b == kScNone; r = r == last ? nullptr : r->next) {
    if (r->isBranch()) return kScOk;
    if (r == u) continue;
    auto candidate = [&](uint32_t id) {
      return id >= 1 && id < kScReloadPredicateFirst && id != spilled && id != 6144 && id != 6148;
    };
    for (uint32_t k = 0; k < 3; ++k)
      if (r->src[k].kind == kScKindPredicate && candidate(r->src[k].reg)) {
        b = r->src[k].reg;
        readerOperand = k;
      }
    if (b == kScNone && guarded(r) && candidate(scNodeGuard(r).predReg)) {
      b = scNodeGuard(r).predReg;
      readerOperand = 5;
    }
    if (b != kScNone) reader = r;
  }
  if (b == kScNone) return kScOk;
  ScInstruction* save = scNewInstructionNode(state);
  ScInstruction* back = save ? scNewInstructionNode(state) : nullptr;
  if (!back) return kScOutOfMemory;
  for (ScInstruction* m : {save, back}) {
    scInitInstructionNode(m);
    m->opcode = kOpMov;
    m->dst.kind = m->src[0].kind = kScKindPredicate;
    m->src[1].kind = m->src[2].kind = kScKindNull;
  }
  save->dst.reg = kScScratchPredicate;
  save->src[0].reg = b;
  back->dst.reg = b;
  back->src[0].reg = kScScratchPredicate;
  ScInstruction* pos = u;
  if (scLinkInstruction(&pos, state, save, 1) != kScOk) return kScOutOfMemory;
  // The value of b is read by the saving move now, not by the member.
  scReplaceValueUse(state, reader, readerOperand, save, 0, 0, 0);
  pos = u;
  if (scLinkInstruction(&pos, state, back, 0) != kScOk) return kScOutOfMemory;
  for (ScInstruction* r = first; r; r = r == last ? nullptr : r->next) {
    for (ScOperand& s : r->src)
      if (s.kind == kScKindPredicate && s.reg == b) s.reg = kScScratchPredicate;
    if (guarded(r) && scNodeGuard(r).predReg == b) scNodeGuard(r).predReg = kScScratchPredicate;
  }
  return kScOk;
}

namespace {

// 1 when `n` reads (source of type 2 or guard) a value of `web`.
bool readsWeb(ScCompileState* state, const ScInstruction* n, uint32_t web) {
  for (const ScOperand& s : n->src)
    if (s.kind == kScKindPredicate && scFindValueWeb(state, s.reg, n, 1) == web) return true;
  return guarded(n) && scFindValueWeb(state, scNodeGuard(n).predReg, n, 1) == web;
}
bool touchesPredicate(ScCompileState* state, const ScInstruction* n) {
  if (n->writesDest() && n->dst.kind == kScKindPredicate &&
      scLookupRegisterValue(state, n->dst.reg, n, 0) != kScNone)
    return true;
  for (const ScOperand& s : n->src)
    if (s.kind == kScKindPredicate && scLookupRegisterValue(state, s.reg, n, 1) != kScNone)
      return true;
  return guarded(n) && scLookupRegisterValue(state, scNodeGuard(n).predReg, n, 1) != kScNone;
}

// The next reload predicate id: one above the highest in use.
uint32_t firstFreshPredicate(ScCompileState* state) {
  uint32_t next = kScReloadPredicateFirst;
  const ScValue* v = values(state);
  for (uint32_t x = 0; x < state->program->curValueTable->count; ++x)
    if (v[x].id >= kScReloadPredicateFirst && v[x].id < kScScratchPredicate && v[x].id + 1 > next)
      next = v[x].id + 1;
  return next;
}

// Rewrites the uses of one run to read predicate p.
void renameRun(ScInstruction* const* run, uint32_t n, uint32_t spilled, uint32_t p) {
  for (uint32_t i = 0; i < n; ++i) {
    ScInstruction* u = run[i];
    if (u->writesDest() && u->dst.kind == kScKindPredicate && u->dst.reg == spilled) u->dst.reg = p;
    for (ScOperand& s : u->src)
      if (s.kind == kScKindPredicate && s.reg == spilled) s.reg = p;
    ScInstruction* last = groupLast(u);
    for (ScInstruction* m = groupFirst(u); m; m = m == last ? nullptr : m->next)
      if (guarded(m) && scNodeGuard(m).predReg == spilled) scNodeGuard(m).predReg = p;
  }
}

// The reload in front of the run that ends at u (its earliest use).
uint32_t reloadRun(ScCompileState* state, ScInstruction* u, bool onlyUse, uint32_t spilled,
                   uint32_t t, uint32_t p) {
  if (inGroup(u)) {
    const uint32_t st = scIsolateGroupPredicate(state, u, spilled);
    if (st != kScOk) return st;
  }
  const bool move = low(u) == scOpLow(kOpMov) || low(u) == scOpLow(kOpFmov);
  const bool readsAsSource = u->src[0].kind == kScKindPredicate && u->src[0].reg == spilled;
  if (move && onlyUse && readsAsSource) {
    const uint32_t g = scNodeGuard(u).predReg;
    const bool selfGuarded = guarded(u) && (g == spilled || g == kScScratchPredicate);
    const uint32_t st = scRewriteSpilledOperand(state, u, selfGuarded ? 0 : 1, p, t, 0);
    // A group member now reads one more temporary: the group may no longer fit.
    if (st == kScOk && !selfGuarded && inGroup(u)) return scRenumberGroupRegisters(state, u);
    return st;
  }
  const bool guardUse = guarded(u) && scNodeGuard(u).predReg == spilled && !readsAsSource;
  if (guardUse && scNodeGuard(u).predReg >= kScReloadPredicateFirst) return kScOk;
  return scRewriteSpilledOperand(state, u, 0, p, t, 0);
}

}  // namespace

uint32_t scSpillPredicates(ScCompileState* state, ScInterferenceGraph* graph) {
  ScProgram* program = state->program;
  program->flagByte |= kScProgramPredicatesSpilled;
  const uint32_t useCount = program->curUseTable->count;
  void* p = nullptr;
  if (scAlloc(state->host, (useCount ? useCount : 1) * sizeof(ScInstruction*), &p) != kScOk)
    return kScOutOfMemory;
  ScInstruction** run = static_cast<ScInstruction**>(p);
  uint32_t fresh = firstFreshPredicate(state);
  uint32_t st = kScOk;
  ScWeb* w = webs(state);
  ScValue* v = values(state);
  ScUse* us = uses(state);
  // The definitions are converted after every use is rewritten, so the
  // lookups above keep seeing the program's predicates.
  for (uint32_t i = 0; i < graph->nodeCount && st == kScOk; ++i) {
    const ScGraphNode& node = graph->nodes[i];
    if (!(node.state & kScNodeSpilled)) continue;
    const uint32_t t = kScPredicateSpillBase + state->spillCounter++;
    const uint32_t web = node.web, spilled = node.registerId;
    uint32_t n = 0;
    for (uint32_t k = w[web].firstWebUse; k != kScNone && st == kScOk; k = us[k].nextWebUse) {
      ScInstruction* u = us[k].instr;
      if (!realInstruction(u) || n >= useCount) continue;
      run[n++] = u;
      ScInstruction* found = nullptr;
      ScBlock* block = scNodeBlock(state, u);
      for (ScInstruction* x = u; block && x != block->first && x->prev;) {
        x = x->prev;
        if (touchesPredicate(state, x)) {
          found = x;
          break;
        }
      }
      if (found && readsWeb(state, found, web) && us[k].nextWebUse != kScNone) continue;
      st = reloadRun(state, u, n == 1, spilled, t, fresh);
      if (st == kScOk) renameRun(run, n, spilled, fresh);
      ++fresh;
      n = 0;
    }
    if (st == kScOk) {
      for (uint32_t x = w[web].firstValue; x != kScNone && st == kScOk; x = v[x].webNext) {
        ScInstruction* d = v[x].def;
        if (!realInstruction(d)) continue;
        d->dst.kind = kScKindGeneral;
        d->dst.reg = t;
        d->dst.componentBits |= kConvertedPredicate;
        if (inGroup(d)) {
          // Group members that read this predicate get it back from t.
          d->predicateResult = fresh++;
          st = scRenumberGroupRegisters(state, d);
        }
      }
    }
  }
  scFree(state->host, run);
  return st;
}

// ---- spilling temporaries ----

void scMarkSpilledTemps(ScInterferenceGraph* graph, uint32_t budget) {
  for (uint32_t i = 0; i < graph->nodeCount; ++i) {
    ScGraphNode& n = graph->nodes[i];
    if ((n.state & kScNodeSpilled) || (n.colour >= 0 && uint32_t(n.colour) < budget)) continue;
    n.state |= kScNodeSpilled;
    if (!(n.valueFlags & kScValueVector)) continue;
    int32_t members[4];
    scFindGroupNodes(graph, n.group, members);
    for (int32_t m : members)
      if (m >= 0) graph->nodes[m].state |= kScNodeSpilled;
  }
}

namespace {

struct TempSpill {
  ScCompileState* state;
  ScInterferenceGraph* graph;
  uint32_t budget;
  uint32_t spilledNodes;  // spill slots 20 .. 20 + spilledNodes - 1
  uint32_t highestSlot;   // one above the highest slot used
};

// A short-save slot: operand positions below 20 stay as they are, larger
// ones go above every spill slot.
uint32_t shortSlot(const TempSpill& s, uint32_t position) {
  return position < kScFirstSpillSlot ? position : kScFirstSpillSlot + s.spilledNodes + position -
                                                       kScFirstSpillSlot;
}

// Hardware components the operands of n's issue group occupy, and the
// operand position of the first operand reading temporary R (-1 none).
struct GroupScan {
  uint64_t used[4] = {0, 0, 0, 0};
  int32_t position = -1;
  int32_t rewritten = -1;  // register an operand of the group already reads R from
  uint32_t operands = 0;   // operand positions of the group
};

void markUsed(GroupScan* g, uint32_t c) {
  if (c < 256) g->used[c % 4] |= uint64_t(1) << (c / 4);
}
bool isUsed(const GroupScan& g, uint32_t c) { return c >= 256 || (g.used[c % 4] >> (c / 4) & 1); }

// Components an instruction writes: dot products and reductions the first,
// the 32-bit multiplies two, samples and memory loads their write mask.
bool writesComponent(const ScInstruction* n, uint32_t c) {
  const uint32_t op = low(n);
  if (op == 0x0802 || op == 0x0882 || op == 0x0883 || op == 0x11A0 || op == 0x11B0) return c == 0;
  if (op == 0x0400) return c < 2;
  if (isSampleFamily(op) || isMemoryLoad(op)) return n->sampleWriteMask() >> c & 1;
  return true;
}

uint32_t componentOf(uint32_t id, uint32_t c) { return (id & ~3u) | ((id + c) & 3); }

void scanGroup(TempSpill& s, ScInstruction* d, uint32_t R, GroupScan* out) {
  ScInstruction* first = groupFirst(d);
  ScInstruction* last = groupLast(d);
  uint32_t position = 0;
  for (ScInstruction* n = first; n; n = n == last ? nullptr : n->next) {
    // One operand: every component it covers is recorded; a temporary
    // operand naming R gives the save slot, a rewritten one whose old id
    // covers R gives the register it already reads R from.
    auto look = [&](const auto& o, uint32_t width, uint32_t isUse, bool dst) {
      if (o.kind != kScKindGeneral && o.kind != kKindHw) return;
      for (uint32_t c = 0; c < width && c < 4; ++c) {
        if (dst && !writesComponent(n, c)) continue;
        ScHwOperand q{o.kind, componentOf(o.reg, c)};
        ScHwRegister hw{};
        if (scOperandHwRegister(s.state, &q, n, isUse, &hw) && hw.cls == kScHwClassGeneral)
          markUsed(out, hw.number);
        if (o.kind == kScKindGeneral && componentOf(o.reg, c) == R && out->position < 0)
          out->position = int32_t(position);
        if (o.kind == kKindHw && componentOf(scSpilledOperandOldId(o), c) == R &&
            out->rewritten < 0)
          out->rewritten = int32_t(componentOf(o.reg, c));
      }
      ++position;
    };
    const uint32_t width = n->extraComponents + 1;
    for (const ScOperand& o : n->src) look(o, (o.latencyFlags & kScOperandScalar) ? 1 : width, 1, false);
    if (n->writesDest()) look(n->dst, width, 0, true);
  }
  out->operands = position;
  scSelectRegisterClass(s.state, kScClassTemp);
}

// The reload register at n and the slot of the borrowed register's save
// (-1: nothing borrowed). *reg is kScNone when nothing can be had.
int32_t chooseReload(TempSpill& s, ScInstruction* n, uint32_t R, bool vector, uint32_t* reg) {
  GroupScan g;
  scanGroup(s, n, R, &g);
  if (g.rewritten >= 0) {
    *reg = vector ? uint32_t(g.rewritten) & ~3u : uint32_t(g.rewritten);
    return *reg < s.budget && g.position >= 0 ? int32_t(shortSlot(s, uint32_t(g.position))) : -1;
  }
  const uint32_t b = s.budget;
  if (!vector) {
    for (uint32_t c = b; c < b + 4; ++c)
      if (!isUsed(g, c)) {
        *reg = c;
        return -1;
      }
  } else if (!isUsed(g, b) && !isUsed(g, b + 1) && !isUsed(g, b + 2) && !isUsed(g, b + 3)) {
    *reg = b;
    return -1;
  }
  // Every reserved component is taken: borrow a low register, which is
  // saved in front and restored behind whatever it holds there.
  // No operand reads R as a temporary: the position after the group's last
  // operand, which no operand's save uses.
  const uint32_t slot = shortSlot(s, g.position >= 0 ? uint32_t(g.position) : g.operands);
  if (!vector) {
    for (uint32_t c = 0; c < 128 && c < b; ++c)
      if (!isUsed(g, c)) {
        *reg = c;
        return int32_t(slot);
      }
  } else {
    for (uint32_t c = 0; c + 4 <= b; c += 4)
      if (!isUsed(g, c) && !isUsed(g, c + 1) && !isUsed(g, c + 2) && !isUsed(g, c + 3)) {
        *reg = c;
        return int32_t(slot);
      }
  }
  *reg = kScNone;
  return -1;
}

// An ITMS (store) or ITML (load) of hardware component `reg` and `slot`,
// linked before or after `at`; the spill list rebases its slot later.
ScInstruction* itm(TempSpill& s, bool store, uint32_t reg, uint32_t slot, ScInstruction* at,
                   uint32_t before) {
  ScInstruction* n = scNewInstructionNode(s.state);
  if (!n) return nullptr;
  scInitInstructionNode(n);
  n->opcode = store ? kOpItms : kOpItml;
  n->extraComponents = 0;
  if (store) {
    n->dst.kind = kKindItm;
    n->dst.reg = 0;
    n->src[0].kind = kKindHw;
    n->src[0].reg = reg;
  } else {
    n->dst.kind = kKindHw;
    n->dst.reg = reg;
    n->src[0].kind = kKindItm;
    n->src[0].reg = 0;
  }
  n->src[1].kind = kScKindImmediate;
  n->src[1].reg = slot;
  n->src[2].kind = kScKindNull;
  ScInstruction* pos = at;
  if (scInsertInstruction(&pos, s.state, n, before) != kScOk) return nullptr;
  n->flowChain = s.state->program->spillList;
  s.state->program->spillList = n;
  if (slot + 1 > s.highestSlot) s.highestSlot = slot + 1;
  return n;
}

ScInstruction* nop(TempSpill& s, ScInstruction* after) {
  ScInstruction* n = scNewInstructionNode(s.state);
  if (!n) return nullptr;
  scInitInstructionNode(n);
  n->opcode = kOpNop;
  n->src[0].kind = kScKindImmediate;
  n->src[0].reg = kNopRepeat;
  n->src[1].kind = n->src[2].kind = kScKindNull;
  n->dst.kind = kScKindNull;
  ScInstruction* pos = after;
  return scInsertInstruction(&pos, s.state, n, 0) == kScOk ? n : nullptr;
}

// Whether operand `o` names spilled node R: a vector node's operands are
// those in R's register, an ordinary node's those of R itself.
template <typename Operand>
bool namesNode(const Operand& o, uint32_t R, bool vector) {
  return o.kind == kScKindGeneral && (vector ? (o.reg & ~3u) == (R & ~3u) : o.reg == R);
}

// Rewrites operand `o` to hardware component r, the reload register of R:
// the operand keeps its offset to R inside the register, and its old id.
template <typename Operand>
void rewrite(Operand* o, uint32_t R, uint32_t r) {
  scSpilledOperandOldId(*o) = o->reg;
  o->kind = kKindHw;
  o->reg = (r & ~3u) | ((r + o->reg - R) & 3);
}

// The store of a guarded definition carries the same guard: it reads the
// predicate value the definition reads, so that value gets a use by the
// store and the store's guard maps to the same predicate register.
uint32_t guardUse(ScCompileState* state, const ScInstruction* d, ScInstruction* store) {
  scSelectRegisterClass(state, kScClassPredicate);
  uint32_t st = kScOk;
  const uint32_t value = scLookupRegisterValue(state, scNodeGuard(d).predReg, d, 1);
  if (value != kScNone) {
    const uint32_t use = scFillUseRecord(state->program->curUseTable, store, kGuardOperand, 0);
    st = scNewUseRecord(state);
    if (st == kScOk) scAppendValueUse(state, 0, value, use);
  }
  scSelectRegisterClass(state, kScClassTemp);
  return st;
}

uint32_t spillNode(TempSpill& s, uint32_t node) {
  ScCompileState* state = s.state;
  const ScGraphNode& gn = s.graph->nodes[node];
  const uint32_t R = gn.registerId;
  const uint32_t p = gn.valueFlags >> kScValueOffsetShift & 0x1FF & 3;
  const bool vector = gn.valueFlags & kScValueVector;
  const uint32_t slot = state->spillCounter;
  ScWeb& web = webs(state)[gn.web];
  ScValue* v = values(state);
  ScUse* us = uses(state);
  for (uint32_t x = web.firstValue; x != kScNone; x = v[x].webNext) {
    if (v[x].firstUse == kScNone) continue;
    ScInstruction* d = v[x].def;
    if (!realInstruction(d)) d = state->program->phases[0].first;
    if (!d) continue;
    uint32_t reg;
    const bool multi = vector && d->extraComponents > 0;
    const int32_t g = chooseReload(s, d, R, multi, &reg);
    if (reg == kScNone) return kScLimit;
    const uint32_t r = reg + (vector && !multi ? 0 : p);
    if (g >= 0 && !itm(s, true, r, uint32_t(g), groupFirst(d), 1)) return kScOutOfMemory;
    ScInstruction* after = groupLast(d);
    if (writesAtIssue(d)) {
      if (d->groupedWithNext() && d->next && d->next->isBranch())
        d->groupFlags &= uint8_t(~(kScGroupNext | kScGroupPair | (1u << 3)));
      after = nop(s, groupLast(d));
      if (!after) return kScOutOfMemory;
    }
    ScInstruction* store = itm(s, true, r, slot, after, 0);
    if (!store) return kScOutOfMemory;
    store->predicates[0] = scNodeGuard(d);
    store->predicates[3] = d->predicates[3];
    if (guarded(d) && guardUse(state, d, store) != kScOk) return kScOutOfMemory;
    ScInstruction* wait = nop(s, store);
    if (!wait) return kScOutOfMemory;
    if (g >= 0 && !itm(s, false, r, uint32_t(g), wait, 0)) return kScOutOfMemory;
    if (namesNode(d->dst, R, vector)) rewrite(&d->dst, R, r);
  }
  for (uint32_t k = web.firstWebUse; k != kScNone; k = us[k].nextWebUse) {
    ScInstruction* u = us[k].instr;
    if (!realInstruction(u)) continue;
    bool first = true;
    ScInstruction* gf = groupFirst(u);
    ScInstruction* gl = groupLast(u);
    for (uint32_t e = web.firstWebUse; e != k; e = us[e].nextWebUse)
      for (ScInstruction* m = gf; m && realInstruction(us[e].instr);
           m = m == gl ? nullptr : m->next)
        if (m == us[e].instr) first = false;
    uint32_t reg;
    const bool multi = vector && u->extraComponents > 0;
    const int32_t g = chooseReload(s, u, R, multi, &reg);
    if (reg == kScNone) return kScLimit;
    const uint32_t r = reg + (vector && !multi ? 0 : p);
    for (ScOperand& o : u->src)
      if (namesNode(o, R, vector)) rewrite(&o, R, r);
    if (!first) continue;
    ScInstruction* load = itm(s, false, r, slot, gf, 1);
    if (!load) return kScOutOfMemory;
    if (g >= 0) {
      if (!itm(s, true, r, uint32_t(g), load, 1)) return kScOutOfMemory;
      if (!itm(s, false, r, uint32_t(g), gl, 0)) return kScOutOfMemory;
    }
  }
  ++state->spillCounter;
  return kScOk;
}

}  // namespace

uint32_t scSpillTempRegisters(ScCompileState* state, ScInterferenceGraph* graph, uint32_t budget) {
  scMarkSpilledTemps(graph, budget);
  state->spillCounter = kScFirstSpillSlot;
  TempSpill s{state, graph, budget, 0, 0};
  for (uint32_t i = 0; i < graph->nodeCount; ++i)
    if (graph->nodes[i].state & kScNodeSpilled) ++s.spilledNodes;
  for (uint32_t pass = 0; pass < 2; ++pass)
    for (uint32_t i = 0; i < graph->nodeCount; ++i) {
      const ScGraphNode& n = graph->nodes[i];
      if (!(n.state & kScNodeSpilled) || bool(n.valueFlags & kScValueVector) != (pass == 0))
        continue;
      const uint32_t st = spillNode(s, i);
      if (st != kScOk) return st;
    }
  if (s.highestSlot > state->spillCounter) state->spillCounter = s.highestSlot;
  return kScOk;
}
