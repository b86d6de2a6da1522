// Re-issuing interpolations across a register-pressure peak.
#include "shaderbackend/regalloc/reissue.h"

#include <cstring>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/regalloc/wait_moves.h"

namespace {

// This value is compared with the result of scOpLow, not with the full opcode word, which carries
// further bits such as the component-mask bit tested below.
constexpr uint32_t kOpFmov = 0x0C04;
// Both ends belong to the range. It matters for instructions whose groupFlags carry
// kGroupFixedPredicates, because they overwrite these predicates without naming them in dst.
constexpr uint32_t kFixedPredicateFirst = 5136, kFixedPredicateLast = 5152;
constexpr uint8_t kGroupFixedPredicates = 1u << 4;
constexpr uint32_t kPeakLimit = 255, kMinimumLead = 4;

bool inSet(const uint32_t* s, uint32_t i) { return s[i / 32] >> (i % 32) & 1; }
void addSet(uint32_t* s, uint32_t i) { s[i / 32] |= 1u << (i % 32); }
void dropSet(uint32_t* s, uint32_t i) { s[i / 32] &= ~(1u << (i % 32)); }

// Rejects null as well as the entry and exit pseudo instructions, so callers can test a definition
// or use before reading its phase, block or sequence number.
bool real(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}

// Component j wraps around inside the base register's group of four and never carries into the
// next group. With base 6 and j 3 the result is 4 | (9 & 3) = 5, not 9.
uint32_t slot(uint32_t base, uint32_t j) { return (base & ~3u) | ((base + j) & 3); }

ScValue* valuesOf(ScCompileState* state) { return scValueRecords(state->program->curValueTable); }
uint32_t valueCount(ScCompileState* state) { return state->program->curValueTable->count; }
ScUse* usesOf(ScCompileState* state) { return scUseRecords(state->program->curUseTable); }
uint32_t useCount(ScCompileState* state) { return state->program->curUseTable->count; }

// Decides which definitions may be issued again: opcodes 0x1400 to 0x1441 apart from three
// exclusions, and kOpFmov when its first source is of kind 3 or 19. Later steps copy such an
// instruction as it stands, so widening this test widens what gets duplicated.
bool isCandidateDef(const ScInstruction* d) {
  if (!real(d)) return false;
  const uint32_t l = scOpLow(d->opcode);
  if (l >= 0x1400 && l <= 0x1441) return l != 0x1421 && l != 0x1425 && l != 0x1440;
  return l == kOpFmov && (d->src[0].kind == 3 || d->src[0].kind == 19);
}

bool predicated(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }

// Walks the uses of value v.
template <typename F>
void forEachUse(ScCompileState* state, uint32_t v, F&& f) {
  // The callback returns false to stop early. The table pointer and count are read once, so the
  // callback must not add or move use records. The step count bounds the walk even if the links
  // form a cycle.
  const uint32_t n = useCount(state);
  ScUse* uses = usesOf(state);
  for (uint32_t u = valuesOf(state)[v].firstUse, steps = 0; u < n && steps < n;
       u = uses[u].nextUse, ++steps)
    if (!f(uses[u])) return;
}

bool sameBlock(const ScInstruction* a, uint32_t phase, uint32_t block) {
  return real(a) && a->phaseIndex == phase && a->blockIndex == block;
}

template <typename F>
void forEachInstruction(const ScBlock& b, F&& f) {
  if (b.empty || !b.first) return;
  // The walk ends at b.last because the instruction list runs on past the block. The next link is
  // read after the callback returns, so the callback must not unlink the current instruction.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next)
    if (!f(n)) return;
}

// Which destination components an instruction writes, for availability.
template <typename F>
void forEachWrittenComponent(const ScInstruction* n, F&& f) {
  const uint32_t l = scOpLow(n->opcode);
  // extraComponents holds the number beyond the first, so 0 means one component; larger values are
  // capped at four, the size of a register group.
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  // Masking with 0xFBFF ignores bit 0x400, so 0x0882 and 0x0C82 both match. These opcodes report
  // just dst.reg, whatever their component count says.
  if ((l & 0xFBFF) == 0x0882 || (l & 0xFBFF) == 0x0883 || l == 0x0802 || l == 0x0500) {
    f(n->dst.reg);
    return;
  }
  // With bit 21 set, componentMask picks the components and may leave gaps: mask 0b0101 on base 8
  // reports registers 8 and 10.
  if ((n->opcode & (1u << 21)) && l != 0x0FF0) {
    for (uint32_t j = 0; j < 4; ++j)
      if (n->componentMask >> j & 1) f(slot(n->dst.reg, j));
    return;
  }
  // For these opcodes, bits 4 to 7 of componentFlags tell which of the counted components are
  // written. Flags 0x50 report components 0 and 2; component 1 keeps its old contents and must not
  // be treated as overwritten.
  const bool memory = l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 ||
                      l == 0x1819 || (l >= 0x1880 && l <= 0x18B0);
  for (uint32_t j = 0; j < count; ++j)
    if (!memory || (n->componentFlags >> (4 + j) & 1)) f(slot(n->dst.reg, j));
}

// Bit sets over value indices, all of the same width and carved from one allocation by
// scRematerialiseInterpolants. reach, liveOut and useBlocks hold one set per block, while
// candidates, x, y and removable are single sets.
struct Sets {
  uint32_t words = 0;
  uint32_t blocks = 0;       // over all phases
  uint32_t* base = nullptr;  // phase -> first block index
  uint32_t* reach = nullptr;
  uint32_t* liveOut = nullptr;
  uint32_t* useBlocks = nullptr;
  uint32_t* candidates = nullptr;
  uint32_t* x = nullptr;
  uint32_t* y = nullptr;
  uint32_t* removable = nullptr;
  // Per-block sets lie end to end across the phases. If phase 0 has 3 blocks, then base[1] is 3,
  // and block 2 of phase 1 is set number 5.
  uint32_t* set(uint32_t* s, uint32_t phase, uint32_t block) const {
    return s + size_t(base[phase] + block) * words;
  }
};

}  // namespace

// Gives the data-flow entry of a block, or null when the phase, its work array or the block has
// none. Callers must handle null.
ScWorkEntry* scFindBlockWorkEntry(ScCompileState* state, uint32_t phase, uint32_t block) {
  if (!state || !state->program || phase >= state->phaseCount) return nullptr;
  ScPhase& ph = state->program->phases[phase];
  ScPhaseWork* w = ph.workArrays;
  if (!w || !w->entries || block >= ph.blockCount) return nullptr;
  // workPosition is a shortcut that may be out of date after the work array is set up again, so it
  // is trusted only if the entry names this block; otherwise a linear search decides.
  const uint32_t at = ph.blocks[block].workPosition;
  if (at < w->entryCount && w->entries[at].block == int32_t(block)) return &w->entries[at];
  for (uint32_t i = 0; i < w->entryCount; ++i)
    if (w->entries[i].block == int32_t(block)) return &w->entries[i];
  return nullptr;
}

// Applies the effect of one instruction to a gen/kill pair. Mode 1 handles predicates it
// overwrites and mode 0 handles registers it writes. Callers run mode 1 first, so a candidate
// defined by the same instruction is generated last and stays. With a null kill, gen serves as a
// running set that is updated in place.
void scApplyInterpolantAvailability(ScCompileState* state, const ScInstruction* instr,
                                    uint32_t predicateMode, uint32_t* gen, uint32_t* kill,
                                    const uint32_t* candidates, uint32_t words) {
  if (!state || !instr || !gen || !candidates) return;
  ScValue* values = valuesOf(state);
  // Limits the value index to what the bit sets can hold, so that values beyond words * 32 are
  // ignored rather than indexed out of range.
  const uint32_t n = valueCount(state) < words * 32 ? valueCount(state) : words * 32;
  auto killValue = [&](uint32_t c) {
    if (kill) addSet(kill, c);
    dropSet(gen, c);
  };
  auto genValue = [&](uint32_t c) {
    // A generated value is also put in kill, which drops whatever state came in from earlier
    // blocks before gen supplies the new one.
    if (kill) addSet(kill, c);
    addSet(gen, c);
  };
  const uint32_t count = instr->extraComponents < 4 ? instr->extraComponents + 1 : 4;
  if (predicateMode) {
    for (uint32_t c = 0; c < n; ++c) {
      // A guarded definition can be repeated elsewhere only while its predicate still has the same
      // content. Once the predicate is rewritten, a copy could execute under a different
      // condition, so the value stops being available.
      if (!inSet(candidates, c) || !predicated(values[c].def)) continue;
      const uint32_t p = scNodeGuard(values[c].def).predReg;
      bool hit = false;
      if (instr->dst.kind == 2)
        for (uint32_t j = 0; j < count && !hit; ++j) hit = slot(instr->dst.reg, j) == p;
      if ((instr->groupFlags & kGroupFixedPredicates) && p >= kFixedPredicateFirst &&
          p <= kFixedPredicateLast)
        hit = true;
      if (hit) killValue(c);
    }
    return;
  }
  // These destination kinds carry no single register to compare here, so each candidate with the
  // matching flag is given up.
  if (instr->dst.kind == 20 || instr->dst.kind == 1) {
    const uint32_t flag = instr->dst.kind == 20 ? kScValueGrouped : kScValueFixed;
    for (uint32_t c = 0; c < n; ++c)
      if (inSet(candidates, c) && (values[c].flags & flag)) killValue(c);
    return;
  }
  forEachWrittenComponent(instr, [&](uint32_t f) {
    int32_t cursor = -1;
    // Several values can share one register, so the cursor steps through those with id f. The step
    // limit ends the search even if the lookup never reports kScNone.
    for (uint32_t steps = 0; steps <= n; ++steps) {
      const uint32_t c = scNextValueById(state, f, &cursor);
      if (c == kScNone || c >= n) break;
      if (!inSet(candidates, c) || values[c].id != f) continue;
      const ScInstruction* d = values[c].def;
      if (d == instr) {
        genValue(c);
        continue;
      }
      // Two writes guarded by the same predicate with opposite negation never both take effect.
      // Where the candidate was really written, this instruction does nothing, so the candidate
      // survives.
      const bool exclusive = predicated(d) && predicated(instr) &&
                             scNodeGuard(d).predReg == scNodeGuard(instr).predReg &&
                             scNodeGuard(d).predNegate != scNodeGuard(instr).predNegate;
      if (!exclusive) killValue(c);
    }
  });
}

// Computes, for each block, which candidates still hold their defined value on entry, leaving the
// answer in the meet sets of the work entries. Those entries are shared with the other analyses,
// so earlier results must be copied out before this call.
uint32_t scSolveInterpolantAvailability(ScCompileState* state, const uint32_t* candidates,
                                        uint32_t words) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  ScProgram* program = state->program;
  if (const uint32_t st = scReversePhasePostorder(state)) return st;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    if (const uint32_t st = scPrepareWorkArray(state, p, words, ScWorkOrder::ReversePostorder)) return st;
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = ph.workArrays;
    for (uint32_t i = 0; w && i < w->entryCount; ++i) {
      ScWorkEntry& e = w->entries[i];
      // Each block starts with the full candidate set, while the solver gets a separate empty set,
      // so the two starting states differ on purpose.
      memcpy(e.meet, candidates, size_t(words) * 4);
      forEachInstruction(ph.blocks[e.block], [&](ScInstruction* in) {
        if (!in->writesDest()) return true;
        // The predicate pass must come before the register pass. An instruction with the
        // fixed-predicate flag can need both, and its own definition has to be added after the
        // kills.
        if (in->dst.kind == 2 || (in->groupFlags & kGroupFixedPredicates))
          scApplyInterpolantAvailability(state, in, 1, e.gen, e.kill, candidates, words);
        if (in->dst.kind == 0 || in->dst.kind == 1 || in->dst.kind == 20)
          scApplyInterpolantAvailability(state, in, 0, e.gen, e.kill, candidates, words);
        return true;
      });
    }
  }
  uint32_t* empty = nullptr;
  {
    void* mem = nullptr;
    if (scAlloc(state->host, words * 4, &mem) != kScOk) return kScOutOfMemory;
    empty = static_cast<uint32_t*>(mem);
    memset(empty, 0, size_t(words) * 4);
  }
  const uint32_t st = scSolveDataFlowForward(state, program->phaseOrder, words * 32, empty, 6);
  // The temporary set is released before the status is returned, so a failing solve does not leak
  // it.
  scFree(state->host, empty);
  return st;
}

// Places at most one copy of def in the range from first to last, directly before the first
// instruction that reads one of its components. Later readers in the range share that copy.
// Returning kScOk also covers the cases where no copy was needed.
uint32_t scRematerialiseBeforeFirstUse(ScCompileState* state, ScInstruction* first,
                                       ScInstruction* last, ScInstruction* def) {
  if (!state || !first || !last || !real(def)) return kScOk;
  const uint32_t count = def->extraComponents < 4 ? def->extraComponents + 1 : 4;
  // Holds one value per component written by def. Components without a value record are skipped,
  // and if none remain there is nothing to serve.
  uint32_t vals[4];
  uint32_t nvals = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t v = scFindRegisterValue(state, slot(def->dst.reg, j), def, 1);
    if (v != kScNone) vals[nvals++] = v;
  }
  if (!nvals) return kScOk;
  auto reads = [&](const ScInstruction* in) {
    bool hit = false;
    for (uint32_t k = 0; k < nvals && !hit; ++k)
      forEachUse(state, vals[k], [&](const ScUse& u) {
        hit = u.instr == in;
        return !hit;
      });
    return hit;
  };
  // A definition right before the range serves it, unless it stands in
  // another block: that one is removed once its copies are made.
  if (first->prev == def && def->phaseIndex == first->phaseIndex &&
      def->blockIndex == first->blockIndex)
    return kScOk;
  ScInstruction* use = nullptr;
  for (ScInstruction* in = first; in; in = in == last ? nullptr : in->next) {
    // Meeting def before any reader means the rest of the range is already served by def itself,
    // so a copy would be redundant.
    if (in == def) return kScOk;
    if (in->phaseIndex == first->phaseIndex && reads(in)) {
      use = in;
      break;
    }
  }
  if (!use) return kScOk;
  // The insertion point goes in through copy and the new instruction comes back through it. A
  // pointer still equal to use therefore means that nothing was inserted.
  ScInstruction* copy = use;
  if (scInsertInstruction(&copy, state, nullptr, 1) != kScOk || !copy || copy == use)
    return kScOutOfMemory;
  // The use operands are not rewritten: the copy repeats def's destination, so the readers find
  // the value in the register they already name.
  scCopyInstruction(def, copy);
  return kScOk;
}

// Shortens the life of interpolated values that merely pass through the block with the highest
// register pressure. It narrows the candidates in s.x step by step, issues copies near their uses,
// then removes definitions that became redundant. The IR gains or loses no instruction until step
// 9, so earlier exits leave the instruction stream as it was.
uint32_t scRematerialiseInterpolants(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || !state->phaseCount) return kScOk;
  ScProgram* program = state->program;
  ScHost* host = state->host;
  const uint32_t phases = state->phaseCount;

  // 1. Sequence numbers.
  uint32_t seq = 0;
  for (uint32_t p = 0; p < phases; ++p)
    for (ScInstruction* in = program->phases[p].first; in; in = in == program->phases[p].last ? nullptr : in->next)
      in->sequenceWord = seq++;

  // 2. The peak.
  uint32_t peak = 0, peakPhase = 0, peakBlock = 0;
  // Needed because a block whose pressure is 0 must still be able to become the first peak. Equal
  // maxima keep the earlier block.
  bool havePeak = false;
  for (uint32_t p = 0; p < phases; ++p) {
    ScPhase& ph = program->phases[p];
    for (uint32_t b = 0; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
      ScBlock& blk = ph.blocks[b];
      if (blk.skip) continue;
      uint32_t m = 0;
      forEachInstruction(blk, [&](ScInstruction* in) {
        if (in->pressureCount > m) m = in->pressureCount;
        return true;
      });
      blk.pressureMax = m;
      if (!havePeak || m > peak) {
        peak = m;
        peakPhase = p;
        peakBlock = b;
        havePeak = true;
      }
    }
  }
  // Gives up when no block qualifies or the pressure exceeds the limit; a peak of exactly 255 is
  // still handled.
  if (!havePeak || peak > kPeakLimit) return kScOk;
  // The lead is the distance from the peak to the next highest block. The subtraction cannot wrap,
  // since peak is the maximum of these blocks. With no other block the lead stays equal to the
  // peak.
  uint32_t lead = peak;
  for (uint32_t p = 0; p < phases; ++p) {
    ScPhase& ph = program->phases[p];
    for (uint32_t b = 0; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
      if (!ph.blocks[b].skip && !(p == peakPhase && b == peakBlock) &&
          peak - ph.blocks[b].pressureMax < lead)
        lead = peak - ph.blocks[b].pressureMax;
  }
  // Relieving one block gains little if another is almost as high. With a peak of 40, a runner-up
  // at 36 gives lead 4 and stops here, while 35 gives 5 and goes on.
  if (lead <= kMinimumLead) return kScOk;
  ScBlock& pb = program->phases[peakPhase].blocks[peakBlock];
  ScInstruction *firstPeak = nullptr, *lastPeak = nullptr;
  forEachInstruction(pb, [&](ScInstruction* in) {
    // Several instructions may reach the peak with lower ones between them. firstPeak and lastPeak
    // bound the whole stretch that a value has to cross.
    if (in->pressureCount == peak) {
      if (!firstPeak) firstPeak = in;
      lastPeak = in;
    }
    return true;
  });
  if (!firstPeak) return kScOk;

  // 3. Fresh tables, reaching and live-out sets, availability.
  scSelectRegisterClass(state, 0);
  if (const uint32_t st = scResetRegisterValues(state)) return st;
  if (const uint32_t st = scRebuildRegisterValues(state)) return st;
  if (program->curWebTable->count == 0) return kScOk;
  Sets s;
  const uint32_t nv = valueCount(state);
  s.words = (nv + 31) / 32 + 1;
  // The sets are one word wider than the values need, and copyWords leaves that word out. For 100
  // values, copyWords is 4 and s.words is 5, and the last word stays zero.
  const uint32_t copyWords = (nv + 31) / 32;
  void* mem = nullptr;
  if (scAlloc(host, phases * 4, &mem) != kScOk) return kScOutOfMemory;
  s.base = static_cast<uint32_t*>(mem);
  for (uint32_t p = 0; p < phases; ++p) {
    s.base[p] = s.blocks;
    s.blocks += program->phases[p].blockCount;
  }
  const uint64_t setBytes = uint64_t(s.words) * 4;
  // Three sets per block plus four single ones, computed in 64 bits because the allocator takes a
  // 32-bit size. With 5 words and 10 blocks this is 20 * 34 = 680 bytes.
  const uint64_t bytes = setBytes * (3 * uint64_t(s.blocks) + 4);
  uint32_t* storage = nullptr;
  if (bytes > UINT32_MAX || scAlloc(host, uint32_t(bytes), &mem) != kScOk) {
    scFree(host, s.base);
    return kScOutOfMemory;
  }
  storage = static_cast<uint32_t*>(mem);
  memset(storage, 0, size_t(bytes));
  s.reach = storage;
  s.liveOut = s.reach + size_t(s.blocks) * s.words;
  s.useBlocks = s.liveOut + size_t(s.blocks) * s.words;
  s.candidates = s.useBlocks + size_t(s.blocks) * s.words;
  s.x = s.candidates + s.words;
  s.y = s.x + s.words;
  s.removable = s.y + s.words;
  // From here on, returns go through finish so that both allocations are released on success and
  // on failure.
  auto finish = [&](uint32_t status) {
    scFree(host, storage);
    scFree(host, s.base);
    return status;
  };
  auto copyEntries = [&](uint32_t* into) {
    for (uint32_t p = 0; p < phases; ++p)
      for (uint32_t b = 0; b < program->phases[p].blockCount; ++b)
        if (ScWorkEntry* e = scFindBlockWorkEntry(state, p, b); e && e->meet)
          memcpy(s.set(into, p, b), e->meet, size_t(copyWords) * 4);
  };
  // The reaching sets have to be saved now, because the liveness solve below leaves its own
  // results in the same work entries.
  copyEntries(s.reach);
  if (const uint32_t st = scComputeValueLiveness(state)) return finish(st);
  copyEntries(s.liveOut);
  ScValue* values = valuesOf(state);
  for (uint32_t v = 0; v < nv; ++v)
    if (isCandidateDef(values[v].def)) addSet(s.candidates, v);
  if (const uint32_t st = scSolveInterpolantAvailability(state, s.candidates, s.words))
    return finish(st);
  // Availability is the last analysis to run, so its meet sets can be read in place instead of
  // being copied.
  auto avail = [&](uint32_t p, uint32_t b) -> const uint32_t* {
    ScWorkEntry* e = scFindBlockWorkEntry(state, p, b);
    return e ? e->meet : nullptr;
  };

  // 4. Candidates that live across the peak.
  const uint32_t* reachPeak = s.set(s.reach, peakPhase, peakBlock);
  // To cross the peak, a value must exist before it, by reaching the block or being defined there
  // ahead of firstPeak, and be needed after it, by being live out or read past lastPeak.
  const uint32_t* livePeak = s.set(s.liveOut, peakPhase, peakBlock);
  auto inPeak = [&](const ScInstruction* in) { return sameBlock(in, peakPhase, peakBlock); };
  auto usedAfterPeak = [&](uint32_t v) {
    bool hit = false;
    forEachUse(state, v, [&](const ScUse& u) {
      hit = inPeak(u.instr) && u.instr->sequenceWord > lastPeak->sequenceWord;
      return !hit;
    });
    return hit;
  };
  memcpy(s.x, s.candidates, size_t(s.words) * 4);
  for (uint32_t c = 0; c < nv; ++c) {
    if (!inSet(s.x, c)) continue;
    const ScInstruction* d = values[c].def;
    if (!inSet(reachPeak, c) && !(inPeak(d) && d->sequenceWord < firstPeak->sequenceWord))
      dropSet(s.x, c);
    else if (!inSet(livePeak, c) && !usedAfterPeak(c))
      dropSet(s.x, c);
  }

  // 5. Still unchanged at the peak.
  const uint32_t* availPeak = avail(peakPhase, peakBlock);
  // Starts from what is available on entry to the peak block; a missing work entry counts as
  // nothing available. The walk below then applies the block's own writes.
  for (uint32_t w = 0; w < s.words; ++w) s.y[w] = s.x[w] & (availPeak ? availPeak[w] : 0);
  forEachInstruction(pb, [&](ScInstruction* in) {
    if (in->writesDest()) {
      if (in->dst.kind == 2 || (in->groupFlags & kGroupFixedPredicates))
        scApplyInterpolantAvailability(state, in, 1, s.y, nullptr, s.candidates, s.words);
      if (in->dst.kind == 0 || in->dst.kind == 1 || in->dst.kind == 20)
        scApplyInterpolantAvailability(state, in, 0, s.y, nullptr, s.candidates, s.words);
    }
    // Stops after lastPeak has been applied, so a write by that instruction still counts.
    return in != lastPeak;
  });
  memcpy(s.x, s.y, size_t(s.words) * 4);

  // 6. The other values of a candidate's web must not hold its register
  // across the peak either.
  for (uint32_t c = 0; c < nv; ++c) {
    if (!inSet(s.x, c)) continue;
    const bool defAfter = values[c].def->sequenceWord > lastPeak->sequenceWord && inPeak(values[c].def);
    const uint32_t web = values[c].web;
    if (web >= program->curWebTable->count) continue;
    const ScWeb& wr = scWebRecords(program->curWebTable)[web];
    // The values of a web are chained through webNext, and the step limit guards against a chain
    // that never ends.
    for (uint32_t f = wr.firstValue, steps = 0; f < nv && steps < nv; f = values[f].webNext, ++steps) {
      if (f == c) continue;
      if (!(inSet(reachPeak, f) || (inPeak(values[f].def) && !defAfter))) continue;
      if (inSet(livePeak, c) || usedAfterPeak(f)) {
        dropSet(s.x, c);
        break;
      }
    }
  }

  // 7. Every use must see only the definition.
  for (uint32_t c = 0; c < nv; ++c) {
    if (!inSet(s.x, c)) continue;
    ScInstruction* d = values[c].def;
    const uint32_t count = d->extraComponents < 4 ? d->extraComponents + 1 : 4;
    // An instruction can only be copied as a whole, so the value of each component must have
    // survived the earlier steps. One missing or rejected component rules out the definition.
    uint32_t comps[4];
    bool whole = true;
    for (uint32_t j = 0; j < count && whole; ++j) {
      const uint32_t id = slot(d->dst.reg, j);
      comps[j] = values[c].id == id ? c : scFindRegisterValue(state, id, d, 1);
      whole = comps[j] != kScNone && inSet(s.x, comps[j]);
    }
    if (!whole) {
      dropSet(s.x, c);
      continue;
    }
    // Keeps c as the single representative of the definition. If its components are values 10, 11
    // and 12, only 10 stays in s.x, so later steps handle the instruction once, and dropping 10
    // rejects all of it.
    for (uint32_t j = 0; j < count; ++j)
      if (comps[j] != c) dropSet(s.x, comps[j]);
    bool ok = true;
    for (uint32_t j = 0; j < count && ok; ++j)
      forEachUse(state, comps[j], [&](const ScUse& u) {
        const ScInstruction* in = u.instr;
        if (!real(in)) {
          ok = false;
          return false;
        }
        // A use further down the defining block needs no data-flow answer. Others, including a use
        // above the definition in a loop, need the component to be available on entry to their
        // block.
        bool acceptable = sameBlock(in, d->phaseIndex, d->blockIndex) && in->sequenceWord > d->sequenceWord;
        if (!acceptable) {
          const uint32_t* a = avail(in->phaseIndex, in->blockIndex);
          acceptable = a && inSet(a, comps[j]);
        }
        // Uses of any component are recorded under the representative c. Marks left by a candidate
        // that is rejected afterwards do no harm, because step 9 also tests s.x.
        if (in->phaseIndex < phases && in->blockIndex < program->phases[in->phaseIndex].blockCount)
          addSet(s.set(s.useBlocks, in->phaseIndex, in->blockIndex), c);
        ok = acceptable;
        return ok;
      });
    if (!ok) dropSet(s.x, c);
  }

  // 8. Which first definitions can go.
  for (uint32_t c = 0; c < nv; ++c) {
    if (!inSet(s.x, c)) continue;
    ScInstruction* d = values[c].def;
    // With no use in its own block, the definition serves only other blocks, and those receive
    // their own copies.
    if (!inSet(s.set(s.useBlocks, d->phaseIndex, d->blockIndex), c)) {
      addSet(s.removable, c);
      continue;
    }
    const ScBlock& db = program->phases[d->phaseIndex].blocks[d->blockIndex];
    const ScInstruction* atPeak = nullptr;
    // If no peak instruction follows in this block, the definition is kept for its local uses.
    for (ScInstruction* in = d; in && !atPeak; in = in == db.last ? nullptr : in->next)
      if (in->pressureCount == peak) atPeak = in;
    if (!atPeak) continue;
    const uint32_t count = d->extraComponents < 4 ? d->extraComponents + 1 : 4;
    bool ok = true;
    for (uint32_t j = 0; j < count && ok; ++j) {
      const uint32_t v = values[c].id == slot(d->dst.reg, j) ? c
                                                             : scFindRegisterValue(state, slot(d->dst.reg, j), d, 1);
      if (v == kScNone) continue;
      forEachUse(state, v, [&](const ScUse& u) {
        // A use between the definition and the next peak instruction keeps the definition. With
        // the definition at 10 and the peak at 20, a use at 15 blocks removal but one at 25 does
        // not.
        if (sameBlock(u.instr, d->phaseIndex, d->blockIndex) &&
            u.instr->sequenceWord > d->sequenceWord && u.instr->sequenceWord < atPeak->sequenceWord)
          ok = false;
        return ok;
      });
    }
    if (ok) addSet(s.removable, c);
  }

  // 9. Re-issue before the uses; a copy that cannot be made ends the pass
  // before any definition is removed.
  for (uint32_t p = 0; p < phases; ++p) {
    ScPhase& ph = program->phases[p];
    for (uint32_t b = 0; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
      ScBlock& blk = ph.blocks[b];
      if (blk.skip || blk.empty || !blk.first) continue;
      const uint32_t* used = s.set(s.useBlocks, p, b);
      for (uint32_t c = 0; c < nv; ++c) {
        if (!inSet(used, c) || !inSet(s.x, c)) continue;
        ScInstruction* d = values[c].def;
        // Outside the peak block the whole block is one range, so one copy can serve all its uses.
        if (!(p == peakPhase && b == peakBlock)) {
          if (scRematerialiseBeforeFirstUse(state, blk.first, blk.last, d) != kScOk)
            return finish(kScOutOfMemory);
          continue;
        }
        // The peak block is cut into runs separated by peak instructions, and each run gets its
        // own copy so that the value is not held across them. For pressures 5, 9, 9, 4, 3 with
        // peak 9, the runs are the first instruction and the last two.
        ScInstruction* start = blk.first;
        for (ScInstruction* in = blk.first; in;) {
          // Taken before the call below, which may insert instructions in the run that ends here.
          ScInstruction* const next = in == blk.last ? nullptr : in->next;
          if (in->pressureCount == peak) {
            // start equals in when two peak instructions are adjacent or the block opens with one;
            // the run is then empty and is skipped.
            if (start && start != in &&
                scRematerialiseBeforeFirstUse(state, start, in->prev, d) != kScOk)
              return finish(kScOutOfMemory);
            start = next;
          } else if (!next && start &&
                     scRematerialiseBeforeFirstUse(state, start, in, d) != kScOk) {
            return finish(kScOutOfMemory);
          }
          in = next;
        }
      }
    }
  }

  // 10. Remove the first definitions.
  for (uint32_t c = 0; c < nv; ++c)
    if (inSet(s.removable, c) && inSet(s.x, c)) {
      ScInstruction* d = values[c].def;
      // Removal waits until all copies exist, since each was made from this instruction. As step 7
      // left one representative per definition, the same instruction is not removed twice.
      scRemoveInstruction(state, d->phaseIndex, d->blockIndex, d);
    }
  return finish(kScOk);
}
