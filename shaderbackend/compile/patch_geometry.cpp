// Geometry, hull and domain patches: geometry programs the back end writes
// itself from the bound vertex shader's outputs (pass-through programs that
// emit every input vertex again, a three-vertex program that rewrites
// selected texture coordinates), or the vertex shader's output layout
// adopted as the geometry stage's.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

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

constexpr uint32_t kFromVertexOutputs = 0x1F;  // mask bits of entries 0-4
constexpr uint32_t kPassThroughB = 0xC;        // entries 2 and 3

// FNV-1a over the fields, one at a time (no padding bytes).
struct Fingerprint {
  uint64_t h = 0xCBF29CE484222325ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  // Component 0's location is the handlers' own; the others are copied.
  void add(const ScSignatureEntry& e, bool location) {
    add(uint64_t(e.flags) | uint64_t(e.flags2) << 8 | uint64_t(e.usage) << 32);
    add(uint64_t(e.usageIndex) | uint64_t(e.interpolation) << 32);
    add(location ? e.location : 0);
  }
  void add(const ScSpecialOutput& o) { add(uint64_t(o.present) << 32 | o.reg); add(o.component); }
};

bool sameEntry(const ScSignatureEntry& a, const ScSignatureEntry& b) {
  return a.flags == b.flags && a.flags2 == b.flags2 && a.usage == b.usage &&
         a.usageIndex == b.usageIndex && a.location == b.location &&
         a.interpolation == b.interpolation && a.refs1 == b.refs1 && a.refs2 == b.refs2;
}
bool sameTable(const ScSignatureTable& a, const ScSignatureTable& b) {
  if (a.registerCount != b.registerCount || a.roundedCount != b.roundedCount ||
      a.word1 != b.word1 || a.highestDeclared != b.highestDeclared ||
      std::memcmp(a.header, b.header, sizeof a.header) != 0)
    return false;
  for (uint32_t i = 0; i < kScInputRegisters; ++i)
    for (uint32_t k = 0; k < kScComponents; ++k)
      if (!sameEntry(a.entries[i][k], b.entries[i][k])) return false;
  return true;
}

// A generated program replaces the code from word 0: the base program's
// branches and exit branch go with it.
void replaceCode(ScStagePatchState* ps) {
  ps->count = 0;
  ps->branchCount = 0;
}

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
  // Laid out aside and stored once the program is written: a failed build
  // leaves the compile state's table as it was.
  ScSignatureTable in = s->inputTable;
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
  std::memcpy(n->outputSignature, in.entries, sizeof n->outputSignature);
  n->outputCount = count;
  n->outputRegisterCount = aligned;
  copyOutputRecords(*vv, *n, false);
  n->sourceFingerprint = scStageSourceFingerprint(c, s);

  replaceCode(ps);
  ScPatchWriter w(s);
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
  if (!w.ok()) return kScPatchFailed;
  if (!sameTable(in, s->inputTable)) s->inputTable = in;
  s->highestOutput = vv->c3;
  ps->count = w.out();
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

  ScSignatureTable in = s->inputTable;  // stored once the program is written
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
  n->sourceFingerprint = scStageSourceFingerprint(c, s);

  replaceCode(ps);
  ScPatchWriter w(s);
  // Register numbers of the words are eight bits wide.
  auto reg = [&](uint32_t v, uint32_t slot) {
    const uint32_t r = v * aligned + slot;
    if (r > 0xFF) w.fail();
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
        last = w.out();
        w.put(scPatchWithBits(emit, 0, 8, reg(v, n->outputSignature[i][k].location)));
      }
      if (i > n->c3) n->c3 = i;
      if (i > ps->highestOutput) ps->highestOutput = i;
    }
    if (w.ok() && last != kNoRegister) scPatchCode(s)[last] |= 1ull << 17;
  }
  if (!w.ok()) return kScPatchFailed;
  if (!sameTable(in, s->inputTable)) s->inputTable = in;
  s->highestOutput = vv->c3;
  ps->count = w.out();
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
  n->sourceFingerprint = scStageSourceFingerprint(c, s);
  ps->inputVec4s = aligned / 4;
  ps->outputVec4s = aligned / 4;
  ps->highestOutput = vv->c3;
  return 0;
}

// ---- the texture-coordinate program ----
// A three-vertex program that loads every vertex of the input triangle,
// works out from the positions how the vertices are ordered, rewrites the
// texture coordinates the key selects so that they wrap consistently across
// the triangle, and emits the three vertices again.
namespace {

constexpr uint64_t kIldIvWord = 0x0044000201000000ull;     // ILD_IV, vertex in a register
constexpr uint64_t kMovImmWord = 0x007C000000000000ull;    // MOVIMM
constexpr uint64_t kIaddWord = 0x0020008400000000ull;      // IADD
constexpr uint64_t kIcmpWord = 0x0022018A48008004ull;      // ICMP into predicate 1
constexpr uint64_t kMovImmIfWord = 0x08FC000000000000ull;  // MOVIMM 0 under predicate 1
constexpr uint64_t kFaddWord = 0x0020000000000000ull;      // FADD
constexpr uint64_t kImul32Word = 0x0010000000000000ull;    // IMUL32
constexpr uint64_t kIaddiWord = 0x0030008400000000ull;     // IADDI, immediate in bits 12-21
constexpr uint32_t kUsagePosition = 0;
constexpr uint32_t kUsageTexcoord = 5;
constexpr uint32_t kCopiedRegisters = 16;
constexpr uint32_t kVertices = 3;

uint64_t withDest(uint64_t w, uint32_t r) { return scPatchWithBits(w, 40, 8, r); }
uint64_t withSrc0(uint64_t w, uint32_t r) { return scPatchWithBits(w, 0, 8, r); }
uint64_t withSrc1(uint64_t w, uint32_t r) { return scPatchWithBits(w, 12, 8, r); }
// An input load of all four components of input register `input`.
uint64_t inputLoad(uint64_t w, uint32_t input, uint32_t vertex, uint32_t dest) {
  return scPatchWithBits(withDest(withSrc1(withSrc0(w, input), vertex), dest), 60, 2, 3);
}
uint64_t moveImmediate(uint32_t dest, uint32_t value) {
  return withDest(kMovImmWord, dest) | value;
}

// The first used component of a register, or 4.
uint32_t firstUsed(const ScSignatureEntry (&reg)[kScComponents]) {
  uint32_t k = 0;
  while (k < kScComponents && !(reg[k].flags & kScSignatureUsed)) ++k;
  return k;
}

// Copies a template with its registers [0, high] moved up by delta.
template <uint32_t N>
void putMoved(ScPatchWriter& w, const uint64_t (&words)[N], uint32_t high, uint32_t delta,
              void (*edit)(uint64_t*, uint32_t), uint32_t arg) {
  uint64_t t[N];
  std::memcpy(t, words, sizeof t);
  scRenumberTemplateRegisters(t, t + N, 0, high, int32_t(delta));
  if (edit) edit(t, arg);
  for (uint64_t x : t) w.put(x);
}

// The components of the coordinate set in `reg` that key word 2 replaces,
// bit i for component first + i; 0 when reg holds no coordinate set.
uint32_t replacedSelection(const ScSignatureEntry (&reg)[kScComponents], uint32_t word2);

struct Texcoord {
  uint32_t reg;     // input register
  uint32_t first;   // its first used component
  uint32_t slot;    // its slot in the rebuilt input block
  uint32_t select;  // components replaced, bit i for component first + i
};

// The components of a coordinate that nibble u of the key word replaces: u
// for sets 0-7, u - 12 for sets 12-19; other sets have no nibble.
uint32_t replacedComponents(uint32_t word2, uint32_t usageIndex) {
  uint32_t nibble = usageIndex < 8 ? usageIndex : usageIndex - 12;
  if (usageIndex >= 8 && (usageIndex < 12 || nibble >= 8)) return 0;
  return word2 >> (4 * nibble) & 0xF;
}

uint32_t replacedSelection(const ScSignatureEntry (&reg)[kScComponents], uint32_t word2) {
  const uint32_t k = firstUsed(reg);
  if (k >= kScComponents || reg[k].usage != kUsageTexcoord) return 0;
  uint32_t components = 1;
  for (uint32_t j = k + 1; j < kScComponents; ++j)
    if (reg[j].flags & kScSignatureUsed) components |= 1u << (j - k);
  return components & replacedComponents(word2, reg[k].usageIndex);
}

// Rewrites the selected components of one coordinate set on vertices 1 and
// 2 (g + 16 and g + 20) against vertex 0 (g + 12) and stores them back into
// the loaded vertex registers at their slots.
void emitTexcoordReplacement(ScPatchWriter& w, const Texcoord& t, uint32_t n) {
  const uint32_t g = 12 * n;
  const uint32_t vertexOf[kVertices] = {g + 3, g, g + 1};
  for (uint32_t i = 0; i < kVertices; ++i)
    w.put(inputLoad(kIldIvWord, t.reg, vertexOf[i], g + 12 + 4 * i));
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const uint32_t coord = g + 16 + 4 * pass;
    putMoved(
        w, kScTexcoordT3, 20, g + 24,
        [](uint64_t* x, uint32_t reads) {
          x[0] = withSrc0(x[0], reads >> 8);
          x[1] = withSrc0(x[1], reads & 0xFF);
        },
        (g + 12) << 8 | coord);
    // The correction T3 leaves in its registers 8-11 added to each component.
    for (uint32_t i = 0; i < kScComponents; ++i) {
      if (!(t.select >> i & 1)) continue;
      const uint32_t l = t.first + i;
      w.put(withSrc1(withSrc0(withDest(kFaddWord, coord + l), coord + l), g + 24 + 8 + l));
    }
  }
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const uint32_t x = g + pass;
    w.put(moveImmediate(g + 7, 4 * n));
    w.put(
        scPatchWithBits(withSrc1(withSrc0(withDest(kImul32Word, g + 6), x), g + 7), 32, 8, g + 2));
    for (uint32_t i = 0; i < kScComponents; ++i) {
      if (!(t.select >> i & 1)) continue;
      const uint32_t l = t.first + i;
      w.put(scPatchWithBits(withDest(withSrc0(kIaddiWord, g + 6), g + 7), 12, 10, t.slot + l));
      // The destination is addressed through g + 7.
      const uint64_t move = scPatchWithBits(kScMoveWord, 48, 8, 0x31);
      w.put(withSrc0(withDest(move, g + 7), g + 16 + 4 * pass + l));
    }
  }
}

}  // namespace

int32_t scBuildTexcoordGeometryProgram(ScStagePatchContext* c, ScCompileState* s,
                                       ScStagePatchState* ps, uint32_t) {
  const ScCompiledShader* vv = vertexVariant(c);
  ScCompiledShader* n = s->currentVariant;
  const ScGeometryStageKey* key = c->geometryEffectiveKey;
  if (!vv || !n || !key || !scPatchCode(s)) return kScPatchFailed;

  // The vertex shader's outputs become the inputs, four slots per register.
  // The table is laid out aside and stored only when the program is written
  // and the table changes: builds for one vertex shader leave it alone.
  ScSignatureTable in = s->inputTable;
  uint32_t a = 0;
  uint32_t last = 0;
  uint32_t position = kNoRegister;
  for (uint32_t i = 0; i < kCopiedRegisters; ++i) {
    for (ScSignatureEntry& e : in.entries[i]) e = ScSignatureEntry{};
    if (!used(vv->outputSignature[i])) continue;
    std::memcpy(in.entries[i], vv->outputSignature[i], sizeof in.entries[i]);
    in.entries[i][0].location = 4 * a++;
    last = i;
    const uint32_t k = firstUsed(in.entries[i]);
    if (position == kNoRegister && in.entries[i][k].usage == kUsagePosition) position = i;
  }
  // The vertex order is worked out from the positions: without one there is
  // no program to write.
  if (position == kNoRegister) return kScPatchFailed;
  in.registerCount = 4 * a + 4;
  in.roundedCount = 4 * a + 4;
  std::memcpy(n->outputSignature, in.entries, sizeof n->outputSignature);
  n->outputCount = in.registerCount;
  n->outputRegisterCount = in.roundedCount;
  copyOutputRecords(*vv, *n, false);
  n->sourceFingerprint = scStageSourceFingerprint(c, s);

  replaceCode(ps);
  ScPatchWriter w(s);
  const uint32_t e = 12 * a;
  uint32_t rank = 0;
  for (uint32_t i = 0; i < kCopiedRegisters; ++i) {
    if (!used(in.entries[i])) continue;
    for (uint32_t v = 0; v < kVertices; ++v)
      w.put(inputLoad(kScGsIldWord, i, v, 4 * rank + 4 * a * v));
    ++rank;
  }
  w.put(inputLoad(kScGsIldWord, position, 0, e + 4));
  w.put(inputLoad(kScGsIldWord, position, 1, e + 8));
  putMoved(w, kScTexcoordT1, 10, e, nullptr, 0);
  w.put(inputLoad(kIldIvWord, position, e + 3, e + 4));
  w.put(inputLoad(kScGsIldWord, position, 2, e + 8));
  putMoved(w, kScTexcoordT2, 10, e, nullptr, 0);
  // The two other vertices' indexes: (index + 1) mod 3.
  w.put(moveImmediate(e + 4, 1));
  w.put(moveImmediate(e + 5, 3));
  for (uint32_t x : {e, e + 1}) {
    w.put(withSrc1(withSrc0(withDest(kIaddWord, x), x == e ? e + 3 : e), e + 4));
    w.put(withSrc1(withSrc0(kIcmpWord, x), e + 5));
    w.put(withDest(kMovImmIfWord, x));
  }

  bool replaced = false;
  rank = 0;
  for (uint32_t i = 0; i < kCopiedRegisters; ++i) {
    if (!used(in.entries[i])) continue;
    const Texcoord t{i, firstUsed(in.entries[i]), 4 * rank,
                     replacedSelection(in.entries[i], key->texcoordReplace)};
    if (t.select) {
      emitTexcoordReplacement(w, t, a);
      replaced = true;
    }
    ++rank;
  }

  for (uint32_t j = 0; j < kVertices; ++j) {
    uint32_t k = 0;
    uint32_t lastEmit = kNoRegister;
    for (uint32_t l = 0; l < kCopiedRegisters; ++l) {
      const bool isUsed = used(n->outputSignature[l]);
      if (!isUsed && k >= a) continue;
      for (uint32_t comp = 0; comp < kScComponents; ++comp) {
        uint64_t emit = scPatchWithBits(kScEmitXWord, 8, 8, 0x10u << comp);
        emit = scPatchWithBits(emit, 16, 16, l * 64 + 1);
        lastEmit = w.out();
        w.put(withSrc0(emit, 4 * (k + j * a) + comp));
      }
      if (isUsed) ++k;
    }
    if (w.ok() && lastEmit != kNoRegister) scPatchCode(s)[lastEmit] |= 1ull << 17;
  }
  w.put(kScGsCutWord);
  if (!w.ok()) return kScPatchFailed;
  if (!sameTable(in, s->inputTable)) s->inputTable = in;
  s->highestOutput = vv->c3;

  ps->count = w.out();
  ps->inputVec4s = last + 1;
  ps->outputVec4s = last + 1;
  // The generated program uses numbers up to e + 10, and up to e + 39 when
  // it rewrites a coordinate set.
  ps->tempTop = std::max(12 * last + 44, replaced ? e + 40 : e + 11);
  ps->highestOutput = s->highestOutput;
  return 0;
}

uint32_t scTexcoordGeometryProgramWords(const ScCompiledShader* vertexVariant,
                                        uint32_t texcoordReplace) {
  if (!vertexVariant) return 0;
  uint32_t copied = 0, last = 0, replacements = 0;
  for (uint32_t i = 0; i < kCopiedRegisters; ++i) {
    if (!used(vertexVariant->outputSignature[i])) continue;
    ++copied;
    last = i;
    // Per rewritten set: three loads, two passes of T3 with an add per
    // component, two passes of two words plus two per component.
    const uint32_t select = replacedSelection(vertexVariant->outputSignature[i], texcoordReplace);
    if (select)
      replacements += 3 + 2 * uint32_t(std::size(kScTexcoordT3)) + 4 +
                      6 * uint32_t(std::popcount(select));
  }
  if (!copied) return 0;
  // The loads of every copied register for three vertices; the position
  // loads and templates T1 and T2; the index words; four emits per output
  // register up to the last copied one for each vertex; the CUT.
  return kVertices * copied + 4 + uint32_t(std::size(kScTexcoordT1) + std::size(kScTexcoordT2)) +
         8 + replacements + kVertices * kScComponents * (last + 1) + 1;
}

uint64_t scStageSourceFingerprint(const ScStagePatchContext* c, const ScCompileState* s) {
  if (!c || !s || (s->versionWord >> 16) != kScProgramGeometry) return 0;
  const uint32_t mask = s->patchState.mask & kFromVertexOutputs;
  const ScCompiledShader* vv = vertexVariant(c);
  if (!mask || !vv) return 0;
  Fingerprint f;
  f.add(mask);
  for (uint32_t i = 0; i < kScOutputRegisters; ++i)
    for (uint32_t k = 0; k < kScComponents; ++k) f.add(vv->outputSignature[i][k], k > 0);
  f.add(vv->c3);
  f.add(uint64_t(vv->specialOutputPairs[0]) << 32 | vv->specialOutputPairs[1]);
  f.add(vv->outputMask[0]);
  for (const ScSpecialOutput& o : vv->specialOutputs) f.add(o);
  for (uint32_t w : vv->extraOutput) f.add(w);
  f.add(uint64_t(vv->clipPlaneMask) << 32 | vv->clipPresent);
  if (mask & kPassThroughB) {
    const ScCompiledShader* pv = c->pixelState ? c->pixelState->currentVariant : nullptr;
    const ScSpecialOutput* sys = pv && pv->specialOutputs[kScSystemInputRecord].present
                                     ? &pv->specialOutputs[kScSystemInputRecord]
                                     : nullptr;
    if (sys) {
      f.add(*sys);
      if (sys->reg < kScInputRegisters && sys->component < kScComponents)
        f.add(pv->inputSignature[sys->reg][sys->component], true);
    }
  }
  // 0 stands for "no fingerprint".
  return f.h ? f.h : 1;
}

bool scStageVariantFits(const ScStagePatchContext* c, const ScCompileState* s,
                        const ScCompiledShader* variant) {
  if (!c || !s || !variant) return false;
  if ((s->versionWord >> 16) != kScProgramGeometry || !(s->patchState.mask & kFromVertexOutputs))
    return true;
  if (!vertexVariant(c)) return false;
  // Entries 0-4 wrote the variant from what the fingerprint covers.
  return variant->sourceFingerprint == scStageSourceFingerprint(c, s);
}
