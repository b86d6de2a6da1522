// GLSL programs through Mesa's loader in a desktop and an ES 2 context: a
// trivial vertex and fragment shader compile, link, become current and
// validate; unlinked programs, bad locations and reserved names are
// refused, and nothing changes the program while transform feedback runs;
// rounds of compile and link on one thread and on two at once.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "../support/egl_support.h"
#include "gl/context.h"

namespace {

class GlslProgramsE2E : public qmtest::EglTest {};

TEST_F(GlslProgramsE2E, TrivialProgramRunsAndMisuseIsRefused) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(api == qmtest::EglApi::Compat ? "desktop" : "ES 2");
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    auto getError = proc<GLenum (*)()>("glGetError");
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource =
        proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto createProgram = proc<GLuint (*)()>("glCreateProgram");
    auto attachShader = proc<void (*)(GLuint, GLuint)>("glAttachShader");
    auto linkProgram = proc<void (*)(GLuint)>("glLinkProgram");
    auto useProgram = proc<void (*)(GLuint)>("glUseProgram");
    auto validateProgram = proc<void (*)(GLuint)>("glValidateProgram");
    auto getProgramiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto uniformLocation = proc<GLint (*)(GLuint, const GLchar*)>("glGetUniformLocation");
    auto attribLocation = proc<GLint (*)(GLuint, const GLchar*)>("glGetAttribLocation");
    auto bindAttribLocation = proc<void (*)(GLuint, GLuint, const GLchar*)>("glBindAttribLocation");
    auto vertexAttribiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetVertexAttribiv");
    auto beginFeedback = proc<void (*)(GLenum)>("glBeginTransformFeedback");
    auto deleteProgram = proc<void (*)(GLuint)>("glDeleteProgram");
    ASSERT_TRUE(getError && createShader && shaderSource && compileShader && getShaderiv &&
                createProgram && attachShader && linkProgram && useProgram && validateProgram &&
                getProgramiv && getIntegerv && uniformLocation && attribLocation &&
                bindAttribLocation && vertexAttribiv && beginFeedback && deleteProgram);
    getError();

    const char* source = "void main() {}";
    const GLuint program = createProgram();
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const GLuint shader = createShader(type);
      shaderSource(shader, 1, &source, nullptr);
      compileShader(shader);
      GLint compiled = 0;
      getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
      EXPECT_EQ(compiled, 1);
      attachShader(program, shader);
    }
    linkProgram(program);
    GLint value = 0;
    getProgramiv(program, GL_LINK_STATUS, &value);
    ASSERT_EQ(value, 1);
    useProgram(program);
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, GLint(program));
    validateProgram(program);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

    // Locations of names the program does not have, reserved names and bad
    // indices.
    EXPECT_EQ(uniformLocation(program, "nothing"), -1);
    EXPECT_EQ(uniformLocation(program, "gl_ModelViewMatrix"), -1);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(attribLocation(program, "gl_Vertex"), -1);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    bindAttribLocation(program, 16, "a");
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    vertexAttribiv(16, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

    // An unlinked program is refused and the linked one stays current.
    const GLuint unlinked = createProgram();
    useProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(uniformLocation(unlinked, "a"), -1);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, GLint(program));

    // A program without feedback varyings cannot start feedback; while
    // feedback runs the current program can be neither replaced nor
    // relinked.
    beginFeedback(GL_POINTS);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    gc->draw.transformFeedbackActive = 1;
    linkProgram(unlinked);
    useProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    linkProgram(program);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    gc->draw.transformFeedbackActive = 0;

    useProgram(0);
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    deleteProgram(program);
    deleteProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

// The GL entry points one compile-and-link round uses.
struct GlslRound {
  GLuint (*createShader)(GLenum);
  void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void (*compileShader)(GLuint);
  void (*getShaderiv)(GLuint, GLenum, GLint*);
  GLuint (*createProgram)();
  void (*attachShader)(GLuint, GLuint);
  void (*linkProgram)(GLuint);
  void (*getProgramiv)(GLuint, GLenum, GLint*);
  void (*deleteShader)(GLuint);
  void (*deleteProgram)(GLuint);

  bool load() {
    auto get = [](const char* name) { return eglGetProcAddress(name); };
    createShader = reinterpret_cast<decltype(createShader)>(get("glCreateShader"));
    shaderSource = reinterpret_cast<decltype(shaderSource)>(get("glShaderSource"));
    compileShader = reinterpret_cast<decltype(compileShader)>(get("glCompileShader"));
    getShaderiv = reinterpret_cast<decltype(getShaderiv)>(get("glGetShaderiv"));
    createProgram = reinterpret_cast<decltype(createProgram)>(get("glCreateProgram"));
    attachShader = reinterpret_cast<decltype(attachShader)>(get("glAttachShader"));
    linkProgram = reinterpret_cast<decltype(linkProgram)>(get("glLinkProgram"));
    getProgramiv = reinterpret_cast<decltype(getProgramiv)>(get("glGetProgramiv"));
    deleteShader = reinterpret_cast<decltype(deleteShader)>(get("glDeleteShader"));
    deleteProgram = reinterpret_cast<decltype(deleteProgram)>(get("glDeleteProgram"));
    return createShader && shaderSource && compileShader && getShaderiv && createProgram &&
           attachShader && linkProgram && getProgramiv && deleteShader && deleteProgram;
  }
  // Compiles two shaders and links them; false when either step failed.
  bool run() const {
    const char* source = "void main() {}";
    const GLuint program = createProgram();
    bool ok = true;
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const GLuint shader = createShader(type);
      shaderSource(shader, 1, &source, nullptr);
      compileShader(shader);
      GLint compiled = 0;
      getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
      ok &= compiled == 1;
      attachShader(program, shader);
      deleteShader(shader);  // goes with the program
    }
    linkProgram(program);
    GLint linked = 0;
    getProgramiv(program, GL_LINK_STATUS, &linked);
    deleteProgram(program);
    return ok && linked == 1;
  }
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so the resident size
// says nothing; its allocator counts the bytes still allocated exactly, and
// fewer rounds show a growth.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
constexpr int kMeasuredRounds = 500;
constexpr long kGrowthKiB = 64;
long memoryKiB() { return long(__sanitizer_get_current_allocated_bytes() / 1024); }
#else
constexpr int kMeasuredRounds = 2000;
constexpr long kGrowthKiB = 1024;
long memoryKiB() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages = 0, resident = 0;
  const int n = fscanf(f, "%ld %ld", &pages, &resident);
  fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}
#endif

// Rounds of compile and link on one thread leave the resident memory flat,
// and successful ones write nothing on the standard error stream.
TEST_F(GlslProgramsE2E, CompileAndLinkRoundsKeepMemoryFlatAndQuiet) {
  for (qmtest::EglApi api : {qmtest::EglApi::ES2, qmtest::EglApi::Compat}) {
    SCOPED_TRACE(api == qmtest::EglApi::Compat ? "desktop" : "ES 2");
    ASSERT_NE(makeCurrent(api), nullptr);
    GlslRound round{};
    ASSERT_TRUE(round.load());
    testing::internal::CaptureStderr();
    bool ok = round.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(ok);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(round.run());
    const long before = memoryKiB();
    for (int i = 0; i < kMeasuredRounds; ++i) ASSERT_TRUE(round.run()) << "round " << i;
    const long after = memoryKiB();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, kGrowthKiB) << "KiB grown over " << kMeasuredRounds << " rounds";
  }
}

// Two threads with their own contexts compile and link at once.
TEST_F(GlslProgramsE2E, TwoThreadsCompileAndLinkAtOnce) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  int succeeded[2] = {};
  auto work = [&](int which) {
    EGLContext ctx = qmtest::eglCreate(which ? qmtest::EglApi::Compat : qmtest::EglApi::ES2);
    if (ctx == EGL_NO_CONTEXT) return;
    if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
      GlslRound round{};
      if (round.load())
        for (int i = 0; i < 300; ++i) succeeded[which] += round.run() ? 1 : 0;
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(dpy, ctx);
    eglReleaseThread();
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(succeeded[0], 300);
  EXPECT_EQ(succeeded[1], 300);
}

}  // namespace
