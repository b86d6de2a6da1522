// Small pieces shared by the span stages: the pixel count of a span and
// loads and stores of span elements that hold for any alignment (a pack
// stage may write straight into client memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel/pixel_pipeline.h"

namespace pixelstage {

// The pipeline's span pixels, held to what one span buffer holds.
inline int32_t spanCount(const GLPixelPipeline* pipe) {
  const int32_t n = pipe->spanPixels;
  return n < 0 ? 0 : n > kGLPixelSpanPixels ? kGLPixelSpanPixels : n;
}

// Span pixels x the destination's components (at most four per pixel).
inline int32_t destElementCount(const GLPixelPipeline* pipe) {
  int32_t k = pipe->dest.components;
  k = k < 0 ? 0 : k > 4 ? 4 : k;
  return spanCount(pipe) * k;
}

template <class T>
inline T load(const void* base, size_t index) {
  T v;
  memcpy(&v, static_cast<const uint8_t*>(base) + index * sizeof(T), sizeof(T));
  return v;
}

template <class T>
inline void store(void* base, size_t index, T v) {
  memcpy(static_cast<uint8_t*>(base) + index * sizeof(T), &v, sizeof(T));
}

// Whether the four rows of a pass lie one after another from a side's row
// address: rows exactly the width's bytes apart, worked in one piece (a
// piece's rows are the whole row's stride apart).
inline bool fourRowsPacked(const GLPixelPipeline* pipe, const GLPixelAddressing& side) {
  return side.rowStride == int64_t(pipe->width) * side.pixelSize &&
         __glPixelPiecePixels(pipe, 0) >= pipe->width;
}

// Whether p points into the record's span buffers, where a stage's output
// lies: rows there are packed, whatever the source's stride.
inline bool inSpans(const GLPixelPipeline* pipe, const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = reinterpret_cast<uintptr_t>(pipe->spans);
  return a >= first && a - first < sizeof pipe->spans;
}

// The integer part of a window position, held to the 32-bit range (NaN
// gives 0).
inline int32_t windowInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace pixelstage
