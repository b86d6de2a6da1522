// The sample instruction builder: every texture read through the sampling
// unit ends here. It fixes up the coordinates, picks the final sampling
// variant, packs the payload into one to three vector registers, emits the
// sampling node with its texture fields and the SAMP_EX companions the
// payload or dynamic indices need, moves the result when the hardware
// cannot write the destination directly, and records the resources, views
// and samplers the program reads. Any step that fails fails the build (a
// node that could not be had also raises the compile's out-of-memory flag).
#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/resource_queries.h"
#include "shaderbackend/lowering/sampling.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kSamp = 0x80230f00, kSampB = 0x80230f04, kSampL = 0x80230f08,
                   kSampG = 0x80230f0c, kSampLd = 0x80230f10, kSampC = 0x80230f14,
                   kSampCLz = 0x80230f18, kSampCB = 0x80230f1c, kSampCL = 0x80230f20,
                   kSampLd2dms = 0x80230f24, kSampLod = 0x80230f28, kSampleLz = 0x80230f2c,
                   kSampLImm = 0x80230f30, kSampLdImm = 0x80230f34, kSampLd2dmsImm = 0x80230f38,
                   kSampLds = 0x80230f3c, kSampFlt4 = 0x80230f40, kSampCD = 0x80230f58,
                   kSampGth4 = 0x80230f80, kSampGth4C = 0x80230f90, kSampGth4Po = 0x80230fa0,
                   kSampGth4PoC = 0x80230fb0, kSampEx = 0x80260ff0;

// These are compared with the incoming record's opcode, while the work record already carries a
// sampling code word such as kSampG.
constexpr uint32_t kIlSampleD = 0xc9, kIlSampleCD = 0x293;
constexpr uint32_t kTypeInput = 1, kTypeConstant = 2, kTypeTexCoord = 3, kTypeSm3Sampler = 10;
constexpr uint32_t kChip17 = 17;
constexpr uint32_t kDimBuffer = 1, kDimCubeArray = 10, kDimSized = 11;
// Bit 9 says that an immediate is present and its 13 bits start at bit 10, so the field covers
// bits 9 to 22. That is the mask 0x7FFE00 cleared before run() stores a new value.
constexpr uint32_t kImmediatePresent = 1u << 9, kImmediateShift = 10;
// The most payload components three registers hold.
constexpr uint32_t kMaxPayload = 12;
// How far the coordinate-copy cache looks for other writes to its temporary.
constexpr uint32_t kCacheWalkLimit = 4096;

using Form = ScSamplePayloadForm;
// A code word without a row here gets a payload count of 0, and run() then fails the build. A new
// sampling variant therefore needs a row as well as a case in Builder::extra when its form adds
// components.
constexpr ScSamplePayloadRow kPayloadRows[] = {
    {kSamp, Form::kCoordinates},         {kSampLod, Form::kCoordinates},
    {kSampleLz, Form::kCoordinates},     {kSampGth4, Form::kCoordinates},
    {kScSampGather2, Form::kCoordinates}, {kSampLImm, Form::kCoordinates},
    {kSampLdImm, Form::kCoordinates},    {kSampLd2dmsImm, Form::kCoordinates},
    {kSampLds, Form::kCoordinates},      {kSampB, Form::kPlusOne},
    {kSampC, Form::kPlusOne},            {kSampCLz, Form::kPlusOne},
    {kSampLd2dms, Form::kPlusOne},       {kSampFlt4, Form::kPlusOne},
    {kSampGth4C, Form::kPlusOne},        {kSampGth4Po, Form::kPlusOne},
    {kSampL, Form::kPlusOneUnlessBuffer}, {kSampLd, Form::kPlusOneUnlessBuffer},
    {kSampCB, Form::kPlusTwo},           {kSampCL, Form::kPlusTwo},
    {kSampGth4PoC, Form::kPlusTwo},      {kSampG, Form::kGradients},
    {kSampCD, Form::kGradientsCompare},  {kScSampFilter4, Form::kFilter},
};

// Indexed by resource dimension. An array layer counts as a coordinate: dimension 8 has 3, two for
// the position and one for the layer.
constexpr uint8_t kCoordinatesByDimension[14] = {4, 1, 1, 2, 2, 3, 3, 2, 3, 3, 4, 2, 1, 2};

uint32_t majorOf(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }
bool isPixel(const ScCompileState* s) { return (s->versionWord >> 16) == kScProgramPixel; }
// The layer of an array has no derivative, which is why the gradient payloads of these dimensions
// are two components shorter.
bool isArray(uint32_t dim) { return dim == 7 || dim == 8 || dim == 10; }
// For gathers, run() also encodes the channel taken from the resource operand's first selector;
// other code words get channel 0.
bool isGatherWord(uint32_t op) { return scOpLow(op) >= 0x0F80 && scOpLow(op) <= 0x0FE0; }
// The loads read no sampler: their sampler operand is a placeholder.
bool isLoadWord(uint32_t op) {
  return op == kSampLd || op == kSampLdImm || op == kSampLd2dms || op == kSampLd2dmsImm ||
         op == kSampLds;
}
// The dimension a coordinate count follows: group-shared memory by its
// declared kind, everything else as the resource dimension lookup gives it.
uint32_t countingDimension(const ScIlInstruction* b) {
  const ScCompileState* s = b->state;
  const ScIlOperand& r = b->slot[1];
  // A group-shared index past the declared table yields dimension 0, which counts as 4
  // coordinates. A dynamically indexed operand goes through the general lookup instead.
  if (r.type == kScTypeSharedMemory && !(b->modeBits & kScModeDynamicResource))
    return s->sharedMemory && r.index < s->sharedMemoryCapacity
               ? s->sharedMemory[uint64_t(r.index) * kScSharedMemoryEntry]
               : 0;
  return scSampleResourceDimension(b);
}

// Used when the caller passes no count. From major version 4 on the resource dimension decides;
// below that the declared sampler type does, and an undeclared or out-of-range sampler falls back
// to 4.
uint32_t defaultCoordinates(const ScIlInstruction* b) {
  const ScCompileState* s = b->state;
  if (majorOf(s) > 3) {
    const uint32_t dim = countingDimension(b);
    return dim < 14 ? kCoordinatesByDimension[dim] : 4;
  }
  const uint32_t idx = b->slot[2].index;
  const uint32_t type = idx < kScSm3Samplers ? s->samplerTypes[idx] : 0;
  return type == 2 || type == 5 ? 2 : type == 3 || type == 4 ? 3 : 4;
}

// Only the first c selectors matter, so .xyxx passes for two coordinates and fails for three. A
// count outside 1 to 4 is never an identity.
bool identityOver(const uint32_t (&swizzle)[4], uint32_t c) {
  if (c < 1 || c > 4) return false;
  for (uint32_t i = 0; i < c; ++i)
    if ((swizzle[i] & 3) != i) return false;
  return true;
}
bool identity(const ScIlOperand& o) { return identityOver(o.swizzle, 4); }

// A set bit, then a clear bit, then a set bit above it.
bool hasGap(uint32_t mask) {
  // Shifting out the low clear bits leaves a run of ones exactly when there is no gap: 0b0110
  // becomes 3 and 3 & 4 is 0, while 0b1011 gives 11 & 12 = 8. The zero test must come first, or
  // the shift loop would not end.
  mask &= 0xF;
  if (!mask) return false;
  while (!(mask & 1)) mask >>= 1;
  return (mask & (mask + 1)) != 0;
}

uint32_t highestComponent(uint32_t mask) {
  uint32_t h = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) h = c;
  return h;
}

// Operand `o` read at register component `c` in every place (no swizzle).
ScIlOperand atComponent(ScIlOperand o, uint32_t c) {
  // The selectors are overwritten, not composed: whatever swizzle the operand had is lost, unlike
  // a broadcast of the operand.
  for (uint32_t& s : o.swizzle) s = c & 3;
  o.flags = uint8_t(o.flags & ~kRewrittenRelativeBits);
  return o;
}

ScIlInstruction step(const ScIlInstruction& base, const ScIlDestOperand& d,
                     std::initializer_list<ScIlOperand> srcs) {
  ScIlInstruction w = scratch(base, d, srcs);
  w.opcode = base.opcode;
  return w;
}

// MOV temp t (mask) = src; the last node emitted is returned through *node.
bool move(ScHost* host, const ScIlInstruction& base, uint32_t t, uint32_t mask,
          const ScIlOperand& src, ScInstruction** cursor, ScInstruction** node = nullptr) {
  ScIlInstruction m = step(base, tempDest(kTypeTemp, t, mask), {src});
  // A lowering that succeeds without advancing the cursor counts as a failure, because callers
  // take the node before the cursor as the write they asked for and the coordinate cache stores
  // it.
  ScInstruction* at = *cursor;
  if (!scLowerMov(host, &m, cursor) || *cursor == at) return false;
  if (node) *node = (*cursor)->prev;
  return true;
}

// The guard of the sampling nodes of a non-pixel program.
void guard(const ScCompileState* s, ScInstruction* n) {
  // A predicate already on the node is kept; the default guard only fills an empty slot.
  if (isPixel(s) || n->predicates[0].predUsed) return;
  n->predicates[0] = {kScSampleGuardPredicate, 1, 0};
}

// State of one build. run() fills op, c, n and dim in that order of need, and the helpers read
// them, so a helper called too early would see zeros. The operands in b are rewritten in place as
// the steps go. The first five members are initialized by position in scBuildSampleInstruction, so
// their order must not change.
struct Builder {
  ScHost* host;
  ScCompileState* s;
  ScIlInstruction b;        // the builder's copy of the work record
  const ScIlInstruction* incoming;
  ScInstruction** cursor;
  uint32_t op = 0, c = 0, n = 0, dim = 0;
  bool buffer = false, cubeArray = false;
  uint32_t resourceIndex = 0, samplerIndex = 0;
  uint32_t resourceTemp = kScNone, samplerTemp = kScNone;
  ScInstruction* resourceNode = nullptr;
  ScInstruction* samplerNode = nullptr;
  ScIlOperand coords{};     // the coordinates as the payload's first register reads them
  ScIlOperand original{};   // the coordinates before the copy
  uint32_t payloadTemp = kScNone;

  bool sm4() const { return majorOf(s) > 3; }
  bool multisampleLoad() const {
    return s->program && (s->program->flagByte & kScProgramMultisampleLoad);
  }

  // Extra payload component k (0 = the first after the coordinates); in the
  // extension registers the single-operand kinds read operand 3's selectors.
  bool extra(uint32_t k, bool extension, ScIlOperand* out) const {
    // Gradients come as all of operand 3, then all of operand 4. For kSampG with c = 2 and n = 6,
    // perDerivative is 2: k = 0, 1 read operand 3 and k = 2, 3 read operand 4. kSampCD has n = 7,
    // the division still gives 2, and k = 4 falls through to the reference value in operand 4's
    // fourth component.
    const ScIlOperand& a = b.slot[3];
    const ScIlOperand& d = b.slot[4];
    const uint32_t perDerivative = (n - c) / 2;
    switch (op) {
      case kSampB: case kSampL: case kSampC: case kSampCLz: case kSampFlt4: case kSampGth4C:
      case kSampLds: case kSampGth4Po:
        *out = broadcast(a, k);
        return true;
      case kSampCB: case kSampCL: case kScSampFilter4:
        *out = extension ? broadcast(a, k) : atComponent(a, k);
        return true;
      case kSampG: case kSampCD:
        if (k < perDerivative) *out = broadcast(a, k);
        else if (k < 2 * perDerivative) *out = broadcast(d, k - perDerivative);
        else if (op == kSampCD) *out = broadcast(d, 3);
        else return false;
        return true;
      // The level sits in the fourth component of the coordinates. It is read from the operand
      // before the copy, since the copy writes just the first c components of the temporary. A
      // multisample load takes its sample index from operand 3 instead.
      case kSampLd: case kSampLd2dms:
        *out = multisampleLoad() ? broadcast(a, 0) : broadcast(original, 3);
        return true;
      case kSampGth4PoC:
        *out = k == 0 ? broadcast(a, 0) : broadcast(d, 0);
        return true;
      default:
        return false;
    }
  }

  // Turns a relative index into a temporary. The lowering rewrites the operand in b, so its index
  // afterwards names that temporary. The mode bit is cleared for a static index, so a bit left in
  // the incoming record cannot make it look dynamic. The node stays null when the lowering emitted
  // nothing.
  bool dynamicIndex(uint32_t slot, uint32_t bit, uint32_t* temp, ScInstruction** node) {
    ScIlOperand& o = b.slot[slot];
    if (!(o.flags & kScIlOperandRelative)) {
      b.modeBits &= ~bit;
      return true;
    }
    ScInstruction* before = *cursor;
    if (!scLowerRelativeSource(host, &b, slot, cursor)) return false;
    *temp = o.index;
    if (*cursor != before) *node = (*cursor)->prev;
    b.modeBits |= bit;
    return true;
  }

  // A sample index is compared as an integer, a level after conversion to the 13-bit fixed-point
  // field, so a tiny nonzero level that rounds to a zero field also qualifies.
  bool immediateEncodesAsZero() const {
    const uint32_t bits = immediateFor(b.slot[3], 0);
    if (op == kSampLd2dms) return bits == 0;
    float lod;
    memcpy(&lod, &bits, sizeof lod);
    return (uint32_t(scFloatToFixed4_8(lod)) & 0x1FFF) == 0;
  }

  // Must run before the payload is counted, because the variant changes the count: kSampL with two
  // coordinates needs three components, kSampLImm two. It reads c and buffer, which must be final
  // by then.
  void chooseVariant() {
    const bool chip17 = host->chipFamily == kChip17;
    // The code words have no place for a nonzero immediate (the encoder
    // refuses one): only a level or sample index that encodes as zero takes
    // the immediate form, any other stays in the payload.
    const bool lodImmediate =
        isImmediate(b.slot[3]) && b.texelOffsets() == 0 && c == 2 && immediateEncodesAsZero();
    const uint32_t major = majorOf(s);
    bool immediateLod = false;
    if (major == 2 || major == 3) {
      const uint32_t idx = b.slot[2].index;
      const uint32_t type = idx < kScSm3Samplers ? s->samplerTypes[idx] : 0;
      if (chip17 && op == kSamp && (type == 2 || type == 5 || c <= 2)) op = kSampleLz;
      else if (op == kSampL && lodImmediate) op = kSampLImm, immediateLod = true;
    } else if (major > 3) {
      if (chip17 && op == kSamp && c <= 2) op = kSampleLz;
      else if (chip17 && op == kSampGth4 && c == 2) op = kScSampGather2;
      else if (op == kSampLd2dms && lodImmediate) op = kSampLd2dmsImm;
      else if (op == kSampL && lodImmediate) op = kSampLImm, immediateLod = true;
    }
    // Only a level that stays in the payload is recorded. The resource mask has 32 bits, so a
    // higher index sets just the state flag.
    if (chip17 && op == kSampL && c <= 2 && !immediateLod) {
      if (resourceIndex < 32) s->explicitLodResources |= 1u << resourceIndex;
      s->stateFlags |= kScStateExplicitLod;
    }
    // A buffer has no mip level to pass, so a one-coordinate load can use the immediate form with
    // a payload of the coordinate alone.
    if (major > 3 && (host->deviceWord & 0xFFF) && op == kSampLd && c == 1 && buffer)
      op = kSampLdImm;
  }

  // Each fix-up may replace operand 0 of b, so this has to finish before run() keeps the original
  // coordinates and decides whether they need copying.
  bool adjustCoordinates() {
    const ScIlOperand& r = b.slot[1];
    const bool sampler = r.type == kTypeSm3Sampler;
    const uint32_t samplerType = r.index < kScSm3Samplers ? s->samplerTypes[r.index] : 0;
    if (sampler && sm4()) return true;
    // The projective divide reads w, which the scale leaves unwritten: the
    // divide goes first.
    if (!sm4() && isPixel(s) && b.control == 1 && !scProjectCoords(s, &b, cursor)) return false;
    if (sampler && samplerType == 5 && !scScaleSm3SamplerCoords(s, &b, incoming, cursor))
      return false;
    if (sm4() && r.type == kScTypeView && dim == kDimSized &&
        !scNormalizeRectCoords(s, &b, incoming, cursor))
      return false;
    return true;
  }

  // The cache entry still describes the temporary: same key, no wrap of the
  // temporary numbers since, and every component whose immediate it keeps
  // not written by anything after the builder's last write.
  bool cacheHit(ScSampleCoordCache& e) {
    // A wrap of the temporary numbers may have given the cached number to another value, so a
    // changed wrap count is a miss even when the rest of the key matches.
    const ScIlOperand& o = b.slot[0];
    const ScProgram* p = s->program;
    if (!e.valid || e.sourceType != o.type || e.sourceIndex != o.index ||
        e.phase != incoming->phaseIndex || e.block != incoming->blockIndex ||
        e.wraps != p->tempWraps || !e.lastWrite)
      return false;
    for (uint32_t i = 0; i < 4; ++i)
      if (e.swizzle[i] != (o.swizzle[i] & 3)) return false;
    // The walk must arrive at the cursor. Running off the list or hitting the step limit is a
    // miss, because writes beyond that point were not examined.
    const ScInstruction* x = e.lastWrite->next;
    uint32_t steps = 0;
    for (; x && x != *cursor && steps < kCacheWalkLimit; x = x->next, ++steps) {
      // A later write to one component drops only that component's remembered immediate; the entry
      // itself still hits. The component number occupies the low two bits of the register id.
      for (uint32_t i = 0; i < 4; ++i)
        if ((e.immediateValid >> i & 1) &&
            scIsWrittenBetween(x, x->next, (e.lastWrite->dst.reg & ~3u) | i,
                               e.lastWrite->dst.kind))
          e.immediateValid &= ~(1u << i);
    }
    return x == *cursor;
  }

  // The coordinates are moved into the temporary even on a hit. What a hit saves is a fresh
  // temporary number and the immediates kept above the coordinates. With c = 2, a bias immediate
  // in z survives into the next build, while the valid bits of x and y are cleared because this
  // move overwrites them.
  bool copyCoordinates() {
    ScSampleCoordCache& e = s->program->sampleCoordCache;
    const ScIlOperand& o = b.slot[0];
    if (cacheHit(e)) {
      e.hit = 1;
    } else {
      e = ScSampleCoordCache{};
      e.valid = 1;
      e.sourceType = o.type;
      e.sourceIndex = o.index;
      e.phase = incoming->phaseIndex;
      e.block = incoming->blockIndex;
      for (uint32_t i = 0; i < 4; ++i) e.swizzle[i] = o.swizzle[i] & 3;
      e.temp = scNewTempRegisterId(s);
      e.wraps = s->program->tempWraps;
    }
    payloadTemp = e.temp;
    ScInstruction* node = nullptr;
    if (!move(host, b, e.temp, (1u << c) - 1, o, cursor, &node)) return false;
    e.lastWrite = node;
    e.immediateValid &= ~((1u << c) - 1);
    coords = tempOperand(e.temp);
    return true;
  }

  // extra() later reads single components of these operands, so a swizzled, input or constant
  // gradient is first moved whole into a temporary. The reference g puts that temporary back into
  // b.
  bool copyGradients() {
    if (op != kSampG && op != kSampCD) return true;
    for (uint32_t slot : {3u, 4u}) {
      ScIlOperand& g = b.slot[slot];
      if (identity(g) && g.type != kTypeInput && g.type != kTypeConstant) continue;
      const uint32_t t = scNewTempRegisterId(s);
      if (!move(host, b, t, 0xF, g, cursor)) return false;
      g = tempOperand(t);
    }
    return true;
  }

  // Components c .. min(n, 4) - 1 of the coordinate temporary.
  bool packFirstRegister() {
    // Relies on copyCoordinates having set payloadTemp, which run() ensures by copying whenever n
    // differs from c. With c = 2 and n = 6 this writes z and w from extra components 0 and 1, and
    // packExtension takes 2 to 5.
    ScSampleCoordCache& e = s->program->sampleCoordCache;
    const uint32_t end = n < 4 ? n : 4;
    for (uint32_t i = c; i < end; ++i) {
      ScIlOperand src{};
      if (!extra(i - c, false, &src)) return false;
      ScInstruction* node = nullptr;
      if (isImmediate(src)) {
        const uint32_t v = immediateFor(src, 0);
        // Values are compared as raw bits, so 0.0 and -0.0 count as different immediates.
        if (e.hit && (e.immediateValid >> i & 1) && e.values[i] == v) {
          // That component already holds the immediate.
          if (!move(host, b, payloadTemp, 1u << i, registerOperand(kTypeTemp, payloadTemp, i),
                    cursor, &node))
            return false;
        } else {
          if (!move(host, b, payloadTemp, 1u << i, src, cursor, &node)) return false;
          e.values[i] = v;
          e.immediateValid |= 1u << i;
          e.hit = 1;
        }
      } else {
        if (!move(host, b, payloadTemp, 1u << i, src, cursor, &node)) return false;
        // The component now holds a register's value, unknown here, so a later build must not
        // match it against an immediate.
        e.immediateValid &= ~(1u << i);
      }
      // Keeps the cache's starting point at the newest write; otherwise the next lookup would walk
      // over this build's own moves and take them for foreign writes.
      e.lastWrite = node;
    }
    return true;
  }

  // The payload from component 4 on, in one or two extension temporaries;
  // the SAMP_EX record that names them.
  bool packExtension(ScIlInstruction* ext) {
    // Payload component p lands in register (p - 4) / 4 at component (p - 4) % 4. With n = 9,
    // components 4 to 7 fill the first temporary and component 8 goes to x of the second.
    if (n <= 4) return true;
    uint32_t regs[2] = {scNewTempRegisterId(s), n > 8 ? scNewTempRegisterId(s) : kScNone};
    for (uint32_t p = 4; p < n; ++p) {
      ScIlOperand src{};
      if (!extra(p - c, true, &src)) return false;
      if (!move(host, b, regs[(p - 4) / 4], 1u << ((p - 4) % 4), src, cursor)) return false;
    }
    // Builds the selectors from the number of filled components: a count of 1 gives 0, 1, 0, 1,
    // and counts of 2 to 4 give the identity.
    auto form = [](uint32_t t, uint32_t count) {
      const uint32_t m = (1u << count) - 1;
      ScIlOperand o = registerOperand(kTypeTemp, t);
      o.swizzle[0] = 0;
      o.swizzle[1] = m & 1;
      o.swizzle[2] = m & 2;
      o.swizzle[3] = m & 3;
      return o;
    };
    const uint32_t first = n - 4 < 4 ? n - 4 : 4;
    *ext = scratch(b, tempDest(kTypeNull, 0, 7),
                   {form(regs[0], first),
                    n > 8 ? form(regs[1], n - 8) : registerOperand(kTypeNull, 0, 0)});
    ext->opcode = kSampEx;
    return true;
  }

  bool run(uint32_t coordinateCount);
};

// The steps depend on each other: indices and dimension decide the coordinate count, the count
// decides the variant, the variant decides the payload size, and the payload must be in registers
// before the sampling node is filled. Nodes go in at the cursor as the steps run, so a failure
// part way leaves the earlier ones in the list.
bool Builder::run(uint32_t coordinateCount) {
  const uint32_t writeMask = b.dst[0].writeMask & 0xF;
  // 1. Immediate coordinates and dynamic indices.
  resourceIndex = b.slot[1].index;
  samplerIndex = b.slot[2].index;
  if (!scImmediateToTemp(host, &b, 0, cursor) ||
      !dynamicIndex(1, kScModeDynamicResource, &resourceTemp, &resourceNode) ||
      !dynamicIndex(2, kScModeDynamicSampler, &samplerTemp, &samplerNode))
    return false;
  const bool dynamicResource = b.modeBits & kScModeDynamicResource;
  const bool dynamicSampler = b.modeBits & kScModeDynamicSampler;
  // 2. The resource dimension and what follows from it.
  dim = scSampleResourceDimension(&b);
  // Below major version 4 a statically indexed resource is described by its sampler type, so the
  // dimension is not used for the buffer and cube-array flags.
  const bool dimensionKnown = sm4() || dynamicResource;
  buffer = dimensionKnown && dim == kDimBuffer;
  cubeArray = dimensionKnown && dim == kDimCubeArray;
  // 3. Cube coordinates and their derivatives.
  if (majorOf(s) >= 3) {
    // Normalizing rewrites the coordinates in b, but projecting the gradients also needs them as
    // they were, together with the magnitude the normalization found.
    const ScIlInstruction before = b;
    uint32_t magnitude = kScNone;
    if (!scNormalizeCubeCoords(host, &b, incoming, cursor, &magnitude)) return false;
    if ((incoming->opcode == kIlSampleD || incoming->opcode == kIlSampleCD) &&
        !scProjectCubeGradients(host, &b, &before, cursor, magnitude))
      return false;
  }
  // 4. The coordinate count.
  c = coordinateCount ? coordinateCount : defaultCoordinates(&b);
  if (c < 1 || c > 4) return false;
  // 5, 6. The variant and its payload.
  op = b.opcode;
  chooseVariant();
  n = scSamplePayloadCount(op, c, dim, b.slot[1].type == kScTypeView && dim == kDimBuffer);
  // Catches both a code word without a payload row and a payload too large for three registers,
  // such as kSampCD with four non-array coordinates: 3 * 4 + 1 = 13.
  if (n == 0 || n > kMaxPayload) return false;
  // 7. Coordinate fix-ups.
  if (!adjustCoordinates()) return false;
  original = b.slot[0];
  coords = b.slot[0];
  // 8. Gap, swizzled result, coordinate copy.
  const uint32_t* result = b.slot[2].swizzle;
  // The result swizzle travels on the sampler operand. Only written components count: mask 0x3
  // with selectors y, x is swizzled, while mask 0x1 with x, x, x, x is not.
  bool swizzled = false;
  for (uint32_t i = 0; i < 4; ++i)
    if ((writeMask >> i & 1) && (result[i] & 3) != i) swizzled = true;
  const bool gap = hasGap(writeMask);
  const ScIlOperand& o = b.slot[0];
  // Besides sources that cannot serve directly, a payload longer than the coordinates forces the
  // copy, because the extra components are written into the same temporary and must not land in
  // the program's own register.
  const bool copy = o.type == kTypeInput || o.type == kTypeConstant || !identityOver(o.swizzle, c) ||
                    op == kSampB || op == kSampC || op == kSampCLz || op == kSampL ||
                    op == kSampG || op == kSampLd || op == kSampLds || n != c;
  // 9-12. Coordinate copy, gradients, payload.
  if (copy && !copyCoordinates()) return false;
  if (!copyGradients()) return false;
  if (n > c && !packFirstRegister()) return false;
  ScIlInstruction ext{};
  bool extension = false;
  if (n > 4) {
    if (!packExtension(&ext)) return false;
    extension = true;
  }
  // 13. The sampling node.
  const bool throughTemp = gap || swizzled;
  // Only this copy gets the temporary destination and the packed coordinates; b keeps the real
  // destination for the result move.
  ScIlInstruction rec = b;
  rec.slot[0] = coords;
  uint32_t resultTemp = kScNone;
  if (throughTemp) {
    resultTemp = scNewTempRegisterId(s);
    rec.dst[0] = tempDest(kTypeTemp, resultTemp, 0xF);
  }
  const uint32_t nodeMask = rec.dst[0].writeMask & 0xF;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&rec, op, cursor);
  uint32_t firstId = kScNone;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(nodeMask >> j & 1)) continue;
    if (!scSetComponentDestination(&rec, j, cursor, s)) return false;
    // Subtracting j recovers the id of component x from the first written one: with mask 0b1100
    // the first is z, whose id lies two above x.
    if (firstId == kScNone) firstId = node->dst.reg - j;
  }
  if (firstId == kScNone) return false;
  // The node names its destination by component x; its mask says which
  // components it writes.
  if (node->dst.kind != kScKindRelative) {
    node->dst.reg = firstId;
    node->dst.setComponent(0);
  }
  // Pixel programs below version 2.0 set up a source for every coordinate, later ones just
  // component 0. Counting down leaves component 0 as the last one set.
  const bool perComponent = isPixel(s) && s->versionWord < (0xFFFF0000u | 0x200);
  for (uint32_t j = perComponent ? c : 1; j-- > 0;)
    if (!scSetComponentSource(&rec, 0, j, 0, 0, cursor, s)) return false;
  const uint32_t written = throughTemp && !swizzled ? 0xF : writeMask;
  // Stored as a count minus one, the larger of the payload in the first register and the span of
  // written components. With n = 3 and only x written it is 2; with n = 2 and all four written it
  // is 3.
  node->extraComponents =
      swizzled ? 3 : (n > highestComponent(written) + 1 ? (n < 4 ? n : 4)
                                                         : highestComponent(written) + 1) - 1;
  guard(s, node);
  // Inputs read as coordinates count as used over all c components.
  if ((original.type == kTypeInput || original.type == kTypeTexCoord) && c > 1 && !sm4()) {
    // Old pixel versions number these registers differently from the input table: texture
    // coordinate 1 of version 1.4 is entry 3, input 2 of version 2.0 is entry 14. Components y and
    // up then take their usage from x, provided x is marked used.
    uint32_t reg = original.index;
    const uint32_t v = s->versionWord;
    if (original.type == kTypeTexCoord && isPixel(s) && (v & 0xFFFF) >= 0x104 && (v & 0xFFFF) < 0x300)
      reg += 2;
    if (original.type == kTypeInput && isPixel(s) && (v & 0xFFFF) == 0x200 && original.index > 1)
      reg += 12;
    if (reg < kScInputRegisters && (s->inputTable.entries[reg][0].flags & kScSignatureUsed))
      for (uint32_t k = 1; k < c; ++k) {
        ScSignatureEntry& e = s->inputTable.entries[reg][k];
        e.flags |= kScSignatureUsed;
        e.usage = s->inputTable.entries[reg][0].usage;
        e.usageIndex = s->inputTable.entries[reg][0].usageIndex;
      }
  }
  if (cubeArray) node->auxFlags |= kScAuxCubeArray;
  node->startInfo = uint8_t((node->startInfo & ~(kScSampleDynamicResource | kScSampleDynamicSampler)) |
                            (dynamicResource ? kScSampleDynamicResource : 0) |
                            (dynamicSampler ? kScSampleDynamicSampler : 0));
  // One less than the components in the first register, so n = 2 gives 1 and anything from 4 up
  // gives 3. The rest is described by the companion.
  const uint32_t payloadBits = (n < 4 ? n : 4) - 1;
  const uint32_t resourceType = b.slot[1].type;
  if (resourceType == kScTypeUav || resourceType == kScTypeSharedMemory) {
    // These resources are named by an immediate second source instead of the resource fields:
    // index 2 with mask 0xF becomes 0x2F << 10 = 0xBC00.
    node->src[1].kind = kScKindImmediate;
    node->src[1].reg = ((resourceIndex << 4) | writeMask) << 10;
    node->src[1].relBase = -1;
    node->componentMask = 1;
  } else {
    uint32_t mask = written;
    if (swizzled) mask = scSwizzleMaskForWriteMask(result, writeMask) & 0xF;
    // Goes with the result move below, which for kSampC unpacks by write mask instead of by the
    // result selectors. The two choices have to change together.
    if (op == kSampC && throughTemp) mask = writeMask;
    const uint32_t channel = isGatherWord(op) ? (b.slot[1].swizzle[0] & 3) : 0;
    // Mask in bits 0 to 3, resource from bit 4, sampler from 12, channel from 22, payload from 24.
    // Mask 0xF, resource 1, sampler 2 and two payload components give 0x0100201F. Indices are cut
    // to eight bits here; the full numbers are stored separately below.
    node->componentMask = mask | (resourceIndex & 0xFF) << 4 | (samplerIndex & 0xFF) << 12 |
                          channel << 22 | payloadBits << 24;
    node->setAddressMask((1u << (payloadBits + 1)) - 1);
    // What the encoder places.
    node->resourceField = uint8_t(mask | channel << 4);
  }
  node->resourceNumber = resourceIndex;
  node->samplerNumber = samplerIndex;
  node->sampleCode = uint8_t(payloadBits & 3);
  node->resourceIndex = dynamicResource ? resourceNode : nullptr;
  node->samplerIndex = dynamicSampler ? samplerNode : nullptr;
  // 16. Immediate encodings.
  uint32_t imm = 0;
  if (!dynamicResource && !dynamicSampler) {
    if (op == kSampLImm) {
      float lod;
      const uint32_t bits = immediateFor(b.slot[3], 0);
      memcpy(&lod, &bits, sizeof lod);
      imm = kImmediatePresent | (uint32_t(scFloatToFixed4_8(lod)) & 0x1FFF) << kImmediateShift;
    } else if (op == kSampLd2dmsImm) {
      imm = kImmediatePresent | (immediateFor(b.slot[3], 0) & 0xF) << kImmediateShift;
    } else if (op == kSampLdImm) {
      imm = kImmediatePresent;
    } else if (b.texelOffsets()) {
      // The packed offsets go above the present bit: a packed value of 1 yields 0x200 | 0x400 =
      // 0x600.
      imm = kImmediatePresent | b.texelOffsets() << kImmediateShift;
    }
  }
  node->sampleImmediate = (node->sampleImmediate & ~0x7FFE00u) | imm;
  // 14. The payload companion.
  if (scLinkInstruction(cursor, s, nullptr, 0) != kScOk) return false;
  ScInstruction* last = node;
  if (extension) {
    // After the link the cursor stands on the next node to fill, so the companion can be tied to
    // its sampling node before the emitter completes it.
    ScInstruction* companion = *cursor;
    companion->groupOwner = node;
    node->groupNext = companion;
    node->groupFlags |= kScGroupNext;
    // Again a count minus one, of the first extension register: n = 5 gives 0, n = 8 gives 3, and
    // with a second register the first is full.
    companion->extraComponents = n <= 8 ? n - 5 : 3;
    companion->sampleImmediate = b.texelOffsets() << kImmediateShift;
    guard(s, companion);
    if (!scEmitSampleExtension(host, &ext, cursor)) return false;
    companion->componentMask = (companion->extraComponents & 3) << 24;
    node->groupFlags |= kScGroupPair;
    last = companion;
  }
  // 15. The dynamic indices.
  if (dynamicResource || dynamicSampler) {
    // A single companion carries both indices, resource first and sampler second; a static one is
    // held by the null register so that the other keeps its position. It is chained after the
    // payload companion when there is one, otherwise after the sampling node.
    ScIlInstruction idx = scratch(
        b, tempDest(kTypeNull, 0, 1),
        {dynamicResource ? registerOperand(kTypeTemp, resourceTemp, 0) : registerOperand(kTypeNull, 0, 0),
         dynamicSampler ? registerOperand(kTypeTemp, samplerTemp, 0) : registerOperand(kTypeNull, 0, 0)});
    idx.opcode = kSampEx;
    ScInstruction* at = *cursor;
    if (!scEmitSampleExtension(host, &idx, cursor)) return false;
    last->groupNext = at;
    last->groupFlags |= kScGroupNext | kScGroupPair;
  }
  // 17. The result move.
  if (throughTemp) {
    ScIlOperand from = tempOperand(resultTemp);
    if (op == kSampC) {
      const uint32_t packed = scMaskToSwizzle(writeMask);
      // Two bits per component, x lowest: 0xE4 unpacks to 0, 1, 2, 3.
      for (uint32_t i = 0; i < 4; ++i) from.swizzle[i] = packed >> (2 * i) & 3;
    } else {
      for (uint32_t i = 0; i < 4; ++i) from.swizzle[i] = result[i] & 3;
    }
    // Starting from b keeps the program's own destination. The presence bits are cut down to one
    // source, and control is cleared because its value belonged to the sample.
    ScIlInstruction m = b;
    m.presence = kScPresenceDest | scPresenceSource(0);
    m.componentsCopy = 0;
    m.control = 0;
    setSource(m, 0, from);
    if (!scLowerMov(host, &m, cursor)) return false;
  }
  // 18. What the program reads.
  const ScIlOperand& r = b.slot[1];
  if (r.type == kScTypeUav) {
    s->uavUsed = uint8_t(s->uavUsed | 1u << (resourceIndex & 7));
  } else if (r.type == kScTypeSharedMemory) {
    if (resourceIndex < 32) s->sharedMemoryUsed |= 1u << resourceIndex;
  } else if (dynamicResource) {
    // A dynamic index can reach any resource, so the highest used number rises to the program's
    // highest instead of to one slot.
    if (s->highestResource > s->highestResourceUsed) s->highestResourceUsed = s->highestResource;
  } else {
    if (resourceIndex > s->highestResourceUsed) s->highestResourceUsed = resourceIndex;
    if (r.type == kScTypeView && resourceIndex < kScResourceSlots)
      s->resourcesUsed[resourceIndex / 32] |= 1u << (resourceIndex % 32);
  }
  if (!isLoadWord(op) && r.type != kScTypeUav && r.type != kScTypeSharedMemory) {
    // With a dynamic sampler index the one read is unknown, so all sixteen bits are set.
    if (dynamicSampler) s->samplerUsedMask = 0xFFFF;
    else if (samplerIndex < kScSm3Samplers) s->samplerUsedMask = uint16_t(s->samplerUsedMask | 1u << samplerIndex);
  }
  return true;
}

}  // namespace

const ScSamplePayloadRow* scSamplePayloadTable(uint32_t* count) {
  if (count) *count = sizeof kPayloadRows / sizeof kPayloadRows[0];
  return kPayloadRows;
}

// The coordinate count already includes an array layer. Gradients on a 2D array have c = 3 and
// need 3 * 3 - 2 = 7: three coordinates and two derivatives of two components each. A result of 0
// means the code word has no payload row.
uint32_t scSamplePayloadCount(uint32_t opcode, uint32_t coordinates, uint32_t dimension,
                              int bufferView) {
  for (const ScSamplePayloadRow& row : kPayloadRows) {
    if (row.opcode != opcode) continue;
    const uint32_t c = coordinates;
    const uint32_t arrays = isArray(dimension) ? 2 : 0;
    switch (row.form) {
      case Form::kCoordinates: return c;
      case Form::kPlusOne: return c + 1;
      case Form::kPlusOneUnlessBuffer: return bufferView ? c : c + 1;
      case Form::kPlusTwo: return c + 2;
      case Form::kGradients: return 3 * c - arrays;
      case Form::kGradientsCompare: return 3 * c + 1 - arrays;
      case Form::kFilter: return 2 * c + 1;
    }
  }
  return 0;
}

// Fills and links one SAMP_EX node for either a payload extension or a pair of dynamic indices.
// Grouping it with its sampling node is left to the caller. A record with neither destination nor
// sources is refused before anything is touched.
int scEmitSampleExtension(ScHost* host, ScIlInstruction* ext, ScInstruction** cursor) {
  if (!host || !ext || !ext->state || !cursor || !*cursor) return 0;
  const uint32_t present = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
  if (!(ext->presence & present)) return 0;
  ScCompileState* s = ext->state;
  scBeginComponentInstruction(ext, kSampEx, cursor);
  if (ext->hasDest() && !scSetComponentDestination(ext, 0, cursor, s)) return 0;
  for (uint32_t i = 0; i < 2; ++i)
    if (ext->hasSource(i) && !scSetComponentSource(ext, i, 0, 0, 0, cursor, s)) return 0;
  return scLinkInstruction(cursor, s, nullptr, 0) == kScOk ? 1 : 0;
}

int scBuildSampleInstruction(ScHost* host, ScIlInstruction* work, const ScIlInstruction* incoming,
                             ScInstruction** cursor, uint32_t coordinateCount) {
  if (!host || !work || !work->state || !work->state->program || !cursor || !*cursor) return 0;
  // A caller without a separate incoming record has the work record serve as both. The builder
  // works on a copy, so a failed build leaves *work as it was, though the cursor and the compile
  // state may have moved on.
  Builder builder{host, work->state, *work, incoming ? incoming : work, cursor};
  if (!builder.run(coordinateCount)) return 0;
  // The handler sees the operands as the builder rewrote them.
  *work = builder.b;
  work->opcode = builder.op;
  return 1;
}
