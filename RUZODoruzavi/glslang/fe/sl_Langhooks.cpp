// The language hooks record with the front end's functions in their slots,
// the default hook bodies, and the declarations of built-in functions.
#include <cstdio>
#include <cstring>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

void emptyStatistics() {}
void emptyPrint(FILE*, tree) {}
void emptyInitTree() {}
tree noDeclarations() { return nullptr; }
tree noMaxSize(tree) { return nullptr; }

tree currentFunction() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->trees.currentFunctionDecl : nullptr;
}

}  // namespace

const language_hooks lang_hooks = {
    .language_name = "Q7 SL",
    .identifier_node_bytes = sizeof(tree_identifier),
    .front_end_tree_size = lhd_tree_size,
    .init_options_hook = glsl_init_options,
    .end_compile_hook = glsl_destroy_reader,
    .init_diagnostics_hook = glsl_init_pretty_printer,
    .handle_option_hook = nullptr,
    .missing_argument_hook = nullptr,
    .post_options_hook = glsl_post_options,
    .init_hook = glsl_lang_init,
    .finish_hook = glsl_lang_finish,
    .parse_file_hook = glsl_parse_main_file,
    .hook_slot_12 = nullptr,
    .hook_slot_13 = nullptr,
    .expand_expr_hook = c_expand_expr,
    .finish_incomplete_decl_hook = glsl_complete_array_decl,
    .mark_addressable_hook = glsl_mark_addressable,
    .static_object_hook = glsl_hook_return_null,
    .copy_decl_data_hook = nullptr,
    .set_assembler_name_hook = lhd_set_decl_assembler_name,
    .print_statistics_hook = emptyStatistics,
    .print_node_hook = emptyPrint,
    .print_decl_hook = emptyPrint,
    .print_type_hook = emptyPrint,
    .print_identifier_hook = glsl_dump_identifier,
    .printable_name_hook = lhd_decl_printable_name,
    .debug_name_hook = lhd_dwarf_name,
    .types_compatible_hook = glsl_types_compatible_p,
    .print_error_function_hook = lhd_print_error_function,
    .expr_size_hook = expression_byte_size,
    .to_target_charset_hook = nullptr,
    .slot_31 = nullptr,
    .slot_32 = nullptr,
    .slot_33 = nullptr,
    .type_check_hook = glsl_hook_check_type,
    .hook_slot_35 = nullptr,
    .before_expand_hook = nullptr,
    .hook_slot_37 = nullptr,
    .type_quals_hook = nullptr,
    .at_file_scope_hook = glsl_at_file_scope,
    .bind_decl_hook = glsl_bind_decl_in_scope,
    .scope_decls_hook = noDeclarations,
    .decl_needs_output_hook = glsl_decl_needs_output,
    .write_globals_hook = c_write_global_declarations,
    .hook_slot_44 = nullptr,
    .hook_slot_45 = nullptr,
    .make_node_hook = nullptr,
    .slot_47 = nullptr,
    .type_for_mode_hook = glsl_type_for_machine_mode,
    .type_for_size_hook = glsl_type_for_size,
    .hook_slot_50 = nullptr,
    .promoted_type_hook = glsl_promoted_type,
    .slot_52 = nullptr,
    .incomplete_type_hook = c_incomplete_type_error,
    .max_size_hook = noMaxSize,
    .hook_slot_55 = nullptr,
    .type_attributes_hook = nullptr,
    .slot_57 = nullptr,
    .slot_58 = nullptr,
    .hash_types = 1,
    .gimplify_expr_hook = c_gimplify_expr,
    .slot_61 = nullptr,
    .builtin_function_hook = c_builtin_function,
    .builtin_function_ext_scope_hook = c_builtin_function_ext_scope,
    .init_tree_hook = emptyInitTree,
    .expr_to_decl_hook = glsl_hook_return_first,
    .slot_66 = nullptr,
    .slot_67 = nullptr,
};
static_assert(sizeof(language_hooks) == 68 * sizeof(void*), "68 slots");

const char* lhd_decl_printable_name(tree decl, int32_t) {
  tree name = tree_decl_name(decl);
  if (!decl || !name) {
    fail(__LINE__, "lhd_decl_printable_name");
    return "";
  }
  const char* text = identifier_text(name);
  if (!text || tree_code_of(decl) != tree_code::function_decl) return text;
  // Functions are bound under their overload names (the name and one suffix
  // per parameter type); a reader knows them by the name as written: its
  // length is kept in the identifier for a shader's functions, and the name
  // of a built-in ends at its first suffix.
  const char* end = nullptr;
  if (const uint32_t length = tree_as<tree_identifier>(name)->entry.sourceNameLength)
    end = length < std::strlen(text) ? text + length : nullptr;
  else if (tree_as<tree_function_decl>(decl)->builtin_class != 0)
    end = std::strchr(text, '_');
  if (!end || end == text) return text;
  const size_t n = size_t(end - text);
  char* written = static_cast<char*>(gc_alloc_object(n + 1));
  if (!written) return text;
  std::memcpy(written, text, n);
  written[n] = '\0';
  return written;
}

const char* lhd_dwarf_name(tree decl, int32_t verbosity) {
  if (!tree_is_decl(decl)) {
    fail(__LINE__, "lhd_dwarf_name");
    return "";
  }
  return lang_hooks.printable_name_hook(decl, verbosity);
}

size_t lhd_tree_size(int32_t) {
  fail(__LINE__, "lhd_tree_size");
  return 0;
}

void lhd_set_decl_assembler_name(tree decl) {
  const tree_code code = decl ? tree_code_of(decl) : tree_code::error_mark;
  const bool external =
      decl && tree_is_decl(decl) && (tree_as<tree_decl_common>(decl)->flags2 & kDeclExternal);
  if (!(code == tree_code::function_decl ||
        (code == tree_code::var_decl && (tcommon(decl)->static_flag || external ||
                                         tcommon(decl)->public_flag)))) {
    fail(__LINE__, "lhd_set_decl_assembler_name");
    return;
  }
  tree_decl_with_vis* v = tree_as<tree_decl_with_vis>(decl);
  const tree_decl_minimal& m = v->with_rtl.common.minimal;
  if (tcommon(decl)->public_flag || !m.context) {
    v->assembler_name = m.name;
    return;
  }
  char* text = format_diagnostic_text("%s.%lu", identifier_text(m.name),
                                      static_cast<unsigned long>(m.uid));
  if (!text) return;
  v->assembler_name = identifier_from_string(text);
  compiler_xfree(text);
}

tree expression_byte_size(tree expression) {
  if (tree_is_decl(expression)) {
    const tree_code c = tree_code_of(expression);
    if (tree_code_has_part(c, kDeclPartCommon) && tree_as<tree_decl_common>(expression)->size_unit)
      return tree_as<tree_decl_common>(expression)->size_unit;
  }
  tree type = tree_type_of(expression);
  if (type && tree_as<tree_type>(type)->size_unit) return tree_as<tree_type>(type)->size_unit;
  lang_hooks.incomplete_type_hook(expression, type);
  compiler_tree_band* b = current_tree_band();
  tree sizetype = b ? b->globals[kTreeGlobalSizeType] : nullptr;
  return sizetype ? build_int_cst_wide(sizetype, 0, 0) : nullptr;
}

void lhd_print_error_function(diagnostic_state* context, const char* file,
                              diagnostic_report_record* report) {
  tree origin = report ? report->abstractOrigin : nullptr;
  tree current = currentFunction();
  if (context->lastFunction == (origin ? origin : current)) return;
  pretty_printer_state* pp = context->printer;
  const char* oldPrefix = pp->prefix;
  char* prefix = file && !origin ? format_file_prefix(file) : nullptr;
  pretty_printer_set_prefix(pp, prefix);
  if (!current) {
    pretty_printer_printf_prefixed(pp, "At top level:");
  } else {
    tree function = current;
    if (origin) {
      tree ao = tree_as<tree_block>(origin)->abstract_origin;
      while (ao && tree_code_of(ao) == tree_code::block && tree_as<tree_block>(ao)->abstract_origin &&
             tree_as<tree_block>(ao)->abstract_origin != ao)
        ao = tree_as<tree_block>(ao)->abstract_origin;
      if (!ao || tree_code_of(ao) != tree_code::function_decl) {
        fail(__LINE__, "lhd_print_error_function");
        pretty_printer_set_prefix(pp, oldPrefix);
        compiler_xfree(prefix);
        return;
      }
      function = ao;
    }
    pretty_printer_printf_prefixed(pp, "In function %qs",
                                   lang_hooks.printable_name_hook(function, 2));
    // The blocks that stand for inlined functions, innermost first.
    compiler_proper_state* st = current_compiler_proper_state();
    const bool columns = st && st->diagnostics.switches.showColumns;
    for (tree block = origin; block && tree_code_of(block) == tree_code::block;) {
      tree_block* b = tree_as<tree_block>(block);
      tree inlined = b->abstract_origin;
      if (inlined && tree_code_of(inlined) == tree_code::block)
        inlined = tree_as<tree_block>(inlined)->abstract_origin;
      if (block != origin && inlined && tree_code_of(inlined) == tree_code::function_decl) {
        const char* name = lang_hooks.printable_name_hook(inlined, 2);
        const source_location_info at = decode_source_location(b->locus);
        pretty_printer_printf_prefixed(pp, ",");
        pretty_printer_newline(pp);
        if (at.file && columns && at.column)
          pretty_printer_printf_prefixed(pp, "    inlined from %qs at %s:%d:%d", name, at.file,
                                         at.line, at.column);
        else if (at.file)
          pretty_printer_printf_prefixed(pp, "    inlined from %qs at %s:%d", name, at.file,
                                         at.line);
        else
          pretty_printer_printf_prefixed(pp, "    inlined from %qs", name);
      }
      block = b->supercontext;
    }
    pretty_printer_character(pp, ':');
  }
  context->lastFunction = origin ? origin : current;
  pretty_printer_flush_line(pp);
  pretty_printer_set_prefix(pp, oldPrefix);
  compiler_xfree(prefix);
}

tree add_builtin_function_common(const char* name, tree type, int32_t code, int32_t builtinClass,
                                 const char* libraryName, builtin_bind_hook bind) {
  if (code < 0 || static_cast<uint32_t>(code) > kBuiltinCodeLimit) {
    fail(__LINE__, "add_builtin_function_common");
    return nullptr;
  }
  tree id = identifier_from_string(name);
  tree decl = make_tree_node(tree_code::function_decl);
  if (!decl) return nullptr;
  tree_function_decl* f = tree_as<tree_function_decl>(decl);
  tree_decl_minimal& m = f->non_common.with_vis.with_rtl.common.minimal;
  m.name = id;
  m.common.type = type;
  tcommon(decl)->public_flag = 1;
  f->non_common.with_vis.with_rtl.common.flags2 |= kDeclExternal;
  f->builtin_class = static_cast<uint16_t>(builtinClass & 3);
  f->builtin_code = static_cast<uint16_t>(code);
  if (libraryName) f->non_common.with_vis.assembler_name = identifier_from_string(libraryName);
  return bind(decl);
}

tree add_builtin_function_in_scope(const char* name, tree type, int32_t code, int32_t builtinClass,
                                   const char* libraryName) {
  return add_builtin_function_common(name, type, code, builtinClass, libraryName,
                                     lang_hooks.builtin_function_hook);
}

tree add_builtin_function_external(const char* name, tree type, int32_t code,
                                   int32_t builtinClass, const char* libraryName) {
  return add_builtin_function_common(name, type, code, builtinClass, libraryName,
                                     lang_hooks.builtin_function_ext_scope_hook);
}
