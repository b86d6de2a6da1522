// The copy descriptor of the engine paths, turned into the upload request of
// the two-dimensional engine: a rectangle between two slices, or a range of
// bits between two allocations.
#include "hwlayer/blit_paths.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/upload.h"
#include "platform/os.h"

// Optional hook, off while null. cilUploadData calls it before it checks allocations, addresses or
// length, so it also receives descriptors that are then refused.
CilCopyObserver gCilCopyObserver = nullptr;

namespace {

// A missing record gives a null allocation, so one test of the allocation covers both an absent
// record and a record without memory.
CilSurfaceEntry entryOf(const CilAllocationRecord* record) {
  return {record ? record->allocation : nullptr, 0, 0};
}

// The slice offset goes with the operand, so that its relocation carries it.
CilSurfaceOperand operandOf(HwDevice* device, const CilSurfaceEntry* entry, uint32_t offset,
                            uint8_t tiling, uint32_t x, uint32_t y, uint32_t bits, uint32_t width,
                            uint32_t height) {
  CilSurfaceOperand o{};
  o.offset = offset;
  // An untiled operand keeps the zero tile size from the initialiser; a tiled one takes its tile
  // size from the element size at sample shift 0.
  if (tiling & kCilOperandTiled) {
    o.tileWidth = cilGetSizeClassCapsA(device, bits, 0);
    o.tileHeight = cilGetSizeClassCapsB(device, bits, 0);
  }
  o.entry = entry;
  // Other bits of the side's tiling byte are dropped here; cilUploadData adds the system memory
  // flag itself for a CPU source.
  o.flags = uint8_t(tiling & (kCilOperandTiled | kCilOperandPowerOfTwoTiles));
  o.x = x;
  o.y = y;
  o.bitsPerElement = bits;
  o.width = width;
  o.height = height;
  return o;
}

}  // namespace

uint32_t cilUploadData(HwDevice* device, const CilCopyDescriptor* d, uint32_t** cursor) {
  if (!device || !d) return kStatusFailure;
  if (gCilCopyObserver) gCilCopyObserver(d);
  CilUploadRequest q{};
  // Only these two flags reach the upload request; the bit that picks the surface or linear fields
  // is used up here.
  q.flags = d->flags & (kCilUploadRectangle | kCilUploadFlagA);
  if (d->flags & kCilCopySurface) {
    const CilCopySurfaceFields& s = d->surface;
    // The request points at this local entry and at the source entry below, so both must stay in
    // scope until the nested call returns.
    const CilSurfaceEntry destination = entryOf(s.destination);
    if (!destination.allocation) return kStatusFailure;
    const bool cpuSource = s.sourceTiling & kCilCopySideCpuAddress;
    const CilSurfaceEntry source = entryOf(s.source);
    // A CPU source is judged by its address alone and its record is ignored; a GPU source needs a
    // record with an allocation.
    if (cpuSource ? !s.sourceAddress : !source.allocation) return kStatusFailure;
    q.destinationSurface = operandOf(
        device, &destination, s.destinationSliceOffset, s.destinationTiling, s.destinationX,
        s.destinationY, s.destinationBits, s.destinationPaddedWidth, s.destinationPaddedHeight);
    // With a CPU source the operand gets no entry and offset 0, since its bytes are reached
    // through the data pointer set below.
    q.sourceSurface = operandOf(device, cpuSource ? nullptr : &source,
                                cpuSource ? 0 : s.sourceSliceOffset, s.sourceTiling, s.sourceX,
                                s.sourceY, s.sourceBits, s.sourcePaddedWidth, s.sourcePaddedHeight);
    if (cpuSource) {
      q.sourceSurface.flags |= kCilOperandSystemMemory;
      q.sourceSurface.data = reinterpret_cast<const void*>(uintptr_t(s.sourceAddress));
    }
    q.width = s.width;
    q.height = s.height;
    // This is the overload that takes an upload request, not a recursion.
    return cilUploadData(device, &q, cursor);
  }
  const CilCopyLinearFields& l = d->linear;
  // The request holds the size in 32 bits, so a longer range is refused rather than cut: 2^32 bits
  // (512 MiB) fails, one bit less passes.
  if (l.lengthBits > UINT32_MAX) return kStatusFailure;
  const CilSurfaceEntry destination = entryOf(l.destination);
  const CilSurfaceEntry source = entryOf(l.source);
  const bool cpuSource = l.sourceFlags & kCilCopyLinearCpuSource;
  if (!destination.allocation || (cpuSource ? !l.sourceAddress : !source.allocation))
    return kStatusFailure;
  q.destination = &destination;
  q.destinationOffsetBits = l.destinationOffsetBits;
  q.sourceOffsetBits = l.sourceOffsetBits;
  q.sizeBits = uint32_t(l.lengthBits);
  if (cpuSource) {
    q.sourceFlags = kCilUploadSystemMemory;
    q.data = reinterpret_cast<const void*>(uintptr_t(l.sourceAddress));
  } else {
    q.source = &source;
  }
  return cilUploadData(device, &q, cursor);
}
