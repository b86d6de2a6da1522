// Texel fetch functions of the block-compressed layouts: each decodes only
// the addressed texel of its 4x4 block, with single-precision colour
// interpolation (unlike the whole-block decoders, which round in integers).
#include <cstdint>

#include "tex_fetch_internal.h"

using namespace texfetch;

namespace {

enum class ColorRule {
  kDXT1,       // four or three colours by the endpoint words; index 3 of three is black
  kDXT1A,      // the same with alpha: 0 for that black, 255 otherwise
  kFourColor,  // the colour half of DXT3 and DXT5 blocks
};

// R, G, B of texel (r, c) of an 8-byte DXT colour block.
template <ColorRule Rule>
void dxtColor(const uint8_t* b, int r, int c, uint8_t* t) {
  const uint32_t w0 = load<2>(b), w1 = load<2>(b + 2);
  const uint32_t index = b[4 + r] >> (2 * c) & 3;
  const bool four = Rule == ColorRule::kFourColor || w0 > w1;
  const float e0[3] = {static_cast<float>(w0 >> 11) * (255.0f / 31.0f),
                       static_cast<float>(w0 >> 5 & 63) * (255.0f / 63.0f),
                       static_cast<float>(w0 & 31) * (255.0f / 31.0f)};
  const float e1[3] = {static_cast<float>(w1 >> 11) * (255.0f / 31.0f),
                       static_cast<float>(w1 >> 5 & 63) * (255.0f / 63.0f),
                       static_cast<float>(w1 & 31) * (255.0f / 31.0f)};
  for (int n = 0; n < 3; ++n) {
    float v;
    switch (index) {
      case 0: v = e0[n]; break;
      case 1: v = e1[n]; break;
      case 2: v = four ? (2.0f * e0[n] + e1[n]) / 3.0f : (e0[n] + e1[n]) * 0.5f; break;
      default: v = four ? (e0[n] + 2.0f * e1[n]) / 3.0f : 0.0f; break;
    }
    t[n] = static_cast<uint8_t>(v);
  }
  if constexpr (Rule == ColorRule::kDXT1A) t[3] = !four && index == 3 ? 0 : 255;
}

// Entry `index` of the eight-value palette of endpoints e0, e1; in the
// signed kinds the endpoints and entries are signed bytes and the division
// truncates toward zero.
template <bool Signed>
int paletteEntry(int e0, int e1, uint32_t index) {
  if (index == 0) return e0;
  if (index == 1) return e1;
  const int n = static_cast<int>(index) - 1;
  if (e0 > e1) return ((7 - n) * e0 + n * e1 + 3) / 7;
  if (index <= 5) return ((5 - n) * e0 + n * e1 + 2) / 5;
  if (index == 6) return Signed ? -128 : 0;
  return Signed ? 127 : 255;
}

// Texel (r, c) of an 8-byte one-channel block (also DXT5 alpha), as a byte.
template <bool Signed>
uint8_t blockChannel(const uint8_t* b, int r, int c) {
  uint64_t bits = 0;
  for (int n = 7; n >= 2; --n) bits = bits << 8 | b[n];
  const uint32_t index = static_cast<uint32_t>(bits >> (3 * (4 * r + c)) & 7);
  const int e0 = Signed ? static_cast<int8_t>(b[0]) : b[0];
  const int e1 = Signed ? static_cast<int8_t>(b[1]) : b[1];
  return static_cast<uint8_t>(paletteEntry<Signed>(e0, e1, index));
}

inline void applySrgb(uint8_t* t) {
  const uint8_t* srgb = __glTexFetchSrgbTable();
  for (int n = 0; n < 3; ++n) t[n] = srgb[t[n]];
}

template <bool Srgb>
struct DXT1 {
  static constexpr int kBytes = 8;
  static void read(const uint8_t* b, int r, int c, uint8_t* t) {
    dxtColor<ColorRule::kDXT1>(b, r, c, t);
    if constexpr (Srgb) applySrgb(t);
  }
  static void border(const float* c, uint8_t* t) {
    for (int n = 0; n < 3; ++n) t[n] = borderByte(c[n]);
  }
};

inline void borderRGBA(const float* c, uint8_t* t) {
  for (int n = 0; n < 4; ++n) t[n] = borderByte(c[n]);
}

template <bool Srgb>
struct DXT1A {
  static constexpr int kBytes = 8;
  static void read(const uint8_t* b, int r, int c, uint8_t* t) {
    dxtColor<ColorRule::kDXT1A>(b, r, c, t);
    if constexpr (Srgb) applySrgb(t);
  }
  static void border(const float* c, uint8_t* t) { borderRGBA(c, t); }
};

// Four-bit alpha per texel in bytes 0-7, expanded by 17.
template <bool Srgb>
struct DXT3 {
  static constexpr int kBytes = 16;
  static void read(const uint8_t* b, int r, int c, uint8_t* t) {
    dxtColor<ColorRule::kFourColor>(b + 8, r, c, t);
    if constexpr (Srgb) applySrgb(t);
    t[3] = static_cast<uint8_t>((load<2>(b + 2 * r) >> (4 * c) & 15) * 17);
  }
  static void border(const float* c, uint8_t* t) { borderRGBA(c, t); }
};

template <bool Srgb>
struct DXT5 {
  static constexpr int kBytes = 16;
  static void read(const uint8_t* b, int r, int c, uint8_t* t) {
    dxtColor<ColorRule::kFourColor>(b + 8, r, c, t);
    if constexpr (Srgb) applySrgb(t);
    t[3] = blockChannel<false>(b, r, c);
  }
  static void border(const float* c, uint8_t* t) { borderRGBA(c, t); }
};

// One- and two-channel blocks: the first channel is red or luminance
// (replicated to R, G, B), the second green or alpha; channels the layout
// lacks are 0 (G, B) or one (A: 255, 127 in the signed kinds), inside the
// image and in its border colour alike.
template <int Channels, bool Luminance, bool Signed>
struct ChannelBlock {
  static constexpr int kBytes = 8 * Channels;
  static constexpr uint8_t kOne = Signed ? 127 : 255;
  static void write(uint8_t first, uint8_t second, uint8_t* t) {
    if constexpr (Luminance) {
      t[0] = t[1] = t[2] = first;
      t[3] = Channels == 2 ? second : kOne;
    } else {
      t[0] = first;
      t[1] = Channels == 2 ? second : 0;
      t[2] = 0;
      t[3] = kOne;
    }
  }
  static void read(const uint8_t* b, int r, int c, uint8_t* t) {
    const uint8_t first = blockChannel<Signed>(b, r, c);
    write(first, Channels == 2 ? blockChannel<Signed>(b + 8, r, c) : 0, t);
  }
  static void border(const float* c, uint8_t* t) {
    const auto byte = Signed ? borderByteSigned : borderByte;
    // The second channel is green of an RG block, alpha of an LA block.
    write(byte(c[0]), byte(c[Luminance ? 3 : 1]), t);
  }
};

using Block_DXT1 = DXT1<false>;
using Block_DXT1A = DXT1A<false>;
using Block_DXT3 = DXT3<false>;
using Block_DXT5 = DXT5<false>;
using Block_SRGBDXT1 = DXT1<true>;
using Block_SRGBDXT1A = DXT1A<true>;
using Block_SRGBDXT3 = DXT3<true>;
using Block_SRGBDXT5 = DXT5<true>;
using Block_LBlock = ChannelBlock<1, true, false>;
using Block_LBlockSigned = ChannelBlock<1, true, true>;
using Block_LABlock = ChannelBlock<2, true, false>;
using Block_LABlockSigned = ChannelBlock<2, true, true>;
using Block_RBlock = ChannelBlock<1, false, false>;
using Block_RBlockSigned = ChannelBlock<1, false, true>;
using Block_RGBlock = ChannelBlock<2, false, false>;
using Block_RGBlockSigned = ChannelBlock<2, false, true>;

// Blocks in row-major order, (width + 3) / 4 to a block row. Texels outside
// the image give the border colour and never reach storage (the samplers
// pass column -1 and the width under the clamping wrap modes).
template <class B>
void fetchBlock(const GLTextureImage* image, const GLTextureObject* texture, int32_t j, int32_t i,
                uint8_t* texel) {
  if (j < 0 || i < 0 || j >= image->height || i >= image->width) {
    B::border(texture->params.borderColor, texel);
    return;
  }
  const int64_t blocksPerRow = (int64_t{image->width} + 3) / 4;
  const int64_t block = int64_t{j / 4} * blocksPerRow + i / 4;
  B::read(storageBytes(image) + block * B::kBytes, j & 3, i & 3, texel);
}

}  // namespace

#define QM_TEX_FETCH_DEFINE_BLOCK(L)                                                              \
  void __glFetchTexel2D_##L(const GLTextureImage* image, const GLTextureObject* texture, int32_t, \
                            int32_t j, int32_t i, uint8_t* texel) {                              \
    fetchBlock<Block_##L>(image, texture, j, i, texel);                                          \
  }

QM_TEX_FETCH_BLOCK_LAYOUTS(QM_TEX_FETCH_DEFINE_BLOCK)
