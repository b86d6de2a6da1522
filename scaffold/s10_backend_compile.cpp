// The stage patch handlers are built with the stage patches; until then each
// entry of the handler lists applies nothing and writes nothing.
#include "shaderbackend/stage_patch.h"

int32_t scEmulateShadowCompare(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSetPixelInputInterpolation(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertColourKeyKill(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSkipPixelPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRewritePixelSpecialOps(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPolygonStipple(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPatternKillByInput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scScaleCubeCoordinates(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertAlphaTest(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertSrgbConversion(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPixelFog(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPolygonStippleFetch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPatchSingleChannelSamples(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scConvertYuvSamples(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBroadcastColourOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertCoverageAlpha(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRemapColourOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scClampColourOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scWriteConstantSampleResult(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scForceOpaqueAlpha(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scWriteFixedPixelProgram(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scExpandTwoTapSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scNormaliseIntegerSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSwizzleSampledValues(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scExpandComponentSelectSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
