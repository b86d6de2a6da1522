// Stage output writes: the EMIT family of nodes that send a program's output
// registers out of the core, per stage (pixel colours, alpha, depth and the
// coverage mask; vertex outputs; the declared outputs of every other stage),
// the geometry emit, emitcut and cut handlers, and the discard-mask write.
//
// Every write is one node: source 0 the output register (or a temporary or
// an immediate), source 1 the immediate control word (first component bits
// 0-3, valid 0x10, end 0x20, stream bits 6-9, register bits 10-14), its
// addressMask the components written counted from the first and its
// extraComponents how many follow the first. Writes are guarded by the lane
// predicate (IL predicate 4608) unless noted.
#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/lower_slots.h"

namespace {

constexpr uint32_t kOpEmit = 0x80821800, kOpEmitCut = 0x80821801, kOpEmitMsk = 0x80821805,
                   kOpEmitZ = 0x80821806, kOpEmitAlpha = 0x80821807, kOpEmitClr = 0x80821808,
                   kOpCut = 0x80401802, kOpIcmpi = 0x84830c8a, kOpIntpMovIdx = 0x84011426,
                   kOpIntpSamp = 0x84831420, kOpIntpLinear = 0x84031401;

constexpr uint32_t kTypeTemp = 0, kTypeInput = 1, kTypePredicate = 19, kTypeImmediate = 37,
                   kTypeOutput = 41, kTypeNull = 46;
constexpr uint32_t kLanePredicate = 4608;
constexpr uint32_t kSpecialVoid = 0x2F0;  // the special register VOID (stream 0)

constexpr uint32_t kControlValid = 0x10, kControlEnd = 0x20, kControlStreamShift = 6,
                   kControlRegisterShift = 10;
constexpr uint32_t kDepthOutput = 8, kCoverageOutput = 9, kDepthInput = 33;
constexpr uint32_t kUsageTexCoord = 5, kUsageColour = 10, kUsageConservativeDepth = 36;
constexpr uint32_t kConditionNe = 5;
constexpr uint32_t kChipType17 = 17;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f

// Bit 6 of the byte after componentFlags: the node writes the pixel mask.
constexpr uint8_t kNodeMaskWrite = 1u << 6;
// Bit 1 of startInfo: the program's last colour write.
constexpr uint8_t kNodeLastColour = 1u << 1;

// The lowest set component of a 4-bit mask (0 for none).
constexpr uint32_t firstComponent(uint32_t m) {
  for (uint32_t c = 0; c < 4; ++c)
    if (m >> c & 1) return c;
  return 0;
}
// The number of components of a mask that is one contiguous run; 0 when it
// is not one (or empty).
constexpr uint32_t runLength(uint32_t m) {
  m &= 0xF;
  if (m == 0) return 0;
  const uint32_t t = firstComponent(m);
  const uint32_t run = m >> t;
  if (run & (run + 1)) return 0;  // a hole
  uint32_t n = 0;
  for (uint32_t r = run; r; r >>= 1) ++n;
  return n;
}
static_assert(runLength(1) == 1 && runLength(3) == 2 && runLength(7) == 3 && runLength(15) == 4 &&
              runLength(2) == 1 && runLength(6) == 2 && runLength(14) == 3 && runLength(4) == 1 &&
              runLength(12) == 2 && runLength(8) == 1 && runLength(5) == 0 && runLength(0) == 0 &&
              runLength(9) == 0 && runLength(11) == 0);

uint32_t majorOf(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }
uint32_t typeOf(const ScCompileState* s) { return s->versionWord >> 16; }
bool chip17(const ScHost* host, const ScCompileState* s) {
  const ScHost* h = host ? host : s->host;
  return h && h->chipFamily == kChipType17;
}

// The components of output register r whose flag byte has `bit`.
uint32_t outputMask(const ScCompileState* s, uint32_t r, uint32_t bit) {
  uint32_t m = 0;
  for (uint32_t c = 0; c < kScComponents; ++c)
    if (s->outputTable.entries[r][c].flags & bit) m |= 1u << c;
  return m;
}
uint32_t writtenMask(const ScCompileState* s, uint32_t r) { return outputMask(s, r, kScSignatureUsed); }
uint32_t declaredMask(const ScCompileState* s, uint32_t r) {
  return outputMask(s, r, kScSignatureDeclared);
}

// Reading an output for its write must not change what the program is
// recorded to have written: the written marks of one output register are
// put back as they were when this goes out of scope.
class KeepWrittenMarks {
 public:
  KeepWrittenMarks(ScCompileState* s, uint32_t r) : state_(s), reg_(r) {
    for (uint32_t c = 0; c < kScComponents; ++c) saved_[c] = entry(c).flags & kScSignatureUsed;
  }
  ~KeepWrittenMarks() {
    for (uint32_t c = 0; c < kScComponents; ++c)
      entry(c).flags = uint8_t((entry(c).flags & ~kScSignatureUsed) | saved_[c]);
  }
  KeepWrittenMarks(const KeepWrittenMarks&) = delete;
  KeepWrittenMarks& operator=(const KeepWrittenMarks&) = delete;

 private:
  ScSignatureEntry& entry(uint32_t c) { return state_->outputTable.entries[reg_][c]; }
  ScCompileState* state_;
  uint32_t reg_;
  uint8_t saved_[kScComponents] = {};
};

// A scratch IL instruction of the compile, without operands.
void clearRecord(ScIlInstruction* m, ScCompileState* s) {
  memset(static_cast<void*>(m), 0, sizeof *m);
  m->state = s;
  m->programType = typeOf(s);
  m->sourceTag = -1;
}
void lanePredicate(ScIlInstruction* m) {
  m->predFlags = kScPredicated;
  m->predReg = kLanePredicate;
  m->predSwizzle = 0;
}
void setDest(ScIlInstruction* m, uint32_t type, uint32_t index, uint32_t mask) {
  m->presence |= kScPresenceDest;
  m->dst[0] = ScIlDestOperand{};
  m->dst[0].type = type;
  m->dst[0].index = index;
  m->dst[0].writeMask = mask;
}
// Source i reads (type, index) with all selectors `sel`, or the identity
// swizzle for sel 4.
ScIlOperand& setSource(ScIlInstruction* m, uint32_t i, uint32_t type, uint32_t index,
                       uint32_t sel = 4) {
  m->presence |= scPresenceSource(i);
  ScIlOperand& o = m->slot[i];
  o = ScIlOperand{};
  o.type = type;
  o.index = index;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = sel < 4 ? sel : c;
  return o;
}
void setImmediate(ScIlInstruction* m, uint32_t i, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                  uint32_t sel = 4) {
  ScIlOperand& o = setSource(m, i, kTypeImmediate, 0, sel);
  o.imm[0] = x, o.imm[1] = y, o.imm[2] = z, o.imm[3] = w;
}
void setImmediate(ScIlInstruction* m, uint32_t i, uint32_t v) { setImmediate(m, i, v, v, v, v); }

// One output-write node at the cursor.
struct WriteNode {
  uint32_t opcode;
  uint32_t control;
  uint32_t addressMask;
  uint32_t extra;
  uint32_t component;  // the component source 0 is read at
  bool predicated;     // on the lane predicate
};

// Emits the node of `w` with source 0 as `src0` of the scratch record m
// (operand mask: destination, sources 0 and 1); source 1 the control word.
// The emitted node in *out; 0 when a source cannot be mapped or no fresh
// node can be had.
int emitWrite(ScCompileState* s, ScIlInstruction* m, const WriteNode& w, ScInstruction** cursor,
              ScInstruction** out) {
  if (!cursor || !*cursor) return 0;
  m->presence |= kScPresenceDest;
  setImmediate(m, 1, w.control, w.control, w.control, w.control, 0);
  if (w.predicated) lanePredicate(m);
  else m->predFlags = 0;
  ScInstruction* node = *cursor;
  if (w.predicated) scBeginComponentInstruction(m, w.opcode, cursor);
  else node->opcode = w.opcode;
  node->setAddressMask(w.addressMask);
  node->extraComponents = w.extra;
  const bool readsOutput = m->slot[0].type == kTypeOutput && m->slot[0].index < kScInputRegisters;
  if (readsOutput) {
    KeepWrittenMarks keep(s, m->slot[0].index);
    if (!scSetComponentSource(m, 0, w.component, 0, 0, cursor, s)) return 0;
  } else if (!scSetComponentSource(m, 0, w.component, 0, 0, cursor, s)) {
    return 0;
  }
  if (!scSetComponentSource(m, 1, w.component, 0, 0, cursor, s)) return 0;
  if (scLinkInstruction(cursor, s, nullptr, 0) != kScOk) return 0;
  if (out) *out = node;
  return 1;
}

// A write of output register r read with all selectors `sel` (4: identity).
int emitOutputWrite(ScCompileState* s, uint32_t r, uint32_t sel, const WriteNode& w,
                    ScInstruction** cursor, ScInstruction** out = nullptr) {
  ScIlInstruction m;
  clearRecord(&m, s);
  setSource(&m, 0, kTypeOutput, r, sel);
  return emitWrite(s, &m, w, cursor, out);
}

void setOutputCounters(ScCompileState* s) { s->outputCounters[1] = s->outputCounters[0] + 1; }

// Takes node n out of the list; the phase ends and IL records that start at
// it move on to its neighbours so that none keeps a node out of the list.
void unlinkNode(ScCompileState* s, ScInstruction* n) {
  ScProgram* p = s->program;
  if (p && p->phases)
    for (uint32_t i = 0; i < s->phaseCount; ++i) {
      if (p->phases[i].first == n) p->phases[i].first = n->next;
      if (p->phases[i].last == n) p->phases[i].last = n->prev;
    }
  for (ScIlInstruction* il = s->firstIl; il; il = il->next)
    if (il->firstNode == n) il->firstNode = n->next;
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
  n->prev = n->next = nullptr;
}

// Only one pixel-mask write may stay: every EMITMSK so far is taken out and
// a copy of the last of them, unguarded, is appended.
int keepLastMaskWrite(ScCompileState* s, ScInstruction** cursor) {
  ScInstruction* last = nullptr;
  ScInstruction* n = (*cursor)->prev;
  while (n) {
    ScInstruction* const before = n->prev;
    if (n->opcode == kOpEmitMsk) {
      if (!last) last = n;
      unlinkNode(s, n);
    }
    n = before;
  }
  if (!last) return 1;
  ScInstruction* node = *cursor;
  scCopyInstruction(last, node);
  for (ScGuard& g : node->predicates) g = ScGuard{};
  return scLinkInstruction(cursor, s, nullptr, 0) == kScOk;
}

// The coverage-mask output: combined with the pixel's sample mask and the
// live lanes, the lane predicate updated from it, then one EMITMSK.
int emitCoverageMask(ScHost* host, ScCompileState* s, ScInstruction** cursor) {
  ++s->coverageMaskWrites;
  const uint32_t e = scNewTempRegisterId(s);
  ScIlInstruction m;

  clearRecord(&m, s);  // E.x = the sample mask
  setDest(&m, kTypeTemp, e, 1);
  setSource(&m, 0, kTypeNull, 0);
  setImmediate(&m, 1, kSpecialVoid);
  if (!scEmitIntpMovMsk(host, &m, cursor)) return 0;

  clearRecord(&m, s);  // o9.x &= E.x
  setDest(&m, kTypeOutput, kCoverageOutput, 1);
  setSource(&m, 0, kTypeOutput, kCoverageOutput);
  setSource(&m, 1, kTypeTemp, e, 0);
  if (!scLowerAnd(host, &m, cursor)) return 0;

  clearRecord(&m, s);  // o9.x = live ? o9.x : 0
  setDest(&m, kTypeOutput, kCoverageOutput, 1);
  setSource(&m, 0, kTypeOutput, kCoverageOutput);
  setImmediate(&m, 1, 0);
  setSource(&m, 2, kTypePredicate, kLanePredicate, 0);
  if (!scEmitSelect(host, &m, cursor)) return 0;

  if (s->perSampleShading) {
    clearRecord(&m, s);  // E.x = the sample index
    setDest(&m, kTypeTemp, e, 1);
    setImmediate(&m, 0, 0);
    if (!scEmitIntpMovIdxUnary(host, &m, cursor)) return 0;
    clearRecord(&m, s);  // live.x = o9.x >> E.x
    setDest(&m, kTypePredicate, kLanePredicate, 1);
    setSource(&m, 0, kTypeOutput, kCoverageOutput, 0);
    setSource(&m, 1, kTypeTemp, e, 0);
    lanePredicate(&m);
    if (!scLowerUshr(host, &m, cursor)) return 0;
  } else {
    clearRecord(&m, s);  // live.x = o9.x != 0
    setDest(&m, kTypePredicate, kLanePredicate, 1);
    setSource(&m, 0, kTypeOutput, kCoverageOutput, 0);
    setImmediate(&m, 1, 0);
    m.control = kConditionNe;
    lanePredicate(&m);
    if (!scEmitBinaryMarked(host, &m, kOpIcmpi, cursor)) return 0;
  }

  const uint32_t j = firstComponent(writtenMask(s, kCoverageOutput));
  ScInstruction* node = nullptr;
  if (!emitOutputWrite(s, kCoverageOutput, 4, {kOpEmitMsk, 0x30, 1u << j, 0, j, false}, cursor,
                       &node))
    return 0;
  node->passFlags10 |= kNodeMaskWrite;
  return 1;
}

// Conservative depth: each written depth component is clamped against the
// interpolated depth, which input register 33 delivers.
int clampConservativeDepth(ScHost* host, ScCompileState* s, ScInstruction** cursor) {
  const uint32_t written = writtenMask(s, kDepthOutput);
  for (uint32_t j = 0; j < kScComponents; ++j) {
    if (!(written >> j & 1)) continue;
    const uint32_t e = scNewTempRegisterId(s);
    ScIlInstruction m;
    clearRecord(&m, s);
    setDest(&m, kTypeTemp, e, 1);
    setSource(&m, 0, kTypeInput, kDepthInput);
    if (s->perSampleShading) setImmediate(&m, 1, 255);
    if (!scEmitIntpSamp(host, &m, cursor, 1, s->perSampleShading ? kOpIntpSamp : kOpIntpLinear))
      return 0;
    clearRecord(&m, s);
    setDest(&m, kTypeOutput, kDepthOutput, 1u << j);
    setSource(&m, 0, kTypeOutput, kDepthOutput);
    setSource(&m, 1, kTypeTemp, e, 0);
    const bool greater = s->depthFlags & kScDepthGreaterEqual;
    if (!(greater ? scLowerMax(host, &m, cursor) : scLowerMin(host, &m, cursor))) return 0;
  }
  ScSignatureEntry& in = s->inputTable.entries[kDepthInput][0];
  if (!(in.flags & kScSignatureDeclared)) {
    in.usage = kUsageConservativeDepth;
    in.usageIndex = 0;
    if (s->perSampleShading) {
      in.flags = 0x11;
      in.flags2 |= kScSignatureSampleRate;
    } else {
      in.flags = 0x31;
    }
    s->inputAddedFlags |= 0x09;
  }
  return 1;
}

// The colour outputs, in register order, each with one EMITCLR.
int emitColours(ScHost* host, ScCompileState* s, ScInstruction** cursor) {
  const bool c17 = chip17(host, s);
  const bool depth = s->depthFlags & kScDepthWritten;
  const uint32_t control = c17 ? 0x1F | kControlEnd : 0x11;
  uint32_t target = 0;
  ScInstruction* lastColour = nullptr;
  for (uint32_t f = 0; f < kScInputRegisters; ++f) {
    if ((depth && f >= kDepthOutput) || (s->coverageWritten && f >= kCoverageOutput)) break;
    const uint32_t written = writtenMask(s, f);
    if (!written) continue;
    KeepWrittenMarks keep(s, f);
    ScIlInstruction m;
    uint32_t a = 3;
    if (c17) {
      if (const uint32_t unwritten = ~written & 0xF) {
        clearRecord(&m, s);
        setDest(&m, kTypeOutput, f, unwritten);
        setImmediate(&m, 0, kOne);
        if (!scEmitMovImm(host, &m, cursor)) return 0;
      }
    } else {
      a = 31 - uint32_t(__builtin_clz(written));
    }
    if (s->versionWord <= 0xFFFF01FF) {
      clearRecord(&m, s);
      setDest(&m, kTypeOutput, f, 0xF);
      m.dst[0].resultFlags = kScResultSaturate;
      setSource(&m, 0, kTypeOutput, f);
      if (!scEmitFmov(host, &m, cursor)) return 0;
    }
    ScInstruction* node = nullptr;
    if (!emitOutputWrite(s, f, 4, {kOpEmitClr, control, (2u << a) - 1, a, 0, true}, cursor,
                         &node))
      return 0;
    node->emitSlot = uint8_t(c17 ? f : target++);
    lastColour = node;
  }
  if (!c17 && lastColour) lastColour->startInfo |= kNodeLastColour;
  return 1;
}

}  // namespace

int scEmitPixelOutputs(ScHost* host, ScCompileState* state, ScInstruction** cursor) {
  if (!state || !cursor || !*cursor) return 0;
  if (state->coverageWritten && !emitCoverageMask(host, state, cursor)) return 0;
  if (state->coverageMaskWrites != 0 && !keepLastMaskWrite(state, cursor)) return 0;
  if (writtenMask(state, 0) & 8) {
    if (!emitOutputWrite(state, 0, 4, {kOpEmitAlpha, 0x31, 8, 0, 3, true}, cursor)) return 0;
  }
  if (state->depthFlags & kScDepthWritten) {
    if ((state->depthFlags & kScDepthConservative) && !clampConservativeDepth(host, state, cursor))
      return 0;
    const uint32_t j = firstComponent(writtenMask(state, kDepthOutput));
    if (!emitOutputWrite(state, kDepthOutput, 4, {kOpEmitZ, 0x31, 1u << j, 0, j, true}, cursor))
      return 0;
  }
  return emitColours(host, state, cursor);
}

int scEmitVertexOutputs(ScHost*, ScCompileState* state, ScInstruction** cursor) {
  if (!state || !cursor || !*cursor) return 0;
  const uint32_t major = majorOf(state);
  uint32_t lastReg = 0, lastComp = 0;
  const bool any = scLastUsedIoComponent(&state->outputTable, &lastReg, &lastComp) != 0;
  for (uint32_t r = 0; any && scNextUsedIoRegister(&state->outputTable, &r); ++r) {
    const uint32_t written = writtenMask(state, r);
    uint32_t c = written, d = 0;
    if (major < 2) {
      bool forced = false;
      for (uint32_t j = 0; j < kScComponents; ++j) {
        const uint32_t usage = state->outputTable.entries[r][j].usage;
        forced = forced || usage == kUsageTexCoord || usage == kUsageColour;
      }
      if (forced) {
        c = 0xF;
        d = c & ~written;
      }
    } else if (major >= 3) {
      c = declaredMask(state, r);
      d = c & ~written;
    }
    // The end mark goes on the last component this register sends, so that
    // no write of it follows the end.
    const bool lastRegister = r == lastReg;
    const uint32_t endComp = c ? 31 - uint32_t(__builtin_clz(c)) : lastComp;
    const uint32_t run = runLength(c);
    if (d == 0 && run != 0) {
      const uint32_t t = firstComponent(c);
      const uint32_t control = (1u << t) | kControlValid | r << kControlRegisterShift |
                               (lastRegister ? kControlEnd : 0);
      if (!emitOutputWrite(state, r, t, {kOpEmit, control, c >> t, run - 1, t, true}, cursor))
        return 0;
      continue;
    }
    for (uint32_t j = 0; j < kScComponents; ++j) {
      if (!(c >> j & 1)) continue;
      const uint32_t control = (1u << j) | kControlValid | r << kControlRegisterShift |
                               (lastRegister && j == endComp ? kControlEnd : 0);
      const WriteNode w{kOpEmit, control, 1, 0, j, true};
      ScIlInstruction m;
      clearRecord(&m, state);
      if (major < 2 && (d >> j & 1)) setImmediate(&m, 0, 0, 0, 0, kOne, j);
      else setSource(&m, 0, kTypeOutput, r, j);
      if (!emitWrite(state, &m, w, cursor, nullptr)) return 0;
    }
  }
  setOutputCounters(state);
  return 1;
}

int scEmitMarkedOutputs(ScHost*, ScIlInstruction* il, ScInstruction** cursor, uint32_t stream,
                        uint32_t opcode) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  ScCompileState* state = il->state;
  uint32_t lastReg = 0, lastComp = 0;
  const bool any = scLastMarkedIoComponent(&state->outputTable, &lastReg, &lastComp) != 0;
  for (uint32_t r = 0; any && scNextMarkedIoRegister(&state->outputTable, &r); ++r) {
    const uint32_t declared = declaredMask(state, r);
    for (uint32_t j = 0; j < kScComponents; ++j) {
      if (!(declared >> j & 1)) continue;
      const bool last = r == lastReg && j == lastComp;
      ScInstruction* prev = (*cursor)->prev;
      if (j > 0 && (declared >> (j - 1) & 1) && prev) {
        // The component continues the run of the node just emitted.
        prev->extraComponents += 1;
        prev->setAddressMask((prev->addressMask() << 1 | 1) & 0xF);
        if (last) prev->src[1].reg |= kControlEnd;
        continue;
      }
      const uint32_t control = (1u << j) | kControlValid | (stream & 0xF) << kControlStreamShift |
                               r << kControlRegisterShift | (last ? kControlEnd : 0);
      if (!emitOutputWrite(state, r, 4, {opcode, control, 1, 0, j, true}, cursor)) return 0;
    }
  }
  setOutputCounters(state);
  return 1;
}

int scEmitOutputExports(ScHost* host, ScCompileState* state, ScInstruction** cursor) {
  if (!state || !cursor || !*cursor) return 0;
  if (state->markDeclaredWritten) {
    for (uint32_t r = 0; scNextMarkedIoRegister(&state->outputTable, &r); ++r)
      for (uint32_t c = 0; c < kScComponents; ++c) {
        ScSignatureEntry& e = state->outputTable.entries[r][c];
        if (e.flags & kScSignatureDeclared) e.flags |= kScSignatureUsed;
      }
  }
  switch (typeOf(state)) {
    case kScProgramPixel:
      return scEmitPixelOutputs(host, state, cursor);
    case kScProgramVertex:
      return scEmitVertexOutputs(host, state, cursor);
    default: {
      ScIlInstruction m;
      clearRecord(&m, state);
      return scEmitMarkedOutputs(host, &m, cursor, 0, kOpEmit);
    }
  }
}

int scLowerEmit(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitMarkedOutputs(host, il, cursor, 0, kOpEmit);
}

int scLowerEmitcut(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitMarkedOutputs(host, il, cursor, 0, kOpEmitCut);
}

int scLowerCut(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  ScIlInstruction m;
  clearRecord(&m, il->state);
  lanePredicate(&m);
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&m, kOpCut, cursor);
  node->src[0].reg = kSpecialVoid;
  return scLinkInstruction(cursor, il->state, nullptr, 0) == kScOk;
}

int scEmitDiscardMask(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  ScIlInstruction m;
  memcpy(static_cast<void*>(&m), il, sizeof m);
  setDest(&m, kTypeTemp, 0, 1);
  m.addressBits = 1;
  m.componentsCopy = 0;
  const ScIlOperand condition = il->slot[0];
  m.presence |= scPresenceSource(0);
  m.slot[0] = condition;
  setImmediate(&m, 1, 0x30);
  ScInstruction* first = *cursor;
  if (!scEmitPerComponent2(&m, kOpEmitMsk, cursor)) return 0;
  first->passFlags10 |= kNodeMaskWrite;
  ++il->state->coverageMaskWrites;
  return 1;
}
