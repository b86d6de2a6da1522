// The imaging word of the transfer summary, the imaging stages the builder
// appends and their order, and the arithmetic stages' results through a
// memory-to-memory store: the colour matrix (a red-blue swap among them), the
// post-colour-matrix and post-convolution scale and bias.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/matrix.h"
#include "imaging_test_support.h"
#include "pixel/color_tables.h"
#include "pixel/convolution_stages.h"
#include "pixel/imaging_stages.h"
#include "pixel/stage_builder.h"

namespace {

using imagingtest::ImagingCommands;
using imagingtest::ImagingContext;

// The imaging state of one case: a context, its colour matrix, and storage
// the tables and histogram borrow.
struct State {
  // Declared first because gc below is initialised from it, and members are initialised in
  // declaration order. It is also destroyed last, after the two vectors and the matrix.
  ImagingContext ic;
  GLContext* gc = ic.gc;
  GLMatrix color{};
  std::vector<float> tableImage = std::vector<float>(16, 0.5f);
  // Eight bins of four components, which is what the histogram case needs for its width of 8.
  std::vector<uint32_t> counters = std::vector<uint32_t>(32, 0);

  State() {
    // Indices 0, 5, 10 and 15 are the diagonal, so the entries start as an identity to match the
    // class set next.
    for (int i = 0; i < 16; ++i) color.matrix.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    color.matrix.matrixClass = kGLMatrixIdentity;
    gc->matrices.colorStack.top = &color;
  }
  // The tables and the histogram point into this struct's vectors, which are gone by the time ic's
  // destructor calls __glFreePixelState. Nulling the pointers here keeps that call from seeing
  // them. Filter images stay, since setFilter allocates them with malloc, which matches the
  // context's free import.
  ~State() {
    for (GLColorTable& t : ic.imaging().colorTables) t.image = nullptr;
    ic.imaging().histograms[0].counters = nullptr;
  }
  // Takes the entries in column order, m[column * 4 + row], and marks the matrix general whatever
  // it holds. Setting the entries alone would leave the identity class in place.
  void setMatrix(const float m[16]) {
    for (int i = 0; i < 16; ++i) color.matrix.m[i] = m[i];
    color.matrix.matrixClass = kGLMatrixGeneral;
  }
  // Index 0 is the first colour table, 1 the post-convolution one and 2 the post-colour-matrix
  // one. They all borrow the same 16 floats, so a width above 4 RGBA entries would run past the
  // storage. Width 0 leaves the table without an image.
  void defineTable(int32_t index, int32_t width) {
    GLColorTable& t = ic.imaging().colorTables[index];
    t.width = width;
    t.image = width > 0 ? tableImage.data() : nullptr;
    t.imageFormat = t.lookupFormat = GL_RGBA;
  }
  // A 1 x 1 RGBA filter of weight w per component.
  void identityFilter(int32_t index, float w = 1.0f, uint32_t mode = GL_REDUCE) {
    // A separable filter holds a row filter followed by a column filter, so a 1 x 1 one needs 8
    // floats instead of 4. Its weight therefore applies twice: w = 3 scales a pixel by 9.
    GLConvolutionFilter& f = ic.setFilter(index, GL_RGBA, mode, 1, 1,
                                          std::vector<float>(index == kGLSeparable2D ? 8 : 4, w));
    // setFilter does not set the target, so it is filled in here from the index.
    f.target = index == kGLConvolution1D ? GL_CONVOLUTION_1D
               : index == kGLSeparable2D ? GL_SEPARABLE_2D
                                         : GL_CONVOLUTION_2D;
  }
  // The cases write state fields directly, so the summary has to be recomputed before its word is
  // read.
  uint32_t word() {
    __glPixelUpdateTransferSummary(gc);
    return gc->pixel.transferSummary.imagingWord;
  }
  // Stores the RGBA float pixels of `in` as one row.
  std::vector<float> storeRow(const std::vector<float>& in, int32_t dimensionality = 2) {
    // The size of `in` must be a multiple of 4; 8 floats make a row of two pixels. The fill is -1
    // and not 0 because 0 is an expected result in many cases.
    std::vector<float> out(in.size(), -1.0f);
    ic.store(in, int32_t(in.size() / 4), 1, out, dimensionality);
    return out;
  }
  // The imaging stages of the last store's list, by name, in order.
  std::string imagingStages() const {
    // Stages are recognised by function address, and one that is not in this table is skipped
    // silently. A new imaging stage has to be added here, or the order test cannot see it.
    const struct {
      GLPixelStage stage;
      const char* name;
    } known[] = {
        {__glConvolveSpans1D, "conv1D"},
        {__glConvolveSpans1DReduce, "conv1DReduce"},
        {__glConvolveSpans2DReduce, "conv2DReduce"},
        {__glConvolveSpans2DBorder, "conv2DBorder"},
        {__glStagePostConvolutionScaleBias, "postConvSB"},
        {__glStagePostConvolutionColorTable, "postConvTable"},
        {__glStageColorMatrix, "matrix"},
        {__glStageColorMatrixScaleBias, "matrixSB"},
        {__glStagePostColorMatrixScaleBias, "postMatrixSB"},
        {__glStagePostColorMatrixColorTable, "postMatrixTable"},
    };
    std::string s;
    for (int32_t k = 0; k < ic.p->stageCount; ++k)
      for (const auto& n : known)
        if (ic.p->stages[k] == n.stage) s += std::string(s.empty() ? "" : " ") + n.name;
    return s;
  }
};

// In column order, m[2] sends red to blue and m[8] sends blue to red, while m[5] and m[15] keep
// green and alpha. The matrix is symmetric, so it gives the same result if rows and columns are
// exchanged.
constexpr float kSwapRB[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};

TEST(ImagingWord, HasABitPerActiveOperation) {
  struct Case {
    const char* name;
    void (*set)(State&);
    uint32_t bits;
  };
  // An enable alone sets no bit for a table, filter or histogram: each must also be defined.
  // Minmax needs only its enable. The colour matrix case changes just the class and leaves
  // identity entries, so the bit follows the class.
  const Case cases[] = {
      {"defaults", [](State&) {}, 0},
      {"colour table enabled, empty", [](State& t) { t.gc->state.enables.colorTable = 1; }, 0},
      {"colour table", [](State& t) { t.gc->state.enables.colorTable = 1, t.defineTable(0, 4); },
       kGLImagingColorTable},
      {"colour table defined, disabled", [](State& t) { t.defineTable(0, 4); }, 0},
      {"post-convolution table",
       [](State& t) { t.gc->state.enables.postConvolutionColorTable = 1, t.defineTable(1, 2); },
       kGLImagingPostConvolutionColorTable},
      {"post-colour-matrix table",
       [](State& t) { t.gc->state.enables.postColorMatrixColorTable = 1, t.defineTable(2, 1); },
       kGLImagingPostColorMatrixColorTable},
      {"2D filter", [](State& t) { t.gc->state.enables.convolution2D = 1, t.identityFilter(1); },
       kGLImagingConvolution},
      {"1D filter", [](State& t) { t.gc->state.enables.convolution1D = 1, t.identityFilter(0); },
       kGLImagingConvolution},
      {"separable filter enabled, undefined",
       [](State& t) { t.gc->state.enables.separable2D = 1; }, 0},
      {"post-convolution alpha bias",
       [](State& t) { t.gc->pixel.transfer.postConvolutionBias[3] = 0.5f; },
       kGLImagingPostConvolutionScaleBias},
      {"colour matrix", [](State& t) { t.color.matrix.matrixClass = kGLMatrixAffine; },
       kGLImagingColorMatrix},
      {"post-colour-matrix green scale",
       [](State& t) { t.gc->pixel.transfer.postColorMatrixScale[1] = 2.0f; },
       kGLImagingPostColorMatrixScaleBias},
      {"histogram enabled, empty", [](State& t) { t.gc->state.enables.histogram = 1; }, 0},
      {"histogram",
       [](State& t) {
         GLHistogram& h = t.ic.imaging().histograms[0];
         t.gc->state.enables.histogram = 1, h.width = 8, h.counters = t.counters.data();
       },
       kGLImagingHistogram},
      {"minmax", [](State& t) { t.gc->state.enables.minmax = 1; }, kGLImagingMinmax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State t;
    c.set(t);
    // The whole word is compared, so a case also fails when a bit of some other operation is set.
    EXPECT_EQ(t.word(), c.bits);
  }
}

TEST(ImagingOrder, TheBuilderAppendsTheActiveStagesInTheirOrder) {
  struct Case {
    const char* name;
    void (*set)(State&);
    int32_t dimensionality;
    const char* stages;
  };
  // Dimensionality decides which filter runs: the 1D filter only for 1, the 2D and separable ones
  // for 2 and 3 here, and none for 0. Post-convolution scale and bias need a running filter, but
  // the post-convolution table does not. Scale and bias after the matrix share one stage with it,
  // or get their own when the matrix is the identity.
  const Case cases[] = {
      {"defaults", [](State&) {}, 2, ""},
      {"post-colour-matrix red scale",
       [](State& t) { t.gc->pixel.transfer.postColorMatrixScale[0] = 2.0f; }, 2, "postMatrixSB"},
      {"colour matrix", [](State& t) { t.setMatrix(kSwapRB); }, 2, "matrix"},
      {"colour matrix with its scale and bias",
       [](State& t) { t.setMatrix(kSwapRB), t.gc->pixel.transfer.postColorMatrixBias[2] = 1.0f; },
       2, "matrixSB"},
      {"post-convolution scale without a filter",
       [](State& t) { t.gc->pixel.transfer.postConvolutionScale[0] = 2.0f; }, 2, ""},
      {"post-convolution scale with a filter",
       [](State& t) {
         // The constant border mode selects the border stage; the GL_REDUCE default of
         // identityFilter selects the reducing one.
         t.gc->pixel.transfer.postConvolutionScale[0] = 2.0f;
         t.gc->state.enables.convolution2D = 1, t.identityFilter(1, 1.0f, GL_CONSTANT_BORDER);
       },
       2, "conv2DBorder postConvSB"},
      {"post-convolution table without a filter",
       [](State& t) { t.gc->state.enables.postConvolutionColorTable = 1, t.defineTable(1, 4); }, 2,
       "postConvTable"},
      {"post-convolution table of a colour-table store",
       [](State& t) {
         // With dimensionality 0 both the filter and the post-convolution table drop out, although
         // both are enabled and defined; the matrix still applies.
         t.gc->state.enables.postConvolutionColorTable = 1, t.defineTable(1, 4);
         t.gc->state.enables.convolution2D = 1, t.identityFilter(1);
         t.setMatrix(kSwapRB);
       },
       0, "matrix"},
      {"everything after the first table",
       [](State& t) {
         // Six settings give five stages, because the alpha scale is folded into the matrix stage.
         // The separable filter runs through the same reducing stage as a 2D filter.
         t.gc->state.enables.separable2D = 1, t.identityFilter(2);
         t.gc->pixel.transfer.postConvolutionBias[1] = 0.25f;
         t.gc->state.enables.postConvolutionColorTable = 1, t.defineTable(1, 4);
         t.setMatrix(kSwapRB), t.gc->pixel.transfer.postColorMatrixScale[3] = 0.5f;
         t.gc->state.enables.postColorMatrixColorTable = 1, t.defineTable(2, 4);
       },
       3, "conv2DReduce postConvSB postConvTable matrixSB postMatrixTable"},
      {"1D filter on a 2D image", [](State& t) { t.gc->state.enables.convolution1D = 1, t.identityFilter(0); },
       2, ""},
      {"1D filter on a 1D image", [](State& t) { t.gc->state.enables.convolution1D = 1, t.identityFilter(0); },
       1, "conv1DReduce"},
      {"2D filter on a 1D image", [](State& t) { t.gc->state.enables.convolution2D = 1, t.identityFilter(1); },
       1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State t;
    c.set(t);
    // The store's result is ignored; it is run because it builds the stage list that imagingStages
    // reads.
    t.storeRow(std::vector<float>(8, 0.5f), c.dimensionality);
    EXPECT_EQ(t.imagingStages(), c.stages);
  }
}

TEST(ImagingOrder, TheTwoDimensionalFilterWinsOverTheSeparableOne) {
  State t;
  t.gc->state.enables.convolution2D = t.gc->state.enables.separable2D = 1;
  // The weights differ so that the output tells which filter ran: red 0.25 becomes 0.5 with the 2D
  // filter, but would become 2.25 with the separable one.
  t.identityFilter(1, 2.0f);
  t.identityFilter(2, 3.0f);
  const std::vector<float> out = t.storeRow({0.25f, 0.5f, 1.0f, 1.0f});
  EXPECT_EQ(t.ic.p->filterInUse, &t.ic.imaging().convolution[kGLConvolution2D]);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 1.0f, 2.0f, 2.0f}));
}

// ---- the arithmetic stages' results ----

TEST(ImagingStages, ArithmeticOnPixelsOfAStore) {
  struct Case {
    const char* name;
    void (*set)(State&);
    std::vector<float> want;  // for the pixels (0.25, 0.5, 0.75, 1) and (1, 0, 0.5, 0)
  };
  const Case cases[] = {
      {"post-colour-matrix red scale doubles red",
       [](State& t) { t.gc->pixel.transfer.postColorMatrixScale[0] = 2.0f; },
       {0.5f, 0.5f, 0.75f, 1, 2, 0, 0.5f, 0}},
      {"a matrix swapping red and blue", [](State& t) { t.setMatrix(kSwapRB); },
       {0.75f, 0.5f, 0.25f, 1, 0.5f, 0, 1, 0}},
      {"the matrix then its scale and bias",
       [](State& t) {
         t.setMatrix(kSwapRB);
         float* s = t.gc->pixel.transfer.postColorMatrixScale;
         float* b = t.gc->pixel.transfer.postColorMatrixBias;
         // The first pixel is (0.75, 0.5, 0.25, 1) after the swap, then 0.75 * 2 = 1.5, 0.5 * 4 =
         // 2, 0.25 + 0.5 = 0.75 and 1 - 1 = 0. The second pixel's alpha ends at -1, so nothing
         // clamps at zero either.
         s[0] = 2, s[1] = 4, b[2] = 0.5f, b[3] = -1;
       },
       {1.5f, 2, 0.75f, 0, 1, 0, 1.5f, -1}},
      {"a matrix result above 1 is not clamped",
       [](State& t) {
         float m[16] = {};
         m[0] = m[5] = m[10] = m[15] = 4.0f;
         // Column 3, row 0. Red of the first pixel is 4 * 0.25 + 1 * 1 = 2; the second has alpha 0
         // and gets 4 * 1 = 4. Unlike the swap, this entry would show a transposed matrix.
         m[12] = 1.0f;  // red += alpha
         t.setMatrix(m);
       },
       {2, 2, 3, 4, 4, 0, 2, 0}},
      {"post-convolution scale without a filter does nothing",
       [](State& t) { t.gc->pixel.transfer.postConvolutionScale[0] = 2.0f; },
       {0.25f, 0.5f, 0.75f, 1, 1, 0, 0.5f, 0}},
      {"post-convolution scale and bias after a filter",
       [](State& t) {
         // The unit weight leaves the pixels alone, so the changes come from scale and bias: red
         // 0.25 * 2 = 0.5, green 0.5 + 0.25 = 0.75.
         t.gc->state.enables.convolution2D = 1, t.identityFilter(1);
         t.gc->pixel.transfer.postConvolutionScale[0] = 2.0f;
         t.gc->pixel.transfer.postConvolutionBias[1] = 0.25f;
       },
       {0.5f, 0.75f, 0.75f, 1, 2, 0.25f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State t;
    c.set(t);
    // Exact comparison works because the inputs, factors and results are all exact in binary
    // floating point.
    EXPECT_EQ(t.storeRow({0.25f, 0.5f, 0.75f, 1, 1, 0, 0.5f, 0}), c.want);
  }
}

TEST(ImagingStages, ASwapMatrixSwapsUnsignedBytePixels) {
  State t;
  t.setMatrix(kSwapRB);
  const uint8_t src[2][4] = {{255, 0, 51, 255}, {0, 102, 255, 0}};
  std::vector<float> out(8, -1.0f);
  // The float input is empty because a non-null source pointer takes its place.
  t.ic.store({}, 2, 1, out, 2, GL_RGBA, GL_UNSIGNED_BYTE, src);
  const float* u = __glUByteToFloat;
  // The expected values come from the conversion table, as 51/255 and 102/255 have no exact float
  // to write as a literal.
  EXPECT_EQ(out, (std::vector<float>{u[51], 0, 1, 1, 1, u[102], 0, 0}));
}

TEST_F(ImagingCommands, AColourMatrixSwappingRedAndBlueSwapsDrawnPixels) {
  __glexec_MatrixMode(GL_COLOR);
  __glexec_LoadMatrixf(kSwapRB);
  __glexec_MatrixMode(GL_MODELVIEW);
  // Checked before drawing, so that a rejected matrix command is reported here and not as wrong
  // colours.
  ASSERT_EQ(gc->errorCode, 0u);
  const float src[2][4] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.0f, 0.75f, 0.5f, 0.25f}};
  __glim_DrawPixels(2, 1, GL_RGBA, GL_FLOAT, src);
  std::vector<float> got;
  ASSERT_TRUE(drawn(2, 1, got));
  // The recorded fragments carry float colours, so 0.25 and 0.75 compare exactly even though the
  // drawable has 8 bits per channel.
  EXPECT_EQ(got, (std::vector<float>{0.25f, 0.5f, 1.0f, 1.0f, 0.5f, 0.75f, 0.0f, 0.25f}));
}

}  // namespace
