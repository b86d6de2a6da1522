// An ATI fragment shader being defined in a real context, and two programs
// that the device and back-end tests both build: the translated tokens are
// read back when the definition ends.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "current_context.h"
#include "device/ati_fragment_shader.h"
#include "device/ffx_programs.h"
#include "gl/context.h"

namespace atitest {

constexpr uint32_t R(uint32_t k) { return GL_REG_0_ATI + k; }

class AtiShader : public qmtest::CurrentContextTest {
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
  // Ends the definition; the translated program's tokens.
  std::vector<uint32_t> endTokens() {
    EXPECT_EQ(__glQ7ExcEndFragmentShaderATI(gc_, &sh_), 1u);
    const FfAtiWriter* w = sh_.writer;
    const size_t n = (w->tokens.declarationBytes + w->tokens.instructionBytes) / 4;
    return {w->tokens.tokenStart, w->tokens.tokenStart + n};
  }
  // A sampled and a passed coordinate, a MAD of them with the primary
  // colour and a saturated alpha MUL.
  void writeSampleAndArithmetic() {
    __glQ7ExcSampleMapATI(gc_, &sh_, R(0), GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
    __glQ7ExcPassTexCoordATI(gc_, &sh_, R(1), GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI);
    __glQ7ExcColorFragmentOp3ATI(gc_, &sh_, GL_MAD_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0, R(1),
                                 GL_NONE, GL_NEGATE_BIT_ATI, GL_PRIMARY_COLOR_ARB, GL_NONE, 0);
    __glQ7ExcAlphaFragmentOp2ATI(gc_, &sh_, GL_MUL_ATI, R(0), GL_SATURATE_BIT_ATI, R(0), GL_NONE,
                                 0, GL_ONE, GL_NONE, 0);
  }
  // A move from a register nothing wrote: the translator defines c8 and
  // starts r0 from it.
  void writeReadBeforeWrite() {
    __glQ7ExcColorFragmentOp1ATI(gc_, &sh_, GL_MOV_ATI, R(1), GL_NONE, 0, R(0), GL_NONE, 0);
  }

  GLAtiFragmentShader sh_{};
};

}  // namespace atitest
