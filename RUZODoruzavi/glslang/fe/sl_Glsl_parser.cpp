// The GLSL parser's record and tokens: two tokens of look-ahead classified
// as keywords, type names and ordinary identifiers, pragma lines, syntax
// errors reported once per recovery and the skips that recover, the
// nesting guard, the tokens that start type names and declarations, and
// the translation unit.
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_pragma.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr int kOptPedantic = 781;

compiler_proper_state* state() { return current_compiler_proper_state(); }

// Does nothing when the thread has no compiler state, so the error paths can call it unguarded.
void setInputLocation(uint32_t location) {
  if (compiler_proper_state* st = state()) st->diagnostics.inputLocation = location;
}

// The skip loops count all three bracket kinds in one counter, so a closing bracket lowers the
// depth whichever kind opened it.
bool isOpenBracket(int32_t kind) {
  return kind == kTokOpenParen || kind == kTokOpenSquare || kind == kTokOpenBrace;
}
bool isCloseBracket(int32_t kind) {
  return kind == kTokCloseParen || kind == kTokCloseSquare || kind == kTokCloseBrace;
}

// The end-of-input token handed out where a token cannot be given.
glsl_parser_token* endToken() {
  // Each thread has its own object, and it is rebuilt on every call. The pointer stays usable, but
  // nothing a caller writes through it survives the next call.
  static thread_local glsl_parser_token t{};
  t = glsl_parser_token{kTokEof, kIdNone, kParserRidNone, 0, 0, nullptr};
  return &t;
}

}  // namespace

compiler_glsl_parser_band* glsl_parser_band() {
  compiler_proper_state* st = state();
  return st ? &st->parser : nullptr;
}

glsl_parser* glsl_current_parser() {
  compiler_glsl_parser_band* b = glsl_parser_band();
  return b ? b->glsl_current_parser : nullptr;
}

void glsl_parser_internal_failure(int line, const char* function) {
  report_internal_failure(__FILE__, line, function);
}

// ---- Tokens.

void glsl_parser_lex_token(glsl_parser* parser, glsl_parser_token* token) {
  tree value = nullptr;
  uint32_t location = 0;
  // The untranslated flag is read for each token as it is lexed. Changing it has no effect on
  // tokens already in the look-ahead buffer.
  const int32_t kind =
      c_lex_with_flags(&value, &location, nullptr, parser->lex_untranslated_string ? kLexUntranslated : 0);
  token->kind = static_cast<uint8_t>(kind);
  token->id_kind = kIdNone;
  token->keyword = kParserRidNone;
  token->pragma_kind = 0;
  token->location = location;
  token->value = value;
  if (kind == kTokPragma) {
    token->pragma_kind =
        value && tree_code_of(value) == tree_code::integer_cst ? static_cast<uint8_t>(int_cst_value(value)) : 0;
    token->value = nullptr;
  } else if (kind == kTokName && value && tree_code_of(value) == tree_code::identifier_node) {
    if (identifier_is_keyword(value)) {
      token->kind = kTokKeyword;
      token->keyword = tree_as<tree_identifier>(value)->entry.keywordCode;
    } else {
      // A name is classified once, at the moment it is lexed. A declaration made afterwards does
      // not change a token that already waits in the buffer, so peeking far ahead fixes the class
      // early.
      tree decl = glsl_lookup_symbol(value);
      token->id_kind = decl && tree_code_of(decl) == tree_code::type_decl ? kIdTypename : kIdOrdinary;
    }
  }
}

glsl_parser_token* c_parser_peek_2nd_token(glsl_parser* parser) {
  if (parser->tokens_avail >= 2) return &parser->tokens[1];
  if (parser->tokens_avail == 0 || parser->tokens[0].kind == kTokEof ||
      parser->tokens[0].kind == kTokPragmaEol) {
    glsl_parser_internal_failure(__LINE__, "c_parser_peek_2nd_token");
    return parser->tokens_avail ? &parser->tokens[0] : endToken();
  }
  glsl_parser_lex_token(parser, &parser->tokens[1]);
  parser->tokens_avail = 2;
  return &parser->tokens[1];
}

void c_parser_consume_token(glsl_parser* parser) {
  const glsl_parser_token* t = parser->tokens_avail ? &parser->tokens[0] : nullptr;
  if (!t || t->kind == kTokEof || (parser->in_pragma && t->kind == kTokPragmaEol) ||
      (t->kind == kTokPragma && !parser->error)) {
    glsl_parser_internal_failure(__LINE__, "c_parser_consume_token");
    return;
  }
  // The second token moves into slot 0, so a pointer from an earlier peek now shows the following
  // token. Callers must copy kind, keyword, value and location before they consume.
  if (parser->tokens_avail == 2) parser->tokens[0] = parser->tokens[1];
  --parser->tokens_avail;
}

void c_parser_consume_pragma(glsl_parser* parser) {
  const glsl_parser_token* t = c_parser_peek_token(parser);
  if (parser->in_pragma || t->kind != kTokPragma) {
    glsl_parser_internal_failure(__LINE__, "c_parser_consume_pragma");
    return;
  }
  if (parser->tokens_avail == 2) parser->tokens[0] = parser->tokens[1];
  --parser->tokens_avail;
  parser->in_pragma = 1;
}

void c_parser_skip_to_pragma_eol(glsl_parser* parser) {
  if (!parser->in_pragma) {
    glsl_parser_internal_failure(__LINE__, "c_parser_skip_to_pragma_eol");
    return;
  }
  // Cleared before the end-of-line token is taken, since c_parser_consume_token refuses that token
  // while in_pragma is set.
  parser->in_pragma = 0;
  if (!glsl_parser_require(parser, kTokPragmaEol, "expected end of line")) {
    for (;;) {
      const int32_t kind = c_parser_peek_token(parser)->kind;
      if (kind == kTokEof) break;
      if (kind == kTokPragma) {
        // A new pragma line starts: the rest of this one is gone.
        break;
      }
      c_parser_consume_token(parser);
      if (kind == kTokPragmaEol) break;
    }
  }
  // The line is over, so an error inside it must not silence errors in the text that follows.
  parser->error = 0;
}

int32_t c_parser_pragma(glsl_parser* parser) {
  const uint32_t number = c_parser_peek_token(parser)->pragma_kind;
  c_parser_consume_pragma(parser);
  if (!parser->in_pragma) return 0;
  if (number == 0) {
    glsl_parser_internal_failure(__LINE__, "c_parser_pragma");
  } else {
    c_invoke_pragma_handler(number);
  }
  // Tokens the handler left unread are dropped silently: with error already set, the missing end
  // of line is not reported.
  parser->error = 1;
  c_parser_skip_to_pragma_eol(parser);
  return 0;
}

// The token reader of pragma handlers: through the parser while a unit is
// parsed, else straight from the lexer interface.
int32_t glsl_pragma_next_token(tree* value) {
  glsl_parser* parser = glsl_current_parser();
  if (!parser) {
    compiler_proper_state* st = state();
    tree v = nullptr;
    const int32_t kind = c_lex_with_flags(&v, nullptr, nullptr, 0);
    if (value) *value = v;
    if (kind == kTokPragmaEol || kind == kTokEof) {
      // The end of line is handed back to the reader so that it can be read again. The caller sees
      // kTokEof for both kinds of end and needs only one test.
      if (kind == kTokPragmaEol && st && st->frontEnd.reader) glslpp_backup_tokens(st->frontEnd.reader, 1);
      if (value) *value = nullptr;
      return kTokEof;
    }
    return kind;
  }
  const glsl_parser_token* t = c_parser_peek_token(parser);
  if (value) *value = t->value;
  if (t->kind == kTokPragmaEol || t->kind == kTokEof) return kTokEof;
  const int32_t kind = t->kind == kTokKeyword ? int32_t(kTokName) : int32_t(t->kind);
  if (t->kind == kTokPragma) return kTokEof;  // never consumed here
  c_parser_consume_token(parser);
  return kind;
}

// ---- Errors and recovery.

void glsl_parser_error(glsl_parser* parser, const char* message) {
  const glsl_parser_token* t = c_parser_peek_token(parser);
  // The flag stays set until a recovery clears it, so of several errors in a row only the first is
  // printed. A null message sets the flag without printing.
  if (parser->error) return;
  parser->error = 1;
  if (!message) return;
  if (t->kind != kTokEof) setInputLocation(t->location);
  glsl_parse_error_message(message, t->kind == kTokKeyword ? int32_t(kTokName) : int32_t(t->kind), t->value);
}

// On a mismatch the token stays where it is and the parser is left in error; the caller chooses
// how to recover.
bool glsl_parser_require(glsl_parser* parser, int32_t kind, const char* message) {
  if (c_parser_next_token_is(parser, kind)) {
    c_parser_consume_token(parser);
    return true;
  }
  glsl_parser_error(parser, message);
  return false;
}

void glsl_parser_skip_until_found(glsl_parser* parser, int32_t kind, const char* message) {
  if (glsl_parser_require(parser, kind, message)) {
    parser->error = 0;
    return;
  }
  // Brackets opened during the skip must close before a match counts. Looking for `)` in `a ( b )
  // c )`, the depth goes 1, 0 and the skip ends after the last `)`.
  uint32_t nesting = 0;
  for (;;) {
    const glsl_parser_token* t = c_parser_peek_token(parser);
    if (t->kind == kind && nesting == 0) {
      c_parser_consume_token(parser);
      break;
    }
    if (t->kind == kTokEof) return;
    if (t->kind == kTokPragmaEol && parser->in_pragma) return;
    if (isOpenBracket(t->kind)) {
      ++nesting;
    } else if (isCloseBracket(t->kind)) {
      // An unmatched closing bracket of another kind belongs to an enclosing construct, so it ends
      // the skip without being consumed.
      if (nesting == 0) break;
      --nesting;
    }
    c_parser_consume_token(parser);
  }
  parser->error = 0;
}

void glsl_parser_skip_to_end_of_block_or_statement(glsl_parser* parser) {
  // Only braces are counted here, so a `;` inside parentheses ends the skip when no brace is open.
  uint32_t nesting = 0;
  const uint8_t savedError = parser->error;
  for (;;) {
    const glsl_parser_token* t = c_parser_peek_token(parser);
    switch (t->kind) {
      case kTokEof: return;
      case kTokPragmaEol:
        if (parser->in_pragma) return;
        break;
      case kTokSemicolon:
        if (nesting == 0) {
          c_parser_consume_token(parser);
          parser->error = 0;
          return;
        }
        break;
      case kTokCloseBrace:
        // For `{ a; { b; } }` the depth goes 1, 2, 1, 0 and the skip ends after the last brace. A
        // closing brace met at depth 0 is consumed as well.
        if (nesting == 0 || --nesting == 0) {
          c_parser_consume_token(parser);
          parser->error = 0;
          return;
        }
        break;
      case kTokOpenBrace: ++nesting; break;
      case kTokPragma:
        c_parser_consume_pragma(parser);
        if (!parser->in_pragma) return;
        c_parser_skip_to_pragma_eol(parser);
        parser->error = savedError;
        continue;
      default: break;
    }
    // Dropped tokens report nothing, a pragma start among them included.
    parser->error = 1;
    c_parser_consume_token(parser);
    parser->error = savedError;
  }
}

// ---- The nesting guard.

bool glsl_parser_nest_enter(glsl_parser* parser) {
  // The count rises only on success, and each success needs a matching glsl_parser_nest_leave on
  // every way out of the caller.
  if (parser->nesting < kGlslParserNestingLimit) {
    ++parser->nesting;
    return true;
  }
  const glsl_parser_token* t = c_parser_peek_token(parser);
  if (t->kind != kTokEof) setInputLocation(t->location);
  report_compile_error("shader text nested too deeply");
  // The frames that would count the depth back down are skipped.
  parser->nesting = 0;
  compiler_escape();
  return false;
}

// ---- The tokens that start type names and declarations.

bool c_token_starts_typename(const glsl_parser_token* token) {
  if (token->kind == kTokName) {
    if (token->id_kind > 2) {
      glsl_parser_internal_failure(__LINE__, "c_token_starts_typename");
      return false;
    }
    return token->id_kind == kIdTypename;
  }
  if (token->kind != kTokKeyword) return false;
  const int32_t rid = token->keyword;
  // Keyword numbers 70 to 200 are the type words; isTypeWordRid in the declaration parser uses the
  // same range and must stay in step.
  if (rid >= 70 && rid <= 200) return true;
  switch (rid) {
    case 2: case 7: case 37:                     // no word carries these
    case kRidUnsignedKw: case kRidConst: case kRidVolatile: case kRidSigned: case kRidRestrict:
    case kRidIn: case kRidOut: case 18 /* inout */: case 22 /* attribute */: case kRidUniform:
    case 24 /* varying */: case 25 /* flat */: case 26 /* noperspective */: case 27 /* centroid */:
    case 28 /* invariant */: case 29 /* smooth */: case 31 /* bindable */: case kRidLowp:
    case kRidMediump: case kRidHighp: case 35 /* precision */: case kRidIntKw: case kRidFloatKw:
    case kRidDoubleKw: case kRidVoidKw: case 42 /* struct */: case 58 /* __attribute__ */:
      return true;
    default: return false;
  }
}

bool c_token_starts_declspecs(const glsl_parser_token* token) {
  if (token->kind == kTokName) return token->id_kind == kIdTypename;
  if (token->kind != kTokKeyword) return false;
  const int32_t rid = token->keyword;
  // This lists the keywords that do not start a declaration, so every other keyword does. For
  // example 42 (`struct`) passes between 41 and 43, and 63 (`layout`) between 62 and 64.
  if ((rid >= 13 && rid <= 15) || (rid >= 19 && rid <= 21) || rid == 30 || rid == 41 || (rid >= 43 && rid <= 56) ||
      (rid >= 59 && rid <= 62) || (rid >= 64 && rid <= 69) || rid >= 201)
    return false;
  return true;
}

// ---- The translation unit.

int32_t glsl_parse_translation_unit() {
  compiler_proper_state* st = state();
  if (!st || !st->frontEnd.reader) return 0;
  compiler_glsl_parser_band& band = st->parser;
  // Cleared first, so a failed allocation below leaves no earlier parser reachable through the
  // band.
  band.glsl_current_parser = nullptr;
  glsl_parser* parser = static_cast<glsl_parser*>(gc_alloc_cleared_object(sizeof(glsl_parser)));
  if (!parser) return 0;
  band.glsl_current_parser = parser;
  compiler_language_words& l = st->language;
  // The high 16 bits are kept and the low half is replaced by a single value: 0x00050002 becomes
  // 0x00052000 in an ES compile.
  l.glsl_language_flags =
      (l.glsl_language_flags & 0xFFFF0000u) | ((l.glsl_mode_bits & kModeEs) ? 0x2000u : 0x2u);
  band.glsl_default_block_layout = 0;
  st->declspecs.glsl_default_matrix_layout = 0;
  // No loop is open: a compile that ended inside one left its increment.
  st->typeckBuild.loopIncrement = nullptr;
  // Nor any call of an earlier compile's functions.
  st->typeckBuild.userCalls = nullptr;
  st->typeckBuild.userCallCount = 0;
  // This lexes the first token, so the parser and the state above must be in place by now.
  const glsl_parser_token* first = c_parser_peek_token(parser);
  if (first->kind == kTokEof) {
    report_pedwarn_at(first->location, kOptPedantic, "This is an empty translation unit");
  } else {
    for (;;) {
      const glsl_parser_token* t = c_parser_peek_token(parser);
      if (t->kind == kTokEof) break;
      if (t->kind == kTokSemicolon) {
        c_parser_consume_token(parser);
      } else if (t->kind == kTokPragma) {
        c_parser_pragma(parser);
      } else {
        glsl_parse_declaration(parser, true, false, false, true);
      }
    }
  }
  // With no current parser, glsl_pragma_next_token goes back to reading straight from the lexer.
  band.glsl_current_parser = nullptr;
  return 0;
}
