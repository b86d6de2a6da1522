// A resource record allocated (zero-filled, to the byte) for a description,
// with the head fields the description gives written into it, ready for a
// test to fill what else it needs and to carve. Freed with free().
#pragma once

#include <cstdlib>

#include "hwlayer/resource.h"

namespace hwtest {

inline CilResource* newRecordFor(const HwDevice* device, const CilResourceDesc& desc) {
  const uint32_t size = cilGetResourceRecordSize(device, &desc);
  auto* r = static_cast<CilResource*>(calloc(1, size));
  r->flags = desc.flags;
  r->flags2 = desc.flags2;
  r->subresourceCount = desc.subresourceCount;
  r->depth = desc.depth;
  r->kind = desc.kind;
  r->format = desc.format;
  r->recordSize = size;
  return r;
}

}  // namespace hwtest
