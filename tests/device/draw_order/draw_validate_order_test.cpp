// The order in which the validation hook runs the fixed-function setters,
// the program constant updates and the state translation.
#include <cstring>
#include <string>
#include <vector>

#include "../draw_fixture.h"
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hw_texture.h"
#include "gl/dirty.h"
#include "recording.h"

namespace {

using drawordertest::gCalls;
using Calls = std::vector<std::string>;

// Each test puts the context into a chosen state (stage modes, dirty marks, sometimes a bound
// texture), runs __glQ7ExcValidate and compares the logged call names with an expected list. The
// setters and steps it reaches are recorders that only append to gCalls, so the log shows which
// calls were made and in what order. Key bits, staged colours and dirty marks that the tests read
// back are therefore the work of the validation code itself. Modes and marks have to be in place
// before validate(), which clears the log, runs one pass and returns its calls.
class ValidateOrder : public drawtest::DrawContext {
 protected:
  void SetUp() override {
    DrawContext::SetUp();
    gCalls.clear();
  }
  // Returned by reference, so a write lands in the context itself, and a read after validate()
  // also sees the marks that the validation added.
  GLDirtyState& marked() { return gc->state.pendingDirty; }
  // The previous modes matter as much as the current ones: coming from GLSL on both stages forces
  // a full key rebuild, while coming from GLSL on one stage only keeps it incremental. Pass equal
  // pairs when a test is about dirty marks alone.
  void modes(uint32_t vertex, uint32_t fragment, uint32_t prevVertex, uint32_t prevFragment) {
    hwc->draw.vertexMode = vertex;
    hwc->draw.fragmentMode = fragment;
    hwc->draw.prevVertexMode = prevVertex;
    hwc->draw.prevFragmentMode = prevFragment;
  }
  // Clearing first lets a test validate several times and compare each pass alone. The result is a
  // copy, so it survives the clear of the next call.
  Calls validate() {
    gCalls.clear();
    __glQ7ExcValidate(gc);
    return gCalls;
  }
};

TEST_F(ValidateOrder, ArbVertexWithGlslFragmentRunsEachUpdateOnce) {
  // The GLSL step makes its two calls only when there is a current program. The context keeps a
  // pointer to this local, so it has to outlive both validate() calls.
  GLProgramObject program{};
  gc->state.shading.currentProgram = &program;
  modes(kStageModeArb, kStageModeGlsl, kStageModeArb, kStageModeGlsl);
  EXPECT_EQ(validate(), (Calls{"__glQ7ExcUpdateStateConstants", "__glQ7ExcUpdateBuiltinUniforms",
                               "__glQ7ExcBindProgramUniformBuffers", "__glQ7ExcTranslateState"}));
  // A program change runs the selection first; bit 0x8000 keeps the GLSL step out.
  marked().words[40] = 0x8000;
  EXPECT_EQ(validate(), (Calls{"__glQ7ExcValidateProgramModes", "__glQ7ExcUpdateStateConstants",
                               "__glQ7ExcTranslateState"}));
}

TEST_F(ValidateOrder, BackFromTwoGlslStagesRebuildsBothKeysInFull) {
  modes(kStageModeFixed, kStageModeFixed, kStageModeGlsl, kStageModeGlsl);
  // Nine setters run once, then four run for each unit, unit by unit, then the translation: 9 + 8
  // * 4 + 1 = 42 entries. All four entries of unit 0 come before the first one of unit 1.
  Calls expected = {"__glQ7ExcSetFogSourceKey",       "__glQ7ExcSetVertexFogKey",
                    "__glQ7ExcSetFogKey",             "__glQ7ExcSetPointModeKey",
                    "__glQ7ExcSetPointAttenuationKey", "__glQ7ExcSetNormalizeKey",
                    "__glQ7ExcSetSecondaryColorKey",  "__glQ7ExcSetColorSumKey",
                    "__glQ7ExcSetLightingKey"};
  for (int u = 0; u < 8; ++u) {
    const std::string s = ":" + std::to_string(u);
    for (const char* n : {"__glQ7ExcSetTexGenKey", "__glQ7ExcSetTexUnitVertexKey",
                          "__glQ7ExcSetTexCoordOutputKey", "__glQ7ExcSetTextureUnitKey"})
      expected.push_back(n + s);
  }
  expected.push_back("__glQ7ExcTranslateState");
  EXPECT_EQ(validate(), expected);

  // After that draw the keys are kept again: nothing dirty, nothing rebuilt.
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  EXPECT_EQ(validate(), Calls{"__glQ7ExcTranslateState"});
  // One programmable stage before: the keys were kept, the builder is incremental.
  modes(kStageModeFixed, kStageModeFixed, kStageModeGlsl, kStageModeFixed);
  EXPECT_EQ(validate(), Calls{"__glQ7ExcTranslateState"});
}

TEST_F(ValidateOrder, TheFullRebuildRunsTheLightingSetter) {
  gc->state.enables.lighting = 1;
  modes(kStageModeFixed, kStageModeGlsl, kStageModeGlsl, kStageModeGlsl);
  const Calls calls = validate();
  // In the rebuild with two fixed stages, lighting is at index 8. Here the vertex fog key drops
  // out ahead of it, so it moves up to index 7, and the log must hold eight entries before that
  // index is read.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[7], "__glQ7ExcSetLightingKey");
  // A GLSL fragment stage: no vertex fog key and no texture-coordinate outputs.
  for (const std::string& c : calls) {
    EXPECT_NE(c, "__glQ7ExcSetVertexFogKey");
    // With position 0, rfind can match only at the start of the string, so this is a prefix test
    // that catches the name with any unit suffix.
    EXPECT_EQ(c.rfind("__glQ7ExcSetTexCoordOutputKey", 0), std::string::npos);
  }
}

// Pairs a program word with the constant update it may suppress. The word goes into words[40], and
// runs tells whether the update is still expected between the mode selection and the translation.
struct SkipCase {
  uint32_t vertexMode, fragmentMode;
  uint32_t programWord;
  const char* update;
  bool runs;
};

class ProgramConstantSkips : public ValidateOrder, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ProgramConstantSkips, TheProgramWordKeepsAnUpdateFromRunningTwice) {
  const SkipCase& c = GetParam();
  // The other stage is GLSL without a program, which calls nothing.
  modes(c.vertexMode, c.fragmentMode, c.vertexMode, c.fragmentMode);
  marked().words[40] = c.programWord;
  // The selection is expected in every case, even when the word suppresses the update after it.
  Calls expected = {"__glQ7ExcValidateProgramModes"};
  if (c.runs) expected.push_back(c.update);
  expected.push_back("__glQ7ExcTranslateState");
  EXPECT_EQ(validate(), expected);
}

// The skipping bits depend on the stage and its kind. For a legacy vertex stage, 0x1000 and 0x800
// each leave just selection and translation in the log, while 0x400 gives selection, update,
// translation. An ARB vertex stage skips on 0x10 and an ARB fragment stage on 0x20, although both
// use the same update function.
INSTANTIATE_TEST_SUITE_P(
    Words, ProgramConstantSkips,
    ::testing::Values(
        SkipCase{kStageModeLegacy, kStageModeGlsl, 0x1000, "__glQ7ExcUpdateVertexShaderConstantsEXT", false},
        SkipCase{kStageModeLegacy, kStageModeGlsl, 0x800, "__glQ7ExcUpdateVertexShaderConstantsEXT", false},
        SkipCase{kStageModeLegacy, kStageModeGlsl, 0x400, "__glQ7ExcUpdateVertexShaderConstantsEXT", true},
        SkipCase{kStageModeArb, kStageModeGlsl, 0x10, "__glQ7ExcUpdateStateConstants", false},
        SkipCase{kStageModeArb, kStageModeGlsl, 0x8, "__glQ7ExcUpdateStateConstants", true},
        SkipCase{kStageModeGlsl, kStageModeLegacy, 0x4000, "__glQ7ExcUpdateFragmentShaderConstantsATI", false},
        SkipCase{kStageModeGlsl, kStageModeLegacy, 0x1, "__glQ7ExcUpdateFragmentShaderConstantsATI", true},
        SkipCase{kStageModeGlsl, kStageModeArb, 0x20, "__glQ7ExcUpdateStateConstants", false},
        SkipCase{kStageModeGlsl, kStageModeArb, 0x1, "__glQ7ExcUpdateStateConstants", true}));

TEST_F(ValidateOrder, UnitsAboveSevenNeverReachTheSetters) {
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  // Sets bits 8 to 47 plus bit 3. Every unit word gets the same marks below, so an unmarked word
  // cannot be the reason why a high unit is absent from the log.
  marked().unitMask = 0xFFFFFFFFFF00ull | (1ull << 3);
  for (uint64_t& w : marked().unitWords) w = 0x1FE0 | 0x8 | 0x1 | 0x4000;
  const Calls calls = validate();
  EXPECT_EQ(calls, (Calls{"__glQ7ExcSetTexGenKey:3", "__glQ7ExcSetTexUnitVertexKey:3",
                          "__glQ7ExcSetTexCoordOutputKey:3", "__glQ7ExcSetTextureUnitKey:3",
                          "__glQ7ExcUpdateFfTexGenConstants:3",
                          "__glQ7ExcUpdateFfTexMatrixConstants:3",
                          "__glQ7ExcWriteFfFragmentConstants", "__glQ7ExcTranslateState"}));
  // Only unit 3 has a staged colour, so the mask is 8. The recording writer does not touch the
  // mask, which is why it can still be read after the pass.
  EXPECT_EQ(hwc->ffFragment.stagedMask, 1u << 3);
}

TEST_F(ValidateOrder, TheEnvironmentColourIsClampedOnlyWhenClampingIsOn) {
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  marked().unitMask = 1ull << 2;
  // This mark makes the validation stage the unit's colour. It is set once for both passes, so the
  // second pass relies on the first leaving it in place.
  marked().unitWords[2] = 0x4000;
  const float colour[4] = {-0.5f, 0.25f, 2.0f, 1.0f};
  for (int c = 0; c < 4; ++c) gc->textures.units[2].env.color[c] = colour[c];
  float got[4];
  // Pass 0 expects -0.5, 0.25 and 2.0 unchanged. Pass 1 limits them to the range 0 to 1, giving
  // 0.0, 0.25 and 1.0.
  for (uint8_t clamp = 0; clamp < 2; ++clamp) {
    gc->state.colorBuffer.effectiveClampFragment = clamp;
    validate();
    std::memcpy(got, hwc->ffFragment.stagedEnvColors[2], sizeof got);
    EXPECT_EQ(got[0], clamp ? 0.0f : -0.5f);
    EXPECT_EQ(got[1], 0.25f);
    EXPECT_EQ(got[2], clamp ? 1.0f : 2.0f);
  }
}

TEST_F(ValidateOrder, TexEnableMarksUnitZeroForTheUnitStep) {
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  // No unit is marked here, only a global word. The validation has to derive the mark for unit 0
  // before it reaches its unit step, or the two unit setters would not be logged.
  marked().words[35] = 0x1;
  EXPECT_EQ(validate(), (Calls{"__glQ7ExcSetTexCoordOutputKey:0", "__glQ7ExcSetTextureUnitKey:0",
                               "__glQ7ExcTranslateState"}));
  EXPECT_EQ(marked().unitWords[0] & 1, 1u);
  EXPECT_EQ(marked().unitMask & 1, 1u);
  EXPECT_TRUE(marked().words[kGLDirtySummaryWord] & 0x200);
}

// A stored handler stands for any chosen one; the recording chooser stores none.
void someHandler(FfFragmentUnitSlot*, uint32_t, uint32_t) {}

struct HandlerCase {
  const char* name;
  uint64_t unitWord;
  uint32_t baseFormat;
  bool storedHandler;
  uint32_t envMode;
  Calls calls;          // the environment calls, in order
  bool handlerCleared;  // the stored handler was dropped
};

// Unit 0 with a complete two-dimensional texture bound and enabled.
class TexturedUnit : public ValidateOrder {
 protected:
  // The context receives plain pointers to the fixture's members, so the texture can still be
  // changed after binding and the next validate() sees the change.
  void bindTexture(uint32_t baseFormat) {
    texture.baseInternalFormat = baseFormat;
    texture.hwTexture = &hwTexture;
    // A complete texture: the unit samples the target it enables.
    gc->state.textureUnits[0].enabledTarget = kGLTarget2D;
    gc->state.textureUnits[0].resolvedTarget = kGLTarget2D;
    // The slot index is the target number less one.
    gc->textures.bindings[0].textures[kGLTarget2D - 1] = &texture;
  }
  GLTextureObject texture{};
  HwTexture hwTexture{};
};

class UnitHandlerChoice : public TexturedUnit, public ::testing::WithParamInterface<HandlerCase> {};

// Among the recorders, only the handler choice and the environment key build have TexEnv in their
// names. The expected lists can thus leave out other unit calls such as
// __glQ7ExcSetTextureUnitKey:0.
Calls environmentCalls(const Calls& calls) {
  Calls r;
  for (const std::string& c : calls)
    if (c.find("TexEnv") != std::string::npos) r.push_back(c);
  return r;
}

TEST_P(UnitHandlerChoice, TheHandlerIsChosenOnlyForANewTextureOrAfterItWasCleared) {
  const HandlerCase& c = GetParam();
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  bindTexture(c.baseFormat);
  hwTexture.texEnvHandler = c.storedHandler ? someHandler : nullptr;
  gc->textures.units[0].env.mode = c.envMode;
  marked().unitMask = 1;
  marked().unitWords[0] = c.unitWord;
  EXPECT_EQ(environmentCalls(validate()), c.calls);
  // The handler ends up null if the validation dropped it or if there was none to begin with.
  // NewFormatRebuildsOnce logs a choice and still keeps its handler, because nothing cleared it
  // and the recorder does not replace it.
  EXPECT_EQ(hwTexture.texEnvHandler == nullptr, c.handlerCleared || !c.storedHandler);
}

// The chooser is logged without a unit, so only the builder's string carries the :0 suffix.
const char* const kSelect = "__glQ7ExcSelectTexEnvHandler";
const char* const kBuild = "__glQ7ExcBuildTexEnvKey:0";

// A new format under GL_MODULATE gives a choice and a single build, even with kGLUnitEnvMode
// marked as well. Under GL_COMBINE it gives the choice alone, while a kGLUnitCombineRGB change
// gives the build alone. The depth mode mark matters for GL_DEPTH_COMPONENT and does nothing for
// GL_RGBA. Names become test name suffixes, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitHandlerChoice,
    ::testing::Values(
        HandlerCase{"CombineChangeKeepsTheHandler", kGLUnitCombineRGB, GL_RGBA, true, GL_COMBINE,
                    {kBuild}, false},
        HandlerCase{"ModeChangeKeepsTheHandler", kGLUnitEnvMode, GL_RGBA, true, GL_MODULATE,
                    {kBuild}, false},
        HandlerCase{"NoStoredHandler", kGLUnitEnvColor, GL_RGBA, false, GL_MODULATE,
                    {kSelect, kBuild}, false},
        HandlerCase{"NewFormatRebuildsOnce", kGLUnitFormat | kGLUnitEnvMode, GL_RGB, true,
                    GL_MODULATE, {kSelect, kBuild}, false},
        HandlerCase{"NewFormatUnderCombine", kGLUnitFormat, GL_RGB, true, GL_COMBINE, {kSelect},
                    false},
        HandlerCase{"DepthModeOfADepthTexture", kGLUnitDepthTextureMode, GL_DEPTH_COMPONENT, true,
                    GL_MODULATE, {kSelect, kBuild}, true},
        HandlerCase{"DepthModeUnderCombine", kGLUnitDepthTextureMode, GL_DEPTH_COMPONENT, true,
                    GL_COMBINE, {kSelect}, true},
        HandlerCase{"DepthModeOfAColourTexture", kGLUnitDepthTextureMode, GL_RGBA, true,
                    GL_MODULATE, {}, false}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

TEST_F(TexturedUnit, TheCompareBitFollowsTheUnitsCompareMode) {
  modes(kStageModeFixed, kStageModeFixed, kStageModeFixed, kStageModeFixed);
  bindTexture(GL_DEPTH_COMPONENT);
  hwTexture.texEnvHandler = someHandler;
  GLTextureParams& params = gc->state.textureUnits[0].effectiveParams;
  // A reference into the live key, so each check reads what the latest step() left there.
  const FfTexEnvKey& key = hwc->ffFragment.key.units[0].env;
  auto step = [&](uint64_t word) {
    // Zeroed so that the dirty checks report this step alone and not an earlier one.
    hwc->ffFragment.dirty = 0;
    marked().unitMask = 1;
    marked().unitWords[0] = word;
    validate();
  };
  params.compareMode = GL_COMPARE_R_TO_TEXTURE;
  step(kGLUnitCompareMode);
  EXPECT_EQ(key.depthCompare, 1u);
  EXPECT_EQ(hwc->ffFragment.dirty, 1u);
  // Another change leaves the bit alone; only the compare mode or a new
  // texture writes it.
  params.compareMode = GL_NONE;
  step(kGLUnitMinFilter);
  EXPECT_EQ(key.depthCompare, 1u);
  step(kGLUnitSource);
  EXPECT_EQ(key.depthCompare, 0u);
  EXPECT_EQ(hwc->ffFragment.dirty, 1u);

  // The full rebuild writes it for every unit with a texture, clearing a
  // depth texture's handler before choosing it.
  params.compareMode = GL_COMPARE_R_TO_TEXTURE;
  modes(kStageModeFixed, kStageModeFixed, kStageModeGlsl, kStageModeGlsl);
  const Calls calls = environmentCalls(validate());
  EXPECT_EQ(calls, (Calls{kSelect, kBuild}));
  EXPECT_EQ(key.depthCompare, 1u);
  // The recording chooser writes nothing back, so the pointer stays null once the validation has
  // dropped it.
  EXPECT_EQ(hwTexture.texEnvHandler, nullptr);
}

TEST_F(ValidateOrder, TranslationRunsWhateverTheModes) {
  // All four modes get the same value, so no change of stage kind plays a part in the result.
  for (uint32_t mode : {kStageModeFixed, kStageModeGlsl, 9u}) {
    modes(mode, mode, mode, mode);
    const Calls calls = validate();
    // Calling back() on an empty vector is undefined, so an empty log has to stop the test here.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "__glQ7ExcTranslateState") << "mode " << mode;
  }
}

}  // namespace
