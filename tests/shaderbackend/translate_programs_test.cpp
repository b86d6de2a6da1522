// Whole programs translated by the real compile: the fixed-function vertex
// and fragment generators' programs and straight-line SM4 vertex, geometry
// and pixel programs come out as node lists that end in the stage's output
// writes and the end jump. The node listing is printed when a case fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../device/ffx_fragment_fixture.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/hwcontext.h"
#include "ff_vertex_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/listers.h"
#include "shaderbackend/stage_code.h"
#include "sm4_tokens.h"

namespace {

// What the translation left: its status and the opcode and listing of every
// node of the program, in order.
struct Translated {
  uint32_t status = kScNone;
  std::vector<uint32_t> opcodes;
  std::string listing;
  // The compare-and-branch nodes: all of them, those that jump back to an
  // earlier node, and those left without a target in the main phase.
  uint32_t branches = 0, backward = 0, unresolved = 0;
  uint32_t branchesWithoutTarget = 0;  // IB and B nodes left without a target
};
Translated* gCapture = nullptr;

uint32_t captureTranslation(ScHost* host, ScCompileState* state) {
  const uint32_t status = scTranslateIl(host, state);
  gCapture->status = status;
  if (status != kScOk) return status;
  std::map<const ScInstruction*, size_t> position;
  for (const ScInstruction* n = state->program->phases[0].first; n; n = n->next)
    position.emplace(n, position.size());
  for (const ScInstruction* n = state->program->phases[0].first; n; n = n->next) {
    if (n->opcode == schw::kBCmp || n->opcode == schw::kIb) {
      ++gCapture->branches;
      auto to = position.find(n->target);
      if (to == position.end()) ++gCapture->unresolved;
      else if (to->second <= position[n]) ++gCapture->backward;
    }
    gCapture->opcodes.push_back(n->opcode);
    if ((n->opcode == schw::kIb || n->opcode == schw::kBCmp) && !n->target)
      ++gCapture->branchesWithoutTarget;
    char line[256];
    scListHwInstruction(state, n, line, sizeof line, 0, 0);
    gCapture->listing += line;
    gCapture->listing += '\n';
  }
  return status;
}

Translated translate(const std::vector<uint32_t>& tokens) {
  Translated t;
  gCapture = &t;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.translateIl = captureTranslation;
  scSetCompileStepsForTest(&steps);
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  // The constant registers def, defi and defb may name, as the driver's host has them.
  c.host.pixelFloatConstants = 224;
  c.host.vertexFloatConstants = c.host.geometryFloatConstants = 256;
  c.host.pixelIntConstants = c.host.vertexIntConstants = 16;
  c.host.pixelBoolConstants = c.host.vertexBoolConstants = 16;
  auto shader = std::make_unique<ScCompiledShader>();
  c.compileTokens(tokens, shader.get());
  scSetCompileStepsForTest(nullptr);
  c.releaseCompile(shader.get());
  gCapture = nullptr;
  return t;
}

bool isOutputWrite(uint32_t opcode) {
  const uint32_t key = opcode & 0xFFFF;
  return key >= 0x1800 && key <= 0x180d;
}

// The program translated, every node got an opcode, and the list ends with
// `lastWrite` (or any output write) right before the end jump.
void expectEndsInOutputWrites(const std::vector<uint32_t>& tokens, const std::string& what,
                              uint32_t lastWrite = 0) {
  SCOPED_TRACE(what);
  const Translated t = translate(tokens);
  ASSERT_EQ(t.status, kScOk);
  ASSERT_GE(t.opcodes.size(), 2u) << t.listing;
  EXPECT_EQ(t.opcodes.back(), schw::kJump) << t.listing;
  const uint32_t before = t.opcodes[t.opcodes.size() - 2];
  if (lastWrite) {
    EXPECT_EQ(before, lastWrite) << t.listing;
  } else {
    EXPECT_TRUE(isOutputWrite(before)) << t.listing;
  }
  for (size_t i = 0; i + 1 < t.opcodes.size(); ++i)
    EXPECT_NE(t.opcodes[i], 0u) << "node " << i << " was never filled\n" << t.listing;
}

// ---- fixed-function vertex programs -------------------------------------------------------

class FfVertexTranslate : public fftest::FfVertexProgramTest {};

TEST_F(FfVertexTranslate, UnlitProgramsEndInTheirOutputWrites) {
  expectEndsInOutputWrites(generate(), "all-zero key");
  key() = {};
  __glQ7ExcKeySetTexGen(key(), 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
  __glQ7ExcKeySetTexMatrix(key(), 0, 1);
  __glQ7ExcKeySetTexCoordSize(key(), 1, 2);
  expectEndsInOutputWrites(generate(), "texture generation and matrices");
}

// Lighting brings branches (lit's tests of the light terms) and, with more
// than four lights of a class, a loop over them: every branch lands on a
// node of the program.
TEST_F(FfVertexTranslate, LitProgramsEndInTheirOutputWritesWithEveryBranchResolved) {
  struct Case {
    const char* what;
    uint32_t litFaces;
    std::vector<std::pair<uint32_t, uint32_t>> lights;  // class, count
    bool loops;
  } cases[] = {
      {"three lights, front, two with specular", 1, {{kFfLightSpecular, 2}, {kFfLightLocal, 1}}, false},
      {"local spot lights with specular, both faces", 3,
       {{kFfLightLocal | kFfLightSpot | kFfLightSpecular, 2}}, false},
      {"a light loop", 1, {{0, 5}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    key() = {};
    key().lighting = 1;
    key().litFaces = k.litFaces;
    hwc->ffVertex.specularMask = 0xFF;
    for (auto [cls, count] : k.lights) __glQ7ExcKeySetLightCount(key(), cls, count);
    const std::vector<uint32_t> program = generate();
    ASSERT_FALSE(program.empty());
    expectEndsInOutputWrites(program, k.what);
    const Translated t = translate(program);
    EXPECT_GT(t.branches, 0u) << t.listing;
    EXPECT_EQ(t.unresolved, 0u) << t.listing;
    EXPECT_EQ(t.backward > 0, k.loops) << t.listing;
  }
}

// ---- fixed-function fragment programs -----------------------------------------------------

class FfFragmentTranslate : public qmtest::FragmentBlockTest {};

TEST_F(FfFragmentTranslate, ProgramsEndInTheirColourWrite) {
  using qmtest::arg;
  using qmtest::Env;
  const Env modulate{kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0,
                     kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0};
  ASSERT_EQ(validate(), 1u);
  expectEndsInOutputWrites(tokens(), "no units", schw::kEmitClr);
  unit(0, kFfTarget2D, 2, modulate);
  colorSum(true);
  fog(1);
  ASSERT_EQ(validate(), 1u);
  expectEndsInOutputWrites(tokens(), "a modulating unit with colour sum and fog", schw::kEmitClr);
}

// ---- straight-line SM4 programs -----------------------------------------------------------

using sm4t::ilOpcode;
using sm4t::reg4;

uint32_t out(uint32_t mask) { return reg4(sm4t::kOutput).mask(mask); }
uint32_t in(uint32_t type = sm4t::kInput) { return reg4(type).swizzle(0, 1, 2, 3); }

TEST(Sm4Translate, StraightLineProgramsEndInTheirStagesOutputWrites) {
  constexpr uint32_t kPosition = 1, kLinear = 2;
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4DclOutput, 3), out(0xF), 1,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
          ilOpcode(kScIl4Mad, 9), out(0xF), 1, in(), 1, in(), 1, in(), 0});
  expectEndsInOutputWrites(vs.finish(), "vs_4_0");

  sm4t::Program ps(sm4t::version(sm4t::kPixel, 4, 0));
  ps.add({ilOpcode(kScIl4DclInputPs, 3, kLinear), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutput, 3), out(0xF), 0,
          ilOpcode(kScIl4Mul, 7), out(0xF), 0, in(), 1, in(), 1});
  expectEndsInOutputWrites(ps.finish(), "ps_4_0", schw::kEmitClr);

  constexpr uint32_t kTriangle = 3, kTriangleStrip = 5;
  const uint32_t v2 = sm4t::Operand{}.comps(sm4t::kComp4).type(sm4t::kInput).dims(2).swizzle(0, 1, 2, 3);
  sm4t::Program gs(sm4t::version(sm4t::kGeometry, 4, 0));
  gs.add({ilOpcode(kScIl4DclInputPrimType, 1, kTriangle),
          ilOpcode(kScIl4DclOutputPrimTopology, 1, kTriangleStrip),
          ilOpcode(kScIl4DclMaxOutputVertices, 2), 3,
          ilOpcode(kScIl4DclInput, 4),
          sm4t::Operand{}.comps(sm4t::kComp4).type(sm4t::kInput).dims(2).mask(0xF), 3, 0,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4Mov, 6), out(0xF), 0, v2, 0, 0,
          ilOpcode(kScIl4Emit, 1),
          ilOpcode(kScIl4Mov, 6), out(0xF), 0, v2, 1, 0,
          ilOpcode(kScIl4Emit, 1)});
  expectEndsInOutputWrites(gs.finish(), "gs_4_0");
}

// ---- SM4 programs with flow control ------------------------------------------------------

// if / else / endif and a loop left through a breakc translate into branches
// that all have their targets, ahead of the output writes.
TEST(Sm4Translate, FlowControlBranchesAllLand) {
  constexpr uint32_t kPosition = 1, kNonZero = 1u << 7;
  const uint32_t v1x = reg4(sm4t::kInput).select(0), v1y = reg4(sm4t::kInput).select(1);
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4If, 3, kNonZero), v1x, 1,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 1,
          ilOpcode(kScIl4Else, 1),
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
          ilOpcode(kScIl4Endif, 1),
          ilOpcode(kScIl4Loop, 1),
          ilOpcode(kScIl4Breakc, 3, kNonZero), v1y, 1,
          ilOpcode(kScIl4Endloop, 1)});
  const Translated t = translate(vs.finish());
  ASSERT_EQ(t.status, kScOk) << t.listing;
  const auto branches = std::count(t.opcodes.begin(), t.opcodes.end(), schw::kIb);
  // if, else jump, loop head, the breakc's if and break, back-branch.
  EXPECT_EQ(branches, 6) << t.listing;
  EXPECT_EQ(t.branchesWithoutTarget, 0u) << t.listing;
  EXPECT_EQ(t.opcodes.back(), schw::kJump) << t.listing;
}

// The main program calls a subroutine and returns: the call branches and
// links, the return writes the outputs and becomes the end jump, and the
// subroutine follows the end jump and returns through BLR.
TEST(Sm4Translate, AProgramCallingASubroutineEndsEachPhaseInItsReturn) {
  constexpr uint32_t kPosition = 1;
  const uint32_t label = sm4t::Operand{}.comps(sm4t::kComp0).type(sm4t::kLabel).dims(1);
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
          ilOpcode(kScIl4Call, 3), label, 0,
          ilOpcode(kScIl4Ret, 1),
          ilOpcode(kScIl4Label, 3), label, 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kTemp).mask(0xF), 0, in(), 0,
          ilOpcode(kScIl4Ret, 1)});
  const Translated t = translate(vs.finish());
  ASSERT_EQ(t.status, kScOk);
  const std::vector<uint32_t>& ops = t.opcodes;
  size_t call = 0, end = 0;
  while (call < ops.size() && ops[call] != schw::kIbl) ++call;
  while (end < ops.size() && ops[end] != schw::kJump) ++end;
  ASSERT_LT(call, ops.size()) << t.listing;
  ASSERT_LT(end, ops.size()) << t.listing;
  EXPECT_LT(call, end) << t.listing;
  EXPECT_TRUE(isOutputWrite(ops[end - 1])) << "the return writes the outputs\n" << t.listing;
  EXPECT_GT(ops.size(), end + 1) << "the subroutine follows the end jump\n" << t.listing;
  EXPECT_EQ(ops.back(), schw::kBlr) << t.listing;
  for (size_t i = 0; i < ops.size(); ++i)
    EXPECT_NE(ops[i], 0u) << "node " << i << " was never filled\n" << t.listing;
}

// A loop that calls a subroutine on every pass, then the main program's
// return, in SM4 and SM5 vertex and pixel programs: the main phase ends in
// the stage's output writes and the end jump, the subroutine follows and
// returns through BLR, and every branch lands on a node of the program.
TEST(Sm4Translate, ALoopCallingASubroutineThenReturningEndsInTheOutputWrites) {
  constexpr uint32_t kPosition = 1, kLinear = 2, kNonZero = 1u << 7;
  const uint32_t label = sm4t::Operand{}.comps(sm4t::kComp0).type(sm4t::kLabel).dims(1);
  const uint32_t imm = sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32);
  const uint32_t tx = reg4(sm4t::kTemp).mask(1), sx = reg4(sm4t::kTemp).select(0);
  struct Case {
    const char* what;
    uint32_t type, major;
  } cases[] = {
      {"vs_4_0", sm4t::kVertex, 4},
      {"vs_5_0", sm4t::kVertex, 5},
      {"ps_5_0", sm4t::kPixel, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const bool pixel = k.type == sm4t::kPixel;
    sm4t::Program p(sm4t::version(k.type, k.major, 0));
    if (pixel) {
      p.add({ilOpcode(kScIl4DclInputPs, 3, kLinear), reg4(sm4t::kInput).mask(0xF), 0,
             ilOpcode(kScIl4DclOutput, 3), out(0xF), 0});
    } else {
      p.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
             ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition});
    }
    p.add({ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
           ilOpcode(kScIl4Mov, 5), tx, 0, imm, 0,
           ilOpcode(kScIl4Loop, 1),
           ilOpcode(kScIl4Ige, 7), tx, 1, sx, 0, imm, 3,
           ilOpcode(kScIl4Breakc, 3, kNonZero), sx, 1,
           ilOpcode(kScIl4Call, 3), label, 0,
           ilOpcode(kScIl4Iadd, 7), tx, 0, sx, 0, imm, 1,
           ilOpcode(kScIl4Endloop, 1),
           ilOpcode(kScIl4Ret, 1),
           ilOpcode(kScIl4Label, 3), label, 0,
           ilOpcode(kScIl4Mov, 5), reg4(sm4t::kTemp).mask(0xF), 2, in(), 0,
           ilOpcode(kScIl4Ret, 1)});
    const Translated t = translate(p.finish());
    ASSERT_EQ(t.status, kScOk) << t.listing;
    const std::vector<uint32_t>& ops = t.opcodes;
    const auto end = std::find(ops.begin(), ops.end(), schw::kJump);
    ASSERT_NE(end, ops.end()) << t.listing;
    ASSERT_NE(end, ops.begin()) << t.listing;
    const uint32_t last = *(end - 1);
    if (pixel) {
      EXPECT_EQ(last, schw::kEmitClr) << t.listing;
    } else {
      EXPECT_TRUE(isOutputWrite(last)) << t.listing;
    }
    EXPECT_NE(std::find(ops.begin(), end, schw::kIbl), end) << "the call is in the main phase\n"
                                                            << t.listing;
    EXPECT_GT(t.backward, 0u) << "the loop branches back\n" << t.listing;
    EXPECT_EQ(t.unresolved, 0u) << t.listing;
    EXPECT_EQ(t.branchesWithoutTarget, 0u) << t.listing;
    EXPECT_GT(ops.end() - end, 1) << "the subroutine follows the end jump\n" << t.listing;
    EXPECT_EQ(ops.back(), schw::kBlr) << t.listing;
    for (size_t i = 0; i < ops.size(); ++i)
      EXPECT_NE(ops[i], 0u) << "node " << i << " was never filled\n" << t.listing;
  }
}

}  // namespace
