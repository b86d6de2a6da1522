// The pretty printer: buffered text for one stream with a line prefix and
// optional wrapping, and pp_base_format, which splits a message into chunks
// (phase 1), formats each argument into its chunk in argument order (phase
// 2) and appends the chunks under the printer's prefix and wrapping (phase
// 3). Malformed formats are internal failures.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"

namespace {

// Text collects in one of two growing areas, and buffer->current says which: the text area that a
// flush writes out, or the chunk area that holds a message between formatting and output.
// pp_base_format pushes a chunk list and leaves its finished chunks there;
// pp_base_output_formatted_text must follow to move them to the text area and pop the list. The
// printing functions share lineLength: zero means the start of a line, where the prefix or
// indentation goes in, and wrapping measures it against lineLimit. Text reaches the stream through
// the flush functions.
constexpr const char* kOpenQuote = "'";
constexpr const char* kCloseQuote = "'";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The line is a parameter so that the macro below reports the place of the failed check and not
// this function.
void formatFailure(int line) { report_internal_failure(__FILE__, line, "pp_base_format"); }
#define PP_FORMAT_FAILURE() formatFailure(__LINE__)

// Room for n more bytes and a NUL in an area; false only outside a compile.
bool areaRoom(pp_area* a, size_t n) {
  if (a->used + n + 1 <= a->size) return true;
  // Doubles from 256 until the bytes and their NUL fit: with 250 used and 10 more wanted, 261
  // exceeds 256 and the area grows to 512.
  size_t size = a->size ? a->size : 256;
  while (size < a->used + n + 1) size *= 2;
  auto* grown = static_cast<char*>(compiler_xrealloc(a->data, size));
  if (!grown) return false;
  a->data = grown;
  a->size = size;
  return true;
}

// The NUL after the text is not counted in used, so the next append overwrites it and the area
// reads as one C string.
void areaAppend(pp_area* a, const char* start, size_t n) {
  if (!areaRoom(a, n)) return;
  if (n) memcpy(a->data + a->used, start, n);
  a->used += n;
  a->data[a->used] = '\0';
}

// Follows buffer->current, which is how the same printing functions serve the chunk area in phase
// 2 and the text area otherwise.
void rawAppend(pretty_printer_state* pp, const char* start, size_t n) {
  areaAppend(pp->buffer->current, start, n);
}

void writePrefix(pretty_printer_state* pp) {
  size_t n = strlen(pp->prefix);
  rawAppend(pp, pp->prefix, n);
  pp->buffer->lineLength += static_cast<int32_t>(n);
  pp->prefixEmitted = true;
}

// Ends the chunk being written with a NUL; the next one starts after it.
bool closeChunk(pretty_printer_state* pp, pp_chunk_list* list, bool startNext) {
  pp_area* a = &pp->buffer->chunk;
  if (!areaRoom(a, 1)) return false;
  // This NUL is counted in used and so becomes part of the chunk: "abc" written at 0 ends at 3 and
  // the next chunk starts at 4. The second NUL is not counted and only keeps the area terminated.
  a->data[a->used++] = '\0';
  a->data[a->used] = '\0';
  if (!startNext) return true;
  if (list->count >= static_cast<uint32_t>(kPpMaxChunks)) {
    PP_FORMAT_FAILURE();
    return false;
  }
  list->chunks[list->count++] = a->used;
  return true;
}

// One directive found by phase 1.
struct Directive {
  // Phase 2 reads the flags and the conversion again from here, because phase 1 only skips over
  // them.
  const char* start;  // after the argument number
  uint32_t chunk;     // the chunk its output goes to
  int32_t precision;  // digits of ".N", -1 none
  int32_t starArg;    // the argument holding ".*"'s length, -1 none
};

struct Argument {
  bool used;
  bool isStar;     // the length of a ".*s"
  int32_t target;  // for a star: the argument of its string
  Directive d;
};

// Reads "N$" at p; the number (1-based) or 0 when there is none.
int32_t argumentNumber(const char*& p) {
  // Works on a copy so that p moves only when a '$' follows the digits: "2$s" gives 2 and leaves p
  // at "s", while "12d" gives 0 and leaves p alone.
  const char* q = p;
  int32_t n = 0;
  while (isDigit(*q) && n < 1000) n = n * 10 + (*q++ - '0');
  if (q != p && *q == '$') {
    p = q + 1;
    return n;
  }
  return 0;
}

}  // namespace

// The prefix is kept by pointer, so it must outlive its use here. If the buffer can't be
// allocated, the state stays zeroed with a null buffer.
void pretty_printer_init(pretty_printer_state* pp, const char* prefix, int32_t lineLength) {
  *pp = {};
  auto* b = static_cast<pretty_printer_buffer*>(compiler_xcalloc(1, sizeof(pretty_printer_buffer)));
  if (!b) return;
  b->current = &b->text;
  b->stream = stderr;
  pp->buffer = b;
  pp->lineLengthSetting = lineLength;
  // The rule and the line length must be in place before the prefix is set, since that call
  // computes lineLimit from them.
  pp->prefixingRule = kPpPrefixOnce;
  pretty_printer_set_prefix(pp, prefix);
}

void pretty_printer_destroy(pretty_printer_state* pp) {
  if (pretty_printer_buffer* b = pp->buffer) {
    // Lists still on the stack, such as one left by a format that failed in phase 1, are released
    // here. The prefix is not freed; pretty_printer_free_prefix does that.
    for (pp_chunk_list* l = b->currentList; l;) {
      pp_chunk_list* previous = l->previous;
      compiler_xfree(l);
      l = previous;
    }
    compiler_xfree(b->text.data);
    compiler_xfree(b->chunk.data);
    compiler_xfree(b);
  }
  *pp = {};
}

void pretty_printer_set_prefix(pretty_printer_state* pp, const char* prefix) {
  pp->prefix = prefix;
  pretty_printer_update_line_limit(pp);
  // A new prefix counts as not yet printed, and the indentation that the old one earned is
  // dropped.
  pp->prefixEmitted = false;
  pp->indentation = 0;
}

void pretty_printer_free_prefix(pretty_printer_state* pp) {
  compiler_xfree(const_cast<char*>(pp->prefix));
  pp->prefix = nullptr;
}

void pretty_printer_update_line_limit(pretty_printer_state* pp) {
  pp->lineLimit = pp->lineLengthSetting;
  if (pp->lineLengthSetting > 0 && pp->prefixingRule == kPpPrefixEveryLine) {
    const int64_t prefixLength = pp->prefix ? static_cast<int64_t>(strlen(pp->prefix)) : 0;
    // With a prefix on every line, fewer than 32 columns left for text widens the limit. A length
    // of 72 with a 50-character prefix leaves 22, so the limit becomes 104; with a 20-character
    // prefix it stays 72.
    if (pp->lineLengthSetting - prefixLength < 32) pp->lineLimit = pp->lineLengthSetting + 32;
  }
}

// Can be negative, because a word longer than the line is written whole.
int32_t pretty_printer_remaining_space(const pretty_printer_state* pp) {
  return pp->lineLimit - pp->buffer->lineLength;
}

void pretty_printer_character(pretty_printer_state* pp, char c) {
  if (pp->lineLengthSetting > 0 && pretty_printer_remaining_space(pp) <= 0) {
    pretty_printer_newline(pp);
    // A space that falls on the break is dropped, so the new line doesn't start with it.
    if (isSpace(c)) return;
  }
  rawAppend(pp, &c, 1);
  ++pp->buffer->lineLength;
}

// Only lineLength is reset; the prefix or indentation of the new line waits until
// pretty_printer_append_text next writes to it.
void pretty_printer_newline(pretty_printer_state* pp) {
  rawAppend(pp, "\n", 1);
  pp->buffer->lineLength = 0;
}

void pretty_printer_indent(pretty_printer_state* pp) {
  for (int32_t i = 0; i < pp->indentation; ++i) pretty_printer_character(pp, ' ');
}

void pretty_printer_emit_prefix(pretty_printer_state* pp) {
  if (!pp->prefix) return;
  switch (pp->prefixingRule) {
    case kPpPrefixOnce:
      // Under this rule, lines after the one with the prefix get the indentation instead. Starting
      // from zero, the first prefix adds 3, so continuation lines begin with three spaces.
      if (pp->prefixEmitted) {
        pretty_printer_indent(pp);
        return;
      }
      pp->indentation += 3;
      writePrefix(pp);
      return;
    case kPpPrefixEveryLine: writePrefix(pp); return;
    default: return;
  }
}

void pretty_printer_append_text(pretty_printer_state* pp, const char* start, const char* end) {
  // Once a prefix has been written, lineLength is no longer zero, so later pieces of the same line
  // don't repeat it. With wrapping on, leading white space at a line start is skipped.
  if (pp->buffer->lineLength == 0) {
    pretty_printer_emit_prefix(pp);
    if (pp->lineLengthSetting > 0)
      while (start != end && isSpace(*start)) ++start;
  }
  rawAppend(pp, start, static_cast<size_t>(end - start));
  pp->buffer->lineLength += static_cast<int32_t>(end - start);
}

void pretty_printer_string(pretty_printer_state* pp, const char* string) {
  if (!string || !*string) return;
  // Without wrapping the string goes in as one piece: a newline inside it does not reset
  // lineLength and brings no prefix after it.
  if (pp->lineLengthSetting <= 0) {
    pretty_printer_append_text(pp, string, string + strlen(string));
    return;
  }
  const char* p = string;
  while (*p) {
    const char* word = p;
    while (*p && !isBlank(*p) && *p != '\n') ++p;
    if (p != word) {
      // A word that would exactly fill the line also moves to the next one: 5 characters with 5
      // columns left breaks. Words are not split.
      if (p - word >= pretty_printer_remaining_space(pp)) pretty_printer_newline(pp);
      pretty_printer_append_text(pp, word, p);
    }
    if (isBlank(*p)) {
      // A tab is written as a single space too, and at the limit the space turns into the line
      // break.
      pretty_printer_character(pp, ' ');
      ++p;
    } else if (*p == '\n') {
      pretty_printer_newline(pp);
      ++p;
    }
  }
}

// The pointer is into the text area, so a later append that makes the area grow can invalidate it.
const char* pretty_printer_text(pretty_printer_state* pp) {
  pp_area* a = &pp->buffer->text;
  return a->data ? a->data : "";
}

void pretty_printer_clear_text(pretty_printer_state* pp) {
  pp_area* a = &pp->buffer->text;
  // The storage is kept for reuse, and so are prefixEmitted and the indentation;
  // pretty_printer_flush_line resets those two itself.
  a->used = 0;
  if (a->data) a->data[0] = '\0';
  pp->buffer->lineLength = 0;
}

void pretty_printer_flush(pretty_printer_state* pp) {
  fputs(pretty_printer_text(pp), pp->buffer->stream);
  pretty_printer_clear_text(pp);
}

void pretty_printer_flush_line(pretty_printer_state* pp) {
  pretty_printer_flush(pp);
  pp->prefixEmitted = false;
  pp->indentation = 0;
  // The newline goes straight to the stream and so must follow the flush of the buffered text.
  fputc('\n', pp->buffer->stream);
  fflush(pp->buffer->stream);
  pp->newlineNeeded = false;
}

const char* pretty_printer_last_char(const pretty_printer_state* pp) {
  const pp_area* a = &pp->buffer->text;
  return a->used ? a->data + a->used - 1 : nullptr;
}

void pp_base_format(pretty_printer_state* pp, pp_text* text) {
  pretty_printer_buffer* b = pp->buffer;
  // Phase 1: the chunks of the format, literal text copied.
  auto* list = static_cast<pp_chunk_list*>(compiler_xcalloc(1, sizeof(pp_chunk_list)));
  if (!list) return;
  // Lists form a stack through previous, and base records where the chunk area stood, so that the
  // output step can cut the area back to it.
  list->previous = b->currentList;
  b->currentList = list;
  pp_area* area = &b->chunk;
  list->base = area->used;
  list->chunks[list->count++] = area->used;
  if (!areaRoom(area, 0)) return;
  area->data[area->used] = '\0';

  Argument args[kPpMaxArguments + 1] = {};
  int32_t argCount = 0, nextArg = 1;
  bool numbered = false, unnumbered = false;
  // Reserves argument n, or the next in sequence when n is 0, and returns its number or -1 on
  // failure. Numbered and unnumbered directives can't be mixed, and each argument can be claimed
  // only once. For "%2$s %1$d" it is called with 2 and then 1, leaving argCount at 2.
  auto claim = [&](int32_t n) -> int32_t {
    if (n == 0) {
      unnumbered = true;
      n = nextArg++;
    } else {
      numbered = true;
    }
    if (numbered && unnumbered) return PP_FORMAT_FAILURE(), -1;
    if (n < 1 || n > kPpMaxArguments || args[n].used) return PP_FORMAT_FAILURE(), -1;
    args[n].used = true;
    if (n > argCount) argCount = n;
    return n;
  };

  for (const char* p = text->format; *p;) {
    if (*p != '%') {
      const char* q = p;
      while (*q && *q != '%') ++q;
      areaAppend(area, p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    ++p;
    switch (*p) {
      case '\0': PP_FORMAT_FAILURE(); return;
      case '%': areaAppend(area, "%", 1); ++p; continue;
      case '<': areaAppend(area, kOpenQuote, strlen(kOpenQuote)); ++p; continue;
      case '>':
      case '\'': areaAppend(area, kCloseQuote, strlen(kCloseQuote)); ++p; continue;
      case 'm': areaAppend(area, "m", 1); ++p; continue;
      default: break;
    }
    const int32_t given = argumentNumber(p);
    Directive d{p, 0, -1, -1};
    while (*p == 'q' || *p == 'w' || *p == 'l' || *p == '+' || *p == '#') ++p;
    int32_t n = 0;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        // Unnumbered, the length is the argument before the string.
        const int32_t starGiven = argumentNumber(p);
        // The length is claimed before the string, so in a plain "%.*s" the length is argument 1
        // and the string argument 2, the order in which the caller passes them.
        const int32_t star = claim(starGiven);
        if (star < 0) return;
        n = claim(given);
        if (n < 0) return;
        args[star].isStar = true;
        args[star].target = n;
        d.starArg = star;
      } else {
        if (!isDigit(*p)) return PP_FORMAT_FAILURE();
        int32_t precision = 0;
        while (isDigit(*p) && precision < 100000) precision = precision * 10 + (*p++ - '0');
        d.precision = precision;
      }
      // Precision is accepted for strings only; phase 2 relies on this when it scans ahead to the
      // 's'.
      if (*p != 's') return PP_FORMAT_FAILURE();
    }
    if (n == 0) n = claim(given);
    if (n < 0) return;
    if (!*p) return PP_FORMAT_FAILURE();
    ++p;
    // Closing twice ends the literal text and then leaves an empty chunk reserved for the
    // argument. "x=%d, y=%s" gives five chunks: "x=", the number, ", y=", the string and an empty
    // tail, at offsets 0, 3, 4, 9 and 10.
    if (!closeChunk(pp, list, true)) return;
    d.chunk = list->count - 1;
    args[n].d = d;
    if (!closeChunk(pp, list, true)) return;
  }
  if (!closeChunk(pp, list, false)) return;
  // "%3$d" alone fails here: nothing tells the types of arguments 1 and 2, so va_arg could not
  // step over them.
  for (int32_t i = 1; i <= argCount; ++i)
    if (!args[i].used) return PP_FORMAT_FAILURE();  // a gap in the argument numbers

  // Phase 2: each argument in argument order into its own chunk, without
  // prefix or wrapping. A chunk written later goes after the chunk area's
  // end; its offset replaces the directive's.
  const int32_t savedRule = pp->prefixingRule, savedLength = pp->lineLengthSetting;
  // With prefix and wrapping off, the printing functions add nothing of their own to a chunk. Both
  // settings are put back below for the output step.
  pp->prefixingRule = kPpPrefixNever;
  pp->lineLengthSetting = 0;
  b->current = area;
  int32_t precisions[kPpMaxArguments + 1];
  // These hold a string whose length argument comes after it, as in "%1$.*2$s". The pointer must
  // be taken from the list first and can be formatted only once the length is known.
  const char* pendingStrings[kPpMaxArguments + 1] = {};
  bool pending[kPpMaxArguments + 1] = {};
  bool pendingQuoted[kPpMaxArguments + 1] = {};
  for (int32_t& x : precisions) x = -1;

  // In the example above the area ends at 11 after phase 1, so the value 5 is written at 11 and
  // the string after it at 13, while the order in the list stays that of the format.
  auto startChunk = [&](uint32_t chunk) { list->chunks[chunk] = area->used; };
  auto endChunk = [&] {
    areaRoom(area, 1);
    area->data[area->used++] = '\0';
    area->data[area->used] = '\0';
  };
  auto appendString = [&](const char* s, size_t n) {
    pretty_printer_append_text(pp, s, s + n);
  };
  auto number = [&](const char* fmt, auto value) {
    snprintf(b->digits, sizeof b->digits, fmt, value);
    appendString(b->digits, strlen(b->digits));
  };
  auto quoted = [&](bool q, const char* quote) {
    if (q) appendString(quote, strlen(quote));
  };
  // Precision 3 cuts "abcdef" to "abc"; a negative one, also from a ".*" argument, prints the
  // whole string. strlen runs either way, so the string must end in a NUL even when a precision is
  // given. A null string gives an empty chunk, or just the quotes.
  auto finishString = [&](int32_t i, const char* s, int32_t precision, bool q) {
    startChunk(args[i].d.chunk);
    quoted(q, kOpenQuote);
    if (s) {
      size_t n = strlen(s);
      if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
      appendString(s, n);
    }
    quoted(q, kCloseQuote);
    endChunk();
  };

  auto formatArguments = [&]() -> bool {
    for (int32_t i = 1; i <= argCount; ++i) {
      if (args[i].isStar) {
        const int32_t target = args[i].target;
        precisions[target] = va_arg(*text->args, int);
        // The string came earlier in the argument list and was put aside; now that its length is
        // known it can be written.
        if (pending[target]) {
          pending[target] = false;
          finishString(target, pendingStrings[target], precisions[target], pendingQuoted[target]);
        }
        continue;
      }
      const Directive& d = args[i].d;
      const char* p = d.start;
      bool q = false, w = false, plus = false, hash = false;
      int longs = 0;
      for (;; ++p) {
        if (*p == 'q') {
          if (q) return PP_FORMAT_FAILURE(), false;
          q = true;
        } else if (*p == 'w') {
          if (w) return PP_FORMAT_FAILURE(), false;
          w = true;
        } else if (*p == 'l') {
          ++longs;
        } else if (*p == '+') {
          if (plus) return PP_FORMAT_FAILURE(), false;
          plus = true;
        } else if (*p == '#') {
          if (hash) return PP_FORMAT_FAILURE(), false;
          hash = true;
        } else {
          break;
        }
      }
      // 'w' stands for one 'l' in choosing the argument type, so the two can't be combined.
      if (longs > 2 || (w && longs)) return PP_FORMAT_FAILURE(), false;
      if (*p == '.') {
        while (*p != 's') ++p;
      }
      const char conversion = *p;
      if (conversion == 's') {
        const char* s = va_arg(*text->args, const char*);
        // True only when the length comes later in the list. If it came before, precisions[i] is
        // already set, and a negative value there means no limit.
        if (d.starArg >= 0 && precisions[i] < 0 && d.starArg > i) {
          pending[i] = true;
          pendingQuoted[i] = q;
          pendingStrings[i] = s;
          continue;
        }
        finishString(i, s, d.starArg >= 0 ? precisions[i] : d.precision, q);
        continue;
      }
      startChunk(d.chunk);
      quoted(q, kOpenQuote);
      const int kind = w ? 1 : longs;
      switch (conversion) {
        case 'c': {
          char c = static_cast<char>(va_arg(*text->args, int));
          appendString(&c, 1);
          break;
        }
        case 'd':
        case 'i':
          if (kind == 0) number("%d", va_arg(*text->args, int));
          else if (kind == 1) number("%ld", va_arg(*text->args, long));
          else number("%lld", va_arg(*text->args, long long));
          break;
        case 'o':
          if (kind == 0) number("%o", va_arg(*text->args, unsigned));
          else if (kind == 1) number("%lo", va_arg(*text->args, unsigned long));
          else number("%llo", va_arg(*text->args, unsigned long long));
          break;
        case 'u':
          if (kind == 0) number("%u", va_arg(*text->args, unsigned));
          else if (kind == 1) number("%lu", va_arg(*text->args, unsigned long));
          else number("%llu", va_arg(*text->args, unsigned long long));
          break;
        case 'x':
          if (w) number("0x%lx", va_arg(*text->args, unsigned long));
          else if (kind == 0) number("%x", va_arg(*text->args, unsigned));
          else if (kind == 1) number("%lx", va_arg(*text->args, unsigned long));
          else number("%llx", va_arg(*text->args, unsigned long long));
          break;
        case 'p': number("%p", va_arg(*text->args, void*)); break;
        // The location conversions H, J and K print nothing; they store a source location for the
        // message through text->locus and leave their chunk empty. A null pointer for H leaves the
        // locus as it was, while a null tree for J or K sets it to 0.
        case 'H': {
          const uint32_t* location = va_arg(*text->args, const uint32_t*);
          if (!text->locus) return PP_FORMAT_FAILURE(), false;
          if (location) *text->locus = *location;
          break;
        }
        case 'J': {
          tree decl = va_arg(*text->args, tree);
          if (!text->locus) return PP_FORMAT_FAILURE(), false;
          *text->locus = decl ? tree_source_location(decl) : 0;
          break;
        }
        case 'K': {
          tree expression = va_arg(*text->args, tree);
          if (!text->locus) return PP_FORMAT_FAILURE(), false;
          *text->locus = expression ? tree_source_location(expression) : 0;
          if (text->abstractOrigin) *text->abstractOrigin = nullptr;
          break;
        }
        default:
          // Other conversions go to the installed decoder, with p at the conversion letter. What
          // it prints through pp lands in this chunk because current is the chunk area, and
          // text->args is shared, so the arguments it takes are gone for the directives that
          // follow.
          if (!pp->formatDecoder || !pp->formatDecoder(pp, text, p, longs, w, plus, hash))
            return PP_FORMAT_FAILURE(), false;
          break;
      }
      quoted(q, kCloseQuote);
      endChunk();
    }
    return true;
  };
  formatArguments();

  // Runs after a failure in phase 2 as well, so the printer doesn't stay pointed at the chunk
  // area. Clearing lineLength and prefixEmitted makes the output step begin as at a new line, with
  // the prefix.
  b->current = &b->text;
  b->lineLength = 0;
  pp->prefixEmitted = false;
  pp->indentation = 0;
  pp->prefixingRule = savedRule;
  pp->lineLengthSetting = savedLength;
}

void pp_base_output_formatted_text(pretty_printer_state* pp) {
  pretty_printer_buffer* b = pp->buffer;
  pp_chunk_list* list = b->currentList;
  if (b->current != &b->text || b->lineLength != 0 || !list) {
    report_internal_failure(__FILE__, __LINE__, "pp_base_output_formatted_text");
    return;
  }
  // Takes the chunks in the order of the format, wherever phase 2 put their text. Each is wrapped
  // on its own, so a line can break between literal text and the argument right after it.
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->chunks[i] < b->chunk.used) pretty_printer_string(pp, b->chunk.data + list->chunks[i]);
  // Gives back the space of this message only; chunks of an outer list below base remain.
  b->chunk.used = list->base;
  if (b->chunk.data) b->chunk.data[b->chunk.used] = '\0';
  b->currentList = list->previous;
  compiler_xfree(list);
}

void pretty_printer_format_verbatim(pretty_printer_state* pp, pp_text* text) {
  const int32_t rule = pp->prefixingRule, length = pp->lineLengthSetting;
  // Set before formatting and kept through the output: pp_base_format saves and restores these
  // values, so the output step also runs without prefix or wrapping.
  pp->prefixingRule = kPpPrefixNever;
  pp->lineLengthSetting = 0;
  pp_base_format(pp, text);
  pp_base_output_formatted_text(pp);
  pp->prefixingRule = rule;
  pp->lineLengthSetting = length;
}

void pretty_printer_printf(pretty_printer_state* pp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // errno is read here, before the library calls of the formatting can change it. The text holds a
  // pointer to the local args, so it must not be used after va_end.
  pp_text text{format, &args, errno, nullptr, nullptr};
  pretty_printer_format_verbatim(pp, &text);
  va_end(args);
}

void pretty_printer_printf_prefixed(pretty_printer_state* pp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  pp_text text{format, &args, errno, nullptr, nullptr};
  // Unlike pretty_printer_printf, this leaves the rule and line length alone, so the message gets
  // the prefix and is wrapped.
  pp_base_format(pp, &text);
  pp_base_output_formatted_text(pp);
  va_end(args);
}
