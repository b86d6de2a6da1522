// The RTL hook record in force for every compile: low parts of values, and
// no further knowledge of a register's bits.
#include "fe/rtl_hooks.h"

#include "fe/emit_rtl.h"
#include "fe/recog.h"
#include "fe/rtl_services.h"

// Produces the low part of a value in another mode and gathers the answers into one hook record.
// The general method must succeed or report an internal failure: it copies registers, loads small
// integer memory into a register and tries again, or re-addresses other memory. The second method
// gives null when no low part can be had, and the third turns that null back into the original
// value. The remaining hooks answer that nothing is known.
rtx gen_lowpart_general(machine_mode mode, rtx x) {
  for (;;) {
    if (rtx low = gen_lowpart_common(mode, x)) return low;
    if (x->code == REG || x->code == SUBREG) {
      rtx low = gen_lowpart_common(mode, copy_into_new_reg(x));
      if (!low) report_internal_failure(kRtlhooksSourceFile, 52, "gen_lowpart_general");
      return low;
    }
    if (x->code != MEM) {
      report_internal_failure(kRtlhooksSourceFile, 84, "gen_lowpart_general");
      return nullptr;
    }
    const machine_mode m = GET_MODE(x);
    const mode_class c = GET_MODE_CLASS(m);
    if (GET_MODE_SIZE(m) <= 4 && (c == MODE_INT || c == MODE_PARTIAL_INT)) {
      x = force_into_reg(m, x);
      continue;
    }
    return adjust_mem_address(x, mode, 0, true, true);
  }
}

rtx lowpart_if_possible(machine_mode mode, rtx x) {
  if (rtx low = gen_lowpart_common(mode, x)) return low;
  if (x->code == MEM) {
    rtx low = adjust_mem_address(x, mode, 0, false, true);
    // An address that is not legitimate in the new mode gives null; it is not reloaded into a
    // register here.
    return low && address_is_legitimate(mode, XEXP(low, 0)) ? low : nullptr;
  }
  if (mode != GET_MODE(x) && GET_MODE(x) != VOIDmode && subreg_is_valid(mode, GET_MODE(x), x, 0))
    return gen_rtx_SUBREG(mode, x, 0);
  return nullptr;
}

// On failure the result is x in its own mode, so a caller has to check the mode before taking it
// for the low part.
rtx lowpart_or_original(machine_mode mode, rtx x) {
  rtx low = lowpart_if_possible(mode, x);
  return low ? low : x;
}

rtx rtl_hook_no_nonzero_bits_info(rtx, machine_mode, rtx, machine_mode, uint64_t, uint64_t*) {
  return nullptr;
}
rtx rtl_hook_no_sign_bit_info(rtx, machine_mode, rtx, machine_mode, uint32_t, uint32_t*) {
  return nullptr;
}
bool rtl_hook_not_truncated(machine_mode, rtx) { return false; }

const rtl_hook_record_type rtl_hook_record = {
    gen_lowpart_general,           lowpart_or_original,    rtl_hook_no_nonzero_bits_info,
    rtl_hook_no_sign_bit_info,     rtl_hook_not_truncated,
};
