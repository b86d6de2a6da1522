// SM5 declarations, the sync barrier, the stream forms of emit and cut,
// fcall and the signature scans of the output writes. The declarations fill
// the compile state's UAV, resource, thread-group and group-shared tables;
// only a group-shared layout that gives up the system area emits code.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/calls.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kActiveLaneGuard = 6144;
// The sync flags that name UAV memory alone take the global-memory barrier.
constexpr uint32_t kSyncUavGroup = 4, kSyncUavGlobal = 8;
constexpr uint32_t kCutStreamShift = 18, kCutControl = 0x2f0;

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state && cursor && *cursor;
}

void guard(ScInstruction* node) { node->predicates[0] = ScGuard{kActiveLaneGuard, 1, 0}; }

// The first declaration of a record takes the next index of its table.
void assignBinding(uint32_t* index, uint32_t* counter) {
  if (*index == kScNone) *index = (*counter)++;
}

ScResourceRecord* resourceOf(const ScIlInstruction* il) {
  const uint32_t n = il->dst[0].index;
  return n < kScResourceSlots ? &il->state->resources[n] : nullptr;
}

int declareUav(ScIlInstruction* il, uint32_t kind, const uint32_t* stride) {
  if (!il || !il->state) return 0;
  ScUavRecord* u = scUavRecord(il->state, il->dst[0].index);
  if (!u) return 0;
  u->kind = uint8_t(kind);
  if (stride) u->stride = *stride;
  assignBinding(&u->bindingIndex, &il->state->uavBindingCounter);
  return 1;
}

int declareResource(ScIlInstruction* il, uint32_t kind, const uint32_t* stride) {
  if (!il || !il->state) return 0;
  ScResourceRecord* r = resourceOf(il);
  if (!r) return 0;
  r->kind = uint8_t(kind);
  if (stride) r->stride = *stride;
  assignBinding(&r->binding, &il->state->resourceBindingCounter);
  return 1;
}

// Places region g (the destination) behind the regions laid out so far. The
// total covers the region from its aligned base, so no region reaches past
// it. Past the limit the system area is given up once; a layout that still
// does not fit fails the compile with the limit status.
int layOutRegion(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t kind,
                 uint32_t stride, uint32_t size, uint64_t bytes) {
  if (!usable(il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScSharedMemoryRecord* region = scSharedRegion(state, il->dst[0].index);
  if (!region || !state->program) return 0;
  const uint64_t base = (uint64_t(state->sharedBytes) + 3) & ~uint64_t(3);
  const uint64_t total = base + bytes;
  const bool moved = state->program->systemValuesMoved != 0;
  if (total > kScSharedByteLimit &&
      (moved || total - kScSharedSystemBytes > kScSharedByteLimit)) {
    state->sharedOverflow = 1;
    return 0;
  }
  region->kind = uint8_t(kind);
  region->stride = stride;
  region->size = size;
  region->base = uint32_t(base);
  state->sharedBytes = uint32_t(total);
  if (total > kScSharedByteLimit) return scReclaimSharedSystemArea(host, il, cursor);
  return 1;
}

}  // namespace

ScSharedMemoryRecord* scSharedRegion(ScCompileState* state, uint32_t g) {
  if (!state || !state->sharedMemory || g >= state->sharedMemoryCapacity) return nullptr;
  return reinterpret_cast<ScSharedMemoryRecord*>(state->sharedMemory) + g;
}

ScUavRecord* scUavRecord(ScCompileState* state, uint32_t u) {
  return state && u < kScUavSlots ? &state->uavs[u] : nullptr;
}

// ---- declarations ----

int scLowerDclThreadGroup(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  for (uint32_t i = 0; i < 3; ++i) il->state->threadGroup[i] = il->slot[i].imm[0];
  return 1;
}

int scLowerDclUavTyped(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return il ? declareUav(il, il->slot[0].imm[0], nullptr) : 0;
}
int scLowerDclUavRaw(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return declareUav(il, kScKindRaw, nullptr);
}
int scLowerDclUavStruct(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return il ? declareUav(il, kScKindStructured, &il->slot[0].imm[0]) : 0;
}
int scLowerDclResourceRaw(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return declareResource(il, kScKindRaw, nullptr);
}
int scLowerDclResourceStruct(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return il ? declareResource(il, kScKindStructured, &il->slot[0].imm[0]) : 0;
}

int scLowerDclTgsmRaw(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t bytes = il->slot[0].imm[0];
  return layOutRegion(host, il, cursor, kScKindRaw, 0, bytes, bytes);
}

int scLowerDclTgsmStruct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t stride = il->slot[0].imm[0], count = il->slot[1].imm[0];
  return layOutRegion(host, il, cursor, kScKindStructured, stride, count,
                      uint64_t(stride) * count);
}

int scReclaimSharedSystemArea(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor) || !il->state->program) return 0;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  // Every declared region moves down, whatever its number: all were placed
  // behind the system area.
  state->sharedBytes -= kScSharedSystemBytes;
  for (uint32_t g = 0; g < state->sharedMemoryCapacity; ++g) {
    ScSharedMemoryRecord* region = scSharedRegion(state, g);
    if (region->kind != 0 && region->base >= kScSharedSystemBytes)
      region->base -= kScSharedSystemBytes;
  }
  const uint32_t t = scNewTempRegisterId(state);
  program->systemValuesMoved = 1;
  program->systemValuesReg = t;
  state->groupIdRegister = t + 1;  // the system-value loader reads them from t now

  ScIlInstruction fill = scratch(*il, tempDest(kTypeTemp, t, 7), {});
  ScIlOperand words{};
  words.type = kTypeImmediate;
  for (uint32_t c = 0; c < 4; ++c) words.imm[c] = words.swizzle[c] = c;
  putSource(fill, 0, words);
  if (!scEmitMovImm(host, &fill, cursor)) return 0;
  for (uint32_t j = 0; j < 3; ++j) {
    ScInstruction* node = *cursor;
    ScIlInstruction read = scratch(*il, tempDest(kTypeTemp, t, 1u << j),
                                   {tempOperand(t), immediateX(0)});
    if (!scEmitBinary(host, &read, schw::kSmRdInd, cursor)) return 0;
    node->extraComponents = 0;
    guard(node);
  }
  ScIlInstruction barrier = *il;
  scIlSyncFlags(&barrier) = 0;
  return scLowerSync(host, &barrier, cursor);
}

// ---- barrier, streams and fcall ----

int scDecodeSync(ScHost* host, const uint32_t** cursor, ScIlInstruction* r, int* a, int* b) {
  if (!r || !scDecodeSm4Operands(host, cursor, r, a ? *a : 0, b ? *b : 0)) return 0;
  scIlSyncFlags(r) = r->control & 15;  // opcode-token bits 11-14
  return 1;
}

int scLowerSync(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScIlInstruction w = *il;
  w.predSwizzle &= 3;
  const uint32_t flags = scIlSyncFlags(il);
  const uint32_t word = flags == kSyncUavGroup || flags == kSyncUavGlobal ? schw::kGmSync
                                                                          : schw::kSync;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&w, word, cursor);
  guard(node);
  return scLinkInstruction(cursor, il->state, nullptr, 0) == kScOk;
}

int scLowerCutStream(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(il, schw::kCut, cursor);
  guard(node);
  node->src[0].kind = kScKindImmediate;
  node->src[0].modifier = kScHwModNone;
  node->src[0].reg = il->slot[0].imm[0] << kCutStreamShift | kCutControl;
  return scLinkInstruction(cursor, il->state, nullptr, 0) == kScOk;
}

int scLowerEmitStream(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitMarkedOutputs(host, il, cursor, il->slot[0].imm[0], schw::kEmit) : 0;
}
int scLowerEmitthencutStream(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitMarkedOutputs(host, il, cursor, il->slot[0].imm[0], schw::kEmitCut) : 0;
}

// Source 0 names the interface (its first index) and, in its immediate, the
// function slot.
int scLowerFcall(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  return scLowerCallCommon(host, il, cursor, 0, il->slot[0].index0, il->slot[0].imm[0]);
}

// ---- signature scans ----

namespace {

int lastComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component, uint8_t bit) {
  if (!table || !reg || !component) return 0;
  for (uint32_t r = kScInputRegisters; r-- > 0;)
    for (uint32_t c = kScComponents; c-- > 0;)
      if (table->entries[r][c].flags & bit) {
        *reg = r;
        *component = c;
        return 1;
      }
  return 0;
}

}  // namespace

int scLastUsedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component) {
  return lastComponent(table, reg, component, kScSignatureUsed);
}
int scLastMarkedIoComponent(const ScSignatureTable* table, uint32_t* reg, uint32_t* component) {
  return lastComponent(table, reg, component, kScSignatureDeclared);
}
