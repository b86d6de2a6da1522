// The fixed-function emulation comes later: its key setters and constant
// updaters leave the keys and constant blocks as they are.
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/vertex_fetch.h"

void __glQ7ExcSetFogSourceKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetVertexFogKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetPointModeKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetPointAttenuationKey(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcSetNormalizeKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetSecondaryColorKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetLightingKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetLightModelKey(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcClassifyLights(GLContext*, FfVertexState*) {}
void __glQ7ExcSetLightKey(GLContext*, FfVertexState*) {}
void __glQ7ExcClearLightingKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetLitFacesKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetTexGenKey(GLContext*, FfVertexState*, uint64_t, uint32_t) {}
void __glQ7ExcSetTexUnitVertexKey(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcSetTexCoordOutputKey(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcSetVertexInputKey(GLContext*, FfVertexState*) {}
void __glQ7ExcSetVertexLayoutKey(GLContext*, FfVertexState*) {}

void __glQ7ExcSetFogKey(GLContext*, FfFragmentState*) {}
void __glQ7ExcSetColorSumKey(GLContext*, HwContext*) {}
void __glQ7ExcSelectTexEnvHandler(GLContext*, GLTextureObject*) {}
void __glQ7ExcBuildTexEnvKey(GLContext*, HwContext*, GLTextureObject*, uint64_t, uint32_t) {}
void __glQ7ExcSetTextureUnitKey(GLContext*, HwContext*, GLTextureObject*, uint32_t) {}

void __glQ7ExcUpdateFfFogConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcUpdateFfPointConstants(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcUpdateFfMatrixConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcMarkFfMatrixDirty(GLContext*, FfVertexState*) {}
void __glQ7ExcUpdateFfLightConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcUpdateFfSceneConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcUpdateFfMaterialConstants(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcUpdateFfLightModelConstants(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcUpdateFfTexGenConstants(GLContext*, FfVertexState*, uint64_t, uint32_t) {}
void __glQ7ExcUpdateFfTexMatrixConstants(GLContext*, FfVertexState*, uint32_t) {}
void __glQ7ExcUpdateFfTransformConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcClampFfColorConstants(GLContext*, FfFragmentState*) {}
void __glQ7ExcWriteFfFragmentConstants(HwContext*) {}
void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext*, HwContext*, void*) {}
void __glQ7ExcUpdateStateConstants(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext*, HwContext*, void*) {}

// The current values of attributes without arrays are not copied into the
// fixed-function constants either.
void __glQ7ExcUpdateCurrentAttribConstants(GLContext*) {}
