// Whole token programs whose flow constructs do not pair up, and programs
// that use an opcode family not lowered yet, through the real compile: each
// fails with 0x80000003, hands back every block it took, and leaves the
// compile lock free for the next compile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/sm3_tokens.h"
#include "shaderbackend/stage_code.h"
#include "sm4_tokens.h"

namespace {

using sm4t::ilOpcode;
using sm4t::reg4;

// One compile with the real steps, on a host with the driver's constant counts.
struct Compile {
  qmtest::ScTestCompile c;
  std::unique_ptr<ScCompiledShader> shader = std::make_unique<ScCompiledShader>();

  Compile() {
    *c.state = ScCompileState{};
    c.host.pixelFloatConstants = 224;
    c.host.vertexFloatConstants = c.host.geometryFloatConstants = 256;
    c.host.pixelIntConstants = c.host.vertexIntConstants = 16;
    c.host.pixelBoolConstants = c.host.vertexBoolConstants = 16;
  }
  ~Compile() {
    c.releaseCompile(shader.get());
  }
  uint32_t run(const std::vector<uint32_t>& tokens) {
    return uint32_t(c.compileTokens(tokens, shader.get()));
  }
};

// ---- SM4 programs -------------------------------------------------------------------

constexpr uint32_t kNonzero = 1u << 7;  // the test-nonzero control of if, breakc, continuec

uint32_t rx() { return reg4(sm4t::kTemp).select(0); }
uint32_t imm1() { return sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32); }

const std::vector<uint32_t> kIf = {ilOpcode(kScIl4If, 3, kNonzero), rx(), 0};
const std::vector<uint32_t> kElse = {ilOpcode(kScIl4Else, 1)};
const std::vector<uint32_t> kEndif = {ilOpcode(kScIl4Endif, 1)};
const std::vector<uint32_t> kLoop = {ilOpcode(kScIl4Loop, 1)};
const std::vector<uint32_t> kEndloop = {ilOpcode(kScIl4Endloop, 1)};
const std::vector<uint32_t> kBreak = {ilOpcode(kScIl4Break, 1)};
const std::vector<uint32_t> kBreakc = {ilOpcode(kScIl4Breakc, 3, kNonzero), rx(), 0};
const std::vector<uint32_t> kContinuec = {ilOpcode(kScIl4Continuec, 3, kNonzero), rx(), 0};
const std::vector<uint32_t> kSwitch = {ilOpcode(kScIl4Switch, 3), rx(), 0};
const std::vector<uint32_t> kCase = {ilOpcode(kScIl4Case, 3), imm1(), 0};
const std::vector<uint32_t> kDefault = {ilOpcode(kScIl4Default, 1)};
const std::vector<uint32_t> kEndswitch = {ilOpcode(kScIl4Endswitch, 1)};

// vs_4_0 (or `major`): r0 and o0 from v0, then `flow` (instruction by
// instruction), ret.
std::vector<uint32_t> sm4Vertex(std::initializer_list<std::vector<uint32_t>> flow,
                                uint32_t major = 4) {
  constexpr uint32_t kPosition = 1;
  sm4t::Program p(sm4t::version(sm4t::kVertex, major, 0));
  p.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
         ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0xF), 0, kPosition,
         ilOpcode(kScIl4DclTemps, 2), 1,
         ilOpcode(kScIl4Mov, 5), reg4(sm4t::kTemp).mask(0xF), 0,
         reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0,
         ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 0,
         reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0});
  for (const std::vector<uint32_t>& i : flow) p.words.insert(p.words.end(), i.begin(), i.end());
  p.add({ilOpcode(kScIl4Ret, 1)});
  return p.finish();
}

// Every construct, balanced: the program the unbalanced ones are spoilt from.
std::vector<uint32_t> balancedSm4() {
  return sm4Vertex({kIf, kElse, kEndif, kLoop, kBreakc, kContinuec, kBreak, kEndloop, kSwitch,
                    kCase, kBreak, kDefault, kBreak, kEndswitch});
}

// A compile on another thread of the balanced program succeeds: the lock is
// free. A held lock shows as a timeout, not as a hung test.
bool balancedCompilesOnAnotherThread() {
  auto done = std::make_shared<std::promise<uint32_t>>();
  std::future<uint32_t> result = done->get_future();
  std::thread([done] {
    uint32_t status = 0;
    {
      Compile next;
      status = next.run(balancedSm4());
    }
    done->set_value(status);
  }).detach();
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
  return result.get() == kScOk;
}

// The program fails with 0x80000003 without keeping a block, and the next
// compile succeeds.
void expectRefused(const std::vector<uint32_t>& tokens) {
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  {
    Compile failing;
    EXPECT_EQ(failing.run(tokens), kScBadProgram);
    EXPECT_EQ(failing.shader->code, nullptr);
  }
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  EXPECT_TRUE(balancedCompilesOnAnotherThread());
}

TEST(UnbalancedCompile, BalancedSm4FlowCompiles) {
  Compile ok;
  EXPECT_EQ(ok.run(balancedSm4()), kScOk);
  EXPECT_NE(ok.shader->code, nullptr);
}

TEST(UnbalancedCompile, Sm4ProgramsFailWithBadProgram) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
  } cases[] = {
      {"a stray endif", sm4Vertex({kIf, kEndif, kEndif})},
      {"a second else on one if", sm4Vertex({kIf, kElse, kElse, kEndif})},
      {"an else after its if closed", sm4Vertex({kIf, kEndif, kElse})},
      {"a break outside any loop or switch", sm4Vertex({kBreak})},
      {"a break inside an if only", sm4Vertex({kIf, kBreak, kEndif})},
      {"a breakc after the loop closed", sm4Vertex({kLoop, kEndloop, kBreakc})},
      {"an endswitch without a switch", sm4Vertex({kEndswitch})},
      {"a case without a switch", sm4Vertex({kCase, kBreak})},
      {"a default inside an if", sm4Vertex({kIf, kDefault, kEndif})},
      {"a continuec outside a loop", sm4Vertex({kContinuec})},
      {"a continuec in a switch outside a loop",
       sm4Vertex({kSwitch, kCase, kContinuec, kBreak, kEndswitch})},
      {"an endloop closing an if", sm4Vertex({kLoop, kIf, kEndloop, kEndif})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.tokens);
  }
}

// An instruction that passes its check but that its lowering refuses (a
// four-sample filter over temporaries instead of a view and a sampler) fails
// its compile instead of compiling to nothing; the same program with a mov
// in its place compiles.
TEST(UnbalancedCompile, InstructionsTheLoweringRefusesFailTheCompile) {
  const uint32_t rxDst = reg4(sm4t::kTemp).mask(1);
  const std::vector<uint32_t> programs[] = {
      {ilOpcode(kScIl4Filt4PoW, 11), rxDst, 0, rx(), 0, rx(), 0, rx(), 0, rx(), 0},
  };
  for (const std::vector<uint32_t>& instruction : programs) {
    SCOPED_TRACE(instruction[0]);
    expectRefused(sm4Vertex({instruction}, 5));
  }
  Compile ok;
  EXPECT_EQ(ok.run(sm4Vertex({{ilOpcode(kScIl4Mov, 5), rxDst, 0, rx(), 0}}, 5)), kScOk);
}

// ---- SM1-3 programs -------------------------------------------------------------------

using sm3::Op;
using sm3::Reg;

uint32_t ins(Op op, uint32_t length) { return sm3::instruction(op, length); }
uint32_t b0() { return sm3::src(Reg::ConstBool, 0, sm3::replicate(sm3::kX)); }

TEST(UnbalancedCompile, Sm3ProgramsFailWithBadProgram) {
  const uint32_t vs20 = sm3::kVersionVs20, vs30 = sm3::version(sm3::kKindVertex, 3, 0);
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
  } cases[] = {
      {"vs_2_0 stray endif", {vs20, ins(Op::EndIf, 0), sm3::kEndToken}},
      {"vs_2_0 second else",
       {vs20, ins(Op::If, 1), b0(), ins(Op::Else, 0), ins(Op::Else, 0), ins(Op::EndIf, 0),
        sm3::kEndToken}},
      {"vs_3_0 break outside a loop", {vs30, ins(Op::Break, 0), sm3::kEndToken}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.tokens);
  }
  // The same if and else, balanced, compile.
  Compile ok;
  EXPECT_EQ(ok.run({vs20, ins(Op::If, 1), b0(), ins(Op::Else, 0), ins(Op::EndIf, 0), sm3::kEndToken}),
            kScOk);
}

}  // namespace
