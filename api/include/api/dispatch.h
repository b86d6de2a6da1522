// A dispatch block: one function pointer per GL command, numbered by slot.
#pragma once

#include <cstddef>
#include <cstdint>

// An entry point of any GL signature, held untyped as the tables hold it.
using GLEntryPoint = void (*)();

inline constexpr uint32_t kGLDispatchSlotCount = 1526;

struct GLDispatchTable {
  uint64_t header;                           // copied with the block, read by nothing
  GLEntryPoint slots[kGLDispatchSlotCount];  // null where the block has no entry
};
static_assert(offsetof(GLDispatchTable, slots) == 8);
static_assert(sizeof(GLDispatchTable) == 8 + 8 * 1526);
