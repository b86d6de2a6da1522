// The software rasteriser's stream set-up and vertex fetch: the draw path's
// description of the read-back vertices becomes the stream fields of the
// rasteriser state, each packed vertex becomes a vertex record, and the
// first vertex of a one-vertex stream becomes the raster position.
#include "softrender/sw_stream.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/context.h"
#include "gl/draw.h"
#include "gl/feedback.h"
#include "gl/state.h"
#include "gl/sw_vertices.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_state.h"
#include "softrender/sw_vertex.h"

namespace {

bool twoSidedLighting(const GLContext* gc) {
  return gc->state.enables.lighting && gc->state.lighting.twoSide;
}

void copy4(float* to, const float* from) { memcpy(to, from, 16); }

}  // namespace

uint32_t __glSwSetupVertexLayout(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  const SwVertexArrays& sw = gc->swVertices;
  if (!rs) return 0;
  SwStream& s = rs->stream;
  if (!sw.valid) {
    // The last draw's application pointers (its indices and edge flags) may
    // be gone: the stream keeps none of them.
    s.indices = nullptr;
    s.elementCount = 0;
    s.edgeFlags = nullptr;
    s.vertices = nullptr;
    s.vertexCount = 0;
    s.clipCodes = nullptr;
    s.clipCoords = nullptr;
    return 0;
  }
  rs->discard = sw.clipAnd;
  rs->clip = sw.clipOr;
  s.clipCodes = sw.codes;
  if (rs->discard != 0) return 1;

  const GLDrawRecord& r = gc->draw.drawRecord;
  s.clipLayout = sw.format;
  if (r.indexCount) {
    s.sequential = 0;
    s.elementCount = sw.indices ? sw.indexCount : 0;
    s.indices = sw.indices;
    switch (r.indexType) {
      case GL_UNSIGNED_SHORT: s.indexSize = 2; break;
      case GL_UNSIGNED_INT: s.indexSize = 4; break;
      case GL_UNSIGNED_BYTE: s.indexSize = 1; break;
      default: s.elementCount = 0; break;
    }
    if (s.indexSize != 1 && s.indexSize != 2 && s.indexSize != 4) s.indexSize = 1;
    s.edgeFlags = reinterpret_cast<const int8_t*>(r.edgeFlags);
  } else {
    s.sequential = 1;
    s.elementCount = 0;
    // The edge-flag array of an array draw starts at its first vertex.
    s.edgeFlags = r.edgeFlags ? reinterpret_cast<const int8_t*>(r.edgeFlags) + r.firstVertex
                              : nullptr;
  }

  // A vertex shorter than its position, or not a whole number of floats,
  // gives no vertices.
  const bool usable = sw.vertexSize >= 16 && sw.vertexSize % 4 == 0 && sw.vertices;
  s.vertexCount = usable ? sw.count : 0;
  s.vertices = reinterpret_cast<const float*>(sw.vertices);
  s.stride = usable ? sw.vertexSize : 16;

  // Descriptors and format word from the groups the read-back wrote, each
  // only where it lies inside the vertex.
  const uint32_t floats = s.stride / 4;
  SwStreamGroups& g = s.groups;
  g = SwStreamGroups{};
  uint32_t n = 0;
  SwVertexLayout f = kSwLayoutPosition;
  s.descriptors[n++] = {0, GL_FLOAT, 4};
  auto has = [&](uint32_t a, uint32_t count) {
    return (sw.present >> a & 1) && sw.components[a] >= count && sw.offsets[a] % 4 == 0 &&
           uint64_t(sw.offsets[a] / 4) + count <= floats;
  };
  auto describe = [&](uint32_t a, uint32_t count, uint32_t* at) {
    *at = sw.offsets[a] / 4;
    if (n < kSwMaxStreamDescriptors) s.descriptors[n++] = {sw.offsets[a], GL_FLOAT, count};
  };
  if (has(kSwAttribPointSize, 1)) {
    describe(kSwAttribPointSize, 1, &g.pointSize);
    f |= kSwLayoutPointSize;
  }
  if (has(kSwAttribColor0, 4)) {
    describe(kSwAttribColor0, 4, &g.color[0]);
    f |= kSwLayoutColor;
  }
  if (has(kSwAttribColor0 + 1, 4)) {
    describe(kSwAttribColor0 + 1, 4, &g.color[1]);
    f |= kSwLayoutSecondary;
  }
  if (twoSidedLighting(gc)) {
    if ((f & kSwLayoutColor) && has(kSwAttribColor0 + 2, 4)) {
      describe(kSwAttribColor0 + 2, 4, &g.color[2]);
      g.hasBackColor = 1;
    }
    if ((f & kSwLayoutSecondary) && has(kSwAttribColor0 + 3, 4)) {
      describe(kSwAttribColor0 + 3, 4, &g.color[3]);
      g.hasBackSecondary = 1;
    }
  }
  if (has(kSwAttribFog, 1)) {
    describe(kSwAttribFog, 1, &g.fog);
    f |= kSwLayoutFog;
  }
  uint32_t u = 0;
  for (; u < 8; ++u) {
    const uint32_t a = kSwAttribTexCoord0 + u;
    const uint32_t c = sw.components[a];
    if (c < 1 || c > 4 || !has(a, c)) break;
    describe(a, c, &g.unit[u]);
    g.unitComponents[u] = c;
    f |= ((c - 1) << (kSwLayoutUnitSizeShift + 2 * u)) | (kSwLayoutUnit0 << u);
  }
  // Eight units leave the three-bit count at 0; unit 7's bit says eight.
  f |= (u & 7) << kSwLayoutUnitCountShift;
  s.descriptorCount = n;
  s.format = f;
  s.clipCoords = sw.clip;
  return 1;
}

void __glSwFetchVertex(GLContext* gc, SwVertex* out, const float* src, int8_t edgeFlag) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const SwStream& s = rs->stream;
  const SwStreamGroups& g = s.groups;
  const SwVertexLayout f = s.format;
  out->edgeFlag = int32_t(edgeFlag);
  out->x = src[0];
  out->y = src[1];
  out->z = src[2];
  out->rhw = src[3];
  out->w = 1.0f / src[3];
  if (f & kSwLayoutPointSize) out->pointSize = src[g.pointSize];
  // The colour pointers always point at the record's own colours; a stream
  // without colours gives white and a black secondary colour.
  out->color = out->frontColor;
  out->secondary = out->frontSecondary;
  static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  copy4(out->frontColor, (f & kSwLayoutColor) ? src + g.color[0] : kWhite);
  copy4(out->backColor, g.hasBackColor ? src + g.color[2] : out->frontColor);
  copy4(out->frontSecondary, (f & kSwLayoutSecondary) ? src + g.color[1] : kBlack);
  copy4(out->backSecondary, g.hasBackSecondary ? src + g.color[3] : out->frontSecondary);
  if (f & kSwLayoutFog) out->fog = src[g.fog];
  const uint32_t units = __glSwLayoutUnits(f);
  for (uint32_t u = 0; u < units; ++u) {
    const float* p = src + g.unit[u];
    const uint32_t c = ((f >> (kSwLayoutUnitSizeShift + 2 * u)) & 3) + 1;
    float* t = out->texCoords[u];
    t[0] = p[0];
    t[1] = c >= 2 ? p[1] : 0.0f;
    t[2] = c >= 3 ? p[2] : 0.0f;
    t[3] = c >= 4 ? p[3] : 1.0f;
  }
}

void __glSwFetchRasterPos(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  GLRasterState& r = gc->state.raster;
  if (!rs) return;
  if (rs->discard != 0 || rs->stream.vertexCount == 0 || !rs->stream.vertices) {
    r.positionValid = 0;
    return;
  }
  // The provoking vertex is the position's own for the fetch, and nothing
  // after it: no stack record is left behind.
  SwVertex v{};
  rs->provoking = &v;
  v.pointSize = r.pointSize;
  v.fog = r.distance;
  memcpy(v.texCoords, r.texCoords, sizeof v.texCoords);
  __glSwFetchVertex(gc, &v, rs->stream.vertices, 0);
  rs->provoking = nullptr;
  r.position[0] = v.x;
  r.position[1] = v.y;
  r.position[2] = v.z;
  r.position[3] = v.w;
  r.invW = v.rhw;
  copy4(r.color, v.frontColor);
  copy4(r.colorSet2, v.frontColor);
  copy4(r.secondaryColor, v.frontSecondary);
  copy4(r.secondarySet2, v.frontSecondary);
  memcpy(r.texCoords, v.texCoords, sizeof r.texCoords);
  r.distance = v.fog;
  r.pointSize = v.pointSize;
  if (rs->stream.clipCoords) copy4(r.clip, rs->stream.clipCoords);
  r.positionValid = 1;
  if (gc->renderMode == GL_SELECT) __glSwSelectVertex(gc, &v);
}
