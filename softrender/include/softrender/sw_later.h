// Functions of the rasteriser's clipping, vertex-layout and raster-position
// stages that the device functions and the derived-state update call.
#pragma once

#include <cstdint>

struct GLContext;

void __glSwUpdateClipViewport(GLContext* gc);
void __glSwUpdateClipPlanes(GLContext* gc);
// 1 when software rendering applies to the current vertex source.
uint32_t __glSwSetupVertexLayout(GLContext* gc);
// The raster position from the vertex the device layer sent through.
void __glSwFetchRasterPos(GLContext* gc, float x, float y, float z, float w);
