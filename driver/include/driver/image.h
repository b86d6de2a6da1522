// Images on kernel buffer objects and the format translations between DRI
// image formats, the driver's pixel format codes, GL formats and surfaces.
#pragma once

#include <cstdint>

struct ImageImportRecord;
struct DriImageFormatRow;

struct DriImage {
  void* bo;  // one reference held by the image
  uint32_t format;
  uint32_t offset;
  uint32_t width, height;
  uint32_t pitch;
  uint32_t tiled;
  uint32_t pixelFormat;
  uint32_t layout;
  uint32_t bitsPerPixel;
  uint64_t modifier;
  uint32_t strides[3];
  uint32_t offsets[3];
  const DriImageFormatRow* planarFormat;
  void* loaderPrivate;
  uint32_t yuvColorSpace, sampleRange, horizontalSiting, verticalSiting;
  ImageImportRecord* importRecord;
};

// DRI image format → pixel format code (0 refuses the format).
uint32_t __driFormatFromImageFormat(uint32_t imageFormat);
// Pixel format code → the first DRI image format with that code, or 0.
uint32_t __driImageFormatFromFormat(uint32_t pixelFormat);
uint32_t __driBytesPerPixel(uint32_t pixelFormat);
uint32_t __driGlFormatFromFormat(uint32_t pixelFormat);
uint32_t __driSurfaceFormatFromFormat(uint32_t pixelFormat);

// The handle word of a kernel buffer object (byte 76 of the library's record).
inline uint32_t __driBufferObjectHandle(const void* bo) {
  uint32_t h;
  __builtin_memcpy(&h, static_cast<const unsigned char*>(bo) + 76, sizeof h);
  return h;
}
