// Pixel transfer stages: scale, bias and colour maps of RGBA pixels (each
// stage also turns its source layout into RGBA), depth scale and bias, index
// shift and offset with the index and stencil maps, colour indices to RGBA;
// and the byte lookup tables that hold the same transfer for all 256 byte
// values.
#pragma once

#include <cstdint>

struct GLContext;
struct GLPixelPipeline;
struct GLPixelByteTables;

// Colour stages: the input has the named layout in floats, the output is
// four floats R, G, B, A per pixel. Components the layout lacks take the
// transferred values of 0 (red, green, blue) and 1 (alpha). No clamping.
void __glSpanTransfer_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_ABGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_BGRA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_Red(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_Green(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_Blue(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_RG(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_BGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanTransfer_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                     void* out);

// One float per pixel: depth scale and bias, clamped to [0, 1].
void __glSpanTransfer_Depth(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// One float per pixel: the stencil index shifted, offset and (GL_MAP_STENCIL)
// mapped through S_TO_S.
void __glSpanTransfer_Stencil(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Pairs (depth, stencil): the depth transfer, the stencil transfer, or both.
void __glSpanTransfer_DepthStencilD(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanTransfer_DepthStencilS(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanTransfer_DepthStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);
// One index per pixel in; shifted and offset, then four floats through the
// I_TO_R..I_TO_A maps, or for a GL_COLOR_INDEX destination one float
// (through I_TO_I when GL_MAP_COLOR is on).
void __glSpanTransfer_ColorIndex(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                 void* out);

// The largest index shift the byte index tables use: 255 shifted by more
// would no longer convert to a 64-bit index. Larger shifts (and smaller
// negative ones) give the tables of this bound.
inline constexpr int32_t kGLPixelMaxIndexShift = 55;

// Fills the four colour byte tables with the current colour transfer of
// each byte value, times 255; the index tables with each byte colour index
// through the index shift, offset and the I_TO_R..I_TO_A maps. The tables
// are allocated on first use and kept; when an allocation fails the valid
// flag stays clear and nothing is written, so the caller takes the general
// path.
void __glPixelBuildUbyteColorTables(GLContext* gc, GLPixelByteTables* tables);
void __glPixelBuildUbyteIndexTables(GLContext* gc, GLPixelByteTables* tables);
// Frees the byte tables (context destruction).
void __glPixelFreeUbyteTables(GLContext* gc, GLPixelByteTables* tables);
