// Shader code in video memory: the code upload of a compiled variant with
// the packets that mark the range as code, the patched variants of a shader
// object, the immediate constant buffer and the release of a program's video
// memory. (The generic range packet, cilEmitAddressRange, is declared in
// hwlayer/shader_buffers.h.)
#pragma once

#include <cstdint>

#include "hwlayer/stage_registers.h"
#include "platform/mm.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

struct HwDevice;

// Relocation types of a range packet's start and end words.
inline constexpr uint32_t kCilRangeStartRelocation = 66;
inline constexpr uint32_t kCilRangeEndRelocation = 67;
// Range headers of the two shader-buffer pseudo-stages.
inline constexpr uint32_t kCilStateARangeHeader = 0xD9001000u;
inline constexpr uint32_t kCilStateBRangeHeader = 0xD9101000u;

// The code range packet of the stage (a program type 0xFFF8-0xFFFF) over
// size bytes at offset of the memory, at *cursor (advanced).
void cilEmitStageCodeRange(HwDevice* device, MmMemoryFields* memory, uint32_t stageCode,
                           uint32_t size, uint32_t offset, uint32_t** cursor);

// Uploads the current variant's code when it has no video memory yet or is
// marked for upload (CPU copy when the platform library is loaded, else an
// upload in the command stream), writes the two range packets at *cursor or
// in a command of their own, and copies the code pair into the variant's
// register block. 0 or a negative status.
int32_t cilUploadShaderCode(HwDevice* device, ScCompileState* state, uint32_t** cursor);

// What a stage asks of its shader object's variants.
struct CilShaderPatchRequest {
  uint32_t programType;
  HwShader* shader;
  ScHost* host;
  const void* key;
  uint32_t keyLength;
  // The draw's other vertex, geometry and pixel shaders (null when none is
  // bound): the hand-over of one stage reads its neighbours' signatures.
  HwShader* vertexNeighbour;
  HwShader* geometryNeighbour;
  HwShader* pixelNeighbour;
};

// The variant for the request's key in *variant: 1 when it was created and
// must be compiled (cilApplyShaderPatch), else 0. A full variant array drops
// every variant but the first before the new key goes in. Both calls take
// the shader's patchLock (recursive); a caller that goes on to use the
// variant or the compile state (apply, upload, draw setup) holds it across
// the whole sequence, so two threads drawing with one shared program never
// interleave on its compile state. Both move the shader's patchGeneration.
uint32_t cilGetPatchedShader(HwDevice* device, const CilShaderPatchRequest* request,
                             ScCompiledShader** variant);
// Builds the new variant's code through the back end and finishes its
// register block; the back end's status.
int32_t cilApplyShaderPatch(HwDevice* device, const CilShaderPatchRequest* request,
                            ScCompiledShader* variant);

// Shader model 4 and above with constant slot 15 in use: copies the slot's
// constants into video memory (allocated first) and frees the host buffer
// pending in the state. 0 or 0x80000002.
int32_t cilUploadImmediateConstantBuffer(HwDevice* device, ScCompileState* state);

// Frees the state's code memory, system buffers, immediate constant memory
// and constant slots 0-15's memory, then hands the state to the back end's
// release. Returns 0.
int32_t cilFreeShaderObjectMemory(HwDevice* device, ScHost* host, ScCompileState* state);

// Each value above 1 becomes 1, each below -1 becomes -1; others and NaN pass.
void cilSaturate4(const float in[4], float out[4]);
