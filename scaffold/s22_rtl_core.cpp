// The later parts of the RTL core, until they are built: the simplifier
// knows no simpler form and its -or-make forms build the plain rtx; the
// register placement takes one register per 4 bytes.
#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_services.h"

void init_num_sign_bit_copies_in_rep() { init_first_rtx_operand_table(); }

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


// Value analysis, until it is built: one register per 4 bytes; side effects
// are those of volatile references, calls, volatile unspecs and the
// auto-increment addresses.
#include "fe/thread_record.h"

uint32_t subreg_hard_regno(rtx x) { return REGNO(SUBREG_REG(x)) + uint32_t(SUBREG_BYTE(x)) / 4; }
uint32_t subreg_hard_reg_count(rtx x) { return (GET_MODE_SIZE(GET_MODE(x)) + 3) / 4; }

bool side_effects_p(rtx x) {
  if (!x) return false;
  switch (x->code) {
    case CALL:
    case UNSPEC_VOLATILE:
    case PRE_INC:
    case PRE_DEC:
    case POST_INC:
    case POST_DEC:
    case PRE_MODIFY:
    case POST_MODIFY:
    case CLOBBER:
      return true;
    case MEM:
    case ASM_INPUT:
    case ASM_OPERANDS:
      if (x->flags & (1u << 3)) return true;
      break;
    default:
      break;
  }
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = 0; format[i]; ++i) {
    if (format[i] == 'e' && side_effects_p(XEXP(x, i))) return true;
    if ((format[i] == 'E' || format[i] == 'V') && XVEC(x, i))
      for (int j = 0; j < XVECLEN(x, i); ++j)
        if (side_effects_p(XVECEXP(x, i, j))) return true;
  }
  return false;
}

void init_first_rtx_operand_table() {
  compiler_rtl_band& b = current_compiler_proper_state()->rtl;
  for (int c = 0; c < NUM_RTX_CODE; ++c) {
    b.firstRtxOperand[c] = -1;
    const char* format = GET_RTX_FORMAT(c);
    for (int i = 0; format[i]; ++i)
      if (format[i] == 'e' || format[i] == 'E' || format[i] == 'V') {
        b.firstRtxOperand[c] = i;
        break;
      }
  }
}

// The cost of an rtx, until value analysis is built: a register costs 0, a
// subreg and a use their operands, mult 20, the divisions 28, any other code
// 4, each plus the cost of its operands.
int32_t rtx_cost_estimate(rtx x, rtx_code, bool) {
  if (!x) return 0;
  int32_t cost;
  switch (x->code) {
    case REG: return 0;
    case SUBREG:
    case USE: cost = 0; break;
    case MULT: cost = 20; break;
    case DIV:
    case MOD:
    case UDIV:
    case UMOD: cost = 28; break;
    default: cost = 4; break;
  }
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = 0; format[i]; ++i) {
    if (format[i] == 'e') cost += rtx_cost_estimate(XEXP(x, i), static_cast<rtx_code>(x->code), false);
    if (format[i] == 'E' && XVEC(x, i))
      for (int j = 0; j < XVECLEN(x, i); ++j)
        cost += rtx_cost_estimate(XVECEXP(x, i, j), static_cast<rtx_code>(x->code), false);
  }
  return cost;
}

// The comparison, until the simplifier is built: the plain rtx.
rtx simplify_or_make_comparison(rtx_code code, machine_mode mode, machine_mode, rtx a, rtx b) {
  return new_rtx_ee(code, mode, a, b);
}
