// Constant identities. The rules keep every result bit for bit except that
// a copy does not flush a denormal the arithmetic would have flushed (the
// next float instruction that reads it does). Left out, because they change
// results: x * 0 and FMAD with a zero factor (infinities and NaN give NaN,
// the sign of zero follows x), x + +0.0 (-0.0 + +0.0 is +0.0), FMAD2 (its
// product is halved) and IMUL32 (it writes a second word).
#include "shaderbackend/passes/identities.h"

#include "shaderbackend/ir/float_ops.h"
#include "shaderbackend/passes/hw_eval.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmad = 0x80070000, kFmad2 = 0x80070100,
                   kIadd = 0x8d0f0884, kImul32 = 0x84070400, kImul24 = 0xa5070880,
                   kImul16 = 0xa5070881, kOr = 0x850f0890, kAnd = 0x850f088f, kRcp = 0x80030d00,
                   kRsq = 0x80030d01, kLog = 0x80030d02, kExp = 0x80030d03, kSel = 0x80070200,
                   kBli = 0x82061921, kFmov = 0x80030c04;
constexpr uint32_t kOne = 0x3f800000, kMinusOne = 0xbf800000, kMinusZero = 0x80000000;
constexpr uint32_t kAlwaysPredicate = 0x1804;

bool present(uint32_t opcode, uint32_t slot) {
  const uint32_t low = opcode & 0xFFFF;
  switch (slot) {
    case 0: return opcode >> 17 & 1;
    case 1: return opcode >> 18 & 1;
    default: return low < 0x400 || (low >= 0x180a && low <= 0x180d);
  }
}

bool isFloatKind(uint32_t kind) { return kind <= 2 || kind == 9 || kind == 10; }
bool shifts(const ScInstruction* n) { return (n->opcode >> 19 & 1) && n->srcShift != 0; }

// The instruction becomes a copy of source `slot`.
void replaceBy(ScInstruction* n, uint32_t slot) {
  const ScOperand s = n->src[slot];
  n->opcode = kFmov;
  n->src[0] = s;
}

void toggleNegate(ScOperand& o) { o.modifier ^= kScHwModNegate; }

}  // namespace

uint32_t scArithmeticKind(uint32_t opcode) {
  switch (opcode) {
    case kFadd: return 0;
    case kFmul: return 1;
    case kFmad:
    case kFmad2: return 2;
    case kIadd: return 3;
    case kImul32: return 4;
    case kImul24: return 5;
    case kImul16: return 6;
    case kOr: return 7;
    case kAnd: return 8;
    case kRcp:
    case kRsq: return 9;
    case kLog:
    case kExp: return 10;
    default: return 11;
  }
}

void scSimplifyConstantOperands(ScCompileState*, ScInstruction* n) {
  if (!n || n->extraComponents != 0) return;
  const uint32_t kind = scArithmeticKind(n->opcode);
  if (kind > 10 && n->opcode != kSel && n->opcode != kBli) return;
  if (shifts(n) && n->src[0].kind != kScKindImmediate) return;
  const bool integer = !isFloatKind(kind) && n->opcode != kSel && n->opcode != kBli;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!present(n->opcode, i)) continue;
    const ScOperand& o = n->src[i];
    if (o.kind != kScKindImmediate) continue;
    if (!(o.modifier == kScHwModNone || (o.modifier == kScHwModNegate && o.reg == 0))) continue;
    // The source's value under its modifier: a negated float 0 is -0.0.
    const uint32_t v = o.modifier == kScHwModNegate ? (integer ? 0u : kMinusZero) : o.reg;
    const uint32_t other = i == 0 ? 1 : 0;
    const bool otherPlain = n->src[other].modifier == kScHwModNone;
    switch (n->opcode) {
      case kFmul:
        if (i < 2 && v == kOne) return replaceBy(n, other);
        break;
      case kFadd:
        if (i < 2 && v == kMinusZero) return replaceBy(n, other);
        break;
      case kIadd:
      case kOr:
        // A shift word shifts source 0: a shifted 0 is still 0, a shifted
        // all-ones value is not.
        if (i < 2 && v == 0 && otherPlain && (i == 0 || !shifts(n))) return replaceBy(n, other);
        if (n->opcode == kOr && i < 2 && v == 0xFFFFFFFF && (i == 1 || !shifts(n)))
          return replaceBy(n, i);
        break;
      case kAnd:
        if (i < 2 && v == 0xFFFFFFFF && otherPlain && !shifts(n)) return replaceBy(n, other);
        if (i < 2 && v == 0) return replaceBy(n, i);
        break;
      case kImul24:
      case kImul16:
        if (i < 2 && v == 0) return replaceBy(n, i);
        break;
      case kFmad:
        if (i < 2 && (v == kOne || v == kMinusOne)) {
          ScOperand a = n->src[other];
          if (v == kMinusOne) toggleNegate(a);
          n->opcode = kFadd;
          n->src[0] = a;
          n->src[1] = n->src[2];
          i = 0;  // the visit goes on with slot 1 of the FADD
          continue;
        }
        if (i == 2 && v == kMinusZero) n->opcode = kFmul;
        break;
      case kSel:
        if (i == 2) return replaceBy(n, scFlushDenormF(v) == 0 ? 1 : 0);
        break;
      case kBli:
        if (i == 0 && v == 0xFFFFFFFF) {
          n->src[0].kind = kScKindPredicate;
          n->src[0].reg = kAlwaysPredicate;
          n->src[0].modifier = kScHwModNone;
          return;
        }
        break;
      default: break;
    }
  }
}

int32_t scIdentityOperand(const ScInstruction* n, uint32_t value, uint32_t slot) {
  if (!n || slot > 2) return -1;
  const uint32_t m = n->src[slot].modifier;
  const int32_t other = slot == 0 ? 1 : slot == 1 ? 0 : -1;
  const bool shifted = shifts(n);
  switch (n->opcode) {
    case kFmul:
      if (other >= 0 && value == kOne && !(m & kScHwModNegate)) return other;
      return -1;
    case kFadd: return other >= 0 && value == kMinusZero ? other : -1;
    case kIadd:
    case kOr:
      if (other >= 0 && value == 0 && (slot == 0 || !shifted) &&
          n->src[other].modifier == kScHwModNone)
        return other;
      if (n->opcode == kOr && other >= 0 && value == 0xFFFFFFFF && m == 0 &&
          (slot == 1 || !shifted))
        return int32_t(slot);
      return -1;
    case kAnd:
      if (other >= 0 && value == 0xFFFFFFFF && m == 0 && !shifted &&
          n->src[other].modifier == kScHwModNone)
        return other;
      if (other >= 0 && value == 0) return int32_t(slot);
      return -1;
    case kImul24:
    case kImul16: return other >= 0 && value == 0 ? int32_t(slot) : -1;
    case kSel:
      if (slot == 2 && m == 0) return scFlushDenormF(value) == 0 ? 1 : 0;
      return -1;
    default: return -1;
  }
}
