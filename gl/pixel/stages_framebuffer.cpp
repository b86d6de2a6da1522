// Framebuffer colour stages and the store-fragment operation of pixel
// rectangles.
#include "pixel/stages_framebuffer.h"

#include "gl/context.h"

void __glSwStorePixelFragment(GLContext* gc, const SwDrawColorAccessor* draw,
                              const SwFragment* fragment) {
  SwFragment f = *fragment;
  const float incoming[4] = {f.color[0], f.color[1], f.color[2], f.color[3]};
  const SwRasterState& sw = gc->swRaster;
  for (uint32_t u = 0; u < kSwTextureUnits; ++u) {
    if (!gc->state.textureUnits[u].enabledTarget || !sw.texture[u]) continue;
    // The raster coordinates stay as they are: every fragment of the
    // rectangle is textured at the same place.
    const float* tc = gc->state.raster.texCoords[u];
    const float coords[3] = {tc[0] / tc[3], tc[1] / tc[3], tc[2] / tc[3]};
    sw.texture[u](1.0f, gc, &f, incoming, coords, u);
  }
  if (gc->state.enables.fog && sw.fog) sw.fog(gc->state.raster.distance, gc, &f);
  if (sw.nextFragment) sw.nextFragment(gc, draw, &f);
}
