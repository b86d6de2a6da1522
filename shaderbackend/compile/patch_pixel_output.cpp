// Pixel output patches: the fixed-function work behind the pixel shader's
// colour (sRGB, alpha test, fog, coverage alpha, clamping, opaque alpha),
// the adaption of its colour outputs to the bound targets, and the fixed
// replacement program.
#include <algorithm>
#include <bit>

#include "pixel_patch.h"
#include "pixel_patch_templates.h"

using namespace scpixel;

namespace {

// Bits of an instruction word. scBroadcastColourOutput ends with bits 17 and 31 on the last colour
// emit alone, and scClampColourOutputs picks the emits it works on by bit 17, so a patch that
// moves or replaces an emit has to carry these bits along.
constexpr uint64_t kBit12 = 1ull << 12, kBit16 = 1ull << 16, kBit17 = 1ull << 17,
                   kBit31 = 1ull << 31;

bool isSampling(uint32_t op) { return op >= 0xF00 && op <= 0xFFF; }

// A move word reading the 10-bit register field src into register dst.
uint64_t moveWord(uint32_t src, uint32_t dst) {
  // The 10-bit source is an 8-bit register with two bank bits above it, so a caller may pass bank
  // << 8 | register. The 8-bit destination has no room for a bank; a caller that needs one sets
  // ten bits at 40 itself.
  return scPatchWithBits(scPatchWithBits(kScMoveWord, 0, 10, src), 40, 8, dst);
}

// An arithmetic word reading the 10-bit register field a and register b
// into register dst.
uint64_t arithmetic(uint64_t w, uint32_t a, uint32_t b, uint32_t dst) {
  return scPatchWithBits(scPatchWithBits(scPatchWithBits(w, 0, 10, a), 12, 8, b), 40, 8, dst);
}

// Renumbers the registers of template words: [lo1, hi1] by d1 and
// [lo2, hi2] by d2, each register field changed by at most one of them.
void renumberTwo(uint64_t* t, uint32_t n, uint32_t lo1, uint32_t hi1, int32_t d1, uint32_t lo2,
                 uint32_t hi2, int32_t d2) {
  // The fields are the destination, the first operand, the second operand and the third operand.
  // Bits outside these masks keep their template value whatever the renumbering does.
  constexpr uint64_t kFields[] = {0xFFull << 40, 0xFFull, 0x7FFFull << 12, 0xFFull << 32};
  for (uint32_t i = 0; i < n; ++i) {
    // Both ranges are renumbered on separate copies of the same word. Run one after the other they
    // could hit a register twice: with d1 = -4 and d2 = 8, register 5 becomes 1, which then lies
    // in 0 to 3 and would move on to 9.
    uint64_t a = t[i], b = t[i];
    scRenumberTemplateRegisters(&a, &a + 1, lo1, hi1, d1);
    scRenumberTemplateRegisters(&b, &b + 1, lo2, hi2, d2);
    uint64_t w = t[i];
    for (uint64_t m : kFields) {
      // A field that differs from the template was renumbered in that copy, so it is taken from
      // there; where both copies differ, the first range wins.
      if ((a ^ t[i]) & m)
        w = (w & ~m) | (a & m);
      else if ((b ^ t[i]) & m)
        w = (w & ~m) | (b & m);
    }
    t[i] = w;
  }
}

// The index of the first word in [from, to) with operation op; to if none.
uint32_t findOperation(const ScPatchRewrite& r, uint32_t op, uint32_t from, uint32_t to) {
  for (uint32_t j = from; j < to; ++j)
    if (operationOf(r.word(j)) == op) return j;
  // Callers pass the word count as the end, so "not found" is the count itself and a copy of the
  // run up to it covers the whole program.
  return to;
}

// The colour outputs the shader writes.
uint32_t writtenOutputs(const ScCompileState* s) { return s->outputMask & 0xFF; }

// The n-th set bit of mask (from the lowest), 32 when it has fewer bits.
uint32_t nthBit(uint32_t mask, uint32_t n) {
  // n is counted down at set bits only, since the && skips the decrement elsewhere. For mask
  // 0b1010 and n = 1, bit 1 takes n to 0 and bit 3 is returned.
  for (uint32_t b = 0; b < 32; ++b)
    if (mask >> b & 1 && n-- == 0) return b;
  return 32;
}

// The first register of the vec4 behind the one tempTop lies in: 6 gives 8, and 8 gives 12.
// Callers that used it set tempTop to (tempTop & ~3) + 8, which is just past these four registers.
uint32_t plainTemporary(const ScStagePatchState* ps) { return (ps->tempTop & ~3u) + 4; }

}  // namespace

// Does nothing and reports success, with the same signature as the patches that do work.
int32_t scSkipPixelPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) {
  return 0;
}

// Replaces words one for one in place. Since no word moves, branches and groups stay valid and no
// ScPatchRewrite is needed.
int32_t scRewritePixelSpecialOps(ScStagePatchContext*, ScCompileState* s, ScStagePatchState* ps,
                                 uint32_t) {
  uint64_t* code = scPatchCode(s);
  if (!code || ps->count > ps->budget) return kScPatchFailed;
  for (uint32_t i = 0; i < ps->count; ++i) {
    uint64_t w = code[i];
    const uint32_t op = operationOf(w);
    if (op == 0xD02) {  // LOG
      // The 16 bits from bit 12 are overwritten as a whole, so whatever the word held there is
      // lost, and bit 31 is cleared.
      w = scPatchWithBits(scPatchWithOperation(w, 0xC8D), 12, 16, 0x0001) & ~kBit31;
    } else if (op == 0xD03 || op == 0xC00) {  // EXP, FRC
      w = scPatchWithOperation(w, op == 0xD03 ? 0xC08 : 0xC07);
      w = scPatchWithBits(w, 12, 16, 0x07C0) | 1ull << 30;
    } else if (isSampling(op)) {
      // Bits 32 to 39 are the low byte of the operation. Just its two lowest bits survive, so 0x2E
      // becomes 0x12.
      w = scPatchWithBits(w, 32, 8, (scPatchBits(w, 32, 8) & 3) | 0x10);
    }
    code[i] = w;
  }
  return 0;
}

// Puts the conversion template in front of the first colour emit and lets it work on the registers
// that emit reads, so the emit itself is copied unchanged.
int32_t scInsertSrgbConversion(ScStagePatchContext*, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  const uint32_t place = findOperation(r, kOpEmitColour, 0, n);
  const uint32_t colour = place < n ? scPatchBits(r.word(place), 0, 8) : 0;
  // Both blocks of four registers have to fit the register fields before any renumbering, because
  // a larger number would be cut off when it is written into eight bits.
  if (ps->tempBase + 4 > kRegisterLimit || colour + 4 > kRegisterLimit) return kScPatchFailed;
  uint64_t t[std::size(kSrgbTemplate)];
  std::copy(std::begin(kSrgbTemplate), std::end(kSrgbTemplate), t);
  // Template registers 4 to 7 are scratch and go to tempBase; 0 to 3 are the colour and go to the
  // emit's source. With tempBase 12 the first shift is 8, so register 4 becomes 12.
  renumberTwo(t, uint32_t(std::size(t)), 4, 7, int32_t(ps->tempBase) - 4, 0, 3, int32_t(colour));
  r.copyRun(0, place);
  // The group of the last copied word must end here, or the template's first word would be taken
  // for its next member. The anchor then makes a branch to the emit land on the template, so that
  // path is converted too.
  r.unlinkLast();
  r.anchor(place);
  for (uint64_t w : t) r.put(w);
  r.copyRun(place, n);
  if (const int32_t st = r.finish(); st < 0) return st;
  ps->tempTop = std::max(ps->tempTop, ps->tempBase + 4);
  return 0;
}

// Compares the emitted alpha and follows the test with a new mask emit, which replaces the
// shader's own. The key's function 0 kills at the start, 7 needs no code, and the others go in
// front of the alpha emit.
int32_t scInsertAlphaTest(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                          uint32_t) {
  const uint32_t f = pixelKey(c).alpha >> 1 & 7;
  if (f == 7) return 0;  // always passes
  ScCompiledShader* v = c->destination;
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  const uint32_t alpha = findOperation(r, kOpEmitAlpha, 0, n);
  uint32_t mask = n;  // the last EMITMSK before the EMITALPHA
  for (uint32_t j = 0; j < alpha; ++j)
    if (operationOf(r.word(j)) == kOpEmitMask) mask = j;
  // Set for each function except 7, even when the shader turns out to emit no alpha.
  v->fixedFunctionFlags |= 2;

  // Copies a run but leaves out the shader's mask emit, because the test brings its own. The word
  // before it is unlinked, as the word it was linked to is gone.
  auto copyWithoutMask = [&](uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to; ++j) {
      if (j == mask) {
        r.drop(j);
        r.unlinkLast();
      } else {
        r.copy(j);
      }
    }
  };
  if (f == 0) {  // never passes: kill everything up front
    r.put(kAlphaNeverKill[0]);
    r.put(scEmitMaskWord(c));
    copyWithoutMask(0, n);
    return r.finish();
  }
  if (alpha == n) {  // no alpha emitted: nothing to test, the shader's kill stays
    r.copyRun(0, n);
    return r.finish();
  }
  copyWithoutMask(0, alpha);

  // A branch to the alpha emit runs the test in front of it.
  r.anchor(alpha);
  uint32_t taken = 0;
  // The alpha may be a value forwarded inside a group, which the inserted words would separate
  // from its reader. makePlain gives a form that reads a register, and sets taken when it needed
  // the temporaries at tempBase + 4.
  const uint64_t out = makePlain(r, r.word(alpha), true, ps->tempBase + 4, &taken);
  const uint32_t reg = scPatchBits(out, 0, 10);
  const bool device = scIsDeviceForm(c);
  const uint64_t* form = device ? kAlphaTestDevice : kAlphaTestOther;
  const uint32_t length = device ? uint32_t(std::size(kAlphaTestDevice))
                                 : uint32_t(std::size(kAlphaTestOther));
  const uint32_t operand = device ? kAlphaTestDeviceOperand : kAlphaTestOtherOperand;
  const uint32_t compare = device ? kAlphaTestDeviceCompare : kAlphaTestOtherCompare;
  // Both template forms have to fit in these eight words; a longer template needs a larger array.
  uint64_t t[8];
  std::copy(form, form + length, t);
  t[operand] = scPatchWithBits(t[operand], 0, 10, reg);
  // Turns the key's function into the compare field, which holds the same three bits in reverse
  // order: 1 becomes 4, 3 becomes 6, 4 becomes 1, while 2 and 5 stay.
  static constexpr uint32_t kFunction[7] = {0, 4, 2, 6, 1, 5, 3};
  t[compare] = scPatchWithBits(t[compare], 25, 3, kFunction[f]);
  // When the program leaves a predicate register free, the compare writes it and the word behind
  // reads it; both must name the same one. Otherwise the template's own predicate stays.
  if (s->highestPredicateRegister != s->predicateRegisterLimit) {
    const uint32_t p = s->highestPredicateRegister + 1;
    if (p >= kRegisterLimit) return kScPatchFailed;
    t[compare] = scPatchWithBits(t[compare], 40, 8, p);
    t[compare + 1] = scPatchWithBits(t[compare + 1], 12, 8, p);
  }
  t[length - 1] = scEmitMaskWord(c);
  for (uint32_t i = 0; i < length; ++i) r.put(t[i]);
  r.place(alpha, scPatchWithBits(kEmitAlphaWord, 0, 10, reg) | kBit12);
  r.copyRun(alpha + 1, n);
  if (const int32_t st = r.finish(); st < 0) return st;
  ps->tempTop = std::max(ps->tempTop, ps->tempBase + 4 + (taken ? 4 : 0));
  return 0;
}

// Folds the colour emits of target 0 into one fog template that ends in its own emit, after
// declaring the inputs the template reads. Mode 1 adds a fog input, modes 2 to 4 use the position,
// and higher modes use the special input alone.
int32_t scInsertPixelFog(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                         uint32_t) {
  const uint32_t mode = pixelKey(c).alpha >> 4 & 7;
  if (mode == 0) return 0;
  ScCompiledShader* v = c->destination;
  const bool chip17 = scIsChip17(c);
  uint64_t* code = scPatchCode(s);
  if (!code || ps->count > ps->budget) return kScPatchFailed;
  const uint32_t n = ps->count;

  // The colour emits of target 0 that add up to four components: the one
  // that completes them is replaced by the template, the earlier ones go.
  auto takesPart = [&](uint64_t w) {
    return operationOf(w) == kOpEmitColour && (chip17 || scPatchBits(w, 22, 5) == 0);
  };
  // Emits are gathered until they make exactly four components. With emits of 3, 2 and 1
  // components, the second would make 5 and stays, and the third completes the colour.
  uint32_t sum = 0, first = n, done = n;
  for (uint32_t j = 0; j < n && done == n; ++j) {
    if (!takesPart(code[j])) continue;
    const uint32_t k = scPatchBits(code[j], 60, 2) + 1;
    if (sum + k > 4) continue;  // stays
    if (first == n) first = j;
    sum += k;
    if (sum == 4) done = j;
  }
  // Without a complete colour emit there is nothing to fog; the colour
  // emits stay as they are.
  if (done == n) return 0;
  // The template takes its four colour components from consecutive registers starting at the
  // source of the first gathered emit.
  const uint32_t colour = scPatchBits(code[first], 0, 8);
  if (ps->tempBase + 8 > kRegisterLimit || colour + 4 > kRegisterLimit) return kScPatchFailed;

  // The inputs the template reads.
  uint32_t vec4s = ps->inputVec4s;
  ScSignatureEntry* special = v->inputSignature[kSpecialInput];
  // A special input whose component 1 is already in use gets the location just below that one, so
  // both share a vec4; otherwise it opens a new one. Location 13 for component 1 gives 12 here.
  auto declareSpecial = [&] {
    if (!isUsed(special[0])) {
      uint32_t reg = 4 * vec4s;
      if (isUsed(special[1]))
        reg = special[1].location - 1;
      else
        ++vec4s;
      setEntry(special[0], special[0].flags | 0x93u, 32, 0, reg);
    }
    v->specialInput = ScInputRecord{1, kSpecialInput, 0};
  };
  uint32_t source = 0;
  if (mode == 1) {
    const uint32_t fog = firstFreeInput(v);
    if (fog >= kScInputRegisters) return kScPatchFailed;
    ScSignatureEntry& e = v->inputSignature[fog][0];
    // The fog input is declared at location 0, so the other inputs have to make room. That is why
    // shiftInputsUp follows, and why source is read from the table after it and not before.
    setEntry(e, (e.flags & 0x4Cu) | 0x93u, 11, 0, 0);
    v->fogInput = ScInputRecord{1, fog, 0};
    declareSpecial();
    ++vec4s;
    shiftInputsUp(v, fog, code, n);
    v->fixedFunctionFlags |= 0x21u << 16;
    source = special[0].location / 4;
  } else if (mode >= 5) {
    declareSpecial();
    v->fixedFunctionFlags |= 0x31u << 16;
    source = special[0].location / 4;
  } else {
    // A position the shader already declares is reused where it lies. If there is none, four
    // consecutive locations in a new vec4 are declared for it.
    uint32_t reg = findInputRegister(v, 0, 0);
    if (reg >= kScInputRegisters) {
      reg = firstFreeInput(v);
      if (reg >= kScInputRegisters) return kScPatchFailed;
      for (uint32_t k = 0; k < kScComponents; ++k) {
        ScSignatureEntry& e = v->inputSignature[reg][k];
        setEntry(e, e.flags | 3u | 0x90u, 0, 0, 4 * vec4s + k);
      }
      ++vec4s;
      v->positionInput = ScInputRecord{1, reg, 0};
    }
    v->fixedFunctionFlags |= 9u << 16;
    source = v->inputSignature[reg][2].location / 4;
  }

  const FogTemplate& form = kFogTemplates[mode - 1];
  uint64_t t[kFogTemplateMaxLength];
  std::copy(form.words, form.words + form.length, t);
  // The index of the template word that reads the input: the second word in mode 1, the first in
  // the other modes.
  const uint32_t reader = mode == 1 ? 1 : 0;
  t[reader] = scPatchWithBits(t[reader], 0, 8, source);
  // The template's last word is the emit that stands in for the gathered ones, so it must carry
  // their closing bits. Bit 31 is added when the shader writes a single output, since no other
  // target's emit follows then.
  uint64_t& last = t[form.length - 1];
  if (!chip17) {
    last = scPatchWithBits(last, 12, 4, 1);
    if (std::popcount(writtenOutputs(s)) == 1) last |= kBit31;
  }
  last |= kBit17;
  renumberTwo(t, form.length, 4, 11, int32_t(ps->tempBase) - 4, 0, 3, int32_t(colour));

  ScPatchRewrite r(s, ps);
  // Repeats the gathering above with the same limit of four, so exactly the emits counted there
  // are dropped and those that did not fit are copied.
  sum = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t w = r.word(j);
    if (j == done) {
      r.unlinkLast();
      // The first template word is placed as source word j, so a branch to the completing emit
      // enters the template at its start.
      r.place(j, t[0]);
      for (uint32_t i = 1; i < form.length; ++i) r.put(t[i]);
    } else if (j < done && takesPart(w) && sum + scPatchBits(w, 60, 2) + 1 <= 4) {
      sum += scPatchBits(w, 60, 2) + 1;
      r.drop(j);
    } else {
      r.copy(j);
    }
  }
  if (const int32_t st = r.finish(); st < 0) return st;
  ps->tempTop = std::max(ps->tempTop, ps->tempBase + 8);
  ps->inputVec4s = vec4s;
  return 0;
}

// Runs a template at the start of the program that leaves a coverage value in g. At the emits g is
// combined with the shader's alpha, then emitted as alpha and copied into the colour's fourth
// component.
int32_t scInsertCoverageAlpha(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                              uint32_t) {
  ScCompiledShader* v = c->destination;
  const uint32_t major = s->versionWord >> 8 & 0xFF;
  const uint32_t limit = pixelKey(c).fixedFunction >> 1 & 3;
  // How the shader's alpha is limited: below major version 2 it is mode 1, at 2 the key chooses,
  // and above 2 the alpha is used as it is.
  const uint32_t mode = major < 2 ? 1 : major == 2 ? (limit == 1 ? 1 : limit == 2 ? 2 : 0) : 0;
  const uint32_t top = ps->tempTop;
  if (top + 8 > kRegisterLimit) return kScPatchFailed;
  const uint32_t g = top + 3, w = top + 1, one = top + 2;
  v->fixedFunctionFlags |= 1u << 16;

  uint64_t t[std::size(kCoverageTemplate)];
  std::copy(std::begin(kCoverageTemplate), std::end(kCoverageTemplate), t);
  if (scIsDeviceForm(c)) {
    // The template is addressed by fixed word index here and below, so a change to its layout has
    // to be followed at 11, 45 and 46. 0x3F800000 is the float 1.0.
    t[11] = scPatchWithBits(t[11], 12, 8, 1);
    t[45] = (t[45] & 0xFFFFFFFF00000000ull) | 0x3F800000u;
  }
  if (ps->inputVec4s)
    for (uint64_t& x : t) {
      // The template numbers its inputs from 0. They are moved behind the shader's own: with three
      // input vec4s in use, 0 becomes 3. The five it adds are counted at the end.
      const uint32_t op = operationOf(x);
      if (op >= 0x1400 && op <= 0x1441)
        x = scPatchWithBits(x, 0, 8, scPatchBits(x, 0, 8) + ps->inputVec4s);
    }
  t[46] = scPatchWithBits(t[46], 40, 8, g);

  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  for (uint64_t x : t) r.put(x);
  const uint32_t colour = findOperation(r, kOpEmitColour, 0, n);
  uint32_t alpha = colour;  // the last EMITALPHA before the first EMITCLR
  for (uint32_t j = 0; j < colour; ++j)
    if (operationOf(r.word(j)) == kOpEmitAlpha) alpha = j;
  uint32_t taken = 0;
  const uint64_t coverage = scPatchWithBits(kEmitAlphaWord, 0, 10, g) | kBit12;
  if (alpha < colour) {
    r.copyRun(0, alpha);
    r.anchor(alpha);
    const uint64_t out = makePlain(r, r.word(alpha), scIsChip17(c), top + 4, &taken);
    // Modes 1 and 2 build the limited alpha in w, so the register the shader wrote keeps its value
    // for later words.
    uint32_t scale = scPatchBits(out, 0, 10);  // the shader's alpha, limited by mode
    if (mode == 1) {
      r.put(moveWord(scale, w) | kBit31);
      scale = w;
    } else if (mode == 2) {
      r.put(scPatchWithBits(0x007C00003F800000ull, 40, 8, one));
      r.put(arithmetic(0x0020000400000000ull, scale, one, w) | 1ull << 22);
      r.put(arithmetic(0x0020000500000000ull, w, one, w));
      scale = w;
    }
    // The scale goes into the 10-bit form of the second operand, so a bank kept by makePlain in
    // mode 0 is not lost.
    r.put(scPatchWithBits(arithmetic(0x0020000100000000ull, g, 0, g), 12, 10, scale));
    r.place(alpha, coverage);
    r.copyRun(alpha + 1, colour);
  } else {
    // The shader emits no alpha: the coverage is the alpha.
    r.copyRun(0, colour);
    r.anchor(colour);
    r.put(coverage);
  }
  if (colour < n) {
    r.unlinkLast();
    r.anchor(colour);
    // The fourth register of the vec4 the colour is read from: a colour at 9 gives 8 + 3 = 11.
    r.put(moveWord(g, (scPatchBits(r.word(colour), 0, 8) & ~3u) + 3));
    r.copyRun(colour, n);
  }
  if (const int32_t st = r.finish(); st < 0) return st;
  ps->inputVec4s += 5;
  // At least 20 registers are claimed, however few the shader used: top 8 gives 20, and top 24
  // gives 28.
  ps->tempTop = std::max(20u, top + 4 + (taken ? 4 : 0));
  return 0;
}

int32_t scRemapColourOutputs(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                             uint32_t) {
  const ScPixelStageKey& k = pixelKey(c);
  const uint32_t bound = (k.outputForms & 4) ? 3 : (k.outputs >> 1 & 0xFF);
  const uint32_t written = writtenOutputs(s);
  const bool chip17 = scIsChip17(c);
  c->destination->outputTargetMask = uint8_t(bound);
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  uint32_t taken = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t w = r.word(j);
    const uint32_t op = operationOf(w);
    if (op == kOpEmitColour) {
      // The emit holds an index among the outputs the shader writes, and the hardware wants one
      // among the bound targets. With written 0b1101, index 1 is target 2; with bound 0b0110, one
      // bound target lies below it, so the field becomes 1.
      const uint32_t o = nthBit(written, scPatchBits(w, 22, 5));
      const bool isBound = o < 8 && (bound >> o & 1);
      if (isBound) {
        r.place(j, chip17 ? w : scPatchWithBits(w, 22, 5, std::popcount(bound & ((1u << o) - 1))));
      } else if (!chip17 && (w & kBit17) && bound) {
        // An emit with bit 17 closes the colour exports and cannot just go. Its target is unbound,
        // so it is sent to the last bound one with bit 16 cleared.
        r.place(j, scPatchWithBits(w, 22, 5, std::popcount(bound) - 1) & ~kBit16);
      } else if (!chip17 && !bound && (w & kBit31)) {
        uint64_t* d = r.code();
        // Searches back through the words already written, not the source, because the mask emit
        // to change is the nearest one in the output.
        for (uint32_t i = r.out(); i-- > 0;)
          if (operationOf(d[i]) == kOpEmitMask) {
            d[i] &= ~kBit31;
            break;
          }
        r.place(j, kScEndWord);
      } else {
        r.unlinkLast();
        // An unbound emit turns into a bare move, so its source word still has a word in the
        // output.
        r.place(j, kScMoveWord);
      }
    } else if (op == kOpEmitAlpha && !(k.outputForms & 8)) {
      r.anchor(j);
      const uint64_t out = makePlain(r, w, chip17, plainTemporary(ps), &taken);
      const uint32_t reg = scPatchBits(out, 0, 10);
      // The alpha emit becomes a move of the register onto itself. The destination is written with
      // ten bits so the bank matches the source.
      r.place(j, scPatchWithBits(moveWord(reg, 0), 40, 10, reg));
    } else {
      r.copy(j);
    }
  }
  if (const int32_t st = r.finish(); st < 0) return st;
  if (taken) ps->tempTop = (ps->tempTop & ~3u) + 8;
  return 0;
}

int32_t scClampColourOutputs(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                             uint32_t) {
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  uint32_t taken = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t w = r.word(j);
    if (operationOf(w) != kOpEmitColour || !(w & kBit17)) {
      r.copy(j);
      continue;
    }
    r.anchor(j);
    const uint64_t out = makePlain(r, w, scIsChip17(c), plainTemporary(ps), &taken);
    const uint32_t a = scPatchBits(out, 0, 8), bank = scPatchBits(out, 8, 2);
    for (uint32_t k = 0; k < 4; ++k) {
      // In bank 0 the emit's whole vec4 is handled, so source 9 covers registers 8 to 11. In
      // another bank the emit's own register is used each time.
      const uint32_t reg = bank == 0 ? (a & ~3u) + k : a;
      // Each register is moved onto itself twice, the second word differing in bits 24 to 31 and
      // 48 to 63. They work in place, so the emit behind them still reads the same registers.
      const uint64_t move = scPatchWithBits(moveWord(bank << 8 | reg, reg), 24, 8, 0x20);
      r.put(move);
      r.put(scPatchWithBits(scPatchWithBits(move, 24, 8, 0x80), 48, 16, 0x07B0));
    }
    r.place(j, out);
  }
  if (const int32_t st = r.finish(); st < 0) return st;
  if (taken) ps->tempTop = (ps->tempTop & ~3u) + 8;
  return 0;
}

int32_t scForceOpaqueAlpha(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                           uint32_t) {
  // One bit per target, taken from bits 6 to 13 of the key field.
  const uint32_t targets = pixelKey(c).outputForms >> 6 & 0xFF;
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  uint32_t taken = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t w = r.word(j);
    const uint32_t op = operationOf(w), target = scPatchBits(w, 22, 5);
    if ((op != kOpEmitAlpha && op != kOpEmitColour) || target >= 8 || !(targets >> target & 1)) {
      r.copy(j);
      continue;
    }
    r.anchor(j);
    const uint64_t out = makePlain(r, w, scIsChip17(c), plainTemporary(ps), &taken);
    const uint32_t reg = scPatchBits(out, 0, 8), bank = scPatchBits(out, 8, 2);
    // An alpha emit reads the alpha itself. For a colour emit it is the register before the
    // source, wrapping within the vec4: source 8 gives 11.
    const uint32_t alpha = op == kOpEmitAlpha ? reg : (reg & ~3u) | ((reg - 1) & 3);
    const uint64_t one = scPatchWithBits(kScMoveWord, 0, 10, 0x200 | 129);
    r.put(scPatchWithBits(one, 40, 10, bank << 8 | alpha));
    r.place(j, out);
  }
  if (const int32_t st = r.finish(); st < 0) return st;
  if (taken) ps->tempTop = (ps->tempTop & ~3u) + 8;
  return 0;
}

// Copies the components emitted to target 0 into a vec4 at e, then emits that vec4 once for each
// further bound target. With a single target, or none, just the mask is recorded.
int32_t scBroadcastColourOutput(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                uint32_t) {
  const uint32_t bound = pixelKey(c).outputs >> 1 & 0xFF;
  ScCompiledShader* v = c->destination;
  v->outputTargetMask = uint8_t(bound);
  if (std::popcount(bound) <= 1) return 0;
  const uint32_t e = ps->tempTop;
  if (e + 8 > kRegisterLimit) return kScPatchFailed;
  ScPatchRewrite r(s, ps);
  const uint32_t n = r.count();
  uint32_t covered = 0, j = 0;
  for (; j < n && covered != 0xF; ++j) {
    const uint64_t w = r.word(j);
    r.copy(j);
    if (operationOf(w) != kOpEmitColour || scPatchBits(w, 22, 6) != 0) continue;
    const uint32_t m = scPatchBits(w, 12, 4);
    covered |= m;
    // The first component an emit covers, for masks with one bit; a mask such as 0xF starts at 0.
    // The component count is copied into the move, so a full emit fills e to e + 3 with one word.
    const uint32_t component = m == 8 ? 3 : m == 4 ? 2 : m == 2 ? 1 : 0;
    r.unlinkLast();
    const uint64_t move = moveWord(scPatchBits(w, 0, 10), e + component);
    r.put(scPatchWithBits(move, 60, 2, scPatchBits(w, 60, 2)));
  }
  // The target field counts bound targets without gaps: three bound targets add emits 1 and 2,
  // whichever bits are set.
  for (int k = 1; k < std::popcount(bound); ++k)
    r.put(scPatchWithBits(scPatchWithBits(0x33E2F00800011000ull, 0, 8, e), 22, 6, uint32_t(k)));
  r.copyRun(j, n);
  if (!r.ok()) return kScPatchFailed;
  uint64_t* d = r.code();
  uint32_t last = r.out();
  // The copied emits may carry the closing bits in the middle of the new sequence. They are
  // cleared everywhere and set on the last colour emit, so nothing is exported behind the closing
  // one.
  for (uint32_t i = 0; i < r.out(); ++i)
    if (operationOf(d[i]) == kOpEmitColour) {
      d[i] &= ~(kBit17 | kBit31);
      last = i;
    }
  if (last < r.out()) d[last] |= kBit17 | kBit31;
  if (const int32_t st = r.finish(); st < 0) return st;
  ps->tempTop = e + 8;
  v->stageFlags = 1;
  return 0;
}

int32_t scWriteFixedPixelProgram(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                 uint32_t) {
  // The count is changed only after each word has been written, so a failed write leaves the old
  // count in place.
  for (uint32_t i = 0; i < std::size(kFixedPixelProgram); ++i)
    if (!scPatchWrite(s, i, kFixedPixelProgram[i])) return kScPatchFailed;
  ps->count = uint32_t(std::size(kFixedPixelProgram));
  // The shader's code and its branches are gone.
  ps->branchCount = 0;
  ScCompiledShader* v = c->destination;
  // Takes input registers 0 and 3 out of the signature by clearing their used flags; the rest of
  // the entries stays.
  for (uint32_t k = 0; k < kScComponents; ++k) {
    v->inputSignature[0][k].flags &= uint8_t(~kScSignatureUsed);
    v->inputSignature[3][k].flags &= uint8_t(~kScSignatureUsed);
  }
  return 0;
}
