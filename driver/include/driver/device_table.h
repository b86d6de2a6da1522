// The device function table: how each of the 229 slots of a GL context's
// GLDeviceTable is filled when its hardware context is created. The slot list
// itself is driver/data/device_table.tsv; the slot names and types are
// generated from it (gl_gen/device_slots.h).
#pragma once

#include <cstdint>

#include "gl/context.h"

// What hardware-context creation does with a slot.
enum DeviceSlotKind : uint8_t {
  kDeviceSlotStored = 0,     // receives this driver's function
  kDeviceSlotDefault = 1,    // keeps the GL side's default function
  kDeviceSlotNone = 2,       // holds no function and is left alone
  kDeviceSlotCleared = 3,    // emitPrimitive: cleared, set per draw
  kDeviceSlotHwContext = 4,  // hwContext: the HwContext pointer, set by its creation
};

struct DeviceSlotInfo {
  uint16_t slot;
  DeviceSlotKind kind;
  const char* name;      // the slot's name
  const char* function;  // the function it holds after creation, "-" for none
  GLDeviceDefault defaultKind;  // what context creation stores before the hardware side
};

// One row per slot, in slot order.
extern const DeviceSlotInfo __glDeviceSlotInfo[kGLDeviceSlotCount];

// Stores this driver's functions into the context's device table in slot
// order and clears emitPrimitive; the hwContext slot and the slots that keep
// a default or hold no function are not touched. Returns 1.
uint32_t __glQ7ExcInitDeviceTable(GLContext* gc);

// The slot functions: those implemented in driver/ and those of the device
// layer's face.
#include "device_gen/device_slot_functions.h"
#include "driver_gen/device_slot_functions.h"
