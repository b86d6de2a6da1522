// The adapter's storage formats, until the screen set-up keeps its own
// table: the hardware format code of each texture format row (rows without
// a layout of their own take R8G8B8A8), the adapter's usage class, and no
// format row for an external image's format words.
#include "device/hw_texture.h"
#include "driver/device.h"

namespace {

constexpr uint32_t kDefaultFormat = 28;
constexpr struct {
  uint32_t row, code;
} kFormats[] = {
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
};

}  // namespace

uint32_t __glQ7DeviceStorageFormat(DeviceRecord*, uint32_t formatId) {
  for (const auto& f : kFormats)
    if (f.row == formatId) return f.code;
  return kDefaultFormat;
}

uint32_t __glQ7DeviceUsageClass(DeviceRecord* device) {
  const AdapterRecord* ad = device ? __glQ7DeviceAdapter(device) : nullptr;
  return ad ? ad->layoutConstants[1] : 0;
}

uint32_t __glQ7DeviceImageFormat(DeviceRecord*, uint32_t, uint32_t, uint32_t) {
  return kHwNoTexFormat;
}
