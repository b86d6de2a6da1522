// Compiles an assembled program with a hook that sees the compile state
// right after the program's words are written, then releases the compile.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "token_asm.h"

namespace qmtest {

inline std::function<void(ScCompileState*)>& examineAfterWrite() {
  static std::function<void(ScCompileState*)> hook;
  return hook;
}

inline uint32_t writeThenExamine(ScCompileState* s) {
  const uint32_t st = scWriteProgramCode(s);
  if (int32_t(st) >= 0 && examineAfterWrite()) examineAfterWrite()(s);
  return st;
}

// The host offers 256 vertex or 224 pixel float constants and 16 integer and
// boolean ones. With `keepBranches` the program's flow is not predicated, so
// its branches reach the later passes.
inline uint32_t keepBranchesStep(ScCompileState*) { return kScOk; }
inline void compileAndExamine(const std::string& program,
                              std::function<void(ScCompileState*)> inspect,
                              bool keepBranches = false) {
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(assembleTokens(program, &tokens, &error)) << error;
  examineAfterWrite() = std::move(inspect);
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.writeProgramCode = writeThenExamine;
  if (keepBranches) steps.processSubroutineCalls = keepBranchesStep;
  scSetCompileStepsForTest(&steps);
  {
    ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    EXPECT_GE(c.compileTokens(tokens, shader.get()), 0);
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  examineAfterWrite() = nullptr;
}

}  // namespace qmtest
