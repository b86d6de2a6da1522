// The token readers: an SM1-3 or SM4/5 token program into the compile's IL
// list, one record per instruction. Each reader decodes the instruction
// header and hands the operand tokens to the decode slot of the opcode's
// row; the SM1-3 reader reads predicate and source tokens itself. Neither
// reads at or past state->tokenEnd, nor past the program's own end.
#include "shaderbackend/compile/readers.h"

#include <algorithm>
#include <cstring>

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

constexpr uint32_t kParamBit = 1u << 31;
constexpr uint32_t kRelativeBit = 1u << 13;
constexpr uint32_t kPredicateType = 19;
constexpr uint32_t kPredicateBase = 0x1000;
constexpr uint32_t kAddressType = 3;
constexpr uint32_t kColourOutputType = 5;

constexpr uint32_t kSm3End = 0xFFFF, kSm3Comment = 0xFFFE, kSm3Phase = 0xFFFD;
constexpr uint32_t kSm3PredicatedBit = 1u << 28, kSm3CoIssueBit = 1u << 30;

constexpr uint32_t kSm4CustomDataClassIcb = 3;
constexpr uint32_t kSwitchStackDepth = 64;

uint32_t sm3RegisterType(uint32_t t) { return (t >> 28 & 7) | (t >> 11 & 3) << 3; }
uint32_t sm3RegisterNumber(uint32_t t, uint32_t type) {
  return (t & 0x7FF) + (type == kPredicateType ? kPredicateBase : 0);
}

uint32_t versionOf(const ScIlInstruction* record) {
  return record->state ? record->state->versionWord : 0;
}
bool isVertex(uint32_t version) { return version >> 16 == kScProgramVertex; }
bool isPixel(uint32_t version) { return version >> 16 == kScProgramPixel; }
uint32_t majorMinor(uint32_t version) { return version & 0xFFFF; }

// A fresh record linked after *last (the list's head when *last is null);
// *last moves onto it. The IL store's chunks come zeroed from the scratch
// heap and are never reused within a compile, so a fresh record holds no
// stale fields.
ScIlInstruction* appendRecord(ScCompileState* state, ScIlInstruction** last) {
  ScIlInstruction* r = scNewILInstruction(state);
  if (!r) return nullptr;
  if (scLinkILInstruction(last, state, r, 0) != kScOk) return nullptr;
  if (!state->firstIl) state->firstIl = r;
  return r;
}

// Pixel 1.x co-issue: when `r` is co-issued and one of its sources reads the
// register the previous instruction writes, the previous instruction writes
// a fresh temporary instead and a mov after `r` carries it to the register,
// so that the pair reads the old value. *last becomes the mov.
uint32_t rewriteCoIssue(ScCompileState* state, ScIlInstruction* r, ScIlInstruction** last) {
  ScIlInstruction* prev = r->prev;
  if (!(r->modeBits & kScModeCoIssue) || !prev || !prev->hasDest()) return kScOk;
  bool reads = false;
  for (uint32_t i = 0; i < kScIlSources && !reads; ++i)
    reads = r->hasSource(i) && r->slot[i].type == prev->dst[0].type &&
            r->slot[i].index == prev->dst[0].index;
  if (!reads) return kScOk;

  const uint32_t temp = scNewTempRegisterId(state);
  const ScIlDestOperand written = prev->dst[0];
  prev->dst[0].type = 0;
  prev->dst[0].index = temp;
  prev->dst[0].relative = 0;

  ScIlInstruction* mov = appendRecord(state, last);
  if (!mov) return kScOutOfMemory;
  mov->opcode = kScIl3Mov;
  mov->presence = kScPresenceDest | scPresenceSource(0);
  mov->dst[0] = written;
  mov->dst[0].resultFlags = 0;
  mov->dst[0].shift = 0;
  if (written.relative) mov->slot[kScIlDestAddressSlot] = prev->slot[kScIlDestAddressSlot];
  ScIlOperand& s = mov->slot[0];
  s.type = 0;
  s.index = temp;
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = c;
  return kScOk;
}

// Narrows state->tokenEnd to the end of one instruction while its decoder
// runs, so that no decoder reads into the next instruction.
class DecodeBound {
 public:
  DecodeBound(ScCompileState* state, const uint32_t* end) : state_(state), saved_(state->tokenEnd) {
    if (end < saved_) state->tokenEnd = end;
  }
  ~DecodeBound() { state_->tokenEnd = saved_; }
  DecodeBound(const DecodeBound&) = delete;
  DecodeBound& operator=(const DecodeBound&) = delete;

 private:
  ScCompileState* state_;
  const uint32_t* saved_;
};

// ---- operands outside what the program declared ----
//
// Programs come from the application: a register number outside the files
// of the shader model or the program's own declarations is refused where the
// instruction is read, so that no later step maps it onto another register.
// A relative index cannot be checked here; only its constant base is.

// One past the highest number of an SM1-3 register type in a program of
// `version`, or kNoLimit for the types whose range a later step checks
// (constant files, labels).
constexpr uint32_t kNoLimit = ~0u;

uint32_t sm3RegisterLimit(uint32_t version, uint32_t type) {
  const bool vertex = isVertex(version);
  const uint32_t major = version >> 8 & 0xFF;
  switch (type) {
    case 0:  // r#
      if (vertex) return major < 2 ? 12 : 32;
      if (major < 2) return majorMinor(version) >= 0x0104 ? 6 : 2;
      return 32;
    case 1:  // v#
      if (vertex) return 16;
      return major < 3 ? 2 : 10;
    case 3:  // a0 in vertex programs, t# in pixel programs
      if (vertex) return 1;
      if (major < 2) return majorMinor(version) >= 0x0104 ? 6 : 4;
      return 8;
    case 4: return vertex ? 16 : 0;      // oPos, oFog, oPts (and 15)
    case 5: return vertex ? 4 : 0;       // oD#
    case 6: return vertex ? (major < 3 ? 8 : 12) : 0;  // oT#, o#
    case 7: return 16;                   // i#
    case 8: return vertex ? 0 : 4;       // oC#
    case 9: return vertex ? 0 : 1;       // oDepth
    case 10: return kScSm3Samplers;      // s#
    case 14: return 16;                  // b#
    case 15: return 1;                   // aL
    case 17: return vertex ? 0 : 2;      // vPos, vFace
    case kPredicateType: return kPredicateBase + 2;  // p0, p1
    case 20: return 16;                  // oG#
    case 21: return kScInputRegisters - 14;  // vG#
    default: return kNoLimit;
  }
}

bool sm3InRange(uint32_t version, uint32_t type, uint32_t number) {
  if (type == 4 && isVertex(version)) return number <= 2 || number == 15;
  if (type == 17 && isPixel(version) && (number == 32 || number == 33)) return true;
  // p0, and p1 that the ARB assembler writes for its second condition.
  if (type == kPredicateType) return number == kPredicateBase || number == kPredicateBase + 1;
  const uint32_t limit = sm3RegisterLimit(version, type);
  return limit == kNoLimit || number < limit;
}

bool isSm3Output(uint32_t type) {
  return type == 4 || type == 5 || type == 6 || type == 8 || type == 9 || type == 20;
}

// An address operand: a0.x or aL, or a slot that no token filled.
bool sm3AddressOk(const ScIlOperand& a) {
  return (a.type == 0 || a.type == kAddressType || a.type == 15) && a.index == 0;
}

// Every register an SM1-3 instruction names lies in its file for the
// version, and no output register is read.
bool sm3OperandsInRange(uint32_t version, const ScIlInstruction* r) {
  if (r->hasDest()) {
    const ScIlDestOperand& d = r->dst[0];
    if (!sm3InRange(version, d.type, d.index)) return false;
    if (d.relative && !sm3AddressOk(r->slot[kScIlDestAddressSlot])) return false;
  }
  if ((r->predFlags & kScPredicated) && r->predReg != kPredicateBase && r->predReg != kPredicateBase + 1)
    return false;
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!r->hasSource(i)) continue;
    const ScIlOperand& s = r->slot[i];
    if (isSm3Output(s.type) || !sm3InRange(version, s.type, s.index)) return false;
    if ((s.flags & kScIlOperandIndexRelative) && !sm3AddressOk(r->slot[scIlIndexAddressSlot(i)]))
      return false;
  }
  return true;
}

constexpr uint32_t kIlTemp = 0, kIlInput = 1, kIlOutput = 41, kIlIndexableTemp = 42,
                   kIlConstantBuffer = 43, kIlInputControlPoint = 72, kIlOutputControlPoint = 73,
                   kIlPatchConstant = 74;
constexpr uint32_t kSm4ConstantBuffers = 16;

// What the SM4/5 declarations read so far give: the temporary count and the
// sizes of the declared constant buffers.
// Without dcl_temps the temporaries stay below the ids of the back end's own
// temporaries (4096 and up, four per register).
constexpr uint32_t kUndeclaredTempLimit = 1024;

struct Sm4Declared {
  bool tempsDeclared = false;
  uint32_t temps = 0;
  uint32_t bufferSize[kSm4ConstantBuffers] = {};
  bool bufferDeclared[kSm4ConstantBuffers] = {};
};

void noteSm4Declaration(const ScIlInstruction* r, Sm4Declared* declared) {
  if (r->opcode == kScIl4DclTemps) {
    if (!declared->tempsDeclared || r->slot[0].imm[0] > declared->temps)
      declared->temps = r->slot[0].imm[0];
    declared->tempsDeclared = true;
  } else if (r->opcode == kScIl4DclConstantbuffer && r->dst[0].index0 < kSm4ConstantBuffers) {
    declared->bufferDeclared[r->dst[0].index0] = true;
    declared->bufferSize[r->dst[0].index0] = r->dst[0].index;
  }
}

// `index` is the register number, or the constant base of a relative index.
bool sm4InRange(ScCompileState* state, const Sm4Declared& declared, uint32_t type, uint32_t index0,
                uint32_t index) {
  switch (type) {
    case kIlTemp:
      // A count declared past the back end's first temporary does not open
      // the ids of its own temporaries to the program.
      return index < (declared.tempsDeclared ? std::min(declared.temps, kScTempIdFirst)
                                             : kUndeclaredTempLimit);
    case kIlIndexableTemp: {
      const ScProgram* program = state->program;
      if (!program || uint64_t(index0) + program->indexableTempBase > UINT32_MAX) return false;
      const ScIndexableTemp* t = scFindIndexableTemp(state, index0 + program->indexableTempBase);
      return t && index < t->length;
    }
    case kIlInput:
    case kIlInputControlPoint:
    case kIlOutputControlPoint:
    case kIlPatchConstant: return index < kScInputRegisters;
    case kIlOutput: return index < kScOutputRegisters;
    case kIlConstantBuffer:
      return index0 >= kSm4ConstantBuffers || !declared.bufferDeclared[index0] ||
             index < declared.bufferSize[index0];
    default: return true;
  }
}

// Every register an SM4/5 instruction names, its address operands included,
// lies inside what the program declared or the hardware's files.
bool sm4OperandsInRange(ScCompileState* state, const Sm4Declared& declared, const ScIlInstruction* r,
                        uint32_t dests) {
  // These declarations carry a count or size in their operand's index.
  const bool sizedDeclaration = r->opcode == kScIl4DclIndexableTemp ||
                                r->opcode == kScIl4DclConstantbuffer;
  if (r->hasDest() && !sizedDeclaration) {
    for (uint32_t k = 0; k < (dests == 2 ? 2u : 1u); ++k) {
      const ScIlDestOperand& d = r->dst[k];
      if (!sm4InRange(state, declared, d.type, d.index0, d.index)) return false;
    }
    if (r->dst[0].relative || r->dst[1].relative) {
      const ScIlOperand& a = r->slot[kScIlDestAddressSlot];
      if (!sm4InRange(state, declared, a.type, a.index0, a.index)) return false;
    }
  }
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!r->hasSource(i)) continue;
    const ScIlOperand& s = r->slot[i];
    // Output registers are written, never read.
    if (s.type == kIlOutput) return false;
    if (!sm4InRange(state, declared, s.type, s.index0, s.index)) return false;
    const ScIlOperand& a = r->slot[scIlIndexAddressSlot(i)];
    const ScIlOperand& a0 = r->slot[scIlIndex0AddressSlot(i)];
    if ((s.flags & kScIlOperandIndexRelative) &&
        !sm4InRange(state, declared, a.type, a.index0, a.index))
      return false;
    if ((s.flags & kScIlOperandIndex0Relative) &&
        !sm4InRange(state, declared, a0.type, a0.index0, a0.index))
      return false;
  }
  return true;
}

}  // namespace

uint32_t scTakeToken(const uint32_t** cursor, const ScIlInstruction* record, uint32_t* token) {
  if (!cursor || !*cursor || !record || !record->state || !token) return 0;
  const uint32_t* end = record->state->tokenEnd;
  if (!end || *cursor + 1 >= end) return 0;
  *token = *++*cursor;
  return 1;
}

uint32_t scDecodeDestParamToken(uint32_t token, ScIlInstruction* record, uint32_t* relative) {
  if (!(token & kParamBit) || !record) return 0;
  ScIlDestOperand& d = record->dst[0];
  d.type = sm3RegisterType(token);
  d.index = sm3RegisterNumber(token, d.type);
  d.index0 = 0;
  d.writeMask = token >> 16 & 15;
  d.resultFlags = token >> 20 & 15;
  if (d.type == kColourOutputType) d.resultFlags |= kScResultSaturate;
  d.shift = token >> 24 & 15;
  d.relative = token & kRelativeBit ? 1 : 0;
  record->presence |= kScPresenceDest;
  // Only vertex programs from 3.0 carry the destination's address token.
  const uint32_t version = versionOf(record);
  if (relative)
    *relative = d.relative && isVertex(version) && majorMinor(version) >= 0x0300 ? 1 : 0;
  return 1;
}

uint32_t scDecodeSrcParamToken(uint32_t token, uint32_t source, ScIlInstruction* record,
                               uint32_t* relativeToken) {
  if (!(token & kParamBit) || !record || source >= kScIlSources) return 0;
  ScIlOperand& s = record->slot[source];
  s.type = sm3RegisterType(token);
  s.index = sm3RegisterNumber(token, s.type);
  s.index0 = 0;
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = token >> (16 + 2 * c) & 3;
  s.modifier = token >> 24 & 15;
  s.srcShift = 0;
  const bool relative = token & kRelativeBit;
  s.flags = relative ? uint8_t(kScIlOperandRelative | kScIlOperandIndexRelative) : 0;
  record->presence |= scPresenceSource(source);
  // The address token follows in vertex programs from 2.0, pixel from 3.0.
  const uint32_t version = versionOf(record);
  const bool hasToken = relative && ((isVertex(version) && majorMinor(version) >= 0x0200) ||
                                     (isPixel(version) && majorMinor(version) >= 0x0300));
  if (relativeToken) *relativeToken = hasToken ? 1 : 0;
  return 1;
}

uint32_t scDecodePredicateToken(uint32_t token, ScIlInstruction* record) {
  // The guard names a predicate register (type 19), or the token is not one.
  if (!(token & kParamBit) || !record || sm3RegisterType(token) != 19) return 0;
  record->predReg = (token & 0x7FF) + kPredicateBase;
  record->predSwizzle = token >> 16 & 0xFF;
  record->predFlags |= kScPredicated;
  if (token & (1u << 24 | 1u << 26 | 1u << 27)) record->predFlags |= kScPredicateNegated;
  else record->predFlags = uint8_t(record->predFlags & ~kScPredicateNegated);
  return 1;
}

uint32_t scDecodeRelativeToken(uint32_t token, ScIlOperand* operand) {
  if (!(token & kParamBit) || !operand) return 0;
  operand->type = sm3RegisterType(token);
  operand->index = sm3RegisterNumber(token, operand->type);
  const uint32_t selector = token >> 16 & 3;
  for (uint32_t c = 0; c < 4; ++c) operand->swizzle[c] = selector;
  return 1;
}

uint32_t scReadSm3Program(ScHost* host, ScCompileState* state, const uint32_t* tokens) {
  if (!state || !tokens || !state->tokenEnd || state->tokenEnd <= tokens) return kScBadProgram;
  const uint32_t* const end = state->tokenEnd;
  const uint32_t version = tokens[0];
  // Vertex and pixel programs of versions 1.0 to 3.0 only.
  const uint32_t major = version >> 8 & 0xFF;
  if (!(isPixel(version) || isVertex(version)) || major < 1 || majorMinor(version) > 0x0300)
    return kScBadProgram;
  const bool pixel1x = isPixel(version) && major == 1;
  const bool vertexBelow2 = isVertex(version) && majorMinor(version) <= 0x0101;
  const uint32_t* cur = tokens;
  ScIlInstruction* last = nullptr;
  state->firstIl = nullptr;

  for (;;) {
    if (cur + 1 >= end) return kScBadProgram;  // no end token before the program ends
    const uint32_t t = *++cur;
    const uint32_t op = t & 0xFFFF;
    if (op == kSm3End) return kScOk;
    if (op == kSm3Comment) {
      const uint32_t words = t >> 16 & 0x7FFF;
      if (words >= uint32_t(end - cur)) return kScBadProgram;
      cur += words;
      continue;
    }
    if (op == kSm3Phase) continue;

    const ScOpcodeInfo* row = nullptr;
    if (scGetSm3OpcodeInfo(&row, op) != kScOk || !row) return kScUnknownOpcode;
    ScIlInstruction* r = appendRecord(state, &last);
    if (!r) return kScOutOfMemory;
    r->opcode = op;
    r->control = t >> 16 & 0xFF;
    const bool predicated = t & kSm3PredicatedBit;
    if (predicated) r->predFlags |= kScPredicated;
    if (t & kSm3CoIssueBit) r->modeBits |= kScModeCoIssue;

    // From version 2.0 the token's length bounds what the decoder may read.
    const uint32_t span = 1 + (t >> 24 & 15);
    const uint32_t* const unitEnd = major >= 2 && span < uint32_t(end - cur) ? cur + span : end;
    int relativeFlag = 0, extraTokens = 0;
    {
      const DecodeBound bound(state, unitEnd);
      if (!row->decode || !row->decode(host, &cur, r, &relativeFlag, &extraTokens))
        return kScBadProgram;
    }
    if (cur >= end) return kScBadProgram;

    uint32_t word = 0;
    if (predicated) {
      if (!scTakeToken(&cur, r, &word) || !scDecodePredicateToken(word, r)) return kScBadProgram;
    }
    if (row->srcs) {
      uint32_t n = scSm3SourceTokenCount(version, t, row->srcs,
                                         row->dsts + uint32_t(extraTokens) + (predicated ? 1 : 0));
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t relative = 0;
        if (i >= kScIlSources) return kScBadProgram;  // more source tokens than slots
        if (!scTakeToken(&cur, r, &word) || !scDecodeSrcParamToken(word, i, r, &relative))
          return kScBadProgram;
        if (relative) {
          // The address token is counted among the length's source tokens.
          if (!scTakeToken(&cur, r, &word) ||
              !scDecodeRelativeToken(word, &r->slot[scIlIndexAddressSlot(i)]))
            return kScBadProgram;
          if (n > 0) --n;
        } else if ((r->slot[i].flags & kScIlOperandIndexRelative) && vertexBelow2) {
          ScIlOperand& a = r->slot[scIlIndexAddressSlot(i)];  // a0.x
          a.type = kAddressType;
          a.index = 0;
          for (uint32_t c = 0; c < 4; ++c) a.swizzle[c] = 0;
        }
      }
    }
    if (!sm3OperandsInRange(version, r)) return kScBadProgram;
    if (pixel1x) {
      const uint32_t status = rewriteCoIssue(state, r, &last);
      if (status != kScOk) return status;
    }
  }
}

uint32_t scReadSm4Program(ScHost* host, ScCompileState* state, const uint32_t* tokens) {
  if (!state || !tokens || !state->tokenEnd || state->tokenEnd - tokens < 2) return kScBadProgram;
  const uint32_t length = tokens[1];
  ScIlInstruction* last = nullptr;
  state->firstIl = nullptr;
  if (length < 3) {
    // Nothing but the header: the program is a single ret.
    ScIlInstruction* r = appendRecord(state, &last);
    if (!r) return kScOutOfMemory;
    r->opcode = kScIl4Ret;
    return kScOk;
  }
  if (length > uint64_t(state->tokenEnd - tokens)) return kScBadProgram;
  const uint32_t* const programEnd = tokens + length;

  struct SwitchEntry {
    ScIlInstruction* head;
    ScIlInstruction* lastCase;
  };
  SwitchEntry switches[kSwitchStackDepth];
  uint32_t depth = 0;
  Sm4Declared declared;
  const bool vertexProgram = state->versionWord >> 16 == kScProgramVertex;

  for (const uint32_t* unit = tokens + 2; unit < programEnd;) {
    const uint32_t t = *unit;
    const uint32_t op = (t & 0x7FF) + 0x80;
    const uint32_t left = uint32_t(programEnd - unit);
    const ScOpcodeInfo* row = nullptr;
    if (scGetSm4OpcodeInfo(&row, op) != kScOk || !row) return kScUnknownOpcode;

    if (op == kScIl4CustomData) {
      // The block's length counts its opcode and length tokens.
      if (left < 2) return kScBadProgram;
      const uint32_t b = unit[1];
      if (b < 2 || b > left) return kScBadProgram;
      const uint32_t dataClass = t >> 11;
      if (dataClass == kSm4CustomDataClassIcb) {
        if (!state->program) return kScBadProgram;
        ScIlInstruction* r = appendRecord(state, &last);
        if (!r) return kScOutOfMemory;
        r->opcode = op;
        r->control = t >> 11 & 0x1FFF;
        r->customClass = dataClass;
        r->customLength = b - 2;
        r->customData = unit + 2;
        state->program->icbData = unit + 2;
        state->program->icbElements = (b - 2) / 4;
        const uint32_t* cur = unit + b - 1;
        int dsts = int(row->dsts), srcs = int(row->srcs);
        const DecodeBound bound(state, unit + b);
        if (!row->decode || !row->decode(host, &cur, r, &dsts, &srcs)) return kScBadProgram;
      }
      unit += b;
      continue;
    }

    const uint32_t b = t >> 24 & 0x7F;
    if (b == 0 || b > left) return kScBadProgram;
    ScIlInstruction* r = appendRecord(state, &last);
    if (!r) return kScOutOfMemory;
    r->opcode = op;
    r->control = t >> 11 & 0x1FFF;

    // Extended opcode tokens, inside the instruction's length.
    const uint32_t* cur = unit;
    for (uint32_t prevWord = t; prevWord & kParamBit;) {
      if (cur + 1 >= unit + b) return kScBadProgram;
      const uint32_t ext = *++cur;
      switch (ext & 0x3F) {
        case 1: r->setTexelOffsets(ext >> 9 & 0xFFF); break;
        case 2: r->setResourceDimension(ext >> 6 & 0x1F); break;
        case 3:
          for (uint32_t c = 0; c < 4; ++c) r->setResourceReturnType(c, ext >> (6 + 4 * c) & 0xF);
          break;
        default: break;
      }
      prevWord = ext;
    }
    if (op == kScIl4Resinfo || op == kScIl4Sampleinfo) r->setReturnType(r->control & 3);

    int dsts = int(row->dsts), srcs = int(row->srcs);
    // idiv never reads its third source, and the GLSL link writes it with
    // two: the third is read only when the instruction's length holds it.
    const bool optionalLastSource = op == kScIlGIdiv;
    if (optionalLastSource) --srcs;
    {
      const DecodeBound bound(state, unit + b);
      if (!row->decode || !row->decode(host, &cur, r, &dsts, &srcs)) return kScBadProgram;
      if (optionalLastSource && cur + 1 < unit + b) {
        const uint32_t* p = scDecodeSrcOperand(cur + 1, unit + b, r, uint32_t(srcs));
        if (!p) return kScBadProgram;
        cur = p - 1;
      }
    }
    noteSm4Declaration(r, &declared);
    if (!sm4OperandsInRange(state, declared, r, row->dsts)) return kScBadProgram;
    // Only geometry programs have strips to cut.
    if (vertexProgram && (op == kScIl4Cut || op == kScIl4CutStream)) return kScBadProgram;

    if (op == kScIl4Switch) {
      if (depth == kSwitchStackDepth) return kScBadProgram;
      switches[depth++] = {r, nullptr};
    } else if (op == kScIl4Case) {
      if (depth == 0) return kScBadProgram;
      SwitchEntry& top = switches[depth - 1];
      if (top.lastCase) top.lastCase->nextCase = r;
      else top.head->firstCase = r;
      top.lastCase = r;
    } else if (op == kScIl4Endswitch) {
      if (depth == 0) return kScBadProgram;
      --depth;
    }
    // The next unit starts b tokens on, whatever the decoder consumed.
    unit += b;
  }
  return kScOk;
}
