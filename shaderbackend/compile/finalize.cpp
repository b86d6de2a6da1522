// The build of a patched variant: the base code copied into the work
// buffer, the selected handlers of the stage's list run over it, the end
// word appended, the branches relocated and the code stored in the new
// variant; and the routines the handlers share.
#include <cstring>
#include <iterator>

#include "shaderbackend/compile/patch_rewrite.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/stage_patch.h"

namespace {

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }

constexpr ScStagePatchHandler kHullList[] = {scRemoveStageOutputs};
constexpr ScStagePatchHandler kDomainList[] = {scRemoveStageOutputs};
constexpr ScStagePatchHandler kGeometryList[] = {
    scBuildTexcoordGeometryProgram, scBuildGeometryPassThroughA, scBuildGeometryPassThroughB,
    scBuildGeometryPassThroughB,    scCopyVertexOutputsToGeometry, scEmulateShadowCompare};
// Position in a list is the contract: entry i runs when bit i of the patch mask is set, and
// entries run from low to high. Inserting or reordering an entry therefore changes both what
// existing masks select and the order in which the patches see the code.
constexpr ScStagePatchHandler kPixelList[] = {
    scSetPixelInputInterpolation, scInsertColourKeyKill,       scSkipPixelPatch,
    scRewritePixelSpecialOps,     scInsertPolygonStipple,      scInsertPatternKillByInput,
    scScaleCubeCoordinates,       scInsertAlphaTest,           scInsertSrgbConversion,
    scInsertPixelFog,             scInsertPolygonStippleFetch, scPatchSingleChannelSamples,
    scConvertYuvSamples,          scBroadcastColourOutput,     scInsertCoverageAlpha,
    scRemapColourOutputs,         scClampColourOutputs,        scWriteConstantSampleResult,
    scForceOpaqueAlpha,           scWriteFixedPixelProgram,    scEmulateShadowCompare,
    scExpandTwoTapSample,         scNormaliseIntegerSample,    scSwizzleSampledValues,
    scExpandComponentSelectSample};
constexpr ScStagePatchHandler kVertexList[] = {
    scSkipVertexPatch,        scRemoveUnreadVertexOutputs, scNoteMissingConsumerInputs,
    scPassExtraInputToOutput, scRenumberVertexOutputs,     scScaleCubeCoordinates,
    scConvertVertexAttributes, scInsertUserClipPlanes,     scPassSystemValueToOutput,
    scOffsetLoadedSystemValue, scEmulateShadowCompare,     scSwizzleSampledValues};
// Guards the lengths only; two entries swapped within a list would still pass.
static_assert(std::size(kPixelList) == 25 && std::size(kVertexList) == 12 &&
              std::size(kGeometryList) == 6);

// The variant's stage data: everything but its code, its video memory, its
// identity in the variant array, its key and its register block (which the
// hardware layer finishes).
void copyStageData(const ScCompiledShader& b, ScCompiledShader& n) {
  n.versionToken = b.versionToken;
  n.programType = b.programType;
  // Provisional values: a successful build overwrites these five through
  // scStoreStageRegisterSummary once the handlers have run.
  n.c1 = b.c1, n.c2 = b.c2, n.c3 = b.c3, n.c4 = b.c4, n.highestResource = b.highestResource;
  n.flagsF = b.flagsF, n.flagsG = b.flagsG, n.flagsH = b.flagsH;
  n.outputTargetMask = b.outputTargetMask;
  n.shaderModel = b.shaderModel;
  n.domainRegisterWord = b.domainRegisterWord;
  std::memcpy(n.inputSignature, b.inputSignature, sizeof n.inputSignature);
  n.signatureFlags = b.signatureFlags;
  std::memcpy(n.outputSignature, b.outputSignature, sizeof n.outputSignature);
  std::memcpy(n.outputMask, b.outputMask, sizeof n.outputMask);
  n.outputCount = b.outputCount;
  std::memcpy(n.specialOutputs, b.specialOutputs, sizeof n.specialOutputs);
  std::memcpy(n.specialOutputPairs, b.specialOutputPairs, sizeof n.specialOutputPairs);
  std::memcpy(n.extraOutput, b.extraOutput, sizeof n.extraOutput);
  n.clipPlaneMask = b.clipPlaneMask, n.clipPresent = b.clipPresent;
  n.stageFlags = b.stageFlags, n.inputFlagA = b.inputFlagA, n.inputFlagB = b.inputFlagB;
  n.fixedFunctionFlags = b.fixedFunctionFlags;
  n.positionInput = b.positionInput, n.fogInput = b.fogInput;
  n.specialInput = b.specialInput, n.patternInput = b.patternInput;
  n.scratchBytes = b.scratchBytes;
  n.samplerSlotMask = b.samplerSlotMask;
  std::memcpy(n.sizeTableIndex, b.sizeTableIndex, sizeof n.sizeTableIndex);
  n.sizeCountA = b.sizeCountA, n.sizeCountB = b.sizeCountB;
  n.inputSignatureWords = b.inputSignatureWords;
  n.outputSignatureWords = b.outputSignatureWords;
  n.outputRegisterCount = b.outputRegisterCount;
  n.scratchWords = b.scratchWords;
  n.highestSampler = b.highestSampler;
}

// Runs at the start of a build, on failure and after success. Pointers and counts are cleared
// together, so scPatchCode returns null and the branch loops find no records afterwards.
void releaseWork(ScHost* host, ScCompileState* s) {
  scFree(host, s->patchState.branchRecords);
  s->patchState.branchRecords = nullptr;
  s->patchState.branchCount = s->patchState.branchCapacity = 0;
  scFree(host, s->workBuffer);
  s->workBuffer = nullptr;
  s->workCapacity = 0;
}

// A failed build leaves the new variant without code and the base current.
int32_t fail(ScHost* host, ScCompileState* s, ScCompiledShader* base, ScCompiledShader* n,
             int32_t status) {
  releaseWork(host, s);
  n->code = nullptr;
  n->codeLength = 0;
  n->codePair[0] = n->codePair[1] = 0;
  // Undoes the switch to the new variant that the build makes before its first check on the code
  // size.
  s->currentVariant = base;
  return status;
}

// A handler matches a branch record by the position it reads the branch
// word at; after an earlier handler moved words, that is where the record
// now places the branch, not where the base code had it.
void settleBranchRecords(ScStagePatchState& ps) {
  // Runs before each selected handler. If one handler moved a branch from word 12 to 14, the next
  // one reads it at 14, so `from` must say 14 or its shifts would miss the record.
  for (uint32_t i = 0; i < ps.branchCount; ++i)
    ps.branchRecords[i].from = ps.branchRecords[i].address;
}


}  // namespace

ScStagePatchList scStagePatchList(uint32_t type) {
  switch (type) {
    case kScProgramPixel: return {kPixelList, uint32_t(std::size(kPixelList))};
    case kScProgramVertex: return {kVertexList, uint32_t(std::size(kVertexList))};
    case kScProgramGeometry: return {kGeometryList, uint32_t(std::size(kGeometryList))};
    case kScProgramHull: return {kHullList, 1};
    case kScProgramDomain: return {kDomainList, 1};
    // An unknown program type gets an empty list, so no mask bit can select a handler for it.
    default: return {nullptr, 0};
  }
}

// The work buffer holds two halves of `budget` words each. The code being patched lives in the
// upper half, so with a budget of 100 its word 0 is word 100 of the buffer.
uint64_t* scPatchCode(ScCompileState* s) {
  return s->workBuffer ? s->workBuffer + s->patchState.budget : nullptr;
}

// The lower half of the same buffer; it stays apart from the code as long as writers keep below
// `budget` words.
uint64_t* scPatchSource(ScCompileState* s) { return s->workBuffer; }

// Refuses an index at or beyond the budget, which would run off the end of the buffer. It does not
// change the word count; that stays with the caller.
bool scPatchWrite(ScCompileState* s, uint32_t index, uint64_t word) {
  if (!s->workBuffer || index >= s->patchState.budget) return false;
  scPatchCode(s)[index] = word;
  return true;
}

// Starts a new round of shifts. The marks let each field of a record move once per round, so
// without this call a later round would skip the records that an earlier one moved.
void scClearBranchRecordMarks(ScStagePatchState* ps) {
  for (uint32_t i = 0; i < ps->branchCount; ++i)
    std::memset(ps->branchRecords[i].moved, 0, sizeof ps->branchRecords[i].moved);
}

// Adjusts the records after the words [from, to) have moved by `delta`. Branches are matched by
// `from`, which stays at the old position during the round, so several runs can be reported one
// after another. For the run 10 to 20 and a delta of 2, a branch at 12 goes to 14, while its
// target 20 stays because the end is excluded.
void scShiftBranchRecords(ScStagePatchState* ps, uint32_t from, uint32_t to, int32_t delta) {
  for (uint32_t i = 0; i < ps->branchCount; ++i) {
    ScBranchRecord& r = ps->branchRecords[i];
    const bool inRun = from <= r.from && r.from < to;
    if (!r.moved[0] && inRun) {
      r.address += uint32_t(delta);
      r.moved[0] = 1;
    }
    // The span end follows the branch word itself: the test is on the branch's position, not on
    // where the span ends.
    if (!r.moved[2] && inRun) {
      r.spanEnd += uint32_t(delta);
      r.moved[2] = 1;
    }
    // The target is compared at its current value, so the mark is what stops a target shifted into
    // the next run from moving twice.
    if (!r.moved[1] && from <= r.target && r.target < to) {
      r.target += uint32_t(delta);
      r.moved[1] = 1;
    }
  }
}

// Moves targets and leaves the branch words where they are. It shares its mark with
// scShiftBranchRecords, so a target moved by either one is skipped by the other until the marks
// are cleared.
void scShiftBranchTargets(ScStagePatchState* ps, uint32_t from, uint32_t to, int32_t delta) {
  for (uint32_t i = 0; i < ps->branchCount; ++i) {
    ScBranchRecord& r = ps->branchRecords[i];
    if (!r.moved[1] && from <= r.target && r.target < to) {
      r.target += uint32_t(delta);
      r.moved[1] = 1;
    }
  }
}

// Runs last, when addresses and targets are final; words moved after it would leave the stored
// offsets stale.
void scRewriteBranchOffsets(uint64_t* code, ScStagePatchState* ps) {
  for (uint32_t i = 0; i < ps->branchCount; ++i) {
    const ScBranchRecord& r = ps->branchRecords[i];
    uint64_t& w = code[r.address];
    // Unsigned wrap gives the two's complement for a backward branch: target 5 from address 9 is
    // 0xFFFFFFFC, stored as 0x3FFFC in the 18-bit field.
    const uint32_t offset = r.target - r.address;
    if (r.fullJump) {
      w = (w & 0xFFFFFFFF00000000ull) | offset;
    } else {
      w = scPatchWithBits(w, 12, 18, offset & 0x3FFFF);
      // The short form also holds the distance to the span end, cut to five bits.
      w = scPatchWithBits(w, 40, 5, (r.spanEnd - r.address) & 0x1F);
    }
  }
}

namespace {

bool isSampling(uint32_t op) { return op >= 0xF00 && op <= 0xFFF; }

bool destinationExamined(uint32_t op) {
  if (op <= 0x17FF) return op != 0xCA5 && op != 0xFF0 && op != 0x1180 && op != 0x1190;
  // The mask test wants bits 12, 11 and 4 set and bit 1 clear: 0x1810 and 0x1915 pass, 0x1805 and
  // 0x1812 do not.
  return op == 0x1F00 || op == 0x1F20 || op == 0x18A0 || op == 0xE01 || (op & 0x1812) == 0x1810;
}

// 1: examined and may change; 2: examined, never changed; 0: not examined.
int firstSourceExamined(uint32_t op) {
  if ((op >= 0x1400 && op <= 0x1421) || (op >= 0x1440 && op <= 0x1441)) return 2;
  if (op <= 0xCA4 || (op >= 0xCA6 && op <= 0xFFF)) return 1;
  switch (op) {
    case 0x1001: case 0x1003: case 0x1005: case 0x1007: case 0x1100: case 0x1101:
    case 0x1103: case 0x1105: case 0x1107: case 0x1800: case 0x1801:
      return 1;
    default:
      break;
  }
  return (op >= 0x1803 && op <= 0x1913) || (op >= 0x1920 && op <= 0x1923) ? 1 : 0;
}

bool secondSourceExamined(uint32_t op) {
  if (op <= 0x8A4) return true;
  // Dropping bits 2 and 8 folds eight operations into two tests: 0x1002, 0x1006, 0x1102 and 0x1106
  // all become 0x1002, and likewise for 0x1003.
  const uint32_t o = op & ~0x104u;
  if (o == 0x1002 || o == 0x1003) return true;
  if (op == 0x1421 || op == 0x1425 || op == 0x1812 || op == 0x1813 || op == 0x1816 ||
      op == 0x1817 || op == 0xCA3)
    return true;
  return (op >= 0x1180 && op <= 0x11B0) || (op >= 0x181A && op <= 0x18B0) ||
         (op >= 0x1910 && op <= 0x1914) || (op >= 0x1920 && op <= 0x1923);
}

bool thirdSourceExamined(uint32_t op) { return op < 0x400 || (op >= 0x180A && op <= 0x180D); }

// Registers of banks 1 and 2 are not renumbered; bank 2 includes the forwarded values 36 and 37
// used further down.
bool ordinaryBank(uint32_t bank) { return bank == 0 || bank == 3; }

}  // namespace

// Adds `delta` to the register numbers from `low` to `high`, both included, in the words [first,
// end). With low 8, high 15 and delta 4, register 10 becomes 14 and register 16 stays. The
// operation decides which fields are registers at all, so a new operation must be added to the
// tests above or its fields stay unchanged.
void scRenumberTemplateRegisters(uint64_t* first, uint64_t* end, uint32_t low, uint32_t high,
                                 int32_t delta) {
  auto inRange = [&](uint32_t v) { return low <= v && v <= high; };
  for (uint64_t* p = first; p < end; ++p) {
    uint64_t w = *p;
    const uint32_t op = scWordOperation(w);
    if (destinationExamined(op)) {
      const uint32_t v = scPatchBits(w, 40, 8);
      // A sampling word has its destination renumbered whatever its bank bits say.
      if ((ordinaryBank(scPatchBits(w, 48, 2)) || isSampling(op)) && inRange(v))
        w = scPatchWithBits(w, 40, 8, v + uint32_t(delta));
    }
    if (firstSourceExamined(op) == 1) {
      const uint32_t v = scPatchBits(w, 0, 8);
      // With bit 28 set the first source is left as it is, even when its low bits fall in the
      // range.
      if (ordinaryBank(scPatchBits(w, 8, 2)) && !(w >> 28 & 1) && inRange(v))
        w = scPatchWithBits(w, 0, 8, v + uint32_t(delta));
    }
    if (secondSourceExamined(op)) {
      if (op == 0xCA3) {
        // SETA: a 13-bit index, counted in vec4s when bit 27 is set.
        const uint32_t v = scPatchBits(w, 14, 13);
        // A delta of 8 moves a vec4 index by 2; the division drops any remainder, so such a delta
        // should be a multiple of four.
        const int32_t d = (w >> 27 & 1) ? delta / 4 : delta;
        w = scPatchWithBits(w, 14, 13, v + uint32_t(d));
      } else {
        const uint32_t v = scPatchBits(w, 12, 8);
        if (ordinaryBank(scPatchBits(w, 20, 2)) && inRange(v))
          w = scPatchWithBits(w, 12, 8, v + uint32_t(delta));
      }
    }
    if (thirdSourceExamined(op)) {
      const uint32_t v = scPatchBits(w, 32, 8);
      if (ordinaryBank(scPatchBits(w, 26, 2)) && inRange(v))
        w = scPatchWithBits(w, 32, 8, v + uint32_t(delta));
    }
    *p = w;
  }
}

// Overwrites one word with the move word. With a nonzero `limit`, the first word of operation
// 0x1805 takes the place of `place` if it lies below the limit: found at 3 with limit 5, word 3 is
// replaced; with limit 2, `place` stands. The final place must lie inside the caller's words, as
// it is not checked.
void scWriteMoveWord(uint64_t* words, uint32_t place, uint32_t count, uint32_t limit) {
  if (limit) {
    for (uint32_t i = 0; i < count; ++i)
      if (scWordOperation(words[i]) == 0x1805) {
        if (i < limit) place = i;
        break;
      }
  }
  words[place] = kScMoveWord;
}

// Returns the first word whose operation is 0x1800 to 0x18FF, or null. `first` itself is tested,
// so a caller that steps through the outputs has to pass the word after the last hit.
uint64_t* scFindNextOutputWord(uint64_t* first, uint64_t* end) {
  for (uint64_t* p = first; p < end; ++p)
    if ((scWordOperation(*p) >> 8) == 0x18) return p;
  return nullptr;
}

namespace {

constexpr uint32_t kForward36 = 0x224, kForward37 = 0x225;  // bank 2 numbers 36, 37

// Number and bank are handled together as ten bits: 0x220 is bank 2, number 32.
uint32_t firstSource(uint64_t w) { return scPatchBits(w, 0, 10); }
uint32_t destination(uint64_t w) { return scPatchBits(w, 40, 10); }
uint64_t withFirstSource(uint64_t w, uint32_t reg) { return scPatchWithBits(w, 0, 10, reg); }
uint64_t withDestination(uint64_t w, uint32_t reg) { return scPatchWithBits(w, 40, 10, reg); }
bool readsForward36(uint64_t w) {
  const uint32_t op = scWordOperation(w);
  // The third source keeps its number and bank in separate fields, so they are compared one by
  // one, and only for operations that have this source.
  return firstSource(w) == kForward36 || scPatchBits(w, 12, 10) == kForward36 ||
         (thirdSourceExamined(op) && scPatchBits(w, 32, 8) == 36 && scPatchBits(w, 26, 2) == 2);
}
bool writesRegister(uint64_t w) { return destinationExamined(scWordOperation(w)); }

}  // namespace

// Frees the output word at `out` from a value forwarded inside its group by passing the value
// through a register. A true result means that code[out] itself was overwritten, so a caller that
// still needs the output word must copy it beforehand. False means the word is still there,
// perhaps with a new source. `counter` rises when `temporary` has been put to use.
bool scResolveGroupedOutput(uint64_t* code, uint32_t out, uint32_t temporary, uint32_t* counter) {
  if (out == 0) return false;
  uint32_t first = out - 1;
  // Finds the group's start, at most two words before the output: a link bit on out - 2 ties it to
  // out - 1, and one on out - 3 extends the group again.
  if (out >= 2 && (code[out - 2] & kScLinkNextBit)) {
    first = out - 2;
    if (out >= 3 && (code[out - 3] & kScLinkNextBit)) first = out - 3;
  }
  const uint32_t source = firstSource(code[out]);
  if (source == kForward36) {
    for (uint32_t i = first; i < out; ++i)
      if (readsForward36(code[i])) {
        code[out - 1] &= ~kScLinkNextBit;
        code[out] = withFirstSource(code[first], temporary);
        ++*counter;
        return true;
      }
    // No word of the group reads number 36, so its first word can write the temporary instead and
    // the output reads it from there.
    code[first] = withDestination(code[first] & ~kScGroupLinkBits, temporary);
    ++*counter;
    code[out] = withFirstSource(code[out], temporary);
    code[out - 1] &= ~kScLinkNextBit;
    return false;
  }
  // The writers of the forwarded value: words writing bank 2 number 37, or
  // else ordinary registers.
  uint32_t writers37 = 0, writers = 0, nearest37 = out, nearest = out;
  // Walks backwards, so the first hit of each kind is the writer nearest to the output.
  for (uint32_t i = out; i-- > first;) {
    const uint64_t w = code[i];
    if (destination(w) == kForward37) {
      if (!writers37++) nearest37 = i;
    } else if (writesRegister(w) && scPatchBits(w, 48, 2) == 0) {
      if (!writers++) nearest = i;
    }
  }
  // A writer of number 37 wins over an ordinary register write, even one closer to the output.
  const uint32_t writer = writers37 ? nearest37 : nearest;
  const uint32_t total = writers37 + writers;
  // Nothing in the group writes a value to pick up; code and counter are left as they were.
  if (writer == out) return false;
  auto retarget = [&] {
    if (writers37) {
      code[writer] = withDestination(code[writer], temporary);
      ++*counter;
      code[out] = withFirstSource(code[out], temporary);
    } else {
      // The value already sits in an ordinary register, so the output reads that one and no
      // temporary is spent.
      code[out] = withFirstSource(code[out], destination(code[writer]) & 0xFF);
    }
  };
  if (total == 1) {
    retarget();
    // The output now reads a register rather than a forwarded value, so the link from the word
    // before it is cut.
    code[out - 1] &= ~kScLinkNextBit;
    return false;
  }
  if (first > 0) code[first - 1] &= ~kScLinkNextBit;
  const uint32_t op = scWordOperation(code[writer]);
  if (op == 0xCA6 || op == 0x1F00 || op == 0xCA0) {
    retarget();
    code[out - 1] &= ~kScLinkNextBit;
    return false;
  }
  if (writers37) code[writer] = withDestination(code[writer], 0x220);
  code[out - 1] &= ~kScLinkNextBit;
  code[out] = withDestination(scPatchWithBits(kScMoveWord, 0, 10, 0x220), temporary);
  ++*counter;
  return true;
}

// Makes room for a move in front of the output word and returns the number of words added, 0 or 1.
// The caller must add this to its count and shift the branch records itself, and the buffer must
// have space for count + 1 words. Nothing changes unless the first source is in bank 2 and `out`
// lies below `count`.
uint32_t scResolveGroupedOutput17(uint64_t* code, uint32_t out, uint32_t count,
                                  uint32_t temporary, uint32_t* counter) {
  const uint64_t w = code[out];
  const uint32_t source = firstSource(w);
  if (scPatchBits(w, 8, 2) != 2 || out + 1 > count) return 0;
  uint32_t forwarded = source & 0xFF;
  if (source == kForward37) {
    // The nearest writer of 32 or 37 in the group writes 32.
    for (uint32_t i = out; i > 0 && (code[i - 1] & kScGroupMemberBit || i == out);) {
      --i;
      const uint32_t d = destination(code[i]);
      if (d == 0x220 || d == kForward37) {
        code[i] = withDestination(code[i], 0x220);
        break;
      }
      if (!(code[i] & kScGroupMemberBit)) break;
    }
    forwarded = 32;
  }
  // With out 10 and count 14, words 10 to 13 move to 11 to 14. The output word was saved in `w`
  // beforehand, because slot 10 then takes the move.
  std::memmove(code + out + 1, code + out, size_t(count - out) * 8);
  uint64_t move = scPatchWithBits(kScMoveWord, 0, 10, 0x200 | forwarded);
  move = withDestination(move, temporary);
  // The move takes over bits 60 and 61 of the output word it is placed before.
  move = scPatchWithBits(move, 60, 2, scPatchBits(w, 60, 2));
  code[out] = move;
  code[out + 1] = withFirstSource(w, temporary);
  ++*counter;
  return 1;
}

void scStoreStageRegisterSummary(ScStagePatchContext* context, ScCompileState* s,
                                 ScStagePatchState* ps) {
  ScCompiledShader* v = context->destination;
  v->c1 = ps->inputVec4s;
  v->c2 = ps->outputVec4s;
  v->c3 = ps->highestOutput;
  // Rounds up to whole vec4s: a top of 9 gives 3.
  v->c4 = (ps->tempTop + 3) / 4;
  v->highestResource = s->highestResource;
}

// Gives the build its own records, so the handlers can shift them while the compile state's table
// stays intact for the next variant.
uint32_t scCopyBranchRecords(ScCompileState* s, ScStagePatchState* ps) {
  const uint32_t n = s->branchCount;
  void* copy = nullptr;
  // One record more for the exit branch the build adds.
  if (n >= 0x07FFFFFF || scAlloc(s->host, (n + 1) * uint32_t(sizeof(ScBranchRecord)), &copy) != kScOk)
    return kScOutOfMemory;
  if (n) std::memcpy(copy, s->branchTable, n * sizeof(ScBranchRecord));
  ps->branchRecords = static_cast<ScBranchRecord*>(copy);
  // The spare slot is not counted here; the build raises the capacity when it fills the slot.
  ps->branchCount = ps->branchCapacity = n;
  return kScOk;
}

// Handlers that write a program from the vertex outputs rebuild the compile
// state's input layout as they go; a build that fails puts it back as the
// base variant has it.
namespace {
struct InputLayoutGuard {
  ScCompileState* s;
  ScSignatureTable table;
  uint32_t highestOutput;
  bool keep = false;
  explicit InputLayoutGuard(ScCompileState* st)
      : s(st), table(st->inputTable), highestOutput(st->highestOutput) {}
  // Runs on every return once the guard exists, so a new failure path needs no restore code of its
  // own. `keep` must be set only when nothing can fail any more.
  ~InputLayoutGuard() {
    if (keep) return;
    s->inputTable = table;
    s->highestOutput = highestOutput;
  }
};
}  // namespace

// Builds the variant in context->destination from s->currentVariant. Code is patched in the work
// buffer and copied out only at the end, so the base code is never written. On success the new
// variant stays current and 0 is returned; past the opening checks, each failure goes through
// fail(), which makes the base current again.
int32_t scFinalizeStageCode(ScStagePatchContext* context, ScCompileState* s) {
  if (!context || !s || !context->destination || !s->currentVariant) return kScPatchFailed;
  ScCompiledShader* base = s->currentVariant;
  ScCompiledShader* n = context->destination;
  // Building a variant onto itself would clear the code pointer before the base code had been
  // copied.
  if (n == base) return kScPatchFailed;
  ScHost* host = s->host ? s->host : context->host;
  ScStagePatchState& ps = s->patchState;
  const uint32_t mask = ps.mask, budget = ps.budget;
  // Nothing of an earlier build is reused.
  releaseWork(host, s);
  ps = ScStagePatchState{};
  ps.mask = mask;
  ps.budget = budget;

  const ScStagePatchList list = scStagePatchList(programType(s));
  copyStageData(*base, *n);
  n->code = nullptr;
  n->codeLength = 0;
  n->branchTable = nullptr;
  n->branchCount = 0;
  s->currentVariant = n;

  const uint32_t words = base->code ? base->codeLength / 8 : 0;
  // The code and the end word must fit the budget.
  if (words > budget || budget > 0x07FFFFFF) return fail(host, s, base, n, kScPatchFailed);
  const bool exitBranch = s->exitCount > 1;
  if (s->branchCount || exitBranch) {
    if (!s->branchTable && s->branchCount) return fail(host, s, base, n, kScPatchOutOfMemory);
    if (scCopyBranchRecords(s, &ps) != kScOk) return fail(host, s, base, n, kScPatchOutOfMemory);
  }
  if (budget) {
    void* block = nullptr;
    if (scAlloc(host, budget * 16, &block) != kScOk)
      return fail(host, s, base, n, kScPatchOutOfMemory);
    s->workBuffer = static_cast<uint64_t*>(block);
    s->workCapacity = 2 * budget;
  }
  uint64_t* code = scPatchCode(s);
  if (words) std::memcpy(code, base->code, size_t(words) * 8);

  ps.count = words;
  ps.inputVec4s = s->inputTable.roundedCount / 4;
  ps.outputVec4s = s->outputTable.roundedCount / 4;
  ps.highestOutput = s->highestOutput;
  // Rounded up to a multiple of four, so 5 registers give 8 and the patches' temporaries start on
  // a vec4 boundary.
  ps.tempTop = ps.tempBase = (s->tempRegisterCount + 3) & ~3u;

  if (!exitBranch) {
    // With 20 words the handlers start from a count of 19; if they add nothing, the end word lands
    // on index 19 and the length is 20 again.
    if (ps.count) --ps.count;  // the patches take the final word's place
  } else {
    const uint32_t e = s->exitJumpAddress;
    // Also rejects a base without code, so words - 1 below cannot wrap.
    if (e >= words) return fail(host, s, base, n, kScPatchFailed);
    code[e] = scPatchWithBits(kScExitBranchWord, 12, 18, (words - e) & 0x3FFFF);
    // The branch goes to the word behind the last base word wherever the
    // handlers move that word; its target is set one further at the end.
    ps.branchRecords[ps.branchCount++] = ScBranchRecord{e, words - 1, e, e, {0, 0, 0}, 0};
    ps.branchCapacity = ps.branchCount;
  }

  InputLayoutGuard layout(s);
  for (uint32_t i = 0; i < list.length; ++i) {
    if (!(mask >> i & 1)) continue;
    settleBranchRecords(ps);
    // A handler reports failure with a negative result. The count is checked after each one, so
    // the next never starts from a length beyond the budget.
    if (list.entries[i](context, s, &ps, i << 16) < 0 || ps.count > budget)
      return fail(host, s, base, n, kScPatchFailed);
  }
  // One slot must remain for the end word. A budget of zero, for which no buffer is allocated,
  // also ends here at the latest.
  if (ps.count >= budget) return fail(host, s, base, n, kScPatchFailed);
  code[ps.count++] = kScEndWord;
  // A handler that writes a new program from word 0 drops every record.
  if (exitBranch && ps.branchCount) ++ps.branchRecords[ps.branchCount - 1].target;
  for (uint32_t i = 0; i < ps.branchCount; ++i) {
    const ScBranchRecord& r = ps.branchRecords[i];
    // A branch must be a word of the program, as its offset is written into it; a target may also
    // be the position just behind the end word.
    if (r.address >= ps.count || r.target > ps.count) return fail(host, s, base, n, kScPatchFailed);
  }
  if (ps.branchRecords) scRewriteBranchOffsets(code, &ps);

  void* out = nullptr;
  if (scAlloc(host, ps.count * 8 + 8, &out) != kScOk) return fail(host, s, base, n, kScPatchOutOfMemory);
  std::memcpy(out, code, size_t(ps.count) * 8);
  // One zero word follows the code in memory; codeLength does not include it.
  std::memset(static_cast<uint8_t*>(out) + size_t(ps.count) * 8, 0, 8);
  n->code = static_cast<const uint8_t*>(out);
  n->codeLength = ps.count * 8;
  n->codePair[0] = ps.count;
  n->codePair[1] = 0;
  scStoreStageRegisterSummary(context, s, &ps);
  releaseWork(host, s);
  // Nothing can fail from here on, so the input layout the handlers left stays in the compile
  // state.
  layout.keep = true;
  return 0;
}
