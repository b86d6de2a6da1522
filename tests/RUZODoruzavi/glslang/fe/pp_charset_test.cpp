// Character sets: the eight converters with their failures, the bodies of
// string literals with every escape, character constants of each kind,
// single host characters and identifiers spelled with $ or universal names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fe/preprocessor.h"
#include "fe_fixture.h"
#include "pp_fixture.h"

namespace qmtest {
namespace {

// Plain alias of the shared fixture, so the tests below report under their own suite name while
// using its setup unchanged.
class PpCharsets : public FeTest {};

// Takes int so that character literals and values above 127 can share one braced list without a
// narrowing error; the cast then keeps the low eight bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(uint8_t(b));
  return out;
}

// Rows 0 to 3 start from UTF-8 and rows 4 to 7 lead back to it. The UTF-32 direction accepts more
// than UTF-16 can hold: F8 88 80 80 80 carries 8 << 18 = 0x200000 and passes in row 0, while F4 90
// 80 80 (0x110000) fails in row 2 because no surrogate pair can express it.
TEST_F(PpCharsets, ConverterTableAndFailures) {
  // Fatal on purpose: the rows index the table up to 7, so a shorter table would be read past its
  // end.
  ASSERT_EQ(glslpp_conversion_count, 8);
  struct {
    int row;
    std::vector<uint8_t> in;
    bool ok;
    // Compared only when the conversion fails. EINVAL means the input stopped inside a character,
    // as with E2 82, which lacks its third byte; EILSEQ means bytes that no continuation could
    // repair, as with E2 28 A1.
    int error;
    std::vector<uint8_t> out;
  } const rows[] = {
      {0, bytesOf({'A', 0xC3, 0xA9}), true, 0, bytesOf({'A', 0, 0, 0, 0xE9, 0, 0, 0})},
      {1, bytesOf({0xE2, 0x82, 0xAC}), true, 0, bytesOf({0, 0, 0x20, 0xAC})},
      {2, bytesOf({0xF0, 0x90, 0x80, 0x80}), true, 0, bytesOf({0x00, 0xD8, 0x00, 0xDC})},
      {3, bytesOf({0xEF, 0xBF, 0xBF}), true, 0, bytesOf({0xFF, 0xFF})},
      {0, bytesOf({0xF8, 0x88, 0x80, 0x80, 0x80}), true, 0, bytesOf({0, 0, 0x20, 0})},
      {0, bytesOf({0xC0, 0x80}), false, EILSEQ, {}},              // overlong
      {0, bytesOf({0xE2, 0x82}), false, EINVAL, {}},              // truncated
      {0, bytesOf({0xED, 0xA0, 0x80}), false, EILSEQ, {}},        // a surrogate
      {0, bytesOf({0xE2, 0x28, 0xA1}), false, EILSEQ, {}},        // not a continuation
      {0, bytesOf({0xFF}), false, EILSEQ, {}},                    // no lead byte
      {2, bytesOf({0xF4, 0x90, 0x80, 0x80}), false, EILSEQ, {}},  // above U+10FFFF
      {4, bytesOf({0xE9, 0, 0, 0, 0x00, 0x00, 0x01, 0x00}), true, 0,
       bytesOf({0xC3, 0xA9, 0xF0, 0x90, 0x80, 0x80})},
      {5, bytesOf({0, 0, 0, 'a'}), true, 0, bytesOf({'a'})},
      {4, bytesOf({1, 0, 0}), false, EINVAL, {}},
      {4, bytesOf({0xFF, 0xFF, 0xFF, 0x7F}), false, EILSEQ, {}},
      {4, bytesOf({0x00, 0xD8, 0, 0}), false, EILSEQ, {}},
      {6, bytesOf({0x00, 0xD8, 0x00, 0xDC, 'b', 0}), true, 0, bytesOf({0xF0, 0x90, 0x80, 0x80, 'b'})},
      {7, bytesOf({0x20, 0xAC}), true, 0, bytesOf({0xE2, 0x82, 0xAC})},
      {6, bytesOf({0x00, 0xDC}), false, EILSEQ, {}},              // a lone low surrogate
      {6, bytesOf({0x00, 0xD8, 'x', 0}), false, EILSEQ, {}},      // high without low
      {6, bytesOf({0x00, 0xD8}), false, EINVAL, {}},              // high at the end
      {6, bytesOf({'x'}), false, EINVAL, {}},                     // an odd byte
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(glslpp_conversion_table[row.row].name);
    SCOPED_TRACE(testing::PrintToString(row.in));
    // Starts without storage, so any text found here afterwards was allocated during the
    // conversion and is released at the end of the row.
    glslpp_strbuf out{nullptr, 0, 0, nullptr};
    // A successful call need not clear errno, so a value left by an earlier row could otherwise
    // satisfy this row's check.
    errno = 0;
    const glslpp_conversion_row& c = glslpp_conversion_table[row.row];
    // The table's descriptor has to go along with its function.
    const bool ok = c.func(c.descriptor, row.in.data(), row.in.size(), &out);
    EXPECT_EQ(ok, row.ok);
    if (ok) {
      EXPECT_EQ(std::vector<uint8_t>(out.text, out.text + out.len), row.out);
    } else {
      // Read before the release below, since a later call may change errno.
      EXPECT_EQ(errno, row.error);
    }
    compiler_xfree(out.text);
  }
}

// Descriptor -1 stands both for the identity and for a converter that could not be opened, so only
// the reported error tells the two apart.
TEST_F(PpCharsets, ConvertersOfTheReader) {
  PpRun pp("");
  EXPECT_EQ(pp.r->narrowCset.descriptor, -1) << "narrow UTF-8 is the identity";
  EXPECT_EQ(pp.r->narrowCset.width, 8);
  EXPECT_EQ(pp.r->char16Cset.func, glslpp_conversion_table[2].func);
  EXPECT_EQ(pp.r->char16Cset.width, 16);
  EXPECT_EQ(pp.r->char32Cset.func, glslpp_conversion_table[0].func);
  EXPECT_EQ(pp.r->wideCset.descriptor, 0);
  EXPECT_EQ(pp.r->wideCset.width, 32);
  // The target set comes first and the source second, as the order in the expected message
  // confirms.
  const glslpp_charset_converter none = glslpp_open_converter(pp.r, "EBCDIC", "UTF-8");
  EXPECT_EQ(none.descriptor, -1);
  EXPECT_STREQ(glslpp_default_charset(), "UTF-8");
  EXPECT_THAT(pp.finish(),
              testing::HasSubstr("error: no iconv implementation, cannot convert from UTF-8 to EBCDIC\n"));
}

TEST_F(PpCharsets, StringsAndEscapes) {
  struct {
    const char* literal;
    int kind;
    // False only when the text itself cannot be converted. A bad escape still yields a string: \x
    // without digits reports an error, yet the call succeeds with just the terminator.
    bool ok;
    std::vector<uint8_t> out;  // with the terminating NUL
    // Diagnostic text without its location prefix.
    const char* err;
  } const rows[] = {
      {"\"ab\"", kTokString, true, bytesOf({'a', 'b', 0}), ""},
      {"\"\\a\\b\\f\\n\\r\\t\\v\\e\\\\\\'\\\"\\?\\(\"", kTokString, true,
       bytesOf({7, 8, 12, 10, 13, 9, 11, 27, '\\', '\'', '"', '?', '(', 0}), ""},
      {"\"\\101\\0x\"", kTokString, true, bytesOf({'A', 0, 'x', 0}), ""},
      {"\"\\400\"", kTokString, true, bytesOf({0, 0}), "warning: octal escape sequence out of range\n"},
      {"\"\\x41\\x100\"", kTokString, true, bytesOf({'A', 0, 0}),
       "warning: hex escape sequence out of range\n"},
      {"\"\\x\"", kTokString, true, bytesOf({0}), "error: \\x used with no following hex digits\n"},
      {"\"\\q\"", kTokString, true, bytesOf({'q', 0}), "warning: unknown escape sequence '\\q'\n"},
      {"\"\\u0041\"", kTokString, true, bytesOf({'u', '0', '0', '4', '1', 0}),
       "warning: unknown escape sequence '\\u'\n"},
      {"\"\\\x01\"", kTokString, true, bytesOf({1, 0}), "warning: unknown escape sequence: '\\001'\n"},
      {"L\"ab\"", kTokWstring, true, bytesOf({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0}), ""},
      {"U\"\\xE9\"", kTokString32, true, bytesOf({0xE9, 0, 0, 0, 0, 0, 0, 0}), ""},
      {"u\"\xF0\x90\x80\x80\"", kTokString16, true, bytesOf({0x00, 0xD8, 0x00, 0xDC, 0, 0}), ""},
      {"u\"\xEF\xBF\xBF\"", kTokString16, true, bytesOf({0xFF, 0xFF, 0, 0}), ""},
      {"u\"\\n\"", kTokString16, true, bytesOf({10, 0, 0, 0}), ""},
      {"u\"\xC3\"", kTokString16, false, {}, ""},  // malformed: silent
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.literal);
    // A fresh run for each row keeps one row's diagnostics out of the next.
    PpRun pp("");
    const glslpp_string in{reinterpret_cast<const uint8_t*>(row.literal), strlen(row.literal)};
    // Zeroed so that the release below never sees an indeterminate pointer when interpretation
    // fails.
    glslpp_string out{};
    EXPECT_EQ(glslpp_interpret_string(pp.r, &in, 1, &out, row.kind), row.ok);
    if (row.ok) {
      EXPECT_EQ(std::vector<uint8_t>(out.text, out.text + out.length), row.out);
    }
    compiler_xfree(const_cast<uint8_t*>(out.text));
    std::string err = pp.finish();
    // Cuts at the first colon and space only, so the severity word and later colons stay, as in
    // "warning: unknown escape sequence: '\001'". Only the first diagnostic loses its location, so
    // each row expects at most one.
    if (const size_t at = err.find(": "); at != std::string::npos) err = err.substr(at + 2);
    EXPECT_EQ(err, row.err);
  }
  // Two literals join into one string; untranslated text keeps its bytes.
  PpRun pp("");
  // The lengths count the quotes and the unprocessed escape: quote, b, backslash, n, quote makes
  // 5.
  const glslpp_string two[] = {{reinterpret_cast<const uint8_t*>("\"a\""), 3},
                               {reinterpret_cast<const uint8_t*>("\"b\\n\""), 5}};
  glslpp_string out{};
  ASSERT_TRUE(glslpp_interpret_string(pp.r, two, 2, &out, kTokString));
  // Length 4 covers a, b, newline and one final NUL; the first literal leaves no terminator in the
  // middle.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.text), out.length), std::string("ab\n", 4));
  compiler_xfree(const_cast<uint8_t*>(out.text));
  EXPECT_EQ(pp.finish(), "");
}

TEST_F(PpCharsets, CharacterConstants) {
  struct {
    const char* literal;
    int kind;
    bool unsignedChar;
    // Narrow characters are packed eight bits at a time: 'ab' is 97 * 256 + 98 = 24930. With five
    // characters the first is shifted out and 'bcde' remains. A single '\377' is sign-extended to
    // 0xFFFFFFFF unless plain char is unsigned, which gives 255. The wide 'ab' keeps only its last
    // character.
    uint32_t value;
    // Characters that count towards the value, capped at what the type holds: 4 for 'abcde', 1 for
    // the wide pair, 0 for an empty constant.
    uint32_t seen;
    // Follows the unsignedChar option for plain constants; the u and U rows expect 1 and the L
    // rows 0.
    int isUnsigned;
    const char* err;
  } const rows[] = {
      {"'a'", kTokChar, false, 97, 1, 0, ""},
      {"'ab'", kTokChar, false, 24930, 2, 0, "warning: multi-character character constant\n"},
      {"'abcde'", kTokChar, false, 0x62636465, 4, 0, "warning: character constant too long for its type\n"},
      {"''", kTokChar, false, 0, 0, 0, "error: empty character constant\n"},
      {"'\\377'", kTokChar, false, 0xFFFFFFFF, 1, 0, ""},
      {"'\\377'", kTokChar, true, 255, 1, 1, ""},
      {"'\\n'", kTokChar, false, 10, 1, 0, ""},
      {"u'\\377'", kTokChar16, false, 255, 1, 1, ""},
      {"U'\xE2\x82\xAC'", kTokChar32, false, 0x20AC, 1, 1, ""},
      {"L'ab'", kTokWchar, false, 'b', 1, 0, "warning: character constant too long for its type\n"},
      {"L''", kTokWchar, false, 0, 0, 0, "error: empty character constant\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.literal << (row.unsignedChar ? " unsigned" : ""));
    PpRun pp("");
    // Has to be set before the constant is interpreted, because the sign extension depends on it.
    pp.r->opts.unsignedChar = row.unsignedChar;
    glslpp_token t{};
    t.kind = uint8_t(row.kind);
    t.val.str.text = row.literal;
    t.val.str.length = uint32_t(strlen(row.literal));
    // 99 here and -1 below match no expected result, so a path that forgets to write its outputs,
    // such as the one for empty constants, fails the row.
    uint32_t seen = 99;
    int isUnsigned = -1;
    EXPECT_EQ(glslpp_interpret_char_constant(pp.r, &t, &seen, &isUnsigned), row.value);
    EXPECT_EQ(seen, row.seen);
    EXPECT_EQ(isUnsigned, row.isUnsigned);
    std::string err = pp.finish();
    if (const size_t at = err.find(": "); at != std::string::npos) err = err.substr(at + 2);
    EXPECT_EQ(err, row.err);
  }
}

TEST_F(PpCharsets, HostCharactersAndIdentifiers) {
  PpRun pp("");
  EXPECT_EQ(glslpp_convert_char_to_target(pp.r, 'A'), 'A');
  // 200 is 0xC8, outside the basic set. The call reports an internal error, returns 0 and lets the
  // run go on; the message is checked at the end.
  EXPECT_EQ(glslpp_convert_char_to_target(pp.r, 200), 0);
  const char* dollar = "a\\u0024b";
  identifier_entry* n = glslpp_interpret_identifier(pp.r, reinterpret_cast<const uint8_t*>(dollar),
                                                    strlen(dollar));
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "a$b");
  const char* accented = "x\\u00e9";
  n = glslpp_interpret_identifier(pp.r, reinterpret_cast<const uint8_t*>(accented), strlen(accented));
  ASSERT_NE(n, nullptr);
  // U+00E9 is stored as its two UTF-8 bytes.
  EXPECT_STREQ(n->name, "x\xC3\xA9");
  n = glslpp_interpret_identifier(pp.r, reinterpret_cast<const uint8_t*>("plain$"), 6);
  EXPECT_STREQ(n->name, "plain$");
  size_t length = 0;
  // Three bytes of byte order mark and four of text make 7; the mark is dropped, leaving length 4.
  uint8_t* converted = glslpp_convert_input(
      pp.r, "UTF-8", reinterpret_cast<const uint8_t*>("\xEF\xBB\xBFvoid"), 7, &length);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(converted), length), "void");
  // A newline is stored just past the counted length, so the buffer holds at least length + 1
  // bytes.
  EXPECT_EQ(converted[length], '\n');
  compiler_xfree(converted);
  EXPECT_EQ(pp.finish(),
            "GLSL: internal error: character 0xc8 is not in the basic source character set\n\n");
}

TEST_F(PpCharsets, LineFileNamesAreUntranslatedStrings) {
  // The directive's source holds two backslashes, and the recorded file name must hold one.
  PpRun pp("#line 7 \"a\\\\b.glsl\"\n__LINE__");
  EXPECT_EQ(pp.text(), "7");
  // The newest map is the one the directive added, so it is looked up after the text has been
  // read.
  const glslpp_line_map* map = &pp.r->lineTable->maps[pp.r->lineTable->used - 1];
  EXPECT_STREQ(map->file, "a\\b.glsl");
  EXPECT_EQ(pp.finish(), "");
}

}  // namespace
}  // namespace qmtest
