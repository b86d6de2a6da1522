// The surface format table: one row of properties per hardware format code
// 0-135, and the bits per element of each code, read directly by the layout,
// the companion rules, the views and the blit, copy and clear code.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCilFormatCount = 136;

struct CilFormatInfo {
  uint32_t copyFormat;  // same element size, for bit-exact copies and typeless resources
  uint32_t altFormat;   // a second code used by the blit code, 0 for none
  uint32_t depthClass;  // low 4 bits: depth format class, 0 for colour formats
  uint8_t channelMask;  // bit 0 R, 1 G, 2 B, 3 A
  uint8_t hasChannels;
  uint8_t blockCompressed;
  uint8_t packed422;
  uint8_t rgb96;
  uint8_t unorm;
  uint8_t snorm;
  uint8_t srgb;
  uint8_t hasAlpha;
  uint8_t compressible;
  uint8_t packClass;  // 0-3; 1 selects the packed slice layout
  uint8_t typeless;
};

// The row of a code (code 0's row for a code outside the table).
const CilFormatInfo& cilFormatInfo(uint32_t code);
// Bits of one element (of one 4x4 block / 16 for block-compressed codes).
uint32_t cilFormatBits(uint32_t code);
// The views' normalisation group: 1 unsigned-normalised, 2 signed-normalised, 0 other.
uint32_t cilFormatNormGroup(uint32_t code);
// The alpha column and the channel-mask column of a code.
uint32_t cilFormatHasAlpha(uint32_t code);
uint32_t cilFormatChannelMask(uint32_t code);
