// The geometry programs the hand-over writes from the vertex shader's
// outputs, on hand-made variants, and the templates' word counts.
#include <iterator>
#include <string>

#include "shaderbackend/compile/patch_words.h"
#include "shaderbackend/isa/listers.h"
#include "stage_patch_fixture.h"

namespace {

using stagepatch::StagePatch;

constexpr uint64_t kPlain = 0x0020000100000000ull;
constexpr uint64_t kJump = 0x03FEF00800000005ull;

uint64_t set(uint64_t w, int at, int n, uint64_t v) { return scPatchWithBits(w, at, n, v); }
uint64_t copyWord(uint32_t from, uint32_t to) { return set(set(kScGsCopyWord, 0, 8, from), 40, 8, to); }

static_assert(std::size(kScTexcoordT1) == 23 && std::size(kScTexcoordT2) == 19 &&
              std::size(kScTexcoordT3) == 25);
static_assert(std::size(kScConvertSigned8) == 10 && std::size(kScConvertSigned16) == 10 &&
              std::size(kScConvertScaleBias) == 4 && std::size(kScConvertScale) == 2 &&
              std::size(kScConvertFixedScale) == 3);
static_assert(scAttributeConversionWords(0xFFFF) == 1 + 4 + 3 + 3);
static_assert(scAttributeConversionWords(0x0054) == 10 + 4 + 3);

class GeometryPatch : public StagePatch {
 protected:
  void SetUp() override {
    StagePatch::SetUp();
    vertexState.currentVariant = &vertexVariant;
    context.vertexState = &vertexState;
  }
  // A base geometry program longer than its final word.
  void geometry(uint32_t flags) {
    program(kScProgramGeometry, 0x0400, {kPlain, kPlain, kPlain, kJump});
    state->handoverFlags = flags;
  }
  void vertexOutput(uint32_t reg, uint32_t components) {
    for (uint32_t k = 0; k < 4; ++k)
      if (components >> k & 1)
        vertexVariant.outputSignature[reg][k] = scSignatureEntry(kScSignatureUsed, 5, reg, 4 * reg + k);
    vertexVariant.outputMask[0] |= 1u << reg;
  }
  ScCompileState vertexState{};
  ScCompiledShader vertexVariant{};
};

// Pass-through A: the copy words of each vertex, its own end word, and the
// count holds only the written words, whatever the base program's length.
TEST_F(GeometryPatch, PassThroughA) {
  for (uint32_t primitive : {6u, 3u}) {
    SCOPED_TRACE(primitive);
    geometry(1u << 3);
    state->geometryInputPrimitive = primitive;
    vertexOutput(0, 0xF);
    vertexOutput(2, 0x3);
    vertexVariant.c3 = 2;
    vertexVariant.specialOutputPairs[0] = 0x8003;
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    ASSERT_EQ(state->patchState.mask, 2u);
    ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
    std::vector<uint64_t> expected;
    if (primitive == 6)
      expected = {copyWord(4, 0), copyWord(5, 1), kScEmitWord, copyWord(8, 0), copyWord(9, 1)};
    else
      expected = {kScEmitWord,    copyWord(8, 0),  copyWord(9, 1), kScEmitWord,
                  copyWord(16, 0), copyWord(17, 1)};
    for (uint64_t w : {kScEmitWord, kScGsFmulWord, kScEndWord, kScEndWord}) expected.push_back(w);
    EXPECT_EQ(result(), expected);
    EXPECT_EQ(state->inputTable.registerCount, 2u);
    EXPECT_EQ(state->inputTable.entries[2][0].location, 1u);
    EXPECT_EQ(dest->outputSignature[2][1].usage, 5u);
    EXPECT_EQ(dest->specialOutputPairs[0], 0x8003u);
    EXPECT_EQ(dest->c1, 1u);
    EXPECT_EQ(dest->c4, (3u * 4 + 8) / 4);
    stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
    dest->code = nullptr;
  }
}

// Pass-through B: per vertex a load per register, the pixel shader's
// system input through the first free register, four outputs per register
// and the end bit on each vertex's last.
TEST_F(GeometryPatch, PassThroughB) {
  geometry(1u << 4);
  state->geometryInputVertices = 2;
  vertexOutput(0, 0xF);
  vertexOutput(1, 0x3);
  ScCompileState pixelState{};
  ScCompiledShader pixelVariant{};
  pixelState.currentVariant = &pixelVariant;
  pixelVariant.specialOutputs[kScSystemInputRecord] = {1, 6, 1};
  pixelVariant.inputSignature[6][1] = scSignatureEntry(kScSignatureUsed, 32, 0, 25);
  context.pixelState = &pixelState;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  const std::vector<uint64_t> w = result();
  // 2 x 2 loads, 2 system-value loads, 2 x 3 registers x 4 outputs, end.
  ASSERT_EQ(w.size(), 4u + 2 + 24 + 1);
  const uint32_t aligned = 12;  // 8 slots and the system input's four
  EXPECT_EQ(w[0], set(set(kScIldWord, 0, 8, 0), 60, 2, 3));
  EXPECT_EQ(w[1], set(set(set(kScIldWord, 0, 8, 1), 40, 8, 4), 60, 2, 1));
  EXPECT_EQ(w[2], set(set(set(kScIldWord, 0, 8, 0), 12, 8, 1), 40, 8, aligned) | 3ull << 60);
  EXPECT_EQ(w[5], set(set(kScIldSgvWord, 0, 8, 2), 40, 8, aligned + 9));
  EXPECT_EQ(w[6], set(kScEmitWord, 12, 16, 16 + 1));
  EXPECT_EQ(w[17], set(set(kScEmitWord, 12, 16, 2 * 1024 + 16 + 8), 0, 8, 11) | 1ull << 17);
  EXPECT_EQ(w[18], set(set(kScEmitWord, 12, 16, 16 + 1), 0, 8, aligned));
  EXPECT_EQ(w[29] >> 17 & 1, 1u);
  EXPECT_EQ(w[30], kScEndWord);
  EXPECT_EQ(dest->specialOutputs[kScSystemInputRecord].reg, 2u);
  EXPECT_EQ(dest->outputSignature[2][1].usage, 32u);
  EXPECT_EQ(dest->c3, 2u);
  EXPECT_EQ(dest->c4, (3u * 8 + 12) / 4);
}

// No input vertices: no code but the end word. Register numbers beyond
// eight bits and an input primitive beyond six vertices fail.
TEST_F(GeometryPatch, PassThroughBLimits) {
  geometry(1u << 5);
  vertexOutput(0, 1);
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(result(), std::vector<uint64_t>{kScEndWord});
  stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
  dest->code = nullptr;
  for (uint32_t r = 0; r < 32; ++r) vertexOutput(r, 0xF);
  state->geometryInputVertices = 6;
  state->currentVariant = base.get();
  EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
  state->geometryInputVertices = 7;
  ASSERT_EQ(state->currentVariant, base.get());
  EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
  EXPECT_EQ(dest->code, nullptr);
}

// The vertex shader's output layout adopted: the code as compiled.
TEST_F(GeometryPatch, CopiesVertexOutputs) {
  geometry(1u << 6);
  vertexOutput(1, 0x1);
  vertexOutput(3, 0xF);
  vertexVariant.c3 = 3;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  ASSERT_EQ(state->patchState.mask, 0x10u);
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(result(), (std::vector<uint64_t>{kPlain, kPlain, kPlain, kScEndWord}));
  EXPECT_EQ(dest->outputMask[0], 0xAu);
  EXPECT_EQ(dest->outputSignature[3][2].location, 14u);
  EXPECT_EQ(dest->outputCount, 16u);
  EXPECT_EQ(dest->c1, 4u);
  EXPECT_EQ(dest->c3, 3u);
}

// A generated program decodes to its rows; the base program's branches do
// not reach into it.
TEST_F(GeometryPatch, GeneratedProgramDecodes) {
  geometry(1u << 3);
  state->exitCount = 2;
  state->exitJumpAddress = 1;
  vertexOutput(0, 0xF);
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(w[1], copyWord(8, 0)) << "not turned into the exit branch";
  std::string rows;
  for (const uint64_t& word : w) {
    char line[512];
    scListHwWord(nullptr, &word, line, sizeof line, 0, kScProgramGeometry << 16 | 0x400);
    rows += line;
    rows += '\n';
  }
  for (const char* name : {"EMIT", "FMUL", "JUMP"})
    EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << rows;
}

}  // namespace
