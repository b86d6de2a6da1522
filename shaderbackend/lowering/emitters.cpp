// The emitters that bring values into registers: immediate moves and lane
// enumeration, constant-file loads, system-value loads, the interpolation
// instructions of pixel programs, indexed-temporary stores and loads, and
// the final colour move of ps 1.x programs. Each builds its nodes from the
// record's destination, write mask and sources and leaves the cursor on a
// fresh node.
#include <initializer_list>

#include "il_scratch.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

using ilscratch::immediateOperand;
using ilscratch::putSource;

constexpr uint32_t kTypeTemp = 0, kTypeColourOutput = 8, kTypePredicate = 19,
                   kTypeImmediate = 37;
// Predicate registers of the split load: the lane half, the active lanes.
constexpr uint32_t kLaneHalfPredicate = 4352, kActiveLanePredicate = 4608;
// Guard predicate ids: the active lanes (4608.x) and the lane half (4352.x).
constexpr uint32_t kActiveLaneGuard = 6144, kLaneHalfGuard = 5120;
constexpr uint32_t kChipSecondFamily = 17;
constexpr uint32_t kAllPresence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);

bool isPixel(const ScIlInstruction* il) {
  return il->state && (il->state->versionWord >> 16) == kScProgramPixel;
}

// A copy of `from` (its predicate and state) writing `mask` of register
// (type, index), without sources.
ScIlInstruction helperOf(const ScIlInstruction* from, uint32_t type, uint32_t index,
                         uint32_t mask) {
  ScIlInstruction w = *from;
  for (ScIlOperand& s : w.slot) s = ScIlOperand{};
  w.dst[0] = ScIlDestOperand{};
  w.dst[1] = ScIlDestOperand{};
  w.dst[0].type = type;
  w.dst[0].index = index;
  w.dst[0].writeMask = mask;
  w.presence = kScPresenceDest;
  w.componentsCopy = 0;
  w.addressBits = 0;
  return w;
}

// One node per component of the write mask, built on a copy whose write
// mask is only that component and whose immediate field carries it; the
// first failure ends the loop.
template <typename PutComponent>
int emitCld(const ScIlInstruction* il, uint32_t opcode, uint32_t sources, bool markSelector,
            ScInstruction** cursor, PutComponent put) {
  if (!il || !cursor || !*cursor) return 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(il->dst[0].writeMask >> j & 1)) continue;
    ScIlInstruction w = *il;
    w.dst[0].writeMask = 1u << j;
    put(w, j);
    if (markSelector) (*cursor)->src[0].selector |= kScSrcThirdSource;
    const int ok = sources == 1   ? scEmitPerComponent1(&w, opcode, cursor)
                   : sources == 2 ? scEmitPerComponent2(&w, opcode, cursor)
                                  : scEmitPerComponent3(&w, opcode, cursor);
    if (!ok) return 0;
  }
  return 1;
}

// Sets `bits` (shifted by `shift`, `width` bits wide) in every immediate
// value of slot i.
void setImmediateField(ScIlInstruction& w, uint32_t i, uint32_t value, uint32_t shift,
                       uint32_t width) {
  const uint32_t mask = ((1u << width) - 1) << shift;
  for (uint32_t& v : w.slot[i].imm) v = (v & ~mask) | (value << shift & mask);
}

bool isInterpolation(const ScInstruction* n) {
  const uint32_t low = scOpLow(n->opcode);
  return low >= 0x1400 && low <= 0x1441;
}

// Whether `n` is already on the chain that starts at `head`.
bool onChain(const ScInstruction* head, const ScInstruction* n) {
  for (uint32_t steps = 0; head && steps < (1u << 20); head = head->flowChain, ++steps)
    if (head == n) return true;
  return false;
}

// The interpolation of a sample index that a shift and an add computed:
// notes the add for the fix-up that rebases it.
void noteSampleIndexSetup(ScIlInstruction* il, ScInstruction* last) {
  if (!(last->groupFlags & kScGroupSourceAFile1)) {
    il->slot[0].type = 0;
    return;
  }
  il->slot[0].type = 1;
  ScInstruction* first = last;
  while (first->prev && isInterpolation(first->prev)) first = first->prev;
  const ScInstruction* shift = first->prev;
  if (!shift || (shift->opcode != schw::kShr && shift->opcode != schw::kShri)) return;
  ScInstruction* add = shift->prev;
  for (uint32_t back = 0; add && back < 6 && add->opcode != schw::kIaddi; ++back) add = add->prev;
  if (!add || add->opcode != schw::kIaddi) return;
  ScCompileState* state = il->state;
  ScProgram* program = state->program;
  // Two interpolations can share one set-up; it is chained once, or the
  // chain would loop on itself.
  if (!onChain(program->sampleIndexFixups, add)) {
    add->flowChain = program->sampleIndexFixups;
    program->sampleIndexFixups = add;
  }
  first->flowChain = add;
  state->sampleIndexUsed = 1;
}

// The runs of consecutive components of a write mask: calls f(s, k) for
// each run from x upwards; stops at the first false.
template <typename F>
bool forEachRun(uint32_t mask, F f) {
  for (uint32_t s = 0; s < 4;) {
    if (!(mask >> s & 1)) {
      ++s;
      continue;
    }
    uint32_t k = 1;
    while (s + k < 4 && (mask >> (s + k) & 1)) ++k;
    if (!f(s, k)) return false;
    s += k;
  }
  return true;
}

// One ITML node of the run (s, k) with the given guard (0: none) and group bit.
bool emitItmlRun(const ScIlInstruction* il, uint32_t s, uint32_t k, uint32_t guard,
                 uint8_t group, ScInstruction** cursor) {
  ScCompileState* state = il->state;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(il, schw::kItml, cursor);
  node->extraComponents = k - 1;
  node->groupFlags = uint8_t((node->groupFlags & ~1u) | group);
  if (!scSetComponentDestination(il, s, cursor, state) ||
      !scSetComponentSource(il, 0, 0, il->dst[0].resultFlags, il->predSwizzle, cursor, state) ||
      !scSetComponentSource(il, 1, s, il->dst[0].resultFlags, il->predSwizzle, cursor, state))
    return false;
  node->src[1].reg += s;
  if (guard) node->predicates[0] = {guard, 1, 0};
  return scLinkInstruction(cursor, state, nullptr, 0) == kScOk;
}

// The indexed load done once per lane half, each half under its own lane
// mask (the low and the high 16 lanes).
int emitItmlHalves(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  const uint8_t f = (*cursor)->groupFlags & 1;
  (*cursor)->groupFlags &= uint8_t(~1u);
  const bool pixel = isPixel(il);
  for (const uint32_t half : {0x0000ffffu, 0xffff0000u}) {
    const bool ok = forEachRun(il->dst[0].writeMask, [&](uint32_t s, uint32_t k) {
      ScIlInstruction mask = helperOf(il, kTypePredicate, kLaneHalfPredicate, 1);
      putSource(mask, 0, immediateOperand(half));
      (*cursor)->lateFlags |= kScLateLaneMask;
      if (!scEmitMovImm(host, &mask, cursor)) return false;
      if (!pixel) {
        ScIlInstruction a = helperOf(il, kTypePredicate, kLaneHalfPredicate, 1);
        ScIlOperand lanes{};
        lanes.type = kTypePredicate;
        lanes.index = kLaneHalfPredicate;
        putSource(a, 0, lanes);
        lanes.index = kActiveLanePredicate;
        putSource(a, 1, lanes);
        if (!scLowerAnd(host, &a, cursor)) return false;
      }
      return emitItmlRun(il, s, k, kLaneHalfGuard, f, cursor);
    });
    if (!ok) return 0;
  }
  return 1;
}

}  // namespace

int scEmitMovImm(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, schw::kMovImm, cursor);
}

int scEmitEnum(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kEnum, cursor);
}

int scEmitCldIo(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return emitCld(il, schw::kCldIo, 2, true, cursor,
                 [](ScIlInstruction& w, uint32_t j) { setImmediateField(w, 1, j, 8, 2); });
}

int scEmitCldIc(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return emitCld(il, schw::kCldIc, 3, false, cursor, [](ScIlInstruction& w, uint32_t j) {
    for (uint32_t& v : w.slot[2].imm) v = v << 3 | j;
  });
}

int scEmitCldIco(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return emitCld(il, schw::kCldIco, 3, true, cursor,
                 [](ScIlInstruction& w, uint32_t j) { setImmediateField(w, 2, j, 9, 2); });
}

int scEmitCldPerComponent(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return emitCld(il, schw::kCld, 1, false, cursor,
                 [](ScIlInstruction& w, uint32_t j) { setImmediateField(w, 0, j, 20, 2); });
}

int scEmitIldSgv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !cursor || !*cursor) return 0;
  ScIlInstruction w = *il;
  putSource(w, 1, immediateOperand(4096));
  (*cursor)->markFlags |= kScMarkLaneExchange;
  return scEmitBinary(host, &w, schw::kIldSgv, cursor);
}

int scEmitIntpMovIdx(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  const uint32_t mask = il->dst[0].writeMask & 0xF;
  uint32_t lowest = 0;
  while (lowest < 3 && mask && !(mask >> lowest & 1)) ++lowest;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(il, schw::kIntpMovidx, cursor);
  if (!scSetComponentDestination(il, lowest, cursor, il->state)) return 0;
  node->markFlags |= kScMarkLaneExchange;
  return scLinkInstruction(cursor, il->state, nullptr, 0) == kScOk ? 1 : 0;
}

int scEmitIntpMovIdxUnary(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kIntpMovidx, cursor);
}

int scEmitIntpSamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t mask,
                   uint32_t opcode) {
  if (!host || !il || !il->state || !il->state->program || !cursor || !*cursor) return 0;
  const bool twoSources = opcode == schw::kIntpSamp || opcode == schw::kIntpSampIs;
  auto emit = [&](ScIlInstruction& w) {
    return twoSources ? scEmitPerComponent2(&w, opcode, cursor)
                      : scEmitPerComponent1(&w, opcode, cursor);
  };
  ScInstruction* const start = *cursor;
  int result = 1;
  if (host->chipFamily == kChipSecondFamily) {
    // One node covers x up to the highest component interpolated.
    ScIlInstruction w = *il;
    w.dst[0].writeMask = 1;
    w.componentsCopy = mask & 8 ? 3 : mask & 4 ? 2 : mask & 2 ? 1 : 0;
    ScInstruction* node = *cursor;
    node->markFlags |= kScMarkLaneExchange;
    node->ilIndex = int32_t(il->index);
    node->setStartComponent(0);
    result = emit(w);
  } else {
    for (uint32_t j = 0; j < 4 && result; ++j) {
      if (!(mask >> j & 1)) continue;
      ScIlInstruction w = *il;
      w.dst[0].writeMask = 1u << j;
      w.componentsCopy = 0;
      ScInstruction* node = *cursor;
      node->markFlags |= kScMarkLaneExchange;
      node->ilIndex = int32_t(il->index);
      node->setStartComponent(j);
      result = emit(w);
    }
  }
  if (!result) return result;
  if (*cursor != start && (*cursor)->prev) noteSampleIndexSetup(il, (*cursor)->prev);
  return result;
}

int scEmitIntpMovPos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !cursor || !*cursor) return 0;
  (*cursor)->markFlags |= kScMarkLaneExchange;
  return scEmitBinary(host, il, schw::kIntpMovpos, cursor);
}

int scEmitIntpMovMsk(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kIntpMovmsk, cursor);
}

int scEmitItms(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor || !(il->presence & kAllPresence)) return 0;
  ScCompileState* state = il->state;
  const uint8_t f = (*cursor)->groupFlags & 1;
  const bool guard = !isPixel(il);
  const bool ok = forEachRun(il->dst[0].writeMask, [&](uint32_t s, uint32_t k) {
    ScInstruction* node = *cursor;
    node->extraComponents = k - 1;
    node->groupFlags = uint8_t((node->groupFlags & ~1u) | f);
    scBeginComponentInstruction(il, schw::kItms, cursor);
    if (!scSetComponentDestination(il, 0, cursor, state) ||
        !scSetComponentSource(il, 0, s, il->dst[0].resultFlags, il->predSwizzle, cursor, state) ||
        !scSetComponentSource(il, 1, s, il->dst[0].resultFlags, il->predSwizzle, cursor, state))
      return false;
    node->src[1].reg += s;
    if (guard) node->predicates[0] = {kActiveLaneGuard, 1, 0};
    return scLinkInstruction(cursor, state, nullptr, 0) == kScOk;
  });
  return ok ? 1 : 0;
}

int scEmitItml(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!host || !il || !il->state || !cursor || !*cursor || !(il->presence & kAllPresence))
    return 0;
  if ((host->deviceWord & 0xFFF) && ((*cursor)->groupFlags & 1))
    return emitItmlHalves(host, il, cursor);
  const uint8_t f = (*cursor)->groupFlags & 1;
  const uint32_t guard = isPixel(il) ? 0 : kActiveLaneGuard;
  const bool ok = forEachRun(il->dst[0].writeMask, [&](uint32_t s, uint32_t k) {
    return emitItmlRun(il, s, k, guard, f, cursor);
  });
  return ok ? 1 : 0;
}

int scEmitPs1xColorOutput(ScHost* host, ScCompileState* state, ScInstruction** cursor) {
  if (!state || !cursor || !*cursor) return 0;
  ScIlInstruction w{};
  w.state = state;
  w.programType = state->versionWord >> 16;
  w.opcode = kScIl3Mov;
  w.sourceTag = -1;
  w.presence = kScPresenceDest;
  w.dst[0].type = kTypeColourOutput;
  w.dst[0].writeMask = 0xF;
  ScIlOperand r0{};
  r0.type = kTypeTemp;
  for (uint32_t c = 0; c < 4; ++c) r0.swizzle[c] = c;
  putSource(w, 0, r0);
  return scLowerMov(host, &w, cursor);
}

int scEmitPredicatedPair(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t opcode) {
  if (!il || !il->state || !il->state->program || !cursor || !*cursor) return 0;
  ScCompileState* state = il->state;
  const bool sm3Vertex = (state->versionWord >> 16) == kScProgramVertex &&
                         (state->versionWord >> 8 & 0xFF) <= 3;
  if (sm3Vertex && !state->program->predicatedPairMarked) {
    (*cursor)->opFlags |= 1;
    state->program->predicatedPairMarked = 1;
  }
  return scEmitBinary(host, il, opcode, cursor);
}
