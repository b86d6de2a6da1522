// Translation of IL instructions into hardware nodes: the per-component
// emitters and destination steps, the source legalisation and predication,
// input loading, and the lowering helpers these call. All emitting routines
// append at the insertion cursor (a pointer to the current node pointer,
// advanced by every emit) and return nonzero on success.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// ---- destinations and per-component emission ----
void scBeginComponentInstruction(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scSetComponentSource(const ScIlInstruction* record, uint32_t source, uint32_t component,
                         uint32_t modifierOverride, uint32_t predicateWord, ScInstruction** cursor,
                         ScCompileState* state);
int scSetComponentDestination(const ScIlInstruction* record, uint32_t component, ScInstruction** cursor,
                              ScCompileState* state);
int scEmitPerComponent1(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitPerComponent2(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitPerComponent3(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitUnary(ScHost* host, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitUnaryMarked(ScHost* host, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitBinary(ScHost* host, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitBinaryMarked(ScHost* host, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
int scEmitTernary(ScHost* host, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor);
// Destination steps around an instruction's lowering. saved and useTemp
// have two entries, one per destination.
int scSetupDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                       uint32_t* useTemp, ScInstruction** cursor);
int scWriteBackDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                           const uint32_t* useTemp, ScInstruction** cursor);
int scHasComponentHazard(ScHost* host, const ScIlInstruction* record, uint32_t dest);
int scStoreIndexableTempDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                                    ScInstruction** cursor);
int scEmitOutputWrites(ScHost* host, ScIlInstruction* record, const ScIlDestOperand* saved,
                       uint32_t dest, ScInstruction** cursor);
// Predicate slot (0-2) of a mapped predicate register id.
uint32_t scPredicateSlotOfId(uint32_t id);
// Records in the program body's hull output mask of the phase (selector 0
// fork, 1 join) the outputs a relatively written destination can reach;
// 1 when a mask was recorded.
int scMarkPatchOutputMask(ScCompileState* state, const ScIlInstruction* record, uint32_t phase);
// ScDestOperand::componentBits: a patch-constant output write, of a fork phase.
inline constexpr uint8_t kScDestPatchConstant = 1u << 3, kScDestForkPhase = 1u << 4;
// ScOperand::srcFlags: a relatively read output, read in a fork phase.
inline constexpr uint8_t kScSrcReadsOutput = 1u << 0, kScSrcReadInFork = 1u << 1;
// ScOperand::selector: the EMIT_IO third source (its output index).
inline constexpr uint8_t kScSrcThirdSource = 1u << 5;

// ---- source legalisation and predication ----
int scLegalizeSources(ScHost* host, ScIlInstruction* record, ScInstruction** cursor);
void scApplyPredication(ScHost* host, ScIlInstruction* record, ScInstruction** cursor);
int scImmediateToTemp(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scResolveSourceModifier(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scLowerRelativeSource(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scLowerIndexableTempSource(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
uint32_t scNegateSourceModifier(uint32_t modifier);
int scLegalizeIntConstant(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scLegalizeFloatConstant(ScHost* host, ScIlInstruction* record, uint32_t source);
int scLegalizeConstantFile(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scLegalizeImmediateConstantBuffer(ScHost* host, ScIlInstruction* record, uint32_t source,
                                      ScInstruction** cursor);
// ScIndexableTemp::flags: relatively accessed, and its memory offset given.
inline constexpr uint8_t kScIndexableMemoryPlaced = 1u << 4;
// ScInstruction::passFlags3: an indexable-memory read whose index is range-checked.
inline constexpr uint8_t kScNodeRangeCheck = 1u << 0;
// A predicated predicate: ScIlInstruction::dec1 holds the second predicate's
// register number + 0x1000 (0: none), its packed swizzle and its negate bit.
inline constexpr uint32_t kScSecondPredReg = 0, kScSecondPredSwizzle = 1, kScSecondPredNegate = 2;

// ---- input loading ----
int scLoadInputOperand(ScHost* host, ScIlInstruction* record, uint32_t source, ScInstruction** cursor);
int scReadThreadGroupId(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
// ScIlOperand::flags: the operand reads a temporary an input was loaded into.
inline constexpr uint8_t kScIlOperandLoadedInput = 1u << 5;
// ScInstruction::passFlags10: an input load feeding a derivative.
inline constexpr uint8_t kScNodeDerivativeLoad = 1u << 0;

// ---- lowering helpers the steps above call (the opcode lowering's) ----
int scLowerMov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerAdd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerMul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerMad(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerRcp(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerAnd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerNor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerXor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerIadd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerIshl(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scLowerUmul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scEmitMovImm(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);
int scEmitFmov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor);

// ---- lowering steps the translation calls ----
// A loop header the lowering may fuse with the instructions that follow it:
// *record moves on to the instruction to translate next when it did.
uint32_t scLowerLoopHeader(ScHost* host, ScCompileState* state, ScIlInstruction** record,
                           ScInstruction** cursor);
int scBeginPhaseCode(ScHost* host, ScIlInstruction* last, ScInstruction** cursor, uint32_t code,
                     uint32_t count);
int scEmitPhaseOutputs(ScHost* host, ScCompileState* state, ScInstruction** cursor);
int scEmitOutputExports(ScHost* host, ScCompileState* state, ScInstruction** cursor);
int scEmitPs1xColorOutput(ScHost* host, ScCompileState* state, ScInstruction** cursor);
