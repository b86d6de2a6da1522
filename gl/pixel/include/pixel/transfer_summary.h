// The pixel-transfer summary: what the transfer and imaging state do to
// one pixel operation. Kept free of the GL headers: the context's pixel state
// holds it.
#pragma once

#include <cstdint>

struct GLConvolutionFilter;

// What the pixel-transfer and imaging state do to an operation, refreshed
// before every operation that applies the transfer.
struct GLPixelTransferSummary {
  const GLConvolutionFilter* filter1D;  // the 1D convolution filter in use, or null
  int32_t reduce1DWidth;    // 1 - its width under GL_REDUCE, else 0
  const GLConvolutionFilter* filter2D;  // the 2D (or separable) filter in use, or null
  int32_t reduce2DWidth, reduce2DHeight;
  uint32_t imagingWord;     // bits 0x40..0x4000 of the active imaging operations
  int32_t colorTransfer, depthTransfer, indexTransfer;
  float missing[4];         // transferred value of an absent R, G, B, A
};

// The imaging word's bits, and the mask that makes an operation an imaging one.
inline constexpr uint32_t kGLImagingColorTable = 0x40;
inline constexpr uint32_t kGLImagingConvolution = 0x80;
inline constexpr uint32_t kGLImagingPostConvolutionScaleBias = 0x100;
inline constexpr uint32_t kGLImagingPostConvolutionColorTable = 0x200;
inline constexpr uint32_t kGLImagingColorMatrix = 0x400;
inline constexpr uint32_t kGLImagingPostColorMatrixScaleBias = 0x800;
inline constexpr uint32_t kGLImagingPostColorMatrixColorTable = 0x1000;
inline constexpr uint32_t kGLImagingHistogram = 0x2000;
inline constexpr uint32_t kGLImagingMinmax = 0x4000;
inline constexpr uint32_t kGLImagingActiveMask = 0x7FC0;
