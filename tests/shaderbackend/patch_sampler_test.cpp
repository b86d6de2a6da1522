// The sampler result patches on hand-made code words: the exact words each
// writes, the write position, temporaries, branch records, the chip-17
// forms, budget overflow; then whole builds selected through real keys.
#include <cstring>
#include <string>

#include "../../shaderbackend/compile/patch_sampler.h"
#include "shaderbackend/isa/listers.h"
#include "stage_patch_fixture.h"

namespace {

using namespace scsampler;
using stagepatch::g_live;
using stagepatch::hostAlloc;
using stagepatch::hostFree;
using stagepatch::StagePatch;

// The tests below write template lengths as plain numbers, in sizes such as 4u + 1 + 5 + 1 + 1 and
// in fixed word positions. A template that changes length stops the build here instead of shifting
// every later expectation.
static_assert(std::size(kCubeScale) == 4 && std::size(kColourKeyTest) == 9 &&
              std::size(kTwoTap) == 15 && std::size(kIntegerOne) == 4 &&
              std::size(kIntegerPair) == 5 && std::size(kComponentSelect) == 13 &&
              std::size(kYuvConstants) == 12);

// Stands for any word the handlers have no business with: it must come out unchanged, merely
// moved.
constexpr uint64_t kPlain = 0x0020000100000000ull;  // FMUL
constexpr uint64_t kEmitMaskWord = 0x18ull << 50 | 0x05ull << 32;
constexpr uint64_t kEmitMask17 = 0x03E2F00580030207ull, kEmitMask = 0x03E2E00580030207ull;
constexpr uint32_t kBase = 16;  // tempBase of the hand-made programs

// Shifts before it masks, since >> binds tighter than &. n must stay below 64, because a shift by
// the full width is undefined.
uint64_t field(uint64_t w, int at, int n) { return w >> at & ((1ull << n) - 1); }
// Replaces the field instead of OR-ing into it, so a template's previous bits do not show through.
// Surplus bits of v are cut off: with n = 8 a value of 0x225 would lose its upper two bits, which
// is why operands of that kind are put with n = 10.
uint64_t put(uint64_t w, int at, int n, uint64_t v) {
  const uint64_t m = ((1ull << n) - 1) << at;
  return (w & ~m) | (v << at & m);
}
// A sampling word: operation, sampler, destination, write mask, coordinate
// register, coordinate count field, resource.
uint64_t samp(uint32_t op, uint32_t sampler, uint32_t dest, uint32_t mask, uint32_t coord,
              uint32_t count, uint32_t resource = 0) {
  // The operation is split: 0xF14 puts 0x0F at bit 50 and 0x14 at bit 32. The count is stored as
  // given and is one less than the number of coordinates, so 1 means two coordinates and 3 means
  // four.
  return uint64_t(count) << 60 | uint64_t(op >> 8) << 50 | uint64_t(dest) << 40 |
         uint64_t(op & 0xFF) << 32 | uint64_t(resource) << 24 | uint64_t(sampler) << 16 |
         uint64_t(mask) << 12 | coord;
}
// The count field stays as in kScMoveWord; a move of several components has to set bits 60-61 on
// top, again to the number less one.
uint64_t fmov(uint32_t from, uint32_t to) { return put(put(kScMoveWord, 0, 8, from), 40, 8, to); }

class SamplerPatch : public StagePatch {
 protected:
  // Every sampler 0-15 counts as used, so a patch depends on the key alone. A test of an unused
  // sampler narrows this mask itself, after SetUp.
  void SetUp() override {
    StagePatch::SetUp();
    state->samplerUsedMask = 0xFFFF;
  }
  // Runs one handler on `words` in a work buffer of `budget` words.
  int32_t run(ScStagePatchHandler handler, std::vector<uint64_t> words, uint32_t budget = 64,
              uint32_t type = kScProgramPixel) {
    // The state is set up first and then overlaid: the key for the program type goes into
    // effectiveKey, and the patch state gets counts and temporaries without the mask step that a
    // whole build runs.
    program(type, 0x0300, words);
    if (type == kScProgramPixel) state->effectiveKey.pixel = pixelKey;
    if (type == kScProgramVertex) state->effectiveKey.vertex = vertexKey;
    if (type == kScProgramGeometry) state->effectiveKey.geometry = geometryKey;
    std::memcpy(dest->pixelKey, &pixelKey, sizeof pixelKey);
    std::memcpy(dest->vertexKey, &vertexKey, sizeof vertexKey);
    void* block = nullptr;
    // budget * 16 bytes is room for 2 * budget words of 8 bytes, matching workCapacity. The
    // previous pointer is overwritten, so a test that calls run() again first frees workBuffer and
    // clears it.
    hostAlloc(budget * 16, 0, &block);
    state->workBuffer = static_cast<uint64_t*>(block);
    state->workCapacity = 2 * budget;
    ScStagePatchState& ps = state->patchState;
    ps.budget = budget;
    ps.count = uint32_t(words.size());
    ps.tempBase = ps.tempTop = kBase;
    // The handler works on the test's own vector, so its edits can be read from records after the
    // call. An empty table is passed as null with a count of zero.
    ps.branchRecords = records.empty() ? nullptr : records.data();
    ps.branchCount = ps.branchCapacity = uint32_t(records.size());
    std::memcpy(scPatchCode(state.get()), words.data(), words.size() * 8);
    return handler(&context, state.get(), &ps, 0);
  }
  // Takes the length from patchState.count, which the handler updates, and copies the words, so
  // the result stays valid after the work buffer is freed.
  std::vector<uint64_t> out() {
    const uint64_t* c = scPatchCode(state.get());
    return std::vector<uint64_t>(c, c + state->patchState.count);
  }
  // Kept from one run() to the next with whatever the handler changed in it; a test clears or
  // refills it before a run that needs other records.
  std::vector<ScBranchRecord> records;
};

// ---- depth compare ----

TEST_F(SamplerPatch, ShadowCompareTurnsTheCompareIntoASampleAndATest) {
  // Entry per function: FCMP bits 24-31 and its second source.
  struct Case {
    // An entry is four bits: bit 3 says that a function is given, bits 0-2 hold it. The function
    // lands in bits 25-27 of the compare, hence the shifts by one: 0xC is 8 | 4 and gives 4 << 1,
    // while 0x3 lacks bit 3 and falls back to 6 << 1.
    uint32_t entry, bits24, source1;
  } cases[] = {
      {0x8, 0x0A, 6},          // never: the reference against itself, function 5
      {0xF, 0x04, 6},          // always: function 2
      {0xC, 4 << 1, 8},        // function 4 from the key
      {0x3, 6 << 1, 8},        // no function given: 6
  };
  for (const Case& c : cases) {
    pixelKey.compareSamplers = 2;
    // Sampler 1 owns the second group of four bits, so its entry is shifted by 4.
    pixelKey.compareFunctions = uint16_t(c.entry << 4);
    // Each of the four words must carry the sample's predicate. One without it would change
    // register 8 even when the sample itself is skipped.
    const uint64_t pred = 0x13ull << 55;  // predicate 3, negated
    const uint64_t S = samp(0xF14, 1, 8, 0x7, 4, 2) | pred;
    ASSERT_EQ(run(scEmulateShadowCompare, {S, kPlain}), 0);
    // The coordinates start at register 4 and the count field 2 means three of them, so the
    // reference is in 6. The plain sample drops it: the operation becomes 0xF00 and the count 1.
    const uint64_t sample = samp(0xF00, 1, 8, 0x7, 4, 1) | pred;
    // The mask 0x7 has three components, so the move's count field is 2. It moves register 8 onto
    // itself with bit 31 set.
    const uint64_t move = fmov(8, 8) | 1ull << 31 | 2ull << 60 | pred;
    uint64_t cmp = put(put(kCompare, 0, 8, 6), 12, 8, c.source1);
    cmp = put(cmp, 24, 8, c.bits24) | pred;
    const uint64_t sel = put(kSelect, 40, 8, 8) | pred;
    EXPECT_EQ(out(), (std::vector<uint64_t>{sample, move, cmp, sel, kPlain})) << c.entry;
    hostFree(state->workBuffer);
    state->workBuffer = nullptr;
  }
}

TEST_F(SamplerPatch, ShadowComparePlainSamplesGetTheMoveAndExtensionsStayBehind) {
  pixelKey.compareSamplers = 1;
  pixelKey.compareFunctions = 0xC;
  // The reference in the extension's first source (second source 0x2F0).
  const uint64_t ext = put(0x0Full << 50 | 0xF0ull << 32 | 0x2F0ull << 12 | 0x10, 60, 2, 1);
  // The sample's count field is 2 here as well, but the reference does not come from its
  // coordinates: the extension behind it supplies one, so the count to shorten is the extension's.
  const uint64_t S = samp(0xF14, 0, 8, 0x1, 4, 2);
  const uint64_t plain = samp(0xF00, 0, 12, 0xF, 4, 1);
  ASSERT_EQ(run(scEmulateShadowCompare, {S, ext, plain}), 0);
  const std::vector<uint64_t> w = out();
  // Sample, extension, move, compare and select make five words, then the plain sample and its own
  // move. The new words go behind the extension, because it belongs directly after its sample.
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(scWordOperation(w[0]), 0xF00u);
  EXPECT_EQ(field(w[0], 60, 2), 2u) << "the sample keeps its coordinates";
  EXPECT_EQ(w[1], put(ext, 60, 2, 0)) << "the extension loses the reference";
  EXPECT_EQ(field(w[3], 0, 8), 0x11u) << "reference: component 1 of register 0x10";
  EXPECT_EQ(w[5], plain);
  EXPECT_EQ(w[6], fmov(12, 12) | 1ull << 31 | 3ull << 60);
}

// The key holds compare functions for samplers 0-3 only.
TEST_F(SamplerPatch, ShadowCompareAboveSamplerThreeFailsTheVariant) {
  // Four entries of four bits fill the 16-bit compareFunctions, so sampler 5 has no entry to read.
  // The handler must refuse before it writes anything, which the unchanged output shows.
  pixelKey.compareSamplers = 1u << 5;
  state->samplerUsedMask = 1u << 5;
  const std::vector<uint64_t> words = {samp(0xF14, 5, 8, 1, 4, 2)};
  EXPECT_EQ(run(scEmulateShadowCompare, words), kScPatchFailed);
  EXPECT_EQ(out(), words) << "nothing written";
  hostFree(state->workBuffer);
  state->workBuffer = nullptr;
  state->samplerUsedMask = 1;  // sampler 5 not sampled: no patch for it
  EXPECT_EQ(run(scEmulateShadowCompare, words), 0);
  EXPECT_EQ(out(), words);
}

TEST_F(SamplerPatch, ShadowCompareMovesBranchesAndStaysInTheBudget) {
  geometryKey.compareSamplers = 1;
  // The branch is at word 0 and targets word 2. The sample at word 1 grows from one word to four,
  // so the target becomes 1 + 4 = 5.
  records = {{0, 2, 0, 0, {}, 0}};
  const uint64_t branch = 0x0064000000000200ull;
  const std::vector<uint64_t> words = {branch, samp(0xF14, 0, 8, 1, 4, 2), kPlain};
  ASSERT_EQ(run(scEmulateShadowCompare, words, 64, kScProgramGeometry), 0);
  EXPECT_EQ(out().size(), 6u);
  EXPECT_EQ(records[0].target, 5u) << "the branch still reaches the word behind the sample";
  hostFree(state->workBuffer);
  state->workBuffer = nullptr;
  records.clear();
  // The result needs six words; a budget of five has to end in a failure and not in a write past
  // it.
  EXPECT_EQ(run(scEmulateShadowCompare, words, 5, kScProgramGeometry), kScPatchFailed);
}

// ---- component selectors ----

TEST_F(SamplerPatch, SwizzleWritesConstantsAndSelectedComponents) {
  // One group of four bits per component, lowest first: 0 is zero, 0xF is one, and 1, 2, 4, 8 pick
  // x, y, z, w. So 0x81F0 reads 0, one, x, w, and 0x8421 picks each component for itself.
  pixelKey.selectors[0] = 0x81F0;  // 0, one, x, w
  pixelKey.selectors[1] = 0x000F;  // one
  pixelKey.selectors[2] = 0x8421;  // its own components: unchanged
  // Just sampler 0 gets its one as the integer 1. Sampler 1's one comes from operand 0x200 | 129
  // through a move instead.
  pixelKey.integerOneSamplers = 1;
  state->exitCount = 2;
  const uint64_t exitWord = 0x0064000000003200ull;
  const std::vector<uint64_t> words = {samp(0xF00, 0, 8, 0xF, 4, 1), samp(0xF00, 1, 13, 0x1, 4, 1),
                                       samp(0xF00, 2, 20, 0xF, 4, 1), exitWord};
  state->patchState.tempTop = 18;
  ASSERT_EQ(run(scSwizzleSampledValues, words), 0);
  const uint32_t T = kBase;
  EXPECT_EQ(out(), (std::vector<uint64_t>{
                       samp(0xF00, 0, T, 0xF, 4, 1), put(kMovImm, 40, 8, 8),
                       put(kMovImm | 1, 40, 8, 9), fmov(T, 10), fmov(T + 3, 11),
                       samp(0xF00, 1, T, 0xF, 4, 1),
                       put(put(kScMoveWord, 0, 10, 0x200 | 129), 40, 8, 13), words[2],
                       exitWord}))
      << "the exit word is left to the build";
  // Both rewritten samples use the same four temporaries, since each value is moved to its
  // destination before the next sample overwrites them. The top therefore rises by four, not by
  // eight.
  EXPECT_EQ(state->patchState.tempTop, T + 4);
}

// ---- cube coordinates ----

TEST_F(SamplerPatch, CubeScaleByCoordinateCountAndChip) {
  pixelKey.cubeSamplers = 1;
  const uint32_t t = kBase;
  // On chip 17 the last scale word leaves bit 62 clear; on the other chip that bit groups it with
  // the sample reading its result.
  for (uint32_t chip : {0u, 17u}) {
    host.chipFamily = chip;
    const uint64_t S3 = samp(0xF00, 0, 8, 0xF, 4, 2);
    const uint64_t S4 = samp(0xF00, 0, 12, 0xF, 4, 3);
    const uint64_t S2 = samp(0xF00, 0, 16, 0xF, 4, 1);
    ASSERT_EQ(run(scScaleCubeCoordinates, {S3, S4, S2}), 0);
    const std::vector<uint64_t> w = out();
    // Three coordinates take four scale words and the sample. Four coordinates take the same words
    // plus a move of the last coordinate, then the sample. The sample with two stays one word: 5 +
    // 6 + 1 = 12.
    ASSERT_EQ(w.size(), 4u + 1 + 5 + 1 + 1);
    EXPECT_EQ(w[0], put(put(put(kCubeScale[0], 0, 8, 4), 12, 8, 5), 40, 10, 0x220));
    EXPECT_EQ(w[1], put(put(put(kCubeScale[1], 0, 8, 6), 12, 10, 0x220), 40, 8, t + 3));
    EXPECT_EQ(w[2], put(put(kCubeScale[2], 0, 8, t + 3), 40, 8, t + 3));
    const uint64_t mul = put(put(put(kCubeScale[3], 0, 8, t + 3), 8, 2, 3), 12, 8, 4);
    EXPECT_EQ(w[3], put(mul, 40, 10, 0x225) | (chip == 17 ? 0 : 1ull << 62));
    EXPECT_EQ(w[4], put(S3, 0, 10, 0x225));
    // With four coordinates the sample reads consecutive registers, so the scaled values go to t
    // onwards. With three they are forwarded through 0x225 and need no registers.
    EXPECT_EQ(w[8], put(mul, 40, 8, t));
    // This move has to follow the scaling: t + 3 holds the scale factor until w[8] has read it,
    // and only then may register 7's value replace it.
    EXPECT_EQ(w[9], fmov(7, t + 3));
    EXPECT_EQ(w[10], put(S4, 0, 10, t));
    EXPECT_EQ(w[11], S2) << "two coordinates are not scaled";
    EXPECT_EQ(state->patchState.tempTop, t + 4);
    hostFree(state->workBuffer);
    state->workBuffer = nullptr;
  }
}

// A sample reading a forwarded value of its group gets it moved first.
TEST_F(SamplerPatch, CubeScaleSplitsTheGroupOfAForwardedCoordinate) {
  pixelKey.cubeSamplers = 1;
  // 0x225 is a forwarding operand, not a register, and bits 62 and 63 tie the writer to the
  // sample. The scale reads its coordinates by register number and writes 0x220 itself, so the
  // value must be in registers first.
  const uint64_t writer = put(kPlain, 40, 10, 0x225) | 1ull << 62 | 1ull << 63;
  const uint64_t S = put(samp(0xF00, 0, 8, 0xF, 0, 3), 0, 10, 0x225);
  host.chipFamily = 17;
  ASSERT_EQ(run(scScaleCubeCoordinates, {writer, S}), 0);
  std::vector<uint64_t> w = out();
  ASSERT_EQ(w.size(), 2u + 1 + 5);
  EXPECT_EQ(field(w[0], 40, 10), 0x220u) << "the writer forwards through 32";
  EXPECT_EQ(w[1], put(put(put(kScMoveWord, 0, 10, 0x220), 40, 10, kBase + 4), 60, 2, 3))
      << "a move of the sample's component count";
  EXPECT_EQ(field(w[2], 0, 8), kBase + 4u) << "the scale reads the moved coordinate";
  // The scale keeps kBase to kBase + 3 for its own results, so the moved coordinates get the next
  // four and the top ends at kBase + 8.
  EXPECT_EQ(state->patchState.tempTop, kBase + 8);
  hostFree(state->workBuffer);
  state->workBuffer = nullptr;
  host.chipFamily = 0;
  ASSERT_EQ(run(scScaleCubeCoordinates, {writer, S}), 0);
  w = out();
  // Here the writer can store straight into the temporaries, so no move is inserted and the result
  // is one word shorter than on chip 17.
  ASSERT_EQ(w.size(), 1u + 5 + 1);
  EXPECT_EQ(w[0], put(writer, 40, 10, kBase + 4) & ~(1ull << 62)) << "re-targeted, group ended";
  EXPECT_EQ(field(w[1], 0, 8), kBase + 4u);
}

// ---- single-channel, constant and luminance-chroma results ----

TEST_F(SamplerPatch, SingleChannelSpreadsOrGathers) {
  // One bit per resource, not per sampler: 0x6 marks resources 1 and 2, and of these
  // gatherResources turns just resource 2 into the gather form.
  pixelKey.singleChannelResources = 0x6;
  pixelKey.gatherResources = 0x4;
  const uint64_t spread = samp(0xF00, 0, 9, 0xB, 4, 1, 1);
  const uint64_t gather = samp(0xF00, 0, 8, 0xF, 4, 1, 2);
  const uint64_t only = samp(0xF00, 0, 8, 0x1, 4, 1, 1);
  const uint64_t other = samp(0xF00, 1, 8, 0xF, 4, 1, 0);
  ASSERT_EQ(run(scPatchSingleChannelSamples, {spread, gather, only, other}), 0);
  // The mask 0xB asks for three components. The channel arrives in register 9 and is copied to the
  // two behind it, hence destination 10 and count field 1. A mask of one component needs no copy.
  const uint64_t widen = put(put(put(kSingleChannel, 0, 8, 9), 40, 8, 10), 60, 2, 1);
  EXPECT_EQ(out(), (std::vector<uint64_t>{spread, widen, put(put(gather, 32, 8, 0x80), 50, 5, 0xF),
                                          only, other}));
}

// A view read (SAMP_LDS) names no sampler: its sampler field is a
// placeholder 0, so GL sampler 0's patches leave it alone, while the patches
// keyed by the resource still reach it.
TEST_F(SamplerPatch, ViewReadsTakeOnlyTheResourcePatches) {
  pixelKey.compareSamplers = 1;
  pixelKey.compareFunctions = 0xC;
  pixelKey.selectors[0] = 0x81F0;
  pixelKey.cubeSamplers = 1;
  pixelKey.constantResultSamplers = 1;
  pixelKey.singleChannelResources = 0x2;
  const uint64_t view = samp(0xF3C, 0, 8, 0xB, 4, 2, 1);
  struct Case {
    const char* what;
    ScStagePatchHandler handler;
  };
  const Case samplerKeyed[] = {{"shadow compare", scEmulateShadowCompare},
                               {"swizzle", scSwizzleSampledValues},
                               {"cube scale", scScaleCubeCoordinates},
                               {"constant result", scWriteConstantSampleResult}};
  for (const Case& c : samplerKeyed) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.handler, {view, kPlain}), 0);
    EXPECT_EQ(out(), (std::vector<uint64_t>{view, kPlain}));
    hostFree(state->workBuffer);
    state->workBuffer = nullptr;
  }
  // The key marks resource 1, which the view names, so the same word that passed four handlers
  // unchanged now gets its widening word.
  ASSERT_EQ(run(scPatchSingleChannelSamples, {view, kPlain}), 0);
  const uint64_t widen = put(put(put(kSingleChannel, 0, 8, 8), 40, 8, 9), 60, 2, 1);
  EXPECT_EQ(out(), (std::vector<uint64_t>{view, widen, kPlain}));
}

TEST_F(SamplerPatch, ConstantResultWritesZeroesAndOne) {
  pixelKey.constantResultSamplers = 1;
  // The immediates overwrite what the sample delivers, so they need its predicate too; otherwise
  // they would also write where the sample is skipped.
  const uint64_t pred = 0x5ull << 55;
  const uint64_t S = samp(0xF00, 0, 10, 0x9, 4, 1) | pred;
  ASSERT_EQ(run(scWriteConstantSampleResult, {S, kPlain}), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{S, put(kMovImm, 40, 8, 10) | pred,
                                          put(kMovImm | 0x3F800000, 40, 8, 9) | pred, kPlain}));
}

TEST_F(SamplerPatch, YuvLoadsTheConstantsAndConvertsTheSample) {
  pixelKey.yuvSamplers = 2;
  // The branch at word 3 goes back to word 0, the start of a loop whose body contains the sample.
  records = {{3, 0, 3, 3, {}, 0}};
  const uint32_t a = kBase;
  const uint64_t S = samp(0xF00, 1, 8, 0xD, 4, 1);
  ASSERT_EQ(run(scConvertYuvSamples, {kPlain, S, kPlain, 0x0064000000000200ull}), 0);
  const std::vector<uint64_t> w = out();
  // Twelve constants, the first plain word and the sample, four words for two rows, one immediate,
  // then the plain word and the branch: 21 words, with the branch last at 20.
  ASSERT_EQ(w.size(), 12u + 2 + 4 + 1 + 2);
  EXPECT_EQ(w[1], put(kMovImm | 0x3F95A025, 40, 8, a + 1));
  EXPECT_EQ(w[11], put(kMovImm | 0xBF8AF5EE, 40, 8, a + 11));
  // The sample is redirected to temporaries behind the constants and asks for three components
  // although the program's mask was 0xD, because every row of the conversion reads all of them.
  EXPECT_EQ(w[13], samp(0xF00, 1, a + 12, 0x7, 4, 1));
  // The constants form rows of four registers: a row's factors first, its addend last. Row 0
  // multiplies from a and adds a + 3, row 2 uses a + 8 and a + 11.
  EXPECT_EQ(w[14], put(put(kYuvMultiply, 0, 8, a + 12), 12, 8, a));
  EXPECT_EQ(w[15], put(put(kYuvAdd, 12, 8, a + 3), 40, 8, 8));
  EXPECT_EQ(w[16], put(put(kYuvMultiply, 0, 8, a + 12), 12, 8, a + 8)) << "row 2, y skipped";
  EXPECT_EQ(w[17], put(put(kYuvAdd, 12, 8, a + 11), 40, 8, 10));
  EXPECT_EQ(w[18], put(kMovImmOne, 40, 8, 11));
  EXPECT_EQ(records[0].address, 20u);
  EXPECT_EQ(records[0].target, 12u) << "the loop start follows the constants";
  EXPECT_EQ(state->patchState.tempTop, a + 16);
}

// ---- colour key ----

TEST_F(SamplerPatch, ColourKeyTestsTheSampleAndMovesTheMaskEmit) {
  pixelKey.fixedFunction = 1u << (6 + 2);  // sampler 2 keyed
  const uint32_t a = kBase;
  for (uint32_t chip : {0u, 17u}) {
    host.chipFamily = chip;
    const uint64_t S = samp(0xF00, 2, 8, 0x3, 4, 1);
    ASSERT_EQ(run(scInsertColourKeyKill, {kPlain | 1ull << 62, kEmitMaskWord, S, kPlain}), 0);
    const std::vector<uint64_t> w = out();
    ASSERT_EQ(w.size(), 4u + 9 + 2);
    EXPECT_EQ(w[0], kPlain) << "the group ends at the replaced emit";
    EXPECT_EQ(w[1], kScMoveWord);
    // The test needs three components even though the program asked for two, so the sample goes to
    // a + 4 with mask 0x7, and the requested two are moved to 8 and 9 after the test.
    EXPECT_EQ(w[2], samp(0xF00, 2, a + 4, 0x7, 4, 1));
    EXPECT_EQ(w[3], put(kColourKeyTest[0], 0, 8, 7));
    EXPECT_EQ(w[4], put(put(kColourKeyTest[1], 40, 8, a), 0, 8, a + 4));
    // Two source registers in one sum: for a = 16 it is 0x10 + 0x11000 + 0x800800 = 0x811810.
    EXPECT_EQ(field(w[5], 0, 32), a + ((a + 1) << 12) + 0x800800);
    EXPECT_EQ(w[6], put(put(kColourKeyTest[3], 0, 32, 0x800220 + ((a + 2) << 12)), 40, 8, a + 3));
    EXPECT_EQ(w[8], put(kColourKeyTest[5], 0, 8, a + 3));
    // The emit has to come after the test that decides about the pixel. Its old place holds a
    // move, so the replacement itself shifts no addresses.
    EXPECT_EQ(w[11], chip == 17 ? kEmitMask17 : kEmitMask) << "word 8 of the last test";
    EXPECT_EQ(w[12], fmov(a + 4, 8));
    EXPECT_EQ(w[13], fmov(a + 5, 9));
    EXPECT_EQ(w[14], kPlain);
    EXPECT_EQ(dest->fixedFunctionFlags & 2, 2u);
    EXPECT_EQ(state->patchState.tempTop, a + 8);
    hostFree(state->workBuffer);
    state->workBuffer = nullptr;
  }
  // No keyed sample: the emits still become moves, the last one the emit.
  host.chipFamily = 0;
  ASSERT_EQ(run(scInsertColourKeyKill, {kEmitMaskWord, kPlain, kEmitMaskWord}), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{kScMoveWord, kPlain, kEmitMask}));
}

// ---- two-tap, integer and component-select sampling ----

TEST_F(SamplerPatch, TwoTapReplacesTheSampleAndMarksItsConstants) {
  pixelKey.twoTapSamplers = 4;
  state->constantBase = 40;
  state->samplerParameterSlot[2] = -1;
  // Template registers 0-3 become kBase to kBase + 3, while the taps keep the sample's own
  // coordinate, sampler, resource and destination.
  const uint64_t S = samp(0xF00, 2, 20, 0x3, 8, 1, 3);
  records = {{2, 1, 2, 2, {}, 0}};
  ASSERT_EQ(run(scExpandTwoTapSample, {kPlain, S, 0x0064000000000200ull}), 0);
  const std::vector<uint64_t> w = out();
  ASSERT_EQ(w.size(), 17u);
  EXPECT_EQ(field(w[1], 0, 12), 2u);
  EXPECT_EQ(field(w[4], 0, 12), 2u);
  EXPECT_EQ(field(w[3], 40, 8), kBase + 2u) << "template registers moved to the temporaries";
  // The template starts at word 1, so its words 12 and 14 are the taps. Each delivers one of the
  // two components, into 20 and 21.
  const uint64_t tap0 = w[13], tap1 = w[15];
  EXPECT_EQ(field(tap0, 0, 8), 8u);
  EXPECT_EQ(field(tap0, 16, 8), 2u);
  EXPECT_EQ(field(tap0, 24, 8), 3u);
  EXPECT_EQ(field(tap0, 40, 8), 20u);
  EXPECT_EQ(field(tap1, 40, 8), 21u);
  EXPECT_EQ(records[0].address, 16u);
  EXPECT_EQ(records[0].target, 1u) << "a branch to the sample reaches its replacement";
  EXPECT_EQ(state->parameterFlag, 1u);
  // One constant is added at constantBase: index 40 is used and 41 is both the end of the range
  // and the new constant count. The sampler's slot goes from -1 to 2.
  EXPECT_EQ(state->parameterFirst, 40u);
  EXPECT_EQ(state->parameterEnd, 41u);
  EXPECT_EQ(state->constantCount, 41u);
  EXPECT_EQ(state->samplerParameterSlot[2], 2);
  EXPECT_EQ(state->patchState.tempTop, kBase + 4);
  hostFree(state->workBuffer);
  state->workBuffer = nullptr;
  records.clear();
  EXPECT_EQ(run(scExpandTwoTapSample, {kPlain, S, kPlain}, 16), kScPatchFailed) << "17 > 16";
}

// A forwarded coordinate is moved into a temporary apart from the template's.
TEST_F(SamplerPatch, TwoTapForwardedCoordinateUsesItsOwnTemporary) {
  pixelKey.twoTapSamplers = 1;
  host.chipFamily = 17;
  const uint64_t writer = put(kPlain, 40, 10, 0x225) | 1ull << 62 | 1ull << 63;
  const uint64_t S = put(samp(0xF00, 0, 20, 0x3, 0, 1), 0, 10, 0x225);
  ASSERT_EQ(run(scExpandTwoTapSample, {writer, S}), 0);
  const std::vector<uint64_t> w = out();
  ASSERT_EQ(w.size(), 2u + 15);
  // The move is word 1 and the template starts at 2, so its first tap is word 14. It reads kBase +
  // 4, which the template's writes to kBase up to kBase + 3 cannot destroy.
  EXPECT_EQ(field(w[1], 40, 8), kBase + 4u);
  EXPECT_EQ(field(w[14], 0, 8), kBase + 4u);
  EXPECT_EQ(state->patchState.tempTop, kBase + 8);
}

TEST_F(SamplerPatch, IntegerSamplesNormaliseOneOrAPairOfResources) {
  pixelKey.integerSamplers = 2;
  state->highestResource = 6;
  const uint64_t one = samp(0xF00, 1, 20, 0xF, 8, 1, 1);
  const uint64_t pair = samp(0xF00, 2, 24, 0xF, 12, 1, 2);
  const uint64_t neither = samp(0xF00, 4, 28, 0xF, 12, 1, 4);
  ASSERT_EQ(run(scNormaliseIntegerSample, {one, pair, neither}), 0);
  const std::vector<uint64_t> w = out();
  ASSERT_EQ(w.size(), 4u + 5 + 1);
  uint64_t first[4];
  std::memcpy(first, kIntegerOne, sizeof first);
  // The expected words go through the same renumbering as the handler's, so this checks the fields
  // put in per sample. Renumbering comes first, or it could also touch the sample's own register
  // numbers.
  scRenumberTemplateRegisters(first, first + 4, 0, 3, kBase);
  EXPECT_EQ(w[0], put(put(first[0], 0, 8, 8), 16, 8, 1));
  EXPECT_EQ(w[1], first[1]);
  EXPECT_EQ(w[3], put(first[3], 40, 8, 20));
  // The pair reads through sampler 1, not through the sample's own sampler 2, and takes the two
  // resources above the highest used one: 6 + 1 and 6 + 2.
  EXPECT_EQ(field(w[4], 16, 8), 1u);
  EXPECT_EQ(field(w[4], 24, 8), 7u);
  EXPECT_EQ(field(w[5], 24, 8), 8u);
  EXPECT_EQ(field(w[4], 0, 8), 12u);
  EXPECT_EQ(field(w[8], 40, 8), 24u);
  EXPECT_EQ(w[9], neither);
  hostFree(state->workBuffer);
  state->workBuffer = nullptr;
  state->highestResource = 254;  // resources 255 and 256: no such field value
  EXPECT_EQ(run(scNormaliseIntegerSample, {pair}), kScPatchFailed);
}

TEST_F(SamplerPatch, ComponentSelectSamplesBothAndPicksByPredicate) {
  pixelKey.componentSelectSamplers = 1;
  struct Case {
    uint32_t highest, limit, p;
  } cases[] = {{3, 15, 4}, {15, 15, 2}};
  // The predicate is the one above the highest in use, 3 + 1 = 4. When 15 is already the limit
  // there is none above, and 2 is taken.
  for (const Case& c : cases) {
    state->highestPredicateRegister = c.highest;
    state->predicateRegisterLimit = c.limit;
    const uint64_t S = samp(0xF00, 0, 20, 0x1, 8, 1, 5);
    ASSERT_EQ(run(scExpandComponentSelectSample, {S, kPlain}), 0);
    const std::vector<uint64_t> w = out();
    ASSERT_EQ(w.size(), 13u + 3 + 1);
    EXPECT_EQ(field(w[2], 12, 8), 8u);
    EXPECT_EQ(field(w[11], 40, 8), 8u);
    EXPECT_EQ(field(w[10], 40, 8), c.p);
    EXPECT_EQ(field(w[12], 0, 8), c.p);
    EXPECT_EQ(field(w[12], 40, 8), c.p);
    EXPECT_EQ(w[13], samp(0xF00, 0, kBase, 0x3, 8, 1, 5));
    // Both moves write register 20 under the same predicate, one of them negated by bit 59, so
    // exactly one takes effect: the first component when the predicate is false, the second when
    // it is true.
    EXPECT_EQ(w[14], fmov(kBase, 20) | uint64_t(c.p) << 55 | 1ull << 59);
    EXPECT_EQ(w[15], fmov(kBase + 1, 20) | uint64_t(c.p) << 55);
    EXPECT_EQ(w[16], kPlain);
    hostFree(state->workBuffer);
    state->workBuffer = nullptr;
  }
}

// ---- whole builds through the patch check ----

class SamplerBuild : public StagePatch {
 protected:
  std::vector<std::string> listing() {
    std::vector<std::string> rows;
    for (uint64_t w : result()) {
      char line[256] = {};
      scListHwWord(nullptr, &w, line, sizeof line, 0, state->versionWord);
      rows.emplace_back(line);
    }
    return rows;
  }
  // Matches any part of a row, so "SAMP" is also found inside a longer name such as "SAMP_L".
  static bool has(const std::vector<std::string>& rows, const char* text) {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  void build() {
    // The tests set the stage keys but never effectiveKey, so it is copied to dest after this step
    // and before the finalising step. A failed ASSERT leaves build() alone; the calling test goes
    // on.
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    std::memcpy(dest->pixelKey, &state->effectiveKey, sizeof dest->pixelKey);
    std::memcpy(dest->vertexKey, &state->effectiveKey, sizeof dest->vertexKey);
    ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
    ASSERT_FALSE(result().empty());
    EXPECT_EQ(result().back(), kScEndWord);
  }
};

TEST_F(SamplerBuild, PixelCompareAndTwoTap) {
  program(kScProgramPixel, 0x0300,
          {samp(0xF14, 0, 8, 0x1, 4, 2), samp(0xF00, 1, 12, 0x3, 4, 1), kPlain});
  state->samplerUsedMask = 3;
  pixelKey.compareSamplers = 1;
  pixelKey.compareFunctions = 0xB;
  pixelKey.twoTapSamplers = 2;
  build();
  const std::vector<std::string> rows = listing();
  // Four words for the compare, fifteen for the two taps and one more. build() requires the last
  // word to be kScEndWord, so the trailing plain word has given way to it.
  EXPECT_EQ(result().size(), 4u + 15 + 1);
  EXPECT_TRUE(has(rows, "FCMP")) << rows[2];
  EXPECT_TRUE(has(rows, "SEL"));
  EXPECT_TRUE(has(rows, "FXTFL"));
  EXPECT_TRUE(has(rows, "RCP"));
}

TEST_F(SamplerBuild, VertexCompareAndSelectors) {
  program(kScProgramVertex, 0x0300, {samp(0xF00, 0, 8, 0x3, 4, 1), kPlain});
  state->samplerUsedMask = 1;
  vertexKey.compareSamplers = 1;
  vertexKey.options = 4;
  vertexKey.selectors[0] = 0x00F1;
  build();
  // The sample and its compare move, two words for the selectors and the end word. The selector
  // value 0x00F1 gives x and one for the two components in mask 0x3.
  EXPECT_EQ(result().size(), 1u + 1 + 2 + 1);
  const std::vector<std::string> rows = listing();
  EXPECT_TRUE(has(rows, "FMOV"));
  EXPECT_TRUE(has(rows, "SAMP"));
}

TEST_F(SamplerBuild, GeometryCompare) {
  program(kScProgramGeometry, 0x0400, {samp(0xF20, 2, 8, 0xF, 4, 3), kPlain});
  state->samplerUsedMask = 4;
  geometryKey.compareSamplers = 4;
  // Sampler 2 has the third group of four bits: 9 is 8 | 1, function 1 with the given bit set.
  geometryKey.compareFunctions = 0x900;
  build();
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 1u + 3 + 1);
  EXPECT_EQ(scWordOperation(w[0]), 0xF08u) << "SAMP_C_L became SAMP_L";
  EXPECT_EQ(field(w[2], 25, 3), 1u);
  EXPECT_TRUE(has(listing(), "FCMP"));
}

// Several rewriting handlers in one build, chosen by the key: luminance-
// chroma, two-tap and (third) the alpha test. Branches in front of, between
// and behind the samples and the alpha emit, and the exit branch, land on
// the words their targets became however many handlers moved them; the
// two-tap temporaries lie above the luminance-chroma constants, which stay
// live for the whole program.
TEST_F(SamplerBuild, InsertingHandlersKeepBranchesAndTemporaries) {
  constexpr uint64_t kBranch = 0x0064000000000200ull;
  constexpr uint64_t kEmitAlpha = 0x03E2F00700031000ull;  // EMITALPHA, register 0
  constexpr uint64_t kJump = 0x03FEF00800000005ull;
  // A different predicate per branch and a different low number per plain word make each word
  // unique, so it can be found again after the handlers have moved it.
  auto branch = [&](uint32_t n) { return kBranch | uint64_t(n) << 55; };
  auto plain = [&](uint32_t n) { return kPlain | n; };
  const uint64_t yuvSample = samp(0xF00, 0, 20, 0xF, 4, 1);
  const uint64_t twoTapSample = samp(0xF00, 1, 24, 0x3, 8, 1);
  // word: 0 P0, 1 B1 -> 4, 2 yuv, 3 B2 -> 6, 4 two-tap, 5 B3 -> 2, 6 P6,
  // 7 EMITALPHA, 8 B4 -> 9, 9 P9, 10 B5 -> 0, 11 exit.
  const std::vector<uint64_t> words = {plain(0),  branch(1), yuvSample, branch(2),
                                       twoTapSample, branch(3), plain(6), kEmitAlpha,
                                       branch(4), plain(9),  branch(5), kJump};
  struct Branch {
    uint32_t predicate, at, target;
  };
  const Branch branches[] = {{1, 1, 4}, {2, 3, 6}, {3, 5, 2}, {4, 8, 9}, {5, 10, 0}};
  for (bool alphaTest : {false, true}) {
    SCOPED_TRACE(alphaTest ? "three handlers" : "two handlers");
    *dest = ScCompiledShader{};
    program(kScProgramPixel, 0x0300, words);
    host.chipFamily = 17;
    state->samplerUsedMask = 3;
    state->tempRegisterCount = 8;
    state->exitCount = 2;
    state->exitJumpAddress = 11;
    std::vector<ScBranchRecord> table;
    // Built anew from branches in each pass, since the handlers change the records in place. The
    // vector must live until build() returns, as the state just points to it.
    for (const Branch& b : branches) table.push_back({b.at, b.target, b.at, b.at, {}, 0});
    state->branchTable = table.data();
    state->branchCount = uint32_t(table.size());
    pixelKey = ScPixelStageKey{};
    pixelKey.yuvSamplers = 1;
    pixelKey.twoTapSamplers = 2;
    pixelKey.alpha = alphaTest ? 1 | 3 << 1 : 0;
    build();
    const uint32_t handlers = 1u << 12 | 1u << 21 | (alphaTest ? 1u << 7 : 0);
    // Bit 0 is left out of the comparison. The alpha test adds bit 7 to the two bits of the
    // sampler patches.
    EXPECT_EQ(state->patchState.mask & ~1u, handlers);
    const std::vector<uint64_t> w = result();

    auto find = [&](auto pick) {
      for (uint32_t i = 0; i < w.size(); ++i)
        if (pick(w[i])) return i;
      ADD_FAILURE() << "word not found";
      return 0u;
    };
    auto isSampleOf = [](uint64_t x, uint32_t sampler, uint32_t destination) {
      return scWordOperation(x) == 0xF00 && field(x, 16, 8) == sampler &&
             field(x, 40, 8) == destination;
    };
    // The constants' first register: above what the alpha test took.
    const uint32_t a = uint32_t(field(w[0], 40, 8));
    // The first word loads the first constant, so its destination gives a. The program owns
    // registers 0-7, and nothing the handlers add may reach into them.
    EXPECT_GE(a, 8u);
    constexpr uint64_t kOffset = 0x3FFFFull << 12;
    // Where each base word went: plain words and branches keep their other
    // bits, the luminance-chroma sample writes the converted register
    // a + 12, the two-tap sample is replaced from 12 words before its tap.
    auto placeOf = [&](uint32_t j) -> uint32_t {
      const uint64_t x = words[j];
      if (j == 2) return find([&](uint64_t y) { return isSampleOf(y, 0, a + 12); });
      if (j == 4) return find([&](uint64_t y) { return isSampleOf(y, 1, 24); }) - 12;
      if (scWordOperation(x) == 0x1900)
        return find([&](uint64_t y) { return (y & ~kOffset) == (x & ~kOffset); });
      return find([&](uint64_t y) { return y == x; });
    };
    for (const Branch& b : branches) {
      SCOPED_TRACE(b.predicate);
      const uint32_t at = placeOf(b.at);
      // The offset is signed, 18 bits wide and counted from the branch itself. The shifts extend
      // the sign: 0x3FFFD becomes 0xFFFF4000 and then -3, as a backward branch needs.
      const int32_t offset = int32_t(field(w[at], 12, 18) << 14) >> 14;
      EXPECT_EQ(at + offset, placeOf(b.target));
    }
    // The exit word branches to the end word behind everything.
    const uint32_t exit = find([&](uint64_t y) { return (y & ~kOffset) == kBranch; });
    EXPECT_EQ(exit + field(w[exit], 12, 18), w.size() - 1);
    EXPECT_EQ(w.back(), kScEndWord);

    // The constants in a..a + 11 and the converted sample in a + 12 stay
    // untouched by the two-tap template, whose registers start at a + 16.
    const uint32_t twoTap = placeOf(4);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(field(w[i], 40, 8), a + i);
    EXPECT_EQ(field(w[twoTap + 2], 40, 8), a + 16 + 2) << "the template's register 2";
    for (uint32_t i = twoTap; i < twoTap + 15; ++i) {
      // Sampling words are skipped, as they write the destinations the program chose. For the
      // others, bits 48-49 tell a register from a forwarding operand: 0x220 has 2 there and is no
      // write to a constant.
      if (scWordOperation(w[i]) >= 0xF00 && scWordOperation(w[i]) <= 0xFFF) continue;
      const uint32_t written = uint32_t(field(w[i], 40, 8));
      const bool constant = field(w[i], 48, 2) == 0 && written >= a && written < a + 16;
      EXPECT_FALSE(constant) << i;
    }
    // Registers are counted in groups of four, rounded up. The two-tap template's four lie on top
    // of a + 16: for a = 8 that is 28 registers, and (8 + 16 + 4 + 3) / 4 = 7.
    EXPECT_EQ(dest->c4, (a + 16 + 4 + 3) / 4);
    // The code block belongs to the test once the build is done. It is freed here because the next
    // pass resets *dest and would lose the pointer.
    hostFree(const_cast<uint8_t*>(dest->code));
    dest->code = nullptr;
  }
}

}  // namespace
