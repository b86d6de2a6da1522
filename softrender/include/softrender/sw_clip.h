// The clipper of the software rasteriser: its per-context state with the
// viewport parameters and the user clip planes in clipper coordinates, its
// vertex record, and the polygon, edge-flag polygon and line clippers with
// their per-plane routines.
//
// Clipper coordinates are (x', y', z', w) = ((x + w) / 2, (y + w) / 2,
// (z + w) / 2, w) of the clip-space vertex: the view volume is
// 0 <= x', y', z' <= w.
#pragma once

#include <cstdint>

#include "gl/sw_vertices.h"

struct GLContext;

inline constexpr uint32_t kSwClipPoolSize = 27;
inline constexpr uint32_t kSwClipListSize = 27;
inline constexpr uint32_t kSwClipOutputFloats = 65536;
inline constexpr uint32_t kSwClipOutputIndices = 3276;
// The twelve plane bits the render functions test.
inline constexpr uint32_t kSwClipCodeMask = 0xFFF;
// Word 54 of a vertex made by clipping until its code is computed.
inline constexpr uint32_t kSwClipNewVertex = 1u << 24;

// The layout word of the packed vertex in the clipper's encoding: the bits
// of the software vertex format (point size, colours, fog, the texture set
// count in bits 8 to 11, each set's component code in bits 16 + 2i: 0 two,
// 1 three, 2 four, 3 one component).
inline constexpr uint32_t kSwClipLayoutTexCountMask = 0xF00;

// One vertex inside the clipper: 55 words.
struct SwClipVertex {
  float coords[4];     // x', y', z', w
  float pointSize;
  float colors[4][4];  // primary, secondary, back primary, back secondary: A, R, G, B
  float fog;
  float tex[32];       // the texture sets of the layout, one after another
  uint32_t code;       // clip code, or kSwClipNewVertex
};
static_assert(sizeof(SwClipVertex) == 55 * 4);

// Where one attribute group of a packed vertex sits (floats from its start)
// and the clip-vertex word it goes to.
struct SwClipGroup {
  uint16_t offset;
  uint8_t count;
  uint8_t word;
  uint8_t color;  // 1: stored alpha first
};
inline constexpr uint32_t kSwClipMaxGroups = 14;

struct SwClipState {
  // Viewport parameters.
  float xScale, yScale, zScale;
  float xOffset, yOffset, zOffset;
  float drawableHeight;  // -1 without a draw drawable
  uint8_t projectionChanged;
  uint8_t viewportChanged;
  uint16_t planesChanged;
  // The transpose of (projection x bias)^-1, row by row, with its kind word.
  float clipInverse[16];
  uint32_t clipInverseKind;
  float planes[6][4];
  SwClipVertex* lists[2][kSwClipListSize];
  SwClipVertex input[4];
  uint32_t poolCount;
  SwClipVertex pool[kSwClipPoolSize];
  uint8_t edgeFlags[28];
  float outputVertexArray[kSwClipOutputFloats];
  uint32_t outputIndexArray[kSwClipOutputIndices];
  uint8_t outputEdgeFlagArray[kSwClipOutputIndices];
  uint32_t layout;
  uint32_t stride;  // floats
  const float* vertices;
  const uint32_t* codes;
  float* outputVertices;
  uint32_t* outputIndices;
  uint8_t* outputEdgeFlags;
  uint32_t outputVertexCount;
  uint32_t outputIndexCount;
  uint8_t flat;
  uint32_t provoking;
  uint32_t planeMask;
  uint8_t twoSided;
  const float* clipCoords;
  // The groups of the packed vertex (from the draw's stream), the number of
  // packed vertices the arrays hold, and whether window y is counted from
  // the top of the drawable (exactly when the draw path flips it).
  SwClipGroup groups[kSwClipMaxGroups];
  uint32_t groupCount;
  uint32_t vertexCount;
  uint8_t yFlipped;
};

void __glSwCreateClipState(GLContext* gc, void** state);
void __glSwFreeClipState(GLContext* gc, void** state);
void __glSwResetClipPools(SwClipState* cs);
void __glSwUpdateClipViewport(GLContext* gc, SwClipState* cs);
void __glSwUpdateClipPlanes(GLContext* gc, SwClipState* cs);
void __glSwInterpolateClipVertex(SwClipVertex* out, const SwClipVertex* start,
                                 const SwClipVertex* end, uint32_t layout, uint8_t twoSided,
                                 float t);
// The code of a vertex made by clipping (no near bit).
uint32_t __glSwClipCodeOf(const SwClipState* cs, const SwClipVertex* v);
// The packed-vertex groups a layout word names, at the offsets the stream
// recorded; the layout word they describe.
uint32_t __glSwBuildClipGroups(SwClipState* cs, uint32_t layout, uint8_t twoSided,
                               const uint32_t* offsets, const uint32_t* components,
                               uint32_t present, uint32_t strideFloats);

uint32_t __glSwClipPolygon(SwClipState* cs, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint8_t quad);
uint32_t __glSwClipEdgeFlagPolygon(SwClipState* cs, uint32_t a, uint32_t b, uint32_t c,
                                   uint32_t d, uint8_t quad);
uint32_t __glSwClipLine(SwClipState* cs, uint32_t a, uint32_t b);

// Single-plane routines: polygons (input list, output list, count) return
// the new count; lines (the two vertex pointers) return 2 or 0.
using SwClipPolygonPlaneFn = uint32_t (*)(SwClipState* cs, SwClipVertex** in,
                                          SwClipVertex** out, uint32_t n, uint8_t twoSided);
using SwClipLinePlaneFn = uint32_t (*)(SwClipState* cs, SwClipVertex** line, uint8_t twoSided);
uint32_t __glSwClipPolygonNear(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonFar(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonLeft(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonRight(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonBottom(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonTop(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t, uint8_t);
uint32_t __glSwClipPolygonUserPlane(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                    uint8_t, uint32_t plane);
uint32_t __glSwClipEdgeFlagPolygonNear(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                       uint8_t);
uint32_t __glSwClipEdgeFlagPolygonFar(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                      uint8_t);
uint32_t __glSwClipEdgeFlagPolygonLeft(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                       uint8_t);
uint32_t __glSwClipEdgeFlagPolygonRight(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                        uint8_t);
uint32_t __glSwClipEdgeFlagPolygonBottom(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                         uint8_t);
uint32_t __glSwClipEdgeFlagPolygonTop(SwClipState*, SwClipVertex**, SwClipVertex**, uint32_t,
                                      uint8_t);
uint32_t __glSwClipEdgeFlagPolygonUserPlane(SwClipState*, SwClipVertex**, SwClipVertex**,
                                            uint32_t, uint8_t, uint32_t plane);
uint32_t __glSwClipLineNear(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineFar(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineLeft(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineRight(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineBottom(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineTop(SwClipState*, SwClipVertex**, uint8_t);
uint32_t __glSwClipLineUserPlane(SwClipState*, SwClipVertex**, uint8_t, uint32_t count,
                                 uint32_t plane);
