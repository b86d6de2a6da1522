// Stage set-up of a newly compiled shader: its immediate constants and code
// in video memory, its constant masks, its output and input records, and the
// release of what its compile state holds.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"

struct HwDevice;
struct HwShader;
struct ScHost;

// 0, or 0x80000002 when the immediate constant buffer cannot be made.
int32_t cilUploadImmediateConstantBuffer(HwDevice* device, ScCompileState* state);
// Fills the shader's constant-usage masks; 0. The device is not used.
int32_t cilComputeSamplerMasks(HwDevice* device, HwShader* shader);
// Uploads the current variant's code (ranges at *cursor, or in a command of
// their own without one) and completes its register block; 0 or negative.
int32_t cilUploadShaderCode(HwDevice* device, ScCompileState* state, uint32_t** cursor);
// The variant's 32-byte output slot template.
void cilBuildShaderIoTemplate(HwDevice* device, const ScCompiledShader* variant,
                              uint32_t* outputTemplate);
// The 12 bytes of output information of a vertex-side variant.
void cilGetShaderOutputInfo(HwDevice* device, const ScCompiledShader* variant, uint8_t* info);
// The 48-byte pixel input key of a pixel variant under the 4-byte pixel
// variant key; spriteModes may be null.
void cilBuildPixelInputKey(HwDevice* device, const ScCompiledShader* variant, uint8_t* key,
                           const uint8_t* pixelKey, const uint32_t* spriteModes);
// The 8 bytes of packed input modes of a pixel input key.
void cilPackPixelInputModes(HwDevice* device, const uint8_t* key, uint8_t* modes);
// Frees the compile state's memory and hands it to the back end's release; 0.
int32_t cilFreeShaderObjectMemory(HwDevice* device, ScHost* host, ScCompileState* state);
