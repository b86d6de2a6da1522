// Dirty-state tracking: the word and bit values of the two GLDirtyState
// blocks of a context (generated from gl/data/dirty_bits.tsv) with the masks
// over several of them, the marking helpers every setter uses, and the
// routines that mark everything or re-mark texture units.
#pragma once

#include <cstdint>

#include "gl/context.h"
#include "gl/state.h"
#include "gl_gen/dirty_bits.h"  // the words and bits, from gl/data/dirty_bits.tsv

static_assert(kGLDirtyWordCount == sizeof(GLDirtyState::words) / sizeof(uint32_t),
              "the dirty-bit table and GLDirtyState agree on the number of words");
static_assert(kGLDirtySummaryWord == 32, "the dirty-bit table puts the summary in word 32");

// The summary bit that belongs to group word 33-40.
constexpr uint32_t __glDirtySummaryBit(int word) { return 1u << (word - 32); }

// ---- masks over several bits ----
// GL_STENCIL_TEST_TWO_SIDE_EXT marks all stencil bits at once.
inline constexpr uint32_t kGLDirtyStencilAll =
    kGLDirtyStencilFuncFront | kGLDirtyStencilOpFront | kGLDirtyStencilFuncBack |
    kGLDirtyStencilOpBack | kGLDirtyStencilMaskFront | kGLDirtyStencilMaskBack |
    kGLDirtyStencilTest | kGLDirtyClearStencil;
// The state of the colour buffer and depth buffer attribute groups in word 33.
inline constexpr uint32_t kGLDirtyColorBufferBits =
    kGLDirtyAlphaFunc | kGLDirtyAlphaTest | kGLDirtyBlendColor | kGLDirtyBlendFunc |
    kGLDirtyBlendEquation | kGLDirtyBlendEnables | kGLDirtyLogicOp | kGLDirtyLogicOpEnable |
    kGLDirtyClearColor | kGLDirtyColorMasks | kGLDirtyDither | kGLDirtyClampFragment;
inline constexpr uint32_t kGLDirtyDepthBits = kGLDirtyDepthFunc | kGLDirtyDepthMask |
                                              kGLDirtyDepthTest | kGLDirtyClearDepth |
                                              kGLDirtyDepthBounds | kGLDirtyDepthBoundsTest;
inline constexpr uint32_t kGLDirtyScissorBits = kGLDirtyScissor | kGLDirtyScissorTest;
// The fog, polygon, line and point state in word 34.
inline constexpr uint32_t kGLDirtyFogBits =
    kGLDirtyFogColor | kGLDirtyFogIndex | kGLDirtyFogDensity | kGLDirtyFogStart |
    kGLDirtyFogEnd | kGLDirtyFogMode | kGLDirtyFogCoordSource | kGLDirtyFogEnable;
inline constexpr uint32_t kGLDirtyPolygonStippleBits =
    kGLDirtyPolygonStipple | kGLDirtyPolygonStippleEnable;
inline constexpr uint32_t kGLDirtyPolygonBits =
    kGLDirtyFrontFace | kGLDirtyCullFace | kGLDirtyCullFaceEnable | kGLDirtyPolygonMode |
    kGLDirtyPolygonOffset | kGLDirtyPolygonOffsetPoint | kGLDirtyPolygonOffsetLine |
    kGLDirtyPolygonOffsetFill | kGLDirtyPolygonSmooth | kGLDirtyPolygonStippleBits;
inline constexpr uint32_t kGLDirtyLineBits = kGLDirtyLineWidth | kGLDirtyLineSmooth |
                                             kGLDirtyLineStipple | kGLDirtyLineStippleEnable;
inline constexpr uint32_t kGLDirtyPointBits =
    kGLDirtyPointSize | kGLDirtyPointSmooth | kGLDirtyPointSizeMin | kGLDirtyPointSizeMax |
    kGLDirtyPointFadeThreshold | kGLDirtyPointAttenuation | kGLDirtyPointSprite |
    kGLDirtyPointSpriteOrigin;
// GL_MULTISAMPLE marks its own bit and those of the three enables that follow it.
inline constexpr uint32_t kGLDirtyMultisampleEnables =
    kGLDirtyMultisample | kGLDirtySampleAlphaToCoverage | kGLDirtySampleAlphaToOne |
    kGLDirtySampleCoverageEnable;
inline constexpr uint32_t kGLDirtyEvaluatorEnables =
    kGLDirtyMap1Enables | kGLDirtyMap2Enables | kGLDirtyAutoNormal;
// The light model state in word 36, and the front material; the back face's
// material bits are the front's shifted left by 6.
inline constexpr uint32_t kGLDirtyLightModelBits =
    kGLDirtyLightModelAmbient | kGLDirtyLightModelLocalViewer | kGLDirtyLightModelTwoSide |
    kGLDirtyLightModelColorControl;
inline constexpr uint32_t kGLDirtyFrontMaterialBits =
    kGLDirtyMaterialColorIndexes | kGLDirtyMaterialEmission | kGLDirtyMaterialSpecular |
    kGLDirtyMaterialShininess | kGLDirtyMaterialAmbient | kGLDirtyMaterialDiffuse;
inline constexpr int kGLDirtyBackMaterialShift = 6;
// Every bit of word 36.
inline constexpr uint32_t kGLDirtyLightingAll =
    kGLDirtyShadeModel | kGLDirtyLightingEnable | kGLDirtyLightModelBits |
    kGLDirtyFrontMaterialBits | (kGLDirtyFrontMaterialBits << kGLDirtyBackMaterialShift) |
    kGLDirtyColorMaterial | kGLDirtyColorMaterialEnable | kGLDirtyProvokingVertex;
// Every bit of a light word.
inline constexpr uint32_t kGLDirtyLightAll =
    kGLDirtyLightEnable | kGLDirtyLightAmbient | kGLDirtyLightDiffuse | kGLDirtyLightSpecular |
    kGLDirtyLightPosition | kGLDirtyLightConstantAtt | kGLDirtyLightLinearAtt |
    kGLDirtyLightQuadraticAtt | kGLDirtyLightSpotDirection | kGLDirtyLightSpotExponent |
    kGLDirtyLightSpotCutoff;

// Every bit from first to last, both included.
constexpr uint64_t __glDirtyBitRange(uint64_t first, uint64_t last) {
  return (last | (last - 1)) & ~(first - 1);
}

// The unit bits of S, T, R and Q coordinate generation, of the texture
// environment, and of the texture parameters.
inline constexpr uint64_t kGLUnitTexGenBits = __glDirtyBitRange(kGLUnitTexGenEnableS, kGLUnitTexGenQ);
inline constexpr uint64_t kGLUnitTexGenEnables =
    kGLUnitTexGenEnableS | kGLUnitTexGenEnableT | kGLUnitTexGenEnableR | kGLUnitTexGenEnableQ;
inline constexpr uint64_t kGLUnitEnvBits = __glDirtyBitRange(kGLUnitEnvMode, kGLUnitCoordReplace);
inline constexpr uint64_t kGLUnitParameters = __glDirtyBitRange(kGLUnitWrapS, kGLUnitSwizzleRGBA);
inline constexpr uint64_t kGLUnitAll = __glDirtyBitRange(kGLUnitSource, kGLUnitSwizzleRGBA);
// What a unit that starts sampling through a program is marked with.
inline constexpr uint64_t kGLUnitNewSampler =
    kGLUnitParameters | kGLUnitSource | kGLUnitImages | kGLUnitFormat;
inline constexpr uint64_t kGLAllUnits = (1ull << kGLTextureUnits) - 1;

// ---- marking (the conventions every setter follows) ----

// Group state: the bit in word 33-38 or 40, and the group's summary bit;
// any other word marks nothing. Inline: most setters name a constant word,
// which leaves two stores.
inline void __glMarkGroupDirty(GLContext* gc, int word, uint32_t bits) {
  if (word <= kGLDirtySummaryWord || word >= kGLDirtyWordCount || word == kGLDirtyPixel) return;
  GLDirtyState& d = gc->state.pendingDirty;
  d.words[word] |= bits;
  d.words[kGLDirtySummaryWord] |= __glDirtySummaryBit(word);
}
// Light state: the light word, the light's bit in word 37 and summary 0x20.
void __glMarkLightDirty(GLContext* gc, int light, uint32_t bits);
// Texture-unit state: the unit word, the unit's bit in unitMask and summary 0x200.
void __glMarkUnitDirty(GLContext* gc, int unit, uint64_t bits);
// Pixel-path state: accumulated word 39 and accumulated summary 0x80.
void __glMarkPixelDirty(GLContext* gc, uint32_t bits);

// __glMarkAllDirty is declared with the other core-state services (gl/core_state.h).
void __glUpdateUnitEnabledTarget(GLContext* gc, int unit);
void __glClearVertexSamplerUnits(GLContext* gc);
void __glClearGeometrySamplerUnits(GLContext* gc);
void __glClearFragmentSamplerUnits(GLContext* gc);
// Load the stage's per-unit sampler targets from the program in use (or,
// for the fragment stage, the active ARB fragment program), marking the
// units that change; without a usable source the stage is cleared.
void __glUpdateVertexSamplerUnits(GLContext* gc);
void __glUpdateGeometrySamplerUnits(GLContext* gc);
void __glUpdateFragmentSamplerUnits(GLContext* gc);
// Re-checks the stages of the program in use and reloads the sampler targets.
void __glRevalidateProgramStages(GLContext* gc);
