// The phase order of a program with calls: callees before their callers,
// then the phases no call reaches.
#include <gtest/gtest.h>

#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

struct Calls {
  qmtest::ScTestCompile compile{0x00000500};
  ScCompileState* state = compile.state.get();
  ScProgram program{};
  std::vector<ScPhase> phases;

  explicit Calls(uint32_t n) : phases(n) {
    state->program = &program;
    state->phaseCount = n;
    program.phases = phases.data();
    for (ScPhase& p : phases) p.callerHead = p.calleeHead = -1;
  }
  ~Calls() {
    scFree(&compile.host, program.phaseOrder);
    scFree(&compile.host, program.callEdges);
  }
  void call(uint32_t from, uint32_t to) { ASSERT_EQ(scAddCallEdge(state, from, to, 0), kScOk); }
  std::vector<uint32_t> order() const {
    return std::vector<uint32_t>(program.phaseOrder, program.phaseOrder + state->phaseCount);
  }
};

TEST(PhaseOrder, CalleesBeforeCallersThenUnreachedPhases) {
  Calls c(5);
  c.call(0, 1);
  c.call(0, 2);
  c.call(2, 1);
  c.call(4, 1);  // phase 4 is called by nobody phase 0 reaches
  scOrderPhases(c.state);
  ASSERT_NE(c.program.phaseOrder, nullptr);
  EXPECT_EQ(c.order(), (std::vector<uint32_t>{1, 2, 0, 3, 4}));
  for (const ScPhase& p : c.phases) EXPECT_EQ(p.onPath, 0u);
}

// A recursive pair ends the walk; an order already there is rewritten in
// place.
TEST(PhaseOrder, RecursionAndRepeatedOrdering) {
  Calls c(3);
  c.call(0, 1);
  c.call(1, 2);
  c.call(2, 1);
  scOrderPhases(c.state);
  const uint32_t* first = c.program.phaseOrder;
  EXPECT_EQ(c.order(), (std::vector<uint32_t>{2, 1, 0}));
  scOrderPhases(c.state);
  EXPECT_EQ(c.program.phaseOrder, first);
  EXPECT_EQ(c.order(), (std::vector<uint32_t>{2, 1, 0}));
}

// Without memory for the walk the phases keep their index order; without
// memory for the array there is none.
TEST(PhaseOrder, OutOfMemory) {
  {
    Calls c(3);
    c.call(0, 2);
    qmtest::ScTestCompile::failFrom(1);  // the order array
    scOrderPhases(c.state);
    EXPECT_EQ(c.program.phaseOrder, nullptr);
  }
  {
    Calls c(3);
    c.call(0, 2);
    qmtest::ScTestCompile::failFrom(2);  // the walk's frames
    scOrderPhases(c.state);
    ASSERT_NE(c.program.phaseOrder, nullptr);
    EXPECT_EQ(c.order(), (std::vector<uint32_t>{0, 1, 2}));
    for (const ScPhase& p : c.phases) EXPECT_EQ(p.onPath, 0u);
  }
}

}  // namespace
