// The pixel pipeline record: sizes of formats and types, the addressing of
// both sides, the pixel-store loading, the read clip, the row pieces, the
// texture image set-ups and the record's allocation at context creation.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "../../driver/context_test_support.h"
#include "gl/texture_image.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/tex_format.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// ---- sizes and classes of every format and type pair ----

struct TypeCase {
  uint32_t type;
  // Size of one element of the type. For a packed type the element is the whole pixel, and 0 means
  // that the code has no size at all.
  int32_t bytes;
  // A packed element already holds every channel, so GL_RGB with GL_UNSIGNED_SHORT_5_6_5 counts
  // one component of 2 bytes, not three.
  bool packed;  // one component whatever the format
  bool isFloat;
  int32_t channels;  // stored channels by type alone, 0 when the format decides
};

// Each row is crossed with every row of kFormatCases below. GL_BITMAP is listed with 1 byte
// because the byte is its unit of storage, although each of its pixels takes one bit.
const TypeCase kTypeCases[] = {
    {GL_BYTE, 1, false, false, 0},
    {GL_UNSIGNED_BYTE, 1, false, false, 0},
    {GL_BITMAP, 1, false, false, 0},
    {GL_SHORT, 2, false, false, 0},
    {GL_UNSIGNED_SHORT, 2, false, false, 0},
    {GL_HALF_FLOAT, 2, false, true, 0},
    {0x8D61 /* GL_HALF_FLOAT_OES */, 2, false, true, 0},
    {GL_INT, 4, false, false, 0},
    {GL_UNSIGNED_INT, 4, false, false, 0},
    {GL_FLOAT, 4, false, true, 0},
    {GL_UNSIGNED_BYTE_3_3_2, 1, true, false, 3},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, true, false, 3},
    {GL_UNSIGNED_SHORT_5_6_5, 2, true, false, 3},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, true, false, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true, false, 4},
    {GL_UNSIGNED_INT_8_8_8_8, 4, true, false, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, true, false, 4},
    {GL_UNSIGNED_INT_10_10_10_2, 4, true, false, 4},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, true, false, 4},
    {GL_UNSIGNED_INT_24_8, 4, true, false, 2},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, 4, true, true, 4},
    {GL_UNSIGNED_INT_5_9_9_9_REV, 4, true, true, 4},
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, true, false, 0},
    {0x1FFFF, 1, true, false, 2},
    {0x2FFFF, 4, true, false, 0},
    {0x3FFFF, 4, true, false, 0},
    {0x4FFFF, 4, true, false, 0},
    {0x5FFFF, 4, true, false, 2},  // depth in bits 0-23, stencil in 24-31
    {0x1FFFFF, 8, true, false, 3},
    {0x2FFFFF, 8, true, false, 4},
    {0x3FFFFF, 16, true, false, 4},
    {0x4FFFFF, 16, true, false, 4},
    {0x5FFFFF, 8, true, false, 1},
    {0x6FFFFF, 8, true, false, 1},
    {0x7FFFFF, 16, true, false, 2},
    {0x8FFFFF, 16, true, false, 2},
    {0x9FFFFF, 8, true, false, 1},
    {0xAFFFFF, 8, true, false, 1},
    {0xBFFFFF, 16, true, false, 2},
    {0xCFFFFF, 16, true, false, 2},
    // No size: not a pixel type, or a code outside the tables.
    {GL_DOUBLE, 0, false, false, 0},
    {0, 0, false, false, 0},
    {0xDFFFFF, 0, false, false, 0},
};

// What is expected of a format when the type is not packed. The components column counts elements
// in memory, which is not always the number of channels: GL_DEPTH_STENCIL is one element and two
// channels.
struct FormatCase {
  uint32_t format;
  int32_t components;
  bool integer;
};

// The rows at the end hold codes that are not ordinary pixel formats. They pin the fallback of one
// component and both edges of the integer range, where 0x8D93 and 0x8D9E must not count as
// integer.
const FormatCase kFormatCases[] = {
    {GL_COLOR_INDEX, 1, false},     {GL_STENCIL_INDEX, 1, false},
    {GL_DEPTH_COMPONENT, 1, false}, {GL_DEPTH_STENCIL, 1, false},
    {GL_RED, 1, false},             {GL_GREEN, 1, false},
    {GL_BLUE, 1, false},            {GL_ALPHA, 1, false},
    {GL_LUMINANCE, 1, false},       {GL_INTENSITY, 1, false},
    {GL_RGB, 3, false},             {GL_BGR, 3, false},
    {GL_RGBA, 4, false},            {GL_BGRA, 4, false},
    {GL_ABGR_EXT, 4, false},        {GL_LUMINANCE_ALPHA, 2, false},
    {GL_RG, 2, false},              {GL_RG_INTEGER, 2, true},
    {GL_RED_INTEGER, 1, true},      {GL_GREEN_INTEGER, 1, true},
    {GL_BLUE_INTEGER, 1, true},     {GL_ALPHA_INTEGER, 1, true},
    {GL_RGB_INTEGER, 3, true},      {GL_RGBA_INTEGER, 4, true},
    {GL_BGR_INTEGER, 3, true},      {GL_BGRA_INTEGER, 4, true},
    {GL_LUMINANCE_INTEGER_EXT, 1, true}, {GL_LUMINANCE_ALPHA_INTEGER_EXT, 2, true},
    {0xBFFFF, 1, true},             {0x8D93, 1, false},  // just below the integer range
    {0x8D9E, 1, false},             {0x8229 /* GL_R8 */, 1, false},
};

// Pairs are tested whether or not GL accepts them together, since the size functions are plain
// lookups that have to give a defined answer for any pair.
TEST(PixelSizes, EveryFormatAndTypePair) {
  for (const FormatCase& f : kFormatCases) {
    EXPECT_EQ(__glIsIntegerPixelFormat(f.format), f.integer) << std::hex << f.format;
    for (const TypeCase& t : kTypeCases) {
      SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << f.format << " type 0x"
                                      << t.type);
      EXPECT_EQ(__glPixelComponents(f.format, t.type), t.packed ? 1 : f.components);
      // GL_DEPTH_STENCIL is the one format here whose channel count differs from its component
      // count. With GL_FLOAT_32_UNSIGNED_INT_24_8_REV, whose channels entry is 0, the result is
      // therefore one component and two channels.
      const int32_t byFormat = f.format == GL_DEPTH_STENCIL ? 2 : f.components;
      EXPECT_EQ(__glPixelChannelCount(f.format, t.type), t.channels ? t.channels : byFormat);
    }
  }
  for (const TypeCase& t : kTypeCases) {
    EXPECT_EQ(__glPixelTypeSize(t.type), t.bytes) << std::hex << t.type;
    EXPECT_EQ(__glIsFloatPixelType(t.type), t.isFloat) << std::hex << t.type;
    // Both ends of the block range are inclusive. The table has 0x5FFFF below it and 0xDFFFFF
    // above it, and both have to come out false.
    EXPECT_EQ(__glIsBlockPixelType(t.type), t.type >= 0x1FFFFF && t.type <= 0xCFFFFF);
  }
  // The tables are usable where a constant is needed.
  static_assert(__glPixelTypeSize(0x3FFFFF) == 16 && __glPixelComponents(GL_BGRA, GL_FLOAT) == 4);
}

// One entry is changed at a time, so a check that skipped any of the four channels would fail. The
// tiny negative bias rules out both a tolerance of that size and a test for positive values only.
TEST(PixelSizes, ScaleBiasIsActiveUnlessEveryScaleIsOneAndEveryBiasZero) {
  const float ones[4] = {1, 1, 1, 1}, zeros[4] = {0, 0, 0, 0};
  EXPECT_FALSE(__glIsScaleBiasActive(ones, zeros));
  for (int i = 0; i < 4; ++i) {
    float s[4] = {1, 1, 1, 1}, b[4] = {0, 0, 0, 0};
    s[i] = 0.5f;
    EXPECT_TRUE(__glIsScaleBiasActive(s, zeros));
    b[i] = -0.0001f;
    EXPECT_TRUE(__glIsScaleBiasActive(ones, b));
  }
}

// ---- the record ----

TEST(PixelPipelineRecord, ReadBackSourcesAndWorkingMemoryLayout) {
  // The device layer fills the read-back sources: colour or depth first,
  // then the stencil half of GL_DEPTH_STENCIL.
  EXPECT_EQ(offsetof(GLPixelReadBackSource, memory), 0u);
  // The offsets are written out as numbers because another layer fills this structure: an 8-byte
  // pointer, then four 4-byte fields, 24 bytes with no padding. Reordering or widening a field
  // breaks that agreement.
  EXPECT_EQ(offsetof(GLPixelReadBackSource, rowBytes), 8u);
  EXPECT_EQ(offsetof(GLPixelReadBackSource, valid), 12u);
  EXPECT_EQ(offsetof(GLPixelReadBackSource, format), 16u);
  EXPECT_EQ(offsetof(GLPixelReadBackSource, type), 20u);
  EXPECT_EQ(sizeof(GLPixelReadBackSource), 24u);
  EXPECT_EQ(offsetof(GLPixelPipeline, readBack[1]) - offsetof(GLPixelPipeline, readBack[0]), 24u);
  // Three spans of 8,192 pixels of four 32-bit values, then 2,048 zoom runs.
  EXPECT_EQ(sizeof(GLPixelPipeline::spans), 3u * 8192 * 16);
  // A zoom run takes two bytes, and the 2,048 entries are also the limit on how many pixels a
  // zoomed piece may have, as the row piece tests below show.
  EXPECT_EQ(sizeof(GLPixelPipeline::zoomRuns), 2048u * 2);
  // Room for the longest source-side, imaging and destination-side stages.
  EXPECT_EQ(std::size(GLPixelPipeline{}.stages), 20u);
  // The read-back sources have to lie ahead of the spans, because the reset clears only what comes
  // before the working memory. A field placed after the spans would keep stale values.
  EXPECT_LT(offsetof(GLPixelPipeline, readBack), offsetof(GLPixelPipeline, spans));
}

TEST(PixelPipelineRecord, ResetClearsEverythingBeforeTheWorkingMemory) {
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  // Filling the record with a nonzero pattern makes any field that the reset misses show up. The
  // cast to void* states that overwriting the raw bytes of the structure is intended.
  memset(static_cast<void*>(p), 0xAB, sizeof *p);
  __glPixelResetPipeline(p);
  // The fields whose default is not zero are checked first, since clearing the memory alone would
  // leave them wrong: a zoom of 0, for instance, instead of 1.
  EXPECT_EQ(p->zoomX, 1.0f);
  EXPECT_EQ(p->zoomY, 1.0f);
  EXPECT_EQ(p->clampAllowed, 1);
  EXPECT_EQ(p->applyTransfer, 1);
  EXPECT_EQ(p->sourceRowsPerPass, 1);
  EXPECT_EQ(p->destRowsPerPass, 0);
  EXPECT_EQ(p->stageCount, 0);
  EXPECT_EQ(p->finalStage, nullptr);
  EXPECT_EQ(p->readBack[1].valid, 0);
  EXPECT_EQ(p->readback, 0u);
  EXPECT_EQ(p->sourceSurface, nullptr);
  // The spans and zoom runs are scratch: the reset leaves them alone.
  EXPECT_EQ(p->spans[2][kGLPixelSpanBytes - 1], 0xAB);
  // The cast keeps the comparison unsigned. If the element type is signed, 0xABAB would otherwise
  // be widened to a negative value and never equal the constant.
  EXPECT_EQ(uint16_t(p->zoomRuns[kGLPixelZoomRuns - 1]), 0xABABu);
}

// ---- addressing ----

struct AddressCase {
  const char* name;
  // Chooses the side under test: true fills the dest fields and calls __glPixelInitDest, false
  // does the same for the source.
  bool dest;
  int32_t width, height, depth;
  uint32_t format, type;
  GLPixelStoreState store;  // alignment, swap, lsb, row length, skip rows, skip pixels, images, image height
  // Strides and start are in bytes. The start is the distance from the base address to the first
  // pixel used, with all skips already applied.
  int64_t rowStride, imageStride, start;
  // Bits left over within the start byte when a bitmap skip is not a multiple of 8.
  int32_t bitOffset;
  // Whether the pixels can be taken as they lie in memory. In these cases a bit offset or a byte
  // swap of elements wider than one byte turns it off.
  bool native;
};

// In the float case a row is 3 * 16 = 48 bytes and an image 4 * 48 = 192, so skipping 2 pixels, 1
// image and 1 row starts at 32 + 192 + 48 = 272. In the first bitmap case 20 bits round up to 3
// bytes, and 11 skipped bits split into 1 byte and 3 bits; its 5 skipped images add nothing to the
// expected start. For DXT1, 10 x 6 texels round up to 3 x 2 blocks of 8 bytes, and skips of 4
// texels are one block each way: 8 + 24 = 32.
const AddressCase kAddressCases[] = {
    {"RGB bytes, width 5, alignment 4: rows of 16 bytes", false, 5, 2, 1, GL_RGB,
     GL_UNSIGNED_BYTE, {4, 0, 0, 0, 0, 0, 0, 0}, 16, 32, 0, 0, true},
    {"row length and image height 0: tightly packed", false, 7, 3, 2, GL_LUMINANCE,
     GL_UNSIGNED_SHORT, {1, 0, 0, 0, 0, 0, 0, 0}, 14, 42, 0, 0, true},
    {"skips, row length and image height", false, 2, 2, 2, GL_RGBA, GL_FLOAT,
     {8, 0, 0, 3, 1, 2, 1, 4}, 48, 192, 2 * 16 + 192 + 48, 0, true},
    {"bitmap skip pixels 11: byte +1, bit 3, not native", false, 20, 4, 1, GL_COLOR_INDEX,
     GL_BITMAP, {1, 0, 0, 0, 2, 11, 5, 0}, 3, 12, 2 * 3 + 1, 3, false},
    {"bitmap skip pixels 16: whole bytes, native", false, 20, 4, 1, GL_COLOR_INDEX, GL_BITMAP,
     {2, 0, 0, 0, 0, 16, 0, 0}, 4, 16, 2, 0, true},
    {"swap bytes of one-byte elements is native", false, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
     {1, 1, 0, 0, 0, 0, 0, 0}, 16, 16, 0, 0, true},
    {"swap bytes of two-byte elements is not", false, 4, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT,
     {1, 1, 0, 0, 0, 0, 0, 0}, 32, 32, 0, 0, false},
    {"10 x 6 DXT1 destination: 3 x 2 blocks, skips in blocks", true, 10, 6, 1, GL_RGBA,
     0x1FFFFF, {8, 0, 0, 0, 4, 4, 0, 0}, 24, 48, 8 + 24, 0, true},
    {"10 x 6 DXT5 destination: 16-byte blocks", true, 10, 6, 1, GL_RGBA, 0x4FFFFF,
     {16, 0, 0, 0, 0, 0, 0, 0}, 48, 96, 0, 0, true},
    {"bitmap destination skip pixels 3", true, 9, 2, 1, GL_COLOR_INDEX, GL_BITMAP,
     {1, 0, 0, 0, 1, 3, 0, 0}, 2, 4, 2, 3, false},
};

// Writes the store state straight into one side of the record, so that the addressing is tested
// apart from the loading of client state. It has to apply the fallbacks for row length and image
// height itself, because the init calls are given resolved values.
void storeSide(GLPixelPipeline* p, bool dest, const GLPixelStoreState& s, int32_t width,
               int32_t height) {
  const int32_t rowLength = s.rowLength > 0 ? s.rowLength : width;
  const int32_t imageHeight = s.imageHeight > 0 ? s.imageHeight : height;
  if (dest) {
    p->destAlignment = s.alignment, p->destSwapBytes = s.swapBytes, p->destLsbFirst = s.lsbFirst;
    p->destRowLength = rowLength, p->destImageHeight = imageHeight;
    p->destSkipRows = s.skipRows, p->destSkipPixels = s.skipPixels;
    p->destSkipImages = s.skipImages;
  } else {
    p->sourceAlignment = s.alignment, p->sourceSwapBytes = s.swapBytes;
    p->sourceLsbFirst = s.lsbFirst;
    p->sourceRowLength = rowLength, p->sourceImageHeight = imageHeight;
    p->sourceSkipRows = s.skipRows, p->sourceSkipPixels = s.skipPixels;
    p->sourceSkipImages = s.skipImages;
  }
}

TEST(PixelAddressing, StridesStartsBitOffsetsAndNativeFlags) {
  std::vector<uint8_t> image(4096);
  for (const AddressCase& t : kAddressCases) {
    SCOPED_TRACE(t.name);
    BareContext c;
    GLPixelPipeline* p = c.pipe();
    p->width = t.width, p->height = t.height, p->depth = t.depth;
    storeSide(p, t.dest, t.store, t.width, t.height);
    const GLPixelAddressing* a;
    if (t.dest) {
      p->destFormat = t.format, p->destType = t.type;
      p->destAddress = reinterpret_cast<uintptr_t>(image.data());
      // Both fields are set to the opposite of what is expected, so the checks after the call
      // prove that __glPixelInitDest writes them and does not merely leave a default.
      p->clampAllowed = 0, p->unnormalisedValues = 1;
      ASSERT_EQ(__glPixelInitDest(c.gc(), p), 1);
      EXPECT_EQ(p->clampAllowed, 1);
      EXPECT_EQ(p->unnormalisedValues, 0);
      a = &p->dest;
    } else {
      p->sourceFormat = t.format, p->sourceType = t.type;
      p->sourceAddress = reinterpret_cast<uintptr_t>(image.data());
      ASSERT_EQ(__glPixelInitSource(c.gc(), p), 1);
      a = &p->source;
    }
    EXPECT_EQ(a->rowStride, t.rowStride);
    EXPECT_EQ(a->imageStride, t.imageStride);
    EXPECT_EQ(a->row - image.data(), t.start);
    EXPECT_EQ(a->bitOffset, t.bitOffset);
    EXPECT_EQ(a->native, t.native);
    EXPECT_EQ(a->elementSize, __glPixelTypeSize(t.type));
    // For packed and block types there is one component, so the pixel size equals the element
    // size: 8 bytes for a DXT1 block and 16 for a DXT5 block.
    EXPECT_EQ(a->pixelSize, a->components * a->elementSize);
  }
}

// Layout arithmetic has to be refused before it wraps, since a wrapped offset would look like a
// plausible address. Negative sizes and skips are refused in the same way, by returning 0.
TEST(PixelAddressing, LayoutsThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    int32_t width, height, depth;
    GLPixelStoreState store;
  };
  // In the first case INT32_MAX rows of INT32_MAX pixels at 16 bytes come to about 2^66 bytes,
  // beyond a signed 64-bit offset. The last two cases are tiny and fail on their sign alone.
  const Case cases[] = {
      {"skip rows times a 16 GiB row", 1, 1, 1, {1, 0, 0, INT32_MAX, INT32_MAX, 0, 0, 0}},
      {"skip images of huge images", 1, 1, 1, {1, 0, 0, INT32_MAX, 0, 0, INT32_MAX, INT32_MAX}},
      {"the last row of a huge image", INT32_MAX, INT32_MAX, INT32_MAX, {8, 0, 0, 0, 0, 0, 0, 0}},
      {"a negative width", -1, 1, 1, {4, 0, 0, 0, 0, 0, 0, 0}},
      {"a negative skip", 1, 1, 1, {4, 0, 0, 0, 0, -1, 0, 0}},
  };
  // Holds a single GL_RGBA GL_FLOAT pixel. The cases need it only as a base address, as the checks
  // look at the result and the row pointer and not at pixels.
  uint8_t image[16];
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    BareContext c;
    GLPixelPipeline* p = c.pipe();
    p->width = t.width, p->height = t.height, p->depth = t.depth;
    storeSide(p, false, t.store, t.width, t.height);
    p->sourceFormat = GL_RGBA, p->sourceType = GL_FLOAT;
    p->sourceAddress = reinterpret_cast<uintptr_t>(image);
    EXPECT_EQ(__glPixelInitSource(c.gc(), p), 0);
    // A refused layout must leave no start pointer behind that a later step could follow.
    EXPECT_EQ(p->source.row, nullptr);
  }
  // A size that fits 64 bits is given with its extent for the caller to
  // compare with the object it reads: 2 images of 3 rows of 16 bytes.
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  ASSERT_EQ(__glPixelSetupInternalSource(c.gc(), p, 4, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, image),
            1);
  // The extent is reported and not compared here: 4 * 4 = 16 bytes a row, 48 an image, 96 in all,
  // although the array passed in has only 16 bytes.
  EXPECT_EQ(p->source.extent, 96);
}

// ---- pixel-store loading and the set-ups ----

TEST(PixelStoreLoading, ClientSidesTakeTheStateAndListsTheDefaults) {
  BareContext c;
  // The values follow the field order alignment, swap, lsb, row length, skip rows, skip pixels,
  // skip images, image height. Unpack leaves row length and image height at 0 to exercise the
  // fallbacks, while pack gives 11 and 9 to show that positive values are kept.
  c.unpack() = {8, 1, 1, 0, 2, 3, 1, 0};
  c.pack() = {2, 1, 0, 11, 1, 1, 0, 9};
  uint8_t image[4];
  for (const bool list : {false, true})
  for (const int32_t dimensions : {3, 2}) {
    SCOPED_TRACE(std::string(list ? "executing a list" : "no list") + ", dimensionality " +
                 std::to_string(dimensions));
    c.executeList(list);
    GLPixelPipeline* p = c.pipe();
    __glPixelResetPipeline(p);
    // This has to follow the reset, which would clear it, and precede the set-ups, which read it
    // to decide whether the image fields are loaded.
    p->dimensionality = dimensions;
    __glPixelSetupClientSource(c.gc(), p, 6, 5, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    // Stale values are planted between the two set-ups: the destination set-up has to put the zoom
    // back to 1 and the destination position back to 0.
    p->zoomX = 3.0f, p->destX = 7.0f;
    __glPixelSetupClientDest(c.gc(), p, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(p->zoomX, 1.0f);
    EXPECT_EQ(p->destX, 0.0f);
    // The source's eight fields come first, then the destination's, in the same order as the three
    // arrays of expected values. A failure message's field index counts through this list.
    const int32_t got[] = {p->sourceAlignment, p->sourceSwapBytes, p->sourceLsbFirst,
                           p->sourceRowLength, p->sourceSkipRows, p->sourceSkipPixels,
                           p->sourceSkipImages, p->sourceImageHeight,
                           p->destAlignment, p->destSwapBytes, p->destLsbFirst,
                           p->destRowLength, p->destSkipRows, p->destSkipPixels,
                           p->destSkipImages, p->destImageHeight};
    // Row length and image height become width and height when not positive.
    // Skip images and image height are loaded for 3D only; 2D takes 0 and
    // the height.
    const int32_t state[] = {8, 1, 1, 6, 2, 3, 1, 5, 2, 1, 0, 11, 1, 1, 0, 9};
    // Differs from the 3D row in two places: the source's skip images drop from 1 to 0, and the
    // destination's image height is 5, the height, instead of the 9 in the pack state.
    const int32_t state2D[] = {8, 1, 1, 6, 2, 3, 0, 5, 2, 1, 0, 11, 1, 1, 0, 5};
    // While a list executes, the current client state must not be applied, because list data was
    // unpacked when the list was compiled. Alignment is 1, meaning tightly packed, and not GL's
    // initial value of 4.
    const int32_t defaults[] = {1, 0, 0, 6, 0, 0, 0, 5, 1, 0, 0, 6, 0, 0, 0, 5};
    const int32_t* want = list ? defaults : dimensions == 3 ? state : state2D;
    for (size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  }
}

TEST(PixelSetups, InternalSidesAndTheFramebufferSource) {
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  uint8_t image[256];
  // Internal memory is aligned to its element size, here 2, so a row is 3 * 3 * 2 = 18 bytes
  // without padding. An alignment of 4 would have made it 20.
  ASSERT_EQ(__glPixelSetupInternalSource(c.gc(), p, 3, 2, 1, GL_RGB, GL_UNSIGNED_SHORT, image), 1);
  EXPECT_EQ(p->sourceAlignment, 2);
  EXPECT_EQ(p->sourceLsbFirst, 1);
  EXPECT_EQ(p->source.rowStride, 18);
  // The destination takes its row length from the width of 3 that the source set-up left in the
  // record, so the source has to be set up first. Position (5, 1) is then 5 * 16 + 48 = 128 bytes
  // in.
  ASSERT_EQ(__glPixelSetupInternalSubDest(c.gc(), p, 5, 1, GL_RGBA, GL_FLOAT, image), 1);
  EXPECT_EQ(p->destAlignment, 4);
  EXPECT_EQ(p->dest.row - image, 5 * 16 + 1 * 3 * 16);

  // The framebuffer source: y flipped by the read drawable's own height.
  GLDrawable draw{}, read{};
  // The draw drawable is given another height on purpose. Flipping by it would give 100 - 1 - 3 =
  // 96 instead of the expected 6.
  draw.width = 100, draw.height = 100, draw.windowFlag = 1;
  read.width = 20, read.height = 10, read.windowFlag = 1;
  c.gc()->drawDrawable = &draw;
  c.gc()->readDrawable = &read;
  __glPixelResetPipeline(p);
  // A window is stored top-down, so GL row 3 of 10 is storage row 10 - 1 - 3 = 6, and the
  // following rows are reached by stepping -1.
  EXPECT_EQ(__glPixelSetupFramebufferSource(c.gc(), p, 2, 3, 4, 5, GL_RGBA), 6.0f);
  EXPECT_EQ(p->sourceRowStep, -1);
  EXPECT_EQ(p->sourceType, uint32_t(GL_FLOAT));
  EXPECT_EQ(p->source.elementSize, 4);
  EXPECT_EQ(p->sourceRowLength, 4);
  EXPECT_EQ(p->sourceImageHeight, 5);
  // Without the window flag the rows are stored bottom-up: the start row stays 3 and the step is
  // +1.
  read.windowFlag = 0;
  EXPECT_EQ(__glPixelSetupFramebufferSource(c.gc(), p, 2, 3, 4, 5, GL_RGBA), 3.0f);
  EXPECT_EQ(p->sourceRowStep, 1);
}

// ---- the read clip ----

struct ClipCase {
  const char* name;
  int32_t x, y, width, height;
  // Sets the window flag of both drawables, which makes the framebuffer source flip y and step
  // downwards.
  bool topDown;
  int32_t left;  // 1 when something is left
  // Expected record after the clip. The source y is a storage row, already flipped for top-down
  // cases, and the skips are the columns and rows cut off at the left and at the low GL rows.
  int32_t sourceX, sourceY, outWidth, outHeight, skipPixels, skipRows;
};

// The read drawable is 20 x 10; the draw drawable is larger (100 x 100).
const ClipCase kClipCases[] = {
    {"x = -3, width 10 keeps 7 columns and skips 3", -3, 0, 10, 4, false, 1, 0, 0, 7, 4, 3, 0},
    {"entirely left of the drawable", -12, 0, 10, 4, false, 0, 0, 0, 0, 0, 0, 0},
    {"ending exactly at column 0", -10, 0, 10, 4, false, 0, 0, 0, 0, 0, 0, 0},
    {"cut at the right edge of the read drawable", 15, 0, 10, 4, false, 1, 15, 0, 5, 4, 0, 0},
    {"right of the read drawable, inside the draw drawable", 30, 0, 10, 4, false, 0, 0, 0, 0, 0, 0, 0},
    {"rows below row 0", 0, -2, 4, 5, false, 1, 0, 0, 4, 3, 0, 2},
    {"rows above the read drawable", 0, 8, 4, 5, false, 1, 0, 8, 4, 2, 0, 0},
    {"a larger rectangle than the read drawable", -1, -1, 50, 50, false, 1, 0, 0, 20, 10, 1, 1},
    // Stored top-down: GL row y is read at storage row 9 - y, downwards.
    {"top-down, inside", 0, 2, 4, 3, true, 1, 0, 7, 4, 3, 0, 0},
    {"top-down, rows past the top", 0, -3, 4, 5, true, 1, 0, 9, 4, 2, 0, 3},
    {"top-down, rows past the bottom", 0, 7, 4, 5, true, 1, 0, 2, 4, 3, 0, 0},
    {"top-down, larger than the read drawable", 0, -5, 4, 30, true, 1, 0, 9, 4, 10, 0, 5},
    {"top-down, entirely above", 0, 12, 4, 5, true, 0, 0, 0, 0, 0, 0, 0},
};

// Cutting the start of the rectangle has to move the destination skips by the same amount, or the
// remaining pixels would land too early in client memory. Cutting the end only shrinks the size.
// Example: y = 7, height 5, top-down keeps GL rows 7 to 9, which are storage rows 2, 1 and 0, with
// no rows skipped.
TEST(PixelReadClip, ClipsToTheReadDrawableAndMovesTheDestinationSkips) {
  GLDrawable draw{}, read{};
  draw.width = 100, draw.height = 100;
  read.width = 20, read.height = 10;
  for (const ClipCase& t : kClipCases) {
    SCOPED_TRACE(t.name);
    BareContext c;
    GLPixelPipeline* p = c.pipe();
    draw.windowFlag = read.windowFlag = t.topDown ? 1 : 0;
    c.gc()->drawDrawable = &draw;
    c.gc()->readDrawable = &read;
    __glPixelSetupFramebufferSource(c.gc(), p, t.x, t.y, t.width, t.height, GL_RGBA);
    ASSERT_EQ(__glClipReadRect(c.gc(), p), t.left);
    // With nothing left the call's return value is the whole answer, so the zeros in those table
    // rows are not compared.
    if (!t.left) continue;
    EXPECT_EQ(p->sourceX, float(t.sourceX));
    EXPECT_EQ(p->sourceY, float(t.sourceY));
    EXPECT_EQ(p->width, t.outWidth);
    EXPECT_EQ(p->height, t.outHeight);
    EXPECT_EQ(p->destSkipPixels, t.skipPixels);
    EXPECT_EQ(p->destSkipRows, t.skipRows);
    // Every row and column that is read lies in the read drawable.
    EXPECT_GE(p->sourceX, 0.0f);
    EXPECT_LE(p->sourceX + float(p->width), float(read.width));
    // With a step of -1 the last row is the lowest one. A start at 9 with 10 rows ends at 9 - 9 =
    // 0, which is why both ends go through min and max.
    const float lastRow = p->sourceY + float(p->sourceRowStep * (p->height - 1));
    EXPECT_GE(std::min(p->sourceY, lastRow), 0.0f);
    EXPECT_LT(std::max(p->sourceY, lastRow), float(read.height));
  }
}

// The read drawable is present and would bound the 4 x 4 rectangle easily, so a result of 0 shows
// that its size is not borrowed for a framebuffer object.
TEST(PixelReadClip, AFramebufferObjectWithoutKnownBoundsReadsNothing) {
  BareContext c;
  GLDrawable read{};
  read.width = 20, read.height = 10;
  GLFramebufferObject fbo{};
  fbo.name = 3;
  c.gc()->readDrawable = &read;
  c.gc()->readFramebuffer = &fbo;
  GLPixelPipeline* p = c.pipe();
  __glPixelSetupFramebufferSource(c.gc(), p, 0, 0, 4, 4, GL_RGBA);
  EXPECT_EQ(__glClipReadRect(c.gc(), p), 0);
  // The object's own size, once set, bounds the read.
  p->readBoundsWidth = 3, p->readBoundsHeight = 2;
  // Clipping again without a new set-up works only because the failed clip left the 4 x 4
  // rectangle in the record. It is now cut to 3 x 2.
  ASSERT_EQ(__glClipReadRect(c.gc(), p), 1);
  EXPECT_EQ(p->width, 3);
  EXPECT_EQ(p->height, 2);
}

// ---- row pieces ----

TEST(PixelPieces, RowsWiderThanASpanOrTheZoomTableGoInPieces) {
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  p->width = 10000;
  struct Case {
    int32_t sourceRows, destRows;
    float zoomX;
    int32_t first, second;
  };
  // An unzoomed single row fills a span with 8,192 pixels and leaves 10,000 - 8,192 = 1,808. Four
  // rows in a pass, on either side, leave each a quarter, 2,048. A zoom of 2 or -1 gives 2,048
  // because of the zoom table.
  const Case cases[] = {{1, 0, 1.0f, 8192, 1808}, {4, 1, 1.0f, 2048, 2048},
                        {1, 4, 1.0f, 2048, 2048}, {1, 0, 2.0f, 2048, 2048},
                        {1, 0, -1.0f, 2048, 2048}};
  for (const Case& t : cases) {
    p->sourceRowsPerPass = t.sourceRows, p->destRowsPerPass = t.destRows, p->zoomX = t.zoomX;
    EXPECT_EQ(__glPixelPiecePixels(p, 0), t.first);
    EXPECT_EQ(__glPixelPiecePixels(p, t.first), t.second);
    // The last column still gives a piece of one pixel. At the width itself, or for a negative
    // start, the answer is 0, which callers can use as the end of the row.
    EXPECT_EQ(__glPixelPiecePixels(p, 9999), 1);
    EXPECT_EQ(__glPixelPiecePixels(p, 10000), 0);
    EXPECT_EQ(__glPixelPiecePixels(p, -1), 0);
    // A piece of every row of the pass fits one span of four 32-bit values.
    const int32_t rows = std::max(std::max(t.sourceRows, t.destRows), 1);
    // Four rows of 2,048 pixels at 16 bytes come to 131,072 bytes, exactly one span.
    EXPECT_LE(int64_t(t.first) * rows * 16, int64_t(kGLPixelSpanBytes));
  }
}

TEST(PixelPieces, ATenThousandPixelRowGoesThroughTheSpansAndBack) {
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  const int32_t width = 10000;
  // The client buffer has 16 extra bytes, the size of one pixel, to make room for the pixel that
  // the unpack state skips.
  std::vector<uint8_t> client(size_t(width) * 16 + 16), image(size_t(width) * 16, 0);
  // On its own i * 7 repeats every 256 bytes, so a piece misplaced by 16 pixels would still
  // compare equal. The slower i / 251 term breaks that repetition.
  for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i * 7 + i / 251);
  c.unpack().skipPixels = 1;  // the row starts one pixel in
  ASSERT_EQ(__glPixelSetupClientSource(c.gc(), p, width, 1, 1, GL_RGBA, GL_FLOAT, client.data()),
            1);
  ASSERT_EQ(__glPixelSetupInternalDest(c.gc(), p, GL_RGBA, GL_FLOAT, image.data()), 1);
  int32_t pieces = 0;
  for (int32_t x = 0; x < width;) {
    const int32_t n = __glPixelPiecePixels(p, x);
    // The loop advances only by n, so a piece of 0 has to stop the test here or the loop would
    // never end.
    ASSERT_GT(n, 0);
    const size_t bytes = size_t(n) * size_t(p->source.pixelSize);
    ASSERT_LE(bytes, sizeof p->spans[0]);
    // The source row pointer already includes the skipped pixel, so x counts from the first pixel
    // wanted. The second span stands in for the result of a processing stage.
    memcpy(p->spans[0], p->source.row + int64_t(x) * p->source.pixelSize, bytes);
    memcpy(p->spans[1], p->spans[0], bytes);
    memcpy(p->dest.row + int64_t(x) * p->dest.pixelSize, p->spans[1], bytes);
    x += n;
    ++pieces;
  }
  EXPECT_EQ(pieces, 2);
  // Comparing from byte 16 onwards shows that the skip was applied once, and that the two pieces
  // meet without a gap or overlap at pixel 8,192.
  EXPECT_EQ(memcmp(image.data(), client.data() + 16, image.size()), 0);
}

// ---- texture image set-ups ----

TEST(PixelTextureSetups, ImageDestinationsAndSourcesFollowTheStoredLayout) {
  BareContext c;
  GLPixelPipeline* p = c.pipe();
  const GLTexFormat* rgba8 = __glTexFormatRow(69);
  ASSERT_NE(rgba8, nullptr);
  // A 4 x 3 image stored with a one-texel border: 6 x 5 texels.
  std::vector<uint8_t> storage(6 * 5 * 4);
  GLTextureImage image{};
  image.storage = storage.data();
  // The stored width of 6 against a width of 4 is what carries the border: one texel on each side,
  // so texel (0, 0) lies at stored (1, 1).
  image.storedWidth = 6, image.width = 4, image.height = 3, image.depth = 1;
  // Counted in texels and not bytes: 6 * 5 = 30. It is the distance between slices, used for the
  // 3D source below.
  image.sliceSize = 30;
  image.format = rgba8;
  image.baseInternalFormat = GL_RGBA;
  GLTextureObject cube{};
  cube.targetIndex = 3;

  // The source set-up comes first because it gives the record the 2 x 2 size of the region that
  // the sub-image destination is then addressed with.
  __glPixelSetupUnpackSource(c.gc(), p, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, storage.data());
  EXPECT_EQ(p->imageBias, 0.0f);
  EXPECT_EQ(p->imageScale, 1.0f);
  ASSERT_EQ(__glPixelSetupTexSubImageDest(c.gc(), p, &cube, &image, 1, 2, 0), 1);
  // The cube map's target index 3 ends up with the same target code as the 2D texture's index 1
  // below, since a single face is laid out like a 2D image.
  EXPECT_EQ(p->targetCode, 2u);
  EXPECT_EQ(p->layoutFormat, rgba8->glFormat);
  EXPECT_EQ(p->layoutType, rgba8->glType);
  EXPECT_EQ(p->layoutElementBytes, rgba8->elementBytes);
  EXPECT_EQ(p->destBaseFormat, uint32_t(GL_RGBA));
  EXPECT_EQ(p->dest.rowStride, 6 * 4);
  // Texel (1, 2) of the image is stored at (2, 3).
  EXPECT_EQ(p->dest.row - storage.data(), (3 * 6 + 2) * 4);

  GLTextureObject tex2d{};
  tex2d.targetIndex = 1;
  ASSERT_EQ(__glPixelSetupTexImageDest(c.gc(), p, &tex2d, &image), 1);
  EXPECT_EQ(p->targetCode, 2u);
  // The whole image starts at its first texel inside the border: one stored row of 6 and one
  // texel, (6 + 1) * 4 = 28 bytes.
  EXPECT_EQ(p->dest.row - storage.data(), (6 + 1) * 4);

  GLTextureObject tex3d{};
  tex3d.targetIndex = 2;
  // Clearing the record shows that the width and height checked below come from the texture image
  // and not from the earlier set-ups.
  __glPixelResetPipeline(p);
  ASSERT_EQ(__glPixelSetupTexImageSource(c.gc(), p, &tex3d, &image), 1);
  EXPECT_EQ(p->targetCode, 3u);
  EXPECT_EQ(p->width, 4);
  EXPECT_EQ(p->height, 3);
  EXPECT_EQ(p->sourceBaseFormat, uint32_t(GL_RGBA));
  // For a 3D target the border applies to depth as well, so a full slice of 30 texels is passed
  // before the row and column border: 28 + 120 = 148 bytes.
  EXPECT_EQ(p->source.row - storage.data(), (6 + 1) * 4 + 30 * 4);

  // An image whose storage was never allocated has no format: refused.
  image.format = nullptr;
  EXPECT_EQ(__glPixelSetupTexImageDest(c.gc(), p, &tex2d, &image), 0);
}

// ---- the record at context creation ----

void* refusePipeline(void* ctx, size_t size) {
  // Refusing by size singles out the pipeline record and lets the other allocations through, so
  // creation gets as far as this one. It relies on no other block having the same size.
  if (size == sizeof(GLPixelPipeline)) return nullptr;
  return qmctx::countedMalloc(ctx, size);
}

using PixelPipelineContext = qmctx::ContextEnv;

TEST_F(PixelPipelineContext, CreationHasThePipelineAndFailsCleanlyWithoutIt) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  ASSERT_NE(gc->pixelPipeline, nullptr);
  EXPECT_EQ(gc->pixelPipeline->zoomY, 1.0f);
  // A second allocation keeps the record it has.
  GLPixelPipeline* kept = gc->pixelPipeline;
  // Allocation can be repeated: with a record present it reports success and keeps the pointer, so
  // neither the record nor its contents are lost.
  EXPECT_EQ(__glAllocPixelPipeline(gc), 1);
  EXPECT_EQ(gc->pixelPipeline, kept);

  // The allocation failing records GL_OUT_OF_MEMORY and reports it.
  __glFreePixelPipeline(gc);
  EXPECT_EQ(gc->pixelPipeline, nullptr);
  __glFreePixelPipeline(gc);  // nothing to free twice
  // GL holds on to the first error recorded, so the code is cleared to make sure the one read
  // afterwards comes from this allocation.
  gc->errorCode = 0;
  gc->imports.malloc = refusePipeline;
  EXPECT_EQ(__glAllocPixelPipeline(gc), 0);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  gc->imports.malloc = qmctx::countedMalloc;
  // The record is allocated again so that the destruction that follows has one to release. The
  // count of live blocks then has to fall to 0, which covers the record along with the rest of the
  // context.
  ASSERT_EQ(__glAllocPixelPipeline(gc), 1);
  __glDestroyContext(gc);
  EXPECT_EQ(qmctx::gLiveBlocks, 0);

  // Creation meeting the failure gives no context and leaves nothing behind.
  imports_.malloc = refusePipeline;
  // Creation has to undo what it had already allocated when the pipeline is refused; the live
  // block count below would show anything left over.
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(qmctx::gCreateHookCalls, 1);  // only the first creation reached the device
  EXPECT_EQ(qmctx::gLiveBlocks, 0);
}

}  // namespace
