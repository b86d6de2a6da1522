// The software rasteriser: its device function set, clip state, raster
// position and selection, and its drawable set-up.
#pragma once

#include <cstdint>

struct GLContext;
struct GLDrawable;
struct GLRasterState;

void __glSwCreateRasterizer(GLContext* gc);
void __glSwCreateClipState(GLContext* gc, void** state);
void __glSwFreeClipState(GLContext* gc, void** state);
// Software slot 11: one raster position through the software vertex
// pipeline, filling GLRasterState.
void __glSwProcessRasterPos(GLContext* gc, float x, float y, float z, float w);
// A selection hit at the raster position's window z (GL_SELECT mode).
void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster);
// Sets up the software rasteriser's state of a drawable; 1 on success.
uint32_t __glSwInitDrawable(GLDrawable* drawable);

// ---- pixel rectangles ----

struct GLBufferObject;
struct GLPixelPipeline;

// Software slots 7 to 10: glDrawPixels, glReadPixels, glCopyPixels and
// glBitmap on the software path. Each answers 1 (handled).
uint32_t __glSwDrawPixels(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels);
uint32_t __glSwReadPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels);
uint32_t __glSwCopyPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format);
uint32_t __glSwBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                      GLBufferObject* unpackBuffer, float xorig, float yorig, float xmove,
                      float ymove);
// The draw set-up: the client image under the unpack state as source, the
// raster position with the zoom as destination. 1 when the layout fits.
int32_t __glSetupDrawPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t width, int32_t height,
                            uint32_t format, uint32_t type, const void* pixels);
// The read set-up: the read buffer at (x, y), or the surface a GPU read
// staged in the pipeline, as source; the client memory under the pack
// state as destination. 1 when the layout fits.
int32_t __glSetupReadPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                            int32_t width, int32_t height, uint32_t format, uint32_t type,
                            void* pixels);
