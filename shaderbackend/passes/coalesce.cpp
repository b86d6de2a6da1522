// Move coalescing. A copy d <- s between a token register and a translation
// temporary disappears when every definition of s's web can write d instead
// and every reader of the web can read d: the web is renamed, the copy
// becomes d <- d, and a final sweep removes self-copies.
//
// The value tables are built once at the start; renames are not entered in
// them, so every copy is judged on the tables as they were, and a copy whose
// web, readers or definitions an earlier rename touched is left alone. A
// rename is only made where it keeps every value: the webs have real
// definitions in the copy's phase, no reader is the program's exit or an
// implicit read, and no definition of the web can run between the copy and
// a reader of d.
#include "shaderbackend/passes/coalesce.h"

#include <unordered_set>
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::realNode;

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kIb = 0x86061912, kSel = 0x80070200,
                   kSampEx = 0x80260ff0;
constexpr uint32_t kTempFirst = 0x1000, kTempLast = 0x4FFF, kTokenLast = 0x0FFF;
constexpr uint32_t kUseIndex = 4;

bool failed(uint32_t status) { return int32_t(status) < 0; }
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool isTemp(uint32_t id) { return id >= kTempFirst && id <= kTempLast; }

bool guarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed == 1) return true;
  return false;
}
bool isVector(const ScInstruction* n) { return n->extraComponents != 0; }
// Vector words that still write one component: the multiply-accumulates.
bool writesOneComponent(const ScInstruction* n) {
  const uint32_t l = low(n);
  const uint32_t m = l & ~0x0400u;
  return m == 0x0882 || m == 0x0883 || l == 0x0802 || l == 0x0500;
}
bool isSampling(const ScInstruction* n) {
  return low(n) >= 0x0F00 && low(n) <= 0x0FFF && n->opcode != kSampEx;
}
bool isLoad(const ScInstruction* n) { return low(n) >= 0x1000 && low(n) <= 0x1107; }
bool isFlow(const ScInstruction* n) {
  return n->isBranch() || n->flowKind != 0 || (low(n) >= 0x1900 && low(n) <= 0x19FF);
}

// Component k of a write or read window that starts at id.
uint32_t windowId(uint32_t id, uint32_t k) { return (id & ~3u) | ((id + k) & 3u); }

// The class-0 register ids of `n`'s sources and destination.
struct ClassOperands {
  uint32_t mask = 0, ids[3] = {}, dstFlag = 0, dstId = 0, count = 0;
  ClassOperands(ScCompileState* state, const ScInstruction* n) {
    scGetClassOperands(state, n, &mask, ids, &dstFlag, &dstId, &count);
  }
};

// 1 when `n` reads general register `id` through a type-0 source.
bool readsGeneral(ScCompileState* state, const ScInstruction* n, uint32_t id) {
  const ClassOperands o(state, n);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(o.mask >> i & 1) || n->src[i].kind != kScKindGeneral) continue;
    const bool scalar = (n->src[i].latencyFlags & kScOperandScalar) || !isVector(n);
    const uint32_t width = scalar ? 0 : n->extraComponents;
    for (uint32_t k = 0; k <= width && k < 4; ++k)
      if (windowId(n->src[i].reg, k) == id) return true;
  }
  return false;
}
// 1 when `n` writes general register `id` (a component of its write).
bool writesGeneral(ScCompileState* state, const ScInstruction* n, uint32_t id) {
  const ClassOperands o(state, n);
  if (!o.dstFlag || n->dst.kind != kScKindGeneral) return false;
  for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k)
    if (windowId(n->dst.reg, k) == id) return true;
  return false;
}

using Tables = ScValueView;

// The pass's memory of what it changed, and the copy being coalesced (whose
// own web a reader's rename must never take).
struct PassState {
  std::unordered_set<const ScInstruction*> touched;
  const ScInstruction* copy = nullptr;
};
PassState* gPass = nullptr;  // the compile lock keeps one pass at a time

bool touched(const ScInstruction* n) { return gPass && gPass->touched.count(n); }
void touch(const ScInstruction* n) {
  if (gPass) gPass->touched.insert(n);
}

bool isCopyCandidate(const ScInstruction* n) {
  if (n->opcode != kFmov || n->dst.kind != kScKindGeneral || n->src[0].kind != kScKindGeneral)
    return false;
  if (isVector(n) || n->src[0].modifier != 0 || scDestModifierBits(*n) != 0) return false;
  if (n->dst.relBase != -1 || n->src[0].relBase != -1 || guarded(n)) return false;
  const uint32_t d = n->dst.reg, s = n->src[0].reg;
  return (isTemp(d) && s <= kTokenLast) || (isTemp(s) && d < kTempFirst);
}

bool isSelfCopy(const ScInstruction* n) {
  if (n->opcode != kFmov && n->opcode != kMov) return false;
  if (n->dst.reg != n->src[0].reg || n->dst.kind != n->src[0].kind) return false;
  if (n->dst.kind == kScKindFixed62 || n->src[0].modifier != 0) return false;
  if (n->dst.relBase != -1 || n->src[0].relBase != -1) return false;
  // Saturate and bias-and-scale change the value: such a copy stays.
  const uint32_t mods = scDestModifierBits(*n);
  if (mods != 0 && mods != 2) return false;
  if ((n->passFlags1 & kScKeepInstruction) || n->predicates[3].predUsed == 1) return false;
  if (n->opcode == kFmov && scDestScaleCode(*n) != 0) return false;
  if (n->groupFlags & (kScGroupNext | kScGroupPair)) return false;
  return true;
}

template <typename F>
void forEachBlock(ScCompileState* state, F f) {
  ScProgram* program = state->program;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    if (!phase.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b)
      if (!phase.blocks[b].skip) f(p, b, phase.blocks[b]);
  }
}

ScBlock* blockOf(ScCompileState* state, uint32_t phase, uint32_t block) {
  if (phase >= state->phaseCount) return nullptr;
  ScPhase& ph = state->program->phases[phase];
  if (!ph.blocks || block >= ph.blockCount) return nullptr;
  return &ph.blocks[block];
}

// Renames web `web` (of register s) into d: every definition writes d, and
// every read of s by its uses reads d.
void renameWeb(const Tables& t, const std::vector<uint32_t>& values, uint32_t s, uint32_t d) {
  std::vector<uint32_t> uses;
  for (uint32_t v : values) {
    ScInstruction* def = t.values[v].def;
    def->dst.reg = d;
    touch(def);
    t.valueUses(v, &uses);
    for (uint32_t u : uses) {
      ScInstruction* reader = t.uses[u].instr;
      if (t.uses[u].operand == kUseIndex) {
        if (reader->dst.reg == s) reader->dst.reg = d;
      } else {
        for (ScOperand& o : reader->src)
          if (o.reg == s && (o.kind == kScKindGeneral || o.kind == kScKindRelative)) o.reg = d;
      }
      touch(reader);
    }
  }
}

// 1 when every use of the web's values is a source or index read that a
// rename can follow; sets *vectorReader when one reads the web as a vector.
bool usesRenamable(const Tables& t, const std::vector<uint32_t>& values, uint32_t s, uint32_t phase,
                   bool* vectorReader, std::vector<const ScInstruction*>* readers) {
  std::vector<uint32_t> uses;
  for (uint32_t v : values) {
    if (!t.valueUses(v, &uses)) return false;
    for (uint32_t u : uses) {
      const ScUse& use = t.uses[u];
      const ScInstruction* r = use.instr;
      if (!realNode(r) || r->phaseIndex != phase || touched(r)) return false;
      if (isVector(r)) *vectorReader = true;
      if (use.operand < 3) {
        const ScOperand& o = r->src[use.operand];
        if (o.reg != s || (o.kind != kScKindGeneral && o.kind != kScKindRelative)) return false;
      } else if (use.operand == kUseIndex) {
        if (r->dst.reg != s || (r->dst.kind != kScKindRelative && r->dst.kind != kScKindSpecial1))
          return false;
      } else {
        return false;
      }
      if (readers) readers->push_back(r);
    }
  }
  return true;
}

// Tries to coalesce one copy candidate.
void coalesceCopy(ScCompileState* state, ScInstruction* copy) {
  const uint32_t d = copy->dst.reg, s = copy->src[0].reg;
  const bool upward = isTemp(s) && d < kTempFirst;
  const Tables t(state);

  // d has one value, the copy's, and it is read.
  const uint32_t dv = scFindRegisterValue(state, d, copy, 1);
  if (dv == kScNone || dv >= t.valueCount) return;
  int32_t cursor = -1;
  for (uint32_t x = scNextValueById(state, d, &cursor); x != kScNone;
       x = scNextValueById(state, d, &cursor))
    if (x != dv) return;
  if (t.values[dv].firstUse == kScNone) return;
  // A vector reader of d may take the temporaries that already hold the
  // copied values instead.
  if (!upward) {
    std::vector<uint32_t> uses;
    if (!t.valueUses(dv, &uses)) return;
    for (uint32_t u : uses)
      if (realNode(t.uses[u].instr) && isVector(t.uses[u].instr)) {
        if (scCoalesceVectorCopies(state, copy)) return;
        break;
      }
  }

  uint32_t sv = kScNone, su = kScNone;
  if (!scFindValueUse(state, s, copy, &sv, &su) || sv >= t.valueCount) return;
  const uint32_t web = t.values[sv].web;
  std::vector<uint32_t> values;
  if (!t.webValues(web, &values)) return;

  // The definitions.
  bool refused = false;
  for (uint32_t v : values) {
    ScInstruction* def = t.values[v].def;
    if (!realNode(def) || def == copy) return;
    if (isSampling(def) || isLoad(def)) refused = true;
    if (def->phaseIndex != copy->phaseIndex) refused = true;
    if (upward && def->blockIndex != copy->blockIndex) refused = true;
    if (isVector(def) && !writesOneComponent(def)) refused = true;
    if (guarded(def) || touched(def)) refused = true;
    if (def->dst.kind != kScKindGeneral || def->dst.reg != s || def->dst.relBase != -1)
      refused = true;
  }

  // The readers.
  bool vectorReader = false;
  std::vector<const ScInstruction*> readers;
  if (!usesRenamable(t, values, s, copy->phaseIndex, &vectorReader, &readers)) return;
  if (upward)
    for (const ScInstruction* r : readers)
      if (r->blockIndex != copy->blockIndex) return;
  if (vectorReader) {
    if (!upward) scCoalesceVectorCopies(state, copy);
    return;
  }
  if (refused) return;

  // No definition of the web may run between the copy and a reader of d:
  // every reader of d follows the copy in its block, and no definition of
  // the web lies between them (in the upward direction none follows it).
  ScBlock* block = blockOf(state, copy->phaseIndex, copy->blockIndex);
  if (!block) return;
  std::unordered_set<const ScInstruction*> defs, dReaders;
  for (uint32_t v : values) defs.insert(t.values[v].def);
  std::vector<uint32_t> dUses;
  if (!t.valueUses(dv, &dUses)) return;
  for (uint32_t u : dUses) {
    const ScInstruction* r = t.uses[u].instr;
    if (!realNode(r)) {
      if (!upward) return;  // a temporary read at the exit: leave it
      continue;
    }
    if (!upward && (r->phaseIndex != copy->phaseIndex || r->blockIndex != copy->blockIndex)) return;
    if (!upward) dReaders.insert(r);
  }
  for (ScInstruction* n = copy == block->last ? nullptr : copy->next; n;
       n = n == block->last ? nullptr : n->next) {
    dReaders.erase(n);
    if (defs.count(n) && (upward || !dReaders.empty())) return;
    if (!upward && dReaders.empty()) break;
  }
  if (!dReaders.empty()) return;

  // Definitions in the copy's block come before it and make room for d.
  for (uint32_t v : values) {
    ScInstruction* def = t.values[v].def;
    if (def->blockIndex != copy->blockIndex) continue;
    if (!scPrepareDefinitionForRename(state, copy, def, copy->blockIndex, copy->phaseIndex)) return;
  }
  if (s == d || !scCheckCoalesceConflicts(state, web, copy->blockIndex, copy)) return;

  renameWeb(t, values, s, d);
  copy->src[0].reg = d;
  copy->dst.reg = d;
  touch(copy);
}

}  // namespace

uint32_t scRenameWebToFreshRegister(ScCompileState* state, ScInstruction* reader, uint32_t id) {
  if (!state || !state->program || !reader) return 0;
  const uint32_t web = scFindValueWeb(state, id, reader, 1);
  const Tables t(state);
  std::vector<uint32_t> values;
  if (web == kScNone || !t.webValues(web, &values) || values.size() != 1) return 0;
  ScInstruction* def = t.values[values[0]].def;
  if (!realNode(def) || isVector(def) || touched(def) || (gPass && def == gPass->copy)) return 0;
  if (def->opcode == kSel && def->src[2].kind == kScKindGeneral) return 0;
  if (def->dst.kind != kScKindGeneral || def->dst.reg != id || def->dst.relBase != -1) return 0;
  std::vector<uint32_t> uses;
  if (!t.valueUses(values[0], &uses)) return 0;
  for (uint32_t u : uses) {
    const ScUse& use = t.uses[u];
    if (!realNode(use.instr) || isVector(use.instr) || use.operand >= 3 || touched(use.instr))
      return 0;
    const ScOperand& o = use.instr->src[use.operand];
    if (o.kind != kScKindGeneral || o.reg != id) return 0;
  }
  ++state->program->freshIdCounter;
  const uint32_t fresh = 4 * state->program->freshIdCounter - 67200;
  def->dst.reg = fresh;
  touch(def);
  for (uint32_t u : uses) {
    ScInstruction* r = t.uses[u].instr;
    for (ScOperand& o : r->src)
      if (o.kind == kScKindGeneral && o.reg == id) o.reg = fresh;
    touch(r);
  }
  return 1;
}

uint32_t scPrepareDefinitionForRename(ScCompileState* state, ScInstruction* copy,
                                      ScInstruction* definition, uint32_t block, uint32_t phase) {
  ScBlock* b = blockOf(state, phase, block);
  if (!b || !copy || !definition || copy == b->first) return 0;
  const uint32_t d = copy->dst.reg;
  ScInstruction* reader = nullptr;
  for (ScInstruction* n = copy->prev; n; n = n->prev) {
    if (n == definition) break;
    if (n == b->first || !n->prev) return 0;  // the definition does not come before the copy
    if (isVector(n)) return 0;
    if (n->opcode == kIb && (n->condition == 0 || n->condition == 7)) continue;
    if (isFlow(n)) return 0;  // a call or branch may read d
    if (readsGeneral(state, n, d)) {
      reader = n;
      break;
    }
    const uint32_t l = low(n);
    const bool passedOver = l > 0x17FF || l == 0x0ca5 || l == 0x0ff0 || l == 0x1180 || l == 0x1190;
    const bool notPassed = l == 0x1f00 || l == 0x1f20 || l == 0x18a0 || (l & 0x1812) == 0x1810;
    if (passedOver && !notPassed) continue;
    if (writesGeneral(state, n, d)) {
      // A write of d that the copy overwrites before any read: dead.
      const uint32_t v = scFindRegisterValue(state, d, n, 1);
      const Tables t(state);
      if (v != kScNone && v < t.valueCount && t.values[v].firstUse != kScNone) return 0;
      ScInstruction* keep = n->next;
      scRemoveInstruction(state, phase, block, n);
      n = keep;
    }
  }
  if (!reader) return 1;
  if (scRenameWebToFreshRegister(state, reader, d)) return 1;

  // Move the definition below the reader, when nothing it passes writes what
  // it reads, reads or writes what it writes, or changes the flow.
  const ClassOperands defOps(state, definition);
  const uint32_t s = definition->dst.reg;
  for (ScInstruction* n = reader;; n = n->prev) {
    if (!n || n == definition) break;
    if (isFlow(n) || isVector(n)) return 0;
    if (readsGeneral(state, n, s) || writesGeneral(state, n, s)) return 0;
    for (uint32_t i = 0; i < 3; ++i)
      if ((defOps.mask >> i & 1) && definition->src[i].kind == kScKindGeneral &&
          writesGeneral(state, n, definition->src[i].reg))
        return 0;
  }
  scMoveInstruction(state, phase, definition, reader, 0);
  touch(definition);
  return 1;
}

uint32_t scCheckCoalesceConflicts(ScCompileState* state, uint32_t web, uint32_t block,
                                  ScInstruction* copy) {
  const Tables t(state);
  std::vector<uint32_t> values;
  if (!t.webValues(web, &values)) return 0;
  bool inBlock = false;
  for (uint32_t v : values) {
    const ScInstruction* def = t.values[v].def;
    if (realNode(def) && def->blockIndex == block && def->phaseIndex == copy->phaseIndex)
      inBlock = true;
  }
  if (!inBlock) return 1;
  ScBlock* b = blockOf(state, copy->phaseIndex, block);
  if (!b) return 0;
  const uint32_t d = copy->dst.reg, s = copy->src[0].reg;
  for (ScInstruction* n = copy == b->last ? nullptr : copy->next; n;
       n = n == b->last ? nullptr : n->next) {
    if (!writesGeneral(state, n, d)) continue;
    const bool sameCopy = n->opcode == copy->opcode && n->src[0].reg == copy->src[0].reg &&
                          n->src[0].kind == copy->src[0].kind &&
                          n->extraComponents == copy->extraComponents;
    if (sameCopy) continue;
    for (ScInstruction* m = n == b->last ? nullptr : n->next; m;
         m = m == b->last ? nullptr : m->next)
      if (readsGeneral(state, m, s)) return 0;
  }
  return 1;
}

uint32_t scCoalesceVectorCopies(ScCompileState* state, ScInstruction* copy) {
  if (!state || !copy) return 0;
  const uint32_t d = copy->dst.reg;
  if (d & 3) return 0;
  ScBlock* block = blockOf(state, copy->phaseIndex, copy->blockIndex);
  if (!block) return 0;
  const Tables t(state);

  // The group: copies into d, d+1, ... directly after each other.
  ScInstruction* group[4] = {copy};
  uint32_t size = 1;
  for (ScInstruction* n = copy; size < 4 && n != block->last && n->next; ++size) {
    n = n->next;
    if (!isCopyCandidate(n) || n->dst.reg != d + size) break;
    group[size] = n;
  }
  if (size < 2) return 0;

  // The position of each instruction of the block, for order checks.
  std::vector<const ScInstruction*> order;
  for (ScInstruction* n = block->first; n; n = n == block->last ? nullptr : n->next)
    order.push_back(n);
  auto position = [&](const ScInstruction* n) -> size_t {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == n) return i;
    return kScNone;
  };

  uint32_t temps[4] = {};
  const ScInstruction* reader = nullptr;
  std::vector<uint32_t> uses;
  for (uint32_t k = 0; k < size; ++k) {
    ScInstruction* c = group[k];
    if (touched(c)) return 0;
    uint32_t sv = kScNone, su = kScNone;
    if (!scFindValueUse(state, c->src[0].reg, c, &sv, &su) || sv >= t.valueCount) return 0;
    if (t.values[sv].webNext != kScNone) return 0;  // the last value of its web
    // An earlier copy of the same value into a temporary of this block.
    const ScInstruction* earlier = nullptr;
    if (!t.valueUses(sv, &uses)) return 0;
    for (uint32_t u : uses) {
      const ScInstruction* e = t.uses[u].instr;
      if (!realNode(e) || e == c || e->opcode != kFmov || e->index >= c->index) continue;
      if (e->dst.kind != kScKindGeneral || e->src[0].kind != kScKindGeneral ||
          e->src[0].reg != c->src[0].reg || e->src[0].modifier != 0 || isVector(e) ||
          scDestModifierBits(*e) != 0 || scDestScaleCode(*e) != 0 || guarded(e) ||
          !isTemp(e->dst.reg) || e->blockIndex != c->blockIndex || e->phaseIndex != c->phaseIndex)
        continue;
      if (position(e) == kScNone || position(e) >= position(c)) continue;
      earlier = e;
      break;
    }
    if (!earlier || touched(earlier)) return 0;
    temps[k] = earlier->dst.reg;
    if (k > 0 && temps[k] != temps[0] + k) return 0;
    // The temporary keeps that one value.
    const uint32_t tv = scFindRegisterValue(state, temps[k], earlier, 1);
    int32_t cursor = -1;
    for (uint32_t x = scNextValueById(state, temps[k], &cursor); x != kScNone;
         x = scNextValueById(state, temps[k], &cursor))
      if (x != tv) return 0;
    // The copy's value has one use, the same reader for every copy.
    const uint32_t dv = scFindRegisterValue(state, d + k, c, 1);
    if (dv == kScNone || dv >= t.valueCount) return 0;
    cursor = -1;
    for (uint32_t x = scNextValueById(state, d + k, &cursor); x != kScNone;
         x = scNextValueById(state, d + k, &cursor))
      if (x != dv) return 0;
    if (!t.valueUses(dv, &uses) || uses.size() != 1) return 0;
    const ScInstruction* r = t.uses[uses[0]].instr;
    if (!realNode(r) || (reader && r != reader)) return 0;
    reader = r;
  }
  if ((temps[0] & 3) + size > 4) return 0;
  // The reader follows the group in its block and reads d..d+size-1 as one
  // vector source and nothing else of them.
  if (!reader || touched(reader) || position(reader) == kScNone ||
      position(reader) <= position(group[size - 1]) || reader->extraComponents + 1 != size)
    return 0;
  ScInstruction* x = const_cast<ScInstruction*>(reader);
  const ClassOperands ops(state, x);
  bool reads = false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(ops.mask >> i & 1) || x->src[i].kind != kScKindGeneral) continue;
    const bool scalar = x->src[i].latencyFlags & kScOperandScalar;
    bool overlaps = false;
    for (uint32_t k = 0; k <= x->extraComponents; ++k) {
      const uint32_t id = windowId(x->src[i].reg, scalar ? 0 : k);
      if (id >= d && id < d + size) overlaps = true;
    }
    if (!overlaps) continue;
    if (x->src[i].reg != d || scalar) return 0;
    reads = true;
  }
  if (!reads) return 0;

  for (ScOperand& o : x->src)
    if (o.kind == kScKindGeneral && o.reg == d) o.reg = temps[0];
  touch(x);
  for (uint32_t k = 0; k < size; ++k) {
    group[k]->dst.reg = group[k]->src[0].reg = temps[k];
    touch(group[k]);
  }
  return 1;
}

uint32_t scCoalesceMoves(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  scSelectRegisterClass(state, kScClassTemp);
  uint32_t status = scResetRegisterValues(state);
  if (failed(status)) return status;
  status = scRebuildRegisterValues(state);
  if (failed(status)) return status;
  scFreeBlockWorkArrays(state);

  PassState pass;
  gPass = &pass;
  {
    const ScValueReadIndex index(state);
    forEachBlock(state, [&](uint32_t, uint32_t, ScBlock& block) {
      for (ScInstruction* n = block.first; n;) {
        ScInstruction* next = n == block.last ? nullptr : n->next;
        if (isCopyCandidate(n) && !touched(n)) {
          pass.copy = n;
          coalesceCopy(state, n);
          pass.copy = nullptr;
          next = n == block.last ? nullptr : n->next;
        }
        n = next;
      }
    });
  }
  gPass = nullptr;

  // The self-copies go.
  forEachBlock(state, [&](uint32_t phase, uint32_t b, ScBlock& block) {
    for (ScInstruction* n = block.first; n;) {
      ScInstruction* next = n == block.last ? nullptr : n->next;
      if (isSelfCopy(n)) scRemoveInstruction(state, phase, b, n);
      n = next;
    }
  });

  scFreeRegisterTables(state);
  return status;
}
