// The stage patch handlers are built with the stage patches; until then each
// entry of the handler lists applies nothing and writes nothing.
#include "shaderbackend/stage_patch.h"

int32_t scRemoveStageOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildTexcoordGeometryProgram(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildGeometryPassThroughA(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildGeometryPassThroughB(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scCopyVertexOutputsToGeometry(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scEmulateShadowCompare(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertColourKeyKill(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scScaleCubeCoordinates(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPatchSingleChannelSamples(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scConvertYuvSamples(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scWriteConstantSampleResult(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scExpandTwoTapSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scNormaliseIntegerSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSwizzleSampledValues(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scExpandComponentSelectSample(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSkipVertexPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRemoveUnreadVertexOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scNoteMissingConsumerInputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPassExtraInputToOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRenumberVertexOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scConvertVertexAttributes(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertUserClipPlanes(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPassSystemValueToOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scOffsetLoadedSystemValue(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
