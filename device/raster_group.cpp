// The raster group: the primitive set-up and rasteriser registers, written
// from the GL state for the raster dirty bits the translation raised.
#include "device/raster_group.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "device/emit_group_work.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "device/stage_groups.h"
#include "device/state_translate.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "hwlayer/initial_state.h"

namespace {

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }
// Returned by reference, so that taking its address yields the context's own cursor and not a
// copy. The mode-block selection in the primitive-class step is handed that address.
uint32_t*& cursorOf(HwContext* hwc) { return hwc->emit.cursor; }
uint32_t f32(float v) { return std::bit_cast<uint32_t>(v); }

// Key and variant bits the group raises.
constexpr uint32_t kKeyDepthRange = 1u << 1;        // keyBits byte 0 bit 1
// Raised in vertexVariantBits by both the viewport and the depth-range branch, since each rewrites
// part of viewportConstants.
constexpr uint32_t kVertexViewportConstants = 1u << 5;

// Register addresses (block, index).
struct Reg {
  // The pair is passed straight to the packet writers; several fields of one register belong to
  // different steps, which is why most writes here are masked.
  uint32_t block, index;
};
constexpr Reg kCull = {16, 4};
constexpr Reg kRasterControl = {3, 1};
constexpr Reg kDepthClipControl = {3, 2};
constexpr Reg kXRange = {3, 3};
constexpr Reg kYRange = {3, 19};
constexpr Reg kMinDepth = {3, 35};
constexpr Reg kMaxDepth = {3, 51};
constexpr Reg kLineStipple = {3, 67};
constexpr Reg kPointSize = {3, 68};
constexpr Reg kLineWidth = {3, 69};
constexpr Reg kPolygonFill = {17, 9};
constexpr Reg kRestartEnable = {2, 0};
constexpr Reg kRestartIndex = {2, 7};

void write(HwContext* hwc, Reg r, uint32_t value) {
  __glQ7ExcWriteReg(cursorOf(hwc), r.block, r.index, value);
}
// Bits outside the mask belong to other steps. kCull, for example, takes bits 1-3 from the cull
// step and bit 0 from the polygon-mode step.
void writeMasked(HwContext* hwc, Reg r, uint32_t value, uint32_t mask) {
  __glQ7ExcWriteMaskedReg(cursorOf(hwc), r.block, r.index, value, mask);
}
// A prepared three-word block; one never prepared (header 0) writes nothing.
void copyBlock(HwContext* hwc, const uint32_t (&block)[3]) {
  if (block[0]) __glQ7ExcCopyWords(cursorOf(hwc), block, 3);
}

// A pixel range [first, last) as the range registers take it: the first
// pixel in bits 0-15 and the last one in bits 16-31. A range ending at 0
// is written as [1, 0], which draws nothing, never as a last pixel of -1.
uint32_t rangeWord(int64_t first, int64_t last) {
  // [10, 20) becomes 19 << 16 | 10 = 0x0013000A. A range that ends at 0 becomes 0x00000001, that
  // is first 1 and last 0. The arithmetic is 64-bit, so a negative or very large end reaches this
  // test unwrapped.
  if (last <= 0) first = last = 1;
  return uint32_t((last - 1) & 0xFFFF) << 16 | uint32_t(first & 0xFFFF);
}

uint8_t outputControlByte(const HwContext* hwc, uint32_t i) {
  // Without an output-control block each byte reads as 0, so the class-block steps below choose
  // their entry 0.
  return hwc->stateBufferA3Copy ? hwc->stateBufferA3Copy[i] : 0;
}

bool yInverted(const HwContext* hwc) { return hwc->targets.yInverted != 0; }

// Step 12: a draw the draw-surface hook may reduce takes a 4 x 4 scissor
// at the scissor origin; the application's box is re-sent by the next
// validation.
void emitReducedScissor(GLContext* gc, HwContext* hwc) {
  // Runs after the viewport step because it overwrites the same two range registers.
  if (!__glQ7ExcReducedScissorDue(gc, hwc)) return;
  const int32_t* box = gc->state.viewport.scissor;
  const int64_t x0 = std::max<int64_t>(box[0], 0);
  const int64_t x1 = std::max<int64_t>(int64_t(box[0]) + 4, x0);
  int64_t y0, y1;
  if (yInverted(hwc)) {
    // Rows count from the top on an inverted target, so the box's bottom edge becomes the end of
    // the range. With height 600 and box y 10, top is 590 and the range is [586, 590).
    const int64_t top = int64_t(hwc->targets.height) - box[1];
    y0 = std::max<int64_t>(top - 4, 0);
    y1 = std::max(top, y0);
  } else {
    y0 = std::max<int64_t>(box[1], 0);
    y1 = std::max<int64_t>(int64_t(box[1]) + 4, y0);
  }
  write(hwc, kXRange, rangeWord(x0, x1));
  write(hwc, kYRange, rangeWord(y0, y1));
  // The registers no longer match the application's box, so the scissor is marked dirty again, and
  // the shadow takes the 4 x 4 extent just written.
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyScissorBits);
  gc->state.shadow.viewport.scissor[2] = gc->state.shadow.viewport.scissor[3] = 4;
}

}  // namespace

// Gathers value and mask from the fields that are dirty and sends them as one masked write,
// leaving clean fields of the register alone. Front face also has a field in a second register, so
// the function leaves early when that bit is not raised.
void __glQ7ExcEmitCullMode(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLCoreState& s = gc->state;
  const uint32_t bits = dirty->rasterBits;
  uint32_t v = 0, m = 0;
  if (bits & kRasterCullEnable) {
    v |= s.enables.cullFace ? 2u : 0u;
    m |= 2;
  }
  if (bits & kRasterCullMode) {
    v |= s.polygon.cullFaceMode == GL_FRONT ? 4u : 0u;
    m |= 4;
  }
  if (!(bits & kRasterFrontFace)) {
    writeMasked(hwc, kCull, v, m);
    return;
  }
  // Clockwise in window orientation: a bottom-up target mirrors the winding.
  const bool cw = (s.polygon.frontFace == GL_CW) != yInverted(hwc);
  v |= cw ? 8u : 0u;
  m |= 8;
  writeMasked(hwc, kCull, v, m);
  // Bit 12 here is the inverse of bit 3 of the cull register: clockwise sets bit 3 and clears bit
  // 12. Both must change together.
  writeMasked(hwc, kRasterControl, cw ? 0u : 1u << 12, 0x1000);
}

// Settles the primitive class that the polygon-mode and class-block steps read later in the same
// pass, so it has to run before them.
void __glQ7ExcEmitPrimitiveClass(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  HwRasterState& r = hwc->raster;
  uint8_t c = 1;
  const bool geometry = __glQ7ExcGeometryShaderBound(hwc);
  if (geometry || gc->draw.transformFeedbackActive) {
    // A geometry output that maps to class 0 falls through to the class of the draw mode on the
    // next line, as does transform feedback without a geometry shader.
    c = geometry ? __glQ7ExcPrimitiveClass(gc->draw.geometryOutputPrimitive) : 0;
    if (!c) c = __glQ7ExcPrimitiveClass(gc->draw.drawMode);
  }
  // An unchanged class sends nothing and does not raise the class-block bit.
  if (c == r.primitiveClass) return;
  copyBlock(hwc, r.classBlocks[c - 1]);
  cilSelectModeBlock(deviceOf(hwc), c, &cursorOf(hwc));
  r.primitiveClass = c;
  // The class occupies the low two bits of each key byte and the rest is kept: 0x15 with class 3
  // becomes 0x17.
  for (uint8_t& k : r.classKeyBytes) k = uint8_t((k & ~3u) | c);
  // Raised in the word the pass is still working through; the class-block test comes later in
  // __glQ7ExcEmitRasterGroup and sees it.
  dirty->rasterBits |= kRasterClassBlock;
}

// The non-fill flag depends on culling and on the primitive class as well as on the modes, so it
// is written on each call; the per-face mode fields follow when the polygon-mode bit is raised.
void __glQ7ExcEmitPolygonMode(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLCoreState& s = gc->state;
  uint32_t a = s.polygon.polygonModeFront;
  const uint32_t b = s.polygon.polygonModeBack;
  const bool triangles = hwc->raster.primitiveClass == 3;
  bool nonFill;
  if (s.enables.cullFace) {
    // With front faces culled the back mode stands in for the front one. Front GL_FILL and back
    // GL_LINE on triangles therefore count as non-fill. Without culling, either face being
    // unfilled is enough.
    if (s.polygon.cullFaceMode == GL_FRONT) a = b;
    nonFill = triangles && a != GL_FILL;
  } else {
    nonFill = triangles && !(a == GL_FILL && b == GL_FILL);
  }
  writeMasked(hwc, kPolygonFill, nonFill ? 4u : 0u, 4);
  if (!(dirty->rasterBits & kRasterPolygonMode)) return;
  writeMasked(hwc, kRasterControl,
              uint32_t(b == GL_LINE) << 7 | uint32_t(a == GL_LINE) << 6 |
                  uint32_t(a == GL_POINT) << 8 | uint32_t(b == GL_POINT) << 9,
              0x3C0);
  writeMasked(hwc, kCull, b != GL_FILL ? 1u : 0u, 1);
  dirty->rasterBits |= kRasterClassBlock;
}

// The entry number used here and the one the hardware context reserves must stay equal, because
// both name the same row of the pixel tables.
static_assert(kRasterStippleEntry == kHwSpecialTableEntry);

// Polygon stipple samples the stipple mask through entry 15 of the pixel
// tables. A context whose stipple texture could not be made writes nothing.
void __glQ7ExcEmitStippleTexture(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwDefaultResources& s = hwc->defaults;
  if (s.stipple) __glQ7ExcWritePixelResourceEntry(hwc, kRasterStippleEntry, s.stippleView);
}
void __glQ7ExcEmitStippleSampler(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwDefaultResources& s = hwc->defaults;
  if (s.stipple && s.stippleView)
    __glQ7ExcWritePixelSamplerEntry(hwc, kRasterStippleEntry, s.stippleSampler);
}

// Smoothing and stipple enable share one masked write, while width and pattern have registers of
// their own. When just width or pattern is dirty the mask stays 0 and the control register is not
// touched.
void __glQ7ExcEmitLineState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLCoreState& s = gc->state;
  const uint32_t bits = dirty->rasterBits;
  const bool smooth = hwc->translated.rasterFlags & kHwRasterSmoothLines;
  uint32_t v = 0, m = 0;
  if (bits & kRasterLineSmooth) {
    v |= smooth ? 1u : 0u;
    m |= 1;
  }
  if (bits & kRasterLineStipple) {
    v |= s.enables.lineStippleEffective ? 0x400u : 0u;
    m |= 0x400;
  }
  if (m) writeMasked(hwc, kRasterControl, v, m);
  // Smoothing decides whether the fractional or the integer width applies, so a change of
  // smoothing re-sends the width too.
  if (bits & (kRasterLineWidth | kRasterLineSmooth)) {
    const bool multisampled = hwc->targets.samples > 1 && s.enables.multisample;
    const float width = smooth || multisampled ? s.line.lineWidth : float(s.line.lineWidthInt);
    // Width x 256 in the 24 bits from bit 8; one that does not fit saturates.
    const double scaled = double(width) * 256.0;
    // Width 1.5 gives 384, stored as 384 << 8 = 0x00018000. From width 65536 up the field is all
    // ones. Zero, negative and NaN widths fail both tests and give 0.
    const uint32_t value = scaled >= 16777216.0 ? 0xFFFFFF00u
                           : scaled > 0.0       ? uint32_t(scaled) << 8
                                                : 0u;
    writeMasked(hwc, kLineWidth, value, 0xFFFFFF00u);
  }
  // The pattern sits in bits 0-15 and the repeat count less one in bits 16-23: pattern 0x00FF with
  // repeat 3 gives 0x000200FF, and repeat 256 still fits as 255.
  if (bits & kRasterLinePattern)
    write(hwc, kLineStipple,
          s.line.lineStipplePattern | uint32_t((s.line.lineStippleRepeat - 1) & 0xFF) << 16);
}

void __glQ7ExcEmitPointSize(GLContext* gc, HwContext* hwc, EmitDirtyState*) {
  const GLPointState& p = gc->state.point;
  float size = hwc->translated.rasterFlags & kHwRasterSmoothPoints ? p.pointSize : p.pointSizeRounded;
  if (size != size) size = p.pointSizeMin;  // NaN: the narrowest, as the size constant takes
  // The lower limit is applied last, so it wins if the two limits ever cross.
  size = std::max(std::min(size, p.pointSizeMax), p.pointSizeMin);
  const double scaled = double(size) * 256.0;
  // Size x 256 starts at bit 0, unlike the line width, which starts at bit 8. A size of 2.5 gives
  // 640 = 0x280.
  write(hwc, kPointSize, scaled > 0.0 ? uint32_t(int64_t(scaled)) & 0xFFFFFF : 0u);
}

// Viewport and scissor share the two range registers, so a change of either recomputes both. The
// ranges are clipped to the target, but the transform constants come from the unclipped viewport;
// clipping those too would squeeze the image when a viewport hangs over an edge.
void __glQ7ExcEmitViewportScissor(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLCoreState& s = gc->state;
  float* k = hwc->raster.viewportConstants;
  const uint32_t bits = dirty->rasterBits;
  if (bits & (kRasterViewport | kRasterScissor)) {
    // 64-bit values keep sums such as x + w from overflowing when the 32-bit inputs are large.
    const int64_t W = hwc->targets.width, H = hwc->targets.height;
    const int32_t* vp = s.viewport.viewport;
    const int32_t* sc = s.viewport.scissor;
    const int64_t x = vp[0], y = vp[1], w = vp[2], h = vp[3];
    const int64_t sx = sc[0], sy = sc[1], sw = sc[2], sh = sc[3];

    const int64_t x0 = std::clamp<int64_t>(x, 0, W);
    const int64_t x1 = std::max(std::min(W, x + w), x0);
    int64_t s0 = std::max<int64_t>(sx, 0), s1 = std::max(sx + sw, s0);
    // An empty box at 0 moves to [1, 1). Its intersection with the viewport then starts at 1 or
    // later and ends at 1 or earlier, so it stays empty.
    if (s1 == 0) s0 = s1 = 1;

    int64_t y0, y1, t0, t1;
    float scaleY, offsetY;
    if (yInverted(hwc)) {
      // With H 600, y 10 and h 100, the rows are [490, 590), scaleY is -50 and offsetY is 540.
      // Clip y +1 then lands on 490 and -1 on 590.
      const int64_t Y = H - y;
      y0 = std::max<int64_t>(0, std::min(H, Y - h));
      y1 = std::max(y0, std::min(Y, H));
      const int64_t T = H - sy;
      t0 = std::max<int64_t>(T - sh, 0);
      t1 = std::max(T, t0);
      scaleY = -float(h) / 2;
      offsetY = float(Y) - float(h) / 2;
    } else {
      y0 = std::clamp<int64_t>(y, 0, H);
      y1 = std::max(std::min(H, y + h), y0);
      t0 = std::max<int64_t>(sy, 0);
      t1 = std::max(sy + sh, t0);
      scaleY = float(h) / 2;
      offsetY = float(y) + float(h) / 2;
    }
    if (t1 == 0) t0 = t1 = 1;

    // Entries 0-2 hold the x, y and z scale and 4-6 the matching offsets; 3 and 7 carry the depth
    // limits written in the depth-range branch.
    k[0] = float(w) / 2;
    k[1] = scaleY;
    k[4] = float(x) + float(w) / 2;
    k[5] = offsetY;
    dirty->vertexVariantBits |= kVertexViewportConstants;

    int64_t fx = x0, lx = x1, fy = y0, ly = y1;
    if (s.enables.scissorTest) {
      // Disjoint boxes leave first above last, which draws nothing: viewport [0, 50) against
      // scissor [100, 200) gives first 100 and last pixel 49.
      fx = std::max(x0, s0);
      lx = std::min(x1, s1);
      fy = std::max(y0, t0);
      ly = std::min(y1, t1);
    }
    write(hwc, kXRange, rangeWord(fx, lx));
    write(hwc, kYRange, rangeWord(fy, ly));
  }
  if (bits & kRasterDepthRange) {
    const float n = float(s.depth.depthRange[0]), f = float(s.depth.depthRange[1]);
    // A range of 0.25 to 0.75 gives scale 0.25 and offset 0.5. A reversed range of 1 to 0 gives
    // scale -0.5 and offset 0.5, while the limits are sorted to 0 and 1 for the registers.
    const float scaleZ = (f - n) / 2;
    const float lo = std::min(n, f), hi = std::max(n, f);
    k[2] = scaleZ;
    k[6] = scaleZ + n;
    k[3] = lo;
    k[7] = hi;
    dirty->keyBits |= kKeyDepthRange;
    dirty->vertexVariantBits |= kVertexViewportConstants;
    write(hwc, kMinDepth, f32(lo));
    write(hwc, kMaxDepth, f32(hi));
  }
}

void __glQ7ExcEmitClassBlock(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwRasterState& r = hwc->raster;
  const bool pointLike =
      r.primitiveClass == 1 || (r.primitiveClass == 3 && (hwc->translated.pixelState.modes[kHwPixelStateR28] & 0x40));
  // Block 1 needs both a point-like class and bit 1 of output-control byte 1; otherwise block 0 is
  // sent.
  copyBlock(hwc, r.pointClassBlocks[pointLike && (outputControlByte(hwc, 1) & 2) ? 1 : 0]);
}

void __glQ7ExcEmitOutputClassBlock(GLContext*, HwContext* hwc, EmitDirtyState*) {
  copyBlock(hwc, hwc->raster.outputClassBlocks[outputControlByte(hwc, 0) & 2 ? 1 : 0]);
}

void __glQ7ExcEmitPrimitiveRestart(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const uint32_t index = gc->vertexArrays.primitiveRestartIndex;
  if (dirty->rasterBits & kRasterRestartEnable) {
    // An index the draw's index type cannot hold never occurs: restart is off.
    const uint32_t type = gc->draw.drawRecord.indexType;
    // Index 0xFFFF disables restart for byte indices and keeps it for short ones; 0x10000 disables
    // it for short ones as well. Other index types pass the test with any value.
    const bool fits = !(type == GL_UNSIGNED_BYTE && index >= 0x100) &&
                      !(type == GL_UNSIGNED_SHORT && index > 0xFFFF);
    writeMasked(hwc, kRestartEnable, gc->state.enables.primitiveRestart && fits ? 1u : 0u, 1);
  }
  // The index is sent on its own dirty bit, whether or not the enable above came out as 0.
  if (dirty->rasterBits & kRasterRestartIndex) write(hwc, kRestartIndex, index);
}

void __glQ7ExcEmitDepthClip(GLContext* gc, HwContext* hwc, EmitDirtyState*) {
  // Clamping and clipping exclude each other, so enabling depth clamp clears the clip bit.
  writeMasked(hwc, kDepthClipControl, gc->state.enables.depthClamp ? 0u : 0x80u, 0x80);
}

// Runs the steps in dependency order and then clears rasterBits. Primitive class comes before
// polygon mode, and both come before the class block, because each may raise work for a later
// step.
void __glQ7ExcEmitRasterGroup(GLContext* gc, HwContext* hwc) {
  EmitDirtyState* d = &hwc->emit.dirty;
  if (d->rasterBits) {
    if (d->rasterBits & (kRasterFrontFace | kRasterCullMode | kRasterCullEnable))
      __glQ7ExcEmitCullMode(gc, hwc, d);
    if (d->rasterBits & kRasterPrimitiveClass) __glQ7ExcEmitPrimitiveClass(gc, hwc, d);
    // The fill decision reads cull state and primitive class, so changes beyond the polygon mode
    // itself lead here too.
    if (d->rasterBits & (0xFu | kRasterPrimitiveClass)) __glQ7ExcEmitPolygonMode(gc, hwc, d);
    if (hwc->translated.rasterFlags & kHwRasterStipple) {
      // A dirty sampler rewrites both table entries, a dirty texture alone just the texture entry.
      if (d->rasterBits & kRasterStippleSampler) {
        __glQ7ExcEmitStippleTexture(gc, hwc, d);
        __glQ7ExcEmitStippleSampler(gc, hwc, d);
      } else if (d->rasterBits & kRasterStippleTexture) {
        __glQ7ExcEmitStippleTexture(gc, hwc, d);
      }
    }
    if (d->rasterBits & 0x7800u) __glQ7ExcEmitLineState(gc, hwc, d);
    if (d->rasterBits & kRasterPointSize) __glQ7ExcEmitPointSize(gc, hwc, d);
    if (d->rasterBits & (kRasterViewport | kRasterDepthRange | kRasterScissor))
      __glQ7ExcEmitViewportScissor(gc, hwc, d);
    if (d->rasterBits & kRasterClassBlock) __glQ7ExcEmitClassBlock(gc, hwc, d);
    if (d->rasterBits & kRasterOutputClassBlock) __glQ7ExcEmitOutputClassBlock(gc, hwc, d);
    if (d->rasterBits & (kRasterRestartEnable | kRasterRestartIndex))
      __glQ7ExcEmitPrimitiveRestart(gc, hwc, d);
    if (d->rasterBits & kRasterDepthClip) __glQ7ExcEmitDepthClip(gc, hwc, d);
    // Cleared after the last test, since steps add bits while the pass runs. The bits they raise
    // in keyBits and vertexVariantBits are left for their own consumers.
    d->rasterBits = 0;
  }
  // Outside the test on rasterBits, so it is considered even when no raster state is dirty.
  emitReducedScissor(gc, hwc);
}
