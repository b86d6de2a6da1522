// The compiler's entry points for the GL side. Every entry runs on the
// calling GL thread and works on that thread's compiler record.
#include <algorithm>
#include <cstring>

#include "gl/stage_codes.h"
#include "interface/binding_tables_build.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"

OGL_CompilerInterface __glCompilerInterface;

namespace {

// Whether the calling thread's last compile was an ES compile.
bool threadCompilesEs() {
  const compiler_thread_state* state = current_compiler_thread_state();
  return state && (state->fe.language.glsl_mode_bits & kModeEs) != 0;
}

int32_t infoLogLength(const char* log) { return int32_t(log ? strlen(log) : 0) + 1; }

// Copies up to `room` attached shaders of one list into `out`; answers how
// many it copied. Detached slots are skipped, so a list with holes still
// gives every shader it holds.
int32_t copyAttached(ShaderObject* const* slots, int32_t capacity, int32_t count, int32_t room,
                     ShaderObject** out) {
  int32_t copied = 0;
  for (int32_t i = 0; slots && i < capacity && copied < count && copied < room; ++i)
    if (slots[i]) out[copied++] = slots[i];
  return copied;
}

}  // namespace

extern "C" {

int OGL_Compiler_Reserved0() { return 0; }
int OGL_Compiler_Reserved10() { return 0; }

ShaderExecutable* OGL_Compiler_GetGeometryExecutable(ProgramObject* program) {
  return &program->geometryExecutable;
}
ShaderExecutable* OGL_Compiler_GetFragmentExecutable(ProgramObject* program) {
  return &program->fragmentExecutable;
}
ShaderExecutable* OGL_Compiler_GetVertexExecutable(ProgramObject* program) {
  return &program->vertexExecutable;
}

bool OGL_Compiler_BindFragDataLocation(ProgramObject* program, uint32_t colour, const char* name) {
  return RecordFragDataBinding(program, colour, name);
}
bool OGL_Compiler_BindFragDataLocationIndexed(ProgramObject* program, uint32_t colour,
                                              uint32_t index, const char* name) {
  return RecordFragDataBindingIndexed(program, colour, index, name);
}
bool OGL_Compiler_BindAttribLocation(ProgramObject* program, uint32_t index, const char* name) {
  return RecordAttribBinding(program, index, name);
}

void OGL_Compiler_TransformFeedbackVaryings(ProgramObject* program, int32_t count,
                                            const char* const* names, int32_t separate) {
  RecordXfbVaryings(program, count, names, separate);
}

// The length of the object's info log with its terminating NUL, which the GL
// side reports as GL_INFO_LOG_LENGTH.
int32_t OGL_Compiler_GetStatus(void* object, int32_t isShader) {
  return isShader ? infoLogLength(static_cast<ShaderObject*>(object)->infoLog)
                  : infoLogLength(static_cast<ProgramObject*>(object)->infoLog);
}

const char* OGL_Compiler_GetInfoLog(void* object, int32_t isShader) {
  return isShader ? static_cast<ShaderObject*>(object)->infoLog
                  : static_cast<ProgramObject*>(object)->infoLog;
}

// Validation messages are not kept.
void OGL_Compiler_AppendInfoLog(ProgramObject*, const char*) {}

int32_t OGL_Compiler_ProgramParameter(ProgramObject* program, int32_t parameter, int32_t value) {
  return SetProgramParameter(program, parameter, value);
}

bool OGL_Compiler_IsLinked(ProgramObject* program) { return program->linked != 0; }

bool OGL_Compiler_BuildBindingTables(ProgramObject* program, ProgramBindingTables* tables) {
  return threadCompilesEs() ? BuildBindingTables(program, tables) : false;
}

bool OGL_Compiler_LinkProgram(ProgramObject* program, int32_t profileCode, int32_t esFlag,
                              ProgramBindingTables* tables) {
  program->profileCode = profileCode;
  if (threadCompilesEs()) program->esFlag = esFlag;
  return LinkProgramObject(program, tables) != 0;
}

int32_t OGL_Compiler_GetAttachedShaders(ProgramObject* program, int32_t maxCount, int32_t* count,
                                        ShaderObject** shaders) {
  int32_t room = std::max(maxCount, 0);
  if (!shaders) room = 0;
  int32_t total = program->vertexCount + program->geometryCount + program->fragmentCount;
  if (count) *count = std::min(room, total);
  int32_t copied = 0;
  copied += copyAttached(program->vertexShaders, program->vertexCapacity, program->vertexCount,
                         room - copied, shaders + copied);
  copied += copyAttached(program->geometryShaders, program->geometryCapacity,
                         program->geometryCount, room - copied, shaders + copied);
  copyAttached(program->fragmentShaders, program->fragmentCapacity, program->fragmentCount,
               room - copied, shaders + copied);
  return 1;
}

int32_t OGL_Compiler_GetAttachedShaderCount(ProgramObject* program) {
  return program->vertexCount + program->geometryCount + program->fragmentCount;
}

bool OGL_Compiler_DetachShader(ProgramObject* program, ShaderObject* shader) {
  return DetachShaderObject(program, shader);
}
bool OGL_Compiler_AttachShader(ProgramObject* program, ShaderObject* shader) {
  return AttachShaderObject(program, shader);
}

int32_t OGL_Compiler_ReleaseProgram(ProgramObject* program) {
  ReleaseProgramObject(program);
  return 1;
}
ProgramObject* OGL_Compiler_CreateProgram() { return CreateProgramObject(); }

bool OGL_Compiler_CompileShader(ShaderObject* shader, int32_t profileCode, int32_t esFlag) {
  // Without the thread's record the compile fails; the next call tries again.
  if (!ensure_compiler_thread_state()) return false;
  compiler_thread_state* state = current_compiler_thread_state();
  if (!state) return false;
  if (profileCode != shader->profileCode || !shader->source) return false;
  state->fe.language.glsl_shader_stage = int32_t(shaderKindOfStageKind(shader->stageKind));
  set_compile_language(esFlag, uint32_t(shader->profileCode));
  // The front end records the layout of this compile only.
  compiler_front_end_band& fe = state->frontEnd;
  fe.geometryInputPrimitive = fe.geometryOutputPrimitive = 0;
  fe.geometryMaxVerticesGiven = fe.geometryMaxVertices = 0;
  const char* const sources[] = {shader->source};
  int32_t failed = compile_glsl_unit(1, sources);
  shader->languageVersion = compiler_language_version();
  // A failed compile leaves no unit, even when errors were counted only
  // after the unit was packed.
  release_unit_dump(shader->unitDump);
  shader->unitDump = failed ? nullptr : state->finishedUnit;
  if (failed) release_unit_dump(state->finishedUnit);
  state->finishedUnit = nullptr;
  shader->compiled = failed == 0 ? 1 : 0;
  // The shader keeps the geometry layout of its own compile.
  shader->geometryInputLayout = failed ? 0 : fe.geometryInputPrimitive;
  shader->geometryOutputLayout = failed ? 0 : fe.geometryOutputPrimitive;
  shader->geometryMaxVerticesGiven = failed ? 0 : fe.geometryMaxVerticesGiven;
  shader->geometryMaxVertices = failed ? 0 : fe.geometryMaxVertices;
  return shader->compiled != 0;
}

uint32_t OGL_Compiler_GetSourceLength(ShaderObject* shader) {
  return shader->source ? uint32_t(strlen(shader->source)) : 0;
}
const char* OGL_Compiler_GetSource(ShaderObject* shader) { return shader->source; }

bool OGL_Compiler_ShaderSource(ShaderObject* shader, const char* text, int32_t profileCode) {
  int32_t previous = shader->profileCode;
  shader->profileCode = profileCode;
  if (SetShaderSource(shader, text)) return true;
  shader->profileCode = previous;  // nothing changes when the copy cannot be made
  return false;
}

int32_t OGL_Compiler_ReleaseShader(ShaderObject* shader) {
  ReleaseShaderObject(shader);
  return 1;
}

ShaderObject* OGL_Compiler_CreateShader(int32_t stageCode) {
  int32_t kind = stageKindOfCreateCode(stageCode);
  return kind < 0 ? nullptr : CreateShaderObject(kind, 1);
}

// The thread's record stays until the thread ends.
int32_t OGL_Compiler_Release() { return 1; }

int32_t OGL_Compiler_Initialize(const OGL_CompilerConfig* configuration) {
  if (!ensure_compiler_thread_state()) return 0;
  compiler_thread_state* state = current_compiler_thread_state();
  if (!state) return 0;
  if (configuration) {
    memcpy(state->configuration, configuration->words, sizeof state->configuration);
    // The thirteenth word is the configuration flag word that #version reads.
    state->fe.language.configurationFlags = state->configuration[12];
    state->fe.language.lodBiasLimit = int32_t(state->configuration[1]);
  }
  return 1;
}

}  // extern "C"
