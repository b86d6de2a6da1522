// The steps of a compile that scCompileShader runs in its fixed order, and
// the table it calls them through. Steps of the translation, the fix-ups,
// the encoding, the register-value and allocation services, the scheduler
// and the machine-IR passes are declared here; the rest come from their own
// headers. Each step returns a status where the driver tests one (negative:
// the compile ends).
#pragma once

#include <cstdint>

#include "shaderbackend/compile/il_passes.h"
#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/prepare.h"
#include "shaderbackend/compile/readers.h"
#include "shaderbackend/compile/rewrites.h"
#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/prepare.h"
#include "shaderbackend/regalloc/reissue.h"
#include "shaderbackend/regalloc/wait_moves.h"

// ---- translation, driver fix-ups, post-allocation fix-ups, encoding ----
uint32_t scTranslateIl(ScHost* host, ScCompileState* state);
// Tests: a stand-in for the fused loop head that the translation calls
// instead of scLowerLoopHeader (null restores it).
using ScLoopHeaderStep = uint32_t (*)(ScHost*, ScCompileState*, ScIlInstruction**, ScInstruction**);
void scSetTestLoopHeader(ScLoopHeaderStep step);
// First called after scBuildPhaseBlocks and before scBuildPhaseCfg. It returns nothing, so it
// cannot end the compile through a status.
void scOrderPhases(ScCompileState* state);
// Although grouped with late fix-ups, this is first called right after scBuildPhaseCfg and before
// scCoalesceMoves, long before registers are allocated. The status is unsigned, so "negative"
// means the top bit is set: 0x80000000 and above end the compile, and a test for below zero must
// convert to int32_t first.
uint32_t scFixupRcpRsqMoves(ScCompileState* state);
void scNoteFlaggedPixelSample(ScCompileState* state);
// The state's fmadSplit selects the split into FMUL and FADD issued together. First called after
// the schedulers and before both allocators, so nodes added here still take part in register
// allocation.
void scExpandFmad(ScCompileState* state);
// First called before scLowerCompareBranches, so a compare-and-branch left or created here is
// still lowered by that step.
void scExpandLoopBranches(ScCompileState* state);
// First called once both allocators and scMergeInputLoads have run, so it meets assigned
// registers, and a new temporary introduced here would find no allocator after it.
uint32_t scFixupEmitMasks(ScCompileState* state);
// Rebases the IADD_INDEX nodes collected in the state's indexList. With no return value, a node
// that could not be inserted shows up as kScOutOfMemory in fixupStatus.
void scFinalFixups(ScCompileState* state);
// Has to follow each step that inserts, removes or moves instructions, among them
// scInsertHazardNops, scConvertTailCalls and scHoistBranches. A later change to the instruction
// list would leave the assigned addresses, and branch offsets taken from them, out of date.
uint32_t scAssignAddresses(ScCompileState* state);
// First called after scMarkInputRegister0Used, so that mark can still count in the summary, and
// before scWriteProgramCode.
void scSummariseRegisterUsage(ScCompileState* state);
// The code, its length and counts into the compiled shader; 0 or positive
// on success.
uint32_t scWriteProgramCode(ScCompileState* state);

// ---- register values and allocation ----
void scSelectRegisterClass(ScCompileState* state, uint32_t registerClass);
// Takes no class argument: the class comes from the state, so scSelectRegisterClass goes first.
uint32_t scResetRegisterValues(ScCompileState* state);
// Vector groups are numbered anew and are dense afterwards (groupCounter holds the next number),
// so a group number remembered from before the call must not be used after it.
uint32_t scRebuildRegisterValues(ScCompileState* state);
// The state's fullRebuild is 1 while this work goes on ahead of scheduling. First called after
// scPrepareRegisterAllocation.
uint32_t scRebuildAllRegisterClasses(ScCompileState* state);
// Must come after scLowerCompareBranches, which creates new predicates; run the other way round,
// those predicates would never receive a register.
uint32_t scAllocatePredicateRegisters(ScCompileState* state);
// Leaves its result in tempRegisterCount, which counts components, not registers: if the highest
// component used is 11 the count is 12, which is three registers of four components. After a spill
// it holds the limit instead.
uint32_t scAllocateTempRegisters(ScCompileState* state);

// ---- scheduling ----
uint32_t scScheduleInstructions(ScCompileState* state, uint32_t mode, uint32_t coIssue);
// Handles one phase per call, unlike scScheduleInstructions, which takes the state as a whole; it
// is first called after that step.
uint32_t scScheduleForRegisterPressure(ScCompileState* state, uint32_t phase);
// The execution class 1-7 of an opcode word; 0 when it has none.
uint32_t scOpcodeExecutionClass(uint32_t opcode);

// ---- machine-IR and IL passes ----
uint32_t scBuildIlPhaseBlocks(ScCompileState* state, uint32_t phase);
// The IL rewrites before translation (passes/il_rewrites.h): 0, or
// kScOutOfMemory from the NRM expansion, which then ends the compile.
uint32_t scPoolIlImmediates(ScCompileState* state);
// Like its neighbours up to scFoldIlDotOperands, this edits IL records, so it has an effect only
// while scTranslateIl has not yet turned them into machine instructions.
uint32_t scRewriteDivBySqrt(ScCompileState* state);
uint32_t scRewriteLoopIncrements(ScCompileState* state);
// The one IL rewrite of this group whose status can end the compile, since the expansion needs
// memory for more IL records.
uint32_t scExpandIlNrm(ScCompileState* state);
// Placed after scExpandIlNrm, so it also sees the records that expansion added.
uint32_t scFoldIlDotOperands(ScCompileState* state);
// First step after the translation and ahead of scBuildPhaseBlocks, so no machine-IR block data
// exists yet that could hold old register numbers.
void scCompactTempRegisters(ScCompileState* state);
uint32_t scAnalyseLoopNests(ScCompileState* state);
uint32_t scBuildPhaseBlocks(ScCompileState* state, uint32_t phase, uint32_t rebuild);
// Builds on the blocks of the same phase, so scBuildPhaseBlocks must have run for it first.
uint32_t scBuildPhaseCfg(ScCompileState* state, uint32_t phase);
// First called before scAssignOutputRegisters; scCoalesceMoveChains is a separate step much later
// in the order.
uint32_t scCoalesceMoves(ScCompileState* state);
uint32_t scPropagateConstants(ScCompileState* state);
uint32_t scCombinePredicates(ScCompileState* state, uint32_t phase);
uint32_t scEliminateRedundantInputLoads(ScCompileState* state);
uint32_t scRemoveRedundantMoves(ScCompileState* state);
void scSimplifyArithmetic(ScCompileState* state);
uint32_t scPropagateCopiesInPhase(ScCompileState* state, uint32_t phase);
// The register-value steps come before this in the order and scFreeRegisterTables directly after
// it, so a later pass that needs those tables has to have them rebuilt.
uint32_t scEliminatePartialRedundancies(ScCompileState* state);
uint32_t scFoldLoopInductionVariables(ScCompileState* state);
uint32_t scEliminateDeadCode(ScCompileState* state);
uint32_t scForwardOperandDefinitions(ScCompileState* state, uint32_t phase);
uint32_t scSimplifyIfDiamonds(ScCompileState* state);
uint32_t scMergeComponentInstructions(ScCompileState* state, uint32_t phase);
uint32_t scReassociateExpressions(ScCompileState* state);
uint32_t scRenumberWebs(ScCompileState* state);
void scOptimizeDotProductChains(ScCompileState* state);
void scFoldCompares(ScCompileState* state);
void scFormFmacDotProducts(ScCompileState* state);
void scReassociateScalarFactors(ScCompileState* state);
void scOptimizeIoConstantLoads(ScCompileState* state);
// Kept behind scFormFmacDotProducts and scReassociateScalarFactors, which therefore still find
// multiplies and adds as separate instructions. scExpandFmad may split an FMAD again after
// scheduling.
void scFuseMultiplyAdds(ScCompileState* state);
void scRemoveRedundantPredicateAnds(ScCompileState* state);
uint32_t scCoalesceMoveChains(ScCompileState* state);
void scResetInstructionCounters(ScCompileState* state);
uint32_t scProcessSubroutineCalls(ScCompileState* state);
// Works on a single block of a single phase, so the caller decides which block gets the mark.
void scMarkLastInputLoad(ScCompileState* state, uint32_t phase, uint32_t block);
void scFoldCompareChains(ScCompileState* state);
void scFoldCompareSelects(ScCompileState* state);
uint32_t scOptimizeLoopCounters(ScCompileState* state);
// First called before register allocation, so registers and instructions added for the saves are
// allocated with the rest of the program.
uint32_t scSaveRegistersAcrossCalls(ScCompileState* state);
// 0, or kScOutOfMemory when a compare cannot be inserted.
uint32_t scLowerLoopCompares(ScCompileState* state);
// Follows scLowerLoopCompares, so the compares inserted there are visible here.
uint32_t scRewriteBranchConditions(ScCompileState* state);
uint32_t scFoldZeroCompares(ScCompileState* state);
uint32_t scFoldImmediateOperands(ScCompileState* state);
// First called after the schedulers, because which read comes first depends on the instruction
// order they settle.
uint32_t scMarkFirstReads(ScCompileState* state);
// Holds a place in the order between scMarkFirstReads and scExpandFmad, where a test table can put
// its own function.
void scEmptyPass(ScCompileState* state);
uint32_t scFinalizeInputLoads(ScCompileState* state);
// Every compare-and-branch becomes a compare into a new predicate and a B or
// BL testing it (always-taken ones test predicate 6144); 0 or kScOutOfMemory.
uint32_t scLowerCompareBranches(ScCompileState* state);
// First called after scAllocateTempRegisters, when the loads already name their assigned
// registers.
void scMergeInputLoads(ScCompileState* state);
// Comes after scInsertLoadWaitMoves, so those moves are taken into account, and before
// scAssignAddresses, because each NOP shifts the code behind it.
void scInsertHazardNops(ScCompileState* state, uint32_t phase);
uint32_t scConvertTailCalls(ScCompileState* state);
// The last step in the order that changes the instruction list before scAssignAddresses fixes the
// addresses.
uint32_t scHoistBranches(ScCompileState* state);

// Every function scCompileShader calls, in the order it first calls them:
// X(member, function). The table below has one member of the function's
// type for each.
#define SC_COMPILE_STEP_LIST(X)                                          \
  X(prescanTokens, scPrescanTokens)                                      \
  X(prepareCompile, scPrepareCompile)                                    \
  X(readSm3Program, scReadSm3Program)                                    \
  X(readSm4Program, scReadSm4Program)                                    \
  X(rewriteIlProgram, scRewriteIlProgram)                                \
  X(prepareHullPhases, scPrepareHullPhases)                              \
  X(splitIntoPhases, scSplitIntoPhases)                                  \
  X(propagateIlConstants, scPropagateIlConstants)                        \
  X(buildCallGraph, scBuildCallGraph)                                    \
  X(buildIlPhaseBlocks, scBuildIlPhaseBlocks)                            \
  X(poolIlImmediates, scPoolIlImmediates)                                \
  X(rewriteDivBySqrt, scRewriteDivBySqrt)                                \
  X(rewriteLoopIncrements, scRewriteLoopIncrements)                      \
  X(expandIlNrm, scExpandIlNrm)                                          \
  X(foldIlDotOperands, scFoldIlDotOperands)                              \
  X(rewritePredicatedIfs, scRewritePredicatedIfs)                        \
  X(expandIndexedSamplers, scExpandIndexedSamplers)                      \
  X(resetIlBlockFlags, scResetIlBlockFlags)                              \
  X(translateIl, scTranslateIl)                                          \
  X(compactTempRegisters, scCompactTempRegisters)                        \
  X(analyseLoopNests, scAnalyseLoopNests)                                \
  X(buildPhaseBlocks, scBuildPhaseBlocks)                                \
  X(orderPhases, scOrderPhases)                                          \
  X(buildPhaseCfg, scBuildPhaseCfg)                                      \
  X(fixupRcpRsqMoves, scFixupRcpRsqMoves)                                \
  X(coalesceMoves, scCoalesceMoves)                                      \
  X(assignOutputRegisters, scAssignOutputRegisters)                      \
  X(propagateConstants, scPropagateConstants)                            \
  X(combinePredicates, scCombinePredicates)                              \
  X(eliminateRedundantInputLoads, scEliminateRedundantInputLoads)        \
  X(removeRedundantMoves, scRemoveRedundantMoves)                        \
  X(simplifyArithmetic, scSimplifyArithmetic)                            \
  X(selectRegisterClass, scSelectRegisterClass)                          \
  X(resetRegisterValues, scResetRegisterValues)                          \
  X(rebuildRegisterValues, scRebuildRegisterValues)                      \
  X(freeBlockWorkArrays, scFreeBlockWorkArrays)                          \
  X(propagateCopiesInPhase, scPropagateCopiesInPhase)                    \
  X(eliminatePartialRedundancies, scEliminatePartialRedundancies)        \
  X(freeRegisterTables, scFreeRegisterTables)                            \
  X(foldLoopInductionVariables, scFoldLoopInductionVariables)            \
  X(eliminateDeadCode, scEliminateDeadCode)                              \
  X(forwardOperandDefinitions, scForwardOperandDefinitions)              \
  X(simplifyIfDiamonds, scSimplifyIfDiamonds)                            \
  X(mergeComponentInstructions, scMergeComponentInstructions)            \
  X(reassociateExpressions, scReassociateExpressions)                    \
  X(renumberWebs, scRenumberWebs)                                        \
  X(optimizeDotProductChains, scOptimizeDotProductChains)                \
  X(foldCompares, scFoldCompares)                                        \
  X(formFmacDotProducts, scFormFmacDotProducts)                          \
  X(reassociateScalarFactors, scReassociateScalarFactors)                \
  X(optimizeIoConstantLoads, scOptimizeIoConstantLoads)                  \
  X(fuseMultiplyAdds, scFuseMultiplyAdds)                                \
  X(removeRedundantPredicateAnds, scRemoveRedundantPredicateAnds)        \
  X(coalesceMoveChains, scCoalesceMoveChains)                            \
  X(resetInstructionCounters, scResetInstructionCounters)                \
  X(processSubroutineCalls, scProcessSubroutineCalls)                    \
  X(markLastInputLoad, scMarkLastInputLoad)                              \
  X(resetCallGraph, scResetCallGraph)                                    \
  X(foldCompareChains, scFoldCompareChains)                              \
  X(foldCompareSelects, scFoldCompareSelects)                            \
  X(optimizeLoopCounters, scOptimizeLoopCounters)                        \
  X(saveRegistersAcrossCalls, scSaveRegistersAcrossCalls)                \
  X(lowerLoopCompares, scLowerLoopCompares)                              \
  X(rewriteBranchConditions, scRewriteBranchConditions)                  \
  X(foldZeroCompares, scFoldZeroCompares)                                \
  X(foldImmediateOperands, scFoldImmediateOperands)                      \
  X(prepareRegisterAllocation, scPrepareRegisterAllocation)              \
  X(rebuildAllRegisterClasses, scRebuildAllRegisterClasses)              \
  X(foldIndexAdds, scFoldIndexAdds)                                      \
  X(noteFlaggedPixelSample, scNoteFlaggedPixelSample)                    \
  X(queryOutputSignature, scQueryOutputSignature)                        \
  X(scheduleInstructions, scScheduleInstructions)                        \
  X(scheduleForRegisterPressure, scScheduleForRegisterPressure)          \
  X(rematerialiseInterpolants, scRematerialiseInterpolants)              \
  X(markFirstReads, scMarkFirstReads)                                    \
  X(emptyPass, scEmptyPass)                                              \
  X(expandFmad, scExpandFmad)                                            \
  X(expandLoopBranches, scExpandLoopBranches)                            \
  X(finalizeInputLoads, scFinalizeInputLoads)                            \
  X(lowerCompareBranches, scLowerCompareBranches)                        \
  X(allocatePredicateRegisters, scAllocatePredicateRegisters)            \
  X(allocateTempRegisters, scAllocateTempRegisters)                      \
  X(mergeInputLoads, scMergeInputLoads)                                  \
  X(fixupEmitMasks, scFixupEmitMasks)                                    \
  X(insertLoadWaitMoves, scInsertLoadWaitMoves)                          \
  X(insertHazardNops, scInsertHazardNops)                                \
  X(finalFixups, scFinalFixups)                                          \
  X(convertTailCalls, scConvertTailCalls)                                \
  X(hoistBranches, scHoistBranches)                                      \
  X(assignAddresses, scAssignAddresses)                                  \
  X(markInputRegister0Used, scMarkInputRegister0Used)                    \
  X(summariseRegisterUsage, scSummariseRegisterUsage)                    \
  X(writeProgramCode, scWriteProgramCode)                                \
  X(releaseCompile, scReleaseCompile)                                    \
  X(destroyScratch, scDestroyScratch)                                    \
  X(summariseSignature, scSummariseSignature)

// The members have no default values. A test that replaces one step should copy
// kScDefaultCompileSteps and overwrite that member; an empty-initialised table holds null
// pointers, and the driver would call through them.
struct ScCompileSteps {
// Takes the member's type from the function's declaration, so a changed signature carries over
// without an edit here. For example, X(orderPhases, scOrderPhases) becomes a member orderPhases of
// type void (*)(ScCompileState*). The function must be declared above and must not be overloaded,
// or decltype cannot name its address.
#define SC_COMPILE_STEP_MEMBER(member, function) decltype(&function) member;
  // The default table below is filled by position from the same list, so members and functions
  // stay paired when a row is added or moved. A new row only creates the member; the driver must
  // still be changed to call it.
  SC_COMPILE_STEP_LIST(SC_COMPILE_STEP_MEMBER)
#undef SC_COMPILE_STEP_MEMBER
};

// The real steps.
inline constexpr ScCompileSteps kScDefaultCompileSteps = {
#define SC_COMPILE_STEP_DEFAULT(member, function) &function,
    SC_COMPILE_STEP_LIST(SC_COMPILE_STEP_DEFAULT)
#undef SC_COMPILE_STEP_DEFAULT
};

// Test seam: the table the next compiles call through (copied); null puts
// the real steps back. Call it only while no compile runs.
void scSetCompileStepsForTest(const ScCompileSteps* steps);
