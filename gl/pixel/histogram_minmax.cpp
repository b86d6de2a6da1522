// Histogram and minmax: glHistogram, glResetHistogram, glGetHistogram,
// glGetHistogramParameter*, glMinmax, glResetMinmax, glGetMinmax and
// glGetMinmaxParameter*, the counting and measuring stages with their sinks,
// and the builder step that appends them last among the imaging stages.
#include "pixel/histogram_minmax.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "pixel/convolution_filters.h"
#include "pixel/imaging_records.h"
#include "pixel/imaging_steps.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/stage_select.h"
#include "pixel_format_rules.h"

namespace {

namespace rules = pixel_format_rules;

// Extension-table row of GL_ARB_half_float_pixel.
constexpr uint32_t kExtRowHalfFloatPixel = 37;
// Binding point of the pixel pack buffer.
constexpr int kBindingPack = 2;

// Slots in the context's histograms array. The proxy slot records a definition for queries but is
// never given counters, so counting, clearing and reading back work on slot 0 alone.
constexpr int32_t kHistogram = 0, kProxyHistogram = 1;

// ---- records and checks ----

// The base format of an internal format histogram and minmax accept: the
// imaging formats without the intensity group; 0 for any other.
uint32_t acceptedBase(uint32_t internalFormat) {
  // A result of 0 stands for a refused format, so callers can test it as a boolean. Intensity is
  // folded into that refusal here because neither the channel sets nor the stage table below has
  // an entry for it.
  const uint32_t base = __glImagingBaseFormat(internalFormat);
  return base == GL_INTENSITY ? 0 : base;
}

// Records the GL error itself, so a caller that gets false just returns and must not set another.
bool checkImagingFormatType(GLContext* gc, uint32_t format, uint32_t type) {
  const uint32_t error = __glCheckImagingFormatType(gc, format, type);
  if (error) __glSetErrorOn(gc, error);
  return error == 0;
}

// Derives the component sizes that queries report. Counters are 32 bits wide, so a component that
// the base format has reads 32 and the others 0: GL_LUMINANCE_ALPHA gives luminance 32, alpha 32
// and red, green and blue 0. A base of 0 zeroes all five.
void setSizes(GLHistogram& h, uint32_t base) {
  const int32_t size = base ? 32 : 0;
  const bool rgb = base == GL_RGB || base == GL_RGBA;
  h.redSize = h.greenSize = h.blueSize = rgb ? size : 0;
  h.alphaSize = base == GL_ALPHA || base == GL_RGBA || base == GL_LUMINANCE_ALPHA ? size : 0;
  h.luminanceSize = base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA ? size : 0;
}

// Reads the width and the sink flag out of the record, so it must run after the new definition has
// been stored there.
void notifyHistogram(GLContext* gc, uint32_t target, const GLHistogram& h, uint32_t internalFormat) {
  __glDeviceCall<kDevHistogramChanged>(gc, target, h.width, internalFormat, uint32_t(h.sink));
}

// The histogram definition after the argument checks.
void defineHistogram(GLContext* gc, uint32_t target, int32_t width, uint32_t internalFormat,
                     uint8_t sink) {
  const bool proxy = target == GL_PROXY_HISTOGRAM;
  GLHistogram& h = gc->pixel.imaging.histograms[proxy ? kProxyHistogram : kHistogram];
  const uint32_t base = acceptedBase(internalFormat);
  // Worked out in 64 bits, since a large width can pass 32: four components at width 2^30 come to
  // 2^34 bytes. An ordinary RGBA histogram of width 256 needs 4 * 256 * 4 = 4096.
  const int64_t bytes = int64_t(__glImagingComponents(base)) * width * 4;
  // A proxy that asks for too much gets its answer through the zeros left in width, format and
  // sizes, with no error raised. The test precedes the allocation, so an oversized request never
  // reaches malloc.
  if (bytes > kGLHistogramMaxBytes) {
    h.width = 0;
    h.baseFormat = h.internalFormat = h.counterFormat = 0;
    h.counterType = 0;
    setSizes(h, 0);
    if (!proxy) __glSetErrorOn(gc, GL_TABLE_TOO_LARGE);
    return;
  }
  if (!proxy) {
    // The new counters are in hand before the old ones go: a failed
    // allocation leaves the histogram as it was, counters and sizes alike.
    uint32_t* counters = nullptr;
    if (bytes > 0) {
      counters = static_cast<uint32_t*>(gc->imports.malloc(gc, size_t(bytes)));
      if (!counters) {
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
        return;
      }
    }
    if (h.counters) gc->imports.free(gc, h.counters);
    h.counters = counters;
  }
  // From here the proxy and the real histogram are recorded alike, which lets the parameter query
  // serve both from the same fields.
  h.width = width;
  h.internalFormat = internalFormat;
  h.baseFormat = h.counterFormat = base;
  h.counterType = GL_UNSIGNED_INT;
  setSizes(h, base);
  h.sink = sink;
  h.byteSize = int32_t(bytes);
  // A proxy has nothing behind it to clear or announce, and a width of 0 leaves the counters
  // pointer null.
  if (proxy || width == 0) return;
  // The block from malloc holds arbitrary contents, so it must be zeroed before anything is
  // counted. The clear takes its length from width and counterFormat, which is why it follows the
  // assignments above.
  __glClearHistogramCounts(&h);
  notifyHistogram(gc, target, h, internalFormat);
  __glMarkPixelDirty(gc, kGLDirtyHistogram);
}

bool packBufferBound(const GLContext* gc) {
  return gc->objects.bufferBindings[kBindingPack].name != 0;
}

// Moves width x 1 pixels of an internal image to the client under the pack
// state, without clamping and without the transfer operations.
void readBack(GLContext* gc, int32_t width, uint32_t sourceFormat, uint32_t sourceType,
              const void* source, uint32_t format, uint32_t type, void* values,
              bool unnormalised) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe) return;
  // The context's one pipeline object is reused for read-backs, so state left by an earlier
  // transfer is dropped before the source and destination are described. If either setup fails,
  // nothing is run and the client's memory is not written from here.
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupInternalSource(gc, pipe, width, 1, 1, sourceFormat, sourceType, source) ||
      !__glPixelSetupClientDest(gc, pipe, format, type, values))
    return;
  // These switches are set after both setups and before the run. Counts and extremes may lie
  // outside 0 to 1 and are results already, so they must be neither clamped nor sent through
  // scale, bias or tables again.
  pipe->clampAllowed = 0;
  pipe->applyTransfer = 0;
  pipe->unnormalisedValues = unnormalised ? 1 : 0;
  __glPixelRunTexImage(gc, pipe, 0);
}

// Whether a read-back has somewhere to go. With a pack buffer bound the
// pointer is an offset into it, which this read-back cannot address.
bool readBackTarget(GLContext* gc, const void* values) {
  // The buffer test comes before the null test because offset 0 into a bound buffer looks like a
  // null pointer. With no buffer bound, a null pointer makes the query do nothing and raises no
  // error.
  if (packBufferBound(gc)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  return values != nullptr;
}

// ---- stages ----

// The RGBA components a base format counts or measures, in slot order.
struct Channels {
  int32_t count;
  int32_t channel[4];
};
constexpr Channels kAlpha{1, {3}};
// Luminance is taken from the red component, as pixels travel through the stages as RGBA.
constexpr Channels kLuminance{1, {0}};
constexpr Channels kLuminanceAlpha{2, {0, 3}};
constexpr Channels kRGB{3, {0, 1, 2}};
constexpr Channels kRGBA{4, {0, 1, 2, 3}};

// The bin of a component value: value x (width - 1) + 0.5 truncated, clamped
// to the bins. NaN counts as below the first bin, anything at or beyond the
// last bin (infinity included) in the last.
int32_t binOf(float value, int32_t width) {
  // With width 4, a value of 0.5 gives 0.5 * 3 + 0.5 = 2.0 and so bin 2, while 1.0 gives 3.5 and
  // bin 3. With width 1 every value lands in bin 0.
  const float f = value * float(width - 1) + 0.5f;
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // takes this exit. Both range tests must precede the cast, because converting a float that does
  // not fit an int32_t is undefined.
  if (!(f >= 1.0f)) return 0;
  if (f >= float(width)) return width - 1;
  return int32_t(f);
}

// Hands the span on unchanged for the next stage. Nothing is copied when the stage works in place
// or has no output; memmove is used because it tolerates overlapping buffers. A pixel is four
// floats, 16 bytes.
void passOn(const GLPixelPipeline* pipe, const void* in, void* out) {
  if (out && in != out && pipe->spanPixels > 0)
    std::memmove(out, in, size_t(pipe->spanPixels) * 16);
}

// Counters are interleaved by bin, so slot k of bin b is at b * C.count + k. For luminance-alpha
// with width 4, a pixel of luminance 0.5 and alpha 1.0 raises counters 2 * 2 + 0 = 4 and 3 * 2 + 1
// = 7. C must match the histogram's counterFormat, or the indexes no longer fit the allocated
// block.
template <const Channels& C>
void count(GLContext* gc, const GLPixelPipeline* pipe, const void* in) {
  GLHistogram& h = gc->pixel.imaging.histograms[kHistogram];
  if (!h.counters || h.width <= 0) return;
  const float* p = static_cast<const float*>(in);
  for (int32_t i = 0; i < pipe->spanPixels; ++i, p += 4)
    for (int32_t k = 0; k < C.count; ++k)
      ++h.counters[binOf(p[C.channel[k]], h.width) * C.count + k];
}

// The minima fill the first C.count floats and the maxima the next C.count, so RGB uses 0 to 2 and
// 3 to 5. The read-back relies on this packing.
template <const Channels& C>
void measure(GLContext* gc, const GLPixelPipeline* pipe, const void* in) {
  float* v = gc->pixel.imaging.minmax.values;
  const float* p = static_cast<const float*>(in);
  for (int32_t i = 0; i < pipe->spanPixels; ++i, p += 4)
    for (int32_t k = 0; k < C.count; ++k) {
      const float c = p[C.channel[k]];
      // The two tests are independent, not an else pair, because the first value after a reset has
      // to be able to set both extremes. NaN fails both and leaves them untouched.
      if (c < v[k]) v[k] = c;
      if (c > v[C.count + k]) v[C.count + k] = c;
    }
}

template <const Channels& C>
void histogramStage(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  count<C>(gc, pipe, in);
  passOn(pipe, in, out);
}
// A sink writes no output, so no stage that reads pixels can follow it in the pipeline.
template <const Channels& C>
void histogramSink(GLContext* gc, GLPixelPipeline* pipe, const void* in, void*) {
  count<C>(gc, pipe, in);
}
template <const Channels& C>
void minmaxStage(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  measure<C>(gc, pipe, in);
  passOn(pipe, in, out);
}
template <const Channels& C>
void minmaxSink(GLContext* gc, GLPixelPipeline* pipe, const void* in, void*) {
  measure<C>(gc, pipe, in);
}

// The four stages of one base format.
struct StageSet {
  // Key of the table search; it is compared with the histogram's counterFormat or the minmax's
  // valueFormat.
  uint32_t base;
  GLPixelStage histogram, histogramSink, minmax, minmaxSink;
};
constexpr StageSet kStageSets[] = {
    {GL_ALPHA, __glStageHistogram_Alpha, __glStageHistogramSink_Alpha, __glStageMinmax_Alpha,
     __glStageMinmaxSink_Alpha},
    {GL_LUMINANCE, __glStageHistogram_Luminance, __glStageHistogramSink_Luminance,
     __glStageMinmax_Luminance, __glStageMinmaxSink_Luminance},
    {GL_LUMINANCE_ALPHA, __glStageHistogram_LuminanceAlpha, __glStageHistogramSink_LuminanceAlpha,
     __glStageMinmax_LuminanceAlpha, __glStageMinmaxSink_LuminanceAlpha},
    {GL_RGB, __glStageHistogram_RGB, __glStageHistogramSink_RGB, __glStageMinmax_RGB,
     __glStageMinmaxSink_RGB},
    {GL_RGBA, __glStageHistogram_RGBA, __glStageHistogramSink_RGBA, __glStageMinmax_RGBA,
     __glStageMinmaxSink_RGBA},
};

// Returns null for a base without a row, including the 0 of a histogram whose definition was too
// large. The builder then appends no stage.
const StageSet* stagesOf(uint32_t base) {
  for (const StageSet& s : kStageSets)
    if (s.base == base) return &s;
  return nullptr;
}

}  // namespace

// ---- stages ----

#define QM_HISTOGRAM_STAGES(Suffix, Set)                                                      \
  void __glStageHistogram_##Suffix(GLContext* gc, GLPixelPipeline* pipe, const void* in,     \
                                   void* out) {                                               \
    histogramStage<Set>(gc, pipe, in, out);                                                   \
  }                                                                                           \
  void __glStageHistogramSink_##Suffix(GLContext* gc, GLPixelPipeline* pipe, const void* in, \
                                       void* out) {                                           \
    histogramSink<Set>(gc, pipe, in, out);                                                    \
  }                                                                                           \
  void __glStageMinmax_##Suffix(GLContext* gc, GLPixelPipeline* pipe, const void* in,        \
                                void* out) {                                                  \
    minmaxStage<Set>(gc, pipe, in, out);                                                      \
  }                                                                                           \
  void __glStageMinmaxSink_##Suffix(GLContext* gc, GLPixelPipeline* pipe, const void* in,    \
                                    void* out) {                                              \
    minmaxSink<Set>(gc, pipe, in, out);                                                       \
  }

// Each line defines the four externally visible functions that kStageSets points at. Supporting
// another base format takes a Channels constant, a line here and a table row, all agreeing on the
// component count.
QM_HISTOGRAM_STAGES(Alpha, kAlpha)
QM_HISTOGRAM_STAGES(Luminance, kLuminance)
QM_HISTOGRAM_STAGES(LuminanceAlpha, kLuminanceAlpha)
QM_HISTOGRAM_STAGES(RGB, kRGB)
QM_HISTOGRAM_STAGES(RGBA, kRGBA)
#undef QM_HISTOGRAM_STAGES

void __glStageDiscard(GLContext*, GLPixelPipeline*, const void*) {}

// Returns 1 when a sink stage was appended and the pixels end there, or 0 when they go on to
// whatever the caller adds next.
int32_t __glAddHistogramMinmaxStages(GLContext* gc, GLPixelPipeline* pipe) {
  const uint32_t word = gc->pixel.transferSummary.imagingWord;
  const GLImagingState& s = gc->pixel.imaging;
  if (word & kGLImagingHistogram) {
    // Only a histogram that holds its counters is counted into.
    const GLHistogram& h = s.histograms[kHistogram];
    const StageSet* set = h.counters && h.width > 0 ? stagesOf(h.counterFormat) : nullptr;
    // A histogram sink ends the chain at once. Minmax is then not appended even if it is enabled,
    // since it would have no pixels to measure.
    if (set && h.sink) {
      __glPixelAppendStage(pipe, set->histogramSink);
      return 1;
    }
    if (set) __glPixelAppendStage(pipe, set->histogram);
  }
  if (word & kGLImagingMinmax) {
    const GLMinmax& m = s.minmax;
    if (const StageSet* set = stagesOf(m.valueFormat)) {
      if (m.sink) {
        __glPixelAppendStage(pipe, set->minmaxSink);
        return 1;
      }
      __glPixelAppendStage(pipe, set->minmax);
    }
  }
  return 0;
}

// ---- resets and queries ----

void __glClearHistogramCounts(GLHistogram* h) {
  // Covers the proxy and a histogram of width 0, neither of which has counters, so callers need
  // not check first.
  if (!h->counters || h->width <= 0) return;
  const int32_t components = __glImagingComponents(h->counterFormat);
  std::memset(h->counters, 0, size_t(h->width) * size_t(components) * 4);
}

void __glResetMinmaxValues(GLMinmax* m) {
  const int32_t n = __glImagingComponents(m->valueFormat);
  // Without a defined format there is no component count to lay the values out by, so they are
  // left alone.
  if (n == 0 || m->valueFormat == GL_INTENSITY) return;
  // Uses the same layout as the measuring stages: n minima, then n maxima.
  for (int32_t k = 0; k < n; ++k) {
    m->values[k] = kGLMinmaxResetMin;
    m->values[n + k] = kGLMinmaxResetMax;
  }
}

void __glGetHistogramParameter(GLContext* gc, uint32_t target, uint32_t pname, void* params,
                               bool asFloat) {
  if (target != GL_HISTOGRAM && target != GL_PROXY_HISTOGRAM) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  const GLHistogram& h =
      gc->pixel.imaging.histograms[target == GL_PROXY_HISTOGRAM ? kProxyHistogram : kHistogram];
  // 64 bits hold both the signed widths and the unsigned format enums without changing their value
  // before the final conversion.
  int64_t value;
  switch (pname) {
    case GL_HISTOGRAM_WIDTH: value = h.width; break;
    case GL_HISTOGRAM_FORMAT: value = h.internalFormat; break;
    case GL_HISTOGRAM_RED_SIZE: value = h.redSize; break;
    case GL_HISTOGRAM_GREEN_SIZE: value = h.greenSize; break;
    case GL_HISTOGRAM_BLUE_SIZE: value = h.blueSize; break;
    case GL_HISTOGRAM_ALPHA_SIZE: value = h.alphaSize; break;
    case GL_HISTOGRAM_LUMINANCE_SIZE: value = h.luminanceSize; break;
    case GL_HISTOGRAM_SINK: value = h.sink; break;
    default:
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      value = 0;
      break;
  }
  if (!params) return;
  if (asFloat)
    *static_cast<GLfloat*>(params) = GLfloat(value);
  else
    *static_cast<GLint*>(params) = GLint(value);
}

void __glGetMinmaxParameter(GLContext* gc, uint32_t target, uint32_t pname, void* params,
                            bool asFloat) {
  if (target != GL_MINMAX) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  const GLMinmax& m = gc->pixel.imaging.minmax;
  int64_t value;
  switch (pname) {
    case GL_MINMAX_FORMAT: value = m.internalFormat; break;
    case GL_MINMAX_SINK: value = m.sink; break;
    default:
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
  }
  if (!params) return;
  if (asFloat)
    *static_cast<GLfloat*>(params) = GLfloat(value);
  else
    *static_cast<GLint*>(params) = GLint(value);
}

// ---- commands ----

void __glim_Histogram(GLenum target, GLsizei width, GLenum internalformat, GLboolean sink) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_HISTOGRAM && target != GL_PROXY_HISTOGRAM) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  if (!acceptedBase(internalformat)) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // A power of two shares no bit with the number below it: 256 & 255 is 0, while 6 & 5 is 4 and is
  // refused. Zero passes as well. Testing for negatives first also keeps width - 1 from
  // overflowing at the smallest integer.
  if (width < 0 || (width & (width - 1)) != 0) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  // The flush stands after every check, so a refused call has no effect beyond its error, and
  // before the definition is altered.
  __glFlushHeldGeometry(gc);
  defineHistogram(gc, target, width, internalformat, sink ? 1 : 0);
}

void __glim_ResetHistogram(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_HISTOGRAM) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  __glClearHistogramCounts(&gc->pixel.imaging.histograms[kHistogram]);
  __glDeviceCall<kDevResetHistogram>(gc, uint32_t(GL_HISTOGRAM));
  __glMarkPixelDirty(gc, kGLDirtyHistogram);
}

void __glim_GetHistogram(GLenum target, GLboolean reset, GLenum format, GLenum type,
                         void* values) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_HISTOGRAM) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  if (!checkImagingFormatType(gc, format, type)) return;
  GLHistogram& h = gc->pixel.imaging.histograms[kHistogram];
  if (!h.counters || h.width <= 0) return;
  // Leaving here also skips the reset below, so a call with a null pointer keeps the counts.
  if (!readBackTarget(gc, values)) return;
  // The last argument asks for plain numbers: a count of 3 should arrive as 3, not as a fraction
  // of the largest unsigned integer. The clear must wait until this has read the counters.
  readBack(gc, h.width, h.counterFormat, GL_UNSIGNED_INT, h.counters, format, type, values, true);
  if (reset) __glClearHistogramCounts(&h);
}

void __glim_GetHistogramParameteriv(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  __glGetHistogramParameter(gc, target, pname, params, false);
}

void __glim_GetHistogramParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  __glGetHistogramParameter(gc, target, pname, params, true);
}

void __glim_Minmax(GLenum target, GLenum internalformat, GLboolean sink) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_MINMAX) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  const uint32_t base = acceptedBase(internalformat);
  if (!base) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLMinmax& m = gc->pixel.imaging.minmax;
  m.baseFormat = m.valueFormat = base;
  m.valueType = GL_FLOAT;
  m.internalFormat = internalformat;
  m.sink = sink ? 1 : 0;
  // The reset takes its component count from valueFormat, so the new format has to be stored
  // first. Extremes measured under the previous definition are discarded, even if the format is
  // the same.
  __glResetMinmaxValues(&m);
  __glDeviceCall<kDevMinmaxChanged>(gc, uint32_t(GL_MINMAX), uint32_t(internalformat),
                                    uint32_t(m.sink));
  __glMarkPixelDirty(gc, kGLDirtyMinmax);
}

void __glim_ResetMinmax(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_MINMAX) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  __glResetMinmaxValues(&gc->pixel.imaging.minmax);
  __glDeviceCall<kDevResetMinmax>(gc);
  __glMarkPixelDirty(gc, kGLDirtyMinmax);
}

void __glim_GetMinmax(GLenum target, GLboolean reset, GLenum format, GLenum type, void* values) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_MINMAX) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  if (!checkImagingFormatType(gc, format, type)) return;
  __glFlushHeldGeometry(gc);
  GLMinmax& m = gc->pixel.imaging.minmax;
  // As with the histogram, a read-back without a destination returns before the reset and leaves
  // the extremes in place.
  if (!readBackTarget(gc, values)) return;
  // The minima are the first pixel, the maxima the second.
  readBack(gc, 2, m.valueFormat, GL_FLOAT, m.values, format, type, values, false);
  if (reset) __glResetMinmaxValues(&m);
}

void __glim_GetMinmaxParameteriv(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glGetMinmaxParameter(gc, target, pname, params, false);
}

void __glim_GetMinmaxParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glGetMinmaxParameter(gc, target, pname, params, true);
}
