// Subroutine calls and returns: the branch-and-link of every call form, the
// link-register save and restore around it (a reserved temporary, or the
// register stack in recursive phases), the aL hand-over of SM1-3 loops, the
// nesting guard of phases that call too deep, interface calls through the
// function table in constant buffer 18, and BLR with the output writes of
// the main program. Every step must succeed for a handler to succeed.
#include "shaderbackend/lowering/calls.h"

#include <initializer_list>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kTypeLoopCounter = 15, kTypeConstantBuffer = 43;
// The nesting guard of an interface call, and the predicate of an
// unguarded one.
constexpr uint32_t kNestingPredicate = 4352, kUnguardedPredicate = 4609;
constexpr uint32_t kActiveLaneGuard = 6144;
constexpr uint32_t kInterfaceTableBuffer = 18;
// Callee keys above this are not subroutine labels the nesting guard covers.
constexpr uint32_t kLabelKeyLimit = 4095;
constexpr uint32_t kDeviceLabelBits = 0xFFF;
constexpr uint8_t kInterfaceCallFlags = 0x7;

// Bits 8 to 15 of the version word hold the major version and the bits from 16 up the program
// type: 0x00010500 gives major 5, so true here, and type 1 from programType.
bool sm4(const ScCompileState* state) { return (state->versionWord >> 8 & 0xFF) > 3; }
uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }

// Null when the program or its phase array is missing, or when the current index lies past
// phaseCount. Handlers dereference the result unchecked, which holds only because usable has
// tested it first.
ScPhase* currentPhase(ScCompileState* state) {
  ScProgram* program = state->program;
  if (!program || !program->phases || program->currentPhase >= state->phaseCount) return nullptr;
  return &program->phases[program->currentPhase];
}

// The gate every handler passes before touching anything. The cursor must point at a live node,
// because handlers tag that node (flow kind, marks, guards) before the emitter fills it and moves
// the cursor on.
bool usable(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor) {
  return host && il && il->state && il->state->program && cursor && *cursor &&
         currentPhase(il->state);
}

// Only ever raises the flag: any of the low 12 bits of the device word sets it, and a device word
// without them leaves an earlier setting alone.
void noteLabelFlag(ScHost* host, ScCompileState* state) {
  if (host->deviceWord & kDeviceLabelBits) state->labelFlag = 1;
}

// The link register read at x, and written at x.
ScIlOperand linkRegister() { return registerOperand(kScTypeLinkRegister, 0, 0); }
ScIlDestOperand linkDest() { return tempDest(kScTypeLinkRegister, 0, 1); }
ScIlOperand tempX(uint32_t t) { return registerOperand(kTypeTemp, t, 0); }
ScIlDestOperand tempDestX(uint32_t t) { return tempDest(kTypeTemp, t, 1); }


// Takes the 6144 guard the memory emitters give every node from `from` up
// to the cursor, and puts the nodes of opcode `opcode` on the register
// stack's chain.
void onStackChain(ScProgram* program, ScInstruction* from, ScInstruction* end, uint32_t opcode) {
  for (ScInstruction* n = from; n && n != end; n = n->next) {
    if (n->opcode != opcode) continue;
    // Only guards naming that register are reset to the default; guards on other predicates stay,
    // as do those of nodes with another opcode.
    for (ScGuard& g : n->predicates)
      if (g.predReg == kActiveLaneGuard) g = ScGuard{};
    n->flowChain = program->offsetList;
    program->offsetList = n;
  }
}

// Shares the host, the IL record and the cursor between the small steps of a call sequence. Each
// method works on a scratch instruction, leaves `il` untouched, and returns 0 when its emitter
// fails, so calls can be chained with ||.
struct Steps {
  ScHost* host;
  const ScIlInstruction* il;
  ScInstruction** cursor;
  ScCompileState* state;

  int binary(int (*emit)(ScHost*, ScIlInstruction*, ScInstruction**), uint32_t dst, uint32_t src,
             uint32_t imm) const {
    // Both operands are x components, and dst may equal src, as in the counter updates that pass
    // the depth register twice.
    ScIlInstruction w = scratch(*il, tempDestX(dst), {tempX(src), immediateX(imm)});
    return emit(host, &w, cursor);
  }
  int isubi(uint32_t dst, uint32_t src, uint32_t imm) const {
    return binary(scEmitIsubi, dst, src, imm);
  }
  int iaddi(uint32_t dst, uint32_t src, uint32_t imm) const {
    return binary(scEmitIaddi, dst, src, imm);
  }
  int mov(const ScIlDestOperand& dest, const ScIlOperand& from) const {
    ScIlInstruction w = scratch(*il, dest, {from});
    return scLowerMov(host, &w, cursor);
  }
  // The register stack: value at address, and value from address; neither
  // is guarded.
  int stackStore(uint32_t address, uint32_t value) const {
    // The address travels in the destination operand and the value in source 0, with a constant
    // offset of 0 in source 1.
    ScIlInstruction w = scratch(*il, tempDestX(address), {tempX(value), immediateX(0)});
    w.predFlags = uint8_t(w.predFlags & ~kScPredicated);
    // Emission moves the cursor, so the first node has to be remembered here for onStackChain to
    // find what was added.
    ScInstruction* const from = *cursor;
    if (!scEmitItms(host, &w, cursor)) return 0;
    onStackChain(state->program, from, *cursor, schw::kItms);
    return 1;
  }
  int stackLoad(uint32_t value, uint32_t address) const {
    // Mirror of stackStore with the address as source 0. The predicate bit is dropped here too, so
    // save and reload run alike even for a predicated call.
    ScIlInstruction w = scratch(*il, tempDestX(value), {tempX(address), immediateX(0)});
    w.predFlags = uint8_t(w.predFlags & ~kScPredicated);
    ScInstruction* const from = *cursor;
    if (!scEmitItml(host, &w, cursor)) return 0;
    onStackChain(state->program, from, *cursor, schw::kItml);
    return 1;
  }
};

// The phase a callee key names (the label's interface entry), or null.
ScPhase* calleePhase(ScCompileState* state, uint32_t callee) {
  // Keys are interfaceBase plus the label, so a smaller key names no subroutine. With
  // interfaceBase 100 and functionBodyBase 10, key 103 becomes label 13; the sum is taken in 64
  // bits so that it cannot wrap round to a valid label.
  if (callee < state->interfaceBase) return nullptr;
  const uint64_t label = uint64_t(callee - state->interfaceBase) + state->functionBodyBase;
  if (label > UINT32_MAX) return nullptr;
  const int32_t p = scFindPhaseByLabel(state, uint32_t(label));
  if (p < 0 || uint32_t(p) >= state->phaseCount) return nullptr;
  return &state->program->phases[p];
}

// SM1-3 calls inside a loop hand the loop counter aL to the callee, in
// component w of the temporary of the callee's loop-counter slot.
int handOverLoopCounter(const Steps& s, uint32_t callee) {
  ScProgram* program = s.state->program;
  // Returning 1 here means there is nothing to hand over, not that something failed. The depth is
  // checked against the stack size before loopDepth - 1 indexes the innermost entry.
  if (sm4(s.state) || program->loopDepth == 0 || program->loopDepth > kScFlowStackDepth) return 1;
  const ScInstruction* head = program->loopStack[program->loopDepth - 1].head;
  if (!head || head->flowKind != kScFlowLoopHead) return 1;
  ScPhase* phase = calleePhase(s.state, callee);
  if (!phase) return 1;
  // The slot is numbered on the first call from a loop and kept in the callee's phase, so every
  // later caller writes the same temporary.
  if (phase->loopReg == kScNoIndex) phase->loopReg = int32_t(program->loopCounterCount++);
  // Slots lie 64 temporaries apart: loopReg 2 gives kScLoopHandOverTemp + 128. Mask 8 in the move
  // below selects component w.
  const uint32_t temp = kScLoopHandOverTemp + 64 * uint32_t(phase->loopReg);
  return s.mov(tempDest(kTypeTemp, temp, 8), registerOperand(kTypeLoopCounter, 0, 0));
}

// BLR of a return, from the record's predicate.
int emitReturn(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor) {
  ScIlInstruction w = scratch(*il, tempDestX(0), {tempOperand(0)});
  w.control = il->control;
  (*cursor)->flowKind = kScFlowReturn;
  return scEmitUnary(host, &w, schw::kBlr, cursor);
}

// The nesting decrement of a return from a phase whose label incremented
// the counter.
bool countsNesting(const ScCompileState* state, const ScPhase& phase) {
  // Recursive phases are left out because scLowerCallCommon counts their depth around the call
  // itself, and phase 0 because it is the main program, not a called subroutine.
  return (phase.flags & kScPhaseCallsTooDeep) && !(phase.flags & kScPhaseRecursive) &&
         phase.label <= kLabelKeyLimit && state->program->currentPhase != 0;
}

}  // namespace

// Allocates the counter on first use; 0 means not yet allocated. Nesting guards, returns and
// recursive saves all share this one register, so their increments and decrements must balance.
uint32_t scCallDepthRegister(ScCompileState* state) {
  ScProgram* program = state->program;
  if (program->callDepthReg == 0) {
    program->callDepthReg = scNewTempRegisterId(state);
    program->callTemp = program->callDepthReg;
  }
  return program->callDepthReg;
}

// Emits, in this order, the save of the caller's link register, the loop counter hand-over, the
// branch and the restore. The save must come first because the branch overwrites the link
// register, and the hand-over must precede the branch so that the callee finds aL on entry.
int scLowerCallCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int conditional,
                      uint32_t callee, uint32_t slot) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  const uint32_t caller = program->currentPhase;
  ScPhase& phase = *currentPhase(state);
  const Steps s{host, il, cursor, state};
  // The first node of the sequence, kept so that the final loop can mark everything emitted from
  // here on.
  ScInstruction* const start = *cursor;
  const bool recursive = phase.flags & kScPhaseRecursive;
  // The save slot is depth minus this offset. With recursionBase 2 the offset is 4, so depth 10
  // stores at address 6 and then becomes 11.
  const uint32_t stackOffset = 4 * state->recursionBase - 4;

  // Save the caller's own return address.
  uint32_t address = 0, saveType = 0, saveNumber = 0;
  if (recursive) {
    const uint32_t depth = scCallDepthRegister(state);
    address = scNewTempRegisterId(state);
    const uint32_t link = scNewTempRegisterId(state);
    // The stack store takes its value from a temporary, so the link register is copied into one
    // first. The depth is raised only after the store, since the address was computed from the old
    // value.
    if (!s.isubi(address, depth, stackOffset) || !s.mov(tempDestX(link), linkRegister()) ||
        !s.stackStore(address, link) || !s.iaddi(depth, depth, 1))
      return 0;
    state->stateFlags |= kScStateRegisterStack;
  } else if (phase.maxDepth != 0) {
    // Fills in the register type and number, which the restore after the branch reads back. A
    // phase whose maxDepth is 0 gets neither save nor restore.
    scPhaseLinkSaveRegister(state, caller, &saveType, &saveNumber);
    if (!s.mov(tempDest(saveType, saveNumber, 1), linkRegister())) return 0;
  }
  if (!handOverLoopCounter(s, callee)) return 0;

  // The branch.
  ScIlInstruction b = *il;
  b.presence = scPresenceSource(0) | scPresenceSource(1);
  b.dst[0] = tempDest(kTypeTemp, 0, 1);
  uint32_t kind = kScFlowCall;
  // The test is copied to a fresh temporary and compared with zero: not-equal calls on a nonzero
  // value. A Not modifier is stripped and expressed as equal instead, so it is applied exactly
  // once.
  if (conditional) {
    const uint32_t c = scNewTempRegisterId(state);
    ScIlOperand test = il->slot[1];
    const bool negated = test.modifier == kScModNot;
    if (negated) test.modifier = kScModNone;
    ScIlInstruction copy = scratch(*il, tempDestX(c), {test});
    // The test moves from source 1 to source 0, so the address operands of its relative indexes
    // must move with it.
    copy.slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(1)];
    copy.slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(1)];
    if (!scEmitFmovCopy(host, &copy, cursor)) return 0;
    b.control = negated ? kScCondEq : kScCondNe;
    setSource(b, 0, tempX(c));
    setSource(b, 1, immediateX(0));
    kind = kScFlowCallIndirect;
  } else if ((phase.flags & kScPhaseCallsTooDeep) && callee <= kLabelKeyLimit) {
    // Called only while the nesting stays below the limit.
    b.control = kScCondLt;
    setSource(b, 0, tempX(scCallDepthRegister(state)));
    setSource(b, 1, immediateX(kScCallNestingLimit));
    program->flagByte |= kScProgramNestingGuard;
  } else {
    // An unconditional branch has nothing to compare, so both sources name the placeholder
    // temporary.
    b.control = kScCondAlways;
    setSource(b, 0, tempOperand(kScBranchPlaceholderTemp));
    setSource(b, 1, tempOperand(kScBranchPlaceholderTemp));
  }
  // For this opcode `callee` is an interface number rather than a label key. The flow kind is
  // cleared because the first node emitted is part of the target lookup; scLowerInterfaceCall tags
  // its own BLI node as the call.
  if (il->opcode == kScIl4Fcall && sm4(state)) {
    (*cursor)->flowKind = 0;
    if (!scLowerInterfaceCall(host, il, cursor, callee, slot)) return 0;
  } else {
    // The node is tagged before emission because scEmitBranch advances the cursor. The callee is
    // recorded on the node, while the branch itself is handed a null last argument.
    ScInstruction* node = *cursor;
    node->flowKind = kind;
    node->interfaceIndex = callee;
    node->interfaceSlot = slot;
    if (!scEmitBranch(host, &b, cursor, schw::kIbl, nullptr)) return 0;
  }
  noteLabelFlag(host, state);

  // Restore it.
  if (recursive) {
    // The save above has already allocated the register, so the field can be read directly.
    // Lowering the depth first makes the same offset give the save address again: 11 back to 10,
    // minus 4, is 6.
    const uint32_t depth = program->callDepthReg;
    const uint32_t loaded = scNewTempRegisterId(state);
    if (!s.isubi(depth, depth, 1) || !s.isubi(address, depth, stackOffset) ||
        !s.stackLoad(loaded, address) || !s.mov(linkDest(), tempX(loaded)))
      return 0;
  } else if (phase.maxDepth != 0) {
    if (!s.mov(linkDest(), registerOperand(saveType, saveNumber, 0))) return 0;
  }
  for (ScInstruction* n = start; n && n != *cursor; n = n->next) n->markFlags |= kScMarkLaneExchange;
  return 1;
}

// Loads the target's table entry into t.x, then branches through it with BLI. BLI writes the link
// register, so a caller that still needs its own return address must save it beforehand, as
// scLowerCallCommon does.
int scLowerInterfaceCall(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t interfaceNumber, uint32_t slot) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  const ScPhase& phase = *currentPhase(state);
  const Steps s{host, il, cursor, state};
  const uint32_t t = scNewTempRegisterId(state);
  state->interfaceFlags |= kInterfaceCallFlags;
  state->interfaceWord = state->interfaceBase + state->callSiteTotal;
  program->flagByte |= kScProgramBranchesLowered;

  const ScIlOperand& target = il->slot[0];
  if (!state->interfaces || interfaceNumber >= state->interfaceCapacity) return 0;
  ScInterface& iface = state->interfaces[interfaceNumber];
  // Both halves are cut to 16 bits, so the sum cannot overflow: slot 2 with call-site base 12
  // gives entry 14.
  const uint32_t entry = (slot & 0xFFFF) + (scInterfaceCallSiteBase(iface) & 0xFFFF);
  if (target.flags & kScIlOperandRelative) {
    // Element of the interface array: index x stride, plus the slot's entry.
    const uint32_t address = target.flags & kScIlOperandIndex0Relative
                                 ? scIlIndex0AddressSlot(0)
                                 : scIlIndexAddressSlot(0);
    // The multiply's first destination, the high half, is discarded and the low half goes to t.x.
    // Index 3 with 4 call sites per element gives 12, and entry 14 added makes 26, the element
    // then read from the buffer.
    ScIlInstruction mul = scratch(*il, tempDest(kTypeNull, 0, 0),
                                  {broadcast(il->slot[address], 0),
                                   immediateX(scInterfaceCallSites(iface) & 0xFFFF)});
    mul.opcode = kScIl4Imul;
    mul.dst[1] = tempDestX(t);
    ScIlInstruction add = scratch(*il, tempDestX(t), {tempX(t), immediateX(entry)});
    ScIlInstruction load = scratch(*il, tempDestX(t), {tempX(t), immediateX(kInterfaceTableBuffer)});
    if (!scLowerImul(host, &mul, cursor) || !scEmitIadd(host, &add, cursor) ||
        !scEmitCldIo(host, &load, cursor))
      return 0;
  } else {
    // A constant index is resolved at compile time: interface 2 with index 3 is element 5, whose
    // own call-site base is used. The 64-bit sum keeps a huge index from wrapping past the bounds
    // check.
    const uint64_t element = uint64_t(interfaceNumber) + target.index;
    if (element >= state->interfaceCapacity) return 0;
    ScIlOperand table = registerOperand(kTypeConstantBuffer, 0);
    table.index0 = kInterfaceTableBuffer;
    table.index = (slot & 0xFFFF) + (scInterfaceCallSiteBase(state->interfaces[element]) & 0xFFFF);
    if (!s.mov(tempDestX(t), table)) return 0;
  }

  ScIlOperand guard = registerOperand(kTypePredicate, kUnguardedPredicate);
  // Makes the call conditional on the depth being below the limit, as an unsigned compare into the
  // nesting predicate. Otherwise the BLI keeps the unguarded predicate chosen above.
  if ((phase.flags & kScPhaseCallsTooDeep) && interfaceNumber <= kLabelKeyLimit) {
    ScIlInstruction below = scratch(*il, tempDest(kTypePredicate, kNestingPredicate, 1),
                                    {tempX(scCallDepthRegister(state)),
                                     immediateX(kScCallNestingLimit)});
    below.opcode = kScIl4Ult;
    if (!scLowerUlt(host, &below, cursor)) return 0;
    guard = registerOperand(kTypePredicate, kNestingPredicate, 0);
  }
  ScIlInstruction call = scratch(*il, linkDest(), {guard, tempX(t)});
  ScInstruction* node = *cursor;
  node->flowKind = kScFlowCall;
  node->interfaceIndex = interfaceNumber;
  node->interfaceSlot = slot;
  node->markFlags |= kScMarkLaneExchange;
  if (!scEmitBinary(host, &call, schw::kBli, cursor)) return 0;
  noteLabelFlag(host, state);
  return 1;
}

int scLowerCall(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  // A plain call raises the flow flag only when it is predicated; callnz and callc, which are
  // conditional by nature, raise it always.
  if (il->predicated()) state->program->flowFlag = 1;
  const uint32_t label = il->slot[0].index;
  if (!scAddDirectCallInterface(state, label)) return 0;
  return scLowerCallCommon(host, il, cursor, 0, state->interfaceBase + label, 0);
}

int scLowerCallnz(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  state->program->flowFlag = 1;
  // Source 0 is the label and source 1 the test, which is the layout scLowerCallCommon expects
  // when its conditional argument is 1.
  const uint32_t label = il->slot[0].index;
  if (!scAddDirectCallInterface(state, label)) return 0;
  return scLowerCallCommon(host, il, cursor, 1, state->interfaceBase + label, 0);
}

// Lowered as if, unconditional call, endif, so the save and restore of the link register also sit
// inside the if.
int scLowerCallc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  state->program->flowFlag = 1;
  ScIlInstruction test = *il;
  if (!scLowerIfSm4(host, &test, cursor)) return 0;
  const uint32_t label = il->slot[1].index;
  if (!scAddDirectCallInterface(state, label)) return 0;
  // The call body takes the label in source 0.
  const ScIlOperand condition = il->slot[0];
  // Here the condition is source 0 and the label source 1, the reverse of the other call forms, so
  // the two are swapped for the duration of the call.
  il->slot[2] = condition;
  il->slot[0] = il->slot[1];
  il->slot[1] = condition;
  const int called = scLowerCallCommon(host, il, cursor, 0, state->interfaceBase + label, 0);
  // Label and condition return to their places, and source 2 is blanked, before the result is
  // tested, so the IL record is put back on failure as well.
  il->slot[1] = il->slot[0];
  il->slot[0] = condition;
  il->slot[2] = ScIlOperand{};
  if (!called) return 0;
  ScIlInstruction endif = *il;
  return scLowerEndif(host, &endif, cursor);
}

int scLowerRet(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  ScPhase& phase = *currentPhase(state);
  // The decrement has to be emitted ahead of the BLR, since nothing placed after it in this phase
  // would run on the returning path.
  if (countsNesting(state, phase)) {
    const uint32_t depth = scCallDepthRegister(state);
    (*cursor)->markFlags |= kScMarkLaneExchange;
    const Steps s{host, il, cursor, state};
    if (!s.isubi(depth, depth, 1)) return 0;
  }
  const uint32_t type = programType(state);
  if (program->currentPhase == 0) {
    // The main phase of a hull program succeeds without emitting a BLR; a geometry program gets
    // the BLR but no output exports.
    if (type == kScProgramHull) return 1;
    if (type != kScProgramGeometry && !scEmitOutputExports(host, state, cursor)) return 0;
  }
  // Outside any if, this return ends the phase. The cursor is read after the decrement and the
  // exports, so the node recorded is the one the BLR is about to fill.
  if (program->ifDepth == 0) phase.last = *cursor;
  noteLabelFlag(host, state);
  (*cursor)->markFlags |= kScMarkLaneExchange;
  return emitReturn(host, il, cursor);
}

// The exports and the BLR are both enclosed in an if and endif pair, so lanes that fail the
// condition write no outputs here and carry on after the endif.
int scLowerRetc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  program->flowFlag = 1;
  ScIlInstruction test = *il;
  if (!scLowerIfSm4(host, &test, cursor)) return 0;
  const uint32_t type = programType(state);
  if (type != kScProgramHull && type != kScProgramGeometry && state->phaseCount == 1 &&
      !scEmitOutputExports(host, state, cursor))
    return 0;
  noteLabelFlag(host, state);
  // Fetched only now because the test and the exports move the cursor; the mark or guard below
  // must land on the BLR node.
  ScInstruction* node = *cursor;
  if (program->currentPhase != 0) node->markFlags |= kScMarkLaneExchange;
  else node->predicates[0] = ScGuard{kActiveLaneGuard, 1, 0};
  if (!emitReturn(host, il, cursor)) return 0;
  ScIlInstruction endif = *il;
  return scLowerEndif(host, &endif, cursor);
}
