// Rebuilding the current class's values, uses and webs from the
// instruction list.
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/liveness.h"

#include <algorithm>
#include <cstring>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpFmac = 0x0802, kOpImac24 = 0x0882, kOpImac16 = 0x0883;
constexpr uint32_t kOpImul32 = 0x0400, kOpPair = 0x0500;
constexpr uint32_t kOpItms = 0x84820E01, kOpEmitClr = 0x80821808;
constexpr uint32_t kOpBl = 0x82061911, kOpIbl = 0x86061913, kOpBlr = 0x82000CA5;
constexpr uint32_t kOpMov = 0x80030CA6;
constexpr uint32_t kOpItml = 0x84830E00;
constexpr uint32_t kAlwaysPredicate = 6144;
constexpr uint32_t kTypeTemp = 0, kTypeBank = 1, kTypePredicate = 2, kTypeImmediate = 3,
                   kTypeAddress = 4, kTypeArray = 20;
constexpr uint32_t kIndexSlot = 4;  // use slot of an index register
// The fixed predicates that an instruction with the fixed-predicate flag
// defines: 5136, 5140, ..., 5152.
constexpr uint32_t kFixedPredicateFirst = 5136, kFixedPredicateLast = 5152;
constexpr uint8_t kFixedPredicateFlag = kScGroupCarry;  // in ScInstruction::groupFlags
constexpr uint8_t kControlPointRead = 1u << 0;          // ScOperand::srcFlags
// ScDestOperand::componentBits of hull programs: a control-point write, and
// the second of the two output masks.
constexpr uint8_t kHullControlPointWrite = 1u << 3, kHullSecondMask = 1u << 4;

struct GroupIndex;
struct IdIndex;

struct Ctx {
  ScCompileState* state;
  ScProgram* program;
  ScValueTables* t;
  uint32_t cls;
  uint32_t type;  // the class's register type
  GroupIndex* groups = nullptr;  // the vector groups' members, where a pass keeps them
  IdIndex* ids = nullptr;        // the values of each id, where the walks keep them
  ScValue* values() const { return scValueRecords(&t->values); }
  ScUse* uses() const { return scUseRecords(&t->uses); }
  ScWeb* webs() const { return scWebRecords(&t->webs); }
};

bool context(ScCompileState* state, Ctx* c) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !p->curValueTable || p->currentClass >= kScRegisterClasses) return false;
  c->state = state;
  c->program = p;
  c->t = &p->classTables[p->currentClass];
  c->cls = p->currentClass;
  static constexpr uint32_t kTypes[kScRegisterClasses] = {kTypeTemp, kTypePredicate, 10,
                                                          kTypeAddress};
  c->type = kTypes[c->cls];
  return c->t->values.storage && c->t->uses.storage && c->t->webs.storage;
}

uint32_t low(const ScInstruction* n) { return scOpLow(n->opcode); }

bool isLongLatencyDef(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (n->opcode & (1u << 21)) || l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 ||
         l == 0x1818 || l == 0x1819 || (l >= 0x1880 && l <= 0x18B0) || n->opcode == kOpItml;
}

bool isLoadFamily(uint32_t l) {
  return (l >= 0x1000 && l <= 0x1107) || l == 0x0E02 || l == 0x0E03 || l == 0x1811 ||
         l == 0x1813 || l == 0x112A;
}

bool isMemoryLoad(uint32_t l) {
  return l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819;
}

// Producers whose reads get the operand's long-latency component bits.
bool marksLatencyComponents(const ScInstruction* n) {
  const uint32_t l = low(n);
  return l == 0x0E00 || l == 0x0E02 || (l >= 0x0F00 && l <= 0x0FEF) ||
         (l >= 0x0FF1 && l <= 0x0FFF) || (l >= 0x1100 && l <= 0x1107) ||
         (l >= 0x1120 && l <= 0x113E && !(l & 1)) || isMemoryLoad(l) ||
         (l >= 0x1880 && l <= 0x18B0);
}

bool isSampling(uint32_t l) { return l >= 0x0F00 && l <= 0x0FFF; }

// Whether component j of the destination is written: a sample writes the
// components of its destination write mask, a memory load those of its
// memory component mask.
bool writesComponent(const ScInstruction* n, uint32_t j) {
  const uint32_t l = low(n);
  if (l == kOpFmac || l == kOpImac24 || l == kOpImac16 || l == 0x11A0 || l == 0x11B0) return j == 0;
  if (l == kOpImul32 || l == kOpPair) return j < 2;
  if (isSampling(l)) return n->componentMask >> j & 1;
  if (isMemoryLoad(l) || (l >= 0x1880 && l <= 0x18B0)) return n->sampleWriteMask() >> j & 1;
  return true;
}

bool hasFixedPredicates(const ScInstruction* n) { return n->groupFlags & kFixedPredicateFlag; }
bool writesPredicate(const ScInstruction* n) {
  return n->writesDest() && n->dst.kind == kTypePredicate;
}

// The value id of an indexable-temporary array: its base id from its array
// number; kScNone for an operand that names no array.
uint32_t arrayBaseId(int16_t arrayNumber) {
  return arrayNumber < 0 ? kScNone : kScArrayIdBase + 256u * uint32_t(arrayNumber);
}

uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }

bool guarded(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }

// A write that overwrites the older values of its id on every path.
bool unconditional(const ScInstruction* n) {
  if (!guarded(n) && n->dst.kind != kTypeAddress) return true;
  const uint32_t g = scNodeGuard(n).predReg;
  if (guarded(n) && g == kAlwaysPredicate) return true;
  return guarded(n) && n->dst.kind == kTypePredicate && n->writesDest() && n->dst.reg == g;
}

bool inSet(const uint32_t* s, uint32_t i) { return s[i / 32] >> (i % 32) & 1; }
void addSet(uint32_t* s, uint32_t i) { s[i / 32] |= 1u << (i % 32); }
void removeSet(uint32_t* s, uint32_t i) { s[i / 32] &= ~(1u << (i % 32)); }

uint32_t valueWidth(const ScValue& v) { return v.flags >> kScValueWidthShift & 63; }
void setWidth(ScValue& v, uint32_t w) {
  v.flags = (v.flags & ~(63u << kScValueWidthShift)) | (w > 63 ? 63 : w) << kScValueWidthShift;
}

bool isHullProgram(const ScCompileState* state) {
  return state->versionWord >> 16 == kScProgramHull;
}

// The fixed output ids that a class-0 write through register type 1
// defines, with their components: in hull programs a control-point write
// defines its component of every point its mask selects and whose component
// is written; any other such write defines the whole output bank.
template <typename F>
void forEachOutputBankId(const Ctx& c, const ScInstruction* n, F&& f) {
  if (c.cls != 0 || !n->writesDest() || n->dst.kind != kTypeBank) return;
  if (isHullProgram(c.state) && (n->dst.componentBits & kHullControlPointWrite)) {
    const uint32_t set = n->dst.componentBits & kHullSecondMask ? 1 : 0;
    const uint32_t comp = n->dst.component();
    const uint32_t points = c.program->controlPointCount < 32 ? c.program->controlPointCount : 32;
    for (uint32_t j = 0; j < points; ++j) {
      const uint32_t bit = 4 * j + comp;
      if ((c.program->controlPointMasks[set] >> j & 1) &&
          (c.program->controlPointComponents[set][bit / 32] >> (bit % 32) & 1))
        f(kScIdPatchBase + bit, comp);
    }
    return;
  }
  const uint32_t first = c.state->outputBankFirst;
  const uint32_t span = (kScIdPatchBase - kScIdOutputBase) / 4;
  for (uint32_t r = first; r < first + c.state->outputBankCount && r < span; ++r)
    for (uint32_t k = 0; k < 4; ++k) f(kScIdOutputBase + 4 * r + k, k);
}

// The ids an instruction defines in the current class, by the definition
// rule of the summaries (`summary` set) or of the use walk.
template <typename F>
void forEachDefinition(const Ctx& c, const ScInstruction* n, bool summary, F&& f) {
  const uint32_t count = n->extraComponents + 1;
  if (c.cls == 3 && summary &&
      (n->dst.relBase >= 0 || n->dst.kind == kTypeAddress || n->src[0].kind == kTypeAddress)) {
    for (uint32_t j = 0; j < count && j < 4; ++j) f(j);
    return;
  }
  if (c.cls == 2 && (n->opcode == kOpBl || n->opcode == kOpIbl || n->opcode == kOpBlr)) {
    f(0u);
    return;
  }
  if (c.cls == 1 && hasFixedPredicates(n) && !writesPredicate(n))
    for (uint32_t id = kFixedPredicateFirst; id <= kFixedPredicateLast; id += 4) f(id);
  if (!n->writesDest()) return;
  if (c.cls == 0 && n->dst.kind == kTypeBank) {
    forEachOutputBankId(c, n, [&](uint32_t id, uint32_t) { f(id); });
    return;
  }
  if (c.cls == 0 && n->dst.kind == kTypeArray) {
    if (const uint32_t base = arrayBaseId(n->dst.relBase); base != kScNone) f(base);
    return;
  }
  if (n->dst.kind != c.type) return;
  for (uint32_t j = 0; j < count && j < 4; ++j) {
    if (!writesComponent(n, j)) continue;
    const uint32_t id = componentId(n->dst.reg, j);
    f(id >= kScArrayIdBase ? id & ~0xFFu : id);
  }
}

template <typename F>
void forEachInstruction(const ScBlock& b, F&& f) {
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) f(n);
}

// Appends a value. With `tails` (the last value of each bucket chain the
// enumeration built, kScNone for an empty chain) the value is committed as
// the head of an emptied chain and then linked after the tail, the same
// chain as the constructor's own walk to the tail gives, without the walk.
uint32_t newValue(Ctx& c, const ScValue& v, uint32_t* tails = nullptr) {
  const uint32_t index = c.t->values.count;
  scValueRecords(&c.t->values)[index] = v;
  if (!tails) return scNewValueRecord(c.state);
  int32_t& head = c.t->heads[v.id & 0xFF];
  const int32_t kept = head;
  head = -1;
  const uint32_t st = scNewValueRecord(c.state);
  if (st != kScOk) {
    head = kept;
    return st;
  }
  uint32_t& tail = tails[v.id & 0xFF];
  if (kept >= 0 && uint32_t(kept) < index) {
    head = kept;
    if (tail >= index) {
      tail = uint32_t(kept);
      for (uint32_t steps = 0; c.values()[tail].hashNext < index && steps < index; ++steps)
        tail = c.values()[tail].hashNext;
    }
    c.values()[tail].hashNext = index;
  }
  tail = index;
  return kScOk;
}

ScValue blankValue() {
  ScValue v;
  memset(&v, 0, sizeof v);
  v.web = v.hashNext = v.webNext = v.firstUse = kScNone;
  return v;
}

// Walks the bucket of `id`; f returns false to stop.
template <typename F>
void forEachInBucket(const Ctx& c, uint32_t id, F&& f) {
  const uint32_t n = c.t->values.count;
  int32_t head = c.t->heads[id & 0xFF];
  uint32_t v = head < 0 ? kScNone : uint32_t(head);
  for (uint32_t steps = 0; v < n && steps <= n; ++steps) {
    const uint32_t next = c.values()[v].hashNext;
    if (!f(v)) return;
    v = next;
  }
}

// ---- vector groups ----

bool isVector(const ScValue& v) { return (v.flags & kScValueVector) && !(v.flags & kScValueGrouped); }

// The members of every vector group: each vector member (a value with the
// vector flag that is no array element) lies on a circular list through
// `next` with the other values of its group id, and heads[g] is one member
// of group g (kScNone: none). Ids are the 16-bit group fields, so groups
// whose counters wrap onto one id share a list, as they share the id. The
// passes that relabel, merge or renumber groups keep it, so that they touch
// only the members of the groups concerned; it holds while the value count
// is the one it was built for, and the passes scan the values otherwise.
struct GroupIndex {
  ScHost* host = nullptr;
  uint32_t* block = nullptr;  // next (one word per value), then heads
  uint32_t* next = nullptr;
  uint32_t* heads = nullptr;
  uint32_t values = 0;
  uint32_t capacity = 0;  // group ids covered by heads
  ~GroupIndex() { scFree(host, block); }
};

constexpr uint32_t kGroupIds = 0x10000;

// Group ids covered for at least `ids` ids: a power of two from 64.
uint32_t groupCapacity(uint32_t ids) {
  uint32_t cap = 64;
  while (cap < ids && cap < kGroupIds) cap *= 2;
  return cap;
}

void linkMember(GroupIndex& gi, uint32_t v, uint16_t g) {
  uint32_t& h = gi.heads[g];
  if (h == kScNone) {
    gi.next[v] = v;
    h = v;
  } else {
    gi.next[v] = gi.next[h];
    gi.next[h] = v;
  }
}

// Makes heads cover `capacity` ids, the members kept.
uint32_t resizeGroupIndex(GroupIndex& gi, uint32_t capacity) {
  const uint64_t bytes = (uint64_t(gi.values) + capacity) * 4;
  void* p = nullptr;
  if (bytes > UINT32_MAX || scAlloc(gi.host, uint32_t(bytes), &p) != kScOk || !p)
    return kScOutOfMemory;
  uint32_t* block = static_cast<uint32_t*>(p);
  const uint32_t kept = gi.block ? gi.capacity : 0;
  if (gi.block) {
    memcpy(block, gi.block, size_t(gi.values + gi.capacity) * 4);
    scFree(gi.host, gi.block);
  }
  for (uint32_t g = kept; g < capacity; ++g) block[gi.values + g] = kScNone;
  gi.block = block;
  gi.next = block;
  gi.heads = block + gi.values;
  gi.capacity = capacity;
  return kScOk;
}

// Builds the index of the current values, covering at least the ids below
// `ids`.
uint32_t buildGroupIndex(Ctx& c, GroupIndex& gi, uint32_t ids) {
  gi.host = c.state->host;
  gi.values = c.t->values.count;
  for (uint32_t v = 0; v < gi.values; ++v)
    if (isVector(c.values()[v]) && c.values()[v].group >= ids) ids = c.values()[v].group + 1u;
  if (const uint32_t st = resizeGroupIndex(gi, groupCapacity(ids)); st != kScOk) return st;
  for (uint32_t v = 0; v < gi.values; ++v)
    if (isVector(c.values()[v])) linkMember(gi, v, c.values()[v].group);
  c.groups = &gi;
  return kScOk;
}

// Without the index the passes scan the values.
void dropGroupIndex(GroupIndex& gi) {
  scFree(gi.host, gi.block);
  gi.block = gi.next = gi.heads = nullptr;
  gi.capacity = 0;
}

GroupIndex* groupIndex(const Ctx& c) {
  return c.groups && c.groups->block && c.groups->values == c.t->values.count ? c.groups : nullptr;
}

// Makes the index cover id g (a no-op without one).
uint32_t reserveGroupId(const Ctx& c, uint16_t g) {
  GroupIndex* gi = groupIndex(c);
  if (!gi || g < gi->capacity) return kScOk;
  return resizeGroupIndex(*gi, groupCapacity(g + 1u));
}

// Calls f(k) for every vector member k of group g.
template <typename F>
void forEachGroupMember(const Ctx& c, uint16_t g, F&& f) {
  if (const GroupIndex* gi = groupIndex(c)) {
    if (g >= gi->capacity || gi->heads[g] == kScNone) return;
    const uint32_t h = gi->heads[g];
    uint32_t k = h;
    for (uint32_t s = 0; s < gi->values; ++s) {
      f(k);
      k = gi->next[k];
      if (k == h) break;
    }
    return;
  }
  for (uint32_t k = 0; k < c.t->values.count; ++k)
    if (isVector(c.values()[k]) && c.values()[k].group == g) f(k);
}

// Value v has just become a vector member of its group.
void addGroupMember(const Ctx& c, uint32_t v) {
  GroupIndex* gi = groupIndex(c);
  if (!gi) return;
  if (c.values()[v].group < gi->capacity)
    linkMember(*gi, v, c.values()[v].group);
  else
    dropGroupIndex(*gi);
}

// Every vector member of group `from` moves to group `to` (an id the index
// covers).
void relabelGroup(const Ctx& c, uint16_t from, uint16_t to) {
  if (from == to) return;
  forEachGroupMember(c, from, [&](uint32_t k) { c.values()[k].group = to; });
  GroupIndex* gi = groupIndex(c);
  if (!gi || from >= gi->capacity || gi->heads[from] == kScNone) return;
  if (to >= gi->capacity) {
    dropGroupIndex(*gi);
    return;
  }
  const uint32_t a = gi->heads[from];
  gi->heads[from] = kScNone;
  if (gi->heads[to] == kScNone) {
    gi->heads[to] = a;
    return;
  }
  // Splicing two circular lists: exchange the successors of one member of each.
  const uint32_t b = gi->heads[to];
  const uint32_t x = gi->next[a];
  gi->next[a] = gi->next[b];
  gi->next[b] = x;
}

// ---- notes ----

ScConditionalNote*& notes(ScValue& v) { return reinterpret_cast<ScConditionalNote*&>(v.conditionalDefs); }

// ---- the values of each id ----

// The values of every id in the order its bucket chain holds them, each
// value's place among them, and the first value of every (definer, id).
// The reaching-definition and use walks answer from it instead of walking
// the buckets: it is built once the values are enumerated (the walks add
// uses and insert instructions, never values). For each id it also keeps
// the values that may be in the set being walked (a superset of those that
// are), started again with each set, so that an overwrite or a read visits
// those alone; and the values that carry conditional notes.
struct IdSlot {
  uint32_t id;      // kScNone: an empty slot
  uint32_t begin;   // the id's values are order[begin, begin + count)
  uint32_t count;
  uint32_t held;    // the values that may be in the set: held[begin, begin + held)
  uint32_t heldEpoch;
  uint32_t killEpoch;  // every value of the id is in the kill set of this epoch
};

struct OwnSlot {
  const ScInstruction* def;  // null: an empty slot
  uint32_t id;
  uint32_t value;
};

struct IdIndex {
  ScHost* host = nullptr;
  void* block = nullptr;
  uint32_t values = 0;  // the value count it was built for
  IdSlot* slots = nullptr;
  uint32_t slotMask = 0;
  OwnSlot* owns = nullptr;
  uint32_t ownMask = 0;
  uint32_t* order = nullptr;
  uint32_t* held = nullptr;
  uint32_t* scratch = nullptr;
  uint32_t* slotOf = nullptr;  // per value: its id's slot, kScNone outside the chains
  uint32_t* rank = nullptr;    // per value: its place among its id's values
  uint32_t* mark = nullptr;    // per value: the epoch it was held in
  uint32_t* notedMark = nullptr;
  uint32_t* noted = nullptr;  // the values given notes in this epoch
  uint32_t* lastUse = nullptr;  // per value: the tail of its use list the walk appended, or kScNone
  uint32_t notedCount = 0;
  uint32_t epoch = 0;
  bool empty = false;  // the set of this epoch started empty
  ~IdIndex() { scFree(host, block); }
};

uint32_t idHash(uint32_t id) { return (id * 0x9E3779B1u) ^ (id >> 15); }
uint32_t ownHash(const ScInstruction* def, uint32_t id) {
  const uint64_t x = (reinterpret_cast<uintptr_t>(def) >> 3) * 0x9E3779B97F4A7C15ull;
  return uint32_t(x >> 32) ^ idHash(id);
}

// The slot of `id`, kScNone when no value has it.
uint32_t findId(const IdIndex& x, uint32_t id) {
  for (uint32_t i = idHash(id) & x.slotMask;; i = (i + 1) & x.slotMask) {
    if (x.slots[i].id == id) return i;
    if (x.slots[i].id == kScNone) return kScNone;
  }
}

// The first value of `id` that `def` defines, kScNone when there is none.
uint32_t findOwn(const IdIndex& x, const ScInstruction* def, uint32_t id) {
  for (uint32_t i = ownHash(def, id) & x.ownMask;; i = (i + 1) & x.ownMask) {
    const OwnSlot& o = x.owns[i];
    if (!o.def) return kScNone;
    if (o.def == def && o.id == id) return o.value;
  }
}

uint32_t tableSize(uint32_t entries) {
  uint32_t size = 16;
  while (size < 2 * entries + 2) size *= 2;
  return size;
}

// Builds the index of the current values; false (no index, the walks walk
// the buckets) without memory or when a chain meets a value twice.
bool buildIdIndex(Ctx& c, IdIndex& x) {
  const uint32_t n = c.t->values.count;
  if (n >= (1u << 26)) return false;
  const uint32_t slotCount = tableSize(n), ownCount = tableSize(n);
  const uint64_t bytes = uint64_t(slotCount) * sizeof(IdSlot) + uint64_t(ownCount) * sizeof(OwnSlot) +
                         uint64_t(n) * 9 * 4;
  if (bytes > UINT32_MAX) return false;
  x.host = c.state->host;
  if (scAlloc(x.host, uint32_t(bytes), &x.block) != kScOk || !x.block) {
    x.block = nullptr;
    return false;
  }
  x.values = n;
  x.slots = static_cast<IdSlot*>(x.block);
  x.slotMask = slotCount - 1;
  x.owns = reinterpret_cast<OwnSlot*>(x.slots + slotCount);
  x.ownMask = ownCount - 1;
  uint32_t* words = reinterpret_cast<uint32_t*>(x.owns + ownCount);
  x.order = words;
  x.held = words + n;
  x.scratch = words + 2 * n;
  x.slotOf = words + 3 * n;
  x.rank = words + 4 * n;
  x.mark = words + 5 * n;
  x.notedMark = words + 6 * n;
  x.noted = words + 7 * n;
  x.lastUse = words + 8 * n;
  for (uint32_t i = 0; i < slotCount; ++i) x.slots[i] = IdSlot{kScNone, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < ownCount; ++i) x.owns[i] = OwnSlot{nullptr, 0, kScNone};
  for (uint32_t v = 0; v < n; ++v) {
    x.slotOf[v] = x.lastUse[v] = kScNone;
    x.mark[v] = x.notedMark[v] = 0;
  }
  // Each value of a chain whose ids belong to that chain's bucket, in chain
  // order: the values the bucket walks of an id meet.
  bool ok = true;
  for (uint32_t b = 0; b < kScValueHashHeads && ok; ++b)
    forEachInBucket(c, b, [&](uint32_t v) {
      const uint32_t id = c.values()[v].id;
      if ((id & 0xFF) != b) return true;
      if (x.slotOf[v] != kScNone) return ok = false;
      uint32_t i = idHash(id) & x.slotMask;
      while (x.slots[i].id != id && x.slots[i].id != kScNone) i = (i + 1) & x.slotMask;
      x.slots[i].id = id;
      x.slotOf[v] = i;
      x.rank[v] = x.slots[i].count++;
      return true;
    });
  if (!ok) {
    scFree(x.host, x.block);
    x.block = nullptr;
    return false;
  }
  uint32_t next = 0;
  for (uint32_t i = 0; i < slotCount; ++i) {
    x.slots[i].begin = next;
    next += x.slots[i].count;
  }
  for (uint32_t v = 0; v < n; ++v)
    if (x.slotOf[v] != kScNone) x.order[x.slots[x.slotOf[v]].begin + x.rank[v]] = v;
  for (uint32_t k = 0; k < next; ++k) {
    const uint32_t v = x.order[k];
    const ScValue& val = c.values()[v];
    uint32_t i = ownHash(val.def, val.id) & x.ownMask;
    for (; x.owns[i].def; i = (i + 1) & x.ownMask)
      if (x.owns[i].def == val.def && x.owns[i].id == val.id) break;
    if (!x.owns[i].def && val.def) x.owns[i] = OwnSlot{val.def, val.id, v};
  }
  c.ids = &x;
  return true;
}

// The index, while it holds the current values.
IdIndex* idIndex(const Ctx& c) {
  return c.ids && c.ids->block && c.ids->values == c.t->values.count ? c.ids : nullptr;
}

// A new set is walked (`empty`: it starts with no value in it): what the
// index held for the last one is dropped.
void beginSet(IdIndex& x, bool empty) {
  if (++x.epoch == 0) {
    for (uint32_t i = 0; i <= x.slotMask; ++i) x.slots[i].heldEpoch = x.slots[i].killEpoch = 0;
    for (uint32_t v = 0; v < x.values; ++v) x.mark[v] = x.notedMark[v] = 0;
    x.epoch = 1;
  }
  x.empty = empty;
  x.notedCount = 0;
}

// Makes the held values of `slot` cover those of its id in `set`.
void holdSlot(IdIndex& x, uint32_t slot, const uint32_t* set) {
  IdSlot& s = x.slots[slot];
  if (s.heldEpoch == x.epoch) return;
  s.heldEpoch = x.epoch;
  s.held = 0;
  if (x.empty) return;
  for (uint32_t k = s.begin; k < s.begin + s.count; ++k)
    if (inSet(set, x.order[k])) {
      x.held[s.begin + s.held++] = x.order[k];
      x.mark[x.order[k]] = x.epoch;
    }
}

void hold(IdIndex& x, uint32_t slot, uint32_t v) {
  if (x.mark[v] == x.epoch) return;
  x.mark[v] = x.epoch;
  IdSlot& s = x.slots[slot];
  x.held[s.begin + s.held++] = v;
}

// Calls f(v) for the values of `id` in `set`, in their chain order; f
// returns false to stop.
template <typename F>
void forEachInSet(IdIndex& x, uint32_t id, const uint32_t* set, F&& f) {
  const uint32_t slot = findId(x, id);
  if (slot == kScNone) return;
  holdSlot(x, slot, set);
  const IdSlot& s = x.slots[slot];
  uint32_t count = 0;
  bool sorted = true;
  for (uint32_t k = s.begin; k < s.begin + s.held; ++k) {
    const uint32_t v = x.held[k];
    if (!inSet(set, v)) continue;
    if (count && x.rank[x.scratch[count - 1]] > x.rank[v]) sorted = false;
    x.scratch[count++] = v;
  }
  if (!sorted)
    std::sort(x.scratch, x.scratch + count,
              [&](uint32_t a, uint32_t b) { return x.rank[a] < x.rank[b]; });
  for (uint32_t k = 0; k < count; ++k)
    if (!f(x.scratch[k])) return;
}

}  // namespace

// ---- 1. enumeration ----

uint32_t scEnumerateRegisterValues(ScCompileState* state) {
  Ctx c;
  if (!context(state, &c)) return kScOutOfMemory;
  c.t->values.count = 0;
  for (int32_t& h : c.t->heads) h = -1;
  uint32_t tails[kScValueHashHeads];
  for (uint32_t& t : tails) t = kScNone;
  c.program->flagByte = uint8_t(c.program->flagByte & ~kScProgramFixedPredicate);
  if (c.cls == 1 && state->predicateLiveOnEntry) {
    ScValue v = blankValue();
    v.id = kAlwaysPredicate;
    v.def = scPseudoInstruction(kScPseudoEntry);
    if (const uint32_t st = newValue(c, v, tails); st != kScOk) return st;
  }
  for (uint32_t p = 0; p < state->phaseCount && c.program->phases; ++p) {
    const ScPhase& ph = c.program->phases[p];
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      if (c.cls == 0 && c.state->fullRebuild)
        n->latencyState = uint8_t((n->latencyState & ~kScLatencyReadsLong) |
                                  kScLatencyNoSameBlockProducer);
      if (hasFixedPredicates(n)) c.program->flagByte |= kScProgramFixedPredicate;
      if (c.cls == 2 && (n->opcode == kOpBl || n->opcode == kOpIbl)) {
        ScValue v = blankValue();
        v.def = n;
        if (const uint32_t st = newValue(c, v, tails); st != kScOk) return st;
      }
      if (c.cls == 1 && hasFixedPredicates(n))
        for (uint32_t id = kFixedPredicateFirst; id <= kFixedPredicateLast; id += 4) {
          ScValue v = blankValue();
          v.id = id;
          v.def = n;
          if (const uint32_t st = newValue(c, v, tails); st != kScOk) return st;
        }
      uint32_t status = kScOk;
      forEachOutputBankId(c, n, [&](uint32_t id, uint32_t k) {
        if (status != kScOk) return;
        ScValue v = blankValue();
        v.id = id;
        v.component = k;
        v.def = n;
        v.flags = kScValueFixed | (k & 1 ? 0x20u : 0u);
        status = newValue(c, v, tails);
      });
      if (status != kScOk) return status;
      if (!n->writesDest() || !(n->dst.kind == c.type || (c.cls == 0 && n->dst.kind == kTypeArray)))
        continue;
      const uint32_t count = n->extraComponents + 1;
      const bool multi = count > 1;
      const bool vector = multi && n->opcode != kOpItms;
      const uint32_t arrayBase = arrayBaseId(n->dst.relBase);
      if (c.cls == 0 && n->dst.kind == kTypeArray && arrayBase == kScNone) continue;
      const bool longLatency = isLongLatencyDef(n);
      for (uint32_t j = 0; j < count && j < 4; ++j) {
        if (!writesComponent(n, j)) continue;
        ScValue v = blankValue();
        const uint32_t id = componentId(n->dst.reg, j);
        v.id = id;
        v.component = j;
        v.def = n;
        v.longLatency = longLatency;
        if (c.cls == 0 && n->dst.kind == kTypeArray) {
          // A write through the array as a whole: its id names the index
          // register, the array number names the array.
          v.id = arrayBase;
          v.flags = kScValueGrouped | 0x1FFu << kScValueOffsetShift;
          v.group = uint16_t(n->dst.relBase);
          const ScIndexableTemp* a = scFindOperandArray(state, v.group);
          if (a) setWidth(v, a->length);
        } else if (c.cls == 0 && id >= kScArrayIdBase) {
          v.id = id & ~0xFFu;
          v.flags = kScValueGrouped | (id & 0xFF) << kScValueOffsetShift;
          v.group = uint16_t((id - kScArrayIdBase) >> 8);
          const ScIndexableTemp* a = scFindOperandArray(state, v.group);
          if (a) setWidth(v, a->length);
        } else if (c.cls == 0 && id >= kScIdInputBase && id < kScIdOutputBase) {
          v.flags = kScValueFixed;
        } else if (c.cls == 0 && id >= kScIdOutputBase && id < kScIdIndexableBase) {
          v.flags = kScValueFixed | j << kScValueOffsetShift;
        } else if (vector) {
          v.flags = kScValueVector | (id & 3) << kScValueOffsetShift;
          setWidth(v, count);
          if (isLoadFamily(low(n))) v.flags |= kScValueLoad;
          v.group = uint16_t(c.state->groupCounter);
          v.groupFlags = kScGroupValueTogether | kScGroupValueReadWhole |
                         (longLatency ? kScGroupValueLongDef : 0);
        }
        if (multi) v.groupFlags |= kScGroupValueTogether;
        if (const uint32_t st = newValue(c, v, tails); st != kScOk) return st;
      }
      if (multi) ++c.state->groupCounter;
    }
  }
  return kScOk;
}

// ---- definitions ----

namespace {

struct DefinitionKind {
  bool array;      // an array's values: the writes do not end each other's reach
  bool merged;     // a fixed output under a merge option: its fixed values stay too
  bool overwrite;  // the write is unconditional
};

DefinitionKind definitionKind(const Ctx& c, uint32_t id, const ScInstruction* instr) {
  // Under a merge option the writes of one fixed output do not end each
  // other's reach.
  return DefinitionKind{id >= kScArrayIdBase && c.cls == 0,
                        c.cls == 0 && (c.state->fixedOutputMerge & 3) && id >= kScIdOutputBase &&
                            id < kScIdIndexableBase,
                        unconditional(instr)};
}

// A conditional note of `instr` (whose own value is `own`) on value v.
uint32_t pushNote(Ctx& c, IdIndex* x, uint32_t v, uint32_t own, ScInstruction* instr) {
  auto* note = static_cast<ScConditionalNote*>(scPoolAlloc(c.state, &c.program->notePool));
  if (!note) return kScOutOfMemory;
  ScValue& val = c.values()[v];
  *note = ScConditionalNote{own, instr, 1, notes(val)};
  notes(val) = note;
  if (x && x->notedMark[v] != x->epoch) {
    x->notedMark[v] = x->epoch;
    x->noted[x->notedCount++] = v;
  }
  return kScOk;
}

// The definition by walking the id's bucket.
uint32_t applyDefinitionWalk(Ctx& c, uint32_t id, ScInstruction* instr, uint32_t* gen,
                             uint32_t* kill) {
  const DefinitionKind k = definitionKind(c, id, instr);
  uint32_t own = kScNone;
  forEachInBucket(c, id, [&](uint32_t i) {
    const ScValue& v = c.values()[i];
    if (v.id == id && v.def == instr) own = i;
    return own == kScNone;
  });
  bool sole = true, metOwn = false;
  uint32_t status = kScOk;
  forEachInBucket(c, id, [&](uint32_t i) {
    ScValue& v = c.values()[i];
    if (v.id != id) return true;
    if (i == own) {
      metOwn = true;
      addSet(gen, i);
      if (kill)
        addSet(kill, i);
      else
        notes(v) = nullptr;
      return true;
    }
    if (k.array) {
      if (inSet(gen, i)) sole = false;
      return true;
    }
    if (k.merged && (v.flags & kScValueFixed)) {
      if (!metOwn && inSet(gen, i)) sole = false;
      if (k.overwrite && kill) addSet(kill, i);
      return true;
    }
    if (k.overwrite) {
      removeSet(gen, i);
      if (kill) addSet(kill, i);
      return true;
    }
    if (kill) return true;
    status = pushNote(c, nullptr, i, own, instr);
    return status == kScOk;
  });
  if (!kill && own != kScNone && (k.array || k.merged) && sole)
    c.values()[own].groupFlags |= kScGroupValueSoleDef;
  return status;
}

// The same from the index: the older values met are only those the set may
// hold, and every value of the id for the kill set. A note on a value
// outside the running set is never read (the value enters the set only
// through its own definition, which drops its notes), so notes go to the
// values in the set alone.
uint32_t applyDefinitionIndexed(Ctx& c, IdIndex& x, uint32_t id, ScInstruction* instr,
                                uint32_t* gen, uint32_t* kill) {
  const uint32_t slot = findId(x, id);
  if (slot == kScNone) return kScOk;
  const DefinitionKind k = definitionKind(c, id, instr);
  const uint32_t own = findOwn(x, instr, id);
  holdSlot(x, slot, gen);
  if (own != kScNone) {
    addSet(gen, own);
    if (kill)
      addSet(kill, own);
    else
      notes(c.values()[own]) = nullptr;
    hold(x, slot, own);
  }
  if (k.array && kill) return kScOk;
  IdSlot& s = x.slots[slot];
  const auto fixed = [&](uint32_t v) { return k.merged && (c.values()[v].flags & kScValueFixed); };
  if (kill) {
    if (!k.overwrite) return kScOk;
    if (s.killEpoch != x.epoch) {
      for (uint32_t i = s.begin; i < s.begin + s.count; ++i) addSet(kill, x.order[i]);
      s.killEpoch = x.epoch;
    }
  }
  bool sole = true;
  uint32_t status = kScOk;
  uint32_t kept = 0;
  for (uint32_t i = s.begin; i < s.begin + s.held; ++i) {
    const uint32_t v = x.held[i];
    const bool drop = v != own && !k.array && !fixed(v) && k.overwrite;
    if (v != own && status == kScOk) {
      if (k.array) {
        if (inSet(gen, v)) sole = false;
      } else if (fixed(v)) {
        if ((own == kScNone || x.rank[v] < x.rank[own]) && inSet(gen, v)) sole = false;
      } else if (k.overwrite) {
        removeSet(gen, v);
      } else if (!kill && inSet(gen, v)) {
        status = pushNote(c, &x, v, own, instr);
      }
    }
    if (drop)
      x.mark[v] = 0;
    else
      x.held[s.begin + kept++] = v;
  }
  s.held = kept;
  if (!kill && own != kScNone && (k.array || k.merged) && sole)
    c.values()[own].groupFlags |= kScGroupValueSoleDef;
  return status;
}

uint32_t applyDefinition(Ctx& c, uint32_t id, ScInstruction* instr, uint32_t* gen,
                         uint32_t* kill) {
  if (IdIndex* x = idIndex(c)) return applyDefinitionIndexed(c, *x, id, instr, gen, kill);
  return applyDefinitionWalk(c, id, instr, gen, kill);
}

}  // namespace

uint32_t scApplyDefinition(ScCompileState* state, uint32_t id, ScInstruction* instr, uint32_t* gen,
                           uint32_t* kill) {
  Ctx c;
  if (!context(state, &c) || !gen) return kScOutOfMemory;
  return applyDefinitionWalk(c, id, instr, gen, kill);
}

// ---- 2. reaching definitions ----

namespace {

uint32_t wordsFor(uint32_t n) { return (n + 31) / 32 + 1; }

// The phase sweep order: the reversed call-graph post-order from phase 0,
// then any phase it does not reach.
uint32_t phaseOrder(Ctx& c) {
  const uint32_t phases = c.state->phaseCount;
  scFree(c.state->host, c.program->phaseOrder);
  c.program->phaseOrder = nullptr;
  {
    void* p = nullptr;
    if (scAlloc(c.state->host, phases * 4 + 4, &p) != kScOk || !p) return kScOutOfMemory;
    c.program->phaseOrder = static_cast<uint32_t*>(p);
  }
  uint32_t* order = c.program->phaseOrder;
  uint32_t count = 0;
  if (phases && scPhasePostorder(c.state, 0, order, &count) != kScOk) return kScOutOfMemory;
  if (count > phases) count = phases;
  for (uint32_t a = 0, b = count; a + 1 < b; ++a, --b) {
    const uint32_t x = order[a];
    order[a] = order[b - 1];
    order[b - 1] = x;
  }
  for (uint32_t p = 0; p < phases; ++p) {
    bool seen = false;
    for (uint32_t k = 0; k < count && !seen; ++k) seen = order[k] == p;
    if (!seen) order[count++] = p;
  }
  return kScOk;
}

// Fills phase p's current work array with its reachable blocks in reverse
// post-order and gives it zeroed sets of `words` words.
uint32_t buildWorkArray(Ctx& c, uint32_t p, uint32_t words) {
  ScPhase& ph = c.program->phases[p];
  ScPhaseWork* w = ph.workArrays;
  if (!w) return kScOk;
  w->entryCount = 0;
  if (!ph.blocks || !ph.blockCount) return kScOk;
  if (w->entryCapacity < ph.blockCount || !w->entries) {
    void* e = nullptr;
    if (scAlloc(c.state->host, ph.blockCount * uint32_t(sizeof(ScWorkEntry)), &e) != kScOk || !e)
      return kScOutOfMemory;
    scFree(c.state->host, w->entries);
    w->entries = static_cast<ScWorkEntry*>(e);
    w->entryCapacity = ph.blockCount;
  }
  for (uint32_t b = 0; b < ph.blockCount; ++b) ph.blocks[b].visited = 0;
  uint32_t count = 0;
  const uint32_t st =
      scBlockPostorder(c.state, p, 0, w->entries, uint32_t(sizeof(ScWorkEntry)), &count);
  for (uint32_t b = 0; b < ph.blockCount; ++b) ph.blocks[b].visited = 0;
  if (st != kScOk) return kScOutOfMemory;
  if (count > w->entryCapacity) count = w->entryCapacity;
  for (uint32_t a = 0, b = count; a + 1 < b; ++a, --b) {
    const int32_t x = w->entries[a].block;
    w->entries[a].block = w->entries[b - 1].block;
    w->entries[b - 1].block = x;
  }
  const uint32_t bytes = (2 + 3 * count) * words * 4;
  if (w->setBytes < bytes || !w->sets) {
    void* s = nullptr;
    if (scAlloc(c.state->host, bytes, &s) != kScOk || !s) return kScOutOfMemory;
    scFree(c.state->host, w->sets);
    w->sets = static_cast<uint32_t*>(s);
    w->setBytes = bytes;
  }
  memset(w->sets, 0, bytes);
  w->exitSet = w->sets + words;
  w->blockSets = w->sets + 2 * words;
  w->entryCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    ScWorkEntry& e = w->entries[i];
    e.gen = w->blockSets + 3 * i * words;
    e.kill = e.gen + words;
    e.meet = e.kill + words;
    e.pending = e.deferred = 0;
    if (e.block >= 0 && uint32_t(e.block) < ph.blockCount)
      ph.blocks[e.block].workPosition = i;
  }
  return kScOk;
}

// The block of a work entry, null when it lies outside the phase.
ScBlock* entryBlock(const ScPhase& ph, const ScWorkEntry& e) {
  return ph.blocks && e.block >= 0 && uint32_t(e.block) < ph.blockCount ? &ph.blocks[e.block]
                                                                         : nullptr;
}

}  // namespace

namespace {
uint32_t buildValueUses(Ctx& c);
uint32_t computeReachingValues(Ctx& c);
}  // namespace

uint32_t scComputeReachingValues(ScCompileState* state) {
  Ctx c;
  if (!context(state, &c)) return kScOutOfMemory;
  return computeReachingValues(c);
}

namespace {

uint32_t computeReachingValues(Ctx& c) {
  ScCompileState* state = c.state;
  const uint32_t n = c.t->values.count;
  const uint32_t words = wordsFor(n);
  if (const uint32_t st = phaseOrder(c); st != kScOk) return st;
  for (uint32_t p = 0; p < state->phaseCount; ++p)
    if (const uint32_t st = buildWorkArray(c, p, words); st != kScOk) return st;

  void* b = nullptr;
  if (scAlloc(state->host, words * 4, &b) != kScOk || !b) return kScOutOfMemory;
  uint32_t* boundary = static_cast<uint32_t*>(b);
  memset(boundary, 0, words * 4);
  if (c.cls == 1)
    for (uint32_t i = 0; i < n; ++i)
      if (c.values()[i].def == scPseudoInstruction(kScPseudoEntry)) addSet(boundary, i);

  IdIndex ids;
  IdIndex* x = idIndex(c);
  if (!x && buildIdIndex(c, ids)) x = &ids;
  uint32_t status = kScOk;
  for (uint32_t p = 0; p < state->phaseCount && status == kScOk; ++p) {
    ScPhase& ph = c.program->phases[p];
    ScPhaseWork* w = ph.workArrays;
    for (uint32_t i = 0; w && i < w->entryCount && status == kScOk; ++i) {
      ScWorkEntry& e = w->entries[i];
      const ScBlock* blk = entryBlock(ph, e);
      if (!blk) continue;
      // The block's sets start empty.
      if (x) beginSet(*x, true);
      forEachInstruction(*blk, [&](ScInstruction* instr) {
        forEachDefinition(c, instr, true, [&](uint32_t id) {
          if (status == kScOk) status = applyDefinition(c, id, instr, e.gen, e.kill);
        });
      });
    }
  }
  if (status == kScOk)
    status = scSolveDataFlowForward(state, c.program->phaseOrder, n, boundary, 0);
  scFree(state->host, boundary);
  if (status == kScOk) status = buildValueUses(c);
  // An index built here dies with this frame: the context must not keep it.
  if (c.ids == &ids) c.ids = nullptr;
  return status;
}

}  // namespace

// ---- 3. uses ----

namespace {

// Appends use u to value v's list. The use walk is the only writer of the
// lists while it runs, so the index keeps each list's tail and the append
// need not walk the list to it.
void appendUse(const Ctx& c, uint32_t v, uint32_t u) {
  IdIndex* x = idIndex(c);
  const uint32_t tail = x ? x->lastUse[v] : kScNone;
  if (tail < c.t->uses.count && c.uses()[tail].nextUse >= c.t->uses.count && tail != u) {
    c.uses()[u].nextUse = kScNone;
    c.uses()[tail].nextUse = u;
  } else {
    scAppendValueUse(c.state, 0, v, u);
  }
  if (x) x->lastUse[v] = u;
}

// Calls f(v) for the values of `id` that a read may find: from the index,
// those in `running`, else the whole bucket; in chain order, f returning
// false to stop.
template <typename F>
void forEachCandidate(const Ctx& c, uint32_t id, const uint32_t* running, F&& f) {
  if (IdIndex* x = idIndex(c))
    forEachInSet(*x, id, running, f);
  else
    forEachInBucket(c, id, f);
}

uint32_t addOperandUses(const Ctx& c, uint32_t id, uint32_t width, uint32_t kind, uint32_t mask,
                        ScInstruction* reader, const uint32_t* running, uint32_t slot) {
  ScCompileState* state = c.state;
  // A read of several components may give the values the next group id.
  if (width > 1)
    if (const uint32_t st = reserveGroupId(c, uint16_t(state->groupCounter)); st != kScOk)
      return st;
  const uint32_t l = low(reader);
  const bool first = l == 0x0E00 || l == 0x0E02 ||
                     (l >= 0x1001 && l <= 0x1440 && l != 0x112A && l != 0x112B) || l == kOpImul32 ||
                     (l == kOpPair && reader->extraComponents == 1);
  const bool array = c.cls == 0 && (kind == kTypeArray || id >= kScArrayIdBase);
  const uint32_t key = array ? id & ~0xFFu : id;
  const bool readerLong = isLongLatencyDef(reader);
  const ScGuard& guard = scNodeGuard(reader);
  uint32_t requested = 0, missing = 0;
  bool grouped = false;
  uint32_t status = kScOk;
  for (uint32_t i = 0; i < width && i < 4 && status == kScOk; ++i) {
    if (!(mask >> i & 1) || (first && i > 0)) continue;
    requested |= 1u << i;
    const uint32_t cid = array ? key : componentId(id, i);
    bool found = false;
    forEachCandidate(c, cid, running, [&](uint32_t vi) {
      ScValue* v = &c.values()[vi];
      if (v->id != cid || (array && !(v->flags & kScValueGrouped)) || !inSet(running, vi))
        return true;
      found = true;
      if (guard.predUsed)
        for (const ScConditionalNote* x = notes(*v); x; x = x->next) {
          const ScGuard& g = scNodeGuard(x->writer);
          if (x->active && g.predUsed && g.predReg == guard.predReg &&
              g.predNegate == guard.predNegate)
            return true;
        }
      const uint32_t u = scFillUseRecord(&c.t->uses, reader, slot, i);
      if ((status = scNewUseRecord(state)) != kScOk) return false;
      appendUse(c, vi, u);
      v = &c.values()[vi];
      ScInstruction* def = v->def;
      const bool realDef = def && def != scPseudoInstruction(kScPseudoEntry);
      if (realDef && marksLatencyComponents(def) && slot < 3)
        reader->src[slot].latencyFlags |= uint8_t(1u << (kScOperandLatencyComponentsShift + i));
      if (v->longLatency && !c.state->noLatencyMarking) {
        reader->latencyState |= kScLatencyReadsLong;
        if (realDef && def->phaseIndex == reader->phaseIndex &&
            def->blockIndex == reader->blockIndex)
          reader->latencyState &= uint8_t(~kScLatencyNoSameBlockProducer);
        for (ScOperand& s : reader->src)
          if (s.kind == kTypeTemp && s.reg == v->id) s.latencyFlags |= kScOperandLongLatency;
      }
      // Vector-group bookkeeping of ordinary values.
      if (v->flags & (kScValueFixed | kScValueGrouped) || reader->opcode == kOpItml) return true;
      const uint8_t facts = uint8_t((readerLong ? kScGroupValueLongRead : 0) |
                                    (v->longLatency ? kScGroupValueLongDef : 0));
      if (width > 1) {
        if (!(v->flags & kScValueVector)) {
          const uint32_t own = v->id & 3;
          uint32_t w = valueWidth(*v);
          if (w < width) w = width;
          if (w < own + width - i) w = own + width - i;
          if (w > 4) w = 4;
          v->flags |= kScValueVector | own << kScValueOffsetShift;
          setWidth(*v, w);
          v->group = uint16_t(c.state->groupCounter);
          v->groupFlags |= kScGroupValueTogether | kScGroupValueReadWhole;
          addGroupMember(c, vi);
        } else {
          if (valueWidth(*v) < width) setWidth(*v, width);
          relabelGroup(c, v->group, uint16_t(c.state->groupCounter));
        }
        if (valueWidth(*v) != width) v->groupFlags &= uint8_t(~kScGroupValueReadWhole);
        v->groupFlags |= facts;
        grouped = true;
      } else if ((v->flags & kScValueVector) && valueWidth(*v) != 1) {
        forEachGroupMember(c, v->group, [&](uint32_t k) {
          ScValue& m = c.values()[k];
          if (valueWidth(m) != 1) m.groupFlags &= uint8_t(~kScGroupValueReadWhole);
        });
        v->groupFlags |= facts;
      }
      return true;
    });
    if (!found) missing |= 1u << i;
  }
  if (status != kScOk) return status;
  if (grouped) ++c.state->groupCounter;

  // Reads of temporaries that nothing defines.
  if (c.cls != 0 || !missing || slot >= 3 || kind != kTypeTemp) return kScOk;
  if (missing == requested) {
    if (!(reader->opcode & (1u << 21)) && reader->opcode != kOpEmitClr &&
        !(reader->opcode & kScOpBranch)) {
      reader->src[slot].kind = kTypeImmediate;
      reader->src[slot].reg = 0;
    }
    return kScOk;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(missing >> i & 1)) continue;
    ScInstruction* mov = reader;
    if (scInsertInstruction(&mov, state, nullptr, 1) != kScOk || mov == reader)
      return kScOutOfMemory;
    mov->opcode = kOpMov;
    mov->extraComponents = 0;
    mov->predicates[0] = mov->predicates[3] = ScGuard{0, 0, 0};
    mov->dst.kind = kTypeTemp;
    mov->dst.reg = componentId(id, i);
    mov->dst.relBase = -1;
    mov->src[0].kind = kTypeImmediate;
    mov->src[0].reg = 0;
    mov->src[0].relBase = -1;
    mov->src[0].modifier = kScHwModNone;
  }
  return kScOk;
}

}  // namespace

uint32_t scAddOperandUses(ScCompileState* state, uint32_t id, uint32_t width, uint32_t kind,
                          uint32_t mask, ScInstruction* reader, const uint32_t* running,
                          uint32_t slot) {
  Ctx c;
  if (!context(state, &c) || !reader || !running) return kScOutOfMemory;
  return addOperandUses(c, id, width, kind, mask, reader, running, slot);
}

namespace {

bool presentSource(const ScInstruction* n, uint32_t i) {
  const uint32_t l = low(n);
  // A call that compares nothing (no condition, or always) reads no source.
  if (l >= 0x1910 && l <= 0x1914 && (n->condition == 0 || n->condition == 7)) return false;
  if (i == 0) return n->opcode & (1u << 17);
  if (i == 1) return n->opcode & (1u << 18);
  return l < 1024 || (l >= 6154 && l <= 6157);
}

bool isStore(uint32_t l) {
  return l == 0x1812 || l == 0x1813 || l == 0x1816 || l == 0x1817 || l == 0x181A || l == 0x181B ||
         (l >= 0x1880 && l <= 0x18B0);
}

// Samples (but SAMP_EX), EMIT, EMITCUT, EMITCLR and the memory words read
// the components of their source-0 read mask only.
bool readsMaskedPayload(uint32_t l) {
  return (l >= 0x0F00 && l <= 0x0FEF) || (l >= 0x0FF1 && l <= 0x0FFF) || l == 0x1800 ||
         l == 0x1801 || l == 0x1808 || (l >= 0x1810 && l <= 0x18E0);
}

bool touchesAddress(const ScInstruction* n) {
  return n->dst.relBase >= 0 || n->dst.kind == kTypeAddress || n->src[0].kind == kTypeAddress;
}

bool isHull(const Ctx& c) { return c.state->versionWord >> 16 == kScProgramHull; }

bool controlPointRead(const Ctx& c, const ScOperand& s) {
  return isHull(c) && (s.srcFlags & kControlPointRead);
}

// A hull program's read of the control-point outputs: one use for every
// point of the operand's mask, at the operand's component.
uint32_t controlPointUses(Ctx& c, ScInstruction* n, const ScOperand& s, const uint32_t* running,
                          uint32_t slot) {
  if (!controlPointRead(c, s)) return kScOk;
  const uint32_t mask = c.program->controlPointMasks[s.srcFlags >> 1 & 1];
  const uint32_t points = c.program->controlPointCount < 32 ? c.program->controlPointCount : 32;
  for (uint32_t j = 0; j < points; ++j) {
    if (!(mask >> j & 1)) continue;
    const uint32_t id = kScIdPatchBase + 4 * j + s.component();
    if (const uint32_t st = addOperandUses(c, id, 1, kTypeBank, 1, n, running, slot))
      return st;
  }
  return kScOk;
}

uint32_t instructionUses(Ctx& c, ScInstruction* n, uint32_t* running) {
  ScCompileState* state = c.state;
  const uint32_t l = low(n);
  const uint32_t count = n->extraComponents + 1;
  if (n->writesDest() && n->dst.kind == kTypePredicate) {
    auto deactivate = [&](uint32_t k) {
      for (ScConditionalNote* x = notes(c.values()[k]); x; x = x->next) {
        const ScGuard& g = scNodeGuard(x->writer);
        if (g.predUsed && g.predReg == n->dst.reg) x->active = 0;
      }
    };
    // With the index only the values given notes in this set carry any.
    if (const IdIndex* x = idIndex(c))
      for (uint32_t k = 0; k < x->notedCount; ++k) deactivate(x->noted[k]);
    else
      for (uint32_t k = 0; k < c.t->values.count; ++k) deactivate(k);
  }
  // The index register that an indexed operand's id names: one component,
  // never repaired (an operand without an index names no value). An operand
  // indexed through a loop counter names no index register.
  auto indexUse = [&](uint32_t id, uint32_t indexKind) {
    if (indexKind == kScIndexThroughCounter) return uint32_t(kScOk);
    return addOperandUses(c, id, 1, kTypeTemp, 1, n, running, kIndexSlot);
  };
  if (c.cls == 0 && n->writesDest() && (n->dst.kind == kTypeBank || n->dst.kind == kTypeArray))
    if (const uint32_t st = indexUse(n->dst.reg, n->dst.indexKind)) return st;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!presentSource(n, i)) continue;
    ScOperand& s = n->src[i];
    if (c.cls == 0 && s.kind == kTypeArray) {
      if (const uint32_t st = indexUse(s.reg, s.indexKind)) return st;
      const uint32_t base = arrayBaseId(s.relBase);
      if (base == kScNone) continue;
      if (const uint32_t st = addOperandUses(c, base, 1, kTypeArray, 1, n, running, i))
        return st;
      continue;
    }
    if (c.cls == 0 && s.kind == kTypeBank) {
      if (const uint32_t st = indexUse(s.reg, s.indexKind)) return st;
      if (const uint32_t st = controlPointUses(c, n, s, running, i)) return st;
      continue;
    }
    if (s.kind != c.type) continue;
    const bool scalar = s.latencyFlags & kScOperandScalar;
    bool repeated = false;
    for (uint32_t k = 0; k < i; ++k)
      repeated |= presentSource(n, k) && n->src[k].reg == s.reg && n->src[k].kind == s.kind &&
                  bool(n->src[k].latencyFlags & kScOperandScalar) == scalar;
    if (repeated) continue;
    uint32_t w = count;
    if (scalar)
      w = 1;
    else if (n->opcode == kOpEmitClr)
      w = 4;
    else if ((l == kOpImul32 || l == kOpPair) && count == 2)
      w = 1;
    uint32_t mask = 0xF;
    if (i == 0 && readsMaskedPayload(l)) mask = n->addressMask();
    if (i == 1 && isStore(l)) mask = n->sampleWriteMask();
    s.latencyFlags &= uint8_t(~(0xFu << kScOperandLatencyComponentsShift));
    if (const uint32_t st = addOperandUses(c, s.reg, w, s.kind, mask, n, running, i))
      return st;
  }
  uint32_t st = kScOk;
  if (c.cls == 1 && scNodeGuard(n).predUsed)
    st = addOperandUses(c, scNodeGuard(n).predReg, 1, kTypePredicate, 1, n, running, 5);
  if (c.cls == 0 && n->opcode == kOpItms && n->dst.kind == kTypeTemp)
    st = addOperandUses(c, n->dst.reg, count, kTypeTemp, 0xF, n, running, 3);
  if (c.cls == 0 && n->src[0].kind == kTypeBank && (n->opcode & (1u << 17)) &&
      !controlPointRead(c, n->src[0])) {
    for (uint32_t reg = 0; st == kScOk && scNextMarkedIoRegister(&state->inputTable, &reg); ++reg)
      st = addOperandUses(c, kScIdInputBase + 4 * reg, 4, kTypeTemp, 0xF, n, running, 255);
  }
  if (c.cls == 3 && touchesAddress(n))
    st = addOperandUses(c, 0, 1, kTypeAddress, 1, n, running, 255);
  if (c.cls == 2 && (n->opcode == kOpBl || n->opcode == kOpIbl || n->opcode == kOpBlr))
    st = addOperandUses(c, 0, 1, 10, 1, n, running, 255);
  if (st != kScOk) return st;
  forEachDefinition(c, n, false, [&](uint32_t id) {
    if (st == kScOk) st = applyDefinition(c, id, n, running, nullptr);
  });
  return st;
}

}  // namespace

namespace {

uint32_t buildValueUses(Ctx& c) {
  ScCompileState* state = c.state;
  ScPool& pool = c.program->notePool;
  if (pool.elementSize < sizeof(ScConditionalNote)) scPoolInit(state, &pool, 32, 64);
  const uint32_t words = wordsFor(c.t->values.count);
  void* r = nullptr;
  if (scAlloc(state->host, words * 4, &r) != kScOk || !r) return kScOutOfMemory;
  uint32_t* running = static_cast<uint32_t*>(r);
  GroupIndex groups;
  uint32_t status = buildGroupIndex(c, groups, uint16_t(state->groupCounter) + 1u);
  IdIndex* x = idIndex(c);
  for (uint32_t k = 0; k < c.t->values.count; ++k) notes(c.values()[k]) = nullptr;
  // Each set of the walk starts with no value carrying notes.
  auto startSet = [&](bool empty) {
    if (x) {
      for (uint32_t k = 0; k < x->notedCount; ++k) notes(c.values()[x->noted[k]]) = nullptr;
      beginSet(*x, empty);
    } else {
      for (uint32_t k = 0; k < c.t->values.count; ++k) notes(c.values()[k]) = nullptr;
    }
    scPoolReset(&pool);
  };
  for (uint32_t p = 0; p < state->phaseCount && status == kScOk; ++p) {
    ScPhase& ph = c.program->phases[p];
    bool walked = false;
    for (uint32_t i = 0; ph.workArrays && i < ph.workArrays->entryCount && !walked; ++i)
      if (const ScBlock* b = entryBlock(ph, ph.workArrays->entries[i])) walked = b->first;
    if (!walked) {
      // A phase whose blocks do not hold its instructions yet is one
      // straight run from an empty set.
      memset(running, 0, words * 4);
      startSet(true);
      for (ScInstruction* n = ph.first; n && status == kScOk; n = n == ph.last ? nullptr : n->next)
        status = instructionUses(c, n, running);
      continue;
    }
    ScPhaseWork* w = ph.workArrays;
    for (uint32_t i = 0; w && i < w->entryCount && status == kScOk; ++i) {
      const ScWorkEntry& e = w->entries[i];
      const ScBlock* blk = entryBlock(ph, e);
      if (!blk) continue;
      memcpy(running, e.meet, words * 4);
      startSet(false);
      forEachInstruction(*blk, [&](ScInstruction* n) {
        if (status == kScOk) status = instructionUses(c, n, running);
      });
    }
  }
  for (uint32_t k = 0; k < c.t->values.count; ++k) notes(c.values()[k]) = nullptr;
  scPoolReset(&pool);
  if (status == kScOk && c.cls == 1 && state->phaseCount) {
    const ScPhase& ph = c.program->phases[0];
    const ScPhaseWork* w = ph.workArrays;
    for (uint32_t i = 0; w && i < w->entryCount; ++i)
      if (w->entries[i].block == int32_t(kScExitBlock)) {
        status = scAddExitUses(state, w->entries[i].meet);
        break;
      }
  }
  scFree(state->host, running);
  return status;
}

}  // namespace

uint32_t scBuildValueUses(ScCompileState* state) {
  Ctx c;
  if (!context(state, &c)) return kScOutOfMemory;
  IdIndex ids;
  buildIdIndex(c, ids);
  return buildValueUses(c);
}

uint32_t scAddExitUses(ScCompileState* state, const uint32_t* exitSet) {
  Ctx c;
  if (!context(state, &c) || !exitSet) return kScOutOfMemory;
  for (uint32_t v = 0; v < c.t->values.count; ++v) {
    if (c.values()[v].id != kAlwaysPredicate || !inSet(exitSet, v)) continue;
    const uint32_t u = scFillUseRecord(&c.t->uses, scPseudoInstruction(kScPseudoExit), 255, 0);
    if (const uint32_t st = scNewUseRecord(state); st != kScOk) return st;
    scAppendValueUse(state, 0, v, u);
  }
  return kScOk;
}

// ---- 4. webs ----

uint32_t scBuildWebUseChain(ScCompileState* state, uint32_t web) {
  Ctx c;
  if (!context(state, &c) || web >= c.t->webs.count) return kScOutOfMemory;
  const uint32_t nv = c.t->values.count, nu = c.t->uses.count;
  c.webs()[web].firstWebUse = kScNone;
  uint32_t v = c.webs()[web].firstValue;
  for (uint32_t sv = 0; v < nv && sv <= nv; ++sv, v = c.values()[v].webNext) {
    uint32_t u = c.values()[v].firstUse;
    for (uint32_t su = 0; u < nu && su <= nu; ++su, u = c.uses()[u].nextUse) {
      bool seen = false;
      uint32_t e = c.webs()[web].firstWebUse;
      for (uint32_t se = 0; e < nu && se <= nu && !seen; ++se, e = c.uses()[e].nextWebUse)
        seen = c.uses()[e].instr == c.uses()[u].instr;
      if (!seen) scPushWebUse(state, web, u);
    }
  }
  return kScOk;
}

namespace {

template <typename F>
void forEachWebValue(const Ctx& c, uint32_t web, F&& f) {
  const uint32_t nv = c.t->values.count;
  uint32_t v = c.webs()[web].firstValue;
  for (uint32_t s = 0; v < nv && s <= nv; ++s) {
    const uint32_t next = c.values()[v].webNext;
    f(v);
    v = next;
  }
}

// Whether value `v` has a use read by an instruction that reads a value of
// the web.
bool sharesReader(const Ctx& c, uint32_t v, uint32_t web) {
  const uint32_t nu = c.t->uses.count;
  bool shared = false;
  for (uint32_t u = c.values()[v].firstUse, s = 0; u < nu && s <= nu && !shared;
       ++s, u = c.uses()[u].nextUse) {
    const ScInstruction* reader = c.uses()[u].instr;
    forEachWebValue(c, web, [&](uint32_t m) {
      for (uint32_t x = c.values()[m].firstUse, t = 0; x < nu && t <= nu && !shared;
           ++t, x = c.uses()[x].nextUse)
        shared = c.uses()[x].instr == reader;
    });
  }
  return shared;
}

// A join through a shared read merges the group descriptions of the two
// values.
void mergeGroups(Ctx& c, uint32_t first, uint32_t joined) {
  ScValue& a = c.values()[first];
  ScValue& b = c.values()[joined];
  if (isVector(a) == isVector(b)) {
    if (!isVector(a) || a.group == b.group) return;
    const uint16_t ga = a.group, gb = b.group;
    uint32_t w = 0, load = 0;
    uint8_t flags = 0, whole = kScGroupValueReadWhole;
    auto gather = [&](uint32_t k) {
      const ScValue& m = c.values()[k];
      if (valueWidth(m) > w) w = valueWidth(m);
      load |= m.flags & kScValueLoad;
      flags |= m.groupFlags & (kScGroupValueTogether | kScGroupValueLongRead | kScGroupValueLongDef);
      whole &= m.groupFlags;
    };
    forEachGroupMember(c, ga, gather);
    forEachGroupMember(c, gb, gather);
    relabelGroup(c, gb, ga);
    forEachGroupMember(c, ga, [&](uint32_t k) {
      ScValue& m = c.values()[k];
      setWidth(m, w);
      m.flags |= load;
      m.groupFlags = uint8_t((m.groupFlags & ~(kScGroupValueReadWhole)) | flags | whole);
    });
    return;
  }
  const uint32_t plainIndex = isVector(a) ? joined : first;
  ScValue& plain = isVector(a) ? b : a;
  const ScValue& vec = isVector(a) ? a : b;
  plain.flags = vec.flags;
  plain.group = vec.group;
  plain.groupFlags = vec.groupFlags;
  plain.groupWord = vec.groupWord;
  addGroupMember(c, plainIndex);
}

// The values that each reading instruction reads, one entry per use in
// the values' use lists, for the joins of web formation; and a mark per
// reader for threading a web's use chain.
struct ReaderSlot {
  const ScInstruction* instr;
  uint32_t used;  // the slot holds a reader (a null reader too)
  uint32_t begin, count;
  uint32_t mark;
};

struct ReaderIndex {
  ScHost* host = nullptr;
  void* block = nullptr;
  ReaderSlot* slots = nullptr;
  uint32_t mask = 0;
  uint32_t* entries = nullptr;
  uint32_t* joinMark = nullptr;  // per value: the web that offered it to a join
  uint32_t* heap = nullptr;      // per value: the join candidates
  uint32_t mark = 0;
  ~ReaderIndex() { scFree(host, block); }
};

uint32_t readerHash(const ScInstruction* instr) {
  return uint32_t(((reinterpret_cast<uintptr_t>(instr) >> 3) * 0x9E3779B97F4A7C15ull) >> 32);
}

ReaderSlot* readerSlot(const ReaderIndex& r, const ScInstruction* instr) {
  for (uint32_t i = readerHash(instr) & r.mask;; i = (i + 1) & r.mask)
    if (!r.slots[i].used || r.slots[i].instr == instr) return &r.slots[i];
}

// Calls f(u) for the uses of value v, in list order.
template <typename F>
void forEachUse(const Ctx& c, uint32_t v, F&& f) {
  const uint32_t nu = c.t->uses.count;
  for (uint32_t u = c.values()[v].firstUse, s = 0; u < nu && s <= nu;
       ++s, u = c.uses()[u].nextUse)
    f(u);
}

// False without memory: web formation then scans the chains.
bool buildReaderIndex(const Ctx& c, ReaderIndex& r) {
  const uint32_t nv = c.t->values.count;
  uint64_t total = 0;
  for (uint32_t v = 0; v < nv; ++v) forEachUse(c, v, [&](uint32_t) { ++total; });
  if (total >= (1u << 26) || nv >= (1u << 26)) return false;
  const uint32_t slotCount = tableSize(uint32_t(total));
  const uint64_t bytes = uint64_t(slotCount) * sizeof(ReaderSlot) + (total + 2 * uint64_t(nv)) * 4;
  r.host = c.state->host;
  if (bytes > UINT32_MAX || scAlloc(r.host, uint32_t(bytes), &r.block) != kScOk || !r.block) {
    r.block = nullptr;
    return false;
  }
  r.slots = static_cast<ReaderSlot*>(r.block);
  r.mask = slotCount - 1;
  r.entries = reinterpret_cast<uint32_t*>(r.slots + slotCount);
  r.joinMark = r.entries + total;
  r.heap = r.joinMark + nv;
  for (uint32_t i = 0; i < slotCount; ++i) r.slots[i] = ReaderSlot{nullptr, 0, 0, 0, 0};
  for (uint32_t v = 0; v < nv; ++v) r.joinMark[v] = 0;
  for (uint32_t v = 0; v < nv; ++v)
    forEachUse(c, v, [&](uint32_t u) {
      ReaderSlot* s = readerSlot(r, c.uses()[u].instr);
      s->instr = c.uses()[u].instr;
      s->used = 1;
      ++s->count;
    });
  uint32_t next = 0;
  for (uint32_t i = 0; i < slotCount; ++i) {
    r.slots[i].begin = next;
    next += r.slots[i].count;
    r.slots[i].count = 0;
  }
  for (uint32_t v = 0; v < nv; ++v)
    forEachUse(c, v, [&](uint32_t u) {
      ReaderSlot* s = readerSlot(r, c.uses()[u].instr);
      r.entries[s->begin + s->count++] = v;
    });
  return true;
}

// scBuildWebUseChain with the readers marked instead of the chain searched.
void buildWebUseChain(Ctx& c, ReaderIndex& r, uint32_t web) {
  const uint32_t nv = c.t->values.count;
  const uint32_t mark = ++r.mark;
  c.webs()[web].firstWebUse = kScNone;
  uint32_t v = c.webs()[web].firstValue;
  for (uint32_t sv = 0; v < nv && sv <= nv; ++sv, v = c.values()[v].webNext)
    forEachUse(c, v, [&](uint32_t u) {
      ReaderSlot* s = readerSlot(r, c.uses()[u].instr);
      if (s->mark == mark) return;
      s->mark = mark;
      scPushWebUse(c.state, web, u);
    });
}

// The joins of the web `web` opened by value v, from the indexes: the
// candidates are the later values of v's id without a web; a candidate
// that joins stays one through every later join (the web only grows and
// the groups only merge into v's), so each one is offered once, when it
// first qualifies, and the lowest in chain order joins next, as the scan
// that starts again after every join finds it.
void joinFromIndex(Ctx& c, IdIndex& x, ReaderIndex& r, uint32_t v, uint32_t web) {
  const uint32_t slot = x.slotOf[v], first = x.rank[v], id = c.values()[v].id;
  const uint32_t stamp = web + 1;
  uint32_t count = 0;
  const auto later = [&](uint32_t a, uint32_t b) { return x.rank[a] > x.rank[b]; };
  const auto offer = [&](uint32_t k) {
    if (x.slotOf[k] != slot || x.rank[k] <= first || c.values()[k].web != kScNone ||
        r.joinMark[k] == stamp)
      return;
    r.joinMark[k] = stamp;
    r.heap[count++] = k;
    std::push_heap(r.heap, r.heap + count, later);
  };
  const bool byClass = c.cls == 1 && id >= 8192 && id <= 9471;
  const IdSlot& s = x.slots[slot];
  const auto offerGroup = [&] {
    if (isVector(c.values()[v])) forEachGroupMember(c, c.values()[v].group, offer);
  };
  const auto offerReaders = [&](uint32_t m) {
    forEachUse(c, m, [&](uint32_t u) {
      const ReaderSlot* rs = readerSlot(r, c.uses()[u].instr);
      for (uint32_t i = rs->begin; i < rs->begin + rs->count; ++i) offer(r.entries[i]);
    });
  };
  if (byClass) {
    for (uint32_t i = s.begin + first + 1; i < s.begin + s.count; ++i) offer(x.order[i]);
  } else {
    offerGroup();
    offerReaders(v);
  }
  while (count) {
    std::pop_heap(r.heap, r.heap + count, later);
    const uint32_t k = r.heap[--count];
    if (c.values()[k].web != kScNone) continue;
    const ScValue& cand = c.values()[k];
    const bool byGroup =
        isVector(cand) && isVector(c.values()[v]) && cand.group == c.values()[v].group;
    scLinkValueToWeb(c.state, web, k);
    if (byClass) continue;
    if (!byGroup) {
      c.webs()[web].loadDefined |= c.values()[k].longLatency;
      mergeGroups(c, v, k);
      offerGroup();
    }
    offerReaders(k);
  }
}

uint32_t formWebs(Ctx& c) {
  ScCompileState* state = c.state;
  const uint32_t nv = c.t->values.count;
  c.t->vectorWebs = c.t->fixedWebs = c.t->arrayWebs = 0;
  for (uint32_t v = 0; v < nv; ++v) c.values()[v].web = c.values()[v].webNext = kScNone;
  IdIndex* x = idIndex(c);
  ReaderIndex readers;
  ReaderIndex* r = x && buildReaderIndex(c, readers) ? &readers : nullptr;
  for (uint32_t v = 0; v < nv; ++v) {
    if (c.values()[v].web != kScNone) continue;
    const uint32_t web = c.t->webs.count;
    ScWeb& fresh = c.webs()[web];
    memset(&fresh, 0, sizeof fresh);
    fresh.firstValue = fresh.seedValue = fresh.firstWebUse = fresh.node = fresh.colour = kScNone;
    if (const uint32_t st = scNewWebRecord(state); st != kScOk) return st;
    scLinkValueToWeb(state, web, v);
    c.webs()[web].loadDefined = c.values()[v].longLatency;
    const uint32_t id = c.values()[v].id;
    const bool indexed = r && x->slotOf[v] != kScNone;
    if (indexed) joinFromIndex(c, *x, *r, v, web);
    for (bool joined = !indexed; joined;) {
      joined = false;
      for (uint32_t k = c.values()[v].hashNext, s = 0; k < nv && s <= nv && !joined;
           ++s, k = c.values()[k].hashNext) {
        const ScValue& cand = c.values()[k];
        if (cand.id != id || cand.web != kScNone) continue;
        const bool byClass = c.cls == 1 && id >= 8192 && id <= 9471;
        const bool byGroup = isVector(cand) && isVector(c.values()[v]) &&
                             cand.group == c.values()[v].group;
        if (!byClass && !byGroup && !sharesReader(c, k, web)) continue;
        scLinkValueToWeb(state, web, k);
        if (!byClass && !byGroup) {
          c.webs()[web].loadDefined |= c.values()[k].longLatency;
          mergeGroups(c, v, k);
        }
        joined = true;
      }
    }
    if (r)
      buildWebUseChain(c, *r, web);
    else
      scBuildWebUseChain(state, web);
    const ScValue& first = c.values()[v];
    if (isVector(first)) {
      // The lowest earlier web whose first value is a vector member of the
      // same id and group: such a first value sits in the id's bucket, and
      // is on its group's member list.
      uint32_t earlier = kScNone;
      const auto consider = [&](uint32_t k) {
        const ScValue& f = c.values()[k];
        if (f.id == first.id && f.web < web && f.web < earlier &&
            c.webs()[f.web].firstValue == k && isVector(f) && f.group == first.group)
          earlier = f.web;
      };
      if (indexed && groupIndex(c))
        forEachGroupMember(c, first.group, [&](uint32_t k) {
          if (x->slotOf[k] == x->slotOf[v]) consider(k);
        });
      else
        forEachInBucket(c, first.id, [&](uint32_t k) {
          consider(k);
          return true;
        });
      if (earlier != kScNone) {
        for (uint32_t m = c.webs()[web].firstValue, s = 0; m < nv && s <= nv; ++s) {
          const uint32_t next = c.values()[m].webNext;
          scLinkValueToWeb(state, earlier, m);
          m = next;
        }
        c.webs()[earlier].loadDefined |= c.webs()[web].loadDefined;
        if (r)
          buildWebUseChain(c, *r, earlier);
        else
          scBuildWebUseChain(state, earlier);
        memset(&c.webs()[web], 0, sizeof(ScWeb));
        --c.t->webs.count;
        continue;
      }
    }
    if (first.flags & kScValueFixed)
      ++c.t->fixedWebs;
    else if (first.flags & kScValueGrouped)
      ++c.t->arrayWebs;
    else if (first.flags & kScValueVector)
      ++c.t->vectorWebs;
  }
  return kScOk;
}

// ---- 5. group renumbering ----

void renumberGroups(Ctx& c) {
  const uint32_t nv = c.t->values.count;
  for (uint32_t v = 0; v < nv; ++v)
    c.values()[v].groupFlags &= uint8_t(~kScGroupValueRenumbered);
  uint32_t counter = 0;
  if (groupIndex(c)) {
    // The first member of a group not yet renumbered is its lowest, and no
    // member of its group has been renumbered: the whole list moves.
    for (uint32_t v = 0; v < nv; ++v) {
      const ScValue& first = c.values()[v];
      if (!isVector(first) || (first.groupFlags & kScGroupValueRenumbered)) continue;
      forEachGroupMember(c, first.group, [&](uint32_t k) {
        ScValue& m = c.values()[k];
        m.group = uint16_t(counter);
        m.groupFlags |= kScGroupValueRenumbered;
      });
      ++counter;
    }
    c.groups = nullptr;  // the lists hold the old ids
  } else {
    for (uint32_t v = 0; v < nv; ++v) {
      const ScValue& first = c.values()[v];
      if (!isVector(first) || (first.groupFlags & kScGroupValueRenumbered)) continue;
      const uint16_t old = first.group;
      for (uint32_t k = v; k < nv; ++k) {
        ScValue& m = c.values()[k];
        if (!isVector(m) || (m.groupFlags & kScGroupValueRenumbered) || m.group != old) continue;
        m.group = uint16_t(counter);
        m.groupFlags |= kScGroupValueRenumbered;
      }
      ++counter;
    }
  }
  c.state->groupCounter = counter;
  c.state->vectorGroupCount = counter;
}

}  // namespace

// ---- drivers ----

namespace {
// Liveness is computed only for a class that has webs.
bool hasWebs(ScCompileState* state) {
  const ScProgram* p = state ? state->program : nullptr;
  return p && p->currentClass < kScRegisterClasses && p->classTables[p->currentClass].webs.count != 0;
}
}  // namespace

uint32_t scRebuildRegisterValues(ScCompileState* state) {
  Ctx c;
  if (!context(state, &c)) return kScOutOfMemory;
  if (const uint32_t st = scEnumerateRegisterValues(state); st != kScOk) return st;
  if (c.t->values.count == 0) return kScOk;
  IdIndex ids;
  buildIdIndex(c, ids);
  if (const uint32_t st = computeReachingValues(c); st != kScOk) return st;
  GroupIndex groups;
  if (const uint32_t st = buildGroupIndex(c, groups, 1); st != kScOk) return st;
  if (const uint32_t st = formWebs(c); st != kScOk) return st;
  renumberGroups(c);
  return kScOk;
}

uint32_t scRebuildClass0Values(ScCompileState* state) {
  scSelectRegisterClass(state, 0);
  uint32_t st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  if (st == kScOk && hasWebs(state)) st = scComputeValueLiveness(state);
  if (st != kScOk) scFreeBlockWorkArrays(state);
  return st;
}

uint32_t scRebuildAllRegisterClasses(ScCompileState* state) {
  if (!state || !state->program) return kScOutOfMemory;
  uint32_t st = kScOk;
  for (uint32_t cls = 1; cls < kScRegisterClasses && st == kScOk; ++cls) {
    scSelectRegisterClass(state, cls);
    scFreeRegisterTables(state);
    st = scResetRegisterValues(state);
    if (st != kScOk) break;
    scFreeBlockWorkArrays(state);
    state->fullRebuild = 1;
    st = scRebuildRegisterValues(state);
    state->fullRebuild = 0;
  }
  if (st == kScOk) {
    scSelectRegisterClass(state, 0);
    st = scResetRegisterValues(state);
    if (st == kScOk) {
      state->fullRebuild = 1;
      st = scRebuildRegisterValues(state);
      state->fullRebuild = 0;
    }
    if (st == kScOk && hasWebs(state)) st = scComputeValueLiveness(state);
  }
  if (st != kScOk) {
    scFreeBlockWorkArrays(state);
    scSelectRegisterClass(state, 0);
  }
  return st;
}

// ---- a value's chain, definition and readers ----

// The current class's tables: the record whose value part the program
// body points at. The value storage bounds the chain walk, so that tables
// filled record by record are walked as well as rebuilt ones.
namespace {
ScValueTables* currentValueTables(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->curValueTable) return nullptr;
  for (ScValueTables& t : program->classTables)
    if (&t.values == program->curValueTable) return &t;
  return nullptr;
}
}  // namespace

int32_t scValueChainHead(ScCompileState* state, uint32_t key) {
  ScValueTables* t = currentValueTables(state);
  return t ? t->heads[key % kScValueHashHeads] : kScNoIndex;
}

ScValue* scValueAt(ScCompileState* state, int32_t index) {
  ScValueTables* t = currentValueTables(state);
  if (!t || index < 0 || uint32_t(index) >= scChunkedArrayCount(&t->values.array)) return nullptr;
  return static_cast<ScValue*>(scChunkedArrayAt(&t->values.array, uint32_t(index)));
}

ScInstruction* scValueDefinition(ScCompileState* state, uint32_t value) {
  Ctx c;
  if (!context(state, &c) || value >= c.t->values.count) return nullptr;
  ScInstruction* def = c.values()[value].def;
  return def == scPseudoInstruction(kScPseudoEntry) ? nullptr : def;
}

ScInstruction* scNextValueUse(ScCompileState* state, uint32_t value, int32_t* cursor) {
  Ctx c;
  if (!cursor) return nullptr;
  if (!context(state, &c) || value >= c.t->values.count) {
    *cursor = -1;
    return nullptr;
  }
  const uint32_t nu = c.t->uses.count;
  uint32_t u = *cursor < 0 ? c.values()[value].firstUse
                           : uint32_t(*cursor) < nu ? c.uses()[*cursor].nextUse : kScNone;
  for (uint32_t s = 0; u < nu && s <= nu; ++s, u = c.uses()[u].nextUse) {
    ScInstruction* reader = c.uses()[u].instr;
    if (reader != scPseudoInstruction(kScPseudoEntry) &&
        reader != scPseudoInstruction(kScPseudoExit)) {
      *cursor = int32_t(u);
      return reader;
    }
  }
  *cursor = -1;
  return nullptr;
}
