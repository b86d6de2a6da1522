// Dirty-state tracking: the word and bit values of the two GLDirtyState
// blocks of a context, the marking helpers every setter uses, and the
// routines that mark everything or re-mark texture units.
#pragma once

#include <cstdint>

#include "gl/state.h"

struct GLContext;

// ---- words of a block ----
inline constexpr int kGLDirtyLights = 0;         // words 0-31, one per light
inline constexpr int kGLDirtyFragment = 33;      // fragment and framebuffer state
inline constexpr int kGLDirtyRaster = 34;        // rasterisation, fog and primitive state
inline constexpr int kGLDirtyTransform = 35;     // transform, multisample and draw state
inline constexpr int kGLDirtyLighting = 36;      // lighting model, material and shading
inline constexpr int kGLDirtyLightIndex = 37;    // bit i: light word i was marked
inline constexpr int kGLDirtyClipPlanes = 38;    // bit i plane equation, bit 16+i enable
inline constexpr int kGLDirtyPixel = 39;         // accumulated block only
inline constexpr int kGLDirtyProgram = 40;       // pending block only
inline constexpr int kGLDirtyWordCount = 41;

// ---- summary word 32 ----
inline constexpr uint32_t kGLSummaryFragment = 0x2;
inline constexpr uint32_t kGLSummaryRaster = 0x4;
inline constexpr uint32_t kGLSummaryTransform = 0x8;
inline constexpr uint32_t kGLSummaryLighting = 0x10;
inline constexpr uint32_t kGLSummaryLights = 0x20;
inline constexpr uint32_t kGLSummaryClipPlanes = 0x40;
inline constexpr uint32_t kGLSummaryPixel = 0x80;
inline constexpr uint32_t kGLSummaryProgram = 0x100;
inline constexpr uint32_t kGLSummaryUnits = 0x200;

// The summary bit that belongs to group word 33-40.
constexpr uint32_t __glDirtySummaryBit(int word) { return 1u << (word - 32); }

// ---- word 33 ----
inline constexpr uint32_t kGLDirtyViewport = 0x1;
inline constexpr uint32_t kGLDirtyDepthRange = 0x2;
inline constexpr uint32_t kGLDirtyAlphaFunc = 0x4;
inline constexpr uint32_t kGLDirtyAlphaTest = 0x8;
inline constexpr uint32_t kGLDirtyBlendColor = 0x10;
inline constexpr uint32_t kGLDirtyBlendFunc = 0x20;
inline constexpr uint32_t kGLDirtyBlendEquation = 0x40;
inline constexpr uint32_t kGLDirtyBlendEnables = 0x80;
inline constexpr uint32_t kGLDirtyLogicOp = 0x100;
inline constexpr uint32_t kGLDirtyLogicOpEnable = 0x200;
inline constexpr uint32_t kGLDirtyClearColor = 0x400;
inline constexpr uint32_t kGLDirtyColorMasks = 0x800;
inline constexpr uint32_t kGLDirtyDither = 0x1000;
inline constexpr uint32_t kGLDirtyDepthFunc = 0x2000;
inline constexpr uint32_t kGLDirtyDepthMask = 0x4000;
inline constexpr uint32_t kGLDirtyDepthTest = 0x8000;
inline constexpr uint32_t kGLDirtyClearDepth = 0x10000;
inline constexpr uint32_t kGLDirtyStencilFuncFront = 0x20000;
inline constexpr uint32_t kGLDirtyStencilOpFront = 0x40000;
inline constexpr uint32_t kGLDirtyStencilFuncBack = 0x80000;
inline constexpr uint32_t kGLDirtyStencilOpBack = 0x100000;
inline constexpr uint32_t kGLDirtyStencilMaskFront = 0x200000;
inline constexpr uint32_t kGLDirtyStencilMaskBack = 0x400000;
inline constexpr uint32_t kGLDirtyStencilTest = 0x800000;
inline constexpr uint32_t kGLDirtyClearStencil = 0x1000000;
inline constexpr uint32_t kGLDirtyScissor = 0x2000000;
inline constexpr uint32_t kGLDirtyScissorTest = 0x4000000;
inline constexpr uint32_t kGLDirtyClearAccum = 0x8000000;
inline constexpr uint32_t kGLDirtyDepthBounds = 0x10000000;
inline constexpr uint32_t kGLDirtyDepthBoundsTest = 0x20000000;
inline constexpr uint32_t kGLDirtyClampVertex = 0x40000000;
inline constexpr uint32_t kGLDirtyClampFragment = 0x80000000;
// GL_STENCIL_TEST_TWO_SIDE_EXT marks all stencil bits at once.
inline constexpr uint32_t kGLDirtyStencilAll = 0x1fe0000;

// ---- word 34 ----
inline constexpr uint32_t kGLDirtyFogColor = 0x1;
inline constexpr uint32_t kGLDirtyFogIndex = 0x2;
inline constexpr uint32_t kGLDirtyFogDensity = 0x4;
inline constexpr uint32_t kGLDirtyFogStart = 0x8;
inline constexpr uint32_t kGLDirtyFogEnd = 0x10;
inline constexpr uint32_t kGLDirtyFogMode = 0x20;
inline constexpr uint32_t kGLDirtyFogCoordSource = 0x40;
inline constexpr uint32_t kGLDirtyFogEnable = 0x80;
inline constexpr uint32_t kGLDirtyFrontFace = 0x100;
inline constexpr uint32_t kGLDirtyCullFace = 0x200;
inline constexpr uint32_t kGLDirtyCullFaceEnable = 0x400;
inline constexpr uint32_t kGLDirtyPolygonMode = 0x800;
inline constexpr uint32_t kGLDirtyPolygonOffset = 0x1000;
inline constexpr uint32_t kGLDirtyPolygonOffsetPoint = 0x2000;
inline constexpr uint32_t kGLDirtyPolygonOffsetLine = 0x4000;
inline constexpr uint32_t kGLDirtyPolygonOffsetFill = 0x8000;
inline constexpr uint32_t kGLDirtyPolygonSmooth = 0x10000;
inline constexpr uint32_t kGLDirtyPolygonStipple = 0x20000;
inline constexpr uint32_t kGLDirtyPolygonStippleEnable = 0x40000;
inline constexpr uint32_t kGLDirtyLineWidth = 0x80000;
inline constexpr uint32_t kGLDirtyLineSmooth = 0x100000;
inline constexpr uint32_t kGLDirtyLineStipple = 0x200000;
inline constexpr uint32_t kGLDirtyLineStippleEnable = 0x400000;
inline constexpr uint32_t kGLDirtyPointSize = 0x800000;
inline constexpr uint32_t kGLDirtyPointSmooth = 0x1000000;
inline constexpr uint32_t kGLDirtyPointSizeMin = 0x2000000;
inline constexpr uint32_t kGLDirtyPointSizeMax = 0x4000000;
inline constexpr uint32_t kGLDirtyPointFadeThreshold = 0x8000000;
inline constexpr uint32_t kGLDirtyPointAttenuation = 0x10000000;
inline constexpr uint32_t kGLDirtyPointSprite = 0x20000000;
inline constexpr uint32_t kGLDirtyPointSpriteOrigin = 0x40000000;
inline constexpr uint32_t kGLDirtyPrimitiveMode = 0x80000000;

// ---- word 35 ----
inline constexpr uint32_t kGLDirtyRenderMode = 0x1;
inline constexpr uint32_t kGLDirtyModelview = 0x2;
inline constexpr uint32_t kGLDirtyProjection = 0x4;
inline constexpr uint32_t kGLDirtyNormalize = 0x8;
inline constexpr uint32_t kGLDirtyRescaleNormal = 0x10;
inline constexpr uint32_t kGLDirtySampleCoverage = 0x20;
inline constexpr uint32_t kGLDirtyMultisample = 0x40;
inline constexpr uint32_t kGLDirtySampleAlphaToCoverage = 0x80;
inline constexpr uint32_t kGLDirtySampleAlphaToOne = 0x100;
inline constexpr uint32_t kGLDirtySampleCoverageEnable = 0x200;
inline constexpr uint32_t kGLDirtyMap1Enables = 0x400;
inline constexpr uint32_t kGLDirtyMap2Enables = 0x800;
inline constexpr uint32_t kGLDirtyAutoNormal = 0x1000;
inline constexpr uint32_t kGLDirtyColorSum = 0x2000;
inline constexpr uint32_t kGLDirtyHints = 0x4000;
inline constexpr uint32_t kGLDirtyRasterizerDiscard = 0x8000;
inline constexpr uint32_t kGLDirtyFramebufferSRGB = 0x10000;
inline constexpr uint32_t kGLDirtyInstancing = 0x20000;
inline constexpr uint32_t kGLDirtyDepthClamp = 0x40000;
inline constexpr uint32_t kGLDirtyCubeMapSeamless = 0x80000;
inline constexpr uint32_t kGLDirtyIndexKind = 0x100000;
inline constexpr uint32_t kGLDirtyPrimitiveRestart = 0x200000;
inline constexpr uint32_t kGLDirtyPrimitiveRestartIndex = 0x400000;
inline constexpr uint32_t kGLDirtySampleMaskEnable = 0x800000;
inline constexpr uint32_t kGLDirtySampleMask = 0x1000000;

// ---- word 36 ----
inline constexpr uint32_t kGLDirtyShadeModel = 0x1;
inline constexpr uint32_t kGLDirtyLightingEnable = 0x2;
inline constexpr uint32_t kGLDirtyLightModelAmbient = 0x4;
inline constexpr uint32_t kGLDirtyLightModelLocalViewer = 0x8;
inline constexpr uint32_t kGLDirtyLightModelTwoSide = 0x10;
inline constexpr uint32_t kGLDirtyLightModelColorControl = 0x20;
// Front material bits; the back face's are these shifted left by 6.
inline constexpr uint32_t kGLDirtyMaterialColorIndexes = 0x40;
inline constexpr uint32_t kGLDirtyMaterialEmission = 0x80;
inline constexpr uint32_t kGLDirtyMaterialSpecular = 0x100;
inline constexpr uint32_t kGLDirtyMaterialShininess = 0x200;
inline constexpr uint32_t kGLDirtyMaterialAmbient = 0x400;
inline constexpr uint32_t kGLDirtyMaterialDiffuse = 0x800;
inline constexpr int kGLDirtyBackMaterialShift = 6;
inline constexpr uint32_t kGLDirtyColorMaterial = 0x40000;
inline constexpr uint32_t kGLDirtyColorMaterialEnable = 0x80000;
inline constexpr uint32_t kGLDirtyProvokingVertex = 0x100000;

// ---- light words ----
inline constexpr uint32_t kGLDirtyLightEnable = 0x1;
inline constexpr uint32_t kGLDirtyLightAmbient = 0x2;
inline constexpr uint32_t kGLDirtyLightDiffuse = 0x4;
inline constexpr uint32_t kGLDirtyLightSpecular = 0x8;
inline constexpr uint32_t kGLDirtyLightPosition = 0x10;
inline constexpr uint32_t kGLDirtyLightConstantAtt = 0x20;
inline constexpr uint32_t kGLDirtyLightLinearAtt = 0x40;
inline constexpr uint32_t kGLDirtyLightQuadraticAtt = 0x80;
inline constexpr uint32_t kGLDirtyLightSpotDirection = 0x100;
inline constexpr uint32_t kGLDirtyLightSpotExponent = 0x200;
inline constexpr uint32_t kGLDirtyLightSpotCutoff = 0x400;

// ---- word 39 (accumulated block only) ----
inline constexpr uint32_t kGLDirtyDrawBuffers = 0x1;
inline constexpr uint32_t kGLDirtyReadBuffer = 0x2;
inline constexpr uint32_t kGLDirtyPixelStore = 0x4;
inline constexpr uint32_t kGLDirtyPixelTransfer = 0x8;
inline constexpr uint32_t kGLDirtyPixelZoom = 0x10;
inline constexpr uint32_t kGLDirtyColorTable = 0x20;
inline constexpr uint32_t kGLDirtyPostConvolutionColorTable = 0x40;
inline constexpr uint32_t kGLDirtyPostColorMatrixColorTable = 0x80;
inline constexpr uint32_t kGLDirtyConvolution1D = 0x100;
inline constexpr uint32_t kGLDirtyConvolution2D = 0x200;
inline constexpr uint32_t kGLDirtySeparable2D = 0x400;
inline constexpr uint32_t kGLDirtyHistogram = 0x800;
inline constexpr uint32_t kGLDirtyMinmax = 0x1000;

// ---- word 40 (pending block only) ----
inline constexpr uint32_t kGLDirtyVertexProgramEnable = 0x1;
inline constexpr uint32_t kGLDirtyVertexProgramPointSize = 0x2;
inline constexpr uint32_t kGLDirtyVertexProgramTwoSide = 0x4;
inline constexpr uint32_t kGLDirtyFragmentProgramEnable = 0x8;
inline constexpr uint32_t kGLDirtyProgramInUse = 0x10;
inline constexpr uint32_t kGLDirtyProgramInUse2 = 0x20;
inline constexpr uint32_t kGLDirtyInvariantsEXT = 0x40;
inline constexpr uint32_t kGLDirtyLocalConstantsEXT = 0x100;
inline constexpr uint32_t kGLDirtyProgramMatrices = 0x400;
inline constexpr uint32_t kGLDirtyVertexShaderEXTEnable = 0x800;
inline constexpr uint32_t kGLDirtyVertexShaderEXT = 0x1000;
inline constexpr uint32_t kGLDirtyFragmentShaderATIEnable = 0x2000;
inline constexpr uint32_t kGLDirtyFragmentShaderATI = 0x4000;
inline constexpr uint32_t kGLDirtyGLSLProgram = 0x8000;
inline constexpr uint32_t kGLDirtyVertexStageChanged = 0x10000;
inline constexpr uint32_t kGLDirtyFragmentStageChanged = 0x20000;
inline constexpr uint32_t kGLDirtyVertexStageKept = 0x40000;
inline constexpr uint32_t kGLDirtyFragmentStageKept = 0x80000;
inline constexpr uint32_t kGLDirtySamplerBindings = 0x100000;
inline constexpr uint32_t kGLDirtyConstantsLayout = 0x800000;
inline constexpr uint32_t kGLDirtyGeometryStageChanged = 0x1000000;
inline constexpr uint32_t kGLDirtyGeometryStageKept = 0x2000000;
inline constexpr uint32_t kGLDirtyUniformValues = 0x4000000;
inline constexpr uint32_t kGLDirtyUniformBuffers = 0x8000000;

// ---- unit words (64-bit) ----
inline constexpr uint64_t kGLUnitSource = 0x1;
inline constexpr uint64_t kGLUnitImages = 0x2;
inline constexpr uint64_t kGLUnitFormat = 0x4;
inline constexpr uint64_t kGLUnitTextureMatrix = 0x8;
inline constexpr uint64_t kGLUnitLodBias = 0x10;
inline constexpr uint64_t kGLUnitTexGenEnableS = 0x20;  // T, R, Q follow: 0x40, 0x80, 0x100
inline constexpr uint64_t kGLUnitTexGenS = 0x200;       // T, R, Q follow: 0x400, 0x800, 0x1000
inline constexpr uint64_t kGLUnitEnvMode = 0x2000;
inline constexpr uint64_t kGLUnitEnvColor = 0x4000;
inline constexpr uint64_t kGLUnitCoordReplace = 0x80000000;
inline constexpr uint64_t kGLUnitBorderColor = 1ull << 37;
inline constexpr uint64_t kGLUnitParameters = 0x7fffff00000000ull;  // bits 32-54
// What a unit that starts sampling through a program is marked with.
inline constexpr uint64_t kGLUnitNewSampler = kGLUnitParameters | 0x7;
inline constexpr uint64_t kGLAllUnits = (1ull << kGLTextureUnits) - 1;

// ---- marking (the conventions every setter follows) ----

// Group state: the bit in word 33-38 or 40, and the group's summary bit.
void __glMarkGroupDirty(GLContext* gc, int word, uint32_t bits);
// Light state: the light word, the light's bit in word 37 and summary 0x20.
void __glMarkLightDirty(GLContext* gc, int light, uint32_t bits);
// Texture-unit state: the unit word, the unit's bit in unitMask and summary 0x200.
void __glMarkUnitDirty(GLContext* gc, int unit, uint64_t bits);
// Pixel-path state: accumulated word 39 and accumulated summary 0x80.
void __glMarkPixelDirty(GLContext* gc, uint32_t bits);

// __glMarkAllDirty is declared with the other core-state services (gl/services.h).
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
