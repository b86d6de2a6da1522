// The GPU target's hook record: one constant record of 220 slots through
// which the target-independent compiler asks the target its questions, the
// shared constant-answer bodies that fill most slots, and the target's
// argument and return-value answers.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// One row of the machine attribute table; an all-zero row ends it.
struct machine_attribute_spec {
  // The ending row leaves this null, so a walk of the table can stop on a null name without
  // knowing the row count.
  const char* name;
  int32_t minArgs;
  int32_t maxArgs;
  // This flag and the two after it have the same type, so a row written by position with two of
  // them swapped still compiles.
  uint8_t declRequired;
  uint8_t typeRequired;
  uint8_t functionTypeRequired;
  // The node comes by address, which lets a handler put another node in the caller's slot;
  // noAddAttrs is a second result, written through its pointer.
  tree (*handler)(tree* node, tree name, tree args, int32_t flags, bool* noAddAttrs);
};
// The bound includes the ending row, so at most one real attribute fits; a further one needs a
// larger bound here and in the definition.
extern const machine_attribute_spec crx_attribute_table[2];

// The slot types.
using hook_void_fn = void (*)();
using hook_int_fn = int32_t (*)();
using hook_bool_fn = bool (*)();
using hook_rtx_fn = rtx (*)();
using hook_integer_output_fn = bool (*)(rtx x, uint32_t size, int32_t aligned);
using hook_rtx_predicate_fn = bool (*)(rtx x);
using hook_rtx_map_fn = rtx (*)(rtx x);
using hook_tree_predicate_fn = bool (*)(tree t);
using hook_tree_void_fn = void (*)(tree t);
using hook_tree_map_fn = tree (*)(tree t);
using hook_tree_pair_fn = tree (*)(tree a, tree b);
using hook_tree_triple_fn = tree (*)(tree a, tree b, tree c);
using hook_tree_pair_predicate_fn = bool (*)(tree a, tree b);
using hook_unused_arg_fn = bool (*)(const void* unused);
using hook_builtin_expand_fn = rtx (*)(tree call, rtx target, rtx subtarget, machine_mode mode,
                                       int32_t ignore);
using hook_builtin_fold_fn = tree (*)(tree function, tree args, bool ignore);
using hook_section_info_fn = void (*)(tree decl, rtx rtl, int32_t first);
using hook_name_fn = const char* (*)(const char* name);
using hook_mode_mask_fn = uint64_t (*)(machine_mode mode);
using hook_mode_int_fn = int32_t (*)(machine_mode mode);
using hook_mode_extension_fn = int32_t (*)(machine_mode mode, machine_mode from);
using hook_mode_predicate_fn = bool (*)(machine_mode mode);
using hook_rtx_cost_fn = bool (*)(rtx x, int32_t code, int32_t outerCode, int32_t* total, bool speed);
using hook_address_cost_fn = int32_t (*)(rtx address);
using hook_insn_text_fn = const char* (*)(rtx insn);
using hook_struct_value_fn = rtx (*)(tree fntype, int32_t incoming);
using hook_arg_predicate_fn = bool (*)(void* args, machine_mode mode, tree type, bool named);
using hook_incoming_varargs_fn = void (*)(void* args, machine_mode mode, tree type,
                                          int32_t* pretendSize, int32_t noRtl);
using hook_arg_state_predicate_fn = bool (*)(void* args);
using hook_mode_tree_predicate_fn = bool (*)(machine_mode mode, tree type);
using hook_arg_bytes_fn = int32_t (*)(void* args, machine_mode mode, tree type, bool named);
using hook_unprototyped_fn = const char* (*)(tree typelist, tree function, tree value);
using hook_function_value_fn = rtx (*)(tree type, tree function, bool outgoing);
using hook_target_attribute_fn = bool (*)(tree decl, tree name, tree args, int32_t flags);
using hook_flag_bytes = uint8_t[8];

#include "fe_gen/target_hook_record.h"

// The record is constant and shared by the whole process, so a slot cannot be changed for one
// thread or one compile.
extern const target_hook_record_type target_hook_record;

// The shared constant-answer bodies.
void stub_do_nothing();
// Fits the slots of type hook_int_fn, as do the mode answers further down, which return int32_t
// instead of machine_mode for that reason.
int32_t stub_return_zero();
int32_t stub_return_one();
// The false answers come once per parameter list because calling a function through a pointer of
// another function type is undefined; a cast would not let this one fill an rtx slot.
bool stub_false_for_tree(tree t);
bool stub_false_for_rtx(rtx x);
bool stub_false_unused_arg(const void* unused);
bool stub_false_4args(void* args, machine_mode mode, tree type, bool named);
// Matches hook_builtin_fold_fn; it cannot fill a hook_tree_triple_fn slot, whose third parameter
// is a tree and not a bool.
tree stub_null_3args(tree function, tree args, bool ignore);
void stub_empty_hook(tree t);
void stub_preprocessor_callback();
rtx stub_return_null_rtx();

// The slot functions that others name.
bool integer_output_hook_fn(rtx x, uint32_t size, int32_t aligned);
void unit_end_output();
int32_t eh_filter_mode();
int32_t libcall_compare_result_mode();
int32_t libcall_shift_count_mode();
int32_t unwind_word_mode();
tree merge_type_attribute_lists(tree a, tree b);
tree merge_decl_attribute_lists(tree a, tree b);
rtx builtin_expand_none(tree call, rtx target, rtx subtarget, machine_mode mode, int32_t ignore);
bool is_commutative_rtx(rtx x);
rtx address_unchanged_hook(rtx x);
tree default_assembler_name_as_is(tree identifier);
void section_info_none(tree decl, rtx rtl, int32_t first);
const char* strip_name_encoding(const char* name);
uint64_t shift_count_truncation_mask(machine_mode mode);
int32_t reload_class_for_mode(machine_mode mode);
int32_t mode_rep_extension_none(machine_mode mode, machine_mode from);
bool pointer_mode_supported(machine_mode mode);
bool default_scalar_mode_supported_p(machine_mode mode);
// The cost travels through total and the bool is a separate answer, so the return value must not
// be read as a cost; hook_address_cost_fn, by contrast, returns its cost directly.
bool rtx_cost_hook_none(rtx x, int32_t code, int32_t outerCode, int32_t* total, bool speed);
tree same_or_null(tree a, tree b);
rtx virtual_stack_register();
tree third_of_three(tree a, tree b, tree c);
const char* loop_invalid_insn_reason(rtx insn);
rtx reject_builtin_saveregs();
void setup_incoming_varargs_none(void* args, machine_mode mode, tree type, int32_t* pretendSize,
                                 int32_t noRtl);
bool strict_argument_naming_hook(void* args);
bool incoming_varargs_hook_overridden();
int32_t arg_partial_bytes_none(void* args, machine_mode mode, tree type, bool named);
const char* unprototyped_arg_check_none(tree typelist, tree function, tree value);
rtx default_function_value_reg(tree type, tree function, bool outgoing);
rtx internal_arg_pointer_reg();
bool target_attribute_unsupported(tree decl, tree name, tree args, int32_t flags);
bool target_pragma_unsupported(tree args);

// The target's own answers.
rtx crx_struct_value_reg(tree fntype, int32_t incoming);
// The type comes first here, while crx_struct_value_reg takes the function type first; both are
// plain trees, so the compiler does not catch swapped arguments.
bool crx_return_in_memory(tree type, tree fntype);
// The argument-passing functions the parameter layout calls by name: no
// argument travels in a register, and the word count never moves.
rtx crx_arg_register(void* args, machine_mode mode, tree type, bool named);
// The state is typed int32_t* here but void* in crx_arg_register; one int32_t pointer can be
// passed to both, while a void* needs a cast before it comes here.
void crx_arg_advance(int32_t* words, machine_mode mode, tree type, bool named);

// Being inline, each of these names is one array shared by every source that includes the header,
// with no duplicate definitions at link time.
inline constexpr const char kTarghooksSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Targhooks";
inline constexpr const char kCrxSourceFile[] = "RUZODoruzavi/glslang/fe/config/crx/crx";
