// glBitmap on the GPU: the monochrome-expansion blit of the two-dimensional
// engine, and the textured quad drawn through the context's own GL entries
// for everything that blit cannot do. Slot 10 of the device table
// (__glQ7ExcBitmap) is declared with the device table.
#pragma once

#include <cstdint>

struct GLContext;

// Draws a tightly packed bitmap (rows of (width + 7) / 8 bytes, most
// significant bit first) at the raster position with the two-dimensional
// engine. Negative when it cannot (the caller draws the textured quad
// instead), 0 when the bitmap lies wholly outside the clip rectangle
// (nothing is drawn), positive once the packet is written.
int32_t __glQ7ExcBitmap2D(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                          float xorig, float yorig);

// The packet's fixed words.
inline constexpr uint32_t kHwBitmapAddressHeader = 0x3000044Cu;
inline constexpr uint32_t kHwBitmapDescriptorHeader = 0x30000450u;
inline constexpr uint32_t kHwBitmapMaskHeader = 0x30000410u;
inline constexpr uint32_t kHwBitmapClipOriginHeader = 0x30000400u;
inline constexpr uint32_t kHwBitmapClipEndHeader = 0x30000404u;
inline constexpr uint32_t kHwBitmapColourHeader = 0x30000424u;
inline constexpr uint32_t kHwBitmapExpandCommand = 0xBDCC3170u;
inline constexpr uint32_t kHwBitmapDataHeader = 0xC0000000u;
inline constexpr uint32_t kHwBitmapDataLengthMask = 0x03FFFFFFu;
inline constexpr uint32_t kHwBitmapPacketDwords = 18;  // before the rows
inline constexpr uint32_t kHwBitmapCommandSpare = 75;  // requested beyond the rows

// The destination descriptor of the packet.
inline constexpr uint32_t kHwBitmapDescriptorFormatShift = 20;  // bits 20-26
inline constexpr uint32_t kHwBitmapDescriptorTiled = 1u << 27;
inline constexpr uint32_t kHwBitmapDescriptorPowerOfTwo = 1u << 29;

// The built-in constants the bitmap pixel program reads while the textured
// quad is drawn: the bitmap's origin and the target height, as floats.
inline constexpr uint32_t kHwBuiltinBitmapOriginX = 20;
inline constexpr uint32_t kHwBuiltinBitmapOriginY = 21;
inline constexpr uint32_t kHwBuiltinBitmapHeight = 22;
inline constexpr uint8_t kHwBuiltinBitmapChanged = 0x08;

// The bitmap bit of the output-enable image.
inline constexpr uint32_t kHwOutputEnableBitmap = 0x01;
