// The entry points of the pixel operations: each fills the operation
// descriptor, has the stages built and hands the record to the row driver of
// its family. The image store also pads block-row images into temporaries
// and loops over the images of a three-dimensional store.
#include "pixel/pixel_run.h"

#include <cstring>

#include "checked_size.h"
#include "gl/context.h"
#include "gl/error.h"
#include "pixel/stage_builder.h"
#include "pixel/stage_select.h"
#include "pixel/stages_dest.h"

namespace {

void buildStages(GLContext* gc, GLPixelPipeline* pipe, GLPixelOp* op, bool applyTransfer) {
  pipe->stageCount = 0;
  pipe->applyTransfer = applyTransfer ? 1 : 0;
  __glPixelBuildStages(gc, pipe, op);
}

// Whether the built list can run: every stage of the count present, and the
// reader and final stage the family calls. A list that cannot run is not
// started, so nothing is half written.
bool runnable(const GLPixelPipeline* pipe, bool reader, bool finalStage) {
  if (pipe->stageCount < 0 || pipe->stageCount > kGLPixelMaxStages) return false;
  for (int32_t k = 0; k < pipe->stageCount; ++k)
    if (!pipe->stages[k]) return false;
  return (!reader || pipe->sourceReader) && (!finalStage || pipe->finalStage);
}

bool transferApplies(const GLPixelPipeline* pipe) {
  return !__glIsIntegerPixelFormat(pipe->sourceFormat);
}

template <GLPixelRowDriver D0, GLPixelRowDriver D1, GLPixelRowDriver D2, GLPixelRowDriver DN,
          GLPixelRowDriver DC>
GLPixelRowDriver driverFor(const GLPixelPipeline* pipe) {
  if (pipe->filterInUse) return DC;
  switch (pipe->stageCount) {
    case 0: return D0;
    case 1: return D1;
    case 2: return D2;
    default: return DN;
  }
}

// Bytes of `width` pixels of one side's row.
int64_t rowBytes(const GLPixelAddressing& side, uint32_t type, int32_t width) {
  if (type == GL_BITMAP) return (int64_t(width) + 7) / 8;
  if (__glIsBlockPixelType(type)) return (int64_t(width) + 3) / 4 * side.pixelSize;
  return int64_t(width) * side.pixelSize;
}

// Bytes of a temporary of `rows` rows a stride apart, the last row only as
// long as the operation's row; 0 when it does not fit.
int64_t temporaryBytes(int64_t stride, int64_t row, int32_t rows) {
  bool ok = true;
  const int64_t bytes = pixel_size::add(pixel_size::mul(stride, rows - 1, ok), row, ok);
  return ok && bytes > 0 && pixel_size::fitsAt(0, bytes) ? bytes : 0;
}

// The temporaries of a block-row store whose height is not a whole number of
// block rows: a padded copy of the source image, whose missing rows repeat
// its last row, and a padded destination image whose real rows are copied
// out afterwards. Their rows are packed, so that rows which overlap in the
// application's image (a row length below the width) stay whole. One of
// each serves every image of the store.
struct StoreTemporaries {
  uint8_t* source = nullptr;
  uint8_t* dest = nullptr;
  int32_t paddedHeight = 0;
};

void freeTemporaries(GLContext* gc, StoreTemporaries& t) {
  if (t.source) gc->imports.free(gc, t.source);
  if (t.dest) gc->imports.free(gc, t.dest);
  t = {};
}

// Allocates what the store needs; false (GL_OUT_OF_MEMORY recorded, nothing
// allocated) when it cannot.
bool allocateTemporaries(GLContext* gc, GLPixelPipeline* pipe, StoreTemporaries& t) {
  const int32_t height = pipe->height;
  if (height <= 0 || height % 4 == 0) return true;
  // Only a side of pixel rows is padded: a block layout holds whole blocks.
  const bool padSource = pipe->sourceRowsPerPass == 4 && !__glIsBlockPixelType(pipe->sourceType);
  const bool padDest = pipe->destRowsPerPass == 4 && !__glIsBlockPixelType(pipe->destType);
  if (!padSource && !padDest) return true;
  t.paddedHeight = (height + 3) / 4 * 4;
  auto allocate = [&](int64_t bytes) -> uint8_t* {
    if (bytes <= 0 || !gc->imports.calloc) return nullptr;
    return static_cast<uint8_t*>(gc->imports.calloc(gc, 1, size_t(bytes)));
  };
  bool ok = true;
  if (padSource) {
    const int64_t row = rowBytes(pipe->source, pipe->sourceType, pipe->width);
    t.source = allocate(temporaryBytes(row, row, t.paddedHeight));
    ok = t.source != nullptr;
  }
  if (ok && padDest) {
    const int64_t row = rowBytes(pipe->dest, pipe->destType, pipe->width);
    t.dest = allocate(temporaryBytes(row, row, t.paddedHeight));
    ok = t.dest != nullptr;
  }
  if (!ok) {
    freeTemporaries(gc, t);
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
  }
  return ok;
}

// Runs one image of a store through its temporaries: the image's rows are
// copied into the padded source, the driver runs on the padded height with
// the temporaries' packed rows, and the real rows of the padded destination
// go to the image, in order.
void runPaddedImage(GLContext* gc, GLPixelPipeline* pipe, GLPixelRowDriver driver,
                    const StoreTemporaries& t) {
  uint8_t* const source = pipe->source.row;
  uint8_t* const dest = pipe->dest.row;
  const int64_t sourceStride = pipe->source.rowStride;
  const int64_t destStride = pipe->dest.rowStride;
  const int32_t height = pipe->height;
  if (t.source) {
    const int64_t bytes = rowBytes(pipe->source, pipe->sourceType, pipe->width);
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(t.source + r * bytes, source + r * sourceStride, size_t(bytes));
    for (int32_t r = height; r < t.paddedHeight; ++r)
      std::memcpy(t.source + r * bytes, t.source + (height - 1) * bytes, size_t(bytes));
    pipe->source.row = t.source;
    pipe->source.rowStride = bytes;
  }
  if (t.dest) {
    pipe->dest.row = t.dest;
    pipe->dest.rowStride = rowBytes(pipe->dest, pipe->destType, pipe->width);
  }
  pipe->height = t.paddedHeight;
  driver(gc, pipe);
  pipe->height = height;
  pipe->source.rowStride = sourceStride;
  pipe->dest.rowStride = destStride;
  if (t.dest) {
    const int64_t bytes = rowBytes(pipe->dest, pipe->destType, pipe->width);
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(dest + r * destStride, t.dest + r * bytes, size_t(bytes));
  }
  pipe->source.row = source;
  pipe->dest.row = dest;
}

}  // namespace

void __glPixelRunImages(GLContext* gc, GLPixelPipeline* pipe, GLPixelRowDriver driver) {
  const int32_t depth = pipe->depth < 1 ? 1 : pipe->depth;
  uint8_t* source = pipe->source.row;
  uint8_t* dest = pipe->dest.row;
  for (int32_t k = 0; k < depth; ++k) {
    if (k > 0) {
      if (source) source += pipe->source.imageStride;
      if (dest) dest += pipe->dest.imageStride;
    }
    pipe->source.row = source;
    pipe->dest.row = dest;
    driver(gc, pipe);
  }
}

void __glPixelRunTexImage(GLContext* gc, GLPixelPipeline* pipe, int32_t applyTransfer) {
  GLPixelOp op{};
  op.sourceKind = kGLPixelKindMemory;
  op.destKind = kGLPixelKindMemory;
  op.operation = 5;
  buildStages(gc, pipe, &op, applyTransfer != 0);
  if (!pipe->filterInUse && pipe->stageCount == 0) __glPixelAppendStage(pipe, __glSpanCopy);
  if (!runnable(pipe, false, false)) return;
  const GLPixelRowDriver driver =
      driverFor<__glPixelStoreRows1, __glPixelStoreRows1, __glPixelStoreRows2,
                __glPixelStoreRowsN, __glPixelStoreRowsConvolve>(pipe);
  StoreTemporaries t;
  if (!allocateTemporaries(gc, pipe, t)) return;
  if (!t.source && !t.dest) {
    if (pipe->depth > 1)
      __glPixelRunImages(gc, pipe, driver);
    else
      driver(gc, pipe);
    return;
  }
  // Each image is padded on its own, starting one image stride after the
  // previous one whatever the driver did to the rows.
  const int32_t depth = pipe->depth < 1 ? 1 : pipe->depth;
  uint8_t* const source = pipe->source.row;
  uint8_t* const dest = pipe->dest.row;
  for (int32_t k = 0; k < depth; ++k) {
    pipe->source.row = source + k * pipe->source.imageStride;
    pipe->dest.row = dest + k * pipe->dest.imageStride;
    runPaddedImage(gc, pipe, driver, t);
  }
  freeTemporaries(gc, t);
}

void __glPixelRunCopyTexImage(GLContext* gc, GLPixelPipeline* pipe) {
  __glPixelRunCopyImage(gc, pipe, transferApplies(pipe));
}

void __glPixelRunCopyImage(GLContext* gc, GLPixelPipeline* pipe, int32_t applyTransfer) {
  GLPixelOp op{};
  op.sourceKind = kGLPixelKindFramebuffer;
  op.destKind = kGLPixelKindMemory;
  op.operation = 4;
  buildStages(gc, pipe, &op, applyTransfer != 0);
  const GLPixelRowDriver driver =
      driverFor<__glPixelReadRows0, __glPixelReadRows1, __glPixelReadRows2, __glPixelReadRowsN,
                __glPixelReadRowsConvolve>(pipe);
  if (!runnable(pipe, true, false)) return;
  const SwRasterState& sw = gc->swRaster;
  if (sw.mapBuffer) sw.mapBuffer(gc, pipe->destFormat, 1);
  driver(gc, pipe);
  if (sw.unmapBuffer) sw.unmapBuffer(gc);
}

void __glPixelRunDrawPixels(GLContext* gc, GLPixelPipeline* pipe, uint32_t destKind) {
  GLPixelOp op{};
  op.sourceKind = kGLPixelKindMemory;
  op.destKind = destKind;
  op.operation = 1;
  pipe->dimensionality = 2;  // a framebuffer rectangle: the 2D filter applies
  buildStages(gc, pipe, &op, transferApplies(pipe));
  if (!runnable(pipe, false, true)) return;
  driverFor<__glPixelDrawRows0, __glPixelDrawRows1, __glPixelDrawRows2, __glPixelDrawRowsN,
            __glPixelDrawRowsConvolve>(pipe)(gc, pipe);
}

void __glPixelRunReadPixels(GLContext* gc, GLPixelPipeline* pipe, uint32_t sourceKind) {
  GLPixelOp op{};
  op.sourceKind = sourceKind;
  op.destKind = kGLPixelKindMemory;
  op.operation = 2;
  pipe->dimensionality = 2;  // a framebuffer rectangle: the 2D filter applies
  buildStages(gc, pipe, &op, transferApplies(pipe));
  if (!runnable(pipe, true, false)) return;
  driverFor<__glPixelReadRows0, __glPixelReadRows1, __glPixelReadRows2, __glPixelReadRowsN,
            __glPixelReadRowsConvolve>(pipe)(gc, pipe);
}

void __glPixelRunCopyPixels(GLContext* gc, GLPixelPipeline* pipe) {
  GLPixelOp op{};
  op.sourceKind = kGLPixelKindFramebuffer;
  op.destKind = kGLPixelKindFramebuffer;
  op.operation = 3;
  pipe->dimensionality = 2;  // a framebuffer rectangle: the 2D filter applies
  buildStages(gc, pipe, &op, transferApplies(pipe));
  if (!runnable(pipe, true, true)) return;
  driverFor<__glPixelCopyRows0, __glPixelCopyRows1, __glPixelCopyRows2, __glPixelCopyRowsN,
            __glPixelCopyRowsConvolve>(pipe)(gc, pipe);
}
