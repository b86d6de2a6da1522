// The context exports that are neither lifetime nor version operations: the
// drawable-configuration refresh, the context-flag and vertex-cache switches,
// the buffer regions and the operations forwarded to the device.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "driver/context.h"
#include "driver/exports.h"
#include "driver/gl_drawable.h"
#include "driver/imports.h"
#include "gl_gen/entries.h"
#include "gl/core_state.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"

namespace {

constexpr uint32_t kFlagVertexCacheFrame = 1u << 3;

// The slot is a template argument, so each export below binds to its device entry at compile time
// and hands back the device's result unchanged.
template <GLDeviceSlot S>
uint32_t forward(GLContext* gc, void* request) {
  return __glDeviceCall<S>(gc, request);
}

// The state is read again for the second test. If flushing the list geometry leaves vertices
// pending, the same call flushes those too.
void flushPendingGeometry(GLContext* gc) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
}

// Regions belong to the drawable bound for drawing, not to the context. An id is therefore looked
// up in the current drawable's list, and without a drawable there is no list at all.
GLRegionList* regionList(GLContext* gc) {
  return gc->drawDrawable ? gc->drawDrawable->regionList : nullptr;
}

// The search stops at the end node, a null link or a node that links to
// itself, so a damaged list cannot loop.
GLBufferRegion* findRegion(GLRegionList* list, uint32_t id) {
  if (!list || !list->head) return nullptr;
  // The head node is a sentinel and holds no region, so the search starts at its successor.
  for (GLBufferRegion* r = list->head->next; r && r != list->end && r->next != r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

void unlinkRegion(GLRegionList* list, GLBufferRegion* region) {
  // Starting at the head gives even the newest region a predecessor to patch. A region that is not
  // in the list leaves it unchanged. Call this before freeRegion, since it reads region->next.
  for (GLBufferRegion* p = list->head; p && p != list->end; p = p->next) {
    if (p->next == region) {
      p->next = region->next;
      return;
    }
  }
}

// Regions are allocated with the loader's malloc import, so they have to go back through the
// matching free import.
void freeRegion(GLBufferRegion* region) {
  if (__driImports.free) __driImports.free(nullptr, region);
}

bool hasStencil(GLContext* gc) {
  return gc->drawDrawable && gc->drawDrawable->config.stencilBits > 0;
}

// The draw buffer record's descriptor that a mask bit saves; null when the
// context holds no draw buffer record.
const GLRegionBuffer* descriptorOf(GLContext* gc, uint32_t bit) {
  GLDrawableBuffers* b = gc->drawBuffer;
  if (!b) return nullptr;
  switch (bit) {
    // With front rendering on, bit 0 means the entry at index kGLDrawableColourBuffers; otherwise
    // it means colour[0]. The choice is made at each call, so a region can meet a different
    // descriptor later than the one it was created from.
    case 0: return (gc->contextFlags & kGLFlagFrontRendering) ? &b->colour[kGLDrawableColourBuffers] : &b->colour[0];
    case 1: return &b->colour[2];
    case 2: return &b->depth;
    default: return &b->stencil;
  }
}

// The recorded width and height are what the read and draw exports later compare with the live
// descriptor to notice a resize.
void fillEntry(GLRegionBufferEntry* e, const GLRegionBuffer* d) {
  e->width = static_cast<uint32_t>(d->width);
  e->height = static_cast<uint32_t>(d->height);
  e->bitsPerPixel = static_cast<uint32_t>(d->bitsPerPixel);
  e->source = d->format;
}

// Index of the highest buffer the region saves.
uint32_t lastBuffer(uint32_t mask) {
  // A mask of 0b0101 has bits 0 and 2 set and gives 2. A mask without bits gives 0, the same
  // answer as bit 0 alone.
  uint32_t last = 0;
  for (uint32_t bit = 0; bit < kGLRegionBufferCount; ++bit)
    if (mask & (1u << bit)) last = bit;
  return last;
}

// The upper edges are exclusive, so equal edges already mean an empty rectangle.
bool emptyRect(const GLRegionRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// Sums in 64 bits and clamps back, so extreme rectangles from the
// application cannot overflow.
int32_t clampSum(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Turns a rectangle with a bottom-left origin into top-down edges and clips it to the buffer. With
// a frame and buffer height of 100, y = 10 and height = 20 give y0 = 70 and y1 = 90. With x = -5
// and width = 20, x0 is clipped to 0 and x1 is 15. A rectangle wholly outside comes back with
// crossed or equal edges, which emptyRect detects.
GLRegionRect regionRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t frameHeight,
                        int32_t bufferWidth, int32_t bufferHeight) {
  GLRegionRect r;
  r.x0 = std::max(x, 0);
  r.y0 = std::max(clampSum(int64_t{frameHeight} - y - height), 0);
  r.x1 = std::min(clampSum(int64_t{x} + width), bufferWidth);
  r.y1 = std::min(clampSum(int64_t{frameHeight} - y), bufferHeight);
  return r;
}

}  // namespace

void __glSetContextFlags(GLContext* gc, uint32_t flags, uint8_t enable) {
  __glSetDrawableFlags(gc, flags);
  // The enable argument matters only when this bit is set; other flags have been fully handled by
  // the call above.
  if (!(flags & kFlagVertexCacheFrame)) return;
  if (!enable) {
    __glSetDrawableFlags(gc, kGLDrawableVertexCacheThreads);
    return;
  }
  // The per-frame step; the vertex cache stays off in this driver, so only
  // the vertex batch is reset.
  __glResetVertexBatch(gc, gc->vertexCacheRecord);
}

// Mode 0 is just recorded. Another mode also clears the three cache switches, puts the vertex
// slots and Begin back on their ordinary entries, and then destroys the cache. The dispatch
// changes come before the destruction, so later calls no longer depend on it.
void __glSetVertexCacheMode(GLContext* gc, uint32_t mode) {
  gc->vertexCacheMode = mode;
  if (mode == 0) return;
  gc->vertexCacheEnable = 0;
  gc->vertexCacheRecord = 0;
  gc->vertexCacheActive = 0;
  __glSetVertexSlots(gc->insideBlock.slots);
  __glDispatchSet<kSlotBegin>(&gc->outsideBlock, &__glim_Begin);
  __glVertexCacheDestroy(gc);
}

void __glRefreshDrawableConfig(GLContext* gc) {
  if (gc->drawDrawable) {
    gc->config = gc->drawDrawable->config;
    // Derived from the config copied on the line above, so the two must stay in this order.
    gc->configIndexBits = __glConfigIndexBits(gc->config);
  }
  __glDeviceCall<kDevCheckPresentStatus>(gc);
  __glSwDeviceCall<kDevCheckPresentStatus>(gc);
  // The new config can affect state derived from the old one, so everything is marked for
  // revalidation, and the bumped counters below show that the framebuffers changed.
  __glMarkAllDirty(gc);
  if (gc->drawFramebuffer) ++gc->drawFramebuffer->changeCounter;
  // When one framebuffer is bound for both drawing and reading, the test keeps its counter from
  // advancing twice for a single refresh.
  if (gc->readFramebuffer && gc->readFramebuffer != gc->drawFramebuffer)
    ++gc->readFramebuffer->changeCounter;
}

// Despite the parameter's name, the pointer is passed on to the device along with the flag.
uint32_t __glExportDeviceHook187(GLContext* gc, void* ignored, uint32_t flag) {
  return __glDeviceCall<kDevGetSwapInterval>(gc, ignored, flag);
}

// Returns the new region's id, or 0 on failure. The region is linked into the list before the
// device is asked for storage, so a device failure has to undo both the link and the allocation.
uint32_t __glExportNewBufferRegion(GLContext* gc, uint32_t mask) {
  flushPendingGeometry(gc);
  GLRegionList* list = regionList(gc);
  if (!list || !list->head || !gc->drawBuffer) return 0;
  // At least one of the four low mask bits must be set, otherwise there is no buffer to save.
  if ((mask & 0xF) == 0 || !__driImports.malloc) return 0;

  auto* region = static_cast<GLBufferRegion*>(__driImports.malloc(nullptr, sizeof(GLBufferRegion)));
  if (!region) return 0;
  *region = GLBufferRegion{};
  // The counter is raised before use and is not lowered on deletion, so with a count of 4 the next
  // region gets id 5 even if earlier ones are gone.
  region->id = ++list->count;
  region->next = list->head->next;
  list->head->next = region;
  region->mask = mask;
  for (uint32_t bit = 0; bit < kGLRegionBufferCount; ++bit) {
    if (!(mask & (1u << bit))) continue;
    // A stencil request on a drawable without stencil bits is dropped from the region's mask
    // rather than failing the call, so later loops skip that buffer.
    if (bit == 3 && !hasStencil(gc)) {
      region->mask &= ~kGLRegionStencil;
      continue;
    }
    // The descriptor cannot be null here, because the draw buffer record was checked before the
    // allocation.
    fillEntry(&region->buffers[bit], descriptorOf(gc, bit));
  }

  if (__glDeviceCall<kDevNewBufferRegion>(gc, region)) return region->id;
  unlinkRegion(list, region);
  freeRegion(region);
  return 0;
}

void __glExportDeleteBufferRegion(GLContext* gc, uint32_t id) {
  flushPendingGeometry(gc);
  GLRegionList* list = regionList(gc);
  GLBufferRegion* region = findRegion(list, id);
  if (!region) return;
  // The device gets the region while its memory is still valid; unlinking and freeing follow.
  __glDeviceCall<kDevDeleteBufferRegion>(gc, region);
  unlinkRegion(list, region);
  freeRegion(region);
}

uint32_t __glExportReadBufferRegion(GLContext* gc, uint32_t id, int32_t x, int32_t y,
                                    int32_t width, int32_t height) {
  GLRegionList* list = regionList(gc);
  GLBufferRegion* region = findRegion(list, id);
  if (!region || !gc->drawBuffer) return 0;
  // Geometry still queued has to reach the device first, or the saved pixels would lack it.
  flushPendingGeometry(gc);

  bool changed = false;
  for (uint32_t bit = 0; bit < kGLRegionBufferCount; ++bit) {
    if (!(region->mask & (1u << bit))) continue;
    const GLRegionBuffer* d = descriptorOf(gc, bit);
    GLRegionBufferEntry& e = region->buffers[bit];
    // The buffer was resized since the region was made or last read. The entry takes the new size
    // here, and the device storage is rebuilt once after the loop, however many buffers changed.
    if (e.width != static_cast<uint32_t>(d->width) || e.height != static_cast<uint32_t>(d->height)) {
      e.width = static_cast<uint32_t>(d->width);
      e.height = static_cast<uint32_t>(d->height);
      e.bitsPerPixel = static_cast<uint32_t>(d->bitsPerPixel);
      changed = true;
    }
  }
  if (changed) {
    __glDeviceCall<kDevDeleteBufferRegion>(gc, region);
    // If the rebuild fails, the region is removed altogether and its id no longer finds anything.
    if (!__glDeviceCall<kDevNewBufferRegion>(gc, region)) {
      unlinkRegion(list, region);
      freeRegion(region);
      return 0;
    }
  }

  const GLRegionBufferEntry& last = region->buffers[lastBuffer(region->mask)];
  const GLRegionRect rect =
      regionRect(x, y, width, height, gc->drawBuffer->height, static_cast<int32_t>(last.width),
                 static_cast<int32_t>(last.height));
  if (emptyRect(rect)) return 0;
  // The same rectangle serves as both destination and source, so pixels are saved at the position
  // they have in the frame.
  __glDeviceCall<kDevReadBufferRegion>(gc, &rect, &rect, region);
  return 1;
}

uint32_t __glExportDrawBufferRegion(GLContext* gc, uint32_t id, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t xDest, int32_t yDest) {
  GLRegionList* list = regionList(gc);
  GLBufferRegion* region = findRegion(list, id);
  if (!region || !gc->drawBuffer) return 0;
  flushPendingGeometry(gc);

  for (uint32_t bit = 0; bit < kGLRegionBufferCount; ++bit) {
    if (!(region->mask & (1u << bit))) continue;
    const GLRegionBuffer* d = descriptorOf(gc, bit);
    const GLRegionBufferEntry& e = region->buffers[bit];
    // Unlike a read, a restore does not rebuild the storage: the saved pixels have the old size,
    // and new storage would not contain them. The call fails until the region is read again.
    if (e.width != static_cast<uint32_t>(d->width) || e.height != static_cast<uint32_t>(d->height))
      return 0;
  }

  const GLRegionBufferEntry& last = region->buffers[lastBuffer(region->mask)];
  const auto w = static_cast<int32_t>(last.width);
  const auto hb = static_cast<int32_t>(last.height);
  const GLRegionRect destination =
      regionRect(xDest, yDest, width, height, gc->drawBuffer->height, w, hb);
  // The source is flipped with the drawable's height, the destination with the draw buffer
  // record's. The drawable is known to exist, since the region was found through its list.
  const GLRegionRect source = regionRect(x, y, width, height, gc->drawDrawable->height, w, hb);
  if (emptyRect(destination) || emptyRect(source)) return 0;
  __glDeviceCall<kDevDrawBufferRegion>(gc, &destination, &source, region);
  return 1;
}

// This and the exports after it differ only in the device slot they name; the request passes
// through unexamined.
uint32_t __glExportInteropDeviceInfo(GLContext* gc, void* request) {
  return forward<kDevInteropGetDeviceInfo>(gc, request);
}
uint32_t __glExportInteropGetBuffer(GLContext* gc, void* request) {
  return forward<kDevInteropGetBuffer>(gc, request);
}
uint32_t __glExportInteropGetTexture(GLContext* gc, void* request) {
  return forward<kDevInteropGetTexture>(gc, request);
}
uint32_t __glExportInteropGetRenderbuffer(GLContext* gc, void* request) {
  return forward<kDevInteropGetRenderbuffer>(gc, request);
}
uint32_t __glExportInteropScreenInfo(GLContext* gc, void* request) {
  return forward<kDevInteropGetScreenInfo>(gc, request);
}
uint32_t __glExportInteropGetTextureImage(GLContext* gc, void* request) {
  return forward<kDevInteropGetTextureImage>(gc, request);
}
uint32_t __glExportInteropHook219(GLContext* gc, void* request) {
  return forward<kDevEmptyHook219>(gc, request);
}
uint32_t __glExportInteropReleaseTexture(GLContext* gc, void* request) {
  return forward<kDevInteropReleaseTexture>(gc, request);
}
