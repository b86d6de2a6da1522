// The surface format table: its size, the classes of codes its users rely
// on (block-compressed, depth, normalisation groups, unused codes) and a
// handful of whole rows written out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>

#include "hwlayer/formats.h"

namespace {

// Codes in [first, last] runs, as a set.
std::set<uint32_t> codes(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  std::set<uint32_t> s;
  for (auto [first, last] : runs)
    for (uint32_t c = first; c <= last; ++c) s.insert(c);
  return s;
}

template <typename Pred>
std::set<uint32_t> codesWhere(Pred pred) {
  std::set<uint32_t> s;
  for (uint32_t c = 0; c < kCilFormatCount; ++c)
    if (pred(c)) s.insert(c);
  return s;
}

// A row's columns in field order, then its bits per element.
using Columns = std::array<uint32_t, 16>;
constexpr const char* kColumnNames[16] = {
    "copyFormat", "altFormat",   "depthClass", "channelMask", "hasChannels", "blockCompressed",
    "packed422",  "rgb96",       "unorm",      "snorm",       "srgb",        "hasAlpha",
    "compressible", "packClass", "typeless",   "bits"};

Columns columnsOf(uint32_t code) {
  const CilFormatInfo& f = cilFormatInfo(code);
  return {f.copyFormat, f.altFormat,   f.depthClass, f.channelMask, f.hasChannels,
          f.blockCompressed, f.packed422, f.rgb96,   f.unorm,       f.snorm,
          f.srgb,       f.hasAlpha,    f.compressible, f.packClass, f.typeless,
          cilFormatBits(code)};
}

TEST(FormatTable, CoversCodes0To135AndReadsCode0OutsideThem) {
  EXPECT_EQ(kCilFormatCount, 136u);
  // Code 0: every column 0, 8 bits per element.
  EXPECT_EQ(columnsOf(0), (Columns{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}));
  // Only the unused codes 121-127 have no bits per element.
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatBits(c) == 0; }), codes({{121, 127}}));
  for (uint32_t c = 121; c <= 127; ++c)
    EXPECT_EQ(columnsOf(c), (Columns{})) << "code " << c;
  // A code past the table answers code 0's row and never reads beyond it.
  for (uint32_t c : {136u, 137u, 0x1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(&cilFormatInfo(c), &cilFormatInfo(0)) << "code " << c;
    EXPECT_EQ(cilFormatBits(c), 8u);
    EXPECT_EQ(cilFormatNormGroup(c), 0u);
  }
}

TEST(FormatTable, DerivedAndAccessorColumnsAgreeWithTheRows) {
  for (uint32_t c = 0; c < kCilFormatCount; ++c) {
    const CilFormatInfo& f = cilFormatInfo(c);
    EXPECT_EQ(f.hasChannels, f.channelMask != 0 ? 1u : 0u) << "code " << c;
    EXPECT_EQ(cilFormatHasAlpha(c), f.hasAlpha) << "code " << c;
    EXPECT_EQ(cilFormatChannelMask(c), f.channelMask) << "code " << c;
    EXPECT_LT(f.copyFormat, kCilFormatCount) << "code " << c;
    EXPECT_LT(f.altFormat, kCilFormatCount) << "code " << c;
  }
}

TEST(FormatTable, BlockCompressedCodesHoldOneBlockPerCopyElement) {
  const std::set<uint32_t> bc =
      codes({{70, 79}, {93, 96}, {98, 98}, {114, 116}, {118, 118}, {128, 132}});
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatInfo(c).blockCompressed != 0; }), bc);
  for (uint32_t c : bc) {
    const uint32_t bits = cilFormatBits(c);
    EXPECT_TRUE(bits == 4 || bits == 8) << "code " << c;
    // The copy code's element is one 4x4 block.
    EXPECT_EQ(cilFormatBits(cilFormatInfo(c).copyFormat), bits * 16) << "code " << c;
  }
}

TEST(FormatTable, DepthClassesHoldExactlyTheirCodes) {
  const std::pair<uint32_t, std::set<uint32_t>> classes[] = {
      {9, codes({{19, 22}})},
      {8, codes({{39, 41}})},
      {5, codes({{44, 47}, {135, 135}})},
      {2, codes({{53, 53}, {55, 56}})},
      {1, codes({{89, 89}, {97, 97}})},
  };
  size_t depthCodes = 0;
  for (const auto& [cls, members] : classes) {
    EXPECT_EQ(codesWhere([cls](uint32_t c) { return (cilFormatInfo(c).depthClass & 0xF) == cls; }),
              members)
        << "depth class " << cls;
    depthCodes += members.size();
  }
  // Every other code is a colour code.
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatInfo(c).depthClass != 0; }).size(),
            depthCodes);
}

TEST(FormatTable, NormalisationGroupsHoldExactlyTheirCodes) {
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatNormGroup(c) == 1; }),
            codes({{11, 11}, {24, 24}, {28, 29}, {35, 35}, {45, 46}, {49, 49}, {55, 56},
                   {61, 61}, {65, 66}, {68, 69}, {80, 86}, {88, 89}, {91, 92}, {117, 117},
                   {135, 135}}));
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatNormGroup(c) == 2; }),
            codes({{13, 13}, {31, 31}, {37, 37}, {51, 51}, {58, 58}, {63, 63}, {106, 107}}));
  EXPECT_EQ(codesWhere([](uint32_t c) { return cilFormatNormGroup(c) > 2; }),
            std::set<uint32_t>{});
}

TEST(FormatTable, WholeRowsMatchTheirFormats) {
  // copy alt depth mask has bc 422 96 un sn srgb alpha comp pack tl bits
  const std::pair<uint32_t, Columns> rows[] = {
      {5, {7, 0, 0, 0x7, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 96}},     // 96-bit typeless
      {28, {28, 87, 0, 0xf, 1, 0, 0, 0, 1, 0, 0, 1, 1, 2, 0, 32}},  // RGBA8 unorm
      {45, {42, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 32}},     // D24 S8
      {48, {49, 0, 0, 0x3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 16}},   // two-plane code
      {55, {56, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 32}},     // untiled depth
      {61, {61, 0, 0, 0x1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 8}},    // R8 unorm
      {69, {57, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 16}},     // packed 4:2:2
      {73, {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8}},       // block-compressed sRGB
      {89, {61, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 8}},      // stencil plane
      {106, {25, 105, 0, 0xf, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 32}},
      {107, {80, 0, 0, 0xf, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 32}},
      {119, {42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32}},    // metadata plane
      {133, {80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 32}},
      {135, {42, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 32}},
  };
  for (const auto& [code, want] : rows) {
    const Columns got = columnsOf(code);
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(got[i], want[i]) << "code " << code << " column " << kColumnNames[i];
  }
}

}  // namespace
