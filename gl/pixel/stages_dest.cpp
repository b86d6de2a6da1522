// Destination format stages: base formats, extracts, base formats on 8-bit
// pixels and the plain byte copy. The base-format and extract stages move
// 32-bit values without looking at them, so one body serves float and
// integer spans; only the luminance averages do arithmetic.
#include "pixel/stages_dest.h"

#include <cstring>

#include "span_util.h"

namespace {

using pixelstage::load;
using pixelstage::spanCount;
using pixelstage::store;

constexpr uint32_t kFloatOne = 0x3F800000u;  // bit pattern of 1.0f
constexpr uint32_t kIntOne = 1u;

enum class Base { RGB, Alpha, Luminance, LuminanceAlpha, Intensity };

template <Base B, uint32_t One>
inline void base(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    const size_t p = size_t(i) * 4;
    const uint32_t r = load<uint32_t>(in, p), g = load<uint32_t>(in, p + 1),
                   b = load<uint32_t>(in, p + 2), a = load<uint32_t>(in, p + 3);
    uint32_t o[4];
    switch (B) {
      case Base::RGB: o[0] = r, o[1] = g, o[2] = b, o[3] = One; break;
      case Base::Alpha: o[0] = 0, o[1] = 0, o[2] = 0, o[3] = a; break;
      case Base::Luminance: o[0] = r, o[1] = r, o[2] = r, o[3] = One; break;
      case Base::LuminanceAlpha: o[0] = r, o[1] = r, o[2] = r, o[3] = a; break;
      case Base::Intensity: o[0] = r, o[1] = r, o[2] = r, o[3] = r; break;
    }
    for (int c = 0; c < 4; ++c) store<uint32_t>(out, p + c, o[c]);
  }
}

// Keeps the listed components of each RGBA pixel, in the listed order. A
// pixel is read whole before its output is written, so in-place use is safe.
template <int... C>
inline void extract(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  constexpr int k = sizeof...(C);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t px[4];
    for (int c = 0; c < 4; ++c) px[c] = load<uint32_t>(in, size_t(i) * 4 + c);
    const uint32_t o[k] = {px[C]...};
    for (int c = 0; c < k; ++c) store<uint32_t>(out, size_t(i) * k + c, o[c]);
  }
}

template <bool WithAlpha>
inline void extractAverage(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  constexpr int k = WithAlpha ? 2 : 1;
  for (int32_t i = 0; i < n; ++i) {
    const size_t p = size_t(i) * 4;
    const float r = load<float>(in, p), g = load<float>(in, p + 1), b = load<float>(in, p + 2);
    const float a = load<float>(in, p + 3);
    store<float>(out, size_t(i) * k, ((r + g) + b) / 3.0f);
    if (WithAlpha) store<float>(out, size_t(i) * k + 1, a);
  }
}

// Output byte codes of the byte base-format stages: a source byte index, or
// one of these constants.
constexpr int kZero = -1;
constexpr int kFull = -2;

template <int Bytes, int O0, int O1, int O2, int O3 = kZero>
inline void baseBytes(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t n = spanCount(pipe);
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  constexpr int codes[4] = {O0, O1, O2, O3};
  for (int32_t i = 0; i < n; ++i) {
    uint8_t px[4] = {};
    for (int c = 0; c < Bytes; ++c) px[c] = src[size_t(i) * Bytes + c];
    for (int c = 0; c < Bytes; ++c) {
      const int code = codes[c];
      dst[size_t(i) * Bytes + c] = code == kZero ? 0 : code == kFull ? 255 : px[code];
    }
  }
}

}  // namespace

#define QM_STAGE(name) \
  void name(GLContext* /*gc*/, GLPixelPipeline* pipe, const void* in, void* out)

QM_STAGE(__glSpanBase_RGB) { base<Base::RGB, kFloatOne>(pipe, in, out); }
QM_STAGE(__glSpanBase_Alpha) { base<Base::Alpha, kFloatOne>(pipe, in, out); }
QM_STAGE(__glSpanBase_Luminance) { base<Base::Luminance, kFloatOne>(pipe, in, out); }
QM_STAGE(__glSpanBase_LuminanceAlpha) { base<Base::LuminanceAlpha, kFloatOne>(pipe, in, out); }
QM_STAGE(__glSpanBase_Intensity) { base<Base::Intensity, kFloatOne>(pipe, in, out); }
QM_STAGE(__glSpanBaseInt_RGB) { base<Base::RGB, kIntOne>(pipe, in, out); }
QM_STAGE(__glSpanBaseInt_Alpha) { base<Base::Alpha, kIntOne>(pipe, in, out); }
QM_STAGE(__glSpanBaseInt_Luminance) { base<Base::Luminance, kIntOne>(pipe, in, out); }
QM_STAGE(__glSpanBaseInt_LuminanceAlpha) { base<Base::LuminanceAlpha, kIntOne>(pipe, in, out); }
QM_STAGE(__glSpanBaseInt_Intensity) { base<Base::Intensity, kIntOne>(pipe, in, out); }

QM_STAGE(__glSpanExtract_Red) { extract<0>(pipe, in, out); }
QM_STAGE(__glSpanExtract_Green) { extract<1>(pipe, in, out); }
QM_STAGE(__glSpanExtract_Blue) { extract<2>(pipe, in, out); }
QM_STAGE(__glSpanExtract_Alpha) { extract<3>(pipe, in, out); }
QM_STAGE(__glSpanExtract_RG) { extract<0, 1>(pipe, in, out); }
QM_STAGE(__glSpanExtract_LuminanceAlpha) { extract<0, 3>(pipe, in, out); }
QM_STAGE(__glSpanExtract_RGB) { extract<0, 1, 2>(pipe, in, out); }
QM_STAGE(__glSpanExtract_BGR) { extract<2, 1, 0>(pipe, in, out); }
QM_STAGE(__glSpanExtract_BGRA) { extract<2, 1, 0, 3>(pipe, in, out); }
QM_STAGE(__glSpanExtract_BGRAAlt) { extract<2, 1, 0, 3>(pipe, in, out); }
QM_STAGE(__glSpanExtract_ABGR) { extract<3, 2, 1, 0>(pipe, in, out); }
QM_STAGE(__glSpanExtract_LuminanceAvg) { extractAverage<false>(pipe, in, out); }
QM_STAGE(__glSpanExtract_LuminanceAlphaAvg) { extractAverage<true>(pipe, in, out); }

QM_STAGE(__glSpanExtract_Depth) {
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) store<uint32_t>(out, size_t(i), load<uint32_t>(in, size_t(i) * 2));
}

// R, G, B, A layout (also B, G, R, A for the RGB and alpha members).
QM_STAGE(__glSpanBaseRGBA8_RGB) { baseBytes<4, 0, 1, 2, kFull>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_RGBAlt) { baseBytes<4, 0, 1, 2, kFull>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_Alpha) { baseBytes<4, kZero, kZero, kZero, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_AlphaAlt) { baseBytes<4, kZero, kZero, kZero, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_Luminance) { baseBytes<4, 0, 0, 0, kFull>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_LuminanceAlpha) { baseBytes<4, 0, 0, 0, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseRGBA8_Intensity) { baseBytes<4, 0, 0, 0, 0>(pipe, in, out); }
// B, G, R, A layout.
QM_STAGE(__glSpanBaseBGRA8_Luminance) { baseBytes<4, 2, 2, 2, kFull>(pipe, in, out); }
QM_STAGE(__glSpanBaseBGRA8_LuminanceAlpha) { baseBytes<4, 2, 2, 2, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseBGRA8_Intensity) { baseBytes<4, 2, 2, 2, 2>(pipe, in, out); }
// A, B, G, R layout (also A, R, G, B for the RGB and alpha members).
QM_STAGE(__glSpanBaseABGR8_RGB) { baseBytes<4, kFull, 1, 2, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_RGBAlt) { baseBytes<4, kFull, 1, 2, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_Alpha) { baseBytes<4, 0, kZero, kZero, kZero>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_AlphaAlt) { baseBytes<4, 0, kZero, kZero, kZero>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_Luminance) { baseBytes<4, kFull, 3, 3, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_LuminanceAlpha) { baseBytes<4, 0, 3, 3, 3>(pipe, in, out); }
QM_STAGE(__glSpanBaseABGR8_Intensity) { baseBytes<4, 3, 3, 3, 3>(pipe, in, out); }
// A, R, G, B layout.
QM_STAGE(__glSpanBaseARGB8_Luminance) { baseBytes<4, kFull, 1, 1, 1>(pipe, in, out); }
QM_STAGE(__glSpanBaseARGB8_LuminanceAlpha) { baseBytes<4, 0, 1, 1, 1>(pipe, in, out); }
QM_STAGE(__glSpanBaseARGB8_Intensity) { baseBytes<4, 1, 1, 1, 1>(pipe, in, out); }
// Three-byte layouts.
QM_STAGE(__glSpanBaseRGB8_Luminance) { baseBytes<3, 0, 0, 0>(pipe, in, out); }
QM_STAGE(__glSpanBaseBGR8_Luminance) { baseBytes<3, 2, 2, 2>(pipe, in, out); }

QM_STAGE(__glSpanExtract_FirstByte) {
  const int32_t n = spanCount(pipe);
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < n; ++i) dst[i] = src[size_t(i) * 4];
}

QM_STAGE(__glSpanCopy) {
  // Components and element size come from the source addressing; the
  // product is held to one span so that a stray count cannot overrun.
  int64_t bytes = int64_t(spanCount(pipe)) * pipe->source.components * pipe->source.elementSize;
  // A block layout into itself moves one row of blocks: the blocks of the
  // row's (or piece's) width, not the four pixel rows the span stands for.
  if (__glIsBlockPixelType(pipe->sourceType) && pipe->sourceType == pipe->destType)
    bytes = int64_t(pipe->width < 0 ? 0 : (int64_t(pipe->width) + 3) / 4) * pipe->source.pixelSize;
  if (bytes < 0) bytes = 0;
  if (bytes > int64_t(kGLPixelSpanBytes)) bytes = int64_t(kGLPixelSpanBytes);
  if (bytes > 0) memmove(out, in, size_t(bytes));
}
