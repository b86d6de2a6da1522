// The compiler's diagnostics: every error, warning, note and internal failure
// of a compile goes through diagnostic_report_message, is written as one line
// on the standard error stream and counted per kind. What would end the
// process (an internal compiler error, a fatal error, the stop after the
// first error, a report made while another is written) ends the compile or
// link in progress at its escape point instead.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

namespace {

// Indexed directly by a report's kind, so the order must follow the kDiagnostic constants. Kinds 0
// and 1 carry no text, and internal_error picks entry 3 by number.
constexpr const char* kKindTexts[] = {"",
                                      "",
                                      "fatal error: ",
                                      "internal compiler error: ",
                                      "error: ",
                                      "sorry, unimplemented: ",
                                      "warning: ",
                                      "anachronism: ",
                                      "note: ",
                                      "debug: ",
                                      "pedwarn: ",
                                      "permerror: ",
                                      "must-not-happen"};

compiler_diagnostic_band* band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->diagnostics : nullptr;
}

// The thread's context, with its printer made when a report comes before
// the set-up (a link's internal failure); null without a record.
diagnostic_state* context() {
  // The second test on the way out covers a set-up that could not get its memory:
  // diagnostic_context_init then leaves the printer null, and the caller drops the report.
  compiler_diagnostic_band* d = band();
  if (!d) return nullptr;
  if (!d->current->printer) diagnostic_context_init();
  return d->current->printer && d->current->printer->buffer ? d->current : nullptr;
}

uint32_t currentLocation() {
  compiler_diagnostic_band* d = band();
  return d ? d->inputLocation : 0;
}

// The result is not null: without a thread record it is a static set with every switch off, so
// callers read switches without a test.
const diagnostic_switches* switches() {
  static const diagnostic_switches kOff{};
  compiler_diagnostic_band* d = band();
  return d ? &d->switches : &kOff;
}

// The line that ends a report of a kind whose action ends the work.
void actionAfterOutput(diagnostic_state* c, int32_t kind) {
  switch (kind) {
    case kDiagnosticFatal:
      fputs("compilation terminated.\n", stderr);
      compiler_escape();
      return;
    case kDiagnosticIce: compiler_escape(); return;
    case kDiagnosticError:
    case kDiagnosticSorry:
      // compiler_escape can come back when no escape point is armed, so control may go on to the
      // next test and then return normally to diagnostic_report_message.
      if (c->abortOnError) compiler_escape();
      if (switches()->stopAfterFirstError) {
        fputs("compilation terminated due to -Wfatal-errors.\n", stderr);
        compiler_escape();
      }
      return;
    case kDiagnosticWarning:
    case kDiagnosticAnachronism:
    case kDiagnosticNote:
    case kDiagnosticDebug: return;
    // Runs while the outer report still holds the depth at 1 or more. At depth 1 the internal
    // failure is let through by diagnostic_report_message.
    default:
      report_internal_failure(__FILE__, __LINE__, "diagnostic_action_after_output");
      return;
  }
}

// The argument list travels by pointer, so the formatter works on the caller's own list, and the
// caller ends it after this returns. Without a usable context nothing is written or counted.
void reportAt(uint32_t location, int32_t kind, int32_t option, const char* format, va_list* args) {
  diagnostic_state* c = context();
  if (!c) return;
  diagnostic_report_record report;
  diagnostic_record_init(&report, format, args, location, kind);
  // Must follow the init call, which sets the option to 0.
  report.option = option;
  diagnostic_report_message(c, &report);
}

// The include chain of the current location, when it changed.
void report_include_chain(diagnostic_state* c) {
  pretty_printer_state* pp = c->printer;
  if (pp->newlineNeeded) {
    pretty_printer_newline(pp);
    pp->newlineNeeded = false;
  }
  const uint32_t location = currentLocation();
  // Such low locations print no chain and leave lastModule as it was.
  if (location <= 2) return;
  compiler_proper_state* st = current_compiler_proper_state();
  const glslpp_line_maps* maps = st ? st->preprocessor.lineMaps : nullptr;
  const glslpp_line_map* map = glslpp_line_maps_lookup(maps, location);
  // Consecutive reports from the same map print the chain once. Since lastModule is set before the
  // walk, a file that nothing includes is remembered too.
  if (!map || map == c->lastModule) return;
  c->lastModule = map;
  bool first = true;
  // Climbs from the reported file to its includer, then to that one's includer, until an index is
  // negative or out of range.
  for (int32_t from = map->includingMap; from >= 0 && static_cast<uint32_t>(from) < maps->used;
       from = maps->maps[from].includingMap) {
    const glslpp_line_map& m = maps->maps[from];
    // The including line is the one just before the next map begins: if the next map starts at
    // 250, the line is looked up for location 249. The last map has no successor and falls back on
    // its own first line.
    uint32_t lastLine = m.line;
    if (static_cast<uint32_t>(from) + 1 < maps->used)
      lastLine = glslpp_map_line_of(&m, maps->maps[from + 1].start - 1);
    pretty_printer_printf(pp, first ? "In file included from %s:%d" : ",\n                 from %s:%d",
                          m.file, static_cast<int32_t>(lastLine));
    first = false;
  }
  // Still true when the loop did not run: no includer was printed, so no colon or newline may
  // follow.
  if (first) return;
  pretty_printer_printf(pp, ":");
  pretty_printer_newline(pp);
}

}  // namespace

void diagnostic_context_init() {
  compiler_diagnostic_band* d = band();
  if (!d) return;
  diagnostic_state* c = &d->context;
  // A repeated set-up first gives back the old printer and its prefix, which the reset below would
  // otherwise lose.
  if (c->printer) diagnostic_context_release();
  *c = {};
  d->current = c;
  auto* pp = static_cast<pretty_printer_state*>(compiler_xalloc(sizeof(pretty_printer_state)));
  // The context stays without a printer here, and context() then answers null.
  if (!pp) return;
  *pp = {};
  c->printer = pp;  // released with the context, made or not
  pretty_printer_init(pp, nullptr, 0);
  c->warningsAsErrorsNotePending = true;
  // diagnostic_report_message calls both hooks without testing them, so they must be set before a
  // report is made.
  c->starter = diagnostic_default_starter;
  c->finalizer = diagnostic_default_finalizer;
}

void diagnostic_context_release() {
  compiler_diagnostic_band* d = band();
  if (!d) return;
  diagnostic_state* c = &d->context;
  // The prefix and the printer's own storage go first, because both are reached through the
  // printer that is freed last.
  if (c->printer) {
    pretty_printer_free_prefix(c->printer);
    pretty_printer_destroy(c->printer);
    compiler_xfree(c->printer);
  }
  *c = {};
  d->current = c;
}

// Repairs the context after an escape left a report half done: the lines that lower the depth and
// run the finalizer were skipped. The depth to restore comes from the caller.
void diagnostic_after_escape(int32_t depth) {
  compiler_diagnostic_band* d = band();
  if (!d) return;
  diagnostic_state* c = d->current;
  c->depth = depth;
  pretty_printer_state* pp = c->printer;
  // At a depth other than 0 an outer report is still being written, and its text and prefix must
  // survive.
  if (depth != 0 || !pp || !pp->buffer) return;
  pretty_printer_buffer* b = pp->buffer;
  // Frees the chunk lists a cut-off format left stacked. The link is read before its list is
  // released.
  while (pp_chunk_list* l = b->currentList) {
    b->currentList = l->previous;
    compiler_xfree(l);
  }
  // Output goes back to the plain text buffer, and the partial text is dropped so that it does not
  // turn up in the next report.
  b->chunk.used = 0;
  b->current = &b->text;
  pretty_printer_clear_text(pp);
  pretty_printer_free_prefix(pp);
  pp->prefixingRule = kPpPrefixOnce;
  pp->lineLengthSetting = 0;
  pretty_printer_set_prefix(pp, nullptr);
}

void diagnostic_record_init(diagnostic_report_record* report, const char* format, va_list* args,
                            uint32_t location, int32_t kind) {
  // Takes errno as it is now, before later calls can change it. The message also points at this
  // record's own location and abstractOrigin, so a copied record would still refer to the first
  // one.
  report->message = pp_text{format, args, errno, &report->location, &report->abstractOrigin};
  report->location = location;
  report->abstractOrigin = nullptr;
  report->kind = kind;
  report->option = 0;
}

// Returns 1 for a report that was written and 0 for one that was dropped. The kind is settled
// first, because the count, the prefix and the closing action all depend on it.
int diagnostic_report_message(diagnostic_state* c, diagnostic_report_record* report) {
  const diagnostic_switches* sw = switches();
  // Tested before pedwarns are resolved: with warnings suppressed a pedwarn is dropped even if
  // pedanticErrors would have made it an error.
  if ((report->kind == kDiagnosticWarning || report->kind == kDiagnosticPedwarn) &&
      (sw->suppressWarnings[0] || sw->suppressWarnings[1]))
    return 0;
  if (report->kind == kDiagnosticPedwarn)
    report->kind = sw->pedanticErrors ? kDiagnosticError : kDiagnosticWarning;
  // A report made while another is being written. An internal error at depth 1 flushes the pending
  // text and goes on at depth 2; a further one at depth 2 is refused.
  if (c->depth > 0) {
    if (report->kind == kDiagnosticIce && c->depth == 1) {
      pretty_printer_flush(c->printer);
    } else {
      pretty_printer_flush(c->printer);
      fputs("Internal compiler error: Error reporting routines re-entered.\n", stderr);
      actionAfterOutput(c, kDiagnosticIce);
      return 0;  // nothing armed: the report is dropped
    }
  }
  // Comes after the pedwarn step, so a pedwarn that became a warning is promoted as well. The
  // explaining line is printed once per context.
  if (c->warningsAsErrors && report->kind == kDiagnosticWarning) {
    report->kind = kDiagnosticError;
    if (c->warningsAsErrorsNotePending) {
      pretty_printer_printf(c->printer, "%s: warnings being treated as errors",
                            kDiagnosticProgramName);
      pretty_printer_newline(c->printer);
      c->warningsAsErrorsNotePending = false;
    }
  } else if (report->option != 0 && report->kind == 1) {
    return 0;
  }
  // Below, the kind serves as an index into the counts and the kind texts, so it has to be in
  // range here.
  if (report->kind < 0 || report->kind >= kDiagnosticKinds) {
    report_internal_failure(__FILE__, __LINE__, "diagnostic_report_message");
    return 0;
  }
  ++c->depth;
  if (report->kind == kDiagnosticIce && c->internalErrorHook)
    c->internalErrorHook(report->message.format, report->message.args);
  // Counts the final kind: a promoted warning adds to the errors, not to the warnings.
  ++c->counts[report->kind];
  // The message is expanded before the starter runs, because the starter uses the same printer for
  // the include chain and then sets the prefix that the output step needs.
  pp_base_format(c->printer, &report->message);
  c->starter(c, report);
  pp_base_output_formatted_text(c->printer);
  c->finalizer(c, report);
  pretty_printer_flush_line(c->printer);
  // Comes after the flush because it may not return. In that case the depth stays raised until
  // diagnostic_after_escape resets it.
  actionAfterOutput(c, report->kind);
  --c->depth;
  return 1;
}

// The prefix is set last so that the include chain and the function line go out without it. They
// follow the current location, while the prefix follows the report's own.
void diagnostic_default_starter(diagnostic_state* c, diagnostic_report_record* report) {
  report_include_chain(c);
  const source_location_info here = decode_source_location(currentLocation());
  lang_hooks.print_error_function_hook(c, here.file, report);
  pretty_printer_set_prefix(c->printer, diagnostic_build_prefix(report));
}

void diagnostic_default_finalizer(diagnostic_state* c, diagnostic_report_record*) {
  // Pairs with the prefix allocated in the starter, so each report begins without the previous
  // one's.
  pretty_printer_free_prefix(c->printer);
}

// Builds a new string that the caller owns, such as "a.vert:12:5: error: ". It can be null when
// the text could not be made.
char* diagnostic_build_prefix(const diagnostic_report_record* report) {
  const char* kind = kKindTexts[report->kind];
  const source_location_info where = decode_source_location(report->location);
  if (!where.file) return format_diagnostic_text("%s: %s", kDiagnosticProgramName, kind);
  // Column 0 counts as unknown and is left out, giving "a.vert:12: error: ".
  if (switches()->showColumns && where.column != 0)
    return format_diagnostic_text("%s:%d:%d: %s", where.file, where.line, where.column, kind);
  return format_diagnostic_text("%s:%d: %s", where.file, where.line, kind);
}

void report_compile_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(currentLocation(), kDiagnosticError, 0, format, &args);
  va_end(args);
}

void report_error_at(uint32_t location, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(location, kDiagnosticError, 0, format, &args);
  va_end(args);
}

void report_warning(int option, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(currentLocation(), kDiagnosticWarning, option, format, &args);
  va_end(args);
}

void report_warning_at(uint32_t location, int option, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(location, kDiagnosticWarning, option, format, &args);
  va_end(args);
}

void report_pedwarn_at(uint32_t location, int option, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(location, kDiagnosticPedwarn, option, format, &args);
  va_end(args);
}

void report_note_at(uint32_t location, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(location, kDiagnosticNote, 0, format, &args);
  va_end(args);
}

void report_sorry(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(currentLocation(), kDiagnosticSorry, 0, format, &args);
  va_end(args);
}

void internal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportAt(currentLocation(), kDiagnosticIce, 0, format, &args);
  va_end(args);
  // Without a context (no thread record) the line is written plainly.
  if (!band()) fprintf(stderr, "%s: %s%s\n", kDiagnosticProgramName, kKindTexts[3], format);
  // A written internal error has normally escaped from its report already; this covers one that
  // was dropped for want of a context.
  compiler_escape();
}

void report_internal_failure(const char* file, int line, const char* function) {
  internal_error("in %s, at %s:%d", function, get_trimmed_file_name(file), line);
}

const char* get_trimmed_file_name(const char* file) {
  // The directory the sources were built in says nothing to the reader:
  // the name starts at the component's root when it lies inside it.
  if (!file) return nullptr;
  // The result points into the argument, so it needs no release and lives as long as the argument
  // does.
  const char* root = strstr(file, "RUZODoruzavi/");
  return root ? root : file;
}

char* format_diagnostic_text(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up the first list, so the writing pass needs its own copy.
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // The measured length leaves out the terminator: "%s: " with "abc" measures 5 and takes 6 bytes.
  // A format failure or a failed allocation gives null; otherwise the caller owns the text.
  char* text = n >= 0 ? static_cast<char*>(compiler_xalloc(static_cast<size_t>(n) + 1)) : nullptr;
  if (text) vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return text;
}

char* format_file_prefix(const char* text) { return format_diagnostic_text("%s: ", text); }

// Writes straight to the stream, past the printer, the counts and the depth guard.
void diagnostic_fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
}
