// The convolution filters of the imaging subset: the format and argument
// checks, and the storage, copy and read-back of the three filter images
// through the pixel pipeline. The GL commands (glConvolutionFilter1D ...
// glGetConvolutionParameteriv) are the __glim_ entries of the dispatch.
#pragma once

#include <cstdint>

#include "pixel/imaging_records.h"

struct GLContext;

// The client format and type check of the imaging commands: 0 when the pair
// is accepted, else the GL error it gives (nothing recorded).
uint32_t __glCheckImagingFormatType(const GLContext* gc, uint32_t format, uint32_t type);

// The argument check of the filter commands: target and size, internal
// format, then format and type. 0 or the GL error (nothing recorded).
uint32_t __glCheckConvolutionFilterArgs(const GLContext* gc, uint32_t target, int32_t width,
                                        int32_t height, uint32_t internalFormat, uint32_t format,
                                        uint32_t type);

// The filter record of a target, or null for any other value.
GLConvolutionFilter* __glConvolutionFilterOf(GLContext* gc, uint32_t target);

// Define a filter from a client image read under the unpack state. The new
// image is complete before it replaces the old one: when storage cannot be
// had, GL_OUT_OF_MEMORY is recorded and the record keeps its previous image,
// sizes and formats. A width or height of 0 leaves the filter empty.
void __glStoreConvolutionFilter1D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, uint32_t format, uint32_t type,
                                  const void* image);
void __glStoreConvolutionFilter2D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, uint32_t format, uint32_t type,
                                  const void* image);
void __glStoreSeparableFilter(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              int32_t width, int32_t height, uint32_t format, uint32_t type,
                              const void* row, const void* column);

// Define a filter from a rectangle of the read framebuffer, read as RGBA
// floats and converted to the filter's base format; texels outside the
// readable buffer are 0. Same storage rule as the stores.
void __glSetCopiedConvolutionFilter1D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                      int32_t x, int32_t y, int32_t width);
void __glSetCopiedConvolutionFilter2D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                      int32_t x, int32_t y, int32_t width, int32_t height);

// Read a filter back into client memory under the pack state; an undefined
// filter writes nothing.
void __glReadConvolutionFilter(GLContext* gc, const GLConvolutionFilter* filter, uint32_t format,
                               uint32_t type, void* image);
void __glReadSeparableFilter(GLContext* gc, const GLConvolutionFilter* filter, uint32_t format,
                             uint32_t type, void* row, void* column);
