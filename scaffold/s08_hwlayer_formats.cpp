// The surface format table, until it is built: every code answers code 0's
// row (no channels, not compressed) with 8 bits per element.
#include "hwlayer/formats.h"

const CilFormatInfo& cilFormatInfo(uint32_t) {
  static constexpr CilFormatInfo kNone{};
  return kNone;
}
uint32_t cilFormatBits(uint32_t) { return 8; }
uint32_t cilFormatNormGroup(uint32_t) { return 0; }
