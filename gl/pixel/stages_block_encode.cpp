// Block-compressed destination stages: float components staged as bytes,
// and four staged rows cut into 4x4 blocks for the block encoders.
#include <cmath>
#include <cstring>

#include "pixel/block_codec.h"
#include "pixel/stages_block.h"

namespace {

// Compared with destType to choose three staged bytes per pixel instead of four.
constexpr uint32_t kDXT1 = 0x1FFFFF;

// Unsigned normalised byte; NaN fails both range tests and gives 0.
uint8_t stageUnsigned(float v) {
  if (v > 1.0f) return 255;
  // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0
  // gives 255.5, cut to 255.
  if (v >= 0.0f) return uint8_t(v * 255.0f + 0.5f);
  return 0;
}

// Signed normalised byte, never -128; NaN gives 0.
int8_t stageSigned(float v) {
  if (v > 1.0f) return 127;
  // floor is needed because a cast truncates towards zero: -0.25 gives -31.75 + 0.5 = -31.25,
  // which floor takes to -32 and a cast would take to -31. At -1.0 the sum is -126.5, so the
  // result is -127.
  if (v >= -1.0f) return int8_t(std::floor(v * 127.0f + 0.5f));
  // Tested explicitly rather than left as the fallback, so that NaN, which fails all three
  // comparisons, reaches the 0 below.
  if (v < -1.0f) return -127;
  return 0;
}

// Writes one byte per float with no gaps between pixels or rows. An encoder then reads the same
// bytes as four rows of width pixels, so valuesPerPixel has to equal that encoder's PixelBytes.
template <bool Signed>
void stageBytes(const GLPixelPipeline* pipe, int32_t valuesPerPixel, const void* in, void* out) {
  const int32_t pixels = pipe->spanPixels > 0 ? pipe->spanPixels : 0;
  const int32_t count = pixels * valuesPerPixel;
  const float* src = static_cast<const float*>(in);
  if constexpr (Signed) {
    int8_t* dst = static_cast<int8_t*>(out);
    for (int32_t i = 0; i < count; ++i) dst[i] = stageSigned(src[i]);
  } else {
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < count; ++i) dst[i] = stageUnsigned(src[i]);
  }
}

// Cuts four rows of `width` pixels of PixelBytes bytes into blocks. Full
// blocks take columns 4b to 4b + 3; a partial last block of r columns takes
// column 4n + (j mod r) at position j, so its last real columns repeat, and
// is encoded with width 4 or, when PartialWidthIsReal, with width r.
template <typename Texel, void (*Encode)(int32_t, int32_t, const Texel*, uint8_t*),
          int32_t PixelBytes, int32_t BlockBytes, bool PartialWidthIsReal>
void encodeBlockRow(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t width = pipe->width;
  if (width <= 0) return;
  // A width of 10 gives two full blocks and rest = 2; the third block is then filled from columns
  // 8, 9, 8, 9.
  const int32_t full = width / 4;
  const int32_t rest = width % 4;
  const size_t rowBytes = size_t(width) * PixelBytes;
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint8_t grid[16 * PixelBytes];
  // With columns = 4 the remainder leaves j unchanged. With 3 the positions take columns 0, 1, 2,
  // 0 from first on, and with 1 they repeat a single column, so no read goes past the end of a
  // row. Four input rows are read in every case.
  auto gather = [&](int32_t first, int32_t columns) {
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t j = 0; j < 4; ++j)
        std::memcpy(grid + (4 * r + j) * PixelBytes,
                    src + r * rowBytes + size_t(first + j % columns) * PixelBytes, PixelBytes);
  };
  for (int32_t b = 0; b < full; ++b) {
    gather(4 * b, 4);
    Encode(4, 4, reinterpret_cast<const Texel*>(grid), dst);
    dst += BlockBytes;
  }
  // Skipped when the width is a multiple of 4: the remainder in gather would divide by zero, and
  // one block too many would be written.
  if (rest != 0) {
    gather(4 * full, rest);
    // Passing rest tells the encoder how many columns are real; passing 4 presents the repeated
    // columns as ordinary pixels. The grid is filled the same way for both.
    Encode(PartialWidthIsReal ? rest : 4, 4, reinterpret_cast<const Texel*>(grid), dst);
  }
}

}  // namespace

void __glSpanPackBlockRGBA(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The 3 and 4 match the PixelBytes given to encodeBlockRow by __glSpanEncode_DXT1 and by the
  // other DXT encoders; a mismatch would shift every pixel after the first.
  stageBytes<false>(pipe, pipe->destType == kDXT1 ? 3 : 4, in, out);
}

void __glSpanPackBlockOne(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<false>(pipe, 1, in, out);
}

void __glSpanPackBlockOneAlt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<false>(pipe, 1, in, out);
}

void __glSpanPackBlockOneSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<true>(pipe, 1, in, out);
}

void __glSpanPackBlockOneSignedAlt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  stageBytes<true>(pipe, 1, in, out);
}

void __glSpanPackBlockTwo(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<false>(pipe, 2, in, out);
}

void __glSpanPackBlockTwoAlt(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<false>(pipe, 2, in, out);
}

void __glSpanPackBlockTwoSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stageBytes<true>(pipe, 2, in, out);
}

void __glSpanPackBlockTwoSignedAlt(GLContext*, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  stageBytes<true>(pipe, 2, in, out);
}

void __glSpanEncode_DXT1(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_DXT1, 3, 8, false>(pipe, in, out);
}

// Takes 4 staged bytes per pixel, so destType must not be kDXT1 when __glSpanPackBlockRGBA fills
// the rows. Unlike __glSpanEncode_DXT1, it passes the real width of a partial block.
void __glSpanEncode_DXT1A(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_DXT1A, 4, 8, true>(pipe, in, out);
}

void __glSpanEncode_DXT3(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_DXT3, 4, 16, true>(pipe, in, out);
}

void __glSpanEncode_DXT5(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_DXT5, 4, 16, false>(pipe, in, out);
}

void __glSpanEncode_LBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_LBlock, 1, 8, true>(pipe, in, out);
}

void __glSpanEncode_LBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<int8_t, __glEncodeBlock_LBlockSigned, 1, 8, true>(pipe, in, out);
}

void __glSpanEncode_LABlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_LABlock, 2, 16, true>(pipe, in, out);
}

void __glSpanEncode_LABlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<int8_t, __glEncodeBlock_LABlockSigned, 2, 16, true>(pipe, in, out);
}

// Same sizes as __glSpanEncode_LBlock, but a partial block is encoded with width 4, its repeated
// columns included.
void __glSpanEncode_RBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_RBlock, 1, 8, false>(pipe, in, out);
}

void __glSpanEncode_RBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<int8_t, __glEncodeBlock_RBlockSigned, 1, 8, false>(pipe, in, out);
}

void __glSpanEncode_RGBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<uint8_t, __glEncodeBlock_RGBlock, 2, 16, false>(pipe, in, out);
}

void __glSpanEncode_RGBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  encodeBlockRow<int8_t, __glEncodeBlock_RGBlockSigned, 2, 16, false>(pipe, in, out);
}
