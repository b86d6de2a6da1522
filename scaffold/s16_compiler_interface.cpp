// The shader compiler keeps its globals in a per-thread record reached through
// a key created when the module loads and deleted when it unloads.
#include <pthread.h>

namespace {
pthread_key_t g_compilerThreadKey;
bool g_compilerThreadKeyValid = false;

__attribute__((constructor)) void compilerThreadKeyCreate() {
  g_compilerThreadKeyValid = pthread_key_create(&g_compilerThreadKey, nullptr) == 0;
}

__attribute__((destructor)) void compilerThreadKeyDelete() {
  if (g_compilerThreadKeyValid) pthread_key_delete(g_compilerThreadKey);
  g_compilerThreadKeyValid = false;
}
}  // namespace

// The compiler's entry table and its entries, until the compiler interface
// is built: every entry but the executable ones does nothing. A compiler
// program handle is, until then, an array of three executable pointers
// (vertex, geometry, fragment; null for a missing stage) that the caller made.
#include "interface/compiler.h"

OGL_CompilerInterface __glCompilerInterface;

namespace {
const ShaderExecutable* stageOf(void* program, int stage) {
  return program ? static_cast<const ShaderExecutable* const*>(program)[stage] : nullptr;
}
}  // namespace

extern "C" {
void OGL_Compiler_Reserved0() {}
const ShaderExecutable* OGL_Compiler_GetVertexExecutable(void* program) {
  return stageOf(program, 0);
}
const ShaderExecutable* OGL_Compiler_GetGeometryExecutable(void* program) {
  return stageOf(program, 1);
}
const ShaderExecutable* OGL_Compiler_GetFragmentExecutable(void* program) {
  return stageOf(program, 2);
}
void OGL_Compiler_BindFragDataLocation() {}
void OGL_Compiler_BindAttribLocation() {}
void OGL_Compiler_TransformFeedbackVaryings() {}
void OGL_Compiler_GetStatus() {}
void OGL_Compiler_GetInfoLog() {}
void OGL_Compiler_AppendInfoLog() {}
void OGL_Compiler_Reserved10() {}
void OGL_Compiler_ProgramParameter() {}
void OGL_Compiler_IsLinked() {}
void OGL_Compiler_BuildBindingTables() {}
void OGL_Compiler_LinkProgram() {}
void OGL_Compiler_GetAttachedShaders() {}
void OGL_Compiler_GetAttachedShaderCount() {}
void OGL_Compiler_DetachShader() {}
void OGL_Compiler_AttachShader() {}
void OGL_Compiler_ReleaseProgram() {}
void OGL_Compiler_CreateProgram() {}
void OGL_Compiler_CompileShader() {}
void OGL_Compiler_GetSourceLength() {}
void OGL_Compiler_GetSource() {}
void OGL_Compiler_ShaderSource() {}
void OGL_Compiler_ReleaseShader() {}
void OGL_Compiler_CreateShader() {}
void OGL_Compiler_Release() {}
void OGL_Compiler_Initialize() {}
}
