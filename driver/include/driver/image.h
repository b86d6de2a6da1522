// Images on kernel buffer objects and the format translations between DRI
// image formats, the driver's pixel format codes, GL formats and surfaces.
#pragma once

#include <cstdint>

struct ImageImportRecord;
struct GLEGLImageDescription;

// One plane of a planar format: where its data lies and how it is sampled.
struct DriImagePlane {
  uint32_t bufferIndex;
  uint32_t widthShift;
  uint32_t heightShift;
  uint32_t imageFormat;  // DRI image format of the plane
  uint32_t bytesPerPixel;
};

// A row of the planar format table, keyed by DRM fourcc.
struct DriImageFormatRow {
  uint32_t fourcc;
  uint32_t components;
  uint32_t planeCount;
  DriImagePlane planes[3];
};

inline constexpr uint32_t kDriImageFormatCount = 18;
extern const DriImageFormatRow __driImageFormats[kDriImageFormatCount];

// The row of a fourcc, or null.
const DriImageFormatRow* __driImageFormatRow(uint32_t fourcc);

// Format modifiers of the images.
inline constexpr uint64_t kDriModifierLinear = 0;
inline constexpr uint64_t kDriModifierQ7Scanout = 0x1900000000000001ull;
inline constexpr uint64_t kDriModifierQ7Tiled = 0x1900000000000003ull;
inline constexpr uint64_t kDriModifierQ7Type4 = 0x1900000000000004ull;
inline constexpr uint64_t kDriModifierQ7Compressed = 0x1900000000000005ull;
inline constexpr uint64_t kDriModifierQ7Type6 = 0x1900000000000006ull;
inline constexpr uint64_t kDriModifierQ7Type7 = 0x1900000000000007ull;
inline constexpr uint64_t kDriModifierNone = 0x00FFFFFFFFFFFFFFull;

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
  GLEGLImageDescription* eglDescription;  // made by the EGL-image lookup, with calloc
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
