// Coordinate fix-ups before sampling: the scale of SM1-3 samplers of type
// 5, the projective divide of projected SM1-3 lookups, the normalisation of
// views of dimension 11 by their size, cube coordinates divided by the major
// axis, and explicit derivatives projected onto the selected cube face.
// Each emits ordinary arithmetic and rewrites the work record's operand to
// the temporary that holds the result. A step that fails fails the fix-up.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/division.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/resource_queries.h"
#include "shaderbackend/lowering/sampling.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kTypeFloatConstant = 2, kTypeSm3Sampler = 10;
// The two dimension numberings differ: a cube is 3 among the SM1-3 sampler types but 6 among the
// SM4 view dimensions, so a value may only be compared once it is known which table it came from.
constexpr uint32_t kSamplerTypeCube = 3;
static_assert(kScScaledSamplers == kScSm3Samplers, "every SM1-3 sampler has its scale constant");
constexpr uint32_t kDimCube = 6, kDimCubeArray = 10;
constexpr uint32_t kScratchPredicate = 1;

bool sm4(const ScCompileState* s) { return (s->versionWord >> 8 & 0xFF) > 3; }

// The operand read as temporary t with the identity swizzle.
void rewriteToTemp(ScIlOperand& o, uint32_t t) {
  // The whole operand is replaced, so its old modifier and relative addressing go too. Call this
  // only after the arithmetic that read the old operand has been emitted.
  o = tempOperand(t);
}

ScIlInstruction step(const ScIlInstruction& base, uint32_t opcode, const ScIlDestOperand& d,
                     std::initializer_list<ScIlOperand> srcs) {
  ScIlInstruction w = scratch(base, d, srcs);
  w.opcode = opcode;
  return w;
}

ScIlOperand withModifier(ScIlOperand o, uint32_t modifier) {
  o.modifier = modifier;
  return o;
}

// Guards w by predicate register 1 at x, negated when asked.
void onScratchPredicate(ScIlInstruction& w, bool negated) {
  // Overwrites the flags as a whole, so a guard the node already had is replaced and not combined
  // with this one.
  w.predFlags = uint8_t(kScPredicated | (negated ? kScPredicateNegated : 0));
  w.predReg = kScratchPredicate;
  w.predSwizzle = 0;
}

// Chooses the numbering before comparing. Only a sampler register without a dynamic resource
// yields an SM1-3 sampler type; otherwise the value is a view dimension, and 6 counts as a cube
// only from SM4 on.
bool isCube(const ScIlInstruction* work) {
  const ScCompileState* s = work->state;
  const uint32_t dim = scSampleResourceDimension(work);
  if (work->slot[1].type == kTypeSm3Sampler && !(work->modeBits & kScModeDynamicResource))
    return dim == kSamplerTypeCube;
  return dim == kDimCubeArray || (sm4(s) && dim == kDimCube);
}

}  // namespace

// The instruction's own dimension wins for a dynamic resource; otherwise the operand type picks
// the table. The result is an SM1-3 sampler type or an SM4 dimension or kind, and the caller has
// to tell them apart. An index beyond its table gives 0, as does a non-sampler operand below SM4.
uint32_t scSampleResourceDimension(const ScIlInstruction* work) {
  if (!work || !work->state) return 0;
  if (work->modeBits & kScModeDynamicResource) return work->resourceDimension();
  const ScCompileState* s = work->state;
  const ScIlOperand& r = work->slot[1];
  if (r.type == kTypeSm3Sampler) return r.index < kScSm3Samplers ? s->samplerTypes[r.index] : 0;
  if (!sm4(s)) return 0;
  if (r.type == kScTypeUav) return r.index < kScUavSlots ? s->uavs[r.index].kind : 0;
  return r.index < kScResourceSlots ? s->resources[r.index].dimension : 0;
}

// Multiplies x and y by the sampler's scale constant. Only those two components of the new
// temporary are written, and the operand is redirected to it only once the multiply has been
// emitted.
int scScaleSm3SamplerCoords(ScCompileState* state, ScIlInstruction* work, const ScIlInstruction*,
                            ScInstruction** cursor) {
  if (!state || !work || work->slot[1].index >= kScScaledSamplers) return 0;
  const uint32_t t = scNewTempRegisterId(state);
  ScIlInstruction mul = step(*work, work->opcode, tempDest(kTypeTemp, t, 0x3),
                             {work->slot[0], registerOperand(kTypeFloatConstant,
                                              scSamplerScaleConstant(work->slot[1].index))});
  if (!scLowerMul(state->host, &mul, cursor)) return 0;
  rewriteToTemp(work->slot[0], t);
  return 1;
}

// Puts 1/w into t.w, then multiplies x, y and z by it, so the reciprocal must be emitted first.
// With (2, 4, 6, 2), t.w becomes 0.5 and t ends as (1, 2, 3, 0.5).
int scProjectCoords(ScCompileState* state, ScIlInstruction* work, ScInstruction** cursor) {
  if (!state || !work) return 0;
  const uint32_t t = scNewTempRegisterId(state);
  ScIlInstruction rcp = step(*work, work->opcode, tempDest(kTypeTemp, t, 0x8), {broadcast(work->slot[0], 3)});
  ScIlInstruction mul = step(*work, work->opcode, tempDest(kTypeTemp, t, 0x7),
                             {work->slot[0], registerOperand(kTypeTemp, t, 3)});
  // Both nodes carry the lane-exchange mark.
  rcp.modeBits |= kScModeLaneExchange;
  mul.modeBits |= kScModeLaneExchange;
  if (!scLowerRcp(state->host, &rcp, cursor) || !scLowerMul(state->host, &mul, cursor)) return 0;
  rewriteToTemp(work->slot[0], t);
  // A bias read from operand 3 reads the projected vector, at its own selectors.
  ScIlOperand& bias = work->slot[3];
  // Only the register is swapped, so the selectors and modifier stay. The relative bits are
  // cleared because the temporary is addressed directly.
  bias.type = kTypeTemp;
  bias.index = t;
  bias.index0 = 0;
  bias.flags = uint8_t(bias.flags & ~kRewrittenRelativeBits);
  return 1;
}

int scNormalizeRectCoords(ScCompileState* state, ScIlInstruction* work, const ScIlInstruction*,
                          ScInstruction** cursor) {
  if (!state || !work) return 0;
  const ScIlOperand& r = work->slot[1];
  const uint32_t t = scNewTempRegisterId(state);
  // The size comes from a driver constant tied to this view. Without a slot for it, or with an
  // index past the resource table, the step fails before any state is marked.
  const uint32_t element = scDriverConstantSlot(state->host, work, r.type, r.index, 1, 0);
  if (element == kScNone || r.index >= kScResourceSlots) return 0;
  // One bit per view, 32 to a word: view 37 sets bit 5 of word 1.
  state->resourcesUsed[r.index / 32] |= 1u << (r.index % 32);
  state->viewConstantsRead[r.index / 32] |= 1u << (r.index % 32);
  ScIlOperand size = registerOperand(kScTypeDriverConstants, element);
  size.index0 = kScDriverConstantBuffer;
  // The coordinates keep their own selectors for x and y, read as (x, y, z, z).
  ScIlOperand coords = work->slot[0];
  coords.swizzle[3] = coords.swizzle[2];
  ScIlOperand sizeRead = tempOperand(t);
  sizeRead.swizzle[3] = 2;
  // The divisor reads only the two sizes written.
  ScIlOperand divisor = tempOperand(t);
  divisor.swizzle[2] = divisor.swizzle[3] = 1;
  // The same temporary holds first the size as floats and then the quotient, so the conversion
  // must precede the division. Coordinates (128, 64) over a size of 256 by 256 give (0.5, 0.25).
  ScIlInstruction itof = step(*work, kScIl4Itof, tempDest(kTypeTemp, t, 0x3), {size});
  ScIlInstruction div = step(*work, kScIl4Div, tempDest(kTypeTemp, t, 0x3), {coords, divisor});
  if (!scLowerItof(state->host, &itof, cursor) || !scLowerDiv(state->host, &div, cursor)) return 0;
  work->slot[0] = sizeRead;
  return 1;
}

// Leaves max(|x|, |y|, |z|) in m.x and its reciprocal in m.y, and hands m back for
// scProjectCubeGradients, which fills m.z and m.w. For (1, -4, 2), m.x is 4, m.y is 0.25 and the
// coordinates become (0.25, -1, 0.5). A resource that is no cube succeeds unchanged, with kScNone
// as the magnitude.
int scNormalizeCubeCoords(ScHost* host, ScIlInstruction* work, const ScIlInstruction*,
                          ScInstruction** cursor, uint32_t* magnitude) {
  if (!host || !work || !work->state || !magnitude) return 0;
  *magnitude = kScNone;
  ScCompileState* s = work->state;
  if (!isCube(work)) return 1;
  const ScIlOperand c = work->slot[0];
  const uint32_t m = scNewTempRegisterId(s);
  const ScIlOperand mx = registerOperand(kTypeTemp, m, 0);
  // Setting abs replaces the operand's own modifier; a negate lost this way does not change a
  // magnitude.
  ScIlInstruction max1 = step(*work, kScIl4Max, tempDest(kTypeTemp, m, 1),
                              {withModifier(broadcast(c, 0), kScModAbs), withModifier(broadcast(c, 1), kScModAbs)});
  ScIlInstruction max2 = step(*work, kScIl4Max, tempDest(kTypeTemp, m, 1),
                              {withModifier(broadcast(c, 2), kScModAbs), mx});
  ScIlInstruction rcp = step(*work, kScIl4Mov, tempDest(kTypeTemp, m, 2), {mx});
  if (!scLowerMax(host, &max1, cursor) || !scLowerMax(host, &max2, cursor) ||
      !scLowerRcp(host, &rcp, cursor))
    return 0;
  const uint32_t t = scNewTempRegisterId(s);
  ScIlInstruction mul = step(*work, kScIl4Mul, tempDest(kTypeTemp, t, 0x7),
                             {c, registerOperand(kTypeTemp, m, 1)});
  if (!scLowerMul(host, &mul, cursor)) return 0;
  // The array slice or the projective w passes unchanged.
  const bool cubeArray = sm4(s) && scSampleResourceDimension(work) == kDimCubeArray;
  if (cubeArray || work->control == 1) {
    ScIlInstruction w = step(*work, kScIl4Mov, tempDest(kTypeTemp, t, 0x8), {c});
    if (!scEmitFmov(host, &w, cursor)) return 0;
  }
  rewriteToTemp(work->slot[0], t);
  *magnitude = m;
  return 1;
}

// Must run after scNormalizeCubeCoords, whose temporary it extends: m.z and m.w receive the major
// axis's component of the x and y derivatives. In the second temporary, a.x keeps the old
// predicate and a.y the signed major coordinate.
int scProjectCubeGradients(ScHost* host, ScIlInstruction* work, const ScIlInstruction* incoming,
                           ScInstruction** cursor, uint32_t magnitude) {
  if (!host || !work || !work->state || !incoming) return 0;
  const uint32_t dim = scSampleResourceDimension(work);
  if (magnitude == kScNone || (dim != kDimCube && dim != kDimCubeArray)) return 1;
  ScCompileState* s = work->state;
  // The coordinates as the instruction gave them; the normalised ones are operand 0.
  const ScIlOperand c = incoming->slot[0];
  const ScIlOperand t = work->slot[0], dx = work->slot[3], dy = work->slot[4];
  const uint32_t m = magnitude, a = scNewTempRegisterId(s);
  const ScIlOperand pred = registerOperand(kTypePredicate, kScratchPredicate, 0);
  // A positive guard runs the move when the predicate holds, a negative one when it does not, and
  // zero always, dropping any guard the node carries.
  auto mov = [&](const ScIlDestOperand& d, const ScIlOperand& src, int guard) {
    ScIlInstruction w = step(*work, kScIl4Mov, d, {src});
    if (guard) onScratchPredicate(w, guard < 0);
    else w.predFlags = uint8_t(w.predFlags & ~kScPredicated);
    return scLowerMov(host, &w, cursor) != 0;
  };
  auto eq = [&](const ScIlOperand& x, const ScIlOperand& y) {
    ScIlInstruction w = step(*work, kScIl4Eq, tempDest(kTypePredicate, kScratchPredicate, 1), {x, y});
    w.predFlags = uint8_t(w.predFlags & ~kScPredicated);
    return scLowerEq(host, &w, cursor) != 0;
  };
  // Predicate 1 is borrowed, so its value is saved before the first comparison overwrites it.
  if (!mov(tempDest(kTypeTemp, a, 1), pred, 0)) return 0;
  const ScIlOperand major = registerOperand(kTypeTemp, m, 0);
  // Exact equality works because m.x was taken from these same absolute values. On a tie the later
  // axis overwrites the earlier: for (2, 2, 1), y ends up as the major axis.
  for (uint32_t k = 0; k < 3; ++k) {
    if (!eq(major, withModifier(broadcast(c, k), kScModAbs)) ||
        !mov(tempDest(kTypeTemp, m, 4), broadcast(dx, k), 1) ||
        !mov(tempDest(kTypeTemp, m, 8), broadcast(dy, k), 1) ||
        !mov(tempDest(kTypeTemp, a, 2), broadcast(c, k), 1))
      return 0;
  }
  // Predicate 1: the major coordinate is not negative.
  if (!eq(major, registerOperand(kTypeTemp, a, 1))) return 0;
  // Applies the quotient rule, with t the normalised coordinates: (d - t * dMajor) / |major|, or
  // (-d - t * dMajor) / |major| when the major coordinate is negative. The two multiply-adds have
  // opposite guards, so just one of them writes p; the scaling by m.y is unguarded. For
  // coordinates (4, 2, 0) and derivative (1, 1, 0), t is (1, 0.5, 0) and the result (0, 0.125, 0).
  auto project = [&](const ScIlOperand& d, uint32_t sel) {
    const uint32_t p = scNewTempRegisterId(s);
    const ScIlOperand minusMajor = withModifier(registerOperand(kTypeTemp, m, sel), kScModNegate);
    ScIlInstruction pos = step(*work, kScIl4Mad, tempDest(kTypeTemp, p, 0x7), {t, minusMajor, d});
    // Here d's own modifier is negated, not replaced, since the derivative may already carry one.
    ScIlInstruction neg = step(*work, kScIl4Mad, tempDest(kTypeTemp, p, 0x7),
                               {t, minusMajor, withModifier(d, scNegateSourceModifier(d.modifier))});
    onScratchPredicate(pos, false);
    onScratchPredicate(neg, true);
    ScIlInstruction mul = step(*work, kScIl4Mul, tempDest(kTypeTemp, p, 0x7),
                               {tempOperand(p), registerOperand(kTypeTemp, m, 1)});
    mul.predFlags = uint8_t(mul.predFlags & ~kScPredicated);
    const bool ok = scLowerMad(host, &pos, cursor) && scLowerMad(host, &neg, cursor) &&
                    scLowerMul(host, &mul, cursor);
    return ok ? p : kScNone;
  };
  const uint32_t px = project(dx, 2);
  if (px == kScNone) return 0;
  const uint32_t py = project(dy, 3);
  if (py == kScNone) return 0;
  // The restore has to wait until both projections are emitted, because their guards read this
  // predicate.
  if (!mov(tempDest(kTypePredicate, kScratchPredicate, 1), registerOperand(kTypeTemp, a, 0), 0))
    return 0;
  // The projection writes only x, y and z, so w must be copied over before operand 4 is redirected
  // to py.
  if (work->opcode == 0x80230f58 &&  // SAMP_C_D: the comparison value rides in y's w
      !mov(tempDest(kTypeTemp, py, 8), dy, 0))
    return 0;
  rewriteToTemp(work->slot[3], px);
  rewriteToTemp(work->slot[4], py);
  return 1;
}
