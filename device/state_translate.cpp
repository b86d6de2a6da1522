// The last step of every validation: the marked fragment, raster, transform,
// lighting and clip-plane words become the register images of the hardware
// context (the state key, the pixel-state block, the pixel-stage, polygon
// and clip images) and the emission dirty bits that send them. Nothing is
// written into the command buffer here.
#include "device/state_translate.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/texture_units.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/hazards.h"

// The entry point reads the pending dirty words and runs one step per word: fragment, raster,
// transform, lighting, provoking vertex and clip planes. The steps share the state key, the
// translated images, the draw flags and the emission dirty bits of the hardware context, and
// several compare a new value with the stored image so that an unchanged one marks nothing. Point
// smoothing depends on both raster and transform state, so those steps just raise a request that
// is served once after them. The order matters where a later step corrects what an earlier one
// stored, as with the clip constants.
uint32_t __glQ7ExcStencilOpCode(uint32_t op) {
  switch (op) {
    case GL_KEEP: return 0;
    case GL_ZERO: return 1;
    case GL_REPLACE: return 2;
    case GL_INCR: return 3;
    case GL_DECR: return 4;
    case GL_INVERT: return 5;
    case GL_INCR_WRAP: return 6;
    case GL_DECR_WRAP: return 7;
    default: return 0;
  }
}

namespace {

inline constexpr int kW33 = 33, kW34 = 34, kW35 = 35, kW36 = 36, kW38 = 38, kW40 = 40;
// This cap keeps the per-plane shifts in range: at 16 planes, (1u << n) - 1 gives 0xFFFF.
inline constexpr uint32_t kMaxClipPlanes = 16;

// n has to stay below 8. A larger one is cut off by the cast to a byte, and setBit would then
// change nothing.
constexpr uint8_t bit(uint32_t n) { return static_cast<uint8_t>(1u << n); }
void setBit(uint8_t& byte, uint32_t n, bool on) {
  if (on)
    byte |= bit(n);
  else
    byte &= static_cast<uint8_t>(~bit(n));
}

// The GL values from GL_TRIANGLES (4) to GL_POLYGON (9) are contiguous and take in the strips,
// fans and quads; the adjacency modes lie apart and are tested by name.
bool isPolygonMode(uint32_t mode) {
  return (mode >= GL_TRIANGLES && mode <= GL_POLYGON) || mode == GL_TRIANGLES_ADJACENCY ||
         mode == GL_TRIANGLE_STRIP_ADJACENCY;
}
bool isLineMode(uint32_t mode) {
  return (mode >= GL_LINES && mode <= GL_LINE_STRIP) || mode == GL_LINES_ADJACENCY ||
         mode == GL_LINE_STRIP_ADJACENCY;
}

// What reaches the rasteriser: the geometry stage's output primitive when
// one is active, else the draw's mode.
uint32_t rasterisedMode(const GLContext* gc, const HwContext* hwc) {
  return hwc->draw.geometryDeclaration ? gc->draw.geometryOutputPrimitive : gc->draw.drawMode;
}
// Polygons count as lines when either face is outlined. Culling is not looked at, so an outlined
// face that is culled still counts.
bool linesReachRasteriser(const GLContext* gc, const HwContext* hwc) {
  const uint32_t m = rasterisedMode(gc, hwc);
  const GLPolygonState& p = gc->state.polygon;
  return isLineMode(m) ||
         (isPolygonMode(m) && (p.polygonModeFront == GL_LINE || p.polygonModeBack == GL_LINE));
}
bool pointsReachRasteriser(const GLContext* gc, const HwContext* hwc) {
  const uint32_t m = rasterisedMode(gc, hwc);
  const GLPolygonState& p = gc->state.polygon;
  return m == GL_POINTS ||
         (isPolygonMode(m) && (p.polygonModeFront == GL_POINT || p.polygonModeBack == GL_POINT));
}

// One face of the stencil test as the key sees it (8-bit stencil).
struct StencilFace {
  uint32_t func;
  uint32_t mask;
  uint32_t refMasked;
  uint32_t write;
};
// Reference and masks are cut to eight bits and the reference is masked in advance, so a reference
// of 0x105 with a value mask of 0x0F becomes 5.
StencilFace faceOf(const GLStencilFace& f) {
  const uint32_t mask = f.valueMask & 0xFF;
  return {f.func, mask, static_cast<uint32_t>(f.ref) & mask, f.writeMask & 0xFF};
}
// With a zero value mask both sides of the comparison are 0, so each function that accepts
// equality passes whatever the buffer holds.
bool alwaysPasses(const StencilFace& f) {
  return f.func == GL_ALWAYS ||
         (f.mask == 0 && (f.func == GL_EQUAL || f.func == GL_LEQUAL || f.func == GL_GEQUAL));
}
// The counterpart for failing: with a zero mask 0 is compared with 0, which the strict functions
// and GL_NOTEQUAL reject. A disabled test cannot fail, hence the extra argument.
bool neverPasses(bool test, const StencilFace& f) {
  return test && (f.func == GL_NEVER ||
                  (f.mask == 0 && (f.func == GL_LESS || f.func == GL_GREATER ||
                                   f.func == GL_NOTEQUAL)));
}
uint32_t nibble(uint32_t c, uint32_t n) { return (c >> (4 * n)) & 0xF; }
// These two codes give a result that does not depend on the stored stencil value.
bool overwrites(uint32_t code) { return code == 1 || code == 2; }  // GL_ZERO, GL_REPLACE

// Guards the memcpy and memcmp between the two arrays, both of which take their length from the
// HwStencilInputs side.
static_assert(sizeof(HwStencilInputs::faces) == sizeof(GLStencilState::stencilEffective));

// The key bits the stencil step writes: K0 bit 7, K1, K2 and K3 bits 0-5.
inline constexpr uint32_t kStencilKeyBits = 0x3FFFFF80u;
// Puts the first four key bytes together by shifts, so that the mask means the same bits whatever
// the byte order of the host.
uint32_t stencilKeyBitsOf(const CilStateKey& key) {
  return (uint32_t{key.bytes[0]} | uint32_t{key.bytes[1]} << 8 | uint32_t{key.bytes[2]} << 16 |
          uint32_t{key.bytes[3]} << 24) &
         kStencilKeyBits;
}

// Takes the snapshot that stencilUnchanged compares against. With the stencil test off the depth
// fields stay zero, because depth state has no influence on the result then.
HwStencilInputs stencilInputsOf(const GLContext* gc, const HwContext* hwc) {
  HwStencilInputs in{};
  memcpy(in.faces, gc->state.stencil.stencilEffective, sizeof in.faces);
  in.test = gc->state.enables.stencilTest != 0;
  in.companion = hwc->targets.depthStencilShared != 0;
  if (in.test) {
    in.depthTest = gc->state.enables.depthTest != 0;
    in.depthFunc = gc->state.depth.depthFunc;
  }
  // Tells a real snapshot from a zeroed record, which would otherwise look like a disabled test
  // with empty faces.
  in.valid = 1;
  return in;
}

// Whether the stencil step last ran on the same inputs and the key's
// stencil bits are still the ones it wrote then.
bool stencilUnchanged(const GLContext* gc, const HwContext* hwc) {
  const HwTranslatedState& t = hwc->translated;
  const HwStencilInputs& last = t.stencilInputs;
  const bool test = gc->state.enables.stencilTest != 0;
  if (!last.valid || last.test != test ||
      last.companion != (hwc->targets.depthStencilShared != 0))
    return false;
  // Depth state counts just while the stencil test is on, matching what stencilInputsOf records.
  if (test && (last.depthTest != (gc->state.enables.depthTest != 0) ||
               last.depthFunc != gc->state.depth.depthFunc))
    return false;
  // Comparing the key as well as the inputs makes the step run again if something else has altered
  // the stencil bits since.
  return stencilKeyBitsOf(hwc->stateKey) == t.stencilKeyBits &&
         memcmp(last.faces, gc->state.stencil.stencilEffective, sizeof last.faces) == 0;
}

// Packs the operations of both faces into one word, strips those that cannot take effect, and
// derives the key bits from what remains.
void translateStencil(GLContext* gc, HwContext* hwc) {
  // A depth change marks this step too; with its own inputs and the key's
  // stencil bits as it left them there is nothing to redo.
  if (stencilUnchanged(gc, hwc)) return;
  CilStateKey& key = hwc->stateKey;
  HwTranslatedState& t = hwc->translated;
  const GLStencilState& s = gc->state.stencil;
  const bool test = gc->state.enables.stencilTest != 0;
  const StencilFace front = faceOf(s.stencilEffective[0]);
  const StencilFace back = faceOf(s.stencilEffective[1]);
  cilKeySet(key, kCilKeyStencilTest, test);

  // Front operations fill nibbles 0 (depth fail), 1 (stencil fail) and 2 (depth pass); the back
  // face uses nibbles 4 to 6 in the same order. Front GL_REPLACE and back GL_INCR, both on depth
  // pass with GL_KEEP elsewhere, give 0x03000200.
  uint32_t c = 0;
  if (test) {
    auto ops = [](const GLStencilFace& f) {
      return __glQ7ExcStencilOpCode(f.depthFailOp) | __glQ7ExcStencilOpCode(f.failOp) << 4 |
             __glQ7ExcStencilOpCode(f.depthPassOp) << 8;
    };
    // A face with a zero write mask cannot change the buffer, so its operations are left at 0, the
    // code of GL_KEEP.
    if (front.write) c |= ops(s.stencilEffective[0]);
    if (back.write) c |= ops(s.stencilEffective[1]) << 16;
  }
  if (c) {
    // Drop the operations the depth and stencil functions never let run.
    const uint32_t depthFunc = gc->state.depth.depthFunc;
    // GL_NEVER rules out the depth-pass operations, while a disabled test or GL_ALWAYS rules out
    // the depth-fail ones. Any other function can go both ways and keeps both nibbles.
    if (gc->state.enables.depthTest && depthFunc != GL_ALWAYS) {
      if (depthFunc == GL_NEVER) c &= ~0x0F000F00u;
    } else {
      c &= ~0x000F000Fu;
    }
    // A stencil test that always passes cannot reach its fail operation, and one that never passes
    // reaches nothing else. A front word of 0x213 without a depth test first becomes 0x210, and
    // GL_ALWAYS then leaves 0x200.
    if (front.func == GL_ALWAYS) c &= ~0x000000F0u;
    if (front.func == GL_NEVER) c &= ~0x00000F0Fu;
    if (back.func == GL_ALWAYS) c &= ~0x00F00000u;
    if (back.func == GL_NEVER) c &= ~0x0F0F0000u;
  }

  const bool companion = hwc->targets.depthStencilShared != 0;
  // The faces differ while the test is off: the back bit is set regardless, but the front bit
  // needs the shared depth-stencil target or a function that passes by itself.
  cilKeySet(key, kCilKeyFrontAlwaysPass, (companion && !test) || alwaysPasses(front));
  cilKeySet(key, kCilKeyBackAlwaysPass, !test || alwaysPasses(back));
  cilKeySet(key, kCilKeyFrontNeverPass, neverPasses(test, front));
  cilKeySet(key, kCilKeyBackNeverPass, neverPasses(test, back));
  // GL compares the reference with the stored value in that order, so a masked reference of 0
  // under GL_LEQUAL passes everywhere, and under GL_GEQUAL just where the masked stencil value is
  // 0.
  cilKeySet(key, kCilKeyFrontRefZeroLequal, front.refMasked == 0 && front.func == GL_LEQUAL);
  cilKeySet(key, kCilKeyBackRefZeroLequal, back.refMasked == 0 && back.func == GL_LEQUAL);
  cilKeySet(key, kCilKeyFrontRefZeroGequal, front.refMasked == 0 && front.func == GL_GEQUAL);
  cilKeySet(key, kCilKeyBackRefZeroGequal, back.refMasked == 0 && back.func == GL_GEQUAL);

  // With the test off every operation bit is 0 (c is 0 then).
  cilKeySet(key, kCilKeyFrontFailOp, nibble(c, 1) != 0);
  cilKeySet(key, kCilKeyFrontDepthPassOp, nibble(c, 2) != 0);
  cilKeySet(key, kCilKeyFrontDepthFailOp, nibble(c, 0) != 0);
  cilKeySet(key, kCilKeyBackFailOp, nibble(c, 5) != 0);
  cilKeySet(key, kCilKeyBackDepthPassOp, nibble(c, 6) != 0);
  cilKeySet(key, kCilKeyBackDepthFailOp, nibble(c, 4) != 0);
  // Overwriting needs all eight bits writable. With a mask such as 0x7F the old top bit survives
  // even GL_ZERO or GL_REPLACE.
  const bool frontFull = test && front.write == 0xFF;
  cilKeySet(key, kCilKeyFrontFailOverwrites, frontFull && overwrites(nibble(c, 1)));
  cilKeySet(key, kCilKeyFrontDepthPassOverwrites, frontFull && overwrites(nibble(c, 2)));
  cilKeySet(key, kCilKeyFrontDepthFailOverwrites, frontFull && overwrites(nibble(c, 0)));
  // Two GL_KEEP nibbles are equal too but do not set this bit; both operations have to change
  // something.
  cilKeySet(key, kCilKeyFrontDepthOpsEqual,
            nibble(c, 2) != 0 && nibble(c, 0) != 0 && nibble(c, 2) == nibble(c, 0));
  const bool backFull = test && back.write == 0xFF;
  cilKeySet(key, kCilKeyBackFailOverwrites, backFull && overwrites(nibble(c, 5)));
  cilKeySet(key, kCilKeyBackDepthPassOverwrites, backFull && overwrites(nibble(c, 6)));
  cilKeySet(key, kCilKeyBackDepthFailOverwrites, backFull && overwrites(nibble(c, 4)));
  cilKeySet(key, kCilKeyBackDepthOpsEqual,
            nibble(c, 6) != 0 && nibble(c, 4) != 0 && nibble(c, 6) == nibble(c, 4));
  // Recorded last, once every stencil bit of the key is final, because stencilUnchanged treats the
  // pair as the result of a finished run.
  t.stencilInputs = stencilInputsOf(gc, hwc);
  t.stencilKeyBits = stencilKeyBitsOf(key);
}

// Each byte is gathered in a register and stored once, when its bits are
// marked at all.
void mapFragmentDirty(uint32_t w, EmitDirtyState& e) {
  // Word bits 4-7 go to byte bits 0-3, bit 31 to 4, bits 8-9 to 5-6 and bit 12 to 7, so 0x1000
  // becomes 0x80.
  if (w & 0x800013F0u)
    e.outputMergerBits[1] |= static_cast<uint8_t>(((w >> 4) & 0xF) | ((w >> 8) & 3) << 5 |
                                                  ((w >> 12) & 1) << 7 | ((w >> 31) & 1) << 4);
  // Word bit 11 goes to byte bit 0, bits 13-15 to 1-3 and bits 17-19 to 5-7. Byte bit 4 is not
  // written.
  if (w & 0x000EE800u)
    e.outputMergerBits[2] |=
        static_cast<uint8_t>(((w >> 11) & 1) | ((w >> 13) & 7) << 1 | ((w >> 17) & 7) << 5);
  if (w & 0x10F00000u)
    e.outputMergerBits[3] |= static_cast<uint8_t>(((w >> 20) & 0xF) | ((w >> 28) & 1) << 4);
  // Word bits 0 and 1 keep their own raster bits, 21 and 22, while bits 25 and 26 are folded into
  // bit 23.
  if (w & 0x06000003u) e.rasterBits |= (w & 3) << 21 | uint32_t((w & (3u << 25)) != 0) << 23;
}

void translateFragment(GLContext* gc, HwContext* hwc, uint32_t w) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  CilStateKey& key = hwc->stateKey;
  const GLEnableState& en = gc->state.enables;
  const GLDepthState& depth = gc->state.depth;
  mapFragmentDirty(w, e);

  // The mask includes the depth bits because the depth test and its function decide which stencil
  // operations can run.
  if (w & 0xFEE000) translateStencil(gc, hwc);
  if (w & 0x2000) {
    cilKeySet(key, kCilKeyDepthAlways, depth.depthFunc == GL_ALWAYS);
    cilKeySet(key, kCilKeyDepthNever, depth.depthFunc == GL_NEVER);
    cilKeySet(key, kCilKeyDepthEqual, depth.depthFunc == GL_EQUAL);
    cilKeySet(key, kCilKeyDepthNotEqual, depth.depthFunc == GL_NOTEQUAL);
  }
  if (w & 0xE000) {
    // GL_EQUAL counts as not writing: a fragment that passes it carries the depth already stored.
    const bool writes = en.depthTest && depth.depthWriteMask && depth.depthFunc != GL_NEVER &&
                        depth.depthFunc != GL_EQUAL;
    cilKeySet(key, kCilKeyDepthWrite, writes);
    cilKeySet(key, kCilKeyDepthTest, en.depthTest != 0);
  }
  if (w & 0x20000000) cilKeySet(key, kCilKeyDepthBounds, en.depthBoundsTest != 0);
  // The enable is copied to several images that have to agree: the pixel control and output bytes,
  // the draw state and the state key.
  if (w & 0x8) {
    const bool on = en.alphaTest != 0;
    setBit(t.pixelControl, 0, on);
    setBit(t.outputExtras, 1, on);
    hwc->draw.alphaTestEnable = on;
    cilKeySet(key, kCilKeyHwAlphaTest, on);
    e.outputMergerBits[3] |= bit(6);
    e.keyBits |= 1u << 2;
    hwc->draw.pixelImageChanged |= 1u << 13;
  }
  if (w & 0x4) {
    const GLColorBufferState& cb = gc->state.colorBuffer;
    float r = cb.alphaRef;
    if (cb.effectiveClampFragment) r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    if (!(r == t.alphaReference)) {  // a NaN on either side counts as a change
      t.alphaReference = r;
      t.alphaReferenceChanged = 1;
    }
    // GL numbers its comparison functions from 0x200 to 0x207, so the low three bits identify one:
    // GL_GREATER, 0x204, gives 4.
    t.pixelControl = static_cast<uint8_t>((t.pixelControl & ~0x0E) |
                                          (cb.alphaFunc & 7) << kHwPixelControlAlphaFuncShift);
    e.outputMergerBits[3] |= bit(5);
    hwc->draw.pixelImageChanged |= 1u << 14;
  }
  if (w & 0x40000000) {
    const bool clampVertex = gc->state.colorBuffer.effectiveClampVertex != 0;
    setBit(t.pixelState.modes[kHwPixelStateR29], 3, clampVertex);
    e.vertexVariantBits |= 1u << 6;
  }
}

// The slot bit in pixelSpecialTextures records whether the texture is bound. Returning when
// nothing changes keeps stippleUses in step, one count for each bind.
void bindStippleTexture(HwContext* hwc, bool active) {
  HwTranslatedState& t = hwc->translated;
  const bool bound = (t.pixelSpecialTextures & kHwSpecialTextureSlot) != 0;
  if (active == bound) return;
  CilResource* r = __glQ7ExcRecordResource(hwc->defaults.stipple);
  CilResourceFences* fences = r ? r->bindingBlock : nullptr;
  if (active) {
    t.pixelSpecialTextures |= kHwSpecialTextureSlot;
    ++t.stippleUses;
  } else {
    t.pixelSpecialTextures &= ~kHwSpecialTextureSlot;
    // The count is tested first so that it cannot wrap below zero. Only the release that brings it
    // to 0 clears the resource's use, and a resource without fences is passed over.
    if (t.stippleUses && --t.stippleUses == 0 && fences)
      cilMarkResourceUse(&hwc->head.device, fences, 0);
  }
}

void translateRaster(GLContext* gc, HwContext* hwc, uint32_t w, bool& pointCheck) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  HwPixelStateBlock& ps = t.pixelState;
  uint8_t& r28 = ps.modes[kHwPixelStateR28];
  uint8_t& r29 = ps.modes[kHwPixelStateR29];
  uint8_t& r30 = ps.modes[kHwPixelStateR30];
  const GLEnableState& en = gc->state.enables;
  const GLPolygonState& poly = gc->state.polygon;
  const GLPointState& pt = gc->state.point;
  constexpr uint32_t kVariantPixelState = 1u << 6;

  // Word bits from 8 upwards map to raster bits from 0, so 0x80000 raises bit 11. The mask leaves
  // out raster bits 10 and 16; the stipple step below raises bit 10 itself when its state flips.
  e.rasterBits |= (w >> 8) & 0x6FBFF;
  if (w & 0x40000000) {
    setBit(r29, 2, pt.pointSpriteCoordOrigin != GL_UPPER_LEFT);
    e.vertexVariantBits |= kVariantPixelState;
  }
  // GL_FRONT_AND_BACK sets both key bits, and disabling culling clears both whatever the cull mode
  // says.
  if (w & 0x600) {
    const uint32_t m = poly.cullFaceMode;
    cilKeySet(hwc->stateKey, kCilKeyCullFront,
              en.cullFace && (m == GL_FRONT || m == GL_FRONT_AND_BACK));
    cilKeySet(hwc->stateKey, kCilKeyCullBack,
              en.cullFace && (m == GL_BACK || m == GL_FRONT_AND_BACK));
    hwc->draw.primitiveDirty |= 1u << 3;
  }
  if (w & 0x20000) __glQ7ExcUpdatePolygonStipple(gc, hwc);
  if (w & 0x800) {
    setBit(r29, 1, poly.polygonModeBack != GL_FILL);
    e.vertexVariantBits |= kVariantPixelState;
    // The emitter choice skips outlined polygons without edges.
    hwc->draw.primitiveDirty |= 1u << 3;
  }
  if (w & 0xE00) {
    uint32_t front = poly.polygonModeFront;
    const uint32_t back = poly.polygonModeBack;
    bool two = false;
    // With culling on, one mode is enough. If front faces are culled the back mode takes the
    // front's place: front GL_LINE and back GL_FILL are then handled as filled on both sides, with
    // the two-mode flag clear.
    if (en.cullFace) {
      if (poly.cullFaceMode == GL_FRONT) front = back;  // only back faces are drawn
    } else {
      two = front != back;
    }
    setBit(r29, 7, front == GL_LINE);
    setBit(r29, 6, front == GL_FILL);
    setBit(r30, 0, front == GL_POINT);
    setBit(r28, 4, front == GL_FILL || back == GL_FILL);
    setBit(r28, 5, front == GL_LINE || back == GL_LINE);
    setBit(r28, 6, front == GL_POINT || back == GL_POINT);
    setBit(r28, 7, two);
    // GL_POINT, GL_LINE and GL_FILL (0x1B00 to 0x1B02) become 1, 2 and 3. Front lines with a
    // filled back and no culling give 0x08 | 0x30 | 0x40 = 0x78. The mask 0x83 preserves bit 7,
    // which belongs to line smoothing below.
    t.polygonModeImage = static_cast<uint8_t>((t.polygonModeImage & 0x83) |
                                              ((front + 1) & 3) << 2 | ((back + 1) & 3) << 4 |
                                              (two ? 0x40 : 0));
    t.fillModeFlags = (front != GL_FILL || two) ? 7 : 0;
    e.vertexVariantBits |= kVariantPixelState;
  }
  if (w & 0x1000) {
    ps.polygonOffsetFactor = poly.polygonOffsetFactor;
    ps.polygonOffsetUnits = poly.polygonOffsetUnits;
    e.vertexVariantBits |= kVariantPixelState;
    e.keyBits |= 1u << 1;
  }
  if (w & 0xF800) {
    auto offsetOn = [&](uint32_t mode) {
      switch (mode) {
        case GL_POINT: return en.polygonOffsetPoint != 0;
        case GL_LINE: return en.polygonOffsetLine != 0;
        case GL_FILL: return en.polygonOffsetFill != 0;
        default: return false;
      }
    };
    // A factor and units that are both zero would move nothing, so offset counts as off even when
    // enabled. Otherwise each face follows the enable of its own polygon mode: with just the fill
    // enable set, front GL_FILL and back GL_LINE give f true and b false.
    bool f = false, b = false;
    if (poly.polygonOffsetFactor != 0.0f || poly.polygonOffsetUnits != 0.0f) {
      f = offsetOn(poly.polygonModeFront);
      b = offsetOn(poly.polygonModeBack);
    }
    setBit(r30, 1, f);
    setBit(r28, 3, f || b);
    setBit(r29, 4, (f || b) && f != b);
    setBit(t.fillImage, 6, f || b);
    e.vertexVariantBits |= kVariantPixelState;
    e.keyBits |= 1u << 1;
  }
  if (w & 0x80000) {
    ps.lineWidth = gc->state.line.lineWidth;
    e.vertexVariantBits |= kVariantPixelState;
  }
  if (w & 0x100) {
    setBit(r29, 5, poly.frontFace != GL_CCW);
    e.vertexVariantBits |= kVariantPixelState;
  }
  // A new minimum or maximum can move the clamped size as well.
  if (w & 0x6800000) {
    // The maximum is applied first, so a minimum above it wins: size 5 with maximum 4 and minimum
    // 8 ends at 8.
    float s = pt.pointSize < pt.pointSizeMax ? pt.pointSize : pt.pointSizeMax;
    s = s > pt.pointSizeMin ? s : pt.pointSizeMin;
    if (!(s == ps.pointSize)) {
      ps.pointSize = s;
      e.vertexVariantBits |= kVariantPixelState;
      e.rasterBits |= 1u << 15;
    }
  }
  if ((w & 0x2000000) && !(pt.pointSizeMin == ps.pointSizeMin)) {
    ps.pointSizeMin = pt.pointSizeMin;
    e.vertexVariantBits |= kVariantPixelState;
    e.rasterBits |= 1u << 17;
  }
  if ((w & 0x4000000) && !(pt.pointSizeMax == ps.pointSizeMax)) {
    ps.pointSizeMax = pt.pointSizeMax;
    e.vertexVariantBits |= kVariantPixelState;
    e.rasterBits |= 1u << 18;
  }
  bool stippleChanged = false;
  if (w & 0x80060800) {
    const bool filled = poly.polygonModeFront == GL_FILL && poly.polygonModeBack == GL_FILL;
    // Stippling needs both faces filled and polygons at the rasteriser, so a geometry stage that
    // outputs lines turns it off even for a triangle draw.
    const bool active = en.polygonStipple && !t.stippleOverride && filled &&
                        isPolygonMode(rasterisedMode(gc, hwc));
    // The state is read through kHwRasterStipple but written as bit 1. The two have to name the
    // same bit, or every pass would see a change; the smooth-line and smooth-point flags follow
    // the same pattern.
    if (active != ((t.rasterFlags & kHwRasterStipple) != 0)) {
      setBit(t.rasterFlags, 1, active);
      setBit(t.pixelControl, 6, active);
      hwc->draw.pixelImageChanged |= 1u << 8;
      e.rasterBits |= 1u << 10;
      stippleChanged = true;
    }
  }
  // An enable change that did not flip the state still gets here; bindStippleTexture returns at
  // once if the binding already matches.
  if ((w & 0x40000) || stippleChanged) bindStippleTexture(hwc, t.rasterFlags & kHwRasterStipple);
  if (w & 0x80500800) {
    const bool active = en.lineSmooth && linesReachRasteriser(gc, hwc);
    if (active != ((t.rasterFlags & kHwRasterSmoothLines) != 0)) {
      setBit(t.rasterFlags, 2, active);
      setBit(t.pixelControl2, 0, active);
      setBit(t.polygonModeImage, 7, active);
      setBit(t.fillImage, 7, active);
      setBit(r28, 1, active);
      hwc->draw.pixelImageChanged |= 1u << 0;
      e.vertexVariantBits |= kVariantPixelState;
      e.rasterBits |= 1u << 12;
    }
  }
  // Left for the end of the validation, since the multisample enable handled by the transform step
  // can ask for the same check.
  if (w & 0xA1800800) pointCheck = true;
  if (w & 0x80000000) {
    const uint32_t mode = gc->draw.drawMode;
    // A mode beyond the table takes code 0 and reads no entry. The draw's own mode is used here,
    // not the geometry stage's output as in the stipple and smoothing tests.
    const uint32_t code = mode < kDrawModes ? kDrawPrimitiveCodes[0][mode] : 0;
    t.drawKey = static_cast<uint16_t>((t.drawKey & ~kHwDrawKeyPrimitiveMask) |
                                      (code << kHwDrawKeyPrimitiveShift & kHwDrawKeyPrimitiveMask));
    e.keyBits |= 1u << 10;
    const uint32_t cls = __glQ7ExcPrimitiveClass(mode);
    if (cls != t.primitiveClass) {
      t.primitiveClass = cls;
      e.rasterBits |= 1u << 24;
    }
    hwc->draw.primitiveDirty |= 1u << 1;
  }
}

void translateTransform(GLContext* gc, HwContext* hwc, uint32_t w, bool& pointCheck) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  const GLEnableState& en = gc->state.enables;
  // Pairs each dirty bit of the transform word with its bit in the first output-merger byte.
  static constexpr struct {
    uint32_t word;
    uint8_t om;
  } kMultisampleMap[] = {{0x20, 0x01},  {0x40, 0x02},  {0x80, 0x04},     {0x100, 0x08},
                         {0x200, 0x10}, {0x800000, 0x40}, {0x1000000, 0x80}};
  for (const auto& m : kMultisampleMap)
    if (w & m.word) e.outputMergerBits[0] |= m.om;
  if (w & 0x40) {
    e.rasterBits |= 1u << 11;
    pointCheck = true;
  }
  if (w & 0x4) {
    // A limit of zero or less marks no plane, and 8 planes give 0xFF. This assignment replaces
    // earlier marks, so the clip-plane step has to come after it.
    uint32_t n = gc->limits.maxClipPlanes > 0 ? uint32_t(gc->limits.maxClipPlanes) : 0;
    if (n > kMaxClipPlanes) n = kMaxClipPlanes;
    t.clipConstantDirty = (1u << n) - 1;
  }
  if (w & 0xC0) {
    // Coverage from alpha has an effect only while multisampling itself is enabled, so both flags
    // are required.
    const bool on = en.multisample && en.multisampleFollowing[0];
    cilKeySet(hwc->stateKey, kCilKeyAlphaToCoverage, on);
    setBit(t.outputExtras, 0, on);
    e.keyBits |= (1u << 2) | (1u << 5);
  }
  if (w & 0x1) {
    hwc->draw.primitiveDirty |= 1u << 2;
    e.rasterBits |= 1u << 24;
  }
  if (w & 0x8000) {
    hwc->draw.rasterizerDiscard = en.rasterizerDiscard;
    e.vertexVariantBits |= 1u << 0;
  }
  if (w & 0x10000) e.targetBits[0] |= static_cast<uint8_t>(hwc->targets.colourEnableMask);
  if (w & 0x20000) {
    // A single instance counts as an ordinary draw; the key bit appears from two instances on.
    if (gc->draw.drawInstances > 1)
      t.drawKey |= kHwDrawKeyInstanced;
    else
      t.drawKey &= static_cast<uint16_t>(~kHwDrawKeyInstanced);
    e.keyBits |= 1u << 10;
  }
  const uint32_t indexType = gc->draw.drawIndexType;
  // Draws with 8-bit or 16-bit indices raise this bit on every pass through this step, even when
  // the word bit is clear.
  if ((w & 0x200000) || indexType == GL_UNSIGNED_BYTE || indexType == GL_UNSIGNED_SHORT)
    e.rasterBits |= 1u << 28;
  if (w & 0x400000) e.rasterBits |= 1u << 29;
  if (w & 0x80000) e.rasterBits |= 1u << 30;
  if (w & 0x40000) {
    // The sense is inverted: depth clamping on means depth clipping off, in both images.
    const bool clip = !en.depthClamp;
    setBit(t.pixelState.modes[kHwPixelStateR28], 0, clip);
    setBit(t.fillImage, 5, clip);
    e.vertexVariantBits |= 1u << 6;
    e.rasterBits |= 1u << 31;
    e.keyBits |= 1u << 1;
  }
}

void setTwoSided(HwTranslatedState& t, bool on) {
  if (on)
    t.drawKey |= kHwDrawKeyTwoSided;
  else
    t.drawKey &= static_cast<uint16_t>(~kHwDrawKeyTwoSided);
}

void translateLighting(GLContext* gc, HwContext* hwc, uint32_t w) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  if (w & 0x1) {
    const bool flat = gc->state.lighting.shadeModel == GL_FLAT;
    // Bits 4 and 5 hold the shading code, 1 for flat and 2 otherwise; both are cleared first so
    // that the codes cannot mix.
    t.pixelControl = static_cast<uint8_t>((t.pixelControl & ~0x30) |
                                          (flat ? 1 : 2) << kHwPixelControlShadingShift);
    t.linkageFlat = flat;
    hwc->draw.pixelImageChanged |= 1u << 2;
    t.linkageChanged |= 1;
    e.pixelVariantBits |= 1u << 3;
  }
  // Applies to fixed-function vertex processing. Otherwise the entry point takes the two-sided bit
  // from the vertex program enable, so the two sources do not overwrite each other.
  if ((w & 0x12) && hwc->draw.vertexMode == kStageModeFixed)
    setTwoSided(t, gc->state.enables.lighting && gc->state.lighting.twoSide);
}

void translateProvokingVertex(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  const uint32_t mode = gc->draw.drawMode;
  const bool first = gc->state.lighting.provokingVertex == GL_FIRST_VERTEX_CONVENTION;
  // The default of 2 stands for the last vertex of a triangle, and modes that match neither branch
  // keep it.
  uint32_t field = 2;
  if ((mode >= GL_LINES && mode <= GL_LINE_STRIP) || mode == GL_LINE_STRIP_ADJACENCY) {
    t.lineProvoking = first ? 0 : 1;
    e.vertexVariantBits |= 1u << 10;
    e.pixelVariantBits |= 1u << 4;
  } else if ((mode >= GL_TRIANGLES && mode <= GL_TRIANGLE_FAN) ||
             mode == GL_TRIANGLES_ADJACENCY || mode == GL_TRIANGLE_STRIP_ADJACENCY) {
    // In a fan the first vertex is the shared centre, so GL's first-vertex convention takes the
    // next one, index 1; other triangle modes take index 0.
    field = !first ? 2 : (mode == GL_TRIANGLE_FAN ? 1 : 0);
    e.vertexVariantBits |= 1u << 10;
  }
  t.drawKeyPrimitive = static_cast<uint8_t>((t.drawKeyPrimitive & ~0x30) |
                                            field << kHwDrawKeyProvokingShift);
}

// Enabled planes whose four coefficients are all zero clip nothing useful:
// the hardware leaves them off and uploads no constant for them, while the
// application's enable (what glIsEnabled reports) stays as it was set.
void translateClipPlanes(GLContext* gc, HwContext* hwc, uint32_t w) {
  HwTranslatedState& t = hwc->translated;
  const GLClipPlaneState& clip = gc->state.clip;
  uint32_t zeroPlanes = 0;
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
    const float* p = clip.eyePlanes[i];
    // Only enabled planes are examined. With an enable mask of 0x05 and plane 2 all zero,
    // zeroPlanes is 0x04 and the effective mask 0x01.
    if ((clip.enabledMask & (1u << i)) && p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f &&
        p[3] == 0.0f)
      zeroPlanes |= 1u << i;
  }
  // At most the first six planes reach the hardware enables, although the zero test covers
  // sixteen.
  const uint32_t effective = clip.enabledMask & ~zeroPlanes & 0x3F;
  // An equation change can turn a zero plane into a real one (or back).
  if ((w & 0x7FFF0000) || effective != t.clipMask) {
    t.vertexClipEnable = static_cast<uint8_t>(effective);
    t.geometryClipEnable = static_cast<uint8_t>(effective);
    t.vertexImageChanged |= 1;
    t.geometryImageChanged |= 1;
    t.clipPlaneCount = 1;
    t.clipMask = effective;
  }
  t.clipConstantDirty |= w & 0x7FFF;
  // Cleared after the new marks are added, so a zero plane uploads nothing even if its equation
  // was just set.
  t.clipConstantDirty &= ~zeroPlanes;
}

void checkPointSmoothing(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& e = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  const GLEnableState& en = gc->state.enables;
  const float size = gc->state.point.pointSize;
  const bool multisampled = hwc->targets.samples > 1;
  const bool points = pointsReachRasteriser(gc, hwc);
  // Sprites take precedence over smoothing. On a multisampled target with multisampling on, a size
  // of 5 is smoothed without the smooth enable, while a size of 3 needs it. The size is the
  // application's value before clamping.
  const bool smooth = points && !en.pointSprite &&
                      ((en.pointSmooth && size > 1.0f) ||
                       (en.multisample && multisampled && size > 4.0f));
  if (smooth)
    t.coordReplaceMask |= kHwSpecialTextureSlot;
  else
    t.coordReplaceMask &= ~kHwSpecialTextureSlot;
  if (smooth != ((t.rasterFlags & kHwRasterSmoothPoints) != 0)) {
    setBit(t.rasterFlags, 0, smooth);
    setBit(t.pixelControl2, 7, smooth);
    hwc->draw.pixelImageChanged |= 1u << 11;
    e.keyBits |= (1u << 11) | (1u << 2);
    e.rasterBits |= 1u << 15;
  }
  uint8_t& r29 = t.pixelState.modes[kHwPixelStateR29];
  // Smooth points use the sprite bit as well, so turning smoothing on or off can flip it without
  // any change to the sprite enable.
  const bool sprites = smooth || (points && en.pointSprite);
  if (sprites != ((r29 & 1) != 0)) {
    setBit(r29, 0, sprites);
    e.rasterBits |= 1u << 19;
    e.vertexVariantBits |= 1u << 6;
  }
  // No earlier value is compared here, so lines on a multisampled target raise the bit each time
  // the check runs.
  if (linesReachRasteriser(gc, hwc) && multisampled) e.vertexVariantBits |= 1u << 6;
}

}  // namespace

void __glQ7ExcTranslateState(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  // Without a hardware context nothing is translated.
  if (!hwc) return;
  const uint32_t* words = gc->state.pendingDirty.words;
  const uint32_t w34 = words[kW34];
  const uint32_t w36 = words[kW36];
  bool pointCheck = false;
  // Every fragment bit but the clear values (10, 16, 24 and 27); the dither
  // bit (12) is mapped to its emission bit like the others.
  if (words[kW33] & 0xF6FEFBFF) translateFragment(gc, hwc, words[kW33]);
  if (w34 & 0xE7FEFF41) translateRaster(gc, hwc, w34, pointCheck);
  // Depth clamp (0x40000) and seamless cube maps (0x80000) are translated
  // on their own as well.
  if (words[kW35] & 0x1EF83E5) translateTransform(gc, hwc, words[kW35], pointCheck);
  if (w36 & 0x100013) translateLighting(gc, hwc, w36);
  // A new draw mode comes here too, because the provoking field depends on the mode as well as on
  // the convention.
  if ((w36 & 0x100000) || (w34 & 0x80000000)) translateProvokingVertex(gc, hwc);
  // Has to follow the transform step, which may mark the constants of all planes; run earlier, its
  // removal of zero planes would be undone.
  if (words[kW38]) translateClipPlanes(gc, hwc, words[kW38]);
  if ((words[kW40] & 0x4) && hwc->draw.vertexMode != kStageModeFixed)
    setTwoSided(hwc->translated, gc->state.enables.vertexProgramTwoSide != 0);
  // Runs after both steps that can request it, so one check serves both.
  if (pointCheck) checkPointSmoothing(gc, hwc);
  // With both faces outlined the emitter choice also depends on the edge
  // flags, which mark no state word, so it is made again on every draw.
  const GLPolygonState& poly = gc->state.polygon;
  if (poly.polygonModeFront == GL_LINE && poly.polygonModeBack == GL_LINE)
    hwc->draw.primitiveDirty |= 1u << 3;
  __glQ7ExcTranslateTextureUnits(gc, hwc);
}
