// Buffer regions of the context exports: saved copies of a drawable's colour,
// depth and stencil buffers that can be read and drawn back by rectangle, and
// the device signatures the exports call.
#pragma once

#include <cstdint>

struct GLContext;
struct GLDrawable;

inline constexpr uint32_t kGLRegionBufferCount = 4;

// Mask bits of a buffer region.
inline constexpr uint32_t kGLRegionColor = 1u << 0;
inline constexpr uint32_t kGLRegionColor2 = 1u << 1;
inline constexpr uint32_t kGLRegionDepth = 1u << 2;
inline constexpr uint32_t kGLRegionStencil = 1u << 3;

// One saved buffer: its size when saved, the device's copy and the drawable
// buffer it was taken from.
struct GLRegionBufferEntry {
  uint32_t width, height, bitsPerPixel;
  void* saved;   // made by the device's newBufferRegion, null until then
  const void* source;
  void* deviceWords[2];  // kept by the device
};

struct GLBufferRegion {
  GLBufferRegion* next;
  GLRegionBufferEntry buffers[kGLRegionBufferCount];
  uint32_t id;
  uint32_t mask;
};

// A drawable's regions: new ones go right after the head node; the end node
// links to itself.
struct GLRegionList {
  uint32_t count;  // regions ever made: the last id given
  GLBufferRegion headNode;
  GLBufferRegion endNode;
  GLBufferRegion* head;
  GLBufferRegion* end;
};

// A rectangle in rows counted from the top: [x0, x1) by [y0, y1).
struct GLRegionRect {
  int32_t x0, y0, x1, y1;
};

// Frees a drawable's region list with its regions and their saved buffers
// (when the drawable goes); the pointer is then null.
void __glFreeRegionList(GLDrawable* drawable);

// The device slots the exports forward to are named in gl_gen/device_slots.h
// (newBufferRegion to drawBufferRegion, getSwapInterval, the interop slots).

