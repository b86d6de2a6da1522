// The triangle, line and primitive functions the span choosers install: the
// triangle entry and fills, the line functions with their pixel stages and
// drivers, the fog wrappers, and the table of primitive render functions.
#pragma once

#include <cstdint>

#include "softrender/sw_state.h"

struct GLContext;

// ---- triangles ----
void __glSwCullAllTriangles(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
void __glSwDrawTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
void __glSwFillTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
void __glSwFillSmoothTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
void __glSwFogSmoothTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
void __glSwFogFlatTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c);
// Walks rows [first, end) of one half of an aliased triangle.
void __glSwFillSubTriangle(GLContext* gc, int32_t first, int32_t end);
// Set the left edge (with the address row steps) or a right edge from the
// edge's x at the first row and its dx/dy.
void __glSwSnapLeftEdge(GLContext* gc, float x, float slope);
void __glSwSnapRightEdge(SwEdge* edge, float x, float slope);
// Starting values and row increments along the left edge, from vertex v
// with its colours and level-of-detail terms, dx and dy to the first sample.
void __glSwSetupLeftEdgeAttributes(GLContext* gc, const SwVertex* v, const float* color,
                                   const float* secondary, const float* lod, float dx, float dy);

// ---- antialiased fill ----
// A plane with c = 1: its value at (x, y) is -(a x + b y + d), the attribute
// half a pixel further right and down.
struct SwAttributePlane {
  float a, b, c, d;
};
// An edge line A x + B y + C and the side (1: positive) the third vertex
// lies on.
struct SwCoverageEdge {
  float A, B, C;
  uint8_t inside;
};
struct SwCoverageGrid {
  float stepX, stepY;
  int32_t n, samples;
  float sampleCoverage;
  float firstX, firstY;
  float lastX, lastY;
};
struct SwSmoothTriangleSetup {
  SwAttributePlane color[4];
  SwAttributePlane depth;
  SwAttributePlane tex[8][5];
  SwCoverageEdge edges[3];
  SwCoverageGrid grid;
  float vx[3], vy[3];  // the snapped vertices, bounding the pixels of each row
};
void __glSwSetupSmoothLeftEdgeAttributes(GLContext* gc, const SwVertex* v, const float* color,
                                         const float* lod, float dx, float dy);
// Walks rows first .. last (inclusive); the number of pixels found covered.
int32_t __glSwFillSmoothRows(GLContext* gc, int32_t first, int32_t last,
                             const SwSmoothTriangleSetup* setup);
// The coverage of the pixel whose centre (x, y) comes in; the point moves
// to the centre of the covered samples.
float __glSwComputePixelCoverage(const SwCoverageEdge* edges, float* x, float* y,
                                 const SwCoverageGrid* grid);
void __glSwSetupCoverageEdge(SwCoverageEdge* edge, float px, float py, float qx, float qy,
                             float rx, float ry);
void __glSwSetupAttributePlane(GLContext* gc, SwAttributePlane* plane, const SwVertex* v0,
                               const SwVertex* v1, const SwVertex* v2, float u0, float u1,
                               float u2);
float __glSwEvalAttributePlane(const SwAttributePlane* plane, float x, float y);
void __glSwInitCoverageGrid(SwCoverageGrid* grid, int32_t n);

// ---- lines ----
void __glSwDrawLine(GLContext* gc, SwVertex* a, SwVertex* b);
// Fills the state's line record for the aliased line from a to b.
void __glSwSetupLine(GLContext* gc, SwVertex* a, SwVertex* b);
void __glSwDrawSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b);
// Fills the state's line record for the antialiased line from a to b.
void __glSwSetupSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b);
void __glSwFogSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b);
void __glSwFogFlatLine(GLContext* gc, SwVertex* a, SwVertex* b);

uint8_t __glSwLineStipple(GLContext* gc);
uint8_t __glSwLineClipTest(GLContext* gc);
uint8_t __glSwLineClipTestMasked(GLContext* gc);
uint8_t __glSwLineStencilTest(GLContext* gc);
uint8_t __glSwLineStencilTestMasked(GLContext* gc);
uint8_t __glSwLineDepthStencilOp(GLContext* gc);
uint8_t __glSwLineDepthStencilOpMasked(GLContext* gc);
uint8_t __glSwLineStencilPass(GLContext* gc);
uint8_t __glSwLineStencilPassMasked(GLContext* gc);
uint8_t __glSwLineDepthTest(GLContext* gc);
uint8_t __glSwLineDepthTestMasked(GLContext* gc);
uint8_t __glSwLineCoverage(GLContext* gc);
uint8_t __glSwLineCoverageMasked(GLContext* gc);
uint8_t __glSwLineStorePixels(GLContext* gc);
uint8_t __glSwLineStorePixelsMasked(GLContext* gc);
uint8_t __glSwLineStore16Dither(GLContext* gc);
uint8_t __glSwLineStore16DitherMasked(GLContext* gc);
uint8_t __glSwLineStore16(GLContext* gc);
uint8_t __glSwLineStore16Masked(GLContext* gc);
uint8_t __glSwLineStore16Flat(GLContext* gc);
uint8_t __glSwLineStore16FlatMasked(GLContext* gc);
uint8_t __glSwRunWideLineStages(GLContext* gc);
uint8_t __glSwRunWideLineStagesMasked(GLContext* gc);
uint8_t __glSwRunLineStagesFrontBack(GLContext* gc);
uint8_t __glSwRunLineStagesFrontBackMasked(GLContext* gc);
uint8_t __glSwRunThreeLineStages(GLContext* gc);
uint8_t __glSwRunLineStages(GLContext* gc);

// ---- primitive render functions ----
// Entry mode + 10 x indexed for draws with no vertex outside a plane; entry
// 20 + 20 x (a polygon mode is GL_LINE) + 10 x indexed + mode otherwise.
inline constexpr int kSwPrimitiveTableSize = 60;
extern const SwContextFn SwPrimitiveTable[kSwPrimitiveTableSize];

#define QM_SW_DECLARE_RENDER_SET(Prefix)                 \
  void __glSwRender##Prefix##Points(GLContext* gc);      \
  void __glSwRender##Prefix##Lines(GLContext* gc);       \
  void __glSwRender##Prefix##LineLoop(GLContext* gc);    \
  void __glSwRender##Prefix##LineStrip(GLContext* gc);
#define QM_SW_DECLARE_RENDER_POLYGONS(Prefix, Suffix)             \
  void __glSwRender##Prefix##Triangles##Suffix(GLContext* gc);    \
  void __glSwRender##Prefix##TriangleStrip##Suffix(GLContext* gc); \
  void __glSwRender##Prefix##TriangleFan##Suffix(GLContext* gc);  \
  void __glSwRender##Prefix##Quads##Suffix(GLContext* gc);        \
  void __glSwRender##Prefix##QuadStrip##Suffix(GLContext* gc);    \
  void __glSwRender##Prefix##Polygon##Suffix(GLContext* gc);
QM_SW_DECLARE_RENDER_SET()
QM_SW_DECLARE_RENDER_SET(Indexed)
QM_SW_DECLARE_RENDER_SET(Clipped)
QM_SW_DECLARE_RENDER_SET(ClippedIndexed)
QM_SW_DECLARE_RENDER_POLYGONS(, )
QM_SW_DECLARE_RENDER_POLYGONS(Indexed, )
QM_SW_DECLARE_RENDER_POLYGONS(Clipped, )
QM_SW_DECLARE_RENDER_POLYGONS(ClippedIndexed, )
QM_SW_DECLARE_RENDER_POLYGONS(Clipped, LineMode)
QM_SW_DECLARE_RENDER_POLYGONS(ClippedIndexed, LineMode)
#undef QM_SW_DECLARE_RENDER_SET
#undef QM_SW_DECLARE_RENDER_POLYGONS
