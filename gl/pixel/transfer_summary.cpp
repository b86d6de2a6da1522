// The pixel-transfer summary: the transfer flags, the values of absent
// components and the imaging word, refreshed before each operation that
// applies the transfer.
#include "gl/context.h"
#include "pixel/color_tables.h"
#include "pixel/imaging_records.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_builder.h"
#include "transfer_rules.h"

using namespace pixel_transfer;

namespace {

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// A map with no entries (freed, or never built) gives the plain value.
float mapOrValue(const GLPixelMap& m, float v) {
  return m.size > 0 && m.values.color ? missingMapAt(m, v) : clamp01(v);
}

// A filter takes part only once defined: a filter of no width or height (the
// initial one) or without storage convolves nothing, as if its enable were off.
const GLConvolutionFilter* filterIfDefined(const GLConvolutionFilter& f) {
  return f.width > 0 && f.height > 0 && f.image ? &f : nullptr;
}

// The imaging operations in effect and the filters in use.
void imagingState(const GLContext* gc, GLPixelTransferSummary& s) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  const GLEnableState& on = gc->state.enables;
  const GLImagingState& im = gc->pixel.imaging;
  uint32_t word = 0;
  if (on.colorTable && __glColorTableUsable(&im.colorTables[0])) word |= kGLImagingColorTable;
  if (on.postConvolutionColorTable && __glColorTableUsable(&im.colorTables[1]))
    word |= kGLImagingPostConvolutionColorTable;
  if (on.postColorMatrixColorTable && __glColorTableUsable(&im.colorTables[2]))
    word |= kGLImagingPostColorMatrixColorTable;

  s.filter1D = on.convolution1D ? filterIfDefined(im.convolution[kGLConvolution1D]) : nullptr;
  const GLConvolutionFilter* f2 =
      on.convolution2D ? filterIfDefined(im.convolution[kGLConvolution2D]) : nullptr;
  if (!f2 && on.separable2D) f2 = filterIfDefined(im.convolution[kGLSeparable2D]);
  s.filter2D = f2;
  s.reduce1DWidth = s.filter1D ? __glPixelFilterReduction(s.filter1D->width, s.filter1D->borderMode) : 0;
  s.reduce2DWidth = f2 ? __glPixelFilterReduction(f2->width, f2->borderMode) : 0;
  s.reduce2DHeight = f2 ? __glPixelFilterReduction(f2->height, f2->borderMode) : 0;
  if (s.filter1D || s.filter2D) word |= kGLImagingConvolution;

  if (__glIsScaleBiasActive(t.postConvolutionScale, t.postConvolutionBias))
    word |= kGLImagingPostConvolutionScaleBias;
  const GLMatrix* color = gc->matrices.colorStack.top;
  if (color && color->matrix.matrixClass != kGLMatrixIdentity) word |= kGLImagingColorMatrix;
  if (__glIsScaleBiasActive(t.postColorMatrixScale, t.postColorMatrixBias))
    word |= kGLImagingPostColorMatrixScaleBias;
  const GLHistogram& h = im.histograms[0];
  if (on.histogram && h.width > 0 && h.counters) word |= kGLImagingHistogram;
  if (on.minmax) word |= kGLImagingMinmax;
  s.imagingWord = word;
}

}  // namespace

int32_t __glPixelFilterReduction(int32_t size, uint32_t borderMode) {
  return borderMode == GL_REDUCE && size > 0 ? 1 - size : 0;
}

void __glPixelUpdateTransferSummary(GLContext* gc) {
  GLPixelState& ps = gc->pixel;
  const GLPixelTransferState& t = ps.transfer;
  GLPixelTransferSummary& s = ps.transferSummary;

  ps.byteTables.indexTablesValid = 0;
  s.indexTransfer = t.mapStencil || t.indexShift != 0 || t.indexOffset != 0;
  s.depthTransfer = t.depthScale != 1.0f || t.depthBias != 0.0f;

  const float scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
  const float bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
  if (t.mapColor) {
    s.colorTransfer = 1;
    for (int c = 0; c < 3; ++c) s.missing[c] = mapOrValue(ps.maps[kRtoR + c], bias[c]);
    s.missing[3] = mapOrValue(ps.maps[kAtoA], t.alphaScale + t.alphaBias);
  } else if (!__glIsScaleBiasActive(scale, bias)) {
    s.colorTransfer = 0;
    s.missing[0] = s.missing[1] = s.missing[2] = 0.0f;
    s.missing[3] = 1.0f;
  } else {
    s.colorTransfer = 1;
    for (int c = 0; c < 3; ++c) s.missing[c] = clamp01(bias[c]);
    s.missing[3] = clamp01(t.alphaScale + t.alphaBias);
  }
  if (s.colorTransfer) {
    ps.byteTables.colorTablesValid = 0;
    ps.byteTables.colorTablesStale = 1;
  }

  imagingState(gc, s);
}
