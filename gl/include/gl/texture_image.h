// One image (one level of one face or array layer) of a texture object.
// Sizes are in texels: storedWidth, storedHeight and storedDepth as
// given (border included), width, height and depth without the border
// (1 in a dimension the target does not have).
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
  GLTexelFetch fetch;  // copied from the format row when the image is defined
  uint32_t baseInternalFormat;
  // What the device layer's texture storage reads and writes: `storage` is
  // the CPU copy; its byte size, whether the device layer allocated it for a
  // read-back, the stored height and depth (with the border), the region
  // written since the last upload {x0, x1, y0, y1, z0, z1}, the border, how
  // many images share the copy's block (1 = its own; slices of an array
  // level share slice 0's), and the GL format and type recorded with a
  // pending unpack buffer.
  uint32_t byteSize;
  uint8_t readBack;
  int32_t storedHeight;
  int32_t storedDepth;
  int32_t dirtyBox[6];
  int32_t border;
  uint32_t shareCount;
  uint8_t compressed;
  uint32_t internalFormat;
  uint32_t pendingFormat;
  uint32_t pendingType;
  // Bytes of one layer of the system copy (the whole level for targets
  // without layers), 0 without storage; cleared each time the level is defined;
  // storedWidth x storedHeight (the width alone for 1D array images); the
  // inner sizes as floats; floor(log2) of the inner height and depth.
  int32_t layerSize;
  uint8_t specFlag;
  int32_t area;
  float widthF, heightF, depthF;
  int32_t log2Height;
  int32_t log2Depth;
  int32_t layerCount;      // array layers of the level, 1 otherwise
  int32_t compressedSize;  // bytes of compressed data of one layer
  // The internal format as the application named it (what
  // GL_TEXTURE_INTERNAL_FORMAT reports); internalFormat is the one in effect.
  uint32_t requestedFormat;
  uint32_t stamp;          // grows each time the image is defined or cleared
  uint8_t externalBacked;  // the level is backed by an EGL image
};
