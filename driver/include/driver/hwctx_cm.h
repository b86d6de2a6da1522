// Command managers of an adapter: the screen's own (id 0) and one per thread
// slot (ids 1-255), each with a kernel context, command buffers and a
// staging block per engine, and the hook the managers call when a command
// buffer starts or ends.
#pragma once

#include <cstdint>

#include "platform/cm.h"

struct DeviceRecord;

inline constexpr uint32_t kCmScreenManagerId = 0;
inline constexpr uint32_t kCmFirstSlotManagerId = 1;
inline constexpr uint32_t kCmLastSlotManagerId = 255;

// Makes the manager into *manager: 1, or 0 when it cannot be allocated (the
// pointer is then null) or its kernel contexts, buffers or staging blocks
// cannot be made (the manager stays stored, for cmDestroy).
uint32_t cmCreate(DeviceRecord* device, CommandManager** manager, uint32_t id);
// Destroys *manager and clears the pointer; the manager's id, or 0 when there
// was none.
uint32_t cmDestroy(CommandManager** manager);

// Makes sure the thread slot has its command manager, with the smallest free
// id: 1 when it had one, else the result of cmCreate (0 when no id is free).
uint32_t __glQ7ExcGetSlotCommandManager(DeviceRecord* device, uint32_t slot);
// Destroys the slot's command manager, if any, and frees its id; 1. The
// caller holds the adapter's slot mutex.
uint32_t __glQ7ExcReleaseScreenSlot(DeviceRecord* device, uint32_t slot);
// Empties engine 0's lists for a context that starts writing through the manager.
void __glQ7ExcResetCommandLists(CommandManager* cm);

// The buffer callback of every command manager: writes the prologue of a new
// buffer, ends a buffer before submission, answers the patch-slot count.
uint32_t __glQ7ExcCommandBufferHook(CommandManager* cm, CmBufferRequest* request);
