// The fixed-function emulation's key setters and constant updaters that the
// draw validation runs, and the key fields the validation itself reads or
// writes. Each setter only updates its key (and the key's changed flag) or
// its constant block; none returns a result.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;
struct FfVertexState;
struct FfFragmentState;

// Words of FfVertexState::words the validation uses.
inline constexpr uint32_t kFfVertexKeyWord = 0;
inline constexpr uint32_t kFfVertexKeyUserClip = 1u << 0;
inline constexpr uint32_t kFfVertexKeyLightingOn = 1u << 1;
inline constexpr uint32_t kFfVertexKeyLightingOff = 1u << 2;
inline constexpr uint32_t kFfVertexKeyConstantColor = 1u << 3;  // primary colour from the current value
inline constexpr uint32_t kFfVertexChangedWord = 1;
inline constexpr uint32_t kFfVertexDerivedMatrixDirtyWord = 2;
// The pass-through program the split draw's replay runs: mode 1 selects it,
// the parameter word says what it passes through.
inline constexpr uint32_t kFfVertexPassThroughModeWord = 3;
inline constexpr uint32_t kFfVertexPassThroughParamWord = 4;

// Words of FfFragmentState::words the validation uses.
inline constexpr uint32_t kFfFragmentUnitBytesWord = 0;  // words 0-1: one key byte per unit 0-7
inline constexpr uint8_t kFfFragmentUnitFlag = 0x80;
inline constexpr uint32_t kFfFragmentChangedWord = 2;
inline constexpr uint32_t kFfFragmentConstantDirtyWord = 3;  // bit u: unit u's constants
inline constexpr uint32_t kFfFragmentEnvColorWord = 4;       // words 4-35: four floats per unit

inline constexpr uint32_t kFfUnits = 8;

// ---- key setters ----
void __glQ7ExcSetFogSourceKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetVertexFogKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetFogKey(GLContext* gc, FfFragmentState* key);
void __glQ7ExcSetColorMaterialKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetPointModeKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetPointAttenuationKey(GLContext* gc, FfVertexState* key, uint32_t dirty);
void __glQ7ExcSetNormalizeKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetSecondaryColorKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetColorSumKey(GLContext* gc, HwContext* hwc);
void __glQ7ExcSetLightingKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcClearLightingKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetLightModelKey(GLContext* gc, FfVertexState* key, uint32_t dirty);
void __glQ7ExcSetLightKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcClassifyLights(GLContext* gc, FfVertexState* key);
void __glQ7ExcSelectTexEnvHandler(GLContext* gc, GLTextureObject* texture);
void __glQ7ExcBuildTexEnvKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                             uint64_t unitWord, uint32_t unit);
void __glQ7ExcSetTexGenKey(FfVertexState* key, uint64_t unitWord, uint32_t unit);
void __glQ7ExcSetTexUnitVertexKey(FfVertexState* key, uint32_t unit);
void __glQ7ExcSetTexCoordOutputKey(FfFragmentState* key, uint32_t unit);
void __glQ7ExcSetTextureUnitKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                uint32_t unit);
void __glQ7ExcSetVertexInputKey(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetVertexLayoutKey(GLContext* gc, FfVertexState* key);

// ---- constant updaters ----
void __glQ7ExcUpdateFfFogConstants(GLContext* gc, FfVertexState* block);
void __glQ7ExcUpdateFfPointConstants(GLContext* gc, FfVertexState* block, uint32_t dirty);
void __glQ7ExcUpdateFfMatrixConstants(GLContext* gc, FfVertexState* block);
void __glQ7ExcMarkFfMatrixDirty(GLContext* gc, FfVertexState* block);
void __glQ7ExcUpdateFfLightConstants(GLContext* gc, FfVertexState* block);
void __glQ7ExcUpdateFfSceneConstants(GLContext* gc, FfVertexState* block);
void __glQ7ExcUpdateFfMaterialConstants(GLContext* gc, FfVertexState* block, uint32_t dirty);
void __glQ7ExcUpdateFfLightModelConstants(GLContext* gc, FfVertexState* block, uint32_t dirty);
void __glQ7ExcUpdateFfTexGenConstants(GLContext* gc, FfVertexState* block, uint64_t unitWord,
                                      uint32_t unit);
void __glQ7ExcUpdateFfTexMatrixConstants(GLContext* gc, FfVertexState* block, uint32_t unit);
void __glQ7ExcUpdateFfTransformConstants(GLContext* gc, FfVertexState* block);
void __glQ7ExcClampFfColorConstants(GLContext* gc, FfFragmentState* block);
void __glQ7ExcWriteFfFragmentConstants(HwContext* hwc);

// ---- program constant updates ----
void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext* gc, HwContext* hwc, void* shader);
void __glQ7ExcUpdateStateConstants(GLContext* gc, HwContext* hwc, void* program);
void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext* gc, HwContext* hwc, void* shader);
