// Vertex stage patches: the outputs matched to what the next stage reads,
// user clip planes computed in the shader, attribute formats the fetch unit
// cannot deliver converted, and an extra input or a system value passed
// straight to an extra output.
#include <algorithm>
#include <bit>
#include <cstring>

#include "shaderbackend/compile/patch_words.h"

namespace {

constexpr uint32_t kUsageExtraOutput = 15;
constexpr uint32_t kUsageClipDistance = 20;
constexpr uint32_t kUsagePositionOutput = 33;
constexpr uint32_t kNoRegister = 0xFFFFFFFFu;

// EMIT, EMITCUT, EMITMSK, EMITZ, EMITALPHA and the indexed forms.
bool isOutputWord(uint64_t w) {
  const uint32_t op = scWordOperation(w);
  return op >= 0x1800 && op <= 0x180D && (0x3CE3u >> (op - 0x1800) & 1);
}
uint32_t outputRegister(uint64_t w) { return scPatchBits(w, 22, 6); }
uint32_t componentMask(uint64_t w) { return scPatchBits(w, 12, 4); }
uint32_t sourceBank(uint64_t w) { return scPatchBits(w, 8, 2); }
// The word reads a forwarding register of the group it belongs to.
bool readsGroupForward(const uint64_t* code, uint32_t i) {
  const uint64_t w = code[i];
  return sourceBank(w) == 2 &&
         ((w & kScGroupMemberBit) || (i > 0 && (code[i - 1] & kScLinkNextBit)));
}

bool used(const ScSignatureEntry (&reg)[kScComponents]) {
  for (const ScSignatureEntry& e : reg)
    if (e.flags & kScSignatureUsed) return true;
  return false;
}

uint32_t firstFreeRegister(const ScSignatureEntry (*regs)[kScComponents], uint32_t count) {
  for (uint32_t r = 0; r < count; ++r)
    if (!used(regs[r])) return r;
  return kNoRegister;
}

// Splits the group an output word at code[at] reads from: true when a move
// was left at `at` that the caller keeps (the output word then follows it,
// reading the temporary, or is dropped).
bool resolveGroupedOutput(ScStagePatchContext* c, ScPatchRewrite& rw, uint32_t at,
                          uint32_t temporary, uint64_t* output) {
  uint32_t counter = 0;
  uint64_t* code = rw.code();
  if (scIsChip17(c)) {
    // The inline form writes the output one word further on.
    if (!rw.room(1)) {
      rw.fail();
      return false;
    }
    if (!scResolveGroupedOutput17(code, at, at + 1, temporary, &counter)) return false;
    *output = code[at + 1];
    return true;
  }
  const bool move = scResolveGroupedOutput(code, at, temporary, &counter);
  if (move) *output = scPatchWithBits(*output, 0, 10, temporary);
  else *output = code[at];
  return move;
}

void clearPassThrough(ScCompileState* s) { s->passThrough &= ~1u; }

int32_t passToExtraOutput(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                          bool systemValue) {
  ScCompiledShader* v = s->currentVariant;
  if (!v) return kScPatchFailed;
  // The input register and count live in the compile state, which every
  // variant of the shader shares: a later build takes the register the
  // first one took, its count already holding it.
  ScRegisterSlot& slot = s->specialInputs[systemValue ? 1 : 0];
  const bool taken = slot.used && slot.reg < kScOutputRegisters &&
                     (s->inputTable.entries[slot.reg][0].flags & kScSignatureUsed) &&
                     s->inputTable.registerCount > 0;
  // Every register taken: there is no room for the extra input or output.
  const uint32_t r =
      taken ? slot.reg : firstFreeRegister(s->inputTable.entries, kScOutputRegisters);
  const uint32_t j = firstFreeRegister(v->outputSignature, kScOutputRegisters);
  const uint32_t inputCount = s->inputTable.registerCount - (taken ? 1 : 0);
  // Checked before anything changes: a failed build leaves the records.
  if (r == kNoRegister || j == kNoRegister || inputCount > 0xFF || ps->tempTop > 0xFF - 4 ||
      ps->count + 2 > ps->budget)
    return kScPatchFailed;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;

  s->inputTable.entries[r][0].flags |= kScSignatureUsed;
  s->inputTable.registerCount = inputCount + 1;
  slot = ScRegisterSlot{1, r};
  ScSignatureEntry& out = v->outputSignature[j][0];
  out.flags |= kScSignatureUsed | kScSignatureAdded;
  out.usage = kUsageExtraOutput;
  out.usageIndex = 0;
  out.location = 4 * j;
  ++v->outputCount;
  v->extraOutput[0] = 1, v->extraOutput[1] = j, v->extraOutput[2] = 0;
  v->extraOutput[3] = kUsageExtraOutput;
  ++ps->outputVec4s;
  ++ps->highestOutput;
  ++ps->inputVec4s;

  const uint32_t c0 = inputCount;
  const uint64_t emitTo = scPatchWithBits(scPatchWithBits(kScEmitWord, 16, 16, j * 64 + 1), 12, 4, 1);
  auto makeRoom = [&] {
    // The new input takes register c: the temporaries above it move up.
    if (c0 < ps->tempTop) {
      scRenumberTemplateRegisters(rw.source(), rw.source() + rw.count(), c0, ps->tempTop, 4);
      ps->tempTop += 4;
    } else {
      ps->tempTop = c0 | 3;
    }
  };
  if (systemValue) {
    makeRoom();
    rw.put(scPatchWithBits(scPatchWithBits(kScIldSgvWord, 0, 32, 0x01000000), 40, 8, c0));
    rw.put(scPatchWithBits(emitTo, 0, 8, c0));
    rw.copyRun(0, rw.count());
    return rw.finish();
  }
  if (!scIsChip17(c)) {
    makeRoom();
    rw.put(scPatchWithBits(emitTo, 0, 8, c0));
    rw.copyRun(0, rw.count());
    return rw.finish();
  }
  if (!c->host->loadPlacement) {
    // Loaded into register 0 and emitted from there.
    rw.put(scPatchWithBits(scPatchWithBits(kScIldWord, 0, 8, r), 12, 8, 0));
    rw.put(scPatchWithBits(emitTo, 0, 8, 0));
    rw.copyRun(0, rw.count());
    return rw.finish();
  }
  // The load joins the end of the leading load group.
  uint32_t end = 0;
  while (end < rw.count() && !(rw.word(end) >> 27 & 1)) ++end;
  uint64_t load = scPatchWithBits(scPatchWithBits(kScIldWord, 0, 8, r), 40, 8, c0);
  load = scPatchWithBits(scPatchWithBits(load, 26, 2, 3), 60, 2, 3);
  if (end < rw.count()) {
    rw.copyRun(0, end);
    rw.place(end, rw.word(end) & ~(1ull << 27));
    rw.put(load);
    rw.put(scPatchWithBits(emitTo, 0, 8, c0));
    rw.copyRun(end + 1, rw.count());
  } else {
    // No load group: the load leads the code.
    rw.put(load);
    rw.put(scPatchWithBits(emitTo, 0, 8, c0));
    rw.copyRun(0, rw.count());
  }
  v->stageFlags |= 2;
  return rw.finish();
}

// The position output register, or kNoRegister.
uint32_t positionOutput(const ScStagePatchContext* c, const ScCompiledShader* v) {
  if (scIsDeviceForm(c))
    for (uint32_t r = 0; r < kScOutputRegisters; ++r)
      for (const ScSignatureEntry& e : v->outputSignature[r])
        if ((e.flags & kScSignatureUsed) && e.usage == kUsagePositionOutput && e.usageIndex == 0)
          return r;
  for (uint32_t r = 0; r < kScOutputRegisters; ++r)
    for (const ScSignatureEntry& e : v->outputSignature[r])
      if ((e.flags & kScSignatureUsed) && e.usage == 0 && e.usageIndex == 0) return r;
  return kNoRegister;
}

// Picks the output component of the clip distance of rank k and records it;
// false when no output register is free.
bool addClipDistanceOutput(ScCompiledShader* v, ScStagePatchState* ps, uint32_t k,
                           uint32_t* reg, uint32_t* component) {
  uint32_t r = kNoRegister, comp = 0;
  for (uint32_t i = 0; i < kScOutputRegisters && r == kNoRegister; ++i) {
    bool clip = false;
    for (const ScSignatureEntry& e : v->outputSignature[i])
      if ((e.flags & kScSignatureUsed) && e.usage == kUsageClipDistance) clip = true;
    if (!clip) continue;
    for (uint32_t k2 = 0; k2 < kScComponents; ++k2)
      if (!(v->outputSignature[i][k2].flags & kScSignatureUsed)) {
        r = i, comp = k2;
        break;
      }
  }
  if (r == kNoRegister) {
    r = firstFreeRegister(v->outputSignature, kScOutputRegisters);
    if (r == kNoRegister) return false;
    comp = 0;
    ++v->outputCount;
    ++ps->highestOutput;
  }
  ScSignatureEntry& e = v->outputSignature[r][comp];
  e.flags = uint8_t(e.flags | kScSignatureUsed | 0x92);
  e.location = 4 * r + comp;
  e.usage = kUsageClipDistance;
  e.usageIndex = k;
  if (k < 4)
    v->specialOutputPairs[0] |= 0x8000u | r;
  else
    v->specialOutputPairs[1] |= 0x80000000u | r << 16;
  v->clipPlaneMask |= (1u << comp) << (k >= 4 ? 4 : 0);
  v->clipPresent = 1;
  v->outputMask[0] |= 1u << r;
  *reg = r;
  *component = comp;
  return true;
}

// One word of an attribute conversion template list, renumbered: registers
// 0-3 to the attribute's register d, 4-7 to the temporaries from t.
void putTemplate(ScPatchRewrite& rw, const uint64_t* words, uint32_t count, uint32_t d,
                 uint32_t t, bool temporaries) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t w = words[i];
    uint64_t a = w, b = w;
    scRenumberTemplateRegisters(&a, &a + 1, 0, 3, int32_t(d));
    if (temporaries) scRenumberTemplateRegisters(&b, &b + 1, 4, 7, int32_t(t) - 4);
    // The two ranges are disjoint: each field takes the change of the range
    // it was in, so a renumbered field is never renumbered again.
    uint64_t r = w;
    for (const uint64_t m : {0xFFull, 0x7FFC000ull | 0xFF000ull, 0xFF00000000ull, 0xFF0000000000ull}) {
      if ((a & m) != (w & m)) r = (r & ~m) | (a & m);
      else if ((b & m) != (w & m)) r = (r & ~m) | (b & m);
    }
    rw.put(r);
  }
}

}  // namespace

int32_t scSkipVertexPatch(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) {
  return 0;
}

int32_t scRemoveUnreadVertexOutputs(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  ScCompiledShader* v = s->currentVariant;
  if (!v) return kScPatchFailed;
  clearPassThrough(s);
  const uint32_t unread = s->unreadOutputs;
  int32_t renumbered[64];
  uint32_t removed = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    if (i < 32 && (unread >> i & 1)) {
      v->outputMask[0] &= ~(1u << i);
      for (ScSignatureEntry& e : v->outputSignature[i]) e.flags &= uint8_t(~kScSignatureUsed);
      renumbered[i] = -1;
      ++removed;
    } else {
      renumbered[i] = int32_t(i < 32 ? i - removed : i);
    }
  }
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  uint32_t lastOutput = kNoRegister;
  bool temporary = false;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    uint64_t w = rw.word(j);
    if (!isOutputWord(w)) {
      rw.copy(j);
      continue;
    }
    const int32_t to = renumbered[outputRegister(w)];
    if (to >= 0) {
      rw.copy(j);
      if (!rw.ok()) break;
      rw.code()[rw.out() - 1] = scPatchWithBits(w, 22, 6, uint32_t(to));
      lastOutput = rw.out() - 1;
      continue;
    }
    // An output nothing reads.
    if (readsGroupForward(rw.source(), j)) {
      rw.copy(j);
      if (!rw.ok()) break;
      uint64_t output = w;
      temporary = true;
      if (!resolveGroupedOutput(c, rw, rw.out() - 1, ps->tempBase, &output)) rw.retract();
    } else if (sourceBank(w) == 0) {
      const uint32_t reg = scPatchBits(w, 0, 8);
      uint64_t move = scPatchWithBits(scPatchWithBits(kScMoveWord, 0, 8, reg), 40, 8, reg);
      rw.copy(j);
      if (rw.ok()) rw.code()[rw.out() - 1] = scPatchWithBits(move, 60, 2, scPatchBits(w, 60, 2));
    } else {
      // Dropped: branch records of the word go to the next word.
      rw.drop(j);
    }
  }
  if (rw.ok() && lastOutput != kNoRegister) rw.code()[lastOutput] |= 1ull << 17;
  if (temporary) ps->tempTop = std::max(ps->tempTop, ps->tempBase + 4);
  return rw.finish();
}

int32_t scNoteMissingConsumerInputs(ScStagePatchContext*, ScCompileState* s, ScStagePatchState*,
                                    uint32_t) {
  // The budget holds the words the inputs need; nothing is written here.
  clearPassThrough(s);
  return 0;
}

int32_t scPassExtraInputToOutput(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                 uint32_t) {
  return passToExtraOutput(c, s, ps, false);
}

int32_t scPassSystemValueToOutput(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                  uint32_t) {
  return passToExtraOutput(c, s, ps, true);
}

int32_t scRenumberVertexOutputs(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                uint32_t) {
  const ScCompiledShader* v = s->currentVariant;
  if (!v) return kScPatchFailed;
  // The consumer's inputs: the geometry shader's, else the pixel shader's.
  uint32_t consumer = 0;
  if (c->geometryState) {
    for (uint32_t r = 0; r < kScOutputRegisters; ++r)
      if (used(c->geometryState->inputTable.entries[r])) consumer |= 1u << r;
  } else if (c->pixelState && c->pixelState->currentVariant) {
    for (uint32_t r = 0; r < kScOutputRegisters; ++r)
      if (used(c->pixelState->currentVariant->inputSignature[r])) consumer |= 1u << r;
  } else {
    return 0;
  }
  uint64_t* code = scPatchCode(s);
  if (!code) return kScPatchFailed;
  uint64_t* at = code;
  uint64_t* const end = code + ps->count;
  uint32_t n = 0;
  for (uint32_t i = 0; i < kScOutputRegisters; ++i) {
    if (!(consumer >> i & 1)) continue;
    if (v->outputMask[0] >> i & 1) {
      uint32_t skip = 0;
      for (uint32_t k = 0; k < kScComponents; ++k) {
        if (!(v->outputSignature[i][k].flags & kScSignatureUsed)) continue;
        if (skip) {
          --skip;
          continue;
        }
        uint64_t* w = at < end ? scFindNextOutputWord(at, end) : nullptr;
        if (!w) break;
        *w = scPatchWithBits(*w, 22, 5, n);
        skip = scPatchBits(*w, 60, 2);
        at = w + 1;
      }
    }
    ++n;
  }
  return 0;
}

int32_t scConvertVertexAttributes(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                                  uint32_t) {
  ScCompiledShader* v = s->currentVariant;
  if (!v) return kScPatchFailed;
  uint16_t conversion[kScStageSamplers];
  std::memcpy(conversion, v->vertexKey + offsetof(ScVertexStageKey, attributeConversion),
              sizeof conversion);
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  // Pairs of conversion word and register, in attribute order.
  uint32_t registerOf[kScStageSamplers];
  for (uint32_t a = 0; a < kScStageSamplers; ++a) registerOf[a] = kNoRegister;
  uint32_t groupEnd = 0;  // source words before the inserted ones
  if (scIsChip17(c)) {
    uint32_t last = 0;
    while (last < rw.count() && scPatchBits(rw.word(last), 26, 2) != 3) ++last;
    if (last < rw.count()) {
      groupEnd = last + 1;
      for (uint32_t j = 0; j < groupEnd; ++j) {
        const uint64_t w = rw.word(j);
        const uint32_t a = scPatchBits(w, 0, 8);
        if (scWordOperation(w) == 0x1100 && a < kScStageSamplers) registerOf[a] = scPatchBits(w, 40, 8);
      }
    }
  } else {
    for (uint32_t a = 0; a < kScStageSamplers; ++a) registerOf[a] = 4 * a;
  }
  rw.copyRun(0, groupEnd);
  for (uint32_t a = 0; a < kScStageSamplers; ++a) {
    const uint16_t w = conversion[a];
    const uint32_t d = registerOf[a];
    if (!w || d == kNoRegister) continue;
    if (d > 0xFF - 3) return kScPatchFailed;
    auto rows = [&](const uint64_t* words, uint32_t count, bool temporaries) {
      const uint32_t t = ps->tempTop;
      if (temporaries && t > 0xFF - 3) rw.fail();
      putTemplate(rw, words, count, d, t, temporaries);
      if (temporaries) ps->tempTop += 4;
    };
    if (w & 1) rows(kScConvertFixed16, 1, false);
    else if (w & 2) rows(kScConvertFixed8, 1, false);
    else if (w & 4) rows(kScConvertSigned8, 10, true);
    else if (w & 8) rows(kScConvertSigned16, 10, true);
    if (w & 0x10) rows(kScConvertScaleBias, 4, true);
    else if (w & 0x20) rows(kScConvertScale, 2, true);
    if (w & 0x40) rows(kScConvertFixedScale, 3, true);
    if (const uint32_t defaults = w >> 14 & 3)
      rows(w & (1u << 13) ? kScDefaultsInteger : kScDefaultsFloat, defaults, false);
  }
  rw.copyRun(groupEnd, rw.count());
  return rw.finish();
}

int32_t scInsertUserClipPlanes(ScStagePatchContext* c, ScCompileState* s, ScStagePatchState* ps,
                               uint32_t) {
  ScCompiledShader* v = s->currentVariant;
  if (!v || !c->vertexKey) return kScPatchFailed;
  clearPassThrough(s);
  const uint32_t t = ps->tempTop;
  const uint32_t position = positionOutput(c, v);
  if (position == kNoRegister || t > 0xFF - 8) return kScPatchFailed;
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  // The position is copied into t..t+3 as it is emitted.
  uint32_t covered = 0, j = 0;
  for (; j < rw.count() && covered != 0xF && rw.ok(); ++j) {
    const uint64_t w = rw.word(j);
    if (!isOutputWord(w) || outputRegister(w) != position) {
      rw.copy(j);
      continue;
    }
    rw.copy(j);
    if (!rw.ok()) break;
    uint64_t output = w;
    if (readsGroupForward(rw.source(), j) &&
        resolveGroupedOutput(c, rw, rw.out() - 1, t + 4, &output)) {
      // The move stays; the output follows it, reading the temporary.
      rw.put(output);
    } else {
      output = rw.code()[rw.out() - 1];
    }
    if (!rw.ok()) break;
    rw.code()[rw.out() - 1] = output & ~kScGroupLinkBits;
    const uint32_t mask = componentMask(output);
    // The copy starts at the lowest component the word writes.
    const uint32_t lowest = mask ? uint32_t(std::countr_zero(mask)) : 0;
    uint64_t copy = scPatchWithBits(kScMoveWord, 0, 10, scPatchBits(output, 0, 10));
    copy = scPatchWithBits(scPatchWithBits(copy, 40, 8, t + lowest), 60, 2, scPatchBits(output, 60, 2));
    rw.put(copy);
    // A word writes its mask, or with a repeat count that many components
    // from its lowest one.
    const uint32_t count = scPatchBits(output, 60, 2) + 1;
    covered |= (mask | ((1u << count) - 1) << lowest) & 0xF;
  }
  // Without all four components of the position there is nothing to clip by.
  if (covered != 0xF) return kScPatchFailed;
  const uint8_t planes = c->vertexKey->clip & 0x3F;
  uint32_t k = 0;
  for (uint32_t plane = 0; plane < 6; ++plane) {
    if (!(planes >> plane & 1)) continue;
    uint32_t reg = 0, comp = 0;
    if (!addClipDistanceOutput(v, ps, k, &reg, &comp)) return kScPatchFailed;
    rw.put(scPatchWithBits(scPatchWithBits(kScClipCldAWord, 0, 12, 2 * plane + 1), 12, 4, 3));
    rw.put(scPatchWithBits(scPatchWithBits(kScClipFmacWord, 0, 8, t), 40, 8, t + 4));
    rw.put(scPatchWithBits(scPatchWithBits(kScClipCldBWord, 0, 12, 2 * plane + 2), 12, 4, 3));
    uint64_t add = scPatchWithBits(kScClipFaddWord, 0, 8, t + 4);
    if (scIsChip17(c)) add = scPatchWithBits(add, 56, 8, 0x83);
    rw.put(add);
    rw.put(scPatchWithBits(kScClipEmitWord, 12, 16, (reg * 1024 + 16) | 1u << comp));
    ++k;
  }
  rw.copyRun(j, rw.count());
  ps->tempTop = t + 8;
  v->stageFlags = 1;
  return rw.finish();
}

int32_t scOffsetLoadedSystemValue(ScStagePatchContext*, ScCompileState* s, ScStagePatchState* ps,
                                  uint32_t) {
  ScPatchRewrite rw(s, ps);
  if (!rw.ok()) return kScPatchFailed;
  for (uint32_t j = 0; j < rw.count() && rw.ok(); ++j) {
    const uint64_t w = rw.word(j);
    rw.copy(j);
    if (scWordOperation(w) != 0x1104 || (w >> 63) || scPatchBits(w, 0, 8) ||
        scPatchBits(w, 12, 8) || scPatchBits(w, 22, 2))
      continue;
    // The loaded value is increased by constant 13.
    if (rw.ok()) rw.code()[rw.out() - 1] = w & ~kScGroupLinkBits;
    const uint32_t d = scPatchBits(w, 40, 8);
    rw.put(scPatchWithBits(scPatchWithBits(kScOffsetCldWord, 0, 8, 13), 12, 2, 3));
    rw.put(scPatchWithBits(scPatchWithBits(kScOffsetIaddWord, 0, 8, d), 40, 8, d));
  }
  return rw.finish();
}
