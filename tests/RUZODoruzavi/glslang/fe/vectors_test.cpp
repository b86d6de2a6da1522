// The allocators' zero-size rules and size checks, the vectors' growth rule,
// their element operations and precondition reports, the identifier pool and
// the pooled strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fe/preprocessor.h"
#include "fe/tree.h"
#include "fe/vec.h"
#include "fe_fixture.h"

namespace qmtest {
namespace {

using Allocators = FeTest;

// A size of zero still yields a real block of at least one byte, so a caller may write to it and
// must free it. That holds for a fresh block, a cleared block and a block resized to zero.
TEST_F(Allocators, ZeroSizesBecomeOneByteAndOversizedCountsFail) {
  auto* one = static_cast<uint8_t*>(compiler_xalloc(0));
  ASSERT_NE(one, nullptr);
  one[0] = 1;
  compiler_xfree(one);
  // Zero items of eight bytes multiply to zero, yet the one byte given is still cleared.
  auto* zero = static_cast<uint8_t*>(compiler_xcalloc(0, 8));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero[0], 0);
  // Resizing to zero does not act as a free: the pointer that comes back is owned and is released
  // two lines on.
  zero = static_cast<uint8_t*>(compiler_xrealloc(zero, 0));
  ASSERT_NE(zero, nullptr);
  compiler_xfree(zero);
  auto* fresh = static_cast<char*>(compiler_xrealloc(nullptr, 6));
  ASSERT_NE(fresh, nullptr);
  compiler_xfree(fresh);
  char* copy = compiler_xstrdup("copy me");
  EXPECT_STREQ(copy, "copy me");
  compiler_xfree(copy);

  testing::internal::CaptureStderr();
  // This call runs outside escapable, so the report is printed and the allocator returns null. The
  // same failure inside escapable leaves the lambda early, which is why completed is false below.
  // Both products pass 64 bits, the second being 2 to the 80th, and both are reported as the
  // largest 64-bit number rather than as the wrapped product.
  EXPECT_EQ(compiler_xcalloc(SIZE_MAX / 2, 4), nullptr) << "count times size wraps";
  bool completed = escapable([] { compiler_xcalloc(uint64_t{1} << 40, uint64_t{1} << 40); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_EQ(err,
            "\nout of memory allocating 18446744073709551615 bytes\n"
            "\nout of memory allocating 18446744073709551615 bytes\n");
}

using Vectors = FeTest;

// Makes a vector in a chosen state without going through the growth rule under test. The block is
// the header followed by capacity slots of eight bytes; the slots are left unset, so the caller
// fills the first count of them before reading any.
vec_header* heapVector(uint32_t count, uint32_t capacity) {
  auto* v = static_cast<vec_header*>(compiler_xalloc(sizeof(vec_header) + capacity * 8u));
  v->count = count;
  v->capacity = capacity;
  return v;
}

// Unless the reserve is exact, null grows to at least 4, a capacity below 16 doubles, and one of
// 16 or more grows by half, rounded down. The result is raised to count plus n if that is larger:
// 2 of 2 with n 10 doubles to 4 but needs 12. An exact reserve takes count plus n as it is, so 20
// of 20 with n 1 gives 21, not 30.
TEST_F(Vectors, ReserveFollowsTheGrowthRule) {
  EXPECT_EQ(vec_heap_ptr_reserve(nullptr, 0), nullptr) << "no vector is made for nothing";
  struct {
    uint32_t count, capacity;  // capacity 0 with count 0: the null vector
    int32_t n;
    bool exact;
    uint32_t grown;
  } const rows[] = {
      {0, 0, 1, false, 4},  {0, 0, 1, true, 1},   {0, 0, 9, false, 9},  {16, 16, 1, false, 24},
      {15, 15, 1, false, 30}, {2, 2, 10, false, 12}, {3, 4, 5, false, 8}, {3, 4, 5, true, 8},
      {20, 20, 1, true, 21},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.count << "/" << r.capacity << " n " << r.n);
    // A null vector is a starting state of its own, told apart from an empty one by capacity 0 in
    // the row.
    vec_header* v = r.capacity ? heapVector(r.count, r.capacity) : nullptr;
    if (v)
      for (uint32_t i = 0; i < r.count; ++i) vec_heap_ptr_slots(static_cast<vec_heap_ptr*>(v))[i] =
          reinterpret_cast<void*>(uintptr_t{i} + 1);
    // From here on only g is read and freed, because a reserve may move the block and v may no
    // longer point at it. The slots were filled with i + 1, so an element lost or shifted in the
    // move shows up, and slot 0 does not hold null.
    vec_header* g = r.exact ? vec_heap_obj_reserve_exact(v, r.n, sizeof(vec_header), 8)
                            : vec_heap_obj_reserve(v, r.n, sizeof(vec_header), 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->capacity, r.grown);
    EXPECT_EQ(g->count, r.count);
    for (uint32_t i = 0; i < r.count; ++i)
      EXPECT_EQ(vec_heap_ptr_slots(static_cast<vec_heap_ptr*>(g))[i],
                reinterpret_cast<void*>(uintptr_t{i} + 1));
    compiler_xfree(g);
  }
  // Pushed one element at a time from null.
  const vec_type<int32_t, vec_flavour::collected> ints{"VEC(int,gc)"};
  vec_header* v = nullptr;
  std::vector<uint32_t> capacities;
  // The vector starts as null, so the first push also makes it. A capacity is noted only when it
  // differs from the last one.
  for (int32_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(vec_safe_push(ints, v, i));
    if (capacities.empty() || capacities.back() != v->capacity) capacities.push_back(v->capacity);
  }
  // Halves are dropped on the way up: 81 gives 121, 121 gives 181 and 181 gives 271, which is the
  // first capacity that holds all 200 elements.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 8, 16, 24, 36, 54, 81, 121, 181, 271}));
  for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(vec_index(ints, v, uint32_t(i)), i);
  EXPECT_NE(gc_lookup_page(v), nullptr) << "a collected vector lives on the collected heap";
}

// Reserving with room left, a negative count and a capacity past 32 bits are
// failures of the compile, never a short allocation.
TEST_F(Vectors, BrokenReservesEndTheWork) {
  // The first row asks for 3 with 6 slots free. In the third, half as much again as 0xF0000000 is
  // 0x168000000, and in the fourth count plus n is 0x17FFFFFEF; neither fits in 32 bits.
  struct {
    const char* what;
    uint32_t count, capacity;
    int32_t n;
    const char* report;
  } const rows[] = {
      {"room left", 2, 8, 3, "internal compiler error: in calculate_allocation, at RUZODoruzavi/glslang/fe/sl_Vec.cpp:"},
      {"negative count", 2, 2, -1, "internal compiler error: in calculate_allocation, at RUZODoruzavi/glslang/fe/sl_Vec.cpp:"},
      {"growth past 32 bits", 0xF0000000u, 0xF0000000u, 1,
       "out of memory allocating 18446744073709551615 bytes"},
      {"used plus n past 32 bits", 0xFFFFFFF0u, 0xFFFFFFF0u, 0x7FFFFFFF,
       "out of memory allocating 18446744073709551615 bytes"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Only a header on the stack stands behind these huge counts. That is enough because each row
    // must fail before an element is touched or the block is resized.
    vec_header h{r.count, r.capacity};
    vec_header* v = &h;
    int32_t n = r.n;
    testing::internal::CaptureStderr();
    bool completed = escapable([&] { vec_heap_obj_reserve(v, n, sizeof(vec_header), 8); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed);
    EXPECT_THAT(err, testing::HasSubstr(r.report));
    EXPECT_EQ(v, &h);
  }
  // Element size times count past size_t: an allocation failure.
  vec_header* big = nullptr;
  testing::internal::CaptureStderr();
  // The element count is just under 2 to the 31st and the element size is 2 to the 40th, so the
  // product needs about 71 bits. The escape happens before the assignment, so big keeps its null.
  bool completed = escapable([&] { big = vec_gc_obj_reserve_exact(nullptr, 0x7FFFFFFF, 8, uint64_t{1} << 40); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_EQ(big, nullptr);
  EXPECT_THAT(err, testing::HasSubstr("out of memory allocating 18446744073709551615 bytes"));
}

TEST_F(Vectors, ElementOperations) {
  const vec_type<uint64_t, vec_flavour::heap> words{"VEC(word,base)"};
  vec_header* v = nullptr;
  EXPECT_EQ(vec_length(v), 0u);
  // A null vector counts as having room for nothing, and for nothing more.
  EXPECT_TRUE(vec_space(words, v, 0));
  EXPECT_FALSE(vec_space(words, v, 1));
  // The reserve must come before the quick pushes below, since a quick push does not grow the
  // vector.
  ASSERT_TRUE(vec_reserve(words, v, 3));
  EXPECT_EQ(v->capacity, 4u);
  EXPECT_TRUE(vec_reserve(words, v, 4)) << "enough room: nothing to reserve";
  EXPECT_EQ(v->capacity, 4u);
  for (uint64_t x : {10u, 20u, 30u}) EXPECT_TRUE(vec_quick_push(words, v, x));
  EXPECT_EQ(vec_pop(words, v), 30u);
  // The argument is the new count, not the number to add: two elements are left after the pop, so
  // seven are added.
  ASSERT_TRUE(vec_safe_grow_cleared(words, v, 9));
  EXPECT_EQ(v->count, 9u);
  EXPECT_EQ(v->capacity, 9u) << "grow reserves exactly";
  EXPECT_EQ(vec_index(words, v, 1), 20u);
  // Slot 2 held the popped 30, so a zero there shows that clearing also covers slots the vector
  // had before it grew.
  for (uint32_t i = 2; i < 9; ++i) EXPECT_EQ(vec_index(words, v, i), 0u);
  compiler_xfree(v);
}

// Each broken precondition names the vector type, the operation, and the
// function and line of the code that used it.
TEST_F(Vectors, BrokenPreconditionsReportTheirUser) {
  const vec_type<tree, vec_flavour::heap> trees{"VEC(tree,base)"};
  vec_header* v = nullptr;
  ASSERT_TRUE(vec_safe_push(trees, v, tree{}));
  vec_header* full = v;
  // Fills the vector until count equals capacity, so the push row has no slot left. The first push
  // made room for 4, so the loop adds three without moving the block. After this full is the name
  // used, and the block is freed once through it.
  while (vec_safe_push(trees, full, tree{}) && full->count < full->capacity) {
  }
  // Each row must stay on a single source line, because __LINE__ and the operation in the lambda
  // have to give the same number. The rows break one rule each: an index equal to the length, a
  // push into a full vector, a pop from null, a grow to 0 when the count is 4, and a negative
  // amount of space.
  struct {
    const char* operation;
    int line;  // of the use
    void (*use)(vec_type<tree, vec_flavour::heap>, vec_header*&);
  } const rows[] = {
      // clang-format off
      {"index", __LINE__, [](auto t, vec_header*& x) { vec_index(t, x, vec_length(x)); }},
      {"push", __LINE__, [](auto t, vec_header*& x) { vec_quick_push(t, x, tree{}); }},
      {"pop", __LINE__, [](auto t, vec_header*&) { vec_header* none = nullptr; vec_pop(t, none); }},
      {"grow", __LINE__, [](auto t, vec_header*& x) { vec_safe_grow_cleared(t, x, 0); }},
      {"space", __LINE__, [](auto t, vec_header*& x) { vec_space(t, x, -2); }},
      // clang-format on
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.operation);
    testing::internal::CaptureStderr();
    // All rows share the one full vector, which works because a refused operation leaves it as it
    // was.
    bool completed = escapable([&] { r.use(trees, full); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed);
    EXPECT_THAT(err, testing::StartsWith(std::string("GLSL: internal compiler error: vector "
                                                     "VEC(tree,base) ") +
                                         r.operation + " domain error, in "));
    // The user's function, then the user's file and line.
    EXPECT_THAT(err, testing::HasSubstr("TestBody()::<lambda"));
    // The path of this file is part of the expected report, so moving or renaming the file means
    // changing this text too.
    EXPECT_THAT(err, testing::EndsWith(" at RUZODoruzavi/glslang/fe/vectors_test.cpp:" + std::to_string(r.line) + "\n"));
  }
  // Outside a compile the report returns and the operation changes nothing.
  testing::internal::CaptureStderr();
  const uint32_t count = full->count;
  // An index past the end gives a null element here, as the element type is a pointer.
  EXPECT_EQ(vec_index(trees, full, count + 5), nullptr);
  EXPECT_FALSE(vec_quick_push(trees, full, tree{}));
  EXPECT_EQ(full->count, count);
  testing::internal::GetCapturedStderr();
  compiler_xfree(full);
}

using IdentifierPool = FeTest;

TEST_F(IdentifierPool, OneNodePerNameWithItsNameOnTheCollectedHeap) {
  identifier_pool_init();
  ASSERT_NE(st->identifiers.table, nullptr);
  EXPECT_EQ(st->identifiers.table->slotCount, 16384u);
  // The length decides where the name ends, not a terminator: 8 bytes of position_x are position,
  // so the lookups below must find this same node.
  tree a = identifier_from_bytes("position_x", 8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(identifier_from_bytes("position", 8), a);
  EXPECT_EQ(identifier_from_string("position"), a);
  EXPECT_EQ(identifier_lookup_existing("position"), a);
  // A prefix of a known name is a name of its own. It is the second entry, and the statistics
  // further down count exactly these two.
  EXPECT_NE(identifier_from_string("positio"), a);
  const uint32_t entries = st->identifiers.table->entryCount;
  EXPECT_EQ(identifier_lookup_existing("never_entered"), nullptr);
  EXPECT_EQ(st->identifiers.table->entryCount, entries) << "a lookup enters nothing";
  EXPECT_EQ(tree_code_of(a), tree_code::identifier_node);
  // The bound is a minimum because the collected heap may round an object up to a larger size.
  EXPECT_GE(gc_object_size(a), 120u) << "a 120-byte identifier node";
  const identifier_entry* e = &tree_as<tree_identifier>(a)->entry;
  EXPECT_STREQ(e->name, "position");
  EXPECT_STREQ(identifier_text(a), "position");
  EXPECT_EQ(e->length, 8u);
  EXPECT_NE(gc_lookup_page(e->name), nullptr);
  EXPECT_NE(gc_lookup_page(a), nullptr);
  testing::internal::CaptureStderr();
  identifier_pool_report_statistics();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::StartsWith("\nString pool\nentries\t\t2\n"));
  // After the release a lookup meets no table at all, and must answer null rather than read one.
  identifier_pool_release();
  EXPECT_EQ(st->identifiers.table, nullptr);
  EXPECT_EQ(identifier_lookup_existing("position"), nullptr);
}

TEST(IdentifierTable, HashProbingAndGrowth) {
  // The argument is a power of two: 3 makes 8 slots. This table stands apart from the thread's
  // pool, so it is destroyed by hand at the end.
  identifier_table* t = identifier_table_create(3);
  ASSERT_NE(t, nullptr);
  std::vector<identifier_entry*> entries;
  for (int i = 0; i < 5; ++i) {
    std::string name = "n" + std::to_string(i);
    // A last argument of 1 enters a missing name; the 0 used further down only looks it up.
    entries.push_back(identifier_table_lookup(t, name.data(), name.size(), 1));
  }
  EXPECT_EQ(t->slotCount, 8u) << "five of eight slots";
  // The table doubles once four times the entries reaches three times the slots. Five entries give
  // 20 against 24 and it stays; the sixth gives 24 and it grows to 16.
  entries.push_back(identifier_table_lookup(t, "n5", 2, 1));
  EXPECT_EQ(t->slotCount, 16u) << "four times six reaches three times eight";
  for (int i = 0; i < 6; ++i) {
    std::string name = "n" + std::to_string(i);
    // Growth places the entries anew but does not replace them, so pointers taken before it must
    // still be the ones found.
    EXPECT_EQ(identifier_table_lookup(t, name.data(), name.size(), 0), entries[size_t(i)]);
  }
  // h = h * 67 + byte - 113, then plus the length.
  EXPECT_EQ(entries[0]->hash, uint32_t((('n' - 113) * 67 + '0' - 113) + 2));
  identifier_table_destroy(t);
}

TEST_F(IdentifierPool, PooledStrings) {
  // A length of -1 means up to the terminator, and 0 gives the shared empty string whatever the
  // text holds. Sharing is decided after the cut: 70 with length 1 becomes 7 and gets the shared
  // 7, while the single letter x is copied.
  struct {
    const char* text;
    int64_t length;
    const char* shared;  // null: a new copy
    const char* result;
  } const rows[] = {
      {"7", 1, "7", "7"},     {"x", 1, nullptr, "x"},  {"abc", 0, "", ""},
      {"abc", -1, nullptr, "abc"}, {"70", 1, "7", "7"}, {"abcdef", 3, nullptr, "abc"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.text << " " << r.length);
    const char* copy = pool_string_copy(r.text, r.length);
    // The copy of abcdef with length 3 must end after abc, so a terminator has to be added that
    // the source does not have there.
    EXPECT_STREQ(copy, r.result);
    if (r.shared)
      EXPECT_EQ(copy, pool_string_copy(r.shared, -1)) << "the shared string";
    else
      EXPECT_NE(gc_lookup_page(copy), nullptr) << "a new collected copy";
  }
}

}  // namespace
}  // namespace qmtest
