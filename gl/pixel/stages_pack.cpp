// Pack stages: span components to the elements of the destination type.
// Every conversion is defined for every input: NaN counts as 0, values
// outside a type's range saturate, and each packed field is held to its own
// width so that nothing spills into its neighbour.
#include "pixel/stages_pack.h"

#include <cmath>
#include <cstdint>

#include "span_util.h"

namespace {

using pixelstage::destElementCount;
using pixelstage::load;
using pixelstage::spanCount;
using pixelstage::store;

// ---- scalar conversions ----

// Truncation towards zero into [lo, hi]; NaN gives 0.
inline int64_t truncClamped(double v, double lo, double hi) {
  // NaN is unequal to itself. It must be caught first, because it would fail both range tests and
  // reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // Values at or beyond a bound return the bound itself, so the final cast only sees values that
  // int64_t can hold.
  if (v <= lo) return int64_t(lo);
  if (v >= hi) return int64_t(hi);
  return int64_t(v);
}

// A count truncated to a 32-bit integer (saturating at its range).
inline int32_t truncInt32(float v) {
  // Both bounds are exact in double: 3e9 gives 2147483647 and -1.9 gives -1.
  return int32_t(truncClamped(v, -2147483648.0, 2147483647.0));
}

// A value truncated to 64 bits (saturating); its low 32 bits.
inline uint32_t truncLow32(float v) {
  // The upper bound is the largest double below 2^63, as 2^63 itself would not fit the cast. -1.0
  // gives 0xFFFFFFFF, and 4294967808.0 (2^32 + 512) gives 512.
  return uint32_t(uint64_t(truncClamped(v, -9223372036854775808.0, 9223372036854774784.0)));
}

// A component held to [0, 1]; NaN gives 0.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Needed ahead of the signed conversions, whose two range tests would both let a NaN through to
// the integer cast.
inline float nanToZero(float v) { return v == v ? v : 0.0f; }

struct NormUByte {
  using Out = uint8_t;
  static Out convert(float v) {
    // Written as a negated comparison so that NaN takes this exit together with the negatives.
    if (!(v >= 0.0f)) return 0;
    if (v > 1.0f) return 255;
    // Adding a half before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0
    // gives 255.5, stored as 255.
    return Out(v * 255.0f + 0.5f);
  }
};
struct NormUShort {
  using Out = uint16_t;
  static Out convert(float v) {
    if (!(v >= 0.0f)) return 0;
    if (v > 1.0f) return 65535;
    // Single precision is enough here: the largest sum, 65535.5, is exact in a float.
    return Out(v * 65535.0f + 0.5f);
  }
};
struct NormUInt {
  using Out = uint32_t;
  static Out convert(float v) {
    if (!(v >= 0.0f)) return 0;
    if (v > 1.0f) return 0xFFFFFFFFu;
    // Computed in double because a float's 24-bit mantissa cannot hold 4294967295. At 1.0 the sum
    // is 4294967295.5, which truncates to the maximum without wrapping.
    return Out(uint64_t(double(v) * 4294967295.0 + 0.5));
  }
};
// The signed types never produce their most negative value.
struct NormByte {
  using Out = int8_t;
  static Out convert(float v) {
    v = nanToZero(v);
    if (v < -1.0f) return -127;
    if (v > 1.0f) return 127;
    // floor is needed because a cast truncates towards zero: -1.0 gives -126.5, which floor takes
    // to -127 and a bare cast to -126. Halves round upwards, so 0.5 gives 64 and -0.5 gives -63.
    return Out(std::floor(v * 127.0f + 0.5f));
  }
};
struct NormShort {
  using Out = int16_t;
  static Out convert(float v) {
    v = nanToZero(v);
    if (v < -1.0f) return -32767;
    if (v > 1.0f) return 32767;
    // Same rounding as for bytes; -1.0 gives -32766.5 and then -32767.
    return Out(std::floor(v * 32767.0f + 0.5f));
  }
};
struct NormInt {
  using Out = int32_t;
  static Out convert(float v) {
    v = nanToZero(v);
    if (v < -1.0f) return -2147483647;
    if (v > 1.0f) return 2147483647;
    // Double keeps the half that is added: -1.0 gives -2147483646.5, and floor makes it
    // -2147483647. A float would lose it at this size.
    return Out(std::floor(double(v) * 2147483647.0 + 0.5));
  }
};

template <class Conv>
inline void packNorm(const GLPixelPipeline* pipe, const void* in, void* out) {
  // Counts elements, not pixels. Components are converted independently, so their order does not
  // matter here.
  const int32_t n = destElementCount(pipe);
  for (int32_t i = 0; i < n; ++i)
    store<typename Conv::Out>(out, size_t(i), Conv::convert(load<float>(in, size_t(i))));
}

// Integer sources: Src is read, saturated to [Lo, Hi] and stored as Out.
template <class Src, class Out, int64_t Lo, int64_t Hi>
inline void packInt(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = destElementCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    // 64 bits hold every int32_t and uint32_t value, so one signed comparison serves both kinds of
    // source.
    int64_t v = int64_t(load<Src>(in, size_t(i)));
    v = v < Lo ? Lo : v > Hi ? Hi : v;
    // After the clamp the cast to Out cannot change the value, provided that Lo and Hi lie within
    // Out's range.
    store<Out>(out, size_t(i), Out(v));
  }
}

// Counts: truncated to 32 bits, the low bits of Out stored.
template <class Out>
inline void packTrunc(const GLPixelPipeline* pipe, const void* in, void* out) {
  // Narrow types wrap rather than saturate: as a byte, 300 stores 44 and -1 stores 255. Saturation
  // happens only at the 32-bit range, so 3e9 first becomes 2147483647 and then stores 255.
  const int32_t n = destElementCount(pipe);
  for (int32_t i = 0; i < n; ++i)
    store<Out>(out, size_t(i), Out(uint32_t(truncInt32(load<float>(in, size_t(i))))));
}

inline void packTruncLow32(const GLPixelPipeline* pipe, const void* in, void* out) {
  // Goes through 64 bits so that the upper half of the unsigned range survives: 3e9 is stored as
  // 3000000000, where packTrunc would give 2147483647.
  const int32_t n = destElementCount(pipe);
  for (int32_t i = 0; i < n; ++i)
    store<uint32_t>(out, size_t(i), truncLow32(load<float>(in, size_t(i))));
}

// ---- packed layouts ----

struct PackedLayout {
  // Also the distance, in span elements, from one pixel to the next.
  int components;
  int bytes;            // 1, 2 or 4 bytes per pixel
  // Counted in bits from the low end of the pixel word; entries beyond components are not read.
  int shift[4];         // field position of component c
  int bits[4];          // field width of component c
  // Looked at by packNormPacked alone; packIntPacked ignores it.
  bool alphaAboveZero;  // normalised: a one-bit alpha set by any alpha above 0
};

// Component 0 takes the low four bits and component 1 the high four: a full first component with a
// zero second gives 0x0F.
constexpr PackedLayout kL4A4{2, 1, {0, 4}, {4, 4}, false};
// Red is in the top three bits, so pure red is 0xE0; in the reversed layout below it is 0x07.
constexpr PackedLayout k332{3, 1, {5, 2, 0}, {3, 3, 2}, false};
constexpr PackedLayout k233Rev{3, 1, {0, 3, 6}, {3, 3, 2}, false};
// Pure red is 0xF800 here and 0x001F in k565Rev. Green keeps its place in the middle in both.
constexpr PackedLayout k565{3, 2, {11, 5, 0}, {5, 6, 5}, false};
constexpr PackedLayout k565Rev{3, 2, {0, 5, 11}, {5, 6, 5}, false};
constexpr PackedLayout k4444{4, 2, {12, 8, 4, 0}, {4, 4, 4, 4}, false};
constexpr PackedLayout k4444Rev{4, 2, {0, 4, 8, 12}, {4, 4, 4, 4}, false};
// A one-bit alpha scaled by 1 and truncated: set only for alpha 1.0.
constexpr PackedLayout k5551{4, 2, {11, 6, 1, 0}, {5, 5, 5, 1}, false};
// Alpha is bit 15, and the flag makes any positive normalised alpha set it: 0.01 sets the bit here
// but not in k5551.
constexpr PackedLayout k1555Rev{4, 2, {0, 5, 10, 15}, {5, 5, 5, 1}, true};
constexpr PackedLayout k8888{4, 4, {24, 16, 8, 0}, {8, 8, 8, 8}, false};
// Red is in the low byte, so on a little-endian machine the bytes in memory run R, G, B, A.
constexpr PackedLayout k8888Rev{4, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, false};
// Alpha has just two bits, so a normalised alpha of 0.5 truncates to 1 out of 3.
constexpr PackedLayout k1010102{4, 4, {22, 12, 2, 0}, {10, 10, 10, 2}, false};
constexpr PackedLayout k2101010Rev{4, 4, {0, 10, 20, 30}, {10, 10, 10, 2}, false};

// bits must stay below 32 for the shift to be defined; the widest field in these layouts is 10.
constexpr uint32_t fieldMax(int bits) { return (1u << bits) - 1u; }

inline void storeWord(void* out, size_t index, int bytes, uint32_t w) {
  // index counts whole words, not bytes. Any size other than 1 or 2 is stored as 32 bits.
  if (bytes == 1) store<uint8_t>(out, index, uint8_t(w));
  else if (bytes == 2) store<uint16_t>(out, index, uint16_t(w));
  else store<uint32_t>(out, index, w);
}

// Normalised: each field truncated (v x (2^bits - 1)), v held to [0, 1].
template <const PackedLayout& L>
inline void packNormPacked(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    // Starting from zero lets each field be merged with OR and leaves bits that no field covers at
    // 0.
    uint32_t w = 0;
    for (int c = 0; c < L.components; ++c) {
      // Clamping first keeps the truncated result within its field, so no mask is needed before
      // the shift. For a five-bit field 0.5 gives 15.5, stored as 15, and 1.0 gives 31.
      const float v = clamp01(load<float>(in, size_t(i) * L.components + c));
      uint32_t f;
      if (L.alphaAboveZero && c == 3)
        f = v > 0.0f ? 1u : 0u;
      else
        f = uint32_t(v * float(fieldMax(L.bits[c])));
      w |= f << L.shift[c];
    }
    storeWord(out, size_t(i), L.bytes, w);
  }
}

// Integers: each field capped at its maximum; signed sources also map
// negatives to 0. A one-bit alpha is thereby set by any alpha above 0
// (signed) or other than 0 (unsigned).
template <const PackedLayout& L, bool Signed>
inline void packIntPacked(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t w = 0;
    for (int c = 0; c < L.components; ++c) {
      const size_t at = size_t(i) * L.components + c;
      // Signed selects how the same 32 bits are read: 0xFFFFFFFF is -1 and ends as 0, or
      // 4294967295 and ends as the field's maximum.
      const int64_t v = Signed ? int64_t(load<int32_t>(in, at)) : int64_t(load<uint32_t>(in, at));
      const int64_t max = fieldMax(L.bits[c]);
      // The cap comes before the shift: 40 in a five-bit field is stored as 31, while a mask would
      // leave 8.
      w |= uint32_t(v < 0 ? 0 : v > max ? max : v) << L.shift[c];
    }
    storeWord(out, size_t(i), L.bytes, w);
  }
}

// Depth in bits 8-31: truncated (d x 16777215), d held to [0, 1].
inline uint32_t depthBits(float d) { return uint32_t(clamp01(d) * 16777215.0f) << 8; }

// ---- signed client pixels to 1-5-5-5 words ----

inline float normalised(int16_t c) { return float(c) * 3.0518509e-05f; }
// Multiplied in double and narrowed once at the end, since a float cannot hold every 32-bit
// integer exactly.
inline float normalised(int32_t c) { return float(double(c) * (1.0 / 2147483647.0)); }

inline uint32_t field5(float v) {
  // Negatives and NaN leave here, before the cast to unsigned, which is undefined for them.
  if (!(v >= 0.0f)) return 0;
  const uint32_t f = uint32_t(v * 31.0f);
  // Holds the result to five bits so that a value above 1 cannot spill into the neighbouring
  // field.
  return f > 31u ? 31u : f;
}

// R, G, B, A name the element of each component within a pixel of
// Components elements (luminance: R = G = B).
template <class Src, int Components, int R, int G, int B, int A>
inline void convertTo1555Rev(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    const size_t p = size_t(i) * Components;
    // Alpha is compared as the raw integer and not normalised: any positive value, even 1, sets
    // the top bit.
    const Src a = load<Src>(in, p + A);
    // Red goes to bits 10-14 and blue to bits 0-4, the opposite of the red and blue places in
    // k1555Rev.
    const uint32_t w = field5(normalised(load<Src>(in, p + R))) << 10 |
                       field5(normalised(load<Src>(in, p + G))) << 5 |
                       field5(normalised(load<Src>(in, p + B))) | (a > 0 ? 0x8000u : 0u);
    store<uint16_t>(out, size_t(i), uint16_t(w));
  }
}

}  // namespace

// Gives every stage the same signature, which lets them be called interchangeably; the context
// parameter is unnamed because the bodies do not use it.
#define QM_PACK_STAGE_DEF(name) \
  void name(GLContext* /*gc*/, GLPixelPipeline* pipe, const void* in, void* out)

// The conversion struct fixes the output type, its rounding and its limits, while packNorm
// supplies the loop.
QM_PACK_STAGE_DEF(__glSpanPackNorm_UByte) { packNorm<NormUByte>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_Byte) { packNorm<NormByte>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_UShort) { packNorm<NormUShort>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_Short) { packNorm<NormShort>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_UInt) { packNorm<NormUInt>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_Int) { packNorm<NormInt>(pipe, in, out); }

// The layout is a template argument, so its shifts and widths are compile-time constants in each
// stage.
QM_PACK_STAGE_DEF(__glSpanPackNorm_L4A4) { packNormPacked<kL4A4>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_332) { packNormPacked<k332>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_233Rev) { packNormPacked<k233Rev>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_565) { packNormPacked<k565>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_565Rev) { packNormPacked<k565Rev>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_4444) { packNormPacked<k4444>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_4444Rev) { packNormPacked<k4444Rev>(pipe, in, out); }
// Alpha is truncated like the colours, so 0.99 leaves the bit clear.
QM_PACK_STAGE_DEF(__glSpanPackNorm_5551) { packNormPacked<k5551>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_1555Rev) { packNormPacked<k1555Rev>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_8888) { packNormPacked<k8888>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_8888Rev) { packNormPacked<k8888Rev>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_1010102) { packNormPacked<k1010102>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackNorm_2101010Rev) { packNormPacked<k2101010Rev>(pipe, in, out); }

// The stencil of a depth-stencil span is the integer stencil value; it is
// truncated and masked to the 8 stencil bits (300 stores 44), never scaled.
QM_PACK_STAGE_DEF(__glSpanPackNorm_24_8) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    // Each pixel is a pair of floats, depth first and stencil second.
    const float d = load<float>(in, size_t(i) * 2), s = load<float>(in, size_t(i) * 2 + 1);
    // Depth fills the upper 24 bits and the mask keeps stencil out of them: depth 1.0 with stencil
    // 5 gives 0xFFFFFF05.
    store<uint32_t>(out, size_t(i), depthBits(d) | (truncLow32(s) & 0xFFu));
  }
}

// The span holds one float per pixel here, not a pair, and the low eight bits are stored as 0.
QM_PACK_STAGE_DEF(__glSpanPackNorm_24_8Depth) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i)
    store<uint32_t>(out, size_t(i), depthBits(load<float>(in, size_t(i))));
}

// Integer components saturate and are not scaled: 300 stores 255 and -5 stores 0.
QM_PACK_STAGE_DEF(__glSpanPackInt_UByte) { packInt<int32_t, uint8_t, 0, 255>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_Byte) { packInt<int32_t, int8_t, -128, 127>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_UShort) { packInt<int32_t, uint16_t, 0, 65535>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_Short) {
  packInt<int32_t, int16_t, -32768, 32767>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanPackInt_UInt) {
  // Negatives become 0. The upper bound is out of reach for an int32_t source, so positive values
  // pass unchanged.
  packInt<int32_t, uint32_t, 0, 0xFFFFFFFFll>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanPackInt_Int) {
  packInt<int32_t, int32_t, INT32_MIN, INT32_MAX>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanPackUInt_UByte) { packInt<uint32_t, uint8_t, 0, 255>(pipe, in, out); }
// An unsigned source is never negative, so 0 serves as the lower bound; 200 stores 127.
QM_PACK_STAGE_DEF(__glSpanPackUInt_Byte) { packInt<uint32_t, int8_t, 0, 127>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_UShort) {
  packInt<uint32_t, uint16_t, 0, 65535>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanPackUInt_Short) { packInt<uint32_t, int16_t, 0, 32767>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_UInt) {
  packInt<uint32_t, uint32_t, 0, 0xFFFFFFFFll>(pipe, in, out);
}
// Values from 2^31 upwards are held at INT32_MAX, where a plain cast would make them negative.
QM_PACK_STAGE_DEF(__glSpanPackUInt_Int) { packInt<uint32_t, int32_t, 0, INT32_MAX>(pipe, in, out); }

// The true argument reads the components as signed, so negatives clear their field.
QM_PACK_STAGE_DEF(__glSpanPackInt_332) { packIntPacked<k332, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_233Rev) { packIntPacked<k233Rev, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_565) { packIntPacked<k565, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_565Rev) { packIntPacked<k565Rev, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_4444) { packIntPacked<k4444, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_4444Rev) { packIntPacked<k4444Rev, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_5551) { packIntPacked<k5551, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_1555Rev) { packIntPacked<k1555Rev, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_8888) { packIntPacked<k8888, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_8888Rev) { packIntPacked<k8888Rev, true>(pipe, in, out); }
// The two-bit alpha saturates at 3, while the colours go up to 1023.
QM_PACK_STAGE_DEF(__glSpanPackInt_1010102) { packIntPacked<k1010102, true>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackInt_2101010Rev) {
  packIntPacked<k2101010Rev, true>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanPackUInt_332) { packIntPacked<k332, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_233Rev) { packIntPacked<k233Rev, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_565) { packIntPacked<k565, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_565Rev) { packIntPacked<k565Rev, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_4444) { packIntPacked<k4444, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_4444Rev) { packIntPacked<k4444Rev, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_5551) { packIntPacked<k5551, false>(pipe, in, out); }
// Any non-zero alpha sets the bit, including 0x80000000, which the signed version reads as
// negative and clears.
QM_PACK_STAGE_DEF(__glSpanPackUInt_1555Rev) { packIntPacked<k1555Rev, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_8888) { packIntPacked<k8888, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_8888Rev) { packIntPacked<k8888Rev, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_1010102) { packIntPacked<k1010102, false>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackUInt_2101010Rev) {
  packIntPacked<k2101010Rev, false>(pipe, in, out);
}

QM_PACK_STAGE_DEF(__glSpanPackTrunc_UByte) { packTrunc<uint8_t>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackTrunc_Byte) { packTrunc<int8_t>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackTrunc_UShort) { packTrunc<uint16_t>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackTrunc_Short) { packTrunc<int16_t>(pipe, in, out); }
// The same 32-bit saturation as in the narrower stages, but here no bits are lost afterwards.
QM_PACK_STAGE_DEF(__glSpanPackTrunc_Int) { packTrunc<int32_t>(pipe, in, out); }
QM_PACK_STAGE_DEF(__glSpanPackTrunc_UInt) { packTruncLow32(pipe, in, out); }
// Identical in effect to __glSpanPackTrunc_UInt, since both call packTruncLow32.
QM_PACK_STAGE_DEF(__glSpanPackTrunc_UIntAlt) { packTruncLow32(pipe, in, out); }

QM_PACK_STAGE_DEF(__glSpanConvertRGBA32sTo1555Rev) {
  // The arguments are the elements per pixel, then the positions of R, G, B and A; the element
  // type selects the matching normalised overload.
  convertTo1555Rev<int32_t, 4, 0, 1, 2, 3>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertRGBA16sTo1555Rev) {
  convertTo1555Rev<int16_t, 4, 0, 1, 2, 3>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertBGRA32sTo1555Rev) {
  // Red is read from element 2 and blue from element 0, so the stored word has the same layout as
  // for RGBA input.
  convertTo1555Rev<int32_t, 4, 2, 1, 0, 3>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertBGRA16sTo1555Rev) {
  convertTo1555Rev<int16_t, 4, 2, 1, 0, 3>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertABGR32sTo1555Rev) {
  // Alpha is element 0 here, and it is that element whose sign decides the top bit.
  convertTo1555Rev<int32_t, 4, 3, 2, 1, 0>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertABGR16sTo1555Rev) {
  convertTo1555Rev<int16_t, 4, 3, 2, 1, 0>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertLA32sTo1555Rev) {
  // Element 0 feeds all three colour fields, and pixels are two elements apart. A pixel
  // {2147483647, 1} gives 31 in each colour field and the alpha bit, which is 0xFFFF.
  convertTo1555Rev<int32_t, 2, 0, 0, 0, 1>(pipe, in, out);
}
QM_PACK_STAGE_DEF(__glSpanConvertLA16sTo1555Rev) {
  convertTo1555Rev<int16_t, 2, 0, 0, 0, 1>(pipe, in, out);
}
