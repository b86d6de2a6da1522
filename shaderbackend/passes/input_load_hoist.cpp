// Input-load hoisting: input loads that several blocks dominated by one
// block would all execute are loaded once at the end of that block into a
// fresh temporary, and each of them becomes a move from it.
//
// Loads are grouped into classes of equivalent loads (the same input, the
// same vertex and load words, the same component count). A class is hoisted
// only when nothing in the program writes the register its index operand
// names, so every member reads what the hoisted load read. The classes
// anticipated at a block's end (every path from there reaches a load of the
// class first) come from data-flow row 7.
#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/ssa.h"
#include "shaderbackend/passes/value_numbering.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "work_seed.h"

namespace {

constexpr uint32_t kIld = 0x84131100, kFmov = 0x80030c04;
constexpr uint32_t kProgramHull = 0xFFFC;
constexpr uint32_t kGrowMembers = 16, kGrowClasses = 64;
constexpr uint32_t kLoadRow = 7;

struct Member {
  ScInstruction* load;
  uint32_t phase, block, loadClass;
  uint32_t replaced;
};
struct LoadClass {
  ScInstruction* representative;
  uint32_t hoistable;  // nothing writes the index register
  uint32_t result;     // the hoisted load's register, kScNone before
};

bool sameOperand(const ScOperand& a, const ScOperand& b) {
  return a.reg == b.reg && a.kind == b.kind && a.modifier == b.modifier && a.relBase == b.relBase;
}

// Two loads read the same words: the equivalence of value numbering, and
// the vertex and load word in source 1 and the load fields.
bool sameLoad(const ScInstruction* a, const ScInstruction* b) {
  return scInstructionsEquivalent(a, b) && sameOperand(a->src[0], b->src[0]) &&
         sameOperand(a->src[1], b->src[1]) && a->inputLoadField == b->inputLoadField &&
         a->inputFlags == b->inputFlags && a->startInfo == b->startInfo &&
         a->componentFlags == b->componentFlags && a->encodeFlags == b->encodeFlags &&
         (a->dst.reg & 3) == (b->dst.reg & 3);
}

// Whether `n` may write a register, by the load classes' kill rule.
bool mayWrite(const ScInstruction* n) {
  const uint32_t l = n->opcode & 0xFFFF;
  if (l <= 0x17FF)
    return n->opcode != 0x82000CA5 && n->opcode != 0x80260FF0 && (l & 0xFFEF) != 0x1180;
  return (l & 0xFFDF) == 0x1F00 || n->opcode == 0x800718A0 || (n->opcode & 0x1812) == 0x1810 ||
         n->writesDest();
}

// Whether `n` writes a component of the register that `index` names.
bool writesIndex(const ScInstruction* n, const ScOperand& index) {
  return mayWrite(n) && n->dst.kind == index.kind && (n->dst.reg & ~3u) == (index.reg & ~3u);
}

bool testBit(const uint32_t* s, uint32_t k) { return s[k / 32] >> (k % 32) & 1; }
void setBit(uint32_t* s, uint32_t k) { s[k / 32] |= 1u << (k % 32); }

struct Pass {
  ScCompileState* state;
  ScProgram* program;
  Member* members = nullptr;
  uint32_t memberCount = 0, memberCapacity = 0;
  LoadClass* classes = nullptr;
  uint32_t classCount = 0, classCapacity = 0;
  uint32_t words = 0;
  uint32_t* sets = nullptr;       // per (phase, block): GEN, KILL, anticipated-out
  uint32_t* setOffset = nullptr;  // first block slot of each phase
  uint32_t* boundary = nullptr;
  bool dominators = false;
  bool prepared = false;  // the phase order and work arrays hold this pass's sets

  ~Pass() {
    scFree(state->host, members);
    scFree(state->host, classes);
    scFree(state->host, sets);
    scFree(state->host, setOffset);
    scFree(state->host, boundary);
    if (prepared) scFreeBlockWorkArrays(state);
    if (dominators) scFreeSsaPools(state);
  }

  uint32_t* gen(uint32_t p, uint32_t b) { return sets + (size_t(setOffset[p]) + b) * 3 * words; }
  uint32_t* kill(uint32_t p, uint32_t b) { return gen(p, b) + words; }
  uint32_t* out(uint32_t p, uint32_t b) { return gen(p, b) + 2 * words; }

  template <typename F>
  void forEachBlock(F&& f) {
    for (uint32_t p = 0; p < state->phaseCount && program->phases; ++p) {
      ScPhase& ph = program->phases[p];
      for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
        if (!ph.blocks[b].skip) f(p, b, ph.blocks[b]);
    }
  }

  uint32_t collect() {
    uint32_t st = kScOk;
    forEachBlock([&](uint32_t p, uint32_t b, ScBlock& block) {
      for (ScInstruction* n = block.first; n && st == kScOk;
           n = n == block.last ? nullptr : n->next) {
        if (n->opcode != kIld) continue;
        uint32_t k = 0;
        while (k < classCount && !sameLoad(classes[k].representative, n)) ++k;
        if (k == classCount) {
          if (classCount >= classCapacity) {
            void* mem = classes;
            if ((st = scGrowArray(state->host, &mem, &classCapacity, kGrowClasses,
                                  sizeof(LoadClass))) != kScOk)
              return;
            classes = static_cast<LoadClass*>(mem);
          }
          classes[classCount++] = LoadClass{n, 1, kScNone};
        }
        if (memberCount >= memberCapacity) {
          void* mem = members;
          if ((st = scGrowArray(state->host, &mem, &memberCapacity, kGrowMembers,
                                sizeof(Member))) != kScOk)
            return;
          members = static_cast<Member*>(mem);
        }
        members[memberCount++] = Member{n, p, b, k, 0};
      }
    });
    if (st != kScOk) return st;
    // A class whose index register something writes, or whose index is
    // relatively addressed, stays where it is.
    for (uint32_t p = 0; p < state->phaseCount && program->phases; ++p) {
      const ScPhase& ph = program->phases[p];
      for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
        for (uint32_t k = 0; k < classCount; ++k)
          if (writesIndex(n, classes[k].representative->src[0])) classes[k].hoistable = 0;
    }
    for (uint32_t k = 0; k < classCount; ++k)
      if (classes[k].representative->src[0].relBase != -1) classes[k].hoistable = 0;
    return kScOk;
  }

  // GEN: a load of the class before any write of its index register in the
  // block; KILL: any such write.
  uint32_t localSets() {
    words = (classCount + 31) / 32;
    void* o = nullptr;
    if (scAlloc(state->host, (state->phaseCount + 1) * 4, &o) != kScOk || !o)
      return kScOutOfMemory;
    setOffset = static_cast<uint32_t*>(o);
    uint32_t slots = 0;
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      setOffset[p] = slots;
      slots += program->phases[p].blockCount;
    }
    const uint64_t bytes = uint64_t(slots) * 3 * words * 4;
    void* s = nullptr;
    if (bytes == 0 || bytes > UINT32_MAX || scAlloc(state->host, uint32_t(bytes), &s) != kScOk || !s)
      return kScOutOfMemory;
    sets = static_cast<uint32_t*>(s);
    memset(sets, 0, size_t(bytes));
    forEachBlock([&](uint32_t p, uint32_t b, ScBlock& block) {
      uint32_t* g = gen(p, b);
      uint32_t* x = kill(p, b);
      for (ScInstruction* n = block.first; n; n = n == block.last ? nullptr : n->next)
        for (uint32_t k = 0; k < classCount; ++k) {
          const ScInstruction* rep = classes[k].representative;
          if (n->opcode == kIld && !testBit(x, k) && sameLoad(rep, n)) setBit(g, k);
          if (writesIndex(n, rep->src[0])) setBit(x, k);
        }
    });
    return kScOk;
  }

  // Row 7 over every phase: each block's anticipated-out set.
  uint32_t solve() {
    prepared = true;
    if (!program->phaseOrder) {
      void* mem = nullptr;
      if (scAlloc(state->host, state->phaseCount * 4, &mem) != kScOk || !mem)
        return kScOutOfMemory;
      program->phaseOrder = static_cast<uint32_t*>(mem);
    }
    for (uint32_t p = 0; p < state->phaseCount; ++p) program->phases[p].onPath = 0;
    uint32_t count = 0;
    uint32_t st = scPhasePreorder(state, 0, program->phaseOrder, &count);
    for (uint32_t p = 0; p < state->phaseCount && count < state->phaseCount; ++p)
      if (!program->phases[p].onPath) program->phaseOrder[count++] = p;
    for (uint32_t p = 0; p < state->phaseCount; ++p) program->phases[p].onPath = 0;
    if (st != kScOk) return st;
    if ((st = scSeedPhaseWorkArrays(
             state, words, ScWorkOrder::ReversePreorder,
             [this](uint32_t p, uint32_t b) { return gen(p, b); },
             [this](uint32_t p, uint32_t b) { return kill(p, b); })) != kScOk)
      return st;
    void* mem = nullptr;
    if (scAlloc(state->host, words * 4, &mem) != kScOk || !mem) return kScOutOfMemory;
    boundary = static_cast<uint32_t*>(mem);
    scDfInitEmpty(boundary, words);
    st = scSolveDataFlowBackward(state, program->phaseOrder, classCount, boundary, kLoadRow);
    if (int32_t(st) < 0) return st;
    scReadPhaseMeets(state, words, [this](uint32_t p, uint32_t b) { return out(p, b); });
    return kScOk;
  }

  bool strictlyDominated(const ScPhase& ph, uint32_t block, uint32_t by) {
    int32_t d = ph.blocks[block].idom;
    for (uint32_t steps = 0; d >= 0 && uint32_t(d) < ph.blockCount && steps <= ph.blockCount;
         ++steps) {
      if (uint32_t(d) == by) return true;
      if (d == 0) break;
      d = ph.blocks[d].idom;
    }
    return false;
  }

  uint32_t hoistPhase(uint32_t p, bool* changed) {
    ScPhase& ph = program->phases[p];
    dominators = true;
    if (const uint32_t st = scComputeDominators(state, p); st != kScOk) return st;
    for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
      ScBlock& block = ph.blocks[b];
      if (block.skip || !block.last || block.kind == kScFlowCall ||
          block.kind == kScFlowCallIndirect)
        continue;
      const uint32_t* anticipated = out(p, b);
      for (uint32_t k = 0; k < classCount; ++k) {
        if (!testBit(anticipated, k) || !classes[k].hoistable) continue;
        uint32_t found = 0, first = kScNone;
        for (uint32_t m = 0; m < memberCount; ++m) {
          const Member& x = members[m];
          if (x.loadClass != k || x.phase != p || x.replaced || !strictlyDominated(ph, x.block, b))
            continue;
          if (first == kScNone) first = m;
          ++found;
        }
        if (found < 2) continue;
        const ScInstruction* model = members[first].load;
        uint32_t result = 0;
        if (const uint32_t st = scNewPassTemporary(state, model->dst.reg & 3, &result);
            st != kScOk)
          return st;
        ScInstruction* at = block.last;
        while (at->prev && at != block.first && at->prev->groupedWithNext()) at = at->prev;
        ScInstruction* load = at;
        if (scInsertInstruction(&load, state, nullptr, 1) != kScOk || load == at)
          return kScOutOfMemory;
        scCopyInstruction(model, load);
        load->phaseIndex = p;
        load->blockIndex = b;
        load->dst.reg = result;
        load->dst.kind = kScKindGeneral;
        load->dst.relBase = -1;
        for (uint32_t m = 0; m < memberCount; ++m) {
          Member& x = members[m];
          if (x.loadClass != k || x.phase != p || x.replaced || !strictlyDominated(ph, x.block, b))
            continue;
          x.replaced = 1;
          ScInstruction* n = x.load;
          n->opcode = kFmov;
          ScOperand moved{};
          moved.kind = kScKindGeneral;
          moved.reg = result;
          moved.relBase = -1;
          n->src[0] = moved;
          for (uint32_t i = 1; i < 3; ++i) {
            n->src[i].kind = kScKindNull;
            n->src[i].reg = 0;
            n->src[i].relBase = -1;
          }
        }
        *changed = true;
      }
    }
    return kScOk;
  }
};

}  // namespace

uint32_t scEliminateRedundantInputLoads(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  const uint32_t type = state->versionWord >> 16;
  if (type == kProgramHull || type == kScProgramPixel) return kScOk;
  Pass pass{state, state->program};
  uint32_t st = pass.collect();
  if (st != kScOk || pass.classCount == 0) return st;
  bool any = false;
  for (uint32_t k = 0; k < pass.classCount; ++k) any |= pass.classes[k].hoistable != 0;
  if (!any) return kScOk;
  if ((st = pass.localSets()) != kScOk) return st;
  if ((st = pass.solve()) != kScOk) return st;
  bool changed = false;
  for (uint32_t p = 0; p < state->phaseCount && st == kScOk; ++p) st = pass.hoistPhase(p, &changed);
  if (changed) state->stateFlags |= kScStateRebuildValues;
  return st;
}
