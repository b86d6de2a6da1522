// Invalid texture, framebuffer-attachment and read-back calls through Mesa's
// loader: glTexImage2D, glTexSubImage2D, glCopyTexImage2D,
// glCopyTexSubImage2D, glFramebufferTexture2D and glReadPixels record the
// error GL defines for each bad argument, and the call changes nothing: the
// texture keeps its size and texels, the framebuffer its attachment and the
// client's memory its bytes.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "egl_support.h"
#include "gl_rules_e2e.h"

namespace texture_transfer_errors {

using namespace qmrules;

// The rows below hard-code offsets and sizes that fail only for a side of 4: offset 3 with width 2
// ends at 5, past the edge. A side of 5 or more would make such calls valid, so the rows must
// change along with this value.
constexpr int kSide = 4;

// Entry points of the current context, null until open() fills them. The types here are the only
// statement of each signature, because the loading macro takes its cast from the field.
struct Gl {
  void (*genTextures)(GLsizei, GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                        const void*);
  void (*copyTexImage2D)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint);
  void (*copyTexSubImage2D)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
  void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  void (*getTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  void (*getFramebufferAttachmentParameteriv)(GLenum, GLenum, GLenum, GLint*);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*getBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
};

// What a failed call must leave as it was.
struct Snapshot {
  std::vector<uint8_t> texels;  // of the subject texture, level 0
  // These stay -1 in a snapshot taken on an ES context, where snapshot() does not query them, so
  // before and after compare equal there.
  GLint width = -1, height = -1, internalFormat = -1;
  GLint attached = -1;  // the name at colour attachment 0 of the framebuffer
  std::vector<uint8_t> client;
  // Empty unless a row has created a pack buffer and stored its name in `pack`.
  std::vector<uint8_t> packBuffer;
  bool operator==(const Snapshot&) const = default;
};

// Public, so that the rows' calls reach the fixture they are given.
class TextureTransferErrorsE2E : public RulesTest {
 public:
  // A context of the kind current without surfaces; an ES 3 context takes
  // no configuration on this screen.
  bool begin(EglApi api) {
    // The other three kinds go through the shared helper; only ES 3 is built by hand, with no
    // configuration.
    if (api != EglApi::ES3) return makeCurrent(api) != nullptr;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
    const EGLContext c = eglCreateContext(dpy_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, qmtest::kEglES3);
    if (c == EGL_NO_CONTEXT) return false;
    // Recorded before the context is made current, since that step can fail and close() finds the
    // context to destroy at the back of this list.
    made_.push_back(c);
    return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c) &&
           qmtest::eglCurrentGLContext() != nullptr;
  }
  // Builds the whole GL state a row starts from. The context has to be current before the entry
  // points are loaded and used, and the order of the bindings matters: the complete framebuffer
  // and the subject texture must be the ones left bound at the end.
  void open(EglApi api) {
    api_ = api;
    ASSERT_TRUE(begin(api));
// The cast type comes from the field itself, so the compiler cannot notice a name string paired
// with the wrong field.
#define QM_LOAD(field, name) g.field = gl<decltype(g.field)>(name)
    QM_LOAD(genTextures, "glGenTextures");
    QM_LOAD(bindTexture, "glBindTexture");
    QM_LOAD(texImage2D, "glTexImage2D");
    QM_LOAD(texSubImage2D, "glTexSubImage2D");
    QM_LOAD(copyTexImage2D, "glCopyTexImage2D");
    QM_LOAD(copyTexSubImage2D, "glCopyTexSubImage2D");
    QM_LOAD(getTexImage, "glGetTexImage");
    QM_LOAD(getTexLevelParameteriv, "glGetTexLevelParameteriv");
    QM_LOAD(genFramebuffers, "glGenFramebuffers");
    QM_LOAD(bindFramebuffer, "glBindFramebuffer");
    QM_LOAD(framebufferTexture2D, "glFramebufferTexture2D");
    QM_LOAD(getFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv");
    QM_LOAD(readPixels, "glReadPixels");
    QM_LOAD(genBuffers, "glGenBuffers");
    QM_LOAD(bindBuffer, "glBindBuffer");
    QM_LOAD(bufferData, "glBufferData");
    QM_LOAD(getBufferSubData, "glGetBufferSubData");
#undef QM_LOAD
    ASSERT_TRUE(g.genTextures && g.bindTexture && g.texImage2D && g.texSubImage2D &&
                g.copyTexImage2D && g.copyTexSubImage2D && g.getTexImage && g.genFramebuffers &&
                g.bindFramebuffer && g.framebufferTexture2D &&
                g.getFramebufferAttachmentParameteriv && g.readPixels && g.genBuffers &&
                g.bindBuffer && g.bufferData);
    // Drops any error pending from the setup so far, so that the check at the end of open() speaks
    // only for the objects made below.
    error();
    // The framebuffer reads and copies come from: a complete RGBA texture.
    source = texture(7);
    g.genFramebuffers(1, &fbo);
    g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
    g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    // An incomplete one: its attachment has no image.
    GLuint empty = 0;
    g.genTextures(1, &empty);
    // Binding turns the generated name into a texture object; without it the attach call below
    // would be refused. No texImage2D follows, so the attachment has no size and the framebuffer
    // stays incomplete.
    g.bindTexture(GL_TEXTURE_2D, empty);
    g.genFramebuffers(1, &incomplete);
    g.bindFramebuffer(GL_FRAMEBUFFER, incomplete);
    g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, empty, 0);
    // Back to the complete framebuffer, so that a row which binds nothing reads and copies from
    // `fbo`.
    g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
    g.genTextures(1, &cube);
    // The first bind fixes the texture's kind as a cube map, which the row attaching it as a 2D
    // texture relies on. It needs no images for that.
    g.bindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // The texture the calls work on, bound to unit 0's 2D target.
    subject = texture(40);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  }
  // A new kSide x kSide RGBA texture of texels counting up from `first`,
  // left bound.
  GLuint texture(uint8_t first) {
    GLuint t = 0;
    g.genTextures(1, &t);
    g.bindTexture(GL_TEXTURE_2D, t);
    std::array<uint8_t, kSide * kSide * 4> texels;
    // The 64 bytes run from `first` to `first` + 63: 7 to 70 for the source and 40 to 103 for the
    // subject. At any one position the two differ, so a copy that wrongly went through at the same
    // place would show in the texels.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(first + i);
    g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    return t;
  }
  // Tells snapshot() whether to query the level's size and internal format.
  bool desktop() const { return api_ == EglApi::Compat || api_ == EglApi::Core32; }
  // Not a pure read: it leaves the subject bound to the 2D target, `fbo` bound as the framebuffer
  // and, if there is one, the pack buffer bound. Rows may therefore bind another framebuffer
  // without restoring it, as the snapshot after the call looks at `fbo` again.
  Snapshot snapshot() {
    Snapshot s;
    // With a pack buffer bound, getTexImage would take its pointer as an offset into that buffer
    // instead of writing to `texels`.
    if (pack) g.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g.bindTexture(GL_TEXTURE_2D, subject);
    // Twice the 64 bytes a 4 x 4 RGBA image fills. The rest keeps 0xEE, a value in neither
    // texture, so a change of size shows in the bytes as well: a 2 x 2 image would overwrite just
    // 16 of them.
    s.texels.assign(kSide * kSide * 4 * 2, 0xEE);
    g.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.texels.data());
    if (desktop()) {
      g.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
      g.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.height);
      g.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &s.internalFormat);
    }
    g.bindFramebuffer(GL_FRAMEBUFFER, fbo);
    g.getFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &s.attached);
    s.client = client;
    if (pack) {
      // Bound again so that a readPixels after this snapshot still targets the buffer; the 64
      // bytes read back are the full size the pack buffer row gives it.
      g.bindBuffer(GL_PIXEL_PACK_BUFFER, pack);
      s.packBuffer.assign(64, 0);
      g.getBufferSubData(GL_PIXEL_PACK_BUFFER, 0, 64, s.packBuffer.data());
    }
    return s;
  }

  // Releases and destroys the context open() made.
  void close() {
    // Released first, because EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!made_.empty()) {
      eglDestroyContext(dpy_, made_.back());
      made_.pop_back();
    }
  }

  EglApi api_ = EglApi::Compat;
  Gl g{};
  // A member and not a local of the test, so that a row which sets up more state can replace it
  // just before its failing call.
  Snapshot before;
  // open() gives all of these new names except `pack`, which a row sets and the test loop puts
  // back to 0.
  GLuint subject = 0, source = 0, cube = 0, fbo = 0, incomplete = 0, pack = 0;
  // 256 bytes, room for 4 x 4 pixels of 16 bytes each. The fill 0xA7 (167) lies outside the
  // source's 7 to 70, so source texels written here by mistake would be noticed.
  std::vector<uint8_t> client = std::vector<uint8_t>(kSide * kSide * 16, 0xA7);
};

TEST_F(TextureTransferErrorsE2E, BadArgumentsRecordTheirErrorAndChangeNothing) {
  // Which contexts a row runs on. The loop skips the others, for calls that are valid, or fail
  // differently, there.
  enum Apis { kAny, kDesktopOnly, kCompatOnly, kEsOnly };
  struct Row {
    const char* name;
    Apis apis;
    // Receives the fixture when it runs, so it sees the object names of the context opened for
    // that row and not those present when the table was built.
    std::function<void(TextureTransferErrorsE2E&)> call;
    GLenum error;
  };
  // 256 zero bytes, enough for the largest upload below: 6 x 6 RGBA pixels take 144. Zeros also
  // differ from every subject texel, so an upload that went through would show.
  const uint8_t data[kSide * kSide * 16] = {};
  // A function and not a value, because the table is built before any context is current; the
  // limit is asked for inside the row's call.
  const auto maxSize = [] { return integer(GL_MAX_TEXTURE_SIZE); };
  using T = TextureTransferErrorsE2E;
  const Row rows[] = {
      // glTexImage2D
      {"image: negative width", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"image: height above the largest size", kAny,
       [&](T& t) {
         // No pixel data is passed, since `data` is far too short for an image this tall. The
         // width of 1 leaves the height as the sole bad argument.
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, maxSize() + 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       },
       GL_INVALID_VALUE},
      {"image: negative level", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"image: level 1 as wide as the largest level 0", kAny,
       [&](T& t) {
         // Each level halves the limit: with a largest size of 16384, level 1 may be at most 8192
         // wide, so the full 16384 is too much there though fine at level 0.
         t.g.texImage2D(GL_TEXTURE_2D, 1, GL_RGBA, maxSize(), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       },
       GL_INVALID_VALUE},
      {"image: border 2", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 6, 6, 2, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"image: border -1", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, -1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"image: a target of no 2D image", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_ENUM},
      {"image: a type as the format", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_FLOAT, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_ENUM},
      {"image: a format as the type", kAny,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_RGBA, data); },
       GL_INVALID_ENUM},
      {"image: 5-6-5 with RGBA", kAny,
       [&](T& t) {
         // Format and type are both known to GL, but the type packs three components and RGBA has
         // four. A bad pair gives INVALID_OPERATION, where an unknown value gives INVALID_ENUM.
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, data);
       },
       GL_INVALID_OPERATION},
      {"image: 4-4-4-4 with RGB", kAny,
       [&](T& t) {
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, data);
       },
       GL_INVALID_OPERATION},
      {"image: an unknown internal format", kDesktopOnly,
       [&](T& t) { t.g.texImage2D(GL_TEXTURE_2D, 0, 0x1234, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_ENUM},
      {"image: depth internal format with colour data", kDesktopOnly,
       [&](T& t) {
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
       },
       GL_INVALID_OPERATION},
      {"image: colour internal format with depth data", kDesktopOnly,
       [&](T& t) {
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, data);
       },
       GL_INVALID_OPERATION},
      {"image: normalised internal format with integer data", kDesktopOnly,
       [&](T& t) {
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, data);
       },
       GL_INVALID_OPERATION},
      {"image: ES internal format unlike the format", kEsOnly,
       [&](T& t) {
         // On ES 3 the row does nothing and passes with no error.
         if (t.api_ != EglApi::ES2) return;
         t.g.texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
         // Checked and consumed here, so the loop's own check finds GL_NO_ERROR on ES 2 as well.
         // That is why the row lists no error although the call fails.
         EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
       },
       GL_NO_ERROR},
      // glTexSubImage2D
      {"sub-image: past the right edge", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, 3, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: past the top", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, 2, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: negative offset", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, -1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: offset at the edge", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, kSide, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: negative width", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -2, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: a level never defined", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_OPERATION},
      {"sub-image: negative level", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, -1, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_VALUE},
      {"sub-image: a bad type", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_RGBA, data); },
       GL_INVALID_ENUM},
      {"sub-image: 5-6-5 with RGBA", kAny,
       [&](T& t) {
         t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, data);
       },
       GL_INVALID_OPERATION},
      {"sub-image: depth data into colour", kDesktopOnly,
       [&](T& t) {
         t.g.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, data);
       },
       GL_INVALID_OPERATION},
      {"sub-image: a target of no 2D image", kAny,
       [&](T& t) { t.g.texSubImage2D(GL_TEXTURE_3D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
       GL_INVALID_ENUM},
      // glCopyTexImage2D
      {"copy image: negative width", kAny,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, -1, 2, 0); },
       GL_INVALID_VALUE},
      {"copy image: negative level", kAny,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 0, 0, 2, 2, 0); },
       GL_INVALID_VALUE},
      {"copy image: border 2", kAny,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 2, 2, 2); },
       GL_INVALID_VALUE},
      {"copy image: a component count as the internal format", kCompatOnly,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_2D, 0, 4, 0, 0, 2, 2, 0); }, GL_INVALID_ENUM},
      {"copy image: depth without a depth attachment", kDesktopOnly,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 0, 0, 2, 2, 0); },
       GL_INVALID_OPERATION},
      {"copy image: an incomplete read framebuffer", kAny,
       [&](T& t) {
         // GL_FRAMEBUFFER sets the read binding too, which is where copies take their pixels. The
         // other arguments are valid, so the framebuffer alone causes the error.
         t.g.bindFramebuffer(GL_FRAMEBUFFER, t.incomplete);
         t.g.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 2, 2, 0);
       },
       GL_INVALID_FRAMEBUFFER_OPERATION},
      {"copy image: a target of no 2D image", kAny,
       [&](T& t) { t.g.copyTexImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 0, 0, 2, 2, 0); },
       GL_INVALID_ENUM},
      // glCopyTexSubImage2D
      {"copy sub-image: past the right edge", kAny,
       [&](T& t) { t.g.copyTexSubImage2D(GL_TEXTURE_2D, 0, 3, 0, 0, 0, 2, 2); }, GL_INVALID_VALUE},
      {"copy sub-image: negative offset", kAny,
       [&](T& t) { t.g.copyTexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 0, 0, 1, 1); }, GL_INVALID_VALUE},
      {"copy sub-image: negative height", kAny,
       [&](T& t) { t.g.copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, -1); }, GL_INVALID_VALUE},
      {"copy sub-image: a level never defined", kAny,
       [&](T& t) { t.g.copyTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 0, 0, 1, 1); },
       GL_INVALID_OPERATION},
      {"copy sub-image: an incomplete read framebuffer", kAny,
       [&](T& t) {
         t.g.bindFramebuffer(GL_FRAMEBUFFER, t.incomplete);
         t.g.copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
       },
       GL_INVALID_FRAMEBUFFER_OPERATION},
      // glFramebufferTexture2D (on the complete framebuffer's colour 0)
      {"attach: a bad target", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.subject, 0);
       },
       GL_INVALID_ENUM},
      {"attach: to the default framebuffer", kAny,
       [&](T& t) {
         // The snapshot afterwards binds `fbo` again, so the attachment it compares is that of
         // `fbo` and not of the default framebuffer.
         t.g.bindFramebuffer(GL_FRAMEBUFFER, 0);
         // The attach rows offer the subject or another texture, never `source`, which is already
         // attached. A call that wrongly succeeded would thus change the attached name.
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.subject, 0);
       },
       GL_INVALID_OPERATION},
      {"attach: a name of no texture", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 999, 0);
       },
       GL_INVALID_OPERATION},
      {"attach: a bad texture target", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, t.subject, 0);
       },
       GL_INVALID_ENUM},
      {"attach: a cube map as a 2D texture", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.cube, 0);
       },
       GL_INVALID_OPERATION},
      {"attach: a 2D texture as a cube face", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                  GL_TEXTURE_CUBE_MAP_POSITIVE_X, t.subject, 0);
       },
       GL_INVALID_OPERATION},
      {"attach: negative level", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.subject, -1);
       },
       GL_INVALID_VALUE},
      {"attach: a level past the last", kAny,
       [&](T& t) {
         // The levels a texture of the largest size has, and one more.
         const GLint levels = GLint(std::bit_width(uint32_t(maxSize())));
         // For a largest size of 16384, which is 2 to the 14th, bit_width gives 15. The valid
         // levels are 0 to 14, so 15 is the first one past the end.
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.subject,
                                  levels);
       },
       GL_INVALID_VALUE},
      {"attach: an attachment of no point", kAny,
       [&](T& t) {
         t.g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + 16, GL_TEXTURE_2D,
                                  t.subject, 0);
       },
       GL_INVALID_ENUM},
      // glReadPixels (from the complete framebuffer into the client's memory)
      {"read: negative width", kAny,
       [&](T& t) { t.g.readPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, t.client.data()); },
       GL_INVALID_VALUE},
      {"read: negative height", kAny,
       [&](T& t) { t.g.readPixels(0, 0, 1, -3, GL_RGBA, GL_UNSIGNED_BYTE, t.client.data()); },
       GL_INVALID_VALUE},
      {"read: a type as the format", kAny,
       [&](T& t) { t.g.readPixels(0, 0, 1, 1, GL_FLOAT, GL_UNSIGNED_BYTE, t.client.data()); },
       GL_INVALID_ENUM},
      {"read: a format as the type", kAny,
       [&](T& t) { t.g.readPixels(0, 0, 1, 1, GL_RGBA, GL_RGBA, t.client.data()); },
       GL_INVALID_ENUM},
      {"read: 5-6-5 as RGBA", kDesktopOnly,
       [&](T& t) {
         t.g.readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, t.client.data());
       },
       GL_INVALID_OPERATION},
      {"read: an incomplete framebuffer", kAny,
       [&](T& t) {
         t.g.bindFramebuffer(GL_FRAMEBUFFER, t.incomplete);
         t.g.readPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, t.client.data());
       },
       GL_INVALID_FRAMEBUFFER_OPERATION},
      {"read: depth from a framebuffer without depth", kDesktopOnly,
       [&](T& t) {
         // `fbo` has a colour attachment and nothing else. It is complete, so the error comes from
         // the missing depth and not from the framebuffer's status.
         t.g.readPixels(0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, t.client.data());
       },
       GL_INVALID_OPERATION},
      {"read: a pack buffer too small for the pixels", kDesktopOnly,
       [&](T& t) {
         // Stored in the fixture so that snapshot() sees the buffer from here on and reads its
         // contents.
         t.g.genBuffers(1, &t.pack);
         t.g.bindBuffer(GL_PIXEL_PACK_BUFFER, t.pack);
         const std::vector<uint8_t> bytes(64, 0x3C);
         t.g.bufferData(GL_PIXEL_PACK_BUFFER, 64, bytes.data(), GL_STREAM_READ);
         // The snapshot the loop took came before the buffer existed and holds no bytes for it, so
         // it is replaced. This one also leaves the buffer bound, as the read below needs.
         t.before = t.snapshot();
         // With a pack buffer bound the pointer is a byte offset. 4 x 4 RGBA pixels need 64 bytes,
         // and from offset 4 they would end at 68, beyond the buffer's 64.
         t.g.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(4));
       },
       GL_INVALID_OPERATION},
  };
  for (EglApi api : {EglApi::Compat, EglApi::Core32, EglApi::ES2, EglApi::ES3}) {
    SCOPED_TRACE(apiName(api));
    const bool es = api == EglApi::ES2 || api == EglApi::ES3;
    for (const Row& r : rows) {
      if ((r.apis == kDesktopOnly && es) || (r.apis == kEsOnly && !es) ||
          (r.apis == kCompatOnly && api != EglApi::Compat))
        continue;
      SCOPED_TRACE(r.name);
      // Every row gets a context of its own, so objects, bindings and errors from one row cannot
      // reach the next.
      open(api);
      before = snapshot();
      // Confirms that setup and snapshot left no error behind, which would otherwise be taken for
      // the row's.
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      g.bindTexture(GL_TEXTURE_2D, subject);
      r.call(*this);
      EXPECT_EQ(error(), r.error);
      const Snapshot after = snapshot();
      // The snapshot's own queries must succeed too, or the comparisons below would be made on
      // values never filled in.
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      // Compared inside EXPECT_TRUE so that a failure prints the short message and not both byte
      // vectors.
      EXPECT_TRUE(after.texels == before.texels) << "texels changed";
      EXPECT_EQ(after.width, before.width);
      EXPECT_EQ(after.height, before.height);
      EXPECT_EQ(after.internalFormat, before.internalFormat);
      EXPECT_EQ(after.attached, before.attached);
      EXPECT_TRUE(after.client == before.client) << "client memory written";
      EXPECT_TRUE(after.packBuffer == before.packBuffer) << "pack buffer written";
      // The name belongs to the context about to be destroyed. Left set, it would make the next
      // row's first snapshot bind and read a buffer that its new context never created.
      pack = 0;
      close();
    }
  }
}

}  // namespace texture_transfer_errors
