// The software pixel rectangles: glDrawPixels, glReadPixels, glCopyPixels
// and glBitmap on the software path, their pixel-pipeline set-ups, the
// destination and copy clipping and the 16-bit fast paths.
#pragma once

#include <cstdint>

struct GLBufferObject;
struct GLContext;
struct GLPixelPipeline;

// Software slots 7 to 10. Each answers 1 (handled).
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
void __glSwDrawPixelsRect(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                          uint32_t type, const void* pixels);
void __glSwReadPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t format, uint32_t type, void* pixels);
void __glSwCopyPixelsRect(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t type);
int32_t __glSwSetupCopyPixels(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                              int32_t width, int32_t height, uint32_t type);
// Clips the zoomed destination to the clip rectangle; 0 when nothing is
// visible.
int32_t __glSwClipDrawRect(GLContext* gc, GLPixelPipeline* pipe);
// Clips both rectangles of a copy and splits overlapping rows into the two
// runs the copy run reads before it writes; 0 when nothing is visible.
int32_t __glSwClipCopyRect(GLContext* gc, GLPixelPipeline* pipe);
void __glSwDrawPixelsGeneral(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                             uint32_t type, const void* pixels);
void __glSwDrawPixelsRgb16(GLContext* gc, GLPixelPipeline* pipe);
void __glSwDrawPixelsRgb16Dither(GLContext* gc, GLPixelPipeline* pipe);
void __glSwDrawPixelsRgba16AlphaTest(GLContext* gc, GLPixelPipeline* pipe);
