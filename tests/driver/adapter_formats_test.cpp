// The adapter's storage formats: the hardware code of each texture format
// row, and the rows the device's format hook gives the loader's images.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "driver/device.h"
#include "driver/image.h"
#include "hwlayer/formats.h"
#include "pixel/tex_format.h"

namespace {

TEST(AdapterFormats, RowCodesWithTheDefaultForRowsWithoutALayout) {
  EXPECT_EQ(__glQ7DeviceFormatCodeCount(), 91u);
  struct Case {
    uint32_t row, code;
  };
  const Case cases[] = {
      {47, 80},   // BGRA8
      {49, 81},   // BGRX8
      {44, 82},   // B5G6R5
      {69, 28},   // RGBA8
      {53, 135},  // D24S8
      {111, 20},  // D32FS8
      {118, 63},  // the last row
      {1, 28},    // A8UI: no layout of its own
      {kGLTexFormatCount, 28},
      {0xFFFFFFFFu, 28},
  };
  for (const Case& c : cases) EXPECT_EQ(__glQ7DeviceStorageFormat(nullptr, c.row), c.code) << c.row;
}

// A block-compressed row is stored in a block layout of its block size and
// colour space: a storage of texels would take the blocks as texels and
// give back only part of a small level's block.
TEST(AdapterFormats, CompressedRowsKeepTheirBlocks) {
  int rows = 0;
  for (uint32_t row = 0; row < kGLTexFormatCount; ++row) {
    const GLTexFormat* f = __glTexFormatRow(row);
    if (!f || !f->compressed) continue;
    ++rows;
    const uint32_t code = __glQ7DeviceStorageFormat(nullptr, row);
    const CilFormatInfo& info = cilFormatInfo(code);
    EXPECT_TRUE(info.blockCompressed) << "row " << row << " code " << code;
    EXPECT_EQ(cilFormatBits(code) * 16, f->bitsPerTexel) << "row " << row;
    EXPECT_EQ(info.srgb != 0, row >= 82 && row <= 85) << "row " << row;
  }
  EXPECT_EQ(rows, 16);
}

TEST(AdapterFormats, EveryLoaderImageFormatHasARowOfItsSize) {
  EXPECT_EQ(__glQ7DeviceImageFormatCount(), 8u);
  int seen = 0;
  for (uint32_t imageFormat = 0x1001; imageFormat <= 0x100E; ++imageFormat) {
    const uint32_t pixel = __driFormatFromImageFormat(imageFormat);
    if (!pixel) continue;
    ++seen;
    const uint32_t glFormat = __driGlFormatFromFormat(pixel);
    const uint32_t row = __glQ7DeviceImageFormat(nullptr, glFormat, 0, GL_UNSIGNED_BYTE);
    ASSERT_LT(row, kGLTexFormatCount) << std::hex << imageFormat;
    const GLTexFormat* f = __glTexFormatRow(row);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bitsPerTexel / 8, __driBytesPerPixel(pixel)) << std::hex << imageFormat;
  }
  EXPECT_EQ(seen, 11);
}

TEST(AdapterFormats, WindowByteOrderImagesKeepTheirChannels) {
  const GLTexFormat* argb = __glTexFormatRow(__glQ7DeviceImageFormat(nullptr, GL_BGRA, 0, GL_UNSIGNED_BYTE));
  ASSERT_NE(argb, nullptr);
  EXPECT_EQ(argb->mask[kGLTexRed], 0xFF0000u);
  EXPECT_EQ(argb->mask[kGLTexAlpha], 0xFF000000u);
  const GLTexFormat* xrgb = __glTexFormatRow(__glQ7DeviceImageFormat(nullptr, GL_BGR, 0, GL_UNSIGNED_BYTE));
  ASSERT_NE(xrgb, nullptr);
  EXPECT_EQ(xrgb->mask[kGLTexRed], 0xFF0000u);
  EXPECT_EQ(xrgb->mask[kGLTexAlpha], 0u);
  // A format no loader image has: the texture keeps the row it chose.
  EXPECT_EQ(__glQ7DeviceImageFormat(nullptr, GL_RGBA32F, 0, GL_FLOAT), kDeviceNoImageFormat);
}

}  // namespace
