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
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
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

// A colour of three or four floats (format bit 3 or 4).
void colorFloat(GLContext* gc, uint32_t bit, const float* rgba) {
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
  if (gc->beginEndState != kGLInsideBeginEnd) {
    storeCurrent(gc, rgba[0], rgba[1], rgba[2], bit == kImmBitColor3 ? 1.0f : rgba[3]);
    return;
  }
  GLImmediateState& im = gc->imm;
  if (bit == kImmBitColor3 && !(im.immBatchFormat & __glImmBit(bit)) && widensLayout(im) &&
      !(gc->state.current.color[3] == 1.0f)) {
    const float v[4] = {rgba[0], rgba[1], rgba[2], 1.0f};
    __glImmAttrib(gc, kImmBitColor4, v);
    return;
  }
  __glImmAttrib(gc, bit, rgba);
}

void color3(float r, float g, float b) {
  const float v[3] = {r, g, b};
  __glImmColor3fv(v);
}

void color4(float r, float g, float b, float a) {
  const float v[4] = {r, g, b, a};
  colorFloat(__glCurrentContext(), kImmBitColor4, v);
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

// ---- shared bodies ----

void __glImmColor3fv(const GLfloat* v) { colorFloat(__glCurrentContext(), kImmBitColor3, v); }

void __glimDesktop_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { color4(r, g, b, a); }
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
  colorFloat(__glCurrentContext(), kImmBitColor4, f);
}

void __glim_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: __glimDesktop_Color4f(r, g, b, a); break;
    case kGLApiES1: __glimES1_Color4f(r, g, b, a); break;
    case kGLApiES2: __glimES2_Color4f(r, g, b, a); break;
    default: break;
  }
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
void __glimES1_Color4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) { __glim_Color4x(r, g, b, a); }

// ---- three components ----

void __glim_Color3f(GLfloat r, GLfloat g, GLfloat b) { color3(r, g, b); }
void __glim_Color3fv(const GLfloat* v) { __glImmColor3fv(v); }
void __glim_Color3d(GLdouble r, GLdouble g, GLdouble b) {
  color3(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b));
}
void __glim_Color3dv(const GLdouble* v) { __glim_Color3d(v[0], v[1], v[2]); }
void __glim_Color3i(GLint r, GLint g, GLint b) {
  color3(__glConvInt(r), __glConvInt(g), __glConvInt(b));
}
void __glim_Color3iv(const GLint* v) { __glim_Color3i(v[0], v[1], v[2]); }
void __glim_Color3ui(GLuint r, GLuint g, GLuint b) {
  color3(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b));
}
void __glim_Color3uiv(const GLuint* v) { __glim_Color3ui(v[0], v[1], v[2]); }
void __glim_Color3s(GLshort r, GLshort g, GLshort b) {
  color3(__glConvShort(r), __glConvShort(g), __glConvShort(b));
}
void __glim_Color3sv(const GLshort* v) { __glim_Color3s(v[0], v[1], v[2]); }
void __glim_Color3us(GLushort r, GLushort g, GLushort b) {
  color3(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b));
}
void __glim_Color3usv(const GLushort* v) { __glim_Color3us(v[0], v[1], v[2]); }

void __glim_Color3ub(GLubyte r, GLubyte g, GLubyte b) {
  colorPacked(__glCurrentContext(), pack(r, g, b, 255));
}
void __glim_Color3ubv(const GLubyte* v) { __glim_Color3ub(v[0], v[1], v[2]); }
void __glim_Color3b(GLbyte r, GLbyte g, GLbyte b) {
  colorPacked(__glCurrentContext(), pack(__glColorByteToUByte(r), __glColorByteToUByte(g),
                                         __glColorByteToUByte(b), 255));
}
void __glim_Color3bv(const GLbyte* v) { __glim_Color3b(v[0], v[1], v[2]); }

// ---- four components ----

void __glim_Color4fv(const GLfloat* v) { colorFloat(__glCurrentContext(), kImmBitColor4, v); }
void __glim_Color4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
  color4(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b), __glConvDouble(a));
}
void __glim_Color4dv(const GLdouble* v) { __glim_Color4d(v[0], v[1], v[2], v[3]); }
void __glim_Color4i(GLint r, GLint g, GLint b, GLint a) {
  color4(__glConvInt(r), __glConvInt(g), __glConvInt(b), __glConvInt(a));
}
void __glim_Color4iv(const GLint* v) { __glim_Color4i(v[0], v[1], v[2], v[3]); }
void __glim_Color4ui(GLuint r, GLuint g, GLuint b, GLuint a) {
  color4(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b), __glConvUInt(a));
}
void __glim_Color4uiv(const GLuint* v) { __glim_Color4ui(v[0], v[1], v[2], v[3]); }
void __glim_Color4s(GLshort r, GLshort g, GLshort b, GLshort a) {
  color4(__glConvShort(r), __glConvShort(g), __glConvShort(b), __glConvShort(a));
}
void __glim_Color4sv(const GLshort* v) { __glim_Color4s(v[0], v[1], v[2], v[3]); }
void __glim_Color4us(GLushort r, GLushort g, GLushort b, GLushort a) {
  color4(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b), __glConvUShort(a));
}
void __glim_Color4usv(const GLushort* v) { __glim_Color4us(v[0], v[1], v[2], v[3]); }

void __glim_Color4b(GLbyte r, GLbyte g, GLbyte b, GLbyte a) {
  colorPacked(__glCurrentContext(), pack(__glColorByteToUByte(r), __glColorByteToUByte(g),
                                         __glColorByteToUByte(b), __glColorByteToUByte(a)));
}
void __glim_Color4bv(const GLbyte* v) { __glim_Color4b(v[0], v[1], v[2], v[3]); }

// A byte colour sent into a layout that holds the four-float colour would
// force the full layout; instead this context's glColor4ubv turns into a
// four-float command from then on.
void __glim_Color4ubv(const GLubyte* v) {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  if (!(im.immBatchFormat & __glImmBit(kImmBitColorPacked)) &&
      (im.immNeededMask & __glAttribBit(kGLAttribColor)) && !__glImmFirstVertexOpen(im) &&
      (im.immBatchFormat & __glImmBit(kImmBitColor4))) {
    gc->insideBlock.slots[kSlotColor4ubv] = reinterpret_cast<GLEntryPoint>(&__glimAsFloat_Color4ubv);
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

using IndexToColorFn = uint32_t (*)(uint32_t indexModeWord, void* driContext, int32_t index);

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
  auto service = reinterpret_cast<IndexToColorFn>(gc->imports.word18);
  if (mode == 0 || service == nullptr) return;
  const uint32_t rgb = service(mode, gc->imports.driContext, index);
  const float r = float(double(rgb & 0xff) / 255.0);
  const float g = float(double((rgb >> 8) & 0xff) / 255.0);
  const float b = float(double((rgb >> 16) & 0xff) / 255.0);
  GLDispatchTable* block = __glBlockAtOffset(gc, gc->dispatchOffset);
  reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(block->slots[kSlotColor3f])(r, g, b);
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
