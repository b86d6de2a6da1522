// The tables the source-side selectors read: block decoders, the swap and
// step choice, the unpack stage of each source type, the format stage of
// each source format, the read-back reductions and the colour readers of a
// mapped surface. A component count of 0 leaves the source components as
// they are.
#pragma once

#include <cstdint>
#include <iterator>

#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_select.h"
#include "pixel/stages_block.h"
#include "pixel/stages_depth.h"
#include "pixel/stages_expand.h"
#include "pixel/stages_float.h"
#include "pixel/stages_swap.h"
#include "pixel/stages_transfer.h"
#include "pixel/stages_unpack.h"

// The row of a table whose first field is key, or null.
template <class Row, size_t N>
constexpr const Row* __glPixelFindRow(const Row (&table)[N], uint32_t key) {
  for (const Row& row : table)
    if (row.key == key) return &row;
  return nullptr;
}

struct GLPixelDecodeRow {
  uint32_t key;  // block type
  GLPixelStage stage;
  int32_t components;
};

inline constexpr GLPixelDecodeRow kGLPixelDecodeStages[] = {
    {0x1FFFFF, __glSpanDecode_DXT1, 3},
    {0x2FFFFF, __glSpanDecode_DXT1A, 4},
    {0x3FFFFF, __glSpanDecode_DXT3, 4},
    {0x4FFFFF, __glSpanDecode_DXT5, 4},
    {0x5FFFFF, __glSpanDecode_LBlock, 1},
    {0x6FFFFF, __glSpanDecode_LBlockSigned, 1},
    {0x7FFFFF, __glSpanDecode_LABlock, 2},
    {0x8FFFFF, __glSpanDecode_LABlockSigned, 2},
    {0x9FFFFF, __glSpanDecode_RBlock, 1},
    {0xAFFFFF, __glSpanDecode_RBlockSigned, 1},
    {0xBFFFFF, __glSpanDecode_RGBlock, 2},
    {0xCFFFFF, __glSpanDecode_RGBlockSigned, 2},
};

// [source swap][zoom shrink][element size: 0 one byte, 1 two bytes, 2 four
// or more]. One-byte elements have nothing to swap.
inline constexpr GLPixelStage kGLPixelSwapStepStages[2][2][3] = {
    {{nullptr, nullptr, nullptr},
     {__glSpanStepCopy1Elem, __glSpanStepCopy2, __glSpanStepCopy4Elem}},
    {{nullptr, __glSpanSwap2, __glSpanSwap4},
     {__glSpanStepCopy1Elem, __glSpanSwap2Step, __glSpanSwap4Step}},
};

struct GLPixelUnpackRow {
  uint32_t key;  // source type
  GLPixelStage normalised;
  GLPixelStage integer;
  int32_t components;
};

// GL_BITMAP is not here: its stage goes by the zoom (__glSpanUnpackBitmap or
// __glSpanUnpackBitmapStep).
inline constexpr GLPixelUnpackRow kGLPixelUnpackStages[] = {
    {GL_BYTE, __glSpanUnpackNorm_Byte, __glSpanUnpackInt_Byte, 0},
    {GL_UNSIGNED_BYTE, __glSpanUnpackNorm_UByte, __glSpanUnpackInt_UByte, 0},
    {GL_SHORT, __glSpanUnpackNorm_Short, __glSpanUnpackInt_Short, 0},
    {GL_UNSIGNED_SHORT, __glSpanUnpackNorm_UShort, __glSpanUnpackInt_UShort, 0},
    {GL_INT, __glSpanUnpackNorm_Int, __glSpanUnpackInt_Int, 0},
    {GL_UNSIGNED_INT, __glSpanUnpackNorm_UInt, __glSpanUnpackInt_UInt, 0},
    {GL_HALF_FLOAT, __glSpanUnpackNorm_Half, nullptr, 0},
    {GL_HALF_FLOAT_OES, __glSpanUnpackNorm_Half, nullptr, 0},
    {GL_UNSIGNED_BYTE_3_3_2, __glSpanUnpackNorm_332, __glSpanUnpackInt_332, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, __glSpanUnpackNorm_4444, __glSpanUnpackInt_4444, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1, __glSpanUnpackNorm_5551, __glSpanUnpackInt_5551, 4},
    {GL_UNSIGNED_INT_8_8_8_8, __glSpanUnpackNorm_8888, __glSpanUnpackInt_8888, 4},
    {GL_UNSIGNED_INT_10_10_10_2, __glSpanUnpackNorm_1010102, __glSpanUnpackInt_1010102, 4},
    {GL_UNSIGNED_BYTE_2_3_3_REV, __glSpanUnpackNorm_233Rev, __glSpanUnpackInt_233Rev, 3},
    {GL_UNSIGNED_SHORT_5_6_5, __glSpanUnpackNorm_565, __glSpanUnpackInt_565, 3},
    {GL_UNSIGNED_SHORT_5_6_5_REV, __glSpanUnpackNorm_565Rev, __glSpanUnpackInt_565Rev, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, __glSpanUnpackNorm_4444Rev, __glSpanUnpackInt_4444Rev, 4},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, __glSpanUnpackNorm_1555Rev, __glSpanUnpackInt_1555Rev, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, __glSpanUnpackNorm_8888Rev, __glSpanUnpackInt_8888Rev, 4},
    {GL_UNSIGNED_INT_2_10_10_10_REV, __glSpanUnpackNorm_2101010Rev, __glSpanUnpackInt_2101010Rev,
     4},
    {GL_UNSIGNED_INT_24_8, __glSpanUnpackNorm_24_8, nullptr, 0},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, __glSpanUnpackNorm_10F11F11FRev, nullptr, 0},
    {GL_UNSIGNED_INT_5_9_9_9_REV, __glSpanUnpackNorm_5999Rev, nullptr, 0},
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, __glSpanUnpack_32F_24_8, nullptr, 0},
    {kGLTypeLuminance4Alpha4, __glSpanUnpackNorm_L4A4, nullptr, 2},
    {kGLType24In32Low, __glSpanUnpackNorm_X8D24, nullptr, 0},
    {kGLType24In32High, __glSpanUnpackNorm_D24X8, nullptr, 0},
    {kGLTypeDepth24Stencil8, __glSpanUnpackNorm_S8D24, nullptr, 0},
    {0x1FFFFF, __glSpanUnpackNorm_DXT, nullptr, 0},
    {0x2FFFFF, __glSpanUnpackNorm_DXT, nullptr, 0},
    {0x3FFFFF, __glSpanUnpackNorm_DXT, nullptr, 0},
    {0x4FFFFF, __glSpanUnpackNorm_DXT, nullptr, 0},
    {0x5FFFFF, __glSpanUnpackNorm_LBlock, nullptr, 0},
    {0x7FFFFF, __glSpanUnpackNorm_LBlock, nullptr, 0},
    {0x6FFFFF, __glSpanUnpackNorm_LBlockSigned, nullptr, 0},
    {0x8FFFFF, __glSpanUnpackNorm_LBlockSigned, nullptr, 0},
    {0x9FFFFF, __glSpanUnpackNorm_RBlock, nullptr, 0},
    {0xBFFFFF, __glSpanUnpackNorm_RBlock, nullptr, 0},
    {0xAFFFFF, __glSpanUnpackNorm_RBlockSigned, nullptr, 0},
    {0xCFFFFF, __glSpanUnpackNorm_RBlockSigned, nullptr, 0},
};

struct GLPixelFormatStageRow {
  uint32_t key;  // source format
  GLPixelStage transferOn;
  GLPixelStage transferOff;
  GLPixelStage readback;  // after the format stage while an internal image is read back
};

// GL_DEPTH_STENCIL is not here: its stage goes by both transfer flags.
inline constexpr GLPixelFormatStageRow kGLPixelFormatStages[] = {
    {GL_COLOR_INDEX, __glSpanTransfer_ColorIndex, __glSpanTransfer_ColorIndex, nullptr},
    {GL_STENCIL_INDEX, __glSpanTransfer_Stencil, nullptr, nullptr},
    {GL_DEPTH_COMPONENT, __glSpanTransfer_Depth, nullptr, nullptr},
    {GL_RED, __glSpanTransfer_Red, __glSpanExpand_Red, nullptr},
    {GL_GREEN, __glSpanTransfer_Green, __glSpanExpand_Green, nullptr},
    {GL_BLUE, __glSpanTransfer_Blue, __glSpanExpand_Blue, nullptr},
    {GL_ALPHA, __glSpanTransfer_Alpha, __glSpanExpand_Alpha, nullptr},
    {GL_RGB, __glSpanTransfer_RGB, __glSpanExpand_RGB, nullptr},
    {GL_RGBA, __glSpanTransfer_RGBA, nullptr, nullptr},
    {GL_LUMINANCE, __glSpanTransfer_Luminance, __glSpanExpand_Luminance, __glSpanRedOnlyAlt},
    {GL_LUMINANCE_ALPHA, __glSpanTransfer_LuminanceAlpha, __glSpanExpand_LuminanceAlpha,
     __glSpanRedAlphaOnly},
    {GL_ABGR_EXT, __glSpanTransfer_ABGR, __glSpanExpand_ABGR, nullptr},
    {GL_INTENSITY, __glSpanExpand_Intensity, __glSpanExpand_Intensity, __glSpanRedOnly},
    {GL_BGR, __glSpanTransfer_BGR, __glSpanExpand_BGR, nullptr},
    {GL_BGRA, __glSpanTransfer_BGRA, __glSpanExpand_BGRA, nullptr},
    {GL_RG, __glSpanTransfer_RG, __glSpanExpand_RG, nullptr},
    {GL_RG_INTEGER, __glSpanExpand_RG, __glSpanExpand_RG, nullptr},
    {GL_RED_INTEGER, __glSpanExpand_Red, __glSpanExpand_Red, nullptr},
    {GL_GREEN_INTEGER, __glSpanExpand_Green, __glSpanExpand_Green, nullptr},
    {GL_BLUE_INTEGER, __glSpanExpand_Blue, __glSpanExpand_Blue, nullptr},
    {GL_ALPHA_INTEGER, __glSpanExpand_Alpha, __glSpanExpand_Alpha, nullptr},
    {GL_RGB_INTEGER, __glSpanExpand_RGB, __glSpanExpand_RGB, nullptr},
    {GL_RGBA_INTEGER, nullptr, nullptr, nullptr},
    {GL_BGR_INTEGER, __glSpanExpand_BGR, __glSpanExpand_BGR, nullptr},
    {GL_BGRA_INTEGER, __glSpanExpand_BGRA, __glSpanExpand_BGRA, nullptr},
    {GL_LUMINANCE_INTEGER_EXT, __glSpanExpand_Luminance, __glSpanExpand_Luminance,
     __glSpanRedOnlyAlt},
    {GL_LUMINANCE_ALPHA_INTEGER_EXT, __glSpanExpand_LuminanceAlpha, __glSpanExpand_LuminanceAlpha,
     __glSpanRedAlphaOnly},
    {kGLFormatIntensityInteger, __glSpanExpand_Intensity, __glSpanExpand_Intensity,
     __glSpanRedOnly},
};

struct GLPixelReducedBaseRow {
  uint32_t key;  // source base format
  GLPixelStage stage;
};

// An internal image whose base format has fewer components than its storage.
inline constexpr GLPixelReducedBaseRow kGLPixelReadbackReductions[] = {
    {GL_LUMINANCE_ALPHA, __glSpanRedAlphaOnly},
    {GL_INTENSITY, __glSpanRedOnly},
    {GL_LUMINANCE, __glSpanRedOnlyAlt},
};

struct GLPixelSurfaceReaderRow {
  uint32_t key;  // surface type
  GLPixelSourceReader plain;
  GLPixelSourceReader integer;  // integer source formats
  int32_t components;
};

// The colour readers of a mapped surface. The byte and short readers take
// the surface's component count, so they serve every colour format.
inline constexpr GLPixelSurfaceReaderRow kGLPixelSurfaceColorReaders[] = {
    {GL_BYTE, nullptr, __glSpanReadMemInt_Byte, 0},
    {GL_UNSIGNED_BYTE, __glSpanReadMemColor_UByte, __glSpanReadMemInt_UByte, 0},
    {GL_SHORT, nullptr, __glSpanReadMemInt_Short, 0},
    {GL_UNSIGNED_SHORT, __glSpanReadMemColor_UShort, __glSpanReadMemInt_UShort, 0},
    {GL_INT, nullptr, __glSpanReadMemInt_Int, 0},
    {GL_UNSIGNED_INT, nullptr, __glSpanReadMemInt_UInt, 0},
    {GL_FLOAT, __glSpanReadMemColor_Float, nullptr, 0},
    {GL_HALF_FLOAT, __glSpanReadMemColor_Half, nullptr, 0},
    {GL_HALF_FLOAT_OES, __glSpanReadMemColor_Half, nullptr, 0},
    {GL_UNSIGNED_SHORT_4_4_4_4, __glSpanReadMemColor_4444, nullptr, 4},
    {GL_UNSIGNED_SHORT_5_6_5, __glSpanReadMemColor_565, nullptr, 3},
    {GL_UNSIGNED_SHORT_5_5_5_1, __glSpanReadMemColor_1555, nullptr, 4},
    {GL_UNSIGNED_INT_10_10_10_2, __glSpanReadMemColor_2101010, nullptr, 4},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, __glSpanReadMemColor_10F11F11FRev, nullptr, 3},
    {GL_UNSIGNED_INT_2_10_10_10_REV, nullptr, __glSpanReadMemInt_2101010Rev, 4},
};

struct GLPixelReaderRow {
  uint32_t key;  // surface type
  GLPixelSourceReader reader;
};

// Depth, stencil and depth-stencil readers of a mapped surface. A
// depth-stencil source of GL_UNSIGNED_INT_24_8 takes
// __glSpanReadMemDepthStencil_24_8; any other goes by the surface's own
// layout (the source surface type).
inline constexpr GLPixelReaderRow kGLPixelSurfaceStencilReaders[] = {
    {kGLTypeStencil32, __glSpanReadMemStencil_Word},
    {GL_UNSIGNED_BYTE, __glSpanReadMemStencil_UByte},
    {GL_FLOAT, __glSpanReadMemStencil_Float},
};
inline constexpr GLPixelReaderRow kGLPixelSurfaceDepthReaders[] = {
    {GL_UNSIGNED_SHORT, __glSpanReadMemDepth_UShort},
    {kGLType24In32Low, __glSpanReadMemDepth_X8D24},
    {kGLType24In32High, __glSpanReadMemDepth_D24X8},
    {GL_FLOAT, __glSpanReadMemDepth_Float},
};
inline constexpr GLPixelReaderRow kGLPixelSurfaceDepthStencilReaders[] = {
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, __glSpanReadMemDepthStencil_32F_24_8},
    {kGLType24In32Low, __glSpanReadMemDepthStencil_Planes},
};

struct GLPixelFramebufferReaderRow {
  uint32_t key;  // source format
  GLPixelSourceReader whole;     // abs(zoom x) at least 1
  GLPixelSourceReader stepping;  // a shrinking zoom
};

// Colour formats read as colour (kGLPixelColorFormats), then scaled.
inline constexpr GLPixelFramebufferReaderRow kGLPixelFramebufferReaders[] = {
    {GL_STENCIL_INDEX, __glSpanReadFbStencil, __glSpanReadFbStencilStep},
    {GL_DEPTH_COMPONENT, __glSpanReadFbDepth, __glSpanReadFbDepthStep},
    {GL_DEPTH_STENCIL, __glSpanReadFbDepthStencil, __glSpanReadFbDepthStencilStep},
};

// The colour formats a reader serves: every format with colour components,
// integer ones included.
inline constexpr uint32_t kGLPixelColorFormats[] = {
    GL_RED,           GL_GREEN,          GL_BLUE,           GL_ALPHA,
    GL_RGB,           GL_RGBA,           GL_LUMINANCE,      GL_LUMINANCE_ALPHA,
    GL_ABGR_EXT,      GL_INTENSITY,      GL_BGR,            GL_BGRA,
    GL_RG,            GL_RG_INTEGER,     GL_RED_INTEGER,    GL_GREEN_INTEGER,
    GL_BLUE_INTEGER,  GL_ALPHA_INTEGER,  GL_RGB_INTEGER,    GL_RGBA_INTEGER,
    GL_BGR_INTEGER,   GL_BGRA_INTEGER,   GL_LUMINANCE_INTEGER_EXT,
    GL_LUMINANCE_ALPHA_INTEGER_EXT,      kGLFormatIntensityInteger,
};

constexpr bool __glIsPixelColorFormat(uint32_t format) {
  for (uint32_t f : kGLPixelColorFormats)
    if (f == format) return true;
  return false;
}
