// Texel data through Mesa's loader and back: glTexImage2D and
// glTexSubImage2D, then glGetTexImage (desktop and ES 2) or a framebuffer
// object and glReadPixels, over the formats and types applications use,
// the pixel-store settings of both directions, sub-rectangles at the
// edges and pixel buffers bound for upload and for read-back. Every byte
// is checked against what GL defines, the bytes outside the pixels
// included.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "egl_support.h"
#include "gl_rules_e2e.h"

namespace pixel_round_trip {

using namespace qmrules;
using Bytes = std::vector<uint8_t>;

// Packs the values one after another in the host's byte order, so on a little-endian machine
// bytesOf<uint16_t>({0x1234}) gives 0x34, 0x12, the same order GL uses for client shorts. Callers
// name T because bare literals would be deduced as int and give four bytes each. An empty list
// gives an empty vector, since the loop never takes an address into it.
template <typename T>
Bytes bytesOf(std::initializer_list<T> values) {
  Bytes b(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values) memcpy(&b[sizeof(T) * i++], &v, sizeof(T));
  return b;
}

// Where the first difference lies, for the failure message.
std::string firstDifference(const Bytes& got, const Bytes& want) {
  // Comparing the sizes first keeps the loop's index inside both vectors.
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " not " +
             std::to_string(want[i]);
  // The empty string means equal. Tests compare the result with "" so that a failure prints the
  // byte and both values instead of two long vectors.
  return "";
}

// GL's row layout in client memory: pixels of `elements` elements of
// `size` bytes, rows of rowLength pixels (the width when 0) padded to the
// alignment unless an element is at least as large, skipped pixels and
// rows first.
struct Store {
  // These defaults are GL's initial pixel-store values, so Store{} doubles as the way back to the
  // default state. The braces in the test tables follow this field order: {1, 9, 2, 1} is
  // alignment 1, row length 9, one skip of 2 pixels and one of 1 row.
  GLint alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0;
};
// A Store worked out in bytes for one image: where pixel (0, 0) starts, how far apart rows are and
// how wide a pixel is. Both the buffers handed to GL and the expected results are placed through
// it.
struct Layout {
  size_t first = 0, stride = 0, pixel = 0;
  // For RGB bytes, width 5 and alignment 4, stride is 16 and pixel 3, so offset(2, 1) is 16 + 6 =
  // 22. Neither coordinate is checked, and a negative one would wrap in size_t. Called with x = 0
  // and y = height it gives a size that covers all padded rows, which the tests use to allocate.
  size_t offset(int x, int y) const { return first + size_t(y) * stride + size_t(x) * pixel; }
};
// For RGB bytes with {8, 7, 2, 2}: a row of 7 pixels takes 21 bytes, padded to a stride of 24, and
// the first pixel starts at 2 * 24 + 2 * 3 = 54. A packed type such as 5-6-5 counts as one element
// of two bytes, whatever its number of channels.
Layout layoutOf(const Store& s, int width, int elements, int size) {
  // A set row length replaces the width altogether; it is not a minimum.
  const size_t l = size_t(s.rowLength > 0 ? s.rowLength : width);
  const size_t row = size_t(elements) * size * l;
  const size_t a = size_t(s.alignment);
  Layout o;
  // The second branch rounds up to a multiple of the alignment: 15 bytes at alignment 4 become 4 *
  // (18 / 4) = 16. With element sizes and alignments that are powers of two, the first branch
  // needs no rounding, because the row is already a multiple of the alignment.
  o.stride = size_t(size) >= a ? row : a * ((row + a - 1) / a);
  o.pixel = size_t(elements) * size;
  // Skipped rows count with their padding, so this must come after the stride is known.
  o.first = size_t(s.skipRows) * o.stride + size_t(s.skipPixels) * o.pixel;
  return o;
}

// GL entry points held as pointers and called through the fixture's g. open() fills them by name
// for the context it has just made current, so a test must call it before it uses any of them and
// again after it moves to another API.
struct Gl {
  void (*genTextures)(GLsizei, GLuint*);
  void (*deleteTextures)(GLsizei, const GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                        const void*);
  void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  void (*pixelStorei)(GLenum, GLint);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*deleteBuffers)(GLsizei, const GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*getBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*finish)();
};

// Adds to RulesTest a table of GL functions and the few helpers the tests share. A test calls
// open() for an API, makes a texture with newTexture(), sets client layouts with setStore(), and
// deletes what it created itself.
class PixelRoundTripE2E : public RulesTest {
 protected:
  // A context of the kind current without surfaces; an ES 3 context takes
  // no configuration on this screen.
  bool begin(EglApi api) {
    if (api != EglApi::ES3) return makeCurrent(api) != nullptr;
    // EGL creates contexts for the API bound to the thread, so ES has to be bound before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
    const EGLContext c = eglCreateContext(dpy_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, qmtest::kEglES3);
    if (c == EGL_NO_CONTEXT) return false;
    // Recorded before it is made current, so the context is in made_ even when eglMakeCurrent
    // fails.
    made_.push_back(c);
    // With no surface there is no default framebuffer to read from, which is why the tests that
    // call glReadPixels attach a texture to a framebuffer object first.
    return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c) &&
           qmtest::eglCurrentGLContext() != nullptr;
  }
  // Returns void because gtest's ASSERT macros can be used only in functions that do.
  void open(EglApi api) {
    ASSERT_TRUE(begin(api));
    g.genTextures = gl<decltype(g.genTextures)>("glGenTextures");
    g.deleteTextures = gl<decltype(g.deleteTextures)>("glDeleteTextures");
    g.bindTexture = gl<decltype(g.bindTexture)>("glBindTexture");
    g.texImage2D = gl<decltype(g.texImage2D)>("glTexImage2D");
    g.texSubImage2D = gl<decltype(g.texSubImage2D)>("glTexSubImage2D");
    g.getTexImage = gl<decltype(g.getTexImage)>("glGetTexImage");
    g.pixelStorei = gl<decltype(g.pixelStorei)>("glPixelStorei");
    g.genBuffers = gl<decltype(g.genBuffers)>("glGenBuffers");
    g.deleteBuffers = gl<decltype(g.deleteBuffers)>("glDeleteBuffers");
    g.bindBuffer = gl<decltype(g.bindBuffer)>("glBindBuffer");
    g.bufferData = gl<decltype(g.bufferData)>("glBufferData");
    g.getBufferSubData = gl<decltype(g.getBufferSubData)>("glGetBufferSubData");
    g.genFramebuffers = gl<decltype(g.genFramebuffers)>("glGenFramebuffers");
    g.deleteFramebuffers = gl<decltype(g.deleteFramebuffers)>("glDeleteFramebuffers");
    g.bindFramebuffer = gl<decltype(g.bindFramebuffer)>("glBindFramebuffer");
    g.framebufferTexture2D = gl<decltype(g.framebufferTexture2D)>("glFramebufferTexture2D");
    g.checkFramebufferStatus = gl<decltype(g.checkFramebufferStatus)>("glCheckFramebufferStatus");
    g.readPixels = gl<decltype(g.readPixels)>("glReadPixels");
    g.finish = gl<decltype(g.finish)>("glFinish");
    // glGetTexImage is demanded for the ES kinds as well, although ES itself does not define it,
    // since tests read their textures back through it there too. Buffer and framebuffer functions
    // are not checked here; the tests that use them make their own checks.
    ASSERT_TRUE(g.genTextures && g.deleteTextures && g.bindTexture && g.texImage2D &&
                g.texSubImage2D && g.getTexImage && g.pixelStorei && g.readPixels && g.finish);
    // GL keeps an error until it is read. Reading it here and dropping the result stops one left
    // by the set-up from failing a test's first check.
    error();
  }
  // pack chooses the settings for reads from GL, otherwise those for uploads. All four values are
  // written on each call, so nothing survives from the previous Store and passing Store{} restores
  // the defaults. Core ES 2 knows only the two alignments, so tests that run there set those
  // directly.
  void setStore(bool pack, const Store& s) {
    g.pixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, s.alignment);
    g.pixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, s.rowLength);
    g.pixelStorei(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, s.skipPixels);
    g.pixelStorei(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, s.skipRows);
  }
  // The new texture stays bound to GL_TEXTURE_2D, and the uploads and read-backs that follow act
  // on that binding. The caller owns the name and deletes it.
  GLuint newTexture() {
    GLuint t = 0;
    g.genTextures(1, &t);
    g.bindTexture(GL_TEXTURE_2D, t);
    return t;
  }

  // Value-initialised, so each pointer is null until open() fills it and the tests' null checks
  // mean something.
  Gl g{};
};

// 2 x 2 images with both alignments at 1: the bytes given in one format and
// type, read back in another, give what GL's conversions define. Luminance
// and alpha images read as RGBA put luminance in red and leave green and blue
// zero.
TEST_F(PixelRoundTripE2E, FormatsAndTypesConvertAsGlDefines) {
  // One conversion: what is uploaded, how it is stored, how it is read back and the bytes
  // expected. The format and type of the upload are independent of those of the read.
  struct Row {
    const char* name;
    bool es2;  // also on ES 2, where the internal format is the format
    // Used on the desktop context only; the ES 2 pass puts the upload format in its place.
    GLint internalFormat;
    GLenum format, type;
    // Holds exactly four pixels without row padding, in the layout of format and type.
    Bytes source;
    GLenum readFormat, readType;
    Bytes want;
    float tolerance = 0;  // the read is of floats, each within this of its value
  };
  // Neighbouring channels differ, so a swapped channel or pixel shows, and the values lie on both
  // sides of 128, so a byte taken as signed shows as well.
  const uint8_t p[16] = {1, 2, 3, 4, 50, 60, 70, 80, 128, 129, 130, 131, 250, 251, 252, 253};
  const Bytes rgba(p, p + 16);
  // The expected values are worked out by hand. Eight bits widen to sixteen by 65535 / 255 = 257
  // and four bits to eight by 17, so 0x1234 in 4-4-4-4 reads as 0x11, 0x22, 0x33, 0x44. The half
  // float 0x3400 is 0.25, and 0.25 * 255 = 63.75 rounds to 64. Negative and too large values clamp
  // to 0 and 255 in unsigned storage. A reversed type puts the first component in the lowest bits:
  // 0x1234 as reversed BGRA has blue 4, green 3, red 2 and alpha 1.
  const Row rows[] = {
      {"RGBA bytes", true, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba, GL_RGBA, GL_UNSIGNED_BYTE,
       rgba},
      {"BGRA bytes read as RGBA", false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, rgba, GL_RGBA,
       GL_UNSIGNED_BYTE,
       {3, 2, 1, 4, 70, 60, 50, 80, 130, 129, 128, 131, 252, 251, 250, 253}},
      {"RGBA bytes read as BGRA", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba, GL_BGRA,
       GL_UNSIGNED_BYTE,
       {3, 2, 1, 4, 70, 60, 50, 80, 130, 129, 128, 131, 252, 251, 250, 253}},
      {"RGB bytes read as RGBA are opaque", true, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, GL_RGBA, GL_UNSIGNED_BYTE,
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"BGR bytes read as RGB", false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, GL_RGB, GL_UNSIGNED_BYTE,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
      {"luminance", true, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, {10, 20, 30, 40},
       GL_LUMINANCE, GL_UNSIGNED_BYTE, {10, 20, 30, 40}},
      {"luminance read as RGBA", true, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE,
       {10, 20, 30, 40}, GL_RGBA, GL_UNSIGNED_BYTE,
       {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255}},
      {"alpha", true, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, {10, 20, 30, 40}, GL_ALPHA,
       GL_UNSIGNED_BYTE, {10, 20, 30, 40}},
      {"alpha read as RGBA", true, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, {10, 20, 30, 40},
       GL_RGBA, GL_UNSIGNED_BYTE, {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40}},
      {"luminance-alpha", true, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
       {1, 2, 3, 4, 5, 6, 7, 8}, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"luminance-alpha read as RGBA", true, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_BYTE, {1, 2, 3, 4, 5, 6, 7, 8}, GL_RGBA, GL_UNSIGNED_BYTE,
       {1, 0, 0, 2, 3, 0, 0, 4, 5, 0, 0, 6, 7, 0, 0, 8}},
      {"unsigned shorts in 16 bits", false, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0, 1, 0x1234, 0xFFFF, 0x8000, 0x7FFF, 2, 0xFFFE, 3, 4, 5, 6, 7, 8, 9,
                          10}),
       GL_RGBA, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0, 1, 0x1234, 0xFFFF, 0x8000, 0x7FFF, 2, 0xFFFE, 3, 4, 5, 6, 7, 8, 9,
                          10})},
      {"unsigned shorts in 8 bits", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0, 257, 2 * 257, 255 * 257, 128 * 257, 127 * 257, 0xFFFF, 0, 1 * 257,
                          3 * 257, 5 * 257, 7 * 257, 9 * 257, 11 * 257, 13 * 257, 15 * 257}),
       GL_RGBA, GL_UNSIGNED_BYTE, {0, 1, 2, 255, 128, 127, 255, 0, 1, 3, 5, 7, 9, 11, 13, 15}},
      {"bytes read as unsigned shorts", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba, GL_RGBA,
       GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({257, 2 * 257, 3 * 257, 4 * 257, 50 * 257, 60 * 257, 70 * 257, 80 * 257,
                          128 * 257, 129 * 257, 130 * 257, 131 * 257, 250 * 257, 251 * 257,
                          252 * 257, 253 * 257})},
      // (Values between take the rounding of a single-precision fraction.)
      {"bytes read as unsigned ints", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       {0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}, GL_RGBA, GL_UNSIGNED_INT,
       bytesOf<uint32_t>({0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})},
      {"unsigned ints in 8 bits", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT,
       bytesOf<uint32_t>({0, 0xFFFFFFFFu, 0x01010101u, 0x80808080u, 0x7F7F7F7Fu, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0}),
       GL_RGBA, GL_UNSIGNED_BYTE, {0, 255, 1, 128, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"signed bytes in 8 unsigned bits", false, GL_RGBA8, GL_RGBA, GL_BYTE,
       bytesOf<int8_t>({127, 0, -1, -128, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127}), GL_RGBA,
       GL_UNSIGNED_BYTE, {255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}},
      {"unsigned bytes read as signed", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GL_RGBA, GL_BYTE,
       bytesOf<int8_t>({127, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"floats in 32-bit floats", false, GL_RGBA32F, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0, 1, 0.5f, 2.5f, -1, 0.25f, 100, 0, 1e-3f, 3, 4, 5, 6, 7, 8, -0.125f}),
       GL_RGBA, GL_FLOAT,
       bytesOf<float>({0, 1, 0.5f, 2.5f, -1, 0.25f, 100, 0, 1e-3f, 3, 4, 5, 6, 7, 8, -0.125f})},
      {"floats in 8 bits are clamped", false, GL_RGBA8, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0, 0.2f, 1, 0.6f, 2, -1, 0.4f, 0.8f, 0, 0, 0, 0, 1, 1, 1, 1}), GL_RGBA,
       GL_UNSIGNED_BYTE, {0, 51, 255, 153, 255, 0, 102, 204, 0, 0, 0, 0, 255, 255, 255, 255}},
      {"bytes read as floats", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       {0, 51, 255, 102, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0, 0.2f, 1, 0.4f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1e-6f},
      {"half floats in 16-bit floats", false, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3C00, 0x3800, 0xC000, 0x7BFF, 0, 0x8000, 0x3400, 0x4200, 1, 2, 3, 4,
                          5, 6, 7, 8}),
       GL_RGBA, GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3C00, 0x3800, 0xC000, 0x7BFF, 0, 0x8000, 0x3400, 0x4200, 1, 2, 3, 4,
                          5, 6, 7, 8})},
      {"half floats in 8 bits", false, GL_RGBA8, GL_RGBA, GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3C00, 0x3400, 0x3A00, 0, 0x4000, 0xBC00, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0}),
       GL_RGBA, GL_UNSIGNED_BYTE, {255, 64, 191, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"floats read as half floats", false, GL_RGBA32F, GL_RGBA, GL_FLOAT,
       bytesOf<float>({1, 0.5f, -2, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), GL_RGBA,
       GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3C00, 0x3800, 0xC000, 0x3400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"4-4-4-4", true, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
       bytesOf<uint16_t>({0x1234, 0xF00F, 0x0000, 0xFFFF}), GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
       bytesOf<uint16_t>({0x1234, 0xF00F, 0x0000, 0xFFFF})},
      {"4-4-4-4 read as bytes", true, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
       bytesOf<uint16_t>({0x1234, 0xF00F, 0x0000, 0xFFFF}), GL_RGBA, GL_UNSIGNED_BYTE,
       {0x11, 0x22, 0x33, 0x44, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"bytes read as 4-4-4-4", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       {0x11, 0x22, 0x33, 0x44, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, GL_RGBA,
       GL_UNSIGNED_SHORT_4_4_4_4, bytesOf<uint16_t>({0x1234, 0xF00F, 0x0000, 0xFFFF})},
      {"4-4-4-4 reversed, BGRA", false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
       bytesOf<uint16_t>({0x1234, 0xF00F, 0x0000, 0xFFFF}), GL_RGBA, GL_UNSIGNED_BYTE,
       {0x22, 0x33, 0x44, 0x11, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"5-5-5-1", true, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1,
       bytesOf<uint16_t>({0xF801, 0x07C0, 0x003E, 0x8421}), GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1,
       bytesOf<uint16_t>({0xF801, 0x07C0, 0x003E, 0x8421})},
      {"1-5-5-5 reversed, BGRA, read as bytes", false, GL_RGB5_A1, GL_BGRA,
       GL_UNSIGNED_SHORT_1_5_5_5_REV, bytesOf<uint16_t>({0x8000, 0x7C00, 0x03E0, 0x001F}),
       GL_RGBA, GL_UNSIGNED_BYTE,
       {0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}},
      {"5-6-5", true, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
       bytesOf<uint16_t>({0xF800, 0x07E0, 0x001F, 0x8410}), GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
       bytesOf<uint16_t>({0xF800, 0x07E0, 0x001F, 0x8410})},
      {"5-6-5 read as bytes", true, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
       bytesOf<uint16_t>({0xF800, 0x07E0, 0x001F, 0xFFFF}), GL_RGB, GL_UNSIGNED_BYTE,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      {"5-6-5 reversed", false, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV,
       bytesOf<uint16_t>({0x001F, 0x07E0, 0xF800, 0}), GL_RGB, GL_UNSIGNED_BYTE,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
      {"3-3-2", false, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {0xE0, 0x1C, 0x03, 0xFF},
       GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {0xE0, 0x1C, 0x03, 0xFF}},
      {"8-8-8-8", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8,
       bytesOf<uint32_t>({0x11223344u, 0xAABBCCDDu, 0, 0xFF00FF00u}), GL_RGBA, GL_UNSIGNED_BYTE,
       {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0}},
      {"bytes read as 8-8-8-8 reversed", false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0}, GL_RGBA,
       GL_UNSIGNED_INT_8_8_8_8_REV,
       bytesOf<uint32_t>({0x44332211u, 0xDDCCBBAAu, 0, 0x00FF00FFu})},
      {"BGRA 8-8-8-8 reversed, as applications upload", false, GL_RGBA8, GL_BGRA,
       GL_UNSIGNED_INT_8_8_8_8_REV, bytesOf<uint32_t>({0xFF102030u, 0x80405060u, 0, 0x01FFFFFFu}),
       GL_RGBA, GL_UNSIGNED_BYTE,
       {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 1}},
      {"10-10-10-2 reversed", false, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
       bytesOf<uint32_t>({0xC00003FFu, 0x000FFC00u, 0x3FF00000u, 0x12345678u}), GL_RGBA,
       GL_UNSIGNED_INT_2_10_10_10_REV,
       bytesOf<uint32_t>({0xC00003FFu, 0x000FFC00u, 0x3FF00000u, 0x12345678u})},
      {"10-10-10-2", false, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2,
       bytesOf<uint32_t>({0xFFC00003u, 0x003FF000u, 0x00000FFCu, 0x12345678u}), GL_RGBA,
       GL_UNSIGNED_INT_10_10_10_2,
       bytesOf<uint32_t>({0xFFC00003u, 0x003FF000u, 0x00000FFCu, 0x12345678u})},
      {"depth in 16 bits", false, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0, 0xFFFF, 0x1234, 0x8000}), GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0, 0xFFFF, 0x1234, 0x8000})},
      {"depth in 16 bits read as floats", false, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT,
       GL_UNSIGNED_SHORT, bytesOf<uint16_t>({0, 0xFFFF, 13107, 52428}), GL_DEPTH_COMPONENT,
       GL_FLOAT, bytesOf<float>({0, 1, 0.2f, 0.8f}), 1e-6f},
      {"depth in 32-bit floats", false, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
       bytesOf<float>({0, 1, 0.25f, 0.123f}), GL_DEPTH_COMPONENT, GL_FLOAT,
       bytesOf<float>({0, 1, 0.25f, 0.123f})},
  };
  for (EglApi api : {EglApi::Compat, EglApi::ES2}) {
    SCOPED_TRACE(apiName(api));
    open(api);
    // Two RGB byte pixels make a row of 6 bytes, which the default alignment of 4 would pad to 8.
    // The tables hold rows without padding, so both directions need alignment 1.
    g.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g.pixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
      if (api == EglApi::ES2 && !r.es2) continue;
      SCOPED_TRACE(r.name);
      GLuint t = newTexture();
      // ES 2 requires the internal format to equal the format, so the 5-6-5 row passes GL_RGB
      // there and GL_RGB5 on the desktop.
      const GLint internal = api == EglApi::ES2 ? GLint(r.format) : r.internalFormat;
      g.texImage2D(GL_TEXTURE_2D, 0, internal, 2, 2, 0, r.format, r.type, r.source.data());
      // Fatal, since a read-back after a refused upload would say nothing about the conversion.
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // Eight bytes more than the image, all 0xEE: the tail catches a read that runs too far, and
      // pixels left unwritten stand out as 238.
      Bytes got(r.want.size() + 8, 0xEE);
      g.getTexImage(GL_TEXTURE_2D, 0, r.readFormat, r.readType, got.data());
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      // Nothing is written past the image.
      EXPECT_EQ(firstDifference(Bytes(got.end() - 8, got.end()), Bytes(8, 0xEE)), "");
      // Drops the tail, so that the sizes agree in firstDifference and the float loop sees only
      // the image.
      got.resize(r.want.size());
      // Rows with a tolerance expect fractions such as 51 / 255, whose last bit depends on how the
      // division is done, so they are compared as numbers instead of bytes.
      if (r.tolerance > 0) {
        for (size_t i = 0; i < got.size() / 4; ++i) {
          // Copied out with memcpy because the vectors hold plain bytes, not float objects.
          float a, b;
          memcpy(&a, &got[4 * i], 4);
          memcpy(&b, &r.want[4 * i], 4);
          EXPECT_NEAR(a, b, r.tolerance) << "float " << i;
        }
      } else {
        EXPECT_EQ(firstDifference(got, r.want), "");
      }
      g.deleteTextures(1, &t);
    }
  }
}

// A 5 x 3 image of each kind uploaded with the unpack settings of each row
// and read back with the pack settings of each row: every texel is the one
// GL's row layout puts there, and the bytes between and around the packed
// pixels keep what the client had.
TEST_F(PixelRoundTripE2E, PixelStoreSettingsPlaceEveryRow) {
  struct Kind {
    const char* name;
    GLint internalFormat;
    GLenum format, type;
    // These are the two numbers layoutOf takes. 5-6-5 is {1, 2}: its three channels share one
    // 16-bit element, and it is the element's size that the alignment rule looks at.
    int elements, size;  // per pixel, as the client lays them out
  };
  // Each kind is stored with enough bits for its client type, so reading it back in the same
  // format and type returns the uploaded bytes unchanged.
  const Kind kinds[] = {
      {"RGB bytes", GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 1},
      {"luminance bytes", GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1},
      {"RGBA bytes", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1},
      {"RGBA unsigned shorts", GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 2},
      {"5-6-5", GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 1, 2},
      {"luminance-alpha unsigned shorts", GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_SHORT, 2, 2},
      {"RGBA floats", GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, 4},
      {"depth floats", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 1, 4},
  };
  // Where a row is longer than the image by a skip, the skip and the 5 pixels still fit in it: 1 +
  // 5 = 6, 3 + 5 = 8 of 9 and 2 + 5 = 7. A new entry has to keep to this, or a row's pixels run
  // into the next row's. {4, 5, 0, 1} names the image's own width, which must act like a row
  // length of 0.
  const Store stores[] = {
      {1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 7, 0, 0}, {1, 6, 1, 0},
      {8, 0, 0, 2}, {2, 9, 3, 1}, {4, 5, 0, 1}, {8, 7, 2, 2},
  };
  // The odd width makes padding appear: 5 RGB pixels are 15 bytes and 5 luminance pixels 5 bytes,
  // neither a multiple of 2, 4 or 8.
  constexpr int kW = 5, kH = 3;
  open(EglApi::Compat);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const size_t pixel = size_t(k.elements) * k.size;
    // Texel bytes a float kind takes back unchanged: small whole numbers.
    const auto texel = [&](int x, int y, size_t byte) -> uint8_t {
      // Arbitrary bytes could form a NaN or a depth outside 0 to 1, so float kinds use multiples
      // of 1/32, which a float holds exactly. For x = 1, y = 2, byte 5 the value is (1 + 1 + 10 +
      // 1) / 32 = 13/32, the pixel's second float, and the byte returned is that float's second.
      // The largest value is 18/32.
      if (k.type == GL_FLOAT) {
        const float v = float(1 + x + kW * y + int(byte / 4)) / 32.0f;
        uint8_t b[4];
        memcpy(b, &v, 4);
        return b[byte % 4];
      }
      // The steps for x, y and byte differ, so a shift by a pixel, a row or a byte changes what is
      // read. The largest result is 7 + 52 + 58 + 21 = 138, so nothing wraps.
      return uint8_t(7 + 13 * x + 29 * y + 3 * byte);
    };
    for (const Store& in : stores) {
      SCOPED_TRACE("unpack alignment " + std::to_string(in.alignment) + " row length " +
                   std::to_string(in.rowLength) + " skips " + std::to_string(in.skipPixels) +
                   "," + std::to_string(in.skipRows));
      const Layout from = layoutOf(in, kW, k.elements, k.size);
      // Covers the skipped part, all padded rows and 16 bytes more. The 0xA5 filler stays in the
      // skips and the padding; if an upload took bytes from there, they would turn up as wrong
      // texels. RGB bytes with {8, 7, 2, 2} need 54 + 3 * 24 + 16 = 142 bytes.
      Bytes client(from.offset(0, kH) + 16, 0xA5);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (size_t b = 0; b < pixel; ++b) client[from.offset(x, y) + b] = texel(x, y, b);
      GLuint t = newTexture();
      // Set just before the upload and put back just after, ahead of the assertion, so that
      // neither a failure nor a later upload meets these settings.
      setStore(false, in);
      g.texImage2D(GL_TEXTURE_2D, 0, k.internalFormat, kW, kH, 0, k.format, k.type,
                   client.data());
      setStore(false, Store{});
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // One upload is read under all ten pack settings, so each pair of an unpack and a pack
      // layout is tried.
      for (const Store& out : stores) {
        SCOPED_TRACE("pack alignment " + std::to_string(out.alignment) + " row length " +
                     std::to_string(out.rowLength) + " skips " + std::to_string(out.skipPixels) +
                     "," + std::to_string(out.skipRows));
        const Layout to = layoutOf(out, kW, k.elements, k.size);
        // Starts from the same 0x5A filler as got below. The comparison therefore also covers
        // skips, padding and the 16 bytes at the end: a byte written in any of these shows as a
        // difference.
        Bytes want(to.offset(0, kH) + 16, 0x5A);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x)
            for (size_t b = 0; b < pixel; ++b) want[to.offset(x, y) + b] = texel(x, y, b);
        Bytes got(want.size(), 0x5A);
        setStore(true, out);
        g.getTexImage(GL_TEXTURE_2D, 0, k.format, k.type, got.data());
        // Put back at once, so the next pass and the next kind start from the default pack state.
        setStore(true, Store{});
        EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(firstDifference(got, want), "");
      }
      g.deleteTextures(1, &t);
    }
  }
}

// glTexSubImage2D of rectangles inside and at the edges of a 7 x 5 image,
// with and without unpack skips: the rectangle's texels change, every other
// texel keeps its value; an empty rectangle changes nothing and records no
// error; one past an edge records GL_INVALID_VALUE and changes nothing.
TEST_F(PixelRoundTripE2E, SubImagesLandInTheirRectangle) {
  constexpr int kW = 7, kH = 5;
  struct Row {
    const char* name;
    int x, y, w, h;
    // Describes the client memory the rectangle is read from; it has no bearing on where the
    // texels land.
    Store store;
    // The error the call must record. Anything but GL_NO_ERROR also means that the image must stay
    // as it was.
    GLenum error = GL_NO_ERROR;
  };
  // An edge may be touched but not passed: x = 7 with width 0 ends at 7 and is accepted, while x =
  // 5 with width 3 ends at 8 and is refused. With {1, 9, 2, 1} and four-byte pixels a client row
  // is 36 bytes and the first pixel starts at 36 + 8 = 44.
  const Row rows[] = {
      {"whole image", 0, 0, kW, kH, {}},
      {"bottom-left corner", 0, 0, 2, 2, {}},
      {"top-right corner", kW - 3, kH - 2, 3, 2, {}},
      {"last column", kW - 1, 0, 1, kH, {}},
      {"top row", 0, kH - 1, kW, 1, {}},
      {"one texel inside", 3, 2, 1, 1, {}},
      {"inside, from a wider client image with skips", 2, 1, 3, 3, {1, 9, 2, 1}},
      {"top-right corner with an odd alignment gap", kW - 2, kH - 3, 2, 3, {8, 0, 1, 2}},
      {"empty width", 3, 3, 0, 2, {}},
      {"empty at the far corner", kW, kH, 0, 0, {}},
      {"empty height, inside", 1, 1, 3, 0, {}},
      {"one column past the right edge", kW - 2, 0, 3, 1, {}, GL_INVALID_VALUE},
      {"one row past the top", 0, kH - 1, 1, 2, {}, GL_INVALID_VALUE},
      {"negative x", -1, 0, 1, 1, {}, GL_INVALID_VALUE},
      {"negative height", 0, 0, 1, -1, {}, GL_INVALID_VALUE},
  };
  // Never above 6 * 16 + 4 * 3 + 3 = 111, while the replacement values below start from 200, so an
  // old texel is easily told from a new one.
  const auto base = [](int x, int y, int c) { return uint8_t(x * 16 + y * 3 + c); };
  // Takes coordinates within the rectangle, not the image, so a rectangle put in the wrong place
  // also gives wrong values.
  const auto fresh = [](int x, int y, int c) { return uint8_t(200 + x + 7 * y + c * 11); };
  // Core ES 2 has no unpack row length or skips, which some rows need; ES 3 has them.
  for (EglApi api : {EglApi::Compat, EglApi::ES3}) {
    SCOPED_TRACE(apiName(api));
    open(api);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      Bytes image(kW * kH * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 4; ++c) image[(y * kW + x) * 4 + c] = base(x, y, c);
      GLuint t = newTexture();
      // Four-byte pixels make rows of 28 bytes, so the default alignment adds no padding and the
      // vector can be passed as it is.
      g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // Negative sizes are taken as 0 here, because Layout::offset would turn them into huge
      // size_t values. The call to GL below still gets the sizes as the row states them.
      const Layout from = layoutOf(r.store, std::max(r.w, 0), 4, 1);
      // The 4 spare bytes keep the vector from being empty, so even an empty rectangle is passed a
      // real pointer.
      Bytes client(from.offset(0, std::max(r.h, 0)) + 4, 0x33);
      for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
          for (int c = 0; c < 4; ++c) client[from.offset(x, y) + c] = fresh(x, y, c);
      setStore(false, r.store);
      g.texSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE,
                      client.data());
      setStore(false, Store{});
      // Reading the error after the settings are restored still finds the one from
      // glTexSubImage2D, since later calls that succeed do not clear it.
      EXPECT_EQ(error(), r.error);
      // The expected image changes only when the call is to succeed. For the rectangle at (5, 2),
      // its texel (1, 2) has index (4 * 7 + 6) = 34, the last of the 35.
      if (r.error == GL_NO_ERROR)
        for (int y = 0; y < r.h; ++y)
          for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 4; ++c)
              image[((r.y + y) * kW + r.x + x) * 4 + c] = fresh(x, y, c);
      // The whole image is read, not just the rectangle, so a stray write anywhere in it is found.
      Bytes got(image.size(), 0);
      g.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(firstDifference(got, image), "");
      g.deleteTextures(1, &t);
    }
  }
}

// Pixel buffers bound for upload and for read-back: glTexImage2D and
// glTexSubImage2D read the unpack buffer at the offset given as the pointer,
// with the unpack settings (rows padded to the alignment, a longer client row,
// skipped pixels and rows), and glGetTexImage writes into the pack buffer at
// its offset, leaving the buffer's other bytes as they were.
TEST_F(PixelRoundTripE2E, PixelBuffersCarryUploadsAndReadBacks) {
  // For rows of 6 RGB pixels the strides come to 20, 24, 24 and 22 bytes, from 18, 24, 18 and 21
  // bytes of pixels.
  const Store stores[] = {{4, 0, 0, 0}, {1, 8, 1, 2}, {8, 0, 0, 1}, {2, 7, 0, 0}};
  for (EglApi api : {EglApi::Compat, EglApi::ES3}) {
    SCOPED_TRACE(apiName(api));
    open(api);
    ASSERT_TRUE(g.genBuffers && g.bindBuffer && g.bufferData && g.getBufferSubData);
    for (const Store& in : stores) {
      SCOPED_TRACE("unpack alignment " + std::to_string(in.alignment) + " row length " +
                   std::to_string(in.rowLength) + " skips " + std::to_string(in.skipPixels) +
                   "," + std::to_string(in.skipRows));
      constexpr int kW = 6, kH = 4;
      const Layout from = layoutOf(in, kW, 3, 1);
      // Not zero, so an upload that ignored its pointer argument would start in the 0x11 filler
      // ahead of the pixels.
      constexpr size_t kUnpackOffset = 36;
      Bytes source(kUnpackOffset + from.offset(0, kH) + 8, 0x11);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c)
            source[kUnpackOffset + from.offset(x, y) + c] = uint8_t(x * 40 + y * 9 + c);
      // The first buffer supplies the uploads, the second receives the read-back.
      GLuint buffers[2] = {};
      g.genBuffers(2, buffers);
      g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[0]);
      // glBufferData copies the bytes, so source serves afterwards only for working out the
      // expected texels.
      g.bufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(source.size()), source.data(),
                   GL_STATIC_DRAW);
      GLuint t = newTexture();
      setStore(false, in);
      // While a buffer is bound to GL_PIXEL_UNPACK_BUFFER, GL takes the pointer argument as a byte
      // offset into it, hence the cast of a plain number.
      g.texImage2D(GL_TEXTURE_2D, 0, api == EglApi::Compat ? GL_RGB8 : GL_RGB, kW, kH, 0, GL_RGB,
                   GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(kUnpackOffset));
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // A 2 x 2 sub-image from the buffer's start, with the same settings.
      g.texSubImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      setStore(false, Store{});
      // Without this the client pointers of later uploads would be taken as offsets into the
      // buffer.
      g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      Bytes want(kW * kH * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // The sub-image covers x 4 to 5 and y 2 to 3, the corner farthest from the origin, and
          // came second, so it wins over the first upload.
          const bool sub = x >= 4 && y >= 2;
          // The sub-image's bytes all lie ahead of the first upload's pixels: for {1, 8, 1, 2}
          // they end at 51 + 24 + 6 = 81, and those pixels start at 36 + 51 = 87. The corner
          // therefore holds the 0x11 filler, unlike the texels it replaces.
          const size_t at = sub ? from.offset(x - 4, y - 2) : kUnpackOffset + from.offset(x, y);
          for (int c = 0; c < 3; ++c) want[(y * kW + x) * 4 + c] = source[at + c];
          // The texture has no alpha, and GL reads a missing alpha as one.
          want[(y * kW + x) * 4 + 3] = 255;
        }
      Bytes uploaded(want.size(), 0);
      // Read into client memory first, with no pack buffer bound, so a failure here points to the
      // upload and one further down to the pack buffer.
      g.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
      EXPECT_EQ(firstDifference(uploaded, want), "") << "uploaded from the buffer";

      constexpr size_t kPackOffset = 20;
      // 20 bytes ahead, 6 * 4 * 4 = 96 for the image and 12 after it, 128 in all. The buffer
      // starts as filler throughout, so writes on either side of the image can be seen.
      const Bytes filler(kPackOffset + want.size() + 12, 0x77);
      g.bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
      g.bufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(filler.size()), filler.data(),
                   GL_STREAM_READ);
      g.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    reinterpret_cast<void*>(kPackOffset));
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // Zeros rather than filler, so a glGetBufferSubData that copied nothing could not pass.
      Bytes got(filler.size(), 0);
      g.getBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(got.size()), got.data());
      Bytes wantBuffer = filler;
      memcpy(&wantBuffer[kPackOffset], want.data(), want.size());
      EXPECT_EQ(firstDifference(got, wantBuffer), "") << "read back into the buffer";
      // Lets the next pass read into client memory again; a buffer still bound would make its
      // pointer an offset.
      g.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      g.deleteBuffers(2, buffers);
      g.deleteTextures(1, &t);
    }
  }
}

// An upload from a pixel-unpack buffer gives the texels that the same
// upload from client memory gives, under the pixel-transfer and byte-swap
// state of each row, with tightly packed rows (the layout the device could
// read by itself).
TEST_F(PixelRoundTripE2E, PixelBufferUploadsTakeTheTransferAndSwapState) {
  // An upload together with the GL state it is made under. No expected texels are given, because
  // the upload from client memory serves as the reference.
  struct Row {
    const char* name;
    GLint internalFormat;
    GLenum format, type;
    // Size of one pixel in client memory: four shorts take 8 bytes, one 5-6-5 word takes 2.
    int pixelBytes;
    std::function<void(Gl&, bool)> state;  // on, or back to the defaults
  };
  // The lambdas in the rows hold a reference to this local, so it has to be declared before them
  // and live as long as they do.
  auto pixelTransferf = gl<void (*)(GLenum, GLfloat)>("glPixelTransferf");
  ASSERT_NE(pixelTransferf, nullptr);
  const Row rows[] = {
      {"red scale and green bias", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4,
       [&](Gl&, bool on) {
         // Each lambda undoes exactly what it sets: scales go back to 1 and biases to 0, GL's
         // defaults.
         pixelTransferf(GL_RED_SCALE, on ? 0.5f : 1.0f);
         pixelTransferf(GL_GREEN_BIAS, on ? 0.2f : 0.0f);
       }},
      {"alpha scale of BGRA bytes", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4,
       [&](Gl&, bool on) { pixelTransferf(GL_ALPHA_SCALE, on ? 0.25f : 1.0f); }},
      {"swapped bytes of unsigned shorts", GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8,
       [](Gl& g, bool on) { g.pixelStorei(GL_UNPACK_SWAP_BYTES, on ? 1 : 0); }},
      {"swapped bytes of 5-6-5", GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2,
       [](Gl& g, bool on) { g.pixelStorei(GL_UNPACK_SWAP_BYTES, on ? 1 : 0); }},
  };
  // Four pixels make rows of 16, 32 or 8 bytes, all multiples of the default alignment of 4, so
  // the rows are packed tightly without touching the alignment.
  constexpr int kW = 4, kH = 2;
  open(EglApi::Compat);
  ASSERT_TRUE(g.genBuffers && g.bindBuffer && g.bufferData);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes source(size_t(kW) * kH * r.pixelBytes);
    // 37 is odd, so the at most 64 bytes all differ modulo 256, and swapping the two bytes of a
    // short always changes it.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(37 * i + 11);
    GLuint buffer = 0;
    g.genBuffers(1, &buffer);
    g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    g.bufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(source.size()), source.data(), GL_STATIC_DRAW);
    // Unbound because the first pass below uploads from a client pointer.
    g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    Bytes read[2];
    // Pass 0 uploads from client memory and pass 1 from the buffer, with the same bytes and the
    // same state.
    for (int fromBuffer = 0; fromBuffer < 2; ++fromBuffer) {
      GLuint t = newTexture();
      r.state(g, true);
      if (fromBuffer) g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
      g.texImage2D(GL_TEXTURE_2D, 0, r.internalFormat, kW, kH, 0, r.format, r.type,
                   fromBuffer ? nullptr : source.data());
      g.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      // Must come before the read-back: GL applies scale and bias to glGetTexImage as well, so
      // leaving them on would change the texels a second time.
      r.state(g, false);
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      // Eight bytes a pixel for four 16-bit channels. Reading in sixteen bits keeps differences in
      // the low byte of the GL_RGBA16 row, which an 8-bit read would lose.
      read[fromBuffer].assign(size_t(kW) * kH * 8, 0);
      g.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT, read[fromBuffer].data());
      g.deleteTextures(1, &t);
    }
    EXPECT_EQ(firstDifference(read[1], read[0]), "");
    g.deleteBuffers(1, &buffer);
  }
}

// glReadPixels of a 5-6-5 framebuffer texture into a pixel-pack buffer at
// offsets and with pack settings the device's own read does not take (an
// offset off a 256-byte boundary, row lengths, skips, padded rows, a
// rectangle past the edges): no error, the pixels land in the buffer as in
// client memory and the buffer's other bytes keep their values.
TEST_F(PixelRoundTripE2E, FramebufferReadsIntoAPackBufferLandInTheirRows) {
  constexpr int kW = 8, kH = 4;
  struct Row {
    const char* name;
    int x, y, w, h;
    Store store;
    // Byte offset into the pack buffer, on top of the skips in store.
    size_t offset;
  };
  // Two-byte pixels give these layouts: 5 pixels at alignment 8 pad from 10 to 16 bytes, and {2,
  // 9, 1, 2} has a stride of 18 with the first pixel at 2 * 18 + 2 = 38. Of the rectangle at (6,
  // 2) only x 6 to 7 and y 2 to 3 lie in the framebuffer, so 4 of its 20 pixels are written.
  const Row rows[] = {
      {"whole, at offset 4", 0, 0, kW, kH, {4, 0, 0, 0}, 4},
      {"whole, at offset 258", 0, 0, kW, kH, {2, 0, 0, 0}, 258},
      {"odd width with padded rows", 1, 1, 5, 3, {8, 0, 0, 0}, 256},
      {"a row length and skips", 2, 0, 3, 2, {2, 9, 1, 2}, 0},
      {"past the right and top edges", 6, 2, 5, 4, {2, 0, 0, 0}, 0},
      {"from left of the origin", -2, 0, 4, 2, {2, 0, 0, 0}, 0},
  };
  // In 5-6-5 terms red is 2 * (x + 1) + y, green is y and blue is 3 * (x + 1). At (7, 3) that is
  // 19, 3 and 24, or 0x9878, so no field overflows into its neighbour and a value tells which
  // texel it came from.
  const auto texel = [](int x, int y) { return uint16_t(0x1003 * (x + 1) + 0x0820 * y); };
  open(EglApi::Compat);
  ASSERT_TRUE(g.genFramebuffers && g.bindFramebuffer && g.framebufferTexture2D && g.genBuffers &&
              g.bindBuffer && g.bufferData && g.getBufferSubData);
  std::vector<uint16_t> image(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) image[y * kW + x] = texel(x, y);
  GLuint t = newTexture();
  g.texImage2D(GL_TEXTURE_2D, 0, GL_RGB5, kW, kH, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
               image.data());
  GLuint fbo = 0, buffer = 0;
  g.genFramebuffers(1, &fbo);
  g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Binding to GL_FRAMEBUFFER sets the read framebuffer too, so glReadPixels takes its pixels from
  // this texture.
  g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
  g.genBuffers(1, &buffer);
  g.bindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Layout to = layoutOf(r.store, r.w, 1, 2);
    // Room for the offset, the skips and padded rows, and 8 bytes past them to catch a write
    // beyond the end.
    Bytes want(r.offset + to.offset(0, r.h) + 8, 0xC3);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const int fx = r.x + x, fy = r.y + y;
        // Pixels outside the framebuffer keep the filler in the expected bytes, yet they still
        // take up their place: x and y go on counting from the rectangle's corner.
        if (fx < 0 || fy < 0 || fx >= kW || fy >= kH) continue;
        const uint16_t v = texel(fx, fy);
        memcpy(&want[r.offset + to.offset(x, y)], &v, 2);
      }
    const Bytes filler(want.size(), 0xC3);
    // Gives the buffer new contents of this row's size, so nothing written for an earlier row is
    // left in it.
    g.bufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(filler.size()), filler.data(), GL_STREAM_READ);
    setStore(true, r.store);
    g.readPixels(r.x, r.y, r.w, r.h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                 reinterpret_cast<void*>(r.offset));
    setStore(true, Store{});
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Starts as zeros, which differ from the 0xC3 filler, so a failed copy out of the buffer
    // shows.
    Bytes got(want.size(), 0);
    g.getBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(got.size()), got.data());
    EXPECT_EQ(firstDifference(got, want), "");
  }
  g.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  g.deleteBuffers(1, &buffer);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  g.deleteFramebuffers(1, &fbo);
  g.deleteTextures(1, &t);
}

// glCopyTexImage2D and glCopyTexSubImage2D from a 5-6-5 framebuffer
// texture into 5-6-5 textures (copies the stand-in carries out; a copy that
// converts formats is a draw it does not run): the copied rectangle's texels
// read back as the framebuffer's, the rest of a sub-image target keeps its
// texels.
TEST_F(PixelRoundTripE2E, FramebufferCopiesIntoTexturesKeepTheTexels) {
  constexpr int kW = 8, kH = 4;
  auto copyTexImage2D =
      gl<void (*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>("glCopyTexImage2D");
  auto copyTexSubImage2D =
      gl<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
  // x, y, w and h are the rectangle in the framebuffer. With sub set it goes to (xoffset, yoffset)
  // of an existing 8 x 4 texture; otherwise the copy creates a w x h texture and the offsets are
  // 0.
  struct Row {
    const char* name;
    GLenum internalFormat;
    int x, y, w, h;
    bool sub;
    int xoffset, yoffset;
  };
  // The far-corner row ends exactly on the target's edges, 5 + 3 = 8 and 2 + 2 = 4, the farthest a
  // copy may reach without an error.
  const Row rows[] = {
      {"whole", GL_RGB5, 0, 0, kW, kH, false, 0, 0},
      {"inner rectangle", GL_RGB5, 2, 1, 5, 2, false, 0, 0},
      {"full columns", GL_RGB5, 1, 0, 3, 4, false, 0, 0},
      {"sub-image at the far corner", GL_RGB5, 0, 0, 3, 2, true, 5, 2},
      {"sub-image of the last column", GL_RGB5, 7, 0, 1, 4, true, 0, 0},
      {"sub-image of one texel inside", GL_RGB5, 3, 2, 1, 1, true, 4, 1},
  };
  const auto texel = [](int x, int y) { return uint16_t(0x1003 * (x + 1) + 0x0820 * y); };
  open(EglApi::Compat);
  ASSERT_TRUE(copyTexImage2D && copyTexSubImage2D && g.genFramebuffers);
  std::vector<uint16_t> image(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) image[y * kW + x] = texel(x, y);
  GLuint source = newTexture();
  g.texImage2D(GL_TEXTURE_2D, 0, GL_RGB5, kW, kH, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
               image.data());
  GLuint fbo = 0;
  g.genFramebuffers(1, &fbo);
  g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The vectors hold 16-bit texels without gaps. A copied rectangle 5 wide has rows of 10 bytes,
  // which the default alignment of 4 would pad to 12 on read-back.
  g.pixelStorei(GL_UNPACK_ALIGNMENT, 2);
  g.pixelStorei(GL_PACK_ALIGNMENT, 2);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // This takes over the GL_TEXTURE_2D binding, while the source stays attached to the
    // framebuffer. Copies therefore read from the source and write to the new texture.
    GLuint t = newTexture();
    int tw = r.w, th = r.h;
    std::vector<uint16_t> want;
    if (r.sub) {
      tw = 8;
      th = 4;
      std::vector<uint16_t> base(size_t(tw) * th);
      // Multiples of 0x0841 up to 31 stay below 65536, so the 32 starting texels all differ and
      // one that has moved or been overwritten can be recognised.
      for (size_t i = 0; i < base.size(); ++i) base[i] = uint16_t(0xF81F ^ (i * 0x0841));
      g.texImage2D(GL_TEXTURE_2D, 0, GLint(r.internalFormat), tw, th, 0, GL_RGB,
                   GL_UNSIGNED_SHORT_5_6_5, base.data());
      want = base;
      // The target's offsets come first, then the corner in the framebuffer.
      copyTexSubImage2D(GL_TEXTURE_2D, 0, r.xoffset, r.yoffset, r.x, r.y, r.w, r.h);
    } else {
      // The zeros are only placeholders: the rectangle is the whole new image, so the loop below
      // fills in every texel.
      want.assign(size_t(tw) * th, 0);
      copyTexImage2D(GL_TEXTURE_2D, 0, r.internalFormat, r.x, r.y, r.w, r.h, 0);
    }
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Lays the framebuffer's texels over the expected image. For the far-corner row, texel (2, 1)
    // goes to index (2 + 1) * 8 + 5 + 2 = 31, the last one, and comes from (2, 1) of the
    // framebuffer.
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) want[(r.yoffset + y) * tw + r.xoffset + x] = texel(r.x + x, r.y + y);
    // Two texels more than the image; the first of them is checked after the read, to catch a
    // write past the end.
    std::vector<uint16_t> got(want.size() + 2, 0xEEEE);
    g.getTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, got.data());
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(got[want.size()], 0xEEEE);
    got.resize(want.size());
    for (size_t i = 0; i < want.size(); ++i)
      if (got[i] != want[i]) {
        ADD_FAILURE() << "texel " << i << ": " << std::hex << got[i] << " not " << want[i];
        // One message per copy is enough; a misplaced rectangle would otherwise report almost
        // every texel.
        break;
      }
    g.deleteTextures(1, &t);
  }
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  g.deleteFramebuffers(1, &fbo);
  g.deleteTextures(1, &source);
}

// A 5-6-5 texture of a framebuffer object read with glReadPixels (a copy
// the stand-in carries out), in rectangles inside and reaching past the
// edges and with the pack settings of each context kind: the pixels inside
// the framebuffer are its texels, the ones outside and the bytes between
// rows keep what the client had.
TEST_F(PixelRoundTripE2E, FramebufferReadsGiveTheTexelsInTheirRows) {
  constexpr int kW = 8, kH = 4;
  struct Row {
    const char* name;
    int x, y, w, h;
    Store store;
    bool es3;  // the row length and skips need ES 3 or desktop
  };
  // Worked through for the last row: 6 pixels of two bytes pad from 12 to 16, the first pixel
  // starts at 16 + 2 = 18, and of the rectangle at (6, 3) only the two pixels at x 6 and 7, y 3
  // lie in the framebuffer.
  const Row rows[] = {
      {"whole", 0, 0, kW, kH, {2, 0, 0, 0}, false},
      {"inside, odd width, alignment 4", 1, 1, 3, 2, {4, 0, 0, 0}, false},
      {"inside, odd width, alignment 8", 2, 0, 5, 3, {8, 0, 0, 0}, false},
      {"past the right and top edges", 5, 2, 6, 4, {2, 0, 0, 0}, false},
      {"from left of and below the origin", -2, -1, 4, 3, {4, 0, 0, 0}, false},
      {"with a row length and skips", 1, 0, 4, 3, {2, 11, 2, 1}, true},
      {"past the edges with skips", 6, 3, 4, 2, {8, 6, 1, 1}, true},
  };
  const auto texel = [](int x, int y) { return uint16_t(0x1003 * (x + 1) + 0x0820 * y); };
  for (EglApi api : {EglApi::Compat, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiName(api));
    open(api);
    ASSERT_TRUE(g.genFramebuffers && g.bindFramebuffer && g.framebufferTexture2D &&
                g.checkFramebufferStatus);
    std::vector<uint16_t> image(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image[y * kW + x] = texel(x, y);
    GLuint t = newTexture();
    // ES gets the unsized GL_RGB, which in ES 2 has to match the format; the desktop names the
    // 5-6-5 storage itself, and so can be held to exact bytes below.
    g.texImage2D(GL_TEXTURE_2D, 0, api == EglApi::Compat ? GL_RGB5 : GL_RGB, kW, kH, 0, GL_RGB,
                 GL_UNSIGNED_SHORT_5_6_5, image.data());
    GLuint fbo = 0;
    g.genFramebuffers(1, &fbo);
    g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
    g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    // Reading from an incomplete framebuffer is an error in GL, so without this a format that
    // cannot be attached would look like a failure of the reads.
    ASSERT_EQ(g.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    for (const Row& r : rows) {
      if (r.es3 && api == EglApi::ES2) continue;
      SCOPED_TRACE(r.name);
      const Layout to = layoutOf(r.store, r.w, 1, 2);
      Bytes want(to.offset(0, r.h) + 8, 0xC3);
      for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
          const int fx = r.x + x, fy = r.y + y;
          if (fx < 0 || fy < 0 || fx >= kW || fy >= kH) continue;
          const uint16_t v = texel(fx, fy);
          memcpy(&want[to.offset(x, y)], &v, 2);
        }
      // The same filler as want, so skips, padding, the 8 bytes at the end and pixels outside the
      // framebuffer are all compared.
      Bytes got(want.size(), 0xC3);
      g.pixelStorei(GL_PACK_ALIGNMENT, r.store.alignment);
      // Setting a row length or skip is an invalid enum in core ES 2 and would leave an error for
      // the check after the read, so setStore is not used here.
      if (api != EglApi::ES2) {
        g.pixelStorei(GL_PACK_ROW_LENGTH, r.store.rowLength);
        g.pixelStorei(GL_PACK_SKIP_PIXELS, r.store.skipPixels);
        g.pixelStorei(GL_PACK_SKIP_ROWS, r.store.skipRows);
      }
      g.readPixels(r.x, r.y, r.w, r.h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, got.data());
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      if (api == EglApi::Compat) {
        EXPECT_EQ(firstDifference(got, want), "");
      } else {
        // ES keeps GL_RGB in eight bits a channel: each field of a pixel
        // may lose one step to the truncating 5-6-5 packing. The bytes
        // outside the pixels are exact all the same.
        std::vector<bool> isPixel(got.size(), false);
        // Marks both bytes of each pixel that lies in the framebuffer. Whatever stays unmarked
        // must match exactly.
        for (int y = 0; y < r.h; ++y)
          for (int x = 0; x < r.w; ++x) {
            const int fx = r.x + x, fy = r.y + y;
            if (fx >= 0 && fy >= 0 && fx < kW && fy < kH)
              isPixel[to.offset(x, y)] = isPixel[to.offset(x, y) + 1] = true;
          }
        // Counts mismatches in both loops below. The increment sits inside the conditions, so all
        // of them are counted but only the first four are printed.
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          if (isPixel[i]) continue;
          if (got[i] != want[i] && wrong++ < 4)
            ADD_FAILURE() << "byte " << i << " outside the pixels: " << int(got[i]);
        }
        for (size_t i = 0; i + 1 < got.size(); ++i) {
          // Picks the positions where a pixel starts. Pixels are two bytes wide and the strides
          // are even, so they all start on the parity of to.first; without that test the high byte
          // of one pixel would be paired with the low byte of the next.
          if (!isPixel[i] || !isPixel[i + 1] || (i % 2) != (to.first % 2)) continue;
          // Puts the 16-bit pixel together with the low byte first, as a little-endian client
          // stores it.
          const uint32_t a = got[i] | got[i + 1] << 8, b = want[i] | want[i + 1] << 8;
          // The shifts select blue, green and red in turn. Green, at bit 5, has six bits and the
          // other two have five, hence the masks 63 and 31.
          for (const uint32_t shift : {0u, 5u, 11u}) {
            const uint32_t mask = shift == 5 ? 63u : 31u;
            const int fa = int((a >> shift) & mask), fb = int((b >> shift) & mask);
            // Accepts the expected field or one less, never more. For example, 19 of 31 kept as
            // 156 of 255 scales back to 18.96, which truncates to 18.
            if ((fa > fb || fa < fb - 1) && wrong++ < 4)
              ADD_FAILURE() << "byte " << i << " field at " << shift << ": " << fa << " not "
                            << fb;
          }
        }
        // Fails with the full count, including mismatches beyond the four that were printed.
        EXPECT_EQ(wrong, 0);
      }
    }
    g.pixelStorei(GL_PACK_ALIGNMENT, 4);
    g.bindFramebuffer(GL_FRAMEBUFFER, 0);
    g.deleteFramebuffers(1, &fbo);
    g.deleteTextures(1, &t);
  }
}

}  // namespace pixel_round_trip
