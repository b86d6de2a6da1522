// The stage hand-over: the per-draw patch mask of a compiled program, the
// build of a patched variant from the base variant, the patch handler lists
// of each stage kind and the routines the handlers share.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/stage_keys.h"

// What the hardware layer hands to the hand-over; the back end writes only
// the effective keys.
struct ScStagePatchContext {
  ScHost* host;
  ScCompileState* vertexState;
  const ScVertexStageKey* vertexKey;
  ScVertexStageKey* vertexEffectiveKey;
  ScCompileState* geometryState;  // null: no geometry shader bound
  const ScGeometryStageKey* geometryKey;
  ScGeometryStageKey* geometryEffectiveKey;
  ScCompileState* pixelState;
  const ScPixelStageKey* pixelKey;
  ScPixelStageKey* pixelEffectiveKey;
  ScCompileState* domainState;  // null: none bound
  ScCompileState* hullState;    // null: none bound
  const ScHullStageKey* hullKey;
  ScHullStageKey* hullEffectiveKey;
  ScCompiledShader* destination;  // the new variant to fill
};

// Statuses of the build.
inline constexpr int32_t kScPatchOutOfMemory = int32_t(0x80000002u);
inline constexpr int32_t kScPatchFailed = int32_t(0x80000008u);

// Fixed words of the build.
inline constexpr uint64_t kScExitBranchWord = 0x0064000000000200ull;  // B, offset filled in
inline constexpr uint64_t kScEndWord = 0x03FEF00800000000ull;         // JUMP, offset 0
inline constexpr uint64_t kScMoveWord = 0x00300004002F0000ull;        // FMOV
inline constexpr uint64_t kScGroupLinkBits = 0xC000000000000000ull;

// Word budgets of the patch check.
inline constexpr uint32_t kScPixelPatchWords = 2216;
inline constexpr uint32_t kScVertexPatchWords = 129;
inline constexpr uint32_t kScGeometryProgramWords = 839;
// Pass-through B: per input vertex (up to six) an input load per register,
// a system-value load and four output words per register.
inline constexpr uint32_t kScPassThroughBWords = 6 * (32 + 1 + 32 * 4);
// Words a sampling word can grow by under two-tap sampling (fifteen words
// replace it, plus a move that splits its group) and colour key (the
// nine-word test and up to three moves of a redirected result).
inline constexpr uint32_t kScTwoTapWordsPerSample = 15;
inline constexpr uint32_t kScColourKeyWordsPerSample = 12;

// Reads the stage key of the compile state's program type, writes its
// effective key and, when it returns true, the patch mask and budget into
// compileState->patchState. Hull programs copy the hull key word and
// return false; domain, compute and other programs write nothing.
bool scComputeStagePatchMask(ScStagePatchContext* context, ScCompileState* compileState);
// Builds context->destination from the base variant (the compile state's
// current one) with the handlers the last patch mask selected: 0, or
// kScPatchOutOfMemory, or kScPatchFailed (a handler failed or the code does
// not fit the budget). On failure the destination holds no code and the
// compile state neither a work buffer nor a branch-record copy.
int32_t scFinalizeStageCode(ScStagePatchContext* context, ScCompileState* compileState);

// Whether a variant found under the effective key that the last patch mask
// came with can serve this draw. The key does not hold everything a handler
// reads: the texture-coordinate geometry program is written from the vertex
// variant's outputs, so a variant it wrote for other outputs cannot.
bool scStageVariantFits(const ScStagePatchContext* context, const ScCompileState* compileState,
                        const ScCompiledShader* variant);
// What the geometry handlers that work from the bound vertex variant (the
// texture-coordinate program, pass-through A and B, the adopted output
// layout: mask bits 0-4) read beside the key, as one 64-bit fingerprint: the
// vertex outputs, their records and, for pass-through B, the pixel shader's
// system input. 0 when the compile state's patch mask selects none of them.
// The hardware layer adds it to the key it finds geometry variants under, so
// that each vertex shader keeps its own variant.
uint64_t scStageSourceFingerprint(const ScStagePatchContext* context,
                                  const ScCompileState* compileState);
// Bytes of the geometry variant key followed by that fingerprint.
inline constexpr uint32_t kScGeometryLookupKeyBytes = kScGeometryKeyBytes + 8;

// A patch handler: (context, compile state, patch state, list index << 16);
// 0 on success, negative on failure.
using ScStagePatchHandler = int32_t (*)(ScStagePatchContext*, ScCompileState*,
                                        ScStagePatchState*, uint32_t);
struct ScStagePatchList {
  const ScStagePatchHandler* entries;
  uint32_t length;
};
// The handler list of a program type (length 0 for types without one).
ScStagePatchList scStagePatchList(uint32_t programType);

// ---- routines shared by the handlers ----
// The new variant's code, the upper half of the work buffer.
uint64_t* scPatchCode(ScCompileState* compileState);
// The lower half, where a rewriting handler copies the current code first.
uint64_t* scPatchSource(ScCompileState* compileState);
// Writes word at index of the new code; false (nothing written) when the
// index lies outside the budget.
bool scPatchWrite(ScCompileState* compileState, uint32_t index, uint64_t word);
void scClearBranchRecordMarks(ScStagePatchState* patchState);
void scShiftBranchRecords(ScStagePatchState* patchState, uint32_t from, uint32_t to,
                          int32_t delta);
// Moves only the targets in [from, to) that no shift of this pass moved yet:
// a branch to a word lands on the words inserted in front of it.
void scShiftBranchTargets(ScStagePatchState* patchState, uint32_t from, uint32_t to,
                          int32_t delta);
void scRewriteBranchOffsets(uint64_t* code, ScStagePatchState* patchState);
void scRenumberTemplateRegisters(uint64_t* first, uint64_t* end, uint32_t low, uint32_t high,
                                 int32_t delta);
void scWriteMoveWord(uint64_t* words, uint32_t place, uint32_t count, uint32_t limit);
bool scResolveGroupedOutput(uint64_t* code, uint32_t out, uint32_t temporary, uint32_t* counter);
// The chip-17 form: rewrites the output word at out into a move of its
// forwarded value into the temporary, writes the output word behind it
// reading the temporary and returns 1 (the words added); 0 when the word
// reads no forwarded value and is left alone. The caller has room for one
// more word behind out.
uint32_t scResolveGroupedOutput17(uint64_t* code, uint32_t out, uint32_t count,
                                  uint32_t temporary, uint32_t* counter);
uint64_t* scFindNextOutputWord(uint64_t* first, uint64_t* end);
// The first temporary a handler may take: above every number the handlers
// before it in this build took (theirs can stay live to the end, as the
// luminance-chroma constants do), on a vec4 boundary.
inline uint32_t scFirstFreeTemporary(const ScStagePatchState* patchState) {
  const uint32_t top = patchState->tempTop > patchState->tempBase ? patchState->tempTop
                                                                  : patchState->tempBase;
  return (top + 3) & ~3u;
}
void scStoreStageRegisterSummary(ScStagePatchContext* context, ScCompileState* compileState,
                                 ScStagePatchState* patchState);
uint32_t scCopyBranchRecords(ScCompileState* compileState, ScStagePatchState* patchState);

// The operation code of a word: bits 50-54 times 256 plus bits 32-39; for
// the forms whose high five bits are 0-4 the high bits alone name it.
constexpr uint32_t scWordOperation(uint64_t w) {
  return uint32_t(w >> 50 & 0x1F) << 8 | uint32_t(w >> 32 & 0xFF);
}

// ---- the patch handlers ----
#define SC_STAGE_PATCH_HANDLER(name) \
  int32_t name(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t)
SC_STAGE_PATCH_HANDLER(scRemoveStageOutputs);
SC_STAGE_PATCH_HANDLER(scBuildTexcoordGeometryProgram);
SC_STAGE_PATCH_HANDLER(scBuildGeometryPassThroughA);
SC_STAGE_PATCH_HANDLER(scBuildGeometryPassThroughB);
SC_STAGE_PATCH_HANDLER(scCopyVertexOutputsToGeometry);
SC_STAGE_PATCH_HANDLER(scEmulateShadowCompare);
SC_STAGE_PATCH_HANDLER(scSetPixelInputInterpolation);
SC_STAGE_PATCH_HANDLER(scInsertColourKeyKill);
SC_STAGE_PATCH_HANDLER(scSkipPixelPatch);
SC_STAGE_PATCH_HANDLER(scRewritePixelSpecialOps);
SC_STAGE_PATCH_HANDLER(scInsertPolygonStipple);
SC_STAGE_PATCH_HANDLER(scInsertPatternKillByInput);
SC_STAGE_PATCH_HANDLER(scScaleCubeCoordinates);
SC_STAGE_PATCH_HANDLER(scInsertAlphaTest);
SC_STAGE_PATCH_HANDLER(scInsertSrgbConversion);
SC_STAGE_PATCH_HANDLER(scInsertPixelFog);
SC_STAGE_PATCH_HANDLER(scInsertPolygonStippleFetch);
SC_STAGE_PATCH_HANDLER(scPatchSingleChannelSamples);
SC_STAGE_PATCH_HANDLER(scConvertYuvSamples);
SC_STAGE_PATCH_HANDLER(scBroadcastColourOutput);
SC_STAGE_PATCH_HANDLER(scInsertCoverageAlpha);
SC_STAGE_PATCH_HANDLER(scRemapColourOutputs);
SC_STAGE_PATCH_HANDLER(scClampColourOutputs);
SC_STAGE_PATCH_HANDLER(scWriteConstantSampleResult);
SC_STAGE_PATCH_HANDLER(scForceOpaqueAlpha);
SC_STAGE_PATCH_HANDLER(scWriteFixedPixelProgram);
SC_STAGE_PATCH_HANDLER(scExpandTwoTapSample);
SC_STAGE_PATCH_HANDLER(scNormaliseIntegerSample);
SC_STAGE_PATCH_HANDLER(scSwizzleSampledValues);
SC_STAGE_PATCH_HANDLER(scExpandComponentSelectSample);
SC_STAGE_PATCH_HANDLER(scSkipVertexPatch);
SC_STAGE_PATCH_HANDLER(scRemoveUnreadVertexOutputs);
SC_STAGE_PATCH_HANDLER(scNoteMissingConsumerInputs);
SC_STAGE_PATCH_HANDLER(scPassExtraInputToOutput);
SC_STAGE_PATCH_HANDLER(scRenumberVertexOutputs);
SC_STAGE_PATCH_HANDLER(scConvertVertexAttributes);
SC_STAGE_PATCH_HANDLER(scInsertUserClipPlanes);
SC_STAGE_PATCH_HANDLER(scPassSystemValueToOutput);
SC_STAGE_PATCH_HANDLER(scOffsetLoadedSystemValue);
#undef SC_STAGE_PATCH_HANDLER
