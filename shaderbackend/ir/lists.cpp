// Edits of the global node list and of the IL list. Every walk here follows
// `next` and stops at null as well as at its range's end marker, so a range
// whose end is not reached never loops.
#include "shaderbackend/ir/lists.h"

#include <cstddef>
#include <cstring>

#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kOpcodeBlr = 0x82000CA5;

ScPhase* phaseAt(ScCompileState* state, uint32_t phaseIndex) {
  if (!state || !state->program || !state->program->phases) return nullptr;
  if (phaseIndex >= state->phaseCount) return nullptr;
  return &state->program->phases[phaseIndex];
}

ScBlock* blockAt(ScPhase* phase, uint32_t blockIndex) {
  if (!phase || !phase->blocks || blockIndex >= phase->blockCount) return nullptr;
  return &phase->blocks[blockIndex];
}

// The node after a range's last node; null for an empty or open range.
ScInstruction* endMarker(ScInstruction* last) { return last ? last->next : nullptr; }

void setBits(uint8_t& byte, uint8_t bits) { byte = uint8_t(byte | bits); }
void clearBits(uint8_t& byte, uint8_t bits) { byte = uint8_t(byte & ~bits); }
void copyBits(uint8_t& to, uint8_t from, uint8_t mask) {
  to = uint8_t((to & ~mask) | (from & mask));
}

bool inGroup(const ScInstruction* n) { return n->groupFlags & kScGroupNext; }

// First and last member of the issue group around `n`, found by the list
// neighbours' group bits.
ScInstruction* groupFirstByList(ScInstruction* n) {
  while (n->prev && inGroup(n->prev)) n = n->prev;
  return n;
}
ScInstruction* groupLastByList(ScInstruction* n) {
  while (inGroup(n) && n->next) n = n->next;
  return n;
}

void unlinkNode(ScInstruction* n) {
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
}

// Links the chain first..last (already cut out) before or after `at`.
void spliceBefore(ScInstruction* at, ScInstruction* first, ScInstruction* last) {
  first->prev = at->prev;
  if (at->prev) at->prev->next = first;
  last->next = at;
  at->prev = last;
}
void spliceAfter(ScInstruction* at, ScInstruction* first, ScInstruction* last) {
  last->next = at->next;
  if (at->next) at->next->prev = last;
  first->prev = at;
  at->next = first;
}

// Jumps (not calls or returns) of the phase that land on `from` land on `to`.
void redirectJumps(ScPhase* phase, const ScInstruction* from, ScInstruction* to,
                   bool auxTargetsToo) {
  ScInstruction* const end = endMarker(phase->last);
  for (ScInstruction* n = phase->first; n && n != end; n = n->next) {
    if (scIsCallOrReturn(n->flowKind)) continue;
    if (n->target == from) {
      n->target = to;
      n->targetBlock = int32_t(to->blockIndex);
    }
    if (auxTargetsToo && n->auxTarget == from) n->auxTarget = to;
  }
}

void initSource(ScOperand& s) {
  s.relBase = -1;
  s.selector = uint8_t(s.selector & ~1u);
  for (uint32_t& c : s.perComponent) c = 0;
}

}  // namespace

// ---- creation -------------------------------------------------------------------------

ScInstruction* scNewInstructionNode(ScCompileState* state) {
  if (!state) return nullptr;
  uint32_t index = 0;
  void* slot = scChunkedArrayAppend(&state->nodeArray, state, &index);
  if (!slot) {
    state->loweringOutOfMemory = 1;  // the translation reports memory, not a bad program
    return nullptr;
  }
  memset(slot, 0, sizeof(ScInstruction));
  auto* node = static_cast<ScInstruction*>(slot);
  node->index = index;
  return node;
}

void scInitInstructionNode(ScInstruction* n) {
  if (!n) return;
  n->dst.relBase = -1;
  for (ScOperand& s : n->src) initSource(s);
  for (ScGuard& g : n->predicates) g.predUsed = 0;
  n->ilIndex = -1;
  clearBits(n->markFlags, 0x9C);     // bits 2, 3, 4, 7
  clearBits(n->passFlags1, 0x1F);    // bits 0-4
  clearBits(n->operandFlags, 0xD2);  // bits 1, 4, 6, 7
  n->passFlags3 = 0x20;
  clearBits(n->auxFlags, 0x36);      // bits 1, 2, 4, 5
  clearBits(n->groupFlags, 0x0F);    // bits 0-3
  clearBits(n->opFlags, 0x0B);       // bits 0, 1, 3
  setBits(n->inputFlags, 0x06);      // bits 1, 2
  n->componentFlags = 0x0F;
  clearBits(n->startInfo, 0x0C);     // bits 2, 3
  n->blockMarks = kScBlockMarkWindowSplit;
  n->pass0[0] = 0;
  n->pass0[1] = 0;
  n->flowChain = nullptr;
  n->pass1 = 0;
  n->srcShift = 0;
  n->pass4[0] = 0;
  n->pass4[2] = 0;
  n->targetBlock = -1;
  n->target = nullptr;
  n->loopEnd = nullptr;
  n->auxTarget = nullptr;
  n->flowKind = 0;
  n->pass5 = -1;
  n->pass6 = 0;
  n->extraComponents = 0;
  n->groupNext = nullptr;
  n->issueGroup = -1;
  n->issueSlot = -1;
  // unitType is kept.
  n->pressureCount = 0;
  n->sequenceWord = 0;
  n->waitLevel = n->savedWaitLevel = 0;
  n->graphGroup = kScNone;
  n->graphPosition = 0;
  n->registerDelta = 0;
  n->savedGraphGroup = kScNone;
  n->savedGraphPosition = 0;
  n->claimedRegister = kScNone;
  n->rawRegisterCount = 0;
  n->groupOwner = nullptr;
  n->consumerCount = 0;
  n->pendingConsumers = 0;
  memset(n->killMasks, 0, sizeof n->killMasks);
  n->liveOutMask = 0;
  n->waitsForProducer = 0;
  n->savedWaitsForProducer = 0;
  n->consumers = nullptr;
  for (uint64_t& w : n->pass15) w = 0;
  n->pass16[0] = 0;
  n->pass16[1] = 0;
  n->pass17 = -1;
  n->codeWord = 0;
  n->inputReg = -1;
  n->inputComponent = -1;
  n->loopParent = nullptr;
  n->loopFirstChild = nullptr;
  n->loopNextSibling = nullptr;
  n->loopPrevSibling = nullptr;
  n->pass18 = nullptr;
  n->sourceTag = -1;
  n->pass19 = 1;
  memset(n->pass20, 0, sizeof n->pass20);
}

ScIlInstruction* scNewILInstruction(ScCompileState* state) {
  if (!state) return nullptr;
  uint32_t index = 0;
  auto* r = static_cast<ScIlInstruction*>(scChunkedArrayAppend(&state->ilArray, state, &index));
  if (!r) {
    state->loweringOutOfMemory = 1;
    return nullptr;
  }
  r->index = index;
  r->programType = state->versionWord >> 16;
  r->state = state;
  r->next = nullptr;
  r->prev = nullptr;
  r->sourceTag = -1;
  r->predFlags = uint8_t(r->predFlags & ~kScPredicated);
  r->control = 0;
  constexpr uint32_t kCleared = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 10 | 1u << 11 | 1u << 19 |
                                1u << 20 | kScModeImmTypeMask;
  r->modeBits = (r->modeBits & ~kCleared) | 37u << kScModeImmTypeShift;
  r->dec2 = 0;
  r->componentsCopy = 0;
  return r;
}

// ---- linking --------------------------------------------------------------------------

uint32_t scLinkInstruction(ScInstruction** position, ScCompileState* state, ScInstruction* node,
                           uint32_t before) {
  if (!position) return kScBadProgram;
  ScInstruction* const at = *position;
  if (node && node == at) return kScOk;  // already where it is asked to be
  if (!node) {
    // The fresh node is had before anything changes, so a failure leaves the
    // list and the position as they were.
    node = scNewInstructionNode(state);
    if (!node) return kScOutOfMemory;
    scInitInstructionNode(node);
  } else {
    unlinkNode(node);
    node->next = nullptr;
    node->prev = nullptr;
  }
  if (at) {
    if (before) spliceBefore(at, node, node);
    else spliceAfter(at, node, node);
    node->phaseIndex = at->phaseIndex;
    node->blockIndex = at->blockIndex;
    node->sourceTag = at->sourceTag;
  }
  *position = node;
  return kScOk;
}

uint32_t scLinkILInstruction(ScIlInstruction** position, ScCompileState* state,
                             ScIlInstruction* record, uint32_t before) {
  if (!position) return kScBadProgram;
  ScIlInstruction* const at = *position;
  if (record && record == at) return kScOk;
  if (!record) {
    record = scNewILInstruction(state);
    if (!record) return kScOutOfMemory;
  }
  if (at) {
    if (before) {
      record->prev = at->prev;
      if (at->prev) at->prev->next = record;
      record->next = at;
      at->prev = record;
    } else {
      record->next = at->next;
      if (at->next) at->next->prev = record;
      record->prev = at;
      at->next = record;
    }
  }
  *position = record;
  return kScOk;
}

uint32_t scInsertInstruction(ScInstruction** position, ScCompileState* state, ScInstruction* node,
                             uint32_t where) {
  if (!position || !*position) return kScBadProgram;
  ScInstruction* at = *position;
  ScPhase* const phase = phaseAt(state, at->phaseIndex);
  ScBlock* const block = blockAt(phase, at->blockIndex);

  if (where == 1) {
    while (at->prev && inGroup(at->prev) && at->prev->groupNext == at) at = at->prev;
    if (node == at) return kScOk;
    ScInstruction* linked = at;
    const uint32_t status = scLinkInstruction(&linked, state, node, 1);
    if (status != kScOk) return status;
    if (block && block->first == at) {
      block->first = linked;
      if (phase->first == at) phase->first = linked;
      scRetargetBranches(state, at->phaseIndex, at, linked);
    }
    *position = linked;
    return kScOk;
  }

  if (inGroup(at)) {
    while (at->groupNext && inGroup(at)) at = at->groupNext;
  }
  if (node == at) return kScOk;
  ScInstruction* linked = at;
  const uint32_t status = scLinkInstruction(&linked, state, node, 0);
  if (status != kScOk) return status;
  if (block && block->last == at) {
    block->last = linked;
    if (phase->last == at) phase->last = linked;
  }
  *position = linked;
  return kScOk;
}

void scRetargetBranches(ScCompileState* state, uint32_t phaseIndex, ScInstruction* oldFirst,
                        ScInstruction* newFirst) {
  ScPhase* const phase = phaseAt(state, phaseIndex);
  if (!phase || !oldFirst || !newFirst) return;
  if (oldFirst->isBranchTarget()) {
    setBits(newFirst->markFlags, kScMarkBranchTarget);
    clearBits(oldFirst->markFlags, kScMarkBranchTarget);
  }
  for (uint32_t b = kScFirstBlock; b < phase->blockCount && phase->blocks[b].valid; ++b) {
    ScInstruction* last = phase->blocks[b].last;
    if (last && last->target == oldFirst) last->target = newFirst;
  }
}

// ---- moving and copying ---------------------------------------------------------------

void scMoveInstructionToBlock(ScCompileState* state, uint32_t phaseIndex, uint32_t fromBlock,
                              ScInstruction* node, uint32_t toBlock, ScInstruction* after) {
  ScPhase* const phase = phaseAt(state, phaseIndex);
  ScBlock* const from = blockAt(phase, fromBlock);
  ScBlock* const to = blockAt(phase, toBlock);
  if (!node || !from || !to || node == after) return;

  if (from->first == node) {
    if (from->last == node) from->first = from->last = nullptr;
    else from->first = node->next;
  } else if (from->last == node) {
    from->last = node->prev;  // the block's end does not leave with the node
  }
  if (to->last == after) to->last = node;
  if (!to->first) to->first = node;
  if (phase->first == node && node->next) {
    if (phase->last == node) phase->first = phase->last = nullptr;
    else phase->first = node->next;
  }
  if (!after) {
    phase->first = node;
    return;
  }
  if (node->prev == after) return;
  if (phase->last == node) phase->last = node->prev;
  else if (phase->last == after) phase->last = node;
  unlinkNode(node);
  spliceAfter(after, node, node);
}

void scMoveInstruction(ScCompileState* state, uint32_t phaseIndex, ScInstruction* node,
                       ScInstruction* position, uint32_t before) {
  ScPhase* const phase = phaseAt(state, phaseIndex);
  if (!phase || !node || !position) return;

  ScInstruction* const r = groupFirstByList(node);
  ScInstruction* const s = groupLastByList(node);
  for (ScInstruction* n = r;; n = n->next) {  // a position inside the group: nothing to move
    if (n == position) return;
    if (n == s || !n) break;
  }
  ScInstruction* const inFront = r->prev;
  ScInstruction* const behind = s->next;
  ScBlock* const source = scNodeBlock(state, node);
  ScInstruction* const sourceFirst = source ? source->first : nullptr;
  ScInstruction* const sourceLast = source ? source->last : nullptr;
  ScInstruction* const phaseFirst = phase->first;
  ScInstruction* const phaseLast = phase->last;
  const bool sMarked = s->isBranchTarget();

  ScInstruction* const posFirst = groupFirstByList(position);
  ScInstruction* const posLast = groupLastByList(position);
  ScBlock* const target = scNodeBlock(state, position);

  if (inFront) inFront->next = behind;
  if (behind) behind->prev = inFront;

  if (before) {
    spliceBefore(posFirst, r, s);
    if (target && target->first == posFirst) {
      target->first = r;
      if (phase->first == posFirst) phase->first = r;
      scRetargetBranches(state, phaseIndex, posFirst, r);
    }
  } else {
    spliceAfter(posLast, r, s);
    if (target && target->last == posLast) {
      target->last = s;
      if (phase->last == posLast) phase->last = s;
    }
  }

  // The source block's ends (before the jump walk below, so that it covers
  // the whole phase as it now stands).
  if (source) {
    if (r == sourceFirst) {
      if (s == sourceLast) source->first = source->last = nullptr;
      else source->first = behind;
      if (r == phaseFirst) {
        if (s == phaseLast) phase->first = phase->last = nullptr;
        else phase->first = behind;
      }
    } else if (s == sourceLast) {
      source->last = inFront;
      if (phaseLast == s) phase->last = inFront;
    }
  }

  if (behind && sMarked) {
    redirectJumps(phase, r, behind, false);
    setBits(behind->markFlags, kScMarkBranchTarget);
  }
}

void scCopyInstruction(const ScInstruction* from, ScInstruction* to) {
  if (!from || !to || from == to) return;
  to->opcode = from->opcode;
  to->dst = from->dst;
  for (uint32_t i = 0; i < 3; ++i) to->src[i] = from->src[i];
  for (uint32_t i = 0; i < kScGuards; ++i) to->predicates[i] = from->predicates[i];
  to->pass1 = from->pass1;
  to->srcShift = from->srcShift;
  to->condition = from->condition;
  to->pass19 = from->pass19;
  to->extraComponents = from->extraComponents;
  to->componentMask = from->componentMask;
  to->targetBlock = from->targetBlock;
  to->target = from->target;
  to->interfaceIndex = from->interfaceIndex;
  to->flowKind = from->flowKind;
  to->pass5 = from->pass5;
  to->setAddressMask(from->addressMask());
  copyBits(to->markFlags, from->markFlags, 0x19);    // bits 0, 3, 4: not the branch-target mark
  copyBits(to->groupFlags, from->groupFlags, 0x4E);  // bits 1, 2, 3, 6
  copyBits(to->opFlags, from->opFlags, 0x02);
  copyBits(to->passFlags10, from->passFlags10, 0x53);  // bits 0, 1, 4, 6
  copyBits(to->lateFlags, from->lateFlags, 0x80);
  copyBits(to->startInfo, from->startInfo, 0x30);
  to->componentFlags = from->componentFlags;
  to->foldFlags = from->foldFlags;
}

void scCopyIlInstruction(const ScIlInstruction* from, ScIlInstruction* to) {
  if (!from || !to || from == to) return;
  // programType up to and with the compile-state pointer: the header, both
  // destinations, the 16 slots and the custom data.
  constexpr size_t kBegin = offsetof(ScIlInstruction, programType);
  constexpr size_t kEnd = offsetof(ScIlInstruction, state) + sizeof(ScCompileState*);
  memcpy(reinterpret_cast<uint8_t*>(to) + kBegin, reinterpret_cast<const uint8_t*>(from) + kBegin,
         kEnd - kBegin);
}

// ---- removal --------------------------------------------------------------------------

ScInstruction* scRemoveInstruction(ScCompileState* state, uint32_t phaseIndex, uint32_t block,
                                   ScInstruction* node) {
  if (!node) return nullptr;
  ScPhase* const phase = phaseAt(state, phaseIndex);
  ScBlock* const b = blockAt(phase, block);
  ScInstruction* const successor = node->next;

  if (phase && node->isBranchTarget() && successor) {
    redirectJumps(phase, node, successor, true);
    if (phase->last != node) setBits(successor->markFlags, kScMarkBranchTarget);
  }
  if (b) {
    if (b->first == node) {
      if (b->last == node) b->first = b->last = nullptr;
      else b->first = successor;
    } else if (b->last == node) {
      b->last = node->prev;
    }
  }
  if (phase) {
    if (phase->first == node) {
      if (phase->last == node) phase->first = phase->last = nullptr;
      else phase->first = successor;
    } else if (phase->last == node) {
      phase->last = node->prev;
    }
  }
  unlinkNode(node);
  return node->prev;
}

void scUnlinkILInstruction(ScCompileState* state, uint32_t phaseIndex, uint32_t block,
                           ScIlInstruction* record) {
  if (!record) return;
  ScPhase* const phase = phaseAt(state, phaseIndex);
  ScBlock* const b = blockAt(phase, block);
  if (b) {
    if (b->firstIl == record) {
      if (b->lastIl == record) b->firstIl = b->lastIl = nullptr;
      else b->firstIl = record->next;
    } else if (b->lastIl == record) {
      b->lastIl = record->prev;
    }
  }
  if (phase) {
    if (phase->firstIl == record) {
      if (phase->lastIl == record) phase->firstIl = phase->lastIl = nullptr;
      else phase->firstIl = record->next;
    } else if (phase->lastIl == record) {
      phase->lastIl = record->prev;
    }
  }
  if (state && state->firstIl == record) state->firstIl = record->next;
  scUnlinkIlNode(record);
}

void scUnlinkIlNode(ScIlInstruction* record) {
  if (!record) return;
  if (record->prev) record->prev->next = record->next;
  if (record->next) record->next->prev = record->prev;
}

// ---- queries --------------------------------------------------------------------------

int32_t scInstructionDistance(ScCompileState* state, ScInstruction* a, ScInstruction* b,
                              uint32_t byGroups) {
  ScBlock* const block = a ? scNodeBlock(state, a) : nullptr;
  if (!block) return 0;
  int32_t counter = 0, posA = 0, posB = 0;
  ScInstruction* const end = endMarker(block->last);
  for (ScInstruction* n = block->first; n && n != end; n = n->next) {
    if (n == a) posA = counter;
    if (n == b) posB = counter;
    if (!byGroups || !inGroup(n)) ++counter;
  }
  return posA - posB;
}

uint32_t scIsReturnTwoAhead(ScCompileState*, ScInstruction* node) {
  if (!node || !node->next || !node->next->next) return 0;
  return node->next->next->opcode == kOpcodeBlr ? 1 : 0;
}

int32_t scInstructionIndex(const ScInstruction* node) {
  const auto bits = reinterpret_cast<uintptr_t>(node);
  if (!node) return -1;
  if (node == kScNodeMarker2) return -2;
  if (node == kScNodeMarker3) return -3;
  if (bits == uintptr_t(-1) || bits == 0xFFFFFFFFu) return -1;
  return int32_t(node->index);
}

ScBlock* scNodeBlock(ScCompileState* state, const ScInstruction* node) {
  if (!node) return nullptr;
  return blockAt(phaseAt(state, node->phaseIndex), node->blockIndex);
}
