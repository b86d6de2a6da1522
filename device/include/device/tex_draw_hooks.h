// Draw-time texture hooks: the sampling copy of a texture that is rendered
// into while it is sampled, and the per-draw overlay hook with the overlay
// unit mask.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;

// The texture units as the overlay hook sees them: the unit description
// (null without one) gives the unit count; the optional unit-to-view map
// gives per unit the index of its bound sampling view (kHwOverlayNoView for
// none; without a map unit i uses view i). The overlay unit mask has its
// changed bit in the state-flag byte, which the state emission reads.
inline constexpr uint32_t kHwOverlayNoView = 48;
inline constexpr uint8_t kHwOverlayMaskChanged = 1u << 2;
struct HwUnitDescription {
  uint32_t unitCount;
};
struct HwOverlayState {
  const HwUnitDescription* unitDescription;
  const uint32_t* unitViewMap;
  uint16_t unitMask;
  uint8_t stateFlags;
};

// What slot 70 hands the platform's handle-list hook: the scissor box (when
// the scissor test is on) and the test flag, the context's overlay word, up
// to two allocation handles of the textures sampled by the first units,
// whether a framebuffer object is bound for drawing and the overlay cookie;
// the hook may answer in the two result words.
struct HwOverlayRequest {
  int32_t scissor[4];  // x, y, width, height
  uint32_t scissorTest;
  uint32_t overlayWord;
  uint32_t handles[2];
  uint32_t handleCount;
  uint32_t framebufferObject;
  uint64_t cookie;
  int32_t skipAll;          // -1: draw everything
  int32_t overrideScissor;  // non-zero: draw with the request's scissor box
};

// Whether the texture is a colour attachment of the bound draw framebuffer
// with its draw buffer enabled.
bool __glQ7ExcIsTextureBoundAsTarget(GLContext* gc, const GLTextureObject* texture);
// Makes (when missing) and refreshes the texture's sampling copy from its
// storage; without a copy the texture stays sampled directly.
void __glQ7ExcPrepareSampledTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                    uint32_t formatId, int32_t lastLevel);
// Sets bit i of the overlay unit mask for each unit i of the unit
// description (at most 16) whose view index is `value`, within `units`;
// kHwOverlayNoView clears the mask. A changed mask sets its changed bit.
void __glQ7ExcUpdateOverlayUnitMask(GLContext* gc, HwContext* hwc, uint32_t units, uint32_t value);
