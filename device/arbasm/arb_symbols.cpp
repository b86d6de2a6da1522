// The typed arenas of an assembly, the symbol table with its hash from
// names to symbols, the vertex and fragment bindings, the binding key of the
// constant-binding records, range expansion and the colour-output
// bookkeeping.
#include <algorithm>
#include <cstring>

#include "arbasm/arb_records.h"
#include "platform/os.h"

namespace {

// One row of the table below: behaviour flags, the log2 of the first block's capacity, and the
// size in bytes of one element. arb_init_arenas copies the row into the ArbArena of the same
// index, and arb_arena_alloc works from that copy.
struct ArenaClassInfo {
  uint32_t flags;
  uint32_t exponent;
  uint32_t elementSize;
};
// Rows are found by position, so their order has to follow the arena class numbers, and an element
// size must cover the record that callers cast the memory to. {0, 10, 48} starts with 1 << 10 =
// 1024 elements of 48 bytes.
constexpr ArenaClassInfo kArenaClasses[kArbArenaClassCount] = {
    {kArbArenaVariable, 0, 1},     {0, 10, 16}, {0, 10, 48}, {0, 10, 80}, {0, 10, 32},
    {0, 7, 16},                    {0, 7, 112}, {kArbArenaSingle, 10, 24},
    {kArbArenaSingle, 10, 8},      {0, 0, 32},  {0, 10, 24}, {0, 10, 16},
    {kArbArenaVariable, 0, 4},     {kArbArenaSingle, 4, 4},  {kArbArenaVariable, 0, 8},
    {kArbArenaContiguous, 0, 4},   {kArbArenaContiguous, 0, 8}, {kArbArenaSingle, 4, 4},
    {kArbArenaSingle, 4, 4},
};
constexpr uint32_t kBlockHeader = 16;
static_assert(sizeof(ArbArenaBlock) <= kBlockHeader);

uint8_t* blockData(ArbArenaBlock* b) { return reinterpret_cast<uint8_t*>(b) + kBlockHeader; }

// A zeroed block of `capacity` elements and the spare slot; none when its
// size does not fit the allocator's 32-bit size or memory runs out.
ArbArenaBlock* newBlock(const ArbArena& arena, uint64_t capacity) {
  // Worked in 64 bits so that a large capacity cannot wrap before the size test below. For 1024
  // elements of 48 bytes this gives 16 + 1025 * 48 = 49216.
  const uint64_t bytes = kBlockHeader + (capacity + 1) * arena.elementSize;
  if (capacity > UINT32_MAX - 1 || bytes > UINT32_MAX) return nullptr;
  auto* b = static_cast<ArbArenaBlock*>(arb_os_alloc(uint32_t(bytes)));
  if (!b) return nullptr;
  b->capacity = uint32_t(capacity);
  return b;
}

}  // namespace

// ---- arenas -------------------------------------------------------------------

bool arb_init_arenas(ArbAssembler* a) {
  a->arenas = static_cast<ArbArenaDirectory*>(arb_os_alloc(sizeof(ArbArenaDirectory)));
  if (!a->arenas) return false;
  // A failure part way frees everything through arb_free_arenas, which also walks the classes not
  // yet reached, so their newest pointers must read as null in the fresh directory.
  for (uint32_t c = 0; c < kArbArenaClassCount; ++c) {
    ArbArena& arena = a->arenas->classes[c];
    arena.flags = kArenaClasses[c].flags;
    arena.exponent = kArenaClasses[c].exponent;
    arena.elementSize = kArenaClasses[c].elementSize;
    arena.newest = newBlock(arena, uint64_t(1) << arena.exponent);
    if (!arena.newest) {
      arb_free_arenas(a);
      return false;
    }
    arena.blockCount = 1;
  }
  return true;
}

void arb_free_arenas(ArbAssembler* a) {
  if (!a->arenas) return;
  for (ArbArena& arena : a->arenas->classes) {
    for (ArbArenaBlock* b = arena.newest; b;) {
      // The link has to be read before the block that holds it is freed.
      ArbArenaBlock* next = b->next;
      osFreeMem(b);
      b = next;
    }
    arena.newest = nullptr;
  }
  osFreeMem(a->arenas);
  a->arenas = nullptr;
}

// Takes the next run of elements from the newest block, or from a larger new one when they do not
// fit. Missing arenas, an unknown class or a count of 0 give null without setting an error;
// running out of room sets kArbErrPoolFull.
void* arb_arena_alloc(ArbAssembler* a, uint32_t cls, uint32_t count) {
  if (!a->arenas || cls >= kArbArenaClassCount || count == 0) return nullptr;
  ArbArena& arena = a->arenas->classes[cls];
  ArbArenaBlock* b = arena.newest;
  // A variable-size request of n elements takes n + 1; counts stay 64-bit
  // so that no request is cut short.
  const uint64_t need = (arena.flags & kArbArenaVariable) ? uint64_t(count) + 1 : count;
  if (b->used + need <= b->capacity) {
    uint8_t* p = blockData(b) + uint64_t(b->used) * arena.elementSize;
    b->used += uint32_t(need);
    return p;
  }
  // Classes with this flag get no second block, so their elements stay in one run at fixed
  // addresses until the arenas are freed.
  if (arena.flags & kArbArenaSingle) {
    arb_set_error(a, kArbErrPoolFull);
    return nullptr;
  }
  const bool contiguous = arena.flags & kArbArenaContiguous;
  // A contiguous class must fit its old elements and the new ones in one block. The others need
  // room for the request alone, and what is left of the old block goes unused.
  const uint64_t wanted = contiguous ? b->used + need : need;
  // Grows by at least one doubling. From exponent 0, a request that needs 5 slots passes 2 and 4
  // and stops at 8. The limit of 40 merely ends the loop, as newBlock turns such sizes down.
  uint32_t exponent = arena.exponent + 1;
  while (exponent < 40 && (uint64_t(1) << exponent) < wanted) ++exponent;
  ArbArenaBlock* fresh = newBlock(arena, uint64_t(1) << exponent);
  if (!fresh) {
    arb_set_error(a, kArbErrPoolFull);
    return nullptr;
  }
  if (contiguous && b->used) {
    // Earlier pointers into a contiguous class still address the old block, which stays allocated.
    // This copy is what arb_arena_contents returns from now on, so later writes through an old
    // pointer do not show up there.
    std::memcpy(blockData(fresh), blockData(b), uint64_t(b->used) * arena.elementSize);
    fresh->used = b->used;
  }
  fresh->next = b;
  arena.newest = fresh;
  arena.exponent = exponent;
  ++arena.blockCount;
  uint8_t* p = blockData(fresh) + uint64_t(fresh->used) * arena.elementSize;
  fresh->used += uint32_t(need);
  return p;
}

// Gives the newest block alone, which is the full contents only for a class that keeps its
// elements in one block. The count is of slots used, including the extra slot of each
// variable-size request.
void* arb_arena_contents(ArbAssembler* a, uint32_t cls, uint32_t* count) {
  *count = 0;
  if (!a->arenas || cls >= kArbArenaClassCount) return nullptr;
  ArbArenaBlock* b = a->arenas->classes[cls].newest;
  *count = b->used;
  return blockData(b);
}

char* arb_arena_string(ArbAssembler* a, const char* text, uint32_t length) {
  auto* s = static_cast<char*>(arb_arena_alloc(a, kArbArenaBytes, length + 1));
  if (!s) return nullptr;
  if (length) std::memcpy(s, text, length);
  s[length] = 0;
  return s;
}

// ---- the symbol table ------------------------------------------------------------

uint32_t arb_name_hash(const char* name, uint32_t log2) {
  // h = ((h + c) >> (L - 3)) + 8 (h + c) + c over signed bytes, in wrapping
  // 64-bit two's complement with an arithmetic shift.
  const uint32_t shift = log2 - 3;
  // With log2 = 11 the shift is 8, and "a" (97) gives 0 + 776 + 97 = 873. For "ab" the second step
  // has t = 873 + 98 = 971, so h = 3 + 7768 + 98 = 7869, whose low 11 bits are 1725.
  uint64_t h = 0;
  for (const char* p = name; *p; ++p) {
    const uint64_t c = uint64_t(int64_t(static_cast<signed char>(*p)));
    const uint64_t t = h + c;
    uint64_t shifted = t >> shift;
    // The unsigned shift brings in zeros. For a negative t the vacated top bits are set to ones
    // here, which makes the shift arithmetic; a shift of 8 fills the top byte.
    if (shift && (t >> 63)) shifted |= ~(~uint64_t(0) >> shift);
    h = shifted + 8 * t + c;
  }
  return uint32_t(h & ((uint64_t(1) << log2) - 1));
}

namespace {

// The slot holding the name, or the empty slot where it goes.
uint32_t probe(const ArbSymbolTable* t, const char* name) {
  uint32_t i = arb_name_hash(name, t->log2) & t->mask;
  // Linear probing: a collision moves on to the next slot and a null name ends the search.
  // Emptying a slot in the middle of a run would therefore hide the names behind it.
  for (uint32_t steps = 0; steps <= t->slotCount; ++steps, ++i) {
    if (i == t->slotCount) i = 0;  // the sentinel: go on at slot 0
    const ArbHashSlot& s = t->slots[i];
    if (!s.name || std::strcmp(s.name, name) == 0) return i;
  }
  return t->slotCount;  // not reached: the load stays at or below one half
}

// Doubles the table and enters the names again. Nothing in the table changes until the allocation
// has succeeded, so on failure the old slots remain in use.
bool grow(ArbSymbolTable* t) {
  const uint64_t slots = uint64_t(t->slotCount) * 2;
  const uint64_t bytes = (slots + 1) * sizeof(ArbHashSlot);
  if (bytes > UINT32_MAX) return false;
  auto* fresh = static_cast<ArbHashSlot*>(arb_sized_alloc(uint32_t(bytes)));
  if (!fresh) return false;
  std::memset(fresh, 0, size_t(bytes));
  ArbHashSlot* old = t->slots;
  const uint32_t oldCount = t->slotCount;
  // Slots, size, log2 and mask must all be in place before the loop below, because probe reads
  // them from the table and a name's slot depends on log2.
  t->slots = fresh;
  t->slotCount = uint32_t(slots);
  t->capacity *= 2;
  t->log2 += 1;
  t->mask = t->mask * 2 + 1;
  for (uint32_t i = 0; i <= oldCount; ++i)
    if (old[i].name) t->slots[probe(t, old[i].name)] = old[i];
  arb_sized_free(old);
  return true;
}

}  // namespace

// Adds a name or, when it is already there, points it at the given symbol and leaves the entry
// count alone. The table keeps the name pointer without copying the text, so the text must live as
// long as the table.
const char* arb_hash_insert(ArbSymbolTable* t, const char* name, ArbSymbol* symbol) {
  if (t->entries > t->capacity && !grow(t)) return "no room";
  const uint32_t i = probe(t, name);
  if (i >= t->slotCount) return "no room";
  if (!t->slots[i].name) {
    t->slots[i].name = name;
    ++t->entries;
  }
  t->slots[i].symbol = symbol;
  return "";
}

bool arb_symbol_table_init(ArbAssembler* a) {
  auto* t = static_cast<ArbSymbolTable*>(arb_os_alloc(sizeof(ArbSymbolTable)));
  if (!t) return false;
  t->slots = static_cast<ArbHashSlot*>(arb_sized_alloc((kArbHashInitialSlots + 1) * sizeof(ArbHashSlot)));
  if (!t->slots) {
    osFreeMem(t);
    return false;
  }
  t->slotCount = kArbHashInitialSlots;
  t->mask = kArbHashInitialSlots - 1;
  // Written as a literal, so it must change together with the initial slot count: log2 11 belongs
  // to 2048 slots, and the mask works only for a power of two.
  t->log2 = 11;
  t->capacity = kArbHashInitialSlots / 2;
  a->symbols = t;
  return true;
}

// Frees the slots and the table itself. Symbols and their names belong to the arenas and go with
// arb_free_arenas.
void arb_symbol_table_free(ArbAssembler* a) {
  if (!a->symbols) return;
  arb_sized_free(a->symbols->slots);
  osFreeMem(a->symbols);
  a->symbols = nullptr;
}

// Makes a symbol under its own copy of the name, enters it in the hash and appends it to the list
// in creation order. It does not look for an existing one: a repeated name leads the hash to the
// newest symbol while the older ones stay in the list.
ArbSymbol* arb_symbol_create(ArbAssembler* a, const char* name) {
  char* copy = arb_arena_string(a, name, uint32_t(std::strlen(name)));
  auto* s = static_cast<ArbSymbol*>(arb_arena_alloc(a, kArbArenaSymbols));
  if (!copy || !s) return nullptr;
  s->name = copy;
  if (*arb_hash_insert(a->symbols, copy, s)) {
    arb_set_error(a, kArbErrPoolFull);
    return nullptr;
  }
  ArbSymbolTable* t = a->symbols;
  s->prev = t->last;
  if (t->last)
    t->last->next = s;
  else
    t->first = s;
  t->last = s;
  return s;
}

ArbSymbol* arb_symbol_lookup(ArbAssembler* a, const char* name) {
  const ArbSymbolTable* t = a->symbols;
  const uint32_t i = probe(t, name);
  // probe returns slotCount when it gives up, and that case must be ruled out before the slot is
  // read.
  return i < t->slotCount && t->slots[i].name ? t->slots[i].symbol : nullptr;
}

ArbSymbol* arb_symbol_get_or_create(ArbAssembler* a, const char* name) {
  ArbSymbol* s = arb_symbol_lookup(a, name);
  return s ? s : arb_symbol_create(a, name);
}

ArbSymbol* arb_symbol_resolve(ArbSymbol* s) {
  // A chain of aliases ends at its first non-alias; a cycle (which no
  // declaration can make) ends after as many steps as a table can hold.
  for (uint32_t steps = 0; s && s->kind == kArbSymAlias && s->alias && steps < (1u << 20); ++steps)
    s = s->alias;
  return s;
}

uintptr_t arb_symbol_get(ArbSymbol* s, uint32_t selector) {
  switch (selector) {
    case kArbSymKind: return s->kind;
    // Widening through intptr_t keeps the sign, so a regType of -1 is still -1 once the caller
    // casts the result back to a signed type.
    case kArbSymRegType: return uintptr_t(intptr_t(s->regType));
    case kArbSymReg: return s->reg;
    case kArbSymElements: return reinterpret_cast<uintptr_t>(s->elements);
    case kArbSymElementCount: return s->elementCount;
    case kArbSymAliasTarget: return reinterpret_cast<uintptr_t>(s->alias);
    case kArbSymBinding: return reinterpret_cast<uintptr_t>(s->binding);
    default: return 0;
  }
}

namespace {

bool allocElementTable(ArbAssembler* a, ArbSymbol* s, uint32_t count) {
  // Asks for at least one entry, as arb_arena_alloc returns null for a count of 0 and an empty
  // list would then look like a failure.
  s->elementTable = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaElementTables, count ? count : 1));
  return s->elementTable != nullptr;
}

}  // namespace

bool arb_symbol_set(ArbAssembler* a, ArbSymbol* s, uint32_t selector, uintptr_t value) {
  switch (selector) {
    case kArbSymKind:
      s->kind = uint32_t(value);
      // In a fragment program a temporary or sampler gets its one-entry table as soon as its kind
      // is set, so kArbSymUseElement can count uses of element 0 from then on.
      if (a->kind == kArbKindFragment && (value == kArbSymTemporary || value == kArbSymSampler)) {
        s->elementCount = 1;
        return allocElementTable(a, s, 1);
      }
      return true;
    case kArbSymRegType: s->regType = int32_t(value); return true;
    case kArbSymReg: s->reg = uint32_t(value); return true;
    case kArbSymElements: s->elements = reinterpret_cast<ArbParamElement*>(value); return true;
    case kArbSymElementCount: s->elementCount = uint32_t(value); return true;
    case kArbSymAliasTarget: s->alias = reinterpret_cast<ArbSymbol*>(value); return true;
    case kArbSymBinding: s->binding = reinterpret_cast<ArbBinding*>(value); return true;
    case kArbSymUseElement:
      if (!s->elementTable || value >= s->elementCount) return false;
      // An entry is two words, the second being the use count: element 2 is counted in word 5.
      ++s->elementTable[2 * value + 1];
      return true;
    default: return false;
  }
}

bool arb_symbol_set_elements(ArbAssembler* a, ArbSymbol* s, ArbParamElement* list) {
  uint32_t count = 0;
  for (ArbParamElement* e = list; e; e = e->next, ++count) e->owner = s;
  s->elements = list;
  s->elementCount = count;
  return allocElementTable(a, s, count);
}

// ---- vertex bindings --------------------------------------------------------------

ArbBinding* arb_binding_new(ArbAssembler* a, uint32_t kind, uint32_t index, uint32_t count) {
  auto* b = static_cast<ArbBinding*>(arb_arena_alloc(a, kArbArenaBindings));
  if (!b) return nullptr;
  b->kind = kind;
  b->index = index;
  b->count = count;
  return b;
}

namespace {
// Parameters get a word for each element, the other kinds a single one. The mask removes the flag
// bits first, so a bracketed array of 12 still gets 12 words.
uint32_t elementWords(const ArbBinding* b) {
  const uint32_t n = b->count & kArbBindingCountMask;
  return b->kind == kArbSymParameter && n ? n : 1;
}
}  // namespace

bool arb_binding_alloc_elements(ArbAssembler* a, ArbBinding* b) {
  if (b->elements) return true;
  b->elements = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaWords, elementWords(b)));
  return b->elements != nullptr;
}

uint32_t arb_binding_element_count(const ArbBinding* b) { return b->count & kArbBindingCountMask; }
bool arb_binding_is_relative(const ArbBinding* b) { return b->count & kArbBindingRelative; }

// With a relative index the element is not known until the program runs, so every element counts
// as used. Otherwise a missing word array or an index out of range counts as unused.
bool arb_binding_element_used(const ArbBinding* b, uint32_t n) {
  if (arb_binding_is_relative(b)) return true;
  return b->elements && n < elementWords(b) && b->elements[n] != 0;
}

void arb_binding_mark_element(ArbBinding* b, uint32_t n) {
  if (b->elements && n < elementWords(b)) b->elements[n] = 1;
}

// Builds a name from index and kind, such as 0000001Av for attribute 26. The same pair gives the
// same name, so a lookup can find the symbol made earlier.
char* arb_binding_name(ArbAssembler* a, uint32_t index, uint32_t kind) {
  char name[10];
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 8; ++i) name[i] = kHex[index >> (28 - 4 * i) & 0xF];
  switch (kind) {
    case kArbSymAttribute: name[8] = 'v'; break;
    case kArbSymParameter: name[8] = 'p'; break;
    case kArbSymTemporary: name[8] = 't'; break;
    case kArbSymOutput: name[8] = 'r'; break;
    case kArbSymAddress: name[8] = 'a'; break;
    default: name[8] = 'n'; break;
  }
  name[9] = 0;
  return arb_arena_string(a, name, 9);
}

ArbStateBinding* arb_state_binding_new(ArbAssembler* a) {
  auto* s = static_cast<ArbStateBinding*>(arb_arena_alloc(a, kArbArenaStateBindings));
  if (!s) return nullptr;
  ArbParserState& ps = a->parse->parser;
  // The new record goes to the end of the list; starting at the current record merely shortens the
  // walk. Order matters because bindings refer to records by list position.
  if (ps.currentState) {
    ArbStateBinding* last = ps.currentState;
    while (last->next) last = last->next;
    last->next = s;
  } else if (ps.firstState) {
    ArbStateBinding* last = ps.firstState;
    while (last->next) last = last->next;
    last->next = s;
  } else {
    ps.firstState = s;
  }
  ps.currentState = s;
  ++ps.stateCount;
  return s;
}

// Counts from 0 along the list and gives -1 for a record that is not in it. arb_state_binding_at
// is the reverse and returns null past the end.
int32_t arb_state_binding_position(ArbAssembler* a, const ArbStateBinding* s) {
  int32_t n = 0;
  for (const ArbStateBinding* r = a->parse->parser.firstState; r; r = r->next, ++n)
    if (r == s) return n;
  return -1;
}

ArbStateBinding* arb_state_binding_at(ArbAssembler* a, uint32_t position) {
  ArbStateBinding* r = a->parse->parser.firstState;
  for (uint32_t n = 0; r && n < position; ++n) r = r->next;
  return r;
}

// ---- fragment chains and the binding key ----------------------------------------------

ArbBindingElement* arb_chain_element(ArbAssembler* a, uint32_t code, ArbBindingElement* next) {
  auto* e = static_cast<ArbBindingElement*>(arb_arena_alloc(a, kArbArenaChainElements));
  if (!e) return nullptr;
  e->code = code;
  e->next = next;
  return e;
}

// Part 0 overwrites the whole word, so it has to be set before parts 1 to 3, which replace one
// byte each. Setting 3 in part 0, 4 in part 2 and 7 in part 3 gives 0x07040003.
void arb_element_value_set(uint32_t* value, uint32_t part, uint32_t byte) {
  if (part == 0) {
    *value = byte & 0xFF;
  } else if (part <= 3) {
    const uint32_t shift = 8 * part;
    *value = (*value & ~(0xFFu << shift)) | (byte & 0xFF) << shift;
  }
}

namespace {
constexpr uint32_t kLevelShift[5] = {0, 4, 12, 20, 28};
constexpr uint32_t kLevelMask[5] = {0xF, 0xFF, 0xFF, 0xFF, 0xF};
uint32_t valueForm(uint32_t v) { return v & 0xFF; }
uint32_t valueLower(uint32_t v) { return v >> 16 & 0xFF; }
uint32_t valueUpper(uint32_t v) { return v >> 24 & 0xFF; }
}  // namespace

bool arb_pack_binding_key(ArbAssembler* a, const ArbBindingElement* chain, ArbConstantRecord* out) {
  uint32_t levels = 0;
  // The depth is checked in full before anything is written, so a chain that is too long leaves
  // the record as it was.
  for (const ArbBindingElement* e = chain; e; e = e->next)
    if (++levels > 5) return false;
  // The record keeps its register; key, values and count are rewritten.
  out->key = 0;
  out->count = 1;
  std::memset(out->values, 0, sizeof out->values);
  uint32_t level = 0;
  for (const ArbBindingElement* e = chain; e; e = e->next, ++level) {
    // The levels take 4, 8, 8, 8 and 4 bits. Codes 1, 2 and 3 pack to 1 | 2 << 4 | 3 << 12 =
    // 0x3021.
    out->key |= (e->code & kLevelMask[level]) << kLevelShift[level];
    if (level == 0) continue;
    out->values[level - 1] = e->value;
    if (valueForm(e->value) == arbkey::kRangeForm && valueUpper(e->value) >= valueLower(e->value)) {
      // A range from 4 to 7 has extra = 3 and a count of 4. Only the extra is added to the
      // program's total, because arb_constant_record_new has already counted one register.
      const uint32_t extra = valueUpper(e->value) - valueLower(e->value);
      if (a) a->program->constantRegisters += extra;
      out->count = uint16_t(extra + 1);
    }
  }
  return true;
}

ArbConstantRecord* arb_constant_record_new(ArbAssembler* a) {
  auto* r = static_cast<ArbConstantRecord*>(arb_arena_alloc(a, kArbArenaConstants));
  if (!r) return nullptr;
  ArbProgramRecord* p = a->program;
  if (!p->constants) p->constants = r;
  ++p->constantCount;
  // The record starts at the next free register. arb_pack_binding_key adds its range to the total,
  // so that call must come before the next record is made: after a range of 4 at register 0, the
  // next record starts at 4.
  r->reg = uint16_t(p->constantRegisters);
  r->count = 1;
  ++p->constantRegisters;
  return r;
}

uint32_t* arb_attribute_word_new(ArbAssembler* a) {
  auto* w = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaAttributes));
  if (!w) return nullptr;
  ArbProgramRecord* p = a->program;
  if (!p->attributes) p->attributes = w;
  ++p->attributeCount;
  return w;
}

namespace {

// Copies a chain in order, giving the ranged element, known by its address, a single index
// instead. failed tells a shortage apart from an empty chain, since both return null.
ArbBindingElement* copyChain(ArbAssembler* a, const ArbBindingElement* chain,
                             const ArbBindingElement* ranged, uint32_t index,
                             bool* failed) {
  ArbBindingElement* head = nullptr;
  ArbBindingElement** tail = &head;
  for (const ArbBindingElement* e = chain; e; e = e->next) {
    ArbBindingElement* c = arb_chain_element(a, e->code, nullptr);
    if (!c) {
      *failed = true;
      return nullptr;
    }
    c->value = e == ranged ? (arbkey::kSingle | index << 8) : e->value;
    *tail = c;
    tail = &c->next;
  }
  return head;
}

}  // namespace

bool arb_expand_range_binding(ArbAssembler* a, ArbParamElement* first, ArbBindingElement* chain) {
  first->form = 1;
  first->chain = chain;
  ArbBindingElement* ranged = nullptr;
  for (ArbBindingElement* e = chain; e; e = e->next)
    if (valueForm(e->value) == arbkey::kRangeForm) {
      ranged = e;
      break;
    }
  if (!ranged) return true;
  const uint32_t lower = valueLower(ranged->value), upper = valueUpper(ranged->value);
  bool failed = false;
  ArbParamElement* at = first;
  // For a range from 4 to 7 this links elements for 5, 6 and 7 behind first, in ascending order
  // and ahead of whatever followed it. first shares the original chain, which becomes the single
  // index 4 at the end.
  for (uint32_t i = lower + 1; i <= upper; ++i) {
    auto* e = static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements));
    ArbBindingElement* copy = e ? copyChain(a, chain, ranged, i, &failed) : nullptr;
    if (!e || failed) return false;
    e->form = 1;
    e->chain = copy;
    e->owner = first->owner;
    e->next = at->next;
    at->next = e;
    at = e;
  }
  ranged->value = arbkey::kSingle | lower << 8;
  return true;
}

// ---- colour outputs -------------------------------------------------------------------

namespace {
// The colour number of a result.color chain: the index byte of its L2 value.
uint32_t colorOf(const ArbBindingElement* chain) {
  if (!chain || !chain->next) return 0;
  return chain->next->value >> 8 & 0xFF;
}
}  // namespace

void arb_register_color_output(ArbAssembler* a, const ArbBindingElement* chain, ArbSymbol* s) {
  const uint32_t n = colorOf(chain);
  if (n < 8) a->program->colorOutput[n] = s;
}

ArbSymbol* arb_registered_color_output(ArbAssembler* a, uint32_t n) {
  return n < 8 ? a->program->colorOutput[n] : nullptr;
}

ArbSymbol* arb_output_symbol_for_color(ArbAssembler* a, ArbBindingElement* chain) {
  // Each of these symbols has the same name, so the hash leads to the latest one; the others are
  // found by colour number through arb_registered_color_output.
  ArbSymbol* s = arb_symbol_create(a, "OUTPUT");
  auto* e = static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements));
  if (!s || !e) return nullptr;
  s->kind = kArbSymOutput;
  e->form = 1;
  e->chain = chain;
  if (!arb_symbol_set_elements(a, s, e)) return nullptr;
  arb_register_color_output(a, chain, s);
  return s;
}

void arb_note_full_color_write(ArbAssembler* a, ArbSymbol* s) {
  ArbProgramRecord* p = a->program;
  // A colour without a symbol holds null, so a null s must be kept from matching it. The loop runs
  // through all eight because one symbol may be registered under several numbers.
  for (uint32_t n = 0; n < 8; ++n)
    if (s && p->colorOutput[n] == s) {
      p->colorMask[n] = 15;
      p->colorWritten = 1;
    }
}

void arb_note_partial_color_write(ArbAssembler* a, ArbSymbol* s, uint32_t mask) {
  // Full masks are the business of arb_note_full_color_write. Partial masks add up: from 0, writes
  // with masks 3 and 4 leave 7.
  if (mask == 15) return;
  ArbProgramRecord* p = a->program;
  for (uint32_t n = 0; n < 8; ++n)
    if (s && p->colorOutput[n] == s) {
      p->maskedColorWrite[n] = s;
      p->colorMask[n] |= mask & 15;
      p->maskedWrite = 1;
    }
}
