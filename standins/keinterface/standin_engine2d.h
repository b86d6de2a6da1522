// The stand-in GPU's two-dimensional engine, shared by the submission code
// and the test control that exposes its tiled addressing.
#pragma once

#include <cstdint>
#include <vector>

#include "standin_state.h"

namespace qmsi {

// One side of a rectangle as a packet describes it: its buffer object and
// byte offset (from the address patch), element size, and pitch: bytes per
// row when linear; tiles per row and column, or log2 of the width and
// height (power-of-two tiles), when tiled.
struct Surface2d {
  Bo* bo = nullptr;
  uint64_t base = 0;
  uint32_t pitchCode = 0;
  uint8_t flags = 0;  // bit 3 tiled, bit 5 power-of-two tiles
  uint32_t bytes = 0;
  bool tiled = false;
  // Tiled surfaces: the tile and surface size in elements, and how the
  // level is addressed (tiles per row, or for a level smaller than a tile
  // log2 of its smaller side with bit 3 set when that is the width).
  uint32_t tileWidthShift = 0, tileHeightShift = 0;
  uint32_t width = 0, height = 0;
  bool small = false;
  uint32_t tileInfo = 0;

  // Byte offset in the object of element (x, y).
  uint64_t at(uint32_t x, uint32_t y) const;
};

struct EngineOp {
  uint32_t header = 0;
  uint32_t pos = 0;  // of the header among the submission's dwords
  Surface2d dst, src;
  uint32_t x = 0, y = 0, srcX = 0, srcY = 0, width = 0, height = 0;
  uint32_t value = 0, mask = 0;
  bool keyed = false;
  uint32_t keyMask = 0, key = 0;
  const uint32_t* data = nullptr;
  uint32_t dataDwords = 0;
  uint64_t bytes = 0, dstOffset = 0, srcOffset = 0;  // the buffer write and copy
};

// The log2 tile width and height for elements of `bytes` bytes; false for
// a size without tiles.
bool tileShifts(uint32_t bytes, uint32_t* widthShift, uint32_t* heightShift);
// Reads a packet's surface dword (pitch code, flag byte, format code); false
// for an unknown format code or flag combination.
bool describeSurface(uint32_t word, Surface2d* s);
// Byte offset of element (x, y) from the start of a tiled surface.
uint32_t tiledOffset(const Surface2d& s, uint32_t x, uint32_t y);

// Finds the engine's packets of a submission, in command order, and checks
// them: QM_STANDIN_ACCEPTED, or the reason the submission is refused. The
// caller holds the mutex; the operations point into the submission.
uint32_t findEngineOps(const Submission& sub, uint32_t commandDwords, std::vector<EngineOp>* ops);
// Carries out one checked operation.
void runEngineOp(const EngineOp& op);

}  // namespace qmsi
