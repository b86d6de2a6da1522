// Per-draw counters and unit counter snapshots around draw packets. Each
// takes a command cursor and advances it past what it writes.
#pragma once

#include <cstdint>

struct HwDevice;

// Draw type 7 is a non-indexed draw, 0 an indexed one.
void cilBeginDrawCounters(HwDevice* device, uint32_t drawType, uint32_t vertexCount,
                          uint32_t** cursor);
void cilEndDrawCounters(HwDevice* device, uint32_t** cursor);
// Writes the recorded per-draw rows into the frame's counter table and
// empties the list.
void cilWriteBridgeCsv(HwDevice* device);
// With a null cursor the snapshot opens a command of its own.
void cilEmitUnitCounters(HwDevice* device, uint32_t** cursor);
