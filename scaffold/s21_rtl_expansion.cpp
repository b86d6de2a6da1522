// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no tables to create or release; and the call flags that
// tree construction reads.
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

void init_dummy_function_start() {}
void expand_dummy_function_end() {}
void init_expmed_costs() {}
void init_operation_tables() {}
void init_expr_move_modes() {}
void reset_expmed_costs() {}
void reset_function_state() {}
void release_operation_tables() {}
void finish_output_sections() {}

// The call flags, until calls are expanded: those of a function declaration
// the call names through its address (const when readonly and not volatile,
// pure and looping from its function flags); 0 for any other callee.
uint32_t call_flags_of_expr(tree_node* call) {
  tree function = tree_operand(call, 1);
  if (!function || tree_code_of(function) != tree_code::addr_expr) return 0;
  tree decl = tree_operand(function, 0);
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return 0;
  uint32_t flags = 0;
  if (tcommon(decl)->readonly && !tcommon(decl)->volatile_flag) flags |= 1;
  const uint8_t f2 = tree_as<tree_function_decl>(decl)->function_flags2;
  if (f2 & (1u << 4)) flags |= 2;
  if (f2 & (1u << 5)) flags |= 4;
  if (tcommon(decl)->volatile_flag) flags |= 8;
  return flags;
}
// The services the RTL core asks of the expander: addresses are taken as
// they are and values are used where they stand (no insns are emitted).
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"

int64_t trunc_int_for_mode(int64_t value, machine_mode mode) {
  const uint32_t bits = GET_MODE_PRECISION(mode);
  if (bits == 0 || bits >= 64) return value;
  const uint64_t sign = uint64_t(1) << (bits - 1);
  const uint64_t low = static_cast<uint64_t>(value) & ((sign << 1) - 1);
  return static_cast<int64_t>((low ^ sign) - sign);
}
rtx memory_address(machine_mode, rtx address) { return address; }
rtx validize_mem(rtx mem) { return mem; }
rtx add_constant_to_rtx(rtx x, int64_t constant) {
  if (constant == 0) return x;
  if (x->code == CONST_INT) return get_const_int(INTVAL(x) + constant);
  if (x->code == PLUS && XEXP(x, 1)->code == CONST_INT)
    return new_rtx_ee(PLUS, GET_MODE(x), XEXP(x, 0), get_const_int(INTVAL(XEXP(x, 1)) + constant));
  return new_rtx_ee(PLUS, GET_MODE(x), x, get_const_int(constant));
}
rtx force_into_reg(machine_mode, rtx value) { return value; }
rtx copy_to_mode_reg(machine_mode mode, rtx) { return gen_reg_rtx(mode); }
void retarget_temp_slot_address(rtx, rtx) {}

// The function record of the expansion: no frame or arguments yet; the
// highest pseudo is the emit state's.
#include "fe/rtl_core.h"
#include "fe/thread_record.h"
bool rtl_function_record(tree_node*, rtl_function_info* out) {
  if (!out) return false;
  *out = rtl_function_info{};
  compiler_rtl_band* b = rtl_band();
  if (b && b->nextPseudo > 0) out->highestPseudo = uint32_t(b->nextPseudo - 1);
  return false;
}

// No tree is a handled component reference until the trees are built.
bool is_component_reference(tree) { return false; }
