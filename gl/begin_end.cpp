// glBegin, glEnd and the flush of the vertices collected between them.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/core_state.h"
#include "gl/vertex_state.h"
#include "gl/vertex_cache_record.h"
#include "gl/lists.h"
#include "gl/validate.h"

// Collects the vertices given between Begin and End into a batch in gc->imm and draws it when End
// runs. beginEndState steers the work: Begin first drains whatever that state says is still
// waiting, then sets kGLInsideBeginEnd, and End accepts no other state. Begin and End also switch
// the current exec block together with the state. The flush draws and resets the batch, and
// __glImmCloseBatch then derives the write position and the outside state from the position count
// that is left.
void __glFlushPendingVertices(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  if (im.vcReplaying) {  // the vertices are a cached block being replayed
    __glVertexCacheReplayFlush(gc);
    return;
  }
  __glComputeVertexAttribMask(gc);
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  if (pos.count != 0) {
    __glVertexCacheBuild(gc);
    const uint32_t mode = im.immBatchMode;
    const uint32_t count = pos.count;
    // Closing a loop writes one vertex behind the batch, where values given
    // after the last vertex may wait: they are put back after the draw.
    float behind[128];
    // immStride counts floats, hence the times 4 in the copies: a stride of 128 fills all 512
    // bytes of behind.
    const bool keep = im.immLoopContinued && im.immPrimMode == GL_LINE_LOOP &&
                      im.immStride <= 128 && im.immVertexStart;
    float* next = im.immVertexStart + size_t(count) * im.immStride;
    if (keep) memcpy(behind, next, im.immStride * 4);
    __glImmFinishLoop(gc);
    __glFlushImmediateVertices(gc);
    if (keep) memcpy(next, behind, im.immStride * 4);
    // The update of the current values below works with the count and mode the batch had before
    // the loop was closed and drawn.
    pos.count = count;
    im.immBatchMode = mode;
    im.immDrawSkip = 0;
  }
  // Runs for an empty batch too, and before the reset.
  __glUpdateCurrentFromVertex(gc);
  im.immLoopContinued = 0;
  __glResetVertexBatch(gc, 0);
}

void __glim_Begin(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (gc->beginEndState == kGLInsideBeginEnd || __glARBProgramInvalid(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (gc->beginEndState == kGLOutsideBeginEnd) {
    if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  } else if (gc->beginEndState == kGLListGeometryPending) {
    __glFlushDeferredListGeometry(gc);
  } else if (gc->beginEndState == kGLVerticesPending) {
    __glFlushPendingVertices(gc);
  }
  GLImmediateState& im = gc->imm;
  // Tested after the pending work is flushed but before the state changes, so a failed Begin
  // leaves the context outside.
  if (!im.immVertexBase || !im.immEdgeFlags) {
    // No vertex storage could be attached: nothing can be collected.
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  im.immPrimMode = im.immBatchMode = mode;
  gc->beginEndState = kGLInsideBeginEnd;
  im.immPendingBits = 0;
  im.immBatchFormat = 0;
  im.immLoopContinued = 0;
  im.immPrimStart = im.immWritePtr;
  __glComputeActiveAttribs(gc, mode);
  gc->currentExecBlock = gc->insideBlockHeader;
  // With a nonzero listMode the dispatch offset stays as it is and just the exec block is
  // switched.
  if (gc->list.listMode == 0) gc->dispatchOffset = gc->insideBlockOffset;
}

void __glim_End() {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState != kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLImmediateState& im = gc->imm;
  // Has to precede the flush, which starts by computing the attribute mask. Begin zeroed
  // immBatchFormat, so its bits were set since then.
  if (!im.immLayoutFixed) {
    im.immLayoutBits = im.immBatchFormat;
    im.immBatchFormat = 0;
  }
  __glFlushPendingVertices(gc);
  __glImmCloseBatch(gc);
}

void __glImmCloseBatch(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  const uint32_t count = im.immSlots[kGLAttribPosition].count;
  im.immPrimStart = nullptr;
  im.immLayoutFixed = 0;
  im.immBatchFormat = 0;
  im.immPrimFirst = count;
  // With 2 vertices left and a stride of 4, writing resumes 8 floats in; with none left it resumes
  // at the start.
  im.immWritePtr = im.immVertexStart ? im.immVertexStart + size_t(count) * im.immStride : nullptr;
  im.immPendingBits = 0;
  im.immLoopContinued = 0;

  gc->currentExecBlock = &gc->outsideBlock;
  if (count == 0) im.immFormatCodes = 0;
  if (gc->list.listMode == 0) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
  gc->beginEndState = kGLOutsideBeginEnd;
  // A drawn batch: with the cache on, the next cached block may be replayed.
  if (count == 0) __glVertexCacheSelectReplay(gc);
}

void __glim_EndOutside() {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState != kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glim_End();
}
