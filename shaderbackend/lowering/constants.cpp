// Constant encodings: which 32-bit constants a source operand can name
// from the predefined-constant bank, and the signed 4.8 fixed-point form of
// an immediate level of detail.
#include <cstring>

#include "shaderbackend/lowering/emitters.h"

namespace {

// The float ALU keys FADD to FCMP and, with bit 10, FRC to FPTF; and the
// keys up to 0x200 (FMAD, FMAD2, SEL): these read negated constants.
bool acceptsNegatedConstants(uint32_t key) {
  const uint32_t k = key & 0xFFFF;
  const uint32_t alu = k & 0xFBFF;
  return (alu >= 0x800 && alu <= 0x806) || k <= 0x200;
}

}  // namespace

int scIsPredefinedConstant(uint32_t key, uint32_t value) {
  switch (value) {
    case 0u: case 1u: case 0xFFFFFFFFu:
    case 0x3E800000u: case 0x3F000000u: case 0x3F800000u: case 0x40000000u: case 0x40800000u:
      return 1;
    case 0x80000000u: case 0xBE800000u: case 0xBF000000u: case 0xBF800000u: case 0xC0000000u:
    case 0xC0800000u:
      return acceptsNegatedConstants(key) ? 1 : 0;
    default:
      return 0;
  }
}

int32_t scFloatToFixed4_8(float x) {
  uint32_t bits;
  memcpy(&bits, &x, sizeof bits);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const bool negative = bits >> 31;
  const uint32_t exponentBits = magnitude >> 23;
  const uint32_t mantissa = magnitude & 0x7FFFFFu;
  if (exponentBits == 0xFF && mantissa != 0) return 0;  // NaN
  if (!negative && magnitude > 0x417FEFFFu) return 4095;
  if (negative && magnitude > 0x417FFFFFu) return -4096;
  const int32_t e = int32_t(exponentBits) - 127;
  if (e < -9) return 0;
  // x * 256 = (mantissa with its leading one) >> (15 - e), rounded to the
  // nearest integer, ties to even, on the two's-complement value.
  int32_t m = int32_t(mantissa | 0x800000u);
  if (negative) m = -m;
  const uint32_t s = uint32_t(15 - e);  // 11 to 24
  const int32_t d = int32_t(1) << s;
  if ((m & d) != 0 || (m & (d - 1)) > d / 2) m += d / 2;
  return m >> s;
}
