// The compiler's allocators for memory outside the collected heap. Inside a
// compile or a link they never answer null: when the system has no memory
// the out-of-memory line is written and the work ends at its escape point.
// Outside one nothing is armed and they answer null after the line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

// The allocators' test seam: true when this call is the one to fail.
bool seamFails() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return false;
  ++st->failure.allocationCalls;
  return st->failure.failAt != 0 && st->failure.allocationCalls == st->failure.failAt;
}

}  // namespace

void report_out_of_memory(size_t size) {
  compiler_proper_state* st = current_compiler_proper_state();
  const char* name = st && st->failure.outOfMemoryName ? st->failure.outOfMemoryName : "";
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes\n", name, *name ? ": " : "",
          static_cast<unsigned long>(size));
  compiler_escape();
}

void* compiler_xalloc(size_t size) {
  if (size == 0) size = 1;
  void* p = seamFails() ? nullptr : malloc(size);
  if (!p) report_out_of_memory(size);
  return p;
}

void* compiler_xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  if (count > SIZE_MAX / size) {
    report_out_of_memory(SIZE_MAX);
    return nullptr;
  }
  void* p = seamFails() ? nullptr : calloc(count, size);
  if (!p) report_out_of_memory(count * size);
  return p;
}

void* compiler_xrealloc(void* pointer, size_t size) {
  if (size == 0) size = 1;
  void* p = seamFails() ? nullptr : pointer ? realloc(pointer, size) : malloc(size);
  if (!p) report_out_of_memory(size);
  return p;
}

void compiler_xfree(void* pointer) { free(pointer); }

char* compiler_xstrdup(const char* string) {
  const size_t length = strlen(string);
  auto* copy = static_cast<char*>(compiler_xalloc(length + 1));
  if (copy) memcpy(copy, string, length + 1);
  return copy;
}

void compiler_init_hook_stub() {}
