// Span stages of the block-compressed layouts (types 0x1FFFFF-0xCFFFFF).
//
// Source side: a decode stage turns one row of 4x4 blocks into four pixel
// rows of the pipeline's width (row r at r x width x pixel bytes; the last
// block cut to the width), and a normalising stage turns the decoded bytes
// (span pixels x components of the source type) into floats.
//
// Destination side: a staging stage turns span pixels x components floats
// into bytes, and an encode stage cuts the four rows of width pixels into
// blocks, left to right; a last partial block repeats the last real columns.
//
// Decoded and staged pixels: DXT1 3 bytes (R, G, B); DXT1A, DXT3, DXT5 4
// bytes; the one-channel layouts 1 byte, the two-channel layouts 2 bytes
// (first channel, then second), signed bytes in the signed layouts.
#pragma once

#include "pixel/pixel_pipeline.h"

// Decode stages: input one row of blocks, output four pixel rows.
void __glSpanDecode_DXT1(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_DXT1A(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_DXT3(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_DXT5(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_LBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_RBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_LBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_RBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_LABlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_RGBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanDecode_LABlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                  void* out);
void __glSpanDecode_RGBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                  void* out);

// Normalising stages. The component count comes from the source type: 3
// for DXT1, else 4; 1 for the one-channel layout of the stage, else 2.
// Unsigned bytes go through __glUByteToFloat; signed bytes give b / 127,
// and -128 gives -1.0.
void __glSpanUnpackNorm_DXT(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_LBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_LBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                     void* out);
void __glSpanUnpackNorm_RBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_RBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                     void* out);

// Staging stages, floats to bytes. Unsigned: below 0 gives 0, above 1 gives
// 255, else truncated (v x 255 + 0.5). Signed: below -1 gives -127, above 1
// gives 127, else floor(v x 127 + 0.5). NaN gives 0. RGBA takes 3 values a
// pixel for a DXT1 destination, else 4. Each Alt member does exactly what
// its partner does (one is installed for the luminance layouts, the other
// for the red ones).
void __glSpanPackBlockRGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockOne(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockOneAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockOneSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockOneSignedAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);
void __glSpanPackBlockTwo(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockTwoAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockTwoSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackBlockTwoSignedAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);

// Encode stages: input four rows of width staged pixels, output one row of
// blocks. The partial block is encoded with width 4 (DXT1, DXT5 and the red
// and red-green layouts) or with the real column count (DXT1A, DXT3 and the
// luminance layouts).
void __glSpanEncode_DXT1(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_DXT1A(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_DXT3(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_DXT5(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_LBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_LBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_LABlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_LABlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                  void* out);
void __glSpanEncode_RBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_RBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_RGBlock(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanEncode_RGBlockSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                  void* out);
