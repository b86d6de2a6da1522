// The resource queries (resinfo, bufinfo, sampleinfo, samplepos) and the
// element lookup of driver constant buffer 17 that they and the coordinate
// normalisation share (its layout: shaderbackend/driver_constants.h).
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// IL register types of the resource operands.
inline constexpr uint32_t kScTypeView = 3, kScTypeDriverConstants = 43, kScTypeRasterizer = 48,
                          kScTypeUav = 77, kScTypeSharedMemory = 78;

// Fixes the layout of buffer 17 on first use, then: with `lookup` the element
// of the constants of view (type 3) or UAV (type 77) `index`; with
// `rasterizer` the rasterizer's sample-information slot 0; otherwise the
// sample-information slot of view `index`, given on its first request.
// kScNone for an undeclared resource, an index out of range, or a slot past
// the layout's sample-information slots.
uint32_t scDriverConstantSlot(ScHost* host, const ScIlInstruction* il, uint32_t registerType,
                              uint32_t index, int lookup, int rasterizer);

int scLowerResinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerBufinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSampleinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSamplepos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
