// The later parts of the RTL core and the GPU target, until they are built:
// the simplifier knows no simpler form and its -or-make forms build the plain
// rtx; the register placement takes one register per 4 bytes; the target's
// class and mode tables and its output and option hooks have nothing to
// build.
#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_services.h"

void init_num_sign_bit_copies_in_rep() {}
void init_reg_class_sets() {}
void init_reg_class_tables() {}
void init_alias_tables() {}
void reset_reg_class_data() {}

void target_asm_file_start() {}
void target_asm_file_end() {}
int32_t target_default_option_choice() { return 0; }

rtx simplify_subreg(machine_mode, rtx, machine_mode, int32_t) { return nullptr; }

rtx simplify_or_make_subreg(machine_mode outer, rtx x, machine_mode inner, int32_t byte) {
  if (rtx simpler = simplify_subreg(outer, x, inner, byte)) return simpler;
  if (x->code == SUBREG || x->code == CONCAT || GET_MODE(x) == VOIDmode) return nullptr;
  if (!subreg_is_valid(outer, inner, x, byte)) return nullptr;
  return gen_rtx_SUBREG(outer, x, byte);
}

rtx simplify_or_make_binary(rtx_code code, machine_mode mode, rtx a, rtx b) {
  return new_rtx_ee(code, mode, a, b);
}

bool subreg_offset_representable(uint32_t, machine_mode, int32_t byte, machine_mode) {
  return byte % 4 == 0;
}

// A register, or a register plus a constant.
bool address_is_legitimate(machine_mode, rtx address) {
  if (!address) return false;
  if (address->code == REG) return true;
  return address->code == PLUS && XEXP(address, 0) && XEXP(address, 0)->code == REG &&
         XEXP(address, 1) && XEXP(address, 1)->code == CONST_INT;
}

// Every register's natural mode is ST with the modes of the mode table.
machine_mode hard_reg_natural_mode(uint32_t) { return STmode; }
void init_register_mode_tables() {}
void clear_register_mode_tables() {}
