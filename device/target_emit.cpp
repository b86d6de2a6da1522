// Depth, stencil and render-target emission: the test registers and the
// bound views' prepared packets with a relocation (or, for an absent
// surface, a null patch) on every address word they hold.
#include "device/target_emit.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cstdint>

#include "device/bit_walk.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "device/state_translate.h"
#include "gl/context.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }
// Returns a reference to the context's own emit pointer, so a helper that writes through it moves
// the one shared cursor. Taking a copy instead would let nested helpers overwrite each other's
// words.
uint32_t*& cursorOf(HwContext* hwc) { return hwc->emit.cursor; }
CommandManager* cmOf(HwContext* hwc) { return hwc->head.commandManager; }
uint32_t f32(double v) { return std::bit_cast<uint32_t>(float(v)); }

// Dirty bits of other groups raised here.
constexpr uint32_t kKeyTargetFormats = 1u << 3;        // keyBits byte 0 bit 3
constexpr uint32_t kKeyWrittenTargets = 0x81u | 0x100u;  // byte 0 bits 0 and 7, byte 1 bit 0
constexpr uint32_t kKeyDestinationReads = 1u << 13;    // keyBits byte 1 bit 5
constexpr uint32_t kVertexWrittenTargets = 1u << 0;
constexpr uint8_t kStateKeyAnyTargetWritten = 1u << 4;  // draw-state key byte 6

constexpr uint32_t kBoundDepth = 0x02;
constexpr uint32_t kBoundStencil = 0x04;

constexpr uint32_t kRegTargetControl = 0x31001C00;  // 7.(t + 1) = + (t + 1) x 4
// Size and address registers interleave per target: target 1 has its size at 0x30002430 and its
// address at 0x30002434.
constexpr uint32_t kRegTargetSize = 0x30002428;     // 9.(10 + 2t) = + 8t
constexpr uint32_t kRegTargetAddress = 0x3000242C;  // 9.(11 + 2t) = + 8t
constexpr uint32_t kRegDepthControl = 0x31001420;
constexpr uint32_t kRegStencilControl = 0x31001424;
constexpr uint32_t kRegMetaSize = 0x30001018;
constexpr uint32_t kRegMetaAddress = 0x3000101C;
constexpr uint32_t kRegDepthSize = 0x3000202C;
constexpr uint32_t kRegDepthAddress = 0x30002030;
constexpr uint32_t kRegStencilSize = 0x30002034;
constexpr uint32_t kRegStencilAddress = 0x30002038;
// Written with a zero value when a plane is absent. It covers bits 0 to 12 and bit 14, so bit 13
// of the control register keeps what it had.
constexpr uint32_t kPlaneControlMask = 0x5FFF;

// The OR works as an addition because the low byte of the base is zero: target 0 gives 0x31001C04
// and target 7 gives 0x31001C20.
uint32_t targetControl(uint32_t t) { return kRegTargetControl | (t + 1) << 2; }

CilResource* depthCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
}
CilResource* stencilCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}
// The resource a view's stencil plane lives in: a stencil-only resource
// itself, else the stencil companion.
CilResource* stencilPlane(CilResource* r) {
  if (!r) return nullptr;
  // A resource with both bind flags is a combined one whose own memory is the depth plane, so it
  // falls through to the companion.
  if ((r->flags & kCilFlagBindStencil) && !(r->flags & kCilFlagBindDepth)) return r;
  return stencilCompanion(r);
}

// The allocation and byte offset of a view's first slice in a plane.
struct PlaneAddress {
  // Null when the plane is absent; copyAddress then writes a zero address with a null patch.
  __SvcAllocation* allocation;
  uint64_t offset;
};
// Every missing piece (no resource, no allocation table, a subresource or allocation index out of
// range) gives the empty address rather than an error, so callers can pass a null companion
// straight in.
PlaneAddress planeAddress(const CilResource* r, uint32_t subresource, uint32_t slice) {
  if (!r || !r->allocations || !r->subresources || subresource >= r->subresourceCount) return {};
  const CilSubresource& s = r->subresources[subresource];
  // A resource may be spread over several allocations; the subresource's state bits carry the
  // index of the one that holds it.
  const uint32_t k = (s.stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  if (k >= r->allocationCount) return {};
  // A slice outside the subresource's slice table falls back to offset 0 of the allocation.
  const uint64_t offset = s.slices && slice < s.sliceCount ? s.slices[slice].offset : 0;
  return {r->allocations[k].allocation, offset};
}

// The resource is passed apart from the view because a companion plane takes the state over the
// same subresource and slice count as the view that names it. A null resource is skipped.
void markRenderTarget(HwContext* hwc, CilResource* r, const HwResourceView* v) {
  if (r) cilSetSubresourceState(deviceOf(hwc), r, v->subresource, v->sliceCount, 2);
}

// One register of a view's packet. A plane the view has no packet for is
// written as zero with the plane's register, so its address word still
// carries a null patch.
void copyWrite(uint32_t*& p, const CilRegWrite& w, uint32_t header) {
  *p++ = w.header ? w.header : header;
  *p++ = w.header ? w.value : 0;
}
// A zero header means the prepared packet has no such write, and nothing goes out. This differs
// from copyWrite, which has to put out a zero word so that an address patch has a place to land.
void copyMasked(uint32_t*& p, const CilRegMaskedWrite& w) {
  if (!w.header) return;
  *p++ = w.header;
  *p++ = w.value;
  *p++ = w.mask;
}
// An address write of the packet with its relocation (a null patch without
// an allocation) on the address word.
void copyAddress(HwContext* hwc, const CilRegWrite& w, uint32_t header, PlaneAddress a,
                 uint32_t type, uint32_t index) {
  uint32_t*& p = cursorOf(hwc);
  // Moves the cursor past header and value, so from here on p[-1] is the address word that the
  // relocation must name.
  copyWrite(p, w, header);
  // Any value left in the prepared packet is dropped when there is no memory behind it.
  if (!a.allocation) p[-1] = 0;
  __glQ7ExcRelocate(cmOf(hwc), a.allocation, kEmitWrite, type, index, a.offset, p - 1);
}

// GL's compare functions run from GL_NEVER (0x200) to GL_ALWAYS (0x207), so the subtraction gives
// the codes 0 to 7; GL_LESS becomes 1.
uint32_t compareCode(uint32_t func) { return (func - GL_NEVER) & 7; }
// Places the three operations at bits 3, 6 and 9, above the compare code in bits 0 to 2 and inside
// the 0xFF8 mask its callers use.
uint32_t stencilOps(const GLStencilFace& f) {
  return __glQ7ExcStencilOpCode(f.failOp) << 3 | __glQ7ExcStencilOpCode(f.depthFailOp) << 6 |
         __glQ7ExcStencilOpCode(f.depthPassOp) << 9;
}

}  // namespace

// Writes the compare function and, when the test turns from less to greater or back, resolves the
// depth companion before switching the direction bit. Without a depth view or companion only the
// registers change.
void __glQ7ExcEmitDepthFunc(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  if (!(dirty->outputMergerBits[2] & kOmDepthFunc)) return;
  const uint32_t func = gc->state.depth.depthFunc;
  __glQ7ExcWriteReg(cursorOf(hwc), 4, 1, compareCode(func));
  // Only the ordered functions have a direction. GL_EQUAL, GL_ALWAYS and the others return early
  // and keep the last one, so going from GL_LESS to GL_ALWAYS and back costs no resolve.
  uint8_t direction;
  if (func == GL_LESS || func == GL_LEQUAL)
    direction = 0;
  else if (func == GL_GREATER || func == GL_GEQUAL)
    direction = 1;
  else
    return;
  HwOutputMergerState& om = hwc->outputMerger;
  // Bit 7 of outputImage remembers the direction last written; the other seven bits belong to
  // other state and are kept below.
  if (direction == (om.outputImage >> 7 & 1u)) return;
  // The depth companion holds values compressed for the old direction.
  const HwResourceView* depth = hwc->targets.depth;
  // The resolve writes through the same cursor and so lands ahead of the direction change in the
  // stream. In the other order the engine would read the old values under the new direction.
  if (CilResource* companion = depth ? depthCompanion(depth->resource) : nullptr)
    cilResolveSurface(deviceOf(hwc), companion, 0xC0000006u, &cursorOf(hwc));
  __glQ7ExcWriteMaskedReg(cursorOf(hwc), 4, 5, direction, 1);
  om.outputImage = uint8_t((om.outputImage & 0x7F) | direction << 7);
}

void __glQ7ExcEmitStencilState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  // Joins two dirty bytes into one value: bits 5 to 7 come from byte 2, and bits 8 to 10 are the
  // low three bits of byte 3.
  const uint32_t bits = (dirty->outputMergerBits[2] | dirty->outputMergerBits[3] << 8) & 0x7E0;
  if (!bits) return;
  const GLStencilFace& front = gc->state.stencil.stencilEffective[0];
  const GLStencilFace& back = gc->state.stencil.stencilEffective[1];
  // Values and masks are gathered first and written at the end, because both faces share register
  // 5.5: the front value mask sits in bits 1 to 8 and the back one in bits 9 to 16. A field that
  // is not dirty stays out of the mask and keeps its register content.
  uint32_t v[3] = {}, m[3] = {};  // 5.5, 5.6, 5.7
  if (bits & 0x20) {
    // Compare code in bits 0 to 2, reference in bits 12 to 19. GL_EQUAL with reference 0x80 gives
    // 0x80002. Only the low eight bits of the reference are used.
    v[1] |= compareCode(front.func) | (uint32_t(front.ref) & 0xFF) << 12;
    m[1] |= 0xFF007;
    v[0] |= (front.valueMask & 0xFF) << 1;
    m[0] |= 0x1FE;
  }
  if (bits & 0x40) {
    v[1] |= stencilOps(front);
    m[1] |= 0xFF8;
  }
  if (bits & 0x200) {
    // The write mask takes bits 20 to 27, next to the reference, so it can change without touching
    // function or operations.
    v[1] |= (front.writeMask & 0xFF) << 20;
    m[1] |= 0xFF00000;
  }
  if (bits & 0x80) {
    // The back face repeats the front's layout in register 5.7, except for its value mask, which
    // goes to the shared 5.5.
    v[2] |= compareCode(back.func) | (uint32_t(back.ref) & 0xFF) << 12;
    m[2] |= 0xFF007;
    v[0] |= (back.valueMask & 0xFF) << 9;
    m[0] |= 0x1FE00;
  }
  if (bits & 0x100) {
    v[2] |= stencilOps(back);
    m[2] |= 0xFF8;
  }
  if (bits & 0x400) {
    v[2] |= (back.writeMask & 0xFF) << 20;
    m[2] |= 0xFF00000;
  }
  // A register with an empty mask had no dirty field and is not written at all.
  for (uint32_t i = 0; i < 3; ++i)
    if (m[i]) __glQ7ExcWriteMaskedReg(cursorOf(hwc), 5, 5 + i, v[i], m[i]);
}

void __glQ7ExcEmitDepthBounds(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  // The bounds are written only while a depth view is bound.
  if (!(dirty->outputMergerBits[3] & kOmDepthBounds) || !hwc->targets.depth) return;
  // Both limits go out as one run of two registers starting at 4.3, the lower limit first.
  const uint32_t bounds[2] = {f32(gc->state.depth.depthBounds[0]),
                              f32(gc->state.depth.depthBounds[1])};
  __glQ7ExcWriteRegs(cursorOf(hwc), 4, 3, bounds, 2);
}

void __glQ7ExcEmitColorTargets(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  // One bit per colour slot; slots without a dirty bit keep their registers and their recorded
  // state.
  const uint8_t slots = dirty->targetBits[0];
  if (!slots) return;
  HwTargetEmitState& e = hwc->targetEmit;
  HwOutputMergerState& om = hwc->outputMerger;
  HwDevice* device = deviceOf(hwc);
  for (uint32_t t = 0; t < 8; ++t) {
    if (!(slots & 1u << t)) continue;
    const uint8_t bit = uint8_t(1u << t);
    HwResourceView* v = hwc->targets.colour[t];
    uint32_t*& p = cursorOf(hwc);
    if (!v) {
      // The empty slot's default words, and its address word zeroed with
      // the null patch that makes the engine forget the last target there.
      __glQ7ExcCopyWords(p, device->packetE[t], 3);
      *p++ = kRegTargetAddress + 8 * t;
      __glQ7ExcWriteAddress(p, cmOf(hwc), nullptr, 0, kEmitWrite, kTargetColourRelocation, t, 0);
      // The bookkeeping follows the registers: the format record, the flag mask, the flag view and
      // the device's bound bit must all forget the old view, or later state would be derived from
      // a target no longer there.
      om.targetFormat[t] = kTargetEmptyFormat;
      om.colorTargetFlagMask &= uint8_t(~bit);
      e.flagViews[t] = nullptr;
      device->boundColourTargets &= ~uint32_t(bit);
      continue;
    }
    CilResource* r = v->resource;
    markRenderTarget(hwc, r, v);
    // Works on a copy, because the prepared packet belongs to the view while the changes below
    // depend on context state.
    CilRegMaskedWrite control = v->rt.control;
    if (v->format == kTargetAliasFormat) {
      // For the alias format only the low byte is replaced, by the empty format. With the sRGB bit
      // added next, the mask ends as 0x800FF and the rest of the register stays.
      control.value = kTargetEmptyFormat;
      control.mask = 0xFF;
    }
    // Encoding needs both the GL enable and an sRGB format. Bit 19 is always in the mask, so
    // turning the enable off also clears it.
    const bool srgb = gc->state.enables.framebufferSRGB && cilFormatInfo(v->format).srgb;
    control.mask |= 1u << 19;
    control.value = (control.value & ~(1u << 19)) | uint32_t(srgb) << 19;
    *p++ = targetControl(t);
    *p++ = control.value;
    *p++ = control.mask;
    *p++ = kRegTargetSize + 8 * t;
    *p++ = v->rt.size.value;
    const PlaneAddress a = planeAddress(r, v->subresource, v->firstSlice);
    CilRegWrite address = v->rt.address;
    // The same view can sit in any slot, so the slot's own register replaces the one in the
    // packet.
    address.header = kRegTargetAddress + 8 * t;
    copyAddress(hwc, address, address.header, a, kTargetColourRelocation, t);
    copyMasked(p, v->rt.sampleControlA);
    copyMasked(p, v->rt.sampleControlB);
    // Slice count less one in bits 13 to 24: a view of six slices writes 5 << 13, which is 0xA000.
    __glQ7ExcWriteMaskedReg(p, 3, 1, ((v->sliceCount - 1) << 13) & 0x1FFE000u, 0x1FFE000u);
    // The mask bit and flagViews change together: a set bit goes with a view and a clear bit with
    // null.
    if (v->rt.head.viewFlags & kCilViewMultisampled) {
      om.colorTargetFlagMask |= bit;
      e.flagViews[t] = v;
    } else {
      om.colorTargetFlagMask &= uint8_t(~bit);
      e.flagViews[t] = nullptr;
    }
    if (r && r->meta) device->boundColourTargets |= bit;
    om.targetFormat[t] = int32_t(v->format);
  }
  // Raised whenever a slot was handled, even if its format came out the same.
  dirty->keyBits |= kKeyTargetFormats;
}

void __glQ7ExcEmitDepthTarget(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  if (!(dirty->outputMergerBits[2] & kOmDepthTarget)) return;
  HwTargetEmitState& e = hwc->targetEmit;
  HwDevice* device = deviceOf(hwc);
  HwResourceView* v = hwc->targets.depth;
  // A reference to the shared cursor, so it stays right after copyAddress and the register writers
  // have moved it.
  uint32_t*& p = cursorOf(hwc);
  if (!v) {
    copyMasked(p, {kRegDepthControl, 0, kPlaneControlMask});
    const uint32_t zero[2] = {};
    // Size and address are neighbouring registers, so after the run p - 1 points at the address
    // word for the null patch. The depth pair below works the same way.
    __glQ7ExcWriteRegs(p, 4, 6, zero, 2);  // companion size and address
    __glQ7ExcRelocate(cmOf(hwc), nullptr, kEmitWrite, kTargetDepthCompanionRelocation, 0, 0, p - 1);
    __glQ7ExcWriteRegs(p, 8, 11, zero, 2);  // depth size and address
    __glQ7ExcRelocate(cmOf(hwc), nullptr, kEmitWrite, kTargetDepthRelocation, 0, 0, p - 1);
    device->boundDepthStencilTargets &= ~kBoundDepth;
    hwc->outputMerger.depthFlagView = nullptr;
    e.depthFlag = 0;
    return;
  }
  CilResource* r = v->resource;
  markRenderTarget(hwc, r, v);
  // Only a multisampled resource with more than one level is flagged; depthFlagView and depthFlag
  // are set together from this one answer.
  const bool flagged = r && (r->flags & kCilFlagMultisampled) && r->levelCount > 1;
  hwc->outputMerger.depthFlagView = flagged ? v : nullptr;
  e.depthFlag = flagged ? 1 : 0;

  const CilDepthStencilBlock& b = v->ds;
  // A view without a companion still writes both registers, as zeros, which clears what an earlier
  // depth view left there.
  copyWrite(p, b.metaSize, kRegMetaSize);
  copyAddress(hwc, b.metaAddress, kRegMetaAddress,
              planeAddress(depthCompanion(r), v->subresource, v->firstSlice),
              kTargetDepthCompanionRelocation, 0);
  copyMasked(p, b.depthControl);
  copyWrite(p, b.depthSize, kRegDepthSize);
  copyAddress(hwc, b.depthAddress, kRegDepthAddress, planeAddress(r, v->subresource, v->firstSlice),
              kTargetDepthRelocation, 0);
  // With shared depth-stencil the stencil plane goes out here from the depth view's packet, but
  // its memory is the stencil companion's. __glQ7ExcEmitStencilTarget relies on this when it has
  // no view of its own.
  if (hwc->targets.depthStencilShared) {
    CilResource* s = stencilCompanion(r);
    markRenderTarget(hwc, s, v);
    copyMasked(p, b.stencilControl);
    copyWrite(p, b.stencilSize, kRegStencilSize);
    copyAddress(hwc, b.stencilAddress, kRegStencilAddress,
                planeAddress(s, v->subresource, v->firstSlice), kTargetStencilRelocation, 0);
    if (s && s->meta) device->boundDepthStencilTargets |= kBoundStencil;
  }
  copyMasked(p, b.sampleControlA);
  copyMasked(p, b.sampleControlB);
  if (r && r->meta) device->boundDepthStencilTargets |= kBoundDepth;
}

void __glQ7ExcEmitStencilTarget(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  if (!(dirty->outputMergerBits[3] & kOmStencilTarget)) return;
  HwDevice* device = deviceOf(hwc);
  HwResourceView* v = hwc->targets.stencil;
  uint32_t*& p = cursorOf(hwc);
  if (!v) {
    // With shared depth-stencil the depth view's packet carries the plane.
    if (!hwc->targets.depthStencilShared) {
      copyMasked(p, {kRegStencilControl, 0, kPlaneControlMask});
      const uint32_t zero[2] = {};
      __glQ7ExcWriteRegs(p, 8, 13, zero, 2);  // stencil size and address
      __glQ7ExcRelocate(cmOf(hwc), nullptr, kEmitWrite, kTargetStencilRelocation, 0, 0, p - 1);
    }
    device->boundDepthStencilTargets &= ~kBoundStencil;
    return;
  }
  // The view may name a combined resource; the state change and the address must both go to the
  // plane that really holds stencil.
  CilResource* s = stencilPlane(v->resource);
  markRenderTarget(hwc, s, v);
  const CilDepthStencilBlock& b = v->ds;
  copyMasked(p, b.stencilControl);
  copyWrite(p, b.stencilSize, kRegStencilSize);
  copyAddress(hwc, b.stencilAddress, kRegStencilAddress,
              planeAddress(s, v->subresource, v->firstSlice), kTargetStencilRelocation, 0);
  if (s && s->meta) device->boundDepthStencilTargets |= kBoundStencil;
}

void __glQ7ExcEmitWrittenTargets(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  const uint8_t slots = dirty->targetBits[2];
  if (!slots) return;
  HwOutputMergerState& om = hwc->outputMerger;
  // A target counts as written only if all four masks agree. With enable mask 0x03, shader outputs
  // 0x01 and the other two 0xFF, the result is 0x01.
  const uint8_t w = uint8_t(hwc->targets.colourEnableMask & om.pixelColorOutputs &
                            om.writtenChannels & om.logicWrites);
  // The key bits are raised only on a real change, which spares a new key lookup when masks change
  // without effect.
  if (w != om.writtenTargetMask) {
    om.writtenTargetMask = w;
    uint8_t& key = hwc->stateKey.bytes[6];
    key = w ? uint8_t(key | kStateKeyAnyTargetWritten) : uint8_t(key & ~kStateKeyAnyTargetWritten);
    dirty->keyBits |= kKeyWrittenTargets;
    dirty->vertexVariantBits |= kVertexWrittenTargets;
  }
  // Dirty slots are written even if the mask stayed the same. The register is the target control
  // that __glQ7ExcEmitColorTargets also writes, so the mask limits this to bit 16.
  for (uint32_t t = 0; t < 8; ++t)
    if (slots & 1u << t) __glQ7ExcWriteMaskedReg(cursorOf(hwc), 7, t + 1, (w >> t & 1u) << 16, 0x10000);
}

void __glQ7ExcEmitDestinationReads(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  const uint8_t slots = dirty->targetBits[3];
  if (!slots) return;
  HwTargetEmitState& e = hwc->targetEmit;
  const HwOutputMergerState& om = hwc->outputMerger;
  const bool anyWritten = om.writtenChannels != 0;
  for (uint32_t t = 0; t < 8; ++t) {
    const uint8_t bit = uint8_t(1u << t);
    if (!(slots & bit)) continue;
    const HwResourceView* v = hwc->targets.colour[t];
    const bool logicReads = om.logicReads & bit;
    // A special-format target with partial writes always reads. Blending reads only if something
    // is written, and for integer targets, which GL does not blend, only if the logic operation
    // reads too. Otherwise the logic operation decides.
    bool r;
    if (!v)
      r = false;
    else if ((v->rt.head.viewFlags & kCilViewSpecialTargetFormat) && (om.partialMask & bit))
      r = true;
    else if (om.blendReadsTarget & bit)
      r = anyWritten && (!hwc->targets.integerTargets || logicReads);
    else
      r = logicReads && anyWritten;
    // Kept as one byte per slot for __glQ7ExcEmitTargetCacheFlush, which therefore has to run
    // after this function.
    e.destinationReads[t] = r ? 1 : 0;
    dirty->keyBits |= kKeyDestinationReads;
    __glQ7ExcWriteMaskedReg(cursorOf(hwc), 7, t + 1, uint32_t(r) << 17, 0x20000);
  }
}

void __glQ7ExcEmitTargetCacheFlush(GLContext*, HwContext* hwc) {
  const HwTargetEmitState& e = hwc->targetEmit;
  const uint32_t reads = byteBitsEqualTo(e.destinationReads, 1);
  if (!reads) return;
  // With blendForm2 set, targets that already read before are left out; otherwise every reading
  // target asks for the flush.
  const uint32_t kept =
      hwc->outputMerger.blendForm2 ? byteBitsEqualTo(e.previousDestinationReads, 1) : 0;
  // One flush serves all targets. Reads of 0b011 with 0b001 kept leave 0b010, so it goes out;
  // reads of 0b001 with the same kept mask need none.
  if (reads & ~kept) cilEmitCacheFlush(deviceOf(hwc), 8, 8, &cursorOf(hwc));
}
