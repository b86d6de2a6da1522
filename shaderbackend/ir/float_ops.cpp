// The single-precision operations of constant folding. The rounding
// operations go through a 32-bit signed integer as the hardware's do; a
// value of magnitude 2^31 or more is already integral and comes back as it
// is, so no conversion is ever asked of an integer that cannot hold it.
#include <bit>
#include <cmath>

#include "platform/glmath.h"
#include "shaderbackend/ir/float_ops.h"

namespace {

constexpr float kTwo31 = 2147483648.0f;
constexpr float kTwo32 = 4294967296.0f;
constexpr float kLn2 = 0.6931472f;
constexpr uint32_t kPlusInfinity = 0x7F800000u, kMinusInfinity = 0xFF800000u;

bool isNanBits(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu); }

// Truncation through int32 of a finite v, or v itself when int32 cannot
// hold it (such a float is integral).
float throughInt32(float v) {
  if (!(v >= -kTwo31 && v < kTwo31)) return v;
  return float(int32_t(v));
}

}  // namespace

float scRoundNearestF(float x) {
  if (!std::isfinite(x)) return x;
  if (!(x > -kTwo31 && x < kTwo31)) return x;
  // Halves round away from zero. Adding 0.5 in single precision would round
  // 0.49999997 up to 1 and odd integers above 2^23 to the next even one.
  return throughInt32(std::round(x));
}

float scTruncF(float x) {
  if (!std::isfinite(x)) return x;
  return throughInt32(x);
}

float scCeilF(float x) {
  if (!std::isfinite(x)) return x;
  return throughInt32(std::ceil(x));
}

float scFloorF(float x) {
  if (!std::isfinite(x)) return x;
  return throughInt32(std::floor(x));
}

uint32_t scExp2F(uint32_t bits) {
  if (bits == kPlusInfinity) return kPlusInfinity;
  if (bits == kMinusInfinity) return 0;
  if (isNanBits(bits)) return bits;
  __glQ7InitMathTable();
  return std::bit_cast<uint32_t>(__glQ7MathTable.pow(2.0f, std::bit_cast<float>(bits)));
}

uint32_t scSqrtF(uint32_t bits) {
  if (isNanBits(bits)) return bits;
  // A negative input gives the C library's NaN.
  return std::bit_cast<uint32_t>(std::sqrt(std::bit_cast<float>(bits)));
}

uint32_t scLog2F(uint32_t bits) {
  if (isNanBits(bits)) return bits;
  return std::bit_cast<uint32_t>(std::log(std::bit_cast<float>(bits)) / kLn2);
}

uint32_t scFlushDenormF(uint32_t bits) {
  if ((bits & 0x7F800000u) == 0 && (bits & 0x7FFFFFu)) return bits & 0x80000000u;
  return bits;
}

uint32_t scIsNanF(float x) { return isNanBits(std::bit_cast<uint32_t>(x)) ? 1 : 0; }

uint32_t scFloatToIntSat(float x) {
  if (std::isnan(x)) return 0;
  if (x <= -kTwo31) return 0x80000000u;
  if (x >= kTwo31) return 0x7FFFFFFFu;
  return uint32_t(int32_t(x));
}

uint32_t scFloatToUintSat(float x) {
  if (std::isnan(x) || x < 0.0f) return 0;
  if (x >= kTwo32) return 0xFFFFFFFFu;
  return uint32_t(x);
}
