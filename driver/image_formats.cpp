// Format translations shared by the image extension and the drawables.
#include "driver/image.h"

namespace {

struct FormatRow {
  uint32_t imageFormat;
  uint32_t pixelFormat;
  uint32_t bytesPerPixel;
  uint32_t glFormat;
  uint32_t surfaceFormat;
};

constexpr FormatRow kFormats[] = {
    {0x1001, 2, 2, 0x8D62, 0},   {0x1002, 8, 4, 0x80E0, 81},  {0x1003, 7, 4, 0x80E1, 80},
    {0x1004, 9, 4, 0, 0},        {0x1005, 10, 4, 0, 0},       {0x1006, 20, 1, 0x8229, 61},
    {0x1007, 25, 2, 0x822B, 49}, {0x1008, 20, 1, 0x8229, 61}, {0x100A, 24, 4, 0, 24},
    {0x100D, 26, 2, 0x822A, 56}, {0x100E, 27, 4, 0x822C, 35},
};

const FormatRow* rowOfCode(uint32_t code) {
  if (code == 0) return nullptr;
  for (const FormatRow& r : kFormats)
    if (r.pixelFormat == code) return &r;
  return nullptr;
}

}  // namespace

uint32_t __driFormatFromImageFormat(uint32_t imageFormat) {
  for (const FormatRow& r : kFormats)
    if (r.imageFormat == imageFormat) return r.pixelFormat;
  return 0;
}

uint32_t __driImageFormatFromFormat(uint32_t code) {
  const FormatRow* r = rowOfCode(code);
  return r ? r->imageFormat : 0;
}

uint32_t __driBytesPerPixel(uint32_t code) {
  const FormatRow* r = rowOfCode(code);
  return r ? r->bytesPerPixel : 1;
}

uint32_t __driGlFormatFromFormat(uint32_t code) {
  if (code == 13) return 0x822B;
  const FormatRow* r = rowOfCode(code);
  return r ? r->glFormat : 0;
}

uint32_t __driSurfaceFormatFromFormat(uint32_t code) {
  if (code < 7 || code > 27) return 0;
  const FormatRow* r = rowOfCode(code);
  return r ? r->surfaceFormat : 0;
}
