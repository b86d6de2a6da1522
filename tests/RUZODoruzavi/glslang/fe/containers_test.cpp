// The splay tree and the pointer set: the edge cases of put, find, the
// neighbour searches and the visit, seeded random sequences against std::map
// and std::set, and the set's growth.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "fe/containers.h"
#include "fe_fixture.h"

namespace qmtest {
namespace {

// Compares explicitly instead of returning a difference, which could take the wrong sign once cut
// to int32_t: 3000000000 - 0 would come out negative and misorder the tree.
int32_t compareKeys(splay_tree_key a, splay_tree_key b) { return a < b ? -1 : a > b ? 1 : 0; }

// The release callback receives only the value and no context pointer, so it records into a
// global. A test clears it before counting on its contents.
std::vector<splay_tree_value> g_released;
void recordRelease(splay_tree_value v) { g_released.push_back(v); }

// The visit passes its data pointer through to this callback, here the vector to fill. Returning 0
// keeps the visit going.
int32_t collect(splay_tree_node* n, void* data) {
  static_cast<std::vector<splay_tree_key>*>(data)->push_back(n->key);
  return 0;
}

using SplayTree = FeTest;

TEST_F(SplayTree, PutFindAndNeighbours) {
  g_released.clear();
  splay_tree_state* t = splay_tree_create(compareKeys, nullptr, recordRelease);
  ASSERT_NE(t, nullptr);
  std::vector<splay_tree_key> none;
  EXPECT_EQ(splay_tree_visit_all(t, collect, &none), 0);
  EXPECT_TRUE(none.empty()) << "an empty tree calls nothing";
  EXPECT_EQ(splay_tree_find(t, 5), nullptr);
  EXPECT_EQ(splay_tree_find_before(t, 5), nullptr);

  for (splay_tree_key k : {50, 20, 80, 10, 30, 70, 90}) splay_tree_put(t, k, k * 10);
  splay_tree_node* n = splay_tree_find(t, 30);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, 300u);
  EXPECT_EQ(t->root, n) << "a search splays the key to the root";
  // Putting a present key replaces only the value.
  EXPECT_EQ(splay_tree_put(t, 30, 7), n);
  EXPECT_EQ(n->value, 7u);
  EXPECT_EQ(g_released, (std::vector<splay_tree_value>{300}));

  // Both neighbour searches are strict and do not need the key to be present: 30 gives 20 and 50
  // rather than itself, and the absent 35 gives 30 and 50. Keys 5 and 95 lie outside the range on
  // either side.
  struct {
    splay_tree_key key;
    long before, after;  // -1: none
  } const rows[] = {
      {5, -1, 10}, {10, -1, 20}, {30, 20, 50}, {35, 30, 50}, {90, 80, -1}, {95, 90, -1},
  };
  for (auto& r : rows) {
    splay_tree_node* b = splay_tree_find_before(t, r.key);
    splay_tree_node* a = splay_tree_find_after(t, r.key);
    EXPECT_EQ(b ? long(b->key) : -1, r.before) << r.key;
    EXPECT_EQ(a ? long(a->key) : -1, r.after) << r.key;
  }
  std::vector<splay_tree_key> keys;
  EXPECT_EQ(splay_tree_visit_all(t, collect, &keys), 0);
  EXPECT_EQ(keys, (std::vector<splay_tree_key>{10, 20, 30, 50, 70, 80, 90}));
  // The visit stops at the first non-zero answer and returns it.
  int visited = 0;
  EXPECT_EQ(splay_tree_visit_all(
                t,
                [](splay_tree_node* node, void* d) -> int32_t {
                  ++*static_cast<int*>(d);
                  return node->key == 50 ? -9 : 0;
                },
                &visited),
            -9);
  // In key order the visit calls 10, 20, 30 and 50, then stops, so 70, 80 and 90 are not reached.
  EXPECT_EQ(visited, 4);
  // Drops the 300 recorded by the replacement, so the count that follows covers only the values of
  // the seven remaining nodes.
  g_released.clear();
  splay_tree_delete(t);
  EXPECT_EQ(g_released.size(), 7u);
}

TEST_F(SplayTree, SeededSequencesAgreeWithAnOrderedMap) {
  for (uint32_t seed : {1u, 9u, 1234u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    splay_tree_state* t = splay_tree_create(compareKeys, nullptr, nullptr);
    std::map<splay_tree_key, splay_tree_value> model;
    for (int step = 0; step < 5000; ++step) {
      // With 700 possible keys and 5000 steps, both present and absent keys turn up often, and
      // many insertions replace an existing value.
      const splay_tree_key k = rng() % 700;
      switch (rng() % 4) {
        case 0:
        case 1: {
          const splay_tree_value v = rng();
          splay_tree_put(t, k, v);
          model[k] = v;
          break;
        }
        case 2: {
          splay_tree_node* n = splay_tree_find(t, k);
          auto it = model.find(k);
          ASSERT_EQ(n != nullptr, it != model.end());
          if (n) {
            ASSERT_EQ(n->value, it->second);
          }
          break;
        }
        default: {
          splay_tree_node* b = splay_tree_find_before(t, k);
          // lower_bound gives the first key not below k, so the entry before it is the largest key
          // strictly below k. At the beginning of the map there is none, and the tree must return
          // null.
          auto lower = model.lower_bound(k);
          if (lower == model.begin())
            ASSERT_EQ(b, nullptr);
          else
            ASSERT_EQ(b ? b->key : ~0ul, std::prev(lower)->first);
          splay_tree_node* a = splay_tree_find_after(t, k);
          // upper_bound already skips k itself, so it names the strict successor directly. The
          // value ~0ul stands for a null node: keys stay below 700, so a missing node fails the
          // comparison instead of being dereferenced.
          auto upper = model.upper_bound(k);
          if (upper == model.end())
            ASSERT_EQ(a, nullptr);
          else
            ASSERT_EQ(a ? a->key : ~0ul, upper->first);
        }
      }
    }
    std::vector<splay_tree_key> keys, expected;
    splay_tree_visit_all(t, collect, &keys);
    for (auto& [k, v] : model) expected.push_back(k);
    // The visit must yield the keys in ascending order without gaps or duplicates, just as the map
    // iterates.
    EXPECT_EQ(keys, expected);
    splay_tree_delete(t);
  }
  // Ascending insertions make a chain; the walk and the release of 100,000
  // nodes need no deep recursion.
  splay_tree_state* chain = splay_tree_create(compareKeys, nullptr, nullptr);
  // Each new key is larger than all before it and ends up above them, so the tree becomes one long
  // left chain. A recursive walk would need a stack frame for each of the 100,000 levels.
  for (splay_tree_key k = 0; k < 100000; ++k) splay_tree_put(chain, k, k);
  std::vector<splay_tree_key> keys;
  splay_tree_visit_all(chain, collect, &keys);
  EXPECT_EQ(keys.size(), 100000u);
  EXPECT_EQ(keys.back(), 99999u);
  splay_tree_delete(chain);
}

using PointerSet = FeTest;

TEST_F(PointerSet, GrowsBeforeAnAdditionPastAQuarter) {
  pointer_set_table* s = pointer_set_make();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->slotCount, 256u);
  std::vector<int> objects(200);
  EXPECT_EQ(pointer_set_has(s, &objects[0]), 0);
  // The size check happens before the addition. With 64 members, 64 * 4 equals 256 and does not
  // exceed it, so the 65th still goes into the old table. The next call finds 65 * 4 = 260 and
  // doubles the slots.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(pointer_set_add(s, &objects[size_t(i)]), 0);
  EXPECT_EQ(s->slotCount, 256u) << "65 pointers in 256 slots";
  EXPECT_EQ(s->log2Slots, 8u);
  EXPECT_EQ(pointer_set_add(s, &objects[3]), 1) << "already there";
  EXPECT_EQ(s->slotCount, 512u) << "the growth runs before looking, even for a member";
  EXPECT_EQ(s->log2Slots, 9u);
  // Every member must still be found after the move to the larger table.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(pointer_set_has(s, &objects[size_t(i)]), 1);
  EXPECT_EQ(pointer_set_has(s, &objects[100]), 0);
  // Adding null returns 0, the same answer as for a new pointer, yet nothing is stored.
  EXPECT_EQ(pointer_set_add(s, nullptr), 0);
  EXPECT_EQ(pointer_set_has(s, nullptr), 0) << "null is never a member";
  pointer_set_release(s);
}

TEST_F(PointerSet, SeededSequencesAgreeWithASet) {
  std::mt19937 rng(5);
  pointer_set_table* s = pointer_set_make();
  std::set<uintptr_t> model;
  for (int step = 0; step < 20000; ++step) {
    // Made-up addresses from 16 to 80000 in steps of 16; they serve only as keys and are not
    // dereferenced. The + 1 keeps null out, since the set would not store it and the model would.
    const uintptr_t p = (rng() % 5000 + 1) * 16;
    if (rng() % 2) {
      // The answer tells whether the pointer was there before the call, so the model is consulted
      // first and updated afterwards.
      ASSERT_EQ(pointer_set_add(s, reinterpret_cast<void*>(p)), model.count(p) ? 1 : 0);
      model.insert(p);
    } else {
      ASSERT_EQ(pointer_set_has(s, reinterpret_cast<void*>(p)), model.count(p) ? 1 : 0);
    }
  }
  EXPECT_EQ(s->elementCount, model.size());
  // The slack of 4 is the one element added after the size check passes: 65 members in 256 slots
  // give 260, exactly 256 + 4.
  EXPECT_LE(s->elementCount * 4, s->slotCount + 4);
  pointer_set_release(s);
}

}  // namespace
}  // namespace qmtest
