// Pixel-path initialisers and free functions, until the pixel path is built.
#include "gl/services.h"

void __glInitPixelState(GLContext*) {}
void __glFreePixelState(GLContext*) {}
void __glAllocPixelPipeline(GLContext*) {}
void __glFreePixelPipeline(GLContext*) {}
void __glInitComponentScaleTables(GLContext*) {}
