// The growth rule of growable vectors and their reserve operations.
#include <cstdint>

#include "fe/infrastructure.h"

namespace {

// Reserves room for n more elements of a collected or a heap vector.
vec_header* reserve(vec_header* vec, int32_t n, bool exact, bool collected, size_t headerSize,
                    size_t elementSize) {
  // Asking for nothing on a null vector is valid and stays null. Without this exit
  // calculate_allocation would report it as a broken precondition.
  if (!vec && n == 0) return nullptr;
  const uint32_t capacity = calculate_allocation(vec, n, exact);
  if (capacity == 0) return nullptr;  // a broken precondition reported outside a compile
  // Tests by division, so the check itself cannot overflow as the product of capacity and
  // elementSize could.
  if (elementSize != 0 && capacity > (SIZE_MAX - headerSize) / elementSize) {
    report_out_of_memory(SIZE_MAX);
    return nullptr;
  }
  const size_t bytes = headerSize + elementSize * capacity;
  // The block may move, so the caller must replace its old pointer with the result. The existing
  // count and elements are carried over.
  auto* grown = static_cast<vec_header*>(collected ? gc_realloc_object(vec, bytes)
                                                   : compiler_xrealloc(vec, bytes));
  if (!grown) return nullptr;
  // Fresh memory has no valid count yet; a grown vector keeps its own.
  if (!vec) grown->count = 0;
  grown->capacity = capacity;
  return grown;
}

}  // namespace

// Computes the new capacity in 64 bits. Without exact, a capacity of 4 becomes 8 and 16 becomes
// 24; an empty vector asked for 10 starts from 4 and is raised to 10.
uint32_t calculate_allocation(const vec_header* vec, int32_t n, bool exact) {
  if (n < 0) {
    report_internal_failure(__FILE__, __LINE__, "calculate_allocation");
    return 0;
  }
  const uint64_t used = vec ? vec->count : 0;
  const uint64_t allocated = vec ? vec->capacity : 0;
  // Callers must ask only when room is lacking. With count 3, capacity 8 and n 2, the 5 free
  // places suffice and the call is reported. The subtraction relies on count not exceeding
  // capacity.
  if (allocated - used >= static_cast<uint64_t>(n)) {
    report_internal_failure(__FILE__, __LINE__, "calculate_allocation");
    return 0;
  }
  const uint64_t needed = used + static_cast<uint64_t>(n);
  uint64_t grown;
  if (exact)
    grown = needed;
  else if (allocated == 0)
    grown = 4;
  else if (allocated < 16)
    grown = allocated * 2;
  else
    grown = allocated * 3 / 2;
  if (grown < needed) grown = needed;
  // The header stores a 32-bit capacity, so a larger result counts as out of memory instead of
  // being truncated.
  if (grown > UINT32_MAX) {
    report_out_of_memory(SIZE_MAX);
    return 0;
  }
  return static_cast<uint32_t>(grown);
}

// The two flags passed on select exact growth and the collected heap. The header and element sizes
// must stay the same for the whole life of a vector, since the byte size is recomputed from them.
vec_header* vec_gc_obj_reserve(vec_header* vec, int32_t n, size_t headerSize, size_t elementSize) {
  return reserve(vec, n, false, true, headerSize, elementSize);
}
vec_header* vec_gc_obj_reserve_exact(vec_header* vec, int32_t n, size_t headerSize,
                                     size_t elementSize) {
  return reserve(vec, n, true, true, headerSize, elementSize);
}
vec_header* vec_heap_obj_reserve(vec_header* vec, int32_t n, size_t headerSize,
                                 size_t elementSize) {
  return reserve(vec, n, false, false, headerSize, elementSize);
}
vec_header* vec_heap_obj_reserve_exact(vec_header* vec, int32_t n, size_t headerSize,
                                       size_t elementSize) {
  return reserve(vec, n, true, false, headerSize, elementSize);
}
vec_header* vec_gc_ptr_reserve(vec_header* vec, int32_t n) {
  return reserve(vec, n, false, true, sizeof(vec_header), sizeof(void*));
}
vec_header* vec_gc_ptr_reserve_exact(vec_header* vec, int32_t n) {
  return reserve(vec, n, true, true, sizeof(vec_header), sizeof(void*));
}
// Vectors from the heap variants come from compiler_xrealloc, so they belong to the C heap and
// must not be passed to the collected variants.
vec_heap_ptr* vec_heap_ptr_reserve(vec_heap_ptr* vec, int32_t n) {
  return static_cast<vec_heap_ptr*>(
      reserve(vec, n, false, false, sizeof(vec_header), sizeof(void*)));
}
vec_heap_ptr* vec_heap_ptr_reserve_exact(vec_heap_ptr* vec, int32_t n) {
  return static_cast<vec_heap_ptr*>(
      reserve(vec, n, true, false, sizeof(vec_header), sizeof(void*)));
}

void vec_report_domain_error(const char* operation, const char* typeName, const char* file,
                             uint32_t line, const char* function) {
  internal_error("vector %s %s domain error, in %s at %s:%u", typeName, operation, function,
                 get_trimmed_file_name(file), line);
}

void vec_report_statistics() {}
