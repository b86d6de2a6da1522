// glRasterPos and glWindowPos. glRasterPos takes a short path in the common
// fixed-function case and otherwise describes a one-vertex GL_POINTS draw,
// validates, and hands the position to the software rasteriser between the
// device's begin and end raster-position hooks. glWindowPos stores window
// coordinates directly. Neither marks a dirty bit.
#include "gl/raster_pos.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "api/glapi.h"
#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/matrix.h"
#include "gl/core_state.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"

namespace {

// The command preamble: null when the command must not run.
GLContext* enter() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return nullptr;
  // This is refused before any flush, so the primitive being assembled is not disturbed.
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // Held geometry was issued under the state before this command and must be drawn first. The two
  // kinds of pending work have separate flushes, and at most one of them is pending at a time.
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
  return gc;
}

void copy4(float* dst, const float* src) {
  for (int i = 0; i < 4; ++i) dst[i] = src[i];
}

float clampedPointSize(const GLContext* gc) {
  const GLPointState& p = gc->state.point;
  const GLDrawable* d = gc->drawDrawable;
  const bool multisampled =
      gc->state.enables.multisample && d && d->config.sampleBuffers > 0 && d->config.samples > 1;
  float s = multisampled ? p.pointSize : p.pointSizeRounded;
  // The maximum is applied first and the minimum last, so the minimum wins if the two cross: size
  // 10 with maximum 8 and minimum 1 gives 8, with minimum 9 it gives 9.
  if (s > p.pointSizeMax) s = p.pointSizeMax;
  if (p.pointSizeMin > s) s = p.pointSizeMin;
  return s;
}

// The general path: a one-vertex draw through validation, then the software
// raster-position step.
void generalRasterPos(GLContext* gc, const float v[4]) {
  GLImmediateState& im = gc->imm;
  // immNeededMask is read below to choose the attributes, so a stale mask has to be recomputed
  // first.
  if (im.immNeededStale) {
    __glComputeNeededAttribs(gc);
    im.immNeededStale = 0;
  }

  GLDrawState& d = gc->draw;
  // The group is marked only on a real change of mode, so a run of raster positions does not mark
  // it each time.
  if (d.drawMode != GL_POINTS) {
    d.drawMode = GL_POINTS;
    __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyPrimitiveMode);
  }
  const uint32_t mask = im.immNeededMask & __glImmPrimitiveMask(GL_POINTS);
  im.immActiveMask = mask;

  GLDrawRecord& r = d.drawRecord;
  // Resetting the whole record keeps fields of the previous draw from leaking into this one.
  r = GLDrawRecord{};
  r.streamMask = mask;
  // Needed attributes other than position and edge flag are flagged constant, because the only
  // stream set up below carries the position.
  r.constantMask = mask & ~(kGLDrawPositionBit | kGLDrawEdgeFlagBit);
  r.firstVertex = 0;
  r.vertexCount = 1;
  r.source = kGLDrawSourceImmediate;

  d.streamGroupCount = 1;
  // The stream groups are rewritten in place, so the generation number has to move along with
  // them.
  ++d.streamGeneration;
  GLStreamGroup& g = d.streamGroups[0];
  g.count = 1;
  // Four floats of 4 bytes make 16, which must agree with components and bytes in the descriptor
  // below.
  g.stride = 16;
  g.divisor = 0;
  // The vertex is not copied. For glRasterPos4fv this is the client's own array, so v has to stay
  // valid until this function is done.
  g.base = v;
  g.buffer = nullptr;
  GLStreamDesc& s = g.descs[0];
  s = GLStreamDesc{};
  s.attribute = kGLAttribPosition;
  s.offset = 0;
  s.components = 4;
  s.bytes = 16;
  s.type = GL_FLOAT;

  __glValidateAndEmit(gc);
  // The flags are tested only after validation. A blocked draw leaves without calling any of the
  // raster-position hooks.
  if (d.drawBlockFlags & kGLRasterPosBlockMask) return;

  // The begin and end hooks must stay paired, so nothing may return between them.
  __glDeviceCall<kDevBeginRasterPos>(gc);
  __glCurrentDeviceCall<kDevRasterPos>(gc, v[0], v[1], v[2], v[3]);
  __glDeviceCall<kDevEndRasterPos>(gc);
}

void rasterPos(const float v[4]) {
  GLContext* gc = enter();
  if (!gc) return;
  // Both paths depend on the current attributes, and the short path copies the current color
  // straight from the state, so deferred values must be applied before the path is chosen.
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  if (__glRasterPosShortPath(gc)) {
    __glFastRasterPos(gc, v);
    return;
  }
  generalRasterPos(gc, v);
}

void rasterPos(float x, float y, float z, float w) {
  // The array lives on this stack frame, which outlasts the draw made by the call below.
  const float v[4] = {x, y, z, w};
  rasterPos(v);
}

void windowPos(float x, float y, float z) {
  GLContext* gc = enter();
  if (!gc) return;
  GLCoreState& st = gc->state;
  GLRasterState& r = st.raster;
  const float nearZ = static_cast<float>(st.depth.depthRange[0]);
  const float farZ = static_cast<float>(st.depth.depthRange[1]);

  r.position[0] = x;
  // Window surfaces store y from the top: with height 600, y = 10 becomes 590.
  r.position[1] = __glRasterPosFlipped(gc) ? static_cast<float>(gc->drawDrawable->height) - y : y;
  float wz;
  // z is clamped to 0..1 and then mapped to the depth range. With a range of 0.2 to 0.8, z = 0.25
  // gives 0.25 * 0.8 + 0.75 * 0.2 = 0.35.
  if (z <= 0.0f)
    wz = nearZ;
  else if (z >= 1.0f)
    wz = farZ;
  else
    wz = z * farZ + (1.0f - z) * nearZ;
  r.position[2] = wz;
  // This reverses the depth step of __glRasterPosToWindow to recover a clip z. With depth 0.35,
  // range 0.2 to 0.8 and clip w 1, it is (0.35 - 0.5) / 0.3 = -0.5. The w is the one left by an
  // earlier raster position, as this function does not write it.
  r.clip[2] = (wz - (farZ + nearZ) * 0.5f) / ((farZ - nearZ) * (1.0f / r.clip[3]) * 0.5f);

  r.distance = st.fog.coordSource == GL_FOG_COORD ? st.current.fogCoord[0] : 0.0f;

  // The color is copied from the current state just below, so a deferred color has to be applied
  // first.
  if (st.deferredFlags & kGLDeferredColor) __glApplyDeferredCurrent(gc);
  if (gc->config.rgbMode)
    copy4(r.colorTarget ? r.colorTarget : r.color, st.current.color);
  else
    r.index = st.current.index;
  // A non-null target pointer redirects the copy; otherwise the record's own field receives it.
  // The primary color above follows the same rule.
  copy4(r.secondaryTarget ? r.secondaryTarget : r.secondaryColor, st.current.secondaryColor);
  for (int u = 0; u < 8; ++u) copy4(r.texCoords[u], st.current.texCoords[u]);
  // Window coordinates undergo no clip test, so the position is valid whatever x and y are.
  r.positionValid = 1;

  // The selection hook receives the finished record, which is why it comes after all the
  // assignments.
  if (gc->renderMode == GL_SELECT && gc->selection.selectPoint)
    gc->selection.selectPoint(gc, &r);
}

}  // namespace

// ---- internal operations ----

bool __glRasterPosFlipped(const GLContext* gc) {
  // A framebuffer with name 0 counts as the window. A true result guarantees that drawDrawable is
  // not null, and the callers read its height without testing again.
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

bool __glRasterPosShortPath(const GLContext* gc) {
  const GLCoreState& st = gc->state;
  const GLEnableState& e = st.enables;
  const GLProgramObject* program = st.shading.currentProgram;
  // A current program without a vertex stage does not rule out the short path by itself.
  if (program && program->hasStage[kGLStageVertex]) return false;
  if (e.vertexProgramARB || e.vertexShaderEXT || e.fragmentProgramARB || e.fragmentShaderATI)
    return false;
  // __glFastRasterPos tests only the view volume and copies the color unlit, so user clip planes
  // and lighting need the general path. Any new feature that affects the raster position needs a
  // test in this function too.
  if (st.clip.enabledMask || e.lighting) return false;
  if (e.fog) return false;
  const float* a = st.point.pointDistanceAttenuation;
  // Factors 1, 0, 0 mean that the point size does not depend on distance. The negated form sends a
  // NaN factor to the general path.
  if (!(a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f)) return false;
  // The short path does not write texture coordinates.
  if (st.enabledTargetUnits) return false;
  return gc->renderMode == GL_RENDER;
}

void __glRasterPosToWindow(GLContext* gc, const float c[4], float out[4]) {
  const GLCoreState& st = gc->state;
  const int32_t* vp = st.viewport.viewport;
  const float x0 = static_cast<float>(vp[0]);
  const float y0 = static_cast<float>(vp[1]);
  const float halfW = static_cast<float>(vp[2]) * 0.5f;
  const float halfH = static_cast<float>(vp[3]) * 0.5f;
  const float nearZ = static_cast<float>(st.depth.depthRange[0]);
  const float farZ = static_cast<float>(st.depth.depthRange[1]);
  // Example: viewport 0, 0, 800, 600, depth range 0 to 1 and clip (1, 1, 0, 2) give invW = 0.5, x
  // = 400 * 0.5 + 400 = 600, y = 300 * 0.5 + 300 = 450 and z = 0.5. On a flipped window of height
  // 600, y becomes 150.
  const float invW = 1.0f / c[3];
  out[0] = halfW * c[0] * invW + (x0 + halfW);
  float y = halfH * c[1] * invW + (y0 + halfH);
  if (__glRasterPosFlipped(gc)) y = static_cast<float>(gc->drawDrawable->height) - y;
  out[1] = y;
  out[2] = 0.5f * (farZ + nearZ) + (farZ - nearZ) * 0.5f * c[2] * invW;
  // The fourth component is 1/w and not w; __glFastRasterPos stores it as invW and inverts it
  // again for position[3].
  out[3] = invW;
}

void __glFastRasterPos(GLContext* gc, const float v[4]) {
  GLCoreState& st = gc->state;
  GLRasterState& r = st.raster;
  float c[4];
  __glTransformPoint4(c, v, &gc->matrices.modelviewStack.top->combined);
  // Written as "outside" tests so that a NaN coordinate counts as inside.
  if (c[0] > c[3] || c[0] < -c[3] || c[1] > c[3] || c[1] < -c[3] || c[2] > c[3] ||
      c[2] < -c[3]) {
    // Only the valid flag changes; the other fields keep the values of the last accepted position.
    r.positionValid = 0;
    return;
  }
  float win[4];
  __glRasterPosToWindow(gc, c, win);
  r.position[0] = win[0];
  r.position[1] = win[1];
  r.position[2] = win[2];
  r.invW = win[3];
  r.position[3] = 1.0f / win[3];
  copy4(r.color, st.current.color);
  copy4(r.colorSet2, st.current.color);
  copy4(r.secondaryColor, st.current.secondaryColor);
  copy4(r.secondarySet2, st.current.secondaryColor);
  // Clamping is enough here because the short path is taken only without distance attenuation.
  r.pointSize = clampedPointSize(gc);
  r.aux = 0;
  r.positionValid = 1;
  // The clip coordinates are kept because a later glWindowPos divides by the stored w.
  copy4(r.clip, c);
}

// ---- glRasterPos ----

void __glim_RasterPos2d(GLdouble x, GLdouble y) { rasterPos(float(x), float(y), 0.0f, 1.0f); }
// Forms with two coordinates supply z = 0 and w = 1, and those with three supply w = 1. Values are
// narrowed to float, so large integers are rounded: 16777217 becomes 16777216.
void __glim_RasterPos2dv(const GLdouble* v) { rasterPos(float(v[0]), float(v[1]), 0.0f, 1.0f); }
void __glim_RasterPos2f(GLfloat x, GLfloat y) { rasterPos(x, y, 0.0f, 1.0f); }
void __glim_RasterPos2fv(const GLfloat* v) { rasterPos(v[0], v[1], 0.0f, 1.0f); }
void __glim_RasterPos2i(GLint x, GLint y) { rasterPos(float(x), float(y), 0.0f, 1.0f); }
void __glim_RasterPos2iv(const GLint* v) { rasterPos(float(v[0]), float(v[1]), 0.0f, 1.0f); }
void __glim_RasterPos2s(GLshort x, GLshort y) { rasterPos(float(x), float(y), 0.0f, 1.0f); }
void __glim_RasterPos2sv(const GLshort* v) { rasterPos(float(v[0]), float(v[1]), 0.0f, 1.0f); }

void __glim_RasterPos3d(GLdouble x, GLdouble y, GLdouble z) {
  rasterPos(float(x), float(y), float(z), 1.0f);
}
void __glim_RasterPos3dv(const GLdouble* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), 1.0f);
}
void __glim_RasterPos3f(GLfloat x, GLfloat y, GLfloat z) { rasterPos(x, y, z, 1.0f); }
void __glim_RasterPos3fv(const GLfloat* v) { rasterPos(v[0], v[1], v[2], 1.0f); }
void __glim_RasterPos3i(GLint x, GLint y, GLint z) {
  rasterPos(float(x), float(y), float(z), 1.0f);
}
void __glim_RasterPos3iv(const GLint* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), 1.0f);
}
void __glim_RasterPos3s(GLshort x, GLshort y, GLshort z) {
  rasterPos(float(x), float(y), float(z), 1.0f);
}
void __glim_RasterPos3sv(const GLshort* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), 1.0f);
}

void __glim_RasterPos4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  rasterPos(float(x), float(y), float(z), float(w));
}
void __glim_RasterPos4dv(const GLdouble* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_RasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { rasterPos(x, y, z, w); }
// The client's array is the vertex data itself.
void __glim_RasterPos4fv(const GLfloat* v) { rasterPos(v); }
// The client's w is used as given, so the position is divided by it after the transform.
void __glim_RasterPos4i(GLint x, GLint y, GLint z, GLint w) {
  rasterPos(float(x), float(y), float(z), float(w));
}
void __glim_RasterPos4iv(const GLint* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_RasterPos4s(GLshort x, GLshort y, GLshort z, GLshort w) {
  rasterPos(float(x), float(y), float(z), float(w));
}
void __glim_RasterPos4sv(const GLshort* v) {
  rasterPos(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

// ---- glWindowPos ----

void __glim_WindowPos2d(GLdouble x, GLdouble y) { windowPos(float(x), float(y), 0.0f); }
// The supplied z = 0 lands on the near end of the depth range.
void __glim_WindowPos2dv(const GLdouble* v) { windowPos(float(v[0]), float(v[1]), 0.0f); }
void __glim_WindowPos2f(GLfloat x, GLfloat y) { windowPos(x, y, 0.0f); }
void __glim_WindowPos2fv(const GLfloat* v) { windowPos(v[0], v[1], 0.0f); }
void __glim_WindowPos2i(GLint x, GLint y) { windowPos(float(x), float(y), 0.0f); }
void __glim_WindowPos2iv(const GLint* v) { windowPos(float(v[0]), float(v[1]), 0.0f); }
void __glim_WindowPos2s(GLshort x, GLshort y) { windowPos(float(x), float(y), 0.0f); }
void __glim_WindowPos2sv(const GLshort* v) { windowPos(float(v[0]), float(v[1]), 0.0f); }

void __glim_WindowPos3d(GLdouble x, GLdouble y, GLdouble z) {
  windowPos(float(x), float(y), float(z));
}
void __glim_WindowPos3dv(const GLdouble* v) { windowPos(float(v[0]), float(v[1]), float(v[2])); }
void __glim_WindowPos3f(GLfloat x, GLfloat y, GLfloat z) { windowPos(x, y, z); }
void __glim_WindowPos3fv(const GLfloat* v) { windowPos(v[0], v[1], v[2]); }
// An integer z can reach only the two ends of the depth range: 0 or less gives the near value, 1
// or more the far value.
void __glim_WindowPos3i(GLint x, GLint y, GLint z) { windowPos(float(x), float(y), float(z)); }
void __glim_WindowPos3iv(const GLint* v) { windowPos(float(v[0]), float(v[1]), float(v[2])); }
void __glim_WindowPos3s(GLshort x, GLshort y, GLshort z) {
  windowPos(float(x), float(y), float(z));
}
void __glim_WindowPos3sv(const GLshort* v) { windowPos(float(v[0]), float(v[1]), float(v[2])); }
