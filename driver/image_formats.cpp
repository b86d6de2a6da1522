// Format translations shared by the image extension and the drawables.
#include "driver/image.h"

namespace {

// Translates between image format numbers, pixel format codes, GL formats and surface formats, and
// maps fourcc codes to plane layouts. One constant table serves the numeric translations: the
// forward lookup searches it by image format, the others by pixel code through rowOfCode. A second
// table holds the planes of each fourcc. Both are constant and searched linearly, so lookups need
// no setup or lock, and unknown input yields a fallback value or null.
struct FormatRow {
  uint32_t imageFormat;
  uint32_t pixelFormat;
  uint32_t bytesPerPixel;
  uint32_t glFormat;
  uint32_t surfaceFormat;
};

// Row order matters where a pixel code repeats: code 20 stands in the rows of 0x1006 and 0x1008,
// and a search by code stops at the first. So 0x1008 translates to 20, but 20 translates back to
// 0x1006.
constexpr FormatRow kFormats[] = {
    {0x1001, 2, 2, 0x8D62, 0},   {0x1002, 8, 4, 0x80E0, 81},  {0x1003, 7, 4, 0x80E1, 80},
    {0x1004, 9, 4, 0, 0},        {0x1005, 10, 4, 0, 0},       {0x1006, 20, 1, 0x8229, 61},
    {0x1007, 25, 2, 0x822B, 49}, {0x1008, 20, 1, 0x8229, 61}, {0x100A, 24, 4, 0, 24},
    {0x100D, 26, 2, 0x822A, 56}, {0x100E, 27, 4, 0x822C, 35},
};

const FormatRow* rowOfCode(uint32_t code) {
  // Zero is the forward translation's answer for an unknown format, so it must never match a row.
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
  // An unknown code counts as one byte per pixel, so a size computed from the answer does not
  // collapse to zero.
  return r ? r->bytesPerPixel : 1;
}

uint32_t __driGlFormatFromFormat(uint32_t code) {
  // Code 13 has no row in kFormats, so it is answered before the search, with the same GL format
  // as code 25. A zero result can also come from a known code, such as 9, whose row has no GL
  // format.
  if (code == 13) return 0x822B;
  const FormatRow* r = rowOfCode(code);
  return r ? r->glFormat : 0;
}

uint32_t __driSurfaceFormatFromFormat(uint32_t code) {
  if (code < 7 || code > 27) return 0;
  const FormatRow* r = rowOfCode(code);
  return r ? r->surfaceFormat : 0;
}

namespace {
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  // The first character lands in the lowest byte: 'A','R','2','4' gives 0x34325241. Going through
  // uint8_t stops a negative char from sign-extending over the other bytes.
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kRGB = 0x3001, kRGBA = 0x3002, kYUV = 0x3003, kYUV2 = 0x3004,
                   kYXUXV = 0x3005, kR = 0x3006, kRG = 0x3007;
constexpr DriImagePlane kNone = {0, 0, 0, 0, 0};
}  // namespace

// A plane reads as buffer index, width shift, height shift, image format and bytes per pixel. For
// YU12 at 640 by 480, planes 1 and 2 have shifts of 1 and 1, hence 320 by 240. YUYV has two planes
// on buffer 0: the same bytes seen once as 2-byte and once as 4-byte texels at half width.
const DriImageFormatRow __driImageFormats[kDriImageFormatCount] = {
    {fourcc('A', 'R', '2', '4'), kRGBA, 1, {{0, 0, 0, 0x1003, 4}, kNone, kNone}},
    {fourcc('A', 'B', '2', '4'), kRGBA, 1, {{0, 0, 0, 0x1004, 4}, kNone, kNone}},
    // sRGB ARGB 8888 under the DRI interface's own code.
    {0x83324258u, kRGBA, 1, {{0, 0, 0, 0x100B, 4}, kNone, kNone}},
    {fourcc('X', 'R', '2', '4'), kRGB, 1, {{0, 0, 0, 0x1002, 4}, kNone, kNone}},
    {fourcc('X', 'B', '2', '4'), kRGB, 1, {{0, 0, 0, 0x1005, 4}, kNone, kNone}},
    {fourcc('R', 'G', '1', '6'), kRGB, 1, {{0, 0, 0, 0x1001, 2}, kNone, kNone}},
    {fourcc('Y', 'U', 'V', '9'), kYUV, 3,
     {{0, 0, 0, 0x1006, 1}, {1, 2, 2, 0x1006, 1}, {2, 2, 2, 0x1006, 1}}},
    {fourcc('Y', 'U', '1', '1'), kYUV, 3,
     {{0, 0, 0, 0x1006, 1}, {1, 2, 0, 0x1006, 1}, {2, 2, 0, 0x1006, 1}}},
    {fourcc('Y', 'U', '1', '2'), kYUV, 3,
     {{0, 0, 0, 0x1006, 1}, {1, 1, 1, 0x1006, 1}, {2, 1, 1, 0x1006, 1}}},
    {fourcc('Y', 'U', '1', '6'), kYUV, 3,
     {{0, 0, 0, 0x1006, 1}, {1, 1, 0, 0x1006, 1}, {2, 1, 0, 0x1006, 1}}},
    {fourcc('Y', 'U', '2', '4'), kYUV, 3,
     {{0, 0, 0, 0x1006, 1}, {1, 0, 0, 0x1006, 1}, {2, 0, 0, 0x1006, 1}}},
    {fourcc('N', 'V', '1', '2'), kYUV2, 2, {{0, 0, 0, 0x1006, 1}, {1, 1, 1, 0x1007, 2}, kNone}},
    {fourcc('N', 'V', '1', '6'), kYUV2, 2, {{0, 0, 0, 0x1006, 1}, {1, 1, 0, 0x1007, 2}, kNone}},
    {fourcc('Y', 'U', 'Y', 'V'), kYXUXV, 2, {{0, 0, 0, 0x1007, 2}, {0, 1, 0, 0x1003, 4}, kNone}},
    {fourcc('R', '8', ' ', ' '), kR, 1, {{0, 0, 0, 0x1006, 1}, kNone, kNone}},
    {fourcc('G', 'R', '8', '8'), kRG, 1, {{0, 0, 0, 0x1007, 2}, kNone, kNone}},
    {fourcc('R', '1', '6', ' '), kR, 1, {{0, 0, 0, 0x100D, 2}, kNone, kNone}},
    {fourcc('G', 'R', '3', '2'), kRG, 1, {{0, 0, 0, 0x100E, 4}, kNone, kNone}},
};

// The result points into the constant table, so it stays valid and must not be freed; null means
// the fourcc is not listed.
const DriImageFormatRow* __driImageFormatRow(uint32_t code) {
  for (const DriImageFormatRow& r : __driImageFormats)
    if (r.fourcc == code) return &r;
  return nullptr;
}
