// A one-block program for the compare passes: block 2 between the entry and
// the exit, value tables for every register class, and the registers the
// cases read loaded from inputs of the same number. The list runs in the
// test evaluator with hardware arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/memory.h"

namespace cmptest {

constexpr uint32_t kFmov = 0x80030c04;
constexpr uint32_t kA = 0x1000, kB = 0x1010, kP = 0x1040, kQ = 0x1050, kV = 0x1080;
constexpr uint32_t kImm = 0x10000000;  // an immediate source: the value - kImm (below 2^28)

struct Program {
  irtest::ListCompile c{64};
  Program() {
    c.withValueTables();
    c.withOtherClassTables(64);
    c.program->freshIdCounter = 22400;
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.blocks[3].valid = 0;
    c.linkOneBlock();
    c.state->stateFlags |= kScStateRebuildValues;
    // The registers the cases read come from inputs of the same number: a
    // temporary read before any write would read 0.
    for (uint32_t r : {kA, kA + 1, kB, kB + 1, kP, kQ, kV, kV + 1}) {
      ScInstruction* n = op(kFmov, r, 0);
      n->src[0].kind = kScKindInput;
      n->src[0].reg = r;
    }
  }
  ~Program() {
    scFreeBlockWorkArrays(c.state);
    scPoolFree(c.state, &c.program->notePool);
  }
  // opcode dst, a, b[, p]: a register source, or an immediate when given as
  // kImm + bits (bits below 2^28) or through setImmediate.
  ScInstruction* op(uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b = kImm,
                    uint32_t p = kImm) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->phaseIndex = 0;
    const uint32_t s[3] = {a, b, p};
    for (uint32_t i = 0; i < 3; ++i) {
      n->src[i].relBase = -1;
      n->src[i].kind = s[i] >= kImm ? kScKindImmediate : kScKindGeneral;
      n->src[i].reg = s[i] >= kImm ? s[i] - kImm : s[i];
    }
    return n;
  }
  // An immediate source of any bits.
  static void setImmediate(ScOperand& o, uint32_t bits) {
    o.kind = kScKindImmediate;
    o.reg = bits;
  }
  bool contains(const ScInstruction* n) const {
    for (const ScInstruction* x : c.list())
      if (x == n) return true;
    return false;
  }
  // The registers `ids` after running the list with the given inputs.
  std::vector<uint32_t> results(const std::vector<std::pair<uint32_t, uint32_t>>& inputs,
                                std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    for (auto [id, bits] : inputs) m.set(kScKindInput, id, bits);
    for (uint32_t r : {kA, kA + 1, kB, kB + 1, kP, kQ, kV, kV + 1})
      if (!m.has(kScKindInput, r)) m.set(kScKindInput, r, 0);
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << (m.errors().empty() ? "" : m.errors()[0]);
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
};

}  // namespace cmptest
