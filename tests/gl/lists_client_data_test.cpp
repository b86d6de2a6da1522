// Compiles GL calls into an open display list and inspects the nodes they leave instead of
// drawing. The tables make one call per row and compare the error raised at once, the number of
// nodes added and the newest node's opcode. A command found invalid while compiling can leave a
// node with opcode 1 or 2 in place of its own, which holds the error back until the list is
// called. The macro must come before the GL headers, since it makes glext.h declare the prototypes
// from which G takes its pointer types.
#define GL_GLEXT_PROTOTYPES 1
// Commands with client data compiled into lists: images copied tightly
// packed under the unpack state (or from the unpack buffer), the list image
// format rule, the texture target rule with its proxies, the compressed
// block sizes, the checks raised at once, and the size guards; and the
// payloads of later state, query, program and uniform commands with their
// count checks.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/lists.h"

namespace {

// Looks an entry point up by name and gives it the type of its prototype. decltype does not
// evaluate its operand, so the test needs no link to the function itself. Since the macro begins
// with proc, t->G(name) works too, which the lambdas in the tables rely on.
#define G(name) proc<decltype(&name)>(#name)

// Fixture that keeps list 1 open in GL_COMPILE mode during a test, so commands are stored and not
// performed. The helpers look at the end of the node chain, which is the command compiled last.
class ListClientDataTest : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before a context is used.
    if (HasFatalFailure()) return;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    // Drops an earlier error, so the checks see only what compiling raises.
    G(glGetError)();
    G(glNewList)(1, GL_COMPILE);
  }
  void TearDown() override {
    // Closes the list only if one is open. A test may have ended it itself, and gc is null when
    // SetUp stopped early.
    if (gc && gc->list.listName) G(glEndList)();
    EglTest::TearDown();
  }
  const DisplayListNode* tail() const { return gc->list.compileTail; }
  // Counts by walking the chain from the head. Tests compare two counts, so what earlier calls
  // recorded does not matter.
  int nodes() const {
    int n = 0;
    for (const DisplayListNode* p = gc->list.compileHead; p; p = p->next) ++n;
    return n;
  }
  // The arguments start 40 bytes after the start of the node. This depends on the node's layout
  // and must change with it.
  const uint8_t* args() const { return reinterpret_cast<const uint8_t*>(tail()) + 40; }
  // Takes a word index, not a byte offset: u(6) reads the four bytes at offset 24.
  uint32_t u(int word) const { return __glListRead<uint32_t>(args() + 4 * word); }

  GLContext* gc = nullptr;
};

TEST_F(ListClientDataTest, ImagesAreCopiedPackedUnderTheUnpackState) {
  // 9 x 3 bitmap: rows of 2 bytes, S = 8; under a padded row length and
  // skips the packed copy holds only the image's bits.
  std::vector<GLubyte> padded(4 * 8, 0);
  // A row length of 32 pixels is 4 bytes for a bitmap, and one row is skipped, so image row r
  // starts at byte (r + 1) * 4.
  for (int r = 0; r < 3; ++r) {
    padded[size_t(r + 1) * 4 + 0] = GLubyte(0xA0 + r);
    padded[size_t(r + 1) * 4 + 1] = 0x80;
  }
  G(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 32);
  G(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 1);
  G(glBitmap)(9, 3, 0, 0, 1, 0, padded.data());
  // Set back so the images below are read without padding or skips.
  G(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
  G(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 0);
  ASSERT_EQ(tail()->opcode, 10);
  // Seven argument words, 28 bytes, then the image. Three rows of 2 bytes are 6, rounded up to 8,
  // which makes 36.
  EXPECT_EQ(tail()->argBytes, 36u);
  EXPECT_EQ(u(6), 8u);
  const uint8_t want[8] = {0xA0, 0x80, 0xA1, 0x80, 0xA2, 0x80, 0, 0};
  EXPECT_EQ(memcmp(args() + 28, want, 8), 0);
  // An empty bitmap still moves the raster position, so it is recorded too, with the seven words
  // and no image bytes.
  G(glBitmap)(0, 0, 0, 0, 2, 0, nullptr);
  EXPECT_EQ(tail()->argBytes, 28u);
  EXPECT_EQ(u(6), 0u);

  // A null image keeps its size, with zero bytes.
  G(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  ASSERT_EQ(tail()->opcode, 51);
  // 2 * 2 pixels of 4 bytes are 16. Word 8 holds the size, and the image follows the nine words at
  // byte 36.
  EXPECT_EQ(u(8), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(args()[36 + i], 0) << i;

  // A packed type is copied as one element per pixel.
  const GLushort p565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  G(glDrawPixels)(2, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, p565);
  ASSERT_EQ(tail()->opcode, 111);
  EXPECT_EQ(u(2), uint32_t(GL_RGB));
  EXPECT_EQ(u(3), uint32_t(GL_UNSIGNED_SHORT_5_6_5));
  // Four pixels of one 16-bit element each make 8 bytes, not three components per pixel.
  EXPECT_EQ(u(4), 8u);
  EXPECT_EQ(memcmp(args() + 20, p565, 8), 0);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListClientDataTest, ErrorsAtOnceAndDeferred) {
  // One call and what it must leave behind. The call is a plain function pointer, so the lambdas
  // capture nothing and get the test as a parameter.
  struct Case {
    const char* what;
    void (*call)(ListClientDataTest*);
    GLenum now;       // raised while compiling
    int added;        // nodes added
    uint16_t opcode;  // of the last node when one is added
  };
  // Static, because a lambda without captures can still name a static variable.
  static const GLubyte data[64] = {};
  const Case cases[] = {
      {"a packed type with the wrong format",
       [](ListClientDataTest* t) { t->G(glDrawPixels)(4, 4, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, data); },
       GL_INVALID_OPERATION, 0, 0},
      {"a sub-image copy of level 99",
       [](ListClientDataTest* t) { t->G(glCopyTexSubImage2D)(GL_TEXTURE_2D, 99, 0, 0, 0, 0, 1, 1); },
       GL_INVALID_VALUE, 0, 0},
      {"a proxy image is performed now",
       [](ListClientDataTest* t) {
         // A proxy only asks whether an image would fit, so it is never compiled. It runs at once
         // and adds no node.
         t->G(glTexImage2D)(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       },
       GL_NO_ERROR, 0, 0},
      {"a rectangle image is recorded",
       [](ListClientDataTest* t) {
         t->G(glTexImage2D)(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       },
       GL_NO_ERROR, 1, 51},
      {"a 1D array image is recorded",
       [](ListClientDataTest* t) {
         t->G(glTexImage2D)(GL_TEXTURE_1D_ARRAY, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       },
       GL_NO_ERROR, 1, 51},
      {"a 3D image of a 2D target",
       [](ListClientDataTest* t) {
         // A 2D target does not suit a 3D image. No error is raised now; the node gets opcode 2 in
         // place of the image.
         t->G(glTexImage3D)(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
       },
       GL_NO_ERROR, 1, 2},
      {"6 x 6 DXT1 of 32 bytes",
       [](ListClientDataTest* t) { t->G(glCompressedTexImage2D)(GL_TEXTURE_2D, 0, 0x83F0, 6, 6, 0, 32, data); },
       GL_NO_ERROR, 1, 171},
      {"6 x 6 DXT1 of 24 bytes",
       [](ListClientDataTest* t) { t->G(glCompressedTexImage2D)(GL_TEXTURE_2D, 0, 0x83F0, 6, 6, 0, 24, data); },
       GL_NO_ERROR, 1, 1},
      {"a compressed format without a block size",
       [](ListClientDataTest* t) { t->G(glCompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, 16, data); },
       GL_NO_ERROR, 1, 2},
      {"a compressed 3D image is recorded with its data",
       [](ListClientDataTest* t) {
         // Format 0x83F0 uses 8 bytes for each 4 x 4 block, so one block matches the size of 8.
         // The 6 x 6 rows above need 2 * 2 blocks, 32 bytes, which is why 24 is refused.
         t->G(glCompressedTexImage3D)(GL_TEXTURE_2D_ARRAY, 0, 0x83F0, 4, 4, 1, 0, 8, data);
       },
       GL_NO_ERROR, 1, 170},
      {"a map of an empty range",
       [](ListClientDataTest* t) {
         static const float pts[8] = {};
         t->G(glMap1f)(GL_MAP1_COLOR_4, 0, 0, 4, 2, pts);
       },
       GL_NO_ERROR, 1, 1},
      {"glResetMinmax of the histogram",
       [](ListClientDataTest* t) { t->G(glResetMinmax)(GL_HISTOGRAM); }, GL_NO_ERROR, 1, 2},
      {"a colour table of width -1",
       [](ListClientDataTest* t) { t->G(glColorTable)(GL_COLOR_TABLE, GL_RGBA, -1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_NO_ERROR, 1, 1},
      {"an image too large for a node",
       [](ListClientDataTest* t) {
         // 65536 * 65536 pixels of 16 bytes are 2^36 bytes. In 32 bits that product would wrap to
         // 0 and look like an empty image, so the size must be computed wider. This error is
         // raised at once and nothing is recorded.
         t->G(glDrawPixels)(65536, 65536, GL_RGBA, GL_FLOAT, nullptr);
       },
       GL_OUT_OF_MEMORY, 0, 0},
  };
  for (const Case& k : cases) {
    const int before = nodes();
    k.call(this);
    // Reading the error also clears it, so each row starts clean.
    EXPECT_EQ(G(glGetError)(), k.now) << k.what;
    EXPECT_EQ(nodes() - before, k.added) << k.what;
    // Without a new node the tail still belongs to an earlier row, so its opcode says nothing
    // about this one.
    if (k.added) {
      EXPECT_EQ(tail()->opcode, k.opcode) << k.what;
    }
  }
  // The proxy's state was set at once.
  GLint width = 0;
  G(glGetTexLevelParameteriv)(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 4);
}

TEST_F(ListClientDataTest, ImagesFromTheUnpackBuffer) {
  GLuint buffer = 0;
  G(glGenBuffers)(1, &buffer);
  G(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffer);
  GLubyte bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = GLubyte(i);
  // Buffer commands are not compiled into lists, so the data is in place for the image call that
  // follows.
  G(glBufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
  // With an unpack buffer bound, the pointer is a byte offset. The 16 bytes from offset 8 are
  // copied, so the node holds the values 8 to 23.
  G(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(8));
  ASSERT_EQ(tail()->opcode, 51);
  EXPECT_EQ(args()[36], 8);
  EXPECT_EQ(args()[36 + 15], 23);
  // Past the buffer's end, or with the buffer mapped: nothing is recorded.
  const int before = nodes();
  // 20 + 16 = 36 goes past the 32 bytes of the buffer.
  G(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(20));
  EXPECT_EQ(G(glGetError)(), GLenum(GL_INVALID_OPERATION));
  G(glMapBuffer)(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY);
  // Null means offset 0 here, which is within the buffer, so the mapping is the reason for the
  // error.
  G(glPolygonStipple)(nullptr);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_INVALID_OPERATION));
  G(glUnmapBuffer)(GL_PIXEL_UNPACK_BUFFER);
  EXPECT_EQ(nodes(), before);
  // Unbound again so that later pointers are client memory.
  G(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  G(glDeleteBuffers)(1, &buffer);
}

TEST_F(ListClientDataTest, LaterCommandsAndTheirCounts) {
  // Elements after the sixteenth are zero. The longest read that succeeds is a matrix of 16
  // floats.
  const float v[48] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* what;
    void (*call)(ListClientDataTest*, const float*);
    GLenum now;
    int added;
    uint16_t opcode;
    // Payload size in bytes. 0 means that it is not checked, not that the payload is empty.
    uint32_t bytes;
  };
  // Three vec4 uniforms take 8 bytes for location and count plus 3 * 16 of data, 56 in all. A
  // matrix count of 0x7fffffff would need far more than 32 bits can count, so it fails at once,
  // while a negative count leaves an error node.
  const Case cases[] = {
      {"a scalar point parameter of three values",
       [](ListClientDataTest* t, const float*) { t->G(glPointParameterf)(GL_POINT_DISTANCE_ATTENUATION, 1.0f); },
       GL_NO_ERROR, 1, 2, 0},
      {"the vector point parameter",
       [](ListClientDataTest* t, const float* v) { t->G(glPointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, v); },
       GL_NO_ERROR, 1, 178, 20},
      {"a scalar point parameter of one value",
       [](ListClientDataTest* t, const float*) { t->G(glPointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT); },
       GL_NO_ERROR, 1, 179, 12},
      {"a query of elapsed time is recorded",
       [](ListClientDataTest* t, const float*) { t->G(glBeginQuery)(GL_TIME_ELAPSED, 1); }, GL_NO_ERROR, 1, 183, 8},
      {"the NV occlusion query",
       [](ListClientDataTest* t, const float*) { t->proc<void (*)()>("glEndOcclusionQueryNV")(); }, GL_NO_ERROR, 1,
       184, 4},
      {"a transpose matrix",
       [](ListClientDataTest* t, const float* v) { t->G(glLoadTransposeMatrixf)(v); }, GL_NO_ERROR, 1, 165, 64},
      {"three vec4 uniforms",
       [](ListClientDataTest* t, const float* v) { t->G(glUniform4fv)(3, 3, v); }, GL_NO_ERROR, 1, 202, 56},
      {"a negative uniform count",
       [](ListClientDataTest* t, const float* v) { t->G(glUniform4fv)(3, -1, v); }, GL_NO_ERROR, 1, 1, 0},
      {"a uniform count too large for a node",
       [](ListClientDataTest* t, const float* v) { t->G(glUniformMatrix4fv)(3, 0x7fffffff, GL_FALSE, v); },
       GL_OUT_OF_MEMORY, 0, 0, 0},
      {"a negative draw-buffer count",
       [](ListClientDataTest* t, const float*) { t->G(glDrawBuffers)(-2, nullptr); }, GL_NO_ERROR, 1, 1, 0},
      {"a negative parameter count",
       [](ListClientDataTest* t, const float* v) {
         t->G(glProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 0, -1, v);
       },
       GL_NO_ERROR, 1, 1, 0},
      {"a depth clear value",
       [](ListClientDataTest* t, const float*) {
         static const float depth = 0.5f;
         t->G(glClearBufferfv)(GL_DEPTH, 0, &depth);
       },
       GL_NO_ERROR, 1, 237, 24},
      {"a texture layer attachment",
       [](ListClientDataTest* t, const float*) {
         t->G(glFramebufferTextureLayer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 7, 2, 5);
       },
       GL_NO_ERROR, 1, 254, 20},
      {"the reset status runs at once",
       [](ListClientDataTest* t, const float*) { EXPECT_EQ(t->G(glGetGraphicsResetStatus)(), GLenum(GL_NO_ERROR)); },
       GL_NO_ERROR, 0, 0, 0},
      {"an enable", [](ListClientDataTest* t, const float*) { t->G(glEnable)(GL_BLEND); }, GL_NO_ERROR, 1, 78, 4},
  };
  for (const Case& k : cases) {
    const int before = nodes();
    k.call(this, v);
    EXPECT_EQ(G(glGetError)(), k.now) << k.what;
    EXPECT_EQ(nodes() - before, k.added) << k.what;
    if (k.added) {
      EXPECT_EQ(tail()->opcode, k.opcode) << k.what;
      // The opcode is still checked for rows that give no size.
      if (k.bytes) {
        EXPECT_EQ(tail()->argBytes, k.bytes) << k.what;
      }
    }
  }
  // The payloads hold the values unchanged: the layer and level, the depth.
  G(glFramebufferTextureLayer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 7, 2, 5);
  // Words 3 and 4 are level and layer in the order of the call. The distinct values 2 and 5 would
  // reveal a swap.
  EXPECT_EQ(u(3), 2u);
  EXPECT_EQ(u(4), 5u);
  G(glLoadTransposeMatrixf)(v);
  // The matrix is stored in the order given; it is not transposed while compiling.
  EXPECT_EQ(memcmp(args(), v, 64), 0);
  // The scalar point parameter with a three-value pname is not performed
  // in GL_COMPILE_AND_EXECUTE either.
  G(glEndList)();
  // The list from SetUp has been closed above, since lists cannot be nested.
  G(glNewList)(2, GL_COMPILE_AND_EXECUTE);
  G(glPointParameterf)(GL_POINT_DISTANCE_ATTENUATION, 1.0f);
  // Even though this mode also executes, the invalid call raises nothing while compiling. The
  // error appears when the list is called.
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
  G(glEndList)();
  G(glCallList)(2);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_INVALID_ENUM));
}

}  // namespace
