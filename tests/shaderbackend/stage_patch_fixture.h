// A compile state with a base variant of hand-made code words, a host whose
// allocations can be made to fail and are counted, and the patch context of
// one stage.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "shaderbackend/stage_patch.h"

namespace stagepatch {

// Counts the blocks that pass through the host's callbacks, so that a test fails at teardown if
// one is left. SetUp ties one host to the state and the context; program() must follow before a
// check, since it supplies the code words and one stage's key pointers. Those pointers lead into
// the fixture's own members, where a test sets a key and reads the outcome.
inline int g_live = 0;       // host blocks not yet freed
inline int g_failAfter = -1; // allocations left before they fail; -1 never

inline uint32_t hostAlloc(uint32_t size, uint32_t, void** out) {
  // With the counter at 2, two requests succeed and later ones return 1 until it is reset; a
  // refusal leaves *out and the live count as they were.
  if (g_failAfter == 0) return 1;
  if (g_failAfter > 0) --g_failAfter;
  *out = std::calloc(1, size ? size : 1);
  ++g_live;
  return 0;
}
inline uint32_t hostFree(void* p) {
  if (p) --g_live;
  std::free(p);
  return 0;
}

class StagePatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_live = 0;
    g_failAfter = -1;
    host.alloc = hostAlloc;
    host.free = hostFree;
    host.deviceKind = kScDeviceKind;
    state->host = &host;
    context.host = &host;
    context.destination = dest.get();
  }
  void TearDown() override {
    // hostFree ignores null, so a test that stored no blocks passes here too; both calls must come
    // before the count is compared.
    hostFree(const_cast<uint8_t*>(dest->code));
    hostFree(state->workBuffer);
    EXPECT_EQ(g_live, 0) << "host blocks left";
  }

  // The base variant holds `words`; the program type and version.
  void program(uint32_t type, uint32_t version, std::vector<uint64_t> words) {
    // Held in the member because base->code points into it.
    code = std::move(words);
    state->versionWord = type << 16 | version;
    base->code = reinterpret_cast<const uint8_t*>(code.data());
    base->codeLength = uint32_t(code.size() * 8);
    state->currentVariant = base.get();
    state->addressCount = uint32_t(code.size());
    state->exitCount = 1;
    // The exit jump is the last word, index 2 of three, so `words` must not be empty.
    state->exitJumpAddress = uint32_t(code.size()) - 1;
    switch (type) {
      case kScProgramPixel:
        context.pixelState = state.get();
        context.pixelKey = &pixelKey;
        context.pixelEffectiveKey = &state->effectiveKey.pixel;
        break;
      case kScProgramVertex:
        context.vertexState = state.get();
        context.vertexKey = &vertexKey;
        context.vertexEffectiveKey = &state->effectiveKey.vertex;
        break;
      case kScProgramGeometry:
        context.geometryState = state.get();
        context.geometryKey = &geometryKey;
        context.geometryEffectiveKey = &state->effectiveKey.geometry;
        break;
      default:
        // Pointers that an earlier call set for another stage stay in the context.
        context.hullKey = &hullKey;
        context.hullEffectiveKey = &state->effectiveKey.hull;
        break;
    }
  }
  std::vector<uint64_t> result() const {
    const uint64_t* w = reinterpret_cast<const uint64_t*>(dest->code);
    // codeLength is in bytes: 24 gives three words.
    return w ? std::vector<uint64_t>(w, w + dest->codeLength / 8) : std::vector<uint64_t>{};
  }

  ScHost host{};
  std::unique_ptr<ScCompileState> state = std::make_unique<ScCompileState>();
  std::unique_ptr<ScCompiledShader> base = std::make_unique<ScCompiledShader>();
  std::unique_ptr<ScCompiledShader> dest = std::make_unique<ScCompiledShader>();
  std::vector<uint64_t> code;
  ScStagePatchContext context{};
  ScVertexStageKey vertexKey{};
  ScPixelStageKey pixelKey{};
  ScGeometryStageKey geometryKey{};
  ScHullStageKey hullKey = 0;
};

}  // namespace stagepatch
