// A bare context with the software rasteriser and a drawable whose buffers
// live in test memory: the device table's map and unmap slots hand out that
// memory and count the calls, and the allocation callbacks can be made to
// fail from a given call on.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "softrender/softrender.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_state.h"

namespace swtest {

// Allocation through counted callbacks; failAt = n makes the n-th and every
// later allocation fail (0: none fails).
struct Allocations {
  // Counts every request, failed ones included, and is shared by the malloc and calloc paths of
  // both the context and the drawable.
  int calls = 0;
  int failAt = 0;
  // Rises only when a block is really handed out and falls on each non-null free, so a leak shows
  // as a value above zero.
  int live = 0;
};
inline Allocations gAlloc;

// The counter is raised before the check: with failAt = 3, calls 1 and 2 succeed and call 3 and
// all later ones return null.
inline void* countedMalloc(size_t n) {
  ++gAlloc.calls;
  if (gAlloc.failAt && gAlloc.calls >= gAlloc.failAt) return nullptr;
  // A request for zero bytes still gets a one-byte block, because malloc(0) may return null and
  // callers would take that for a failure.
  void* p = malloc(n ? n : 1);
  if (p) ++gAlloc.live;
  return p;
}
inline void* countedCalloc(size_t count, size_t size) {
  ++gAlloc.calls;
  if (gAlloc.failAt && gAlloc.calls >= gAlloc.failAt) return nullptr;
  void* p = calloc(count ? count : 1, size ? size : 1);
  if (p) ++gAlloc.live;
  return p;
}
inline void countedFree(void* p) {
  if (!p) return;
  --gAlloc.live;
  free(p);
}
// The context's callbacks carry a leading argument that the drawable's lack. These adapters drop
// it, so both kinds of allocation land in the same counters.
inline void* importMalloc(void*, size_t n) { return countedMalloc(n); }
inline void* importCalloc(void*, size_t c, size_t s) { return countedCalloc(c, s); }
inline void importFree(void*, void* p) { countedFree(p); }

// One mapped buffer's memory and the map and unmap calls it saw.
struct Surface {
  std::vector<uint8_t> bytes;
  uint32_t pitch = 0;
  int maps = 0, unmaps = 0;
  uint32_t lastKind = 0;
};
// The slots below are plain functions with no user pointer, so they reach the current fixture's
// memory through this global. Only one fixture may be alive at a time: a second would redirect the
// first, and its destructor would leave both without surfaces.
inline std::map<const GLRegionBuffer*, Surface>* gSurfaces = nullptr;

// A buffer without a surface yields a null pointer and leaves *pitch as it was. The pointer handed
// out is the vector's own storage, so bytes must not be resized while a mapping is in use.
inline void mapSlot(GLContext*, GLRegionBuffer* d, uint32_t kind, void** p, uint32_t* pitch) {
  *p = nullptr;
  if (!gSurfaces) return;
  auto it = gSurfaces->find(d);
  if (it == gSurfaces->end()) return;
  ++it->second.maps;
  it->second.lastKind = kind;
  *p = it->second.bytes.data();
  *pitch = it->second.pitch;
}
inline void unmapSlot(GLContext*, GLRegionBuffer* d) {
  if (!gSurfaces) return;
  auto it = gSurfaces->find(d);
  if (it != gSurfaces->end()) ++it->second.unmaps;
}

struct Layout {
  int32_t width = 8, height = 8;
  int32_t rgbBits = 32;
  uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  int32_t alphaBits = 8;
  int32_t redBits = 8, greenBits = 8, blueBits = 8;
  int32_t depthBits = 24;
  int32_t stencilBits = 8;
  bool doubleBuffered = true;
  int32_t kind = 0;  // 0 window, 1 pixmap
  // Rounds up to whole bytes: 16 bits give 23 / 8 = 2, and 15 bits would also give 2.
  int32_t bytesPerPixel() const { return (rgbBits + 7) / 8; }
};

// Colour only: the depth and stencil sizes and the double buffering keep their defaults. The alpha
// mask and alpha bits are both cleared so that they agree.
inline Layout rgb565() {
  Layout l;
  l.rgbBits = 16;
  l.masks[0] = 0xF800;
  l.masks[1] = 0x07E0;
  l.masks[2] = 0x001F;
  l.masks[3] = 0;
  l.alphaBits = 0;
  l.redBits = 5, l.greenBits = 6, l.blueBits = 5;
  return l;
}

// Owns the context, the drawable and its buffer records. The usual order is construct, change
// state through gc(), attach(), validateAll(), mapDraw(), draw, unmapDraw().
class SwFixture {
 public:
  explicit SwFixture(const Layout& layout = Layout{}) : layout_(layout) {
    // Clears the counters, so a test has to set failAt after constructing the fixture.
    gAlloc = Allocations{};
    gSurfaces = &surfaces_;
    // Plain calloc keeps the fixture's own blocks out of the counters and beyond the reach of
    // failAt. The zero fill also means that only state with a non-zero default needs setting
    // below.
    gc_ = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    gc_->imports.malloc = importMalloc;
    gc_->imports.calloc = importCalloc;
    gc_->imports.free = importFree;
    __glDeviceStore<kDevMapDrawableBuffer>(gc_->deviceTable, &mapSlot);
    __glDeviceStore<kDevUnmapDrawableBuffer>(gc_->deviceTable, &unmapSlot);
    // Zero is not a valid comparison function, blend equation or shade model, so these enums need
    // real values before anything validates the state.
    GLCoreState& s = gc_->state;
    for (auto& m : s.colorBuffer.colorMasks) m[0] = m[1] = m[2] = m[3] = 1;
    s.colorBuffer.drawBuffers[0] = layout.doubleBuffered ? GL_BACK : GL_FRONT;
    s.colorBuffer.readBuffer = s.colorBuffer.drawBuffers[0];
    s.colorBuffer.blendSrcRGB = s.colorBuffer.blendSrcAlpha = GL_ONE;
    s.colorBuffer.blendDstRGB = s.colorBuffer.blendDstAlpha = GL_ZERO;
    s.colorBuffer.blendEquationRGB = s.colorBuffer.blendEquationAlpha = GL_FUNC_ADD;
    s.colorBuffer.alphaFunc = GL_ALWAYS;
    s.colorBuffer.logicOpMode = GL_COPY;
    s.colorBuffer.clampFragmentColor = GL_FIXED_ONLY;
    s.depth.depthFunc = GL_LESS;
    s.depth.depthWriteMask = 1;
    for (GLStencilFace& f : s.stencil.stencilEffective) {
      f.func = GL_ALWAYS;
      f.valueMask = f.writeMask = 0xFF;
      f.failOp = f.depthFailOp = f.depthPassOp = GL_KEEP;
    }
    s.lighting.shadeModel = GL_SMOOTH;
    s.fog.mode = GL_EXP;
    s.fog.density = 1.0f;
    s.fog.end = 1.0f;
    s.viewport.viewport[2] = layout.width;
    s.viewport.viewport[3] = layout.height;
    gc_->renderMode = GL_RENDER;
    // Comes after the imports, device slots and state, so whatever it reads from them is already
    // in place.
    __glSwCreateRasterizer(gc_);

    drawable_ = static_cast<GLDrawable*>(calloc(1, sizeof(GLDrawable)));
    GLDrawable* d = drawable_;
    d->window.allocate = countedMalloc;
    d->window.allocateZeroed = countedCalloc;
    d->window.free = countedFree;
    d->kind = layout.kind;
    d->windowFlag = 1;
    d->width = layout.width;
    d->height = layout.height;
    DriConfig& c = d->config;
    c.rgbMode = 1;
    c.doubleBufferMode = layout.doubleBuffered;
    c.rgbBits = layout.rgbBits;
    c.redMask = layout.masks[0], c.greenMask = layout.masks[1];
    c.blueMask = layout.masks[2], c.alphaMask = layout.masks[3];
    c.redBits = layout.redBits, c.greenBits = layout.greenBits, c.blueBits = layout.blueBits;
    c.alphaBits = layout.alphaBits;
    c.haveDepthBuffer = layout.depthBits > 0;
    c.depthBits = layout.depthBits;
    c.haveStencilBuffer = layout.stencilBits > 0;
    c.stencilBits = layout.stencilBits;
    gc_->config = c;
    // The records' addresses are the keys of surfaces_, so this block has to stay put for the
    // fixture's whole life.
    records_ = static_cast<GLDrawableBuffers*>(calloc(1, sizeof(GLDrawableBuffers)));
    describe();
  }

  ~SwFixture() {
    if (drawable_) {
      // The hooks are still null from calloc if attach() was not run. The buffer set goes first,
      // while the drawable and the records it is passed still exist.
      if (drawable_->sw.swBufferFree) drawable_->sw.swBufferFree(drawable_, records_);
      if (drawable_->sw.swDestroy) drawable_->sw.swDestroy(drawable_);
    }
    __glSwDestroy(gc_);
    free(records_);
    free(drawable_);
    free(gc_);
    gSurfaces = nullptr;
    // The counters are cleared here too, so gAlloc.live has to be read before the fixture goes out
    // of scope.
    gAlloc = Allocations{};
  }

  // Installs the hooks, builds the buffer set and binds it.
  bool attach() {
    GLDrawable* d = drawable_;
    if (!__glSwInitDrawableHooks(d)) return false;
    d->sw.swBufferCreated(d, records_);
    d->sw.swUpdateTail(d, records_);
    // The drawable and its records are bound for both drawing and reading before __glSwMakeCurrent
    // is given the context.
    gc_->drawDrawable = gc_->readDrawable = d;
    gc_->drawBuffer = gc_->readBuffer = records_;
    __glSwMakeCurrent(gc_);
    // The hooks' results are not looked at one by one; a missing buffer set is what reports a
    // failed build.
    return __glSwFramebufferOf(records_) != nullptr;
  }

  // Marks every word of the accumulated block and validates.
  void validateAll() {
    GLDirtyState& a = gc_->state.accumulatedDirty;
    for (int w = 33; w < 40; ++w) a.words[w] = ~0u;
    a.words[kGLDirtySummaryWord] = ~0u;
    __glSwValidateState(gc_);
  }
  // Sets the group's word and its bit in the summary word together, but does not validate; the
  // caller still has to do that.
  void markFragment(uint32_t bits) {
    gc_->state.accumulatedDirty.words[kGLDirtyFragment] |= bits;
    gc_->state.accumulatedDirty.words[kGLDirtySummaryWord] |= kGLSummaryFragment;
  }

  GLContext* gc() { return gc_; }
  SwRasterStateRecord* rs() { return __glSwState(gc_); }
  SwFramebuffer* set() { return __glSwFramebufferOf(records_); }
  GLDrawable* drawable() { return drawable_; }
  GLDrawableBuffers* records() { return records_; }
  // Looking up a buffer that describe() skipped, such as depth with depthBits = 0, adds an empty
  // surface whose bytes must not be indexed.
  Surface& surface(const GLRegionBuffer* d) { return surfaces_[d]; }
  Surface& back() { return surfaces_[&records_->colour[2]]; }
  Surface& front() { return surfaces_[&records_->colour[0]]; }
  Surface& secondFront() { return surfaces_[&records_->colour[kGLDrawableColourBuffers]]; }

  void mapDraw() { __glSwMapBuffer(gc_, GL_RGBA, 0); }
  void unmapDraw() { __glSwUnmapBuffer(gc_, GL_RGBA, 0); }

  // y counts rows in memory order. In the default layout the pitch is 40, so pixel (3, 2) starts
  // at byte 2 * 40 + 12 = 92.
  uint32_t pixel32(Surface& s, int x, int y) {
    uint32_t w;
    memcpy(&w, s.bytes.data() + size_t(y) * s.pitch + 4 * x, 4);
    return w;
  }
  uint16_t pixel16(Surface& s, int x, int y) {
    uint16_t w;
    memcpy(&w, s.bytes.data() + size_t(y) * s.pitch + 2 * x, 2);
    return w;
  }

 private:
  void describe() {
    const Layout& l = layout_;
    auto fill = [&](GLRegionBuffer& b, int32_t bits, int32_t bytes) {
      b.width = l.width;
      b.height = l.height;
      b.bitsPerPixel = bits;
      b.bytesPerPixel = bytes;
      Surface& s = surfaces_[&b];
      // With a width of 8 this gives 40 bytes for 32-bit pixels and 24 for 16-bit ones, so code
      // that assumes pitch = width * bytes goes wrong visibly.
      s.pitch = uint32_t(l.width * bytes + 8);  // rows padded past the pixels
      // All buffers start at zero, depth included, so GL_LESS fails everywhere until a test stores
      // a larger depth.
      s.bytes.assign(size_t(s.pitch) * l.height, 0);
    };
    for (int i : {0, 1, 2, int(kGLDrawableColourBuffers)})
      fill(records_->colour[i], l.rgbBits, l.bytesPerPixel());
    // Depths above 16 bits occupy a 4-byte word, so 24-bit depth has a spare top byte.
    if (l.depthBits) fill(records_->depth, l.depthBits, l.depthBits > 16 ? 4 : 2);
    if (l.stencilBits) fill(records_->stencil, 8, 1);
  }

  Layout layout_;
  // Map nodes do not move on insertion, so a Surface& taken earlier stays valid when another is
  // looked up.
  std::map<const GLRegionBuffer*, Surface> surfaces_;
  GLContext* gc_ = nullptr;
  GLDrawable* drawable_ = nullptr;
  GLDrawableBuffers* records_ = nullptr;
};

// Colours are passed on unscaled; with 8-bit channels a red of 200 is expected to read back as
// 200. Fields not set here are zero.
inline SwFragment fragment(int32_t x, int32_t y, float r, float g, float b, float a,
                           uint32_t z = 0) {
  SwFragment f{};
  f.x = x;
  f.y = y;
  f.z = z;
  f.color[0] = r, f.color[1] = g, f.color[2] = b, f.color[3] = a;
  return f;
}

}  // namespace swtest
