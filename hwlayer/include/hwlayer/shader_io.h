// Records derived from a compiled variant's I/O signature: the outputs of a
// vertex-side shader and their register template, the output slots the
// setup stage reserves, and a pixel shader's input key with its packed
// interpolation modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shaderbackend/compiled_shader.h"

struct HwDevice;

// The data of a vertex-side variant buffer.
struct CilShaderOutputInfo {
  uint32_t mask0;  // first output mask word | second << 8
  uint32_t mask1;  // second output mask word
  uint32_t count;  // 1 + highest output register with a used component, 0 for none
};
static_assert(sizeof(CilShaderOutputInfo) == 12);

// Register writes of the output slots, hardware format; valid is written last.
struct CilOutputTemplate {
  uint32_t valid;        // 1
  uint32_t header1;      // 0x30004004
  uint8_t slots0[4];
  uint32_t header2;      // 0x30004008
  uint8_t slots1[4];
  uint32_t header5;      // 0x31004014, masked
  uint32_t countValue;   // bits 26-31: output count + 1
  uint32_t countMask;    // bits 26-31
};
static_assert(sizeof(CilOutputTemplate) == 32);
static_assert(offsetof(CilOutputTemplate, slots1) == 16);

// The data of a pixel-side variant buffer. Location bits are input
// registers (a component's location / 4).
inline constexpr uint32_t kCilSpriteModeWords = 6;
struct CilPixelInputKey {
  uint32_t used;    // interpolated
  uint32_t second;  // interpolated with interpolation bit 7
  uint32_t count;   // input registers with a counting component
  uint32_t point;   // replaced by point-sprite coordinates, or a special point input
  uint8_t flags;    // kCilInputKey* bits
  uint8_t reserved[3];
  uint32_t colour;  // colour inputs (chip family 0x40000)
  uint32_t modes[kCilSpriteModeWords];  // 4-bit sprite mode per register, 8 a word
};
static_assert(sizeof(CilPixelInputKey) == 48);
static_assert(offsetof(CilPixelInputKey, flags) == 16);
static_assert(offsetof(CilPixelInputKey, colour) == 20);

inline constexpr uint8_t kCilInputKeySpriteModes = 1u << 4;
inline constexpr uint8_t kCilInputKeyColour = 1u << 5;

// The 4-byte pixel variant key.
struct CilPixelVariantKey {
  uint16_t spriteMask;
  uint8_t flags;  // kCilPixelKey* bits
  uint8_t reserved;
};
static_assert(sizeof(CilPixelVariantKey) == 4);
inline constexpr uint8_t kCilPixelKeyFlatColour = 1u << 0;
inline constexpr uint8_t kCilPixelKeySpriteModes = 1u << 3;

// Vertex (0xFFFE), domain (0xFFFB) or geometry (0xFFFD) variants; other
// program types get an all-zero record.
void cilGetShaderOutputInfo(HwDevice* device, const ScCompiledShader* shader,
                            CilShaderOutputInfo* info);
void cilBuildShaderIoTemplate(HwDevice* device, const ScCompiledShader* shader,
                              CilOutputTemplate* out);
// Slot count and class of the setup stage from the value word of the
// vertex-variant block.
void cilComputeOutputSlotCount(HwDevice* device, uint32_t value, uint32_t* count,
                               uint32_t* outputClass);
// spriteModes (4 bits per texture coordinate) may be null.
void cilBuildPixelInputKey(HwDevice* device, const ScCompiledShader* shader, CilPixelInputKey* key,
                           const CilPixelVariantKey* pixelKey, const uint32_t* spriteModes);
void cilPackPixelInputModes(HwDevice* device, const CilPixelInputKey* key, uint8_t out[8]);
