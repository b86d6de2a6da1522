// The draw packet and the primitive command emitters, the emitter choice,
// the alpha-test resolution and the geometry-input mapping of the draw
// sequence.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

using CommandEmitterFn = void (*)(GLContext* gc);

inline constexpr uint32_t kDrawModes = 14;  // GL_POINTS .. GL_TRIANGLE_STRIP_ADJACENCY

// One emitter per GL primitive mode and draw kind: entry = indexed x 14 + mode.
struct CommandEmitterTable {
  CommandEmitterFn emitters[2 * kDrawModes];
};

// Primitive codes of the draw header, by shade row (0 flat, 1 smooth) and mode.
inline constexpr uint32_t kDrawPrimitiveCodes[2][kDrawModes] = {
    {0, 1, 9, 2, 3, 4, 11, 12, 13, 14, 5, 6, 7, 8},
    {0, 1, 9, 2, 3, 4, 11, 15, 16, 17, 5, 6, 7, 8},
};

// Header word fields.
inline constexpr uint32_t kDrawOpcode = 0x50000000;
inline constexpr uint32_t kDrawLastWord = 1u << 26;
inline constexpr uint32_t kDrawPredicated = 1u << 11;
inline constexpr uint32_t kDrawInstanced = 1u << 0;

// Index size code of the header (bits 1-3).
constexpr uint32_t __glQ7ExcIndexSizeCode(uint32_t indexSize) {
  switch (indexSize) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 7;
  }
}

// The GL_POINTS array emitter, which the software path calls directly.
void __glQ7ExcEmitDrawPoints(GLContext* gc);
// The emitter that writes nothing, for draws that produce no fragments.
void __glQ7ExcEmitNothing(GLContext* gc);

// The emitter choice: installs the emitter of the draw in device slot 5.
void __glQ7ExcChooseEmitter(GLContext* gc, HwContext* hwc, uint32_t mode);
// The draw's shading row, instance count, vertex or index count and index
// size, from the context's draw record.
void __glQ7ExcSetDrawParameters(GLContext* gc, HwContext* hwc);
// The software path of a draw: the GPU captures the transformed vertices as
// points, and the software rasteriser's functions take the draw over.
void __glQ7ExcPrepareSoftwareDraw(GLContext* gc, HwContext* hwc, uint32_t mode);

// Alpha-test resolution: what the hardware must still test per fragment.
struct AlphaTestInputs {
  uint8_t enabled;
  uint32_t func;      // GL_NEVER .. GL_ALWAYS
  float reference;    // already clamped when fragment colour clamping is on
  uint8_t alphaKnown; // the fragment alpha is the same for the whole draw
  float alpha;
};
struct AlphaTestResult {
  uint8_t hardwareTest;  // the hardware alpha-test bit
  uint8_t killAll;
  uint8_t resolved;
};
AlphaTestResult __glQ7ExcResolveAlphaTest(const AlphaTestInputs& in);

// The GL primitive a geometry shader with this declaration word takes;
// GL_INVALID_ENUM for codes without one.
uint32_t __glQ7ExcGeometryInputFromDeclaration(uint16_t declaration);
