// The row drivers with hand-installed recording stages: which rows and spans
// each stage sees, the vertical zoom walk of draw and copy, the four-row
// passes and the pieces of wide rows, the image loop, the convolution
// iterations, the overlapping copy and the zoom runs. The recording stages
// log each call and copy their input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/context.h"
#include "pixel/pixel_run.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// What one stage call saw.
struct Call {
  int32_t stage;  // stage index; -1 the source reader, -2 the final stage
  const void* in;
  const void* out;
  float sourceY, destY;
  int32_t width, spanPixels, height;
};
std::vector<Call> g_log;
int32_t g_pixelBytes = 4;  // bytes a recording stage copies per span pixel

void note(int32_t stage, const GLPixelPipeline* p, const void* in, const void* out) {
  g_log.push_back({stage, in, out, p->sourceY, p->destY, p->width, p->spanPixels, p->height});
}

template <int K>
void recordStage(GLContext*, GLPixelPipeline* p, const void* in, void* out) {
  note(K, p, in, out);
  EXPECT_LE(p->spanPixels, kGLPixelSpanPixels);
  std::memmove(out, in, size_t(p->spanPixels) * g_pixelBytes);
}
void recordReader(GLContext*, GLPixelPipeline* p, void* out) {
  note(-1, p, nullptr, out);
  std::memset(out, int(p->sourceY) & 0xFF, size_t(p->spanPixels) * g_pixelBytes);
}
void recordFinal(GLContext*, GLPixelPipeline* p, const void* in) { note(-2, p, in, nullptr); }

constexpr GLPixelStage kRecorders[] = {recordStage<0>, recordStage<1>, recordStage<2>,
                                       recordStage<3>, recordStage<4>};

// A pipeline of `width` × `height` pixels of four bytes between two memory
// images, with `count` recording stages.
struct DriverFixture : ::testing::Test {
  BareContext ctx;
  GLPixelPipeline* p = ctx.pipe();
  std::vector<uint8_t> src, dst;
  void SetUp() override { g_log.clear(), g_pixelBytes = 4; }
  void memoryImages(int32_t width, int32_t height, int32_t count) {
    p->width = p->spanPixels = width;
    p->height = height;
    p->depth = 1;
    src.assign(size_t(width) * height * 4, 0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
    dst.assign(src.size(), 0);
    for (GLPixelAddressing* a : {&p->source, &p->dest}) {
      a->rowStride = int64_t(width) * 4;
      a->imageStride = a->rowStride * height;
      a->pixelSize = 4;
      a->components = 4;
      a->elementSize = 1;
    }
    p->source.row = src.data();
    p->dest.row = dst.data();
    p->sourceType = p->destType = GL_UNSIGNED_BYTE;
    p->stageCount = count;
    for (int32_t k = 0; k < count; ++k) p->stages[k] = kRecorders[k];
    p->sourceReader = recordReader;
    p->finalStage = recordFinal;
  }
  const uint8_t* span(int k) const { return p->spans[k]; }
  std::vector<int32_t> stagesLogged() const {
    std::vector<int32_t> s;
    for (const Call& c : g_log) s.push_back(c.stage);
    return s;
  }
};

using StoreDrivers = DriverFixture;

// The stage patterns of the store, read and draw drivers: which buffer each
// call reads and writes ('s' source row, 'd' destination row, '1' / '2' the
// spans, '-' none).
TEST_F(StoreDrivers, StagePatternsAlternateTheSpans) {
  struct Case {
    GLPixelRowDriver driver;
    int32_t count;
    const char* pattern;  // in, out per call
  };
  const Case cases[] = {
      {__glPixelStoreRows1, 1, "sd"},
      {__glPixelStoreRows2, 2, "s1 1d"},
      {__glPixelStoreRowsN, 4, "s1 12 21 1d"},
      {__glPixelReadRows0, 0, "-d"},
      {__glPixelReadRows1, 1, "-1 1d"},
      {__glPixelReadRows2, 2, "-1 12 2d"},
      {__glPixelReadRowsN, 3, "-1 12 21 1d"},
      {__glPixelDrawRows0, 0, "s-"},
      {__glPixelDrawRows1, 1, "s1 1-"},
      {__glPixelDrawRows2, 2, "s1 12 2-"},
      {__glPixelDrawRowsN, 3, "s1 12 21 1-"},
      {__glPixelCopyRows0, 0, "-1 1-"},
      {__glPixelCopyRows2, 2, "-1 12 21 1-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    g_log.clear();
    memoryImages(3, 1, c.count);
    p->zoomY = 1.0f;
    c.driver(ctx.gc(), p);
    auto name = [&](const void* q) {
      if (!q) return '-';
      if (q == src.data()) return 's';
      if (q == dst.data()) return 'd';
      if (q == span(0)) return '1';
      if (q == span(1)) return '2';
      return '?';
    };
    std::string got;
    for (const Call& call : g_log) {
      if (!got.empty()) got += ' ';
      got += name(call.in);
      got += call.stage == -2 ? '-' : name(call.out);
    }
    EXPECT_EQ(got, c.pattern);
  }
}

TEST_F(StoreDrivers, FourRowPassesConvertOnlyTheRowsLeftOnTheLastPass) {
  memoryImages(2, 10, 1);
  p->sourceRowsPerPass = 4;
  p->spanPixels = 8;
  g_pixelBytes = 1;  // one destination row of the pass
  __glPixelStoreRows1(ctx.gc(), p);
  ASSERT_EQ(g_log.size(), 3u);
  const int32_t heights[] = {10, 6, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_log[i].height, heights[i]);
    EXPECT_EQ(g_log[i].in, src.data() + i * 4 * 8);  // four source rows per pass
    EXPECT_EQ(g_log[i].out, dst.data() + i * 8);      // one destination row per pass
  }
  EXPECT_EQ(p->height, 10);
}

TEST_F(StoreDrivers, FourRowReadsFillABlockPassFromFramebufferRows) {
  memoryImages(2, 10, 3);
  p->sourceRowsPerPass = 4;
  p->spanPixels = 8;
  p->sourceY = 5.0f;
  __glPixelReadRowsN(ctx.gc(), p);
  std::vector<float> reads;
  int32_t writes = 0;
  for (const Call& c : g_log) {
    if (c.stage == -1) reads.push_back(c.sourceY);
    if (c.out >= dst.data() && c.out < dst.data() + dst.size()) {
      EXPECT_EQ(c.out, dst.data() + writes * 8);
      ++writes;
    }
  }
  EXPECT_EQ(reads, (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(writes, 3);
  // The last pass has two rows: the second is repeated into the block's last two.
  EXPECT_EQ(std::memcmp(span(0) + 2 * 32, span(0) + 1 * 32, 32), 0);
  EXPECT_EQ(std::memcmp(span(0) + 3 * 32, span(0) + 1 * 32, 32), 0);
}

TEST_F(StoreDrivers, AWideRowIsWorkedInPiecesThatFitASpan) {
  memoryImages(10000, 2, 1);
  __glPixelStoreRows1(ctx.gc(), p);
  ASSERT_EQ(g_log.size(), 4u);
  EXPECT_EQ(g_log[0].spanPixels, 8192);
  EXPECT_EQ(g_log[1].spanPixels, 10000 - 8192);
  EXPECT_EQ(g_log[1].in, src.data() + 8192 * 4);
  EXPECT_EQ(g_log[2].in, src.data() + 10000 * 4);
  EXPECT_EQ(dst, src);
  EXPECT_EQ(p->width, 10000);
  EXPECT_EQ(p->spanPixels, 10000);
}

// A driver that moves the rows on its own, as a real one does.
void scribbleDriver(GLContext*, GLPixelPipeline* p) {
  note(0, p, p->source.row, p->dest.row);
  p->source.row += 12345;
  p->dest.row += 777;
}

TEST_F(StoreDrivers, EachImageStartsOneImageStrideAfterThePrevious) {
  memoryImages(2, 3, 0);
  p->depth = 4;
  uint8_t* s = p->source.row;
  uint8_t* d = p->dest.row;
  p->source.imageStride = 100;
  p->dest.imageStride = 40;
  __glPixelRunImages(ctx.gc(), p, scribbleDriver);
  ASSERT_EQ(g_log.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(g_log[k].in, s + 100 * k);
    EXPECT_EQ(g_log[k].out, d + 40 * k);
  }
}

using ZoomWalk = DriverFixture;

// Which source rows a draw processes, and at which destination y.
TEST_F(ZoomWalk, DrawProcessesTheLastSourceRowOfEachWindowRow) {
  struct Case {
    float zoomY, destY;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {
      {0.5f, 10.0f, {1, 3}},
      {2.0f, 10.0f, {0, 1, 2, 3}},
      {1.0f, 10.0f, {0, 1, 2, 3}},
      {-0.5f, 10.0f, {0, 2, 3}},
      {0.25f, 10.0f, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoomY);
    g_log.clear();
    memoryImages(2, 4, 0);
    p->zoomY = c.zoomY;
    p->destY = c.destY;
    __glPixelDrawRows0(ctx.gc(), p);
    std::vector<int32_t> rows;
    for (const Call& call : g_log) {
      const int32_t r = int32_t((static_cast<const uint8_t*>(call.in) - src.data()) / 8);
      rows.push_back(r);
      EXPECT_FLOAT_EQ(call.destY, c.destY + c.zoomY * float(r));
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(ZoomWalk, CopyReadsOnlyProcessedRowsAndStepsTheSourceForEveryRow) {
  for (int32_t step : {1, -1}) {
    g_log.clear();
    memoryImages(2, 4, 0);
    p->zoomY = 0.5f;
    p->destY = 10.0f;
    p->sourceY = 20.0f;
    p->sourceRowStep = step;
    __glPixelCopyRows0(ctx.gc(), p);
    std::vector<float> reads;
    for (const Call& call : g_log)
      if (call.stage == -1) reads.push_back(call.sourceY);
    EXPECT_EQ(reads, (std::vector<float>{20.0f + step, 20.0f + 3 * step}));
    EXPECT_FLOAT_EQ(p->sourceY, 20.0f + 4 * step);
  }
}

// The zoom runs of the Part's examples and their mirror images.
TEST(ZoomRuns, RunsOfShrinkingAndMagnifyingZooms) {
  struct Case {
    float zoomX, destX;
    int32_t firstColumn, windowColumns, columnStep, width;
    std::vector<int16_t> runs;
  };
  const Case cases[] = {
      {0.5f, 10.0f, 10, 2, 1, 4, {1, 2, 1}},
      {2.0f, 10.0f, 10, 6, 1, 3, {2, 2, 2}},
      {-2.0f, 20.0f, 20, 6, -1, 3, {-2, -2, -2}},
      {3.0f, 10.0f, 10, 7, 1, 3, {3, 3, 1}},  // clipped on the right
      {1.0f, 10.0f, 10, 4, 1, 4, {}},
      {-1.0f, 10.0f, 10, 4, -1, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoomX);
    BareContext ctx;
    GLPixelPipeline* p = ctx.pipe();
    for (int16_t& r : p->zoomRuns) r = 0x5A5A;
    p->zoomX = c.zoomX;
    p->destX = c.destX;
    p->firstColumn = c.firstColumn;
    p->windowColumns = c.windowColumns;
    p->columnStep = c.columnStep;
    p->width = c.width;
    __glPixelBuildZoomRuns(ctx.gc(), p);
    size_t n = c.runs.size();
    EXPECT_EQ(std::vector<int16_t>(p->zoomRuns, p->zoomRuns + n), c.runs);
    EXPECT_EQ(p->zoomRuns[n], 0x5A5A);
  }
}

// ---- the convolution drivers ----

// Allocation callbacks that count, and fail from the nth call on.
int g_allocs, g_frees, g_failFrom;
void* countingMalloc(void*, size_t n) {
  return ++g_allocs >= g_failFrom ? nullptr : malloc(n);
}
void* countingCalloc(void*, size_t n, size_t s) {
  return ++g_allocs >= g_failFrom ? nullptr : calloc(n, s);
}
void countingFree(void*, void* b) {
  if (b) ++g_frees;
  free(b);
}

struct Convolution : DriverFixture {
  void SetUp() override {
    DriverFixture::SetUp();
    g_allocs = g_frees = 0;
    g_failFrom = 1 << 30;
    ctx.gc()->imports.malloc = countingMalloc;
    ctx.gc()->imports.calloc = countingCalloc;
    ctx.gc()->imports.free = countingFree;
  }
  // A 2D filter seven rows tall: 3 lead and 3 trailing rows in a border mode.
  GLConvolutionFilter filter{};
  void convolution(int32_t lead, int32_t trailing, int32_t position) {
    memoryImages(3, 10, 3);
    filter.target = GL_CONVOLUTION_2D;
    filter.width = 3;
    filter.height = 7;
    p->filterInUse = &filter;
    p->leadRows = lead;
    p->trailingRows = trailing;
    p->convolutionStage = position;
  }
};

TEST_F(Convolution, LeadRowsWriteNothingAndTrailingRowsRunFromTheConvolutionStage) {
  convolution(3, 3, 1);
  __glPixelReadRowsConvolve(ctx.gc(), p);
  int32_t reads = 0, writes = 0;
  for (const Call& c : g_log) {
    if (c.stage == -1) ++reads;
    if (c.stage >= 0) {
      EXPECT_NE(c.in, c.out) << "stage " << c.stage << " ran in place";
    }
    if (c.out >= dst.data() && c.out < dst.data() + dst.size()) ++writes;
  }
  EXPECT_EQ(reads, 10);
  EXPECT_EQ(writes, 10);
  // Lead: reader + stages 0, 1; middle: reader + 3 stages; trailing: stages 1, 2.
  EXPECT_EQ(g_log.size(), size_t(3 * 3 + 7 * 4 + 3 * 2));
  // The convolution stage takes the row the stages before it gathered, which
  // still holds the last source row in the trailing rows.
  const void* gathered = nullptr;
  for (const Call& c : g_log)
    if (c.stage == 0) gathered = c.out;
  EXPECT_EQ(g_log[g_log.size() - 2].in, gathered);
  EXPECT_EQ(g_allocs, 1);  // the ring and the gathered and emitted rows, in one block
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(p->accumulationRing, nullptr);
  EXPECT_EQ(ctx.gc()->errorCode, 0u);
  // The destination received 10 rows, the last at row 9.
  EXPECT_EQ(g_log.back().out, dst.data() + 9 * 12);
}

TEST_F(Convolution, DrawCallsTheFinalStageOnlyWhenTheWindowRowChanges) {
  convolution(3, 3, 1);
  p->zoomY = 0.5f;
  p->destY = 10.0f;
  __glPixelDrawRowsConvolve(ctx.gc(), p);
  int32_t finals = 0;
  for (const Call& c : g_log) finals += c.stage == -2;
  EXPECT_EQ(finals, 5);  // 10 written rows at half a window row each
}

TEST_F(Convolution, AFailedRingBufferWritesNothingAndReportsOutOfMemory) {
  for (int failAt : {1}) {
    SCOPED_TRACE(failAt);
    convolution(3, 3, 1);
    g_allocs = g_frees = 0;
    g_failFrom = failAt;
    ctx.gc()->errorCode = 0;
    g_log.clear();
    __glPixelStoreRowsConvolve(ctx.gc(), p);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_frees, failAt - 1);
    EXPECT_EQ(ctx.gc()->errorCode, uint32_t(GL_OUT_OF_MEMORY));
    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0));
  }
}

// ---- the overlapping copy on a framebuffer of one byte per pixel ----

constexpr int32_t kFbRows = 10, kFbWidth = 3;
uint8_t g_fb[kFbRows][kFbWidth];

void fbReader(GLContext*, GLPixelPipeline* p, void* out) {
  std::memcpy(out, g_fb[int32_t(p->sourceY)], kFbWidth);
}
void fbFinal(GLContext*, GLPixelPipeline* p, const void* in) {
  std::memcpy(g_fb[int32_t(p->destY)], in, kFbWidth);
}

struct OverlapCopy : Convolution {
  void prepare() {
    memoryImages(kFbWidth, 6, 0);
    for (int32_t r = 0; r < kFbRows; ++r) std::memset(g_fb[r], r, kFbWidth);
    p->sourceReader = fbReader;
    p->finalStage = fbFinal;
    p->copyOverlap = 1;
    p->zoomY = 1.0f;
    p->rowStep = 1;
    p->windowRows = 6;
  }
  std::vector<int> column() const {
    std::vector<int> v;
    for (auto& r : g_fb) v.push_back(r[0]);
    return v;
  }
};

TEST_F(OverlapCopy, NoSourceRowIsOverwrittenBeforeItIsRead) {
  struct Case {
    int32_t forwardRows, forwardSource;
    float forwardStart;
    int32_t backwardRows, backwardSource;
    float backwardStart;
    std::vector<int> after;
  };
  const Case cases[] = {
      // rows 0-5 up by two: from the top end down
      {0, 0, 0.0f, 6, 5, 7.0f, {0, 1, 0, 1, 2, 3, 4, 5, 8, 9}},
      // rows 2-7 down by two: from the bottom end up
      {6, 2, 0.0f, 0, 0, 0.0f, {2, 3, 4, 5, 6, 7, 6, 7, 8, 9}},
      // rows 0-5 onto themselves, worked from both ends
      {3, 0, 0.0f, 3, 5, 5.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    prepare();
    p->forwardRows = c.forwardRows;
    p->forwardSourceY = c.forwardSource;
    p->forwardStartY = c.forwardStart;
    p->backwardRows = c.backwardRows;
    p->backwardSourceY = c.backwardSource;
    p->backwardStartY = c.backwardStart;
    __glPixelCopyRows0(ctx.gc(), p);
    EXPECT_EQ(column(), c.after);
    EXPECT_EQ(g_allocs, 1);
    EXPECT_EQ(g_frees, 1);
    g_allocs = g_frees = 0;
  }
}

TEST_F(OverlapCopy, AFailedSecondRecordWritesNothingAndReportsOutOfMemory) {
  prepare();
  p->backwardRows = 6;
  p->backwardSourceY = 5;
  p->backwardStartY = 7.0f;
  g_failFrom = 1;
  __glPixelCopyRows1(ctx.gc(), p);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(column(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ctx.gc()->errorCode, uint32_t(GL_OUT_OF_MEMORY));
}

}  // namespace
