// The colour commands of the immediate vertex buffer, their API-kind
// switches and ES entries, and the colour-index commands.
//
// A colour joins the vertex in one of three formats: three floats, four
// floats or one packed word of four bytes. The format a command uses is its
// own, except when it widens a layout that had no colour: a three-float
// colour then takes four floats when the current alpha is not 1.0, so the
// earlier vertices, which receive the current colour, keep that alpha.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
#include "gl/deferred.h"
#include "gl/immediate.h"

namespace {

constexpr uint64_t kColorBits = __glImmBit(kImmBitColor3) | __glImmBit(kImmBitColor4) |
                                __glImmBit(kImmBitColorPacked);

// The colour would widen a layout that holds no colour yet.
bool widensLayout(const GLImmediateState& im) {
  return (im.immNeededMask & __glAttribBit(kGLAttribColor)) && !__glImmFirstVertexOpen(im) &&
         im.immBatchFormat != 0 && (im.immBatchFormat & kColorBits) == 0;
}

// Outside any primitive (an ES context, which has no glBegin) the colour
// is the current colour at once: there is no vertex for it to join.
void storeCurrent(GLContext* gc, float r, float g, float b, float a) {
  float* c = gc->state.current.color;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  if (gc->state.enables.colorMaterial)
    __glUpdateColorMaterial(gc, gc->state.lighting.colorMaterialFace,
                            gc->state.lighting.colorMaterialMode, c);
}

// A colour of three or four floats (format bit 3 or 4). The bit is known at
// each call, so the store into a layout that holds it copies a fixed size.
template <uint32_t Bit>
void colorFloat(GLContext* gc, const float* rgba) {
  static_assert(Bit == kImmBitColor3 || Bit == kImmBitColor4);
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
  if (gc->beginEndState != kGLInsideBeginEnd) [[unlikely]] {
    storeCurrent(gc, rgba[0], rgba[1], rgba[2], Bit == kImmBitColor3 ? 1.0f : rgba[3]);
    return;
  }
  GLImmediateState& im = gc->imm;
  constexpr uint64_t bit = __glImmBit(Bit);
  if (im.immBatchFormat & bit) [[likely]] {  // the usual case, inline
    ImmAttribSlot& s = im.immSlots[kGLAttribColor];
    if (!(im.immPendingBits & bit)) s.lastSlot += im.immStride;
    memcpy(s.lastSlot, rgba, (Bit == kImmBitColor3 ? 3 : 4) * sizeof(float));
    im.immPendingBits |= bit;
    return;
  }
  // The first vertex of the batch takes a consumed colour in its arrival
  // order, unless another colour format waits for the vertex.
  if ((im.immNeededMask & __glAttribBit(kGLAttribColor)) && __glImmFirstVertexOpen(im) &&
      !(im.immPendingBits & kColorBits & ~bit)) {
    __glImmAppendToFirstVertex(im, kGLAttribColor, Bit, rgba, Bit == kImmBitColor3 ? 3 : 4);
    return;
  }
  if (Bit == kImmBitColor3 && widensLayout(im) && !(gc->state.current.color[3] == 1.0f)) {
    const float v[4] = {rgba[0], rgba[1], rgba[2], 1.0f};
    __glImmAttrib(gc, kImmBitColor4, v);
    return;
  }
  __glImmAttrib(gc, Bit, rgba);
}

void color4(GLContext* gc, float r, float g, float b, float a) {
  const float v[4] = {r, g, b, a};
  colorFloat<kImmBitColor4>(gc, v);
}

void colorPacked(GLContext* gc, uint32_t rgba) {
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
  if (gc->beginEndState != kGLInsideBeginEnd) {
    storeCurrent(gc, __glConvUByte(rgba & 0xff), __glConvUByte((rgba >> 8) & 0xff),
                 __glConvUByte((rgba >> 16) & 0xff), __glConvUByte(rgba >> 24));
    return;
  }
  __glImmColorPacked(gc, rgba);
}

inline uint32_t pack(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

}  // namespace

// Floats join as three or four floats; bytes as the packed word (a signed
// byte first becomes the unsigned byte 2c + 1), alpha 255 for three.
template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::Color> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    colorFloat<N == 3 ? kImmBitColor3 : kImmBitColor4>(gc, v);
  }
  template <class T, int N>
    requires(std::is_same_v<T, GLbyte> || std::is_same_v<T, GLubyte>)
  static void raw(GLContext* gc, uint32_t, const T* v) {
    GLubyte c[4] = {0, 0, 0, 255};
    for (int k = 0; k < N; ++k) {
      if constexpr (std::is_same_v<T, GLbyte>) c[k] = __glColorByteToUByte(v[k]);
      else c[k] = v[k];
    }
    colorPacked(gc, pack(c[0], c[1], c[2], c[3]));
  }
};

// ---- the rows: every glColor3* and glColor4* but the three below ----

QM_COLOR_ROWS(QM_ATTRIB_IMMEDIATE)
// The recording forms, for the vertex cache.
QM_COLOR_ROWS(QM_ATTRIB_RECORD)

// ---- shared bodies ----

void __glimDesktop_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  color4(__glCurrentContext(), r, g, b, a);
}
void __glimES1_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { __glimDesktop_Color4f(r, g, b, a); }
void __glimES2_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { __glimDesktop_Color4f(r, g, b, a); }

void __glimDesktop_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  colorPacked(__glCurrentContext(), pack(r, g, b, a));
}
void __glimES1_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) { __glimDesktop_Color4ub(r, g, b, a); }
void __glimES2_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) { __glimDesktop_Color4ub(r, g, b, a); }

void __glimAsFloat_Color4ubv(const GLubyte* v) {
  const float f[4] = {__glConvUByte(v[0]), __glConvUByte(v[1]), __glConvUByte(v[2]),
                      __glConvUByte(v[3])};
  colorFloat<kImmBitColor4>(__glCurrentContext(), f);
}

// The three API kinds share one body: the context is fetched once.
void __glim_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLContext* gc = __glCurrentContext();
  if (gc->apiKind <= kGLApiES2) color4(gc, r, g, b, a);
}

void __glim_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: __glimDesktop_Color4ub(r, g, b, a); break;
    case kGLApiES1: __glimES1_Color4ub(r, g, b, a); break;
    case kGLApiES2: __glimES2_Color4ub(r, g, b, a); break;
    default: break;
  }
}

void __glim_Color4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  __glimDesktop_Color4f(__glConvFixed(r), __glConvFixed(g), __glConvFixed(b), __glConvFixed(a));
}

// A byte colour sent into a layout that holds the four-float colour would
// force the full layout; instead this context's glColor4ubv turns into a
// four-float command from then on.
void __glim_Color4ubv(const GLubyte* v) {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  if (!(im.immBatchFormat & __glImmBit(kImmBitColorPacked)) &&
      (im.immNeededMask & __glAttribBit(kGLAttribColor)) && !__glImmFirstVertexOpen(im) &&
      (im.immBatchFormat & __glImmBit(kImmBitColor4))) {
    __glDispatchSet<kSlotColor4ubv>(&gc->insideBlock, &__glimAsFloat_Color4ubv);
    __glimAsFloat_Color4ubv(v);
    return;
  }
  colorPacked(gc, pack(v[0], v[1], v[2], v[3]));
}

// ---- colour index ----
// Colour-index rendering is not supported: only glIndexd and glIndexi act,
// and only when the drawable configuration maps indices to colours through
// the imports' index-to-colour service.

namespace {

// The configuration's 31st 32-bit word.
uint32_t indexModeWord(const GLContext* gc) {
  static_assert(sizeof(DriConfig) >= 31 * 4);
  uint32_t word;
  memcpy(&word, reinterpret_cast<const char*>(&gc->config) + 30 * 4, sizeof word);
  return word;
}

void indexColor(int32_t index) {
  GLContext* gc = __glCurrentContext();
  const uint32_t mode = indexModeWord(gc);
  auto service = gc->imports.indexToColor;
  if (mode == 0 || service == nullptr) return;
  const uint32_t rgb = service(mode, gc->imports.driContext, index);
  const float r = float(double(rgb & 0xff) / 255.0);
  const float g = float(double((rgb >> 8) & 0xff) / 255.0);
  const float b = float(double((rgb >> 16) & 0xff) / 255.0);
  GLDispatchTable* block = __glBlockAtOffset(gc, gc->dispatchOffset);
  __glDispatchGet<kSlotColor3f>(block)(r, g, b);
}

}  // namespace

void __glim_Indexi(GLint c) { indexColor(c); }
void __glim_Indexd(GLdouble c) {
  // Truncated toward zero; values outside the 32-bit range saturate.
  int32_t index;
  if (c != c) index = 0;
  else if (c >= 2147483647.0) index = 2147483647;
  else if (c <= -2147483648.0) index = -2147483647 - 1;
  else index = int32_t(c);
  indexColor(index);
}
void __glim_Indexf(GLfloat) {}
void __glim_Indexs(GLshort) {}
void __glim_Indexub(GLubyte) {}
void __glim_Indexdv(const GLdouble*) {}
void __glim_Indexfv(const GLfloat*) {}
void __glim_Indexiv(const GLint*) {}
void __glim_Indexsv(const GLshort*) {}
void __glim_Indexubv(const GLubyte*) {}
