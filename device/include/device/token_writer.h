// The token program writer of the legacy shader translators: a buffer sized
// from the shader version, with a declaration area and an instruction area.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

struct TokenProgramWriter {
  uint32_t versionToken;  // 0 for a kind that is neither vertex nor fragment
  uint8_t* buffer;        // from the GL context's allocator
  uint32_t* cursors[3];   // instruction cursors
  uint32_t declarationBytes;
  uint32_t instructionBytes;
  uint32_t* tokenStart;
  uint32_t instructionCapacity;  // slots
  uint32_t registerCounts[2];
  uint32_t declarationCapacity;  // slots
  uint32_t slotSize;             // bytes
  uint32_t kind;                 // 2 or 4 vertex, 3 or 5 fragment
  uint32_t callerWord;
  uint32_t counters[2];
  uint32_t bufferSize;
};

// Sets the writer up for the kind and version and allocates its buffer; the
// instruction area, or null when the allocation fails (the writer then holds
// no buffer).
uint32_t* __glQ7ExcBeginTokenProgram(GLContext* gc, HwContext* hwc, TokenProgramWriter* writer,
                                     uint32_t major, uint32_t minor, uint32_t kind,
                                     uint32_t callerWord);

// Encodes four EXT_vertex_shader swizzle values into three select words
// (positive, negative, constant: two bits per component at bit 2k) and three
// component masks (bit k), cleared first: 1 when all four are valid, 0 at the
// first invalid one (the components before it are written).
uint32_t __glQ7ExcEncodeSwizzleEXT(uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                                   uint32_t selects[3], uint32_t masks[3]);
