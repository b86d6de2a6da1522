// Switching a depth-stencil resource between a multisample and a
// single-sample storage in place: the record keeps its identity (views,
// bindings and GL objects keep pointing at it) while its storage fields are
// exchanged with those of a twin record. The first switch in a direction
// makes the twin's storage; every switch carries the contents over.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilResource;

// Exchanges the storage fields of two records: sub-resources, allocations,
// metadata companion, shadow, parent, element size, sample shift, the
// multisampled flag (flags bit 1), sample count and sample mode.
void cilSwapResourceStorage(HwDevice* device, CilResource* a, CilResource* b);

// 0; 0x80000002 when the twin records cannot be allocated (nothing
// changed); otherwise the failing layout, allocation or clear status. A first
// switch that fails after the exchange leaves the resource on the storage it
// had. A switch to the storage the resource already holds does nothing.
int32_t cilSwitchToSingleSample(HwDevice* device, CilResource* resource);
// Sample index 1, 2 and 3 give 2, 4 and 8 samples; any other a sample count
// of 0.
int32_t cilSwitchToMultiSample(HwDevice* device, CilResource* resource, uint32_t sampleIndex,
                               uint32_t sampleMode);

// Colour resources are not switched: both return 0.
int32_t cilSwitchColorToSingleSample(HwDevice* device, CilResource* resource);
int32_t cilSwitchColorToMultiSample(HwDevice* device, CilResource* resource, uint32_t sampleIndex,
                                    uint32_t sampleMode);
