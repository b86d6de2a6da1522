// The GLSL compiler's entry table for the GL side: 29 slots the context
// creation fills with the compiler's entry points, in this order.
#pragma once

inline constexpr int kOglCompilerEntries = 29;
struct OGL_CompilerInterface {
  void (*entries[kOglCompilerEntries])();
};
extern OGL_CompilerInterface __glCompilerInterface;
extern "C" {
void OGL_Compiler_Reserved0();
void OGL_Compiler_GetGeometryExecutable();
void OGL_Compiler_GetFragmentExecutable();
void OGL_Compiler_GetVertexExecutable();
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
