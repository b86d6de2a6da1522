// Stages of the software rasteriser that are built later: the clipper's
// updates, the vertex layout, the raster-position fetch (the slot's
// coordinates through the GL state's transform), the triangle and line
// functions with the line pixel stages and drivers (nothing drawn) and the
// primitive render functions (every entry draws nothing). The clipper keeps
// no state beyond the vertex arrays a read-back fills.
#include <GL/gl.h>

#include "driver/context.h"
#include "gl/feedback.h"
#include "gl/raster_pos.h"
#include "softrender/softrender.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_later.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "softrender/sw_state.h"

void __glSwUpdateClipViewport(GLContext*) {}
void __glSwUpdateClipPlanes(GLContext*) {}

uint32_t __glSwSetupVertexLayout(GLContext*) { return 1; }

void __glSwFetchRasterPos(GLContext* gc, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  __glFastRasterPos(gc, v);
  GLRasterState& r = gc->state.raster;
  if (!r.positionValid) return;
  for (int u = 0; u < 8; ++u)
    for (int i = 0; i < 4; ++i) r.texCoords[u][i] = gc->state.current.texCoords[u][i];
  if (gc->renderMode == GL_SELECT) __glSelectUpdateDepth(gc, r.position[2]);
}

// ---- triangles, lines and the primitive render functions: nothing drawn ----

void __glSwCullAllTriangles(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwDrawTriangle(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwFillTriangle(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwFillSmoothTriangle(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwFogSmoothTriangle(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwFogFlatTriangle(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}
void __glSwDrawLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwDrawSmoothLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwFogSmoothLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwFogFlatLine(GLContext*, SwVertex*, SwVertex*) {}

#define QM_SW_LINE_STAGE(name) \
  uint8_t name(GLContext*) { return 0; }
QM_SW_LINE_STAGE(__glSwLineStipple)
QM_SW_LINE_STAGE(__glSwLineClipTest)
QM_SW_LINE_STAGE(__glSwLineClipTestMasked)
QM_SW_LINE_STAGE(__glSwLineStencilTest)
QM_SW_LINE_STAGE(__glSwLineStencilTestMasked)
QM_SW_LINE_STAGE(__glSwLineDepthStencilOp)
QM_SW_LINE_STAGE(__glSwLineDepthStencilOpMasked)
QM_SW_LINE_STAGE(__glSwLineStencilPass)
QM_SW_LINE_STAGE(__glSwLineStencilPassMasked)
QM_SW_LINE_STAGE(__glSwLineDepthTest)
QM_SW_LINE_STAGE(__glSwLineDepthTestMasked)
QM_SW_LINE_STAGE(__glSwLineCoverage)
QM_SW_LINE_STAGE(__glSwLineCoverageMasked)
QM_SW_LINE_STAGE(__glSwLineStorePixels)
QM_SW_LINE_STAGE(__glSwLineStorePixelsMasked)
QM_SW_LINE_STAGE(__glSwLineStore16Dither)
QM_SW_LINE_STAGE(__glSwLineStore16DitherMasked)
QM_SW_LINE_STAGE(__glSwLineStore16)
QM_SW_LINE_STAGE(__glSwLineStore16Masked)
QM_SW_LINE_STAGE(__glSwLineStore16Flat)
QM_SW_LINE_STAGE(__glSwLineStore16FlatMasked)
QM_SW_LINE_STAGE(__glSwRunWideLineStages)
QM_SW_LINE_STAGE(__glSwRunWideLineStagesMasked)
QM_SW_LINE_STAGE(__glSwRunLineStagesFrontBack)
QM_SW_LINE_STAGE(__glSwRunLineStagesFrontBackMasked)
QM_SW_LINE_STAGE(__glSwRunThreeLineStages)
QM_SW_LINE_STAGE(__glSwRunLineStages)
#undef QM_SW_LINE_STAGE

const SwContextFn SwPrimitiveTable[kSwPrimitiveTableSize] = {
#define QM_SW_SKIP10                                                                         \
  __glSwSkipPrimitive, __glSwSkipPrimitive, __glSwSkipPrimitive, __glSwSkipPrimitive,        \
      __glSwSkipPrimitive, __glSwSkipPrimitive, __glSwSkipPrimitive, __glSwSkipPrimitive,    \
      __glSwSkipPrimitive, __glSwSkipPrimitive
    QM_SW_SKIP10, QM_SW_SKIP10, QM_SW_SKIP10, QM_SW_SKIP10, QM_SW_SKIP10, QM_SW_SKIP10,
#undef QM_SW_SKIP10
};

void __glSwCreateClipState(GLContext*, void** state) { *state = nullptr; }
// The clipper's vertex arrays, which the device layer's read-back grows in
// the context, go with its state.
void __glSwFreeClipState(GLContext* gc, void** state) {
  *state = nullptr;
  SwVertexArrays& sw = gc->swVertices;
  if (gc->imports.free) {
    if (sw.transformed) gc->imports.free(gc, sw.transformed);
    if (sw.raw) gc->imports.free(gc, sw.raw);
    if (sw.clipCodes) gc->imports.free(gc, sw.clipCodes);
  }
  sw = SwVertexArrays{};
}
