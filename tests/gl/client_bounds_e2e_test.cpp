// Short GL call sequences, through Mesa's loader, that once read or wrote
// client or driver memory outside what GL reads or writes. Every client
// buffer holds exactly the bytes GL defines for the command (see
// exact_buffer.h), so a byte more is a sanitizer report or an access fault.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "../support/egl_support.h"
#include "../support/exact_buffer.h"
#include "control.h"

namespace {

using qmtest::ExactBuffer;

// The commands the sequences use, looked up once the context is current.
struct Gl {
#define QM_GL_FUNCTIONS(X)                                                                      \
  X(GetError, GLenum (*)())                                                                     \
  X(GenTextures, void (*)(GLsizei, GLuint*))                                                    \
  X(BindTexture, void (*)(GLenum, GLuint))                                                      \
  X(TexImage1D, void (*)(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*))    \
  X(TexImage2D,                                                                                 \
    void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))       \
  X(TexSubImage1D, void (*)(GLenum, GLint, GLint, GLsizei, GLenum, GLenum, const void*))        \
  X(GetTexImage, void (*)(GLenum, GLint, GLenum, GLenum, void*))                                \
  X(GetCompressedTexImage, void (*)(GLenum, GLint, void*))                                      \
  X(GetTexLevelParameteriv, void (*)(GLenum, GLint, GLenum, GLint*))                            \
  X(CopyTexImage2D, void (*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint))     \
  X(GenFramebuffers, void (*)(GLsizei, GLuint*))                                                \
  X(BindFramebuffer, void (*)(GLenum, GLuint))                                                  \
  X(GenRenderbuffers, void (*)(GLsizei, GLuint*))                                               \
  X(BindRenderbuffer, void (*)(GLenum, GLuint))                                                 \
  X(RenderbufferStorage, void (*)(GLenum, GLenum, GLsizei, GLsizei))                            \
  X(FramebufferRenderbuffer, void (*)(GLenum, GLenum, GLenum, GLuint))                          \
  X(CheckFramebufferStatus, GLenum (*)(GLenum))                                                 \
  X(PixelStorei, void (*)(GLenum, GLint))                                                       \
  X(BindProgramARB, void (*)(GLenum, GLuint))                                                   \
  X(GetProgramivARB, void (*)(GLenum, GLenum, GLint*))                                          \
  X(GetProgramStringARB, void (*)(GLenum, GLenum, void*))                                       \
  X(GetIntegeri_v, void (*)(GLenum, GLuint, GLint*))                                            \
  X(GetInteger64i_v, void (*)(GLenum, GLuint, GLint64*))                                        \
  X(GetBooleani_v, void (*)(GLenum, GLuint, GLboolean*))                                       \
  X(FramebufferTexture2D, void (*)(GLenum, GLenum, GLenum, GLuint, GLint))                      \
  X(Enable, void (*)(GLenum))                                                                   \
  X(Begin, void (*)(GLenum))                                                                    \
  X(End, void (*)())                                                                            \
  X(Vertex2f, void (*)(GLfloat, GLfloat))                                                       \
  X(TexCoord2f, void (*)(GLfloat, GLfloat))                                                     \
  X(Finish, void (*)())                                                                         \
  X(TexParameteri, void (*)(GLenum, GLenum, GLint))                                             \
  X(GenBuffers, void (*)(GLsizei, GLuint*))                                                     \
  X(BindBuffer, void (*)(GLenum, GLuint))                                                       \
  X(BufferData, void (*)(GLenum, GLsizeiptr, const void*, GLenum))                              \
  X(MapBufferRange, void* (*)(GLenum, GLintptr, GLsizeiptr, GLbitfield))                        \
  X(MapBuffer, void* (*)(GLenum, GLenum))                                                       \
  X(UnmapBuffer, GLboolean (*)(GLenum))                                                         \
  X(GetBufferParameteri64v, void (*)(GLenum, GLenum, GLint64*))                                \
  X(ReadPixels, void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                \
  X(DrawPixels, void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*))                        \
  X(CopyPixels, void (*)(GLint, GLint, GLsizei, GLsizei, GLenum))                               \
  X(PixelZoom, void (*)(GLfloat, GLfloat))                                                      \
  X(WindowPos2f, void (*)(GLfloat, GLfloat))                                                    \
  X(RasterPos2i, void (*)(GLint, GLint))                                                        \
  X(CompressedTexImage2D,                                                                       \
    void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))              \
  X(VertexAttribPointer, void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))      \
  X(EnableVertexAttribArray, void (*)(GLuint))                                                  \
  X(DrawArrays, void (*)(GLenum, GLint, GLsizei))                                               \
  X(DrawElements, void (*)(GLenum, GLsizei, GLenum, const void*))                               \
  X(GenVertexArrays, void (*)(GLsizei, GLuint*))                                                \
  X(VertexPointer, void (*)(GLint, GLenum, GLsizei, const void*))                               \
  X(ColorPointer, void (*)(GLint, GLenum, GLsizei, const void*))                                \
  X(EnableClientState, void (*)(GLenum))                                                        \
  X(BindVertexArray, void (*)(GLuint))                                                          \
  X(TexImage3D, void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, \
                         const void*))
#define QM_GL_MEMBER(name, type) std::type_identity_t<type> name = nullptr;
  QM_GL_FUNCTIONS(QM_GL_MEMBER)
#undef QM_GL_MEMBER
  bool load() {
    bool all = true;
#define QM_GL_LOAD(name, type)                                               \
  name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));             \
  if (!name) {                                                              \
    ADD_FAILURE() << "no gl" #name;                                         \
    all = false;                                                            \
  }
    QM_GL_FUNCTIONS(QM_GL_LOAD)
#undef QM_GL_LOAD
    return all;
  }
  // Only what an ES context has: a missing command is no failure.
  void loadAvailable() {
#define QM_GL_LOAD(name, type) name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));
    QM_GL_FUNCTIONS(QM_GL_LOAD)
#undef QM_GL_LOAD
  }
};

class ClientBounds : public qmtest::EglTest {
 protected:
  // A context of the kind (compatibility unless asked), its commands, and
  // no error left recorded.
  bool begin(qmtest::EglApi api = qmtest::EglApi::Compat) {
    if (!makeCurrent(api) || !gl.load()) return false;
    gl.GetError();
    return true;
  }
  // A draw and read framebuffer of one size x size colour renderbuffer,
  // with a depth-stencil one when asked.
  void bindColorFramebuffer(GLsizei size, GLenum format = GL_RGBA8, bool depthStencil = false) {
    GLuint fb = 0, rb[2] = {};
    gl.GenFramebuffers(1, &fb);
    gl.GenRenderbuffers(2, rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    gl.RenderbufferStorage(GL_RENDERBUFFER, format, size, size);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    if (depthStencil) {
      gl.BindRenderbuffer(GL_RENDERBUFFER, rb[1]);
      gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size, size);
      gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
      gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    }
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  GLuint newTexture(GLenum target) {
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.BindTexture(target, t);
    return t;
  }
  Gl gl;
};

// A bound program without a string has a length of 0, and 0 bytes are
// what its string query writes.
TEST_F(ClientBounds, ProgramStringOfAProgramWithoutTextWritesNothing) {
  ASSERT_TRUE(begin());
  GLuint name = 7;
  for (GLenum target : {GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB)}) {
    gl.BindProgramARB(target, name++);
    GLint length = -1;
    gl.GetProgramivARB(target, GL_PROGRAM_LENGTH_ARB, &length);
    ASSERT_EQ(length, 0);
    ExactBuffer none(0);
    gl.GetProgramStringARB(target, GL_PROGRAM_STRING_ARB, none.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
}

// The indexed getters answer indexed state only: any other name is
// GL_INVALID_ENUM and nothing is written, however many values the plain
// getter would give.
TEST_F(ClientBounds, IndexedGettersRefuseStateThatIsNotIndexed) {
  ASSERT_TRUE(begin());
  for (GLenum pname : {GLenum(GL_BLEND_COLOR), GLenum(GL_VIEWPORT), GLenum(GL_MODELVIEW_MATRIX),
                       GLenum(GL_DEPTH_RANGE), GLenum(GL_MAX_TEXTURE_SIZE)}) {
    SCOPED_TRACE(pname);
    ExactBuffer i(sizeof(GLint), 0xA5), l(sizeof(GLint64), 0xA5), b(sizeof(GLboolean), 0xA5);
    gl.GetIntegeri_v(pname, 0, reinterpret_cast<GLint*>(i.data()));
    EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_ENUM));
    gl.GetInteger64i_v(pname, 0, reinterpret_cast<GLint64*>(l.data()));
    EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_ENUM));
    gl.GetBooleani_v(pname, 0, reinterpret_cast<GLboolean*>(b.data()));
    EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(i.data()[0], 0xA5);
    EXPECT_EQ(l.data()[0], 0xA5);
    EXPECT_EQ(b.data()[0], 0xA5);
  }
  // Indexed state still answers in its own count.
  ExactBuffer mask(4 * sizeof(GLint));
  gl.GetIntegeri_v(GL_COLOR_WRITEMASK, 0, reinterpret_cast<GLint*>(mask.data()));
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  GLint first = 0;
  std::memcpy(&first, mask.data(), sizeof first);
  EXPECT_EQ(first, 1);
}

// A block-compressed copy into layer rows or with a border is refused, as
// glTexImage2D refuses it; a compressed level read back writes exactly
// GL_TEXTURE_COMPRESSED_IMAGE_SIZE bytes.
TEST_F(ClientBounds, CompressedCopiesAndTheirReadBackStayInTheLevel) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(16);
  struct Case {
    GLenum target;
    GLsizei width, height;
    GLint border;
    GLenum error;
  };
  const Case cases[] = {
      {GL_TEXTURE_1D_ARRAY, 8, 4, 0, GL_INVALID_OPERATION},
      {GL_TEXTURE_2D, 10, 10, 1, GL_INVALID_OPERATION},
      {GL_TEXTURE_2D, 8, 8, 0, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    newTexture(c.target);
    gl.CopyTexImage2D(c.target, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, c.width, c.height,
                      c.border);
    EXPECT_EQ(gl.GetError(), c.error);
    GLint compressed = 0, size = 0;
    gl.GetTexLevelParameteriv(c.target, 0, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed) {
      gl.GetTexLevelParameteriv(c.target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
      ExactBuffer blocks{size_t(size)};
      gl.GetCompressedTexImage(c.target, 0, blocks.data());
      EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
    GLint w = 0, h = 0;
    gl.GetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &w);
    gl.GetTexLevelParameteriv(c.target, 0, GL_TEXTURE_HEIGHT, &h);
    if (w > 0 && h > 0) {
      ExactBuffer texels(size_t(w) * size_t(h) * 4);
      gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
      gl.GetTexImage(c.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
    gl.GetError();
  }
}

// A compressed level made from colour indices with a row length below the
// width reads rows at the row length's stride: (height - 1) strides and one
// row of width pixels.
TEST_F(ClientBounds, ColorIndexUploadIntoACompressedLevelReadsTheUnpackedExtent) {
  ASSERT_TRUE(begin());
  newTexture(GL_TEXTURE_2D);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  struct Case {
    GLsizei width, height;
    GLint rowLength;
  };
  for (const Case c : {Case{8, 8, 4}, Case{8, 8, 1}, Case{16, 4, 9}, Case{8, 8, 0}}) {
    SCOPED_TRACE(c.rowLength);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, c.rowLength);
    const size_t stride = size_t(c.rowLength ? c.rowLength : c.width);
    ExactBuffer indices(stride * size_t(c.height - 1) + size_t(c.width), 3);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, c.width, c.height, 0,
                  GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Depth values into an R or RG colour level are GL_INVALID_OPERATION, as
// for every other colour format, and nothing is read; the pairings the
// sub-image check lets through read exactly the client image.
TEST_F(ClientBounds, SubImageUploadsIntoAnIntegerColourLevelReadOnlyTheClientImage) {
  ASSERT_TRUE(begin());
  newTexture(GL_TEXTURE_1D);
  gl.TexImage1D(GL_TEXTURE_1D, 0, GL_R16UI, 8, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
  ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  struct Case {
    GLenum format, type;
    size_t pixelBytes;
    GLenum error;
  };
  const Case cases[] = {
      {GL_DEPTH_COMPONENT, GL_FLOAT, 4, GL_INVALID_OPERATION},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, GL_INVALID_OPERATION},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, GL_NO_ERROR},
      {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, GL_NO_ERROR},
      {GL_RED, GL_FLOAT, 4, GL_NO_ERROR},
      {GL_RG_INTEGER, GL_UNSIGNED_SHORT, 4, GL_NO_ERROR},
      {GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.type);
    for (GLsizei width : {1, 7, 8}) {
      ExactBuffer data(size_t(width) * c.pixelBytes);
      gl.TexSubImage1D(GL_TEXTURE_1D, 0, 0, width, c.format, c.type, data.data());
      EXPECT_EQ(gl.GetError(), c.error);
    }
  }
}

// A texture sampled on unit 0 and attached to the draw framebuffer, given a
// new image by glCopyTexImage2D: the draws after it sample the new image's
// views, never the ones the framebuffer check let go of.
TEST_F(ClientBounds, ATextureRespecifiedWhileSampledAndAttachedDrawsFromItsNewViews) {
  ASSERT_TRUE(begin());
  const GLuint tex = newTexture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.Enable(GL_TEXTURE_2D);
  auto draw = [&] {
    gl.Begin(GL_TRIANGLES);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(-1, -1);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(1, -1);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(-1, 1);
    gl.End();
  };
  // Sampled into a colour renderbuffer first: the texture's storage and its
  // sampling view are made for sampling only and held by unit 0.
  bindColorFramebuffer(16);
  draw();
  gl.Finish();
  GLuint fb = 0;
  gl.GenFramebuffers(1, &fb);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  draw();
  // A new format makes the next sampling allocate storage of its own, and
  // the framebuffer check then renews it for rendering.
  for (GLenum format : {GLenum(GL_RGB8), GLenum(GL_RGBA8), GLenum(GL_RGB5), GLenum(GL_RGBA8)}) {
    gl.CopyTexImage2D(GL_TEXTURE_2D, 0, format, 0, 0, 8, 8, 0);
    draw();
    draw();
  }
  gl.Finish();
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

// A glBufferData whose storage cannot be made leaves the buffer empty: no
// mapping and no unpack transfer reaches the storage it had.
TEST_F(ClientBounds, ABufferWhoseStorageFailedIsEmpty) {
  ASSERT_TRUE(begin());
  GLuint b = 0;
  gl.GenBuffers(1, &b);
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, b);
  std::vector<uint8_t> texels(64, 0x5A);
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, 64, texels.data(), GL_STATIC_DRAW);
  ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(1) << 40, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(gl.GetError(), GLenum(GL_OUT_OF_MEMORY));
  GLint64 size = -1;
  gl.GetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(size, 0);
  struct Range {
    GLintptr offset;
    GLsizeiptr length;
  };
  for (const Range r : {Range{GLintptr(1) << 31, 16}, Range{4096, 4}, Range{0, 16}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(gl.MapBufferRange(GL_PIXEL_UNPACK_BUFFER, r.offset, r.length, GL_MAP_WRITE_BIT),
              nullptr);
    EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_VALUE));
  }
  newTexture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_OPERATION));
  // New storage of a size that can be made is usable again.
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, 64, texels.data(), GL_STATIC_DRAW);
  EXPECT_NE(gl.MapBufferRange(GL_PIXEL_UNPACK_BUFFER, 48, 16, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(gl.UnmapBuffer(GL_PIXEL_UNPACK_BUFFER), GLboolean(GL_TRUE));
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

// Stencil indices packed as GL_BITMAP take one bit per pixel, rows of
// whole bytes at the pack alignment.
TEST_F(ClientBounds, StencilReadAsBitmapWritesOneBitPerPixel) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(32, GL_RGBA8, true);
  struct Case {
    GLsizei width, height;
    GLint alignment;
  };
  for (const Case c : {Case{16, 4, 1}, Case{9, 3, 1}, Case{3, 5, 4}, Case{32, 32, 8}, Case{1, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " align " << c.alignment);
    gl.PixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    const size_t row = (size_t(c.width) + 7) / 8;
    const size_t stride = (row + size_t(c.alignment) - 1) / size_t(c.alignment) * size_t(c.alignment);
    ExactBuffer bits(stride * size_t(c.height - 1) + row);
    gl.ReadPixels(0, 0, c.width, c.height, GL_STENCIL_INDEX, GL_BITMAP, bits.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Depth values into a depth-stencil level are read as depth values: one
// float each, not a depth-stencil pair.
TEST_F(ClientBounds, DepthIntoADepthStencilLevelReadsOneValuePerPixel) {
  ASSERT_TRUE(begin());
  newTexture(GL_TEXTURE_2D);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  struct Case {
    GLenum internalFormat, type;
    size_t bytes;
  };
  for (const Case c : {Case{GL_DEPTH32F_STENCIL8, GL_FLOAT, 4}, Case{GL_DEPTH32F_STENCIL8, GL_UNSIGNED_SHORT, 2},
                       Case{GL_DEPTH24_STENCIL8, GL_FLOAT, 4}, Case{GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT, 4}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.internalFormat << " " << c.type);
    ExactBuffer depth(8 * 8 * c.bytes);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(c.internalFormat), 8, 8, 0, GL_DEPTH_COMPONENT, c.type,
                  depth.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
}

// Colour indices as a bitmap with pixels skipped: each row is read from its
// first unskipped bit, never past the row's last byte or the bitmap stage's
// own row.
TEST_F(ClientBounds, SkippedBitmapPixelsStayInsideTheRows) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(32);
  newTexture(GL_TEXTURE_2D);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  struct Case {
    GLsizei width, height;
    GLint skipPixels, rowLength;
  };
  for (const Case c : {Case{8, 8, 4, 0}, Case{4, 4, 4, 8}, Case{13, 3, 7, 0}, Case{32, 2, 9, 41},
                       Case{1, 1, 31, 0}, Case{8192, 2, 4, 0}, Case{8188, 1, 4, 0},
                       Case{4096, 2, 4, 8200}}) {
    SCOPED_TRACE(testing::Message() << c.width << " skip " << c.skipPixels << " row " << c.rowLength);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, c.rowLength);
    const size_t rowPixels = size_t(c.rowLength ? c.rowLength : c.width);
    const size_t stride = (rowPixels + 7) / 8;
    const size_t last = (size_t(c.skipPixels) + size_t(c.width) + 7) / 8;
    ExactBuffer bits(stride * size_t(c.height - 1) + last, 0xC3);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.width, c.height, 0, GL_COLOR_INDEX, GL_BITMAP,
                  bits.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    gl.RasterPos2i(0, 0);
    gl.DrawPixels(c.width, c.height, GL_COLOR_INDEX, GL_BITMAP, bits.data());
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// A 1D array level copied again and again from rectangles at the ends of
// the coordinate range: each copy's layers are freed with the level (the
// leak check), and the source arithmetic stays defined.
TEST_F(ClientBounds, ArrayLevelsCopiedAgainFreeTheLayersTheyReplace) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(16);
  newTexture(GL_TEXTURE_1D_ARRAY);
  for (GLint y : {0, INT_MAX, INT_MAX - 3, INT_MIN}) {
    gl.CopyTexImage2D(GL_TEXTURE_1D_ARRAY, 0, GL_RGBA8, 0, y, 4, 4, 0);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << y;
  }
  for (GLint x : {INT_MAX, INT_MIN + 1}) {
    gl.CopyTexImage2D(GL_TEXTURE_1D_ARRAY, 0, GL_RGBA8, x, 0, 4, 4, 0);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << x;
  }
  // A level of other layers and size, then the texture goes.
  gl.CopyTexImage2D(GL_TEXTURE_1D_ARRAY, 0, GL_RGBA8, 0, 0, 8, 2, 0);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

// Positions and sizes at the ends of their ranges: the arithmetic on them
// stays defined (the sanitizer's overflow check), and GL's errors or
// nothing at all result.
TEST_F(ClientBounds, CoordinatesAndSizesAtTheirLimitsDoNotOverflow) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(16);

  // A raster position far outside the window with a minifying zoom.
  ExactBuffer rgba(8 * 8 * 4);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (float x : {1e30f, -1e30f, 3e9f}) {
    for (float zoom : {0.5f, -0.25f, 3.0f}) {
      gl.WindowPos2f(x, 1);
      gl.PixelZoom(zoom, zoom);
      gl.DrawPixels(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      gl.CopyPixels(0, 0, 8, 8, GL_COLOR);
      EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << x << " " << zoom;
    }
  }
  gl.PixelZoom(1, 1);

  // Paletted levels of huge sizes: the byte count of every level is
  // computed without overflow and the data refused.
  newTexture(GL_TEXTURE_2D);
  ExactBuffer palette(16 * 3 + 8);
  struct Case {
    GLenum format;
    GLint level;
    GLsizei width, height;
  };
  for (const Case c : {Case{GL_PALETTE4_RGB8_OES, 0, INT_MAX, INT_MAX}, Case{GL_PALETTE8_RGBA8_OES, -10, 1 << 30, 1 << 30},
                       Case{GL_PALETTE4_R5_G6_B5_OES, 0, 65536, 65536}, Case{GL_PALETTE8_RGB8_OES, -1, INT_MAX, 2}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.width);
    gl.CompressedTexImage2D(GL_TEXTURE_2D, c.level, c.format, c.width, c.height, 0,
                            GLsizei(palette.size()), palette.data());
    EXPECT_NE(gl.GetError(), GLenum(GL_NO_ERROR));
  }
}

// An ES draw of client arrays that the stream set-up cannot take (a stride
// below the element size) is redrawn vertex by vertex through the ES
// context's own commands, also after a vertex array rebind and a
// make-current cycle.
TEST_F(ClientBounds, EsDrawsThatFallBackToTheVertexRedrawStayInsideTheApi) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::ES2), nullptr);
  gl.loadAvailable();
  ASSERT_TRUE(gl.GetError && gl.DrawArrays && gl.DrawElements && gl.VertexAttribPointer);
  gl.GetError();
  static const GLfloat vertices[8 * 4] = {};
  static const GLushort indices[6] = {0, 1, 2, 2, 1, 3};
  GLuint vao = 0;
  gl.GenVertexArrays(1, &vao);
  gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4, vertices);
  gl.EnableVertexAttribArray(0);
  gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  gl.BindVertexArray(vao);
  gl.BindVertexArray(0);
  EGLContext context = eglGetCurrentContext();
  eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
  for (GLenum mode : {GLenum(GL_TRIANGLE_STRIP), GLenum(GL_LINE_LOOP), GLenum(GL_POINTS)}) {
    gl.DrawArrays(mode, 0, 4);
    gl.DrawElements(mode, 6, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << mode;
  }
}

// The same redraw in a GL ES 1 context, whose table has no vector forms of
// the per-vertex commands: the elements of the arrays still reach the
// vertices, for the drawn arrays and the drawn elements. The vertex program
// enable is no GL ES 1 capability: the context refuses it and draws.
TEST_F(ClientBounds, Es1DrawsThatFallBackToTheVertexRedrawRunWithoutTheVectorCommands) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::ES1), nullptr);
  gl.loadAvailable();
  ASSERT_TRUE(gl.GetError && gl.DrawArrays && gl.DrawElements && gl.VertexPointer &&
              gl.ColorPointer && gl.EnableClientState);
  gl.GetError();
  static const GLfloat vertices[8 * 4] = {};
  static const GLubyte colors[4 * 4] = {};
  static const GLubyte indices[4] = {0, 1, 2, 3};
  ASSERT_TRUE(gl.Enable);
  gl.Enable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_ENUM));
  gl.VertexPointer(4, GL_FLOAT, 8, vertices);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  // Only the position array, then a colour array beside it.
  for (bool color : {false, true}) {
    if (color) {
      gl.ColorPointer(4, GL_UNSIGNED_BYTE, 4, colors);
      gl.EnableClientState(GL_COLOR_ARRAY);
    }
    for (GLenum mode : {GLenum(GL_TRIANGLE_FAN), GLenum(GL_LINES), GLenum(GL_POINTS)}) {
      gl.DrawElements(mode, 4, GL_UNSIGNED_BYTE, indices);
      EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << mode << " colour " << color;
      gl.DrawArrays(mode, 0, 4);
      EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << mode << " colour " << color;
    }
  }
}

// Uploads from an unpack buffer that lost its storage (a glBufferData that
// could not be done, of a size no storage has or of one whose re-creation
// failed) read nothing and report GL_INVALID_OPERATION or
// GL_OUT_OF_MEMORY; the same uploads from a buffer with storage succeed.
TEST_F(ClientBounds, UploadsFromAnUnpackBufferWithoutStorageReadNothing) {
  ASSERT_TRUE(begin());
  GLuint b = 0;
  gl.GenBuffers(1, &b);
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, b);
  std::vector<uint8_t> bytes(4096, 0x11);
  auto uploads = [&](bool ok) {
    newTexture(GL_TEXTURE_2D);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLenum e = gl.GetError();
    EXPECT_TRUE(ok ? e == GL_NO_ERROR : e == GL_INVALID_OPERATION || e == GL_OUT_OF_MEMORY) << e;
    gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 8, 8, 0, 16 * 3 + 32, nullptr);
    e = gl.GetError();
    EXPECT_TRUE(ok ? e == GL_NO_ERROR : e == GL_INVALID_OPERATION || e == GL_OUT_OF_MEMORY) << e;
    newTexture(GL_TEXTURE_2D_ARRAY);
    gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    e = gl.GetError();
    EXPECT_TRUE(ok ? e == GL_NO_ERROR : e == GL_INVALID_OPERATION || e == GL_OUT_OF_MEMORY) << e;
  };
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  uploads(true);
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(1) << 40, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(gl.GetError(), GLenum(GL_OUT_OF_MEMORY));
  uploads(false);
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  uploads(true);
  // Storage whose re-creation fails.
  qmStandinFailNext("qm_bo_create_resource", 1);
  gl.BufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size() * 2), nullptr, GL_DYNAMIC_DRAW);
  qmStandinFailNext("qm_bo_create_resource", 0);
  gl.GetError();
  uploads(false);
}

// Pixel rectangles far larger than the framebuffer, far outside it or zoomed
// far past it: only the source pixels that can reach the framebuffer are
// walked and only its own fragments made, so each command ends at once.
TEST_F(ClientBounds, PixelRectanglesAreClippedToTheFramebufferBeforeTheyAreWalked) {
  ASSERT_TRUE(begin());
  bindColorFramebuffer(64, GL_RGBA8, true);
  auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  ExactBuffer rgba(64 * 64 * 4, 0x7F);
  ExactBuffer depth(64 * 64 * 4);
  struct Case {
    float zoom;
    float x, y;
    GLsizei width;
  };
  for (const Case c : {Case{1, -1e9f, 0, 64}, Case{1, 0, 0, INT_MAX}, Case{1, -5, -5, INT_MAX},
                       Case{-1, 63, 63, INT_MAX}, Case{3.5f, -100, -7, 64}, Case{0.25f, -1e6f, 3, 64},
                       Case{1e4f, 0, 0, 64}, Case{-1e4f, 63, 63, 64}, Case{1e4f, -9999.5f, -9999.5f, 64},
                       Case{-1e4f, 1e4f, 1e4f, 64}}) {
    SCOPED_TRACE(testing::Message() << c.zoom << " at " << c.x << "," << c.y << " width " << c.width);
    gl.WindowPos2f(c.x, c.y);
    gl.PixelZoom(c.zoom, c.zoom);
    const auto start = std::chrono::steady_clock::now();
    gl.CopyPixels(0, 0, c.width, 64, GL_COLOR);
    gl.CopyPixels(0, 0, c.width, 64, GL_DEPTH);
    if (c.width <= 64) {
      gl.DrawPixels(c.width, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      gl.DrawPixels(c.width, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    }
    gl.Finish();
    EXPECT_LT(seconds(start), 10.0);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }
  gl.PixelZoom(1, 1);
}

}  // namespace
