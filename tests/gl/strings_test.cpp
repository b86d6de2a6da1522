// glGetString and glGetStringi through Mesa's EGL on the GBM device: the
// identification strings, the extension string of each API kind, the short
// form, the compatibility refusal and the indexed names.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver/extensions.h"
#include "gl/context.h"
#include "egl_support.h"
#include "gl/strings.h"

namespace {

using GetStringFn = const GLubyte* (*)(GLenum);
using GetStringiFn = const GLubyte* (*)(GLenum, GLuint);
using GetErrorFn = GLenum (*)();
using BeginFn = void (*)(GLenum);
using EndFn = void (*)();

// A null result becomes "<null>", so a refused query fails a comparison with readable text, and
// constructing a std::string from a null pointer is avoided. It also keeps a null apart from an
// empty string.
std::string str(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : "<null>"; }

// The names of an extension string, split at single blanks (a name stored
// with its own trailing blank leaves an empty piece behind it).
std::vector<std::string> names(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // Only text that a blank ends is pushed. For "A B  C " the blanks at 1 and 3 push "A" and "B",
  // the one at 4 stands at start and only moves it to 5, and the one at 6 pushes "C".
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ' ' && i > start) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    } else if (s[i] == ' ') {
      start = i + 1;
    }
  return out;
}

// The hook below reports this word as the device flags. It is global and outlives a test, so
// whoever sets it must put it back to 0.
uint64_t gDeviceFlags = 0;
void fakeDeviceFlags(GLContext*, uint64_t* flags) { *flags = gDeviceFlags; }

// The entry points are fetched while the fixture is constructed, before any test body makes a
// context current. The same pointers then serve each context a test switches to.
class GlStrings : public qmtest::EglTest {
 protected:
  GetStringFn getString = proc<GetStringFn>("glGetString");
  GetStringiFn getStringi = proc<GetStringiFn>("glGetStringi");
  GetErrorFn getError = proc<GetErrorFn>("glGetError");
};

TEST_F(GlStrings, IdentificationStringsPerApiKind) {
  struct Case {
    const char* name;
    qmtest::EglApi api;
    const char* version;
    // Null means the shading language query is not made for that API kind, as in the ES 1 row.
    const char* glsl;
  };
  const Case cases[] = {
      {"compatibility", qmtest::EglApi::Compat, "3.2 Mesa  21.00.26", "1.50"},
      {"ES 1", qmtest::EglApi::ES1, "OpenGL ES-CM 1.1", nullptr},
      {"ES 2", qmtest::EglApi::ES2, "OpenGL ES 2.0 21.00.26", "1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLContext* gc = makeCurrent(c.api);
    ASSERT_NE(gc, nullptr);
    // Vendor and renderer are compared as pointers, not as text: the query must hand out the
    // context's own storage rather than a copy.
    EXPECT_EQ(getString(GL_VENDOR), reinterpret_cast<const GLubyte*>(gc->limits.vendor));
    EXPECT_EQ(getString(GL_RENDERER), reinterpret_cast<const GLubyte*>(gc->limits.renderer));
    EXPECT_EQ(str(getString(GL_VERSION)), c.version);
    if (c.glsl) {
      EXPECT_EQ(str(getString(GL_SHADING_LANGUAGE_VERSION)), c.glsl);
    }
    // Reading a clean error state first ties the GL_INVALID_ENUM below to the unknown name alone.
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(getString(0x1234), nullptr);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  }
}

TEST_F(GlStrings, ExtensionStringListsEnabledListedRowsInOrder) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  const std::string s = str(getString(GL_EXTENSIONS));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), ' ');  // every name is followed by a blank, the last one too
  const std::vector<std::string> got = names(s);
  // A name stored with its own blank still counts once, because names() drops the empty piece
  // between the two blanks.
  EXPECT_EQ(int32_t(got.size()), gc->limits.extensionCount);

  // Each name is a listed row, in row order, once. The rows are numbered as
  // the program's own copy of the tables has them; the enabled bytes live in
  // the module's copy.
  int32_t last = -1;
  for (const std::string& n : got) {
    int32_t row = __glFindExtensionRow(kExtTableDesktop, n.c_str());
    // names() has removed the blank that some rows store as part of the name, so a miss is looked
    // up again with the blank put back.
    if (row < 0) row = __glFindExtensionRow(kExtTableDesktop, (n + " ").c_str());
    ASSERT_GE(row, 0) << n;
    // Strictly greater rules out a repeated name as well as a wrong order; starting from -1 lets
    // row 0 pass.
    EXPECT_GT(row, last) << n;
    EXPECT_EQ(__glExtensionsGL[row].listed, 1) << n;
    last = row;
  }
  // Enabled from the start but never listed.
  EXPECT_EQ(s.find("GL_EXT_convolution"), std::string::npos);
  EXPECT_NE(s.find("GL_ARB_compatibility "), std::string::npos);
  // A name stored with its own blank is followed by two.
  EXPECT_NE(s.find("GL_EXT_color_subtable  "), std::string::npos);
}

TEST_F(GlStrings, Es1ReportsNoExtensionsAndEs2ItsOwnTable) {
  GLContext* es1 = makeCurrent(qmtest::EglApi::ES1);
  ASSERT_NE(es1, nullptr);
  // str() would turn a null into "<null>", so this demands a real but empty string.
  EXPECT_EQ(str(getString(GL_EXTENSIONS)), "");
  EXPECT_EQ(es1->limits.extensionCount, 0);

  GLContext* es2 = makeCurrent(qmtest::EglApi::ES2);
  ASSERT_NE(es2, nullptr);
  const std::string s = str(getString(GL_EXTENSIONS));
  EXPECT_NE(s.find("GL_OES_EGL_image "), std::string::npos);
  // Enabled but unlisted.
  EXPECT_EQ(s.find("GL_Q7_get_core_func_proc_address"), std::string::npos);
  EXPECT_GT(es2->limits.extensionCount, 0);
}

TEST_F(GlStrings, GetStringiWalksTheListedNamesAndRefusesBeyondTheCount) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    const std::vector<std::string> want = names(str(getString(GL_EXTENSIONS)));
    const GLuint n = GLuint(gc->limits.extensionCount);
    ASSERT_EQ(want.size(), n);
    std::vector<std::string> got;
    for (GLuint i = 0; i < n; ++i) {
      std::string name = str(getStringi(GL_EXTENSIONS, i));
      // The indexed query may return a name with its stored blank. One blank is taken off so that
      // the result matches what names() yields.
      if (!name.empty() && name.back() == ' ') {
        name.pop_back();
      }
      got.push_back(name);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    // Valid indices run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(getStringi(GL_EXTENSIONS, n), nullptr);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(getStringi(GL_VENDOR, 0), nullptr);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  }
}

TEST_F(GlStrings, InsideBeginEndBothAreRefused) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto begin = proc<BeginFn>("glBegin");
  auto end = proc<EndFn>("glEnd");
  begin(GL_POINTS);
  EXPECT_EQ(getString(GL_VENDOR), nullptr);
  EXPECT_EQ(getStringi(GL_EXTENSIONS, 0), nullptr);
  // The primitive is closed before the error is read, since glGetError is itself not allowed
  // between glBegin and glEnd. One read covers both refusals because GL keeps the first error
  // until it is fetched.
  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(GlStrings, CapabilityBitShortensTheStringOnceAndForGood) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  // This is a copy, so it keeps the full text when the context's own string is cut later.
  const std::string full = str(getString(GL_EXTENSIONS));
  // The cut result is 160 characters plus "...", 163 in all; a shorter original could not show the
  // cut.
  ASSERT_GT(full.size(), 163u);
  __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable, &fakeDeviceFlags);
  gDeviceFlags = 0x20;
  const std::string cut = str(getString(GL_EXTENSIONS));
  EXPECT_EQ(cut.size(), 163u);
  EXPECT_EQ(cut.substr(0, 160), full.substr(0, 160));
  EXPECT_EQ(cut.substr(160), "...");
  gDeviceFlags = 0;
  EXPECT_EQ(str(getString(GL_EXTENSIONS)), cut);  // the stored string itself was cut

  // An empty string stays empty.
  GLContext* es1 = makeCurrent(qmtest::EglApi::ES1);
  ASSERT_NE(es1, nullptr);
  __glDeviceStore<kDevGetDeviceFlags>(es1->deviceTable, &fakeDeviceFlags);
  gDeviceFlags = 0x20;
  EXPECT_EQ(str(getString(GL_EXTENSIONS)), "");
  gDeviceFlags = 0;
}

TEST_F(GlStrings, ForwardCompatibleContextRefusesTheExtensionStringOnly) {
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  // A 3.2 core context with the forward-compatible flag: the single extension string is refused
  // there, while the indexed form still answers.
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_CONTEXT_FLAGS_KHR, EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR,
                            EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy_, qmtest::eglConfigFor(EGL_OPENGL_BIT), EGL_NO_CONTEXT, attribs);
  ASSERT_NE(ctx, EGL_NO_CONTEXT) << std::hex << eglGetError();
  made_.push_back(ctx);
  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));
  EXPECT_EQ(getString(GL_EXTENSIONS), nullptr);
  // Reading the error also clears it, so the GL_NO_ERROR below speaks for glGetStringi alone.
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_NE(getStringi(GL_EXTENSIONS, 0), nullptr);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
