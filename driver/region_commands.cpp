// The buffer-region commands and glAddSwapHintRectWIN (desktop GL). A region
// saves a rectangle of one buffer of the draw drawable (front, back, depth or
// stencil) and draws it back later; the drawable keeps its regions in a list
// made for its first region and freed with it. The device copies the pixels.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "api_gen/gl_types.h"
#include "driver/context.h"
#include "driver/exports.h"
#include "driver/gl_drawable.h"
#include "driver/hwdrawable.h"
#include "driver/imports.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"

namespace {

constexpr GLuint kNoRegion = 0xFFFFFFFFu;
constexpr uint32_t kRegionTypes = 4;  // front, back, depth, stencil

GLRegionList* newRegionList() {
  auto* list = static_cast<GLRegionList*>(__driImports.calloc(nullptr, 1, sizeof(GLRegionList)));
  if (!list) return nullptr;
  list->head = &list->headNode;
  list->end = &list->endNode;
  list->endNode.next = &list->endNode;
  list->headNode.next = &list->endNode;
  return list;
}

// The search stops at the end node, a null link or a node linked to itself.
GLBufferRegion* findRegion(GLRegionList* list, GLuint id) {
  if (!list) return nullptr;
  for (GLBufferRegion* r = list->head->next; r && r != list->end && r->next != r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

void unlinkAndFree(GLRegionList* list, GLBufferRegion* region) {
  for (GLBufferRegion* p = list->head; p && p != list->end; p = p->next) {
    if (p->next == region) {
      p->next = region->next;
      break;
    }
  }
  __driImports.free(nullptr, region);
}

// The buffer of the draw drawable that a region type saves; stencil takes
// the depth buffer's size and format with the stencil buffer's surface.
struct Source {
  int32_t width, height, format;
  void* surface;
};
bool sourceOf(GLContext* gc, uint32_t type, Source* out) {
  GLDrawableBuffers* b = gc->drawBuffer;
  if (!b) return false;
  const GLRegionBuffer* d = nullptr;
  switch (type) {
    case 0:
      d = (gc->contextFlags & kGLFlagFrontRendering) ? &b->colour[kGLDrawableColourBuffers]
                                                     : &b->colour[0];
      break;
    case 1: d = &b->colour[2]; break;
    default: d = &b->depth; break;
  }
  *out = {d->width, d->height, d->bitsPerPixel, type == 3 ? b->stencil.surface : d->surface};
  return true;
}

void fillSlot(GLRegionBufferEntry* e, const Source& s) {
  e->width = uint32_t(std::max(s.width, 0));
  e->height = uint32_t(std::max(s.height, 0));
  e->bitsPerPixel = uint32_t(std::max(s.format, 0));
  e->source = s.surface;
}

bool sameSize(const GLRegionBufferEntry& e, const Source& s) {
  return int64_t(e.width) == s.width && int64_t(e.height) == s.height;
}

uint32_t typeOf(const GLBufferRegion* r) {
  for (uint32_t t = 0; t < kRegionTypes; ++t)
    if (r->mask & (1u << t)) return t;
  return 0;
}

// Sums in 64 bits and clamps back, so extreme rectangles cannot overflow.
int32_t clamped(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A rectangle in rows from the top, clipped to the slot's size.
GLRegionRect clip(int32_t x, int32_t y, int32_t width, int32_t height, int32_t frameHeight,
                  const GLRegionBufferEntry& e) {
  const int32_t w = clamped(e.width), h = clamped(e.height);
  return GLRegionRect{std::max(x, 0), std::max(clamped(int64_t{frameHeight} - y - height), 0),
                      std::min(clamped(int64_t{x} + width), w),
                      std::min(clamped(int64_t{frameHeight} - y), h)};
}

bool nonEmpty(const GLRegionRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

GLRegionList* regionList(GLContext* gc) {
  return gc->drawDrawable ? gc->drawDrawable->regionList : nullptr;
}

}  // namespace

void __glFreeRegionList(GLDrawable* drawable) {
  if (!drawable || !drawable->regionList) return;
  GLRegionList* list = drawable->regionList;
  for (GLBufferRegion* r = list->head->next; r && r != list->end && r->next != r;) {
    GLBufferRegion* next = r->next;
    __glQ7ExcFreeBufferRegionBuffers(nullptr, drawable->device, r);
    __driImports.free(nullptr, r);
    r = next;
  }
  __driImports.free(nullptr, list);
  drawable->regionList = nullptr;
}

GLuint __glim_NewBufferRegion(GLenum type) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return kNoRegion;
  __glFlushHeldGeometry(gc);
  if (type >= kRegionTypes) return kNoRegion;
  GLDrawable* d = gc->drawDrawable;
  Source source;
  if (!d || !sourceOf(gc, type, &source)) return kNoRegion;
  if (!d->regionList && !(d->regionList = newRegionList())) {
    __glSetError(GL_OUT_OF_MEMORY);
    return kNoRegion;
  }
  GLRegionList* list = d->regionList;
  auto* region = static_cast<GLBufferRegion*>(__driImports.calloc(nullptr, 1, sizeof(GLBufferRegion)));
  if (!region) {
    __glSetError(GL_OUT_OF_MEMORY);
    return kNoRegion;
  }
  region->id = ++list->count;
  region->next = list->head->next;
  list->head->next = region;
  region->mask = 1u << type;
  fillSlot(&region->buffers[type], source);
  if (__glDeviceCall<kDevNewBufferRegion>(gc, region)) return region->id;
  unlinkAndFree(list, region);
  return kNoRegion;
}

void __glim_DeleteBufferRegion(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLRegionList* list = regionList(gc);
  GLBufferRegion* region = findRegion(list, id);
  if (!region) return;
  __glDeviceCall<kDevDeleteBufferRegion>(gc, region);
  unlinkAndFree(list, region);
}

GLuint __glim_BufferRegionEnabled() { return 1; }

void __glim_ReadBufferRegion(GLuint id, GLint x, GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  GLRegionList* list = regionList(gc);
  GLBufferRegion* region = findRegion(list, id);
  if (!region) return;
  __glFlushHeldGeometry(gc);
  const uint32_t type = typeOf(region);
  Source source;
  if (!sourceOf(gc, type, &source)) return;
  GLRegionBufferEntry& e = region->buffers[type];
  if (!sameSize(e, source)) {
    // The buffer changed size: the region's copy is made again at the new size.
    fillSlot(&e, source);
    __glDeviceCall<kDevDeleteBufferRegion>(gc, region);
    if (!__glDeviceCall<kDevNewBufferRegion>(gc, region)) {
      unlinkAndFree(list, region);
      return;
    }
  }
  const GLRegionRect r = clip(x, y, width, height, gc->drawBuffer->height, e);
  if (nonEmpty(r)) __glDeviceCall<kDevReadBufferRegion>(gc, &r, &r, region);
}

void __glim_DrawBufferRegion(GLuint id, GLint x, GLint y, GLsizei width, GLsizei height,
                             GLint xDest, GLint yDest) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  GLBufferRegion* region = findRegion(regionList(gc), id);
  if (!region) return;
  __glFlushHeldGeometry(gc);
  const uint32_t type = typeOf(region);
  Source source;
  if (!sourceOf(gc, type, &source)) return;
  const GLRegionBufferEntry& e = region->buffers[type];
  // A resized buffer no longer matches the saved copy until it is read again.
  if (!sameSize(e, source)) return;
  const int32_t frameHeight = gc->drawBuffer->height;
  const GLRegionRect from = clip(x, y, width, height, frameHeight, e);
  const GLRegionRect to = clip(xDest, yDest, width, height, frameHeight, e);
  if (nonEmpty(from) && nonEmpty(to)) __glDeviceCall<kDevDrawBufferRegion>(gc, &from, &to, region);
}

void __glim_AddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLDrawable* d = gc->drawDrawable;
  if (!gc->config.doubleBufferMode || !d || !d->addSwapHintRect) return;
  GLSwapHintList* hints = d->addSwapHintRect(d, x, y, width, height);
  if (hints && d->setSwapHintRects) d->setSwapHintRects(d, hints->rects, hints->count);
}
