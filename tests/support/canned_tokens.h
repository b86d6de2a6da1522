// Token programs that carry their code, register counts and signature
// entries in blocks the scaffolded code output takes them from: a version
// token, the code block, optionally a block of signature entries, and the
// end (SM1-3 comment blocks and end token, or SM4/5 customData blocks and a
// ret). Only the capture tests whose layouts rest on partly written output
// registers use them; the other tests compile real programs.
#pragma once

#include <cstdint>
#include <vector>

#include "shader_tokens.h"

namespace qmtest {

inline constexpr uint32_t kCodeTag = 0x43534D51;       // 'QMSC'
inline constexpr uint32_t kSignatureTag = 0x47534D51;  // 'QMSG'

// Programs of shader model 4 and later are SM4/5 token programs: their
// version token, a length token, the blocks as customData of class 0, and a
// ret. The version here names them by the back end's version word.
inline bool isModel4(uint32_t version) { return (version >> 8 & 0xFF) >= 4; }
inline uint32_t sm4VersionToken(uint32_t version) {
  const uint32_t type = 0xFFFFu - (version >> 16);  // 0 pixel, 1 vertex, 2 geometry, ...
  return type << 16 | (version >> 8 & 15) << 4 | (version & 15);
}
inline constexpr uint32_t kSm4CustomData = 0x35;  // class 0
inline constexpr uint32_t kSm4Ret = 0x3E | 1u << 24;

// One block holding `payload`: a comment (SM1-3) or customData (SM4/5).
inline void appendBlock(std::vector<uint32_t>& t, bool model4, const std::vector<uint32_t>& payload) {
  if (model4) {
    t.push_back(kSm4CustomData);
    t.push_back(uint32_t(payload.size() + 2));
  } else {
    t.push_back(0xFFFEu | uint32_t(payload.size()) << 16);
  }
  t.insert(t.end(), payload.begin(), payload.end());
}
inline void finishProgram(std::vector<uint32_t>& t, bool model4) {
  if (model4) {
    t.push_back(kSm4Ret);
    t[1] = uint32_t(t.size());
  } else {
    t.push_back(kTokenEnd);
  }
}

// {version, 0xFFFE | n << 16, tag, T, U, code..., end}, or its SM4/5 form.
inline std::vector<uint32_t> tokenProgram(uint32_t version, const std::vector<uint32_t>& code,
                                          uint32_t registersT = 0, uint32_t registersU = 0) {
  const bool model4 = isModel4(version);
  std::vector<uint32_t> t;
  if (model4)
    t = {sm4VersionToken(version), 0};
  else
    t = {version};
  std::vector<uint32_t> payload = {kCodeTag, registersT, registersU};
  payload.insert(payload.end(), code.begin(), code.end());
  appendBlock(t, model4, payload);
  finishProgram(t, model4);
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
  const bool model4 = isModel4(version);
  std::vector<uint32_t> t = tokenProgram(version, code);
  t.pop_back();
  std::vector<uint32_t> payload = {kSignatureTag};
  for (const SignatureRow& r : signature)
    payload.insert(payload.end(), {r.output, r.reg, r.component, r.flags, r.usage, r.usageIndex, r.location});
  appendBlock(t, model4, payload);
  finishProgram(t, model4);
  return t;
}

}  // namespace qmtest
