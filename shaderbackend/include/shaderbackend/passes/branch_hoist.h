// Hoisting conditional branches, after allocation, over the independent
// instructions before them: those passed over run in the branch's shadow
// (they follow it, each naming it as its shadow owner, and the branch's
// shadow count says how many there are).
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One hardware register component that a branch group reads or writes.
struct ScBranchTableEntry {
  uint32_t file;      // hardware register class
  uint32_t reg;       // hardware register number, the component in its two low bits
  uint32_t written;   // 1: the group writes it; 0: it only reads it
  uint32_t valid;
};
inline constexpr uint32_t kScBranchTableEntries = 32;
// The most instructions a branch may be hoisted over.
inline constexpr uint32_t kScMaxBranchShadow = 14;

// 1 when a valid entry has the file and register and, unless `any` is set,
// is marked written.
uint32_t scBranchTableContains(const ScBranchTableEntry* table, uint32_t file, uint32_t reg,
                               uint32_t any);
