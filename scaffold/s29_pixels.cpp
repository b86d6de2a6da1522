// The software rasteriser's pixel rectangles, until they are built: draws
// and copies run the pixel path unclipped into the store-fragment slot with
// the buffers mapped, reads go through the read accessor or a staged
// surface.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_pixels.h"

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

void __glSwDrawPixelsRect(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  const SwRasterStateRecord* rs = __glSwState(gc);
  const uint32_t use = (rs ? rs->buffersToMap : 0) |
                       (format == GL_STENCIL_INDEX ? 0x40u : format == GL_DEPTH_STENCIL ? 0x60u : 0u);
  __glSwMapBuffer(gc, GL_RGBA, 0);
  if (use & 0x20) __glSwMapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  if (use & 0x40) __glSwMapBuffer(gc, GL_STENCIL_INDEX, 0);
  if (__glSetupDrawPixels(gc, pipe, width, height, format, type, pixels))
    __glPixelRunDrawPixels(gc, pipe, kGLPixelKindFramebuffer);
  if (use & 0x40) __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, 0);
  if (use & 0x20) __glSwUnmapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  __glSwUnmapBuffer(gc, GL_RGBA, 0);
}

void __glSwReadPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  __glSwMapBuffer(gc, format, 1);
  if (__glSetupReadPixels(gc, pipe, x, y, width, height, format, type, pixels) &&
      __glClipReadRect(gc, pipe))
    __glPixelRunReadPixels(gc, pipe, kGLPixelKindFramebuffer);
  __glSwUnmapBuffer(gc, format, 1);
}

void __glSwCopyPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height, format);
  pipe->destFormat = format;
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  placeAtRasterPos(gc, pipe);
  __glSwMapBuffer(gc, GL_RGBA, 0);
  __glSwMapBuffer(gc, format, 1);
  __glPixelRunCopyPixels(gc, pipe);
  __glSwUnmapBuffer(gc, format, 1);
  __glSwUnmapBuffer(gc, GL_RGBA, 0);
}
