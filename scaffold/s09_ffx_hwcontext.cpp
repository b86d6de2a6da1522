// Fixed-function emulation blocks of a hardware context, until the emulation
// is built: the blocks stay as creation cleared them and no default program
// has a hardware record.
#include "driver/hwcontext.h"

FfLightingWriterFn __glQ7FfLightingWriter = nullptr;

void __glQ7ExcFfWriteLighting(void*, uint32_t) {}
void __glQ7ExcInitFfVertexState(GLContext*, HwContext*) {}
void __glQ7ExcInitFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcFreeFfVertexState(GLContext*, HwContext*) {}
void __glQ7ExcFreeFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcInitDefaultProgramsARB(GLContext*, HwContext*) {}
void __glQ7ExcInitDefaultVertexShaderEXT(GLContext*) {}
void __glQ7ExcInitDefaultFragmentShaderATI(GLContext*) {}
