// The GLSL compiler's entry points, which context creation puts into the
// GL side's table (gl/compiler_table.h).
#pragma once

#include <cstdint>

#include "gl/compiler_table.h"

extern "C" {
int OGL_Compiler_Reserved0();
// The three executables are embedded in the program record by value, so a pointer to one must not
// be used after the program is freed.
ShaderExecutable* OGL_Compiler_GetGeometryExecutable(ProgramObject* program);
ShaderExecutable* OGL_Compiler_GetFragmentExecutable(ProgramObject* program);
ShaderExecutable* OGL_Compiler_GetVertexExecutable(ProgramObject* program);
bool OGL_Compiler_BindFragDataLocation(ProgramObject* program, uint32_t colour, const char* name);
// C linkage rules out overloading, so the form with an index needs its own name.
bool OGL_Compiler_BindFragDataLocationIndexed(ProgramObject* program, uint32_t colour,
                                              uint32_t index, const char* name);
bool OGL_Compiler_BindAttribLocation(ProgramObject* program, uint32_t index, const char* name);
// The program keeps its own copies of the names, and a new call replaces the earlier set.
void OGL_Compiler_TransformFeedbackVaryings(ProgramObject* program, int32_t count,
                                            const char* const* names, int32_t separate);
// The flag must match the pointer: shader and program records place their status words at
// different offsets.
int32_t OGL_Compiler_GetStatus(void* object, int32_t isShader);
const char* OGL_Compiler_GetInfoLog(void* object, int32_t isShader);
void OGL_Compiler_AppendInfoLog(ProgramObject* program, const char* text);
int OGL_Compiler_Reserved10();
int32_t OGL_Compiler_ProgramParameter(ProgramObject* program, int32_t parameter, int32_t value);
bool OGL_Compiler_IsLinked(ProgramObject* program);
bool OGL_Compiler_BuildBindingTables(ProgramObject* program, ProgramBindingTables* tables);
bool OGL_Compiler_LinkProgram(ProgramObject* program, int32_t profileCode, int32_t esFlag,
                              ProgramBindingTables* tables);
int32_t OGL_Compiler_GetAttachedShaders(ProgramObject* program, int32_t maxCount, int32_t* count,
                                        ShaderObject** shaders);
int32_t OGL_Compiler_GetAttachedShaderCount(ProgramObject* program);
bool OGL_Compiler_DetachShader(ProgramObject* program, ShaderObject* shader);
// Each list entry holds a reference: a new shader goes from 1 to 2 here, so its creator's release
// leaves 1 and the shader survives.
bool OGL_Compiler_AttachShader(ProgramObject* program, ShaderObject* shader);
int32_t OGL_Compiler_ReleaseProgram(ProgramObject* program);
// The thread's configuration words are copied into the program at creation, so later changes to
// them do not reach it.
ProgramObject* OGL_Compiler_CreateProgram();
bool OGL_Compiler_CompileShader(ShaderObject* shader, int32_t profileCode, int32_t esFlag);
uint32_t OGL_Compiler_GetSourceLength(ShaderObject* shader);
const char* OGL_Compiler_GetSource(ShaderObject* shader);
// The profile code is stored with the text and must match the one passed to the compile.
bool OGL_Compiler_ShaderSource(ShaderObject* shader, const char* text, int32_t profileCode);
int32_t OGL_Compiler_ReleaseShader(ShaderObject* shader);
ShaderObject* OGL_Compiler_CreateShader(int32_t stageCode);
int32_t OGL_Compiler_Release();
int32_t OGL_Compiler_Initialize(const OGL_CompilerConfig* configuration);
}
