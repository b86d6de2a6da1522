// Functions of the rasteriser's primitive, texturing, bitmap and clipping
// stages that the device functions and the derived-state update call.
#pragma once

#include <cstdint>

struct GLBufferObject;
struct GLContext;

void __glSwChoosePointFunction(GLContext* gc);
void __glSwChooseLineStages(GLContext* gc);
void __glSwChooseTriangleFunctions(GLContext* gc);
void __glSwChooseFogFunction(GLContext* gc);
void __glSwChooseDepthTest(GLContext* gc);
void __glSwChooseSpanStages(GLContext* gc);
void __glSwSetupTextureUnits(GLContext* gc);
void __glSwUpdateClipViewport(GLContext* gc);
void __glSwUpdateClipPlanes(GLContext* gc);
// 1 when software rendering applies to the current vertex source.
uint32_t __glSwSetupVertexLayout(GLContext* gc);
// The raster position from the vertex the device layer sent through.
void __glSwFetchRasterPos(GLContext* gc, float x, float y, float z, float w);
// Chooses the render function of a GL primitive mode.
void __glSwChoosePrimitiveFunction(GLContext* gc, uint32_t mode);
uint32_t __glSwDrawBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                          GLBufferObject* unpackBuffer, float xorig, float yorig, float xmove,
                          float ymove);
