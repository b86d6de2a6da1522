// The 39 machine modes of the RTL layer, generated from data/machine_modes.tsv,
// with the derived per-mode values.
#pragma once

#include <cstdint>

#include "fe_gen/machine_modes.h"

inline constexpr const machine_mode_info& mode_info(machine_mode m) { return machine_mode_table[m]; }
inline constexpr mode_class GET_MODE_CLASS(machine_mode m) { return machine_mode_table[m].cls; }
inline constexpr uint32_t GET_MODE_SIZE(machine_mode m) { return machine_mode_table[m].size; }
inline constexpr uint32_t GET_MODE_BITSIZE(machine_mode m) { return 8u * machine_mode_table[m].size; }
inline constexpr uint32_t GET_MODE_PRECISION(machine_mode m) { return machine_mode_table[m].precision; }
inline constexpr uint32_t GET_MODE_NUNITS(machine_mode m) { return machine_mode_table[m].units; }
inline constexpr machine_mode GET_MODE_WIDER_MODE(machine_mode m) { return machine_mode_table[m].wider; }
inline constexpr machine_mode GET_MODE_INNER(machine_mode m) { return machine_mode_table[m].inner; }
inline constexpr uint64_t GET_MODE_MASK(machine_mode m) { return machine_mode_mask[m]; }
inline constexpr const char* GET_MODE_NAME(machine_mode m) { return machine_mode_table[m].name; }
// The narrowest mode of a class (VOID for a class without modes).
inline constexpr machine_mode GET_CLASS_NARROWEST_MODE(int cls) {
  return cls >= 0 && cls < MAX_MODE_CLASS ? narrowest_mode_of_class[cls] : VOIDmode;
}
// 8 x the base alignment, at most 128 and at least 1.
inline constexpr uint32_t mode_alignment_bits(machine_mode m) {
  uint32_t bits = 8u * machine_mode_table[m].alignment;
  return bits > 128 ? 128 : bits == 0 ? 1 : bits;
}
inline constexpr bool mode_is_vector(machine_mode m) {
  mode_class c = GET_MODE_CLASS(m);
  return c == MODE_VECTOR_INT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}
inline constexpr bool mode_is_matrix(machine_mode m) {
  mode_class c = GET_MODE_CLASS(m);
  return c == MODE_MATRIX_FLOAT || c == MODE_MATRIX_DOUBLE;
}
inline constexpr bool mode_is_valid(int m) { return m >= 0 && m < NUM_MACHINE_MODES; }
