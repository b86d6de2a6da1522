// The software rasteriser's device functions: creation and destruction of
// its state, the 21 slots of its set, the lazy derived-state update and the
// scale factors and component scale tables that follow the drawable.
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstring>

#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/texture_records.h"
#include "pixel/stages_framebuffer.h"
#include "softrender/softrender.h"
#include "softrender/sw_blend.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_stream.h"
#include "softrender/sw_clip.h"
#include "softrender/sw_span.h"
#include "softrender/sw_pixels.h"
#include "softrender/sw_state.h"
#include "softrender/sw_texture.h"

namespace {

// A NaN fails both comparisons and comes out as 0, so the result lies between 0 and 1 for every
// input.
float clamp01(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// With clamp false the components pass through unchanged, so values below 0 or above 1 survive.
// The derived colour copies below rely on this when fragment colours are not clamped.
void copyColor(float* dst, const float* src, bool clamp) {
  for (int k = 0; k < 4; ++k) dst[k] = clamp ? clamp01(src[k]) : src[k];
}

// The GL pattern holds each row as four bytes with the first column in the
// highest bit of the first byte; the span stages want bit k of the row word
// for column k.
void copyStipple(uint32_t* rows, const uint8_t* pattern) {
  for (int r = 0; r < 32; ++r) {
    uint32_t word = 0;
    // Worked row: the bytes 0x80, 0, 0, 0x01 give 0x80000001. The first byte matches at b = 0, i =
    // 0 and sets bit 0; the last matches at b = 3, i = 7 and sets bit 31.
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 8; ++i)
        if (pattern[4 * r + b] & (0x80u >> i)) word |= 1u << (8 * b + i);
    rows[r] = word;
  }
}

// Name 0 is the window system's own framebuffer in GL, so a null binding and an object named 0
// both count as drawing to the drawable.
bool drawFramebufferObject(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}
bool readFramebufferObject(const GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0;
}

// A drawable counts as fixed point here whatever its format; only a bound framebuffer object can
// report floating colour. This decides the GL_FIXED_ONLY clamp mode.
bool floatColorBuffer(const GLContext* gc) {
  return drawFramebufferObject(gc) && gc->drawFramebuffer->floatColor;
}

// The bits argument may hold several flags, which are then switched together; flags outside it
// keep their value.
void setEnable(uint32_t& e, uint32_t bits, bool on) { e = on ? (e | bits) : (e & ~bits); }

// ---- the pixel path's view of the rasteriser ----

void readPixelForPixels(GLContext* gc, const SwReadColorAccessor*, int32_t x, int32_t y,
                        float* out) {
  // The accessor argument is ignored. The read buffer is looked up in the state record at each
  // call, so a new buffer selection takes effect without installing this function again. With no
  // readable buffer the pixel is returned as four zeros.
  SwRasterStateRecord* rs = __glSwState(gc);
  SwColorBuffer* b = rs ? rs->readBuffer : nullptr;
  if (!b || !b->readPixel) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  b->readPixel(gc, b, x, y, out);
}

void readSpanForPixels(GLContext* gc, const SwReadColorAccessor*, int32_t x, int32_t y,
                       float* out, int32_t n) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwColorBuffer* b = rs ? rs->readBuffer : nullptr;
  if (!b || !b->readPixel) {
    // The count is tested before the conversion to size_t, because a negative n would turn into a
    // huge byte count. A count of zero or less leaves the output untouched.
    if (n > 0) memset(out, 0, sizeof(float) * 4 * size_t(n));
    return;
  }
  __glSwReadSpan(gc, b, x, y, out, n);
}

// Format and direction are kept in the record because the matching unmap call receives neither.
// There is room for one pair, so each map has to be followed by its unmap before the next map.
void mapForPixels(GLContext* gc, uint32_t format, uint32_t forReading) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  rs->pixelMapFormat = format;
  rs->pixelMapRead = forReading;
  __glSwMapBuffer(gc, format, forReading);
}

void unmapForPixels(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  __glSwUnmapBuffer(gc, rs->pixelMapFormat, rs->pixelMapRead);
}

// Keeps the pixel path's accessors on the current colour buffers.
void refreshAccessors(GLContext* gc) {
  // Copies the component maxima of the draw buffer and the inverse factors of the read buffer into
  // the view used by the pixel path. These are copies, not pointers, so this has to run after
  // every change of the selected buffers. A side without a buffer keeps its previous factors.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  SwRasterState& view = gc->swRaster;
  if (const SwColorBuffer* d = rs->drawBuffer) {
    const float max[4] = {d->redMaxF, d->greenMaxF, d->blueMaxF, d->alphaMaxF};
    for (int k = 0; k < 4; ++k) view.drawColor.scale[k] = max[k];
  }
  if (const SwColorBuffer* r = rs->readBuffer)
    for (int k = 0; k < 4; ++k) view.readColor.inverseScale[k] = r->inverse[k];
}

// The records of the bound buffer sets change when a drawable's buffers are
// rebuilt: each rebuild has a new generation, and a context that sees one
// selects and validates its colour buffers again.
uint32_t generationOf(const SwFramebuffer* set) { return set ? set->generation : 0; }

}  // namespace

// This slot of the function table carries a data pointer stored as a function pointer, and the
// cast turns it back. The result is null when the record could not be allocated and again after
// __glSwDestroy, so callers test it.
SwRasterStateRecord* __glSwState(const GLContext* gc) {
  return reinterpret_cast<SwRasterStateRecord*>(gc->swDeviceFunctions.slots[kDevHwContext]);
}

// The record is zero-filled before its arrays are allocated, so a failed allocation shows up as a
// null pointer here. The error is raised at the time of use, since creation itself reports
// nothing.
bool __glSwReady(GLContext* gc) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  if (rs && rs->span.colors && rs->span.secondaryColors && rs->span.mask && rs->spanSave)
    return true;
  __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
  return false;
}

// Brings the record in line with the buffer sets of the bound drawables. It is cheap when nothing
// changed, which lets the validation paths call it unconditionally.
void __glSwRefreshBufferSets(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  // An application framebuffer object has no software buffers: the
  // drawable's are never reached through it.
  SwFramebuffer* draw = gc->drawDrawable && !drawFramebufferObject(gc)
                            ? __glSwFramebufferOf(gc->drawBuffer)
                            : nullptr;
  SwFramebuffer* read = gc->readDrawable && !readFramebufferObject(gc)
                            ? __glSwFramebufferOf(gc->readBuffer)
                            : nullptr;
  // Comparing pointers alone would miss a set that was rebuilt in place; its address stays the
  // same while its generation moves on. A missing set counts as generation 0.
  const bool changed = draw != rs->drawSet || read != rs->readSet ||
                       generationOf(draw) != rs->drawGeneration ||
                       generationOf(read) != rs->readGeneration;
  if (!changed) return;
  // The new sets are stored before the calls below, since __glSwUpdateScaleFactors and
  // __glSwValidateBuffers read rs->drawSet.
  rs->drawSet = draw;
  rs->readSet = read;
  rs->drawGeneration = generationOf(draw);
  rs->readGeneration = generationOf(read);
  // The old pointers may belong to the former set. Clearing them first means that a side for which
  // nothing gets selected ends up null, which the pixel readers answer with zeros.
  rs->drawBuffer = rs->readBuffer = nullptr;
  __glSwSelectDrawBuffer(gc);
  __glSwSelectReadBuffer(gc);
  __glSwUpdateScaleFactors(gc);
  // Before the first validation these steps are left out, because __glSwValidateState then takes
  // its full path and runs all of them anyway.
  if (rs->validated) {
    __glSwValidateBuffers(gc);
    __glSwChooseFragmentFunction(gc);
    __glSwBuildAlphaTable(gc);
    __glSwChooseDepthTest(gc);
    __glSwChooseBlend(gc);
  }
  refreshAccessors(gc);
}

// Expects a zero-filled record. The clip state is borrowed from the context, and __glSwDestroy
// does not free it; the four arrays belong to the record.
void __glSwInitRasterState(GLContext* gc, SwRasterStateRecord* rs) {
  rs->clipState = static_cast<SwClipState*>(gc->swClipState);
  rs->pixelHook = __glSwStorePixelFragment;
  if (gc->imports.malloc) {
    rs->span.colors = static_cast<float*>(gc->imports.malloc(gc, kSwSpanColorBytes));
    rs->span.secondaryColors = static_cast<float*>(gc->imports.malloc(gc, kSwSpanColorBytes));
    rs->span.mask = static_cast<uint32_t*>(gc->imports.malloc(gc, kSwCoverageBytes));
    rs->spanSave = static_cast<float*>(gc->imports.malloc(gc, kSwSpanColorBytes));
  }
  // An alias, not a fifth allocation: destination colours and secondary colours share one array,
  // so writing one overwrites the other. __glSwDestroy therefore frees the memory once and nulls
  // both pointers.
  rs->destColors = rs->span.secondaryColors;
  rs->alphaTableSize = kSwAlphaTableSize;
  // Starting value for an alpha range of 0 to 255, where 255 reaches the last table entry.
  // __glSwUpdateScaleFactors replaces it with one based on the front buffer's maximum.
  rs->alphaIndexScale = float(kSwAlphaTableSize - 1) / 255.0f;
}

// The device functions are installed even when the record cannot be allocated. They see a null
// slot later and do nothing, or in the case of __glSwBeginPrimitive raise GL_OUT_OF_MEMORY.
void __glSwCreateRasterizer(GLContext* gc) {
  SwDeviceFunctions& s = gc->swDeviceFunctions;
  auto* rs = gc->imports.calloc
                 ? static_cast<SwRasterStateRecord*>(gc->imports.calloc(gc, 1, sizeof(SwRasterStateRecord)))
                 : nullptr;
  if (rs) __glSwInitRasterState(gc, rs);
  __glDeviceStore<kDevMakeCurrent>(s, &__glSwMakeCurrent);
  __glDeviceStore<kDevLoseCurrent>(s, &__glSwLoseCurrent);
  __glDeviceStore<kDevDestroyContext>(s, &__glSwDestroy);
  __glDeviceStore<kDevShareContext>(s, nullptr);
  // Drawing is split over two slots: __glSwBeginPrimitive, in the prepare slot, validates state
  // and picks rs->renderFunction, and __glSwFlush, in this one, runs it. The prepare step
  // therefore has to come first.
  __glDeviceStore<kDevEmitPrimitive>(s, &__glSwFlush);
  __glDeviceStore<kDevDrawPixels>(s, &__glSwDrawPixels);
  __glDeviceStore<kDevReadPixels>(s, &__glSwReadPixels);
  __glDeviceStore<kDevCopyPixels>(s, &__glSwCopyPixels);
  __glDeviceStore<kDevBitmap>(s, &__glSwBitmap);
  __glDeviceStore<kDevRasterPos>(s, &__glSwProcessRasterPos);
  __glDeviceStore<kDevDrawableResized>(s, &__glSwUpdateDrawable);
  __glDeviceStore<kDevDrawableHook13>(s, nullptr);
  __glDeviceStore<kDevRebindFramebuffers>(s, nullptr);
  __glDeviceStore<kDevDrawableChanged>(s, nullptr);
  __glDeviceStore<kDevCheckPresentStatus>(s, &__glSwNop);
  s.slots[kDevHwContext] = reinterpret_cast<GLDeviceFn>(rs);
  __glDeviceStore<kDevPrepareDraw>(s, &__glSwBeginPrimitive);
  __glDeviceStore<kDevReleaseObjectData>(s, &__glSwReleaseObjectData);

  SwRasterState& view = gc->swRaster;
  view = SwRasterState{};
  // Neutral factors until a buffer is selected; refreshAccessors leaves a side alone while it has
  // no buffer.
  for (int k = 0; k < 4; ++k) view.drawColor.scale[k] = view.readColor.inverseScale[k] = 1.0f;
  view.readColor.readPixel = readPixelForPixels;
  view.readColor.readSpan = readSpanForPixels;
  view.storeFragment = __glSwStorePixelFragment;
  for (SwTextureFn& t : view.texture) t = __glSwTexturePixelFragment;
  view.fog = nullptr;
  view.nextFragment = __glSwNextPixelFragment;
  view.mapBuffer = mapForPixels;
  view.unmapBuffer = unmapForPixels;
  view.setupReadPixels = __glSetupReadPixels;
  gc->selection.selectPoint = __glSwSelectPoint;
}

uint32_t __glSwDestroy(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  // The arrays go before the record that holds their pointers.
  if (rs && gc->imports.free) {
    if (rs->span.colors) gc->imports.free(gc, rs->span.colors);
    if (rs->span.secondaryColors) gc->imports.free(gc, rs->span.secondaryColors);
    rs->span.colors = rs->span.secondaryColors = rs->destColors = nullptr;
    if (rs->span.mask) gc->imports.free(gc, rs->span.mask);
    rs->span.mask = nullptr;
    if (rs->spanSave) gc->imports.free(gc, rs->spanSave);
    rs->spanSave = nullptr;
    gc->imports.free(gc, rs);
  }
  // Cleared even without a record, so that later calls through __glSwState find null instead of
  // freed memory.
  gc->swDeviceFunctions.slots[kDevHwContext] = nullptr;
  return 1;
}

uint32_t __glSwMakeCurrent(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return 1;
  // Forgetting the sets and generations makes the refresh below see a change whenever a buffer set
  // is bound, even the same one as before.
  rs->drawSet = rs->readSet = nullptr;
  rs->drawGeneration = rs->readGeneration = 0;
  __glSwRefreshBufferSets(gc);
  // When neither side has a buffer set, null and 0 match the values just stored and the refresh
  // returns early. Selecting here as well covers that case.
  __glSwSelectDrawBuffer(gc);
  __glSwSelectReadBuffer(gc);
  refreshAccessors(gc);
  return 1;
}

uint32_t __glSwLoseCurrent(GLContext*, uint32_t) { return 1; }

void __glSwNop(GLContext*) {}

void __glSwValidateIfDirty(GLContext* gc) {
  // A rebuilt buffer set is recognised by its generation and not by the dirty words, so this check
  // runs even when no state is dirty.
  __glSwRefreshBufferSets(gc);
  if (gc->state.accumulatedDirty.words[kGLDirtySummaryWord] != 0) __glSwValidateState(gc);
}

// Carries new drawable dimensions from the region descriptors into the software records, then
// derives again what depends on the buffers. Nothing is copied while the set has no allocated
// buffers.
void __glSwUpdateDrawable(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  __glSwRefreshBufferSets(gc);
  SwFramebuffer* set = rs->drawSet;
  if (!set || !set->allocated || !*set->allocated) return;
  // Generic because colour and depth records are different types that share these three field
  // names. A missing record or descriptor is skipped.
  auto copyGeometry = [](auto* record, const GLRegionBuffer* d) {
    if (!record || !d) return;
    record->width = d->width;
    record->height = d->height;
    record->bytesPerPixel = d->bytesPerPixel;
  };
  copyGeometry(set->front.record, set->front.descriptor);
  for (SwColorSlot& c : set->colors) copyGeometry(c.record, c.descriptor);
  copyGeometry(set->depth, set->depthDescriptor);
  copyGeometry(set->further.record, set->further.descriptor);
  __glSwSelectDrawBuffer(gc);
  __glSwSelectReadBuffer(gc);
  __glSwUpdateScaleFactors(gc);
  __glUpdateComponentScaleTables(gc);
  refreshAccessors(gc);
}

void __glSwFlush(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->renderFunction) return;
  if (rs->clipState) __glSwResetClipPools(rs->clipState);
  // Feedback and selection produce no pixels in GL, so the primitive function runs there without
  // any buffer being mapped.
  if (gc->renderMode != GL_RENDER) {
    rs->renderFunction(gc);
    return;
  }
  __glSwMapBuffer(gc, GL_RGBA, 0);
  if (rs->buffersToMap & kSwMapDepth) __glSwMapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  if (rs->buffersToMap & kSwMapStencil) __glSwMapBuffer(gc, GL_STENCIL_INDEX, 0);
  rs->renderFunction(gc);
  // Unmapping goes in the reverse order of mapping. The mask is read again here, so the primitive
  // function must leave buffersToMap unchanged, or maps and unmaps would no longer pair up.
  if (rs->buffersToMap & kSwMapStencil) __glSwUnmapBuffer(gc, GL_STENCIL_INDEX, 0);
  if (rs->buffersToMap & kSwMapDepth) __glSwUnmapBuffer(gc, GL_DEPTH_COMPONENT, 0);
  __glSwUnmapBuffer(gc, GL_RGBA, 0);
}

// Takes the place of a primitive function when a draw must produce nothing. It also displaces the
// function of the previous draw, which __glSwFlush would otherwise run again.
void __glSwEmptyRender(GLContext*) {}

uint32_t __glSwBeginPrimitive(GLContext* gc, uint32_t mode) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return 0;
  }
  // Drawing with an application framebuffer object bound on either side counts as handled: the
  // result is 1, but nothing is rendered. The failures further down return 0.
  if (drawFramebufferObject(gc) || readFramebufferObject(gc)) {
    rs->renderFunction = __glSwEmptyRender;
    return 1;
  }
  if (!__glSwReady(gc)) {
    rs->renderFunction = __glSwEmptyRender;
    return 0;
  }
  // Buffers and derived state are brought up to date before the vertex layout is set up and the
  // primitive function chosen.
  __glSwValidateIfDirty(gc);
  // Without vertices this draw renders nothing: the primitive function and
  // stream of the last draw must not run again over its index list.
  if (!__glSwSetupVertexLayout(gc)) {
    rs->renderFunction = __glSwEmptyRender;
    return 0;
  }
  __glSwChoosePrimitiveFunction(gc, mode);
  return 1;
}

void __glSwReleaseObjectData(GLContext* gc, GLTextureObject* object) {
  if (!object || !object->swData) return;
  if (gc->imports.free) gc->imports.free(gc, object->swData);
  // Clearing the pointer makes a second release of the same object do nothing.
  object->swData = nullptr;
}

void __glSwProcessRasterPos(GLContext* gc, float, float, float, float) {
  // The four coordinates passed in are not used. The position is fetched through the vertex
  // layout, so that has to be set up first, and if it fails no position is fetched.
  if (!__glSwReady(gc)) return;
  __glSwValidateIfDirty(gc);
  if (__glSwSetupVertexLayout(gc)) __glSwFetchRasterPos(gc);
}

// ---- derived state ----

void __glSwUpdateClampedColors(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  const uint32_t mode = gc->state.colorBuffer.clampFragmentColor;
  const bool floating = floatColorBuffer(gc);
  // GL_TRUE clamps always, GL_FIXED_ONLY clamps unless the target is floating point, and any other
  // mode leaves colours alone. The fog and environment colours are copied again right after
  // because their stored form depends on this flag.
  rs->clampColors = (mode == GL_TRUE || (mode == GL_FIXED_ONLY && !floating)) ? 1 : 0;
  copyColor(rs->fogColor, gc->state.fog.color, rs->clampColors);
  for (int u = 0; u < 8; ++u)
    copyColor(rs->envColors[u], gc->textures.units[u].env.color, rs->clampColors);
}

void __glSwValidateBuffers(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwFramebuffer* set = rs ? rs->drawSet : nullptr;
  if (!set) return;
  const GLDrawable* d = set->drawable;
  auto validate = [&](SwColorBuffer* b) {
    if (b && b->validate) b->validate(gc, b);
  };
  validate(set->front.record);
  validate(set->colors[kSwSecondFrontSlot].record);
  // The back and right records are validated only if the drawable's configuration has such
  // buffers.
  if (d && d->config.doubleBufferMode) validate(set->colors[kSwBackSlot].record);
  if (d && d->config.stereoMode) validate(set->colors[kSwRightSlot].record);
  if (set->stencil && set->stencil->rebuildTables) set->stencil->rebuildTables(gc);
}

void __glSwUpdateScaleFactors(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  const SwColorBuffer* front = rs->drawSet ? rs->drawSet->front.record : nullptr;
  const SwDepthBuffer* depth = rs->drawSet ? rs->drawSet->depth : nullptr;
  // Maps the largest alpha of the front buffer to the last table index: with a maximum of 15 and a
  // table of 256 entries the factor would be 17. A missing buffer or a maximum of 0 falls back to
  // 255, which avoids dividing by zero.
  rs->alphaIndexScale =
      float(rs->alphaTableSize - 1) / (front && front->alphaMaxF > 0.0f ? front->alphaMaxF : 255.0f);
  rs->depthMax = depth ? depth->maxZF : 0.0f;
  if (front) {
    rs->colorMax[0] = front->redMaxF;
    rs->colorMax[1] = front->greenMaxF;
    rs->colorMax[2] = front->blueMaxF;
    rs->colorMax[3] = front->alphaMaxF;
  }
}

void __glUpdateComponentScaleTables(GLContext* gc) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const SwColorBuffer* front = rs && rs->drawSet ? rs->drawSet->front.record : nullptr;
  if (!front) return;
  GLPixelByteTables& t = gc->pixel.byteTables;
  float* tables[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
  const float max[4] = {front->redMaxF, front->greenMaxF, front->blueMaxF, front->alphaMaxF};
  for (int k = 0; k < 4; ++k) {
    if (!tables[k]) continue;
    // Turns a byte component into the buffer's own range. For a maximum of 31, byte 255 gives 31
    // and byte 128 gives about 15.56; the fraction is kept. The index table below masks instead of
    // scaling: with a mask of 15, index 200 becomes 8.
    for (int i = 0; i < 256; ++i) tables[k][i] = float(i) * (max[k] / 255.0f);
  }
  if (t.indexScale)
    for (int i = 0; i < 256; ++i) t.indexScale[i] = float(i & front->redMaxI);
}

bool __glSwClipCoversViewport(const GLContext* gc) {
  // The clip rectangle holds two corners, the viewport an origin and a size. A viewport of 10, 10,
  // 100, 50 is covered by a clip of 0, 0, 110, 60, as equal edges count. The sums use 64 bits so
  // that origin plus size cannot overflow.
  const int32_t* c = gc->state.viewport.clipRect;
  const int32_t* v = gc->state.viewport.viewport;
  return c[0] <= v[0] && c[1] <= v[1] && int64_t(c[2]) >= int64_t(v[0]) + v[2] &&
         int64_t(c[3]) >= int64_t(v[1]) + v[3];
}

// Works in two phases. The dirty words are first turned into enable bits, copied values and a set
// of action bits; the actions then choose the stage functions again. Collecting them first means
// that several changes to one stage rebuild it once.
void __glSwValidateState(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  __glSwRefreshBufferSets(gc);
  GLDirtyState& a = gc->state.accumulatedDirty;
  GLCoreState& s = gc->state;
  const GLDrawable* d = gc->drawDrawable;
  const bool hasDepth = d && d->config.haveDepthBuffer && d->config.depthBits > 0;
  const bool hasStencil = d && d->config.haveStencilBuffer && d->config.stencilBits > 0;
  const bool hasAlpha = d && d->config.alphaBits > 0;
  // The enables are edited in a local copy and stored near the end. Functions called before that
  // point still find the previous value in the record.
  uint32_t e = rs->enables;
  enum : uint32_t {
    kDrawBuffer = 0x1,
    kReadBuffer = 0x2,
    kAlphaTable = 0x4,
    kBlend = 0x8,
    kDepthFunc = 0x10,
    kStencil = 0x20,
    kPoint = 0x40,
    kLine = 0x80,
    kPolygon = 0x100,
    kFull = 0x200,
  };
  // The first validation forces the full path, whatever the dirty words say.
  uint32_t actions = rs->validated ? 0u : uint32_t(kFull);

  // 1. Buffer selection.
  const uint32_t w39 = a.words[kGLDirtyPixel];
  if (w39 & kGLDirtyDrawBuffers) actions |= kDrawBuffer;
  if (w39 & kGLDirtyReadBuffer) actions |= kReadBuffer;
  // 2, 3. Viewport, depth range and scissor.
  const uint32_t w33 = a.words[kGLDirtyFragment];
  SwClipState* cs = rs->clipState;
  if ((w33 & (kGLDirtyViewport | kGLDirtyDepthRange)) && cs) {
    __glSwUpdateClipViewport(gc, cs);
    cs->viewportChanged = 1;
  }
  if (w33 & (kGLDirtyViewport | kGLDirtyScissor | kGLDirtyScissorTest) || !rs->validated) {
    // Per-pixel clipping is needed only when the clip rectangle leaves part of the viewport
    // uncovered. The scissor clip is updated before that comparison is made.
    __glUpdateScissorClip(gc);
    setEnable(e, kSwEnableClipRect, !__glSwClipCoversViewport(gc));
  }
  // 4. Fragment state.
  if ((w33 & 0xB1FFFFFCu) || !rs->validated) {
    const bool all = !rs->validated;
    // Comes first in this group because it sets rs->clampColors, which the alpha reference, blend
    // colour and fog colour below read.
    if (all || (w33 & kGLDirtyClampFragment)) __glSwUpdateClampedColors(gc);
    if (all || (w33 & (kGLDirtyAlphaFunc | kGLDirtyAlphaTest))) {
      setEnable(e, kSwEnableAlphaTest, s.enables.alphaTest);
      // Switching the alpha test on or off changes just the enable bit; the table is rebuilt when
      // the function state changes.
      if (all || (w33 & kGLDirtyAlphaFunc)) {
        rs->alphaRef = rs->clampColors ? clamp01(s.colorBuffer.alphaRef) : s.colorBuffer.alphaRef;
        actions |= kAlphaTable;
      }
    }
    if (all || (w33 & 0xF0)) {
      setEnable(e, kSwEnableBlend, s.enables.blend[0]);
      actions |= kBlend;
    }
    if (all || (w33 & 0x300)) {
      setEnable(e, kSwEnableLogicOp, s.enables.colorLogicOp);
      actions |= kFull;
    }
    if (all || (w33 & kGLDirtyColorMasks)) {
      const uint8_t* m = s.colorBuffer.colorMasks[0];
      // Masking is on when some channel that exists is write-protected. A mask of 1, 1, 1, 0 on a
      // drawable without alpha bits needs none, so the enable stays off.
      setEnable(e, kSwEnableColorMask, !(m[0] && m[1] && m[2] && (m[3] || !hasAlpha)));
      actions |= kDrawBuffer;
    }
    if (all || (w33 & (kGLDirtyDepthFunc | kGLDirtyDepthMask))) actions |= kDepthFunc;
    if (all || (w33 & kGLDirtyDepthTest)) {
      // Without a depth buffer GL lets every fragment pass the depth test, so the enable also
      // requires the drawable to have one. The stencil enable below follows the same rule.
      setEnable(e, kSwEnableDepth | kSwEnableDepthBuffer, s.enables.depthTest && hasDepth);
      actions |= kLine;
    }
    if (all || (w33 & kGLDirtyStencilTest)) {
      setEnable(e, kSwEnableStencil, s.enables.stencilTest && hasStencil);
      actions |= kLine;
    }
    if (all || (w33 & 0x1FE0000)) actions |= kStencil;
    if (all || (w33 & kGLDirtyDither)) setEnable(e, kSwEnableDither, s.enables.dither);
    if (all || (w33 & kGLDirtyBlendColor))
      copyColor(rs->blendColor, s.colorBuffer.blendColor,
                rs->clampColors);
  }
  // 5. Fog, polygon, line and point state.
  const uint32_t w34 = a.words[kGLDirtyRaster];
  if ((w34 & 0xFF) || !rs->validated) {
    actions |= kFull;
    setEnable(e, kSwEnableFog, s.enables.fog);
    copyColor(rs->fogColor, s.fog.color, rs->clampColors);
  }
  if ((w34 & 0x7FF00) || !rs->validated) {
    actions |= kPolygon;
    setEnable(e, kSwEnableCull, s.enables.cullFace);
    copyStipple(rs->stipple, s.polygon.polygonStipplePattern);
    setEnable(e, kSwEnablePolygonStipple, s.enables.polygonStipple);
  }
  if ((w34 & 0x780000) || !rs->validated) {
    actions |= kLine;
    setEnable(e, kSwEnableLineStipple, s.enables.lineStipple);
  }
  if (w34 & 0x7F800000) actions |= kPoint;
  // 6. Transform.
  const uint32_t w35 = a.words[kGLDirtyTransform];
  if (w35 & kGLDirtyRenderMode) actions |= kFull;
  // The flag is only raised here. The plane update in step 12 is skipped while no user clip plane
  // is enabled, so a change may have to wait for a later validation.
  if ((w35 & kGLDirtyProjection) && cs) cs->projectionChanged = 1;
  // 7. Lighting.
  const uint32_t w36 = a.words[kGLDirtyLighting];
  if ((w36 & kGLDirtyShadeModel) || !rs->validated)
    setEnable(e, kSwEnableSmooth | kSwEnableSmoothFaces, s.lighting.shadeModel == GL_SMOOTH);
  if ((w36 & kGLDirtyLightModelTwoSide) || !rs->validated)
    setEnable(e, kSwEnableTwoSide, s.lighting.twoSide);
  if ((w36 & kGLDirtyLightModelColorControl) || !rs->validated)
    setEnable(e, kSwEnableSeparateSpecular,
              s.lighting.colorControl == GL_SEPARATE_SPECULAR_COLOR);
  // 8. User clip planes.
  if (cs) cs->planesChanged |= uint16_t(a.words[kGLDirtyClipPlanes] & 0x7FFF);
  // 9. Texture environment colours.
  for (int u = 0; u < 8; ++u)
    if (((a.unitMask >> u) & 1) && (a.unitWords[u] & kGLUnitEnvColor))
      copyColor(rs->envColors[u], gc->textures.units[u].env.color, rs->clampColors);
  // 10. The consumed words.
  for (uint64_t& w : a.unitWords) w = 0;
  a.unitMask = 0;
  // The summary word is among these, so __glSwValidateIfDirty does no further work until new state
  // is marked dirty. The clearing has to follow step 9, the last reader of the words.
  for (uint32_t& w : a.words) w = 0;
  // 11. Texturing.
  setEnable(e, kSwEnableTexture | kSwEnableTexture2, s.enabledTargetUnits != 0);
  // Stored before the follow-up functions, so that they find the new enables in the record.
  rs->enables = e;
  // 12. Clip planes.
  if (cs && (cs->viewportChanged || cs->projectionChanged || cs->planesChanged) &&
      (s.clip.enabledMask & 0x3F))
    __glSwUpdateClipPlanes(gc, cs);
  // Must come after the tests above that treat an unvalidated record as entirely dirty. The full
  // path is still taken this time, as the action bit is already set.
  rs->validated = 1;
  // 13. Follow-up actions.
  if (actions & kFull) {
    // The full path runs every chooser regardless of the other action bits. Stencil tables have no
    // call of their own here; __glSwValidateBuffers rebuilds them through the stencil record.
    __glSwValidateBuffers(gc);
    __glSwSelectDrawBuffer(gc);
    __glSwSelectReadBuffer(gc);
    __glSwChooseFragmentFunction(gc);
    __glSwChooseFogFunction(gc);
    __glSwSetupTextureUnits(gc);
    __glSwBuildAlphaTable(gc);
    __glSwChooseDepthTest(gc);
    __glSwChooseBlend(gc);
    __glSwChooseSpanStages(gc);
    __glSwChoosePointFunction(gc);
    __glSwChooseLineStages(gc);
    __glSwChooseTriangleFunctions(gc);
  } else {
    if ((actions & kStencil) && hasStencil) __glSwBuildStencilTables(gc);
    if (actions & kPoint) __glSwChoosePointFunction(gc);
    if (actions & kLine) __glSwChooseLineStages(gc);
    if (actions & kPolygon) __glSwChooseTriangleFunctions(gc);
    if (actions & kDrawBuffer) {
      __glSwSelectDrawBuffer(gc);
      __glSwValidateColorBuffers(gc);
    }
    if (actions & kReadBuffer) __glSwSelectReadBuffer(gc);
    if (actions & kDepthFunc) __glSwChooseDepthTest(gc);
    if (actions & kAlphaTable) __glSwBuildAlphaTable(gc);
    if (actions & kBlend) __glSwChooseBlend(gc);
    // On the partial path these three run even when no action bit is set, after the depth, alpha
    // and blend choices.
    __glSwSetupTextureUnits(gc);
    __glSwChooseFragmentFunction(gc);
    __glSwChooseSpanStages(gc);
  }
  // Either path may have selected other buffers, so the pixel path's factors are copied again at
  // the end.
  refreshAccessors(gc);
}
