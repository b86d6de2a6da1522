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

}  // namespace hwword
