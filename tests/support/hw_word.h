// Field reads of the 64-bit hardware instruction word for tests.
#pragma once

#include <cstdint>

namespace hwword {

constexpr uint64_t bits(uint64_t w, unsigned lo, unsigned width) {
  return w >> lo & ((1ull << width) - 1);
}
constexpr int32_t signExtend(uint64_t v, unsigned width) {
  return int32_t(uint32_t(v << (32 - width))) >> (32 - width);
}
constexpr int32_t branchOffset18(uint64_t w) { return signExtend(bits(w, 12, 18), 18); }
constexpr int32_t jumpOffset32(uint64_t w) { return int32_t(uint32_t(bits(w, 0, 32))); }
constexpr uint32_t opcodeKey(uint64_t w) {
  return uint32_t(bits(w, 32, 8) | bits(w, 50, 5) << 8);
}
constexpr uint32_t immediate16(uint64_t w) { return uint32_t(bits(w, 12, 16)); }
constexpr uint32_t scale(uint64_t w) { return uint32_t(bits(w, 24, 2)); }
constexpr uint32_t sourceC(uint64_t w) { return uint32_t(bits(w, 32, 8)); }
constexpr uint32_t sourceAReg(uint64_t w) { return uint32_t(bits(w, 0, 8)); }
constexpr uint32_t sourceBReg(uint64_t w) { return uint32_t(bits(w, 12, 8)); }
constexpr uint32_t destReg(uint64_t w) { return uint32_t(bits(w, 40, 8)); }
constexpr uint32_t destFile(uint64_t w) { return uint32_t(bits(w, 48, 2)); }
constexpr bool saturate(uint64_t w) { return bits(w, 31, 1); }
constexpr bool signFlag(uint64_t w) { return bits(w, 30, 1); }
constexpr uint32_t condition(uint64_t w) { return uint32_t(bits(w, 25, 3)); }
constexpr uint32_t spanCount(uint64_t w) { return uint32_t(bits(w, 40, 5)); }
constexpr uint32_t branchField(uint64_t w) { return uint32_t(bits(w, 45, 3)); }
constexpr uint32_t resourceNumber(uint64_t w) { return uint32_t(bits(w, 16, 8)); }
constexpr uint32_t samplerNumber(uint64_t w) { return uint32_t(bits(w, 24, 8)); }
constexpr uint32_t writeMask(uint64_t w) { return uint32_t(bits(w, 12, 4)); }
constexpr uint32_t repeatCode(uint64_t w) { return uint32_t(bits(w, 60, 2)); }
constexpr uint32_t reductionOp(uint64_t w) { return uint32_t(bits(w, 32, 4)); }

}  // namespace hwword
