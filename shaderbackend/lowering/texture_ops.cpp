// The SM1-3 texture operations, texkill and discard. Lookups arrange the
// builder layout (destination, coordinates, resource, sampler with the
// result swizzle, extra operands) and end in the sample builder; the
// arithmetic around them goes through the float, dot-product, flow and
// compare lowering. Stage n of an instruction is its destination's number.
#include "shaderbackend/lowering/texture_ops.h"

#include "il_scratch.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/lowering/compound.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/sampling.h"
#include "shaderbackend/regalloc/values.h"

namespace {

using namespace ilscratch;

// The type numbers that operands carry. Type 3 serves twice here: as the resource of a stage
// lookup it names view n, and as a plain source or destination it is the register t(n).
constexpr uint32_t kTypeFloatConst = 2, kTypeTexture = 3, kTypeDepthOut = 9, kTypeSampler = 10,
                   kTypeTexCoordInput = 39;
// The word passed to the sample builder also settles what the extra operands hold: kSampB takes
// the bias, kSampL the level, kSampG the two gradients in slots 3 and 4, kSampC and kSampCB the
// reference, and kSampCL level and reference packed in one operand.
constexpr uint32_t kSamp = 0x80230f00, kSampB = 0x80230f04, kSampL = 0x80230f08,
                   kSampG = 0x80230f0c, kSampC = 0x80230f14, kSampCB = 0x80230f1c,
                   kSampCL = 0x80230f20;
constexpr uint32_t kOpIcmpi = 0x84830c8a;
// Compare codes; they travel in the control field of an if, a setp or an integer compare, not in a
// source operand.
constexpr uint32_t kCondEq = 2, kCondGe = 3, kCondNe = 5;
constexpr uint32_t kOpIfCompare = 0x29, kOpElse = 0x2a, kOpEndif = 0x2b;
// Kill scratch predicates and the pixel's live mask.
constexpr uint32_t kKillPredicate = 4101, kKillScratch = 4102, kLivePredicate = 4608;
// The bits of 1.0f, as immediates are carried as raw words.
constexpr uint32_t kOne = 0x3f800000;
// Version words where the forms change.
constexpr uint32_t kPs14 = 0xFFFF0104, kPs20 = 0xFFFF0200, kPs30 = 0xFFFF0300;
// Pixel programs have 0xFFFF in the upper half of the version word, so a vertex word such as
// 0xFFFE0300 compares below this bound.
constexpr uint32_t kPixelProgram = 0xFFFF0000;

uint32_t versionOf(const ScIlInstruction* il) { return il->state->versionWord; }
// The checks also run on records without a compile state: the program type
// alone then stands for the version.
uint32_t checkedVersion(const ScIlInstruction* il) {
  // A program type of 0xFFFF gives 0xFFFF0000, which sorts below kPs14, so a pixel record without
  // a state is held to the rules of the versions before 1.4.
  return il->state ? il->state->versionWord : il->programType << 16;
}
uint32_t newTemp(const ScIlInstruction* il) { return scNewTempRegisterId(il->state); }

// `s` read through its own selectors a, b, c, d.
ScIlOperand swizzled(const ScIlOperand& s, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Selectors are composed, not replaced: with s swizzled (3,2,1,0), the request 0,1,2,2 yields
  // (3,2,1,1). Reads go to s rather than o, so a selector already rewritten is not picked up
  // again.
  ScIlOperand o = s;
  o.swizzle[0] = s.swizzle[a & 3], o.swizzle[1] = s.swizzle[b & 3];
  o.swizzle[2] = s.swizzle[c & 3], o.swizzle[3] = s.swizzle[d & 3];
  return o;
}
// `s` with its x selector replaced by its selector `c`.
ScIlOperand withX(const ScIlOperand& s, uint32_t c) {
  // Used for scalar operands that are taken from x, such as a reference, bias or level: an
  // identity swizzle with c = 3 becomes (3,1,2,3).
  ScIlOperand o = s;
  o.swizzle[0] = s.swizzle[c & 3];
  return o;
}
// Callers pass a selector of 0 to 3 to read one component, as for a reference in z or an eye
// component in w, and leave the default to read the register as coordinates.
ScIlOperand texInput(uint32_t k, uint32_t sel = 4) {
  return registerOperand(kTypeTexCoordInput, k, sel);
}
ScIlOperand readTemp(uint32_t t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return swizzled(tempOperand(t), a, b, c, d);
}
// The instruction's destination writing every component.
ScIlDestOperand fullDest(const ScIlInstruction* il) {
  // The result flags of the original destination are kept, so its modifiers still apply;
  // plainStageDest is the form without them.
  ScIlDestOperand d = il->dst[0];
  d.writeMask = 0xF;
  return d;
}
// t(n) writing every component, no result modifier.
ScIlDestOperand plainStageDest(uint32_t n) { return tempDest(kTypeTexture, n, 0xF); }

using Lower = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);
int step(Lower lower, ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& d,
         std::initializer_list<ScIlOperand> sources, ScInstruction** cursor) {
  // Each step works on its own copy, so a lowering that edits its instruction leaves `il` intact
  // for the steps that follow.
  ScIlInstruction w = scratch(*il, d, sources);
  return lower(host, &w, cursor);
}

// One lookup through the sample builder. The control field (projected or
// biased) stays only when `keepControl` is set.
struct Lookup {
  // The extra operands are borrowed pointers and must outlive the call to lookup, which copies
  // them into the instruction. Count is the number of prepared coordinate components, 2 or 3, for
  // the stage lookups; the tex, texldl, texldd and texldl_c forms leave it 0.
  uint32_t word = kSamp;
  ScIlDestOperand dest{};
  ScIlOperand coords{}, resource{}, sampler{};
  const ScIlOperand* extra3 = nullptr;
  const ScIlOperand* extra4 = nullptr;
  uint32_t count = 0;
  bool keepControl = false;
};
int lookup(ScHost* host, const ScIlInstruction* il, const Lookup& l, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  w.opcode = l.word;
  w.presence = kScPresenceDest;
  w.dst[0] = l.dest;
  w.dst[1] = ScIlDestOperand{};
  w.componentsCopy = 0;
  if (!l.keepControl) w.control = 0;
  // Every slot is cleared before the builder layout goes in. Otherwise a source of the original
  // instruction, such as a gradient or an eye vector, would stay behind in a slot this lookup does
  // not fill.
  for (uint32_t i = 0; i < kScIlSlots; ++i) w.slot[i] = ScIlOperand{};
  putSource(w, 0, l.coords);
  putSource(w, 1, l.resource);
  putSource(w, 2, l.sampler);
  if (l.extra3) putSource(w, 3, *l.extra3);
  if (l.extra4) putSource(w, 4, *l.extra4);
  // The builder gets both the rearranged copy and the untouched original.
  return scBuildSampleInstruction(host, &w, il, cursor, l.count);
}
// A lookup of stage n: view n (type 3), sampler n (type 10), identity result.
Lookup stageLookup(uint32_t n, const ScIlDestOperand& d, const ScIlOperand& coords,
                   uint32_t count) {
  // The word stays kSamp and keepControl stays false, so a control field on the original
  // instruction has no effect on a stage lookup.
  Lookup l;
  l.dest = d;
  l.coords = coords;
  l.resource = registerOperand(kTypeTexture, n);
  l.sampler = registerOperand(kTypeSampler, n);
  l.count = count;
  return l;
}

// tex and tex_c: the three arrangements by version.
int lowerTexFamily(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool compare) {
  if (!il || !il->state) return 0;
  const uint32_t v = versionOf(il), n = il->dst[0].index;
  Lookup l;
  l.keepControl = true;
  ScIlOperand reference{};
  if (v < kPs20) {
    // Stage n samples with view and sampler n into all of the destination.
    l.word = compare ? kSampC : kSamp;
    l.dest = fullDest(il);
    // Before 1.4 the instruction has no coordinate source and reads the texture coordinate input
    // of its own stage; 1.4 names the coordinates in slot 0.
    l.coords = v < kPs14 ? texInput(n) : il->slot[0];
    l.resource = l.sampler = registerOperand(kTypeSampler, n);
    if (compare) {
      // The reference is the z of the same input before 1.4, and a separate operand in slot 3 for
      // 1.4.
      reference = v < kPs14 ? texInput(n, 2) : il->slot[3];
      l.extra3 = &reference;
    }
    return lookup(host, il, l, cursor);
  }
  // The sampler register names view and sampler; its swizzle is the result's.
  const bool biased = il->control == 2;
  // From 2.0 on the write mask of the instruction is respected, where the older forms write four
  // components.
  l.dest = il->dst[0];
  l.coords = il->slot[0];
  l.resource = l.sampler = il->slot[1];
  if (compare) {
    l.word = biased ? kSampCB : kSampC;
    // The reference is the coordinate's z moved to x. With coordinates swizzled (0,1,3,2),
    // selector 2 is 3, so the register's w is compared.
    reference = withX(il->slot[0], 2);
    l.extra3 = &reference;
    // Below 3.0 a compare writes four components in their natural order, so both the write mask
    // and the sampler's result swizzle are overridden.
    if (v < kPs30) {
      l.dest.writeMask = 0xF;
      for (uint32_t c = 0; c < 4; ++c) l.sampler.swizzle[c] = c;
    }
  } else if (biased) {
    l.word = kSampB;
    // The bias rides in the w of the coordinates. A projected lookup takes neither branch: it
    // keeps kSamp and is told apart by the control field, which keepControl preserves.
    reference = withX(il->slot[0], 3);
    l.extra3 = &reference;
  }
  return lookup(host, il, l, cursor);
}

// texreg2ar, texreg2gb, texreg2rgb: the source register read through `sel`.
int lowerTexreg(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                const uint32_t (&sel)[4], uint32_t count) {
  if (!il || !il->state) return 0;
  // The selectors go through the source's own swizzle, so they count from what the instruction
  // reads, not from the raw register.
  const ScIlOperand coords = swizzled(il->slot[0], sel[0], sel[1], sel[2], sel[3]);
  return lookup(host, il, stageLookup(il->dst[0].index, fullDest(il), coords, count), cursor);
}

// The rows the pad instructions recorded; the pending count starts over.
const ScIlOperand* takeRows(const ScIlInstruction* il, uint32_t wanted) {
  ScProgram* p = il->state ? il->state->program : nullptr;
  if (!p) return nullptr;
  // The count is cleared before it is compared, so a closing row that finds too few pads fails and
  // still leaves nothing behind for the next matrix. The returned rows live in the program and
  // stay valid until another pad is recorded over them.
  const uint32_t recorded = p->texMatrixRowCount;
  p->texMatrixRowCount = 0;
  return recorded >= wanted ? p->texMatrixRows : nullptr;
}

// The closing rows that sample from their dot products.
int lowerMatrixTex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t rows) {
  // The closing instruction supplies the last row itself, so a matrix of 2 rows needs one recorded
  // pad and a matrix of 3 rows needs two.
  const ScIlOperand* pending = takeRows(il, rows - 1);
  if (!pending) return 0;
  const uint32_t n = il->dst[0].index, t = newTemp(il);
  if (!scEmitTexMatrixDots(host, il, cursor, tempDest(kTypeTemp, t, rows == 2 ? 3 : 7), n,
                           il->slot[0], pending, rows))
    return 0;
  // The last real coordinate is repeated into the unused selectors, so the lookup never names a
  // component that the dot products left unwritten.
  const ScIlOperand coords = rows == 2 ? readTemp(t, 0, 1, 1, 1) : readTemp(t, 0, 1, 2, 2);
  return lookup(host, il, stageLookup(n, fullDest(il), coords, rows), cursor);
}

}  // namespace

int scEmitTexMatrixDots(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor,
                        const ScIlDestOperand& dest, uint32_t stage, const ScIlOperand& source,
                        const ScIlOperand* rows, uint32_t rowCount) {
  // Row k uses input stage + 1 - rowCount + k, so the stage must be at least rowCount - 1; a
  // smaller one would wrap the unsigned index. Three rows closing at stage 3 read inputs 1, 2 and
  // 3.
  if (!il || !rows || rowCount < 2 || rowCount > 3 || stage + 1 < rowCount) return 0;
  for (uint32_t k = 0; k < rowCount; ++k) {
    ScIlDestOperand d = dest;
    d.writeMask = 1u << k;
    // Only rowCount - 1 entries of `rows` are read; the last row is `source`. Row k lands in
    // component k of the destination, whatever write mask the caller passed.
    const ScIlOperand& row = k + 1 == rowCount ? source : rows[k];
    if (!step(scLowerDp3, host, il, d, {texInput(stage + 1 - rowCount + k), row}, cursor))
      return 0;
  }
  return 1;
}

// Writes depth as ratio.x / ratio.y inside an if/else/endif, with 1.0 when ratio.y is 0. A ratio
// of (0.5, 2) goes through the else branch as 0.5 * (1/2) = 0.25.
int scLowerDepthFromRatio(ScHost* host, const ScIlInstruction* il, const ScIlOperand& ratio,
                          uint32_t resultFlags, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  il->state->shaderInfo |= kScShaderInfoDepth;
  const uint32_t a = newTemp(il);
  // The if, else and endif are built from copies of the instruction with presence cleared, so its
  // destination is not taken for theirs.
  ScIlInstruction ifx = *il;
  ifx.opcode = kOpIfCompare;
  ifx.presence = 0;
  putSource(ifx, 0, broadcast(ratio, 1));
  putSource(ifx, 1, immediateOperand(0));
  ifx.control = kCondEq;
  if (!scLowerIfCompare(host, &ifx, cursor)) return 0;
  const ScIlDestOperand depth = tempDest(kTypeDepthOut, 0, 1);
  if (!step(scEmitMovImm, host, il, depth, {immediateOperand(kOne)}, cursor)) return 0;
  ScIlInstruction marker = *il;
  marker.presence = 0;
  marker.opcode = kOpElse;
  if (!scLowerElse(host, &marker, cursor)) return 0;
  // The reciprocal goes to the z of a fresh temporary, so the ratio stays readable for the
  // multiply, and it sits in the else branch so it never runs on 0.
  if (!step(scLowerRcp, host, il, tempDest(kTypeTemp, a, 4), {broadcast(ratio, 1)}, cursor))
    return 0;
  // The caller's result flags apply to the quotient alone; the constant 1.0 of the other branch is
  // written without them.
  ScIlDestOperand divided = depth;
  divided.resultFlags = resultFlags;
  if (!step(scLowerMul, host, il, divided, {broadcast(ratio, 0), registerOperand(kTypeTemp, a, 2)},
            cursor))
    return 0;
  // The same marker is reused with a new opcode; it closes the if opened above, so this step must
  // come last.
  marker.opcode = kOpEndif;
  return scLowerEndif(host, &marker, cursor);
}

int scLowerBumpEnvSample(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         bool luminance) {
  if (!il || !il->state) return 0;
  const uint32_t n = il->dst[0].index;
  // The matrix of stage n is element 2 + n of buffer 14: stages 0 to 13.
  if (kScBumpEnvMatrixElement + n >= kScBankRegisters) return 0;
  const ScIlOperand& tm = il->slot[0];
  const ScIlOperand matrix = registerOperand(kTypeFloatConst, kScBumpEnvMatrixConstant + n);
  const uint32_t b = newTemp(il);
  const ScIlDestOperand bxy = tempDest(kTypeTemp, b, 3);
  // Offsets the coordinates by the 2x2 matrix held as (xy, zw): b = tm.x * m.xy + tm.y * m.zw +
  // input n. With tm = (0.5, 0.25), the identity matrix (1,0,0,1) and input (0.2, 0.3), the lookup
  // uses (0.7, 0.55). The swizzle 2,3,2,3 lines m.zw up with the xy write mask.
  if (!step(scLowerMul, host, il, bxy, {broadcast(tm, 0), matrix}, cursor) ||
      !step(scLowerMad, host, il, bxy,
            {broadcast(tm, 1), swizzled(matrix, 2, 3, 2, 3), tempOperand(b)}, cursor) ||
      !step(scLowerAdd, host, il, bxy, {tempOperand(b), texInput(n)}, cursor))
    return 0;
  ScConstantBank& bank = il->state->constantBanks[kScBumpEnvMatrixBuffer];
  // The mask holds four bits per buffer element, eight elements to a word. Stage 7 is element 9
  // and sets bits 4 to 7 of word 1, marking its four components as used.
  const uint32_t e = kScBumpEnvMatrixElement + n;
  bank.usedMask[e / 8] |= 0xFu << 4 * (e % 8);
  bank.flags |= kScBankReferenced;
  if (!lookup(host, il, stageLookup(n, fullDest(il), readTemp(b, 0, 1, 0, 1), 2), cursor))
    return 0;
  if (!luminance) return 1;
  // The luminance factor is tm.z * c.x + c.y: with tm.z = 0.5, a scale of 2 and an offset of 0.25
  // it is 1.25. It is built in b.z, clear of the coordinates in b.xy, and then multiplies the
  // sampled t(n), so the lookup has to come first.
  const uint32_t lc = kScBumpEnvLuminanceConstant + n;
  const ScIlDestOperand bz = tempDest(kTypeTemp, b, 4);
  return step(scLowerMul, host, il, bz,
              {broadcast(tm, 2), registerOperand(kTypeFloatConst, lc, 0)}, cursor) &&
         step(scLowerAdd, host, il, bz,
              {registerOperand(kTypeTemp, b, 2), registerOperand(kTypeFloatConst, lc, 1)},
              cursor) &&
         step(scLowerMul, host, il, plainStageDest(n),
              {registerOperand(kTypeTexture, n), registerOperand(kTypeTemp, b, 2)}, cursor);
}

int scLowerTexDp3Common(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool lookupToo) {
  if (!il || !il->state) return 0;
  const uint32_t n = il->dst[0].index;
  ScIlOperand source = il->slot[0];
  // The source's swizzle is reset to identity while its modifier stays, so the dot product always
  // takes the register's own xyz.
  for (uint32_t c = 0; c < 4; ++c) source.swizzle[c] = c;
  ScIlDestOperand d = il->dst[0];
  // With a lookup to follow, only x receives the dot product; without one it is copied to all four
  // components.
  d.writeMask = lookupToo ? 1 : 0xF;
  if (!step(scLowerDp3, host, il, d, {texInput(n), source}, cursor)) return 0;
  if (!lookupToo) return 1;
  // Mask 6 zeroes y and z, which makes the coordinates (dot, 0, 0). The lookup then overwrites the
  // stage register that held them.
  if (!step(scEmitMovImm, host, il, tempDest(kTypeTexture, n, 6), {immediateOperand(0)}, cursor))
    return 0;
  const ScIlOperand coords = swizzled(registerOperand(kTypeTexture, n), 0, 1, 2, 2);
  return lookup(host, il, stageLookup(n, plainStageDest(n), coords, 3), cursor);
}

int scLowerTexm3x3Reflect(ScHost* host, ScIlInstruction* il, const ScIlOperand& eye,
                          ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  // Taking the rows first means a missing pad fails before this method allocates a temporary or
  // emits a dot product.
  const ScIlOperand* pending = takeRows(il, 2);
  if (!pending) return 0;
  const uint32_t n = il->dst[0].index;
  const uint32_t nt = newTemp(il), b = newTemp(il), v = newTemp(il), c = newTemp(il);
  const ScIlOperand normal = tempOperand(nt);
  if (!scEmitTexMatrixDots(host, il, cursor, tempDest(kTypeTemp, nt, 7), n, il->slot[0], pending,
                           3))
    return 0;
  // The w components of b and c serve as scalars for the factor. With N = (0,0,2) and E = (0,3,4),
  // N.E is 8 and N.N is 4; the quotient 2 doubles to 4, and 4N - E gives (0,-3,4). Dividing by N.N
  // is what lets the normal have any nonzero length.
  const ScIlDestOperand bw = tempDest(kTypeTemp, b, 8), cw = tempDest(kTypeTemp, c, 8);
  const ScIlOperand bW = registerOperand(kTypeTemp, b, 3), cW = registerOperand(kTypeTemp, c, 3);
  ScIlOperand minusEye = swizzled(eye, 0, 1, 2, 2);
  // The negation is combined with the modifier the eye operand already has instead of replacing
  // it.
  minusEye.modifier = scNegateSourceModifier(eye.modifier);
  // R = 2 (N.E) / (N.N) N - E.
  return step(scLowerDp3, host, il, bw, {normal, eye}, cursor) &&
         step(scLowerDp3, host, il, cw, {normal, normal}, cursor) &&
         step(scLowerRcp, host, il, cw, {cW}, cursor) &&
         step(scLowerMul, host, il, bw, {bW, cW}, cursor) &&
         step(scLowerAdd, host, il, bw, {bW, bW}, cursor) &&
         step(scLowerMad, host, il, tempDest(kTypeTemp, v, 7), {bW, normal, minusEye}, cursor) &&
         lookup(host, il, stageLookup(n, fullDest(il), readTemp(v, 0, 1, 2, 2), 3), cursor);
}

// ---- check slots ----

int scCheckTexcoord(ScHost*, ScIlInstruction* il) {
  if (!il) return 0;
  const uint32_t v = checkedVersion(il);
  // Before 1.4 the destination must be a texture register; 1.4 itself wants a temporary
  // destination and a texture source. Other versions pass unchecked here.
  if (v < kPs14) return il->dst[0].type == kTypeTexture;
  if (v == kPs14) return il->dst[0].type == kTypeTemp && il->slot[0].type == kTypeTexture;
  return 1;
}
// Accepts source types 0 to 3 and turns down higher numbers.
int scCheckTexC(ScHost*, ScIlInstruction* il) { return il && il->slot[0].type <= kTypeTexture; }

// ---- lowering slots ----

int scLowerTex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerTexFamily(host, il, cursor, false);
}
int scLowerTexC(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerTexFamily(host, il, cursor, true);
}

// Below 1.4 the coordinates clamped to [0, 1]; 1.4 copies its source;
// later versions have nothing to do.
int scLowerTexcoord(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t v = versionOf(il);
  if (v < kPs14) {
    ScIlDestOperand d = il->dst[0];
    // Adding 0 gives the saturate flag an operation to act on: an input of 1.5 is written as 1 and
    // -0.2 as 0. Flags already on the destination stay set.
    d.resultFlags |= kScResultSaturate;
    return step(scLowerAdd, host, il, d, {texInput(il->dst[0].index), immediateOperand(0)},
                cursor);
  }
  if (v < kPs20) return step(scLowerMov, host, il, il->dst[0], {il->slot[0]}, cursor);
  return 1;
}

int scLowerTexldl(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  Lookup l;
  l.word = kSampL;
  l.dest = il->dst[0];
  l.coords = il->slot[0];
  l.resource = l.sampler = il->slot[1];
  // The level is the coordinate's w, passed through x. The coordinate operand itself keeps its
  // swizzle.
  const ScIlOperand lod = withX(il->slot[0], 3);
  l.extra3 = &lod;
  return lookup(host, il, l, cursor);
}

int scLowerTexldd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  // Immediate gradients are moved to temporaries ahead of the lookup, and this has to precede the
  // pointers below, which refer to the instruction's own slots.
  if (!scImmediateToTemp(host, il, 2, cursor) || !scImmediateToTemp(host, il, 3, cursor)) return 0;
  Lookup l;
  l.word = kSampG;
  l.dest = il->dst[0];
  l.coords = il->slot[0];
  l.resource = l.sampler = il->slot[1];
  l.extra3 = &il->slot[2];
  l.extra4 = &il->slot[3];
  return lookup(host, il, l, cursor);
}

int scLowerTexldlC(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  Lookup l;
  l.word = kSampCL;
  l.dest = il->dst[0];
  l.coords = il->slot[0];
  l.resource = l.sampler = il->slot[1];
  // Two values share one operand: x selects the coordinate's w, the level, and y its z, the
  // reference.
  const ScIlOperand extra = swizzled(il->slot[0], 3, 2, 2, 3);
  l.extra3 = &extra;
  return lookup(host, il, l, cursor);
}

int scLowerTexreg2ar(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // A source with red 0.25 and alpha 0.5 is sampled at (0.5, 0.25); the two trailing selectors
  // only fill the operand.
  return lowerTexreg(host, il, cursor, {3, 0, 0, 0}, 2);
}
int scLowerTexreg2gb(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerTexreg(host, il, cursor, {1, 2, 2, 2}, 2);
}
int scLowerTexreg2rgb(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerTexreg(host, il, cursor, {0, 1, 2, 2}, 3);
}

int scLowerTexbem(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerBumpEnvSample(host, il, cursor, false);
}
int scLowerTexbeml(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerBumpEnvSample(host, il, cursor, true);
}
int scLowerTexdp3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerTexDp3Common(host, il, cursor, false);
}
int scLowerTexdp3tex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerTexDp3Common(host, il, cursor, true);
}

// A pad row records its source for the closing row; a third pending row
// has no matrix to belong to.
int scLowerTexm3x2pad(ScHost*, ScIlInstruction* il, ScInstruction**) {
  ScProgram* p = il && il->state ? il->state->program : nullptr;
  // Two pads are the most a 3-row matrix needs, as its closing instruction brings the third row.
  // Nothing resets the count here; that is left to takeRows.
  if (!p || p->texMatrixRowCount >= 2) return 0;
  // The operand is stored but no dot product is emitted yet, so the register it names is read
  // where the closing row stands.
  p->texMatrixRows[p->texMatrixRowCount++] = il->slot[0];
  return 1;
}
int scLowerTexm3x3pad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerTexm3x2pad(host, il, cursor);
}

int scLowerTexm3x2tex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state ? lowerMatrixTex(host, il, cursor, 2) : 0;
}
int scLowerTexm3x3tex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il && il->state ? lowerMatrixTex(host, il, cursor, 3) : 0;
}

int scLowerTexm3x3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  // The dot products go straight into xyz of the destination, with its result flags and without a
  // lookup.
  const ScIlOperand* pending = takeRows(il, 2);
  if (!pending ||
      !scEmitTexMatrixDots(host, il, cursor, il->dst[0], il->dst[0].index, il->slot[0], pending, 3))
    return 0;
  // The w component is filled with 1.0, and clearing the flags keeps a result modifier from
  // changing that constant.
  ScIlDestOperand w = il->dst[0];
  w.writeMask = 8;
  w.resultFlags = 0;
  return step(scEmitMovImm, host, il, w, {immediateOperand(kOne)}, cursor);
}

int scLowerTexm3x2depth(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const ScIlOperand* pending = takeRows(il, 1);
  if (!pending) return 0;
  const uint32_t t = newTemp(il);
  // The first dot product is the numerator and the second the divisor, held in t.x and t.y until
  // the depth is written.
  return scEmitTexMatrixDots(host, il, cursor, tempDest(kTypeTemp, t, 3), il->dst[0].index,
                             il->slot[0], pending, 2) &&
         scLowerDepthFromRatio(host, il, tempOperand(t), il->dst[0].resultFlags, cursor);
}

int scLowerTexm3x3spec(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const ScIlOperand eye = il->slot[1];
  return scLowerTexm3x3Reflect(host, il, eye, cursor);
}

// The eye vector comes from the w of the three rows' coordinates.
int scLowerTexm3x3vspec(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t n = il->dst[0].index;
  // The eye uses inputs n - 2 to n, so a stage below 2 would wrap the index. Stage 3 takes eye.x,
  // eye.y and eye.z from the w of inputs 1, 2 and 3.
  if (n < 2) return 0;
  const uint32_t e = newTemp(il);
  for (uint32_t k = 0; k < 3; ++k)
    if (!step(scLowerMov, host, il, tempDest(kTypeTemp, e, 1u << k), {texInput(n - 2 + k, 3)},
              cursor))
      return 0;
  return scLowerTexm3x3Reflect(host, il, tempOperand(e), cursor);
}

// Depth from r5.x / r5.y.
int scLowerTexdepth(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  return scLowerDepthFromRatio(host, il, registerOperand(kTypeTemp, 5), il->dst[0].resultFlags,
                               cursor);
}

namespace {

// live.x &= survives.w, then the pixel mask follows the live mask.
int updateLiveMask(ScHost* host, ScIlInstruction* il, uint32_t survives, bool pixelMask,
                   ScInstruction** cursor) {
  // Callers leave their verdict in w of the `survives` predicate. Combining it with the live mask,
  // rather than overwriting it, keeps a pixel dead once an earlier kill has dropped it.
  if (!step(scLowerAnd, host, il, tempDest(kTypePredicate, kLivePredicate, 1),
            {registerOperand(kTypePredicate, kLivePredicate, 0),
             registerOperand(kTypePredicate, survives, 3)},
            cursor))
    return 0;
  if (!pixelMask) return 1;
  // The mask instruction reads the updated live predicate, so it must follow the AND.
  ScIlInstruction m = scratch(*il, ScIlDestOperand{}, {registerOperand(kTypePredicate, kLivePredicate, 0)});
  return scEmitDiscardMask(host, &m, cursor);
}

}  // namespace

// The pixel survives when every tested component is at least 0.
int scLowerTexkill(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t v = versionOf(il);
  const ScIlDestOperand& d = il->dst[0];
  // Versions before 2.0 test x, y and z whatever the write mask says; later ones test just the
  // components in the mask.
  const uint32_t mask = v < kPs20 ? 0x7 : d.writeMask & 0xF;
  // The operand tested stands in the destination field. Before 1.4 its number selects a texture
  // coordinate input; from 1.4 on it is the register itself, with its relative index kept on the
  // next line.
  ScIlOperand tested = v < kPs14 ? texInput(d.index) : registerOperand(d.type, d.index);
  tested.index0 = v < kPs14 ? 0 : d.index0;
  bool first = true;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(mask >> j & 1)) continue;
    // The first test writes the kill predicate directly, and each later one writes the scratch
    // predicate and is ANDed in. Mask 0x5 gives one compare for x, one for z and a single AND, so
    // one negative component is enough to drop the pixel.
    ScIlInstruction t = scratch(*il, tempDest(kTypePredicate, first ? kKillPredicate : kKillScratch, 8),
                                {broadcast(tested, j), immediateOperand(0)});
    t.control = kCondGe;
    if (!scLowerSetp(host, &t, cursor)) return 0;
    if (!first &&
        !step(scLowerAnd, host, il, tempDest(kTypePredicate, kKillPredicate, 8),
              {registerOperand(kTypePredicate, kKillPredicate, 3),
               registerOperand(kTypePredicate, kKillScratch, 3)},
              cursor))
      return 0;
    first = false;
  }
  if (first) return 1;  // no component to test
  return updateLiveMask(host, il, kKillPredicate, true, cursor);
}

// discard_z drops the pixel when the condition is 0, discard_nz when it is not.
int scLowerDiscard(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  il->state->shaderInfo |= kScShaderInfoDiscard;
  // An immediate condition is moved to a temporary, because the compare below already has an
  // immediate 0 as its second source.
  if (!scImmediateToTemp(host, il, 0, cursor)) return 0;
  ScIlInstruction t = scratch(*il, tempDest(kTypePredicate, kKillScratch, 8),
                              {broadcast(il->slot[0], 0), immediateOperand(0)});
  // The compare asks whether the pixel survives, so it is the reverse of the opcode's name:
  // discard_z tests for not equal to 0, discard_nz for equal. Under discard_nz a condition of 5
  // fails the test and the pixel is dropped.
  t.control = (il->control >> 7 & 7) == 0 ? kCondNe : kCondEq;
  if (!scEmitBinary(host, &t, kOpIcmpi, cursor)) return 0;
  // The live predicate is updated in either case, but the pixel mask follows it only for version
  // words from kPixelProgram up.
  return updateLiveMask(host, il, kKillScratch, versionOf(il) >= kPixelProgram, cursor);
}
