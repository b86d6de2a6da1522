// Macro expansion: the central token reader over the stack of expansion
// contexts, the search for a function-like invocation and the collection of
// its arguments, substitution with pre-expansion, # and ##, the built-in
// macros and the stepping back of tokens.
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "pp_internal.h"

namespace {

// Argument pre-expansion re-enters the token reader once per nesting level
// of macro calls inside arguments; beyond this depth the compile fails
// instead of running the host thread out of stack.
constexpr uint32_t kMaxArgumentNesting = 64;

// The pragma tokens met inside one invocation's arguments, in order.
struct PragmaTokens {
  // The block is handed to the context that replays the tokens, or freed in enterMacro when that
  // context is not needed.
  const glslpp_token** tokens = nullptr;
  uint32_t count = 0, capacity = 0;
};

// A direct context walks an array of tokens, the other kind an array of token pointers; the two
// must be compared through their own members.
bool contextEmpty(const glslpp_context* c) {
  return c->direct ? c->first.token == c->last.token : c->first.ptoken == c->last.ptoken;
}

// Moves to the next record of the chain, making one if the chain ends here. Popping leaves records
// linked, so a later push at the same depth allocates nothing. Because a record can be a reused
// one, its buffer and macro are cleared; the caller fills in direct and the range. On failure the
// current context is unchanged.
glslpp_context* nextContext(glslpp_reader* r) {
  glslpp_context* c = r->context;
  if (!c->next) {
    auto* fresh = static_cast<glslpp_context*>(pp_tracked_alloc(r, 1, sizeof(glslpp_context)));
    if (!fresh) return nullptr;
    fresh->prev = c;
    c->next = fresh;
  }
  glslpp_context* n = c->next;
  n->buffer = nullptr;
  n->macro = nullptr;
  n->text = 0;
  r->context = n;
  return n;
}

// Takes ownership of buffer, also when it fails: glslpp_pop_context frees it, or this function
// does at once. A null buffer means the pointers belong to someone else and must outlive the
// context.
bool pushPointers(glslpp_reader* r, identifier_entry* macro, void* buffer,
                  const glslpp_token** first, uint32_t count) {
  glslpp_context* c = nextContext(r);
  if (!c) {
    pp_tracked_free(r, buffer);
    return false;
  }
  c->direct = 0;
  c->first.ptoken = first;
  c->last.ptoken = first + count;
  c->buffer = buffer;
  c->macro = macro;
  return true;
}

// The source is the token whose leading white space the padding stands for; stringifyArg looks at
// it to decide on a blank.
const glslpp_token* paddingToken(glslpp_reader* r, const glslpp_token* source) {
  glslpp_token* t = glslpp_temp_token(r);
  t->kind = kTokPadding;
  t->flags = 0;
  t->val.source = source;
  return t;
}

// The array and its capacity change together, and just on success, so after a failure the caller
// still holds a valid block to free. From an empty array, a need of 50 gives room for 64.
bool growPointers(glslpp_reader* r, const glslpp_token*** array, uint32_t* capacity,
                  uint32_t need) {
  if (need <= *capacity) return true;
  // Doubled in 64 bits so that the loop cannot wrap before the limit is tested.
  uint64_t cap = *capacity ? *capacity : 16;
  while (cap < need) cap *= 2;
  if (cap > UINT32_MAX) {
    report_out_of_memory(SIZE_MAX);
    return false;
  }
  auto* grown = static_cast<const glslpp_token**>(
      pp_tracked_realloc(r, *array, size_t(cap), sizeof(glslpp_token*)));
  if (!grown) return false;
  *array = grown;
  *capacity = static_cast<uint32_t>(cap);
  return true;
}

// A source that a pushed text is lexed from: the text goes in as a clean
// buffer that ends the stream at its end; the token is lexed into a
// temporary slot. True when the text was exactly one token.
bool lexOneToken(glslpp_reader* r, const uint8_t* text, size_t length, glslpp_token** out) {
  glslpp_buffer* pushed = glslpp_push_buffer(r, text, length, 1);
  *out = &r->eof;
  if (!pushed) return false;
  // Without this, reading would carry on into the buffer below once the text is used up.
  pushed->returnAtEof = 1;
  glslpp_clean_line(r);
  glslpp_token* slot = glslpp_temp_token(r);
  if (slot != &r->eof) {
    r->curToken = slot;
    *out = glslpp_lex_direct(r);
  }
  // A text that ran into its own end popped the buffer already.
  const bool whole = r->buffer == pushed && pushed->cur == pushed->rlimit;
  if (r->buffer == pushed) glslpp_pop_buffer(r);
  return whole && *out != &r->eof;
}

// ---- Pasting.

bool pasteTokens(glslpp_reader* r, const glslpp_token** plhs, const glslpp_token* rhs) {
  // Spells both operands into one string and lexes it again. "+" and "+" give "++", one token, so
  // the paste holds; "+" and "1" leave the 1 unread and it fails.
  const glslpp_token* lhs = *plhs;
  const size_t length = size_t{glslpp_token_length(lhs)} + glslpp_token_length(rhs) + 2;
  uint8_t* buffer = glslpp_unaligned_alloc(r, length);
  if (!buffer) return false;
  uint8_t* end = glslpp_spell_token(r, lhs, buffer, true);
  // No comment can start between the two.
  if (lhs->kind == kTokDiv && rhs->kind != kTokEq) *end++ = ' ';
  // An empty argument can leave padding as the right operand. It adds no characters, so the left
  // operand is lexed again by itself.
  if (rhs->kind != kTokPadding) end = glslpp_spell_token(r, rhs, end, true);
  glslpp_token* result = nullptr;
  if (lexOneToken(r, buffer, size_t(end - buffer), &result)) {
    *plhs = result;
    return true;
  }
  // The right operand is read again later; the left one stays as it was.
  glslpp_push_back_token(r, 1);
  glslpp_token* copy = glslpp_temp_token(r);
  const uint32_t location = result->location;
  *copy = *lhs;
  copy->location = location;
  // The flag has to go, or the left operand would start another paste when pasteAll pushes it and
  // it is read back.
  copy->flags &= static_cast<uint8_t>(~kTokenPaste);
  *plhs = copy;
  if (r->opts.dialect != 9) {
    char* left = glslpp_token_as_text(r, lhs);
    char* right = glslpp_token_as_text(r, rhs);
    glslpp_report_error_at(r, kPpError,
                           "pasting \"%s\" and \"%s\" does not give a valid preprocessing token",
                           left ? left : "", right ? right : "");
  }
  return false;
}

// Works through a whole chain from left to right: for a ## b ## c it joins a and b, and goes on
// with c because b carried the paste flag. The flag is taken from the right operand just read,
// since the joined token is a newly lexed one.
void pasteAll(glslpp_reader* r, const glslpp_token* lhs) {
  glslpp_context* c = r->context;
  const glslpp_token* rhs;
  do {
    // Operands are taken from this context alone; when it has run out there is nothing to join.
    if (contextEmpty(c)) break;
    rhs = c->direct ? c->first.token++ : *c->first.ptoken++;
    // Padding joins as nothing and never carries the paste flag.
    if (!pasteTokens(r, &lhs, rhs)) break;
  } while (rhs->flags & kTokenPaste);
  // The operands were consumed from c before this push, so the result is read first and the rest
  // of the replacement list after it.
  glslpp_push_token_context(r, nullptr, lhs, 1);
}

// ---- Stringifying.

bool escapedKind(uint8_t kind) {
  // Literals contain quotes and backslashes of their own, which need escaping inside the new
  // string.
  return kind == kTokChar || kind == kTokChar16 || kind == kTokChar32 || kind == kTokString ||
         kind == kTokWstring || kind == kTokString16 || kind == kTokString32;
}

// Builds the string for a # operand from the argument as written, before expansion. The argument
// "a\n", quotes included, becomes "\"a\\n\"".
const glslpp_token* stringifyArg(glslpp_reader* r, const glslpp_macro_arg* arg) {
  // The room first: each token at most four times its spelling when
  // escaped, a blank before it, and the quotes and NUL.
  uint64_t total = 3;
  for (uint32_t i = 0; i < arg->count; ++i) {
    const glslpp_token* t = arg->first[i];
    if (t->kind == kTokPadding) continue;
    const uint64_t len = glslpp_token_length(t);
    total += (escapedKind(t->kind) ? len * 4 : len) + 1;
  }
  if (total > SIZE_MAX / 2) {
    report_out_of_memory(SIZE_MAX);
    return &r->eof;
  }
  uint8_t* start = glslpp_unaligned_alloc(r, size_t(total));
  if (!start) return &r->eof;
  uint8_t* dest = start;
  *dest++ = '"';
  const glslpp_token* source = nullptr;
  uint32_t backslashes = 0;
  for (uint32_t i = 0; i < arg->count; ++i) {
    const glslpp_token* t = arg->first[i];
    if (t->kind == kTokPadding) {
      // Only the first padding after a token counts, as it stands at the place where the white
      // space would be.
      if (!source) source = t->val.source;
      continue;
    }
    // Nothing but the opening quote has been written while dest is one past start, so white space
    // before the first token is dropped.
    if (dest - 1 != start) {
      if (!source) source = t;
      if (source->flags & kTokenPrevWhite) *dest++ = ' ';
    }
    // Forgotten after each token, so the next gap is judged by its own padding.
    source = nullptr;
    if (escapedKind(t->kind)) {
      uint8_t* scratch = glslpp_unaligned_alloc(r, size_t{glslpp_token_length(t)} + 1);
      if (!scratch) return &r->eof;
      uint8_t* end = glslpp_spell_token(r, t, scratch, true);
      dest = glslpp_quote_string(dest, scratch, size_t(end - scratch));
    } else if (glslpp_token_spellings[t->kind].category != kSpellNone) {
      dest = glslpp_spell_token(r, t, dest, true);
    }
    if (t->kind == kTokOther && t->val.str.length && t->val.str.text[0] == '\\')
      ++backslashes;
    else
      backslashes = 0;
  }
  if (backslashes & 1) {
    glslpp_report_error_at(r, kPpWarning, "invalid string literal, ignoring final '\\'");
    --dest;
  }
  *dest++ = '"';
  *dest = '\0';
  glslpp_token* token = glslpp_temp_token(r);
  token->kind = kTokString;
  token->flags = 0;
  token->val.str.text = reinterpret_cast<const char*>(start);
  // dest stands on the NUL, so the length covers the quotes but not the NUL.
  token->val.str.length = static_cast<uint32_t>(dest - start);
  return token;
}

// ---- Pre-expansion.

void expandArg(glslpp_reader* r, glslpp_macro_arg* arg) {
  // Set before the work, so a failed attempt is not repeated at the next use of the parameter.
  // After such a failure expanded may be null, which replaceArgs treats as no tokens.
  arg->expandedDone = 1;
  if (!arg->first || arg->count == 0) return;
  // Once the limit is hit, expansionRefused also makes glslpp_get_token return names unexpanded,
  // so the levels already entered unwind without starting new calls. The flag keeps the error to a
  // single report.
  if (r->argumentDepth >= kMaxArgumentNesting || r->expansionRefused) {
    if (!r->expansionRefused)
      glslpp_report_error_at(r, kPpError, "macro calls nested more than %u deep in arguments",
                             kMaxArgumentNesting);
    r->expansionRefused = 1;
    // Borrowed from the collected tokens. expandedOwned stays zero, so releaseArgs frees the block
    // once, through storage.
    arg->expanded = arg->first;
    arg->expandedCount = arg->count;
    return;
  }
  const uint8_t savedTraditional = r->opts.warnTraditional;
  r->opts.warnTraditional = 0;
  uint32_t capacity = 0;
  const glslpp_token** out = nullptr;
  if (!growPointers(r, &out, &capacity, 256)) return;
  arg->expanded = out;
  arg->expandedOwned = 1;
  glslpp_context* below = r->context;
  // The extra pointer is the EOF that collectArgs placed after the last token. It stops the loop
  // below; without it reading would run on into the surrounding contexts.
  if (!pushPointers(r, nullptr, nullptr, arg->first, arg->count + 1)) return;
  ++r->argumentDepth;
  for (;;) {
    if (!growPointers(r, &out, &capacity, arg->expandedCount + 2)) break;
    // Growth may have moved the block. The record must follow it at once, because glslpp_get_token
    // can fail deeper down and releaseArgs frees whatever expanded points to.
    arg->expanded = out;
    const glslpp_token* t = glslpp_get_token(r);
    if (t->kind == kTokEof) break;
    // A _Pragma's tokens sit in a block freed with their context, which
    // goes before the expansion is read: the argument keeps copies.
    const glslpp_context* from = r->context;
    if (from->direct && from->buffer && t >= static_cast<const glslpp_token*>(from->buffer) &&
        t < from->last.token) {
      glslpp_token* copy = glslpp_temp_token(r);
      *copy = *t;
      t = copy;
    }
    out[arg->expandedCount++] = t;
  }
  // The argument's own context is still on the stack when its EOF is read, so the loop that
  // follows pops back to where this call began.
  --r->argumentDepth;
  while (r->context != below && r->context->prev) glslpp_pop_context(r);
  r->opts.warnTraditional = savedTraditional;
}

// ---- Arguments.

void releaseArgs(glslpp_reader* r, glslpp_macro_arg* args, uint32_t slots) {
  // slots must be the count the array was allocated with, which is 1 for a macro without
  // parameters.
  if (!args) return;
  for (uint32_t i = 0; i < slots; ++i) {
    if (args[i].expandedOwned) pp_tracked_free(r, args[i].expanded);
    pp_tracked_free(r, args[i].storage);
  }
  pp_tracked_free(r, args);
}

bool appendPragmaToken(glslpp_reader* r, PragmaTokens* p, const glslpp_token* t) {
  if (!growPointers(r, &p->tokens, &p->capacity, p->count + 1)) return false;
  p->tokens[p->count++] = t;
  return true;
}

// Collects the arguments after the (; null after an error.
glslpp_macro_arg* collectArgs(glslpp_reader* r, identifier_entry* node, const glslpp_macro* macro,
                              PragmaTokens* pragmas) {
  // A macro without parameters still needs one record, to read what stands between its parentheses
  // and find out whether it is empty.
  const uint32_t slots = macro->paramCount ? macro->paramCount : 1;
  auto* args = static_cast<glslpp_macro_arg*>(pp_tracked_alloc(r, slots, sizeof(glslpp_macro_arg)));
  if (!args) return nullptr;
  uint32_t argc = 0;
  glslpp_macro_arg* arg = args;
  const glslpp_token* token;
  bool ended = false;
  do {
    ++argc;
    // Arguments beyond the parameters are read into the last record again.
    uint32_t capacity = 0;
    // Surplus arguments reuse the last record, so what it held is freed first. They are still
    // counted, which lets the error name the real number: three arguments to a one-parameter macro
    // are reported as 3.
    pp_tracked_free(r, arg->storage);
    arg->storage = nullptr;
    const glslpp_token** first = nullptr;
    arg->first = nullptr;
    arg->count = 0;
    uint32_t ntokens = 0, depth = 0;
    if (!growPointers(r, &first, &capacity, 50)) {
      releaseArgs(r, args, slots);
      return nullptr;
    }
    arg->storage = first;
    for (;;) {
      // Room for the next token and for the EOF written after the loop.
      if (!growPointers(r, &first, &capacity, ntokens + 2)) {
        releaseArgs(r, args, slots);
        return nullptr;
      }
      arg->storage = first;
      token = glslpp_get_token(r);
      if (token->kind == kTokPadding) {
        // Padding before the first token is dropped here and trailing padding after the loop, so
        // an argument made of white space has a count of zero.
        if (ntokens == 0) continue;
      } else if (token->kind == kTokOpenParen) {
        // Nested parentheses shield their commas: F(a,(b,c)) has two arguments.
        ++depth;
      } else if (token->kind == kTokCloseParen) {
        if (depth == 0) break;
        --depth;
      } else if (token->kind == kTokComma) {
        // In the variadic argument commas are ordinary tokens. With F(a,...), the call F(1,2,3)
        // collects "1" and "2,3".
        if (depth == 0 && !(macro->variadic && argc == macro->paramCount)) break;
      } else if (token->kind == kTokEof || (token->kind == kTokHash && (token->flags & kTokenBol))) {
        ended = true;
        break;
      } else if (token->kind == kTokPragma) {
        // A deferred pragma: it and its tokens up to the end of its line go
        // before the expansion.
        glslpp_token* copy = glslpp_temp_token(r);
        *copy = *token;
        token = copy;
        for (;;) {
          if (!appendPragmaToken(r, pragmas, token)) {
            releaseArgs(r, args, slots);
            return nullptr;
          }
          token = glslpp_get_token(r);
          if (token->kind == kTokPragmaEol || token->kind == kTokEof) break;
        }
        if (token->kind == kTokPragmaEol && !appendPragmaToken(r, pragmas, token)) {
          releaseArgs(r, args, slots);
          return nullptr;
        }
        r->state.parsingArgs = 2;
        r->state.preventExpansion = 1;
        if (token->kind == kTokEof) {
          ended = true;
          break;
        }
        continue;
      }
      first[ntokens++] = token;
    }
    while (ntokens > 0 && first[ntokens - 1]->kind == kTokPadding) --ntokens;
    arg->first = first;
    arg->count = ntokens;
    // Not included in count, but expandArg depends on it being there.
    first[ntokens] = &r->eof;
    // Stays on the last record once the parameters are used up.
    if (argc <= macro->paramCount && argc != macro->paramCount) ++arg;
  } while (!ended && token->kind != kTokCloseParen);

  if (ended) {
    // The end has to be seen by the outer reader too. When an argument holds "F(1" without its ),
    // expandArg waits for that same EOF, and would otherwise read past its argument.
    if (r->context->prev || r->state.inDirective) glslpp_push_back_token(r, 1);
    glslpp_report_error_at(r, kPpError, "unterminated argument list invoking macro \"%s\"",
                           node->name);
    releaseArgs(r, args, slots);
    return nullptr;
  }
  // F() collects one empty argument. For a macro without parameters that means none, while for one
  // parameter it is a valid empty argument.
  if (argc == 1 && macro->paramCount == 0 && args[0].count == 0) argc = 0;
  if (argc != macro->paramCount) {
    // Leaving out the variadic argument altogether is accepted, with a pedwarn at most.
    if (argc + 1 == macro->paramCount && macro->variadic) {
      if (r->opts.pedantic && !macro->systemHeader)
        glslpp_report_error_at(r, kPpPedwarn, "ISO C99 requires rest arguments to be used");
    } else {
      if (argc < macro->paramCount)
        glslpp_report_error_at(r, kPpError, "macro \"%s\" requires %u arguments, but only %u given",
                               node->name, unsigned(macro->paramCount), argc);
      else
        glslpp_report_error_at(r, kPpError, "macro \"%s\" passed %u arguments, but takes just %u",
                               node->name, argc, unsigned(macro->paramCount));
      releaseArgs(r, args, slots);
      return nullptr;
    }
  }
  // The marker that lets ", ## __VA_ARGS__" swallow the comma.
  if (macro->variadic &&
      (argc < macro->paramCount || (argc == 1 && args[0].count == 0 && !r->opts.stdMode)))
    args[macro->paramCount - 1].first = nullptr;
  return args;
}

// Looks for the ( of an invocation; the arguments, or null without one.
glslpp_macro_arg* funlikeInvocation(glslpp_reader* r, identifier_entry* node,
                                    const glslpp_macro* macro, PragmaTokens* pragmas) {
  // The name may be followed by padding before its (. One padding token is remembered, so that the
  // spacing is not lost if no ( comes.
  const glslpp_token* padding = nullptr;
  const glslpp_token* token;
  for (;;) {
    token = glslpp_get_token(r);
    if (token->kind != kTokPadding) break;
    if (!padding || (!(padding->flags & kTokenPrevWhite) && !token->val.source)) padding = token;
  }
  if (token->kind == kTokOpenParen) {
    r->state.parsingArgs = 2;
    return collectArgs(r, node, macro, pragmas);
  }
  // The end of a file is not given back; the end of an argument or context is.
  if (token->kind != kTokEof || token == &r->eof) {
    // The token must be stepped back before the padding is pushed, because stepping back works on
    // the current context. The padding then lies on top and is read first, as it was the first
    // time.
    glslpp_push_back_token(r, 1);
    if (padding) glslpp_push_token_context(r, nullptr, padding, 1);
  }
  return nullptr;
}

// ---- Substitution.

bool replaceArgs(glslpp_reader* r, identifier_entry* node, const glslpp_macro* macro,
                 glslpp_macro_arg* args) {
  // Works in two passes over the replacement list. The first prepares the form of each argument
  // that is needed and adds up the room; the second writes token pointers. For a ## b called with
  // x and 1, the buffer receives x with the paste flag, then 1, then r->avoidPaste, and the join
  // takes place when the context is read.
  const glslpp_token* const tokens = macro->exp.tokens;
  uint64_t total = macro->count;
  for (uint32_t i = 0; i < macro->count; ++i) {
    const glslpp_token* src = &tokens[i];
    if (src->kind != kTokMacroArg) continue;
    glslpp_macro_arg* arg = &args[src->val.argIndex - 1];
    total += 1;
    if (src->flags & kTokenStringify) {
      // Made once and shared by further # uses of the same parameter, as is the expanded form
      // below.
      if (!arg->stringified) arg->stringified = stringifyArg(r, arg);
      total += 1;
    } else if ((src->flags & kTokenPaste) || (i > 0 && (tokens[i - 1].flags & kTokenPaste))) {
      // An operand of ## is used as written, so it is not expanded here, and its plain count is
      // the room it needs.
      total += arg->count;
    } else {
      if (!arg->expandedDone) expandArg(r, arg);
      total += arg->expandedCount;
    }
  }
  if (total > UINT32_MAX) {
    report_out_of_memory(SIZE_MAX);
    return false;
  }
  auto* buffer = static_cast<const glslpp_token**>(
      pp_tracked_alloc(r, size_t(total) + 1, sizeof(glslpp_token*)));
  if (!buffer) return false;
  const glslpp_token** dest = buffer;
  // Directives read tokens without padding unless they ask for it.
  const bool padding = !r->state.inDirective || r->state.directiveWantsPadding;
  for (uint32_t i = 0; i < macro->count; ++i) {
    const glslpp_token* src = &tokens[i];
    if (src->kind != kTokMacroArg) {
      *dest++ = src;
      continue;
    }
    const bool prevPaste = i > 0 && (tokens[i - 1].flags & kTokenPaste);
    const glslpp_token** pasteFixup = nullptr;
    glslpp_macro_arg* arg = &args[src->val.argIndex - 1];
    const glslpp_token* const* from;
    uint32_t count;
    if (src->flags & kTokenStringify) {
      from = &arg->stringified;
      count = 1;
    } else if (src->flags & kTokenPaste) {
      from = arg->first;
      count = arg->count;
    } else if (prevPaste) {
      from = arg->first;
      count = arg->count;
      // Handles ", ## __VA_ARGS__". When collectArgs has left the null marker, the comma just
      // written is taken back; otherwise it stays but loses its paste flag, so it is not joined to
      // the first variadic token.
      if (dest != buffer) {
        if (dest[-1]->kind == kTokComma && macro->variadic &&
            src->val.argIndex == macro->paramCount) {
          if (!from)
            --dest;
          else
            pasteFixup = dest - 1;
        } else if (count == 0) {
          // With an empty right operand the token to the left has nothing to join, so its paste
          // flag is cleared.
          pasteFixup = dest - 1;
        }
      }
    } else {
      from = arg->expanded;
      count = arg->expandedCount;
    }
    if (!from) count = 0;
    // Carries the spacing the parameter had in the replacement list. The right operand of a paste
    // gets none, as padding would come between it and its left operand.
    if (padding && src != tokens && !prevPaste) *dest++ = paddingToken(r, src);
    if (count) {
      memcpy(dest, from, size_t{count} * sizeof(glslpp_token*));
      dest += count;
      // The flag sits on the parameter in the definition, but the paste has to start from the last
      // token of the argument that replaces it.
      if (src->flags & kTokenPaste) pasteFixup = dest - 1;
    } else if (r->opts.pedantic && !r->opts.c99 && !macro->systemHeader &&
               !(r->buffer && r->buffer->sysp)) {
      glslpp_report_error_at(r, kPpPedwarn,
                             "invoking macro %s argument %d: empty macro arguments are undefined",
                             node->name, int(src->val.argIndex));
    }
    if (!r->state.inDirective && !(src->flags & kTokenPaste)) *dest++ = &r->avoidPaste;
    if (pasteFixup) {
      // Tokens are shared by pointer with the definition or the argument, so the flag is changed
      // in a copy. Changed in place, it would also affect later uses of the same token.
      glslpp_token* copy = glslpp_temp_token(r);
      *copy = **pasteFixup;
      // Padding never becomes the left operand of a paste.
      if ((src->flags & kTokenPaste) && copy->kind != kTokPadding)
        copy->flags |= kTokenPaste;
      else
        copy->flags &= static_cast<uint8_t>(~kTokenPaste);
      *pasteFixup = copy;
    }
  }
  for (uint32_t i = 0; i < macro->paramCount; ++i) {
    if (args[i].expandedOwned) pp_tracked_free(r, args[i].expanded);
    // The buffer now has its own copies of the pointers. Clearing both fields keeps releaseArgs
    // from freeing the block again.
    args[i].expanded = nullptr;
    args[i].expandedOwned = 0;
  }
  // Passing node lets glslpp_pop_context re-enable the macro when its expansion has been read.
  return pushPointers(r, node, buffer, buffer, static_cast<uint32_t>(dest - buffer));
}

// ---- Built-in macros.

int builtinMacro(glslpp_reader* r, identifier_entry* node) {
  // A built-in stores its kind number directly in the value word, the same number
  // glslpp_builtin_macro_text switches on.
  const auto kind = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node->value));
  if (kind == 7) {
    if (r->state.inDirective) return 0;
    if (r->argumentDepth >= kMaxArgumentNesting) return 0;
    // Counted like a nested argument, so the operator and argument expansion share one depth
    // limit.
    ++r->argumentDepth;
    const bool done = glslpp_do_pragma_operator(r);
    --r->argumentDepth;
    return done ? 1 : 0;
  }
  const char* text = glslpp_builtin_macro_text(r, node);
  glslpp_token* token = nullptr;
  // The text has to lex as exactly one token, because a single token is pushed in place of the
  // name.
  if (!lexOneToken(r, reinterpret_cast<const uint8_t*>(text), strlen(text), &token)) {
    glslpp_report_error_at(r, kPpIce, "invalid built-in macro \"%s\"", node->name);
    if (token == &r->eof) return 0;
  }
  glslpp_push_token_context(r, nullptr, token, 1);
  return 1;
}

// Enters a macro: 0 leaves the name unexpanded, 1 returns padding, 2 goes on
// reading (pragma tokens were pushed).
int enterMacro(glslpp_reader* r, identifier_entry* node) {
  r->miValid = 0;
  r->state.angledHeaders = 0;
  if ((node->typeAndFlags & kNodeBuiltin) && !(node->typeAndFlags & kNodeUsed)) {
    node->typeAndFlags |= kNodeUsed;
    if (r->cb.usedDefine) r->cb.usedDefine(r, r->directiveLine, node);
  }
  // Must come before the cast below, as a built-in's value is not a record.
  if (node->typeAndFlags & kNodeBuiltin) return builtinMacro(r, node);
  auto* macro = static_cast<glslpp_macro*>(node->value);
  if (!macro || macro->traditional) return 0;
  PragmaTokens pragmas;
  if (macro->functionLike) {
    const uint8_t savedPrevent = r->state.preventExpansion;
    // Names inside the arguments are collected unexpanded; replaceArgs decides later which uses
    // are expanded and which are taken as written.
    ++r->state.preventExpansion;
    ++r->keepTokens;
    r->state.parsingArgs = 1;
    glslpp_macro_arg* args = funlikeInvocation(r, node, macro, &pragmas);
    r->state.parsingArgs = 0;
    --r->keepTokens;
    r->state.preventExpansion = savedPrevent;
    // Reached without a ( and after an argument error alike; in both cases the caller returns the
    // name itself.
    if (!args) {
      if (r->opts.warnTraditional && !macro->systemHeader)
        glslpp_report_error_at(r, kPpWarning,
                               "function-like macro \"%s\" must be used with arguments in "
                               "traditional C",
                               node->name);
      pp_tracked_free(r, pragmas.tokens);
      return 0;
    }
    const uint32_t slots = macro->paramCount ? macro->paramCount : 1;
    bool pushed = true;
    // With no parameters there is nothing to substitute, and the definition's own tokens are
    // pushed further down.
    if (macro->paramCount > 0) pushed = replaceArgs(r, node, macro, args);
    releaseArgs(r, args, slots);
    if (!pushed) {
      pp_tracked_free(r, pragmas.tokens);
      return 0;
    }
  }
  // Set after replaceArgs, so the macro was still enabled while its arguments were expanded: in
  // F(F(1)) the inner call is expanded too. From here on the name is not expanded within its own
  // replacement.
  node->typeAndFlags |= kNodeDisabled;
  if (!(node->typeAndFlags & kNodeUsed)) {
    node->typeAndFlags |= kNodeUsed;
    if (r->cb.usedDefine) r->cb.usedDefine(r, r->directiveLine, node);
  }
  macro->used = 1;
  // Covers object-like macros and function-like ones without parameters. The tokens are read
  // straight from the definition, so it must stay in place while this context is on the stack.
  if (macro->paramCount == 0) glslpp_push_token_context(r, node, macro->exp.tokens, macro->count);
  if (pragmas.count) {
    if (!r->state.inDirective) {
      glslpp_token* pad = glslpp_temp_token(r);
      pad->kind = kTokPadding;
      pad->flags = 0;
      pad->val.source = nullptr;
      glslpp_push_token_context(r, nullptr, pad, 1);
    }
    pushPointers(r, nullptr, pragmas.tokens, pragmas.tokens, pragmas.count);
    return 2;
  }
  pp_tracked_free(r, pragmas.tokens);
  return 1;
}

// The largest value has ten digits, which fits well within the 21 bytes. If no room is to be had,
// the caller still gets text that lexes as one number.
const char* numberText(glslpp_reader* r, uint32_t value) {
  auto* buffer = reinterpret_cast<char*>(glslpp_unaligned_alloc(r, 21));
  if (!buffer) return "1";
  snprintf(buffer, 21, "%u", value);
  return buffer;
}

}  // namespace

// The tokens are borrowed: nothing is freed at the pop, so they must outlive the context. If no
// context can be made, they are dropped.
void glslpp_push_token_context(glslpp_reader* r, identifier_entry* macro,
                               const glslpp_token* tokens, uint32_t count) {
  glslpp_context* c = nextContext(r);
  if (!c) return;
  c->direct = 1;
  c->first.token = tokens;
  c->last.token = tokens + count;
  c->macro = macro;
}

// Unlike glslpp_push_token_context, this hands the block over: it is freed when the context is
// popped, or here on failure.
bool pp_push_owned_tokens(glslpp_reader* r, glslpp_token* tokens, uint32_t count) {
  glslpp_context* c = nextContext(r);
  if (!c) {
    pp_tracked_free(r, tokens);
    return false;
  }
  c->direct = 1;
  c->first.token = tokens;
  c->last.token = tokens + count;
  c->buffer = tokens;
  return true;
}

// A context without a prev is a base, where glslpp_get_token reads from the lexer. Swapping in a
// new one hides the pending expansions until pp_leave_fresh_base. If the allocation fails, the
// context stays as it was.
glslpp_context* pp_enter_fresh_base(glslpp_reader* r) {
  glslpp_context* saved = r->context;
  auto* fresh = static_cast<glslpp_context*>(pp_tracked_alloc(r, 1, sizeof(glslpp_context)));
  if (fresh) r->context = fresh;
  return saved;
}

void pp_leave_fresh_base(glslpp_reader* r, glslpp_context* saved) {
  // Still equal when pp_enter_fresh_base could not allocate, and then there is nothing to undo.
  if (r->context == saved) return;
  while (r->context->prev) glslpp_pop_context(r);
  glslpp_context* base = r->context;
  // Popping leaves the records linked behind the base for reuse, so they are freed one by one
  // before the base itself.
  for (glslpp_context* c = base->next; c;) {
    glslpp_context* next = c->next;
    pp_tracked_free(r, c);
    c = next;
  }
  pp_tracked_free(r, base);
  r->context = saved;
}

// Re-enables the macro whose expansion ends here and frees the block the context owned. A base
// context is left alone, and the popped record stays linked for nextContext.
void glslpp_pop_context(glslpp_reader* r) {
  glslpp_context* c = r->context;
  if (!c->prev) return;
  if (c->macro) c->macro->typeAndFlags &= static_cast<uint16_t>(~kNodeDisabled);
  if (c->buffer) {
    pp_tracked_free(r, c->buffer);
    c->buffer = nullptr;
  }
  r->context = c->prev;
}

void glslpp_release_expansion(glslpp_reader* r) {
  // The identifiers may be gone already: only the blocks are released. The
  // context records themselves are tracked blocks.
  for (glslpp_context* c = r->context; c && c->prev; c = c->prev) {
    pp_tracked_free(r, c->buffer);
    c->buffer = nullptr;
  }
  // Back to the context embedded in the reader, whichever base was active.
  r->context = &r->baseContext;
  compiler_xfree(r->opStack);
  r->opStack = r->opLimit = nullptr;
}

// Takes the next token from the innermost context, or from the lexer at the base. A macro name
// pushes its expansion and padding is returned in its place, so callers must expect padding;
// inside a directive the loop goes on to the next real token instead.
const glslpp_token* glslpp_get_token(glslpp_reader* r) {
  const bool setLocation = r->setInvocationLocation;
  // Cleared on entry, so the nested calls that collect and expand arguments do not overwrite the
  // recorded location.
  r->setInvocationLocation = 0;
  for (;;) {
    const glslpp_token* result;
    glslpp_context* c = r->context;
    if (!c->prev) {
      result = glslpp_lex_token(r);
    } else if (!contextEmpty(c)) {
      result = c->direct ? c->first.token++ : *c->first.ptoken++;
      if (result->flags & kTokenPaste) {
        // pasteAll leaves the joined token in a context of its own, and it is read from there on a
        // later turn, where it can be expanded like any other name.
        pasteAll(r, result);
        if (r->state.inDirective) continue;
        return paddingToken(r, result);
      }
    } else {
      // The end of a context is reported as r->avoidPaste, marking the boundary between the
      // expansion and what follows.
      glslpp_pop_context(r);
      if (r->state.inDirective) continue;
      return &r->avoidPaste;
    }
    if (r->state.inDirective && result->kind == kTokComment) continue;
    if (result->kind != kTokName || (result->flags & kTokenNoExpand)) return result;
    identifier_entry* node = result->val.node;
    if (!node || identifier_node_type(node) != kNodeMacro) return result;
    // With "#define x x + 1" the inner x arrives here. This test comes before preventExpansion, so
    // a name collected as an argument while its macro is disabled is marked as well, and stays
    // unexpanded after the macro is enabled again.
    if (node->typeAndFlags & kNodeDisabled) {
      // Never expanded again, also where it is rescanned later.
      glslpp_token* copy = glslpp_temp_token(r);
      *copy = *result;
      copy->flags |= kTokenNoExpand;
      return copy;
    }
    // Recorded just for a name outside any macro's expansion, so it is the outermost call that
    // tokens are attributed to.
    if (setLocation && !r->context->macro) r->invocationLocation = result->location;
    if (r->state.preventExpansion) return result;
    if (r->expansionRefused) return result;
    if (node->typeAndFlags & kNodeConditional) {
      identifier_entry* chosen = r->cb.macroToExpand ? r->cb.macroToExpand(r, result) : nullptr;
      if (!chosen) return result;
      node = chosen;
    }
    const int entered = enterMacro(r, node);
    // The name stays as an ordinary identifier, for example a function-like macro without its (.
    if (entered == 0) return result;
    if (entered == 2 || r->state.inDirective) continue;
    return paddingToken(r, result);
  }
}

const glslpp_token* glslpp_get_token_with_location(glslpp_reader* r, uint32_t* location) {
  r->setInvocationLocation = 1;
  const glslpp_token* t = glslpp_get_token(r);
  // A token from within an expansion reports where the macro was called; others report their own
  // place.
  if (location) *location = r->context->macro ? r->invocationLocation : t->location;
  return t;
}

// In a macro context this simply moves the read position back, so the token must have come from
// the current context, with nothing pushed or popped since.
void glslpp_push_back_token(glslpp_reader* r, uint32_t count) {
  glslpp_context* c = r->context;
  if (!c->prev) {
    glslpp_backup_tokens(r, count);
    return;
  }
  if (count != 1) {
    glslpp_report_error_at(r, kPpIce, "stepping back %u tokens in a macro context", count);
    return;
  }
  if (c->direct)
    --c->first.token;
  else
    --c->first.ptoken;
}

// Returns a fixed string or text built in the reader's memory, so callers do not free it.
const char* glslpp_builtin_macro_text(glslpp_reader* r, identifier_entry* node) {
  const auto kind = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node->value));
  glslpp_line_maps* set = r->lineTable;
  const glslpp_line_map* newest = set && set->used ? &set->maps[set->used - 1] : nullptr;
  switch (kind) {
    case 0: {
      uint32_t location = 0;
      // Uses the location of the token lexed last. It lies just before curToken, or at the end of
      // the previous run when curToken is the first of its run.
      if (r->curToken && r->curRun) {
        if (r->curToken > r->curRun->base)
          location = r->curToken[-1].location;
        else if (r->curRun->prev)
          location = r->curRun->prev->limit[-1].location;
      }
      if (r->opts.traditional && set) location = set->highestLine;
      if (!newest) return "0";
      const uint32_t line =
          location >= newest->start ? glslpp_map_line_of(newest, location) : newest->line;
      return numberText(r, line);
    }
    case 1:
    case 5:
    case 8: return "1";
    case 2: {
      uint32_t number = 0;
      // Walks back from the newest map to the latest one marked as a source string; the number is
      // 0 when there is none.
      for (uint32_t i = set ? set->used : 0; i-- > 0;)
        if (set->maps[i].sourceStringMap) {
          number = set->maps[i].line;
          break;
        }
      return numberText(r, number);
    }
    case 3: {
      const glslpp_line_map* map = set ? glslpp_line_maps_lookup(set, set->highestLine) : nullptr;
      // Climbs from the current file to the outermost includer. The guard bounds the climb by the
      // number of maps.
      for (uint32_t guard = 0; map && map->includingMap >= 0 && guard < set->used; ++guard)
        map = &set->maps[map->includingMap];
      const char* name = map && map->file ? map->file : "GLSL";
      const size_t length = strlen(name);
      // Enough for a name in which each byte is escaped, plus two quotes and the NUL.
      uint8_t* text = glslpp_unaligned_alloc(r, length * 2 + 3);
      if (!text) return "\"\"";
      uint8_t* end = text;
      *end++ = '"';
      end = glslpp_quote_string(end, reinterpret_cast<const uint8_t*>(name), length);
      *end++ = '"';
      *end = '\0';
      return reinterpret_cast<const char*>(text);
    }
    // The outermost file has depth 1 and gives 0; a depth of 0 also gives 0 instead of wrapping.
    case 4: return numberText(r, set && set->depth ? set->depth - 1 : 0);
    case 6: return r->buffer && r->buffer->sysp ? "0" : "1";
    case 9:
      if (r->opts.directivesOnly && r->state.inDirective)
        glslpp_report_error_at(r, kPpError,
                               "__COUNTER__ expanded inside directive with -fdirectives-only");
      // Each expansion takes the next number, so even asking for the text uses one up.
      return numberText(r, r->counter++);
    // A versionNumber of zero counts as 100.
    case 10: return numberText(r, r->versionNumber ? r->versionNumber : 100);
    default:
      glslpp_report_error_at(r, kPpIce, "invalid built-in macro \"%s\"", node->name);
      return "1";
  }
}

bool glslpp_in_system_macro(glslpp_reader* r) {
  const identifier_entry* node = r->context->macro;
  if (!node || (node->typeAndFlags & kNodeBuiltin)) return false;
  const auto* macro = static_cast<const glslpp_macro*>(node->value);
  return macro && macro->systemHeader;
}

// The destination needs up to twice the length. No NUL is written; the caller continues at the
// returned end. The three bytes a"b become the four bytes a\"b.
uint8_t* glslpp_quote_string(uint8_t* dest, const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' || text[i] == '"') *dest++ = '\\';
    *dest++ = text[i];
  }
  return dest;
}

// Reads the current buffer to its end and drops the tokens. returnAtEof stops the loop there
// instead of in the buffer below, and raising preventExpansion avoids expanding names whose result
// nobody reads.
void glslpp_scan_without_output(glslpp_reader* r) {
  if (r->buffer) r->buffer->returnAtEof = 1;
  r->state.discardingOutput++;
  r->state.preventExpansion++;
  while (glslpp_get_token(r)->kind != kTokEof) {
  }
  r->state.discardingOutput--;
  r->state.preventExpansion--;
}
