// The compiler's own records of the GL side's shaders and programs. Each is
// reference-counted and owned by the GL record that created it; a program
// holds a reference to every shader in its attachment lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/compiler.h"

struct rtl_unit_dump;

struct ShaderObject {
  int32_t refCount;         // 1 at creation, +1 per program list holding it
  int32_t profileCode;      // given with the source; a compile must pass the same
  int32_t statusWord;       // nonzero refuses attach and detach
  char* infoLog;            // always an empty text
  int32_t stageKind;        // CompilerStageKind
  int32_t objectVersion;    // 1
  int32_t languageVersion;  // version word of the last compile
  char* source;             // private copy with a newline appended, or null
  uint8_t compiled;         // 1 when the last compile succeeded
  rtl_unit_dump* unitDump;  // unit of the last compile, or null
  // The geometry layout the front end recorded for the last compile (0: none
  // given); the link applies that of the program's geometry shader.
  uint32_t geometryInputLayout;
  uint32_t geometryOutputLayout;
  uint32_t geometryMaxVerticesGiven;
  uint32_t geometryMaxVertices;
};

// A glBindAttribLocation request.
struct AttribBindingRequest {
  char* name;  // owned; null for an empty entry
  uint32_t location;
};
// A glBindFragDataLocation(Indexed) request.
struct FragDataBindingRequest {
  char* name;  // owned; null for an empty entry
  uint32_t colour;
  uint32_t index;
};

// Link status codes that the record operations set.
inline constexpr int32_t kProgramStatusUnknownStage = 9;
inline constexpr int32_t kProgramStatusBadBinding = 10;

struct ProgramObject {
  int32_t refCount;              // 1 at creation
  int32_t profileCode;           // of the last link
  int32_t esFlag;                // of the last link, kept only after an ES compile
  int32_t statusWord;            // link status code
  char* infoLog;                 // always an empty text
  ShaderObject** vertexShaders;  // per stage kind; a detached slot holds null
  ShaderObject** fragmentShaders;
  ShaderObject** geometryShaders;
  int32_t vertexCapacity, geometryCapacity, fragmentCapacity;
  int32_t vertexCount, geometryCount, fragmentCount;
  uint8_t linked;  // 1 when the program holds a link result
  ShaderExecutable vertexExecutable, geometryExecutable, fragmentExecutable;
  ProgramBindingTables* bindingTables;       // the last link's tables, or null
  AttribBindingRequest* attribBindings;      // kOglConfigMaxAttribs rows, on first use
  FragDataBindingRequest* fragDataBindings;  // kOglConfigFragOutputs rows, on first use
  int32_t geometryInputCode;                 // 4 at creation
  int32_t geometryOutputCode;                // 5 at creation
  int32_t geometryVerticesOut;               // 0 at creation
  int32_t feedbackSeparate;                  // 1 separate, 0 interleaved
  int32_t feedbackCount;
  char** feedbackNames;                     // feedbackCount owned copies
  uint32_t configuration[kOglConfigWords];  // the thread's words at creation
};

// Record operations. Those that allocate answer null or 0 when memory runs
// out and leave the record as it was.
ShaderObject* CreateShaderObject(int32_t stageKind, int32_t version);
int32_t SetShaderSource(ShaderObject* shader, const char* text);
int32_t ReleaseShaderObject(ShaderObject* shader);  // references left
int32_t DestructShaderObject(ShaderObject* shader);
ProgramObject* CreateProgramObject();
int32_t ReleaseProgramObject(ProgramObject* program);  // references left
int32_t FreeProgramObject(ProgramObject* program);
bool AttachShaderObject(ProgramObject* program, ShaderObject* shader);
bool DetachShaderObject(ProgramObject* program, ShaderObject* shader);
// Replaces the transform-feedback varyings with copies of `names`.
bool RecordXfbVaryings(ProgramObject* program, int32_t count, const char* const* names,
                       int32_t bufferMode);

// Test seam: asked before every allocation of the record operations (null
// outside tests); a false answer makes it fail as if memory had run out.
using ObjectAllocationHook = bool (*)(size_t size);
void SetObjectAllocationHook(ObjectAllocationHook hook);

// The link and its binding tables.
bool RecordAttribBinding(ProgramObject* program, uint32_t location, const char* name);
bool RecordFragDataBinding(ProgramObject* program, uint32_t colour, const char* name);
bool RecordFragDataBindingIndexed(ProgramObject* program, uint32_t colour, uint32_t index,
                                  const char* name);
bool BuildBindingTables(ProgramObject* program, ProgramBindingTables* destination);
int32_t FreeBindingTables(ProgramBindingTables* tables);
uint8_t LinkProgramObject(ProgramObject* program, ProgramBindingTables* tables);
