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

// An index of the instructions seen so far by the registers they read and
// write and by the order rules they take part in, so that a new instruction
// is compared only with those it can depend on. A node links one earlier
// instruction into one list.
struct ScDepNode {
  uint32_t instr, next;
};
struct ScDepSlot {
  uint64_t key;  // 0: an empty slot
  uint32_t writers, readers;
};

class ScDepScan {
 public:
  // Lists of earlier instructions by the order rules they take part in.
  enum List : uint32_t {
    kOpStoreIndexed, kOpLoadIndexed, kItm, kItmStore, kCarry, kOutputWrite, kSync, kGlobalSync,
    kSharedExchange, kShared, kMemory, kTranscendental, kFlow, kPixelPredicate, kLinkWrite,
    kOutputIdWrite, kOutputIdRead, kArrayIdWrite, kArrayIdRead, kListCount
  };

  uint32_t begin(ScCompileState* state, uint32_t phase, uint32_t block);
  // Adds the dependencies of `n` on the instructions seen so far, then notes n.
  uint32_t add(ScSchedState* sched, ScInstruction* n);
  void end();

 private:
  // The dependencies of `n` (described in d) on earlier instruction k.
  uint32_t compare(ScSchedState* sched, ScInstruction* n, const ScDepInfo& d, uint32_t k,
                   bool pixelTest);
  // Notes instruction k in the index; false without memory.
  bool note(uint32_t k);
  bool push(uint32_t* head, uint32_t k);
  ScDepSlot* slot(uint64_t key, bool create);
  void gather(uint32_t head);
  void gatherKey(uint64_t key, bool withReaders);
  void freeIndex();

  ScCompileState* state_ = nullptr;
  ScDepInfo* infos_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
  // The index; without memory for it every earlier instruction is compared.
  bool indexed_ = false;
  ScDepSlot* slots_ = nullptr;
  uint32_t slotMask_ = 0, slotsUsed_ = 0;
  ScDepNode* nodes_ = nullptr;
  uint32_t nodeCount_ = 0, nodeCapacity_ = 0;
  uint32_t lists_[kListCount] = {};
  // The earlier instructions met for the current one, and a mark for each.
  uint32_t* candidates_ = nullptr;
  uint32_t* marks_ = nullptr;
  uint32_t candidateCount_ = 0;
};

// Adds a dependency of `target` (the instruction being added) on `source`,
// or on position `srcPos` of group `srcGroup` when that is given.
uint32_t scAddSchedDependency(ScSchedState* sched, ScInstruction* source, uint32_t srcGroup,
                              uint32_t srcPos, ScInstruction* target, uint32_t kind,
                              uint32_t cause);

// One edge from the state's edge chunks (cleared, no log entry); null when
// no chunk can be had.
ScSchedEdge* scTakeSchedEdge(ScSchedState* sched);
// Gives every edge taken back to the state's chunks for the next graph.
void scRewindSchedEdges(ScSchedState* sched);
