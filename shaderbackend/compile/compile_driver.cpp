// The back end's compile entry: one token program through the readers, the
// IL rewrites, the translation and the machine-IR passes, in a fixed order
// gated by the compile's option word, under one process-wide lock.
#include <pthread.h>

#include <cstring>

#include "platform/os.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/stage_code.h"

namespace {

// Every compile of the process runs under this lock: the passes and the
// back end's shared tables rely on one compile at a time.
pthread_mutex_t gCompileMutex = PTHREAD_MUTEX_INITIALIZER;

ScCompileSteps gSteps = kScDefaultCompileSteps;

constexpr uint32_t kSm4LastKind = 5;
constexpr uint32_t kSm5Minor = 0x50;
constexpr uint32_t kVersion50 = 0x0500, kVersion40 = 0x0400;
constexpr uint32_t kLabelBaseCompact = 4096;
constexpr uint32_t kMainBlock = 2;
constexpr uint8_t kDriverLayoutFixed = 7;  // driverConstantFlags: buffer 17 laid out
constexpr uint32_t kSizeTableSlots = 16;  // sampler slots the hand-over names
static_assert(sizeof(ScCompiledShader::sizeTableIndex) / sizeof(uint16_t) == kSizeTableSlots);

bool failed(uint32_t status) { return int32_t(status) < 0; }

// The version word of a program: SM4/5 tokens carry their kind 0-5 in the
// high half and read as major 4 or 5.
uint32_t normaliseVersion(uint32_t token) {
  const uint32_t t = token >> 16;
  if (t > kSm4LastKind) return token;
  const uint32_t kind = kScProgramPixel - t;
  return kind << 16 | ((token & 0xFFFF) == kSm5Minor ? kVersion50 : kVersion40);
}

// The float constants an SM1-3 program reads, per block of 16, as its
// constant banks recorded them through the compile: the stage hand-over
// splits them into those the program defines itself and those the context's
// constant store supplies.
void publishFloatConstantReads(ScCompileState* state) {
  for (uint32_t k = 0; k < kScFloatConstantBlocks; ++k)
    std::memcpy(state->floatMasks[k].read, state->constantBanks[k].usedMask,
                sizeof state->floatMasks[k].read);
}

// Driver constant buffer 17 as the compile laid it out, for the driver that
// fills it before a draw: per shader sampler slot (t# 0-15) whose view
// constants the code reads, the element of its sizes; the two counts that
// size the buffer to the whole layout; and constant slot 17 marked used.
// A program that reads nothing of the buffer hands over nothing.
void publishDriverConstants(ScCompileState* state) {
  ScCompiledShader* v = state->compiledShader;
  if (!v || !(state->driverConstantFlags & kDriverLayoutFixed)) return;
  const ScDriverConstantLayout& layout = state->driverConstants;
  v->samplerSlotMask = 0;
  for (uint32_t i = 0; i < kSizeTableSlots; ++i) {
    v->sizeTableIndex[i] = kScNoSizeEntry;
    const int32_t sequence = state->resources[i].sequence;
    if (!(state->viewConstantsRead[i / 32] >> (i % 32) & 1) || sequence < 0) continue;
    const uint32_t element = scDriverViewElement(layout, uint32_t(sequence));
    if (element >= kScNoSizeEntry) continue;
    v->samplerSlotMask |= 1u << i;
    v->sizeTableIndex[i] = uint16_t(element);
  }
  const ScDriverConstantCounts counts = scDriverConstantCounts(layout);
  v->sizeCountA = counts.a;
  v->sizeCountB = counts.b;
  ScConstantSlot& slot = state->constantSlots[kScSizeTableSlot];
  slot.used |= 1;
  slot.entryCount = state->driverConstantElements;
}

class Compile {
 public:
  Compile(const ScCompileSteps& s, ScHost* host, ScCompileState* state)
      : s_(s), host_(host), state_(state) {}

  uint32_t run(const uint32_t* tokens, uint32_t tokenCount);

 private:
  bool bit(uint32_t n) const { return state_->options >> n & 1; }
  uint32_t major() const { return state_->versionWord >> 8 & 0xFF; }
  uint32_t phases() const { return state_->phaseCount; }
  ScProgram* program() const { return state_->program; }
  bool hasCalls() const;
  uint32_t rebuildControlFlow();
  uint32_t valuePasses();
  uint32_t machinePasses();
  uint32_t backEnd();

  const ScCompileSteps& s_;
  ScHost* host_;
  ScCompileState* state_;
};

// Stops at the first negative status of a run of steps.
#define SC_TRY(expr)                          \
  do {                                        \
    const uint32_t status_ = (expr);          \
    if (failed(status_)) return status_;      \
  } while (0)

// Calls: the program body's marker, or an edge of the call graph.
bool Compile::hasCalls() const {
  const ScProgram* p = program();
  if (!p) return false;
  if (p->hasCalls) return true;
  for (uint32_t i = 0; p->phases && i < phases(); ++i)
    if (p->phases[i].calleeHead >= 0) return true;
  return false;
}

uint32_t Compile::rebuildControlFlow() {
  s_.resetCallGraph(state_);
  for (uint32_t p = 0; p < phases(); ++p) {
    SC_TRY(s_.buildPhaseBlocks(state_, p, 1));
    SC_TRY(s_.buildPhaseCfg(state_, p));
  }
  return kScOk;
}

uint32_t Compile::run(const uint32_t* tokens, uint32_t tokenCount) {
  SC_TRY(s_.prescanTokens(state_, tokens, tokenCount));
  SC_TRY(s_.prepareCompile(host_, state_));
  SC_TRY(major() > 3 ? s_.readSm4Program(host_, state_, tokens)
                     : s_.readSm3Program(host_, state_, tokens));
  uint32_t phaseCount = 0;
  SC_TRY(s_.rewriteIlProgram(host_, state_, &phaseCount));
  if (state_->versionWord >> 16 == kScProgramHull)
    SC_TRY(s_.prepareHullPhases(host_, state_, &phaseCount));
  SC_TRY(s_.splitIntoPhases(host_, state_, phaseCount));
  if (major() > 3 && bit(37) && s_.propagateIlConstants(state_) != 0) return kScOutOfMemory;
  if (s_.buildCallGraph(state_) != 0) return kScOutOfMemory;
  for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.buildIlPhaseBlocks(state_, p));

  if (bit(14)) SC_TRY(s_.poolIlImmediates(state_));
  if (bit(28)) SC_TRY(s_.rewriteDivBySqrt(state_));
  if (bit(31)) SC_TRY(s_.rewriteLoopIncrements(state_));
  if (bit(8)) SC_TRY(s_.expandIlNrm(state_));
  if (bit(9)) SC_TRY(s_.foldIlDotOperands(state_));
  if (major() <= 3) s_.rewritePredicatedIfs(host_, state_);
  SC_TRY(s_.expandIndexedSamplers(host_, state_));
  s_.resetIlBlockFlags(host_, state_);
  SC_TRY(s_.translateIl(host_, state_));
  if (state_->functionBodyBase == kLabelBaseCompact) s_.compactTempRegisters(state_);
  SC_TRY(s_.analyseLoopNests(state_));
  for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.buildPhaseBlocks(state_, p, 0));
  if (phases() > 1) s_.orderPhases(state_);
  for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.buildPhaseCfg(state_, p));
  // The passes from here on read the body's word for whether there are calls.
  if (program() && hasCalls()) program()->hasCalls = 1;
  SC_TRY(s_.fixupRcpRsqMoves(state_));

  SC_TRY(valuePasses());
  SC_TRY(machinePasses());
  SC_TRY(backEnd());
  // A pass asked for a fresh predicate while every predicate id was live.
  SC_TRY(program()->predicateStatus);
  if (major() <= 3)
    publishFloatConstantReads(state_);
  else
    publishDriverConstants(state_);
  const uint32_t status = s_.writeProgramCode(state_);
  if (failed(status)) return status;
  if (major() > 3 && (state_->versionWord & 0xFFFF) == kVersion50)
    state_->versionWord = (state_->versionWord & 0xFFFF0000u) | kVersion40;
  return status;
}

// Copy propagation, value rebuilding and dead code: the passes between the
// control-flow build and the peepholes.
uint32_t Compile::valuePasses() {
  if (bit(50)) SC_TRY(s_.coalesceMoves(state_));
  SC_TRY(s_.assignOutputRegisters(state_));
  if (bit(30)) SC_TRY(s_.propagateConstants(state_));
  for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.combinePredicates(state_, p));
  if (bit(51)) SC_TRY(s_.eliminateRedundantInputLoads(state_));
  if (bit(7)) SC_TRY(s_.removeRedundantMoves(state_));
  if (bit(19)) s_.simplifyArithmetic(state_);

  state_->stateFlags = uint8_t(state_->stateFlags & ~kScStateRebuildValues);
  s_.selectRegisterClass(state_, 0);
  if (bit(6)) {
    SC_TRY(s_.resetRegisterValues(state_));
    SC_TRY(s_.rebuildRegisterValues(state_));
    s_.freeBlockWorkArrays(state_);
    for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.propagateCopiesInPhase(state_, p));
    if (bit(3)) SC_TRY(s_.eliminatePartialRedundancies(state_));
    s_.selectRegisterClass(state_, 0);
    s_.freeRegisterTables(state_);
  }
  if (bit(3) && bit(23)) SC_TRY(s_.foldLoopInductionVariables(state_));
  if (bit(4)) SC_TRY(s_.eliminateDeadCode(state_));
  s_.selectRegisterClass(state_, 0);
  if (bit(11))
    for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.forwardOperandDefinitions(state_, p));
  s_.freeRegisterTables(state_);
  return kScOk;
}

// The peepholes, the subroutine processing and the second control-flow build.
uint32_t Compile::machinePasses() {
  if (bit(24)) SC_TRY(s_.simplifyIfDiamonds(state_));
  if (bit(11))
    for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.mergeComponentInstructions(state_, p));
  if (bit(15)) SC_TRY(s_.reassociateExpressions(state_));
  if (bit(2)) SC_TRY(s_.renumberWebs(state_));
  if (bit(9)) s_.optimizeDotProductChains(state_);
  if (bit(13)) s_.foldCompares(state_);
  if (bit(33)) s_.formFmacDotProducts(state_);
  if (bit(48)) s_.reassociateScalarFactors(state_);
  if (bit(5)) s_.optimizeIoConstantLoads(state_);
  if (bit(34)) s_.fuseMultiplyAdds(state_);
  if (bit(47)) s_.removeRedundantPredicateAnds(state_);
  if (bit(43)) SC_TRY(s_.coalesceMoveChains(state_));

  s_.resetInstructionCounters(state_);
  const bool calls = hasCalls();
  if (calls || (program() && program()->flowFlag)) SC_TRY(s_.processSubroutineCalls(state_));
  if (!calls) s_.markLastInputLoad(state_, 0, kMainBlock);
  for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.combinePredicates(state_, p));
  SC_TRY(rebuildControlFlow());

  if (bit(46)) s_.foldCompareChains(state_);
  if (bit(11) && bit(49)) s_.foldCompareSelects(state_);
  if (bit(45) || bit(53)) {
    SC_TRY(s_.optimizeLoopCounters(state_));
    SC_TRY(rebuildControlFlow());
  }
  if (program() && (program()->flagByte & kScProgramBranchesLowered)) {
    SC_TRY(s_.saveRegistersAcrossCalls(state_));
    SC_TRY(s_.lowerLoopCompares(state_));
  }
  if (bit(18)) SC_TRY(s_.rewriteBranchConditions(state_));
  if (bit(36)) SC_TRY(s_.foldZeroCompares(state_));
  SC_TRY(s_.foldImmediateOperands(state_));
  SC_TRY(s_.prepareRegisterAllocation(state_));
  SC_TRY(s_.rebuildAllRegisterClasses(state_));
  s_.foldIndexAdds(state_);
  return kScOk;
}

// Scheduling, allocation, the fix-ups and the addresses.
uint32_t Compile::backEnd() {
  s_.noteFlaggedPixelSample(state_);
  s_.queryOutputSignature(state_);
  const uint32_t mode = program() ? program()->schedulingMode : 0;
  if (mode == 0 || mode == 3) SC_TRY(s_.scheduleInstructions(state_, 1, 1));
  if (mode == 2) SC_TRY(s_.scheduleInstructions(state_, 1, 0));
  if (bit(44))
    for (uint32_t p = 0; p < phases(); ++p) SC_TRY(s_.scheduleForRegisterPressure(state_, p));
  if (bit(63)) SC_TRY(s_.rematerialiseInterpolants(state_));
  if (mode == 1) SC_TRY(s_.scheduleInstructions(state_, 1, 1));
  if (bit(25)) SC_TRY(s_.markFirstReads(state_));
  if (bit(26)) s_.emptyPass(state_);
  if (!bit(40)) s_.expandFmad(state_);
  if (major() > 4) s_.expandLoopBranches(state_);

  SC_TRY(s_.finalizeInputLoads(state_));
  SC_TRY(s_.lowerCompareBranches(state_));
  SC_TRY(s_.allocatePredicateRegisters(state_));
  SC_TRY(s_.allocateTempRegisters(state_));
  if (bit(52)) s_.mergeInputLoads(state_);
  SC_TRY(s_.fixupEmitMasks(state_));
  SC_TRY(s_.insertLoadWaitMoves(state_));
  for (uint32_t p = 0; p < phases(); ++p) s_.insertHazardNops(state_, p);
  s_.finalFixups(state_);
  SC_TRY(state_->fixupStatus);  // a fix-up that could not insert its node
  if (bit(21)) SC_TRY(s_.convertTailCalls(state_));
  if (bit(42)) SC_TRY(s_.hoistBranches(state_));
  SC_TRY(s_.assignAddresses(state_));
  s_.markInputRegister0Used(state_);
  s_.summariseRegisterUsage(state_);
  return kScOk;
}

#undef SC_TRY

}  // namespace

void scSetCompileStepsForTest(const ScCompileSteps* steps) {
  gSteps = steps ? *steps : kScDefaultCompileSteps;
}

int32_t scCompileShader(ScCompileRequest* request, ScCompileState* state) {
  if (!request || !state || !request->host || !request->compiledShader || !request->program ||
      request->programLength < sizeof(uint32_t))
    return int32_t(kScBadProgram);
  ScHost* host = request->host;
  const uint32_t* tokens = request->program;
  const uint32_t tokenCount = request->programLength / sizeof(uint32_t);

  // A state that held an earlier compile gives back its lists and buffers
  // before it is cleared.
  scReleaseCompileState(state->host ? state->host : host, state);
  std::memset(state, 0, sizeof *state);
  state->compiledShader = request->compiledShader;
  state->host = host;
  state->tokenStart = tokens;
  state->tokenEnd = tokens + tokenCount;
  state->versionWord = normaliseVersion(tokens[0]);
  if (state->versionWord >> 16 == kScProgramGeometry)
    state->geometryOption = request->geometryOption & 3;

  osMutexLock(&gCompileMutex);
  const ScCompileSteps& s = gSteps;
  const uint32_t status = Compile(s, host, state).run(tokens, tokenCount);

  s.releaseCompile(host, state);
  s.destroyScratch(host);
  if (request->inputSummary) s.summariseSignature(request->inputSummary, &state->inputTable);
  if (request->outputSummary) s.summariseSignature(request->outputSummary, &state->outputTable);
  osMutexUnlock(&gCompileMutex);
  return int32_t(status);
}
