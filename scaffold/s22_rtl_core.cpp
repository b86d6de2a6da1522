// The later parts of the RTL core and the GPU target, until they are built:
// the simplifier knows no simpler form and its -or-make forms build the plain
// rtx; the register placement takes one register per 4 bytes; the
// recogniser's address test is the target's; the target's output and option
// hooks have nothing to do.
#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_services.h"

void init_num_sign_bit_copies_in_rep() {}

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

// The recogniser's test is the target's.
bool address_is_legitimate(machine_mode mode, rtx address) {
  return crx_address_is_legitimate(mode, address, false);
}
