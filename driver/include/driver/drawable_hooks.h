// Drawable operations the imports record hands to the GL side.
#pragma once

#include <cstdint>

struct GLContext;
struct GLDrawable;

// Flushes the front buffer of the context's draw drawable to the loader.
void __driFlushFrontBuffer(GLContext* gc);
// Refreshes a drawable's buffers from the loader; answers 0.
int __driRefreshDrawable(GLDrawable* drawable);
