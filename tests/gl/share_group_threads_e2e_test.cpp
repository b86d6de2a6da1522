// Two, four and eight threads with contexts of one share group, through
// Mesa's loader,
// working on the group's objects at once as GL allows: buffers filled,
// mapped, copied, drawn from, deleted and made again under the same names;
// textures specified, mipmapped, read back, attached to each thread's own
// framebuffer and sampled; renderbuffers; ARB and GLSL programs; fences made
// on one thread and waited on by another. An object one thread deletes lives
// on while another still uses it. Bounded in rounds; the sanitizer builds
// run it for use after free and races.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "egl_support.h"

namespace {

using qmtest::EglApi;

struct Gl {
  void (*genBuffers)(GLsizei, GLuint*);
  void (*deleteBuffers)(GLsizei, const GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);
  void* (*mapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
  GLboolean (*unmapBuffer)(GLenum);
  void (*copyBufferSubData)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr);
  void (*genTextures)(GLsizei, GLuint*);
  void (*deleteTextures)(GLsizei, const GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
  void (*texParameteri)(GLenum, GLenum, GLint);
  void (*generateMipmap)(GLenum);
  void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*genRenderbuffers)(GLsizei, GLuint*);
  void (*deleteRenderbuffers)(GLsizei, const GLuint*);
  void (*bindRenderbuffer)(GLenum, GLuint);
  void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*clear)(GLbitfield);
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*enableClientState)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*texCoordPointer)(GLint, GLenum, GLsizei, const void*);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  GLuint (*createShader)(GLenum);
  void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void (*compileShader)(GLuint);
  GLuint (*createProgram)();
  void (*attachShader)(GLuint, GLuint);
  void (*linkProgram)(GLuint);
  void (*useProgram)(GLuint);
  void (*deleteShader)(GLuint);
  void (*deleteProgram)(GLuint);
  void (*genProgramsARB)(GLsizei, GLuint*);
  void (*bindProgramARB)(GLenum, GLuint);
  void (*programStringARB)(GLenum, GLenum, GLsizei, const void*);
  void (*deleteProgramsARB)(GLsizei, const GLuint*);
  GLsync (*fenceSync)(GLenum, GLbitfield);
  GLenum (*clientWaitSync)(GLsync, GLbitfield, GLuint64);
  void (*deleteSync)(GLsync);
  void (*flush)();
  void (*finish)();
  GLenum (*getError)();
};

template <typename Fn>
void load(Fn& fn, const char* name, bool& ok) {
  fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
  ok = ok && fn != nullptr;
}

bool loadGl(Gl& g) {
  bool ok = true;
#define L(f, n) load(g.f, n, ok)
  L(genBuffers, "glGenBuffers"); L(deleteBuffers, "glDeleteBuffers"); L(bindBuffer, "glBindBuffer");
  L(bufferData, "glBufferData"); L(bufferSubData, "glBufferSubData");
  L(mapBufferRange, "glMapBufferRange"); L(unmapBuffer, "glUnmapBuffer");
  L(copyBufferSubData, "glCopyBufferSubData"); L(genTextures, "glGenTextures");
  L(deleteTextures, "glDeleteTextures"); L(bindTexture, "glBindTexture");
  L(texImage2D, "glTexImage2D"); L(texSubImage2D, "glTexSubImage2D");
  L(texParameteri, "glTexParameteri"); L(generateMipmap, "glGenerateMipmap");
  L(getTexImage, "glGetTexImage"); L(genFramebuffers, "glGenFramebuffers");
  L(deleteFramebuffers, "glDeleteFramebuffers"); L(bindFramebuffer, "glBindFramebuffer");
  L(framebufferTexture2D, "glFramebufferTexture2D");
  L(framebufferRenderbuffer, "glFramebufferRenderbuffer");
  L(checkFramebufferStatus, "glCheckFramebufferStatus"); L(genRenderbuffers, "glGenRenderbuffers");
  L(deleteRenderbuffers, "glDeleteRenderbuffers"); L(bindRenderbuffer, "glBindRenderbuffer");
  L(renderbufferStorage, "glRenderbufferStorage"); L(readPixels, "glReadPixels");
  L(viewport, "glViewport"); L(clear, "glClear"); L(enable, "glEnable"); L(disable, "glDisable");
  L(enableClientState, "glEnableClientState"); L(vertexPointer, "glVertexPointer");
  L(texCoordPointer, "glTexCoordPointer"); L(drawArrays, "glDrawArrays");
  L(createShader, "glCreateShader"); L(shaderSource, "glShaderSource");
  L(compileShader, "glCompileShader"); L(createProgram, "glCreateProgram");
  L(attachShader, "glAttachShader"); L(linkProgram, "glLinkProgram"); L(useProgram, "glUseProgram");
  L(deleteShader, "glDeleteShader"); L(deleteProgram, "glDeleteProgram");
  L(genProgramsARB, "glGenProgramsARB"); L(bindProgramARB, "glBindProgramARB");
  L(programStringARB, "glProgramStringARB"); L(deleteProgramsARB, "glDeleteProgramsARB");
  L(fenceSync, "glFenceSync"); L(clientWaitSync, "glClientWaitSync"); L(deleteSync, "glDeleteSync");
  L(flush, "glFlush"); L(finish, "glFinish"); L(getError, "glGetError");
#undef L
  return ok;
}

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

constexpr int kMaxThreads = 8;
constexpr int kNames = 6;

// The names every thread works on, made by the first context; a deleted
// name is made again by binding it.
struct Shared {
  GLuint buffers[kNames] = {};
  GLuint own[kMaxThreads] = {};  // one per thread: filled and mapped by that thread only
  GLuint textures[kNames] = {};
  GLuint renderbuffers[kNames] = {};
  std::array<std::atomic<GLsync>, kMaxThreads> fences{};
  int threads = 0;
  std::atomic<int> failures{0};
};

const char* const kVertexProgram =
    "!!ARBvp1.0\nPARAM m[4] = { state.matrix.mvp };\nDP4 result.position.x, m[0], vertex.position;\n"
    "DP4 result.position.y, m[1], vertex.position;\nDP4 result.position.z, m[2], vertex.position;\n"
    "DP4 result.position.w, m[3], vertex.position;\nMOV result.texcoord[0], vertex.texcoord[0];\nEND\n";
const char* const kFragmentShader =
    "uniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, gl_TexCoord[0].xy); }\n";

void round(const Gl& gl, Shared& shared, Rng& rng, int self, GLuint fbo) {
  const GLuint buffer = shared.buffers[rng.below(kNames)];
  const GLuint other = shared.buffers[rng.below(kNames)];
  const GLuint texture = shared.textures[rng.below(kNames)];
  const GLuint renderbuffer = shared.renderbuffers[rng.below(kNames)];
  uint8_t bytes[1024];
  for (uint8_t& b : bytes) b = uint8_t(rng.next());

  switch (rng.below(9)) {
    case 0: {  // fill, map and read a buffer
      gl.bindBuffer(GL_ARRAY_BUFFER, buffer);
      gl.bufferData(GL_ARRAY_BUFFER, 256 + rng.below(768), bytes, GL_STREAM_DRAW);
      gl.bufferSubData(GL_ARRAY_BUFFER, rng.below(128), 64, bytes + 64);
      // A mapping ends when any context gives the buffer a new store, so
      // the pointer is read from a buffer of the group only this thread
      // fills.
      gl.bindBuffer(GL_ARRAY_BUFFER, shared.own[self]);
      gl.bufferData(GL_ARRAY_BUFFER, 64 + rng.below(192), bytes, GL_STREAM_DRAW);
      if (void* p = gl.mapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_READ_BIT)) {
        volatile uint8_t sink = static_cast<const uint8_t*>(p)[rng.below(64)];
        (void)sink;
        gl.unmapBuffer(GL_ARRAY_BUFFER);
      }
      break;
    }
    case 1:  // copy between two buffers
      gl.bindBuffer(GL_COPY_READ_BUFFER, buffer);
      gl.bindBuffer(GL_COPY_WRITE_BUFFER, other);
      gl.bufferData(GL_COPY_WRITE_BUFFER, 512, nullptr, GL_STATIC_DRAW);
      gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, rng.below(256), 128);
      break;
    case 2:  // delete names; binding makes them again
      if (rng.below(2))
        gl.deleteBuffers(1, &buffer);
      else
        gl.deleteTextures(1, &texture);
      break;
    case 3: {  // specify, mipmap and read back a texture
      gl.bindTexture(GL_TEXTURE_2D, texture);
      gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
      gl.texSubImage2D(GL_TEXTURE_2D, 0, 2, 2, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, bytes + 100);
      gl.generateMipmap(GL_TEXTURE_2D);
      uint8_t back[16 * 16 * 4];
      gl.getTexImage(GL_TEXTURE_2D, rng.below(3), GL_RGBA, GL_UNSIGNED_BYTE, back);
      break;
    }
    case 4: {  // render into a shared texture through the thread's framebuffer
      gl.bindTexture(GL_TEXTURE_2D, texture);
      gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
      gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
      gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl.viewport(0, 0, 16, 16);
        gl.clear(GL_COLOR_BUFFER_BIT);
        uint8_t px[4 * 4 * 4];
        gl.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, px);
      }
      gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
      break;
    }
    case 5: {  // draw from a shared buffer, sampling a shared texture
      static const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
      gl.bindBuffer(GL_ARRAY_BUFFER, buffer);
      gl.bufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
      gl.bindTexture(GL_TEXTURE_2D, texture);
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl.enable(GL_TEXTURE_2D);
      gl.enableClientState(GL_VERTEX_ARRAY);
      gl.enableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.vertexPointer(2, GL_FLOAT, 16, nullptr);
      gl.texCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
      gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
      gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
      gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
      gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
      if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl.viewport(0, 0, 16, 16);
        gl.drawArrays(GL_TRIANGLE_FAN, 0, 4);
      }
      gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
      gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.disable(GL_TEXTURE_2D);
      gl.bindBuffer(GL_ARRAY_BUFFER, 0);
      break;
    }
    case 6: {  // an ARB program made, bound and deleted
      GLuint program = 0;
      gl.genProgramsARB(1, &program);
      gl.bindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
      gl.programStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                          GLsizei(strlen(kVertexProgram)), kVertexProgram);
      gl.bindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
      gl.deleteProgramsARB(1, &program);
      break;
    }
    case 7: {  // a GLSL program compiled, linked, used and deleted
      const GLuint shader = gl.createShader(GL_FRAGMENT_SHADER);
      gl.shaderSource(shader, 1, &kFragmentShader, nullptr);
      gl.compileShader(shader);
      const GLuint program = gl.createProgram();
      gl.attachShader(program, shader);
      gl.deleteShader(shader);
      gl.linkProgram(program);
      gl.useProgram(program);
      gl.useProgram(0);
      gl.deleteProgram(program);
      break;
    }
    default: {  // a fence for the next thread; wait on the one left for this one
      const GLsync mine = gl.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      gl.flush();
      if (GLsync old = shared.fences[(self + 1) % shared.threads].exchange(mine)) gl.deleteSync(old);
      if (GLsync theirs = shared.fences[self].exchange(nullptr)) {
        gl.clientWaitSync(theirs, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000);
        gl.deleteSync(theirs);
      }
      break;
    }
  }
  // Only errors GL may give these calls on objects another thread changed.
  // A texture deleted on another thread leaves every framebuffer it was
  // attached to, so a framebuffer found complete may not be at the draw.
  for (GLenum e = gl.getError(); e != GL_NO_ERROR; e = gl.getError())
    if (e != GL_INVALID_OPERATION && e != GL_INVALID_VALUE && e != GL_INVALID_FRAMEBUFFER_OPERATION) {
      shared.failures.fetch_add(1);
      ADD_FAILURE() << "GL error 0x" << std::hex << e;
    }
}

// Each thread makes its own context in the group of a root context that no
// thread has current, and runs its rounds; the group's objects outlive them.
void runThreads(int threadCount, int rounds) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  EGLContext root = qmtest::eglCreate(EglApi::Compat);
  ASSERT_NE(root, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, root));
  Gl gl{};
  ASSERT_TRUE(loadGl(gl));
  Shared shared;
  shared.threads = threadCount;
  gl.genBuffers(kNames, shared.buffers);
  gl.genBuffers(kMaxThreads, shared.own);
  gl.genTextures(kNames, shared.textures);
  gl.genRenderbuffers(kNames, shared.renderbuffers);
  gl.finish();
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

  std::atomic<int> ran{0};
  auto work = [&](int self) {
    EGLContext ctx = qmtest::eglCreate(EglApi::Compat, root);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
      shared.failures.fetch_add(1);
      ADD_FAILURE() << "thread " << self << " has no current context";
      return;
    }
    GLuint fbo = 0;
    gl.genFramebuffers(1, &fbo);  // framebuffers are the context's own
    Rng rng{uint64_t(self) * 0x9E3779B97F4A7C15ull + 7};
    for (int i = 0; i < rounds; ++i) {
      round(gl, shared, rng, self, fbo);
      ran.fetch_add(1);
    }
    gl.deleteFramebuffers(1, &fbo);
    gl.finish();
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    eglReleaseThread();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ran.load(), threadCount * rounds);
  EXPECT_EQ(shared.failures.load(), 0);

  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, root));
  for (auto& f : shared.fences)
    if (GLsync s = f.exchange(nullptr)) gl.deleteSync(s);
  gl.deleteBuffers(kNames, shared.buffers);
  gl.deleteBuffers(kMaxThreads, shared.own);
  gl.deleteTextures(kNames, shared.textures);
  gl.deleteRenderbuffers(kNames, shared.renderbuffers);
  gl.finish();
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, root);
}

TEST(ShareGroupThreadsE2E, TwoThreadsWorkOnTheGroupsObjectsAtOnce) { runThreads(2, 200); }
TEST(ShareGroupThreadsE2E, FourThreadsWorkOnTheGroupsObjectsAtOnce) { runThreads(4, 150); }
TEST(ShareGroupThreadsE2E, EightThreadsWorkOnTheGroupsObjectsAtOnce) { runThreads(8, 60); }

// A context that shares with none runs its commands without the group's
// lock; a context made to share with it while one of its commands runs on
// another thread waits for that command, and from then on both hold the
// lock. Each round makes a fresh context on a second thread, so every join
// is the first one of its group.
TEST(ShareGroupThreadsE2E, AContextJoinsOneThatIsDrawingOnAnotherThread) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  Gl gl{};
  for (int iteration = 0; iteration < 6; ++iteration) {
    EGLContext first = EGL_NO_CONTEXT;  // written before ready
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread drawing([&] {
      EGLContext ctx = qmtest::eglCreate(EglApi::Compat);
      if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) ||
          !loadGl(gl)) {
        failures.fetch_add(1);
        ready.store(true);
        return;
      }
      first = ctx;
      ready.store(true);
      uint8_t bytes[256] = {};
      for (int i = 0; i < 4000 && !stop.load(); ++i) {
        GLuint names[3];
        gl.genTextures(3, names);
        gl.bindTexture(GL_TEXTURE_2D, names[i % 3]);
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        gl.genBuffers(1, names);
        gl.bindBuffer(GL_ARRAY_BUFFER, names[0]);
        gl.bufferData(GL_ARRAY_BUFFER, sizeof bytes, bytes, GL_STREAM_DRAW);
        gl.deleteBuffers(1, names);
        gl.deleteTextures(3, names);
      }
      gl.finish();
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(dpy, ctx);
      eglReleaseThread();
    });
    while (!ready.load()) std::this_thread::yield();
    if (failures.load() == 0) {
      EGLContext joined = qmtest::eglCreate(EglApi::Compat, first);
      EXPECT_NE(joined, EGL_NO_CONTEXT);
      if (joined != EGL_NO_CONTEXT) {
        EXPECT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, joined));
        GLuint names[4];
        gl.genTextures(4, names);
        gl.deleteTextures(4, names);
        EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(dpy, joined);
      }
    }
    stop.store(true);
    drawing.join();
    EXPECT_EQ(failures.load(), 0);
  }
}

}  // namespace

namespace {

// Two contexts of one group made current in turn on one thread.
TEST(ShareGroupE2E, TwoContextsInTurnOnOneThread) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  EGLContext ctx[2];
  ctx[0] = qmtest::eglCreate(EglApi::Compat);
  ASSERT_NE(ctx[0], EGL_NO_CONTEXT);
  ctx[1] = qmtest::eglCreate(EglApi::Compat, ctx[0]);
  ASSERT_NE(ctx[1], EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx[0]));
  Gl gl{};
  ASSERT_TRUE(loadGl(gl));
  Shared shared;
  gl.genBuffers(kNames, shared.buffers);
  gl.genBuffers(kMaxThreads, shared.own);
  gl.genTextures(kNames, shared.textures);
  gl.genRenderbuffers(kNames, shared.renderbuffers);
  GLuint fbo[2] = {};
  for (int c = 0; c < 2; ++c) {
    ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx[c]));
    gl.genFramebuffers(1, &fbo[c]);
  }
  shared.threads = 2;
  Rng rng{99};
  for (int i = 0; i < 600; ++i) {
    const int c = int(rng.below(2));
    ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx[c]));
    round(gl, shared, rng, c, fbo[c]);
  }
  EXPECT_EQ(shared.failures.load(), 0);
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx[1]);
  eglDestroyContext(dpy, ctx[0]);
}

// An assembly program compiled and drawn with in one context draws on in
// another of the group after the first is destroyed: the draws' new variants
// (flat shading, the polygon stipple) are compiled in the context drawing.
TEST(ShareGroupE2E, AProgramDrawsOnAfterTheContextThatCompiledItIsGone) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  EGLContext first = qmtest::eglCreate(EglApi::Compat);
  ASSERT_NE(first, EGL_NO_CONTEXT);
  EGLContext second = qmtest::eglCreate(EglApi::Compat, first);
  ASSERT_NE(second, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, first));
  Gl gl{};
  ASSERT_TRUE(loadGl(gl));
  auto shadeModel = reinterpret_cast<void (*)(GLenum)>(eglGetProcAddress("glShadeModel"));
  ASSERT_NE(shadeModel, nullptr);
  const char text[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
  GLuint program = 0;
  gl.genProgramsARB(1, &program);
  gl.bindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
  gl.programStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof text - 1), text);
  const GLfloat triangle[] = {-1, -1, 3, -1, -1, 3};
  // Each context draws into a renderbuffer of its own; the first only with
  // smooth shading and no stipple.
  auto draw = [&](GLuint* fbo, GLuint* renderbuffer, bool everyVariant) {
    gl.genFramebuffers(1, fbo);
    gl.bindFramebuffer(GL_FRAMEBUFFER, *fbo);
    gl.genRenderbuffers(1, renderbuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *renderbuffer);
    gl.viewport(0, 0, 8, 8);
    gl.bindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    gl.enable(GL_FRAGMENT_PROGRAM_ARB);
    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.vertexPointer(2, GL_FLOAT, 0, triangle);
    for (const GLenum shade : {GL_SMOOTH, GL_FLAT})
      for (const bool stipple : {false, true}) {
        if (!everyVariant && (shade != GL_SMOOTH || stipple)) continue;
        shadeModel(shade);
        stipple ? gl.enable(GL_POLYGON_STIPPLE) : gl.disable(GL_POLYGON_STIPPLE);
        gl.drawArrays(GL_TRIANGLES, 0, 3);
      }
    gl.finish();
  };
  GLuint fbo[2] = {}, renderbuffer[2] = {};
  draw(&fbo[0], &renderbuffer[0], false);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
  eglDestroyContext(dpy, first);
  draw(&fbo[1], &renderbuffer[1], true);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  gl.deleteProgramsARB(1, &program);
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, second);
}

}  // namespace
