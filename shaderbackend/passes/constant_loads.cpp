// Constant-load fusion: every ALU or branch reader of a CLD_IO load gets its
// own copy of the load, fused to it and forwarding its result (register
// type CC); the load goes when no reader is left to it.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::advance;

constexpr uint32_t kCldIo = 0x84131001;
constexpr uint32_t kKindCc = 11;
constexpr uint32_t kComponentField = 0x300;  // source 1: the constant's component

// The readers that take a fused constant load.
bool takesFusedLoad(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return k == 0x0000 || k == 0x0100 || k == 0x0400 || k == 0x0500 || (k >= 0x0800 && k <= 0x0802) ||
         k == 0x0806 || (k >= 0x0880 && k <= 0x0887) || (k >= 0x0c80 && k <= 0x0c87) ||
         k == 0x088a || k == 0x0c8a || k == 0x088c || k == 0x088d || k == 0x0c8c || k == 0x0c8d ||
         (k >= 0x088f && k <= 0x0892) || k == 0x0894 || (k >= 0x0c8f && k <= 0x0c94) ||
         k == 0x0ca5 || (k >= 0x0c00 && k <= 0x0c0b) || k == 0x1f20 ||
         (((k >= 0x1900 && k <= 0x1914) || (k >= 0x1920 && k <= 0x1923)) && k != 0x1901 &&
          k != 0x1921);
}

// The fused copy of `load` for its reader `reader`, which reads component k.
bool fuse(ScCompileState* state, ScInstruction* load, ScInstruction* reader, uint32_t used,
          uint32_t k) {
  // A reader that already consumes a fused producer keeps its pair.
  if (reader->prev && reader->prev->groupedWithNext() && reader->prev->groupNext == reader)
    return false;
  ScInstruction* copy = scNewInstructionNode(state);
  if (!copy) return false;  // the reader keeps reading the load
  scInitInstructionNode(copy);
  scCopyInstruction(load, copy);
  copy->dst.kind = kKindCc;
  copy->dst.reg = advance(load->dst.reg, k);
  copy->dst.savedKind = 0;
  copy->dst.relBase = -1;
  copy->dst.addressLink = nullptr;
  // Source 0 is the index, one component that every component of the load
  // reads (the lowering replicates it): the copy reads it as it is. The
  // component field of source 1 moves to the component the reader takes.
  ScOperand& at = copy->src[1];
  at.reg = (at.reg & ~kComponentField) | ((((at.reg & kComponentField) >> 8) + k) & 3) << 8;
  copy->extraComponents = count(reader);
  for (uint32_t g = 0; g < kScGuards; ++g) copy->predicates[g] = reader->predicates[g];
  copy->groupFlags = uint8_t((copy->groupFlags & ~(kScGroupNext | kScGroupPair)) | kScGroupNext |
                             kScGroupPair);
  copy->groupNext = reader;
  ScInstruction* position = reader;
  if (scInsertInstruction(&position, state, copy, 1) != kScOk) return false;
  const ScOperand u = reader->src[used];
  for (ScOperand& o : reader->src)
    if (o.kind == u.kind && o.reg == u.reg) o.kind = kKindCc;
  state->stateFlags |= kScStateRebuildValues;
  return true;
}

// Whether a copy of `load` placed right before `reader` reads the index the
// load read: the reader follows the load in its block and nothing between
// them writes the index register (any component of it, or through an index).
bool sameIndexAt(const ScInstruction* load, const ScInstruction* reader, const ScBlock& block) {
  const ScOperand& index = load->src[0];
  const bool general = index.kind == kScKindGeneral || index.kind == 16;
  for (const ScInstruction* n = load; n != block.last; n = n->next) {
    if (!n->next) return false;
    if (n->next == reader) return true;
    const ScInstruction* w = n->next;
    if (!general || !w->writesDest() || (w->dst.kind != kScKindGeneral && w->dst.kind != 16))
      continue;
    if (w->dst.relBase != -1 || (w->dst.reg & ~3u) == (index.reg & ~3u)) return false;
  }
  return false;
}

struct LoadUses {
  bool kept = false;
  bool rewritten = false;
};

void fuseReaders(ScCompileState* state, ScInstruction* load, const ScBlock& block, LoadUses& r) {
  ScProgram* program = state->program;
  for (uint32_t k = 0; k <= count(load); ++k) {
    const uint32_t id = advance(load->dst.reg, k);
    const uint32_t v = scLookupRegisterValue(state, id, load, 0);
    if (v == kScNone || v >= program->curValueTable->count) {
      r.kept = true;
      continue;
    }
    ScUse* uses = scUseRecords(program->curUseTable);
    for (uint32_t u = scValueRecords(program->curValueTable)[v].firstUse;
         u != kScNone && u < program->curUseTable->count; u = uses[u].nextUse) {
      ScInstruction* reader = uses[u].instr;
      const uint32_t used = uses[u].operand;
      if (!reader || reader == scPseudoInstruction(kScPseudoEntry) ||
          reader == scPseudoInstruction(kScPseudoExit) || used > 2 ||
          !takesFusedLoad(reader->opcode)) {
        r.kept = true;
        continue;
      }
      const ScOperand& o = reader->src[used];
      // A reader with a forwarded source already: served when it is this
      // operand.
      bool forwarded = false;
      for (const ScOperand& s : reader->src) forwarded = forwarded || s.kind == kKindCc;
      if (forwarded) {
        if (o.kind != kKindCc) r.kept = true;
        continue;
      }
      if (count(reader) > count(load)) {
        r.kept = true;
        break;
      }
      if (o.kind != load->dst.kind || o.reg != id || (o.latencyFlags & kScOperandScalar) ||
          o.relBase != -1) {
        r.kept = true;
        continue;
      }
      bool replicatedTwin = false;
      for (const ScOperand& s : reader->src)
        replicatedTwin = replicatedTwin || (&s != &o && s.kind == o.kind && s.reg == o.reg &&
                                            (s.latencyFlags & kScOperandScalar));
      if (replicatedTwin || !sameIndexAt(load, reader, block) ||
          !fuse(state, load, reader, used, k)) {
        r.kept = true;
        continue;
      }
      r.rewritten = true;
    }
  }
}

}  // namespace

void scOptimizeIoConstantLoads(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScProgram* program = state->program;
  // The class-0 values of the program as it stands, for this pass alone.
  scFreeRegisterTables(state);
  scSelectRegisterClass(state, kScClassTemp);
  uint32_t st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  scFreeBlockWorkArrays(state);
  if (int32_t(st) < 0 || !program->curValueTable || !program->curValueTable->storage ||
      !program->curUseTable || !program->curUseTable->storage) {
    scFreeRegisterTables(state);
    scSelectRegisterClass(state, kScClassTemp);
    return;
  }
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  bool rewrote = false;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (block.skip) continue;
      for (ScInstruction* n = block.first; n;) {
        ScInstruction* const next = n == block.last ? nullptr : n->next;
        if (n->opcode == kCldIo && n->dst.kind == kScKindGeneral && n->dst.relBase == -1) {
          LoadUses r;
          fuseReaders(state, n, block, r);
          rewrote = rewrote || r.rewritten;
          if (r.rewritten && !r.kept) scRemoveInstruction(state, p, b, n);
        }
        n = next;
      }
    }
  }
  if (rewrote) state->stateFlags |= kScStateRebuildValues;
  scFreeRegisterTables(state);
  scSelectRegisterClass(state, kScClassTemp);
}
