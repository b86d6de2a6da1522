// Display lists: the list state's initialiser, free and share functions, the
// deferred list geometry and the array fetch of list compilation.
#pragma once

#include <cstdint>

struct GLContext;

void __glFlushDeferredListGeometry(GLContext* gc);
// Fetches element `index` of every enabled array as floats at *data (which
// it advances), its edge flag, and the attribute codes (1024-1073) of what it
// wrote, ended by a code outside that range. 0, or a GL error with nothing
// fetched.
uint32_t __glFetchArrayVertices(GLContext* gc, int32_t index, void* unused, float** data,
                                uint8_t* edgeFlag, uint32_t* codes);
void __glInitListState(GLContext* gc);
void __glFreeListState(GLContext* gc);
void __glShareListState(GLContext* gc, GLContext* share);
void __glReleaseListBuffers(GLContext* gc);
void __glFreeListGeometryCache(GLContext* gc);
