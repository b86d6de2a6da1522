// Shader I/O records: output information and template, setup-stage output
// slots, the pixel input key and its packed modes.
#include "hwlayer/shader_io.h"

#include <cstring>

#include "platform/hwdevice.h"

namespace {

// Condenses a compiled shader's signatures and special outputs into small packed values. For pixel
// inputs there are two steps: cilBuildPixelInputKey gathers bit masks and a count from the input
// registers, then cilPackPixelInputModes turns them into two bits per slot. The other functions
// stand alone, deriving output information, a register template and slot counts. Nothing is kept
// between calls; results go to the caller's structures.
constexpr uint32_t kUsageTexCoord = 5;
constexpr uint32_t kUsageColour = 10;
constexpr uint32_t kUsagePointCoord = 27;
constexpr uint32_t kUsagePointInput = 54;
// Usages 0, 26, 29, 32 and 36 are never interpolated inputs.
constexpr uint64_t kSpecialUsages = 0x1124000001ull;
constexpr uint32_t kInterpolated = 1u << 4;
constexpr uint32_t kInterpolatedSecond = 1u << 7;
constexpr uint32_t kPackedSlots = 24;
constexpr uint32_t kChipFamilyPointSprites = 0x40000;

bool used(const ScSignatureEntry& e) { return e.flags & kScSignatureUsed; }

bool counting(const ScSignatureEntry& e) {
  // Usages from 37 up count without consulting the mask, which also keeps the shift below 64.
  return used(e) && (e.usage >= 37 || !((kSpecialUsages >> e.usage) & 1));
}

uint8_t slotByte(const ScSpecialOutput& d) {
  // Register in bits 0 to 4, component in 5 and 6, presence in 7: register 3, component 2, present
  // gives 0xC3.
  return uint8_t((d.reg & 31) | (d.component & 3) << 5 | (d.present ? 0x80 : 0));
}

// The low (half 0) or high (half 1) half of a paired descriptor word.
uint8_t pairByte(uint32_t word, uint32_t half) {
  const uint32_t h = half ? word >> 16 : word & 0xFFFF;
  // For the word 0x80050003 half 1 gives 0x85 and half 0 gives 0x03.
  return uint8_t((h & 31) | (h & 0x8000 ? 0x80 : 0));
}

}  // namespace

void cilGetShaderOutputInfo(HwDevice*, const ScCompiledShader* shader, CilShaderOutputInfo* info) {
  *info = {};
  const uint32_t type = shader->programType;
  if (type != kScProgramVertex && type != kScProgramDomain && type != kScProgramGeometry) return;
  info->mask0 = shader->outputMask[0] | shader->outputMask[1] << 8;
  info->mask1 = shader->outputMask[1];
  // Searching from the top makes count the highest used register plus one, gaps included:
  // registers 0 and 3 in use give 4. With none in use it stays 0.
  for (uint32_t r = kScOutputRegisters; r-- > 0;) {
    for (const ScSignatureEntry& e : shader->outputSignature[r]) {
      if (used(e)) {
        info->count = r + 1;
        return;
      }
    }
  }
}

void cilBuildShaderIoTemplate(HwDevice*, const ScCompiledShader* shader, CilOutputTemplate* out) {
  const ScSpecialOutput* d = shader->specialOutputs;
  out->header1 = 0x30004004u;
  out->slots0[0] = slotByte(d[0]);
  // Entry 2 wins over entry 1 when it is present. If neither is, the byte has bit 7 clear.
  out->slots0[1] = slotByte(d[2].present ? d[2] : d[1]);
  out->slots0[2] = slotByte(d[3]);
  out->slots0[3] = slotByte(d[4]);
  out->header2 = 0x30004008u;
  for (uint32_t i = 0; i < 4; ++i) out->slots1[i] = pairByte(shader->specialOutputPairs[i / 2], i & 1);
  out->header5 = 0x31004014u;
  // The count plus one fills the top six bits, the same ones countMask covers: 5 outputs give 6 <<
  // 26, or 0x18000000.
  out->countValue = ((shader->outputCount + 1) & 63) << 26;
  out->countMask = 0xFC000000u;
  // Readers take the template once it is marked valid.
  __atomic_store_n(&out->valid, 1u, __ATOMIC_RELEASE);
}

// The low two bits of value choose the formula, bits 8 to 13 are single flags, and bits 14 to 21
// index the device's table. For value 0x0101 case 1 gives count 2 + 1 = 3 and class 1.
void cilComputeOutputSlotCount(HwDevice* device, uint32_t value, uint32_t* count,
                               uint32_t* outputClass) {
  const uint32_t b = value & 0xFF;
  const uint32_t a = (value >> 8) & 0xFF;
  const uint32_t t = device->bitCount[(value >> 14) & 0xFF];
  const uint32_t c = b & 3, p = b & 0x0C, q = b & 0x30;
  const uint32_t a0 = a & 1, a1 = a >> 1 & 1, a2 = a >> 2 & 1, a3 = a >> 3 & 1, a4 = a >> 4 & 1,
                 a5 = a >> 5 & 1;
  const uint32_t b7 = b >> 7 & 1;
  switch (c) {
    case 0:
      *count = 0;
      *outputClass = 0;
      return;
    case 1:
      *count = 2 + a0 + b7 + a4 + a5;
      *outputClass = 1;
      return;
    case 2:
      *count = 4 + b7 + a0 + a2 + 3 * a1 + 3 * a4 + 2 * a3 + 3 * t;
      *outputClass = 3 + a1;
      return;
    default: {
      // p and q each hold a two-bit code, where 1 sets f, 2 sets g and 3 sets h; either field is
      // enough, so two can be set at once. Value 0x0227 sets f, g and a1, giving count 15 + 3 * t
      // and class 10.
      const uint32_t f = p == 4 || q == 0x10;
      const uint32_t g = p == 8 || q == 0x20;
      const uint32_t h = p == 0x0C || q == 0x30;
      *count = 6 + 3 * t + b7 + a0 + g * (9 * a1 + 3 * a2) + a3 * (6 * (f | g) + 2 * h) +
               a4 * (3 * f + 9 * g + 3 * h) + 3 * f * a5;
      *outputClass = !f && !g ? 3 : g && a1 ? 10 : 7;
      return;
    }
  }
}

void cilBuildPixelInputKey(HwDevice* device, const ScCompiledShader* shader, CilPixelInputKey* key,
                           const CilPixelVariantKey* pixelKey, const uint32_t* spriteModes) {
  // A null pixelKey acts as one with no flags and an empty sprite mask.
  memset(key, 0, sizeof *key);
  const uint8_t keyFlags = pixelKey ? pixelKey->flags : 0;
  const uint32_t spriteMask = pixelKey ? pixelKey->spriteMask : 0;
  key->flags = uint8_t((shader->stageFlags & 3) | (shader->inputFlagA ? 4 : 0) |
                       (shader->inputFlagB ? 8 : 0) |
                       (keyFlags & kCilPixelKeySpriteModes ? kCilInputKeySpriteModes : 0));
  const uint32_t version = shader->versionToken;
  const bool pointSprites = device->clientKind == kChipFamilyPointSprites;
  for (uint32_t r = 0; r < kScInputRegisters; ++r) {
    const ScSignatureEntry* reg = shader->inputSignature[r];
    const ScSignatureEntry* first = nullptr;
    bool anyCounting = false;
    for (uint32_t c = 0; c < kScComponents; ++c) {
      // A counting component is also a used one, so first is not null once anyCounting holds.
      if (!first && used(reg[c])) first = &reg[c];
      anyCounting = anyCounting || counting(reg[c]);
    }
    if (!anyCounting) continue;
    const uint32_t k = first->location / 4;
    // Registers past the 32 location bits are counted but have no bit.
    const uint32_t bit = k < 32 ? 1u << k : 0;

    // With the flat colour flag such a register gets no used bit, but it still adds to count.
    if (!(reg[0].usage == kUsageColour && (keyFlags & kCilPixelKeyFlatColour))) {
      bool interpolated = false, second = false;
      for (uint32_t c = 0; c < kScComponents; ++c) {
        if (!counting(reg[c])) continue;
        interpolated = interpolated || (reg[c].flags & kInterpolated);
        second = second || (reg[c].flags & kInterpolatedSecond);
      }
      if (interpolated) {
        key->used |= bit;
        // second is recorded only together with used; one component with the flag is enough for
        // either.
        if (second) key->second |= bit;
      }
    }

    if (pointSprites) {
      const ScSignatureEntry& e0 = reg[0];
      if (spriteMask != 0 && used(e0)) {
        if (version == 0xFFFF0400u) {
          // Here the usage index is offset by 8, so index 10 tests mask bit 2; the other versions
          // test the bit of the index itself.
          if (e0.usage == kUsagePointCoord && e0.usageIndex >= 8 && e0.usageIndex <= 16 &&
              (spriteMask >> (e0.usageIndex - 8) & 1))
            key->point |= bit;
        } else if (e0.usage == kUsageTexCoord && e0.usageIndex < 16 &&
                   (spriteMask >> e0.usageIndex & 1)) {
          key->point |= bit;
        }
      }
      // These checks do not depend on the sprite mask.
      for (uint32_t c = 0; c < kScComponents; ++c) {
        if (!used(reg[c])) continue;
        if (reg[c].usage == kUsagePointInput) key->point |= bit;
        if (reg[c].usage == kUsageColour) {
          key->flags |= kCilInputKeyColour;
          key->colour |= bit;
        }
      }
    } else {
      uint32_t texCoords = 0;
      for (uint32_t c = 0; c < 2; ++c) {
        const ScSignatureEntry& e = reg[c];
        // Below version 0xFFFF0200 any usage index qualifies, from there on only index 0.
        if (used(e) && e.usage == kUsageTexCoord && (version < 0xFFFF0200u || e.usageIndex == 0))
          ++texCoords;
      }
      if (texCoords) key->point |= bit;
    }

    if ((keyFlags & kCilPixelKeySpriteModes) && spriteModes && version < 0xFFFF0400u) {
      for (uint32_t c = 0; c < kScComponents; ++c) {
        const ScSignatureEntry& e = reg[c];
        if (!used(e) || e.usage != kUsageTexCoord) continue;
        const uint32_t slot = e.location / 4;
        // Each usage index owns four bits of the source word, each slot four bits of modes. Index
        // 2 at slot 9 with source 0x300 puts 3 into bits 4 to 7 of modes[1].
        if (e.usageIndex < 8 && slot / 8 < kCilSpriteModeWords)
          key->modes[slot / 8] |= ((*spriteModes >> (4 * e.usageIndex)) & 0xF) << (4 * (slot & 7));
        break;
      }
    }
    ++key->count;
  }
}

// Slot i reads bit i of the masks: 1 means not used, 2 used, 3 used with second. Count 3, used
// 0b101 and second 0b100 give 2, 1, 3, packed as 0x36. Slots from count on stay 0.
void cilPackPixelInputModes(HwDevice*, const CilPixelInputKey* key, uint8_t out[8]) {
  uint64_t v = 0;
  const uint32_t slots = key->count < kPackedSlots ? key->count : kPackedSlots;
  for (uint32_t i = 0; i < slots; ++i) {
    const uint64_t mode = !(key->used >> i & 1) ? 1 : key->second >> i & 1 ? 3 : 2;
    v |= mode << (2 * i);
  }
  v |= uint64_t(key->flags & 0xF) << 52;
  // The 24 slots end at bit 47, so a larger count is only marked here and its further modes are
  // dropped.
  if (key->count > kPackedSlots) v |= 1ull << 56;
  if (key->flags & kCilInputKeyColour) v |= 1ull << 58;
  memcpy(out, &v, 8);
}
