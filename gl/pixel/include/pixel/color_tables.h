// Colour tables of the imaging subset: the three lookup tables
// (GL_COLOR_TABLE, GL_POST_CONVOLUTION_COLOR_TABLE,
// GL_POST_COLOR_MATRIX_COLOR_TABLE) with their proxies, their argument
// checks and storage, and the lookup stages of the pixel pipeline.
#pragma once

#include <cstdint>

struct GLContext;
struct GLPixelPipeline;
struct GLColorTable;

// The record of a colour-table target. The three tables give their record
// with *proxy 0, the three proxy targets theirs with *proxy 1; any other
// target records GL_INVALID_ENUM and gives null (with *proxy 1).
GLColorTable* __glLookupColorTable(GLContext* gc, uint32_t target, int32_t* proxy);

// Argument checks of glColorTable (and of glCopyColorTable, glGetColorTable)
// and of glColorSubTable (and glCopyColorSubTable): 0 or the GL error code.
uint32_t __glCheckColorTableArgs(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                 int32_t width, uint32_t format, uint32_t type);
uint32_t __glCheckColorSubTableArgs(GLContext* gc, uint32_t target, int32_t start,
                                    int32_t count, uint32_t format, uint32_t type);

// Gives the record the sizes and formats of a table of width entries in
// internalFormat, with new storage unless it is a proxy. 1 on success; on
// failure the error is recorded (none for a proxy that is too large).
// A failed allocation leaves the record as it was, image included.
int32_t __glSetColorTableStorage(GLContext* gc, GLColorTable* table, int32_t proxy,
                                 uint32_t internalFormat, int32_t width);

// Replaces every RGBA float component of the span that the table's lookup
// format maps by its table entry; the other components are copied. The
// table must hold storage and a width of at least 1.
void __glColorTableLookup(GLContext* gc, GLPixelPipeline* pipe, const GLColorTable* table,
                          const void* in, void* out);

// The lookup stages at the three points of the imaging line: four floats
// R, G, B, A per pixel in and out.
void __glStageColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStagePostConvolutionColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                        void* out);
void __glStagePostColorMatrixColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                        void* out);

// 1 when the table takes part in pixel operations: it holds storage and a
// width above 0.
int32_t __glColorTableUsable(const GLColorTable* table);
