// Destination-side stage selection: the stages that turn RGBA pixels into
// the elements of a memory image, and the final stage that turns them into
// fragments.
#include "pixel/pixel_sizes.h"
#include "pixel/stage_select.h"
#include "pixel/stage_tables_dest.h"
#include "span_util.h"

namespace {

bool isSignedClampFormat(uint32_t format) {
  for (uint32_t f : kGLPixelSignedClampFormats)
    if (f == format) return true;
  return false;
}

void applyClampRule(GLPixelPipeline* pipe, const GLPixelOp* op, GLPixelClampRule rule) {
  if (!op->clamp) return;
  if (rule == GLPixelClampRule::B && isSignedClampFormat(pipe->destFormat))
    __glPixelAppendStage(pipe, __glSpanClampDestSigned);
  else if (!op->sourceInteger)
    __glPixelAppendStage(pipe, __glSpanClampDest01);
}

// The extract of the destination format and its clamp.
void appendExtract(GLPixelPipeline* pipe, const GLPixelOp* op) {
  const uint32_t format = pipe->destFormat;
  if (format == GL_DEPTH_COMPONENT) {
    if (pipe->sourceFormat == GL_DEPTH_STENCIL) __glPixelAppendStage(pipe, __glSpanExtract_Depth);
    applyClampRule(pipe, op, GLPixelClampRule::A);
    return;
  }
  const GLPixelExtractRow* row = __glPixelFindRow(kGLPixelExtractStages, format);
  if (!row) {
    applyClampRule(pipe, op, GLPixelClampRule::B);
    return;
  }
  __glPixelAppendStage(pipe, op->operation == 2 ? row->readStage : row->stage);
  applyClampRule(pipe, op, row->clamp);
}

// The normalised pack stage of types whose stage goes by the formats.
GLPixelStage formatBoundNormStage(const GLPixelPipeline* pipe, const GLPixelOp* op) {
  switch (pipe->destType) {
    case GL_UNSIGNED_INT:
      return pipe->destFormat == GL_STENCIL_INDEX ? __glSpanPackTrunc_UIntAlt
                                                  : __glSpanPackNorm_UInt;
    case GL_UNSIGNED_INT_24_8:
      return op->operation != 2 && pipe->sourceFormat == GL_DEPTH_COMPONENT
                 ? __glSpanPackNorm_24_8Depth
                 : __glSpanPackNorm_24_8;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:  // depth alone: the stencil word 0
      return pipe->sourceFormat == GL_DEPTH_STENCIL     ? __glSpanPackDepthStencil_32F_24_8
             : pipe->sourceFormat == GL_DEPTH_COMPONENT ? __glSpanPackDepth_32F_24_8
                                                        : nullptr;
    case kGLType24In32Low:
      return pipe->sourceFormat == GL_DEPTH_STENCIL ? __glSpanPackDepthStencil_X8D24
                                                    : __glSpanPackDepth_X8D24;
    case kGLTypeDepth24Stencil8:  // depth alone: the stencil bits stay 0
      return pipe->sourceFormat == GL_DEPTH_STENCIL ? __glSpanPackDepthStencil_S8D24
                                                    : __glSpanPackDepth_X8D24;
    default:
      return nullptr;
  }
}

void appendTypeStage(GLPixelPipeline* pipe, const GLPixelOp* op) {
  const uint32_t type = pipe->destType;
  // Colour and stencil indices alike are packed one bit per pixel.
  if (type == GL_BITMAP && op->operation != 5) {
    __glPixelAppendStage(pipe, __glSpanPackBitmap);
    return;
  }
  if (!op->packConvert) {
    if (!pipe->unnormalisedValues || type == GL_FLOAT) return;
    if (const GLPixelTypeStageRow* row = __glPixelFindRow(kGLPixelTruncPackStages, type)) {
      __glPixelAppendStage(pipe, row->stage);
      return;
    }
    // Plain values have no truncating stage in the half-float and packed
    // types: they take the type's own conversion, so that what is written
    // has the type's element size rather than the span's floats.
  }
  if (pipe->destFormat == GL_COLOR_INDEX || op->destInteger) {
    const GLPixelIntegerPackRow* row = __glPixelFindRow(kGLPixelIntegerPackStages, type);
    if (!row) return;
    const uint32_t sourceType = pipe->sourceType;
    const bool signedSource =
        sourceType == GL_BYTE || sourceType == GL_SHORT || sourceType == GL_INT;
    __glPixelAppendStage(pipe, signedSource ? row->signedSource : row->unsignedSource);
    if (row->components) pipe->dest.components = row->components;
    return;
  }
  if (GLPixelStage stage = formatBoundNormStage(pipe, op)) {
    __glPixelAppendStage(pipe, stage);
    return;
  }
  if (const GLPixelNormPackRow* row = __glPixelFindRow(kGLPixelNormPackStages, type)) {
    __glPixelAppendStage(pipe, row->stage);
    if (row->components) pipe->dest.components = row->components;
  }
}

}  // namespace

void __glPixelChoosePackStages(GLPixelPipeline* pipe, const GLPixelOp* op) {
  if (op->fewerBaseComponents)
    if (const GLPixelBaseRow* row = __glPixelFindRow(kGLPixelBaseStages, pipe->destBaseFormat))
      __glPixelAppendStage(pipe, op->destInteger ? row->integer : row->normalised);

  if (op->destReformat)
    appendExtract(pipe, op);
  else
    applyClampRule(pipe, op, GLPixelClampRule::B);

  appendTypeStage(pipe, op);

  if (op->destSwap)
    __glPixelAppendStage(pipe, pipe->dest.elementSize == 2   ? __glSpanSwap2Dest
                               : pipe->dest.elementSize == 4 ? __glSpanSwap4Dest
                                                             : nullptr);

  if (const GLPixelTypeStageRow* row = __glPixelFindRow(kGLPixelEncodeStages, pipe->destType))
    __glPixelAppendStage(pipe, row->stage);

  // A block source gives the four rows of a pass one after another; a
  // destination whose rows do not lie so (a row length other than the width,
  // alignment padding, a row worked in pieces) takes them one by one.
  if (pipe->destRowsPerPass == 4 && !__glIsBlockPixelType(pipe->destType) &&
      !pixelstage::fourRowsPacked(pipe, pipe->dest))
    __glPixelAppendStage(pipe, __glSpanCopyBlockRowsDest);
}

void __glPixelChooseFinalStage(GLPixelPipeline* pipe, const GLPixelOp* op) {
  if (op->clamp) __glPixelAppendStage(pipe, __glSpanClampDest01);
  if (op->destKind != kGLPixelKindFramebuffer) return;
  if (const GLPixelFinalRow* row = __glPixelFindRow(kGLPixelFinalStages, pipe->destFormat))
    pipe->finalStage = op->zoomWithinOne ? row->withinOne : row->replicating;
}
