// Fix-ups of the hardware instructions between translation and allocation:
// FMAD splitting, the loop-branch counter set-up and the flagged-sample note.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint64_t kOptionKeepFmad = 1ull << 40;
constexpr uint32_t kKindTempB = 16;

uint32_t freshId(ScCompileState* state) {
  ++state->program->freshIdCounter;
  return 4 * state->program->freshIdCounter - 67200;
}

bool plainRegister(const ScOperand& o) {
  return o.kind == kScKindGeneral || o.kind == kScKindSpecial1 || o.kind == kKindTempB;
}

// Calls fn(phase, node) for every instruction of every kind-0 valid block.
template <typename Fn>
void forEachNode(ScCompileState* state, Fn fn) {
  if (!state->program || !state->program->phases) return;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (block.kind != 0 || !block.first) continue;
      ScInstruction* const last = block.last;
      for (ScInstruction* n = block.first; n;) {
        ScInstruction* const next = n == last ? nullptr : n->next;
        if (!fn(p, n)) return;
        n = next;
      }
    }
  }
}

ScInstruction* newNodeLike(ScCompileState* state, const ScInstruction* like) {
  ScInstruction* n = scNewInstructionNode(state);
  if (!n) return nullptr;
  scInitInstructionNode(n);
  n->phaseIndex = like->phaseIndex;
  n->blockIndex = like->blockIndex;
  n->sourceTag = like->sourceTag;
  return n;
}

}  // namespace

void scExpandFmad(ScCompileState* state) {
  if (state->options & kOptionKeepFmad) return;
  forEachNode(state, [&](uint32_t, ScInstruction* n) {
    if (n->opcode != schw::kFmad || !plainRegister(n->src[0]) || !plainRegister(n->src[1]) ||
        !plainRegister(n->src[2]))
      return true;
    ScInstruction* mul = newNodeLike(state, n);
    if (!mul) return false;
    mul->opcode = schw::kFmul;
    mul->dst.kind = kScKindGeneral;
    mul->dst.reg = freshId(state);
    mul->src[0] = n->src[0];
    mul->src[1] = n->src[1];
    mul->extraComponents = n->extraComponents;
    for (uint32_t g = 0; g < kScGuards; ++g) mul->predicates[g] = n->predicates[g];
    ScInstruction* at = n;
    if (scInsertInstruction(&at, state, mul, 1) != kScOk) return false;
    n->opcode = schw::kFadd;
    n->src[1] = n->src[2];
    n->src[0] = ScOperand{};
    n->src[0].relBase = -1;
    n->src[0].kind = kScKindGeneral;
    n->src[0].reg = mul->dst.reg;
    n->src[0].modifier = kScHwModNone;
    n->src[2] = ScOperand{};
    n->src[2].relBase = -1;
    n->src[2].kind = kScKindNull;
    n->groupFlags = uint8_t((n->groupFlags & ~kScGroupInterpolationFlag) |
                            ((mul->groupFlags & 1u) << 5));
    return true;
  });
}

void scExpandLoopBranches(ScCompileState* state) {
  if ((state->versionWord >> 8 & 0xFF) <= 4) return;
  forEachNode(state, [&](uint32_t, ScInstruction* n) {
    if (n->opcode != schw::kBli) return true;
    ScInstruction* sub = newNodeLike(state, n);
    ScInstruction* imm = sub ? newNodeLike(state, n) : nullptr;
    if (!imm) return false;
    imm->opcode = schw::kMovImm;
    imm->dst.kind = kScKindGeneral;
    imm->dst.reg = freshId(state);
    imm->src[0].kind = kScKindImmediate;
    imm->src[0].reg = 255;
    sub->opcode = schw::kIsub;
    sub->dst.kind = kScKindGeneral;
    sub->dst.reg = freshId(state);
    sub->src[0] = n->src[1];
    sub->src[1].kind = kScKindGeneral;
    sub->src[1].reg = imm->dst.reg;
    imm->groupNext = sub;
    sub->groupNext = n;
    // The final stage knows the set-up by the carry mark on all three.
    imm->groupFlags |= kScGroupCarry;
    sub->groupFlags |= kScGroupCarry;
    n->groupFlags |= kScGroupCarry;
    n->src[1].kind = kScKindGeneral;
    n->src[1].reg = sub->dst.reg;
    ScInstruction* at = n;
    if (scInsertInstruction(&at, state, sub, 1) != kScOk) return false;
    at = sub;
    return scInsertInstruction(&at, state, imm, 1) == kScOk;
  });
}

void scNoteFlaggedPixelSample(ScCompileState* state) {
  if ((state->versionWord >> 16) != kScProgramPixel || !state->program ||
      !state->program->phases || state->phaseCount == 0)
    return;
  const ScPhase& phase = state->program->phases[0];
  for (ScInstruction* n = phase.first; n; n = n->next) {
    if ((n->opcode & (1u << 21)) && (n->groupFlags & kScGroupInterpolationFlag)) {
      state->setFlag(kScFlagFlaggedSample);
      return;
    }
    if (n == phase.last) break;
  }
}
