// The buffer-set records of a drawable: creation at the head of its list,
// destruction, and the update that sizes and describes every region buffer
// of a record before the hardware and software sides rebuild theirs.
#include <cstdint>

#include "gl/drawable.h"
#include "pixel/pixel.h"

namespace {

// Rounds up to whole bytes: 16 bits give 2 and 24 give 3. A count of 0 gives 1, since -1 / 8
// truncates to 0.
int32_t bytesFor(int32_t bits) { return (bits - 1) / 8 + 1; }

// The size is read from the record, not the drawable, so the record's width, height and format
// indexes must be current before this runs.
void fillDescriptor(GLRegionBuffer* b, const GLDrawableBuffers* r, int32_t bits, uint32_t row) {
  b->width = r->width;
  b->height = r->height;
  b->bitsPerPixel = bits;
  b->bytesPerPixel = bytesFor(bits);
  b->format = __glTexFormatRow(row);
}

}  // namespace

uint32_t __glMultisampleBufferSlot(uint32_t colourBuffer) {
  if (colourBuffer == 0) return 6;
  if (colourBuffer == 2) return 0;
  return 255;
}

// Links the new record in as the list head before the hooks run, so they can find it at
// d->buffers. The holder raises the reference count afterwards; a failed allocation leaves the
// list as it was.
GLDrawableBuffers* __glNewDrawableRecord(GLDrawable* d) {
  auto* r = static_cast<GLDrawableBuffers*>(d->window.allocateZeroed(1, sizeof(GLDrawableBuffers)));
  if (!r) return nullptr;
  r->previous = nullptr;
  r->next = d->buffers;
  if (d->buffers) d->buffers->previous = r;
  d->buffers = r;
  if (d->hw.hwCreateBufferRecord) d->hw.hwCreateBufferRecord(d, r);
  if (d->sw.swBufferCreated) d->sw.swBufferCreated(d, r);
  return r;
}

// Does not look at the reference count; dropReference tests it first. The hooks run while the
// record is still linked, and its memory is released last.
void __glDestroyDrawableRecord(GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r) return;
  if (d->hw.hwDestroyBuffers) d->hw.hwDestroyBuffers(d, r);
  if (d->sw.swBufferUpdate) d->sw.swBufferUpdate(d, r);
  if (d->hw.hwFreeBufferRecord) d->hw.hwFreeBufferRecord(d, r);
  if (d->sw.swBufferFree) d->sw.swBufferFree(d, r);
  if (r->previous) r->previous->next = r->next;
  if (r->next) r->next->previous = r->previous;
  if (d->buffers == r) d->buffers = r->next;
  d->window.free(r);
}

void __glUpdateDrawable(GLContext* gc, GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r) return;
  // Must be taken before the copy below, which makes the sizes equal.
  const bool changed = d->width != r->width || d->height != r->height;
  if (changed) {
    r->width = d->width;
    r->height = d->height;
  }
  __glChooseDrawableFormats(d, r);
  const DriConfig& c = d->config;
  const bool multisampled = c.sampleBuffers != 0 && c.samples > 1;

  for (GLRegionBuffer& b : r->colour) fillDescriptor(&b, r, c.rgbBits, r->colorFormatIndex);
  if (multisampled || d->internalResolve)
    for (GLRegionBuffer& b : r->multisample) fillDescriptor(&b, r, c.rgbBits, r->colorFormatIndex);
  if (c.haveDepthBuffer) {
    fillDescriptor(&r->depth, r, c.depthBits, r->depthFormatIndex);
    // bytesFor gives 3 for 24 bits, but each such depth value occupies a 4-byte word.
    if (c.depthBits == 24) r->depth.bytesPerPixel = 4;
  }
  if (c.haveStencilBuffer) fillDescriptor(&r->stencil, r, c.stencilBits, r->stencilFormatIndex);
  if (c.haveAccumBuffer) fillDescriptor(&r->accum, r, c.accumBits, r->accumFormatIndex);
  if (c.sampleBuffers != 0)
    fillDescriptor(&r->multisampleColour, r, c.rgbBits, r->colorFormatIndex);

  // With a back buffer the software side follows only a size change; without one, both sides are
  // torn down and rebuilt on each update.
  if (d->backBuffer) {
    if (d->hw.hwResizeBuffers) d->hw.hwResizeBuffers(gc, d, r, changed ? 1 : 0);
    if (changed) {
      if (d->sw.swBufferUpdate) d->sw.swBufferUpdate(d, r);
      if (d->sw.swUpdateTail) d->sw.swUpdateTail(d, r);
    }
  } else {
    if (d->hw.hwDestroyBuffers) d->hw.hwDestroyBuffers(d, r);
    if (d->sw.swBufferUpdate) d->sw.swBufferUpdate(d, r);
    if (d->hw.hwCreateBuffers) d->hw.hwCreateBuffers(d, r);
    if (d->sw.swUpdateTail) d->sw.swUpdateTail(d, r);
  }
}
