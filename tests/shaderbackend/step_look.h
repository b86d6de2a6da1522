// For the tests that replace one compile step with a look around it: run the
// step, keep the listings and phase 0's nodes from around it, check what the
// program emits is unchanged, and compile a token program once with the
// replaced steps; and the corpus sweep with one option bit added.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "token_asm.h"

namespace qmtest {

// Runs `step` on `s` with the listing noted into *before before it and into
// *after after it; what the program emits on input sets 0 and 1 must be the
// same both sides (when the evaluator can run it). Then copies phase 0's
// nodes into *nodes.
template <typename Step>
void runStepAndCompare(ScCompileState* s, std::string* before, std::string* after,
                       std::vector<ScInstruction>* nodes, Step&& step) {
  *before = listing::phaseListing(s);
  std::vector<nodeeval::Machine::Emitted> emitted[2];
  const bool runs = nodeeval::emittedForInputSet(s, 0, &emitted[0]) &&
                    nodeeval::emittedForInputSet(s, 1, &emitted[1]);
  step();
  *after = listing::phaseListing(s);
  for (uint32_t k = 0; k < 2 && runs; ++k) {
    std::vector<nodeeval::Machine::Emitted> now;
    EXPECT_TRUE(nodeeval::emittedForInputSet(s, k, &now)) << *after;
    EXPECT_EQ(now.size(), emitted[k].size());
    for (size_t i = 0; i < now.size() && i < emitted[k].size(); ++i)
      EXPECT_EQ(now[i].bits, emitted[k][i].bits) << "word " << i << "\n" << *before
                                                  << "after:\n" << *after;
  }
  const ScPhase& ph = s->program->phases[0];
  for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
    nodes->push_back(*n);
}

// Assembles `text` and compiles it once with `steps` in place and the host's
// option word `optionWord`. The compile's status, or -1 when the text does
// not assemble.
inline int32_t compileOnceWithSteps(const std::string& text, const ScCompileSteps& steps,
                                    uint64_t optionWord) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return -1;
  scSetCompileStepsForTest(&steps);
  int32_t status;
  {
    ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.pixelFloatConstants = 224;
    c.host.optionWord = optionWord;
    auto shader = std::make_unique<ScCompiledShader>();
    status = c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  return status;
}

// Compiles every corpus program with `optionBits` added to the scheduled
// options: each passes the decode, allocation and wait checks. Prints how
// many change their code, under `label`.
inline void expectCorpusPassesChecksWith(uint64_t optionBits, const char* label) {
  CheckOptions options;
  options.optionWord = kScheduledOptions | optionBits;
  uint32_t checked = 0, changed = 0;
  for (const std::string& name : corpusPrograms()) {
    SCOPED_TRACE(name);
    std::string text;
    ASSERT_TRUE(readFile(kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(assembleTokens(text, &tokens, &error)) << error;
    const CheckedCompile r = CompileChecked(tokens, options);
    if (r.noBlocks) continue;
    EXPECT_GE(r.status, 0) << r.listing;
    EXPECT_TRUE(r.checked);
    for (const std::string& f : r.faults) ADD_FAILURE() << f << "\n" << r.listing;
    ++checked;
    if (r.words != CompileChecked(tokens).words) ++changed;
  }
  EXPECT_GE(checked, 10u);
  printf("[ %s ] %u of %u programs change their code\n", label, changed, checked);
}

}  // namespace qmtest
