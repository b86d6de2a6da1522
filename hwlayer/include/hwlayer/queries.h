// Hardware queries: the query pool of a device.
#pragma once

#include <cstdint>

struct HwDevice;

// Creates the device's query pool of pageBytes pages and 64-byte slots
// (pageBytes / max(64, units x 32) per page) and its sequence slot.
uint32_t cilInitQueryPool(HwDevice* device, uint32_t pageBytes);
// Destroys the query pool.
void cilFreeQueryPool(HwDevice* device);
