// The programs the fixed-function vertex and fragment generators and the
// ATI_fragment_shader translator write read into IL that agrees, instruction
// by instruction, with the test-support SM1-3 decoder: opcode, destination,
// and each source's register, swizzle and modifier.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../device/ffx_fragment_fixture.h"
#include "current_context.h"
#include "device/ati_fragment_shader.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "ff_vertex_fixture.h"
#include "readers_agree.h"
#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "sm3_decode.h"

namespace {

using readtest::expectReadAgrees;

// ---- fixed-function vertex programs -------------------------------------------------------

class FfVertexRead : public fftest::FfVertexProgramTest {};

TEST_F(FfVertexRead, ProgramsOfRepresentativeKeys) {
  expectReadAgrees(generate(), "all-zero key");

  key() = {};
  __glQ7ExcKeySetLightCount(key(), 0, 2);
  __glQ7ExcKeySetLightCount(key(), 1, 1);
  expectReadAgrees(generate(), "three lights");

  key() = {};
  __glQ7ExcKeySetLightCount(key(), 0, 5);  // more than four lights of a class loop
  expectReadAgrees(generate(), "a light loop");

  key() = {};
  __glQ7ExcKeySetTexGen(key(), 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
  __glQ7ExcKeySetTexMatrix(key(), 0, 1);
  __glQ7ExcKeySetTexCoordSize(key(), 1, 2);
  expectReadAgrees(generate(), "texture generation and matrices");

  std::mt19937 rng(7);
  for (int i = 0; i < 6; ++i) {
    uint32_t words[6];
    for (uint32_t& w : words) w = rng();
    std::memcpy(&key(), words, sizeof key());
    key().reserved10 = 0;
    for (uint32_t c = 0; c < kFfLightClasses; ++c) __glQ7ExcKeySetLightCount(key(), c, 0);
    __glQ7ExcKeySetLightCount(key(), rng() % kFfLightClasses, 1 + rng() % 8);
    const std::vector<uint32_t> p = generate();
    if (!p.empty()) expectReadAgrees(p, "random key " + std::to_string(i));
  }
}

// ---- fixed-function fragment programs -----------------------------------------------------

class FfFragmentRead : public qmtest::FragmentBlockTest {};

TEST_F(FfFragmentRead, ProgramsOfRepresentativeKeys) {
  using qmtest::arg;
  using qmtest::Env;
  const Env modulate{kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0,
                     kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0};
  const Env interpolate{kFfOpInterpolate, arg(kFfSrcTexture), arg(kFfSrcPrevious),
                        arg(kFfSrcTexture, true, true), kFfOpReplace, arg(kFfSrcTexture), 0, 0};
  const Env dot3{kFfOpDot3Rgb, arg(kFfSrcTexture), arg(kFfSrcConstant), 0,
                 kFfOpAdd, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0, 2, 4};

  ASSERT_EQ(validate(), 1u);
  expectReadAgrees(tokens(), "no units");

  unit(0, kFfTarget2D, 2, modulate);
  ASSERT_EQ(validate(), 1u);
  expectReadAgrees(tokens(), "one modulating unit");

  unit(1, kFfTargetCube, 3, interpolate);
  colorSum(true);
  ASSERT_EQ(validate(), 1u);
  expectReadAgrees(tokens(), "cube interpolate with colour sum");

  unit(2, kFfTarget3D, 3, dot3);
  fog(1);
  ASSERT_EQ(validate(), 1u);
  expectReadAgrees(tokens(), "dot3 with scales and fog");
}

// ---- ATI_fragment_shader programs ---------------------------------------------------------

class AtiRead : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    sh_.name = 7;
    ASSERT_EQ(__glQ7ExcValidateFragmentShaderATI(gc_, &sh_, 0), 0u);
    ASSERT_NE(sh_.writer, nullptr);
    __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  }
  void TearDown() override {
    if (gc_) __glQ7ExcDeleteFragmentShaderATI(gc_, &sh_);
    CurrentContextTest::TearDown();
  }
  std::vector<uint32_t> end() {
    EXPECT_EQ(__glQ7ExcEndFragmentShaderATI(gc_, &sh_), 1u);
    const FfAtiWriter* w = sh_.writer;
    const size_t n = (w->tokens.declarationBytes + w->tokens.instructionBytes) / 4;
    return {w->tokens.tokenStart, w->tokens.tokenStart + n};
  }
  GLAtiFragmentShader sh_{};
};

constexpr uint32_t R(uint32_t k) { return GL_REG_0_ATI + k; }

TEST_F(AtiRead, SampleAndArithmetic) {
  __glQ7ExcSampleMapATI(gc_, &sh_, R(0), GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
  __glQ7ExcPassTexCoordATI(gc_, &sh_, R(1), GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI);
  __glQ7ExcColorFragmentOp3ATI(gc_, &sh_, GL_MAD_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0, R(1),
                               GL_NONE, GL_NEGATE_BIT_ATI, GL_PRIMARY_COLOR_ARB, GL_NONE, 0);
  __glQ7ExcAlphaFragmentOp2ATI(gc_, &sh_, GL_MUL_ATI, R(0), GL_SATURATE_BIT_ATI, R(0), GL_NONE, 0,
                               GL_ONE, GL_NONE, 0);
  expectReadAgrees(end(), "sample, pass, mad and a saturated alpha mul");
}

TEST_F(AtiRead, ARegisterReadBeforeItIsWritten) {
  // The translator defines c8 and starts r0 from it.
  __glQ7ExcColorFragmentOp1ATI(gc_, &sh_, GL_MOV_ATI, R(1), GL_NONE, 0, R(0), GL_NONE, 0);
  expectReadAgrees(end(), "def, start move and mov");
}

}  // namespace
