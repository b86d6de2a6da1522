// Whole-block decoders of the DXT and 3-bit-index block layouts.
#include "pixel/block_codec.h"

#include <type_traits>

namespace {

// 48 index bits of a one-channel block (bytes 2-7), little-endian.
uint64_t channelIndexBits(const uint8_t* block) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  return bits;
}

// One 5- or 6-bit colour field to a byte, rounded in single precision.
uint8_t expandColorField(uint32_t v, float top) {
  return uint8_t(float(v) * 255.0f / top + 0.5f);
}

void expandColor(uint32_t word, int32_t rgb[3]) {
  rgb[0] = expandColorField(word >> 11, 31.0f);
  rgb[1] = expandColorField((word >> 5) & 63, 63.0f);
  rgb[2] = expandColorField(word & 31, 31.0f);
}

// Four palette colours R, G, B, A of a DXT colour block; `threeAllowed`
// selects the three-colour rule for colour 0 <= colour 1 (DXT1, DXT1A).
void colorPalette(const uint8_t* block, bool threeAllowed, uint8_t palette[4][4]) {
  uint32_t w0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
  uint32_t w1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
  int32_t c0[3], c1[3];
  expandColor(w0, c0);
  expandColor(w1, c1);
  bool four = !threeAllowed || w0 > w1;
  for (int ch = 0; ch < 3; ++ch) {
    palette[0][ch] = uint8_t(c0[ch]);
    palette[1][ch] = uint8_t(c1[ch]);
    if (four) {
      palette[2][ch] = uint8_t((2 * c0[ch] + c1[ch] + 1) / 3);
      palette[3][ch] = uint8_t((c0[ch] + 2 * c1[ch] + 1) / 3);
    } else {
      palette[2][ch] = uint8_t((c0[ch] + c1[ch]) / 2);
      palette[3][ch] = 0;
    }
  }
  for (int e = 0; e < 4; ++e) palette[e][3] = 255;
  if (!four) palette[3][3] = 0;
}

// The 2-bit colour index of texel t (row-major).
uint32_t colorIndex(const uint8_t* block, int t) {
  return (block[4 + t / 4] >> (2 * (t % 4))) & 3;
}

// Colour half to 16 texels of `stride` bytes (3: R, G, B; 4: R, G, B, A).
void decodeColor(const uint8_t* block, bool threeAllowed, int stride, uint8_t* out) {
  uint8_t palette[4][4];
  colorPalette(block, threeAllowed, palette);
  for (int t = 0; t < 16; ++t) {
    const uint8_t* p = palette[colorIndex(block, t)];
    for (int ch = 0; ch < stride; ++ch) out[t * stride + ch] = p[ch];
  }
}

// One-channel block to 16 values `stride` bytes apart.
template <typename T>
void decodeChannel(const uint8_t* block, int stride, T* out) {
  T palette[8];
  if constexpr (std::is_signed_v<T>)
    __glBlockChannelPaletteSigned(int8_t(block[0]), int8_t(block[1]), palette);
  else
    __glBlockChannelPalette(block[0], block[1], palette);
  uint64_t bits = channelIndexBits(block);
  for (int t = 0; t < 16; ++t) out[t * stride] = palette[(bits >> (3 * t)) & 7];
}

}  // namespace

void __glBlockChannelPalette(uint8_t e0, uint8_t e1, uint8_t palette[8]) {
  int32_t a = e0, b = e1;
  palette[0] = e0;
  palette[1] = e1;
  if (a > b) {
    for (int n = 1; n <= 6; ++n) palette[1 + n] = uint8_t(((7 - n) * a + n * b + 3) / 7);
  } else {
    for (int n = 1; n <= 4; ++n) palette[1 + n] = uint8_t(((5 - n) * a + n * b + 2) / 5);
    palette[6] = 0;
    palette[7] = 255;
  }
}

void __glBlockChannelPaletteSigned(int8_t e0, int8_t e1, int8_t palette[8]) {
  // Integer division truncates toward zero, as the signed palette wants.
  int32_t a = e0, b = e1;
  palette[0] = e0;
  palette[1] = e1;
  if (a > b) {
    for (int n = 1; n <= 6; ++n) palette[1 + n] = int8_t(((7 - n) * a + n * b + 3) / 7);
  } else {
    for (int n = 1; n <= 4; ++n) palette[1 + n] = int8_t(((5 - n) * a + n * b + 2) / 5);
    palette[6] = -128;
    palette[7] = 127;
  }
}

void __glDecodeBlock_DXT1(const uint8_t* block, uint8_t* out) {
  decodeColor(block, true, 3, out);
}

void __glDecodeBlock_DXT1A(const uint8_t* block, uint8_t* out) {
  decodeColor(block, true, 4, out);
}

void __glDecodeBlock_DXT3(const uint8_t* block, uint8_t* out) {
  decodeColor(block + 8, false, 4, out);
  for (int t = 0; t < 16; ++t) {
    uint32_t word = uint32_t(block[2 * (t / 4)]) | uint32_t(block[2 * (t / 4) + 1]) << 8;
    out[t * 4 + 3] = uint8_t(((word >> (4 * (t % 4))) & 15) << 4);
  }
}

void __glDecodeBlock_DXT5(const uint8_t* block, uint8_t* out) {
  decodeColor(block + 8, false, 4, out);
  decodeChannel(block, 4, out + 3);
}

void __glDecodeBlock_RBlock(const uint8_t* block, uint8_t* out) { decodeChannel(block, 1, out); }

void __glDecodeBlock_LBlock(const uint8_t* block, uint8_t* out) {
  __glDecodeBlock_RBlock(block, out);
}

void __glDecodeBlock_RBlockSigned(const uint8_t* block, int8_t* out) {
  decodeChannel(block, 1, out);
}

void __glDecodeBlock_LBlockSigned(const uint8_t* block, int8_t* out) {
  __glDecodeBlock_RBlockSigned(block, out);
}

void __glDecodeBlock_RGBlock(const uint8_t* block, uint8_t* out) {
  decodeChannel(block, 2, out);
  decodeChannel(block + 8, 2, out + 1);
}

void __glDecodeBlock_LABlock(const uint8_t* block, uint8_t* out) {
  __glDecodeBlock_RGBlock(block, out);
}

void __glDecodeBlock_RGBlockSigned(const uint8_t* block, int8_t* out) {
  decodeChannel(block, 2, out);
  decodeChannel(block + 8, 2, out + 1);
}

void __glDecodeBlock_LABlockSigned(const uint8_t* block, int8_t* out) {
  __glDecodeBlock_RGBlockSigned(block, out);
}
