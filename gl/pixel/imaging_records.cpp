// Initial values of the imaging records, their storage release, and the
// base format of an imaging internal format.
#include "pixel/imaging_records.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"

namespace {

// One run of internal formats with a common base format.
struct BaseFormatRun {
  // Both ends are inclusive, so a run of one format has first equal to last.
  uint32_t first, last, base;
};

// Each multi-format run relies on its GL enum values being consecutive. GL_INTENSITY sits directly
// before its sized formats and needs one run, while the other unsized formats lie far from theirs
// and need their own. No two runs overlap, so their order does not affect the result.
constexpr BaseFormatRun kBaseFormatRuns[] = {
    {GL_ALPHA, GL_ALPHA, GL_ALPHA},
    {GL_ALPHA4, GL_ALPHA16, GL_ALPHA},
    {GL_RGB, GL_RGB, GL_RGB},
    {GL_R3_G3_B2, GL_R3_G3_B2, GL_RGB},
    {GL_RGB4, GL_RGB16, GL_RGB},
    {GL_RGBA, GL_RGBA, GL_RGBA},
    {GL_RGBA2, GL_RGBA16, GL_RGBA},
    {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
    {GL_LUMINANCE4, GL_LUMINANCE16, GL_LUMINANCE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA},
    {GL_INTENSITY, GL_INTENSITY16, GL_INTENSITY},
};

// Does nothing for a null block or when no free callback is installed. The caller's pointer is
// left as it was, so callers clear it themselves.
void freeBlock(GLContext* gc, void* p) {
  if (p && gc->imports.free) gc->imports.free(gc, p);
}

}  // namespace

uint32_t __glImagingBaseFormat(uint32_t internalFormat) {
  // GL_RGB8 (0x8051), for example, lies between GL_RGB4 (0x804F) and GL_RGB16 (0x8054) and gives
  // GL_RGB. The old component counts 1 to 4 match no run and give 0.
  for (const BaseFormatRun& r : kBaseFormatRuns)
    if (internalFormat >= r.first && internalFormat <= r.last) return r.base;
  return 0;
}

// Takes base formats only: a sized format such as GL_RGBA8 gives 0, so convert it with
// __glImagingBaseFormat first.
int32_t __glImagingComponents(uint32_t baseFormat) {
  switch (baseFormat) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_INTENSITY:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
      return 3;
    case GL_RGBA:
      return 4;
    default:
      return 0;
  }
}

// Overwrites the records without releasing what they hold, so any storage must go through
// __glFreeImagingState before this runs again.
void __glInitImagingState(GLContext* gc) {
  GLImagingState& s = gc->pixel.imaging;
  constexpr uint32_t kFilterTargets[kGLConvolutionFilterCount] = {
      GL_CONVOLUTION_1D, GL_CONVOLUTION_2D, GL_SEPARABLE_2D};
  for (int32_t i = 0; i < kGLConvolutionFilterCount; ++i) {
    GLConvolutionFilter& f = s.convolution[i];
    // The assignment resets the whole record, so the defaults that differ from it have to be set
    // afterwards.
    f = GLConvolutionFilter{};
    f.target = kFilterTargets[i];
    f.internalFormat = GL_RGBA;
    for (float& v : f.filterScale) v = 1.0f;
    f.borderMode = GL_REDUCE;
  }
  constexpr uint32_t kTableTargets[kGLColorTableCount] = {
      GL_COLOR_TABLE,       GL_POST_CONVOLUTION_COLOR_TABLE,       GL_POST_COLOR_MATRIX_COLOR_TABLE,
      GL_PROXY_COLOR_TABLE, GL_PROXY_POST_CONVOLUTION_COLOR_TABLE, GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE};
  for (int32_t i = 0; i < kGLColorTableCount; ++i) {
    GLColorTable& t = s.colorTables[i];
    t = GLColorTable{};
    t.target = kTableTargets[i];
    t.internalFormat = GL_RGBA;
    for (float& v : t.scale) v = 1.0f;
  }
  for (GLHistogram& h : s.histograms) {
    h = GLHistogram{};
    h.internalFormat = GL_RGBA;
  }
  GLMinmax& m = s.minmax;
  m = GLMinmax{};
  m.baseFormat = m.internalFormat = m.valueFormat = GL_RGBA;
  m.valueType = GL_FLOAT;
  // The values start as a reset leaves them.
  for (int32_t k = 0; k < 4; ++k) {
    // Component k keeps its minimum at k and its maximum at 4 + k, so k = 2 uses entries 2 and 6.
    m.values[k] = kGLMinmaxResetMin;
    m.values[4 + k] = kGLMinmaxResetMax;
  }
}

// Clearing each pointer makes a second call harmless. Sizes and formats stay as they were, so a
// width above 0 does not prove that storage exists. The minmax record keeps its values inline and
// needs no release.
void __glFreeImagingState(GLContext* gc) {
  GLImagingState& s = gc->pixel.imaging;
  for (GLConvolutionFilter& f : s.convolution) {
    freeBlock(gc, f.image);
    f.image = nullptr;
  }
  for (GLColorTable& t : s.colorTables) {
    freeBlock(gc, t.image);
    t.image = nullptr;
  }
  for (GLHistogram& h : s.histograms) {
    freeBlock(gc, h.counters);
    h.counters = nullptr;
  }
}
