// The fixed-function vertex program generator: one pass over the key writes
// a vs_2_0 token program straight into the work buffer (declarations, loop
// constants, transforms, point size, fog, texture coordinates, colours),
// records the input map and the output layout in the cache entry, and
// compiles the program. Every GL value comes from a constant slot, so the
// key alone decides the code. The internal programs (accumulation pass and
// pass-through of transformed vertices) are fixed sequences.
#include <cstring>

#include "device/ffx_programs.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "ffx_vertex_tokens.h"

using namespace ffvs;
using sm3::Op;
using sm3::Reg;
using sm3::Usage;

// Written at screen initialisation: keep a token copy in every entry, and
// declare every attribute as an input instead of reading current values.
extern uint8_t __glOptFfShaderCache;
extern uint32_t __glOptAppFlag23;

namespace {

constexpr uint32_t kWorkWords = kFfVertexWorkBufferBytes / 4;

// Bits of the needs word.
constexpr uint32_t kNeedEyeLocal = 0x01, kNeedEyePoint = 0x04, kNeedEyePosition = 0x08,
                   kNeedLights = 0x10, kNeedNormal = 0x20, kNeedFogDepth = 0x400,
                   kNeedEyeW = 0x800, kNeedClip = 0x1000;

// Vertex attribute indices of the input map.
constexpr uint32_t kAttrPosition = 0, kAttrNormal = 2, kAttrColor = 3, kAttrSecondary = 4,
                   kAttrFog = 5, kAttrTexCoord0 = 8;

// Constant slots the programs read.
constexpr uint32_t kSlotModelview = 4, kSlotMvp = 8, kSlotNormalMatrix = 12, kSlotPoint = 16,
                   kSlotAttenuation = 17, kSlotConstants = 18, kSlotCurrentNormal = 237,
                   kSlotCurrentColor = 238, kSlotCurrentSecondary = 239,
                   kSlotCurrentTexCoord0 = 240, kSlotTexMatrix = 204;
// First slots of S, T, R and Q. They lie eight apart, one slot per unit, so the T plane of unit 2
// is 178 + 2 = 180.
constexpr uint32_t kSlotObjectPlane[4] = {170, 178, 186, 194};
constexpr uint32_t kSlotEyePlane[4] = {138, 146, 154, 162};
constexpr uint32_t kRastClipPosition = 15;

// Texture-generation codes of one coordinate.
constexpr uint32_t kGenObjectLinear = 1, kGenEyeLinear = 2, kGenSphereMap = 3,
                   kGenReflectionMap = 4, kGenNormalMap = 5;

// Unpacks what the key setter packed, three bits for S, T and R and two for Q: code 0x1B reads 3
// for S, 3 for T and 0 for the others.
uint32_t genField(uint32_t code, uint32_t coord) {
  return coord < 3 ? code >> (3 * coord) & 7 : code >> 9 & 3;
}

uint32_t sizeMask(uint32_t code) {
  switch (code) {
    case 1: return sm3::kMaskX;
    case 2: return sm3::kMaskXY;
    case 3: return sm3::kMaskXYZ;
    default: return sm3::kMaskXYZW;  // 4, and 0 taken as 4
  }
}

uint32_t componentCount(uint32_t mask) {
  return (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1) + (mask >> 3 & 1);
}

uint32_t anyLights(const FfVertexKey& key) { return key.lightCountsLow | key.lightCountsHigh; }

// Works out which shared values the program must compute. This has to be known before anything is
// written, because the declarations and the eye-position step depend on it.
uint32_t needsOf(const FfVertexKey& key) {
  uint32_t needs = 0;
  if (anyLights(key)) {
    needs |= kNeedLights;
    bool localLights = false;
    // The odd classes are taken as those of local lights, whose direction depends on the vertex,
    // so one such light calls for the eye position.
    for (uint32_t cls = 1; cls < kFfLightClasses; cls += 2)
      localLights = localLights || __glQ7ExcKeyLightCount(key, cls) != 0;
    if (localLights || key.localViewer) needs |= kNeedEyeLocal;
  }
  if (key.pointAttenuation) needs |= kNeedEyePoint;
  if (key.fogOutput && key.fogSource == 2) needs |= kNeedFogDepth;
  for (uint32_t u = 0; u < 8; ++u) {
    if (!(key.texCoordOutputs >> u & 1)) continue;
    const uint32_t code = __glQ7ExcKeyTexGen(key, u);
    for (uint32_t coord = 0; coord < 4; ++coord) {
      switch (genField(code, coord)) {
        // The eye plane takes a four-component dot product, so w is needed besides xyz.
        case kGenEyeLinear: needs |= kNeedEyeW | kNeedEyePosition; break;
        case kGenSphereMap:
        case kGenReflectionMap: needs |= kNeedNormal | kNeedEyePosition; break;
        case kGenNormalMap: needs |= kNeedNormal; break;
        default: break;
      }
    }
  }
  if (key.userClip) needs |= kNeedClip;
  return needs;
}

void dcl(Stream& s, Usage usage, uint32_t index, uint32_t reg) {
  s.word(sm3::instruction(Op::Dcl, 2));
  s.word(sm3::usage(usage, index));
  s.word(sm3::dst(Reg::Input, reg));
}

uint32_t rast(uint32_t n, uint32_t mask = sm3::kMaskXYZW) { return sm3::dst(Reg::RastOut, n, mask); }
uint32_t fogOut() { return sm3::dst(Reg::GenericOut, 0, sm3::kMaskX); }
uint32_t texOut(uint32_t u, uint32_t mask = sm3::kMaskXYZW) {
  return sm3::dst(Reg::TexCrdOut, u, mask);
}
uint32_t colourOut(uint32_t n) { return sat(sm3::dst(Reg::AttrOut, n)); }

// Declares an attribute in the next input register unless a current-value
// slot replaces it; its source either way.
uint32_t input(Stream& s, FfVertexState& vs, FfVertexCacheEntry* entry, Usage usage,
               uint32_t index, uint32_t attribute, bool replaced, uint32_t slot) {
  // A replaced attribute is read from its constant slot: nothing is declared, no input register is
  // used up and the input map keeps its -1.
  if (replaced) return kFfSourceConstant | slot;
  const uint32_t reg = vs.gen.nextInput++;
  dcl(s, usage, index, reg);
  entry->inputMap[attribute] = int32_t(reg);
  return reg;
}

void declareInputs(Stream& s, FfVertexState& vs, FfVertexCacheEntry* entry) {
  const FfVertexKey& key = vs.key;
  FfVertexGenFields& g = vs.gen;
  const uint32_t layout = __glOptAppFlag23 ? 0 : key.currentValueLayout;
  dcl(s, Usage::Position, 0, 0);
  entry->inputMap[kAttrPosition] = 0;
  g.nextInput = 1;
  // A lit program needs the vertex colour just when colour material feeds it into a material.
  if (!key.lighting || key.frontColorMaterial || key.backColorMaterial)
    g.colorSource = input(s, vs, entry, Usage::Color, 0, kAttrColor, layout & kFfLayoutColor,
                          kSlotCurrentColor);
  if (g.needs & (kNeedLights | kNeedNormal))
    g.normalSource = input(s, vs, entry, Usage::Normal, 0, kAttrNormal, layout & kFfLayoutNormal,
                           kSlotCurrentNormal);
  if (key.secondaryColor)
    g.secondarySource = input(s, vs, entry, Usage::Color, 1, kAttrSecondary,
                              layout & kFfLayoutSecondary, kSlotCurrentSecondary);
  if (key.fogOutput && key.fogSource == 1)
    g.fogSource = input(s, vs, entry, Usage::Fog, 0, kAttrFog, false, 0);
  for (uint32_t u = 0; u < 8; ++u) {
    if (!(key.texCoordOutputs >> u & 1)) continue;
    // The layout has bits for sets 0 to 3 alone, so higher sets get an input register whenever
    // they are written.
    const bool replaced = u < 4 && (layout & (kFfLayoutTexCoord0 << u));
    g.texSources[u] = input(s, vs, entry, Usage::TexCoord, u, kAttrTexCoord0 + u, replaced,
                            kSlotCurrentTexCoord0 + u);
  }
}

// Loop counters of the classes of more than four lights.
void defineLoopConstants(Stream& s, FfVertexState& vs) {
  for (uint32_t cls = 0; cls < kFfLightClasses; ++cls) {
    const uint32_t n = __glQ7ExcKeyLightCount(vs.key, cls);
    // Larger classes get an integer constant of count, start and step: six lights give 6, 0, 1, 0.
    // Its index is stored by class for the lighting code.
    if (n <= 4) continue;
    const uint32_t i = vs.gen.integerConstants++;
    vs.gen.classLoopConstant[cls] = uint8_t(i);
    s.word(sm3::instruction(Op::DefI, 5));
    s.word(sm3::dst(Reg::ConstInt, i));
    for (uint32_t w : {n, 0u, 1u, 0u}) s.word(w);
  }
}

void eyePosition(Stream& s, uint32_t needs) {
  if (needs & kNeedClip) {
    // The clip output takes all four components, so w is there for the eye planes without a step
    // of its own.
    s.op(Op::M4x4, rd(1), {v(0), c(kSlotModelview)});
    s.op(Op::Mov, rast(kRastClipPosition), {r(1)});
  } else if (needs & (kNeedEyeLocal | kNeedEyePoint | kNeedEyePosition)) {
    s.op(Op::M4x3, rd(1, mk("xyz")), {v(0), c(kSlotModelview)});
    // m4x3 reads slots 4 to 6 of the modelview matrix, so w comes from slot 7, and just when an
    // eye plane needs it.
    if (needs & kNeedEyeW) s.op(Op::Dp4, rd(1, mk("w")), {v(0), c(kSlotModelview + 3)});
  } else if (needs & kNeedFogDepth) {
    s.op(Op::Dp4, rd(1, mk("z")), {v(0), c(kSlotModelview + 2)});
    s.op(Op::Dp4, rd(1, mk("w")), {v(0), c(kSlotModelview + 3)});
    s.op(Op::Rcp, rd(1, mk("w")), {r(1, sw("w"))});
    s.op(Op::Mul, rd(1, mk("z")), {r(1, sw("z")), r(1, sw("w"))});
  }
}

void positionAndNormal(Stream& s, const FfVertexState& vs) {
  s.op(Op::M4x4, rd(2), {v(0), c(kSlotMvp)});
  const bool normal = vs.gen.needs & (kNeedLights | kNeedNormal);
  if (normal) s.op(Op::M3x3, rd(0, mk("xyz")), {source(vs.gen.normalSource), c(kSlotNormalMatrix)});
  // The position must leave r2 before the texture coordinates are written, because the reflection
  // vector reuses that register.
  s.op(Op::Mov, rast(sm3::kRastPosition), {r(2)});
  if (normal && vs.key.normalize) {
    // Puts 1/length in r0.w and scales by it: (0, 0, 2) gives 4, then 0.5, then (0, 0, 1). Writing
    // w leaves xyz intact for the last step.
    s.op(Op::Dp3, rd(0, mk("w")), {r(0), r(0)});
    s.op(Op::Rsq, rd(0, mk("w")), {r(0, sw("w"))});
    s.op(Op::Mul, rd(0, mk("xyz")), {r(0), r(0, sw("w"))});
  }
}

void pointSize(Stream& s) {
  // Needs the eye position in r1, which the point need bit provides. The squared distance goes to
  // r4.yz and 1/d to r5.yw, the places from which dst builds the powers of d.
  s.op(Op::Dp3, rd(4, mk("yz")), {r(1), r(1)});
  s.op(Op::Rsq, rd(5, mk("yw")), {r(4, sw("y"))});
  s.op(Op::Dst, rd(4), {r(4), r(5)});  // (1, d, d^2, 1/d)
  // Weighs 1, d and d^2 by the three factors, then scales the size by one over the root. Factors
  // (0, 0, 1) at d = 2 give 4, then 0.5, so size 10 becomes 5.
  s.op(Op::Dp3, rd(3, mk("w")), {r(4), c(kSlotAttenuation)});
  s.op(Op::Rsq, rd(3, mk("w")), {r(3, sw("w"))});
  s.op(Op::Mul, rd(3, mk("x")), {c(kSlotPoint, sw("x")), r(3, sw("w"))});
  // The lower bound is applied first and the upper bound last, so the upper one wins should they
  // cross.
  s.op(Op::Max, rd(3, mk("x")), {r(3, sw("x")), c(kSlotPoint, sw("y"))});
  s.op(Op::Min, rast(sm3::kRastPointSize, sm3::kMaskX), {r(3, sw("x")), c(kSlotPoint, sw("z"))});
}

// The reflection vector of the eye direction about the normal, in r2.xyz.
void reflectionVector(Stream& s) {
  // Expects the eye position in r1 and the normal in r0. It uses r4 and r5 as scratch and
  // overwrites r2.
  s.op(Op::Dp3, rd(4, mk("yz")), {r(1), r(1)});
  s.op(Op::Rsq, rd(5, mk("yw")), {r(4, sw("y"))});
  s.op(Op::Dst, rd(4), {r(4), r(5)});
  s.op(Op::Mul, rd(2, mk("xyz")), {r(1), r(4, sw("w"))});
  s.op(Op::Dp3, rd(2, mk("w")), {r(2), r(0)});
  s.op(Op::Add, rd(2, mk("w")), {r(2, sw("w")), r(2, sw("w"))});
  // With u the unit eye direction this is u - 2(u.n)n. For u = (0, 0, -1) and n = (0, 0, 1) the
  // doubled dot is -2 and the result is (0, 0, 1).
  s.op(Op::Mad, rd(2, mk("xyz")), {neg(r(2, sw("w"))), r(0), r(2)});
}

// 0.5 / |r + (0, 0, 1)| in r2.w.
void sphereFactor(Stream& s) {
  // Must follow the reflection vector, whose xyz it leaves alone. For r = (0, 0, 1) the sum is (0,
  // 0, 2), its squared length 4, the inverse root 0.5 and the factor 0.25.
  s.op(Op::Add, rd(6, mk("xyz")), {r(2), c(kSlotConstants, sw("xxzx"))});
  s.op(Op::Dp3, rd(2, mk("w")), {r(6), r(6)});
  s.op(Op::Rsq, rd(2, mk("w")), {r(2, sw("w"))});
  s.op(Op::Mul, rd(2, mk("w")), {r(2, sw("w")), c(kSlotConstants, sw("y"))});
}

void textureCoordinates(Stream& s, FfVertexState& vs) {
  const FfVertexKey& key = vs.key;
  FfVertexGenFields& g = vs.gen;
  for (uint32_t u = 0; u < 8; ++u) {
    if (!(key.texCoordOutputs >> u & 1)) continue;
    const Src src = source(g.texSources[u]);
    const uint32_t code = __glQ7ExcKeyTexGen(key, u);
    uint32_t generated = 0;
    for (uint32_t coord = 0; coord < 4; ++coord)
      if (genField(code, coord)) generated |= 1u << coord;
    const bool matrix = __glQ7ExcKeyTexMatrix(key, u);
    // With a matrix all four components are written, as it can carry any input component into any
    // output.
    uint32_t mask = sm3::kMaskXYZW;
    if (!matrix) {
      // The written components must run from x without a gap. Size 2 with R generated gives xyz;
      // size 1 with R generated would leave out y, so it is widened to xyzw.
      mask = sizeMask(__glQ7ExcKeyTexCoordSize(key, u)) | generated;
      if (mask != sm3::kMaskX && mask != sm3::kMaskXY && mask != sm3::kMaskXYZ)
        mask = sm3::kMaskXYZW;
    }
    // Three bits per set hold the component count: sets 0 and 1 with two components give 2 | 2 <<
    // 3 = 0x12.
    vs.outputLayout |= componentCount(mask) << (3 * u);

    if (!generated && !matrix) {
      s.op(Op::Mov, texOut(u, mask), {src});
      continue;
    }
    for (uint32_t coord = 0; coord < 4; ++coord) {
      const uint32_t gen = genField(code, coord);
      if (!gen) continue;
      // The vector does not depend on the unit, so the first coordinate that needs it computes it
      // and later ones find it in r2. The sphere factor is built from it and so comes second.
      if ((gen == kGenSphereMap || gen == kGenReflectionMap) && !g.reflectionDone) {
        reflectionVector(s);
        g.reflectionDone = 1;
      }
      if (gen == kGenSphereMap && !g.sphereDone) {
        sphereFactor(s);
        g.sphereDone = 1;
      }
      const uint32_t d = rd(3, 1u << coord);
      const uint32_t rep = replicated(coord);
      switch (gen) {
        case kGenObjectLinear: s.op(Op::Dp4, d, {c(kSlotObjectPlane[coord] + u), v(0)}); break;
        case kGenEyeLinear: s.op(Op::Dp4, d, {c(kSlotEyePlane[coord] + u), r(1)}); break;
        case kGenSphereMap:
          // Scales and shifts the vector into the map: a component of 0 lands on 0.5, the centre.
          s.op(Op::Mad, d, {r(2, rep), r(2, sw("w")), c(kSlotConstants, sw("y"))});
          break;
        case kGenReflectionMap: s.op(Op::Mov, d, {r(2, rep)}); break;
        default: s.op(Op::Mov, d, {r(0, rep)}); break;  // normal map
      }
    }
    // Fills the components that no generator wrote. With all four generated there is nothing to
    // copy and no instruction is written.
    if (mask & ~generated) s.op(Op::Mov, rd(3, mask & ~generated), {src});
    if (matrix) {
      // Each matrix takes four slots, so unit 2 reads 212 to 215.
      s.op(Op::M4x4, rd(4), {r(3), c(kSlotTexMatrix + 4 * u)});
      s.op(Op::Mov, texOut(u), {r(4)});
    } else {
      s.op(Op::Mov, texOut(u, mask), {r(3)});
    }
  }
}

// The keyed program; the length in bytes, 0 when it does not fit.
uint32_t writeKeyedProgram(HwContext* hwc, FfVertexState& vs, FfVertexCacheEntry* entry) {
  const FfVertexKey& key = vs.key;
  FfVertexGenFields& g = vs.gen;
  // Clears the counters and done flags left by the previous program; a stale done flag would skip
  // code that this program needs.
  g = FfVertexGenFields{};
  g.needs = needsOf(key);
  vs.outputLayout = 0;

  Stream s{vs.workBuffer, vs.workBuffer + kWorkWords, false};
  s.word(sm3::kVersionVs20);
  // Declarations and constant definitions come ahead of the arithmetic. They also settle the
  // sources and loop constants that later steps read.
  declareInputs(s, vs, entry);
  defineLoopConstants(s, vs);
  eyePosition(s, g.needs);
  positionAndNormal(s, vs);
  if (key.pointSize && key.pointAttenuation) pointSize(s);
  if (key.fogOutput) {
    if (key.fogSource == 1)
      s.op(Op::Mov, fogOut(), {source(g.fogSource)});
    else if (key.fogSource == 2)
      s.op(Op::Mov, fogOut(), {r(1, sw("z"))});
  }
  textureCoordinates(s, vs);
  if (!key.lighting) {
    s.op(Op::Mov, colourOut(0), {source(g.colorSource)});
    if (key.secondaryColor) s.op(Op::Mov, colourOut(1), {source(g.secondarySource)});
  } else if (!s.failed) {
    FfLightingEmitterFn emit = __glQ7FfLightingEmitter.load(std::memory_order_relaxed);
    if (!emit) emit = __glQ7ExcEmitFfLighting;
    // The emitter writes into the buffer through a copy of the cursor. The stream moves on just
    // when it succeeds; a failure makes the whole program count as not written.
    uint32_t* at = s.cur;
    if (emit(hwc, &at))
      s.cur = at;
    else
      s.failed = true;
  }
  s.word(sm3::kEndToken);
  return s.failed ? 0 : uint32_t(s.cur - vs.workBuffer) * 4;
}

struct InternalInput {
  Usage usage;
  uint32_t index;
  int32_t attribute;  // -1: no GL attribute
};

constexpr InternalInput kAccumInputs[] = {
    {Usage::Position, 0, 0}, {Usage::TexCoord, 0, 8}, {Usage::TexCoord, 1, 9}};
// The place in the table is the input register: point size is v1, the colours v2 to v5, the sets
// v6 to v13 and fog v14. The generator uses these numbers, so a change of order must be matched
// there.
constexpr InternalInput kPassThroughInputs[] = {
    {Usage::Position, 0, 0}, {Usage::PointSize, 0, -1}, {Usage::Color, 0, 3},
    {Usage::Color, 1, 4},    {Usage::Color, 2, -1},     {Usage::Color, 3, -1},
    {Usage::TexCoord, 0, 8}, {Usage::TexCoord, 1, 9},   {Usage::TexCoord, 2, 10},
    {Usage::TexCoord, 3, 11}, {Usage::TexCoord, 4, 12}, {Usage::TexCoord, 5, 13},
    {Usage::TexCoord, 6, 14}, {Usage::TexCoord, 7, 15}, {Usage::Fog, 0, 5}};

template <size_t N>
void declareInternal(Stream& s, const InternalInput (&inputs)[N], FfVertexCacheEntry* entry) {
  for (uint32_t reg = 0; reg < N; ++reg) {
    dcl(s, inputs[reg].usage, inputs[reg].index, reg);
    if (entry && inputs[reg].attribute >= 0) entry->inputMap[inputs[reg].attribute] = int32_t(reg);
  }
}

}  // namespace

void __glQ7ExcGenerateFfInternalVertexProgram(GLContext*, FfVertexState* vs, uint32_t* length,
                                              FfVertexCacheEntry* entry) {
  *length = 0;
  // The entry may be null here; the tokens are then written without an input map.
  if (entry)
    for (int32_t& m : entry->inputMap) m = -1;
  vs->outputLayout = 0;
  if (!vs->workBuffer) return;
  Stream s{vs->workBuffer, vs->workBuffer + kWorkWords, false};
  s.word(sm3::kVersionVs20);
  if (vs->internalCode == kFfInternalAccum) {
    declareInternal(s, kAccumInputs, entry);
    s.op(Op::Mov, rast(sm3::kRastPosition), {v(0)});
    s.op(Op::Mov, texOut(0, sm3::kMaskXY), {v(1)});
    s.op(Op::Mov, texOut(1, sm3::kMaskXY), {v(2)});
    vs->outputLayout = 0x12;
  } else if (vs->internalCode == kFfInternalPassThrough) {
    declareInternal(s, kPassThroughInputs, entry);
    s.op(Op::Mov, rast(sm3::kRastPosition), {v(0)});
    s.op(Op::Mov, rast(sm3::kRastPointSize, sm3::kMaskX), {v(1)});
    for (uint32_t i = 0; i < 4; ++i) s.op(Op::Mov, colourOut(i), {v(2 + i)});
    for (uint32_t u = 0; u < 8; ++u) s.op(Op::Mov, texOut(u), {v(6 + u)});
    s.op(Op::Mov, fogOut(), {v(14)});
    vs->outputLayout = 0x924924;
  } else {
    // The length is still 0, so the version word already in the buffer does not pass for a
    // program.
    return;  // no program of this code
  }
  s.word(sm3::kEndToken);
  if (!s.failed) *length = uint32_t(s.cur - vs->workBuffer) * 4;
}

uint32_t __glQ7ExcGenerateFfVertexProgram(GLContext* gc, HwContext* hwc, FfVertexCacheEntry* entry) {
  FfVertexState& vs = hwc->ffVertex;
  uint32_t length = 0;
  if (vs.workBuffer) std::memset(vs.workBuffer, 0, kFfVertexWorkBufferBytes);
  if (vs.kind == 1) {
    __glQ7ExcGenerateFfInternalVertexProgram(gc, &vs, &length, entry);
    // An internal program has no key of its own, so the entry records its code and the key is
    // filled with 0xFF bytes.
    std::memset(&entry->key, 0xFF, sizeof entry->key);
    entry->internalCode = vs.internalCode;
  } else {
    for (int32_t& m : entry->inputMap) m = -1;
    if (vs.workBuffer) length = writeKeyedProgram(hwc, vs, entry);
    // The key goes in even when no program could be written, so the entry
    // stands for its own key and the same key does not try again.
    entry->key = vs.key;
    entry->internalCode = 0;
  }
  entry->outputLayout = vs.outputLayout;
  if (!length) {
    // Declarations may have filled the map before the stream failed. Setting it back to -1 keeps
    // the entry from naming inputs of a program that was not made.
    for (int32_t& m : entry->inputMap) m = -1;
    return 0;
  }

  if (__glOptFfShaderCache && hwc->head.imports.malloc) {
    // The work buffer is cleared and rewritten for the next program, so tokens that are to last
    // need memory of their own. If the allocation fails, the entry goes without a copy and the
    // shader is still created.
    if (void* copy = hwc->head.imports.malloc(nullptr, length)) {
      std::memcpy(copy, vs.workBuffer, length);
      entry->tokenCopy = copy;
      entry->tokenCopyBytes = length;
    }
  }
  // The returned length tells that tokens were written; it does not reflect how creating the
  // shader went.
  __glQ7ExcCreateVertexShader(hwc, vs.workBuffer, length, &entry->shader);
  return length;
}
