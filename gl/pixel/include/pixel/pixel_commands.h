// The pixel rectangle commands' services: the format and type check, the
// argument checks of glDrawPixels and glReadPixels, the read-buffer
// preparation and the window-to-NDC conversions other subsystems call.
#pragma once

#include <cstdint>

struct GLContext;

// Checks a format and type pair of a pixel transfer: GL_INVALID_ENUM for an
// unknown format or type, GL_INVALID_OPERATION for a pair that does not go
// together. Records the error and returns 0 on failure, 1 when accepted.
int32_t __glCheckPixelFormatType(GLContext* gc, uint32_t format, uint32_t type);

// Argument checks of glDrawPixels and glReadPixels; record the error and
// return 0 on failure, 1 when the command may go on.
int32_t __glCheckDrawPixelsArgs(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                                uint32_t type);
int32_t __glCheckReadPixelsArgs(GLContext* gc, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t format, uint32_t type);

// Makes the read buffer's contents current before a read from it.
void __glPrepareReadBuffer(GLContext* gc);

// Window coordinate to normalised device coordinate along x and y, for a
// vertex whose clip w is w.
void __glWindowToNdcX(GLContext* gc, float* out, float w, float x);
void __glWindowToNdcY(GLContext* gc, float* out, float w, float y);
