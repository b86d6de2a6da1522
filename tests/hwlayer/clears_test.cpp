// The depth clear words: the encoding per depth class and its inverse.
#include "hwlayer/clears.h"

#include <gtest/gtest.h>

#include <bit>

TEST(DepthClearWords, EncodeAndDecodeEachClass) {
  struct Case {
    uint32_t cls;
    float value;
    uint32_t word;
  };
  const Case cases[] = {
      {kCilDepthClass16, 1.0f, 0xffff00u}, {kCilDepthClass16, 0.0f, 0},
      {kCilDepthClass16, 2.0f, 0xffff00u}, {kCilDepthClass16, -1.0f, 0},
      {kCilDepthClass24, 1.0f, 0xffffffu}, {kCilDepthClass24, 0.5f, 0x800000u},
      {kCilDepthClassFloat, 0.25f, std::bit_cast<uint32_t>(0.25f)},
  };
  for (const Case& c : cases) {
    uint32_t w = 0;
    cilEncodeDepthClearValue(c.cls, &w, c.value);
    EXPECT_EQ(w, c.word) << c.cls << " " << c.value;
  }
  // Round trips of words: decode then encode gives the word back.
  for (uint32_t v : {0u, 1u, 0x7fffu, 0xfffeu, 0xffffu}) {
    float f;
    uint32_t w;
    cilDecodeDepthClearValue(kCilDepthClass16, &f, v << 8);
    cilEncodeDepthClearValue(kCilDepthClass16, &w, f);
    EXPECT_EQ(w, v << 8);
  }
  for (uint32_t v : {0u, 1u, 0x123456u, 0xfffffeu, 0xffffffu}) {
    float f;
    uint32_t w;
    cilDecodeDepthClearValue(kCilDepthClass24, &f, v);
    cilEncodeDepthClearValue(kCilDepthClass24, &w, f);
    EXPECT_EQ(w, v);
  }
}
