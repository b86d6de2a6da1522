// The dependency scan of a block: what each instruction reads and writes,
// kept for the instructions seen so far, and the rules that give an
// instruction its dependencies on earlier ones.
#pragma once

#include <cstdint>

#include "shaderbackend/schedule/schedule.h"

struct ScDepItem {
  uint8_t file;  // 0 R, 1 P, 2 LR, 3 other register files, 4 every output, 5 every array, 6 address
  uint32_t id;
};

struct ScDepInfo {
  ScInstruction* instr;
  uint8_t readCount, writeCount;
  ScDepItem reads[24];
  ScDepItem writes[12];
  uint64_t readSignature, writeSignature;
};

class ScDepScan {
 public:
  uint32_t begin(ScCompileState* state, uint32_t phase, uint32_t block);
  // Adds the dependencies of `n` on the instructions seen so far, then notes n.
  uint32_t add(ScSchedState* sched, ScInstruction* n);
  void end();

 private:
  ScCompileState* state_ = nullptr;
  ScDepInfo* infos_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};

// Adds a dependency of `target` (the instruction being added) on `source`,
// or on position `srcPos` of group `srcGroup` when that is given.
uint32_t scAddSchedDependency(ScSchedState* sched, ScInstruction* source, uint32_t srcGroup,
                              uint32_t srcPos, ScInstruction* target, uint32_t kind,
                              uint32_t cause);

// One edge from the state's edge chunks (cleared, no log entry); null when
// no chunk can be had.
ScSchedEdge* scTakeSchedEdge(ScSchedState* sched);
