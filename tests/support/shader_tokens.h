// Token programs for tests of the hardware shader objects: a version token,
// the comment block the stand-in compile takes the code and register counts
// from, and the end token.
#pragma once

#include <cstdint>
#include <vector>

namespace qmtest {

inline constexpr uint32_t kVertexVersion20 = 0xFFFE0200;
inline constexpr uint32_t kGeometryVersion40 = 0xFFFD0400;
inline constexpr uint32_t kPixelVersion14 = 0xFFFF0104;
inline constexpr uint32_t kTokenEnd = 0x0000FFFF;
inline constexpr uint32_t kCodeTag = 0x43534D51;  // 'QMSC'

// {version, 0xFFFE | n << 16, tag, T, U, code..., end}.
inline std::vector<uint32_t> tokenProgram(uint32_t version, const std::vector<uint32_t>& code,
                                          uint32_t registersT = 0, uint32_t registersU = 0) {
  std::vector<uint32_t> t = {version, 0xFFFEu | uint32_t(3 + code.size()) << 16, kCodeTag,
                             registersT, registersU};
  t.insert(t.end(), code.begin(), code.end());
  t.push_back(kTokenEnd);
  return t;
}

inline uint32_t tokenBytes(const std::vector<uint32_t>& t) { return uint32_t(t.size() * 4); }

}  // namespace qmtest
