// The compiler's entry table and its entries, until the compiler interface
// is built: a program record holds only its three stage executables, and
// every other entry refuses or answers nothing.
#include <cstdlib>
#include <initializer_list>

#include "interface/compiler.h"

// Program records are zeroed heap blocks that hold their stage executables by value: creation
// allocates one, the getters hand out pointers into it, and release frees the token blocks and
// then the record. No shader object is created, so the source, compile, attach and link entries
// answer false, null or zero. Initialising and releasing report 1.
OGL_CompilerInterface __glCompilerInterface;

struct ProgramObject {
  ShaderExecutable vertexExecutable, geometryExecutable, fragmentExecutable;
};

extern "C" {
int OGL_Compiler_Reserved0() { return 0; }
// The pointer leads into the record, so it ends with the record and must not be freed on its own;
// p must not be null.
ShaderExecutable* OGL_Compiler_GetGeometryExecutable(ProgramObject* p) {
  return &p->geometryExecutable;
}
ShaderExecutable* OGL_Compiler_GetFragmentExecutable(ProgramObject* p) {
  return &p->fragmentExecutable;
}
ShaderExecutable* OGL_Compiler_GetVertexExecutable(ProgramObject* p) {
  return &p->vertexExecutable;
}
bool OGL_Compiler_BindFragDataLocation(ProgramObject*, uint32_t, const char*) { return false; }
bool OGL_Compiler_BindFragDataLocationIndexed(ProgramObject*, uint32_t, uint32_t, const char*) {
  return false;
}
bool OGL_Compiler_BindAttribLocation(ProgramObject*, uint32_t, const char*) { return false; }
void OGL_Compiler_TransformFeedbackVaryings(ProgramObject*, int32_t, const char* const*, int32_t) {}
int32_t OGL_Compiler_GetStatus(void*, int32_t) { return 1; }
// The text is a string literal, so the caller must not free it.
const char* OGL_Compiler_GetInfoLog(void*, int32_t) { return ""; }
void OGL_Compiler_AppendInfoLog(ProgramObject*, const char*) {}
int OGL_Compiler_Reserved10() { return 0; }
int32_t OGL_Compiler_ProgramParameter(ProgramObject*, int32_t, int32_t) { return 1; }
bool OGL_Compiler_IsLinked(ProgramObject*) { return false; }
bool OGL_Compiler_BuildBindingTables(ProgramObject*, ProgramBindingTables*) { return false; }
bool OGL_Compiler_LinkProgram(ProgramObject*, int32_t, int32_t, ProgramBindingTables*) {
  return false;
}
// The shader array is left untouched; the zero count, written only when count is given, is what
// tells the caller to read none of it.
int32_t OGL_Compiler_GetAttachedShaders(ProgramObject*, int32_t, int32_t* count, ShaderObject**) {
  if (count) *count = 0;
  return 1;
}
int32_t OGL_Compiler_GetAttachedShaderCount(ProgramObject*) { return 0; }
bool OGL_Compiler_DetachShader(ProgramObject*, ShaderObject*) { return false; }
bool OGL_Compiler_AttachShader(ProgramObject*, ShaderObject*) { return false; }
// Null is accepted and still reports 1. Token blocks must come from the malloc family, and they go
// first because their pointers are read out of the record.
int32_t OGL_Compiler_ReleaseProgram(ProgramObject* p) {
  if (p) {
    for (ShaderExecutable* e :
         {&p->vertexExecutable, &p->geometryExecutable, &p->fragmentExecutable})
      free(e->tokens);
    free(p);
  }
  return 1;
}
// The zero fill matters to release: a stage that got no tokens holds null, which free ignores.
// Returns null when memory runs out.
ProgramObject* OGL_Compiler_CreateProgram() {
  return static_cast<ProgramObject*>(calloc(1, sizeof(ProgramObject)));
}
bool OGL_Compiler_CompileShader(ShaderObject*, int32_t, int32_t) { return false; }
uint32_t OGL_Compiler_GetSourceLength(ShaderObject*) { return 0; }
const char* OGL_Compiler_GetSource(ShaderObject*) { return nullptr; }
bool OGL_Compiler_ShaderSource(ShaderObject*, const char*, int32_t) { return false; }
int32_t OGL_Compiler_ReleaseShader(ShaderObject*) { return 1; }
ShaderObject* OGL_Compiler_CreateShader(int32_t) { return nullptr; }
int32_t OGL_Compiler_Release() { return 1; }
int32_t OGL_Compiler_Initialize(const OGL_CompilerConfig*) { return 1; }
}
