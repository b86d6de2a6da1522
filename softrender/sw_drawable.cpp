// The software buffer set of a drawable: the hooks the drawable layer calls,
// allocation with rollback and freeing of the records, the pixel path's
// depth and stencil hooks, draw- and read-buffer selection and the mapping
// of the buffers through the device table.
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_state.h"

namespace {

// Descriptors of a buffer-set record: the front-left buffer, the right
// buffer, the back-left buffer and the buffer a window renders into.
constexpr int kFrontDescriptor = 0;
constexpr int kRightDescriptor = 1;
constexpr int kBackDescriptor = 2;
// This index equals the buffer count, so the colour array must have at least one entry beyond
// kGLDrawableColourBuffers.
constexpr int kRenderingDescriptor = kGLDrawableColourBuffers;

// Source of the sets' generation numbers. Relaxed order is enough because the counter publishes no
// other data; each allocation just needs its own number.
std::atomic<uint32_t> gGeneration{0};

// No constructor runs, so a record starts as plain zero bytes. The code relies on that: mapCount
// must begin at 0 and hooks and table pointers at null. A missing window hook gives null, like a
// failed allocation.
template <typename T>
T* allocateRecord(GLDrawable* d) {
  return d->window.allocateZeroed ? static_cast<T*>(d->window.allocateZeroed(1, sizeof(T)))
                                  : nullptr;
}

// Accepts null, so the freeing code can pass members that were not allocated without testing each
// one.
void freeBlock(GLDrawable* d, void* block) {
  if (block && d->window.free) d->window.free(block);
}

// ---- the pixel path's depth and stencil hooks ----

SwFramebuffer* setForView(GLContext* gc, const void* view, bool depth) {
  // The pixel path knows a drawable's view, not its buffer set. The view's address is therefore
  // compared with the views embedded in the context's draw and read drawables, and the match
  // decides which set is used.
  const SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return nullptr;
  auto viewOf = [&](const GLDrawable* d) -> const void* {
    if (!d) return nullptr;
    return depth ? static_cast<const void*>(&d->sw.depthBuffer)
                 : static_cast<const void*>(&d->sw.stencilBuffer);
  };
  // The draw side is tested first, so when one drawable serves both sides the draw set answers for
  // reads too.
  if (view == viewOf(gc->drawDrawable)) return rs->drawSet;
  if (view == viewOf(gc->readDrawable)) return rs->readSet;
  return nullptr;
}

// Installed as the view's read hook by fillPixelViews. Without a matching set, a depth record or a
// fetch hook the value read is 0, which a caller can't tell from a stored 0.
uint32_t readDepthForPixels(GLContext* gc, const GLSwDepthBuffer* view, int32_t x, int32_t y) {
  SwFramebuffer* set = setForView(gc, view, true);
  SwDepthBuffer* d = set ? set->depth : nullptr;
  return d && d->fetch ? d->fetch(d, x, y) : 0;
}

// Counterpart of readDepthForPixels. The record's store scales z down itself, so z arrives in the
// fragment scale, not in the stored one; a write without a target is dropped.
void writeDepthForPixels(GLContext* gc, const GLSwDepthBuffer* view, int32_t x, int32_t y,
                         uint32_t z) {
  SwFramebuffer* set = setForView(gc, view, true);
  SwDepthBuffer* d = set ? set->depth : nullptr;
  if (d && d->store) d->store(d, x, y, z);
}

uint32_t readStencilForPixels(GLContext* gc, const GLSwStencilBuffer* view, int32_t x, int32_t y) {
  SwFramebuffer* set = setForView(gc, view, false);
  SwStencilBuffer* s = set ? set->stencil : nullptr;
  return s && s->fetch ? s->fetch(s, x, y) : 0;
}

// The context goes on to the store hook because the stencil write mask is taken from its state
// there.
void writeStencilForPixels(GLContext* gc, const GLSwStencilBuffer* view, int32_t x, int32_t y,
                           uint32_t value) {
  SwFramebuffer* set = setForView(gc, view, false);
  SwStencilBuffer* s = set ? set->stencil : nullptr;
  if (s && s->store) s->store(gc, s, x, y, value);
}

// Publishes the set's depth and stencil layout in the drawable. It reads fields that the record
// initialisers fill, so it must run after them.
void fillPixelViews(GLDrawable* d, const SwFramebuffer* set) {
  GLSwDepthBuffer& dv = d->sw.depthBuffer;
  // Reset first, so that a drawable without this buffer does not keep hooks and layout from an
  // earlier set.
  dv = GLSwDepthBuffer{};
  if (const SwDepthBuffer* depth = set->depth) {
    // The scale and shift belong together: a 16-bit record has maxZ 0x7FFFFFFF and shift 15, and
    // 0x7FFFFFFF >> 15 is 0xFFFF, the largest stored value.
    dv.fragmentScale = depth->maxZ;
    dv.storedShift = depth->rightShift;
    dv.mask = depth->mask;
    dv.wordShift = depth->leftShift;
    // Taken from the configuration, not from the record: a 24-bit configuration reports 24 here
    // although its record carries 32 in bits.
    dv.bits = d->config.depthBits;
    dv.read = readDepthForPixels;
    dv.write = writeDepthForPixels;
  }
  GLSwStencilBuffer& sv = d->sw.stencilBuffer;
  sv = GLSwStencilBuffer{};
  if (set->stencil) {
    // Matches __glSwInitStencilBuffer, which lays stencil out as one whole byte for each pixel.
    sv.mask = 0xFF;
    sv.shift = 0;
    sv.read = readStencilForPixels;
    sv.write = writeStencilForPixels;
  }
}

// ---- mapping ----

template <typename Record>
void mapInto(GLContext* gc, GLRegionBuffer* descriptor, uint32_t kind, Record* record,
             int32_t accessBytes) {
  // Returns before the count is touched, so a missing descriptor or record leaves nothing to undo.
  if (!descriptor || !record) return;
  // Maps nest by count. Only the step from 0 to 1 reaches the device; a second map, for instance
  // of one colour record for drawing and reading, keeps the address and layout already found.
  if (record->mapCount++ > 0) return;  // mapped already, for the other side
  // Null and 0 are the failure values: if the device call fills in nothing, the check below fails
  // and base stays null.
  void* address = nullptr;
  uint32_t pitch = 0;
  __glDeviceCall<kDevMapDrawableBuffer>(gc, descriptor, kind, &address, &pitch);
  record->width = descriptor->width;
  record->height = descriptor->height;
  // A descriptor that counts only the colour bits of a padded pixel (3 bytes
  // of a 32-bit XRGB word) is widened to the layout's pixel.
  record->bytesPerPixel =
      descriptor->bytesPerPixel < accessBytes ? accessBytes : descriptor->bytesPerPixel;
  // Clamped before the conversion, since a pitch above 0x7FFFFFFF would become negative in an
  // int32_t.
  record->pitchBytes = int32_t(pitch > 0x7FFFFFFFu ? 0x7FFFFFFFu : pitch);
  record->pitchPixels = record->bytesPerPixel > 0 ? record->pitchBytes / record->bytesPerPixel : 0;
  // A row must hold the record's width of pixels of the layout's size, and
  // a pixel must hold what the layout reads; otherwise nothing is reached.
  const bool fits = address && record->bytesPerPixel >= accessBytes && record->width >= 0 &&
                    record->height >= 0 &&
                    int64_t(record->width) * record->bytesPerPixel <= record->pitchBytes;
  // With 100 pixels of 4 bytes a row needs 400 bytes: a pitch of 512 is accepted, a pitch of 256
  // leaves the pointers null. The map count stays raised in both cases, so the matching unmap
  // still releases the device mapping.
  record->base = record->data = fits ? static_cast<uint8_t*>(address) : nullptr;
}

// Undoes one mapInto. The device is called when the last user leaves, and an unmap without an
// earlier map is ignored, so the count cannot go below 0.
template <typename Record>
void unmapFrom(GLContext* gc, GLRegionBuffer* descriptor, Record* record) {
  if (!descriptor || !record || record->mapCount <= 0) return;
  if (--record->mapCount > 0) return;
  __glDeviceCall<kDevUnmapDrawableBuffer>(gc, descriptor);
  // Null data is what depthAddress and stencilAddress test, so pixel access after the unmap is
  // refused instead of reaching a stale address.
  record->base = record->data = nullptr;
}

// Finds the descriptor by the record's identity, because the selected draw or read buffer is kept
// as a bare record pointer. A null result makes mapInto and unmapFrom return without touching the
// count.
GLRegionBuffer* descriptorOf(const SwFramebuffer* set, const SwColorBuffer* record) {
  if (!set || !record) return nullptr;
  if (set->front.record == record) return set->front.descriptor;
  for (const SwColorSlot& c : set->colors)
    if (c.record == record) return c.descriptor;
  return nullptr;
}

// Bytes the layout reads for one pixel, for example 4 for 32 bits and 2 for 16; mapInto takes it
// as the smallest acceptable pixel size.
int32_t colorAccessBytes(const SwColorBuffer* b) { return b->bitsPerPixel / 8; }

}  // namespace

// ---- hooks ----

uint32_t __glSwInitDrawableHooks(GLDrawable* d) {
  // The state block is obtained before any hook is set, so a return of 0 leaves the drawable's
  // hooks as they were.
  if (!d || !d->window.allocate) return 0;
  void* block = d->window.allocate(4);
  if (!block) return 0;
  memset(block, 0, 4);
  d->sw.state = block;
  d->sw.swDestroy = __glSwFreeDrawableBlock;
  d->sw.swHook = __glSwDrawableHookTrue;
  d->sw.swBufferCreated = __glSwAllocBufferFlag;
  d->sw.swBufferFree = __glSwFreeBufferFlag;
  // Go by the functions here, not by the slot names: swUpdateTail allocates the records and
  // swBufferUpdate frees them.
  d->sw.swUpdateTail = __glSwAllocDrawableBuffers;
  d->sw.swBufferUpdate = __glSwFreeDrawableBuffers;
  // The views stay empty until __glSwAllocDrawableBuffers has records to describe.
  d->sw.depthBuffer = GLSwDepthBuffer{};
  d->sw.stencilBuffer = GLSwStencilBuffer{};
  return 1;
}

// Releases just the small state block from __glSwInitDrawableHooks; buffer sets go through
// __glSwFreeBufferFlag. Clearing the pointer makes a second call harmless.
void __glSwFreeDrawableBlock(GLDrawable* d) {
  if (!d) return;
  freeBlock(d, d->sw.state);
  d->sw.state = nullptr;
}

// Does nothing; it gives the swHook slot a function that can be called.
void __glSwDrawableHookTrue() {}

void __glSwAllocBufferFlag(GLDrawable* d, GLDrawableBuffers* r) {
  // A set that is already attached is kept, so a repeated call neither leaks nor replaces it.
  if (!d || !r || r->swFramebuffer) return;
  auto* set = allocateRecord<SwFramebuffer>(d);
  if (!set) return;
  // The flag lives in its own zeroed block and starts at 0: the set exists, but its records are
  // not allocated yet. __glSwAllocDrawableBuffers raises it.
  set->allocated = d->window.allocateZeroed
                       ? static_cast<uint8_t*>(d->window.allocateZeroed(1, 8))
                       : nullptr;
  // A set is never attached without its flag block. __glSwAllocDrawableBuffers depends on this,
  // since it reads the flag without a null test.
  if (!set->allocated) {
    freeBlock(d, set);
    return;
  }
  set->drawable = d;
  r->swFramebuffer = set;
}

void __glSwFreeBufferFlag(GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r || !r->swFramebuffer) return;
  SwFramebuffer* set = r->swFramebuffer;
  // The order matters: the records are freed first because that step reads the flag and the
  // pointers inside the set. Then the flag block goes, and the set itself last.
  __glSwFreeDrawableBuffers(d, r);
  freeBlock(d, set->allocated);
  freeBlock(d, set);
  r->swFramebuffer = nullptr;
}

// Yields the set only while its records are allocated; a set whose flag is still 0 counts as no
// set at all.
SwFramebuffer* __glSwFramebufferOf(const GLDrawableBuffers* r) {
  SwFramebuffer* set = r ? r->swFramebuffer : nullptr;
  return set && set->allocated && *set->allocated ? set : nullptr;
}

void __glSwAllocDrawableBuffers(GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r || !r->swFramebuffer) return;
  SwFramebuffer* set = r->swFramebuffer;
  // Already allocated, so a repeated call keeps the records and their generation.
  if (*set->allocated) return;
  const DriConfig& c = d->config;
  bool ok = true;
  // Once one allocation has failed, later calls do nothing, so the sequence below needs no test
  // after each line and ok keeps the first failure.
  auto color = [&](SwColorSlot& slot, GLRegionBuffer* descriptor) {
    if (!ok) return;
    slot.descriptor = descriptor;
    slot.record = allocateRecord<SwColorBuffer>(d);
    ok = slot.record != nullptr;
  };
  color(set->front, &r->colour[kFrontDescriptor]);
  // The front has two records: set->front describes the front-left buffer, this slot the buffer a
  // window renders into. __glSwFrontBufferMode decides which of them selection uses.
  color(set->colors[kSwSecondFrontSlot], &r->colour[kRenderingDescriptor]);
  if (c.doubleBufferMode) color(set->colors[kSwBackSlot], &r->colour[kBackDescriptor]);
  if (c.stereoMode) color(set->colors[kSwRightSlot], &r->colour[kRightDescriptor]);
  // Both the flag and a positive bit count are needed; a configuration that claims a depth buffer
  // of 0 bits gets no record.
  const bool depth = c.haveDepthBuffer && c.depthBits > 0;
  const bool stencil = c.haveStencilBuffer && c.stencilBits > 0;
  if (ok && depth) {
    set->depthDescriptor = &r->depth;
    set->depth = allocateRecord<SwDepthBuffer>(d);
    ok = set->depth != nullptr;
  }
  if (ok && stencil) {
    set->stencilDescriptor = &r->stencil;
    set->stencil = allocateRecord<SwStencilBuffer>(d);
    ok = set->stencil != nullptr;
  }
  if (!ok) {
    // Everything allocated so far goes; the set stays unallocated.
    *set->allocated = 1;
    // The flag had to be raised first because this function returns at once when it is 0. It
    // passes over members that are still null and sets the flag back to 0.
    __glSwFreeDrawableBuffers(d, r);
    return;
  }
  // Initialisation starts once every allocation has succeeded. Slots the configuration does not
  // use still hold null records and are skipped.
  for (SwColorSlot* slot : {&set->front, &set->colors[0], &set->colors[1], &set->colors[2],
                            &set->colors[3], &set->colors[4], &set->colors[5], &set->colors[6]})
    if (slot->record) __glSwInitColorBuffer(slot->record, &c);
  if (set->depth) __glSwInitDepthBuffer(set->depth, &c);
  if (set->stencil) __glSwInitStencilBuffer(set->stencil, &c);
  // fetch_add returns the old value, so the first set gets 1 and 0 remains the mark of a set that
  // was never allocated, until the 32-bit counter wraps.
  set->generation = gGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
  *set->allocated = 1;
  fillPixelViews(d, set);
}

void __glSwFreeDrawableBuffers(GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r || !r->swFramebuffer) return;
  SwFramebuffer* set = r->swFramebuffer;
  // Makes a second free a no-op, and also covers a set that never got its records.
  if (!set->allocated || !*set->allocated) return;
  // The alpha table hangs on the front record alone, where __glSwBuildAlphaTable puts it, and must
  // go before the record that holds its pointer.
  if (set->front.record) freeBlock(d, set->front.record->alphaTable);
  freeBlock(d, set->front.record);
  set->front.record = nullptr;
  // These are the colour slots __glSwAllocDrawableBuffers can fill; a slot added there has to be
  // added here as well.
  for (int i : {kSwBackSlot, kSwRightSlot, kSwSecondFrontSlot}) {
    freeBlock(d, set->colors[i].record);
    set->colors[i].record = nullptr;
  }
  freeBlock(d, set->depth);
  set->depth = nullptr;
  if (set->stencil) freeBlock(d, set->stencil->testTable);  // one block holds the four tables
  freeBlock(d, set->stencil);
  set->stencil = nullptr;
  freeBlock(d, set->accum);
  set->accum = nullptr;
  freeBlock(d, set->further.record);
  set->further.record = nullptr;
  *set->allocated = 0;
  // The views describe the drawable's current buffers. Freeing some other buffer set must not wipe
  // them, while freeing the current one must, or the pixel path would keep hooks for records that
  // are gone.
  if (d->buffers == r) {
    d->sw.depthBuffer = GLSwDepthBuffer{};
    d->sw.stencilBuffer = GLSwStencilBuffer{};
  }
}

// 1 makes the callers take the set's front record as the front buffer, 0 the second front record.
// A null drawable gives 0.
int32_t __glSwFrontBufferMode(const GLDrawable* d) { return d && d->kind == 1 ? 1 : 0; }

// ---- selection ----

void __glSwSelectDrawBuffer(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  SwFramebuffer* set = rs->drawSet;
  const uint32_t buffer = gc->state.colorBuffer.drawBuffers[0];
  // Without a buffer set (no drawable, or its buffers gone) no record of an
  // earlier set may stay selected.
  if (!set) rs->drawBuffer = nullptr;
  // For GL_NONE the earlier selection stays in place; colour writes are stopped by
  // __glSwStoreNothing, which __glSwChooseFragmentFunction installs.
  if (set && buffer != GL_NONE) {
    SwColorBuffer* front = __glSwFrontBufferMode(set->drawable) == 1
                               ? set->front.record
                               : set->colors[kSwSecondFrontSlot].record;
    SwColorBuffer* back = set->colors[kSwBackSlot].record;
    // The right-hand names share the left record. Everything else goes to the back buffer,
    // including GL_LEFT and GL_FRONT_AND_BACK, whose front half is reached by
    // __glSwStoreFrontAndBack.
    if (buffer == GL_FRONT_LEFT || buffer == GL_FRONT_RIGHT || buffer == GL_FRONT)
      rs->drawBuffer = front;
    else
      rs->drawBuffer = back ? back : front;  // a single-buffered drawable has no back
  }
  // Only a named framebuffer object can be floating; the window's own framebuffer, name 0, counts
  // as fixed point.
  const bool floating = gc->drawFramebuffer && gc->drawFramebuffer->name != 0 &&
                        gc->drawFramebuffer->floatColor;
  if (uint8_t(floating) != rs->floatColorBuffer) {
    for (int k = 0; k < 4; ++k) {
      const float v = gc->state.colorBuffer.blendColor[k];
      // Fixed-point targets get the blend colour clamped to 0 .. 1: 1.5 becomes 1, -0.2 becomes 0
      // and 0.4 stays. A NaN fails both comparisons and becomes 0.
      rs->blendColor[k] = floating ? v : (v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f));
    }
    rs->floatColorBuffer = floating ? 1 : 0;
  }
}

void __glSwSelectReadBuffer(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwFramebuffer* set = rs ? rs->readSet : nullptr;
  if (!set) {
    // Without a read set, a record of an earlier set must not stay selected.
    if (rs) rs->readBuffer = nullptr;
    return;
  }
  SwColorBuffer* front = __glSwFrontBufferMode(set->drawable) == 1
                             ? set->front.record
                             : set->colors[kSwSecondFrontSlot].record;
  SwColorBuffer* back = set->colors[kSwBackSlot].record;
  switch (gc->state.colorBuffer.readBuffer) {
    case GL_BACK_LEFT:
    case GL_BACK_RIGHT:
    case GL_BACK:
    case GL_LEFT:
      // As for drawing, a single-buffered drawable falls back to its front record.
      rs->readBuffer = back ? back : front;
      break;
    case GL_FRONT_LEFT:
    case GL_FRONT_RIGHT:
    case GL_FRONT:
      rs->readBuffer = front;
      break;
    default:
      // Other values keep the current selection, and a default is chosen only when there is none.
      if (!rs->readBuffer) rs->readBuffer = back ? back : front;
      break;
  }
}

void __glSwValidateColorBuffers(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwFramebuffer* set = rs ? rs->drawSet : nullptr;
  if (!set) return;
  // Visits the slots that allocation can fill; both the record and its validate hook are optional.
  for (SwColorSlot* slot : {&set->front, &set->colors[kSwBackSlot], &set->colors[kSwRightSlot],
                            &set->colors[kSwSecondFrontSlot]})
    if (slot->record && slot->record->validate) slot->record->validate(gc, slot->record);
}

// ---- mapping ----

void __glSwMapBuffer(GLContext* gc, uint32_t format, uint32_t readSide) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  SwFramebuffer* draw = rs->drawSet;
  switch (format) {
    case GL_DEPTH_COMPONENT:
      // Depth and stencil come from the draw set whatever readSide says. Records above 16 bits are
      // accessed as 4-byte words, the others as 2-byte words.
      if (draw && draw->depth)
        mapInto(gc, draw->depthDescriptor, GL_DEPTH_COMPONENT, draw->depth,
                draw->depth->bits > 16 ? 4 : 2);
      return;
    case GL_STENCIL_INDEX:
      if (draw) mapInto(gc, draw->stencilDescriptor, GL_STENCIL_INDEX, draw->stencil, 1);
      return;
    case GL_DEPTH_STENCIL:
      // Mapped as two separate buffers, each with its own count, so unmapping must use the same
      // split.
      __glSwMapBuffer(gc, GL_DEPTH_COMPONENT, readSide);
      __glSwMapBuffer(gc, GL_STENCIL_INDEX, readSide);
      return;
    default:
      break;
  }
  SwFramebuffer* set = readSide ? rs->readSet : draw;
  SwColorBuffer* record = readSide ? rs->readBuffer : rs->drawBuffer;
  if (record)
    mapInto(gc, descriptorOf(set, record), GL_COLOR_INDEX, record, colorAccessBytes(record));
  // Drawing to both sides needs the front record mapped as well. The comparison with record avoids
  // counting one record twice when it was just mapped as the selected buffer.
  const uint32_t buffer = gc->state.colorBuffer.drawBuffers[0];
  if (!readSide && draw && (buffer == GL_LEFT || buffer == GL_FRONT_AND_BACK) &&
      draw->front.record && draw->front.record != record)
    mapInto(gc, draw->front.descriptor, GL_COLOR_INDEX, draw->front.record,
            colorAccessBytes(draw->front.record));
  // Writing to both buffers reaches the front one through its second record.
  if (!readSide && draw && buffer == GL_FRONT_AND_BACK) {
    SwColorBuffer* second = draw->colors[kSwSecondFrontSlot].record;
    // In mode 1 the front record itself is the one written, so the second record is not needed.
    if (second && second != record && __glSwFrontBufferMode(draw->drawable) != 1)
      mapInto(gc, draw->colors[kSwSecondFrontSlot].descriptor, GL_COLOR_INDEX, second,
              colorAccessBytes(second));
  }
}

void __glSwUnmapBuffer(GLContext* gc, uint32_t format, uint32_t readSide) {
  // Mirrors __glSwMapBuffer condition for condition. It works from the current selection and draw
  // buffer, so neither may change between the two calls, or one record stays mapped and another
  // loses a count it never gained.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  SwFramebuffer* draw = rs->drawSet;
  switch (format) {
    case GL_DEPTH_COMPONENT:
      if (draw) unmapFrom(gc, draw->depthDescriptor, draw->depth);
      return;
    case GL_STENCIL_INDEX:
      if (draw) unmapFrom(gc, draw->stencilDescriptor, draw->stencil);
      return;
    case GL_DEPTH_STENCIL:
      __glSwUnmapBuffer(gc, GL_DEPTH_COMPONENT, readSide);
      __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, readSide);
      return;
    default:
      break;
  }
  SwFramebuffer* set = readSide ? rs->readSet : draw;
  SwColorBuffer* record = readSide ? rs->readBuffer : rs->drawBuffer;
  if (record) unmapFrom(gc, descriptorOf(set, record), record);
  const uint32_t buffer = gc->state.colorBuffer.drawBuffers[0];
  if (!readSide && draw && (buffer == GL_LEFT || buffer == GL_FRONT_AND_BACK) &&
      draw->front.record && draw->front.record != record)
    unmapFrom(gc, draw->front.descriptor, draw->front.record);
  if (!readSide && draw && buffer == GL_FRONT_AND_BACK) {
    SwColorBuffer* second = draw->colors[kSwSecondFrontSlot].record;
    if (second && second != record && __glSwFrontBufferMode(draw->drawable) != 1)
      unmapFrom(gc, draw->colors[kSwSecondFrontSlot].descriptor, second);
  }
}
