// Byte-swap, column-step and row-gather stages.
#include "pixel/stages_swap.h"

#include <cstring>

namespace {

// Reverses the bytes of count elements of Bytes bytes; in and out may be
// the same buffer.
template <int Bytes>
void swapElements(const uint8_t* in, uint8_t* out, int64_t count) {
  for (int64_t e = 0; e < count; ++e) {
    uint8_t b[Bytes];
    std::memcpy(b, in + e * Bytes, Bytes);
    for (int i = 0; i < Bytes; ++i) out[e * Bytes + i] = b[Bytes - 1 - i];
  }
}

template <int Bytes>
void swapSide(const GLPixelPipeline* pipe, int32_t pixelSize, const void* in, void* out) {
  if (pipe->spanPixels <= 0 || pixelSize <= 0) return;
  swapElements<Bytes>(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out),
                      int64_t(pipe->spanPixels) * pixelSize / Bytes);
}

// Output pixel i is the source pixel reached after the zoom runs of the
// pixels before it; each pixel is its stored size (source pixel size bytes:
// one word for a packed type, whatever components it unpacks to) in
// elements of Bytes bytes, reversed when Swap is set. A run below 1 advances by one pixel, so the
// source is never read backwards; stepping stops at the end of the source
// row (width pixels), which a shrink reaches before the span pixels.
template <int Bytes, bool Swap>
void stepElements(const GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t components = pipe->source.pixelSize > 0 ? pipe->source.pixelSize / Bytes : 0;
  const int64_t pixelBytes = int64_t(components) * Bytes;
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  int64_t at = 0;  // source pixel
  for (int32_t i = 0; i < pipe->spanPixels && at < pipe->width && i < kGLPixelZoomRuns; ++i) {
    if (Swap)
      swapElements<Bytes>(src + at * pixelBytes, dst + i * pixelBytes, components);
    else
      std::memcpy(dst + i * pixelBytes, src + at * pixelBytes, size_t(pixelBytes));
    const int16_t run = pipe->zoomRuns[i];
    at += run < 1 ? 1 : run;
  }
}

}  // namespace

void __glSpanSwap2(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  swapSide<2>(pipe, pipe->source.pixelSize, in, out);
}
void __glSpanSwap4(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  swapSide<4>(pipe, pipe->source.pixelSize, in, out);
}
void __glSpanSwap2Dest(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  swapSide<2>(pipe, pipe->dest.pixelSize, in, out);
}
void __glSpanSwap4Dest(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  swapSide<4>(pipe, pipe->dest.pixelSize, in, out);
}

void __glSpanSwap2Step(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepElements<2, true>(pipe, in, out);
}
void __glSpanSwap4Step(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepElements<4, true>(pipe, in, out);
}
void __glSpanStepCopy2(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepElements<2, false>(pipe, in, out);
}
void __glSpanStepCopy4Elem(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepElements<4, false>(pipe, in, out);
}

void __glSpanCopyBlockRows(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  if (pipe->width <= 0 || pipe->source.pixelSize <= 0) return;
  const size_t rowBytes = size_t(pipe->width) * size_t(pipe->source.pixelSize);
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int r = 0; r < 4; ++r)
    std::memcpy(dst + r * rowBytes, src + r * pipe->source.rowStride, rowBytes);
}

void __glSpanCopyBlockRowsDest(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  if (pipe->width <= 0 || pipe->dest.pixelSize <= 0) return;
  const size_t rowBytes = size_t(pipe->width) * size_t(pipe->dest.pixelSize);
  // The last pass of an image holds only the rows left.
  const int32_t rows = pipe->height < 4 ? pipe->height : 4;
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(dst + r * pipe->dest.rowStride, src + r * rowBytes, rowBytes);
}
