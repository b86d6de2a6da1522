// SM5 resources and memory: the UAV, raw and structured resource, thread-group
// and group-shared declarations, the sync barrier, the stream forms of emit
// and cut, fcall, the atomics and the typed, raw and structured loads and
// stores on UAVs, group-shared memory and views.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Declaration kinds of raw and structured UAVs, resources and regions.
inline constexpr uint32_t kScKindRaw = 12, kScKindStructured = 13;
// A group-shared total above this does not fit shared memory.
inline constexpr uint32_t kScSharedByteLimit = 0x7fff;

// The lowering slots of this family (their rows name them).
#define SC_SM5_MEMORY_SLOTS(X) \
  X(scLowerDclThreadGroup) X(scLowerDclUavTyped) X(scLowerDclUavRaw) X(scLowerDclUavStruct) \
  X(scLowerDclResourceRaw) X(scLowerDclResourceStruct) X(scLowerDclTgsmRaw) \
  X(scLowerDclTgsmStruct) X(scLowerSync) X(scLowerEmitStream) X(scLowerEmitthencutStream) \
  X(scLowerCutStream) X(scLowerFcall) X(scLowerAtomic) X(scLowerImmAtomic) X(scLowerLdUavTyped) \
  X(scLowerStUavTyped) X(scLowerLdRaw) X(scLowerStRaw) X(scLowerLdStruct) X(scLowerStStruct)
#define SC_DECLARE_SM5_MEMORY(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_SM5_MEMORY_SLOTS(SC_DECLARE_SM5_MEMORY)
#undef SC_DECLARE_SM5_MEMORY

// The decode slot of sync: no operands; the four flag bits of the opcode
// token into destination 0's decoder field.
int scDecodeSync(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int* a, int* b);
// The barrier's flags as scDecodeSync keeps them.
inline uint32_t& scIlSyncFlags(ScIlInstruction* il) { return il->dst[0].dec0; }

// The group-shared region g of the compile, or null when the declarations
// made no room for it.
ScSharedMemoryRecord* scSharedRegion(ScCompileState* state, uint32_t g);
// The UAV record of u#, or null outside the table.
ScUavRecord* scUavRecord(ScCompileState* state, uint32_t u);

// Gives up the system area when the regions outgrow shared memory: every
// region moves down by its 24 bytes, the system values are read once into a
// temporary that their loader reads from then on, and a SYNC follows. 1, or
// 0 when a step fails.
int scReclaimSharedSystemArea(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// ---- atomics ----

// The reduction operation of an atomic opcode: its code in the node's
// reduction nibble and whether the node takes the signed form.
struct ScAtomicOperation {
  uint32_t opcode;
  uint8_t code;
  uint8_t isSigned;
};
// The nine atomic_* and twelve imm_atomic_* opcodes.
inline constexpr uint32_t kScAtomicOpcodeCount = 21;
// The row of an atomic opcode, or null.
const ScAtomicOperation* scFindAtomicOperation(uint32_t opcode);
uint32_t scAtomicOperationCount();

// Address components of a memory operand of register type `type` (77 UAV,
// 78 group-shared region, 3 resource view) and number `number`, by the kind
// its declaration gives (a view instruction's own dimension first); 0 for
// other types and unknown kinds.
uint32_t scAddressComponentCount(const ScIlInstruction* il, uint32_t type, uint32_t number);
// The same by kind code.
uint32_t scAddressComponentsOfKind(uint32_t kind);

// t.x := the dword index in shared memory of region g that the atomic's
// address (source 0) names: a byte address of a raw region, or element
// index and byte offset of a structured one. 0 for an undeclared region or
// a failed step.
int scSharedWordAddress(ScHost* host, const ScIlInstruction* il, uint32_t g, uint32_t t,
                        ScInstruction** cursor);

// ---- typed, raw and structured memory access ----

// A temporary t with t.x the element index (source 0) and t.y the byte
// offset (source 1), each read at its first selector; kScNone when a move
// fails.
uint32_t scBuildStructuredAddress(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The 11-bit word-offset immediate of the shared-memory reads and writes,
// for word offsets 0-2047.
constexpr uint32_t scSharedWordOffset(uint32_t words) {
  return (words & 0xF) << 8 | (words & 0x7FF) >> 4;
}
