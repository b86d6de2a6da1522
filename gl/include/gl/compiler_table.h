// The GLSL compiler as the GL side sees it: one table of 29 entry points that
// context creation fills, the configuration words handed to its set-up, and
// the token program it leaves for each stage of a linked program. The GL side
// holds the compiler's shader and program records only as opaque pointers.
#pragma once

#include <cstdint>

#include "gl/stage_codes.h"

struct ShaderObject;
struct ProgramObject;
struct ProgramBindingTables;

// The 13 words handed to OGL_Compiler_Initialize, built from the context's
// limits. Words 9 to 11 follow the compiler's stage kinds (vertex, fragment,
// geometry).
inline constexpr int kOglConfigWords = 13;
// Indexes of the configuration words.
inline constexpr int kOglConfigWordZero = 0;        // 8
inline constexpr int kOglConfigLodBias = 1;         // maximum texture lod bias
inline constexpr int kOglConfigMaxAttribs = 2;      // GL_MAX_VERTEX_ATTRIBS
inline constexpr int kOglConfigFragOutputs = 3;     // fragment outputs bindable by name
inline constexpr int kOglConfigMinTexelOffset = 4;  // GL_MIN_PROGRAM_TEXEL_OFFSET
inline constexpr int kOglConfigMaxTexelOffset = 5;  // GL_MAX_PROGRAM_TEXEL_OFFSET
inline constexpr int kOglConfigGeometryOutputComponents = 6;
inline constexpr int kOglConfigFeedbackInterleaved = 7;
inline constexpr int kOglConfigFeedbackSeparate = 8;
inline constexpr int kOglConfigUniformBlocks = 9;  // + compiler stage kind
inline constexpr int kOglConfigFlags = 12;         // bit 0: ES "#version 300/310" without "es"
struct OGL_CompilerConfig {
  uint32_t words[kOglConfigWords];
};

// The token program of one stage of a linked program, owned by the program.
struct ShaderExecutable {
  uint32_t stage;   // kExecutableStage*: 0 when the program has no such stage
  uint32_t length;  // tokens
  uint32_t* tokens;
};

// The compiler's entry table, in its slot order.
inline constexpr int kOglCompilerEntries = 29;
struct OGL_CompilerInterface {
  int (*Reserved0)();
  ShaderExecutable* (*GetGeometryExecutable)(ProgramObject* program);
  ShaderExecutable* (*GetFragmentExecutable)(ProgramObject* program);
  ShaderExecutable* (*GetVertexExecutable)(ProgramObject* program);
  bool (*BindFragDataLocation)(ProgramObject* program, uint32_t colour, const char* name);
  bool (*BindAttribLocation)(ProgramObject* program, uint32_t index, const char* name);
  void (*TransformFeedbackVaryings)(ProgramObject* program, int32_t count, const char* const* names,
                                    int32_t separate);
  int32_t (*GetStatus)(void* object, int32_t isShader);
  const char* (*GetInfoLog)(void* object, int32_t isShader);
  void (*AppendInfoLog)(ProgramObject* program, const char* text);
  int (*Reserved10)();
  int32_t (*ProgramParameter)(ProgramObject* program, int32_t parameter, int32_t value);
  bool (*IsLinked)(ProgramObject* program);
  bool (*BuildBindingTables)(ProgramObject* program, ProgramBindingTables* tables);
  bool (*LinkProgram)(ProgramObject* program, int32_t profileCode, int32_t esFlag,
                      ProgramBindingTables* tables);
  int32_t (*GetAttachedShaders)(ProgramObject* program, int32_t maxCount, int32_t* count,
                                ShaderObject** shaders);
  int32_t (*GetAttachedShaderCount)(ProgramObject* program);
  bool (*DetachShader)(ProgramObject* program, ShaderObject* shader);
  bool (*AttachShader)(ProgramObject* program, ShaderObject* shader);
  int32_t (*ReleaseProgram)(ProgramObject* program);
  ProgramObject* (*CreateProgram)();
  bool (*CompileShader)(ShaderObject* shader, int32_t profileCode, int32_t esFlag);
  uint32_t (*GetSourceLength)(ShaderObject* shader);
  const char* (*GetSource)(ShaderObject* shader);
  bool (*ShaderSource)(ShaderObject* shader, const char* text, int32_t profileCode);
  int32_t (*ReleaseShader)(ShaderObject* shader);
  ShaderObject* (*CreateShader)(int32_t stageCode);  // kCreateShader*
  int32_t (*Release)();
  int32_t (*Initialize)(const OGL_CompilerConfig* configuration);
};
static_assert(sizeof(OGL_CompilerInterface) == kOglCompilerEntries * sizeof(void (*)()));

// Filled once by the first context creation, only read afterwards.
extern OGL_CompilerInterface __glCompilerInterface;
