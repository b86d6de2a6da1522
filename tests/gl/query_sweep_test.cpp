// The parameter-name table: its category counts, and every name queried on a
// fresh context of each API kind against its initial answer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/enable.h"
#include "gl/query.h"
#include "gl_gen/query_table.h"
#include "gl_gen/query_table_info.h"

namespace {

// Rows flagged as listed are grouped by kind and value count and compared with a fixed histogram.
// The second half walks the described table and the runtime table in step, so index i has to mean
// the same name in both.
TEST(QueryTable, CategoryCountsAndLookup) {
  // (kind, count) -> names of the plain lists.
  std::map<std::pair<std::string, int>, int> lists;
  int listed = 0;
  for (const GLQueryRowInfo& r : kGLQueryRowInfo) {
    if (!r.listed) continue;
    ++listed;
    ++lists[{r.kind, r.count}];
  }
  // The expected counts add up to the 349 asserted below. The other 137 of the 486 rows have
  // listed unset and enter no group, so moving a row between the two changes both checks.
  const std::map<std::pair<std::string, int>, int> expected = {
      {{"cap", 1}, 91},   {{"bool", 1}, 18},  {{"bool", 4}, 1},  {{"int", 1}, 171},
      {{"int", 2}, 3},    {{"int", 4}, 2},    {{"float", 1}, 46}, {{"float", 2}, 6},
      {{"float", 3}, 1},  {{"float", 4}, 1},  {{"norm", 1}, 1},  {{"norm", 2}, 1},
      {{"norm", 3}, 1},   {{"norm", 4}, 6}};
  EXPECT_EQ(lists, expected);
  EXPECT_EQ(listed, 349);
  EXPECT_EQ(kGLQueryRowCount, 486u);

  for (uint32_t i = 0; i < kGLQueryRowCount; ++i) {
    const GLQueryRowInfo& info = kGLQueryRowInfo[i];
    SCOPED_TRACE(info.name);
    EXPECT_EQ(__glQueryRows[i].pname, info.value);
    // Names must rise strictly, which also rules out duplicates. Row 0 has no predecessor, and i -
    // 1 would wrap there because i is unsigned.
    if (i) {
      EXPECT_LT(__glQueryRows[i - 1].pname, __glQueryRows[i].pname);
    }
    EXPECT_EQ(__glFindQueryRow(info.value), &__glQueryRows[i]);
  }
  EXPECT_EQ(__glFindQueryRow(0x0B0A), nullptr);  // between two names
  EXPECT_EQ(__glFindQueryRow(0), nullptr);
  EXPECT_EQ(__glFindQueryRow(0xFFFFFFFFu), nullptr);
}

// Names without a row find none: every 17-bit name, and each row's name with
// one bit above the 16 low ones set.
TEST(QueryTable, NamesWithoutARowFindNone) {
  std::set<uint32_t> names;
  for (const GLQueryRowInfo& r : kGLQueryRowInfo) names.insert(r.value);
  std::vector<uint32_t> wrong;
  for (uint32_t v = 0; v < 0x20000; ++v) {
    const GLQueryRow* row = __glFindQueryRow(v);
    // A known name must find a row carrying that same name; any other value must find null.
    // Testing row->pname as well catches a lookup that lands on a neighbouring row.
    if (names.count(v) ? !row || row->pname != v : row != nullptr) wrong.push_back(v);
  }
  // This relies on every name fitting in 16 bits: one that already had bit 16 set would come back
  // unchanged from the OR, be found, and be reported as wrong.
  for (uint32_t v : names)
    for (uint32_t bit = 16; bit < 32; ++bit)
      if (__glFindQueryRow(v | (1u << bit))) wrong.push_back(v | (1u << bit));
  // The message operands are evaluated only when the expectation fails, so front() is not reached
  // on an empty vector.
  EXPECT_TRUE(wrong.empty()) << "first wrong name 0x" << std::hex << wrong.front();
}

// Splits a comma-separated list into doubles, reading 0x items as base 16 integers and the rest as
// floating point: "0x10,2.5" gives {16, 2.5}. Empty text gives an empty list, and a trailing comma
// adds no value.
std::vector<double> parseInitial(const char* text) {
  std::vector<double> v;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const bool hex = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    v.push_back(hex ? static_cast<double>(std::strtoll(p, &end, 16)) : std::strtod(p, &end));
    // Text that is not a number leaves end at p; without this break the loop would not advance.
    // The 0 pushed for it stays in the result.
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

// The names whose float query a context that refuses legacy names refuses.
bool legacyFloatName(uint32_t pname) {
  switch (pname) {
    case GL_CURRENT_COLOR: case GL_CURRENT_NORMAL: case GL_CURRENT_TEXTURE_COORDS:
    case GL_CURRENT_RASTER_COLOR: case GL_CURRENT_RASTER_TEXTURE_COORDS:
    case GL_CURRENT_RASTER_POSITION: case GL_CURRENT_RASTER_DISTANCE: case GL_CURRENT_FOG_COORD:
    case GL_CURRENT_SECONDARY_COLOR: case GL_CURRENT_RASTER_SECONDARY_COLOR:
      return true;
    default:
      return false;
  }
}

class QuerySweep : public qmtest::EglTest, public ::testing::WithParamInterface<qmtest::EglApi> {
 protected:
  // A context of the API current without surfaces.
  GLContext* makeFresh(qmtest::EglApi api) { return makeCurrent(api); }
};

TEST_P(QuerySweep, EveryNameAnswersItsInitialValue) {
  GLContext* gc = makeFresh(GetParam());
  ASSERT_NE(gc, nullptr);
  auto getError = proc<GLenum (*)()>("glGetError");
  auto getFloatv = proc<void (*)(GLenum, GLfloat*)>("glGetFloatv");
  auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto isEnabled = proc<GLboolean (*)(GLenum)>("glIsEnabled");
  ASSERT_NE(getFloatv, nullptr);
  getError();
  // The module's own compatibility test, as glGetString(GL_EXTENSIONS) shows it.
  auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
  // The operands run in this order on purpose: the string query has to fail before its error is
  // fetched, and that getError() also clears the error so it is not charged to the first row of
  // the sweep.
  const bool legacyRefused =
      gc->apiKind == kGLApiDesktop && getString(GL_EXTENSIONS) == nullptr && getError() != 0;
  constexpr float kSentinel = -12345.0f;
  constexpr GLint kIntSentinel = -12345;

  for (const GLQueryRowInfo& r : kGLQueryRowInfo) {
    SCOPED_TRACE(r.name);
    const std::string initial = r.initial;
    // The element just past a row's values is read back to detect overruns, so 201 slots serve
    // counts up to 200. Both arrays are refilled for each row, which keeps one row's answer from
    // passing as the next one's.
    GLfloat f[201];
    GLint iv[201];
    for (int k = 0; k < 201; ++k) f[k] = kSentinel, iv[k] = kIntSentinel;
    getFloatv(r.value, f);
    // Fetching the error after each getter clears it, so a refusal by the float query cannot be
    // mistaken for one by the integer query.
    const GLenum floatError = getError();
    getIntegerv(r.value, iv);
    const GLenum intError = getError();

    // A GL ES context knows only its own API's names: another API's is an
    // unknown name to every getter (and a capability to glIsEnabled too), and
    // nothing is written.
    if (gc->apiKind != kGLApiDesktop && floatError == GL_INVALID_ENUM) {
      EXPECT_EQ(intError, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(f[0], kSentinel);
      EXPECT_EQ(iv[0], kIntSentinel);
      if (__glFindCapability(r.value) || std::string(r.kind) == "cap") {
        EXPECT_EQ(isEnabled(r.value), GL_FALSE);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << "glIsEnabled answers what glGet refuses";
      }
      continue;
    }
    if (initial == "error") {
      EXPECT_EQ(floatError, GLenum(GL_INVALID_OPERATION));
      EXPECT_EQ(f[0], kSentinel);
      continue;
    }
    // Checked before the legacy branch because those names are refused by the float getter alone;
    // the integer getter still has to answer them.
    EXPECT_EQ(intError, GLenum(GL_NO_ERROR));
    if (legacyRefused && legacyFloatName(r.value)) {
      EXPECT_EQ(floatError, GLenum(GL_INVALID_VALUE));
      EXPECT_EQ(f[0], kSentinel);
      continue;
    }
    EXPECT_EQ(floatError, GLenum(GL_NO_ERROR));
    if (r.count > 0) {
      EXPECT_NE(f[r.count - 1], kSentinel);
      EXPECT_EQ(f[r.count], kSentinel) << "more values than the row's count";
      EXPECT_EQ(iv[r.count], kIntSentinel);
    }
    if (initial == "none") {
      EXPECT_EQ(f[0], kSentinel);
      EXPECT_EQ(iv[0], kIntSentinel);
      continue;
    }
    // A star leaves the value itself open; the error and value-count checks above have already
    // been applied to the row.
    if (initial == "*") continue;
    const std::vector<double> want = parseInitial(r.initial);
    // Fatal, because the loop below indexes want up to r.count.
    ASSERT_EQ(want.size(), static_cast<size_t>(r.count));
    const bool integral = std::string(r.kind) == "int" || std::string(r.kind) == "int64";
    for (int k = 0; k < r.count; ++k) {
      // Integer rows may match as signed or unsigned 32-bit values: an expected 4294967295 is met
      // by iv[k] == -1, and so is an expected -1. Other kinds are compared through the float
      // answer within gtest's rounding tolerance.
      if (integral)
        EXPECT_EQ(static_cast<double>(static_cast<uint32_t>(iv[k])) == want[k] ||
                      static_cast<double>(iv[k]) == want[k],
                  true)
            << "value " << k << " is " << iv[k] << ", expected " << want[k];
      else
        EXPECT_FLOAT_EQ(f[k], static_cast<float>(want[k])) << "value " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ApiKinds, QuerySweep,
                         ::testing::Values(qmtest::EglApi::Compat, qmtest::EglApi::Core32,
                                           qmtest::EglApi::ES1, qmtest::EglApi::ES2,
                                           qmtest::EglApi::ES3));

}  // namespace
