// Address assignment, the 64-bit instruction words, branch resolution and
// the code output of a compile.
#include "shaderbackend/compile/encode.h"

#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/hw_word.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"

namespace {

namespace F = schw::field;

constexpr uint32_t kSampExWord = 0x80260ff0;
// Where the SAMP_EX word carries the texel offsets u, v, w.
constexpr ScHwField kTexelOffsetsField{16, 12};

constexpr uint32_t kChipType17 = 17;
constexpr uint8_t kHullFourLanes = 0x20;
constexpr uint32_t kKindTempB = 16;

// Operand layout bits of the opcode word.
constexpr uint32_t kLayDest = 1u << 16, kLaySrcA = 1u << 17, kLaySrcB = 1u << 18,
                   kLayAux = 1u << 19, kLayImm20 = 1u << 20, kLayImm32 = 1u << 22,
                   kLayImm16 = 1u << 23;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t chipType(const ScCompileState* s) { return s->host ? s->host->chipFamily : 0; }
uint32_t key(uint32_t opcode) { return opcode & 0xFFFF; }


// The input loads ILD to ILD_IVOL.
bool isIld(uint32_t opcode) { return key(opcode) >= 0x1100 && key(opcode) <= 0x1107; }
// ILD alone, the plain input load: in vertex programs the fetch ahead of the
// program does its work.
bool isPlainIld(uint32_t opcode) { return key(opcode) == key(schw::kIld); }
bool isRoundMode(uint32_t opcode) { return key(opcode) >= 0xc10 && key(opcode) <= 0xc13; }
bool isThreeSource(uint32_t opcode) { return key(opcode) < 0x400; }
bool isScaled(uint32_t k) {
  return k <= 0x805 || k == 0xc00 || k == 0xc01 || k == 0xc04 || k == 0xc05 || k == 0xc06 ||
         k == 0xc08 || (k >= 0xd00 && k <= 0xd0f);
}

// Operands addressed through a register: an output (kind 1) or an element
// of an indexable temporary (kind 20).
bool addressedRelatively(uint32_t kind) {
  return kind == kScKindRelative || kind == kScKindSpecial1;
}

// Register number and file of an operand's kind and id; 0xF0 in file 2 for
// immediates and the null register.
// `reader` is the instruction the operand belongs to; `read` is 0 for a
// destination the instruction writes. A kind without a hardware register
// encodes as no register. An operand addressed relatively names the general
// register that holds its index (its id, written by the index add that took
// the base) in file 1, the file read and written through a register; the
// instruction reads that register even where the operand is its destination.
// One a loop counter indexes keeps the file its register maps to.
uint32_t hwRegister(ScCompileState* state, uint32_t kind, uint32_t id, ScInstruction* reader,
                    uint32_t read, uint32_t* file, uint32_t indexKind = 0) {
  if (kind == kScKindImmediate || kind == kScKindNull) {
    *file = 2;
    return 0xF0;
  }
  const bool relative = addressedRelatively(kind);
  const ScHwOperand operand{relative ? uint32_t(kScKindGeneral) : kind, id};
  ScHwRegister hw{2, 0xF0, 0};
  scOperandHwRegister(state, &operand, reader, relative ? 1 : read, &hw);
  *file = relative && indexKind != kScIndexThroughCounter ? 1 : hw.cls & 3;
  return hw.number & 0xFF;
}
uint32_t hwRegister(ScCompileState* state, const ScOperand& o, ScInstruction* reader,
                    uint32_t* file) {
  return hwRegister(state, o.kind, o.reg, reader, 1, file, o.indexKind);
}

// Destinations the instruction reads: ITMS, the exports and the stores.
bool readsDestination(uint32_t opcode) {
  if (opcode == 0x84820E01) return true;
  const uint32_t k = key(opcode);
  return k >= 0x1800 && k <= 0x181B && (0x0CCC3DE3u >> (k - 0x1800) & 1);
}

uint32_t componentMaskLowest(const ScInstruction* n) {
  const uint32_t m = n->componentMask & 0xF;
  for (uint32_t c = 0; c < 4; ++c)
    if (m & (1u << c)) return c;
  return 0;
}

// Pushes a reference record of the node's input component; an
// interpolation word reading several components through its repeat count
// goes on the list of each of them.
uint32_t noteInputReference(ScCompileState* state, const ScInstruction* n) {
  if (n->inputReg < 0 || n->inputComponent < 0) return kScOk;
  if (uint32_t(n->inputReg) >= kScInputRegisters || uint32_t(n->inputComponent) >= kScComponents)
    return kScOk;
  const uint32_t k = key(n->opcode);
  const bool interpolation = k >= 0x1400 && k <= 0x1441;
  const uint32_t first = uint32_t(n->inputComponent);
  const uint32_t last =
      first + (interpolation ? (n->extraComponents > 3 ? 3 : n->extraComponents) : 0);
  for (uint32_t c = first; c <= last && c < kScComponents; ++c) {
    void* block = nullptr;
    if (scAlloc(state->host, sizeof(ScSignatureRef), &block) != kScOk) return kScOutOfMemory;
    auto* ref = static_cast<ScSignatureRef*>(block);
    ScSignatureEntry& e = state->inputTable.entries[n->inputReg][c];
    ScSignatureRef*& list = (n->encodeFlags & kScEncodeSecondList) ? e.refs2 : e.refs1;
    ref->wordIndex = n->address & 0xFFFF;
    ref->next = list;
    list = ref;
  }
  return kScOk;
}

bool inRange(uint32_t k, uint32_t lo, uint32_t hi) { return k >= lo && k <= hi; }
bool isMemoryWord(uint32_t k) { return inRange(k, 0x1810, 0x18e0); }
bool isSamplingKey(uint32_t k) { return inRange(k, 0xf00, 0xfff) && k != 0xff0; }
bool isGather(uint32_t k) { return inRange(k, 0xf80, 0xfdf); }
bool isReduction(uint32_t k) { return inRange(k, 0x1180, 0x11bf) || inRange(k, 0x1880, 0x18bf); }
bool isSharedStore(uint32_t k) { return inRange(k, 0x1121, 0x113f) && (k & 1); }
bool isEmitIo(uint32_t k) { return inRange(k, 0x180a, 0x180d); }
bool noDestination(uint32_t k) {
  return inRange(k, 0x1800, 0x1802) || inRange(k, 0x1805, 0x1808) || isEmitIo(k);
}
// Words whose encoding-flag bit 4 is the grouping flag in word bit 29.
bool takesGroupCarry(uint32_t k) {
  return k == 0x400 || inRange(k, 0x800, 0x802) || inRange(k, 0x880, 0x887) ||
         inRange(k, 0xc80, 0xc87) || inRange(k, 0xc00, 0xc0a) || k == 0x88c || k == 0x88d ||
         k == 0xc8c || k == 0xc8d || k == 0x892;
}
// Words whose signed mark goes to word bit 30.
bool takesMark(uint32_t k) {
  return inRange(k, 0x400, 0x88b) || k == 0x88d || k == 0x892 || inRange(k, 0xc07, 0xc8b) ||
         k == 0xca1 || k == 0xca2 || k == 0xca4 || inRange(k, 0xca9, 0xcab) ||
         inRange(k, 0x1180, 0x11c0) || inRange(k, 0x1880, 0x18b0);
}
bool singleSource(uint32_t k) {
  return k == 0xc00 || k == 0xc01 || inRange(k, 0xc04, 0xc06) || k == 0xca1 || k == 0xca2 ||
         k == 0xca4 || k == 0xca5 || k == 0xca6 || inRange(k, 0xca8, 0xcab) ||
         inRange(k, 0xd00, 0xd05) || inRange(k, 0x1400, 0x1402) || k == 0x1422 || k == 0x1426 ||
         k == 0x1980 || k == 0x1981 || k == 0x1809;
}
bool spanWord(uint32_t k, bool chip17) {
  if (inRange(k, 0x1900, 0x1923) || k == 0xca5) return true;
  return !chip17 && (k == 0x1803 || k == 0x1805 || k == 0x1809 || k == 0x180e);
}
// Code of bits 60-61 from a resource dimension.
uint32_t dimensionCode(uint32_t dimension) {
  switch (dimension) {
    case 3: case 7: case 11: case 13: return 1;
    case 5: case 8: return 2;
    default: return 0;
  }
}

void markResource(ScCompileState* state, uint32_t slot, bool all) {
  for (auto& map : state->resourceSlots) {
    if (all) {
      for (uint32_t& w : map) w = ~0u;
    } else if (slot < 128) {
      map[slot / 32] |= 1u << (slot % 32);
    }
  }
}

// The immediate field of a sampling node: texel offsets u, v, w (four bits
// each) or, in the immediate forms, a lod or sample index.
uint32_t sampleImmediateField(const ScInstruction* n) { return n->sampleImmediate >> 10 & 0xFFF; }
// The immediate forms, whose field holds a lod or a sample index.
bool isImmediateForm(uint32_t k) { return k == 0xf30 || k == 0xf34 || k == 0xf38; }

// Sampling and resource fields: resource and sampler numbers (or their index
// registers), the used slots, the resource field and bits 60-61. The sampling
// word has no place for the node's immediate field: texel offsets travel in
// the SAMP_EX word behind it (bits 62-63 say one follows), which carries them
// in place of the resource and sampler numbers; a non-zero lod or sample
// index of an immediate form cannot be encoded without losing it, so such a
// node fails instead of sampling at the wrong place.
uint32_t encodeSampling(ScCompileState* state, ScInstruction* n, uint32_t k, uint64_t& w) {
  if (k != 0xff0 && sampleImmediateField(n) && !(n->encodeFlags & kScEncodeTexelOffsets))
    return kScBadProgram;
  uint32_t file = 0;
  if (n->resourceIndex) {
    const ScDestOperand& d = n->resourceIndex->dst;
    scHwSet(w, F::kSamplerResource, hwRegister(state, d.kind, d.reg, n, 1, &file));
    w |= 1ull << 32;
    markResource(state, 0, true);
  } else {
    scHwSet(w, F::kSamplerResource, n->resourceNumber);
    markResource(state, n->resourceNumber, false);
  }
  if (n->samplerIndex) {
    const ScDestOperand& d = n->samplerIndex->dst;
    scHwSet(w, F::kSamplerSampler, hwRegister(state, d.kind, d.reg, n, 1, &file));
    w |= 1ull << 33;
    state->highestSampler = 15;
  } else {
    scHwSet(w, F::kSamplerSampler, n->samplerNumber);
    if (!isGather(k) && n->samplerNumber > state->highestSampler && state->highestSampler != 15)
      state->highestSampler = n->samplerNumber;
  }
  scHwSet(w, F::kSamplerWriteMask, n->resourceField & 0xF);
  if (isGather(k)) scHwSet(w, ScHwField{34, 2}, n->resourceField >> 4 & 3);
  uint32_t code = n->sampleCode & 3;
  if (k == 0xf2c) code = 1;
  else if (k == 0xf3c && n->resourceNumber < kScResourceSlots)
    code = dimensionCode(state->resources[n->resourceNumber].dimension);
  scHwSet(w, F::kRepeat, code);
  if (n->encodeFlags & kScEncodeTexelOffsets) scHwSet(w, ScHwField{62, 2}, 3);
  if (k == 0xff0 && sampleImmediateField(n)) scHwSet(w, kTexelOffsetsField, sampleImmediateField(n));
  return kScOk;
}

// A sampling node with texel offsets is followed by a SAMP_EX word that
// carries them: the payload companion when there is one, else a SAMP_EX of
// its own, inserted behind it in its issue group (guarded as it is). False
// when no node can be had.
bool placeTexelOffsets(ScCompileState* state, ScInstruction* n) {
  const uint32_t k = key(n->opcode);
  const uint32_t offsets = sampleImmediateField(n);
  if (!isSamplingKey(k) || isImmediateForm(k) || !offsets) return true;
  ScInstruction* next = n->next;
  if (next && key(next->opcode) == 0xff0 && next->blockIndex == n->blockIndex) {
    next->sampleImmediate = (next->sampleImmediate & ~(0xFFFu << 10)) | offsets << 10;
  } else {
    ScInstruction* at = n;
    if (scLinkInstruction(&at, state, nullptr, 0) != kScOk) return false;
    at->opcode = kSampExWord;
    at->dst.kind = kScKindNull;
    at->src[0].kind = at->src[1].kind = kScKindNull;
    at->sampleImmediate = offsets << 10;
    at->groupOwner = n;
    at->groupFlags = uint8_t(at->groupFlags | (n->groupFlags & kScGroupNext));
    for (uint32_t i = 0; i < kScGuards; ++i) at->predicates[i] = n->predicates[i];
    // The block ends at the SAMP_EX when it ended at the sampling node.
    if (ScBlock* b = scNodeBlock(state, n); b && b->last == n) b->last = at;
    if (state->program && n->phaseIndex < state->phaseCount) {
      ScPhase& phase = state->program->phases[n->phaseIndex];
      if (phase.last == n) phase.last = at;
    }
  }
  n->encodeFlags |= kScEncodeTexelOffsets;
  return true;
}

// Whether an operand's index is computed by another node that takes a base.
bool rebasedSource(const ScOperand& o) {
  return o.kind == kScKindRelative ||
         (o.kind == kScKindSpecial1 && (o.srcFlags & kScSrcReadsOutput));
}
bool rebasedDestination(const ScDestOperand& d) {
  return d.kind == kScKindRelative || d.kind == kScKindSpecial1;
}

// An indexable temporary or an output indexed by a loop counter. No node
// computes such an index, and no field of the word adds the array's first
// register (or the output base) to the counter's value: the word could only
// name the counter's register file entry, which is not the array's element.
bool indexedThroughCounter(uint32_t kind, uint32_t indexKind) {
  return (kind == kScKindRelative || kind == kScKindSpecial1) && indexKind == kScIndexThroughCounter;
}
bool hasCounterIndexedOperand(const ScInstruction* n) {
  if (n->writesDest() && indexedThroughCounter(n->dst.kind, n->dst.indexKind)) return true;
  for (const ScOperand& o : n->src)
    if (indexedThroughCounter(o.kind, o.indexKind)) return true;
  return false;
}

// Builds the node's word from its opcode and operands; fails when an
// indexed operand's base cannot be added to the node computing its index.
uint32_t encodeNode(ScCompileState* state, ScInstruction* n, bool lastInputLoad) {
  uint32_t opcode = n->opcode;
  const bool chip17 = chipType(state) == kChipType17;
  uint64_t w = 0;
  scHwSet(w, F::kSrc0Reg, 0xF0);
  scHwSet(w, F::kSrc0Bank, 2);
  scHwSet(w, F::kSrc1Reg, 0xF0);
  scHwSet(w, F::kSrc1Bank, 2);
  scHwSet(w, F::kDestReg, 0xF0);
  scHwSet(w, F::kDestBank, 2);

  uint32_t roundImmediate = kScNone;
  if (isRoundMode(opcode)) {
    roundImmediate = 0x2F0 + 0x4000 * (key(opcode) - 0xc10);
    opcode = schw::kRound;
  }
  // Shared-memory stores: the address moves to the destination, the data to
  // source B as a 20-bit immediate.
  if (isSharedStore(key(opcode))) {
    opcode = 0x80130000u | key(opcode);
    n->dst.kind = n->src[1].kind;
    n->dst.reg = n->src[1].reg;
    n->src[1] = n->src[2];
  }
  const uint32_t k = key(opcode);
  const uint32_t layout = opcode;
  // SETOI, SETWI, SETOWI carry their immediate width and offset (six bits
  // each) in their immediate field.
  bool registerImmediate = false;
  if (k >= 0xcac && k <= 0xcae) {
    uint32_t file = 0;
    auto field = [&](const ScOperand& o) {
      return (o.kind == kScKindImmediate ? o.reg : hwRegister(state, o.kind, o.reg, n, 1, &file)) & 0x3F;
    };
    const uint32_t a = field(n->src[0]);
    const uint32_t b = field(n->src[1]);
    registerImmediate = true;
    scHwSet(w, F::kImmediate16, 0);  // the immediate field holds only the register numbers
    if (k == 0xcac) {
      scHwSet(w, ScHwField{12, 6}, b);
    } else if (k == 0xcad) {
      scHwSet(w, ScHwField{12, 6}, a);
      n->src[0] = n->src[1];
    } else {
      scHwSet(w, ScHwField{12, 6}, a);
      scHwSet(w, ScHwField{18, 6}, b);
      n->src[0].kind = kScKindNull;
    }
  }
  scHwSet(w, F::kKeyLow, k & 0xFF);
  scHwSet(w, F::kKeyHigh, k >> 8 & 0x1F);
  if (k == key(schw::kBlr)) {
    scHwSet(w, F::kKeyLow, 4);
    scHwSet(w, F::kSrc0Reg, 0);
    scHwSet(w, F::kKeyHigh, 25);
    scHwSet(w, ScHwField{8, 4}, 2);
    scHwSet(w, F::kSamplerResource, 0x26);
  } else if (k == key(schw::kBr)) {
    scHwSet(w, F::kSamplerResource, 0x26);
  }

  if (n->groupFlags & kScGroupNext) w |= 1ull << 63;
  if (n->groupFlags & kScGroupPair) w |= 1ull << 62;
  if ((n->groupFlags & kScGroupCarry) && takesGroupCarry(k)) w |= 1ull << 29;
  const bool interpolation = inRange(k, 0x1400, 0x1441);
  if ((n->groupFlags & kScGroupInterpolationFlag) && interpolation) w |= 1ull << 28;
  if (n->encodeFlags & kScEncodeLoweringFlag) w |= 1ull << 28;
  if ((k == 0xe00 || k == 0xe01) && (n->encodeFlags & kScEncodeRangeCheck)) w |= 1ull << 29;
  if (n->isSigned() && takesMark(k)) w |= 1ull << 30;
  if (k == 0xc07 && (n->src[1].reg >> 16)) w |= 1ull << 28;

  if (hasCounterIndexedOperand(n)) return kScBadProgram;
  for (uint32_t i = 0; i < 3; ++i)
    if (rebasedSource(n->src[i]) && scAddIndexBase(state, n, i) != kScOk) return kScBadProgram;
  if ((layout & kLayDest) && !noDestination(k)) {
    if (rebasedDestination(n->dst) && scAddIndexBase(state, n, kScIndexDestination) != kScOk)
      return kScBadProgram;
    uint32_t file = 0;
    const uint32_t reg = hwRegister(state, n->dst.kind, n->dst.reg, n,
                                    readsDestination(n->opcode), &file, n->dst.indexKind);
    scHwSet(w, F::kDestReg, reg);
    scHwSet(w, F::kDestBank, file);
    if (n->dst.ilCopy[0] & kScResultSaturate) w |= 1ull << 31;
    if (k == 0x400) scHwSet(w, F::kKeyLow, file == 2 ? 0xF0 : reg + 1);
  }
  if (isScaled(k)) scHwSet(w, F::kDestSuffix, uint32_t(n->srcShift) & 3);

  if (layout & kLayImm32) {
    scHwSet(w, F::kImmediate32, n->src[0].reg);
    if (opcode == schw::kJump && n->flowKind == 21) {
      state->exitJumpAddress = n->address;
      ++state->exitCount;
    }
    if (opcode == schw::kJump && (n->encodeFlags & kScEncodeJumpBit32)) w |= 1ull << 32;
  } else if ((layout & kLaySrcA) && k != key(schw::kBlr) && k != 0x1002) {
    uint32_t file = 0;
    const ScOperand& a = n->src[0];
    uint32_t reg = hwRegister(state, a, n, &file);
    const bool shifted = k == 0x1800 || k == 0x1801 || k == 0x1808 || isMemoryWord(k) ||
                         isSamplingKey(k);
    if (shifted) {
      const uint32_t b = componentMaskLowest(n);
      reg = (reg & ~3u) | ((reg - b) & 3u);
    }
    if (n->groupFlags & kScGroupSourceAFile1) file = 1;
    if (k == 0x1001) file = 0;
    scHwSet(w, F::kSrc0Reg, reg);
    scHwSet(w, F::kSrc0Bank, file);
    scHwSet(w, F::kSrc0Modifier, a.modifier);
    if (layout & kLayAux) scHwSet(w, F::kSrc0Shift, n->auxFlags);
  }
  if (layout & kLaySrcB) {
    uint32_t file = 0;
    const ScOperand& b = n->src[1];
    scHwSet(w, F::kSrc1Reg, hwRegister(state, b, n, &file));
    const bool registerOnly = k == 0x1102 || k == 0x1103 || k == 0x1106 || k == 0x1107;
    if (!registerOnly) {
      scHwSet(w, F::kSrc1Bank, file);
      scHwSet(w, F::kSrc1Modifier, b.modifier);
    }
  }
  if (registerImmediate) {
    // placed with the rewrite
  } else if (roundImmediate != kScNone) {
    scHwSet(w, F::kImmediate16, roundImmediate);
  } else if (k == 0xc8a) {
    scHwSet(w, F::kImmediate13, n->src[1].reg);  // the condition code takes bits 25-27
  } else if (layout & kLayImm16) {
    if (layout & kLayAux) scHwSet(w, F::kImmediate10, n->src[1].reg);
    else scHwSet(w, F::kImmediate16, n->src[1].reg);
  } else if (layout & kLayImm20) {
    if (isEmitIo(k)) {
      uint32_t file = 0;
      scHwSet(w, ScHwField{22, 10}, n->src[1].reg);
      scHwSet(w, F::kSrc1Reg, hwRegister(state, n->src[2], n, &file));
    } else {
      scHwSet(w, F::kExtended, n->src[1].reg);
      if (isIld(opcode)) scHwSet(w, F::kSrc1Bank, n->inputLoadField);
    }
  }
  if (k == 0x1003) {
    scHwSet(w, F::kConstOffset, n->src[2].reg & 0x1FF);
    scHwSet(w, F::kSrc1Bank, n->src[2].reg >> 9 & 3);
  }
  if (k == 0x1001) {
    const uint32_t bank = uint32_t(w >> 12 & 0xFF);
    if (bank >= 16 && bank <= 19 && state->bankSizes[bank].loaded) w |= 1ull << 22;
  }
  if (isThreeSource(opcode) && k != 0x400) {
    uint32_t file = 0;
    const ScOperand& c = n->src[2];
    scHwSet(w, F::kKeyLow, hwRegister(state, c, n, &file));
    scHwSet(w, F::kSrc2Bank, file);
    scHwSet(w, F::kSrc2Modifier, c.modifier);
  }

  const ScGuard& guard = n->predicates[3];
  if (guard.predUsed) {
    uint32_t file = 0;
    scHwSet(w, F::kPredReg, hwRegister(state, kScKindPredicate, guard.predReg, n, 1, &file));
    if (guard.predNegate) w |= 1ull << 59;
  } else if (opcode == schw::kJump && programType(state) != kScProgramPixel) {
    scHwSet(w, F::kPredReg, 7);
  }
  if (isIld(opcode)) {
    scHwSet(w, F::kDestSuffix, lastInputLoad ? 3 : 1);
    scHwSet(w, ScHwField{8, 4}, 0);
  }

  // Class-specific fields.
  if (k == 0x1803) {
    scHwSet(w, ScHwField{10, 6}, 0);
    scHwSet(w, ScHwField{16, 16}, 0);
  }
  if (k == 0x806 || k == 0x88a || k == 0xc8a || k == 0x894) scHwSet(w, F::kCondition, n->condition);
  if (k == 0x894) {
    scHwSet(w, ScHwField{23, 2}, n->lpcmpFields[0]);
    scHwSet(w, ScHwField{2, 6}, n->lpcmpFields[1]);
  }
  if (isReduction(k)) scHwSet(w, F::kReduction, n->opFlags >> 4);
  if (isMemoryWord(k)) {
    scHwSet(w, F::kMemoryWriteMask, n->accessField & 0xF);
    scHwSet(w, ScHwField{26, 3}, n->accessField >> 4 & 7);
  }
  if ((k == 0x1803 || k == 0x1805 || k == 0x1808 || k == 0x1809 || k == 0x180e) &&
      (n->encodeFlags & kScEncodeEndFlag) && !(n->next && n->next->opcode == schw::kJump))
    w |= 1ull << 31;
  if (!chip17 && (n->encodeFlags & kScEncodeWideFlag)) w |= 1ull << 31 | 1ull << 17;
  if (spanWord(k, chip17)) {
    scHwSet(w, F::kDelaySlots, n->spanCount);
    scHwSet(w, F::kBranchField, n->branchField);
    scHwSet(w, F::kDestBank, 0);
  }

  // Bits 60-61.
  if (k == 0x400) {
    scHwSet(w, F::kRepeat, (n->encodeFlags & kScEncodeRepeat) ? n->extraComponents & 3 : 0);
  } else if (isMemoryWord(k)) {
    uint32_t code = 0;
    if (k == 0x1811 || k == 0x1813 || k == 0x1890 || k == 0x18b0) {
      code = n->resourceNumber < kScResourceSlots
                 ? dimensionCode(state->resources[n->resourceNumber].dimension)
                 : 0;
    } else if (k == 0x1819 || k == 0x181b) {
      code = 1;
    }
    scHwSet(w, F::kRepeat, code);
    state->memoryAccess = 1;
  } else {
    scHwSet(w, F::kRepeat, n->extraComponents & 3);
  }
  if ((opcode & (1u << 21)) && encodeSampling(state, n, k, w) != kScOk) return kScBadProgram;

  if (singleSource(k)) {
    scHwSet(w, F::kSrc1Bank, 2);
    scHwSet(w, ScHwField{16, 4}, 0xF);
  }
  if (k == 0x1808) scHwSet(w, ScHwField{22, 5}, n->emitSlot);
  // ENUM: lanes counted per patch of four, else (not chip type 17) per wave.
  if (k == 0x1f20) {
    if ((state->hullModeFlags & kScHullMultiLane) == kHullFourLanes) w |= 1ull << 32;
    else if (!chip17) w |= 1ull << 33;
  }
  n->codeWord = w;
  return kScOk;
}

bool skipsAddress(const ScCompileState* state, const ScInstruction* n) {
  return isPlainIld(n->opcode) && programType(state) == kScProgramVertex &&
         chipType(state) != kChipType17;
}

bool dropped(const ScInstruction* n) {
  return n->opcode == schw::kNop || (key(n->opcode) == 0x1912 && n->condition == 0);
}

// Drops NOPs and never-taken IB; blocks left without instructions are marked empty.
void cleanBlocks(ScCompileState* state) {
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      ScInstruction* n = block.first;
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      while (n && n != end) {
        ScInstruction* const next = n->next;
        if (dropped(n)) scRemoveInstruction(state, p, b, n);
        n = next;
      }
      if (!block.first) block.empty = 1;
    }
  }
}

// The address a branch jumps to; false when the node has no target.
bool branchTarget(ScCompileState* state, const ScPhase& phase, const ScInstruction* n,
                  uint32_t* address) {
  if (n->targetBlock >= 0 && uint32_t(n->targetBlock) < phase.blockCount) {
    const ScBlock& t = phase.blocks[n->targetBlock];
    if (t.first) {
      *address = t.first->address;
      return true;
    }
  }
  if (n->target) {
    *address = n->target->address;
    return true;
  }
  if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) {
    int32_t cursor = -1;
    uint32_t callee = kScNone;
    if (scNextInterfaceCallTarget(state, n->interfaceIndex, &cursor, n->interfaceSlot, &callee) &&
        callee < state->phaseCount && state->program->phases[callee].first) {
      *address = state->program->phases[callee].first->address;
      return true;
    }
  }
  return false;
}

uint32_t resolveBranches(ScCompileState* state) {
  if (scInitBranchTable(state) != kScOk) return kScOutOfMemory;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      const ScBlock& block = phase.blocks[b];
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      for (ScInstruction* n = block.first; n && n != end; n = n->next) {
        uint32_t target = 0;
        if (!branchTarget(state, phase, n, &target)) {
          // A call whose routine is not in the program (a label that no
          // body has) cannot be encoded: refuse the program.
          if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) return kScBadProgram;
          continue;
        }
        const int64_t offset = int64_t(target) - int64_t(n->address);
        const bool jump = n->opcode == schw::kJump;
        // The 18-bit field cannot hold a longer branch: fail the compile
        // rather than encode a wrong offset.
        if (!jump && (offset < kScBranchOffsetMin || offset > kScBranchOffsetMax)) return kScLimit;
        ScBranchRecord* r = scNewBranchRecord(state);
        if (!r) return kScOutOfMemory;
        *r = ScBranchRecord{n->address, target, n->address, n->address + n->spanCount, {0, 0, 0},
                            jump ? 1u : 0u};
        if (jump) scHwSet(n->codeWord, F::kImmediate32, uint32_t(int32_t(offset)));
        else scHwSet(n->codeWord, F::kBranchOffset, uint32_t(int32_t(offset)) & 0x3FFFF);
      }
    }
  }
  return kScOk;
}

// Each function body of the interface tables gets the address of its phase.
void assignFunctionBodies(ScCompileState* state) {
  if (!state->functionBodies) return;
  const uint32_t count = state->functionBodyCount < state->functionBodyCapacity
                             ? state->functionBodyCount
                             : state->functionBodyCapacity;
  for (uint32_t b = 0; b < count; ++b) {
    ScFunctionBody& body = state->functionBodies[b];
    const ScInstruction* first =
        body.phase < state->phaseCount ? state->program->phases[body.phase].first : nullptr;
    body.address = first ? first->address : kScNone;
  }
}

// Every used input register is also a used output register, and the other
// way round: a one-instruction program then passes its inputs through.
bool inputsMatchOutputs(const ScCompileState* state) {
  for (uint32_t r = 0; r < kScInputRegisters; ++r) {
    bool in = false, out = false;
    for (uint32_t c = 0; c < kScComponents; ++c) {
      in |= (state->inputTable.entries[r][c].flags & kScSignatureUsed) != 0;
      out |= (state->outputTable.entries[r][c].flags & kScSignatureUsed) != 0;
    }
    if (in != out) return false;
  }
  return true;
}

}  // namespace

uint32_t scInitBranchTable(ScCompileState* state) {
  void* block = nullptr;
  scFree(state->host, state->branchTable);  // a table of an earlier assignment goes first
  state->branchTable = nullptr;
  state->branchCount = state->branchCapacity = 0;
  if (scAlloc(state->host, kScBranchTableStep * sizeof(ScBranchRecord), &block) != kScOk)
    return kScOutOfMemory;
  std::memset(block, 0, kScBranchTableStep * sizeof(ScBranchRecord));
  state->branchTable = static_cast<ScBranchRecord*>(block);
  state->branchCapacity = kScBranchTableStep;
  return kScOk;
}

ScBranchRecord* scNewBranchRecord(ScCompileState* state) {
  if (!state->branchTable) return nullptr;
  if (state->branchCount >= state->branchCapacity) {
    void* table = state->branchTable;
    uint32_t capacity = state->branchCapacity;
    if (scGrowArray(state->host, &table, &capacity, kScBranchTableStep, sizeof(ScBranchRecord)) !=
        kScOk)
      return nullptr;
    state->branchTable = static_cast<ScBranchRecord*>(table);
    state->branchCapacity = capacity;
  }
  ScBranchRecord* r = &state->branchTable[state->branchCount++];
  std::memset(r, 0, sizeof *r);
  return r;
}

uint32_t scFindSignatureComponent(const ScSignatureTable* table, uint32_t reg, uint32_t usage,
                                  uint32_t* component) {
  if (!table || reg >= kScInputRegisters) return 0;
  for (uint32_t c = 0; c < kScComponents; ++c) {
    const ScSignatureEntry& e = table->entries[reg][c];
    if ((e.flags & kScSignatureUsed) && e.usage == usage) {
      if (component) *component = c;
      return 1;
    }
  }
  return 0;
}

namespace {

// The node that last wrote register `reg` before `node`, or null.
ScInstruction* indexDefinition(ScInstruction* node, uint32_t reg) {
  for (ScInstruction* p = node->prev; p; p = p->prev)
    if (p->writesDest() && (p->dst.kind == kScKindGeneral || p->dst.kind == kKindTempB) &&
        p->dst.reg == reg)
      return p;
  return nullptr;
}

// The register of output 0 of the outputs a node reaches through an index.
// The fork and join phases of hull programs address the patch-constant
// outputs, laid out by their own table from its first declared output on;
// every other phase addresses the outputs of set 0.
uint32_t outputBaseOf(const ScCompileState* state, const ScInstruction* node) {
  const ScProgram* p = state->program;
  const bool patch = (state->versionWord >> 16) == kScProgramHull && p && p->phases &&
                     node->phaseIndex < state->phaseCount &&
                     (p->phases[node->phaseIndex].flags2 & (kScPhaseHullFork | kScPhaseHullJoin));
  if (!patch) return state->outputBase;
  const ScSignatureTable& t = state->patchTable;
  uint32_t first = 0;
  if (!scNextMarkedIoRegister(&t, &first) || t.entries[first][0].location == kScNone) return 0;
  return t.entries[first][0].location - 4 * first;
}

}  // namespace

uint32_t scAddIndexBase(ScCompileState* state, ScInstruction* node, uint32_t operand) {
  if (!state || !node || operand > kScIndexDestination) return kScBadProgram;
  const bool dest = operand == kScIndexDestination;
  const uint32_t kind = dest ? node->dst.kind : node->src[operand].kind;
  const uint32_t reg = dest ? node->dst.reg : node->src[operand].reg;
  const int32_t array = dest ? node->dst.relBase : node->src[operand].relBase;
  uint32_t base = 0;
  const uint32_t indexKind = dest ? node->dst.indexKind : node->src[operand].indexKind;
  if (indexedThroughCounter(kind, indexKind)) return kScBadProgram;
  if (kind == kScKindRelative) {
    const ScIndexableTemp* a = scFindOperandArray(state, array);
    if (!a) return kScBadProgram;
    base = a->baseRegister;
  } else if (kind == kScKindSpecial1) {
    base = outputBaseOf(state, node);
  } else {
    return kScOk;
  }
  if (base == 0) return kScOk;
  ScInstruction* index = indexDefinition(node, reg);
  if (!index) return kScBadProgram;
  if (index->encodeFlags2 & kScEncode2Rebased) return index->indexBase == base ? kScOk : kScBadProgram;
  // Only an index computed with an immediate can take the base; anything
  // else would address the wrong registers.
  if (!(index->opcode & (kLayImm16 | kLayImm20))) return kScBadProgram;
  index->src[1].reg += base;
  scHwSet(index->codeWord, F::kImmediate16, index->src[1].reg);
  index->indexBase = base;
  index->encodeFlags2 |= kScEncode2Rebased;
  return kScOk;
}

uint32_t scAssignAddresses(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScBadProgram;
  cleanBlocks(state);
  state->addressCount = 0;
  state->exitJumpAddress = kScNone;
  state->exitCount = 0;
  ScInstruction* first = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !first; ++p) first = state->program->phases[p].first;
  // The operands' registers are looked up by reader and definer.
  const ScValueReadIndex reads(state);
  for (ScInstruction* n = first; n; n = n->next) {
    n->address = state->addressCount;
    if (noteInputReference(state, n) != kScOk) return kScOutOfMemory;
    const bool lastLoad = isIld(n->opcode) && (!(n->next && isIld(n->next->opcode)) ||
                                                (n->inputFlags & kScInputLastLoad));
    if (!placeTexelOffsets(state, n)) return kScOutOfMemory;
    if (encodeNode(state, n, lastLoad) != kScOk) return kScBadProgram;
    // A SAMP_EX runs under its sampling word's guard, whose register the
    // sampling word found.
    if (key(n->opcode) == 0xff0 && n->groupOwner && n->groupOwner == n->prev &&
        n->prev->predicates[3].predUsed) {
      n->codeWord = (n->codeWord & ~(0x1Full << 55)) | (n->prev->codeWord & 0x1Full << 55);
    }
    if (isPlainIld(n->opcode) && programType(state) == kScProgramVertex &&
        chipType(state) == kChipType17 && state->host->optionWord) {
      n->codeWord |= 1ull << 26;
      if (!(n->next && isPlainIld(n->next->opcode))) n->codeWord |= 1ull << 27;
      state->vertexInputLoads = 1;
    }
    if (!skipsAddress(state, n)) ++state->addressCount;
  }
  const uint32_t status = resolveBranches(state);
  if (status != kScOk) return status;
  assignFunctionBodies(state);
  state->passThrough = programType(state) == kScProgramVertex && state->addressCount == 1 &&
                       inputsMatchOutputs(state);
  return kScOk;
}

namespace {

constexpr uint32_t kInputUsages[] = {24, 25, 0, 29, 26, 35};
constexpr uint32_t kOutputUsages[] = {0, 4, 11, 33, 12, 34, 22, 23};
constexpr uint32_t kUsageClipDistance = 32;
constexpr uint32_t kUsageClipDistanceOutput = 20;

void summariseTable(ScCompileState* state, const ScSignatureTable& table, uint32_t which,
                    const uint32_t* codes, uint32_t codeCount, uint32_t registers) {
  for (uint32_t r = 0; r < registers; ++r) {
    bool used = false;
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = table.entries[r][c];
      if (!(e.flags & kScSignatureUsed)) continue;
      used = true;
      for (uint32_t i = 0; i < codeCount; ++i) {
        ScSpecialOutput& rec = state->usageSummary[which][i];
        if (e.usage != codes[i] || rec.present) continue;
        rec = ScSpecialOutput{1, r, c};
        if (which == 1 && e.usage == 4) state->writesPointSize = 1;
        if (which == 1 && e.usage == 33) state->writesUsage33 = 1;
      }
      if (which == 0 && e.usage == kUsageClipDistance && e.usageIndex < 8) {
        ScSpecialOutput& rec = state->usageRecords[e.usageIndex];
        if (!rec.present) rec = ScSpecialOutput{1, r, c};
      }
    }
    if (used) state->usedRegisterMask[which][r / 32] |= 1u << (r % 32);
  }
}

}  // namespace

void scSummariseRegisterUsage(ScCompileState* state) {
  if (!state) return;
  summariseTable(state, state->inputTable, 0, kInputUsages, 6, kScInputRegisters);
  summariseTable(state, state->outputTable, 1, kOutputUsages, 8, kScInputRegisters);
  const uint32_t type = programType(state);
  // A vertex program that writes no clip distance of its own can take the
  // user clip planes the hand-over computes from its position.
  if (type == kScProgramVertex) {
    bool distances = false;
    for (const auto& reg : state->outputTable.entries)
      for (const ScSignatureEntry& e : reg)
        if ((e.flags & kScSignatureUsed) && e.usage == kUsageClipDistanceOutput) distances = true;
    state->clipEnable = distances ? 0 : 1;
  }
  if (type == kScProgramHull || type == kScProgramDomain) {
    uint32_t patchUsages[12];
    for (uint32_t i = 0; i < 12; ++i) patchUsages[i] = 38 + i;
    summariseTable(state, state->patchTable, 2, patchUsages, 12, kScInputRegisters);
  }
}

uint32_t scWriteProgramCode(ScCompileState* state) {
  if (!state || !state->compiledShader) return kScBadProgram;
  ScCompiledShader* v = state->compiledShader;
  const uint32_t count = state->addressCount;
  void* block = nullptr;
  // One word more for the end word the hand-over appends.
  if (scAlloc(state->host, count * 8 + 8, &block) != kScOk) return kScOutOfMemory;
  // The branch records go with the code, for the hand-over.
  void* branches = nullptr;
  if (state->branchCount) {
    if (!state->branchTable ||
        scAlloc(state->host, state->branchCount * sizeof(ScBranchRecord), &branches) != kScOk) {
      scFree(state->host, block);
      return kScOutOfMemory;
    }
    std::memcpy(branches, state->branchTable, state->branchCount * sizeof(ScBranchRecord));
  }
  auto* out = static_cast<uint64_t*>(block);
  std::memset(out, 0, size_t(count) * 8 + 8);
  uint32_t written = 0;
  ScInstruction* first = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !first; ++p) first = state->program->phases[p].first;
  for (ScInstruction* n = first; n && written < count; n = n->next)
    if (!skipsAddress(state, n)) out[written++] = n->codeWord;

  const uint32_t type = programType(state);
  constexpr uint32_t regs = kScOutputRegisters < kScInputRegisters ? kScOutputRegisters
                                                                   : kScInputRegisters;
  if (type == kScProgramVertex || type == kScProgramHull || type == kScProgramDomain ||
      type == kScProgramGeometry) {
    for (uint32_t r = 0; r < regs; ++r)
      for (uint32_t c = 0; c < kScComponents; ++c)
        v->outputSignature[r][c] = state->outputTable.entries[r][c];
  } else if (type == kScProgramPixel) {
    for (uint32_t r = 0; r < kScInputRegisters; ++r)
      for (uint32_t c = 0; c < kScComponents; ++c)
        v->inputSignature[r][c] = state->inputTable.entries[r][c];
  }
  if (type == kScProgramHull && !state->tessRecoded) {
    static constexpr uint8_t kDomain[4] = {0, 2, 0, 1};
    state->tessDomain = kDomain[state->tessDomain & 3];
    state->tessPartitioning = (state->tessPartitioning - 1) & 7;
    state->tessOutputPrimitive = (state->tessOutputPrimitive - 1) & 7;
    state->tessRecoded = 1;
  }
  const bool outputs = type == kScProgramVertex || type == kScProgramHull ||
                       type == kScProgramDomain || type == kScProgramGeometry;
  v->inputSignatureWords = type == kScProgramPixel ? sizeof v->inputSignature / 4 : 0;
  v->outputSignatureWords = outputs ? sizeof v->outputSignature / 4 : 0;
  v->outputRegisterCount = outputs ? state->outputTable.registerCount : 0;
  v->scratchWords = (v->scratchBytes + 3) / 4;
  v->highestSampler = state->highestSampler;
  v->versionToken = state->tokenStart ? state->tokenStart[0] : state->versionWord;
  v->programType = type;
  v->shaderModel = state->versionWord >> 8 & 0xFF;
  v->compileState = state;
  v->code = static_cast<const uint8_t*>(block);
  v->codeLength = count * 8;
  v->branchTable = static_cast<ScBranchRecord*>(branches);
  v->branchCount = state->branchCount;
  v->codePair[0] = count;
  v->codePair[1] = 0;
  state->currentVariant = v;
  return kScOk;
}
