// The key, variant and linkage groups on their own, writing into a plain
// buffer: templates selected per normalised key with the flushes their
// flags gain, the pixel-output switch, the provoking-vertex bit, the input
// spacing of the linkage key, the stage-output slot block and the short and
// long copies of the linkage block.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

#include "device/draw_groups.h"
#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/state_caches.h"
#include "platform/containers.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compiled_shader.h"

namespace {

class DrawGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    ASSERT_TRUE(hwc && gc);
    ASSERT_EQ(__glQ7ExcInitDrawGroups(hwc), 1u);
    // Flush words that tell the flushes apart.
    HwDevice& d = hwc->head.device;
    for (uint32_t i = 0; i < std::size(d.packetA); ++i) d.packetA[i] = 0xD2000000u + i;
    for (uint32_t i = 0; i < std::size(d.packetC); ++i) d.packetC[i] = 0xD2100000u + i;
    cilInitVertexVariantBlock(&d, &hwc->stateCaches.vertexVariant);
    cilInitPixelVariantBlock(&d, &hwc->stateCaches.pixelVariant);
  }
  void TearDown() override {
    __glQ7ExcFreeDrawGroups(hwc);
    free(gc);
    free(hwc);
  }
  // The words a group writes.
  template <typename Fn>
  std::vector<uint32_t> run(Fn&& group) {
    std::vector<uint32_t> out(4096, 0xEEEEEEEEu);
    hwc->emit.cursor = out.data();
    group(gc, hwc);
    out.resize(size_t(hwc->emit.cursor - out.data()));
    hwc->emit.cursor = nullptr;
    return out;
  }
  std::vector<uint32_t> flush(uint32_t flags) {
    std::vector<uint32_t> w(kCilCacheFlushDwords);
    uint32_t* p = w.data();
    cilEmitCacheFlush(&hwc->head.device, flags, flags, &p);
    w.resize(size_t(p - w.data()));
    return w;
  }
  HwContext* hwc = nullptr;
  GLContext* gc = nullptr;
};

CilStateTemplate templateOf(const HwDevice* device, CilStateKey key) {
  cilNormalizeStateKey(&key);
  CilStateTemplate t{};
  t.key = key;
  cilBuildStateTemplate(device, &t);
  return t;
}

// Keys whose templates have summary0 bit 1 only, bit 3 only (or with bit
// 1), and neither, found among depth and stencil keys with a surface.
struct FlagKeys {
  CilStateKey none{}, bit1{}, bit3{};
  bool found = false;
};
FlagKeys findFlagKeys(const HwDevice* device) {
  FlagKeys k;
  bool n = false, b1 = false, b3 = false;
  for (uint32_t byte0 = 0; byte0 < 256 && !(n && b1 && b3); ++byte0)
    for (uint8_t byte4 : {0x00, 0x08, 0x02, 0x0A})
      for (uint8_t byte6 : {0x00, 0x08, 0x20}) {
        CilStateKey key{};
        key.bytes[0] = uint8_t(byte0);
        key.bytes[2] = 0x08;
        key.bytes[4] = byte4;
        key.bytes[5] = 0x70;
        key.bytes[6] = byte6;
        const CilStateTemplate t = templateOf(device, key);
        const uint8_t s = t.summary0;
        CilStateKey normalised = key;
        cilNormalizeStateKey(&normalised);
        const CilStateKey zeroKey{};
        const bool zero = memcmp(&normalised, &zeroKey, sizeof normalised) == 0;
        if (zero) continue;  // the key the groups start from
        if (!n && !(s & 0x0A)) k.none = key, n = true;
        if (!b1 && (s & 0x02) && !(s & 0x08)) k.bit1 = key, b1 = true;
        if (!b3 && (s & 0x08)) k.bit3 = key, b3 = true;
      }
  k.found = n && b1 && b3;
  return k;
}

// Each key change selects its template; a template whose flags newly have
// bit 1 (bit 3) is preceded by the flush of caches 6 (4), in that order;
// the same normalised key again writes nothing and flushes nothing; a
// template selected again comes from the cache.
TEST_F(DrawGroups, TemplatesFollowTheFlushesTheirFlagsGain) {
  HwDevice* device = &hwc->head.device;
  const FlagKeys keys = findFlagKeys(device);
  ASSERT_TRUE(keys.found);
  struct Step {
    const CilStateKey* key;
    uint32_t cached;  // templates in the cache afterwards
  };
  const Step steps[] = {{&keys.none, 1}, {&keys.bit1, 2}, {&keys.bit1, 2}, {&keys.bit3, 3},
                        {&keys.none, 3}, {&keys.bit1, 3}};
  uint16_t flags = 0;
  CilStateKey last{};
  memset(&last, 0xFF, sizeof last);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    hwc->stateKey = *steps[i].key;
    hwc->emit.dirty.keyBits = 0;
    const std::vector<uint32_t> out = run(__glQ7ExcEmitStateKeyGroup);
    const CilStateTemplate t = templateOf(device, *steps[i].key);
    const uint16_t F = uint16_t(t.summary0 | t.summary1 << 8);
    std::vector<uint32_t> want;
    if (memcmp(&last, steps[i].key, sizeof last) != 0) {
      if ((F & 2) && !(flags & 2)) for (uint32_t w : flush(6)) want.push_back(w);
      if ((F & 8) && !(flags & 8)) for (uint32_t w : flush(4)) want.push_back(w);
      want.insert(want.end(), t.packets, t.packets + t.count);
      flags = F;
    }
    ASSERT_GE(out.size(), want.size());
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + long(want.size())), want);
    if (want.empty()) {
      EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(hwc->drawGroups.templateFlags, flags);
    EXPECT_EQ(__glQ7ArrayCount(hwc->drawGroups.templates), steps[i].cached);
    last = *steps[i].key;
  }
}

// The template is selected again exactly when the normalised key differs
// from the last one: a raw change that normalises the same selects nothing,
// a return to an earlier raw key is compared again, and after the caches
// are reset (as the groups start) the template is sent again whatever the
// key, even a raw key of all ones (the reset mark).
TEST_F(DrawGroups, TheTemplateFollowsTheNormalisedKeyOfEveryRawChange) {
  CilStateKey depth{};
  cilKeySet(depth, kCilKeyDepthTest, true);
  cilKeySet(depth, kCilKeyDepthWrite, true);
  cilKeySet(depth, kCilKeyDepthSurface, true);
  CilStateKey culled = depth;  // no stencil: the cull bits normalise away
  cilKeySet(culled, kCilKeyCullFront, true);
  CilStateKey off = depth;
  cilKeySet(off, kCilKeyDepthTest, false);
  CilStateKey ones;
  memset(&ones, 0xFF, sizeof ones);
  struct Step {
    const CilStateKey* raw;
    bool resetFirst;
  };
  const Step steps[] = {{&depth, false}, {&culled, false}, {&depth, false}, {&off, false},
                        {&depth, false}, {&depth, true},   {&ones, true},   {&ones, false},
                        {&depth, false}};
  CilStateKey last{};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].resetFirst) __glQ7ExcResetDrawGroupCaches(hwc);
    hwc->stateKey = *steps[i].raw;
    hwc->emit.dirty.keyBits = 0;
    const std::vector<uint32_t> out = run(__glQ7ExcEmitStateKeyGroup);
    CilStateKey normalised = *steps[i].raw;
    cilNormalizeStateKey(&normalised);
    const bool changed =
        i == 0 || steps[i].resetFirst || memcmp(&normalised, &last, sizeof last) != 0;
    EXPECT_EQ((hwc->emit.dirty.keyBits & kGroupKeyStateTemplate) != 0, changed);
    EXPECT_EQ(memcmp(&hwc->drawGroups.normalisedKey, &normalised, sizeof normalised), 0);
    EXPECT_EQ(out.empty(), !changed);
    last = normalised;
  }
}

// The pixel output goes off for a draw that writes no colour target and
// whose template flags have none of 0x2A, unless a query of type 1 or 4 runs
// and key byte 4 is non-zero; a change asks the pixel-variant group for its
// switch block, and the on or off block goes out, then the device block.
TEST_F(DrawGroups, ThePixelOutputGoesOffOnlyWithoutTargetsTestsAndCountingQueries) {
  HwDrawGroupsState& g = hwc->drawGroups;
  g.pixelOutputBlocks[0][0] = 0x31000010, g.pixelOutputBlocks[1][0] = 0x31000011;
  g.deviceBlocks[0][0] = 0x31000020, g.deviceBlocks[1][0] = 0x31000021;
  struct Case {
    uint16_t flags;
    uint8_t writtenTargets;
    uint32_t queries;
    uint8_t keyByte4;
    bool off;
  };
  const Case cases[] = {
      {0x00, 0, 0, 0, true},    {0x00, 0, 0, 8, true},   {0x00, 0, 1, 0, true},
      {0x00, 0, 1, 8, false},   {0x02, 0, 0, 0, false},  {0x08, 0, 0, 0, false},
      {0x20, 0, 0, 0, false},   {0x01, 0, 0, 0, true},   {0x00, 1, 0, 0, false},
  };
  bool wasOff = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << int(c.writtenTargets) << " "
                                    << c.queries << " " << int(c.keyByte4));
    g.templateFlags = c.flags;
    hwc->outputMerger.writtenTargetMask = c.writtenTargets;
    g.activeQueryCounter2 = c.queries;
    hwc->stateKey = {};
    hwc->stateKey.bytes[4] = c.keyByte4;
    g.normalisedKey = hwc->stateKey;
    cilNormalizeStateKey(&g.normalisedKey);
    g.currentTemplate = kHwNoTemplate;
    hwc->emit.dirty = {};
    hwc->emit.dirty.keyBits = kGroupKeyPixelOutput;
    const std::vector<uint32_t> out = run(__glQ7ExcEmitStateKeyGroup);
    const bool off = (hwc->outputMerger.outputImage & kGroupOutputImagePixelOutputOff) != 0;
    EXPECT_EQ(off, c.off);
    EXPECT_EQ((hwc->emit.dirty.pixelVariantBits & kGroupPixelVariantSwitch) != 0, off != wasOff);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], c.off ? 0x31000011u : 0x31000010u);
    EXPECT_EQ(out[3], c.queries ? 0x31000021u : 0x31000020u);
    wasOff = off;
  }
}

// 16.4 bit 9 is cleared only for GL_TRIANGLE_STRIP with the first-vertex
// convention.
TEST_F(DrawGroups, OnlyAFirstVertexTriangleStripClearsTheProvokingBit) {
  const GLenum modes[] = {GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_LINE_STRIP,
                          GL_QUAD_STRIP};
  for (GLenum mode : modes)
    for (GLenum convention : {GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION}) {
      SCOPED_TRACE(testing::Message() << std::hex << mode << " " << convention);
      gc->draw.drawMode = mode;
      gc->state.lighting.provokingVertex = convention;
      hwc->emit.dirty.vertexVariantBits = kGroupVertexVariantProvoking;
      const std::vector<uint32_t> out = run(__glQ7ExcEmitVertexVariantGroup);
      ASSERT_GE(out.size(), 3u);
      const bool clear = mode == GL_TRIANGLE_STRIP && convention == GL_FIRST_VERTEX_CONVENTION;
      const std::vector<uint32_t> tail(out.end() - 3, out.end());
      EXPECT_EQ(tail, (std::vector<uint32_t>{0x31004010, clear ? 0u : 0x200u, 0x200}));
      EXPECT_EQ(hwc->emit.dirty.vertexVariantBits, 0u);
    }
}

// The stage-output block takes the slot count (at least 6) in bits 20-25 and
// the class beside its top bits; the block goes out when the image changes.
TEST_F(DrawGroups, TheStageOutputBlockCarriesTheSlotCountAndClass) {
  struct Case {
    uint32_t image;  // bits 0-15 as the slot count reads them
    uint32_t count, outputClass;
  };
  // c = 3, p = 4, q = 0x20, a = 0x3E: 6 + 9 + 3 + 6 + 12 + 3 = 39, class 10;
  // c = 1 with nothing else: 2, raised to 6, class 1.
  const Case cases[] = {{0x3E27, 39, 10}, {0x0001, 6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    for (uint8_t& k : hwc->raster.classKeyBytes) k = uint8_t(c.image & 3);
    hwc->outputMerger.stageOutputByte1 = uint8_t(c.image >> 8 & 0x04);
    hwc->stateCaches.vertexVariant.value = c.image;
    hwc->emit.dirty.vertexVariantBits = 0;
    const std::vector<uint32_t> out = run(__glQ7ExcEmitVertexVariantGroup);
    const uint32_t field = (c.count & 0xF) << 20 | ((c.count >> 4 & 3) | c.outputClass << 2) << 24;
    const std::vector<uint32_t> block = {0x31004010, field, 0xFFF00000};
    EXPECT_NE(std::search(out.begin(), out.end(), block.begin(), block.end()), out.end());
    EXPECT_EQ(hwc->stateCaches.vertexVariant.lastValue, c.image);
    // Unchanged, it stays out.
    const std::vector<uint32_t> again = run(__glQ7ExcEmitVertexVariantGroup);
    EXPECT_EQ(std::search(again.begin(), again.end(), block.begin(), block.end()), again.end());
  }
}

// The input count of the pixel input image goes into the input block, and
// with the pixel variant flag the spacing mode into bits 11-12 of the
// linkage key word: 0 for 8 or more batches of 128 words, 1 for 4-7, 2 for
// fewer; no inputs at all take mode 0.
TEST_F(DrawGroups, TheInputCountSetsTheInputBlockAndTheLinkageSpacing) {
  struct Case {
    uint32_t image;
    uint8_t modes;
    uint32_t count, spacing;
  };
  const Case cases[] = {
      {0, 0, 0, 0},       {4, 0, 4, 0},          {20, 0, 20, 0},  {21, 0, 21, 0},
      {30, 0, 30, 1},     {20, 7, 20, 2},        {20, 3, 20, 0},  {63, 0, 63, 2},
      {40 | 0x40 | 0x80 | 1u << 16 | 1u << 17 | 1u << 18, 0, 49, 2},
  };
  HwDrawGroupsState& g = hwc->drawGroups;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    g.pixelInputImage = c.image;
    g.pixelInputModes = c.modes;
    g.pixelVariantFlag = 1;
    g.linkageKey.keyWord = 0xE7FF;
    hwc->emit.dirty = {};
    hwc->emit.dirty.pixelVariantBits = kGroupPixelVariantInputs | kGroupPixelVariantInputSpacing;
    const std::vector<uint32_t> out = run(__glQ7ExcEmitPixelVariantGroup);
    EXPECT_EQ(g.pixelInputCount, c.count);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3], 0x31004428u);
    EXPECT_EQ(out[out.size() - 2] >> 20 & 0x3F, c.count & 0x3F);
    EXPECT_EQ(uint32_t(g.linkageKey.keyWord), 0xE7FFu | c.spacing << 11);
    EXPECT_NE(hwc->emit.dirty.keyBits & kGroupKeyLinkage, 0u);
  }
  // Without the pixel variant flag the key word stays.
  g.pixelVariantFlag = 0;
  g.linkageKey.keyWord = 0;
  hwc->emit.dirty = {};
  hwc->emit.dirty.pixelVariantBits = kGroupPixelVariantInputSpacing;
  run(__glQ7ExcEmitPixelVariantGroup);
  EXPECT_EQ(g.linkageKey.keyWord, 0u);
  EXPECT_EQ(hwc->emit.dirty.keyBits & kGroupKeyLinkage, 0u);
}

// A vertex shader's linkage record is built once per linkage key and its
// whole block sent; while the partition words 13.39 and 13.40 stay, the
// block goes without its first 11 words. Its colour-distance word becomes
// the stage linkage constant.
TEST_F(DrawGroups, TheLinkageBlockGoesWholeOnlyWhenItsPartitionChanges) {
  std::vector<uint8_t> state(scGetCompileStateSize());
  auto* compileState = reinterpret_cast<ScCompileState*>(state.data());
  ScCompiledShader variant{};
  variant.programType = kProgramTypeVertex;
  variant.versionToken = 0xFFFE0200;
  compileState->currentVariant = &variant;
  HwShader shader{};
  shader.compileState = compileState;
  shader.serial = 7;
  hwc->shaderValidation.vertexShader = &shader;
  for (uint32_t i = 0; i < kCilLinkageTemplateDwords; ++i)
    hwc->fixedShader.linkage.words[i] = 0x30000000u + i;

  auto link = [&](uint16_t drawKey) {
    hwc->translated.drawKey = drawKey;
    hwc->emit.dirty = {};
    hwc->emit.dirty.keyBits = kGroupKeyLinkage;
    return run(__glQ7ExcEmitLinkageGroup);
  };
  const std::vector<uint32_t> first = link(3 << kHwDrawKeyPrimitiveShift);
  ASSERT_EQ(first.size(), kCilLinkageTemplateDwords);
  ASSERT_EQ(__glQ7ArrayCount(hwc->drawGroups.linkages), 1u);
  const auto* record = static_cast<const CilLinkageRecord*>(
      __glQ7ArrayElement(hwc->drawGroups.linkages, hwc->drawGroups.currentLinkage));
  EXPECT_EQ(first, std::vector<uint32_t>(record->block.words,
                                         record->block.words + kCilLinkageTemplateDwords));
  EXPECT_EQ(hwc->drawGroups.stageLinkageConstant, record->colourDistance);

  const std::vector<uint32_t> again = link(3 << kHwDrawKeyPrimitiveShift);
  EXPECT_EQ(again, std::vector<uint32_t>(record->block.words + 11,
                                         record->block.words + kCilLinkageTemplateDwords));
  EXPECT_EQ(__glQ7ArrayCount(hwc->drawGroups.linkages), 1u);

  // Another key is a second record; with other partition words last sent it
  // goes whole.
  hwc->drawGroups.linkageHeader[0] = ~record->block.words[1];
  const std::vector<uint32_t> points = link(0);
  EXPECT_EQ(__glQ7ArrayCount(hwc->drawGroups.linkages), 2u);
  EXPECT_EQ(points.size(), kCilLinkageTemplateDwords);
  hwc->shaderValidation.vertexShader = nullptr;
}

}  // namespace
