// The pointer set: multiplicative hashing into a power-of-two slot array,
// linear probing, and doubling before an addition once the set is more than
// a quarter full.
#include "fe/containers.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c16ull;

uint64_t homeSlot(const pointer_set_table* s, uintptr_t p) {
  return ((uint64_t{p} * kMultiplier) >> (64 - s->log2Slots)) & (s->slotCount - 1);
}

// The slot that holds p, or the empty slot where it goes.
uint64_t probe(const pointer_set_table* s, uintptr_t p) {
  uint64_t i = homeSlot(s, p);
  while (s->slots[i] != 0 && s->slots[i] != p) i = (i + 1) & (s->slotCount - 1);
  return i;
}

}  // namespace

pointer_set_table* pointer_set_make() {
  auto* s = static_cast<pointer_set_table*>(compiler_xalloc(sizeof(pointer_set_table)));
  if (!s) return nullptr;
  s->log2Slots = 8;
  s->slotCount = 256;
  s->elementCount = 0;
  compiler_hold_block(s);
  s->slots = static_cast<uintptr_t*>(compiler_xcalloc(s->slotCount, sizeof(uintptr_t)));
  compiler_drop_block(s);
  if (!s->slots) {
    compiler_xfree(s);
    return nullptr;
  }
  return s;
}

void pointer_set_release(pointer_set_table* s) {
  if (!s) return;
  compiler_xfree(s->slots);
  compiler_xfree(s);
}

int32_t pointer_set_has(const pointer_set_table* s, const void* pointer) {
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  if (!s || p == 0) return 0;
  return s->slots[probe(s, p)] == p ? 1 : 0;
}

int32_t pointer_set_add(pointer_set_table* s, const void* pointer) {
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  if (!s || p == 0) return 0;
  if (s->elementCount > s->slotCount / 4) {
    auto* slots = static_cast<uintptr_t*>(compiler_xcalloc(s->slotCount * 2, sizeof(uintptr_t)));
    if (!slots) return 0;
    uintptr_t* old = s->slots;
    const uint64_t oldCount = s->slotCount;
    s->slots = slots;
    s->slotCount *= 2;
    ++s->log2Slots;
    for (uint64_t i = 0; i < oldCount; ++i)
      if (old[i]) s->slots[probe(s, old[i])] = old[i];
    compiler_xfree(old);
  }
  const uint64_t i = probe(s, p);
  if (s->slots[i] == p) return 1;
  s->slots[i] = p;
  ++s->elementCount;
  return 0;
}
