// Packets of the two-dimensional engine, written into the 3D engine's command
// buffer: rectangle fills, copies and inline writes, inline buffer writes and
// buffer copies. Each builder copies the device's template to the cursor,
// patches it, registers its addresses and advances the cursor. A size, pitch
// or offset that a packet field cannot hold is refused with kStatusFailure
// before anything is written; the cursor then stays where it was.
#pragma once

#include <cstdint>

#include "platform/hwdevice.h"
#include "platform/mm.h"

// Packet lengths in dwords and their header words.
inline constexpr uint32_t kCil2dFillDwords = 22;
inline constexpr uint32_t kCil2dCopyDwords = 25;
inline constexpr uint32_t kCil2dInlineDwords = 18;
inline constexpr uint32_t kCil2dBufferWriteDwords = 18;
inline constexpr uint32_t kCil2dBufferCopyDwords = 25;
inline constexpr uint32_t kCil2dFillHeader = 0x8C010015u;
inline constexpr uint32_t kCil2dCopyHeader = 0x8C020018u;
inline constexpr uint32_t kCil2dInlineHeader = 0x8C030011u;
inline constexpr uint32_t kCil2dBufferWriteHeader = 0x8C040011u;
inline constexpr uint32_t kCil2dBufferCopyHeader = 0x8C050018u;
// Dword 17 of the inline packets: this word with the data dwords in bits 0-25.
inline constexpr uint32_t kCil2dDataHeader = 0xA8000000u;
inline constexpr uint32_t kCil2dDataLengthMask = 0x03FFFFFFu;
inline constexpr uint32_t kCil2dTailWords = 3;

// Relocation types of the packets' addresses.
inline constexpr uint32_t kCil2dSourceRelocation = 1;
inline constexpr uint32_t kCil2dDestinationRelocation = 2;

// Video memory a packet addresses: the allocation, the base offset of the
// sub-resource in it and the sub-resource's hardware format code.
struct CilSurfaceEntry {
  __SvcAllocation* allocation;
  uint32_t baseOffset;
  uint32_t format;
};

inline constexpr uint8_t kCilOperandSystemMemory = 0x01;
inline constexpr uint8_t kCilOperandTiled = 0x02;
inline constexpr uint8_t kCilOperandPowerOfTwoTiles = 0x04;
inline constexpr uint8_t kCilOperandColourKeyed = 0x10;

// One side of a rectangle transfer.
struct CilSurfaceOperand {
  const CilSurfaceEntry* entry;  // null for CPU data
  uint32_t offset;               // bytes added to the entry's base
  const void* data;              // the CPU data when entry is null
  uint8_t flags;                 // kCilOperand*
  uint32_t x, y;                 // origin in elements and rows
  uint32_t bitsPerElement;
  uint32_t width, height;  // pitch of the surface in elements and rows
  uint32_t tileWidth, tileHeight;
  uint32_t colourKey;
};

// The pieces of CPU data of an inline buffer write: count equal pieces, a
// null source giving zeros. Each offset word (when given) grows by the
// packet's length in bytes, so that it counts from the packet's start.
struct CilBufferPieces {
  const void* const* sources;
  uint32_t* offsets;
  uint32_t count;
};

// A linear transfer; offsets and size in bits.
struct CilLinearTransfer {
  const CilSurfaceEntry* destination;
  uint32_t destinationOffsetBits;
  const CilSurfaceEntry* source;
  uint32_t sourceOffsetBits;
  const CilBufferPieces* pieces;
  uint32_t sizeBits;
};

// The templates and tail words of device set-up.
void cilInit2dTemplates(HwDevice* device);

// The 20-bit pitch code of an operand with its flag byte (bits 3 and 5), and
// the 7-bit element format code of a size. False when the code cannot hold
// the pitch.
bool cil2dPitchCode(const CilSurfaceOperand& operand, uint32_t* code, uint8_t* flags);
uint32_t cil2dFormatCode(uint32_t bitsPerElement);

// The rectangle packets; width and height of the rectangle in elements and
// rows, flagA the packet's flag a. The tail words are the caller's.
uint32_t cilWrite2dFill(HwDevice* device, const CilSurfaceOperand* destination, uint32_t width,
                        uint32_t height, uint32_t flagA, uint32_t value, uint32_t mask,
                        uint32_t** cursor);
uint32_t cilWrite2dCopy(HwDevice* device, const CilSurfaceOperand* destination,
                        const CilSurfaceOperand* source, uint32_t width, uint32_t height,
                        uint32_t flagA, uint32_t mask, uint32_t** cursor);
// The packet followed by the source's CPU data, padded to whole dwords.
uint32_t cilWrite2dInline(HwDevice* device, const CilSurfaceOperand* destination,
                          const CilSurfaceOperand* source, uint32_t width, uint32_t height,
                          uint32_t flagA, uint32_t mask, uint32_t** cursor);
// The inline buffer write: the packet, the pieces, the null patch and the
// tail words. The destination offset and the size are whole dwords.
uint32_t cilSetupBufferDescriptor(HwDevice* device, const CilLinearTransfer* transfer,
                                  uint32_t** cursor);
// The bytes of a width x height rectangle of a CPU operand packed row after
// row (false when its elements are not whole bytes), and the packing.
bool cilRectangleBytes(const CilSurfaceOperand& s, uint32_t width, uint32_t height,
                       uint64_t* bytes);
void cilPackRectangle(const CilSurfaceOperand& s, uint32_t width, uint32_t height, uint8_t* out);
// The buffer copy: the packet, its null patches and the tail words.
uint32_t cilWrite2dBufferCopy(HwDevice* device, const CilLinearTransfer* transfer,
                              uint32_t** cursor);

// Fills a rectangle of the destination: at the cursor, or in a command of its
// own when cursor is null (0x80000008 when none can be opened).
uint32_t cil2dFill(HwDevice* device, const CilSurfaceOperand* destination, uint32_t width,
                   uint32_t height, uint32_t flagA, uint32_t value, uint32_t mask,
                   uint32_t** cursor);
// Flushes the caches after two-dimensional work, with a fence of engine 4
// when fence is non-zero; at the cursor or in a command of its own.
uint32_t cil2dFlush(HwDevice* device, uint32_t fence, uint32_t** cursor);
