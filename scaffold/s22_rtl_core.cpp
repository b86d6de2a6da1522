// The simplifier, until it is built: it knows no simpler form, its -or-make
// forms build the plain rtx, and no rtx reads the constant pool.
#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"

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

// The comparison, until the simplifier is built: the plain rtx.
rtx simplify_or_make_comparison(rtx_code code, machine_mode mode, machine_mode, rtx a, rtx b) {
  return new_rtx_ee(code, mode, a, b);
}

rtx constant_pool_value_of(rtx x) { return x; }
