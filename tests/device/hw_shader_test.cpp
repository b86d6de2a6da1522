// Hardware shader objects built from token programs in a real context: the
// object and its compile state in one allocation, variant 0 under the
// stage's current key with the compiled code, the stage buffer record, the
// serial numbers, and failures that leave nothing behind.
#include "device/hw_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "device/hwcontext.h"
#include "device/token_writer.h"
#include "shaderbackend/stage_patch.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "hwlayer/fences.h"
#include "hwlayer/stage_registers.h"
#include "direct_compile.h"
#include "platform/containers.h"
#include "shader_tokens.h"

namespace {

using Create = uint32_t (*)(HwContext*, const uint32_t*, uint32_t, HwShader**);

class HwShaderObjects : public qmtest::CurrentContextTest {
 protected:
};

ScCompiledShader* variant0(HwShader* s) {
  return static_cast<ScCompiledShader*>(__glQ7ArrayElement(s->variants, 0));
}

using qmtest::codeDwords;

TEST_F(HwShaderObjects, EachStageCompilesVariantZeroUnderItsKeyAndMakesItsStageRecord) {
  struct Case {
    const char* stage;
    Create create;
    uint32_t version;
    uint8_t* key;
    uint32_t keyBytes;
    uint32_t recordType, recordLength;
    const uint8_t* (*area)(const ScCompiledShader*);  // the stage's key area of a variant
  };
  HwProgramState& p = hwc_->program;
  const Case cases[] = {
      {"vertex", __glQ7ExcCreateVertexShader, qmtest::kVertexVersion20, p.vertexVariantKey,
       sizeof p.vertexVariantKey, 0xFFF9, 12,
       [](const ScCompiledShader* v) -> const uint8_t* { return v->vertexKey; }},
      {"geometry", __glQ7ExcCreateGeometryShader, qmtest::kGeometryVersion40,
       p.geometryVariantKey, sizeof p.geometryVariantKey, 0xFFF9, 12,
       [](const ScCompiledShader* v) -> const uint8_t* { return v->geometryKey; }},
      {"fragment", __glQ7ExcCreateFragmentShader, qmtest::kPixelVersion14, p.fragmentVariantKey,
       sizeof p.fragmentVariantKey, 0xFFF8, 48,
       [](const ScCompiledShader* v) -> const uint8_t* { return v->pixelKey; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    for (uint32_t i = 0; i < c.keyBytes; ++i) c.key[i] = uint8_t(i * 7 + 1);
    const int objects = qmStandinObjectCount();
    const std::vector<uint32_t> tokens = qmtest::programOf(c.version);
    const qmtest::DirectCompile direct = qmtest::compileDirect(&hwc_->compileHost, tokens);
    ASSERT_GE(direct.status, 0);
    ASSERT_FALSE(direct.code.empty());
    HwShader* s = reinterpret_cast<HwShader*>(1);
    ASSERT_EQ(c.create(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &s), 1u);
    ASSERT_NE(s, nullptr);

    ScCompileState* state = s->compileState;
    EXPECT_EQ(static_cast<void*>(state), static_cast<void*>(s + 1));
    EXPECT_EQ(state->versionWord, c.version);
    EXPECT_EQ(state->registerCountT, direct.registersT);
    EXPECT_EQ(state->registerCountU, direct.registersU);
    EXPECT_EQ(s->currentVariant, -1);
    ASSERT_NE(s->variants, nullptr);
    EXPECT_EQ(__glQ7ArrayCount(s->variants), 1u);
    // Geometry variants are found under the key and a fingerprint (0 for
    // variant 0) of the vertex outputs a generated program was written from.
    const bool geometry = std::string(c.stage) == "geometry";
    EXPECT_EQ(s->variants->keySize, geometry ? kScGeometryLookupKeyBytes : c.keyBytes);
    std::vector<uint8_t> lookup(s->variants->keySize, 0);
    std::memcpy(lookup.data(), c.key, c.keyBytes);
    // The current key finds variant 0.
    uint32_t index = 99;
    EXPECT_EQ(__glQ7ArrayLookup(s->variants, lookup.data(), &index), kKeyedArrayFound);
    __glQ7ArrayUnlock(s->variants);
    EXPECT_EQ(index, 0u);
    ScCompiledShader* v = variant0(s);
    EXPECT_EQ(state->currentVariant, v);
    EXPECT_EQ(std::memcmp(c.area(v), c.key, c.keyBytes), 0);
    EXPECT_EQ(v->programType, c.version >> 16);
    EXPECT_EQ(v->id, s->serial);
    EXPECT_EQ(v->idNext, 0u);
    EXPECT_EQ(codeDwords(v), direct.code)
        << qmtest::listWords(codeDwords(v), c.version) << "direct:\n"
        << qmtest::listWords(direct.code, c.version);

    // Stage record 0: its header and a buffer in video memory.
    ASSERT_NE(s->stageRecords.records, nullptr);
    EXPECT_EQ(__glQ7ArrayCount(s->stageRecords.records), 1u);
    auto* buffer = reinterpret_cast<CilShaderBuffer*>(
        static_cast<uint8_t*>(__glQ7ArrayElement(s->stageRecords.records, 0)) + 8);
    EXPECT_EQ(*static_cast<uint32_t*>(__glQ7ArrayElement(s->stageRecords.records, 0)), 0u);
    EXPECT_EQ(buffer->programType, c.recordType);
    EXPECT_EQ(buffer->id, 0u);
    EXPECT_EQ(buffer->length, c.recordLength);
    EXPECT_NE(buffer->memory.allocation, nullptr);
    EXPECT_GT(qmStandinObjectCount(), objects);

    // The code upload waits in the command buffer; its submission hands the
    // buffers the destroy released back.
    __glQ7ExcDestroyShader(hwc_, s);
    cilFlushAndSync(&hwc_->head.device, 0);
    EXPECT_EQ(qmStandinObjectCount(), objects);
  }
  __glQ7ExcDestroyShader(hwc_, nullptr);  // ignored
}

// The declarations fill the variant's signature: the outputs of a vertex
// program, the inputs of a pixel program, each component with its usage and
// index, as the back end gives them for the same tokens.
TEST_F(HwShaderObjects, TheDeclarationsFillTheVariantsSignatures) {
  using qmtest::sm3::kColor;
  using qmtest::sm3::kTexCoord;
  struct Case {
    const char* stage;
    Create create;
    std::vector<qmtest::OutputDecl> decls;
    bool outputs;
  };
  const Case cases[] = {
      {"vertex outputs", __glQ7ExcCreateVertexShader, {{5, 0x2, kTexCoord, 2}, {3, 0xF, kColor, 1}}, true},
      {"pixel inputs", __glQ7ExcCreateFragmentShader, {{3, 0xF, kTexCoord, 2}, {1, 0xF, kColor, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const std::vector<qmtest::OutputDecl>& decls = c.decls;
    const std::vector<uint32_t> tokens =
        c.outputs ? qmtest::vertexOutputsProgram(decls) : qmtest::pixelInputsProgram(decls);
    const qmtest::DirectCompile direct = qmtest::compileDirect(&hwc_->compileHost, tokens);
    ASSERT_GE(direct.status, 0);
    HwShader* s = nullptr;
    ASSERT_EQ(c.create(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &s), 1u);
    const ScCompiledShader* v = variant0(s);
    auto table = [&](const ScCompiledShader* x) { return c.outputs ? x->outputSignature : x->inputSignature; };
    for (const qmtest::OutputDecl& d : decls)
      for (uint32_t k = 0; k < kScComponents; ++k) {
        SCOPED_TRACE(d.reg * 4 + k);
        const ScSignatureEntry& e = table(v)[d.reg][k];
        const ScSignatureEntry& want = table(direct.variant.get())[d.reg][k];
        EXPECT_EQ(std::vector<uint32_t>({e.flags, e.usage, e.usageIndex, e.location}),
                  std::vector<uint32_t>({want.flags, want.usage, want.usageIndex, want.location}));
        if (d.mask >> k & 1) {
          EXPECT_EQ(e.usage, d.usage);
          EXPECT_EQ(e.usageIndex, d.index);
          EXPECT_TRUE(e.flags & kScSignatureDeclared);
          if (c.outputs) {
            EXPECT_TRUE(e.flags & kScSignatureUsed);
          }
        } else {
          // The rest of a written output register is exported too.
          EXPECT_FALSE(e.flags & kScSignatureDeclared);
        }
      }
    __glQ7ExcDestroyShader(hwc_, s);
  }
}

TEST_F(HwShaderObjects, ShadersOfAStageGetConsecutiveSerials) {
  const std::vector<uint32_t> tokens = qmtest::pixelProgram14();
  HwShader* a = nullptr;
  HwShader* b = nullptr;
  ASSERT_EQ(__glQ7ExcCreateFragmentShader(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &a), 1u);
  ASSERT_EQ(__glQ7ExcCreateFragmentShader(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &b), 1u);
  EXPECT_EQ(b->serial, a->serial + 1);
  EXPECT_EQ(variant0(b)->id, b->serial);
  __glQ7ExcDestroyShader(hwc_, a);
  __glQ7ExcDestroyShader(hwc_, b);
}

// A refused program and a failed buffer allocation both end with no object,
// null through the out pointer, and no buffer object left (leaks of host
// memory show under the sanitizers).
TEST_F(HwShaderObjects, FailuresLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    const char* failFunction;
  };
  using namespace qmtest::sm3;
  std::vector<uint32_t> unknownVersion = qmtest::vertexProgram20();
  unknownVersion[0] = 0x12340200;
  std::vector<uint32_t> overlong = qmtest::vertexProgram20();
  overlong.insert(overlong.begin() + 1, 0xFFFEu | 40u << 16);  // the comment runs past the tokens
  std::vector<uint32_t> cutOff = qmtest::vertexProgram20();
  cutOff.back() = kMov | 5u << 24;  // five parameters, none left
  auto declaring = [](uint32_t type, uint32_t reg) {
    return Program(qmtest::kVertexVersion30)
        .dcl(usage(kPosition, 0), dst(kInput, 0))
        .dcl(usage(kTexCoord, 0), dst(type, reg))
        .op(kMov, {dst(kOutput, 0), src(kInput, 0)})
        .finish();
  };
  const Case cases[] = {
      {"unknown version", unknownVersion, nullptr},
      {"comment past the end", overlong, nullptr},
      {"instruction past the end", cutOff, nullptr},
      {"too short", {}, nullptr},
      {"output register out of range", declaring(kOutput, 40), nullptr},
      {"input register out of range", declaring(kInput, 40), nullptr},
      {"stage buffer allocation", qmtest::vertexProgram20(), "qm_bo_create_resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int objects = qmStandinObjectCount();
    if (c.failFunction) qmStandinFailNext(c.failFunction, 1);
    HwShader* s = reinterpret_cast<HwShader*>(1);
    EXPECT_EQ(__glQ7ExcCreateVertexShader(hwc_, c.tokens.data(), qmtest::tokenBytes(c.tokens), &s),
              0u);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(qmStandinObjectCount(), objects);
    qmStandinFailNext(c.failFunction ? c.failFunction : "qm_bo_create_resource", 0);
  }
}

// The length compiled is the writer's two byte counts added.
TEST_F(HwShaderObjects, AWritersTokensCompileByItsKind) {
  struct Case {
    uint32_t kind, major, minor, programType;
  };
  for (const Case& c : {Case{2, 2, 0, 0xFFFE}, Case{3, 1, 4, 0xFFFF}, Case{5, 2, 0, 0xFFFF}}) {
    SCOPED_TRACE(c.kind);
    TokenProgramWriter w{};
    uint32_t* area = __glQ7ExcBeginTokenProgram(gc_, hwc_, &w, c.major, c.minor, c.kind, 0);
    ASSERT_NE(area, nullptr);
    const std::vector<uint32_t> tokens = qmtest::programOf(w.versionToken);
    ASSERT_FALSE(tokens.empty());
    const qmtest::DirectCompile direct = qmtest::compileDirect(&hwc_->compileHost, tokens);
    ASSERT_GE(direct.status, 0);
    std::memcpy(area, tokens.data(), qmtest::tokenBytes(tokens));
    w.declarationBytes = 8;
    w.instructionBytes = qmtest::tokenBytes(tokens) - 8;
    TokenProgramHolder holder{reinterpret_cast<HwShader*>(1)};
    __glQ7ExcCompileTokenProgram(hwc_, &w, &holder);
    ASSERT_NE(holder.shader, nullptr);
    EXPECT_EQ(holder.shader->compileState->versionWord >> 16, c.programType);
    ScCompiledShader* v = variant0(holder.shader);
    EXPECT_EQ(codeDwords(v), direct.code);
    __glQ7ExcDestroyShader(hwc_, holder.shader);

    // A writer whose tokens the back end refuses leaves the holder empty.
    area[0] = 0;
    __glQ7ExcCompileTokenProgram(hwc_, &w, &holder);
    EXPECT_EQ(holder.shader, nullptr);
    gc_->imports.free(gc_, w.buffer);
  }
}

// Contexts on several threads take serials at once: every number is handed
// out once, and each stage counts on its own.
TEST(HwShaderSerials, ThreadsTakeEachNumberOnce) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<uint32_t>> vertex(kThreads), fragment(kThreads);
  const uint32_t geometryBefore = __glQ7ExcNextGeometryShaderId();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        vertex[t].push_back(__glQ7ExcNextVertexShaderId());
        fragment[t].push_back(__glQ7ExcNextFragmentShaderId());
      }
    });
  for (std::thread& t : threads) t.join();
  for (const auto* taken : {&vertex, &fragment}) {
    std::set<uint32_t> all;
    for (const auto& list : *taken) {
      for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
      all.insert(list.begin(), list.end());
    }
    ASSERT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*all.rbegin() - *all.begin(), uint32_t(kThreads * kEach - 1));
  }
  EXPECT_EQ(__glQ7ExcNextGeometryShaderId(), geometryBefore + 1);
}

}  // namespace
