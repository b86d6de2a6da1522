// Geometry, hull and domain patches: geometry programs the back end writes
// itself from the bound vertex shader's outputs (pass-through programs that
// emit every input vertex again), or the vertex shader's output layout
// adopted as the geometry stage's.
#include <cstring>

#include "shaderbackend/compile/patch_words.h"

namespace {

constexpr uint32_t kNoRegister = 0xFFFFFFFFu;
constexpr uint32_t kMaxInputVertices = 6;

bool used(const ScSignatureEntry (&reg)[kScComponents]) {
  for (const ScSignatureEntry& e : reg)
    if (e.flags & kScSignatureUsed) return true;
  return false;
}
uint32_t roundUp4(uint32_t n) { return (n + 3) & ~3u; }

const ScCompiledShader* vertexVariant(const ScStagePatchContext* c) {
  return c->vertexState ? c->vertexState->currentVariant : nullptr;
}

// The records behind the vertex variant's output table.
void copyOutputRecords(const ScCompiledShader& from, ScCompiledShader& to, bool all) {
  std::memcpy(to.specialOutputPairs, from.specialOutputPairs, sizeof to.specialOutputPairs);
  if (!all) return;
  std::memcpy(to.specialOutputs, from.specialOutputs, sizeof to.specialOutputs);
  std::memcpy(to.extraOutput, from.extraOutput, sizeof to.extraOutput);
  to.clipPlaneMask = from.clipPlaneMask;
  to.clipPresent = from.clipPresent;
}

// A generated program replaces the code from word 0: the base program's
// branches and exit branch go with it.
void replaceCode(ScStagePatchState* ps) {
  ps->count = 0;
  ps->branchCount = 0;
}

// Writes a generated word; false when it does not fit the budget.
struct Writer {
  ScCompileState* state;
  uint32_t n = 0;
  bool ok = true;
  void put(uint64_t w) {
    if (ok && scPatchWrite(state, n, w))
      ++n;
    else
      ok = false;
  }
};

}  // namespace

int32_t scRemoveStageOutputs(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) {
  // No mask computation selects this entry and no removal mask is ever set:
  // there is nothing to remove.
  return 0;
}

int32_t scBuildGeometryPassThroughA(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  const ScCompiledShader* vv = vertexVariant(c);
  ScCompiledShader* n = s->currentVariant;
  if (!vv || !n || !scPatchCode(s)) return kScPatchFailed;
  ScSignatureTable& in = s->inputTable;
  uint32_t count = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    for (ScSignatureEntry& e : in.entries[i]) e = ScSignatureEntry{};
    if (!used(vv->outputSignature[i])) continue;
    std::memcpy(in.entries[i], vv->outputSignature[i], sizeof in.entries[i]);
    in.entries[i][0].location = count++;
  }
  const uint32_t aligned = roundUp4(count);
  in.registerCount = count;
  in.roundedCount = aligned;
  s->highestOutput = vv->c3;
  std::memcpy(n->outputSignature, in.entries, sizeof n->outputSignature);
  n->outputCount = count;
  n->outputRegisterCount = aligned;
  copyOutputRecords(*vv, *n, false);

  replaceCode(ps);
  Writer w{s};
  auto copyWords = [&](uint32_t from) {
    for (uint32_t j = 0; j < count; ++j)
      w.put(scPatchWithBits(scPatchWithBits(kScGsCopyWord, 0, 8, j + from), 40, 8, j));
  };
  if (s->geometryInputPrimitive == 6) {
    copyWords(aligned);
    w.put(kScEmitWord);
    copyWords(2 * aligned);
  } else {
    w.put(kScEmitWord);
    copyWords(2 * aligned);
    w.put(kScEmitWord);
    copyWords(4 * aligned);
  }
  w.put(kScEmitWord);
  w.put(kScGsFmulWord);
  w.put(kScEndWord);
  if (!w.ok) return kScPatchFailed;
  ps->count = w.n;
  ps->inputVec4s = aligned / 4;
  ps->outputVec4s = aligned / 4;
  ps->tempTop = 3 * aligned + 8;
  return 0;
}

int32_t scBuildGeometryPassThroughB(ScStagePatchContext* c, ScCompileState* s,
                                    ScStagePatchState* ps, uint32_t) {
  const ScCompiledShader* vv = vertexVariant(c);
  ScCompiledShader* n = s->currentVariant;
  const uint32_t vertices = s->geometryInputVertices;
  if (!vv || !n || !scPatchCode(s) || vertices > kMaxInputVertices) return kScPatchFailed;
  // The pixel shader's system input, passed on through a free register.
  const ScCompiledShader* pv = c->pixelState ? c->pixelState->currentVariant : nullptr;
  const ScSpecialOutput* sys = pv && pv->specialOutputs[kScSystemInputRecord].present
                                   ? &pv->specialOutputs[kScSystemInputRecord]
                                   : nullptr;
  if (sys && (sys->reg >= kScInputRegisters || sys->component >= kScComponents))
    return kScPatchFailed;

  ScSignatureTable& in = s->inputTable;
  uint32_t a = 0;
  for (uint32_t i = 0; i < kScOutputRegisters; ++i) {
    for (ScSignatureEntry& e : in.entries[i]) e = ScSignatureEntry{};
    if (!used(vv->outputSignature[i])) continue;
    std::memcpy(in.entries[i], vv->outputSignature[i], sizeof in.entries[i]);
    for (ScSignatureEntry& e : in.entries[i]) e.location = a++;
  }
  uint32_t free = kNoRegister;
  for (uint32_t i = 0; i < kScOutputRegisters && free == kNoRegister; ++i)
    if (!used(in.entries[i])) free = i;
  // Every register taken: the system input has nowhere to go.
  if (sys && free == kNoRegister) return kScPatchFailed;

  in.registerCount = a;
  in.roundedCount = roundUp4(a);
  uint32_t aligned = roundUp4(a);
  std::memcpy(n->outputSignature, in.entries, sizeof n->outputSignature);
  if (sys) {
    ScSignatureEntry (&reg)[kScComponents] = n->outputSignature[free];
    reg[sys->component] = pv->inputSignature[sys->reg][sys->component];
    for (uint32_t k = 0; k < kScComponents; ++k) {
      reg[k].flags |= kScSignatureUsed;
      reg[k].location = a + k;
    }
    aligned = roundUp4(a + 4);
    a += 4;
  }
  copyOutputRecords(*vv, *n, true);
  if (sys) n->specialOutputs[kScSystemInputRecord] = ScSpecialOutput{1, free, sys->component};
  n->outputCount = a;
  n->outputRegisterCount = aligned;
  s->highestOutput = vv->c3;

  replaceCode(ps);
  Writer w{s};
  // Register numbers of the words are eight bits wide.
  auto reg = [&](uint32_t v, uint32_t slot) {
    const uint32_t r = v * aligned + slot;
    if (r > 0xFF) w.ok = false;
    return r;
  };
  for (uint32_t v = 0; v < vertices; ++v)
    for (uint32_t i = 0; i < kScOutputRegisters; ++i) {
      if (!used(in.entries[i])) continue;
      uint32_t highest = 0;
      for (uint32_t k = 0; k < kScComponents; ++k)
        if (in.entries[i][k].flags & kScSignatureUsed) highest = k;
      const uint32_t slot = in.entries[i][0].location;
      uint64_t load = scPatchWithBits(kScIldWord, 0, 8, slot / 4);
      load = scPatchWithBits(scPatchWithBits(load, 12, 8, v), 40, 8, reg(v, slot));
      w.put(scPatchWithBits(load, 60, 2, highest));
    }
  if (sys)
    for (uint32_t v = 0; v < vertices; ++v) {
      const uint32_t slot = n->outputSignature[free][sys->component].location;
      w.put(scPatchWithBits(scPatchWithBits(kScIldSgvWord, 0, 8, 2), 40, 8, reg(v, slot)));
    }
  for (uint32_t v = 0; v < vertices; ++v) {
    uint32_t last = kNoRegister;
    for (uint32_t i = 0; i < kScOutputRegisters; ++i) {
      if (!used(n->outputSignature[i])) continue;
      for (uint32_t k = 0; k < kScComponents; ++k) {
        uint64_t emit = scPatchWithBits(kScEmitWord, 12, 16, i * 1024 + 16 + (1u << k));
        last = w.n;
        w.put(scPatchWithBits(emit, 0, 8, reg(v, n->outputSignature[i][k].location)));
      }
      if (i > n->c3) n->c3 = i;
      if (i > ps->highestOutput) ps->highestOutput = i;
    }
    if (w.ok && last != kNoRegister) scPatchCode(s)[last] |= 1ull << 17;
  }
  if (!w.ok) return kScPatchFailed;
  ps->count = w.n;
  ps->inputVec4s = in.roundedCount / 4;
  ps->outputVec4s = aligned / 4;
  ps->tempTop = 3 * in.roundedCount + 12;
  return 0;
}

int32_t scCopyVertexOutputsToGeometry(ScStagePatchContext* c, ScCompileState* s,
                                      ScStagePatchState* ps, uint32_t) {
  const ScCompiledShader* vv = vertexVariant(c);
  ScCompiledShader* n = s->currentVariant;
  if (!vv || !n) return kScPatchFailed;
  uint32_t slots = 0;
  for (uint32_t r = 0; r < kScOutputRegisters; ++r) {
    for (ScSignatureEntry& e : n->outputSignature[r]) e = ScSignatureEntry{};
    if (!used(vv->outputSignature[r])) continue;
    for (uint32_t k = 0; k < kScComponents; ++k) {
      n->outputSignature[r][k] = vv->outputSignature[r][k];
      n->outputSignature[r][k].location = 4 * r + k;
    }
    slots = 4 * r + 4;
  }
  const uint32_t aligned = roundUp4(slots);
  n->outputCount = slots;
  n->outputRegisterCount = aligned;
  copyOutputRecords(*vv, *n, true);
  n->outputMask[0] = vv->outputMask[0];
  n->c3 = vv->c3;
  ps->inputVec4s = aligned / 4;
  ps->outputVec4s = aligned / 4;
  ps->highestOutput = vv->c3;
  return 0;
}
