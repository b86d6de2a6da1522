// The numberings of shader stages that meet between the GL side and the
// GLSL compiler. Each has its own names so that no value of one is taken for
// another; the mapping functions below are the only crossings.
#pragma once

#include <cstdint>

// The stage code of OGL_Compiler_CreateShader.
enum CreateShaderCode : int32_t {
  kCreateShaderVertex = 0,
  kCreateShaderGeometry = 1,
  kCreateShaderFragment = 2,
};

// The compiler's stage kind (ShaderObject.stageKind); it also orders the
// per-stage configuration words 9 to 11.
enum CompilerStageKind : int32_t {
  kStageKindVertex = 0,
  kStageKindFragment = 1,
  kStageKindGeometry = 2,
};

// The shader kind of a compile and the stage code of the link.
enum CompilerShaderKind : uint32_t {
  kShaderKindVertex = 0,
  kShaderKindGeometry = 3,
  kShaderKindFragment = 4,
  kShaderKindNone = 6,  // no compile yet on this thread
};

// ShaderExecutable.stage.
enum ExecutableStage : uint32_t {
  kExecutableStageNone = 0,
  kExecutableStageVertex = 1,
  kExecutableStageGeometry = 2,
  kExecutableStageFragment = 3,
};

// The base of each stage's 16 sampler slots in a program's 48.
enum SamplerSlotBase : uint32_t {
  kSamplerBaseFragment = 0,
  kSamplerBaseVertex = 16,
  kSamplerBaseGeometry = 32,
};

// Stage kind of a CreateShader code; -1 for a code that names no stage.
constexpr int32_t stageKindOfCreateCode(int32_t code) {
  return code == kCreateShaderVertex     ? kStageKindVertex
         : code == kCreateShaderGeometry ? kStageKindGeometry
         : code == kCreateShaderFragment ? kStageKindFragment
                                         : -1;
}
// Shader kind of a compile for a stage kind; kShaderKindNone for others.
constexpr uint32_t shaderKindOfStageKind(int32_t kind) {
  return kind == kStageKindVertex     ? kShaderKindVertex
         : kind == kStageKindGeometry ? kShaderKindGeometry
         : kind == kStageKindFragment ? kShaderKindFragment
                                      : kShaderKindNone;
}
