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

  // The texture-coordinate program, built word by word from the words its
  // steps name: registers of the vertices at 4 x rank + 4a x vertex, the
  // templates moved up to e = 12a, one coordinate set rewritten per call.
  static constexpr uint64_t kIld = 0x0044000001000000ull;
  static constexpr uint64_t kIldIv = 0x0044000201000000ull;
  // A geometry program whose pixel shader samples.
  void texcoord() {
    geometry(0);
    pixelState.samplerUsedMask = 1;
    context.pixelState = &pixelState;
  }
  void output(uint32_t reg, uint32_t components, uint32_t usage, uint32_t index) {
    vertexOutput(reg, components);
    for (ScSignatureEntry &e : vertexVariant.outputSignature[reg])
      e.usage = usage, e.usageIndex = index;
  }
  static uint64_t load(uint64_t w, uint32_t input, uint32_t vertex, uint32_t dest) {
    return set(set(set(set(w, 0, 8, input), 12, 8, vertex), 40, 8, dest), 60, 2, 3);
  }
  template <size_t N>
  static void moved(std::vector<uint64_t> &out, const uint64_t (&t)[N], uint32_t high,
                    uint32_t delta) {
    std::vector<uint64_t> w(t, t + N);
    scRenumberTemplateRegisters(w.data(), w.data() + N, 0, high, int32_t(delta));
    out.insert(out.end(), w.begin(), w.end());
  }
  // Steps 1-3 for copied registers `regs` with the position in `position`.
  static std::vector<uint64_t> head(const std::vector<uint32_t> &regs, uint32_t position) {
    const uint32_t a = uint32_t(regs.size()), e = 12 * a;
    std::vector<uint64_t> w;
    for (uint32_t r = 0; r < a; ++r)
      for (uint32_t v = 0; v < 3; ++v) w.push_back(load(kIld, regs[r], v, 4 * r + 4 * a * v));
    w.push_back(load(kIld, position, 0, e + 4));
    w.push_back(load(kIld, position, 1, e + 8));
    moved(w, kScTexcoordT1, 10, e);
    w.push_back(load(kIldIv, position, e + 3, e + 4));
    w.push_back(load(kIld, position, 2, e + 8));
    moved(w, kScTexcoordT2, 10, e);
    w.push_back(set(0x007C000000000001ull, 40, 8, e + 4));
    w.push_back(set(0x007C000000000003ull, 40, 8, e + 5));
    for (uint32_t x : {e, e + 1}) {
      w.push_back(
          set(set(set(0x0020008400000000ull, 40, 8, x), 0, 8, x == e ? e + 3 : e), 12, 8, e + 4));
      w.push_back(set(set(0x0022018A48008004ull, 0, 8, x), 12, 8, e + 5));
      w.push_back(set(0x08FC000000000000ull, 40, 8, x));
    }
    return w;
  }
  // One coordinate set of input register b at slot `slot`, components `l`.
  static std::vector<uint64_t> replacement(uint32_t b, uint32_t slot, uint32_t a,
                                           const std::vector<uint32_t> &l) {
    const uint32_t g = 12 * a;
    std::vector<uint64_t> w;
    w.push_back(load(kIldIv, b, g + 3, g + 12));
    w.push_back(load(kIldIv, b, g, g + 16));
    w.push_back(load(kIldIv, b, g + 1, g + 20));
    for (uint32_t pass = 0; pass < 2; ++pass) {
      const size_t at = w.size();
      moved(w, kScTexcoordT3, 20, g + 24);
      w[at] = set(w[at], 0, 8, g + 12);
      w[at + 1] = set(w[at + 1], 0, 8, g + 16 + 4 * pass);
      for (uint32_t c : l) {
        const uint32_t d = g + 16 + 4 * pass + c;
        w.push_back(set(set(set(0x0020000000000000ull, 40, 8, d), 0, 8, d), 12, 8, g + 32 + c));
      }
    }
    for (uint32_t pass = 0; pass < 2; ++pass) {
      w.push_back(set(0x007C000000000000ull, 40, 8, g + 7) | 4 * a);
      w.push_back(
          set(set(set(set(0x0010000000000000ull, 40, 8, g + 6), 0, 8, g + pass), 12, 8, g + 7), 32,
              8, g + 2));
      for (uint32_t c : l) {
        w.push_back(
            set(set(set(0x0030008400000000ull, 40, 8, g + 7), 0, 8, g + 6), 12, 10, slot + c));
        w.push_back(set(set(0x00310004002F0000ull, 40, 8, g + 7), 0, 8, g + 16 + 4 * pass + c));
      }
    }
    return w;
  }
  // Step 5: output registers `emitted` of each vertex, from ranks `ranks`.
  static std::vector<uint64_t> vertices(const std::vector<uint32_t> &emitted,
                                        const std::vector<uint32_t> &ranks, uint32_t a) {
    std::vector<uint64_t> w;
    for (uint32_t j = 0; j < 3; ++j) {
      for (size_t i = 0; i < emitted.size(); ++i)
        for (uint32_t k = 0; k < 4; ++k)
          w.push_back(
              set(set(set(0x03E2F00000011000ull, 8, 8, 0x10u << k), 16, 16, emitted[i] * 64 + 1), 0,
                  8, 4 * (ranks[i] + j * a) + k));
      w.back() |= 1ull << 17;
    }
    w.push_back(0x03E2F002002F02F0ull);
    w.push_back(kScEndWord);
    return w;
  }
  std::vector<uint64_t> build() {
    EXPECT_TRUE(scComputeStagePatchMask(&context, state.get()));
    EXPECT_EQ(state->patchState.mask, 1u);
    EXPECT_EQ(scFinalizeStageCode(&context, state.get()), 0);
    // The budget is what the program writes, with the end word.
    EXPECT_EQ(result().size(), state->patchState.budget);
    return result();
  }
  ScCompileState vertexState{};
  ScCompiledShader vertexVariant{};
  ScCompileState pixelState{};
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

// Position and one two-component coordinate set; the key's nibble picks
// which of its components are rewritten (none: no rewrite at all).
TEST_F(GeometryPatch, TexcoordReplacesSelectedComponents) {
  texcoord();
  struct Case {
    uint32_t nibble;
    std::vector<uint32_t> components;
  } cases[] = {{0x3, {0, 1}}, {0x2, {1}}, {0xC, {}}};
  output(0, 0xF, 0, 0);
  output(1, 0x3, 5, 0);
  vertexVariant.c3 = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nibble);
    geometryKey.texcoordReplace = 0xF0 | c.nibble;  // set 1 is not an input
    state->currentVariant = base.get();
    std::vector<uint64_t> want = head({0, 1}, 0);
    if (!c.components.empty()) {
      const std::vector<uint64_t> r = replacement(1, 4, 2, c.components);
      want.insert(want.end(), r.begin(), r.end());
    }
    const std::vector<uint64_t> v = vertices({0, 1}, {0, 1}, 2);
    want.insert(want.end(), v.begin(), v.end());
    const std::vector<uint64_t> got = build();
    EXPECT_EQ(got, want);
    // Spot words as the hardware reads them.
    ASSERT_GT(got.size(), 60u);
    EXPECT_EQ(got[1], 0x3044080001001000ull) << "register 0 of vertex 1 into 8";
    EXPECT_EQ(got[6], 0x30441C0001000000ull) << "position of vertex 0 into e + 4";
    EXPECT_EQ(got[31], 0x30441C020101B000ull) << "position of the vertex in e + 3";
    EXPECT_EQ(got[32], 0x3044200001002000ull) << "position of vertex 2 into e + 8";
    if (c.components == std::vector<uint32_t>{1}) {
      EXPECT_EQ(got[60], 0x304424020101B001ull) << "coordinate of the vertex in e + 3";
      EXPECT_EQ(got[88], 0x0020290000039029ull) << "FADD y of vertex 1";
      EXPECT_EQ(got[117], 0x00301F840000501Eull) << "IADDI slot 4 + y";
      EXPECT_EQ(got[118], 0x00311F04002F0029ull) << "FMOV y through e + 7";
    }
    EXPECT_EQ(state->inputTable.registerCount, 12u);
    EXPECT_EQ(state->inputTable.entries[1][0].location, 4u);
    EXPECT_EQ(dest->c1, 2u);
    EXPECT_EQ(dest->c3, 1u);
    // 12 x 1 + 44 numbers, or e + 40 when a set is rewritten.
    EXPECT_EQ(dest->c4, ((c.components.empty() ? 56u : 64u) + 3) / 4);
    stagepatch::hostFree(const_cast<uint8_t *>(dest->code));
    dest->code = nullptr;
  }
}

// A variant holding the texture-coordinate program fits only the vertex
// outputs it was written from: a change to what the program copies or
// reads of them makes it unfit; what it does not copy (the location of
// component 0, the code references) does not. Variants of other programs,
// or without the program, always fit.
TEST_F(GeometryPatch, TexcoordVariantFitsOnlyItsVertexOutputs) {
  texcoord();
  output(0, 0xF, 0, 0);
  output(1, 0x3, 5, 0);
  vertexVariant.c3 = 1;
  geometryKey.texcoordReplace = 0x3;
  build();
  ASSERT_TRUE(scStageVariantFits(&context, state.get(), dest.get()));
  const ScCompiledShader built = vertexVariant;
  struct Case {
    const char* name;
    void (*change)(ScCompiledShader&);
    bool fits;
  } cases[] = {
      {"unchanged", [](ScCompiledShader&) {}, true},
      {"component 0 location", [](ScCompiledShader& v) { v.outputSignature[1][0].location = 9; },
       true},
      {"another register", [](ScCompiledShader& v) {
         v.outputSignature[2][0] = v.outputSignature[1][0];
         v.outputSignature[1][0] = {};
         v.outputSignature[1][1] = {};
       }, false},
      {"another coordinate set",
       [](ScCompiledShader& v) { v.outputSignature[1][0].usageIndex = 1; }, false},
      {"one more component",
       [](ScCompiledShader& v) {
         v.outputSignature[1][2] = scSignatureEntry(kScSignatureUsed, 5, 0, 6);
       },
       false},
      {"component 1 location", [](ScCompiledShader& v) { v.outputSignature[1][1].location = 9; },
       false},
      {"interpolation",
       [](ScCompiledShader& v) { v.outputSignature[0][3].interpolation = 1; }, false},
      {"highest output", [](ScCompiledShader& v) { v.c3 = 4; }, false},
      {"clip distances", [](ScCompiledShader& v) { v.specialOutputPairs[0] = 0x8001; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vertexVariant = built;
    c.change(vertexVariant);
    EXPECT_EQ(scStageVariantFits(&context, state.get(), dest.get()), c.fits);
  }
  vertexVariant.c3 = 4;
  context.vertexState = nullptr;
  EXPECT_FALSE(scStageVariantFits(&context, state.get(), dest.get())) << "no vertex shader";
  context.vertexState = &vertexState;
  state->patchState.mask = 1u << 5;
  EXPECT_TRUE(scStageVariantFits(&context, state.get(), dest.get())) << "no generated program";
  state->patchState.mask = 1;
  state->versionWord = kScProgramPixel << 16 | 0x0300;
  EXPECT_TRUE(scStageVariantFits(&context, state.get(), dest.get())) << "not a geometry program";
}

// A set in components z-w, and the nibble a set's usage index reads: u
// for 0-7, u - 12 from 12 on, none for 8-11.
// The pass-through programs and the adopted layout read the vertex outputs
// too: a variant they wrote fits only the outputs it was written from (and
// pass-through B only the pixel shader's system input it passed on).
TEST_F(GeometryPatch, PassThroughVariantsFitOnlyTheirVertexOutputs) {
  ScCompileState pixelState{};
  ScCompiledShader pixelVariant{};
  pixelState.currentVariant = &pixelVariant;
  pixelVariant.specialOutputs[kScSystemInputRecord] = {1, 6, 1};
  pixelVariant.inputSignature[6][1] = scSignatureEntry(kScSignatureUsed, 32, 0, 25);
  struct Entry {
    const char* name;
    uint32_t flags;  // the hand-over flag that selects it
    uint32_t mask;
  };
  const Entry entries[] = {{"pass-through A", 1u << 3, 0x2},
                           {"pass-through B", 1u << 4, 0x4},
                           {"adopted outputs", 1u << 6, 0x10}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    vertexVariant = ScCompiledShader{};
    geometry(e.flags);
    state->geometryInputVertices = 3;
    state->geometryInputPrimitive = 3;
    context.pixelState = &pixelState;
    vertexOutput(0, 0xF);
    vertexOutput(2, 0x3);
    vertexVariant.c3 = 2;
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    ASSERT_EQ(state->patchState.mask, e.mask);
    ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
    EXPECT_NE(dest->sourceFingerprint, 0u);
    EXPECT_TRUE(scStageVariantFits(&context, state.get(), dest.get()));
    const ScCompiledShader built = vertexVariant;
    vertexVariant.outputSignature[2][2] = scSignatureEntry(kScSignatureUsed, 5, 2, 10);
    EXPECT_FALSE(scStageVariantFits(&context, state.get(), dest.get())) << "one more component";
    vertexVariant = built;
    vertexVariant.c3 = 3;
    EXPECT_FALSE(scStageVariantFits(&context, state.get(), dest.get())) << "highest output";
    vertexVariant = built;
    pixelVariant.inputSignature[6][1].usage = 33;
    EXPECT_EQ(scStageVariantFits(&context, state.get(), dest.get()), e.mask != 0x4)
        << "the pixel shader's system input matters to pass-through B only";
    pixelVariant.inputSignature[6][1].usage = 32;
    EXPECT_TRUE(scStageVariantFits(&context, state.get(), dest.get()));
    if (dest->code) stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
    dest->code = nullptr;
    state->currentVariant = base.get();
  }
}

TEST_F(GeometryPatch, TexcoordSetsAndNibbles) {
  texcoord();
  struct Case {
    uint32_t index, key;
    std::vector<uint32_t> components;
  } cases[] = {{1, 0x20, {3}}, {13, 0x10, {2}}, {12, 0x30, {}}, {9, 0xFFFFFFFF, {}}};
  output(0, 0xF, 0, 0);
  output(1, 0xC, 5, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    for (ScSignatureEntry &e : vertexVariant.outputSignature[1]) e.usageIndex = c.index;
    geometryKey.texcoordReplace = c.key;
    state->currentVariant = base.get();
    std::vector<uint64_t> want = head({0, 1}, 0);
    if (!c.components.empty()) {
      const std::vector<uint64_t> r = replacement(1, 4, 2, c.components);
      want.insert(want.end(), r.begin(), r.end());
    }
    const std::vector<uint64_t> v = vertices({0, 1}, {0, 1}, 2);
    want.insert(want.end(), v.begin(), v.end());
    EXPECT_EQ(build(), want);
    stagepatch::hostFree(const_cast<uint8_t *>(dest->code));
    dest->code = nullptr;
  }
}

// Gaps in the vertex outputs: a register without outputs is emitted from
// the next copied rank while one is left, and not after the last; the
// position found wherever it is; the longer base program's words are gone.
TEST_F(GeometryPatch, TexcoordSparseOutputs) {
  texcoord();
  output(2, 0xF, 5, 0);
  output(4, 0x7, 0, 0);
  geometryKey.texcoordReplace = 1u << 28;  // no set reads it: nothing rewritten
  std::vector<uint64_t> want = head({2, 4}, 4);
  const std::vector<uint64_t> v = vertices({0, 1, 2, 3, 4}, {0, 0, 0, 1, 1}, 2);
  want.insert(want.end(), v.begin(), v.end());
  EXPECT_EQ(build(), want);
  EXPECT_EQ(state->inputTable.entries[4][0].location, 4u);
  EXPECT_EQ(dest->c1, 5u) << "inputs up to the last copied register";
  EXPECT_EQ(dest->c4, (12u * 4 + 44 + 3) / 4);
}

// Without a position there is no vertex order to work out: no variant, the
// base stays.
TEST_F(GeometryPatch, TexcoordWithoutPositionFails) {
  texcoord();
  output(0, 0xF, 5, 0);
  geometryKey.texcoordReplace = 0xFFFFFFFF;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  const std::vector<uint64_t> before = code;
  EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
  EXPECT_EQ(dest->code, nullptr);
  EXPECT_EQ(state->currentVariant, base.get());
  EXPECT_EQ(code, before);
}

// A build whose generated program cannot be written leaves the compile
// state's input table and highest output as the base program has them, also
// when an earlier entry of the build rebuilt them: the vertex stage reads
// that table to know which of its outputs are consumed.
TEST_F(GeometryPatch, AFailedProgramLeavesTheInputTable) {
  ScCompileState pixelState{};
  ScCompiledShader pixelVariant{};
  pixelState.currentVariant = &pixelVariant;
  pixelState.samplerUsedMask = 1;
  struct Case {
    const char* name;
    uint32_t flags, vertices, registers;  // hand-over flags, input vertices, full outputs
    bool systemInput, position, texcoords;
  } cases[] = {
      {"texture coordinates without a position", 0, 0, 1, false, false, true},
      {"pass-through B, no register for the system input", 1u << 4, 3, 32, true, true, false},
      {"pass-through B, registers past eight bits", 1u << 4, 6, 32, false, true, false},
      {"texture coordinates written, pass-through B fails", 1u << 4, 3, 32, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vertexVariant = ScCompiledShader{};
    geometry(c.flags);
    state->geometryInputVertices = c.vertices;
    pixelVariant.specialOutputs[kScSystemInputRecord] = {c.systemInput ? 1u : 0u, 6, 1};
    pixelVariant.inputSignature[6][1] = scSignatureEntry(kScSignatureUsed, 32, 0, 25);
    context.pixelState = &pixelState;
    geometryKey.texcoordReplace = c.texcoords ? 0xFFFFFFFF : 0;
    for (uint32_t r = 0; r < c.registers; ++r) output(r, 0xF, c.position && r == 0 ? 0 : 5, r % 8);
    vertexVariant.c3 = c.registers - 1;
    // The base program reads input 20 alone.
    state->inputTable = ScSignatureTable{};
    state->inputTable.entries[20][0] = scSignatureEntry(kScSignatureUsed, 5, 3, 0);
    state->inputTable.registerCount = 1;
    state->inputTable.roundedCount = 4;
    state->highestOutput = 7;
    state->currentVariant = base.get();
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    ASSERT_EQ(state->patchState.mask & 0x5, (c.flags ? 0x4u : 0) | (c.texcoords ? 0x1u : 0));
    EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
    EXPECT_EQ(state->currentVariant, base.get());
    EXPECT_EQ(state->inputTable.registerCount, 1u);
    EXPECT_EQ(state->inputTable.roundedCount, 4u);
    EXPECT_EQ(state->highestOutput, 7u);
    for (uint32_t r = 0; r < kScInputRegisters; ++r)
      for (uint32_t k = 0; k < kScComponents; ++k) {
        const ScSignatureEntry& e = state->inputTable.entries[r][k];
        EXPECT_EQ(e.flags, r == 20 && k == 0 ? kScSignatureUsed : 0u) << r << "." << k;
        EXPECT_EQ(e.usage, r == 20 && k == 0 ? 5u : 0u) << r << "." << k;
      }
  }
}

// The budget follows the outputs and the sets rewritten: sixteen registers
// with fifteen full sets (beyond 839 words), a sparse layout whose emits
// run up to the last register, and a single set. Each builds and fills its
// budget exactly.
TEST_F(GeometryPatch, TexcoordBudgetCoversTheProgram) {
  struct Case {
    std::vector<uint32_t> sets;  // registers holding a full coordinate set
    uint32_t position, words;    // the position register; words written
  } cases[] = {
      // 48 loads, 46 position words, 8 index words, 15 x 81, 192 emits, CUT.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 15, 48 + 46 + 8 + 15 * 81 + 192 + 1},
      {{9}, 2, 6 + 46 + 8 + 81 + 120 + 1},
      {{0}, 1, 6 + 46 + 8 + 81 + 24 + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    vertexVariant = ScCompiledShader{};
    *dest = ScCompiledShader{};
    texcoord();
    output(c.position, 0xF, 0, 0);
    for (uint32_t r : c.sets) output(r, 0xF, 5, r % 8);
    geometryKey.texcoordReplace = 0xFFFFFFFF;
    EXPECT_EQ(scTexcoordGeometryProgramWords(&vertexVariant, 0xFFFFFFFF), c.words);
    const std::vector<uint64_t> w = build();
    ASSERT_EQ(w.size(), c.words + 1);
    EXPECT_EQ(w[w.size() - 2], kScGsCutWord);
    stagepatch::hostFree(const_cast<uint8_t *>(dest->code));
    dest->code = nullptr;
  }
  EXPECT_EQ(scTexcoordGeometryProgramWords(nullptr, 1), 0u);
}

// Through the whole build: the rows decode and the end word follows the
// CUT; two exits and a branch record of the base program leave no trace.
TEST_F(GeometryPatch, TexcoordDecodes) {
  texcoord();
  state->exitCount = 2;
  state->exitJumpAddress = 1;
  ScBranchRecord record{0, 3, 0, 0, {}, 0};
  state->branchTable = &record;
  state->branchCount = state->branchCapacity = 1;
  output(0, 0xF, 0, 0);
  output(1, 0x3, 5, 0);
  geometryKey.texcoordReplace = 3;
  const std::vector<uint64_t> w = build();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], load(kIld, 0, 0, 0)) << "not relocated as the base branch";
  EXPECT_EQ(w[w.size() - 2], 0x03E2F002002F02F0ull);
  EXPECT_EQ(w.back(), 0x03FEF00800000000ull);
  std::string rows;
  for (const uint64_t &word : w) {
    char line[512];
    scListHwWord(nullptr, &word, line, sizeof line, 0, kScProgramGeometry << 16 | 0x400);
    rows += line;
    rows += '\n';
  }
  for (const char *name : {"ILD_IV", "MOVIMM", "IADDI", "IMUL32", "FADD", "EMIT", "CUT", "JUMP"})
    EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << rows;
}

}  // namespace
