// Buffer sets of drawables and the loader refresh, until drawables are built:
// a set records only the drawable's size, and the loader is never asked.
#include "driver/gl_drawable.h"

GLDrawableBuffers* __glNewDrawableRecord(GLDrawable* d) {
  auto* r = static_cast<GLDrawableBuffers*>(d->window.allocateZeroed(1, sizeof(GLDrawableBuffers)));
  if (!r) return nullptr;
  r->next = d->buffers;
  if (d->buffers) d->buffers->previous = r;
  d->buffers = r;
  return r;
}

void __glDestroyDrawableRecord(GLDrawable* d, GLDrawableBuffers* r) {
  if (r->previous) r->previous->next = r->next;
  if (r->next) r->next->previous = r->previous;
  if (d->buffers == r) d->buffers = r->next;
  d->window.free(r);
}

void __glUpdateDrawable(GLContext*, GLDrawable* d, GLDrawableBuffers* r) {
  r->width = d->width;
  r->height = d->height;
}

void __driUpdateDrawableBuffers(DriDrawable*) {}
