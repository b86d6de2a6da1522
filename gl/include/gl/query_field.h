// Copying a context member into the scratch values of a query.
#pragma once

#include <cstdint>
#include <type_traits>

// Writes the first N values of v (a scalar when N is 1) to d, converted to
// d's type. Integer state never lands in float slots or the other way round.
template <uint32_t N, typename D, typename T>
void __glQueryPut(D* d, const T& v) {
  using E = std::remove_cv_t<std::remove_all_extents_t<T>>;
  static_assert(std::is_floating_point_v<E> == std::is_floating_point_v<D>,
                "the row's kind does not match the member's type");
  if constexpr (std::is_array_v<T>) {
    static_assert(std::rank_v<T> == 1 && std::extent_v<T> >= N, "member too small for the count");
    for (uint32_t i = 0; i < N; ++i) d[i] = static_cast<D>(v[i]);
  } else {
    static_assert(N == 1, "a scalar member answers one value");
    d[0] = static_cast<D>(v);
  }
}
