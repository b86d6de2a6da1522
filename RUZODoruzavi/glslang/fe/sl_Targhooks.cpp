// The target hook record and the shared bodies that fill its slots.
#include "fe/target_hooks.h"

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/thread_record.h"

// ---- Shared constant answers.
void stub_do_nothing() {}
int32_t stub_return_zero() { return 0; }
int32_t stub_return_one() { return 1; }
bool stub_false_for_tree(tree) { return false; }
bool stub_false_for_rtx(rtx) { return false; }
bool stub_false_unused_arg(const void*) { return false; }
bool stub_false_4args(void*, machine_mode, tree, bool) { return false; }
tree stub_null_3args(tree, tree, bool) { return nullptr; }
void stub_empty_hook(tree) {}
void stub_preprocessor_callback() {}
rtx stub_return_null_rtx() { return nullptr; }

// ---- Output: nothing is written, every integer counts as output.
bool integer_output_hook_fn(rtx, uint32_t, int32_t) { return true; }
void unit_end_output() {}
void section_info_none(tree, rtx, int32_t) {}
const char* strip_name_encoding(const char* name) { return name && *name == '*' ? name + 1 : name; }
tree default_assembler_name_as_is(tree identifier) { return identifier; }

// ---- Modes: the libcall and unwind modes are the word mode.
int32_t unwind_word_mode() { return current_compiler_proper_state()->rtl.wordMode; }
int32_t eh_filter_mode() { return target_hook_record.unwind_word_mode_hook(); }
int32_t libcall_compare_result_mode() { return unwind_word_mode(); }
int32_t libcall_shift_count_mode() { return unwind_word_mode(); }
uint64_t shift_count_truncation_mask(machine_mode) { return 0; }
int32_t mode_rep_extension_none(machine_mode, machine_mode) { return 0; }
int32_t reload_class_for_mode(machine_mode mode) { return optab_insn_code(72, mode) != kInsnCodeNone ? 3 : 2; }

bool pointer_mode_supported(machine_mode mode) {
  return mode == SImode || int32_t(mode) == current_compiler_proper_state()->rtl.pointerMode;
}

bool default_scalar_mode_supported_p(machine_mode mode) {
  const uint32_t precision = GET_MODE_PRECISION(mode);
  switch (GET_MODE_CLASS(mode)) {
    case MODE_INT:
    case MODE_PARTIAL_INT:
      return precision == 8 || precision == 16 || precision == 32 || precision == 64;
    case MODE_FLOAT:
      return precision == 32 || precision == 64;
    default:
      report_internal_failure(kTarghooksSourceFile, 278, "default_scalar_mode_supported_p");
      return false;
  }
}

// ---- Attributes: the lists of two types or two declarations merge.
tree merge_type_attribute_lists(tree a, tree b) {
  return merge_attribute_lists(tree_as<tree_type>(a)->attributes, tree_as<tree_type>(b)->attributes);
}
tree merge_decl_attribute_lists(tree a, tree b) {
  return merge_attribute_lists(tree_as<tree_decl_common>(a)->attributes,
                               tree_as<tree_decl_common>(b)->attributes);
}
bool target_attribute_unsupported(tree, tree, tree, int32_t) {
  report_warning(0, "target attribute is not supported on this machine");
  return false;
}
bool target_pragma_unsupported(tree) {
  report_warning(0, "target pragma is not supported on this machine");
  return false;
}

// ---- RTL questions.
rtx builtin_expand_none(tree, rtx, rtx, machine_mode, int32_t) { return nullptr; }
bool is_commutative_rtx(rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_COMM_COMPARE || c == RTX_COMM_ARITH;
}
rtx address_unchanged_hook(rtx x) { return x; }
bool rtx_cost_hook_none(rtx, int32_t, int32_t, int32_t*, bool) { return false; }
tree same_or_null(tree a, tree b) { return a == b ? a : nullptr; }
rtx virtual_stack_register() { return rtl_virtual_reg(20); }
tree third_of_three(tree, tree, tree c) { return c; }

const char* loop_invalid_insn_reason(rtx insn) {
  if (insn->code == CALL_INSN) return "Function call in loop.";
  if (insn->code == JUMP_INSN && PATTERN(insn) &&
      (PATTERN(insn)->code == ADDR_VEC || PATTERN(insn)->code == ADDR_DIFF_VEC))
    return "Computed branch in the loop.";
  return nullptr;
}

// ---- Arguments and return values.
rtx reject_builtin_saveregs() {
  report_compile_error("__builtin_saveregs not supported by this target");
  return const0_rtx();
}
void setup_incoming_varargs_none(void*, machine_mode, tree, int32_t*, int32_t) {}
bool strict_argument_naming_hook(void*) { return false; }
bool incoming_varargs_hook_overridden() {
  return target_hook_record.incoming_varargs_hook != setup_incoming_varargs_none;
}
int32_t arg_partial_bytes_none(void*, machine_mode, tree, bool) { return 0; }
const char* unprototyped_arg_check_none(tree, tree, tree) { return nullptr; }
rtx internal_arg_pointer_reg() { return rtl_virtual_reg(19); }

// A type's mode, a vector type's by the type-mode rule.
static machine_mode value_mode_of_type(tree type) {
  if (tree_code_of(type) == tree_code::vector_type) return vector_type_mode(type);
  return static_cast<machine_mode>(tree_as<tree_type>(type)->mode);
}

rtx default_function_value_reg(tree type, tree, bool) { return make_hard_reg(value_mode_of_type(type), 0); }

bool crx_return_in_memory(tree type, tree) {
  if (value_mode_of_type(type) != BLKmode) return false;
  const int64_t size = type_size_in_bytes(type);
  return size > 8 || size == -1;
}

// ---- The record.
const machine_attribute_spec crx_attribute_table[2] = {
    {"interrupt", 0, 0, 0, 1, 1, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

const target_hook_record_type target_hook_record = {
#include "fe_gen/target_hook_values.inc"
};
