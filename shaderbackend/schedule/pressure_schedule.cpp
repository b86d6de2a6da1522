// Register-pressure scheduling: every block of a phase is list scheduled
// while the running count of live register components is kept; when the
// count rises past the limit, the schedule is rolled back to a group that
// opened a range and a pressure edge makes a releasing group issue first.
// Then the block is list scheduled once more with merging.
#include <climits>
#include <initializer_list>
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_issue.h"

namespace {

// Growth step given to scAppendSchedList when buildAvailable files a group.
constexpr uint32_t kListStep = 32;
// A pair list grows by this many entries at a time, so its capacity runs 0, 128, 256 and so on.
constexpr uint32_t kPairStep = 128;
constexpr uint32_t kNop = 0x80401FF8;
constexpr uint32_t kTypeR = 0;

// Two group indices that pressureCheck may turn into an edge: the first has a negative register
// delta and has not issued, the second opened a range or owns an occupied register.
struct Pair {
  uint32_t releasing, claiming;
};

// A count set back to 0 keeps the storage, so later pressure checks in the same block reuse it
// until freeCtx.
struct PairList {
  Pair* pairs = nullptr;
  uint32_t count = 0, capacity = 0;
};

// What one member keeps while its block is scheduled for pressure.
struct Member {
  // account fills all five when the member issues. Entry 4 is the one read back, by rollback, to
  // restore the cycle.
  int32_t saved[5];        // current, peak, second current, second peak, cycle after it issued
  // Starts as the instruction's pendingConsumers, or 1 for a member in the chain record.
  // releaseOne counts it down and clears the waiting mark when it reaches zero.
  uint32_t pending;        // release chain: producers still to issue
  // Starts as the number of set bits in the low four of liveOutMask, so a mask of 0b0111 gives 3.
  // closeRange lowers it as the values are killed.
  uint32_t openValues;     // live-out components still unread
  // releaseOne clears the mark on the instruction itself, so startState needs this copy to bring
  // it back for a rollback.
  uint32_t waits;          // the waits-for-producer mark before scheduling
};

// Working state for one block. The context owns its arrays; member arrays have four slots per
// group, so group x 4 + position indexes them directly.
struct Ctx {
  ScSchedState* s = nullptr;
  ScHost* host = nullptr;
  uint32_t phase = 0, block = 0;
  Member* members = nullptr;          // 4 per group
  // Storing the level index plus one leaves 0 free to mean "not counted". Level index 2 counted in
  // arrays 0 and 2 is 0x50000003.
  uint32_t* counted = nullptr;        // per group: level index + 1 (0 none) and arrays in bits 28-30
  uint32_t* level[3] = {};            // per level: ready without waits, with waits, long-latency
  uint32_t levels = 0;
  // A register with any of its four bits set counts as occupied, however many components are live.
  uint8_t* map = nullptr;             // 4 bits per register
  // Names the member that took the register while it was empty. A later write to another component
  // of the same register leaves the owner alone.
  uint32_t* owner = nullptr;          // per register: group x 4 + position, -1 none
  uint32_t registers = 0;
  uint32_t* sequence = nullptr;       // groups in issue order
  int32_t* cycles = nullptr;          // the cycle at which each was chosen
  uint32_t* kept = nullptr;           // rollback scratch: the kept prefix, its cycles,
  int32_t* keptCycles = nullptr;      // and every group's issue cycle
  uint32_t* issueCycles = nullptr;
  uint32_t issued = 0;
  // Members issued since the last walkReleaseChain whose consumers have not been released yet.
  uint32_t* chain = nullptr;          // release chain: group x 4 + position, the record first
  uint32_t chainCount = 0;
  uint32_t* record = nullptr;         // the chain record of the level-counter step
  uint32_t recordCount = 0;
  PairList lists[2];
  // startState sets limit to base and hard to base + 32. budget is worked out again at each
  // pressure check and counts occupied registers, not components.
  int32_t base = 0, limit = 0, hard = 0, budget = 32;
  uint32_t stallBound = 0;
};

// A count of zero still allocates one element, so success always yields a pointer. On failure the
// output pointer is left as it was, which lets freeCtx run after a partial setup.
template <typename T>
uint32_t allocZero(ScHost* host, T** out, uint32_t count) {
  void* p = nullptr;
  const size_t bytes = size_t(count ? count : 1) * sizeof(T);
  if (scAlloc(host, uint32_t(bytes), &p) != kScOk || !p) return kScOutOfMemory;
  memset(p, 0, bytes);
  *out = static_cast<T*>(p);
  return kScOk;
}

// The casts give the initializer list a single element type. Resetting the context afterwards
// leaves no pointer to released storage behind.
void freeCtx(Ctx& c) {
  for (void* p : {static_cast<void*>(c.members), static_cast<void*>(c.counted), static_cast<void*>(c.level[0]),
                  static_cast<void*>(c.level[1]), static_cast<void*>(c.level[2]), static_cast<void*>(c.map),
                  static_cast<void*>(c.owner), static_cast<void*>(c.sequence), static_cast<void*>(c.cycles),
                  static_cast<void*>(c.kept), static_cast<void*>(c.keptCycles), static_cast<void*>(c.issueCycles),
                  static_cast<void*>(c.chain), static_cast<void*>(c.record),
                  static_cast<void*>(c.lists[0].pairs), static_cast<void*>(c.lists[1].pairs)})
    scFree(c.host, p);
  c = Ctx{};
}

// The mask keeps the position within the group's own four slots, so a position of 4 or more wraps
// round instead of touching the next group.
Member& memberOf(Ctx& c, uint32_t g, uint32_t pos) { return c.members[g * 4 + (pos & 3)]; }

// Looks at the first member and the group's timing bit, whereas anyLongMember tests the members
// one by one. The level counters use this form.
bool longGroup(const ScSchedGroup& g) {
  return (g.memberCount && scIsLongLatency(g.members[0])) || (g.timing & kScTimingLongLatency);
}

// The web register of an operand: component-granular colour, -1 none.
uint32_t webColour(ScCompileState* state, uint32_t id, const ScInstruction* n, uint32_t byUse) {
  ScProgram* p = state->program;
  if (!p->curWebTable || !p->curWebTable->storage) return kScNone;
  const uint32_t web = scFindValueWeb(state, id, n, byUse);
  // A web index outside the table is treated as no register. A web that exists but has no colour
  // also yields kScNone, through its colour field.
  if (web == kScNone || web >= p->curWebTable->count) return kScNone;
  return scWebRecords(p->curWebTable)[web].colour;
}

// Ids come in fours, one per component, and the component wraps inside the register: reg 6 with c
// 3 gives 4 + (9 & 3) = 5. A scalar operand has the same id for whichever component asks.
uint32_t componentId(const ScOperand& o, uint32_t c) {
  if (o.latencyFlags & kScOperandScalar) return o.reg;
  return (o.reg & ~3u) + ((o.reg + c) & 3u);
}

// The components a member writes (EMITCLR with one component covers all four).
uint32_t componentCount(const ScInstruction* n) {
  if (n->opcode == 0x80821808 && n->extraComponents == 0) return 4;
  // The mask bounds the result to 1 through 4: extraComponents 0 gives 1 and 3 gives 4.
  return (n->extraComponents & 3) + 1;
}

}  // namespace

// Applies one member's effect on the register map, or with undo takes it back, and returns the net
// change in occupied registers. countOnly leaves the map untouched; marksOnly limits destination
// components to those in liveOutMask. With a null map the change is 0 and the call just reports
// the web colours through dst and src, either of which may be null.
int32_t scScanGroupRegisters(ScSchedState* s, uint32_t group, uint32_t position, uint32_t undo,
                             uint32_t countOnly, uint32_t marksOnly, uint8_t* map, uint32_t* owner,
                             uint32_t registers, uint32_t* dst, uint32_t src[6]) {
  // The outputs are set before the validity check, so a caller reads kScNone even when the group
  // or position is out of range.
  if (dst) *dst = kScNone;
  if (src)
    for (uint32_t k = 0; k < 6; ++k) src[k] = kScNone;
  if (!s || group >= s->groupCount || position >= s->groups[group].memberCount || position >= 4) return 0;
  ScCompileState* state = s->state;
  ScInstruction* n = s->groups[group].members[position];
  const uint32_t comps = componentCount(n);
  // The registers of the destination and of every source entry.
  uint32_t d = kScNone, sr[6] = {kScNone, kScNone, kScNone, kScNone, kScNone, kScNone};
  // A destination counts only when bit 16 of the opcode is set and the operand is of the register
  // kind.
  const bool hasDst = (n->opcode >> 16 & 1) && n->dst.kind == kTypeR;
  if (hasDst) d = webColour(state, n->dst.reg, n, 0);
  // Three operands are looked up; entries 3 to 5 of sr stay kScNone and are skipped below.
  for (uint32_t k = 0; k < 3; ++k)
    if (n->src[k].kind == kTypeR) sr[k] = webColour(state, n->src[k].reg, n, 1);
  if (dst) *dst = d;
  if (src)
    for (uint32_t k = 0; k < 6; ++k) src[k] = sr[k];
  int32_t change = 0;
  // Moves to component c inside the same register, wrapping at four: colour 9 with c 3 gives 8 +
  // (12 & 3) = 8.
  auto reg = [&](uint32_t colour, uint32_t c) { return ((colour & ~3u) + ((colour + c) & 3u)); };
  // Sources whose life ends first, then the written components.
  auto kill = [&](uint32_t colour) {
    // A colour is register x 4 + component, so colour 9 is register 2, bit 1.
    const uint32_t r = colour / 4, b = colour & 3;
    if (r >= registers || !map) return;
    const uint8_t before = map[r];
    // A bit that is already clear is ignored, so two source entries killing the same component
    // count once.
    if (!(before >> b & 1)) return;
    const uint8_t after = uint8_t(before & ~(1u << b));
    // The register becomes free when its last live component goes: clearing bit 0 of 0b0011
    // changes nothing, clearing bit 1 afterwards gives -1.
    if (!after) --change;
    if (countOnly) return;
    map[r] = after;
  };
  auto write = [&](uint32_t colour) {
    const uint32_t r = colour / 4, b = colour & 3;
    if (r >= registers || !map) return;
    const uint8_t before = map[r];
    if (before >> b & 1) return;
    // The count rises when an empty register is first touched; further components of it are free
    // of charge.
    if (!before) ++change;
    if (countOnly) return;
    map[r] = uint8_t(before | 1u << b);
    if (!before) {
      if (owner) owner[r] = group * 4 + position;
      n->claimedRegister = r;
    }
  };
  // Reverse of write. The ownership fields are cleared only if they still name this member and
  // this register, so another member's claim is not wiped.
  auto unwrite = [&](uint32_t colour) {
    const uint32_t r = colour / 4, b = colour & 3;
    if (r >= registers || !map) return;
    if (!(map[r] >> b & 1)) return;
    const uint8_t after = uint8_t(map[r] & ~(1u << b));
    if (!after) --change;
    if (countOnly) return;
    map[r] = after;
    if (!after) {
      if (owner && owner[r] == group * 4 + position) owner[r] = kScNone;
      if (n->claimedRegister == r) n->claimedRegister = kScNone;
    }
  };
  auto unkill = [&](uint32_t colour) {
    const uint32_t r = colour / 4, b = colour & 3;
    if (r >= registers || !map) return;
    if (map[r] >> b & 1) return;
    if (!map[r]) ++change;
    if (countOnly) return;
    map[r] = uint8_t(map[r] | 1u << b);
  };
  // Within a component the kills come before the write, so a result may reuse the register of a
  // source that dies there. With source and destination both at colour 8 and nothing else live in
  // register 2, the kill gives -1 and the write +1, a net 0.
  for (uint32_t c = 0; c < comps && c < 4; ++c) {
    for (uint32_t k = 0; k < 6; ++k) {
      if (sr[k] == kScNone) continue;
      const bool killed = n->killMasks[c] >> k & 1;
      if (!killed && marksOnly) continue;
      if (!killed) continue;
      // A scalar source reads one component whatever c is, so its offset stays 0. Testing k < 3
      // first keeps n->src from being indexed past its three entries.
      const uint32_t colour = reg(sr[k], (k < 3 && (n->src[k].latencyFlags & kScOperandScalar)) ? 0 : c);
      if (undo) unkill(colour);
      else kill(colour);
    }
    if (d == kScNone) continue;
    // In this mode a component that is not live out is not entered in the map.
    if (marksOnly && !(n->liveOutMask >> c & 1)) continue;
    const uint32_t colour = reg(d, c);
    if (undo) unwrite(colour);
    else write(colour);
  }
  return change;
}

namespace {

// ---- level counters and the release chain ----

void countGroup(Ctx& c, uint32_t g) {
  ScSchedGroup& grp = c.s->groups[g];
  // Picks the counters for the group. Array 0 takes groups without waits, array 1 those with
  // waits, and a long-latency group is also counted in array 2 and filed one level lower, with
  // level 0 staying 0. A long group at waitLevel 3 without waits goes to index 2 of arrays 0 and
  // 2.
  const uint32_t lvl = grp.waitLevel;
  const bool waits = grp.timing & kScTimingWaits;
  const bool lng = longGroup(grp);
  uint32_t idx = lvl, arrays = 0;
  if (waits && lng) idx = lvl ? lvl - 1 : 0, arrays = 2 | 4;
  else if (waits) arrays = 2;
  else if (lng) idx = lvl ? lvl - 1 : 0, arrays = 1 | 4;
  else arrays = 1;
  // Keeps a level beyond the allocated counters inside the arrays by filing it in the last slot.
  if (idx >= c.levels) idx = c.levels - 1;
  for (uint32_t a = 0; a < 3; ++a)
    if (arrays >> a & 1) ++c.level[a][idx];
  c.counted[g] = (idx + 1) | arrays << 28;
}

// Works from the stored word rather than the group's present flags, because releaseOne changes the
// waits bit before it calls this. Recomputing here would lower the wrong counters.
void uncountGroup(Ctx& c, uint32_t g) {
  const uint32_t w = c.counted[g];
  if (!w) return;
  const uint32_t idx = (w & 0x0FFFFFFF) - 1;
  for (uint32_t a = 0; a < 3; ++a)
    if (w >> (28 + a) & 1 && idx < c.levels && c.level[a][idx]) --c.level[a][idx];
  c.counted[g] = 0;
}

uint32_t computeLevelCounters(Ctx& c) {
  ScSchedState* s = c.s;
  // The arrays only grow; a smaller request reuses them and the memset below clears the full
  // length.
  const uint32_t want = s->highestLevel + 2;
  if (want > c.levels) {
    for (uint32_t*& a : c.level) {
      scFree(c.host, a);
      // The pointer is cleared before the new allocation, so if that fails freeCtx does not
      // release the old array a second time.
      a = nullptr;
      if (allocZero(c.host, &a, want) != kScOk) return kScOutOfMemory;
    }
    c.levels = want;
  }
  for (uint32_t*& a : c.level) memset(a, 0, c.levels * sizeof(uint32_t));
  for (uint32_t g = 0; g < s->groupCount; ++g) {
    c.counted[g] = 0;
    // Issued groups stay out of the counters, so choose sees just the work that is left at each
    // level.
    if (!(s->groups[g].flags & kScSchedIssued)) countGroup(c, g);
  }
  return kScOk;
}

// The group's waits bit is the OR of its members' marks, so it must be refreshed whenever one of
// those marks changes.
void recomputeWaits(ScSchedGroup& g) {
  bool waits = false;
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) waits = waits || g.members[m]->waitsForProducer;
  g.timing = uint8_t(waits ? g.timing | kScTimingWaits : g.timing & ~kScTimingWaits);
}

// The members that wait for a long-latency producer and have counted
// consumers form the chain record; each waits for one release.
uint32_t collectChainRecord(Ctx& c) {
  ScSchedState* s = c.s;
  c.recordCount = 0;
  for (uint32_t g = 0; g < s->groupCount; ++g)
    for (uint32_t m = 0; m < s->groups[g].memberCount && m < 4; ++m) {
      const ScInstruction* n = s->groups[g].members[m];
      if (n->waitsForProducer && n->pendingConsumers) {
        // The record has four slots per group and a member is entered at most once, so it cannot
        // overflow.
        c.record[c.recordCount++] = g * 4 + m;
        // Replaces the count startState took from pendingConsumers; the first walk of the chain
        // therefore releases this member.
        memberOf(c, g, m).pending = 1;
      }
    }
  c.chainCount = 0;
  return kScOk;
}

// Takes one pending release off a member; self, the member that started the walk, is skipped. At
// zero the waiting mark is cleared, and if that was the group's last mark the group moves to the
// counters for groups without waits.
void releaseOne(Ctx& c, uint32_t g, uint32_t pos, uint32_t self) {
  if (g >= c.s->groupCount || pos >= 4 || g * 4 + pos == self) return;
  Member& m = memberOf(c, g, pos);
  // A member with nothing pending is left alone, which keeps the unsigned count from wrapping
  // below zero.
  if (!m.pending || --m.pending) return;
  ScSchedGroup& grp = c.s->groups[g];
  if (pos >= grp.memberCount) return;
  grp.members[pos]->waitsForProducer = 0;
  const bool before = grp.timing & kScTimingWaits;
  recomputeWaits(grp);
  if (before && !(grp.timing & kScTimingWaits) && !(grp.flags & kScSchedIssued)) {
    uncountGroup(c, g);
    countGroup(c, g);
  }
}

// Runs when a waiting member issues. It releases the recorded members, then the consumers of the
// members issued since the previous walk, and empties both lists so that no entry is used twice.
void walkReleaseChain(Ctx& c, uint32_t self) {
  ScSchedState* s = c.s;
  for (uint32_t i = 0; i < c.recordCount; ++i) releaseOne(c, c.record[i] / 4, c.record[i] % 4, self);
  for (uint32_t i = 0; i < c.chainCount; ++i) {
    const uint32_t g = c.chain[i] / 4, pos = c.chain[i] % 4;
    if (g >= s->groupCount || pos >= s->groups[g].memberCount) continue;
    const ScInstruction* n = s->groups[g].members[pos];
    for (uint32_t k = 0; n->consumers && k < n->consumerCount; ++k)
      releaseOne(c, n->consumers[k].group, n->consumers[k].position, self);
  }
  c.recordCount = 0;
  c.chainCount = 0;
}

// ---- buckets ----

void fileAtEnd(ScSchedState* s, uint32_t* heads, uint32_t ScSchedGroup::*link, uint32_t g) {
  // A group's list is its index modulo the bucket count. Holding the address of the link, not the
  // group, makes an empty list and a list tail the same case.
  uint32_t* at = &heads[g % kScSchedBuckets];
  // The step count stops the walk if the links ever form a loop.
  for (uint32_t steps = 0; *at != kScNone && *at < s->groupCount && steps <= s->groupCount; ++steps) {
    // A group already filed stays where it is, so a list holds no duplicates.
    if (*at == g) return;
    at = &(s->groups[*at].*link);
  }
  *at = g;
  s->groups[g].*link = kScNone;
}

// Removes the group if present and does nothing otherwise, so callers need not know whether it is
// still filed.
void unfile(ScSchedState* s, uint32_t* heads, uint32_t ScSchedGroup::*link, uint32_t g) {
  uint32_t* at = &heads[g % kScSchedBuckets];
  for (uint32_t steps = 0; *at != kScNone && *at < s->groupCount && steps <= s->groupCount; ++steps) {
    if (*at == g) {
      *at = s->groups[g].*link;
      s->groups[g].*link = kScNone;
      return;
    }
    at = &(s->groups[*at].*link);
  }
}

// Stops across all buckets as soon as the callback returns false. The next link is read after the
// callback, so the callback must not unfile the group it was given.
template <typename F>
void forBucket(const ScSchedState* s, const uint32_t* heads, uint32_t ScSchedGroup::*link, F&& f) {
  for (uint32_t b = 0; b < kScSchedBuckets; ++b)
    for (uint32_t g = heads[b], steps = 0; g != kScNone && g < s->groupCount && steps <= s->groupCount;
         g = s->groups[g].*link, ++steps)
      if (!f(g)) return;
}

// ---- the start of a block's schedule ----

uint32_t startState(Ctx& c) {
  // Serves both the first start and each rollback, so it has to restore whatever account changes:
  // pressure, buckets, waiting marks, pending counts, the register map and the level counters.
  ScSchedState* s = c.s;
  if (const uint32_t st = scResetReadyList(s); st != kScOk) return st;
  s->cycle = 0;
  s->stallCount = -1;
  s->issuedGroups = 0;
  s->pressure = s->peakPressure = s->pressure2 = s->peakPressure2 = c.base;
  c.limit = c.base;
  // With a base of 10 the limit is 10 and the hard limit 42; past the hard limit, pressureCheck
  // also considers the pairs in list 0.
  c.hard = c.base + 32;
  c.budget = 32;
  c.issued = 0;
  for (uint32_t b = 0; b < kScSchedBuckets; ++b) s->openBuckets[b] = s->releasingBuckets[b] = kScNone;
  for (uint32_t g = 0; g < s->groupCount; ++g) {
    ScSchedGroup& grp = s->groups[g];
    grp.openLink = grp.releasingLink = kScNone;
    // closeRange lowers the copy, so delta keeps the full value for scoring and for the next
    // restart.
    grp.deltaCopy = grp.delta;
    for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
      ScInstruction* n = grp.members[m];
      Member& mb = memberOf(c, g, m);
      n->waitsForProducer = mb.waits;
      n->claimedRegister = kScNone;
      mb.pending = n->pendingConsumers;
      mb.openValues = uint32_t(__builtin_popcount(n->liveOutMask & 0xF));
    }
    // Must follow the loop that restores the marks and precede computeLevelCounters, which files
    // groups by this bit.
    recomputeWaits(grp);
    // Groups that shrink the pressure are filed from the start and leave when they issue; groups
    // that raise it are filed in openBuckets by account.
    if (grp.delta < 0) fileAtEnd(s, s->releasingBuckets, &ScSchedGroup::releasingLink, g);
  }
  // The register map from the block's live-in values with register numbers.
  if (c.map) memset(c.map, 0, c.registers);
  for (uint32_t r = 0; c.owner && r < c.registers; ++r) c.owner[r] = kScNone;
  ScCompileState* state = s->state;
  ScProgram* p = state->program;
  if (c.map && s->liveIn && p->curValueTable && p->curValueTable->storage && p->curWebTable &&
      p->curWebTable->storage) {
    const ScValue* v = scValueRecords(p->curValueTable);
    const ScWeb* w = scWebRecords(p->curWebTable);
    for (uint32_t i = 0; i < p->curValueTable->count; ++i) {
      // Live-in is one bit per value: value 37 is bit 5 of word 1. Values without a valid web have
      // no colour to mark.
      if (!(s->liveIn[i / 32] >> (i % 32) & 1) || v[i].web >= p->curWebTable->count) continue;
      const uint32_t colour = w[v[i].web].colour;
      if (colour != kScNone && colour / 4 < c.registers) c.map[colour / 4] |= uint8_t(1u << (colour & 3));
    }
  }
  if (const uint32_t st = computeLevelCounters(c); st != kScOk) return st;
  return collectChainRecord(c);
}

// ---- issuing ----

// The value a killed source entry reads: its defining member loses an open value.
void closeRange(Ctx& c, ScInstruction* n, uint32_t k, uint32_t comp) {
  ScSchedState* s = c.s;
  ScCompileState* state = s->state;
  ScProgram* p = state->program;
  // Entries from 3 up have no operand in n->src, and without a value table the definition cannot
  // be found.
  if (k >= 3 || n->src[k].kind != kTypeR || !p->curValueTable || !p->curValueTable->storage) return;
  const uint32_t id = componentId(n->src[k], comp);
  const uint32_t vi = scLookupRegisterValue(state, id, n, 1);
  if (vi == kScNone || vi >= p->curValueTable->count) return;
  const ScValue& v = scValueRecords(p->curValueTable)[vi];
  ScInstruction* def = v.def;
  // A definition in another block or phase has no member slot here. The signed test also turns
  // away null and pointer values with the top bit set.
  if (!def || intptr_t(def) <= 0 || def->phaseIndex != c.phase || def->blockIndex != c.block) return;
  if (def->graphGroup >= s->groupCount || def->registerDelta <= 0) return;
  if (!(def->liveOutMask >> (v.component & 3) & 1)) return;
  ScSchedGroup& dg = s->groups[def->graphGroup];
  Member& dm = memberOf(c, def->graphGroup, def->graphPosition);
  if (dm.openValues) --dm.openValues;
  --dg.deltaCopy;
  // Once its live-out components are read and its remaining delta is used up, the group leaves
  // openBuckets, so collectPairs no longer finds it there as a claiming group.
  if (!dm.openValues && dg.deltaCopy <= 0) unfile(s, s->openBuckets, &ScSchedGroup::openLink, def->graphGroup);
}

// Issues group g at the current cycle (already chosen): counters, chain,
// ranges, the list and the successors.
uint32_t account(Ctx& c, uint32_t g, ScInstruction** head, ScInstruction** tail) {
  ScSchedState* s = c.s;
  ScSchedGroup& grp = s->groups[g];
  // The cycle is recorded before the issue cost is added, because rollback replays from it. A
  // group chosen at cycle 7 with cost 2 records 7 here and gets issueCycle 9.
  c.sequence[c.issued] = g;
  c.cycles[c.issued] = s->cycle;
  ++c.issued;
  s->cycle += int32_t(scGroupIssueCost(grp));
  for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
    ScInstruction* n = grp.members[m];
    // The returned change is ignored: s->pressure follows registerDelta, while the map updated
    // here supplies the register count and the owners for pressureCheck.
    scScanGroupRegisters(s, g, m, 0, 0, s->pressureSubMode == 1, c.map, c.owner, c.registers, nullptr,
                         nullptr);
    s->pressure += n->registerDelta;
    s->pressure2 += int32_t(n->rawRegisterCount);
    if (s->pressure > s->peakPressure) s->peakPressure = s->pressure;
    if (s->pressure2 > s->peakPressure2) s->peakPressure2 = s->pressure2;
    Member& mb = memberOf(c, g, m);
    mb.saved[0] = s->pressure;
    mb.saved[1] = s->peakPressure;
    mb.saved[2] = s->pressure2;
    mb.saved[3] = s->peakPressure2;
    mb.saved[4] = s->cycle;
    n->pressureCount = s->pressure > 0 ? uint32_t(s->pressure) : 0;
  }
  grp.issueCycle = uint32_t(s->cycle);
  grp.order = uint32_t(s->issuedGroups);
  uncountGroup(c, g);
  for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
    ScInstruction* n = grp.members[m];
    // The walk comes before this member joins the chain, so its own consumers are held until the
    // next waiting member issues.
    if (n->waitsForProducer) walkReleaseChain(c, g * 4 + m);
    if (!scIsLongLatency(n) && c.chainCount < s->groupCount * 4) c.chain[c.chainCount++] = g * 4 + m;
  }
  for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
    ScInstruction* n = grp.members[m];
    for (uint32_t comp = 0; comp < componentCount(n) && comp < 4; ++comp)
      for (uint32_t k = 0; k < 3; ++k)
        if (n->killMasks[comp] >> k & 1) closeRange(c, n, k, comp);
  }
  // A group with a delta of 0 goes into neither bucket list, as it can neither relieve pressure
  // nor be blamed for it.
  if (grp.delta < 0) unfile(s, s->releasingBuckets, &ScSchedGroup::releasingLink, g);
  else if (grp.delta > 0) fileAtEnd(s, s->openBuckets, &ScSchedGroup::openLink, g);
  for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
    ScInstruction* n = grp.members[m];
    // The new order is built as a separate list ending in null; the links to neighbouring blocks
    // are put back after scheduling ends.
    n->prev = *tail;
    n->next = nullptr;
    if (*tail) (*tail)->next = n;
    else *head = n;
    *tail = n;
  }
  grp.flags |= kScSchedIssued;
  ++s->issuedGroups;
  s->stallCount = -1;
  return scIssueGroupEdges(s, g, 64);
}

// Returns the schedule to just before the group at sequence index `keep`.
uint32_t rollback(Ctx& c, uint32_t keep, ScInstruction** head, ScInstruction** tail) {
  ScSchedState* s = c.s;
  // Rather than undoing groups one by one, this restarts the block and issues the first keep
  // groups again.
  const uint32_t cutFrom = c.sequence[keep];
  // The cut groups keep their earlier issue cycles, except those that the
  // rolled-back group reaches.
  for (uint32_t i = keep; i < c.issued; ++i) {
    const uint32_t g = c.sequence[i];
    // choose prefers groups that still have an issue cycle, so the cut groups outside the reach of
    // cutFrom tend to come back in their earlier order.
    if (g == cutFrom || scGroupReaches(s, cutFrom, g)) s->groups[g].issueCycle = kScNone;
  }
  uint32_t* kept = c.kept;
  int32_t* keptCycles = c.keptCycles;
  uint32_t* cyclesOf = c.issueCycles;
  // The prefix is copied out first, since startState resets the issue count and account then
  // writes over sequence and cycles during the replay.
  memcpy(kept, c.sequence, keep * sizeof(uint32_t));
  memcpy(keptCycles, c.cycles, keep * sizeof(int32_t));
  // Issue cycles of groups replayed are rewritten; the rest survive the reset.
  for (uint32_t g = 0; g < s->groupCount; ++g) cyclesOf[g] = s->groups[g].issueCycle;
  uint32_t st = startState(c);
  for (uint32_t g = 0; g < s->groupCount; ++g) s->groups[g].issueCycle = cyclesOf[g];
  *head = *tail = nullptr;
  for (uint32_t i = 0; i < keep && st == kScOk; ++i) {
    // Setting the recorded cycle reproduces the stall cycles that came before each group.
    s->cycle = keptCycles[i];
    st = account(c, kept[i], head, tail);
  }
  // With keep 0 nothing was replayed and the cycle stays at the 0 set by startState.
  if (st == kScOk && keep) s->cycle = memberOf(c, kept[keep - 1], s->groups[kept[keep - 1]].memberCount - 1).saved[4];
  return st;
}

// ---- the pressure check ----

uint32_t addPair(Ctx& c, uint32_t list, uint32_t r, uint32_t cl) {
  PairList& l = c.lists[list];
  if (l.count == l.capacity) {
    Pair* grown = nullptr;
    // The old array is released only after the copy, so on failure the list is still intact and
    // freeCtx can release it.
    if (allocZero(c.host, &grown, l.capacity + kPairStep) != kScOk) return kScOutOfMemory;
    if (l.pairs) memcpy(grown, l.pairs, l.count * sizeof(Pair));
    scFree(c.host, l.pairs);
    l.pairs = grown;
    l.capacity += kPairStep;
  }
  l.pairs[l.count++] = Pair{r, cl};
  return kScOk;
}

// Fills list 0 with pairs that meet the level tests and list 1 with the rest. The claiming side
// comes either from the owners of occupied registers or from openBuckets.
uint32_t collectPairs(Ctx& c, bool fromOwners) {
  ScSchedState* s = c.s;
  c.lists[0].count = c.lists[1].count = 0;
  uint32_t st = kScOk;
  const uint32_t H = s->highestLevel;
  auto consider = [&](uint32_t r, uint32_t cg) {
    // If either group already reaches the other, an edge would be redundant or would close a
    // cycle.
    if (r == cg || scGroupReaches(s, r, cg) || scGroupReaches(s, cg, r)) return;
    const ScSchedGroup& R = s->groups[r];
    const ScSchedGroup& C = s->groups[cg];
    const uint32_t lr = R.waitLevel;
    const uint32_t contrib = scGroupLevelContribution(s, cg);
    const uint32_t span = C.levelSpan;
    // kScNone becomes -1 so that a missing critical level compares as below every real one, not as
    // a huge number.
    const int64_t crit = C.criticalLevel == kScNone ? -1 : int64_t(C.criticalLevel);
    // With H 5, lr 4, contrib 1 and crit 3, both tests hold: 1 < 4 and 5 < 4 + 3 - 1 = 6. With
    // span 2 the next step also holds, as 3 < 6 and 6 >= 5, so the pair goes to list 0.
    bool first = contrib < lr && int64_t(H) < int64_t(lr) + crit - int64_t(contrib);
    if (first) {
      if (span > 0) first = ((C.timing & kScTimingCritical) || crit < int64_t(lr + span)) && lr + span >= H;
      else first = crit < int64_t(lr) && lr >= H;
    }
    st = addPair(c, first ? 0 : 1, r, cg);
  };
  forBucket(s, s->releasingBuckets, &ScSchedGroup::releasingLink, [&](uint32_t r) {
    if (s->groups[r].flags & kScSchedIssued) return true;
    if (fromOwners) {
      // An owner of several registers is offered once per register, so the same pair can appear
      // more than once in a list.
      for (uint32_t reg = 0; reg < c.registers && st == kScOk; ++reg)
        if (c.map[reg] && c.owner[reg] != kScNone && c.owner[reg] / 4 < s->groupCount)
          consider(r, c.owner[reg] / 4);
    } else if (s->groups[r].addedPressureEdges == 0) {
      // Here a releasing group that already received a pressure edge is passed over; the
      // register-owner path above has no such limit.
      forBucket(s, s->openBuckets, &ScSchedGroup::openLink, [&](uint32_t cg) {
        consider(r, cg);
        return st == kScOk;
      });
    }
    return st == kScOk;
  });
  return st;
}

bool wide(const ScSchedGroup& g) {
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m)
    if (g.members[m]->extraComponents) return true;
  return false;
}

bool anyLongMember(const ScSchedGroup& g) {
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m)
    if (scIsLongLatency(g.members[m])) return true;
  return false;
}

// The pair to order, or false.
bool pickPair(Ctx& c, bool both, bool secondOnlyFilter, bool ownerFilter, Pair* out) {
  ScSchedState* s = c.s;
  int32_t bestTotal = 255;
  int64_t bestH = INT64_MAX;
  bool found = false;
  for (uint32_t li = 0; li < 2; ++li) {
    // List 1 is searched first. The best total carries over, so a pair from list 0 has to beat or
    // suitably tie what list 1 offered.
    const PairList& l = c.lists[li == 0 ? 1 : 0];
    if (li == 1 && !both) break;
    for (uint32_t i = 0; i < l.count; ++i) {
      const ScSchedGroup& R = s->groups[l.pairs[i].releasing];
      const ScSchedGroup& C = s->groups[l.pairs[i].claiming];
      if (secondOnlyFilter && (C.timing & (kScTimingMarked | 0x80))) continue;
      if (ownerFilter && (anyLongMember(C) || (C.memberCount && scIsLongLatency(C.members[0])))) continue;
      // The lower the combined delta the better: -3 with +1 gives -2 and beats -1 with +1, which
      // gives 0.
      const int32_t t = R.delta + C.delta;
      // Zero or less means the releasing group is at least as high as the claiming one.
      const int64_t h = int64_t(C.height) - int64_t(R.height);
      // A lower total wins whatever the heights are. On equal totals a pair with h <= 0 replaces
      // the best if the best has h > 0 or the claiming group is not wide; a pair with h > 0 does
      // not win a tie.
      bool take = false;
      if (h <= 0 && t < bestTotal) take = true;
      else if (h <= 0 && t == bestTotal && (bestH > 0 || !wide(C))) take = true;
      else if (h > 0 && t < bestTotal) take = true;
      if (!take) continue;
      bestTotal = t;
      bestH = h;
      *out = l.pairs[i];
      found = true;
    }
  }
  return found;
}

// One pressure check; *added when an edge was added (the schedule rolled back).
uint32_t pressureCheck(Ctx& c, uint32_t lastLevel, ScInstruction** head, ScInstruction** tail,
                       bool* added) {
  ScSchedState* s = c.s;
  *added = false;
  uint32_t n = 0;
  // Counts occupied registers, which is a different measure from the component count in
  // s->pressure.
  for (uint32_t r = 0; c.map && r < c.registers; ++r) n += c.map[r] ? 1 : 0;
  c.budget = 32;
  // A smaller live-across count leaves a larger budget: 128 gives 32, 64 gives 48 and 0 gives 64.
  // Above 128 the default of 32 stands.
  if (lastLevel > 0 && s->liveAcross && lastLevel - 1 < s->liveAcrossCount &&
      s->liveAcross[lastLevel - 1] <= 128)
    c.budget = (256 - s->liveAcross[lastLevel - 1]) / 4;
  bool both = false, secondFilter = false, ownerFilter = false;
  // While the registers fit the budget, or in sub mode 2, the component count decides whether to
  // act. Otherwise the register owners supply the claiming groups and the limit is not consulted.
  if (int64_t(c.budget) >= int64_t(n) || s->pressureSubMode == 2) {
    if (c.limit >= s->pressure) return kScOk;
    if (s->pressureSubMode == 1 && s->redoToggle) return kScOk;
    if (const uint32_t st = collectPairs(c, false); st != kScOk) return st;
    // Pairs from list 0 are admitted only past the hard limit; below it the filter on the claiming
    // group's timing bits applies instead.
    both = s->pressure > c.hard && (c.lists[0].count || c.lists[1].count);
    secondFilter = !both;
  } else {
    if (const uint32_t st = collectPairs(c, true); st != kScOk) return st;
    both = true;
    ownerFilter = true;
  }
  Pair pair{};
  // Without a usable pair scheduling simply goes on, even though the pressure is over the limit.
  if (!pickPair(c, both, secondFilter, ownerFilter, &pair)) return kScOk;
  // Roll back to before the claiming group, then order the releasing group first.
  uint32_t keep = kScNone;
  for (uint32_t i = 0; i < c.issued; ++i)
    if (c.sequence[i] == pair.claiming) keep = i;
  // A claiming group that has not issued needs no rollback; the edge alone fixes the order.
  if (keep != kScNone)
    if (const uint32_t st = rollback(c, keep, head, tail); st != kScOk) return st;
  ScSchedGroup& R = s->groups[pair.releasing];
  // The edge runs from the last member of the releasing group to the first member of the claiming
  // group.
  const ScSchedDependency d{pair.releasing, uint32_t(R.memberCount ? R.memberCount - 1 : 0), pair.claiming, 0,
                            kScEdgePressure, 0, kScCauseOther};
  if (const uint32_t st = scAddGroupEdge(s, d, 1); st != kScOk) return st;
  // Recounted once the edge is in, so the counters match the groups' levels as they now stand.
  if (const uint32_t st = computeLevelCounters(c); st != kScOk) return st;
  ++R.addedPressureEdges;
  *added = true;
  return kScOk;
}

// ---- choosing a group ----

bool touchesNumberedWeb(ScSchedState* s, uint32_t g) {
  for (uint32_t m = 0; m < s->groups[g].memberCount && m < 4; ++m) {
    uint32_t d = kScNone, src[6];
    // With a null map and no registers the scan changes nothing and just returns the colours.
    scScanGroupRegisters(s, g, m, 0, 1, 0, nullptr, nullptr, 0, &d, src);
    if (d != kScNone) return true;
    for (uint32_t k = 0; k < 6; ++k)
      if (src[k] != kScNone) return true;
  }
  return false;
}

// Returns the group to issue, or kScNone to make the caller spend a stall cycle. The entries are
// compared with the best so far in list order.
uint32_t choose(Ctx& c) {
  ScSchedState* s = c.s;
  const ScSchedList& a = s->available;
  // A lone available branch is held back while other groups are ready, which gives them time to
  // reach their ready cycle.
  if (a.count == 1 && s->ready.count > 1) {
    const ScSchedGroup& g = s->groups[a.entries[0]];
    bool branch = g.timing & kScTimingBranch;
    for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) branch = branch || (g.members[m]->opcode & kScOpBranch);
    if (branch) return kScNone;
  }
  uint32_t choice = kScNone;
  for (uint32_t i = 0; i < a.count; ++i) {
    const uint32_t r = a.entries[i];
    const ScSchedGroup& R = s->groups[r];
    const bool mustWait = (R.timing & kScTimingWaits) || (R.memberCount && R.members[0]->waitsForProducer);
    if (mustWait) {
      bool lower = false;
      // A waiting group is passed over while a group without waits is left at a lower level; at
      // waitLevel 3, levels 0, 1 and 2 are checked.
      for (uint32_t l = 0; l < R.waitLevel && l < c.levels && !lower; ++l) lower = c.level[0][l] != 0;
      if (lower) continue;
    }
    if (choice == kScNone) {
      choice = r;
      continue;
    }
    const ScSchedGroup& C = s->groups[choice];
    const bool cBefore = C.issueCycle != kScNone;
    const bool cFirstLong = C.memberCount && scIsLongLatency(C.members[0]);
    const bool cLong = anyLongMember(C);
    const bool higher = R.height > C.height;
    const bool earlier = R.height == C.height && R.readyCycle < C.readyCycle;
    // Groups that issued before a rollback come ahead of the others, the smallest issue cycle
    // first; on equal cycles the later entry wins.
    if (R.issueCycle != kScNone) {
      if (!cBefore || R.issueCycle <= C.issueCycle) choice = r;
      continue;
    }
    const bool sampling = (R.memberCount && (R.members[0]->opcode & (1u << 21))) || (R.timing & kScTimingSampling);
    // Such a group displaces a choice with no earlier issue cycle, unless that choice has a
    // long-latency member and is neither lower nor, at equal height, later to become ready.
    if (sampling) {
      if (!cBefore && (!cLong || C.height < R.height || earlier)) choice = r;
      continue;
    }
    // Groups with coloured operands are ranked by delta, then by height, then by the earlier ready
    // cycle.
    if (touchesNumberedWeb(s, r)) {
      if (!cBefore && !cFirstLong && !cLong &&
          (R.delta < C.delta || (R.delta == C.delta && (higher || earlier))))
        choice = r;
      continue;
    }
    // A marked group displaces a choice whose delta is not negative; between two marked groups,
    // height and then ready cycle decide.
    if (R.timing & kScTimingMarked) {
      if (!cBefore && !cFirstLong && !cLong && C.delta >= 0 && (!(C.timing & kScTimingMarked) || higher || earlier))
        choice = r;
      continue;
    }
    // The remaining groups cannot displace a marked choice, nor one that lowers the pressure.
    if (!cBefore && !cFirstLong && !cLong && !(C.timing & kScTimingMarked) && C.delta >= 0 &&
        (C.delta > 0 || higher || earlier))
      choice = r;
  }
  return choice;
}

uint32_t buildAvailable(Ctx& c) {
  ScSchedState* s = c.s;
  s->available.count = 0;
  bool readyLong = false, availLong = false, readyNonPositive = false, availNonPositive = false;
  for (uint32_t i = 0; i < s->ready.count; ++i) {
    const uint32_t g = s->ready.entries[i];
    if (g >= s->groupCount) continue;
    const ScSchedGroup& grp = s->groups[g];
    const bool lng = anyLongMember(grp);
    readyLong = readyLong || lng;
    readyNonPositive = readyNonPositive || grp.delta <= 0;
    if (int64_t(s->cycle) < int64_t(grp.readyCycle)) continue;
    availLong = availLong || lng;
    availNonPositive = availNonPositive || grp.delta <= 0;
    if (const uint32_t st = scAppendSchedList(s->state, &s->available, g, kListStep); st != kScOk) return st;
  }
  // Emptying the list makes the caller stall. That happens when a long-latency group is ready but
  // its cycle has not come, or when the available groups would all raise the pressure while a
  // ready one that would not is still due.
  if ((readyLong && !availLong) || (s->pressure >= 0 && !availNonPositive && readyNonPositive))
    s->available.count = 0;
  return kScOk;
}

// After too many stall cycles: the lowest-order group whose ready cycle has come.
uint32_t forcedChoice(const ScSchedState* s) {
  // The second pass ignores ready cycles, so a group is found whenever the ready list holds a
  // valid index.
  uint32_t best = kScNone;
  for (uint32_t pass = 0; pass < 2 && best == kScNone; ++pass)
    for (uint32_t i = 0; i < s->ready.count; ++i) {
      const uint32_t g = s->ready.entries[i];
      if (g >= s->groupCount) continue;
      if (pass == 0 && int64_t(s->cycle) < int64_t(s->groups[g].readyCycle)) continue;
      if (best == kScNone || s->groups[g].order < s->groups[best].order) best = g;
    }
  return best;
}

}  // namespace

// Expects the group graph, reachability, heights, spans and deltas to be computed already. If
// scheduling fails, the block is relinked in its former order and the status is returned.
uint32_t scListScheduleBlockByPressure(uint32_t phase, uint32_t block, ScSchedState* s) {
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  ScPhase& ph = program->phases[phase];
  ScBlock& b = ph.blocks[block];
  if (!b.first || !s->groupCount) return kScOk;
  Ctx c;
  c.s = s;
  c.host = state->host;
  c.phase = phase;
  c.block = block;
  c.base = int32_t(program->pressureBase);
  c.registers = s->registerCount;
  const uint32_t slots = s->groupCount * 4;
  uint32_t st = kScOk;
  if (allocZero(c.host, &c.members, slots) != kScOk || allocZero(c.host, &c.counted, s->groupCount) != kScOk ||
      allocZero(c.host, &c.map, c.registers) != kScOk || allocZero(c.host, &c.owner, c.registers) != kScOk ||
      allocZero(c.host, &c.sequence, s->groupCount) != kScOk || allocZero(c.host, &c.cycles, s->groupCount) != kScOk ||
      allocZero(c.host, &c.kept, s->groupCount) != kScOk || allocZero(c.host, &c.keptCycles, s->groupCount) != kScOk ||
      allocZero(c.host, &c.issueCycles, s->groupCount) != kScOk || allocZero(c.host, &c.chain, slots) != kScOk || allocZero(c.host, &c.record, slots) != kScOk) {
    freeCtx(c);
    return kScOutOfMemory;
  }
  ScInstruction* oldFirst = b.first;
  // account rewrites prev and next, so the neighbours and the block's place in the phase have to
  // be noted first.
  ScInstruction* before = b.first->prev;
  ScInstruction* after = b.last ? b.last->next : nullptr;
  const bool phaseFirst = ph.first == b.first;
  const bool phaseLast = ph.last == b.last;
  const uint32_t lastLevel = b.last ? b.last->waitLevel : 0;
  uint32_t members = 0, largest = 0;
  // The instruction list runs on into the next block, so the walk ends at b.last and not at null.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) ++members;
  // The block's order before scheduling, put back when scheduling fails.
  ScInstruction** original = nullptr;
  if (allocZero(c.host, &original, members) != kScOk) {
    freeCtx(c);
    return kScOutOfMemory;
  }
  {
    uint32_t i = 0;
    for (ScInstruction* n = b.first; n && i < members; n = n == b.last ? nullptr : n->next) original[i++] = n;
  }
  // The largest latency sets the stall bound below. The waiting marks must be saved before
  // startState, which copies them back onto the instructions.
  for (uint32_t g = 0; g < s->groupCount; ++g) {
    for (const ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc)
      if (e->latency > largest) largest = e->latency;
    for (uint32_t m = 0; m < s->groups[g].memberCount && m < 4; ++m)
      memberOf(c, g, m).waits = s->groups[g].members[m]->waitsForProducer;
  }
  ScInstruction* head = nullptr;
  ScInstruction* tail = nullptr;
  st = startState(c);
  uint32_t stalls = 0;
  // Every pressure edge ties two groups that did not reach each other, so
  // the checks end; the guard only bounds a corrupt graph.
  uint64_t steps = 0;
  const uint64_t maxSteps = uint64_t(s->groupCount + 1) * (s->groupCount + 1) * (largest + 8) * 4 + 1024;
  // One round adds a pressure edge, spends a stall cycle or issues a group.
  while (st == kScOk && s->ready.count) {
    if (++steps > maxSteps) {
      st = kScLimit;
      break;
    }
    bool added = false;
    st = pressureCheck(c, lastLevel, &head, &tail, &added);
    if (st != kScOk) break;
    // The pressure is checked again before anything issues, so several edges can be added in a
    // row.
    if (added) {
      stalls = 0;
      continue;
    }
    st = buildAvailable(c);
    if (st != kScOk) break;
    uint32_t g = s->available.count ? choose(c) : kScNone;
    // With a largest latency of 4 and 10 groups, the forced choice comes once more than 14 stalls
    // have passed in a row.
    if (g == kScNone && stalls > largest + s->groupCount) g = forcedChoice(s);
    if (g == kScNone) {
      ++s->cycle;
      ++stalls;
      // -1 means no stall since the last issue, so the first stall gives 0 and the second 1.
      s->stallCount = s->stallCount == -1 ? 0 : s->stallCount + 1;
      if (tail) memberOf(c, tail->graphGroup, tail->graphPosition).saved[4] = s->cycle;
      continue;
    }
    stalls = 0;
    st = account(c, g, &head, &tail);
  }
  if (st == kScOk) {
    uint32_t placed = 0;
    for (ScInstruction* n = head; n; n = n->next) ++placed;
    // A new order that is empty or has lost or repeated instructions is treated as a failure,
    // which brings back the old one.
    if (!head || placed != members) st = kScLimit;
  }
  if (st != kScOk) {
    head = original[0];
    tail = original[members - 1];
    for (uint32_t i = 0; i < members; ++i) {
      original[i]->prev = i ? original[i - 1] : nullptr;
      original[i]->next = i + 1 < members ? original[i + 1] : nullptr;
    }
  }
  {
    // Both outcomes pass through here, since the new list and the restored one are equally
    // detached from the neighbouring blocks.
    head->prev = before;
    if (before) before->next = head;
    tail->next = after;
    if (after) after->prev = tail;
    b.first = head;
    b.last = tail;
    if (phaseFirst) ph.first = head;
    if (phaseLast) ph.last = tail;
    // Branches to the block refer to its first instruction, so they must follow when another one
    // takes that place.
    if (head != oldFirst) scRetargetBranches(state, phase, oldFirst, head);
  }
  scFree(c.host, original);
  freeCtx(c);
  return st;
}

uint32_t scScheduleForRegisterPressure(ScCompileState* state, uint32_t phase) {
  if (!state || !state->program || phase >= state->phaseCount) return kScOk;
  ScProgram* program = state->program;
  ScPhase& ph = program->phases[phase];
  if (!ph.blocks || !ph.blockCount) return kScOk;
  if (const uint32_t st = scAllocIssueGroupPool(state); st != kScOk) return st;
  ScSchedState* s = scResetSchedState(state, 1);
  uint32_t* order = nullptr;
  if (!s || allocZero(state->host, &order, ph.blockCount + 1) != kScOk) {
    if (s) scFreeSchedState(s);
    scFreeIssueGroupPool(state);
    return kScOutOfMemory;
  }
  uint32_t count = 0;
  // The visited marks are cleared before the walk and again after it, so that none are left over
  // for later code.
  for (uint32_t i = 0; i < ph.blockCount; ++i) ph.blocks[i].visited = 0;
  uint32_t st = scBlockPostorder(state, phase, 0, order, sizeof(uint32_t), &count);
  for (uint32_t i = 0; i < ph.blockCount; ++i) ph.blocks[i].visited = 0;
  if (count > ph.blockCount) count = ph.blockCount;
  const bool mode23 = program->schedulingMode == 2 || program->schedulingMode == 3;
  for (uint32_t i = 0; i < count && st == kScOk; ++i) {
    const uint32_t bi = order[i];
    if (bi < kScFirstBlock || bi >= ph.blockCount) continue;
    ScBlock& b = ph.blocks[bi];
    if (!b.valid || b.skip || !b.first) continue;
    // Each block starts in sub mode 1 without a redo request, whatever the previous block ended
    // with.
    s->redoToggle = 0;
    s->pressureSubMode = 1;
    scAssignUnitTypes(state, phase, bi);
    // A block too short to be scheduled then reports the base as its peak.
    s->peakPressure2 = int32_t(program->pressureBase);
    uint32_t passes = 0;
    do {
      scFinishBlockSchedule(phase, bi, s, 1);
      // When the first pass asks for a redo, the second runs in sub mode 2, where the component
      // count alone triggers the pressure check.
      if (s->redoToggle) s->pressureSubMode = 2;
      // Rebuilt on each pass, because the previous pass may have changed the instruction order.
      st = scBuildGroupDag(phase, bi, s);
      uint32_t length = 0;
      for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) ++length;
      if (st == kScOk && s->groupCount && length > 1) {
        // These steps feed the scheduler: rollback and collectPairs query reachability, choose and
        // pickPair compare heights, and startState files groups by delta. They must finish before
        // it runs.
        st = scOrderGroupsDepthFirst(s);
        if (st == kScOk) st = scComputeGroupReachability(phase, bi, s);
        if (st == kScOk) st = scComputeGroupHeights(s);
        if (st == kScOk) st = scComputeLevelSpans(s);
        if (st == kScOk) st = scProcessBlockBoundary(phase, bi, s);
        if (st == kScOk) scComputeRegisterDeltas(phase, bi, s, 1);
        if (st == kScOk) st = scListScheduleBlockByPressure(phase, bi, s);
      }
      // The boundary step toggles the flag once more on the second pass.
    } while (st == kScOk && s->redoToggle && ++passes < 2);
    uint32_t length = 0;
    for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) ++length;
    // Read before the merging schedule, which works on the same state.
    const int32_t peak = s->peakPressure2;
    if (st == kScOk && mode23 && s->groupCount && length > 1) {
      st = scResetReadyList(s);
      uint32_t changed = 0;
      if (st == kScOk) st = scListScheduleBlock(phase, bi, s, 1, 2, 0, &changed);
      // Changes are gathered over the blocks, and the register classes are rebuilt once after the
      // loop.
      program->valuesChanged |= changed;
    }
    scFinishBlockSchedule(phase, bi, s, st == kScOk ? 0 : 1);
    b.pressureMax = peak > 0 ? uint32_t(peak) : 0;
  }
  scFree(state->host, order);
  scFreeSchedState(s);
  scFreeIssueGroupPool(state);
  // A positive status ends the block loop but is not returned; the steps below still run.
  if (int32_t(st) < 0) return st;
  if (program->valuesChanged) {
    program->valuesChanged = 0;
    if (const uint32_t r = scRebuildAllRegisterClasses(state); int32_t(r) < 0) return r;
  }
  program->pressureScheduled = 1;
  return kScOk;
}
