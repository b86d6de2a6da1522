// The software rasteriser's pixel rectangle functions, until the rasteriser
// is built: draws and copies run the pixel path unclipped into the
// store-fragment slot, reads go through the read accessor or a staged
// surface, and bitmaps draw nothing.
#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>
#include <cmath>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/transfer_summary.h"
#include "softrender/softrender.h"

namespace {

int32_t windowInt(float v) {
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (v >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(std::floor(v));
}

bool topDownWindow(const GLContext* gc) {
  const bool framebufferObject = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !framebufferObject && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

// Rows and columns of the destination from the raster position and the zoom.
void placeAtRasterPos(GLContext* gc, GLPixelPipeline* pipe) {
  const GLRasterState& r = gc->state.raster;
  pipe->destX = r.position[0];
  pipe->destY = r.position[1];
  pipe->zoomX = gc->pixel.transfer.zoomX;
  pipe->zoomY = topDownWindow(gc) ? -gc->pixel.transfer.zoomY : gc->pixel.transfer.zoomY;
  pipe->columnStep = pipe->zoomX < 0.0f ? -1 : 1;
  pipe->rowStep = pipe->zoomY < 0.0f ? -1 : 1;
  const float zx = std::fabs(pipe->zoomX);
  pipe->zoomXAtLeastOne = zx >= 1.0f ? pipe->zoomX : float(pipe->columnStep);
  const double depth = double(r.position[2]) * 4294967295.0;
  pipe->fragmentDepth =
      int32_t(uint32_t(depth <= 0.0 ? 0.0 : depth >= 4294967295.0 ? 4294967295.0 : depth));
  pipe->firstColumn = windowInt(pipe->destX);
  pipe->firstRow = windowInt(pipe->destY);
  const double columns = std::floor(double(pipe->width) * zx + 0.5);
  const double rows = std::floor(double(pipe->height) * std::fabs(pipe->zoomY) + 0.5);
  pipe->windowColumns = int32_t(columns < 2147483647.0 ? columns : 2147483647.0);
  pipe->windowRows = int32_t(rows < 2147483647.0 ? rows : 2147483647.0);
  pipe->lastColumn = int32_t(int64_t(pipe->firstColumn) +
                             int64_t(pipe->columnStep) * pipe->windowColumns);
}

// The draw framebuffer's size in window pixels.
void drawAreaSize(const GLContext* gc, int64_t* width, int64_t* height) {
  const GLFramebufferObject* fb = gc->drawFramebuffer;
  if (fb && fb->name != 0) {
    *width = fb->width;
    *height = fb->height;
  } else {
    *width = gc->drawDrawable ? gc->drawDrawable->width : 0;
    *height = gc->drawDrawable ? gc->drawDrawable->height : 0;
  }
}

// The source pixels [lo, hi) of n whose window span under the zoom,
// [start + i x zoom, start + (i + 1) x zoom), may meet [0, size); a pixel of
// margin on each side keeps the walk's own rounding at the edges.
void visibleSpan(double start, double zoom, int64_t n, int64_t size, int64_t* lo, int64_t* hi) {
  *lo = 0;
  *hi = n;
  if (zoom == 0.0 || n <= 0) return;
  const double e0 = zoom > 0.0 ? 0.0 : double(size), e1 = zoom > 0.0 ? double(size) : 0.0;
  const double a = std::floor((e0 - start) / zoom) - 1.0, b = std::ceil((e1 - start) / zoom) + 1.0;
  *lo = a <= 0.0 ? 0 : a >= double(n) ? n : int64_t(a);
  *hi = b <= 0.0 ? 0 : b >= double(n) ? n : int64_t(b);
  if (*hi < *lo) *hi = *lo;
}

// The part of a width x height rectangle drawn at the raster position that
// can reach the draw framebuffer: only its fragments exist, so the rest is
// not walked. Imaging operations that see the whole image (convolution,
// histogram, minmax) keep it whole. False when nothing is left.
struct VisibleRect {
  int64_t x0, y0, x1, y1;
};
bool visibleRect(const GLContext* gc, int32_t width, int32_t height, VisibleRect* r) {
  *r = {0, 0, width, height};
  constexpr uint32_t kWholeImage = kGLImagingConvolution | kGLImagingHistogram | kGLImagingMinmax;
  if (gc->pixel.transferSummary.imagingWord & kWholeImage) return true;
  int64_t areaWidth = 0, areaHeight = 0;
  drawAreaSize(gc, &areaWidth, &areaHeight);
  if (areaWidth <= 0 || areaHeight <= 0) return true;  // no size known: nothing to cut by
  const GLRasterState& raster = gc->state.raster;
  visibleSpan(raster.position[0], gc->pixel.transfer.zoomX, width, areaWidth, &r->x0, &r->x1);
  // The rows of a window stored top down keep their own walk.
  if (!topDownWindow(gc))
    visibleSpan(raster.position[1], gc->pixel.transfer.zoomY, height, areaHeight, &r->y0, &r->y1);
  return r->x1 > r->x0 && r->y1 > r->y0;
}

// Moves the destination to the first visible source pixel of the rectangle;
// the final stages give fragments inside the draw framebuffer only.
void placeVisible(GLContext* gc, GLPixelPipeline* pipe, const VisibleRect& r) {
  placeAtRasterPos(gc, pipe);
  int64_t areaWidth = 0, areaHeight = 0;
  drawAreaSize(gc, &areaWidth, &areaHeight);
  if (areaWidth > 0 && areaHeight > 0) {
    pipe->drawBoundsWidth = int32_t(areaWidth);
    pipe->drawBoundsHeight = topDownWindow(gc) ? 0 : int32_t(areaHeight);
  }
  if (r.x0 == 0 && r.y0 == 0) return;
  pipe->destX = float(double(pipe->destX) + double(r.x0) * pipe->zoomX);
  pipe->destY = float(double(pipe->destY) + double(r.y0) * pipe->zoomY);
  pipe->firstColumn = windowInt(pipe->destX);
  pipe->firstRow = windowInt(pipe->destY);
  pipe->lastColumn = int32_t(int64_t(pipe->firstColumn) +
                             int64_t(pipe->columnStep) * pipe->windowColumns);
}

}  // namespace

int32_t __glSetupDrawPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t width, int32_t height,
                            uint32_t format, uint32_t type, const void* pixels) {
  if (!__glPixelSetupClientSource(gc, pipe, width, height, 1, format, type, pixels)) return 0;
  pipe->destFormat = format == GL_COLOR_INDEX ? GL_RGBA : format;
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  placeAtRasterPos(gc, pipe);
  return 1;
}

int32_t __glSetupReadPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                            int32_t width, int32_t height, uint32_t format, uint32_t type,
                            void* pixels) {
  const GLPixelReadBackSource& staged = pipe->readBack[0];
  const bool readBack = staged.valid && staged.memory;
  if (readBack || pipe->sourceSurface) {
    // The staged rows start at the read rectangle's first pixel, bottom row
    // first: a read-back source's rowBytes apart, a source surface's rows
    // packed at its alignment.
    pipe->width = width;
    pipe->height = height;
    pipe->depth = 1;
    pipe->sourceX = pipe->sourceY = 0.0f;
    pipe->sourceRowStep = 1;
    if (readBack) {
      pipe->sourceSurfaceFormat = staged.format;
      pipe->sourceSurfaceType = staged.type;
    }
    pipe->sourceFormat = pipe->sourceSurfaceFormat;
    pipe->sourceType = pipe->sourceSurfaceType;
    pipe->sourceAddress = reinterpret_cast<uintptr_t>(readBack ? staged.memory : pipe->sourceSurface);
    pipe->sourceRowLength = width;
    pipe->sourceImageHeight = height;
    pipe->sourceAlignment = readBack || pipe->sourceSurfaceAlignment < 1 ? 1
                                                                         : pipe->sourceSurfaceAlignment;
    pipe->sourceSkipPixels = pipe->sourceSkipRows = pipe->sourceSkipImages = 0;
    pipe->sourceSwapBytes = 0;
    if (!__glPixelInitSource(gc, pipe)) return 0;
  } else {
    __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height, format);
  }
  return __glPixelSetupClientDest(gc, pipe, format, type, pixels);
}

uint32_t __glSwDrawPixels(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  VisibleRect r;
  if (!visibleRect(gc, width, height, &r)) return 1;
  if (!__glSetupDrawPixels(gc, pipe, width, height, format, type, pixels)) return 1;
  // The visible part is a sub-rectangle of the client image: more pixels and
  // rows skipped at the image's own row length.
  if (r.x0 != 0 || r.y0 != 0 || r.x1 != width || r.y1 != height) {
    pipe->sourceSkipPixels = int32_t(int64_t(pipe->sourceSkipPixels) + r.x0);
    pipe->sourceSkipRows = int32_t(int64_t(pipe->sourceSkipRows) + r.y0);
    pipe->width = int32_t(r.x1 - r.x0);
    pipe->height = int32_t(r.y1 - r.y0);
    if (!__glPixelInitSource(gc, pipe)) return 1;
  }
  placeVisible(gc, pipe, r);
  __glPixelRunDrawPixels(gc, pipe, kGLPixelKindFramebuffer);
  return 1;
}

uint32_t __glSwReadPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  if (__glSetupReadPixels(gc, pipe, x, y, width, height, format, type, pixels) &&
      __glClipReadRect(gc, pipe))
    __glPixelRunReadPixels(gc, pipe, kGLPixelKindFramebuffer);
  return 1;
}

uint32_t __glSwCopyPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  VisibleRect r;
  if (!visibleRect(gc, width, height, &r)) return 1;
  const int64_t sx = int64_t(x) + r.x0, sy = int64_t(y) + r.y0;
  if (sx > INT32_MAX || sy > INT32_MAX) return 1;  // only undefined pixels there
  __glPixelSetupFramebufferSource(gc, pipe, int32_t(sx), int32_t(sy), int32_t(r.x1 - r.x0),
                                  int32_t(r.y1 - r.y0), format);
  pipe->destFormat = format;
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  placeVisible(gc, pipe, r);
  __glPixelRunCopyPixels(gc, pipe);
  return 1;
}

uint32_t __glSwBitmap(GLContext*, int32_t, int32_t, const uint8_t*, GLBufferObject*, float, float,
                      float, float) {
  return 1;
}
