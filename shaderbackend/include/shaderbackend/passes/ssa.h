// Static single assignment form over the hardware instructions of a whole
// program: dominators and dominance frontiers per phase, definition sites per
// register component, phis (with the entry, exit and return phis of
// subroutines) and the reaching definition of every source lane. Nothing in
// the instructions changes; the records live in pools of the program body
// until scFreeSsaPools.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Key of the relatively addressed source 0.
inline constexpr uint32_t kScSsaRelativeType = 4;
inline constexpr uint32_t kScSsaMaxBlocks = 2500;
inline constexpr uint32_t kScSsaMaxDepth = 64;

struct ScSsaDefSite {
  ScSsaDefSite* next;  // first: the pools link free elements through it
  uint32_t block;
  uint32_t phase;
};

struct ScSsaDomChild {
  ScSsaDomChild* next;
  uint32_t block;
};

struct ScSsaRegister;

struct ScSsaVersion {
  ScSsaVersion* below;  // the entry below it on the stack
  ScSsaVersion* pushedNext;  // the entries one renamed block pushed
  ScSsaRegister* reg;
  uint32_t version;
  uint32_t phase;
  uint32_t block;
  uint32_t isPhi;
  void* def;            // ScSsaPhi or ScInstruction
};

struct ScSsaRegister {
  ScSsaRegister* next;  // next record of the hash chain
  uint32_t type;
  uint32_t id;
  ScSsaDefSite* sites;
  uint32_t versionCounter;
  ScSsaVersion* top;
  uint32_t ordinal;  // position over all chains, chain 0 first
};

struct ScSsaPhiArgument {
  ScSsaPhiArgument* next;
  uint32_t id;
  uint32_t type;
  uint32_t version;
  void* def;
  uint32_t isPhi;
  uint32_t reached;
  uint32_t tag;  // (phase << 16) | block of the definition
  void* cell;    // the propagation's lattice cell of the definition
};

struct ScSsaPhi {
  ScSsaPhi* next;  // next phi of the same block
  uint32_t phase;
  uint32_t block;
  uint32_t id;
  uint32_t version;
  uint32_t type;
  ScSsaPhiArgument* args;
  void* cell;  // the propagation's lattice cell
};

// What reaches one source lane.
struct ScSsaLane {
  void* def;        // ScSsaPhi or ScInstruction
  uint32_t version;
  uint8_t isPhi;
  uint8_t hasDef;
  uint8_t pad[2];
  void* cell;       // the propagation's cell reaching the lane
};

// The SSA record of one instruction (ScInstruction::ssa): the version each
// destination component defines (-1 none) and what reaches each source lane.
struct ScSsaInstruction {
  ScSsaInstruction* next;  // pool link
  uint32_t destVersion[4];
  ScSsaLane lanes[3][4];
  void* cells[4];  // the propagation's cell of each written component
};

constexpr uint32_t scSsaTag(uint32_t phase, uint32_t block) { return phase << 16 | block; }

// ---- block walks the SSA passes share -------------------------------------------------

// The phase's blocks up to the first invalid one past the sentinels (0 when
// the phase has no blocks).
inline uint32_t scSsaBlockCount(const ScPhase& p) {
  if (!p.blocks || p.blockCount < kScFirstBlock) return 0;
  uint32_t b = kScFirstBlock;
  while (b < p.blockCount && p.blocks[b].valid) ++b;
  return b;
}

// Calls f on every instruction of the block in order; the next one is taken
// before f runs, so f may unlink the one it is given.
template <typename F>
void scForEachBlockInstruction(const ScBlock& b, F&& f) {
  if (b.empty || !b.first) return;
  for (ScInstruction *n = b.first, *next = nullptr; n; n = next) {
    next = n == b.last ? nullptr : n->next;
    f(n);
  }
}

// ---- component rules ------------------------------------------------------------------

// Destination components (bit mask over 0-3, relative to the destination id's
// component) that the instruction writes, for definitions and renaming.
uint32_t scSsaDefinedComponents(const ScInstruction* instruction);
// The number of sources renaming looks at.
uint32_t scSsaSourceCount(uint32_t opcode);
// Lanes (bit mask over 0-3) that source `source` reads, and whether it reads
// through the relative key.
uint32_t scSsaSourceLanes(const ScInstruction* instruction, uint32_t source);
bool scSsaReadsRelative(const ScInstruction* instruction, uint32_t source);
// The key of lane `lane` of a register (type folded, component advanced).
void scSsaLaneKey(uint32_t type, uint32_t id, uint32_t lane, uint32_t* keyType, uint32_t* keyId);
// Whether renaming gives the instruction versions.
bool scSsaGetsVersions(const ScInstruction* instruction);

// ---- interfaces -----------------------------------------------------------------------

void scInitSsaPools(ScCompileState* state);
void scFreeSsaPools(ScCompileState* state);
// 0, 0x80000002; leaves idom and the child list in every reached block.
uint32_t scComputeDominators(ScCompileState* state, uint32_t phase);
// 0 complete, 1 gave up, 0x80000002.
uint32_t scBuildSsaForm(ScCompileState* state);
ScSsaRegister* scFindSsaRegister(ScCompileState* state, uint32_t type, uint32_t id);
// 0, or 0x80000002.
uint32_t scAddDefinitionSite(ScCompileState* state, uint32_t phase, uint32_t block, uint32_t type,
                             uint32_t id);
int32_t scSsaRegisterOrdinal(ScCompileState* state, const ScSsaRegister* reg);
// A cleared SSA record for an instruction a pass inserts (destination
// versions -1), or null when the pool cannot grow.
ScSsaInstruction* scNewSsaInstruction(ScCompileState* state);
// A cleared phi and phi argument from the SSA pools, for passes that split
// joins; null when the pool cannot grow.
ScSsaPhi* scNewSsaPhi(ScCompileState* state);
ScSsaPhiArgument* scNewSsaPhiArgument(ScCompileState* state);
