// Texel fetch functions of the uncompressed layouts: each layout is a record
// of how one texel is read and which bytes its border colour writes; the four
// addressing variants are templates over it.
#include <array>
#include <cmath>
#include <cstdint>

#include "tex_fetch_internal.h"

using namespace texfetch;

const uint8_t* __glTexFetchSrgbTable() {
  // The sRGB transfer function: x / 12.92 up to 0.04045, else
  // ((x + 0.055) / 1.055)^2.4; entry c is trunc(255 lin(c / 255)).
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const double x = c / 255.0;
      const double lin = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
      const double v = 255.0 * lin;
      t[c] = static_cast<uint8_t>(v >= 255.0 ? 255.0 : v);
    }
    return t;
  }();
  return table.data();
}

namespace {

// A channel at a bit position; 0 bits: the layout has no such channel.
struct Field {
  int shift;
  int bits;
};

template <Field F>
inline uint8_t channel(uint32_t word) {
  return expand<F.bits>(word >> F.shift & ((1u << F.bits) - 1));
}

// R, G, B and optionally A packed into one little-endian word.
template <int Bytes, Field R, Field G, Field B, Field A>
struct PackedRGBA {
  static constexpr int kBytes = Bytes;
  static void read(const uint8_t* p, uint8_t* t) {
    const uint32_t w = load<Bytes>(p);
    t[0] = channel<R>(w);
    t[1] = channel<G>(w);
    t[2] = channel<B>(w);
    if constexpr (A.bits != 0) t[3] = channel<A>(w);
  }
  static void border(const float* c, uint8_t* t) {
    t[0] = borderByte(c[0]);
    t[1] = borderByte(c[1]);
    t[2] = borderByte(c[2]);
    if constexpr (A.bits != 0) t[3] = borderByte(c[3]);
  }
};

// Luminance (replicated to R, G, B), intensity (replicated to all four) and
// alpha layouts; both take their border from the border's red, alpha from
// its alpha.
template <int Bytes, Field L, Field A, bool Intensity = false>
struct LumAlpha {
  static constexpr int kBytes = Bytes;
  static void read(const uint8_t* p, uint8_t* t) {
    const uint32_t w = load<Bytes>(p);
    if constexpr (L.bits != 0) {
      const uint8_t v = channel<L>(w);
      t[0] = t[1] = t[2] = v;
      if constexpr (Intensity) t[3] = v;
    }
    if constexpr (A.bits != 0) t[3] = channel<A>(w);
  }
  static void border(const float* c, uint8_t* t) {
    if constexpr (L.bits != 0) {
      const uint8_t v = borderByte(c[0]);
      t[0] = t[1] = t[2] = v;
      if constexpr (Intensity) t[3] = v;
    }
    if constexpr (A.bits != 0) t[3] = borderByte(c[3]);
  }
};

constexpr Field kNone{0, 0};

using BGRA8 = PackedRGBA<4, Field{16, 8}, Field{8, 8}, Field{0, 8}, Field{24, 8}>;
using RGBA8 = PackedRGBA<4, Field{0, 8}, Field{8, 8}, Field{16, 8}, Field{24, 8}>;

// BGRA8 storage whose fourth byte is ignored: A is 255 inside and outside.
struct BGRX8 {
  using Base = PackedRGBA<4, Field{16, 8}, Field{8, 8}, Field{0, 8}, kNone>;
  static constexpr int kBytes = 4;
  static void read(const uint8_t* p, uint8_t* t) {
    Base::read(p, t);
    t[3] = 255;
  }
  static void border(const float* c, uint8_t* t) {
    Base::border(c, t);
    t[3] = 255;
  }
};

// Four signed bytes, copied; the border colour is scaled by 127.
struct RGBA8Signed {
  static constexpr int kBytes = 4;
  static void read(const uint8_t* p, uint8_t* t) { RGBA8::read(p, t); }
  static void border(const float* c, uint8_t* t) {
    for (int n = 0; n < 4; ++n) t[n] = borderByteSigned(c[n]);
  }
};

// RGBA8 whose R, G, B are sRGB-encoded; the border colour is not converted.
struct SRGBA8 {
  static constexpr int kBytes = 4;
  static void read(const uint8_t* p, uint8_t* t) {
    const uint8_t* srgb = __glTexFetchSrgbTable();
    t[0] = srgb[p[0]];
    t[1] = srgb[p[1]];
    t[2] = srgb[p[2]];
    t[3] = p[3];
  }
  static void border(const float* c, uint8_t* t) { RGBA8::border(c, t); }
};

// Three 9-bit mantissas with a shared 5-bit exponent: channel value
// mantissa x 2^(E - 24), as a byte of value x 255, held at 255 for values of
// 1.0 and more.
struct RGB9E5 {
  static constexpr int kBytes = 4;
  static void read(const uint8_t* p, uint8_t* t) {
    const uint32_t w = load<4>(p);
    const uint32_t e = w >> 27;
    const double scale = w < 0xC0000000u ? 1.0 / static_cast<double>(1u << (24 - e))
                                         : static_cast<double>(1u << (e - 24));
    for (int n = 0; n < 3; ++n) {
      const double v = static_cast<double>(w >> (9 * n) & 0x1FF) * scale * 255.0;
      t[n] = v >= 255.0 ? 255 : static_cast<uint8_t>(v);
    }
  }
  static void border(const float* c, uint8_t* t) { RGBA8::border(c, t); }
};

using A8 = LumAlpha<1, kNone, Field{0, 8}>;
using A16 = LumAlpha<2, kNone, Field{0, 16}>;
using L8 = LumAlpha<1, Field{0, 8}, kNone>;
using L16 = LumAlpha<2, Field{0, 16}, kNone>;
using I8 = LumAlpha<1, Field{0, 8}, kNone, true>;
using I16 = LumAlpha<2, Field{0, 16}, kNone, true>;
using L4A4 = LumAlpha<1, Field{0, 4}, Field{4, 4}>;
using L8A8 = LumAlpha<2, Field{0, 8}, Field{8, 8}>;
using L16A16 = LumAlpha<4, Field{0, 16}, Field{16, 16}>;
using B5G6R5 = PackedRGBA<2, Field{11, 5}, Field{5, 6}, Field{0, 5}, kNone>;
using BGRA4 = PackedRGBA<2, Field{8, 4}, Field{4, 4}, Field{0, 4}, Field{12, 4}>;
using BGR5A1 = PackedRGBA<2, Field{10, 5}, Field{5, 5}, Field{0, 5}, Field{15, 1}>;
using BGR10A2 = PackedRGBA<4, Field{20, 10}, Field{10, 10}, Field{0, 10}, Field{30, 2}>;

template <class L>
inline void readAt(const GLTextureImage* image, int64_t index, uint8_t* texel) {
  L::read(storageBytes(image) + index * L::kBytes, texel);
}

// Rows the image is stored with: the slice size over the stored width.
inline int64_t storedRows(const GLTextureImage* image) {
  return image->storedWidth > 0 ? image->sliceSize / image->storedWidth : 0;
}

template <class L>
void fetch2D(const GLTextureImage* image, const GLTextureObject* texture, int32_t, int32_t j,
             int32_t i, uint8_t* texel) {
  if (j < 0 || i < 0 || j >= image->height || i >= image->width) {
    L::border(texture->params.borderColor, texel);
    return;
  }
  readAt<L>(image, int64_t{j} * image->width + i, texel);
}

// Images stored with a one-texel border: 2D images and cube-map faces have
// border rows above and below (row j is stored row j + 1), 1D images and the
// layers of 1D arrays only border columns. Which one the image is comes from
// its stored rows, so a fetch never addresses a row outside its storage;
// coordinates beyond the stored texels give the border colour.
template <class L>
void fetch2DBorder(const GLTextureImage* image, const GLTextureObject* texture, int32_t, int32_t j,
                   int32_t i, uint8_t* texel) {
  const int64_t rows = storedRows(image);
  const int64_t row = int64_t{j} + (rows >= int64_t{image->height} + 2 ? 1 : 0);
  const int64_t col = int64_t{i} + 1;
  if (row < 0 || col < 0 || row >= rows || col >= image->storedWidth) {
    L::border(texture->params.borderColor, texel);
    return;
  }
  readAt<L>(image, row * image->storedWidth + col, texel);
}

template <class L>
void fetch3D(const GLTextureImage* image, const GLTextureObject* texture, int32_t k, int32_t j,
             int32_t i, uint8_t* texel) {
  if (k < 0 || j < 0 || i < 0 || k >= image->depth || j >= image->height || i >= image->width) {
    L::border(texture->params.borderColor, texel);
    return;
  }
  readAt<L>(image, int64_t{k} * image->sliceSize + int64_t{j} * image->width + i, texel);
}

// 3D images with a border have border slices, rows and columns on both sides.
template <class L>
void fetch3DBorder(const GLTextureImage* image, const GLTextureObject* texture, int32_t k,
                   int32_t j, int32_t i, uint8_t* texel) {
  const int64_t slice = int64_t{k} + 1, row = int64_t{j} + 1, col = int64_t{i} + 1;
  if (slice < 0 || row < 0 || col < 0 || slice >= int64_t{image->depth} + 2 ||
      row >= storedRows(image) || col >= image->storedWidth) {
    L::border(texture->params.borderColor, texel);
    return;
  }
  readAt<L>(image, slice * image->sliceSize + row * image->storedWidth + col, texel);
}

}  // namespace

#define QM_TEX_FETCH_VARIANT(name, variant, L)                                                \
  void name##_##L(const GLTextureImage* image, const GLTextureObject* texture, int32_t k,     \
                  int32_t j, int32_t i, uint8_t* texel) {                                    \
    variant<L>(image, texture, k, j, i, texel);                                              \
  }
#define QM_TEX_FETCH_DEFINE_FULL(L)                               \
  QM_TEX_FETCH_VARIANT(__glFetchTexel2D, fetch2D, L)              \
  QM_TEX_FETCH_VARIANT(__glFetchTexel2DBorder, fetch2DBorder, L)  \
  QM_TEX_FETCH_VARIANT(__glFetchTexel3D, fetch3D, L)              \
  QM_TEX_FETCH_VARIANT(__glFetchTexel3DBorder, fetch3DBorder, L)

QM_TEX_FETCH_FULL_LAYOUTS(QM_TEX_FETCH_DEFINE_FULL)

void __glFetchTexelNop(const GLTextureImage*, const GLTextureObject*, int32_t, int32_t, int32_t,
                       uint8_t*) {}
