// What program selection uses of the fixed-function emulation and the ARB,
// ATI_fragment_shader and EXT_vertex_shader program support: program
// binders, input maps, the legacy shader validations and the key setters
// that follow the programs. None returns a result.
#pragma once

#include <cstdint>

struct GLContext;
struct GLProgramObject;
struct HwContext;
struct FfVertexState;
struct FfFragmentState;

// Find or generate the fixed-function program of the stage's key and bind it.
void __glQ7ExcValidateFfVertexProgram(GLContext* gc, HwContext* hwc);
void __glQ7ExcValidateFfFragmentProgram(HwContext* hwc);
// Program binders and input maps; `program` is the bound ARB program record.
void __glQ7ExcBindVertexProgramARB(GLContext* gc, HwContext* hwc, void* program);
void __glQ7ExcBindFragmentProgramARB(GLContext* gc, HwContext* hwc, void* program);
void __glQ7ExcMapVertexProgramInputsARB(GLContext* gc, HwContext* hwc, void* program);
void __glQ7ExcMapFragmentProgramInputsARB(GLContext* gc, HwContext* hwc, void* program);
void __glQ7ExcUpdateProgramStateConstants(GLContext* gc, HwContext* hwc, void* program);
// Recompile the bound legacy shader when it changed, and bind it.
void __glQ7ExcValidateVertexShaderStateEXT(GLContext* gc, uint32_t programDirty);
void __glQ7ExcValidateFragmentShaderStateATI(GLContext* gc, uint32_t programDirty);

// Key setters that follow the programs.
void __glQ7ExcSetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* key, uint32_t targets);
void __glQ7ExcResetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* key);
void __glQ7ExcSetProgramFogKey(GLContext* gc, FfVertexState* key, void* program);
void __glQ7ExcSetProgramOutputKey(GLContext* gc, FfVertexState* key, GLProgramObject* program);
void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext* gc, FfVertexState* key);
void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext* gc, FfVertexState* key, void* program);
void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext* gc, FfVertexState* key,
                                            GLProgramObject* program);
// Fills the fixed constants and runs every vertex constant updater once.
void __glQ7ExcInitFfVertexConstants(GLContext* gc, FfVertexState* key);

// The current fixed-function program of a stage (0 vertex, 1 fragment) and
// the token copy its cache entry keeps: false when the entry keeps none.
bool __glQ7ExcGetFfProgramCopy(HwContext* hwc, uint32_t stage, uint32_t* identifier,
                               const void** tokens, uint32_t* bytes);
