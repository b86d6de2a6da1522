// The GLSL preprocessor, until it is built: its line maps (a set starts empty
// and hands whatever maps it holds to its release callback) and its
// identifier hash table with the hash, probing and growth its users rely on.
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

void glslpp_line_maps_init(glslpp_line_maps* set) {
  set->maps = nullptr;
  set->used = set->allocated = 0;
}

void glslpp_line_maps_free(glslpp_line_maps* set) {
  if (set->maps && set->release) set->release(set->maps);
  set->maps = nullptr;
  set->used = set->allocated = 0;
}

const glslpp_line_map* glslpp_line_maps_lookup(const glslpp_line_maps* set, uint32_t location) {
  if (!set || !set->maps) return nullptr;
  const glslpp_line_map* found = nullptr;
  for (uint32_t i = 0; i < set->used && set->maps[i].startLocation <= location; ++i)
    found = &set->maps[i];
  return found;
}

namespace {

// A block of the table's own area, chained to the previous one.
struct OwnBlock {
  OwnBlock* next;
};

void* ownAllocate(identifier_table* t, size_t size) {
  auto* b = static_cast<OwnBlock*>(compiler_xcalloc(1, sizeof(OwnBlock) + size));
  if (!b) return nullptr;
  b->next = static_cast<OwnBlock*>(t->ownArea);
  t->ownArea = b;
  return b + 1;
}

uint32_t hashOf(const char* name, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 67 + static_cast<uint8_t>(name[i]) - 113;
  return h + static_cast<uint32_t>(length);
}

// The slot of the entry with this hash and name, or the empty slot where it
// goes.
identifier_entry** probe(identifier_table* t, const char* name, size_t length, uint32_t hash) {
  const uint32_t mask = t->slotCount - 1;
  uint32_t index = hash & mask;
  const uint32_t step = ((hash * 17) & mask) | 1;
  for (;;) {
    identifier_entry* e = t->slots[index];
    if (!e) return &t->slots[index];
    if (e->hash == hash && e->length == length && memcmp(e->name, name, length) == 0)
      return &t->slots[index];
    ++t->probes;
    index = (index + step) & mask;
  }
}

bool grow(identifier_table* t) {
  const uint32_t count = t->slotCount * 2;
  auto* slots = static_cast<identifier_entry**>(compiler_xcalloc(count, sizeof(identifier_entry*)));
  if (!slots) return false;
  identifier_entry** old = t->slots;
  const uint32_t oldCount = t->slotCount;
  t->slots = slots;
  t->slotCount = count;
  for (uint32_t i = 0; i < oldCount; ++i)
    if (old[i]) *probe(t, old[i]->name, old[i]->length, old[i]->hash) = old[i];
  compiler_xfree(old);
  return true;
}

}  // namespace

identifier_table* identifier_table_create(uint32_t log2Slots) {
  auto* t = static_cast<identifier_table*>(compiler_xcalloc(1, sizeof(identifier_table)));
  if (!t) return nullptr;
  t->slotCount = uint32_t{1} << log2Slots;
  compiler_hold_block(t);
  t->slots = static_cast<identifier_entry**>(compiler_xcalloc(t->slotCount, sizeof(identifier_entry*)));
  compiler_drop_block(t);
  if (!t->slots) {
    compiler_xfree(t);
    return nullptr;
  }
  return t;
}

identifier_entry* identifier_table_lookup(identifier_table* t, const char* name, size_t length,
                                          int insert) {
  if (!t || length > UINT32_MAX) return nullptr;
  ++t->searches;
  const uint32_t hash = hashOf(name, length);
  identifier_entry** slot = probe(t, name, length, hash);
  if (*slot || !insert) return *slot;
  identifier_entry* e = t->allocateEntry
                            ? t->allocateEntry(t)
                            : static_cast<identifier_entry*>(ownAllocate(t, sizeof(identifier_entry)));
  if (!e) return nullptr;
  auto* copy = static_cast<char*>(t->allocateName ? t->allocateName(length + 1)
                                                  : ownAllocate(t, length + 1));
  if (!copy) return nullptr;
  memcpy(copy, name, length);
  copy[length] = '\0';
  e->name = copy;
  e->length = static_cast<uint32_t>(length);
  e->hash = hash;
  *slot = e;
  ++t->entryCount;
  if (uint64_t{t->entryCount} * 4 >= uint64_t{t->slotCount} * 3) grow(t);
  return e;
}

void identifier_table_statistics(const identifier_table* t) {
  if (!t) return;
  fprintf(stderr, "\nString pool\nentries\t\t%lu\n", static_cast<unsigned long>(t->entryCount));
  fprintf(stderr, "slots\t\t%lu\n", static_cast<unsigned long>(t->slotCount));
  fprintf(stderr, "searches\t%lu\nprobes\t\t%lu\n", static_cast<unsigned long>(t->searches),
          static_cast<unsigned long>(t->probes));
}

void identifier_table_destroy(identifier_table* t) {
  if (!t) return;
  for (auto* b = static_cast<OwnBlock*>(t->ownArea); b;) {
    OwnBlock* next = b->next;
    compiler_xfree(b);
    b = next;
  }
  compiler_xfree(t->slots);
  compiler_xfree(t);
}
