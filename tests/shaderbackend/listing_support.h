// Listings of a compile for failing back-end tests: its IL list, its
// hardware nodes phase by phase, and its encoded words, one line each.
// printIfFailed() writes them to stderr only when the running test has
// failed, so passing tests pay one check.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/isa/listers.h"

namespace listing {

inline constexpr uint32_t kLineSize = 4096;
inline constexpr uint32_t kMaxLines = 20000;  // a list that loops stops here

inline std::string ilListing(const ScCompileState* state) {
  std::string out;
  if (!state) return out;
  char line[kLineSize];
  uint32_t n = 0;
  for (const ScIlInstruction* r = state->firstIl; r && n < kMaxLines; r = r->next, ++n) {
    scListIlInstruction(r, line, sizeof line, state->versionWord);
    out += "  il " + std::to_string(n) + ": " + line + "\n";
  }
  return out;
}

inline std::string nodeListing(ScCompileState* state) {
  std::string out;
  if (!state || !state->program || !state->program->phases) return out;
  char line[kLineSize];
  uint32_t n = 0;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = state->program->phases[p];
    for (const ScInstruction* node = phase.first; node && n < kMaxLines; node = node->next, ++n) {
      scListHwInstruction(state, node, line, sizeof line, 0, 0);
      out += "  phase " + std::to_string(p) + " node " + std::to_string(node->index) + ":" + line +
             "\n";
      if (node == phase.last) break;
    }
  }
  return out;
}

inline std::string wordListing(const ScCompileState* state) {
  std::string out;
  const ScCompiledShader* v = state ? state->compiledShader : nullptr;
  if (!v || !v->code) return out;
  char line[kLineSize];
  const uint32_t words = v->codeLength / 8;
  for (uint32_t i = 0; i < words && i < kMaxLines; ++i) {
    uint64_t w;
    memcpy(&w, v->code + 8 * size_t(i), sizeof w);
    scListHwWord(nullptr, &w, line, sizeof line, i, state->versionWord);
    out += "  word " + std::to_string(i) + ":" + line + "\n";
  }
  return out;
}

// All three listings, each under a heading when it is not empty.
inline std::string compileListing(ScCompileState* state) {
  std::string out;
  const std::string il = ilListing(state), nodes = nodeListing(state), words = wordListing(state);
  if (!il.empty()) out += "IL:\n" + il;
  if (!nodes.empty()) out += "nodes:\n" + nodes;
  if (!words.empty()) out += "words:\n" + words;
  return out;
}

// Writes the compile's listings when the running test has failed.
inline void printIfFailed(ScCompileState* state) {
  if (!::testing::Test::HasFailure()) return;
  const std::string text = compileListing(state);
  if (!text.empty()) std::cerr << "listing of the failing test's compile:\n" << text;
}

// Adds the compile's listings to a failing assertion's message:
// EXPECT_EQ(a, b) << listing::of(state);
struct Of {
  ScCompileState* state;
};
inline Of of(ScCompileState* state) { return Of{state}; }
inline std::ostream& operator<<(std::ostream& os, const Of& o) {
  return os << "\n" << compileListing(o.state);
}

}  // namespace listing
