// Pixel rectangles on the software path: the pixel-pipeline set-ups of
// glDrawPixels, glReadPixels and glCopyPixels, the clipping of the zoomed
// destination and of a copy with its overlap split, the runs of the pixel
// path with the buffers mapped, and the 16-bit fast paths of glDrawPixels.
#include "softrender/sw_pixels.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "softrender/softrender.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_state.h"

// 17 times the 4 x 4 Bayer index, by (y mod 4, x mod 4).
constexpr int32_t SwDitherThresholds[4][4] = {
    {0, 136, 34, 170}, {204, 68, 238, 102}, {51, 187, 17, 153}, {255, 119, 221, 85}};

namespace {

// Distance from a pixel's edge to its centre, used to decide which pixels a zoomed span covers.
constexpr float kCentre = 0.5f;

// True just for a window drawable with no framebuffer object bound. placeAtRasterPos then negates
// zoomY, so that the image runs the other way through the window's rows.
bool drawInverted(const GLContext* gc) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

// trunc(v) held to the 32-bit range; NaN gives 0.
int32_t trunc32(double v) {
  // NaN is the one value unequal to itself. It has to go before the cast, which is undefined for
  // NaN and for values out of range.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The destination at the raster position: zoom, signs and fragment depth.
void placeAtRasterPos(GLContext* gc, GLPixelPipeline* pipe) {
  const GLRasterState& r = gc->state.raster;
  const SwRasterStateRecord* rs = __glSwState(gc);
  pipe->destX = r.position[0];
  pipe->destY = r.position[1];
  // Without a state record the scale is 0 and so is the depth.
  const double depth = double(r.position[2]) * double(rs ? rs->depthMax : 0.0f);
  // The negated comparison sends NaN to 0 along with negative values. The result is an unsigned
  // 32-bit depth kept bit for bit in a signed field: z 0.5 with depthMax 65535 gives 32767, while
  // depths above 2147483647 look negative.
  pipe->fragmentDepth = int32_t(uint32_t(!(depth > 0.0) ? 0.0 : depth >= 4294967295.0 ? 4294967295.0 : depth));
  const float zx = gc->pixel.transfer.zoomX;
  pipe->zoomX = zx;
  // A zoom of 0 also gives -1 here, which does no harm because clipDraw refuses a zero zoom before
  // the step is used.
  pipe->columnStep = zx > 0.0f ? 1 : -1;
  // Keeps the sign but holds the magnitude to at least one: 0.25 gives 1, -0.25 gives -1 and 3
  // stays 3.
  pipe->zoomXAtLeastOne = zx > 0.0f ? (zx > 1.0f ? zx : 1.0f) : (zx < -1.0f ? zx : -1.0f);
  const float zy = drawInverted(gc) ? -gc->pixel.transfer.zoomY : gc->pixel.transfer.zoomY;
  pipe->zoomY = zy;
  pipe->rowStep = zy > 0.0f ? 1 : -1;
}

// One axis of the destination clip: start position P (moved to the first
// drawn pixel's edge plus the centre offset), zoom z, source pixels n, clip
// bounds [lo, hi). Window positions round down, so that positions left of
// or below the window keep their pixel centres. Gives the first window index, the index after the last,
// the count, and the source pixels skipped at the start and dropped at the
// end; false when nothing is visible.
struct AxisClip {
  int32_t first, after, count, skip, drop;
};

// P is written only on success. With P 10, zoom 2, n 5 and bounds [0, 16), the span runs from 10
// to 20: the first centre is 10.5, the last visible one 15.5, so first is 10, after 16, count 6,
// skip 0, drop 2, and P becomes 10.5.
bool clipAxis(float& P, float z, int32_t n, int32_t lo, int32_t hi, AxisClip& out) {
  const double X = P, c = kCentre, fz = z;
  const double E = X + double(n) * fz;
  if (z > 0.0f) {
    const double o = X > lo + c ? std::floor(X + c) + c : lo + c;
    // Whole source pixels lying before the first visible centre. With P -3 and zoom 1, o is 0.5
    // and 3.5 truncates to 3 skipped pixels. The negated test below also refuses NaN.
    const double u = std::trunc((o - X) / fz);
    if (!(u < n)) return false;
    const double r = E < hi - c ? std::floor(E + c) - c : hi - c;
    const double v = std::trunc((E - r) / fz);
    // At least one source pixel must be left once both ends are trimmed.
    if (!(v < n - u)) return false;
    // Catches an empty clip range: with lo and hi both 0, one pixel zoomed by 10 from -5 passes
    // the earlier tests, but r is -0.5 and o is 0.5.
    if (r < o) return false;
    out.first = trunc32(std::floor(o));
    out.after = trunc32(std::floor(r)) + 1;
    out.count = trunc32(std::floor(r) - std::floor(o) + 1);
    out.skip = int32_t(u);
    out.drop = int32_t(v);
    P = float(X + u * fz + c);
  } else {
    // Mirror of the branch above: the span runs down from X to E, so r is the first centre drawn
    // and o the last. With P 10, zoom -1 and n 4, columns 9 down to 6 are drawn, and after is 5.
    const double r = X < hi - c ? std::floor(X + c) - c : hi - c;
    const double u = std::trunc((r - X) / fz);
    if (!(u < n)) return false;
    const double o = E > lo + c ? std::floor(E + c) + c : lo + c;
    const double v = std::trunc((E - o) / fz);
    if (!(v < n - u)) return false;
    if (r < o) return false;
    out.first = trunc32(std::floor(r));
    out.after = trunc32(std::floor(o)) - 1;
    out.count = trunc32(std::floor(r) - std::floor(o) + 1);
    out.skip = int32_t(u);
    out.drop = int32_t(v);
    // The pixel below an edge is the first one drawn when stepping down, hence the extra -1: edge
    // 10 gives 9.5, the centre of column 9.
    P = float(X + u * fz + c - 1.0);
  }
  return out.count > 0;
}

// Turns the buffer names that glCopyPixels takes into the formats __glSwMapBuffer is called with.
// GL_COLOR isn't translated here, so the copy swaps it for GL_RGBA beforehand.
uint32_t mapFormatOf(uint32_t typeOrFormat) {
  switch (typeOrFormat) {
    case GL_DEPTH: return GL_DEPTH_COMPONENT;
    case GL_STENCIL: return GL_STENCIL_INDEX;
    default: return typeOrFormat;
  }
}

// Extra buffers that the image's own format needs, on top of those the state already maps. Stencil
// images write stencil even while no stencil test asks for that buffer. Colour and plain depth add
// nothing and rely on buffersToMap.
uint32_t bufferUseOf(uint32_t format) {
  switch (format) {
    case GL_STENCIL_INDEX:
    case GL_STENCIL: return kSwMapStencil;
    case GL_DEPTH_STENCIL: return kSwMapDepth | kSwMapStencil;
    default: return 0;
  }
}

// The last argument 0 selects the draw side; reads pass 1. Pair each call with unmapDrawSide and
// the same mask, which releases in reverse order.
void mapDrawSide(GLContext* gc, uint32_t use) {
  __glSwMapBuffer(gc, GL_RGBA, 0);
  if (use & kSwMapDepth) __glSwMapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  if (use & kSwMapStencil) __glSwMapBuffer(gc, GL_STENCIL_INDEX, 0);
}
void unmapDrawSide(GLContext* gc, uint32_t use) {
  if (use & kSwMapStencil) __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, 0);
  if (use & kSwMapDepth) __glSwUnmapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  __glSwUnmapBuffer(gc, GL_RGBA, 0);
}

// ---- fast paths ----

bool scalesNeutral(const GLContext* gc) {
  // Any scale, bias, map or index change would alter source values, and the fast paths copy them
  // without applying one.
  const GLPixelTransferState& t = gc->pixel.transfer;
  return t.redScale == 1.0f && t.greenScale == 1.0f && t.blueScale == 1.0f &&
         t.alphaScale == 1.0f && t.redBias == 0.0f && t.greenBias == 0.0f &&
         t.blueBias == 0.0f && t.alphaBias == 0.0f && !t.mapColor && t.indexShift == 0 &&
         t.indexOffset == 0;
}

bool imagingOff(const GLContext* gc) {
  const GLEnableState& e = gc->state.enables;
  return !e.colorTable && !e.convolution1D && !e.convolution2D && !e.separable2D &&
         !e.postConvolutionColorTable && !e.postColorMatrixColorTable && !e.histogram &&
         !e.minmax;
}

// Whether a draw may take a fast path: nothing per fragment but the store
// of the one current draw buffer (and, for one of them, the alpha test).
bool fastPathApplies(GLContext* gc, uint32_t type) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || type != GL_UNSIGNED_BYTE) return false;
  // Each of these needs work per fragment that drawFast16 doesn't do. Dither and alpha test are
  // left out on purpose, since they pick the variant.
  constexpr uint32_t kExcluding = kSwEnableDepth | kSwEnableTexture | kSwEnablePolygonStipple |
                                  kSwEnableStencil | kSwEnableLogicOp | kSwEnableBlend |
                                  kSwEnableColorMask | kSwEnableBounded | kSwEnableFog;
  if (rs->enables & kExcluding) return false;
  if (gc->state.enables.fog) return false;
  const float zx = gc->pixel.transfer.zoomX, zy = gc->pixel.transfer.zoomY;
  // At a zoom of 1 or -1 one source pixel lands on exactly one window pixel, which is what lets
  // drawFast16 advance both together.
  if (!(zx == 1.0f || zx == -1.0f) || !(zy == 1.0f || zy == -1.0f)) return false;
  if (!scalesNeutral(gc) || !imagingOff(gc)) return false;
  const SwColorBuffer* b = rs->drawBuffer;
  // The store must be the buffer's own: if the state has installed another one, writing the memory
  // directly would bypass it.
  return b && b->data && b->bytesPerPixel == 2 && b->bitsPerPixel == 16 &&
         rs->colorStore == b->store;
}

enum class FastKind { Plain, Dither, AlphaTest };

// Expects a pipeline that has been set up, clipped and had its source initialised, in that order.
// Source rows then begin at the first visible pixel, and the fragment functions are never called.
template <FastKind kKind>
void drawFast16(GLContext* gc, GLPixelPipeline* pipe, uint32_t format) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwColorBuffer* b = rs->drawBuffer;
  const DriConfig& c = gc->drawDrawable->config;
  const int32_t rb = c.redBits, gb = c.greenBits, bb = c.blueBits;
  const uint8_t* alphaTable =
      rs->drawSet && rs->drawSet->front.record ? rs->drawSet->front.record->alphaTable : nullptr;
  if (kKind == FastKind::AlphaTest && !alphaTable) return;
  // Byte positions of R, G, B, A in a source pixel.
  int32_t order[4] = {0, 1, 2, 3};
  if (format == GL_BGRA) order[0] = 2, order[2] = 0;
  if (format == GL_ABGR_EXT) order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0;
  const int32_t bytes = kKind == FastKind::AlphaTest ? 4 : 3;
  const uint8_t* row = pipe->source.row;
  const int64_t stride = pipe->source.rowStride;
  const int32_t step = pipe->columnStep < 0 ? -1 : 1;
  for (int32_t i = 0; i < pipe->windowRows && row; ++i, row += stride) {
    const int32_t y = pipe->firstRow + i * (pipe->rowStep < 0 ? -1 : 1);
    if (y < b->yOffset || y >= b->height) continue;
    uint8_t* line = b->data + (int64_t(y) + b->yOffset) * b->pitchBytes;
    const uint8_t* p = row;
    // lastColumn lies one past the end in the step's direction, so the comparison flips with it.
    // The loop's increment runs for skipped pixels too, which keeps p matched to x.
    for (int32_t x = pipe->firstColumn; step > 0 ? x < pipe->lastColumn : x > pipe->lastColumn;
         x += step, p += bytes) {
      if (x < b->xOffset || x >= b->width) continue;
      const uint32_t R = p[order[0]], G = p[order[1]], B = p[order[2]];
      uint32_t r, g, bl;
      if constexpr (kKind == FastKind::Dither) {
        // The lowest two bits of x and y select the cell, so the pattern repeats every 4 pixels
        // and stays fixed to the window, not to the image.
        const uint32_t t = uint32_t(SwDitherThresholds[y & 3][x & 3]);
        // Computes (R * (2^rb - 1) + t) / 256. For 5 bits and R 128 that is (3968 + t) >> 8:
        // thresholds below 128 give 15, the others 16. The largest case, 7905 + 255, gives 31, so
        // the result can't spill into the next field.
        r = ((R << rb) - R + t) >> 8;
        g = ((G << gb) - G + t) >> 8;
        bl = ((B << bb) - B + t) >> 8;
      } else {
        if (kKind == FastKind::AlphaTest && !alphaTable[p[order[3]]]) continue;
        // Drops the low bits without rounding: 200 in 5 bits becomes 25.
        r = R >> (8 - rb);
        g = G >> (8 - gb);
        bl = B >> (8 - bb);
      }
      const uint16_t w = uint16_t(r << b->redShift | g << b->greenShift | bl << b->blueShift);
      // memcpy stores the word in the host's byte order without needing an aligned or
      // uint16_t-typed address.
      memcpy(line + (int64_t(x) + b->xOffset) * 2, &w, 2);
    }
  }
}

}  // namespace

// ---- set-ups ----

int32_t __glSetupDrawPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t width, int32_t height,
                            uint32_t format, uint32_t type, const void* pixels) {
  if (!__glPixelSetupClientSource(gc, pipe, width, height, 1, format, type, pixels)) return 0;
  // Colour-index images reach the fragments as RGBA; other formats keep their name. Components
  // travel as floats, hence the element size of 4 bytes.
  pipe->destFormat = format == GL_COLOR_INDEX ? GL_RGBA : format;
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  placeAtRasterPos(gc, pipe);
  return 1;
}

// Picks one of three sources: a staged read-back, a source surface, or the framebuffer itself. A
// staged read-back wins over a surface. The client destination is set up last, the same way for
// all three.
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
    // The staged memory already begins at the rectangle's corner, so x and y must not be applied a
    // second time.
    pipe->sourceX = pipe->sourceY = 0.0f;
    pipe->sourceRowStep = 1;
    if (readBack) {
      pipe->sourceSurfaceFormat = staged.format;
      pipe->sourceSurfaceType = staged.type;
    }
    pipe->sourceFormat = pipe->sourceSurfaceFormat;
    pipe->sourceType = pipe->sourceSurfaceType;
    pipe->sourceAddress =
        reinterpret_cast<uintptr_t>(readBack ? staged.memory : pipe->sourceSurface);
    pipe->sourceRowLength = width;
    pipe->sourceImageHeight = height;
    pipe->sourceAlignment =
        readBack || pipe->sourceSurfaceAlignment < 1 ? 1 : pipe->sourceSurfaceAlignment;
    // The client's pack and unpack settings don't describe staged memory, so skips and byte
    // swapping are cleared.
    pipe->sourceSkipPixels = pipe->sourceSkipRows = pipe->sourceSkipImages = 0;
    pipe->sourceSwapBytes = 0;
    if (!__glPixelInitSource(gc, pipe)) return 0;
  } else {
    __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height, format);
  }
  return __glPixelSetupClientDest(gc, pipe, format, type, pixels);
}

// type serves as both the source and the destination format. The result is always 1, and the
// caller doesn't test it.
int32_t __glSwSetupCopyPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                              int32_t width, int32_t height, uint32_t type) {
  __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height, type);
  pipe->destFormat = type;
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  placeAtRasterPos(gc, pipe);
  return 1;
}

// ---- clipping ----

namespace {

int32_t clipDraw(GLPixelPipeline* pipe, const int32_t* clip);

}  // namespace

int32_t __glSwClipDrawRect(GLContext* gc, GLPixelPipeline* pipe) {
  return clipDraw(pipe, gc->state.viewport.clipRect);
}

namespace {

int32_t clipDraw(GLPixelPipeline* pipe, const int32_t* clip) {
  // A zero zoom covers no pixels and would divide by zero in clipAxis.
  if (pipe->zoomX == 0.0f || pipe->zoomY == 0.0f) return 0;
  if (pipe->width <= 0 || pipe->height <= 0) return 0;
  AxisClip cols{}, rows{};
  // Clips local copies, so a failure on either axis leaves the pipeline's position and counts
  // unchanged.
  float x = pipe->destX, y = pipe->destY;
  if (!clipAxis(x, pipe->zoomX, pipe->width, clip[0], clip[2], cols)) return 0;
  if (!clipAxis(y, pipe->zoomY, pipe->height, clip[1], clip[3], rows)) return 0;
  pipe->destX = x;
  pipe->destY = y;
  pipe->firstColumn = cols.first;
  pipe->lastColumn = cols.after;
  pipe->windowColumns = cols.count;
  pipe->firstRow = rows.first;
  pipe->windowRows = rows.count;
  // Adds to whatever skip is already there, such as the client's own unpack skip. This must happen
  // before __glPixelInitSource, which turns the skips into a start address.
  pipe->sourceSkipPixels += cols.skip;
  pipe->sourceSkipRows += rows.skip;
  pipe->width -= cols.skip + cols.drop;
  pipe->height -= rows.skip + rows.drop;
  return 1;
}

}  // namespace

// Clips the source first, then the destination, and finally decides the row order for overlapping
// rectangles. Returns 0 when nothing is left to copy.
int32_t __glSwClipCopyRect(GLContext* gc, GLPixelPipeline* pipe) {
  pipe->destSkipPixels = pipe->destSkipRows = 0;
  if (!__glClipReadRect(gc, pipe)) return 0;
  // Source pixels lost at the read edge still take up zoomed room: 4 dropped columns at zoomX 2
  // move the destination by 8.
  pipe->destX += float(pipe->destSkipPixels) * pipe->zoomX;
  pipe->destY += float(pipe->destSkipRows) * pipe->zoomY;
  pipe->destSkipPixels = pipe->destSkipRows = 0;
  // Cleared so that afterwards they hold only what the destination clip skipped, which is folded
  // into sourceX and sourceY below.
  pipe->sourceSkipPixels = pipe->sourceSkipRows = 0;
  if (!__glSwClipDrawRect(gc, pipe)) return 0;
  const bool inverted = pipe->sourceRowStep < 0;
  pipe->sourceX += float(pipe->sourceSkipPixels);
  // An inverted source is read downwards, so skipped rows lower its start.
  pipe->sourceY += float(inverted ? -pipe->sourceSkipRows : pipe->sourceSkipRows);
  pipe->sourceSkipPixels = pipe->sourceSkipRows = 0;

  const double c = kCentre, fx = pipe->zoomX, fy = pipe->zoomY;
  const double sx = std::trunc(pipe->sourceX);
  double g = std::trunc(pipe->sourceY);
  const double e = pipe->height, f = pipe->width;
  // Takes back the centre offset that clipAxis added. For a negative zoom clipAxis also subtracted
  // 1, which is why the edge is restored as l + 1 and r + 1.
  const double l = double(pipe->destX) - c, r = double(pipe->destY) - c;
  double v = fy <= 0.0 ? r + 1.0 : r;
  // The rectangles are apart when the last source centre lies before the destination or the first
  // lies beyond it. One axis apart is enough to rule out overlap.
  const bool apartX = sx + f - c < (fx > 0.0 ? l : l + 1.0 + f * fx) ||
                      sx + c > (fx > 0.0 ? l + f * fx : l + 1.0);
  const double U = inverted ? g - c : g + e - c;
  const double T = inverted ? g - e + c : g + c;
  const bool apartY = U < (fy > 0.0 ? r : r + 1.0 + e * fy) || T > (fy > 0.0 ? r + e * fy : r + 1.0);
  // Default for separate rectangles: a single forward pass over all e rows from source row g, and
  // no backward pass.
  double first = e, second = 0.0, B = g, E = v;
  double k1 = 0.0, k2 = 0.0;
  uint8_t overlap = 0;
  if (!apartX && !apartY) {
    overlap = 1;
    const double F = std::fabs(fy);
    double D, C;
    // Row n of the source lands on itself where g + n equals (v - c) + n * fy, so the meeting row
    // is n = C / D. Around it the direction of movement changes, and with it the order in which
    // rows may be overwritten.
    if (!inverted) {
      B = g + e - 1.0;
      D = fy - 1.0;
      C = g - (v - c);
    } else {
      B = g - e + 1.0;
      D = -fy - 1.0;
      C = v - c - g;
    }
    E = e * fy + v;
    double H = 0.0;
    bool none = false;
    if (D != 0.0 && C / D >= 0.0)
      H = std::fmin(e, C / D);
    else if (D == 0.0 && C > 0.0)
      H = e;
    else
      none = true;
    // No meeting row inside: one pass is enough. Rows 0 to 9 copied at zoom 1 to row 3 give C -2.5
    // and D 0, so all 10 go backward, source row 9 to row 12 first; going forward would overwrite
    // row 3 before it was read.
    if (none || H == 0.0) {
      first = F < 1.0 ? e : 0.0;
      second = e - first;
    } else if (H == e) {
      // Source rows 3 to 12 copied to row 0 give C 3.5 and end here: all rows go forward, lowest
      // first.
      first = F >= 1.0 ? e : 0.0;
      second = e - first;
    } else {
      const double G = std::ceil(H);
      const double I = inverted ? g - G + 1.0 : g + G - 1.0;
      const double K = std::floor((I - (v - c)) / fy);
      // Enlarging spreads rows away from the meeting row, so both passes start at the outer ends
      // and work inwards. With g 10, e 10, v 5 and zoom 2, H is 5.5 and G 6: 6 rows forward from
      // row 10 and 4 backward from row 19. k2 is 0, and k1 goes from 2 to 1 because K is 5.
      if (F > 1.0) {
        const double m = std::fmax(G, e - G);
        k2 = m - G;
        k1 = m + G - e;
        if (K == G - 1.0) {
          if (k1 == 0.0)
            k2 += 1.0;
          else
            k1 -= 1.0;
        }
        first = G;
        second = e - G;
      } else {
        // Shrinking or mirroring at unit size starts at the meeting row and works outwards. With g
        // 10, e 10, v 13 and zoom 0.5, G is 5: forward takes 5 rows from source row 15, backward 5
        // rows from row 14.
        E = G * fy + v;
        v = E;
        k2 = K == G - 1.0 ? 1.0 : 0.0;
        g = inverted ? g - G : g + G;
        B = I;
        first = e - G;
        second = G;
      }
    }
  }
  // Puts the centre offset back. The two passes run in opposite directions, so the -1 applies to
  // the forward start for negative zooms and to the backward start for positive ones: an end edge
  // of 13 gives 12.5.
  v += c;
  const double bound1 = fy <= 0.0 ? v - 1.0 : v;
  const double bound2 = fy <= 0.0 ? E + c : E + c - 1.0;
  pipe->copyOverlap = overlap;
  pipe->forwardRows = trunc32(first);
  pipe->backwardRows = trunc32(second);
  pipe->forwardStartY = float(bound1);
  pipe->backwardStartY = float(bound2);
  pipe->forwardSourceY = trunc32(g);
  pipe->backwardSourceY = trunc32(B);
  pipe->forwardSkip = trunc32(k1);
  pipe->backwardSkip = trunc32(k2);
  return 1;
}

// ---- the operations ----

void __glSwDrawPixelsGeneral(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                             uint32_t type, const void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  if (!__glSetupDrawPixels(gc, pipe, width, height, format, type, pixels)) return;
  // The histogram and minmax see every pixel of the image, visible or not:
  // with them on, the rectangle is placed unclipped and the fragment
  // functions' clip-rectangle test keeps the drawing inside.
  const GLEnableState& on = gc->state.enables;
  constexpr int32_t kWide = 1 << 30;
  static constexpr int32_t kUnclipped[4] = {-kWide, -kWide, kWide, kWide};
  const bool observed = on.histogram || on.minmax;
  if (!(observed ? clipDraw(pipe, kUnclipped) : __glSwClipDrawRect(gc, pipe))) return;
  // Must follow the clip, since clipping changes the skips and the size the source is initialised
  // from.
  if (!__glPixelInitSource(gc, pipe)) return;
  __glPixelRunDrawPixels(gc, pipe, kGLPixelKindFramebuffer);
}

void __glSwDrawPixelsRgb16(GLContext* gc, GLPixelPipeline* pipe) {
  drawFast16<FastKind::Plain>(gc, pipe, GL_RGB);
}
void __glSwDrawPixelsRgb16Dither(GLContext* gc, GLPixelPipeline* pipe) {
  drawFast16<FastKind::Dither>(gc, pipe, GL_RGB);
}
void __glSwDrawPixelsRgba16AlphaTest(GLContext* gc, GLPixelPipeline* pipe) {
  // The set-up has stored the image's format, which gives the byte order of the 4-byte pixels.
  drawFast16<FastKind::AlphaTest>(gc, pipe, pipe->sourceFormat);
}

void __glSwDrawPixelsRect(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !gc->pixelPipeline) return;
  // The format's extra buffers are added only for this call; the last line puts the state's mask
  // back.
  const uint32_t savedUse = rs->buffersToMap;
  rs->buffersToMap |= bufferUseOf(format);
  const uint32_t use = rs->buffersToMap;
  const bool render = gc->renderMode == GL_RENDER;
  if (render) mapDrawSide(gc, use);
  bool done = false;
  // Asked after mapping because the test looks at the draw buffer's data pointer.
  if (fastPathApplies(gc, type)) {
    const uint32_t e = rs->enables;
    const bool dither = e & kSwEnableDither, alpha = e & kSwEnableAlphaTest;
    void (*fast)(GLContext*, GLPixelPipeline*) = nullptr;
    if (dither && !alpha && format == GL_RGB) fast = __glSwDrawPixelsRgb16Dither;
    if (!dither && !alpha && format == GL_RGB) fast = __glSwDrawPixelsRgb16;
    // Dithering combined with the alpha test has no fast variant and takes the general path.
    if (!dither && alpha && (format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT))
      fast = __glSwDrawPixelsRgba16AlphaTest;
    if (fast) {
      GLPixelPipeline* pipe = gc->pixelPipeline;
      __glPixelResetPipeline(pipe);
      // Set before the set-up is tried: if that fails or everything is clipped away, there is
      // nothing to draw and the general path must not start over.
      done = true;
      if (__glSetupDrawPixels(gc, pipe, width, height, format, GL_UNSIGNED_BYTE, pixels) &&
          __glSwClipDrawRect(gc, pipe) && __glPixelInitSource(gc, pipe))
        fast(gc, pipe);
    }
  }
  if (!done) __glSwDrawPixelsGeneral(gc, width, height, format, type, pixels);
  if (render) unmapDrawSide(gc, use);
  rs->buffersToMap = savedUse;
}

void __glSwReadPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe) return;
  __glPixelResetPipeline(pipe);
  if (!__glSetupReadPixels(gc, pipe, x, y, width, height, format, type, pixels)) return;
  if (!__glClipReadRect(gc, pipe)) return;
  if (!__glPixelInitDest(gc, pipe)) return;
  // Mapping waits until every early return is past, so each map meets its unmap.
  const uint32_t mapped = mapFormatOf(format);
  __glSwMapBuffer(gc, mapped, 1);
  __glPixelRunReadPixels(gc, pipe, kGLPixelKindFramebuffer);
  __glSwUnmapBuffer(gc, mapped, 1);
}

void __glSwCopyPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t type) {
  SwRasterStateRecord* rs = __glSwState(gc);
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!rs || !pipe) return;
  __glPixelResetPipeline(pipe);
  __glSwSetupCopyPixels(gc, pipe, x, y, width, height, type);
  if (!__glSwClipCopyRect(gc, pipe)) return;
  // Unlike drawing, this keeps the widened mask in a local and leaves buffersToMap alone.
  const uint32_t use = rs->buffersToMap | bufferUseOf(type);
  const bool render = gc->renderMode == GL_RENDER;
  if (render) mapDrawSide(gc, use);
  const uint32_t source = mapFormatOf(type == GL_COLOR ? GL_RGBA : type);
  // The read side is mapped inside the draw side and released first. It is needed in every mode,
  // the draw side only when rendering.
  __glSwMapBuffer(gc, source, 1);
  __glPixelRunCopyPixels(gc, pipe);
  __glSwUnmapBuffer(gc, source, 1);
  if (render) unmapDrawSide(gc, use);
}
