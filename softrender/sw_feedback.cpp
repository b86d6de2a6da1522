// Feedback records and selection hits: each primitive the feedback and
// selection render modes receive, after transformation and clipping, in
// window coordinates.
#include "softrender/sw_feedback.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/feedback.h"
#include "gl/state.h"
#include "softrender/softrender.h"
#include "softrender/sw_state.h"

namespace {

// True when y must be flipped between the window's and GL's direction. This applies to a window
// drawable, and not while a named framebuffer object is bound.
bool yInverted(const GLContext* gc) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

void put(GLContext* gc, float v) { __glFeedbackPutFloat(gc, v); }

// Twice the triangle's area with a sign. For (0,0), (1,0), (0,1) it gives 1; swapping two vertices
// gives -1, and collinear points give 0, which the callers count as positive.
float signedArea(const SwVertex* a, const SwVertex* b, const SwVertex* c) {
  return (b->y - c->y) * (a->x - c->x) - (a->y - c->y) * (b->x - c->x);
}

void lineToken(GLContext* gc, SwVertex* v0, SwVertex* v1) {
  SwRasterStateRecord* rs = __glSwState(gc);
  // The colour pointer is changed for the output only and put back at the end, because the vertex
  // may be shared with the next edge or line.
  float* saved = v0->color;
  // Under flat shading the second vertex provides the colour of the whole line.
  if (gc->state.lighting.shadeModel == GL_FLAT) v0->color = v1->color;
  // While lineReset is 0 the next line is reported with the reset token, which tells the reader of
  // the buffer that a new stipple pattern begins. Later lines use the plain token until something
  // clears lineReset again.
  if (rs && !rs->lineReset) {
    put(gc, float(GL_LINE_RESET_TOKEN));
    rs->lineReset = 1;
  } else {
    put(gc, float(GL_LINE_TOKEN));
  }
  __glSwFeedbackVertex(gc, v0);
  __glSwFeedbackVertex(gc, v1);
  v0->color = saved;
}

void pixelToken(GLContext* gc, float token, const SwVertex* v) {
  put(gc, token);
  __glSwFeedbackVertex(gc, v);
}

}  // namespace

void __glSwFeedbackVertex(GLContext* gc, const SwVertex* v) {
  const uint32_t type = gc->feedback.feedbackType;
  // The five types have consecutive values, so a range test is enough. From GL_2D to
  // GL_4D_COLOR_TEXTURE a vertex takes 2, 3, 7, 11 or 12 floats; the early returns below cut the
  // record off at the right length.
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) return;
  put(gc, v->x);
  // In a window 480 high, a stored y of 100 is reported as 380. yInverted has already checked that
  // the drawable exists.
  put(gc, yInverted(gc) ? float(gc->drawDrawable->height) - v->y : v->y);
  if (type == GL_2D) return;
  put(gc, v->z);
  if (type == GL_4D_COLOR_TEXTURE) put(gc, v->w);
  if (type == GL_3D) return;
  static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // A vertex without a colour still has to fill its four floats, or the record's length would be
  // wrong.
  const float* c = v->color ? v->color : kWhite;
  for (int k = 0; k < 4; ++k) put(gc, c[k]);
  if (type == GL_3D_COLOR) return;
  for (int k = 0; k < 4; ++k) put(gc, v->texCoords[0][k]);
}

void __glSwFeedbackPoint(GLContext* gc, const SwVertex* v) {
  put(gc, float(GL_POINT_TOKEN));
  __glSwFeedbackVertex(gc, v);
}

void __glSwFeedbackLine(GLContext* gc, SwVertex* v0, SwVertex* v1) { lineToken(gc, v0, v1); }

void __glSwFeedbackTriangle(GLContext* gc, SwVertex* v0, SwVertex* v1, SwVertex* v2) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  const float a = signedArea(v0, v1, v2);
  // The table turns the sign of the area into a face, 0 for front and 1 for back, so orientation
  // rules need not be repeated here. A culled triangle writes nothing, not even a token.
  const uint8_t face = rs->faceForArea[a >= 0.0f ? 1 : 0];
  if (face == rs->culledFace) return;
  SwVertex* v[3] = {v0, v1, v2};
  const bool twoSide = rs->enables & kSwEnableTwoSide;
  const bool back = twoSide && face == 1;
  // Flat shading gives all three vertices the colour of the provoking vertex, which need not be
  // one of these three.
  if (gc->state.lighting.shadeModel == GL_FLAT && rs->provoking) {
    SwVertex* p = rs->provoking;
    float* c = back ? p->backColor : p->frontColor;
    for (SwVertex* x : v) x->color = c;
  } else {
    for (SwVertex* x : v) x->color = back ? x->backColor : x->frontColor;
  }
  // The mode belongs to the face found above: 2 writes a filled polygon, 1 its edges and any other
  // value its points.
  switch (rs->polygonMode[face & 1]) {
    case 2:
      put(gc, float(GL_POLYGON_TOKEN));
      // The vertex count follows the polygon token; triangles arrive one at a time, so it is 3.
      put(gc, 3.0f);
      for (SwVertex* x : v) __glSwFeedbackVertex(gc, x);
      break;
    case 1:
      // Edge i runs from vertex i to the next, the last one from vertex 2 back to 0. The flag of
      // the starting vertex decides, so inner edges of a split polygon can be left out.
      for (int i = 0; i < 3; ++i)
        if (v[i]->edgeFlag) lineToken(gc, v[i], v[(i + 1) % 3]);
      break;
    default:
      for (SwVertex* x : v)
        if (x->edgeFlag) __glSwFeedbackPoint(gc, x);
      break;
  }
  // Later users of these vertices must not find the back or provoking colour, so the pointers
  // return to each vertex's own front colour.
  for (SwVertex* x : v) x->color = x->frontColor;
  if (rs->provoking) rs->provoking->color = rs->provoking->frontColor;
}

void __glSwFeedbackBitmap(GLContext* gc, const SwVertex* v) {
  pixelToken(gc, float(GL_BITMAP_TOKEN), v);
}
void __glSwFeedbackDrawPixels(GLContext* gc, const SwVertex* v) {
  pixelToken(gc, float(GL_DRAW_PIXEL_TOKEN), v);
}
void __glSwFeedbackCopyPixels(GLContext* gc, const SwVertex* v) {
  pixelToken(gc, float(GL_COPY_PIXEL_TOKEN), v);
}

void __glSwRasterVertex(GLContext* gc, SwVertex* out) {
  GLRasterState& r = gc->state.raster;
  *out = SwVertex{};
  out->x = r.position[0];
  out->y = r.position[1];
  out->z = r.position[2];
  out->w = r.position[3];
  memcpy(out->frontColor, r.color, sizeof(out->frontColor));
  memcpy(out->frontSecondary, r.secondaryColor, sizeof(out->frontSecondary));
  // These pointers lead into *out itself, so a plain copy of the vertex would still refer to the
  // original's arrays.
  out->color = out->frontColor;
  out->secondary = out->frontSecondary;
  memcpy(out->texCoords, r.texCoords, sizeof(out->texCoords));
  out->fog = r.distance;
  // A flag of 0 would make code that tests it skip this vertex.
  out->edgeFlag = 1;
}

void __glSwSelectVertex(GLContext* gc, const SwVertex* v) { __glSelectUpdateDepth(gc, v->z); }

void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster) {
  __glSelectUpdateDepth(gc, raster->position[2]);
}

// Depth along a line is linear, so its two ends already hold the smallest and the largest value.
void __glSwSelectLine(GLContext* gc, const SwVertex* v0, const SwVertex* v1) {
  __glSelectUpdateDepth(gc, v0->z);
  __glSelectUpdateDepth(gc, v1->z);
}

void __glSwSelectTriangle(GLContext* gc, const SwVertex* v0, const SwVertex* v1,
                          const SwVertex* v2) {
  const GLCoreState& s = gc->state;
  // Works from the GL state directly, not from the raster record's face table, so selection does
  // not need that record.
  if (s.enables.cullFace) {
    const bool positive = signedArea(v0, v1, v2) >= 0.0f;
    const bool ccw = s.polygon.frontFace == GL_CCW;
    const bool inverted = yInverted(gc);
    // A positive area is a front face when GL_CCW is set and y is not inverted; either change
    // alone makes it a back face, both together make it front again. A negative area gives the
    // opposite.
    const bool front = positive ? (ccw != inverted) : (ccw == inverted);
    const uint32_t mode = s.polygon.cullFaceMode;
    if (mode == GL_FRONT_AND_BACK || (mode == GL_FRONT && front) || (mode == GL_BACK && !front))
      return;
  }
  // Reached by visible triangles only: a culled one leaves the hit's depth range alone.
  __glSelectUpdateDepth(gc, v0->z);
  __glSelectUpdateDepth(gc, v1->z);
  __glSelectUpdateDepth(gc, v2->z);
}
