// The metadata copy that goes with a plain copy between two compressed
// surfaces: the bits of the copied slices' 64-byte blocks (one bit per
// block), by the copy engine or the CPU, and the slices' compression and
// clear state.
#include <cstring>

#include "hwlayer/blit_paths.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_bind.h"
#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {

// Brings the destination's per-block bits and slice states in line with a copy already described
// by a blit request. The request is checked and turned into bit ranges, the 2D work is flushed,
// and the bits then move by an engine upload or, where the engine path does not apply, through
// mapped memory. The engine path runs fence, upload, access records and flush in that order, each
// stage needing the one before to succeed. The states of the sub-resource and its slices are
// merged afterwards.
constexpr int32_t kFailed = int32_t(kStatusFailure);
constexpr uint8_t kAccessPredicated = 1u << 4;  // accessFlags
// The slice state bits taken over from the source; the other bits of a destination slice keep
// their value.
constexpr uint8_t kSliceStateBits = kCilSliceFastClear | kCilSliceCompressed | kCilSlicePackingMask;

void recordAccess(HwDevice* device, const CilResource* r, uint32_t engine, uint32_t* mask) {
  const CilAccessRequest access{r->bindingBlock, engine, mask, nullptr};
  cilRecordEngineAccess(device, &access);
}

// Gives null for a missing record, a record without an allocation or a failed lock, so a caller
// has one test for the three cases.
void* mapRecord(HwDevice* device, const CilAllocationRecord* a, uint8_t flags) {
  if (!a || !a->allocation) return nullptr;
  MmLockRequest lock{};
  lock.reserved0 = 1;
  lock.allocation = a->allocation;
  lock.flags = flags;
  if (mmLockResource(device, &lock) != 0) return nullptr;
  return lock.mappedAddress;
}
void unmapRecord(HwDevice* device, const CilAllocationRecord* a) {
  __SvcAllocation* allocation = a->allocation;
  MmUnlockRequest unlock{1, &allocation};
  mmUnlockResource(device, &unlock);
}

// The bits through the CPU: both metadata allocations mapped, whole bytes
// moved at once and the bits of a range that does not start and end on
// bytes one by one; a range past either allocation is refused.
int32_t copyBitsByCpu(HwDevice* device, const CilAllocationRecord* from, uint64_t fromBit,
                      const CilAllocationRecord* to, uint64_t toBit, uint64_t bits) {
  // Both ends round up to whole bytes: 3 bits from bit 14 touch bytes 1 and 2, and (14 + 3 + 7) /
  // 8 = 3 bytes must exist.
  if ((fromBit + bits + 7) / 8 > from->size || (toBit + bits + 7) / 8 > to->size) return kFailed;
  auto* source = static_cast<uint8_t*>(mapRecord(device, from, 1));
  if (!source) return kFailed;
  // Two records with one allocation share a single mapping, which is why the end unmaps the
  // destination only if the pointers differ.
  auto* dest =
      from->allocation == to->allocation ? source : static_cast<uint8_t*>(mapRecord(device, to, 2));
  if (!dest) {
    unmapRecord(device, from);
    return kFailed;
  }
  // All three values must be multiples of eight for the byte move. memmove is needed because the
  // ranges can overlap inside a shared mapping.
  if (fromBit % 8 == 0 && toBit % 8 == 0 && bits % 8 == 0) {
    memmove(dest + toBit / 8, source + fromBit / 8, bits / 8);
  } else {
    // Bits count from the low end of each byte, so bit 13 is mask 0x20 of byte 1. Neighbouring
    // bits in the byte stay as they were.
    for (uint64_t i = 0; i < bits; ++i) {
      const uint64_t f = fromBit + i, t = toBit + i;
      const uint8_t bit = uint8_t(1u << (t % 8));
      if (source[f / 8] >> (f % 8) & 1)
        dest[t / 8] |= bit;
      else
        dest[t / 8] &= uint8_t(~bit);
    }
  }
  if (dest != source) unmapRecord(device, to);
  unmapRecord(device, from);
  return 0;
}

}  // namespace

int32_t cilCopySurfaceMeta(HwDevice* device, const CilBlitRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* S = q->source;
  CilResource* D = q->dest;
  if (!S->meta || !D->meta || !S->meta->entries || !D->meta->entries || !S->meta->layout ||
      !D->meta->layout || q->sourceSubresource >= S->subresourceCount ||
      q->destSubresource >= D->subresourceCount)
    return kFailed;
  CilSubresource& s = S->subresources[q->sourceSubresource];
  CilSubresource& d = D->subresources[q->destSubresource];
  const int32_t sourceFront = q->sourceBox.front, destFront = q->destBox.front;
  const int32_t slices = q->sourceBox.back - sourceFront;
  // The sums are taken in 64 bits so that a large front cannot wrap past the slice count. Zero
  // slices pass and simply give no blocks.
  if (sourceFront < 0 || destFront < 0 || slices < 0 ||
      int64_t(sourceFront) + slices > s.sliceCount || int64_t(destFront) + slices > d.sliceCount)
    return kFailed;

  const CilMetaEntry& es = S->meta->entries[q->sourceSubresource];
  const CilMetaEntry& ed = D->meta->entries[q->destSubresource];
  // With one bit per block, a block index is also a bit offset: start 100, front 2 and 16 blocks
  // per slice give bit 132.
  const uint64_t fromBlock = es.start + uint64_t(sourceFront) * es.count;
  const uint64_t toBlock = ed.start + uint64_t(destFront) * ed.count;
  const uint64_t blocks = uint64_t(es.count) * uint32_t(slices);

  int32_t status = int32_t(cil2dFlush(device, 0, nullptr));
  if (status >= 0 && blocks) {
    const uint64_t fromBits = fromBlock, toBits = toBlock, bits = blocks;
    // The buffer request holds 32-bit fields. Testing this first keeps a request with cut-off
    // offsets away from the engine.
    const bool fits = fromBits <= UINT32_MAX && toBits <= UINT32_MAX && bits <= UINT32_MAX;
    const CilBufferCopyRequest asBuffer{S,
                                        D,
                                        q->sourceSubresource,
                                        q->destSubresource,
                                        uint32_t(fromBits),
                                        uint32_t(toBits),
                                        uint32_t(bits),
                                        (q->accessFlags & kAccessPredicated) ? 1u : 0u,
                                        0};
    if (fits && cilCanCopyBufferByEngine(device, &asBuffer)) {
      status = int32_t(cilEmitFence(device, 2, 4, nullptr));
      CilCopyDescriptor desc{};
      desc.linear.destination = D->meta->layout;
      desc.linear.destinationOffsetBits = uint32_t(toBits);
      desc.linear.source = S->meta->layout;
      desc.linear.sourceOffsetBits = uint32_t(fromBits);
      desc.linear.lengthBits = bits;
      desc.flags = asBuffer.copyFlags ? kCilCopyPredicated : 0;
      if (status >= 0) status = int32_t(cilUploadData(device, &desc, nullptr));
      if (status >= 0) {
        // One mask serves both access records and is then handed to the flush, so it has to start
        // at zero and outlive both calls.
        uint32_t mask = 0;
        recordAccess(device, S, 8, &mask);
        recordAccess(device, D, 1, &mask);
        status = int32_t(cilFlushMask(device, &mask, nullptr));
      }
    } else {
      status = copyBitsByCpu(device, S->meta->layout, fromBits, D->meta->layout, toBits, bits);
    }
  }

  // The compression and clear state follow the blocks.
  d.stateBits = uint16_t((d.stateBits & ~kCilSubCompressed) | (s.stateBits & kCilSubCompressed));
  // The clear values travel with the state bits, since a slice marked as fast cleared needs the
  // values it was cleared to.
  for (int32_t k = 0; k < slices; ++k) {
    const CilSliceLayout& from = s.slices[sourceFront + k];
    CilSliceLayout& to = d.slices[destFront + k];
    to.stateBits = uint8_t((to.stateBits & ~kSliceStateBits) | (from.stateBits & kSliceStateBits));
    memcpy(to.lastClearValue, from.lastClearValue, sizeof to.lastClearValue);
    memcpy(to.fastClearValue, from.fastClearValue, sizeof to.fastClearValue);
  }
  cilMarkResourceWritten(device, D);
  return status;
}
