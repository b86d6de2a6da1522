// Convolution through the whole pixel path (a memory-to-memory store of RGBA
// floats with the filters set in their records), checked against a naive
// convolution written from the GL formulas: every kernel of the six filter
// formats and four border modes, general and separable, on images larger
// and smaller than their filters; the named cases of the border modes; tall
// separable filters; rows wider than a span; an undefined filter; and a ring
// that cannot be allocated. Image values and weights are multiples of 1/16
// and 1/4, so every sum is exact in float and results compare exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fragment_fake.h"
#include "imaging_test_support.h"
#include "pixel/convolution_stages.h"
#include "pixel/stage_builder.h"

namespace {

using imagingtest::ImagingContext;

// Marks destination floats no one has stored to. The value is exact in float, so it can be tested
// with ==, and it lies far outside the 0 to 1 colours that fragments() checks for it.
constexpr float kUnwritten = -77.0f;

int32_t componentsOf(uint32_t format) { return __glImagingComponents(format); }

// The filter weight an output component takes, or -1 when the component is
// the source pixel's.
int32_t weightIndex(uint32_t format, int c) {
  // Components that share a weight return the same index: luminance drives red, green and blue
  // from weight 0 and leaves alpha copied, while intensity drives all four from it. Callers must
  // test for -1 before using the result as an index.
  switch (format) {
    case GL_ALPHA: return c == 3 ? 0 : -1;
    case GL_RGB: return c < 3 ? c : -1;
    case GL_RGBA: return c;
    case GL_LUMINANCE: return c < 3 ? 0 : -1;
    case GL_LUMINANCE_ALPHA: return c < 3 ? 0 : 1;
    case GL_INTENSITY: return 0;
  }
  return -1;
}

// Holds the weights tap by tap, componentsOf(format) floats to a tap. A 2D filter stores fw * fh
// taps row by row; a separable one stores its fw row taps followed at once by its fh column taps
// in the same vector.
struct Filter {
  uint32_t format, mode;
  int32_t fw, fh;
  bool separable;
  std::vector<float> image;  // as the record holds it
  float border[4];
  // The 2D weight of tap (m, k) for output component c.
  float weight(int32_t k, int32_t m, int c) const {
    // i is -1 for a copied component and would index before the tap, so naive() asks weightIndex
    // first.
    const int32_t n = componentsOf(format), i = weightIndex(format, c);
    if (!separable) return image[size_t(k * fw + m) * n + i];
    // The column taps start after the fw row taps. For a 3x5 luminance filter, tap m = 2, k = 1 is
    // image[2] * image[4].
    return image[size_t(m) * n + i] * image[size_t(fw + k) * n + i];
  }
};

Filter makeFilter(uint32_t format, uint32_t mode, int32_t fw, int32_t fh, bool separable,
                  int32_t seed = 1) {
  Filter f{format, mode, fw, fh, separable, {}, {0.25f, -0.5f, 0.75f, 1.5f}};
  const size_t n = size_t(componentsOf(format)) * (separable ? fw + fh : fw * fh);
  // The remainder is cast to a signed integer before 3 is taken away, as an unsigned subtraction
  // would wrap. Weights run from -3/4 to 3/4: with seed 1, i = 0 gives 3 % 7 = 3 and weight 0, and
  // i = 1 gives 8 % 7 = 1 and weight -1/2.
  for (size_t i = 0; i < n; ++i) f.image.push_back(float(int32_t((i * 5 + seed * 3) % 7) - 3) / 4.0f);
  return f;
}

std::vector<float> makeImage(int32_t w, int32_t h, int32_t seed = 0) {
  std::vector<float> v(size_t(w) * h * 4);
  // Values run from -9/16 to 19/16. From one pixel to the next the same component moves on by 4 *
  // 37 % 29 = 3 steps, so neighbours differ and a result shifted by a column shows up.
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(int32_t((i * 37 + seed * 11) % 29) - 9) / 16.0f;
  return v;
}

struct Image {
  int32_t w = 0, h = 0;
  std::vector<float> px;  // w x h RGBA
  float at(int32_t x, int32_t y, int c) const { return px[(size_t(y) * w + x) * 4 + c]; }
};

// The convolution of one w x h image as GL defines it, copied components as
// the last source row contributing to the output row leaves them.
Image naive(const Filter& f, const std::vector<float>& src, int32_t w, int32_t h) {
  auto s = [&](int32_t x, int32_t y, int c) { return src[(size_t(y) * w + x) * 4 + c]; };
  auto clamp = [](int32_t v, int32_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
  const bool reduce = f.mode == GL_REDUCE;
  Image out;
  // Only a position where the whole filter lies on the image gives a pixel: width 10 with a filter
  // of 3 gives 8. A filter larger than the image would give a negative size, which becomes 0 and
  // leaves the loops nothing to do.
  out.w = reduce ? std::max(0, w - f.fw + 1) : w;
  out.h = reduce ? std::max(0, h - f.fh + 1) : h;
  out.px.assign(size_t(out.w) * out.h * 4, 0.0f);
  // In the modes that keep the size the window starts half a filter before the output pixel, so an
  // even width of 4 covers x - 2 to x + 1. In reduce mode it starts at the output pixel itself.
  const int32_t hw = reduce ? 0 : f.fw / 2, hh = reduce ? 0 : f.fh / 2;
  for (int32_t o = 0; o < out.h; ++o)
    for (int32_t x = 0; x < out.w; ++x) {
      float* p = &out.px[(size_t(o) * out.w + x) * 4];
      // The ignored ring is uneven for even filters: width 4 on a row of 5 fits at x = 2 and 3,
      // leaving two columns on the left and one on the right.
      const bool fits = x - hw >= 0 && x - hw + f.fw <= w && o - hh >= 0 && o - hh + f.fh <= h;
      if (f.mode == GL_IGNORE_BORDER_HP && !fits) {
        // All four components come from the source pixel at the same place here, the weighted ones
        // too.
        for (int c = 0; c < 4; ++c) p[c] = s(x, o, c);
        continue;
      }
      // A copied component comes from the bottom row of the window, not from row o. With fh = 3,
      // output row 4 copies from source row 5 in the size-keeping modes and from row 6 in reduce
      // mode. The clamp matters where the window runs below the image.
      const int32_t lastRow = clamp(o - hh + f.fh - 1, h);
      for (int c = 0; c < 4; ++c) {
        if (weightIndex(f.format, c) < 0) {
          p[c] = s(x, lastRow, c);
          continue;
        }
        float sum = 0.0f;
        for (int32_t k = 0; k < f.fh; ++k)
          for (int32_t m = 0; m < f.fw; ++m) {
            const int32_t j = x - hw + m, r = o - hh + k;
            float v;
            // One coordinate outside the image is enough to take the border colour. The clamp in
            // the other branch changes something only for replicate, because reduce and ignore
            // reach this loop with the whole window inside.
            if (f.mode == GL_CONSTANT_BORDER && (j < 0 || j >= w || r < 0 || r >= h))
              v = f.border[c];
            else
              v = s(clamp(j, w), clamp(r, h), c);
            sum += v * f.weight(k, m, c);
          }
        p[c] = sum;
      }
    }
  return out;
}

// A 1D filter convolves each row as an image of one row.
Image naive1D(const Filter& f, const std::vector<float>& src, int32_t w, int32_t h) {
  Image out;
  for (int32_t y = 0; y < h; ++y) {
    // The row is cut out first so that naive() sees a height of 1. That keeps neighbouring rows
    // out of the result, and with fh = 1 there are no border rows above or below either.
    const std::vector<float> row(src.begin() + size_t(y) * w * 4, src.begin() + size_t(y + 1) * w * 4);
    const Image r = naive(f, row, w, 1);
    out.w = r.w;
    out.px.insert(out.px.end(), r.px.begin(), r.px.end());
  }
  // Each call returns a height of 1, so the real height is set here. When a reducing filter is
  // wider than the row, such as 5 on 2, both sizes become 0 and the expected image is plainly
  // empty.
  out.h = out.w > 0 ? h : 0;
  if (out.w == 0) out.px.clear();
  return out;
}

// Runs the store with the filter in its record and the enable on; gives what
// the destination holds (the output's pixels, rows w apart) and whether every
// other float of it stayed unwritten.
struct Result {
  Image got;
  bool restUnwritten;
};

// outW and outH are the size the caller expects. They only divide the destination into output and
// remainder, and do not reach the store, so a store that writes too much is caught by
// restUnwritten and one that writes too little leaves kUnwritten in got.
Result convolve(ImagingContext& ic, const Filter& f, const std::vector<float>& src, int32_t w,
             int32_t h, bool oneD, int32_t outW, int32_t outH) {
  GLEnableState& on = ic.gc->state.enables;
  // The same context serves many calls, so an enable left on by the previous one could select a
  // filter still held in another record.
  on.convolution1D = on.convolution2D = on.separable2D = 0;
  int32_t index;
  if (oneD) {
    index = kGLConvolution1D, on.convolution1D = 1;
  } else if (f.separable) {
    index = kGLSeparable2D, on.separable2D = 1;
  } else {
    index = kGLConvolution2D, on.convolution2D = 1;
  }
  ic.setFilter(index, f.format, f.mode, f.fw, f.fh, f.image, f.border);
  // The destination has the size of the source even when the mode reduces, which leaves room
  // around the output to notice stray writes.
  std::vector<float> dst(size_t(w) * h * 4, kUnwritten);
  ic.store(src, w, h, dst, oneD ? 1 : 2);
  Result r{{outW, outH, {}}, true};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        const float v = dst[(size_t(y) * w + x) * 4 + c];
        if (x < outW && y < outH)
          r.got.px.push_back(v);
        else if (v != kUnwritten)
          r.restUnwritten = false;
      }
  return r;
}

// The first pixel component where two images differ, as text ("" when equal).
std::string difference(const Image& got, const Image& want) {
  // The vector lengths are compared too, which keeps the loop below within both images.
  if (got.w != want.w || got.h != want.h || got.px.size() != want.px.size())
    return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " for " +
           std::to_string(want.w) + "x" + std::to_string(want.h);
  for (size_t i = 0; i < got.px.size(); ++i)
    if (got.px[i] != want.px[i]) {
      // For a 9 wide image, float 45 is component 1 of pixel 11, reported as 2,1.
      const size_t p = i / 4;
      return "pixel " + std::to_string(p % want.w) + "," + std::to_string(p / want.w) + " component " +
             std::to_string(i % 4) + ": " + std::to_string(got.px[i]) + " for " +
             std::to_string(want.px[i]);
    }
  return "";
}

// ---- one test per kernel ----

struct KernelCase {
  const char* name;
  GLPixelKernel kernel;
  uint32_t format, mode;
  bool separable;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct, which hold pointers.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// Makes two cases for one format and mode, the general kernel and the separable one. F and M are
// pasted into both the kernel's function name and the test name, so they must be spelled as in the
// kernel names.
#define QM_CASE(F, M, fmt, mode)                                                    \
  KernelCase{"Rows_" #F "_" #M, __glConvolveRows_##F##_##M, fmt, mode, false},      \
      KernelCase{"SeparableRows_" #F "_" #M, __glConvolveSeparableRows_##F##_##M, fmt, mode, true}
#define QM_FORMAT(F, fmt)                                                                     \
  QM_CASE(F, Reduce, fmt, GL_REDUCE), QM_CASE(F, Ignore, fmt, GL_IGNORE_BORDER_HP),          \
      QM_CASE(F, Constant, fmt, GL_CONSTANT_BORDER), QM_CASE(F, Replicate, fmt, GL_REPLICATE_BORDER)
// Six formats by four modes by two kinds give 48 cases. A kernel's format and mode must be those
// it is paired with here, since the test looks the kernel up by them and builds its filter from
// them.
const KernelCase kKernels[] = {
    QM_FORMAT(Alpha, GL_ALPHA),         QM_FORMAT(RGB, GL_RGB),
    QM_FORMAT(RGBA, GL_RGBA),           QM_FORMAT(Luminance, GL_LUMINANCE),
    QM_FORMAT(LuminanceAlpha, GL_LUMINANCE_ALPHA), QM_FORMAT(Intensity, GL_INTENSITY),
};
#undef QM_FORMAT
#undef QM_CASE

class ConvolutionKernel : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ConvolutionKernel, AgreesWithTheNaiveConvolution) {
  const KernelCase& kc = GetParam();
  ImagingContext ic;
  // Checks the lookup alone. The same pointer is checked again after each store, to show that the
  // pixel path chose that kernel as well.
  EXPECT_EQ(__glConvolutionKernel(kc.format, kc.mode, kc.separable), kc.kernel);
  struct Size {
    bool oneD;
    int32_t fw, fh, w, h;
  };
  // Odd and even filters, images larger than, as large as and smaller than
  // the filter (a single row among them: its rows below the image are added
  // too), and between one and two filter heights (where the border rows and
  // the ignored ring meet).
  const Size sizes[] = {
      {false, 3, 3, 9, 7}, {false, 2, 4, 6, 5}, {false, 5, 3, 3, 2}, {false, 1, 1, 1, 1},
      {false, 3, 5, 7, 9}, {false, 4, 2, 5, 1}, {false, 3, 7, 4, 8}, {false, 5, 5, 5, 5},
      {false, 3, 3, 6, 1}, {false, 3, 5, 4, 1}, {false, 2, 6, 3, 2},
      {true, 3, 1, 9, 4},  {true, 4, 1, 5, 3},  {true, 5, 1, 2, 2},  {true, 1, 1, 3, 1},
  };
  for (const Size& sz : sizes) {
    // Separable filters exist only in two dimensions, so the 1D sizes run with the general kernels
    // alone.
    if (sz.oneD && kc.separable) continue;
    SCOPED_TRACE(std::string(sz.oneD ? "1D " : "2D ") + std::to_string(sz.fw) + "x" +
                 std::to_string(sz.fh) + " on " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
    const Filter f = makeFilter(kc.format, kc.mode, sz.fw, sz.fh, kc.separable);
    const std::vector<float> src = makeImage(sz.w, sz.h);
    const Image want = sz.oneD ? naive1D(f, src, sz.w, sz.h) : naive(f, src, sz.w, sz.h);
    // Where the filter does not fit in reduce mode, as 5x3 on 3x2, the wanted size is 0 and the
    // whole destination has to stay unwritten.
    const Result run = convolve(ic, f, src, sz.w, sz.h, sz.oneD, want.w, want.h);
    EXPECT_EQ(ic.p->kernel, kc.kernel);
    EXPECT_EQ(difference(run.got, want), "");
    EXPECT_TRUE(run.restUnwritten) << "written outside the output";
    EXPECT_EQ(ic.gc->errorCode, 0u);
  }
}

// GoogleTest needs parameter names that are unique and made of letters, digits and underscores,
// which the macro-built names satisfy.
INSTANTIATE_TEST_SUITE_P(AllKernels, ConvolutionKernel, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(ConvolutionKernels, FormatsAndModesOutsideTheFamilyHaveNoKernel) {
  // Each call has one argument from outside the family and valid ones beside it, so a lookup that
  // tested only the format or only the mode would fail one of them.
  EXPECT_EQ(__glConvolutionKernel(GL_RED, GL_REDUCE, false), nullptr);
  EXPECT_EQ(__glConvolutionKernel(GL_RGBA, GL_NONE, true), nullptr);
  EXPECT_EQ(__glConvolutionKernel(GL_BGRA, GL_CONSTANT_BORDER, false), nullptr);
}

// ---- the border modes' named cases ----

struct ConvolutionCases : ::testing::Test {
  ImagingContext ic;
};

TEST_F(ConvolutionCases, ReduceOfTenByTenWithThreeByThreeGivesEightByEight) {
  const Filter f = makeFilter(GL_RGBA, GL_REDUCE, 3, 3, false);
  const std::vector<float> src = makeImage(10, 10);
  // 10 - 3 + 1 = 8 both ways, so two columns and two rows of the destination must stay unwritten.
  const Result run = convolve(ic, f, src, 10, 10, false, 8, 8);
  EXPECT_TRUE(run.restUnwritten);
  EXPECT_EQ(difference(run.got, naive(f, src, 10, 10)), "");
  // A 3-wide 1D filter gives rows of 8.
  const Filter g = makeFilter(GL_RGBA, GL_REDUCE, 3, 1, false);
  // Only the extent is checked here: a ninth pixel in a row would clear restUnwritten. The 1D
  // filter leaves the height at 10.
  const Result row = convolve(ic, g, src, 10, 10, true, 8, 10);
  EXPECT_TRUE(row.restUnwritten);
}

TEST_F(ConvolutionCases, ReplicateBorderBoxFilterLeavesAConstantImageUnchanged) {
  // 36 floats are nine taps of four components. 1/9 is not exact in float, which is why this test
  // compares within a tolerance.
  Filter f{GL_RGBA, GL_REPLICATE_BORDER, 3, 3, false, std::vector<float>(36, 1.0f / 9.0f), {}};
  std::vector<float> src(6 * 5 * 4);
  // The four components hold 0.25, 0.5, 0.75 and 1, so a mix-up between components shows although
  // every pixel is alike.
  for (size_t i = 0; i < src.size(); ++i) src[i] = 0.25f * float(1 + i % 4);
  const Result run = convolve(ic, f, src, 6, 5, false, 6, 5);
  for (size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(run.got.px[i], src[i], 1e-6f) << i;
}

TEST_F(ConvolutionCases, IgnoreBorderKeepsTheOuterRing) {
  const Filter f = makeFilter(GL_RGBA, GL_IGNORE_BORDER_HP, 3, 3, false);
  const std::vector<float> src = makeImage(6, 5);
  const Result run = convolve(ic, f, src, 6, 5, false, 6, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // A 3x3 filter reaches one pixel to each side, so the ring is one pixel wide on 6x5. Only
      // red is compared, and interior pixels are passed over.
      const bool ring = x == 0 || y == 0 || x == 5 || y == 4;
      const float got = run.got.px[(size_t(y) * 6 + x) * 4];
      if (ring) {
        EXPECT_EQ(got, src[(size_t(y) * 6 + x) * 4]) << x << "," << y;
      }
    }
}

TEST_F(ConvolutionCases, ConstantBorderColourEntersOnlyTheOuterPixels) {
  // A 3x3 filter whose only weight is its corner (0, 0): output (x, y) is
  // source (x - 1, y - 1), the border colour on the first row and column.
  Filter f = makeFilter(GL_RGBA, GL_CONSTANT_BORDER, 3, 3, false);
  std::fill(f.image.begin(), f.image.end(), 0.0f);
  // The first four floats are the four component weights of tap (0, 0).
  for (int c = 0; c < 4; ++c) f.image[size_t(c)] = 1.0f;
  const std::vector<float> src = makeImage(4, 3);
  const Result run = convolve(ic, f, src, 4, 3, false, 4, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        // Output (2, 1) is source (1, 0). The source is read only when x and y are both at least
        // 1, so y - 1 does not go below zero.
        const float want = x == 0 || y == 0 ? f.border[c] : src[(size_t(y - 1) * 4 + x - 1) * 4 + c];
        EXPECT_EQ(run.got.px[(size_t(y) * 4 + x) * 4 + c], want) << x << "," << y << " " << c;
      }
}

TEST_F(ConvolutionCases, SeparableEqualsTheOuterProductFilter) {
  for (uint32_t mode : {GL_REDUCE, GL_IGNORE_BORDER_HP, GL_CONSTANT_BORDER, GL_REPLICATE_BORDER}) {
    SCOPED_TRACE(mode);
    const Filter sep = makeFilter(GL_RGBA, mode, 3, 5, true);
    Filter full{GL_RGBA, mode, 3, 5, false, {}, {}};
    std::copy(sep.border, sep.border + 4, full.border);
    for (int32_t k = 0; k < 5; ++k)
      for (int32_t m = 0; m < 3; ++m)
        for (int c = 0; c < 4; ++c) full.image.push_back(sep.weight(k, m, c));
    const std::vector<float> src = makeImage(8, 9);
    const Image want = naive(full, src, 8, 9);
    const Result a = convolve(ic, sep, src, 8, 9, false, want.w, want.h);
    const Result b = convolve(ic, full, src, 8, 9, false, want.w, want.h);
    // The two stores are compared with each other and the second with the naive result, so a
    // failure shows whether the kernels disagree or both are wrong.
    EXPECT_EQ(difference(a.got, b.got), "");
    EXPECT_EQ(difference(b.got, want), "");
  }
}

TEST_F(ConvolutionCases, ReduceFilterOfThreeByFiveGivesReductionsTwoAndFour) {
  ic.setFilter(kGLConvolution2D, GL_RGBA, GL_REDUCE, 3, 5, std::vector<float>(60, 0.0f));
  ic.gc->state.enables.convolution2D = 1;
  // The enable and the record are set directly, so the summary has to be brought up to date by
  // hand before it is read.
  __glPixelUpdateTransferSummary(ic.gc);
  const GLPixelTransferSummary& s = ic.gc->pixel.transferSummary;
  // The reductions are negative changes in size: 1 - 3 = -2 and 1 - 5 = -4.
  EXPECT_EQ(s.reduce2DWidth, -2);
  EXPECT_EQ(s.reduce2DHeight, -4);
  // The summary points at the record itself, not at a copy.
  EXPECT_EQ(s.filter2D, &ic.imaging().convolution[kGLConvolution2D]);
  // Not reduced in a border mode.
  ic.imaging().convolution[kGLConvolution2D].borderMode = GL_CONSTANT_BORDER;
  __glPixelUpdateTransferSummary(ic.gc);
  EXPECT_EQ(s.reduce2DWidth, 0);
  EXPECT_EQ(s.reduce2DHeight, 0);
}

// ---- filters larger than the old ring, rows wider than a span ----

TEST_F(ConvolutionCases, TallSeparableFiltersConvolveLikeTheNaiveConvolution) {
  for (int32_t fh : {17, 100})
    for (uint32_t mode : {GL_REDUCE, GL_CONSTANT_BORDER, GL_REPLICATE_BORDER, GL_IGNORE_BORDER_HP}) {
      SCOPED_TRACE(std::to_string(fh) + " rows, mode " + std::to_string(mode));
      // The sums stay exact even at 100 rows. 300 taps of at most 9/16 on values of at most 3/2
      // stay below 254, and in steps of 1/256 that is under 65,024 units, well within the 24 bits
      // of a float's significand.
      const Filter f = makeFilter(GL_RGBA, mode, 3, fh, true, fh);
      const std::vector<float> src = makeImage(5, 130, fh);
      const Image want = naive(f, src, 5, 130);
      const Result run = convolve(ic, f, src, 5, 130, false, want.w, want.h);
      EXPECT_EQ(difference(run.got, want), "");
      EXPECT_TRUE(run.restUnwritten);
      EXPECT_EQ(ic.gc->errorCode, 0u);
    }
}

TEST_F(ConvolutionCases, RowsWiderThanASpanConvolveWhole) {
  // One full span and 37 pixels more, so the filter window has to cross the boundary between
  // spans.
  const int32_t w = kGLPixelSpanPixels + 37;
  for (uint32_t mode : {GL_REDUCE, GL_CONSTANT_BORDER}) {
    SCOPED_TRACE(mode);
    const Filter f = makeFilter(GL_RGB, mode, 5, 3, false);
    const std::vector<float> src = makeImage(w, 4);
    const Image want = naive(f, src, w, 4);
    const Result run = convolve(ic, f, src, w, 4, false, want.w, want.h);
    EXPECT_EQ(difference(run.got, want), "");
    EXPECT_TRUE(run.restUnwritten);
    // The 1D filter is wider than the 2D one, 7 taps, and reducing with it takes 6 pixels off each
    // row.
    const Filter g = makeFilter(GL_LUMINANCE_ALPHA, mode, 7, 1, false);
    const Image want1D = naive1D(g, src, w, 4);
    const Result row = convolve(ic, g, src, w, 4, true, want1D.w, want1D.h);
    EXPECT_EQ(difference(row.got, want1D), "");
  }
}

// ---- the draw and copy families ----

// glDrawPixels and glCopyPixels through the software rasteriser's pixel
// functions into recorded fragments, with a 2D filter in its record.
struct FramebufferConvolution : ::testing::Test {
  pixeltest::FragmentFake fake;
  // Members are initialised in the order declared, so fake must stay above gc.
  GLContext* gc = fake.gc();
  void SetUp() override {
    // The allocation hooks go in before the pixel state is initialised, so that whatever it
    // allocates comes from the same allocator that later frees it.
    gc->imports.malloc = imagingtest::testMalloc;
    gc->imports.calloc = imagingtest::testCalloc;
    gc->imports.free = imagingtest::testFree;
    __glInitConversionTables();
    __glInitPixelState(gc);
    gc->config.rgbMode = 1;
    gc->pixelPipeline = fake.pipe();
  }
  void TearDown() override {
    gc->pixelPipeline = nullptr;
    __glFreePixelState(gc);
  }
  // A filter whose sums stay within [0, 1] on images of [0, 1].
  Filter filter(uint32_t mode, int32_t fw, int32_t fh) {
    Filter f{GL_RGBA, mode, fw, fh, false, {}, {0.25f, 0.5f, 0.75f, 1.0f}};
    // Weights are 1/64 to 3/64. The largest filter here, 3x5, has five of each per component, a
    // sum of 30/64, so results on images of 0 to 1 cannot pass 1 and need no clamping.
    for (int32_t i = 0; i < fw * fh * 4; ++i) f.image.push_back(float(1 + i % 3) / 64.0f);
    GLConvolutionFilter& r = gc->pixel.imaging.convolution[kGLConvolution2D];
    // Tests call this once per case, and the record owns its weights, so the previous block is
    // released before it is replaced.
    if (r.image) gc->imports.free(gc, r.image);
    r.width = fw, r.height = fh, r.borderMode = mode;
    r.internalFormat = r.imageFormat = r.filterFormat = GL_RGBA;
    std::copy(f.border, f.border + 4, r.borderColor);
    r.image = static_cast<float*>(malloc(f.image.size() * sizeof(float)));
    std::copy(f.image.begin(), f.image.end(), r.image);
    gc->state.enables.convolution2D = 1;
    return f;
  }
  static std::vector<float> image(int32_t w, int32_t h) {
    std::vector<float> v(size_t(w) * h * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 7) % 17) / 16.0f;
    return v;
  }
  // The recorded fragments as an image of the given size (fragment (x, y) at
  // x, y); false when a fragment falls outside or comes twice.
  bool fragments(int32_t w, int32_t h, Image& out) {
    out = Image{w, h, std::vector<float>(size_t(w) * h * 4, kUnwritten)};
    // The right count, no fragment outside and none twice together prove that every pixel was
    // drawn exactly once.
    if (fake.stored.size() != size_t(w) * h) return false;
    for (const SwFragment& f : fake.stored) {
      if (f.x < 0 || f.y < 0 || f.x >= w || f.y >= h) return false;
      float* p = &out.px[(size_t(f.y) * w + f.x) * 4];
      // Red alone tells whether a pixel was already taken, as the colours drawn here lie between 0
      // and 1.
      if (p[0] != kUnwritten) return false;
      std::copy(f.color, f.color + 4, p);
    }
    return true;
  }
};

// The framebuffer draw and copy of the pixel path, run directly: the
// rectangle at the raster position, unzoomed and unclipped.
void placeAtRaster(GLContext* gc, GLPixelPipeline* pipe, int32_t w, int32_t h) {
  pipe->destType = GL_FLOAT;
  pipe->dest.elementSize = 4;
  pipe->destX = gc->state.raster.position[0];
  pipe->destY = gc->state.raster.position[1];
  pipe->zoomX = pipe->zoomY = pipe->zoomXAtLeastOne = 1.0f;
  pipe->columnStep = pipe->rowStep = 1;
  // Floor, not a cast, so that a raster position of -0.5 begins at column -1 instead of 0.
  pipe->firstColumn = int32_t(std::floor(pipe->destX));
  pipe->firstRow = int32_t(std::floor(pipe->destY));
  // The window takes the source size even when the filter reduces. A 6x8 image with a 3x5 reducing
  // filter yields 4x4 fragments inside it.
  pipe->windowColumns = w;
  pipe->windowRows = h;
  // One past the last column.
  pipe->lastColumn = pipe->firstColumn + w;
}

void drawThroughPath(GLContext* gc, int32_t w, int32_t h, const void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  // The same pipeline serves every draw of a test, so what the last one set is cleared before the
  // source is set up.
  __glPixelResetPipeline(pipe);
  // A failed setup draws nothing, which the caller notices from the fragment count.
  if (!__glPixelSetupClientSource(gc, pipe, w, h, 1, GL_RGBA, GL_FLOAT, pixels)) return;
  pipe->destFormat = GL_RGBA;
  placeAtRaster(gc, pipe, w, h);
  __glPixelRunDrawPixels(gc, pipe, kGLPixelKindFramebuffer);
}

void copyThroughPath(GLContext* gc, int32_t w, int32_t h) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  // Reads from the framebuffer's corner 0,0, where the test has put its image.
  __glPixelSetupFramebufferSource(gc, pipe, 0, 0, w, h, GL_RGBA);
  pipe->destFormat = GL_RGBA;
  placeAtRaster(gc, pipe, w, h);
  __glPixelRunCopyPixels(gc, pipe);
}

TEST_F(FramebufferConvolution, DrawPixelsConvolvesIntoTheFragments) {
  struct Case {
    uint32_t mode;
    int32_t fw, fh, w, h;
  } cases[] = {{GL_CONSTANT_BORDER, 3, 3, 7, 5},
               {GL_REDUCE, 3, 5, 6, 8},
               {GL_REPLICATE_BORDER, 2, 4, 5, 3},
               {GL_IGNORE_BORDER_HP, 3, 3, 6, 4},
               {GL_REDUCE, 3, 3, kGLPixelSpanPixels + 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    // fragments() demands an exact count, so those of the previous case must go.
    fake.stored.clear();
    const Filter f = filter(c.mode, c.fw, c.fh);
    const std::vector<float> src = image(c.w, c.h);
    drawThroughPath(gc, c.w, c.h, src.data());
    const Image want = naive(f, src, c.w, c.h);
    Image got;
    ASSERT_TRUE(fragments(want.w, want.h, got));
    EXPECT_EQ(difference(got, want), "");
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

TEST_F(FramebufferConvolution, CopyPixelsConvolvesTheReadRectangle) {
  const Filter f = filter(GL_CONSTANT_BORDER, 3, 3);
  const std::vector<float> src = image(5, 4);
  fake.setImage(5, 4, src);
  copyThroughPath(gc, 5, 4);
  Image got;
  ASSERT_TRUE(fragments(5, 4, got));
  EXPECT_EQ(difference(got, naive(f, src, 5, 4)), "");
}

// ---- through the GL commands ----

using ConvolutionCommands = imagingtest::ImagingCommands;

// Weights of k / 64 and images of k / 16: sums within [0, 1], exact.
std::vector<float> commandWeights(size_t n) {
  std::vector<float> v;
  // Weights are 1/64 to 5/64. Any nine taps of one component add up to at most 29/64.
  for (size_t i = 0; i < n; ++i) v.push_back(float(1 + i % 5) / 64.0f);
  return v;
}

TEST_F(ConvolutionCommands, DrawPixelsWithAFilterFromTheCommands) {
  Filter f{GL_RGBA, GL_CONSTANT_BORDER, 3, 3, false, commandWeights(36), {0.5f, 0.25f, 1.0f, 0.75f}};
  __glim_ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_FLOAT, f.image.data());
  __glim_ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_CONSTANT_BORDER);
  __glim_ConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, f.border);
  __glexec_Enable(GL_CONVOLUTION_2D);
  // Checked before the draw, so an error found afterwards belongs to the draw and not to the
  // filter commands.
  ASSERT_EQ(gc->errorCode, 0u);
  std::vector<float> src(5 * 4 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 5) % 17) / 16.0f;
  __glim_DrawPixels(5, 4, GL_RGBA, GL_FLOAT, src.data());
  // drawn() fills only the pixels; the size is given here for difference() to compare.
  Image got{5, 4, {}};
  ASSERT_TRUE(drawn(5, 4, got.px));
  EXPECT_EQ(difference(got, naive(f, src, 5, 4)), "");
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ConvolutionCommands, DrawPixelsWithASeparableFilterFromTheCommands) {
  // Eight weights are three for the row and five for the column, one float each. The row adds up
  // to 6/64 and the column to 15/64, so the sums stay far below 1.
  Filter f{GL_LUMINANCE, GL_REPLICATE_BORDER, 3, 5, true, commandWeights(8), {}};
  __glim_SeparableFilter2D(GL_SEPARABLE_2D, GL_LUMINANCE, 3, 5, GL_LUMINANCE, GL_FLOAT,
                           f.image.data(), f.image.data() + 3);
  __glim_ConvolutionParameteri(GL_SEPARABLE_2D, GL_CONVOLUTION_BORDER_MODE, GL_REPLICATE_BORDER);
  __glexec_Enable(GL_SEPARABLE_2D);
  ASSERT_EQ(gc->errorCode, 0u);
  std::vector<float> src(6 * 7 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 3) % 17) / 16.0f;
  __glim_DrawPixels(6, 7, GL_RGBA, GL_FLOAT, src.data());
  Image got{6, 7, {}};
  ASSERT_TRUE(drawn(6, 7, got.px));
  EXPECT_EQ(difference(got, naive(f, src, 6, 7)), "");
}

TEST_F(ConvolutionCommands, EnablingTheInitialEmptyFilterDrawsAsWithoutIt) {
  __glexec_Enable(GL_CONVOLUTION_2D);
  __glexec_Enable(GL_SEPARABLE_2D);
  std::vector<float> src(4 * 3 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 16) / 16.0f;
  __glim_DrawPixels(4, 3, GL_RGBA, GL_FLOAT, src.data());
  std::vector<float> got;
  ASSERT_TRUE(drawn(4, 3, got));
  // Compared exactly: with no filter defined, the enables must not change a single value.
  EXPECT_EQ(got, src);
  EXPECT_EQ(gc->errorCode, 0u);
}

// ---- undefined filters and a ring that cannot be had ----

TEST_F(ConvolutionCases, AnEnabledUndefinedFilterConvolvesNothing) {
  const std::vector<float> src = makeImage(4, 3);
  struct Case {
    const char* name;
    int32_t index, width, height;
    bool storage;
  } cases[] = {{"initial 2D", kGLConvolution2D, 0, 0, false},
               {"initial 1D", kGLConvolution1D, 0, 0, false},
               {"initial separable", kGLSeparable2D, 0, 0, false},
               {"2D of height 0", kGLConvolution2D, 3, 0, true},
               {"2D without storage", kGLConvolution2D, 3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, because the initial ones depend on records nobody has set.
    ImagingContext fresh;
    GLConvolutionFilter& f = fresh.imaging().convolution[c.index];
    // Sets a valid 3x3 filter first so that there is storage; the size is overwritten just after.
    if (c.storage) fresh.setFilter(c.index, GL_RGBA, GL_REDUCE, 3, 3, std::vector<float>(36, 1.0f));
    f.width = c.width;
    f.height = c.height;
    if (!c.storage) f.image = nullptr;
    GLEnableState& on = fresh.gc->state.enables;
    // All three are enabled, so the two filters not named by the case must be passed over as well.
    on.convolution1D = on.convolution2D = on.separable2D = 1;
    std::vector<float> dst(src.size(), kUnwritten);
    fresh.store(src, 4, 3, dst, c.index == kGLConvolution1D ? 1 : 2);
    EXPECT_EQ(fresh.p->filterInUse, nullptr);
    EXPECT_EQ(fresh.gc->pixel.transferSummary.imagingWord & kGLImagingConvolution, 0u);
    // The pixels still arrive, unchanged; only the convolution step drops out.
    EXPECT_EQ(dst, src);
    EXPECT_EQ(fresh.gc->errorCode, 0u);
  }
}

TEST_F(ConvolutionCases, AnUndefined2DFilterLeavesTheSeparableOneInUse) {
  // 24 floats are 3 + 3 taps of four components; the 2D filter below needs 3 * 3 * 4 = 36.
  ic.setFilter(kGLSeparable2D, GL_RGBA, GL_REDUCE, 3, 3, std::vector<float>(24, 1.0f));
  ic.gc->state.enables.convolution2D = ic.gc->state.enables.separable2D = 1;
  __glPixelUpdateTransferSummary(ic.gc);
  // Both kinds share the one filter2D pointer, so an undefined 2D filter must not block the
  // separable one from taking it.
  EXPECT_EQ(ic.gc->pixel.transferSummary.filter2D, &ic.imaging().convolution[kGLSeparable2D]);
  // Both defined: the 2D filter wins.
  ic.setFilter(kGLConvolution2D, GL_RGBA, GL_REDUCE, 3, 3, std::vector<float>(36, 1.0f));
  __glPixelUpdateTransferSummary(ic.gc);
  EXPECT_EQ(ic.gc->pixel.transferSummary.filter2D, &ic.imaging().convolution[kGLConvolution2D]);
}

// Allocation that fails for blocks above a size: the convolution's working
// rows are the only large block of these stores.
size_t g_failAbove = SIZE_MAX;
void* boundedMalloc(void*, size_t n) { return n > g_failAbove ? nullptr : malloc(n); }

TEST_F(ConvolutionCases, ARingThatCannotBeAllocatedWritesNothing) {
  const Filter f = makeFilter(GL_RGBA, GL_CONSTANT_BORDER, 3, 65535, true);
  ic.setFilter(kGLSeparable2D, f.format, f.mode, f.fw, f.fh, f.image, f.border);
  ic.gc->state.enables.separable2D = 1;
  // Installed after the filter is set: its weights alone are 4 * (3 + 65535) = 262152 floats, or
  // 1048608 bytes, already above the limit of 1048576.
  ic.gc->imports.malloc = boundedMalloc;
  g_failAbove = 1 << 20;
  const std::vector<float> src = makeImage(64, 8);
  std::vector<float> dst(src.size(), kUnwritten);
  ic.store(src, 64, 8, dst);
  // The limit is global, so it is lifted before the checks and does not outlast this test.
  g_failAbove = SIZE_MAX;
  ic.gc->imports.malloc = imagingtest::testMalloc;
  EXPECT_EQ(ic.gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  // The failure has to come before any output, so not even the first row may be written.
  EXPECT_EQ(dst, std::vector<float>(src.size(), kUnwritten));
}

}  // namespace
