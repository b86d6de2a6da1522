// Fixed-function texturing: per-unit functions chosen at validation, the
// level-of-detail hooks, the per-fragment entries choosing magnification,
// minification and a mipmap level, the samplers with the wrap modes, and
// the texture environments including GL_COMBINE. Texels are four bytes;
// colours are in the colour buffer's scale.
#include "softrender/sw_texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "gl/error.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "softrender/sw_vertex.h"

namespace {

// Can be null. The setup, hook and per-fragment entries test the result before use; the combiner
// helpers (unitTexel, sourceOf, rgbArgument, alphaArgument) rely on __glSwTexEnvCombine having
// done so.
SwRasterStateRecord* state(GLContext* gc) { return __glSwState(gc); }

// The environments treat the result as a fraction of full intensity: it is multiplied by a channel
// maximum before it meets a fragment colour.
float T(uint8_t v) { return __glUByteToFloat[v]; }

// The draw buffer's channel maxima, red to alpha.
void maxima(const SwRasterStateRecord* rs, float* m) {
  // A bound draw buffer decides the scale; without one the maxima kept in the state record stand
  // in, so colours keep a defined range either way.
  if (const SwColorBuffer* d = rs->drawBuffer) {
    m[0] = d->redMaxF, m[1] = d->greenMaxF, m[2] = d->blueMaxF, m[3] = d->alphaMaxF;
    return;
  }
  for (int k = 0; k < 4; ++k) m[k] = rs->colorMax[k];
}
void inverseMaxima(const SwRasterStateRecord* rs, float* m) {
  float max[4];
  maxima(rs, max);
  // A channel with no range gets inverse 0, so the products in combine that divide by the maximum
  // come out as 0 instead of infinity or NaN.
  for (int k = 0; k < 4; ++k) m[k] = max[k] > 0.0f ? 1.0f / max[k] : 0.0f;
}

// floor(c) as an integer, held to a range no index computation overflows;
// NaN gives 0.
int64_t floorSat(double c) {
  // A NaN differs from itself. This test has to come before the casts, since converting a NaN to
  // an integer is undefined.
  if (!(c == c)) return 0;
  // The bound leaves headroom in 32 bits: callers cast the result to int32_t, and
  // __glSwLinearIndices adds 1 to it.
  constexpr double kLimit = 1073741824.0;  // 2^30
  if (c >= kLimit) return int64_t(kLimit);
  if (c <= -kLimit) return -int64_t(kLimit);
  return int64_t(std::floor(c));
}

// floor(c) modulo n, never negative; exact for any float c.
int32_t repeatIndex(double c, int32_t n) {
  // Works in double throughout, so a huge coordinate is reduced before it becomes an integer. With
  // c = -1.5 and n = 4, floor gives -2, fmod keeps -2, and adding n gives index 2. An empty size,
  // NaN or infinity gives 0.
  if (n <= 0 || !(c == c) || std::isinf(c)) return 0;
  double m = std::fmod(std::floor(c), double(n));
  if (m < 0) m += n;
  const int32_t i = int32_t(m);
  return i >= n ? n - 1 : i;
}

// A coordinate mirrored into [0, n] for GL_MIRRORED_REPEAT.
double mirror(double c, int32_t n) {
  // The coordinate is split into a count of whole images w and a fraction f, and odd images run
  // backwards. With n = 4, c = 5 gives w = 1 and f = 0.25, hence 4 * 0.75 = 3; c = -1 gives w = -1
  // and f = 0.75, hence 1.
  if (n <= 0 || !(c == c) || std::isinf(c)) return 0.0;
  const double u = c / n;
  const double w = std::floor(u);
  const double f = u - w;
  // Compared with 0 and not with 1, because fmod keeps the sign: an odd negative image number
  // gives -1.
  const bool odd = std::fmod(w, 2.0) != 0.0;
  return odd ? n * (1.0 - f) : n * f;
}

// The channels a base format defines: R G B A bits.
uint32_t channelsOf(uint32_t baseFormat) {
  // Bit k stands for texel[k]. One-value formats claim just bit 0 because their value sits in the
  // first byte, and luminance-alpha adds bit 3. The filters blend the channels named here and copy
  // the others from one texel, so an unlisted format yields an unblended texel.
  switch (baseFormat) {
    case GL_RGBA: return 0xF;
    case GL_RGB: return 0x7;
    case GL_ALPHA: return 0x8;
    case GL_LUMINANCE_ALPHA: return 0x9;
    case GL_LUMINANCE:
    case GL_INTENSITY:
    case GL_RED: return 0x1;
    case GL_RG: return 0x3;
    default: return 0;
  }
}

// Takes the indices as column, row, slice, while the image's own hook wants them reversed: slice,
// row, column. Keep the swap when changing either side.
void fetch(const GLTextureObject* t, const GLTextureImage* im, int32_t i, int32_t j, int32_t k,
           uint8_t* texel) {
  // Layouts without some channel leave it as it starts: 0, alpha 255.
  texel[0] = texel[1] = texel[2] = 0;
  texel[3] = 255;
  if (im->fetch) im->fetch(im, t, k, j, i, texel);
}

// The coordinates arrive in texels, already scaled by sampleLevel. Axes beyond kDims are not read
// and use index 0.
template <int kDims>
void nearest(const GLTextureObject* t, const GLTextureImage* im, const float* c, uint8_t* texel) {
  const GLTextureParams& p = t->params;
  const int32_t i = __glSwNearestIndex(c[0], im->width, p.wrapS);
  const int32_t j = kDims >= 2 ? __glSwNearestIndex(c[1], im->height, p.wrapT) : 0;
  const int32_t k = kDims >= 3 ? __glSwNearestIndex(c[2], im->depth, p.wrapR) : 0;
  fetch(t, im, i, j, k, texel);
}

// Weighted sum over the 2^kDims texels around the point. Bit a of the corner number picks the
// lower or upper index on axis a, and the axis weights multiply. In 2D with weights 0.25 and 0.5,
// corner 0 counts 0.75 * 0.5 = 0.375 and corner 3 counts 0.25 * 0.5 = 0.125; the four add up to 1.
template <int kDims>
void linear(const GLTextureObject* t, const GLTextureImage* im, const float* c, uint8_t* texel) {
  const GLTextureParams& p = t->params;
  int32_t i[2][3] = {{0, 0, 0}, {0, 0, 0}};
  float w[3] = {0, 0, 0};
  const uint32_t wraps[3] = {p.wrapS, p.wrapT, p.wrapR};
  const int32_t sizes[3] = {im->width, im->height, im->depth};
  // The clamping modes can produce indices just outside the image, such as -1 or the size itself.
  // They go on to the image's fetch hook unchanged.
  for (int a = 0; a < kDims; ++a) __glSwLinearIndices(c[a], sizes[a], wraps[a], &i[0][a], &i[1][a], &w[a]);
  float sum[4] = {0, 0, 0, 0};
  uint8_t first[4] = {0, 0, 0, 0};
  for (int corner = 0; corner < (1 << kDims); ++corner) {
    float weight = 1.0f;
    int32_t at[3] = {0, 0, 0};
    for (int a = 0; a < kDims; ++a) {
      const int bit = (corner >> a) & 1;
      at[a] = i[bit][a];
      weight *= bit ? w[a] : 1.0f - w[a];
    }
    uint8_t v[4];
    fetch(t, im, at[0], at[1], at[2], v);
    // Corner 0 is kept whole because it supplies the channels that are not blended below.
    if (corner == 0) memcpy(first, v, 4);
    for (int ch = 0; ch < 4; ++ch) sum[ch] += weight * float(v[ch]);
  }
  // Channels the format does not define keep the first texel's value.
  uint32_t channels = channelsOf(im->baseInternalFormat);
  // channelsOf reports no channels for colour-index images, which would leave the first texel
  // unfiltered; in 2D all four fetched channels are blended instead.
  if (kDims == 2 && im->baseInternalFormat == GL_COLOR_INDEX) channels = 0xF;
  memcpy(texel, first, 4);
  for (int ch = 0; ch < 4; ++ch) {
    if (!((channels >> ch) & 1)) continue;
    const float v = sum[ch];
    // The negated comparison sends NaN to 0 along with negative sums. The fraction is dropped, not
    // rounded: 254.9 becomes 254.
    texel[ch] = uint8_t(!(v > 0.0f) ? 0.0f : v >= 255.0f ? 255.0f : v);
  }
}

// The record of a level of one face, or null when it is not defined; the
// level is held to the object's image table.
const GLTextureImage* levelInfo(const GLTextureObject* t, uint32_t face, int32_t level) {
  // The level is clamped to the allocated range, so a level that is too high yields the last
  // allocated record and not null. Null means no object, no image table, no such face, or a record
  // with an empty dimension.
  if (!t || !t->images || face >= t->allocatedFaces || !t->images[face] || t->allocatedLevels == 0)
    return nullptr;
  const int32_t last = int32_t(t->allocatedLevels) - 1;
  level = level < 0 ? 0 : level > last ? last : level;
  const GLTextureImage* im = &t->images[face][level];
  if (im->width <= 0 || im->height <= 0 || im->depth <= 0) return nullptr;
  return im;
}

// The same when its texels can be fetched from the CPU copy.
const GLTextureImage* levelImage(const GLTextureObject* t, uint32_t face, int32_t level) {
  // Stricter than levelInfo, which is enough for sizes and formats: sampling also needs a fetch
  // hook and stored texels.
  const GLTextureImage* im = levelInfo(t, face, level);
  return im && im->fetch && im->storage ? im : nullptr;
}

// Null until __glSwSetupTextureUnits has attached a record to the object. Callers then fall back
// to the base level or a switch-over of 1.
const SwTextureLod* lodOf(const GLTextureObject* t) {
  return static_cast<const SwTextureLod*>(t->swData);
}

// A negative base level reads as 0, so it can serve as an index and as the lower bound in the
// level arithmetic.
int32_t baseLevel(const GLTextureObject* t) { return t->params.baseLevel < 0 ? 0 : t->params.baseLevel; }

// The face a filter samples, with s and t moved onto it for a cube map.
uint32_t faceFor(GLContext* gc, uint32_t unit, float* coords) {
  // For dimension 4, a cube map, the direction in coords is overwritten with the position on the
  // chosen face. Call it once per sample: a second call would take the face position for a
  // direction. The filters therefore call it before any level is read, even when they read two.
  const SwRasterStateRecord* rs = state(gc);
  if (rs && unit < 8 && rs->units[unit].dimension == 4) return __glSwSelectCubeFace(coords);
  return 0;
}

// One sample on one level: coordinates scaled by that level's size.
void sampleLevel(GLContext* gc, const GLTextureObject* t, uint32_t face, int32_t level,
                 const float* coords, uint8_t* texel, uint32_t unit, bool linearSampler) {
  // A missing image, state record or sampler gives a texel of four zeros, alpha included, so the
  // environment that follows still receives defined bytes.
  const GLTextureImage* im = levelImage(t, face, level);
  const SwRasterStateRecord* rs = state(gc);
  if (!im || !rs || unit >= 8) {
    texel[0] = texel[1] = texel[2] = texel[3] = 0;
    return;
  }
  // Coordinates are normalised until here, which lets two levels share them: 0.5 becomes 32 on a
  // level 64 wide and 16 on the next, 32 wide.
  const float scaled[3] = {coords[0] * im->widthF, coords[1] * im->heightF,
                           coords[2] * im->depthF};
  // The filter decides between linear and nearest; set-up has already matched both functions to
  // the texture's dimension.
  const SwTextureUnitFunctions& f = rs->units[unit].functions;
  SwSamplerFn s = linearSampler ? f.linear : f.nearest;
  if (!s) {
    texel[0] = texel[1] = texel[2] = texel[3] = 0;
    return;
  }
  s(t, im, scaled, texel);
}

// Reads the base level whatever the scale. It serves magnification and the two minification
// filters without mipmaps.
void filterBase(GLContext* gc, GLTextureObject* t, float* coords, uint8_t* texel, uint32_t unit,
                bool linearSampler) {
  const uint32_t face = faceFor(gc, unit, coords);
  sampleLevel(gc, t, face, baseLevel(t), coords, texel, unit, linearSampler);
}

// One level is chosen from lambda, then sampled with the nearest or linear sampler the caller
// asked for.
void filterMipmapNearest(GLContext* gc, GLTextureObject* t, float* coords, uint8_t* texel,
                         uint32_t unit, float lambda, bool linearSampler) {
  const uint32_t face = faceFor(gc, unit, coords);
  sampleLevel(gc, t, face, __glSwNearestMipmapLevel(t, lambda), coords, texel, unit,
              linearSampler);
}

// Blends the two levels around base + lambda. With base 0, lambda 1.25 and a clamp of 5 it reads
// levels 1 and 2 with f = 0.25, so texel values 100 and 200 give 125.
void filterMipmapLinear(GLContext* gc, GLTextureObject* t, float* coords, uint8_t* texel,
                        uint32_t unit, float lambda, bool linearSampler) {
  const uint32_t face = faceFor(gc, unit, coords);
  const SwTextureLod* lod = lodOf(t);
  const int32_t base = baseLevel(t);
  // Without a level-of-detail record the clamp equals the base level, which confines sampling to
  // that level.
  const float clamp = lod ? lod->levelClamp : float(base);
  const int32_t top = int32_t(clamp) < base ? base : int32_t(clamp);
  const double u = double(base) + double(lambda);
  // The negated test also catches a NaN lambda; the second comparison is then false, so the base
  // level is used.
  if (!(u > double(base)) || u >= double(clamp)) {
    // Below the base level (a negative bias) or at the clamp: one level.
    sampleLevel(gc, t, face, u >= double(clamp) ? top : base, coords, texel, unit, linearSampler);
    return;
  }
  const int32_t d = std::clamp(int32_t(std::floor(u)), base, top);
  // With a fractional clamp such as 2.5, top is 2. A position of 2.4 then takes level 2 for both
  // samples, and the blend leaves it as it is.
  const int32_t d1 = std::min(d + 1, top);
  const float f = float(u - std::floor(u));
  uint8_t t0[4], t1[4];
  sampleLevel(gc, t, face, d, coords, t0, unit, linearSampler);
  sampleLevel(gc, t, face, d1, coords, t1, unit, linearSampler);
  // The format comes from the finer of the two levels. Channels it does not define, or all of them
  // if the level has no record, keep that level's bytes.
  const GLTextureImage* im = levelInfo(t, face, d);
  const uint32_t channels = im ? channelsOf(im->baseInternalFormat) : 0;
  memcpy(texel, t0, 4);
  for (int ch = 0; ch < 4; ++ch) {
    if (!((channels >> ch) & 1)) continue;
    const float v = f * float(t1[ch]) + (1.0f - f) * float(t0[ch]);
    texel[ch] = uint8_t(!(v > 0.0f) ? 0.0f : v >= 255.0f ? 255.0f : v);
  }
}

// The squared scale clamped to the object's minimum and maximum scales.
float clampedScale(const SwTextureLod* lod, float x) {
  // NaN becomes 0, which falls under the switch-over and so takes the magnification path.
  if (!(x == x)) return 0.0f;
  if (!lod) return x;
  if (x < lod->minScale) return lod->minScale;
  return std::min(x, lod->maxScale);
}

// ---- environments ----

enum Mode { kModulate, kDecal, kBlend, kReplace, kAdd };
// The values of this enum and of Mode are the row and column numbers of kEnvTable, reached through
// formatIndex and modeIndex. Reordering either enum means reordering the table with it.
enum Format { kL, kLA, kRGB, kRGBA, kR, kRG, kA, kI };

template <Mode M, Format F>
void env(GLContext* gc, float* c, const uint8_t* texel, uint32_t unit) {
  const SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  float m[4];
  maxima(rs, m);
  float tv[4];
  // Luminance and intensity formats keep their one value in the first byte, so it is spread over
  // red, green and blue.
  const bool single = F == kL || F == kLA || F == kI;
  for (int k = 0; k < 3; ++k) tv[k] = T(texel[single ? 0 : k]);
  // Intensity also uses its single value as alpha, and ignores the fourth byte.
  tv[3] = F == kI ? T(texel[0]) : T(texel[3]);
  // The colour channels the format gives, and whether alpha takes part.
  const int rgb = (F == kR) ? 1 : (F == kRG) ? 2 : (F == kA) ? 0 : 3;
  // Formats left out here do not touch the fragment's alpha: luminance, RGB, red and red-green.
  const bool alpha = F == kLA || F == kRGBA || F == kA || F == kI;
  // The mask keeps the index within eight environment colours even for a larger unit number.
  const float* e = rs->envColors[unit & 7];
  for (int k = 0; k < rgb; ++k) {
    switch (M) {
      case kModulate: c[k] *= tv[k]; break;
      case kDecal:
        // With RGBA the texel's alpha mixes texel and fragment: m = 255, tv[k] = 1, alpha 0.25 and
        // c[k] = 0 give 63.75. Formats without that mix simply replace the colour.
        if (F == kRGBA)
          c[k] = tv[k] * tv[3] * m[k] + c[k] * (1.0f - tv[3]);
        else
          c[k] = m[k] * tv[k];
        break;
      case kBlend: c[k] = e[k] * m[k] * tv[k] + c[k] * (1.0f - tv[k]); break;
      case kReplace: c[k] = m[k] * tv[k]; break;
      case kAdd: c[k] += m[k] * tv[k]; break;
    }
  }
  // Decal leaves the fragment's alpha as it came in, even for a format that has one.
  if (!alpha || M == kDecal) return;
  switch (M) {
    case kBlend:
      // Intensity alpha follows the same blend equation as its colours; other alpha formats
      // multiply the fragment's alpha by the texel's.
      if (F == kI)
        c[3] = e[3] * m[3] * tv[3] + c[3] * (1.0f - tv[3]);
      else
        c[3] *= tv[3];
      break;
    case kReplace: c[3] = m[3] * tv[3]; break;
    case kAdd:
      if (F == kI)
        c[3] += m[3] * tv[3];
      else
        c[3] *= tv[3];
      break;
    default: c[3] *= tv[3]; break;
  }
}

// Colour-index images share the RGBA row. -1 marks a base format without environments, which
// __glSwTexEnvFor turns into the function that does nothing.
int formatIndex(uint32_t base) {
  switch (base) {
    case GL_LUMINANCE: return kL;
    case GL_LUMINANCE_ALPHA: return kLA;
    case GL_RGB: return kRGB;
    case GL_RGBA:
    case GL_COLOR_INDEX: return kRGBA;
    case GL_RED: return kR;
    case GL_RG: return kRG;
    case GL_ALPHA: return kA;
    case GL_INTENSITY: return kI;
    default: return -1;
  }
}

// GL_COMBINE has no column and would give -1, so __glSwTexEnvFor tests for it before calling this.
int modeIndex(uint32_t mode) {
  switch (mode) {
    case GL_MODULATE: return kModulate;
    case GL_DECAL: return kDecal;
    case GL_BLEND: return kBlend;
    case GL_REPLACE: return kReplace;
    case GL_ADD: return kAdd;
    default: return -1;
  }
}

// [format][mode]
const SwTexEnvFn kEnvTable[8][5] = {
    {__glSwTexEnvModulateL, __glSwTexEnvNone, __glSwTexEnvBlendL, __glSwTexEnvReplaceL,
     __glSwTexEnvAddL},
    {__glSwTexEnvModulateLA, __glSwTexEnvNone, __glSwTexEnvBlendLA, __glSwTexEnvReplaceLA,
     __glSwTexEnvAddLA},
    {__glSwTexEnvModulateRGB, __glSwTexEnvReplaceRGB, __glSwTexEnvBlendRGB,
     __glSwTexEnvReplaceRGB, __glSwTexEnvAddRGB},
    {__glSwTexEnvModulateRGBA, __glSwTexEnvDecalRGBA, __glSwTexEnvBlendRGBA,
     __glSwTexEnvReplaceRGBA, __glSwTexEnvAddRGBA},
    {__glSwTexEnvModulateR, __glSwTexEnvDecalR, __glSwTexEnvBlendR, __glSwTexEnvReplaceR,
     __glSwTexEnvAddR},
    {__glSwTexEnvModulateRG, __glSwTexEnvReplaceRG, __glSwTexEnvBlendRG, __glSwTexEnvReplaceRG,
     __glSwTexEnvAddRG},
    {__glSwTexEnvModulateA, __glSwTexEnvNone, __glSwTexEnvBlendA, __glSwTexEnvReplaceA,
     __glSwTexEnvAddA},
    {__glSwTexEnvModulateI, __glSwTexEnvNone, __glSwTexEnvBlendI, __glSwTexEnvReplaceI,
     __glSwTexEnvAddI},
};

// ---- GL_COMBINE ----

// The texel of unit k for the current fragment: sampled once through the
// unit's magnification filter at its projected coordinates, then cached.
const uint8_t* unitTexel(GLContext* gc, uint32_t k, uint32_t* baseFormat) {
  // Static because a pointer to it is returned and outlives the call.
  static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
  SwRasterStateRecord* rs = state(gc);
  SwTextureUnit& unit = rs->units[k];
  SwSpanUnit& su = rs->span.units[k];
  // A unit that set-up left off supplies zeros labelled GL_RGBA, so an argument read from it has
  // colour 0 and alpha 0.
  if (!unit.sample || !unit.texture || !unit.functions.magnify) {
    *baseFormat = GL_RGBA;
    return kNone;
  }
  *baseFormat = unit.baseFormat;
  // project clears this flag. The coordinates must therefore be prepared anew for every fragment
  // before a combiner runs, or it would see the previous fragment's texel.
  if (!su.fetched) {
    // Copied because the filter may rewrite its coordinates for a cube map; the projected ones in
    // the span record stay intact.
    float c[3] = {su.ps, su.pt, su.pr};
    unit.functions.magnify(gc, unit.texture, c, su.texel, k, 0.0f);
    su.fetched = 1;
  }
  return su.texel;
}

// One source for one combiner argument. The readers test texel first, then constant, and otherwise
// dereference color, so whoever fills this in must set one of the three.
struct CombineSource {
  const uint8_t* texel = nullptr;  // a texture source
  uint32_t baseFormat = 0;
  const float* color = nullptr;  // a colour source (primary, previous)
  bool constant = false;
};

// Any source value not recognised falls into the last branch and counts as the previous colour.
CombineSource sourceOf(GLContext* gc, uint32_t source, uint32_t unit, const uint8_t* ownTexel,
                       const float* color, const float* primary) {
  CombineSource s;
  SwRasterStateRecord* rs = state(gc);
  if (source == GL_TEXTURE) {
    s.texel = ownTexel;
    s.baseFormat = rs->units[unit].baseFormat;
  } else if (source >= GL_TEXTURE0 && source < GL_TEXTURE0 + 8) {
    // The unit's own texel was already sampled with the filter its level of detail called for, so
    // naming the unit by number must give that texel and not a fresh magnified sample.
    const uint32_t k = source - GL_TEXTURE0;
    if (k == unit) {
      s.texel = ownTexel;
      s.baseFormat = rs->units[unit].baseFormat;
    } else {
      s.texel = unitTexel(gc, k, &s.baseFormat);
    }
  } else if (source == GL_CONSTANT) {
    s.constant = true;
  } else if (source == GL_PRIMARY_COLOR) {
    s.color = primary;
  } else {  // GL_PREVIOUS
    // Unit 0 has no unit before it, so its previous colour is the primary colour.
    s.color = unit == 0 ? primary : color;
  }
  return s;
}

// Gives three values on the scale of the colour maxima m, whatever the source. Texels and the
// constant are fractions and get multiplied by m; primary and previous colours are already on that
// scale.
void rgbArgument(GLContext* gc, const CombineSource& s, uint32_t operand, uint32_t unit,
                 const float* m, float* out) {
  const SwRasterStateRecord* rs = state(gc);
  const float* e = rs->envColors[unit & 7];
  const bool alphaOperand = operand == GL_SRC_ALPHA || operand == GL_ONE_MINUS_SRC_ALPHA;
  if (!alphaOperand) {
    if (s.texel) {
      switch (s.baseFormat) {
        // These formats contribute no colour, so the argument is black; the complement operand
        // below turns that into the full maximum.
        case GL_ALPHA:
        case GL_COLOR_INDEX: out[0] = out[1] = out[2] = 0.0f; break;
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
        case GL_INTENSITY:
          for (int k = 0; k < 3; ++k) out[k] = m[k] * T(s.texel[0]);
          break;
        default:
          for (int k = 0; k < 3; ++k) out[k] = m[k] * T(s.texel[k]);
          break;
      }
    } else if (s.constant) {
      for (int k = 0; k < 3; ++k) out[k] = m[k] * e[k];
    } else {
      for (int k = 0; k < 3; ++k) out[k] = s.color[k];
    }
  } else {
    float a;
    if (s.texel) {
      switch (s.baseFormat) {
        // Formats without an alpha count as opaque.
        case GL_RGB:
        case GL_LUMINANCE:
        case GL_COLOR_INDEX: a = 1.0f; break;
        case GL_INTENSITY: a = T(s.texel[0]); break;
        default: a = T(s.texel[3]); break;
      }
    } else if (s.constant) {
      a = e[3];
    } else {
      // Alpha may have another range than the colours, so it is first reduced to a fraction. With
      // an alpha maximum of 3, an alpha of 1.5 gives 0.5, and on a red channel with maximum 31
      // that becomes 15.5.
      a = m[3] > 0.0f ? s.color[3] / m[3] : 0.0f;
    }
    for (int k = 0; k < 3; ++k) out[k] = m[k] * a;
  }
  // The complement is taken against the channel maximum, since the argument is no longer a
  // fraction here.
  if (operand == GL_ONE_MINUS_SRC_COLOR || operand == GL_ONE_MINUS_SRC_ALPHA)
    for (int k = 0; k < 3; ++k) out[k] = m[k] - out[k];
}

// The alpha counterpart of rgbArgument, scaled to the alpha maximum am. Any operand other than
// GL_ONE_MINUS_SRC_ALPHA passes the value through.
float alphaArgument(GLContext* gc, const CombineSource& s, uint32_t operand, uint32_t unit,
                    float am) {
  const SwRasterStateRecord* rs = state(gc);
  float v;
  if (s.texel) {
    switch (s.baseFormat) {
      case GL_RGB:
      case GL_LUMINANCE: v = am; break;
      case GL_COLOR_INDEX: v = 0.0f; break;
      case GL_INTENSITY: v = am * T(s.texel[0]); break;
      default: v = am * T(s.texel[3]); break;
    }
  } else if (s.constant) {
    v = am * rs->envColors[unit & 7][3];
  } else {
    v = s.color[3];
  }
  return operand == GL_ONE_MINUS_SRC_ALPHA ? am - v : v;
}

// Applies a combine function per channel; false for functions that leave
// the part unchanged.
bool combine(uint32_t function, const float* a0, const float* a1, const float* a2,
             const float* m, const float* inv, int channels, float* out) {
  // All arguments carry the scale m, so a product of two is one factor of m too large and inv
  // takes it out again: with m = 255, 100 * 51 / 255 gives 20. Sums and differences need no
  // correction.
  for (int k = 0; k < channels; ++k) {
    switch (function) {
      case GL_REPLACE: out[k] = a0[k]; break;
      case GL_MODULATE: out[k] = a0[k] * a1[k] * inv[k]; break;
      case GL_ADD: out[k] = a0[k] + a1[k]; break;
      // The signed offset of one half is half the channel maximum here: 100 + 200 - 127.5 = 172.5
      // for a maximum of 255.
      case GL_ADD_SIGNED: out[k] = a0[k] + a1[k] - 0.5f * m[k]; break;
      // The third argument is the weight: at the maximum the result is a0, at 0 it is a1.
      case GL_INTERPOLATE: out[k] = (a0[k] - a1[k]) * a2[k] * inv[k] + a1[k]; break;
      case GL_SUBTRACT: out[k] = a0[k] - a1[k]; break;
      // Leaves at the first channel with nothing written to out, so the caller must check the
      // result before reading it.
      default: return false;
    }
  }
  return true;
}

// An unknown function also counts as two arguments; they are gathered, and combine then refuses
// the function.
int argumentsOf(uint32_t function) {
  return function == GL_REPLACE ? 1 : function == GL_INTERPOLATE ? 3 : 2;
}

// The projected coordinates and level-of-detail term of one unit, when q
// is positive; zeros otherwise.
void project(const float* tc, SwSpanUnit& su) {
  const float q = tc[3];
  // A negative q divides like a positive one. Zero and NaN fail both comparisons and give zeros,
  // which avoids a division by zero.
  if (q > 0.0f || q < 0.0f) {
    su.ps = tc[0] / q;
    su.pt = tc[1] / q;
    su.pr = tc[2] / q;
  } else {
    su.ps = su.pt = su.pr = 0.0f;
  }
  su.plod = 0.0f;
  // New coordinates make the cached texel stale; unitTexel samples again on its next call.
  su.fetched = 0;
}

}  // namespace

// ---- set-up ----

void __glSwSetupTextureUnits(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  for (uint32_t u = 0; u < 8; ++u) {
    SwTextureUnit& unit = rs->units[u];
    // Cleared first, and set again after the last check that can skip the unit. A non-null sample
    // thus tells the fragment code that the unit is on, and any continue below leaves it off.
    unit.sample = nullptr;
    unit.texture = nullptr;
    GLTextureObject* t = gc->textures.bindings[u].resolved;
    const uint32_t dims = gc->state.textureUnits[u].resolvedTarget;
    // Dimensions 1 to 3 are the plain targets and 4 is the cube map; anything else leaves the unit
    // off.
    if (!((gc->state.enabledTargetUnits >> u) & 1) || !t || dims < 1 || dims > 4) continue;
    const int32_t base = baseLevel(t);
    // Level 0 is preferred as the source of the base format and the mipmap count; the base level
    // replaces it when level 0 is not defined.
    const GLTextureImage* level0 = levelInfo(t, 0, 0);
    if (!level0) level0 = levelInfo(t, 0, base);
    if (!level0) continue;
    // The record is created once per texture object and stays attached through swData. The scales,
    // the clamp and the switch-over are rewritten below on each set-up.
    if (!t->swData) {
      auto* lod = gc->imports.calloc
                      ? static_cast<SwTextureLod*>(gc->imports.calloc(gc, 1, sizeof(SwTextureLod)))
                      : nullptr;
      // Running out of memory raises a GL error and turns off this unit alone; the loop goes on
      // with the others.
      if (!lod) {
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
        continue;
      }
      // The largest dimension sets the last mipmap level: 64 by 16 has logarithms 6 and 4, so
      // level 6 is the 1 by 1 image.
      lod->topLevel = std::max({level0->log2Width, level0->log2Height, level0->log2Depth});
      t->swData = lod;
    }
    SwTextureLod* lod = static_cast<SwTextureLod*>(t->swData);
    const GLTextureParams& p = t->params;
    // The level-of-detail hooks return squared scales, so the limits are squared too: a level of 1
    // becomes 4. Beyond 63 the square would approach the float limit, so it saturates; a very low
    // minimum becomes -FLT_MAX, below any squared scale.
    auto scaleOf = [](float v) {
      if (std::fabs(v) > 63.0f) return v > 0.0f ? FLT_MAX : -FLT_MAX;
      const float s = float(std::pow(2.0, double(v)));
      return s * s;
    };
    lod->minScale = scaleOf(p.minLod);
    lod->maxScale = scaleOf(p.maxLod);
    float clamp = float(base) + p.maxLod;
    // Written as a negated comparison so that a NaN limit, like a negative one, falls back to the
    // base level.
    if (!(clamp >= float(base)))
      clamp = float(base);
    else if (clamp > float(p.maxLevel))
      clamp = float(p.maxLevel);
    // The last bound is the smallest mipmap the size allows. With base 1, a maxLod and maxLevel of
    // 1000 and topLevel 6, the clamp ends at 6.
    if (clamp < 0.0f)
      clamp = 0.0f;
    else if (clamp > float(lod->topLevel))
      clamp = float(lod->topLevel);
    lod->levelClamp = clamp;
    unit.lineLod = __glSwLineLod;
    unit.triangleLod = __glSwTriangleLod;
    const uint32_t minF = p.minFilter, magF = p.magFilter;
    // Compared with the squared scale: at 1, one pixel covers one texel, and up to there the
    // magnification filter is used.
    lod->switchOver = 1.0f;
    // With the same non-mipmap filter both ways the scale cannot change the outcome, so the hooks
    // that return 0 replace the gradient work.
    if ((minF == GL_NEAREST || minF == GL_LINEAR) && minF == magF) {
      unit.sample = __glSwSampleUnitNoLod;
      unit.lineLod = __glSwLineLodNone;
      unit.triangleLod = __glSwTriangleLodNone;
    } else if (minF == GL_NEAREST || minF == GL_LINEAR) {
      unit.sample = __glSwSampleUnit;
    } else {
      unit.sample = __glSwSampleUnitMipmapped;
      if (magF == GL_LINEAR &&
          (minF == GL_NEAREST_MIPMAP_NEAREST || minF == GL_LINEAR_MIPMAP_NEAREST))
        lod->switchOver = 2.0f;
    }
    const uint32_t mode = gc->textures.units[u].env.mode;
    unit.functions.environment = mode == GL_COMBINE
                                     ? __glSwTexEnvCombine
                                     : __glSwTexEnvFor(mode, level0->baseInternalFormat);
    switch (dims) {
      case 1:
        unit.functions.linear = __glSwLinear1D;
        unit.functions.nearest = __glSwNearest1D;
        break;
      case 3:
        unit.functions.linear = __glSwLinear3D;
        unit.functions.nearest = __glSwNearest3D;
        break;
      // Cube maps share the 2D samplers, because faceFor has reduced the direction to a position
      // on one face by the time they run.
      default:
        unit.functions.linear = __glSwLinear2D;
        unit.functions.nearest = __glSwNearest2D;
        break;
    }
    switch (minF) {
      case GL_NEAREST: unit.functions.minify = __glSwFilterNearest; break;
      case GL_NEAREST_MIPMAP_NEAREST:
        unit.functions.minify = __glSwFilterNearestMipmapNearest;
        break;
      case GL_LINEAR_MIPMAP_NEAREST: unit.functions.minify = __glSwFilterLinearMipmapNearest; break;
      case GL_NEAREST_MIPMAP_LINEAR: unit.functions.minify = __glSwFilterNearestMipmapLinear; break;
      case GL_LINEAR_MIPMAP_LINEAR: unit.functions.minify = __glSwFilterLinearMipmapLinear; break;
      default: unit.functions.minify = __glSwFilterLinear; break;
    }
    unit.functions.magnify = magF == GL_NEAREST ? __glSwFilterNearest : __glSwFilterLinear;
    // The levels the filters read need their texels in the CPU copies.
    const int32_t last = unit.sample == __glSwSampleUnitMipmapped ? int32_t(clamp) : base;
    for (int32_t level = base; level <= last && level < int32_t(t->allocatedLevels); ++level)
      __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));
    unit.texture = t;
    unit.dimension = dims;
    unit.baseFormat = level0->baseInternalFormat;
    unit.lodBias = gc->textures.units[u].env.lodBias;
  }
}

// ---- level-of-detail hooks ----

float __glSwTriangleLod(GLContext* gc, const float* g, const float* c, uint32_t unit) {
  // Returns the squared texel-to-pixel scale, with no square root: the sampling entries compare
  // squares and halve the logarithm later. g holds two four-component gradients one after the
  // other, and the larger of the two scales wins.
  const SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8 || !rs->units[unit].texture) return 0.0f;
  const SwTextureUnit& u = rs->units[unit];
  const GLTextureImage* im = levelInfo(u.texture, 0, baseLevel(u.texture));
  if (!im) return 0.0f;
  const float W = im->widthF, H = im->heightF, D = im->depthF;
  // Projects the coordinates one step ahead and one step behind, dividing each by its own q, and
  // measures the distance between them in texels.
  auto direction = [&](const float* d) {
    const float a = 1.0f / (c[3] + d[3]);
    const float b = 1.0f / (c[3] - d[3]);
    const float S = ((c[0] + d[0]) * a - (c[0] - d[0]) * b) * W;
    const float Tt = ((c[1] + d[1]) * a - (c[1] - d[1]) * b) * H;
    const float R = u.dimension >= 3 ? ((c[2] + d[2]) * a - (c[2] - d[2]) * b) * D : 0.0f;
    return S * S + Tt * Tt + R * R;
  };
  // The difference spans two steps, so the distance is halved and its square quartered: 4 texels
  // over two steps give 16 * 0.25 = 4, the square of 2 texels per step.
  return std::max(direction(g), direction(g + 4)) * 0.25f;
}

float __glSwTriangleLodNone(GLContext*, const float*, const float*, uint32_t) { return 0.0f; }

float __glSwLineLod(GLContext* gc, const SwVertex* P, const SwVertex* Q, const float* c,
                    uint32_t unit) {
  const SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8 || !rs->units[unit].texture || !P || !Q) return 0.0f;
  const GLTextureImage* im = levelInfo(rs->units[unit].texture, 0, baseLevel(rs->units[unit].texture));
  if (!im) return 0.0f;
  const float dx = Q->x - P->x, dy = Q->y - P->y;
  const float l2 = dx * dx + dy * dy;
  // A line without length, or a zero divisor, reports scale 0 and so ends up magnified.
  if (!(l2 > 0.0f) || c[3] == 0.0f) return 0.0f;
  const float a = (Q->texCoords[unit][0] - P->texCoords[unit][0] - c[0]) / c[3];
  const float b = (Q->texCoords[unit][1] - P->texCoords[unit][1] - c[1]) / c[3];
  const float sa = a * im->widthF, sb = b * im->heightF;
  return (sa * sa + sb * sb) / l2;
}

float __glSwLineLodNone(GLContext*, const SwVertex*, const SwVertex*, const float*, uint32_t) {
  return 0.0f;
}

// ---- per-fragment entries ----

float __glSwLog2Approx(float t) {
  // Zero, negative and NaN scales return -1, the value t - 1 tends to as t approaches 0.
  if (!(t > 0.0f)) return -1.0f;
  const double r = std::nearbyint(double(t));
  // Values too large for the integer are replaced by 2^63 before the cast, which would otherwise
  // be undefined.
  const uint64_t v = r >= 9.2e18 ? (uint64_t(1) << 63) : uint64_t(r);
  const uint64_t n = v >> 1;
  // Scales that round to 0 or 1 use the straight line t - 1.
  if (n == 0) return t - 1.0f;
  const int e = std::bit_width(n);
  const float P = float(std::ldexp(1.0, e));
  // Interpolates linearly from a power of two. For t = 6, n is 3, e is 2 and P is 4, giving 2 +
  // 2/4 = 2.5 where the exact logarithm is about 2.585.
  return float(e) + (t - P) / P;
}

// Installed when both filters are the same and have no mipmaps, so the magnification function
// stands for both and the level of detail is ignored.
void __glSwSampleUnitNoLod(GLContext* gc, float* color, const float* primary, const float* coords,
                           uint32_t unit, float) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8) return;
  SwTextureUnit& u = rs->units[unit];
  if (!u.texture || !u.functions.magnify) return;
  // A private copy, because a cube map filter overwrites its coordinates and the caller's must
  // survive.
  float c[3] = {coords[0], coords[1], coords[2]};
  uint8_t texel[4];
  u.functions.magnify(gc, u.texture, c, texel, unit, 0.0f);
  if (u.functions.environment) u.functions.environment(gc, color, primary, texel, unit);
}

void __glSwSampleUnit(GLContext* gc, float* color, const float* primary, const float* coords,
                      uint32_t unit, float lod) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8) return;
  SwTextureUnit& u = rs->units[unit];
  if (!u.texture) return;
  const SwTextureLod* l = lodOf(u.texture);
  const float t = clampedScale(l, lod);
  // The minification filter installed with this entry has no mipmaps, so the choice is just
  // between two base-level filters and lambda is passed as 0.
  SwFilterFn f = t <= (l ? l->switchOver : 1.0f) ? u.functions.magnify : u.functions.minify;
  if (!f) return;
  float c[3] = {coords[0], coords[1], coords[2]};
  uint8_t texel[4];
  f(gc, u.texture, c, texel, unit, 0.0f);
  if (u.functions.environment) u.functions.environment(gc, color, primary, texel, unit);
}

void __glSwSampleUnitMipmapped(GLContext* gc, float* color, const float* primary,
                               const float* coords, uint32_t unit, float lod) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8) return;
  SwTextureUnit& u = rs->units[unit];
  if (!u.texture) return;
  const SwTextureLod* l = lodOf(u.texture);
  const float t = clampedScale(l, lod);
  float c[3] = {coords[0], coords[1], coords[2]};
  uint8_t texel[4];
  if (t <= (l ? l->switchOver : 1.0f)) {
    if (!u.functions.magnify) return;
    u.functions.magnify(gc, u.texture, c, texel, unit, 0.0f);
  } else {
    if (!u.functions.minify) return;
    // Half the logarithm of the squared scale is the level of detail: t = 16 gives 4, hence level
    // 2. The bias is added after the scale was clamped and after minification was chosen, so it
    // moves the level but not that choice.
    const float lambda = 0.5f * __glSwLog2Approx(t) + u.lodBias;
    u.functions.minify(gc, u.texture, c, texel, unit, lambda);
  }
  if (u.functions.environment) u.functions.environment(gc, color, primary, texel, unit);
}

// Refreshes the projected coordinates of the active units from the raster position, and drops
// their cached texels with them.
void __glSwPrepareRasterUnits(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  for (uint32_t u = 0; u < 8; ++u)
    if (rs->units[u].sample) project(gc->state.raster.texCoords[u], rs->span.units[u]);
}

void __glSwTexturePixelFragment(float lodScale, GLContext* gc, SwFragment* f,
                                const float incoming[4], const float coords[3], uint32_t unit) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8 || !rs->units[unit].sample) return;
  // The first textured unit of a fragment readies every unit's coordinates,
  // so a combiner can read another unit's texel.
  bool first = true;
  // A lower active unit means the preparation was already done for this fragment. This relies on
  // the caller going through the units in ascending order; preparing again later would merely
  // discard cached texels.
  for (uint32_t k = 0; k < unit; ++k)
    if (rs->units[k].sample && gc->state.textureUnits[k].enabledTarget) first = false;
  if (first) __glSwPrepareRasterUnits(gc);
  // The unit's own sample uses the caller's coords; the prepared ones serve combiners that read
  // another unit.
  rs->units[unit].sample(gc, f->color, incoming, coords, unit, lodScale);
}

// ---- filters ----

void __glSwFilterNearest(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel,
                         uint32_t unit, float) {
  filterBase(gc, t, c, texel, unit, false);
}
void __glSwFilterLinear(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel, uint32_t unit,
                        float) {
  filterBase(gc, t, c, texel, unit, true);
}
void __glSwFilterNearestMipmapNearest(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel,
                                      uint32_t unit, float lambda) {
  filterMipmapNearest(gc, t, c, texel, unit, lambda, false);
}
void __glSwFilterLinearMipmapNearest(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel,
                                     uint32_t unit, float lambda) {
  filterMipmapNearest(gc, t, c, texel, unit, lambda, true);
}
void __glSwFilterNearestMipmapLinear(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel,
                                     uint32_t unit, float lambda) {
  filterMipmapLinear(gc, t, c, texel, unit, lambda, false);
}
void __glSwFilterLinearMipmapLinear(GLContext* gc, GLTextureObject* t, float* c, uint8_t* texel,
                                    uint32_t unit, float lambda) {
  filterMipmapLinear(gc, t, c, texel, unit, lambda, true);
}

int32_t __glSwNearestMipmapLevel(const GLTextureObject* t, float lambda) {
  const SwTextureLod* lod = lodOf(t);
  const int32_t base = baseLevel(t);
  const float clamp = lod ? lod->levelClamp : float(base);
  const int32_t top = int32_t(clamp) < base ? base : int32_t(clamp);
  // A lambda of one half or less stays at the base level, and so does NaN.
  if (!(lambda > 0.5f)) return base;
  const double u = double(lambda) + base;
  if (u > double(clamp) + 0.5) return top;
  const double r = std::nearbyint(u + 0.49995);
  return std::clamp(int32_t(r), base, top);
}

// ---- samplers ----

int32_t __glSwNearestIndex(float cf, int32_t n, uint32_t wrap) {
  // The coordinate is in texels. Border clamping can return -1 or n, which name the border on
  // either side; the other modes stay within 0 to n - 1.
  const double c = cf;
  if (n <= 0) return 0;
  switch (wrap) {
    case GL_REPEAT: return repeatIndex(c, n);
    case GL_CLAMP_TO_EDGE:
      if (!(c > 0.5)) return 0;
      if (c >= n - 0.5) return n - 1;
      return int32_t(floorSat(c));
    case GL_CLAMP_TO_BORDER:
      if (!(c > -0.5)) return -1;
      if (c >= n + 0.5) return n;
      return int32_t(floorSat(c));
    case GL_MIRRORED_REPEAT: {
      // mirror can return exactly n at the turning point, one past the last texel, so the index is
      // held to n - 1.
      const int64_t i = floorSat(mirror(c, n));
      return int32_t(i < 0 ? 0 : i >= n ? n - 1 : i);
    }
    default:
      if (!(c > 0.0)) return 0;
      if (c >= n) return n - 1;
      return int32_t(floorSat(c));
  }
}

// Texel centres lie at half-integers, so half a texel is subtracted before splitting into index
// and fraction. For c = 2.25 that leaves 1.75: texels 1 and 2, with weight 0.75 on the second.
void __glSwLinearIndices(float cf, int32_t n, uint32_t wrap, int32_t* i0, int32_t* i1,
                         float* weight) {
  double c = (cf == cf) ? double(cf) : 0.0;
  double cp;
  if (n <= 0) {
    *i0 = *i1 = 0;
    *weight = 0.0f;
    return;
  }
  switch (wrap) {
    case GL_REPEAT: {
      cp = c - 0.5;
      // Infinity minus its own floor is NaN, so an infinite coordinate is replaced before the
      // weight is taken.
      if (std::isinf(cp)) cp = 0.0;
      *i0 = repeatIndex(cp, n);
      *i1 = (*i0 + 1) % n;
      *weight = float(cp - std::floor(cp));
      return;
    }
    // At the upper limit the position is n - 1 exactly, so i1 is n with weight 0. It adds nothing
    // to the sum, but linear still passes that index to the fetch.
    case GL_CLAMP_TO_EDGE: c = std::clamp(c, 0.5, n - 0.5); break;
    case GL_CLAMP_TO_BORDER: c = std::clamp(c, -0.5, n + 0.5); break;
    case GL_MIRRORED_REPEAT: c = mirror(c, n); break;
    default:
      // At or below 0 the result is fixed at what c = 0 would give: half from index -1, half from
      // texel 0. The upper end mirrors this, where c = n pairs texel n - 1 with index n at weight
      // 0.5.
      if (!(c > 0.0)) {
        *i0 = -1;
        *i1 = 0;
        *weight = 0.5f;
        return;
      }
      if (c >= n) c = n;
      break;
  }
  cp = c - 0.5;
  const double fl = std::floor(cp);
  *i0 = int32_t(floorSat(cp));
  *i1 = *i0 + 1;
  *weight = float(cp - fl);
}

// These six pin the templates to one signature so that set-up can store them as function pointers
// per unit.
void __glSwNearest1D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                     uint8_t* texel) {
  nearest<1>(t, im, c, texel);
}
void __glSwNearest2D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                     uint8_t* texel) {
  nearest<2>(t, im, c, texel);
}
void __glSwNearest3D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                     uint8_t* texel) {
  nearest<3>(t, im, c, texel);
}
void __glSwLinear1D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                    uint8_t* texel) {
  linear<1>(t, im, c, texel);
}
void __glSwLinear2D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                    uint8_t* texel) {
  linear<2>(t, im, c, texel);
}
void __glSwLinear3D(const GLTextureObject* t, const GLTextureImage* im, const float* c,
                    uint8_t* texel) {
  linear<3>(t, im, c, texel);
}

// The axis with the largest magnitude picks the face, numbered +x, -x, +y, -y, +z, -z from 0; on a
// tie x goes before y and y before z. The other two components, divided by it, become coordinates
// from 0 to 1. The direction (2, 1, -1) gives face 0 at 0.75, 0.25.
uint32_t __glSwSelectCubeFace(float* c) {
  const float rx = c[0], ry = c[1], rz = c[2];
  const float ax = std::fabs(rx), ay = std::fabs(ry), az = std::fabs(rz);
  uint32_t face;
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = rx >= 0.0f ? 0 : 1;
    sc = rx >= 0.0f ? -rz : rz;
    tc = -ry;
    ma = ax;
  } else if (ay >= az) {
    face = ry >= 0.0f ? 2 : 3;
    sc = rx;
    tc = ry >= 0.0f ? rz : -rz;
    ma = ay;
  } else {
    face = rz >= 0.0f ? 4 : 5;
    sc = rz >= 0.0f ? rx : -rx;
    tc = -ry;
    ma = az;
  }
  // A zero, infinite or NaN axis cannot be divided by; the centre of the face is used, and NaN
  // also forces face 0.
  if (!(ma > 0.0f) || std::isinf(ma)) {
    c[0] = c[1] = 0.5f;
    return ma == ma ? face : 0;
  }
  c[0] = 0.5f * (sc / ma + 1.0f);
  c[1] = 0.5f * (tc / ma + 1.0f);
  return face;
}

// ---- environments ----

#define QM_SW_TEXENV_DEFINE(name, mode, format)                                                 \
  void __glSwTexEnv##name(GLContext* gc, float* color, const float*, const uint8_t* texel,     \
                          uint32_t unit) {                                                     \
    env<mode, format>(gc, color, texel, unit);                                                 \
  }
// These wrappers drop the primary colour, which the combiner alone uses. Decal has its own
// functions for RGBA and red; kEnvTable fills its other formats with a replace function or with
// the one that does nothing.
QM_SW_TEXENV_DEFINE(ModulateL, kModulate, kL)
QM_SW_TEXENV_DEFINE(ModulateLA, kModulate, kLA)
QM_SW_TEXENV_DEFINE(ModulateRGB, kModulate, kRGB)
QM_SW_TEXENV_DEFINE(ModulateRGBA, kModulate, kRGBA)
QM_SW_TEXENV_DEFINE(ModulateR, kModulate, kR)
QM_SW_TEXENV_DEFINE(ModulateRG, kModulate, kRG)
QM_SW_TEXENV_DEFINE(ModulateA, kModulate, kA)
QM_SW_TEXENV_DEFINE(ModulateI, kModulate, kI)
QM_SW_TEXENV_DEFINE(DecalRGBA, kDecal, kRGBA)
QM_SW_TEXENV_DEFINE(DecalR, kDecal, kR)
QM_SW_TEXENV_DEFINE(BlendL, kBlend, kL)
QM_SW_TEXENV_DEFINE(BlendLA, kBlend, kLA)
QM_SW_TEXENV_DEFINE(BlendRGB, kBlend, kRGB)
QM_SW_TEXENV_DEFINE(BlendRGBA, kBlend, kRGBA)
QM_SW_TEXENV_DEFINE(BlendR, kBlend, kR)
QM_SW_TEXENV_DEFINE(BlendRG, kBlend, kRG)
QM_SW_TEXENV_DEFINE(BlendA, kBlend, kA)
QM_SW_TEXENV_DEFINE(BlendI, kBlend, kI)
QM_SW_TEXENV_DEFINE(ReplaceL, kReplace, kL)
QM_SW_TEXENV_DEFINE(ReplaceLA, kReplace, kLA)
QM_SW_TEXENV_DEFINE(ReplaceRGB, kReplace, kRGB)
QM_SW_TEXENV_DEFINE(ReplaceRGBA, kReplace, kRGBA)
QM_SW_TEXENV_DEFINE(ReplaceR, kReplace, kR)
QM_SW_TEXENV_DEFINE(ReplaceRG, kReplace, kRG)
QM_SW_TEXENV_DEFINE(ReplaceA, kReplace, kA)
QM_SW_TEXENV_DEFINE(ReplaceI, kReplace, kI)
QM_SW_TEXENV_DEFINE(AddL, kAdd, kL)
QM_SW_TEXENV_DEFINE(AddLA, kAdd, kLA)
QM_SW_TEXENV_DEFINE(AddRGB, kAdd, kRGB)
QM_SW_TEXENV_DEFINE(AddRGBA, kAdd, kRGBA)
QM_SW_TEXENV_DEFINE(AddR, kAdd, kR)
QM_SW_TEXENV_DEFINE(AddRG, kAdd, kRG)
QM_SW_TEXENV_DEFINE(AddA, kAdd, kA)
QM_SW_TEXENV_DEFINE(AddI, kAdd, kI)
#undef QM_SW_TEXENV_DEFINE

void __glSwTexEnvNone(GLContext*, float*, const float*, const uint8_t*, uint32_t) {}

// An unknown mode or format still gets a callable function, one that leaves the fragment colour
// unchanged.
SwTexEnvFn __glSwTexEnvFor(uint32_t mode, uint32_t baseFormat) {
  if (mode == GL_COMBINE) return __glSwTexEnvCombine;
  const int f = formatIndex(baseFormat), m = modeIndex(mode);
  if (f < 0 || m < 0) return __glSwTexEnvNone;
  return kEnvTable[f][m];
}

// Gathers the arguments for colour and alpha, combines both into locals, and writes color last.
// The order matters because color may itself be an argument as the previous colour: alpha must see
// it before the new red, green and blue are stored.
void __glSwTexEnvCombine(GLContext* gc, float* color, const float* primary, const uint8_t* texel,
                         uint32_t unit) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs || unit >= 8) return;
  const GLTexEnvState& e = gc->textures.units[unit].env;
  float m[4], inv[4];
  maxima(rs, m);
  inverseMaxima(rs, inv);
  // Zeroed because functions with fewer than three arguments leave the rest unfilled, yet all
  // three are passed to combine.
  float rgbArgs[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  float alphaArgs[3] = {0, 0, 0};
  for (int n = 0; n < argumentsOf(e.combineRGB); ++n) {
    const CombineSource s = sourceOf(gc, e.sourceRGB[n], unit, texel, color, primary);
    rgbArgument(gc, s, e.operandRGB[n], unit, m, rgbArgs[n]);
  }
  for (int n = 0; n < argumentsOf(e.combineAlpha); ++n) {
    const CombineSource s = sourceOf(gc, e.sourceAlpha[n], unit, texel, color, primary);
    alphaArgs[n] = alphaArgument(gc, s, e.operandAlpha[n], unit, m[3]);
  }
  float rgb[3], alpha[1];
  const bool rgbDone = combine(e.combineRGB, rgbArgs[0], rgbArgs[1], rgbArgs[2], m, inv, 3, rgb);
  // Alpha runs through the same code as a one-channel colour, with the maxima offset so that index
  // 0 is the alpha entry.
  const float a0[1] = {alphaArgs[0]}, a1[1] = {alphaArgs[1]}, a2[1] = {alphaArgs[2]};
  const bool alphaDone = combine(e.combineAlpha, a0, a1, a2, m + 3, inv + 3, 1, alpha);
  // An unsupported function leaves its part of the colour as it was, independently of the other
  // part.
  if (rgbDone) {
    for (int k = 0; k < 3; ++k) {
      float v = rgb[k];
      // Scaling can push a value past the channel range, so the product is capped: 100 with a
      // scale of 4 is 400 and becomes 255 when that is the maximum.
      if (e.rgbScale != 1.0f) {
        v *= e.rgbScale;
        if (v > m[k]) v = m[k];
      }
      color[k] = v;
    }
  }
  if (alphaDone) {
    float v = alpha[0];
    if (e.alphaScale != 1.0f) {
      v *= e.alphaScale;
      if (v > m[3]) v = m[3];
    }
    color[3] = v;
  }
}
