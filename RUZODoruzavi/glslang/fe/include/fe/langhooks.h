// The language hooks: the one constant record through which the
// language-independent compiler reaches the GLSL front end, the default
// hook bodies and the declarations of built-in functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fe/infrastructure.h"

struct rtx_def;

// The 68 slots in order; a slot nothing reads may be empty.
struct language_hooks {
  const char* language_name;                                         // 0
  size_t identifier_node_bytes;                                      // 1
  size_t (*front_end_tree_size)(int32_t code);                       // 2
  void (*init_options_hook)(int32_t count, const char* const* args); // 3
  void (*end_compile_hook)();                                        // 4
  void (*init_diagnostics_hook)(diagnostic_state* context);          // 5
  int32_t (*handle_option_hook)(size_t, const char*, int32_t);       // 6
  void (*missing_argument_hook)(const char*, size_t);                // 7
  bool (*post_options_hook)(const char** mainInputName);             // 8
  bool (*init_hook)();                                               // 9
  void (*finish_hook)();                                             // 10
  void (*parse_file_hook)(int32_t debug);                            // 11
  bool (*hook_slot_12)();                                            // 12
  int32_t (*hook_slot_13)();                                         // 13
  rtx_def* (*expand_expr_hook)(tree expression, rtx_def* target, int32_t mode,
                               int32_t modifier, rtx_def** alternative);  // 14
  void (*finish_incomplete_decl_hook)(tree decl);                    // 15
  bool (*mark_addressable_hook)(tree expression);                    // 16
  tree (*static_object_hook)(tree expression);                       // 17
  void (*copy_decl_data_hook)(tree to, tree from);                   // 18
  void (*set_assembler_name_hook)(tree decl);                        // 19
  void (*print_statistics_hook)();                                   // 20
  void (*print_node_hook)(FILE* stream, tree node);                  // 21
  void (*print_decl_hook)(FILE* stream, tree node);                  // 22
  void (*print_type_hook)(FILE* stream, tree node);                  // 23
  void (*print_identifier_hook)(FILE* stream, tree node, int indent);  // 24
  const char* (*printable_name_hook)(tree decl, int32_t verbosity);  // 25
  const char* (*debug_name_hook)(tree decl, int32_t verbosity);      // 26
  int32_t (*types_compatible_hook)(tree a, tree b);                  // 27
  void (*print_error_function_hook)(diagnostic_state* context, const char* file,
                                    diagnostic_report_record* report);  // 28
  tree (*expr_size_hook)(tree expression);                           // 29
  tree (*to_target_charset_hook)(tree);                              // 30
  void* slot_31;
  void* slot_32;
  void* slot_33;
  bool (*type_check_hook)(tree type);                                // 34
  int32_t (*hook_slot_35)();                                         // 35
  void (*before_expand_hook)(tree function);                         // 36
  int32_t (*hook_slot_37)();                                         // 37
  int32_t (*type_quals_hook)(tree type);                             // 38
  bool (*at_file_scope_hook)();                                      // 39
  tree (*bind_decl_hook)(tree decl);                                 // 40
  tree (*scope_decls_hook)();                                        // 41
  bool (*decl_needs_output_hook)(tree decl);                         // 42
  void (*write_globals_hook)();                                      // 43
  int32_t (*hook_slot_44)();                                         // 44
  int32_t (*hook_slot_45)();                                         // 45
  tree (*make_node_hook)(int32_t code);                              // 46
  void* slot_47;
  tree (*type_for_mode_hook)(int32_t mode, int32_t unsignedp);       // 48
  tree (*type_for_size_hook)(uint32_t precision, int32_t unsignedp); // 49
  bool (*hook_slot_50)(tree);                                        // 50
  tree (*promoted_type_hook)(tree type);                             // 51
  void* slot_52;
  void (*incomplete_type_hook)(tree value, tree type);               // 53
  tree (*max_size_hook)(tree type);                                  // 54
  void (*hook_slot_55)();                                            // 55
  int32_t (*type_attributes_hook)(tree a, tree b);                   // 56
  void* slot_57;
  void* slot_58;
  uint8_t hash_types;                                                // 59
  int32_t (*gimplify_expr_hook)(tree* expression);                   // 60
  void* slot_61;
  tree (*builtin_function_hook)(tree decl);                          // 62
  tree (*builtin_function_ext_scope_hook)(tree decl);                // 63
  void (*init_tree_hook)();                                          // 64
  tree (*expr_to_decl_hook)(tree expression);                        // 65
  void* slot_66;
  void* slot_67;
};

// The record; read-only and shared by every thread.
extern const language_hooks lang_hooks;

const char* lhd_decl_printable_name(tree decl, int32_t verbosity);
const char* lhd_dwarf_name(tree decl, int32_t verbosity);
size_t lhd_tree_size(int32_t code);
void lhd_set_decl_assembler_name(tree decl);
tree expression_byte_size(tree expression);
void lhd_print_error_function(diagnostic_state* context, const char* file,
                              diagnostic_report_record* report);

// The built-in function classes.
inline constexpr int32_t kBuiltinNotBuiltin = 0;
inline constexpr int32_t kBuiltinFrontEnd = 1;
inline constexpr int32_t kBuiltinMachine = 2;
inline constexpr int32_t kBuiltinNormal = 3;
using builtin_bind_hook = tree (*)(tree decl);
tree add_builtin_function_common(const char* name, tree type, int32_t code, int32_t builtinClass,
                                 const char* libraryName, builtin_bind_hook bind);
tree add_builtin_function_in_scope(const char* name, tree type, int32_t code, int32_t builtinClass,
                                   const char* libraryName);
tree add_builtin_function_external(const char* name, tree type, int32_t code,
                                   int32_t builtinClass, const char* libraryName);
