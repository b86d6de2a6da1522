// The patch check: effective keys, masks and budgets of each stage kind.
#include "stage_patch_fixture.h"

namespace {

using stagepatch::StagePatch;

constexpr uint64_t kPlain = 0x0020000100000000ull;  // an FMUL word
constexpr uint64_t kSample = 0x003C0F0000000000ull;  // operation 0xF00

// A pixel program always takes a variant: mask bit 0, budget at least its
// length + 2216, colour outputs enabled read as 0xFF.
TEST_F(StagePatch, PixelProgramAlwaysPatches) {
  program(kScProgramPixel, 0x0300, {kPlain, kPlain, kPlain});
  pixelKey.outputsEnabled = 0x03;
  EXPECT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask & 1u, 1u);
  EXPECT_EQ(state->patchState.budget, 3u + 2216u);
  EXPECT_EQ(state->effectiveKey.pixel.outputsEnabled, 0xFF);
}

// Sampler fields keep only the samplers the program uses; each selects its
// handler and adds its words.
TEST_F(StagePatch, PixelSamplerFieldsFollowTheUsedSamplers) {
  struct Case {
    const char* name;
    uint16_t ScPixelStageKey::*field;
    uint32_t bit;
    uint32_t words;
  } cases[] = {
      // Per sampling word what the patch can add (two here), and the
      // luminance-chroma constants once.
      {"yuv", &ScPixelStageKey::yuvSamplers, 12, 12 + 7 * 2},
      {"two-tap", &ScPixelStageKey::twoTapSamplers, 21, 12 + 15 * 2},
      {"integer", &ScPixelStageKey::integerSamplers, 22, 12 + 5 * 2},
      {"component select", &ScPixelStageKey::componentSelectSamplers, 24, 16 + 16 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program(kScProgramPixel, 0x0300, {kSample, kPlain, kSample, kPlain});
    pixelKey = {};
    pixelKey.*c.field = 0x0006;
    state->samplerUsedMask = 0x0003;
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    EXPECT_EQ(state->effectiveKey.pixel.*c.field, 0x0002);
    EXPECT_TRUE(state->patchState.mask >> c.bit & 1);
    EXPECT_EQ(state->patchState.budget, 4u + 2216u + c.words);

    pixelKey.*c.field = 0x0004;  // a sampler the program does not use
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    EXPECT_EQ(state->effectiveKey.pixel.*c.field, 0);
    EXPECT_FALSE(state->patchState.mask >> c.bit & 1);
  }
  // Without samplers the cube, luminance-chroma and single-channel fields
  // clear; the others keep the key's value.
  program(kScProgramPixel, 0x0300, {kPlain});
  pixelKey = {};
  pixelKey.cubeSamplers = pixelKey.yuvSamplers = pixelKey.twoTapSamplers = 5;
  state->samplerUsedMask = 0;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->effectiveKey.pixel.cubeSamplers, 0);
  EXPECT_EQ(state->effectiveKey.pixel.yuvSamplers, 0);
  EXPECT_EQ(state->effectiveKey.pixel.twoTapSamplers, 5);
  EXPECT_EQ(state->patchState.mask, 1u);
}

// Fixed-function bits: coverage alpha, colour key, alpha test by chip, fog
// by version, sRGB; outputs on the 0x40000 device.
TEST_F(StagePatch, PixelFixedFunctionBits) {
  program(kScProgramPixel, 0x0200, {kSample, kPlain});
  state->samplerUsedMask = 1;
  state->outputMask = 1;
  pixelKey.fixedFunction = 1 | 1u << 6;  // coverage alpha, colour key sampler 0
  pixelKey.outputForms = 1;
  pixelKey.alpha = 0x01 | 0x0E | 0x10 | 0x80;
  host.chipFamily = 17;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u | 1u << 1 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 14);
  EXPECT_EQ(state->patchState.budget, 2u + 102 + 12 + 2216);
  EXPECT_EQ(state->effectiveKey.pixel.alpha, pixelKey.alpha);
  EXPECT_EQ(state->effectiveKey.pixel.outputs, 2);

  host.chipFamily = 5;  // alpha test in the key only on chip 17
  pixelKey.outputForms = 0;  // no colour key
  state->versionWord = kScProgramPixel << 16 | 0x0300;  // fog by the shader
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u | 1u << 8 | 1u << 14);
  EXPECT_EQ(state->effectiveKey.pixel.alpha, pixelKey.alpha & 0xF1);
  EXPECT_EQ(state->effectiveKey.pixel.fixedFunction, 1);
}

// A vertex program that needs no patch returns false and stores nothing.
TEST_F(StagePatch, VertexProgramWithoutPatchUsesTheBase) {
  program(kScProgramVertex, 0x0300, {kPlain, kPlain});
  state->patchState.mask = 0xABCD;
  vertexKey.clip = 0x41;  // a plane, but the program takes none
  vertexKey.cubeSamplers = 1;  // a sampler it does not use
  EXPECT_FALSE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 0xABCDu);
  EXPECT_EQ(state->effectiveKey.vertex.clip, 0);
  EXPECT_EQ(state->effectiveKey.vertex.cubeSamplers, 0);
}

TEST_F(StagePatch, VertexMasksAndBudgets) {
  program(kScProgramVertex, 0x0200, {kPlain, kPlain});
  state->clipEnable = 1;
  state->samplerUsedMask = 0x0002;
  vertexKey.clip = 0x40 | 0x05;  // planes 0 and 2
  vertexKey.options = 1 | 2 | 4;
  vertexKey.cubeSamplers = 0x0006;
  vertexKey.compareSamplers = 0x0002;
  vertexKey.attributeConversion[3] = 7;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask,
            1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11);
  // The attribute conversion's one word is budgeted too.
  EXPECT_EQ(state->patchState.budget, 2u + 24 + 2 + 2 + 129 + 1);
  EXPECT_EQ(state->effectiveKey.vertex.cubeSamplers, 0x0002);

  // Planes done outside the shader, or a program that takes none.
  vertexKey.clip |= 0x80;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_FALSE(state->patchState.mask >> 7 & 1);
  EXPECT_EQ(state->effectiveKey.vertex.clip, 0x80);

  // Other devices: model 3 and below only, the extra output as bit 8.
  host.deviceKind = 0;
  vertexKey = {};
  vertexKey.clip = 0x41;
  vertexKey.options = 1;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u << 7 | 1u << 8);
  EXPECT_EQ(state->patchState.budget, 2u + 12 + 2 + 129);
}

// Model 4 with a geometry consumer: outputs it does not read and inputs
// the program does not write; gaps in its inputs.
TEST_F(StagePatch, VertexOutputsMatchTheGeometryInputs) {
  program(kScProgramVertex, 0x0400, {kPlain});
  auto gs = std::make_unique<ScCompileState>();
  gs->inputTable.entries[0][0].flags = kScSignatureUsed;
  gs->inputTable.entries[2][1].flags = kScSignatureUsed;
  context.geometryState = gs.get();
  base->outputMask[0] = 0b011;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->effectiveKey.vertex.consumerInputs, 0b101u);
  EXPECT_EQ(state->unreadOutputs, 0b010u);
  EXPECT_EQ(state->missingInputs, 0b100u);
  EXPECT_EQ(state->patchState.mask, 1u << 1 | 1u << 2 | 1u << 4);
  EXPECT_EQ(state->patchState.budget, 1u + 129 + 4);

  auto hs = std::make_unique<ScCompileState>();
  context.hullState = hs.get();  // the geometry stage is not the consumer
  vertexKey.consumerInputs = 0xFF;
  EXPECT_FALSE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->effectiveKey.vertex.consumerInputs, 0u);
}

// Hull copies its key word and returns false; domain and compute write
// nothing.
TEST_F(StagePatch, HullDomainAndCompute) {
  program(kScProgramHull, 0x0500, {kPlain});
  hullKey = 0x1234;
  state->effectiveKey.hull = 0;
  EXPECT_FALSE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->effectiveKey.hull, 0x1234u);

  for (uint32_t type : {kScProgramDomain, kScProgramCompute}) {
    program(type, 0x0500, {kPlain});
    std::memset(state->effectiveKey.bytes, 0x5A, sizeof state->effectiveKey.bytes);
    state->patchState.mask = 7;
    EXPECT_FALSE(scComputeStagePatchMask(&context, state.get()));
    EXPECT_EQ(state->effectiveKey.bytes[0], 0x5A);
    EXPECT_EQ(state->effectiveKey.bytes[87], 0x5A);
    EXPECT_EQ(state->patchState.mask, 7u);
  }
}

// Geometry forms: a generated program's budget is 839 words (or what
// pass-through B can write), never less than the base code.
TEST_F(StagePatch, GeometryBudgets) {
  program(kScProgramGeometry, 0x0400, {kPlain, kPlain});
  geometryKey.word1 = 9;
  geometryKey.compareSamplers = 1;
  EXPECT_FALSE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->effectiveKey.geometry.word1, 0u);

  state->handoverFlags = 1u << 3;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u << 1);
  EXPECT_EQ(state->patchState.budget, 839u);
  EXPECT_EQ(state->effectiveKey.geometry.word1, 9u);

  state->handoverFlags = 1u << 4;
  state->samplerUsedMask = 1;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u << 2 | 1u << 5);
  EXPECT_EQ(state->patchState.budget, kScPassThroughBWords + 128);

  program(kScProgramGeometry, 0x0400, std::vector<uint64_t>(1000, kPlain));
  state->handoverFlags = 1u << 3;
  state->samplerUsedMask = 0;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.budget, 1000u);

  // Bit 6 alone: copy the vertex outputs, with compare when sampled.
  state->handoverFlags = 1u << 6;
  state->samplerUsedMask = 1;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 0x30u);
  geometryKey.word3 = 1;  // not chosen: the flag goes
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  EXPECT_EQ(state->patchState.mask, 1u << 5);
  EXPECT_EQ(state->handoverFlags, 0u);
}

}  // namespace
