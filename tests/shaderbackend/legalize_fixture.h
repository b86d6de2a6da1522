// A compile with node and IL arrays and a program body, an IL record to
// legalise and the nodes emitted for it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace legaltest {

struct Emit {
  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScIlInstruction il{};
  ScInstruction* head = nullptr;
  ScInstruction* cursor = nullptr;

  explicit Emit(uint32_t version) : compile(version) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    state->program = program.get();
    program->tempCounter = 5118;
    head = cursor = scNewInstructionNode(state);
    scInitInstructionNode(head);
    il.programType = version >> 16;
    il.state = state;
    il.opcode = 0x0b6;  // mov
    il.presence = kScPresenceDest;
    il.dst[0].writeMask = 15;
  }
  // A failing test prints the record under test and the nodes emitted for it.
  ~Emit() { listing::printIfFailed(state, listing::Parts{false, &il}); }
  ScIlOperand& source(uint32_t i, uint32_t type, uint32_t index) {
    il.presence |= scPresenceSource(i);
    ScIlOperand& s = il.slot[i];
    s = ScIlOperand{};
    s.type = type;
    s.index = index;
    for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = c;
    return s;
  }
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = head; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (ScInstruction* n : nodes()) out.push_back(n->opcode);
    return out;
  }
};

inline constexpr uint32_t kFmov = 0x80030c04, kMovImm = 0x80411f00, kFmad = 0x80070000,
                          kIadd = 0x8d0f0884, kNor = 0x850f088e, kCldIo = 0x84131001;

}  // namespace legaltest
