// The vertex cache's recording: the command records that the recording
// entries append to a batch's stream, the recording glBegin and glEnd that
// open and close a primitive in it, and the cached blocks kept from it.
#include "gl/vertex_cache_record.h"

#include <GL/gl.h>

#include <cstring>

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
  // Values a miss hands back come from a cached block, not from the caller.
  own = own && !im.vcReissuing;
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

// ---- cached blocks ----

namespace {

void releaseBlock(VertexCacheBlock& b, GLContext* gc, void (*release)(void*)) {
  for (void* p : {static_cast<void*>(b.commands), static_cast<void*>(b.vertices),
                  static_cast<void*>(b.batch), static_cast<void*>(b.edgeFlags)}) {
    if (!p) continue;
    if (release) release(p);
    else gc->imports.free(nullptr, p);
  }
  b = VertexCacheBlock{};
}

}  // namespace

void __glVertexCacheEmptyBlocks(VertexCacheBlockTable* table, GLContext* gc, void (*release)(void*)) {
  if (!table || (!release && !gc)) return;
  for (VertexCacheBlock& b : table->blocks) releaseBlock(b, gc, release);
  table->next = 0;
}

void __glVertexCacheBuild(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  if (!__glVertexCacheRecording(gc) || !im.vcBlocks || !im.immVertexStart) return;
  const uint32_t count = im.immSlots[kGLAttribPosition].count;
  if (count < kVertexCacheMinVertices) return;
  // Only a stream that closed its primitive describes the whole batch.
  if (im.vcCommandCursor <= im.vcCommandStart || im.vcCommandCursor[-1].id != kVertexCacheIdEnd) return;
  if (im.vcCommandCursor >= im.vcCommandBase + kVertexCacheCommands) {
    __glVertexCacheStopRecording(gc);
    return;
  }
  VertexCacheCommand& end = *im.vcCommandCursor++;
  end = VertexCacheCommand{kVertexCacheIdEndOfStream, im.vcCommandCursor[-2].offset, nullptr, nullptr};
  const size_t commands = size_t(im.vcCommandCursor - im.vcCommandStart);
  const size_t words = size_t(count) * im.immStride;
  auto* c = static_cast<VertexCacheCommand*>(gc->imports.malloc(nullptr, commands * sizeof(VertexCacheCommand)));
  auto* v = static_cast<float*>(gc->imports.malloc(nullptr, words * sizeof(float)));
  auto* st = static_cast<GLImmediateState*>(gc->imports.malloc(nullptr, sizeof(GLImmediateState)));
  const uint32_t flags = im.immEdgeFlags ? im.immEdgeFlagCount : 0;
  auto* e = flags ? static_cast<uint8_t*>(gc->imports.malloc(nullptr, flags)) : nullptr;
  VertexCacheBlockTable& t = *im.vcBlocks;
  // The block a miss is handing back stays until it is done.
  if (im.vcReplayBlock == &t.blocks[t.next % kVertexCacheBlocks]) t.next = (t.next + 1) % kVertexCacheBlocks;
  const uint32_t slot = t.next % kVertexCacheBlocks;
  VertexCacheBlock& b = t.blocks[slot];
  if (!c || !v || !st || (flags && !e)) {  // not kept; the batch is drawn as it is
    for (void* p : {static_cast<void*>(c), static_cast<void*>(v), static_cast<void*>(st),
                    static_cast<void*>(e)})
      if (p) gc->imports.free(nullptr, p);
    return;
  }
  releaseBlock(b, gc, nullptr);
  memcpy(c, im.vcCommandStart, commands * sizeof(VertexCacheCommand));
  memcpy(v, im.immVertexStart, words * sizeof(float));
  memcpy(static_cast<void*>(st), &im, sizeof im);
  if (flags) memcpy(e, im.immEdgeFlags, flags);
  b = VertexCacheBlock{c, uint32_t(commands), v, count, im.immStride, im.immBatchMode, st, e};
  t.next = (slot + 1) % kVertexCacheBlocks;
  // The next batch first tries the block that followed this one last time.
  im.vcReplayNext = t.next;
}
