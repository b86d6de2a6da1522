// The front end's language hooks and the phases of one compile: the reader
// made for the shader's dialect, the shader text pushed as the main source,
// the built-in macros, the parse inside the file scope, and the end of the
// reader; the tree conversions of diagnostic formats.
#include <cstring>

#include "fe/cgraph.h"
#include "fe/front_end.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_function.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

namespace {

compiler_proper_state* state() { return current_compiler_proper_state(); }

// Null before glsl_init_options has made the reader, after glsl_destroy_reader, and without a
// compile state.
glslpp_reader* reader() {
  compiler_proper_state* st = state();
  return st ? st->frontEnd.reader : nullptr;
}

// Adds the reader's errors to the compile's own total, so both kinds make the compile fail alike.
// Without a diagnostic context the count is dropped.
void countErrors(compiler_proper_state* st, uint32_t count) {
  if (st->diagnostics.current) st->diagnostics.current->counts[kDiagnosticError] += int32_t(count);
}

// Installed by glsl_post_options as the reader's directory callback; a shader has no working
// directory to follow.
void noDirectoryChange(glslpp_reader*, const char*) {}

}  // namespace

void glsl_init_options(int32_t, const char* const*) {
  compiler_proper_state* st = state();
  if (!st) return;
  // The ES mode bit alone decides which of the two dialect numbers the reader is made with.
  const int dialect = (st->language.glsl_mode_bits & kModeEs) ? 11 : 10;
  glslpp_reader* r = glslpp_create_reader(dialect, st->identifiers.table, st->preprocessor.lineMaps);
  st->frontEnd.reader = r;
  st->frontEnd.readerOptions = r ? glslpp_get_options(r) : nullptr;
  if (r) {
    r->opts.dollarsInIdent = 1;
    // Kept off while the built-in macros are defined; glsl_parse_main_file then sets it from the
    // pedantic and c99 options.
    r->opts.warnDollars = 0;
  }
}

void glsl_init_pretty_printer(diagnostic_state* context) {
  if (!context || !context->printer) return;
  // Replaces the plain printer with a larger one that begins with a copy of it. If the allocation
  // fails, the plain printer stays in place.
  auto* pp = static_cast<glsl_pretty_printer*>(compiler_xcalloc(1, sizeof(glsl_pretty_printer)));
  if (!pp) return;
  // The copy must be made before the old printer is freed. The context then points at the base
  // inside the new object, which is what lets c_tree_printer cast back to the full type.
  pp->base = *context->printer;
  compiler_xfree(context->printer);
  context->printer = &pp->base;
  glsl_pp_init(pp);
}

// Takes no arguments and reports success for any option.
int32_t glsl_handle_option() { return 1; }

// Picks the message by option code and returns 1 once it has reported. For a code not listed it
// reports nothing and returns 0, leaving the case to the caller.
int32_t glsl_missing_argument(const char* option, int32_t code) {
  const char* message = nullptr;
  switch (code) {
    case 6: message = "assertion missing after %qs"; break;
    case 9:
    case 30: message = "macro name missing after %qs"; break;
    case 11:
    case 14:
    case 688:
    case 693:
    case 694:
    case 695: message = "missing path after %qs"; break;
    case 17:
    case 19:
    case 22:
    case 689:
    case 691:
    case 779: message = "missing filename after %qs"; break;
    case 25:
    case 26: message = "missing makefile target after %qs"; break;
    case 300: message = "no class name specified with %qs"; break;
    default: return 0;
  }
  report_compile_error(message, option ? option : "");
  return 1;
}

// Finishes the reader's options and pushes the shader text as its main source. The result is false
// on every path, so failure shows only in the error count and in a null input name.
bool glsl_post_options(const char** mainInputName) {
  compiler_proper_state* st = state();
  if (!st) return false;
  glslpp_reader* r = st->frontEnd.reader;
  if (!r) {
    countErrors(st, 1);
    if (mainInputName) *mainInputName = nullptr;
    return false;
  }
  glslpp_options& o = r->opts;
  o.unsignedChar = !st->frontEnd.signedChar;
  o.stdcZeroInSystemHeaders = 0;
  o.warnLongLong = 0;
  o.warnVariadicMacros = 0;
  glsl_init_lex();
  st->diagnostics.inputLocation = 0;
  // The callbacks are set before the main source is read, so that its first file change already
  // reaches the front end.
  r->cb.fileChange = glsl_file_change;
  r->cb.dirChange = noDirectoryChange;
  glslpp_post_options(r);
  st->diagnostics.inputLocation = 0;
  // Takes in the errors the reader has counted up to this point, before the main source is pushed.
  countErrors(st, glslpp_error_count(r));
  const char* name = glslpp_read_main_source(r, "GLSL", st->frontEnd.shaderText);
  // Kept because glsl_push_command_line_include needs the name again to enter the main source.
  st->frontEnd.mainInputName = name;
  if (mainInputName) *mainInputName = name;
  if (!name) countErrors(st, 1);
  return false;
}

void glsl_common_init() {
  glslpp_reader* r = reader();
  if (!r) return;
  const glsl_basic_precisions p = glsl_basic_type_precisions();
  // The widths must match the type nodes, or a constant in a preprocessor condition could evaluate
  // differently from the same constant in the shader. They are stored before the character sets
  // are set up.
  r->opts.precision = p.widestInteger;
  r->opts.charPrecision = p.charType;
  r->opts.intPrecision = p.intType;
  r->opts.wcharPrecision = p.wideChar;
  r->opts.unsignedWchar = p.wideCharUnsigned;
  r->opts.bytesBigEndian = 0;
  glslpp_init_charsets(r);
  glsl_register_pragmas();
}

bool glsl_lang_init() {
  compiler_proper_state* st = state();
  if (!st) return false;
  // Comes first because glsl_common_init reads the widths from the type table and falls back to
  // fixed defaults where a type is missing.
  glsl_init_declarations();
  glsl_common_init();
  // Lets diagnostic formats print declarations, expressions and types through c_tree_printer.
  if (st->diagnostics.current && st->diagnostics.current->printer)
    st->diagnostics.current->printer->formatDecoder = c_tree_printer;
  return true;
}

void glsl_parse_main_file(int32_t) {
  compiler_proper_state* st = state();
  glslpp_reader* r = reader();
  if (!st || !r) return;
  // Text that is already preprocessed has its macros expanded, so the built-in ones are defined
  // only for raw text. The directives-only form still needs them installed.
  if (!r->opts.preprocessed) {
    // The built-in macros get a line map of their own, so their positions do not fall in the
    // shader's text.
    glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<built-in>", 0));
    glslpp_define_builtin_macros(r, 1);
    glslpp_define_profile_macros(r);
    // Pedantic without c99 turns the warning on; any other combination leaves it off.
    r->opts.warnDollars = r->opts.pedantic && !r->opts.c99;
    glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<command-line>", 0));
  } else if (r->opts.directivesOnly) {
    glslpp_install_builtin_macros(r);
  }
  // Restarts the count that glsl_push_command_line_include compares with deferredCount; the call
  // below then enters the main source if nothing is deferred.
  st->frontEnd.includeCursor = 0;
  glsl_push_command_line_include();
  glsl_open_file_scope();
  glsl_parse_translation_unit();
  // main is handed over once the unit's globals are all known.
  glsl_hand_over_main();
  glsl_close_file_scope();
  // Runs after the file scope is closed, when no more declarations can be added to the unit.
  cgraph_ensure_analyzed();
  glslpp_clear_identifier_flags(r);
  glslpp_finish_main_file(r);
}

void glsl_push_command_line_include() {
  compiler_proper_state* st = state();
  glslpp_reader* r = reader();
  // Lets the main source be entered just once. With deferredCount 0, the first call finds the
  // cursor at 0 and raises it to 1; a later call finds 1 against 0 and returns.
  if (!st || !r || st->frontEnd.includeCursor != st->frontEnd.deferredCount) return;
  ++st->frontEnd.includeCursor;
  // The option takes its saved value only here, as the main source is about to be entered.
  r->opts.warnUnusedMacros = st->frontEnd.savedWarnUnusedMacros;
  if (!r->opts.preprocessed)
    glslpp_read_file_for_include(r, kMapRename, st->frontEnd.mainInputName);
  if (r->lineTable) r->lineTable->traceIncludes = r->opts.printIncludeNames;
}

void glsl_file_change(glslpp_reader*, const glslpp_line_map* map) {
  glsl_fe_file_change(map);
  // A null map, or leaving a file that no other file included, means the outermost input has
  // ended, so the next deferred step may follow.
  if (!map || (map->reason == kMapLeave && map->includingMap < 0)) glsl_push_command_line_include();
}

void glsl_lang_finish() {
  compiler_proper_state* st = state();
  glslpp_reader* r = reader();
  if (!st || !r) return;
  // Finishing may raise further errors, which are added to the total. The reader itself lives on
  // until glsl_destroy_reader.
  countErrors(st, glslpp_finish(r));
}

void glsl_destroy_reader() {
  compiler_proper_state* st = state();
  if (!st) return;
  // The options and the input name came from the reader, so their pointers are cleared along with
  // it.
  glslpp_destroy_reader(st->frontEnd.reader);
  st->frontEnd.reader = nullptr;
  st->frontEnd.readerOptions = nullptr;
  st->frontEnd.mainInputName = nullptr;
}

int32_t glsl_hook_return_true() { return 1; }

// The reader's arithmetic follows the basic type nodes: the widest integer
// (intmax), char, int and the wide-character type.
glsl_basic_precisions glsl_basic_type_precisions() {
  // These defaults stand for whatever the type table lacks. Without a wide-character type, for
  // instance, the width stays 32 and signed.
  glsl_basic_precisions p{64, 8, 32, 32, false};
  const compiler_glsl_type_table* t = glsl_type_table();
  if (!t) return p;
  if (t->glsl_type_intmax) p.widestInteger = tree_as<tree_type>(t->glsl_type_intmax)->precision;
  if (t->glsl_type_char) p.charType = tree_as<tree_type>(t->glsl_type_char)->precision;
  if (t->glsl_type_int) p.intType = tree_as<tree_type>(t->glsl_type_int)->precision;
  if (t->glsl_type_wchar) {
    p.wideChar = tree_as<tree_type>(t->glsl_type_wchar)->precision;
    p.wideCharUnsigned = tcommon(t->glsl_type_wchar)->unsigned_flag;
  }
  return p;
}

// Null, a node that is not a type, and a type without a recorded main variant all come back
// unchanged, so callers need no test first.
tree tree_type_main_variant(tree type) {
  return type && tree_is_type(type) && tree_as<tree_type>(type)->main_variant
             ? tree_as<tree_type>(type)->main_variant
             : type;
}

bool tree_is_array_type(tree t) { return t && tree_code_of(t) == tree_code::array_type; }

bool glsl_type_variable_size(tree type) {
  return type && tree_is_type(type) && (tree_as<tree_type>(type)->lang_flags & kTypeLangVariableSize);
}

// The deprecated-use warning belongs to the compile driver, which installs
// it; the front end gives it the place of the use.
void report_deprecated_use(tree node, uint32_t location) {
  compiler_proper_state* st = state();
  if (!node || !st || !st->frontEnd.reportDeprecatedUse) return;
  // The hook takes only the node, so the place of the use is passed through the input location,
  // which is put back afterwards.
  const uint32_t saved = st->diagnostics.inputLocation;
  st->diagnostics.inputLocation = location;
  st->frontEnd.reportDeprecatedUse(node);
  st->diagnostics.inputLocation = saved;
}

// Comparing the main variants leaves out top-level qualifiers, so const int and int compare as the
// same type.
int32_t glsl_types_compatible_p(tree a, tree b) {
  return comptypes(tree_type_main_variant(a), tree_type_main_variant(b));
}

bool glsl_hook_check_type(tree type) { return is_variable_size_array(type); }

// False only for a function declaration that carries the inline mark.
bool glsl_decl_needs_output(tree d) { return !(tree_is_function_decl(d) && glsl_decl_inline_mark(d)); }

// Prints one tree argument for a %D, %F, %E or %T conversion. False means the conversion is not
// handled here; true means its argument has been used up.
bool c_tree_printer(pretty_printer_state* printer, pp_text* text, const char* conversion,
                    int precision, bool wide, bool setLocus, bool hash) {
  // All refusals come before the argument is fetched, so a false result leaves the argument list
  // where it was.
  if (!text || !text->args || !conversion || precision != 0 || wide || hash) return false;
  const char c = *conversion;
  if (c != 'D' && c != 'F' && c != 'E' && c != 'T') return false;
  // Read through a pointer to the caller's list, so the caller carries on with the argument after
  // this one.
  tree t = va_arg(*text->args, tree);
  if (setLocus && text->locus && t) *text->locus = tree_source_location(t);
  // Valid only for the printer that glsl_init_pretty_printer installed, whose base sits at the
  // start of the larger object.
  auto* pp = reinterpret_cast<glsl_pretty_printer*>(printer);
  switch (*conversion) {
    case 'D':
    case 'F': {
      const char* name = t && tree_decl_name(t) ? lhd_decl_printable_name(t, 2) : nullptr;
      pretty_printer_string(printer, name ? name : "({anonymous})");
      return true;
    }
    case 'E':
      // A bare identifier is printed as its text; anything else goes to the expression printer, if
      // one is set.
      if (t && tree_is_identifier(t)) {
        pretty_printer_string(printer, identifier_text(t));
      } else if (pp->expression) {
        pp->wordLast = false;  // no blank before the conversion's first word
        pp->expression(pp, t);
      }
      return true;
    case 'T': {
      if (!t || !tree_is_type(t)) {
        // Still returns true after the failure report, since the argument has already been taken
        // from the list.
        report_internal_failure("RUZODoruzavi/glslang/fe/sl_Glsl_common", __LINE__, "c_tree_printer");
        return true;
      }
      tree name = tree_type_name(t);
      // A type named by a declaration prints that name; one without goes to the type printer,
      // which spells it out from its structure.
      if (name && tree_is_type_decl(name) && tree_decl_name(name)) {
        const char* printable = lhd_decl_printable_name(name, 2);
        if (printable) pretty_printer_string(printer, printable);
      } else if (pp->typeId) {
        pp->wordLast = false;
        pp->typeId(pp, t);
      }
      return true;
    }
    default: return false;
  }
}
