// Vertex-cache services of the context layer. The vertex cache keeps no
// cached blocks yet, so there is nothing to invalidate.
#include "gl/vertex_state.h"

void __glVertexCacheInvalidate(GLContext*) {}
