// Histogram and minmax through the GL commands on an in-process context:
// the definition and query errors, the parameter queries, the bins of the
// counting stage, the counter slots and minmax indexes of every base format,
// the reset values, the sinks (glDrawPixels counts and draws nothing), the
// pass-through stages, the resets, the counter wrap, the definition that
// runs out of memory, and a memory-to-memory store with the enables on.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl_gen/entries.h"
#include "pixel/imaging_records.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"

namespace {

// The largest finite float. Minima reset to +kMax and maxima to -kMax, so the first finite value
// measured replaces both.
constexpr float kMax = 3.4028235e38f;

// One device notification in comparable form. The slot tells the four callbacks apart: 99
// histogram defined, 100 histogram reset, 101 minmax defined, 102 minmax reset. Arguments a
// callback does not receive stay 0, so a whole mixed list can be compared in call order.
struct Notice {
  int slot;
  uint32_t target;
  int32_t width;
  uint32_t format, sink;
  bool operator==(const Notice&) const = default;
};
// The recorders below are plain functions with no user pointer, so their results and the malloc
// switch live in globals. SetUp clears them, which keeps one test's records out of the next.
std::vector<Notice> gNotices;
std::vector<SwFragment> gFragments;
bool gMallocFails = false;

void choose(GLContext*, uint32_t, uint32_t) {}
// Points the active functions back at the context's own device slots, which hold the recorders
// SetUp stores.
void freeResources(GLContext* gc, uint32_t) { gc->deviceFunctions = gc->deviceTable.slots; }
// Returning 0 declines the draw, so glDrawPixels falls back to the software path, where the
// histogram and minmax stages run and storeFragment sees the result.
uint32_t declineDraw(GLContext*, int32_t, int32_t, uint32_t, uint32_t, const void*) { return 0; }
void storeFragment(GLContext*, const SwDrawColorAccessor*, const SwFragment* f) {
  gFragments.push_back(*f);
}
void histogramChanged(GLContext*, uint32_t target, int32_t width, uint32_t format, uint32_t sink) {
  gNotices.push_back({99, target, width, format, sink});
}
void resetHistogram(GLContext*, uint32_t target) { gNotices.push_back({100, target, 0, 0, 0}); }
void minmaxChanged(GLContext*, uint32_t target, uint32_t format, uint32_t sink) {
  gNotices.push_back({101, target, 0, format, sink});
}
void resetMinmax(GLContext*) { gNotices.push_back({102, 0, 0, 0, 0}); }
// Lets a test make allocations fail for a single command. Otherwise it forwards to the counting
// allocator, so the live-block check in TearDown still covers the memory.
void* failingMalloc(void* p, size_t n) {
  return gMallocFails ? nullptr : qmctx::countedMalloc(p, n);
}

// Fixture with a current desktop context whose device hooks record notifications and whose
// software path records fragments. Tests call the GL entry points directly, then compare
// read-backs, gNotices, gFragments and the error code.
class HistogramMinmax : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    DriConfig c{};
    c.rgbMode = 1;
    c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
    config_ = c;
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    // The context borrows the fixture's drawable for both drawing and reading, so TearDown
    // detaches it before the context is destroyed.
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    // GL ignores glDrawPixels while the raster position is invalid, and then nothing would be
    // counted.
    gc->state.raster.positionValid = 1;
    GLDeviceTable& t = gc->deviceTable;
    __glDeviceStore<kDevChoosePixelPath>(t, &choose);
    __glDeviceStore<kDevFreePixelPathResources>(t, &freeResources);
    __glDeviceStore<kDevDrawPixels>(t, &declineDraw);
    __glDeviceStore<kDevHistogramChanged>(t, &histogramChanged);
    __glDeviceStore<kDevResetHistogram>(t, &resetHistogram);
    __glDeviceStore<kDevMinmaxChanged>(t, &minmaxChanged);
    __glDeviceStore<kDevResetMinmax>(t, &resetMinmax);
    gc->swRaster.storeFragment = storeFragment;
    // Replaced after the context exists, so the allocations made while creating it do not pass
    // through the switch.
    gc->imports.malloc = failingMalloc;
    gMallocFails = false;
    gNotices.clear();
    gFragments.clear();
    gc->errorCode = 0;
  }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp has failed, and gc is null in that case.
    if (gc) {
      gc->drawDrawable = gc->readDrawable = nullptr;
      __glDestroyContext(gc);
    }
    // Checked after the context is gone: counters and objects made by a test must have been
    // released with it.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Returns the pending error and clears it, as glGetError would, but straight from the context.
  // That also works inside glBegin/glEnd, where glGetError is itself an error.
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Draws a row of RGBA float pixels.
  void drawRGBA(const std::vector<float>& rgba) {
    __glim_DrawPixels(GLsizei(rgba.size() / 4), 1, GL_RGBA, GL_FLOAT, rgba.data());
  }
  void drawLuminance(const std::vector<float>& l) {
    __glim_DrawPixels(GLsizei(l.size()), 1, GL_LUMINANCE, GL_FLOAT, l.data());
  }
  // The counters through glGetHistogram, as many as `n`.
  std::vector<GLuint> counts(GLenum format, size_t n, GLboolean reset = GL_FALSE) {
    // Four guard words follow the expected counters. A read-back that writes more than n values
    // changes a guard, and one that writes nothing leaves 0xEEEEEEEE in the result, which then
    // fails the caller's comparison.
    std::vector<GLuint> out(n + 4, 0xEEEEEEEEu);
    __glim_GetHistogram(GL_HISTOGRAM, reset, format, GL_UNSIGNED_INT, out.data());
    for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEEEEEEEEu) << "written past " << i;
    out.resize(n);
    return out;
  }
  std::vector<GLfloat> minmax(GLenum format, size_t n, GLboolean reset = GL_FALSE) {
    // Here n covers minima and maxima together, so an RGBA query passes 8: four minima, then four
    // maxima. The float at index n is a guard against writing too far.
    std::vector<GLfloat> out(n + 2, -7.0f);
    __glim_GetMinmax(GL_MINMAX, reset, format, GL_FLOAT, out.data());
    EXPECT_EQ(out[n], -7.0f);
    out.resize(n);
    return out;
  }
  GLint histogramParam(GLenum target, GLenum pname) {
    // The starting value -5 matches none of the values the tests expect, so a query that writes
    // nothing shows up.
    GLint v = -5;
    __glim_GetHistogramParameteriv(target, pname, &v);
    return v;
  }
  uint32_t pixelDirty() const { return gc->state.accumulatedDirty.words[kGLDirtyPixel]; }

  DriConfig config_{};
  qmctx::TestDrawable drawable_{16, 16};
  GLContext* gc = nullptr;
};

// ---- definition and argument errors ----

struct ErrorCase {
  // The actions are captureless lambdas, which convert to plain function pointers. An error of 0
  // means that the command must succeed.
  const char* what;
  void (*act)();
  GLenum error;
};

TEST_F(HistogramMinmax, ArgumentErrors) {
  // The cases run in order on one context, so the state left by one is what the next one sees.
  // Where a target, width and format are all wrong, the expected enum error shows that the width
  // is not what gets reported.
  const ErrorCase cases[] = {
      {"RGBA histogram of 8192 bins", [] { __glim_Histogram(GL_HISTOGRAM, 8192, GL_RGBA, 0); }, 0},
      {"width 0", [] { __glim_Histogram(GL_HISTOGRAM, 0, GL_RGBA, 0); }, 0},
      {"proxy of 16384 RGBA bins", [] { __glim_Histogram(GL_PROXY_HISTOGRAM, 16384, GL_RGBA, 0); }, 0},
      {"RGBA histogram of 16384 bins",
       [] { __glim_Histogram(GL_HISTOGRAM, 16384, GL_RGBA, 0); }, GL_TABLE_TOO_LARGE},
      {"GL_INTENSITY8", [] { __glim_Histogram(GL_HISTOGRAM, 8, GL_INTENSITY8, 0); }, GL_INVALID_ENUM},
      {"0x804E", [] { __glim_Histogram(GL_HISTOGRAM, 8, 0x804E, 0); }, GL_INVALID_ENUM},
      {"target GL_MINMAX", [] { __glim_Histogram(GL_MINMAX, 8, GL_RGBA, 0); }, GL_INVALID_ENUM},
      {"width 100", [] { __glim_Histogram(GL_HISTOGRAM, 100, GL_RGBA, 0); }, GL_INVALID_VALUE},
      {"width -2", [] { __glim_Histogram(GL_HISTOGRAM, -2, GL_RGBA, 0); }, GL_INVALID_VALUE},
      {"target before format", [] { __glim_Histogram(GL_TEXTURE_2D, 100, GL_INTENSITY, 0); },
       GL_INVALID_ENUM},
      {"reset of the proxy", [] { __glim_ResetHistogram(GL_PROXY_HISTOGRAM); }, GL_INVALID_ENUM},
      {"read-back of the proxy",
       [] {
         // The histogram has no bins by now and the target is refused as well, so the small local
         // buffer is enough.
         GLuint v[4];
         __glim_GetHistogram(GL_PROXY_HISTOGRAM, 0, GL_RGBA, GL_UNSIGNED_INT, v);
       },
       GL_INVALID_ENUM},
      {"read-back as colour indices",
       [] {
         GLuint v[4];
         __glim_GetHistogram(GL_HISTOGRAM, 0, GL_COLOR_INDEX, GL_UNSIGNED_INT, v);
       },
       GL_INVALID_ENUM},
      {"read-back of GL_RGBA as 5_6_5",
       [] {
         // A 5_6_5 element packs three components while GL_RGBA has four. Both enums are valid by
         // themselves, so the mismatch is an invalid operation and not an invalid enum.
         GLushort v[4];
         __glim_GetMinmax(GL_MINMAX, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, v);
       },
       GL_INVALID_OPERATION},
      {"read-back of GL_RGB as 4_4_4_4",
       [] {
         // The opposite mismatch: 4_4_4_4 packs four components and GL_RGB supplies three.
         GLushort v[4];
         __glim_GetHistogram(GL_HISTOGRAM, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, v);
       },
       GL_INVALID_OPERATION},
      {"read-back as GL_BITMAP",
       [] {
         GLubyte v[4];
         __glim_GetMinmax(GL_MINMAX, 0, GL_RGBA, GL_BITMAP, v);
       },
       GL_INVALID_ENUM},
      {"minmax of GL_INTENSITY", [] { __glim_Minmax(GL_MINMAX, GL_INTENSITY, 0); }, GL_INVALID_ENUM},
      {"minmax of the histogram target", [] { __glim_Minmax(GL_HISTOGRAM, GL_RGBA, 0); },
       GL_INVALID_ENUM},
      {"reset of the histogram as minmax", [] { __glim_ResetMinmax(GL_HISTOGRAM); }, GL_INVALID_ENUM},
      {"minmax parameter of the histogram",
       [] {
         GLint v;
         __glim_GetMinmaxParameteriv(GL_HISTOGRAM, GL_MINMAX_FORMAT, &v);
       },
       GL_INVALID_ENUM},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(error(), c.error);
  }
  // The table too large emptied the histogram; the proxy is empty too.
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
  // A proxy definition that is too large raises no error. The application learns of it from the
  // width, which reads 0 after the request for 16384 bins.
  EXPECT_EQ(histogramParam(GL_PROXY_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
}

TEST_F(HistogramMinmax, EveryCommandRefusesInsideBeginEnd) {
  // The state is set directly, so no primitive is opened. The commands just have to see that they
  // are between glBegin and glEnd.
  gc->beginEndState = kGLInsideBeginEnd;
  GLint iv = -5;
  GLfloat fv[8] = {};
  void (*const calls[])(GLint*, GLfloat*) = {
      [](GLint*, GLfloat*) { __glim_Histogram(GL_HISTOGRAM, 8, GL_RGBA, 0); },
      [](GLint*, GLfloat*) { __glim_ResetHistogram(GL_HISTOGRAM); },
      [](GLint*, GLfloat* f) { __glim_GetHistogram(GL_HISTOGRAM, 0, GL_RGBA, GL_FLOAT, f); },
      [](GLint* i, GLfloat*) { __glim_GetHistogramParameteriv(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH, i); },
      [](GLint*, GLfloat* f) { __glim_GetHistogramParameterfv(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH, f); },
      [](GLint*, GLfloat*) { __glim_Minmax(GL_MINMAX, GL_RGB, 0); },
      [](GLint*, GLfloat*) { __glim_ResetMinmax(GL_MINMAX); },
      [](GLint*, GLfloat* f) { __glim_GetMinmax(GL_MINMAX, 0, GL_RGBA, GL_FLOAT, f); },
      [](GLint* i, GLfloat*) { __glim_GetMinmaxParameteriv(GL_MINMAX, GL_MINMAX_SINK, i); },
      [](GLint*, GLfloat* f) { __glim_GetMinmaxParameterfv(GL_MINMAX, GL_MINMAX_SINK, f); },
  };
  for (auto call : calls) {
    call(&iv, fv);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  }
  // The output variables still hold their starting values, so the refused queries wrote nothing to
  // the client.
  EXPECT_EQ(iv, -5);
  for (float f : fv) EXPECT_EQ(f, 0.0f);
  // Cleared before the next query, which would otherwise be refused too. The width of 0 then shows
  // that the refused definition had no effect, and the empty notice list that the device heard
  // nothing.
  gc->beginEndState = 0;
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
  EXPECT_TRUE(gNotices.empty());
}

// ---- parameter queries ----

TEST_F(HistogramMinmax, ParameterQueriesGiveTheDefinition) {
  // A fresh context: empty histogram in GL_RGBA, minmax in GL_RGBA.
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_HISTOGRAM_FORMAT), GL_RGBA);
  // Real and proxy histograms get different widths, formats and sinks, so a query that looked at
  // the wrong record would return a wrong value.
  __glim_Histogram(GL_HISTOGRAM, 16, GL_LUMINANCE8_ALPHA8, GL_TRUE);
  __glim_Histogram(GL_PROXY_HISTOGRAM, 64, GL_RGB5, GL_FALSE);
  struct Case {
    GLenum target, pname;
    GLint value;
  };
  // The format query returns the sized format as given, not its base format. A component present
  // in the base format reports 32 bits and an absent one 0, so luminance-alpha has sizes for
  // luminance and alpha and none for red, green or blue.
  const Case cases[] = {
      {GL_HISTOGRAM, GL_HISTOGRAM_WIDTH, 16},
      {GL_HISTOGRAM, GL_HISTOGRAM_FORMAT, GL_LUMINANCE8_ALPHA8},
      {GL_HISTOGRAM, GL_HISTOGRAM_RED_SIZE, 0},
      {GL_HISTOGRAM, GL_HISTOGRAM_GREEN_SIZE, 0},
      {GL_HISTOGRAM, GL_HISTOGRAM_BLUE_SIZE, 0},
      {GL_HISTOGRAM, GL_HISTOGRAM_ALPHA_SIZE, 32},
      {GL_HISTOGRAM, GL_HISTOGRAM_LUMINANCE_SIZE, 32},
      {GL_HISTOGRAM, GL_HISTOGRAM_SINK, 1},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_WIDTH, 64},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_FORMAT, GL_RGB5},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_RED_SIZE, 32},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_BLUE_SIZE, 32},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_ALPHA_SIZE, 0},
      {GL_PROXY_HISTOGRAM, GL_HISTOGRAM_SINK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.pname);
    EXPECT_EQ(histogramParam(c.target, c.pname), c.value);
    GLfloat f = -5.0f;
    __glim_GetHistogramParameterfv(c.target, c.pname, &f);
    EXPECT_EQ(f, GLfloat(c.value));
    EXPECT_EQ(error(), 0u);
  }
  // The proxy never holds counters.
  EXPECT_EQ(gc->pixel.imaging.histograms[1].counters, nullptr);

  // A pname outside the table writes 0.
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_MINMAX_FORMAT), 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  GLfloat f = -5.0f;
  __glim_GetHistogramParameterfv(GL_HISTOGRAM, GL_TEXTURE_WIDTH, &f);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));

  GLint v = -5;
  __glim_GetMinmaxParameteriv(GL_MINMAX, GL_MINMAX_FORMAT, &v);
  EXPECT_EQ(v, GL_RGBA);
  __glim_Minmax(GL_MINMAX, GL_LUMINANCE12, GL_TRUE);
  __glim_GetMinmaxParameteriv(GL_MINMAX, GL_MINMAX_FORMAT, &v);
  EXPECT_EQ(v, GL_LUMINANCE12);
  __glim_GetMinmaxParameterfv(GL_MINMAX, GL_MINMAX_SINK, &f);
  EXPECT_EQ(f, 1.0f);
  // Unlike the histogram query, which writes 0 for a bad pname, the minmax query leaves the
  // client's variable alone. It is preset again to make that visible.
  v = -5;
  __glim_GetMinmaxParameteriv(GL_MINMAX, GL_HISTOGRAM_WIDTH, &v);
  EXPECT_EQ(v, -5);  // nothing written
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

// ---- the counting stage ----

TEST_F(HistogramMinmax, ValuesLandInTheirBins) {
  struct Case {
    GLsizei width;
    float value;
    int bin;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A value is clamped to 0..1, multiplied by width - 1 and rounded to the nearest bin. With four
  // bins, 0.16 gives 0.48 and lands in bin 0, 0.17 gives 0.51 and lands in bin 1, and 0.5 gives
  // 1.5 and lands in bin 2. With one bin the factor is 0, so any value falls in bin 0. Infinities
  // go to the end bins and NaN to bin 0.
  const Case cases[] = {
      {2, 0.49f, 0}, {2, 0.51f, 1}, {2, 2.0f, 1},  {2, -1.0f, 0},
      {4, 0.16f, 0}, {4, 0.17f, 1}, {4, 0.5f, 2},  {4, 1.0f, 3},
      {8, 1e10f, 7}, {8, inf, 7},   {8, -inf, 0},  {8, std::nanf(""), 0},
      {1, 0.75f, 0}, {1, 5.0f, 0},
  };
  // The enable is independent of the definition, so it is set once and survives the redefinitions
  // in the loop.
  __glexec_Enable(GL_HISTOGRAM);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << c.value);
    __glim_Histogram(GL_HISTOGRAM, c.width, GL_LUMINANCE, GL_FALSE);
    drawLuminance({c.value});
    // A new definition starts with zeroed counters, so exactly one bin may hold a count even
    // though earlier cases have drawn pixels too.
    std::vector<GLuint> expected(size_t(c.width), 0);
    expected[size_t(c.bin)] = 1;
    EXPECT_EQ(counts(GL_LUMINANCE, size_t(c.width)), expected);
    EXPECT_EQ(error(), 0u);
  }
  // The histogram only counts while enabled.
  __glim_Histogram(GL_HISTOGRAM, 2, GL_LUMINANCE, GL_FALSE);
  __glexec_Disable(GL_HISTOGRAM);
  drawLuminance({0.0f, 1.0f});
  EXPECT_EQ(counts(GL_LUMINANCE, 2), (std::vector<GLuint>{0, 0}));
}

// Sources of fewer components reach the histogram as RGBA pixels: absent
// colour components 0, absent alpha 1, luminance in R, G and B.
TEST_F(HistogramMinmax, SourcesOfFewerComponentsAreCountedAsRGBA) {
  struct Case {
    GLenum format;
    std::vector<GLubyte> pixels;  // three pixels
    std::vector<GLuint> counts;   // bin 0 R G B A, bin 1 R G B A
  };
  // Take the GL_GREEN row with 255, 0, 255. Red and blue are absent and count as 0 three times,
  // green falls once in bin 0 and twice in bin 1, and alpha counts as 1 three times. Bin 0 is
  // therefore 3, 1, 3, 0 and bin 1 is 0, 2, 0, 3.
  const Case cases[] = {
      {GL_LUMINANCE, {0, 255, 255}, {1, 1, 1, 0, 2, 2, 2, 3}},
      {GL_LUMINANCE_ALPHA, {255, 0, 0, 0, 255, 255}, {1, 1, 1, 2, 2, 2, 2, 1}},
      {GL_ALPHA, {0, 0, 255}, {3, 3, 3, 2, 0, 0, 0, 1}},
      {GL_GREEN, {255, 0, 255}, {3, 1, 3, 0, 0, 2, 0, 3}},
      {GL_BGR, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {2, 2, 2, 0, 1, 1, 1, 3}},
  };
  __glexec_Enable(GL_HISTOGRAM);
  // The sources are tightly packed rows of 3, 6 or 9 bytes, not padded to the default alignment of
  // 4.
  __glexec_PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    __glim_Histogram(GL_HISTOGRAM, 2, GL_RGBA, GL_FALSE);
    __glim_DrawPixels(3, 1, c.format, GL_UNSIGNED_BYTE, c.pixels.data());
    EXPECT_EQ(counts(GL_RGBA, 8), c.counts);
    EXPECT_EQ(error(), 0u);
  }
}

// Each base format counts its components into its slots, and minmax keeps
// its minima and maxima at their indexes.
TEST_F(HistogramMinmax, EveryBaseFormatCountsAndMeasuresItsComponents) {
  // Describes how a format lays out its counters: n slots per bin, each fed by the RGBA component
  // in channel. Luminance takes its value from red.
  struct Case {
    GLenum internal, base;
    int n;
    int channel[4];  // RGBA component of each slot
  };
  // Definitions take the sized internal format, while read-backs take the base format, so a row
  // carries both.
  const Case cases[] = {
      {GL_ALPHA8, GL_ALPHA, 1, {3}},
      {GL_LUMINANCE, GL_LUMINANCE, 1, {0}},
      {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE_ALPHA, 2, {0, 3}},
      {GL_R3_G3_B2, GL_RGB, 3, {0, 1, 2}},
      {GL_RGBA16, GL_RGBA, 4, {0, 1, 2, 3}},
  };
  // Two pixels; the first has R, G, B, A in bins 0, 1, 2, 3 of four.
  const std::vector<float> pixels = {0.0f, 0.34f, 0.67f, 1.0f, 0.5f, 0.25f, -0.5f, 0.75f};
  __glexec_Enable(GL_HISTOGRAM);
  __glexec_Enable(GL_MINMAX);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.internal);
    __glim_Histogram(GL_HISTOGRAM, 4, c.internal, GL_FALSE);
    __glim_Minmax(GL_MINMAX, c.internal, GL_FALSE);
    drawRGBA(pixels);
    // Counters are interleaved by bin: slot k of bin b is at b * n + k. For GL_RGB the two green
    // values 0.34 and 0.25 both fall in bin 1, so element 1 * 3 + 1 = 4 must be 2.
    std::vector<GLuint> expected(size_t(4 * c.n), 0);
    std::vector<GLfloat> lows(size_t(c.n)), highs(size_t(c.n));
    for (int k = 0; k < c.n; ++k) {
      const int ch = c.channel[k];
      for (int p = 0; p < 2; ++p) {
        const float v = pixels[size_t(4 * p + ch)];
        // The same rounding as the counting stage, for four bins. The value -0.5 gives int(-1.0) =
        // -1, which the next line clamps to bin 0.
        const int bin = int(v * 3.0f + 0.5f);
        ++expected[size_t((bin < 0 ? 0 : bin) * c.n + k)];
      }
      // Minmax does not clamp as the bins do: the blue minimum is expected to stay at -0.5. Index
      // 4 + ch is the same component of the second pixel.
      lows[size_t(k)] = std::fmin(pixels[size_t(ch)], pixels[size_t(4 + ch)]);
      highs[size_t(k)] = std::fmax(pixels[size_t(ch)], pixels[size_t(4 + ch)]);
    }
    EXPECT_EQ(counts(c.base, expected.size()), expected);
    // The read-back returns all minima first and then all maxima, so the expected halves are
    // joined in that order.
    std::vector<GLfloat> both = lows;
    both.insert(both.end(), highs.begin(), highs.end());
    EXPECT_EQ(minmax(c.base, both.size()), both);
    EXPECT_EQ(error(), 0u);
  }
}

// Counts reach the client as plain numbers in every type; minmax values
// are converted as colours.
TEST_F(HistogramMinmax, ReadBacksConvertToTheRequestedType) {
  __glexec_Enable(GL_HISTOGRAM);
  __glexec_Enable(GL_MINMAX);
  __glim_Histogram(GL_HISTOGRAM, 2, GL_LUMINANCE, GL_FALSE);
  __glim_Minmax(GL_MINMAX, GL_RGB, GL_FALSE);
  // With two bins 0.25 rounds down to bin 0, so the five pixels give the counts 4 and 1 that the
  // read-backs below convert.
  drawLuminance({0.0f, 0.0f, 0.25f, 1.0f, 0.0f});
  GLfloat f[3] = {-1, -1, -1};
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_LUMINANCE, GL_FLOAT, f);
  EXPECT_EQ(std::vector<GLfloat>(f, f + 3), (std::vector<GLfloat>{4, 1, -1}));
  GLubyte b[3] = {99, 99, 99};
  // A count of 4 arrives as the byte 4. Treated as a colour, it would have been clamped to 1 and
  // scaled to 255.
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_LUMINANCE, GL_UNSIGNED_BYTE, b);
  EXPECT_EQ(std::vector<GLubyte>(b, b + 3), (std::vector<GLubyte>{4, 1, 99}));
  GLshort s[9] = {99, 99, 99, 99, 99, 99, 99, 99, 99};
  // A luminance histogram read as GL_RGBA gives four values per bin. The count is repeated in red,
  // green and blue, and alpha, which was not counted, reads 1: 4, 4, 4, 1 for bin 0 and 1, 1, 1, 1
  // for bin 1.
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_RGBA, GL_SHORT, s);
  EXPECT_EQ(std::vector<GLshort>(s, s + 9), (std::vector<GLshort>{4, 4, 4, 1, 1, 1, 1, 1, 99}));
  // Half floats (with their extension) hold the counts; a packed type
  // writes its own element size.
  constexpr uint32_t kHalfFloatPixelRow = 37;
  // The extension switch is not tied to this context, so its state is saved here and put back
  // after the read-backs to keep later tests unaffected.
  const bool halfFloatWas = __glExtensionEnabled(kExtTableDesktop, kHalfFloatPixelRow);
  GLushort h[3] = {99, 99, 99};
  // With the extension off the type is unknown to the command, so the same call must fail before
  // it may succeed.
  __glSetExtensionEnabled(kExtTableDesktop, kHalfFloatPixelRow, false);
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_LUMINANCE, GL_HALF_FLOAT, h);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glSetExtensionEnabled(kExtTableDesktop, kHalfFloatPixelRow, true);
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_LUMINANCE, GL_HALF_FLOAT, h);
  __glSetExtensionEnabled(kExtTableDesktop, kHalfFloatPixelRow, halfFloatWas);
  // 0x4400 is 4.0 as a half float (exponent 17 - 15 = 2) and 0x3C00 is 1.0, so these are the
  // counts 4 and 1 again.
  EXPECT_EQ(std::vector<GLushort>(h, h + 3), (std::vector<GLushort>{0x4400, 0x3C00, 99}));
  GLushort p[3] = {99, 99, 99};
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, p);
  // Two bins take one 16-bit element apiece, so the third must be untouched.
  EXPECT_EQ(p[2], 99);
  GLubyte m[7] = {99, 99, 99, 99, 99, 99, 99};
  __glim_GetMinmax(GL_MINMAX, GL_FALSE, GL_RGB, GL_UNSIGNED_BYTE, m);
  // Minmax results do convert as colours: the minimum 0.0 becomes byte 0 and the maximum 1.0
  // becomes 255, once for each of red, green and blue.
  EXPECT_EQ(std::vector<GLubyte>(m, m + 7), (std::vector<GLubyte>{0, 0, 0, 255, 255, 255, 99}));
  EXPECT_EQ(error(), 0u);
}

// ---- minmax reset values ----

TEST_F(HistogramMinmax, MinmaxStartsAtTheResetValues) {
  // Before any glMinmax or glResetMinmax.
  EXPECT_EQ(minmax(GL_RGBA, 8), (std::vector<GLfloat>{kMax, kMax, kMax, kMax, -kMax, -kMax, -kMax, -kMax}));
  // Redefining minmax also sets the reset values, now with two minima and two maxima for the two
  // components of the new format.
  __glim_Minmax(GL_MINMAX, GL_LUMINANCE_ALPHA, GL_FALSE);
  EXPECT_EQ(minmax(GL_LUMINANCE_ALPHA, 4), (std::vector<GLfloat>{kMax, kMax, -kMax, -kMax}));
  EXPECT_EQ(error(), 0u);
  // The first pixel after a reset sets both the minimum and the maximum.
  __glexec_Enable(GL_MINMAX);
  __glim_Minmax(GL_MINMAX, GL_LUMINANCE, GL_FALSE);
  drawLuminance({0.25f});
  EXPECT_EQ(minmax(GL_LUMINANCE, 2), (std::vector<GLfloat>{0.25f, 0.25f}));
}

// ---- sinks and pass-through ----

TEST_F(HistogramMinmax, SinksCountAndDrawNothing) {
  // One pixel is all 0 and the other all 1, so with two bins every component adds one count to
  // each bin.
  const std::vector<float> pixels = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  __glexec_Enable(GL_HISTOGRAM);
  __glexec_Enable(GL_MINMAX);
  __glim_Minmax(GL_MINMAX, GL_RGBA, GL_FALSE);

  // The histogram sink: counted, nothing drawn, minmax not reached.
  __glim_Histogram(GL_HISTOGRAM, 2, GL_RGBA, GL_TRUE);
  drawRGBA(pixels);
  EXPECT_TRUE(gFragments.empty());
  EXPECT_EQ(counts(GL_RGBA, 8), (std::vector<GLuint>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(minmax(GL_RGBA, 8), (std::vector<GLfloat>{kMax, kMax, kMax, kMax, -kMax, -kMax, -kMax, -kMax}));

  // Counting on: the pixels pass on unchanged; the minmax sink then ends them.
  __glim_Histogram(GL_HISTOGRAM, 2, GL_RGBA, GL_FALSE);
  // Both commands redefine their stage and so clear its results, which is why the counts below are
  // 1 again and not 2.
  __glim_Minmax(GL_MINMAX, GL_RGBA, GL_TRUE);
  drawRGBA(pixels);
  EXPECT_TRUE(gFragments.empty());
  EXPECT_EQ(counts(GL_RGBA, 8), (std::vector<GLuint>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(minmax(GL_RGBA, 8), (std::vector<GLfloat>{0, 0, 0, 0, 1, 1, 1, 1}));

  // Neither a sink: both measured and the pixels drawn as they came.
  __glim_Minmax(GL_MINMAX, GL_RGB, GL_FALSE);
  const std::vector<float> colours = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f};
  drawRGBA(colours);
  ASSERT_EQ(gFragments.size(), 2u);
  for (size_t p = 0; p < 2; ++p)
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(gFragments[p].color[k], colours[4 * p + k]);
  // The histogram was not redefined, so these counts add to the eight ones from the previous draw.
  // Red 0.25 and 1.0 add one to each bin, as do green 0.5 and 0.0, since 0.5 rounds up to bin 1.
  // Blue and alpha are 0.5 or more in both pixels and add two to bin 1, giving 3 there.
  EXPECT_EQ(counts(GL_RGBA, 8), (std::vector<GLuint>{2, 2, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(minmax(GL_RGB, 6), (std::vector<GLfloat>{0.25f, 0.0f, 0.5f, 1.0f, 0.5f, 0.75f}));
  EXPECT_EQ(error(), 0u);
}

// An enabled histogram of width 0 adds nothing: the pixels are drawn and
// nothing is counted or read back.
TEST_F(HistogramMinmax, AnEmptyHistogramIsLeftOut) {
  __glexec_Enable(GL_HISTOGRAM);
  // The sink flag is set on purpose: if the empty histogram still took part, it would swallow the
  // pixels and the fragment list would be empty.
  __glim_Histogram(GL_HISTOGRAM, 0, GL_RGBA, GL_TRUE);
  drawLuminance({0.5f, 0.25f, 1.0f});
  ASSERT_EQ(gFragments.size(), 3u);
  // The luminance is drawn as RGBA: L, L, L and alpha 1.
  const float l[3] = {0.5f, 0.25f, 1.0f};
  for (size_t p = 0; p < 3; ++p)
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(gFragments[p].color[k], k < 3 ? l[p] : 1.0f);
  GLuint out[4] = {7, 7, 7, 7};
  // No bins means no values to return, so even a read-back with reset leaves the client's buffer
  // as it was and raises no error.
  __glim_GetHistogram(GL_HISTOGRAM, GL_TRUE, GL_RGBA, GL_UNSIGNED_INT, out);
  for (GLuint v : out) EXPECT_EQ(v, 7u);
  EXPECT_EQ(error(), 0u);
}

// ---- resets, wrap, notifications ----

TEST_F(HistogramMinmax, ResetsClearAndNotify) {
  __glexec_Enable(GL_HISTOGRAM);
  __glexec_Enable(GL_MINMAX);
  __glim_Histogram(GL_HISTOGRAM, 2, GL_LUMINANCE, GL_TRUE);
  __glim_Minmax(GL_MINMAX, GL_ALPHA, GL_FALSE);
  EXPECT_EQ(gNotices, (std::vector<Notice>{{99, GL_HISTOGRAM, 2, GL_LUMINANCE, 1},
                                           {101, GL_MINMAX, 0, GL_ALPHA, 0}}));
  EXPECT_EQ(pixelDirty() & (kGLDirtyHistogram | kGLDirtyMinmax), kGLDirtyHistogram | kGLDirtyMinmax);
  // The summary word must flag the pixel group too, next to the bits in the pixel word itself.
  EXPECT_NE(gc->state.accumulatedDirty.words[kGLDirtySummaryWord] & kGLSummaryPixel, 0u);
  gNotices.clear();

  drawLuminance({0.0f, 1.0f, 1.0f});
  // The reset applies after the counters have been copied out, so this read still returns the old
  // counts and the following one sees zeros.
  EXPECT_EQ(counts(GL_LUMINANCE, 2, GL_TRUE), (std::vector<GLuint>{1, 2}));
  EXPECT_EQ(counts(GL_LUMINANCE, 2), (std::vector<GLuint>{0, 0}));  // the read reset them

  // The sink ended the pixels before minmax; measure with counting only.
  __glim_Histogram(GL_HISTOGRAM, 2, GL_LUMINANCE, GL_FALSE);
  drawLuminance({0.0f, 1.0f});
  gNotices.clear();
  // The definitions above have left bits here. With the word cleared, the exact comparison below
  // shows what glResetHistogram alone marks.
  gc->state.accumulatedDirty.words[kGLDirtyPixel] = 0;
  __glim_ResetHistogram(GL_HISTOGRAM);
  // The software draw below takes in the accumulated words.
  EXPECT_EQ(pixelDirty(), kGLDirtyHistogram);
  EXPECT_EQ(counts(GL_LUMINANCE, 2), (std::vector<GLuint>{0, 0}));
  // The minmax format is GL_ALPHA and luminance pixels have an alpha of 1, so minimum and maximum
  // are both 1 whatever the luminance was.
  EXPECT_EQ(minmax(GL_ALPHA, 2, GL_TRUE), (std::vector<GLfloat>{1.0f, 1.0f}));
  EXPECT_EQ(minmax(GL_ALPHA, 2), (std::vector<GLfloat>{kMax, -kMax}));
  drawLuminance({0.0f});
  __glim_ResetMinmax(GL_MINMAX);
  EXPECT_EQ(minmax(GL_ALPHA, 2), (std::vector<GLfloat>{kMax, -kMax}));
  // Just the two reset commands appear. The minmax read-back with reset also restored the reset
  // values since the list was cleared, yet it sent no notice.
  EXPECT_EQ(gNotices, (std::vector<Notice>{{100, GL_HISTOGRAM, 0, 0, 0}, {102, 0, 0, 0, 0}}));
  // The draw before glResetMinmax consumed the histogram bit, leaving the minmax bit alone.
  EXPECT_EQ(pixelDirty(), kGLDirtyMinmax);
  EXPECT_EQ(error(), 0u);

  // A proxy definition and a definition of width 0 notify nothing.
  gNotices.clear();
  __glim_Histogram(GL_PROXY_HISTOGRAM, 4, GL_RGBA, GL_FALSE);
  __glim_Histogram(GL_HISTOGRAM, 0, GL_RGBA, GL_FALSE);
  EXPECT_TRUE(gNotices.empty());
}

TEST_F(HistogramMinmax, CountersWrapAround) {
  __glexec_Enable(GL_HISTOGRAM);
  __glim_Histogram(GL_HISTOGRAM, 2, GL_LUMINANCE, GL_FALSE);
  // The counter of bin 1 is preset to the largest 32-bit value, so a single further count takes it
  // to 0. Counters wrap modulo 2^32 and do not saturate.
  gc->pixel.imaging.histograms[0].counters[1] = 0xFFFFFFFFu;
  drawLuminance({1.0f, 0.0f});
  EXPECT_EQ(counts(GL_LUMINANCE, 2), (std::vector<GLuint>{1, 0}));
}

// ---- allocation failure ----

TEST_F(HistogramMinmax, AFailedDefinitionKeepsThePreviousHistogram) {
  __glexec_Enable(GL_HISTOGRAM);
  __glim_Histogram(GL_HISTOGRAM, 4, GL_RGBA, GL_TRUE);
  drawRGBA({0.0f, 0.0f, 0.0f, 0.0f});
  // A copy of the record, including the counter pointer. Comparing that pointer later shows that
  // the same block is still in use, not merely one with equal contents.
  const GLHistogram before = gc->pixel.imaging.histograms[0];
  gMallocFails = true;
  // Width, format and sink all differ from the first definition, so a field changed before the
  // allocation failed would be caught. A definition that released the old counters first would
  // have nothing to fall back on here.
  __glim_Histogram(GL_HISTOGRAM, 16, GL_LUMINANCE, GL_FALSE);
  gMallocFails = false;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  const GLHistogram& h = gc->pixel.imaging.histograms[0];
  EXPECT_EQ(h.counters, before.counters);
  EXPECT_EQ(h.byteSize, before.byteSize);
  EXPECT_EQ(h.width, before.width);
  EXPECT_EQ(h.baseFormat, before.baseFormat);
  EXPECT_EQ(h.counterFormat, before.counterFormat);
  EXPECT_EQ(h.luminanceSize, before.luminanceSize);
  EXPECT_EQ(h.redSize, before.redSize);
  EXPECT_EQ(h.sink, before.sink);
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 4);
  EXPECT_EQ(histogramParam(GL_HISTOGRAM, GL_HISTOGRAM_FORMAT), GL_RGBA);
  // It keeps counting, as a sink, into its own counters.
  drawRGBA({1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_TRUE(gFragments.empty());
  // Four bins of four components: the black pixel drawn before the failure is still in bin 0,
  // elements 0 to 3, and the white one drawn after it is in bin 3, elements 12 to 15.
  EXPECT_EQ(counts(GL_RGBA, 16),
            (std::vector<GLuint>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
}

// ---- where the read-back cannot write ----

TEST_F(HistogramMinmax, ReadBacksWithoutAClientPointerWriteNothing) {
  __glim_Histogram(GL_HISTOGRAM, 2, GL_RGBA, GL_FALSE);
  // With no pack buffer bound, a null pointer is quietly accepted and no error is raised.
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_RGBA, GL_UNSIGNED_INT, nullptr);
  __glim_GetMinmax(GL_MINMAX, GL_FALSE, GL_RGBA, GL_FLOAT, nullptr);
  __glim_GetHistogramParameteriv(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH, nullptr);
  EXPECT_EQ(error(), 0u);

  // With a pack buffer bound the pointer is an offset the read-back cannot use.
  auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
  // The object comes from the context's allocator because the name table takes it over: nothing
  // here frees it, yet TearDown expects no live blocks.
  b->name = 5;
  b->size = 64;
  ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, 5, b));
  // Binding slot 2 is the pack buffer. From here on the same null pointer means offset 0 in the
  // buffer, and the call that was accepted above must now report an error.
  gc->objects.bufferBindings[2] = {5, b};
  __glim_GetHistogram(GL_HISTOGRAM, GL_FALSE, GL_RGBA, GL_UNSIGNED_INT, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_GetMinmax(GL_MINMAX, GL_FALSE, GL_RGBA, GL_FLOAT, reinterpret_cast<void*>(16));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->objects.bufferBindings[2] = {};
}

// ---- a memory-to-memory store with the enables on ----

TEST_F(HistogramMinmax, AStoreImageIsCountedAndASinkStoresNothing) {
  __glexec_Enable(GL_HISTOGRAM);
  __glexec_Enable(GL_MINMAX);
  __glim_Histogram(GL_HISTOGRAM, 2, GL_RGB, GL_FALSE);
  __glim_Minmax(GL_MINMAX, GL_RGB, GL_TRUE);
  // Two RGBA pixels, green and yellow, both opaque. Red differs between them, green is full in
  // both and blue is 0 in both.
  const GLubyte src[2 * 4] = {0, 255, 0, 255, 255, 255, 0, 255};
  // Four bytes more than the image needs, filled with 0xEE, to reveal a store that runs past the
  // end.
  GLubyte dst[2 * 4 + 4];
  std::memset(dst, 0xEE, sizeof dst);
  // Runs one 2 x 1 store from client memory to internal memory. The pipeline is reset first, since
  // it belongs to the context and still holds the setup of the previous run, and source and
  // destination must be set up before the run.
  auto store = [&] {
    GLPixelPipeline* pipe = gc->pixelPipeline;
    __glPixelResetPipeline(pipe);
    ASSERT_EQ(__glPixelSetupClientSource(gc, pipe, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, src), 1);
    ASSERT_EQ(__glPixelSetupInternalDest(gc, pipe, GL_RGBA, GL_UNSIGNED_BYTE, dst), 1);
    pipe->destBaseFormat = GL_RGBA;
    __glPixelRunTexImage(gc, pipe, 1);
  };
  store();
  for (GLubyte v : dst) EXPECT_EQ(v, 0xEE);  // the minmax sink ended the pixels
  // Red is 0 and 1, green 1 twice and blue 0 twice, so bin 0 holds 1, 0, 2 and bin 1 holds 1, 2,
  // 0. The histogram comes before the minmax sink and counts pixels that are not stored.
  EXPECT_EQ(counts(GL_RGB, 6), (std::vector<GLuint>{1, 0, 2, 1, 2, 0}));
  EXPECT_EQ(minmax(GL_RGB, 6), (std::vector<GLfloat>{0, 1, 0, 1, 1, 0}));

  // Without the sink the same pixels pass through both stages. The histogram is not redefined, so
  // its counts double below.
  __glim_Minmax(GL_MINMAX, GL_RGB, GL_FALSE);
  store();
  // The stored bytes equal the source: measuring does not alter the pixels, and alpha survives
  // although both stages are defined as GL_RGB.
  EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
  for (size_t i = sizeof src; i < sizeof dst; ++i) EXPECT_EQ(dst[i], 0xEE);
  EXPECT_EQ(counts(GL_RGB, 6), (std::vector<GLuint>{2, 0, 4, 2, 4, 0}));
  EXPECT_EQ(error(), 0u);
}

}  // namespace
