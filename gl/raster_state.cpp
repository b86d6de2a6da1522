// Rasterisation state: point size and point parameters, line width and
// stipple, polygon modes, culling, front face, polygon offset and stipple,
// shade model and provoking vertex, with their GL ES and fixed-point forms.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gl_gen/entries.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/strings.h"
#include "gl/vertex_array.h"

// Unpacks a client image with the unpack pixel-store state into dst.
void __glUnpackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* src, void* dst);

// Maps a width to the nearest step the limits allow. With a range of 1 to 10 and a granularity of
// 0.125, a width of 2.3 lies 10.4 steps above the minimum, is rounded to step 10 and comes out as
// 2.25.
float __glClampLineWidth(const GLLimits* limits, float w) {
  const float min = limits->lineWidthRange[0];
  const float max = limits->lineWidthRange[1];
  const float g = limits->lineWidthGranularity;
  if (!(w > min)) return min;  // NaN too
  // The maximum is returned as it stands, so it is reachable even when it does not fall on the
  // grid.
  if (w >= max) return max;
  // Snap to the grid min, min + g, min + 2g, ...
  const float steps = (w - min) / g;
  // The half is added in double because a float sum can itself round up: 0.49999997f + 0.5f gives
  // 1.0f, which would pick step 1 instead of step 0.
  const int32_t k = static_cast<int32_t>(static_cast<double>(steps) + 0.5);
  const float snapped = static_cast<float>(k) * g;
  return snapped + min;
}

namespace {

// Serves the fields of the raster group only. The shade model and the provoking vertex belong to
// the lighting group and are marked with that group's word.
void markRaster(GLContext* gc, uint32_t bit) { __glMarkGroupDirty(gc, kGLDirtyRaster, bit); }

// ---- point size ----

void pointSize(GLfloat size) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Zero and negative sizes are refused before anything is flushed or stored, so a failed call
  // leaves the point state as it was.
  if (size <= 0.0f) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLPointState& p = gc->state.point;
  if (p.pointSize == size) return;
  // The flush comes before the write, so that geometry held back so far is not drawn with the new
  // size.
  __glFlushHeldGeometry(gc);
  p.pointSize = size;
  // Truncated in float: sizes past the integer range keep their value.
  p.pointSizeRounded = std::trunc(size + 0.5f);
  markRaster(gc, kGLDirtyPointSize);
}

// ---- point parameters: v holds one value, or three for the attenuation ----

void pointParameter(GLenum pname, const float* v, bool vector) {
  // The flush precedes the check of the name and value here, and no value is compared with the
  // stored one. A refused call therefore still flushes, and a repeated value is marked dirty
  // again.
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLPointState& p = gc->state.point;
  const GLLimits& l = gc->limits;
  const float x = v[0];
  switch (pname) {
    case GL_POINT_SIZE_MIN:
    case GL_POINT_SIZE_MAX:
    case GL_POINT_FADE_THRESHOLD_SIZE:
      if (x < 0.0f) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      if (pname == GL_POINT_SIZE_MIN) {
        // Each bound is clamped on its own side only: the minimum is raised to the low end of the
        // supported range, the maximum is lowered to the high end. Nothing compares the two with
        // each other.
        p.pointSizeMin = x < l.pointSizeRange[0] ? l.pointSizeRange[0] : x;
        markRaster(gc, kGLDirtyPointSizeMin);
      } else if (pname == GL_POINT_SIZE_MAX) {
        p.pointSizeMax = x > l.pointSizeRange[1] ? l.pointSizeRange[1] : x;
        markRaster(gc, kGLDirtyPointSizeMax);
      } else {
        p.pointFadeThreshold = x;
        markRaster(gc, kGLDirtyPointFadeThreshold);
      }
      return;
    case GL_POINT_SPRITE_COORD_ORIGIN: {
      // The enumerant arrives as a float from every form. GL_LOWER_LEFT is 0x8CA1, or 36001, well
      // below 2^24, so the trip through float and back is exact.
      const int32_t origin = static_cast<int32_t>(x);
      if (origin != GL_LOWER_LEFT && origin != GL_UPPER_LEFT) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      p.pointSpriteCoordOrigin = static_cast<uint32_t>(origin);
      markRaster(gc, kGLDirtyPointSpriteOrigin);
      return;
    }
    case GL_POINT_DISTANCE_ATTENUATION:
      // The attenuation needs three values, and a scalar caller passes the address of a single
      // float. The scalar form must therefore leave the switch for GL_INVALID_ENUM rather than
      // reach the copy.
      if (vector) {
        std::memcpy(p.pointDistanceAttenuation, v, sizeof p.pointDistanceAttenuation);
        markRaster(gc, kGLDirtyPointAttenuation);
        return;
      }
      break;
    default:
      break;
  }
  __glSetError(GL_INVALID_ENUM);
}

// Values an integer or fixed-point form hands to the float path: one, or
// three for the attenuation vector.
int valueCount(GLenum pname) { return pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1; }

// ---- line width ----

void lineWidth(GLfloat width) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // A forward-compatible desktop context refuses wide lines outright, so 1.5 is an error there,
  // while elsewhere it is stored and clamped.
  if (width <= 0.0f ||
      (gc->apiKind == kGLApiDesktop && gc->version.forwardCompatible && width > 1.0f)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLLineState& l = gc->state.line;
  if (l.lineWidth == width) return;
  __glFlushHeldGeometry(gc);
  // Tested again because the flush may touch the state; if the width now matches, there is nothing
  // left to write or mark.
  if (l.lineWidth == width) return;
  l.lineWidth = width;
  // 1 below one pixel or for NaN; widths past the integer range saturate.
  const double rounded = static_cast<double>(width) + 0.5;
  // Halves round up: 2.5 becomes 3 and 1.4 becomes 1. The saturation test has to come before the
  // cast, since converting an out-of-range double to int32_t is undefined.
  l.lineWidthInt = !(width >= 1.0f)          ? 1
                   : rounded >= 2147483648.0 ? INT32_MAX
                                             : static_cast<int32_t>(rounded);
  // The requested width, the whole-pixel width and the clamped width are kept side by side and
  // must be updated together. The equality tests above look at the requested one alone.
  l.lineWidthClamped = __glClampLineWidth(&gc->limits, width);
  markRaster(gc, kGLDirtyLineWidth);
}

// ---- polygon offset ----

void polygonOffset(GLfloat factor, GLfloat units) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLPolygonState& p = gc->state.polygon;
  // Captures by reference, so the second call reads the fields as they stand after the flush. Both
  // values must match before the call is dropped.
  auto same = [&] { return p.polygonOffsetFactor == factor && p.polygonOffsetUnits == units; };
  if (same()) return;
  __glFlushHeldGeometry(gc);
  if (same()) return;
  p.polygonOffsetFactor = factor;
  p.polygonOffsetUnits = units;
  markRaster(gc, kGLDirtyPolygonOffset);
}

// A setter of one enumerant: checked before the flush, compared before and
// after it, marked on change.
void setMode(GLContext* gc, uint32_t* field, uint32_t mode, bool valid, int word, uint32_t bit) {
  // The caller works out validity beforehand, so a bad enumerant costs no flush and leaves the
  // field untouched.
  if (!valid) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (*field == mode) return;
  __glFlushHeldGeometry(gc);
  if (*field == mode) return;
  *field = mode;
  // The group word is a parameter because callers store into both the raster and the lighting
  // group; word and bit have to belong together.
  __glMarkGroupDirty(gc, word, bit);
}

// Shared by the cull face and polygon mode commands. Other buffer names such as GL_LEFT are
// refused.
bool isFace(GLenum f) { return f == GL_FRONT || f == GL_BACK || f == GL_FRONT_AND_BACK; }

void cullFace(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setMode(gc, &gc->state.polygon.cullFaceMode, mode, isFace(mode), kGLDirtyRaster,
          kGLDirtyCullFace);
}

void frontFace(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setMode(gc, &gc->state.polygon.frontFace, mode, mode == GL_CW || mode == GL_CCW,
          kGLDirtyRaster, kGLDirtyFrontFace);
}

// The field lives in the lighting state, hence the lighting group word instead of the raster one.
void shadeModel(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setMode(gc, &gc->state.lighting.shadeModel, mode, mode == GL_FLAT || mode == GL_SMOOTH,
          kGLDirtyLighting, kGLDirtyShadeModel);
}

}  // namespace

// ---- entries ----

void __glim_PointSize(GLfloat size) { pointSize(size); }
void __glimES1_PointSize(GLfloat size) { pointSize(size); }
// GLfixed is 16.16, so 0x18000 becomes 1.5. The range check runs on the converted value in the
// float path.
void __glimES1_PointSizex(GLfixed size) { __glimES1_PointSize(__glFixedToFloat(size)); }

void __glim_PointParameterf(GLenum pname, GLfloat param) { pointParameter(pname, &param, false); }
void __glim_PointParameterfv(GLenum pname, const GLfloat* params) {
  pointParameter(pname, params, true);
}
void __glim_PointParameteri(GLenum pname, GLint param) {
  const float v = static_cast<float>(param);
  pointParameter(pname, &v, false);
}
void __glim_PointParameteriv(GLenum pname, const GLint* params) {
  // One value is read for any name but the attenuation, so a client array holding a single integer
  // is not read past its end. The other two elements stay zero.
  float v[3] = {};
  for (int i = 0; i < valueCount(pname); ++i) v[i] = static_cast<float>(params[i]);
  pointParameter(pname, v, true);
}
// GL ES 1 has no sprite coordinate origin: an unknown name there.
namespace {
// True means the error is already recorded and the caller must stop without recording another.
bool pointRefusedByES1(GLenum pname) {
  if (pname != GL_POINT_SPRITE_COORD_ORIGIN) return false;
  __glSetError(GL_INVALID_ENUM);
  return true;
}
}  // namespace

void __glimES1_PointParameterf(GLenum pname, GLfloat param) {
  if (!pointRefusedByES1(pname)) __glim_PointParameterf(pname, param);
}
void __glimES1_PointParameterfv(GLenum pname, const GLfloat* params) {
  if (!pointRefusedByES1(pname)) __glim_PointParameterfv(pname, params);
}
void __glimES1_PointParameterx(GLenum pname, GLfixed param) {
  __glimES1_PointParameterf(pname, __glFixedToFloat(param));
}
void __glimES1_PointParameterxv(GLenum pname, const GLfixed* params) {
  float v[3] = {};
  // Conversion happens before the name is checked, so the first value is read even for a name that
  // is then refused.
  for (int i = 0; i < valueCount(pname); ++i) v[i] = __glFixedToFloat(params[i]);
  __glimES1_PointParameterfv(pname, v);
}

void __glim_LineWidth(GLfloat width) { lineWidth(width); }
void __glimES1_LineWidth(GLfloat width) { lineWidth(width); }
void __glimES2_LineWidth(GLfloat width) { lineWidth(width); }
void __glimES1_LineWidthx(GLfixed width) { __glimES1_LineWidth(__glFixedToFloat(width)); }

void __glim_LineStipple(GLint factor, GLushort pattern) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const int16_t repeat = static_cast<int16_t>(factor <= 0 ? 1 : (factor >= 256 ? 255 : factor));
  GLLineState& l = gc->state.line;
  if (l.lineStippleRepeat == repeat && l.lineStipplePattern == pattern) return;
  __glFlushHeldGeometry(gc);
  l.lineStippleRepeat = repeat;
  l.lineStipplePattern = pattern;
  GLDeferredState& d = gc->state.deferred;
  // A pattern of 0xFFFF has every bit set and draws a solid line, so the stipple mode is requested
  // only when stippling is enabled and the pattern has a gap. Both inputs matter, so a pattern
  // change has to recompute the bit here.
  if (gc->state.enables.lineStipple && pattern != 0xFFFF)
    d.requestedModes |= kGLModeLineStipple;
  else
    d.requestedModes &= ~kGLModeLineStipple;
  // Runs after requestedModes is settled, so that the update sees the new request.
  __glUpdateDeferredModesBit(gc);
  markRaster(gc, kGLDirtyLineStipple);
}

void __glim_PolygonMode(GLenum face, GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Concerns only the single-face names; GL_FRONT_AND_BACK never gets this error. It is tested
  // first, so a refused face with a bad mode reports GL_INVALID_OPERATION, not GL_INVALID_ENUM.
  if ((face == GL_FRONT || face == GL_BACK) && __glLegacyNameRefused(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (!isFace(face) || (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLPolygonState& p = gc->state.polygon;
  // GL_FRONT_AND_BACK passes both tests and sets both fields, while GL_FRONT and GL_BACK each pass
  // one.
  if (face != GL_BACK) p.polygonModeFront = mode;
  if (face != GL_FRONT) p.polygonModeBack = mode;
  // A cached summary of the two modes, recomputed after both writes. With front at GL_FILL and
  // back at GL_LINE it is false.
  p.polygonBothFill = p.polygonModeFront == GL_FILL && p.polygonModeBack == GL_FILL;
  markRaster(gc, kGLDirtyPolygonMode);
  // The polygon modes decide whether the edge flag is consumed.
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
}

void __glim_PolygonOffset(GLfloat factor, GLfloat units) { polygonOffset(factor, units); }
void __glimES1_PolygonOffset(GLfloat factor, GLfloat units) { polygonOffset(factor, units); }
void __glimES2_PolygonOffset(GLfloat factor, GLfloat units) { polygonOffset(factor, units); }
void __glimES1_PolygonOffsetx(GLfixed factor, GLfixed units) {
  __glimES1_PolygonOffset(__glFixedToFloat(factor), __glFixedToFloat(units));
}

void __glim_PolygonStipple(const GLubyte* mask) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLPolygonState& p = gc->state.polygon;
  // 32 by 32 one-bit pixels take 1024 bits, or 128 bytes. The unpack goes to a local copy so the
  // stored pattern stays unchanged until held geometry is flushed.
  uint8_t pattern[128];
  // Starting from the current pattern means that any byte the unpack leaves alone keeps its value,
  // and an unpack that writes nothing ends at the comparison below.
  std::memcpy(pattern, p.polygonStipplePattern, sizeof pattern);
  __glUnpackImage(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, pattern);
  if (std::memcmp(pattern, p.polygonStipplePattern, sizeof pattern) == 0) return;
  __glFlushHeldGeometry(gc);
  std::memcpy(p.polygonStipplePattern, pattern, sizeof pattern);
  markRaster(gc, kGLDirtyPolygonStipple);
}

void __glim_CullFace(GLenum mode) { cullFace(mode); }
void __glimES1_CullFace(GLenum mode) { cullFace(mode); }
void __glimES2_CullFace(GLenum mode) { cullFace(mode); }

void __glim_FrontFace(GLenum mode) { frontFace(mode); }
void __glimES1_FrontFace(GLenum mode) { frontFace(mode); }
void __glimES2_FrontFace(GLenum mode) { frontFace(mode); }

void __glim_ShadeModel(GLenum mode) { shadeModel(mode); }
void __glimES1_ShadeModel(GLenum mode) { shadeModel(mode); }

void __glim_ProvokingVertex(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (mode != GL_FIRST_VERTEX_CONVENTION && mode != GL_LAST_VERTEX_CONVENTION) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // A reference to the stored field, so the assignment after the flush writes the context
  // directly.
  uint32_t& v = gc->state.lighting.provokingVertex;
  if (v == mode) return;
  __glFlushHeldGeometry(gc);
  v = mode;
  __glMarkGroupDirty(gc, kGLDirtyLighting, kGLDirtyProvokingVertex);
}
