// A compile with a node store and an insertion cursor, for calling the
// integer and compare lowering slots on hand-built IL records and reading
// back the nodes they emit.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/opcode_info.h"
#include "shaderbackend/lowering/sm5_memory.h"

namespace lowtest {

using namespace iltest;

constexpr uint32_t kNull = 46, kPred = 19;
constexpr uint32_t kSm4Pixel = 0xFFFF0400, kVs11 = 0xFFFE0101, kPs20 = 0xFFFF0200;
constexpr uint32_t kOtherChip = 9;
// The chips every node table runs on.
constexpr uint32_t kChips[] = {17, kOtherChip};

struct Lowering : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  explicit Lowering(uint32_t version = kSm4Vertex, uint32_t chip = 17, uint32_t chunk = 32)
      : IlCompile(version) {
    compile.host.chipFamily = chip;
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), chunk, state, 1), kScOk);
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // Runs the row's lowering slot of the record's opcode.
  int lower(ScIlInstruction* il) {
    const ScOpcodeInfo* row = scLookupOpcodeInfo(il->opcode);
    EXPECT_NE(row, nullptr);
    return row && row->lower ? row->lower(&compile.host, il, &cursor) : 0;
  }
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = first; n && n != cursor && out.size() < 1000; n = n->next)
      out.push_back(n);
    return out;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (ScInstruction* n : nodes()) out.push_back(n->opcode);
    return out;
  }
};

// A compute program with a table of group-shared regions, for the memory and
// atomic lowering.
constexpr uint32_t kCs50 = 0xFFFA0500;
struct SharedMemoryLowering : Lowering {
  explicit SharedMemoryLowering(uint32_t chunk) : Lowering(kCs50, 17, chunk) {
    void* array = nullptr;
    uint32_t capacity = 0;
    EXPECT_EQ(scGrowArray(&compile.host, &array, &capacity, 16, sizeof(ScSharedMemoryRecord)), kScOk);
    state->sharedMemory = static_cast<uint8_t*>(array);
    state->sharedMemoryCapacity = capacity;
  }
  ~SharedMemoryLowering() { scFree(&compile.host, state->sharedMemory); }
  ScSharedMemoryRecord& region(uint32_t g) { return *scSharedRegion(state, g); }
  // Region g declared with a kind, a stride and a base offset in bytes.
  void region(uint32_t g, uint32_t kind, uint32_t stride, uint32_t base) {
    region(g) = ScSharedMemoryRecord{uint8_t(kind), {}, stride, 64, base};
  }
};

// Temporary register id of IL temporary t, component c.
inline uint32_t tempId(uint32_t t, uint32_t c) { return 4 * t + c; }

// A move as the float lowering emits it.
inline bool isMove(const ScInstruction* n) {
  return n->opcode == schw::kFmov || n->opcode == schw::kMov;
}

}  // namespace lowtest
