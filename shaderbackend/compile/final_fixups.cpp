// Fix-ups once registers are allocated: early-out branches after guard
// predicate writes, guards of indexed accesses, and peepholes on the final
// instruction list.
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/host.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kGuardPredicate = 6144;
constexpr uint32_t kKindTempB = 16;
constexpr uint32_t kExitJumpKind = 21;
constexpr uint32_t kEmitMaskBranchKind = 18;
constexpr uint32_t kLookAhead = 4;
constexpr uint32_t kSpecialKind33 = 33;
constexpr uint32_t kKindInputIndex = 18;
constexpr uint32_t kChipSingleIssue = 17;
constexpr uint32_t kLoopPredicate = 6148;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t major(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

bool guarded(const ScInstruction* n) { return n->predicates[3].predUsed != 0; }
void guard(ScInstruction* n) {
  n->predicates[3] = ScGuard{kGuardPredicate, 1, 0};
}
bool indexedKind(uint32_t kind) { return kind == kScKindSpecial1 || kind == kScKindRelative; }
bool indexedAccess(const ScInstruction* n) {
  if (indexedKind(n->dst.kind)) return true;
  for (const ScOperand& s : n->src)
    if (indexedKind(s.kind)) return true;
  return false;
}

uint32_t hwReg(ScCompileState* state, uint32_t kind, uint32_t id, uint32_t* file) {
  return scOperandHwRegister(state, kind, id, file);
}

// A move that writes the register it reads, with nothing that changes the
// value on the way.
bool selfMove(ScCompileState* state, const ScInstruction* n) {
  if (n->opcode != schw::kMov && n->opcode != schw::kFmov) return false;
  const ScOperand& s = n->src[0];
  if (s.modifier != kScHwModNone || n->srcShift != 0 || s.kind == kScKindFixed62 ||
      n->dst.kind == kScKindFixed62 || s.kind == kScKindImmediate)
    return false;
  uint32_t df = 0, sf = 0;
  const uint32_t d = hwReg(state, n->dst.kind, n->dst.reg, &df);
  const uint32_t r = hwReg(state, s.kind, s.reg, &sf);
  return d == r && df == sf && n->dst.component() == s.component();
}

void makeNop(ScInstruction* n) {
  const uint32_t repeat = n->extraComponents;
  n->opcode = schw::kNop;
  n->src[0] = ScOperand{};
  n->src[0].relBase = -1;
  n->src[0].kind = kScKindImmediate;
  n->src[0].reg = repeat;
}

// The hardware register, file and component an operand maps to.
struct HwPlace {
  uint32_t reg, file, component;
  bool operator==(const HwPlace&) const = default;
};
HwPlace placeOf(ScCompileState* state, const ScOperand& o) {
  HwPlace h{};
  h.reg = hwReg(state, o.kind, o.reg, &h.file);
  h.component = o.component();
  return h;
}
HwPlace placeOf(ScCompileState* state, const ScDestOperand& d) {
  HwPlace h{};
  h.reg = hwReg(state, d.kind, d.reg, &h.file);
  h.component = d.component();
  return h;
}

bool specialKind(uint32_t kind) { return kind == kScKindFixed62 || kind == kSpecialKind33; }

// A move into a special register followed by a read of it: the reader takes
// the moved register directly and the move goes.
void forwardSpecial(ScCompileState* state, ScInstruction* n, ScInstruction* prev) {
  if (!prev || !specialKind(n->src[0].kind) || !specialKind(prev->dst.kind)) return;
  uint32_t file = 0;
  const ScOperand from = prev->src[0];
  const uint32_t number = hwReg(state, from.kind, from.reg, &file);
  n->src[0] = from;
  n->src[0].reg = number;
  n->src[0].kind = file == 0 ? kKindTempB : file;
  makeNop(prev);
}

// Two adjacent ungrouped RCP where the second takes the reciprocal back into
// the first one's source: the second is redundant, and when the first also
// overwrote its source, neither is needed.
void foldRcpPair(ScCompileState* state, ScInstruction* second, ScInstruction* first) {
  if (!first || first->opcode != schw::kRcp || second->opcode != schw::kRcp) return;
  if (first->groupedWithNext() || second->groupedWithNext() ||
      first->extraComponents != second->extraComponents)
    return;
  // Whether a repeated RCP reads a forced file is not recorded here; only
  // single RCPs are folded.
  if (first->extraComponents != 0) return;
  if (first->src[0].modifier != kScHwModNone || second->src[0].modifier != kScHwModNone) return;
  const HwPlace firstDst = placeOf(state, first->dst), firstSrc = placeOf(state, first->src[0]);
  if (!(placeOf(state, second->src[0]) == firstDst) ||
      !(placeOf(state, second->dst) == firstSrc))
    return;
  makeNop(second);
  if (firstDst == firstSrc) makeNop(first);
}

}  // namespace

uint32_t scFixupEmitMasks(ScCompileState* state) {
  if (!state->program || !state->program->phases) return kScOk;
  ScInstruction* emitMask = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !emitMask; ++p)
    for (ScInstruction* n = state->program->phases[p].first; n && !emitMask; n = n->next)
      if (n->opcode == schw::kEmitMsk) emitMask = n;
  if (!emitMask) return kScOk;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    bool inserted = false;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      for (ScInstruction* n = block.first; n && n != end; n = n->next) {
        if (n->dst.kind != kScKindPredicate || n->dst.reg != kGuardPredicate) continue;
        bool near = false;
        const ScInstruction* m = n;
        for (uint32_t i = 0; i <= kLookAhead; ++i, m = m->next) {
          if (!m || m == emitMask) {
            near = true;
            break;
          }
        }
        if (near) continue;
        ScInstruction* branch = scNewInstructionNode(state);
        if (!branch) return kScOutOfMemory;
        scInitInstructionNode(branch);
        branch->phaseIndex = p;
        branch->blockIndex = b;
        branch->opcode = schw::kIfAll;
        branch->src[0].kind = kScKindPredicate;
        branch->src[0].reg = kGuardPredicate;
        branch->src[0].modifier = kScHwModNegate;
        branch->flowKind = kEmitMaskBranchKind;
        branch->target = emitMask;
        ScInstruction* at = n;
        const uint32_t status = scInsertInstruction(&at, state, branch, 0);
        if (status != kScOk) return status;
        inserted = true;
        n = branch;
      }
    }
    if (inserted) {
      const uint32_t status = scBuildPhaseBlocks(state, p, 1);
      if (status & 0x80000000u) return status;
      const uint32_t cfg = scBuildPhaseCfg(state, p);
      if (cfg & 0x80000000u) return cfg;
    }
  }
  return kScOk;
}

void scGuardIndexedAccess(ScCompileState* state, ScInstruction* node) {
  (void)state;
  if (!node || !indexedAccess(node)) return;
  // An issue group is guarded as a whole, or not at all when a member is
  // already guarded or keeps its own predicate.
  ScInstruction* first = node;
  while (first->prev && first->prev->groupedWithNext() && first->prev->groupNext == first)
    first = first->prev;
  for (ScInstruction* m = first; m; m = m->groupedWithNext() ? m->groupNext : nullptr)
    if (guarded(m) || (m->markFlags & kScMarkLaneExchange)) return;
  for (ScInstruction* m = first; m; m = m->groupedWithNext() ? m->groupNext : nullptr) guard(m);
}

void scFoldGroupedSelfMoves(ScCompileState* state, ScInstruction* first, ScInstruction* last) {
  if (!first || !last || first->groupNext != last) return;
  if (selfMove(state, first)) {
    makeNop(first);
    for (ScOperand& s : last->src)
      if (s.kind == 5 || s.kind == 12) s.kind = kKindTempB;
  } else if (selfMove(state, last)) {
    makeNop(last);
    first->groupFlags = uint8_t(first->groupFlags & ~kScGroupNext);
    first->groupNext = nullptr;
  }
}

void scFinalFixups(ScCompileState* state) {
  if (!state->program || !state->program->phases) return;
  const bool pixel = programType(state) == kScProgramPixel;
  const bool wideChip = !state->host || state->host->chipFamily != kChipSingleIssue;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      ScInstruction* const first = block.first;
      for (ScInstruction* n = block.last; n;) {
        ScInstruction* const prev = n == first ? nullptr : n->prev;
        // Guarded memory and sampling words of non-pixel programs.
        if (!pixel && !guarded(n) &&
            (n->opcode == schw::kItml || n->opcode == schw::kItms || (n->opcode & (1u << 21))))
          guard(n);
        // A jump to the very next instruction that ends a block of a pixel
        // program runs only where the guard allows.
        if (pixel && !guarded(n) && n->opcode == schw::kJump && n == block.last &&
            n->src[0].kind == kScKindImmediate && n->src[0].reg == 0)
          guard(n);
        if (n->opcode == schw::kFxtfl && wideChip && (n->markFlags & kScMarkSigned) &&
            n->src[0].kind == kKindInputIndex)
          n->opcode = schw::kFx32tfl;
        if (n->opcode == schw::kFmov && n->src[0].kind == kScKindFixed62) n->opcode = schw::kMov;
        // A loop-predicate branch to the block that follows anyway.
        if (n->opcode == schw::kB && n->src[0].kind == kScKindPredicate &&
            n->src[0].reg == kLoopPredicate && n->targetBlock >= 0 &&
            uint32_t(n->targetBlock) < phase.blockCount && n->next &&
            phase.blocks[n->targetBlock].first == n->next)
          makeNop(n);
        forwardSpecial(state, n, prev);
        foldRcpPair(state, n, prev);
        if (!pixel) scGuardIndexedAccess(state, n);
        // An early return of the first phase becomes the exit jump; the code
        // around it stays.
        if (p == 0 && major(state) >= 4 && n->opcode == schw::kBlr) {
          n->opcode = schw::kJump;
          n->flowKind = kExitJumpKind;
          n->src[0] = ScOperand{};
          n->src[0].relBase = -1;
          n->src[0].kind = kScKindImmediate;
        }
        if (n->opcode == schw::kSel && n->src[2].kind == 19) {
          n->src[2].modifier = n->src[2].reg == 0 ? kScHwModNegate : n->src[2].modifier;
          n->src[2].kind = 17;
          n->src[2].reg = 0;
        }
        if (n->groupedWithNext() && n->groupNext && !n->groupNext->groupedWithNext() &&
            n->groupNext == n->next)
          scFoldGroupedSelfMoves(state, n, n->groupNext);
        else if (!n->groupedWithNext() && selfMove(state, n))
          makeNop(n);
        n = prev;
      }
      if (!block.first) block.empty = 1;
    }
  }
}
