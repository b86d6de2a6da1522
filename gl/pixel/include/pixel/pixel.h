// The pixel path: pixel store and transfer state, the pixel pipeline, the
// component scale tables, image packing and the texture format rows.
#pragma once

#include <cstdint>

#include "pixel/tex_format.h"

struct GLContext;

void __glInitPixelState(GLContext* gc);
void __glFreePixelState(GLContext* gc);
void __glAllocPixelPipeline(GLContext* gc);
void __glFreePixelPipeline(GLContext* gc);
void __glInitComponentScaleTables(GLContext* gc);
// Packs a width x height image of format and type from src into the client
// destination with the context's pack pixel-store state.
void __glPackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst);
