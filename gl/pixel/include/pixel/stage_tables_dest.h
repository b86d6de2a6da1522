// The tables the destination-side selectors read: base-format stages,
// extracts with their clamp rule, the integer, normalised and truncating
// pack stages of each destination type, block encoders and the framebuffer
// final stages. A component count of 0 leaves the destination components as
// they are.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_tables_source.h"
#include "pixel/stages_block.h"
#include "pixel/stages_depth.h"
#include "pixel/stages_dest.h"
#include "pixel/stages_float.h"
#include "pixel/stages_framebuffer.h"
#include "pixel/stages_pack.h"
#include "pixel/stages_swap.h"

// Rows are matched by __glPixelFindRow, which scans a table in order, compares row.key and returns
// the first match or null. The member must therefore keep the name key, and a second row with the
// same key would never be reached.
struct GLPixelBaseRow {
  uint32_t key;  // destination base format
  // The two stages have the same type and the rows are filled by position, so swapping these
  // members, or two entries of a row, still compiles and silently picks the wrong stage.
  GLPixelStage normalised;
  // The integer variant is separate because the same bits mean different numbers in the two paths:
  // a float 1.0 is 0x3F800000, which an integer stage would read as 1065353216.
  GLPixelStage integer;
};

// GL_RGBA has no row, since a base format with all four components has nothing to drop. A lookup
// for it gives null, and __glPixelAppendStage ignores a null stage, so the list simply stays one
// stage shorter.
inline constexpr GLPixelBaseRow kGLPixelBaseStages[] = {
    {GL_RGB, __glSpanBase_RGB, __glSpanBaseInt_RGB},
    {GL_ALPHA, __glSpanBase_Alpha, __glSpanBaseInt_Alpha},
    {GL_LUMINANCE, __glSpanBase_Luminance, __glSpanBaseInt_Luminance},
    {GL_LUMINANCE_ALPHA, __glSpanBase_LuminanceAlpha, __glSpanBaseInt_LuminanceAlpha},
    {GL_INTENSITY, __glSpanBase_Intensity, __glSpanBaseInt_Intensity},
};

// Clamp rule A: clamp to [0, 1] unless the source is an integer format.
// Rule B: the signed compressed formats clamp to [-1, 1], the others by A.
enum class GLPixelClampRule : uint8_t { A, B };

// One row settles two choices for a destination format: which components are picked out of the
// RGBA span, and how the values are clamped.
struct GLPixelExtractRow {
  // GL_RGBA and GL_RGBA_INTEGER are among the formats without a row, as the span already holds
  // their components in order.
  uint32_t key;  // destination format
  GLPixelStage stage;
  // Differs from stage only for GL_LUMINANCE and GL_LUMINANCE_ALPHA, where the Avg extracts take
  // the place of those used by other operations. The integer luminance formats use the same
  // extract in both cases.
  GLPixelStage readStage;  // for glReadPixels
  // Only the two GL_RG rows carry rule B. For a format listed in kGLPixelSignedClampFormats, B
  // keeps a value of -0.25, which rule A would turn into 0; for an unlisted format B gives the
  // same result as A.
  GLPixelClampRule clamp;
};

// GL_DEPTH_COMPONENT is not here: it extracts depth from depth-stencil
// pairs only. Formats without a row take no extract and rule B.
inline constexpr GLPixelExtractRow kGLPixelExtractStages[] = {
    {GL_RED, __glSpanExtract_Red, __glSpanExtract_Red, GLPixelClampRule::A},
    {GL_RED_INTEGER, __glSpanExtract_Red, __glSpanExtract_Red, GLPixelClampRule::A},
    {GL_INTENSITY, __glSpanExtract_Red, __glSpanExtract_Red, GLPixelClampRule::A},
    {GL_LUMINANCE_INTEGER_EXT, __glSpanExtract_Red, __glSpanExtract_Red, GLPixelClampRule::A},
    {kGLFormatIntensityInteger, __glSpanExtract_Red, __glSpanExtract_Red, GLPixelClampRule::A},
    {GL_GREEN, __glSpanExtract_Green, __glSpanExtract_Green, GLPixelClampRule::A},
    {GL_GREEN_INTEGER, __glSpanExtract_Green, __glSpanExtract_Green, GLPixelClampRule::A},
    {GL_BLUE, __glSpanExtract_Blue, __glSpanExtract_Blue, GLPixelClampRule::A},
    {GL_BLUE_INTEGER, __glSpanExtract_Blue, __glSpanExtract_Blue, GLPixelClampRule::A},
    {GL_ALPHA, __glSpanExtract_Alpha, __glSpanExtract_Alpha, GLPixelClampRule::A},
    {GL_ALPHA_INTEGER, __glSpanExtract_Alpha, __glSpanExtract_Alpha, GLPixelClampRule::A},
    {GL_RGB, __glSpanExtract_RGB, __glSpanExtract_RGB, GLPixelClampRule::A},
    {GL_RGB_INTEGER, __glSpanExtract_RGB, __glSpanExtract_RGB, GLPixelClampRule::A},
    {GL_BGR, __glSpanExtract_BGR, __glSpanExtract_BGR, GLPixelClampRule::A},
    {GL_BGR_INTEGER, __glSpanExtract_BGR, __glSpanExtract_BGR, GLPixelClampRule::A},
    {GL_ABGR_EXT, __glSpanExtract_ABGR, __glSpanExtract_ABGR, GLPixelClampRule::A},
    {GL_BGRA, __glSpanExtract_BGRA, __glSpanExtract_BGRA, GLPixelClampRule::A},
    {GL_BGRA_INTEGER, __glSpanExtract_BGRAAlt, __glSpanExtract_BGRAAlt, GLPixelClampRule::A},
    {GL_LUMINANCE, __glSpanExtract_Red, __glSpanExtract_LuminanceAvg, GLPixelClampRule::A},
    {GL_LUMINANCE_ALPHA, __glSpanExtract_LuminanceAlpha, __glSpanExtract_LuminanceAlphaAvg,
     GLPixelClampRule::A},
    {GL_LUMINANCE_ALPHA_INTEGER_EXT, __glSpanExtract_LuminanceAlpha,
     __glSpanExtract_LuminanceAlpha, GLPixelClampRule::A},
    {GL_RG, __glSpanExtract_RG, __glSpanExtract_RG, GLPixelClampRule::B},
    {GL_RG_INTEGER, __glSpanExtract_RG, __glSpanExtract_RG, GLPixelClampRule::B},
};

// The signed compressed formats, clamped to [-1, 1] under rule B.
inline constexpr uint32_t kGLPixelSignedClampFormats[] = {0x8C71, 0x8C73, 0x8DBC, 0x8DBE};

// Integer sources need a stage for each signedness, because a bit pattern alone does not tell the
// value: 0xFFFFFFFF is -1 when signed and 4294967295 when unsigned.
struct GLPixelIntegerPackRow {
  uint32_t key;  // destination type
  GLPixelStage signedSource;
  GLPixelStage unsignedSource;
  // Packed types fix the count, since one element holds a whole pixel: GL_UNSIGNED_SHORT_5_6_5
  // takes 3 components into 16 bits, GL_UNSIGNED_SHORT_4_4_4_4 takes 4. Types that store one
  // component per element have 0, so the count set by the destination format stands.
  int32_t components;
};

// Half-float, shared-exponent, depth and block types have rows in kGLPixelNormPackStages but none
// here, so looking them up in this table gives null. GL_BITMAP names one stage twice, as its
// packing does not depend on the signedness of the source.
inline constexpr GLPixelIntegerPackRow kGLPixelIntegerPackStages[] = {
    {GL_BYTE, __glSpanPackInt_Byte, __glSpanPackUInt_Byte, 0},
    {GL_UNSIGNED_BYTE, __glSpanPackInt_UByte, __glSpanPackUInt_UByte, 0},
    {GL_SHORT, __glSpanPackInt_Short, __glSpanPackUInt_Short, 0},
    {GL_UNSIGNED_SHORT, __glSpanPackInt_UShort, __glSpanPackUInt_UShort, 0},
    {GL_INT, __glSpanPackInt_Int, __glSpanPackUInt_Int, 0},
    {GL_UNSIGNED_INT, __glSpanPackInt_UInt, __glSpanPackUInt_UInt, 0},
    {GL_BITMAP, __glSpanPackBitmap, __glSpanPackBitmap, 0},
    {GL_UNSIGNED_BYTE_3_3_2, __glSpanPackInt_332, __glSpanPackUInt_332, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, __glSpanPackInt_4444, __glSpanPackUInt_4444, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1, __glSpanPackInt_5551, __glSpanPackUInt_5551, 4},
    {GL_UNSIGNED_INT_8_8_8_8, __glSpanPackInt_8888, __glSpanPackUInt_8888, 4},
    {GL_UNSIGNED_INT_10_10_10_2, __glSpanPackInt_1010102, __glSpanPackUInt_1010102, 4},
    {GL_UNSIGNED_BYTE_2_3_3_REV, __glSpanPackInt_233Rev, __glSpanPackUInt_233Rev, 3},
    {GL_UNSIGNED_SHORT_5_6_5, __glSpanPackInt_565, __glSpanPackUInt_565, 3},
    {GL_UNSIGNED_SHORT_5_6_5_REV, __glSpanPackInt_565Rev, __glSpanPackUInt_565Rev, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, __glSpanPackInt_4444Rev, __glSpanPackUInt_4444Rev, 4},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, __glSpanPackInt_1555Rev, __glSpanPackUInt_1555Rev, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, __glSpanPackInt_8888Rev, __glSpanPackUInt_8888Rev, 4},
    {GL_UNSIGNED_INT_2_10_10_10_REV, __glSpanPackInt_2101010Rev, __glSpanPackUInt_2101010Rev, 4},
};

// There is one stage per type, with no signed and unsigned pair, because the input is floats
// whatever the source type was. GL_FLOAT has no row: its values already have the destination
// representation.
struct GLPixelNormPackRow {
  uint32_t key;  // destination type
  GLPixelStage stage;
  // For block types this must equal the staged pixel size that the matching encoder in
  // kGLPixelEncodeStages reads. A DXT1 row of width 6 stages 4 x 6 x 3 = 72 bytes; a count of 4
  // here would no longer agree with the 3-byte pixels the encoder steps over.
  int32_t components;
};

// Types whose stage goes by the formats are not here: GL_UNSIGNED_INT for
// stencil, GL_UNSIGNED_INT_24_8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV and the
// depth layouts 0x2FFFF and 0x5FFFF.
inline constexpr GLPixelNormPackRow kGLPixelNormPackStages[] = {
    {GL_BYTE, __glSpanPackNorm_Byte, 0},
    {GL_UNSIGNED_BYTE, __glSpanPackNorm_UByte, 0},
    {GL_SHORT, __glSpanPackNorm_Short, 0},
    {GL_UNSIGNED_SHORT, __glSpanPackNorm_UShort, 0},
    {GL_INT, __glSpanPackNorm_Int, 0},
    {GL_UNSIGNED_INT, __glSpanPackNorm_UInt, 0},
    {GL_HALF_FLOAT, __glSpanPack_Half, 0},
    {GL_HALF_FLOAT_OES, __glSpanPack_Half, 0},
    {GL_UNSIGNED_BYTE_3_3_2, __glSpanPackNorm_332, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, __glSpanPackNorm_4444, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1, __glSpanPackNorm_5551, 4},
    {GL_UNSIGNED_INT_8_8_8_8, __glSpanPackNorm_8888, 4},
    {GL_UNSIGNED_INT_10_10_10_2, __glSpanPackNorm_1010102, 4},
    {GL_UNSIGNED_BYTE_2_3_3_REV, __glSpanPackNorm_233Rev, 3},
    {GL_UNSIGNED_SHORT_5_6_5, __glSpanPackNorm_565, 3},
    {GL_UNSIGNED_SHORT_5_6_5_REV, __glSpanPackNorm_565Rev, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, __glSpanPackNorm_4444Rev, 4},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, __glSpanPackNorm_1555Rev, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, __glSpanPackNorm_8888Rev, 4},
    {GL_UNSIGNED_INT_2_10_10_10_REV, __glSpanPackNorm_2101010Rev, 4},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, __glSpanPack_10F11F11FRev, 3},
    {GL_UNSIGNED_INT_5_9_9_9_REV, __glSpanPack_5999Rev, 4},
    {kGLTypeLuminance4Alpha4, __glSpanPackNorm_L4A4, 2},
    {kGLType24In32High, __glSpanPackDepth_D24X8, 0},
    {0x1FFFFF, __glSpanPackBlockRGBA, 3},
    {0x2FFFFF, __glSpanPackBlockRGBA, 4},
    {0x3FFFFF, __glSpanPackBlockRGBA, 4},
    {0x4FFFFF, __glSpanPackBlockRGBA, 4},
    {0x5FFFFF, __glSpanPackBlockOneAlt, 1},
    {0x6FFFFF, __glSpanPackBlockOneSignedAlt, 1},
    {0x7FFFFF, __glSpanPackBlockTwoAlt, 2},
    {0x8FFFFF, __glSpanPackBlockTwoSignedAlt, 2},
    {0x9FFFFF, __glSpanPackBlockOne, 1},
    {0xAFFFFF, __glSpanPackBlockOneSigned, 1},
    {0xBFFFFF, __glSpanPackBlockTwo, 2},
    {0xCFFFFF, __glSpanPackBlockTwoSigned, 2},
};

// Has no component count because neither table using it changes one: the truncating stages handle
// plain one-component types, and the encoders run after a staging stage whose row has already set
// the count.
struct GLPixelTypeStageRow {
  uint32_t key;  // destination type
  // In kGLPixelTruncPackStages this stands in for the normalised pack stage, which would take a
  // count of 12 as twelve times full scale. In kGLPixelEncodeStages it is a further stage that
  // follows the pack stage.
  GLPixelStage stage;
};

// Unnormalised counts (a histogram read back) truncated to the type.
inline constexpr GLPixelTypeStageRow kGLPixelTruncPackStages[] = {
    {GL_BYTE, __glSpanPackTrunc_Byte},   {GL_UNSIGNED_BYTE, __glSpanPackTrunc_UByte},
    {GL_SHORT, __glSpanPackTrunc_Short}, {GL_UNSIGNED_SHORT, __glSpanPackTrunc_UShort},
    {GL_INT, __glSpanPackTrunc_Int},     {GL_UNSIGNED_INT, __glSpanPackTrunc_UInt},
};

// Holds the same twelve block types as the end of kGLPixelNormPackStages, and a type needs both
// rows: the pack stage makes bytes, the encoder turns four rows of them into one row of blocks.
// The luminance and red layouts keep separate encoders because they treat a partial block
// differently: at width 6 the second block has 2 real columns and is encoded with width 2 for
// 0x5FFFFF, but with width 4 for 0x9FFFFF.
inline constexpr GLPixelTypeStageRow kGLPixelEncodeStages[] = {
    {0x1FFFFF, __glSpanEncode_DXT1},          {0x2FFFFF, __glSpanEncode_DXT1A},
    {0x3FFFFF, __glSpanEncode_DXT3},          {0x4FFFFF, __glSpanEncode_DXT5},
    {0x5FFFFF, __glSpanEncode_LBlock},        {0x6FFFFF, __glSpanEncode_LBlockSigned},
    {0x7FFFFF, __glSpanEncode_LABlock},       {0x8FFFFF, __glSpanEncode_LABlockSigned},
    {0x9FFFFF, __glSpanEncode_RBlock},        {0xAFFFFF, __glSpanEncode_RBlockSigned},
    {0xBFFFFF, __glSpanEncode_RGBlock},       {0xCFFFFF, __glSpanEncode_RGBlockSigned},
};

// The colour rows cover the same formats as kGLPixelColorFormats on the source side, so a colour
// format added there needs a row here to be drawn. GL_COLOR_INDEX has no row.
struct GLPixelFinalRow {
  uint32_t key;  // destination format
  // Covers mirrored drawing too, as the sign is ignored: zooms of 1, -1 and 0.5 all land here. For
  // a shrinking zoom the source side has stepping stages and readers that skip the surplus columns
  // before the span gets this far.
  GLPixelFinalStage withinOne;  // abs(zoom x) at most 1
  // Taken above 1 in magnitude, where one source pixel can cover several columns: at a zoom x of 3
  // each pixel fills three.
  GLPixelFinalStage replicating;
};

// Every colour format draws colour fragments, integer ones included.
inline constexpr GLPixelFinalRow kGLPixelFinalStages[] = {
    {GL_DEPTH_COMPONENT, __glSpanDrawDepth, __glSpanDrawDepthZoom},
    {GL_STENCIL_INDEX, __glSpanDrawStencil, __glSpanDrawStencilZoom},
    {GL_DEPTH_STENCIL, __glSpanDrawDepthStencil, __glSpanDrawDepthStencilZoom},
#define QM_COLOR_FINAL(format) {format, __glSpanDrawColor, __glSpanDrawColorZoom}
    QM_COLOR_FINAL(GL_RED),
    QM_COLOR_FINAL(GL_GREEN),
    QM_COLOR_FINAL(GL_BLUE),
    QM_COLOR_FINAL(GL_ALPHA),
    QM_COLOR_FINAL(GL_RGB),
    QM_COLOR_FINAL(GL_RGBA),
    QM_COLOR_FINAL(GL_LUMINANCE),
    QM_COLOR_FINAL(GL_LUMINANCE_ALPHA),
    QM_COLOR_FINAL(GL_ABGR_EXT),
    QM_COLOR_FINAL(GL_INTENSITY),
    QM_COLOR_FINAL(GL_BGR),
    QM_COLOR_FINAL(GL_BGRA),
    QM_COLOR_FINAL(GL_RG),
    QM_COLOR_FINAL(GL_RG_INTEGER),
    QM_COLOR_FINAL(GL_RED_INTEGER),
    QM_COLOR_FINAL(GL_GREEN_INTEGER),
    QM_COLOR_FINAL(GL_BLUE_INTEGER),
    QM_COLOR_FINAL(GL_ALPHA_INTEGER),
    QM_COLOR_FINAL(GL_RGB_INTEGER),
    QM_COLOR_FINAL(GL_RGBA_INTEGER),
    QM_COLOR_FINAL(GL_BGR_INTEGER),
    QM_COLOR_FINAL(GL_BGRA_INTEGER),
    QM_COLOR_FINAL(GL_LUMINANCE_INTEGER_EXT),
    QM_COLOR_FINAL(GL_LUMINANCE_ALPHA_INTEGER_EXT),
    QM_COLOR_FINAL(kGLFormatIntensityInteger),
#undef QM_COLOR_FINAL
};
