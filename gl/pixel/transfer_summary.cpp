// The pixel-transfer summary: the transfer flags, the values of absent
// components and the imaging word, refreshed before each operation that
// applies the transfer.
#include "gl/context.h"
#include "pixel/color_tables.h"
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

// The imaging operations whose state the context holds. The convolution,
// the post-convolution and post-colour-matrix tables and the histogram are
// not built yet: their bits and the filters in use stay clear.
uint32_t imagingWord(const GLContext* gc) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  uint32_t word = 0;
  if (gc->state.enables.colorTable && __glColorTableUsable(&gc->pixel.imaging.colorTables[0]))
    word |= kGLImagingColorTable;
  if (__glIsScaleBiasActive(t.postConvolutionScale, t.postConvolutionBias))
    word |= kGLImagingPostConvolutionScaleBias;
  const GLMatrix* color = gc->matrices.colorStack.top;
  if (color && color->matrix.matrixClass != kGLMatrixIdentity) word |= kGLImagingColorMatrix;
  if (__glIsScaleBiasActive(t.postColorMatrixScale, t.postColorMatrixBias))
    word |= kGLImagingPostColorMatrixScaleBias;
  if (gc->state.enables.histogram && gc->pixel.imaging.histograms[0].width > 0)
    word |= kGLImagingHistogram;
  if (gc->state.enables.minmax) word |= kGLImagingMinmax;
  return word;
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

  s.imagingWord = imagingWord(gc);
  s.filter1D = nullptr;
  s.filter2D = nullptr;
  s.reduce1DWidth = s.reduce2DWidth = s.reduce2DHeight = 0;
}
