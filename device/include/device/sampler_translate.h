// The sampler state translation: a texture unit's GL sampling parameters
// into its 16-byte hardware sampler descriptor, with a border-colour table
// in video memory for samplers that can read the border. The GL enum
// mappers are shared with the default resources (device/hooks.h).
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;
struct HwSamplerRecord;

inline constexpr uint32_t kHwUnitSamplers = 48;
inline constexpr uint32_t kHwNoBorderTable = 0;

// One texture unit's sampler record.
struct HwUnitSamplerState {
  uint8_t clampFlag;    // a wrap mode is GL_CLAMP or GL_CLAMP_TO_BORDER: the border path is live
  uint8_t compareFlag;  // the compare mode is GL_COMPARE_R_TO_TEXTURE
  // The border-colour table: its index in the context's table cache plus 1,
  // or kHwNoBorderTable. An index, not an address: the cache's records move
  // when it grows.
  uint32_t borderTable;
  uint8_t descriptor[16];
};

// Descriptor fields, as bit offsets into the 128-bit little-endian
// descriptor, and widths.
struct HwSamplerField {
  uint32_t offset, width;
};
inline constexpr HwSamplerField kHwSamplerMagFilter = {0, 2};
inline constexpr HwSamplerField kHwSamplerMinFilter = {2, 2};
inline constexpr HwSamplerField kHwSamplerMipFilter = {4, 2};
inline constexpr HwSamplerField kHwSamplerWrapS = {6, 3};
inline constexpr HwSamplerField kHwSamplerWrapT = {9, 3};
inline constexpr HwSamplerField kHwSamplerWrapR = {12, 3};
inline constexpr HwSamplerField kHwSamplerCompare = {15, 1};
inline constexpr HwSamplerField kHwSamplerCompareFunc = {16, 3};
inline constexpr HwSamplerField kHwSamplerFailValue = {19, 8};
inline constexpr HwSamplerField kHwSamplerSwizzleKind = {27, 3};
inline constexpr HwSamplerField kHwSamplerCubeFaces = {30, 2};
inline constexpr HwSamplerField kHwSamplerMagLinear = {60, 1};
inline constexpr HwSamplerField kHwSamplerMinLinear = {61, 1};
inline constexpr HwSamplerField kHwSamplerAnisotropy = {64, 4};  // anisotropy - 1
inline constexpr HwSamplerField kHwSamplerMinLod = {68, 12};     // unsigned 4.8
inline constexpr HwSamplerField kHwSamplerMaxLod = {80, 12};
inline constexpr HwSamplerField kHwSamplerLodBias = {96, 16};    // signed 8.8
inline constexpr uint8_t kHwSamplerCompareEnable = 0x80;  // descriptor byte 1

uint32_t __glQ7ExcSamplerField(const uint8_t* descriptor, HwSamplerField field);

// Translates unit's sampling state into its record, the steps chosen by the
// unit's dirty word (kGLUnit* bits). Units whose descriptors named a border
// table that a full cache evicted are translated again before it returns.
void __glQ7ExcTranslateSampler(GLContext* gc, HwContext* hwc, uint32_t unit,
                               const GLTextureObject* texture, HwUnitSamplerState* sampler,
                               uint64_t unitWord);

// The border-colour table record a unit's descriptor names, or null.
HwSamplerRecord* __glQ7ExcUnitBorderTable(HwContext* hwc, const HwUnitSamplerState* sampler);
