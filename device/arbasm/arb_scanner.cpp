// The vertex and fragment program scanners. One hand-written matcher serves
// both languages; where they differ it asks which one runs. The text reaches
// the scanner through the assembly's input callback into a 16384-byte
// buffer, read in pieces of at most 8192 bytes; a lexeme that crosses a
// piece boundary is moved to the front of the buffer and matched whole.
// Comments and the fragment header line are skipped without being held, so
// only identifiers, numbers and swizzles are bound by the buffer's size. The
// state belongs to the assembly, so assemblies on several threads are
// independent.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace {

constexpr int kEof = -1;     // the input is exhausted
constexpr int kNoRoom = -2;  // the lexeme cannot grow in the buffer
constexpr int64_t kTooLong = -1;

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isIdent(int c) { return isLetter(c) || isDigit(c) || c == '_' || c == '$'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\r' || c == '\n'; }
// Any byte that is no identifier character; the end of the input counts too.
bool isDelimiter(int c) { return c == kEof || (c >= 0 && !isIdent(c)); }

// The word of a sorted list spelt as the text, or null.
const ArbWord* findWord(const ArbWord* words, uint32_t count, const char* text, uint32_t length) {
  // No word is longer than "SHADOWRECT" or "matrixindex".
  if (length > 16) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const ArbWord& w = words[mid];
    const uint32_t n = w.length < length ? w.length : length;
    int c = 0;
    for (uint32_t i = 0; i < n && c == 0; ++i)
      c = int(static_cast<unsigned char>(w.spelling[i])) - int(static_cast<unsigned char>(text[i]));
    if (c == 0) c = int(w.length) - int(length);
    if (c == 0) return &w;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

class Scan {
 public:
  Scan(ArbAssembler* a, ArbTokenValue* value, ArbSourceLocation* loc)
      : a_(a), s_(a->scanner), value_(value), loc_(loc), fragment_(s_->fragment != 0) {}

  int32_t next();

 private:
  // The byte i places after the scan position, reading more input when the
  // buffer holds no more; kEof at the end, kNoRoom when the buffer is full.
  int at(uint32_t i);
  void consume(uint32_t n) { s_->start += n; }
  // The length of the identifier-character run at i, or kTooLong.
  int64_t identRun(uint32_t i);
  int64_t digitRun(uint32_t i);
  // The length of an exponent at i (e, sign, digits), 0 when there is none.
  int64_t exponentAt(uint32_t i);
  // The first place at or after i that holds no blank or line end.
  int64_t skipSpace(uint32_t i);
  bool swizzleStart(uint32_t i);

  int32_t token(int32_t code, uint32_t length);
  int32_t tooLong();
  int32_t word();
  int32_t number();
  int32_t point();
  void lineEnd(int c);
  void skipToLineEnd(bool header);
  void dropStatementByte();

  ArbAssembler* a_;
  ArbScanner* s_;
  ArbTokenValue* value_;
  ArbSourceLocation* loc_;
  bool fragment_;
};

int Scan::at(uint32_t i) {
  for (;;) {
    if (uint64_t(s_->start) + i < s_->held) return static_cast<unsigned char>(s_->buf[s_->start + i]);
    if (s_->inputDone) return kEof;
    // Move the unfinished lexeme to the front and read behind it.
    const uint32_t keep = s_->held - s_->start;
    if (s_->start) {
      std::memmove(s_->buf, s_->buf + s_->start, keep);
      s_->base += s_->start;
      s_->start = 0;
      s_->held = keep;
    }
    if (keep + 1 >= kArbScanBufferBytes) return kNoRoom;
    const uint32_t room = kArbScanBufferBytes - keep - 1;
    const uint32_t n = arb_read_input(a_, s_->buf + keep, std::min(room, kArbScanReadBytes));
    s_->held = keep + n;
    s_->buf[s_->held] = 0;
    s_->buf[s_->held + 1] = 0;
    if (n == 0) s_->inputDone = 1;
  }
}

int64_t Scan::identRun(uint32_t i) {
  uint32_t n = 0;
  // Within the bytes held, without the refill check of every byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s_->buf) + s_->start + i;
  for (uint64_t held = s_->held - std::min<uint64_t>(s_->held, uint64_t(s_->start) + i); n < held && isIdent(p[n]);) ++n;
  for (;; ++n) {
    const int c = at(i + n);
    if (c == kNoRoom) return kTooLong;
    if (!isIdent(c)) return n;
  }
}

int64_t Scan::digitRun(uint32_t i) {
  uint32_t n = 0;
  for (;; ++n) {
    const int c = at(i + n);
    if (c == kNoRoom) return kTooLong;
    if (!isDigit(c)) return n;
  }
}

int64_t Scan::exponentAt(uint32_t i) {
  const int e = at(i);
  if (e != 'e' && e != 'E') return 0;
  uint32_t n = 1;
  const int sign = at(i + 1);
  if (sign == '+' || sign == '-') ++n;
  const int64_t digits = digitRun(i + n);
  if (digits == kTooLong) return kTooLong;
  return digits ? n + digits : 0;
}

int64_t Scan::skipSpace(uint32_t i) {
  for (;; ++i) {
    const int c = at(i);
    if (c == kNoRoom) return kTooLong;
    if (!isBlank(c) && !isLineEnd(c)) return i;
  }
}

bool Scan::swizzleStart(uint32_t i) {
  const int c = at(i);
  if (!fragment_) {
    const int n = at(i + 1);
    if (n == kNoRoom) return false;
    if (c == 'q' || c == 'r' || c == 's' || c == 't') return isDelimiter(n);
    if (c == 'w' || c == 'x' || c == 'y' || c == 'z')
      return isDelimiter(n) || n == 'w' || n == 'x' || n == 'y' || n == 'z';
    return false;
  }
  const int64_t n = identRun(i);
  if (n < 1 || n > 4) return false;
  bool xyzw = true, rgba = true;
  for (uint32_t k = 0; k < n; ++k) {
    const int l = at(i + k);
    xyzw = xyzw && std::strchr("xyzw", l) && l;
    rgba = rgba && std::strchr("rgba", l) && l;
  }
  return xyzw || rgba;
}

int32_t Scan::token(int32_t code, uint32_t length) {
  std::memcpy(s_->lexeme, s_->buf + s_->start, length);
  s_->lexeme[length] = 0;
  s_->length = length;
  loc_->firstLine = loc_->lastLine;
  loc_->firstColumn = loc_->lastColumn;
  loc_->lastColumn += int32_t(length);
  loc_->offset = int32_t(s_->base + s_->start);
  a_->parse->tokenOffset = loc_->offset;
  consume(length);
  return code;
}

// A lexeme the buffer cannot hold ends the program: error 0 at its first
// byte, with its first 255 bytes as the offending text.
int32_t Scan::tooLong() {
  const uint32_t held = s_->held - s_->start;
  arb_save_identifier(a_, s_->buf + s_->start, held);
  loc_->firstLine = loc_->lastLine;
  loc_->firstColumn = loc_->lastColumn;
  loc_->offset = int32_t(s_->base + s_->start);
  arb_set_error(a_, kArbErrSyntax, loc_->offset, loc_->firstLine, loc_->firstColumn);
  s_->start = s_->held;
  s_->inputDone = 1;
  s_->lexeme[0] = 0;
  s_->length = 0;
  return 0;
}

void Scan::lineEnd(int c) {
  if (c == '\n') {
    ++loc_->lastLine;
    if (!fragment_) loc_->lastColumn = 0;
  } else if (fragment_) {
    loc_->lastColumn = 0;
  }
  consume(1);
}

// A comment ("#" to the line end) or, with header set, the fragment header
// line: skipped byte by byte, never held whole.
void Scan::skipToLineEnd(bool header) {
  uint32_t length = header ? 10 : 0;
  if (header) consume(10);
  for (;;) {
    const int c = at(0);
    if (c == kEof || c == kNoRoom || isLineEnd(c)) break;
    consume(1);
    ++length;
  }
  if (fragment_) {
    loc_->firstLine = loc_->lastLine;
    loc_->firstColumn = loc_->lastColumn;
  }
  loc_->lastColumn += int32_t(length);
}

void Scan::dropStatementByte() {
  if (fragment_) {
    loc_->firstLine = loc_->lastLine;
    loc_->firstColumn = loc_->lastColumn;
    ++loc_->lastColumn;
  }
  consume(1);
}

// A word in statement mode: a keyword or an identifier.
int32_t Scan::word() {
  const int64_t n = identRun(0);
  if (n == kTooLong) return tooLong();
  const char* text = s_->buf + s_->start;
  const ArbWord* w = fragment_ ? findWord(arbfp::kKeywords, arbfp::kKeywordsCount, text, uint32_t(n))
                               : findWord(arbvp::kKeywords, arbvp::kKeywordsCount, text, uint32_t(n));
  if (w) {
    if (!fragment_) value_->integer = w->token;
    return token(w->token, uint32_t(n));
  }
  const int32_t code = token(fragment_ ? int32_t(arbfp::IDENTIFIER) : int32_t(arbvp::IDENTIFIER), uint32_t(n));
  value_->text = s_->lexeme;
  return code;
}

int32_t Scan::number() {
  const int32_t kInteger = fragment_ ? int32_t(arbfp::INTEGER) : int32_t(arbvp::INTEGER);
  const int32_t kFloat = fragment_ ? int32_t(arbfp::FLOAT) : int32_t(arbvp::FLOAT);
  // Fragment texture targets "1D", "2D" and "3D".
  if (fragment_) {
    const int64_t w = identRun(0);
    if (w == 2 && at(1) == 'D' && at(0) >= '1' && at(0) <= '3') {
      const ArbWord* t = findWord(arbfp::kKeywords, arbfp::kKeywordsCount, s_->buf + s_->start, 2);
      if (t) return token(t->token, 2);
    }
  }
  const int64_t d = digitRun(0);
  if (d == kTooLong) return tooLong();
  int64_t length = d;
  bool isFloat = false;
  const int c = at(uint32_t(d));
  if (c == '.') {
    const int c2 = at(uint32_t(d) + 1);
    bool integer = c2 == 'w' || c2 == 'x' || c2 == 'y' || c2 == 'z';
    if (c2 == '.') {
      const int64_t j = skipSpace(uint32_t(d) + 2);
      integer = j != kTooLong && isDigit(at(uint32_t(j)));
    }
    if (!integer) {
      const int64_t f = digitRun(uint32_t(d) + 1);
      if (f == kTooLong) return tooLong();
      const int64_t e = exponentAt(uint32_t(d + 1 + f));
      if (e == kTooLong) return tooLong();
      length = d + 1 + f + e;
      isFloat = true;
    }
  } else if (c == 'e' || c == 'E') {
    // An exponent marker without digits ends the number.
    const int64_t e = exponentAt(uint32_t(d));
    if (e == kTooLong) return tooLong();
    if (e) {
      length = d + e;
      isFloat = true;
    }
  } else if (c == kNoRoom) {
    return tooLong();
  }
  const char* text = s_->buf + s_->start;
  if (isFloat) {
    // Locale-independent: the whole lexeme to double, then to float.
    double v = 0;
    std::from_chars(text, text + length, v, std::chars_format::general);
    const int32_t code = token(kFloat, uint32_t(length));
    value_->number = float(v);
    return code;
  }
  // Values past 32 bits saturate above every limit.
  int64_t v = 0;
  for (int64_t i = 0; i < length; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  const int32_t code = token(kInteger, uint32_t(length));
  value_->integer = int32_t(v);
  return code;
}

int32_t Scan::point() {
  const int c1 = at(1);
  if (c1 == '.') {
    if (!fragment_) value_->integer = arbvp::DOT_DOT;
    return token(fragment_ ? int32_t(arbfp::DOT_DOT) : int32_t(arbvp::DOT_DOT), 2);
  }
  if (isDigit(c1)) {
    const int64_t f = digitRun(1);
    if (f == kTooLong) return tooLong();
    const int64_t e = exponentAt(uint32_t(1 + f));
    if (e == kTooLong) return tooLong();
    const int64_t length = 1 + f + e;
    double v = 0;
    std::from_chars(s_->buf + s_->start, s_->buf + s_->start + length, v, std::chars_format::general);
    const int32_t code = token(fragment_ ? int32_t(arbfp::FLOAT) : int32_t(arbvp::FLOAT), uint32_t(length));
    value_->number = float(v);
    return code;
  }
  const int64_t j = skipSpace(1);
  if (j != kTooLong && swizzleStart(uint32_t(j))) {
    ++loc_->lastColumn;
    consume(1);
    s_->mode = ArbScanMode::Swizzle;
    return -1;
  }
  if (c1 == 'D' || c1 == 'G' || c1 == 'I' || c1 == 'T' || c1 == '{' || c1 == '}') {
    dropStatementByte();
    return -1;
  }
  s_->mode = ArbScanMode::BindingName;
  return token('.', 1);
}

int32_t Scan::next() {
  for (;;) {
    const int c = at(0);
    if (c == kEof) return 0;
    if (c == kNoRoom) return tooLong();  // not reached: the scan position is always held
    if (isBlank(c)) {
      ++loc_->lastColumn;
      consume(1);
      continue;
    }
    if (isLineEnd(c)) {
      lineEnd(c);
      continue;
    }
    if (c == '#' && (fragment_ || s_->mode == ArbScanMode::Statement)) {
      skipToLineEnd(false);
      continue;
    }
    if (s_->mode == ArbScanMode::Swizzle) {
      if (isIdent(c)) {
        // A swizzle is returned whole, whatever its letters: the operand
        // checks reject one that is not valid.
        const int64_t n = identRun(0);
        if (n == kTooLong) return tooLong();
        s_->mode = ArbScanMode::Statement;
        const int32_t code = token(fragment_ ? int32_t(arbfp::SWIZZLE) : int32_t(arbvp::SWIZZLE), uint32_t(n));
        value_->text = s_->lexeme;
        return code;
      }
      consume(1);
      continue;
    }
    if (s_->mode == ArbScanMode::BindingName) {
      if (isIdent(c)) {
        // A binding name, or a word that is none: an identifier, so that
        // the parser reports the error at it.
        const int64_t n = identRun(0);
        if (n == kTooLong) return tooLong();
        s_->mode = ArbScanMode::Statement;
        const char* text = s_->buf + s_->start;
        const ArbWord* w = fragment_ ? findWord(arbfp::kBindings, arbfp::kBindingsCount, text, uint32_t(n))
                                     : findWord(arbvp::kBindings, arbvp::kBindingsCount, text, uint32_t(n));
        if (w) {
          if (!fragment_) value_->integer = w->token;
          return token(w->token, uint32_t(n));
        }
        const int32_t code = token(fragment_ ? int32_t(arbfp::IDENTIFIER) : int32_t(arbvp::IDENTIFIER), uint32_t(n));
        value_->text = s_->lexeme;
        return code;
      }
      consume(1);
      continue;
    }
    // Statement mode.
    switch (c) {
      case '+': case ',': case '-': case ';': case '=': case '[': case ']': case '{': case '}':
        return token(c, 1);
      case '(': case ')': case ':':
        if (!fragment_) return token(c, 1);
        dropStatementByte();
        continue;
      case '.': {
        const int32_t code = point();
        if (code >= 0) return code;
        continue;
      }
      case '!': {
        static constexpr char kVertexHeader[] = "!!ARBvp1.0";
        static constexpr char kFragmentHeader[] = "!!ARBfp1.0";
        const char* header = fragment_ ? kFragmentHeader : kVertexHeader;
        bool match = true;
        for (uint32_t i = 0; i < 10 && match; ++i) match = at(i) == static_cast<unsigned char>(header[i]);
        if (!match) {
          dropStatementByte();
          continue;
        }
        if (fragment_) {
          skipToLineEnd(true);
        } else {
          consume(10);
          loc_->lastColumn += 10;
        }
        continue;
      }
      default:
        break;
    }
    if (isDigit(c)) return number();
    if (isIdent(c)) return word();
    dropStatementByte();
  }
}

void restart(ArbAssembler* a, uint32_t fragment) {
  if (!a->scanner) {
    a->scanner = static_cast<ArbScanner*>(arb_sized_alloc(sizeof(ArbScanner)));
    if (!a->scanner) {
      arb_set_error(a, kArbErrPoolFull);
      return;
    }
  }
  ArbScanner* s = a->scanner;
  s->fragment = fragment;
  s->mode = ArbScanMode::Statement;
  s->held = s->start = s->base = 0;
  s->inputDone = 0;
  s->length = 0;
  s->buf[0] = s->buf[1] = 0;
  s->lexeme[0] = 0;
}

int32_t lex(ArbTokenValue* value, ArbSourceLocation* location, ArbAssembler* a, uint32_t fragment) {
  if (!a->scanner || a->scanner->fragment != fragment) return 0;
  return Scan(a, value, location).next();
}

}  // namespace

void vp_restart(ArbAssembler* a) { restart(a, 0); }
void fp_restart(ArbAssembler* a) { restart(a, 1); }

int32_t vp_lex(ArbTokenValue* value, ArbSourceLocation* location, ArbAssembler* a) {
  return lex(value, location, a, 0);
}
int32_t fp_lex(ArbTokenValue* value, ArbSourceLocation* location, ArbAssembler* a) {
  return lex(value, location, a, 1);
}

const char* arb_lexeme(const ArbAssembler* a, uint32_t* length) {
  if (!a->scanner) {
    if (length) *length = 0;
    return "";
  }
  if (length) *length = a->scanner->length;
  return a->scanner->lexeme;
}

void arb_scanner_free(ArbAssembler* a) {
  arb_sized_free(a->scanner);
  a->scanner = nullptr;
}

const char* arb_token_name(uint32_t fragment, int32_t code) {
  const int32_t i = code - 258;
  if (fragment) return i >= 0 && uint32_t(i) < arbfp::kTokenCount ? arbfp::kTokenNames[i] : nullptr;
  return i >= 0 && uint32_t(i) < arbvp::kTokenCount ? arbvp::kTokenNames[i] : nullptr;
}
