// Transform feedback on the hardware: the stream-out unit's layout, buffer
// slots and control state inside a hardware context.
#pragma once

#include <cstdint>

struct HwBuffer;

inline constexpr uint32_t kHwStreamOutSlots = 4;

struct HwStreamOutSlot {
  HwBuffer* buffer;
  uint32_t stride;  // written only by the internal capture
  uint32_t offset;  // bytes
  uint32_t size;    // bytes
};

struct HwStreamOutState {
  uint8_t enable;
  uint8_t rasterizerDiscard;
  HwStreamOutSlot slots[kHwStreamOutSlots];
};
