// The copy entries of the hardware layer: boxes between sub-resources of two
// surfaces without stretching (cilCopyResource), regions only through the
// second blit template (cilCopySubresourceRegion), and bit ranges between
// two buffers (cilCopyBufferResource) with the tests and steps of its engine
// path.
#include "hwlayer/context_state.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/upload.h"
#include "platform/cm.h"
#include "platform/os.h"

namespace {

// The entries here return signed statuses and test them with "< 0", so the unsigned code is cast
// once for all of them.
constexpr int32_t kFailed = int32_t(kStatusFailure);
constexpr uint32_t kSubFamilyNoCpuTarget = 0x40002;
// Lengths in bits above this go to the CPU unless a side says otherwise.
constexpr uint32_t kEngineMaxBits = 0x37ffffff;

// A side with usage 1 is neither resolved nor tracked for hazards below; the engine copy reads
// such a source through the address in its first slice's offset64.
bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool tiled(const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; }
bool tiled3D(const CilResource* r) { return (r->flags & kCilFlagTiled3D) != 0; }
bool elementBuffer(const CilResource* r) { return (r->flags & kCilFlagBufferRows) != 0; }
bool tiledElementBuffer(const CilResource* r) { return tiled(r) && elementBuffer(r); }
bool flags2Bit9(const CilResource* r) { return (r->flags2 & kCilFlag2No3DTilingB) != 0; }
bool flags2Bit10(const CilResource* r) { return (r->flags2 & kCilFlag2WholeHead) != 0; }
// The first allocation lies in pool 2, 4 or 6.
bool pooled(const CilResource* r) {
  // Descriptor word 1 is the placement code that fillRecords stored at creation. A resource
  // without allocation records has no word to read and counts as not pooled.
  if (!r->allocations || r->allocationCount == 0) return false;
  const uint32_t pool = r->allocations[0].descriptorWords[1];
  return pool == 2 || pool == 4 || pool == 6;
}

// Null stands for a missing resource, a missing table and an index past the end alike, so callers
// can use one test as both null check and bounds check.
const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  if (!r || !r->subresources || index >= r->subresourceCount) return nullptr;
  return &r->subresources[index];
}

// The source is resolved for reading and the destination for writing. A source that fails ends the
// call before the destination is touched.
int32_t resolveBoth(HwDevice* device, CilResource* source, CilResource* dest) {
  if (!cpuOwned(source)) {
    const int32_t s = cilResolveSurface(device, source, kCilResolveRead, nullptr);
    if (s < 0) return s;
  }
  if (!cpuOwned(dest)) {
    const int32_t s = cilResolveSurface(device, dest, kCilResolveWrite, nullptr);
    if (s < 0) return s;
  }
  return 0;
}

// A box in the resource's elements: 4 x 4 blocks of a block-compressed
// resource (the larger of top and bottom rounded up, the smaller down), and
// whole texel pairs of a packed 4:2:2 resource.
CilBox toElements(const CilResource* r, CilBox b) {
  // Texels 5 to 10 become blocks 1 to 3: 5 / 4 = 1 and (10 + 3) / 4 = 3, so the box covers texels
  // 4 to 12 and no texel at an edge is lost.
  if (r->flags & kCilFlagBlockCompressed) {
    b.left /= 4;
    b.right = (b.right + 3) / 4;
    // A box with bottom above top is a flipped one and must stay flipped: top 10 and bottom 5 give
    // top 3 and bottom 1. Rounding both the same way would cut off an edge row of blocks.
    if (b.bottom >= b.top) {
      b.top /= 4;
      b.bottom = (b.bottom + 3) / 4;
    } else {
      b.bottom /= 4;
      b.top = (b.top + 3) / 4;
    }
  } else if (r->flags & kCilFlagPacked422) {
    // Two texels share one element pair, so the left edge goes down to an even column and the
    // right edge up: 3 to 5 becomes 2 to 6.
    b.left &= ~1;
    b.right = (b.right + 1) & ~1;
  }
  return b;
}

// The box must already be in elements. Only the four plane edges are compared; front and back do
// not count.
bool coversPlane(const CilBox& b, const CilSubresource& s) {
  return b.left == 0 && b.top == 0 && b.right == int32_t(s.width) && b.bottom == int32_t(s.height);
}
bool padded(const CilSubresource& s) { return s.paddedWidth != s.width || s.paddedHeight != s.height; }

// Runs the pairs of a copy request: the internal request of each pair holds
// its indices and its boxes in elements; fn(pair, last) gives the pair's
// status and whether the loop goes on.
struct PairWalk {
  // The two boxes outside the pair run along in the request's own units. The pair gets converted
  // copies, because converting a block box again at the next step would divide it by 4 twice.
  const CilBlitRequest* request;
  CilBlitRequest pair{};
  CilBox sourceBox{}, destBox{};
  uint32_t index = 0;

  // The pair asks for one sub-resource whatever the request's count, so a callee handles just this
  // pair. Its indices and boxes stay zero until next() fills them.
  explicit PairWalk(const CilBlitRequest* q) : request(q) {
    pair.source = q->source;
    pair.dest = q->dest;
    pair.subresourceCount = 1;
    pair.filter = q->filter;
    pair.engineWord = q->engineWord;
    pair.blitFlags = q->blitFlags;
    pair.accessFlags = q->accessFlags;
    pair.drawFlags = q->drawFlags;
    pair.stagingFlags = q->stagingFlags;
    sourceBox = q->sourceBox;
    destBox = q->destBox;
  }
  // Sets up pair `index`; false when either index lies past its resource.
  bool next() {
    // The sums are 32-bit and may wrap: start 0xfffffffe with index 3 gives 1, which lies inside
    // the resource but below the start, and the comparison rejects it.
    const uint32_t s = request->sourceSubresource + index, d = request->destSubresource + index;
    if (s < request->sourceSubresource || d < request->destSubresource ||
        !subOf(request->source, s) || !subOf(request->dest, d))
      return false;
    // The first pair uses the request's boxes as they are; a later pair steps them on from the
    // pair before. So next() has to run exactly once per index, in rising order.
    if (index > 0) {
      cilAdvanceBlitBox(request->source, s, &sourceBox);
      cilAdvanceBlitBox(request->dest, d, &destBox);
    }
    pair.sourceSubresource = s;
    pair.destSubresource = d;
    pair.sourceBox = toElements(request->source, sourceBox);
    pair.destBox = toElements(request->dest, destBox);
    pair.sourceViewFormat = pair.destViewFormat = 0;
    pair.sourceSlice = pair.destSlice = 0;
    return true;
  }
};

// The cursor goes unchanged to the template copy: cilCopyResource passes null,
// cilCopySubresourceRegion its caller's cursor. The finish step gets both the prepared request and
// the original pair.
int32_t copyLinear(HwDevice* device, const CilBlitRequest* pair, uint32_t** cursor) {
  CilBlitRequest prepared{};
  int32_t status = cilPrepareLinearCopy(device, &prepared, pair);
  if (status < 0) return status;
  status = cilCopyByTemplate2(device, &prepared, cursor);
  if (status < 0) return status;
  return cilFinishLinearCopy(device, &prepared, pair);
}


// The record was allocated by cilGetShadowResource apart from what the shadow holds, so it is
// freed after the destroy call. Clearing the pointer makes the next request build a new shadow and
// lets this run twice.
void destroyShadow(HwDevice* device, CilResource* r) {
  if (!r->shadow) return;
  cilDestroyResource(device, r->shadow);
  osFreeMem(r->shadow);
  r->shadow = nullptr;
}

// The buffer's first sub-resource as a transfer operand.
CilSurfaceEntry entryOf(const CilResource* r) {
  // A buffer without an allocation record or without slices leaves the matching field zero.
  CilSurfaceEntry e{};
  if (r->allocations && r->allocationCount) e.allocation = r->allocations[0].allocation;
  if (const CilSubresource* s = subOf(r, 0); s && s->sliceCount && s->slices)
    e.baseOffset = s->slices[0].offset;
  e.format = r->format;
  return e;
}

// The range lies inside a plain buffer (offsets of element buffers count
// elements where a byte copy is made, so only plain sides are measured).
bool rangeInside(const CilResource* r, uint32_t offsetBits, uint32_t sizeBits) {
  if (elementBuffer(r)) return true;
  // The sum is made in 64 bits, as 0xfffffff8 + 16 would wrap to 8 and pass. For a width of 64
  // bytes the end is bit 512: offset 504 with 8 bits fits, offset 505 does not.
  return uint64_t(offsetBits) + sizeBits <= uint64_t(r->width) * 8;
}

}  // namespace

// Each pair takes the first path whose test accepts it, so the order of the tests is part of the
// behaviour. The first failure ends the copy, and pairs already copied stay copied. A count of
// zero still resolves both surfaces.
int32_t cilCopyResource(HwDevice* device, const CilBlitRequest* request) {
  if (!device || !request || !request->source || !request->dest) return kFailed;
  CilResource* s = request->source;
  CilResource* d = request->dest;
  if (const int32_t status = resolveBoth(device, s, d); status < 0) return status;
  if (request->subresourceCount == 0) return 0;

  PairWalk walk(request);
  int32_t status = 0;
  for (; walk.index < request->subresourceCount; ++walk.index) {
    if (!walk.next()) return kFailed;
    CilBlitRequest& pair = walk.pair;
    const CilSubresource& ss = s->subresources[pair.sourceSubresource];
    const CilSubresource& ds = d->subresources[pair.destSubresource];
    const bool last = walk.index + 1 >= request->subresourceCount;

    // The negations compare whether a companion exists, not which one. Only a pair that passes all
    // these tests may also have its metadata copied, since then both companions describe the whole
    // of what was copied.
    const bool plain = !padded(ss) && !padded(ds) && !s->meta == !d->meta &&
                       coversPlane(pair.sourceBox, ss) && coversPlane(pair.destBox, ds);
    // A partial or one-sided copy does not carry the metadata along, so each side that has a
    // companion is prepared for access before data moves.
    if (!plain) {
      if (s->meta) cilPrepareSurfaceAccess(device, s, pair.sourceSubresource, 0, nullptr);
      if (d->meta) cilPrepareSurfaceAccess(device, d, pair.destSubresource, 0, nullptr);
    }

    bool metaCopy = true;
    if (cilCanCopyLinear(device, &pair)) {
      status = copyLinear(device, &pair, nullptr);
    } else if (cilCanUploadIntoCompressed(device, &pair)) {
      status = cilBlitSlicesByTemplate(device, &pair);
    } else if (cilCanBlitByEngine(device, &pair, nullptr)) {
      CilBlitRequest prepared{};
      cilPrepareEngineBlit(device, &prepared, &pair);
      status = cilBlitByEngine(device, &prepared);
      // The finish step runs after a failed blit too, but its status counts only when the blit
      // succeeded, so the first error is the one reported.
      const int32_t finish = cilFinishEngineBlit(device, &prepared, &pair, last ? 1 : 0);
      if (status >= 0) status = finish;
    } else if (cilPreferCpuBlit(device, &pair) == 0) {
      status = cilBlitSlicesByTemplate(device, &pair);
      // Of all the paths, this one alone leaves the metadata uncopied.
      metaCopy = false;
    } else {
      status = tiled3D(s) || tiled3D(d) ? cilCopySurfaceByCpu(device, &pair)
                                        : cilCopySubresourceByCpu(device, &pair);
    }
    if (status < 0) return status;
    if (metaCopy && s->meta && d->meta && plain) {
      status = cilCopySurfaceMeta(device, &pair);
      if (status < 0) return status;
    }
    // Reached only after the data and any metadata are through, so a failed pair keeps its old
    // contents state.
    cilSetSubresourceState(device, d, pair.destSubresource, 1, 2);
  }
  return status;
}

// There is no second path here: a pair the linear copy refuses fails the call, even when earlier
// pairs have been issued. Unlike cilCopyResource, it does not resolve the surfaces or record
// contents states.
int32_t cilCopySubresourceRegion(HwDevice* device, const CilBlitRequest* request, uint32_t** cursor) {
  if (!device || !request || !request->source || !request->dest) return kFailed;
  if (request->subresourceCount == 0) return 0;
  PairWalk walk(request);
  int32_t status = 0;
  for (; walk.index < request->subresourceCount; ++walk.index) {
    if (!walk.next()) return kFailed;
    CilBlitRequest& pair = walk.pair;
    if (!cilCanCopyLinear(device, &pair)) return kFailed;
    // The preparation goes through the same cursor as the copy and must come ahead of it.
    if (pair.source->meta) cilPrepareSurfaceAccess(device, pair.source, pair.sourceSubresource, 0, cursor);
    if (pair.dest->meta) cilPrepareSurfaceAccess(device, pair.dest, pair.destSubresource, 0, cursor);
    status = copyLinear(device, &pair, cursor);
    // A pair that fails ends the copy: the caller then does the whole copy
    // itself, so no later pair's success may hide it.
    if (status < 0) return status;
  }
  return status;
}

// Width counts bytes and size counts bits: a width of 1024 needs a size of 8192 and both offsets
// zero. The destination must be a tiled element buffer that is not CPU-owned; a source that is an
// element buffer is taken only when CPU-owned.
uint32_t cilCanCopyWholeBuffer(HwDevice* device, const CilBufferCopyRequest* q) {
  if (!device || !q || !q->source || !q->dest) return 0;
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  return !device->options.Q7GDW_UseCPUBlt && s->kind == kCilKindBuffer && d->kind == kCilKindBuffer &&
         (!elementBuffer(s) || cpuOwned(s)) && tiledElementBuffer(d) && !cpuOwned(d) &&
         s->width == d->width && q->sourceOffset == 0 && q->destOffset == 0 &&
         q->size / 8 == d->width;
}

uint32_t cilCanCopyBufferByEngine(HwDevice* device, const CilBufferCopyRequest* q) {
  if (!device || !q || !q->source || !q->dest) return 0;
  // A forced copy, or one with copy flags, is accepted ahead of the format, size and offset tests.
  if (q->forceEngine || q->copyFlags) return 1;
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  // The first length above the limit is 0x38000000 bits, or 112 MiB, and flag bit 9 or 10 on
  // either side lifts it. For an upload from CPU memory, 100 bytes are compared as (100 + 5) / 4 =
  // 26 with the inline limit.
  const bool cpuDemanded =
      device->options.Q7GDW_UseCPUBlt ||
      (q->size > kEngineMaxBits && !flags2Bit9(s) && !flags2Bit10(s) && !flags2Bit9(d) &&
       !flags2Bit10(d)) ||
      tiledElementBuffer(s) != tiledElementBuffer(d) ||
      (cpuOwned(s) && !cpuOwned(d) && (uint64_t(q->size / 8) + 5) / 4 > cilInlineLimit(device));
  // Both offsets must have the same bit position within a byte: 3 and 11 agree, 3 and 8 do not.
  // Flag bit 9 on either side keeps the engine even when one of these reasons speaks for the CPU.
  if (cpuDemanded || s->format != d->format || ((q->sourceOffset ^ q->destOffset) & 7) ||
      (cpuOwned(s) && cpuOwned(d)) || (pooled(s) && cpuOwned(d)))
    return flags2Bit9(s) || flags2Bit9(d) ? 1 : 0;
  return cpuOwned(d) && device->chipSubFamily == kSubFamilyNoCpuTarget ? 0 : 1;
}

// The engine writes a CPU-owned destination through a shadow. The shadow first receives the
// destination's current contents, because cilFinishBufferStaging copies the whole sub-resource
// back and bits outside the range must survive that.
int32_t cilPrepareBufferStaging(HwDevice* device, CilBufferCopyRequest* out,
                                const CilBufferCopyRequest* in) {
  if (!device || !out || !in || !in->dest) return kFailed;
  *out = *in;
  if (!cpuOwned(in->dest)) return 0;
  CilCreateRequest shadow{};
  // cilGetShadowResource reads the resource's address from the source field and the sub-resource
  // index, as a plain integer, from the data pointer.
  shadow.source = reinterpret_cast<uintptr_t>(in->dest);
  shadow.initialData = reinterpret_cast<void*>(uintptr_t(in->destSubresource));
  shadow.shadowClass = 1;
  const uint32_t status = cilGetShadowResource(device, &shadow, 1, in->dest->owner);
  if (status) return int32_t(status);
  if (!shadow.resource) return kFailed;
  out->dest = shadow.resource;
  return 0;
}

// The order matters: uses are declared and pending work is flushed before the upload, and the
// accesses are recorded only after it succeeded. A CPU-owned side takes no part in the tracking.
int32_t cilCopyBufferByEngine(HwDevice* device, const CilBufferCopyRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* s = q->source;
  CilResource* d = q->dest;
  // The upload request holds pointers to these two entries, so they must live until cilUploadData
  // returns.
  const CilSurfaceEntry destination = entryOf(d), source = entryOf(s);
  CilUploadRequest upload{};
  upload.destination = &destination;
  upload.destinationOffsetBits = q->destOffset;
  if (cpuOwned(s)) {
    const CilSubresource* sub = subOf(s, 0);
    if (!sub || !sub->sliceCount || !sub->slices || !sub->slices[0].offset64) return kFailed;
    upload.data = reinterpret_cast<const void*>(uintptr_t(sub->slices[0].offset64));
    upload.sourceFlags = kCilUploadSystemMemory;
  } else {
    upload.source = &source;
  }
  upload.sourceOffsetBits = q->sourceOffset;
  upload.sizeBits = q->size;
  if (q->copyFlags & 1) upload.flags |= kCilUploadFlagA;

  constexpr uint32_t kQueue = 2, kRead = 8, kWrite = 1;
  if (!cpuOwned(s)) {
    const CilUseRequest use{s->bindingBlock, kQueue, kRead};
    cilTrackResourceUse(device, &use);
  }
  if (!cpuOwned(d)) {
    const CilUseRequest use{d->bindingBlock, kQueue, kWrite};
    cilTrackResourceUse(device, &use);
  }
  if (const uint32_t status = cilFlushPending(device, nullptr); int32_t(status) < 0) return int32_t(status);
  // A failed upload copied nothing the caller can rely on.
  if (const uint32_t status = cilUploadData(device, &upload, nullptr); int32_t(status) < 0)
    return int32_t(status);
  // Both access records gather into one mask, which a single flush then handles.
  uint32_t mask = 0;
  const CilAccessRequest read{s->bindingBlock, kRead, &mask, nullptr};
  const CilAccessRequest write{d->bindingBlock, kWrite, &mask, nullptr};
  if (!cpuOwned(s)) cilRecordEngineAccess(device, &read);
  if (!cpuOwned(d)) cilRecordEngineAccess(device, &write);
  if (const uint32_t status = cilFlushMask(device, &mask, nullptr); int32_t(status) < 0)
    return int32_t(status);
  if (device->commandManager) cmMarkCommandOffset(device->commandManager);
  cilPerDrawKick(device, 1);
  return 0;
}

// A changed destination in the staged request is the sign that a shadow was used. The whole
// sub-resource is copied back before the shadow is destroyed, and the staged request then names
// the real destination again.
int32_t cilFinishBufferStaging(HwDevice* device, CilBufferCopyRequest* out,
                               const CilBufferCopyRequest* in) {
  if (!device || !out || !in || !in->dest) return kFailed;
  CilResource* d = in->dest;
  if (out->dest != d) {
    CilBlitRequest back{};
    back.source = out->dest;
    back.dest = d;
    back.sourceSubresource = back.destSubresource = in->destSubresource;
    back.subresourceCount = 1;
    if (const CilSubresource* sub = subOf(d, in->destSubresource))
      back.sourceBox = back.destBox = {0, 0, int32_t(sub->width), int32_t(sub->height), 0,
                                       int32_t(sub->sliceCount)};
    back.blitFlags = kCilBlitRawCopy;
    const int32_t status = cilCopyResourceContents(device, &back);
    if (status < 0) return status;
    if (d->shadow == out->dest) destroyShadow(device, d);
    out->dest = d;
  }
  if (cpuOwned(d)) destroyShadow(device, d);
  return 0;
}

// Offsets and size are in bits and are checked before anything is resolved. The whole-buffer
// template is tried first, then the engine, and the CPU takes what is left.
int32_t cilCopyBufferResource(HwDevice* device, const CilBufferCopyRequest* request) {
  if (!device || !request || !request->source || !request->dest) return kFailed;
  CilResource* s = request->source;
  CilResource* d = request->dest;
  if (!rangeInside(s, request->sourceOffset, request->size) ||
      !rangeInside(d, request->destOffset, request->size))
    return kFailed;
  if (const int32_t status = resolveBoth(device, s, d); status < 0) return status;

  if (cilCanCopyWholeBuffer(device, request)) {
    // The boxes stay zero; the draw flag marks this as a copy of the whole buffer.
    CilBlitRequest whole{};
    whole.source = s;
    whole.dest = d;
    whole.sourceSubresource = request->sourceSubresource;
    whole.destSubresource = request->destSubresource;
    whole.subresourceCount = 1;
    whole.drawFlags = kCilBlitDrawWholeBuffer;
    CilBlitRequest prepared{};
    int32_t status = cilPrepareBufferCopy(device, &prepared, &whole);
    if (status < 0) return status;
    status = cilCopyByTemplate2(device, &prepared, nullptr);
    cilFinishBufferCopy(device, &prepared, &whole);
    return status;
  }
  if (cilCanCopyBufferByEngine(device, request)) {
    CilBufferCopyRequest staged{};
    int32_t status = cilPrepareBufferStaging(device, &staged, request);
    if (status < 0) return status;
    status = cilCopyBufferByEngine(device, &staged);
    // What the engine wrote into a shadow reaches the destination only
    // through the copy back: a failing copy back fails the copy.
    const int32_t finish = cilFinishBufferStaging(device, &staged, request);
    // A failed engine copy is reported ahead of the result of the finish step.
    return status < 0 ? status : finish;
  }
  return cilCopyBufferByCpu(device, request);
}
