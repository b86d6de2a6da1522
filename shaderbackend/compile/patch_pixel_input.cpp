// Pixel input patches: which input components are interpolated across the
// primitive and which are taken as constants, and the polygon stipple and
// pattern kills put in front of the shader.
#include <algorithm>

#include "pixel_patch.h"
#include "pixel_patch_templates.h"

using namespace scpixel;

namespace {

bool hasOutput(const ScCompiledShader* p, uint32_t usage, uint32_t index) {
  for (const auto& reg : p->outputSignature)
    for (const ScSignatureEntry& e : reg)
      if (isUsed(e) && e.usage == usage && e.usageIndex == index) return true;
  return false;
}

// The output block of the stage in front of the pixel stage.
const ScCompiledShader* previousStage(const ScStagePatchContext* c) {
  const ScCompileState* s =
      c->geometryState ? c->geometryState : c->domainState ? c->domainState : c->vertexState;
  return s ? s->currentVariant : nullptr;
}

// A reader of a constant input: the FMAD family becomes an FADD of its
// third source, any other reader a move.
uint64_t constantForm(uint64_t w) {
  if (scWordOperation(w) < 0x100) {
    const uint64_t third = scPatchBits(w, 32, 8), bank = scPatchBits(w, 26, 2);
    const uint64_t modifier = scPatchBits(w, 28, 2);
    w = scPatchWithOperation(w, 0x800);
    w = scPatchWithBits(w, 12, 8, third);
    w = scPatchWithBits(w, 20, 2, bank);
    return scPatchWithBits(w, 22, 2, modifier);
  }
  return scPatchWithBits(scPatchWithBits(scPatchWithOperation(w, 0xC04), 12, 8, 0xF0), 20, 2, 2);
}

// The window position the stipples read: when the shader has none, the
// first free input register gets it in all four components.
bool ensurePositionInput(ScCompiledShader* v) {
  if (findInputRegister(v, 0, 0) < kScInputRegisters) return true;
  const uint32_t reg = firstFreeInput(v);
  if (reg >= kScInputRegisters) return false;
  for (ScSignatureEntry& e : v->inputSignature[reg]) setEntry(e, e.flags | 3u | 0x90u, 0, 0, 0);
  v->positionInput = ScInputRecord{1, reg, 0};
  return true;
}

// The kill at the end of a stipple sequence: a shader that already kills
// gets a move instead of a second EMITMSK.
void finishKill(const ScStagePatchContext* c, ScCompiledShader* v, uint64_t* t, uint32_t last,
                uint32_t flag) {
  if (v->fixedFunctionFlags & 6) {
    scWriteMoveWord(t, last, 0, 0);
  } else {
    t[last] = scEmitMaskWord(c);
    v->fixedFunctionFlags |= flag;
  }
}

// The predicate the sequence's compare writes and its AND reads, moved
// past the shader's own predicates.
bool placePredicate(const ScCompileState* s, uint64_t* t, uint32_t compare) {
  if (s->highestPredicateRegister == s->predicateRegisterLimit) return true;
  const uint32_t p = s->highestPredicateRegister + 1;
  if (p >= kRegisterLimit) return false;
  t[compare] = scPatchWithBits(t[compare], 40, 8, p);
  t[compare + 1] = scPatchWithBits(t[compare + 1], 12, 8, p);
  return true;
}

// Sets the pattern-texture coordinate read of a stipple word.
uint64_t withPatternRead(uint64_t w, uint32_t reg, uint32_t bank) {
  w = scPatchWithBits(w, 0, 12, reg);
  w = scPatchWithBits(w, 12, 8, 0x13);
  w = scPatchWithBits(w, 14, 2, 0);
  w = scPatchWithBits(w, 20, 2, bank);
  return w | 1ull << 22;
}

// Puts the words in front of the code.
int32_t prefix(ScCompileState* s, ScStagePatchState* ps, const uint64_t* t, uint32_t n) {
  ScPatchRewrite r(s, ps);
  for (uint32_t i = 0; i < n; ++i) r.put(t[i]);
  r.copyRun(0, r.count());
  return r.finish();
}

}  // namespace

int32_t scSetPixelInputInterpolation(ScStagePatchContext* c, ScCompileState* s,
                                     ScStagePatchState* ps, uint32_t) {
  ScCompiledShader* v = c->destination;
  uint64_t* code = scPatchCode(s);
  if (!code || ps->count > ps->budget) return kScPatchFailed;
  const ScPixelStageKey& k = pixelKey(c);
  const ScCompiledShader* previous = previousStage(c);
  const uint32_t version = s->versionWord;
  const bool constantColour = (k.fixedFunction >> 4 & 3) == 1;
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    for (uint32_t comp = 0; comp < kScComponents; ++comp) {
      ScSignatureEntry& e = v->inputSignature[r][comp];
      if (!(e.interpolation & 1)) continue;
      e.interpolation |= 4;
      const bool byShade = !(constantColour && e.usage == 10);
      bool keep;
      if (version > 0xFFFF03FFu) {
        keep = byShade;
      } else {
        if (previous && hasOutput(previous, e.usage, e.usageIndex))
          keep = byShade;
        else
          keep = (k.outputForms & 0x10) && e.usage == 5;
        // Point-sprite coordinates: only the selected component varies.
        const uint32_t set = e.usageIndex;
        if (version <= 0xFFFF0103u && e.usage == 5 && set < 8 && (k.texcoordReplaced >> set & 1) &&
            !(k.texcoordExcluded >> set & 1))
          keep = int32_t(k.texcoordSelectors >> (4 * set) & 0xF) - 1 == int32_t(comp);
      }
      if (keep) continue;
      for (const ScSignatureRef* list : {e.refs1, e.refs2}) {
        uint32_t steps = 0;
        for (const ScSignatureRef* ref = list; ref && steps <= ps->count; ref = ref->next, ++steps)
          if (ref->wordIndex < ps->count) code[ref->wordIndex] = constantForm(code[ref->wordIndex]);
      }
      e.interpolation &= ~4u;
    }
  return 0;
}

int32_t scInsertPolygonStipple(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  ScCompiledShader* v = c->destination;
  uint64_t t[std::size(kStipple)];
  std::copy(std::begin(kStipple), std::end(kStipple), t);
  if (!placePredicate(s, t, 11) || !ensurePositionInput(v)) return kScPatchFailed;
  finishKill(c, v, t, 13, 2);
  t[2] = withPatternRead(t[2], 4, 1);
  if (const int32_t st = prefix(s, ps, t, uint32_t(std::size(t))); st < 0) return st;
  ps->tempTop = std::max(ps->tempTop, 12u);
  return 0;
}

int32_t scInsertPolygonStippleFetch(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  ScCompiledShader* v = c->destination;
  uint64_t t[std::size(kStippleFetch)];
  std::copy(std::begin(kStippleFetch), std::end(kStippleFetch), t);
  if (!placePredicate(s, t, 13) || !ensurePositionInput(v)) return kScPatchFailed;
  finishKill(c, v, t, 15, 4);
  t[2] = withPatternRead(t[2], 3, 2);
  t[4] = withPatternRead(t[4], 3, 2);
  if (const int32_t st = prefix(s, ps, t, uint32_t(std::size(t))); st < 0) return st;
  ps->tempTop = std::max(ps->tempTop, 12u);
  return 0;
}

int32_t scInsertPatternKillByInput(ScStagePatchContext* c, ScCompileState* s,
                                   ScStagePatchState* ps, uint32_t) {
  ScCompiledShader* v = c->destination;
  uint64_t* code = scPatchCode(s);
  if (!code || ps->count > ps->budget) return kScPatchFailed;
  uint64_t t[std::size(kPatternKill)];
  std::copy(std::begin(kPatternKill), std::end(kPatternKill), t);
  const uint32_t pattern = firstFreeInput(v);
  if (pattern >= kScInputRegisters || !placePredicate(s, t, 9)) return kScPatchFailed;

  ScSignatureEntry& p = v->inputSignature[pattern][0];
  setEntry(p, p.flags | 0x93u, 54, 0, 0);
  v->patternInput = ScInputRecord{1, pattern, 0};
  uint32_t grow = 1;
  ScSignatureEntry* special = v->inputSignature[kSpecialInput];
  if (!isUsed(special[0])) {
    uint32_t reg;
    if (isUsed(special[1])) {
      reg = special[1].location - 1;
    } else if (isUsed(special[2])) {
      reg = special[2].location - 2;
    } else {
      reg = 4 * ps->inputVec4s;  // a new vec4 behind the inputs
      grow = 2;
    }
    setEntry(special[0], special[0].flags | 0x93u, 32, 0, reg);
    v->specialInput = ScInputRecord{1, kSpecialInput, 0};
  }
  shiftInputsUp(v, pattern, code, ps->count);
  t[0] = scPatchWithBits(t[0], 0, 8, special[0].location / 4);
  v->fixedFunctionFlags |= 0x21u << 16;
  finishKill(c, v, t, 11, 4);
  if (const int32_t st = prefix(s, ps, t, uint32_t(std::size(t))); st < 0) return st;
  ps->inputVec4s += grow;
  ps->tempTop = std::max(ps->tempTop, 8u);
  return 0;
}
