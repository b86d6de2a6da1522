// Pixel transfer stages and byte lookup tables: the layouts of the colour
// stages with their missing components, the map index rule, depth clamping,
// the index shift bounds and map masks of the stencil and colour-index
// stages, the byte tables with their reuse, their bounded index shift and
// their allocation failures. Every stage run keeps the bytes past its count.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "gl/context.h"
#include "pixel/pixel.h"
#include "pixel/pixel_state.h"
#include "pixel/stages_transfer.h"
#include "pixel_test_support.h"

namespace {

// Slots of gc->pixel.maps. The values must match that array's order, and kRtoR to kAtoA must stay
// consecutive because one case loops over them.
enum : int { kItoI = 0, kStoS, kItoR, kItoG, kItoB, kItoA, kRtoR, kGtoG, kBtoB, kAtoA };

// Allocation through the context with a count of live blocks and a failure
// that can be armed for the n-th next call.
int gLive = 0;
int gFailIn = -1;  // allocations that still succeed before one fails; -1 never
void* testMalloc(void*, size_t size) {
  // The counter drops on each call while armed and ends at -1, so exactly one allocation fails.
  // With 2, the first two calls succeed, the third returns null and later calls succeed again.
  if (gFailIn >= 0 && gFailIn-- == 0) return nullptr;
  ++gLive;
  return malloc(size);
}
void testFree(void*, void* p) {
  // Null is ignored before the count changes; otherwise freeing an empty slot would push gLive
  // below the number of live blocks.
  if (!p) return;
  --gLive;
  free(p);
}

// A whole number that a float holds exactly, so the tail can be compared with EXPECT_EQ, and no
// case expects it as a result.
constexpr float kPoison = -777.0f;
// Counted in floats: room for two RGBA pixels, so a stage that writes one pixel too many is caught
// in any layout.
constexpr int kTail = 8;

// Public members: the case table's set-ups work on the fixture.
class TransferStages : public ::testing::Test {
 public:
  void SetUp() override {
    gLive = 0;
    gFailIn = -1;
    // The hooks go in before __glInitPixelState, so that blocks allocated there are counted and
    // TearDown can expect a balance of zero.
    gc->imports.malloc = testMalloc;
    gc->imports.free = testFree;
    // These widths bound the index shift: the stencil cases and the GL_COLOR_INDEX cases expect a
    // shift of at most 8 because of them.
    gc->config.stencilBits = 8;
    gc->config.rgbBits = 8;
    __glInitPixelState(gc);
    // With this destination the colour-index stage gives four floats per pixel from the maps.
    // Cases that want a single index switch to GL_COLOR_INDEX in their set-up.
    pipe->destFormat = GL_RGBA;
  }
  void TearDown() override {
    __glFreePixelState(gc);
    EXPECT_EQ(gLive, 0) << "every table and map is freed with the pixel state";
  }

  GLPixelTransferState& xfer() { return gc->pixel.transfer; }

  // T has to suit the slot, as nothing here checks it: the cases use int32_t for kItoI and kStoS
  // and float for the other slots. The pointer is stored through values.color in either case.
  template <typename T>
  void setMap(int slot, const std::vector<T>& values) {
    GLPixelMap& m = gc->pixel.maps[slot];
    // The old block is released through the counting hook, which keeps gLive balanced when a slot
    // is set again.
    testFree(nullptr, m.values.color);
    // Takes part in the armed failure like any other allocation, and the result is copied into
    // unchecked, so call this only while gFailIn is -1.
    void* p = testMalloc(nullptr, values.size() * sizeof(T));
    std::memcpy(p, values.data(), values.size() * sizeof(T));
    m.size = static_cast<int32_t>(values.size());
    m.values.color = static_cast<float*>(p);
  }

  // Runs a stage over exactly the input given; the output keeps a poisoned
  // tail that must survive.
  std::vector<float> run(GLPixelStage stage, const std::vector<float>& in, int inPer, int outPer) {
    // The input length must be a multiple of inPer, since a remainder would be dropped from the
    // pixel count.
    const int n = static_cast<int>(in.size()) / inPer;
    std::vector<float> src(in);
    // The pixels themselves start poisoned too, so a component the stage leaves unwritten differs
    // from the wanted value.
    std::vector<float> dst(size_t(n) * outPer + kTail, kPoison);
    pipe->spanPixels = n;
    stage(gc, pipe, src.data(), dst.data());
    for (int k = 0; k < kTail; ++k) EXPECT_EQ(dst[size_t(n) * outPer + k], kPoison) << "tail " << k;
    dst.resize(size_t(n) * outPer);
    return dst;
  }

  // Must stay ahead of gc and pipe: members are initialised in declaration order and both pointers
  // are taken from it.
  pixeltest::BareContext c;
  GLContext* gc = c.gc();
  GLPixelPipeline* pipe = c.pipe();
};

// For inputs only. NaN compares unequal to itself, so it could not stand in a list of wanted
// values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct StageCase {
  const char* what;
  // A plain function pointer, which the lambdas in the table convert to only as long as they
  // capture nothing.
  void (*setup)(TransferStages&);
  GLPixelStage stage;
  // Floats per pixel on each side. `want` must hold in.size() / inPer * outPer values.
  int inPer, outPer;
  std::vector<float> in;
  std::vector<float> want;
};

// Scales R 2, G 4, B 8, A 0.5 and biases G 0.25, A 0.125: absent components
// become (0, 0.25, 0, 0.625). The second pixel of each layout is all ones.
void distinctChannels(TransferStages& f) {
  GLPixelTransferState& t = f.xfer();
  // A different scale for each channel exposes swapped components. The first RGBA pixel gives 0.5
  // x 2 = 1, 0.125 x 4 + 0.25 = 0.75, 0.0625 x 8 = 0.5 and 0.25 x 0.5 + 0.125 = 0.25. Inputs,
  // scales and biases are binary fractions, so the results are exact.
  t.redScale = 2.0f, t.greenScale = 4.0f, t.blueScale = 8.0f, t.alphaScale = 0.5f;
  t.greenBias = 0.25f, t.alphaBias = 0.125f;
}

// Leaves the state as __glInitPixelState made it, so cases using it also depend on the defaults:
// scales of 1, biases of 0 and the maps off.
void noSetup(TransferStages&) {}

// The ABGR and BGRA rows feed the RGBA row's pixels in their own component order and so want the
// same output. Where a map is on but a slot is not set, the wanted value is 0, the single entry
// that slot starts with.
const StageCase kStageCases[] = {
    // Layouts and missing components.
    {"RGBA", distinctChannels, __glSpanTransfer_RGBA, 4, 4,
     {0.5f, 0.125f, 0.0625f, 0.25f, 1, 1, 1, 1},
     {1.0f, 0.75f, 0.5f, 0.25f, 2, 4.25f, 8, 0.625f}},
    {"ABGR", distinctChannels, __glSpanTransfer_ABGR, 4, 4,
     {0.25f, 0.0625f, 0.125f, 0.5f, 1, 1, 1, 1},
     {1.0f, 0.75f, 0.5f, 0.25f, 2, 4.25f, 8, 0.625f}},
    {"BGRA", distinctChannels, __glSpanTransfer_BGRA, 4, 4,
     {0.0625f, 0.125f, 0.5f, 0.25f, 1, 1, 1, 1},
     {1.0f, 0.75f, 0.5f, 0.25f, 2, 4.25f, 8, 0.625f}},
    {"Red", distinctChannels, __glSpanTransfer_Red, 1, 4, {0.5f, 1},
     {1.0f, 0.25f, 0, 0.625f, 2, 0.25f, 0, 0.625f}},
    {"Green", distinctChannels, __glSpanTransfer_Green, 1, 4, {0.125f, 1},
     {0, 0.75f, 0, 0.625f, 0, 4.25f, 0, 0.625f}},
    {"Blue", distinctChannels, __glSpanTransfer_Blue, 1, 4, {0.0625f, 1},
     {0, 0.25f, 0.5f, 0.625f, 0, 0.25f, 8, 0.625f}},
    {"Alpha", distinctChannels, __glSpanTransfer_Alpha, 1, 4, {0.25f, 1},
     {0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.625f}},
    {"RG", distinctChannels, __glSpanTransfer_RG, 2, 4, {0.5f, 0.125f, 1, 1},
     {1.0f, 0.75f, 0, 0.625f, 2, 4.25f, 0, 0.625f}},
    {"RGB", distinctChannels, __glSpanTransfer_RGB, 3, 4, {0.5f, 0.125f, 0.0625f, 1, 1, 1},
     {1.0f, 0.75f, 0.5f, 0.625f, 2, 4.25f, 8, 0.625f}},
    {"BGR", distinctChannels, __glSpanTransfer_BGR, 3, 4, {0.0625f, 0.125f, 0.5f, 1, 1, 1},
     {1.0f, 0.75f, 0.5f, 0.625f, 2, 4.25f, 8, 0.625f}},
    {"Luminance: each channel its own transfer", distinctChannels, __glSpanTransfer_Luminance, 1,
     4, {0.75f, 1}, {1.5f, 3.25f, 6.0f, 0.625f, 2, 4.25f, 8, 0.625f}},
    {"LuminanceAlpha", distinctChannels, __glSpanTransfer_LuminanceAlpha, 2, 4,
     {0.75f, 0.25f, 1, 1}, {1.5f, 3.25f, 6.0f, 0.25f, 2, 4.25f, 8, 0.625f}},

    // Colour rules.
    {"GL_RED with the default state gives (r, 0, 0, 1)", noSetup, __glSpanTransfer_Red, 1, 4,
     {0.3f, 0.7f}, {0.3f, 0, 0, 1, 0.7f, 0, 0, 1}},
    {"colour stages do not clamp",
     [](TransferStages& f) { f.xfer().redScale = 2.0f; }, __glSpanTransfer_RGBA, 4, 4,
     {0.75f, 0.5f, 0.25f, 1, -0.5f, 1.5f, 0, 0}, {1.5f, 0.5f, 0.25f, 1, -1.0f, 1.5f, 0, 0}},
    {"a one-entry map gives its entry for any value",
     [](TransferStages& f) {
       f.xfer().mapColor = 1;
       // A value is scaled by the map size minus one, here 0, so even 7, -3 and 1e30 land on entry
       // 0, and NaN goes there as well. All four maps are set because each output channel passes
       // through its own.
       for (int k = kRtoR; k <= kAtoA; ++k) f.setMap(k, std::vector<float>{0.25f});
     },
     __glSpanTransfer_RGBA, 4, 4, {0, 0.5f, 1, 7, -3, kNaN, 0.9f, 1e30f},
     {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {"map indices round to nearest with ties to even, clamped to the map",
     [](TransferStages& f) {
       f.xfer().mapColor = 1;
       // Ties go to the even entry: 0.5 takes entry 0, 1.5 and 2.5 both take entry 2, and 3.5
       // takes entry 4. Then 4.8 is held at entry 4, while -2 and NaN take entry 0.
       f.setMap(kRtoR, std::vector<float>{0, 0.1f, 0.2f, 0.3f, 0.4f});
     },
     // v x 4 = 0.5, 1.5, 2.5, 3.5, 4.8, -2, NaN
     __glSpanTransfer_Red, 1, 4, {0.125f, 0.375f, 0.625f, 0.875f, 1.2f, -0.5f, kNaN},
     {0, 0, 0, 0, 0.2f, 0, 0, 0, 0.2f, 0, 0, 0, 0.4f, 0, 0, 0, 0.4f, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0}},
    {"with the maps on, the missing values come from the maps",
     [](TransferStages& f) {
       f.xfer().mapColor = 1;
       f.xfer().greenBias = 0.5f;  // looked up at 0.5 x 2 + 0.5: entry 2
       f.setMap(kGtoG, std::vector<float>{0.2f, 0.5f, 0.7f});
       f.setMap(kAtoA, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});  // at 1.0: entry 3
     },
     __glSpanTransfer_Red, 1, 4, {0.5f}, {0, 0.7f, 0, 0.4f}},

    // Depth.
    {"depth clamps to [0, 1]", noSetup, __glSpanTransfer_Depth, 1, 1, {1.2f, -0.1f, 0.5f, kNaN},
     {1, 0, 0.5f, 0}},
    {"depth scale and bias",
     [](TransferStages& f) { f.xfer().depthScale = 2.0f, f.xfer().depthBias = -0.25f; },
     __glSpanTransfer_Depth, 1, 1, {0.5f, 0.75f, -1}, {0.75f, 1, 0}},

    // Stencil with 8 stencil bits.
    {"index shift 40 shifts by 40 mod 32", [](TransferStages& f) { f.xfer().indexShift = 40; },
     __glSpanTransfer_Stencil, 1, 1, {1, 3}, {256, 768}},
    {"index shift 36 shifts by 36 mod 32", [](TransferStages& f) { f.xfer().indexShift = 36; },
     __glSpanTransfer_Stencil, 1, 1, {1, 3}, {16, 48}},
    {"index shift 20 shifts by the stencil bits",
     [](TransferStages& f) { f.xfer().indexShift = 20; }, __glSpanTransfer_Stencil, 1, 1,
     {1, 3}, {256, 768}},
    {"index shift -2 rounds toward negative infinity",
     [](TransferStages& f) { f.xfer().indexShift = -2; }, __glSpanTransfer_Stencil, 1, 1,
     {-7, 7, 4, 2.5f}, {-2, 1, 1, 0}},
    {"the offset is added after the shift, then S_TO_S is masked",
     [](TransferStages& f) {
       f.xfer().indexShift = 1, f.xfer().indexOffset = 3, f.xfer().mapStencil = 1;
       // Masking with size - 1 = 3 wraps the index: 0 gives 3 and entry 40, 1 gives 2 + 3 = 5,
       // masked to 1 and entry 20, and -1 gives -2 + 3 = 1, also 20.
       f.setMap(kStoS, std::vector<int32_t>{10, 20, 30, 40});
     },
     __glSpanTransfer_Stencil, 1, 1, {0, 1, 2, -1}, {40, 20, 40, 20}},
    {"NaN and huge stencil values convert defined", noSetup, __glSpanTransfer_Stencil, 1, 1,
     {kNaN, 1e30f}, {0, 0x1p63f}},

    // Depth-stencil pairs with index shift 1.
    {"DepthStencilD", [](TransferStages& f) { f.xfer().indexShift = 1; },
     __glSpanTransfer_DepthStencilD, 2, 2, {1.5f, 3, -0.5f, 2.5f}, {1, 3, 0, 2.5f}},
    {"DepthStencilS", [](TransferStages& f) { f.xfer().indexShift = 1; },
     __glSpanTransfer_DepthStencilS, 2, 2, {1.5f, 3, -0.5f, 2.5f}, {1.5f, 6, -0.5f, 4}},
    {"DepthStencil", [](TransferStages& f) { f.xfer().indexShift = 1; },
     __glSpanTransfer_DepthStencil, 2, 2, {1.5f, 3, -0.5f, 2.5f}, {1, 6, 0, 4}},

    // Colour indices.
    {"index 3 with offset 1 into a 4-entry I_TO_R reads entry 0",
     [](TransferStages& f) {
       f.xfer().indexOffset = 1;
       f.setMap(kItoR, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
       // Each map masks the index with its own size. Input 3 becomes 4, which is entry 0 in both
       // maps; input 0 becomes 1, giving 0.2 here in red and 1.0 in alpha. Green and blue stay 0.
       f.setMap(kItoA, std::vector<float>{0.5f, 1.0f});
     },
     __glSpanTransfer_ColorIndex, 1, 4, {3, 0}, {0.1f, 0, 0, 0.5f, 0.2f, 0, 0, 1.0f}},
    {"to GL_COLOR_INDEX: shifted and offset, the shift bounded by the buffer bits",
     [](TransferStages& f) {
       f.pipe->destFormat = GL_COLOR_INDEX;
       f.xfer().indexShift = 12;  // above 8 bits, 12 mod 32 too: 8
       // Added after the shift of 8, so 1 gives 256 + 1 = 257 and -1 gives -256 + 1 = -255; the
       // result is not masked when no map is used.
       f.xfer().indexOffset = 1;
     },
     __glSpanTransfer_ColorIndex, 1, 1, {1, -1}, {257, -255}},
    {"to GL_COLOR_INDEX with GL_MAP_COLOR: through I_TO_I",
     [](TransferStages& f) {
       f.pipe->destFormat = GL_COLOR_INDEX;
       f.xfer().mapColor = 1, f.xfer().indexOffset = 1;
       // Two entries mask with 1: 3 + 1 = 4 takes entry 0, which is 5, and 4 + 1 = 5 takes entry
       // 1, which is 6.
       f.setMap(kItoI, std::vector<int32_t>{5, 6});
     },
     __glSpanTransfer_ColorIndex, 1, 1, {3, 4}, {5, 6}},
};

TEST_F(TransferStages, StageTable) {
  for (const StageCase& k : kStageCases) {
    SCOPED_TRACE(k.what);
    // Closes the state the fixture's own SetUp or the previous case left, with its leak check, and
    // SetUp then opens a fresh one. This drops maps, scales and a changed destFormat; the last
    // case is closed by the framework's TearDown.
    TearDown();
    SetUp();
    // Has to follow SetUp, which would otherwise reset the values and maps the case needs.
    k.setup(*this);
    const std::vector<float> got = run(k.stage, k.in, k.inPer, k.outPer);
    // Fatal, because the loop below indexes `want` by the size of `got`.
    ASSERT_EQ(got.size(), k.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], k.want[i]) << "value " << i;
  }
}

// The builder tells stages apart by address.
TEST_F(TransferStages, StagesAreDistinctFunctions) {
  // A set keeps equal addresses once, so two names for one function lower the size. A stage added
  // to the list needs the number below raised with it.
  const std::set<GLPixelStage> stages = {
      __glSpanTransfer_RGBA,          __glSpanTransfer_ABGR,
      __glSpanTransfer_BGRA,          __glSpanTransfer_Red,
      __glSpanTransfer_Green,         __glSpanTransfer_Blue,
      __glSpanTransfer_Alpha,         __glSpanTransfer_RG,
      __glSpanTransfer_RGB,           __glSpanTransfer_BGR,
      __glSpanTransfer_Luminance,     __glSpanTransfer_LuminanceAlpha,
      __glSpanTransfer_Depth,         __glSpanTransfer_Stencil,
      __glSpanTransfer_DepthStencilD, __glSpanTransfer_DepthStencilS,
      __glSpanTransfer_DepthStencil,  __glSpanTransfer_ColorIndex};
  EXPECT_EQ(stages.size(), 18u);
}

TEST_F(TransferStages, ColorByteTables) {
  GLPixelByteTables& b = gc->pixel.byteTables;
  // Raised by hand to show that a successful build clears it.
  b.colorTablesStale = 1;
  __glPixelBuildUbyteColorTables(gc, &b);
  ASSERT_EQ(b.colorTablesValid, 1);
  EXPECT_EQ(b.colorTablesStale, 0);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // The entries are floats on a 0 to 255 scale, not 0 to 1: byte 255 is 1.0 after the transfer
    // and is stored as 255.
    EXPECT_EQ(b.colorTables[c][255], 255.0f);
    EXPECT_EQ(b.colorTables[c][0], 0.0f);
  }
  float* kept[4];
  // Saves the four table pointers, not their contents, so the later memcmp shows that the same
  // blocks are still in use.
  std::memcpy(kept, b.colorTables, sizeof kept);
  const int live = gLive;

  // A second build reuses the tables and rewrites every entry.
  GLPixelTransferState& t = xfer();
  t.redBias = t.greenBias = t.blueBias = t.alphaBias = 0.5f;
  // The stale flag is 0 at this point, yet the new bias must appear: the builder rebuilds whenever
  // it is called, and deciding if that is needed is left to its caller.
  __glPixelBuildUbyteColorTables(gc, &b);
  EXPECT_EQ(gLive, live);
  EXPECT_EQ(std::memcmp(kept, b.colorTables, sizeof kept), 0);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(b.colorTables[c][255], 255.0f);  // 1.5 clamps
    // 0.5 x 255 is stored unrounded, so the tables keep fractions.
    EXPECT_EQ(b.colorTables[c][0], 127.5f);
  }

  // With the maps on: byte 127 is below half and takes entry 0, 128 entry 1.
  t = GLPixelTransferState{};
  // The value-initialised state has zero scales, which would send every byte to 0, so they are set
  // back to 1 before the maps are tested.
  t.redScale = t.greenScale = t.blueScale = t.alphaScale = 1.0f;
  t.mapColor = 1;
  setMap(kRtoR, std::vector<float>{0.0f, 1.0f});
  __glPixelBuildUbyteColorTables(gc, &b);
  EXPECT_EQ(b.colorTables[0][127], 0.0f);
  EXPECT_EQ(b.colorTables[0][128], 255.0f);
  EXPECT_EQ(b.colorTables[1][255], 0.0f);  // G_TO_G keeps its one entry 0
}

// Index byte tables of I_TO_R = {0.1, 0.2, 0.3, 0.4}.
TEST_F(TransferStages, IndexByteTables) {
  // Unlike the colour tables, these hold the map entries as they are, without the factor of 255.
  GLPixelByteTables& b = gc->pixel.byteTables;
  setMap(kItoR, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
  setMap(kItoG, std::vector<float>{0.5f, 0.6f});
  struct Row {
    int32_t shift, offset;
    int byte;
    float red, green;
  };
  // Index 5 is masked to 1 in both maps, while 3 is entry 3 of red and entry 1 of green. A
  // negative shift here keeps the fraction and rounds it to nearest, where the stencil stage
  // rounds down.
  const Row rows[] = {
      {1, 1, 0, 0.2f, 0.6f},   // 1
      {1, 1, 1, 0.4f, 0.6f},   // 3
      {1, 1, 2, 0.2f, 0.6f},   // 5
      {-1, 0, 1, 0.1f, 0.5f},  // 0.5 ties to 0
      {-1, 0, 3, 0.3f, 0.5f},  // 1.5 ties to 2
      {0, -1, 0, 0.4f, 0.6f},  // -1 masks to the last entry
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "shift " << r.shift << " offset " << r.offset << " byte "
                                    << r.byte);
    xfer().indexShift = r.shift;
    xfer().indexOffset = r.offset;
    __glPixelBuildUbyteIndexTables(gc, &b);
    ASSERT_EQ(b.indexTablesValid, 1);
    EXPECT_EQ(b.indexTables[0][r.byte], r.red);
    EXPECT_EQ(b.indexTables[1][r.byte], r.green);
    // No blue map is set, so each byte gives the 0 of its single starting entry.
    EXPECT_EQ(b.indexTables[2][r.byte], 0.0f);
  }

  // Shifts past the bound give the bound's tables (byte 0 keeps its offset).
  xfer().indexOffset = 3;
  auto tableFor = [&](int32_t shift) {
    xfer().indexShift = shift;
    __glPixelBuildUbyteIndexTables(gc, &b);
    // Returns a copy, because the next build rewrites the same block and a kept pointer would only
    // be compared with itself.
    return std::vector<float>(b.indexTables[0], b.indexTables[0] + 256);
  };
  const std::vector<float> high = tableFor(kGLPixelMaxIndexShift);
  EXPECT_EQ(high[0], 0.4f);
  EXPECT_EQ(tableFor(200), high);
  EXPECT_EQ(tableFor(2147483647), high);
  const std::vector<float> low = tableFor(-kGLPixelMaxIndexShift);
  // Shifted this far down, even byte 255 adds nothing, which leaves the offset 3 and the last
  // entry, 0.4.
  EXPECT_EQ(low[255], 0.4f);
  EXPECT_EQ(tableFor(-200), low);
  // Written as a subtraction because 2147483648 does not fit an int. This value cannot be negated
  // in 32 bits, so the shift has to be bounded before its sign is changed.
  EXPECT_EQ(tableFor(-2147483647 - 1), low);
}

// A failed allocation leaves the set invalid and writes nothing; the tables
// that were had are kept for the next build.
TEST_F(TransferStages, ByteTablesWithoutMemoryStayInvalid) {
  using Builder = void (*)(GLContext*, GLPixelByteTables*);
  GLPixelByteTables& b = gc->pixel.byteTables;
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which ? "index" : "colour");
    const Builder build = which ? __glPixelBuildUbyteIndexTables : __glPixelBuildUbyteColorTables;
    float** tables = which ? b.indexTables : b.colorTables;
    // A reference, so that each check reads the flag as the latest build left it.
    uint8_t& valid = which ? b.indexTablesValid : b.colorTablesValid;

    gFailIn = 0;
    build(gc, &b);
    EXPECT_EQ(valid, 0);
    // Only the first allocation fails and later ones would succeed, so four null tables show that
    // the builder stops at the first failure.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(tables[c], nullptr);

    gFailIn = 2;  // the third table fails
    build(gc, &b);
    EXPECT_EQ(valid, 0);
    ASSERT_NE(tables[0], nullptr);
    ASSERT_NE(tables[1], nullptr);
    EXPECT_EQ(tables[2], nullptr);
    // Kept to show that the next build, which runs with no failure armed, fills in the missing
    // tables and reuses this one.
    float* first = tables[0];

    build(gc, &b);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(tables[0], first);
    for (int c = 0; c < 4; ++c) EXPECT_NE(tables[c], nullptr);
  }
}

}  // namespace
