// Small vs_2_0 and ps_2_0 programs compiled by the whole back end, with the
// mov lowering emitting one FMOV per component, which component merging
// joins again into one word of four: the exact words, the branch table and
// the signature copies the shader objects hand to the stage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "current_context.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "hwlayer/stage_registers.h"
#include "platform/containers.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

using Create = uint32_t (*)(HwContext*, const uint32_t*, uint32_t, HwShader**);

constexpr uint32_t kSm3Mov = 0x01;

class CompiledCodeE2E : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    qmtest::CurrentContextTest::SetUp();
    row_ = *scLookupOpcodeInfo(kSm3Mov);
    row_.lower = scLowerMov;
    scSetTestOpcodeRow(&row_);
  }
  void TearDown() override {
    scSetTestOpcodeRow(nullptr);
    qmtest::CurrentContextTest::TearDown();
  }
  ScOpcodeInfo row_{};
};

std::vector<uint64_t> words(const ScCompiledShader* v) {
  std::vector<uint64_t> w(v->codeLength / 8);
  std::memcpy(w.data(), v->code, w.size() * 8);
  return w;
}

// The registers are the colours the allocator gives the temporaries' webs.
// The vertex program's input v0 holds register 0, and its move to the
// output's value is retired by the scheduler, so the output write reads
// register 0 itself; the pixel program's corrected input ends at the
// move, so its copy takes register 0 again and the final fix-ups drop the
// moves that became R0.c to R0.c.

TEST_F(CompiledCodeE2E, Vs20AndPs20ComeOutAsTheirExactWords) {
  // dcl v0 of ps_2_0 declares a colour input, interpolated at the centroid
  // with perspective correction: the centroid w of input register 32 (laid
  // out behind the colour, at V1) into R0.x and its reciprocal into R3, then
  // the colour from V0, issued with the next word (bit 63) and forwarding
  // its four components to it, and the four multiplies by the reciprocal as
  // one word that reads the forwarded colour.
  constexpr uint64_t kIntpW = 0x00500002002f0001, kRcpW = 0x00340300002f0000;
  constexpr uint64_t kIntpR0Forwarded = 0xb0522002002f0000;
  constexpr uint64_t kCorrected = 0x3020000100003220;
  constexpr uint64_t kExitJumpP7 = 0x03fef00800000000;
  // The output writes before the exit: vs EMIT of o0.xyzw with the end
  // mark; ps EMITALPHA of oC0.w, then EMITCLR of oC0.xyzw to render target 0.
  // (source register R0 for the vertex output, R0.w for the alpha). The
  // output writes run under the fixed predicate, P7 in bits 55-57.
  constexpr uint64_t kEmitO0End = 0x33e2f00000031000;
  constexpr uint64_t kEmitAlpha = 0x03e2f00700031003, kEmitClrO0 = 0x33e2f00800011000;
  struct Case {
    const char* what;
    Create create;
    std::vector<uint32_t> tokens;  // dcl v0; mov oPos (oC0), v0
    std::vector<uint64_t> code;
  } cases[] = {
      {"vs_2_0", __glQ7ExcCreateVertexShader,
       {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0xC00F0000, 0x90E40000,
        0x0000FFFF},
       {kEmitO0End, kExitJumpP7}},
      {"ps_2_0", __glQ7ExcCreateFragmentShader,
       {0xFFFF0200, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0x800F0800, 0x90E40000,
        0x0000FFFF},
       {kIntpW, kRcpW, kIntpR0Forwarded, kCorrected, kEmitAlpha, kEmitClrO0, kExitJumpP7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HwShader* s = nullptr;
    ASSERT_EQ(c.create(hwc_, c.tokens.data(), uint32_t(c.tokens.size() * 4), &s), 1u);
    auto* v = static_cast<ScCompiledShader*>(__glQ7ArrayElement(s->variants, 0));
    EXPECT_EQ(words(v), c.code);
    EXPECT_EQ(v->codePair[0], c.code.size());
    // No branch to relocate.
    EXPECT_EQ(v->branchCount, 0u);
    EXPECT_EQ(v->branchTable, nullptr);
    if (c.create == __glQ7ExcCreateVertexShader) {
      // The position output, copied from the compile's output signature.
      const ScSignatureEntry& pos = v->outputSignature[0][0];
      EXPECT_TRUE(pos.flags & kScSignatureUsed);
      EXPECT_EQ(pos.usage, 0u);
      EXPECT_EQ(std::memcmp(v->outputSignature, s->compileState->outputTable.entries,
                            sizeof v->outputSignature),
                0);
    } else {
      EXPECT_EQ(std::memcmp(v->inputSignature, s->compileState->inputTable.entries,
                            sizeof v->inputSignature),
                0);
    }
    __glQ7ExcDestroyShader(hwc_, s);
  }
}

}  // namespace
