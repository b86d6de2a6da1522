// The modules of the GL state machine, one row each: the initialiser that
// context creation runs, the free function that destruction runs and the
// share function that context sharing runs. Rows are in initialisation
// order; destruction and sharing keep orders of their own, given by each
// row's rank. A new module adds its row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/lists.h"
#include "gl/objects.h"
#include "gl/shading.h"
#include "gl/vertex_state.h"
#include "pixel/pixel.h"

struct GLModule {
  const char* name;
  void (*init)(GLContext* gc);                  // null: nothing to set up at creation
  void (*free)(GLContext* gc);                  // null: nothing to take back
  void (*share)(GLContext* gc, GLContext* share);  // null: nothing shared
  uint8_t freeRank;   // 1-based place in the destruction order, 0 without a free function
  uint8_t shareRank;  // 1-based place in the sharing order, 0 without a share function
  // Whether the initialiser built what the context cannot run without; null
  // when the context runs whatever the initialiser managed.
  bool (*built)(const GLContext* gc);
};

inline bool __glMatrixStacksBuilt(const GLContext* gc) {
  return gc->matrices.modelviewStack.records != nullptr;
}

inline constexpr GLModule kGLModules[] = {
    {"current values", __glInitCurrentValues, nullptr, nullptr, 0, 0, nullptr},
    {"attribute stacks", __glInitAttribStacks, __glFreeAttribStacks, nullptr, 1, 0, nullptr},
    {"hints", __glInitHints, nullptr, nullptr, 0, 0, nullptr},
    {"colour buffer", __glInitColorBufferState, nullptr, nullptr, 0, 0, nullptr},
    {"stencil", __glInitStencilState, nullptr, nullptr, 0, 0, nullptr},
    {"depth", __glInitDepthState, nullptr, nullptr, 0, 0, nullptr},
    {"deferred current values", __glInitDeferredState, nullptr, nullptr, 0, 0, nullptr},
    {"matrix stacks", __glInitMatrixStacks, __glFreeMatrixStacks, nullptr, 2, 0,
     __glMatrixStacksBuilt},
    {"feedback", __glInitFeedback, nullptr, nullptr, 0, 0, nullptr},
    {"selection", __glInitSelection, __glFreeSelection, nullptr, 3, 0, nullptr},
    {"fog", __glInitFog, nullptr, nullptr, 0, 0, nullptr},
    {"lighting", __glInitLighting, nullptr, nullptr, 0, 0, nullptr},
    {"point", __glInitPointState, nullptr, nullptr, 0, 0, nullptr},
    {"line", __glInitLineState, nullptr, nullptr, 0, 0, nullptr},
    {"polygon", __glInitPolygonState, nullptr, nullptr, 0, 0, nullptr},
    {"evaluators", __glInitEvaluators, __glFreeEvaluators, nullptr, 8, 0, nullptr},
    {"vertex arrays", __glInitVertexArrayState, __glFreeVertexArrayState, nullptr, 12, 0, nullptr},
    {"pixel state", __glInitPixelState, __glFreePixelState, nullptr, 6, 0, __glPixelStateBuilt},
    {"component scale tables", __glInitComponentScaleTables, nullptr, nullptr, 0, 0, nullptr},
    {"accumulation", __glInitAccumState, nullptr, nullptr, 0, 0, nullptr},
    {"multisample", __glInitMultisampleState, nullptr, nullptr, 0, 0, nullptr},
    {"display lists", __glInitListState, __glFreeListState, __glShareListState, 9, 1, nullptr},
    {"textures", __glInitTextureState, __glFreeTextureState, __glShareTextures, 11, 2,
     __glTextureStateBuilt},
    {"buffer objects", __glInitBufferObjectState, __glFreeBufferObjectState,
     __glShareBufferObjects, 13, 3, nullptr},
    {"ARB programs", __glInitProgramARBState, __glFreeProgramARBState, __glShareProgramsARB, 14,
     4, nullptr},
    {"shader programs", __glInitShaderProgramState, __glFreeShaderProgramState,
     __glShareShaderPrograms, 15, 5, nullptr},
    {"queries", __glInitQueryState, __glFreeQueryState, nullptr, 16, 0, nullptr},
    // A context cannot run a pixel operation without its pipeline record.
    {"pixel pipeline", [](GLContext* gc) { __glAllocPixelPipeline(gc); }, __glFreePixelPipeline,
     nullptr, 7, 0, __glPixelPipelineBuilt},
    {"ATI fragment shaders", __glInitATIFragmentShaderState, __glFreeATIFragmentShaderState,
     __glShareATIFragmentShaders, 18, 6, nullptr},
    {"EXT vertex shaders", __glInitVertexShaderEXTState, __glFreeVertexShaderEXTState,
     __glShareVertexShadersEXT, 19, 7, nullptr},
    {"framebuffers", __glInitFramebufferState, __glFreeFramebufferState,
     __glShareFramebufferObjects, 10, 8, nullptr},
    {"performance counters", __glInitCounterState, __glFreeCounterState, nullptr, 20, 0, nullptr},
    {"samplers", __glInitSamplerState, __glFreeSamplerState, nullptr, 21, 0, nullptr},
    {"sync objects", __glInitSyncState, __glFreeSyncState, __glShareSyncObjects, 17, 9, nullptr},
    // Set up at make-current, or (VDPAU) by creation after the context state.
    {"vertex cache", nullptr, __glVertexCacheDisable, nullptr, 4, 0, nullptr},
    {"transform feedback buffers", nullptr, __glFreeTransformFeedbackBuffers, nullptr, 5, 0,
     nullptr},
    {"VDPAU interop", nullptr, __glFreeVdpauState, nullptr, 22, 0, nullptr},
};
inline constexpr size_t kGLModuleCount = std::size(kGLModules);

namespace gl_modules {

// Row indices ordered by a rank column; rows of rank 0 are left out. Ranks
// must run 1, 2, ... without gaps or repeats, which the static_asserts below
// check, so the count of ranked rows is the largest rank.
template <uint8_t GLModule::*Rank>
constexpr size_t rankedCount() {
  size_t n = 0;
  for (const GLModule& m : kGLModules) n += m.*Rank != 0;
  return n;
}

template <uint8_t GLModule::*Rank>
constexpr std::array<uint8_t, rankedCount<Rank>()> order() {
  std::array<uint8_t, rankedCount<Rank>()> rows{};
  for (size_t i = 0; i < kGLModuleCount; ++i)
    if (const uint8_t r = kGLModules[i].*Rank) rows[r - 1] = uint8_t(i);
  return rows;
}

template <uint8_t GLModule::*Rank>
constexpr bool ranksAreDense() {
  constexpr size_t n = rankedCount<Rank>();
  bool seen[n + 1] = {};
  for (const GLModule& m : kGLModules) {
    const uint8_t r = m.*Rank;
    if (r == 0) continue;
    if (r > n || seen[r]) return false;
    seen[r] = true;
  }
  return true;
}

}  // namespace gl_modules

static_assert(gl_modules::ranksAreDense<&GLModule::freeRank>());
static_assert(gl_modules::ranksAreDense<&GLModule::shareRank>());

// Rows in destruction order and in sharing order.
inline constexpr auto kGLModuleFreeOrder = gl_modules::order<&GLModule::freeRank>();
inline constexpr auto kGLModuleShareOrder = gl_modules::order<&GLModule::shareRank>();

// Runs every row's initialiser in order (within the context state's set-up).
void __glInitModules(GLContext* gc);
// Whether every row built what the context cannot run without.
bool __glModulesBuilt(const GLContext* gc);
// Runs every row's free function in destruction order; each copes with a
// state its initialiser never built or built only in part.
void __glFreeModules(GLContext* gc);
// Runs every row's share function in sharing order.
void __glShareModules(GLContext* gc, GLContext* share);
