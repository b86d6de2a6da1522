// Interpolated inputs of compiled pixel programs: the components the
// program reads are used, interpolated and laid out, and their reader lists
// name the interpolation words (and the multiplies that correct them), so
// the pixel hand-over can make a colour input constant for flat shading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hw_word.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/stage_patch.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kIntpLinear = 0x1401, kIntpCentroid = 0x1402, kFmul = 0x0801;
constexpr uint32_t kUsageTexCoord = 5, kUsageColour = 10;

constexpr const char* kPs20 =
    "ps_2_0\n"
    "dcl v0\n"
    "dcl t0\n"
    "mul r0, v0, t0\n"
    "mov oC0, r0\n";
constexpr const char* kPs30 =
    "ps_3_0\n"
    "dcl_color v0\n"
    "dcl_texcoord0 v1\n"
    "mul r0, v0, v1\n"
    "mov oC0, r0\n";

struct Compiled {
  qmtest::ScTestCompile c;
  std::unique_ptr<ScCompiledShader> shader = std::make_unique<ScCompiledShader>();
  int32_t status = -1;
  explicit Compiled(const char* text) : c(0xFFFF0200) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.state->versionWord = tokens.at(0);
    status = c.compileTokens(tokens, shader.get());
  }
  ~Compiled() { c.releaseCompile(shader.get()); }
  std::vector<uint64_t> words() const {
    const auto* w = reinterpret_cast<const uint64_t*>(shader->code);
    return w ? std::vector<uint64_t>(w, w + shader->codeLength / 8) : std::vector<uint64_t>{};
  }
  const ScSignatureEntry& input(uint32_t reg, uint32_t k) const {
    return c.state->inputTable.entries[reg][k];
  }
};

std::vector<uint32_t> readers(const ScSignatureEntry& e) {
  std::vector<uint32_t> out;
  for (const ScSignatureRef* r = e.refs1; r && out.size() < 64; r = r->next) out.push_back(r->wordIndex);
  for (const ScSignatureRef* r = e.refs2; r && out.size() < 64; r = r->next) out.push_back(r->wordIndex);
  return out;
}

struct Program {
  const char* text;
  uint32_t colour, texcoord;  // their input registers
  uint32_t colourWord;        // how the colour is interpolated
};
constexpr Program kPrograms[] = {{kPs20, 0, 2, kIntpCentroid}, {kPs30, 0, 1, kIntpLinear}};

// Every component the program reads is used and interpolated at all, laid
// out in entry order (colour in vec4 0, coordinate in vec4 1), and read by
// exactly one interpolation word that names its laid-out register, plus the
// multiply that corrects it for perspective.
TEST(PixelInputsCompile, ReadComponentsAreUsedInterpolatedLaidOutAndListed) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.text);
    Compiled r(p.text);
    ASSERT_GE(r.status, 0);
    const std::vector<uint64_t> w = r.words();
    struct Input {
      uint32_t reg, usage, vec4, word;
    } inputs[] = {{p.colour, kUsageColour, 0, p.colourWord},
                  {p.texcoord, kUsageTexCoord, 1, kIntpLinear}};
    for (const Input& in : inputs) {
      for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "register " << in.reg << " component " << k);
        const ScSignatureEntry& e = r.input(in.reg, k);
        EXPECT_TRUE(e.flags & kScSignatureUsed);
        EXPECT_EQ(e.usage, in.usage);
        EXPECT_EQ(e.interpolation & 1, 1u);
        EXPECT_EQ(e.location, 4 * in.vec4 + k);
        uint32_t interpolations = 0, multiplies = 0;
        for (uint32_t at : readers(e)) {
          ASSERT_LT(at, w.size());
          const uint32_t key = hwword::opcodeKey(w[at]);
          if (key == in.word) {
            ++interpolations;
            EXPECT_EQ(hwword::sourceAReg(w[at]), in.vec4) << "the word names the input's register";
            EXPECT_EQ(hwword::repeatCode(w[at]), 3u) << "one word reads all four components";
          } else {
            EXPECT_EQ(key, kFmul) << std::hex << w[at];
            ++multiplies;
          }
        }
        EXPECT_EQ(interpolations, 1u);
        EXPECT_EQ(multiplies, 1u);
      }
    }
    // Two input vec4s, and the interpolated w of register 32 behind them.
    EXPECT_EQ(r.c.state->inputTable.registerCount, 12u);
    const uint32_t w32 = p.colourWord == kIntpCentroid ? 1 : 0;  // the w of the colour's mode
    EXPECT_TRUE(r.input(32, w32).flags & kScSignatureUsed);
    EXPECT_EQ(r.input(32, w32).location, 8 + w32);
  }
}

// Interpolation bit 0 follows the word that reads the input: a constant
// input keeps it clear, so the pixel hand-over leaves it alone; an input
// interpolated without perspective has it, though nothing corrects it.
TEST(PixelInputsCompile, InterpolationBitFollowsTheInterpolationWord) {
  Compiled r(
      "ps_4_0\n"
      "dcl_input_ps constant v1.xyzw\n"
      "dcl_input_ps linear_noperspective v2.xyzw\n"
      "dcl_output o0.xyzw\n"
      "mul o0.xyzw, v1.xyzw, v2.xyzw\n"
      "ret\n");
  ASSERT_GE(r.status, 0);
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(r.input(1, k).flags & kScSignatureUsed);
    EXPECT_TRUE(r.input(2, k).flags & kScSignatureUsed);
    EXPECT_EQ(r.input(1, k).interpolation, 0u);
    EXPECT_EQ(r.input(2, k).interpolation, 1u);
    EXPECT_EQ(readers(r.input(1, k)).size(), 1u);
    EXPECT_EQ(readers(r.input(2, k)).size(), 1u);
  }
  EXPECT_FALSE(r.input(32, 0).flags & kScSignatureUsed) << "no perspective correction";
}

// Flat shading (pixel key shade mode 1) through the stage patch: the colour's
// interpolation word and its corrections become moves of the constant value,
// the coordinate stays interpolated.
TEST(PixelInputsCompile, FlatShadingMakesTheColourConstant) {
  Compiled r(kPs20);
  ASSERT_GE(r.status, 0);
  const std::vector<uint64_t> base = r.words();
  ScCompiledShader previous{};
  previous.outputSignature[3][0] = scSignatureEntry(kScSignatureUsed, kUsageColour, 0, 0);
  previous.outputSignature[5][0] = scSignatureEntry(kScSignatureUsed, kUsageTexCoord, 0, 0);
  ScCompileState vertex{};
  vertex.currentVariant = &previous;
  ScPixelStageKey key{};
  key.fixedFunction = 1u << 4;
  auto variant = std::make_unique<ScCompiledShader>();
  ScStagePatchContext context{};
  context.host = &r.c.host;
  context.vertexState = &vertex;
  context.pixelState = r.c.state.get();
  context.pixelKey = &key;
  context.pixelEffectiveKey = &r.c.state->effectiveKey.pixel;
  context.destination = variant.get();
  r.c.state->currentVariant = r.shader.get();
  ASSERT_TRUE(scComputeStagePatchMask(&context, r.c.state.get()));
  ASSERT_EQ(scFinalizeStageCode(&context, r.c.state.get()), 0);
  const auto* out = reinterpret_cast<const uint64_t*>(variant->code);
  ASSERT_NE(out, nullptr);
  const std::vector<uint32_t> colourReaders = readers(r.input(0, 0));
  const std::vector<uint32_t> texReaders = readers(r.input(2, 0));
  ASSERT_EQ(colourReaders.size(), 2u);
  ASSERT_EQ(texReaders.size(), 2u);
  for (uint32_t at : colourReaders) {
    SCOPED_TRACE(at);
    EXPECT_EQ(scWordOperation(out[at]), 0xC04u) << std::hex << out[at];
    EXPECT_EQ(hwword::bits(out[at], 12, 8), 0xF0u);
    EXPECT_EQ(hwword::bits(out[at], 20, 2), 2u);
    EXPECT_EQ(hwword::bits(out[at], 0, 8), hwword::bits(base[at], 0, 8)) << "reads what the word read";
  }
  for (uint32_t at : texReaders) EXPECT_EQ(out[at], base[at]);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(variant->inputSignature[0][k].interpolation & 4, 0u) << k;
    EXPECT_EQ(variant->inputSignature[2][k].interpolation & 4, 4u) << k;
  }
  r.c.host.free(const_cast<uint8_t*>(variant->code));
  r.c.host.free(r.c.state->workBuffer);
  r.c.state->workBuffer = nullptr;
}

}  // namespace
