// Loop induction variables: the table of basic and derived variables of the
// loops of every phase, strength reduction of the derived ones, and the
// loop branches rewritten to compare a reduced variable with a scaled bound.
// The loop-counter pass records its own loops' updates through the same
// table and places its set-up code at the loop preheader.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One entry: the value m x i + a, i the register of its family's basic
// variable (a basic variable is 1 x i + 0).
struct ScInductionVariable {
  int32_t family;              // table index of the basic variable; a basic one its own
  uint32_t multiplierValue;    // register id or immediate bits of m
  uint32_t multiplierType;     // register kind of m (3 immediate)
  int32_t multiplierNegate;    // 1: m is negated
  ScInstruction* multiplierSource;  // the instruction computing m at the preheader, or null
  uint32_t addendValue;
  uint32_t addendType;
  int32_t addendNegate;
  ScInstruction* addendSource;
  ScInstruction* definition;   // the instruction writing the variable's register
  int32_t integer;             // 1 integer arithmetic, 0 float
  int32_t flagBit;             // the definition's signed mark, given to instructions made for it
  int32_t basic;               // 1: basic, or equal to its family's variable
  int32_t readByLoopOpener;    // 1: the loop-opening branch reads the register as source 0 or 1
  int32_t valid;
  int32_t reduced;             // 1: made by strength reduction (advanced in the loop)
};

// ScInstruction::passFlags3: the instruction is recorded in the table.
inline constexpr uint8_t kScInductionRecorded = 1u << 7;

// An operand of the arithmetic the pass makes: register id or immediate
// bits, register kind and modifier.
struct ScInductionOperand {
  uint32_t value;
  uint32_t type;
  uint32_t modifier;
};

// The table (64 entries, count 0): 0 or kScOutOfMemory. Frees an older one first.
uint32_t scAllocInductionTable(ScCompileState* state);
void scFreeInductionTable(ScCompileState* state);
// Appends `entry` (family -1: its own index) marked valid, growing the table
// by 64 when it fills; its index in *index. 0 or kScOutOfMemory.
uint32_t scAddInductionVariable(ScCompileState* state, const ScInductionVariable& entry,
                                uint32_t* index);

// The first entry whose definition writes (id, type) and lies in a block
// whose innermost loop opens at `loopBlock` of `phase`; -1 if none.
int32_t scFindLoopInduction(ScCompileState* state, uint32_t phase, uint32_t loopBlock, uint32_t id,
                            uint32_t type);
// The first valid entry whose definition writes (id, type) and reaches
// `instr`'s read of it (class 0 values); -1 if none.
int32_t scFindInductionOfOperand(ScCompileState* state, const ScInstruction* instr, uint32_t id,
                                 uint32_t type);
// 1 when source `operand` of `instr` (in `block` of `phase`) is invariant in
// the block's loop.
uint32_t scIsLoopInvariantOperand(ScCompileState* state, uint32_t phase, uint32_t block,
                                  const ScInstruction* instr, uint32_t operand);

// Records `instr` as a basic induction variable (an add of a loop-invariant
// amount to its own destination) and marks it: 1 recorded, 0 not,
// kScOutOfMemory when the table cannot grow. Needs class 0 values.
uint32_t scRecordBasicInduction(ScCompileState* state, ScInstruction* instr);

// Inserts a fresh node where code runs once before the loop of `block`
// (before the opening branch of the loop the block opens or lies in; after
// the block's last instruction outside loops) and returns it, also in
// *position. Null when it cannot be had, or when the loop is entered other
// than through the preheader's fall-through.
ScInstruction* scInsertAtLoopPreheader(ScInstruction** position, ScCompileState* state,
                                       uint32_t phase, uint32_t block);

// Folds the operation `opcode` of a and b, or makes `node` compute it into a
// fresh temporary. The result in *result; *made is `node` when it was used,
// else null (the caller removes the unused node). Integer products are
// IMUL32 unless both operands are immediates that fit 16 bits.
void scMakeArithmetic(ScCompileState* state, ScInstruction* node, uint32_t opcode, uint32_t flagBit,
                      const ScInductionOperand& a, const ScInductionOperand& b,
                      ScInductionOperand* result, ScInstruction** made);

// The steps of the pass; each returns 0 or a negative status.
uint32_t scFindInductionVariables(ScCompileState* state);
uint32_t scStrengthReduceInductions(ScCompileState* state);
uint32_t scRewriteLoopExitCompares(ScCompileState* state);
// The last reduced entry of `family` other than `exclude`; -1 if none.
int32_t scFindReducedInduction(ScCompileState* state, int32_t family, int32_t exclude);
