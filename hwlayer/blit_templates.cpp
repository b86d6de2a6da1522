// The blit register templates: their initialisation from the kernel
// driver's adapter blocks, the second template's fixed table, and the blit
// through the first template with the staging steps around it (shadows of
// untiled sides, view formats, the copy back into the real destination).
#include "hwlayer/blit_templates.h"

#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/target_slots.h"
#include "platform/cm.h"

namespace {

using hwemit::allocationIndexOf;

// The bit pattern has its top bit set, so as an int32_t it is negative and a caller that tests for
// status < 0 sees it as a failure.
constexpr int32_t kNoSpace = int32_t(0x80000008u);
// Room reserved when the blit opens its own command. It has to hold the template's kTemplateDwords
// and the state, companion and flush words emitted before and after it. The length really used is
// reported when the command ends.
constexpr uint32_t kOwnCommandDwords = 1208;
constexpr uint32_t kTemplateDwords = kCilBlitTemplateBytes / 4;

// Request bits.
constexpr uint8_t kBlitSameFormat = 1u << 1;   // blitFlags
constexpr uint8_t kBlitEngineVariant = 1u << 7;
// Selects the depth path throughout the blit: engine 6 instead of 7, the depth relocation type and
// word, and sub-kind 8 for the destination companion. cilPrepareStagedBlit may set or clear it.
constexpr uint8_t kAccessDepthDest = 1u << 2;  // accessFlags
constexpr uint8_t kAccessPredicated = 1u << 4;
// Stops both halves of the staging: cilPrepareStagedBlit then makes no shadows, and
// cilFinishStagedBlit copies nothing back.
constexpr uint8_t kAccessNoWriteBack = 1u << 5;
constexpr uint8_t kAccessSliceOffset = 1u << 6;
constexpr uint8_t kDrawPlanes = 1u << 1;  // drawFlags
constexpr uint8_t kDrawForce = 1u << 5;
// The destination is also patched in as source index 1, and the staging bits may then replace the
// mode word's index.
constexpr uint8_t kDrawDestAsSource = 1u << 7;
constexpr uint8_t kStagingA = 1u << 0;  // stagingFlags
constexpr uint8_t kStagingB = 1u << 1;

// Relocation types.
constexpr uint32_t kSourceType = 62, kColourDestType = 63, kDepthDestType = 60;
constexpr uint32_t kRangeStartType = 66, kRangeEndType = 67;

// Byte offsets of the first template's patched words.
constexpr uint32_t kSourceAddressByte = 280;
constexpr uint32_t kPlaneAddressBytes[2] = {296, 312};
constexpr uint32_t kRangeStartByte = 836, kRangeEndByte = 840;
constexpr uint32_t kOverrideByte = 988;
constexpr uint32_t kHitTestByte = 996;
constexpr uint32_t kModeFieldByte = 1212;
constexpr uint32_t kModeWordByte = 1220;
constexpr uint32_t kSliceByte = 1328;
constexpr uint32_t kDepthDestByte = 1492, kColourDestByte = 1512;
// Not a multiple of four, so it has to be reached through a byte pointer; word() would round it
// down to the word at byte 1556.
constexpr uint32_t kPredicateByte = 1557;

// Seven bits from bit 15, which is 0x3f8000. The values that modeField puts there are already
// shifted: 0x10000 is field value 2, 0x18000 is 3, 0x20000 is 4 and 0x28000 is 5.
constexpr uint32_t kModeFieldMask = 0x7fu << 15;

// Companion slots of a blit.
constexpr uint32_t kSourceCompanionSlot = 7, kDestCompanionSlot = 27;

// Takes a byte offset that must be a multiple of four, since the division drops any remainder.
uint32_t& word(uint32_t* t, uint32_t byte) { return t[byte / 4]; }

// ---- the second template's table --------------------------------------------

// A fixed word, or (adapter >= 0) the copy adapter block's word.
struct Template2Word {
  // Offset of the word in the template, a multiple of four. Offsets absent from the table, such as
  // 24, stay zero from the memset that precedes the fill.
  uint16_t byte;
  // Index into the adapter block, or -1 for a fixed word. When it is 0 or more, value is ignored:
  // {316, 1, 0} puts adapter[1] at byte 316.
  int8_t adapter;
  uint32_t value;
};
constexpr Template2Word kTemplate2[] = {
    {0, -1, 0x30000410},   {4, -1, 0xffffffff},   {8, -1, 0x3001044c},   {12, 0, 0},
    {16, -1, 0x05000100},  {20, -1, 0x30000400},  {28, -1, 0x30000404},  {32, -1, 0x3fff3fff},
    {36, -1, 0xbdcc3300},  {48, -1, 0x00010040},  {52, -1, 0xc0000040},  {312, -1, 0x3001044c},
    {316, 1, 0},           {320, -1, 0x05000100}, {324, -1, 0x30000400}, {332, -1, 0x30000404},
    {336, -1, 0x3fff3fff}, {340, -1, 0xbdcc3300}, {352, -1, 0x00010004}, {356, -1, 0xc0000004},
    {376, -1, 0x3001044c}, {380, 2, 0},           {384, -1, 0x05000100}, {388, -1, 0x30000400},
    {396, -1, 0x30000404}, {400, -1, 0x3fff3fff}, {404, -1, 0xbdcc3300}, {416, -1, 0x00010004},
    {420, -1, 0xc0000004}, {472, -1, 0xd0140000}, {476, -1, 0xef000400}, {512, -1, 0xdaa00000},
    {516, 0, 0},           {520, 2, 0},           {524, -1, 0xdaa00000}, {556, -1, 0xd0d02000},
    {560, -1, 0xd2701000}, {564, -1, 0x30000014}, {572, -1, 0x30000000}, {580, -1, 0x30001c04},
    {584, -1, 0x00100000}, {588, -1, 0x30002428}, {596, -1, 0x3000242c}, {608, -1, 0x30001c8c},
    {616, -1, 0x30001c6c}, {624, -1, 0x30002800}, {628, -1, 0x04200001}, {632, -1, 0x3000280c},
    {636, -1, 0x00000003}, {640, -1, 0x30002810}, {644, -1, 0x0000000c}, {648, -1, 0x30002814},
    {652, -1, 0x0000fffc}, {656, -1, 0x30003400}, {660, -1, 0x00010001}, {664, -1, 0x30003408},
    {668, -1, 0x00000b00}, {672, -1, 0x3000340c}, {680, -1, 0x30003410}, {688, -1, 0x30003490},
    {696, -1, 0x30003414}, {704, -1, 0x30003494}, {708, 1, 0},           {712, -1, 0x30003498},
    {716, 2, 0},           {720, -1, 0x3000341c}, {724, 0, 0},           {728, -1, 0x3000346c},
    {732, -1, 0x0000000f}, {736, -1, 0x3000348c}, {740, -1, 0x00000001}, {744, -1, 0xe0000006},
    {776, -1, 0xd0d02000}, {780, -1, 0xd2701000}, {792, -1, 0x30000014}, {796, -1, 0x00000001},
};

// Asks the kernel driver for one block of size bytes, written to out. The callers treat a negative
// result as failure and leave their template unfilled.
int32_t escape(HwDevice* device, uint32_t function, void* out, uint32_t size) {
  const SvcEscapeRecord r{device->commandManager, 0, function, nullptr, 0, out, size};
  return int32_t(svcEscape(&r));
}

// ---- resources ---------------------------------------------------------------

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }
bool tiled(const CilResource* r) { return has(r->flags, kCilFlagTiled); }
bool depthBound(const CilResource* r) { return has(r->flags, kCilFlagBindDepth); }

// The two indices are treated differently: a sub-resource out of range gives null, but a slice out
// of range falls back to slice 0. With four slices, slice 6 returns the layout of slice 0. Code
// that must not touch the wrong slice has to check the range itself.
const CilSliceLayout* sliceOf(const CilResource* r, uint32_t subresource, uint32_t slice) {
  if (!r || !r->subresources || subresource >= r->subresourceCount) return nullptr;
  const CilSubresource& s = r->subresources[subresource];
  if (!s.slices || !s.sliceCount) return nullptr;
  return &s.slices[slice < s.sliceCount ? slice : 0];
}
// Finds the allocation behind a sub-resource through the index stored in it. Null means no usable
// record, which cilBltByTemplate turns into null patches instead of addresses.
const CilAllocationRecord* recordOf(const CilResource* r, uint32_t subresource) {
  if (!r || !r->allocations || !r->subresources || subresource >= r->subresourceCount)
    return nullptr;
  const uint32_t k = allocationIndexOf(r->subresources[subresource]);
  return k < r->allocationCount ? &r->allocations[k] : nullptr;
}
// A missing layout counts as packing 0, so callers can pass sliceOf's result unchecked.
uint32_t packingOf(const CilSliceLayout* s) {
  return s ? (s->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
}

// The resource's shadow for the staged blit; the source's is filled with
// the sub-resource it reads.
int32_t shadowOf(HwDevice* device, CilResource* r, uint32_t subresource, uint32_t shadowClass,
                 bool read, CilResource** out) {
  CilCreateRequest q{};
  q.source = uint64_t(uintptr_t(r));
  // The pointer field carries the sub-resource's index here, not an address.
  q.initialData = reinterpret_cast<void*>(uintptr_t(subresource));
  q.shadowClass = shadowClass;
  const int32_t status = int32_t(cilGetShadowResource(device, &q, read ? 1 : 0, r->owner));
  if (status < 0) return status;
  // A successful status without a resource is still a failure. The out pointer is written only
  // after this test, so on failure the caller keeps the resource it had.
  if (!q.resource) return int32_t(kStatusFailure);
  *out = q.resource;
  return 0;
}

// ---- the blit ------------------------------------------------------------------

// The blit adapter word that the template's mode word takes; -1 for 0.
int32_t modeWordIndex(const CilBlitRequest* q) {
  // The tests below run in order of priority and the first match wins, so a request with several
  // bits set takes the earliest one. The destination-as-source step at the end can still replace
  // the result.
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const uint32_t sf = s->format, df = d->format;
  int32_t k;
  if (q->drawFlags & kDrawForce) {
    k = 24;
  } else if (q->drawFlags & kDrawPlanes) {
    // The flags sit at an arbitrary place in a byte array, so they are copied out rather than read
    // through a cast pointer. Bit 0 beats bit 1: a value of 3 gives 17. With neither bit the index
    // is -1 and the mode word becomes 0.
    uint16_t h;
    std::memcpy(&h, q->drawParameters + 20, 2);  // request byte 124
    k = (h & 1) ? 17 : (h & 2) ? 18 : -1;
  } else if (q->drawFlags & 1) {
    k = 16;
  } else if (q->accessFlags & kAccessDepthDest) {
    k = 12;
  } else if (has(s->flags, kCilFlagSnorm) && has(d->flags, kCilFlagUnorm)) {
    k = 13;
  } else if (q->blitFlags & kBlitEngineVariant) {
    k = 14;
  } else if (sf == 100 || sf == 101) {
    k = 15;
  } else if (q->drawFlags & (1u << 3)) {
    k = 20;
  } else if ((q->blitFlags & 6) == 4) {
    // True only when bit 2 is set and bit 1, kBlitSameFormat, is clear, so the format choice made
    // in cilPrepareStagedBlit decides whether this case can apply.
    k = 19;
  } else if (sf == 68 || sf == 69 || sf == 99) {
    // For example, 99 to 99 gives 32, 68 to 99 gives 11, and 69 to any format other than 99 gives
    // 21.
    k = df != 99 ? 21 : sf == 99 ? 32 : 11;
  } else if (sf == 120) {
    k = df == 99 ? 31 : 22;
  } else {
    k = 11;
  }
  // Overrides whatever was chosen above, even the forced index, but only if a staging bit is set;
  // otherwise the earlier choice stands. Staging B wins over A: with both set, source format 112
  // gives 26, not 28.
  if (q->drawFlags & kDrawDestAsSource) {
    if (q->stagingFlags & kStagingB) k = sf == 112 ? 26 : 25;
    else if (q->stagingFlags & kStagingA) k = sf == 112 ? 28 : sf == 99 ? 29 : sf == 120 ? 30 : 27;
  }
  return k;
}

// Bits 15-21 of template word 1212.
uint32_t modeField(const CilBlitRequest* q, uint32_t current) {
  const uint32_t sf = q->source->format;
  uint32_t v = current & kModeFieldMask;
  // This is only a default. The chain below is separate from this test, so a source of format 68
  // ends with 0x10000 even when forced, and the forced value stays only if no later case matches.
  if (q->drawFlags & kDrawForce) v = 0x20000;
  if (sf == 100 || sf == 101) v = 0x10000;
  else if (q->blitFlags & kBlitEngineVariant) v = 0x18000;
  else if (q->drawFlags & 1) v = 0x18000;
  else if (q->drawFlags & kDrawPlanes) v = 0x28000;
  else if (q->drawFlags & (1u << 3)) v = 0x20000;
  else if (sf == 68 || sf == 69 || sf == 120) v = 0x10000;
  // Only the seven field bits change; the word's other bits keep the template's values.
  return (current & ~kModeFieldMask) | v;
}

// The GPU slices that Q7GDW_SliceEnableMask leaves off, of the chip's.
uint32_t disabledSlices(const HwDevice* device) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  const uint32_t units = limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for 32 units or more.
  const uint32_t all = units >= 32 ? 0xffffffffu : (1u << units) - 1;
  // Slices the chip lacks count as disabled too. With 4 units and mask 5 the result is 2; with 1
  // unit and a full mask it is 6. The result is cut to the three bits that template byte 1328
  // takes.
  return ~(device->options.Q7GDW_SliceEnableMask & all) & 7;
}

// Records that the word at position is to receive an address in allocation a, or a null patch for
// the slot when a is null. The position is kept as a pointer into the command, so the words must
// already be in their final place.
void addRelocation(HwDevice* device, __SvcAllocation* a, uint32_t type, uint32_t index,
                   uint64_t offset, bool write, uint32_t* position) {
  CommandManager* cm = device->commandManager;
  if (!cm) return;
  const CilRelocation r{0, a, write ? kCilRelocationWrite : 0u, CilRelocationTypeTable[type] + index,
                        type, offset, position};
  if (a) cmAddAllocation(cm, &r);
  else cmAddNullPatch(cm, &r);
}

void trackUse(HwDevice* device, CilResource* r, uint32_t queue, uint32_t engine) {
  const CilUseRequest use{r->bindingBlock, queue, engine};
  cilTrackResourceUse(device, &use);
}
// Adds to the caller's mask, so one mask can gather both sides of a blit before a single flush. A
// resource without a binding block passes null masks.
void recordAccess(HwDevice* device, CilResource* r, uint32_t engine, uint32_t* mask) {
  const CilBindingMasks* m = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest a{r->bindingBlock, engine, mask, reinterpret_cast<const uint32_t*>(m)};
  cilRecordEngineAccess(device, &a);
}

// Remembers what a bind has to undo. A null resource means that nothing was bound, which makes the
// unbind a no-op.
struct Companion {
  CilResource* resource = nullptr;
  uint32_t column = 0;
  uint32_t slot = 0;
};
Companion bindCompanion(HwDevice* device, CilResource* r, uint32_t subresource, uint32_t slot,
                        bool withPending, uint32_t subKind, uint32_t** p) {
  if (!r->meta || !r->subresources || subresource >= r->subresourceCount) return {};
  const CilSliceLayout* first = sliceOf(r, subresource, 0);
  // The pending fast-clear bits are passed only when the caller asks, which the blit does for its
  // source but not for its destination.
  const uint32_t pending = withPending && first ? (first->stateBits & kCilSliceFastClear) : 0;
  const CilTargetRequest t{1, r, allocationIndexOf(r->subresources[subresource]), slot, pending,
                           packingOf(first), nullptr, slot == kSourceCompanionSlot ? 6u : 10u,
                           subKind};
  cilSetRenderTarget(device, &t, p);
  // Balanced by the decrement in unbindCompanion, so every bind needs its unbind on the same path.
  ++r->meta->useCount;
  return {r, t.column, slot};
}
void unbindCompanion(HwDevice* device, const Companion& c, uint32_t** p) {
  if (!c.resource) return;
  const CilTargetRequest t{0, c.resource, c.column, c.slot, 0, 0, nullptr, kCilTargetColour, 0};
  cilSetRenderTarget(device, &t, p);
  // The count stops at zero instead of wrapping round.
  if (c.resource->meta && c.resource->meta->useCount) --c.resource->meta->useCount;
}

bool validSide(const CilResource* r, uint32_t subresource) {
  return r && r->subresources && subresource < r->subresourceCount;
}

}  // namespace

// Reads the adapter block, which is kept because later blits take their mode words from it, then
// builds the template they copy. It must succeed before the first cilBltByTemplate.
int32_t cilInitBlitTemplate(HwDevice* device) {
  if (!device) return int32_t(kStatusFailure);
  HwLayerState& hw = device->hw;
  const int32_t status = escape(device, kCilBlitAdapterEscape, hw.blitAdapterInfo, kCilBlitAdapterBytes);
  if (status < 0) return status;
  cilFillBlitTemplate(hw.blitAdapterInfo[0], hw.blitTemplate, hw.blitAdapterInfo);
  const bool sizeZero = device->options.Q7GDW_ForceHittestSizeZero != 0;
  // Clears the upper four bits of byte 996 and keeps the lower four, so 0x35 becomes 0x05. Doing
  // this once on the stored template, after the fill, lets every later copy inherit it.
  if (sizeZero) reinterpret_cast<uint8_t*>(hw.blitTemplate)[kHitTestByte] &= 0x0f;
  if (hw.hitTestRecord) hw.hitTestRecord->hitTestSizeZero = sizeZero ? 1 : 0;
  return status;
}

int32_t cilInitBlitTemplate2(HwDevice* device) {
  if (!device) return int32_t(kStatusFailure);
  HwLayerState& hw = device->hw;
  const int32_t status = escape(device, kCilCopyAdapterEscape, hw.copyAdapterInfo, kCilCopyAdapterBytes);
  if (status < 0) return status;
  cilFillBlitTemplate2(0, hw.blitTemplate2, hw.copyAdapterInfo);
  return status;
}

// The first parameter is unused. The adapter block must hold at least three words, since the table
// refers to indices 0 to 2.
void cilFillBlitTemplate2(uint32_t, uint32_t* t, const uint32_t* adapter) {
  std::memset(t, 0, kCilBlitTemplate2Bytes);
  for (const Template2Word& w : kTemplate2) word(t, w.byte) = w.adapter >= 0 ? adapter[w.adapter] : w.value;
}

// First step of a staged blit: prepare, then cilBltByTemplate with out, then cilFinishStagedBlit
// with both requests. The two must be separate objects, because the last step compares their
// destinations to learn whether a shadow was used.
int32_t cilPrepareStagedBlit(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  CilResource* src = in->source;
  CilResource* dst = in->dest;
  if (!device || !src || !dst) return int32_t(kStatusFailure);
  // The pair 55 to 56 is special twice: a depth-bound source does not make it a depth blit, and
  // the destination keeps its own format below.
  const bool depthToColour = dst->format == 56 && src->format == 55;

  // 1. Whether the blit writes a depth destination.
  if (depthBound(dst)) out->accessFlags |= kAccessDepthDest;
  else if (depthToColour) {
    // Clears a bit the caller may have set. If the source is not depth-bound either, the caller's
    // bit is left as it came.
    if (depthBound(src)) out->accessFlags &= uint8_t(~kAccessDepthDest);
  } else if (depthBound(src)) {
    out->accessFlags |= kAccessDepthDest;
  }

  // 2. Whether the source address takes the slice's offset.
  const bool bothBc = has(src->flags, kCilFlagBlockCompressed) && has(dst->flags, kCilFlagBlockCompressed);
  const bool both422 = has(src->flags, kCilFlagPacked422) && has(dst->flags, kCilFlagPacked422);
  const bool bothTiled8 = has(src->flags2, kCilFlag2Tiled8Bit) && has(dst->flags2, kCilFlag2Tiled8Bit);
  // Each property must hold on both sides; one alone is not enough. The bit affects only the
  // source address, as the destination always takes its slice's offset.
  if (bothBc || both422 || bothTiled8 || (in->drawFlags & (1u << 2))) out->accessFlags |= kAccessSliceOffset;

  // 3. Untiled sides work through their shadows.
  if (!(in->accessFlags & kAccessNoWriteBack)) {
    // Chosen from the source alone, yet used for both sides' shadows.
    const uint32_t shadowClass = device->hw.chipVariant == 72 && src->usage == 1 ? 1 : 3;
    // An untiled source is still read in place if it has 32 bits per element and its usage is not
    // 1. The destination has no such exception.
    if (!tiled(src) && !(src->bitsPerElement == 32 && src->usage != 1)) {
      const int32_t status = shadowOf(device, src, in->sourceSubresource, shadowClass, true, &out->source);
      if (status < 0) return status;
    }
    if (!tiled(dst)) {
      const int32_t status = shadowOf(device, dst, in->destSubresource, shadowClass, false, &out->dest);
      if (status < 0) return status;
    }
  }

  // 4. The formats the blit reads and writes as.
  const CilResource* s = out->source;
  // From here on the sides are taken from out, so a shadow made in step 3 supplies its own format
  // and flags instead of the original's.
  const CilResource* d = out->dest;
  if (out->accessFlags & kAccessDepthDest) {
    if (in->sourceViewFormat == in->destViewFormat) out->blitFlags |= kBlitSameFormat;
  } else {
    // The colour path starts from the resources' formats and overwrites the view formats that came
    // with the request; only the depth path keeps those. A typeless side borrows the other's
    // format, the source being tested first.
    uint32_t sv = s->format, dv = d->format;
    if (has(s->flags, kCilFlagTypeless)) sv = dv;
    else if ((has(d->flags, kCilFlagTypeless) || (in->blitFlags & kCilBlitRawCopy)) && !depthToColour)
      dv = sv;
    if (in->drawFlags & 3) {
      // This comes before the pair tests and so changes their outcome: 120 to 99 becomes 120 to 69
      // and no longer meets the case that writes as 49.
      if (sv == 99) sv = 69;
      if (dv == 99) dv = 69;
    }
    const auto widthGroup = [](uint32_t f) { return f == 42 || f == 43 || f == 39; };
    if (sv == 120 && dv == 99) {
      dv = 49;
    } else if (s->bitsPerElement == 64 && has(s->flags ^ d->flags, kCilFlagBlockCompressed)) {
      // The exclusive-or above lets in only pairs with exactly one block-compressed side. The
      // compressed side is viewed as 11 when it is the source and as 12 when it is the
      // destination.
      const bool sourceBc = has(s->flags, kCilFlagBlockCompressed);
      sv = sourceBc ? 11 : 12;
      dv = sourceBc ? 12 : 11;
    } else if (sv == dv) {
      sv = dv = cilFormatInfo(sv).copyFormat;
      out->blitFlags |= kBlitSameFormat;
    } else if ((sv == 67 && widthGroup(dv)) || (dv == 67 && widthGroup(sv))) {
      // Works in either direction: 67 to 39 and 43 to 67 are both carried out as 42 to 42.
      sv = dv = 42;
      out->blitFlags |= kBlitSameFormat;
    }
    // An sRGB source read as the same format is read as its linear code.
    if ((out->blitFlags & kBlitSameFormat) && sv == 29) sv = 28;
    out->sourceViewFormat = sv;
    out->destViewFormat = dv;
  }
  // Stands outside the branches above, so it has the last word for depth destinations too, and
  // also after 99 was replaced by 69.
  if (s->format == 99 && d->format == 99) {
    out->sourceViewFormat = 99;
    out->destViewFormat = 49;
  }
  return 0;
}

// When set, it replaces the whole blit. It is called before any argument is checked, so it has to
// cope with null pointers itself.
CilTemplateBlitHook gCilTemplateBlitHook = nullptr;

// With a cursor, the words are appended at *cursor, which must have enough room, and the cursor is
// advanced past them. Without one, the blit begins, ends and kicks a command of its own. Failures
// return before the caller's cursor is moved.
int32_t cilBltByTemplate(HwDevice* device, CilBlitRequest* q, uint32_t** cursor) {
  if (gCilTemplateBlitHook) return gCilTemplateBlitHook(device, q, cursor);
  if (!device || !q || !validSide(q->source, q->sourceSubresource) ||
      !validSide(q->dest, q->destSubresource))
    return int32_t(kStatusFailure);
  CilResource* src = q->source;
  CilResource* dst = q->dest;
  HwLayerState& hw = device->hw;
  const bool depthDest = q->accessFlags & kAccessDepthDest;

  // The command: the caller's, or one of its own.
  uint32_t* start = cursor ? *cursor : nullptr;
  if (!cursor) {
    // Set before the request is built, because the request passes on device->submitMode. It goes
    // back to 0 both on failure and after the command ends.
    svcSetSubmitMode(device, 1);
    CommandManager* cm = device->commandManager;
    CmCommandRequest r{0, int64_t(kOwnCommandDwords), 0, 0, &start, device->submitMode};
    if (!cm || cmBeginCommand(cm, &r) != 0 || !start) {
      svcSetSubmitMode(device, 0);
      return kNoSpace;
    }
  }
  if (!start) return kNoSpace;
  uint32_t* p = start;

  cilEmitRegisterToggle(device, &p, 0);
  trackUse(device, src, 3, 10);
  trackUse(device, dst, 3, depthDest ? 6 : 7);
  // If either switch is on, the blit is made to depend on the last fence of engine 10, the one
  // under which the source is tracked above.
  if (hw.copyWaitSwitch[0] || hw.copyWaitSwitch[1]) {
    const CilSyncRecord engine10{device->fences.last[10], 10};
    cilAddFenceDependency(device, &engine10, 4);
  }
  cilFlushPending(device, &p);
  cilEmitSlotAddresses(device, 0, &p);

  const Companion sourceCompanion =
      bindCompanion(device, src, q->sourceSubresource, kSourceCompanionSlot, true, 0, &p);
  const Companion destCompanion =
      bindCompanion(device, dst, q->destSubresource, kDestCompanionSlot, false, depthDest ? 8 : 0, &p);
  if (hw.idleWaitEnable && hw.idleWaitPending) {
    cilEmitWaitIdle(device, &p);
    // Cleared once emitted, so one pending request leads to one wait and not to a wait in each
    // later blit.
    hw.idleWaitPending = 0;
  }

  // The template, patched for this blit.
  uint32_t* t = p;
  // The stored template stays unpatched for the next blit. The copy is made in the command itself,
  // since the relocations below keep pointers to its words.
  std::memcpy(t, hw.blitTemplate, kCilBlitTemplateBytes);
  word(t, kModeFieldByte) = modeField(q, word(t, kModeFieldByte));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(t);
  bytes[kSliceByte] = uint8_t((bytes[kSliceByte] & ~7u) | disabledSlices(device));
  cilSetupBlitTemplate(hw.blitAdapterInfo[0], q, t, hw.blitAdapterInfo, device->clientKind);
  const int32_t mode = modeWordIndex(q);
  word(t, kModeWordByte) = mode >= 0 ? hw.blitAdapterInfo[mode] : 0;
  // Clears first and then sets, so a bit present in both masks ends up set. For example, 12 with
  // clear mask 4 and set mask 1 becomes 9.
  word(t, kOverrideByte) = (word(t, kOverrideByte) & ~hw.blitOverrideClear) | hw.blitOverrideSet;
  // Bit 3 is written either way, so the template's own value for it never shows through.
  bytes[kPredicateByte] = uint8_t((bytes[kPredicateByte] & ~8u) | ((q->accessFlags & kAccessPredicated) ? 8u : 0u));

  // Its addresses.
  const CilAllocationRecord* from = recordOf(src, q->sourceSubresource);
  __SvcAllocation* fromAllocation = from ? from->allocation : nullptr;
  addRelocation(device, fromAllocation, kRangeStartType, 0, 0, false, &word(t, kRangeStartByte));
  // The range covers the source's whole allocation whichever slice is read: it starts at offset 0
  // and ends at the size plus 255, so 4096 bytes give 4351.
  addRelocation(device, fromAllocation, kRangeEndType, 0, from ? from->size + 255 : 0, false,
                &word(t, kRangeEndByte));
  const CilSliceLayout* sourceSlice = sliceOf(src, q->sourceSubresource, q->sourceSlice);
  // Without the flag the source is addressed from the start of its allocation, even for a slice
  // other than 0.
  const uint64_t sourceOffset =
      (q->accessFlags & kAccessSliceOffset) && sourceSlice ? sourceSlice->offset : 0;
  addRelocation(device, fromAllocation, kSourceType, 0, sourceOffset, false, &word(t, kSourceAddressByte));
  // Both plane words get the same allocation and offset as the main source; only the slot index, 1
  // or 2, tells them apart.
  if (q->drawFlags & kDrawPlanes)
    for (uint32_t k = 0; k < 2; ++k)
      addRelocation(device, fromAllocation, kSourceType, k + 1, sourceOffset, false,
                    &word(t, kPlaneAddressBytes[k]));
  const CilAllocationRecord* to = recordOf(dst, q->destSubresource);
  __SvcAllocation* toAllocation = to ? to->allocation : nullptr;
  const CilSliceLayout* destSlice = sliceOf(dst, q->destSubresource, q->destSlice);
  const uint64_t destOffset = destSlice ? destSlice->offset : 0;
  // Uses the first plane's word and source index 1, so it gives way when the planes already occupy
  // them.
  if ((q->drawFlags & kDrawDestAsSource) && !(q->drawFlags & kDrawPlanes))
    addRelocation(device, toAllocation, kSourceType, 1, destOffset, false, &word(t, kPlaneAddressBytes[0]));
  if (depthDest)
    addRelocation(device, toAllocation, kDepthDestType, 0, destOffset, true, &word(t, kDepthDestByte));
  else
    addRelocation(device, toAllocation, kColourDestType, 0, destOffset, true, &word(t, kColourDestByte));
  p += kTemplateDwords;
  cilNoteInternalDraw(device);

  // What the blit leaves for later users of both sides.
  uint32_t mask = 0;
  recordAccess(device, src, 10, &mask);
  recordAccess(device, dst, depthDest ? 6 : 7, &mask);
  // Both accesses must be in the mask by now, so that one flush covers source and destination.
  cilFlushMask(device, &mask, &p);
  // From here the slots used by the blit are patched back to null. Both destination types are
  // cleared, whichever one was used, and all the patches share the position p.
  addRelocation(device, nullptr, kSourceType, 0, 0, false, p);
  if (q->drawFlags & kDrawPlanes) {
    addRelocation(device, nullptr, kSourceType, 1, 0, false, p);
    addRelocation(device, nullptr, kSourceType, 2, 0, false, p);
  }
  addRelocation(device, nullptr, kColourDestType, 0, 0, false, p);
  addRelocation(device, nullptr, kDepthDestType, 0, 0, false, p);
  addRelocation(device, nullptr, kRangeStartType, 0, 0, false, p);
  addRelocation(device, nullptr, kRangeEndType, 0, 0, false, p);
  // Remembers where the null patches point. The unbinds that follow may emit words there; if they
  // emit none, the own-command path has to add some.
  uint32_t* const nullPatches = p;
  unbindCompanion(device, sourceCompanion, &p);
  unbindCompanion(device, destCompanion, &p);

  if (cursor) {
    *cursor = p;
  } else {
    // The null patches must lie on a word of the command, or the kernel
    // refuses the whole buffer.
    if (p == nullPatches) cilEmitCacheFlush(device, 8, 8, &p);
    // The command was begun with its full reservation; it ends with the dwords really written.
    CmCommandRequest r{0, int64_t(p - start), 0, 0, nullptr, 0};
    cmEndCommand(device->commandManager, &r);
    svcSetSubmitMode(device, 0);
    cmMarkCommandOffset(device->commandManager);
    cilPerDrawKick(device, 1);
  }

  // The destination's contents are now the blit's.
  if (has(dst->flags, kCilFlagMultisampled)) dst->subresources[0].stateBits &= uint16_t(~kCilSubCurrent0);
  if (dst->subresources[q->destSubresource].stateBits & kCilSubCompressed) {
    const CilSubresource& s = dst->subresources[q->destSubresource];
    // The slice is checked here rather than through sliceOf, whose fallback to slice 0 would mark
    // a slice that the blit did not write.
    if (s.slices && q->destSlice < s.sliceCount) s.slices[q->destSlice].stateBits |= kCilSliceCompressed;
  }
  return 0;
}

// Copies a destination shadow back into the real destination. Equal destinations mean that no
// shadow was made, so there is nothing to do. A source shadow is only read and needs no copy.
int32_t cilFinishStagedBlit(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in) {
  if ((in->accessFlags & kAccessNoWriteBack) || out->dest == in->dest) return 0;
  CilBlitRequest back{};
  back.source = out->dest;
  back.dest = in->dest;
  back.sourceSubresource = out->destSubresource;
  back.destSubresource = in->destSubresource;
  back.subresourceCount = 1;
  // Both boxes are the original destination box, so only the blitted area is copied, to the same
  // coordinates.
  back.sourceBox = back.destBox = in->destBox;
  return cilCopyResourceContents(device, &back);
}
