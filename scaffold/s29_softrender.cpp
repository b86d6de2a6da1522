// Software-rasteriser services of the context layer, until the rasteriser is
// built: its make-current, lose-current and destroy answer success and it
// keeps no clipper state.
#include "driver/context.h"
#include "gl/feedback.h"
#include "gl/raster_pos.h"
#include "softrender/softrender.h"

namespace {
uint32_t answerOne(GLContext*) { return 1; }
uint32_t answerOne(GLContext*, uint32_t) { return 1; }
void doNothing(GLContext*) {}
}  // namespace

void __glSwCreateRasterizer(GLContext* gc) {
  SwDeviceFunctions& s = gc->swDeviceFunctions;
  __glDeviceStore<kDevMakeCurrent>(s, &answerOne);
  __glDeviceStore<kDevLoseCurrent>(s, &answerOne);
  __glDeviceStore<kDevDestroyContext>(s, &answerOne);
  __glDeviceStore<kDevCheckPresentStatus>(s, &doNothing);
  __glDeviceStore<kDevRasterPos>(s, &__glSwProcessRasterPos);
  gc->selection.selectPoint = __glSwSelectPoint;
}

// No lighting, fog or texture-coordinate generation yet: the position is
// transformed, clipped and mapped as the short path does, the texture
// coordinates are the current ones.
void __glSwProcessRasterPos(GLContext* gc, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  __glFastRasterPos(gc, v);
  GLRasterState& r = gc->state.raster;
  if (!r.positionValid) return;
  for (int u = 0; u < 8; ++u)
    for (int i = 0; i < 4; ++i) r.texCoords[u][i] = gc->state.current.texCoords[u][i];
  if (gc->renderMode == 0x1C02) __glSelectUpdateDepth(gc, r.position[2]);
}

void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster) {
  __glSelectUpdateDepth(gc, raster->position[2]);
}

void __glSwCreateClipState(GLContext*, void** state) { *state = nullptr; }
void __glSwFreeClipState(GLContext*, void** state) { *state = nullptr; }
