// The software rasteriser's state that the pixel path reaches through the
// context: the colour accessors of the draw and read buffers, the
// store-fragment slot that every framebuffer final stage calls, and the
// fragment operations (texturing per unit, fog, the fragment tests and write).
// The rasteriser fills it when it is created for a context.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

inline constexpr int32_t kSwTextureUnits = 8;

// One fragment of a pixel rectangle: window position, window depth and the
// colour already scaled to the colour buffer's range (R, G, B, A).
struct SwFragment {
  int32_t x;
  int32_t y;
  uint32_t z;
  float color[4];
};
static_assert(offsetof(SwFragment, z) == 8);
static_assert(offsetof(SwFragment, color) == 12);
static_assert(sizeof(SwFragment) == 28);

// The draw buffer's colour accessor: per channel (R, G, B, A) the value that
// stands for 1.0 in the buffer.
struct SwDrawColorAccessor {
  float scale[4];
};

struct SwReadColorAccessor;
// One pixel at (x, y): four floats in RGBA mode, one colour index otherwise.
using SwReadPixelFn = void (*)(GLContext* gc, const SwReadColorAccessor* read, int32_t x,
                               int32_t y, float* out);
// n consecutive RGBA pixels from (x, y), four floats each.
using SwReadSpanFn = void (*)(GLContext* gc, const SwReadColorAccessor* read, int32_t x,
                              int32_t y, float* out, int32_t n);

// The read buffer's colour accessor: per channel the inverse of its scale,
// and the two read operations.
struct SwReadColorAccessor {
  float inverseScale[4];
  SwReadPixelFn readPixel;
  SwReadSpanFn readSpan;
};

// Hands one fragment of a pixel rectangle to the fragment operations.
using SwStoreFragmentFn = void (*)(GLContext* gc, const SwDrawColorAccessor* draw,
                                   const SwFragment* fragment);
// Textures fragment->color in place with unit `unit` at the divided
// coordinates; `incoming` is the fragment's colour before any texturing.
using SwTextureFn = void (*)(float lodScale, GLContext* gc, SwFragment* fragment,
                             const float incoming[4], const float coords[3], uint32_t unit);
// Fogs fragment->color in place at fog coordinate `fog`.
using SwFogFn = void (*)(float fog, GLContext* gc, SwFragment* fragment);
// Runs the fragment tests and blending and writes the pixel.
using SwNextFragmentFn = void (*)(GLContext* gc, const SwDrawColorAccessor* draw,
                                  SwFragment* fragment);
// Maps the drawable's buffer that holds `format` (colour, depth, stencil or
// depth-stencil) for the readers and writers, and unmaps it.
using SwMapBufferFn = void (*)(GLContext* gc, uint32_t format, uint32_t forReading);
using SwUnmapBufferFn = void (*)(GLContext* gc);

struct GLPixelPipeline;
using SwSetupReadPixelsFn = int32_t (*)(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                                        int32_t width, int32_t height, uint32_t format,
                                        uint32_t type, void* pixels);

struct SwRasterState {
  SwDrawColorAccessor drawColor;
  SwReadColorAccessor readColor;
  SwStoreFragmentFn storeFragment;
  SwTextureFn texture[kSwTextureUnits];
  SwFogFn fog;
  SwNextFragmentFn nextFragment;
  // Buffer mapping around a copy from the framebuffer into a texture; null
  // while the drawable's buffers need no mapping.
  SwMapBufferFn mapBuffer;
  SwUnmapBufferFn unmapBuffer;
  // Sets a read up on the context's pipeline: the framebuffer (or the
  // surface a GPU read staged) as source, the client memory under the pack
  // state as destination; 1 when the layout fits.
  SwSetupReadPixelsFn setupReadPixels;
};
