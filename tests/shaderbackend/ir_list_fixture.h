// A compile with one phase of a few blocks, node and IL arrays on the
// scratch heap, and helpers to lay out and read back the node list.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"

namespace irtest {

struct ListCompile {
  static constexpr uint32_t kBlocks = 6;  // 0, 1 sentinels; 2-4 real; 5 invalid

  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScPhase phase{};
  ScBlock blocks[kBlocks]{};

  // Chained arrays of `capacity` elements a chunk.
  explicit ListCompile(uint32_t capacity = 4) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), capacity, state, 1),
              kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), capacity, state, 1),
              kScOk);
    state->program = program.get();
    state->phaseCount = 1;
    program->phases = &phase;
    phase.blocks = blocks;
    phase.blockCount = kBlocks;
    for (uint32_t b = 0; b < kBlocks - 1; ++b) blocks[b].valid = 1;
  }

  // What address assignment and code output leave with the host: the branch
  // table and the code buffer.
  ~ListCompile() {
    listing::printIfFailed(state);
    scFree(&compile.host, state->branchTable);
    state->branchTable = nullptr;
    if (ScCompiledShader* v = state->compiledShader) {
      scFree(&compile.host, const_cast<uint8_t*>(v->code));
      v->code = nullptr;
      scFree(&compile.host, v->branchTable);
      v->branchTable = nullptr;
    }
  }
  ListCompile(const ListCompile&) = delete;
  ListCompile& operator=(const ListCompile&) = delete;

  // Links the blocks as entry (0) -> block 2 -> exit (1), with no other
  // edges, and points the phase at its first work array set.
  void linkOneBlock() {
    for (ScBlock& b : blocks) {
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    blocks[0].succ[0] = 2;
    blocks[2].pred[0] = 0;
    blocks[2].succ[0] = 1;
    blocks[1].pred[0] = 2;
    phase.workArrays = &phase.work[0];
  }

  // Gives register class 0 value, use and web storage on the scratch heap
  // and makes it current, for steps that read the value tables.
  // Empty value, use and web storage for register class k.
  void initClassTables(uint32_t k, uint32_t capacity) {
    ScValueTables& t = program->classTables[k];
    for (int32_t& head : t.heads) head = -1;
    const uint32_t sizes[3] = {sizeof(ScValue), sizeof(ScUse), sizeof(ScWeb)};
    ScValuePart* parts[3] = {&t.values, &t.uses, &t.webs};
    for (uint32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(scChunkedArrayInit(&parts[p]->array, sizes[p], capacity, state, 0), kScOk);
      parts[p]->storage = parts[p]->array.data;
    }
  }
  // Tables for classes 1-3 as well.
  void withOtherClassTables(uint32_t capacity) {
    for (uint32_t k = 1; k < kScRegisterClasses; ++k) initClassTables(k, capacity);
  }

  void withValueTables(uint32_t capacity = 64) {
    initClassTables(0, capacity);
    ScValueTables& t = program->classTables[0];
    program->curValueTable = &t.values;
    program->curUseTable = &t.uses;
    program->curWebTable = &t.webs;
    program->currentClass = 0;
  }

  // A class-0 value of `id` defined by `def`, alone in a web coloured with
  // the id itself; returns its index.
  uint32_t addColouredValue(uint32_t id, ScInstruction* def) { return addValueOfClass(0, id, def); }
  // The same in register class k, whose tables must be current.
  uint32_t addValueOfClass(uint32_t k, uint32_t id, ScInstruction* def) {
    ScValueTables& t = program->classTables[k];
    const uint32_t v = t.values.count, w = t.webs.count;
    ScValue& rec = scValueRecords(&t.values)[v];
    rec = ScValue{};
    rec.id = id;
    rec.def = def;
    rec.web = w;
    rec.hashNext = rec.webNext = rec.firstUse = kScNone;
    EXPECT_EQ(scNewValueRecord(state), kScOk);
    ScWeb& web = scWebRecords(&t.webs)[w];
    web = ScWeb{};
    web.firstValue = v;
    web.firstWebUse = kScNone;
    web.colour = id;
    EXPECT_EQ(scNewWebRecord(state), kScOk);
    return v;
  }

  // Stands in for allocation: every general operand of the phase gets a
  // value (a destination defined by its node, a source live on entry and
  // read by its node) whose web is coloured with the operand's own id, so
  // the operand maps to hardware number id.
  void colourByIds() {
    if (!program->classTables[0].values.storage) withValueTables(256);
    scSelectRegisterClass(state, 0);
    auto value = [&](uint32_t id, ScInstruction* def, ScInstruction* reader) {
      ScValueTables& t = program->classTables[0];
      const uint32_t v = addColouredValue(id, def);
      if (!reader) return;
      const uint32_t u = scFillUseRecord(&t.uses, reader, 0, 0);
      ASSERT_EQ(scNewUseRecord(state), kScOk);
      scAppendValueUse(state, 0, v, u);
    };
    for (ScInstruction* n = phase.first; n; n = n == phase.last ? nullptr : n->next) {
      if (n->dst.kind == kScKindGeneral) value(n->dst.reg, n, nullptr);
      for (const ScOperand& o : n->src)
        if (o.kind == kScKindGeneral) value(o.reg, scPseudoInstruction(kScPseudoEntry), n);
    }
  }

  ScInstruction* newNode(uint32_t block) {
    ScInstruction* n = scNewInstructionNode(state);
    EXPECT_NE(n, nullptr);
    scInitInstructionNode(n);
    n->blockIndex = block;
    return n;
  }

  // Appends `count` fresh nodes of `block` at the end of the phase; the block
  // (and the phase) ends follow. Returns them in order.
  std::vector<ScInstruction*> append(uint32_t block, int count) {
    std::vector<ScInstruction*> out;
    for (int i = 0; i < count; ++i) {
      ScInstruction* n = newNode(block);
      n->prev = phase.last;
      if (phase.last) phase.last->next = n;
      else phase.first = n;
      phase.last = n;
      if (!blocks[block].first) blocks[block].first = n;
      blocks[block].last = n;
      out.push_back(n);
    }
    return out;
  }

  // Makes the nodes one issue group, in order.
  static void group(std::initializer_list<ScInstruction*> members) {
    ScInstruction* prev = nullptr;
    for (ScInstruction* m : members) {
      if (prev) {
        prev->groupFlags |= kScGroupNext;
        prev->groupNext = m;
      }
      prev = m;
    }
  }

  // The list from the phase's first node, walked forwards, checked against
  // the backward links.
  std::vector<ScInstruction*> list() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = phase.first; n && out.size() < 10000; n = n->next) {
      if (!out.empty()) {
        EXPECT_EQ(n->prev, out.back());
      }
      out.push_back(n);
    }
    return out;
  }
};

}  // namespace irtest
