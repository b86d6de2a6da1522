// The GPU target "crx": its registers and classes, the per-compile tables
// derived from them, and the classification and cost of addresses.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

enum crx_reg_class : int32_t {
  NO_REGS,
  LO_REGS,
  HI_REGS,
  HILO_REGS,
  NOSP_REGS,
  GENERAL_REGS,
  ALL_REGS,
  LIM_REG_CLASSES
};

extern const char* const crx_register_names[19];
extern const char* const crx_class_names[7];
extern const uint32_t crx_class_masks[7];
extern const uint8_t crx_initial_fixed_registers[19];

bool crx_register_accepts_mode(uint32_t regno, machine_mode mode);
crx_reg_class crx_class_of_hard_register(uint32_t regno);
bool crx_vector_mode_p(machine_mode mode);

void init_reg_class_sets();
void init_register_mode_tables();
void init_reg_class_tables();
machine_mode widest_mode_in_registers(uint32_t regno, uint32_t count);
void clear_register_mode_tables();
void reset_reg_class_data();
// Registers a value of the mode occupies from a hard register (0 out of range).
uint32_t crx_registers_for_mode(uint32_t regno, machine_mode mode);

enum crx_address_kind : int32_t {
  kCrxNotAnAddress = 0,
  kCrxBaseDisplacement = 1,
  kCrxBaseIndex = 2,
  kCrxAbsolute = 4,
};
struct crx_address {
  rtx base;
  rtx displacement;
  rtx index;
  int32_t scale;  // -1 without an index
};
crx_address_kind crx_split_address(rtx x, crx_address* out);
bool crx_address_is_legitimate(machine_mode mode, rtx x, bool strict);
bool crx_strict_address_is_legitimate(machine_mode mode, rtx x);
int32_t crx_address_cost(rtx x);
// The alignment in bits known for the object t given alignment a, at most m.
uint32_t object_alignment_bits(tree t, uint32_t a, uint32_t m);
