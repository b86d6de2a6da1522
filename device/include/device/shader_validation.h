// The per-draw shader validation's part of the hardware context: the
// programs last made current per stage, the per-mode indices, the images of
// the stage registers it derives from the shaders, and the sampler-slot
// state of GLSL programs (sampler return tables, shadow-compare words and
// shadow-format masks).
#pragma once

#include <cstdint>
#include <type_traits>

struct HwShader;
struct MmMemoryFields;

inline constexpr uint32_t kHwSamplerReturnSlots = 16;
inline constexpr uint16_t kHwSamplerReturnIdentity = 0x8421;

// Per-stage sampler-slot state, indexed vertex 0, geometry 1, pixel 2.
inline constexpr int kHwValidateVertex = 0;
inline constexpr int kHwValidateGeometry = 1;
inline constexpr int kHwValidatePixel = 2;

struct HwStageSamplerState {
  // Per shader sampler slot the texture's sampler-return word; identity for
  // slots without a texture.
  uint16_t returnTable[kHwSamplerReturnSlots];
  uint16_t compareWord;       // 4 bits per slot: bit 3 compare on, bits 0-2 the code
  uint16_t shadowFormatMask;  // slots whose texture has a depth layout
  uint8_t nonIdentity;        // some entry of the table is not the identity
};


// Bits of the vertex-stage image's first and second bytes.
inline constexpr uint8_t kHwVertexImageGeometry = 0x80;        // first byte
inline constexpr uint8_t kHwVertexImageImmediateLayout = 0x01;  // second byte
inline constexpr uint8_t kHwVertexImageStageCode = 0x02;        // second byte

// The vertex stage's last variant lookup in the hardware layer: what it was
// asked (the shader and its neighbours with their serials, the stage key)
// and the patch generations of the three shaders it left. The snapshot of
// the stage's patch state (the current variant, the effective key, the
// patch mask and budget, the hand-over masks, the variant array's fill)
// tells whether the lookup left the stage as it found it: then it does so
// again while the request stays the same and no lookup or patch of any of
// the three shaders (by any context) has moved their generations, so the
// draw skips it.
inline constexpr uint32_t kHwVertexPatchKeyBytes = 84;
struct HwVertexPatchSnapshot {
  const void* currentVariant;
  const void* variants;
  int32_t variantIndex;
  uint32_t used, capacity;
  uint32_t mask, budget, unreadOutputs, missingInputs;
  uint8_t effectiveKey[kHwVertexPatchKeyBytes];
};
// Compared as bytes: no padding lies between or behind the fields.
static_assert(std::has_unique_object_representations_v<HwVertexPatchSnapshot>);
struct HwVertexPatchMemo {
  uint8_t valid;  // the last lookup changed nothing
  const HwShader* shader;
  const HwShader* geometry;
  const HwShader* pixel;
  uint32_t serial, geometrySerial, pixelSerial;
  const void* host;
  uint32_t generation, geometryGeneration, pixelGeneration;
  uint8_t key[kHwVertexPatchKeyBytes];
};

struct HwShaderValidationState {
  // The serial numbers and shaders of the programs last made current, and
  // the code key (the key of the current variant) of each.
  uint32_t lastVertexId, lastGeometryId, lastPixelId;
  HwShader* vertexShader;
  HwShader* geometryShader;
  HwShader* pixelShader;
  uint32_t vertexCodeKey, geometryCodeKey, pixelCodeKey;
  // The shaders of the stages that do not run a GLSL program, set by the
  // fixed-function, ARB and legacy program binders.
  HwShader* boundVertex;
  HwShader* boundPixel;
  // The constant lines the bound ARB or EXT vertex program binds (lines 0
  // to this - 1 of the vertex constant store), set by their binders.
  uint32_t vertexProgramLines;
  uint8_t vertexProgramReplaced;  // a GLSL vertex program replaced another
  // The fixed-function program of the current key has no shader (its
  // compile failed): draws are skipped until the key changes.
  uint8_t vertexShaderMissing;
  // The same for the fixed-function fragment program.
  uint8_t fragmentShaderMissing;

  // Set by every validation; the per-mode indices are their stored copies,
  // the index into each stage's per-mode block table.
  uint8_t vertexInUse, pixelInUse;
  uint8_t vertexModeIndex, pixelModeIndex;
  uint8_t geometryActive;

  // The vertex-stage image.
  uint32_t vertexInputCount;
  uint8_t vertexFixedFunction;
  uint8_t vertexImageBytes[2];  // kHwVertexImage*
  uint8_t vertexPointSize;      // the vertex shader writes the point size
  uint32_t firstVertex;
  uint16_t clipPlaneChanged;    // the clip-plane registers to send again
  // The geometry stage's output side and the output-control block.
  uint8_t geometryOutputFlag;
  uint8_t geometryOutputImage;  // the output flag in bits 0 and 1
  uint8_t geometryOutputClass;
  uint8_t outputControl[2];
  // The pixel-stage image.
  // (its colour-output mask is the output merger's pixelColorOutputs)
  uint8_t pixelDepthOutput;
  uint8_t pixelSampleRate;
  uint16_t pixelUnboundSlots;
  uint16_t pixelStencilSlots;    // views of format 49 reading stencil
  uint16_t pixelStencil16Slots;  // the same for format 56
  uint8_t colourTargetIntegerMask;

  // Constant routes: clip planes of the vertex stage and the alpha
  // reference of the pixel stage, with the flags of a model-4 shader that
  // reads them from its constant buffer; the immediate constant block bound
  // to the vertex stage's element of its slot.
  uint8_t clipConstantsInUse;
  uint8_t clipConstantsInBuffer;
  uint8_t alphaConstantInUse;
  uint8_t alphaConstantInBuffer;
  const MmMemoryFields* vertexImmediateConstants;

  HwStageSamplerState samplers[3];
  HwVertexPatchMemo vertexPatch;
  // The geometry and pixel shaders this context last handed over, with
  // their patch generations then: a hand-over of a shared shader by another
  // context moves the generation, and this context hands it over again.
  const HwShader* geometryHandedOver;
  const HwShader* pixelHandedOver;
  uint32_t geometryHandedGeneration, pixelHandedGeneration;
};

// The comparison code of a GL comparison function for shadow samplers:
// GL_NEVER 0, GL_GREATER 1, GL_EQUAL 2, GL_GEQUAL 3, GL_LESS 4, GL_NOTEQUAL 5,
// GL_LEQUAL 6, GL_ALWAYS and anything else 7.
uint32_t __glQ7ExcShadowCompareCode(uint32_t func);
