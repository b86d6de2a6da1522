// The texture-unit half of the state translation: per dirty unit the
// texture's storage made current, its sampling view bound and its sampler
// translated; the shader sampler slots of the stages rebound to the views of
// their units for the hazard tracking; the cube-map and point-sprite masks
// of the pixel stage; the user clip-plane constants.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwTexture;

inline constexpr uint32_t kHwTranslatedUnits = 48;
inline constexpr uint32_t kHwClipPlaneImages = 6;  // the planes the hardware clips against

// One user clip plane as the hardware last got it.
struct HwClipPlaneImage {
  float plane[4];
  uint32_t word;
};

struct HwUnitTranslationState {
  // Per unit the size constant of a rectangle texture's base level
  // (1/width, 1/height, 0, 1) for the pixel constants, and the units whose
  // constant changed since the constants last went out.
  float rectangleSizes[kHwTranslatedUnits][4];
  uint64_t rectangleSizeLines;
  // Per stage (vertex, geometry, pixel): the sampler slots whose view's
  // resource has a fence record, and of those the ones whose fence record
  // orders reads or writes (a wait may be due).
  uint16_t slotFenceMask[3];
  uint16_t slotWaitMask[3];
  // Units 0-15 that sample a cube map: the working mask and the pixel-stage
  // image's copy.
  uint16_t unitTargetMask;
  uint16_t unitTargetImage;
  // The coordinate-replace mask as last stored, and its changed word.
  uint16_t coordReplaceStored;
  uint32_t coordReplaceChanged;
  HwClipPlaneImage clipPlanes[kHwClipPlaneImages];
  // Units, and sampler slots (pixel bits 0-15, vertex 16-31, geometry
  // 32-47), whose views went with their texture's storage: bound again by
  // the next translation, to the texture's new view when it has one.
  uint64_t releasedUnits;
  uint64_t releasedSlots;
  // The enabled units 0-15 the stage resource records were last made from
  // without a GLSL program, with bit 16 set; 0 when made for a program.
  uint32_t stageResourcesUnits;
};

// Bits of the clip-plane changed mask (HwShaderValidationState) that carry
// plane constants: bits 2p+1 and 2p+2 for plane p.
inline constexpr uint16_t kHwClipPlaneConstantBits = 0x1FFE;

// The second half of the state translation, run at its end.
void __glQ7ExcTranslateTextureUnits(GLContext* gc, HwContext* hwc);

// Before a texture's views go: every unit and shader sampler slot bound to
// them lets go (the bindings' uses dropped), and the units are marked for
// their resources to be sent again.
void __glQ7ExcReleaseTextureBindings(HwContext* hwc, const HwTexture* hw);
