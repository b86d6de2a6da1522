// Program-state validation: which kind of program each stage runs, the GLSL
// shaders and maps the hardware context takes from the current program, and
// the constant sources of the stages.
#pragma once

#include <cstdint>

struct GLContext;
struct GLProgramObject;
struct HwContext;
struct HwShader;

// Variant key sizes of the stages.
inline constexpr uint32_t kHwVertexVariantKeyBytes = 84;
inline constexpr uint32_t kHwGeometryVariantKeyBytes = 20;
inline constexpr uint32_t kHwFragmentVariantKeyBytes = 88;

inline constexpr uint32_t kHwProgramConstantWords = 64;
inline constexpr uint32_t kHwStageSamplerSlots = 16;

// Index of the stage sampler maps (vertex, geometry, fragment).
inline constexpr int kHwSamplerMapVertex = 0;
inline constexpr int kHwSamplerMapGeometry = 1;
inline constexpr int kHwSamplerMapFragment = 2;

struct HwProgramState {
  HwShader* glslVertex;
  HwShader* glslGeometry;
  HwShader* glslFragment;
  uint8_t geometryPresent;
  const uint32_t* vertexInputMap;      // attribute to input slot
  const uint32_t* fragmentOutputMap;   // 8 entries: fragment output to render target
  const uint32_t* samplerMaps[3];      // 16 slots each: sampler to hardware slot
  // Where the vertex key block's constants and the fragment stage's two
  // constant blocks come from: the fixed-function areas or the program-mode
  // blocks below.
  const uint32_t* vertexConstants;
  uint8_t vertexConstantsChanged;
  const uint32_t* fragmentConstants[2];
  uint32_t programConstants[2][kHwProgramConstantWords];
  // The stage variant keys that new hardware shaders compile under.
  uint8_t vertexVariantKey[kHwVertexVariantKeyBytes];
  uint8_t geometryVariantKey[kHwGeometryVariantKeyBytes];
  uint8_t fragmentVariantKey[kHwFragmentVariantKeyBytes];
};

void __glQ7ExcRefreshGlslProgram(GLContext* gc, HwContext* hwc, GLProgramObject* program);
void __glQ7ExcMarkProgramSamplerSlots(GLContext* gc, HwContext* hwc, GLProgramObject* program);
void __glQ7ExcRefreshVertexEmulation(GLContext* gc, HwContext* hwc);
void __glQ7ExcRefreshFragmentEmulation(GLContext* gc, HwContext* hwc);
