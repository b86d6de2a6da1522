// Listings of a compile for failing back-end tests: its IL list, its
// hardware nodes phase by phase (or, before there are phases, the node
// store's list from its first node), and its encoded words, one line each.
// printIfFailed() writes them to stderr only when the running test has
// failed, so passing tests pay one check.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/memory.h"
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

// What to list besides the compile's own IL list and words.
struct Parts {
  // The phases' node lists. A fixture whose phase records die before the
  // compile state (a base's destructor) leaves them out.
  bool phases = true;
  // An IL record of the test's own outside the IL list.
  const ScIlInstruction* record = nullptr;
};

// The node store's list from its first node along the next links: a
// lowering test's nodes before there are phases.
inline std::string storeListing(ScCompileState* state) {
  std::string out;
  if (!state || scChunkedArrayCount(&state->nodeArray) == 0) return out;
  char line[kLineSize];
  uint32_t n = 0;
  for (const ScInstruction* node =
           static_cast<const ScInstruction*>(scChunkedArrayAt(&state->nodeArray, 0));
       node && n < kMaxLines; node = node->next, ++n) {
    scListHwInstruction(state, node, line, sizeof line, 0, 0);
    out += "  node " + std::to_string(node->index) + ":" + line + "\n";
  }
  return out;
}

inline std::string phaseListing(ScCompileState* state) {
  std::string out;
  if (!state || !state->program || !state->program->phases) return out;
  char line[kLineSize];
  uint32_t n = 0;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = state->program->phases[p];
    for (const ScInstruction* node = phase.first; node && n < kMaxLines; node = node->next, ++n) {
      scListHwInstruction(state, node, line, sizeof line, 0, 0);
      // Appended in place: the differential checks list every program after
      // every step, and each temporary string costs under the sanitizers.
      char head[48];
      snprintf(head, sizeof head, "  phase %u node %u:", p, unsigned(node->index));
      out.append(head).append(line).append(1, '\n');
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

inline std::string nodeListing(ScCompileState* state, bool phases = true) {
  std::string out = phases ? phaseListing(state) : std::string();
  return out.empty() ? storeListing(state) : out;
}

// All three listings, each under a heading when it is not empty.
inline std::string compileListing(ScCompileState* state, const Parts& parts = {}) {
  std::string out;
  std::string il = ilListing(state);
  if (parts.record && state) {
    char line[kLineSize];
    scListIlInstruction(parts.record, line, sizeof line, state->versionWord);
    il += std::string("  record: ") + line + "\n";
  }
  const std::string nodes = nodeListing(state, parts.phases), words = wordListing(state);
  if (!il.empty()) out += "IL:\n" + il;
  if (!nodes.empty()) out += "nodes:\n" + nodes;
  if (!words.empty()) out += "words:\n" + words;
  return out;
}

// Writes the compile's listings when the running test has failed, once per
// compile and test: a fixture and its base may both ask.
inline void printIfFailed(ScCompileState* state, const Parts& parts = {}) {
  if (!::testing::Test::HasFailure()) return;
  static const ::testing::TestInfo* lastTest = nullptr;
  static const ScCompileState* lastState = nullptr;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == lastTest && state == lastState) return;
  lastTest = test;
  lastState = state;
  const std::string text = compileListing(state, parts);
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
