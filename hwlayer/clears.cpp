// Clears of colour, buffer and depth-stencil views inside one command of the
// 3D engine, the metadata fill of new companions and the depth clear words.
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/tiling.h"
#include "hwlayer/views.h"
#include "platform/cm.h"

namespace {

using hwemit::allocationIndexOf;
using hwemit::depthClassOf;
using hwemit::elementBits;
using hwemit::packColour;
using hwemit::regHeader;
using hwemit::relocate;
using hwemit::writeReg;

// Returned for unusable views as well as for a command without space. As int32_t it is negative,
// which is how the buffer fill signals failure.
constexpr uint32_t kNoSpace = 0x80000008u;
constexpr uint32_t kColourTargetRelocation = 63;
constexpr uint32_t kDepthRelocation = 60;
constexpr uint32_t kStencilRelocation = 61;
constexpr uint32_t kDepthPlaneRelocation = 59;
constexpr uint32_t kBracketWords[2] = {0xd2701000u, 0xd2700000u};
// Depth and stencil companions can be bound in the same command, so stencil has a slot apart from
// kCilClearTargetSlot.
constexpr uint32_t kCompanionSlotStencil = 27;

// The rectangle draw's command word per target kind; bit 11 for a whole
// view, bit 19 under conditional rendering.
enum : uint32_t { kRectMetadata = 0x2, kRectDepth = 0xd, kRectStencil = 0xe, kRectColour = 0xf };
// A whole-view colour rectangle outside conditional rendering gives 0xdc300000 | 0xf000 | 0x800 =
// 0xdc30f800.
uint32_t rectCommand(const HwDevice* device, uint32_t kind, bool whole) {
  return 0xdc300000u | kind << 12 | (whole ? 0x800u : 0) |
         (device->hw.conditionalRender ? 0x80000u : 0);
}
// Four dwords: command, slot and slice count, then the two corners with y in the high half and x
// in the low half. The slice count is stored minus one in 12 bits, so slot 2 with 6 slices gives
// 0x02005000; a count of 0 would wrap to 0xfff, so the clears must turn away views without slices.
void emitRect(const HwDevice* device, uint32_t*& p, uint32_t kind, bool whole, uint32_t slot,
              uint32_t slices, const int32_t* rect) {
  *p++ = rectCommand(device, kind, whole);
  *p++ = (slot & 7) << 24 | ((slices - 1) & 0xfff) << 12;
  *p++ = uint32_t(rect[1]) << 16 | (uint32_t(rect[0]) & 0xffff);
  *p++ = uint32_t(rect[3]) << 16 | (uint32_t(rect[2]) & 0xffff);
}

// A command of the 3D engine under submit mode 1; null without space.
uint32_t* beginCommand(HwDevice* device, uint32_t dwords) {
  CommandManager* cm = device->commandManager;
  // Set before the request is built, since the request carries device->submitMode. On success the
  // mode stays 1 until endCommand; the failure path has to reset it here because endCommand is not
  // reached.
  svcSetSubmitMode(device, 1);
  uint32_t* at = nullptr;
  CmCommandRequest r{0, int64_t(dwords), 0, 0, &at, device->submitMode};
  if (!cm || cmBeginCommand(cm, &r) != 0 || !at) {
    svcSetSubmitMode(device, 0);
    return nullptr;
  }
  return at;
}
void endCommand(HwDevice* device, uint32_t* start, uint32_t* p) {
  CmCommandRequest r{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(device->commandManager, &r);
  svcSetSubmitMode(device, 0);
  cmMarkCommandOffset(device->commandManager);
}

// The clears call this before the work on a resource, and recordAccess after it with the same
// engine number. The pending flush is written into the open command, so callers reserve
// kCilFlushPendingDwords for it.
void track(HwDevice* device, CilResource* r, uint32_t queue, uint32_t engine, uint32_t** p) {
  const CilUseRequest use{r ? r->bindingBlock : nullptr, queue, engine};
  cilTrackResourceUse(device, &use);
  cilFlushPending(device, p);
}
void recordAccess(HwDevice* device, CilResource* r, uint32_t engine, uint32_t** p) {
  uint32_t mask = 0;
  const CilAccessRequest access{r ? r->bindingBlock : nullptr, engine, &mask, nullptr};
  cilRecordEngineAccess(device, &access);
  cilFlushMask(device, &mask, p);
}

// The fill commands of one descriptor on the metadata allocation.
void emitMetaFills(HwDevice* device, CilResource* r, uint32_t byteOffset, uint32_t value,
                   const CilClearValueDesc& d, uint32_t*& p) {
  __SvcAllocation* a = r->meta && r->meta->layout ? r->meta->layout->allocation : nullptr;
  uint32_t offset = byteOffset;
  for (uint32_t i = 0; i < d.rows; ++i) {
    // The last row can be shorter than the others. One block spans 32 metadata bytes, so with
    // perRow 4 and gap 64 the second row starts at 32 * 4 + 64 = 192.
    const uint32_t blocks = i + 1 == d.rows ? d.lastRow : d.perRow;
    *p++ = kCilFillCommand | blocks;
    *p = 0;
    relocate(device, a, kCilMetadataRelocation, offset, p);
    ++p;
    *p++ = value;
    offset += 32 * blocks + d.gap;
  }
}

__SvcAllocation* allocationOf(const CilResource* r, uint32_t subresource) {
  if (!r->allocations || subresource >= r->subresourceCount) return nullptr;
  const uint32_t k = allocationIndexOf(r->subresources[subresource]);
  return k < r->allocationCount ? r->allocations[k].allocation : nullptr;
}

// Slice i of a view.
CilSliceLayout* viewSlice(const HwResourceView* v, const CilResource* r, uint32_t i) {
  uint32_t sub = v->subresource, slice = v->firstSlice;
  // Kind 4 keeps its slices inside one subresource; other kinds step to the same level of the next
  // array layer. With 5 levels, subresource 2 and i = 3, the slice is in subresource 2 + 3 * 5 =
  // 17.
  if (v->viewKind == 4) slice += i;
  else sub += i * r->levelCount;
  if (sub >= r->subresourceCount || slice >= r->subresources[sub].sliceCount) return nullptr;
  return &r->subresources[sub].slices[slice];
}

// Updates the slice records in memory, not the command. Callers pass 16 bytes for colour and 4 for
// depth or stencil; the value must have at least that many.
void recordSlices(const HwResourceView* v, CilResource* r, const uint32_t* value, size_t bytes,
                  bool fast, bool whole) {
  for (uint32_t i = 0; i < v->sliceCount; ++i) {
    CilSliceLayout* s = viewSlice(v, r, i);
    if (!s) continue;
    // A fast clear only fills metadata with 0, so the clear value itself has to be kept in these
    // records.
    if (fast) {
      s->stateBits |= kCilSliceFastClear;
      std::memcpy(s->fastClearValue, value, bytes);
    }
    if (whole) std::memcpy(s->lastClearValue, value, bytes);
  }
}


const CilSliceLayout* firstSlice(const CilResource* r, uint32_t subresource, uint32_t slice) {
  if (!r || subresource >= r->subresourceCount) return nullptr;
  const CilSubresource& s = r->subresources[subresource];
  if (!s.slices || !s.sliceCount) return nullptr;
  return &s.slices[slice < s.sliceCount ? slice : 0];
}
uint32_t sliceOffset(const CilResource* r, uint32_t subresource, uint32_t slice) {
  const CilSliceLayout* s = firstSlice(r, subresource, slice);
  return s ? s->offset : 0;
}
bool compressedAt(const CilResource* r, uint32_t subresource) {
  return r && subresource < r->subresourceCount &&
         (r->subresources[subresource].stateBits & kCilSubCompressed);
}

// Pitch, address (relocated) and control writes of one target plane.
void emitAddressTriple(HwDevice* device, uint32_t*& p, uint32_t sizeReg, uint32_t size,
                       uint32_t addressReg, uint32_t address, __SvcAllocation* allocation,
                       uint32_t type, uint64_t offset, uint32_t controlReg, uint32_t control) {
  writeReg(p, sizeReg, size);
  *p++ = regHeader(addressReg, 1);
  *p = address;
  relocate(device, allocation, type, offset, p);
  ++p;
  if (controlReg) writeReg(p, controlReg, control);
}

// The clear draws through the resource's metadata companion bound in a
// render-target slot of its own; its bind count keeps it from being
// released meanwhile.
struct CompanionBinding {
  // Stays null when nothing was bound, which makes unbindCompanion do nothing.
  CilResource* resource = nullptr;
  uint32_t column = 0;
  uint32_t slot = 0;
};
CompanionBinding bindCompanion(HwDevice* device, CilResource* r, uint32_t subresource, uint32_t slot,
                               uint32_t pending, uint32_t subKind, uint32_t** p) {
  if (!r || !r->meta || subresource >= r->subresourceCount) return {};
  const CilSubresource& sub = r->subresources[subresource];
  const CilSliceLayout* s = firstSlice(r, subresource, 0);
  const uint32_t packing = s ? (s->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
  const CilTargetRequest t{1, r, allocationIndexOf(sub), slot, pending, packing, nullptr,
                           kCilTargetColour, subKind};
  cilSetRenderTarget(device, &t, p);
  // Paired with the decrement in unbindCompanion, so a binding must be undone exactly once before
  // the command ends.
  ++r->meta->useCount;
  return {r, t.column, slot};
}
void unbindCompanion(HwDevice* device, const CompanionBinding& b, uint32_t** p) {
  if (!b.resource) return;
  const CilTargetRequest t{0, b.resource, b.column, b.slot, 0, 0, nullptr, kCilTargetColour, 0};
  cilSetRenderTarget(device, &t, p);
  if (b.resource->meta && b.resource->meta->useCount) --b.resource->meta->useCount;
}

bool countersOn(const HwDevice* device) {
  return device->options.Q7GDW_BridgeTimeStamp && device->options.Q7GDW_DumpTimeStampForPresentClear;
}
// Dwords the per-draw counter snapshots take around a clear.
constexpr uint32_t kCounterDwords = 105;

void idleWait(HwDevice* device, uint32_t** p) {
  // The pending flag is cleared once a wait is written, so one request gives one wait. With the
  // enable off, the flag stays set for later.
  if (device->hw.idleWaitEnable && device->hw.idleWaitPending) {
    cilEmitWaitIdle(device, p);
    device->hw.idleWaitPending = 0;
  }
}
uint32_t sampleRegister(const HwDevice* device, const CilResource* r) {
  // Sample shift goes to bits 9 and 10, raster bits to bits 0 and 1: shift 2 with raster bits 1
  // gives 0x401.
  return (r->sampleShift & 3) << 9 | (device->hw.rasterSampleBits & 3);
}

// What every clear does after its command is ended.
void finishClear(HwDevice* device, uint32_t* start, uint32_t* p) {
  // The command has to be closed before the kick, and nothing can be added to it after this.
  endCommand(device, start, p);
  cilPerDrawKick(device, 1);
  // Unless frames alone end the table, a clear writes the rows so far.
  if (device->options.Q7GDW_BridgeTimeStamp && !device->options.Q7GDW_DumpFrameBase)
    cilWriteBridgeCsv(device);
  if (device->options.Q7GDW_SignatureMode == 2) device->hw.signaturePending = 1;
}

// Byte offset of a view's first slice in the metadata allocation: one bit
// per 64-byte block of the surface.
uint32_t metadataOffset(const CilResource* r, uint32_t subresource, uint32_t slice) {
  if (!r->meta || !r->meta->entries || subresource >= r->subresourceCount) return 0;
  const CilMetaEntry& e = r->meta->entries[subresource];
  // The entry's start and count are in bits, hence the division by 8: start 512, count 1024 and
  // slice 2 give (2048 + 512) / 8 = 320 bytes. The product is taken in 64 bits so that a large
  // slice index does not wrap.
  return uint32_t((uint64_t(slice) * e.count + e.start) / 8);
}

}  // namespace

void cilEncodeDepthClearValue(uint32_t depthClass, uint32_t* out, float value) {
  switch (depthClass) {
    // The 16-bit code sits in the upper bits of a 24-bit field, so 0xFFFF becomes 0xFFFF00.
    // Classes other than 16 and 24 keep the float's bits, 1.0 being 0x3F800000.
    case kCilDepthClass16: *out = cilFloatToDepth16(value) << 8; break;
    case kCilDepthClass24: *out = cilFloatToDepth24(value); break;
    default: std::memcpy(out, &value, 4); break;
  }
}

// Inverse of the encoder, with the same shift for 16 bits. The depth clear uses it on raw values,
// because the depth plane takes a float.
void cilDecodeDepthClearValue(uint32_t depthClass, float* out, uint32_t word) {
  switch (depthClass) {
    case kCilDepthClass16: *out = cilDepth16ToFloat(uint16_t(word >> 8)); break;
    case kCilDepthClass24: *out = cilDepth24ToFloat(word); break;
    default: std::memcpy(out, &word, 4); break;
  }
}

// An opening call must be matched by a closing one in the same command: register 0x14 is written 0
// on opening and 1 on closing. The caller's cursor is updated at the end, so the steps between
// work on the local p.
void cilEmitClearBracket(HwDevice* device, uint32_t** cursor, uint32_t closing, uint32_t fence) {
  uint32_t* p = *cursor;
  if (!closing) {
    *p++ = kBracketWords[0];
    *p++ = kBracketWords[1];
    writeReg(p, 0x14, 0);
  } else {
    if (fence) cilEmitFence(device, 1, 7, &p);
    writeReg(p, 0x14, 1);
    cilNoteInternalDraw(device);
  }
  *cursor = p;
}

void cilNoteInternalDraw(HwDevice* device) {
  // The hook is optional and runs while the command is being built, not when the device executes
  // it.
  if (device->internalDrawEnded) device->internalDrawEnded(device);
}

uint32_t cilClearMetadata(HwDevice* device, CilResource* resource) {
  if (!resource || !resource->meta || !device->commandManager) return 0;
  // A block stands for 16 KiB of surface: at one bit per 64 bytes that is 256 bits, the 32 bytes
  // emitMetaFills steps by. A surface below 16 KiB gives no commands and returns early.
  uint32_t blocks = resource->meta->surfaceSize >> 14;
  // Rounds up, so the last command takes the rest: for two full commands plus 5 blocks this is 3,
  // and the last row becomes 5.
  const uint32_t commands = (blocks + kCilFillMaxBlocks - 1) / kCilFillMaxBlocks;
  if (!commands) return 0;
  uint32_t* start = beginCommand(device, 6 * commands + 2 + kCilFlushMaskDwords);
  if (!start) return 0;
  uint32_t* p = start;
  const CilClearValueDesc d{0, 0, kCilFillMaxBlocks, blocks - (commands - 1) * kCilFillMaxBlocks,
                            commands};
  emitMetaFills(device, resource, 0, 15, d, p);
  recordAccess(device, resource, 4, &p);
  endCommand(device, start, p);
  return 0;
}

int32_t cilFillBufferView(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->colorView;
  CilResource* r = view->resource;
  if (view->subresource >= r->subresourceCount) return int32_t(kNoSpace);
  cilSetSubresourceState(device, r, view->subresource, view->sliceCount ? view->sliceCount : 1,
                         (request->clearFlags & kCilClearWholeView) ? 1 : 2);
  const CilSubresource& sub = r->subresources[view->subresource];
  const uint32_t bits = view->format != r->format ? cilFormatBits(view->format) : r->bitsPerElement;
  // Cuts the value to the element width, with 8 bits as the least: 0x12345678 at 16 bits becomes
  // 0x5678. Widths from 32 up are handled apart because a 32-bit shift by 32 is undefined.
  const uint32_t value = bits >= 32 ? request->color[0]
                                    : request->color[0] & ((1u << (bits < 8 ? 8 : bits)) - 1);
  const int32_t left = request->rect[0], top = request->rect[1];
  const int32_t right = request->rect[2], bottom = request->rect[3];
  // An empty or negative rectangle counts as done. The test also ensures that the unsigned width
  // and the row count below are positive.
  if (left < 0 || top < 0 || right <= left || bottom <= top) return 0;
  const uint32_t width = uint32_t(right - left);
  // Must match the loops below: one fill per piece per row is what the reservation is computed
  // from.
  const uint32_t pieces = (width + kCilLinearFillMaxElements - 1) / kCilLinearFillMaxElements;
  uint32_t* start = beginCommand(device, 8 + kCilFlushPendingDwords + kCilFlushMaskDwords +
                                             uint32_t(bottom - top) * pieces * kCil2dFillDwords);
  if (!start) return int32_t(kNoSpace);
  uint32_t* p = start;
  cilResolveSurface(device, r, kCilResolveWrite, &p);
  track(device, r, 2, 1, &p);
  const CilSurfaceEntry entry{allocationOf(r, view->subresource),
                              sub.sliceCount ? sub.slices[0].offset : 0, r->format};
  int32_t result = 0;
  // A failed fill ends both loops, but the command is still closed afterwards, since endCommand is
  // what resets the submit mode.
  for (int32_t y = top; y < bottom && result >= 0; ++y) {
    for (uint32_t done = 0; done < width; done += kCilLinearFillMaxElements) {
      const uint32_t n = width - done < kCilLinearFillMaxElements ? width - done
                                                                  : kCilLinearFillMaxElements;
      CilSurfaceOperand o{};
      o.entry = &entry;
      // The piece advances through the byte offset while x stays at the left edge. At 32 bits per
      // element, 1000 elements done give an offset of 4000.
      o.offset = uint32_t(uint64_t(bits) * done / 8);
      o.bitsPerElement = bits;
      o.width = sub.paddedWidth;
      o.height = sub.paddedHeight;
      o.x = uint32_t(left);
      o.y = uint32_t(y);
      result = int32_t(cilWrite2dFill(device, &o, n, 1, 0, value, 0xffffffffu, &p));
      if (result < 0) break;
    }
  }
  recordAccess(device, r, 1, &p);
  endCommand(device, start, p);
  cilPerDrawKick(device, 1);
  return result;
}

int32_t cilClearBufferView(HwDevice* device, CilClearRequest* request) {
  CilResource* r = request->colorView->resource;
  if (device->options.Q7GDW_UseCPUClearViews || (r->flags & kCilFlagBufferRows))
    return int32_t(cilClearColorByCpu(device, request));
  return cilFillBufferView(device, request);
}

uint32_t cilEmitColorTargetAddress(HwDevice* device, const HwResourceView* view, uint32_t slot,
                                   uint32_t control, uint32_t** cursor) {
  const CilResource* r = view->resource;
  uint32_t* p = *cursor;
  // Wraps the slot to 0..7, as the registers are spaced by it: slot 2 writes 0x2438, 0x243c and
  // 0x1c0c.
  slot &= 7;
  emitAddressTriple(device, p, 0x2428 + 8 * slot, view->rt.size.value, 0x242c + 8 * slot,
                    view->rt.address.value, allocationOf(r, view->subresource),
                    kColourTargetRelocation,
                    r->kind == kCilKindBuffer ? view->rt.byteOffset
                                              : sliceOffset(r, view->subresource, view->firstSlice),
                    0x1c04 + 4 * slot, control);
  *cursor = p;
  return 0;
}

uint32_t cilEmitDepthViewAddress(HwDevice* device, const HwResourceView* view, uint32_t control,
                                 uint32_t** cursor) {
  const CilResource* r = view->resource;
  uint32_t* p = *cursor;
  emitAddressTriple(device, p, 0x202c, view->ds.depthSize.value, 0x2030, view->ds.depthAddress.value,
                    allocationOf(r, view->subresource), kDepthRelocation,
                    sliceOffset(r, view->subresource, view->firstSlice), 0x1420, control);
  *cursor = p;
  return 0;
}

uint32_t cilEmitStencilViewAddress(HwDevice* device, const HwResourceView* view, uint32_t control,
                                   uint32_t** cursor) {
  CilResource* r = view->resource;
  // A resource that binds stencil without depth is its own stencil plane. Otherwise the second
  // plane of the block is used, and without a block the address is written with a null allocation
  // and offset 0.
  const CilResource* s = (r->flags & kCilFlagBindStencil) && !(r->flags & kCilFlagBindDepth) ? r
                         : r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  uint32_t* p = *cursor;
  emitAddressTriple(device, p, 0x2034, view->ds.stencilSize.value, 0x2038,
                    view->ds.stencilAddress.value, s ? allocationOf(s, view->subresource) : nullptr,
                    kStencilRelocation, s ? sliceOffset(s, view->subresource, view->firstSlice) : 0,
                    0x1424, control);
  *cursor = p;
  return 0;
}

uint32_t cilEmitHiZViewAddress(HwDevice* device, const HwResourceView* view, uint32_t** cursor) {
  const CilResource* r = view->resource;
  // The depth plane is the first entry of the block, next to stencil as the second. Its address
  // has no control write, hence the two zeros at the end of the call.
  const CilResource* h = r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
  uint32_t* p = *cursor;
  emitAddressTriple(device, p, 0x1018, view->ds.metaSize.value, 0x101c, view->ds.metaAddress.value,
                    h ? allocationOf(h, view->subresource) : nullptr, kDepthPlaneRelocation,
                    h ? sliceOffset(h, view->subresource, view->firstSlice) : 0, 0, 0);
  *cursor = p;
  return 0;
}

namespace {

uint32_t packedLevelSize(const CilResource* r, const CilSubresource& s) {
  // For a buffer, width bits 0 to 13 stay in place and those from 14 up move one bit higher,
  // leaving bit 14 clear: 0x5000 becomes 0x1000 | 0x8000 = 0x9000.
  if (r->kind == kCilKindBuffer) return (s.paddedWidth & 0x3fff) | (s.paddedWidth * 2 & 0x1fff8000u);
  return (s.paddedHeight & 0x7fff) << 15 | (s.paddedWidth & 0x7fff);
}
uint32_t levelControl(const CilSubresource& s, uint32_t control, uint32_t low) {
  // Rebuilds the low 12 bits and keeps the rest of control: tile mode 4, tileInfo 8, control
  // 0xABC123 and low 2 give 0xABCC02.
  return (s.tileMode & 7u) << 8 | ((s.tileInfo >> 3) & 1u) << 11 | (control & ~0xfffu) | (low & 0xff);
}
uint32_t emitLevelAddress(HwDevice* device, const CilResource* r, uint32_t subresource,
                          uint32_t control, uint32_t low, uint32_t base, uint32_t type,
                          uint32_t** cursor) {
  if (!r || subresource >= r->subresourceCount) return kNoSpace;
  const CilSubresource& s = r->subresources[subresource];
  const uint32_t k = allocationIndexOf(s);
  const uint32_t gpu = r->allocations && k < r->allocationCount ? r->allocations[k].gpuAddress : 0;
  const uint32_t offset = sliceOffset(r, subresource, 0);
  uint32_t* p = *cursor;
  // Both the address and the relocation offset lose their low 8 bits, so the two agree on a
  // 256-byte boundary.
  emitAddressTriple(device, p, base, packedLevelSize(r, s), base + 4, (offset + gpu) & ~0xffu,
                    allocationOf(r, subresource), type, offset & ~0xffu, base == 0x202c ? 0x1420 : 0x1424,
                    levelControl(s, control, low));
  *cursor = p;
  return 0;
}

}  // namespace

uint32_t cilEmitDepthLevelAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                  uint32_t control, uint32_t** cursor) {
  // The low byte follows the depth class: 1 for class 2, 2 for 4 and 5, 0 for 8 and 9; other
  // classes keep the caller's byte.
  uint32_t low = control & 0xff;
  switch (depthClassOf(resource)) {
    case 2: low = 1; break;
    case 4: case 5: low = 2; break;
    case 8: case 9: low = 0; break;
    default: break;
  }
  return emitLevelAddress(device, resource, subresource, control, low, 0x202c, kDepthRelocation,
                          cursor);
}

uint32_t cilEmitStencilLevelAddress(HwDevice* device, const CilResource* resource,
                                    uint32_t subresource, uint32_t control, uint32_t** cursor) {
  // Here the low byte of the control word is taken from the resource's format; the caller's low
  // byte is replaced.
  return emitLevelAddress(device, resource, subresource, control, resource ? resource->format : 0,
                          0x2034, kStencilRelocation, cursor);
}

uint32_t cilClearRenderTarget(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->colorView;
  if (!view || !view->resource) return kNoSpace;
  CilResource* r = view->resource;
  const uint32_t f = view->format;
  if (device->options.Q7GDW_UseCPUClearViews || f == 99 || f == 112 || f == 113 || f == 120)
    return cilClearColorByCpu(device, request);
  if ((request->clearFlags & kCilClearBuffer) && r->kind == kCilKindBuffer)
    return uint32_t(cilClearBufferView(device, request));
  if (view->subresource >= r->subresourceCount || !view->sliceCount) return kNoSpace;
  const bool whole = request->clearFlags & kCilClearWholeView;
  cilSetSubresourceState(device, r, view->subresource, view->sliceCount, whole ? 1 : 2);

  uint32_t w[4];
  packColour(elementBits(view, r), request->color, w);

  CilClearValueDesc d{};
  const bool fast = cilTestFastClear(device, request, kCilAspectColour, &d) != 0;
  if (fast) {
    request->clearFlags |= kCilClearFast;
    request->resultFlags &= uint8_t(~kCilClearResultColourUniform);
  } else {
    request->clearFlags &= uint8_t(~kCilClearFast);
    // A result of 1 lets one slice's stored fast-clear value stand for the whole view; the uniform
    // bit carries that to the companion binding, the control word and register 0x2468 below.
    const uint32_t u = cilUnifyFastClearValues(device, view, kCilAspectColour);
    request->resultFlags = uint8_t((request->resultFlags & ~kCilClearResultColourUniform) |
                                   ((u == 1) ? kCilClearResultColourUniform : 0));
  }
  // Without either flag nothing is drawn or recorded, but the command is still opened for the
  // resolve.
  const bool any = request->clearFlags & (kCilClearColour | kCilClearBuffer);
  const bool counters = countersOn(device);
  // Dwords for the clear proper: a fast clear with 3 rows takes 6 * 3 + 90 = 108, or 213 with
  // counters; a drawn clear takes a flat 535 before counters. Anything added to either path has to
  // fit in these bounds.
  const uint32_t space = (!any ? 0 : fast ? 6 * d.rows + 90 : 535) + (counters ? kCounterDwords : 0);
  uint32_t* start = beginCommand(device, space + kCilFlushPendingDwords + 2 * kCilFlushMaskDwords +
                                             2 * kCilCacheFlushDwords + 16);
  if (!start) return kNoSpace;
  uint32_t* p = start;
  const CilSubresource& sub = r->subresources[view->subresource];
  if (!fast) cilEmitRegisterToggle(device, &p, 0);
  cilResolveSurface(device, r, kCilResolveWrite, &p);
  if (counters) cilBeginDrawCounters(device, (request->clearFlags & 7u) + 28, 0, &p);

  CompanionBinding companion;
  if (any && fast) {
    track(device, r, 3, 4, &p);
    // The colour is not part of the fill: the metadata gets 0, and w goes into the slice records
    // through recordSlices.
    emitMetaFills(device, r, metadataOffset(r, view->subresource, view->firstSlice) + d.start, 0, d, p);
    recordAccess(device, r, 4, &p);
  } else if (any) {
    const bool uniform = request->resultFlags & kCilClearResultColourUniform;
    cilEmitSlotAddresses(device, 0, &p);
    companion = bindCompanion(device, r, view->subresource, kCilClearTargetSlot, uniform, 0, &p);
    track(device, r, 3, 7, &p);
    idleWait(device, &p);
    cilEmitCacheFlush(device, 8, 8, &p);
    cilEmitClearBracket(device, &p, 0, 0);
    writeReg(p, 0x142c, 0);
    writeReg(p, 0x182c, 0);
    writeReg(p, 0xc00, sampleRegister(device, r));
    const uint32_t slot = request->slot & 7;
    const bool compressed = (sub.stateBits & kCilSubCompressed) && (request->clearFlags & kCilClearColour);
    // Drops bits 14, 18 and 20 of the view's word, then adds bit 16, uniform at 14, compressed at
    // 15 and the partial write mask of a special format at 17. A zero view word with uniform and
    // compressed gives 0x1C000.
    const uint32_t control = (view->rt.control.value & 0xffebbfffu) | 0x10000u |
                             uint32_t(uniform) << 14 |
                             uint32_t((view->rt.head.viewFlags & kCilViewSpecialTargetFormat) &&
                                      request->writeMask != 15) << 17 |
                             uint32_t(compressed) << 15;
    cilEmitColorTargetAddress(device, view, slot, control, &p);
    cilEmitPresetBlock(device, 1, &p);
    *p++ = regHeader(0x1c28, 4);
    for (uint32_t k = 0; k < 4; ++k) *p++ = w[k];
    writeReg(p, 0x1c4c + 4 * slot, (request->writeMask & 15) << 26);
    const CilSliceLayout* first = firstSlice(r, view->subresource, view->firstSlice);
    if (uniform && first) {
      *p++ = regHeader(0x2468, 4);
      for (uint32_t k = 0; k < 4; ++k) *p++ = first->fastClearValue[k];
    }
    emitRect(device, p, kRectColour, whole, slot, view->sliceCount, request->rect);
    cilEmitCacheFlush(device, 8, 8, &p);
    cilEmitClearBracket(device, &p, 1, 1);
    recordAccess(device, r, 7, &p);
  }
  // A drawn clear passes fast as false, so the stored fast-clear values stay and only a whole-view
  // clear updates lastClearValue.
  if (any) recordSlices(view, r, w, 16, fast, whole);
  if (counters) cilEndDrawCounters(device, &p);
  // Still writes into the command, so it has to come before finishClear closes it.
  unbindCompanion(device, companion, &p);
  finishClear(device, start, p);
  if (r->flags & kCilFlagMultisampled) cilClearViewCurrentBit(view);
  cilSetViewCompressedState(device, view, (request->clearFlags & kCilClearBuffer) ? 0 : 1);
  return 0;
}

uint32_t cilClearDepthStencil(HwDevice* device, CilClearRequest* request) {
  if (device->options.Q7GDW_UseCPUClearViews) return cilClearDepthStencilByCpu(device, request);
  HwResourceView* view = request->dsView;
  if (!view || !view->resource || !view->sliceCount) return kNoSpace;
  CilResource* r = view->resource;
  // Stencil may live in a second resource, while depth must be in the view's own. An aspect that
  // was requested but has no resource is dropped without an error.
  CilResource* depthRes = (r->flags & kCilFlagBindDepth) ? r : nullptr;
  CilResource* stencilRes = (r->flags & kCilFlagBindStencil) ? r
                            : r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  const bool whole = request->clearFlags & kCilClearWholeView;
  const bool doDepth = (request->clearFlags & kCilClearDepth) && depthRes;
  const bool doStencil = (request->clearFlags & kCilClearStencil) && stencilRes;
  CilResource* plane = depthRes && depthRes->depthStencilBlock ? depthRes->depthStencilBlock->first
                                                               : nullptr;
  // Worked out anew on each call; a value the caller left in the flag is ignored. The plane is
  // cleared along with depth and not on its own.
  request->clearFlags &= uint8_t(~kCilClearDepthPlane);
  if (doDepth && plane && device->options.Q7GDW_ZL1Enable) request->clearFlags |= kCilClearDepthPlane;
  const bool doPlane = request->clearFlags & kCilClearDepthPlane;

  uint32_t word = 0;
  float depth = request->depth;
  CilClearValueDesc dd{}, sd{};
  bool depthFast = false, stencilFast = false;
  if (doDepth) {
    cilSetSubresourceState(device, depthRes, view->subresource, view->sliceCount, whole ? 1 : 2);
    const uint32_t cls = depthClassOf(depthRes);
    if (request->clearFlags & kCilClearRawDepth) {
      // Raw mode carries a bit pattern in the float field, so it is copied, not converted. It is
      // shifted like an encoded 16-bit value and then decoded to get the float the plane needs.
      std::memcpy(&word, &request->depth, 4);
      if (cls == kCilDepthClass16) word <<= 8;
      cilDecodeDepthClearValue(cls, &depth, word);
    } else {
      // Written with a negation so that NaN, which fails the comparison too, also ends up as 0.
      if (!(depth >= 0.0f)) depth = 0.0f;
      if (depth > 1.0f) depth = 1.0f;
      cilEncodeDepthClearValue(cls, &word, depth);
    }
    depthFast = cilTestFastClear(device, request, kCilAspectDepth, &dd) != 0;
    request->resultFlags &= uint8_t(~(kCilClearResultDepthFast | kCilClearResultDepthUniform));
    if (depthFast) request->resultFlags |= kCilClearResultDepthFast;
    else if (cilUnifyFastClearValues(device, view, kCilAspectDepth) == 1)
      request->resultFlags |= kCilClearResultDepthUniform;
  }
  if (doStencil) {
    cilSetSubresourceState(device, stencilRes, view->subresource, view->sliceCount, whole ? 1 : 2);
    stencilFast = cilTestFastClear(device, request, kCilAspectStencil, &sd) != 0;
    request->resultFlags &= uint8_t(~(kCilClearResultStencilFast | kCilClearResultStencilUniform));
    if (stencilFast) request->resultFlags |= kCilClearResultStencilFast;
    else if (cilUnifyFastClearValues(device, view, kCilAspectStencil) == 1)
      request->resultFlags |= kCilClearResultStencilUniform;
  }
  const bool counters = countersOn(device);
  // Depth and stencil are counted even when not requested: with neither fast, no plane and no
  // counters this is 445 + 535 = 980.
  const uint32_t space = (doPlane ? 401 : 0) + (depthFast ? 6 * dd.rows + 90 : 445) +
                         (stencilFast ? 6 * sd.rows + 90 : 535) + (counters ? kCounterDwords : 0);
  uint32_t* start = beginCommand(device, space + 3 * kCilFlushPendingDwords +
                                             5 * kCilFlushMaskDwords + 5 * kCilCacheFlushDwords);
  if (!start) return kNoSpace;
  uint32_t* p = start;
  cilEmitSlotAddresses(device, 0, &p);
  CompanionBinding depthCompanion, stencilCompanion;
  if (doDepth)
    depthCompanion = bindCompanion(device, depthRes, view->subresource, kCilClearTargetSlot,
                                   (request->resultFlags & kCilClearResultDepthUniform) != 0,
                                   kCilTargetSubKindDepth, &p);
  if (doStencil)
    stencilCompanion = bindCompanion(device, stencilRes, view->subresource, kCompanionSlotStencil,
                                     (request->resultFlags & kCilClearResultStencilUniform) != 0,
                                     kCilTargetSubKindStencil, &p);
  if (counters) cilBeginDrawCounters(device, (request->clearFlags & 7u) + 28, 0, &p);
  cilResolveSurface(device, r, kCilResolveWrite, &p);

  const bool depthDrawn = doDepth && !depthFast, stencilDrawn = doStencil && !stencilFast;
  // With fast clears alone no rectangle is drawn, and the register toggle, the cache flushes, the
  // idle wait and the bracket are left out.
  const bool bracket = doPlane || depthDrawn || stencilDrawn;
  uint32_t fbits;
  std::memcpy(&fbits, &depth, 4);
  // Each aspect builds on what the previous one left, so the order plane, depth, stencil matters.
  uint32_t control = 0x8000000u;  // the running depth-stencil control word
  if (bracket) {
    cilEmitRegisterToggle(device, &p, 0);
    if (doPlane) cilEmitCacheFlush(device, 1, 0, &p);
    if (depthDrawn) cilEmitCacheFlush(device, 2, 2, &p);
    if (stencilDrawn) cilEmitCacheFlush(device, 4, 4, &p);
    idleWait(device, &p);
    cilEmitClearBracket(device, &p, 0, 0);
    writeReg(p, 0xc00, sampleRegister(device, r));
  }
  if (doPlane) {
    track(device, plane, 3, 4, &p);
    cilEmitHiZViewAddress(device, view, &p);
    control = 0x8000010u;
    writeReg(p, 0x1008, control);
    writeReg(p, 0xd18, fbits);
    emitRect(device, p, kRectMetadata, whole, 0, view->sliceCount, request->rect);
    cilResolveSurface(device, plane, kCilResolveWrite, &p);
    recordAccess(device, plane, 4, &p);
  }
  if (doDepth) {
    const bool compressed = compressedAt(depthRes, view->subresource);
    if (depthFast) {
      track(device, depthRes, 3, 4, &p);
      emitMetaFills(device, depthRes, metadataOffset(depthRes, view->subresource, 0) + dd.start, 0,
                    dd, p);
      recordAccess(device, depthRes, 4, &p);
    } else {
      const bool uniform = request->resultFlags & kCilClearResultDepthUniform;
      track(device, depthRes, 3, 6, &p);
      cilEmitPresetBlock(device, 6, &p);
      // Bits 13 and 14 of the view's control are replaced by the uniform and compressed state
      // found in this call.
      cilEmitDepthViewAddress(device, view,
                              (view->ds.depthControl.value & ~0x6000u) | uint32_t(uniform) << 13 |
                                  uint32_t(compressed) << 14,
                              &p);
      // From the start value this gives 0x28000680, or 0x28000690 after a plane clear, which
      // leaves 0x10 set. A partial clear of a compressed surface adds 0x100.
      control = ((control | 0x20000680u) & ~0x100u) | uint32_t(compressed && !whole) << 8;
      writeReg(p, 0x1008, control);
      writeReg(p, 0x142c, 2);
      writeReg(p, 0x182c, 0x80);
      writeReg(p, 0xd18, word);
      writeReg(p, 0xd1c, fbits);
      const CilSliceLayout* first = firstSlice(depthRes, view->subresource, view->firstSlice);
      if (uniform && first) writeReg(p, 0x203c, first->fastClearValue[0]);
      emitRect(device, p, kRectDepth, whole, 0, view->sliceCount, request->rect);
      cilEmitCacheFlush(device, 2, 2, &p);
      recordAccess(device, depthRes, 6, &p);
    }
  }
  if (doStencil) {
    const uint32_t mask = request->stencilMask & 0xff;
    const bool compressed = compressedAt(stencilRes, view->subresource);
    if (stencilFast) {
      track(device, stencilRes, 3, 4, &p);
      emitMetaFills(device, stencilRes, metadataOffset(stencilRes, view->subresource, 0) + sd.start,
                    0, sd, p);
      recordAccess(device, stencilRes, 4, &p);
    } else {
      const bool uniform = request->resultFlags & kCilClearResultStencilUniform;
      track(device, stencilRes, 3, 6, &p);
      cilEmitPresetBlock(device, 6, &p);
      cilEmitStencilViewAddress(device, view,
                                (view->ds.stencilControl.value & ~0x6000u) |
                                    uint32_t(uniform) << 13 | uint32_t(compressed) << 14,
                                &p);
      // A masked write, or a partial rectangle on a compressed surface, sets bit 13; a whole-view
      // clear with mask 255 leaves it clear.
      const bool partial = mask != 255 || (!whole && compressed);
      // Keeps bits from the depth step: 0x28000680 becomes 0xA800D680, or 0xA800F680 when partial.
      // Without depth or plane the start value becomes 0x8800D000.
      control = (control & 0xafff2ffcu) | 0x8000d000u | uint32_t(partial) << 13;
      writeReg(p, 0x1008, control);
      writeReg(p, 0x142c, 2);
      writeReg(p, 0x182c, 0x80);
      writeReg(p, 0xd18, request->stencil & 0xff);
      writeReg(p, 0x1418, mask << 20);
      writeReg(p, 0x141c, mask << 20);
      emitRect(device, p, kRectStencil, whole, 0, view->sliceCount, request->rect);
      cilEmitCacheFlush(device, 4, 4, &p);
      recordAccess(device, stencilRes, 6, &p);
    }
  }
  if (doDepth) {
    // A compressed surface records the float's bits, others the encoded word, so readers of the
    // slice values have to know the state.
    const uint32_t v[4] = {compressedAt(depthRes, view->subresource) ? fbits : word, 0, 0, 0};
    recordSlices(view, depthRes, v, 4, depthFast, whole);
  }
  if (doStencil) {
    const uint32_t v[4] = {request->stencil & 0xff, 0, 0, 0};
    recordSlices(view, stencilRes, v, 4, stencilFast, whole);
  }
  if (counters) cilEndDrawCounters(device, &p);
  // The closing fence is asked for only if a depth or stencil rectangle was drawn; a plane clear
  // alone goes without it.
  if (bracket) cilEmitClearBracket(device, &p, 1, depthDrawn || stencilDrawn);
  unbindCompanion(device, depthCompanion, &p);
  unbindCompanion(device, stencilCompanion, &p);
  finishClear(device, start, p);
  if (doDepth) cilSetDepthViewCompressedState(device, view, 1);
  if (doStencil) cilSetDepthViewCompressedState(device, view, 0);
  return 0;
}

uint32_t cilClearNewDepthSurface(HwDevice* device, CilResource* resource) {
  if (!resource || !(resource->flags & kCilFlagBindDepth)) return 0;
  const bool stencil = (resource->flags & kCilFlagBindStencil) ||
                       (resource->depthStencilBlock && resource->depthStencilBlock->second);
  // Walks the levels of the first layer; the view's slice count takes in the other layers.
  for (uint32_t level = 0; level < resource->levelCount && level < resource->subresourceCount; ++level) {
    // Lives on the stack for one pass of the loop; the request points at it and must not outlast
    // it.
    HwResourceView view{};
    view.viewType = kHwViewDepthStencil;
    view.resource = resource;
    view.viewKind = resource->kind;
    view.subresource = level;
    // At least 1, because cilClearDepthStencil refuses a view without slices.
    view.sliceCount = resource->arraySize ? resource->arraySize : 1;
    view.format = resource->format;
    uint32_t status = cilBuildDepthStencilView(device, &view);
    if (status) return status;
    const CilSubresource& sub = resource->subresources[level];
    CilClearRequest q{};
    q.dsView = &view;
    q.clearFlags = uint8_t(kCilClearDepth | kCilClearWholeView | (stencil ? kCilClearStencil : 0));
    q.rect[2] = int32_t(sub.width);
    q.rect[3] = int32_t(sub.height);
    q.depth = 1.0f;
    q.stencilMask = 0xff;
    status = cilClearDepthStencil(device, &q);
    // Stops at the first failing level; levels before it stay cleared.
    if (status) return status;
  }
  return 0;
}
