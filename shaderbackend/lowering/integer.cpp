// Integer and bitwise arithmetic: additions with zero folding, 32-bit
// multiplies and multiply-adds through IMUL32, negation, minimum and maximum,
// shifts, NOT and XOR. The signed forms share the unsigned opcode words and
// carry the node's signed mark.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// The signed wrapper marks the cursor node before emitting; with nothing to
// emit the mark would stay on the cursor and reach the next instruction's
// nodes, so an empty write mask emits nothing here.
int emitBinary(ScHost* host, const ScIlInstruction* w, uint32_t opcode, ScInstruction** cursor,
               bool isSigned) {
  if (!isSigned) return scEmitBinary(host, w, opcode, cursor);
  if ((w->dst[0].writeMask & 0xF) == 0) return cursor && *cursor ? 1 : 0;
  return scEmitBinaryMarked(host, w, opcode, cursor);
}

uint32_t immediateForm(const ScIlInstruction* il, uint32_t reg, uint32_t imm) {
  return isImmediate(il->slot[1]) ? imm : reg;
}

// Whether the immediate's values for the components of `mask` fit the
// immediate field of `opcode`.
bool immediatesFit(const ScIlOperand& immediate, uint32_t mask, uint32_t opcode, bool isSigned) {
  uint32_t count = 0;
  const ScImmediateField* fields = scImmediateFieldTable(&count);
  uint32_t bits = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (fields[i].opcode == opcode) {
      bits = fields[i].bits;
      if (isSigned && fields[i].signedReduces && bits > 0) --bits;
      break;
    }
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1 && bits < 32 && immediateFor(immediate, c) >= (1u << bits)) return false;
  return true;
}

// IADD without zero folding: IADDI when source 1 is an immediate.
int emitUnsignedIadd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, immediateForm(il, schw::kIadd, schw::kIaddi), cursor);
}

// Multiply-add: per component the product's low word into T.x, then T.x
// plus source 2 into the destination component.
int lowerMultiplyAdd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool isSigned) {
  const uint32_t t = scNewTempRegisterId(il->state);
  const uint32_t mask = il->dst[0].writeMask & 0xF;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    ScIlInstruction mul = *il;
    mul.presence = kPresence2;
    mul.dst[0] = tempDest(kTypeTemp, t, 1);
    mul.componentsCopy = 1;  // IMUL32 writes T.x and T.y
    setSource(mul, 0, broadcast(il->slot[0], c));
    setSource(mul, 1, broadcast(il->slot[1], c));
    if (!emitBinary(host, &mul, schw::kImul32, cursor, isSigned)) return 0;

    ScIlInstruction add = *il;
    add.presence = kPresence1;
    add.dst[0] = narrowed(il->dst[0], 1u << c);
    add.componentsCopy = 0;
    setSource(add, 0, registerOperand(kTypeTemp, t, 0));
    add.slot[1] = il->slot[2];
    add.slot[scIlIndexAddressSlot(1)] = il->slot[scIlIndexAddressSlot(2)];
    add.slot[scIlIndex0AddressSlot(1)] = il->slot[scIlIndex0AddressSlot(2)];
    if (!emitUnsignedIadd(host, &add, cursor)) return 0;
  }
  return 1;
}

// The unsigned multiply by an immediate v when the high word is not
// wanted: 0, 1 and powers of two need no IMUL32. 1 when it emitted
// (or failed: *ok tells), 0 when the general path must run.
int multiplyByConstant(ScHost* host, const ScIlInstruction* il, uint32_t c, ScInstruction** cursor,
                       int* ok) {
  const ScIlOperand* x = nullptr;
  uint32_t v = 0;
  if (isImmediate(il->slot[0])) {
    v = immediateFor(il->slot[0], c);
    x = &il->slot[1];
  } else if (isImmediate(il->slot[1])) {
    v = immediateFor(il->slot[1], c);
    x = &il->slot[0];
  } else {
    return 0;
  }
  if (v != 0 && (v & (v - 1)) != 0) return 0;
  ScIlInstruction w = *il;
  w.dst[0] = narrowed(il->dst[1], 1u << c);
  if (v == 0) {
    w.presence = kPresence1;
    setSource(w, 0, immediateX(0));
    *ok = scEmitMovImm(host, &w, cursor);
  } else if (v == 1) {
    w.presence = kPresence1;
    setSource(w, 0, *x);
    *ok = scEmitUnary(host, &w, schw::kMov, cursor);
  } else {
    uint32_t shift = 0;
    while ((v >> shift) != 1) ++shift;
    w.presence = kPresence2;
    setSource(w, 0, *x);
    ScIlOperand amount = immediateX(shift);
    for (uint32_t& i : amount.imm) i = shift;
    setSource(w, 1, amount);
    *ok = scLowerIshl(host, &w, cursor);
  }
  return 1;
}

// Full 32 x 32 multiply: destination 0 takes the high word, destination 1
// the low word.
int lowerMultiply(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool isSigned) {
  const uint32_t t = scNewTempRegisterId(il->state);
  const uint32_t high = il->dst[0].writeMask & 0xF, low = il->dst[1].writeMask & 0xF;
  const bool lowOnly = !isSigned && il->dst[0].type == kTypeNull;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!((high | low) >> c & 1)) continue;
    if (lowOnly) {
      // The high word goes nowhere; a component only the null register
      // names is not written at all.
      if (!(low >> c & 1)) continue;
      int ok = 0;
      if (multiplyByConstant(host, il, c, cursor, &ok)) {
        if (!ok) return 0;
        continue;
      }
    }
    ScIlInstruction mul = *il;
    mul.presence = kPresence2;
    mul.dst[0] = tempDest(kTypeTemp, t, 1);
    mul.dst[1] = ScIlDestOperand{};
    mul.componentsCopy = 1;  // low word in T.x, high word in T.y
    setSource(mul, 0, broadcast(il->slot[0], c));
    setSource(mul, 1, broadcast(il->slot[1], c));
    if (!emitBinary(host, &mul, schw::kImul32, cursor, isSigned)) return 0;

    for (uint32_t d = 0; d < 2; ++d) {
      if (!(il->dst[d].writeMask >> c & 1)) continue;
      ScIlInstruction mov = *il;
      mov.presence = kPresence1;
      mov.dst[0] = narrowed(il->dst[d], 1u << c);
      mov.dst[1] = ScIlDestOperand{};
      mov.componentsCopy = 0;
      setSource(mov, 0, registerOperand(kTypeTemp, t, d == 0 ? 1 : 0));
      if (!scLowerMov(host, &mov, cursor)) return 0;
    }
  }
  return 1;
}

}  // namespace

int scLowerIadd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  uint32_t remaining = il->dst[0].writeMask & 0xF;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(remaining >> c & 1)) continue;
    // x + 0 and 0 + x are moves of x.
    int from = -1;
    if (isImmediate(il->slot[0]) && immediateFor(il->slot[0], c) == 0) from = 1;
    else if (isImmediate(il->slot[1]) && immediateFor(il->slot[1], c) == 0) from = 0;
    if (from < 0) continue;
    ScIlInstruction mov = *il;
    mov.presence = kPresence1;
    mov.dst[0] = narrowed(il->dst[0], 1u << c);
    setSource(mov, 0, il->slot[from]);
    mov.slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(uint32_t(from))];
    mov.slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(uint32_t(from))];
    if (!scEmitBinary(host, &mov, schw::kMov, cursor)) return 0;
    remaining &= ~(1u << c);
  }
  ScIlInstruction add = *il;
  add.dst[0].writeMask = remaining;
  // IADDI only when every immediate it would carry fits its field (one bit
  // less for the signed add); otherwise IADD takes the immediate as a source.
  const uint32_t opcode = immediateForm(il, schw::kIadd, schw::kIaddi) == schw::kIaddi &&
                                  immediatesFit(il->slot[1], remaining, schw::kIaddi, true)
                              ? schw::kIaddi
                              : schw::kIadd;
  return emitBinary(host, &add, opcode, cursor, true);
}

int scLowerImad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? lowerMultiplyAdd(host, il, cursor, true) : 0;
}
int scLowerUmad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? lowerMultiplyAdd(host, il, cursor, false) : 0;
}
int scLowerImul(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? lowerMultiply(host, il, cursor, true) : 0;
}
int scLowerUmul(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? lowerMultiply(host, il, cursor, false) : 0;
}

int scLowerIneg(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  setSource(w, 0, immediateX(0));
  setSource(w, 1, il->slot[0]);
  w.slot[scIlIndexAddressSlot(1)] = il->slot[scIlIndexAddressSlot(0)];
  w.slot[scIlIndex0AddressSlot(1)] = il->slot[scIlIndex0AddressSlot(0)];
  return emitBinary(host, &w, schw::kIsub, cursor, true);
}

int scLowerImax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, schw::kImax, cursor, true) : 0;
}
int scLowerImin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, schw::kImin, cursor, true) : 0;
}
int scLowerUmax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, schw::kImax, cursor, false) : 0;
}
int scLowerUmin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, schw::kImin, cursor, false) : 0;
}

int scLowerIshl(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, immediateForm(il, schw::kShl, schw::kShli), cursor, false) : 0;
}
int scLowerIshr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, immediateForm(il, schw::kShr, schw::kShri), cursor, true) : 0;
}
int scLowerUshr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? emitBinary(host, il, immediateForm(il, schw::kShr, schw::kShri), cursor, false) : 0;
}

// NOT x is NOR(x, x).
int scLowerNot(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  w.slot[1] = il->slot[0];
  w.slot[scIlIndexAddressSlot(1)] = il->slot[scIlIndexAddressSlot(0)];
  w.slot[scIlIndex0AddressSlot(1)] = il->slot[scIlIndex0AddressSlot(0)];
  return scEmitBinary(host, &w, schw::kNor, cursor);
}

int scLowerXor(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitBinary(host, il, schw::kXor, cursor) : 0;
}
