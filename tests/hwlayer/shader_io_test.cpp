// Shader I/O records built from hand-made signatures: output information,
// the output template, the setup stage's slot count and class, the pixel
// input key on both chip kinds and its packed modes.
#include "hwlayer/shader_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/hwdevice.h"

namespace {

constexpr uint32_t kUsed = kScSignatureUsed;
constexpr uint32_t kInterp = 1u << 4;
constexpr uint32_t kInterp7 = 1u << 7;

uint64_t packedBits(const uint8_t out[8]) {
  uint64_t v = 0;
  memcpy(&v, out, 8);
  return v;
}

class ShaderIo : public ::testing::Test {
 protected:
  void SetUp() override {
    __glQ7InitBitCountTable(dev.get());
    dev->clientKind = 0x40000;
    shader = std::make_unique<ScCompiledShader>();
    memset(shader.get(), 0, sizeof *shader);
    shader->programType = kScProgramPixel;
    shader->versionToken = 0xFFFF0300u;
  }
  // Input register r: components 0..n-1 with the same usage and flags,
  // locations 4 r + c.
  void input(uint32_t r, uint32_t usage, uint32_t index, uint32_t flags, uint32_t n = 1) {
    for (uint32_t c = 0; c < n; ++c)
      shader->inputSignature[r][c] = scSignatureEntry(flags, usage, index, 4 * r + c);
  }
  CilPixelInputKey build(CilPixelVariantKey pk = {}, const uint32_t* modes = nullptr) {
    CilPixelInputKey key;
    memset(&key, 0xCD, sizeof key);
    cilBuildPixelInputKey(dev.get(), shader.get(), &key, &pk, modes);
    return key;
  }

  std::unique_ptr<HwDevice, decltype(&free)> dev{static_cast<HwDevice*>(calloc(1, sizeof(HwDevice))),
                                                 &free};
  std::unique_ptr<ScCompiledShader> shader;
};

TEST_F(ShaderIo, OutputInfoCountsToTheHighestUsedRegister) {
  shader->programType = kScProgramVertex;
  shader->outputMask[0] = 0x21;
  shader->outputMask[1] = 0x03;
  CilShaderOutputInfo info{};
  cilGetShaderOutputInfo(dev.get(), shader.get(), &info);
  EXPECT_EQ(info.count, 0u);  // nothing written
  EXPECT_EQ(info.mask0, 0x0321u);
  EXPECT_EQ(info.mask1, 0x03u);
  shader->outputSignature[5][2].flags = kUsed;
  for (uint32_t type : {kScProgramVertex, kScProgramDomain, kScProgramGeometry}) {
    shader->programType = type;
    cilGetShaderOutputInfo(dev.get(), shader.get(), &info);
    EXPECT_EQ(info.count, 6u) << type;
  }
  shader->programType = kScProgramPixel;
  cilGetShaderOutputInfo(dev.get(), shader.get(), &info);
  EXPECT_EQ(info.count, 0u);
  EXPECT_EQ(info.mask0, 0u);
}

// Slot bytes {register, component << 5, enabled << 7}; the third special
// output takes byte 9 when present; the paired descriptors give bytes 16-19.
TEST_F(ShaderIo, OutputTemplate) {
  shader->specialOutputs[0] = {1, 3, 1};
  shader->specialOutputs[1] = {1, 4, 0};
  shader->specialOutputs[3] = {1, 31, 3};
  shader->specialOutputPairs[0] = 0x80068005u;
  shader->specialOutputPairs[1] = 0x00000007u;
  shader->outputCount = 9;
  CilOutputTemplate t{};
  cilBuildShaderIoTemplate(dev.get(), shader.get(), &t);
  uint32_t words[8];
  memcpy(words, &t, sizeof words);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 0x30004004u);
  EXPECT_EQ(words[2], 0x00FF84A3u);  // bytes 0xA3, 0x84, 0xFF, 0x00
  EXPECT_EQ(words[3], 0x30004008u);
  EXPECT_EQ(words[4], 0x00078685u);
  EXPECT_EQ(words[5], 0x31004014u);
  EXPECT_EQ(words[6], 10u << 26);
  EXPECT_EQ(words[7], 0xFC000000u);

  shader->specialOutputs[2] = {1, 2, 2};
  cilBuildShaderIoTemplate(dev.get(), shader.get(), &t);
  EXPECT_EQ(t.slots0[1], 0xC2u);
}

TEST_F(ShaderIo, OutputSlotCountAndClass) {
  struct Case {
    uint32_t value, count, cls;
  } cases[] = {
      {0x0000FFFC, 0, 0},
      {0x00001181, 5, 1},   // c 1: 2 + a0 + b7 + a4
      {0x00000202, 7, 4},   // c 2: 4 + 3 a1, class 3 + a1
      {0x00030002, 10, 3},  // c 2: 4 + 3 T with T = 2
      {0x00003E27, 39, 10}, // c 3, p 4, q 0x20, a 0x3E
      {0x0000083F, 8, 3},   // c 3, H only: 6 + 2 a3
      {0x00000207, 6, 7},   // c 3, F only
  };
  for (const Case& c : cases) {
    uint32_t count = 99, cls = 99;
    cilComputeOutputSlotCount(dev.get(), c.value, &count, &cls);
    EXPECT_EQ(count, c.count) << std::hex << c.value;
    EXPECT_EQ(cls, c.cls) << std::hex << c.value;
  }
}

TEST_F(ShaderIo, PositionOnlyGivesAnEmptyKey) {
  input(0, 0, 0, kUsed | kInterp, 4);
  const CilPixelInputKey key = build();
  CilPixelInputKey zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&key, &zero, sizeof key), 0);
}

// Interpolation bits, point sprites and colour inputs on both chip kinds.
TEST_F(ShaderIo, PixelInputKey) {
  input(0, 5, 0, kUsed | kInterp | kInterp7, 2);  // texture coordinate 0
  input(1, 10, 0, kUsed | kInterp);              // colour
  input(2, 54, 0, kUsed | kInterp);              // special point input
  input(3, 5, 1, kUsed);                         // texture coordinate 1, not interpolated
  input(4, 26, 0, kUsed | kInterp);              // never counted
  shader->stageFlags = 3;
  shader->inputFlagB = 1;

  CilPixelInputKey key = build({0x1, 0, 0});
  EXPECT_EQ(key.used, 0x7u);
  EXPECT_EQ(key.second, 0x1u);
  EXPECT_EQ(key.count, 4u);
  EXPECT_EQ(key.point, 0x5u);
  EXPECT_EQ(key.colour, 0x2u);
  EXPECT_EQ(key.flags, 0x2Bu);

  key = build({0x1, kCilPixelKeyFlatColour, 0});  // flat colour: not interpolated
  EXPECT_EQ(key.used, 0x5u);

  // Other chips: texture coordinates among components 0-1 mark the point,
  // from version 2.0 on only those of usage index 0.
  dev->clientKind = 0x20000;
  shader->versionToken = 0xFFFF0104u;
  key = build({0, 0, 0});
  EXPECT_EQ(key.point, 0x9u);
  shader->versionToken = 0xFFFF0200u;
  key = build({0x1, 0, 0});
  EXPECT_EQ(key.point, 0x1u);
  EXPECT_EQ(key.colour, 0u);
  EXPECT_EQ(key.flags & kCilInputKeyColour, 0u);

  // Sprite modes: texture coordinate 1's mode at register 3's nibble.
  const uint32_t modes = 0x00000050u;
  key = build({0, kCilPixelKeySpriteModes, 0}, &modes);
  EXPECT_EQ(key.flags & kCilInputKeySpriteModes, kCilInputKeySpriteModes);
  EXPECT_EQ(key.modes[0], 0x5000u);
  shader->versionToken = 0xFFFF0400u;
  key = build({0, kCilPixelKeySpriteModes, 0}, &modes);
  EXPECT_EQ(key.modes[0], 0u);
}

// Point coordinates of version 4.0 shaders: usage 27 with index 8-16
// against the sprite mask bit index - 8.
TEST_F(ShaderIo, PointCoordinatesOfVersion4) {
  shader->versionToken = 0xFFFF0400u;
  input(0, 27, 9, kUsed | kInterp);
  input(1, 27, 8, kUsed | kInterp);
  EXPECT_EQ(build({0x2, 0, 0}).point, 0x1u);
  EXPECT_EQ(build({0x3, 0, 0}).point, 0x3u);
  EXPECT_EQ(build({0, 0, 0}).point, 0u);
}

TEST_F(ShaderIo, PackedInputModes) {
  CilPixelInputKey key{};
  key.count = 3;
  key.used = 0x5;
  key.second = 0x4;
  key.flags = 0x2F;
  uint8_t out[8];
  cilPackPixelInputModes(dev.get(), &key, out);
  EXPECT_EQ(packedBits(out), 0x36ull | 0xFull << 52 | 1ull << 58);

  for (uint32_t r = 0; r < 30; ++r) input(r, 5, 0, kUsed | kInterp | (r & 1 ? kInterp7 : 0));
  key = build();
  EXPECT_EQ(key.count, 30u);
  cilPackPixelInputModes(dev.get(), &key, out);
  uint64_t want = 1ull << 56;
  for (uint32_t i = 0; i < 24; ++i) want |= uint64_t(i & 1 ? 3 : 2) << (2 * i);
  EXPECT_EQ(packedBits(out), want);
}

}  // namespace
