// Character sets: the converters between UTF-8 and UTF-16 or UTF-32 in
// either byte order, the bodies of string and character literals with their
// escapes, the values of character constants, single host characters for
// the middle end, and identifiers spelled with $ or universal names.
#include <cerrno>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "pp_internal.h"

namespace {

// ---- Output buffers.

bool reserve(glslpp_strbuf* to, size_t more, size_t step) {
  // Tested by subtraction because len + more could wrap; past this line the sum is known to fit in
  // size_t.
  if (more > SIZE_MAX - to->len) {
    report_out_of_memory(SIZE_MAX);
    return false;
  }
  if (to->len + more <= to->asize) return true;
  size_t size = to->asize;
  // A step of 0 asks for exactly the needed size, as identity does for one bulk copy. Otherwise
  // the size grows from the current one in whole steps: a full 300-byte buffer that needs 1 more
  // with step 256 goes to 556.
  if (step == 0) {
    size = to->len + more;
  } else {
    while (size < to->len + more) {
      if (size > SIZE_MAX - step) {
        report_out_of_memory(SIZE_MAX);
        return false;
      }
      size += step;
    }
  }
  // A buffer with an owner must stay in that reader's tracked blocks, so it may only be resized
  // through the tracked call; one without an owner is a plain heap block.
  auto* grown = static_cast<uint8_t*>(to->owner ? pp_tracked_realloc(to->owner, to->text, size, 1)
                                                : compiler_xrealloc(to->text, size));
  // On failure text and asize keep their old values, so the caller still has to free the old
  // block.
  if (!grown) return false;
  to->text = grown;
  to->asize = size;
  return true;
}

bool putByte(glslpp_strbuf* to, uint8_t c) {
  if (!reserve(to, 1, 256)) return false;
  to->text[to->len++] = c;
  return true;
}

// ---- UTF-8.

constexpr uint8_t kUtf8Masks[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
// These tables are indexed by the number of bytes in a sequence, with slot 0 unused. The pattern
// is the fixed high bits of the lead byte, and the mask selects the payload bits beside them.
constexpr uint8_t kUtf8Patterns[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
// The bits a payload must leave clear to fit the lead byte of an n-byte sequence; encodeUtf8 adds
// bytes until none of them is set.
constexpr uint8_t kUtf8Limits[7] = {0, 0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
// The largest value n bytes can hold; decodeUtf8 compares with the entry for n - 1 to detect
// sequences longer than needed.
constexpr uint32_t kUtf8Max[7] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};

// One code point; 0 or the errno of the failure.
int decodeUtf8(const uint8_t** in, size_t* left, uint32_t* out) {
  // Works on a copy, so that *in, *left and *out change only on success. At least one byte must be
  // left, since the lead byte is read before any length check.
  const uint8_t* p = *in;
  uint8_t c = *p;
  if (c < 0x80) {
    *out = c;
    ++*in;
    --*left;
    return 0;
  }
  size_t n = 2;
  for (; n <= 6; ++n)
    if ((c & ~kUtf8Masks[n]) == kUtf8Patterns[n]) break;
  // A stray continuation byte (0x80 to 0xBF) and the bytes 0xFE and 0xFF match no lead pattern and
  // end up here.
  if (n > 6) return EILSEQ;
  // Must come before the loop, which reads n - 1 further bytes. A sequence cut off by the end of
  // input gives EINVAL, a malformed one EILSEQ.
  if (*left < n) return EINVAL;
  uint32_t value = c & kUtf8Masks[n];
  for (size_t i = 1; i < n; ++i) {
    c = p[i];
    if ((c & 0xC0) != 0x80) return EILSEQ;
    value = (value << 6) | (c & 0x3F);
  }
  // Refuses overlong forms and surrogates. C0 80 decodes to 0, which one byte could hold, so it
  // fails; E2 82 AC gives 0x20AC, above the two-byte limit of 0x7FF, and passes.
  if (value <= kUtf8Max[n - 1] || value > 0x7FFFFFFF || (value >= 0xD800 && value <= 0xDFFF))
    return EILSEQ;
  *out = value;
  *in += n;
  *left -= n;
  return 0;
}

// Appends one code point as UTF-8; returns 0 or ENOMEM. The value must not exceed 0x7FFFFFFF,
// because a larger one would run n past six bytes, the end of both the buffer and the tables.
// Callers check this first.
int encodeUtf8(uint32_t c, glslpp_strbuf* to) {
  uint8_t buffer[6];
  size_t n = 1;
  if (c < 0x80) {
    buffer[5] = uint8_t(c);
  } else {
    // Fills the buffer backwards, low six bits first, as the length is not known in advance. For
    // 0x20AC it writes AC, then 82, and the remaining 2 fits a three-byte lead, giving E2 82 AC.
    // The limits cover only eight bits, so the comparison with 0x3F is what catches larger
    // remainders.
    uint8_t* p = &buffer[6];
    do {
      *--p = uint8_t((c & 0x3F) | 0x80);
      c >>= 6;
      ++n;
    } while (c >= 0x3F || (c & kUtf8Limits[n]));
    *--p = uint8_t(c | kUtf8Patterns[n]);
  }
  if (!reserve(to, n, 256)) return ENOMEM;
  memcpy(to->text + to->len, &buffer[6 - n], n);
  to->len += n;
  return 0;
}

// Appends a code unit of the given byte count in the chosen byte order. The loop takes bytes from
// the low end: 0x20AC in two big-endian bytes puts AC at offset 1 and 20 at offset 0.
bool putUnit(glslpp_strbuf* to, uint32_t unit, size_t bytes, int bigEndian) {
  if (!reserve(to, bytes, 256)) return false;
  for (size_t i = 0; i < bytes; ++i) {
    const size_t at = bigEndian ? bytes - 1 - i : i;
    to->text[to->len + at] = uint8_t(unit >> (8 * i));
  }
  to->len += bytes;
  return true;
}

// The inverse of putUnit; the caller must have checked that enough bytes remain.
uint32_t readUnit(const uint8_t* p, size_t bytes, int bigEndian) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint32_t(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
  return v;
}

// Converters answer only true or false, so the reason for a failure is left in errno for the
// caller that reports it.
bool fail(int code) {
  errno = code;
  return false;
}

// The descriptor is the byte order, 1 for big-endian. Units written before a failure stay in the
// buffer, so a caller that gets false must discard it.
bool utf8ToUtf32(int descriptor, const uint8_t* from, size_t length, glslpp_strbuf* to) {
  while (length) {
    uint32_t c;
    if (const int e = decodeUtf8(&from, &length, &c)) return fail(e);
    if (!putUnit(to, c, 4, descriptor)) return fail(ENOMEM);
  }
  return true;
}

bool utf8ToUtf16(int descriptor, const uint8_t* from, size_t length, glslpp_strbuf* to) {
  while (length) {
    uint32_t c;
    if (const int e = decodeUtf8(&from, &length, &c)) return fail(e);
    // decodeUtf8 accepts values up to 31 bits, but a surrogate pair reaches no further than
    // 0x10FFFF.
    if (c > 0x10FFFF) return fail(EILSEQ);
    if (c <= 0xFFFF) {
      if (!putUnit(to, c, 2, descriptor)) return fail(ENOMEM);
    } else {
      // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600, whose
      // upper half 0x3D gives D83D and lower half 0x200 gives DE00.
      c -= 0x10000;
      if (!putUnit(to, 0xD800 + (c >> 10), 2, descriptor) ||
          !putUnit(to, 0xDC00 + (c & 0x3FF), 2, descriptor))
        return fail(ENOMEM);
    }
  }
  return true;
}

bool utf32ToUtf8(int descriptor, const uint8_t* from, size_t length, glslpp_strbuf* to) {
  while (length) {
    if (length < 4) return fail(EINVAL);
    const uint32_t c = readUnit(from, 4, descriptor);
    // Keeps surrogates out and holds the value within the range encodeUtf8 can handle.
    if (c >= 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail(EILSEQ);
    if (const int e = encodeUtf8(c, to)) return fail(e);
    from += 4;
    length -= 4;
  }
  return true;
}

bool utf16ToUtf8(int descriptor, const uint8_t* from, size_t length, glslpp_strbuf* to) {
  while (length) {
    if (length < 2) return fail(EINVAL);
    uint32_t c = readUnit(from, 2, descriptor);
    size_t used = 2;
    // A low surrogate is valid only as the second unit of a pair, and that one is consumed below
    // together with its high surrogate.
    if (c >= 0xDC00 && c <= 0xDFFF) return fail(EILSEQ);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The second unit may be read only if all four bytes are there; a high surrogate at the end
      // of input is an incomplete pair.
      if (length < 4) return fail(EINVAL);
      const uint32_t low = readUnit(from + 2, 2, descriptor);
      if (low < 0xDC00 || low > 0xDFFF) return fail(EILSEQ);
      // D83D DE00 becomes 0xF400 + 0x200 + 0x10000 = 0x1F600.
      c = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
      used = 4;
    }
    if (const int e = encodeUtf8(c, to)) return fail(e);
    from += used;
    length -= used;
  }
  return true;
}

// Copies bytes unchanged and checks nothing, so malformed UTF-8 passes through when both character
// sets are the same.
bool identity(int, const uint8_t* from, size_t length, glslpp_strbuf* to) {
  if (!reserve(to, length, 0)) return fail(ENOMEM);
  if (length) memcpy(to->text + to->len, from, length);
  to->len += length;
  return true;
}

}  // namespace

// Names read source/target, the order glslpp_open_converter builds them in. The number is the byte
// order handed to the converter as its descriptor.
const glslpp_conversion_row glslpp_conversion_table[glslpp_conversion_count] = {
    {"UTF-8/UTF-32LE", utf8ToUtf32, 0}, {"UTF-8/UTF-32BE", utf8ToUtf32, 1},
    {"UTF-8/UTF-16LE", utf8ToUtf16, 0}, {"UTF-8/UTF-16BE", utf8ToUtf16, 1},
    {"UTF-32LE/UTF-8", utf32ToUtf8, 0}, {"UTF-32BE/UTF-8", utf32ToUtf8, 1},
    {"UTF-16LE/UTF-8", utf16ToUtf8, 0}, {"UTF-16BE/UTF-8", utf16ToUtf8, 1},
};

const char* glslpp_default_charset() { return "UTF-8"; }

// Finds the converter for a pair of names, compared with case. The width in the result is only a
// placeholder, which glslpp_init_charsets replaces for the execution sets.
glslpp_charset_converter glslpp_open_converter(glslpp_reader* r, const char* to,
                                               const char* from) {
  if (strcmp(to, from) == 0) return {identity, -1, -1};
  char name[64];
  const size_t fromLength = strlen(from), toLength = strlen(to);
  // The 2 covers the slash and the terminating NUL; a pair too long for the buffer cannot match a
  // row and goes straight to the error.
  if (fromLength + toLength + 2 <= sizeof name) {
    memcpy(name, from, fromLength);
    name[fromLength] = '/';
    memcpy(name + fromLength + 1, to, toLength + 1);
    for (const glslpp_conversion_row& row : glslpp_conversion_table)
      if (strcmp(row.name, name) == 0) return {row.func, row.descriptor, 0};
  }
  glslpp_report_error_at(r, kPpError, "no iconv implementation, cannot convert from %s to %s", from,
                         to);
  // After the error the bytes pass through unconverted, so the caller always gets a usable
  // converter.
  return {identity, -1, -1};
}

// Reads the precisions, byte order and charset names from the options, so these must be final
// before the call. Each width is set after opening, because emitNumber and widthMask size numeric
// escapes and the terminator by it.
void glslpp_init_charsets(glslpp_reader* r) {
  const glslpp_options& o = r->opts;
  const bool big = o.bytesBigEndian;
  // Picks the widest encoding whose unit fits wchar_t: 32 bits give UTF-32, 16 give UTF-16, and
  // anything narrower stays UTF-8, which needs no conversion.
  const char* wideDefault = o.wcharPrecision >= 32   ? (big ? "UTF-32BE" : "UTF-32LE")
                            : o.wcharPrecision >= 16 ? (big ? "UTF-16BE" : "UTF-16LE")
                                                     : "UTF-8";
  const char* source = glslpp_default_charset();
  r->narrowCset = glslpp_open_converter(r, o.narrowCharset ? o.narrowCharset : source, source);
  r->narrowCset.width = static_cast<int>(o.charPrecision);
  r->char16Cset = glslpp_open_converter(r, big ? "UTF-16BE" : "UTF-16LE", source);
  r->char16Cset.width = 16;
  r->char32Cset = glslpp_open_converter(r, big ? "UTF-32BE" : "UTF-32LE", source);
  r->char32Cset.width = 32;
  r->wideCset = glslpp_open_converter(r, o.wideCharset ? o.wideCharset : wideDefault, source);
  r->wideCset.width = static_cast<int>(o.wcharPrecision);
}

void glslpp_destroy_charsets(glslpp_reader*) {}

namespace {

const glslpp_charset_converter& converterFor(const glslpp_reader* r, int kind) {
  switch (kind) {
    case kTokChar16:
    case kTokString16: return r->char16Cset;
    case kTokChar32:
    case kTokString32: return r->char32Cset;
    case kTokWchar:
    case kTokWstring: return r->wideCset;
    default: return r->narrowCset;
  }
}

bool convert(const glslpp_charset_converter& cvt, const uint8_t* from, size_t length,
             glslpp_strbuf* to) {
  // A converter without a function behaves like identity.
  return cvt.func ? cvt.func(cvt.descriptor, from, length, to) : identity(-1, from, length, to);
}

// A value written as width / char-precision bytes from its low end.
bool emitNumber(glslpp_reader* r, uint32_t n, const glslpp_charset_converter& cvt,
                glslpp_strbuf* to) {
  const size_t charPrecision = r->opts.charPrecision ? r->opts.charPrecision : 8;
  const size_t width = cvt.width > 0 ? size_t(cvt.width) : charPrecision;
  // At character width the value is a single byte and byte order plays no part.
  if (width == charPrecision) return putByte(to, uint8_t(n));
  const size_t count = width / charPrecision;
  if (!reserve(to, count, 256)) return false;
  const uint32_t mask = charPrecision >= 32 ? ~0u : (1u << charPrecision) - 1;
  // Takes characters from the low end and places them by target byte order: 0x1234 at width 16
  // with 8-bit characters becomes 34 12, or 12 34 when big-endian. Shifting a 32-bit value by 32
  // is undefined, hence the separate case.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = charPrecision >= 32 ? n : n & mask;
    n = charPrecision >= 32 ? 0 : n >> charPrecision;
    const size_t at = r->opts.bytesBigEndian ? count - 1 - i : i;
    to->text[to->len + at] = uint8_t(c);
  }
  to->len += count;
  return true;
}

// The largest value one character of this set can hold, such as 0xFF for width 8. Widths from 32
// up take all ones, since the shift would be undefined.
uint32_t widthMask(const glslpp_charset_converter& cvt, size_t charPrecision) {
  const size_t width = cvt.width > 0 ? size_t(cvt.width) : charPrecision;
  return width >= 32 ? ~0u : (1u << width) - 1;
}

bool isOctal(uint8_t c) { return c >= '0' && c <= '7'; }
bool isHex(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for characters isHex has accepted; it relies on the ASCII order of digits, then
// capitals, then small letters.
uint32_t hexDigit(uint8_t c) {
  return c <= '9' ? uint32_t(c - '0') : c >= 'a' ? uint32_t(c - 'a' + 10) : uint32_t(c - 'A' + 10);
}

// One escape after the backslash; the position after it.
const uint8_t* convertEscape(glslpp_reader* r, const uint8_t* from, const uint8_t* limit,
                             glslpp_strbuf* to, const glslpp_charset_converter& cvt) {
  // Expects from to be below limit and to point at the character after the backslash. Simple
  // escapes set value and are converted at the end, while numeric ones are emitted directly and
  // return early.
  const size_t charPrecision = r->opts.charPrecision ? r->opts.charPrecision : 8;
  const uint8_t c = *from;
  uint8_t value;
  switch (c) {
    case '\\': case '\'': case '"': case '?': value = c; break;
    case '(': case '[': case '{': case '%':
      // Pedantic mode warns about these as unknown escapes, yet the resulting character is the
      // same.
      if (r->opts.pedantic) goto unknown;
      value = c;
      break;
    case 'a':
      if (r->opts.warnTraditional)
        glslpp_report_error_at(r, kPpWarning, "the meaning of '\\a' is different in traditional C");
      value = 7;
      break;
    case 'b': value = 8; break;
    case 'f': value = 12; break;
    case 'n': value = 10; break;
    case 'r': value = 13; break;
    case 't': value = 9; break;
    case 'v': value = 11; break;
    case 'e': case 'E':
      if (r->opts.pedantic)
        glslpp_report_error_at(r, kPpPedwarn, "non-ISO-standard escape sequence, '\\%c'", int(c));
      value = 27;
      break;
    case 'x': {
      if (r->opts.warnTraditional)
        glslpp_report_error_at(r, kPpWarning, "the meaning of '\\x' is different in traditional C");
      ++from;
      uint32_t n = 0;
      bool digits = false, overflow = false;
      while (from < limit && isHex(*from)) {
        // Records a top digit about to be shifted out. All hex digits are consumed regardless:
        // \x123456789 ends as 0x23456789 with overflow set.
        overflow |= (n & 0xF0000000u) != 0;
        n = (n << 4) | hexDigit(*from++);
        digits = true;
      }
      if (!digits) {
        glslpp_report_error_at(r, kPpError, "\\x used with no following hex digits");
        // Nothing is emitted for a \x without digits; the text after it is read as ordinary
        // characters.
        return from;
      }
      const uint32_t mask = widthMask(cvt, charPrecision);
      // With 8-bit characters \x1FF is reported and cut to 0xFF. At width 32 the mask removes
      // nothing, so only the overflow flag can tell.
      if (overflow || (n & mask) != n) {
        glslpp_report_error_at(r, kPpPedwarn, "hex escape sequence out of range");
        n &= mask;
      }
      emitNumber(r, n, cvt, to);
      return from;
    }
    default:
      if (isOctal(c)) {
        uint32_t n = 0;
        // Takes three digits at most, so \1234 is the character 0x53 followed by an ordinary 4.
        for (int i = 0; i < 3 && from < limit && isOctal(*from); ++i) n = (n << 3) | uint32_t(*from++ - '0');
        const uint32_t mask = widthMask(cvt, charPrecision);
        if ((n & mask) != n) {
          glslpp_report_error_at(r, kPpPedwarn, "octal escape sequence out of range");
          n &= mask;
        }
        emitNumber(r, n, cvt, to);
        return from;
      }
    unknown:
      if (c > 0x20 && c < 0x7F)
        glslpp_report_error_at(r, kPpPedwarn, "unknown escape sequence '\\%c'", int(c));
      else {
        // An unprintable character is shown as three octal digits, for example 007 for the byte 7.
        char code[4] = {char('0' + ((c >> 6) & 7)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
        glslpp_report_error_at(r, kPpPedwarn, "unknown escape sequence: '\\%s'", code);
      }
      value = c;
      break;
  }
  // These values are codes of the source character set and so go through the converter, whereas
  // numeric escapes already name the target value and bypass it.
  if (!convert(cvt, &value, 1, to))
    glslpp_report_errno(r, kPpError, "converting escape sequence to execution character set");
  // Moves on even after a reported failure, so the caller's loop always advances.
  return from + 1;
}

// Joins the bodies of adjacent literals into one converted string with a single terminator. On
// failure out stays null with length 0; on success the caller owns the block and frees it with
// compiler_xfree.
bool interpretWith(glslpp_reader* r, const glslpp_string* texts, size_t count, glslpp_string* out,
                   const glslpp_charset_converter& cvt) {
  out->text = nullptr;
  out->length = 0;
  glslpp_strbuf to{nullptr, 0, 0, r};
  // Only a starting size; the converters enlarge the buffer as needed.
  size_t initial = count ? texts[0].length : 0;
  if (initial < 256) initial = 256;
  to.text = static_cast<uint8_t*>(pp_tracked_alloc(r, initial, 1));
  if (!to.text) return false;
  to.asize = initial;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = texts[i].text;
    const uint8_t* limit = p + texts[i].length;
    // The spelling still has its prefix and quotes. Since the quote comes before the content, a
    // literal such as "Up" does not lose its first letter here.
    if (p < limit && (*p == 'u' || *p == 'U' || *p == 'L')) ++p;
    if (p < limit) ++p;  // the opening quote
    if (limit > p) --limit;  // the closing quote
    while (p < limit) {
      const uint8_t* base = p;
      while (p < limit && *p != '\\') ++p;
      // A whole run up to the next backslash is converted at once. This cannot split a multibyte
      // character, because every byte of a UTF-8 sequence is 0x80 or above.
      if (p > base && !convert(cvt, base, size_t(p - base), &to)) {
        glslpp_report_errno(r, kPpError, "converting to execution character set");
        pp_tracked_free(r, to.text);
        return false;
      }
      if (p >= limit) break;
      ++p;
      // convertEscape reads its first character unchecked, so a backslash at the very end must
      // stop here.
      if (p >= limit) break;
      p = convertEscape(r, p, limit, &to, cvt);
    }
  }
  // The terminator is as wide as one character of the set, four zero bytes for 32-bit characters
  // with 8-bit bytes, and counts in out->length.
  if (!emitNumber(r, 0, cvt, &to)) {
    pp_tracked_free(r, to.text);
    return false;
  }
  auto* shrunk = static_cast<uint8_t*>(pp_tracked_realloc(r, to.text, to.len, 1));
  // If shrinking fails, the larger block is kept and is still valid.
  if (shrunk) to.text = shrunk;
  pp_untrack(r, to.text);
  out->text = to.text;
  out->length = to.len;
  return true;
}

}  // namespace

bool glslpp_interpret_string(glslpp_reader* r, const glslpp_string* texts, size_t count,
                             glslpp_string* out, int kind) {
  return interpretWith(r, texts, count, out, converterFor(r, kind));
}

// Processes escapes but leaves the character set alone. The kind is ignored, so characters and
// terminator have plain char width even for wide literals.
bool glslpp_interpret_string_notranslate(glslpp_reader* r, const glslpp_string* texts,
                                         size_t count, glslpp_string* out, int) {
  glslpp_charset_converter plain{identity, -1, static_cast<int>(r->opts.charPrecision)};
  return interpretWith(r, texts, count, out, plain);
}

char* glslpp_interpret_string_untranslated(glslpp_reader* r, const glslpp_token* t) {
  const glslpp_string text{reinterpret_cast<const uint8_t*>(t->val.str.text), t->val.str.length};
  glslpp_string out{};
  if (!glslpp_interpret_string_notranslate(r, &text, 1, &out, kTokString)) return nullptr;
  // The block has left the reader's tracking, so it is held across the one allocation made while
  // it is live, and dropped again before being freed.
  compiler_hold_block(const_cast<uint8_t*>(out.text));
  auto* copy = static_cast<char*>(gc_alloc_object(out.length ? out.length : 1));
  compiler_drop_block(const_cast<uint8_t*>(out.text));
  if (copy) memcpy(copy, out.text, out.length ? out.length : 1);
  compiler_xfree(const_cast<uint8_t*>(out.text));
  return copy;
}

uint32_t glslpp_interpret_char_constant(glslpp_reader* r, const glslpp_token* token,
                                        uint32_t* charsSeen, int* unsignedp) {
  *charsSeen = 0;
  *unsignedp = 0;
  const uint8_t kind = token->kind;
  const auto* text = reinterpret_cast<const uint8_t*>(token->val.str.text);
  const size_t length = token->val.str.length;
  const size_t prefix = kind == kTokChar ? 0 : 1;
  // The length includes both quotes and a prefix letter if there is one, so '' has length 2 and
  // L'' has length 3.
  if (length <= prefix + 2) {
    glslpp_report_error_at(r, kPpError, "empty character constant");
    return 0;
  }
  const glslpp_string body{text, length};
  glslpp_string str{};
  if (!glslpp_interpret_string(r, &body, 1, &str, kind)) return 0;
  const size_t charPrecision = r->opts.charPrecision ? r->opts.charPrecision : 8;
  const size_t intPrecision = r->opts.intPrecision ? r->opts.intPrecision : 32;
  uint32_t result = 0;
  if (kind == kTokChar) {
    const size_t maxChars = intPrecision / charPrecision;
    const uint32_t mask = charPrecision >= 32 ? ~0u : (1u << charPrecision) - 1;
    size_t i = 0;
    // Stops before the terminator. Each character shifts the earlier ones up: 'ab' gives 0x6162.
    // With 32-bit int a fifth character pushes out the first, so 'abcde' keeps 0x62636465.
    for (; i + 1 < str.length; ++i) {
      const uint32_t c = str.text[i] & mask;
      result = charPrecision >= 32 ? c : (result << charPrecision) | c;
    }
    if (i > maxChars) {
      i = maxChars;
      glslpp_report_error_at(r, kPpWarning, "character constant too long for its type");
    } else if (i > 1 && r->opts.warnMultichar) {
      glslpp_report_error_at(r, kPpWarning, "multi-character character constant");
    }
    // One character follows the signedness of plain char; several together are treated as a signed
    // int.
    const bool isUnsigned = i <= 1 ? r->opts.unsignedChar != 0 : false;
    const size_t width = i > 1 ? intPrecision : charPrecision;
    if (width < 32) {
      const uint32_t widthMaskValue = (1u << width) - 1;
      result &= widthMaskValue;
      // Sign extension: '\377' has bit 7 set and becomes 0xFFFFFFFF where char is signed, but
      // stays 0xFF where it is unsigned.
      if (!isUnsigned && (result & (1u << (width - 1)))) result |= ~widthMaskValue;
    }
    *charsSeen = static_cast<uint32_t>(i);
    *unsignedp = isUnsigned;
  } else {
    const glslpp_charset_converter& cvt = converterFor(r, kind);
    const size_t width = cvt.width > 0 ? size_t(cvt.width) : 32;
    // At least 1, because the next line divides by it.
    const size_t bytes = width / charPrecision ? width / charPrecision : 1;
    const size_t units = str.length / bytes;
    // The last character before the NUL, in the target byte order.
    if (units >= 2) {
      // The unit count includes the terminator, so the last character is two units from the end.
      // L'ab' with 4-byte units has three of them, and the value comes from offset 4, the b.
      const uint8_t* c = str.text + (units - 2) * bytes;
      for (size_t k = 0; k < bytes; ++k) {
        // Visits the bytes from most to least significant, which in little-endian order means
        // backwards.
        const size_t at = r->opts.bytesBigEndian ? k : bytes - 1 - k;
        result = charPrecision >= 32 ? c[at] : (result << charPrecision) | c[at];
      }
    }
    if (units > 2)
      glslpp_report_error_at(r, kPpWarning, "character constant too long for its type");
    // The 16-bit and 32-bit kinds are always unsigned; only wchar_t follows the option.
    const bool isUnsigned = kind != kTokWchar || r->opts.unsignedWchar;
    if (width < 32) {
      const uint32_t m = (1u << width) - 1;
      result &= m;
      if (!isUnsigned && (result & (1u << (width - 1)))) result |= ~m;
    }
    *charsSeen = 1;
    *unsignedp = isUnsigned;
  }
  compiler_xfree(const_cast<uint8_t*>(str.text));
  return result;
}

// Converts one source character to its single byte in the narrow execution set. A result of 0
// stands for failure as well as for the NUL character.
uint8_t glslpp_convert_char_to_target(glslpp_reader* r, uint32_t c) {
  if (c > 126) {
    glslpp_report_error_at(r, kPpIce, "character 0x%lx is not in the basic source character set\n",
                           static_cast<unsigned long>(c));
    return 0;
  }
  const uint8_t in = static_cast<uint8_t>(c);
  glslpp_strbuf to{nullptr, 0, 0, r};
  if (!convert(r->narrowCset, &in, 1, &to)) {
    glslpp_report_errno(r, kPpError, "converting to execution character set");
    pp_tracked_free(r, to.text);
    return 0;
  }
  const size_t length = to.len;
  // The byte is read out before its buffer is freed.
  const uint8_t result = length ? to.text[0] : 0;
  pp_tracked_free(r, to.text);
  if (length != 1) {
    glslpp_report_error_at(r, kPpIce, "character 0x%lx is not unibyte in execution character set",
                           static_cast<unsigned long>(c));
    return 0;
  }
  return result;
}

identifier_entry* glslpp_interpret_identifier(glslpp_reader* r, const uint8_t* spelling,
                                              size_t length) {
  // Every escape becomes at most as long as its spelling.
  auto* copy = static_cast<uint8_t*>(pp_tracked_alloc(r, length + 1, 1));
  if (!copy) return nullptr;
  size_t used = 0;
  for (size_t i = 0; i < length;) {
    if (spelling[i] == '\\' && i + 1 < length && (spelling[i + 1] == 'u' || spelling[i + 1] == 'U')) {
      const size_t digits = spelling[i + 1] == 'u' ? 4 : 8;
      i += 2;
      uint32_t code = 0;
      for (size_t k = 0; k < digits && i < length && isHex(spelling[i]); ++k)
        code = (code << 4) | hexDigit(spelling[i++]);
      if (code == 0x24 || code < 0x80) {
        copy[used++] = uint8_t(code == 0x24 ? '$' : code);
        continue;
      }
      glslpp_strbuf to{nullptr, 0, 0, r};
      if (code > 0x7FFFFFFF || (code >= 0xD800 && code <= 0xDFFF) || encodeUtf8(code, &to) != 0 ||
          used + to.len > length) {
        glslpp_report_errno(r, kPpError, "converting UCN to source character set");
        pp_tracked_free(r, to.text);
        // Leaves the loop over the spelling, so the lookup below uses only the part converted so
        // far.
        break;
      }
      memcpy(copy + used, to.text, to.len);
      used += to.len;
      pp_tracked_free(r, to.text);
      continue;
    }
    copy[used++] = spelling[i++];
  }
  identifier_entry* node = glslpp_lookup(r, reinterpret_cast<const char*>(copy), used);
  pp_tracked_free(r, copy);
  return node;
}

// Converts a source buffer to UTF-8, strips a byte order mark and adds a line end past the counted
// length. The caller owns the result, which is null only when adding that line end fails.
uint8_t* glslpp_convert_input(glslpp_reader* r, const char* inputCharset, const uint8_t* buffer,
                              size_t length, size_t* outLength) {
  const glslpp_charset_converter cvt = glslpp_open_converter(r, "UTF-8", inputCharset);
  glslpp_strbuf to{nullptr, 0, 0, r};
  if (!convert(cvt, buffer, length, &to)) {
    glslpp_report_error_at(r, kPpError, "failure to convert %s to %s", inputCharset, "UTF-8");
    pp_tracked_free(r, to.text);
    // A failed conversion continues as empty input, so the caller receives an empty buffer instead
    // of null.
    to = {nullptr, 0, 0, r};
  }
  // After a closing CR another CR is added, since an LF there would merge with it into one CR LF
  // line end.
  const uint8_t end = to.len && to.text[to.len - 1] == '\r' ? '\r' : '\n';
  if (!putByte(&to, end)) {
    pp_tracked_free(r, to.text);
    return nullptr;
  }
  // The added byte stays in the buffer but is not counted, so a scanner finds a line end at
  // text[length].
  --to.len;
  size_t skip = 0;
  if (to.len >= 3 && to.text[0] == 0xEF && to.text[1] == 0xBB && to.text[2] == 0xBF) skip = 3;
  // The extra 1 moves the uncounted line end too: a mark followed by one letter has length 4, and
  // two bytes move down.
  if (skip) memmove(to.text, to.text + skip, to.len + 1 - skip);
  to.len -= skip;
  pp_untrack(r, to.text);
  if (outLength) *outLength = to.len;
  return to.text;
}
