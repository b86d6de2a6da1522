// Look-ups in the generated surface format table.
#include "hwlayer/formats.h"

#include <array>
#include <initializer_list>

#include "hwlayer_gen/format_table.h"

namespace {

// Out-of-table codes read code 0's row, so a bad code never indexes past it.
constexpr uint32_t rowOf(uint32_t code) { return code < kCilFormatCount ? code : 0; }

// The views' normalisation groups: a list of their own, not the unorm and
// snorm columns (the unsigned group also holds depth, stencil and sRGB codes,
// and leaves code 87 out).
constexpr std::array<uint8_t, kCilFormatCount> kNormGroup = [] {
  std::array<uint8_t, kCilFormatCount> g{};
  for (uint32_t c : {11, 24, 28, 29, 35, 45, 46, 49, 55, 56, 61, 65, 66, 68, 69, 80, 81, 82, 83,
                     84, 85, 86, 88, 89, 91, 92, 117, 135})
    g[c] = 1;
  for (uint32_t c : {13, 31, 37, 51, 58, 63, 106, 107}) g[c] = 2;
  return g;
}();

}  // namespace

const CilFormatInfo& cilFormatInfo(uint32_t code) { return kCilFormatTable.rows[rowOf(code)]; }
uint32_t cilFormatBits(uint32_t code) { return kCilFormatTable.bits[rowOf(code)]; }
uint32_t cilFormatNormGroup(uint32_t code) { return kNormGroup[rowOf(code)]; }
uint32_t cilFormatHasAlpha(uint32_t code) { return cilFormatInfo(code).hasAlpha; }
uint32_t cilFormatChannelMask(uint32_t code) { return cilFormatInfo(code).channelMask; }
