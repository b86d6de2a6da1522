// Pixel-path initialisers and free functions, until the pixel path is built.
#include "pixel/pixel.h"

void __glInitPixelState(GLContext*) {}
void __glFreePixelState(GLContext*) {}
void __glInitComponentScaleTables(GLContext*) {}

