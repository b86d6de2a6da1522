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

// Where the entry points, which see the GL context record only as bytes, find
// the words they read: the dispatch offset (the byte distance from the
// start of the context to slot 0 of the block in force), the share group's
// lock, the depth of entry calls and the imports' device record. The
// context record's header checks them.
inline constexpr size_t kGLContextDispatchOffsetAt = 1248;
inline constexpr size_t kGLContextShareLockAt = 1256;
inline constexpr size_t kGLContextCommandDepthAt = 1264;
inline constexpr size_t kGLContextDeviceAt = 248;
