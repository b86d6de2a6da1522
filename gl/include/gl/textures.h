// Texture objects, their completeness, parameters, images and formats, the
// units' environment and coordinate generation, and sampler objects: the
// services the rest of the GL side and the device layer call. The records
// are in gl/texture_records.h; the commands' bodies are reached through the
// dispatch tables.
#pragma once

#include <cstdint>

#include "gl/state.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"

struct GLContext;

// True where compatibility-only texture state is refused with
// GL_INVALID_OPERATION: a core-profile context unless GL_ARB_compatibility
// is enabled and the hardware generation is nonzero, and every
// forward-compatible context.
bool __glTextureLegacyRefused(GLContext* gc);
