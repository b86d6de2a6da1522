// Atomic operations on UAVs and group-shared memory: the address the
// memory's declaration asks for, one reduction instruction naming the
// memory and the operation, and for the compare-and-exchange forms the
// exchange instruction grouped with it that carries the value to store.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kActiveLaneGuard = 6144;
constexpr uint32_t kUavType = 77, kSharedType = 78, kResourceType = 3;
constexpr uint32_t kCompareStoreCode = 6;
constexpr uint8_t kUavComponentMaskX = 0x10;

// Address components by declaration kind 0-13 (0: undeclared).
constexpr uint8_t kAddressComponents[] = {0, 1, 1, 2, 2, 3, 3, 2, 3, 0, 4, 2, 1, 2};

// The operation each atomic opcode names in the reduction nibble, and
// whether it is the signed form. atomic_* use the short numbering (add,
// min, max, and, or, xor, cmp_st, umin, umax), imm_atomic_* the long one
// (add, min, max, and, or, xor, exch, alloc, consume, cmp_exch, umin, umax).
constexpr ScAtomicOperation kAtomicOperations[] = {
    {kScIl4AtomicAnd, 3, 0},          {kScIl4AtomicOr, 4, 0},
    {kScIl4AtomicXor, 5, 0},          {kScIl4AtomicCmpStore, 6, 0},
    {kScIl4AtomicIadd, 0, 1},         {kScIl4AtomicImax, 2, 1},
    {kScIl4AtomicImin, 1, 1},         {kScIl4AtomicUmax, 8, 0},
    {kScIl4AtomicUmin, 7, 0},         {kScIl4ImmAtomicAlloc, 7, 0},
    {kScIl4ImmAtomicConsume, 8, 0},   {kScIl4ImmAtomicIadd, 0, 1},
    {kScIl4ImmAtomicAnd, 3, 0},       {kScIl4ImmAtomicOr, 4, 0},
    {kScIl4ImmAtomicXor, 5, 0},       {kScIl4ImmAtomicExch, 6, 0},
    {kScIl4ImmAtomicCmpExch, 9, 0},   {kScIl4ImmAtomicImax, 2, 1},
    {kScIl4ImmAtomicImin, 1, 1},      {kScIl4ImmAtomicUmax, 11, 0},
    {kScIl4ImmAtomicUmin, 10, 0},
};
static_assert(sizeof kAtomicOperations / sizeof kAtomicOperations[0] == kScAtomicOpcodeCount);

struct Words {
  uint32_t reduction, exchange;
};

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state && cursor && *cursor;
}

bool hasOperands(const ScIlInstruction* il) {
  return il->presence & (kScPresenceDest | scPresenceSource(0) | scPresenceSource(1));
}

void guard(ScInstruction* node) { node->predicates[0] = ScGuard{kActiveLaneGuard, 1, 0}; }

void setOperation(ScInstruction* node, uint32_t code, bool isSigned) {
  node->opFlags = uint8_t((node->opFlags & 0x0F) | (code & 0xF) << 4);
  node->markFlags = uint8_t(isSigned ? node->markFlags | kScMarkSigned
                                     : node->markFlags & ~kScMarkSigned);
}

// The UAV fields of a memory node: the unit and write mask x, and the
// address components it reads.
void setUavFields(ScInstruction* node, uint32_t u, uint32_t components) {
  node->componentFlags = uint8_t((u & 15) | kUavComponentMaskX);
  node->setAddressMask((1u << components) - 1);
  node->extraComponents = components - 1;
}

void markUav(ScCompileState* state, uint32_t u, bool atomic) {
  if (u >= 8) return;  // the masks hold UAVs 0 to 7
  state->uavUsed = uint8_t(state->uavUsed | 1u << u);
  if (atomic) state->uavAtomic = uint8_t(state->uavAtomic | 1u << u);
}

// IADD without zero folding: IADDI when source 1 is an immediate.
int emitUnsignedIadd(ScHost* host, const ScIlInstruction* w, ScInstruction** cursor) {
  return scEmitBinary(host, w, isImmediate(w->slot[1]) ? schw::kIaddi : schw::kIadd, cursor);
}

// t.x = the element index x stride / 4 + byte offset / 4 (a register offset
// is read shifted right by two).
int structuredWordIndex(ScHost* host, const ScIlInstruction* il, const ScIlOperand& index,
                        const ScIlOperand& offset, uint32_t stride, uint32_t t,
                        uint32_t mask, uint32_t strideTemp, ScInstruction** cursor) {
  ScIlInstruction s = scratch(*il, tempDest(kTypeTemp, strideTemp, 1), {immediateX(stride >> 2)});
  if (!scEmitMovImm(host, &s, cursor)) return 0;
  ScIlOperand words = offset;
  words.flags = uint8_t(words.flags & ~kRewrittenRelativeBits);
  if (isImmediate(words)) {
    for (uint32_t& v : words.imm) v >>= 2;
  } else {
    words.srcShift = -2;
  }
  ScIlInstruction m = scratch(*il, tempDest(kTypeTemp, t, mask),
                              {registerOperand(kTypeTemp, strideTemp, 0), index, words});
  return scLowerUmad(host, &m, cursor);
}

// The address an atomic reads, in temporary t: for a UAV its n address
// components moved from source 0, for a group-shared region the dword
// index (scSharedWordAddress).
bool setUpAddress(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& memory,
                  uint32_t n, uint32_t t, ScInstruction** cursor) {
  if (memory.type == kSharedType) return scSharedWordAddress(host, il, memory.index, t, cursor) != 0;
  ScIlInstruction move = scratch(*il, tempDest(kTypeTemp, t, (1u << n) - 1), {il->slot[0]});
  return scLowerMov(host, &move, cursor) != 0;
}

// The value a compare-and-exchange stores (source 2) in a new temporary's
// x, returned through *value.
bool moveStoredValue(ScHost* host, const ScIlInstruction* il, uint32_t* value,
                     ScInstruction** cursor) {
  *value = scNewTempRegisterId(il->state);
  ScIlInstruction move = scratch(*il, tempDest(kTypeTemp, *value, 1), {il->slot[2]});
  return scLowerMov(host, &move, cursor) != 0;
}

// The exchange grouped after reduction `node`: it carries the stored value
// (temporary `value`) and the reduction's operation, guard and last
// component.
bool emitExchange(ScHost* host, const ScIlInstruction& w, ScInstruction* node,
                  const ScIlDestOperand& memory, uint32_t word, uint32_t code, uint32_t value,
                  ScInstruction** cursor) {
  node->groupFlags = uint8_t(node->groupFlags | kScGroupNext | kScGroupPair);
  node->groupNext = *cursor;
  ScInstruction* exchange = *cursor;
  ScIlInstruction x = scratch(w, tempDest(kTypeNull, 0, 1), {registerOperand(kTypeTemp, value, 0)});
  if (!scEmitUnary(host, &x, word, cursor)) return false;
  if (memory.type == kUavType) {
    exchange->componentFlags = kUavComponentMaskX;
    exchange->setAddressMask(1);
  }
  setOperation(exchange, code, false);
  guard(exchange);
  exchange->extraComponents = node->extraComponents;
  return true;
}

}  // namespace

const ScAtomicOperation* scFindAtomicOperation(uint32_t opcode) {
  for (const ScAtomicOperation& o : kAtomicOperations)
    if (o.opcode == opcode) return &o;
  return nullptr;
}
uint32_t scAtomicOperationCount() { return sizeof kAtomicOperations / sizeof kAtomicOperations[0]; }

uint32_t scAddressComponentsOfKind(uint32_t kind) {
  return kind < sizeof kAddressComponents ? kAddressComponents[kind] : 0;
}

uint32_t scAddressComponentCount(const ScIlInstruction* il, uint32_t type, uint32_t number) {
  if (!il || !il->state) return 0;
  ScCompileState* state = il->state;
  switch (type) {
    case kUavType: {
      const ScUavRecord* u = scUavRecord(state, number);
      return u ? scAddressComponentsOfKind(u->kind) : 0;
    }
    case kSharedType: {
      const ScSharedMemoryRecord* g = scSharedRegion(state, number);
      return g ? scAddressComponentsOfKind(g->kind) : 0;
    }
    case kResourceType: {
      if (il->hasResourceDimension()) return scAddressComponentsOfKind(il->resourceDimension());
      if (number >= kScResourceSlots) return 0;
      // Raw and structured views have a kind; typed ones keep their dimension.
      const ScResourceRecord& r = state->resources[number];
      return scAddressComponentsOfKind(r.kind ? r.kind : r.dimension);
    }
    default:
      return 0;
  }
}

int scSharedWordAddress(ScHost* host, const ScIlInstruction* il, uint32_t g, uint32_t t,
                        ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const ScSharedMemoryRecord* region = scSharedRegion(il->state, g);
  if (!region) return 0;
  const ScIlOperand& address = il->slot[0];
  if (region->kind == kScKindRaw) {
    ScIlInstruction s = scratch(*il, tempDest(kTypeTemp, t, 1), {address, immediateX(2)});
    if (!scLowerUshr(host, &s, cursor)) return 0;
  } else if (region->kind == kScKindStructured) {
    if (!structuredWordIndex(host, il, broadcast(address, 0), broadcast(address, 1),
                             region->stride, t, 1, t, cursor))
      return 0;
  } else {
    return 0;  // an undeclared region has no address
  }
  (*cursor)->markFlags = uint8_t((*cursor)->markFlags & ~kScMarkSigned);
  ScIlOperand base{};
  base.type = kTypeImmediate;
  for (uint32_t c = 0; c < 4; ++c) base.imm[c] = (region->base >> 2) + c;
  base.swizzle[0] = 0, base.swizzle[1] = 1, base.swizzle[2] = 3, base.swizzle[3] = 0;
  ScIlInstruction add = scratch(*il, tempDest(kTypeTemp, t, 1), {tempOperand(t), base});
  return emitUnsignedIadd(host, &add, cursor);
}

int scLowerAtomic(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor) || !hasOperands(il)) return 0;
  const ScAtomicOperation* operation = scFindAtomicOperation(il->opcode);
  if (!operation) return 0;
  ScCompileState* state = il->state;
  const ScIlDestOperand& memory = il->dst[0];
  const bool compareStore = il->opcode == kScIl4AtomicCmpStore;
  const uint32_t address = scNewTempRegisterId(state);
  uint32_t n = 0;
  Words words{};
  if (memory.type == kUavType) {
    const ScUavRecord* u = scUavRecord(state, memory.index);
    if (!u) return 0;
    switch (u->kind) {
      case 3: case 7: case 11: case 13: n = 2; break;
      case 5: case 8: n = 3; break;
      default: n = 1; break;
    }
    if (!setUpAddress(host, il, memory, n, address, cursor)) return 0;
    markUav(state, memory.index, true);
    words = {schw::kGmReduInd, schw::kGmEx};
  } else if (memory.type == kSharedType) {
    if (!setUpAddress(host, il, memory, 0, address, cursor)) return 0;
    if (memory.index < 32) state->sharedUsed |= 1u << memory.index;
    words = {schw::kSmReduInd, schw::kSmEx};
  } else {
    return 0;  // no other register type is memory
  }
  uint32_t value = 0;
  if (compareStore && !moveStoredValue(host, il, &value, cursor)) return 0;

  ScIlInstruction w = *il;
  setSource(w, 0, registerOperand(kTypeTemp, address, 0));
  if (compareStore) setSource(w, 2, registerOperand(kTypeTemp, value, 0));
  w.predSwizzle &= 3;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&w, words.reduction, cursor);
  if (!scSetComponentSource(&w, 0, 0, 0, w.predSwizzle, cursor, state) ||
      !scSetComponentSource(&w, 1, 0, 0, w.predSwizzle, cursor, state))
    return 0;
  if (memory.type == kUavType) setUavFields(node, memory.index, n);
  guard(node);
  if (scLinkInstruction(cursor, state, nullptr, 0) != kScOk) return 0;
  setOperation(node, operation->code, operation->isSigned);
  if (!compareStore) return 1;
  return emitExchange(host, w, node, memory, words.exchange, kCompareStoreCode, value, cursor) ? 1 : 0;
}

int scLowerImmAtomic(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor) || !hasOperands(il)) return 0;
  const ScAtomicOperation* operation = scFindAtomicOperation(il->opcode);
  if (!operation) return 0;
  ScCompileState* state = il->state;
  const ScIlDestOperand& memory = il->dst[1];
  const bool counter = il->opcode == kScIl4ImmAtomicAlloc || il->opcode == kScIl4ImmAtomicConsume;
  const bool compareExchange = il->opcode == kScIl4ImmAtomicCmpExch;
  uint32_t address = 0, n = 1;
  Words words{};
  if (memory.type == kUavType) {
    if (!scUavRecord(state, memory.index)) return 0;
    if (!counter) {
      address = scNewTempRegisterId(state);
      n = scAddressComponentCount(il, kUavType, memory.index);
      if (n == 0) return 0;  // an undeclared UAV has no address to read
      if (!setUpAddress(host, il, memory, n, address, cursor)) return 0;
    }
    markUav(state, memory.index, !counter);
    words = {schw::kGmReduiInd, schw::kGmEx};
  } else if (memory.type == kSharedType) {
    address = scNewTempRegisterId(state);
    if (counter || !setUpAddress(host, il, memory, 1, address, cursor)) return 0;
    words = {schw::kSmReduiInd, schw::kSmEx};
  } else {
    return 0;  // no other register type is memory
  }
  uint32_t value = 0;
  if (compareExchange && !moveStoredValue(host, il, &value, cursor)) return 0;

  ScIlInstruction w = *il;
  w.dst[1] = ScIlDestOperand{};
  if (counter) {
    setSource(w, 0, registerOperand(kTypeNull, 0, 0));
    setSource(w, 1, registerOperand(kTypeNull, 0, 0));
    w.presence |= scPresenceSource(0) | scPresenceSource(1);
  } else {
    setSource(w, 0, registerOperand(kTypeTemp, address, 0));
    if (compareExchange) setSource(w, 2, registerOperand(kTypeTemp, value, 0));
  }
  w.predSwizzle &= 3;
  ScInstruction* node = *cursor;
  if (!scEmitBinary(host, &w, words.reduction, cursor)) return 0;
  if (memory.type == kUavType) setUavFields(node, memory.index, n);
  guard(node);
  setOperation(node, operation->code, operation->isSigned);
  if (!compareExchange) return 1;
  return emitExchange(host, w, node, memory, words.exchange, operation->code, value, cursor) ? 1 : 0;
}
