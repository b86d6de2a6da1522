// The check slots of texcoord, tex_c and the two four-sample filters through
// the translation, on both chip types: an instruction whose operands the
// check refuses ends the translation with the bad-program status before it
// is lowered (no lowering failure is recorded), and one it accepts still
// lowers into its lookup or its copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "int_lowering_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/lowering/sample_handlers.h"
#include "shaderbackend/lowering/sampling.h"
#include "shaderbackend/lowering/texture_ops.h"

namespace {

using namespace lowtest;

constexpr uint32_t kInput = 1, kFloatConst = 2, kTexture = 3, kColorOut = 8, kSampler = 10;
constexpr uint32_t kPs11 = 0xFFFF0101, kPs13 = 0xFFFF0103, kPs14 = 0xFFFF0104,
                   kPs30 = 0xFFFF0300, kSm5Pixel = 0xFFFF0500;
constexpr uint32_t kOpTexcoord = 0x40, kOpTexC = 0x71, kOpTexFlt4 = 0x73, kOpFilt4 = 0xf0;
constexpr uint32_t kSampC = 0x80230f14;

bool isSampling(const ScInstruction* n) {
  const uint32_t k = n->opcode & 0xFFFF;
  return k >= 0x0F00 && k <= 0x0FFF && k != 0x0FF0;
}

// One instruction in one phase of a compile on `chip`.
struct Translation : IlCompile {
  ScPhase phase{};
  Translation(uint32_t version, uint32_t chip) : IlCompile(version) {
    compile.host.chipFamily = chip;
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 32, state, 1), kScOk);
  }
  uint32_t translate() {
    phase.firstIl = state->firstIl;
    phase.lastIl = last;
    program->phases = &phase;
    state->phaseCount = 1;
    return scTranslateIl(&compile.host, state);
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (const ScInstruction* n = phase.first; n && out.size() < 1000; n = n->next)
      out.push_back(n->opcode);
    return out;
  }
  const ScInstruction* sampling() const {
    for (const ScInstruction* n = phase.first; n; n = n->next)
      if (isSampling(n)) return n;
    return nullptr;
  }
};

TEST(TextureChecks, RowsNameTheirChecks) {
  const struct {
    uint32_t op;
    ScCheckSlot check;
  } rows[] = {{kOpTexcoord, scCheckTexcoord},
              {kOpTexC, scCheckTexC},
              {kOpTexFlt4, scCheckTexFlt4PoW},
              {kOpFilt4, scCheckFilt4PoW}};
  for (const auto& r : rows) {
    const ScOpcodeInfo* row = scLookupOpcodeInfo(r.op);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->check, r.check) << std::hex << r.op;
  }
}

// What the translation does with each instruction: refused at check, or
// lowered into a lookup with sampling word `word`, into the texcoord write,
// or into nothing (texcoord from 2.0 on).
TEST(TextureChecks, RefusedAtTranslationOrLowered) {
  enum Expect { kRefused, kLookup, kCopy, kNothing };
  struct Case {
    const char* name;
    uint32_t version, op;
    ScIlDestOperand dest;
    std::vector<ScIlOperand> srcs;
    Expect expect;
    uint32_t word = 0;
  };
  const ScIlOperand t0 = reg(kTexture, 0, 0, 1, 2, 3), t1 = reg(kTexture, 1, 0, 1, 2, 3),
                    r2 = reg(kTemp, 2, 0, 1, 2, 3), r3 = reg(kTemp, 3, 0, 1, 2, 3),
                    s0 = reg(kSampler, 0, 0, 1, 2, 3), s1 = reg(kSampler, 1, 0, 1, 2, 3);
  const ScIlDestOperand tDest = dst(kTexture, 0, 0xF), rDest = rd(0, 0xF);
  const Case cases[] = {
      // texcoord / texcrd: t# destination below 1.4, r# from t# in 1.4.
      {"ps1.1 texcoord t0", kPs11, kOpTexcoord, tDest, {}, kCopy},
      {"ps1.3 texcoord t0", kPs13, kOpTexcoord, tDest, {}, kCopy},
      {"ps1.1 texcoord r0", kPs11, kOpTexcoord, rDest, {}, kRefused},
      {"ps1.4 texcrd r0, t1", kPs14, kOpTexcoord, rDest, {t1}, kCopy},
      {"ps1.4 texcrd t0, t1", kPs14, kOpTexcoord, tDest, {t1}, kRefused},
      {"ps1.4 texcrd r0, r2", kPs14, kOpTexcoord, rDest, {r2}, kRefused},
      {"ps2.0 texcoord r0, r2", 0xFFFF0200, kOpTexcoord, rDest, {r2}, kNothing},
      // tex_c: coordinates of a register type below 4.
      {"ps1.1 tex_c t0", kPs11, kOpTexC, tDest, {}, kLookup, kSampC},
      {"ps1.4 tex_c r0, t1", kPs14, kOpTexC, rDest, {t1}, kLookup, kSampC},
      {"ps1.4 tex_c r0, r2", kPs14, kOpTexC, rDest, {r2}, kLookup, kSampC},
      {"ps1.4 tex_c r0, v0", kPs14, kOpTexC, rDest, {reg(kInput, 0, 0, 1, 2, 3)}, kLookup,
       kSampC},
      {"ps1.4 tex_c r0, c1", kPs14, kOpTexC, rDest, {reg(kFloatConst, 1, 0, 1, 2, 3)}, kLookup,
       kSampC},
      {"ps1.4 tex_c r0, s0", kPs14, kOpTexC, rDest, {s0}, kRefused},
      {"ps1.4 tex_c r0, oC0", kPs14, kOpTexC, rDest, {reg(kColorOut, 0, 0, 1, 2, 3)}, kRefused},
      {"ps1.4 tex_c r0, l(1)", kPs14, kOpTexC, rDest, {lit(0x3f800000)}, kRefused},
      // tex_flt4_po_w: operand 1 a sampler register.
      {"tex_flt4_po_w r0, r2, s1, r3", kPs30, kOpTexFlt4, rDest, {r2, s1, r3}, kLookup,
       kScSampFilter4},
      {"tex_flt4_po_w r0, r2, t1, r3", kPs30, kOpTexFlt4, rDest, {r2, t1, r3}, kRefused},
      {"tex_flt4_po_w r0, r2, r3, r3", kPs30, kOpTexFlt4, rDest, {r2, r3, r3}, kRefused},
      // filt4_po_w: a view through a sampler.
      {"filt4_po_w r0, r2, t0, s0, r3", kSm5Pixel, kOpFilt4, rDest, {r2, t0, s0, r3}, kLookup,
       kScSampFilter4},
      {"filt4_po_w r0, r2, s0, s0, r3", kSm5Pixel, kOpFilt4, rDest, {r2, s0, s0, r3}, kRefused},
      {"filt4_po_w r0, r2, t0, t0, r3", kSm5Pixel, kOpFilt4, rDest, {r2, t0, t0, r3}, kRefused},
      {"filt4_po_w r0, r2, t0, r3, r3", kSm5Pixel, kOpFilt4, rDest, {r2, t0, r3, r3}, kRefused},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.name << " on chip " << chip);
      Translation f(k.version, chip);
      f.state->samplerTypes[0] = f.state->samplerTypes[1] = 2;
      f.state->resources[0].dimension = 3;
      ScIlInstruction* il = f.op(k.op, k.dest, {});
      for (uint32_t i = 0; i < k.srcs.size(); ++i) {
        il->slot[i] = k.srcs[i];
        il->presence |= scPresenceSource(i);
      }
      const uint32_t status = f.translate();
      EXPECT_EQ(f.state->loweringFailed, 0u) << "a refusal comes from the check";
      if (k.expect == kRefused) {
        EXPECT_EQ(status, kScBadProgram);
        continue;
      }
      ASSERT_EQ(status, kScOk);
      const ScInstruction* s = f.sampling();
      if (k.expect == kLookup) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->opcode, k.word);
        continue;
      }
      EXPECT_EQ(s, nullptr);
      // Against the closing nodes of a program of one nop.
      Translation empty(k.version, chip);
      empty.op(0x00, {});
      ASSERT_EQ(empty.translate(), kScOk);
      if (k.expect == kCopy) EXPECT_GT(f.opcodes().size(), empty.opcodes().size());
      else EXPECT_EQ(f.opcodes(), empty.opcodes());
    }
}

}  // namespace
