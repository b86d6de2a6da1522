// Software-rasteriser services of the context layer, until the rasteriser is
// built: its make-current, lose-current and destroy answer success and it
// keeps no clipper state beyond the vertex arrays a read-back fills.
#include "driver/context.h"
#include "gl/feedback.h"
#include "gl/raster_pos.h"
#include "pixel/stages_framebuffer.h"
#include "softrender/softrender.h"

namespace {
uint32_t answerOne(GLContext*) { return 1; }
uint32_t answerOne(GLContext*, uint32_t) { return 1; }
void doNothing(GLContext*) {}

// No colour buffer access yet: reads give black, texturing and fog leave the
// fragment alone and the fragment operations drop it.
void readNothing(GLContext*, const SwReadColorAccessor*, int32_t, int32_t, float* out) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
}
void readNoSpan(GLContext*, const SwReadColorAccessor*, int32_t, int32_t, float* out, int32_t n) {
  for (int32_t i = 0; i < 4 * n; ++i) out[i] = 0.0f;
}
void leaveTexture(float, GLContext*, SwFragment*, const float*, const float*, uint32_t) {}
void leaveFog(float, GLContext*, SwFragment*) {}
void dropFragment(GLContext*, const SwDrawColorAccessor*, SwFragment*) {}

SwRasterState neutralRasterState() {
  SwRasterState r{};
  for (int c = 0; c < 4; ++c) r.drawColor.scale[c] = r.readColor.inverseScale[c] = 1.0f;
  r.readColor.readPixel = readNothing;
  r.readColor.readSpan = readNoSpan;
  r.storeFragment = __glSwStorePixelFragment;
  for (SwTextureFn& t : r.texture) t = leaveTexture;
  r.fog = leaveFog;
  r.nextFragment = dropFragment;
  return r;
}
}  // namespace

void __glSwCreateRasterizer(GLContext* gc) {
  SwDeviceFunctions& s = gc->swDeviceFunctions;
  __glDeviceStore<kDevMakeCurrent>(s, &answerOne);
  __glDeviceStore<kDevLoseCurrent>(s, &answerOne);
  __glDeviceStore<kDevDestroyContext>(s, &answerOne);
  __glDeviceStore<kDevCheckPresentStatus>(s, &doNothing);
  __glDeviceStore<kDevRasterPos>(s, &__glSwProcessRasterPos);
  __glDeviceStore<kDevDrawPixels>(s, &__glSwDrawPixels);
  __glDeviceStore<kDevReadPixels>(s, &__glSwReadPixels);
  __glDeviceStore<kDevCopyPixels>(s, &__glSwCopyPixels);
  __glDeviceStore<kDevBitmap>(s, &__glSwBitmap);
  gc->swRaster = neutralRasterState();
  gc->swRaster.setupReadPixels = __glSetupReadPixels;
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
