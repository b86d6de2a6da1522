// Fix-ups of the hardware instructions between translation and allocation:
// FMAD splitting, the loop-branch counter set-up and the flagged-sample note.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"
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

// The hardware instructions an IL record was lowered to: from its first node
// up to the first node of the next record that has code.
struct NodeRange {
  ScInstruction* first = nullptr;
  ScInstruction* end = nullptr;  // excluded; null: to the end of the list
};
NodeRange nodesOf(const ScIlInstruction* il) {
  NodeRange r;
  r.first = il->firstNode;
  for (const ScIlInstruction* m = il->next; m; m = m->next)
    if (m->firstNode) {
      r.end = m->firstNode;
      break;
    }
  return r;
}

// Whether `n` lies in program order between `a` and `b` (either way round).
bool within(ScCompileState* state, ScInstruction* n, ScInstruction* a, ScInstruction* b) {
  if (scNodeBlock(state, n) != scNodeBlock(state, a) ||
      scNodeBlock(state, n) != scNodeBlock(state, b))
    return false;
  const int32_t fromA = scInstructionDistance(state, n, a, 0);
  const int32_t fromB = scInstructionDistance(state, n, b, 0);
  return (fromA >= 0 && fromB <= 0) || (fromA <= 0 && fromB >= 0);
}

// The value of register id `id` that `def` defines, or -1.
int32_t valueDefinedBy(ScCompileState* state, uint32_t id, const ScInstruction* def) {
  int32_t cursor = -1;
  for (uint32_t v = scNextValueById(state, id, &cursor); cursor >= 0;
       v = scNextValueById(state, id, &cursor))
    if (scValueDefinition(state, v) == def) return int32_t(v);
  return -1;
}

// The web of value `value`, or -1.
int32_t valueWeb(ScCompileState* state, uint32_t value) {
  const ScValue* v = scValueAt(state, int32_t(value));
  return v ? int32_t(v->web) : -1;
}

// Every use of `value` lies between `a` and `b`.
bool usesWithin(ScCompileState* state, uint32_t value, ScInstruction* a, ScInstruction* b) {
  int32_t cursor = -1;
  for (ScInstruction* u = scNextValueUse(state, value, &cursor); u;
       u = scNextValueUse(state, value, &cursor))
    if (!within(state, u, a, b)) return false;
  return true;
}

// The value `def` writes to id `id` has a web, no other value of the id
// shares that web, and all its uses lie between `from` and `def`.
bool resultConfined(ScCompileState* state, uint32_t id, ScInstruction* def, ScInstruction* from) {
  const int32_t value = valueDefinedBy(state, id, def);
  if (value < 0) return false;
  const int32_t web = valueWeb(state, uint32_t(value));
  if (web < 0) return false;
  int32_t cursor = -1;
  for (uint32_t v = scNextValueById(state, id, &cursor); cursor >= 0;
       v = scNextValueById(state, id, &cursor))
    if (int32_t(v) != value && valueWeb(state, v) == web) return false;
  return usesWithin(state, uint32_t(value), from, def);
}

// The only definition of the value `node` reads in source 0, with all its
// uses between `from` and `node`.
bool sourceConfined(ScCompileState* state, ScInstruction* node, ScInstruction* from) {
  const uint32_t id = node->src[0].reg;
  int32_t cursor = -1, only = -1;
  for (uint32_t v = scNextValueById(state, id, &cursor); cursor >= 0;
       v = scNextValueById(state, id, &cursor)) {
    if (!scValueDefinition(state, v)) continue;
    if (only >= 0) return false;
    only = int32_t(v);
  }
  return only >= 0 && usesWithin(state, uint32_t(only), from, node);
}

// Whether every RCP (RSQ) of P has its result used only up to S's code, so
// that the pixel-input read paired with P may become a plain move.
bool pairConfined(ScCompileState* state, const ScIlInstruction* p, ScInstruction* sFirst) {
  uint32_t word = 0;
  if (p->opcode == kScIl3Rcp)
    word = schw::kRcp;
  else if (p->opcode == kScIl3Rsq || p->opcode == kScIl4Rsq)
    word = schw::kRsq;
  else
    return false;
  const NodeRange r = nodesOf(p);
  for (ScInstruction* m = r.first; m && m != r.end; m = m->next) {
    if (m->opcode != word) continue;
    const uint32_t count = (m->extraComponents > 3 ? 3 : m->extraComponents) + 1;
    for (uint32_t c = 0; c < count; ++c)
      if (!resultConfined(state, m->dst.reg + c, m, sFirst)) return false;
    if (word == schw::kRsq && !sourceConfined(state, m, sFirst)) return false;
  }
  return true;
}

// A pixel-input read whose signature entry allows the move.
bool movableInput(const ScCompileState* state, const ScInstruction* n) {
  if (n->inputReg < 0 || n->inputComponent < 0 || uint32_t(n->inputReg) >= kScInputRegisters ||
      uint32_t(n->inputComponent) >= kScComponents)
    return false;
  const ScSignatureEntry& e = state->inputTable.entries[n->inputReg][n->inputComponent];
  return (e.flags & 0x80) && e.usage != 0 && e.usage != 29 && e.usage != 31;
}

}  // namespace

uint32_t scFixupRcpRsqMoves(ScCompileState* state) {
  if (!state->program) return kScOk;
  if (state->stateFlags & kScStateRebuildValues) {
    state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
    scSelectRegisterClass(state, 0);
    uint32_t status = scResetRegisterValues(state);
    if (status == kScOk) status = scRebuildRegisterValues(state);
    scFreeBlockWorkArrays(state);
    // Tables left half built would steer the moves wrongly: the compile ends.
    if (status != kScOk) return status;
  }
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (!(il->texFlags & kScIlPairedTexCoord) || !il->firstNode) continue;
    const ScIlInstruction* p = il->pairedWith;
    const ScIlInstruction* s = p ? p->next : nullptr;
    if (!p || !s || !p->firstNode || !s->firstNode) continue;
    const NodeRange r = nodesOf(il);
    for (ScInstruction* n = r.first; n && n != r.end; n = n->next) {
      if (!movableInput(state, n) || !pairConfined(state, p, s->firstNode)) continue;
      n->opcode = schw::kFmov;
      state->stateFlags |= kScStateRebuildValues;
    }
  }
  return kScOk;
}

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
