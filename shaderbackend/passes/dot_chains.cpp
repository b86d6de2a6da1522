// The dot products the IL fold could only mark, finished on hardware
// instructions: a run of one-component FMULs t[h] = u * v[h] whose results
// only an FMAC w = dot(t, x) reads becomes t.x = dot(x, v) and w = u * t.x.
#include <cstdint>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/il_rewrites.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::advance;
using scnode::replicated;

constexpr uint32_t kFmul = 0xa0070801, kFmac = 0xe0070802;
constexpr uint32_t kIlMul3 = 0x05, kIlMul = 0xb8, kIlDp3v3 = 0x08, kIlDp3 = 0x90,
                   kIlDp4v3 = 0x09, kIlDp4 = 0x91;
constexpr uint32_t kMaxChain = 4;

bool sameOperand(const ScOperand& a, const ScOperand& b) {
  return a.reg == b.reg && a.kind == b.kind && a.modifier == b.modifier &&
         replicated(a) == replicated(b) && a.relBase == -1 && b.relBase == -1;
}

void markStale(ScCompileState* s) { s->stateFlags |= kScStateRebuildValues; }

// The class-0 tables, rebuilt when stale or released; false when that fails.
bool refresh(ScCompileState* s) {
  scSelectRegisterClass(s, kScClassTemp);
  ScProgram* p = s->program;
  if (!(s->stateFlags & kScStateRebuildValues) && p->curValueTable && p->curValueTable->storage)
    return true;
  uint32_t st = scResetRegisterValues(s);
  if (st == kScOk) st = scRebuildRegisterValues(s);
  scFreeBlockWorkArrays(s);
  if (st != kScOk) return false;
  s->stateFlags = uint8_t(s->stateFlags & ~kScStateRebuildValues);
  return true;
}

// Whether the value `n` defines is alone in its web and read once, by `reader`.
bool singleUse(ScCompileState* s, const ScInstruction* n, const ScInstruction* reader) {
  ScProgram* p = s->program;
  const uint32_t v = scFindRegisterValue(s, n->dst.reg, n, 1);
  if (v == kScNone || v >= p->curValueTable->count) return false;
  const ScValue& value = scValueRecords(p->curValueTable)[v];
  if (value.web == kScNone || value.web >= p->curWebTable->count) return false;
  if (scWebRecords(p->curWebTable)[value.web].firstValue != v || value.webNext != kScNone)
    return false;
  if (value.firstUse == kScNone || value.firstUse >= p->curUseTable->count) return false;
  const ScUse& use = scUseRecords(p->curUseTable)[value.firstUse];
  return use.nextUse == kScNone && use.instr == reader;
}

// Whether a node after `from` and before `to` may write register `reg`'s
// number (any component) of kind `kind`.
bool writtenBetween(const ScInstruction* from, const ScInstruction* to, const ScOperand& o) {
  if (o.kind == kScKindImmediate) return false;
  for (const ScInstruction* n = from->next; n && n != to; n = n->next) {
    if (n->dst.relBase != -1) return true;
    if (n->dst.kind == o.kind && n->dst.reg >> 2 == o.reg >> 2) return true;
  }
  return false;
}

// The FMAC the dot product `il` was translated into (before the nodes of
// the next record), or null.
ScInstruction* fmacOf(const ScPhase& ph, const ScIlInstruction* il) {
  const ScInstruction* end = ph.last ? ph.last->next : nullptr;
  const ScInstruction* next = il != ph.lastIl && il->next ? il->next->firstNode : nullptr;
  for (ScInstruction* n = il->firstNode; n && n != end && n != next; n = n->next)
    if (n->opcode == kFmac) return n;
  return nullptr;
}

// The FMUL that starts the product dot product `il` reads through source
// b: among the nodes of the nearest earlier MUL writing that operand (its
// input loads come first), the first FMUL writing what the FMAC reads.
ScInstruction* productStart(const ScPhase& ph, const ScIlInstruction* il, uint32_t b,
                            const ScInstruction* fmac) {
  const ScIlOperand& o = il->slot[b];
  for (const ScIlInstruction* r = il == ph.firstIl ? nullptr : il->prev; r;
       r = r == ph.firstIl ? nullptr : r->prev) {
    if (!(r->opcode == kIlMul3 || r->opcode == kIlMul) || !r->hasDest() ||
        r->dst[0].type != o.type || r->dst[0].index != o.index)
      continue;
    for (ScInstruction* n = r->firstNode; n && n != fmac; n = n->next)
      if (n->opcode == kFmul && n->dst.reg == fmac->src[b].reg)
        return n;
    return nullptr;
  }
  return nullptr;
}

// The FMULs' other operands: consecutive components of one register, or
// one replicated or immediate value, as the FMAC reads them.
bool readsAsVector(ScInstruction* const* chain, uint32_t n, uint32_t operand) {
  const ScOperand& v0 = chain[0]->src[operand];
  if (v0.relBase != -1) return false;
  const bool one = v0.kind == kScKindImmediate || replicated(v0);
  for (uint32_t h = 1; h < n; ++h) {
    const ScOperand& v = chain[h]->src[operand];
    if (v.kind != v0.kind || v.modifier != v0.modifier || replicated(v) != replicated(v0) ||
        v.relBase != -1 || v.reg != (one ? v0.reg : advance(v0.reg, h)))
      return false;
  }
  return true;
}

// Rewrites the chain of dot product `il` when it has one; true when it did.
bool finishDot(ScCompileState* s, uint32_t phase, ScPhase& ph, const ScIlInstruction* il) {
  const uint32_t n = il->opcode == kIlDp3v3 || il->opcode == kIlDp3 ? 3 : 4;
  ScInstruction* fmac = fmacOf(ph, il);
  if (!fmac || fmac->extraComponents != n - 1 || fmac->srcShift != 0) return false;
  const uint32_t b = il->texFlagWord & kScIlHintSource0 ? 0 : 1, k = 1 - b;
  ScInstruction* first = nullptr;
  uint32_t f = 1;
  if (il->texFlagWord & kScIlHintInputSource) {
    first = fmac->prev ? fmac->prev->prev : nullptr;
    first = first ? first->prev : nullptr;
  } else {
    first = productStart(ph, il, b, fmac);
    f = (il->texFlagWord & kScIlHintFactorMask) >> kScIlHintFactorShift;
  }
  if (!first || f > 1 || first->dst.reg != fmac->src[b].reg) return false;
  const ScOperand &x = fmac->src[k], &t = fmac->src[b];
  if (t.modifier != kScHwModNone || replicated(t) || t.relBase != -1 || x.relBase != -1 ||
      x.kind == kScKindSpecial1)
    return false;

  ScInstruction* chain[kMaxChain] = {};
  ScInstruction* at = first;
  for (uint32_t h = 0; h < n; ++h, at = at->next) {
    if (!at || at == fmac || at->opcode != kFmul || at->extraComponents != 0 ||
        at->phaseIndex != fmac->phaseIndex || at->blockIndex != fmac->blockIndex ||
        scNodeGuard(at).predUsed || at->srcShift != 0 || at->dst.ilCopy[0] || at->dst.ilCopy[1] ||
        at->dst.relBase != -1 || at->dst.kind != t.kind ||
        at->dst.reg != advance(first->dst.reg, h) || !sameOperand(at->src[f], first->src[f]))
      return false;
    chain[h] = at;
  }
  const ScOperand u = first->src[f];
  if (u.kind == kScKindSpecial1 || !readsAsVector(chain, n, 1 - f)) return false;
  for (uint32_t h = 0; h < n; ++h)
    if (!singleUse(s, chain[h], fmac)) return false;

  // x is read at the first FMUL, or the new dot product moves down to the
  // FMAC when x is written in between and v and u are not.
  const ScInstruction* last = chain[n - 1];
  bool move = false;
  if (writtenBetween(first, fmac, x)) {
    for (uint32_t h = 0; h < n; ++h)
      if (writtenBetween(chain[h], fmac, chain[h]->src[1 - f])) return false;
    move = true;
  }
  if (writtenBetween(last, fmac, u)) return false;

  first->opcode = kFmac;
  first->extraComponents = fmac->extraComponents;
  first->src[f] = x;
  fmac->opcode = kFmul;
  fmac->extraComponents = 0;
  fmac->src[k] = u;
  for (uint32_t h = 1; h < n; ++h) scRemoveInstruction(s, phase, fmac->blockIndex, chain[h]);
  if (move && first->next != fmac) scMoveInstruction(s, phase, first, fmac, 1);
  // The use records of x, u and the removed products no longer match.
  markStale(s);
  return true;
}

}  // namespace

void scOptimizeDotProductChains(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScProgram* p = state->program;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& phase = p->phases[ph];
    for (ScIlInstruction* il = phase.firstIl; il; il = il == phase.lastIl ? nullptr : il->next) {
      if (!(il->texFlagWord & (kScIlHintDot | kScIlHintInputSource))) continue;
      if (il->opcode != kIlDp3v3 && il->opcode != kIlDp3 && il->opcode != kIlDp4v3 &&
          il->opcode != kIlDp4)
        continue;
      if (!refresh(state)) return;
      finishDot(state, ph, phase, il);
    }
  }
}
