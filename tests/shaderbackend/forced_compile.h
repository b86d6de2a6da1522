// A token program compiled with option bits forced on after the preparation
// (which clears some of them) and with compile steps replaced by the
// caller's, for the pass tests that look at one step of a whole compile.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/records.h"
#include "token_asm.h"

namespace qmtest {

struct ForcedOptions {
  uint64_t set = 0;
  uint64_t cleared = 0;  // taken out of the prepared word before `set` goes in
};

inline ForcedOptions& forcedCompileOptions() {
  static ForcedOptions options;
  return options;
}

inline uint32_t prepareWithForcedOptions(ScHost* h, ScCompileState* s) {
  const uint32_t st = scPrepareCompile(h, s);
  const ForcedOptions& f = forcedCompileOptions();
  s->options = (s->options & ~f.cleared) | f.set;
  return st;
}

// Assembles `text` and compiles it with `options` forced; `edit` changes the
// compile steps (the step under test). The compile's status, or -1 when the
// text does not assemble.
template <typename Edit>
int32_t compileWithForcedOptions(const std::string& text, ForcedOptions options, Edit&& edit) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return -1;
  static ScCompileSteps steps;
  steps = kScDefaultCompileSteps;
  steps.prepareCompile = prepareWithForcedOptions;
  edit(steps);
  forcedCompileOptions() = options;
  scSetCompileStepsForTest(&steps);
  int32_t status;
  {
    ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    status = c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  forcedCompileOptions() = ForcedOptions{};
  return status;
}

// A compile step running `Pass` with host allocations failing from number
// failAt on, noting the live host blocks before and after: a pass that
// fails cleanly leaves as many as it found.
template <uint32_t (*Pass)(ScCompileState*)>
struct FailingPass {
  static inline uint64_t failAt = 0;
  static inline size_t liveBefore = 0, liveAfter = 0;
  static uint32_t run(ScCompileState* s) {
    liveBefore = ScTestCompile::liveHostBlocks();
    ScTestCompile::failFrom(failAt);
    const uint32_t st = Pass(s);
    scFaults() = ScFaultPlan{};
    liveAfter = ScTestCompile::liveHostBlocks();
    return st;
  }
};

// Runs `compileOnce` (a compile whose pass step is Failing::run) with host
// allocations failing from number 1, 2, ... until the pass runs or `limit`:
// each failure must end the pass with out-of-memory, fail the compile and
// leave the host blocks it found. Adds the failures to *failures; failAt is
// left at the first number that let the pass run.
template <typename Failing, typename CompileOnce>
void expectCleanAllocationFailures(uint64_t limit, CompileOnce&& compileOnce, uint32_t* failures) {
  for (Failing::failAt = 1; Failing::failAt < limit; ++Failing::failAt) {
    const auto s = compileOnce();
    ASSERT_TRUE(s.ran);
    if (s.passStatus == 0) break;
    ++*failures;
    EXPECT_EQ(s.passStatus, kScOutOfMemory) << Failing::failAt;
    EXPECT_LT(s.status, 0) << Failing::failAt;
    EXPECT_EQ(Failing::liveAfter, Failing::liveBefore) << "allocation " << Failing::failAt;
  }
}

}  // namespace qmtest
