// The rewrites of the IL program between the IL block build and the
// translation: NRM expansion and SUB negation, immediate pooling, DIV by
// SQRT, integer loop counters and the dot products of scaled operands; and
// the dot-product chains that the dot fold leaves to the hardware pass.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Entries of the immediate constant buffer the pooling fills, at most.
inline constexpr uint32_t kScIlPoolEntries = 1024;

// Whether a component of `mask` of (reg, type) is read after `record` before
// it is written: 0 no, 1 yes, 255 cannot tell (the block ends in a loop or
// in a program of more than one phase). `blockLast` is the record's block's
// last record.
uint32_t scIlReadAfter(ScCompileState* state, const ScIlInstruction* record,
                       const ScIlInstruction* blockLast, uint32_t reg, uint32_t type,
                       uint32_t mask);
// 1 when source `source` of `record` delivers one value in every component
// the record uses.
uint32_t scIlSourceIsUniform(ScCompileState* state, uint32_t phase, uint32_t block,
                             const ScIlInstruction* record, uint32_t source);
// 1 when a record from `first` through `last` writes a component of `mask`
// of (reg, type).
uint32_t scIlIsWrittenBetween(ScCompileState* state, const ScIlInstruction* first,
                              const ScIlInstruction* last, uint32_t reg, uint32_t type,
                              uint32_t mask);
// Splits `record` so that a copy linked before it writes its other
// components and it keeps `mask`: 0, kScLimit when it reads its own
// destination, kScOutOfMemory when no record can be had.
uint32_t scIlSplitWriteMask(ScCompileState* state, ScIlInstruction* record, uint32_t mask);

// Whether `record`, which reads the loop counter through source `source`,
// can read it as an integer (a compare with exact integer immediates).
bool scCanConvertCounterUse(const ScIlInstruction* record, uint32_t source);
// The integer form of `record` for a counter converted by `conversion`
// (FTOI or FTOU), with its immediates truncated to integers.
void scConvertToIntegerOp(ScIlInstruction* record, uint32_t conversion);

// The general dot fold of `dp` (used components `used`): 0 when a multiply
// moved after the dot product or the dot product carries a hint for the
// hardware pass, 1 otherwise.
uint32_t scFoldDotThroughMultiply(ScCompileState* state, uint32_t phase, uint32_t block,
                                  ScIlInstruction* dp, uint32_t used);
// Rewrites `dp`, whose source `source` reads the result of MUL `m`, whose
// source `scale` is uniform, into a dot product without the scale followed
// by a MUL by it.
void scIlMoveScaleAfterDot(ScCompileState* state, ScIlInstruction* m, ScIlInstruction* dp,
                           uint32_t source, uint32_t scale);
