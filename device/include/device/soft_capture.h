// The stream-out capture of the software paths: the raster position, draws
// the software rasteriser renders (feedback and selection) and the software
// replay of the split draw. The GPU transforms the vertices as points with
// rasterisation discarded, the stream-out unit writes every output of the
// vertex shader into the thread slot's capture buffer, and the read-back
// turns the captured vertices into the software rasteriser's vertex arrays.
// The three steps themselves are draw steps (device/draw_steps.h).
#pragma once

#include <cstdint>

#include "device/immediate_capture.h"

struct GLContext;
struct HwBuffer;
struct HwContext;

// Capture buffers are made with this usage class.
inline constexpr int32_t kHwSoftCaptureUsageClass = 2;

struct HwSoftCapture {
  HwBuffer* buffer;  // bound to stream-out slot 0 for this capture, else null
  uint32_t stride;   // bytes of one captured vertex
  // Where each attribute slot lies in the captured vertex (the format word
  // is not used here).
  HwCaptureOutput outputs[kHwCaptureOutputs];
  // Noted for the emission: the vertex count, the buffer size and flat
  // shading of the capture draw.
  uint32_t vertexCount;
  uint32_t bufferSize;
  uint8_t flatShading;
};
