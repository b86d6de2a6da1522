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

// ---- lines ----
void __glSwDrawLine(GLContext* gc, SwVertex* a, SwVertex* b);
void __glSwDrawSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b);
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
