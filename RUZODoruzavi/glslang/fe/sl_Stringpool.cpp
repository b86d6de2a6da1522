// The identifier pool: the per-thread table that gives every name of a
// compile one identifier node, with the names copied to the collected heap;
// and the pooled copies of short strings.
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr uint32_t kPoolLog2Slots = 14;
// The shared strings: "" and "0" to "9".
constexpr char kDigits[] = "0\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0" "9";

identifier_table* table() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->identifiers.table : nullptr;
}

// The table's entries live inside identifier nodes.
identifier_entry* makeIdentifierEntry(identifier_table*) {
  tree node = make_tree_node(tree_code::identifier_node);
  return node ? &tree_as<tree_identifier>(node)->entry : nullptr;
}

tree nodeOf(identifier_entry* e) { return identifier_of_entry(e); }

}  // namespace

void identifier_pool_init() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  identifier_table* t = identifier_table_create(kPoolLog2Slots);
  if (!t) return;
  t->allocateName = gc_alloc_object;
  t->allocateEntry = makeIdentifierEntry;
  st->identifiers.table = t;
}

tree identifier_from_bytes(const char* name, size_t length) {
  return nodeOf(identifier_table_lookup(table(), name, length, 1));
}

tree identifier_from_string(const char* name) { return identifier_from_bytes(name, strlen(name)); }

tree identifier_lookup_existing(const char* name) {
  return nodeOf(identifier_table_lookup(table(), name, strlen(name), 0));
}

const char* pool_string_copy(const char* string, int64_t length) {
  const size_t n = length == -1 ? strlen(string) : static_cast<size_t>(length);
  if (length < -1) {
    report_internal_failure(__FILE__, __LINE__, "pool_string_copy");
    return "";
  }
  if (n == 0) return "";
  if (n == 1 && string[0] >= '0' && string[0] <= '9') return &kDigits[(string[0] - '0') * 2];
  auto* copy = static_cast<char*>(gc_alloc_object(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, string, n);
  copy[n] = '\0';
  return copy;
}

void identifier_pool_report_statistics() { identifier_table_statistics(table()); }

void identifier_pool_release() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  identifier_table_destroy(st->identifiers.table);
  st->identifiers.table = nullptr;
}

void identifier_pool_prepare_stub() {}
