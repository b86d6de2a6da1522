// Resource queries. Sizes, element counts, sample counts and sample
// positions live in driver constant buffer 17; the queries load them and do
// the arithmetic the query needs (mip-level shifts, conversions). The
// buffer's layout is fixed on the first lookup of a compile from the
// declared views, UAVs and multisample views, and every element is placed
// through shaderbackend/driver_constants.h, which the writer of the buffer
// uses too.
#include "shaderbackend/lowering/resource_queries.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kMipPredicate = 3073;
constexpr uint32_t kFxtflControl = 1984;  // integer to float
constexpr uint8_t kLayoutFixed = 0x7;
constexpr uint8_t kSlotMarker = 8;
constexpr uint32_t kReturnFloat = 0, kReturnReciprocal = 1, kReturnUint = 2;

bool usable(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor) {
  return host && il && il->state && il->state->program && cursor && *cursor;
}

void setBit(uint32_t* bits, uint32_t index) { bits[index / 32] |= 1u << (index % 32); }
bool hasBit(const uint32_t* bits, uint32_t index) { return bits[index / 32] >> (index % 32) & 1; }

void fixLayout(ScCompileState* s) {
  if (s->driverConstantFlags & kLayoutFixed) return;
  s->driverConstants = {s->nextResourceSequence, s->uavBindingCounter, s->multisampleResources};
  s->driverConstantElements = scDriverConstantElements(s->driverConstants);
  s->nextSampleInfoSlot = 1;
  s->driverConstantFlags |= kLayoutFixed;
}

// A view (t#) the program declared, and its record.
const ScResourceRecord* declaredView(const ScCompileState* s, uint32_t index) {
  if (index >= kScResourceSlots || !hasBit(s->resourceSequenced, index)) return nullptr;
  const ScResourceRecord& r = s->resources[index];
  return r.sequence >= 0 ? &r : nullptr;
}
const ScUavRecord* declaredUav(const ScCompileState* s, uint32_t index) {
  if (index >= kScUavSlots) return nullptr;
  const ScUavRecord& u = s->uavs[index];
  return u.bindingIndex < s->uavBindingCounter ? &u : nullptr;
}

// Buffer 17 at `element`, read through `swizzle` (identity when null).
ScIlOperand driverConstant(uint32_t element, const uint32_t* swizzle = nullptr) {
  ScIlOperand o = registerOperand(kScTypeDriverConstants, element);
  o.index0 = kScDriverConstantBuffer;
  if (swizzle)
    for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = swizzle[c] & 3;
  return o;
}

// The bookkeeping of a query on resource operand `r`.
void noteUse(ScCompileState* s, const ScIlOperand& r, uint32_t* viewBits) {
  if (r.type == kScTypeUav) {
    s->uavUsed = uint8_t(s->uavUsed | 1u << (r.index & 7));
    return;
  }
  if (r.type != kScTypeView || r.index >= kScResourceSlots) return;
  if (r.index > s->highestResourceUsed) s->highestResourceUsed = r.index;
  setBit(s->resourcesUsed, r.index);
  setBit(viewBits, r.index);
}

// The components of a size the mip level divides, and those a reciprocal
// result inverts, by resource dimension.
uint32_t sizeMask(uint32_t dim) {
  switch (dim) {
    case 3: case 4: case 6: case 8: case 9: case 10: case 11: return 0x3;
    case 1: case 2: case 7: return 0x1;
    default: return 0x7;
  }
}
uint32_t reciprocalMask(uint32_t dim) {
  switch (dim) {
    case 3: case 6: case 8: case 11: return 0x3;
    case 1: case 2: case 7: return 0x1;
    default: return 0x7;
  }
}

struct Steps {
  ScHost* host;
  const ScIlInstruction* il;
  ScInstruction** cursor;

  ScIlInstruction make(uint32_t opcode, const ScIlDestOperand& d,
                       std::initializer_list<ScIlOperand> srcs) const {
    ScIlInstruction w = scratch(*il, d, srcs);
    w.opcode = opcode;
    return w;
  }
  bool mov(const ScIlDestOperand& d, const ScIlOperand& s) const {
    ScIlInstruction w = make(kScIl4Mov, d, {s});
    return scLowerMov(host, &w, cursor);
  }
  bool movImm(const ScIlDestOperand& d, uint32_t bits) const {
    ScIlInstruction w = make(kScIl4Mov, d, {immediateOperand(bits)});
    return scEmitMovImm(host, &w, cursor);
  }
  // A step guarded by predicate 3073 at x.
  static void guard(ScIlInstruction& w) {
    w.predFlags = uint8_t((w.predFlags & ~kScPredicateNegated) | kScPredicated);
    w.predReg = kMipPredicate;
    w.predSwizzle = 0;
  }
};

}  // namespace

uint32_t scDriverConstantSlot(ScHost*, const ScIlInstruction* il, uint32_t registerType,
                              uint32_t index, int lookup, int rasterizer) {
  if (!il || !il->state) return kScNone;
  ScCompileState* s = il->state;
  fixLayout(s);
  if (lookup) {
    if (registerType == kScTypeUav) {
      const ScUavRecord* u = declaredUav(s, index);
      return u ? scDriverUavElement(s->driverConstants, u->bindingIndex) : kScNone;
    }
    const ScResourceRecord* r = registerType == kScTypeView ? declaredView(s, index) : nullptr;
    return r ? scDriverViewElement(s->driverConstants, uint32_t(r->sequence)) : kScNone;
  }
  if (rasterizer) {
    s->rasterizerSampleInfo = kSlotMarker;
    return kScRasterizerSampleSlot;
  }
  if (registerType != kScTypeView || !declaredView(s, index)) return kScNone;
  ScResourceRecord& r = s->resources[index];
  if (!hasBit(s->sampleSlotAssigned, index)) {
    // The layout has one slot per declared multisample view; a query of
    // more views than that would place their slots past the buffer.
    if (s->nextSampleInfoSlot >= scDriverSampleInfoSlots(s->driverConstants)) return kScNone;
    r.sampleInfoSlot = int32_t(s->nextSampleInfoSlot++);
    setBit(s->sampleSlotAssigned, index);
  }
  return uint32_t(r.sampleInfoSlot);
}

int scLowerResinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* s = il->state;
  const ScIlOperand& mip = il->slot[0];
  const ScIlOperand& res = il->slot[1];
  uint32_t dim = 0;
  if (res.type == kScTypeView) {
    const ScResourceRecord* r = declaredView(s, res.index);
    if (!r) return 0;
    dim = r->dimension;
  } else if (res.type == kScTypeUav) {
    const ScUavRecord* u = declaredUav(s, res.index);
    if (!u) return 0;
    dim = u->kind;
  } else {
    return 0;
  }
  const uint32_t returnType = il->returnType();
  if (returnType > kReturnUint) return 0;
  const uint32_t b = scNewTempRegisterId(s), c = scNewTempRegisterId(s),
                 d = scNewTempRegisterId(s);
  noteUse(s, res, s->viewConstantsRead);
  // The lookup places a UAV behind the views already; nothing more is added.
  const uint32_t element = scDriverConstantSlot(host, il, res.type, res.index, 1, 0);
  if (element == kScNone) return 0;

  const Steps st{host, il, cursor};
  const uint32_t k = sizeMask(dim);
  const ScIlOperand mipX = broadcast(mip, 0);
  if (!st.movImm(tempDest(kTypeTemp, d, 0xF), 0) ||
      !st.mov(tempDest(kTypeTemp, b, 0xF), driverConstant(element)))
    return 0;
  if (isImmediate(mip) ? !st.movImm(tempDest(kTypeTemp, c, 1), immediateFor(mip, 0))
                       : !st.mov(tempDest(kTypeTemp, c, 1), mipX))
    return 0;
  ScIlInstruction count = st.make(kScIl4Mov, tempDest(kTypeTemp, d, 8), {tempOperand(b)});
  if (!scEmitFmov(host, &count, cursor)) return 0;
  // Predicate 3073.x: the mip level lies below the mip count.
  ScIlInstruction below = st.make(kScIl4Ult, tempDest(kTypePredicate, kMipPredicate, 1),
                                  {registerOperand(kTypeTemp, c, 0), registerOperand(kTypeTemp, d, 3)});
  if (!scLowerUlt(host, &below, cursor)) return 0;
  ScIlInstruction shift = st.make(kScIl4Ushr, tempDest(kTypeTemp, b, k),
                                  {tempOperand(b), registerOperand(kTypeTemp, c, 0)});
  ScIlInstruction atLeastOne = st.make(kScIl4Umax, tempDest(kTypeTemp, b, k),
                                       {tempOperand(b), immediateOperand(1)});
  ScIlInstruction sizes = st.make(kScIl4Mov, tempDest(kTypeTemp, d, 0xF), {tempOperand(b)});
  Steps::guard(shift), Steps::guard(atLeastOne), Steps::guard(sizes);
  if (!scLowerUshr(host, &shift, cursor) || !scLowerUmax(host, &atLeastOne, cursor) ||
      !scEmitFmov(host, &sizes, cursor))
    return 0;
  if (returnType != kReturnUint) {
    ScIlInstruction toFloat = st.make(kScIl4Mov, tempDest(kTypeTemp, d, 0xF),
                                      {tempOperand(d), immediateOperand(kFxtflControl)});
    if (!scEmitBinary(host, &toFloat, schw::kFxtfl, cursor)) return 0;
    if (returnType == kReturnReciprocal) {
      ScIlInstruction inverse =
          st.make(kScIl4Mov, tempDest(kTypeTemp, d, reciprocalMask(dim)), {tempOperand(d)});
      if (!scLowerRcp(host, &inverse, cursor)) return 0;
    }
  }
  ScIlOperand result = tempOperand(d);
  for (uint32_t i = 0; i < 4; ++i) result.swizzle[i] = res.swizzle[i] & 3;
  ScIlInstruction out = st.make(kScIl4Mov, il->dst[0], {result});
  return scLowerMov(host, &out, cursor);
}

int scLowerBufinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  ScCompileState* s = il->state;
  const ScIlOperand& res = il->slot[0];
  if (res.type != kScTypeView && res.type != kScTypeUav) return 0;
  const uint32_t element = scDriverConstantSlot(host, il, res.type, res.index, 1, 0);
  if (element == kScNone) return 0;
  noteUse(s, res, s->viewConstantsRead);
  const uint32_t b = scNewTempRegisterId(s);
  const Steps st{host, il, cursor};
  // The element count is in x; every written component receives it.
  return st.mov(tempDest(kTypeTemp, b, 0xF), driverConstant(element)) &&
         st.mov(il->dst[0], registerOperand(kTypeTemp, b, 0));
}

namespace {

// The sample-information slot of resource operand `r` (the rasterizer's
// for type 48), with the bookkeeping of a read; kScNone when it has none.
uint32_t sampleSlot(ScHost* host, ScIlInstruction* il, const ScIlOperand& r) {
  ScCompileState* s = il->state;
  if (r.type == kScTypeRasterizer) return scDriverConstantSlot(host, il, r.type, r.index, 0, 1);
  if (r.type != kScTypeView) return kScNone;
  const uint32_t slot = scDriverConstantSlot(host, il, r.type, r.index, 0, 0);
  if (slot != kScNone) noteUse(s, r, s->sampleInfoRead);
  return slot;
}

}  // namespace

int scLowerSampleinfo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  const ScIlOperand& res = il->slot[0];
  const uint32_t slot = sampleSlot(host, il, res);
  if (slot == kScNone) return 0;
  const uint32_t element = scDriverSampleInfoElement(il->state->driverConstants, slot);
  // x holds the count as a float, y as an integer; z reads as 0.
  uint32_t swizzle[4];
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t sel = res.swizzle[c] & 3;
    swizzle[c] = sel == 0 ? (il->returnType() == kReturnReciprocal ? 1 : 0) : 2;
  }
  const Steps st{host, il, cursor};
  return st.mov(il->dst[0], driverConstant(element, swizzle));
}

int scLowerSamplepos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(host, il, cursor)) return 0;
  const ScIlOperand& res = il->slot[0];
  const ScIlOperand& sample = il->slot[1];
  // An immediate index outside the eight positions of the slot is refused.
  if (isImmediate(sample) && immediateFor(sample, 0) >= kScDriverSamplePositions) return 0;
  const uint32_t slot = sampleSlot(host, il, res);
  if (slot == kScNone) return 0;
  const uint32_t base = scDriverSamplePositionElement(il->state->driverConstants, slot, 0);
  const Steps st{host, il, cursor};
  if (isImmediate(sample))
    return st.mov(il->dst[0], driverConstant(base + immediateFor(sample, 0), res.swizzle));
  // A register index reads position (index & 7), so it never leaves the slot's
  // eight elements; the base is added into the same temporary.
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction wrap = st.make(kScIl4And, tempDest(kTypeTemp, t, 1),
                                 {broadcast(sample, 0), immediateX(kScDriverSamplePositions - 1)});
  ScIlInstruction add = st.make(kScIl4Iadd, tempDest(kTypeTemp, t, 1),
                                {registerOperand(kTypeTemp, t, 0), immediateX(base)});
  ScIlInstruction load = st.make(kScIl4Mov, il->dst[0],
                                 {registerOperand(kTypeTemp, t, 0), immediateX(kScDriverConstantBuffer)});
  return scLowerAnd(host, &wrap, cursor) && scEmitIadd(host, &add, cursor) &&
         scEmitCldIo(host, &load, cursor);
}
