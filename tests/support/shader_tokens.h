// Token programs for tests of the hardware shader objects: a version token,
// the comment block the stand-in compile takes the code and register counts
// from, optionally a block of signature entries, and the end token.
#pragma once

#include <cstdint>
#include <vector>

namespace qmtest {

inline constexpr uint32_t kVertexVersion20 = 0xFFFE0200;
inline constexpr uint32_t kGeometryVersion40 = 0xFFFD0400;
inline constexpr uint32_t kPixelVersion14 = 0xFFFF0104;
inline constexpr uint32_t kTokenEnd = 0x0000FFFF;
inline constexpr uint32_t kCodeTag = 0x43534D51;       // 'QMSC'
inline constexpr uint32_t kSignatureTag = 0x47534D51;  // 'QMSG'

// {version, 0xFFFE | n << 16, tag, T, U, code..., end}.
inline std::vector<uint32_t> tokenProgram(uint32_t version, const std::vector<uint32_t>& code,
                                          uint32_t registersT = 0, uint32_t registersU = 0) {
  std::vector<uint32_t> t = {version, 0xFFFEu | uint32_t(3 + code.size()) << 16, kCodeTag,
                             registersT, registersU};
  t.insert(t.end(), code.begin(), code.end());
  t.push_back(kTokenEnd);
  return t;
}

// One signature entry of the stand-in compile's signature block.
struct SignatureRow {
  uint32_t output;  // 0 input, 1 output
  uint32_t reg, component, flags, usage, usageIndex, location;
};

// A token program with a signature block after the code block.
inline std::vector<uint32_t> tokenProgram(uint32_t version, const std::vector<uint32_t>& code,
                                          const std::vector<SignatureRow>& signature) {
  std::vector<uint32_t> t = tokenProgram(version, code);
  t.pop_back();
  t.push_back(0xFFFEu | uint32_t(1 + 7 * signature.size()) << 16);
  t.push_back(kSignatureTag);
  for (const SignatureRow& r : signature)
    t.insert(t.end(), {r.output, r.reg, r.component, r.flags, r.usage, r.usageIndex, r.location});
  t.push_back(kTokenEnd);
  return t;
}

inline uint32_t tokenBytes(const std::vector<uint32_t>& t) { return uint32_t(t.size() * 4); }

}  // namespace qmtest
