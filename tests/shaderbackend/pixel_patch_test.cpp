// The pixel output, input and stipple patches on hand-made code words: the
// words written, the count, the temporaries, branch records, the variant's
// signature and records, the chip forms and the budget failures; and a
// patched pixel variant built through the patch check and the finaliser.
#include <string>

#include "shaderbackend/isa/listers.h"
#include "stage_patch_fixture.h"

namespace {

using stagepatch::StagePatch;

constexpr uint64_t kMul = 0x0020000100000000ull;        // FMUL, operation 0x801
constexpr uint64_t kEmitClr = 0x33E2F00880031004ull;     // EMITCLR, register 4, four components
constexpr uint64_t kEmitAlpha = 0x03E2F00700031000ull;   // EMITALPHA, register 0
constexpr uint64_t kEmitMsk17 = 0x03E2F00580030207ull;
constexpr uint64_t kEmitMskOther = 0x03E2E00580030207ull;
constexpr uint64_t kIntp = 0x00500401002F0002ull;        // INTP_LINEAR reading input vec4 2
constexpr uint64_t kBit17 = 1ull << 17, kBit31 = 1ull << 31;

// n has to stay below 64, because shifting a 64-bit one by 64 is undefined; the same holds for the
// mask in set.
uint64_t field(uint64_t w, int at, int n) { return w >> at & ((1ull << n) - 1); }
uint64_t set(uint64_t w, int at, int n, uint64_t v) {
  const uint64_t m = ((1ull << n) - 1) << at;
  // The value is masked after the shift, so bits that do not fit the field are dropped instead of
  // spilling into its neighbours.
  return (w & ~m) | (v << at & m);
}
// An EMITCLR of all components that is neither the last colour emit nor
// closes the emits.
uint64_t emitClr(uint32_t reg, uint32_t target, uint32_t components = 4) {
  // The component count is stored less one in the top two bits: 4 components give 3, 1 component
  // gives 0.
  return set(set(set(0x33E2F0080000F000ull, 0, 8, reg), 22, 5, target), 60, 2, components - 1);
}
// The source field takes ten bits, register number and bank, while the destination takes only the
// eight of the number. With source and destination 0 the result can equal kScMoveWord itself,
// which the tests expect where an emit is dropped.
uint64_t move(uint32_t src, uint32_t dst) { return set(set(kScMoveWord, 0, 10, src), 40, 8, dst); }

// Runs single patch handlers on hand-made words. A test calls start first, since it resets the
// destination variant and the patch state, then sets keys, inputs and branch records, calls run,
// and compares out and ps with the expected result. Calling records or input before start would
// lose what they set. The branch records are held by the fixture because the patch state just
// points at them.
class PixelPatch : public StagePatch {
 protected:
  // The current code of a build in progress: `words` in a work buffer of
  // twice `budget` words; temporaries from 8.
  void start(std::vector<uint64_t> words, uint32_t budget = 128, uint32_t chip = 17,
             uint32_t version = 0x0300) {
    *dest = ScCompiledShader{};
    context.destination = dest.get();
    program(kScProgramPixel, version, words);
    host.chipFamily = chip;
    // A test may call start several times, so the previous buffer is given back before a new one
    // is allocated.
    stagepatch::hostFree(state->workBuffer);
    void* block = nullptr;
    // Two budgets of eight-byte words make budget * 16 bytes, which matches workCapacity = 2 *
    // budget.
    stagepatch::hostAlloc(budget * 16, 0, &block);
    state->workBuffer = static_cast<uint64_t*>(block);
    state->workCapacity = 2 * budget;
    ScStagePatchState& ps = state->patchState;
    ps = ScStagePatchState{};
    ps.budget = budget;
    ps.count = uint32_t(words.size());
    // Temporaries that a patch adds begin at 8. A template written for temporary 4 therefore shows
    // up as 8 in the expected words, and tempTop grows from here in steps of four.
    ps.tempTop = ps.tempBase = 8;
    // Two input vec4s are taken, so an input appended behind them starts at location 8.
    ps.inputVec4s = 2;
    std::copy(words.begin(), words.end(), scPatchCode(state.get()));
  }
  // The patch state is passed on its own as well as within the compile state; both refer to the
  // same object, so a handler may use either.
  int32_t run(ScStagePatchHandler h) { return h(&context, state.get(), &state->patchState, 0); }
  std::vector<uint64_t> out() const {
    // The address is asked for again after the handler has run, and the length is the count the
    // handler left, not the length given to start.
    const uint64_t* w = scPatchCode(state.get());
    return std::vector<uint64_t>(w, w + state->patchState.count);
  }
  ScStagePatchState& ps() { return state->patchState; }
  ScPixelStageKey& key() { return state->effectiveKey.pixel; }
  void records(std::vector<ScBranchRecord> r) {
    // The vector is moved into the fixture so that the pointer set below stays good after this
    // call returns.
    branchTable = std::move(r);
    ps().branchRecords = branchTable.data();
    // Capacity equals count, so the table has no spare records.
    ps().branchCount = ps().branchCapacity = uint32_t(branchTable.size());
  }
  void input(uint32_t reg, uint32_t comp, uint32_t usage, uint32_t index, uint32_t location) {
    // A location is four times the vec4 plus the component: component 1 of vec4 2 is at 9.
    dest->inputSignature[reg][comp] = scSignatureEntry(kScSignatureUsed, usage, index, location);
  }
  void fillInputs() {
    // One used component is enough to occupy a register, so after this a patch that needs a free
    // input register finds none.
    for (uint32_t r = 0; r < kScInputRegisters; ++r) input(r, 0, 5, r, 4 * r);
  }
  std::vector<ScBranchRecord> branchTable;
};

// ---- output patches ----

TEST_F(PixelPatch, SpecialOpsAreRewrittenInPlace) {
  const uint64_t log = 0x0034000200000005ull, exp = 0x0034000300000005ull,
                 frc = 0x0030000000000005ull, samp = 0x003C0007000F0000ull;
  // The closing FMUL is the control: it must come out unchanged, with four rewritten words in
  // front and the count still five.
  start({log, exp, frc, samp, kMul});
  ASSERT_EQ(run(scRewritePixelSpecialOps), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{0x0030008D00001005ull, 0x00300008407C0005ull,
                                          0x00300007407C0005ull, 0x003C0013000F0000ull, kMul}));
  EXPECT_EQ(run(scSkipPixelPatch), 0);
  // The skipping handler reports success and changes neither the words nor the count.
  EXPECT_EQ(ps().count, 5u);
}

TEST_F(PixelPatch, FixedProgramReplacesTheCode) {
  // Ten words go in and seven come out, so the count must be able to shrink as well as grow.
  start({kMul, kMul, kMul, kMul, kMul, kMul, kMul, kMul, kMul, kMul});
  records({{2, 5, 2, 2, {0, 0, 0}, 0}});
  // Three inputs start as used. Two must lose the flag and the third must keep it, so clearing the
  // whole signature would not pass.
  input(0, 1, 5, 0, 1);
  input(3, 2, 5, 3, 14);
  input(1, 0, 5, 1, 4);
  ASSERT_EQ(run(scWriteFixedPixelProgram), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{0x80522001002F0003ull, 0x00340000002F0220ull,
                                          0x90522001002F0001ull, 0xD022250100300220ull,
                                          0x103C04000000F225ull, 0x03E2F00700031007ull,
                                          0x33E2F00880031004ull}));
  // The record described a branch inside the replaced code and would point at unrelated words if
  // it stayed.
  EXPECT_EQ(ps().branchCount, 0u);
  EXPECT_FALSE(dest->inputSignature[0][1].flags & kScSignatureUsed);
  EXPECT_FALSE(dest->inputSignature[3][2].flags & kScSignatureUsed);
  EXPECT_TRUE(dest->inputSignature[1][0].flags & kScSignatureUsed);
}

// The conversion goes in front of the first EMITCLR with its temporaries
// and colour register renumbered, or at the end of a shader without one.
TEST_F(PixelPatch, SrgbConversionInFrontOfTheColourEmit) {
  // Bit 62 links the FMUL to the word behind it. The conversion separates the two, so the link has
  // to go.
  start({kMul | 1ull << 62, emitClr(12, 0)});
  // Each record begins with address and target. The first branch sits on the emit at 1 and moves
  // with it to 27; the second targets the emit and keeps target 1, where the conversion now
  // begins.
  records({{1, 0, 1, 1, {0, 0, 0}, 0}, {0, 1, 0, 0, {0, 0, 0}, 0}});
  ASSERT_EQ(run(scInsertSrgbConversion), 0);
  const auto w = out();
  // Two original words and 26 of the conversion.
  ASSERT_EQ(w.size(), 28u);
  EXPECT_EQ(w[0], kMul) << "group link cleared";
  EXPECT_EQ(w[1], 0xC07C08003B4D2E1Cull) << "temporary 4 -> tempBase 8";
  EXPECT_EQ(w[2], 0x002201060222F00Cull) << "colour 0 -> 12, bank 2 kept";
  EXPECT_EQ(w[6], 0x08A00C010022000Cull);
  EXPECT_EQ(w[8], 0x09200D010000800Dull) << "both ranges in one word";
  EXPECT_EQ(w[27], emitClr(12, 0));
  // The conversion takes one group of four temporaries, 8 to 11.
  EXPECT_EQ(ps().tempTop, 12u);
  EXPECT_EQ(ps().branchRecords[0].address, 27u);
  EXPECT_EQ(ps().branchRecords[1].target, 1u) << "a branch to the emit runs the conversion";

  start({kMul, kMul});
  ASSERT_EQ(run(scInsertSrgbConversion), 0);
  EXPECT_EQ(out().size(), 28u);
  EXPECT_EQ(out()[2], 0xC07C08003B4D2E1Cull) << "appended behind the code";
}

TEST_F(PixelPatch, PatchesPastTheBudgetFail) {
  // Two words and the conversion's 26 make 28, over the budget of 20.
  start({kMul, emitClr(4, 0)}, 20);
  EXPECT_EQ(run(scInsertSrgbConversion), kScPatchFailed);
  // One word and the 14 of the stipple sequence make 15, over the budget of 10.
  start({kMul}, 10);
  EXPECT_EQ(run(scInsertPolygonStipple), kScPatchFailed);
  // The 47 words of the coverage template and this one already make 48, over the budget of 40.
  start({kMul}, 40);
  EXPECT_EQ(run(scInsertCoverageAlpha), kScPatchFailed);
}

// Alpha test: "always" changes nothing; "never" kills up front and drops
// the shader's own kill; the comparisons test the alpha register.
TEST_F(PixelPatch, AlphaTestForms) {
  // The shader has its own kill at index 1 and an EMITALPHA that reads register 6, so each form
  // can be checked for what it does to both.
  const std::vector<uint64_t> base{kMul, kEmitMsk17, kMul, set(kEmitAlpha, 0, 8, 6), emitClr(4, 0)};
  start(base);
  // Bit 0 of the alpha key turns the test on and the function starts at bit 1: 7 is always, 0 is
  // never.
  key().alpha = 1 | 7 << 1;
  ASSERT_EQ(run(scInsertAlphaTest), 0);
  EXPECT_EQ(out(), base);
  EXPECT_EQ(dest->fixedFunctionFlags, 0u);

  struct Case {
    uint32_t chip;
    uint64_t first, kill;
  } never[] = {{17, 0x007E070000000000ull, kEmitMsk17}, {5, 0x007E070000000000ull, kEmitMskOther}};
  for (const Case& c : never) {
    start(base, 128, c.chip);
    key().alpha = 1;
    ASSERT_EQ(run(scInsertAlphaTest), 0);
    // Two words go in at the front and the shader's kill is taken out, so five words become 5 + 2
    // - 1 = 6. The chip decides which kill word is written.
    EXPECT_EQ(out(), (std::vector<uint64_t>{c.first, c.kill, kMul, kMul, base[3], base[4]}));
    EXPECT_EQ(dest->fixedFunctionFlags, 2u);
  }

  // Greater (F = 4, compare function 1) on the device form.
  start(base, 128, 5);
  key().alpha = 1 | 4 << 1;
  // The shader uses predicates up to 2, so the test takes 3. Expected word 4 holds it in bits 40
  // to 47 and word 5 names it in bits 12 to 19.
  state->highestPredicateRegister = 2;
  state->predicateRegisterLimit = 8;
  ASSERT_EQ(run(scInsertAlphaTest), 0);
  // The test stands directly in front of the EMITALPHA, and the shader's kill is gone from index
  // 1: 5 - 1 + 5 = 9 words.
  EXPECT_EQ(out(), (std::vector<uint64_t>{kMul, kMul, 0xC042240000413000ull, 0xC0322F04802F0006ull,
                                          0x802203060222422Full, 0x0022078F00203207ull, kEmitMskOther,
                                          set(kEmitAlpha, 0, 8, 6), emitClr(4, 0)}));
  EXPECT_EQ(ps().tempTop, 12u);

  // No EMITALPHA: nothing to test and the shader's own kill stays.
  start({kMul, kEmitMsk17, emitClr(4, 0)});
  key().alpha = 1 | 4 << 1;
  ASSERT_EQ(run(scInsertAlphaTest), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{kMul, kEmitMsk17, emitClr(4, 0)}));

  // Less (F = 1) on the other devices' form, chip 17.
  host.deviceKind = 0;
  start(base, 128, 17);
  key().alpha = 1 | 1 << 1;
  ASSERT_EQ(run(scInsertAlphaTest), 0);
  const auto w = out();
  // This form takes eight words in place of five: 5 - 1 + 8 = 12. They fill indices 2 to 9, with
  // the kill last.
  ASSERT_EQ(w.size(), 12u);
  EXPECT_EQ(w[2], 0x00300004802F0006ull) << "alpha register into word 0";
  EXPECT_EQ(field(w[7], 25, 3), 4u);
  EXPECT_EQ(w[9], kEmitMsk17);
}

// An EMITALPHA reading a value forwarded in its group gets it through a
// temporary first.
TEST_F(PixelPatch, AlphaTestOnAForwardedAlpha) {
  // 0x225 is bank 2 in the upper two bits and number 0x25 = 37 below. Bits 62 and 63 tie the
  // writer and the alpha emit into one group.
  const uint64_t writer = set(kMul, 40, 10, 0x225) | 1ull << 62;  // writes bank 2 number 37
  const uint64_t alpha = set(kEmitAlpha, 0, 10, 0x225) | 1ull << 63;
  start({writer, alpha, kScEndWord}, 128, 17);
  key().alpha = 1 | 6 << 1;
  ASSERT_EQ(run(scInsertAlphaTest), 0);
  const auto w = out();
  // Three original words, one move and the five words of the test. The move is needed because the
  // test now separates the emit from the writer whose forwarded value it read.
  ASSERT_EQ(w.size(), 9u);
  EXPECT_EQ(field(w[0], 40, 10), 0x220u) << "the writer writes 32";
  EXPECT_EQ(w[1], set(set(kScMoveWord, 0, 10, 0x220), 40, 10, 12)) << "32 moved into tempBase + 4";
  EXPECT_EQ(field(w[3], 0, 10), 12u) << "the test reads the temporary";
  EXPECT_EQ(w[7], set(kEmitAlpha, 0, 10, 12));
  // The test uses 8 to 11 and the saved alpha takes 12, so a second group of four is claimed and
  // the top becomes 16.
  EXPECT_EQ(ps().tempTop, 16u);
}

TEST_F(PixelPatch, FogModeOneTakesTheFirstFreeInput) {
  // Colour target 0 is written by two emits, three components from register 8 and one from 9.
  // Together they are complete, which the fog needs.
  start({kIntp, kMul, emitClr(4, 1, 4), emitClr(8, 0, 3), emitClr(9, 0, 1), kMul}, 128, 5);
  // The fog mode starts at bit 4 of the alpha key, above the alpha test's bits.
  key().alpha = 1 << 4;
  input(0, 0, 10, 0, 0);
  input(1, 0, 10, 1, 4);
  // The special input already has component 1 at location 9. Shifted by one vec4 it moves to 13,
  // so its new component 0 belongs at 12.
  input(32, 1, 32, 1, 9);
  ASSERT_EQ(run(scInsertPixelFog), 0);
  // Fog in vec4 0; the other inputs one vec4 further on; the special input
  // beside its component 1.
  EXPECT_EQ(dest->fogInput.present, 1u);
  // Registers 0 and 1 are in use, so 2 is the first free one. The register number is independent
  // of the location, which is vec4 0.
  EXPECT_EQ(dest->fogInput.reg, 2u);
  EXPECT_EQ(dest->inputSignature[2][0].usage, 11u);
  EXPECT_EQ(dest->inputSignature[2][0].location, 0u);
  EXPECT_EQ(dest->inputSignature[0][0].location, 4u);
  EXPECT_EQ(dest->inputSignature[1][0].location, 8u);
  EXPECT_EQ(dest->inputSignature[32][0].location, 12u);
  EXPECT_EQ(dest->inputSignature[32][1].location, 13u);
  EXPECT_EQ(dest->specialInput.reg, 32u);
  EXPECT_EQ(ps().inputVec4s, 3u);
  EXPECT_EQ(dest->fixedFunctionFlags, 0x21u << 16);
  const auto w = out();
  // The three words in front stay, the two emits of target 0 give way to eleven words that end in
  // a single emit, and the final FMUL follows.
  ASSERT_EQ(w.size(), 3u + 11u + 1u);
  // The word read vec4 2. Every old input moved up by one, so the register it names must become 3
  // or it would read another input.
  EXPECT_EQ(w[0], kIntp + 1) << "interpolation reads one register further on";
  EXPECT_EQ(w[2], emitClr(4, 1, 4)) << "other targets stay";
  EXPECT_EQ(w[3], 0x00500801002F0000ull) << "temporary 4 -> 8";
  EXPECT_EQ(w[4], 0x80522001002F0003ull) << "reads the special input's vec4";
  EXPECT_EQ(w[6], 0x802220010000C008ull) << "temporaries 4, 8 -> 8, 12";
  EXPECT_EQ(w[13], 0x33E2F00800031008ull) << "x only, bit 17, colour 8";
  // Template temporaries 4 and 8 become 8 and 12, each the start of a group of four, so the top is
  // 16.
  EXPECT_EQ(ps().tempTop, 16u);
}

TEST_F(PixelPatch, FogModesOfPositionAndSpecialInput) {
  start({emitClr(4, 0), kMul}, 128, 17);
  key().alpha = 3 << 4;  // mode 3, from the position
  input(0, 0, 10, 0, 0);
  ASSERT_EQ(run(scInsertPixelFog), 0);
  EXPECT_EQ(dest->positionInput.reg, 1u);
  // The position is appended behind the two vec4s in use, and its component 2 is at 4 * 2 + 2 =
  // 10. Inputs already laid out need not move.
  EXPECT_EQ(dest->inputSignature[1][2].location, 10u);
  EXPECT_EQ(ps().inputVec4s, 3u);
  // The emit is replaced by eleven words and the FMUL stays: 2 - 1 + 11 = 12.
  EXPECT_EQ(out().size(), 12u);
  EXPECT_EQ(out()[0], 0x00500801002F0002ull) << "reads the position's vec4";
  EXPECT_EQ(out()[10], 0x33E2F0080003F004ull) << "chip 17 keeps the components";

  start({emitClr(4, 0)}, 128, 17);
  key().alpha = 6 << 4;
  ASSERT_EQ(run(scInsertPixelFog), 0);
  EXPECT_EQ(dest->inputSignature[32][0].usage, 32u);
  // Without an earlier special input, component 0 opens a new vec4 behind the first two, at
  // location 8.
  EXPECT_EQ(dest->inputSignature[32][0].location, 8u);
  EXPECT_EQ(out().size(), 12u);

  // No free input register: the variant is not built.
  start({emitClr(4, 0)}, 128, 17);
  key().alpha = 1 << 4;
  // All input registers are taken, so there is nowhere to put the fog coordinate.
  fillInputs();
  EXPECT_EQ(run(scInsertPixelFog), kScPatchFailed);
  // No complete colour emit: the colour emits stay.
  start({emitClr(4, 0, 2), kMul}, 128, 17);
  ASSERT_EQ(run(scInsertPixelFog), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{emitClr(4, 0, 2), kMul}));
}

TEST_F(PixelPatch, CoverageAlphaScalesTheShadersAlpha) {
  struct Case {
    uint32_t version, limit;
    std::vector<uint64_t> steps;  // between the template and the new EMITALPHA
  } cases[] = {
      {0x0300, 0, {set(0x0020000100000000ull, 0, 22, 0xB | 6ull << 12) | 0xBull << 40}},
      {0x0104, 0, {move(6, 9) | kBit31, set(kMul, 0, 22, 0xB | 9ull << 12) | 0xBull << 40}},
      {0x0200, 2,
       {0x007C0A003F800000ull, 0x002009040040A006ull, 0x0020090500000009ull | 0xAull << 12,
        set(kMul, 0, 22, 0xB | 9ull << 12) | 0xBull << 40}},
  };
  for (const Case& c : cases) {
    start({kMul, set(kEmitAlpha, 0, 8, 6), kMul, emitClr(12, 0)}, 128, 5, c.version);
    // Bit 0 turns the patch on and the limit starts at bit 1; the limit of 2 selects the longer
    // step sequence of the last case.
    key().fixedFunction = uint16_t(1 | c.limit << 1);
    ASSERT_EQ(run(scInsertCoverageAlpha), 0);
    const auto w = out();
    const size_t n = c.steps.size();
    // The template of 47, the first FMUL, the n steps, the new EMITALPHA, the second FMUL, the
    // move and the EMITCLR.
    ASSERT_EQ(w.size(), 47 + 1 + n + 1 + 1 + 1 + 1);
    EXPECT_EQ(w[0], 0x80500000002F0006ull) << "template inputs behind the shader's";
    EXPECT_EQ(w[11], 0xC0322F8A46001002ull);
    EXPECT_EQ(w[45], 0xC07E2F003F800000ull);
    EXPECT_EQ(w[46], 0x00200B010000122Full);
    EXPECT_EQ(w[47], kMul);
    EXPECT_EQ(std::vector<uint64_t>(w.begin() + 48, w.begin() + 48 + long(n)), c.steps);
    // The steps leave the scaled alpha in register 11, so the emit reads 11 in place of the
    // shader's 6.
    EXPECT_EQ(w[48 + n], set(kEmitAlpha, 0, 8, 11));
    // The colour emit reads registers 12 to 15, so its alpha component is 15.
    EXPECT_EQ(w[50 + n], move(11, 15)) << "coverage into the colour's alpha";
    // The template brings five input vec4s of its own: 2 + 5 = 7.
    EXPECT_EQ(ps().inputVec4s, 7u);
    // Three groups of four temporaries are claimed from 8, up to 19.
    EXPECT_EQ(ps().tempTop, 20u);
    EXPECT_EQ(dest->fixedFunctionFlags, 1u << 16);
  }
}

TEST_F(PixelPatch, RemapColourOutputs) {
  host.deviceKind = 0;
  // Targets in the code count written outputs: 0, 1 and 3 become targets 0, 1 and 2, so the emit
  // with target 2 belongs to output 3.
  state->outputMask = 0b1011;  // outputs 0, 1, 3 written
  const std::vector<uint64_t> base{emitClr(4, 0), emitClr(8, 1), emitClr(12, 2) | kBit17, kMul};
  // Outputs 0 and 3 bound: 0 keeps rank 0, 1 becomes a move, 3 gets rank 1.
  start(base, 128, 5);
  // The mask of bound outputs starts at bit 1. Output 3 has one bound output below it, output 0,
  // hence rank 1.
  key().outputs = 0b1001 << 1;
  key().outputForms = 8;
  ASSERT_EQ(run(scRemapColourOutputs), 0);
  // Dropped emits become moves in place, so the count stays and addresses elsewhere in the code
  // need no change.
  EXPECT_EQ(out(), (std::vector<uint64_t>{emitClr(4, 0), kScMoveWord, emitClr(12, 1) | kBit17, kMul}));
  EXPECT_EQ(dest->outputTargetMask, 0b1001);
  // Only output 1 bound: the last colour emit takes its rank.
  start(base, 128, 5);
  key().outputs = 0b0010 << 1;
  key().outputForms = 8;
  ASSERT_EQ(run(scRemapColourOutputs), 0);
  // Output 3 is not bound, but its emit carries bit 17 as the last colour emit. It has to stay to
  // close the emits, so it is kept with rank 0.
  EXPECT_EQ(out(), (std::vector<uint64_t>{kScMoveWord, emitClr(8, 0), emitClr(12, 0) | kBit17, kMul}));
  // Nothing bound: the closing colour emit becomes the end word and the
  // kill before it loses its closing bit.
  start({kEmitMskOther | kBit31, emitClr(4, 0) | kBit31}, 128, 5);
  key().outputs = 0;
  key().outputForms = 8;
  ASSERT_EQ(run(scRemapColourOutputs), 0);
  // With the final emit gone, bit 31 on the kill would mark an end that is now carried by the end
  // word.
  EXPECT_EQ(out(), (std::vector<uint64_t>{kEmitMskOther & ~kBit31, kScEndWord}));
  // Chip 17 keeps the targets; an EMITALPHA becomes a move onto itself.
  start({set(kEmitAlpha, 0, 8, 6), emitClr(8, 1)}, 128, 17);
  key().outputs = 0b0001 << 1;
  key().outputForms = 0;
  ASSERT_EQ(run(scRemapColourOutputs), 0);
  // The count stays at two here as well: neither emit is removed, both turn into moves.
  EXPECT_EQ(out(), (std::vector<uint64_t>{move(6, 6), kScMoveWord}));
}

TEST_F(PixelPatch, ClampAndOpaqueAlpha) {
  start({kMul, emitClr(8, 0) | kBit17}, 128, 5);
  ASSERT_EQ(run(scClampColourOutputs), 0);
  auto w = out();
  // Each of the four components, registers 8 to 11, gets two moves onto itself in front of the
  // emit: 2 + 4 x 2 = 10 words.
  ASSERT_EQ(w.size(), 10u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(w[1 + 2 * k], set(move(8 + k, 8 + k), 24, 8, 0x20));
    EXPECT_EQ(w[2 + 2 * k], set(set(move(8 + k, 8 + k), 24, 8, 0x80), 48, 16, 0x07B0));
  }
  EXPECT_EQ(w[9], emitClr(8, 0) | kBit17);

  start({set(kEmitAlpha, 0, 8, 6), emitClr(8, 0), emitClr(12, 1)}, 128, 5);
  key().outputForms = 1 << 6;  // target 0
  ASSERT_EQ(run(scForceOpaqueAlpha), 0);
  // Used as a move whose source is the constant one; the destination is filled in for each use
  // below.
  const uint64_t one = set(kScMoveWord, 0, 10, 0x281);
  // Register 6 is what EMITALPHA reads, and 11 is the alpha of the colour in 8 to 11. Target 1 is
  // not selected, so its emit gets no move.
  EXPECT_EQ(out(), (std::vector<uint64_t>{set(one, 40, 8, 6), set(kEmitAlpha, 0, 8, 6),
                                          set(one, 40, 8, 11), emitClr(8, 0), emitClr(12, 1)}));
}

TEST_F(PixelPatch, BroadcastColourOutput) {
  start({kMul, emitClr(4, 0), kMul});
  key().outputs = 0b0001 << 1;
  // With just output 0 bound there is nothing to copy to and the code stays.
  ASSERT_EQ(run(scBroadcastColourOutput), 0);
  EXPECT_EQ(out(), (std::vector<uint64_t>{kMul, emitClr(4, 0), kMul}));
  EXPECT_EQ(dest->outputTargetMask, 1);

  // The colour is split over three emits; the mask in bits 12 to 15 says which components each one
  // writes: 3 for the first two, 4 for the third, 8 for the fourth.
  const uint64_t xy = set(emitClr(4, 0, 2), 12, 4, 3), z = set(emitClr(6, 0, 1), 12, 4, 4),
                 w = set(emitClr(7, 0, 1), 12, 4, 8);
  start({xy, z, w | kBit17 | kBit31, kMul});
  key().outputs = 0b0110 << 1;
  ASSERT_EQ(run(scBroadcastColourOutput), 0);
  const uint64_t extra = set(0x33E2F00800011000ull, 0, 8, 8);
  // Behind each emit its components are saved to 8 to 11, which the added emit of target 1 then
  // reads as one colour. Bits 17 and 31 move from the w emit to the added one, since they mark the
  // last emit.
  EXPECT_EQ(out(), (std::vector<uint64_t>{xy, set(move(4, 8), 60, 2, 1), z, move(6, 10), w,
                                          move(7, 11), set(extra, 22, 6, 1) | kBit17 | kBit31,
                                          kMul}));
  EXPECT_EQ(ps().tempTop, 16u);
  EXPECT_EQ(dest->stageFlags, 1);
}

// ---- input patches ----

TEST_F(PixelPatch, InterpolationByShadeModeAndPreviousStage) {
  ScCompiledShader previous{};
  // The previous stage writes colour 0 and nothing else, so any other usage looked up there is
  // missing.
  previous.outputSignature[0][0] = scSignatureEntry(kScSignatureUsed, 10, 0, 0);
  ScCompileState vertex{};
  vertex.currentVariant = &previous;
  context.vertexState = &vertex;
  const uint64_t mad = 0x0000000300001000ull | 0xFull << 26;  // FMAD, third source bank 3
  // Each reference names a word by index: 0 is the FMAD, 1 the FMUL. The patch finds the words to
  // change through these lists, not by searching the code.
  ScSignatureRef readMad{0, nullptr}, readMul{1, nullptr};
  auto entry = [&](uint32_t reg, uint32_t usage, uint32_t index, ScSignatureRef* ref) {
    ScSignatureEntry& e = dest->inputSignature[reg][0];
    e = scSignatureEntry(kScSignatureUsed, usage, index, 4 * reg);
    // Bit 0 marks an input that is interpolated at all; the patch adds 4 when it stays so, giving
    // 5, and leaves 1 when it becomes constant.
    e.interpolation = 1;
    e.refs1 = ref;
  };
  // Shader model 4: shade mode 1 makes colours constant, nothing else.
  start({mad, kMul}, 128, 17, 0x0400);
  state->versionWord = 0xFFFF0400;
  // Shade mode 1 starts at bit 4 of the fixed-function key.
  key().fixedFunction = 1 << 4;
  entry(0, 10, 0, &readMad);
  entry(1, 5, 0, &readMul);
  ASSERT_EQ(run(scSetPixelInputInterpolation), 0);
  // A constant input needs no multiply, so only the addition of the third source is left of the
  // FMAD.
  EXPECT_EQ(out()[0], 0x002000003CF03000ull) << "FMAD -> FADD of the third source";
  EXPECT_EQ(dest->inputSignature[0][0].interpolation, 1u);
  EXPECT_EQ(out()[1], kMul);
  EXPECT_EQ(dest->inputSignature[1][0].interpolation, 5u);

  // Shader model 3: an input the vertex stage does not write is constant
  // unless it is a coordinate and coordinates stay interpolated.
  struct Case {
    uint32_t usage;
    uint16_t forms;
    bool keep;
  } cases[] = {{10, 0, true}, {5, 0, false}, {5, 0x10, true}, {0, 0x10, false}};
  for (const Case& c : cases) {
    // The reader is word 1. Colour 0 is matched by the previous stage and keeps its FMUL; the
    // missing coordinate keeps it just when bit 4 of the output forms is set, and that bit does
    // not help usage 0.
    start({kMul, kMul}, 128, 17);
    state->versionWord = 0xFFFF0300;
    key().fixedFunction = 0;
    key().outputForms = c.forms;
    entry(0, c.usage, 0, &readMul);
    ASSERT_EQ(run(scSetPixelInputInterpolation), 0);
    EXPECT_EQ(out()[1], c.keep ? kMul : kScMoveWord)
        << c.usage;
  }
}

TEST_F(PixelPatch, PointSpriteCoordinatesKeepTheSelectedComponent) {
  start({kMul, kMul, kMul, kMul}, 128, 17);
  state->versionWord = 0xFFFF0103;
  key().outputForms = 0x10;
  // Bit 2 stands for coordinate set 2, the index given to the entries below.
  key().texcoordReplaced = 1 << 2;
  key().texcoordSelectors = 2u << 8;  // set 2: component 1
  ScSignatureRef refs[4] = {{0, nullptr}, {1, nullptr}, {2, nullptr}, {3, nullptr}};
  // Each component has a reader of its own, so a change to one word can be traced to one
  // component.
  for (uint32_t k = 0; k < 4; ++k) {
    ScSignatureEntry& e = dest->inputSignature[0][k];
    e = scSignatureEntry(kScSignatureUsed, 5, 2, k);
    e.interpolation = 1;
    e.refs1 = &refs[k];
  }
  ASSERT_EQ(run(scSetPixelInputInterpolation), 0);
  // Component 1 stays interpolated and gets 1 + 4 = 5. The other three become constant, and their
  // words turn into moves.
  for (uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(dest->inputSignature[0][k].interpolation, k == 1 ? 5u : 1u) << k;
  EXPECT_EQ(out()[1], kMul);
  EXPECT_EQ(scWordOperation(out()[0]), 0xC04u);
}

TEST_F(PixelPatch, StippleSequences) {
  // The flags tell whether a kill is already in place. If the sequence's own bit is set
  // beforehand, its last word becomes a move, so the length is the same either way.
  struct Case {
    ScStagePatchHandler handler;
    uint32_t length, chip, flagsBefore, flagsAfter;
    uint64_t last;
  } cases[] = {
      {scInsertPolygonStipple, 14, 17, 0, 2, kEmitMsk17},
      {scInsertPolygonStipple, 14, 5, 0, 2, kEmitMskOther},
      {scInsertPolygonStipple, 14, 17, 2, 2, kScMoveWord},
      {scInsertPolygonStippleFetch, 16, 5, 0, 4, kEmitMskOther},
      {scInsertPolygonStippleFetch, 16, 17, 4, 4, kScMoveWord},
  };
  for (const Case& c : cases) {
    start({kMul, kEmitClr}, 128, c.chip);
    // The branch sits on word 1 and targets word 0. The sequence goes in front of the whole
    // program and both ends shift by its length, so the branch does not run the stipple again.
    records({{1, 0, 1, 1, {0, 0, 0}, 0}});
    dest->fixedFunctionFlags = c.flagsBefore;
    input(0, 0, 10, 0, 0);
    ASSERT_EQ(run(c.handler), 0);
    const auto w = out();
    ASSERT_EQ(w.size(), c.length + 2);
    EXPECT_EQ(w[c.length - 1], c.last);
    EXPECT_EQ(w[c.length], kMul);
    EXPECT_EQ(dest->fixedFunctionFlags, c.flagsAfter);
    EXPECT_EQ(ps().branchRecords[0].address, c.length + 1);
    EXPECT_EQ(ps().branchRecords[0].target, c.length);
    // Register 0 holds a colour, so the position goes into register 1.
    EXPECT_EQ(dest->positionInput.reg, 1u);
    EXPECT_EQ(dest->inputSignature[1][3].flags, 0x93);
    EXPECT_EQ(ps().tempTop, 12u);
  }
  start({kMul}, 128, 17);
  ASSERT_EQ(run(scInsertPolygonStipple), 0);
  EXPECT_EQ(out()[2], 0x0040080000513004ull);
  start({kMul}, 128, 17);
  ASSERT_EQ(run(scInsertPolygonStippleFetch), 0);
  EXPECT_EQ(out()[2], 0x0040080000613003ull);
  EXPECT_EQ(out()[4], 0xD042240000613003ull);
  // A shader with a position keeps it; the predicates move past the
  // shader's own.
  start({kMul}, 128, 17);
  // Usage 0 marks the position. Since the shader reads it already, no second one is added and
  // positionInput stays absent.
  input(3, 0, 0, 0, 12);
  state->highestPredicateRegister = 4;
  ASSERT_EQ(run(scInsertPolygonStipple), 0);
  EXPECT_EQ(dest->positionInput.present, 0u);
  // The shader's highest predicate is 4, so word 11 writes 5 and word 12 tests the same 5. Both
  // must be renumbered together.
  EXPECT_EQ(field(out()[11], 40, 8), 5u);
  EXPECT_EQ(field(out()[12], 12, 8), 5u);
  // Every input register in use: no room for the position.
  start({kMul}, 128, 17);
  fillInputs();
  // The second handler can be run directly after the first failure because the inputs are still
  // full.
  EXPECT_EQ(run(scInsertPolygonStipple), kScPatchFailed);
  EXPECT_EQ(run(scInsertPolygonStippleFetch), kScPatchFailed);
}

TEST_F(PixelPatch, PatternKillTakesVec4Zero) {
  struct Case {
    int specialComponent;  // used component of input 32, -1 none
    uint32_t vec4s, specialLocation;
  } cases[] = {{-1, 4, 12}, {1, 3, 12}, {2, 3, 12}};
  // The pattern input takes vec4 0 and pushes the rest up by one. Without a special input one more
  // vec4 is added: 2 + 1 + 1 = 4. If input 32 is there, its vec4 2 becomes 3 and component 0 joins
  // it at location 12, so 3 are enough.
  for (const Case& c : cases) {
    start({kIntp, kMul}, 128, 17);
    input(0, 0, 10, 0, 0);
    input(1, 0, 10, 1, 4);
    if (c.specialComponent >= 0)
      input(32, uint32_t(c.specialComponent), 32, 1, 8 + uint32_t(c.specialComponent));
    ASSERT_EQ(run(scInsertPatternKillByInput), 0);
    EXPECT_EQ(dest->patternInput.reg, 2u);
    EXPECT_EQ(dest->inputSignature[2][0].usage, 54u);
    EXPECT_EQ(dest->inputSignature[2][0].location, 0u);
    EXPECT_EQ(dest->inputSignature[0][0].location, 4u);
    EXPECT_EQ(dest->inputSignature[32][0].location, c.specialLocation);
    EXPECT_EQ(ps().inputVec4s, c.vec4s);
    const auto w = out();
    // Twelve inserted words, ending in the kill at index 11, and the two originals.
    ASSERT_EQ(w.size(), 14u);
    EXPECT_EQ(w[0], 0x00500001002F0003ull);
    EXPECT_EQ(w[11], kEmitMsk17);
    // The old interpolation word read vec4 2 and must now read 3.
    EXPECT_EQ(w[12], kIntp + 1);
    EXPECT_EQ(dest->fixedFunctionFlags, 0x21u << 16 | 4);
    // The sequence claims no temporaries from the patch range, so the top stays at 8.
    EXPECT_EQ(ps().tempTop, 8u);
  }
  start({kMul}, 128, 17);
  fillInputs();
  EXPECT_EQ(run(scInsertPatternKillByInput), kScPatchFailed);
}

// ---- through the patch check and the finaliser ----

class PixelVariant : public StagePatch {};

TEST_F(PixelVariant, AlphaTestAndStippleThroughTheFinaliser) {
  host.chipFamily = 17;
  program(kScProgramPixel, 0x0300,
          {0x00500401002F0000ull, set(kEmitAlpha, 0, 8, 3), emitClr(0, 0) | kBit17 | kBit31,
           0x03FEF00800000000ull});
  state->outputMask = 1;
  pixelKey.alpha = 1 | 6 << 1;            // alpha test, greater or equal
  // Bit 14 of the fixed-function key asks for the stipple.
  pixelKey.fixedFunction = 1 << 14;       // stipple
  pixelKey.outputs = 1 << 1;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  // Both patches must be selected together, as the test depends on how they share one kill.
  EXPECT_EQ(state->patchState.mask & (1u << 4 | 1u << 7), 1u << 4 | 1u << 7);
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  const auto w = result();
  // The stipple's kill gives way to the alpha test's, which adds to it.
  ASSERT_EQ(w.size(), 13u + 1 + 5 + 1 + 1 + 1);
  EXPECT_EQ(w.back(), kScEndWord);
  EXPECT_EQ(dest->fixedFunctionFlags, 2u);
  EXPECT_EQ(w[18], kEmitMsk17);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < w.size(); ++i) {
    // Listing the words checks operations by their names, without tying the test to each bit of
    // the finished code.
    char line[256] = {};
    scListHwWord(nullptr, &w[i], line, sizeof line, i, state->versionWord);
    rows.emplace_back(line);
  }
  auto has = [&](uint32_t i, const char* text) {
    return rows[i].find(text) != std::string::npos;
  };
  // Index 7 lies in the stipple sequence, 14 to 18 are the alpha test, and 19 to 21 are the two
  // emits and the end word.
  EXPECT_TRUE(has(7, "SAMP")) << rows[7];
  EXPECT_TRUE(has(14, "CLD")) << rows[14];
  EXPECT_TRUE(has(16, "FCMP")) << rows[16];
  EXPECT_TRUE(has(18, "EMITMSK")) << rows[18];
  EXPECT_TRUE(has(19, "EMITALPHA")) << rows[19];
  EXPECT_TRUE(has(20, "EMITCLR")) << rows[20];
  EXPECT_TRUE(has(21, "JUMP")) << rows[21];
}

// A branch to an output emit in front of which a patch puts its code lands
// on that code: the alpha test before EMITALPHA, the sRGB conversion and
// the clamp before EMITCLR. A branch to an ordinary word keeps its word; a
// branch to the final word reaches the end word behind the grown code.
TEST_F(PixelVariant, BranchToAnEmitRunsTheCodeInFrontOfIt) {
  // The first case aims at EMITALPHA, word 4, and the others at EMITCLR, word 5. The inserted
  // counts are those of each patch alone: 5, 26 and 8.
  struct Case {
    const char* name;
    uint8_t alpha;
    uint16_t outputForms;
    uint32_t target, inserted;  // the emit branched to; the words put in front
    const char* first;          // the first of them, as listed
  } cases[] = {
      {"alpha test", 1 | 6 << 1, 0, 4, 5, "CLD"},
      {"sRGB", 0x80, 0, 5, 26, "MOVIMM"},
      {"clamp", 0, 1 << 5, 5, 8, "FMOV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *dest = ScCompiledShader{};
    host.chipFamily = 17;
    const uint64_t branch = 0x0064000000000200ull;
    program(kScProgramPixel, 0x0300,
            {branch, branch, branch, kMul, set(kEmitAlpha, 0, 8, 3),
             emitClr(0, 0) | kBit17 | kBit31, 0x03FEF00800000000ull});
    // Word 0 branches to the emit, word 1 to the FMUL, word 2 to the end.
    const std::vector<ScBranchRecord> table = {
        {0, c.target, 0, 0, {}, 0}, {1, 3, 1, 1, {}, 0}, {2, 6, 2, 2, {}, 0}};
    // The state only points at the table, so the vector has to live until the finaliser has
    // returned.
    state->branchTable = const_cast<ScBranchRecord*>(table.data());
    state->branchCount = state->branchCapacity = uint32_t(table.size());
    state->outputMask = 1;
    pixelKey = ScPixelStageKey{};
    pixelKey.alpha = c.alpha;
    pixelKey.outputForms = c.outputForms;
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
    ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
    const auto w = result();
    // The branch field holds the distance from the branch itself. Word 0 is at address 0, so here
    // the distance equals the landing index.
    const uint32_t landing = uint32_t(field(w[0], 12, 18));
    ASSERT_EQ(landing, c.target) << "the first inserted word";
    // Checked before the emit behind the inserted words is read, so that a result that is too
    // short fails here instead of being read past its end.
    ASSERT_LT(landing + c.inserted, w.size());
    char line[256] = {};
    scListHwWord(nullptr, &w[landing], line, sizeof line, landing, state->versionWord);
    EXPECT_NE(std::string(line).find(c.first), std::string::npos) << line;
    const uint32_t emit = scWordOperation(c.target == 4 ? kEmitAlpha : kEmitClr);
    EXPECT_EQ(scWordOperation(w[landing + c.inserted]), emit) << "the emit behind them";
    // The FMUL stays at 3 and the branch is at 1, which makes a distance of 2.
    EXPECT_EQ(field(w[1], 12, 18), 2u) << "the FMUL keeps its branch";
    // The end word is at w.size() - 1 and the branch at 2. For the alpha test 7 + 5 = 12 words
    // give a distance of 9.
    EXPECT_EQ(field(w[2], 12, 18), w.size() - 1 - 2) << "the end word";
    EXPECT_EQ(w.back(), kScEndWord);
    // Each pass builds new code, and the reset of the variant at the top of the loop would drop
    // the pointer without freeing it.
    stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
  }
  // The last pass has freed this code, so the pointer is cleared before the fixture is torn down.
  dest->code = nullptr;
}

}  // namespace
