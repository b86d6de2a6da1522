// The element operations of growable vectors, written once for every element
// type. Each checks its precondition and reports a broken one with the
// vector's type name and the calling code's own file, line and function.
// When no escape is armed the report returns: the operation then changes
// nothing and answers a zero element.
#pragma once

#include <cstdint>
#include <cstring>
#include <source_location>

#include "fe/infrastructure.h"

enum class vec_flavour { collected, heap };

// A vector type: its element type, where it lives and the name its reports
// carry, for example vec_type<tree, vec_flavour::collected>{"VEC(tree,gc)"}.
template <typename T, vec_flavour F>
struct vec_type {
  const char* name;
  static constexpr size_t header = (sizeof(vec_header) + alignof(T) - 1) / alignof(T) * alignof(T);
  static T* slots(vec_header* v) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(v) + header);
  }
  static vec_header* reserve(vec_header* v, int32_t n, bool exact) {
    if (F == vec_flavour::collected)
      return exact ? vec_gc_obj_reserve_exact(v, n, header, sizeof(T))
                   : vec_gc_obj_reserve(v, n, header, sizeof(T));
    return exact ? vec_heap_obj_reserve_exact(v, n, header, sizeof(T))
                 : vec_heap_obj_reserve(v, n, header, sizeof(T));
  }
};

namespace vec_detail {
inline void fail(const char* operation, const char* name, const std::source_location& at) {
  vec_report_domain_error(operation, name, at.file_name(), at.line(), at.function_name());
}
}  // namespace vec_detail

inline uint32_t vec_length(const vec_header* v) { return v ? v->count : 0; }

template <typename T, vec_flavour F>
T vec_index(vec_type<T, F> t, vec_header* v, uint32_t i,
            std::source_location at = std::source_location::current()) {
  if (i >= vec_length(v)) {
    vec_detail::fail("index", t.name, at);
    return T{};
  }
  return t.slots(v)[i];
}

// Whether n more elements fit without growing.
template <typename T, vec_flavour F>
bool vec_space(vec_type<T, F> t, const vec_header* v, int32_t n,
               std::source_location at = std::source_location::current()) {
  if (n < 0) {
    vec_detail::fail("space", t.name, at);
    return false;
  }
  return v ? v->capacity - v->count >= static_cast<uint32_t>(n) : n == 0;
}

// Room for n more elements by the growth rule; only when they do not fit.
template <typename T, vec_flavour F>
bool vec_reserve(vec_type<T, F> t, vec_header*& v, int32_t n,
                 std::source_location at = std::source_location::current()) {
  if (vec_space(t, v, n, at)) return true;
  vec_header* grown = t.reserve(v, n, false);
  if (!grown) return false;
  v = grown;
  return true;
}

// Appends into existing room.
template <typename T, vec_flavour F>
bool vec_quick_push(vec_type<T, F> t, vec_header* v, const T& x,
                    std::source_location at = std::source_location::current()) {
  if (!v || v->count >= v->capacity) {
    vec_detail::fail("push", t.name, at);
    return false;
  }
  t.slots(v)[v->count++] = x;
  return true;
}

// Appends, growing a null or full vector by the growth rule first.
template <typename T, vec_flavour F>
bool vec_safe_push(vec_type<T, F> t, vec_header*& v, const T& x,
                   std::source_location at = std::source_location::current()) {
  if (!v || v->count == v->capacity) {
    vec_header* grown = t.reserve(v, 1, false);
    if (!grown) return false;
    v = grown;
  }
  return vec_quick_push(t, v, x, at);
}

template <typename T, vec_flavour F>
T vec_pop(vec_type<T, F> t, vec_header* v,
          std::source_location at = std::source_location::current()) {
  if (vec_length(v) == 0) {
    vec_detail::fail("pop", t.name, at);
    return T{};
  }
  return t.slots(v)[--v->count];
}

// Grows the used count to n, the new elements cleared.
template <typename T, vec_flavour F>
bool vec_safe_grow_cleared(vec_type<T, F> t, vec_header*& v, int32_t n,
                           std::source_location at = std::source_location::current()) {
  const uint32_t used = vec_length(v);
  if (n < 0 || static_cast<uint32_t>(n) < used) {
    vec_detail::fail("grow", t.name, at);
    return false;
  }
  const int32_t more = n - static_cast<int32_t>(used);
  if (!vec_space(t, v, more, at)) {
    vec_header* grown = t.reserve(v, more, true);
    if (!grown) return false;
    v = grown;
  }
  if (!v) return true;  // n is 0 and there is no vector
  std::memset(static_cast<void*>(t.slots(v) + used), 0, sizeof(T) * size_t(more));
  v->count = static_cast<uint32_t>(n);
  return true;
}
