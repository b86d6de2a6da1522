// The stage patch handlers are built with the stage patches; until then each
// entry of the handler lists applies nothing and writes nothing.
#include "shaderbackend/stage_patch.h"

int32_t scRemoveStageOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildTexcoordGeometryProgram(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildGeometryPassThroughA(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBuildGeometryPassThroughB(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scCopyVertexOutputsToGeometry(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSetPixelInputInterpolation(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSkipPixelPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRewritePixelSpecialOps(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPolygonStipple(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPatternKillByInput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertAlphaTest(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertSrgbConversion(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPixelFog(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertPolygonStippleFetch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scBroadcastColourOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertCoverageAlpha(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRemapColourOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scClampColourOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scForceOpaqueAlpha(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scWriteFixedPixelProgram(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scSkipVertexPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRemoveUnreadVertexOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scNoteMissingConsumerInputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPassExtraInputToOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scRenumberVertexOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scConvertVertexAttributes(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scInsertUserClipPlanes(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scPassSystemValueToOutput(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
int32_t scOffsetLoadedSystemValue(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
