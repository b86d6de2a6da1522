// Operands after register allocation: the hardware register an operand's
// register kind and id name, and the register scans of the I/O signature
// tables.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The question: an operand's (or destination's) register kind and id.
struct ScHwOperand {
  uint32_t kind;
  uint32_t id;
};

// Hardware register classes.
inline constexpr uint32_t kScHwClassGeneral = 0;  // numbered 4 x register + component
inline constexpr uint32_t kScHwClassBanked = 1;
inline constexpr uint32_t kScHwClassSpecial = 2;  // predicates and special registers

// The answer: a hardware register class and a number in it.
struct ScHwRegister {
  uint32_t cls;
  uint32_t number;
  uint32_t relative;  // 0 on every call
};

// Maps the operand of `instr` (or of scPseudoInstruction(kScPseudoEntry) for
// a value live on entry; a source, or a destination the instruction
// reads, when isUse is 1; a written destination when 0) to its hardware
// register: 1 with class and number in *out, 0 when the kind has no hardware
// register (class and number then left as they were). out->relative is 0
// either way. Kind 0 leaves register class 0 selected, kind 2 (other than the
// fixed predicates) class 1.
uint32_t scOperandHwRegister(ScCompileState* state, const ScHwOperand* operand,
                             const ScInstruction* instr, uint32_t isUse, ScHwRegister* out);

// The first of the 37 registers of a signature table, at or after *cursor,
// with a component whose flags have bit 0 (used; scNextUsedIoRegister) or
// bit 3 (declared; scNextMarkedIoRegister): 1 with it in *cursor, 0 (cursor
// unchanged) when there is none.
uint32_t scNextUsedIoRegister(const ScSignatureTable* table, uint32_t* cursor);
uint32_t scNextMarkedIoRegister(const ScSignatureTable* table, uint32_t* cursor);
