// Resource records and views of the device layer. A resource record is one
// block: the holder below, then the hardware layer's CilResource. Views name
// a part of the resource and a format; the hardware layer fills their
// register words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/buffers.h"
#include "device/hooks.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

struct HwContext;

struct HwResourceRecord {
  HwResourceRecord* next;  // list links, pointing at the record itself when alone
  HwResourceRecord* previous;
  CilResource* resource;  // the record that follows the holder
  uint32_t handle;        // kernel handle of an external allocation, 0 otherwise
  uint32_t usage;
  uint8_t flags;  // bit 0: mapped
};
static_assert(offsetof(HwResourceRecord, resource) == 16);
static_assert(offsetof(HwResourceRecord, handle) == 24);
inline constexpr uint8_t kHwResourceMapped = 1;

inline constexpr size_t kHwResourceOffset = (sizeof(HwResourceRecord) + 15) & ~size_t(15);
inline CilResource* __glQ7ExcRecordResource(HwResourceRecord* r) {
  return r ? r->resource : nullptr;
}
// The resource of a hardware buffer; null for a bare header or no buffer.
inline CilResource* __glQ7ExcBufferResource(const HwBuffer* b) {
  return b ? __glQ7ExcRecordResource(b->holder) : nullptr;
}
// Sets up the holder of a zero-filled block of __glQ7ExcGetResourceRecordSize
// bytes: an empty list and the pointer to the resource record behind it.
inline HwResourceRecord* __glQ7ExcInitResourceRecord(void* block) {
  auto* r = static_cast<HwResourceRecord*>(block);
  r->next = r->previous = r;
  r->resource = reinterpret_cast<CilResource*>(static_cast<char*>(block) + kHwResourceOffset);
  return r;
}

// Bytes of holder plus resource record for the description; 0 when the
// description gives no record.
uint32_t __glQ7ExcGetResourceRecordSize(HwContext* hwc, const CilResourceDesc* desc);

// The resource kind a shader-resource view of a GL texture target index has
// (0 for an index without one).
uint32_t __glQ7ExcViewKindOfTarget(uint32_t targetIndex);

// Views, allocated zero-filled through the context's allocator and freed with
// its free routine; null on an allocation or builder failure.
HwResourceView* __glQ7ExcCreateRenderTargetView(HwContext* hwc, HwResourceRecord* record,
                                                uint32_t format, uint32_t face, uint32_t level,
                                                uint32_t firstLayer, uint32_t sliceCount,
                                                uint32_t alphaOne);
HwResourceView* __glQ7ExcCreateDepthStencilView(HwContext* hwc, HwResourceRecord* record,
                                                uint32_t format, uint32_t face, uint32_t level,
                                                uint32_t firstLayer, uint32_t sliceCount);
HwResourceView* __glQ7ExcCreateDepthView(HwContext* hwc, HwResourceRecord* record,
                                         uint32_t format, uint32_t face, uint32_t level,
                                         uint32_t firstLayer, uint32_t sliceCount);
