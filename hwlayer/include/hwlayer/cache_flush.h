// Cache flushes, the pipeline drain and the colour-component mask presets.
// Each writes at the caller's cursor or opens a command of its own (see
// hwlayer/fences.h); the preset block needs a cursor.
#pragma once

#include <cstdint>

struct HwDevice;

// The flush and drain command words the device set-up precomputes; a
// trailing B names the second word of a pair.
enum class CilFlushWord : uint8_t {
  W1, W1Prime, W2, W2B, W3, W3B, W23, W23B, W4, W4B, W5, W5Prime, WA, WB, WC, Count
};
uint32_t cilFlushWord(const HwDevice* device, CilFlushWord word);

inline constexpr uint32_t kCilCacheFlushDwords = 34;
inline constexpr uint32_t kCilDrainCommandDwords = 67;
inline constexpr uint32_t kCilDrainDwords = 33;  // 34 when W5 is doubled
inline constexpr uint32_t kCilPresetRows = 16;

// flags: bit 0 W1, bits 1-2 W2/W3/W23, bit 3 W4, bit 4 fences of engines 6
// and 7 with waits and W5; flags2: bit 0 W1', bit 4 W5'.
uint32_t cilEmitCacheFlush(HwDevice* device, uint32_t flags, uint32_t flags2, uint32_t** cursor);
// Waits for every unit and flushes everything.
uint32_t cilEmitPipelineDrain(HwDevice* device, uint32_t** cursor);
// The four colour-component mask registers of preset row `row`.
uint32_t cilEmitPresetBlock(HwDevice* device, uint32_t row, uint32_t** cursor);
const uint32_t* cilPresetMasks(uint32_t row);  // four masks, or null
