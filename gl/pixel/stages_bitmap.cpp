// GL_BITMAP stages: float bit values packed into bytes at the destination's
// bit offset, and bitmap rows unpacked into one float per pixel.
#include <cstring>

#include "pixel/stages_swap.h"

namespace {

// Bit b (0-7) of a GL_BITMAP byte in pixel order: LSB first counts up from
// bit 0, MSB first down from bit 7.
inline int bitOf(int pixel, bool lsbFirst) { return lsbFirst ? pixel : 7 - pixel; }

// (integer part of v) & 1. Floats of magnitude 2^24 and more are even
// integers; NaN gives 0.
inline uint8_t valueBit(float v) {
  if (!(v > -16777216.0f && v < 16777216.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(v) & 1);
}

// The eight floats of one whole byte, in pixel order, for both bit orders.
struct ByteExpansion {
  float msb[256][8];
  float lsb[256][8];
};
constexpr ByteExpansion makeExpansion() {
  ByteExpansion e{};
  for (int v = 0; v < 256; ++v)
    for (int p = 0; p < 8; ++p) {
      e.msb[v][p] = (v >> (7 - p)) & 1 ? 1.0f : 0.0f;
      e.lsb[v][p] = (v >> p) & 1 ? 1.0f : 0.0f;
    }
  return e;
}
constexpr ByteExpansion kExpansion = makeExpansion();

inline int32_t bitOffset(int32_t k) { return k & 7; }

}  // namespace

void __glSpanPackBitmap(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const float* v = static_cast<const float*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  const bool lsb = pipe->destLsbFirst != 0;
  int64_t n = pipe->spanPixels > 0 ? pipe->spanPixels : 0;
  int32_t k = bitOffset(pipe->dest.bitOffset);
  // A partly covered first byte: its pixels k..7 from the first values.
  if (k > 0 && n > 0) {
    uint8_t b = *dst;
    for (; k < 8 && n > 0; ++k, --n, ++v) {
      const uint8_t mask = uint8_t(1u << bitOf(k, lsb));
      b = valueBit(*v) ? uint8_t(b | mask) : uint8_t(b & ~mask);
    }
    *dst++ = b;
  }
  for (; n >= 8; n -= 8, v += 8) {
    uint8_t b = 0;
    for (int p = 0; p < 8; ++p) b = uint8_t(b | (valueBit(v[p]) << bitOf(p, lsb)));
    *dst++ = b;
  }
  if (n > 0) {
    uint8_t b = *dst;
    for (int p = 0; p < n; ++p) {
      const uint8_t mask = uint8_t(1u << bitOf(p, lsb));
      b = valueBit(v[p]) ? uint8_t(b | mask) : uint8_t(b & ~mask);
    }
    *dst = b;
  }
}

void __glSpanUnpackBitmap(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  float* dst = static_cast<float*>(out);
  const bool lsb = pipe->sourceLsbFirst != 0;
  int64_t n = pipe->spanPixels > 0 ? pipe->spanPixels : 0;
  int32_t k = bitOffset(pipe->source.bitOffset);
  if (k > 0 && n > 0) {
    const uint8_t b = *src++;
    for (; k < 8 && n > 0; ++k, --n) *dst++ = (b >> bitOf(k, lsb)) & 1 ? 1.0f : 0.0f;
  }
  const auto& table = lsb ? kExpansion.lsb : kExpansion.msb;
  for (; n >= 8; n -= 8, dst += 8) std::memcpy(dst, table[*src++], sizeof(table[0]));
  if (n > 0) {
    const uint8_t b = *src;
    for (int p = 0; p < n; ++p) *dst++ = (b >> bitOf(p, lsb)) & 1 ? 1.0f : 0.0f;
  }
}

void __glSpanUnpackBitmapStep(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  float* dst = static_cast<float*>(out);
  const bool lsb = pipe->sourceLsbFirst != 0;
  const int64_t first = bitOffset(pipe->source.bitOffset);
  int64_t at = first;  // bit position from the first byte's pixel 0
  // Stops at the end of the source row (width pixels), which a shrink
  // reaches before the span pixels.
  for (int32_t i = 0; i < pipe->spanPixels && at - first < pipe->width && i < kGLPixelZoomRuns;
       ++i) {
    dst[i] = (src[at >> 3] >> bitOf(int(at & 7), lsb)) & 1 ? 1.0f : 0.0f;
    const int16_t run = pipe->zoomRuns[i];
    at += run < 1 ? 1 : run;
  }
}
