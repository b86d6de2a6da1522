// The sampler result patches: rewrites of the sampling words of a variant
// for sampler states and texture formats the hardware cannot serve itself
// (depth compare, component selection, cube scaling, single-channel and
// constant results, luminance-chroma images, colour keys, two-tap and
// integer formats, component-select sampling).
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "patch_sampler.h"
#include "shaderbackend/compile/patch_rewrite.h"
#include "shaderbackend/stage_patch.h"

namespace {

using namespace scsampler;

// The five predicate bits, 55 to 59. The low four name the register and the top one inverts the
// condition, as the two moves in scExpandComponentSelectSample show.
constexpr uint64_t kPredicateBits = 0x1Full << 55;
// Register fields of ten bits that name a forwarded value instead of a register. Such a value is
// read from the words just before, so nothing may be put between writer and reader.
constexpr uint32_t kForward32 = 0x220, kForward36 = 0x224, kForward37 = 0x225;
constexpr uint32_t kHighestRegister = 0xFF;
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }

bool isSample(uint64_t w) {
  // 0xFF0 lies in the sampling range but is the extension word behind a sample, so it must not be
  // rewritten as a sample itself.
  const uint32_t op = scWordOperation(w);
  return op >= 0xF00 && op <= 0xFFF && op != 0xFF0;
}
// A view read (SAMP_LDS) carries a placeholder sampler 0: the patches keyed
// by sampler never touch it, only those keyed by resource.
constexpr uint32_t kSampLdsOperation = 0xF3C;
bool isSamplerRead(uint64_t w) { return isSample(w) && scWordOperation(w) != kSampLdsOperation; }
bool isExtension(uint64_t w) { return scWordOperation(w) == 0xFF0; }
uint32_t samplerOf(uint64_t w) { return scPatchBits(w, 16, 8); }
uint32_t resourceOf(uint64_t w) { return scPatchBits(w, 24, 8); }
uint32_t destinationOf(uint64_t w) { return scPatchBits(w, 40, 8); }
uint32_t writeMaskOf(uint64_t w) { return scPatchBits(w, 12, 4); }
uint32_t coordinateCount(uint64_t w) { return scPatchBits(w, 60, 2); }  // components minus one
// Words added for a sample take over its predicate. Without it they would also run where the
// sample is skipped and overwrite its destination.
uint64_t withPredicate(uint64_t w, uint64_t from) {
  return (w & ~kPredicateBits) | (from & kPredicateBits);
}
// Component k of the vec4 whose component 0 is r.
uint32_t component(uint32_t r, uint32_t k) { return (r & ~3u) + ((r + k) & 3u); }
// The highest component in a write mask, which is also the value of the "components minus one"
// field: 0b0101 gives 2. An empty mask gives 0, since the shift formula does not hold for it.
uint32_t lastComponent(uint32_t mask) { return mask ? 31 - uint32_t(std::countl_zero(mask)) : 0; }
// Sampler and resource numbers come from 8-bit fields, so they are checked first; shifting a
// 32-bit mask by 32 or more is undefined.
bool selected(uint32_t mask, uint32_t n) { return n < kScStageSamplers && (mask >> n & 1); }
bool forwarding(uint32_t reg) {
  return reg == kForward32 || reg == kForward36 || reg == kForward37;
}
// The registers [first, first + span) fit the 8-bit register fields.
bool fits(uint32_t first, uint32_t span) { return first + span - 1 <= kHighestRegister; }
uint64_t moveWord(uint32_t from, uint32_t to) {
  return scPatchWithBits(scPatchWithBits(kScMoveWord, 0, 8, from), 40, 8, to);
}

// The key copy the destination variant holds.
ScPixelStageKey pixelKeyCopy(const ScStagePatchContext* c) {
  // Copied with memcpy, so the bytes stored in the variant need neither the type nor the alignment
  // of the key. Changes to the copy do not reach the variant.
  ScPixelStageKey k;
  std::memcpy(&k, c->destination->pixelKey, sizeof k);
  return k;
}
ScVertexStageKey vertexKeyCopy(const ScStagePatchContext* c) {
  ScVertexStageKey k;
  std::memcpy(&k, c->destination->vertexKey, sizeof k);
  return k;
}

bool hasExtension(const ScPatchRewrite& rw, uint32_t j) {
  return j + 1 < rw.count() && isExtension(rw.word(j + 1));
}

// Writes sample (source word j) and, behind it, its extension word; returns
// the index of the last source word used.
uint32_t putSample(ScPatchRewrite& rw, uint32_t j, uint64_t sample) {
  // The caller must continue from the returned index. Otherwise the extension word would be copied
  // a second time, now apart from its sample.
  rw.place(j);
  rw.put(sample);
  if (!hasExtension(rw, j)) return j;
  rw.copy(j + 1);
  return j + 1;
}

// The coordinate register of the sample about to be written at the write
// position. A sample in a group that reads a forwarded value gets that value
// moved into `temporary` first (the move stays in front of the words the
// caller writes); otherwise the group ends in front of the sample. Returns
// the sample as it now reads.
uint64_t resolveCoordinate(ScPatchRewrite& rw, bool chip17, uint64_t sample, uint32_t temporary,
                           uint32_t* taken) {
  uint64_t* code = rw.code();
  const uint32_t out = rw.out();
  // A sample counts as grouped when it carries the member bit or when the word last written does,
  // because the group may have been opened in front of it.
  const bool grouped =
      (sample & kScGroupMemberBit) || (out && (code[out - 1] & kScGroupMemberBit));
  if (!grouped || !forwarding(scPatchBits(sample, 0, 10))) {
    rw.unlinkLast();
    return sample;
  }
  // The sample is staged at the write position because the resolving helpers edit the code in
  // place. If staging fails it comes back as it was.
  if (!rw.stage(sample, 1)) return sample;
  if (chip17) {
    // When a move was inserted, the sample has gone one word further. Stepping over the move makes
    // the write position point at the sample again, in both cases.
    if (scResolveGroupedOutput17(code, out, out + 1, temporary, taken)) rw.advance(1);
    return code[rw.out()];
  }
  if (scResolveGroupedOutput(code, out, temporary, taken)) {
    // The word left at the sample's place is a move the sample now follows.
    rw.advance(1);
    // Here the move took the sample's own place, so the sample is rebuilt from the argument and
    // reads the temporary. The 10-bit write also clears the forwarding bank.
    return scPatchWithBits(sample, 0, 10, temporary);
  }
  return code[out];
}

// The sampler's parameter constants are read by the words written for it.
void markParameterConstants(ScCompileState* s, uint32_t sampler) {
  // The first call reserves one constant register at constantBase; the flag keeps later samplers
  // from reserving it again. A slot of -1 means the sampler has none yet, and an existing slot is
  // kept.
  if (!s->parameterFlag) {
    const uint32_t r = s->constantBase;
    s->parameterFlag = 1;
    s->parameterFirst = r;
    s->parameterEnd = r + 1;
    s->constantCount = r + 1;
  }
  if (sampler < kScStageSamplers && s->samplerParameterSlot[sampler] == -1)
    s->samplerParameterSlot[sampler] = int32_t(sampler);
}

bool usable(const ScStagePatchContext* c, const ScCompileState* s, const ScStagePatchState* ps) {
  return c && s && ps && c->destination;
}

// The plain form of a comparing sample operation; 0 for the other forms.
uint32_t plainForm(uint32_t op) {
  switch (op) {
    case 0xF14: return 0xF00;  // SAMP_C -> SAMP
    case 0xF18: return 0xF2C;  // SAMP_C_LZ
    case 0xF1C: return 0xF04;  // SAMP_C_B -> SAMP_B
    case 0xF20: return 0xF08;  // SAMP_C_L -> SAMP_L
    case 0xF58: return 0xF0C;  // SAMP_C_D -> SAMP_G
    default: return 0;
  }
}

// The compare pair of a depth compare: the reference register against the
// sampled depth, under the sampler's compare function.
uint64_t compareWord(uint32_t reference, uint32_t depth, uint32_t entry) {
  uint64_t w = scPatchWithBits(scPatchWithBits(kCompare, 0, 8, reference), 12, 8, depth);
  // Bit 3 of the entry tells whether a function is given. Without it function 6 is used: entry 0xB
  // selects function 3, while entry 0x3 falls back to 6.
  if (!(entry & 8)) return scPatchWithBits(w, 25, 3, 6);
  const uint32_t f = entry & 7;
  // Never and always: the reference compared with itself.
  if (f == 0) return scPatchWithBits(scPatchWithBits(w, 12, 8, reference), 24, 8, 0x0A);
  if (f == 7) return scPatchWithBits(scPatchWithBits(w, 12, 8, reference), 24, 8, 0x04);
  return scPatchWithBits(w, 25, 3, f);
}

}  // namespace

// Turns each comparing sample into a plain one and does the comparison behind it with a compare
// and a select. All of it happens in the sample's destination, so no temporary is claimed.
int32_t scEmulateShadowCompare(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  uint32_t keyMask = 0, functions = 0;
  switch (programType(s)) {
    case kScProgramPixel:
      if (!c->pixelEffectiveKey) return kScPatchFailed;
      keyMask = c->pixelEffectiveKey->compareSamplers;
      functions = c->pixelEffectiveKey->compareFunctions;
      break;
    case kScProgramVertex:
      if (!c->vertexEffectiveKey) return kScPatchFailed;
      keyMask = c->vertexEffectiveKey->compareSamplers;
      functions = c->vertexEffectiveKey->compareFunctions;
      break;
    case kScProgramGeometry:
      if (!c->geometryEffectiveKey) return kScPatchFailed;
      keyMask = c->geometryEffectiveKey->compareSamplers;
      functions = c->geometryEffectiveKey->compareFunctions;
      break;
    default:
      return kScPatchFailed;
  }
  // Bits of samplers the program does not use are masked off first, so a key bit above sampler 3
  // fails the build only when that sampler is really read.
  const uint32_t compared = keyMask & s->samplerUsedMask;
  // The key carries a compare function for samplers 0-3 only; a compared
  // sampler above them has none, and no sampler takes another's.
  if (compared & ~0xFu) return kScPatchFailed;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    if (!isSamplerRead(S) || !selected(compared, samplerOf(S))) {
      rw.copy(j);
      continue;
    }
    const uint32_t sampler = samplerOf(S);
    // Four bits per sampler, so sampler 2 has bits 8 to 11.
    const uint32_t entry = functions >> (4 * sampler) & 0xF;
    const uint32_t plain = plainForm(scWordOperation(S));
    const bool extended = hasExtension(rw, j);
    uint64_t sample = S, extension = extended ? rw.word(j + 1) : 0;
    uint32_t reference = 0;
    // Samples that do not compare keep their operation. They still get the move behind them, but
    // no compare or select.
    if (plain) {
      sample = scPatchWithBits(scPatchWithBits(S, 32, 8, plain & 0xFF), 50, 5, 0x0F);
      // 0x2F0 stands for an empty operand in the extension word. Which operands are empty tells
      // where the reference was: behind the coordinates, in the extension's first operand, or in
      // its second.
      if (!extended || scPatchBits(extension, 0, 10) == 0x2F0) {
        // The reference follows the last coordinate.
        const uint32_t n = coordinateCount(S);
        // With coordinates at register 8 and a count field of 2, the reference is register 10 and
        // the field drops to 1, so the plain sample no longer takes the reference as a coordinate.
        reference = component(scPatchBits(S, 0, 8), n);
        if (n) sample = scPatchWithBits(sample, 60, 2, n - 1);
      } else if (scPatchBits(extension, 12, 10) == 0x2F0) {
        const uint32_t n = coordinateCount(extension);
        reference = component(scPatchBits(extension, 0, 8), n);
        // If the reference was the extension's one value, that operand becomes empty: 0xF0 in bank
        // 2 is 0x2F0.
        extension = n ? scPatchWithBits(extension, 60, 2, n - 1)
                      : scPatchWithBits(scPatchWithBits(extension, 0, 8, 0xF0), 8, 2, 2);
      } else {
        const uint32_t kind = sampler < kScStageSamplers ? s->samplerTextureKind[sampler] : 0;
        const uint32_t t = kind == 6 ? 10 : kind == 10 ? 11 : 0;
        const uint32_t v = scPatchBits(extension, 12, 8);
        // The position within the vec4 depends on the texture kind. For v = 12 it is 13 for kind
        // 6, 14 for kind 10 and 15 otherwise; the unsigned wrap of the subtraction is harmless
        // because just two bits are kept.
        reference = (v & ~3u) + ((v + t - 9) & 3u);
      }
    }
    rw.place(j);
    rw.put(sample);
    if (extended) {
      rw.place(j + 1);
      rw.put(extension);
      ++j;
    }
    rw.unlinkLast();
    const uint32_t d = destinationOf(S);
    // Moves the result onto itself with bit 31 set. The count covers everything up to the highest
    // component written, so mask 0b0111 moves three.
    uint64_t move = moveWord(d, d) | 1ull << 31;
    move = scPatchWithBits(move, 60, 2, lastComponent(writeMaskOf(S)));
    rw.put(withPredicate(move, S));
    if (plain) {
      // The order is fixed: the compare reads the depth from d, and the select then overwrites d
      // with the outcome.
      rw.put(withPredicate(compareWord(reference, d, entry), S));
      rw.put(withPredicate(scPatchWithBits(kSelect, 40, 8, d), S));
    }
  }
  return rw.finish();
}

// Samples into a spare vec4 and builds each written component from it as the sampler's selector
// asks. Samples whose selector changes nothing are copied.
int32_t scSwizzleSampledValues(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint16_t* selectors = nullptr;
  uint32_t oneMask = 0;
  if (programType(s) == kScProgramPixel && c->pixelEffectiveKey) {
    selectors = c->pixelEffectiveKey->selectors;
    oneMask = c->pixelEffectiveKey->integerOneSamplers;
  } else if (programType(s) == kScProgramVertex && c->vertexEffectiveKey) {
    selectors = c->vertexEffectiveKey->selectors;
    oneMask = c->vertexEffectiveKey->integerOneSamplers;
  } else {
    return kScPatchFailed;
  }
  // Rounds up to a whole vec4, 9 to 12 while 8 stays, so component k of the sample is simply T +
  // k.
  const uint32_t T = (ps->tempTop + 3) & ~3u;
  bool rewritten = false;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    const uint32_t sampler = samplerOf(S);
    if (!isSamplerRead(S) || !selected(s->samplerUsedMask, sampler)) {
      rw.copy(j);
      continue;
    }
    const uint32_t mask = writeMaskOf(S), selector = selectors[sampler];
    bool identity = true;
    // A selector has four bits per component, with one bit set for the source, so 0x8421 changes
    // nothing. Components above the highest written one are ignored.
    for (uint32_t k = 0; k <= lastComponent(mask); ++k)
      if ((selector >> 4 * k & 0xF) != 1u << k) identity = false;
    if (identity) {
      rw.copy(j);
      continue;
    }
    if (!fits(T, 4)) return kScPatchFailed;
    rewritten = true;
    // The sample writes all four components into T; the selected ones are
    // moved to where the sample wrote them.
    j = putSample(rw, j, scPatchWithBits(scPatchWithBits(S, 40, 8, T), 12, 4, 0xF));
    rw.unlinkLast();
    const uint32_t d = destinationOf(S);
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(mask >> k & 1)) continue;
      // With selector 0xF124, component 0 has 4 and reads T + 2, component 1 has 2 and reads T +
      // 1, component 2 has 1 and reads T, and component 3 has 15 and becomes one. 0 gives zero.
      const uint32_t nibble = selector >> 4 * k & 0xF;
      const uint32_t to = component(d, k);
      uint64_t w;
      if (nibble == 0)
        w = scPatchWithBits(kMovImm, 40, 8, to);
      else if (nibble == 15 && selected(oneMask, sampler))
        w = scPatchWithBits(kMovImm | 1, 40, 8, to);
      else if (nibble == 15)
        w = scPatchWithBits(scPatchWithBits(kScMoveWord, 0, 10, 0x200 | 129), 40, 8, to);
      else
        w = moveWord(T + uint32_t(std::countr_zero(nibble)), to);
      rw.put(withPredicate(w, S));
    }
  }
  // The exit branch needs no adjustment here: the build relocates it with
  // the branch records.
  const int32_t status = rw.finish();
  // Claimed only when some sample was rewritten, so a program with plain selectors keeps its
  // register count.
  if (status == 0 && rewritten) ps->tempTop = std::max(ps->tempTop, T + 4);
  return status;
}

// Multiplies the coordinates of cube samples by a reciprocal of their largest component, found by
// two max words. Samples with fewer than three coordinates are copied.
int32_t scScaleCubeCoordinates(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  uint32_t cubes = 0;
  if (programType(s) == kScProgramPixel)
    cubes = pixelKeyCopy(c).cubeSamplers;
  else if (programType(s) == kScProgramVertex)
    cubes = vertexKeyCopy(c).cubeSamplers;
  else
    return kScPatchFailed;
  const uint32_t t = scFirstFreeTemporary(ps);
  const bool chip17 = scIsChip17(c);
  uint32_t taken = 0;
  bool scaled = false;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    uint64_t S = rw.word(j);
    const uint32_t n = coordinateCount(S);
    if (!isSamplerRead(S) || !selected(cubes, samplerOf(S)) || (n != 2 && n != 3)) {
      rw.copy(j);
      continue;
    }
    // Eight registers: t to t + 3 for the scale and the scaled vector, and t + 4 onward for a
    // coordinate that had to be taken out of a group.
    if (!fits(t, 8)) return kScPatchFailed;
    scaled = true;
    rw.place(j);
    S = resolveCoordinate(rw, chip17, S, t + 4, &taken);
    const uint32_t cr = scPatchBits(S, 0, 8);
    uint64_t max0 = scPatchWithBits(kCubeScale[0], 0, 8, cr);
    // The first maximum is handed to the second as a forwarded value, so no word may come between
    // these two.
    max0 = scPatchWithBits(scPatchWithBits(max0, 12, 8, component(cr, 1)), 40, 10, kForward32);
    uint64_t max1 = scPatchWithBits(kCubeScale[1], 0, 8, component(cr, 2));
    max1 = scPatchWithBits(scPatchWithBits(max1, 12, 10, kForward32), 40, 8, t + 3);
    const uint64_t rcp = scPatchWithBits(scPatchWithBits(kCubeScale[2], 0, 8, t + 3), 40, 8, t + 3);
    uint64_t mul = scPatchWithBits(scPatchWithBits(kCubeScale[3], 0, 8, t + 3), 8, 2, 3);
    mul = scPatchWithBits(mul, 12, 8, cr);
    rw.put(withPredicate(max0, S));
    rw.put(withPredicate(max1, S));
    rw.put(withPredicate(rcp, S));
    // The product is forwarded straight into the sample, so the multiply has to be the word
    // directly in front. Other chips than 17 also need the link bit for that.
    if (n == 2) {
      // Three coordinates: the sample reads the scaled vector forwarded.
      mul = scPatchWithBits(mul, 40, 10, kForward37);
      if (!chip17) mul |= kScLinkNextBit;
      rw.put(withPredicate(mul, S));
      S = scPatchWithBits(S, 0, 10, kForward37);
    } else {
      rw.put(withPredicate(scPatchWithBits(mul, 40, 8, t), S));
      // The fourth coordinate is moved after the multiply, because t + 3 holds the scale until
      // then.
      rw.put(withPredicate(moveWord(component(cr, 3), t + 3), S));
      S = scPatchWithBits(S, 0, 10, t);
    }
    j = putSample(rw, j, S);
  }
  const int32_t status = rw.finish();
  // The second block of four counts only when a forwarded coordinate was moved into it.
  if (status == 0 && scaled) ps->tempTop = std::max(ps->tempTop, t + 4 + (taken ? 4 : 0));
  return status;
}

// Works by resource rather than sampler, so view reads are covered as well. A resource in the
// gather mask gets its operation changed; for the others the first component is spread over the
// rest.
int32_t scPatchSingleChannelSamples(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const ScPixelStageKey key = pixelKeyCopy(c);
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    const uint32_t resource = resourceOf(S), mask = writeMaskOf(S);
    if (!isSample(S) || !selected(key.singleChannelResources, resource)) {
      rw.copy(j);
    } else if (selected(key.gatherResources, resource)) {
      rw.place(j);
      rw.put(scPatchWithBits(scPatchWithBits(S, 32, 8, 0x80), 50, 5, 0x0F));  // SAMP_GTH4
    } else if (mask & 0xE) {
      // The single channel is spread over the other components written.
      j = putSample(rw, j, S);
      rw.unlinkLast();
      const uint32_t d = destinationOf(S), upper = mask & 0xE;
      // The source is the first component, and the count field is the number of upper components
      // minus one. With d = 8 and mask 0b0111, the word starts at register 9 and writes two
      // components.
      uint64_t w = scPatchWithBits(kSingleChannel, 0, 8, d);
      w = scPatchWithBits(w, 40, 8, component(d, uint32_t(std::countr_zero(upper))));
      w = scPatchWithBits(w, 60, 2, uint32_t(std::popcount(upper)) - 1);
      rw.put(withPredicate(w, S));
    } else {
      rw.copy(j);
    }
  }
  return rw.finish();
}

// Leaves the sample in the program and overwrites what it wrote with 0, 0, 0, 1, so a component
// the sample does not write is left alone.
int32_t scWriteConstantSampleResult(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint32_t constant = pixelKeyCopy(c).constantResultSamplers;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    if (!isSamplerRead(S) || !selected(constant, samplerOf(S))) {
      rw.copy(j);
      continue;
    }
    rw.place(j);
    rw.put(S);
    // A following extension word, or the next word of the sample's group, is taken along first.
    // The immediates would otherwise separate words that belong together.
    if (j + 1 < rw.count() && (isExtension(rw.word(j + 1)) || (S & kScGroupMemberBit)))
      rw.copy(++j);
    rw.unlinkLast();
    const uint32_t d = destinationOf(S), mask = writeMaskOf(S);
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(mask >> k & 1)) continue;
      // 0x3F800000 is the bit pattern of the float 1.0.
      const uint64_t value = k == 3 ? 0x3F800000u : 0u;  // 0, 0, 0, 1.0
      rw.put(withPredicate(scPatchWithBits(kMovImm | value, 40, 8, component(d, k)), S));
    }
  }
  return rw.finish();
}

// Loads three rows of four constants at the start of the program and turns each sampled x, y, z
// into colour with one multiply and one add per written component.
int32_t scConvertYuvSamples(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                            uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint32_t yuv = pixelKeyCopy(c).yuvSamplers;
  // Sixteen registers are used: the constants at a to a + 11 and the sampled values from a + 12.
  const uint32_t a = ps->tempTop;
  if (!fits(a, 16)) return kScPatchFailed;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  static_assert(std::size(kYuvConstants) == kYuvConstantWords);
  // Loaded once, in front of the first word and without a predicate, so the constants are there
  // for each sample on whatever path it is reached.
  for (uint32_t i = 0; i < kYuvConstantWords; ++i)
    rw.put(scPatchWithBits(kMovImm | kYuvConstants[i], 40, 8, a + i));
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    if (!isSamplerRead(S) || !selected(yuv, samplerOf(S))) {
      rw.copy(j);
      continue;
    }
    // The sample writes x, y, z into a + 12; the rows of constants turn
    // them into the colour components the sample wrote.
    const uint32_t b = destinationOf(S), mask = writeMaskOf(S), d = a + 12;
    j = putSample(rw, j, scPatchWithBits(scPatchWithBits(S, 12, 4, 0x7), 40, 8, d));
    rw.unlinkLast();
    for (uint32_t k = 0; k < 3; ++k) {
      if (!(mask >> k & 1)) continue;
      const uint64_t multiply = scPatchWithBits(kYuvMultiply, 0, 8, d);
      // Row k starts at a + 4k, and its fourth value is the offset for the add: row 1 uses a + 4
      // and, for the add, a + 7. The product is forwarded, so the add must follow directly.
      rw.put(withPredicate(scPatchWithBits(multiply, 12, 8, a + 4 * k), S));
      uint64_t add = scPatchWithBits(kYuvAdd, 0, 10, kForward32);
      add = scPatchWithBits(add, 12, 8, a + 4 * k + 3);
      rw.put(withPredicate(scPatchWithBits(add | 1ull << 31, 40, 8, component(b, k)), S));
    }
    // The sample now writes just x, y and z, so a requested fourth component has to be set to one
    // here.
    if (mask & 8) rw.put(withPredicate(scPatchWithBits(kMovImmOne, 40, 8, component(b, 3)), S));
  }
  const int32_t status = rw.finish();
  if (status == 0) ps->tempTop = std::max(ps->tempTop, a + 16);
  return status;
}

// Tests each keyed sample against its key colour and gathers the kills before a single mask emit,
// whose place is known only once the whole program has been walked.
int32_t scInsertColourKeyKill(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                              uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  // Eight bits from bit 6, one for each of the samplers 0 to 7.
  const uint32_t keyed = pixelKeyCopy(c).fixedFunction >> 6 & 0xFF;
  const uint32_t a = scFirstFreeTemporary(ps);
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  uint32_t emitPlace = kNone;
  bool tested = false;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t S = rw.word(j);
    if (scWordOperation(S) == 0x1805) {
      // The mask emit moves to the end of the last test.
      rw.place(j);
      rw.unlinkLast();
      // A bare move holds the place of the shader's mask emit. A later test or mask emit moves
      // emitPlace on, and the move then stays where it is.
      emitPlace = rw.out();
      rw.put(kScMoveWord);
      continue;
    }
    const uint32_t sampler = samplerOf(S);
    if (!isSamplerRead(S) || !selected(keyed, sampler)) {
      rw.copy(j);
      continue;
    }
    if (!fits(a, 8)) return kScPatchFailed;
    tested = true;
    const uint32_t d = destinationOf(S), mask = writeMaskOf(S);
    // The test needs x, y and z. A sample that writes fewer goes to a + 4 with those added, so
    // mask 0b1000 becomes 0b1111, and the components it asked for are copied to its destination
    // after the test.
    const bool redirect = (mask & 7) != 7;
    const uint64_t redirected = scPatchWithBits(scPatchWithBits(S, 40, 8, a + 4), 12, 4, mask | 7);
    j = putSample(rw, j, redirect ? redirected : S);
    rw.unlinkLast();
    uint64_t w[std::size(kColourKeyTest)];
    std::memcpy(w, kColourKeyTest, sizeof w);
    // The key colours are found by sampler, with an offset of 5 in the field.
    w[0] = scPatchWithBits(scPatchWithBits(w[0], 0, 8, sampler + 5), 12, 4, 3);
    w[1] = scPatchWithBits(scPatchWithBits(w[1], 40, 8, a), 0, 8, redirect ? a + 4 : d);
    // Both operands are packed by addition: for a = 8 the low half becomes 0x809808, with register
    // 8 in bits 0 to 7 and 9 from bit 12.
    w[2] = scPatchWithBits(w[2], 0, 32, a + ((a + 1) << 12) + 0x800800);
    // The first operand here is the forwarded value 0x220, so this word has to follow the previous
    // one directly. Its result goes to a + 3, which word 5 reads.
    w[3] = scPatchWithBits(scPatchWithBits(w[3], 0, 32, 0x800220 + ((a + 2) << 12)), 40, 8, a + 3);
    w[5] = scPatchWithBits(w[5], 0, 8, a + 3);
    for (uint32_t i = 0; i < std::size(w); ++i) {
      // The ninth template word is the slot for the mask emit. The last test walked leaves its
      // slot in emitPlace unless a mask emit follows it.
      if (i == 8) emitPlace = rw.out();
      rw.put(withPredicate(w[i], S));
    }
    if (redirect)
      for (uint32_t k = 0; k < 4; ++k)
        if (mask >> k & 1) rw.put(withPredicate(moveWord(a + 4 + k, component(d, k)), S));
  }
  const int32_t status = rw.finish();
  if (status) return status;
  // Filled in after the walk, so exactly one place gets the emit. If there was neither a test nor
  // a mask emit, no word is written.
  if (emitPlace != kNone) rw.code()[emitPlace] = scEmitMaskWord(c);
  c->destination->fixedFunctionFlags |= 2;
  if (tested) ps->tempTop = std::max(ps->tempTop, a + 8);
  return 0;
}

namespace {

// Walks the samples with two coordinates of the selected samplers, the
// coordinate register resolved into t + 4 (t.. hold the template's
// registers, t the first temporary free in this build); `expand` writes
// what replaces the sample.
template <typename Wanted, typename Expand>
int32_t expandTwoCoordinateSamples(ScStagePatchContext* c, ScCompileState* s,
                                   ScStagePatchState* ps, Wanted wanted, Expand expand) {
  const uint32_t t = scFirstFreeTemporary(ps);
  const bool chip17 = scIsChip17(c);
  uint32_t taken = 0;
  bool any = false;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    uint64_t S = rw.word(j);
    // The field holds components minus one, so 1 means two coordinates. Samples of other sizes are
    // copied even when their sampler is selected.
    if (!isSamplerRead(S) || coordinateCount(S) != 1 || !wanted(S)) {
      rw.copy(j);
      continue;
    }
    if (!fits(t, 8)) return kScPatchFailed;
    rw.place(j);
    // The callback reads destination, sampler and resource from the sample as it stood, while the
    // coordinate register comes from the resolved form.
    const uint64_t original = S;
    S = resolveCoordinate(rw, chip17, S, t + 4, &taken);
    // The extension word stays behind the sample it belongs to.
    auto extension = [&] {
      // Copying the extension also advances the loop, so the main walk does not meet it again. The
      // callback has to call this once, right behind the sample it writes.
      if (hasExtension(rw, j)) rw.copy(++j);
    };
    if (!expand(rw, original, scPatchBits(S, 0, 8), t, extension)) return kScPatchFailed;
    any = true;
  }
  const int32_t status = rw.finish();
  // t to t + 3 are claimed for the template as soon as one sample was expanded, and four more if a
  // coordinate needed a temporary.
  if (status == 0 && any) ps->tempTop = std::max(ps->tempTop, t + 4 + (taken ? 4 : 0));
  return status;
}

}  // namespace

// Replaces a sample by a template with two fetches, each giving one component of the result. The
// sample itself is not copied.
int32_t scExpandTwoTapSample(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                             uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint32_t twoTap = pixelKeyCopy(c).twoTapSamplers;
  auto wanted = [&](uint64_t S) { return selected(twoTap, samplerOf(S)); };
  auto expand = [&](ScPatchRewrite& rw, uint64_t S, uint32_t coordinate, uint32_t t,
                    auto extension) {
    const uint32_t sampler = samplerOf(S), d = destinationOf(S);
    uint64_t w[std::size(kTwoTap)];
    std::memcpy(w, kTwoTap, sizeof w);
    scRenumberTemplateRegisters(w, w + std::size(w), 0, 3, int32_t(t));
    // Words 0 and 3 address the sampler's parameter constants, which is why markParameterConstants
    // has to be called for the same sampler below.
    w[0] = scPatchWithBits(w[0], 0, 12, sampler);
    w[3] = scPatchWithBits(w[3], 0, 12, sampler);
    // Words 12 and 14 are the two fetches. They share coordinate, sampler and resource; the first
    // writes d and the second the next component, so d = 8 gives 8 and 9.
    for (uint32_t i : {12u, 14u}) {
      w[i] = scPatchWithBits(w[i], 0, 8, coordinate);
      w[i] = scPatchWithBits(w[i], 16, 8, sampler);
      w[i] = scPatchWithBits(w[i], 24, 8, resourceOf(S));
      w[i] = scPatchWithBits(w[i], 40, 8, i == 12 ? d : component(d, 1));
    }
    for (uint64_t word : w) rw.put(withPredicate(word, S));
    extension();
    markParameterConstants(s, sampler);
    return true;
  };
  return expandTwoCoordinateSamples(c, s, ps, wanted, expand);
}

int32_t scNormaliseIntegerSample(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                 uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint32_t integer = pixelKeyCopy(c).integerSamplers;
  // The sampler itself reads one resource; the sampler after it reads the
  // two resources behind the highest declared one.
  auto single = [&](uint64_t S) { return selected(integer, samplerOf(S)); };
  auto pair = [&](uint64_t S) {
    // Sampler 0 has none before it, so it is ruled out before the subtraction. With bit 3 set in
    // the key, sampler 3 is the single form and 4 the pair; a sampler with its own bit set is
    // handled as single.
    return !single(S) && samplerOf(S) > 0 && selected(integer, samplerOf(S) - 1);
  };
  auto wanted = [&](uint64_t S) { return single(S) || pair(S); };
  auto expand = [&](ScPatchRewrite& rw, uint64_t S, uint32_t coordinate, uint32_t t,
                    auto extension) {
    const uint32_t sampler = samplerOf(S);
    if (single(S)) {
      uint64_t w[std::size(kIntegerOne)];
      std::memcpy(w, kIntegerOne, sizeof w);
      scRenumberTemplateRegisters(w, w + std::size(w), 0, 3, int32_t(t));
      w[0] = scPatchWithBits(scPatchWithBits(w[0], 0, 8, coordinate), 16, 8, sampler);
      w[3] = scPatchWithBits(w[3], 40, 8, destinationOf(S));
      for (uint64_t word : w) rw.put(withPredicate(word, S));
      extension();
      return true;
    }
    // The pair reads highestResource + 1 and + 2, and both numbers have to fit the 8-bit resource
    // field, or the patch fails.
    const uint32_t resource = s->highestResource + 1;
    if (!fits(resource, 2)) return false;
    uint64_t w[std::size(kIntegerPair)];
    std::memcpy(w, kIntegerPair, sizeof w);
    scRenumberTemplateRegisters(w, w + std::size(w), 0, 3, int32_t(t));
    for (uint32_t i = 0; i < 2; ++i) {
      // Both fetches use the state of the sampler before, the one named in the key, and differ
      // only in their resource.
      w[i] = scPatchWithBits(scPatchWithBits(w[i], 0, 8, coordinate), 16, 8, sampler - 1);
      w[i] = scPatchWithBits(w[i], 24, 8, resource + i);
    }
    w[4] = scPatchWithBits(w[4], 40, 8, destinationOf(S));
    for (uint64_t word : w) rw.put(withPredicate(word, S));
    extension();
    return true;
  };
  return expandTwoCoordinateSamples(c, s, ps, wanted, expand);
}

// Computes a condition from the coordinates into a predicate, samples two components, and moves
// the one the predicate picks into the destination.
int32_t scExpandComponentSelectSample(ScStagePatchContext* c, ScCompileState* s,
                                      ScStagePatchState* ps, uint32_t) {
  if (!usable(c, s, ps)) return kScPatchFailed;
  const uint32_t select = pixelKeyCopy(c).componentSelectSamplers;
  // A predicate register the program leaves free.
  const uint32_t p = s->highestPredicateRegister != s->predicateRegisterLimit
                         ? s->highestPredicateRegister + 1
                         : 2;
  auto wanted = [&](uint64_t S) { return selected(select, samplerOf(S)); };
  auto expand = [&](ScPatchRewrite& rw, uint64_t S, uint32_t coordinate, uint32_t d,
                    auto extension) {
    // A register of 16 would spill into the bit that inverts the condition, so the patch fails
    // instead.
    if (p > 15) return false;  // the predicate field holds 4 bits
    const uint32_t sampler = samplerOf(S), to = destinationOf(S);
    uint64_t w[std::size(kComponentSelect)];
    std::memcpy(w, kComponentSelect, sizeof w);
    scRenumberTemplateRegisters(w, w + std::size(w), 0, 3, int32_t(d));
    w[0] = scPatchWithBits(w[0], 0, 8, sampler);
    w[4] = scPatchWithBits(w[4], 0, 8, sampler);
    w[2] = scPatchWithBits(w[2], 12, 8, coordinate);
    // Word 11 writes back to the coordinate register, and the sample behind the template reads it
    // from there; the sample must therefore stay last.
    w[11] = scPatchWithBits(w[11], 40, 8, coordinate);
    // Word 10 writes the predicate and word 12 reads and writes it. These have to agree with the
    // two moves at the end.
    w[10] = scPatchWithBits(w[10], 40, 8, p);
    w[12] = scPatchWithBits(scPatchWithBits(w[12], 0, 8, p), 40, 8, p);
    for (uint64_t word : w) rw.put(withPredicate(word, S));
    uint64_t sample = scPatchWithBits(scPatchWithBits(S, 0, 10, coordinate), 40, 8, d);
    rw.put(scPatchWithBits(sample, 12, 4, 0x3));
    extension();
    rw.unlinkLast();
    // The component p selects: x where p is clear, y where it is set.
    const uint64_t onP = uint64_t(p) << 55;
    // The inverting bit makes this move run where p is clear: for p = 3 the field is 0x13 here and
    // 3 in the next word. Exactly one of the two writes the destination, and the cleared count
    // bits keep each to one component.
    rw.put(scPatchWithBits(moveWord(d, to) & ~(kPredicateBits | 3ull << 60), 55, 5, p | 0x10));
    rw.put((moveWord(d + 1, to) & ~(kPredicateBits | 3ull << 60)) | onP);
    markParameterConstants(s, sampler);
    return true;
  };
  return expandTwoCoordinateSamples(c, s, ps, wanted, expand);
}
