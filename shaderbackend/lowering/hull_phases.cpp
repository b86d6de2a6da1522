// Hull programs run each phase once per instance: the control-point phase
// once per output control point, each fork and join phase once per declared
// instance. The instances are spread over the lanes, lanesPerPatch lanes per
// patch; when a patch's lanes cannot hold all instances at once the phase
// becomes a loop that steps each lane's instance by lanesPerPatch.
//
// A phase's outputs leave with EMIT nodes when the phase ends (the
// control-point phase inside its loop; a run of fork phases together once
// the last of them is closed). Source 1 of an EMIT is its control word:
// first component bits 0-3, valid 0x10, end 0x20, group 1 (0x40) on
// per-patch data, register bits 10-14.
#include "shaderbackend/lowering/hull_phases.h"

#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/loops.h"
#include "shaderbackend/lowering/lower_slots.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kOpIb = 0x86061912, kOpEmit = 0x80821800, kOpEmitIo = 0x8012180c;

constexpr uint32_t kTypeInputControlPoint = 72, kTypeOutput = 41, kTypeConstantBuffer = 43;
constexpr uint32_t kLanePredicate = 4608, kInstancePredicate = 4614;

constexpr uint32_t kKindControlPoint = 2, kKindFork = 3, kKindJoin = 4;

constexpr uint32_t kControlValid = 0x10, kControlEnd = 0x20, kControlPatch = 0x40,
                   kControlRegisterShift = 10;

// The pass-through phase: the register count the driver places in element
// 0 of constant buffer 19, and the EMIT_IO and closing EMIT immediates.
constexpr uint32_t kPassThroughBuffer = 19;
constexpr uint32_t kEmitIoControl = 17, kPassThroughEnd = 33;
// Bit 7 of hullModeFlags: the program's control-point phase is the
// pass-through one.
constexpr uint8_t kHullDefaultControlPoints = 1u << 7;
// Bit 0 of the pass-through word: the outputs are the inputs unchanged.
constexpr uint32_t kPassThroughOutputs = 1u << 0;

ScProgram* programOf(const ScIlInstruction* il) {
  return il && il->state ? il->state->program : nullptr;
}

bool multiLane(const ScCompileState* s) { return (s->hullModeFlags & kScHullMultiLane) != 0; }

// Lanes per patch; a program whose declarations set none runs one lane per
// patch (an instance step of 0 would never leave the loop).
uint32_t lanesOf(const ScProgram* p) { return p->lanesPerPatch ? p->lanesPerPatch : 1; }

// The lanes of a hardware thread, as many as a 32-bit mask holds.
uint32_t laneCount(const ScCompileState* s) {
  const ScHost* h = s->host;
  const uint32_t e = h ? h->laneExponent : 0;
  return e >= 5 ? 32 : 1u << e;
}
uint32_t allLanes(const ScCompileState* s) { return laneCount(s) == 16 ? 0xFFFF : 0xFFFFFFFF; }

// m repeated every `stride` bits over the thread's lanes.
uint32_t repeatPerGroup(const ScCompileState* s, uint32_t m, uint32_t stride) {
  if (stride == 0) stride = 1;
  uint32_t out = 0;
  for (uint32_t i = 0; i < laneCount(s); i += stride) out |= m << i;
  return out;
}

uint32_t outputControlPoints(const ScCompileState* s) { return s->controlPointCount >> 6 & 0x3F; }

// The written-component bits (4 x register + component) of the fork
// phases (kind 3) or the join phases (any other kind), for register r.
uint32_t writtenComponents(const ScProgram* p, uint32_t kind, uint32_t r) {
  if (r >= 32) return 0;
  const uint32_t set = kind == kKindFork ? 0 : 1;
  return p->hullWrittenComponents[set][r / 8] >> (4 * (r % 8)) & 0xF;
}

// A private record of the compile: no operands, no predicate.
ScIlInstruction blankRecord(ScCompileState* s) {
  ScIlInstruction m;
  memset(static_cast<void*>(&m), 0, sizeof m);
  m.state = s;
  m.programType = s->versionWord >> 16;
  m.opcode = kScIl4Mov;
  m.sourceTag = -1;
  return m;
}
void setDest(ScIlInstruction& m, uint32_t type, uint32_t index, uint32_t mask) {
  m.presence |= kScPresenceDest;
  m.dst[0] = tempDest(type, index, mask);
}
void guardOn(ScIlInstruction& m, uint32_t predicate) {
  m.predFlags = kScPredicated;
  m.predReg = predicate;
  m.predSwizzle = 0;
}

// Reading an output register for its write leaves its signature marks as
// they were.
class KeepMarks {
 public:
  KeepMarks(ScCompileState* s, uint32_t r) : state_(s), reg_(r < kScInputRegisters ? r : 0) {
    for (uint32_t c = 0; c < kScComponents; ++c) {
      out_[c] = state_->outputTable.entries[reg_][c].flags;
      patch_[c] = state_->patchTable.entries[reg_][c].flags;
    }
  }
  ~KeepMarks() {
    for (uint32_t c = 0; c < kScComponents; ++c) {
      state_->outputTable.entries[reg_][c].flags = out_[c];
      state_->patchTable.entries[reg_][c].flags = patch_[c];
    }
  }
  KeepMarks(const KeepMarks&) = delete;
  KeepMarks& operator=(const KeepMarks&) = delete;

 private:
  ScCompileState* state_;
  uint32_t reg_;
  uint8_t out_[kScComponents] = {};
  uint8_t patch_[kScComponents] = {};
};

// One EMIT-family node: source 0 as m's source 0 read at `component`,
// source 1 the control word; guarded by m's predicate. The node in *out.
int emitWrite(ScIlInstruction& m, uint32_t opcode, uint32_t control, uint32_t addressMask,
              uint32_t extra, uint32_t component, ScInstruction** cursor, ScInstruction** out) {
  if (!cursor || !*cursor) return 0;
  ScCompileState* s = m.state;
  putSource(m, 1, immediateX(control));
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&m, opcode, cursor);
  node->setAddressMask(addressMask);
  node->extraComponents = extra;
  if (m.slot[0].type == kTypeOutput) {
    KeepMarks keep(s, m.slot[0].index);
    if (!scSetComponentSource(&m, 0, component, 0, 0, cursor, s)) return 0;
  } else if (!scSetComponentSource(&m, 0, component, 0, 0, cursor, s)) {
    return 0;
  }
  if (!scSetComponentSource(&m, 1, component, 0, 0, cursor, s)) return 0;
  if (scLinkInstruction(cursor, s, nullptr, 0) != kScOk) return 0;
  if (out) *out = node;
  return 1;
}

// The lowest set component of a 4-bit mask (0 for none), and the length of
// a mask that is one contiguous run (0 when it has a hole or is empty).
constexpr uint32_t firstComponent(uint32_t m) {
  for (uint32_t c = 0; c < 4; ++c)
    if (m >> c & 1) return c;
  return 0;
}
constexpr uint32_t runLength(uint32_t m) {
  m &= 0xF;
  if (m == 0) return 0;
  const uint32_t run = m >> firstComponent(m);
  if (run & (run + 1)) return 0;
  uint32_t n = 0;
  for (uint32_t r = run; r; r >>= 1) ++n;
  return n;
}
static_assert(runLength(3) == 2 && runLength(14) == 3 && runLength(9) == 0 && runLength(0) == 0);

// The instance start of a phase: each lane's first instance number.
int emitInstanceStart(ScHost* host, ScCompileState* s, ScInstruction** cursor, uint32_t type) {
  ScIlInstruction m = blankRecord(s);
  setDest(m, type, 0, 1);
  putSource(m, 0, immediateX(0));
  m.modeBits |= kScModeLaneExchange;
  if (!multiLane(s)) return scEmitMovImm(host, &m, cursor);
  s->program->flowFlag = 1;
  return scEmitEnum(host, &m, cursor);
}

}  // namespace

// ---- instance loops ----

int scBeginHullPhaseLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t registerType, uint32_t count) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor) return 0;
  ScCompileState* s = il->state;
  const uint32_t t = scNewTempRegisterId(s);
  if (!emitInstanceStart(host, s, cursor, registerType)) return 0;
  if (lanesOf(p) >= count) return 1;

  ScIlInstruction m = blankRecord(s);
  setDest(m, kTypeTemp, t, 1);
  putSource(m, 0, immediateX(count));
  if (!scEmitMovImm(host, &m, cursor)) return 0;

  // The head: a lane leaves once its instance number reaches the count.
  // The instance loops stay outside the loop tree.
  ScInstruction* head = *cursor;
  if (!scOpenLoop(p, head, false)) return 0;
  head->flowKind = kScFlowLoopHead;
  ScIlInstruction b = blankRecord(s);
  b.control = kScCondGe;
  putSource(b, 0, registerOperand(registerType, 0, 0));
  putSource(b, 1, registerOperand(kTypeTemp, t, 0));
  return scEmitBranch(host, &b, cursor, kOpIb, nullptr);
}

int scEndHullPhaseLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                       uint32_t registerType, uint32_t count) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor) return 0;
  const uint32_t lanes = lanesOf(p);
  if (lanes >= count) return 1;
  if (p->loopDepth == 0) return 0;  // no instance loop is open
  ScCompileState* s = il->state;
  scBeginLoopClose(p, *cursor);
  ScIlInstruction m = blankRecord(s);
  setDest(m, registerType, 0, 1);
  putSource(m, 0, registerOperand(registerType, 0, 0));
  putSource(m, 1, immediateX(lanes));
  if (!scEmitIadd(host, &m, cursor)) return 0;
  ScIlInstruction b = blankRecord(s);
  return scEndLoopClose(host, &b, cursor, kScFlowLoopBack, kScMarkLaneExchange);
}

int scEmitInstanceLaneMask(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                           uint32_t laneMask, uint32_t predicate) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  ScCompileState* s = il->state;
  ScInstruction* first = *cursor;
  ScIlInstruction m = blankRecord(s);
  m.modeBits |= kScModeLaneExchange;
  setDest(m, kTypePredicate, predicate, 1);
  putSource(m, 0, immediateX(laneMask));
  if (!scEmitMovImm(host, &m, cursor)) return 0;
  putSource(m, 0, registerOperand(kTypePredicate, predicate, 0));
  putSource(m, 1, registerOperand(kTypePredicate, kLanePredicate, 0));
  if (!scLowerAnd(host, &m, cursor)) return 0;
  for (ScInstruction* n = first; n && n != *cursor; n = n->next) n->lateFlags |= kScLateLaneMask;
  return 1;
}

// ---- phase transitions ----

int scLowerHsControlPointPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  if (!scBeginHullPhaseLoop(host, il, cursor, kScIlOutputControlPointId,
                            outputControlPoints(il->state)))
    return 0;
  p->hullPhaseKind = kKindControlPoint;
  return 1;
}

namespace {

// A fork or join phase's instances: the declared count, the loop over them,
// and in multi-lane mode the lanes of each patch group that hold one.
int beginInstances(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t type,
                   uint32_t* countField) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  const uint32_t n = il->slot[0].imm[0];
  *countField = n;
  if (!scBeginHullPhaseLoop(host, il, cursor, type, n)) return 0;
  const uint32_t k = lanesOf(p);
  if (!multiLane(il->state) || n <= 1 || n >= k) return 1;
  const uint32_t m = repeatPerGroup(il->state, (1u << n) - 1, k);
  return scEmitInstanceLaneMask(host, il, cursor, m, kInstancePredicate);
}

}  // namespace

int scLowerDclHsForkInstances(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  return p && beginInstances(host, il, cursor, kScIlForkInstanceId, &p->hullForkInstances);
}

int scLowerDclHsJoinInstances(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  return p && beginInstances(host, il, cursor, kScIlJoinInstanceId, &p->hullJoinInstances);
}

int scLowerHsForkPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  ScCompileState* s = il->state;
  switch (p->hullPhaseKind) {
    case kKindControlPoint:
      if (!scEmitPhaseOutputs(host, s, cursor) ||
          !scEndHullPhaseLoop(host, il, cursor, kScIlOutputControlPointId, outputControlPoints(s)))
        return 0;
      break;
    case kKindFork:
      // Consecutive fork phases send their outputs together, later.
      if (!scEndHullPhaseLoop(host, il, cursor, kScIlForkInstanceId, p->hullForkInstances))
        return 0;
      break;
    default:
      if (!scEmitDefaultControlPointPhase(host, il, cursor)) return 0;
      break;
  }
  p->hullPhaseKind = kKindFork;
  p->hullForkInstances = 0;
  return 1;
}

int scLowerHsJoinPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  ScCompileState* s = il->state;
  switch (p->hullPhaseKind) {
    case kKindFork:
      // The fork outputs are sent outside the fork loop.
      if (!scEndHullPhaseLoop(host, il, cursor, kScIlForkInstanceId, p->hullForkInstances) ||
          !scEmitPhaseOutputs(host, s, cursor))
        return 0;
      break;
    case kKindControlPoint:
      if (!scEmitPhaseOutputs(host, s, cursor) ||
          !scEndHullPhaseLoop(host, il, cursor, kScIlOutputControlPointId, outputControlPoints(s)))
        return 0;
      break;
    case kKindJoin:
      if (!scEndHullPhaseLoop(host, il, cursor, kScIlJoinInstanceId, p->hullJoinInstances))
        return 0;
      break;
    default:
      if (!scEmitDefaultControlPointPhase(host, il, cursor)) return 0;
      break;
  }
  p->hullPhaseKind = kKindJoin;
  p->hullJoinInstances = 0;
  return 1;
}

// The translation closes the instance loop of the phase that ends phase 0
// (instance register type `code`, `count` instances). A phase without
// instructions opened none.
int scBeginPhaseCode(ScHost* host, ScIlInstruction* last, ScInstruction** cursor, uint32_t code,
                     uint32_t count) {
  if (!last) return 1;
  return scEndHullPhaseLoop(host, last, cursor, code, count);
}

// ---- phase outputs ----

int scEmitPhaseOutputs(ScHost* host, ScCompileState* state, ScInstruction** cursor) {
  if (!state || !state->program) return 0;
  ScIlInstruction m = blankRecord(state);
  return state->program->hullPhaseKind == kKindControlPoint
             ? scEmitControlPointPhaseOutputs(host, &m, cursor)
             : scEmitPatchConstantOutputs(host, &m, cursor);
}

int scEmitControlPointPhaseOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  ScCompileState* s = il->state;
  uint32_t predicate = kLanePredicate;
  const uint32_t n = outputControlPoints(s), k = lanesOf(p);
  if (multiLane(s) && n < k) {
    // Only the lanes of each group that hold a control point send.
    if (!scEmitInstanceLaneMask(host, il, cursor, repeatPerGroup(s, (1u << n) - 1, k),
                                kInstancePredicate))
      return 0;
    predicate = kInstancePredicate;
  }
  return scEmitPhaseOutputWrites(host, il, cursor, 1, predicate);
}

int scEmitPatchConstantOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p) return 0;
  if (!multiLane(il->state)) return scEmitPhaseOutputWrites(host, il, cursor, 1, kLanePredicate);
  const uint32_t set = p->hullPhaseKind == kKindFork ? 0 : 1;
  for (uint32_t r = 0; r < 32; ++r)
    if (writtenComponents(p, p->hullPhaseKind, r)) p->hullOutputMasks[set] |= 1u << r;
  return scEmitPackedPhaseOutputs(host, il, cursor);
}

int scEmitPhaseOutputWrites(ScHost*, ScIlInstruction* il, ScInstruction** cursor, int predicated,
                            uint32_t predicate) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor) return 0;
  ScCompileState* s = il->state;
  const uint32_t kind = p->hullPhaseKind;
  const ScSignatureTable& table = kind == kKindControlPoint ? s->outputTable : s->patchTable;
  const uint32_t group = kind == kKindControlPoint ? kControlValid : kControlValid | kControlPatch;
  ScInstruction* last = nullptr;
  for (uint32_t r = 0; scNextMarkedIoRegister(&table, &r); ++r) {
    uint32_t m = 0xF;
    if (kind == kKindControlPoint) {
      m = 0;
      for (uint32_t c = 0; c < kScComponents; ++c)
        if (table.entries[r][c].flags & kScSignatureDeclared) m |= 1u << c;
    } else if (kind == kKindFork || kind == kKindJoin) {
      m = writtenComponents(p, kind, r);
    }
    const uint32_t base = r << kControlRegisterShift | group;
    const uint32_t run = runLength(m);
    if (run != 0) {
      const uint32_t d = firstComponent(m);
      ScIlInstruction w = blankRecord(s);
      if (predicated) guardOn(w, predicate);
      putSource(w, 0, registerOperand(kTypeOutput, r, d));
      if (!emitWrite(w, kOpEmit, base | 1u << d, m >> d, run - 1, d, cursor, &last)) return 0;
      continue;
    }
    for (uint32_t j = 0; j < kScComponents; ++j) {
      if (!(m >> j & 1)) continue;
      ScIlInstruction w = blankRecord(s);
      if (predicated) guardOn(w, predicate);
      putSource(w, 0, registerOperand(kTypeOutput, r));
      if (!emitWrite(w, kOpEmit, base | 1u << j, 1, 0, j, cursor, &last)) return 0;
    }
  }
  if (last && (kind == kKindControlPoint || kind == kKindJoin)) last->src[1].reg |= kControlEnd;
  return 1;
}

uint32_t scPhaseOutputLaneMask(const ScCompileState* state, uint32_t reg, uint32_t component) {
  if (!state || !state->program || component > 3) return 0;
  const ScProgram* p = state->program;
  const uint32_t k = lanesOf(p);
  uint32_t d = 0;
  for (uint32_t i = 0; i < k && i < 32; ++i)
    if (writtenComponents(p, p->hullPhaseKind, reg + i) >> component & 1) d |= 1u << i;
  return repeatPerGroup(state, d, k);
}

int scEmitPackedPhaseOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor) return 0;
  ScCompileState* s = il->state;
  // Each lane's lane number in the fork instance register.
  ScIlInstruction e = blankRecord(s);
  setDest(e, kScIlForkInstanceId, 0, 1);
  putSource(e, 0, immediateX(0));
  e.modeBits |= kScModeLaneExchange;
  if (!scEmitEnum(host, &e, cursor)) return 0;
  // The outputs are read through an index that counts components, as
  // writes through one are: the lane number, counting registers, is shifted
  // left by 2.
  const uint32_t laneIndex = scNewTempRegisterId(s);
  ScIlInstruction shift = blankRecord(s);
  setDest(shift, kTypeTemp, laneIndex, 1);
  putSource(shift, 0, registerOperand(kScIlForkInstanceId, 0, 0));
  putSource(shift, 1, immediateX(2));
  if (!scLowerIshl(host, &shift, cursor)) return 0;

  // The written-component bitsets hold registers 0 to 31: a higher
  // declared register number (the token's own) has nothing to send.
  const uint32_t h = p->hullHighestOutput[1] < 31 ? p->hullHighestOutput[1] : 31;
  const uint32_t k = lanesOf(p), all = allLanes(s);
  ScInstruction* last = nullptr;
  for (uint64_t d = 0; d <= h; d += k) {
    // A last group that reaches past the highest register uses only the
    // lanes that have a register.
    const uint32_t groupMask =
        h < d + k - 1 ? repeatPerGroup(s, (2u << (h - d)) - 1, k) : all;
    const uint32_t t = scNewTempRegisterId(s);
    const uint32_t base = uint32_t(d) << kControlRegisterShift | kControlValid | kControlPatch;
    for (uint32_t j = 0; j < kScComponents; ++j) {
      const uint32_t f = groupMask & scPhaseOutputLaneMask(s, uint32_t(d), j);
      if (f == 0) continue;
      uint32_t predicate = kLanePredicate;
      if (f != all) {
        if (!scEmitInstanceLaneMask(host, il, cursor, f, kInstancePredicate)) return 0;
        predicate = kInstancePredicate;
      }
      // T.j = output d + the lane's instance, component j.
      ScIlInstruction mov = blankRecord(s);
      setDest(mov, kTypeTemp, t, 1u << j);
      ScIlOperand out = registerOperand(kTypeOutput, uint32_t(d));
      out.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
      putSource(mov, 0, out);
      mov.slot[scIlIndexAddressSlot(0)] = registerOperand(kTypeTemp, laneIndex, 0);
      if (!scEmitFmov(host, &mov, cursor)) return 0;
      ScIlInstruction w = blankRecord(s);
      guardOn(w, predicate);
      putSource(w, 0, registerOperand(kTypeTemp, t));
      if (!emitWrite(w, kOpEmit, base | 1u << j, 1, 0, j, cursor, &last)) return 0;
    }
  }
  if (last && p->hullPhaseKind == kKindJoin) last->src[1].reg |= kControlEnd;
  return 1;
}

int scEmitDefaultControlPointPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor) return 0;
  ScCompileState* s = il->state;
  s->hullModeFlags = uint8_t((s->hullModeFlags & ~kScHullMultiLane) | kHullDefaultControlPoints);
  p->lanesPerPatch = 1;
  s->passThrough |= kPassThroughOutputs;
  const uint32_t points = outputControlPoints(s);
  if (!scBeginHullPhaseLoop(host, il, cursor, kScIlOutputControlPointId, points)) return 0;

  const uint32_t b = scNewTempRegisterId(s), c = scNewTempRegisterId(s),
                 v = scNewTempRegisterId(s);
  ScIlInstruction m = blankRecord(s);
  setDest(m, kTypeTemp, b, 1);
  putSource(m, 0, immediateX(0));
  if (!scEmitMovImm(host, &m, cursor)) return 0;

  // for (B = 0; B < the register count; ++B) copy input register B.
  m = blankRecord(s);
  m.opcode = kScIl4Loop;
  if (!scLowerLoop(host, &m, cursor)) return 0;
  m = blankRecord(s);
  m.opcode = kScIl4Uge;
  setDest(m, kTypeTemp, c, 1);
  putSource(m, 0, registerOperand(kTypeTemp, b, 0));
  ScIlOperand count = registerOperand(kTypeConstantBuffer, 0, 0);
  count.index0 = kPassThroughBuffer;
  putSource(m, 1, count);
  if (!scLowerIge(host, &m, cursor)) return 0;
  m = blankRecord(s);
  m.opcode = kScIl4Breakc;
  m.control = 1u << 7;  // break when not zero
  putSource(m, 0, registerOperand(kTypeTemp, c, 0));
  if (!scLowerBreakc(host, &m, cursor)) return 0;

  // V = input control point [the output control point id][B].
  m = blankRecord(s);
  setDest(m, kTypeTemp, v, 0xF);
  ScIlOperand in = registerOperand(kTypeInputControlPoint, 0);
  in.flags = kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;
  putSource(m, 0, in);
  m.slot[scIlIndex0AddressSlot(0)] = registerOperand(kScIlOutputControlPointId, 0, 0);
  m.slot[scIlIndexAddressSlot(0)] = registerOperand(kTypeTemp, b, 0);
  if (!scLegalizeSources(host, &m, cursor) || !scEmitFmov(host, &m, cursor)) return 0;

  // Output register B = V.
  ScInstruction* node = *cursor;
  m = blankRecord(s);
  guardOn(m, kLanePredicate);
  scBeginComponentInstruction(&m, kOpEmitIo, cursor);
  putSource(m, 0, registerOperand(kTypeTemp, v));
  putSource(m, 1, immediateX(kEmitIoControl));
  putSource(m, 2, registerOperand(kTypeTemp, b, 0));
  node->setAddressMask(0xF);
  node->extraComponents = 3;
  for (uint32_t i = 0; i < 3; ++i)
    if (!scSetComponentSource(&m, i, 0, 0, 0, cursor, s)) return 0;
  node->src[2].selector |= kScSrcThirdSource;
  if (scLinkInstruction(cursor, s, nullptr, 0) != kScOk) return 0;

  m = blankRecord(s);
  setDest(m, kTypeTemp, b, 1);
  putSource(m, 0, registerOperand(kTypeTemp, b, 0));
  putSource(m, 1, immediateX(1));
  if (!scLowerIadd(host, &m, cursor)) return 0;
  m = blankRecord(s);
  m.opcode = kScIl4Endloop;
  if (!scLowerEndloop(host, &m, cursor)) return 0;

  m = blankRecord(s);
  guardOn(m, kLanePredicate);
  putSource(m, 0, registerOperand(kTypeTemp, v));
  if (!emitWrite(m, kOpEmit, kPassThroughEnd, 1, 0, 0, cursor, nullptr)) return 0;
  return scEndHullPhaseLoop(host, il, cursor, kScIlOutputControlPointId, points);
}
