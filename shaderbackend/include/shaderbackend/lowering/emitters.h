// The emitters and shared lowering steps that the opcode families call
// across each other. Every function takes the compile host, the IL record
// (the translation's working copy or a private copy of it) and the insertion
// cursor, emits at the cursor and returns nonzero on success.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// ---- float arithmetic ----
// The lowering slots of the moves and basic float operations (scLowerMov,
// scLowerAdd, scLowerMul, scLowerMad and scLowerRcp are in compile/emit.h).
int scLowerSub(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerMin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerMax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerExp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLog(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerFrc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerAbs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerMova(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerRsq(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLrp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCrossProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerBem(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSincos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDsx(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDsy(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDerivRtx(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDerivRty(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitDeali(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// All four selectors of `out` become selector `index` of `in`.
void scReplicateSwizzle(uint32_t out[4], const uint32_t in[4], uint32_t index);
int scLowerSinCosCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cosine,
                        int allComponents);
int scLowerDerivative(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int xDirection,
                      int fine);

// ---- dot products, matrices and compound float operations ----
int scEmitSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// A dot product over the first `components` components; with addSource2,
// source 2's selected component is added (dp2add).
int scLowerDotProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                      uint32_t components, int addSource2);
// sge / slt and their kin: 1.0 where the condition holds, else 0.0.
int scLowerSetCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                      uint32_t condition);
// cmp (cnd 0) and cnd (cnd 1).
int scLowerConditionalSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cnd);

// ---- input, constant and interpolation emitters ----
int scEmitEnum(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitCldIo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitCldIc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitCldIco(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitCldPerComponent(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIldSgv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIntpMovIdx(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIntpMovIdxUnary(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// Interpolates the components of `mask` with one of the INTP words.
int scEmitIntpSamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t mask,
                   uint32_t opcode);
int scEmitIntpMovPos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIntpMovMsk(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitItms(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitItml(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// A two-source instruction with `opcode`; the first one of an SM1-3 vertex
// program carries bit 0 of opFlags.
int scEmitPredicatedPair(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t opcode);

// ---- integer source modifiers and single-instruction emitters ----
int scLowerOr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// The compare of setp and of every compare the lowering builds (the
// compound float lowering's); the integer absolute value calls it.
int scLowerSetp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIadd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIaddi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIsubi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitFmac(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitFmovCopy(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitLd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitSt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitIntegerAbs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitSharedIndexedAccess(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// ---- compares, selects and conversions ----
// Per component: the compare with condition code `condition`.
int scLowerCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t condition);
// Per component: `whenTrue` where the compare holds, else `whenFalse` (bits).
int scLowerCompareSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t condition, uint32_t whenTrue, uint32_t whenFalse);

// ---- stage output writes ----
int scEmitPixelOutputs(ScHost* host, ScCompileState* state, ScInstruction** cursor);
int scEmitVertexOutputs(ScHost* host, ScCompileState* state, ScInstruction** cursor);
// Every declared output component of `stream`, written with `opcode` (EMIT,
// EMITCUT, ...).
int scEmitMarkedOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                        uint32_t stream, uint32_t opcode);
// One EMITMSK of the condition (texkill and discard).
int scEmitDiscardMask(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// The last (register, component) of a signature table whose flag byte has
// bit 0 (used) or bit 3 (marked); 0 when there is none.
int scLastUsedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component);
int scLastMarkedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component);
// The geometry emit (0x93), emitcut (0x94) and cut (0x89) rows.
int scLowerEmit(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEmitcut(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCut(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// ---- constant encodings ----
// 1 when `value` is a constant the instruction with opcode key `key` reads
// from the predefined-constant bank.
int scIsPredefinedConstant(uint32_t key, uint32_t value);
// x as signed 4.8 fixed point, ties to even, clamped to -4096..4095.
int32_t scFloatToFixed4_8(float x);
