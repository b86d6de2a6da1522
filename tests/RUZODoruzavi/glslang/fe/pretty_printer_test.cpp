// The pretty printer: formats, arguments and settings against the text they
// produce; wrapping, prefixes and line limits; verbatim text; nested
// messages; and the malformed formats that end the work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>

#include "fe_fixture.h"

namespace qmtest {
namespace {

// Prints "<D>" for %D, "<E:+>" for %+E; declines anything else.
bool testDecoder(pretty_printer_state* pp, pp_text* text, const char* directive, int longs, bool,
                 bool plus, bool) {
  if (*directive == 'D') {
    // The argument must be taken from the list even though its value is not used, so that the next
    // directive reads its own argument. A null will do, as in the "%qD and %+E" row.
    va_arg(*text->args, void*);
    pretty_printer_string(pp, "<D>");
    return true;
  }
  // Unlike D, E is declined when any l precedes it.
  if (*directive == 'E' && longs == 0) {
    va_arg(*text->args, void*);
    pretty_printer_string(pp, plus ? "<E:+>" : "<E>");
    return true;
  }
  return false;
}

// Every test starts with a new pp that has no prefix, a line length setting of 0 and testDecoder
// for the directives the printer does not know itself.
class PrettyPrinter : public FeTest {
 public:
  void SetUp() override {
    FeTest::SetUp();
    pretty_printer_init(&pp, nullptr, 0);
    // The decoder is installed after the init call; a test that rebuilds pp has to repeat both
    // steps in this order.
    pp.formatDecoder = testDecoder;
  }
  void TearDown() override {
    // The printer goes before the base fixture is torn down, the reverse of the order in SetUp.
    pretty_printer_destroy(&pp);
    FeTest::TearDown();
  }
  // Formats and outputs one message under the printer's settings.
  std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t locus = 0;
    // The text holds a pointer to args, not the values, so the list has to stay open while
    // pp_base_format reads from it. The local locus gives %H a slot, but its value is lost on
    // return.
    pp_text text{fmt, &args, 0, &locus, nullptr};
    pp_base_format(&pp, &text);
    pp_base_output_formatted_text(&pp);
    va_end(args);
    // The text is copied into a string before the clear, so the result does not depend on the
    // printer's buffer and the next call starts empty.
    std::string out = pretty_printer_text(&pp);
    pretty_printer_clear_text(&pp);
    return out;
  }
  pretty_printer_state pp{};
};

TEST_F(PrettyPrinter, FormatsAndArguments) {
  int marker = 0;
  char pointerText[32];
  // An address differs from run to run, so the expected text of %p comes from the host's snprintf.
  snprintf(pointerText, sizeof pointerText, "%p", static_cast<void*>(&marker));
  struct {
    // Variadic arguments of mixed types cannot be stored in a table, so each row holds a whole
    // call. In "%2$.*1$s" with 2 and "abcdef", argument 2 is the string and argument 1 its
    // precision, which gives "ab".
    std::function<std::string(PrettyPrinter*)> run;
    std::string expected;
  } const rows[] = {
      {[](PrettyPrinter* t) { return t->format("%qs", "main"); }, "'main'"},
      {[](PrettyPrinter* t) { return t->format("%<x%>"); }, "'x'"},
      {[](PrettyPrinter* t) { return t->format("%'"); }, "'"},
      {[](PrettyPrinter* t) { return t->format("%wx", 255ul); }, "0xff"},
      {[](PrettyPrinter* t) { return t->format("%lx", 255ul); }, "ff"},
      {[](PrettyPrinter* t) { return t->format("%x %llx", 255u, 0x1234567890ull); }, "ff 1234567890"},
      {[](PrettyPrinter* t) { return t->format("%.3s", "abcdef"); }, "abc"},
      {[](PrettyPrinter* t) { return t->format("%.*s", 2, "abcdef"); }, "ab"},
      {[](PrettyPrinter* t) { return t->format("%.9s", "abc"); }, "abc"},
      {[](PrettyPrinter* t) { return t->format("%2$.*1$s", 2, "abcdef"); }, "ab"},
      {[](PrettyPrinter* t) { return t->format("%1$q.*2$s", "abcdef", 4); }, "'abcd'"},
      {[](PrettyPrinter* t) { return t->format("%2$s %1$s", "a", "b"); }, "b a"},
      {[](PrettyPrinter* t) { return t->format("%m"); }, "m"},
      {[](PrettyPrinter* t) { return t->format("100%%"); }, "100%"},
      {[](PrettyPrinter* t) { return t->format("%d %i %u %o %c", -3, 4, 5u, 8u, 'z'); }, "-3 4 5 10 z"},
      {[](PrettyPrinter* t) { return t->format("%ld %lld %lu %wd", -1l, -2ll, 3ul, 9l); }, "-1 -2 3 9"},
      {[](PrettyPrinter* t) { return t->format("[%s]", static_cast<const char*>(nullptr)); }, "[]"},
      {[](PrettyPrinter* t) { return t->format("%qD and %+E", nullptr, nullptr); }, "'<D>' and <E:+>"},
      {[&](PrettyPrinter* t) { return t->format("%p", static_cast<void*>(&marker)); }, pointerText},
  };
  for (auto& r : rows) EXPECT_EQ(r.run(this), r.expected);
}

TEST_F(PrettyPrinter, LocationDirectivesFillTheTextsSlot) {
  uint32_t where = 41;
  uint32_t locus = 0;
  // The fixture's format() keeps its locus to itself, so this lambda builds a text whose slot the
  // test can read afterwards.
  auto run = [&](const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    pp_text text{fmt, &args, 0, &locus, nullptr};
    pp_base_format(&pp, &text);
    pp_base_output_formatted_text(&pp);
    va_end(args);
  };
  // %H takes a pointer to a location, stores the 41 it finds there in locus and prints nothing, so
  // "at" and " here" join up.
  run("at%H here", &where);
  EXPECT_EQ(locus, 41u);
  EXPECT_STREQ(pretty_printer_text(&pp), "at here");
}

TEST_F(PrettyPrinter, WrappingPrefixesAndLineLimits) {
  pretty_printer_state w{};
  pretty_printer_init(&w, nullptr, 20);
  // The first four words with their spaces fill exactly 20 columns, so "eeee" moves to a new line.
  // The space before the break stays in the text.
  pretty_printer_string(&w, "aaaa bbbb cccc dddd eeee ffff");
  EXPECT_STREQ(pretty_printer_text(&w), "aaaa bbbb cccc dddd \neeee ffff");
  pretty_printer_clear_text(&w);
  pretty_printer_string(&w, "one\ntwo  three");
  EXPECT_STREQ(pretty_printer_text(&w), "one\ntwo  three");
  pretty_printer_destroy(&w);

  // With a prefix on every line, 20 characters out of 40 leave only 20 columns and the limit grows
  // to 72, while a prefix of 5 leaves 35 and it stays at 40. Prefixing once, or a setting of 0,
  // leaves the limit as set.
  struct {
    int32_t rule, setting;
    const char* prefix;
    int32_t limit;
  } const limits[] = {
      {kPpPrefixEveryLine, 40, "12345678901234567890", 72},
      {kPpPrefixEveryLine, 40, "12345", 40},
      {kPpPrefixOnce, 40, "12345678901234567890", 40},
      {kPpPrefixEveryLine, 0, "12345678901234567890", 0},
  };
  for (auto& l : limits) {
    pretty_printer_state p{};
    pretty_printer_init(&p, nullptr, l.setting);
    // The rule is set first so that it is in force when the prefix arrives.
    p.prefixingRule = l.rule;
    pretty_printer_set_prefix(&p, l.prefix);
    EXPECT_EQ(p.lineLimit, l.limit) << l.rule << " " << l.prefix;
    pretty_printer_destroy(&p);
  }

  // The prefix once per message, then three columns of indentation.
  pretty_printer_set_prefix(&pp, "GLSL: ");
  EXPECT_EQ(format("first"), "GLSL: first");
  pretty_printer_set_prefix(&pp, nullptr);

  // Verbatim text is neither wrapped nor prefixed.
  pretty_printer_state v{};
  pretty_printer_init(&v, "pre: ", 10);
  pretty_printer_printf(&v, "%s", "a long line of verbatim text");
  EXPECT_STREQ(pretty_printer_text(&v), "a long line of verbatim text");
  // The 29 characters above ignored the length of 10, but the setting itself must survive the
  // call.
  EXPECT_EQ(v.lineLengthSetting, 10);
  pretty_printer_clear_text(&v);
  // The prefix and the word take 5 columns each, just filling the 10, so no break is due.
  pretty_printer_printf_prefixed(&v, "%s", "short");
  EXPECT_STREQ(pretty_printer_text(&v), "pre: short");
  EXPECT_STREQ(pretty_printer_last_char(&v), "t");
  pretty_printer_destroy(&v);
}

// A message formatted while another's chunks are pending: each output takes
// the most recent list.
TEST_F(PrettyPrinter, FormattingNests) {
  uint32_t locus = 0;
  auto start = [&](const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    pp_text text{fmt, &args, 0, &locus, nullptr};
    pp_base_format(&pp, &text);
    // The list is closed before anything is output, so pp_base_format must already have turned the
    // arguments into text.
    va_end(args);
  };
  start("outer %d %s", 1, "one");
  // The outer message is still pending here; the inner one is formatted and output in full without
  // touching its chunks.
  pretty_printer_printf(&pp, "inner %d;", 2);
  pretty_printer_newline(&pp);
  pp_base_output_formatted_text(&pp);
  EXPECT_STREQ(pretty_printer_text(&pp), "inner 2;\nouter 1 one");
  // Once both messages are out, no list is pending and no chunk storage is in use.
  EXPECT_EQ(pp.buffer->currentList, nullptr);
  EXPECT_EQ(pp.buffer->chunk.used, 0u);
}

// Malformed formats are internal failures: the work ends after the report.
TEST_F(PrettyPrinter, MalformedFormatsEndTheWork) {
  // The table below keeps pointers into these strings, so they are completed first. Thirty "%d "
  // make 30 arguments and 31 stretches of text, counting the empty one in front: 61 chunks.
  std::string thirtyOne, sixtyOneChunks;
  for (int i = 0; i < 31; ++i) thirtyOne += "%d";
  for (int i = 0; i < 30; ++i) sixtyOneChunks += "%d ";
  const char* const formats[] = {
      "%1$s %s",  // numbered and unnumbered
      "abc%",     // a single % at the end
      "%.3d",     // precision on anything but s
      "%qqs",     // a repeated flag
      "%llld",    // more than two l
      "%wld",     // w with l
      "%1$s %3$s",  // a gap in the argument numbers
      "%1$s %1$s",  // an argument used twice
      "%Z",         // declined by the decoder
      thirtyOne.c_str(),
      sixtyOneChunks.c_str(),
  };
  for (const char* f : formats) {
    SCOPED_TRACE(f);
    testing::internal::CaptureStderr();
    // escapable gives false when the work was ended from inside the call.
    bool completed = escapable([&] { pretty_printer_printf(&pp, f, "a", "b", "c", 1, 2, 3); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed);
    EXPECT_THAT(err, testing::HasSubstr("internal compiler error: in pp_base_format, at RUZODoruzavi/glslang/fe/sl_Pretty_print.cpp:"));
    // The failure can leave a message half formatted in pp, so the printer is rebuilt before the
    // next format.
    pretty_printer_destroy(&pp);
    pretty_printer_init(&pp, nullptr, 0);
    pp.formatDecoder = testDecoder;
  }
  // %H without a location slot in the text.
  uint32_t where = 3;
  testing::internal::CaptureStderr();
  bool completed = escapable([&] { pretty_printer_printf(&pp, "%H", &where); });
  EXPECT_FALSE(completed);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in pp_base_format"));
}

}  // namespace
}  // namespace qmtest
