// One image (one level of one face) of a texture, as the texel fetch
// functions read it. A placeholder with the fields the fetches need; the
// texture-objects work replaces it with the full record.
#pragma once

#include <cstdint>

#include "pixel/tex_fetch.h"

struct GLTexFormat;

struct GLTextureImage {
  void* storage;
  int32_t storedWidth;  // width including the border texels
  int32_t width;        // width, height and depth exclude the border
  int32_t height;
  int32_t depth;
  int32_t sliceSize;  // texels of one slice: stored width x stored height
  int32_t log2Width;
  const GLTexFormat* format;
  GLTexelFetch fetch;  // copied from the format row when the image is specified
  uint32_t baseInternalFormat;
};
