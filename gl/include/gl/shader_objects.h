// GLSL shader and program objects on the GL side: their shared name table,
// the records' set-up and destruction, attachment, and the configuration the
// compiler is initialised with. Every compiler record is reached through the
// compiler's entry table only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/compiler_table.h"
#include "gl/state.h"

struct GLContext;

// The profile code passed with source, compile and link: 1 for a context
// that refuses legacy GLSL (forward-compatible, or core without a usable
// GL_ARB_compatibility), else 0; and the ES flag beside it.
int32_t __glShaderProfileCode(GLContext* gc);
int32_t __glShaderESFlag(const GLContext* gc);

// The 13 configuration words built from the context's limits.
OGL_CompilerConfig __glShaderCompilerConfig(const GLContext* gc);

bool __glInitShaderObject(GLContext* gc, GLShaderObject* shader, uint32_t type, uint32_t name);
bool __glInitProgramObject(GLContext* gc, GLProgramObject* program, uint32_t name);
uint32_t __glFindFreeAttachSlot(const GLProgramObject* program);
uint32_t __glFindAttachedShader(const GLProgramObject* program, const GLShaderObject* shader);
bool __glIsShaderAttached(const GLProgramObject* program, const GLShaderObject* shader);
void __glAttachShaderToProgram(GLContext* gc, GLProgramObject* program, GLShaderObject* shader);
void __glDetachShaderFromProgram(GLContext* gc, GLProgramObject* program, GLShaderObject* shader);
bool __glDeleteShaderProgramObject(GLContext* gc, void* object);
bool __glDeleteShaderObject(GLContext* gc, GLShaderObject* shader);
bool __glDeleteProgramObject(GLContext* gc, GLProgramObject* program);

// The record under a name of the shared table, or null.
GLShaderProgramHeader* __glLookupShaderProgram(GLContext* gc, uint32_t name);
// The shader a command names: GL_INVALID_VALUE for an absent name,
// GL_INVALID_OPERATION for a program; null after either.
GLShaderObject* __glLookupShaderOfCommand(GLContext* gc, uint32_t name);
// The program a command names, with the same errors the other way round.
GLProgramObject* __glLookupProgramOfCommand(GLContext* gc, uint32_t name);

// The shader text that replaces a known one when the device asks for it:
// the text matched byte for byte and its replacement.
extern const char __glShaderMatchText[];
extern const char __glShaderReplacementText[];
inline constexpr size_t kGLShaderMatchTextLength = 1280;
inline constexpr size_t kGLShaderReplacementTextLength = 995;
