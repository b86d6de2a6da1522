// The pixel programs of the pixel-buffer transfers: which program and buffer
// view format a GL format and type take (the swizzle code), the export class
// that a target format needs, the program images by code, and the words of a
// program that each transfer sets before it uploads its own copy.
#pragma once

#include <cstdint>

// One program image: its machine words and its size in bytes.
struct HwPixelProgram {
  const uint32_t* words;
  uint32_t bytes;
};

inline constexpr uint32_t kHwUploadProgramCount = 12;    // codes 0-11
inline constexpr uint32_t kHwReadbackProgramCount = 16;  // codes 0-15
// The largest program of either table, in bytes.
inline constexpr uint32_t kHwPixelProgramMaxBytes = 256;

// The swizzle code and buffer-view format of a GL format and type; false
// (and 0, 0) for a pair that no program converts.
bool __glQ7ExcChooseSwizzle(uint32_t format, uint32_t type, uint32_t* code, uint32_t* viewFormat);
// The export class of a hardware format code (0-5).
uint32_t __glQ7ExcExportClass(uint32_t format);
// The program of a code, or null for a code the table has no row for (the
// depth codes 12-15 have no upload program).
const HwPixelProgram* __glQ7ExcUploadProgram(uint32_t code);
const HwPixelProgram* __glQ7ExcReadbackProgram(uint32_t code);

// Sets the words of an upload program copy for the target rectangle
// (x0, y0)-(x1, y1), y1 < y0 for a bottom-up rectangle, and the byte offset
// of the first pixel in the buffer.
void __glQ7ExcPatchUploadProgram(uint32_t* words, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 uint32_t offset);
// Sets the words of a read-back program copy for the source columns x0..x1
// and the first row y0 of a source `sourceHeight` rows high.
void __glQ7ExcPatchReadbackProgram(uint32_t* words, int32_t x0, int32_t x1, int32_t y0,
                                   uint32_t sourceHeight);

// Program words that the transfers set.
inline constexpr uint32_t kHwUploadWordX = 2;       // -x0
inline constexpr uint32_t kHwUploadWordY = 10;      // -y0, or y0 - 1 bottom-up
inline constexpr uint32_t kHwUploadWordYMode = 11;  // operand modifier of the y step
inline constexpr uint32_t kHwUploadWordWidth = 14;  // x1 - x0
inline constexpr uint32_t kHwUploadWordOffset = 20;
inline constexpr uint32_t kHwUploadYModeTopDown = 0x007C0100u;
inline constexpr uint32_t kHwReadbackWordWidth = 4;  // x1 - x0
inline constexpr uint32_t kHwReadbackWordX = 16;     // bits 12-27: x0
inline constexpr uint32_t kHwReadbackWordRow = 20;   // the source row of y0, bottom-up
