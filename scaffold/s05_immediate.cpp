// Vertex-cache services of the context layer. The vertex cache is never
// switched on, so there is nothing to invalidate or destroy.
#include "gl/vertex_state.h"

void* __glVertexCachePageTable = nullptr;

void __glVertexCacheInvalidate(GLContext*) {}
void __glVertexCacheDestroy(GLContext*) {}
