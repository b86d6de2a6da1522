// The GLSL built-in uniforms of the fixed-function state: writing the
// current GL values into the program's uniform buffers at the places its
// link recorded, all of them or those whose state changed.
#pragma once

#include <cstdint>

struct GLContext;
struct GLProgramObject;
struct HwContext;

// Every built-in the program reads, from the current state.
void __glQ7ExcWriteAllBuiltinUniforms(GLContext* gc, GLProgramObject* program);
// The same for the context's current program, after it changed.
void __glQ7ExcUploadAllBuiltinUniforms(GLContext* gc);
