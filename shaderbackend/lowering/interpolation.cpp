// Pull-model interpolation: one interpolation instruction writes the
// attribute (source 0) evaluated at the requested position into four
// consecutive components of a temporary, and a move hands the temporary to
// the destination through the attribute's swizzle.
#include "shaderbackend/lowering/interpolation.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// The interpolation writes its destination's x and the three components
// after it.
constexpr uint32_t kFourComponents = 3;
// Shifting an offset left and then arithmetically right by 28 sign-extends
// its low four bits.
constexpr uint32_t kNibbleShift = 28;

uint32_t attributeMask(const ScIlInstruction* il) { return scSwizzleComponentMask(il->slot[0].swizzle); }

// Notes that the program evaluates attributes itself: for a component the
// attribute's swizzle reads that is z or w, or whose input signature entry
// has a usage.
void noteAttributeEval(ScIlInstruction* il) {
  ScCompileState* state = il->state;
  const uint32_t mask = attributeMask(il), reg = il->slot[0].index;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    const bool used = reg < kScInputRegisters && state->inputTable.entries[reg][c].usage != 0;
    if (c >= 2 || used) state->requirementFlags |= kScRequireAttributeEval;
  }
}

// A copy of `il` for the interpolation instruction writing t.x (and the
// three components after it); the node it fills notes the IL instruction.
ScIlInstruction interpolationCopy(const ScIlInstruction* il, uint32_t t, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  w.dst[0] = tempDest(kTypeTemp, t, 1);
  w.dst[1] = ScIlDestOperand{};
  w.componentsCopy = kFourComponents;
  (*cursor)->ilIndex = int32_t(il->index);
  return w;
}

// The destination = t read through the attribute's swizzle.
int moveResult(ScHost* host, const ScIlInstruction* il, uint32_t t, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  w.presence = kPresence1;
  w.componentsCopy = 0;
  w.dst[1] = ScIlDestOperand{};
  ScIlOperand s = tempOperand(t);
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = il->slot[0].swizzle[c];
  setSource(w, 0, s);
  return scEmitFmov(host, &w, cursor);
}

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state && cursor && *cursor;
}

}  // namespace

int scLowerEvalSnapped(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  noteAttributeEval(il);
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  const ScIlOperand& offset = il->slot[1];
  uint32_t word = schw::kIntpProgLineari;
  ScIlInstruction w{};
  if (isImmediate(offset)) {
    // Both offsets in one byte as 4-bit two's-complement fields: x in the
    // low nibble, y in the high one.
    w = interpolationCopy(il, b, cursor);
    const uint32_t packed = (immediateFor(offset, 1) & 15) << 4 | (immediateFor(offset, 0) & 15);
    w.slot[1].imm[w.slot[1].swizzle[0] & 3] = packed;
  } else {
    const uint32_t e = scSwizzleComponentMask(offset.swizzle);
    ScIlInstruction shl = *il;
    shl.presence = kPresence2;
    shl.componentsCopy = 0;
    shl.dst[0] = tempDest(kTypeTemp, a, e);
    shl.dst[1] = ScIlDestOperand{};
    shl.slot[0] = offset;
    shl.slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(1)];
    shl.slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(1)];
    shl.slot[1] = immediateOperand(kNibbleShift);
    if (!scEmitBinary(host, &shl, schw::kShli, cursor)) return 0;
    ScIlInstruction shr = shl;
    setSource(shr, 0, tempOperand(a));
    if (!scEmitBinaryMarked(host, &shr, schw::kShri, cursor)) return 0;
    w = interpolationCopy(il, b, cursor);
    setSource(w, 1, tempOperand(a));
    word = schw::kIntpProgLinear;
  }
  if (!scEmitBinary(host, &w, word, cursor)) return 0;
  return moveResult(host, il, b, cursor);
}

int scLowerEvalSampleIndex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  noteAttributeEval(il);
  const uint32_t a = scNewTempRegisterId(il->state);
  ScIlInstruction w = interpolationCopy(il, a, cursor);
  if (!scEmitBinary(host, &w, schw::kIntpSamp, cursor)) return 0;
  return moveResult(host, il, a, cursor);
}

// eval_centroid has one source; the two-source emitter gets the null
// register as the second, so that nothing is read there.
int scLowerEvalCentroid(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  if (attributeMask(il)) il->state->requirementFlags2 |= kScRequireCentroidEval;
  noteAttributeEval(il);
  const uint32_t a = scNewTempRegisterId(il->state);
  ScIlInstruction w = interpolationCopy(il, a, cursor);
  setSource(w, 1, registerOperand(kTypeNull, 0, 0));
  if (!scEmitBinary(host, &w, schw::kIntpCentroid, cursor)) return 0;
  return moveResult(host, il, a, cursor);
}
