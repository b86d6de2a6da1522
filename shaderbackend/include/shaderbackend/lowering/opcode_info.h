// The descriptor row of an IL opcode: its operand counts and its four slots
// (prepare, check, lower, decode), reached only through the lookups.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Slots return nonzero on success. decode gets the token cursor (a pointer
// to the pointer of the last consumed token) and two int pointers: for
// SM1-3 programs an out relative-token flag and an out extra-token count,
// for SM4/5 programs the row's destination and source counts.
using ScPrepareSlot = int (*)(ScHost* host, ScIlInstruction* copy, ScInstruction** cursor);
using ScCheckSlot = int (*)(ScHost* host, ScIlInstruction* copy);
using ScLowerSlot = int (*)(ScHost* host, ScIlInstruction* copy, ScInstruction** cursor);
using ScDecodeSlot = int (*)(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int* a,
                             int* b);

struct ScOpcodeInfo {
  uint32_t opcode;
  uint32_t dsts;
  uint32_t flow;
  uint32_t srcs;
  ScPrepareSlot prepare;
  ScCheckSlot check;
  ScLowerSlot lower;
  ScDecodeSlot decode;
};

const ScOpcodeInfo* scLookupOpcodeInfo(uint32_t opcode);  // null without a row
// 0 with the row stored, or kScUnknownOpcode with *row unchanged.
uint32_t scGetSm3OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode);
uint32_t scGetSm4OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode);

// The default slots many rows share: scCheckDefault accepts, scLowerEmpty
// accepts and emits nothing, scDecodeNop consumes nothing; the reserved SM1-3
// rows refuse at decode (0x31-0x3f), check and lower. scPrepareDefault is
// declared with the other prepares in check_prepare.h.
int scCheckDefault(ScHost* host, ScIlInstruction* il);
int scLowerEmpty(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scDecodeNop(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int* a, int* b);
int scDecodeSm3Reserved(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int* a,
                        int* b);
int scCheckSm3Reserved(ScHost* host, ScIlInstruction* il);
int scLowerSm3Reserved(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The two tables themselves, for listers and tests that walk every row
// (fillers included); lookups go through the functions above.
const ScOpcodeInfo* scOpcodeMainTable(uint32_t* count);     // 350 rows
const ScOpcodeInfo* scOpcodePrivateTable(uint32_t* count);  // 40 rows, 0x280-0x2a7

// Test seam: the lookups return `row` for its opcode in place of the
// table's row; null restores the tables.
void scSetTestOpcodeRow(const ScOpcodeInfo* row);
