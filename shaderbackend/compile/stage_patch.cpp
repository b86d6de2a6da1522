// The per-draw patch check: turns a stage key into the effective key the
// variants are cached under, the patch mask that selects the handlers of
// the stage's list and the word budget of the patched code.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "patch_sampler.h"
#include "shaderbackend/compile/patch_words.h"
#include "shaderbackend/stage_patch.h"

namespace {

// Settles, before a draw, which patches a compiled stage needs, judging by the draw's key and the
// shader itself. scComputeStagePatchMask picks the stage function from the program type in the
// version word. That function copies the key to the effective key, drops the fields that cannot
// matter to this shader, and gathers mask bits and words side by side, starting from the current
// variant's code. On success store puts both into patchState; a false result leaves patchState as
// it was, though the effective key may already be written. The vertex and geometry paths also
// update the compile state, which carries over to later calls.
uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t majorVersion(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// Words of the base code (the current variant's).
uint32_t codeWords(const ScCompileState* s) {
  // A state without a variant, or a variant without code, counts as 0 words. codeLength is in
  // bytes with 8 to a word, so 100 bytes give 12 words and the remainder is ignored.
  const ScCompiledShader* v = s->currentVariant;
  return v && v->code ? v->codeLength / 8 : 0;
}

// Words of the base code for which `pick` holds.
template <typename Pick>
uint32_t countWords(const ScCompileState* s, Pick pick) {
  const ScCompiledShader* v = s->currentVariant;
  if (!v || !v->code) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < v->codeLength / 8; ++i) {
    uint64_t w;
    // Copying the bytes avoids an unaligned or wrongly typed read, as code is addressed by byte
    // offset.
    std::memcpy(&w, v->code + 8 * i, 8);
    if (pick(w)) ++n;
  }
  return n;
}

// Sampling words of the base code: the patches that grow every sample are
// budgeted per sampling word.
uint32_t sampleWords(const ScCompileState* s) {
  return countWords(s, [](uint64_t w) {
    const uint32_t op = scWordOperation(w);
    return op >= 0xF00 && op <= 0xFFF;
  });
}

// Bit r: input register r has a used component.
uint32_t usedInputs(const ScCompileState* s) {
  // The result can be compared bit by bit with a variant's output mask, as vertexMask does.
  // Several entries may share a register, and one used entry is enough to set its bit.
  uint32_t m = 0;
  for (uint32_t r = 0; r < 32; ++r)
    for (const ScSignatureEntry& e : s->inputTable.entries[r])
      if (e.flags & kScSignatureUsed) m |= 1u << r;
  return m;
}

// Words the sampler patches a mask selects can add, per sampling word of
// the base code (two-tap and colour key are counted where they are chosen).
uint32_t samplerPatchWords(uint32_t type, uint32_t mask, uint32_t samples) {
  using namespace scsampler;
  // bit is a position in the stage's patch mask and words the cost per sampling word. Positions
  // belong to one stage only: bit 11 is the single-channel patch for pixels but the swizzle patch
  // for vertices. Each table must therefore follow the bits its own mask function sets.
  struct Patch {
    uint32_t bit, words;
  };
  static constexpr Patch kPixel[] = {{6, kCubeScaleWords},        {11, kSingleChannelWords},
                                     {12, kYuvWords},             {17, kConstantResultWords},
                                     {20, kShadowCompareWords},   {22, kIntegerWords},
                                     {23, kSwizzleWords},         {24, kComponentSelectWords}};
  static constexpr Patch kVertex[] = {
      {5, kCubeScaleWords}, {10, kShadowCompareWords}, {11, kSwizzleWords}};
  static constexpr Patch kGeometry[] = {{5, kShadowCompareWords}};
  // The geometry table is the default for any type that is neither pixel nor vertex.
  const Patch* first = kGeometry;
  const Patch* end = kGeometry + 1;
  if (type == kScProgramPixel) first = kPixel, end = kPixel + std::size(kPixel);
  if (type == kScProgramVertex) first = kVertex, end = kVertex + std::size(kVertex);
  // The YUV constants are paid for once, however many samples there are. The table costs scale:
  // pixel bits 6 and 11 with 3 sampling words add 3 * (kCubeScaleWords + kSingleChannelWords).
  uint32_t words = type == kScProgramPixel && (mask >> 12 & 1) ? kYuvConstantWords : 0;
  for (const Patch* p = first; p < end; ++p)
    if (mask >> p->bit & 1) words += p->words * samples;
  return words;
}

void store(ScCompileState* s, uint32_t mask, uint32_t budget) {
  s->patchState.mask = mask;
  s->patchState.budget = budget;
}

bool pixelMask(ScStagePatchContext* c, ScCompileState* s) {
  const ScPixelStageKey& k = *c->pixelKey;
  ScPixelStageKey& e = *c->pixelEffectiveKey;
  // Fields not touched below pass through unchanged. The decisions read k while e is being
  // narrowed, so the two keys must be separate objects.
  e = k;
  const bool chip17 = scIsChip17(c);
  const uint16_t used = s->samplerUsedMask;
  const uint32_t colour = s->outputMask;
  uint32_t mask = 0;
  uint32_t budget = codeWords(s);
  const uint32_t samples = sampleWords(s);

  // Set to a constant so that keys differing only here share a variant. Where the enabled outputs
  // do matter, they reach the key through e.outputs.
  e.outputsEnabled = 0xFF;
  if (k.fixedFunction & 1) {
    mask |= 1u << 14;
    budget += 102;
  }
  if (used) {
    // Samplers the shader never reads are masked out, so changing their state does not ask for
    // another variant: a key mask of 0x5 with used 0x4 becomes 0x4.
    e.yuvSamplers = k.yuvSamplers & used;
    if (e.yuvSamplers) mask |= 1u << 12;
    e.twoTapSamplers = k.twoTapSamplers & used;
    if (e.twoTapSamplers) {
      mask |= 1u << 21;
      budget += 12 + kScTwoTapWordsPerSample * samples;
    }
    e.integerSamplers = k.integerSamplers & used;
    if (e.integerSamplers) {
      mask |= 1u << 22;
      budget += 12;
    }
    e.componentSelectSamplers = k.componentSelectSamplers & used;
    if (e.componentSelectSamplers) {
      mask |= 1u << 24;
      budget += 16;
    }
    // A resource counts only if it is bound in all three masks. The result carries what
    // resourceMask contributed, which is why that field can be zeroed in the effective key.
    const uint16_t g = k.resourceMask & k.singleChannelResources & used;
    e.singleChannelResources = g;
    e.gatherResources = g & k.gatherResources;
    if (g) mask |= 1u << 11;
    e.resourceMask = 0;
    // The comparison covers type and version together: with 0xFFFF in the upper half it holds for
    // major versions up to 2.
    if (k.cubeSamplers && s->versionWord <= 0xFFFF02FFu) {
      e.cubeSamplers = k.cubeSamplers & used;
      mask |= 1u << 6;
    } else {
      e.cubeSamplers = 0;
    }
  } else {
    e.cubeSamplers = e.yuvSamplers = e.singleChannelResources = e.gatherResources = 0;
  }
  // Needs both a non-zero field in bits 6 to 13 and the enabling form bit. If either is missing,
  // both are cleared, so such draws share one variant.
  if ((k.fixedFunction & 0x3FC0) && (k.outputForms & 1)) {
    mask |= 1u << 1;
    budget += kScColourKeyWordsPerSample * samples;
  } else {
    e.fixedFunction &= 0xC03F;
    e.outputForms &= uint16_t(~1u);
  }
  if (chip17 && (k.alpha & 1))
    mask |= 1u << 7;
  else
    e.alpha &= 0xF1;
  // Bits 4 to 6 of alpha select this patch only for major versions up to 2.
  if ((k.alpha & 0x70) && majorVersion(s) <= 2) mask |= 1u << 9;
  if (k.alpha & 0x80) mask |= 1u << 8;

  if (c->host->deviceKind == kScDeviceKind) {
    // Bits 1 to 8 of k.outputs stand for shader outputs 0 to 7. The patch is chosen when the
    // shader writes output 0 alone and the key names a further one; otherwise the field is reduced
    // to output 0, so 0x1E becomes 0x02.
    if (((k.outputs >> 1) & 0xFE) && colour == 1)
      mask |= 1u << 13;
    else
      e.outputs = uint16_t((e.outputs & 0xFE01) | 2);
    if (k.outputForms & 0x3FC0) mask |= 1u << 18;
    if (k.fixedFunction & (1u << 14)) mask |= 1u << 4;
    if (k.fixedFunction & (1u << 15)) mask |= 1u << 5;
    if (k.outputs & 1) mask |= 1u << 10;
    if (k.constantResultSamplers & used) mask |= 1u << 17;
  } else {
    // Outputs that the key names, the draw enables and the shader writes. With outputs 0x0E,
    // enabled 0x03 and colour 0x07, u is 3; that differs from colour, so e.outputs becomes 0x06
    // and bit 15 is set.
    const uint32_t u = ((k.outputs >> 1) & k.outputsEnabled) & 0xFF & colour;
    // Brings both cases below to one key form: all eight outputs set, form bit 3 set, form bits 1
    // and 2 clear. Bit 15 of the mask stays clear for them.
    auto allOutputs = [&] {
      e.outputs |= 0x1FE;
      e.outputForms = uint16_t((e.outputForms & 0xFF00) | ((e.outputForms & 0xF9) | 8));
    };
    if ((k.outputForms & 4) && colour == 3) {
      allOutputs();
    } else if (u == colour && (k.outputForms & 8)) {
      allOutputs();
      if (!chip17) e.alpha &= 0xFE;
    } else {
      e.outputs = uint16_t((e.outputs & 0xFE01) | (u << 1));
      if (u) e.outputForms &= uint16_t(~2u);
      mask |= 1u << 15;
    }
  }
  if (k.outputForms & (1u << 5)) mask |= 1u << 16;
  if (k.compareSamplers & used) mask |= 1u << 20;
  if (k.fixedProgram) mask |= 1u << 19;
  if (k.outputForms & (1u << 14)) mask |= 1u << 23;
  // Every pixel variant goes through the lookup: the patched form always
  // replaces the final word.
  budget += samplerPatchWords(kScProgramPixel, mask, samples);
  store(s, mask | 1u, budget + kScPixelPatchWords);
  return true;
}

bool vertexMask(ScStagePatchContext* c, ScCompileState* s) {
  const ScVertexStageKey& k = *c->vertexKey;
  ScVertexStageKey& e = *c->vertexEffectiveKey;
  e = k;
  const uint16_t used = s->samplerUsedMask;
  uint32_t mask = 0;
  uint32_t budget = codeWords(s);

  // Unlike the effective key's copy, the patch bit depends on a used cube sampler and, with 0xFFFE
  // in the upper half, on a major version up to 2.
  if ((k.cubeSamplers & used) && s->versionWord <= 0xFFFE02FFu) {
    e.cubeSamplers = k.cubeSamplers & used;
    mask |= 1u << 5;
  } else {
    e.cubeSamplers = 0;
  }
  if (k.compareSamplers & used) mask |= 1u << 10;
  if (k.options & 4) mask |= 1u << 11;

  // Bits 0 to 5 of clip choose planes and bit 6 must be set too. A clip of 0x43 has two planes and
  // costs 24 words, plus 2 for each output word. When the patch is not taken, only bit 7 survives
  // in the key.
  auto clipPlanes = [&](bool allowed) {
    if (allowed && (k.clip & 0x3F) && (k.clip & 0x40) && !(s->handoverFlags & 2)) {
      mask |= 1u << 7;
      // Per plane its words; per output word a copy of the position and
      // the move that may split its group.
      budget += 12 * uint32_t(std::popcount(uint32_t(k.clip & 0x3F))) +
                2 * countWords(s, [](uint64_t w) { return (scWordOperation(w) >> 8) == 0x18; });
    } else {
      e.clip &= 0x80;
    }
  };
  if (c->host->deviceKind != kScDeviceKind) {
    if (majorVersion(s) <= 3) {
      clipPlanes(true);
      if (k.options & 1) {
        e.options |= 1;
        mask |= 1u << 8;
        budget += 2;
      }
    }
  } else {
    clipPlanes(s->clipEnable != 0 && !(k.clip & 0x80));
    if (k.options & 1) {
      mask |= 1u << 3;
      budget += 2;
    }
    // One mask bit serves all attributes, while every converted attribute adds its own words.
    for (uint16_t w : k.attributeConversion)
      if (w) {
        mask |= 1u << 6;
        budget += scAttributeConversionWords(w);
      }
    if (k.options & 2) {
      e.options |= 2;
      mask |= 1u << 9;
      // Two words behind every system-value load.
      budget += 2 + 2 * countWords(s, [](uint64_t w) { return scWordOperation(w) == 0x1104; });
    }
  }

  uint32_t missing = 0;
  if (majorVersion(s) > 3) {
    // Cleared first because the code below only ORs into them; bits from an earlier geometry
    // pairing would otherwise remain.
    s->unreadOutputs = s->missingInputs = 0;
    const ScCompileState* gs = c->geometryState;
    if (gs && !c->hullState) {
      const uint32_t in = usedInputs(gs);
      // Part of the key, since the patched vertex code depends on which registers the geometry
      // stage reads.
      e.consumerInputs = in;
      const uint32_t out = s->currentVariant ? s->currentVariant->outputMask[0] : 0;
      if (gs->handoverFlags == 0 && in != out) {
        // With in 0b0111 and out 0b1011, register 3 is written but unread and register 2 is read
        // but unwritten. Bits 1 and 2 are both set, and the one missing input adds 4 words.
        const uint32_t onlyOut = out & ~in, onlyIn = in & ~out;
        s->unreadOutputs |= onlyOut;
        s->missingInputs |= onlyIn;
        if (onlyOut) mask |= 1u << 1;
        if (onlyIn) mask |= 1u << 2;
        missing = uint32_t(std::popcount(onlyIn));
      }
      // For in 0b0101 the test gives 0b0101 & 0b0110 = 0b0100, a gap; for 0b0111 it gives 0.
      if (c->host->familyWord <= 11 && in != 0 && gs->handoverFlags == 0) {
        // A gap: the inputs do not start at register 0 or skip a register.
        if ((in & (in + 1)) != 0) mask |= 1u << 4;
      }
    } else {
      e.consumerInputs = 0;
    }
  }
  budget += kScVertexPatchWords + 4 * missing;
  if (!mask) return false;
  budget += samplerPatchWords(kScProgramVertex, mask, sampleWords(s));
  store(s, mask, budget);
  return true;
}

bool geometryMask(ScStagePatchContext* c, ScCompileState* s) {
  const ScGeometryStageKey& k = *c->geometryKey;
  ScGeometryStageKey& e = *c->geometryEffectiveKey;
  e = k;
  // word1 returns to the key only on the paths that use it, so draws differing in nothing else
  // share a variant.
  e.word1 = 0;
  const uint16_t used = s->samplerUsedMask;
  const uint32_t words = codeWords(s);
  uint32_t mask = 0;
  uint32_t budget = words;
  // The generated programs are written over the base code, which is copied
  // in first: the budget holds the larger of the two.
  auto generated = [&](uint32_t bit, uint32_t programWords) {
    e.word1 = k.word1;
    mask |= 1u << bit;
    // Several programs may set their bits in turn, but their sizes are not added up: the budget
    // keeps the largest.
    budget = std::max({budget, programWords, words});
  };
  if (c->pixelState && k.texcoordReplace && c->pixelState->samplerUsedMask) {
    // The program grows with the vertex outputs it copies and the sets it
    // rewrites; one word more for the end word.
    const ScCompiledShader* vertex = c->vertexState ? c->vertexState->currentVariant : nullptr;
    generated(0, scTexcoordGeometryProgramWords(vertex, k.texcoordReplace) + 1);
  }
  if (s->handoverFlags & (1u << 3)) generated(1, kScGeometryProgramWords);
  if (s->handoverFlags & (1u << 4)) generated(2, kScPassThroughBWords);
  if (s->handoverFlags & (1u << 5)) generated(3, kScPassThroughBWords);
  if (s->handoverFlags & (1u << 6)) {
    // This path stands alone: it is taken only if no generated program was chosen and word3 is
    // zero.
    if (mask == 0 && k.word3 == 0) {
      e.word1 = k.word1;
      mask = 0x10;
      if (k.compareSamplers & used) {
        mask = 0x30;
        budget += 128 + samplerPatchWords(kScProgramGeometry, mask, sampleWords(s));
      }
      store(s, mask, budget);
      return true;
    }
    // Changes the compile state itself, so later calls skip this path until the flag is set again.
    // vertexMask compares a geometry state's handoverFlags with 0 and sees the change as well.
    s->handoverFlags &= ~(1u << 6);
  }
  // Comes after the generated programs so that its words are added on top of the largest size
  // instead of being absorbed by it.
  if (k.compareSamplers & used) {
    mask |= 1u << 5;
    budget += 128 + samplerPatchWords(kScProgramGeometry, mask, sampleWords(s));
  }
  if (!mask) return false;
  store(s, mask, budget);
  return true;
}

}  // namespace

// False covers both missing arguments or keys and a stage that needs no patch; the caller cannot
// tell them apart from the result.
bool scComputeStagePatchMask(ScStagePatchContext* context, ScCompileState* compileState) {
  if (!context || !compileState || !context->host) return false;
  ScStagePatchContext* c = context;
  switch (programType(compileState)) {
    case kScProgramPixel:
      return c->pixelKey && c->pixelEffectiveKey && pixelMask(c, compileState);
    case kScProgramVertex:
      return c->vertexKey && c->vertexEffectiveKey && vertexMask(c, compileState);
    case kScProgramGeometry:
      return c->geometryKey && c->geometryEffectiveKey && geometryMask(c, compileState);
    case kScProgramHull:
      // Hull programs get their key copied as it is, with no mask or budget.
      if (c->hullKey && c->hullEffectiveKey) *c->hullEffectiveKey = *c->hullKey;
      return false;
    default:
      return false;
  }
}
