// The token pre-scan's cost rows: what one instruction of each internal
// opcode is expected to cost in IL records, operands and hardware
// instructions. The estimates only size the scratch heap's first chunk.
#pragma once

#include <cstdint>

struct ScPrescanCost {
  uint32_t opcode;          // the internal opcode the row describes
  uint32_t dsts;            // destination operands
  uint32_t flowOp;          // 1 for flow-control opcodes
  uint32_t srcs;            // source operands
  uint32_t ilRecords;       // IL records the instruction expands to
  uint32_t hwPerComponent;  // hardware instructions per written component
  uint32_t perComponent;    // 1: hwPerComponent is multiplied by the written components
};

// The main table is indexed by internal opcode 0 to 349; the private table
// holds opcodes 640 to 679, of which 640 to 677 are used.
inline constexpr uint32_t kScPrescanMainRows = 350;
inline constexpr uint32_t kScPrescanPrivateFirst = 640;
inline constexpr uint32_t kScPrescanPrivateRows = 40;
inline constexpr uint32_t kScPrescanPrivateUsedEnd = 678;

const ScPrescanCost* scPrescanMainCosts();     // kScPrescanMainRows rows
const ScPrescanCost* scPrescanPrivateCosts();  // kScPrescanPrivateRows rows
// The row of an opcode, or null for an opcode outside both tables.
const ScPrescanCost* scPrescanCostRow(uint32_t opcode);
