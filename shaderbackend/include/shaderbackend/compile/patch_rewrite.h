// What every patch handler shares: field access on code words, the chip
// forms, the writer of a generated program and the rewrite of the current
// code with the handler's words in between. Every write is checked against
// the budget; the branch records move with the words they belong to.
#pragma once

#include <cstdint>
#include <cstring>

#include "shaderbackend/stage_patch.h"

// ---- word fields ----
constexpr uint32_t scPatchBits(uint64_t w, int at, int n) {
  return uint32_t(w >> at & ((uint64_t{1} << n) - 1));
}
constexpr uint64_t scPatchWithBits(uint64_t w, int at, int n, uint64_t v) {
  const uint64_t m = ((uint64_t{1} << n) - 1) << at;
  return (w & ~m) | (v << at & m);
}
// The inverse of scWordOperation: bits 32-39 take the low eight bits of op,
// bits 50-54 the high five.
constexpr uint64_t scPatchWithOperation(uint64_t w, uint32_t op) {
  return scPatchWithBits(scPatchWithBits(w, 32, 8, op & 0xFF), 50, 5, op >> 8);
}

// Bit 63: the word belongs to the issue group of the word before it; bit
// 62: the next word belongs to this word's group.
inline constexpr uint64_t kScGroupMemberBit = 1ull << 63;
inline constexpr uint64_t kScLinkNextBit = 1ull << 62;

// ---- chip forms ----
inline constexpr uint32_t kScChipType17 = 17;
inline bool scIsChip17(const ScStagePatchContext* c) {
  return c && c->host && c->host->chipFamily == kScChipType17;
}
// The device's own forms (the host's device kind).
inline bool scIsDeviceForm(const ScStagePatchContext* c) {
  return c && c->host && c->host->deviceKind == kScDeviceKind;
}
// EMITMSK, the kill of the fragments whose mask bit is clear.
inline constexpr uint64_t kScEmitMask17 = 0x03E2F00580030207ull;     // chip type 17
inline constexpr uint64_t kScEmitMaskOther = 0x03E2E00580030207ull;  // other chips
inline uint64_t scEmitMaskWord(const ScStagePatchContext* c) {
  return scIsChip17(c) ? kScEmitMask17 : kScEmitMaskOther;
}

// ---- writing new code ----
// Writes words from word 0 of the new code; a write past the budget fails
// the pass and writes nothing.
class ScPatchWriter {
 public:
  explicit ScPatchWriter(ScCompileState* s) : state_(s), code_(scPatchCode(s)), ok_(code_) {}
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  uint64_t* code() const { return code_; }
  uint32_t out() const { return out_; }  // words written
  // Room for `words` more words behind the words written.
  bool room(uint32_t words) const {
    return ok_ && uint64_t(out_) + words <= state_->patchState.budget;
  }
  void put(uint64_t w) {
    if (ok_ && scPatchWrite(state_, out_, w))
      ++out_;
    else
      ok_ = false;
  }
  template <uint32_t N>
  void put(const uint64_t (&words)[N]) {
    for (uint64_t w : words) put(w);
  }

 protected:
  ScCompileState* state_;
  uint64_t* code_;
  uint32_t out_ = 0;
  bool ok_;
};

// The rewrite of the current code: it is copied to the lower half of the
// work buffer and written back from word 0 with the handler's words in
// between. A source word placed at the write position takes its branch
// records along; a handler that inserts words in front of a source word
// anchors them to it, so that a branch to that word runs them too.
class ScPatchRewrite : public ScPatchWriter {
 public:
  ScPatchRewrite(ScCompileState* s, ScStagePatchState* ps)
      : ScPatchWriter(s), ps_(ps), source_(scPatchSource(s)) {
    ok_ = ok_ && source_ && ps->count <= ps->budget && s->workCapacity >= 2 * uint64_t(ps->budget);
    if (!ok_) return;
    count_ = ps->count;
    if (count_) std::memcpy(source_, code_, size_t(count_) * 8);
    if (ps->branchRecords) scClearBranchRecordMarks(ps);
  }
  // The source words (none when the rewrite could not start).
  uint32_t count() const { return count_; }
  uint64_t word(uint32_t j) const { return j < count_ ? source_[j] : 0; }
  // The source words themselves, for a handler that renumbers them first.
  uint64_t* source() { return source_; }

  // The words written from here on belong in front of source word j: a
  // branch to j lands on the first of them. The first anchor of a word
  // holds.
  void anchor(uint32_t j) {
    if (ok_ && j < count_ && ps_->branchRecords)
      scShiftBranchTargets(ps_, j, j + 1, int32_t(out_) - int32_t(j));
  }
  // Source word j lands at the write position: its branch records follow
  // it (a branch word moves; a branch to j lands here unless j is anchored).
  void place(uint32_t j) {
    if (!ok_ || j >= count_) {
      ok_ = false;
      return;
    }
    if (ps_->branchRecords) scShiftBranchRecords(ps_, j, j + 1, int32_t(out_) - int32_t(j));
  }
  // Source word j, as w, at the write position.
  void place(uint32_t j, uint64_t w) {
    place(j);
    put(w);
  }
  void copy(uint32_t j) { place(j, word(j)); }
  // Copies source words [from, to).
  void copyRun(uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to && ok_; ++j) copy(j);
  }
  // Source word j is left out: a branch to it lands on the next word.
  void drop(uint32_t j) { place(j); }
  // The last word written is taken back.
  void retract() {
    if (ok_ && out_) --out_;
  }
  // Clears the group link of the last word written (words follow it that
  // are no part of its group).
  void unlinkLast() {
    if (ok_ && out_) code_[out_ - 1] &= ~kScGroupLinkBits;
  }
  // Writes w at the write position without counting it, with room for
  // `extra` words behind it (a shared routine then rewrites it in place);
  // false past the budget.
  bool stage(uint64_t w, uint32_t extra) {
    if (!room(1 + extra) || !scPatchWrite(state_, out_, w)) return ok_ = false;
    return true;
  }
  // Counts n words a shared routine left at the write position.
  void advance(uint32_t n) {
    if (room(n))
      out_ += n;
    else
      ok_ = false;
  }
  // Branches to the end of the code follow its growth; the code count
  // becomes the words written. 0, or kScPatchFailed.
  int32_t finish() {
    if (!ok_) return kScPatchFailed;
    if (ps_->branchRecords)
      scShiftBranchRecords(ps_, count_, 0xFFFFFFFFu, int32_t(out_) - int32_t(count_));
    ps_->count = out_;
    return 0;
  }

 private:
  ScStagePatchState* ps_;
  uint64_t* source_;
  uint32_t count_ = 0;
};
