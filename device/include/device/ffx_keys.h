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
struct GLProgramARB;
struct GLProgramObject;

inline constexpr uint32_t kFfUnits = 8;

// ---- vertex key setters ----
// Each rewrites its fields of the vertex key and sets the block's dirty byte
// (always, or only when the fields changed).
void __glQ7ExcSetFogSourceKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetVertexFogKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetPointModeKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetPointAttenuationKey(GLContext* gc, FfVertexState* vs, uint32_t pointDirty);
void __glQ7ExcSetNormalizeKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetSecondaryColorKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetLightingKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetLightModelKey(GLContext* gc, FfVertexState* vs, uint32_t lightingDirty);
void __glQ7ExcClassifyLights(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetLightKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcClearLightingKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetLitFacesKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetTexGenKey(GLContext* gc, FfVertexState* vs, uint64_t unitDirty, uint32_t unit);
void __glQ7ExcSetTexUnitVertexKey(GLContext* gc, FfVertexState* vs, uint32_t unit);
void __glQ7ExcSetTexCoordOutputKey(GLContext* gc, FfVertexState* vs, uint32_t unit);
void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext* gc, FfVertexState* vs,
                                               const GLProgramARB* program);
void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext* gc, FfVertexState* vs,
                                            const GLProgramObject* program);
void __glQ7ExcSetProgramFogKey(GLContext* gc, FfVertexState* vs, const GLProgramARB* program);
void __glQ7ExcSetProgramOutputKey(GLContext* gc, FfVertexState* vs,
                                  const GLProgramObject* program);
void __glQ7ExcSetVertexInputKey(GLContext* gc, FfVertexState* vs);
void __glQ7ExcSetVertexLayoutKey(GLContext* gc, FfVertexState* vs);

// ---- fragment key setters ----
void __glQ7ExcSetFogKey(GLContext* gc, FfFragmentState* key);
void __glQ7ExcSetColorSumKey(GLContext* gc, HwContext* hwc);
void __glQ7ExcSelectTexEnvHandler(GLContext* gc, GLTextureObject* texture);
void __glQ7ExcBuildTexEnvKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                             uint64_t unitWord, uint32_t unit);
void __glQ7ExcSetTextureUnitKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                uint32_t unit);
// The key handlers of the non-combine environment modes, one per base
// format; each writes the operation and argument fields of slots[unit].
struct FfFragmentUnitSlot;
void __glQ7ExcSetTexEnvKeyAlpha(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
void __glQ7ExcSetTexEnvKeyRgb(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
void __glQ7ExcSetTexEnvKeyRgba(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
void __glQ7ExcSetTexEnvKeyIntensity(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
void __glQ7ExcSetTexEnvKeyLuminance(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
void __glQ7ExcSetTexEnvKeyLuminanceAlpha(FfFragmentUnitSlot* slots, uint32_t mode,
                                         uint32_t unit);
// The coordinate-layout word's unit fields (low 24 bits): from an ARB vertex
// program's per-unit counts, or four everywhere for GLSL vertex programs.
void __glQ7ExcSetFragmentTexCoordSizesKey(GLContext* gc, FfFragmentState* fs, uint32_t value);
void __glQ7ExcResetFragmentTexCoordSizesKey(GLContext* gc, FfFragmentState* fs);

// ---- vertex constant updaters ----
// Each writes its slots of the block's constant file, marks them dirty and
// sets the stage's constants-changed bit.
void __glQ7ExcUpdateFfFogConstants(GLContext* gc, FfVertexState* vs);
void __glQ7ExcUpdateFfPointConstants(GLContext* gc, FfVertexState* vs, uint32_t pointDirty);
void __glQ7ExcUpdateFfMatrixConstants(GLContext* gc, FfVertexState* vs);
void __glQ7ExcMarkFfMatrixDirty(GLContext* gc, FfVertexState* vs);
void __glQ7ExcUpdateFfLightConstants(GLContext* gc, FfVertexState* vs);
void __glQ7ExcUpdateFfSceneConstants(GLContext* gc, FfVertexState* vs);
void __glQ7ExcUpdateFfMaterialConstants(GLContext* gc, FfVertexState* vs, uint32_t lightingDirty);
void __glQ7ExcUpdateFfLightModelConstants(GLContext* gc, FfVertexState* vs,
                                          uint32_t lightingDirty);
void __glQ7ExcUpdateFfTexGenConstants(GLContext* gc, FfVertexState* vs, uint64_t unitDirty,
                                      uint32_t unit);
void __glQ7ExcUpdateFfTexMatrixConstants(GLContext* gc, FfVertexState* vs, uint32_t unit);
void __glQ7ExcUpdateFfTransformConstants(GLContext* gc, FfVertexState* vs);
// Slot 18 and every updater above but the light and transform ones.
void __glQ7ExcInitFfVertexConstants(GLContext* gc, FfVertexState* vs);
// Slots 237-243 from the current values the key's layout names.
void __glQ7ExcUpdateCurrentAttribConstants(GLContext* gc);
// The half vector of an infinite viewer for a light at eye-space position p.
void __glQ7ExcComputeFfHalfVector(const float p[4], float out[3]);

// ---- fragment constants ----
// The staged fog colour (clamped while fragment colour clamping is in
// effect) and fog parameters; marks them staged.
void __glQ7ExcClampFfColorConstants(GLContext* gc, FfFragmentState* block);
// Moves the staged constants into the constant file: all of c0-c10 after a
// draw whose fragment stage was not fixed-function, else the staged ones.
void __glQ7ExcWriteFfFragmentConstants(HwContext* hwc);

// ---- legacy shader constant updates ----
void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext* gc, HwContext* hwc, void* shader);
void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext* gc, HwContext* hwc, void* shader);
