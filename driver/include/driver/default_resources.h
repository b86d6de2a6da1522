// The textures every hardware context owns: the polygon-stipple mask and the
// smooth-point disc, with their samplers; and the resource records they and
// the bitmap cache are made of.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/hwcontext.h"
#include "device/hooks.h"
#include "device/resource_views.h"
#include "hwlayer/resource.h"

inline constexpr uint32_t kStippleFormat = 89;
inline constexpr uint32_t kDiscFormat = 61;
inline constexpr uint32_t kDiscSize = 64;
inline constexpr uint32_t kDiscLevels = 7;
inline constexpr uint32_t kStippleSize = 32;

// Expands the 32 GL stipple rows (4 bytes each) into 32 by 32 texel bytes,
// 255 for a set bit; keeps the rows in `rows` and answers whether any
// differed. `allOnes` is 1 when every bit is set.
bool __glQ7ExcExpandStipple(const uint8_t* pattern, uint32_t* rows, uint8_t* texels,
                            uint8_t* allOnes);
// The 64 by 64 disc mask: 255 inside a radius of 31.5 around the centre.
void __glQ7ExcBuildDiscImage(uint8_t* image);

uint32_t __glQ7ExcCreateStippleTexture(GLContext* gc, HwContext* hwc);
uint32_t __glQ7ExcCreateDiscTexture(GLContext* gc, HwContext* hwc);
void __glQ7ExcUpdatePolygonStipple(GLContext* gc, HwContext* hwc);

// ---- neighbours ----------------------------------------------------------------

// Device layer.
// Draw validation: the sampler field codes.
