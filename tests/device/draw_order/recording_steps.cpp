// Recording versions of the fixed-function setters and updaters and of the
// validation's neighbouring steps: each appends its name (with the unit, for
// the per-unit ones) to the call log. This program defines every function of
// scaffold/s09_ffx_keys.cpp and scaffold/s07_draw_neighbours.cpp, so the
// scaffolds' objects are never linked into it.
#include "device/draw_steps.h"
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "hwlayer/draw_counters.h"
#include "recording.h"

using drawordertest::record;

// Every function here passes its own name to record(), which appends it to the one gCalls vector
// that the tests read. No argument is dereferenced and no device state is written, so a key, mark
// or staged value that changes during a pass was changed by the validation code. The tests compare
// whole strings, so each literal has to stay equal to the name used in the expected lists; a slip
// there shows up as a failed comparison and not as a build error. Parameter lists have to match
// the headers' declarations.
void __glQ7ExcSetFogSourceKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetFogSourceKey"); }
void __glQ7ExcSetVertexFogKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetVertexFogKey"); }
void __glQ7ExcSetFogKey(GLContext*, FfFragmentState*) { record("__glQ7ExcSetFogKey"); }
void __glQ7ExcSetLitFacesKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetLitFacesKey"); }
void __glQ7ExcSetPointModeKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetPointModeKey"); }
// The last argument is dropped, so the log shows that the attenuation key was set but not with
// which value.
void __glQ7ExcSetPointAttenuationKey(GLContext*, FfVertexState*, uint32_t) { record("__glQ7ExcSetPointAttenuationKey"); }
void __glQ7ExcSetNormalizeKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetNormalizeKey"); }
void __glQ7ExcSetSecondaryColorKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetSecondaryColorKey"); }
// Takes the whole HwContext where its neighbours take the state of one stage. The full rebuild
// expects it between the secondary colour and lighting keys.
void __glQ7ExcSetColorSumKey(GLContext*, HwContext*) { record("__glQ7ExcSetColorSumKey"); }
void __glQ7ExcSetLightingKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetLightingKey"); }
void __glQ7ExcClearLightingKey(GLContext*, FfVertexState*) { record("__glQ7ExcClearLightingKey"); }
void __glQ7ExcSetLightModelKey(GLContext*, FfVertexState*, uint32_t) { record("__glQ7ExcSetLightModelKey"); }
void __glQ7ExcSetLightKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetLightKey"); }
void __glQ7ExcClassifyLights(GLContext*, FfVertexState*) { record("__glQ7ExcClassifyLights"); }
// Leaves the texture's texEnvHandler untouched, and the handler tests depend on that: a pointer
// the validation cleared stays null, and a stored one it kept survives this call. The signature
// has no unit, so the entry has none either.
void __glQ7ExcSelectTexEnvHandler(GLContext*, GLTextureObject*) { record("__glQ7ExcSelectTexEnvHandler"); }
// Only the unit is logged, as in __glQ7ExcBuildTexEnvKey:0. The 64-bit argument is not, so a test
// cannot check it through the log.
void __glQ7ExcBuildTexEnvKey(GLContext*, HwContext*, GLTextureObject*, uint64_t, uint32_t unit) {
  record("__glQ7ExcBuildTexEnvKey", unit);
}
// The suffix lets a test check that units are handled one after another, with this setter first in
// each unit's group of four.
void __glQ7ExcSetTexGenKey(GLContext*, FfVertexState*, uint64_t, uint32_t unit) {
  record("__glQ7ExcSetTexGenKey", unit);
}
void __glQ7ExcSetTexUnitVertexKey(GLContext*, FfVertexState*, uint32_t unit) {
  record("__glQ7ExcSetTexUnitVertexKey", unit);
}
void __glQ7ExcSetTexCoordOutputKey(GLContext*, FfVertexState*, uint32_t unit) {
  record("__glQ7ExcSetTexCoordOutputKey", unit);
}
void __glQ7ExcSetTextureUnitKey(GLContext*, HwContext*, GLTextureObject*, uint32_t unit) {
  record("__glQ7ExcSetTextureUnitKey", unit);
}
void __glQ7ExcSetVertexInputKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetVertexInputKey"); }
void __glQ7ExcSetVertexLayoutKey(GLContext*, FfVertexState*) { record("__glQ7ExcSetVertexLayoutKey"); }
void __glQ7ExcUpdateFfFogConstants(GLContext*, FfVertexState*) { record("__glQ7ExcUpdateFfFogConstants"); }
void __glQ7ExcUpdateFfPointConstants(GLContext*, FfVertexState*, uint32_t) { record("__glQ7ExcUpdateFfPointConstants"); }
void __glQ7ExcUpdateFfMatrixConstants(GLContext*, FfVertexState*) { record("__glQ7ExcUpdateFfMatrixConstants"); }
void __glQ7ExcMarkFfMatrixDirty(GLContext*, FfVertexState*) { record("__glQ7ExcMarkFfMatrixDirty"); }
void __glQ7ExcUpdateFfLightConstants(GLContext*, FfVertexState*) { record("__glQ7ExcUpdateFfLightConstants"); }
void __glQ7ExcUpdateFfSceneConstants(GLContext*, FfVertexState*) { record("__glQ7ExcUpdateFfSceneConstants"); }
void __glQ7ExcUpdateFfMaterialConstants(GLContext*, FfVertexState*, uint32_t) { record("__glQ7ExcUpdateFfMaterialConstants"); }
void __glQ7ExcUpdateFfLightModelConstants(GLContext*, FfVertexState*, uint32_t) { record("__glQ7ExcUpdateFfLightModelConstants"); }
// Logged after the key setters of its unit: for unit 3, the four :3 key entries come first, then
// this one, then the texture matrix one.
void __glQ7ExcUpdateFfTexGenConstants(GLContext*, FfVertexState*, uint64_t, uint32_t unit) {
  record("__glQ7ExcUpdateFfTexGenConstants", unit);
}
void __glQ7ExcUpdateFfTexMatrixConstants(GLContext*, FfVertexState*, uint32_t unit) {
  record("__glQ7ExcUpdateFfTexMatrixConstants", unit);
}
void __glQ7ExcUpdateFfTransformConstants(GLContext*, FfVertexState*) { record("__glQ7ExcUpdateFfTransformConstants"); }
void __glQ7ExcClampFfColorConstants(GLContext*, FfFragmentState*) { record("__glQ7ExcClampFfColorConstants"); }
// Consumes nothing: stagedMask and stagedEnvColors keep their contents, so tests can check them
// after the pass. There is no unit in the entry, as one call serves the whole pass.
void __glQ7ExcWriteFfFragmentConstants(HwContext*) { record("__glQ7ExcWriteFfFragmentConstants"); }
void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext*, HwContext*, void*) { record("__glQ7ExcUpdateVertexShaderConstantsEXT"); }
// ARB vertex and ARB fragment stages share this entry, and the program pointer is not logged. A
// test that has to know which stage caused the call must give the other stage a kind that does not
// make it, such as GLSL.
void __glQ7ExcUpdateStateConstants(GLContext*, HwContext*, FfArbProgram*) { record("__glQ7ExcUpdateStateConstants"); }
void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext*, HwContext*, void*) { record("__glQ7ExcUpdateFragmentShaderConstantsATI"); }
// Leaves the stage modes alone, so the modes a test has set still decide which updates follow in
// the same pass.
void __glQ7ExcValidateProgramModes(GLContext*, uint32_t) { record("__glQ7ExcValidateProgramModes"); }
void __glQ7ExcUpdateBuiltinUniforms(GLContext*, HwContext*, GLProgramObject*) { record("__glQ7ExcUpdateBuiltinUniforms"); }
void __glQ7ExcBindProgramUniformBuffers(GLContext*, HwContext*, GLProgramObject*) { record("__glQ7ExcBindProgramUniformBuffers"); }
// Clears no dirty marks, so a test can inspect unitMask and unitWords after the pass.
void __glQ7ExcTranslateState(GLContext*) { record("__glQ7ExcTranslateState"); }
void __glQ7ExcValidateVertexProgram(GLContext*, HwContext*) { record("__glQ7ExcValidateVertexProgram"); }
void __glQ7ExcSetupVertexFetch(GLContext*, HwContext*) { record("__glQ7ExcSetupVertexFetch"); }
void __glQ7ExcValidateShaderStages(GLContext*, HwContext*) { record("__glQ7ExcValidateShaderStages"); }
void __glQ7ExcTrackDrawHazards(HwContext*) { record("__glQ7ExcTrackDrawHazards"); }
void __glQ7ExcPrepareStreamOutBuffers(GLContext*, HwContext*) { record("__glQ7ExcPrepareStreamOutBuffers"); }
void __glQ7ExcReadBackStreamOut(GLContext*, HwContext*) { record("__glQ7ExcReadBackStreamOut"); }
void __glQ7ExcFinishStreamOut(GLContext*, HwContext*) { record("__glQ7ExcFinishStreamOut"); }
void __glQ7ExcMarkRenderedTextures(GLContext*, HwContext*, GLFramebufferObject*) { record("__glQ7ExcMarkRenderedTextures"); }
void __glQ7ExcClearTargetReadyFlag(HwContext*) { record("__glQ7ExcClearTargetReadyFlag"); }
// Neither advances nor writes the pointer behind the uint32_t**, so the caller finds it unchanged.
void cilBeginDrawCounters(HwDevice*, uint32_t, uint32_t, uint32_t**) { record("cilBeginDrawCounters"); }
void cilEndDrawCounters(HwDevice*, uint32_t**) { record("cilEndDrawCounters"); }
void cilEmitUnitCounters(HwDevice*, uint32_t**) { record("cilEmitUnitCounters"); }
