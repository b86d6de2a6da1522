// The GLSL compiler's entry table for the GL side: 29 slots the context
// creation fills with the compiler's entry points, in this order.
#pragma once

#include <cstdint>

inline constexpr int kOglCompilerEntries = 29;
struct OGL_CompilerInterface {
  void (*entries[kOglCompilerEntries])();
};
extern OGL_CompilerInterface __glCompilerInterface;

// The token program the compiler made for one stage of a linked program.
struct ShaderExecutable {
  uint32_t tokenLength;  // bytes
  const uint32_t* tokens;
};
// The executable entries (compiler program handle): the stage's executable,
// or null when the program has no such stage.
using OglGetExecutableFn = const ShaderExecutable* (*)(void* program);
inline constexpr int kOglGetGeometryExecutable = 1;
inline constexpr int kOglGetFragmentExecutable = 2;
inline constexpr int kOglGetVertexExecutable = 3;
// The entry at `index` of the table, or null while it is not filled.
inline OglGetExecutableFn __glCompilerExecutableEntry(int index) {
  return reinterpret_cast<OglGetExecutableFn>(__glCompilerInterface.entries[index]);
}
extern "C" {
void OGL_Compiler_Reserved0();
const ShaderExecutable* OGL_Compiler_GetGeometryExecutable(void* program);
const ShaderExecutable* OGL_Compiler_GetFragmentExecutable(void* program);
const ShaderExecutable* OGL_Compiler_GetVertexExecutable(void* program);
void OGL_Compiler_BindFragDataLocation();
void OGL_Compiler_BindAttribLocation();
void OGL_Compiler_TransformFeedbackVaryings();
void OGL_Compiler_GetStatus();
void OGL_Compiler_GetInfoLog();
void OGL_Compiler_AppendInfoLog();
void OGL_Compiler_Reserved10();
void OGL_Compiler_ProgramParameter();
void OGL_Compiler_IsLinked();
void OGL_Compiler_BuildBindingTables();
void OGL_Compiler_LinkProgram();
void OGL_Compiler_GetAttachedShaders();
void OGL_Compiler_GetAttachedShaderCount();
void OGL_Compiler_DetachShader();
void OGL_Compiler_AttachShader();
void OGL_Compiler_ReleaseProgram();
void OGL_Compiler_CreateProgram();
void OGL_Compiler_CompileShader();
void OGL_Compiler_GetSourceLength();
void OGL_Compiler_GetSource();
void OGL_Compiler_ShaderSource();
void OGL_Compiler_ReleaseShader();
void OGL_Compiler_CreateShader();
void OGL_Compiler_Release();
void OGL_Compiler_Initialize();
}
