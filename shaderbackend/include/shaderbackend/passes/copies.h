// Copy forwarding and redundant-move removal over the hardware instructions
// of the phase blocks: readers of a moved register read the move's source
// instead, first within each block, then across blocks with the copies that
// are available on every path into a block; moves of a register into itself
// are deleted. A move left dead is dead-code elimination's to remove.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One copy of a source component (or an immediate) into a destination
// component.
struct ScCopyRecord {
  uint32_t dst;      // register id with component
  uint32_t src;      // register id with component
  uint32_t dstType;  // operand register type
  uint32_t srcType;
  uint8_t selector;  // the move's source-0 selector
  uint32_t nextSrc;  // next record of the source chain, kScNone ends
  uint32_t nextDst;  // next record of the destination chain
  uint32_t valid;    // 1 live, 0 dead (unlinked lazily by the searches)
  uint32_t origin;   // 1: made by value numbering
  ScInstruction* move;
};

// Heads 0-31 chain records by source id modulo 32, heads 32-63 by
// destination id modulo 32; new records go to the head of both chains.
struct ScCopyTable {
  uint32_t heads[64];
  ScCopyRecord* records;  // host storage, grows by 32 records
  uint32_t count;
  uint32_t capacity;
};

inline constexpr uint32_t kScBlockCopyTable = 1, kScProgramCopyTable = 0;

// The shared rules of the passes: the sources an instruction reads (bit i
// for source i), whether it writes its destination, and whether it is a move
// that may be recorded as a copy (`programTable`: also a destination id at
// most 0xC6FFF).
uint32_t scInstructionReadMask(const ScInstruction* n);
uint32_t scInstructionWritesDest(const ScInstruction* n);
uint32_t scIsRecordableCopy(const ScInstruction* n, uint32_t programTable);
// The source id (or immediate) that component i of a recordable move copies.
uint32_t scCopyComponentSource(const ScInstruction* move, uint32_t i);
// A move every written component of which takes the same component
// unchanged: no modifier, shift, replication, predicate or addressing.
uint32_t scIsMoveIntoItself(const ScInstruction* n);

// Empties a table (block table seeded from the block's available program
// copies when `seed` is set): 0 or kScOutOfMemory.
uint32_t scResetCopyTable(ScCompileState* state, uint32_t phase, uint32_t block,
                          uint32_t table, uint32_t seed);
uint32_t scRecordCopy(ScCompileState* state, const ScInstruction* move, uint32_t extraMask,
                      uint32_t table, uint32_t origin);
// Kills (or, collecting, sets the index bit in `bits` of) every valid record
// whose destination or source is the register component and type.
void scKillCopies(ScCompileState* state, uint32_t reg, uint32_t type, uint32_t* bits,
                  uint32_t collect, uint32_t table);
int32_t scFindCopyByDest(ScCompileState* state, uint32_t reg, uint32_t type);
int32_t scFindCopy(ScCompileState* state, uint32_t dst, uint32_t dstType, uint32_t src,
                   uint32_t srcType, uint32_t table);
// Rewrites the operands of `n` that read a copy of the block table; 1 when an
// operand changed. `removable` is set when the instruction can never run.
uint32_t scForwardCopiesIntoOperands(ScCompileState* state, ScInstruction* n,
                                     uint32_t* removable);
// An input load or interpolation whose immediate register or vertex index
// lies past what its signature holds becomes a move of zero; 1 when it did.
uint32_t scCheckConstantIndex(ScCompileState* state, ScInstruction* n, uint32_t source);
uint32_t scRemoveMovesInBlock(ScCompileState* state, uint32_t phase, uint32_t block,
                              uint32_t seeded, uint32_t* changed);
// The block-table record of an index scFindCopyByDest gave, null outside.
const ScCopyRecord* scBlockCopyRecord(uint32_t index);
// Frees the storage of both copy tables.
void scFreeCopyTables(ScCompileState* state);
// The program-wide pass with its changed flag (may be null).
uint32_t scRemoveRedundantMovesFlagged(ScCompileState* state, uint32_t* changed);

// Data-flow row 5, the available copies: W &= (R(n) | GEN(n)) & ~KILL(n).
void scDfTransfer5(uint32_t* dst, const ScWorkEntry* entry, const ScWorkEntry* neighbour,
                   uint32_t words);
void scDfMeetIntersect5(uint32_t* dst, const uint32_t* src, const ScWorkEntry* entry,
                        uint32_t words);
