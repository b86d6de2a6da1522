// GL formats of a drawable's buffers by the bit counts of its configuration,
// the hardware index asked for each, and what sizes without a format keep.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "driver/device.h"
#include "driver/gl_drawable.h"

namespace {

std::vector<uint32_t> gAsked;  // formats the choice hook was asked for, in order

uint32_t recordChoice(uint32_t glFormat, uint32_t decompress) {
  gAsked.push_back(glFormat);
  EXPECT_EQ(decompress, 0u);
  return glFormat ^ 0x5000u;  // an index the test can tell apart from the format
}

constexpr uint32_t kKept = 0x7777;  // what every pair holds before the choice

struct Fixture {
  Fixture() {
    d.chooseRenderFormat = recordChoice;
    r.colorFormat = r.colorFormatIndex = r.depthFormat = r.depthFormatIndex = kKept;
    r.stencilFormat = r.stencilFormatIndex = r.accumFormat = r.accumFormatIndex = kKept;
    gAsked.clear();
  }
  GLDrawable d = {};
  GLDrawableBuffers r = {};
  TexBufferRecord tex = {};
};

TEST(DrawableFormats, ColourByBitsPerPixel) {
  struct Case {
    int32_t bits;
    int recordFormat;  // -1: no colour-format record
    uint32_t expected;
  } cases[] = {
      {8, -1, GL_R3_G3_B2},       {16, -1, GL_RGB5},          {24, -1, GL_BGR},
      {32, -1, 0xAFFFF},          {32, 0, 0xAFFFF},           {32, GL_RGBA8, GL_RGBA8},
      {24, GL_RGBA8, GL_BGR},     {64, -1, GL_RGBA16F},       {96, -1, GL_RGB32F},
      {128, -1, GL_RGBA32F},      {15, -1, kKept},            {0, -1, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, record " << c.recordFormat);
    Fixture f;
    f.d.config.rgbBits = c.bits;
    if (c.recordFormat >= 0) {
      f.tex.glFormat = static_cast<uint32_t>(c.recordFormat);
      f.d.texBufferRecord = &f.tex;
    }
    __glChooseDrawableFormats(&f.d, &f.r);
    EXPECT_EQ(f.r.colorFormat, c.expected);
    // The index is looked up in every case, also for a kept format.
    EXPECT_EQ(f.r.colorFormatIndex, c.expected ^ 0x5000u);
    EXPECT_EQ(gAsked, std::vector<uint32_t>{c.expected});
  }
}

TEST(DrawableFormats, DepthStencilAndAccumulationBySize) {
  struct Case {
    int32_t depth, stencil, accum;
    uint32_t depthFormat, stencilFormat, accumFormat;
  } cases[] = {
      {16, 0, 0, GL_DEPTH_COMPONENT16, kKept, kKept},
      // Depth and stencil stay two formats, never a packed depth-stencil one.
      {24, 8, 0, GL_DEPTH_COMPONENT24, GL_STENCIL_INDEX, kKept},
      {32, 0, 48, GL_DEPTH_COMPONENT32, kKept, GL_RGB16F},
      {0, 16, 64, kKept, kKept, GL_RGBA16F},
      {8, 1, 128, kKept, kKept, GL_RGBA32F},
      {0, 0, 32, kKept, kKept, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "/" << c.stencil << "/" << c.accum);
    Fixture f;
    f.d.config.rgbBits = 32;
    f.d.config.depthBits = c.depth;
    f.d.config.stencilBits = c.stencil;
    f.d.config.accumBits = c.accum;
    __glChooseDrawableFormats(&f.d, &f.r);
    EXPECT_EQ(f.r.depthFormat, c.depthFormat);
    EXPECT_EQ(f.r.depthFormatIndex, c.depthFormat == kKept ? kKept : c.depthFormat ^ 0x5000u);
    EXPECT_EQ(f.r.stencilFormat, c.stencilFormat);
    EXPECT_EQ(f.r.stencilFormatIndex,
              c.stencilFormat == kKept ? kKept : c.stencilFormat ^ 0x5000u);
    EXPECT_EQ(f.r.accumFormat, c.accumFormat);
    EXPECT_EQ(f.r.accumFormatIndex, c.accumFormat == kKept ? kKept : c.accumFormat ^ 0x5000u);
    // Asked in the order colour, depth, stencil, accumulation.
    std::vector<uint32_t> order{0xAFFFF};
    for (uint32_t v : {c.depthFormat, c.stencilFormat, c.accumFormat})
      if (v != kKept) order.push_back(v);
    EXPECT_EQ(gAsked, order);
  }
}

TEST(DrawableFormats, WithoutAChoiceHookTheIndexesStay) {
  Fixture f;
  f.d.chooseRenderFormat = nullptr;
  f.d.config.rgbBits = 24;
  f.d.config.depthBits = 24;
  __glChooseDrawableFormats(&f.d, &f.r);
  EXPECT_EQ(f.r.colorFormat, uint32_t(GL_BGR));
  EXPECT_EQ(f.r.depthFormat, uint32_t(GL_DEPTH_COMPONENT24));
  EXPECT_EQ(f.r.colorFormatIndex, kKept);
  EXPECT_EQ(f.r.depthFormatIndex, kKept);
  f.d.config.rgbBits = 16;
  __glChooseDrawableFormats(&f.d, &f.r);
  EXPECT_EQ(f.r.colorFormat, uint32_t(GL_RGB5));
}

// The drawable-record update takes its formats and indexes from the choice,
// with the device's own render-format hook.
TEST(DrawableFormats, RecordUpdateUsesTheDeviceChoice) {
  Fixture f;
  f.d.chooseRenderFormat = __glQ7ExcChooseRenderFormat;
  f.d.window.allocateZeroed = calloc;
  f.d.window.free = free;
  f.d.config.rgbBits = 32;
  f.d.config.depthBits = 24;
  f.d.config.haveDepthBuffer = 1;
  f.d.width = 16;
  f.d.height = 8;
  GLDrawableBuffers* r = __glNewDrawableRecord(&f.d);
  ASSERT_NE(r, nullptr);
  __glUpdateDrawable(nullptr, &f.d, r);
  EXPECT_EQ(r->colorFormat, 0xAFFFFu);
  EXPECT_EQ(r->colorFormatIndex, __glQ7ExcChooseRenderFormat(0xAFFFF, 0));
  EXPECT_EQ(r->depthFormat, uint32_t(GL_DEPTH_COMPONENT24));
  EXPECT_EQ(r->depthFormatIndex, __glQ7ExcChooseRenderFormat(GL_DEPTH_COMPONENT24, 0));
  EXPECT_EQ(r->stencilFormat, 0u);  // a new record keeps 0 for a size without a format
  __glDestroyDrawableRecord(&f.d, r);
}

}  // namespace
