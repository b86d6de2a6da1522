// Source-side stage selection: the stages that turn a memory image into RGBA
// pixels, and the reader of a framebuffer or mapped-surface source with the
// stages after it.
#include <cstring>

#include "pixel/pixel_sizes.h"
#include "pixel/stage_select.h"
#include "pixel/stage_tables_source.h"
#include "pixel/stages_framebuffer.h"

namespace {

// The format stage of a source format, then its read-back reduction while
// an internal image is read back.
void appendFormatStage(GLPixelPipeline* pipe, const GLPixelOp* op) {
  const uint32_t format = pipe->sourceFormat;
  if (format == GL_DEPTH_STENCIL) {
    const bool depth = op->colorTransfer, index = op->indexTransfer;
    __glPixelAppendStage(pipe, depth && index ? __glSpanTransfer_DepthStencil
                               : depth        ? __glSpanTransfer_DepthStencilD
                               : index        ? __glSpanTransfer_DepthStencilS
                                              : nullptr);
    return;
  }
  const GLPixelFormatStageRow* row = __glPixelFindRow(kGLPixelFormatStages, format);
  if (!row) return;
  const bool transfer = format == GL_STENCIL_INDEX ? op->indexTransfer : op->colorTransfer;
  __glPixelAppendStage(pipe, transfer ? row->transferOn : row->transferOff);
  if (pipe->readback) __glPixelAppendStage(pipe, row->readback);
}

// The depth, stencil or depth-stencil reader of a mapped surface, or null.
GLPixelSourceReader surfaceReader(const GLPixelPipeline* pipe) {
  const GLPixelReaderRow* row = nullptr;
  switch (pipe->sourceFormat) {
    case GL_STENCIL_INDEX:
      row = __glPixelFindRow(kGLPixelSurfaceStencilReaders, pipe->sourceType);
      break;
    case GL_DEPTH_COMPONENT:
      row = __glPixelFindRow(kGLPixelSurfaceDepthReaders, pipe->sourceType);
      break;
    case GL_DEPTH_STENCIL:
      if (pipe->sourceType == GL_UNSIGNED_INT_24_8) return __glSpanReadMemDepthStencil_24_8;
      row = __glPixelFindRow(kGLPixelSurfaceDepthStencilReaders, pipe->sourceSurfaceType);
      break;
  }
  return row ? row->reader : nullptr;
}

int32_t stepSizeIndex(int32_t elementSize) {
  return elementSize == 1 ? 0 : elementSize == 2 ? 1 : 2;
}

}  // namespace

void __glPixelChooseUnpackStages(GLPixelPipeline* pipe, const GLPixelOp* op) {
  const uint32_t type = pipe->sourceType;

  // Rows per pass and block decoding.
  if (pipe->sourceRowsPerPass == 4 && type == GL_FLOAT) {
    __glPixelAppendStage(pipe, __glSpanCopyRowsFloat);
  } else {
    if (pipe->sourceRowsPerPass != 4) pipe->sourceRowsPerPass = 1;
    if (const GLPixelDecodeRow* row = __glPixelFindRow(kGLPixelDecodeStages, type)) {
      __glPixelAppendStage(pipe, row->stage);
      pipe->source.components = row->components;
    } else if (pipe->sourceRowsPerPass == 4 && op->sourceSwap) {
      // The swap takes the span's pixels as one run: the four rows of a
      // pass are gathered first.
      __glPixelAppendStage(pipe, __glSpanCopyBlockRows);
    }
  }

  // Byte swapping and column stepping.
  __glPixelAppendStage(pipe, kGLPixelSwapStepStages[op->sourceSwap ? 1 : 0][op->zoomShrink ? 1 : 0]
                                                   [stepSizeIndex(pipe->source.elementSize)]);

  // Type conversion.
  if (op->unpackConvert) {
    const bool index =
        pipe->sourceFormat == GL_COLOR_INDEX || pipe->sourceFormat == GL_STENCIL_INDEX;
    const bool integer = index || op->sourceInteger;
    if (type == GL_BITMAP) {
      if (integer)
        __glPixelAppendStage(pipe, op->zoomAtLeastOne ? __glSpanUnpackBitmap
                                                      : __glSpanUnpackBitmapStep);
    } else if (const GLPixelUnpackRow* row = __glPixelFindRow(kGLPixelUnpackStages, type)) {
      GLPixelStage stage = integer ? row->integer : row->normalised;
      // Indices in half floats: their value as a float is the index.
      if (!stage && index && __glIsFloatPixelType(type)) stage = row->normalised;
      __glPixelAppendStage(pipe, stage);
      if (row->components) pipe->source.components = row->components;
    }
  } else if (pipe->unnormalisedValues) {
    __glPixelAppendStage(pipe, __glSpanUnpackUIntToFloat);
  }

  if (op->sourceReformat) appendFormatStage(pipe, op);

  // An internal image stored with more components than its base format.
  if (pipe->readback && op->fewerReadbackComponents)
    if (const GLPixelReducedBaseRow* row =
            __glPixelFindRow(kGLPixelReadbackReductions, pipe->sourceBaseFormat))
      __glPixelAppendStage(pipe, row->stage);
}

void __glPixelChooseSourceReader(uint32_t rgbaMode, GLPixelPipeline* pipe, const GLPixelOp* op) {
  const uint32_t format = pipe->sourceFormat;
  const uint32_t type = pipe->sourceType;
  const bool framebuffer = op->sourceKind == kGLPixelKindFramebuffer;
  const bool whole = op->zoomAtLeastOne;

  if (const GLPixelFramebufferReaderRow* row =
          __glPixelFindRow(kGLPixelFramebufferReaders, format)) {
    if (framebuffer) {
      pipe->sourceReader = whole ? row->whole : row->stepping;
    } else if (GLPixelSourceReader reader = surfaceReader(pipe)) {
      pipe->sourceReader = reader;
    }
  } else if (__glIsPixelColorFormat(format)) {
    if (!rgbaMode) {
      pipe->sourceReader = whole ? __glSpanReadFbIndex : __glSpanReadFbIndexStep;
      __glPixelAppendStage(pipe, __glSpanTransfer_ColorIndex);
    } else if (framebuffer) {
      pipe->sourceReader = whole ? __glSpanReadFbColor : __glSpanReadFbColorStep;
      __glPixelAppendStage(pipe, __glSpanScaleFbColor);
    } else if (const GLPixelSurfaceReaderRow* row =
                   __glPixelFindRow(kGLPixelSurfaceColorReaders, type)) {
      const GLPixelSourceReader reader = op->sourceInteger ? row->integer : row->plain;
      if (reader) {
        pipe->sourceReader = reader;
        if (row->components) pipe->source.components = row->components;
      }
    }
  }

  if (op->sourceReformat) appendFormatStage(pipe, op);
}

void __glSpanStepCopy1Elem(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  // The stored pixel: one byte of a packed type, one byte per component else.
  const int64_t pixelBytes = pipe->source.pixelSize > 0 ? pipe->source.pixelSize : 0;
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  int64_t at = 0;  // source pixel
  // Stops at the end of the source row: a shrink consumes several source
  // pixels per pixel written.
  for (int32_t i = 0; i < pipe->spanPixels && at < pipe->width && i < kGLPixelZoomRuns; ++i) {
    std::memcpy(dst + i * pixelBytes, src + at * pixelBytes, size_t(pixelBytes));
    // A run below 1 advances by one pixel: the source is read in order.
    const int16_t run = pipe->zoomRuns[i];
    at += run < 1 ? 1 : run;
  }
}
