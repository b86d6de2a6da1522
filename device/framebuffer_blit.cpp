// glBlitFramebuffer on the hardware: the colour, depth and stencil blits
// from the bound read surfaces into the bound draw targets. The rectangles
// are ordered, the flips become the blit's mirror mode, and each rectangle is
// clipped to its surface (and the destination to the scissor box) keeping
// the source-to-destination mapping, so a clipped blit copies the part of
// the picture that lands inside rather than squeezing the whole of it.
#include "device/framebuffer_blit.h"
#include "device/flush_finish.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "context_access.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/sample_switch.h"
#include "hwlayer/views.h"

HwBlitEntries __glQ7ExcBlitEntries = {cilBlt, cilSwitchToSingleSample, cilSwitchToMultiSample};

namespace {

// Mirror modes of the blit (bits 3-5 of its first mode byte).
constexpr uint8_t kMirrorNone = 1, kMirrorHorizontal = 5, kMirrorVertical = 6, kMirrorBoth = 3;
// Filter words.
constexpr uint32_t kFilterNearest = 1, kFilterLinear = 2;
// gc->drawableFlags: mark the window-system draw buffer written after a blit.
constexpr uint32_t kDrawableMarkBlitWritten = 1u << 4;
// A compression companion's sub-resource whose compression is not usable.
constexpr uint16_t kCompressionUnusable = 0x10;

// A sub-resource of a resource the blit reads or writes.
struct Surface {
  CilResource* resource = nullptr;
  uint32_t subresource = 0;
};

Surface surfaceOf(const HwResourceView* view) {
  return view ? Surface{view->resource, view->subresource} : Surface{};
}

const CilSubresource* subresourceOf(const Surface& s) {
  const CilResource* r = s.resource;
  return r && r->subresources && s.subresource < r->subresourceCount ? &r->subresources[s.subresource]
                                                                      : nullptr;
}

CilResource* compressionCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
}
CilResource* stencilCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// One axis of the blit in GL coordinates (y grows upward): the source span
// [s0, s1) maps linearly onto the destination span [d0, d1), reversed when
// flipped.
struct Axis {
  double s0, s1, d0, d1;
  bool flipped;
};

bool empty(const Axis& a) { return !(a.s0 < a.s1) || !(a.d0 < a.d1); }

// The source position that destination position t maps to, and back.
double toSource(const Axis& a, double t) {
  const double u = (t - a.d0) / (a.d1 - a.d0);
  return a.flipped ? a.s1 - u * (a.s1 - a.s0) : a.s0 + u * (a.s1 - a.s0);
}
double toDest(const Axis& a, double s) {
  const double u = a.flipped ? (a.s1 - s) / (a.s1 - a.s0) : (s - a.s0) / (a.s1 - a.s0);
  return a.d0 + u * (a.d1 - a.d0);
}

// Cuts the source span to [low, high) and the destination by what maps onto
// the part cut away.
void clipSource(Axis& a, double low, double high) {
  if (empty(a)) return;
  const double n0 = std::max(a.s0, low), n1 = std::min(a.s1, high);
  if (!(n0 < n1)) {
    a.s1 = a.s0;
    return;
  }
  const double t0 = toDest(a, n0), t1 = toDest(a, n1);
  a.d0 = std::min(t0, t1);
  a.d1 = std::max(t0, t1);
  a.s0 = n0;
  a.s1 = n1;
}

void clipDest(Axis& a, double low, double high) {
  if (empty(a)) return;
  const double n0 = std::max(a.d0, low), n1 = std::min(a.d1, high);
  if (!(n0 < n1)) {
    a.d1 = a.d0;
    return;
  }
  const double t0 = toSource(a, n0), t1 = toSource(a, n1);
  a.s0 = std::min(t0, t1);
  a.s1 = std::max(t0, t1);
  a.d0 = n0;
  a.d1 = n1;
}

// What every blit of one glBlitFramebuffer shares.
struct BlitPlan {
  Axis x, y;
  uint8_t mirror;
  uint32_t filter;
  bool predicated;
  bool readYInverted;
  bool drawYInverted;
  bool scissor;
  int64_t scissorBox[4];  // x, y, width, height
};

// The [low, high) span of a clipped axis in rows of a surface of `size`
// rows, stored bottom-up when inverted; false when nothing is left.
bool toRows(double low, double high, uint32_t size, bool inverted, int32_t* top, int32_t* bottom) {
  const int64_t l = std::llround(low), h = std::llround(high);
  if (l >= h) return false;
  *top = int32_t(inverted ? int64_t(size) - h : l);
  *bottom = int32_t(inverted ? int64_t(size) - l : h);
  return true;
}

// The request of one blit from `source` into `dest`; false when the
// rectangles leave nothing to copy or a surface is missing.
bool buildRequest(const BlitPlan& p, const Surface& source, const Surface& dest, CilBlitRequest* q) {
  const CilSubresource* ss = subresourceOf(source);
  const CilSubresource* ds = subresourceOf(dest);
  if (!ss || !ds) return false;
  Axis x = p.x, y = p.y;
  clipSource(x, 0, ss->width);
  clipSource(y, 0, ss->height);
  clipDest(x, 0, ds->width);
  clipDest(y, 0, ds->height);
  if (p.scissor) {
    clipDest(x, double(p.scissorBox[0]), double(p.scissorBox[0] + p.scissorBox[2]));
    clipDest(y, double(p.scissorBox[1]), double(p.scissorBox[1] + p.scissorBox[3]));
  }
  if (empty(x) || empty(y)) return false;
  *q = CilBlitRequest{};
  if (!toRows(x.s0, x.s1, ss->width, false, &q->sourceBox.left, &q->sourceBox.right) ||
      !toRows(y.s0, y.s1, ss->height, p.readYInverted, &q->sourceBox.top, &q->sourceBox.bottom) ||
      !toRows(x.d0, x.d1, ds->width, false, &q->destBox.left, &q->destBox.right) ||
      !toRows(y.d0, y.d1, ds->height, p.drawYInverted, &q->destBox.top, &q->destBox.bottom))
    return false;
  q->source = source.resource;
  q->dest = dest.resource;
  q->sourceSubresource = source.subresource;
  q->destSubresource = dest.subresource;
  q->subresourceCount = 1;
  q->sourceBox.front = q->destBox.front = 0;
  q->sourceBox.back = q->destBox.back = 1;
  q->filter = p.filter;
  q->blitFlags = uint8_t(p.mirror << kCilBlitTransformShift);
  if (p.predicated) q->accessFlags |= kCilBlitPredicated;
  return true;
}

void blit(HwDevice* device, const BlitPlan& p, const Surface& source, const Surface& dest) {
  CilBlitRequest q;
  if (buildRequest(p, source, dest, &q)) __glQ7ExcBlitEntries.blt(device, &q);
}

// 0 or 1 sample: single-sampled.
uint32_t samplesOf(const CilResource* r) { return r->sampleCount > 1 ? r->sampleCount : 1; }
// The sample index of the switch for a sample count (2, 4, 8 give 1, 2, 3).
uint32_t sampleIndexOf(uint32_t count) { return count == 2 ? 1 : count == 4 ? 2 : count == 8 ? 3 : 0; }

// The depth blit. Between two sample counts the source is switched to the
// destination's kind of storage for the blit and back to its own after;
// the destination's depth compression no longer matches its contents.
void blitDepth(HwDevice* device, const BlitPlan& p, const Surface& source, const Surface& dest) {
  CilBlitRequest q;
  if (!buildRequest(p, source, dest, &q)) return;
  CilResource* s = source.resource;
  CilResource* d = dest.resource;
  const uint32_t sourceSamples = samplesOf(s), destSamples = samplesOf(d);
  if (sourceSamples == destSamples) {
    __glQ7ExcBlitEntries.blt(device, &q);
    return;
  }
  const uint32_t ownIndex = sampleIndexOf(s->sampleCount), ownMode = s->sampleMode;
  if (sourceSamples > destSamples) {
    const bool switched = __glQ7ExcBlitEntries.switchToSingleSample(device, s) == 0;
    __glQ7ExcBlitEntries.blt(device, &q);
    if (switched) __glQ7ExcBlitEntries.switchToMultiSample(device, s, ownIndex, ownMode);
  } else if (sourceSamples == 1) {
    const bool switched = __glQ7ExcBlitEntries.switchToMultiSample(
                              device, s, sampleIndexOf(d->sampleCount), d->sampleMode) == 0;
    __glQ7ExcBlitEntries.blt(device, &q);
    if (switched) __glQ7ExcBlitEntries.switchToSingleSample(device, s);
  } else {
    // A multisampled source with fewer samples keeps its own storage:
    // switching it back to single-sample storage afterwards would change it.
    __glQ7ExcBlitEntries.blt(device, &q);
  }
  CilResource* c = compressionCompanion(d);
  if (c && c->subresources)
    for (uint32_t i = 0; i < c->subresourceCount; ++i) c->subresources[i].stateBits |= kCompressionUnusable;
}

uint32_t stencilAttachmentType(const GLFramebufferObject* fb) {
  return fb ? fb->attachments[kGLStencilAttachment].type : 0;
}

// Orders a span given either way; true when it was given high to low.
bool order(int32_t a, int32_t b, double* low, double* high) {
  *low = double(std::min(a, b));
  *high = double(std::max(a, b));
  return a > b;
}

}  // namespace

void __glQ7ExcBlitFramebuffer(GLContext* gc, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                              int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
                              int32_t dstY1, uint32_t mask, uint32_t filter) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc) return;
  HwDevice* device = &hwc->head.device;
  const HwTargetState& t = hwc->targets;

  BlitPlan p = {};
  const bool sourceLeft = order(srcX0, srcX1, &p.x.s0, &p.x.s1);
  const bool destLeft = order(dstX0, dstX1, &p.x.d0, &p.x.d1);
  const bool sourceDown = order(srcY0, srcY1, &p.y.s0, &p.y.s1);
  const bool destDown = order(dstY0, dstY1, &p.y.d0, &p.y.d1);
  p.x.flipped = sourceLeft != destLeft;
  p.y.flipped = sourceDown != destDown;
  p.readYInverted = t.readYInverted != 0;
  p.drawYInverted = t.yInverted != 0;
  const bool horizontal = p.x.flipped;
  const bool vertical = (p.y.flipped != p.readYInverted) != p.drawYInverted;
  p.mirror = horizontal ? (vertical ? kMirrorBoth : kMirrorHorizontal)
                        : (vertical ? kMirrorVertical : kMirrorNone);
  p.filter = filter == GL_NEAREST ? kFilterNearest : filter == GL_LINEAR ? kFilterLinear : 0;
  p.predicated = hwc->draw.conditionalRenderActive != 0;
  p.scissor = gc->state.enables.scissorTest != 0;
  for (int i = 0; i < 4; ++i) p.scissorBox[i] = gc->state.viewport.scissor[i];

  if ((mask & GL_COLOR_BUFFER_BIT) && t.readColour)
    for (uint32_t slot = 0; slot < kHwColourTargets; ++slot)
      if (t.colour[slot]) blit(device, p, surfaceOf(t.readColour), surfaceOf(t.colour[slot]));

  if ((mask & GL_DEPTH_BUFFER_BIT) && t.readDepth && t.depth)
    blitDepth(device, p, surfaceOf(t.readDepth), surfaceOf(t.depth));

  if (mask & GL_STENCIL_BUFFER_BIT) {
    Surface source = surfaceOf(t.readStencil);
    if (t.readStencilInDepth && t.readDepth)
      source = {stencilCompanion(t.readDepth->resource), t.readDepth->subresource};
    Surface dest = surfaceOf(t.stencil);
    if (t.depthStencilShared && t.depth) dest = {stencilCompanion(t.depth->resource), t.depth->subresource};
    if (source.resource && dest.resource) {
      uint32_t& force = device->options.Q7GDW_Force3DBlt;
      const uint32_t saved = force;
      if (stencilAttachmentType(gc->drawFramebuffer) != stencilAttachmentType(gc->readFramebuffer))
        force = 1;
      blit(device, p, source, dest);
      force = saved;
    }
  }

  GLFramebufferObject* fb = gc->drawFramebuffer;
  if (fb && fb->name != 0)
    __glQ7ExcMarkRenderedTextures(gc, hwc, fb);
  else if ((__glDrawableFlags(gc) & kDrawableMarkBlitWritten) && gc->drawDrawable)
    __glQ7ExcMarkDrawable(gc->drawDrawable->hwBytes, kHwDrawableWrittenByte);
}
