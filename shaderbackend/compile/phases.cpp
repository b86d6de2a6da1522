// Phases: the hull phases made subroutines of a generated main program, the
// split of the IL list into phase records, the call graph, and the inlining
// of small subroutines into their callers.
#include <climits>
#include <cstring>

#include "shaderbackend/compile/phases.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

// The suffix 3 marks opcodes of shader models 1 to 3; the unsuffixed set is for 4 and 5. The two
// share no numbering, so new instructions must take their opcode from the set that matches isSm4.
constexpr uint32_t kOpMov3 = 0x01, kOpCall3 = 0x19, kOpCallNz3 = 0x1a, kOpRet3 = 0x1c,
                   kOpLabel3 = 0x1e, kOpIf3 = 0x28, kOpEndIf3 = 0x2b;
constexpr uint32_t kOpCall = 0x84, kOpCallC = 0x85, kOpEndIf = 0x95, kOpIf = 0x9f,
                   kOpLabel = 0xac, kOpLoop = 0xb0, kOpMov = 0xb6, kOpRet = 0xbe, kOpRetC = 0xbf,
                   kOpSwitch = 0xcc, kOpDclIndexRange = 0xdb, kOpDclInput = 0xdf,
                   kOpDclIndexableTemp = 0xe9, kOpHsControlPoint = 0xf2, kOpHsFork = 0xf3,
                   kOpHsJoin = 0xf4, kOpDclForkInstances = 0x119, kOpDclJoinInstances = 0x11a;
constexpr uint32_t kTypeLabel = 18, kTypePredicate = 19, kTypeFunctionBody = 64;

// Fork labels run from 4097 up to 4224, just below the first join label, which leaves room for 128
// fork phases. Code that classifies a phase by its label depends on this order.
constexpr uint32_t kHullControlPointLabel = 4096, kHullForkLabel = 4097,
                   kHullJoinLabel = 4225;
constexpr uint32_t kBlocksPerPhase = 64;
constexpr uint32_t kMaxOpenCalls = 31;
constexpr uint64_t kOptInline = 1ull << 20;

bool isSm4(const ScCompileState* state) { return (state->versionWord >> 8 & 0xFF) > 3; }
bool isHull(const ScCompileState* state) { return state->versionWord >> 16 == kScProgramHull; }

// SM1-3 opcodes mapped onto their SM4/5 counterparts for the phase walks.
uint32_t phaseOpcode(const ScCompileState* state, uint32_t op) {
  // Only label, ret, call and callnz are translated. Other opcodes of the older models come back
  // unchanged, so a caller that compares them with SM4/5 constants finds no match.
  if (isSm4(state)) return op;
  switch (op) {
    case kOpLabel3: return kOpLabel;
    case kOpRet3: return kOpRet;
    case kOpCall3: return kOpCall;
    case kOpCallNz3: return kOpCallC;
    default: return op;
  }
}

// The label id an operand names; generated hull labels keep their number.
uint32_t labelId(const ScCompileState* state, const ScIlOperand& operand) {
  // A function body's index is used unshifted because it also indexes the functionBodies table. An
  // ordinary label is moved up by functionBodyBase: with a base of 5, label 2 becomes 7 while
  // function body 2 stays 2.
  if (operand.type == kTypeFunctionBody) return operand.index;
  if (isHull(state) && operand.index >= kHullControlPointLabel) return operand.index;
  return state->functionBodyBase + operand.index;
}

// The operand of a call that names its target.
const ScIlOperand& callTarget(const ScCompileState* state, const ScIlInstruction* il) {
  // An SM4/5 callc holds its condition in slot 0 and its target in slot 1. The SM1-3 callnz has
  // them the other way round, and plain calls have the target in slot 0.
  return il->slot[isSm4(state) && il->opcode == kOpCallC ? 1 : 0];
}

// Walks the whole list, so the cost grows with its length; an empty list gives null.
ScIlInstruction* listTail(ScIlInstruction* il) {
  while (il && il->next) il = il->next;
  return il;
}

void freeBlocks(ScCompileState* state, ScPhase& p) {
  scFree(state->host, p.blocks);
  p.blocks = nullptr;
  p.blockCount = 0;
}

// Opens phase record p at a label (or the list head for phase 0) keeping the
// storage the record owns.
void openPhase(ScPhase& p, ScIlInstruction* first, uint32_t label) {
  // The memset below would lose the block array and the two work records, so they are saved first.
  // That lets buildPhaseRecords run again over records already in use without leaking or
  // reallocating their storage.
  ScBlock* const blocks = p.blocks;
  const uint32_t blockCount = p.blockCount;
  ScPhaseWork work[2] = {p.work[0], p.work[1]};
  // workArrays points into the record's own work array, so the choice is remembered as an index
  // and the pointer is rebuilt after the clear.
  const uint32_t workIndex = p.workArrays == &p.work[1] ? 1 : 0;
  const bool hadWork = p.workArrays != nullptr;
  memset(&p, 0, sizeof p);
  p.blocks = blocks;
  p.blockCount = blockCount;
  p.work[0] = work[0];
  p.work[1] = work[1];
  p.workArrays = hadWork ? &p.work[workIndex] : nullptr;
  p.firstIl = first;
  p.label = label;
  p.flags = kScPhaseNoCall;
  p.loopReg = -1;
  p.linkSaveReg = kScNone;
}

// Has to run once the phase's instructions have been counted, since the return flags come from
// returnCount. A phase without any ret gets neither flag.
void closePhase(ScPhase& p, ScIlInstruction* last) {
  p.lastIl = last;
  if (p.returnCount == 1) p.flags |= kScPhaseOneReturn;
  if (p.returnCount > 1) p.flags |= kScPhaseManyReturns;
}

// The phase records from one walk over the IL list; kScBadProgram when the
// list holds more phases than records, or names a function body outside
// its table.
uint32_t buildPhaseRecords(ScCompileState* state) {
  ScProgram* prog = state->program;
  if (!prog || !prog->phases || prog->phaseCapacity == 0) return kScBadProgram;
  ScPhase* ph = prog->phases;
  uint32_t cur = 0;
  // Phase 0 is the main program and has no label, so it gets kScNone. It takes in everything
  // before the first label.
  openPhase(ph[0], state->firstIl, kScNone);
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    const uint32_t op = phaseOpcode(state, il->opcode);
    ScPhase& p = ph[cur];
    switch (op) {
      case kOpSwitch: ++p.switchCount; break;
      case kOpIf: ++p.ifCount; break;
      case kOpLoop: ++p.loopCount; break;
      case kOpRet: case kOpRetC: ++p.returnCount; break;
      case kOpCall: case kOpCallC:
        p.flags &= ~kScPhaseNoCall;
        // Catches only a phase that calls itself directly; a cycle through other phases is not
        // seen here.
        if (labelId(state, callTarget(state, il)) == p.label) p.flags |= kScPhaseRecursive;
        break;
      case kOpLabel: {
        // Checked before the next record is opened, so the walk never writes past the array. On
        // this return phaseCount still holds its earlier value.
        if (cur + 1 >= prog->phaseCapacity) return kScBadProgram;
        // The phase ends at the instruction before the label. This must happen before cur moves
        // on, because p refers to the record being closed.
        closePhase(p, il->prev);
        ScPhase& n = ph[++cur];
        const uint32_t id = labelId(state, il->slot[0]);
        openPhase(n, il, id);
        if (il->slot[0].type == kTypeFunctionBody) {
          if (!state->functionBodies || id >= state->functionBodyCapacity) return kScBadProgram;
          // Lets a function body be traced to its phase by table index. The id was checked against
          // the table's capacity just above.
          state->functionBodies[id].phase = cur;
          n.functionBody = 1;
        } else if (isHull(state) && id >= kHullControlPointLabel) {
          // The test goes from the highest range down: 4225 and above is a join, exactly 4096 is
          // the control point phase, and what remains, 4097 to 4224, is a fork.
          n.flags2 = id >= kHullJoinLabel            ? kScPhaseHullJoin
                     : id == kHullControlPointLabel ? kScPhaseHullControlPoint
                                                    : kScPhaseHullFork;
        }
        break;
      }
      default: break;
    }
  }
  // No label follows the last phase, so it is closed at the list's tail.
  closePhase(ph[cur], listTail(state->firstIl));
  state->phaseCount = cur + 1;
  return kScOk;
}

// Frees the phase array with everything the phases hold.
void releasePhases(ScCompileState* state) {
  ScProgram* prog = state->program;
  // Goes by capacity rather than phaseCount, because records beyond the phases in use can also
  // hold blocks.
  if (prog->phases)
    for (uint32_t i = 0; i < prog->phaseCapacity; ++i) freeBlocks(state, prog->phases[i]);
  scFree(state->host, prog->phases);
  scFree(state->host, prog->callEdges);
  scFree(state->host, prog->cycleEdgeStorage);
  prog->phases = nullptr;
  prog->callEdges = nullptr;
  prog->cycleEdgeStorage = nullptr;
  prog->callEdgeCapacity = prog->callEdgeCount = 0;
  prog->phaseCapacity = 0;
  state->phaseCount = 0;
}

// Takes first through last out of the list, both included, and moves the list head along when it
// falls inside the range. The successor is read before the links are cleared.
void unlinkRange(ScCompileState* state, ScIlInstruction* first, ScIlInstruction* last) {
  for (ScIlInstruction* il = first; il;) {
    ScIlInstruction* const next = il->next;
    if (state->firstIl == il) state->firstIl = next;
    scUnlinkIlNode(il);
    il->next = il->prev = nullptr;
    if (il == last) break;
    il = next;
  }
}

// ---- splicing --------------------------------------------------------------------------

struct Splicer {
  ScCompileState* state;
  ScPhase* ph;
  uint32_t phases;

  ScIlInstruction* makeNode(uint32_t opcode) {
    ScIlInstruction* r = scNewILInstruction(state);
    if (r) r->opcode = opcode;
    return r;
  }

  // Copies the target's body (after its label, before its closing ret) in
  // front of `at`; case links inside the body are pointed at the copies.
  uint32_t copyBody(const ScPhase& target, ScIlInstruction* at, ScIlInstruction** first) {
    *first = nullptr;
    const ScIlInstruction* from = target.firstIl->next;
    // The closing ret is left out of the copy, so control falls through to what followed the call.
    // A ret copied into the caller would end the caller instead, which is why only phases with a
    // single, final ret are marked for inlining.
    const ScIlInstruction* end = target.lastIl;  // the ret
    uint32_t count = 0;
    bool links = false;
    for (const ScIlInstruction* il = from; il && il != end; il = il->next) {
      ++count;
      // The pair table is needed only when some instruction has case links; other bodies are
      // copied without the extra allocation.
      links = links || il->firstCase || il->nextCase;
    }
    if (count == 0) return kScOk;
    ScIlInstruction** pairs = nullptr;  // originals, then their copies
    if (links) {
      void* mem = nullptr;
      if (uint64_t(count) * 2 * sizeof(void*) > UINT32_MAX ||
          scAlloc(state->host, uint32_t(count * 2 * sizeof(void*)), &mem) != kScOk)
        return kScOutOfMemory;
      pairs = static_cast<ScIlInstruction**>(mem);
    }
    uint32_t k = 0;
    for (const ScIlInstruction* il = from; il && il != end; il = il->next, ++k) {
      ScIlInstruction* copy = scNewILInstruction(state);
      if (!copy) {
        scFree(state->host, pairs);
        return kScOutOfMemory;
      }
      scCopyIlInstruction(il, copy);
      copy->modeBits = il->modeBits;
      copy->callSite = il->callSite;
      copy->sourceTag = il->sourceTag;
      // At this point the links still name instructions of the original body. They can be
      // redirected only after the loop, since a case may refer to an instruction not copied yet.
      copy->firstCase = il->firstCase;
      copy->nextCase = il->nextCase;
      memcpy(copy->dec3, il->dec3, sizeof copy->dec3);
      memcpy(copy->dec4, il->dec4, sizeof copy->dec4);
      copy->componentsCopy = il->componentsCopy;
      copy->addressBits = il->addressBits;
      // Each copy goes directly in front of the same node, so the copies keep the order of the
      // originals. A fresh pos is passed each time, leaving `at` itself untouched.
      ScIlInstruction* pos = at;
      scLinkILInstruction(&pos, state, copy, 1);
      if (!*first) *first = copy;
      if (pairs) {
        pairs[k] = const_cast<ScIlInstruction*>(il);
        pairs[count + k] = copy;
      }
    }
    if (pairs) {
      // Finds the link among the originals in the first half of the table and swaps in the copy
      // count places further on. With count 3, a link to pairs[1] becomes pairs[4]. A link to an
      // instruction outside the body is left alone.
      auto remap = [&](ScIlInstruction*& link) {
        if (!link) return;
        for (uint32_t j = 0; j < count; ++j)
          if (pairs[j] == link) {
            link = pairs[count + j];
            return;
          }
      };
      for (uint32_t j = 0; j < count; ++j) {
        remap(pairs[count + j]->firstCase);
        remap(pairs[count + j]->nextCase);
      }
      scFree(state->host, pairs);
    }
    return kScOk;
  }

  // Inlines the marked calls from `from` up to `end` (not included).
  uint32_t walk(ScIlInstruction* from, ScIlInstruction* end) {
    // A stack of nested expansions. Its size bounds how deep copies may nest inside copies, which
    // also stops the walk from expanding without end.
    ScIlInstruction* open[kMaxOpenCalls];  // per open call: where its copy ends
    uint32_t depth = 0;
    const bool sm4 = isSm4(state);
    for (ScIlInstruction* il = from; il && il != end;) {
      while (depth > 0 && open[depth - 1] == il) --depth;
      const uint32_t op = phaseOpcode(state, il->opcode);
      // The walk goes on into the copies it has just inserted, so a call inside an inlined body is
      // expanded there as well, one level deeper.
      if (op != kOpCall && op != kOpCallC) {
        il = il->next;
        continue;
      }
      const int32_t t = scFindPhaseByLabel(state, labelId(state, callTarget(state, il)));
      // Calls stay as they are when the target is unknown (negative), is the main program (0) or
      // is not marked for inlining.
      if (t <= 0 || uint32_t(t) >= phases || !(ph[t].flags & kScPhaseInline)) {
        il = il->next;
        continue;
      }
      if (depth == kMaxOpenCalls) {
        // Clearing the mark keeps the subroutine in the program, because this call still needs it.
        // Copies already made of it remain valid, and later calls to it are left as calls.
        ph[t].flags &= ~kScPhaseInline;
        il = il->next;
        continue;
      }
      // Read before anything is linked or unlinked around the call. It is where the walk resumes
      // and where the copy's stack entry ends.
      ScIlInstruction* const after = il->next;
      const bool conditional = op == kOpCallC;
      const bool predicated = !conditional && il->predicated();
      ScIlInstruction* guard = nullptr;
      ScIlInstruction* close = nullptr;
      if (conditional || predicated) {
        // A call that may be skipped becomes an if around the copied body, so the body runs under
        // the same condition as the call did.
        guard = makeNode(sm4 ? kOpIf : kOpIf3);
        close = makeNode(sm4 ? kOpEndIf : kOpEndIf3);
        if (!guard || !close) return kScOutOfMemory;
        guard->presence = scPresenceSource(0);
        if (conditional) {
          // The control bits and the condition operand move to the if together with the operand's
          // two address slots. Without those slots a relatively addressed condition would lose its
          // index.
          guard->control = il->control;
          guard->slot[0] = il->slot[sm4 ? 0 : 1];
          guard->slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(sm4 ? 0 : 1)];
          guard->slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(sm4 ? 0 : 1)];
        } else {
          ScIlOperand& s = guard->slot[0];
          s.type = kTypePredicate;
          s.index = il->predReg;
          // Unpacks two bits per component, lowest first: 0xE4 gives 0, 1, 2, 3.
          for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = il->predSwizzle >> (2 * c) & 3;
          s.modifier = il->predFlags & kScPredicateNegated ? kScModNot : kScModNone;
        }
      }
      if (guard) {
        ScIlInstruction* pos = il;
        scLinkILInstruction(&pos, state, guard, 1);
      }
      ScIlInstruction* body = nullptr;
      // Guard, body and close are each linked in front of the call, so they must be added in that
      // order to end up as if, body, endif.
      const uint32_t status = copyBody(ph[t], il, &body);
      if (status != kScOk) return status;
      if (close) {
        ScIlInstruction* pos = il;
        scLinkILInstruction(&pos, state, close, 1);
      }
      // An empty body without a guard leaves nothing to walk, so the walk goes straight to the
      // instruction after the call and no stack entry is opened.
      ScIlInstruction* const first = guard ? guard : body ? body : after;
      if (state->firstIl == il) state->firstIl = guard ? guard : body ? body : close ? close : after;
      scUnlinkIlNode(il);
      il->next = il->prev = nullptr;
      // The entry is popped when the walk reaches `after`. Several entries can share that node, as
      // when an unguarded body ends in a call that is itself inlined.
      if (first != after) open[depth++] = after;
      il = first;
    }
    return kScOk;
  }
};

uint32_t allocBlocks(ScCompileState* state, ScPhase& p) {
  void* mem = nullptr;
  if (scAlloc(state->host, kBlocksPerPhase * sizeof(ScBlock), &mem) != kScOk)
    return kScOutOfMemory;
  // Zeroed so that no block counts as valid before scInitBlock or a later pass sets it up.
  memset(mem, 0, kBlocksPerPhase * sizeof(ScBlock));
  p.blocks = static_cast<ScBlock*>(mem);
  p.blockCount = kBlocksPerPhase;
  return kScOk;
}

}  // namespace

uint32_t scPrepareHullPhases(ScHost*, ScCompileState* state, uint32_t* phaseCount) {
  if (!state || !phaseCount) return kScBadProgram;
  if (!isHull(state)) return kScOk;
  // A program that is not a hull shader leaves before this with phaseCount unchanged. A list that
  // is empty or already starts with a label is refused.
  ScIlInstruction* const head = state->firstIl;
  if (!head || head->opcode == kOpLabel) return kScBadProgram;

  ScIlInstruction* marker = head;
  while (marker && marker->opcode != kOpHsControlPoint && marker->opcode != kOpHsFork &&
         marker->opcode != kOpHsJoin)
    marker = marker->next;

  ScIlInstruction* mainRet = nullptr;
  if (marker) {
    // The main program: its calls and moved declarations go before this ret.
    mainRet = scNewILInstruction(state);
    // Placing the ret before the first phase marker splits the list: what stands before it is the
    // main program, and what follows becomes the subroutines.
    if (!mainRet) return kScOutOfMemory;
    mainRet->opcode = kOpRet;
    ScIlInstruction* pos = marker;
    scLinkILInstruction(&pos, state, mainRet, 1);
  }

  uint32_t created = 0, forks = 0, joins = 0;
  ScIlInstruction* call = nullptr;  // the current phase's call
  for (ScIlInstruction* il = marker; il;) {
    ScIlInstruction* const next = il->next;
    const uint32_t op = il->opcode;
    if (op == kOpHsControlPoint || op == kOpHsFork || op == kOpHsJoin) {
      if (op == kOpHsControlPoint && next &&
          (next->opcode == kOpHsFork || next->opcode == kOpHsJoin)) {
        // A control point marker followed at once by a fork or join marker has an empty phase. It
        // is dropped without a label or a call.
        scUnlinkIlNode(il);
        il->next = il->prev = nullptr;
        call = nullptr;
        il = next;
        continue;
      }
      uint32_t label = kHullControlPointLabel;
      if (op == kOpHsFork) {
        // Bounds the forks at 4225 - 4097 = 128, so a fork label can never run into the join
        // labels.
        if (forks >= kHullJoinLabel - kHullForkLabel) return kScBadProgram;
        label = kHullForkLabel + forks++;
      } else if (op == kOpHsJoin) {
        if (joins >= UINT32_MAX - kHullJoinLabel) return kScBadProgram;
        label = kHullJoinLabel + joins++;
      }
      call = scNewILInstruction(state);
      if (!call) return kScOutOfMemory;
      call->opcode = kOpCall;
      call->presence = scPresenceSource(0);
      call->slot[0].type = kTypeLabel;
      call->slot[0].index = label;
      for (uint32_t c = 0; c < 4; ++c) call->slot[0].swizzle[c] = c;
      // Each call goes directly before the main ret, so the main program calls the phases in the
      // order in which they appeared.
      ScIlInstruction* pos = mainRet;
      scLinkILInstruction(&pos, state, call, 1);

      // The marker node is reused as the phase's label. Its fields from presence up to customClass
      // are wiped, and its index is kept across the wipe.
      const uint32_t index = il->index;
      memset(reinterpret_cast<uint8_t*>(il) + offsetof(ScIlInstruction, presence), 0,
             offsetof(ScIlInstruction, customClass) - offsetof(ScIlInstruction, presence));
      il->index = index;
      il->opcode = kOpLabel;
      il->presence = scPresenceSource(0);
      // Label and call share the same operand, so labelId gives the same number for both and the
      // call finds its phase.
      il->slot[0] = call->slot[0];
      ++created;
    } else if (call && (op == kOpDclIndexRange || (op >= kOpDclInput && op <= kOpDclIndexableTemp) ||
                        op == kOpDclForkInstances || op == kOpDclJoinInstances)) {
      // Declarations found inside a phase move into the main program, just before that phase's
      // call. The successor was read at the top of the loop, so moving the node doesn't disturb
      // the walk.
      scUnlinkIlNode(il);
      il->next = il->prev = nullptr;
      ScIlInstruction* pos = call;
      scLinkILInstruction(&pos, state, il, 1);
    }
    il = next;
  }

  ScIlInstruction* tail = listTail(head);
  // The last phase has no label after it, so a missing ret is added at the tail. As a subroutine
  // it needs one to get back to the main program.
  if (marker && tail && tail != mainRet && tail->opcode != kOpRet) {
    ScIlInstruction* ret = scNewILInstruction(state);
    if (!ret) return kScOutOfMemory;
    ret->opcode = kOpRet;
    scLinkILInstruction(&tail, state, ret, 0);
  }
  if (mainRet) {
    // The new nodes may stand in front of the old head, as when the program begins with a phase
    // marker, so the head is found again by walking back from the main ret.
    ScIlInstruction* first = mainRet;
    while (first->prev) first = first->prev;
    state->firstIl = first;
  }
  if (state->program) state->program->hullPhasesAsSubroutines = 1;
  *phaseCount += created;
  return kScOk;
}

void scBuildPhaseRecords(ScHost*, ScCompileState* state) {
  if (state && state->program) buildPhaseRecords(state);
}

uint32_t scBuildCallGraph(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || state->phaseCount == 0)
    return kScBadProgram;
  ScProgram* prog = state->program;
  const uint32_t n = state->phaseCount;
  if (prog->phaseCapacity != 0 && n > prog->phaseCapacity) return kScBadProgram;

  // Which block arrays this call allocates, so that a failure frees just those.
  void* mem = nullptr;
  if (scAlloc(state->host, n, &mem) != kScOk) return kScOutOfMemory;
  bool* fresh = static_cast<bool*>(mem);
  memset(fresh, 0, n);
  // Frees the blocks allocated during this call and leaves those a phase already had. It returns
  // kScOutOfMemory, which the failure paths below pass on.
  auto undo = [&] {
    for (uint32_t i = 0; i < n; ++i) {
      if (fresh[i]) freeBlocks(state, prog->phases[i]);
    }
    scFree(state->host, fresh);
    return kScOutOfMemory;
  };
  for (uint32_t i = 0; i < n; ++i) {
    ScPhase& p = prog->phases[i];
    if (p.blocks) continue;
    if (allocBlocks(state, p) != kScOk) return undo();
    fresh[i] = true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ScPhase& p = prog->phases[i];
    scInitBlock(&p.blocks[0]);
    scInitBlock(&p.blocks[1]);
    for (uint32_t b = kScFirstBlock; b < kBlocksPerPhase; ++b) p.blocks[b].valid = 0;
    p.blockCount = kBlocksPerPhase;
    p.callerHead = p.calleeHead = -1;
    // Starts at the largest value so that any real depth is lower, while maxDepth starts at 0 and
    // can only rise.
    p.minDepth = INT32_MAX;
    p.maxDepth = 0;
    p.flags &= ~kScPhaseCallsTooDeep;
    p.loopReg = -1;
    p.workArrays = &p.work[0];
    p.onPath = 0;
  }
  // A single phase has no other phase to call, so it needs neither call records nor a matrix.
  if (n < 2) {
    scFree(state->host, fresh);
    return kScOk;
  }

  // Call records (four per phase) and one bit-matrix row per phase.
  const uint64_t edges = uint64_t(n) * 4;
  // One bit per phase, rounded up to whole words: 33 phases need 2 words per row, so the matrix
  // takes 33 * 2 * 4 = 264 bytes.
  const uint64_t rowWords = (uint64_t(n) + 31) / 32;
  const uint64_t matrixBytes = uint64_t(n) * rowWords * 4;
  // An array large enough from an earlier build is used again; the matrix is always replaced,
  // since its row width depends on the phase count.
  const bool newEdges = !prog->callEdges || prog->callEdgeCapacity < edges;
  void* edgeMem = nullptr;
  void* matrixMem = nullptr;
  if (edges * sizeof(ScCallEdge) > UINT32_MAX || matrixBytes > UINT32_MAX ||
      (newEdges && scAlloc(state->host, uint32_t(edges * sizeof(ScCallEdge)), &edgeMem) != kScOk) ||
      scAlloc(state->host, uint32_t(matrixBytes), &matrixMem) != kScOk) {
    scFree(state->host, edgeMem);
    return undo();
  }
  if (newEdges) {
    scFree(state->host, prog->callEdges);
    prog->callEdges = static_cast<ScCallEdge*>(edgeMem);
    prog->callEdgeCapacity = uint32_t(edges);
  }
  prog->callEdgeCount = 0;
  scFree(state->host, prog->cycleEdgeStorage);
  memset(matrixMem, 0, size_t(matrixBytes));
  prog->cycleEdgeStorage = static_cast<uint32_t*>(matrixMem);
  for (uint32_t i = 0; i < n; ++i)
    prog->phases[i].cycleEdges = prog->cycleEdgeStorage + i * rowWords;

  if (scAnalyseCallDepth(state) == kScOk) {
    scFree(state->host, fresh);
    return kScOk;
  }
  // The row pointers lead into the matrix freed below, so they are cleared first.
  for (uint32_t i = 0; i < n; ++i) prog->phases[i].cycleEdges = nullptr;
  if (newEdges) {
    scFree(state->host, prog->callEdges);
    prog->callEdges = nullptr;
    prog->callEdgeCapacity = 0;
  }
  prog->callEdgeCount = 0;
  scFree(state->host, prog->cycleEdgeStorage);
  prog->cycleEdgeStorage = nullptr;
  return undo();
}

uint32_t scSplitIntoPhases(ScHost* host, ScCompileState* state, uint32_t phaseCount) {
  if (!state || !state->program || phaseCount == 0) return kScBadProgram;
  ScProgram* prog = state->program;
  // The old records are given up even if the new allocation then fails, so pointers into the
  // earlier phase array don't survive this call.
  if (prog->phases) releasePhases(state);
  if (uint64_t(phaseCount) * sizeof(ScPhase) > UINT32_MAX) return kScBadProgram;
  void* mem = nullptr;
  if (scAlloc(host ? host : state->host, uint32_t(phaseCount * sizeof(ScPhase)), &mem) != kScOk)
    return kScOutOfMemory;
  memset(mem, 0, phaseCount * sizeof(ScPhase));
  prog->phases = static_cast<ScPhase*>(mem);
  prog->phaseCapacity = phaseCount;
  for (uint32_t i = 0; i < phaseCount; ++i) openPhase(prog->phases[i], nullptr, kScNone);
  state->phaseCount = 1;
  ScPhase* ph = prog->phases;
  ph[0].firstIl = state->firstIl;
  // With one phase the list isn't scanned: the instruction counts stay zero and kScPhaseNoCall,
  // set by openPhase, stands.
  if (phaseCount == 1) {
    ph[0].lastIl = listTail(state->firstIl);
    return kScOk;
  }

  uint32_t status = buildPhaseRecords(state);
  if (status == kScOk) status = scBuildCallGraph(state);
  if (status != kScOk) {
    releasePhases(state);
    return status;
  }
  const uint32_t n = state->phaseCount;
  // One phase whose calls go too deep rules out inlining for the whole program. The phases and the
  // call graph stay in place, and the caller sees the flag rather than an error.
  for (uint32_t i = 0; i < n; ++i)
    if (ph[i].flags & kScPhaseCallsTooDeep) return kScOk;

  // Calls made to each phase.
  const bool sm4 = isSm4(state);
  uint32_t cur = 0;
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    const uint32_t op = phaseOpcode(state, il->opcode);
    if (op == kOpLabel) {
      // Labels are counted in the same list order as in buildPhaseRecords, so cur names the phase
      // that holds the instruction.
      if (cur + 1 < n) ++cur;
      continue;
    }
    if (op != kOpCall && op != kOpCallC) continue;
    ph[cur].flags &= ~kScPhaseNoCall;
    const int32_t t = scFindPhaseByLabel(state, labelId(state, callTarget(state, il)));
    if (t < 0) continue;
    ScPhase& target = ph[t];
    if (uint32_t(t) == cur) ph[cur].flags |= kScPhaseRecursive;
    const bool predicate = !sm4 && op == kOpCallC && il->slot[1].type == kTypePredicate;
    if (op == kOpCall) {
      ++target.plainCalls;
    } else {
      ++target.conditionalCalls;
    }
    if (predicate) {
      // callnz on a predicate: a call predicated on that register.
      target.calledUnderPredicate = 1;
      const ScIlOperand& p = il->slot[1];
      // From here on the instruction is a plain call with a predicate, and Splicer::walk builds
      // its guard from the predicate fields instead of slot 1. It was already counted as a
      // conditional call above.
      il->opcode = kOpCall3;
      il->presence = scPresenceSource(0);
      il->predFlags = uint8_t(kScPredicated | (p.modifier == kScModNot ? kScPredicateNegated : 0));
      il->predReg = p.index;
      // Packs two bits per component, lowest first, the layout that Splicer::walk unpacks: 0, 1,
      // 2, 3 gives 0xE4.
      il->predSwizzle = (p.swizzle[0] & 3) | (p.swizzle[1] & 3) << 2 | (p.swizzle[2] & 3) << 4 |
                        (p.swizzle[3] & 3) << 6;
    }
  }

  // Which subroutines to inline.
  const uint32_t labelOp = sm4 ? kOpLabel : kOpLabel3;
  const uint32_t movOp = sm4 ? kOpMov : kOpMov3;
  const uint32_t retOp = sm4 ? kOpRet : kOpRet3;
  const bool inlining = state->options & kOptInline;
  uint32_t switches = ph[0].switchCount, ifs = ph[0].ifCount, loops = ph[0].loopCount;
  bool anyInline = false;
  for (uint32_t i = 1; i < n; ++i) {
    ScPhase& p = ph[i];
    const uint32_t calls = p.plainCalls + p.conditionalCalls;
    if (calls > 1) p.flags2 |= kScPhaseCalledOften;
    uint32_t counted = 0, all = 0;
    for (ScIlInstruction* il = p.firstIl; il; il = il->next) {
      ++all;
      // Labels and movs don't count towards the size, but the closing ret does.
      if (il->opcode != labelOp && il->opcode != movOp) ++counted;
      if (il == p.lastIl) break;
    }
    // A body called once is never too big. One called twice may count 5 instructions (5 * 2 = 10)
    // but not 6 (12).
    const bool tooBig = all > 1 && calls > 1 && uint64_t(counted) * calls > 10;
    // The copy ends at the phase's one ret, so it must be its last instruction.
    if (!tooBig && inlining && p.flags & kScPhaseOneReturn && !p.functionBody && p.lastIl &&
        p.lastIl->opcode == retOp && p.lastIl != p.firstIl) {
      if (switches + p.switchCount > 63 || ifs + p.ifCount > 63 || loops + p.loopCount > 64) {
        // The running totals limit how much control flow a row of inlined phases may add. A phase
        // that would exceed them stays a subroutine, and the totals start again from its own
        // counts.
        switches = p.switchCount, ifs = p.ifCount, loops = p.loopCount;
      } else {
        p.flags |= kScPhaseInline;
        switches += p.switchCount, ifs += p.ifCount, loops += p.loopCount;
        anyInline = true;
      }
    } else {
      switches = p.switchCount, ifs = p.ifCount, loops = p.loopCount;
    }
  }
  if (!anyInline) return kScOk;

  // Splice into phase 0, then into every subroutine that stays; a phase
  // unmarked on the way (too deep) stays and is walked in turn.
  Splicer splicer{state, ph, n};
  bool* walked = nullptr;
  if (scAlloc(state->host, n, &mem) != kScOk) {
    releasePhases(state);
    return kScOutOfMemory;
  }
  walked = static_cast<bool*>(mem);
  memset(walked, 0, n);
  // A marked phase exists, so n is at least 2 and ph[1] can be read. Its label ends the main
  // program's range.
  status = splicer.walk(state->firstIl, ph[1].firstIl);
  walked[0] = true;
  for (bool again = true; status == kScOk && again;) {
    again = false;
    for (uint32_t i = 1; i < n && status == kScOk; ++i) {
      // Marked phases aren't walked themselves; the calls inside them are expanded in each copy.
      // The outer loop repeats because a walk may unmark a phase with a lower index that this pass
      // has already gone by.
      if (walked[i] || ph[i].flags & kScPhaseInline) continue;
      walked[i] = true;
      again = true;
      status = splicer.walk(ph[i].firstIl->next, i + 1 < n ? ph[i + 1].firstIl : nullptr);
    }
  }
  scFree(state->host, walked);
  if (status != kScOk) {
    releasePhases(state);
    return status;
  }

  // The inlined bodies leave the list.
  bool kept = false;
  for (uint32_t i = 1; i < n; ++i) {
    if (ph[i].flags & kScPhaseInline) {
      // Done only after all walks, because until then the bodies are the source of the copies and
      // their labels mark where the ranges end.
      unlinkRange(state, ph[i].firstIl, ph[i].lastIl);
    } else {
      kept = true;
    }
  }
  if (kept) {
    for (uint32_t i = 1; i < n; ++i)
      ph[i].flags = uint8_t((ph[i].flags | kScPhaseNoCall) & ~kScPhaseRecursive);
    // Removing bodies shifts the phase indices and changes the counts, so the records are built
    // again from the shortened list. Each record keeps its block array.
    status = buildPhaseRecords(state);
    if (status != kScOk) {
      releasePhases(state);
      return status;
    }
    // Records past the new count no longer stand for a phase: if 2 of 5 were inlined, records 3
    // and 4 give up their blocks.
    for (uint32_t i = state->phaseCount; i < n; ++i) freeBlocks(state, ph[i]);
  } else {
    for (uint32_t i = 1; i < n; ++i) freeBlocks(state, ph[i]);
    // With every subroutine inlined only the main program is left. It makes no calls and now ends
    // at the list's tail.
    state->phaseCount = 1;
    ph[0].lastIl = listTail(state->firstIl);
    ph[0].flags |= kScPhaseNoCall;
  }
  return kScOk;
}

void scResetCallGraph(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  for (uint32_t i = 0; i < state->phaseCount; ++i) {
    // -1 stands for an empty list. The call records stay allocated, and setting the count to 0
    // makes their space available again.
    state->program->phases[i].callerHead = -1;
    state->program->phases[i].calleeHead = -1;
  }
  state->program->callEdgeCount = 0;
}

void scResetIlBlockFlags(ScHost*, ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  for (uint32_t i = 0; i < state->phaseCount; ++i) {
    ScPhase& p = state->program->phases[i];
    if (!p.blocks) continue;
    // Stops at the first block that isn't valid, so it relies on valid blocks standing without
    // gaps from kScFirstBlock on. The blocks below that index are left as they are.
    for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b)
      p.blocks[b].valid = 0;
  }
  scResetCallGraph(state);
}
