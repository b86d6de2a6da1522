// The hardware target slots: the cache of which slot each target resource
// occupies per context and column, and the operations on it.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilResource;

// Marks the slot resource holds for column as released; its descriptor stays
// cached until the slot is needed again.
void cilReleaseTargetBinding(HwDevice* device, CilResource* resource, uint32_t column);
