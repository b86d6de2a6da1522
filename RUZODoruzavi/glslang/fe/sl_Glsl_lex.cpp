// The lexer interface: the preprocessor's tokens become the parser's, with
// identifier nodes, integer constants of the narrowest fitting kind,
// floating constants in float or double, character and string constants;
// stray characters are reported and skipped. Also the reader's callbacks of
// the front end.
#include <cctype>
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr const char* kSourceFile = "RUZODoruzavi/glslang/fe/sl_Glsl_lex";
// What narrowestKind returns when no type fits. It has to compare greater than the real kinds,
// because interpretInteger picks between kinds with < and >.
constexpr int kKindNone = 11;
constexpr int kOptTraditional = 200;
constexpr int kOptOverflow = 149;

compiler_proper_state* state() { return current_compiler_proper_state(); }
glslpp_reader* reader() {
  compiler_proper_state* st = state();
  return st ? st->frontEnd.reader : nullptr;
}
// Raises the error count without printing a message; used for numbers that are classified as
// invalid.
void countError() {
  compiler_proper_state* st = state();
  if (st && st->diagnostics.current) ++st->diagnostics.current->counts[kDiagnosticError];
}
uint32_t inputLocation() {
  compiler_proper_state* st = state();
  return st ? st->diagnostics.inputLocation : 0;
}
tree_type* ty(tree t) { return tree_as<tree_type>(t); }

// Whether the value (high, low) is at most the maximum of the type of kind k.
bool fitsKind(int k, uint64_t low, uint64_t high) {
  tree type = standard_integer_type(k);
  // A kind without a type or a maximum counts as too narrow, so the search simply moves on to the
  // next one.
  if (!type || !ty(type)->max_value) return false;
  const tree_int_cst* max = tree_as<tree_int_cst>(ty(type)->max_value);
  const uint64_t maxHigh = static_cast<uint64_t>(max->high);
  // Two-word comparison: the low words matter only when the high words are equal. With a 32-bit
  // int, whose maximum is 0x7FFFFFFF, the value 0xFFFFFFFF has an equal high word of 0 but a
  // larger low word, so it does not fit.
  return high < maxHigh || (high == maxHigh && low <= max->low);
}
int narrowestKind(int start, uint64_t low, uint64_t high) {
  // Signed and unsigned kinds alternate, so a step of two keeps the signedness of the starting
  // kind.
  for (int k = start; k < kIntegerTypes; k += 2)
    if (fitsKind(k, low, high)) return k;
  return kKindNone;
}
// A width suffix sets the lowest kind to try, not the final one: a value too big for that kind
// still moves up. Numbers without a medium or large width start at small.
int widthStart(uint32_t flags, int small, int medium, int large) {
  switch (flags & kNumWidth) {
    case kNumMedium: return medium;
    case kNumLarge: return large;
    default: return small;
  }
}

tree interpretInteger(glslpp_reader* r, const glslpp_token* token, uint32_t flags) {
  glslpp_num n = glslpp_interpret_integer(r, token, flags);
  // The range tests and the final constant both use the value as extended to the reader's
  // precision, so this has to come before the kinds are chosen.
  n = glslpp_sign_extend_number(n, r->opts.precision);
  const int kindU = glsl_narrowest_unsigned_type(n.low, n.high, flags);
  int kind;
  if (flags & kNumUnsigned) {
    kind = kindU;
  } else {
    const int kindS = narrowestKind(widthStart(flags, kIntegerTypeInt, kIntegerTypeLong, kIntegerTypeLongLong),
                                    n.low, n.high);
    // A non-decimal constant takes whichever kind comes first, signed or unsigned. With a 32-bit
    // int, 0xFFFFFFFF fits unsigned int before any wider signed type and becomes unsigned without
    // a suffix.
    if ((flags & kNumRadix) != kNumDecimal) {
      kind = kindU < kindS ? kindU : kindS;
    } else {
      kind = kindS;
      // Reached when a decimal needs more than long although a lower unsigned kind would hold it.
      // With a 32-bit long, 3000000000 gives long long as kindS and unsigned int as kindU, and is
      // raised to unsigned long. With a 64-bit long, kindS is long and the constant stays signed.
      if (kindS > kindU && kindS > kIntegerTypeLong) {
        // Without the C99 rules such a decimal constant is unsigned.
        kind = kindU > kIntegerTypeUnsignedLong ? kindU : kIntegerTypeUnsignedLong;
        report_warning(0, "this decimal constant is unsigned only in ISO C90");
      }
    }
  }
  compiler_glsl_type_table* t = glsl_type_table();
  tree type;
  // A value that fits no kind still gets a type, the widest of the suffix's signedness, so the
  // parser receives a constant.
  if (kind == kKindNone)
    type = t ? ((flags & kNumUnsigned) ? t->glsl_type_widest_uint : t->glsl_type_widest_int) : nullptr;
  else
    type = standard_integer_type(kind);
  if (kind > kIntegerTypeUnsignedLong && (flags & kNumWidth) != kNumLarge)
    report_pedwarn_at(inputLocation(), 0, "integer constant is too large for %qs type",
                      (flags & kNumUnsigned) ? "unsigned long" : "long");
  if (!type) return error_mark_node();
  return build_int_cst_wide(type, n.low, static_cast<int64_t>(n.high));
}

tree charConstant(glslpp_reader* r, const glslpp_token* token) {
  uint32_t chars = 0;
  int isUnsigned = 0;
  const uint32_t value = glslpp_interpret_char_constant(r, token, &chars, &isUnsigned);
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t) return error_mark_node();
  tree type;
  switch (token->kind) {
    case kTokWchar: type = t->glsl_type_wchar; break;
    case kTokChar32: type = t->glsl_type_char32; break;
    case kTokChar16: type = t->glsl_type_char16; break;
    // A plain constant with more than one character has type int instead of char.
    default: type = chars <= 1 ? t->glsl_type_char : t->glsl_type_int; break;
  }
  // The 32-bit value must be widened to two words by its signedness. 0xFFFFFFFF becomes -1 with
  // all upper bits set when signed, but stays 4294967295 with a high word of 0 when unsigned.
  if (isUnsigned || static_cast<int32_t>(value) >= 0) return build_int_cst_wide(type, value, 0);
  return build_int_cst_wide(type, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))), -1);
}

bool isStringKind(int kind) {
  return kind == kTokString || kind == kTokWstring || kind == kTokString16 || kind == kTokString32;
}
// The array type serves as a marker: glsl_set_string_type compares it by pointer to find the
// element type, then replaces it with an array of the exact length.
tree stringArrayType(int kind) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t) return nullptr;
  switch (kind) {
    case kTokWstring: return t->glsl_type_wchar_array;
    case kTokString16: return t->glsl_type_char16_array;
    case kTokString32: return t->glsl_type_char32_array;
    default: return t->glsl_type_char_array;
  }
}
size_t charWidth(int kind) {
  switch (kind) {
    case kTokWstring: return 4;
    case kTokString16: return 2;
    case kTokString32: return 4;
    default: return 1;
  }
}

// A run of adjacent string literals, joined into one string constant; the
// token that ends the run is pushed back.
tree stringConstant(glslpp_reader* r, const glslpp_token* first, int lexFlags) {
  // Without joining, the token's spelling is stored as it stands: no escapes are interpreted, no
  // further token is read, and so none is pushed back.
  if (lexFlags & kLexNoJoin) {
    tree s = make_string_cst(static_cast<int32_t>(first->val.str.length), first->val.str.text);
    if (s) tcommon(s)->type = stringArrayType(first->kind);
    return s ? glsl_set_string_type(s) : error_mark_node();
  }
  int kind = first->kind;
  size_t count = 0, capacity = 4;
  auto* texts = static_cast<glslpp_string*>(compiler_xcalloc(capacity, sizeof(glslpp_string)));
  if (!texts) return error_mark_node();
  // A held block must be dropped before it is freed, and the hold has to move along when the array
  // grows.
  compiler_hold_block(texts);
  const glslpp_token* token = first;
  for (;;) {
    if (token->kind == kTokPadding) {
      token = glslpp_get_token(r);
      continue;
    }
    if (!isStringKind(token->kind)) break;
    if (token->kind != kTokString) {
      // Plain literals adopt the kind of a prefixed neighbour on either side, so plain followed by
      // wide gives a wide string. Two different prefixes are an error, and the first one stays in
      // force.
      if (kind == kTokString)
        kind = token->kind;
      else if (token->kind != kind)
        report_compile_error("unsupported non-standard concatenation of string literals");
    }
    if (count == capacity) {
      auto* grown = static_cast<glslpp_string*>(compiler_xcalloc(capacity * 2, sizeof(glslpp_string)));
      if (!grown) break;
      memcpy(grown, texts, capacity * sizeof(glslpp_string));
      compiler_drop_block(texts);
      compiler_xfree(texts);
      texts = grown;
      compiler_hold_block(texts);
      capacity *= 2;
    }
    texts[count].text = reinterpret_cast<const uint8_t*>(token->val.str.text);
    texts[count].length = token->val.str.length;
    ++count;
    token = glslpp_get_token(r);
  }
  // The loop has read exactly one token beyond the last literal it stored; without this the parser
  // would lose that token.
  glslpp_backup_tokens(r, 1);
  if (count > 1) report_warning(kOptTraditional, "traditional C rejects string constant concatenation");
  glslpp_string out{};
  const bool ok = (lexFlags & kLexUntranslated) ? glslpp_interpret_string_notranslate(r, texts, count, &out, kind)
                                                : glslpp_interpret_string(r, texts, count, &out, kind);
  compiler_drop_block(texts);
  compiler_xfree(texts);
  tree s;
  if (ok && out.text) {
    s = make_string_cst(static_cast<int32_t>(out.length), reinterpret_cast<const char*>(out.text));
    // The interpreted text belongs to this function and is released once the string node has been
    // made.
    compiler_xfree(const_cast<uint8_t*>(out.text));
  } else {
    static const char zeros[4] = {0, 0, 0, 0};
    // When interpretation fails, the result is a single zero character of the right width, so the
    // parser still gets a well-formed string node.
    s = make_string_cst(static_cast<int32_t>(charWidth(kind)), zeros);
  }
  if (!s) return error_mark_node();
  tcommon(s)->type = stringArrayType(kind);
  return glsl_set_string_type(s);
}

void strayOther(const glslpp_token* token) {
  // The unsigned char keeps bytes from 0x80 up non-negative, as isgraph requires. An empty
  // spelling is reported as \0.
  const unsigned char c = token->val.str.length ? static_cast<unsigned char>(token->val.str.text[0]) : 0;
  if (c == '"' || c == '\'')
    report_compile_error("missing terminating %c character", c);
  else if (isgraph(c))
    report_compile_error("stray %qc in program", c);
  else
    report_compile_error("stray %<\\%o%> in program", static_cast<unsigned>(c));
}

void lineChange(glslpp_reader*, const glslpp_token* token, int collecting) {
  // The location stays put at end of file and while macro arguments are being collected, so
  // diagnostics keep pointing at the last ordinary token.
  if (!token || token->kind == kTokEof || collecting) return;
  if (compiler_proper_state* st = state()) st->diagnostics.inputLocation = token->location;
}

}  // namespace

// Only the width bits of flags matter here. The result is kKindNone when even the widest unsigned
// type is too small, so callers must allow for it.
int glsl_narrowest_unsigned_type(uint64_t low, uint64_t high, uint32_t flags) {
  return narrowestKind(widthStart(flags, kIntegerTypeUnsignedInt, kIntegerTypeUnsignedLong,
                                  kIntegerTypeUnsignedLongLong),
                       low, high);
}

tree interpret_float(const glslpp_token* token, uint32_t flags) {
  if ((flags & (kNumFract | kNumAccum)) || (flags & 0xF0000u)) {
    report_compile_error("unsupported non-standard suffix on floating constant");
    return error_mark_node();
  }
  compiler_proper_state* st = state();
  compiler_glsl_type_table* t = glsl_type_table();
  if (!st || !t || !t->glsl_type_float) return error_mark_node();
  tree type;
  switch (flags & kNumWidth) {
    case kNumLarge: type = t->glsl_type_long_double; break;
    case kNumSmall:
    case kNumMedium: type = t->glsl_type_float; break;
    default: type = st->language.singlePrecisionConstants ? t->glsl_type_float : t->glsl_type_double; break;
  }
  // The long double of an `l` suffix has no floating format on this target.
  if (!type || !real_format_for_mode(type_mode(type))) {
    report_compile_error("unsupported non-standard suffix on floating constant");
    return error_mark_node();
  }
  // The number parser needs a terminated copy without the suffix. For 1.5f the length drops from 4
  // to 3 and leaves 1.5; medium width has no suffix letter to remove. Each cut checks for zero so
  // that the unsigned length cannot wrap.
  size_t length = token->val.str.length;
  if ((flags & kNumWidth) != kNumMedium && length) --length;
  if ((flags & kNumDfloat) && length) --length;  // the two letters of lf
  if ((flags & kNumImaginary) && length) --length;
  char* copy = static_cast<char*>(compiler_xcalloc(length + 1, 1));
  if (!copy) return error_mark_node();
  memcpy(copy, token->val.str.text, length);
  copy[length] = 0;
  real_number value{};
  compiler_hold_block(copy);
  real_value_from_string_for_mode(&value, copy, type_mode(type));
  compiler_drop_block(copy);
  compiler_xfree(copy);
  // Overflow to infinity only warns; the constant is still built with that value.
  if (real_value_is_inf(&value)) report_warning(kOptOverflow, "floating constant exceeds range of %qT", type);
  return make_real_cst(type, &value);
}

// Returns the kind of the next token the parser should see. The loop ends only at such a token:
// padding and stray characters continue with the next one. Each out parameter may be null, and
// without a reader the answer is end of file.
int32_t c_lex_with_flags(tree* value, uint32_t* location, uint8_t* flagsOut, int32_t lexFlags) {
  glslpp_reader* r = reader();
  if (value) *value = nullptr;
  if (!r) {
    if (flagsOut) *flagsOut = 0;
    return kTokEof;
  }
  for (;;) {
    uint32_t where = 0;
    const glslpp_token* token = glslpp_get_token_with_location(r, &where);
    if (location) *location = where;
    // Kept now: joining strings reads on, and a directive met on the way
    // reuses the token's storage.
    const int32_t kind = token->kind;
    const uint8_t tokenFlags = token->flags;
    uint8_t extra = 0;
    tree v = nullptr;
    switch (token->kind) {
      case kTokName: v = identifier_of_entry(token->val.node); break;
      case kTokNumber: {
        const uint32_t flags = glslpp_classify_number(r, token);
        switch (flags & kNumCategory) {
          case kNumInvalid:
            countError();
            v = error_mark_node();
            break;
          case kNumInteger:
            // Marks a literal spelled exactly 0 in the flags; 00 and 0u have the same value but a
            // longer spelling and stay unmarked.
            if (token->val.str.length == 1 && token->val.str.text[0] == '0') extra = 0x80;
            v = interpretInteger(r, token, flags);
            break;
          case kNumFloating: v = interpret_float(token, flags); break;
          default: report_internal_failure(kSourceFile, __LINE__, "c_lex_with_flags"); break;
        }
        break;
      }
      case kTokChar:
      case kTokWchar:
      case kTokChar16:
      case kTokChar32: v = charConstant(r, token); break;
      case kTokString:
      case kTokWstring:
      case kTokString16:
      case kTokString32: v = stringConstant(r, token, lexFlags); break;
      case kTokPragma: v = build_int_cst_type(integer_type_node(), token->val.pragma); break;
      case kTokHash:
      case kTokPaste:
      case kTokAtSign:
        report_compile_error("stray %qs in program", glslpp_token_spellings[token->kind].name);
        continue;
      case kTokOther: strayOther(token); continue;
      case kTokPadding: continue;
      case kTokHeaderName:
      case kTokComment:
      case kTokMacroArg: report_internal_failure(kSourceFile, __LINE__, "c_lex_with_flags"); break;
      // Punctuators and the remaining kinds carry no value, so the parser gets a null tree and the
      // kind alone.
      default: break;
    }
    if (value) *value = v;
    if (flagsOut) *flagsOut = static_cast<uint8_t>(tokenFlags | extra);
    return kind;
  }
}

tree glsl_set_string_type(tree s) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!s || !t) return s;
  tree present = tcommon(s)->type;
  tree element = t->glsl_type_char;
  // Matched by pointer against the marker arrays; any other type, null included, yields char
  // elements. Call this right after the marker has been set, before another type replaces it.
  if (present == t->glsl_type_char16_array)
    element = t->glsl_type_char16;
  else if (present == t->glsl_type_char32_array)
    element = t->glsl_type_char32;
  else if (present == t->glsl_type_wchar_array)
    element = t->glsl_type_wchar;
  const int64_t elementBytes = element ? type_size_in_bytes(element) : 1;
  const int32_t length = tree_as<tree_string>(s)->length;
  // This is the highest index, not the element count. 12 bytes of 4-byte characters give 12 / 4 -
  // 1 = 2, an array of three. An empty string would give -1 and is raised to 0.
  int64_t count = (elementBytes > 0 ? length / elementBytes : length) - 1;
  if (count < 0) count = 0;
  tree domain = make_index_type(build_int_cst_type(sizetype_node(), count));
  tcommon(s)->type = make_array_type(element, domain);
  tcommon(s)->constant = 1;
  tcommon(s)->readonly = 1;
  tcommon(s)->static_flag = 1;
  return s;
}

void glsl_line_change(glslpp_reader* r, const glslpp_token* token, int collecting) {
  lineChange(r, token, collecting);
}
void glsl_ident_directive(glslpp_reader*, uint32_t, const char*) {}
// The unknown-pragma warning level is never above 0: nothing is read.
void glsl_unknown_pragma(glslpp_reader*, uint32_t) {}

void glsl_fe_file_change(const glslpp_line_map* map) {
  compiler_proper_state* st = state();
  // A null map leaves the current location as it was.
  if (st && map) st->diagnostics.inputLocation = map->start;
}

void glsl_init_lex() {
  compiler_proper_state* st = state();
  if (!st) return;
  // Makes interpret_float choose float over double for a width that is none of small, medium or
  // large.
  st->language.singlePrecisionConstants = 1;
  // The callbacks go into an existing reader, so it has to be created before this call; otherwise
  // only the constant setting takes effect.
  if (glslpp_reader* r = st->frontEnd.reader) {
    glslpp_callbacks* cb = glslpp_get_callbacks(r);
    cb->lineChange = glsl_line_change;
    cb->ident = glsl_ident_directive;
    cb->defPragma = glsl_unknown_pragma;
  }
}
