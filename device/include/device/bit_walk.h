// Calls fn(i) for each set bit i of a mask, lowest first.
#pragma once

#include <bit>
#include <cstdint>

template <typename Fn>
inline void forEachBit(uint32_t mask, Fn&& fn) {
  for (; mask; mask &= mask - 1) fn(uint32_t(std::countr_zero(mask)));
}
