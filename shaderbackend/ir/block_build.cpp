// Basic blocks of a phase and the control-flow edges between them: the IL
// split before translation, the split of the hardware instruction list after
// it (with the optional window cut of long straight-line runs), the edges by
// each block's ending kind, the loop nesting, and the removal of blocks that
// cannot be reached.
#include "shaderbackend/ir/block_build.h"

#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

// IL opcodes (SM4/5 ones are the token opcode plus 0x80).
enum : uint32_t {
  kIlCall = 0x19, kIlCallNz = 0x1A, kIlLoop = 0x1B, kIlRet = 0x1C, kIlEndLoop = 0x1D,
  kIlRep = 0x26, kIlEndRep = 0x27, kIlIf = 0x28, kIlIfc = 0x29, kIlElse = 0x2A, kIlEndIf = 0x2B,
  kIlBreak = 0x2C, kIlBreakc = 0x2D, kIlContinuePrivate = 0x70,
  kIl4Break = 0x82, kIl4Breakc = 0x83, kIl4Call = 0x84, kIl4CallC = 0x85, kIl4Case = 0x86,
  kIl4Continue = 0x87, kIl4Default = 0x8A, kIl4Else = 0x92, kIl4EndIf = 0x95,
  kIl4EndLoop = 0x96, kIl4EndSwitch = 0x97, kIl4If = 0x9F, kIl4Loop = 0xB0, kIl4Ret = 0xBE,
  kIl4RetC = 0xBF, kIl4Switch = 0xCC,
};

// Ending kinds.
enum : uint32_t {
  kKindNone = 0, kKindIfBool = 1, kKindIfSecond = 2, kKindIfCond = 3, kKindBreakGuard = 4,
  kKindElse = 5, kKindLoopStart = 6, kKindLoopEnd = 7, kKindRepStart = 8, kKindRepEnd = 9,
  kKindLoopBreak = 10, kKindContinue = 11, kKindSwitch = 12, kKindDefault = 13,
  kKindSwitchBreak = 14, kKindCall = 15, kKindCallCond = 16, kKindReturn = 17,
  kKindRewritten = 18, kKindCompareBranch = 19, kKindJump = 20, kKindFinalJump = 21,
};

constexpr uint32_t kIlRegisterType2 = 2;
constexpr uint32_t kGrowSlots = 64;
constexpr uint32_t kSampleFirst = 0x0F00, kSampleLast = 0x0FFF;
// Loop-closing branches that also fall through (they exit when the test fails).
constexpr uint32_t kOpIfAny = 0x82021902, kOpIfAll = 0x82021903, kOpIfAnyI = 0x82061922,
                   kOpIfAllI = 0x82061923;
// Window cut: a run of translated instructions spans at most this many IL
// ordinals from its first; runs are at most this long.
constexpr uint32_t kWindowOrdinals = 27;
constexpr uint32_t kWindowTranslated = 749, kWindowMade = 499;

ScPhase* phaseAt(ScCompileState* state, uint32_t phase) {
  if (!state || !state->program || !state->program->phases || phase >= state->phaseCount)
    return nullptr;
  return &state->program->phases[phase];
}

bool isIlCall(uint32_t op) {
  return op == kIlCall || op == kIlCallNz || op == kIl4Call || op == kIl4CallC;
}

// Opcodes that open a block of their own.
bool ilClosesBefore(uint32_t op) {
  switch (op) {
    case kIlEndLoop: case kIlEndRep: case kIlElse: case kIlEndIf: case kIl4Case:
    case kIl4Default: case kIl4Else: case kIl4EndIf: case kIl4EndLoop: case kIl4EndSwitch:
      return true;
    default:
      return false;
  }
}

bool ilIsCallOrReturn(uint32_t op) {
  return isIlCall(op) || op == kIlRet || op == kIl4Ret || op == kIl4RetC;
}

// Opcodes after which a block ends.
bool ilClosesAfter(uint32_t op) {
  switch (op) {
    case kIlCall: case kIlCallNz: case kIlLoop: case kIlRet: case kIlRep: case kIlIf:
    case kIlIfc: case kIlBreak: case kIlBreakc: case kIlContinuePrivate: case kIl4Loop:
    case kIl4Switch: case kIl4Break: case kIl4Breakc: case kIl4Call: case kIl4CallC:
    case kIl4Continue: case kIl4If: case kIl4Ret: case kIl4RetC:
      return true;
    default:
      return false;
  }
}

// Makes `slot` fillable with a terminating slot behind it: grows the array
// by `growBy` zeroed slots when `slot` is its last one (or beyond).
uint32_t reserveSlot(ScCompileState* state, ScPhase& p, uint32_t slot, uint32_t growBy) {
  if (p.blocks && slot + 1 < p.blockCount) return kScOk;
  const uint32_t old = p.blocks ? p.blockCount : 0;
  const uint64_t want = uint64_t(slot) + 2;
  uint64_t add = growBy;
  if (old + add < want) add = want - old;
  if (old + add > uint64_t(INT32_MAX) / sizeof(ScBlock)) return kScOutOfMemory;
  void* array = p.blocks;
  uint32_t capacity = old;
  if (scGrowArray(state->host, &array, &capacity, uint32_t(add), sizeof(ScBlock)) != kScOk ||
      capacity < want)
    return kScOutOfMemory;
  p.blocks = static_cast<ScBlock*>(array);
  memset(p.blocks + old, 0, size_t(capacity - old) * sizeof(ScBlock));
  p.blockCount = capacity;
  return kScOk;
}

// A slot made ready for a build: what scInitBlock sets, and the deletion
// mark, the IL range and the sampling flags it keeps.
void initSlot(ScBlock* block) {
  scInitBlock(block);
  block->skip = 0;
  block->firstIl = block->lastIl = nullptr;
  block->propFlagsIn = block->propFlagsOut = 0;
}

// Valid flags of every slot from `from` to the end of the capacity cleared.
void clearSlotsFrom(ScPhase& p, uint32_t from) {
  for (uint32_t b = from; b < p.blockCount; ++b) p.blocks[b].valid = 0;
}

void addIlCallEdge(ScCompileState* state, uint32_t phase, const ScIlInstruction* il) {
  const uint32_t label = il->slot[il->opcode == kIl4CallC ? 1 : 0].index + state->functionBodyBase;
  const int32_t callee = scFindPhaseByLabel(state, label);
  // A label that names no phase gets no edge.
  if (callee >= 0) scAddCallEdge(state, phase, uint32_t(callee), il->callSite);
}

// One call-graph edge per target phase, at the call's block: the data-flow
// solvers find the calling block through it.
uint32_t addHwCallEdges(ScCompileState* state, uint32_t phase, uint32_t block,
                        const ScInstruction* call) {
  int32_t cursor = -1;
  uint32_t callee = 0;
  // The cursor counts the interface's tables, so the walk ends.
  while (scNextInterfaceCallTarget(state, call->interfaceIndex, &cursor, call->interfaceSlot,
                                   &callee)) {
    if (callee >= state->phaseCount) continue;
    const uint32_t status = scAddCallEdge(state, phase, callee, block);
    if (status == kScOutOfMemory) return status;
  }
  return kScOk;
}

bool isCallKind(uint32_t kind) { return kind == kKindCall || kind == kKindCallCond; }

bool twoWay(uint32_t kind, const ScInstruction* branch) {
  switch (kind) {
    case kKindIfBool: case kKindIfSecond: case kKindIfCond: case kKindBreakGuard:
    case kKindLoopStart: case kKindRepStart: case kKindSwitch: case kKindRewritten:
    case kKindCompareBranch:
      return true;
    case kKindLoopEnd:
      return branch->opcode == kOpIfAny || branch->opcode == kOpIfAll ||
             branch->opcode == kOpIfAnyI || branch->opcode == kOpIfAllI;
    default:
      return false;
  }
}

// Whether the closing sequence that starts at `first` ends in an exit test:
// its branch (the loop's back-branch) falls through out of the loop.
bool closingLeavesLoop(const ScInstruction* first, const ScInstruction* end) {
  for (const ScInstruction* n = first; n && n != end; n = n->next)
    if (n->isBranch()) return twoWay(kKindLoopEnd, n);
  return false;
}

// The block a branch target opens in this phase, or -1.
int32_t targetBlockOf(const ScPhase& p, uint32_t phase, const ScInstruction* target) {
  if (!target || target->phaseIndex != phase) return -1;
  const uint32_t b = target->blockIndex;
  if (b < kScFirstBlock || b >= p.blockCount || !p.blocks[b].valid || p.blocks[b].first != target)
    return -1;
  return int32_t(b);
}

bool validSuccessor(const ScPhase& p, int32_t s) {
  return s >= int32_t(kScFirstBlock) && uint32_t(s) < p.blockCount && p.blocks[s].valid;
}

}  // namespace

uint32_t scIlBlockEndingKind(const ScIlInstruction* il) {
  if (!il) return kKindNone;
  switch (il->opcode) {
    case kIlIf: return kKindIfBool;
    case kIlIfc:
      return il->slot[0].type == kIlRegisterType2 && il->slot[1].type == kIlRegisterType2
                 ? kKindIfSecond : kKindIfCond;
    case kIl4If: return kKindIfCond;
    case kIlElse: case kIl4Else: return kKindElse;
    case kIlLoop: case kIl4Loop: return kKindLoopStart;
    case kIlEndLoop: case kIl4EndLoop: return kKindLoopEnd;
    case kIlRep: return kKindRepStart;
    case kIlEndRep: return kKindRepEnd;
    case kIlBreak: case kIlBreakc: case kIl4Break: case kIl4Breakc: return kKindLoopBreak;
    case kIlContinuePrivate: case kIl4Continue: return kKindContinue;
    case kIl4Switch: case kIl4Case: case kIl4EndSwitch: return kKindSwitch;
    case kIl4Default: return kKindDefault;
    case kIlCall: case kIl4Call: return kKindCall;
    case kIlCallNz: case kIl4CallC: return kKindCallCond;
    case kIlRet: case kIl4Ret: case kIl4RetC: return kKindReturn;
    default: return kKindNone;
  }
}

uint32_t scBuildIlPhaseBlocks(ScCompileState* state, uint32_t phase) {
  ScPhase* const pp = phaseAt(state, phase);
  if (!pp) return kScOk;
  ScPhase& p = *pp;
  p.flags = uint8_t(p.flags & ~kScPhaseBlocksBuilt);
  if (!p.firstIl) return kScOk;
  if (reserveSlot(state, p, kScFirstBlock, kGrowSlots) != kScOk) return kScOutOfMemory;
  initSlot(&p.blocks[kScEntryBlock]);
  initSlot(&p.blocks[kScExitBlock]);
  clearSlotsFrom(p, kScFirstBlock);

  uint32_t slot = kScFirstBlock;
  auto open = [&](ScIlInstruction* il) {
    initSlot(&p.blocks[slot]);
    p.blocks[slot].firstIl = il;
    if (isIlCall(il->opcode)) addIlCallEdge(state, phase, il);
  };
  open(p.firstIl);
  p.firstIl->phaseIndex = phase;
  p.firstIl->blockIndex = slot;

  ScIlInstruction* prev = p.firstIl;
  const bool mainProgram = phase == 0;
  // The walk stops at the phase's last record (or the list's end).
  for (ScIlInstruction* il = prev != p.lastIl ? prev->next : nullptr; il;
       prev = il, il = il != p.lastIl ? il->next : nullptr) {
    const uint32_t op = il->opcode;
    // The main program's final return ends the program inside its block.
    const bool beforeCurrent =
        ilClosesBefore(op) || (ilIsCallOrReturn(op) && !(mainProgram && il == p.lastIl));
    const bool afterPrev = ilClosesAfter(prev->opcode);
    if (beforeCurrent || afterPrev) {
      ScBlock& closed = p.blocks[slot];
      closed.lastIl = prev;
      // A block ending in a transfer takes that transfer's kind; one cut
      // before an else, loop end, case, default or end of switch takes the
      // kind of the jump the closer stands for.
      closed.kind = afterPrev ? scIlBlockEndingKind(prev)
                    : ilClosesBefore(op) ? scIlBlockEndingKind(il) : kKindNone;
      if (reserveSlot(state, p, slot + 1, kGrowSlots) != kScOk) return kScOutOfMemory;
      ++slot;
      open(il);
    }
    il->phaseIndex = phase;
    il->blockIndex = slot;
  }
  ScBlock& last = p.blocks[slot];
  last.lastIl = prev;
  last.kind = scIlBlockEndingKind(prev);
  if (reserveSlot(state, p, slot, 1) != kScOk) return kScOutOfMemory;
  p.blocks[slot + 1].valid = 0;
  p.realBlocks = slot - kScFirstBlock + 1;
  return kScOk;
}

uint32_t scBuildPhaseBlocks(ScCompileState* state, uint32_t phase, uint32_t windowed) {
  ScPhase* const pp = phaseAt(state, phase);
  if (!pp || !pp->first) return kScOk;
  ScPhase& p = *pp;
  ScProgram* const prog = state->program;
  if (reserveSlot(state, p, kScFirstBlock, kGrowSlots) != kScOk) return kScOutOfMemory;
  initSlot(&p.blocks[kScEntryBlock]);
  initSlot(&p.blocks[kScExitBlock]);
  clearSlotsFrom(p, kScFirstBlock);

  ScInstruction* const end = p.last ? p.last->next : nullptr;
  if (prog->flowFlag) {
    // Breaks of a loop lead to its closing sequence once the predication of
    // divergent flow has made that sequence the loop's exit test. While the
    // sequence still ends in a branch that always goes back, a break sent
    // there would run the loop again, so it keeps the loop's exit.
    for (ScInstruction* n = p.first; n && n != end; n = n->next) {
      if (n->flowKind == kKindLoopBreak && n->auxTarget && closingLeavesLoop(n->auxTarget, end)) {
        n->target = n->auxTarget;
        n->auxTarget->markFlags = uint8_t(n->auxTarget->markFlags | kScMarkBranchTarget);
      }
    }
  }

  const bool firstBuild = !(p.flags & kScPhaseBlocksBuilt);
  uint32_t slot = kScFirstBlock;
  uint32_t firstOldBlock = 0;  // the previous build's block of the current block's first node
  int32_t firstOrdinal = -1;
  uint32_t count = 0;
  bool branchSeen = false;
  uint32_t piece = 0;
  auto open = [&](ScInstruction* n) -> uint32_t {
    initSlot(&p.blocks[slot]);
    p.blocks[slot].first = n;
    firstOldBlock = n->blockIndex;
    firstOrdinal = n->ilIndex;
    count = 1;
    branchSeen = false;
    n->phaseIndex = phase;
    n->blockIndex = slot;
    if (isCallKind(n->flowKind)) return addHwCallEdges(state, phase, slot, n);
    return kScOk;
  };
  auto close = [&](ScInstruction* lastNode) {
    ScBlock& b = p.blocks[slot];
    b.last = lastNode;
    b.kind = lastNode->flowKind;
    b.loopStart = (lastNode->markFlags & kScMarkLoopStart) ? 1 : 0;
    b.countedLoop = (lastNode->inputFlags & kScInputCountedLoop) ? 1 : 0;
    b.scheduleCount = 0;
    b.windowPiece = piece;
  };
  if (open(p.first) != kScOk) return kScOutOfMemory;

  ScInstruction* prev = p.first;
  for (ScInstruction* n = prev->next; n && n != end; prev = n, n = n->next) {
    if (prev->isBranch()) branchSeen = true;
    // A node issued in one group with the one before it stays with it.
    const bool grouped = prev->groupedWithNext();
    const bool hard = n->isBranchTarget() || (branchSeen && !grouped) ||
                      scIsCallOrReturn(n->flowKind);
    bool window = false;
    if (windowed && !grouped && (n->blockMarks & kScBlockMarkWindowSplit)) {
      if (prev->ilIndex != -1) {
        window = count > kWindowTranslated || n->ilIndex == -1 ||
                 uint32_t(n->ilIndex - firstOrdinal) > kWindowOrdinals;
      } else {
        window = count > kWindowMade || n->ilIndex != -1;
      }
    }
    if (hard || window) {
      close(prev);
      piece = hard ? 0 : piece + 1;
      if (reserveSlot(state, p, slot + 1, kGrowSlots) != kScOk) return kScOutOfMemory;
      ++slot;
      if (open(n) != kScOk) return kScOutOfMemory;
      if (isCallKind(n->flowKind) && firstBuild && phase != 0) {
        if (scIsReturnTwoAhead(state, n))
          n->blockMarks = uint8_t(n->blockMarks | kScBlockMarkReturnTwoAhead);
        else
          n->blockMarks = uint8_t(n->blockMarks & ~kScBlockMarkReturnTwoAhead);
      }
      continue;
    }
    ++count;
    if (n->blockIndex != firstOldBlock) p.blocks[slot].changed = 1;
    n->phaseIndex = phase;
    n->blockIndex = slot;
  }
  close(prev);
  if (reserveSlot(state, p, slot, 1) != kScOk) return kScOutOfMemory;
  p.blocks[slot + 1].valid = 0;
  p.realBlocks = slot - kScFirstBlock + 1;

  for (ScInstruction* n = p.first; n && n != end; n = n->next) {
    const uint32_t low = scOpLow(n->opcode);
    if (low >= kSampleFirst && low <= kSampleLast) {
      p.samples = 1;
      p.blocks[kScEntryBlock].propFlagsIn = 1;
      if (n->blockIndex < p.blockCount) p.blocks[n->blockIndex].propFlagsIn = 1;
    }
    if (n->target && !scIsCallOrReturn(n->flowKind))
      n->targetBlock = targetBlockOf(p, phase, n->target);
  }
  p.flags = uint8_t(p.flags | kScPhaseBlocksBuilt);
  return kScOk;
}

uint32_t scBuildPhaseCfg(ScCompileState* state, uint32_t phase) {
  ScPhase* const pp = phaseAt(state, phase);
  if (!pp || !pp->blocks || pp->blockCount <= kScFirstBlock) return kScOk;
  ScPhase& p = *pp;
  scAddBlockEdge(state, kScEntryBlock, kScFirstBlock, 0, phase);

  uint32_t blocks = 0;
  while (kScFirstBlock + blocks < p.blockCount && p.blocks[kScFirstBlock + blocks].valid) ++blocks;
  // The loop stack: one entry per open loop over the entry sentinel's.
  const uint64_t words = uint64_t(blocks) * 2 + 1;
  void* mem = nullptr;
  if (words * 4 > UINT32_MAX || scAlloc(state->host, uint32_t(words * 4), &mem) != kScOk)
    return kScOutOfMemory;
  auto* stack = static_cast<int32_t*>(mem);
  uint32_t depth = 0;
  stack[0] = int32_t(kScEntryBlock);

  const uint32_t lastSlot = kScFirstBlock + blocks - 1;
  for (uint32_t b = kScFirstBlock; b <= lastSlot && blocks; ++b) {
    ScBlock& blk = p.blocks[b];
    blk.loopDepth = depth;
    ScBlock& top = p.blocks[stack[depth]];
    blk.prevChained = top.lastChained;
    top.lastChained = int32_t(b);
    blk.enclosingLoop = stack[depth];

    ScInstruction* const last = blk.last;
    const uint32_t kind = blk.kind;
    const int32_t target = last && last->target && !scIsCallOrReturn(kind)
                               ? targetBlockOf(p, phase, last->target) : -1;
    if (target >= 0) {
      last->targetBlock = target;
      if (twoWay(kind, last)) {
        scAddBlockEdge(state, b, b + 1, 0, phase);
        scAddBlockEdge(state, b, uint32_t(target), 1, phase);
      } else {
        scAddBlockEdge(state, b, uint32_t(target), 0, phase);
      }
      if (kind == kKindLoopStart || kind == kKindRepStart) {
        stack[++depth] = int32_t(b);
      } else if (kind == kKindLoopEnd || kind == kKindRepEnd) {
        if (depth > 0) --depth;  // an unbalanced loop end stays at the outermost level
      } else if (kind == kKindLoopBreak && depth > 0) {
        p.blocks[stack[depth]].hasBreak = 1;
      }
    } else if (kind == kKindReturn) {
      const bool toFinal = b != lastSlot && p.blocks[lastSlot].kind == kKindFinalJump;
      scAddBlockEdge(state, b, toFinal ? lastSlot : kScExitBlock, 0, phase);
    } else {
      scAddBlockEdge(state, b, b + 1, 0, phase);
    }
  }
  scFree(state->host, mem);

  for (uint32_t b = kScFirstBlock; b <= lastSlot && blocks; ++b) {
    if (p.blocks[b].succ[0] < 0 && p.blocks[b].succ[1] < 0) {
      scAddBlockEdge(state, b, kScExitBlock, 0, phase);
      break;
    }
  }
  scRemoveUnreachableBlocks(state, phase);
  return kScOk;
}

void scMarkReachableBlocks(ScCompileState* state, uint32_t phase, uint32_t block) {
  ScPhase* const pp = phaseAt(state, phase);
  if (!pp || !pp->blocks || !validSuccessor(*pp, int32_t(block))) return;
  ScPhase& p = *pp;
  if (p.blocks[block].visited) return;
  // Depth first without memory of its own: each block on the path keeps the
  // block it was entered from and the successor slot it looks at next.
  p.blocks[block].visited = 1;
  p.blocks[block].walkParent = -1;
  p.blocks[block].walkSlot = 0;
  int32_t at = int32_t(block);
  while (at >= 0) {
    ScBlock& cur = p.blocks[at];
    if (cur.walkSlot < 2) {
      const int32_t s = cur.succ[cur.walkSlot++];
      if (validSuccessor(p, s) && !p.blocks[s].visited) {
        p.blocks[s].visited = 1;
        p.blocks[s].walkParent = at;
        p.blocks[s].walkSlot = 0;
        at = s;
      }
      continue;
    }
    at = cur.walkParent;
  }
}

void scRemoveUnreachableBlocks(ScCompileState* state, uint32_t phase) {
  ScPhase* const pp = phaseAt(state, phase);
  if (!pp || !pp->blocks) return;
  ScPhase& p = *pp;
  for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b)
    p.blocks[b].visited = 0;
  scMarkReachableBlocks(state, phase, kScFirstBlock);
  for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
    ScBlock& blk = p.blocks[b];
    if (blk.visited) continue;
    blk.skip = 1;
    if (blk.kind == kKindLoopEnd || blk.kind == kKindRepEnd) state->program->loopsIntact = 0;
    for (const int32_t s : blk.succ) {
      if (s < 0 || uint32_t(s) >= p.blockCount) continue;
      for (int32_t& pred : p.blocks[s].pred)
        if (pred == int32_t(b)) pred = -1;
    }
    ScInstruction* n = blk.first;
    ScInstruction* const last = blk.last;
    while (n) {
      ScInstruction* const next = n == last ? nullptr : n->next;
      scRemoveInstruction(state, phase, b, n);
      n = next;
    }
    blk.first = blk.last = nullptr;
  }
}
