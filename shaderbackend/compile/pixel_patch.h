// What the pixel patch handlers share: field access on code words, the
// rewrite of the current code into the work buffer that keeps the branch
// records on their words, making an output word read an ordinary register,
// and the edits of the variant's input signature.
#pragma once

#include <cstdint>
#include <cstring>

#include "shaderbackend/stage_patch.h"

namespace scpixel {

constexpr uint32_t bits(uint64_t w, int at, int n) {
  return uint32_t(w >> at & ((uint64_t{1} << n) - 1));
}
constexpr uint64_t withBits(uint64_t w, int at, int n, uint64_t v) {
  const uint64_t m = ((uint64_t{1} << n) - 1) << at;
  return (w & ~m) | (v << at & m);
}
constexpr uint64_t withOperation(uint64_t w, uint32_t op) {
  return withBits(withBits(w, 32, 8, op & 0xFF), 50, 5, op >> 8);
}

inline constexpr uint32_t kOpEmitMask = 0x1805, kOpEmitAlpha = 0x1807, kOpEmitColour = 0x1808;
inline constexpr uint64_t kEmitMask17 = 0x03E2F00580030207ull;     // chip type 17
inline constexpr uint64_t kEmitMaskOther = 0x03E2E00580030207ull;  // other chips
inline constexpr uint64_t kEmitAlphaWord = 0x03E2F00700031000ull;
inline constexpr uint64_t kGroupMember = 1ull << 63;
inline constexpr uint32_t kChipType17 = 17;
inline constexpr uint32_t kRegisterLimit = 256;  // register fields are 8 bits wide

inline bool isChip17(const ScStagePatchContext* c) {
  return c->host && c->host->chipFamily == kChipType17;
}
inline bool isDeviceForm(const ScStagePatchContext* c) {
  return c->host && c->host->deviceKind == kScDeviceKind;
}
// The key the variant is cached under: the handlers read nothing else.
inline const ScPixelStageKey& pixelKey(const ScStagePatchContext* c) {
  static const ScPixelStageKey none{};
  if (c->pixelEffectiveKey) return *c->pixelEffectiveKey;
  return c->pixelKey ? *c->pixelKey : none;
}
inline uint64_t emitMaskWord(const ScStagePatchContext* c) {
  return isChip17(c) ? kEmitMask17 : kEmitMaskOther;
}
inline uint32_t operationOf(uint64_t w) { return scWordOperation(w); }
// Register field (number and bank) of bits 0-9 reading bank 2 numbers 32,
// 36 or 37: a value forwarded inside an issue group.
inline bool readsForwarded(uint64_t w) {
  const uint32_t r = bits(w, 0, 10);
  return r == 0x220 || r == 0x224 || r == 0x225;
}

// Copies the current code to the lower half of the work buffer and writes
// it back from index 0 with the handler's words in between. Every write is
// checked against the budget; a failed write fails the whole rewrite.
class CodeRewrite {
 public:
  CodeRewrite(ScCompileState* s, ScStagePatchState* ps)
      : s_(s), ps_(ps), dst_(scPatchCode(s)), src_(scPatchSource(s)), n_(ps->count) {
    ok_ = dst_ && src_ && n_ <= ps->budget;
    if (ok_) {
      if (n_) std::memcpy(src_, dst_, size_t(n_) * 8);
      scClearBranchRecordMarks(ps);
    }
  }
  bool ok() const { return ok_; }
  uint32_t count() const { return n_; }
  uint64_t word(uint32_t j) const { return j < n_ ? src_[j] : 0; }
  uint32_t out() const { return out_; }
  uint64_t* code() { return dst_; }
  void fail() { ok_ = false; }

  void emit(uint64_t w) {
    if (ok_ && scPatchWrite(s_, out_, w))
      ++out_;
    else
      ok_ = false;
  }
  // Source word j, as w, at the write position; its branch records follow.
  void place(uint32_t j, uint64_t w) {
    if (!ok_ || j >= n_) {
      ok_ = false;
      return;
    }
    scShiftBranchRecords(ps_, j, j + 1, int32_t(out_) - int32_t(j));
    emit(w);
  }
  void copy(uint32_t j) { place(j, word(j)); }
  void copyRun(uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to && ok_; ++j) copy(j);
  }
  // Source word j is left out: a branch to it lands on the next word.
  void drop(uint32_t j) {
    if (ok_ && j < n_) scShiftBranchRecords(ps_, j, j + 1, int32_t(out_) - int32_t(j));
  }
  // Clears the group link of the last word written (words follow it that
  // are no part of its group).
  void unlinkLast() {
    if (out_) dst_[out_ - 1] &= ~kScGroupLinkBits;
  }
  // Writes w at the write position without counting it (a routine that
  // rewrites the word in place reads it there); false past the budget.
  bool stage(uint64_t w, uint32_t extra) {
    if (!ok_ || out_ + extra >= ps_->budget || !scPatchWrite(s_, out_, w)) return ok_ = false;
    return true;
  }
  void advance(uint32_t n) { out_ += n; }

  int32_t finish() {
    if (!ok_) return kScPatchFailed;
    ps_->count = out_;
    return 0;
  }

 private:
  ScCompileState* s_;
  ScStagePatchState* ps_;
  uint64_t* dst_;
  uint64_t* src_;
  uint32_t n_;
  uint32_t out_ = 0;
  bool ok_;
};

// An output word w, about to be written behind the words already written,
// is made to read an ordinary register: a word that reads no value
// forwarded inside its group only loses its predecessor's group link;
// otherwise the chip-17 form (inlineForm) or the group split moves the
// forwarded value into the temporary, writing the move. Returns the output
// word to write once the caller has written its own words.
inline uint64_t makePlain(CodeRewrite& r, uint64_t w, bool inlineForm, uint32_t temporary,
                          uint32_t* counter) {
  const uint32_t o = r.out();
  const uint64_t* d = r.code();
  const bool grouped = (w & kGroupMember) || (o && (d[o - 1] & kScGroupLinkBits));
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
    return withBits(w, 0, 10, temporary);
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
      code[i] = withBits(code[i], 0, 8, bits(code[i], 0, 8) + 1);
  }
}

inline constexpr uint32_t kSpecialInput = 32;

}  // namespace scpixel
