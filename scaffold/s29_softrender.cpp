// Stages of the software rasteriser that are built later: the span-stage,
// point, line and triangle choices (no stages), the fog choice (the pixel
// path's fog slot), the depth-test choice, texturing (none), the clipper's
// updates, the vertex layout, the raster-position fetch (the slot's
// coordinates through the GL state's transform), the primitive choice (no
// primitive is drawn) and bitmaps (nothing drawn). The clipper keeps no
// state beyond the vertex arrays a read-back fills.
#include <GL/gl.h>

#include "driver/context.h"
#include "gl/feedback.h"
#include "gl/raster_pos.h"
#include "softrender/softrender.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_later.h"
#include "softrender/sw_state.h"

void __glSwChoosePointFunction(GLContext*) {}
void __glSwChooseLineStages(GLContext*) {}
void __glSwChooseTriangleFunctions(GLContext*) {}
void __glSwChooseSpanStages(GLContext*) {}
void __glSwSetupTextureUnits(GLContext*) {}
void __glSwUpdateClipViewport(GLContext*) {}
void __glSwUpdateClipPlanes(GLContext*) {}

void __glSwChooseFogFunction(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  rs->fogFunction = __glSwFogNormalizedColor;
  gc->swRaster.fog = __glSwFogPixelFragment;
}

void __glSwChooseDepthTest(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  SwDepthBuffer* d = rs->drawSet ? rs->drawSet->depth : nullptr;
  const uint32_t index = __glSwDepthTestIndex(gc->state.depth.depthFunc,
                                              !gc->state.depth.depthWriteMask, d ? d->bits : 16);
  rs->depthTest = __glSwDepthElementTest(index);
  if (d && d->pickTest) {
    d->depthFunc = gc->state.depth.depthFunc;
    d->pickTest(gc, d, index);
  }
}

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

void __glSwChoosePrimitiveFunction(GLContext* gc, uint32_t) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  rs->renderFunction = __glSwEmptyRender;
  rs->enables |= kSwEnableBounded;
}

uint32_t __glSwDrawBitmap(GLContext*, int32_t, int32_t, const uint8_t*, GLBufferObject*, float,
                          float, float, float) {
  return 1;
}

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
