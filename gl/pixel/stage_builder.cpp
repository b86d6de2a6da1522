// The stage builder: row grouping, the selection flags of the operation, the
// fast paths, and the general path of source-side stages, imaging stages and
// destination-side stages.
#include "pixel/stage_builder.h"

#include "gl/context.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stages_swap.h"
#include "stage_fast_paths.h"

namespace {

bool misaligned(uint32_t type, uint64_t address, int32_t alignment) {
  return type != GL_BITMAP && alignment > 1 && address % uint64_t(alignment) != 0;
}

// The transfer flags a source format takes while the transfer applies.
void setTransferFlags(const GLPixelTransferSummary& s, uint32_t format, GLPixelOp* op) {
  switch (format) {
    case GL_COLOR_INDEX:
      op->colorTransfer = 1;
      return;
    case GL_STENCIL_INDEX:
      op->indexTransfer = s.indexTransfer != 0;
      return;
    case GL_DEPTH_COMPONENT:
      op->colorTransfer = s.depthTransfer != 0;
      return;
    case GL_DEPTH_STENCIL:
      op->colorTransfer = s.depthTransfer != 0;
      op->indexTransfer = s.indexTransfer != 0;
      return;
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RGB: case GL_RGBA:
    case GL_LUMINANCE: case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_INTENSITY:
    case GL_BGR: case GL_BGRA: case GL_RG:
      op->colorTransfer = s.colorTransfer != 0;
      op->imaging = (s.imagingWord & kGLImagingActiveMask) != 0;
      return;
    default:
      return;
  }
}

// Whether a memory image drawn into the framebuffer must first become RGBA:
// the colour draw stages read four floats per pixel.
bool drawsExpandedColour(const GLPixelOp* op, uint32_t format) {
  if (op->sourceKind != kGLPixelKindMemory || op->destKind != kGLPixelKindFramebuffer) return false;
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RGB: case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_INTENSITY: case GL_BGR: case GL_BGRA:
    case GL_RG:
      return true;
    default:
      return false;
  }
}

bool clampRule(const GLPixelPipeline* pipe, const GLPixelOp* op, bool depthTransfer) {
  const uint32_t format = pipe->destFormat;
  if (!pipe->clampAllowed || format == GL_STENCIL_INDEX || format == GL_DEPTH_STENCIL ||
      __glIsIntegerPixelFormat(format))
    return false;
  if (format == GL_DEPTH_COMPONENT) {
    if (!depthTransfer && op->unpackConvert) return false;
  } else if (!op->colorTransfer && !op->imaging && op->unpackConvert) {
    return false;
  }
  if (__glIsFloatPixelType(pipe->destType) && (op->operation == 4 || op->operation == 5))
    return false;
  return op->destKind != kGLPixelKindFramebuffer;
}

// Channels of a base format against its storage format; a side without a
// base format (0) stores what it is given.
bool fewerChannels(uint32_t base, uint32_t format) {
  return base != 0 &&
         __glPixelChannelCount(base, GL_UNSIGNED_BYTE) < __glPixelChannelCount(format, GL_UNSIGNED_BYTE);
}

void computeFlags(GLContext* gc, GLPixelPipeline* pipe, GLPixelOp* op) {
  if (op->destKind == kGLPixelKindFramebuffer) {
    const float z = pipe->zoomX;
    op->zoomWithinOne = z >= -1.0f && z <= 1.0f;
    op->zoomAtLeastOne = z <= -1.0f || z >= 1.0f;
    op->zoomShrink = z > -1.0f && z < 1.0f && pipe->sourceType != GL_BITMAP;
  } else {
    op->zoomWithinOne = 1;
    op->zoomAtLeastOne = 1;
    op->zoomShrink = 0;
  }

  op->sourceSwap = pipe->sourceSwapBytes && pipe->source.elementSize > 1;
  op->destSwap = pipe->destSwapBytes && pipe->dest.elementSize >= 2;
  op->sourceMisaligned = misaligned(pipe->sourceType, pipe->sourceAddress, pipe->sourceAlignment);
  op->destMisaligned = misaligned(pipe->destType, pipe->destAddress, pipe->destAlignment);
  op->sourceInteger = __glIsIntegerPixelFormat(pipe->sourceFormat);
  op->destInteger = __glIsIntegerPixelFormat(pipe->destFormat);

  const bool bitmapDest = op->operation != 5 && pipe->destType == GL_BITMAP;
  op->unpackConvert = pipe->sourceType != GL_FLOAT && !pipe->unnormalisedValues && !bitmapDest;
  op->packConvert = pipe->destType != GL_FLOAT && !pipe->unnormalisedValues && !bitmapDest;

  op->colorTransfer = op->indexTransfer = op->imaging = 0;
  bool depthTransfer = false;
  if (pipe->applyTransfer) {
    const GLPixelTransferSummary& s = gc->pixel.transferSummary;
    setTransferFlags(s, pipe->sourceFormat, op);
    depthTransfer = s.depthTransfer != 0;
  }

  // The transfer and the imaging stages work on RGBA pixels, so either
  // brings the source into RGBA and the destination back from it.
  const bool transfer = op->colorTransfer || op->indexTransfer || op->imaging;
  const uint32_t sf = pipe->sourceFormat, df = pipe->destFormat;
  bool reformat;
  if (op->operation == 5)
    reformat = transfer || !(sf == df || (sf == GL_LUMINANCE && df == GL_RED) ||
                             (sf == GL_RED && df == GL_LUMINANCE));
  else
    reformat = transfer || sf != df || drawsExpandedColour(op, sf);
  op->sourceReformat = op->destReformat = reformat;

  op->clamp = clampRule(pipe, op, depthTransfer);
  op->fewerBaseComponents = op->operation == 5 && fewerChannels(pipe->destBaseFormat, df);
  op->fewerReadbackComponents =
      op->operation == 5 && pipe->readback && fewerChannels(pipe->sourceBaseFormat, sf);
  pipe->filterInUse = nullptr;
}

// Swaps after a fast path's stages; the swap-bytes fields are then cleared
// so that nothing after the builder swaps again.
void appendTrailingSwaps(GLPixelPipeline* pipe, const GLPixelOp* op) {
  if (op->sourceSwap) {
    __glPixelAppendStage(pipe, pipe->source.elementSize == 2 ? __glSpanSwap2 : __glSpanSwap4);
    pipe->sourceSwapBytes = 0;
  }
  if (op->destSwap) {
    __glPixelAppendStage(pipe, pipe->dest.elementSize == 2   ? __glSpanSwap2Dest
                               : pipe->dest.elementSize == 4 ? __glSpanSwap4Dest
                                                             : nullptr);
    pipe->destSwapBytes = 0;
  }
}

}  // namespace

void __glPixelBuildStages(GLContext* gc, GLPixelPipeline* pipe, GLPixelOp* op) {
  // Row grouping: a block-compressed side works in rows of four.
  pipe->sourceRowsPerPass = 1;
  pipe->destRowsPerPass = 1;
  pipe->spanPixels = pipe->width;
  if (op->operation == 4 || op->operation == 5) {
    const int64_t blockSpan = int64_t(pipe->width) * 4;
    const int32_t span = blockSpan > INT32_MAX ? INT32_MAX : int32_t(blockSpan);
    if (__glIsBlockPixelType(pipe->destType)) {
      pipe->sourceRowsPerPass = 4;
      pipe->spanPixels = span;
    }
    if (__glIsBlockPixelType(pipe->sourceType)) {
      pipe->destRowsPerPass = 4;
      pipe->spanPixels = span;
    }
  }

  if (pipe->applyTransfer) __glPixelUpdateTransferSummary(gc);
  computeFlags(gc, pipe, op);

  switch (pixel_fast::tryFastPath(gc, pipe, op)) {
    case pixel_fast::FastPath::Done:
      return;
    case pixel_fast::FastPath::Swaps:
      appendTrailingSwaps(pipe, op);
      return;
    case pixel_fast::FastPath::None:
      break;
  }

  // General path. The base-format stages read RGBA pixels: an image that
  // keeps another format on both sides goes through RGBA for them.
  if (op->fewerBaseComponents && pipe->destFormat != GL_RGBA)
    op->sourceReformat = op->destReformat = 1;

  // The source side.
  const uint32_t rgbaMode = gc->config.rgbMode ? 1 : 0;
  if (op->sourceKind == kGLPixelKindFramebuffer ||
      (op->sourceKind == kGLPixelKindMemory && op->operation == 2))
    __glPixelChooseSourceReader(rgbaMode, pipe, op);
  else if (op->sourceKind == kGLPixelKindMemory)
    __glPixelChooseUnpackStages(pipe, op);

  // The imaging operations, in their fixed order.
  if (op->imaging) {
    __glAddColorTableStage(gc, pipe);
    __glAddConvolutionStages(gc, pipe, op);
    __glAddColorMatrixStages(gc, pipe);
    if (__glAddHistogramMinmaxStages(gc, pipe)) {
      pipe->finalStage = __glStageDiscard;
      return;
    }
  }

  // The destination side.
  if (op->destKind == kGLPixelKindFramebuffer ||
      (op->destKind == kGLPixelKindMemory && op->operation == 1))
    __glPixelChooseFinalStage(pipe, op);
  else if (op->destKind == kGLPixelKindMemory)
    __glPixelChoosePackStages(pipe, op);
}
