// The stage builder: the stage lists it installs for a table of operations
// (fast paths and the general path), the clamp rule, the transfer summary,
// the bound of the stage list, and a complete list for every format and
// type pair of draw, read and store operations.
#include "pixel/stage_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/strings.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_tables_dest.h"
#include "pixel/stage_tables_source.h"
#include "pixel/stages_block.h"
#include "pixel/stages_depth.h"
#include "pixel/stages_dest.h"
#include "pixel/stages_direct.h"
#include "pixel/stages_framebuffer.h"
#include "pixel/stages_pack.h"
#include "pixel/stages_swap.h"
#include "pixel/stages_transfer.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;
using Stages = std::vector<GLPixelStage>;

GLPixelOp makeOp(uint32_t sourceKind, uint32_t destKind, uint32_t operation) {
  GLPixelOp op{};
  op.sourceKind = sourceKind;
  op.destKind = destKind;
  op.operation = operation;
  return op;
}

void* testMalloc(void*, size_t n) { return malloc(n); }
void testFree(void*, void* p) { free(p); }

// A bare context whose allocation callbacks work, with an 8-bit RGBA visual
// and the default pixel transfer.
class Builder {
 public:
  Builder() {
    GLContext* gc = bare_.gc();
    gc->imports.malloc = testMalloc;
    gc->imports.free = testFree;
    gc->config.rgbMode = 1;
    gc->config.redBits = gc->config.greenBits = gc->config.blueBits = gc->config.alphaBits = 8;
    GLPixelTransferState& t = gc->pixel.transfer;
    t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
    for (int c = 0; c < 4; ++c) t.postConvolutionScale[c] = t.postColorMatrixScale[c] = 1.0f;
    // Every map at its default of one entry 0.
    for (int m = 0; m < kGLPixelMapCount; ++m) {
      gc->pixel.maps[m].size = 1;
      if (m < 2)
        gc->pixel.maps[m].values.index = &indexEntry_;
      else
        gc->pixel.maps[m].values.color = &colorEntry_;
    }
  }
  ~Builder() { __glPixelFreeUbyteTables(gc(), &gc()->pixel.byteTables); }
  GLContext* gc() { return bare_.gc(); }
  GLPixelPipeline* pipe() { return bare_.pipe(); }
  GLPixelStoreState& unpack() { return bare_.unpack(); }
  GLPixelStoreState& pack() { return bare_.pack(); }

  // Memory to an internal image (operation 5).
  GLPixelOp store(uint32_t sf, uint32_t st, uint32_t df, uint32_t dt, uint32_t base = 0,
                  int32_t width = 4) {
    __glPixelResetPipeline(pipe());
    __glPixelSetupClientSource(gc(), pipe(), width, 2, 1, sf, st, src_);
    __glPixelSetupInternalDest(gc(), pipe(), df, dt, dst_);
    pipe()->destBaseFormat = base;
    return makeOp(kGLPixelKindMemory, kGLPixelKindMemory, 5);
  }
  // Memory to the framebuffer (operation 1), as the draw set-up leaves it.
  GLPixelOp draw(uint32_t sf, uint32_t st, float zoom = 1.0f) {
    __glPixelResetPipeline(pipe());
    __glPixelSetupClientSource(gc(), pipe(), 4, 2, 1, sf, st, src_);
    pipe()->destFormat = sf == GL_COLOR_INDEX ? GL_RGBA : sf;
    pipe()->destType = GL_FLOAT;
    pipe()->dest.elementSize = 4;
    pipe()->zoomX = pipe()->zoomY = zoom;
    return makeOp(kGLPixelKindMemory, kGLPixelKindFramebuffer, 1);
  }
  // The framebuffer to memory (operation 2).
  GLPixelOp read(uint32_t df, uint32_t dt) {
    __glPixelResetPipeline(pipe());
    __glPixelSetupFramebufferSource(gc(), pipe(), 0, 0, 4, 2, df);
    __glPixelSetupClientDest(gc(), pipe(), df, dt, dst_);
    return makeOp(kGLPixelKindFramebuffer, kGLPixelKindMemory, 2);
  }
  // A read whose source is a mapped surface of the given format and type.
  GLPixelOp readSurface(uint32_t df, uint32_t dt, uint32_t surfaceFormat, uint32_t surfaceType) {
    GLPixelOp op = read(df, dt);
    op.sourceKind = kGLPixelKindMemory;
    pipe()->sourceSurface = src_;
    pipe()->sourceSurfaceFormat = surfaceFormat;
    pipe()->sourceSurfaceType = surfaceType;
    return op;
  }

  Stages build(GLPixelOp& op) {
    __glPixelBuildStages(gc(), pipe(), &op);
    return Stages(pipe()->stages, pipe()->stages + pipe()->stageCount);
  }

 private:
  BareContext bare_;
  int32_t indexEntry_ = 0;
  float colorEntry_ = 0.0f;
  alignas(16) uint8_t src_[64] = {};
  alignas(16) uint8_t dst_[64] = {};
};

bool contains(const Stages& s, GLPixelStage stage) {
  for (GLPixelStage x : s)
    if (x == stage) return true;
  return false;
}

// Whether a list holds the unpack stage of a source type.
bool unpacksSourceList(const Stages& s, uint32_t type) {
  const GLPixelUnpackRow* row = __glPixelFindRow(kGLPixelUnpackStages, type);
  return row && ((row->normalised && contains(s, row->normalised)) ||
                 (row->integer && contains(s, row->integer)));
}

// ---- store fast paths and the general path ----

struct StoreCase {
  const char* name;
  uint32_t sf, st, df, dt, base;
  Stages expected;
  int32_t rowLength = 0;  // unpack row length; 0 keeps the width
  int32_t swap = 0;
  float redScale = 1.0f;
  bool general = false;  // expected stages are ignored: the general path is taken
};

TEST(PixelStageBuilder, StoreInstallsTheFastPathOrTheGeneralPath) {
  const StoreCase cases[] = {
      {"RGBA8 into a luminance base", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_LUMINANCE, {__glSpanBaseRGBA8_Luminance}},
      {"RGBA8 into an RGBA base", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA,
       {__glSpanCopy}},
      {"RGBA8 into an alpha base takes the Alt twin", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA,
       GL_UNSIGNED_INT_8_8_8_8_REV, GL_ALPHA, {__glSpanBaseRGBA8_AlphaAlt}},
      {"red scale 0.5", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, {}, 0, 0,
       0.5f, true},
      {"swapped shorts into bytes", GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_RGBA, {}, 0, 1, 1.0f, true},
      {"swapped shorts into shorts", GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA, GL_UNSIGNED_SHORT,
       GL_RGBA, {__glSpanCopy, __glSpanSwap2}, 0, 1},
      {"swapped ints into ints", GL_RGBA, GL_INT, GL_RGBA, GL_INT, GL_RGBA,
       {__glSpanCopy, __glSpanSwap4}, 0, 1},
      {"RGB8 into BGRA8 with a luminance base", GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA,
       GL_UNSIGNED_BYTE, GL_LUMINANCE,
       {__glSpanBaseRGB8_Luminance, __glSpanConvertRGB8ToBGRA8Alt}},
      {"RGB8 into BGRA8 with a luminance-alpha base adds no base stage", GL_RGB, GL_UNSIGNED_BYTE,
       GL_BGRA, GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, {__glSpanConvertRGB8ToBGRA8Alt}},
      {"BGRA8 into RGBA 4444", GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
       GL_RGBA, {__glSpanConvertRGBA8ToBGRA4444Rev}},
      {"8888 BGRA into RGBA8 with an intensity base", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_INTENSITY, {__glSpanBaseARGB8_Intensity, __glSpanConvertRotate4}},
      {"RGBA8 into DXT5, rows gathered", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, 0x4FFFFF, GL_RGBA,
       {__glSpanCopyBlockRows, __glSpanEncode_DXT5}, 12},
      {"RGBA8 into DXT5, whole rows", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, 0x4FFFFF, GL_RGBA,
       {__glSpanEncode_DXT5}},
      {"BGR8 into DXT1", GL_BGR, GL_UNSIGNED_BYTE, GL_RGB, 0x1FFFFF, GL_RGB,
       {__glSpanConvertBGR8ToRGB8, __glSpanEncode_DXT1}},
      // Rows shorter than the width overlap: they are gathered too, as the
      // encoder would otherwise read four packed rows past the image.
      {"RGB8 into DXT1, row length below the width", GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, 0x1FFFFF,
       GL_RGB, {__glSpanCopyBlockRows, __glSpanEncode_DXT1}, 2},
      {"signed luminance-alpha shorts into 1555", GL_LUMINANCE_ALPHA, GL_SHORT, GL_BGRA,
       GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGBA, {__glSpanConvertLA16sTo1555Rev}},
      {"16-bit RGBA into RGBA8 with a luminance-alpha base", GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, {__glSpanConvertRGBA16ToRRRA8}},
      {"16-bit RGBA into RGBA8 with an RGB base", GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_RGB, {}, 0, 0, 1.0f, true},
      {"16-bit RGBA into 8888 REV with any fewer base", GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA,
       GL_UNSIGNED_INT_8_8_8_8_REV, GL_LUMINANCE_ALPHA, {}, 0, 0, 1.0f, true},
      {"16-bit RGB into RGBA8", GL_RGB, GL_UNSIGNED_SHORT, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA,
       {__glSpanConvertRGB16ToRGBA8}},
      {"10_10_10_2 integers reordered", GL_RGBA_INTEGER, GL_UNSIGNED_INT_10_10_10_2,
       GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGBA,
       {__glSpanConvert1010102To2101010Rev}},
      {"RGBA8 into luminance bytes", GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_UNSIGNED_BYTE,
       GL_LUMINANCE, {__glSpanExtract_FirstByte}},
      {"a matched row that appends nothing", GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE,
       GL_UNSIGNED_BYTE, GL_LUMINANCE, {__glSpanCopy}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.unpack().rowLength = c.rowLength;
    b.unpack().swapBytes = c.swap;
    b.unpack().alignment = 1;
    b.gc()->pixel.transfer.redScale = c.redScale;
    GLPixelOp op = b.store(c.sf, c.st, c.df, c.dt, c.base);
    const Stages got = b.build(op);
    if (c.general) {
      // Unpack to floats, then pack: more than a fast path's stages, and a
      // swap is left in the general list rather than trailing.
      EXPECT_GE(got.size(), 2u);
      EXPECT_NE(got.front(), __glSpanCopy);
      EXPECT_EQ(b.pipe()->sourceSwapBytes, c.swap);
      continue;
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(b.pipe()->sourceSwapBytes, 0);  // a trailing swap clears the field
  }
}

// Rows padded by the unpack alignment are not packed: a block destination
// gathers them first.
TEST(PixelStageBuilder, PaddedSourceRowsAreGatheredForABlockDestination) {
  Builder b;
  b.unpack().alignment = 4;
  GLPixelOp five = b.store(GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, 0x1FFFFF, GL_RGB, 5);
  EXPECT_EQ(b.build(five), (Stages{__glSpanCopyBlockRows, __glSpanEncode_DXT1}));
  GLPixelOp four = b.store(GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, 0x1FFFFF, GL_RGB, 4);
  EXPECT_EQ(b.build(four), (Stages{__glSpanEncode_DXT1}));
}

// Float images stored in their own format with a base of fewer components:
// the base stages read RGBA pixels, so the general path brings the pixels
// into RGBA before the base stage and back out after it (a base stage first
// would read four components of each three- or two-component source pixel).
TEST(PixelStageBuilder, StoreBaseStagesReadRGBAPixels) {
  const struct {
    const char* name;
    uint32_t format, base;
    GLPixelStage baseStage;
  } cases[] = {
      {"RGB floats with an alpha base", GL_RGB, GL_ALPHA, __glSpanBase_Alpha},
      {"RGB floats with a luminance base", GL_RGB, GL_LUMINANCE, __glSpanBase_Luminance},
      {"luminance-alpha floats with a luminance base", GL_LUMINANCE_ALPHA, GL_LUMINANCE,
       __glSpanBase_Luminance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.unpack().alignment = 1;
    GLPixelOp op = b.store(c.format, GL_FLOAT, c.format, GL_FLOAT, c.base);
    const Stages got = b.build(op);
    ASSERT_TRUE(op.fewerBaseComponents);
    const auto at = std::find(got.begin(), got.end(), c.baseStage);
    ASSERT_NE(at, got.end());
    EXPECT_NE(at, got.begin()) << "the pixels become RGBA first";
    EXPECT_NE(at + 1, got.end()) << "and leave RGBA after";
  }
}

TEST(PixelStageBuilder, StoreGeneralPathWithColourTransfer) {
  Builder b;
  b.gc()->pixel.transfer.redScale = 0.5f;
  GLPixelOp op = b.store(GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA);
  const Stages got = b.build(op);
  EXPECT_TRUE(op.colorTransfer);
  EXPECT_TRUE(op.clamp);
  EXPECT_TRUE(contains(got, __glSpanTransfer_RGBA));
  EXPECT_TRUE(contains(got, __glSpanClampDest01));
}

TEST(PixelStageBuilder, ImagingTakesTheGeneralPathOverAFastPath) {
  // A non-identity post-colour-matrix scale is imaging state the summary reads.
  Builder b;
  b.gc()->pixel.transfer.postColorMatrixScale[0] = 2.0f;
  GLPixelOp op = b.store(GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA);
  const Stages got = b.build(op);
  EXPECT_EQ(b.gc()->pixel.transferSummary.imagingWord, kGLImagingPostColorMatrixScaleBias);
  EXPECT_TRUE(op.imaging);
  EXPECT_TRUE(op.clamp);
  EXPECT_NE(got, Stages{__glSpanCopy});
  EXPECT_TRUE(contains(got, __glSpanClampDest01));

  // The same on glDrawPixels: no byte-table writer.
  GLPixelOp draw = b.draw(GL_RGBA, GL_UNSIGNED_BYTE);
  b.build(draw);
  EXPECT_TRUE(draw.imaging);
  EXPECT_NE(b.pipe()->finalStage, __glSpanDrawRGBA8Default);
  EXPECT_NE(b.pipe()->finalStage, nullptr);
}

// ---- draw and read fast paths ----

TEST(PixelStageBuilder, DrawFastPaths) {
  struct Case {
    const char* name;
    uint32_t format, type;
    float zoom;
    bool native;
    float redScale;
    Stages stages;
    GLPixelFinalStage final;
  } cases[] = {
      {"RGBA8 at zoom 2, native", GL_RGBA, GL_UNSIGNED_BYTE, 2.0f, true, 1.0f, {},
       __glSpanDrawRGBA8ZoomDefault},
      {"RGBA8 at zoom 2, not native", GL_RGBA, GL_UNSIGNED_BYTE, 2.0f, false, 1.0f,
       {__glSpanStepCopy4}, __glSpanDrawRGBA8ZoomDefault},
      {"RGB8 at zoom 1", GL_RGB, GL_UNSIGNED_BYTE, 1.0f, true, 1.0f, {}, __glSpanDrawRGB8Default},
      {"RGB8 shrunk", GL_RGB, GL_UNSIGNED_BYTE, 0.5f, true, 1.0f, {__glSpanStepCopy3},
       __glSpanDrawRGB8Default},
      {"RGBA8 with a colour transfer", GL_RGBA, GL_UNSIGNED_BYTE, 1.0f, true, 0.5f, {},
       __glSpanDrawRGBA8},
      {"RGB8 zoomed with a colour transfer", GL_RGB, GL_UNSIGNED_BYTE, 3.0f, true, 0.5f, {},
       __glSpanDrawRGB8Zoom},
      {"colour index bytes", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 1.0f, true, 1.0f, {},
       __glSpanDrawIndex8},
      {"colour index bytes shrunk", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, -0.5f, true, 1.0f,
       {__glSpanStepCopy1}, __glSpanDrawIndex8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.gc()->pixel.transfer.redScale = c.redScale;
    float scale[4][256] = {};
    GLPixelByteTables& t = b.gc()->pixel.byteTables;
    t.redScale = scale[0];
    t.greenScale = scale[1];
    t.blueScale = scale[2];
    t.alphaScale = scale[3];
    GLPixelOp op = b.draw(c.format, c.type, c.zoom);
    b.pipe()->source.native = c.native;
    EXPECT_EQ(b.build(op), c.stages);
    EXPECT_EQ(b.pipe()->finalStage, c.final);
    const float* expected = c.format == GL_COLOR_INDEX ? t.indexTables[0]
                            : c.redScale != 1.0f       ? t.colorTables[0]
                                                       : scale[0];
    EXPECT_EQ(t.fastDraw[0], expected);
    EXPECT_NE(expected, nullptr);
  }
}

TEST(PixelStageBuilder, DrawDepthWordsDirectlyOnlyWhenNothingNeedsConverting) {
  // A 32-bit unsigned depth buffer: the client words are the fragments' z,
  // unless they must be swapped, stepped or scaled first.
  auto drawable = std::make_unique<GLDrawable>();
  GLSwDepthBuffer& depth = drawable->sw.depthBuffer;
  depth.fragmentScale = 0xFFFFFFFFu;
  depth.storedShift = 0;
  depth.mask = 0xFFFFFFFFu;
  struct Case {
    const char* name;
    float zoom, depthScale;
    int32_t swap;
    GLPixelFinalStage final;  // null: the general path
  } cases[] = {
      {"native", 1.0f, 1.0f, 0, __glSpanDrawDepthUInt},
      {"zoomed", 2.0f, 1.0f, 0, __glSpanDrawDepthUIntZoom},
      {"swapped", 1.0f, 1.0f, 1, nullptr},
      {"shrunk", 0.5f, 1.0f, 0, nullptr},
      {"scaled", 1.0f, 2.0f, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.gc()->drawDrawable = drawable.get();
    b.unpack().swapBytes = c.swap;
    b.gc()->pixel.transfer.depthScale = c.depthScale;
    GLPixelOp op = b.draw(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, c.zoom);
    const Stages got = b.build(op);
    if (c.final) {
      EXPECT_EQ(b.pipe()->finalStage, c.final);
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_NE(b.pipe()->finalStage, __glSpanDrawDepthUInt);
      EXPECT_NE(b.pipe()->finalStage, __glSpanDrawDepthUIntZoom);
      EXPECT_TRUE(unpacksSourceList(got, GL_UNSIGNED_INT));
    }
  }
}

TEST(PixelStageBuilder, DrawWithoutAnEightBitVisualTakesTheGeneralPath) {
  Builder b;
  b.gc()->config.greenBits = 6;
  GLPixelOp op = b.draw(GL_RGBA, GL_UNSIGNED_BYTE);
  const Stages got = b.build(op);
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(b.pipe()->finalStage, __glPixelFindRow(kGLPixelFinalStages, GL_RGBA)->withinOne);
}

TEST(PixelStageBuilder, ReadFastPathsFromAMappedSurface) {
  struct Case {
    const char* name;
    uint32_t df, dt, surfaceFormat, surfaceType;
    GLPixelSourceReader reader;
    Stages stages;
  } cases[] = {
      {"BGRA8 surface as RGBA8", GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE,
       __glSpanReadMemBGRA8ToRGBA8, {}},
      {"BGRA8 surface as RGB8", GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE,
       __glSpanReadMemBGRA8ToRGB8, {}},
      {"BGRA8 surface as 8888 REV", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA,
       GL_UNSIGNED_BYTE, __glSpanReadMemCopy4, {}},
      {"24-bit depth words as uints", GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT,
       0x2FFFF, __glSpanReadMemDepth_X8D24ToUInt, {}},
      {"high 24-bit depth words as uints", GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
       GL_DEPTH_COMPONENT, 0x4FFFF, __glSpanReadMemDepth_D24X8ToUInt, {}},
      {"float stencil", GL_STENCIL_INDEX, GL_FLOAT, GL_STENCIL_INDEX, GL_FLOAT,
       __glSpanReadMemStencil_Float, {}},
      {"integer 8888 reversed", GL_RGBA_INTEGER, GL_UNSIGNED_INT_8_8_8_8, GL_RGBA_INTEGER,
       GL_UNSIGNED_INT_8_8_8_8_REV, __glSpanReadMemReverse4, {}},
      {"float depth, swapped", GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT, GL_FLOAT,
       __glSpanReadMemDepth_Float, {__glSpanSwap4Dest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.pack().swapBytes = !c.stages.empty();
    GLPixelOp op = b.readSurface(c.df, c.dt, c.surfaceFormat, c.surfaceType);
    EXPECT_EQ(b.build(op), c.stages);
    EXPECT_EQ(b.pipe()->sourceReader, c.reader);
    EXPECT_EQ(b.pipe()->destSwapBytes, 0);
  }
  // Colour rows the device staged are read as a mapped surface's, by the
  // direct readers.
  {
    Builder staged;
    GLPixelOp op = staged.readSurface(GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE);
    static uint8_t rows[64];
    staged.pipe()->sourceSurface = nullptr;
    staged.pipe()->readBack[0] = {rows, 16, 1, GL_BGRA, GL_UNSIGNED_BYTE};
    EXPECT_EQ(staged.build(op), Stages{});
    EXPECT_EQ(staged.pipe()->sourceReader, __glSpanReadMemBGRA8ToRGBA8);
    staged.pipe()->readBack[0] = {};
  }
  // A colour transfer leaves the direct readers out.
  Builder b;
  b.gc()->pixel.transfer.greenBias = 0.25f;
  GLPixelOp op = b.readSurface(GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE);
  b.build(op);
  EXPECT_NE(b.pipe()->sourceReader, __glSpanReadMemBGRA8ToRGBA8);
}

// ---- selection flags ----

TEST(PixelStageBuilder, ClampRule) {
  struct Case {
    const char* name;
    uint32_t sf, st, df, dt;
    bool draw;
    float redScale, depthScale;
    bool clampAllowed;
    bool clamp;
  } cases[] = {
      {"bytes without transfer", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_SHORT, false, 1, 1, true,
       false},
      {"bytes with a colour transfer", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_SHORT, false, 2, 1,
       true, true},
      {"floats into bytes", GL_RGBA, GL_FLOAT, GL_RGBA, GL_UNSIGNED_BYTE, false, 1, 1, true, true},
      {"floats into floats", GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT, false, 2, 1, true, false},
      {"into half floats", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_HALF_FLOAT, false, 2, 1, true,
       false},
      {"clamp not allowed", GL_RGBA, GL_FLOAT, GL_RGBA, GL_UNSIGNED_BYTE, false, 2, 1, false,
       false},
      {"integer destination", GL_RGBA_INTEGER, GL_INT, GL_RGBA_INTEGER, GL_SHORT, false, 2, 1,
       true, false},
      {"stencil destination", GL_STENCIL_INDEX, GL_FLOAT, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       false, 1, 1, true, false},
      {"depth without transfer", GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT,
       GL_UNSIGNED_INT, false, 2, 1, true, false},
      {"depth with a depth scale", GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT,
       GL_UNSIGNED_INT, false, 1, 2, true, true},
      {"depth floats", GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false,
       1, 1, true, true},
      {"the framebuffer never clamps", GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT, true, 2, 1, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.gc()->pixel.transfer.redScale = c.redScale;
    b.gc()->pixel.transfer.depthScale = c.depthScale;
    GLPixelOp op = c.draw ? b.draw(c.sf, c.st) : b.store(c.sf, c.st, c.df, c.dt);
    b.pipe()->clampAllowed = c.clampAllowed;
    b.build(op);
    EXPECT_EQ(op.clamp, c.clamp);
  }
}

TEST(PixelStageBuilder, SelectionFlags) {
  Builder b;
  // Zoom: within one at 1.0, a shrink below it (not for bitmaps), memory
  // destinations count as both.
  struct Zoom {
    float zoom;
    uint32_t type;
    bool within, atLeast, shrink;
  } zooms[] = {{1.0f, GL_UNSIGNED_BYTE, true, true, false},
               {-1.0f, GL_UNSIGNED_BYTE, true, true, false},
               {2.0f, GL_UNSIGNED_BYTE, false, true, false},
               {0.5f, GL_UNSIGNED_BYTE, true, false, true},
               {0.5f, GL_BITMAP, true, false, false}};
  for (const Zoom& z : zooms) {
    GLPixelOp op = b.draw(GL_COLOR_INDEX, z.type, z.zoom);
    b.build(op);
    EXPECT_EQ(op.zoomWithinOne, z.within) << z.zoom;
    EXPECT_EQ(op.zoomAtLeastOne, z.atLeast) << z.zoom;
    EXPECT_EQ(op.zoomShrink, z.shrink) << z.zoom;
  }
  // Luminance and red store into each other without a reformat; a source
  // one byte off its alignment is misaligned; a byte source is never swapped.
  b.unpack().swapBytes = 1;
  GLPixelOp op = b.store(GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_RED, GL_UNSIGNED_BYTE);
  b.pipe()->sourceAddress += 1;
  b.build(op);
  EXPECT_FALSE(op.sourceReformat);
  EXPECT_FALSE(op.destReformat);
  EXPECT_TRUE(op.sourceMisaligned);
  EXPECT_FALSE(op.sourceSwap);
  op = b.read(GL_LUMINANCE, GL_UNSIGNED_BYTE);
  b.pipe()->sourceFormat = GL_RED;
  b.build(op);
  EXPECT_TRUE(op.sourceReformat);
}

// ---- the transfer summary ----

TEST(PixelStageBuilder, TransferSummary) {
  Builder b;
  GLContext* gc = b.gc();
  GLPixelTransferState& t = gc->pixel.transfer;
  GLPixelTransferSummary& s = gc->pixel.transferSummary;

  __glPixelUpdateTransferSummary(gc);
  EXPECT_EQ(s.colorTransfer, 0);
  EXPECT_EQ(s.depthTransfer, 0);
  EXPECT_EQ(s.indexTransfer, 0);
  EXPECT_EQ(s.imagingWord, 0u);
  EXPECT_EQ(s.missing[0], 0.0f);
  EXPECT_EQ(s.missing[3], 1.0f);

  // Scale and bias: the missing values are the biases, alpha the scale plus
  // its bias, clamped.
  t.greenBias = 0.25f;
  t.blueBias = -1.0f;
  t.alphaBias = 0.5f;
  t.indexOffset = 1;
  t.depthBias = 0.5f;
  __glPixelUpdateTransferSummary(gc);
  EXPECT_EQ(s.colorTransfer, 1);
  EXPECT_EQ(s.depthTransfer, 1);
  EXPECT_EQ(s.indexTransfer, 1);
  EXPECT_EQ(s.missing[1], 0.25f);
  EXPECT_EQ(s.missing[2], 0.0f);
  EXPECT_EQ(s.missing[3], 1.0f);
  EXPECT_EQ(gc->pixel.byteTables.colorTablesValid, 0);
  EXPECT_EQ(gc->pixel.byteTables.indexTablesValid, 0);

  // GL_MAP_COLOR with a 4-entry A_TO_A map: alpha 1.0 is entry 3.
  float aToA[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float one[1] = {0.75f};
  for (int m = 6; m < 9; ++m) gc->pixel.maps[m] = {1, {}};
  for (int m = 6; m < 9; ++m) gc->pixel.maps[m].values.color = one;
  gc->pixel.maps[9].size = 4;
  gc->pixel.maps[9].values.color = aToA;
  t.mapColor = 1;
  t.alphaBias = 0.0f;
  __glPixelUpdateTransferSummary(gc);
  EXPECT_EQ(s.colorTransfer, 1);
  EXPECT_EQ(s.missing[3], 0.4f);
  EXPECT_EQ(s.missing[0], 0.75f);
}

TEST(PixelStageBuilder, ImagingWordFromTheStateThatExists) {
  Builder b;
  GLContext* gc = b.gc();
  GLMatrix color{};
  color.matrix.matrixClass = kGLMatrixIdentity;
  gc->matrices.colorStack.top = &color;
  __glPixelUpdateTransferSummary(gc);
  EXPECT_EQ(gc->pixel.transferSummary.imagingWord, 0u);

  color.matrix.matrixClass = kGLMatrixGeneral;
  gc->pixel.transfer.postConvolutionBias[2] = 0.5f;
  gc->state.enables.minmax = 1;
  __glPixelUpdateTransferSummary(gc);
  EXPECT_EQ(gc->pixel.transferSummary.imagingWord,
            kGLImagingColorMatrix | kGLImagingPostConvolutionScaleBias | kGLImagingMinmax);
  EXPECT_EQ(gc->pixel.transferSummary.filter1D, nullptr);
  EXPECT_EQ(gc->pixel.transferSummary.filter2D, nullptr);
}

TEST(PixelStageBuilder, FilterReduction) {
  EXPECT_EQ(__glPixelFilterReduction(3, GL_REDUCE), -2);
  EXPECT_EQ(__glPixelFilterReduction(5, GL_REDUCE), -4);
  EXPECT_EQ(__glPixelFilterReduction(0, GL_REDUCE), 0);
  EXPECT_EQ(__glPixelFilterReduction(3, GL_CONSTANT_BORDER), 0);
}

// ---- row grouping and the bound of the list ----

TEST(PixelStageBuilder, BlockSidesWorkInRowsOfFour) {
  Builder b;
  GLPixelOp op = b.store(GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, 0x3FFFFF, GL_RGBA, 8);
  b.build(op);
  EXPECT_EQ(b.pipe()->sourceRowsPerPass, 4);
  EXPECT_EQ(b.pipe()->destRowsPerPass, 1);
  EXPECT_EQ(b.pipe()->spanPixels, 32);
  op = b.draw(GL_RGBA, GL_UNSIGNED_BYTE);
  b.build(op);
  EXPECT_EQ(b.pipe()->sourceRowsPerPass, 1);
  EXPECT_EQ(b.pipe()->spanPixels, 4);
}

TEST(PixelStageBuilder, LongestBuildLeavesRoomForTheImagingStages) {
  // A swapped 16-bit read-back through a colour transfer into a block
  // encoding with fewer base components: the longest general path built from
  // real selector tables. The imaging stages must still fit after it.
  Builder b;
  b.unpack().swapBytes = 1;
  b.gc()->pixel.transfer.redScale = 2.0f;
  GLPixelOp op = b.store(GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, GL_LUMINANCE, 0x5FFFFF,
                         GL_LUMINANCE);
  b.pipe()->readback = 1;
  b.pipe()->sourceBaseFormat = GL_LUMINANCE;
  const Stages got = b.build(op);
  EXPECT_GE(got.size(), 6u);
  EXPECT_LE(int32_t(got.size()) + kGLPixelMaxImagingStages, kGLPixelMaxStages);
  for (GLPixelStage s : got) EXPECT_NE(s, nullptr);
}

// ---- every accepted pair gets a complete list ----

// The desktop extensions the format check asks for, on for the walk.
class ExtensionsOn {
 public:
  ExtensionsOn() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
      saved_[i] = __glExtensionEnabled(kExtTableDesktop, kRows[i]);
      __glSetExtensionEnabled(kExtTableDesktop, kRows[i], 1);
    }
  }
  ~ExtensionsOn() {
    for (size_t i = 0; i < std::size(kRows); ++i)
      __glSetExtensionEnabled(kExtTableDesktop, kRows[i], saved_[i]);
  }

 private:
  // GL_EXT_abgr, texture integer, shared exponent, packed float, packed
  // depth-stencil, depth buffer float.
  static constexpr uint32_t kRows[] = {45, 268, 275, 277, 282, 292};
  uint8_t saved_[std::size(kRows)] = {};
};

// An operation's format and type pairs that the real checks accept, walked
// over the enum ranges the pixel formats live in and every pixel type.
enum class Check { Draw, Read, Store };

std::vector<std::pair<uint32_t, uint32_t>> acceptedPairs(Builder& b, Check check) {
  GLContext* gc = b.gc();
  GLDrawable drawable{};
  drawable.width = drawable.height = 4;
  gc->drawDrawable = gc->readDrawable = &drawable;
  gc->config.depthBits = 24;
  gc->config.stencilBits = 8;
  std::vector<uint32_t> formats;
  for (const auto& [first, last] : {std::pair<uint32_t, uint32_t>{0x1900, 0x1910}, {0x8000, 0x8100},
                                   {0x8220, 0x8230}, {0x84F0, 0x8500}, {0x8D90, 0x8DA0}})
    for (uint32_t f = first; f < last; ++f) formats.push_back(f);
  std::vector<uint32_t> types = {GL_FLOAT, GL_BITMAP, GL_UNSIGNED_INT_24_8,
                                 GL_FLOAT_32_UNSIGNED_INT_24_8_REV};
  for (const GLPixelUnpackRow& r : kGLPixelUnpackStages)
    if (r.key < 0x10000) types.push_back(r.key);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t f : formats)
    for (uint32_t t : types) {
      int32_t ok = check == Check::Draw   ? __glCheckDrawPixelsArgs(gc, 4, 2, f, t)
                   : check == Check::Read ? __glCheckReadPixelsArgs(gc, 0, 0, 4, 2, f, t)
                                          : __glCheckPixelFormatType(gc, f, t);
      // The window's normalised buffers refuse integer pairs that an integer
      // framebuffer takes: those count as accepted too.
      if (!ok && __glIsIntegerPixelFormat(f) && gc->errorCode == GL_INVALID_OPERATION) {
        gc->errorCode = 0;
        ok = __glCheckPixelFormatType(gc, f, t);
      }
      gc->errorCode = 0;
      if (ok) pairs.push_back({f, t});
    }
  gc->errorCode = 0;
  gc->drawDrawable = gc->readDrawable = nullptr;
  return pairs;
}

// The list is complete when nothing in it is null, it stays within the list,
// the source is read (a reader, or a stage over a memory source that needs
// converting) and the destination written (a final stage, or a stage when
// the two memory layouts differ).
// Memory layouts that are the same bytes on a little-endian host.
bool sameLayout(const GLPixelPipeline* p) {
  auto bytes = [](uint32_t type) {
    return type == GL_UNSIGNED_INT_8_8_8_8_REV ? GLenum(GL_UNSIGNED_BYTE) : type;
  };
  return p->sourceFormat == p->destFormat &&
         (p->sourceType == p->destType ||
          ((p->sourceFormat == GL_RGBA || p->sourceFormat == GL_BGRA) &&
           bytes(p->sourceType) == bytes(p->destType)));
}

// The final stages of the draw fast paths, which read the client bytes.
bool fastDrawFinal(GLPixelFinalStage s) {
  for (GLPixelFinalStage f :
       {__glSpanDrawRGB8, __glSpanDrawRGB8Zoom, __glSpanDrawRGB8Default,
        __glSpanDrawRGB8ZoomDefault, __glSpanDrawRGBA8, __glSpanDrawRGBA8Zoom,
        __glSpanDrawRGBA8Default, __glSpanDrawRGBA8ZoomDefault, __glSpanDrawIndex8,
        __glSpanDrawIndex8Zoom, __glSpanDrawDepthUInt, __glSpanDrawDepthUIntZoom})
    if (f == s) return true;
  return false;
}

// Whether the list holds a stage that unpacks the source type.
bool unpacksSource(const GLPixelPipeline* p) {
  auto has = [p](GLPixelStage s) {
    for (int32_t i = 0; i < p->stageCount; ++i)
      if (s && p->stages[i] == s) return true;
    return false;
  };
  if (p->sourceType == GL_BITMAP)
    return has(__glSpanUnpackBitmap) || has(__glSpanUnpackBitmapStep);
  const GLPixelUnpackRow* row = __glPixelFindRow(kGLPixelUnpackStages, p->sourceType);
  return row && (has(row->normalised) || has(row->integer));
}

void expectComplete(Builder& b, const GLPixelOp& op, const char* what) {
  const GLPixelPipeline* p = b.pipe();
  SCOPED_TRACE(what);
  ASSERT_GE(p->stageCount, 0);
  ASSERT_LE(p->stageCount, kGLPixelMaxStages);
  for (int32_t i = 0; i < p->stageCount; ++i) EXPECT_NE(p->stages[i], nullptr) << i;
  const bool memorySource = op.sourceKind == kGLPixelKindMemory;
  const bool memoryDest = op.destKind == kGLPixelKindMemory;
  if (!memorySource) {
    EXPECT_NE(p->sourceReader, nullptr);
    if (p->destType != GL_FLOAT && p->destType != GL_BITMAP) {
      EXPECT_GT(p->stageCount, 0);
    }
  }
  if (!memoryDest) {
    ASSERT_NE(p->finalStage, nullptr);
    if (p->sourceType != GL_FLOAT && !fastDrawFinal(p->finalStage)) {
      EXPECT_TRUE(unpacksSource(p));
    }
  }
  if (memorySource && memoryDest && !sameLayout(p)) {
    EXPECT_GT(p->stageCount, 0);
  }
}

TEST(PixelStageBuilder, EveryAcceptedPairGetsACompleteList) {
  const ExtensionsOn extensions;
  Builder b;
  const auto draws = acceptedPairs(b, Check::Draw);
  const auto reads = acceptedPairs(b, Check::Read);
  const auto stores = acceptedPairs(b, Check::Store);
  EXPECT_GT(draws.size(), 200u);
  EXPECT_GT(reads.size(), 200u);
  EXPECT_EQ(stores.size(), draws.size());
  for (const auto& [format, type] : draws) {
    SCOPED_TRACE(::testing::Message() << std::hex << "format 0x" << format << " type 0x" << type);
    GLPixelOp op = b.draw(format, type);
    b.build(op);
    expectComplete(b, op, "draw");
  }
  for (const auto& [format, type] : reads) {
    SCOPED_TRACE(::testing::Message() << std::hex << "format 0x" << format << " type 0x" << type);
    GLPixelOp op = b.read(format, type);
    b.build(op);
    expectComplete(b, op, "read");
  }
  for (const auto& [format, type] : stores) {
    if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT ||
        format == GL_DEPTH_STENCIL || __glIsIntegerPixelFormat(format))
      continue;  // colour stores only: the texture images take colour formats here
    SCOPED_TRACE(::testing::Message() << std::hex << "format 0x" << format << " type 0x" << type);
    GLPixelOp op = b.store(format, type, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA);
    b.build(op);
    expectComplete(b, op, "store into RGBA8");
    op = b.store(format, type, GL_RGBA, GL_FLOAT, GL_RGBA);
    b.build(op);
    expectComplete(b, op, "store into RGBA32F");
  }
}

// Twin stages of the store table stay distinct functions.
TEST(PixelStageBuilder, TwinStagesKeepTheirAddresses) {
  EXPECT_NE(__glSpanBaseRGBA8_RGB, __glSpanBaseRGBA8_RGBAlt);
  EXPECT_NE(__glSpanBaseRGBA8_Alpha, __glSpanBaseRGBA8_AlphaAlt);
  EXPECT_NE(__glSpanConvertRGBA8ToBGRA8, __glSpanConvertRGBA8ToBGRA8Alt);
  EXPECT_NE(__glSpanConvertRotate4, __glSpanConvertRotate4Alt);
}

}  // namespace
