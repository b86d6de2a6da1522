// The pixel state of a context: the pack and unpack pixel-store state, the
// pixel-transfer scales, biases, index shift and offset, map switches and
// zoom, the ten pixel maps and the tables that scale 8-bit values to the
// visual's channels.
#pragma once

#include <cstdint>

#include "pixel/imaging_records.h"
#include "pixel/transfer_summary.h"

// glPixelStore state of one direction (pack or unpack).
struct GLPixelStoreState {
  int32_t alignment;  // 1, 2, 4 or 8
  int32_t swapBytes;  // 0 or 1
  int32_t lsbFirst;   // 0 or 1
  int32_t rowLength;
  int32_t skipRows;
  int32_t skipPixels;
  int32_t skipImages;
  int32_t imageHeight;
};

// glPixelTransfer and glPixelZoom state.
struct GLPixelTransferState {
  float redScale, greenScale, blueScale, alphaScale, depthScale;
  float redBias, greenBias, blueBias, alphaBias, depthBias;
  float zoomX, zoomY;
  int32_t indexShift;
  int32_t indexOffset;
  uint8_t mapColor;    // GL_MAP_COLOR, 0 or 1
  uint8_t mapStencil;  // GL_MAP_STENCIL, 0 or 1
  float postConvolutionScale[4];  // red, green, blue, alpha
  float postConvolutionBias[4];
  float postColorMatrixScale[4];
  float postColorMatrixBias[4];
};

// One pixel map. The two index maps (I_TO_I, S_TO_S) hold integers, the
// other eight floats in [0, 1]. A map always has at least one entry.
struct GLPixelMap {
  int32_t size;
  union {
    int32_t* index;
    float* color;
  } values;  // allocated through the context's allocation callback
};

// Maps in GL order, from GL_PIXEL_MAP_I_TO_I (0x0C70) to GL_PIXEL_MAP_A_TO_A.
inline constexpr int kGLPixelMapCount = 10;
inline constexpr uint32_t kGLPixelMapFirst = 0x0C70;

// Per-context lookup tables of the pixel path. The component scale tables
// (256 floats each) give an 8-bit value scaled to the visual's channel
// maximum; the index table gives the value masked with the red maximum.
struct GLPixelByteTables {
  float* redScale;
  float* greenScale;
  float* blueScale;
  float* alphaScale;
  float* indexScale;
  uint8_t colorTablesStale;  // the colour byte tables must be rebuilt

  // Byte lookup tables of the unsigned-byte fast paths, 256 floats each,
  // allocated on first build and kept for the context's life: the colour
  // transfer of each byte value times 255 (R, G, B, A), and each byte colour
  // index through I_TO_R..I_TO_A. A valid flag is 1 once its four tables
  // hold the current transfer; it stays clear when an allocation failed.
  uint8_t colorTablesValid;
  uint8_t indexTablesValid;
  float* colorTables[4];
  float* indexTables[4];

  // The four tables (R, G, B, A; 256 floats each, indexed by a byte) that
  // the fast glDrawPixels stages read, installed by the stage builder.
  const float* fastDraw[4];
};

// The context's pixel state, in GLContext.
struct GLPixelState {
  GLPixelStoreState pack;
  GLPixelStoreState unpack;
  GLPixelTransferState transfer;
  GLPixelMap maps[kGLPixelMapCount];
  GLPixelByteTables byteTables;
  // What the transfer and imaging state do to an operation: refreshed by the
  // stage builder before each operation that applies the transfer.
  GLPixelTransferSummary transferSummary;
  // Convolution filters, colour tables, histogram and minmax.
  GLImagingState imaging;
};

struct GLContext;

// Gives map (GL_PIXEL_MAP_I_TO_I ... GL_PIXEL_MAP_A_TO_A) its default of one
// entry 0; other names record GL_INVALID_ENUM, a failed allocation
// GL_OUT_OF_MEMORY (the map is then left as it was).
void __glInitPixelMap(GLContext* gc, uint32_t map);
// Frees a map's values, leaving it without entries.
void __glFreePixelMap(GLContext* gc, uint32_t map);
// Whether context creation built every map and component scale table.
bool __glPixelStateBuilt(const GLContext* gc);
