// Framebuffer colour stages and the store-fragment operation of pixel
// rectangles.
#include "pixel/stages_framebuffer.h"

#include <cstring>

#include "gl/context.h"
#include "span_util.h"

// Runs one fragment through texturing, then fog, then hands it to nextFragment. The order matters,
// because each step changes the fragment the next one sees.
void __glSwStorePixelFragment(GLContext* gc, const SwDrawColorAccessor* draw,
                              const SwFragment* fragment) {
  // Texturing and fog work on a copy, so the caller's fragment stays as it was and can be reused
  // for the next column.
  SwFragment f = *fragment;
  // Saved before the loop: each unit receives the untextured colour here beside f, which earlier
  // units may have changed.
  const float incoming[4] = {f.color[0], f.color[1], f.color[2], f.color[3]};
  const SwRasterState& sw = gc->swRaster;
  for (uint32_t u = 0; u < kSwTextureUnits; ++u) {
    // A unit takes part only if it has both an enabled target and a texture function.
    if (!gc->state.textureUnits[u].enabledTarget || !sw.texture[u]) continue;
    // The raster coordinates stay as they are: every fragment of the
    // rectangle is textured at the same place.
    const float* tc = gc->state.raster.texCoords[u];
    // Projective divide: s, t and r are divided by q, the fourth raster coordinate.
    const float coords[3] = {tc[0] / tc[3], tc[1] / tc[3], tc[2] / tc[3]};
    sw.texture[u](1.0f, gc, &f, incoming, coords, u);
  }
  // The fog distance is that of the raster position, so it is the same for the whole rectangle.
  if (gc->state.enables.fog && sw.fog) sw.fog(gc->state.raster.distance, gc, &f);
  if (sw.nextFragment) sw.nextFragment(gc, draw, &f);
}

namespace {

using pixelstage::windowInt;

// A stepping stage moves at least one source pixel per output pixel.
int32_t stepRun(int16_t run) { return run < 1 ? 1 : run; }

// How a final stage colours source pixel j of its input span.
struct FloatColor {
  static void color(GLContext* gc, const void* in, int32_t j, float out[4]) {
    // The span may be the client's image in place, at any byte address.
    float p[4];
    memcpy(p, static_cast<const uint8_t*>(in) + sizeof p * size_t(j), sizeof p);
    const float* scale = gc->swRaster.drawColor.scale;
    // Scales each channel by the draw buffer's own factor; nothing is clamped at this point.
    for (int c = 0; c < 4; ++c) out[c] = p[c] * scale[c];
  }
};

template <int Bytes>
struct ByteColor {
  static void color(GLContext* gc, const void* in, int32_t j, float out[4]) {
    // Bytes is the distance between pixels as well as the number of bytes read, so three-byte
    // pixels are taken as tightly packed.
    const uint8_t* p = static_cast<const uint8_t*>(in) + Bytes * size_t(j);
    // One table per channel, indexed by the raw byte. The entry is used as it is, with no
    // multiplication by the draw scale as in the float and index variants.
    const float* const* t = gc->pixel.byteTables.fastDraw;
    out[0] = t[0][p[0]];
    out[1] = t[1][p[1]];
    out[2] = t[2][p[2]];
    // Three-byte pixels have no alpha, so they take entry 255 of the alpha table, and p[3], which
    // belongs to the next pixel, is not read.
    out[3] = t[3][Bytes == 4 ? p[3] : 255];
  }
};

struct IndexColor {
  static void color(GLContext* gc, const void* in, int32_t j, float out[4]) {
    // The same index byte looks up all four tables, so one byte yields a full colour.
    const uint8_t index = static_cast<const uint8_t*>(in)[j];
    const float* const* t = gc->pixel.byteTables.fastDraw;
    const float* scale = gc->swRaster.drawColor.scale;
    // The table entries are multiplied by the draw scale here, which ByteColor does not do.
    for (int c = 0; c < 4; ++c) out[c] = scale[c] * t[c][index];
  }
};

// One window row of a colour final stage; the colour of a source pixel is
// computed once and reused for its replicas.
template <class Pixel, bool Replicate>
void drawRow(GLContext* gc, GLPixelPipeline* pipe, const void* in, int32_t y) {
  // A single fragment serves the whole row. Fields not set here start at zero, and y and z stay
  // constant while x and the colour change.
  SwFragment f{};
  f.y = y;
  f.z = static_cast<uint32_t>(pipe->fragmentDepth);
  const SwRasterState& sw = gc->swRaster;
  if constexpr (Replicate) {
    // The first callback sets the colour of source pixel j and the second runs for each window
    // column it covers. The replicas share f.color, so storing a fragment must not alter it.
    __glPixelZoomColumns(
        pipe, pipe->width, [&](int32_t j) { Pixel::color(gc, in, j, f.color); },
        [&](int32_t x) {
          f.x = x;
          sw.storeFragment(gc, &sw.drawColor, &f);
        });
  } else {
    // Without replication each column has its own source pixel, so colour and position are set
    // together.
    __glPixelPlainColumns(pipe, pipe->width, [&](int32_t j, int32_t x) {
      Pixel::color(gc, in, j, f.color);
      f.x = x;
      sw.storeFragment(gc, &sw.drawColor, &f);
    });
  }
}

// Copies pixels of Bytes bytes, source pixel after source pixel advanced by
// the zoom runs, until the runs consumed reach the span pixels.
template <int Bytes>
void stepCopy(const GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  // at is the source position and i the output position. Runs of 2, 3 and 1 copy source pixels 0,
  // 2 and 5 to outputs 0, 1 and 2.
  int64_t at = 0;
  // The first test keeps reads inside the span, the second keeps the index inside the run table.
  // Since stepRun returns at least 1, at never falls behind i, and a forward copy in place does
  // not overwrite unread pixels.
  for (int32_t i = 0; at < pipe->spanPixels && i < kGLPixelZoomRuns; ++i) {
    for (int b = 0; b < Bytes; ++b) dst[size_t(i) * Bytes + b] = src[at * Bytes + b];
    at += stepRun(pipe->zoomRuns[i]);
  }
}

}  // namespace

// ---- source readers ----

void __glSpanReadFbColor(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const SwReadColorAccessor& read = gc->swRaster.readColor;
  // An empty row returns before the accessor is called.
  if (pipe->width <= 0) return;
  read.readSpan(gc, &read, windowInt(pipe->sourceX), windowInt(pipe->sourceY),
                static_cast<float*>(out), pipe->width);
}

// Reads single pixels at growing distances, so pixels that the zoom would discard are not fetched.
// Here width counts output pixels, not the source pixels passed over.
void __glSpanReadFbColorStep(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const SwReadColorAccessor& read = gc->swRaster.readColor;
  const int32_t y = windowInt(pipe->sourceY);
  // Held in 64 bits so that adding up runs cannot overflow; it is narrowed only for the accessor
  // call.
  int64_t x = windowInt(pipe->sourceX);
  float* dst = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width && i < kGLPixelZoomRuns; ++i) {
    read.readPixel(gc, &read, static_cast<int32_t>(x), y, dst + 4 * size_t(i));
    x += stepRun(pipe->zoomRuns[i]);
  }
}

// Index spans hold one float per pixel, so outputs lie one float apart instead of four.
void __glSpanReadFbIndex(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const SwReadColorAccessor& read = gc->swRaster.readColor;
  const int32_t y = windowInt(pipe->sourceY);
  const int64_t x = windowInt(pipe->sourceX);
  float* dst = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width; ++i)
    read.readPixel(gc, &read, static_cast<int32_t>(x + i), y, dst + i);
}

// Combines the stepping of __glSpanReadFbColorStep with the one-float spacing of index spans.
void __glSpanReadFbIndexStep(GLContext* gc, GLPixelPipeline* pipe, void* out) {
  const SwReadColorAccessor& read = gc->swRaster.readColor;
  const int32_t y = windowInt(pipe->sourceY);
  int64_t x = windowInt(pipe->sourceX);
  float* dst = static_cast<float*>(out);
  for (int32_t i = 0; i < pipe->width && i < kGLPixelZoomRuns; ++i) {
    read.readPixel(gc, &read, static_cast<int32_t>(x), y, dst + i);
    x += stepRun(pipe->zoomRuns[i]);
  }
}

void __glSpanScaleFbColor(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  const float* inverse = gc->swRaster.readColor.inverseScale;
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  // Each float depends on its own input alone, so the stage also works in place. Results are not
  // clamped.
  for (int32_t i = 0; i < pipe->width; ++i)
    for (int c = 0; c < 4; ++c) dst[4 * size_t(i) + c] = src[4 * size_t(i) + c] * inverse[c];
}

// ---- final stages ----

void __glSpanDrawColorZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  // The zoom loop picks the window rows and calls drawRow for them; the final stages differ only
  // in the pixel type and in whether columns are replicated.
  __glPixelZoomLoop(gc, pipe, in, &drawRow<FloatColor, true>);
}
void __glSpanDrawColor(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<FloatColor, false>);
}
void __glSpanDrawRGB8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<3>, true>);
}
void __glSpanDrawRGB8ZoomDefault(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  // Uses the same drawRow instance as __glSpanDrawRGB8Zoom, so a change to ByteColor reaches both.
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<3>, true>);
}
void __glSpanDrawRGB8(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<3>, false>);
}
void __glSpanDrawRGB8Default(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<3>, false>);
}
void __glSpanDrawRGBA8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<4>, true>);
}
void __glSpanDrawRGBA8ZoomDefault(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<4>, true>);
}
void __glSpanDrawRGBA8(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<4>, false>);
}
void __glSpanDrawRGBA8Default(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  // Shares its row function with __glSpanDrawRGBA8; the colours depend on what the fastDraw tables
  // hold.
  __glPixelZoomLoop(gc, pipe, in, &drawRow<ByteColor<4>, false>);
}
void __glSpanDrawIndex8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  // Expects one byte per pixel, the layout that __glSpanStepCopy1 writes.
  __glPixelZoomLoop(gc, pipe, in, &drawRow<IndexColor, true>);
}
void __glSpanDrawIndex8(GLContext* gc, GLPixelPipeline* pipe, const void* in) {
  __glPixelZoomLoop(gc, pipe, in, &drawRow<IndexColor, false>);
}

// ---- column-step copies of the fast draws ----

void __glSpanStepCopy3(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // Whole pixels are copied byte by byte without conversion, so the output keeps the input's
  // format and is only shorter.
  stepCopy<3>(pipe, in, out);
}
void __glSpanStepCopy1(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepCopy<1>(pipe, in, out);
}
void __glSpanStepCopy4(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  stepCopy<4>(pipe, in, out);
}
