// The fixed-function vertex constants come later: their updaters leave the
// constant file as it is.
#include "device/ffx_keys.h"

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
