// The packets every state emitter writes: register writes addressed by
// block.index (plain, or masked with a {value, mask} pair per register) and
// the GPU address words with the relocation or null patch that goes with
// each. Writers take the command cursor by reference and advance it; they
// check no room, the emission sizes its staging for a whole draw.
#pragma once

#include <cstdint>

#include "platform/cm.h"

inline constexpr uint32_t kEmitPlainWrite = 0x30000000u;
inline constexpr uint32_t kEmitMaskedWrite = 0x31000000u;

// Access of a relocated address.
inline constexpr uint32_t kEmitRead = 0;
inline constexpr uint32_t kEmitWrite = kCilRelocationWrite;

// Header of a write of n consecutive registers from block.index (block 0-63,
// index 0-255, n 1-256).
constexpr uint32_t __glQ7ExcRegHeader(uint32_t block, uint32_t index, uint32_t n = 1) {
  return kEmitPlainWrite | ((n - 1) & 0xFFu) << 16 | (block & 0x3Fu) << 10 | (index & 0xFFu) << 2;
}
constexpr uint32_t __glQ7ExcMaskedRegHeader(uint32_t block, uint32_t index, uint32_t n = 1) {
  return __glQ7ExcRegHeader(block, index, n) | kEmitMaskedWrite;
}

inline void __glQ7ExcWriteReg(uint32_t*& cursor, uint32_t block, uint32_t index, uint32_t value) {
  cursor[0] = __glQ7ExcRegHeader(block, index);
  cursor[1] = value;
  cursor += 2;
}

// n values into block.index .. block.index + n - 1.
inline void __glQ7ExcWriteRegs(uint32_t*& cursor, uint32_t block, uint32_t index,
                               const uint32_t* values, uint32_t n) {
  *cursor++ = __glQ7ExcRegHeader(block, index, n);
  for (uint32_t i = 0; i < n; ++i) *cursor++ = values[i];
}

inline void __glQ7ExcWriteMaskedReg(uint32_t*& cursor, uint32_t block, uint32_t index,
                                    uint32_t value, uint32_t mask) {
  cursor[0] = __glQ7ExcMaskedRegHeader(block, index);
  cursor[1] = value;
  cursor[2] = mask;
  cursor += 3;
}

// n registers from `pairs`, which holds value, mask, value, mask, ...
inline void __glQ7ExcWriteMaskedRegs(uint32_t*& cursor, uint32_t block, uint32_t index,
                                     const uint32_t* pairs, uint32_t n) {
  *cursor++ = __glQ7ExcMaskedRegHeader(block, index, n);
  for (uint32_t i = 0; i < 2 * n; ++i) *cursor++ = pairs[i];
}

// A prepared packet copied as it is.
inline void __glQ7ExcCopyWords(uint32_t*& cursor, const uint32_t* words, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) *cursor++ = words[i];
}

// Registers the address word at `position`: a relocation of the allocation
// with patch id CilRelocationTypeTable[type] + index, or, without an
// allocation, a null patch of that type and patch id (which also makes the
// engine forget the allocation last written with that id).
inline void __glQ7ExcRelocate(CommandManager* cm, __SvcAllocation* allocation, uint32_t access,
                              uint32_t type, uint32_t index, uint64_t offset, uint32_t* position) {
  CilRelocation r{};
  r.allocation = allocation;
  r.flags = access;
  r.patchId = CilRelocationTypeTable[type] + index;
  r.type = type;
  r.offset = allocation ? offset : 0;
  r.position = position;
  if (allocation)
    cmAddAllocation(cm, &r);
  else
    cmAddNullPatch(cm, &r);
}

// Writes one address word (`address`, or 0 without an allocation) and registers it.
inline void __glQ7ExcWriteAddress(uint32_t*& cursor, CommandManager* cm,
                                  __SvcAllocation* allocation, uint32_t address, uint32_t access,
                                  uint32_t type, uint32_t index, uint64_t offset) {
  *cursor = allocation ? address : 0;
  __glQ7ExcRelocate(cm, allocation, access, type, index, offset, cursor);
  ++cursor;
}
