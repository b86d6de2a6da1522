// An SM4 program with an immediate constant buffer compiled through
// scCompileShader hands the buffer over in constant slot 15: its element
// count, its data and the slot's flags, for the hardware layer to upload.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/stage_code.h"
#include "sm4_tokens.h"

namespace {

using sm4t::ilOpcode;
using sm4t::reg4;

constexpr uint32_t kPosition = 1;
constexpr uint32_t kIcbWords[8] = {0x3F800000, 0x40000000, 0x40400000, 0x40800000,
                                   0x40A00000, 0x40C00000, 0x40E00000, 0x41000000};

// vs_4_0: the buffer, then o0 = v0 and o1 = icb[r0.x + 1] with r0.x from v0.x.
std::vector<uint32_t> icbProgram() {
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({sm4t::customData(3), 10});
  for (uint32_t w : kIcbWords) vs.add({w});
  const uint32_t icbRel = sm4t::Operand{}
                              .comps(sm4t::kComp4)
                              .type(sm4t::kImmediateCb)
                              .dims(1)
                              .rep0(sm4t::kImm32Relative)
                              .swizzle(0, 1, 2, 3);
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0xF), 0, kPosition,
          ilOpcode(kScIl4DclOutput, 3), reg4(sm4t::kOutput).mask(0xF), 1,
          ilOpcode(kScIl4DclTemps, 2), 1,
          ilOpcode(kScIl4Ftou, 5), reg4(sm4t::kTemp).mask(0x1), 0,
          reg4(sm4t::kInput).select(0), 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 0,
          reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0,
          ilOpcode(kScIl4Mov, 7), reg4(sm4t::kOutput).mask(0xF), 1, icbRel, 1,
          reg4(sm4t::kTemp).select(0), 0});
  return vs.finish();
}

TEST(IcbCompile, TheCompiledProgramHandsTheBufferOverInSlot15) {
  const std::vector<uint32_t> tokens = icbProgram();
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  c.host.vertexFloatConstants = 256;
  c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
  auto shader = std::make_unique<ScCompiledShader>();
  EXPECT_GE(c.compileTokens(tokens, shader.get()), 0);
  const ScConstantSlot& slot = c.state->constantSlots[kScImmediateConstantSlot];
  EXPECT_EQ(slot.entryCount, 2u);
  EXPECT_EQ(slot.used, 4u);
  ASSERT_NE(slot.data, nullptr);
  EXPECT_EQ(std::memcmp(slot.data, kIcbWords, sizeof kIcbWords), 0);
  c.releaseCompile(shader.get());
}

}  // namespace
