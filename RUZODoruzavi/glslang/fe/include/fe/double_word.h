// 128-bit two's-complement integers as a pair of 64-bit host words: the
// value is low + high * 2^64, the sign of high being the value's sign.
#pragma once

#include <cstdint>

struct double_word {
  uint64_t low;
  int64_t high;
};

struct tree_node;
// Truncates (l1, h1) to the precision of a type and extends it by the
// type's signedness; answers whether the value changed.
int fit_double_word_to_type(uint64_t l1, int64_t h1, uint64_t* low, int64_t* high, tree_node* type);
