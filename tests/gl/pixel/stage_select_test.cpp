// The conversion stage selectors: the row counts of their tables, the stage
// lists they install for a table of operations, the bound of the stage list,
// and the one-byte stepping stage.
#include "pixel/stage_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "pixel/stage_tables_dest.h"
#include "pixel/stage_tables_source.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// Collects the key field of each row into a set, so the size of the result is the number of
// distinct keys. Taking the table by reference to an array lets N be deduced and keeps a plain
// pointer from compiling, so the loop covers the whole table. Row can be any type with a key that
// converts to uint32_t, which is why one helper serves tables with different row types.
template <class Row, size_t N>
std::set<uint32_t> keysOf(const Row (&table)[N]) {
  std::set<uint32_t> keys;
  // Inserting a key that is already present changes nothing: a table of 12 rows in which two share
  // a key gives a set of 11, and that gap is what the test below looks for.
  for (const Row& row : table) keys.insert(row.key);
  return keys;
}

// Every table has its documented rows, each key once (a repeated key would
// hide its second row behind the first).
TEST(PixelStageSelect, TablesHaveTheirRowsEachKeyOnce) {
  // One line of the count table. rows comes from the array bound, distinct from keysOf, and
  // expected is written by hand, so adding or removing a row in one of these tables means changing
  // its number here as well.
  struct Count {
    const char* name;
    size_t rows;
    size_t distinct;
    size_t expected;
  } counts[] = {
      {"decode", std::size(kGLPixelDecodeStages), keysOf(kGLPixelDecodeStages).size(), 12},
      {"unpack", std::size(kGLPixelUnpackStages), keysOf(kGLPixelUnpackStages).size(), 40},
      {"format", std::size(kGLPixelFormatStages), keysOf(kGLPixelFormatStages).size(), 28},
      {"readback", std::size(kGLPixelReadbackReductions), keysOf(kGLPixelReadbackReductions).size(),
       3},
      {"surface readers", std::size(kGLPixelSurfaceColorReaders),
       keysOf(kGLPixelSurfaceColorReaders).size(), 15},
      {"surface stencil readers", std::size(kGLPixelSurfaceStencilReaders),
       keysOf(kGLPixelSurfaceStencilReaders).size(), 3},
      {"surface depth readers", std::size(kGLPixelSurfaceDepthReaders),
       keysOf(kGLPixelSurfaceDepthReaders).size(), 4},
      {"surface depth-stencil readers", std::size(kGLPixelSurfaceDepthStencilReaders),
       keysOf(kGLPixelSurfaceDepthStencilReaders).size(), 2},
      {"framebuffer readers", std::size(kGLPixelFramebufferReaders),
       keysOf(kGLPixelFramebufferReaders).size(), 3},
      {"base", std::size(kGLPixelBaseStages), keysOf(kGLPixelBaseStages).size(), 5},
      {"extract", std::size(kGLPixelExtractStages), keysOf(kGLPixelExtractStages).size(), 23},
      {"integer pack", std::size(kGLPixelIntegerPackStages),
       keysOf(kGLPixelIntegerPackStages).size(), 19},
      {"normalised pack", std::size(kGLPixelNormPackStages), keysOf(kGLPixelNormPackStages).size(),
       36},
      {"truncating pack", std::size(kGLPixelTruncPackStages),
       keysOf(kGLPixelTruncPackStages).size(), 6},
      {"encode", std::size(kGLPixelEncodeStages), keysOf(kGLPixelEncodeStages).size(), 12},
      {"final", std::size(kGLPixelFinalStages), keysOf(kGLPixelFinalStages).size(), 28},
  };
  // The two checks catch different mistakes. A row added by accident changes c.rows and fails the
  // first; a row whose key was copied from another leaves the count right and fails only the
  // second.
  for (const Count& c : counts) {
    EXPECT_EQ(c.rows, c.expected) << c.name;
    EXPECT_EQ(c.distinct, c.rows) << c.name;
  }
  // The set drops repeats, so the 25 below counts distinct colour formats. The 28 rows expected of
  // the final stage table are these 25 plus depth, stencil and depth-stencil, which kCases draws
  // with stages of their own.
  const std::set<uint32_t> colour(std::begin(kGLPixelColorFormats), std::end(kGLPixelColorFormats));
  EXPECT_EQ(colour.size(), 25u);
  EXPECT_EQ(std::size(kGLPixelSignedClampFormats), 4u);
  // Every colour format has a framebuffer final stage; GL_RG and the integer
  // formats included.
  for (uint32_t f : colour) EXPECT_NE(__glPixelFindRow(kGLPixelFinalStages, f), nullptr) << f;
  // The swap and step choice: nothing without swap or shrink, a distinct
  // stage for every other cell (one-byte elements have nothing to swap).
  std::set<GLPixelStage> steps;
  // Walks all 2 x 2 x 3 = 12 cells. The last index is the element size class, with 0 for one-byte
  // elements.
  for (int swap = 0; swap < 2; ++swap)
    for (int shrink = 0; shrink < 2; ++shrink)
      for (int size = 0; size < 3; ++size) {
        const GLPixelStage s = kGLPixelSwapStepStages[swap][shrink][size];
        // Four cells must be null: the three sizes with neither swap nor shrink, and the one-byte
        // cell with swap alone. A null here means that no stage is needed, so a stage in one of
        // these cells would add a pass over the data for nothing.
        if (!shrink && (!swap || size == 0)) {
          EXPECT_EQ(s, nullptr);
        } else {
          EXPECT_NE(s, nullptr);
          // Shrinking needs a stepping stage even for one-byte elements, so swap = 1, shrink = 1,
          // size = 0 is expected to hold a stage although there are no bytes to swap.
          steps.insert(s);
        }
      }
  // Eight cells hold a stage but only seven stages are distinct, so exactly one pair of cells
  // shares. The sharing that makes sense is between the two one-byte shrink cells, where the swap
  // flag makes no difference; the count alone does not say which pair it is.
  EXPECT_EQ(steps.size(), 7u);
}

// kCases tells stages apart by comparing function pointers, which works only while each name has
// its own address. For example, the intensity read-back expects __glSpanRedOnly and the luminance
// read-back __glSpanRedOnlyAlt; if both had one address, a selector that mixed them up would still
// pass. A linker told to fold identical functions can merge such pairs, and this test then fails.
TEST(PixelStageSelect, TwinStagesAreDistinctFunctions) {
  // The last two pairs share a first member: the one-byte element step is compared both with
  // __glSpanStepCopy1 and with the four-byte element step, since the size of an element decides
  // which step a selector installs.
  const std::pair<GLPixelStage, GLPixelStage> twins[] = {
      {__glSpanRedOnly, __glSpanRedOnlyAlt},
      {__glSpanExtract_BGRA, __glSpanExtract_BGRAAlt},
      {__glSpanPackTrunc_UInt, __glSpanPackTrunc_UIntAlt},
      {__glSpanPackBlockOne, __glSpanPackBlockOneAlt},
      {__glSpanPackBlockTwoSigned, __glSpanPackBlockTwoSignedAlt},
      {__glSpanStepCopy1Elem, __glSpanStepCopy1},
      {__glSpanStepCopy1Elem, __glSpanStepCopy4Elem},
  };
  for (const auto& t : twins) EXPECT_NE(t.first, t.second);
}

// ---- the installed stages ----

enum Flag : uint32_t {
  // Bits local to this test. They keep a row of kCases short, and opOf turns each one into the
  // matching field or fields of GLPixelOp, so a new bit has no effect until opOf reads it.
  kSwap = 1u << 0,
  kDestSwap = 1u << 1,
  kConvert = 1u << 2,  // unpack convert
  kPackConvert = 1u << 3,
  // One bit can drive both sides because a case runs a single selector. In the bound tests, where
  // two selectors run on one pipeline, each call builds its own GLPixelOp from its own case.
  kReformat = 1u << 4,  // both sides
  // Asks for a clamp but does not guarantee one: the rows of kCases expect no clamp stage when an
  // integer source goes to GL_RED, and a clamp to the signed range for the signed compressed
  // formats even when the source is integer.
  kClamp = 1u << 5,
  kFewerBase = 1u << 6,
  // Has an effect only in a read-back. With readback = 1 and a luminance base format an RGBA
  // source gains __glSpanRedOnlyAlt; the same flags with readback = 0 leave the list at the unpack
  // stage alone.
  kFewerReadback = 1u << 7,
  kSourceInt = 1u << 8,
  kDestInt = 1u << 9,
  // The two transfer bits are separate because depth-stencil data can need either: both together
  // expect __glSpanTransfer_DepthStencil, the colour bit alone the D form and the index bit alone
  // the S form. Plain depth follows the colour bit, and stencil the index bit.
  kColorT = 1u << 10,
  kIndexT = 1u << 11,
};
// Zoom flags: a memory destination or |zoom x| = 1, a magnification, a
// shrink, and a shrink of a GL_BITMAP source (which steps as it unpacks).
enum Zoom : uint32_t { kWhole, kGrow, kShrink, kBitmapShrink };

// Names the one selector function that a case calls; runSelector maps each value to its function.
enum class Selector { Unpack, Reader, Pack, Final };

// A marker that no expected count in kCases uses: the counts written there are 2, 3 and 4.
// runSelector puts it in both component fields beforehand, so a case that leaves its expectation
// at the default also checks that the selector did not write the field.
constexpr int32_t kUnchanged = 9;  // component count a selector did not write

// One selector call with its inputs and its expected results. The expected results are stages,
// reader, finalStage, sourceComponents and destComponents; the other fields after sel are inputs.
// Designated initialisers must follow the order of declaration in C++, so moving a field here
// means reordering the rows that name it.
struct Case {
  const char* name;
  // Has no default of its own. A row that leaves it out gets the zero value, Selector::Unpack, so
  // each row should name its selector.
  Selector sel;
  uint32_t src = GL_RGBA;  // formats and types
  uint32_t srcType = GL_UNSIGNED_BYTE;
  uint32_t dst = GL_RGBA;
  // Float is the working format of the pipeline, so a Pack case that leaves this alone and sets no
  // kPackConvert expects no pack stage. That lets the extraction and clamp rows list just the
  // stage they are about.
  uint32_t dstType = GL_FLOAT;
  uint32_t flags = 0;
  Zoom zoom = kWhole;
  // The complete list in the order of execution. Left empty, it states that the selector must
  // install nothing, as for float RGBA that needs no conversion.
  std::vector<GLPixelStage> stages = {};
  // Null is an expectation too: signed bytes as colour, floats read as integers and a colour index
  // framebuffer in RGBA mode must all end with no reader.
  GLPixelSourceReader reader = nullptr;
  GLPixelFinalStage finalStage = nullptr;
  int32_t sourceComponents = kUnchanged;
  int32_t destComponents = kUnchanged;
  // Changes what some destinations receive. In kCases a luminance destination expects the
  // averaging extraction with operation = 2 but only red with the default 5, and depth packed as
  // 24_8 expects __glSpanPackNorm_24_8 with 2 but __glSpanPackNorm_24_8Depth with 5.
  uint32_t operation = 5;
  // For a Reader case the memory kind stands for a mapped surface, so a row that leaves this out
  // expects a __glSpanReadMem reader; the framebuffer rows must set the kind to get a
  // __glSpanReadFb one.
  uint32_t sourceKind = kGLPixelKindMemory;
  // A Final case must set this to the framebuffer kind to get a drawing stage. With the memory
  // kind the clamp stage is still expected but finalStage stays null.
  uint32_t destKind = kGLPixelKindMemory;
  // Bytes per element, which the swap and step stages depend on: when shrinking, 1 expects
  // __glSpanStepCopy1Elem, 2 __glSpanStepCopy2 and 4 __glSpanStepCopy4Elem. Rows without swap or
  // shrink may leave it at 1 even for wider types, as the first float row does.
  int32_t elementSize = 1;  // both sides
  // The format the data is reduced to when kFewerBase or kFewerReadback is set. The integer flags
  // decide between variants: GL_LUMINANCE on a float store expects __glSpanBase_Luminance,
  // GL_ALPHA on an integer store __glSpanBaseInt_Alpha.
  uint32_t baseFormat = 0;  // both sides
  uint32_t readback = 0;
  // Selects conversions that keep plain counts instead of scaling to 0..1. These rows set neither
  // kConvert nor kPackConvert, so the expected stage comes from this field alone; a float
  // destination still expects no stage.
  uint8_t unnormalised = 0;
  // More than one row per pass makes even float RGBA need a stage, __glSpanCopyRowsFloat, to
  // gather the rows. The block-compressed rows use 4 because their blocks are four rows high.
  int32_t rowsPerPass = 1;
  // Used by the Reader selector alone. With 0, colour reads become index reads whatever the source
  // kind, while depth is still read by __glSpanReadFbDepth.
  uint32_t rgbaMode = 1;
  // Matters for depth-stencil surfaces read as float, where it separates the combined float
  // layout, the separate planes and a layout with no reader. With srcType GL_UNSIGNED_INT_24_8 the
  // packed-word reader is expected even though this field names the float layout.
  uint32_t surfaceType = 0;  // the internal layout of a mapped source surface
};

// Builds the operation table that a selector reads. The braces zero the whole struct first, so a
// field that is not set below is 0 for each case.
GLPixelOp opOf(const Case& c) {
  GLPixelOp op{};
  op.sourceKind = c.sourceKind;
  op.destKind = c.destKind;
  op.operation = c.operation;
  // Reduces a bit to exactly 0 or 1. Returning the masked value would lose the higher flags in the
  // conversion to uint8_t: kDestInt is 1 << 9 = 512, which becomes 0.
  const auto on = [&](Flag f) -> uint8_t { return (c.flags & f) ? 1 : 0; };
  op.sourceSwap = on(kSwap);
  op.destSwap = on(kDestSwap);
  op.unpackConvert = on(kConvert);
  op.packConvert = on(kPackConvert);
  op.sourceReformat = op.destReformat = on(kReformat);
  op.clamp = on(kClamp);
  op.fewerBaseComponents = on(kFewerBase);
  op.fewerReadbackComponents = on(kFewerReadback);
  op.sourceInteger = on(kSourceInt);
  op.destInteger = on(kDestInt);
  op.colorTransfer = on(kColorT);
  op.indexTransfer = on(kIndexT);
  // The three zoom fields (within one, at least one, shrink) come out as 1,1,0 for kWhole, 0,1,0
  // for kGrow, 1,0,1 for kShrink and 1,0,0 for kBitmapShrink. The first two overlap at kWhole
  // because a factor of exactly one satisfies both.
  op.zoomWithinOne = c.zoom != kGrow;
  op.zoomAtLeastOne = c.zoom != kShrink && c.zoom != kBitmapShrink;
  // Stays 0 for kBitmapShrink, so no separate step stage is asked for. What marks that case is a
  // zoom below one without the shrink flag, and the expected result is the single stage
  // __glSpanUnpackBitmapStep.
  op.zoomShrink = c.zoom == kShrink;
  return op;
}

// Loads the inputs of a case into the pipeline and calls its selector. It does not clear
// stageCount, stages, sourceReader or finalStage, so a second call on the same pipeline appends
// after the first. The bound tests depend on that; a test that wants one case alone needs a fresh
// BareContext.
void runSelector(const Case& c, GLPixelPipeline* p) {
  p->sourceFormat = c.src;
  p->sourceType = c.srcType;
  p->destFormat = c.dst;
  p->destType = c.dstType;
  p->source.elementSize = p->dest.elementSize = c.elementSize;
  // Must come before the selector runs. Afterwards a 9 still in either field shows that the
  // selector left it alone, while GL_UNSIGNED_SHORT_5_6_5, for instance, turns the source count
  // into 3.
  p->source.components = p->dest.components = kUnchanged;
  p->sourceBaseFormat = p->destBaseFormat = c.baseFormat;
  p->readback = c.readback;
  p->unnormalisedValues = c.unnormalised;
  p->sourceRowsPerPass = c.rowsPerPass;
  p->sourceSurfaceType = c.surfaceType;
  // The table lives only until this function returns, so the checks that follow look at the
  // pipeline and not at the operation.
  const GLPixelOp op = opOf(c);
  // There is no default branch, so compilers that check enum switches can warn when a new Selector
  // value has no call here.
  switch (c.sel) {
    case Selector::Unpack:
      __glPixelChooseUnpackStages(p, &op);
      break;
    case Selector::Reader:
      __glPixelChooseSourceReader(c.rgbaMode, p, &op);
      break;
    case Selector::Pack:
      __glPixelChoosePackStages(p, &op);
      break;
    case Selector::Final:
      __glPixelChooseFinalStage(p, &op);
      break;
  }
}

using S = Selector;

// clang-format off
const Case kCases[] = {
    // ---- memory sources ----
    {.name = "float RGBA untouched", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_FLOAT},
    {.name = "float rows gathered", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_FLOAT,
     .stages = {__glSpanCopyRowsFloat}, .rowsPerPass = 4},
    {.name = "RGBA with colour transfer", .sel = S::Unpack, .flags = kConvert | kReformat | kColorT,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanTransfer_RGBA}},
    {.name = "RGBA without transfer has no format stage", .sel = S::Unpack, .dst = GL_BGRA,
     .flags = kConvert | kReformat, .stages = {__glSpanUnpackNorm_UByte}},
    {.name = "BGR expanded", .sel = S::Unpack, .src = GL_BGR, .flags = kConvert | kReformat,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanExpand_BGR}},
    {.name = "intensity ignores transfer", .sel = S::Unpack, .src = GL_INTENSITY,
     .flags = kConvert | kReformat | kColorT,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanExpand_Intensity}},
    {.name = "integer red ignores transfer", .sel = S::Unpack, .src = GL_RED_INTEGER,
     .srcType = GL_SHORT, .flags = kConvert | kReformat | kColorT | kSourceInt,
     .stages = {__glSpanUnpackInt_Short, __glSpanExpand_Red}, .elementSize = 2},
    {.name = "colour index bytes", .sel = S::Unpack, .src = GL_COLOR_INDEX,
     .flags = kConvert | kReformat,
     .stages = {__glSpanUnpackInt_UByte, __glSpanTransfer_ColorIndex}},
    {.name = "stencil without index transfer", .sel = S::Unpack, .src = GL_STENCIL_INDEX,
     .flags = kConvert | kReformat, .stages = {__glSpanUnpackInt_UByte}},
    {.name = "stencil with index transfer", .sel = S::Unpack, .src = GL_STENCIL_INDEX,
     .flags = kConvert | kReformat | kIndexT | kColorT,
     .stages = {__glSpanUnpackInt_UByte, __glSpanTransfer_Stencil}},
    {.name = "depth-stencil both transfers", .sel = S::Unpack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .flags = kReformat | kColorT | kIndexT,
     .stages = {__glSpanTransfer_DepthStencil}},
    {.name = "depth-stencil depth transfer", .sel = S::Unpack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .flags = kReformat | kColorT, .stages = {__glSpanTransfer_DepthStencilD}},
    {.name = "depth-stencil index transfer", .sel = S::Unpack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .flags = kReformat | kIndexT, .stages = {__glSpanTransfer_DepthStencilS}},
    {.name = "packed 565 gives three components", .sel = S::Unpack, .src = GL_RGB,
     .srcType = GL_UNSIGNED_SHORT_5_6_5, .flags = kConvert, .stages = {__glSpanUnpackNorm_565},
     .sourceComponents = 3, .elementSize = 2},
    {.name = "packed integer 2_10_10_10", .sel = S::Unpack, .src = GL_RGBA_INTEGER,
     .srcType = GL_UNSIGNED_INT_2_10_10_10_REV, .flags = kConvert | kSourceInt,
     .stages = {__glSpanUnpackInt_2101010Rev}, .sourceComponents = 4, .elementSize = 4},
    {.name = "half floats have no integer stage", .sel = S::Unpack, .src = GL_RGBA_INTEGER,
     .srcType = GL_HALF_FLOAT, .flags = kConvert | kSourceInt, .elementSize = 2},
    {.name = "unnormalised counts", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_UNSIGNED_INT,
     .stages = {__glSpanUnpackUIntToFloat}, .elementSize = 4, .unnormalised = 1},
    {.name = "swapped shorts", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_UNSIGNED_SHORT,
     .flags = kSwap | kConvert, .stages = {__glSpanSwap2, __glSpanUnpackNorm_UShort},
     .elementSize = 2},
    {.name = "swapped ints", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_INT,
     .flags = kSwap | kConvert, .stages = {__glSpanSwap4, __glSpanUnpackNorm_Int},
     .elementSize = 4},
    {.name = "swapped shorts stepped", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_SHORT,
     .flags = kSwap | kConvert, .zoom = kShrink,
     .stages = {__glSpanSwap2Step, __glSpanUnpackNorm_Short}, .elementSize = 2},
    {.name = "swapped floats stepped", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_FLOAT,
     .flags = kSwap, .zoom = kShrink, .stages = {__glSpanSwap4Step}, .elementSize = 4},
    {.name = "shorts stepped", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_UNSIGNED_SHORT,
     .flags = kConvert, .zoom = kShrink, .stages = {__glSpanStepCopy2, __glSpanUnpackNorm_UShort},
     .elementSize = 2},
    {.name = "floats stepped", .sel = S::Unpack, .src = GL_RGBA, .srcType = GL_FLOAT,
     .zoom = kShrink, .stages = {__glSpanStepCopy4Elem}, .elementSize = 4},
    {.name = "bytes stepped one byte at a time", .sel = S::Unpack, .src = GL_RGB,
     .flags = kConvert | kReformat, .zoom = kShrink,
     .stages = {__glSpanStepCopy1Elem, __glSpanUnpackNorm_UByte, __glSpanExpand_RGB}},
    {.name = "bitmap", .sel = S::Unpack, .src = GL_COLOR_INDEX, .srcType = GL_BITMAP,
     .flags = kConvert | kReformat, .zoom = kGrow,
     .stages = {__glSpanUnpackBitmap, __glSpanTransfer_ColorIndex}},
    {.name = "bitmap stepped", .sel = S::Unpack, .src = GL_STENCIL_INDEX, .srcType = GL_BITMAP,
     .flags = kConvert, .zoom = kBitmapShrink,
     .stages = {__glSpanUnpackBitmapStep}},
    {.name = "DXT1 rows decoded", .sel = S::Unpack, .src = GL_RGB, .srcType = 0x1FFFFF,
     .flags = kConvert | kReformat,
     .stages = {__glSpanDecode_DXT1, __glSpanUnpackNorm_DXT, __glSpanExpand_RGB},
     .sourceComponents = 3, .rowsPerPass = 4},
    {.name = "LABlockSigned decoded by its own decoder", .sel = S::Unpack,
     .src = GL_LUMINANCE_ALPHA, .srcType = 0x8FFFFF, .flags = kConvert,
     .stages = {__glSpanDecode_LABlockSigned, __glSpanUnpackNorm_LBlockSigned},
     .sourceComponents = 2, .rowsPerPass = 4},
    {.name = "LABlock decoded by its own decoder", .sel = S::Unpack, .src = GL_LUMINANCE_ALPHA,
     .srcType = 0x7FFFFF, .flags = kConvert,
     .stages = {__glSpanDecode_LABlock, __glSpanUnpackNorm_LBlock}, .sourceComponents = 2,
     .rowsPerPass = 4},
    {.name = "luminance read back", .sel = S::Unpack, .src = GL_LUMINANCE,
     .flags = kConvert | kReformat,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanExpand_Luminance, __glSpanRedOnlyAlt},
     .readback = 1},
    {.name = "luminance-alpha read back", .sel = S::Unpack, .src = GL_LUMINANCE_ALPHA,
     .flags = kConvert | kReformat,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanExpand_LuminanceAlpha, __glSpanRedAlphaOnly},
     .readback = 1},
    {.name = "intensity read back", .sel = S::Unpack, .src = GL_INTENSITY,
     .flags = kConvert | kReformat,
     .stages = {__glSpanUnpackNorm_UByte, __glSpanExpand_Intensity, __glSpanRedOnly},
     .readback = 1},
    {.name = "luminance stored as RGBA read back", .sel = S::Unpack, .src = GL_RGBA,
     .flags = kConvert | kFewerReadback, .stages = {__glSpanUnpackNorm_UByte, __glSpanRedOnlyAlt},
     .baseFormat = GL_LUMINANCE, .readback = 1},
    {.name = "fewer components outside a read-back", .sel = S::Unpack, .src = GL_RGBA,
     .flags = kConvert | kFewerReadback, .stages = {__glSpanUnpackNorm_UByte},
     .baseFormat = GL_LUMINANCE},

    {.name = "depth-stencil words", .sel = S::Unpack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_UNSIGNED_INT_24_8, .flags = kConvert, .stages = {__glSpanUnpackNorm_24_8},
     .elementSize = 4},
    {.name = "float depth with stencil", .sel = S::Unpack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV, .flags = kConvert,
     .stages = {__glSpanUnpack_32F_24_8}, .elementSize = 8},
    {.name = "24-bit depth low with depth transfer", .sel = S::Unpack, .src = GL_DEPTH_COMPONENT,
     .srcType = 0x2FFFF, .flags = kConvert | kReformat | kColorT,
     .stages = {__glSpanUnpackNorm_X8D24, __glSpanTransfer_Depth}, .elementSize = 4},
    {.name = "24-bit depth high", .sel = S::Unpack, .src = GL_DEPTH_COMPONENT, .srcType = 0x4FFFF,
     .flags = kConvert, .stages = {__glSpanUnpackNorm_D24X8}, .elementSize = 4},
    // ---- framebuffer and surface sources ----
    {.name = "framebuffer colour with transfer", .sel = S::Reader, .flags = kReformat | kColorT,
     .stages = {__glSpanScaleFbColor, __glSpanTransfer_RGBA}, .reader = __glSpanReadFbColor,
     .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer colour stepped", .sel = S::Reader, .zoom = kShrink,
     .stages = {__glSpanScaleFbColor}, .reader = __glSpanReadFbColorStep,
     .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer integer green", .sel = S::Reader, .src = GL_GREEN_INTEGER,
     .flags = kReformat | kSourceInt, .stages = {__glSpanScaleFbColor, __glSpanExpand_Green},
     .reader = __glSpanReadFbColor, .sourceKind = kGLPixelKindFramebuffer},
    {.name = "index framebuffer", .sel = S::Reader, .stages = {__glSpanTransfer_ColorIndex},
     .reader = __glSpanReadFbIndex, .sourceKind = kGLPixelKindFramebuffer, .rgbaMode = 0},
    {.name = "index mode ignores the source kind", .sel = S::Reader, .zoom = kShrink,
     .stages = {__glSpanTransfer_ColorIndex}, .reader = __glSpanReadFbIndexStep, .rgbaMode = 0},
    {.name = "surface RGBA bytes", .sel = S::Reader, .reader = __glSpanReadMemColor_UByte},
    {.name = "surface luminance bytes", .sel = S::Reader, .src = GL_LUMINANCE, .flags = kReformat,
     .stages = {__glSpanExpand_Luminance}, .reader = __glSpanReadMemColor_UByte},
    {.name = "surface luminance-alpha shorts", .sel = S::Reader, .src = GL_LUMINANCE_ALPHA,
     .srcType = GL_UNSIGNED_SHORT, .reader = __glSpanReadMemColor_UShort, .elementSize = 2},
    {.name = "surface intensity read back", .sel = S::Reader, .src = GL_INTENSITY,
     .flags = kReformat, .stages = {__glSpanExpand_Intensity, __glSpanRedOnly},
     .reader = __glSpanReadMemColor_UByte, .readback = 1},
    {.name = "surface 565", .sel = S::Reader, .src = GL_RGB, .srcType = GL_UNSIGNED_SHORT_5_6_5,
     .reader = __glSpanReadMemColor_565, .sourceComponents = 3, .elementSize = 2},
    {.name = "surface 10F_11F_11F", .sel = S::Reader, .src = GL_RGB,
     .srcType = GL_UNSIGNED_INT_10F_11F_11F_REV, .reader = __glSpanReadMemColor_10F11F11FRev,
     .sourceComponents = 3, .elementSize = 4},
    {.name = "surface integer ints", .sel = S::Reader, .src = GL_RGBA_INTEGER, .srcType = GL_INT,
     .flags = kSourceInt, .reader = __glSpanReadMemInt_Int, .elementSize = 4},
    {.name = "surface integer 2_10_10_10", .sel = S::Reader, .src = GL_RGBA_INTEGER,
     .srcType = GL_UNSIGNED_INT_2_10_10_10_REV, .flags = kSourceInt,
     .reader = __glSpanReadMemInt_2101010Rev, .sourceComponents = 4, .elementSize = 4},
    {.name = "surface signed bytes are not a colour layout", .sel = S::Reader, .src = GL_RGBA,
     .srcType = GL_BYTE},
    {.name = "surface floats as integers have no reader", .sel = S::Reader, .src = GL_RGBA_INTEGER,
     .srcType = GL_FLOAT, .flags = kSourceInt, .elementSize = 4},
    {.name = "framebuffer stencil", .sel = S::Reader, .src = GL_STENCIL_INDEX, .srcType = GL_FLOAT,
     .flags = kReformat | kIndexT, .stages = {__glSpanTransfer_Stencil},
     .reader = __glSpanReadFbStencil, .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer stencil stepped", .sel = S::Reader, .src = GL_STENCIL_INDEX,
     .zoom = kShrink, .reader = __glSpanReadFbStencilStep, .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer depth", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .reader = __glSpanReadFbDepth, .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer depth-stencil stepped", .sel = S::Reader, .src = GL_DEPTH_STENCIL,
     .zoom = kShrink, .reader = __glSpanReadFbDepthStencilStep,
     .sourceKind = kGLPixelKindFramebuffer},
    {.name = "framebuffer depth in index mode", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .reader = __glSpanReadFbDepth, .sourceKind = kGLPixelKindFramebuffer, .rgbaMode = 0},
    {.name = "surface stencil words", .sel = S::Reader, .src = GL_STENCIL_INDEX, .srcType = 0x3FFFF,
     .reader = __glSpanReadMemStencil_Word},
    {.name = "surface stencil bytes", .sel = S::Reader, .src = GL_STENCIL_INDEX,
     .reader = __glSpanReadMemStencil_UByte},
    {.name = "surface stencil floats", .sel = S::Reader, .src = GL_STENCIL_INDEX,
     .srcType = GL_FLOAT, .reader = __glSpanReadMemStencil_Float},
    {.name = "surface depth shorts", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .srcType = GL_UNSIGNED_SHORT, .reader = __glSpanReadMemDepth_UShort},
    {.name = "surface depth high 24 bits", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .srcType = 0x4FFFF, .reader = __glSpanReadMemDepth_D24X8},
    {.name = "surface depth low 24 bits", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .srcType = 0x2FFFF, .reader = __glSpanReadMemDepth_X8D24},
    {.name = "surface depth floats", .sel = S::Reader, .src = GL_DEPTH_COMPONENT,
     .srcType = GL_FLOAT, .reader = __glSpanReadMemDepth_Float},
    {.name = "surface depth-stencil words", .sel = S::Reader, .src = GL_DEPTH_STENCIL,
     .srcType = GL_UNSIGNED_INT_24_8, .reader = __glSpanReadMemDepthStencil_24_8,
     .surfaceType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    {.name = "surface depth-stencil float layout", .sel = S::Reader, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .reader = __glSpanReadMemDepthStencil_32F_24_8,
     .surfaceType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    {.name = "surface depth-stencil planes", .sel = S::Reader, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .reader = __glSpanReadMemDepthStencil_Planes, .surfaceType = 0x2FFFF},
    {.name = "surface depth-stencil of no layout", .sel = S::Reader, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .surfaceType = 0x4FFFF},
    {.name = "colour index is no colour format", .sel = S::Reader, .src = GL_COLOR_INDEX,
     .sourceKind = kGLPixelKindFramebuffer},

    // ---- memory destinations ----
    {.name = "read into luminance averages", .sel = S::Pack, .dst = GL_LUMINANCE,
     .flags = kReformat, .stages = {__glSpanExtract_LuminanceAvg}, .operation = 2},
    {.name = "store into luminance takes red", .sel = S::Pack, .dst = GL_LUMINANCE,
     .flags = kReformat, .stages = {__glSpanExtract_Red}},
    {.name = "read into luminance-alpha averages", .sel = S::Pack, .dst = GL_LUMINANCE_ALPHA,
     .flags = kReformat, .stages = {__glSpanExtract_LuminanceAlphaAvg}, .operation = 2},
    {.name = "integer BGRA", .sel = S::Pack, .src = GL_RGBA_INTEGER, .srcType = GL_INT,
     .dst = GL_BGRA_INTEGER, .dstType = GL_INT,
     .flags = kReformat | kPackConvert | kSourceInt | kDestInt,
     .stages = {__glSpanExtract_BGRAAlt, __glSpanPackInt_Int}, .elementSize = 4},
    {.name = "stencil as unsigned ints truncates", .sel = S::Pack, .src = GL_STENCIL_INDEX,
     .srcType = GL_FLOAT, .dst = GL_STENCIL_INDEX, .dstType = GL_UNSIGNED_INT,
     .flags = kPackConvert, .stages = {__glSpanPackTrunc_UIntAlt}, .elementSize = 4},
    {.name = "stencil as bytes normalises", .sel = S::Pack, .src = GL_STENCIL_INDEX,
     .srcType = GL_FLOAT, .dst = GL_STENCIL_INDEX, .dstType = GL_UNSIGNED_BYTE,
     .flags = kPackConvert, .stages = {__glSpanPackNorm_UByte}},
    {.name = "colour index into bytes", .sel = S::Pack, .src = GL_COLOR_INDEX,
     .srcType = GL_UNSIGNED_BYTE, .dst = GL_COLOR_INDEX, .dstType = GL_UNSIGNED_BYTE,
     .flags = kPackConvert, .stages = {__glSpanPackUInt_UByte}},
    {.name = "clamped red", .sel = S::Pack, .dst = GL_RED, .flags = kReformat | kClamp,
     .stages = {__glSpanExtract_Red, __glSpanClampDest01}},
    {.name = "integer source is not clamped", .sel = S::Pack, .src = GL_RGBA_INTEGER, .dst = GL_RED,
     .flags = kReformat | kClamp | kSourceInt, .stages = {__glSpanExtract_Red}},
    {.name = "RG clamped by rule B", .sel = S::Pack, .dst = GL_RG, .flags = kReformat | kClamp,
     .stages = {__glSpanExtract_RG, __glSpanClampDest01}},
    {.name = "signed compressed clamps to -1..1", .sel = S::Pack, .dst = 0x8DBC,
     .flags = kReformat | kClamp, .stages = {__glSpanClampDestSigned}},
    {.name = "signed compressed without reformat", .sel = S::Pack, .dst = 0x8C73, .flags = kClamp,
     .stages = {__glSpanClampDestSigned}},
    {.name = "signed compressed integer source", .sel = S::Pack, .src = GL_RGBA_INTEGER,
     .dst = 0x8C71, .flags = kClamp | kSourceInt, .stages = {__glSpanClampDestSigned}},
    {.name = "depth from depth-stencil", .sel = S::Pack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_COMPONENT, .flags = kReformat | kClamp,
     .stages = {__glSpanExtract_Depth, __glSpanClampDest01}},
    {.name = "depth from depth", .sel = S::Pack, .src = GL_DEPTH_COMPONENT, .srcType = GL_FLOAT,
     .dst = GL_DEPTH_COMPONENT, .flags = kReformat},
    {.name = "integer 332 gives three components", .sel = S::Pack, .src = GL_RGBA_INTEGER,
     .srcType = GL_UNSIGNED_BYTE, .dst = GL_RGB_INTEGER, .dstType = GL_UNSIGNED_BYTE_3_3_2,
     .flags = kReformat | kPackConvert | kDestInt,
     .stages = {__glSpanExtract_RGB, __glSpanPackUInt_332}, .destComponents = 3},
    {.name = "signed source packs signed", .sel = S::Pack, .src = GL_RGBA_INTEGER,
     .srcType = GL_SHORT, .dst = GL_RGBA_INTEGER, .dstType = GL_UNSIGNED_SHORT_4_4_4_4,
     .flags = kPackConvert | kDestInt, .stages = {__glSpanPackInt_4444}, .destComponents = 4},
    {.name = "swapped shorts", .sel = S::Pack, .dstType = GL_UNSIGNED_SHORT,
     .flags = kPackConvert | kDestSwap, .stages = {__glSpanPackNorm_UShort, __glSpanSwap2Dest},
     .elementSize = 2},
    {.name = "swapped packed ints", .sel = S::Pack, .dstType = GL_UNSIGNED_INT_8_8_8_8,
     .flags = kPackConvert | kDestSwap, .stages = {__glSpanPackNorm_8888, __glSpanSwap4Dest},
     .destComponents = 4, .elementSize = 4},
    {.name = "halves", .sel = S::Pack, .dstType = GL_HALF_FLOAT_OES, .flags = kPackConvert,
     .stages = {__glSpanPack_Half}, .elementSize = 2},
    {.name = "shared exponent", .sel = S::Pack, .dst = GL_RGB,
     .dstType = GL_UNSIGNED_INT_5_9_9_9_REV, .flags = kReformat | kPackConvert,
     .stages = {__glSpanExtract_RGB, __glSpanPack_5999Rev}, .destComponents = 4, .elementSize = 4},
    {.name = "unnormalised counts truncated", .sel = S::Pack, .dstType = GL_UNSIGNED_SHORT,
     .stages = {__glSpanPackTrunc_UShort}, .elementSize = 2, .unnormalised = 1},
    {.name = "unnormalised floats stay", .sel = S::Pack, .unnormalised = 1},
    {.name = "24_8 read", .sel = S::Pack, .src = GL_DEPTH_COMPONENT, .srcType = GL_FLOAT,
     .dst = GL_DEPTH_STENCIL, .dstType = GL_UNSIGNED_INT_24_8, .flags = kPackConvert,
     .stages = {__glSpanPackNorm_24_8}, .operation = 2, .elementSize = 4},
    {.name = "24_8 stored from depth", .sel = S::Pack, .src = GL_DEPTH_COMPONENT,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_STENCIL, .dstType = GL_UNSIGNED_INT_24_8,
     .flags = kPackConvert, .stages = {__glSpanPackNorm_24_8Depth}, .elementSize = 4},
    {.name = "24_8 stored from depth-stencil", .sel = S::Pack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_STENCIL, .dstType = GL_UNSIGNED_INT_24_8,
     .flags = kPackConvert, .stages = {__glSpanPackNorm_24_8}, .elementSize = 4},
    {.name = "float depth-stencil from depth-stencil", .sel = S::Pack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_STENCIL, .dstType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
     .flags = kPackConvert, .stages = {__glSpanPackDepthStencil_32F_24_8}, .elementSize = 8},
    {.name = "float depth-stencil from depth", .sel = S::Pack, .src = GL_DEPTH_COMPONENT,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_STENCIL, .dstType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
     .flags = kPackConvert, .stages = {__glSpanPackDepth_32F_24_8}, .elementSize = 8},
    {.name = "float depth-stencil from colour", .sel = S::Pack,
     .dst = GL_DEPTH_STENCIL, .dstType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV, .flags = kPackConvert,
     .elementSize = 8},
    {.name = "depth-stencil low 24 bits", .sel = S::Pack, .src = GL_DEPTH_STENCIL,
     .srcType = GL_FLOAT, .dst = GL_DEPTH_STENCIL, .dstType = 0x2FFFF, .flags = kPackConvert,
     .stages = {__glSpanPackDepthStencil_X8D24}, .elementSize = 4},
    {.name = "depth low 24 bits", .sel = S::Pack, .src = GL_DEPTH_COMPONENT, .srcType = GL_FLOAT,
     .dst = GL_DEPTH_COMPONENT, .dstType = 0x2FFFF, .flags = kPackConvert,
     .stages = {__glSpanPackDepth_X8D24}, .elementSize = 4},
    {.name = "depth high 24 bits", .sel = S::Pack, .src = GL_DEPTH_COMPONENT, .srcType = GL_FLOAT,
     .dst = GL_DEPTH_COMPONENT, .dstType = 0x4FFFF, .flags = kPackConvert,
     .stages = {__glSpanPackDepth_D24X8}, .elementSize = 4},
    {.name = "luminance base of an RGBA store", .sel = S::Pack, .flags = kFewerBase,
     .stages = {__glSpanBase_Luminance}, .baseFormat = GL_LUMINANCE},
    {.name = "integer alpha base", .sel = S::Pack, .src = GL_RGBA_INTEGER, .srcType = GL_INT,
     .dst = GL_RGBA_INTEGER, .dstType = GL_INT, .flags = kFewerBase | kDestInt | kSourceInt,
     .stages = {__glSpanBaseInt_Alpha}, .elementSize = 4, .baseFormat = GL_ALPHA},
    {.name = "DXT1 staged and encoded", .sel = S::Pack, .dst = GL_RGB, .dstType = 0x1FFFFF,
     .flags = kReformat | kPackConvert,
     .stages = {__glSpanExtract_RGB, __glSpanPackBlockRGBA, __glSpanEncode_DXT1},
     .destComponents = 3},
    {.name = "LABlock staged by the luminance member", .sel = S::Pack, .dst = GL_LUMINANCE_ALPHA,
     .dstType = 0x7FFFFF, .flags = kReformat | kPackConvert,
     .stages = {__glSpanExtract_LuminanceAlpha, __glSpanPackBlockTwoAlt, __glSpanEncode_LABlock},
     .destComponents = 2},
    {.name = "RGBlockSigned", .sel = S::Pack, .dst = GL_RG, .dstType = 0xCFFFFF,
     .flags = kReformat | kPackConvert | kClamp,
     .stages = {__glSpanExtract_RG, __glSpanClampDest01, __glSpanPackBlockTwoSigned,
                __glSpanEncode_RGBlockSigned},
     .destComponents = 2},

    // ---- framebuffer destinations ----
    {.name = "RGBA drawn", .sel = S::Final, .finalStage = __glSpanDrawColor,
     .destKind = kGLPixelKindFramebuffer},
    {.name = "RGBA drawn zoomed", .sel = S::Final, .zoom = kGrow,
     .finalStage = __glSpanDrawColorZoom, .destKind = kGLPixelKindFramebuffer},
    {.name = "clamped before drawing", .sel = S::Final, .flags = kClamp,
     .stages = {__glSpanClampDest01}, .finalStage = __glSpanDrawColor,
     .destKind = kGLPixelKindFramebuffer},
    {.name = "RG drawn", .sel = S::Final, .dst = GL_RG, .finalStage = __glSpanDrawColor,
     .destKind = kGLPixelKindFramebuffer},
    {.name = "integer luminance drawn zoomed", .sel = S::Final, .dst = GL_LUMINANCE_INTEGER_EXT,
     .zoom = kGrow, .finalStage = __glSpanDrawColorZoom, .destKind = kGLPixelKindFramebuffer},
    {.name = "integer BGR drawn", .sel = S::Final, .dst = GL_BGR_INTEGER,
     .finalStage = __glSpanDrawColor, .destKind = kGLPixelKindFramebuffer},
    {.name = "depth drawn", .sel = S::Final, .dst = GL_DEPTH_COMPONENT,
     .finalStage = __glSpanDrawDepth, .destKind = kGLPixelKindFramebuffer},
    {.name = "stencil drawn zoomed", .sel = S::Final, .dst = GL_STENCIL_INDEX, .zoom = kGrow,
     .finalStage = __glSpanDrawStencilZoom, .destKind = kGLPixelKindFramebuffer},
    {.name = "depth-stencil drawn", .sel = S::Final, .dst = GL_DEPTH_STENCIL,
     .finalStage = __glSpanDrawDepthStencil, .destKind = kGLPixelKindFramebuffer},
    {.name = "depth-stencil drawn zoomed", .sel = S::Final, .dst = GL_DEPTH_STENCIL,
     .zoom = kGrow, .finalStage = __glSpanDrawDepthStencilZoom,
     .destKind = kGLPixelKindFramebuffer},
    {.name = "memory destination has no final stage", .sel = S::Final, .flags = kClamp,
     .stages = {__glSpanClampDest01}, .operation = 1},
};
// clang-format on

TEST(PixelStageSelect, SelectorsInstallTheStagesOfTheOperation) {
  // Each case gets its own context, because runSelector appends to the list and a shared pipeline
  // would carry stages and readers from one case to the next.
  for (const Case& c : kCases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    runSelector(c, p);
    // Copies just the first stageCount entries, so the comparison covers the length, the order and
    // the identity of the stages at once. Order matters: swapped shorts must be swapped before
    // they are unpacked, and on the way out packed before they are swapped.
    const std::vector<GLPixelStage> got(p->stages, p->stages + p->stageCount);
    EXPECT_EQ(got, c.stages) << c.name;
    // Reader and final stage are compared for all four selectors, so an Unpack or Pack case also
    // fails if its selector installs one of them. The checks are EXPECT and print the case name,
    // so one bad row does not hide the rows after it.
    EXPECT_EQ(p->sourceReader, c.reader) << c.name;
    EXPECT_EQ(p->finalStage, c.finalStage) << c.name;
    EXPECT_EQ(p->source.components, c.sourceComponents) << c.name;
    EXPECT_EQ(p->dest.components, c.destComponents) << c.name;
  }
}

// Every colour format reads from a surface of unsigned bytes, as drawing
// every colour format has a final stage.
TEST(PixelStageSelect, EveryColourFormatHasAReaderAndAFinalStage) {
  for (uint32_t format : kGLPixelColorFormats) {
    // Integer formats must reach the integer reader, and the selector learns this from the
    // sourceInteger field, so the flag has to follow the format. Without it an integer format
    // would be presented as a normalised one.
    const bool integer = __glIsIntegerPixelFormat(format);
    Case reader{.name = "reader",
                .sel = S::Reader,
                .src = format,
                .srcType = GL_UNSIGNED_BYTE,
                .flags = integer ? uint32_t(kSourceInt) : 0u};
    BareContext bare;
    runSelector(reader, bare.pipe());
    // Only the reader is compared. The stages after it depend on the format, and kCases covers
    // them by example.
    EXPECT_EQ(bare.pipe()->sourceReader,
              integer ? __glSpanReadMemInt_UByte : __glSpanReadMemColor_UByte)
        << std::hex << format;
    // Unlike the reader, the final stage is expected to be the same for integer and other colour
    // formats, so no integer flag is needed. The default zoom kWhole selects __glSpanDrawColor
    // rather than its Zoom form. As a variable name, final is legal, since it is a keyword only in
    // certain contexts.
    Case final{
        .name = "final", .sel = S::Final, .dst = format, .destKind = kGLPixelKindFramebuffer};
    // A second context, so that nothing the reader selection installed can be mistaken for a
    // result of this one.
    BareContext bare2;
    runSelector(final, bare2.pipe());
    EXPECT_EQ(bare2.pipe()->finalStage, __glSpanDrawColor) << std::hex << format;
  }
}

// ---- the bound of the stage list ----

const Case kLongestSource = {.name = "longest source side",
                             .sel = S::Unpack,
                             .src = GL_LUMINANCE,
                             .srcType = 0x1FFFFF,
                             .flags = kSwap | kConvert | kReformat | kColorT | kFewerReadback,
                             .elementSize = 2,
                             .baseFormat = GL_LUMINANCE,
                             .readback = 1,
                             .rowsPerPass = 4};
// Sets together the inputs that each add a stage in the Pack rows of kCases: base reduction,
// extraction, clamp, pack and swap. Only the number of stages is checked, against
// kGLPixelMaxDestStages. If a new kind of destination stage is added, its flag belongs here too,
// or the bound is no longer tested at its worst case.
const Case kLongestDest = {.name = "longest destination side",
                           .sel = S::Pack,
                           .dst = GL_LUMINANCE,
                           .dstType = 0x2FFFFF,
                           .flags = kFewerBase | kReformat | kClamp | kPackConvert | kDestSwap,
                           .elementSize = 2,
                           .baseFormat = GL_LUMINANCE};

// Runs both sides on one pipeline, source first, as a conversion would list them, and checks that
// the two limits and the size of the list agree with what the selectors really append.
TEST(PixelStageSelect, LongestCombinationFitsTheStageList) {
  BareContext bare;
  GLPixelPipeline* p = bare.pipe();
  runSelector(kLongestSource, p);
  // Equality, not at most: a limit that is larger than the longest list fails as well as one that
  // is too small, so the constant has to follow the selectors in both directions.
  EXPECT_EQ(p->stageCount, kGLPixelMaxSourceStages);
  // Saved because the next call adds to the same counter; the difference then gives the
  // destination stages alone.
  const int32_t source = p->stageCount;
  runSelector(kLongestDest, p);
  EXPECT_EQ(p->stageCount - source, kGLPixelMaxDestStages);
  // The list has to hold both sides at once, so this amounts to kGLPixelMaxSourceStages +
  // kGLPixelMaxDestStages being no more than kGLPixelMaxStages.
  EXPECT_LE(p->stageCount, kGLPixelMaxStages);
  // A selector that appended the result of a failed lookup would still raise the count, so the
  // entries themselves are checked for null.
  for (int32_t i = 0; i < p->stageCount; ++i) EXPECT_NE(p->stages[i], nullptr) << i;
}

// Starts with an almost full list and checks that appending stops at the end instead of writing
// over the fields behind it.
TEST(PixelStageSelect, SelectorsNeverAppendPastTheList) {
  BareContext bare;
  GLPixelPipeline* p = bare.pipe();
  // Leaves two free slots. The longest source side needs more than two, since a plain luminance
  // read-back alone already takes three stages, so the limit is reached in the middle of one
  // selector call. Setting the count is enough, because the entries below it are not looked at
  // here.
  p->stageCount = kGLPixelMaxStages - 2;
  runSelector(kLongestSource, p);
  // The count must stop at the limit together with the writes. If it kept rising while the stores
  // were skipped, code that walks the list up to stageCount would run past its end.
  EXPECT_EQ(p->stageCount, kGLPixelMaxStages);
  EXPECT_EQ(p->finalStage, nullptr);  // the field after the list is untouched
  // Now the list is full from the start, so this call covers the other edge: not one more stage
  // may be appended, and the count must not move.
  runSelector(kLongestDest, p);
  EXPECT_EQ(p->stageCount, kGLPixelMaxStages);
  EXPECT_EQ(p->finalStage, nullptr);
}

// ---- one-byte stepping ----

TEST(PixelStageSelect, OneByteSteppingReadsOnlyTheSourceRow) {
  // Three one-byte components per pixel, five source pixels, runs (2, 2, 2):
  // the output is source pixels 0, 2 and 4, and nothing after the row's last
  // byte is read (the input is exactly the row).
  BareContext bare;
  GLPixelPipeline* p = bare.pipe();
  // The span is counted in output pixels and the width in source pixels. Five source pixels taken
  // two at a time give pixels 0, 2 and 4, hence three in the span.
  p->spanPixels = 3;
  p->width = 5;
  p->source.components = 3;
  p->source.elementSize = 1;
  // Bytes from one source pixel to the next, here 3 components x 1 byte. It has to agree with the
  // two fields above for the offsets in this test to hold.
  p->source.pixelSize = 3;
  // A run is the number of source pixels to advance after an output pixel, so the reads start at
  // bytes 0, 6 and 12. The last run would lead to byte 18, past the 15 bytes of the row, which
  // makes it the place where reading ahead would show.
  for (int i = 0; i < 3; ++i) p->zoomRuns[i] = 2;
  // Allocated at exactly 15 bytes so that a memory checker such as AddressSanitizer can report a
  // read of even one byte too many. A larger buffer would hide it.
  std::unique_ptr<uint8_t[]> row(new uint8_t[15]);
  // Each byte holds its own offset plus 10, so a wrong output value tells where it was read from:
  // 16 is byte 6, the first byte of pixel 2.
  for (int b = 0; b < 15; ++b) row[b] = uint8_t(10 + b);
  // Nine bytes of output, 3 pixels x 3 components, followed by 16 guard bytes. The fill value 0xA5
  // is 165, outside the 10..24 of the input, so a stray copy cannot pass for an untouched guard
  // byte.
  std::vector<uint8_t> out(9 + 16, 0xA5);
  // The stage is called directly with a null first argument, so it has to work from the pipeline
  // fields set above and the two buffers alone.
  __glSpanStepCopy1Elem(nullptr, p, row.get(), out.data());
  const std::vector<uint8_t> expect = {10, 11, 12, 16, 17, 18, 22, 23, 24};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9), expect);
  // Checks the guard bytes. A stage that copied whole words instead of single bytes could get the
  // first nine right and still write beyond them.
  for (size_t i = 9; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << i;

  // The selector installs it for a shrinking one-byte source.
  Case c{.name = "one-byte shrink", .sel = S::Unpack, .src = GL_RGB, .zoom = kShrink};
  // A separate context, since the first pipeline carries the span, width and zoom runs set by hand
  // for the direct call.
  BareContext other;
  runSelector(c, other.pipe());
  // ASSERT rather than EXPECT, so that stages[0] is not read from an empty list. The count is one
  // because the case sets no convert or reformat flag, which leaves stepping as the only work.
  ASSERT_EQ(other.pipe()->stageCount, 1);
  EXPECT_EQ(other.pipe()->stages[0], __glSpanStepCopy1Elem);
}

}  // namespace
