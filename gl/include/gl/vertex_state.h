// Immediate mode and vertex array services the context layer calls: the
// per-thread vertex storage, transform feedback buffers, the vertex cache and
// the vertex array state.
#pragma once

#include <cstdint>

#include "gl/vertex_cache.h"

struct GLContext;

void __glFlushPendingVertices(GLContext* gc);
uint32_t __glImmVertexStoreCreate(GLContext* gc, int32_t slot);
uint32_t __glImmVertexStoreAttach(GLContext* gc, int32_t slot);
uint32_t __glImmVertexStoreFree(int32_t slot, void (*release)(void* block));
void __glInitTransformFeedbackBuffers(GLContext* gc);
void __glFreeTransformFeedbackBuffers(GLContext* gc);
void __glVertexCacheDisable(GLContext* gc);
void __glVertexCacheInvalidate(GLContext* gc);
void __glVertexCacheDestroy(GLContext* gc);
void __glResetVertexBatch(GLContext* gc, uint8_t record);
void __glInitVertexArrayState(GLContext* gc);
void __glFreeVertexArrayState(GLContext* gc);
