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
  X(scLowerCutStream) X(scLowerFcall)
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

