// glViewport, glDepthRange, glDepthBoundsEXT, glScissor and glClipPlane with
// their GL ES forms, the unchecked setters make-current sizes a fresh context
// with, and the clip rectangle derived from the scissor box.
#include "gl/viewport.h"

#include <GL/glext.h>

#include <algorithm>
#include <limits>

#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/matrix.h"

namespace {


double clampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Stores the rectangle, clamped to the maximum viewport, marking each value
// that changes.
void storeViewport(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Only the size is limited; x and y are stored as given. Negative sizes pass through here, so
  // glViewport refuses them before the call.
  width = std::min(width, gc->limits.maxViewportWidth);
  height = std::min(height, gc->limits.maxViewportHeight);
  const int32_t values[4] = {x, y, width, height};
  int32_t* v = gc->state.viewport.viewport;
  for (int i = 0; i < 4; ++i) {
    // A value that stays the same marks nothing, so setting the same rectangle again leaves the
    // viewport state as it was.
    if (v[i] == values[i]) continue;
    __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyViewport);
    v[i] = values[i];
  }
}

// Asks the window system for the current size of the read and draw drawables.
void refreshDrawables(GLContext* gc) {
  if (!gc->imports.refreshDrawable) return;
  if (__glDeviceCall<kDevGetHwGeneration>(gc) == 2) return;
  if (gc->readDrawable) gc->imports.refreshDrawable(gc->readDrawable);
  if (gc->drawDrawable) gc->imports.refreshDrawable(gc->drawDrawable);
}

void clipPlane(GLenum plane, const float equation[4]) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The subtraction is unsigned, so an enum below GL_CLIP_PLANE0 wraps to a huge index and the one
  // comparison below rejects both ends of the range.
  const uint32_t i = plane - GL_CLIP_PLANE0;
  // Clamping before the cast turns a negative limit into 0 instead of a huge unsigned number, and
  // keeps the index inside the plane records.
  const uint32_t limit = static_cast<uint32_t>(
      std::clamp(gc->limits.maxClipPlanes, 0, kGLMaxClipPlaneRecords));
  if (i >= limit) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  float* out = gc->state.clip.eyePlanes[i];
  // The plane is taken to eye space with the modelview matrix current at this call, so later
  // matrix changes do not move it. With no matrix on the stack the equation is stored as given.
  if (GLMatrix* top = gc->matrices.modelviewStack.top)
    __glTransformByInverse(gc, out, equation, top, false);
  else
    std::copy(equation, equation + 4, out);
  // Each plane has a dirty bit of its own: plane 2 sets kGLDirtyClipPlaneEquation << 2.
  __glMarkGroupDirty(gc, kGLDirtyClipPlanes, kGLDirtyClipPlaneEquation << i);
}

}  // namespace

void __glSetViewportUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
  storeViewport(gc, x, y, width, height);
}

// Unlike glScissor this neither flushes held geometry nor compares with the old box: the scissor
// is marked dirty even when nothing changed.
void __glSetScissorUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t* s = gc->state.viewport.scissor;
  s[0] = x;
  s[1] = y;
  s[2] = width;
  s[3] = height;
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyScissor);
}

// Turns a box of origin and size into two corners, clipped to the drawable. The box {-10, 20, 100,
// 50} on an 80 x 60 drawable has far edges 90 and 70 and gives {0, 20, 80, 60}. An empty result is
// four zeros.
void __glComputeScissorRect(const int32_t box[4], int32_t width, int32_t height, int32_t out[4]) {
  // The far edges are summed in 64 bits: a sum past the 32-bit range is a
  // box that ends outside any drawable and clips everything, as a wrapped
  // 32-bit sum would have signalled.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const int64_t x0 = box[0], y0 = box[1];
  const int64_t x1 = x0 + box[2], y1 = y0 + box[3];
  const bool empty = x1 < 0 || y1 < 0 || x1 > kMax || y1 > kMax || x0 > x1 || y0 > y1 ||
                     x0 >= width || y0 >= height;
  if (empty) {
    std::fill(out, out + 4, 0);
    return;
  }
  out[0] = static_cast<int32_t>(std::max<int64_t>(x0, 0));
  out[1] = static_cast<int32_t>(std::max<int64_t>(y0, 0));
  out[2] = static_cast<int32_t>(std::min<int64_t>(x1, width));
  out[3] = static_cast<int32_t>(std::min<int64_t>(y1, height));
}

void __glUpdateScissorClip(GLContext* gc) {
  GLViewportState& v = gc->state.viewport;
  const GLDrawable* d = gc->drawDrawable;
  const int32_t w = d ? d->width : 0;
  const int32_t h = d ? d->height : 0;
  // With the scissor test off the clip rectangle is the whole drawable; without a drawable it is
  // empty.
  int32_t r[4] = {0, 0, w, h};
  if (gc->state.enables.scissorTest) __glComputeScissorRect(v.scissor, w, h, r);
  // Window drawables count rows from the other end. With height 100, rows 10 to 30 become 70 to
  // 90; the two edges swap places so that the lower number stays first.
  if (d && d->windowFlag) {
    const int32_t y0 = r[1], y1 = r[3];
    r[1] = h - y1;
    r[3] = h - y0;
  }
  std::copy(r, r + 4, v.clipRect);
  v.clipRectStamp = d ? d->stamp : 0;
}

// ---- glViewport ----

void __glim_Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeViewport(gc, x, y, width, height);
  // Comes after the store and also runs when the rectangle did not change, so every accepted
  // glViewport call gets as far as asking for the drawable sizes.
  refreshDrawables(gc);
}

// ---- depth range and bounds ----

void __glim_DepthRange(GLdouble zNear, GLdouble zFar) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const double n = clampUnit(zNear), f = clampUnit(zFar);
  // Narrowed here, apart from the store: GCC 12 at -O2 drops a narrowing
  // written straight into the double store after the comparison.
  const float nf = static_cast<float>(n), ff = static_cast<float>(f);
  __glFlushHeldGeometry(gc);
  double* r = gc->state.depth.depthRange;
  // The clamped doubles are compared with stored values that were narrowed to float. Repeating 0.5
  // returns here, while 0.1 differs from its float and is stored again.
  if (n == r[0] && f == r[1]) return;
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyDepthRange);
  r[0] = nf;
  r[1] = ff;
}

void __glim_DepthRangef(GLfloat zNear, GLfloat zFar) { __glim_DepthRange(zNear, zFar); }
void __glim_DepthRangex(GLfixed zNear, GLfixed zFar) {
  __glim_DepthRangef(__glFixedToFloat(zNear), __glFixedToFloat(zFar));
}

void __glim_DepthBoundsEXT(GLclampd zmin, GLclampd zmax) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const double lo = clampUnit(zmin), hi = clampUnit(zmax);
  // The comparison uses the clamped values, so bounds of 3 and 2 both become 1 and are accepted.
  if (lo > hi) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const float lof = static_cast<float>(lo), hif = static_cast<float>(hi);
  __glFlushHeldGeometry(gc);
  gc->state.depth.depthBounds[0] = lof;
  gc->state.depth.depthBounds[1] = hif;
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyDepthBounds);
}

// ---- glScissor ----

void __glim_Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  int32_t* s = gc->state.viewport.scissor;
  // Returning before the flush lets a repeated box leave held geometry alone.
  if (s[0] == x && s[1] == y && s[2] == width && s[3] == height) return;
  __glFlushHeldGeometry(gc);
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyScissor);
  s[0] = x;
  s[1] = y;
  s[2] = width;
  s[3] = height;
}

// ---- clip planes ----

void __glim_ClipPlane(GLenum plane, const GLdouble* equation) {
  // The equation is read before clipPlane makes its checks, so it must point to four values even
  // for a call that ends in an error.
  const float e[4] = {static_cast<float>(equation[0]), static_cast<float>(equation[1]),
                      static_cast<float>(equation[2]), static_cast<float>(equation[3])};
  clipPlane(plane, e);
}

void __glim_ClipPlanef(GLenum plane, const GLfloat* equation) {
  const float e[4] = {equation[0], equation[1], equation[2], equation[3]};
  clipPlane(plane, e);
}

void __glim_ClipPlanex(GLenum plane, const GLfixed* equation) {
  const float e[4] = {__glFixedToFloat(equation[0]), __glFixedToFloat(equation[1]),
                      __glFixedToFloat(equation[2]), __glFixedToFloat(equation[3])};
  clipPlane(plane, e);
}
