// The colour-matrix step of the stage builder and the arithmetic stages of
// the imaging line: scale and bias after the convolution and after the colour
// matrix, and the colour-matrix product.
#include "pixel/imaging_stages.h"

#include "gl/context.h"
#include "pixel/color_tables.h"
#include "pixel/imaging_steps.h"
#include "pixel/stage_select.h"
#include "pixel/transfer_summary.h"
#include "span_util.h"

namespace {

using pixelstage::load;
using pixelstage::spanCount;
using pixelstage::store;

void scaleBias(const GLPixelPipeline* pipe, const float scale[4], const float bias[4],
               const void* in, void* out) {
  // Widened to size_t before the multiplication, so four components per pixel cannot overflow 32
  // bits.
  const size_t n = size_t(spanCount(pipe)) * 4;
  // i & 3 picks the channel: i = 6 is component 2 of pixel 1 and uses scale[2] and bias[2].
  // Results are not clamped here.
  for (size_t i = 0; i < n; ++i) store(out, i, load<float>(in, i) * scale[i & 3] + bias[i & 3]);
}

// The product of the current colour matrix (column-major: m[4j + i] is row i,
// column j) with each pixel, then, when given, a scale and bias.
void colorMatrix(const GLContext* gc, const GLPixelPipeline* pipe, const float* scale,
                 const float* bias, const void* in, void* out) {
  const GLMatrix* top = gc->matrices.colorStack.top;
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Without a current matrix the identity stands in, so pixels keep their values apart from any
  // scale and bias.
  const float* m = top ? top->matrix.m : kIdentity;
  const int32_t n = spanCount(pipe);
  for (int32_t p = 0; p < n; ++p) {
    // All four inputs are loaded before any result is stored, because every output component
    // depends on all of them.
    float c[4], r[4];
    for (int i = 0; i < 4; ++i) c[i] = load<float>(in, size_t(p) * 4 + i);
    // With an identity matrix except m[12] = 0.5, the pixel (0.2, 0, 0, 1) gets red 0.2 + 0.5 * 1
    // = 0.7.
    for (int i = 0; i < 4; ++i) r[i] = m[i] * c[0] + m[4 + i] * c[1] + m[8 + i] * c[2] + m[12 + i] * c[3];
    // Only scale is tested, so a caller that passes scale must pass bias too.
    if (scale)
      for (int i = 0; i < 4; ++i) r[i] = r[i] * scale[i] + bias[i];
    for (int i = 0; i < 4; ++i) store(out, size_t(p) * 4 + i, r[i]);
  }
}

}  // namespace

void __glStagePostConvolutionScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  // The factors are read from the context on each call, not captured when the stage is added.
  const GLPixelTransferState& t = gc->pixel.transfer;
  scaleBias(pipe, t.postConvolutionScale, t.postConvolutionBias, in, out);
}

void __glStageColorMatrix(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  colorMatrix(gc, pipe, nullptr, nullptr, in, out);
}

void __glStageColorMatrixScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  colorMatrix(gc, pipe, t.postColorMatrixScale, t.postColorMatrixBias, in, out);
}

// Serves the case without a colour matrix, with the same factors as the combined stage.
void __glStagePostColorMatrixScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  scaleBias(pipe, t.postColorMatrixScale, t.postColorMatrixBias, in, out);
}

void __glAddColorMatrixStages(GLContext* gc, GLPixelPipeline* pipe) {
  // The choice of stages rests on this summary word alone, so it must be up to date before the
  // pipeline is built.
  const uint32_t word = gc->pixel.transferSummary.imagingWord;
  const bool matrix = word & kGLImagingColorMatrix;
  // This local hides the scaleBias function within this body.
  const bool scaleBias = word & kGLImagingPostColorMatrixScaleBias;
  // With both bits set, one combined stage does the work in a single pass over the span. With
  // neither, nothing is added here.
  if (matrix && scaleBias)
    __glPixelAppendStage(pipe, __glStageColorMatrixScaleBias);
  else if (matrix)
    __glPixelAppendStage(pipe, __glStageColorMatrix);
  else if (scaleBias)
    __glPixelAppendStage(pipe, __glStagePostColorMatrixScaleBias);
  // Tested separately from the matrix and scale bits, and appended last so that the lookup sees
  // their results. At most two stages are added in all.
  if (word & kGLImagingPostColorMatrixColorTable)
    __glPixelAppendStage(pipe, __glStagePostColorMatrixColorTable);
}
