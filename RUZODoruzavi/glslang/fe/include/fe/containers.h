// The compiler's small containers: an ordered map with caller-supplied key
// comparison, kept as a splay tree, and a set of pointers with linear
// probing. Both take their memory from the compiler's allocators.
#pragma once

#include <cstdint>

using splay_tree_key = uintptr_t;
using splay_tree_value = uintptr_t;

struct splay_tree_node {
  splay_tree_key key;
  splay_tree_value value;
  splay_tree_node* left;
  splay_tree_node* right;
};

using splay_tree_compare_fn = int32_t (*)(splay_tree_key a, splay_tree_key b);
using splay_tree_release_key_fn = void (*)(splay_tree_key key);
using splay_tree_release_value_fn = void (*)(splay_tree_value value);
using splay_tree_allocate_fn = void* (*)(int32_t size, void* data);
using splay_tree_deallocate_fn = void (*)(void* memory, void* data);
using splay_tree_visit_fn = int32_t (*)(splay_tree_node* node, void* data);

struct splay_tree_state {
  splay_tree_node* root;
  splay_tree_compare_fn compare;
  splay_tree_release_key_fn releaseKey;      // may be null
  splay_tree_release_value_fn releaseValue;  // may be null
  splay_tree_allocate_fn allocate;
  splay_tree_deallocate_fn deallocate;
  void* allocatorData;
};

splay_tree_state* splay_tree_create(splay_tree_compare_fn compare,
                                    splay_tree_release_key_fn releaseKey,
                                    splay_tree_release_value_fn releaseValue);
// Frees every node (their keys and values through the release callbacks)
// and the tree.
void splay_tree_delete(splay_tree_state* tree);
// Inserts, or replaces the value of an equal key (the old value released).
splay_tree_node* splay_tree_put(splay_tree_state* tree, splay_tree_key key, splay_tree_value value);
splay_tree_node* splay_tree_find(splay_tree_state* tree, splay_tree_key key);
// The greatest key ordering before key / the smallest after it, or null.
splay_tree_node* splay_tree_find_before(splay_tree_state* tree, splay_tree_key key);
splay_tree_node* splay_tree_find_after(splay_tree_state* tree, splay_tree_key key);
// Ascending key order; stops at the first non-zero answer and returns it.
int32_t splay_tree_visit_all(splay_tree_state* tree, splay_tree_visit_fn visit, void* data);

struct pointer_set_table {
  uint64_t log2Slots;
  uint64_t slotCount;
  uint64_t elementCount;
  uintptr_t* slots;  // 0 for an empty slot
};

pointer_set_table* pointer_set_make();
void pointer_set_release(pointer_set_table* set);
int32_t pointer_set_has(const pointer_set_table* set, const void* pointer);
// 1 when the pointer was there already, 0 when it has been added. A null
// pointer is never a member.
int32_t pointer_set_add(pointer_set_table* set, const void* pointer);
