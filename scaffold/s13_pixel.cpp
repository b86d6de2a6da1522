// Pixel-path initialisers and free functions, until the pixel path is built.
#include <cstring>

#include "pixel/pixel.h"

void __glAllocPixelPipeline(GLContext*) {}
void __glFreePixelPipeline(GLContext*) {}

// Until the pixel path is built, only the tightly packed layout of the
// default unpack state: rows of whole bytes for GL_BITMAP, copied as given.
void __glUnpackImage(GLContext*, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* src, void* dst) {
  if (format != 0x1900 /* GL_COLOR_INDEX */ || type != 0x1A00 /* GL_BITMAP */) return;
  if (width <= 0 || height <= 0 || !src) return;
  const size_t bytes = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height);
  memcpy(dst, src, bytes);
}

// Until the pixel path is built, only the tightly packed layout of the
// default pack state: rows of whole bytes for GL_BITMAP, copied as they are.
void __glPackImage(GLContext*, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst) {
  if (format != 0x1900 /* GL_COLOR_INDEX */ || type != 0x1A00 /* GL_BITMAP */) return;
  if (width <= 0 || height <= 0 || !dst) return;
  const size_t bytes = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height);
  memcpy(dst, src, bytes);
}
