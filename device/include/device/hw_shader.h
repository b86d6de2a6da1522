// Hardware shader objects: a token program compiled by the back end and
// prepared with the hardware layer's stage services, one per stage program.
#pragma once

#include <cstdint>

struct HwContext;
struct HwShader;
struct TokenProgramWriter;

// 1 with the object in *out, or 0 with null in *out; nothing partly built
// survives a failure. `length` is in bytes.
uint32_t __glQ7ExcCreateVertexShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                     HwShader** out);
uint32_t __glQ7ExcCreateGeometryShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                       HwShader** out);
uint32_t __glQ7ExcCreateFragmentShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                       HwShader** out);
// Frees everything the object holds; null is ignored.
void __glQ7ExcDestroyShader(HwContext* hwc, HwShader* shader);
// The context's shader selection forgets a shader about to go, so its next
// validation selects again instead of reading freed memory.
void __glQ7ExcForgetShader(HwContext* hwc, const HwShader* shader);

// The next serial number of a stage: process-wide, post-increment from 1.
uint32_t __glQ7ExcNextVertexShaderId();
uint32_t __glQ7ExcNextGeometryShaderId();
uint32_t __glQ7ExcNextFragmentShaderId();

// Where a compiled writer's shader goes.
struct TokenProgramHolder {
  HwShader* shader;
};
// Compiles a finished writer's tokens: as a vertex shader for kind 2, else as
// a fragment shader. The result (null on failure) goes into holder->shader.
void __glQ7ExcCompileTokenProgram(HwContext* hwc, TokenProgramWriter* writer,
                                  TokenProgramHolder* holder);
