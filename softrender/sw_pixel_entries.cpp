// The pixel slots of the software set: glDrawPixels, glReadPixels,
// glCopyPixels and glBitmap, each after the derived state is brought up to
// date; feedback mode writes the operation's token instead of drawing.
#include <GL/gl.h>

#include "gl/context.h"
#include "softrender/softrender.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_bitmap.h"
#include "softrender/sw_pixels.h"

// Each entry returns 1 on every path, even when the software set isn't ready and nothing was done.
// Readiness is checked first and the derived state refreshed second, because the drawing, reading
// and bitmap code that follows works from that state. Drawing and copying then branch on the
// render mode: feedback fills a vertex from the raster position for the token writer, rendering
// runs the rectangle, and selection matches neither branch, so it leaves no trace.
uint32_t __glSwDrawPixels(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels) {
  if (!__glSwReady(gc)) return 1;
  __glSwValidateIfDirty(gc);
  if (gc->renderMode == GL_FEEDBACK) {
    SwVertex v;
    __glSwRasterVertex(gc, &v);
    __glSwFeedbackDrawPixels(gc, &v);
  } else if (gc->renderMode == GL_RENDER) {
    __glSwDrawPixelsRect(gc, width, height, format, type, pixels);
  }
  return 1;
}

uint32_t __glSwCopyPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t type) {
  if (!__glSwReady(gc)) return 1;
  __glSwValidateIfDirty(gc);
  if (gc->renderMode == GL_FEEDBACK) {
    SwVertex v;
    __glSwRasterVertex(gc, &v);
    __glSwFeedbackCopyPixels(gc, &v);
  } else if (gc->renderMode == GL_RENDER) {
    __glSwCopyPixelsRect(gc, x, y, width, height, type);
  }
  return 1;
}

uint32_t __glSwReadPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels) {
  if (!__glSwReady(gc)) return 1;
  __glSwValidateIfDirty(gc);
  // Runs without a render-mode test: reading back touches client memory, not the framebuffer, so
  // feedback and selection don't suppress it.
  __glSwReadPixelsRect(gc, x, y, width, height, format, type, pixels);
  return 1;
}

uint32_t __glSwBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                      GLBufferObject* unpackBuffer, float xorig, float yorig, float xmove,
                      float ymove) {
  if (!__glSwReady(gc)) return 1;
  __glSwValidateIfDirty(gc);
  __glSwDrawBitmap(gc, width, height, bitmap, unpackBuffer, xorig, yorig, xmove, ymove);
  return 1;
}
