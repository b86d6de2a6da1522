// The fixed-function vertex key comes later: its setters leave the key as it is.
#include "device/ffx_keys.h"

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
