// The vertex cache's recording: the command records that the recording
// entries append to a batch's stream, and the recording glBegin and glEnd
// that open and close a primitive in it.
#include "gl/vertex_cache_record.h"

#include <GL/gl.h>

#include "gl/context.h"
#include "gl/immediate.h"
#include "gl/vertex_state.h"
#include "gl_gen/entries.h"

void __glVertexCacheAppend(GLContext* gc, uint16_t id, const float* at, const void* data,
                           uint32_t attrib, bool own) {
  GLImmediateState& im = gc->imm;
  if (!__glVertexCacheRecording(gc) || !im.vcCommandBase) return;
  // The area's end: the batch stops recording rather than write past it.
  if (im.vcCommandCursor < im.vcCommandStart ||
      im.vcCommandCursor >= im.vcCommandBase + kVertexCacheCommands) {
    __glVertexCacheStopRecording(gc);
    return;
  }
  const float* base = im.immVertexStart;
  if (!at || !base || at < base || size_t(at - base) > 0xFFFF) {
    __glVertexCacheStopRecording(gc);
    return;
  }
  VertexCacheCommand& c = *im.vcCommandCursor++;
  c.id = id;
  c.offset = uint16_t(at - base);
  c.data = data;
  c.page = nullptr;
  if (!data) return;
  c.page = own ? __glVertexCacheLookupPage(gc, data) : &vertexCacheDummyPage;
  __glVertexCacheRegisterPage(gc, attrib, c.page);
}

namespace {

// A primitive marker: no values, the position given in words.
void appendMarker(GLContext* gc, uint16_t id, const float* at) {
  __glVertexCacheAppend(gc, id, at, nullptr, kGLAttribCount, false);
}

}  // namespace

void __glimRecord_Begin(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  __glim_Begin(mode);
  if (gc->beginEndState != kGLInsideBeginEnd) return;
  // An adjacency mode's id would read as an End or end-of-stream record.
  if (mode > kVertexCacheMaxBeginMode) {
    __glVertexCacheStopRecording(gc);
    return;
  }
  appendMarker(gc, uint16_t(kVertexCacheIdBegin + mode), gc->imm.immWritePtr);
}

void __glimRecord_End() {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    const GLImmediateState& im = gc->imm;
    const size_t words = size_t(im.immSlots[kGLAttribPosition].count) * im.immStride;
    appendMarker(gc, kVertexCacheIdEnd, im.immVertexStart ? im.immVertexStart + words : nullptr);
  }
  __glim_End();
}
