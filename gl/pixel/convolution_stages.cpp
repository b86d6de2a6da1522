// The convolution stages: the builder step, the row stages with their ring
// of partly summed output rows, and the kernels, one template instantiated
// per filter format, border mode and filter kind.
#include "pixel/convolution_stages.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/context.h"
#include "pixel/color_tables.h"
#include "pixel/imaging_records.h"
#include "pixel/imaging_stages.h"
#include "pixel/imaging_steps.h"
#include "pixel/stage_select.h"
#include "pixel/transfer_summary.h"

namespace {

enum class Format { Alpha, RGB, RGBA, Luminance, LuminanceAlpha, Intensity };
enum class Mode { Reduce, Ignore, Constant, Replicate };

// Per output component R, G, B, A: which weight of a tap it takes, or -1
// when the component is copied from the source pixel instead.
struct FormatWeights {
  int32_t components;
  int32_t weight[4];
};

constexpr FormatWeights weightsOf(Format f) {
  switch (f) {
    case Format::Alpha: return {1, {-1, -1, -1, 0}};
    case Format::RGB: return {3, {0, 1, 2, -1}};
    case Format::RGBA: return {4, {0, 1, 2, 3}};
    case Format::Luminance: return {1, {0, 0, 0, -1}};
    case Format::LuminanceAlpha: return {2, {0, 0, 0, 1}};
    case Format::Intensity: return {1, {0, 0, 0, 0}};
  }
  return {0, {-1, -1, -1, -1}};
}

// The taps of one output pixel over one source row: source pixel x + m
// (GL_REDUCE) or x - floor(fw / 2) + m (the border modes) for tap m, the
// border colour in place of pixels outside the row, or of every pixel of a
// row outside the image, under GL_CONSTANT_BORDER, the edge pixel under
// GL_REPLICATE_BORDER. GL_IGNORE_BORDER sums only windows inside the row.
template <Format F, Mode M>
struct Taps {
  static constexpr FormatWeights W = weightsOf(F);
  const float* source;
  const float* border;
  int32_t width;   // pixels of the source row (output pixels but under GL_REDUCE)
  int32_t fw;
  bool outsideRow;  // the row lies outside the image (GL_CONSTANT_BORDER)

  const float* pixel(int32_t j) const {
    if constexpr (M == Mode::Constant) {
      if (outsideRow || j < 0 || j >= width) return border;
    } else if constexpr (M == Mode::Replicate) {
      j = j < 0 ? 0 : j >= width ? width - 1 : j;
    }
    return source + size_t(j) * 4;
  }

  // Sums the taps of output pixel x weighted by the row `weights`.
  void sum(int32_t x, const float* weights, float out[4]) const {
    const int32_t first = M == Mode::Reduce ? x : x - fw / 2;
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    for (int32_t m = 0; m < fw; ++m) {
      const float* p = pixel(first + m);
      const float* w = weights + size_t(m) * W.components;
      for (int c = 0; c < 4; ++c)
        if (W.weight[c] >= 0) out[c] += p[c] * w[W.weight[c]];
    }
  }

  // Whether the window of output pixel x lies inside the row.
  bool fits(int32_t x) const { return x - fw / 2 >= 0 && x - fw / 2 + fw <= width; }
};

// What source row y does to the output row of filter row k under
// GL_IGNORE_BORDER: output row o = y - k + floor(fh / 2) is convolved when
// its whole window lies inside the image, which is when
// y + fh - height <= k <= y; every pixel whose window does not fit takes the
// source pixel (x, o), set when the source row o itself comes by (k is then
// floor(fh / 2)).
struct IgnoreStep {
  bool pass;    // sum the pixels whose window fits horizontally
  bool setRest; // set the other pixels of the row to the source pixels
  bool setAll;  // set the whole row to the source row
};

IgnoreStep ignoreStep(int32_t y, int32_t k, int32_t fh, int32_t height) {
  const int32_t hh = fh / 2;
  const bool rowFits = k <= y && k >= y + fh - height;
  return {rowFits, rowFits && k == hh, !rowFits && k == hh};
}

void copyPixel(float* to, const float* from) { std::memcpy(to, from, 16); }

template <Format F, Mode M>
void convolveRows(GLContext*, int32_t y, const GLConvolutionFilter* f, int32_t first, int32_t last,
                  int32_t width, int32_t height, const float* source, int32_t base,
                  float* const* ring) {
  using T = Taps<F, M>;
  const int32_t fw = f->width, fh = f->height;
  const bool outside = y < 0 || y >= height;
  if (M == Mode::Ignore && outside) return;  // rows outside the image add nothing
  const T taps{source, f->borderColor, width, fw, outside};
  for (int32_t k = first; k <= last; ++k) {
    float* row = ring[(base + k) % fh];
    const float* weights = f->image + size_t(k) * fw * T::W.components;
    IgnoreStep step{true, false, false};
    if constexpr (M == Mode::Ignore) step = ignoreStep(y, k, fh, height);
    for (int32_t x = 0; x < width; ++x) {
      float* o = row + size_t(x) * 4;
      const float* s = source + size_t(x) * 4;
      if constexpr (M == Mode::Ignore) {
        const bool sums = step.pass && taps.fits(x);
        if (!sums) {
          if (step.setAll || step.setRest) copyPixel(o, s);
          continue;
        }
      }
      float sum[4];
      taps.sum(x, weights, sum);
      for (int c = 0; c < 4; ++c) o[c] = T::W.weight[c] >= 0 ? o[c] + sum[c] : s[c];
    }
  }
}

// Separable filters: the row sum of each output pixel under the row filter,
// then each filter row k adds column weight k times it into its ring row.
template <Format F, Mode M>
void convolveSeparableRows(GLContext*, int32_t y, const GLConvolutionFilter* f, int32_t first,
                           int32_t last, int32_t width, int32_t height, const float* source,
                           int32_t base, float* const* ring) {
  using T = Taps<F, M>;
  const int32_t fw = f->width, fh = f->height;
  const bool outside = y < 0 || y >= height;
  if (M == Mode::Ignore && outside) return;
  const T taps{source, f->borderColor, width, fw, outside};
  const float* rowWeights = f->image;
  const float* columnWeights = f->image + size_t(fw) * T::W.components;
  for (int32_t x = 0; x < width; ++x) {
    const float* s = source + size_t(x) * 4;
    const bool fitsRow = M != Mode::Ignore || taps.fits(x);
    float sum[4] = {};
    if (fitsRow) taps.sum(x, rowWeights, sum);
    for (int32_t k = first; k <= last; ++k) {
      float* o = ring[(base + k) % fh] + size_t(x) * 4;
      if constexpr (M == Mode::Ignore) {
        const IgnoreStep step = ignoreStep(y, k, fh, height);
        if (!(step.pass && fitsRow)) {
          if (step.setAll || step.setRest) copyPixel(o, s);
          continue;
        }
      }
      const float* w = columnWeights + size_t(k) * T::W.components;
      for (int c = 0; c < 4; ++c)
        o[c] = T::W.weight[c] >= 0 ? o[c] + w[T::W.weight[c]] * sum[c] : s[c];
    }
  }
}

struct KernelPair {
  GLPixelKernel general, separable;
};

// Indexed by format, then mode, in the order of the enums.
constexpr uint32_t kFormats[] = {GL_ALPHA,     GL_RGB,          GL_RGBA,
                                 GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY};
constexpr uint32_t kModes[] = {GL_REDUCE, GL_IGNORE_BORDER_HP, GL_CONSTANT_BORDER,
                               GL_REPLICATE_BORDER};

}  // namespace

#define QM_KERNEL_PARAMS                                                                   \
  GLContext *gc, int32_t y, const GLConvolutionFilter *f, int32_t first, int32_t last,     \
      int32_t width, int32_t height, const float *source, int32_t base, float *const *ring
#define QM_KERNEL_ARGS gc, y, f, first, last, width, height, source, base, ring
#define QM_KERNELS(F, M)                                                    \
  void __glConvolveRows_##F##_##M(QM_KERNEL_PARAMS) {                      \
    convolveRows<Format::F, Mode::M>(QM_KERNEL_ARGS);                      \
  }                                                                         \
  void __glConvolveSeparableRows_##F##_##M(QM_KERNEL_PARAMS) {             \
    convolveSeparableRows<Format::F, Mode::M>(QM_KERNEL_ARGS);             \
  }
#define QM_KERNELS_OF_FORMAT(F) \
  QM_KERNELS(F, Reduce) QM_KERNELS(F, Ignore) QM_KERNELS(F, Constant) QM_KERNELS(F, Replicate)

QM_KERNELS_OF_FORMAT(Alpha)
QM_KERNELS_OF_FORMAT(RGB)
QM_KERNELS_OF_FORMAT(RGBA)
QM_KERNELS_OF_FORMAT(Luminance)
QM_KERNELS_OF_FORMAT(LuminanceAlpha)
QM_KERNELS_OF_FORMAT(Intensity)

#define QM_KERNEL_ROW(F)                                                              \
  {{__glConvolveRows_##F##_Reduce, __glConvolveSeparableRows_##F##_Reduce},           \
   {__glConvolveRows_##F##_Ignore, __glConvolveSeparableRows_##F##_Ignore},           \
   {__glConvolveRows_##F##_Constant, __glConvolveSeparableRows_##F##_Constant},       \
   {__glConvolveRows_##F##_Replicate, __glConvolveSeparableRows_##F##_Replicate}}

namespace {
constexpr KernelPair kKernels[6][4] = {QM_KERNEL_ROW(Alpha),     QM_KERNEL_ROW(RGB),
                                       QM_KERNEL_ROW(RGBA),      QM_KERNEL_ROW(Luminance),
                                       QM_KERNEL_ROW(LuminanceAlpha), QM_KERNEL_ROW(Intensity)};
}  // namespace

#undef QM_KERNEL_ROW
#undef QM_KERNELS_OF_FORMAT
#undef QM_KERNELS
#undef QM_KERNEL_ARGS
#undef QM_KERNEL_PARAMS

GLPixelKernel __glConvolutionKernel(uint32_t filterFormat, uint32_t borderMode, bool separable) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j)
      if (kFormats[i] == filterFormat && kModes[j] == borderMode)
        return separable ? kKernels[i][j].separable : kKernels[i][j].general;
  return nullptr;
}

// ---- row stages ----

namespace {

void clearRow(float* row, int32_t pixels) {
  if (pixels > 0) std::memset(row, 0, size_t(pixels) * 16);
}

// (-y) mod n for y >= 0.
int32_t negMod(int32_t y, int32_t n) { return (n - y % n) % n; }

bool ready(const GLPixelPipeline* pipe) {
  const GLConvolutionFilter* f = pipe->filterInUse;
  return f && f->width > 0 && f->height > 0 && f->image && pipe->kernel;
}

bool ringReady(const GLPixelPipeline* pipe) { return ready(pipe) && pipe->accumulationRing; }

// Every row of the image convolved as an image of one row, output into the
// destination span.
void convolve1D(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out, bool reduce) {
  if (!ready(pipe)) return;
  const GLConvolutionFilter* f = pipe->filterInUse;
  const int32_t width = pipe->width;
  int32_t w = reduce ? width - f->width + 1 : width;
  if (w < 0) w = 0;
  const int32_t rows = pipe->sourceRowsPerPass < 1 ? 1 : pipe->sourceRowsPerPass;
  const float* source = static_cast<const float*>(in);
  float* dest = static_cast<float*>(out);
  for (int32_t r = 0; r < rows; ++r) {
    clearRow(dest, w);
    float* const ring[1] = {dest};
    pipe->kernel(gc, 0, f, 0, 0, w, 1, source, 0, ring);
    source += size_t(width) * 4;
    dest += size_t(width) * 4;
  }
  pipe->width = pipe->spanPixels = w;
}

// Copies the finished output row out of the ring and clears its buffer.
void emit(GLPixelPipeline* pipe, int32_t index, int32_t w, void* out) {
  float* row = pipe->accumulationRing[index];
  if (w > 0) std::memcpy(out, row, size_t(w) * 16);
  clearRow(row, w);
  pipe->width = pipe->spanPixels = w;
}

}  // namespace

void __glConvolveSpans1D(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  convolve1D(gc, pipe, in, out, false);
}

void __glConvolveSpans1DReduce(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  convolve1D(gc, pipe, in, out, true);
}

// Output row o is the sum over k of source row o + k under filter row k: it
// is finished, and emitted, once source row o + fh - 1 is added.
void __glConvolveSpans2DReduce(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  if (!ringReady(pipe)) return;
  const GLConvolutionFilter* f = pipe->filterInUse;
  const int32_t fh = f->height, y = pipe->currentRow, height = pipe->height;
  const int32_t base = negMod(y, fh);
  int32_t w = pipe->width - f->width + 1;
  if (w < 0) w = 0;
  float* const* ring = pipe->accumulationRing;
  const float* source = static_cast<const float*>(in);
  if (y < height) {
    if (y < fh) clearRow(ring[base], w);
    pipe->kernel(gc, y, f, 0, y < fh - 1 ? y : fh - 1, w, height, source, base, ring);
  }
  if (y < fh - 1) return;
  emit(pipe, (fh - 1 + base) % fh, w, out);
}

// Output row o is the sum over k of source row o + k - floor(fh / 2) under
// filter row k, with the rows beyond the image's edges taken as the border
// mode says: the kernels are called for them with the edge row's data.
void __glConvolveSpans2DBorder(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  if (!ringReady(pipe)) return;
  const GLConvolutionFilter* f = pipe->filterInUse;
  const int32_t fh = f->height, y = pipe->currentRow, height = pipe->height;
  const int32_t half = fh / 2, lead = (fh + 1) / 2 - 1;
  const int32_t width = pipe->width;
  const int32_t base = negMod(y, fh);
  float* const* ring = pipe->accumulationRing;
  const float* source = static_cast<const float*>(in);
  const GLPixelKernel kernel = pipe->kernel;
  if (y == 0) {
    for (int32_t k = 0; k < fh; ++k) clearRow(ring[k], width);
    // The rows above the image, then row 0 itself.
    for (int32_t k = 0; k <= half; ++k) kernel(gc, k - half, f, 0, k, width, height, source, half - k, ring);
  } else if (y < height) {
    kernel(gc, y, f, 0, y < lead ? y + half : fh - 1, width, height, source, base, ring);
  }
  if (y == height - 1) {
    // The rows below the image, each into the output rows 0 .. height - 1
    // whose window reaches it (also when the image is shorter than the
    // filter and its last row is still a lead row).
    for (int32_t k = 1; k <= half; ++k) {
      const int32_t v = y + k;
      const int32_t first = v + half - (height - 1) > 0 ? v + half - (height - 1) : 0;
      const int32_t last = v + half < fh - 1 ? v + half : fh - 1;
      if (first <= last) kernel(gc, v, f, first, last, width, height, source, negMod(v, fh), ring);
    }
  }
  if (y < lead) return;
  emit(pipe, (fh - 1 + base) % fh, width, out);
}

// ---- the builder step ----

void __glAddConvolutionStages(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp*) {
  const GLPixelTransferSummary& s = gc->pixel.transferSummary;
  const GLConvolutionFilter* f;
  switch (pipe->dimensionality) {
    case 1: f = s.filter1D; break;
    case 2:
    case 3: f = s.filter2D; break;
    default: return;
  }
  pipe->filterInUse = nullptr;
  if (f && f->width > 0 && f->height > 0 && f->image) {
    const GLPixelKernel kernel =
        __glConvolutionKernel(f->filterFormat, f->borderMode, f->target == GL_SEPARABLE_2D);
    if (!kernel) return;
    const bool reduce = f->borderMode == GL_REDUCE;
    const int32_t fh = f->height;
    GLPixelStage stage;
    int32_t lead = 0, trailing = 0;
    if (f->target == GL_CONVOLUTION_1D) {
      stage = reduce ? __glConvolveSpans1DReduce : __glConvolveSpans1D;
    } else if (reduce) {
      stage = __glConvolveSpans2DReduce;
      lead = fh - 1;
    } else {
      stage = __glConvolveSpans2DBorder;
      lead = trailing = (fh + 1) / 2 - 1;
    }
    if (pipe->stageCount >= kGLPixelMaxStages) return;
    pipe->filterInUse = f;
    pipe->kernel = kernel;
    pipe->leadRows = lead;
    pipe->trailingRows = trailing;
    pipe->convolutionStage = pipe->stageCount;
    __glPixelAppendStage(pipe, stage);
    if (s.imagingWord & kGLImagingPostConvolutionScaleBias)
      __glPixelAppendStage(pipe, __glStagePostConvolutionScaleBias);
  }
  if (s.imagingWord & kGLImagingPostConvolutionColorTable)
    __glPixelAppendStage(pipe, __glStagePostConvolutionColorTable);
}
