// A current context whose fixed-function fragment block has its work buffer
// and cache pool, keys built from their fields, and the program the
// validation builds, read back from its kept token copy.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "current_context.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "sm3_disassembler.h"

extern uint8_t __glOptFfShaderCache;

namespace qmtest {

// An argument: source code, complement, alpha replicate.
constexpr uint32_t arg(uint32_t source, bool complement = false, bool alpha = false) {
  return source | (complement ? kFfArgComplement : 0) | (alpha ? kFfArgAlphaReplicate : 0);
}

struct Env {
  uint32_t colorOp, c0, c1, c2, alphaOp, a0, a1, a2;
  uint32_t rgbScale = 1, alphaScale = 1;
  bool compare = false;
};

inline FfTexEnvKey envKey(const Env& e) {
  FfTexEnvKey k{};
  k.rgbScale = e.rgbScale;
  k.alphaScale = e.alphaScale;
  k.colorOp = e.colorOp;
  k.colorArg0 = e.c0;
  k.colorArg1 = e.c1;
  k.colorArg2 = e.c2;
  k.alphaOp = e.alphaOp;
  k.alphaArg0 = e.a0;
  k.alphaArg1 = e.a1;
  k.alphaArg2 = e.a2;
  k.depthCompare = e.compare;
  return k;
}

class FragmentBlockTest : public CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    f = &hwc_->ffFragment;
    savedOption = __glOptFfShaderCache;
    __glOptFfShaderCache = 1;
    ASSERT_NE(f->pool, nullptr);
    ASSERT_NE(f->workBuffer, nullptr);
    f->key = {};
    f->accumMode = 0;
    f->accumCode = 0;
  }
  void TearDown() override {
    __glOptFfShaderCache = savedOption;
    CurrentContextTest::TearDown();
  }

  // Unit u with a target code, a coordinate count and an environment.
  void unit(uint32_t u, uint32_t target, uint32_t coords, const Env& e) {
    f->key.targets = (f->key.targets & ~(7u << (3 * u))) | target << (3 * u);
    f->key.coordLayout = (f->key.coordLayout & ~(7u << (3 * u))) | coords << (3 * u);
    f->key.units[u].env = envKey(e);
  }
  void colorSum(bool on) {
    f->key.targets = (f->key.targets & ~kFfTargetWordColorSum) | (on ? kFfTargetWordColorSum : 0);
  }
  void fog(uint32_t mode) {
    f->key.targets = (f->key.targets & ~kFfTargetWordFogMask) | mode << kFfTargetWordFogShift;
  }

  uint32_t validate() {
    f->dirty = 1;
    const uint32_t r = __glQ7ExcValidateFfFragmentProgram(hwc_);
    f->dirty = 0;
    return r;
  }
  // The tokens of the current entry's program.
  std::vector<uint32_t> tokens() {
    uint32_t id = 0, bytes = 0;
    const void* p = nullptr;
    if (!__glQ7ExcGetFfProgramCopy(hwc_, 1, &id, &p, &bytes)) return {};
    const uint32_t* t = static_cast<const uint32_t*>(p);
    return std::vector<uint32_t>(t, t + bytes / 4);
  }
  // The current key's program as text, built afresh.
  std::string program() {
    f->regenerate = 1;
    validate();
    const std::vector<uint32_t> t = tokens();
    std::string text, error;
    EXPECT_TRUE(disassembleSm3(t.data(), t.size(), &text, &error)) << error;
    return text;
  }

  // Programs of representative keys, each handed to `check` with what its
  // key holds: no units; one modulating unit; a cube interpolate with colour
  // sum; dot3 with scales and fog.
  template <typename Check>
  void representativePrograms(Check check) {
    const Env modulate{kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0,
                       kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0};
    const Env interpolate{kFfOpInterpolate, arg(kFfSrcTexture), arg(kFfSrcPrevious),
                          arg(kFfSrcTexture, true, true), kFfOpReplace, arg(kFfSrcTexture), 0, 0};
    const Env dot3{kFfOpDot3Rgb, arg(kFfSrcTexture), arg(kFfSrcConstant), 0,
                   kFfOpAdd, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0, 2, 4};
    ASSERT_EQ(validate(), 1u);
    check(tokens(), "no units");
    unit(0, kFfTarget2D, 2, modulate);
    ASSERT_EQ(validate(), 1u);
    check(tokens(), "one modulating unit");
    unit(1, kFfTargetCube, 3, interpolate);
    colorSum(true);
    ASSERT_EQ(validate(), 1u);
    check(tokens(), "cube interpolate with colour sum");
    unit(2, kFfTarget3D, 3, dot3);
    fog(1);
    ASSERT_EQ(validate(), 1u);
    check(tokens(), "dot3 with scales and fog");
  }

  FfFragmentState* f = nullptr;
  uint8_t savedOption = 0;
};

}  // namespace qmtest
