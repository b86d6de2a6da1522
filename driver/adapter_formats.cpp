// The adapter's storage formats: the hardware format code of each texture
// format row (block-compressed rows keep their block layouts; other rows
// without a layout of their own on the chip are stored as R8G8B8A8), the
// adapter's usage class, and the device's format hook that gives the
// external images' format words their rows.
#include <GL/gl.h>
#include <GL/glext.h>

#include "driver/device.h"
#include "pixel/tex_format.h"

namespace {

constexpr uint32_t kDefaultCode = 28;  // R8G8B8A8

struct RowCode {
  uint32_t row, code;
};

constexpr RowCode kRowCodes[] = {
    {0, 61},   {11, 61},  {22, 61},  {3, 56},   {14, 56},  {25, 56},  {6, 54},   {17, 54},
    {28, 54},  {10, 41},  {21, 41},  {32, 41},  {34, 49},  {37, 35},  {40, 34},  {43, 16},
    {44, 82},  {45, 85},  {46, 84},  {47, 80},  {48, 11},  {49, 81},  {50, 88},  {51, 55},
    {52, 45},  {53, 135}, {54, 40},  {59, 45},  {60, 45},  {69, 28},  {70, 31},  {71, 3},
    {72, 4},   {73, 12},  {74, 14},  {75, 30},  {76, 32},  {77, 7},   {78, 8},   {79, 10},
    {80, 2},   {81, 29},  {86, 67},  {87, 6},   {88, 26},  {89, 24},  {90, 89},  {91, 61},
    {92, 56},  {93, 54},  {94, 41},  {95, 64},  {96, 62},  {97, 59},  {98, 57},  {99, 43},
    {100, 42}, {101, 49}, {102, 35}, {103, 34}, {104, 16}, {105, 52}, {106, 50}, {107, 38},
    {108, 36}, {109, 18}, {110, 17}, {111, 20}, {112, 25}, {113, 13}, {114, 37}, {115, 58},
    {116, 31}, {117, 51}, {118, 63},
    // The block-compressed rows keep their blocks: DXT1 with and without
    // alpha, DXT3 and DXT5 (and their sRGB forms), the one- and two-channel
    // blocks unsigned and signed.
    {55, 70},  {56, 70},  {57, 72},  {58, 74},  {82, 71},  {83, 71},  {84, 73},  {85, 75},
    {61, 76},  {62, 77},  {63, 78},  {64, 79},  {65, 76},  {66, 77},  {67, 78},  {68, 79},
};

struct CodeTable {
  uint32_t code[kGLTexFormatCount];
};

constexpr CodeTable buildCodes() {
  CodeTable t{};
  for (uint32_t& c : t.code) c = kDefaultCode;
  for (const RowCode& r : kRowCodes) t.code[r.row] = r.code;
  return t;
}

constexpr bool rowsDistinctAndInTable() {
  for (const RowCode& a : kRowCodes) {
    if (a.row >= kGLTexFormatCount) return false;
    int n = 0;
    for (const RowCode& b : kRowCodes) n += a.row == b.row;
    if (n != 1) return false;
  }
  return true;
}
static_assert(rowsDistinctAndInTable());

constexpr CodeTable kCodes = buildCodes();

// The format words of the loader's images (internal format, type): the GL
// formats of the DRI image formats, with the layout each is stored in.
// ABGR and XBGR images carry no GL format: their bytes are R, G, B, A.
struct ImageRow {
  uint32_t glFormat, row;
};
constexpr ImageRow kImageRows[] = {
    {GL_BGRA, 47},      // ARGB8888: B, G, R, A bytes
    {GL_BGR, 49},       // XRGB8888: B, G, R, unused
    {GL_RGB565, 44},    // RGB565
    {GL_R8, 91},        // R8, and the planes of the YUV formats
    {GL_RG8, 101},      // GR88
    {GL_R16, 92},       // R16
    {GL_RG16, 102},     // GR1616
    {0, 69},            // ABGR8888, XBGR8888
};

constexpr bool imageRowsInTable() {
  for (const ImageRow& r : kImageRows)
    if (r.row >= kGLTexFormatCount) return false;
  return true;
}
static_assert(imageRowsInTable());
static_assert(kDeviceNoImageFormat == kGLTexFormatCount);

}  // namespace

uint32_t __glQ7DeviceStorageFormat(DeviceRecord*, uint32_t formatId) {
  return formatId < kGLTexFormatCount ? kCodes.code[formatId] : kDefaultCode;
}

uint32_t __glQ7DeviceUsageClass(DeviceRecord* device) {
  const AdapterRecord* ad = device ? device->adapter : nullptr;
  return ad ? ad->layoutConstants[1] : 0;
}

uint32_t __glQ7DeviceImageFormat(DeviceRecord*, uint32_t format, uint32_t, uint32_t) {
  for (const ImageRow& r : kImageRows)
    if (r.glFormat == format) return r.row;
  return kDeviceNoImageFormat;
}

uint32_t __glQ7DeviceImageFormatCount() { return sizeof kImageRows / sizeof kImageRows[0]; }
uint32_t __glQ7DeviceFormatCodeCount() { return sizeof kRowCodes / sizeof kRowCodes[0]; }
