// The SM4/SM5 texture-read handlers: each copies its instruction, puts the
// operands into the sample builder's layout (coordinates, resource, sampler
// with the result swizzle, extra operands), stores the sampling word of its
// row and lets the builder do the rest. The gathers with programmable
// offsets first pack the offsets into one component with BFI; the
// multisample load reads its sample index from the address's w.
#include "shaderbackend/lowering/sample_handlers.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/lowering/bit_ops.h"
#include "shaderbackend/lowering/sampling.h"
#include "shaderbackend/regalloc/values.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

using A = ScSampleArrangement;

constexpr uint32_t kTypeView = 3, kTypeSampler = 10;
// Immediate-slot masks of the rows.
constexpr uint8_t kNone = 0, k0123 = 0xF, k012 = 0x7, k034 = 0x19, k03 = 0x9, k02 = 0x5;

constexpr ScSampleHandlerRow kRows[] = {
    {0xc5, "sample", 0x80230f00, k0123, A::kCommon},
    {0xc6, "sample_c", 0x80230f14, kNone, A::kCommon},
    {0x6c, "sample_c", 0x80230f14, kNone, A::kCommon},
    {0xc7, "sample_c_lz", 0x80230f18, kNone, A::kCommon},
    // The lod may stay immediate: the builder then picks the immediate-lod form.
    {0xc8, "sample_l", 0x80230f08, k012, A::kCommon},
    {0xca, "sample_b", 0x80230f04, kNone, A::kCommon},
    {0xc9, "sample_d", 0x80230f0c, k034, A::kCommon},
    {0x293, "sample_c_d", 0x80230f58, kNone, A::kCommon},
    {0x291, "sample_c_l", 0x80230f20, kNone, A::kCommon},
    {0x292, "sample_c_b", 0x80230f1c, kNone, A::kCommon},
    {0xec, "lod", 0x80230f28, kNone, A::kCommon},
    {0xed, "gather4", 0x80230f80, k0123, A::kGather},
    {0xfe, "gather4_c", 0x80230f90, kNone, A::kGather},
    {0xff, "gather4_po", 0x80230fa0, kNone, A::kGatherOffsets},
    {0x100, "gather4_po_c", 0x80230fb0, kNone, A::kGatherOffsetsCompare},
    {0xad, "ld", 0x80230f10, kNone, A::kLoad},
    {0xae, "ld_ms", 0x80230f24, kNone, A::kMultisampleLoad},
    {0xf0, "filt4_po_w", kScSampFilter4, k03, A::kCommon},
    {0x73, "tex_flt4_po_w", kScSampFilter4, k02, A::kFilterSm3},
};

void setSwizzle(ScIlOperand& o, const uint32_t (&from)[4]) {
  for (uint32_t i = 0; i < 4; ++i) o.swizzle[i] = from[i];
}

bool immediatesToTemps(ScHost* host, ScIlInstruction& w, uint8_t slots, ScInstruction** cursor) {
  for (uint32_t i = 0; i < 5; ++i)
    if ((slots >> i & 1) && w.hasSource(i) && !scImmediateToTemp(host, &w, i, cursor)) return false;
  return true;
}

// The declared or, for a dynamically indexed resource that carries one, the
// instruction's own dimension of the resource in operand `slot`.
uint32_t dimensionOf(const ScIlInstruction& il, uint32_t slot) {
  const ScIlOperand& r = il.slot[slot];
  if ((r.flags & kScIlOperandRelative) && il.hasResourceDimension()) return il.resourceDimension();
  return r.index < kScResourceSlots ? il.state->resources[r.index].dimension : 0;
}

// How many offsets gather4_po_c packs for a resource dimension.
uint32_t packedOffsets(uint32_t dimension) {
  switch (dimension) {
    case 1: case 2: case 7: case 12: return 0;
    case 5: case 6: case 9: case 10: return 3;
    default: return 2;
  }
}

// One BFI: component s of `reg` = `insert` placed at bit `offset`, 8 bits
// wide, over `base`.
bool insertByte(ScHost* host, const ScIlInstruction& il, const ScIlOperand& reg, uint32_t s,
                uint32_t offset, const ScIlOperand& insert, const ScIlOperand& base,
                ScInstruction** cursor) {
  ScIlInstruction bfi = scratch(il, tempDest(reg.type, reg.index, 1u << s),
                                {immediateOperand(8), immediateOperand(offset), insert});
  putSource(bfi, 3, base);
  return scLowerBfi(host, &bfi, cursor) != 0;
}

// Packs the offsets of a gather4_po(_c) (operand 1) into component x of a
// fresh temporary: bits 0-7 the x offset, 8-15 the y offset and, for three,
// 16-23 the z offset. The program's own offset register is only read, so
// later code that reads it sees its offsets; an immediate offset operand is
// first moved into a temporary. The packed operand is returned.
bool packOffsets(ScHost* host, ScIlInstruction& w, uint32_t count, ScInstruction** cursor,
                 ScIlOperand* packed) {
  if (count == 0) {
    *packed = w.slot[1];
    return true;
  }
  if (isImmediate(w.slot[1])) {
    const uint32_t marks = w.slot[1].usageMarks;
    w.slot[1].usageMarks = marks & ~1u;
    if (!scImmediateToTemp(host, &w, 1, cursor)) return false;
    w.slot[1].usageMarks = marks;
  }
  ScIlOperand off = w.slot[1];
  off.modifier = 0;
  auto through = [&](uint32_t selectorOf) {
    ScIlOperand o = broadcast(off, selectorOf);
    o.modifier = 0;
    return o;
  };
  const ScIlOperand into = registerOperand(kTypeTemp, scNewTempRegisterId(w.state), 0);
  if (!insertByte(host, w, into, 0, 8, through(1), through(0), cursor)) return false;
  if (count == 3 && !insertByte(host, w, into, 0, 16, through(2), into, cursor)) return false;
  *packed = into;
  return true;
}

int lowerGatherOffsets(ScHost* host, const ScIlInstruction* il, const ScSampleHandlerRow& row,
                       ScInstruction** cursor) {
  // Token order: address, offset, resource, sampler[, reference].
  ScIlInstruction w = *il;
  const uint32_t count =
      row.arrangement == A::kGatherOffsets ? 2 : packedOffsets(dimensionOf(*il, 2));
  ScIlOperand packed{};
  if (!packOffsets(host, w, count, cursor, &packed)) return 0;
  ScIlInstruction b = w;
  ScIlOperand resource = il->slot[2], sampler = il->slot[3];
  setSwizzle(resource, il->slot[3].swizzle);  // the gathered channel
  setSwizzle(sampler, il->slot[2].swizzle);   // the result swizzle
  putSource(b, 1, resource, il, 2);
  putSource(b, 2, sampler, il, 3);
  packed.modifier = 0;
  putSource(b, 3, packed, &w, 1);
  b.opcode = row.hwOpcode;
  return scBuildSampleInstruction(host, &b, il, cursor, 0);
}

int lowerByRow(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!host || !il || !il->state || !il->state->program || !cursor || !*cursor) return 0;
  const ScSampleHandlerRow* row = scFindSampleHandlerRow(il->opcode);
  if (!row) return 0;
  if (row->arrangement == A::kGatherOffsets || row->arrangement == A::kGatherOffsetsCompare)
    return lowerGatherOffsets(host, il, *row, cursor);
  ScIlInstruction w = *il;
  if (!immediatesToTemps(host, w, row->immediateSlots, cursor)) return 0;
  ScIlOperand& resource = w.slot[1];
  switch (row->arrangement) {
    case A::kCommon:
      // The four-sample filter samples a view through a sampler; the handler
      // refuses other operands too when it is reached without its check.
      if (row->ilOpcode == 0xf0 && !scCheckFilt4PoW(host, &w)) return 0;
      setSwizzle(w.slot[2], resource.swizzle);
      break;
    case A::kGather: {
      const ScIlOperand sampler = w.slot[2];
      setSwizzle(w.slot[2], resource.swizzle);
      setSwizzle(resource, sampler.swizzle);
      break;
    }
    case A::kLoad:
      putSource(w, 2, registerOperand(kTypeSampler, 0));
      setSwizzle(w.slot[2], resource.swizzle);
      break;
    case A::kMultisampleLoad: {
      // The sample index is the address's w. The token's sample-index
      // operand is not read; operand 2 becomes sampler 0, as for ld, so
      // that it never names a sampler or a dynamic sampler index.
      ScIlOperand index = w.slot[0];
      const uint32_t sel = index.swizzle[3];
      for (uint32_t& c : index.swizzle) c = sel;
      putSource(w, 3, index, il, 0);
      putSource(w, 2, registerOperand(kTypeSampler, 0));
      setSwizzle(w.slot[2], resource.swizzle);
      break;
    }
    case A::kFilterSm3: {
      // Operands: coordinates, sampler register, extra. The sampler register
      // is the resource and names the sampler; its swizzle is the result's.
      if (!scCheckTexFlt4PoW(host, &w)) return 0;
      putSource(w, 3, w.slot[2], &w, 2);
      ScIlOperand sampler = registerOperand(kTypeSampler, resource.index);
      setSwizzle(sampler, resource.swizzle);
      putSource(w, 2, sampler);
      break;
    }
    default:
      return 0;
  }
  w.opcode = row->hwOpcode;
  if (row->arrangement != A::kMultisampleLoad) return scBuildSampleInstruction(host, &w, il, cursor, 0);
  ScProgram* p = il->state->program;
  p->flagByte = uint8_t(p->flagByte | kScProgramMultisampleLoad);
  const int ok = scBuildSampleInstruction(host, &w, il, cursor, 0);
  p->flagByte = uint8_t(p->flagByte & ~kScProgramMultisampleLoad);
  il->state->shaderInfo |= kScShaderInfoMultisampleLoad;
  return ok;
}

}  // namespace

int scCheckFilt4PoW(ScHost*, ScIlInstruction* il) {
  return il && il->slot[1].type == kTypeView && il->slot[2].type == kTypeSampler;
}
int scCheckTexFlt4PoW(ScHost*, ScIlInstruction* il) {
  return il && il->slot[1].type == kTypeSampler;
}

const ScSampleHandlerRow* scSampleHandlerTable(uint32_t* count) {
  if (count) *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

const ScSampleHandlerRow* scFindSampleHandlerRow(uint32_t ilOpcode) {
  for (const ScSampleHandlerRow& r : kRows)
    if (r.ilOpcode == ilOpcode) return &r;
  return nullptr;
}

#define SC_DEFINE_SAMPLE_HANDLER(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) { \
    return lowerByRow(host, il, cursor); \
  }
SC_SAMPLE_HANDLER_SLOTS(SC_DEFINE_SAMPLE_HANDLER)
#undef SC_DEFINE_SAMPLE_HANDLER
