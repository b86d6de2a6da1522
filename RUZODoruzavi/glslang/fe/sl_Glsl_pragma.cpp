// The front end's pragma table and the handler of "#pragma SL optimize",
// which applies option strings to the functions that follow and keeps
// __OPTIMIZE__ and __FAST_MATH__ in step.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_pragma.h"
#include "fe/infrastructure.h"
#include "fe/options.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr const char* kSourceFile = "RUZODoruzavi/glslang/fe/sl_Glsl_pragma";
constexpr int kOptPragmas = 163;
constexpr int kOptAttributes = 45;

compiler_proper_state* state() { return current_compiler_proper_state(); }

bool isStringOrNumber(int32_t kind) { return kind == kTokString || kind == kTokNumber; }

// The option-string array of one application: an empty first entry, then
// the texts pushed (all in the string pool).
struct option_strings {
  // Registered with compiler_hold_block while in use, so the array must be dropped before it is
  // freed, both on growth and on release.
  const char** texts;
  int32_t count;
  int32_t capacity;
  // Stores the pointer, not the characters, so the text must outlive the array. Growth starts at 8
  // and doubles: the ninth push moves to a block of 16. If the allocation fails the old array and
  // count stay as they were.
  bool push(const char* text) {
    if (count == capacity) {
      const int32_t grown = capacity ? capacity * 2 : 8;
      auto* larger = static_cast<const char**>(compiler_xcalloc(size_t(grown), sizeof(const char*)));
      if (!larger) return false;
      if (texts) {
        memcpy(larger, texts, size_t(count) * sizeof(const char*));
        compiler_drop_block(texts);
        compiler_xfree(texts);
      }
      texts = larger;
      compiler_hold_block(texts);
      capacity = grown;
    }
    texts[count++] = text;
    return true;
  }
  // count and capacity keep their values, so the object must not be pushed to after this.
  void release() {
    if (!texts) return;
    compiler_drop_block(texts);
    compiler_xfree(texts);
    texts = nullptr;
  }
};

}  // namespace

// Puts the handler in the table and tells the reader its number, which c_invoke_pragma_handler
// later gets back. With no reader the handler still takes its slot.
void c_register_pragma_1(const char* space, const char* name, glsl_pragma_handler handler, bool allowExpansion) {
  compiler_proper_state* st = state();
  if (!st) return;
  compiler_pragma_band& p = st->pragmas;
  // The highest number handed out is therefore kGlslPragmaNumberLimit - 1.
  if (p.count + 1 >= kGlslPragmaNumberLimit) {
    report_internal_failure(kSourceFile, __LINE__, "c_register_pragma_1");
    return;
  }
  if (p.count == p.capacity) {
    const uint32_t grown = p.capacity ? p.capacity * 2 : 4;
    auto* larger = static_cast<glsl_pragma_handler*>(compiler_xcalloc(grown, sizeof(glsl_pragma_handler)));
    if (!larger) return;
    if (p.handlers) memcpy(larger, p.handlers, p.count * sizeof(glsl_pragma_handler));
    compiler_xfree(p.handlers);
    p.handlers = larger;
    p.capacity = grown;
  }
  // The increment comes first on purpose: p.count on the next line is the handler's 1-based
  // number. The first handler sits in slot 0 and is registered as 1.
  p.handlers[p.count++] = handler;
  if (st->frontEnd.reader) glslpp_register_pragma(st->frontEnd.reader, space, name, p.count, allowExpansion, false);
}

void glsl_register_pragma_plain(const char* space, const char* name, glsl_pragma_handler handler) {
  c_register_pragma_1(space, name, handler, false);
}
void glsl_register_pragma_expanded(const char* space, const char* name, glsl_pragma_handler handler) {
  c_register_pragma_1(space, name, handler, true);
}

void glsl_register_pragmas() { glsl_register_pragma_plain("SL", "optimize", glsl_handle_pragma_optimize); }

void c_invoke_pragma_handler(uint32_t number) {
  compiler_proper_state* st = state();
  // Numbers are 1-based, so 0 is as invalid as one past the count.
  if (!st || number < 1 || number > st->pragmas.count) {
    internal_error("vector %s %s domain error, in %s", "VEC(pragma_handler,base)", "index",
                   "c_invoke_pragma_handler");
    return;
  }
  st->pragmas.handlers[number - 1](st->frontEnd.reader);
}

void glsl_release_pragma_handlers() {
  compiler_proper_state* st = state();
  if (!st) return;
  compiler_xfree(st->pragmas.handlers);
  // The whole band is reset, which also forgets the accumulated optimizeArguments and makes
  // numbering start at 1 again.
  st->pragmas = compiler_pragma_band{};
}

// Turns the argument list into one option array and decodes it in a single call. The integer 3
// gives -O3; the string "O2,unroll-loops" gives -O2 and -funroll-loops. A false result means some
// option was refused; the remaining ones are still applied.
bool parse_optimize_options(tree arguments, bool attribute) {
  bool ok = true;
  option_strings strings{};
  // The entry at index 0 is a placeholder, as the program name is in an argv, so real options
  // begin at index 1.
  if (!strings.push("")) return false;
  for (tree a = arguments; a; a = tcommon(a)->chain) {
    tree value = tree_as<tree_list>(a)->value;
    if (!value) continue;
    if (tree_code_of(value) == tree_code::integer_cst) {
      // Room for the text of every 64-bit value.
      char text[32];
      snprintf(text, sizeof text, "-O%" PRId64, int_cst_value(value));
      strings.push(pool_string_copy(text, static_cast<int64_t>(strlen(text))));
      continue;
    }
    if (tree_code_of(value) != tree_code::string_cst) continue;
    const tree_string* s = tree_as<tree_string>(value);
    const char* text = s->text;
    // The text ends at the first NUL or at the stored length, whichever comes first; a negative
    // length counts as zero.
    const size_t length = strnlen(text, s->length > 0 ? size_t(s->length) : 0);
    size_t start = 0;
    // After the last piece start becomes length + 1, which ends the loop. "2,s" has length 3:
    // pieces start at 0 and 2, then start is 4.
    while (start <= length) {
      size_t end = start;
      while (end < length && text[end] != ',') ++end;
      const char* p = text + start;
      const size_t l = end - start;
      // Room for a two-character prefix and the terminator. The block is zero-filled, so the
      // copies below need not write a NUL.
      char* buffer = static_cast<char*>(compiler_xcalloc(l + 3, 1));
      if (!buffer) break;
      compiler_hold_block(buffer);
      bool keep = true;
      // Of the options written with a dash, those beginning -f or -O pass; a lone dash is refused
      // too. The piece is copied first because the message needs terminated text.
      if (l >= 1 && p[0] == '-' && (l < 2 || (p[1] != 'f' && p[1] != 'O'))) {
        memcpy(buffer, p, l);
        if (attribute)
          report_warning(kOptAttributes, "Bad option %s to optimize attribute.", buffer);
        else
          report_warning(kOptPragmas, "Bad option %s to pragma attribute", buffer);
        ok = false;
        keep = false;
      } else if (l >= 1 && p[0] == '-') {
        memcpy(buffer, p, l);
      } else if ((l >= 1 && p[0] >= '0' && p[0] <= '9') || (l == 1 && p[0] == 's')) {
        // A level: "2" becomes -O2 and "s" becomes -Os. A longer word in s, such as
        // "strict-aliasing", falls through to the -f case.
        memcpy(buffer, "-O", 2);
        memcpy(buffer + 2, p, l);
      } else if (l >= 1 && p[0] == 'O') {
        buffer[0] = '-';
        memcpy(buffer + 1, p, l);
      } else {
        memcpy(buffer, "-f", 2);
        memcpy(buffer + 2, p, l);
      }
      // The pool copy is what survives; buffer is freed just below.
      if (keep) strings.push(pool_string_copy(buffer, static_cast<int64_t>(strlen(buffer))));
      compiler_drop_block(buffer);
      compiler_xfree(buffer);
      start = end + 1;
    }
  }
  // A count of 1 is the placeholder alone: nothing was asked for, so the options in force are left
  // untouched.
  if (strings.count > 1) {
    strings.texts[0] = nullptr;
    decode_compile_options(strings.count, strings.texts);
  }
  strings.release();
  return ok;
}

void glsl_handle_pragma_optimize(glslpp_reader* reader) {
  compiler_proper_state* st = state();
  if (!st) return;
  // Inside a body the parser is reading, or one the middle end compiles.
  if (st->trees.currentFunctionDecl || st->decls.currentFunction) {
    report_compile_error("#pragma SL optimize is not allowed inside functions");
    return;
  }
  // Taken before the options change, so that the macro update at the end can compare old with new.
  tree previous = st->options.currentOptimization;
  tree value = nullptr;
  int32_t kind = glsl_pragma_next_token(&value);
  bool needParen = false;
  if (kind == kTokOpenParen) {
    needParen = true;
    kind = glsl_pragma_next_token(&value);
  }
  if (!isStringOrNumber(kind)) {
    report_warning(kOptPragmas, "%<#pragma SL optimize%> is not a string or number");
    return;
  }
  tree arguments = nullptr;
  tree* tail = &arguments;
  while (isStringOrNumber(kind)) {
    // The stored length counts the terminator, so 1 means no characters. Such a string is accepted
    // but adds no argument.
    const bool empty = value && tree_code_of(value) == tree_code::string_cst &&
                       (tree_as<tree_string>(value)->length <= 1 || tree_as<tree_string>(value)->text[0] == 0);
    if (value && !empty) {
      *tail = make_tree_list(nullptr, value);
      tail = &tcommon(*tail)->chain;
    }
    // Skips any run of commas, and does not demand one between two options.
    do kind = glsl_pragma_next_token(&value);
    while (kind == kTokComma);
  }
  if (needParen) {
    if (kind != kTokCloseParen) {
      report_warning(kOptPragmas,
                     "%<#pragma SL optimize (string [,string]...)%> does not have a final %<)%>.");
      return;
    }
    // Steps past the parenthesis so the end-of-line check below serves both forms.
    kind = glsl_pragma_next_token(&value);
  }
  if (kind != kTokEof) {
    report_compile_error("#pragma SL optimize string... is badly formed");
    return;
  }
  // The result can be dropped: bad options have already been warned about.
  parse_optimize_options(arguments, false);
  st->pragmas.optimizeArguments = chainon(st->pragmas.optimizeArguments, arguments);
  // Must follow the decoding, since it captures the option values as they now stand.
  tree current = intern_optimization_node();
  st->options.currentOptimization = current;
  if (reader && previous && current)
    glslpp_update_optimize_macros(reader, &tree_as<tree_optimization_option>(previous)->options,
                                  &tree_as<tree_optimization_option>(current)->options);
}
