// What the pixel patch handlers share: making an output word read an
// ordinary register and the edits of the variant's input signature.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/patch_rewrite.h"
#include "shaderbackend/stage_patch.h"

namespace scpixel {

inline constexpr uint32_t kOpEmitMask = 0x1805, kOpEmitAlpha = 0x1807, kOpEmitColour = 0x1808;
inline constexpr uint64_t kEmitAlphaWord = 0x03E2F00700031000ull;
inline constexpr uint32_t kRegisterLimit = 256;  // register fields are 8 bits wide

// The key the variant is cached under: the handlers read nothing else.
inline const ScPixelStageKey& pixelKey(const ScStagePatchContext* c) {
  static const ScPixelStageKey none{};
  if (c->pixelEffectiveKey) return *c->pixelEffectiveKey;
  return c->pixelKey ? *c->pixelKey : none;
}
inline uint32_t operationOf(uint64_t w) { return scWordOperation(w); }
// Register field (number and bank) of bits 0-9 reading bank 2 numbers 32,
// 36 or 37: a value forwarded inside an issue group.
inline bool readsForwarded(uint64_t w) {
  const uint32_t r = scPatchBits(w, 0, 10);
  return r == 0x220 || r == 0x224 || r == 0x225;
}

// An output word w, about to be written behind the words already written,
// is made to read an ordinary register: a word that reads no value
// forwarded inside its group only loses its predecessor's group link;
// otherwise the chip-17 form (inlineForm) or the group split moves the
// forwarded value into the temporary, writing the move. Returns the output
// word to write once the caller has written its own words.
inline uint64_t makePlain(ScPatchRewrite& r, uint64_t w, bool inlineForm, uint32_t temporary,
                          uint32_t* counter) {
  const uint32_t o = r.out();
  const uint64_t* d = r.code();
  const bool grouped = (w & kScGroupMemberBit) || (o && (d[o - 1] & kScGroupLinkBits));
  if (!readsForwarded(w) || !grouped || o == 0) {
    r.unlinkLast();
    return w;
  }
  if (temporary >= kRegisterLimit) {
    r.fail();
    return w;
  }
  if (!r.stage(w, 1)) return w;
  uint64_t* code = r.code();
  if (inlineForm) {
    if (scResolveGroupedOutput17(code, o, o + 1, temporary, counter)) {
      r.advance(1);
      return code[o + 1];
    }
    r.unlinkLast();
    return w;
  }
  if (scResolveGroupedOutput(code, o, temporary, counter)) {
    r.advance(1);  // the word at o is now a needed move into the temporary
    return scPatchWithBits(w, 0, 10, temporary);
  }
  return code[o];
}

// ---- the variant's input signature ----
inline bool isUsed(const ScSignatureEntry& e) { return e.flags & kScSignatureUsed; }
// The first input register with no used component; kScInputRegisters when
// every register has one.
inline uint32_t firstFreeInput(const ScCompiledShader* v) {
  for (uint32_t r = 0; r < kScInputRegisters; ++r) {
    bool used = false;
    for (const ScSignatureEntry& e : v->inputSignature[r]) used = used || isUsed(e);
    if (!used) return r;
  }
  return kScInputRegisters;
}
inline const ScSignatureEntry* findInput(const ScCompiledShader* v, uint32_t usage,
                                         uint32_t index) {
  for (const auto& reg : v->inputSignature)
    for (const ScSignatureEntry& e : reg)
      if (isUsed(e) && e.usage == usage && e.usageIndex == index) return &e;
  return nullptr;
}
// The register of the first used input component with that usage and
// index; kScInputRegisters when there is none.
inline uint32_t findInputRegister(const ScCompiledShader* v, uint32_t usage, uint32_t index) {
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    for (const ScSignatureEntry& e : v->inputSignature[r])
      if (isUsed(e) && e.usage == usage && e.usageIndex == index) return r;
  return kScInputRegisters;
}
inline void setEntry(ScSignatureEntry& e, uint32_t flags, uint32_t usage, uint32_t index,
                     uint32_t reg) {
  e.flags = uint8_t(flags);
  e.usage = usage;
  e.usageIndex = index;
  e.location = reg;
}
// Moves every used input component but the one at (skipReg, component 0)
// up by one vec4 and makes every input interpolation word of the code
// [0, count) read one register further on.
inline void shiftInputsUp(ScCompiledShader* v, uint32_t skipReg, uint64_t* code, uint32_t count) {
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    for (uint32_t k = 0; k < kScComponents; ++k) {
      ScSignatureEntry& e = v->inputSignature[r][k];
      if (isUsed(e) && !(r == skipReg && k == 0)) e.location += 4;
    }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t op = scWordOperation(code[i]);
    if (op >= 0x1400 && op <= 0x1421)
      code[i] = scPatchWithBits(code[i], 0, 8, scPatchBits(code[i], 0, 8) + 1);
  }
}

inline constexpr uint32_t kSpecialInput = 32;

}  // namespace scpixel
