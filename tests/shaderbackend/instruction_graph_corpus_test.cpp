// The instruction dependency graph on real compiles: just before scheduling
// every block of every corpus program gets its graph, whose nodes follow
// the block, whose edges run from earlier to later nodes with known kinds
// and causes, and whose arrays the scheduler's own state then releases (the
// sanitizer run checks that nothing leaks).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/schedule/schedule.h"
#include "token_asm.h"

namespace {

// Totals run over all programs. Faults are collected as text, prefixed with the current program's
// name, and reported after the last compile.
struct Census {
  uint32_t blocks = 0, nodes = 0, edges = 0, dataEdges = 0;
  std::vector<std::string> faults;
  std::string program;
};
// The compile step is a plain function pointer with no context argument, so the hook reaches the
// census through this global; while it is null the hook only schedules.
Census* gCensus = nullptr;

// Rebuilds the shared scheduler state for one block, so the checks must finish before the next
// block is built.
void checkBlock(ScCompileState* state, uint32_t phase, uint32_t block) {
  ScSchedState* s = &state->program->sched;
  ASSERT_EQ(scBuildBlockDependencies(phase, block, s), kScOk);
  const ScBlock& b = state->program->phases[phase].blocks[block];
  uint32_t i = 0;
  // The walk ends at b.last, not at the end of the next chain; an empty block gives i = 0 and must
  // have no nodes.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next, ++i) {
    if (scDependencyNode(s, i) != n) {
      gCensus->faults.push_back(gCensus->program + ": node " + std::to_string(i) + " is not the block's instruction");
      // After one mismatch the later positions would mostly repeat the same fault, so the block is
      // left out of the totals.
      return;
    }
  }
  if (i != scDependencyNodeCount(s))
    gCensus->faults.push_back(gCensus->program + ": node count " + std::to_string(scDependencyNodeCount(s)) +
                              " for " + std::to_string(i) + " instructions");
  ++gCensus->blocks;
  gCensus->nodes += i;
  for (uint32_t t = 0; t < scDependencyNodeCount(s); ++t) {
    int32_t preds = 0;
    for (const ScSchedEdge* e = s->groups[t].pred; e; e = e->nextPred, ++preds) {
      ++gCensus->edges;
      // A source index below t rules out self edges and cycles. The kind and cause tests use the
      // named enumerators as upper bounds.
      if (e->srcGroup >= t || e->dstGroup != t || e->kind > kScEdgeUnit || e->cause > kScCauseIndexedMemory)
        gCensus->faults.push_back(gCensus->program + ": edge " + std::to_string(e->srcGroup) + "->" +
                                  std::to_string(t) + " kind " + std::to_string(e->kind));
    }
    // A node with three incoming edges must have a pending count of 3, and one with none must have
    // 0.
    if (preds != s->groups[t].pendingPreds)
      gCensus->faults.push_back(gCensus->program + ": pending count of node " + std::to_string(t));
    for (const ScSchedEdge* e = scFirstTrueDataPredecessor(s, t); e; e = scNextTrueDataPredecessor(e))
      ++gCensus->dataEdges;
  }
}

// Replaces the scheduling step: it checks the graphs, then runs the real scheduler so that the
// compile continues normally.
uint32_t graphThenSchedule(ScCompileState* state, uint32_t pairing, uint32_t listPairing) {
  if (gCensus && state->program && state->program->phases) {
    // EXPECT is needed here because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(scAllocDependencyState(state), kScOk);
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      const ScPhase& ph = state->program->phases[p];
      for (uint32_t b = 0; ph.blocks && b < ph.blockCount; ++b)
        if (ph.blocks[b].valid) checkBlock(state, p, b);
    }
  }
  return scScheduleInstructions(state, pairing, listPairing);
}

TEST(InstructionGraphCorpus, EveryBlockOfTheCorpusBeforeScheduling) {
  Census census;
  gCensus = &census;
  ScCompileSteps steps = kScDefaultCompileSteps;
  // The other steps stay at their defaults, so the graphs are built from what the normal pipeline
  // hands to scheduling.
  steps.scheduleInstructions = &graphThenSchedule;
  scSetCompileStepsForTest(&steps);
  uint32_t compiled = 0;
  for (const std::string& name : qmtest::corpusPrograms()) {
    std::string text, error;
    std::vector<uint32_t> tokens;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << name << ": " << error;
    census.program = name;
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.pixelFloatConstants = 224;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    // A program that fails to compile is not a test failure by itself; it is just left out of this
    // count.
    if (c.compileTokens(tokens, shader.get()) >= 0) ++compiled;
    c.releaseCompile(shader.get());
  }
  // The steps and the census are locals of this test, so both pointers are cleared before they go
  // out of scope.
  scSetCompileStepsForTest(nullptr);
  gCensus = nullptr;
  for (const std::string& f : census.faults) ADD_FAILURE() << f;
  // These minimums keep the test from passing when few programs compile or the hook sees no
  // blocks.
  EXPECT_GT(compiled, 10u);
  EXPECT_GT(census.blocks, 10u);
  EXPECT_GT(census.dataEdges, 0u);
  printf("[ graphs   ] %u blocks, %u nodes, %u edges, %u true-data\n", census.blocks, census.nodes,
         census.edges, census.dataEdges);
}

}  // namespace
