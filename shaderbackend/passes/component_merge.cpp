// Component merging: runs of like single-component instructions whose
// destinations are consecutive components of one temporary become one
// instruction of up to four components; after allocation, input loads of
// consecutive inputs into consecutive hardware registers become one load.
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::advance;
using scnode::replicated;

constexpr uint32_t kRepl = 0x80830ca4, kIld = 0x84131100, kCldIo = 0x84131001,
                   kIntpMovPos = 0x84811424;
// The signature usage of texture coordinates, whose writes pixel programs up
// to version 1.3 keep one component each.
constexpr uint32_t kUsageTexCoord = 5;
constexpr uint32_t kOpWritesDest = 1u << 16, kOpReadsSource0 = 1u << 17,
                   kOpReadsSource1 = 1u << 18, kOpShift = 1u << 19, kOpConstantLoad = 1u << 20,
                   kOpShared0 = 1u << 22, kOpShared1 = 1u << 23;
constexpr uint8_t kGroupIndexedInterpolation = 1u << 6;
constexpr uint32_t kInputLoadTable = 32;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }

bool sourceUsed(const ScInstruction* n, uint32_t k) {
  if (k == 0) return n->opcode & kOpReadsSource0;
  if (k == 1) return n->opcode & kOpReadsSource1;
  const uint32_t l = low(n);
  return l < 0x0400 || (l >= 0x180a && l <= 0x180d);
}
bool isInterpolation(uint32_t l) { return l >= 0x1400 && l <= 0x1441; }
bool hasCondition(uint32_t l) {
  const uint32_t m = l & ~0x0400u;
  return l == 0x0806 || m == 0x088a || m == 0x0894;
}
uint32_t interpolationComponent(const ScInstruction* n) { return n->passFlags10 >> 4 & 3; }

// Instructions that neither start nor join a run.
bool mergeable(const ScCompileState* state, const ScInstruction* s) {
  const uint32_t l = low(s);
  if (l >= 0x0f00 && l <= 0x0fff && l != 0x0ff0) return false;
  if (l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819)
    return false;
  if ((l >= 0x1880 && l <= 0x18b0) || l == 0x0e00 || l == 0x1800 || l == 0x1801 ||
      (l >= 0x1805 && l <= 0x1808) || (l >= 0x180a && l <= 0x180d))
    return false;
  if (s->opcode == kRepl || (s->opFlags & kScOpFlagNoComponentMerge)) return false;
  // Only instructions writing a temporary, plainly (no relative address).
  if (!(s->opcode & kOpWritesDest) || s->dst.kind != kScKindGeneral || s->dst.relBase != -1)
    return false;
  // Of the constant loads only CLD_IO spreads its address over components:
  // a merged CLD would read the components after the one its address names.
  if (((s->opcode & kOpConstantLoad) || (l >= 0x1000 && l <= 0x1003)) && s->opcode != kCldIo)
    return false;
  if (s->isBranch() || scIsCallOrReturn(s->flowKind)) return false;
  if (s->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) return false;
  // Pixel programs up to version 1.3 keep their writes of texture
  // coordinates apart.
  const uint32_t v = state->versionWord;
  if (v >= 0xffff0000u && v <= 0xffff0103u && s->inputReg >= 0 &&
      uint32_t(s->inputReg) < kScInputRegisters && s->inputComponent >= 0 &&
      uint32_t(s->inputComponent) < kScComponents &&
      state->inputTable.entries[s->inputReg][s->inputComponent].usage == kUsageTexCoord)
    return false;
  return true;
}

bool sameGuard(const ScInstruction* a, const ScInstruction* b) {
  for (uint32_t g = 0; g < kScGuards; ++g) {
    const ScGuard &x = a->predicates[g], &y = b->predicates[g];
    if (x.predUsed != y.predUsed) return false;
    if (x.predUsed && (x.predReg != y.predReg || x.predNegate != y.predNegate)) return false;
  }
  return true;
}

// Whether source `k` of N continues the run of S (S with `n` + 1
// components); `mark` is set when the merged source reads one component.
bool continues(const ScInstruction* s, const ScInstruction* nn, uint32_t k, bool* mark) {
  const ScOperand &a = s->src[k], &b = nn->src[k];
  const uint32_t n = count(s);
  if (a.kind != b.kind || a.modifier != b.modifier || a.relBase != -1 || b.relBase != -1 ||
      replicated(b))
    return false;
  // N reads nothing S writes.
  if (b.kind == s->dst.kind)
    for (uint32_t c = 0; c <= n; ++c)
      if (advance(s->dst.reg, c) == b.reg) return false;
  *mark = false;
  if (a.kind == kScKindImmediate) return a.reg == b.reg;
  if (a.kind == kScKindGeneral || a.kind == kScKindConstant) {
    if (n == 0 && !replicated(a)) {
      if (b.reg == a.reg) {
        *mark = true;
        return true;
      }
      return b.reg == advance(a.reg, 1);
    }
    return replicated(a) ? b.reg == a.reg : b.reg == advance(a.reg, n + 1);
  }
  // Predicates and every other file: the same register, read by every
  // component.
  if (b.reg != a.reg) return false;
  *mark = true;
  return true;
}

// Whether N joins the run S; `marks` receives the sources to mark
// replicated.
bool joins(const ScInstruction* s, const ScInstruction* nn, bool marks[3]) {
  if (count(nn) != 0 || nn->opcode != s->opcode || !sameGuard(s, nn)) return false;
  if ((nn->opcode & kOpShift) && nn->srcShift != s->srcShift) return false;
  if (hasCondition(low(s)) && nn->condition != s->condition) return false;
  if ((nn->markFlags & kScMarkSigned) != (s->markFlags & kScMarkSigned)) return false;
  if (nn->dst.kind != s->dst.kind || nn->dst.ilCopy[0] != s->dst.ilCopy[0] ||
      nn->dst.ilCopy[1] != s->dst.ilCopy[1] || nn->dst.reg != advance(s->dst.reg, count(s) + 1))
    return false;
  marks[0] = marks[1] = marks[2] = false;
  const uint32_t n = count(s);
  if (isInterpolation(low(s))) {
    if (nn->src[0].kind != s->src[0].kind || nn->src[0].reg != s->src[0].reg ||
        interpolationComponent(nn) != ((interpolationComponent(s) + n + 1) & 3) ||
        interpolationComponent(s) + n + 1 > 3 ||
        (nn->groupFlags & kGroupIndexedInterpolation) !=
            (s->groupFlags & kGroupIndexedInterpolation))
      return false;
  } else {
    for (uint32_t k = 0; k < 3; ++k)
      if (sourceUsed(s, k) && !continues(s, nn, k, &marks[k])) return false;
  }
  if (s->opcode & kOpShared0) return nn->src[0].reg == s->src[0].reg;
  if (s->opcode & kOpShared1) {
    // INTP_MOVPOS reads its second source 256 further per component.
    const uint32_t step = s->opcode == kIntpMovPos ? 256 * (n + 1) : 0;
    return nn->src[1].kind == s->src[1].kind && nn->src[1].reg == s->src[1].reg + step;
  }
  if (s->opcode & kOpConstantLoad) {
    // CLD_IO: one index for every component, and the address's component
    // field (bits 8-9) advanced.
    if (s->opcode != kCldIo || !(marks[0] || replicated(s->src[0]))) return false;
    const uint32_t a = s->src[1].reg;
    const uint32_t want = (a & ~0x300u) | ((((a >> 8) + n + 1) & 3) << 8);
    return nn->src[1].kind == s->src[1].kind && s->src[1].kind == kScKindImmediate &&
           nn->src[1].reg == want;
  }
  return true;
}

}  // namespace

uint32_t scMergeComponentInstructions(ScCompileState* state, uint32_t phase) {
  if (!state || !state->program || !state->program->phases || phase >= state->phaseCount)
    return kScOk;
  ScProgram* p = state->program;
  for (uint32_t bi = kScFirstBlock;; ++bi) {
    ScPhase& ph = p->phases[phase];
    if (!ph.blocks || bi >= ph.blockCount || !ph.blocks[bi].valid) break;
    if (ph.blocks[bi].skip) continue;
    ScBlock* b = &ph.blocks[bi];
    for (ScInstruction* s = b->first; s;) {
      if (!mergeable(state, s)) {
        s = s == b->last ? nullptr : s->next;
        continue;
      }
      while (count(s) <= 2 && s != b->last) {
        ScInstruction* nn = s->next;
        bool marks[3] = {};
        if (!nn || !mergeable(state, nn) || nn->isBranchTarget() || !joins(s, nn, marks)) break;
        for (uint32_t k = 0; k < 3; ++k)
          if (marks[k]) s->src[k].latencyFlags |= kScOperandScalar;
        s->extraComponents = count(s) + 1;
        scRemoveInstruction(state, phase, bi, nn);
        b = &p->phases[phase].blocks[bi];
        state->stateFlags |= kScStateRebuildValues;
      }
      s = s == b->last ? nullptr : s->next;
    }
  }
  return kScOk;
}

void scMergeInputLoads(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScInstruction** table = nullptr;
  void* block = nullptr;
  if (!state->host || scAlloc(state->host, kInputLoadTable * sizeof(ScInstruction*), &block) != kScOk ||
      !block)
    return;
  table = static_cast<ScInstruction**>(block);
  ScProgram* p = state->program;
  uint32_t largest = 0;
  auto hwRegister = [&](const ScInstruction* n, uint32_t* out) {
    ScHwOperand o{n->dst.kind, n->dst.reg};
    ScHwRegister r{};
    if (!scOperandHwRegister(state, &o, n, 0, &r) || r.cls != kScHwClassGeneral) return false;
    *out = r.number;
    return true;
  };
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph)
    for (uint32_t bi = kScFirstBlock;; ++bi) {
      ScPhase& phase = p->phases[ph];
      if (!phase.blocks || bi >= phase.blockCount || !phase.blocks[bi].valid) break;
      if (phase.blocks[bi].skip) continue;
      ScBlock* b = &phase.blocks[bi];
      for (uint32_t i = 0; i < kInputLoadTable; ++i) table[i] = nullptr;
      for (ScInstruction* n = b->first; n; n = n == b->last ? nullptr : n->next) {
        if (n->opcode != kIld || n->dst.kind != kScKindGeneral) continue;
        // The table holds inputs 0 to 31: a load of a higher input is left.
        const uint32_t input = n->src[0].reg;
        if (input >= kInputLoadTable) continue;
        table[input] = n;
        if (input > largest) largest = input;
      }
      for (uint32_t g = 0; g <= largest / 4; ++g) {
        ScInstruction* l0 = table[4 * g];
        uint32_t base = 0;
        if (!l0 || count(l0) != 3 || (l0->pass7[4] >> 2 & 3) != 0 || !hwRegister(l0, &base))
          continue;
        for (uint32_t k = 1; k < 4; ++k) {
          ScInstruction* lk = table[4 * g + k];
          uint32_t reg = 0;
          if (!lk || l0 == b->last || l0->next != lk || count(lk) != 3 || !hwRegister(lk, &reg) ||
              reg != base + 4 * k || (lk->pass7[4] >> 2 & 3) != 0 ||
              lk->src[0].reg != l0->src[0].reg + k || !sameGuard(l0, lk))
            break;
          scRemoveInstruction(state, ph, bi, lk);
          b = &p->phases[ph].blocks[bi];
          table[4 * g + k] = nullptr;
          l0->pass7[4] = uint8_t((l0->pass7[4] & ~0x0Cu) | k << 2);
        }
      }
    }
  scFree(state->host, table);
}
