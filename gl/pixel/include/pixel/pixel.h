// The pixel path: pixel store and transfer state, the pixel pipeline, the
// component scale tables, image packing and the texture format rows.
#pragma once

#include <cstdint>

#include "pixel/client_copy.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/tex_format.h"

struct GLContext;

void __glInitPixelState(GLContext* gc);
void __glFreePixelState(GLContext* gc);
void __glInitComponentScaleTables(GLContext* gc);
