// The preprocessor's lexer: line cleaning, white space and comments,
// identifiers hashed while they are scanned, numbers, literals and
// operators, the token runs, spelling, and the token reader that hands
// directives to their handlers and keeps #version first.
#include <cstdio>
#include <cstring>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

// Turns buffered source text into preprocessing tokens and tokens back into text. The token reader
// replays backed-up tokens or has the direct lexer scan new ones; the direct lexer asks for a
// cleaned line whenever the buffer's needLine is set. Cleaning joins spliced lines in place and
// leaves notes, which are consumed later, as the scan passes them, to issue warnings and keep line
// numbers right. Tokens live in linked runs that are reused from line to line unless keepTokens is
// set. The table here is indexed by token kind, so its order must match the kind enumeration, and
// its category decides how a token is measured, spelled and compared.
const glslpp_token_spelling glslpp_token_spellings[glslpp_token_kind_count] = {
    {kSpellOperator, "="},   {kSpellOperator, "!"},   {kSpellOperator, ">"},
    {kSpellOperator, "<"},   {kSpellOperator, "+"},   {kSpellOperator, "-"},
    {kSpellOperator, "*"},   {kSpellOperator, "/"},   {kSpellOperator, "%"},
    {kSpellOperator, "&"},   {kSpellOperator, "|"},   {kSpellOperator, "^"},
    {kSpellOperator, ">>"},  {kSpellOperator, "<<"},  {kSpellOperator, "~"},
    {kSpellOperator, "&&"},  {kSpellOperator, "||"},  {kSpellOperator, "^^"},
    {kSpellOperator, "?"},   {kSpellOperator, ":"},   {kSpellOperator, ","},
    {kSpellOperator, "("},   {kSpellOperator, ")"},   {kSpellNone, "EOF"},
    {kSpellOperator, "=="},  {kSpellOperator, "!="},  {kSpellOperator, ">="},
    {kSpellOperator, "<="},  {kSpellOperator, "+="},  {kSpellOperator, "-="},
    {kSpellOperator, "*="},  {kSpellOperator, "/="},  {kSpellOperator, "%="},
    {kSpellOperator, "&="},  {kSpellOperator, "|="},  {kSpellOperator, "^="},
    {kSpellOperator, ">>="}, {kSpellOperator, "<<="}, {kSpellOperator, "#"},
    {kSpellOperator, "##"},  {kSpellOperator, "["},   {kSpellOperator, "]"},
    {kSpellOperator, "{"},   {kSpellOperator, "}"},   {kSpellOperator, ";"},
    {kSpellOperator, "..."}, {kSpellOperator, "++"},  {kSpellOperator, "--"},
    {kSpellOperator, "->"},  {kSpellOperator, "."},   {kSpellOperator, "::"},
    {kSpellOperator, "->*"}, {kSpellOperator, ".*"},  {kSpellOperator, "@"},
    {kSpellIdent, "NAME"},   {kSpellIdent, "AT_NAME"}, {kSpellLiteral, "NUMBER"},
    {kSpellLiteral, "CHAR"}, {kSpellLiteral, "WCHAR"}, {kSpellLiteral, "CHAR16"},
    {kSpellLiteral, "CHAR32"}, {kSpellLiteral, "OTHER"}, {kSpellLiteral, "STRING"},
    {kSpellLiteral, "WSTRING"}, {kSpellLiteral, "STRING16"}, {kSpellLiteral, "STRING32"},
    {kSpellLiteral, "OBJC_STRING"}, {kSpellLiteral, "HEADER_NAME"}, {kSpellLiteral, "COMMENT"},
    {kSpellNone, "MACRO_ARG"}, {kSpellNone, "PRAGMA"}, {kSpellNone, "PRAGMA_EOL"},
    {kSpellNone, "PADDING"},
};

namespace {

// Tokens per run. A run's limit is its base plus this count, and both the allocation and the limit
// use it.
constexpr int kRunTokens = 250;
// Indexed by kind minus kTokHash, so the order follows the six kinds from '#' to '}' in the
// spelling table. A '[' written as "<:" is two places after '#', which picks entry 2.
constexpr const char* kDigraphSpellings[6] = {"%:", "%:%:", "<:", ":>", "<%", "%>"};

// The thread's trigraph map; a constant one when the thread has no record.
const uint8_t* trigraphMap() {
  // All zeros means no character completes a trigraph, so callers can index the result without a
  // null test.
  static constexpr uint8_t kEmpty[256] = {};
  compiler_proper_state* st = current_compiler_proper_state();
  return st && st->preprocessor.trigraphMapFilled ? st->preprocessor.trigraphMap : kEmpty;
}

bool isIdChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// NUL counts as a blank here, so stray zero bytes are skipped with a warning rather than becoming
// tokens.
bool isNvSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }

// Appends a note in increasing position order, the order in which the notes are later consumed.
void addLineNote(glslpp_buffer* b, const uint8_t* pos, uint32_t type) {
  if (b->notesUsed == b->notesCap) {
    // Capacity goes 0, 200, 600, 1400 and so on, so the first note on a fresh buffer also
    // allocates the array.
    const uint32_t cap = b->notesCap * 2 + 200;
    auto* notes = static_cast<glslpp_line_note*>(
        compiler_xrealloc(b->notes, size_t{cap} * sizeof(glslpp_line_note)));
    // When growth fails the note is dropped, while the old array and its capacity stay valid.
    if (!notes) return;
    b->notes = notes;
    b->notesCap = cap;
  }
  b->notes[b->notesUsed++] = {pos, type};
}

// Starts the line after the highest one recorded so far. Without a line table or a first map there
// is nothing to count from, and the call does nothing.
void incrementLine(glslpp_reader* r, uint32_t hint) {
  glslpp_line_maps* set = r->lineTable;
  if (!set || !set->used) return;
  const glslpp_line_map* map = &set->maps[set->used - 1];
  glslpp_line_start(set, glslpp_map_line_of(map, set->highestLine) + 1, hint);
}

// The distance from lineBase, which moves at each splice, so columns restart with every physical
// line. Callers pass the position just past a character to get a column that counts from 1.
uint32_t bufferColumn(const glslpp_buffer* b, const uint8_t* cur) {
  return static_cast<uint32_t>(cur - b->lineBase);
}

uint32_t locationForColumn(glslpp_reader* r, uint32_t column) {
  return r->lineTable ? glslpp_location_for_column(r->lineTable, column) : 0;
}

// A '$' (or, never here, a universal character name) that continues an
// identifier or number.
bool formsIdentifier(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  if (*b->cur != '$' || !r->opts.dollarsInIdent) return false;
  ++b->cur;
  if (r->opts.warnDollars && !r->state.skipping) {
    // Clearing the option makes this a one-time warning for the reader. Skipped text neither warns
    // nor uses up the one warning.
    r->opts.warnDollars = 0;
    glslpp_report_error_at(r, kPpPedwarn, "'$' in identifier or number");
  }
  return true;
}

// Copies the spelling into reader storage with a terminating NUL, so the token does not depend on
// the line buffer, which is rewritten during cleaning. The stored length excludes the NUL. If
// storage runs out the token keeps its kind but has an empty spelling.
void createLiteral(glslpp_reader* r, glslpp_token* token, const uint8_t* base, size_t length,
                   uint8_t kind) {
  uint8_t* dest = glslpp_unaligned_alloc(r, length + 1);
  token->kind = kind;
  if (!dest) {
    token->val.str = {0, ""};
    return;
  }
  memcpy(dest, base, length);
  dest[length] = '\0';
  token->val.str.length = static_cast<uint32_t>(length);
  token->val.str.text = reinterpret_cast<const char*>(dest);
}

// Takes a blank that has already been consumed and eats the ones after it. Newline is not a blank
// here, so the run stops at the end of the cleaned line at the latest.
void skipWhitespace(glslpp_reader* r, uint8_t c) {
  glslpp_buffer* b = r->buffer;
  bool sawNul = false;
  do {
    if (c == ' ' || c == '\t') {
    } else if (c == '\0') {
      // Only remembered here, so a run with many NULs gives one warning.
      sawNul = true;
    } else if (r->state.inDirective && r->opts.pedantic) {
      glslpp_report_error_at_line(r, kPpPedwarn, r->lineTable ? r->lineTable->highestLine : 0,
                                  bufferColumn(b, b->cur), "%s in preprocessing directive",
                                  c == '\f' ? "form feed" : "vertical tab");
    }
    c = *b->cur++;
  } while (isNvSpace(c));
  if (sawNul) glslpp_report_error_at(r, kPpWarning, "null character(s) ignored");
  // The loop has read one character too many; stepping back leaves the first non-blank for the
  // caller.
  --b->cur;
}

// Stops on the newline without consuming it, so the main lexer still sees the line end. Returns
// true if a splice carried the comment onto another physical line, which shows up as highestLine
// moving while the notes are processed.
bool skipLineComment(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  const uint32_t line = r->lineTable ? r->lineTable->highestLine : 0;
  while (*b->cur != '\n') ++b->cur;
  glslpp_process_line_notes(r, true);
  return r->lineTable && line != r->lineTable->highestLine;
}

void saveComment(glslpp_reader* r, glslpp_token* token, const uint8_t* from) {
  const size_t length = size_t(r->buffer->cur - from) + 1;
  createLiteral(r, token, from - 1, length, kTokComment);
  if (r->commentCount == r->commentCapacity) {
    const uint32_t cap = r->commentCapacity ? r->commentCapacity * 2 : 256;
    auto* grown = static_cast<glslpp_comment*>(
        compiler_xrealloc(r->comments, size_t{cap} * sizeof(glslpp_comment)));
    if (!grown) return;
    r->comments = grown;
    r->commentCapacity = cap;
  }
  char* copy = static_cast<char*>(compiler_xalloc(length + 1));
  if (!copy) return;
  memcpy(copy, token->val.str.text, length + 1);
  r->comments[r->commentCount++] = {copy, token->location};
}

// Expects the first character to be consumed already, with base pointing at it. The hash is built
// during the scan so that a plain name is walked just once; startsOdd marks a name that begins
// with '$' and takes the slower lookup.
identifier_entry* lexIdentifier(glslpp_reader* r, const uint8_t* base, bool startsOdd) {
  glslpp_buffer* b = r->buffer;
  identifier_entry* result;
  const uint8_t* cur = b->cur;
  // The steps here must agree with the hash the identifier table uses, or the same name would land
  // in two entries. For "ab": 97 - 113 = -16, then -16 * 67 + 98 - 113 = -1087, and adding the
  // length 2 gives -1085, all modulo 2^32.
  uint32_t hash = static_cast<uint32_t>(*base) - 113;
  if (!startsOdd)
    while (isIdChar(*cur)) hash = hash * 67 + *cur++ - 113;
  b->cur = cur;
  // A '$' inside the name makes the running hash useless, so the rest is scanned without it and
  // glslpp_lookup gets the whole spelling.
  if (startsOdd || formsIdentifier(r)) {
    do {
      while (isIdChar(*b->cur)) ++b->cur;
    } while (formsIdentifier(r));
    result = glslpp_lookup(r, reinterpret_cast<const char*>(base), size_t(b->cur - base));
  } else {
    const size_t length = size_t(cur - base);
    result = identifier_table_lookup_with_hash(r->hashTable, reinterpret_cast<const char*>(base),
                                               length, hash + static_cast<uint32_t>(length), 1);
  }
  // One test of two flags keeps the usual name cheap. Both diagnostics leave the result alone, so
  // the caller still gets the entry.
  if (result && (result->typeAndFlags & (kNodePoisoned | kNodeCheckOnUse)) && !r->state.skipping) {
    if ((result->typeAndFlags & kNodePoisoned) && !r->state.poisonedOk)
      glslpp_report_error_at(r, kPpError, "attempt to use poisoned \"%s\"", result->name);
    if (result == r->special.vaArgs && !r->state.vaArgsOk)
      glslpp_report_error_at(r, kPpPedwarn,
                             "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
  }
  return result;
}

// Scans a preprocessing number, which is wider than a valid constant: any run of identifier
// characters, dots and signs after an exponent letter. "1e+5" is one token and so is "0xe+1",
// while "1+2" stops after the 1. Whether the spelling is a real number is not checked here.
void lexNumber(glslpp_reader* r, glslpp_token* token) {
  glslpp_buffer* b = r->buffer;
  const uint8_t* base = b->cur - 1;
  // A sign belongs to the number only directly after e or E, or after p or P when extended numbers
  // are on. The caller reads cur[-1], which is valid because the first character is already
  // consumed.
  auto validSign = [&](uint8_t c, uint8_t prev) {
    return (c == '+' || c == '-') &&
           (prev == 'e' || prev == 'E' ||
            ((prev == 'p' || prev == 'P') && r->opts.extendedNumbers));
  };
  do {
    const uint8_t* cur = b->cur;
    while (isIdChar(*cur) || *cur == '.' || validSign(*cur, cur[-1])) ++cur;
    b->cur = cur;
  } while (formsIdentifier(r));
  createLiteral(r, token, base, size_t(b->cur - base), kTokNumber);
}

// Lexes a quoted literal or, when the text opens with '<', a header name. The kind comes from the
// optional prefix and the quote. The buffer position is written only on the way out, so an
// abandoned header name consumes nothing.
void lexString(glslpp_reader* r, glslpp_token* token, const uint8_t* base) {
  const uint8_t* cur = base;
  uint8_t terminator = *cur++;
  // With a prefix the real quote is the next character; callers have checked that one follows.
  if (terminator == 'L' || terminator == 'u' || terminator == 'U') terminator = *cur++;
  uint8_t kind;
  if (terminator == '"')
    kind = *base == 'L' ? kTokWstring : *base == 'U' ? kTokString32 : *base == 'u' ? kTokString16
                                                                                   : kTokString;
  else if (terminator == '\'')
    kind = *base == 'L' ? kTokWchar : *base == 'U' ? kTokChar32 : *base == 'u' ? kTokChar16 : kTokChar;
  else {
    terminator = '>';
    kind = kTokHeaderName;
  }
  bool sawNul = false;
  for (;;) {
    const uint8_t c = *cur++;
    // Steps over the escaped character so that \" does not end the string. In a header name
    // context a backslash is ordinary, and one right before the newline must not hide the line
    // end.
    if (c == '\\' && !r->state.angledHeaders && *cur != '\n') {
      ++cur;
    } else if (c == terminator) {
      break;
    } else if (c == '\n') {
      // Steps back so that the newline stays in the buffer and ends the line as usual.
      --cur;
      if (terminator == '>') {
        // No closing '>' on the line: the kind tells the caller to lex a plain '<' operator, and
        // buffer->cur still stands just after it.
        token->kind = kTokLess;
        return;
      }
      // An unterminated quote becomes one OTHER token that holds the rest of the line, so lexing
      // resumes at the newline.
      kind = kTokOther;
      break;
    } else if (c == '\0') {
      sawNul = true;
    }
  }
  if (sawNul && !r->state.skipping)
    glslpp_report_error_at(r, kPpWarning, "null character(s) preserved in literal");
  if (kind == kTokOther)
    glslpp_report_error_at(r, kPpPedwarn, "missing terminating %c character", terminator);
  r->buffer->cur = cur;
  createLiteral(r, token, base, size_t(cur - base), kind);
}

// The slot after p, moving to the next run (made when needed).
glslpp_token* slotAfter(glslpp_token_run** run, glslpp_token* p) {
  if (p + 1 < (*run)->limit) return p + 1;
  glslpp_token_run* next = glslpp_next_token_run(*run);
  if (!next) return nullptr;
  *run = next;
  return next->base;
}

}  // namespace

// Returns the following run, allocating it on first need. Runs stay linked and are used again
// later. Null means out of memory, and the list is then unchanged, because the new run is linked
// only once it is complete.
glslpp_token_run* glslpp_next_token_run(glslpp_token_run* run) {
  if (!run->next) {
    auto* next = static_cast<glslpp_token_run*>(compiler_xcalloc(1, sizeof(glslpp_token_run)));
    if (!next) return nullptr;
    // Held across the second allocation, so the run header is not lost if that allocation fails
    // without returning.
    compiler_hold_block(next);
    next->base = static_cast<glslpp_token*>(compiler_xcalloc(kRunTokens, sizeof(glslpp_token)));
    compiler_drop_block(next);
    if (!next->base) {
      compiler_xfree(next);
      return nullptr;
    }
    next->limit = next->base + kRunTokens;
    next->prev = run;
    run->next = next;
  }
  return run->next;
}

// Hands out a slot at the current position for a token the caller fills in, giving it the location
// of the token before it. Pending lookahead tokens are moved up rather than overwritten: with A
// and B in slots 5 and 6, the new token gets 5 and they move to 6 and 7. On allocation failure the
// reader's shared eof token is returned.
glslpp_token* glslpp_temp_token(glslpp_reader* r) {
  if (r->curToken == r->curRun->limit) {
    glslpp_token_run* next = glslpp_next_token_run(r->curRun);
    if (!next) return &r->eof;
    r->curRun = next;
    r->curToken = next->base;
  }
  // At the base of a run there is no earlier slot to read in that run, so the location is 0.
  const uint32_t old = r->curToken > r->curRun->base ? r->curToken[-1].location : 0;
  if (r->lookaheads) {
    // Move the pending tokens one slot on, the last first.
    glslpp_token_run* run = r->curRun;
    glslpp_token* p = r->curToken;
    glslpp_token saved = *p;
    for (uint32_t i = 0; i < r->lookaheads; ++i) {
      glslpp_token* q = slotAfter(&run, p);
      if (!q) return &r->eof;
      glslpp_token next = *q;
      *q = saved;
      saved = next;
      p = q;
    }
  }
  glslpp_token* result = r->curToken++;
  result->location = old;
  return result;
}

// Steps back so that the last tokens are read again from their slots. Each step adds one to
// lookaheads, which the token reader counts down before it lexes anything new. It stops early at
// the very first slot.
void glslpp_backup_tokens(glslpp_reader* r, uint32_t count) {
  while (count--) {
    if (r->curToken == r->curRun->base) {
      if (!r->curRun->prev) return;
      r->curRun = r->curRun->prev;
      // The previous run's limit is one past its last token, so the decrement below lands on that
      // token.
      r->curToken = r->curRun->limit;
    }
    --r->curToken;
    ++r->lookaheads;
  }
}

// Prepares the next logical line in place. The write position d starts with the read position s
// and can only fall behind it, so no second buffer is needed. The result ends in a single '\n'
// whether the source had \n, \r or \r\n. The byte at rlimit must be readable and a line end, since
// it is what stops the scan on a last line without one.
void glslpp_clean_line(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  b->curNote = b->notesUsed = 0;
  b->cur = b->lineBase = b->nextLine;
  b->needLine = 0;
  const uint8_t* s = b->nextLine;
  uint8_t* d = const_cast<uint8_t*>(s);
  const uint8_t* const map = trigraphMap();
  if (!b->fromStage3) {
    for (;;) {
      const uint8_t c = *s;
      *d = c;
      if (c == '\n' || c == '\r') {
        if (c == '\r' && s != b->rlimit && s[1] == '\n') ++s;
        // A line end at rlimit closes the buffer's last line, so it is not treated as a splice.
        if (s >= b->rlimit) break;
        // An escaped line end: a backslash, optional blanks, the line end.
        uint8_t* p = d;
        // Looks back through the cleaned text, so a backslash that came from a trigraph also
        // splices the line.
        while (p != b->nextLine && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\f' ||
                                    p[-1] == '\v' || p[-1] == '\0'))
          --p;
        if (p == b->nextLine || p[-1] != '\\') break;
        // The note's position is where the next physical line's first character will land. For a,
        // b, backslash, newline, c: the note is at offset 2, and c is written over the backslash
        // there. Type ' ' records that blanks stood before the line end.
        addLineNote(b, p - 1, p != d ? ' ' : '\\');
        d = p - 1;
        ++s;
        continue;
      }
      if (c == '?' && s[1] == '?' && map[s[2]]) {
        // Noted even when trigraphs are off, so that the ignored ones can be warned about. The
        // position is that of the first '?' in the cleaned text.
        addLineNote(b, d, s[2]);
        if (r->opts.trigraphs) {
          *d = map[s[2]];
          // Together with the step below this consumes three characters and writes one.
          s += 2;
        }
      }
      ++s;
      ++d;
    }
  } else {
    while (*s != '\n' && *s != '\r') ++s;
    d = const_cast<uint8_t*>(s);
    if (*s == '\r' && s != b->rlimit && s[1] == '\n') ++s;
  }
  *d = '\n';
  // A closing sentinel, one past the newline. Scans compare against the next note's position, and
  // this one lies beyond every character of the line.
  addLineNote(b, d + 1, '\n');
  b->nextLine = s + 1;
}

// Makes sure the buffer has an unread line, popping finished buffers on the way. False means that
// the caller must produce an end token.
bool glslpp_get_fresh_line(glslpp_reader* r) {
  // A directive ends with its line, so no further line is supplied while one is being read.
  if (r->state.inDirective) return false;
  for (;;) {
    glslpp_buffer* b = r->buffer;
    if (!b) return false;
    if (!b->needLine) return true;
    if (b->nextLine < b->rlimit) {
      glslpp_clean_line(r);
      return true;
    }
    // Macro arguments may span lines but not run past the end of a buffer; the buffer stays in
    // place for the caller.
    if (r->state.parsingArgs) return false;
    if (b->bufStart != b->rlimit && b->nextLine > b->rlimit && !b->fromStage3)
      b->nextLine = b->rlimit;
    // Read before the pop, since the buffer must not be used after it.
    const bool returnAtEof = b->returnAtEof;
    glslpp_pop_buffer(r);
    if (!r->buffer || returnAtEof) return false;
  }
}

// Consumes the notes up to the current position. Splices advance the line count and trigraphs may
// warn. It has to run before a location is taken, or tokens after a splice would get the previous
// line's number.
void glslpp_process_line_notes(glslpp_reader* r, bool inComment) {
  glslpp_buffer* b = r->buffer;
  while (b->curNote < b->notesUsed) {
    const glslpp_line_note* note = &b->notes[b->curNote];
    if (note->pos > b->cur) break;
    ++b->curNote;
    const uint32_t col = bufferColumn(b, note->pos + 1);
    const uint32_t line = r->lineTable ? r->lineTable->highestLine : 0;
    if (note->type == '\\' || note->type == ' ') {
      if (note->type == ' ' && !inComment)
        glslpp_report_error_at_line(r, kPpWarning, line, col,
                                    "backslash and newline separated by space");
      // The splice swallowed the last line end in the buffer, so nothing follows it. Pulling
      // nextLine back to rlimit also keeps this from being reported twice.
      if (b->nextLine > b->rlimit) {
        glslpp_report_error_at_line(r, kPpPedwarn, line, col, "backslash-newline at end of file");
        b->nextLine = b->rlimit;
      }
      // Columns now count from the spliced-in text: the character at note->pos becomes column 1 of
      // the new line.
      b->lineBase = note->pos;
      incrementLine(r, 0);
    } else if (note->type < 256 && trigraphMap()[note->type]) {
      // In a comment only a trigraph of the slash that splices lines counts.
      bool report = !inComment;
      if (inComment && note->type == '/') {
        const glslpp_line_note* following = b->curNote < b->notesUsed ? &b->notes[b->curNote] : nullptr;
        if (r->opts.trigraphs) {
          // With trigraphs on, the converted slash was removed by the splice, so both notes have
          // the same position.
          report = following && following->pos == note->pos;
        } else {
          // With trigraphs off the three characters are still in the text. It would have been a
          // splice if only blanks separate them from the newline, which lies before the next note.
          const uint8_t* p = note->pos + 3;
          while (p < b->rlimit && isNvSpace(*p)) ++p;
          report = *p == '\n' && following && p < following->pos;
        }
      }
      if (r->opts.warnTrigraphs && report) {
        if (r->opts.trigraphs)
          glslpp_report_error_at_line(r, kPpWarning, line, col, "trigraph ??%c converted to %c",
                                      int(note->type), int(trigraphMap()[note->type]));
        else
          glslpp_report_error_at_line(r, kPpWarning, line, col,
                                      "trigraph ??%c ignored, use -trigraphs to enable",
                                      int(note->type));
      }
    } else {
      glslpp_report_error_at(r, kPpIce, "error in function _cpp_process_line_notes()");
    }
  }
}

// Entered with cur on the '*' of the opener. Lines are cleaned one at a time as the comment
// crosses them. Returns true if the buffer ends first, leaving cur on the last newline so that
// normal line handling goes on from there.
bool glslpp_skip_block_comment(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  const uint8_t* cur = b->cur;
  ++cur;
  if (*cur == '/') ++cur;
  for (;;) {
    const uint8_t c = *cur++;
    if (c == '/') {
      if (cur[-2] == '*') break;
      if (r->opts.warnComments && cur[0] == '*' && cur[1] != '/') {
        b->cur = cur;
        glslpp_report_error_at_line(r, kPpWarning, r->lineTable ? r->lineTable->highestLine : 0,
                                    bufferColumn(b, b->cur), "\"/*\" within comment");
      }
    } else if (c == '\n') {
      b->cur = cur - 1;
      // Notes must be used up before the next line is cleaned, because cleaning resets the list.
      glslpp_process_line_notes(r, true);
      if (b->nextLine >= b->rlimit) return true;
      glslpp_clean_line(r);
      incrementLine(r, static_cast<uint32_t>(b->nextLine - b->lineBase));
      cur = b->cur;
    }
  }
  b->cur = cur;
  glslpp_process_line_notes(r, true);
  return false;
}

// Scans one token into the next slot of the current run. It neither looks at lookaheads nor runs
// directives; the token reader above it does that. White space, line ends and dropped comments
// loop back through the labels and keep the same slot, gathering flags for the token that finally
// fills it.
glslpp_token* glslpp_lex_direct(glslpp_reader* r) {
  if (r->curToken >= r->curRun->limit) {
    glslpp_token_run* next = glslpp_next_token_run(r->curRun);
    if (!next) return &r->eof;
    r->curRun = next;
    r->curToken = next->base;
  }
  glslpp_token* result = r->curToken++;
  glslpp_buffer* b;
fresh_line:
  result->flags = 0;
  b = r->buffer;
  if (!b || b->needLine) {
    if (r->state.inDeferredPragma) {
      result->kind = kTokPragmaEol;
      r->state.inDeferredPragma = 0;
      if (!r->state.pragmaAllowExpansion && r->state.preventExpansion) --r->state.preventExpansion;
      return result;
    }
    if (!glslpp_get_fresh_line(r)) {
      result->kind = kTokEof;
      result->location = 0;
      // Inside a directive this end marks only the end of the line and has no line-start flag. A
      // real end of input gets the flag and a location, so the token reader treats it as the start
      // of a line.
      if (!r->state.inDirective) {
        result->location = r->lineTable ? r->lineTable->highestLine : 0;
        result->flags = kTokenBol;
      }
      return result;
    }
    // A new line restarts the base run and overwrites earlier tokens. Whoever needs token pointers
    // to survive a line change must have keepTokens set first.
    if (!r->keepTokens) {
      r->curRun = &r->baseRun;
      result = r->baseRun.base;
      r->curToken = result + 1;
    }
    result->flags = kTokenBol;
    // Within macro arguments a line end counts as white space.
    if (r->state.parsingArgs == 2) result->flags |= kTokenPrevWhite;
  }
  b = r->buffer;
update_tokens_line:
  result->location = r->lineTable ? r->lineTable->highestLine : 0;
skip_white:
  // Compared before the character is read, so a splice in front of a token is counted before that
  // token's location is set. An overlaid buffer is left out because the notes do not describe its
  // text.
  if (b->curNote < b->notesUsed && b->cur >= b->notes[b->curNote].pos && !r->overlaidBuffer)
    glslpp_process_line_notes(r, false);
  {
    const uint8_t c = *b->cur++;
    result->location = locationForColumn(r, bufferColumn(b, b->cur));
    switch (c) {
      case ' ':
      case '\t':
      case '\f':
      case '\v':
      case '\0':
        result->flags |= kTokenPrevWhite;
        skipWhitespace(r, c);
        goto skip_white;
      case '\n':
        // The buffer's last newline does not open another line, so the line count does not run
        // past the end.
        if (b->cur < b->rlimit) incrementLine(r, 0);
        b->needLine = 1;
        goto fresh_line;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        lexNumber(r, result);
        break;
      case 'L':
      case 'u':
      case 'U':
        // 'L' is a literal prefix in every mode, 'u' and 'U' only with uliterals. Without it u"x"
        // gives the name u and then a string.
        if (c == 'L' || r->opts.uliterals) {
          if (*b->cur == '\'' || *b->cur == '"') {
            lexString(r, result, b->cur - 1);
            break;
          }
        }
        [[fallthrough]];
      case '_':
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i':
      case 'j': case 'k': case 'l': case 'm': case 'n': case 'o': case 'p': case 'q': case 'r':
      case 's': case 't': case 'v': case 'w': case 'x': case 'y': case 'z':
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I':
      case 'J': case 'K': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R': case 'S':
      case 'T': case 'V': case 'W': case 'X': case 'Y': case 'Z': {
        result->kind = kTokName;
        identifier_entry* node = lexIdentifier(r, b->cur - 1, false);
        if (!node) {
          createLiteral(r, result, b->cur - 1, 1, kTokOther);
          break;
        }
        result->val.node = node;
        // An identifier that stands for an operator takes that operator's kind. The flag makes
        // spelling use the name again instead of the symbol.
        if (node->typeAndFlags & kNodeNamedOperator) {
          result->flags |= kTokenNamedOp;
          result->kind = node->directive;
        }
        // The error is reported but the name token is still returned, so scanning continues.
        if ((node->typeAndFlags & kNodeReserved) && !r->state.skipping)
          glslpp_report_error_at_line(r, kPpError, result->location, 0, "%s",
                                      "Can not use reserved keyword.\n");
        break;
      }
      case '\'':
      case '"':
        lexString(r, result, b->cur - 1);
        break;
      case '/': {
        const uint8_t* commentStart = b->cur;
        const uint8_t n = *b->cur;
        if (n == '*') {
          if (glslpp_skip_block_comment(r))
            glslpp_report_error_at(r, kPpError, "unterminated comment");
        } else if (n == '/' && r->opts.cplusplusComments) {
          if (skipLineComment(r) && r->opts.warnComments)
            glslpp_report_error_at(r, kPpWarning, "multi-line comment");
        } else if (n == '=') {
          ++b->cur;
          result->kind = kTokDivEq;
          break;
        } else {
          result->kind = kTokDiv;
          break;
        }
        // A dropped comment acts as one space. The jump takes the location again, since a block
        // comment may have ended on a later line.
        if (!r->state.saveComments) {
          result->flags |= kTokenPrevWhite;
          goto update_tokens_line;
        }
        saveComment(r, result, commentStart);
        break;
      }
      case '<':
        if (r->state.angledHeaders) {
          lexString(r, result, b->cur - 1);
          // Coming back as '<' means no header name was found, and the code below goes on to try
          // the longer operators.
          if (result->kind != kTokLess) break;
        }
        result->kind = kTokLess;
        if (*b->cur == '=') {
          ++b->cur;
          result->kind = kTokLessEq;
        } else if (*b->cur == '<') {
          ++b->cur;
          result->kind = kTokLshift;
          if (*b->cur == '=') ++b->cur, result->kind = kTokLshiftEq;
        } else if (r->opts.digraphs) {
          if (*b->cur == ':') {
            ++b->cur;
            // The digraph shares its kind with the usual symbol, so only this flag lets it be
            // spelled back as it was written.
            result->flags |= kTokenDigraph;
            result->kind = kTokOpenSquare;
          } else if (*b->cur == '%') {
            ++b->cur;
            result->flags |= kTokenDigraph;
            result->kind = kTokOpenBrace;
          }
        }
        break;
      case '>':
        result->kind = kTokGreater;
        if (*b->cur == '=') {
          ++b->cur;
          result->kind = kTokGreaterEq;
        } else if (*b->cur == '>') {
          ++b->cur;
          result->kind = kTokRshift;
          if (*b->cur == '=') ++b->cur, result->kind = kTokRshiftEq;
        }
        break;
      case '%':
        result->kind = kTokMod;
        if (*b->cur == '=') {
          ++b->cur;
          result->kind = kTokModEq;
        } else if (r->opts.digraphs) {
          if (*b->cur == ':') {
            ++b->cur;
            result->flags |= kTokenDigraph;
            result->kind = kTokHash;
            // The four-character form is tried only after the first pair has matched. A lone '%'
            // that follows is left for the next token.
            if (b->cur[0] == '%' && b->cur[1] == ':') b->cur += 2, result->kind = kTokPaste;
          } else if (*b->cur == '>') {
            ++b->cur;
            result->flags |= kTokenDigraph;
            result->kind = kTokCloseBrace;
          }
        }
        break;
      case '.':
        result->kind = kTokDot;
        if (isDigit(*b->cur)) {
          lexNumber(r, result);
        } else if (b->cur[0] == '.' && b->cur[1] == '.') {
          b->cur += 2;
          result->kind = kTokEllipsis;
        } else if (*b->cur == '*' && r->opts.cplusplus) {
          ++b->cur;
          result->kind = kTokDotStar;
        }
        break;
      case '+':
        result->kind = kTokPlus;
        if (*b->cur == '+') ++b->cur, result->kind = kTokPlusPlus;
        else if (*b->cur == '=') ++b->cur, result->kind = kTokPlusEq;
        break;
      case '-':
        result->kind = kTokMinus;
        if (*b->cur == '>') {
          ++b->cur;
          result->kind = kTokDeref;
          if (*b->cur == '*' && r->opts.cplusplus) ++b->cur, result->kind = kTokDerefStar;
        } else if (*b->cur == '-') {
          ++b->cur, result->kind = kTokMinusMinus;
        } else if (*b->cur == '=') {
          ++b->cur, result->kind = kTokMinusEq;
        }
        break;
      case '&':
        result->kind = kTokAnd;
        if (*b->cur == '&') ++b->cur, result->kind = kTokAndAnd;
        else if (*b->cur == '=') ++b->cur, result->kind = kTokAndEq;
        break;
      case '|':
        result->kind = kTokOr;
        if (*b->cur == '|') ++b->cur, result->kind = kTokOrOr;
        else if (*b->cur == '=') ++b->cur, result->kind = kTokOrEq;
        break;
      case '^':
        result->kind = kTokXor;
        if (*b->cur == '^') ++b->cur, result->kind = kTokXorXor;
        else if (*b->cur == '=') ++b->cur, result->kind = kTokXorEq;
        break;
      case ':':
        result->kind = kTokColon;
        if (*b->cur == ':' && r->opts.cplusplus) {
          ++b->cur, result->kind = kTokScope;
        } else if (*b->cur == '>' && r->opts.digraphs) {
          ++b->cur;
          result->flags |= kTokenDigraph;
          result->kind = kTokCloseSquare;
        }
        break;
      case '*':
        result->kind = kTokMult;
        if (*b->cur == '=') ++b->cur, result->kind = kTokMultEq;
        break;
      case '=':
        result->kind = kTokEq;
        if (*b->cur == '=') ++b->cur, result->kind = kTokEqEq;
        break;
      case '!':
        result->kind = kTokNot;
        if (*b->cur == '=') ++b->cur, result->kind = kTokNotEq;
        break;
      case '#':
        result->kind = kTokHash;
        if (*b->cur == '#') ++b->cur, result->kind = kTokPaste;
        break;
      case '?': result->kind = kTokQuery; break;
      case '~': result->kind = kTokCompl; break;
      case ',': result->kind = kTokComma; break;
      case '(': result->kind = kTokOpenParen; break;
      case ')': result->kind = kTokCloseParen; break;
      case '[': result->kind = kTokOpenSquare; break;
      case ']': result->kind = kTokCloseSquare; break;
      case '{': result->kind = kTokOpenBrace; break;
      case '}': result->kind = kTokCloseBrace; break;
      case ';': result->kind = kTokSemicolon; break;
      case '@': result->kind = kTokAtSign; break;
      case 0xFF:
        // The end of the token stream, wherever it stands.
        result->kind = kTokEof;
        break;
      case '$':
      case '\\': {
        // Steps back so that formsIdentifier can test the character itself. A backslash, or a '$'
        // when dollars are not allowed, fails that test and becomes a one-character OTHER token.
        const uint8_t* base = --b->cur;
        if (formsIdentifier(r)) {
          identifier_entry* node = lexIdentifier(r, base, true);
          if (node) {
            result->kind = kTokName;
            result->val.node = node;
            if ((node->typeAndFlags & kNodeReserved) && !r->state.skipping)
              glslpp_report_error_at_line(r, kPpError, result->location, 0, "%s",
                                          "Can not use reserved keyword.\n");
            break;
          }
        }
        ++b->cur;
        createLiteral(r, result, b->cur - 1, 1, kTokOther);
        break;
      }
      default:
        createLiteral(r, result, b->cur - 1, 1, kTokOther);
        break;
    }
  }
  return result;
}

// Returns the next token after running directives and dropping skipped groups. Replayed tokens go
// through the same line-start checks as new ones. The result points into a run or at the reader's
// directiveResult or eof, so it may be overwritten by later calls.
const glslpp_token* glslpp_lex_token(glslpp_reader* r) {
  const glslpp_token* result;
  for (;;) {
    if (r->curToken == r->curRun->limit) {
      glslpp_token_run* next = glslpp_next_token_run(r->curRun);
      if (!next) return &r->eof;
      r->curRun = next;
      r->curToken = next->base;
    }
    if (r->curToken < r->curRun->base || r->curToken >= r->curRun->limit) {
      // A slot outside its run is a broken invariant: the compile ends.
      report_internal_failure(__FILE__, __LINE__, "glslpp_lex_token");
      r->curRun = &r->baseRun;
      r->curToken = r->baseRun.base;
      r->lookaheads = 0;
      return &r->eof;
    }
    // Backed-up tokens are read from their slots first; lexing now would overwrite them.
    if (r->lookaheads) {
      --r->lookaheads;
      result = r->curToken++;
    } else {
      result = glslpp_lex_direct(r);
    }
    if (result->flags & kTokenBol) {
      // While parsingArgs is 1, a '#' that starts a line is passed on as an ordinary token.
      if (result->kind == kTokHash && r->state.parsingArgs != 1) {
        // The old values are saved because the directive may change versionCount. If the count
        // moves although a token had been seen before, the #version came too late.
        const int32_t seen = r->versionTokenSeen;
        const int32_t count = r->versionCount;
        r->versionTokenSeen = 1;
        r->versionLate = seen;
        if (glslpp_handle_directive(r, result->flags & kTokenPrevWhite)) {
          if (seen && count != r->versionCount)
            glslpp_report_error_at(r, kPpError, "%s", "#version must at first line of shader.");
          // The first directive was not #version, so keywords and built-ins are set up for a
          // shader that declares none.
          if (!seen && r->versionCount == 0) glsl_init_keywords_and_builtins();
          // Padding means that the directive left nothing for the caller, so reading continues.
          // Any other kind is a token that the directive produced.
          if (r->directiveResult.kind == kTokPadding) continue;
          result = &r->directiveResult;
        }
      } else if (r->state.inDeferredPragma) {
        result = &r->directiveResult;
      }
      if (r->cb.lineChange && !r->state.skipping) r->cb.lineChange(r, result, r->state.parsingArgs);
    }
    // The same setup for a shader that opens with an ordinary token. It comes after the directive
    // check, so a leading #version gets its chance first.
    if (!r->versionTokenSeen && r->versionCount == 0) glsl_init_keywords_and_builtins();
    r->versionTokenSeen = 1;
    // Tokens of a directive leave before the skipping test, because directives must be readable
    // inside skipped groups, where #else and #endif are found.
    if (r->state.inDirective || r->state.inDeferredPragma) break;
    r->miValid = 0;
    // In a skipped group tokens are lexed and thrown away, but the end of input must still get out
    // or the loop would not finish.
    if (!r->state.skipping || result->kind == kTokEof) break;
  }
  return result;
}

// ---- Spelling.

uint32_t glslpp_token_length(const glslpp_token* token) {
  switch (glslpp_token_spellings[token->kind].category) {
    case kSpellIdent: return token->val.node ? token->val.node->length * 10 : 0;
    case kSpellLiteral: return token->val.str.length;
    default: return 6;
  }
}

const char* glslpp_token_kind_name(int kind) {
  if (kind < 0 || kind >= glslpp_token_kind_count) return "";
  return glslpp_token_spellings[kind].name;
}

// Writes the spelling at buffer and returns the position after it, without a NUL as part of the
// result. The caller must provide glslpp_token_length bytes plus one, because the escape below
// writes a trailing NUL.
uint8_t* glslpp_spell_token(glslpp_reader* r, const glslpp_token* token, uint8_t* buffer, bool raw) {
  switch (glslpp_token_spellings[token->kind].category) {
    case kSpellOperator: {
      const char* spelling;
      if (token->flags & kTokenDigraph)
        spelling = kDigraphSpellings[token->kind - kTokHash];
      else if (token->flags & kTokenNamedOp)
        spelling = token->val.node->name;
      else
        spelling = glslpp_token_spellings[token->kind].name;
      const size_t n = strlen(spelling);
      memcpy(buffer, spelling, n);
      return buffer + n;
    }
    case kSpellIdent: {
      const identifier_entry* node = token->val.node;
      if (!node) return buffer;
      for (uint32_t i = 0; i < node->length; ++i) {
        const uint8_t c = static_cast<uint8_t>(node->name[i]);
        if (c > 127 && !raw) {
          // Each byte is escaped by itself: 0xC3 becomes \U000000c3. With raw set, bytes are
          // copied as they are.
          buffer += sprintf(reinterpret_cast<char*>(buffer), "\\U%08x", unsigned(c));
        } else {
          *buffer++ = c;
        }
      }
      return buffer;
    }
    case kSpellLiteral:
      memcpy(buffer, token->val.str.text, token->val.str.length);
      return buffer + token->val.str.length;
    default:
      glslpp_report_error_at(r, kPpIce, "unspellable token %s", glslpp_token_kind_name(token->kind));
      return buffer;
  }
}

// Gives a NUL-terminated copy in the reader's storage, or null if that allocation fails. The
// caller does not own the text.
char* glslpp_token_as_text(glslpp_reader* r, const glslpp_token* token) {
  const uint32_t length = glslpp_token_length(token);
  uint8_t* start = glslpp_unaligned_alloc(r, size_t{length} + 1);
  if (!start) return nullptr;
  uint8_t* end = glslpp_spell_token(r, token, start, false);
  *end = '\0';
  return reinterpret_cast<char*>(start);
}

// Flags take part in the comparison, so tokens that differ in leading white space, or in "<:"
// against "[", are not equal. Names are compared by entry pointer, which works because the table
// keeps one entry per spelling.
bool glslpp_equiv_tokens(const glslpp_token* a, const glslpp_token* b) {
  if (a->kind != b->kind || a->flags != b->flags) return false;
  switch (glslpp_token_spellings[a->kind].category) {
    case kSpellOperator: return true;
    case kSpellIdent: return a->val.node == b->val.node;
    case kSpellLiteral:
      return a->val.str.length == b->val.str.length &&
             memcmp(a->val.str.text, b->val.str.text, a->val.str.length) == 0;
    default:
      if (a->kind == kTokMacroArg) return a->val.argIndex == b->val.argIndex;
      if (a->kind == kTokPadding) return a->val.source == b->val.source;
      return true;
  }
}

// Reads tokens to the end token and joins them into one heap string, which the caller must free.
// With a name, the text starts with '#', the name and a space. A run of white space before a token
// becomes one space.
char* glslpp_line_to_string(glslpp_reader* r, const char* name) {
  // The 120 spare bytes also cover the '#', the space and the NUL around the name.
  size_t capacity = 120 + (name ? strlen(name) : 0);
  auto* out = static_cast<char*>(compiler_xalloc(capacity));
  if (!out) return nullptr;
  size_t used = 0;
  if (name) used = size_t(snprintf(out, capacity, "#%s ", name));
  // Held while tokens are read: a failure there frees it.
  compiler_hold_block(out);
  bool first = true;
  for (;;) {
    const glslpp_token* t = glslpp_get_token(r);
    if (t->kind == kTokEof) break;
    if (t->kind == kTokPadding) continue;
    // Two extra bytes, for a leading space and the terminator. With 100 of 120 bytes used and a
    // token of length 30, 100 + 32 + 1 = 133 does not fit and the capacity doubles to 240.
    const size_t need = size_t{glslpp_token_length(t)} + 2;
    if (used + need + 1 > capacity) {
      while (used + need + 1 > capacity) capacity *= 2;
      // The old address is kept as an integer because the pointer may not be used after a
      // successful realloc, yet the hold on it must still be dropped.
      const uintptr_t held = reinterpret_cast<uintptr_t>(out);
      auto* grown = static_cast<char*>(compiler_xrealloc(out, capacity));
      // On failure the old block is still valid and held, so the text gathered so far is closed
      // off and returned.
      if (!grown) break;
      compiler_drop_block(reinterpret_cast<void*>(held));
      out = grown;
      compiler_hold_block(out);
    }
    // White space before the first token is left out, so the text does not start with an extra
    // blank.
    if (!first && (t->flags & kTokenPrevWhite)) out[used++] = ' ';
    first = false;
    uint8_t* end = glslpp_spell_token(r, t, reinterpret_cast<uint8_t*>(out + used), false);
    used = size_t(reinterpret_cast<char*>(end) - out);
  }
  out[used] = '\0';
  compiler_drop_block(out);
  return out;
}
