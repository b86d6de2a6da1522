// The draw validation's and the draw sequence's words inside a hardware
// context: the program modes of the two stages and the per-draw values the
// primitive emitters read.
#pragma once

#include <cstdint>

// How a stage is programmed.
inline constexpr uint32_t kStageModeFixed = 0;
inline constexpr uint32_t kStageModeLegacy = 1;  // EXT_vertex_shader / ATI_fragment_shader
inline constexpr uint32_t kStageModeArb = 2;
inline constexpr uint32_t kStageModeGlsl = 3;

struct HwDrawState {
  uint32_t vertexMode;
  uint32_t fragmentMode;
  uint32_t prevVertexMode;
  uint32_t prevFragmentMode;
  uint8_t emitterIndexed;
  uint32_t primitiveDirty;
  uint8_t hwDrawing;
  uint32_t drawCount;
  uint32_t indexSize;
  uint32_t instanceCount;
  uint8_t smoothRow;
  uint8_t alphaKillAll;
  uint8_t alphaTestResolved;

  // Words of the neighbouring steps that the draw sequence and the emitters
  // read or set: kept by the conditional-render hooks, the stage validation
  // and the state translation, zero until those set them.
  uint32_t conditionalRenderActive;
  uint16_t geometryDeclaration;     // of the current geometry shader; 0 when none
  uint8_t fragmentShaderFlag;       // bit 7 of the current fragment shader's sixth header byte
  uint32_t streamOutOutputs;        // outputs the last vertex stage streams out
  uint8_t rasterizerDiscard;        // the hardware's rasterizer-discard byte
  uint8_t alphaTestEnable;          // the pixel-stage image's alpha-test bit
  uint32_t pixelImageChanged;       // the pixel-stage image's changed word
  // The context's instance count as a capture draw found it, for the
  // emission; the capture draw itself is not instanced.
  uint32_t drawParameterWord;
};

// Bit of the pixel-stage image's changed word for the alpha-test state.
inline constexpr uint32_t kPixelImageAlphaTest = 1u << 13;
