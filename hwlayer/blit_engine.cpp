// The copy-engine path of a blit: whether the engine can take a pair of
// sub-resources, the shadows that stand in for CPU-owned memory, one copy
// descriptor per slice (overlapping slices of one sub-resource last first),
// and the copy-back and release of the shadows afterwards.
#include "hwlayer/blit_paths.h"
#include "hwlayer/context_state.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "platform/cm.h"
#include "platform/os.h"

namespace {

constexpr int32_t kFailed = int32_t(kStatusFailure);

// Chip variants with rules of their own.
constexpr uint32_t kVariantNoByteCopies = 42;
// Variants 50 to 53, both ends included, refuse CPU-owned sources in cilCanBlitByEngine.
constexpr uint32_t kVariantNoHostCopiesFirst = 50;
constexpr uint32_t kVariantNoHostCopiesLast = 53;

// Fence engines of the copy engine's reads and writes, and its unit.
constexpr uint32_t kEngineRead = 8;
constexpr uint32_t kEngineWrite = 1;
constexpr uint32_t kCopyUnit = 2;

// Bit 7 of blitFlags. transformCode reads bits 3 to 6 of the same byte, so the two do not overlap.
constexpr uint8_t kBlitEngineVariant = 1u << 7;                      // blitFlags
constexpr uint8_t kAccessPredicated = 1u << 4;                       // accessFlags
// Bits 0, 1 and 7 of drawFlags: one of them set is enough to keep a blit off the engine.
constexpr uint8_t kDrawKeepOff = (1u << 0) | (1u << 1) | (1u << 7);  // drawFlags
constexpr uint8_t kStagingSkipCpuCheck = 1u << 2;                    // stagingFlags
constexpr uint8_t kStagingDiscardDest = 1u << 3;

bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool tiled(const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; }
bool tiled3D(const CilResource* r) { return (r->flags & kCilFlagTiled3D) != 0; }
uint32_t depthClass(const CilResource* r) {
  return uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
}
bool noTilingOverride(const CilResource* r) {
  return (r->flags2 & (kCilFlag2No3DTilingB | kCilFlag2WholeHead)) != 0;
}
// The pool of the first allocation record: 2, 4 and 6 are video memory the
// CPU reaches slowly.
bool inVideoPool(const CilResource* r) {
  // A resource without allocation records counts as outside video memory, so the tests built on
  // this one let it pass.
  if (!r->allocations || !r->allocationCount) return false;
  const uint32_t pool = r->allocations[0].descriptorWords[1];
  return pool == 2 || pool == 4 || pool == 6;
}

// Null for a missing resource, an index past the end or a sub-resource without slices. A non-null
// result therefore has at least slices[0], which packing and the multisampled copy read without a
// further check.
const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  if (!r || !r->subresources || index >= r->subresourceCount) return nullptr;
  const CilSubresource* sub = &r->subresources[index];
  return sub->slices && sub->sliceCount ? sub : nullptr;
}
// The index of the allocation record is a bit field inside stateBits. An index outside the table
// gives null, and the callers store that null in the descriptor as it is.
CilAllocationRecord* recordOf(const CilResource* r, const CilSubresource* sub) {
  const uint32_t a = (sub->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  return r->allocations && a < r->allocationCount ? &r->allocations[a] : nullptr;
}
uint8_t packing(const CilSubresource* sub) {
  return sub->slices[0].stateBits & kCilSlicePackingMask;
}

// Bits 3 to 5 hold a value from 0 to 7 and bit 6 adds one, wrapping at 8. For blitFlags 0x78 the
// field is 7 and the carry 1, so the code is 8 % 8 = 0.
uint32_t transformCode(uint8_t blitFlags) {
  return (((blitFlags >> 3) & 7) + ((blitFlags >> 6) & 1)) % 8;
}

// Formats match when they are equal, when either one names the other as its copyFormat, or when
// they are 72 with 73 or 74 with 75. The order of the arguments makes no difference.
bool copyCompatible(uint32_t a, uint32_t b) {
  if (a == b || cilFormatInfo(a).copyFormat == b || cilFormatInfo(b).copyFormat == a) return true;
  auto pair = [&](uint32_t x, uint32_t y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(72, 73) || pair(74, 75);
}

// The link is cleared before the shadow goes, so r does not point at a resource being torn down.
// cilDestroyResource comes first and osFreeMem then releases the structure itself, so the order
// matters. Without a shadow this does nothing, which lets cilFinishEngineBlit call it more than
// once for one resource.
void destroyShadow(HwDevice* device, CilResource* r) {
  CilResource* shadow = r->shadow;
  if (!shadow) return;
  r->shadow = nullptr;
  cilDestroyResource(device, shadow);
  osFreeMem(shadow);
}

// Attaches a shadow to r through cilGetShadowResource. The sub-resource index travels in the
// initialData pointer field as a plain number, so the field must not be read as an address here. A
// zero status that leaves r->shadow null is turned into a failure, so callers may use r->shadow
// after a zero return.
int32_t makeShadow(HwDevice* device, CilResource* r, uint32_t index, uint32_t shadowClass,
                   uint32_t copy) {
  CilCreateRequest q{};
  q.source = reinterpret_cast<uintptr_t>(r);
  q.initialData = reinterpret_cast<void*>(uintptr_t(index));
  q.shadowClass = shadowClass;
  const uint32_t status = cilGetShadowResource(device, &q, copy, r->owner);
  if (status) return int32_t(status);
  return r->shadow ? 0 : kFailed;
}

void track(HwDevice* device, const CilResource* r, uint32_t engine) {
  const CilUseRequest use{r->bindingBlock, engine, kCopyUnit};
  cilTrackResourceUse(device, &use);
}
// The caller passes the same mask word for both sides of a copy, then hands it to cilFlushMask
// once. A resource without a binding block sends null masks.
void recordAccess(HwDevice* device, const CilResource* r, uint32_t engine, uint32_t* mask) {
  const CilBindingMasks* masks = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest access{r->bindingBlock, engine, mask,
                                reinterpret_cast<const uint32_t*>(masks)};
  cilRecordEngineAccess(device, &access);
}

// The fields of one side that every slice copy shares.
void fillSides(const CilBlitRequest* q, const CilSubresource* s, const CilSubresource* d,
               CilCopyDescriptor* out) {
  // Slice offsets and the CPU address of the source are not set here; the slice loop in
  // cilBlitByEngine adds them to its own copy of the descriptor.
  CilCopySurfaceFields& f = out->surface;
  const CilResource* S = q->source;
  const CilResource* D = q->dest;
  f.destination = recordOf(D, d);
  f.destinationTiling = uint8_t((tiled(D) ? kCilCopySideTiled : 0) |
                                ((d->stateBits & kCilSubSmallTiled) ? kCilCopySideSmallTiled : 0));
  f.destinationX = uint32_t(q->destBox.left);
  f.destinationY = uint32_t(q->destBox.top);
  f.destinationBits = D->bitsPerElement;
  f.destinationPaddedWidth = d->paddedWidth;
  f.destinationPaddedHeight = d->paddedHeight;
  f.source = recordOf(S, s);
  // Only the source can be marked as a CPU address, because cilBlitByEngine refuses a CPU-owned
  // destination before it gets here.
  f.sourceTiling =
      uint8_t((cpuOwned(S) ? kCilCopySideCpuAddress : 0) | (tiled(S) ? kCilCopySideTiled : 0) |
              ((s->stateBits & kCilSubSmallTiled) ? kCilCopySideSmallTiled : 0) |
              ((q->blitFlags & kBlitEngineVariant) ? kCilCopySideEngineVariant : 0));
  f.sourceX = uint32_t(q->sourceBox.left);
  f.sourceY = uint32_t(q->sourceBox.top);
  f.sourceBits = S->bitsPerElement;
  f.sourcePaddedWidth = s->paddedWidth;
  f.sourcePaddedHeight = s->paddedHeight;
  f.callerWord = q->engineWord;
  // The size comes from the source box alone. It fits the destination because cilCanBlitByEngine
  // lets only boxes of equal size through.
  f.width = uint32_t(q->sourceBox.right - q->sourceBox.left);
  f.height = uint32_t(q->sourceBox.bottom - q->sourceBox.top);
  out->flags =
      uint8_t(kCilCopySurface | ((q->accessFlags & kAccessPredicated) ? kCilCopyPredicated : 0));
}

// Two texels of a packed or two-plane format travel as one element of twice
// the size: x origins, the width and untiled padded widths halve.
void asPairs(CilCopySurfaceFields& f) {
  // A 16-bit row of 100 texels starting at x = 10 becomes a 32-bit row of 50 elements starting at
  // x = 5: the same bytes. The divisions round down, so origins and widths are expected to be
  // even.
  f.destinationBits *= 2;
  f.sourceBits *= 2;
  f.destinationX /= 2;
  f.sourceX /= 2;
  f.width /= 2;
  if (!(f.destinationTiling & kCilCopySideTiled)) f.destinationPaddedWidth /= 2;
  if (!(f.sourceTiling & kCilCopySideTiled)) f.sourcePaddedWidth /= 2;
}

// The chroma plane of a two-plane slice: behind the luma plane, half as
// tall, pairs of chroma values as one element.
void toChromaPlane(CilCopySurfaceFields& f) {
  // Both plane sizes are taken first, because asPairs below halves the untiled padded widths they
  // are computed from. They count one byte per luma element: a padded 1920 by 1088 plane puts the
  // chroma 2088960 bytes further on.
  const uint64_t destinationPlane = uint64_t(f.destinationPaddedWidth) * f.destinationPaddedHeight;
  const uint64_t sourcePlane = uint64_t(f.sourcePaddedWidth) * f.sourcePaddedHeight;
  f.destinationSliceOffset += uint32_t(destinationPlane);
  f.sourceSliceOffset += uint32_t(sourcePlane);
  // A CPU-owned source is also located by its 64-bit address, so that has to move to the chroma
  // plane together with the slice offset.
  if (f.sourceTiling & kCilCopySideCpuAddress) f.sourceAddress += sourcePlane;
  f.destinationY /= 2;
  f.sourceY /= 2;
  f.height /= 2;
  asPairs(f);
}

// Only the origin is tested. fillSides converts it to uint32_t, where a negative coordinate would
// turn into a huge one.
bool boxInside(const CilBox& b) { return b.left >= 0 && b.top >= 0; }

}  // namespace

// Decides without changing anything whether the engine can take the pair. A refusal is not an
// error: 0 sends the caller on to another path. The boxes are expected in elements, as cilBlt
// passes them.
uint32_t cilCanBlitByEngine(HwDevice* device, const CilBlitRequest* q, void*) {
  if (!device || !q || !q->source || !q->dest) return 0;
  const CilResource* S = q->source;
  const CilResource* D = q->dest;
  const CilSubresource* s = subOf(S, q->sourceSubresource);
  const CilSubresource* d = subOf(D, q->destSubresource);
  if (!s || !d) return 0;
  const auto& o = device->options;
  const uint32_t variant = device->hw.chipVariant;
  // Transform codes 0 and 1 pass; the engine path has no handling for the others.
  if (transformCode(q->blitFlags) > 1) return 0;
  if ((q->drawFlags & kDrawKeepOff) || packing(s) || packing(d)) return 0;
  if (S->format == kCilFormatPlanarB && D->format == kCilFormatPlanarB &&
      !cilIsFormatNative(device, S))
    return 0;
  if (o.Q7GDW_UseCPUBlt || o.Q7GDW_Force3DBlt) return 0;
  // Elements travel unconverted, so both their size and the sample count have to agree.
  if (S->bitsPerElement != D->bitsPerElement || S->sampleShift != D->sampleShift) return 0;
  for (const CilResource* r : {S, D})
    if ((r->flags & kCilFlagRgb96) && !tiled(r)) return 0;
  // An untiled destination that the engine writes directly needs a pitch that is a multiple of 32:
  // 96 passes, 100 leaves 4 and is refused. A CPU-owned destination is exempt, since its shadow is
  // written instead.
  if (!cpuOwned(D) && !tiled(D) && d->pitch % 32) return 0;
  if (tiled3D(S) || tiled3D(D)) return 0;
  const CilBox& sb = q->sourceBox;
  const CilBox& db = q->destBox;
  // Empty, mirrored and flipped source boxes end here. Because the next test compares signed
  // differences, a destination box that is empty or reversed cannot match and is refused as well.
  // The 64-bit arithmetic keeps extreme coordinates from overflowing.
  if (sb.left >= sb.right || sb.top >= sb.bottom) return 0;
  if (int64_t(sb.right) - sb.left != int64_t(db.right) - db.left ||
      int64_t(sb.bottom) - sb.top != int64_t(db.bottom) - db.top)
    return 0;
  // With this bit set an 8-bit element is refused and a 16-bit one passes.
  if ((q->blitFlags & kBlitEngineVariant) && S->bitsPerElement <= 15) return 0;
  if (cpuOwned(S) && cpuOwned(D)) return 0;
  // The override on either side lifts the two refusals that pair CPU-owned memory with the video
  // pools. The tests on variant, format and tiling still apply.
  const bool override = noTilingOverride(S) || noTilingOverride(D);
  // Uploads into untiled video memory are turned down here, and cilPreferCpuBlit favours the CPU
  // for them.
  if (inVideoPool(D) && cpuOwned(S) && !tiled(D) && !override) return 0;
  if ((o.Q7GDW_ForceDisableCeHostBltCopy ||
       (variant >= kVariantNoHostCopiesFirst && variant <= kVariantNoHostCopiesLast)) &&
      cpuOwned(S))
    return 0;
  // The opposite direction, video memory into CPU-owned memory, is refused too unless the caller
  // sets kStagingSkipCpuCheck or the override applies.
  if (!(q->stagingFlags & kStagingSkipCpuCheck) && inVideoPool(S) && cpuOwned(D) && !override)
    return 0;
  // A raw copy moves bits without regard to their meaning, so it needs no related formats. The
  // equal element size demanded above still holds for it.
  if (!copyCompatible(S->format, D->format) && !(q->blitFlags & kCilBlitRawCopy)) return 0;
  for (const CilResource* r : {S, D})
    if (!tiled(r) && (depthClass(r) == 5 || depthClass(r) == 9)) return 0;
  return 1;
}

// Builds in prepared the request the engine will run: q with CPU-owned sides replaced by their
// shadows where needed. Boxes and sub-resource indexes carry over unchanged, and q keeps the
// caller's resources. cilFinishEngineBlit later compares the two requests to learn which sides
// were replaced, so both must be kept until then.
int32_t cilPrepareEngineBlit(HwDevice* device, CilBlitRequest* prepared, const CilBlitRequest* q) {
  if (!device || !prepared || !q) return kFailed;
  *prepared = *q;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (!S || !D) return kFailed;
  int32_t status = 0;
  // Small 16- and 32-bit CPU-owned sources are read in place; so is a
  // source whose own shadow is the destination (the shadow being filled).
  const uint64_t bits = uint64_t(S->bitsPerElement) * S->width * S->height;
  // The size counts the whole resource, not the box. A 32-bit source of 32 by 31 has 31744 bits
  // and is read in place; 32 by 32 has 32768, above 0x7fff, and gets a shadow. Elements of another
  // size than 16 or 32 bits get one however small the source is.
  if (cpuOwned(S) && (bits > 0x7fff || (S->bitsPerElement != 16 && S->bitsPerElement != 32)) &&
      !(S->shadow && S->shadow == D)) {
    // On variant 42 cilBlitByEngine sends nothing for 8-bit elements, and the shadow is requested
    // with copy off to match.
    const bool copy = !(device->hw.chipVariant == kVariantNoByteCopies && S->bitsPerElement == 8);
    status = makeShadow(device, S, q->sourceSubresource, 2, copy);
    if (status == 0) prepared->source = S->shadow;
  }
  // The engine never writes CPU-owned memory: the destination is its shadow.
  if (status == 0 && cpuOwned(D)) {
    // The copy argument is off when the caller discards the old contents of the destination.
    status = makeShadow(device, D, q->destSubresource, 1, !(q->stagingFlags & kStagingDiscardDest));
    if (status == 0) prepared->dest = D->shadow;
  }
  // Every nonzero status counts as a failure here, not just a negative one. Restoring prepared
  // from q keeps it from pointing at a shadow that was just freed.
  if (status) {
    // Nothing is left behind for a copy that cannot run.
    if (cpuOwned(S)) destroyShadow(device, S);
    if (cpuOwned(D)) destroyShadow(device, D);
    *prepared = *q;
  }
  return status;
}

// Runs a prepared request in a fixed order: check it, register the uses, flush what is pending,
// send the copy descriptors, record the accesses, flush their mask and kick. A CPU-owned
// destination must already have been replaced by its shadow in cilPrepareEngineBlit.
int32_t cilBlitByEngine(HwDevice* device, CilBlitRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  const CilSubresource* s = subOf(S, q->sourceSubresource);
  const CilSubresource* d = subOf(D, q->destSubresource);
  if (!s || !d) return kFailed;
  if (device->hw.chipVariant == kVariantNoByteCopies && S->bitsPerElement == 8) return 0;
  if (cpuOwned(D)) return kFailed;

  // Multisampled copies take the linear form below, which uses neither box, so the box checks are
  // skipped for them.
  const bool multisampled = S->sampleShift != 0;
  const CilBox& sb = q->sourceBox;
  const CilBox& db = q->destBox;
  const int32_t width = sb.right - sb.left, height = sb.bottom - sb.top;
  const int32_t slices = sb.back - sb.front;
  if (!multisampled) {
    // The slices of the box lie inside both sub-resources before anything is sent.
    if (width <= 0 || height <= 0 || slices < 0 || sb.front < 0 || db.front < 0 ||
        int64_t(sb.back) > s->sliceCount || int64_t(db.front) + slices > d->sliceCount ||
        !boxInside(sb) || !boxInside(db))
      return kFailed;
  }

  // A CPU-owned source gets no tracked use. The destination needs no such test, since a CPU-owned
  // one was refused above.
  if (!cpuOwned(S)) track(device, S, kEngineRead);
  track(device, D, kEngineWrite);
  // Uses are registered before this flush and the copies go out after it. Moving either across it
  // would leave the flush without the uses of this copy.
  int32_t status = int32_t(cilFlushPending(device, nullptr));
  if (status < 0) return status;

  CilCopyDescriptor desc{};
  if (multisampled) {
    CilCopyLinearFields& l = desc.linear;
    l.destination = recordOf(D, d);
    // Slice offsets are in bytes and the linear form wants bits: an offset of 4096 becomes 32768.
    l.destinationOffsetBits = d->slices[0].offset * 8;
    l.source = recordOf(S, s);
    l.sourceOffsetBits = s->slices[0].offset * 8;
    if (cpuOwned(S)) {
      l.sourceAddress = s->slices[0].offset64;
      l.sourceFlags = kCilCopyLinearCpuSource;
    }
    // The whole first slice is copied, whatever the box says. Its size is widened to 64 bits
    // before the multiplication so that large slices do not wrap.
    l.lengthBits = uint64_t(s->sliceSize) * 8;
    desc.flags = (q->accessFlags & kAccessPredicated) ? kCilCopyPredicated : 0;
    status = int32_t(cilUploadData(device, &desc, nullptr));
    if (status < 0) return status;
  } else {
    fillSides(q, s, d, &desc);
    const bool pairs = S->format == 99 && !cilIsFormatNative(device, S);
    const bool chroma = S->format == kCilFormatPlanarB && !cilIsFormatNative(device, S);
    // Within one sub-resource, a destination that starts inside the source
    // range is written last slice first, so every slice is read before it
    // is overwritten.
    const bool backwards = S == D && q->sourceSubresource == q->destSubresource &&
                           db.front > sb.front && db.front < sb.back;
    for (int32_t k = 0; k < slices; ++k) {
      const int32_t i = backwards ? slices - 1 - k : k;
      // Each slice starts from a fresh copy of the shared fields. asPairs and toChromaPlane halve
      // values in place, so a reused descriptor would shrink with every slice.
      CilCopyDescriptor slice = desc;
      CilCopySurfaceFields& f = slice.surface;
      const CilSliceLayout& from = s->slices[sb.front + i];
      f.destinationSliceOffset = d->slices[db.front + i].offset;
      f.sourceSliceOffset = from.offset;
      if (cpuOwned(S)) f.sourceAddress = from.offset64;
      if (pairs) asPairs(f);
      status = int32_t(cilUploadData(device, &slice, nullptr));
      if (status < 0) return status;
      if (chroma) {
        // The luma copy has gone out by now, so its descriptor can be rewritten for the chroma
        // plane of the same slice.
        toChromaPlane(f);
        status = int32_t(cilUploadData(device, &slice, nullptr));
        if (status < 0) return status;
      }
    }
  }

  uint32_t mask = 0;
  if (!cpuOwned(S)) recordAccess(device, S, kEngineRead, &mask);
  recordAccess(device, D, kEngineWrite, &mask);
  // The status is kept for the return value; the command mark, the kick and the state change below
  // happen even when this flush fails.
  status = int32_t(cilFlushMask(device, &mask, nullptr));
  if (device->commandManager) cmMarkCommandOffset(device->commandManager);
  cilPerDrawKick(device, 1);
  if ((D->flags & kCilFlagMultisampled) && D->subresources && D->subresourceCount)
    D->subresources[0].stateBits &= uint16_t(~kCilSubCurrent0);
  return status;
}

// Ends what cilPrepareEngineBlit began. A destination shadow is copied back into the caller's
// memory before it is destroyed, because until then it holds the only copy of the result.
int32_t cilFinishEngineBlit(HwDevice* device, CilBlitRequest* prepared, const CilBlitRequest* q,
                            uint32_t last) {
  if (!device || !prepared || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  int32_t status = 0;
  if (last && prepared->source != S && S->shadow != D) destroyShadow(device, S);
  if (prepared->dest != D) {
    CilBlitRequest back{};
    back.source = prepared->dest;
    back.dest = D;
    // The shadow uses the same sub-resource index and coordinates as the resource it stands for,
    // so one index and one box serve both sides, and only the area just written goes back.
    back.sourceSubresource = back.destSubresource = q->destSubresource;
    back.subresourceCount = 1;
    back.sourceBox = back.destBox = q->destBox;
    // The raw copy flag keeps a difference in format between shadow and resource from mattering.
    back.blitFlags = kCilBlitRawCopy;
    status = cilCopyResourceContents(device, &back);
    if (status < 0) return status;
    destroyShadow(device, D);
  }
  // A shadow that is itself one side of this copy (one being filled) stays.
  auto release = [&](CilResource* r) {
    // When a source shadow is being filled, that shadow is the destination of the running copy.
    // Destroying it here would free a resource the caller is still using.
    if (cpuOwned(r) && r->shadow != S && r->shadow != D) destroyShadow(device, r);
  };
  release(D);
  release(S);
  return status;
}
