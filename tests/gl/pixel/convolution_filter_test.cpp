// The convolution filter commands on an in-process context: the imaging
// base-format table, the error table of the define, copy, read-back and
// parameter commands, the parameters' round trip, the images stored for
// every base format and read back, the separable layout, the record kept
// whole when storage runs out, and the copy from the read framebuffer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "../../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl_gen/entries.h"
#include "pixel/convolution_filters.h"
#include "pixel/imaging_records.h"

namespace {

// ---- the base-format table ----

TEST(ImagingBaseFormat, EveryInternalFormatAndTheCount) {
  // Each run is an inclusive range of internal formats sharing one base format. The ranges of
  // 0x803F to 0x805B leave out 0x804E, which the rejection list below picks up. A format added to
  // the table needs a run here and a new total in both counts.
  struct Run {
    uint32_t first, last, base;
  } runs[] = {
      {GL_ALPHA, GL_ALPHA, GL_ALPHA},
      {0x803B, 0x803E, GL_ALPHA},
      {GL_RGB, GL_RGB, GL_RGB},
      {GL_R3_G3_B2, GL_R3_G3_B2, GL_RGB},
      {0x804F, 0x8054, GL_RGB},
      {GL_RGBA, GL_RGBA, GL_RGBA},
      {0x8055, 0x805B, GL_RGBA},
      {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
      {0x803F, 0x8042, GL_LUMINANCE},
      {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
      {0x8043, 0x8048, GL_LUMINANCE_ALPHA},
      {0x8049, 0x804D, GL_INTENSITY},
  };
  int expected = 0;
  for (const Run& r : runs)
    for (uint32_t f = r.first; f <= r.last; ++f, ++expected)
      EXPECT_EQ(__glImagingBaseFormat(f), r.base) << std::hex << f;
  // The runs hold 5 alpha, 8 RGB, 8 RGBA, 5 luminance, 7 luminance-alpha and 5 intensity formats,
  // which makes 38. The check guards the test's own table against a mistyped range.
  EXPECT_EQ(expected, 38);
  // Values on the edges of the runs: 0x804E lies between intensity and RGB, 0x803A just below the
  // first sized alpha format and 0x805C just above the last RGBA one. An unknown format gives 0,
  // which callers can tell from every base format.
  for (uint32_t f : {0x804Eu, 0x803Au, 0x805Cu, 0u, uint32_t(GL_RED), uint32_t(GL_RGBA8 + 0x100),
                     uint32_t(GL_DEPTH_COMPONENT), 0xFFFFFFFFu})
    EXPECT_EQ(__glImagingBaseFormat(f), 0u) << std::hex << f;
  int count = 0;
  // Sweeps all 16-bit values. Since the 38 formats of the runs were matched above, a count of 38
  // here also proves that no other value in this range is accepted.
  for (uint32_t f = 0; f < 0x10000; ++f) count += __glImagingBaseFormat(f) != 0;
  EXPECT_EQ(count, 38);
}

// ---- the context ----

// The read framebuffer the copy commands read: 8 x 8 RGBA pixels in
// storage order (top row first, as a window drawable keeps them).
constexpr int kFbSize = 8;
// The decimal digits name the source: row 3, x 2, channel 1 gives 0.321. With x below 8 and c
// below 4 no two components share a value, so a wrong pixel, row or channel shows in a failed
// comparison. The largest value is 0.773.
float fbValue(int x, int row, int c) { return float(row * 100 + x * 10 + c) / 1000.0f; }
// Outside the 8 x 8 pixels the accessor yields -1. The copy test expects 0 there, so a copy that
// stored an outside pixel instead of clipping it would fail.
void readPixel(GLContext*, const SwReadColorAccessor*, int32_t x, int32_t y, float* out) {
  for (int c = 0; c < 4; ++c)
    out[c] = x >= 0 && y >= 0 && x < kFbSize && y < kFbSize ? fbValue(x, y, c) : -1.0f;
}
// Writes n RGBA texels from left to right, so out needs room for 4 * n floats. It goes through
// readPixel, which makes both accessors agree on every pixel.
void readSpan(GLContext* gc, const SwReadColorAccessor* a, int32_t x, int32_t y, float* out,
              int32_t n) {
  for (int32_t i = 0; i < n; ++i) readPixel(gc, a, x + i, y, out + 4 * i);
}

// The notifications: the slots called, and the arguments of the last call
// (pointers as integers).
std::vector<uint32_t> gNotified;
// Replaced on each call, while gNotified grows. A test that compares both must clear gNotified
// first, or it sees the slots of earlier commands too.
std::vector<int64_t> gNotifiedArgs;
template <typename T>
int64_t asInt(T v) {
  // The branch has to be taken at compile time, because reinterpret_cast to uintptr_t does not
  // compile for an integer of another type. Enums passed as uint32_t widen without a sign.
  if constexpr (std::is_pointer_v<T>)
    return int64_t(reinterpret_cast<uintptr_t>(v));
  else
    return int64_t(v);
}
// The slot number is a template argument, so every instantiation is a plain function with its own
// address that fits in the device table and still knows which slot was called. The argument types
// are spelled out where it is stored and must match that slot's signature.
template <int Slot, typename... A>
void notify(GLContext*, A... args) {
  gNotified.push_back(Slot);
  gNotifiedArgs = {asInt(args)...};
}
// The answer of the stubbed completeness check. ErrorTable sets it to 0 for the one case that
// needs an unreadable framebuffer, and SetUp puts it back to 1.
uint32_t gFramebufferReadable = 1;
uint32_t checkReadFramebuffer(GLContext*, GLFramebufferObject*) { return gFramebufferReadable; }

int gCallocFailures = 0;  // the next allocations that fail
void* failingCalloc(void* c, size_t n, size_t size) {
  // Counts down one failure per request and then allocates normally, so a test chooses how many
  // requests in a row fail. Successful blocks go through the counting allocator, whose balance
  // TearDown checks.
  if (gCallocFailures > 0) {
    --gCallocFailures;
    return nullptr;
  }
  return qmctx::countedCalloc(c, n, size);
}

// Gives each test a fresh current context with a stubbed framebuffer reader, recorded
// notifications and an allocator that can be told to fail. The globals behind the stubs outlive a
// test, so SetUp has to reset them.
class ConvolutionFilterTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    DriConfig config{};
    config.rgbMode = 1;
    config.redBits = config.greenBits = config.blueBits = config.alphaBits = 8;
    config_ = config;
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    // Installed after the context exists, so creation itself runs on the allocator it was given
    // and a leftover failure count cannot break it.
    gc->imports.calloc = failingCalloc;
    gCallocFailures = 0;
    GLDeviceTable& t = gc->deviceTable;
    using E = uint32_t;
    using I = int32_t;
    using P = const void*;
    // The 1D define slot has no height, and the separable slot takes two image pointers. The copy
    // slots 106 and 107 take x and y and no client format, type or pointer. The tests build their
    // expected argument lists in the same order.
    __glDeviceStore<kDevImagingHook103>(t, &notify<103, E, E, I, E, E, P>);
    __glDeviceStore<kDevImagingHook104>(t, &notify<104, E, E, I, I, E, E, P>);
    __glDeviceStore<kDevImagingHook105>(t, &notify<105, E, E, I, I, E, E, P, P>);
    __glDeviceStore<kDevImagingHook106>(t, &notify<106, E, E, I, I, I>);
    __glDeviceStore<kDevImagingHook107>(t, &notify<107, E, E, I, I, I, I>);
    __glDeviceStore<kDevCheckReadFramebuffer>(t, &checkReadFramebuffer);
    gFramebufferReadable = 1;
    gNotified.clear();
    SwReadColorAccessor& r = gc->swRaster.readColor;
    // A scale of 1 in each component is neutral, which lets the copied values be compared with
    // fbValue directly.
    for (float& s : r.inverseScale) s = 1.0f;
    r.readPixel = readPixel;
    r.readSpan = readSpan;
    // Drops whatever creation or the set-up left behind, so the first error() in a test reports on
    // the test's own commands.
    gc->errorCode = 0;
  }
  void TearDown() override {
    // The drawable is a member of the fixture and the framebuffers of ErrorTable live on that
    // test's stack. The context must let go of these pointers before it is destroyed, since it
    // does not own what they point to.
    gc->drawDrawable = gc->readDrawable = nullptr;
    gc->readFramebuffer = nullptr;
    __glDestroyContext(gc);
    // Checked after the context is gone and before the base class tears down: every counted block,
    // filter images included, must have been released by then.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads and clears in one step, as glGetError does. A second call without a command between them
  // returns 0, so each test must keep or compare the result at once.
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Refers to the live record in the context, so the next command may change what the reference
  // shows. A test that needs the earlier state must copy the record.
  const GLConvolutionFilter& filter(int k) const { return gc->pixel.imaging.convolution[k]; }

  DriConfig config_{};
  qmctx::TestDrawable drawable_{kFbSize, kFbSize};
  GLContext* gc = nullptr;
};

// ---- errors ----

const uint8_t kBytes[64 * 4] = {};
void* const kOut = nullptr;  // never written: every case fails its checks

// The call takes no context, so the change is not undone when a test's context is destroyed.
// Callers have to save the old value and put it back.
void setExtension(uint32_t row, bool on) { __glSetExtensionEnabled(kExtTableDesktop, row, on); }

// Runs each failing command and compares the error. It then checks that no filter has left its
// initial state and, at the end, that no notification slot was reached.
TEST_F(ConvolutionFilterTest, ErrorTable) {
  struct Case {
    // More than a label: the loop below looks at this text to decide on the Begin/End state and
    // the read framebuffer. Rewording such a name changes what its case tests.
    const char* what;
    // The lambdas capture nothing, so that they convert to plain function pointers. Context state
    // a case depends on therefore has to be set by the loop.
    void (*act)();
    GLenum error;
  } cases[] = {
      {"2D width 4", [] { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_VALUE},
      {"2D height 4", [] { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 4, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_VALUE},
      {"2D width -1", [] { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_VALUE},
      {"2D as 1D", [] { __glim_ConvolutionFilter2D(GL_CONVOLUTION_1D, GL_RGBA, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_ENUM},
      {"1D width 4", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_VALUE},
      {"1D as separable", [] { __glim_ConvolutionFilter1D(GL_SEPARABLE_2D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_ENUM},
      {"separable width 65536", [] { __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_RGBA, 65536, 1, GL_RGBA, GL_UNSIGNED_BYTE, kBytes, kBytes); }, GL_INVALID_VALUE},
      {"separable height 65536", [] { __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_RGBA, 1, 65536, GL_RGBA, GL_UNSIGNED_BYTE, kBytes, kBytes); }, GL_INVALID_VALUE},
      {"internal format 0x804E", [] { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, 0x804E, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_ENUM},
      {"internal format GL_DEPTH_COMPONENT", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_DEPTH_COMPONENT, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_ENUM},
      {"format GL_COLOR_INDEX", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_ENUM},
      {"type GL_BITMAP", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_BITMAP, kBytes); }, GL_INVALID_ENUM},
      {"GL_HALF_FLOAT without its extension", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_HALF_FLOAT, kBytes); }, GL_INVALID_ENUM},
      {"5_6_5 with GL_RGBA", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, kBytes); }, GL_INVALID_OPERATION},
      {"8_8_8_8 with GL_RGB", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGB, GL_UNSIGNED_INT_8_8_8_8, kBytes); }, GL_INVALID_OPERATION},
      {"10F_11F_11F with GL_RGBA", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV, kBytes); }, GL_INVALID_ENUM},
      {"inside Begin/End", [] { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_BYTE, kBytes); }, GL_INVALID_OPERATION},
      {"get of the separable filter", [] { __glim_GetConvolutionFilter(GL_SEPARABLE_2D, GL_RGBA, GL_FLOAT, kOut); }, GL_INVALID_ENUM},
      {"get with GL_DEPTH_COMPONENT", [] { __glim_GetConvolutionFilter(GL_CONVOLUTION_2D, GL_DEPTH_COMPONENT, GL_FLOAT, kOut); }, GL_INVALID_ENUM},
      {"separable get of the 2D filter", [] { __glim_GetSeparableFilter(GL_CONVOLUTION_2D, GL_RGBA, GL_FLOAT, kOut, kOut, kOut); }, GL_INVALID_ENUM},
      {"copy 1D as 2D", [] { __glim_CopyConvolutionFilter1D(GL_CONVOLUTION_2D, GL_RGBA, 0, 0, 3); }, GL_INVALID_ENUM},
      {"copy 2D width 4", [] { __glim_CopyConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 0, 0, 4, 1); }, GL_INVALID_VALUE},
      {"copy from a multisampled framebuffer", [] { __glim_CopyConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 0, 0, 3, 3); }, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"copy from an unreadable framebuffer", [] { __glim_CopyConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 0, 0, 3); }, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"parameteriv null", [] { __glim_ConvolutionParameteriv(GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_MODE, nullptr); }, GL_INVALID_VALUE},
      {"parameterfv target", [] { const GLfloat v[4] = {}; __glim_ConvolutionParameterfv(GL_TEXTURE_2D, GL_CONVOLUTION_FILTER_SCALE, v); }, GL_INVALID_ENUM},
      {"parameteri border mode value", [] { __glim_ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_REPLICATE_BORDER + 1); }, GL_INVALID_ENUM},
      {"parameterf border mode NaN", [] { __glim_ConvolutionParameterf(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, NAN); }, GL_INVALID_ENUM},
      {"parameteriv pname", [] { const GLint v[4] = {}; __glim_ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_FORMAT, v); }, GL_INVALID_ENUM},
      {"parameteri scale inside Begin/End", [] { __glim_ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_FILTER_SCALE, 1); }, GL_INVALID_ENUM},
      {"get parameteriv null", [] { __glim_GetConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_WIDTH, nullptr); }, GL_INVALID_VALUE},
      {"get parameterfv pname", [] { GLfloat v[4]; __glim_GetConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE + 0x100, v); }, GL_INVALID_ENUM},
  };
  // Both objects are read framebuffers with a nonzero name, and they differ in why a copy must be
  // refused: four samples here, a failed completeness check for the other.
  GLFramebufferObject multisampled{};
  multisampled.name = 5;
  multisampled.samples = 4;
  GLFramebufferObject unreadable{};
  unreadable.name = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    // Of the two names that match, the filter definition expects GL_INVALID_OPERATION and the
    // scalar scale parameter expects GL_INVALID_ENUM. The bad parameter name is thus reported in
    // preference to the Begin/End state.
    gc->beginEndState = what.find("Begin/End") != std::string::npos ? kGLInsideBeginEnd : kGLOutsideBeginEnd;
    gc->readFramebuffer = what == "copy from a multisampled framebuffer" ? &multisampled
                          : what == "copy from an unreadable framebuffer" ? &unreadable
                                                                          : nullptr;
    // Stays 1 for the multisampled framebuffer, so the error in that case has to come from its
    // sample count and not from the completeness check.
    gFramebufferReadable = gc->readFramebuffer != &unreadable;
    c.act();
    EXPECT_EQ(error(), c.error);
    // Restored at once, so that the next case starts outside Begin/End whatever this one did.
    gc->beginEndState = kGLOutsideBeginEnd;
    // All filters are inspected after every case, not just the one named, which ties a stray write
    // to the command that made it. Width 0, no image and GL_REDUCE are the values of a filter
    // nobody has defined.
    for (int k = 0; k < kGLConvolutionFilterCount; ++k) {
      EXPECT_EQ(filter(k).width, 0);
      EXPECT_EQ(filter(k).image, nullptr);
      EXPECT_EQ(filter(k).borderMode, uint32_t(GL_REDUCE));
    }
  }
  // Tested once for the whole table, as nothing in the loop clears the record. A rejected command
  // must fail before it notifies.
  EXPECT_TRUE(gNotified.empty());
}

// The checks that pass, and those that depend on an extension.
TEST_F(ConvolutionFilterTest, ArgumentCheckRules) {
  // These rows call the shared argument check directly and compare its return value, so nothing is
  // stored and one context serves them all. An expected error of 0 means the arguments pass.
  struct Case {
    uint32_t target;
    int32_t width, height;
    // Two rows differ only in width and show the order of checks. With width 4 the bad size wins
    // and gives GL_INVALID_VALUE; with width 1 the same bad formats and type give GL_INVALID_ENUM.
    uint32_t internalFormat, format, type;
    uint32_t error;
  } cases[] = {
      {GL_CONVOLUTION_2D, 3, 3, GL_LUMINANCE8, GL_LUMINANCE, GL_FLOAT, 0},
      {GL_CONVOLUTION_1D, 3, 99, GL_RGBA, GL_RGBA, GL_FLOAT, 0},  // the height is not tested
      {GL_CONVOLUTION_1D, 0, 0, GL_ALPHA, GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8, 0},
      {GL_SEPARABLE_2D, 65535, 65535, GL_INTENSITY4, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, 0},
      {GL_SEPARABLE_2D, 1, 1, GL_RGB, GL_GREEN, GL_UNSIGNED_BYTE_3_3_2, GL_INVALID_OPERATION},
      {GL_TEXTURE_2D, 1, 1, GL_RGBA, GL_RGBA, GL_FLOAT, GL_INVALID_ENUM},
      {GL_CONVOLUTION_2D, 4, 1, 0x804E, GL_COLOR_INDEX, GL_BITMAP, GL_INVALID_VALUE},  // size first
      {GL_CONVOLUTION_2D, 1, 1, 0x804E, GL_COLOR_INDEX, GL_BITMAP, GL_INVALID_ENUM},
      {GL_CONVOLUTION_2D, 1, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_24_8, GL_INVALID_ENUM},
  };
  for (const Case& c : cases)
    EXPECT_EQ(__glCheckConvolutionFilterArgs(gc, c.target, c.width, c.height, c.internalFormat,
                                             c.format, c.type),
              c.error)
        << std::hex << c.target << " " << c.format << " " << c.type;

  // Row numbers in the desktop extension table, passed to setExtension as they are. They have to
  // follow the table if its rows move.
  constexpr uint32_t kHalfFloat = 37, kSharedExponent = 275, kPackedFloat = 277;
  struct ExtCase {
    uint32_t row;
    bool on;
    // Enabling an extension admits its type for some formats only. The packed float type stays
    // GL_INVALID_ENUM with GL_BGR, whereas the shared exponent type with GL_RGBA changes to
    // GL_INVALID_OPERATION: the type is then known but does not fit the format.
    uint32_t format, type, error;
  } ext[] = {
      {kHalfFloat, false, GL_RGBA, GL_HALF_FLOAT, GL_INVALID_ENUM},
      {kHalfFloat, true, GL_RGBA, GL_HALF_FLOAT, 0},
      {kPackedFloat, false, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_ENUM},
      {kPackedFloat, true, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0},
      {kPackedFloat, true, GL_BGR, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_INVALID_ENUM},
      {kSharedExponent, false, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, GL_INVALID_ENUM},
      {kSharedExponent, true, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 0},
      {kSharedExponent, true, GL_RGBA, GL_UNSIGNED_INT_5_9_9_9_REV, GL_INVALID_OPERATION},
  };
  for (const ExtCase& c : ext) {
    // The saved value goes back after each row, because the table is shared with later tests and
    // with the next row, which may expect another extension to be in its usual state.
    const uint8_t saved = __glExtensionEnabled(kExtTableDesktop, c.row);
    setExtension(c.row, c.on);
    EXPECT_EQ(__glCheckImagingFormatType(gc, c.format, c.type), c.error)
        << c.row << " " << c.on << " " << std::hex << c.type;
    setExtension(c.row, saved);
  }
}

// ---- parameters ----

TEST_F(ConvolutionFilterTest, InitialParametersAndLimits) {
  // One list of integers serves both queries, since each initial value and limit listed is a whole
  // number. The 1D filter reports a maximum height of 0, and the separable one allows 65535 each
  // way against 3 for the others.
  struct Case {
    GLenum target, pname;
    GLint iv[4];
    int count;
  } cases[] = {
      {GL_CONVOLUTION_1D, GL_CONVOLUTION_FORMAT, {GL_RGBA}, 1},
      {GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, {GL_REDUCE}, 1},
      {GL_SEPARABLE_2D, GL_CONVOLUTION_FILTER_SCALE, {1, 1, 1, 1}, 4},
      {GL_SEPARABLE_2D, GL_CONVOLUTION_FILTER_BIAS, {0, 0, 0, 0}, 4},
      {GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_COLOR, {0, 0, 0, 0}, 4},
      {GL_CONVOLUTION_2D, GL_CONVOLUTION_WIDTH, {0}, 1},
      {GL_CONVOLUTION_2D, GL_CONVOLUTION_HEIGHT, {0}, 1},
      {GL_CONVOLUTION_1D, GL_MAX_CONVOLUTION_WIDTH, {3}, 1},
      {GL_CONVOLUTION_1D, GL_MAX_CONVOLUTION_HEIGHT, {0}, 1},
      {GL_CONVOLUTION_2D, GL_MAX_CONVOLUTION_WIDTH, {3}, 1},
      {GL_CONVOLUTION_2D, GL_MAX_CONVOLUTION_HEIGHT, {3}, 1},
      {GL_SEPARABLE_2D, GL_MAX_CONVOLUTION_WIDTH, {65535}, 1},
      {GL_SEPARABLE_2D, GL_MAX_CONVOLUTION_HEIGHT, {65535}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pname);
    // The value -7 is none of the expected ones and marks components that were not written. A
    // width query must leave {0, -7, -7, -7}, which catches a getter that writes four values for a
    // single one.
    GLint iv[4] = {-7, -7, -7, -7};
    GLfloat fv[4] = {-7, -7, -7, -7};
    __glim_GetConvolutionParameteriv(c.target, c.pname, iv);
    __glim_GetConvolutionParameterfv(c.target, c.pname, fv);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(iv[i], i < c.count ? c.iv[i] : -7);
      EXPECT_EQ(fv[i], i < c.count ? float(c.iv[i]) : -7.0f);
    }
  }
  // The error code is not read inside the loop, so this one check covers all the queries above.
  EXPECT_EQ(error(), 0u);
}

// Sets each parameter on the 2D filter and reads it back through both getters. The cases run on
// one context and their effects stay, and the checks after the loop depend on the last border mode
// and bias set here.
TEST_F(ConvolutionFilterTest, ParametersRoundTrip) {
  // Above the largest int, 2147483647. The float query must return it unchanged while the integer
  // query saturates.
  constexpr float kBig = 3.0e9f;
  struct Case {
    const char* what;
    void (*set)();
    GLenum pname;
    // Integer border colours are normalised on the way in: 2147483647 becomes 1.0 and -1073741824
    // becomes -0.5. Integer scales and biases are converted by value, so 16777217 becomes
    // 16777216, the nearest float with its 24 bits of precision.
    GLfloat fv[4];
    // The integer query truncates towards zero and does not undo the normalisation: a colour of
    // -0.5 reads back as 0 and a scale of -3.75 as -3. NaN reads back as 0.
    GLint iv[4];
    int count;
  } cases[] = {
      {"border colour from integers",
       [] { const GLint v[4] = {2147483647, 0, 0, 2147483647}; __glim_ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, v); },
       GL_CONVOLUTION_BORDER_COLOR, {1.0f, 0.0f, 0.0f, 1.0f}, {1, 0, 0, 1}, 4},
      {"border colour of negative integers",
       [] { const GLint v[4] = {-2147483647, -1073741824, 1073741824, 0}; __glim_ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, v); },
       GL_CONVOLUTION_BORDER_COLOR, {-1.0f, -0.5f, 0.5f, 0.0f}, {-1, 0, 0, 0}, 4},
      {"border colour from floats, unscaled",
       [] { const GLfloat v[4] = {2.5f, -1.5f, 0.25f, 7.0f}; __glim_ConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, v); },
       GL_CONVOLUTION_BORDER_COLOR, {2.5f, -1.5f, 0.25f, 7.0f}, {2, -1, 0, 7}, 4},
      {"scale from floats, truncated and saturated as integers",
       [] { const GLfloat v[4] = {0.5f, -3.75f, kBig, NAN}; __glim_ConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_FILTER_SCALE, v); },
       GL_CONVOLUTION_FILTER_SCALE, {0.5f, -3.75f, kBig, NAN}, {0, -3, 2147483647, 0}, 4},
      {"bias from integers",
       [] { const GLint v[4] = {-2, 3, 16777217, 0}; __glim_ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_FILTER_BIAS, v); },
       GL_CONVOLUTION_FILTER_BIAS, {-2.0f, 3.0f, 16777216.0f, 0.0f}, {-2, 3, 16777216, 0}, 4},
      {"border mode from a float, truncated",
       [] { __glim_ConvolutionParameterf(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, float(GL_CONSTANT_BORDER) + 0.75f); },
       GL_CONVOLUTION_BORDER_MODE, {float(GL_CONSTANT_BORDER)}, {GL_CONSTANT_BORDER}, 1},
      {"border mode from an integer",
       [] { __glim_ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_IGNORE_BORDER_HP); },
       GL_CONVOLUTION_BORDER_MODE, {float(GL_IGNORE_BORDER_HP)}, {GL_IGNORE_BORDER_HP}, 1},
      {"border mode from iv",
       [] { const GLint v[1] = {GL_REPLICATE_BORDER}; __glim_ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, v); },
       GL_CONVOLUTION_BORDER_MODE, {float(GL_REPLICATE_BORDER)}, {GL_REPLICATE_BORDER}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pretends that vertices are waiting, so the command has to flush them before it changes
    // state. Starting outside Begin/End would let a missing flush go unnoticed.
    gc->beginEndState = kGLVerticesPending;
    c.set();
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);  // flushed
    EXPECT_EQ(error(), 0u);
    GLint iv[4] = {};
    GLfloat fv[4] = {};
    __glim_GetConvolutionParameteriv(GL_CONVOLUTION_2D, c.pname, iv);
    __glim_GetConvolutionParameterfv(GL_CONVOLUTION_2D, c.pname, fv);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(iv[i], c.iv[i]) << i;
      // NaN does not compare equal to itself, so EXPECT_EQ would fail even on a correct result.
      if (std::isnan(c.fv[i]))
        EXPECT_TRUE(std::isnan(fv[i])) << i;
      else
        EXPECT_EQ(fv[i], c.fv[i]) << i;
    }
  }
  // Only the filter named changes, and the parameters outlive a redefinition.
  const float one[4] = {1, 1, 1, 1};
  // The 2D scale was changed by a case above. The 1D filter must still hold its initial ones.
  EXPECT_EQ(0, std::memcmp(filter(kGLConvolution1D).filterScale, one, sizeof one));
  const float image[9 * 4] = {};
  __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_FLOAT, image);
  // The last border mode set in the table was GL_REPLICATE_BORDER and the bias case set -2 in red.
  // A definition replaces the image and its format but must carry these over.
  EXPECT_EQ(filter(kGLConvolution2D).borderMode, uint32_t(GL_REPLICATE_BORDER));
  EXPECT_EQ(filter(kGLConvolution2D).filterBias[0], -2.0f);
  EXPECT_EQ(error(), 0u);
}

// ---- define and read back ----

// One RGBA float texel per filter position: distinct values, some outside
// [0, 1] to show the store does not clamp.
std::vector<float> rgbaTexels(int n) {
  // The first texel is 0.5, -0.25, -1.0, -1.75. All values are multiples of 0.25 and small enough
  // to be exact in a float, even for 65535 texels, so the tests can compare with EXPECT_EQ.
  std::vector<float> v(size_t(n) * 4);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) v[size_t(i) * 4 + c] = float(i + 1) * 0.5f - float(c) * 0.75f;
  return v;
}

// Components of a base format taken from an RGBA texel, as a filter stores them.
std::vector<int> storedChannels(GLenum base) {
  // The results are indices into an RGBA texel, in storage order. Luminance and intensity take red
  // alone, not a sum or an average of the colours. The size of the list is also the number of
  // floats per stored texel.
  switch (base) {
    case GL_ALPHA: return {3};
    case GL_LUMINANCE: return {0};
    case GL_INTENSITY: return {0};
    case GL_LUMINANCE_ALPHA: return {0, 3};
    case GL_RGB: return {0, 1, 2};
    default: return {0, 1, 2, 3};
  }
}

// A stored texel of a base format read back as RGBA: luminance and
// intensity spread over the colour channels (intensity over alpha too),
// missing colour channels 0 and a missing alpha 1.
void expandTexel(GLenum base, const float* stored, float rgba[4]) {
  // The stored texel is packed, so its length depends on the base format and only the first
  // component is present in all of them. Alpha of luminance-alpha is stored[1], not stored[3]:
  // {0.5, -1.75} expands to {0.5, 0.5, 0.5, -1.75}.
  const float v = stored[0];
  switch (base) {
    case GL_ALPHA: rgba[0] = rgba[1] = rgba[2] = 0.0f, rgba[3] = v; return;
    case GL_LUMINANCE: rgba[0] = rgba[1] = rgba[2] = v, rgba[3] = 1.0f; return;
    case GL_LUMINANCE_ALPHA: rgba[0] = rgba[1] = rgba[2] = v, rgba[3] = stored[1]; return;
    case GL_INTENSITY: rgba[0] = rgba[1] = rgba[2] = rgba[3] = v; return;
    case GL_RGB: rgba[0] = v, rgba[1] = stored[1], rgba[2] = stored[2], rgba[3] = 1.0f; return;
    default: for (int c = 0; c < 4; ++c) rgba[c] = stored[c];
  }
}

// Takes each base format through the 1D and the 2D filter, and checks one definition in full:
// flush, notification, dirty bits, record, stored image and read-back.
TEST_F(ConvolutionFilterTest, DefineThenGetBackEachBaseFormat) {
  struct Case {
    GLenum internalFormat, base;
  } cases[] = {
      {GL_ALPHA8, GL_ALPHA},         {GL_LUMINANCE, GL_LUMINANCE},
      {GL_LUMINANCE12_ALPHA4, GL_LUMINANCE_ALPHA}, {GL_INTENSITY16, GL_INTENSITY},
      {GL_R3_G3_B2, GL_RGB},         {GL_RGBA16, GL_RGBA},
  };
  for (const Case& c : cases) {
    for (int k : {kGLConvolution1D, kGLConvolution2D}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.internalFormat << " filter " << k);
      // A 1D filter is recorded with height 1, not 0, so that w * h is its texel count in either
      // case.
      const int w = 3, h = k == kGLConvolution1D ? 1 : 2;
      const std::vector<float> in = rgbaTexels(w * h);
      gNotified.clear();
      // Bits from context creation and from the previous round would otherwise remain, and the
      // exact comparisons below would fail.
      std::memset(&gc->state.accumulatedDirty, 0, sizeof gc->state.accumulatedDirty);
      gc->beginEndState = kGLVerticesPending;
      if (k == kGLConvolution1D)
        __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, c.internalFormat, w, GL_RGBA, GL_FLOAT, in.data());
      else
        __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, c.internalFormat, w, h, GL_RGBA, GL_FLOAT, in.data());
      ASSERT_EQ(error(), 0u);
      EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);  // flushed first
      EXPECT_EQ(gNotified, std::vector<uint32_t>{k == kGLConvolution1D ? 103u : 104u});
      std::vector<int64_t> args{k == kGLConvolution1D ? GL_CONVOLUTION_1D : GL_CONVOLUTION_2D,
                                int64_t(c.internalFormat), w};
      // The 1D slot is called without a height. Its list has six entries and the 2D one seven.
      if (k != kGLConvolution1D) args.push_back(h);
      // The slot must be given the caller's own pointer, not the address of the converted image.
      args.insert(args.end(), {GL_RGBA, GL_FLOAT, asInt(in.data())});
      EXPECT_EQ(gNotifiedArgs, args);
      // Compared for equality instead of testing a bit, so marking a second filter as changed
      // would fail as well.
      EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel],
                k == kGLConvolution1D ? kGLDirtyConvolution1D : kGLDirtyConvolution2D);
      EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtySummaryWord], kGLSummaryPixel);

      const GLConvolutionFilter& f = filter(k);
      EXPECT_EQ(f.width, w);
      EXPECT_EQ(f.height, h);
      EXPECT_EQ(f.internalFormat, c.internalFormat);
      EXPECT_EQ(f.imageFormat, c.base);
      EXPECT_EQ(f.filterFormat, c.base);
      EXPECT_EQ(f.imageType, uint32_t(GL_FLOAT));
      ASSERT_NE(f.image, nullptr);
      // Tightly packed, in the base format's components, unclamped.
      const std::vector<int> channels = storedChannels(c.base);
      // Example for luminance-alpha: n is 2 and the channels are {0, 3}, so alpha of texel 4 is
      // image[9] and must equal in[19]. Any padding between texels or rows would shift this.
      const size_t n = channels.size();
      for (int t = 0; t < w * h; ++t)
        for (size_t j = 0; j < n; ++j)
          EXPECT_EQ(f.image[t * n + j], in[size_t(t) * 4 + size_t(channels[j])]) << t << " " << j;
      GLint format = 0;
      __glim_GetConvolutionParameteriv(k == kGLConvolution1D ? GL_CONVOLUTION_1D : GL_CONVOLUTION_2D,
                                       GL_CONVOLUTION_FORMAT, &format);
      // The query returns the format the application asked for, such as GL_LUMINANCE12_ALPHA4, not
      // the base format the image is stored in.
      EXPECT_EQ(GLenum(format), c.internalFormat);

      // Back as RGBA floats, expanded from the base format.
      std::vector<float> out(size_t(w * h) * 4, -9.0f);
      __glim_GetConvolutionFilter(k == kGLConvolution1D ? GL_CONVOLUTION_1D : GL_CONVOLUTION_2D,
                                  GL_RGBA, GL_FLOAT, out.data());
      EXPECT_EQ(error(), 0u);
      for (int t = 0; t < w * h; ++t) {
        float expected[4];
        // Starts from the stored image, which was compared with the input above, so a failure here
        // points to the read-back and not to the definition.
        expandTexel(c.base, f.image + t * n, expected);
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_EQ(out[size_t(t) * 4 + size_t(ch)], expected[ch]) << t << " " << ch;
      }
    }
  }
}

// A client image in bytes, read under the unpack state, back under the pack
// state; an undefined filter writes nothing.
TEST_F(ConvolutionFilterTest, StoreStateAndUndefinedReadBack) {
  std::vector<uint8_t> out(64, 0xAB);
  // No image has been defined yet. The query must succeed without an error and leave all 64 marker
  // bytes alone.
  __glim_GetConvolutionFilter(GL_CONVOLUTION_2D, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAB));

  // Two rows of three luminance bytes, rows four bytes apart, one pixel skipped.
  const uint8_t image[] = {9, 0, 51, 102, 9, 153, 204, 255, 9};
  // With a row length of 4 and one pixel skipped, the rows start at bytes 1 and 5 and give 0, 51,
  // 102 and 153, 204, 255. The 9s are bytes that must not be read into the filter. A row of 4
  // bytes already meets the alignment of 4.
  gc->pixel.unpack.alignment = 4;
  gc->pixel.unpack.skipPixels = 1;
  gc->pixel.unpack.rowLength = 4;
  __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_LUMINANCE, 3, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, image);
  ASSERT_EQ(error(), 0u);
  // The pack state has not been touched so far, so copying it is a short way back to the initial
  // unpack state. It must happen before the pack alignment is changed below.
  gc->pixel.unpack = gc->pixel.pack;
  const float* f = filter(kGLConvolution2D).image;
  for (int i = 0; i < 3; ++i) {
    // Bytes are normalised by 255, so 51 is stored as 0.2.
    EXPECT_FLOAT_EQ(f[i], float(image[1 + i]) / 255.0f) << i;
    EXPECT_FLOAT_EQ(f[3 + i], float(image[5 + i]) / 255.0f) << i;
  }
  // Makes the two rows of three bytes adjacent, six bytes in all. With the default alignment of 4
  // the second row would start at byte 4 and the comparison would fail.
  gc->pixel.pack.alignment = 1;
  __glim_GetConvolutionFilter(GL_CONVOLUTION_2D, GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  const uint8_t expected[] = {0, 51, 102, 153, 204, 255};
  EXPECT_EQ(0, std::memcmp(out.data(), expected, sizeof expected));
  // The first byte past the image still has its marker, so the read-back wrote no more than it
  // should.
  EXPECT_EQ(out[6], 0xAB);

  // A null image reads nothing and leaves the filter as it is.
  __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(filter(kGLConvolution2D).width, 3);
  EXPECT_EQ(filter(kGLConvolution2D).height, 2);
  EXPECT_EQ(filter(kGLConvolution2D).internalFormat, uint32_t(GL_LUMINANCE));

  // Width 0 empties the filter.
  __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGB, 0, 3, GL_RGBA, GL_UNSIGNED_BYTE, image);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(filter(kGLConvolution2D).width, 0);
  EXPECT_EQ(filter(kGLConvolution2D).image, nullptr);
}

// The two images of a separable filter share one block, the row first and the column right behind
// it. The test checks that layout and then reads both back as separate images.
TEST_F(ConvolutionFilterTest, SeparableRowThenColumn) {
  struct Case {
    // The sizes include the maximum width of 65535 and heights far beyond the 3 that a 2D filter
    // allows.
    int width, height;
  } cases[] = {{3, 2}, {1, 17}, {65535, 1}, {2, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::vector<float> row = rgbaTexels(c.width);
    std::vector<float> column = rgbaTexels(c.height);
    // The negated column has the opposite sign of the row at the same position, so swapping the
    // two images or reading the row twice is noticed.
    for (float& v : column) v = -v;
    gNotified.clear();
    __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_RGB, c.width, c.height, GL_RGBA, GL_FLOAT,
                             row.data(), column.data());
    ASSERT_EQ(error(), 0u);
    EXPECT_EQ(gNotified, std::vector<uint32_t>{105});
    EXPECT_EQ(gNotifiedArgs, (std::vector<int64_t>{GL_SEPARABLE_2D, GL_RGB, c.width, c.height, GL_RGBA,
                                                   GL_FLOAT, asInt(row.data()), asInt(column.data())}));
    const GLConvolutionFilter& f = filter(kGLSeparable2D);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    for (int i = 0; i < c.width; ++i)
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(f.image[i * 3 + ch], row[size_t(i) * 4 + size_t(ch)]);
    // The column starts c.width texels into the block. For 3 x 2, green of column texel 1 is
    // image[(3 + 1) * 3 + 1], which is image[13].
    for (int i = 0; i < c.height; ++i)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(f.image[(c.width + i) * 3 + ch], column[size_t(i) * 4 + size_t(ch)]);

    // The column buffer has one float more than the image needs. It starts at 5 and must still be
    // 5 after the call, which would reveal a write past the end.
    std::vector<float> rowOut(size_t(c.width) * 3), columnOut(size_t(c.height) * 3 + 1, 5.0f);
    // The span image is not used by this command, and a null pointer for it must not raise an
    // error.
    __glim_GetSeparableFilter(GL_SEPARABLE_2D, GL_RGB, GL_FLOAT, rowOut.data(), columnOut.data(), nullptr);
    EXPECT_EQ(error(), 0u);
    for (int i = 0; i < c.width; ++i)
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(rowOut[size_t(i) * 3 + size_t(ch)], row[size_t(i) * 4 + size_t(ch)]);
    for (int i = 0; i < c.height; ++i)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(columnOut[size_t(i) * 3 + size_t(ch)], column[size_t(i) * 4 + size_t(ch)]);
    EXPECT_EQ(columnOut.back(), 5.0f);
  }
}

// ---- out of memory ----

TEST_F(ConvolutionFilterTest, OutOfMemoryKeepsThePreviousFilter) {
  // Each case defines a filter, lets the next allocation fail and defines it again with another
  // format and size. Had any field been updated before the allocation, the comparison of the
  // records would show it.
  struct Case {
    const char* what;
    int filter;
    void (*define)(const float* image);
    void (*redefine)(const float* image);
    // Expected although the second definition fails: the filter is marked as changed even when its
    // content stays as it was.
    uint32_t dirty;
  } cases[] = {
      {"1D", kGLConvolution1D,
       [](const float* v) { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 2, GL_RGBA, GL_FLOAT, v); },
       [](const float* v) { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_LUMINANCE, 3, GL_RGBA, GL_FLOAT, v); },
       kGLDirtyConvolution1D},
      {"2D", kGLConvolution2D,
       [](const float* v) { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 2, 2, GL_RGBA, GL_FLOAT, v); },
       [](const float* v) { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_ALPHA, 3, 3, GL_RGBA, GL_FLOAT, v); },
       kGLDirtyConvolution2D},
      {"separable", kGLSeparable2D,
       [](const float* v) { __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_RGBA, 2, 2, GL_RGBA, GL_FLOAT, v, v + 8); },
       [](const float* v) { __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_RGB, 3, 1, GL_RGBA, GL_FLOAT, v, v); },
       kGLDirtySeparable2D},
      {"copied 2D", kGLConvolution2D,
       [](const float* v) { __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 2, 2, GL_RGBA, GL_FLOAT, v); },
       [](const float*) { __glim_CopyConvolutionFilter2D(GL_CONVOLUTION_2D, GL_LUMINANCE, 0, 0, 3, 3); },
       kGLDirtyConvolution2D},
      {"copied 1D", kGLConvolution1D,
       [](const float* v) { __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 2, GL_RGBA, GL_FLOAT, v); },
       [](const float*) { __glim_CopyConvolutionFilter1D(GL_CONVOLUTION_1D, GL_INTENSITY, 0, 0, 3); },
       kGLDirtyConvolution1D},
  };
  const std::vector<float> image = rgbaTexels(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.define(image.data());
    ASSERT_EQ(error(), 0u);
    // A copy by value, taken because filter() returns a reference to the live record. It keeps the
    // old image pointer, not the texels, which are copied separately.
    const GLConvolutionFilter before = filter(c.filter);
    // Every filter defined first holds at least eight floats.
    const std::vector<float> content(before.image, before.image + 8);
    // Set after the first definition, so that one gets its storage and the first request made by
    // the second one fails.
    gCallocFailures = 1;
    std::memset(&gc->state.accumulatedDirty, 0, sizeof gc->state.accumulatedDirty);
    c.redefine(image.data());
    EXPECT_EQ(error(), uint32_t(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel], c.dirty);
    const GLConvolutionFilter& after = filter(c.filter);
    // The comparison covers the image pointer too, so the filter must keep the very same block.
    // The texels are compared next, since equal pointers say nothing about what the block now
    // holds.
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    EXPECT_EQ(std::vector<float>(after.image, after.image + 8), content);
    // If a command had failed before asking for storage, the unused failure would hit the
    // definition of the next case.
    gCallocFailures = 0;
  }
}

// ---- copy from the framebuffer ----

TEST_F(ConvolutionFilterTest, CopyFillsTheFilterFromTheReadFramebuffer) {
  struct Case {
    const char* what;
    // Window coordinates with the origin at the bottom left, as the copy commands take them.
    // Several rectangles reach over an edge or lie wholly outside, which is not an error.
    int x, y, width, height;
    GLenum internalFormat;
  } cases[] = {
      {"2D RGBA inside", 2, 3, 3, 2, GL_RGBA8},
      {"2D luminance", 5, 0, 3, 3, GL_LUMINANCE},
      {"2D past the top right corner", 6, 6, 3, 3, GL_RGB},
      {"2D past the bottom left corner", -1, -2, 3, 3, GL_RGBA},
      {"1D", 4, 7, 3, 1, GL_LUMINANCE_ALPHA},
      {"1D wholly outside", 9, 0, 2, 1, GL_RGBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name decides the command: rfind with position 0 matches only at the start, so a case
    // whose name begins with 1D uses the 1D filter.
    const bool oneD = std::string(c.what).rfind("1D", 0) == 0;
    const GLenum target = oneD ? GL_CONVOLUTION_1D : GL_CONVOLUTION_2D;
    gNotified.clear();
    if (oneD)
      __glim_CopyConvolutionFilter1D(target, c.internalFormat, c.x, c.y, c.width);
    else
      __glim_CopyConvolutionFilter2D(target, c.internalFormat, c.x, c.y, c.width, c.height);
    ASSERT_EQ(error(), 0u);
    EXPECT_EQ(gNotified, std::vector<uint32_t>{oneD ? 106u : 107u});
    std::vector<int64_t> args{int64_t(target), int64_t(c.internalFormat), c.x, c.y, c.width};
    if (!oneD) args.push_back(c.height);
    EXPECT_EQ(gNotifiedArgs, args);
    const GLConvolutionFilter& f = filter(oneD ? kGLConvolution1D : kGLConvolution2D);
    // The record takes the requested size even when part or all of the rectangle lies outside the
    // framebuffer.
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.internalFormat, c.internalFormat);

    std::vector<float> out(size_t(c.width * c.height) * 4, -9.0f);
    __glim_GetConvolutionFilter(target, GL_RGBA, GL_FLOAT, out.data());
    EXPECT_EQ(error(), 0u);
    const GLenum base = __glImagingBaseFormat(c.internalFormat);
    const std::vector<int> channels = storedChannels(base);
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i) {
        // Window row y + j is storage row size - 1 - (y + j); pixels outside
        // the buffer leave the texel 0.
        const int x = c.x + i, y = c.y + j, row = kFbSize - 1 - y;
        // For the rectangle at (-1, -2), texel (1, 2) is window pixel (0, 0) and storage row 7, so
        // its red is 0.700. Texel (0, 0) falls outside.
        const bool inside = x >= 0 && y >= 0 && x < kFbSize && y < kFbSize;
        float stored[4] = {};
        for (size_t k = 0; k < channels.size(); ++k)
          stored[k] = inside ? fbValue(x, row, channels[k]) : 0.0f;
        float expected[4];
        // Outside pixels are zero as stored, before expansion. Read back as RGBA, they have alpha
        // 0 in an RGBA filter but alpha 1 in an RGB filter, which has no alpha to store.
        expandTexel(base, stored, expected);
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_FLOAT_EQ(out[size_t(j * c.width + i) * 4 + size_t(ch)], expected[ch])
              << i << "," << j << " channel " << ch;
      }
  }
}

}  // namespace

// ---- pixel buffers ----

std::vector<uint8_t> gBufferStore;  // the bound buffer's storage
// Running totals. The test compares differences for maps and the two totals with each other, to
// show that every mapping is released again.
int gMaps = 0, gUnmaps = 0;
// Returns the start of the store whichever buffer is passed, so the caller has to add the image
// offset itself. The vector must not be resized while mapped, as that could move its storage.
void* mapBuffer(GLContext*, GLBufferObject*) {
  ++gMaps;
  return gBufferStore.data();
}
uint32_t unmapBuffer(GLContext*, GLBufferObject*) {
  ++gUnmaps;
  return 1;
}

// With a pixel buffer bound the image pointer is an offset into it: images
// inside the buffer move through its mapping, others are refused.
TEST_F(ConvolutionFilterTest, ImagesInPixelBuffers) {
  // The order of the cases matters: the first defines the filter from the buffer, and the later
  // ones check that it is still there and read it back.
  __glDeviceStore<kDevMapBufferObject>(gc->deviceTable, &mapBuffer);
  __glDeviceStore<kDevUnmapBufferObject>(gc->deviceTable, &unmapBuffer);
  gMaps = gUnmaps = 0;
  gBufferStore.assign(64, 0);
  // Bytes 16 to 27 become 17, 34 and so on up to 204, which is three RGBA texels. The rest of the
  // buffer stays 0.
  for (int i = 0; i < 12; ++i) gBufferStore[16 + size_t(i)] = uint8_t(17 * (i + 1));
  // Allocated with the context's own allocator and handed to its name table, so destroying the
  // context has to release it. TearDown would count it as a live block otherwise.
  auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
  b->name = 3;
  b->size = 64;
  ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, 3, b));
  const auto at = [](uintptr_t offset) { return reinterpret_cast<void*>(offset); };

  struct Case {
    const char* what;
    int point;  // 3 unpack, 2 pack
    // The image takes 12 bytes of the 64. Offset 16 ends at 28 and 40 at 52, which fit; 56 would
    // end at 68 and 60 at 72; 65 already starts beyond the end.
    uintptr_t offset;
    uint32_t error;
  } cases[] = {
      {"define from inside", 3, 16, 0},
      {"define reaching past the end", 3, 56, GL_INVALID_OPERATION},
      {"define starting past the end", 3, 65, GL_INVALID_OPERATION},
      {"read back inside", 2, 40, 0},
      {"read back reaching past the end", 2, 60, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Binds by hand, with both the name and the object, at the point the command looks at.
    gc->objects.bufferBindings[c.point] = {3, b};
    const int maps = gMaps;
    if (c.point == 3)
      __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_BYTE, at(c.offset));
    else
      __glim_GetConvolutionFilter(GL_CONVOLUTION_1D, GL_RGBA, GL_UNSIGNED_BYTE, at(c.offset));
    // Unbound before the checks, so the next case has a buffer at its own binding point and
    // nowhere else.
    gc->objects.bufferBindings[c.point] = {};
    EXPECT_EQ(error(), c.error);
    // A refused image must be turned down before the buffer is mapped, and an accepted one maps it
    // exactly once.
    EXPECT_EQ(gMaps - maps, c.error ? 0 : 1);
    EXPECT_EQ(gUnmaps, gMaps);
    // The filter and the buffer hold what the accepted calls moved.
    ASSERT_NE(filter(kGLConvolution1D).image, nullptr);
    for (int i = 0; i < 12; ++i)
      EXPECT_FLOAT_EQ(filter(kGLConvolution1D).image[i], float(17 * (i + 1)) / 255.0f) << i;
    // The read-back turns the floats into bytes again, so bytes 40 to 51 must repeat bytes 16 to
    // 27 exactly.
    if (c.point == 2 && !c.error) {
      EXPECT_EQ(0, std::memcmp(&gBufferStore[40], &gBufferStore[16], 12));
    }
    // The first byte after the image read back, which must stay 0 in every case.
    EXPECT_EQ(gBufferStore[52], 0);
  }
}

// Filters are stored as given: the pixel-transfer scale and bias and the
// filter's own scale and bias leave the stored values alone, for a client
// image and for a framebuffer copy.
TEST_F(ConvolutionFilterTest, TransferAndFilterScaleLeaveTheImageAlone) {
  GLPixelTransferState& t = gc->pixel.transfer;
  // If these were applied, the first texel's red of 0.5 would be stored as 1.0 and its green of
  // -0.25 as 0.25.
  t.redScale = 2.0f;
  t.greenBias = 0.5f;
  // The filter's own scale and bias would turn 0.5 into 0.5 * 3 + 1 = 2.5. They are parameters
  // kept beside the image and must not be multiplied into it.
  const GLfloat scale[4] = {3, 3, 3, 3}, bias[4] = {1, 1, 1, 1};
  for (GLenum target : {GL_CONVOLUTION_1D, GL_CONVOLUTION_2D}) {
    __glim_ConvolutionParameterfv(target, GL_CONVOLUTION_FILTER_SCALE, scale);
    __glim_ConvolutionParameterfv(target, GL_CONVOLUTION_FILTER_BIAS, bias);
  }
  const std::vector<float> in = rgbaTexels(3);
  __glim_ConvolutionFilter1D(GL_CONVOLUTION_1D, GL_RGBA, 3, GL_RGBA, GL_FLOAT, in.data());
  __glim_CopyConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGB, 1, 1, 2, 1);
  // One check covers the parameter calls, the definition and the copy, because nothing has read
  // the error code since the test began.
  ASSERT_EQ(error(), 0u);
  EXPECT_EQ(std::vector<float>(filter(kGLConvolution1D).image, filter(kGLConvolution1D).image + 12), in);
  const float* copied = filter(kGLConvolution2D).image;
  // Window row 1 is storage row 8 - 2 = 6, so the first copied texel must be 0.610, 0.611, 0.612.
  for (int i = 0; i < 2; ++i)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_FLOAT_EQ(copied[i * 3 + ch], fbValue(1 + i, kFbSize - 2, ch)) << i << " " << ch;
}
