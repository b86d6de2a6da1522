// Bitmaps: the client bitmap, unpacked into a packed copy when the unpack
// state needs one, drawn as one fragment sent at each set bit inside the
// clip rectangle, or recorded in feedback mode.
#include "softrender/sw_bitmap.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "pixel/client_copy.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_state.h"
#include "softrender/sw_texture.h"

namespace {

// Turns a one-bit image into fragments at the current raster position. __glSwDrawBitmap finds the
// bits, mapping an unpack buffer or making a packed copy where needed, and hands tightly packed
// rows to __glSwRenderBitmap. That function shades a single fragment through bitmapFragment, maps
// the buffers, then sends a copy of the fragment to the state's fragment function for each set bit
// inside the clip rectangle. A window drawable with no named framebuffer object bound counts as
// inverted, and its bitmap rows step towards smaller y.
bool drawInverted(const GLContext* gc) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

// trunc(v) held to the 32-bit range; NaN gives 0.
int32_t trunc32(double v) {
  // Only NaN differs from itself. This test and the two range tests come before the cast because
  // converting NaN or an out-of-range double to int32_t is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// True when the client rows already have the layout __glSwRenderBitmap walks: whole bytes, no
// padding, first pixel in the high bit. Other layouts go through the unpacked copy.
bool packedUnpackState(const GLContext* gc) {
  const GLPixelStoreState& u = gc->pixel.unpack;
  return u.alignment == 1 && u.rowLength == 0 && u.skipRows == 0 && u.skipPixels == 0 &&
         !u.lsbFirst;
}

// The fragment of the bitmap, in the colour buffer's scale.
void bitmapFragment(GLContext* gc, SwRasterStateRecord* rs, SwFragment* f) {
  const GLRasterState& r = gc->state.raster;
  const float* color = r.colorTarget ? r.colorTarget : r.color;
  const float* secondary = r.secondaryTarget ? r.secondaryTarget : r.secondaryColor;
  const float* max = gc->swRaster.drawColor.scale;
  float sec[4];
  for (int k = 0; k < 4; ++k) {
    f->color[k] = color[k] * max[k];
    sec[k] = secondary[k] * max[k];
  }
  if (rs->enables & kSwEnableTexture) {
    float primary[4];
    // Sampling rewrites f->color in place, so each unit builds on the one before it, while this
    // copy keeps the untextured colour.
    memcpy(primary, f->color, sizeof(primary));
    // Must precede the loop, which reads the coordinates this call leaves in the span's unit
    // blocks.
    __glSwPrepareRasterUnits(gc);
    const uint32_t enabled = uint32_t(gc->state.enabledTargetUnits) & 0xFF;
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((enabled >> u) & 1) || !rs->units[u].sample) continue;
      const SwSpanUnit& su = rs->span.units[u];
      const float coords[3] = {su.ps, su.pt, su.pr};
      rs->units[u].sample(gc, f->color, primary, coords, u, 1.0f);
    }
  }
  // The secondary colour joins after texturing, so texels do not affect it. Alpha is left alone.
  if (rs->enables & kSwEnableSeparateSpecular)
    for (int k = 0; k < 3; ++k) {
      const float v = f->color[k] + sec[k];
      f->color[k] = v > max[k] ? max[k] : v;
    }
  if (gc->state.enables.fog && gc->swRaster.fog) gc->swRaster.fog(r.distance, gc, f);
  const double depth = double(r.position[2]) * double(rs->depthMax);
  // The negated test sends NaN as well as negative depths to 0, and the top end saturates. A
  // position of 0.5 with a depthMax of 65535 gives 32767.5, stored as 32767.
  f->z = !(depth > 0.0) ? 0u : depth >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(uint64_t(depth));
}

}  // namespace

void __glSwRenderBitmap(GLContext* gc, int32_t width, int32_t height, float xorig, float yorig,
                        const uint8_t* bits) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || width <= 0 || height <= 0) return;
  const bool inverted = drawInverted(gc);
  const GLRasterState& r = gc->state.raster;
  if (!r.positionValid || gc->renderMode == GL_SELECT) return;
  if (gc->renderMode == GL_FEEDBACK) {
    SwVertex v;
    __glSwRasterVertex(gc, &v);
    __glSwFeedbackBitmap(gc, &v);
    return;
  }
  // Null bits are rejected only here, after the feedback branch, so __glSwDrawBitmap can pass null
  // in that mode.
  if (gc->renderMode != GL_RENDER || !bits) return;
  rs->enables |= kSwEnableBounded;
  SwFragment f{};
  bitmapFragment(gc, rs, &f);
  __glSwMapBuffer(gc, GL_RGBA, 0);
  const bool depth = rs->buffersToMap & kSwMapDepth, stencil = rs->buffersToMap & kSwMapStencil;
  if (depth) __glSwMapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  if (stencil) __glSwMapBuffer(gc, GL_STENCIL_INDEX, 0);
  // Held in 64 bits so that adding a column index to a saturated origin cannot overflow.
  const int64_t x0 = trunc32(double(r.position[0]) - xorig);
  int64_t y0;
  if (inverted) {
    const double H = gc->drawDrawable->height;
    // The origin is truncated in y measured from the other edge, then flipped back. With height
    // 100, raster y 30 and yorig 0, the first row is 100 - 70 - 1 = 29 and the next is 28.
    y0 = int64_t(H) - trunc32(H - double(r.position[1]) - yorig) - 1;
  } else {
    y0 = trunc32(double(r.position[1]) - yorig);
  }
  const int64_t step = inverted ? -1 : 1;
  const size_t rowBytes = (size_t(width) + 7) / 8;
  const int32_t* clip = gc->state.viewport.clipRect;
  for (int32_t i = 0; i < height; ++i) {
    const int64_t y = y0 + i * step;
    if (y < clip[1] || y >= clip[3]) continue;
    const uint8_t* row = bits + size_t(i) * rowBytes;
    for (int32_t j = 0; j < width; ++j) {
      // The leftmost pixel is the high bit: column 10 is bit 5 of byte 1.
      if (!((row[j >> 3] >> (7 - (j & 7))) & 1)) continue;
      const int64_t x = x0 + j;
      if (x < clip[0] || x >= clip[2]) continue;
      // The fragment function receives a mutable pointer, so each pixel starts from a fresh copy
      // of the shaded values.
      SwFragment g = f;
      g.x = int32_t(x);
      g.y = int32_t(y);
      if (rs->fragmentFunction) rs->fragmentFunction(gc, rs->drawBuffer, &g);
    }
  }
  if (stencil) __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, 0);
  if (depth) __glSwUnmapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  __glSwUnmapBuffer(gc, GL_RGBA, 0);
}

uint32_t __glSwDrawBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                          GLBufferObject* unpackBuffer, float xorig, float yorig, float, float) {
  if (width <= 0 || height <= 0) return 1;
  // Feedback, selection and an invalid raster position read no bits.
  if (gc->renderMode != GL_RENDER || !gc->state.raster.positionValid) {
    __glSwRenderBitmap(gc, width, height, xorig, yorig, nullptr);
    return 1;
  }
  const uint8_t* source = bitmap;
  if (unpackBuffer) {
    void* base = __glDeviceCall<kDevMapBufferObject>(gc, unpackBuffer);
    if (!base) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return 1;
    }
    // With an unpack buffer bound, the bitmap argument is a byte offset into it, so a null
    // argument means offset 0.
    source = static_cast<const uint8_t*>(base) + reinterpret_cast<uintptr_t>(bitmap);
  }
  if (source) {
    if (packedUnpackState(gc)) {
      __glSwRenderBitmap(gc, width, height, xorig, yorig, source);
    } else {
      const size_t bytes = __glImageSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
      void* copy = bytes && gc->imports.malloc ? gc->imports.malloc(gc, bytes) : nullptr;
      // A zero image size, a missing allocator and a failed allocation all end here as
      // GL_OUT_OF_MEMORY, with nothing drawn.
      if (!copy) {
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      } else {
        __glUnpackImage(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, source, copy);
        __glSwRenderBitmap(gc, width, height, xorig, yorig, static_cast<const uint8_t*>(copy));
        gc->imports.free(gc, copy);
      }
    }
  }
  // Reached after a failed copy too, so a successful map is matched by an unmap.
  if (unpackBuffer) __glDeviceCall<kDevUnmapBufferObject>(gc, unpackBuffer);
  return 1;
}
