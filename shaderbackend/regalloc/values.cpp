// The per-class value, use and web tables: class switch, fresh ids, the
// I/O signature marks, hashed lookups and iterators, the operand census,
// the record constructors and the link and unlink operations.
#include "shaderbackend/regalloc/values.h"

#include <cstring>
#include <initializer_list>

#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kTempEnd = 5120;
constexpr uint32_t kTempFirst = 4096, kPixelTempFirst = 4099;
constexpr uint32_t kPredicateFirst = 2048, kPredicateEnd = 2112;
constexpr uint32_t kDeclared = 1u << 3;
constexpr uint32_t kOpItms = 0x0E01;

uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }
uint32_t major(const ScCompileState* state) { return state->versionWord >> 8 & 0xFF; }

// Inputs of these programs are marked only where a declaration made them.
bool marksDeclaredInputsOnly(const ScCompileState* state) {
  const uint32_t type = programType(state);
  if (type == kScProgramGeometry) return true;
  if (type == kScProgramVertex || type == kScProgramPixel) return major(state) >= 2;
  return false;
}

// The current class's tables: the set whose value part the program body
// points at, with storage; null when none is current.
ScValueTables* current(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->curValueTable) return nullptr;
  for (ScValueTables& t : program->classTables)
    if (&t.values == program->curValueTable)
      return t.values.storage && t.uses.storage && t.webs.storage ? &t : nullptr;
  return nullptr;
}

// The generation of the tables, moved on by every change made through this
// file's functions (the read index below is rebuilt when it moved); each
// thread has its own.
thread_local uint64_t gGeneration = 0;
void changed() { ++gGeneration; }

uint32_t hashKey(uint32_t id) { return id < kScArrayIdBase ? id : id & ~0xFFu; }

// The value belongs to the array that element id `id` lies in.
bool groupMatch(const ScValue& v, uint32_t id) {
  return id >= kScArrayIdBase && (v.flags & kScValueGrouped) &&
         v.group == (id - kScArrayIdBase) >> 8;
}

// The matching rule of the id iterators: the id itself below the array
// range, the array from it on.
bool idMatch(const ScValue& v, uint32_t id) {
  return id < kScArrayIdBase ? v.id == id : groupMatch(v, id);
}

// Walks a chain of indexes through `next`, at most `limit` steps, so that a
// damaged chain cannot loop for ever. `visit` returns true to stop there.
template <typename Next, typename Visit>
uint32_t walk(uint32_t first, uint32_t limit, Next next, Visit visit) {
  uint32_t i = first;
  for (uint32_t steps = 0; i < limit && steps < limit; ++steps) {
    if (visit(i)) return i;
    i = next(i);
  }
  return kScNone;
}

// The first use of `value` read by `instr`, or kScNone.
uint32_t useBy(ScValueTables& t, const ScValue& v, const ScInstruction* instr) {
  ScUse* uses = scUseRecords(&t.uses);
  return walk(
      v.firstUse, t.uses.count, [&](uint32_t u) { return uses[u].nextUse; },
      [&](uint32_t u) { return uses[u].instr == instr; });
}

uint32_t bucketHead(const ScValueTables& t, uint32_t id) {
  return uint32_t(t.heads[hashKey(id) & 0xFF]);
}

// Appends one element to a part's storage and commits the record written
// at index count.
uint32_t commit(ScValuePart& part, ScCompileState* state) {
  if (!scChunkedArrayAppend(&part.array, state, nullptr)) return kScOutOfMemory;
  part.storage = part.array.data;
  ++part.count;
  return kScOk;
}

// Takes the first entry read by `reader` out of a chain whose head is
// *head and whose links are `link(i)`; false when no entry matches.
template <typename Link>
bool unlinkBy(uint32_t* head, uint32_t limit, ScUse* uses, const ScInstruction* reader,
              Link link) {
  uint32_t* at = head;
  for (uint32_t steps = 0; *at < limit && steps < limit; ++steps) {
    if (uses[*at].instr == reader) {
      *at = *link(*at);
      return true;
    }
    at = link(*at);
  }
  return false;
}

// Takes the newest value back out of the table: out of the tail of its
// bucket chain, and out of the count.
void dropNewestValue(ScValueTables& t) {
  const uint32_t index = t.values.count - 1;
  ScValue* values = scValueRecords(&t.values);
  int32_t& head = t.heads[values[index].id & 0xFF];
  if (uint32_t(head) == index) {
    head = -1;
  } else {
    for (uint32_t i = uint32_t(head), steps = 0; i < index && steps < index; ++steps) {
      if (values[i].hashNext == index) {
        values[i].hashNext = kScNone;
        break;
      }
      i = values[i].hashNext;
    }
  }
  t.values.count = index;
  changed();
}

// ---- the read index ----

// One use of a value by a reader (or one value of a definer, use unused),
// found through bucket `bucket`'s chain.
struct ReadEntry {
  uint32_t bucket, value, use;
};

// An instruction's entries, in bucket order, then chain order, then
// use-list order.
struct ReadSlot {
  const ScInstruction* instr;  // null: an empty slot
  uint32_t begin, end;
};

// Entries by instruction: an open-addressed table of slots, at most half
// of them taken.
struct ReadTable {
  ReadSlot* slots;
  uint32_t mask;
  ReadEntry* entries;
  uint32_t taken;  // slots that hold an instruction
};

// The values of each id below the array range, in the order of the id's
// bucket chain: order[begin, begin + count), with each value's place in
// `rank` and its id's slot in `slotOf` (kScNone: no chain of its id's bucket
// holds it); and the first value of each (definer, id).
struct IdSlot {
  uint32_t id;  // kScNone: an empty slot
  uint32_t begin, count;
};
struct OwnSlot {
  const ScInstruction* def;  // null: an empty slot
  uint32_t id, value;
};
struct IdTable {
  void* block;
  IdSlot* slots;
  uint32_t slotMask;
  OwnSlot* owns;
  uint32_t ownMask;
  uint32_t *order, *rank, *slotOf;
};

struct ReadIndex {
  ScCompileState* state;
  const ScValueTables* forTables;  // the class the scope indexes
  const ScValueTables* tables;     // forTables, or null while it holds nothing valid
  uint32_t valueCount, useCount;  // the counts it was built from
  uint64_t generation;            // and the tables' generation
  uint64_t served;                // lookups answered since it was built
  bool retired;                   // rebuilt too often: the lookups walk again
  ReadTable reads, defs;
  IdTable ids;
};

// The index of the running thread's current scope; compiles on other
// threads have their own.
thread_local ReadIndex* gReadIndex = nullptr;

uint32_t slotHash(const ScInstruction* instr) {
  const uint64_t x = reinterpret_cast<uintptr_t>(instr) >> 4;
  return uint32_t((x * 0x9E3779B97F4A7C15ull) >> 32);
}

ReadSlot* findSlot(const ReadTable& rt, const ScInstruction* instr) {
  for (uint32_t i = slotHash(instr) & rt.mask;; i = (i + 1) & rt.mask)
    if (rt.slots[i].instr == instr || !rt.slots[i].instr) return &rt.slots[i];
}

// Visits every (bucket, value) the chain walks of the lookups meet, and
// every use of each in its list.
template <typename V, typename U>
void forEachChainEntry(ScValueTables& t, V&& onValue, U&& onUse) {
  ScValue* values = scValueRecords(&t.values);
  ScUse* uses = scUseRecords(&t.uses);
  for (uint32_t b = 0; b < kScValueHashHeads; ++b)
    walk(
        uint32_t(t.heads[b]), t.values.count, [&](uint32_t i) { return values[i].hashNext; },
        [&](uint32_t v) {
          onValue(b, v, values[v].def);
          walk(
              values[v].firstUse, t.uses.count, [&](uint32_t u) { return uses[u].nextUse; },
              [&](uint32_t u) {
                onUse(b, v, u, uses[u].instr);
                return false;
              });
          return false;
        });
}

void freeTable(ScHost* host, ReadTable& rt) {
  scFree(host, rt.slots);
  scFree(host, rt.entries);
  rt = ReadTable{nullptr, 0, nullptr, 0};
}

void freeIds(ScHost* host, IdTable& it) {
  scFree(host, it.block);
  it = IdTable{};
}

uint32_t idHash(uint32_t id) { return (id * 0x9E3779B1u) ^ (id >> 15); }
uint32_t ownHash(const ScInstruction* def, uint32_t id) {
  const uint64_t x = (reinterpret_cast<uintptr_t>(def) >> 3) * 0x9E3779B97F4A7C15ull;
  return uint32_t(x >> 32) ^ idHash(id);
}

uint32_t tableSize(uint32_t entries) {
  uint32_t size = 16;
  while (size < 2 * entries + 2) size *= 2;
  return size;
}

// The slot of `id`, or null when no value has it.
const IdSlot* findId(const IdTable& it, uint32_t id) {
  for (uint32_t i = idHash(id) & it.slotMask;; i = (i + 1) & it.slotMask) {
    if (it.slots[i].id == id) return &it.slots[i];
    if (it.slots[i].id == kScNone) return nullptr;
  }
}

// The first value of `id` in its chain that `def` defines, kScNone when none.
uint32_t findOwn(const IdTable& it, const ScInstruction* def, uint32_t id) {
  for (uint32_t i = ownHash(def, id) & it.ownMask;; i = (i + 1) & it.ownMask) {
    const OwnSlot& o = it.owns[i];
    if (!o.def) return kScNone;
    if (o.def == def && o.id == id) return o.value;
  }
}

// Fills the by-id part from the chains; false without memory or when a
// chain meets a value twice (the lookups walk then).
bool fillIds(ScHost* host, ScValueTables& t, IdTable* it) {
  const uint32_t n = t.values.count;
  const uint32_t slotCount = tableSize(n), ownCount = tableSize(n);
  const uint64_t bytes = uint64_t(slotCount) * sizeof(IdSlot) +
                         uint64_t(ownCount) * sizeof(OwnSlot) + uint64_t(n) * 3 * 4;
  void* block = nullptr;
  if (n >= (1u << 26) || bytes > UINT32_MAX || scAlloc(host, uint32_t(bytes), &block) != kScOk ||
      !block)
    return false;
  it->block = block;
  it->slots = static_cast<IdSlot*>(block);
  it->slotMask = slotCount - 1;
  it->owns = reinterpret_cast<OwnSlot*>(it->slots + slotCount);
  it->ownMask = ownCount - 1;
  it->order = reinterpret_cast<uint32_t*>(it->owns + ownCount);
  it->rank = it->order + n;
  it->slotOf = it->rank + n;
  for (uint32_t i = 0; i < slotCount; ++i) it->slots[i] = IdSlot{kScNone, 0, 0};
  for (uint32_t i = 0; i < ownCount; ++i) it->owns[i] = OwnSlot{nullptr, 0, kScNone};
  for (uint32_t v = 0; v < n; ++v) it->slotOf[v] = kScNone;
  ScValue* values = scValueRecords(&t.values);
  bool ok = true;
  for (uint32_t b = 0; b < kScValueHashHeads && ok; ++b)
    walk(
        uint32_t(t.heads[b]), n, [&](uint32_t i) { return values[i].hashNext; },
        [&](uint32_t v) {
          const uint32_t id = values[v].id;
          // The lookups of an id walk its own bucket only.
          if (id >= kScArrayIdBase || (id & 0xFF) != b) return false;
          if (it->slotOf[v] != kScNone) return !(ok = false);
          uint32_t i = idHash(id) & it->slotMask;
          while (it->slots[i].id != id && it->slots[i].id != kScNone) i = (i + 1) & it->slotMask;
          it->slots[i].id = id;
          it->slotOf[v] = i;
          it->rank[v] = it->slots[i].count++;
          return false;
        });
  if (!ok) {
    freeIds(host, *it);
    return false;
  }
  uint32_t next = 0;
  for (uint32_t i = 0; i < slotCount; ++i) {
    it->slots[i].begin = next;
    next += it->slots[i].count;
  }
  for (uint32_t v = 0; v < n; ++v)
    if (it->slotOf[v] != kScNone) it->order[it->slots[it->slotOf[v]].begin + it->rank[v]] = v;
  for (uint32_t k = 0; k < next; ++k) {
    const ScValue& v = values[it->order[k]];
    if (!v.def) continue;
    uint32_t i = ownHash(v.def, v.id) & it->ownMask;
    while (it->owns[i].def && !(it->owns[i].def == v.def && it->owns[i].id == v.id))
      i = (i + 1) & it->ownMask;
    if (!it->owns[i].def) it->owns[i] = OwnSlot{v.def, v.id, it->order[k]};
  }
  return true;
}

// Room for `total` entries, with slots for `instructions` instructions
// (more are made as they come); false without memory.
bool allocTable(ScHost* host, uint64_t total, uint64_t instructions, ReadTable* rt) {
  uint32_t slotCount = 16;
  while (slotCount < 2 * (instructions < total ? instructions : total) + 2) slotCount *= 2;
  void* slots = nullptr;
  void* entries = nullptr;
  const bool ok = scAlloc(host, slotCount * uint32_t(sizeof(ReadSlot)), &slots) == kScOk && slots &&
                  scAlloc(host, uint32_t(total ? total : 1) * uint32_t(sizeof(ReadEntry)),
                          &entries) == kScOk &&
                  entries;
  *rt = ReadTable{static_cast<ReadSlot*>(slots), slotCount - 1, static_cast<ReadEntry*>(entries), 0};
  if (!ok) return false;
  memset(rt->slots, 0, slotCount * sizeof(ReadSlot));
  return true;
}

// Twice the slots, the counted instructions moved over; false without
// memory (the table is left as it was).
bool growSlots(ScHost* host, ReadTable& rt) {
  const uint64_t slotCount = 2 * (uint64_t(rt.mask) + 1);
  void* mem = nullptr;
  if (slotCount * sizeof(ReadSlot) > UINT32_MAX ||
      scAlloc(host, uint32_t(slotCount * sizeof(ReadSlot)), &mem) != kScOk || !mem)
    return false;
  ReadTable grown{static_cast<ReadSlot*>(mem), uint32_t(slotCount - 1), rt.entries, rt.taken};
  memset(grown.slots, 0, size_t(slotCount) * sizeof(ReadSlot));
  for (uint32_t i = 0; i <= rt.mask; ++i)
    if (rt.slots[i].instr) *findSlot(grown, rt.slots[i].instr) = rt.slots[i];
  scFree(host, rt.slots);
  rt = grown;
  return true;
}

// Counts one entry of `instr`; false without memory for its slot.
bool countEntry(ScHost* host, ReadTable& rt, const ScInstruction* instr) {
  ReadSlot* s = findSlot(rt, instr);
  if (!s->instr) {
    if (2 * (uint64_t(rt.taken) + 1) > uint64_t(rt.mask) + 1) {
      if (!growSlots(host, rt)) return false;
      s = findSlot(rt, instr);
    }
    s->instr = instr;
    ++rt.taken;
  }
  ++s->end;
  return true;
}

// Turns the counts into each instruction's run of entries.
void placeRuns(ReadTable& rt) {
  uint32_t next = 0;
  for (uint32_t i = 0; i <= rt.mask; ++i) {
    ReadSlot& s = rt.slots[i];
    if (!s.instr) continue;
    s.begin = next;
    next += s.end;
    s.end = s.begin;
  }
}

// (Re)builds the index from the current class's tables; on failure it holds
// nothing and the lookups walk the chains.
void fillReadIndex(ReadIndex* x, ScValueTables& t) {
  ScHost* host = x->state->host;
  freeTable(host, x->reads);
  freeTable(host, x->defs);
  freeIds(host, x->ids);
  x->tables = nullptr;
  // Room for as many entries as there are values and uses: the walks meet
  // each once in well-formed chains; more (a damaged chain) and the lookups
  // walk.
  // The slots are sized for the program's instructions: each holds one.
  const uint32_t reads = t.uses.count, defs = t.values.count;
  const uint32_t instructions = scChunkedArrayCount(&x->state->nodeArray);
  if (reads >= (1u << 26) || defs >= (1u << 26) || !allocTable(host, reads, instructions, &x->reads) ||
      !allocTable(host, defs, instructions, &x->defs) || !fillIds(host, t, &x->ids)) {
    freeTable(host, x->reads);
    freeTable(host, x->defs);
    freeIds(host, x->ids);
    return;
  }
  // Count each instruction's entries, place the runs, then fill them in the
  // walk's order.
  uint64_t readsMet = 0, defsMet = 0;
  bool counted = true;
  forEachChainEntry(
      t,
      [&](uint32_t, uint32_t, const ScInstruction* def) {
        if (def && ++defsMet <= defs && counted) counted = countEntry(host, x->defs, def);
      },
      [&](uint32_t, uint32_t, uint32_t, const ScInstruction* reader) {
        if (reader && ++readsMet <= reads && counted) counted = countEntry(host, x->reads, reader);
      });
  if (!counted || readsMet > reads || defsMet > defs) {
    freeTable(host, x->reads);
    freeTable(host, x->defs);
    freeIds(host, x->ids);
    return;
  }
  placeRuns(x->reads);
  placeRuns(x->defs);
  forEachChainEntry(
      t,
      [&](uint32_t b, uint32_t v, const ScInstruction* def) {
        if (def) x->defs.entries[findSlot(x->defs, def)->end++] = ReadEntry{b, v, kScNone};
      },
      [&](uint32_t b, uint32_t v, uint32_t u, const ScInstruction* reader) {
        if (reader) x->reads.entries[findSlot(x->reads, reader)->end++] = ReadEntry{b, v, u};
      });
  x->tables = &t;
  x->valueCount = t.values.count;
  x->useCount = t.uses.count;
  x->generation = gGeneration;
}

// The index of the current scope for the tables `t`, rebuilt first when the
// tables changed since; null when the lookup must walk the chains: no index
// for these tables, or no memory for it.
ReadIndex* validIndex(ScValueTables* t) {
  ReadIndex* x = gReadIndex;
  if (!x || x->retired || x->state->program == nullptr) return nullptr;
  if (x->tables != t || x->valueCount != t->values.count || x->useCount != t->uses.count ||
      x->generation != gGeneration) {
    // Only the class the scope was made for is indexed again: lookups in
    // another class walk its chains.
    if (x->forTables != t || current(x->state) != t) return nullptr;
    // A rebuild costs a walk of every chain: when changes come faster than
    // lookups pay for it, the rest of the scope walks the chains instead.
    if (x->tables && x->served < (uint64_t(t->values.count) + t->uses.count) / 8) {
      x->retired = true;
      return nullptr;
    }
    fillReadIndex(x, *t);
    x->served = 0;
    if (!x->tables) {
      x->retired = true;  // no memory: not tried again in this scope
      return nullptr;
    }
  }
  ++x->served;
  return x;
}

// The instruction's entries (its reads with defs false, its values with
// defs true) from the index; false when the lookup must walk the chains (see
// validIndex), also for a null instruction, which the index leaves out.
bool indexed(ScValueTables* t, const ScInstruction* instr, bool defs, const ReadEntry** first,
             const ReadEntry** last) {
  if (!instr) return false;
  ReadIndex* x = validIndex(t);
  if (!x) return false;
  const ReadTable& rt = defs ? x->defs : x->reads;
  *first = *last = rt.entries;
  const ReadSlot* s = findSlot(rt, instr);
  if (s->instr) {
    *first = rt.entries + s->begin;
    *last = rt.entries + s->end;
  }
  return true;
}

// Takes use `use` of `value`, just unlinked from the value's list, out of
// its reader's entries; false when the index cannot follow (the list does
// not end, or the entry is not there exactly once).
bool dropReadEntry(ReadIndex* x, ScValueTables& t, uint32_t value, uint32_t use) {
  ScUse* uses = scUseRecords(&t.uses);
  uint32_t steps = 0;
  for (uint32_t u = scValueRecords(&t.values)[value].firstUse; u < t.uses.count; u = uses[u].nextUse)
    if (++steps > t.uses.count) return false;
  const ScInstruction* reader = uses[use].instr;
  if (!reader) return true;  // the index holds no entries of null readers
  ReadSlot* slot = findSlot(x->reads, reader);
  if (!slot->instr) return false;
  ReadEntry* found = nullptr;
  for (ReadEntry* e = x->reads.entries + slot->begin; e != x->reads.entries + slot->end; ++e)
    if (e->value == value && e->use == use) {
      if (found) return false;
      found = e;
    }
  if (!found) return false;
  memmove(found, found + 1, (x->reads.entries + slot->end - (found + 1)) * sizeof *found);
  --slot->end;
  return true;
}

}  // namespace

// ---- read index ----

ScValueReadIndex::ScValueReadIndex(ScCompileState* state, uint32_t registerClass)
    : state_(state), index_(nullptr), outer_(gReadIndex) {
  ScValueTables* t = current(state);
  if (registerClass < kScRegisterClasses && state && state->program) {
    t = &state->program->classTables[registerClass];
    if (!t->values.storage || !t->uses.storage || !t->webs.storage) t = nullptr;
  }
  if (!t || (gReadIndex && gReadIndex->state == state)) return;
  void* mem = nullptr;
  if (scAlloc(state->host, sizeof(ReadIndex), &mem) != kScOk || !mem) return;
  ReadIndex* x = static_cast<ReadIndex*>(mem);
  // Built at the first lookup.
  *x = ReadIndex{state, t, nullptr, 0, 0, 0, 0, false, ReadTable{}, ReadTable{}, IdTable{}};
  index_ = x;
  gReadIndex = x;
}

ScValueReadIndex::~ScValueReadIndex() {
  if (!index_) return;
  ReadIndex* x = static_cast<ReadIndex*>(index_);
  gReadIndex = static_cast<ReadIndex*>(outer_);
  freeTable(state_->host, x->reads);
  freeTable(state_->host, x->defs);
  freeIds(state_->host, x->ids);
  scFree(state_->host, x);
}

// ---- class switch ----

void scSetRegisterClassTables(ScCompileState* state, uint32_t registerClass) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || registerClass >= kScRegisterClasses) return;
  ScValueTables& t = program->classTables[registerClass];
  program->curValueTable = &t.values;
  program->curUseTable = &t.uses;
  program->curWebTable = &t.webs;
  program->currentClass = registerClass;
}

void scSelectRegisterClass(ScCompileState* state, uint32_t registerClass) {
  scSetRegisterClassTables(state, registerClass);
  ScProgram* program = state ? state->program : nullptr;
  if (!program || registerClass >= kScRegisterClasses || !program->phases) return;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    phase.workArrays = registerClass == 0 ? &phase.work[0] : &phase.work[1];
  }
}

uint32_t scResetRegisterValues(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->curValueTable) return kScOk;
  for (ScValueTables& t : program->classTables) {
    if (&t.values != program->curValueTable) continue;
    for (ScValuePart* part : {&t.values, &t.uses, &t.webs}) {
      part->count = 0;
      part->storage = part->array.data;
    }
    t.vectorWebs = t.fixedWebs = t.arrayWebs = 0;
  }
  changed();
  return kScOk;
}

// ---- register ids ----

uint32_t scNewTempRegisterId(ScCompileState* state) {
  const uint32_t first = programType(state) == kScProgramPixel ? kPixelTempFirst : kTempFirst;
  ScProgram* program = state->program;
  if (!program) return first;
  uint32_t id = program->tempCounter + 1;
  // A counter outside the back end's range (never prepared) starts over too.
  if (id < kTempFirst || id >= kTempEnd) {
    id = first + program->tempReserve;
    ++program->tempWraps;
  }
  program->tempCounter = id;
  return id;
}

namespace {

// The ids of 2048-2111 that an instruction of the program names, one bit each.
uint64_t namedPredicates(const ScCompileState* state) {
  uint64_t named = 0;
  auto note = [&](uint32_t kind, uint32_t id) {
    if (kind == kScKindPredicate && id >= kPredicateFirst && id < kPredicateEnd)
      named |= 1ull << (id - kPredicateFirst);
  };
  const ScProgram* program = state->program;
  for (uint32_t p = 0; program->phases && p < state->phaseCount; ++p) {
    const ScPhase& ph = program->phases[p];
    for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      note(n->dst.kind, n->dst.reg);
      for (const ScOperand& o : n->src) note(o.kind, o.reg);
      for (const ScGuard& g : n->predicates)
        if (g.predUsed) note(kScKindPredicate, g.predReg);
    }
  }
  return named;
}

}  // namespace

// Hands out the next id after the last one that no instruction names, so a
// fresh predicate never meets a live one. With all 64 in use the compile
// fails: the program records kScLimit and the id returned is the last one.
uint32_t scNewPredicateRegisterId(ScCompileState* state) {
  ScProgram* program = state->program;
  if (!program) return kPredicateFirst;
  constexpr uint32_t kIds = kPredicateEnd - kPredicateFirst;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    // Ids are noted as they are handed out (every caller writes its id at
    // once); a rescan frees those no longer named.
    if (!program->predicatesScanned || pass == 1) {
      program->predicatesNamed = namedPredicates(state);
      program->predicatesScanned = 1;
    }
    const uint32_t last = program->predicateCounter;
    const uint32_t start = last >= kPredicateFirst && last < kPredicateEnd ? last - kPredicateFirst + 1 : 0;
    for (uint32_t k = 0; k < kIds; ++k) {
      const uint32_t bit = (start + k) % kIds;
      if (program->predicatesNamed >> bit & 1) continue;
      program->predicatesNamed |= 1ull << bit;
      program->predicateCounter = kPredicateFirst + bit;
      return program->predicateCounter;
    }
  }
  program->predicateStatus = kScLimit;
  return kPredicateEnd - 1;
}

uint32_t scMarkSignatureComponent(ScCompileState* state, uint32_t reg, uint32_t component,
                                  uint32_t input) {
  if (!state || component >= kScComponents) return 0;
  if (input) {
    if (reg >= kScInputRegisters) return 0;
    ScSignatureEntry& e = state->inputTable.entries[reg][component];
    if (!marksDeclaredInputsOnly(state) || (e.flags & kDeclared)) e.flags |= kScSignatureUsed;
    return 1;
  }
  if (reg >= kScOutputRegisters) return 0;
  state->outputTable.entries[reg][component].flags |= kScSignatureUsed;
  return 1;
}

// ---- lookups ----

uint32_t scFindRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byDefinition) {
  ScValueTables* t = current(state);
  if (!t) return kScNone;
  ScValue* values = scValueRecords(&t->values);
  const uint32_t key = hashKey(id);
  // Below the array range only values of the id itself match.
  if (id < kScArrayIdBase && (instr || !byDefinition))
    if (const ReadIndex* x = validIndex(t)) {
      if (byDefinition) return findOwn(x->ids, instr, id);
      const IdSlot* s = findId(x->ids, id);
      return s ? x->ids.order[s->begin] : kScNone;
    }
  return walk(
      bucketHead(*t, id), t->values.count, [&](uint32_t i) { return values[i].hashNext; },
      [&](uint32_t i) {
        const ScValue& v = values[i];
        if (v.id == key) return !byDefinition || v.def == instr;
        return v.def == instr && groupMatch(v, id);
      });
}

uint32_t scLookupRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                               uint32_t byUse) {
  ScValueTables* t = current(state);
  if (!t) return kScNone;
  ScValue* values = scValueRecords(&t->values);
  const uint32_t key = hashKey(id);
  const ReadEntry *first, *last;
  if (!byUse && indexed(t, instr, true, &first, &last)) {
    const uint32_t bucket = key & 0xFF;
    for (const ReadEntry* e = first; e != last; ++e)
      if (e->bucket == bucket) return e->value;
    return kScNone;
  }
  if (byUse && indexed(t, instr, false, &first, &last)) {
    const uint32_t bucket = key & 0xFF;
    for (const ReadEntry* e = first; e != last; ++e)
      if (e->bucket == bucket && (values[e->value].id == key || groupMatch(values[e->value], id)))
        return e->value;
    return kScNone;
  }
  return walk(
      bucketHead(*t, id), t->values.count, [&](uint32_t i) { return values[i].hashNext; },
      [&](uint32_t i) {
        const ScValue& v = values[i];
        if (!byUse) return v.def == instr;
        return (v.id == key || groupMatch(v, id)) && useBy(*t, v, instr) != kScNone;
      });
}

uint32_t scLookupClass0Value(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byUse) {
  scSelectRegisterClass(state, kScClassTemp);
  return scLookupRegisterValue(state, id, instr, byUse);
}

uint32_t scLookupClass1Value(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byUse) {
  scSelectRegisterClass(state, kScClassPredicate);
  return scLookupRegisterValue(state, id, instr, byUse);
}

uint32_t scFindValueWeb(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                        uint32_t byUse) {
  const uint32_t v = scLookupRegisterValue(state, id, instr, byUse);
  if (v == kScNone) return kScNone;
  return scValueRecords(&current(state)->values)[v].web;
}

uint32_t scFindValueUse(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                        uint32_t* value, uint32_t* use) {
  ScValueTables* t = current(state);
  if (!t) return 0;
  ScValue* values = scValueRecords(&t->values);
  const ReadEntry *first, *last;
  if (indexed(t, instr, false, &first, &last)) {
    const uint32_t bucket = hashKey(id) & 0xFF;
    for (const ReadEntry* e = first; e != last; ++e)
      if (e->bucket == bucket && idMatch(values[e->value], id)) {
        if (value) *value = e->value;
        if (use) *use = e->use;
        return 1;
      }
    return 0;
  }
  uint32_t found = kScNone;
  const uint32_t v = walk(
      bucketHead(*t, id), t->values.count, [&](uint32_t i) { return values[i].hashNext; },
      [&](uint32_t i) {
        if (!idMatch(values[i], id)) return false;
        found = useBy(*t, values[i], instr);
        return found != kScNone;
      });
  if (v == kScNone) return 0;
  if (value) *value = v;
  if (use) *use = found;
  return 1;
}

uint32_t scNextRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t* valueCursor, uint32_t* useCursor) {
  ScValueTables* t = current(state);
  if (!t || !valueCursor || !useCursor || *valueCursor >= t->values.count) return 0;
  ScValue* values = scValueRecords(&t->values);
  ScUse* uses = scUseRecords(&t->uses);
  const uint32_t useLimit = t->uses.count;
  // From the index: the entry after the cursors' that is a further use of
  // the cursor value or a use of a later value of the id. Cursors that are
  // no entry of the index take the walk.
  const ReadEntry *first, *last;
  if (*useCursor < useLimit && indexed(t, instr, false, &first, &last)) {
    const ReadEntry* at = first;
    while (at != last && !(at->value == *valueCursor && at->use == *useCursor)) ++at;
    if (at != last) {
      for (const ReadEntry* e = at + 1; e != last; ++e) {
        if (e->bucket != at->bucket) continue;
        if (e->value == *valueCursor || idMatch(values[e->value], id)) {
          *valueCursor = e->value;
          *useCursor = e->use;
          return 1;
        }
      }
      return 0;
    }
  }
  auto nextUse = [&](uint32_t u) { return uses[u].nextUse; };
  auto readBy = [&](uint32_t u) { return uses[u].instr == instr; };
  // The rest of the cursor value's uses.
  if (*useCursor < useLimit) {
    const uint32_t u = walk(uses[*useCursor].nextUse, useLimit, nextUse, readBy);
    if (u != kScNone) {
      *useCursor = u;
      return 1;
    }
  }
  // Then the following values of the chain with all their uses.
  uint32_t found = kScNone;
  const uint32_t v = walk(
      values[*valueCursor].hashNext, t->values.count,
      [&](uint32_t i) { return values[i].hashNext; },
      [&](uint32_t i) {
        if (!idMatch(values[i], id)) return false;
        found = walk(values[i].firstUse, useLimit, nextUse, readBy);
        return found != kScNone;
      });
  if (v == kScNone) return 0;
  *valueCursor = v;
  *useCursor = found;
  return 1;
}

uint32_t scNextValueById(ScCompileState* state, uint32_t id, int32_t* cursor) {
  ScValueTables* t = current(state);
  if (!t || !cursor) {
    if (cursor) *cursor = -1;
    return kScNone;
  }
  ScValue* values = scValueRecords(&t->values);
  // From the index: the id's next value after the cursor's, when the cursor
  // is one of the id's values (or -1).
  if (id < kScArrayIdBase && (*cursor < 0 || uint32_t(*cursor) < t->values.count))
    if (const ReadIndex* x = validIndex(t)) {
      const IdTable& it = x->ids;
      const IdSlot* s = findId(it, id);
      uint32_t next = kScNone;
      bool known = true;
      if (*cursor < 0) {
        if (s) next = it.order[s->begin];
      } else if (s && it.slotOf[*cursor] == uint32_t(s - it.slots)) {
        const uint32_t r = it.rank[*cursor] + 1;
        if (r < s->count) next = it.order[s->begin + r];
      } else {
        known = false;
      }
      if (known) {
        *cursor = next == kScNone ? -1 : int32_t(next);
        return next;
      }
    }
  uint32_t start = bucketHead(*t, id);
  if (*cursor >= 0)
    start = uint32_t(*cursor) < t->values.count ? values[*cursor].hashNext : kScNone;
  const uint32_t v = walk(
      start, t->values.count, [&](uint32_t i) { return values[i].hashNext; },
      [&](uint32_t i) { return idMatch(values[i], id); });
  *cursor = v == kScNone ? -1 : int32_t(v);
  return v;
}

uint32_t scIdValueList(ScCompileState* state, uint32_t id, const uint32_t** list) {
  ScValueTables* t = current(state);
  if (!t || !list || id >= kScArrayIdBase) return kScNone;
  const ReadIndex* x = validIndex(t);
  if (!x) return kScNone;
  const IdSlot* s = findId(x->ids, id);
  *list = s ? x->ids.order + s->begin : nullptr;
  return s ? s->count : 0;
}

ScInstruction* scFirstUseInstruction(ScCompileState* state, const ScInstruction* instr) {
  ScValueTables* t = current(state);
  if (!t || !instr) return nullptr;
  ScValue* values = scValueRecords(&t->values);
  uint32_t first = kScNone;
  for (uint32_t c = 0; c < kScComponents; ++c) {
    const uint32_t v = scFindRegisterValue(state, (instr->dst.reg & ~3u) | c, instr, 1);
    if (v != kScNone && values[v].firstUse < first) first = values[v].firstUse;
  }
  return first < t->uses.count ? scUseRecords(&t->uses)[first].instr : nullptr;
}

// ---- operand census ----

void scGetClassOperands(ScCompileState* state, const ScInstruction* instr, uint32_t* mask,
                        uint32_t* sourceIds, uint32_t* dstFlag, uint32_t* dstId,
                        uint32_t* componentCount) {
  if (mask) *mask = 0;
  if (dstId && dstFlag) *dstFlag = 0;
  if (!instr) return;
  const uint32_t cls = state && state->program ? state->program->currentClass : 0;
  const uint32_t own = cls == kScClassPredicate ? kScKindPredicate : kScKindGeneral;
  auto counts = [&](uint32_t kind) {
    return kind == own ||
           (cls != kScClassPredicate && (kind == kScKindSpecial1 || kind == kScKindRelative));
  };
  const uint32_t op = instr->opcode & 0xFFFF;
  const bool wide = op >= 6154 && op <= 6157;
  const bool take[3] = {(instr->opcode & 0x20000) && counts(instr->src[0].kind),
                        (instr->opcode & 0x40000) && counts(instr->src[1].kind),
                        wide || (op < 1024 && counts(instr->src[2].kind))};
  for (uint32_t i = 0; i < 3; ++i) {
    if (!take[i]) continue;
    if (sourceIds) sourceIds[i] = instr->src[i].reg;
    if (mask) *mask |= 1u << i;
  }
  if (((instr->opcode & 0x10000) || op == kOpItms) && counts(instr->dst.kind)) {
    if (dstId) *dstId = instr->dst.reg;
    if (dstFlag) *dstFlag = 1;
  }
  if (componentCount) *componentCount = instr->extraComponents;
}

// ---- record constructors ----

uint32_t scNewValueRecord(ScCompileState* state) {
  ScValueTables* t = current(state);
  if (!t) return kScOutOfMemory;
  const uint32_t index = t->values.count;
  if (commit(t->values, state) != kScOk) return kScOutOfMemory;
  changed();
  ScValue* values = scValueRecords(&t->values);
  values[index].hashNext = kScNone;
  // At the tail, so that a lookup meets the values of one id in creation order.
  int32_t& head = t->heads[values[index].id & 0xFF];
  if (head < 0 || uint32_t(head) >= index) {
    head = int32_t(index);
    return kScOk;
  }
  uint32_t tail = uint32_t(head);
  for (uint32_t steps = 0; values[tail].hashNext < index && steps < index; ++steps)
    tail = values[tail].hashNext;
  values[tail].hashNext = index;
  return kScOk;
}

uint32_t scNewUseRecord(ScCompileState* state) {
  ScValueTables* t = current(state);
  changed();
  return t ? commit(t->uses, state) : kScOutOfMemory;
}

uint32_t scNewWebRecord(ScCompileState* state) {
  ScValueTables* t = current(state);
  return t ? commit(t->webs, state) : kScOutOfMemory;
}

uint32_t scFillUseRecord(ScValuePart* uses, ScInstruction* reader, uint32_t operand,
                         uint32_t component) {
  const uint32_t slot = uses->count;
  ScUse& u = scUseRecords(uses)[slot];
  u.instr = reader;
  u.operand = operand & 0xFF;
  u.component = uint8_t(component);
  u.nextUse = kScNone;
  u.nextWebUse = kScNone;
  return slot;
}

// ---- linking and unlinking ----

void scLinkValueToWeb(ScCompileState* state, uint32_t web, uint32_t value) {
  ScValueTables* t = current(state);
  if (!t || web >= t->webs.count || value >= t->values.count) return;
  ScValue* values = scValueRecords(&t->values);
  ScWeb& w = scWebRecords(&t->webs)[web];
  values[value].webNext = kScNone;
  values[value].web = web;
  if (w.firstValue >= t->values.count) {
    w.firstValue = value;
    return;
  }
  uint32_t tail = w.firstValue;
  for (uint32_t steps = 0; values[tail].webNext < t->values.count && steps < t->values.count;
       ++steps)
    tail = values[tail].webNext;
  if (tail != value) values[tail].webNext = value;
}

void scAppendValueUse(ScCompileState* state, uint32_t, uint32_t value, uint32_t use) {
  ScValueTables* t = current(state);
  if (!t || value >= t->values.count || use >= t->uses.count) return;
  ScUse* uses = scUseRecords(&t->uses);
  changed();
  uses[use].nextUse = kScNone;
  uint32_t* at = &scValueRecords(&t->values)[value].firstUse;
  for (uint32_t steps = 0; *at < t->uses.count && *at != use && steps < t->uses.count; ++steps)
    at = &uses[*at].nextUse;
  *at = use;
}

void scPushWebUse(ScCompileState* state, uint32_t web, uint32_t use) {
  ScValueTables* t = current(state);
  if (!t || web >= t->webs.count || use >= t->uses.count) return;
  ScWeb& w = scWebRecords(&t->webs)[web];
  scUseRecords(&t->uses)[use].nextWebUse = w.firstWebUse;
  w.firstWebUse = use;
}

uint32_t scUnlinkValueUse(ScCompileState* state, uint32_t web, uint32_t value, uint32_t use) {
  ScValueTables* t = current(state);
  if (!t || use >= t->uses.count) return 1;
  ScUse* uses = scUseRecords(&t->uses);
  const ScInstruction* reader = uses[use].instr;
  // A read index that is valid now stays valid: the use leaves its reader's
  // entries (the webs and the values it does not hold).
  ReadIndex* x = gReadIndex;
  const bool valid = x && !x->retired && x->tables && x->generation == gGeneration &&
                     x->valueCount == x->tables->values.count && x->useCount == x->tables->uses.count;
  const uint32_t removed = valid && x->tables == t && value < t->values.count
                               ? useBy(*t, scValueRecords(&t->values)[value], reader)
                               : kScNone;
  changed();
  if (value < t->values.count)
    unlinkBy(&scValueRecords(&t->values)[value].firstUse, t->uses.count, uses, reader,
             [&](uint32_t u) { return &uses[u].nextUse; });
  if (web < t->webs.count)
    unlinkBy(&scWebRecords(&t->webs)[web].firstWebUse, t->uses.count, uses, reader,
             [&](uint32_t u) { return &uses[u].nextWebUse; });
  if (valid && (x->tables != t || removed == kScNone || dropReadEntry(x, *t, value, removed)))
    x->generation = gGeneration;
  return 1;
}

void scRedirectUseRecord(ScCompileState* state, uint32_t use, ScInstruction* reader,
                         uint32_t operand, uint32_t component) {
  ScValueTables* t = current(state);
  if (!t || use >= t->uses.count) return;
  ScUse& u = scUseRecords(&t->uses)[use];
  changed();
  u.instr = reader;
  u.operand = operand & 0xFF;
  u.component = uint8_t(component);
}

void scUnlinkWebUse(ScCompileState* state, uint32_t web, const ScInstruction* instr) {
  ScValueTables* t = current(state);
  if (!t || web >= t->webs.count) return;
  ScUse* uses = scUseRecords(&t->uses);
  unlinkBy(&scWebRecords(&t->webs)[web].firstWebUse, t->uses.count, uses, instr,
           [&](uint32_t u) { return &uses[u].nextWebUse; });
}

uint32_t scAddInstructionValue(ScCompileState* state, ScInstruction* instr, ScInstruction* reader) {
  ScValueTables* t = current(state);
  if (!t || !instr) return kScNone;
  const uint32_t value = t->values.count;
  ScValue& v = scValueRecords(&t->values)[value];
  memset(&v, 0, sizeof v);
  v.id = instr->dst.reg;
  v.def = instr;
  v.web = v.hashNext = v.webNext = v.firstUse = kScNone;
  if (scNewValueRecord(state) != kScOk) return kScNone;

  const uint32_t web = t->webs.count;
  ScWeb& w = scWebRecords(&t->webs)[web];
  memset(&w, 0, sizeof w);
  w.firstValue = w.seedValue = value;
  w.seedCount = 1;
  w.firstWebUse = w.node = w.colour = kScNone;
  // A failure leaves the tables as they were.
  if (scNewWebRecord(state) != kScOk) {
    dropNewestValue(*t);
    return kScNone;
  }
  scValueRecords(&t->values)[value].web = web;

  if (reader) {
    const uint32_t use = scFillUseRecord(&t->uses, reader, 0, 0);
    if (scNewUseRecord(state) != kScOk) {
      --t->webs.count;
      dropNewestValue(*t);
      return kScNone;
    }
    scAppendValueUse(state, 0, value, use);
    scPushWebUse(state, web, use);
  }
  return web;
}
