// The pixel pipeline record: one per context, the source and destination
// sides of a pixel transfer with their addressing, the stage list, and the
// span buffers and zoom table the stages work in. Also the operation
// descriptor, the side set-ups, the read-rectangle clip and the element-size
// functions of pixel formats and types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel_sizes.h"

struct GLContext;
struct GLConvolutionFilter;
struct GLPixelPipeline;
struct GLTextureImage;
struct GLTextureObject;

// Stages have the shape (context, pipeline, input, output); a source reader
// has only an output, a final stage only an input.
using GLPixelStage = void (*)(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
using GLPixelSourceReader = void (*)(GLContext* gc, GLPixelPipeline* pipe, void* out);
using GLPixelFinalStage = void (*)(GLContext* gc, GLPixelPipeline* pipe, const void* in);
// A convolution kernel: adds source row y (width output pixels' worth of
// RGBA floats), weighted by filter rows first..last, into the ring of partly
// summed output rows; filter row k goes into ring[(base + k) mod the filter
// height]. height is the image height, which tells rows outside the image.
using GLPixelKernel = void (*)(GLContext* gc, int32_t y, const GLConvolutionFilter* filter,
                               int32_t first, int32_t last, int32_t width, int32_t height,
                               const float* source, int32_t base, float* const* ring);

inline constexpr int32_t kGLPixelSpanPixels = 8192;
inline constexpr size_t kGLPixelSpanBytes = size_t(kGLPixelSpanPixels) * 4 * 4;
inline constexpr int32_t kGLPixelZoomRuns = 2048;
// The stage list: room for the most source-side, imaging and destination-side
// stages one operation can take (checked where those maxima are known).
inline constexpr int32_t kGLPixelMaxStages = 20;

// One read-back source that the device layer fills after a GPU read: the
// mapped memory with its row length in bytes, the valid flag (1 while the
// CPU conversion reads from it) and the GL format and type of the data.
struct GLPixelReadBackSource {
  void* memory;
  int32_t rowBytes;
  int32_t valid;
  uint32_t format;
  uint32_t type;
};
static_assert(offsetof(GLPixelReadBackSource, rowBytes) == 8);
static_assert(offsetof(GLPixelReadBackSource, valid) == 12);
static_assert(offsetof(GLPixelReadBackSource, format) == 16);
static_assert(offsetof(GLPixelReadBackSource, type) == 20);
static_assert(sizeof(GLPixelReadBackSource) == 24);

// The derived addressing of one side, written by __glPixelInitSource and
// __glPixelInitDest. Strides are 64-bit: they come from application sizes.
struct GLPixelAddressing {
  uint8_t* row;          // current row; advanced by the row drivers
  int64_t rowStride;     // bytes from one row to the next
  int64_t imageStride;   // bytes from one image to the next
  int64_t extent;        // bytes from the side's address to the end of the last byte used
  int32_t pixelSize;     // components x element size
  int32_t components;    // components per pixel (rewritten after packed-type stages)
  int32_t elementSize;   // __glPixelTypeSize of the type
  uint8_t native;        // no byte swapping and no bit offset needed
  int32_t bitOffset;     // first bit of a GL_BITMAP row within its first byte
};

struct GLPixelPipeline {
  // ---- source side ----
  uint32_t sourceBaseFormat;
  uint32_t sourceFormat;
  uint32_t sourceType;
  int32_t width;   // shared by both sides
  int32_t height;
  int32_t depth;
  uint64_t sourceAddress;
  float sourceX, sourceY;
  int32_t sourceRowStep;
  int32_t sourceSwapBytes, sourceLsbFirst;
  int32_t sourceSkipPixels, sourceSkipRows, sourceSkipImages;
  int32_t sourceRowLength, sourceImageHeight;
  int32_t sourceAlignment;

  // ---- destination side ----
  uint32_t destFormat;
  uint32_t destType;
  uint64_t destAddress;
  uint32_t destBaseFormat;
  float destX, destY;
  float zoomX, zoomY;
  int32_t destSwapBytes, destLsbFirst;
  int32_t destSkipPixels, destSkipRows, destSkipImages;
  int32_t destRowLength, destImageHeight;
  int32_t destAlignment;
  int32_t dimensionality;

  // ---- operation flags ----
  uint8_t clampAllowed;
  uint8_t unnormalisedValues;
  uint8_t applyTransfer;
  uint32_t readback;

  // ---- derived addressing ----
  GLPixelAddressing source;
  GLPixelAddressing dest;

  // ---- row grouping ----
  int32_t sourceRowsPerPass;
  int32_t destRowsPerPass;
  int32_t spanPixels;

  // ---- window placement ----
  int32_t firstColumn, firstRow, lastColumn;
  int32_t windowColumns, windowRows;
  uint8_t copyOverlap;
  int32_t forwardRows, backwardRows;
  int32_t rowStep, columnStep;
  float zoomXAtLeastOne;
  int32_t fragmentDepth;
  float forwardStartY, backwardStartY;
  int32_t forwardSkip, backwardSkip;
  int32_t forwardSourceY, backwardSourceY;

  // ---- stages ----
  int32_t stageCount;
  GLPixelSourceReader sourceReader;
  GLPixelStage stages[kGLPixelMaxStages];
  GLPixelFinalStage finalStage;

  // ---- convolution ----
  int32_t currentRow;
  int32_t leadRows;
  int32_t trailingRows;
  int32_t convolutionStage;
  const GLConvolutionFilter* filterInUse;
  float* const* accumulationRing;  // the filter height's rows, for the operation
  GLPixelKernel kernel;

  // ---- mapped surfaces of a GPU-assisted read ----
  void* sourceSurface;
  int32_t sourceSurfaceAlignment;
  uint32_t sourceSurfaceFormat, sourceSurfaceType;
  void* convertedSurface;
  int32_t convertedRowStride, convertedAlignment;
  uint32_t convertedFormat, convertedType;

  // ---- read bounds: the readable size of the framebuffer a read clips to ----
  // Set by __glPixelSetupFramebufferSource from the read drawable; with a
  // framebuffer object bound for reading, by whoever knows its size.
  int32_t readBoundsWidth, readBoundsHeight;
  // The draw framebuffer's size for a rectangle drawn into it: the final
  // stages give no fragment outside it (0: no bounds).
  int32_t drawBoundsWidth, drawBoundsHeight;

  // ---- texture image set-ups ----
  float imageBias;           // 0 for texture image transfers
  float imageScale;          // 1.0 for texture image transfers
  uint32_t targetCode;       // texture target index + 1; 2 for cube maps and arrays
  int32_t xOffset, yOffset, zOffset;  // image offsets of the transfer
  uint32_t layoutFormat;     // the format row's GL format, GL type and element bytes
  uint32_t layoutType;
  uint32_t layoutElementBytes;
  uint32_t internalFormat;   // the image's internal format

  // ---- read-back sources of a GPU read: colour or depth, then stencil ----
  GLPixelReadBackSource readBack[2];
  // The window rectangle the read-back sources hold: what the device copied
  // of the rectangle asked for, clipped to the surface, bottom row first.
  int32_t readBackX, readBackY, readBackWidth, readBackHeight;
  // The client's image of a read that the device may write in place: set
  // before the device's read when the read converts nothing but the byte
  // order (four 8-bit channels, no transfer), null otherwise. directRows is
  // the client address of the read's pixel (x, y), rows directRowStride
  // apart, directBytes from there to the end of the image. The device sets
  // readBackDirect when it wrote the pixels there itself.
  uint8_t* directRows;
  int64_t directRowStride, directBytes;
  int32_t directX, directY;
  uint32_t directFormat;
  uint8_t readBackDirect;

  // ---- working memory: scratch, not cleared by the reset ----
  alignas(16) uint8_t spans[3][kGLPixelSpanBytes];
  int16_t zoomRuns[kGLPixelZoomRuns];
};
static_assert(offsetof(GLPixelPipeline, spans) % 16 == 0);
static_assert(sizeof(GLPixelReadBackSource[2]) == 48);

// The descriptor of one pixel operation.
struct GLPixelOp {
  uint32_t sourceKind;  // 1 framebuffer, 2 memory
  uint32_t destKind;    // 1 framebuffer, 2 memory
  uint32_t operation;   // 1 draw, 2 read, 3 copy, 4 copy framebuffer to texture, 5 store image
  uint8_t sourceSwap, destSwap;
  uint8_t sourceMisaligned, destMisaligned;
  uint8_t unpackConvert, packConvert;
  uint8_t sourceReformat, destReformat;
  uint8_t clamp;
  uint8_t fewerBaseComponents, fewerReadbackComponents;
  uint8_t sourceInteger, destInteger;
  uint8_t zoomWithinOne, zoomAtLeastOne, zoomShrink;
  uint8_t colorTransfer, indexTransfer, imaging;
};
inline constexpr uint32_t kGLPixelKindFramebuffer = 1;
inline constexpr uint32_t kGLPixelKindMemory = 2;

// Record lifetime. The allocation gives 1 on success or when the context
// already has a pipeline; on failure it records GL_OUT_OF_MEMORY and gives 0.
int32_t __glAllocPixelPipeline(GLContext* gc);
void __glFreePixelPipeline(GLContext* gc);
// Whether the context has its pipeline (context creation cannot go on without).
bool __glPixelPipelineBuilt(const GLContext* gc);

// Zeroes every field before the working memory, then sets the zoom to 1.0,
// the clamp-allowed and apply-transfer flags and one source row per pass.
void __glPixelResetPipeline(GLPixelPipeline* pipe);

// Pixel-store loading, with the defaults while a display list executes.
// Skip images and image height are loaded only when the record's
// dimensionality is 3; other transfers take 0 and the height.
void __glPixelLoadUnpackState(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelLoadPackState(GLContext* gc, GLPixelPipeline* pipe);

// Side set-ups. Those that compute addressing give its result (1, or 0 when
// the layout does not fit 64-bit addressing; nothing may then be moved).
int32_t __glPixelSetupClientSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                   int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                   const void* address);
int32_t __glPixelSetupClientDest(GLContext* gc, GLPixelPipeline* pipe, uint32_t format,
                                 uint32_t type, void* address);
int32_t __glPixelSetupInternalSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                     int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                     const void* address);
int32_t __glPixelSetupInternalDest(GLContext* gc, GLPixelPipeline* pipe, uint32_t format,
                                   uint32_t type, void* address);
int32_t __glPixelSetupInternalSubDest(GLContext* gc, GLPixelPipeline* pipe, int32_t xoffset,
                                      int32_t yoffset, uint32_t format, uint32_t type,
                                      void* address);
// The framebuffer read as GL_FLOAT; gives the source y (flipped for a
// window-system drawable stored top-down).
float __glPixelSetupFramebufferSource(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                                      int32_t width, int32_t height, uint32_t format);

// Adapters for the texture image operations: the client image with the
// unpack or pack state, and a texture image as destination or source.
int32_t __glPixelSetupUnpackSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                   int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                   const void* pixels);
int32_t __glPixelSetupPackDest(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                               int32_t height, int32_t depth, uint32_t format, uint32_t type,
                               void* pixels);
int32_t __glPixelSetupTexImageDest(GLContext* gc, GLPixelPipeline* pipe,
                                   const GLTextureObject* texture, const GLTextureImage* image);
int32_t __glPixelSetupTexSubImageDest(GLContext* gc, GLPixelPipeline* pipe,
                                      const GLTextureObject* texture, const GLTextureImage* image,
                                      int32_t xoffset, int32_t yoffset, int32_t zoffset);
int32_t __glPixelSetupTexImageSource(GLContext* gc, GLPixelPipeline* pipe,
                                     const GLTextureObject* texture, const GLTextureImage* image);

// Bytes from a client image's address to the end of its last byte under the
// pack (or unpack) pixel-store state; -1 when the layout does not fit. With
// threeD the image height and skip images of the state count too. Resets
// the context's pipeline.
int64_t __glPixelClientExtent(GLContext* gc, bool pack, int32_t width, int32_t height,
                              int32_t depth, uint32_t format, uint32_t type, bool threeD);
// Whether extent bytes at offset lie inside a buffer of bufferSize bytes (a
// negative extent never does).
bool __glPixelRangeInBuffer(uint64_t bufferSize, uintptr_t offset, int64_t extent);

// Derived addressing of one side: 1, or 0 (and the side's row null) when a
// size, stride, skip or extent is negative or does not fit 64 bits.
int32_t __glPixelInitSource(GLContext* gc, GLPixelPipeline* pipe);
int32_t __glPixelInitDest(GLContext* gc, GLPixelPipeline* pipe);

// Clips the framebuffer read rectangle to the read bounds and moves the
// destination skips by what was cut. 1 when something is left.
int32_t __glClipReadRect(GLContext* gc, GLPixelPipeline* pipe);

// Pixels of the row piece that starts at column: every span pass works on at
// most this many, so that the spans (a quarter of one in four-row passes) and
// the zoom table always hold a whole piece.
int32_t __glPixelPiecePixels(const GLPixelPipeline* pipe, int32_t column);

// Sizes and classes of formats and types (pixel/pixel_sizes.h, constexpr).
bool __glIsScaleBiasActive(const float scale[4], const float bias[4]);
