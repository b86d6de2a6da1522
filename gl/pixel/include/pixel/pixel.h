// The pixel path: pixel store and transfer state, the pixel pipeline, the
// component scale tables, image packing and the texture format rows.
#pragma once

#include <cstdint>

struct GLContext;

// A row of the texture format table.
struct GLTexFormat {
  uint8_t bytes[160];
};

void __glInitPixelState(GLContext* gc);
void __glFreePixelState(GLContext* gc);
void __glAllocPixelPipeline(GLContext* gc);
void __glFreePixelPipeline(GLContext* gc);
void __glInitComponentScaleTables(GLContext* gc);
// Packs a width x height image of format and type from src into the client
// destination with the context's pack pixel-store state.
void __glPackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst);
// Row of the texture format table; null for an index without a row.
const GLTexFormat* __glTexFormatRow(uint32_t index);
