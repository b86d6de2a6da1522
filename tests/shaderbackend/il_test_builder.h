// A compile with an IL store and a program body, and a small builder that
// appends hand-made IL instructions to its list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace iltest {

constexpr uint32_t kTemp = 0, kLiteral = 37, kIcb = 44, kIndexable = 42;
constexpr uint32_t kSm4Vertex = 0xFFFE0400, kSm3Vertex = 0xFFFE0300;

inline uint32_t f2u(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

inline ScIlOperand lit(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  ScIlOperand o{};
  o.type = kLiteral;
  o.imm[0] = x, o.imm[1] = y, o.imm[2] = z, o.imm[3] = w;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = c;
  return o;
}
inline ScIlOperand lit(uint32_t v) { return lit(v, v, v, v); }
// A register read with four selectors (0-3).
inline ScIlOperand reg(uint32_t type, uint32_t index, uint32_t sx, uint32_t sy, uint32_t sz,
                       uint32_t sw) {
  ScIlOperand o{};
  o.type = type;
  o.index = index;
  o.swizzle[0] = sx, o.swizzle[1] = sy, o.swizzle[2] = sz, o.swizzle[3] = sw;
  return o;
}
inline ScIlOperand reg(uint32_t type, uint32_t index, uint32_t component = 0) {
  return reg(type, index, component, component, component, component);
}
inline ScIlOperand r(uint32_t index, uint32_t component = 0) { return reg(kTemp, index, component); }
inline ScIlDestOperand dst(uint32_t type, uint32_t index, uint32_t mask) {
  ScIlDestOperand d{};
  d.type = type;
  d.index = index;
  d.writeMask = mask;
  return d;
}
inline ScIlDestOperand rd(uint32_t index, uint32_t mask = 1) { return dst(kTemp, index, mask); }

struct IlCompile {
  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScIlInstruction* last = nullptr;

  explicit IlCompile(uint32_t version = kSm4Vertex, uint32_t chunk = 8)
      : compile(version) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), chunk, state, 1), kScOk);
    state->program = program.get();
    program->tempCounter = 5119;
  }
  // A failing test prints the IL list and the node store's list. The phase
  // records are left out: a derived fixture may own them, and they are gone
  // by now.
  ~IlCompile() { listing::printIfFailed(state, listing::Parts{false, nullptr}); }

  ScIlInstruction* op(uint32_t opcode, std::initializer_list<ScIlOperand> srcs = {}) {
    ScIlInstruction* n = scNewILInstruction(state);
    EXPECT_NE(n, nullptr);
    const uint32_t index = n->index;
    memset(static_cast<void*>(n), 0, sizeof *n);
    n->index = index;
    n->programType = state->versionWord >> 16;
    n->state = state;
    n->sourceTag = -1;
    n->opcode = opcode;
    uint32_t i = 0;
    for (const ScIlOperand& s : srcs) {
      n->slot[i] = s;
      n->presence |= scPresenceSource(i++);
    }
    n->prev = last;
    if (last) last->next = n;
    else state->firstIl = n;
    last = n;
    return n;
  }
  ScIlInstruction* op(uint32_t opcode, ScIlDestOperand d, std::initializer_list<ScIlOperand> srcs) {
    ScIlInstruction* n = op(opcode, srcs);
    n->dst[0] = d;
    n->presence |= kScPresenceDest;
    return n;
  }
  // if / breakc and friends: test nonzero unless zero is asked for.
  ScIlInstruction* test(uint32_t opcode, ScIlOperand cond, bool nonzero = true) {
    ScIlInstruction* n = op(opcode, {cond});
    n->control = nonzero ? 1u << 7 : 0;
    return n;
  }

  // Uses up the scratch heap, so that the next IL record needs a chunk
  // request of the fault plan.
  void exhaustScratch() {
    qmtest::ScTestCompile::failFrom(1);
    void* p = nullptr;
    while (scScratchAlloc(&compile.host, 256, &p) == 0) {
    }
    qmtest::ScTestCompile::failFrom(0);
  }

  // The list from its head, checked against the back links.
  std::vector<ScIlInstruction*> list() const {
    std::vector<ScIlInstruction*> out;
    for (ScIlInstruction* n = state->firstIl; n && out.size() < 100000; n = n->next) {
      if (!out.empty()) EXPECT_EQ(n->prev, out.back());
      else EXPECT_EQ(n->prev, nullptr);
      out.push_back(n);
    }
    return out;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (ScIlInstruction* n : list()) out.push_back(n->opcode);
    return out;
  }
};

// A literal mov of v into component c... of the destination register.
inline bool isLiteralMov(const ScIlInstruction* n, uint32_t reg, uint32_t x) {
  return (n->opcode == kScIl4Mov || n->opcode == kScIl3Mov) && n->dst[0].index == reg &&
         n->slot[0].type == kLiteral && n->slot[0].imm[0] == x;
}

}  // namespace iltest
