// Guard combining, guard folding and the loop-start hazard NOPs.
#include "shaderbackend/passes/guards.h"

#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOr = 0x850F0890, kAnd = 0x850F088F, kNor = 0x850F088E, kNop = 0x80401FF8;
constexpr uint32_t kHazardSlots = 6, kHazardDistance = 9;

bool live(const ScBlock& b) { return !b.skip; }

// The callback cannot stop the walk, which ends at the first block that is not valid; after a
// failure its later calls must do nothing.
template <typename F>
void forEachBlock(ScPhase& phase, F f) {
  if (!phase.blocks) return;
  for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b)
    if (live(phase.blocks[b])) f(b, phase.blocks[b]);
}

void setPredicateOperand(ScOperand& o, uint32_t reg) {
  o.kind = kScKindPredicate;
  o.reg = reg;
  o.modifier = kScHwModNone;
  o.relBase = -1;
}

// A node before `n` computing `opcode` of predicates a and b into a new
// predicate register.
uint32_t insertCombine(ScCompileState* state, ScInstruction* n, uint32_t opcode, uint32_t a,
                       uint32_t b, uint32_t* result) {
  ScInstruction* at = n;
  if (scInsertInstruction(&at, state, nullptr, 1) != kScOk) return kScOutOfMemory;
  at->opcode = opcode;
  at->dst.kind = kScKindPredicate;
  at->dst.reg = scNewPredicateRegisterId(state);
  at->dst.relBase = -1;
  setPredicateOperand(at->src[0], a);
  setPredicateOperand(at->src[1], b);
  *result = at->dst.reg;
  return kScOk;
}

// Combines guards a and b into a register and its negate flag.
uint32_t combine(ScCompileState* state, ScInstruction* n, ScGuard a, ScGuard b, ScGuard* out) {
  // Two negated guards use !a && !b == !(a || b): an OR handed back with the negate flag set. a
  // and b are copies, so changing one below leaves the instruction's own guards alone.
  const uint32_t opcode = scPredicateCombineOpcode(a, b);
  if (opcode == kAnd && (a.predNegate != 0) != (b.predNegate != 0)) {
    // Exactly one is negated: its complement first, then a plain AND.
    ScGuard& negated = a.predNegate ? a : b;
    uint32_t complement = 0;
    if (const uint32_t st =
            insertCombine(state, n, kNor, negated.predReg, negated.predReg, &complement);
        st != kScOk)
      return st;
    // NOR of a register with itself is its complement: p1 && !p2 becomes p3 = NOR(p2, p2), then p4
    // = AND(p1, p3) without a negate flag.
    negated.predReg = complement;
    negated.predNegate = 0;
  }
  uint32_t reg = 0;
  if (const uint32_t st = insertCombine(state, n, opcode, a.predReg, b.predReg, &reg); st != kScOk)
    return st;
  *out = ScGuard{reg, 1, opcode == kOr ? 1u : 0u};
  return kScOk;
}

uint32_t sourceCount(uint32_t opcode) {
  // Bits 17 and 18 count one source each. kAnd has both and a low half of 0x088F, which gives two;
  // kNop has neither, so its immediate is not taken for a read.
  const uint32_t low = opcode & 0xFFFF;
  uint32_t count = (opcode >> 17 & 1) + (opcode >> 18 & 1);
  if (low < 0x400 || (low >= 0x180a && low <= 0x180d)) ++count;
  return count;
}

uint32_t slotsOf(const ScInstruction* n) {
  // The immediate is the length minus one, as scInsertHazardNops writes it: 6 takes seven slots.
  if (n->opcode == kNop && n->src[0].kind == kScKindImmediate) return n->src[0].reg + 1;
  return 1;
}

bool reads(const ScInstruction* consumer, const ScInstruction* producer) {
  if (!producer->writesDest()) return false;
  const uint32_t count = sourceCount(consumer->opcode);
  for (uint32_t i = 0; i < count && i < 3; ++i)
    if (consumer->src[i].kind == producer->dst.kind && consumer->src[i].reg == producer->dst.reg)
      return true;
  return false;
}

}  // namespace

void scPredicateCacheClear(ScPredicateCache* cache) {
  if (cache) std::memset(cache, 0, sizeof *cache);
}

// Guards outside the mask are ignored: with mask 5, guards 0 and 2 must agree in register and
// negate flag while guard 1 may differ.
int32_t scPredicateCacheFind(const ScPredicateCache* cache, uint32_t mask, const ScGuard* guards) {
  if (!cache || !guards) return -1;
  for (uint32_t e = 0; e < kScPredicateCacheEntries; ++e) {
    const ScPredicateCacheEntry& c = cache->entries[e];
    if (!c.valid || c.mask != mask) continue;
    bool same = true;
    for (uint32_t g = 0; g < kScGuardEntries && same; ++g)
      if (mask >> g & 1)
        same = c.value[g] == guards[g].predReg && c.extra[g] == guards[g].predNegate;
    if (same) return int32_t(e);
  }
  return -1;
}

// The entries form a ring, so a full cache overwrites its oldest one. Duplicates are not looked
// for; the caller adds only after a failed lookup.
void scPredicateCacheAdd(ScPredicateCache* cache, uint32_t mask, const ScGuard* guards,
                         uint32_t reg, uint32_t negate) {
  if (!cache || !guards) return;
  ScPredicateCacheEntry& c = cache->entries[cache->next];
  c.valid = 1;
  c.reg = reg;
  c.negate = negate;
  c.mask = mask;
  for (uint32_t g = 0; g < kScGuardEntries; ++g) {
    c.value[g] = guards[g].predReg;
    c.extra[g] = guards[g].predNegate;
  }
  cache->next = (cache->next + 1) % kScPredicateCacheEntries;
}

// A cached result goes stale once one of the registers it was computed from is written.
void scPredicateCacheInvalidate(ScPredicateCache* cache, uint32_t reg) {
  if (!cache) return;
  for (ScPredicateCacheEntry& c : cache->entries) {
    if (!c.valid) continue;
    for (uint32_t g = 0; g < kScGuardEntries; ++g)
      if ((c.mask >> g & 1) && c.value[g] == reg) c.valid = 0;
  }
}

uint32_t scPredicateCombineOpcode(const ScGuard& a, const ScGuard& b) {
  return a.predNegate && b.predNegate ? kOr : kAnd;
}

// Gives each guarded instruction one predicate operand equal to the AND of its used guards,
// inserting the combining instructions just before it. An unguarded one keeps its operand. A
// missing program or phase counts as success; after a failure, instructions already handled stay
// rewritten.
uint32_t scCombinePredicates(ScCompileState* state, uint32_t phaseIndex) {
  if (!state || !state->program || !state->program->phases || phaseIndex >= state->phaseCount)
    return kScOk;
  ScPhase& phase = state->program->phases[phaseIndex];
  ScPredicateCache cache;
  uint32_t status = kScOk;
  forEachBlock(phase, [&](uint32_t, ScBlock& block) {
    if (status != kScOk || !block.first) return;
    // A register computed in this block may not have been computed on a path into the next, so
    // nothing is carried over.
    scPredicateCacheClear(&cache);
    // End and successor are taken before anything is inserted, and new nodes go before n, so the
    // walk does not visit them.
    const ScInstruction* last = block.last;
    for (ScInstruction* n = block.first; n;) {
      ScInstruction* const next = n == last ? nullptr : n->next;
      uint32_t mask = 0, count = 0;
      for (uint32_t g = 0; g < kScGuardEntries; ++g)
        if (n->predicates[g].predUsed) mask |= 1u << g, ++count;
      ScGuard& operand = n->predicates[kScPredicateOperand];
      if (count == 1) {
        const ScGuard& g = n->predicates[mask == 1 ? 0 : mask == 2 ? 1 : 2];
        operand = ScGuard{g.predReg, 1, g.predNegate};
      } else if (count > 1) {
        const int32_t hit = scPredicateCacheFind(&cache, mask, n->predicates);
        if (hit >= 0) {
          operand = ScGuard{cache.entries[hit].reg, 1, cache.entries[hit].negate};
        } else {
          const ScGuard* p = n->predicates;
          // The first two used guards: mask 3 gives 0 and 1, 5 gives 0 and 2, 6 gives 1 and 2.
          // Mask 7 starts with 0 and 1 and adds guard 2 below.
          const ScGuard first = (mask & 1) ? p[0] : p[1];
          const ScGuard second = (mask & 1) ? ((mask & 2) ? p[1] : p[2]) : p[2];
          ScGuard combined{};
          status = combine(state, n, first, second, &combined);
          if (status == kScOk && count == 3) status = combine(state, n, combined, p[2], &combined);
          if (status != kScOk) return;
          operand = combined;
          scPredicateCacheAdd(&cache, mask, n->predicates, combined.predReg, combined.predNegate);
        }
      }
      // This follows the lookup because an instruction reads its guards before it writes; one that
      // overwrites its own guard must not leave the old combination cached.
      if (n->writesDest() && n->dst.kind == kScKindPredicate)
        scPredicateCacheInvalidate(&cache, n->dst.reg);
      n = next;
    }
  });
  return status;
}

// Clears the path marks, those of skipped blocks too, and moves each predicate operand back into
// the first used guard of its instruction.
void scResetInstructionCounters(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    phase.onPath = 0;
    if (!phase.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      block.visited = 0;
      if (block.skip || !block.first) continue;
      for (ScInstruction* n = block.first; n; n = n == block.last ? nullptr : n->next) {
        ScGuard& operand = n->predicates[kScPredicateOperand];
        // Only a predicate operand that is there goes back into the table: a
        // guard added since it was made stays as it is.
        if (!operand.predUsed) continue;
        operand.predUsed = 0;
        // One guard is enough: if guards 0 and 1 were combined into p7, guard 0 becomes p7 and
        // guard 1 stays, and p7 && guard 1 still equals p7.
        for (uint32_t g = 0; g < kScGuardEntries; ++g) {
          if (!n->predicates[g].predUsed) continue;
          n->predicates[g].predReg = operand.predReg;
          n->predicates[g].predNegate = operand.predNegate;
          break;
        }
      }
    }
  }
}

void scInsertHazardNops(ScCompileState* state, uint32_t phaseIndex) {
  if (!state || !state->program || !state->program->phases || phaseIndex >= state->phaseCount)
    return;
  // With a value below 4 in bits 8 to 15 nothing is touched: loop markers stay and back-branch
  // targets are not set here.
  if ((state->versionWord >> 8 & 0xFF) < 4) return;
  ScPhase& phase = state->program->phases[phaseIndex];
  if (!phase.blocks) return;
  for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
    ScBlock& block = phase.blocks[b];
    if (block.skip || !block.first) continue;
    for (ScInstruction* n = block.first; n;) {
      ScInstruction* const next = n == block.last ? nullptr : n->next;
      if (!(n->markFlags & kScMarkLoopStart)) {
        n = next;
        continue;
      }
      // The windows: up to six issue slots after the marker (a control
      // instruction ends it) and before it (control instructions stop it).
      ScInstruction* forward[kHazardSlots + 1];
      // Index 0 is the marker's direct neighbour in both arrays. A node takes at least one slot,
      // so no more than six are stored.
      ScInstruction* backward[kHazardSlots + 1];
      uint32_t f = 0, k = 0, slots = 0;
      for (ScInstruction* m = n->next; m && f <= kHazardSlots; m = m->next) {
        slots += slotsOf(m);
        if (slots > kHazardSlots) break;
        forward[f++] = m;
        // The control instruction is already stored, so its own sources are still checked against
        // the producers.
        if (m->flowKind != 0) break;
      }
      slots = 0;
      for (ScInstruction* m = n->prev; m && m->flowKind == 0 && k <= kHazardSlots; m = m->prev) {
        slots += slotsOf(m);
        if (slots > kHazardSlots) break;
        backward[k++] = m;
      }
      uint32_t d = 0;
      for (uint32_t i = 0; i < f && k > 0; ++i)
        for (uint32_t j = 0; j < k; ++j) {
          if (!reads(forward[i], backward[j])) continue;
          // Direct neighbours on both sides give 2 and ask for 9 - 2 = 7 slots; 8 asks for one,
          // and from 9 on none is needed. The largest need wins, since one NOP separates all the
          // pairs.
          const uint32_t distance = (i + 1) + (j + 1);  // producer to marker to consumer
          if (distance < kHazardDistance && kHazardDistance - distance > d)
            d = kHazardDistance - distance;
        }
      // The loop's back-branch goes to the first block of the body that is
      // not itself a loop start.
      if (ScInstruction* closing = n->loopEnd) {
        // This comes before the marker is reinitialised or removed, as loopEnd is read from it.
        // For a marker in block 4, another loop start in 5 and code in 6, the target is 6.
        uint32_t t = b + 1, guard = 0;
        // The step count is bounded because following succ[0] through empty blocks could go round
        // a cycle.
        while (t < phase.blockCount && phase.blocks[t].valid && guard++ < phase.blockCount) {
          const ScBlock& tb = phase.blocks[t];
          if (tb.empty || !tb.first) {
            if (tb.succ[0] < 0) break;
            t = uint32_t(tb.succ[0]);
            continue;
          }
          if (!tb.loopStart) break;
          ++t;
        }
        closing->targetBlock = int32_t(t);
      }
      if (d > 0) {
        // The marker becomes the NOP; it keeps its place, its links and the
        // branch-target mark the back-branch needs.
        ScInstruction* const prev = n->prev;
        ScInstruction* const nxt = n->next;
        const uint32_t phaseOf = n->phaseIndex, blockOf = n->blockIndex, index = n->index;
        const uint8_t target = n->markFlags & kScMarkBranchTarget;
        scInitInstructionNode(n);
        n->prev = prev;
        n->next = nxt;
        n->phaseIndex = phaseOf;
        n->blockIndex = blockOf;
        n->index = index;
        n->markFlags = uint8_t((n->markFlags & ~kScMarkLoopStart) | target);
        n->opcode = kNop;
        n->src[0].kind = kScKindImmediate;
        n->src[0].reg = d - 1;
        n->dst.kind = kScKindNull;
      } else {
        scRemoveInstruction(state, phaseIndex, b, n);
        block.kind = 0;
        // A block that held only the marker is flagged so that block walks pass over it and the
        // target search above follows its successor.
        if (!block.first) {
          block.empty = 1;
          block.skip = 1;
        }
      }
      n = next;
    }
  }
}
