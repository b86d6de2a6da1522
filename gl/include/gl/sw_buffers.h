// The software depth and stencil buffer descriptors of a drawable: how the
// pixel path reads and writes a drawable's depth and stencil values. The
// software rasteriser fills them when it sets up a drawable; until then they
// are zero and no stage that reads them is installed.
#pragma once

#include <cstdint>

struct GLContext;
struct GLSwDepthBuffer;
struct GLSwStencilBuffer;

using GLSwDepthRead = uint32_t (*)(GLContext* gc, const GLSwDepthBuffer* buffer, int32_t x,
                                   int32_t y);
using GLSwDepthWrite = void (*)(GLContext* gc, const GLSwDepthBuffer* buffer, int32_t x,
                                int32_t y, uint32_t z);
using GLSwStencilRead = uint32_t (*)(GLContext* gc, const GLSwStencilBuffer* buffer, int32_t x,
                                     int32_t y);
using GLSwStencilWrite = void (*)(GLContext* gc, const GLSwStencilBuffer* buffer, int32_t x,
                                  int32_t y, uint32_t stencil);

struct GLSwDepthBuffer {
  uint32_t fragmentScale;  // the fragment depth that stands for 1.0
  uint32_t storedShift;    // stored value = fragment depth >> storedShift
  uint32_t mask;           // the depth bits of a memory word
  uint32_t wordShift;      // position of those bits in the word
  int32_t bits;            // depth bit count
  GLSwDepthRead read;      // the stored value at (x, y)
  GLSwDepthWrite write;    // stores a fragment depth at (x, y)
};

struct GLSwStencilBuffer {
  uint32_t mask;           // the stencil bits of a memory word
  uint32_t shift;          // position of those bits in the word
  GLSwStencilRead read;    // the stencil value at (x, y)
  GLSwStencilWrite write;  // stores a stencil value at (x, y)
};
