// Compile-time evaluation of hardware instructions: each lane computed as
// the GPU does, every float operation rounded to single precision on its
// own (this library is built without contraction, so a multiply-add stays a
// multiply followed by an add).
#include "shaderbackend/passes/hw_eval.h"

#include <bit>
#include <cstring>

#include "shaderbackend/ir/float_ops.h"

namespace {

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kMov = 0x80030ca6, kFmov = 0x80030c04, kMovImm = 0x80411f00, kRepl = 0x80830ca4,
                   kFltfx = 0x80830c07, kFxtfl = 0x80830c08;
// Opcodes with this bit take integer source modifiers, skip the denormal flush and do not
// saturate.
constexpr uint32_t kIntegerModifiers = 1u << 26;

float f(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t b(float v) { return std::bit_cast<uint32_t>(v); }

const ScEvalOpcode* findOpcode(uint32_t word) {
  for (const ScEvalOpcode& e : kScEvalOpcodes)
    if (e.word == word) return &e;
  return nullptr;
}

bool isNan(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu); }

// Condition codes 1-6 on an ordering (-1, 0, 1) or an unordered pair.
bool holds(uint32_t condition, int order, bool unordered) {
  // Code 5 alone holds for an unordered pair. The default stands for 6, so the caller must reject
  // codes outside 1 to 6 first.
  switch (condition) {
    case 1: return !unordered && order > 0;
    case 2: return !unordered && order == 0;
    case 3: return !unordered && order >= 0;
    case 4: return !unordered && order < 0;
    case 5: return unordered || order != 0;
    default: return !unordered && order <= 0;  // 6
  }
}

int integerOrder(uint32_t x, uint32_t y, bool isSigned) {
  if (isSigned) return int32_t(x) < int32_t(y) ? -1 : int32_t(x) > int32_t(y) ? 1 : 0;
  return x < y ? -1 : x > y ? 1 : 0;
}

// s(a): shifted by the instruction's shift, a right shift logical; t(a) the
// same with an arithmetic right shift.
uint32_t shifted(uint32_t a, int32_t shift, bool arithmetic) {
  // Zero takes the right-shift path with count 0. Widening before the negation keeps the smallest
  // int32_t from overflowing. For 0x80000000 and shift -4 the logical result is 0x08000000, the
  // arithmetic one 0xF8000000.
  if (shift > 0) return a << (uint32_t(shift) & 31);
  const uint32_t count = uint32_t(-int64_t(shift)) & 31;
  return arithmetic ? uint32_t(int32_t(a) >> count) : a >> count;
}

// Moved or integer bits must survive: the integer 5 has the bit pattern of a denormal and would be
// flushed to zero.
bool exemptFromFlush(uint32_t opcode) {
  return (opcode & kIntegerModifiers) || opcode == kFmov || opcode == kMov || opcode == kMovImm ||
         opcode == kRepl || opcode == kFltfx || opcode == kFxtfl;
}

}  // namespace

// Bits 17, 18 and 23 and the low-half ranges add one each, so up to four is possible. kFltfx
// (0x80830c07) has bits 17 and 23: the value and its conversion code.
uint32_t scOpcodeSourceCount(uint32_t opcode) {
  const uint32_t low = opcode & 0xFFFF;
  uint32_t count = (opcode >> 17 & 1) + (opcode >> 18 & 1);
  if (low < 0x400 || (low >= 0x180a && low <= 0x180d)) ++count;
  if (opcode >> 23 & 1) ++count;
  return count;
}

// Returns 1 with the lanes in result, or 0, with result unwritten, for an opcode, condition or
// conversion code it does not handle. src is changed in place when denormals are flushed.
uint32_t scEvaluateHwOpcode(uint32_t opcode, uint32_t isSigned, uint32_t condition, int32_t shift,
                            uint32_t result[4], uint32_t src[3][4]) {
  const ScEvalOpcode* e = findOpcode(opcode);
  if (!e) return 0;
  const bool sgn = isSigned != 0;
  switch (e->op) {
    case ScEvalOp::kFcmp:
    case ScEvalOp::kIcmp:
      if (condition < 1 || condition > 6) return 0;
      break;
    case ScEvalOp::kFltfx:
    case ScEvalOp::kFxtfl:
      if (src[1][0] != kScEvalConvertCode) return 0;
      break;
    default: break;
  }
  if (!exemptFromFlush(opcode))
    for (uint32_t s = 0; s < 3; ++s)
      for (uint32_t i = 0; i < 4; ++i) src[s][i] = scFlushDenormF(src[s][i]);

  const uint32_t* A = src[0];
  const uint32_t* B = src[1];
  const uint32_t* C = src[2];
  switch (e->op) {
    case ScEvalOp::kImul32: {
      const uint64_t p = sgn ? uint64_t(int64_t(int32_t(A[0])) * int64_t(int32_t(B[0])))
                             : uint64_t(A[0]) * uint64_t(B[0]);
      // The signed product is split over two lanes: -1 * 2 gives 0xFFFFFFFE and 0xFFFFFFFF. Lanes
      // 2 and 3 are not written, so the caller must clear them.
      result[0] = uint32_t(p);
      result[1] = sgn ? uint32_t(p >> 32) : 0;
      return 1;
    }
    case ScEvalOp::kImad: {
      if (sgn) {
        // The sum is taken on unsigned 64-bit values, where a carry wraps without signed overflow:
        // -1 * 1 + 1 leaves both lanes 0.
        const uint64_t p = uint64_t(int64_t(int32_t(A[0])) * int64_t(int32_t(B[0]))) +
                           uint64_t(int64_t(int32_t(C[0])));
        result[0] = uint32_t(p);
        result[1] = uint32_t(p >> 32);
      } else {
        result[0] = A[0] * B[0] + C[0];
        result[1] = 0;
      }
      return 1;
    }
    case ScEvalOp::kSel: {
      const bool first = C[0] != 0;  // lane 0 of source 2 decides every lane
      for (uint32_t i = 0; i < 4; ++i) result[i] = first ? A[i] : B[i];
      return 1;
    }
    case ScEvalOp::kDeal:
      // Two bits of the selector pick the source lane for each result lane: 0xE4 keeps the order,
      // 0x1B reverses it and 0 spreads lane 0.
      for (uint32_t j = 0; j < 4; ++j) result[j] = A[B[0] >> (2 * j) & 3];
      return 1;
    default: break;
  }

  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t a = A[i], bb = B[i], c = C[i];
    const float fa = f(a), fb = f(bb), fc = f(c);
    uint32_t r = 0;
    switch (e->op) {
      // Subtracting the floor makes the fraction of a negative number positive: -0.25 gives 0.75.
      case ScEvalOp::kFrc: r = b(fa - scFloorF(fa)); break;
      case ScEvalOp::kMove: r = a; break;
      case ScEvalOp::kRoundNe: r = b(scRoundNearestF(fa)); break;
      case ScEvalOp::kRoundZ: r = b(scTruncF(fa)); break;
      case ScEvalOp::kRoundPi: r = b(scCeilF(fa)); break;
      case ScEvalOp::kRoundNi: r = b(scFloorF(fa)); break;
      case ScEvalOp::kRcp: r = b(1.0f / fa); break;
      case ScEvalOp::kRsq: r = b(1.0f / f(scSqrtF(a))); break;
      case ScEvalOp::kLog: r = scLog2F(a); break;
      case ScEvalOp::kExp: r = scExp2F(a); break;
      case ScEvalOp::kFmad: {
        const float p = fa * fb;
        r = b(p + fc);
        break;
      }
      case ScEvalOp::kFmad2: {
        const float p = fa * fb;
        const float h = p * 0.5f;
        r = b(h + fc);
        break;
      }
      case ScEvalOp::kFadd: r = b(fa + fb); break;
      case ScEvalOp::kClamp: {
        // A NaN in source 0 fails the comparison and becomes 0; the upper bound is source 1, not a
        // fixed 1.0.
        const float t = fa > 0.0f ? fa : 0.0f;
        r = t < fb ? b(t) : bb;
        break;
      }
      // A failed comparison picks source 1, so a NaN on either side yields source 1's bits. kMin
      // does the same.
      case ScEvalOp::kMax: r = fa > fb ? a : bb; break;
      case ScEvalOp::kMin: r = fa < fb ? a : bb; break;
      case ScEvalOp::kFmul: r = b(fa * fb); break;
      case ScEvalOp::kFcmp: {
        // Both < and > fail on a NaN, which would look like equality, so the unordered case is
        // passed on its own.
        const bool unordered = isNan(a) || isNan(bb);
        r = holds(condition, fa < fb ? -1 : fa > fb ? 1 : 0, unordered) ? ~0u : 0u;
        break;
      }
      case ScEvalOp::kFltfx: r = sgn ? scFloatToIntSat(fa) : scFloatToUintSat(fa); break;
      case ScEvalOp::kFxtfl: r = sgn ? b(float(int32_t(a))) : b(float(a)); break;
      case ScEvalOp::kImul24: r = a * bb; break;
      case ScEvalOp::kImul16:
        // Only the low 16 bits count: 0xFFFF * 2 gives 0xFFFFFFFE signed and 0x1FFFE unsigned.
        r = sgn ? uint32_t(int32_t(int16_t(a & 0xFFFF)) * int32_t(int16_t(bb & 0xFFFF)))
                : (a & 0xFFFF) * (bb & 0xFFFF);
        break;
      case ScEvalOp::kIcmp: r = holds(condition, integerOrder(a, bb, sgn), false) ? ~0u : 0u; break;
      case ScEvalOp::kShl: r = a << (bb & 31); break;
      case ScEvalOp::kShr: r = sgn ? uint32_t(int32_t(a) >> (bb & 31)) : a >> (bb & 31); break;
      case ScEvalOp::kImax: r = integerOrder(a, bb, sgn) > 0 ? a : bb; break;
      case ScEvalOp::kImin: r = integerOrder(a, bb, sgn) < 0 ? a : bb; break;
      case ScEvalOp::kIclamp: {
        const uint32_t t = sgn ? (int32_t(a) >= 0 ? a : 0) : a;
        r = integerOrder(t, bb, sgn) < 0 ? t : bb;
        break;
      }
      case ScEvalOp::kNor: r = ~(shifted(a, shift, false) | bb); break;
      case ScEvalOp::kAnd: r = shifted(a, shift, false) & bb; break;
      case ScEvalOp::kOr: r = shifted(a, shift, false) | bb; break;
      case ScEvalOp::kXor: r = shifted(a, shift, false) ^ bb; break;
      // Add and subtract keep the sign when shifting right, the bitwise operations do not:
      // 0xFFFFFFF8 with shift -1 enters here as 0xFFFFFFFC and above as 0x7FFFFFFC.
      case ScEvalOp::kIadd: r = shifted(a, shift, true) + bb; break;
      case ScEvalOp::kIsub: r = shifted(a, shift, true) - bb; break;
      default: return 0;
    }
    result[i] = r;
  }
  return 1;
}

// Float absolute value clears the sign bit and the negated absolute value
// sets it, as the hardware's modifiers do: +0.0 stays +0.0 under the
// absolute value and -0.0 stays -0.0 under the negated one.
uint32_t scApplySourceModifier(uint32_t value, uint32_t modifier, uint32_t integer) {
  const bool isInt = integer != 0;
  switch (modifier) {
    case kScHwModNegate: return isInt ? 0u - value : value ^ kSign;
    case kScHwModAbs:
      // Negation wraps, so 0x80000000 stays as it is.
      if (isInt) return int32_t(value) >= 0 ? value : 0u - value;
      return value & ~kSign;
    case kScHwModNegAbs:
      if (isInt) return int32_t(value) >= 0 ? 0u - value : value;
      return value | kSign;
    default: return value;
  }
}

void scApplySourceModifier4(uint32_t lanes[4], uint32_t modifier, uint32_t integer) {
  for (uint32_t i = 0; i < 4; ++i) lanes[i] = scApplySourceModifier(lanes[i], modifier, integer);
}

void scApplyResultScale(uint32_t lanes[4], uint32_t scaleCode) {
  // Codes 1 to 3 give 2^code and 12 to 15 give 2^(code - 16), so 12 is 1/16. Other codes leave the
  // lanes' bits untouched.
  float factor = 0.0f;
  switch (scaleCode) {
    case 1: factor = 2.0f; break;
    case 2: factor = 4.0f; break;
    case 3: factor = 8.0f; break;
    case 12: factor = 0.0625f; break;
    case 13: factor = 0.125f; break;
    case 14: factor = 0.25f; break;
    case 15: factor = 0.5f; break;
    default: return;
  }
  for (uint32_t i = 0; i < 4; ++i) lanes[i] = b(f(lanes[i]) * factor);
}

void scApplyResultModifier(uint32_t lanes[4], uint32_t modifierBits, uint32_t integer) {
  for (uint32_t i = 0; i < 4; ++i) {
    float x = f(lanes[i]);
    if (!integer && (modifierBits & kScDestSaturate)) {
      // The negated tests send a NaN to 0 and turn -0.0 into +0.0.
      if (!(x > 0.0f))
        lanes[i] = 0;
      else if (!(x < 1.0f))
        lanes[i] = 0x3f800000u;
      // Reloaded so that bias-and-scale works on the clamped value: 1.75 becomes 1.0, then (1.0 -
      // 0.5) * 2 = 1.0.
      x = f(lanes[i]);
    }
    if (modifierBits & kScDestBiasScale) {
      const float d = x - 0.5f;
      lanes[i] = b(d * 2.0f);
    }
  }
}

// Returns 0 on success and 1 when nothing was folded, the reverse of scEvaluateHwOpcode. A copied
// move replaces the whole operand, a computed value just its lanes, and *result is not written on
// a return of 1.
uint32_t scEvaluateInstruction(const ScInstruction* n, ScOperand* result) {
  if (!n || !result) return 1;
  const uint32_t opcode = n->opcode;
  const ScOperand& s0 = n->src[0];
  // A plain move of a constant-buffer register: the result is that operand.
  if ((opcode == kMov || opcode == kFmov) && s0.modifier == kScHwModNone &&
      s0.kind != kScKindFixed62 && n->dst.kind != kScKindFixed62 &&
      (opcode == kFmov ? scDestScaleCode(*n) == 0
                       : (s0.kind == kScKindPredicate || n->dst.kind != kScKindPredicate))) {
    // Saturate and bias-and-scale change the value: such a move is no copy.
    const uint32_t mods = scDestModifierBits(*n);
    // A predicated move may not execute, so its source cannot stand in for it. A move that fails
    // these tests goes on to the immediate path.
    if ((mods == 0 || mods == 2) && !(n->passFlags1 & kScKeepInstruction) &&
        !n->predicates[3].predUsed && s0.kind == kScKindConstant) {
      *result = s0;
      return 0;
    }
  }
  uint32_t count = scOpcodeSourceCount(opcode);
  // MOVIMM carries its value in source 0, which its word does not count.
  if (opcode == kMovImm) count = 1;
  // src has three rows, while the opcode word can count four sources.
  if (count > 3) return 1;
  uint32_t src[3][4] = {};
  // The two conversions change type between input and output, so each side has its own flag:
  // kFxtfl reads integers, kFltfx writes them.
  const uint32_t intIn = (opcode == kFxtfl || (opcode & kIntegerModifiers)) ? 1 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (n->src[i].kind != kScKindImmediate) return 1;
    for (uint32_t l = 0; l < 4; ++l) src[i][l] = n->src[i].reg;
    scApplySourceModifier4(src[i], n->src[i].modifier, intIn);
  }
  uint32_t lanes[4] = {};
  if (!scEvaluateHwOpcode(opcode, n->isSigned() ? 1 : 0, n->condition, n->srcShift, lanes, src))
    return 1;
  const uint32_t intOut = (opcode == kFltfx || (opcode & kIntegerModifiers)) ? 1 : 0;
  // Scaling comes before saturation: 0.75 scaled by 2 and then saturated gives 1.0, while the
  // other order would give 1.5.
  scApplyResultScale(lanes, scDestScaleCode(*n));
  scApplyResultModifier(lanes, scDestModifierBits(*n), intOut);
  std::memcpy(scOperandLanes(*result), lanes, sizeof lanes);
  return 0;
}
