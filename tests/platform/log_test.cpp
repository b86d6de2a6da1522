// The debug log and the driver's own formatter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dri_fixture.h"
#include "os_test_support.h"
#include "platform/os.h"

namespace {

using ostest::fileExists;
using ostest::kChildPassed;
using ostest::OsDirTest;
using ostest::readFile;
using ostest::runSelf;
using ostest::TempDir;

// ---- the log ---------------------------------------------------------------

class OsLog : public OsDirTest {};

TEST_F(OsLog, SilentWhileTheSwitchIsOff) {
  // Opens the mask fully but leaves the switch alone, so the mask by itself must let nothing
  // through, not even a failed assertion.
  osSetLogLevelMask(0xFFFFFFFF);
  std::string err = qmtest::captureStderr([] {
    osDbgPrint(1, "one %d\n", 1);
    osDbgPrint(0xFFFFFFFF, "all\n");
    osAssert(0, "x", "f.cpp", 1);
  });
  EXPECT_EQ(err, "");
  EXPECT_FALSE(fileExists(logFile()));
}

// A message prints when its level shares a bit with the mask after bit 0 is added. Mask 0
// therefore passes level 1 but not 2, and level 0 never prints because it has no bits.
TEST_F(OsLog, LevelAgainstTheMaskWithBitZeroAlwaysSet) {
  struct Case {
    uint32_t mask, level;
    bool prints;
  } cases[] = {
      {1, 1, true},  {1, 3, true}, {1, 0x80000001, true}, {1, 2, false},
      {2, 2, true},  {0, 1, true}, {0, 2, false},         {1, 0, false},
  };
  for (const auto& c : cases) {
    logOn(c.mask);
    std::string err = qmtest::captureStderr([&] { osDbgPrint(c.level, "m%x\n", c.level); });
    char expect[32];
    // The standard formatter supplies the expected text, so level 1 must read "m1". The driver's
    // own osFormatString would write eight digits, "m00000001".
    snprintf(expect, sizeof expect, "m%x\n", c.level);
    EXPECT_EQ(err, c.prints ? expect : "") << c.mask << " " << c.level;
  }
}

TEST_F(OsLog, LongMessageIsCutToTheLineBuffer) {
  logOn();
  std::string longText(3000, 'q');
  std::string err = qmtest::captureStderr([&] { osDbgPrint(1, "%s", longText.c_str()); });
  // One byte of the line buffer goes to the terminator. The file must receive the same shortened
  // text as stderr.
  EXPECT_EQ(err, std::string(kOsLogLineSize - 1, 'q'));
  EXPECT_EQ(readFile(logFile()), err);
}

TEST_F(OsLog, AssertWritesThreeMessagesAndReturns) {
  logOn();
  std::string err = qmtest::captureStderr([] {
    // The true expression adds nothing to the output. The false one must also return, or the
    // comparison after the capture would not be reached.
    osAssert(1, "fine", "a.cpp", 1);
    osAssert(0, "x > 0", "file.cpp", 12);
  });
  EXPECT_EQ(err, "Assert Failed!\r\nfile.cpp(12)\r\nExpression: x > 0\r\n");
}

TEST_F(OsLog, UnwritableLogFileStillReachesStderr) {
  ASSERT_EQ(mkdir(logFile().c_str(), 0755), 0);  // the file name is taken by a folder
  logOn();
  std::string err = qmtest::captureStderr([] { osDbgPrint(1, "kept\n"); });
  EXPECT_EQ(err, "kept\n");
}

// In a fresh process, whose first message truncates the old file.
TEST(ChildHalf, OsLogFileLogsTwoMessages) {
  // The variable both marks the child run and names its folder. In an ordinary run of the suite it
  // is unset and this half is skipped.
  const char* dir = getenv("QM_OS_LOG_CHILD");
  if (!dir) GTEST_SKIP() << "runs in a child process";
  // The log file name is relative, so changing the folder decides where the file is written.
  ASSERT_EQ(chdir(dir), 0);
  osSetLogSwitch(1);
  osDbgPrint(1, "first %d\n", 1);
  osDbgPrint(1, "second %s\r\n", "two");
  // Reached only after the steps above, which tells the parent that they ran. _exit flushes no
  // stdio buffers, so both messages must already be in the file.
  _exit(kChildPassed);
}

// Whether a message is the first is state of the process, which earlier tests here have used up;
// hence the child.
TEST(OsLogFile, FirstMessageReplacesOldFileThenAppends) {
  TempDir tmp;
  const std::string path = tmp.file(kOsLogFileName);
  ASSERT_EQ(osWriteTextFile(path.c_str(), "old content of an earlier run\n", 0, 0), 1u);
  ASSERT_EQ(runSelf("ChildHalf.OsLogFileLogsTwoMessages", {"QM_OS_LOG_CHILD=" + tmp.path()}),
            kChildPassed);
  EXPECT_EQ(readFile(path), "first 1\nsecond two\r\n");
}

// ---- the formatter ---------------------------------------------------------

template <typename... Args>
std::string fmt(const char* format, Args... args) {
  // The formatter is given no buffer size, so expected texts must fit in 256 bytes. The Z fill
  // makes an absent terminator visible as trailing characters.
  char buf[256];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(osFormatString(buf, format, args...), 0u);
  return buf;
}

TEST(OsFormat, StringForms) {
  // %x writes eight upper-case digits with leading zeros: 48879 is 0xBEEF and becomes 0000BEEF.
  EXPECT_EQ(fmt("%d|%x|%s", -42, 48879, "ab"), "-42|0000BEEF|ab");
  EXPECT_EQ(fmt("0x%x", 255), "0x000000FF");
  EXPECT_EQ(fmt("%x", 0xDEADBEEFu), "DEADBEEF");
  EXPECT_EQ(fmt("%d %d %d", 0, INT_MIN, INT_MAX), "0 -2147483648 2147483647");
  EXPECT_EQ(fmt("%f/%f", 1.5, -0.25), "1.5/-0.25");
  EXPECT_EQ(fmt("%s%s", "", "x"), "x");
  // No flags, widths or length modifiers: the character after % is written.
  EXPECT_EQ(fmt("%5d", 9), "5d");
  // %l writes the l and takes no argument; the d after it is ordinary text. A lone % at the end,
  // as in the next case, is dropped.
  EXPECT_EQ(fmt("%%|%ld"), "%|ld");
  EXPECT_EQ(fmt("100%"), "100");
  EXPECT_EQ(fmt(""), "");
}

TEST(OsFormat, StringFormsThroughArgumentList) {
  // A variadic lambda is the simplest way to get a real va_list for the V form.
  auto viaList = [](char* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    uint32_t status = osFormatStringV(out, format, ap);
    va_end(ap);
    return status;
  };
  char buf[64];
  EXPECT_EQ(viaList(buf, "Error[%d,%d]:%s", 3, -7, "bad"), 0u);
  EXPECT_STREQ(buf, "Error[3,-7]:bad");
}

TEST(OsFormat, NumberWritersAddNoTerminator) {
  struct DecimalCase {
    int32_t v;
    const char* text;
  } decimals[] = {{0, "0"},          {7, "7"},          {10, "10"},
                  {1000000000, "1000000000"},          {-1, "-1"},
                  {INT_MAX, "2147483647"},             {INT_MIN, "-2147483648"}};
  for (const auto& c : decimals) {
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    char* end = osFormatDecimal(c.v, buf);
    EXPECT_EQ(std::string(buf, size_t(end - buf)), c.text);
    // The Z at the returned end shows that the writer put nothing behind its last digit. Callers
    // must add the terminator themselves.
    EXPECT_EQ(*end, 'Z');
  }
  char buf[16];
  memset(buf, 'Z', sizeof buf);
  char* end = osFormatHex(0xA, buf);
  EXPECT_EQ(std::string(buf, size_t(end - buf)), "0000000A");
  EXPECT_EQ(*end, 'Z');
}

TEST(OsFormat, FloatWriter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The limit is 2e9 itself: 1999999872 is the float just below it and still prints. Larger
  // magnitudes, NaN and infinity give LARGE, without a sign even for -2e9. Whole numbers keep one
  // decimal.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {2.0f, "2.0"},        {3.0f, "3.0"},       {0.0f, "0.0"},       {1.5f, "1.5"},
      {1.0625f, "1.0625"},  {0.000001f, "0.000001"},                  {-0.5f, "-0.5"},
      {-0.25f, "-0.25"},    {-3.75f, "-3.75"},   {1999999872.0f, "1999999872.0"},
      {2e9f, "LARGE"},      {-2e9f, "LARGE"},    {3e9f, "LARGE"},     {nan, "LARGE"},
      {INFINITY, "LARGE"},
  };
  for (const auto& c : cases) {
    char buf[32];
    memset(buf, 'Z', sizeof buf);
    char* end = osFormatFloat(buf, c.v);
    EXPECT_EQ(std::string(buf, size_t(end - buf)), c.text) << c.v;
    EXPECT_EQ(*end, 'Z');
  }
}

// Unlike the float writer, this one gives five decimals, ends the string and keeps the sign of
// negative zero.
TEST(OsFormat, FixedWriter) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {2.5f, "2.50000"},   {-0.125f, "-0.12500"}, {-0.0f, "-0.00000"}, {0.0f, "0.00000"},
      {1.5f, "1.50000"},   {123.0f, "123.00000"}, {-7.75f, "-7.75000"},
  };
  for (const auto& c : cases) {
    char buf[32];
    osFormatFixed(buf, c.v);
    EXPECT_STREQ(buf, c.text) << c.v;
  }
  // Out-of-range magnitudes stay bounded and defined.
  for (float v : {3e9f, -1e30f, std::numeric_limits<float>::quiet_NaN(), INFINITY}) {
    char buf[40];
    memset(buf, 'Z', sizeof buf);
    osFormatFixed(buf, v);
    // At most 24 characters and a terminator may be written, so byte 25 must still hold the fill.
    EXPECT_LT(strlen(buf), 25u);
    EXPECT_EQ(buf[25], 'Z');
  }
}

}  // namespace
