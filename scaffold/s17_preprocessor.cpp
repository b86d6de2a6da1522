// The GLSL preprocessor's line maps, until the preprocessor is built: a set
// starts empty and hands whatever maps it holds to its release callback.
#include "fe/preprocessor.h"

void glslpp_line_maps_init(glslpp_line_maps* set) {
  set->maps = nullptr;
  set->used = set->allocated = 0;
}

void glslpp_line_maps_free(glslpp_line_maps* set) {
  if (set->maps && set->release) set->release(set->maps);
  set->maps = nullptr;
  set->used = set->allocated = 0;
}
