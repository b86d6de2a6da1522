// The vertex and fragment program scanners through a token dump: each
// token's code, value, first and last line and column and byte offset.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arbasm/arb_assembler.h"
#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace {

// One scanner result, captured by scan straight after the lexer call, so the tests can compare it
// after the assembler has been destroyed.
struct Token {
  int32_t code;
  std::string text;  // the dump form: name(value), or the character
  ArbSourceLocation loc;
  uint32_t lexemeLength;
  int32_t keywordValue;  // what a keyword stored (0x7777 when nothing)
};

// What one scan leaves behind. Both error fields start at -1, meaning no error, because 0 is
// itself an error code: an overlong word reports it. The end of the text is not stored as a token.
struct Dump {
  std::vector<Token> tokens;
  int32_t errorCode = -1;
  int32_t errorOffset = -1;
  std::string identifier;
  // Joins the dump forms with single spaces and none in front, so a text without tokens gives an
  // empty string.
  std::string line() const {
    std::string s;
    for (const Token& t : tokens) s += (s.empty() ? "" : " ") + t.text;
    return s;
  }
};

// Builds the dump form of one token. Codes below 256 stand for the character itself, so ';' prints
// as ";". Other codes need a name from arb_token_name, which must not be null here because a
// std::string is built from it.
std::string describe(bool fragment, int32_t code, const ArbTokenValue& v) {
  if (code < 256) return std::string(1, char(code));
  const std::string name = arb_token_name(fragment, code);
  char number[64];
  if (name == "IDENTIFIER" || name == "SWIZZLE") return name + "(" + v.text + ")";
  if (name == "INTEGER") return name + "(" + std::to_string(v.integer) + ")";
  if (name == "FLOAT") {
    std::snprintf(number, sizeof number, "%g", double(v.number));
    return name + "(" + number + ")";
  }
  return name;
}

// Scans a whole text of one language as an assembly does.
Dump scan(bool fragment, const std::string& text, ArbAssembler** keep = nullptr) {
  ArbAssemblyRequest r = {};
  r.text = text.data();
  r.textLength = uint32_t(text.size());
  ArbAssembler* a = arb_create_assembler(fragment ? kArbKindFragment : kArbKindVertex, &r);
  Dump d;
  // With no assembler the dump stays empty, its errors stay at -1 and *keep is not written.
  // Callers that pass keep therefore start with a null pointer and check it before use.
  if (!a) return d;
  a->parse->parsing = 1;
  fragment ? fp_restart(a) : vp_restart(a);
  // Declared outside the loop so that each lexer call receives the location the previous call
  // left.
  ArbSourceLocation loc{1, 1, 1, 1, 0};
  // The bound turns a scanner that never answers 0 into a failed comparison instead of a hang.
  for (int n = 0; n < 1000000; ++n) {
    ArbTokenValue v;
    // The marker is set again before each call. If it is still there afterwards, the scanner
    // stored nothing for that token, which is what the fragment keywords are checked for.
    v.integer = 0x7777;
    const int32_t code = fragment ? fp_lex(&v, &loc, a) : vp_lex(&v, &loc, a);
    // Code 0 ends the loop both at the end of the text and after a scan error; errorCode tells the
    // two apart.
    if (code == 0) break;
    uint32_t length = 0;
    arb_lexeme(a, &length);
    d.tokens.push_back({code, describe(fragment, code, v), loc, length,
                        code >= 258 ? v.integer : 0x7777});
  }
  // The error state is copied out here because the assembler may be destroyed just below.
  d.errorCode = a->parse->errorCode;
  d.errorOffset = a->parse->errorOffset;
  d.identifier = a->parse->identifierText;
  if (keep)
    *keep = a;
  else
    arb_destroy_assembler(a);
  return d;
}

TEST(ArbScannerTokens, TheTokenListsHoldTheirCountsAndCodes) {
  // The counts agree with the codes checked below: from 258 to 349 are 92 codes, and from 258 to
  // 393 are 136. The fragment span includes 329, which lies between SLT and SGTR and has no name.
  EXPECT_EQ(arbvp::kTokenCount, 92u);
  EXPECT_EQ(arbfp::kTokenCount, 136u);
  EXPECT_EQ(int32_t(arbvp::END), 258);
  EXPECT_EQ(int32_t(arbvp::ABS), 261);
  EXPECT_EQ(int32_t(arbvp::MOV), 265);
  EXPECT_EQ(int32_t(arbvp::DOT_DOT), 349);
  EXPECT_EQ(int32_t(arbfp::OPTION), 258);
  EXPECT_EQ(int32_t(arbfp::SLT), 328);
  EXPECT_EQ(int32_t(arbfp::SGTR), 330);
  EXPECT_EQ(int32_t(arbfp::DOT_DOT), 393);
  EXPECT_EQ(arb_token_name(1, 329), nullptr);
  EXPECT_EQ(arbvp::kKeywordsCount, 42u);
  EXPECT_EQ(arbvp::kBindingsCount, 49u);
  EXPECT_EQ(arbfp::kKeywordsCount, 107u);
  EXPECT_EQ(arbfp::kBindingsCount, 40u);
  // No spelling may produce the nameless code 329, in either fragment word list.
  for (const ArbWord& w : arbfp::kKeywords) EXPECT_NE(w.token, 329) << w.spelling;
  for (const ArbWord& w : arbfp::kBindings) EXPECT_NE(w.token, 329) << w.spelling;
}

// The vertex scanner stores a keyword's own code; the fragment one stores nothing.
TEST(ArbScannerTokens, EveryKeywordAndBindingNameYieldsItsTokenAndValue) {
  for (int fragment = 0; fragment < 2; ++fragment) {
    // Index 0 holds the words matched at the start of a statement, index 1 the names matched after
    // a dot. The mode loop below uses the same index to choose the text around the word.
    const ArbWord* words[2] = {fragment ? arbfp::kKeywords : arbvp::kKeywords,
                               fragment ? arbfp::kBindings : arbvp::kBindings};
    const uint32_t counts[2] = {fragment ? arbfp::kKeywordsCount : arbvp::kKeywordsCount,
                                fragment ? arbfp::kBindingsCount : arbvp::kBindingsCount};
    for (int mode = 0; mode < 2; ++mode)
      for (uint32_t i = 0; i < counts[mode]; ++i) {
        const ArbWord& w = words[mode][i];
        // The leading "a . " moves the scanner to binding names before the word arrives. That
        // makes three tokens, the identifier, the dot and the name, and the last one is checked.
        const std::string text = (mode ? std::string("a . ") : std::string()) + w.spelling + " ";
        const Dump d = scan(fragment, text);
        SCOPED_TRACE(text);
        ASSERT_EQ(d.tokens.size(), mode ? 3u : 1u);
        const Token& t = d.tokens.back();
        EXPECT_EQ(t.code, w.token);
        EXPECT_EQ(t.keywordValue, fragment ? 0x7777 : w.token);
      }
  }
  // SSG shares MOV's token in the vertex language, so the stored value is MOV's code, 265.
  EXPECT_EQ(scan(false, "SSG").tokens.at(0).keywordValue, 265);
}

TEST(ArbScannerTokens, TextsGiveTheTokenSequencesOfTheirLanguage) {
  // A swizzle takes its dot with it, so "r0 . x" gives two tokens, while a binding name leaves the
  // dot as a token of its own. The vertex header drops just itself, but the fragment header drops
  // the rest of its line. Integers too large for the type stop at 2147483647.
  const struct {
    bool fragment;
    // A std::string with an explicit length where needed, because some rows contain a zero byte
    // that would end a C string early.
    std::string text;
    const char* tokens;
  } cases[] = {
      {false, "c[0..3]", "IDENTIFIER(c) [ INTEGER(0) DOT_DOT INTEGER(3) ]"},
      {false, "c[0 .. \n 3]", "IDENTIFIER(c) [ INTEGER(0) DOT_DOT INTEGER(3) ]"},
      {true, "c[0..3]", "IDENTIFIER(c) [ INTEGER(0) DOT_DOT INTEGER(3) ]"},
      {false, "r0.xyzw", "IDENTIFIER(r0) SWIZZLE(xyzw)"},
      {false, "r0 . x", "IDENTIFIER(r0) SWIZZLE(x)"},
      {true, "r0 . rgba", "IDENTIFIER(r0) SWIZZLE(rgba)"},
      {false, "vertex.attrib[1]", "VERTEX . ATTRIB [ INTEGER(1) ]"},
      {false, "state.texgen[0].eye.s", "STATE . TEXGEN [ INTEGER(0) ] . EYE SWIZZLE(s)"},
      {false, "state.matrix.mvp.row[0]", "STATE . MATRIX . MVP . ROW [ INTEGER(0) ]"},
      {true, "result.color", "RESULT . COLOR"},
      {false, "1.x", "INTEGER(1) SWIZZLE(x)"},
      {true, "1.x", "INTEGER(1) SWIZZLE(x)"},
      {false, "1.5e3", "FLOAT(1500)"},
      {false, "1.5E-2", "FLOAT(0.015)"},
      {false, "3.", "FLOAT(3)"},
      {false, ".5", "FLOAT(0.5)"},
      {false, "1.e2", "FLOAT(100)"},
      {false, "2e+1", "FLOAT(20)"},
      {false, "-2", "- INTEGER(2)"},
      {false, "MOV_SAT", "IDENTIFIER(MOV_SAT)"},
      {true, "MOV_SAT", "MOV_SAT"},
      {true, "MOVR MOVR_SAT SGTR", "MOV MOV_SAT SGTR"},
      {false, "SSG attrib", "MOV ATTRIB"},
      {false, "ENDx END; end", "IDENTIFIER(ENDx) END ; IDENTIFIER(end)"},
      {false, "color x", "IDENTIFIER(color) IDENTIFIER(x)"},  // binding names are identifiers here
      {true, "TEX r0, fragment.texcoord[0], texture[0], 2D;",
       "TEX IDENTIFIER(r0) , FRAGMENT . TEXCOORD [ INTEGER(0) ] , TEXTURE [ INTEGER(0) ] , TEX_2D ;"},
      {true, "1D 2D 3D 1Dx SHADOW2D", "TEX_1D TEX_2D TEX_3D INTEGER(1) IDENTIFIER(Dx) TEX_SHADOW2D"},
      {true, "(r0):x", "IDENTIFIER(r0) IDENTIFIER(x)"},
      {false, "(r0):x", "( IDENTIFIER(r0) ) : IDENTIFIER(x)"},
      {false, "!!ARBvp1.0 MOV r0, r1; END", "MOV IDENTIFIER(r0) , IDENTIFIER(r1) ; END"},
      {true, "!!ARBfp1.0 MOV r0, r1; END", ""},
      {false, "a !!ARBvp1.0 b # c d\ne", "IDENTIFIER(a) IDENTIFIER(b) IDENTIFIER(e)"},
      {false, "a\x01\"%&'*/<>?@\\^`|~\x7f\xff b", "IDENTIFIER(a) IDENTIFIER(b)"},
      {false, std::string("a\0b", 3), "IDENTIFIER(a) IDENTIFIER(b)"},
      {true, std::string("# x\0y\nb", 7), "IDENTIFIER(b)"},
      {false, "r0.Dx", "IDENTIFIER(r0) IDENTIFIER(Dx)"},
      {false, "12x", "INTEGER(12) IDENTIFIER(x)"},
      {true, "12x", "INTEGER(12) IDENTIFIER(x)"},
      // Malformed text: the parser sees the fault at its place.
      {false, "r0.xyzwx;", "IDENTIFIER(r0) SWIZZLE(xyzwx) ;"},
      {false, "vertex.positon; MOV", "VERTEX . IDENTIFIER(positon) ; MOV"},
      {true, "r0.xr;", "IDENTIFIER(r0) . IDENTIFIER(xr) ;"},
      {false, "1e; 2e5", "INTEGER(1) IDENTIFIER(e) ; FLOAT(200000)"},
      {false, "program.env[4294967295] program.env[4294967296]",
       "PROGRAM . ENV [ INTEGER(2147483647) ] PROGRAM . ENV [ INTEGER(2147483647) ]"},
      {false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.fragment ? "fragment: " : "vertex: ") + c.text);
    const Dump d = scan(c.fragment, c.text);
    EXPECT_EQ(d.line(), c.tokens);
    // Malformed rows also expect no scanner error: the fault reaches the parser as ordinary
    // tokens.
    EXPECT_EQ(d.errorCode, -1);
  }
}

TEST(ArbScannerTokens, LocationsFollowEachLanguagesBookkeeping) {
  const struct {
    bool fragment;
    std::string text;
    size_t token;
    // The last column is one past the token: r0 in "MOV r0" covers columns 5 and 6 and reports 5
    // to 7, at offset 4. Vertex columns restart at 0 after a line feed. Fragment columns restart
    // after a carriage return and line feed, but a lone line feed leaves them running: 10 header
    // characters put MOV at column 11, and the 7 characters of "MOV r0;" put the next one at 18.
    // The offset counts the line feeds too, giving 19.
    ArbSourceLocation loc;
  } cases[] = {
      {true, "MOV r0, r1;", 0, {1, 1, 1, 4, 0}},
      {true, "MOV r0, r1;", 1, {1, 5, 1, 7, 4}},
      {false, "!!ARBvp1.0\nMOV r0", 0, {2, 0, 2, 3, 11}},
      {false, "!!ARBvp1.0\r\nMOV", 0, {2, 0, 2, 3, 12}},
      {true, "!!ARBfp1.0\r\nMOV", 0, {2, 0, 2, 3, 12}},
      // Line feeds alone: fragment columns keep growing.
      {true, "!!ARBfp1.0\nMOV r0;\nMOV r1;", 0, {2, 11, 2, 14, 11}},
      {true, "!!ARBfp1.0\nMOV r0;\nMOV r1;", 3, {3, 18, 3, 21, 19}},
      {false, "!!ARBvp1.0\nMOV r0;\nMOV r1;", 3, {3, 0, 3, 3, 19}},
      // A comment moves the column; fragment dropped bytes do too.
      {false, "#abc\nX", 0, {2, 0, 2, 1, 5}},
      {false, "# abc X", 0, {0, 0, 0, 0, 0}},
      {true, "% X", 0, {1, 3, 1, 4, 2}},
      {false, "% X", 0, {1, 2, 1, 3, 2}},
      {false, "r0 . x", 1, {1, 6, 1, 7, 5}},
      {false, "1.5e3;", 1, {1, 6, 1, 7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.fragment ? "fragment: " : "vertex: ") + c.text + " #" + std::to_string(c.token));
    const Dump d = scan(c.fragment, c.text);
    // A first line of 0 marks a row that must give no tokens at all, such as a text that is one
    // comment.
    if (c.loc.firstLine == 0) {
      EXPECT_TRUE(d.tokens.empty());
      continue;
    }
    // Stops the test before the index below can run past the tokens.
    ASSERT_GT(d.tokens.size(), c.token);
    const ArbSourceLocation& l = d.tokens[c.token].loc;
    EXPECT_EQ(l.firstLine, c.loc.firstLine);
    EXPECT_EQ(l.firstColumn, c.loc.firstColumn);
    EXPECT_EQ(l.lastLine, c.loc.lastLine);
    EXPECT_EQ(l.lastColumn, c.loc.lastColumn);
    EXPECT_EQ(l.offset, c.loc.offset);
  }
}

// Conversions ignore the process's numeric locale.
TEST(ArbScannerTokens, FloatsConvertTheSameUnderACommaLocale) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  bool comma = false;
  // setlocale returns null and changes nothing when a locale is not installed, so the loop tries
  // names until one is accepted.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = true;
      break;
    }
  const Dump d = scan(false, "1.5 .25 2.5e1");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(d.line(), "FLOAT(1.5) FLOAT(0.25) FLOAT(25)");
  if (!comma) GTEST_LOG_(INFO) << "no comma locale installed: checked in the C locale only";
}

// The text passes the 16384-byte buffer in pieces of 8192 bytes: a token
// that crosses a piece boundary is matched whole.
TEST(ArbScannerBuffer, TokensAcrossPieceBoundariesScanAsInOnePiece) {
  // ATTRIB is six bytes long. Started at 8189 it covers 8189 to 8194 and crosses byte 8192; at
  // 8192 it begins exactly on the boundary. The last two values do the same around 16384.
  for (uint32_t at : {8189u, 8190u, 8191u, 8192u, 16380u, 16384u}) {
    SCOPED_TRACE(at);
    std::string text;
    while (text.size() + 2 < at) text += "a ";
    // Pads with one or two spaces so that ATTRIB starts exactly at the chosen offset. For 8189 the
    // loop stops at 8188 bytes and one space is added.
    text.resize(at, ' ');
    text += "ATTRIB";
    // At 9000 bytes the word is longer than a piece, so it crosses a boundary wherever it starts.
    // The MOV behind it shows that scanning goes on correctly afterwards.
    const std::string tail = " " + std::string(9000, 'q') + " MOV";
    while (text.size() + 4 < 20000) text += " b;";
    text += tail;
    const Dump d = scan(false, text);
    size_t attribs = 0, movs = 0, longs = 0;
    for (const Token& t : d.tokens) {
      if (t.code == arbvp::ATTRIB) {
        ++attribs;
        EXPECT_EQ(t.loc.offset, int32_t(at));
      }
      if (t.code == arbvp::MOV) ++movs;
      if (t.code == arbvp::IDENTIFIER && t.lexemeLength == 9000) ++longs;
      if (t.code == arbvp::IDENTIFIER) {
        // A word split at a boundary would appear as identifiers of some other length.
        EXPECT_TRUE(t.lexemeLength == 1 || t.lexemeLength == 9000);
      }
    }
    EXPECT_EQ(attribs, 1u);
    EXPECT_EQ(movs, 1u);
    EXPECT_EQ(longs, 1u);
    EXPECT_EQ(d.errorCode, -1);
  }
}

// Comments are skipped without being held: a comment line longer than the
// buffer is no lexeme. A word longer than the buffer can hold ends the
// program with error 0 at its first byte.
TEST(ArbScannerBuffer, LongCommentsScanAndOverlongLexemesEndTheProgram) {
  for (int fragment = 0; fragment < 2; ++fragment) {
    SCOPED_TRACE(fragment);
    const std::string comment = "#" + std::string(17000, 'c') + "\nEND";
    Dump d = scan(fragment, comment);
    ASSERT_EQ(d.tokens.size(), 1u);
    EXPECT_EQ(d.tokens[0].code, fragment ? int32_t(arbfp::END) : int32_t(arbvp::END));
    EXPECT_EQ(d.errorCode, -1);

    // The fragment header line is skipped the same way.
    if (fragment) {
      d = scan(true, "!!ARBfp1.0" + std::string(17000, 'h') + "\nEND");
      EXPECT_EQ(d.line(), "END");
    }

    for (uint32_t length : {16382u, 17000u, 40000u}) {
      const std::string text = "MOV " + std::string(length, 'w') + " END";
      d = scan(fragment, text);
      // The limit itself still scans as one token; the expectations after this branch are for
      // words above it.
      if (length <= kArbScanMaxLexeme) {
        EXPECT_EQ(d.errorCode, -1);
        ASSERT_EQ(d.tokens.size(), 3u);
        EXPECT_EQ(d.tokens[1].lexemeLength, length);
        continue;
      }
      EXPECT_EQ(d.errorCode, 0) << length;
      // The word begins after the four bytes of "MOV ", and the error names that first byte, not
      // the place where the buffer ran out.
      EXPECT_EQ(d.errorOffset, 4);
      // The reported identifier is cut to its first 255 characters.
      EXPECT_EQ(d.identifier, std::string(255, 'w'));
      ASSERT_EQ(d.tokens.size(), 1u);  // MOV, then the end
    }
  }
}

// A restart puts the scanner back in statement mode on an empty buffer.
TEST(ArbScannerBuffer, ARestartScansTheNextProgramFromStatementMode) {
  ArbAssembler* a = nullptr;
  // The text stops right after a dot, which leaves the scanner waiting for a binding name. Without
  // the reset of the mode, the next program's first word would be looked up in the wrong list.
  const std::string text = "!!ARBfp1.0\nMOV r0, fragment.";
  const Dump first = scan(true, text, &a);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->scanner->mode, ArbScanMode::BindingName);
  // Rewound by the test itself before the restart, so that the next token is MOV from the
  // beginning of the text again.
  a->parse->readPosition = 0;
  fp_restart(a);
  EXPECT_EQ(a->scanner->mode, ArbScanMode::Statement);
  ArbSourceLocation loc{1, 1, 1, 1, 0};
  ArbTokenValue v;
  EXPECT_EQ(fp_lex(&v, &loc, a), int32_t(arbfp::MOV));
  arb_destroy_assembler(a);
  EXPECT_EQ(first.line(), "MOV IDENTIFIER(r0) , FRAGMENT .");

  // Assemblies in a row, of either language, do not affect each other.
  const char* texts[] = {"!!ARBfp1.0\nMOV r0, fragment.", "!!ARBfp1.0\nEND\n", "!!ARBvp1.0\nEND\n"};
  // The first program breaks off inside a binding and fails with status 1. The two after it must
  // succeed, which shows that its unfinished mode is not carried over.
  const int32_t expected[] = {1, 0, 0};
  for (int i = 0; i < 3; ++i) {
    ArbAssemblyRequest r = {};
    char error[128];
    r.text = texts[i];
    r.textLength = uint32_t(std::strlen(texts[i]));
    r.errorText = error;
    r.errorTextBytes = sizeof error;
    const int32_t result = i < 2 ? fp_compile(&r) : vp_compile(&r);
    EXPECT_EQ(result, expected[i]) << texts[i];
    arb_free_program_code(&r);
  }
}

TEST(ArbScannerBuffer, AnEmptyTextCountsItsLineEndAndEnds) {
  for (int fragment = 0; fragment < 2; ++fragment) {
    ArbAssembler* a = nullptr;
    // scan has already received the end code once, so the lexer call below is a further one on the
    // same assembler.
    const Dump d = scan(fragment, "", &a);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(d.tokens.empty());
    ArbSourceLocation loc{1, 1, 1, 1, 0};
    ArbTokenValue v;
    // Further calls keep answering the end.
    EXPECT_EQ(fragment ? fp_lex(&v, &loc, a) : vp_lex(&v, &loc, a), 0);
    EXPECT_EQ(a->parse->readPosition, 3u);
    arb_destroy_assembler(a);
  }
}

}  // namespace
