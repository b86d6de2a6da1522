// A hand-built IL list on a compile state of the test host, for the tests of
// the IL rewrites and the phases: it releases the phase records, call edges
// and cycle sets the steps under test take from the host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace iltest {

// Tests append records with add, op or label, attach sources with src, run a rewrite on state, and
// then read the result through opcodes and at. The helpers append at tail, which a rewrite does
// not update, so build the list completely before running one.
struct IlProgram {
  qmtest::ScTestCompile compile;
  // Initialised from compile, so it must stay declared after it.
  ScCompileState* state = compile.state.get();
  // The braces zero the record, so phases is null until a step allocates it.
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScIlInstruction* tail = nullptr;

  // Uses EXPECT because gtest's ASSERT macros cannot return from a constructor.
  explicit IlProgram(uint32_t version) : compile(version) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), 64, state, 1), kScOk);
    state->program = program.get();
  }
  // Runs while compile is still alive, which the frees need for its host. The blocks go first,
  // because their pointers are stored in the phases array.
  ~IlProgram() {
    listing::printIfFailed(state);
    ScProgram* p = program.get();
    if (p->phases)
      for (uint32_t i = 0; i < p->phaseCapacity; ++i) scFree(&compile.host, p->phases[i].blocks);
    scFree(&compile.host, p->phases);
    scFree(&compile.host, p->callEdges);
    scFree(&compile.host, p->cycleEdgeStorage);
  }

  // Appends after tail; the first record also becomes the head of the list.
  ScIlInstruction* add(uint32_t op) {
    ScIlInstruction* r = scNewILInstruction(state);
    r->opcode = op;
    // The link call takes the address of this copy, so tail itself changes only below.
    ScIlInstruction* at = tail;
    scLinkILInstruction(&at, state, r, 0);
    if (!state->firstIl) state->firstIl = r;
    tail = r;
    return r;
  }
  ScIlInstruction* op(uint32_t code, uint32_t dstType, uint32_t dstIndex, uint32_t mask = 15) {
    ScIlInstruction* r = add(code);
    r->presence |= kScPresenceDest;
    r->dst[0].type = dstType;
    r->dst[0].index = dstIndex;
    r->dst[0].writeMask = mask;
    return r;
  }
  // A component below 4 is repeated in the four positions; the default 4 selects the identity
  // swizzle. The returned reference lets a caller go on to set flags, a modifier or immediates.
  static ScIlOperand& src(ScIlInstruction* r, uint32_t i, uint32_t type, uint32_t index,
                          uint32_t component = 4) {
    r->presence |= scPresenceSource(i);
    ScIlOperand& s = r->slot[i];
    s.type = type;
    s.index = index;
    for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = component < 4 ? component : c;
    return s;
  }
  ScIlInstruction* label(uint32_t n, uint32_t type = 18) {
    // The major version picks the opcode space: 0xFFFE0400 yields 4 and so the SM4 label,
    // 0xFFFE0200 yields 2 and the SM1-3 one.
    ScIlInstruction* r = add((state->versionWord >> 8 & 0xFF) > 3 ? 0xac : 0x1e);
    src(r, 0, type, n);
    return r;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    // The bound ends the walk if a rewrite has linked the list into a cycle.
    for (ScIlInstruction* il = state->firstIl; il && out.size() < 10000; il = il->next)
      out.push_back(il->opcode);
    return out;
  }
  // Returns null past the end, so check the list's length through opcodes() before using the
  // result.
  ScIlInstruction* at(size_t n) const {
    ScIlInstruction* il = state->firstIl;
    while (il && n--) il = il->next;
    return il;
  }
};

}  // namespace iltest
