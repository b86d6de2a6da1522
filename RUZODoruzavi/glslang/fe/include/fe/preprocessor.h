// The GLSL preprocessor's face for the compile driver: the set of source
// line maps, which releases its maps through callbacks of its owner.
#pragma once

#include <cstddef>
#include <cstdint>

struct glslpp_line_maps {
  void* maps;
  uint32_t used;
  uint32_t allocated;
  void* (*reallocate)(void* pointer, size_t size);
  void (*release)(void* pointer);
};

void glslpp_line_maps_init(glslpp_line_maps* set);
void glslpp_line_maps_free(glslpp_line_maps* set);
