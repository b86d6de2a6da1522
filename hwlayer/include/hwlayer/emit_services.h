// What the hardware layer writes into a state emission: the target slots'
// addresses, blocks of addresses from the engine's patch-id table, and
// counter snapshots (hwlayer/counters.h).
#pragma once

#include <cstdint>

#include "hwlayer/counters.h"

struct HwDevice;
struct CmPatchLookupEntry;

// Rewrites the three address registers of every occupied target slot when
// `force` is set or the slots' addresses are marked dirty; writes at *cursor
// and advances it.
void cilEmitSlotAddresses(HwDevice* device, uint32_t force, uint32_t** cursor);

// One plain write of the registers group.firstIndex .. that take the patch
// ids CilRelocationTypeTable[type] + firstEntry .. + count - 1, up to the
// last one whose entry holds an allocation (nothing when none does): a
// resident allocation's address directly, otherwise 0 with a relocation of
// the given access. Returns the advanced cursor.
uint32_t* cilEmitAddressBlock(HwDevice* device, CmPatchLookupEntry* entries, uint32_t* cursor,
                              uint32_t group, uint32_t firstIndex, uint32_t type, uint32_t access,
                              uint32_t firstEntry, uint32_t count, uint32_t patchValue);
