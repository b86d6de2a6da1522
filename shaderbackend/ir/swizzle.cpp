// Swizzle and write-mask operations, and the components an IL instruction
// reads from one of its sources.
#include <cstddef>

#include "shaderbackend/ir/operands.h"

namespace {

// Opcodes whose sources are read in full whatever the destination mask
// (sampling, loads, texture operations).
constexpr uint16_t kReadsAllComponents[] = {
    0x42, 0x43, 0x44, 0x45, 0x46, 0x48, 0x4A, 0x4C, 0x4D, 0x52, 0x53, 0x5D, 0x5F, 0x6C, 0x73,
    0xAD, 0xAE, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xEC, 0xED, 0xF0, 0xFE, 0xFF, 0x100,
    0x291, 0x292, 0x293,
};

bool readsAllComponents(const ScIlInstruction* record) {
  for (uint16_t op : kReadsAllComponents)
    if (record->opcode == op) return true;
  // Raw and structured loads read every component of a resource address.
  if (record->opcode == 0x125 && record->slot[1].type == 3) return true;
  if (record->opcode == 0x127 && record->slot[2].type == 3) return true;
  return false;
}

// The destination components whose selectors say what `slot` reads.
uint32_t readEnableSet(const ScIlInstruction* record, uint32_t slot) {
  switch (record->opcode) {
    case 0x28: case 0x29: case 0x2D: case 0x60: case 0x9F:
      return 0x1;
    case 0x5A: case 0x8F:
      return 0x3;
    case 0x08: case 0x16: case 0x17: case 0x18: case 0x21: case 0x90:
      return 0x7;
    case 0x09: case 0x14: case 0x15: case 0x6E: case 0x91:
      return 0xF;
    case 0x66:  // dph: source 1 supplies the w term
      return slot == 1 ? 0xF : 0x7;
    case 0x25: case 0xA6: case 0xCD: case 0xCE: case 0xD1: case 0x10E: case 0x280: case 0x2A3:
      return (record->dst[0].writeMask | record->dst[1].writeMask) & 0xF;
    default:
      break;
  }
  if (!record->hasDest()) return 0x1;
  if (readsAllComponents(record)) return 0xF;
  return record->dst[0].writeMask & 0xF;
}

}  // namespace

uint32_t scMaskToSwizzle(uint32_t mask) {
  uint32_t swizzle = 0, position = 0, last = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    swizzle |= c << (2 * position++);
    last = c;
  }
  for (; position < 4; ++position) swizzle |= last << (2 * position);
  return swizzle;
}

uint32_t scPackedSwizzleMask(uint32_t swizzle) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 4; ++i) mask |= 1u << (swizzle >> (2 * i) & 3);
  return mask;
}

uint32_t scSwizzleComponentMask(const uint32_t selectors[4]) {
  return scSwizzleMaskForWriteMask(selectors, 0xF);
}

uint32_t scSwizzleMaskForWriteMask(const uint32_t selectors[4], uint32_t writeMask) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (writeMask >> i & 1) mask |= 1u << (selectors[i] & 3);
  return mask;
}

uint32_t scSwizzleIsNotIdentity(uint32_t writeMask, const uint32_t selectors[4]) {
  for (uint32_t i = 0; i < 4; ++i)
    if ((writeMask >> i & 1) && selectors[i] != i) return 1;
  return 0;
}

uint32_t scLastComponent(uint32_t mask) {
  for (uint32_t c = 3; c > 0; --c)
    if (mask >> c & 1) return c;
  return 0;
}

uint32_t scFirstComponentsMask(uint32_t n) {
  return n >= 3 ? 0xF : (2u << n) - 1;
}

uint32_t scSourceReadMask(const ScIlInstruction* record, uint32_t slot) {
  if (!record || slot >= kScIlSlots) return 0;
  const uint32_t enable = readEnableSet(record, slot);
  return scSwizzleMaskForWriteMask(record->slot[slot].swizzle, enable);
}
