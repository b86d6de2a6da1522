// Direct conversion stages: one byte-level pass from a byte-addressable
// client layout straight into a stored layout (image stores without
// transfer, swapping or imaging), and the fast readers of a read-back
// surface whose layout matches the requested one up to byte order.
//
// Every conversion converts the pipeline's span pixels; the readers read
// width pixels of 4 bytes from (source x, source y) of the read-back surface,
// addressed as __glPixelReadBackStart does, and write zeros without one.
// Packed 16-bit outputs are little-endian words. Negative GL_BYTE components
// convert to 0, so every field stays within its width.
#pragma once

#include "pixel/pixel_pipeline.h"

#define QM_DIRECT_STAGE(name) \
  void name(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out)

QM_DIRECT_STAGE(__glSpanConvertRGBA8ToRGB8);
QM_DIRECT_STAGE(__glSpanConvertRGB8ToBGR565Rev);
QM_DIRECT_STAGE(__glSpanConvertBGR8ToBGR565Rev);
QM_DIRECT_STAGE(__glSpanConvertBGR8ToRGB8);
QM_DIRECT_STAGE(__glSpanConvertRGB8ToRGBA8);
QM_DIRECT_STAGE(__glSpanConvertRGB8ToBGRA8);
QM_DIRECT_STAGE(__glSpanConvertRGB8ToBGRA8Alt);
QM_DIRECT_STAGE(__glSpanConvertBGR8ToBGRA8);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToBGRA8);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToBGRA8Alt);
QM_DIRECT_STAGE(__glSpanConvertReverse4);
QM_DIRECT_STAGE(__glSpanConvertReverse4Alt);
QM_DIRECT_STAGE(__glSpanConvertRotate4);
QM_DIRECT_STAGE(__glSpanConvertRotate4Alt);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToRGBA4444Rev);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToRGBA4444RevAlt);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToBGRA4444Rev);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToBGRA4444RevAlt);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertBGRA8ToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertRGBA8ToRGBA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertBGRA8ToRGBA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertRGBA8sToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertBGRA8sToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertABGR8sToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertLA8sToBGRA1555Rev);
QM_DIRECT_STAGE(__glSpanConvertRGB16ToBGRA8);
QM_DIRECT_STAGE(__glSpanConvertRGB16ToRGBA8);
QM_DIRECT_STAGE(__glSpanConvertRGB16ToRRR8);
QM_DIRECT_STAGE(__glSpanConvertRGBA16ToBGRA8);
QM_DIRECT_STAGE(__glSpanConvertRGBA16ToRGBA8);
QM_DIRECT_STAGE(__glSpanConvertRGBA16ToRRRA8);
QM_DIRECT_STAGE(__glSpanConvert1010102To2101010Rev);
QM_DIRECT_STAGE(__glSpanConvert2101010RevTo1010102);

#undef QM_DIRECT_STAGE

// Fast readers of the read-back surface.
void __glSpanReadMemBGRA8ToRGB8(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemBGRA8ToRGBA8(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemCopy4(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemReverse4(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMem2101010RevTo1010102(GLContext* gc, GLPixelPipeline* pipe, void* out);
