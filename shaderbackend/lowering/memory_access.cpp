// Typed, raw and structured loads and stores. UAVs are read and written by
// the indexed load and store words, which name the view and its components;
// group-shared memory is read and written one 32-bit word at a time at
// word addresses whose low 11 bits of offset travel in the instruction.
// Loads from shader-resource views go through the sample builder as SAMP_LDS.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/sampling.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kActiveLaneGuard = 6144;
constexpr uint32_t kUavType = 77, kSharedType = 78, kResourceType = 3, kSamplerType = 10;
constexpr uint32_t kSampLds = 0x80230f3c;
// Payload components of a view load: a raw view's byte address; a
// structured view's element index and byte offset.
constexpr uint32_t kRawViewCoordinates = 1, kStructuredViewCoordinates = 2;
// Word offsets the shared-memory words carry: 11 bits.
constexpr uint32_t kWordOffsetBits = 0x7FF;

struct Context {
  ScHost* host;
  const ScIlInstruction* il;
  ScInstruction** cursor;
  ScCompileState* state;

  uint32_t temp() const { return scNewTempRegisterId(state); }
  // A helper record of the instruction writing `dest` from `sources`.
  ScIlInstruction make(const ScIlDestOperand& dest, std::initializer_list<ScIlOperand> sources) const {
    return scratch(*il, dest, sources);
  }
  bool mov(const ScIlDestOperand& dest, const ScIlOperand& from) const {
    ScIlInstruction w = make(dest, {from});
    return scLowerMov(host, &w, cursor) != 0;
  }
  bool movImm(uint32_t t, uint32_t value) const {
    ScIlInstruction w = make(tempDest(kTypeTemp, t, 1), {immediateX(value)});
    return scEmitMovImm(host, &w, cursor) != 0;
  }
  // IADD without zero folding (IADDI for an immediate source 1).
  bool iadd(uint32_t t, uint32_t mask, const ScIlOperand& a, const ScIlOperand& b) const {
    if (mask == 0) return true;
    ScIlInstruction w = make(tempDest(kTypeTemp, t, mask), {a, b});
    return scEmitBinary(host, &w, isImmediate(b) ? schw::kIaddi : schw::kIadd, cursor) != 0;
  }
  bool ushr2(uint32_t t, uint32_t mask, const ScIlOperand& a) const {
    ScIlInstruction w = make(tempDest(kTypeTemp, t, mask), {a, immediateX(2)});
    return scLowerUshr(host, &w, cursor) != 0;
  }
};

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state && cursor && *cursor;
}

void guard(ScInstruction* node) { node->predicates[0] = ScGuard{kActiveLaneGuard, 1, 0}; }

// The view and component-mask nibbles, address mask and last component of
// a memory node.
void setMemoryFields(ScInstruction* node, uint32_t view, uint32_t mask, uint32_t addressMask,
                     uint32_t last) {
  node->componentFlags = uint8_t((view & 15) | (mask & 15) << 4);
  node->setAddressMask(addressMask);
  node->extraComponents = last;
  guard(node);
}

void markUav(ScCompileState* state, uint32_t u) {
  if (u < 8) state->uavUsed = uint8_t(state->uavUsed | 1u << u);
}
void markShared(ScCompileState* state, uint32_t g) {
  if (g < 32) state->sharedUsed |= 1u << g;
}

ScIlOperand viewImmediate(uint32_t view, uint32_t mask) {
  return immediateX(((view & 15) << 4 | (mask & 15)) << 10);
}

// The components the loads read: the view's selectors over the write mask.
uint32_t selectedMask(const ScIlOperand& view, uint32_t writeMask) {
  uint32_t mask = 0;
  for (uint32_t k = 0; k < 4; ++k)
    if (writeMask >> k & 1) mask |= 1u << (view.swizzle[k] & 3);
  return mask;
}
uint32_t highest(uint32_t mask) {
  uint32_t h = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) h = c;
  return h;
}
uint32_t lowest(uint32_t mask) {
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) return c;
  return 0;
}
uint32_t upTo(uint32_t c) { return (1u << (c + 1)) - 1; }
// The mask of components j..e.
uint32_t span(uint32_t j, uint32_t e) { return upTo(e) & ~((1u << j) - 1); }

// The immediate (0, 1, 2, 3): component k adds k.
ScIlOperand componentOffsets() {
  ScIlOperand o = immediateOperand(0);
  for (uint32_t c = 0; c < 4; ++c) o.imm[c] = c;
  return o;
}

// An address component count of a declared UAV; 0 for an undeclared or
// out-of-table one.
uint32_t uavAddressComponents(const ScIlInstruction* il, uint32_t u) {
  return scUavRecord(il->state, u) ? scAddressComponentCount(il, kUavType, u) : 0;
}

// The word offset d of a region base in shared memory: the part above the
// 11 bits is added to the addresses in `t` (components `mask`), the rest is
// returned for the instructions to carry.
bool splitBase(const Context& x, uint32_t t, uint32_t mask, uint32_t words, uint32_t* offset) {
  *offset = words & kWordOffsetBits;
  if (words <= kWordOffsetBits) return true;
  return x.iadd(t, mask, tempOperand(t), immediateOperand(words & ~kWordOffsetBits));
}

// One SM_RD_IND per component of `mask`, each into that component of t at
// the word address it holds.
bool readWords(const Context& x, uint32_t t, uint32_t mask, uint32_t offset) {
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(mask >> k & 1)) continue;
    ScInstruction* node = *x.cursor;
    ScIlInstruction w = x.make(tempDest(kTypeTemp, t, 1u << k),
                               {tempOperand(t), immediateX(scSharedWordOffset(offset))});
    if (!scEmitBinary(x.host, &w, schw::kSmRdInd, x.cursor)) return false;
    node->extraComponents = 0;
    guard(node);
  }
  return true;
}

// One SM_WR_IND per written component: the value from `value`, at the word
// address in `addresses`.
bool writeWords(const Context& x, uint32_t value, uint32_t addresses, uint32_t mask,
                uint32_t offset) {
  for (uint32_t v = 0; v < 4; ++v) {
    if (!(mask >> v & 1)) continue;
    ScInstruction* node = *x.cursor;
    ScIlInstruction w = x.make(tempDest(kTypeNull, 0, 1u << v),
                               {tempOperand(value), tempOperand(addresses),
                                immediateX(scSharedWordOffset(offset))});
    if (!scEmitTernary(x.host, &w, schw::kSmWrInd, x.cursor)) return false;
    node->extraComponents = 0;
    guard(node);
  }
  return true;
}

// The destination := t read through the memory operand's selectors.
bool deliver(const Context& x, uint32_t t, const ScIlOperand& memory) {
  ScIlOperand from = tempOperand(t);
  for (uint32_t c = 0; c < 4; ++c) from.swizzle[c] = memory.swizzle[c] & 3;
  return x.mov(x.il->dst[0], from);
}

// t.mask := the byte address (its x) / 4 + (0, 1, 2, 3): the word of each
// component before the region's base.
bool rawWords(const Context& x, uint32_t t, uint32_t mask, const ScIlOperand& address) {
  return x.ushr2(t, mask, broadcast(address, 0)) &&
         x.iadd(t, mask, tempOperand(t), componentOffsets());
}

// d.mask := element index x stride / 4 + byte offset / 4, the stride moved
// into s.x first; an immediate offset is divided here, a register offset
// read shifted right by two.
bool structuredWords(const Context& x, uint32_t d, uint32_t mask, uint32_t s, uint32_t stride,
                     const ScIlOperand& index, const ScIlOperand& offset) {
  if (!x.movImm(s, stride >> 2)) return false;
  ScIlOperand words = offset;
  if (isImmediate(words)) {
    for (uint32_t& v : words.imm) v >>= 2;
  } else {
    words.srcShift = -2;
  }
  ScIlInstruction m = x.make(tempDest(kTypeTemp, d, mask),
                             {registerOperand(kTypeTemp, s, 0), index, words});
  return scLowerUmad(x.host, &m, x.cursor) != 0;
}

// A memory node built by hand: the word, sources 0 and 1 of `w` at
// component 0, the fields, and a fresh node behind it.
ScInstruction* emitMemoryNode(const Context& x, const ScIlInstruction& w, uint32_t word) {
  ScInstruction* node = *x.cursor;
  scBeginComponentInstruction(&w, word, x.cursor);
  if (!scSetComponentSource(&w, 0, 0, 0, w.predSwizzle, x.cursor, x.state) ||
      !scSetComponentSource(&w, 1, 0, 0, w.predSwizzle, x.cursor, x.state))
    return nullptr;
  return node;
}
bool linkNode(const Context& x) { return scLinkInstruction(x.cursor, x.state, nullptr, 0) == kScOk; }

// A view the program declared (raw, structured or typed); a dynamically
// indexed one is taken as it comes.
bool declaredView(const ScCompileState* state, const ScIlOperand& view) {
  if (view.flags & kScIlOperandRelative) return true;
  if (view.index >= kScResourceSlots) return false;
  const ScResourceRecord& r = state->resources[view.index];
  return r.kind != 0 || r.dimension != 0;
}

// A load from a shader-resource view through the sample builder: `w` holds
// the coordinates in operand 0 and the view in operand 1; sampler 0 carries
// the view's selectors as the result swizzle.
bool loadFromView(const Context& x, ScIlInstruction& w, uint32_t coordinates) {
  ScIlOperand sampler = registerOperand(kSamplerType, 0);
  for (uint32_t c = 0; c < 4; ++c) sampler.swizzle[c] = w.slot[1].swizzle[c];
  putSource(w, 2, sampler);
  w.opcode = kSampLds;
  return scBuildSampleInstruction(x.host, &w, x.il, x.cursor, coordinates) != 0;
}

// How a raw or structured access reaches a UAV: the indexed word, the
// address it reads, and the node's address mask and last component.
struct UavAccess {
  uint32_t word;
  ScIlOperand address;
  uint32_t addressMask, last;
};

// A UAV load: the indexed word into a temporary, read back through the
// view's selectors. `mask` is the components the word returns.
bool finishUavLoad(const Context& x, const ScIlOperand& memory, uint32_t mask, const UavAccess& a) {
  const uint32_t t = x.temp();
  ScInstruction* node = *x.cursor;
  ScIlInstruction w = x.make(tempDest(kTypeTemp, t, 1), {a.address, viewImmediate(memory.index, mask)});
  if (!scEmitBinary(x.host, &w, a.word, x.cursor)) return false;
  setMemoryFields(node, memory.index, mask, a.addressMask, a.last);
  if (!deliver(x, t, memory)) return false;
  markUav(x.state, memory.index);
  return true;
}

// A group-shared load: components `mask` of t hold their word addresses
// before the region's base; the base is added, each word read into its
// component, and the result read back through the memory's selectors.
bool finishSharedLoad(const Context& x, const ScIlOperand& memory, const ScSharedMemoryRecord& region,
                      uint32_t t, uint32_t mask) {
  uint32_t offset = 0;
  if (!splitBase(x, t, mask, region.base >> 2, &offset) || !readWords(x, t, mask, offset) ||
      !deliver(x, t, memory))
    return false;
  markShared(x.state, memory.index);
  return true;
}

// A UAV store: the node of `w` (null destination, the two sources in
// place) with the written components named.
bool finishUavStore(const Context& x, ScIlInstruction& w, const ScIlDestOperand& memory,
                    uint32_t word, uint32_t addressMask, uint32_t last) {
  w.predSwizzle &= 3;
  ScInstruction* node = emitMemoryNode(x, w, word);
  if (!node) return false;
  setMemoryFields(node, memory.index, memory.writeMask & 0xF, addressMask, last);
  if (!linkNode(x)) return false;
  markUav(x.state, memory.index);
  return true;
}

// A group-shared store: the written components of `value` to the word
// addresses in `addresses`, which lack the region's base.
bool finishSharedStore(const Context& x, const ScIlDestOperand& memory,
                       const ScSharedMemoryRecord& region, uint32_t value, uint32_t addresses) {
  const uint32_t written = memory.writeMask & 0xF;
  uint32_t offset = 0;
  if (!splitBase(x, addresses, written, region.base >> 2, &offset) ||
      !writeWords(x, value, addresses, written, offset))
    return false;
  markShared(x.state, memory.index);
  return true;
}

// A declared group-shared region, or null.
const ScSharedMemoryRecord* declaredRegion(ScCompileState* state, uint32_t g) {
  const ScSharedMemoryRecord* region = scSharedRegion(state, g);
  return region && region->kind != 0 ? region : nullptr;
}

}  // namespace

uint32_t scBuildStructuredAddress(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return kScNone;
  const Context x{host, il, cursor, il->state};
  const uint32_t t = x.temp();
  if (!x.mov(tempDest(kTypeTemp, t, 1), broadcast(il->slot[0], 0)) ||
      !x.mov(tempDest(kTypeTemp, t, 2), broadcast(il->slot[1], 0)))
    return kScNone;
  return t;
}

int scLowerLdUavTyped(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const ScIlOperand& view = il->slot[1];
  const uint32_t n = uavAddressComponents(il, view.index);
  if (n == 0) return 0;  // not a declared UAV
  const uint32_t mask = selectedMask(view, il->dst[0].writeMask & 0xF);
  const uint32_t a = x.temp(), b = x.temp();
  if (!x.mov(tempDest(kTypeTemp, a, upTo(n - 1)), il->slot[0])) return 0;
  ScInstruction* node = *cursor;
  ScIlInstruction w = x.make(tempDest(kTypeTemp, b, 1),
                             {registerOperand(kTypeTemp, a, 0), viewImmediate(view.index, mask)});
  if (!scEmitBinary(host, &w, schw::kLdtInd, cursor)) return 0;
  const uint32_t last = highest(mask) > n - 1 ? highest(mask) : n - 1;
  setMemoryFields(node, view.index, mask, upTo(n - 1), last);
  if (!deliver(x, b, view)) return 0;
  markUav(x.state, view.index);
  return 1;
}

int scLowerStUavTyped(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const uint32_t u = il->dst[0].index, written = il->dst[0].writeMask & 0xF;
  const uint32_t n = uavAddressComponents(il, u);
  if (n == 0) return 0;
  const uint32_t a = x.temp(), b = x.temp();
  if (!x.mov(tempDest(kTypeTemp, b, upTo(n - 1)), il->slot[0]) ||
      !x.mov(tempDest(kTypeTemp, a, written), il->slot[1]))
    return 0;
  ScIlInstruction w = x.make(tempDest(kTypeNull, 0, 1), {tempOperand(b), tempOperand(a)});
  w.predSwizzle &= 3;
  ScInstruction* node = emitMemoryNode(x, w, schw::kSttInd);
  if (!node) return 0;
  const uint32_t last = highest(written) > n - 1 ? highest(written) : n - 1;
  setMemoryFields(node, u, written, upTo(n - 1), last);
  if (!linkNode(x)) return 0;
  markUav(x.state, u);
  return 1;
}

int scLowerLdRaw(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const ScIlOperand& memory = il->slot[1];
  const uint32_t selected = selectedMask(memory, il->dst[0].writeMask & 0xF);
  const uint32_t e = highest(selected);
  if (memory.type == kUavType) {
    if (!scUavRecord(x.state, memory.index)) return 0;
    const uint32_t mask = upTo(e);
    return finishUavLoad(x, memory, mask, {schw::kLdrInd, il->slot[0], 1, mask ? 3u : 0u}) ? 1 : 0;
  }
  if (memory.type == kSharedType) {
    const ScSharedMemoryRecord* region = declaredRegion(x.state, memory.index);
    if (!region) return 0;
    const uint32_t m = span(lowest(selected), e), b = x.temp();
    if (!rawWords(x, b, m, il->slot[0]) || !finishSharedLoad(x, memory, *region, b, m))
      return 0;
    return 1;
  }
  if (memory.type == kResourceType) {
    if (!declaredView(x.state, memory)) return 0;
    ScIlInstruction w = *il;
    return loadFromView(x, w, kRawViewCoordinates) ? 1 : 0;
  }
  return 0;
}

int scLowerLdStruct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const ScIlOperand& memory = il->slot[2];
  const uint32_t selected = selectedMask(memory, il->dst[0].writeMask & 0xF);
  const uint32_t e = highest(selected);
  if (memory.type == kUavType) {
    if (!scUavRecord(x.state, memory.index)) return 0;
    const uint32_t t = scBuildStructuredAddress(host, il, cursor);
    if (t == kScNone) return 0;
    return finishUavLoad(x, memory, upTo(e), {schw::kLdsInd, tempOperand(t), 3, e == 0 ? 1 : e})
               ? 1
               : 0;
  }
  if (memory.type == kSharedType) {
    const ScSharedMemoryRecord* region = declaredRegion(x.state, memory.index);
    if (!region) return 0;
    const uint32_t m = span(lowest(selected), e);
    const uint32_t s = x.temp(), d = x.temp(), o = x.temp();
    if (!structuredWords(x, d, m, s, region->stride, broadcast(il->slot[0], 0),
                         broadcast(il->slot[1], 0)) ||
        !x.iadd(o, m, tempOperand(d), componentOffsets()) ||
        !finishSharedLoad(x, memory, *region, o, m))
      return 0;
    return 1;
  }
  if (memory.type == kResourceType) {
    if (!declaredView(x.state, memory)) return 0;
    const uint32_t t = scBuildStructuredAddress(host, il, cursor);
    if (t == kScNone) return 0;
    // The payload: x the element index, y the byte offset.
    ScIlOperand address = tempOperand(t);
    address.swizzle[2] = address.swizzle[3] = 0;
    ScIlInstruction w = *il;
    setSource(w, 0, address);
    putSource(w, 1, memory, il, 2);
    return loadFromView(x, w, kStructuredViewCoordinates) ? 1 : 0;
  }
  return 0;
}

int scLowerStRaw(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const ScIlDestOperand& memory = il->dst[0];
  const uint32_t written = memory.writeMask & 0xF, h = highest(written);
  if (memory.type == kUavType) {
    if (!scUavRecord(x.state, memory.index)) return 0;
    const uint32_t d = x.temp();
    if (!x.mov(tempDest(kTypeTemp, d, written), il->slot[1])) return 0;
    ScIlInstruction w = x.make(tempDest(kTypeNull, 0, 1), {il->slot[0], tempOperand(d)});
    return finishUavStore(x, w, memory, schw::kStrInd, 1, h) ? 1 : 0;
  }
  if (memory.type == kSharedType) {
    const ScSharedMemoryRecord* region = declaredRegion(x.state, memory.index);
    if (!region) return 0;
    const uint32_t t1 = x.temp(), t2 = x.temp();
    if (!x.mov(tempDest(kTypeTemp, t1, written), il->slot[1]) ||
        !rawWords(x, t2, written, il->slot[0]) || !finishSharedStore(x, memory, *region, t1, t2))
      return 0;
    return 1;
  }
  return 0;
}

int scLowerStStruct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  const Context x{host, il, cursor, il->state};
  const ScIlDestOperand& memory = il->dst[0];
  const uint32_t written = memory.writeMask & 0xF, h = highest(written);
  if (memory.type == kUavType) {
    if (!scUavRecord(x.state, memory.index)) return 0;
    const uint32_t d = scBuildStructuredAddress(host, il, cursor);
    if (d == kScNone) return 0;
    // The node reads the value's components in order from x: a value whose
    // selectors move a written component is moved into place first.
    ScIlOperand value = il->slot[2];
    bool moves = false;
    for (uint32_t k = 0; k < 4; ++k)
      if ((written >> k & 1) && (value.swizzle[k] & 3) != k) moves = true;
    if (moves) {
      const uint32_t v = x.temp();
      if (!x.mov(tempDest(kTypeTemp, v, written), value)) return 0;
      value = tempOperand(v);
    }
    ScIlInstruction w = x.make(tempDest(kTypeNull, 0, 1), {tempOperand(d), value});
    if (!moves) {
      w.slot[scIlIndexAddressSlot(1)] = il->slot[scIlIndexAddressSlot(2)];
      w.slot[scIlIndex0AddressSlot(1)] = il->slot[scIlIndex0AddressSlot(2)];
      w.slot[1].flags = value.flags;
    }
    return finishUavStore(x, w, memory, schw::kStsInd, 3, h == 0 ? 1 : h) ? 1 : 0;
  }
  if (memory.type == kSharedType) {
    const ScSharedMemoryRecord* region = declaredRegion(x.state, memory.index);
    if (!region) return 0;
    const uint32_t t1 = x.temp(), t2 = x.temp(), o = x.temp();
    if (!x.mov(tempDest(kTypeTemp, t1, written), il->slot[2]) ||
        !structuredWords(x, o, written, t2, region->stride, broadcast(il->slot[0], 0),
                         broadcast(il->slot[1], 0)) ||
        !x.iadd(o, written & ~1u, tempOperand(o), componentOffsets()) ||
        !finishSharedStore(x, memory, *region, t1, o))
      return 0;
    return 1;
  }
  return 0;
}
