// Block codecs of the compressed texture layouts: the palette rules, the
// whole-block decoders (one 4x4 block to 16 texels) and the block encoders
// (up to 4x4 texels to one block).
//
// Layouts (all fields little-endian):
// - DXT colour block, 8 bytes: colour 0 and colour 1 as 5:6:5 words, then
//   byte 4 + r holds row r with texel (r, c) in bits 2c, 2c + 1. It is the
//   whole DXT1/DXT1A block and bytes 8-15 of a DXT3/DXT5 block.
// - DXT3 alpha, bytes 0-7: word r holds row r, texel (r, c) in bits 4c..4c+3.
// - One-channel block (also the DXT5 alpha half), 8 bytes: endpoints e0, e1
//   in bytes 0 and 1 (signed bytes in the signed kinds), then 48 bits of
//   3-bit indices, texel (r, c) at bit 3 * (4r + c). Index bits are unsigned
//   in every kind.
// - Two-channel block, 16 bytes: a one-channel block of the first channel
//   (red or luminance), then one of the second (green or alpha).
//
// Every function here is a pure function of its arguments; the encoders keep
// their working storage on the stack, so any number may run at once.
#pragma once

#include <cstdint>

// Eight-entry palette of a one-channel block. e0 > e1 gives six interpolated
// entries; otherwise four, then 0 and 255 (-128 and 127 when signed).
void __glBlockChannelPalette(uint8_t e0, uint8_t e1, uint8_t palette[8]);
void __glBlockChannelPaletteSigned(int8_t e0, int8_t e1, int8_t palette[8]);

// Whole-block decoders: 16 texels in four rows of four, rows consecutive.
// DXT1 writes R, G, B (3 bytes a texel); DXT1A, DXT3 and DXT5 R, G, B, A;
// the one-channel kinds 1 byte and the two-channel kinds 2 bytes a texel.
void __glDecodeBlock_DXT1(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_DXT1A(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_DXT3(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_DXT5(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_RBlock(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_LBlock(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_RBlockSigned(const uint8_t* block, int8_t* out);
void __glDecodeBlock_LBlockSigned(const uint8_t* block, int8_t* out);
void __glDecodeBlock_RGBlock(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_LABlock(const uint8_t* block, uint8_t* out);
void __glDecodeBlock_RGBlockSigned(const uint8_t* block, int8_t* out);
void __glDecodeBlock_LABlockSigned(const uint8_t* block, int8_t* out);

// One channel of up to 16 values to encode as a 3-bit-index block.
struct GLBlockChannel {
  int32_t count;        // number of values, 0-16
  float values[16];     // [0, 1] unsigned, [-1, 1] signed
  int32_t paletteSize;  // result: 8 or 6
  int32_t endpoint0;    // result: 0-255 unsigned, -128-127 signed
  int32_t endpoint1;
  uint8_t indices[16];  // result: palette index (0-7) per value, in value order
};

// Fits `count` values (in [0, 1]) with a palette of `levels` entries (8, or
// 6 without the reserved 0 and 255): endpoints as bytes and the palette index
// of each value. Returns the squared error in byte units.
double __glFitBlockChannel(int32_t levels, int32_t count, const double* values,
                           int32_t endpoints[2], uint8_t* indices);
// Tries the eight-value palette and the six-value palettes that keep 0.0 and
// 1.0 exact, and keeps the one of least error.
void __glChooseBlockChannelEncoding(GLBlockChannel* channel);
// The same for values in [-1, 1]; the endpoints come out as signed bytes.
void __glChooseBlockChannelEncodingSigned(GLBlockChannel* channel);

// Block encoders. src holds a 4x4 grid of texels in row-major order; texel
// (r, c) is read and encoded when c < width and r < height. The others are
// never read and store a fixed index.
void __glEncodeBlock_RBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_LBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_RBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                  uint8_t* block);
void __glEncodeBlock_LBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                  uint8_t* block);
void __glEncodeBlock_RGBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_LABlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_RGBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                   uint8_t* block);
void __glEncodeBlock_LABlockSigned(int32_t width, int32_t height, const int8_t* src,
                                   uint8_t* block);

// Up to 16 colours to fit with one DXT colour line.
struct GLDXTColorBlock {
  int32_t count;              // number of texels, 0-16
  float colors[16][3];        // R, G, B in [0, 1]
  float weights[3];           // channel weights; a negative weight counts as 0
  int32_t requestedSize;      // 4, or 3 when index 3 must stay free (black/transparent)
  bool fourColorsOnly;        // the block always decodes with four colours (DXT3, DXT5)
  int32_t paletteSize;        // result: 3 or 4
  int32_t endpoint0[3];       // result: R 0-31, G 0-63, B 0-31
  int32_t endpoint1[3];
  uint8_t indices[16];        // result: palette index per texel, 0 and 1 the endpoints
};

// Fits the line through the colours and fills the results; returns the
// weighted squared error.
double __glFitDXTColorEndpoints(GLDXTColorBlock* block);
// Fits the colour of texel 0 exactly where some endpoint pair reaches it.
// *paletteSize is the requested size on entry and the result's on return.
double __glFitDXTSingleColor(const GLDXTColorBlock* block, int32_t* paletteSize,
                             int32_t endpoint0[3], int32_t endpoint1[3], uint8_t* indices);
// Rounds two endpoints (weighted units) to 5:6:5 codes, choosing per channel
// between the neighbouring codes for the texels' current palette levels
// (indices in: line order, endpoint 0 first, endpoint 1 last), then gives
// each texel its nearest palette entry (indices out: palette order). Returns
// the weighted squared error.
double __glRefineDXTEndpoints(const GLDXTColorBlock* block, int32_t paletteSize,
                              const double fitted0[3], const double fitted1[3],
                              int32_t endpoint0[3], int32_t endpoint1[3], uint8_t* indices);

// DXT block encoders: DXT1 reads 3 bytes a texel, the others 4.
void __glEncodeBlock_DXT1(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_DXT1A(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_DXT3(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
void __glEncodeBlock_DXT5(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
// The colour half of a DXT3 or DXT5 block (alpha ignored): always a block
// that decodes right with four colours.
void __glEncodeDXTColorBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block);
