// Block-compressed source stages: a row of blocks decoded into four pixel
// rows, and the decoded bytes normalised to floats.
#include <cstring>

#include "gl/conversion_tables.h"
#include "pixel/block_codec.h"
#include "pixel/stages_block.h"

namespace {

// Decodes the (width + 3) / 4 blocks of one block row and scatters each 4x4
// result into the four output rows, the last block cut to the width.
template <typename Texel, void (*Decode)(const uint8_t*, Texel*), int32_t BlockBytes,
          int32_t PixelBytes>
void decodeBlockRow(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t width = pipe->width;
  if (width <= 0) return;
  // Rounds up so that a partly covered last block is still decoded: a width of 10 gives 3 blocks
  // with last = 10 - 8 = 2 columns, and a width of 8 gives 2 blocks with last = 4, not 0.
  const int32_t blocks = (width + 3) / 4;
  const int32_t last = width - 4 * (blocks - 1);
  // The output rows follow one another without padding to a multiple of 4, so out needs room for
  // four rows of exactly width pixels.
  const size_t rowBytes = size_t(width) * PixelBytes;
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  Texel texels[16 * PixelBytes];
  for (int32_t i = 0; i < blocks; ++i) {
    Decode(src + size_t(i) * BlockBytes, texels);
    // Copying 4 columns of a cut last block would spill into the start of the next output row and,
    // on the fourth row, past the end of the output.
    const size_t copy = size_t(i + 1 < blocks ? 4 : last) * PixelBytes;
    for (int32_t r = 0; r < 4; ++r)
      std::memcpy(dst + r * rowBytes + size_t(i) * 4 * PixelBytes, texels + r * 4 * PixelBytes,
                  copy);
  }
}

// Elements of a normalising stage: span pixels times the components, one for
// the layout given (DXT1, or the one-channel layout) and the other for the
// rest.
int32_t normaliseCount(const GLPixelPipeline* pipe, uint32_t fewerType, int32_t fewer,
                       int32_t more) {
  const int32_t pixels = pipe->spanPixels > 0 ? pipe->spanPixels : 0;
  // Five pixels of type kDXT1 with fewer = 3 and more = 4 give 15 elements; the same span of
  // another type gives 20. A negative span counts as empty.
  return pixels * (pipe->sourceType == fewerType ? fewer : more);
}

void normaliseUnsigned(int32_t count, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  float* dst = static_cast<float*>(out);
  for (int32_t i = 0; i < count; ++i) dst[i] = __glUByteToFloat[src[i]];
}

// -128 would give slightly below -1.0; it is held at -1.0.
void normaliseSigned(int32_t count, const void* in, void* out) {
  const int8_t* src = static_cast<const int8_t*>(in);
  float* dst = static_cast<float*>(out);
  // The divisor 127 maps 127 to 1.0 and -127 to -1.0 and keeps 0 exact; -128 / 127 would be about
  // -1.008.
  for (int32_t i = 0; i < count; ++i) dst[i] = src[i] == -128 ? -1.0f : float(src[i]) / 127.0f;
}

// These values are compared with sourceType to find the layout with fewer components. The encode
// stages keep their own kDXT1 for destType, so the two definitions have to stay equal.
constexpr uint32_t kDXT1 = 0x1FFFFF;
constexpr uint32_t kLBlock = 0x5FFFFF;
constexpr uint32_t kLBlockSigned = 0x6FFFFF;
constexpr uint32_t kRBlock = 0x9FFFFF;
constexpr uint32_t kRBlockSigned = 0xAFFFFF;

}  // namespace

void __glSpanDecode_DXT1(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_DXT1, 8, 3>(pipe, in, out);
}

// The blocks are 8 bytes as for __glSpanDecode_DXT1, but each pixel comes out as 4 bytes instead
// of 3, so a following stage has to count four components.
void __glSpanDecode_DXT1A(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_DXT1A, 8, 4>(pipe, in, out);
}

void __glSpanDecode_DXT3(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_DXT3, 16, 4>(pipe, in, out);
}

void __glSpanDecode_DXT5(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_DXT5, 16, 4>(pipe, in, out);
}

void __glSpanDecode_LBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_LBlock, 8, 1>(pipe, in, out);
}

void __glSpanDecode_RBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_RBlock, 8, 1>(pipe, in, out);
}

// Texel is int8_t here, and the result has to go to a signed normalising stage: the unsigned one
// would take the byte of -1 as 255.
void __glSpanDecode_LBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<int8_t, __glDecodeBlock_LBlockSigned, 8, 1>(pipe, in, out);
}

void __glSpanDecode_RBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<int8_t, __glDecodeBlock_RBlockSigned, 8, 1>(pipe, in, out);
}

void __glSpanDecode_LABlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_LABlock, 16, 2>(pipe, in, out);
}

void __glSpanDecode_RGBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<uint8_t, __glDecodeBlock_RGBlock, 16, 2>(pipe, in, out);
}

void __glSpanDecode_LABlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<int8_t, __glDecodeBlock_LABlockSigned, 16, 2>(pipe, in, out);
}

void __glSpanDecode_RGBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  decodeBlockRow<int8_t, __glDecodeBlock_RGBlockSigned, 16, 2>(pipe, in, out);
}

// The decoder lays out four rows of width pixels, while this stage converts spanPixels pixels from
// the start of that run. The span therefore has to count the pixels of all four rows: 40 for a
// width of 10.
void __glSpanUnpackNorm_DXT(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  normaliseUnsigned(normaliseCount(pipe, kDXT1, 3, 4), in, out);
}

void __glSpanUnpackNorm_LBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  normaliseUnsigned(normaliseCount(pipe, kLBlock, 1, 2), in, out);
}

void __glSpanUnpackNorm_LBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in,
                                     void* out) {
  normaliseSigned(normaliseCount(pipe, kLBlockSigned, 1, 2), in, out);
}

void __glSpanUnpackNorm_RBlock(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  normaliseUnsigned(normaliseCount(pipe, kRBlock, 1, 2), in, out);
}

void __glSpanUnpackNorm_RBlockSigned(GLContext*, GLPixelPipeline* pipe, const void* in,
                                     void* out) {
  normaliseSigned(normaliseCount(pipe, kRBlockSigned, 1, 2), in, out);
}
