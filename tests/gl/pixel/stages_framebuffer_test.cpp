// Framebuffer colour stages on the fragment-recording fake: the zoom loop's
// rows and columns, the fragments of the colour and byte-table draws, the
// store-fragment operation's texturing and fog, the readers, the colour
// scale and the column-step copies. Outputs carry poisoned bytes past the
// pixel count, inputs are exactly as large as the count needs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fragment_fake.h"
#include "pixel/stages_framebuffer.h"
#include "softrender/softrender.h"

namespace {

using pixeltest::FragmentFake;

// Fills the spare output bytes of the step-copy test. The bytes copied there run from 0 to 23, so
// a stage that writes too far is sure to change this value.
constexpr uint8_t kPoison = 0xA5;
// A whole number that a float holds exactly, so the tail checks can compare with plain equality.
// None of the values the readers or the scale stage are expected to produce equals it.
constexpr float kPoisonFloat = -12345.0f;

// A row of one source pixel per window column from column 0 rightward.
void placeRow(GLPixelPipeline* p, int32_t width, int32_t first, int32_t last, int32_t step) {
  // Both counts get the same value because these draws consume one span pixel per source pixel.
  // The step-copy test sets spanPixels by itself, where it counts source pixels and not outputs.
  p->width = p->spanPixels = width;
  p->firstColumn = first;
  // The last column is exclusive in the direction of travel: first 0, last 1, step 1 draws column
  // 0 alone, and first 2, last -10, step -1 leaves room down to column -9.
  p->lastColumn = last;
  p->columnStep = step;
  p->rowStep = 1;
  p->firstRow = 0;
  // A budget of rows still allowed, which the zoom loop counts down. At 100 it is larger than what
  // these tests draw, so it limits nothing unless a test lowers it.
  p->windowRows = 100;
  p->destY = 0.0f;
  // With destY 0 and zoomY 1 the end row is 1, so one source row gives exactly window row 0. Tests
  // that move firstRow have to move destY with it.
  p->zoomY = 1.0f;
}

// Gives one entry per fragment, not per distinct row, so the callers draw a single column to make
// the list equal the rows visited.
std::vector<int32_t> rowsOf(const std::vector<SwFragment>& f) {
  std::vector<int32_t> rows;
  for (const SwFragment& s : f) rows.push_back(s.y);
  return rows;
}

// ---- rows of the zoom loop ----

TEST(PixelZoomLoop, RowsOfAZoomOf2Point5FollowTheIntegerPartsOfY) {
  FragmentFake fake;
  GLPixelPipeline* p = fake.pipe();
  placeRow(p, 1, 0, 1, 1);
  p->zoomY = 2.5f;
  const float pixel[4] = {0, 0, 0, 0};
  // The end row is the integer part of destY + zoomY: 0 to 2.5 gives rows 0 and 1, 2.5 to 5 gives
  // 2, 3 and 4, and 5 to 7.5 gives 5 and 6.
  const std::vector<std::vector<int32_t>> expect = {{0, 1}, {2, 3, 4}, {5, 6}};
  for (size_t r = 0; r < expect.size(); ++r) {
    // Only the recorded fragments are dropped. The pipeline keeps firstRow and windowRows from the
    // previous source row, and the next row depends on both.
    fake.stored.clear();
    p->destY = 2.5f * float(r);  // the row driver's advance
    __glSpanDrawColor(fake.gc(), p, pixel);
    EXPECT_EQ(rowsOf(fake.stored), expect[r]) << "source row " << r;
    // The stage leaves firstRow on the end row (2, then 5, then 7), which is where the next source
    // row starts, so neighbouring source rows neither overlap nor leave a gap.
    EXPECT_EQ(p->firstRow, expect[r].back() + 1);
  }
  // The three source rows drew 2 + 3 + 2 rows, and each drawn row takes one from the budget.
  EXPECT_EQ(p->windowRows, 100 - 7);
}

// The pipeline's row state before one draw, the rows expected from it, and the state the draw must
// leave behind.
struct RowCase {
  const char* what;
  float destY, zoomY;
  int32_t firstRow, rowStep, windowRows;
  std::vector<int32_t> rows;
  int32_t windowRowsAfter, firstRowAfter;
};

TEST(PixelZoomLoop, RowsAreDrawnTowardTheEndRowAndNeverPastTheWindowRows) {
  // Two conditions stop the loop: reaching the end row, or running out of windowRows. In the
  // wrong-step case the end row is -3 while rows climb from 0, so only the budget of 4 stops it.
  // firstRow always becomes the end row, even when fewer rows were drawn: with one window row left
  // of three, row 0 is drawn and firstRow is still 3.
  const RowCase cases[] = {
      {"negative zoom y draws downward", 5.0f, -2.0f, 5, -1, 10, {5, 4}, 8, 3},
      {"end row equal to the first row draws nothing", 3.2f, 0.5f, 3, 1, 10, {}, 10, 3},
      {"one window row left of three", 0.0f, 3.0f, 0, 1, 1, {0}, 0, 3},
      {"a wrong row step stops after the window rows", 0.0f, -3.0f, 0, 1, 4, {0, 1, 2, 3}, 0, -3},
      {"no window rows left", 0.0f, 2.0f, 0, 1, 0, {}, 0, 2},
      {"negative window rows draw nothing", 0.0f, 2.0f, 0, 1, -5, {}, 0, 2},
      {"a y past the integer range is held to it", 1e30f, 1.0f, 0, 1, 3, {0, 1, 2}, 0, INT32_MAX},
  };
  for (const RowCase& c : cases) {
    FragmentFake fake;
    GLPixelPipeline* p = fake.pipe();
    placeRow(p, 1, 0, 1, 1);
    p->destY = c.destY;
    p->zoomY = c.zoomY;
    p->firstRow = c.firstRow;
    p->rowStep = c.rowStep;
    p->windowRows = c.windowRows;
    // The replicating writer takes its column count from the runs, so a run of 1 yields one
    // fragment per row, as rowsOf needs.
    p->zoomRuns[0] = 1;
    const float pixel[4] = {0, 0, 0, 0};
    __glSpanDrawColorZoom(fake.gc(), p, pixel);
    EXPECT_EQ(rowsOf(fake.stored), c.rows) << c.what;
    EXPECT_EQ(p->windowRows, c.windowRowsAfter) << c.what;
    EXPECT_EQ(p->firstRow, c.firstRowAfter) << c.what;
  }
}

// ---- columns of the replicating and plain writers ----

struct ColumnCase {
  // The width is not stored: it is the number of runs, one run per source pixel.
  const char* what;
  std::vector<int16_t> runs;
  int32_t first, last, step;
  std::vector<std::pair<int32_t, int32_t>> columns;  // (x, source pixel)
};

TEST(PixelZoomLoop, ReplicatedColumnsEndAtEachRunAndInsideTheClip) {
  // A run's sign has to match the column step and its magnitude is the number of columns. For {-2,
  // 3, -1} from column 5 leftward, pixel 0 covers 5 and 4, pixel 1 is skipped without moving the
  // column, and pixel 2 lands on 3. With {3, 3, 3} and last column 4, pixel 1 gets column 3 and
  // then drawing ends.
  const ColumnCase cases[] = {
      {"zoom x -2 proceeds leftward", {-2, -2, -2}, 10, 4, -1,
       {{10, 0}, {9, 0}, {8, 1}, {7, 1}, {6, 2}, {5, 2}}},
      {"zoom x 2", {2, 2}, 3, 100, 1, {{3, 0}, {4, 0}, {5, 1}, {6, 1}}},
      {"uneven runs", {1, 2, 1}, 0, 100, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
      {"a zero run emits nothing", {2, 0, 2}, 0, 100, 1, {{0, 0}, {1, 0}, {2, 2}, {3, 2}}},
      {"a wrongly signed run emits nothing", {2, -1, 2}, 0, 100, 1,
       {{0, 0}, {1, 0}, {2, 2}, {3, 2}}},
      {"a wrongly signed run leftward", {-2, 3, -1}, 5, 0, -1, {{5, 0}, {4, 0}, {3, 2}}},
      {"the last column clips", {3, 3, 3}, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
      {"the last column clips leftward", {-3, -3}, 2, 0, -1, {{2, 0}, {1, 0}}},
      {"a first column at the last draws nothing", {2, 2}, 4, 4, 1, {}},
  };
  for (const ColumnCase& c : cases) {
    FragmentFake fake;
    GLPixelPipeline* p = fake.pipe();
    const int32_t n = int32_t(c.runs.size());
    placeRow(p, n, c.first, c.last, c.step);
    std::vector<float> span(4 * size_t(n));
    for (int32_t j = 0; j < n; ++j) {
      p->zoomRuns[j] = c.runs[j];
      // The red channel carries the source pixel's index, which is read back from the stored
      // colour to tell which pixel filled a column.
      span[4 * size_t(j)] = float(j);
    }
    __glSpanDrawColorZoom(fake.gc(), p, span.data());
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const SwFragment& f : fake.stored) got.push_back({f.x, int32_t(f.color[0])});
    EXPECT_EQ(got, c.columns) << c.what;
  }
}

TEST(PixelZoomLoop, PlainColumnsStepOncePerPixelUpToTheLastColumn) {
  // Either bound can end the row. Width 3 ends the first two cases, while in the last two the
  // column limit cuts a width of 5 down to 3 and 2 fragments.
  struct Case {
    int32_t width, first, last, step;
    std::vector<int32_t> xs;
  } cases[] = {
      {3, 2, 10, 1, {2, 3, 4}},
      {3, 2, -10, -1, {2, 1, 0}},
      {5, 0, 3, 1, {0, 1, 2}},
      {5, 1, -1, -1, {1, 0}},
  };
  for (const Case& c : cases) {
    FragmentFake fake;
    GLPixelPipeline* p = fake.pipe();
    placeRow(p, c.width, c.first, c.last, c.step);
    std::vector<float> span(4 * size_t(c.width), 0.0f);
    __glSpanDrawColor(fake.gc(), p, span.data());
    std::vector<int32_t> xs;
    for (const SwFragment& f : fake.stored) xs.push_back(f.x);
    EXPECT_EQ(xs, c.xs) << c.first << " step " << c.step;
  }
}

// ---- fragments of the draw stages ----

TEST(PixelFramebufferDraw, FloatColourIsScaledAndCarriesTheFragmentDepth) {
  FragmentFake fake;
  GLPixelPipeline* p = fake.pipe();
  placeRow(p, 1, 7, 8, 1);
  // firstRow and destY agree on row 3, so destY + zoomY gives end row 4 and exactly one row is
  // drawn.
  p->firstRow = 3;
  p->destY = 3.0f;
  p->fragmentDepth = 0x123456;
  // Different factors per channel show up a swapped channel. The products, such as 0.5 x 255 =
  // 127.5 and 0.25 x 31 = 7.75, are exact in a float, so plain equality holds.
  const float scale[4] = {255.0f, 63.0f, 31.0f, 1.0f};
  std::memcpy(fake.sw().drawColor.scale, scale, sizeof scale);
  const float pixel[4] = {0.5f, 1.0f, 0.25f, 0.75f};
  __glSpanDrawColor(fake.gc(), p, pixel);
  ASSERT_EQ(fake.stored.size(), 1u);
  const SwFragment& f = fake.stored[0];
  EXPECT_EQ(f.x, 7);
  EXPECT_EQ(f.y, 3);
  EXPECT_EQ(f.z, 0x123456u);
  const float expect[4] = {127.5f, 63.0f, 7.75f, 0.75f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(f.color[c], expect[c]) << c;
  // Compared by address: the store operation must be handed the context's own draw buffer, not a
  // copy of it.
  EXPECT_EQ(fake.storedWith[0], &fake.sw().drawColor);
}

// One byte-fed draw stage with the traits from which the loop works out its input, its fragment
// count and its expected colours.
struct TableDraw {
  const char* name;
  GLPixelFinalStage stage;
  int bytes;  // per source pixel
  bool zoom;
  bool index;
};

TEST(PixelFramebufferDraw, ByteTableDrawsReadOneEntryPerChannel) {
  // Entry i of table c is 1000 c + i, so every colour names its entries.
  std::vector<float> tables(4 * 256);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 256; ++i) tables[size_t(c) * 256 + i] = float(1000 * c + i);
  const TableDraw draws[] = {
      {"RGB8Zoom", __glSpanDrawRGB8Zoom, 3, true, false},
      {"RGB8ZoomDefault", __glSpanDrawRGB8ZoomDefault, 3, true, false},
      {"RGB8", __glSpanDrawRGB8, 3, false, false},
      {"RGB8Default", __glSpanDrawRGB8Default, 3, false, false},
      {"RGBA8Zoom", __glSpanDrawRGBA8Zoom, 4, true, false},
      {"RGBA8ZoomDefault", __glSpanDrawRGBA8ZoomDefault, 4, true, false},
      {"RGBA8", __glSpanDrawRGBA8, 4, false, false},
      {"RGBA8Default", __glSpanDrawRGBA8Default, 4, false, false},
      {"Index8Zoom", __glSpanDrawIndex8Zoom, 1, true, true},
      {"Index8", __glSpanDrawIndex8, 1, false, true},
  };
  // The scale is set for every stage, but only the index stages are expected to apply it. The RGB
  // and RGBA stages must pass their table entries through unchanged.
  const float scale[4] = {2.0f, 3.0f, 4.0f, 5.0f};
  for (const TableDraw& d : draws) {
    FragmentFake fake;
    GLPixelPipeline* p = fake.pipe();
    placeRow(p, 2, 0, 100, 1);
    p->zoomRuns[0] = p->zoomRuns[1] = 2;
    std::memcpy(fake.sw().drawColor.scale, scale, sizeof scale);
    for (int c = 0; c < 4; ++c) fake.gc()->pixel.byteTables.fastDraw[c] = &tables[size_t(c) * 256];
    // Two source pixels, exactly as many bytes as they need.
    const uint8_t bytes[8] = {1, 2, 3, 4, 11, 12, 13, 14};
    std::vector<uint8_t> in(bytes, bytes + 2 * d.bytes);
    // The first six bytes of the shared array would split as 1, 2, 3 and 4, 11, 12, so three-byte
    // pixels get their own input, in which the second pixel starts at 11.
    if (d.bytes == 3) in = {1, 2, 3, 11, 12, 13};
    if (d.index) in = {7, 9};
    d.stage(fake.gc(), p, in.data());
    // Fatal on a mismatch, because the loop below derives its input index from the number of
    // stored fragments and would read past the input if there were too many.
    ASSERT_EQ(fake.stored.size(), d.zoom ? 4u : 2u) << d.name;
    for (size_t k = 0; k < fake.stored.size(); ++k) {
      // Each run is 2, so fragments 0 and 1 come from source pixel 0 and fragments 2 and 3 from
      // pixel 1.
      const size_t j = d.zoom ? k / 2 : k;
      float expect[4];
      if (d.index) {
        // One index byte selects the same entry in all four tables, and the entry is then scaled:
        // index 7 in channel 1 gives 3 x 1007 = 3021.
        for (int c = 0; c < 4; ++c) expect[c] = scale[c] * float(1000 * c + in[j]);
      } else {
        for (int c = 0; c < 3; ++c) expect[c] = float(1000 * c + in[j * d.bytes + c]);
        // Without an alpha byte the alpha comes from entry 255.
        expect[3] = float(3000 + (d.bytes == 4 ? in[j * 4 + 3] : 255));
      }
      EXPECT_EQ(fake.stored[k].x, int32_t(k)) << d.name;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(fake.stored[k].color[c], expect[c]) << d.name << c;
    }
  }
}

TEST(PixelFramebufferDraw, TwinStagesAreDistinctFunctions) {
  const std::pair<GLPixelFinalStage, GLPixelFinalStage> twins[] = {
      {__glSpanDrawRGB8, __glSpanDrawRGB8Default},
      {__glSpanDrawRGB8Zoom, __glSpanDrawRGB8ZoomDefault},
      {__glSpanDrawRGBA8, __glSpanDrawRGBA8Default},
      {__glSpanDrawRGBA8Zoom, __glSpanDrawRGBA8ZoomDefault},
  };
  // The twins give equal results in the test above, so a linker that folds identical functions
  // could merge them. Only the addresses show that they are still separate.
  for (const auto& t : twins) EXPECT_NE(t.first, t.second);
}

// ---- the store-fragment operation of pixel rectangles ----

TEST(PixelStoreFragment, TexturesEveryFragmentAtTheDividedRasterCoordinates) {
  FragmentFake fake;
  // From here fragments go through the store operation under test, so results are read from the
  // textured, fogged and passed records instead of stored.
  fake.useStorePixelFragment();
  fake.textureWritesCoords = true;
  GLContext* gc = fake.gc();
  GLPixelPipeline* p = fake.pipe();
  // The enabled units are not neighbours, so the operation has to skip units 1 and 2 and still
  // reach unit 3.
  for (uint32_t u : {0u, 3u}) {
    gc->state.textureUnits[u].enabledTarget = 0x0DE1;
    const float tc[4] = {1.0f, 2.0f, 3.0f, 2.0f};
    std::memcpy(gc->state.raster.texCoords[u], tc, sizeof tc);
  }
  placeRow(p, 2, 0, 100, 1);
  const float span[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  __glSpanDrawColor(gc, p, span);

  ASSERT_EQ(fake.textured.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const pixeltest::TextureCall& t = fake.textured[k];
    // Fragments are the outer loop and units the inner one, in rising order: unit 0 then 3 for the
    // first fragment, then the same pair for the second.
    EXPECT_EQ(t.unit, k % 2 ? 3u : 0u);
    EXPECT_EQ(t.lodScale, 1.0f);
    EXPECT_EQ(t.coords[0], 0.5f);
    EXPECT_EQ(t.coords[1], 1.0f);
    EXPECT_EQ(t.coords[2], 1.5f);
    // The incoming colour is the fragment's before any unit textured it.
    EXPECT_EQ(t.incoming[0], span[4 * (k / 2)]);
  }
  // The division by the fourth coordinate must work on a copy. Dividing in place would hand the
  // second fragment coordinates that had already been divided.
  EXPECT_EQ(gc->state.raster.texCoords[3][3], 2.0f);  // the context's copy stays
  ASSERT_EQ(fake.passed.size(), 2u);
  EXPECT_EQ(fake.passed[1].x, 1);
  EXPECT_EQ(fake.passed[1].color[0], 0.5f);  // what the last unit wrote
  EXPECT_EQ(fake.passed[1].color[3], 3.0f);
  EXPECT_TRUE(fake.fogged.empty());
}

TEST(PixelStoreFragment, FogsWithTheRasterFogCoordinateOnlyWhenEnabled) {
  for (uint8_t fog : {0, 1}) {
    FragmentFake fake;
    fake.useStorePixelFragment();
    GLContext* gc = fake.gc();
    gc->state.enables.fog = fog;
    // Set in both passes, so the missing fog call in the first pass can only come from the enable.
    gc->state.raster.distance = 7.0f;
    GLPixelPipeline* p = fake.pipe();
    placeRow(p, 1, 4, 5, 1);
    const float pixel[4] = {1, 1, 1, 1};
    __glSpanDrawColor(gc, p, pixel);
    EXPECT_TRUE(fake.textured.empty());
    ASSERT_EQ(fake.fogged.size(), fog ? 1u : 0u);
    if (fog) {
      EXPECT_EQ(fake.fogged[0].fog, 7.0f);
      EXPECT_EQ(fake.fogged[0].fragment.x, 4);
    }
    EXPECT_EQ(fake.passed.size(), 1u);
  }
}

TEST(PixelStoreFragment, TheRasteriserInstallsItWithOperationsThatTakeAFragment) {
  pixeltest::BareContext bare;
  GLContext* gc = bare.gc();
  __glSwCreateRasterizer(gc);
  const SwRasterState& sw = gc->swRaster;
  EXPECT_EQ(sw.storeFragment, &__glSwStorePixelFragment);
  ASSERT_NE(sw.readColor.readSpan, nullptr);
  ASSERT_NE(sw.readColor.readPixel, nullptr);
  // A textured, fogged draw runs through every operation the slot calls.
  gc->state.textureUnits[7].enabledTarget = 0x0DE1;
  // The coordinates are divided by this one, so it must not be zero.
  gc->state.raster.texCoords[7][3] = 1.0f;
  gc->state.enables.fog = 1;
  GLPixelPipeline* p = bare.pipe();
  placeRow(p, 1, 0, 1, 1);
  const float pixel[4] = {1, 1, 1, 1};
  __glSpanDrawColor(gc, p, pixel);
  // Nothing records fragments here. Using up one of the 100 rows shows that the draw ran to its
  // end through the installed operations.
  EXPECT_EQ(p->windowRows, 99);
}

// ---- readers and the colour scale ----

// A 6 x 2 image whose pixel (x, y) is (x, y, 10 + x, 20 + y).
void fillImage(FragmentFake& fake) {
  // Pixels are laid out with x running fastest and row 0 first. Red names the column and alpha the
  // row, so one pixel read back gives its own position.
  std::vector<float> img;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      for (float v : {float(x), float(y), float(10 + x), float(20 + y)}) img.push_back(v);
  fake.setImage(6, 2, img);
}

TEST(PixelFramebufferRead, ReadersTakeWidthPixelsAtTheIntegerSourcePosition) {
  struct Case {
    const char* name;
    GLPixelSourceReader reader;
    bool index;
    bool step;
  } readers[] = {
      {"ReadFbColor", __glSpanReadFbColor, false, false},
      {"ReadFbColorStep", __glSpanReadFbColorStep, false, true},
      {"ReadFbIndex", __glSpanReadFbIndex, true, false},
      {"ReadFbIndexStep", __glSpanReadFbIndexStep, true, true},
  };
  for (const Case& r : readers) {
    FragmentFake fake;
    fillImage(fake);
    fake.indexMode = r.index;
    GLPixelPipeline* p = fake.pipe();
    p->width = 3;
    // Truncation gives position (0, 1), whereas rounding to nearest would move the column to 1.
    p->sourceX = 0.9f;
    p->sourceY = 1.5f;
    // Set for all four readers. The step readers advance by the runs to columns 0, 2 and 4, while
    // the plain ones must ignore them and read 0, 1 and 2.
    for (int i = 0; i < 3; ++i) p->zoomRuns[i] = 2;
    const int per = r.index ? 1 : 4;
    std::vector<float> out(3 * per + 4, kPoisonFloat);
    r.reader(fake.gc(), p, out.data());
    const int32_t xs[3] = {0, r.step ? 2 : 1, r.step ? 4 : 2};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out[size_t(i) * per], float(xs[i])) << r.name << i;
      if (!r.index) {
        EXPECT_EQ(out[size_t(i) * 4 + 3], 21.0f) << r.name << i;
      }
    }
    for (size_t i = 3 * per; i < out.size(); ++i) EXPECT_EQ(out[i], kPoisonFloat) << r.name;
    // One span read for the plain colour reader, one pixel read per pixel
    // for the others.
    if (!r.step && !r.index) {
      ASSERT_EQ(fake.reads.size(), 1u);
      EXPECT_EQ(fake.reads[0].n, 3);
    } else {
      ASSERT_EQ(fake.reads.size(), 3u) << r.name;
    }
    EXPECT_EQ(fake.reads[0].x, 0);
    EXPECT_EQ(fake.reads[0].y, 1);
  }
}

TEST(PixelFramebufferRead, ScaleMultipliesEachChannelByItsInverseScale) {
  FragmentFake fake;
  GLPixelPipeline* p = fake.pipe();
  p->width = 2;
  // Powers of two keep the products exact. The second input pixel is all ones, so its output is
  // the inverse scale itself.
  const float inverse[4] = {0.5f, 0.25f, 2.0f, 1.0f};
  std::memcpy(fake.sw().readColor.inverseScale, inverse, sizeof inverse);
  const std::vector<float> in = {2, 4, 8, 16, 1, 1, 1, 1};
  std::vector<float> out(8 + 4, kPoisonFloat);
  __glSpanScaleFbColor(fake.gc(), p, in.data(), out.data());
  const float expect[8] = {1, 1, 16, 16, 0.5f, 0.25f, 2, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], kPoisonFloat);
}

// ---- column-step copies ----

TEST(PixelStepCopy, RunsOfTwoTakeEverySecondPixelUntilTheSpanIsConsumed) {
  struct Case {
    GLPixelStage stage;
    int bytes;
  } cases[] = {{__glSpanStepCopy1, 1}, {__glSpanStepCopy3, 3}, {__glSpanStepCopy4, 4}};
  for (const Case& c : cases) {
    pixeltest::BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    p->spanPixels = 6;  // source pixels
    // Four runs are set though three use up the six source pixels. A stage that followed the runs
    // without checking spanPixels would copy a fourth pixel over the poison.
    for (int i = 0; i < 4; ++i) p->zoomRuns[i] = 2;
    std::vector<uint8_t> in(6 * size_t(c.bytes));
    for (size_t b = 0; b < in.size(); ++b) in[b] = uint8_t(b);
    std::vector<uint8_t> out(3 * size_t(c.bytes) + 8, kPoison);
    c.stage(bare.gc(), p, in.data(), out.data());
    // Output pixel i is source pixel 2i, copied whole: with three bytes per pixel, output pixel 1
    // holds bytes 6, 7 and 8.
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < c.bytes; ++b)
        EXPECT_EQ(out[size_t(i) * c.bytes + b], in[size_t(2 * i) * c.bytes + b]) << c.bytes;
    for (size_t b = 3 * size_t(c.bytes); b < out.size(); ++b) EXPECT_EQ(out[b], kPoison);
  }
}

}  // namespace
