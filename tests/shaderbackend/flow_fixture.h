// A lowering compile with one phase, for calling the flow and loop handlers
// in program order and reading back the branch nodes they leave.
#pragma once

#include <vector>

#include "int_lowering_fixture.h"
#include "listing_support.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/loops.h"

namespace flowtest {

using namespace lowtest;

constexpr uint32_t kSm3Pixel = 0xFFFF0300, kBoolConst = 14, kIntConst = 7, kLoopCounter = 15;
using Handler = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

struct Flow : Lowering {
  std::vector<ScPhase> phases = std::vector<ScPhase>(1);

  explicit Flow(uint32_t version = kSm4Vertex) : Lowering(version) {
    for (ScPhase& p : phases) {
      p.loopReg = kScNoIndex;
      p.linkSaveReg = kScNone;
      p.maxDepth = -1;
    }
    program->phases = phases.data();
    program->loopCounterBase = 1;  // a counter id per component
    state->phaseCount = uint32_t(phases.size());
  }
  // A failing test prints its listings; the phase lists only while they
  // are this fixture's own (a derived fixture may put its own in place).
  ~Flow() { listing::printIfFailed(state, listing::Parts{program->phases == phases.data(), nullptr}); }
  // Runs `fn` on a fresh record of `opcode` with the sources given.
  int run(Handler fn, uint32_t opcode, std::initializer_list<ScIlOperand> srcs = {},
          uint32_t control = 0) {
    ScIlInstruction* il = op(opcode, srcs);
    il->control = control;
    return fn(&compile.host, il, &cursor);
  }
  int run(Handler fn, ScIlInstruction* il) { return fn(&compile.host, il, &cursor); }
  // As the translation does: the sources legalised first (constants of the
  // integer and boolean files become temporaries).
  int legalized(Handler fn, uint32_t opcode, std::initializer_list<ScIlOperand> srcs) {
    ScIlInstruction* il = op(opcode, srcs);
    return scLegalizeSources(&compile.host, il, &cursor) ? fn(&compile.host, il, &cursor) : 0;
  }
  // One body instruction: MOVIMM r<reg>.x = value; its node.
  ScInstruction* body(uint32_t value = 0, uint32_t reg = 90) {
    ScInstruction* n = cursor;
    ScIlInstruction* il = op(kScIl4Mov, rd(reg), {lit(value)});
    EXPECT_EQ(scEmitMovImm(&compile.host, il, &cursor), 1);
    return n;
  }
  // The nodes from `from` to the cursor.
  std::vector<ScInstruction*> nodesFrom(ScInstruction* from) const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = from; n && n != cursor && out.size() < 1000; n = n->next) out.push_back(n);
    return out;
  }
};

inline bool isUnconditional(const ScInstruction* n) {
  return n->opcode == schw::kIb && n->condition == kScCondAlways;
}
inline bool marked(const ScInstruction* n) { return n->isBranchTarget(); }

}  // namespace flowtest
