// Field reads of the 64-bit hardware instruction word for tests: the same
// field decoder the encoder and the word lister use, under short names.
#pragma once

#include <cstdint>

#include "shaderbackend/isa/hw_word.h"

namespace hwword {

namespace f = schw::field;

// A raw bit range, for fields without a name of their own.
constexpr uint64_t bits(uint64_t w, unsigned lo, unsigned width) {
  return scHwGet(w, ScHwField{lo, width});
}
constexpr int32_t branchOffset18(uint64_t w) { return scHwGetSigned(w, f::kBranchOffset); }
constexpr int32_t jumpOffset32(uint64_t w) { return int32_t(scHwGet(w, f::kImmediate32)); }
constexpr uint32_t opcodeKey(uint64_t w) { return scHwWordKey(w); }
constexpr uint32_t immediate16(uint64_t w) { return scHwGet(w, f::kImmediate16); }
constexpr uint32_t scale(uint64_t w) { return scHwGet(w, f::kDestSuffix); }
constexpr uint32_t sourceC(uint64_t w) { return scHwGet(w, f::kSrc2Reg); }
constexpr uint32_t sourceAReg(uint64_t w) { return scHwGet(w, f::kSrc0Reg); }
constexpr uint32_t sourceBReg(uint64_t w) { return scHwGet(w, f::kSrc1Reg); }
constexpr uint32_t destReg(uint64_t w) { return scHwGet(w, f::kDestReg); }
constexpr uint32_t destFile(uint64_t w) { return scHwGet(w, f::kDestBank); }
constexpr bool saturate(uint64_t w) { return scHwGet(w, f::kSaturate); }
constexpr bool signFlag(uint64_t w) { return scHwGet(w, f::kSign); }
constexpr uint32_t condition(uint64_t w) { return scHwGet(w, f::kCondition); }
constexpr uint32_t spanCount(uint64_t w) { return scHwGet(w, f::kDelaySlots); }
constexpr uint32_t branchField(uint64_t w) { return scHwGet(w, f::kBranchField); }
constexpr uint32_t resourceNumber(uint64_t w) { return scHwGet(w, f::kSamplerResource); }
constexpr uint32_t samplerNumber(uint64_t w) { return scHwGet(w, f::kSamplerSampler); }
constexpr uint32_t writeMask(uint64_t w) { return scHwGet(w, f::kSamplerWriteMask); }
constexpr uint32_t repeatCode(uint64_t w) { return scHwGet(w, f::kRepeat); }
constexpr uint32_t reductionOp(uint64_t w) { return scHwGet(w, f::kReduction); }

}  // namespace hwword
