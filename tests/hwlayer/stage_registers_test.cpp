// Stage register blocks: the object and variant blocks of each stage, built
// from compile states the test fills, the register word, and the callbacks
// reached through the stage records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hwlayer/device_setup.h"
#include "hwlayer/stage_registers.h"
#include "platform/hwdevice.h"

namespace {

// A shader object with its compile state and one variant, zero-filled.
struct Program {
  HwShader shader = {};
  ScCompileState state = {};
  ScCompiledShader variant = {};
  // The upper half of the version word is the program type and the lower half the shader model:
  // 0xFFFE0200 is a vertex program of model 2.0. The three members point at one another, so a
  // Program has to stay where it was built; a copy would still point into the first one.
  Program(uint32_t version) {
    shader.compileState = &state;
    state.versionWord = version;
    state.currentVariant = &variant;
    variant.programType = version >> 16;
    variant.compileState = &state;
  }
  // Copies the words out so that a mismatch prints both lists. The range is not checked and has to
  // lie inside the block.
  std::vector<uint32_t> block(uint32_t first, uint32_t count) const {
    return {shader.block + first, shader.block + first + count};
  }
  std::vector<uint32_t> variantBlock(uint32_t first, uint32_t count) const {
    return {variant.stageBlock + first, variant.stageBlock + first + count};
  }
};

class StageRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory means that options, capability bits and callbacks start as 0 or null until the
    // set-up or a test fills them.
    device_ = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
    previous_ = __glQ7GetHwDeviceSetup();
    cilRegisterDeviceSetup();
    __glQ7InitStageRecords(device_);
  }
  void TearDown() override {
    __glQ7SetHwDeviceSetup(previous_);
    free(device_);
  }
  // Builds the object and finishes the variant twice: the second run must
  // give the same words.
  void prepare(Program& p) {
    // This one call builds the object block and also finishes the current variant, which is why
    // tests can read variantBlock() straight after prepare().
    ASSERT_EQ(cilInitStageShader(device_, &p.shader), 0u);
    const HwShader shader = p.shader;
    std::vector<uint32_t> variant = p.variantBlock(0, kScVariantBlockWords);
    const uint32_t registerWord = p.state.registerWord;
    ASSERT_EQ(cilInitStageShader(device_, &p.shader), 0u);
    // The whole object is compared, so a second run that changes a field outside the block is
    // caught as well.
    EXPECT_EQ(memcmp(&shader, &p.shader, sizeof shader), 0);
    EXPECT_EQ(p.variantBlock(0, kScVariantBlockWords), variant);
    EXPECT_EQ(p.state.registerWord, registerWord);
  }
  HwDevice* device_ = nullptr;
  const HwDeviceSetup* previous_ = nullptr;
};

TEST_F(StageRegisters, RegisterWordCountsTheRegisters) {
  // The count is T plus U / 4 rounded up, plus 32 when extendedRegisters is set. So 5 and 4 give
  // 6, 5 and 5 give 7, and 10 and 8 with the extension give 10 + 2 + 32 = 44.
  struct Case {
    uint32_t t, u, extended, r;
  } cases[] = {{0, 0, 0, 0}, {5, 1, 0, 6}, {5, 4, 0, 6}, {5, 5, 0, 7}, {10, 8, 1, 44}, {0, 0, 1, 32}};
  for (const Case& c : cases) {
    ScCompileState s = {};
    s.registerCountT = c.t;
    s.registerCountU = c.u;
    s.extendedRegisters = c.extended;
    // Starting from 99 shows that the function writes its result even when the count is 0.
    uint32_t r = 99;
    cilComputeStageRegisterWord(&s, &r);
    EXPECT_EQ(r, c.r) << c.t << " " << c.u << " " << c.extended;
    EXPECT_EQ(s.registerWord, c.r << 9);
  }
}

TEST_F(StageRegisters, VertexBlocksDependOnTheShaderModel) {
  struct Case {
    uint32_t version, length, bit30;
  } cases[] = {{0xFFFE0200, 80, 1u << 30}, {0xFFFE0300, 80, 0}, {0xFFFE0400, 72, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version);
    Program p(c.version);
    p.state.registerCountT = 0x12345;  // only bits 0-13 go in
    p.state.inputUsage25 = 1;
    p.shader.usedResourceMask = 0xABCD;
    p.variant.c1 = 0x41;
    p.variant.c3 = 63;  // (C3 + 1) AND 63 wraps to 0
    p.variant.c4 = 0x7F;
    device_->hw.shaderCapability = 0xD;  // bits 0-2 only
    prepare(p);
    EXPECT_EQ(p.shader.blockLength, c.length);
    EXPECT_EQ(p.block(0, 9), (std::vector<uint32_t>{0x31003490, c.bit30, 0xC0000000, 0x31003408,
                                                     0x100, 0x100, 0x31003418, 0x2345, 0x3FFF}));
    // Models below 4.0 also get a header with eight fixed words after it, then a header with the
    // resource mask. For 4.0 those words keep the zeros that Program starts with.
    if (c.length == 80) {
      EXPECT_EQ(p.shader.block[9], 0x3007346Cu);
      for (uint32_t i = 10; i < 18; ++i) EXPECT_EQ(p.shader.block[i], 0x00100010u) << i;
      EXPECT_EQ(p.block(18, 2), (std::vector<uint32_t>{0x3000348C, 0xABCD}));
    } else {
      for (uint32_t i = 9; i < 20; ++i) EXPECT_EQ(p.shader.block[i], 0u) << i;
    }
    // Word 1 packs several counts. Capability 0xD AND 7 gives 5 at bit 9, c4 sits at bit 13, and
    // c1 at bit 26, where bit 6 of 0x41 falls off the top of the word and leaves 1. c3 adds
    // nothing because 64 AND 63 is 0.
    EXPECT_EQ(p.variantBlock(0, 4),
              (std::vector<uint32_t>{0x31003408, 5u << 9 | 0x7Fu << 13 | 1u << 26, 0xFFFFEE00,
                                     0x30003414}));
  }
}

TEST_F(StageRegisters, GeometryTopologyClassesAndCounts) {
  // Topology 1 gives class 1 and 3 gives class 2; the other values tried, 0 included, fall to
  // class 3.
  struct Case {
    uint32_t topology, topologyClass;
  } cases[] = {{1, 1}, {3, 2}, {5, 3}, {0, 3}, {2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topology);
    Program p(0xFFFD0400);
    p.state.registerCountT = 7;
    // The topology is the upper half of the word and the vertex count the lower half, so topology
    // 3 gives 0x30009.
    p.state.geometryDeclaration = c.topology << 16 | 9;  // nine output vertices
    p.state.outputUsage23 = 1;
    p.variant.c2 = 0x1B;  // bits 0-3 go in
    p.variant.c3 = 2;
    prepare(p);
    EXPECT_EQ(p.shader.blockLength, 60u);
    // Word 13 holds the topology class in bits 0-2 and c2 AND 15 at bit 9: topology 3 gives 2 +
    // 0xB * 512 = 0x1602. The variant block writes the c2 part again under mask 0x1E00, which
    // leaves the class bits out, so finishing a variant does not disturb the class.
    EXPECT_EQ(p.block(0, 15),
              (std::vector<uint32_t>{0x31003888, 0, 0xC0000000, 0x31003810, 7, 0x3FFF,
                                     0x31003808, 9, 0x7FF, 0x31000C08, 0x10, 0x18, 0x31003C58,
                                     c.topologyClass | 0xBu << 9, 0x1E07}));
    // Three rows of outputs per vertex group: (9 - 1) / 4 + 1 = 3 groups.
    EXPECT_EQ(p.variantBlock(9, 5),
              (std::vector<uint32_t>{0x30003894, 3 * 3, 0x31003C58, 0xBu << 9, 0x1E00}));
  }
}

TEST_F(StageRegisters, GeometryVariantWord) {
  // Usage 26 and a count of 65 set different low bits, 1 and 3, but both set bit 9. Bit 20 is
  // there in each case, even when neither input is filled in.
  struct Case {
    uint32_t usage26, count, value;
  } cases[] = {{0, 0, 0}, {1, 0, 1u << 1 | 1u << 9}, {0, 65, 1u << 3 | 1u << 9}};
  for (const Case& c : cases) {
    Program p(0xFFFD0400);
    p.state.inputUsage26 = uint8_t(c.usage26);
    p.state.geometryCount = c.count;
    prepare(p);
    EXPECT_EQ(p.variantBlock(0, 4),
              (std::vector<uint32_t>{0x31003804, c.value | 1u << 20, 0xFFFFFFFA, 0x3000380C}));
    EXPECT_EQ(p.variantBlock(7, 1), std::vector<uint32_t>{0x30003898});
  }
}

TEST_F(StageRegisters, PixelObjectBlockByShaderModel) {
  for (uint32_t version : {0xFFFF0200u, 0xFFFF0400u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << version);
    Program p(version);
    p.state.registerCountT = 3;
    p.variant.flagsF = 1;
    p.variant.flagsG = 1u << 3;
    p.shader.usedResourceMask = 0x11;
    prepare(p);
    const bool model3 = version < 0xFFFF0400;
    // This length counts words: 21 covers words 0 to 20, and the header and resource mask at 21
    // and 22 make it 23. The geometry and hull lengths count bytes, 60 for 15 words and 68 for 17.
    EXPECT_EQ(p.shader.blockLength, model3 ? 23u : 21u);
    EXPECT_EQ(p.block(0, 6), (std::vector<uint32_t>{0x31004884, model3 ? 1u << 30 : 0,
                                                     0xC0000000, 0x3100182C, 1, 1}));
    // Word 6 heads a run of eight fixed words that ends at word 14. Model 4.0 leaves the run zero,
    // but the words after it stay at the same places, so the indices below hold for both models.
    EXPECT_EQ(p.shader.block[6], model3 ? 0x30074860u : 0u);
    EXPECT_EQ(p.shader.block[14], model3 ? 0x00100010u : 0u);
    EXPECT_EQ(p.block(15, 6), (std::vector<uint32_t>{0x31004804, 0xC00, 0xC00, 0x3100480C, 3,
                                                      0x3FFF}));
    EXPECT_EQ(p.block(21, 2), model3 ? (std::vector<uint32_t>{0x30004880, 0x11})
                                     : (std::vector<uint32_t>{0, 0}));
  }
}

TEST_F(StageRegisters, PixelVariantWithoutFlagsKeepsTheFixedMasks) {
  Program p(0xFFFF0300);
  prepare(p);
  const uint32_t* b = p.variant.stageBlock;
  EXPECT_EQ(p.variantBlock(0, 10),
            (std::vector<uint32_t>{0x31004804, 0, 0xFFFF947A, 0x3100142C, 0, 1, 0x3100182C,
                                   1u << 7, 0x90, 0x30004808}));
  EXPECT_EQ(b[13], 0x30004894u);
  EXPECT_EQ(p.variantBlock(15, 4), (std::vector<uint32_t>{0x31000C00, 0, 0x2000, 0x31071C04}));
  // Each of the eight targets has a value and a mask. The mask covers bits 18 and 25 even for a
  // target that is not written, so stale bits there are cleared.
  for (uint32_t j = 0; j < 8; ++j) {
    EXPECT_EQ(b[19 + 2 * j], 0u) << j;
    EXPECT_EQ(b[20 + 2 * j], 0x02040000u) << j;
  }
  // With the end-pipe option on, no target no longer sets bit 7.
  device_->options.Q7GDW_DisableZL3EndPipe = 1;
  // The option is read when the variant is finished, so the object need not be built again. Bit 7
  // left by the earlier run goes away, which shows that this value is replaced and not merely
  // added to.
  ASSERT_EQ(cilFinishStageShader(device_, &p.variant), 0u);
  EXPECT_EQ(b[7], 0u);
}

TEST_F(StageRegisters, PixelVariantTargetsAndFlags) {
  // The last four fields are the expected words 1, 4, 7 and 16 of the variant block. In word 1 the
  // number of targets stands at bit 22, so mask 0x05 gives 2 << 22, and bit 12 is set in each of
  // these cases.
  struct Case {
    uint8_t f, g, h, targets;
    uint32_t formats, property5, usage34;
    uint32_t word18_1, word5_11, word6_11, word3_0;
  } cases[] = {
      // Targets 0 and 2: two targets, bit 12, no bit 7 of (6, 11).
      {0, 0, 0, 0x05, 0x04, 0, 0, 1u << 12 | 2u << 22, 0, 0, 0},
      // F1 gives P (bit 1, bit 4 of (6, 11)) and bit 10.
      {2, 0, 0, 0x01, 0, 0, 0, 1u << 1 | 1u << 10 | 1u << 12 | 1u << 22, 0, 1u << 4, 0},
      // G6 without B gives bit 1; G4 gives S and (5, 11).
      {0, 0x50, 0, 0x01, 0, 0, 0, 1u << 1 | 1u << 3 | 1u << 6 | 1u << 12 | 1u << 22, 1, 0,
       1u << 13},
      // An input with property bit 5 gives B: bits 3 and 4, and no bit 1 from G6.
      {0, 0x40, 0, 0x01, 0, 1, 0, 1u << 3 | 1u << 4 | 1u << 6 | 1u << 12 | 1u << 22, 1, 0,
       1u << 13},
      // H5 gives B too; usage 34 gives bit 10.
      {0, 0, 0x20, 0x01, 0, 0, 1, 1u << 3 | 1u << 4 | 1u << 10 | 1u << 12 | 1u << 22, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.f) << " " << int(c.g) << " " << int(c.h) << " "
                                      << int(c.targets));
    Program p(0xFFFF0300);
    p.variant.flagsF = c.f;
    p.variant.flagsG = c.g;
    p.variant.flagsH = c.h;
    p.variant.outputTargetMask = c.targets;
    p.state.targetFormatMask = c.formats;
    p.state.outputUsage34 = uint8_t(c.usage34);
    if (c.property5) {
      // The entry needs both flags to count, and its place in the signature, here row 3 and column
      // 1, is not the first one, so the search has to go through the table.
      p.variant.inputSignature[3][1].flags = kScSignatureUsed | kScSignatureProperty5;
      // An unused entry with the bit does not count.
      p.variant.inputSignature[4][0].flags = kScSignatureProperty5;
    }
    prepare(p);
    const uint32_t* b = p.variant.stageBlock;
    EXPECT_EQ(b[1], c.word18_1);
    EXPECT_EQ(b[4], c.word5_11);
    EXPECT_EQ(b[7], c.word6_11);
    EXPECT_EQ(b[16], c.word3_0);
    // Bit 18 comes from the target mask and bit 25 from the format mask. With targets 0x05 and
    // formats 0x04, target 0 gives 1 << 18, target 1 gives 0 and target 2 gives both bits.
    for (uint32_t j = 0; j < 8; ++j)
      EXPECT_EQ(b[19 + 2 * j], (c.targets >> j & 1) << 18 | (c.formats >> j & 1) << 25) << j;
  }
}

TEST_F(StageRegisters, PixelVariantCounts) {
  Program p(0xFFFF0300);
  p.variant.c1 = 0x3F;
  p.variant.c4 = 0x7F;
  p.variant.signatureFlags = 1;
  p.variant.outputTargetMask = 0xFF;
  prepare(p);
  // The fields meet without overlapping: c4 fills bits 15-21, eight targets need bit 25 of the
  // field at 22, and c1 fills bits 26-31. A value one bit wider would run into its neighbour.
  EXPECT_EQ(p.variant.stageBlock[1],
            1u << 5 | 1u << 12 | 0x7Fu << 15 | 8u << 22 | 0x3Fu << 26);
}

// Values the callback does not own survive a rebuild; masks only grow.
TEST_F(StageRegisters, BlocksAreWrittenInPlace) {
  // Bit 31 lies under the mask 0xC0000000 but is not this callback's to write, so it survives
  // beside the new bit 30. Masks are combined with what is there: 0x1 becomes 0xC0000001. A block
  // must therefore start from zeros unless old bits are meant to stay.
  Program p(0xFFFE0200);
  p.shader.block[1] = 1u << 31;
  p.shader.block[2] = 0x1;
  p.variant.stageBlock[4] = 0xDEADBEEF;  // the code address
  p.variant.stageBlock[5] = 0x1234;       // the code pair
  prepare(p);
  EXPECT_EQ(p.shader.block[1], 1u << 31 | 1u << 30);
  EXPECT_EQ(p.shader.block[2], 0xC0000001u);
  EXPECT_EQ(p.variant.stageBlock[4], 0xDEADBEEFu);
  EXPECT_EQ(p.variant.stageBlock[5], 0x1234u);
}

TEST_F(StageRegisters, HullDomainAndComputeBlocks) {
  // This option caps the hull factor: the shader asks for 64.0, and 16 is what goes in at bit 25
  // of word 13.
  device_->options.Q7GDW_MaxTSFactor = 16;
  Program hull(0xFFFC0500);
  hull.state.registerCountT = 4;
  hull.state.inputUsage26 = 0;
  hull.state.tessDeclaration = 0x50;  // bit 4 and bits 5-6 = 2
  hull.state.tessDomain = 2;
  hull.state.tessPartitioning = 1;
  hull.state.tessOutputPrimitive = 3;
  hull.state.controlPointCount = 3;
  hull.state.maxTessFactor = 64.0f;
  hull.variant.c4 = 5;
  // Each of these two outputs becomes one byte: 0x80, the row, and the column at bit 5. Row 2,
  // column 1 gives 0xA2 and row 7, column 3 gives 0xE7; the value 48 takes the low byte and 49 the
  // next, so the word is 0xE7A2.
  hull.variant.outputSignature[2][1] = scSignatureEntry(kScSignatureUsed, 48, 0, 0);
  hull.variant.outputSignature[7][3] = scSignatureEntry(kScSignatureUsed, 49, 0, 0);
  prepare(hull);
  EXPECT_EQ(hull.shader.blockLength, 68u);
  EXPECT_EQ(hull.block(0, 17),
            (std::vector<uint32_t>{
                0x31005004, 1u << 7 | 2u << 8 | 5u << 14, 0x001FC780, 0x31005008, 4u << 26,
                0xFC000000, 0x31005408, 4u << 26, 0xFC000000, 0x31005014, 4, 0x3FFF, 0x30007C04,
                3u << 10 | 2u << 16 | 1u << 18 | 3u << 23 | 16u << 25, 0x30017C0C,
                (0x80u | 2 | 1 << 5) | (0x80u | 7 | 3 << 5) << 8, 0}));
  EXPECT_EQ(hull.state.registerWord, 4u << 9);
  EXPECT_EQ(hull.variant.stageBlock[0], 0x30005010u);

  Program domain(0xFFFB0500);
  domain.state.registerCountT = 9;
  domain.state.inputUsage26 = 1;
  domain.variant.c4 = 3;
  domain.variant.domainRegisterWord = 63;  // + 1 wraps to 0
  prepare(domain);
  EXPECT_EQ(domain.block(0, 6), (std::vector<uint32_t>{0x31005404, 0xC000, 0xC000, 0x31005414,
                                                        9, 0x3FFF}));
  // The wrapped register word adds 0, so the value shows c4 alone, 3 at bit 19.
  EXPECT_EQ(domain.variantBlock(0, 4),
            (std::vector<uint32_t>{0x31005404, 3u << 19, 0xFFF80000, 0x30005410}));

  Program compute(0xFFFA0500);
  compute.state.threadGroup[0] = 8;
  compute.state.threadGroup[1] = 4;
  compute.state.threadGroup[2] = 2;
  compute.state.registerCountT = 6;
  compute.state.registerWord = 0x400;  // kept: the program has its word already
  prepare(compute);
  EXPECT_EQ(compute.block(0, 9), (std::vector<uint32_t>{0x30003408, 8, 0x3000340C, 4, 0x30003410,
                                                         2, 0x310034A0, 0, 0x78000000}));
  // Eight value and mask pairs follow in words 10 to 25, as in the pixel variant, but here they
  // are part of the object block. The next header is therefore at word 26.
  EXPECT_EQ(compute.shader.block[9], 0x31071C04u);
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(compute.shader.block[11 + 2 * j], 0x02040000u);
  EXPECT_EQ(compute.block(26, 3), (std::vector<uint32_t>{0x31003418, 6, 0x3FFF}));
  // Six registers would give 6 << 9 = 0xC00, so finding 0x400 shows that a word already set is not
  // computed again. The hull program above started from 0 and got 4 << 9.
  EXPECT_EQ(compute.state.registerWord, 0x400u);
  EXPECT_EQ(compute.variant.stageBlock[0], 0x30003414u);
}

TEST_F(StageRegisters, DispatchersRefuseWhatTheyCannotPlace) {
  EXPECT_EQ(cilInitStageShader(device_, nullptr), 0x80000008u);
  // A shader without a compile state has no version word to choose a stage by, so it is refused
  // like a null shader.
  HwShader empty = {};
  EXPECT_EQ(cilInitStageShader(device_, &empty), 0x80000008u);
  // Type 0x1234 lies outside 0xFFFA to 0xFFFF and has no stage record, so both dispatchers have to
  // reject it before they index the records.
  Program p(0x12340000);
  EXPECT_EQ(cilInitStageShader(device_, &p.shader), 0x80000008u);
  EXPECT_EQ(cilFinishStageShader(device_, &p.variant), 0x80000008u);
  EXPECT_EQ(cilFinishStageShader(device_, nullptr), 0x80000008u);
  // A stage record without callbacks leaves the blocks as they are.
  Program v(0xFFFE0200);
  // Record 4 is the vertex stage, 0xFFFE - 0xFFFA. A missing callback counts as success, unlike an
  // unknown type, so the caller gets 0 and blocks that nobody has filled.
  device_->stages[4].buildShaderState = nullptr;
  device_->stages[4].finishShaderState = nullptr;
  EXPECT_EQ(cilInitStageShader(device_, &v.shader), 0u);
  EXPECT_EQ(v.shader.block[0], 0u);
  EXPECT_EQ(v.variant.stageBlock[0], 0u);
}

}  // namespace
