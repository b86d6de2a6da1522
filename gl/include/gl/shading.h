// The programmable shading API: GLSL shader and program objects, ARB
// programs, ATI_fragment_shader and EXT_vertex_shader state, with their
// initialisers, free and share functions.
#pragma once

#include <cstdint>

struct GLContext;

void __glInitShaderCompiler(GLContext* gc);
void __glInitProgramARBState(GLContext* gc);
void __glInitShaderProgramState(GLContext* gc);
void __glInitATIFragmentShaderState(GLContext* gc);
void __glInitVertexShaderEXTState(GLContext* gc);
void __glFreeProgramARBState(GLContext* gc);
void __glFreeShaderProgramState(GLContext* gc);
void __glFreeATIFragmentShaderState(GLContext* gc);
void __glFreeVertexShaderEXTState(GLContext* gc);
void __glShareProgramsARB(GLContext* gc, GLContext* share);
void __glShareShaderPrograms(GLContext* gc, GLContext* share);
void __glShareATIFragmentShaders(GLContext* gc, GLContext* share);
void __glShareVertexShadersEXT(GLContext* gc, GLContext* share);
