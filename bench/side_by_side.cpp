// The same GL command sequences on this module (through Mesa's EGL on a GBM
// device, with the module picked by the loader override) and on Mesa's
// llvmpipe (through EGL's surfaceless platform). Each runs a compatibility
// context current on a small surface of its own, a GBM window surface here
// and a pbuffer in llvmpipe, so every draw passes its frame-buffer check and
// its vertex stage runs; both faces are culled, so nothing is rasterised.
// Every operation must run without a GL error in both drivers: a refused call
// measures only an error path, so the program stops and says which.
//
// The drivers load into EGL differently, so each round runs each driver in
// a child process of its own, alternating. A child measures every operation,
// its limit (memcpy of the bytes it moves, or a plain indirect call) and, in
// this module's process, the stand-in's own work on the submissions apart,
// and sends its figures back through a pipe; the table shows the median over
// the rounds, with the plain time ratio of the two drivers. The back end's
// compile time has its own benchmark (bench_compile).
//
//   bench_side_by_side [rounds]      (default 5; pin it, e.g. taskset -c 7)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gbm.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "child_process.h"
#include "control.h"
#include "egl_support.h"

namespace {

// ---- GL entry points, looked up through eglGetProcAddress in each child ----

struct Gl {
  void (*GetIntegerv)(GLenum, GLint*);
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  void (*CullFace)(GLenum);
  void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
  void (*Begin)(GLenum);
  void (*End)();
  void (*PushMatrix)();
  void (*PopMatrix)();
  void (*Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
  void (*Flush)();
  void (*VertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*ColorPointer)(GLint, GLenum, GLsizei, const void*);
  void (*EnableClientState)(GLenum);
  void (*DisableClientState)(GLenum);
  void (*GenTextures)(GLsizei, GLuint*);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                        const void*);
  void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*PixelStorei)(GLenum, GLint);
  void (*GenBuffers)(GLsizei, GLuint*);
  void (*BindBuffer)(GLenum, GLuint);
  void (*BufferData)(GLenum, ptrdiff_t, const void*, GLenum);
  void (*BufferSubData)(GLenum, ptrdiff_t, ptrdiff_t, const void*);
  GLenum (*GetError)();
  const GLubyte* (*GetString)(GLenum);
  void (*NewList)(GLuint, GLenum);
  void (*EndList)();
  void (*CallList)(GLuint);
};
Gl gl;

template <typename Fn>
bool load(Fn*& fn, const char* name) {
  fn = reinterpret_cast<Fn*>(eglGetProcAddress(name));
  return fn != nullptr;
}

bool loadGl() {
  return load(gl.GetIntegerv, "glGetIntegerv") && load(gl.Enable, "glEnable") &&
         load(gl.Disable, "glDisable") && load(gl.CullFace, "glCullFace") &&
         load(gl.Color4f, "glColor4f") && load(gl.Vertex3f, "glVertex3f") &&
         load(gl.Begin, "glBegin") && load(gl.End, "glEnd") &&
         load(gl.PushMatrix, "glPushMatrix") && load(gl.PopMatrix, "glPopMatrix") &&
         load(gl.Rotatef, "glRotatef") && load(gl.DrawArrays, "glDrawArrays") &&
         load(gl.Flush, "glFlush") && load(gl.VertexPointer, "glVertexPointer") &&
         load(gl.ColorPointer, "glColorPointer") &&
         load(gl.EnableClientState, "glEnableClientState") &&
         load(gl.DisableClientState, "glDisableClientState") &&
         load(gl.GenTextures, "glGenTextures") && load(gl.BindTexture, "glBindTexture") &&
         load(gl.TexImage2D, "glTexImage2D") && load(gl.TexSubImage2D, "glTexSubImage2D") &&
         load(gl.ReadPixels, "glReadPixels") && load(gl.PixelStorei, "glPixelStorei") &&
         load(gl.GenBuffers, "glGenBuffers") && load(gl.BindBuffer, "glBindBuffer") &&
         load(gl.BufferData, "glBufferData") && load(gl.BufferSubData, "glBufferSubData") &&
         load(gl.GetError, "glGetError") && load(gl.GetString, "glGetString") &&
         load(gl.NewList, "glNewList") && load(gl.EndList, "glEndList") && load(gl.CallList, "glCallList");
}

// ---- the operations ----

constexpr int kArrayVertices = 99;  // the client-array draw: 33 triangles
alignas(16) float gTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
alignas(16) float gPositions[kArrayVertices * 3];
alignas(16) float gColours[kArrayVertices * 4];

// The images and buffers the transfers move, and the memcpy limit's target.
constexpr GLsizei kTextureSide = 1024;
constexpr GLsizei kReadSide = 256;
constexpr size_t kTextureBytes = size_t(kTextureSide) * kTextureSide * 4;
constexpr size_t kReadBytes = size_t(kReadSide) * kReadSide * 4;
constexpr size_t kBufferBytes = 64 * 1024;
alignas(64) unsigned char gSource[kTextureBytes];
alignas(64) unsigned char gTarget[kTextureBytes];

// The arrays of one draw: a triangle of positions, or positions and colours.
void pointTriangle() {
  gl.DisableClientState(GL_COLOR_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, gTriangle);
}
void pointColouredArrays() {
  gl.VertexPointer(3, GL_FLOAT, 0, gPositions);
  gl.ColorPointer(4, GL_FLOAT, 0, gColours);
  gl.EnableClientState(GL_COLOR_ARRAY);
}
void bindTexture() {
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
void specifyTexture() {
  bindTexture();
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA,
                GL_UNSIGNED_BYTE, gSource);
}
void bindBuffer() {
  GLuint name = 0;
  gl.GenBuffers(1, &name);
  gl.BindBuffer(GL_ARRAY_BUFFER, name);
  gl.BufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_DYNAMIC_DRAW);
}
void makeReadSurfaceCurrent();  // per driver, below

// A list of the triangle glBegin/glEnd run of the table.
void compileTriangleList() {
  gl.NewList(1, GL_COMPILE);
  gl.Begin(GL_TRIANGLES);
  gl.Color4f(1.0f, 0.0f, 0.0f, 1.0f);
  gl.Vertex3f(0.0f, 0.0f, 0.0f);
  gl.Color4f(0.0f, 1.0f, 0.0f, 1.0f);
  gl.Vertex3f(1.0f, 0.0f, 0.0f);
  gl.Color4f(0.0f, 0.0f, 1.0f, 1.0f);
  gl.Vertex3f(0.0f, 1.0f, 0.0f);
  gl.End();
  gl.EndList();
}

struct Operation {
  const char* name;
  void (*prepare)();  // before the timed loop; null for none
  void (*run)(unsigned i);
  size_t bytes;       // bytes it moves (its limit is memcpy of them); 0: an indirect call
  const char* label;  // why the ratio does not compare like with like; null when it does
  // A state command: also timed in llvmpipe with no surface bound, its
  // front end alone, which is what the state commands are measured against.
  bool stateCommand = false;
};

// A sink for queried values, so the query is not dropped.
volatile GLint gSink;

// The read-back row comes last: it switches to a larger surface.
const Operation kOperations[] = {
    {"glGetIntegerv(GL_VIEWPORT)", nullptr,
     [](unsigned) {
       GLint v[4];
       gl.GetIntegerv(GL_VIEWPORT, v);
       gSink = v[2];
     },
     0, nullptr, true},
    {"glEnable+glDisable(GL_DEPTH_TEST)", nullptr,
     [](unsigned) {
       gl.Enable(GL_DEPTH_TEST);
       gl.Disable(GL_DEPTH_TEST);
     },
     0, nullptr, true},
    {"glEnable+glDisable(GL_BLEND)", nullptr,
     [](unsigned) {
       gl.Enable(GL_BLEND);
       gl.Disable(GL_BLEND);
     },
     0, nullptr, true},
    {"glColor4f", nullptr, [](unsigned i) { gl.Color4f(float(i & 7), 0.5f, 0.25f, 1.0f); }, 0,
     nullptr, true},
    {"glPushMatrix+glRotatef+glPopMatrix", nullptr,
     [](unsigned i) {
       gl.PushMatrix();
       gl.Rotatef(float(i & 63), 0.0f, 0.0f, 1.0f);
       gl.PopMatrix();
     },
     0, nullptr, true},
    {"glDrawArrays, nothing changed", pointTriangle,
     [](unsigned) { gl.DrawArrays(GL_TRIANGLES, 0, 3); }, 0, nullptr},
    {"glEnable/glDisable(GL_DEPTH_TEST)+glDrawArrays", pointTriangle,
     [](unsigned i) {
       if (i & 1)
         gl.Disable(GL_DEPTH_TEST);
       else
         gl.Enable(GL_DEPTH_TEST);
       gl.DrawArrays(GL_TRIANGLES, 0, 3);
     },
     0, nullptr},
    {"glEnable/glDisable(GL_BLEND)+glDrawArrays", pointTriangle,
     [](unsigned i) {
       if (i & 1)
         gl.Disable(GL_BLEND);
       else
         gl.Enable(GL_BLEND);
       gl.DrawArrays(GL_TRIANGLES, 0, 3);
     },
     0, "llvmpipe takes its own slow path (a blend state change at each draw)"},
    {"glFlush, nothing drawn", nullptr, [](unsigned) { gl.Flush(); }, 0, nullptr},
    {"glBegin+3x(glColor4f+glVertex3f)+glEnd", nullptr,
     [](unsigned i) {
       const float f = float(i & 15);
       gl.Begin(GL_TRIANGLES);
       gl.Color4f(1.0f, 0.0f, 0.0f, 1.0f);
       gl.Vertex3f(f, 0.0f, 0.0f);
       gl.Color4f(0.0f, 1.0f, 0.0f, 1.0f);
       gl.Vertex3f(f + 1.0f, 0.0f, 0.0f);
       gl.Color4f(0.0f, 0.0f, 1.0f, 1.0f);
       gl.Vertex3f(f, 1.0f, 0.0f);
       gl.End();
     },
     0, nullptr},
    {"glDrawArrays, 99 coloured vertices", pointColouredArrays,
     [](unsigned) { gl.DrawArrays(GL_TRIANGLES, 0, kArrayVertices); }, 0, nullptr},
    {"glTexImage2D 1024x1024 RGBA8", bindTexture,
     [](unsigned) {
       gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, gSource);
     },
     kTextureBytes, nullptr},
    {"glTexSubImage2D 1024x1024 RGBA8", specifyTexture,
     [](unsigned) {
       gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTextureSide, kTextureSide, GL_RGBA,
                        GL_UNSIGNED_BYTE, gSource);
     },
     kTextureBytes, nullptr},
    {"glBufferSubData 64 KiB", bindBuffer,
     [](unsigned) { gl.BufferSubData(GL_ARRAY_BUFFER, 0, kBufferBytes, gSource); }, kBufferBytes,
     nullptr},
    {"glReadPixels 256x256 RGBA8, window", makeReadSurfaceCurrent,
     [](unsigned) {
       gl.ReadPixels(0, 0, kReadSide, kReadSide, GL_RGBA, GL_UNSIGNED_BYTE, gTarget);
     },
     kReadBytes, nullptr},
    {"glCallList of the glBegin..glEnd triangle", compileTriangleList,
     [](unsigned) { gl.CallList(1); }, 0, nullptr},
};
constexpr size_t kOperationCount = std::size(kOperations);

// ---- timing ----

using Clock = std::chrono::steady_clock;

constexpr int kBatches = 31;
constexpr double kBatchSeconds = 2e-3;

// The limit: a call through a pointer the compiler cannot see through.
__attribute__((noinline)) void emptyCall(unsigned) { asm volatile(""); }
void (*volatile gEmptyCall)(unsigned) = &emptyCall;

// The other limit: memcpy of the bytes an operation moves.
size_t gCopyBytes;
__attribute__((noinline)) void copyBytes(unsigned) {
  memcpy(gTarget, gSource, gCopyBytes);
  asm volatile("" ::"r"(gTarget) : "memory");
}

using qmbench::median;
using qmbench::medianOf;

// Instructions retired in user space by this process, where the kernel lets
// it count them (-1 otherwise).
int gInstructionCounter = -1;

void openInstructionCounter() {
  perf_event_attr attr{};
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof attr;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  gInstructionCounter = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

uint64_t instructions() {
  uint64_t v = 0;
  if (gInstructionCounter < 0 || read(gInstructionCounter, &v, sizeof v) != ssize_t(sizeof v))
    return 0;
  return v;
}

// The stand-in's own time so far (0 in the llvmpipe process).
bool gCountStandin;
uint64_t standinNs() { return gCountStandin ? qmStandinRenderNanoseconds() : 0; }

struct Timing {
  double ns;           // per call, without the stand-in's own work
  double standinNs;    // per call, the stand-in's work
  double instructions; // per call, user-space instructions; 0 when not counted
};

// Nanoseconds per call of fn: the median of kBatches batches, each sized to
// take about kBatchSeconds, with the stand-in's work of each batch taken out
// and shown apart; then one more batch counting instructions.
template <typename Fn>
Timing measureCalls(Fn fn) {
  unsigned n = 4;
  for (;;) {  // size the batch
    const Clock::time_point t0 = Clock::now();
    for (unsigned i = 0; i < n; ++i) fn(i);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s >= kBatchSeconds / 4 || n >= (1u << 26)) {
      n = unsigned(std::max(4.0, double(n) * kBatchSeconds / std::max(s, 1e-9)));
      break;
    }
    n *= 4;
  }
  std::vector<double> batches, standin;
  for (int b = 0; b < kBatches; ++b) {
    const uint64_t s0 = standinNs();
    const Clock::time_point t0 = Clock::now();
    for (unsigned i = 0; i < n; ++i) fn(i);
    const double total = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    const double own = double(standinNs() - s0);
    batches.push_back((total - own) / n);
    standin.push_back(own / n);
  }
  Timing t{median(batches), median(standin), 0.0};
  if (gInstructionCounter >= 0) {
    ioctl(gInstructionCounter, PERF_EVENT_IOC_RESET, 0);
    ioctl(gInstructionCounter, PERF_EVENT_IOC_ENABLE, 0);
    for (unsigned i = 0; i < n; ++i) fn(i);
    ioctl(gInstructionCounter, PERF_EVENT_IOC_DISABLE, 0);
    t.instructions = double(instructions()) / n;
  }
  return t;
}

// ---- one driver in one child process ----

using qmbench::Driver;
using qmbench::driverName;

// What a child sends back.
struct Figures {
  double callNs;                 // an indirect call
  double limitNs[kOperationCount];  // each operation's limit, in this process
  Timing op[kOperationCount];
  double frontEndNs[kOperationCount];  // llvmpipe with no surface bound, state commands; else 0
  char renderer[64];
};

// The side of both surfaces: small, since nothing is drawn on them; the
// read-back reads a surface of its own.
constexpr EGLint kSurfaceSize = 16;

// The display, context and read-back surface of the child.
EGLDisplay gDpy = EGL_NO_DISPLAY;
EGLContext gCtx = EGL_NO_CONTEXT;
EGLSurface gReadSurface = EGL_NO_SURFACE;

void makeReadSurfaceCurrent() { eglMakeCurrent(gDpy, gReadSurface, gReadSurface, gCtx); }

// Makes a compatibility context current on a kSurfaceSize square surface of
// the driver and loads the entry points; null on success, else why not.
const char* makeCurrent(Driver driver) {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  if (driver == Driver::Here) {
    // The test support's display: Mesa's EGL on a GBM device, the built module.
    const qmtest::EglDisplay& d = qmtest::eglDisplay();
    dpy = d.dpy;
    if (dpy == EGL_NO_DISPLAY) return "no EGL display on the GBM device";
    // The stand-in keeps no submission, as a kernel keeps none; its own
    // work on each is timed apart.
    qmStandinKeepSubmissions(-1);
    gCountStandin = true;
    uint32_t format = 0;
    config = qmbench::chooseConfig(dpy, EGL_WINDOW_BIT, &format, 0);
    if (!config) return "no desktop GL window configuration with a GBM visual";
    for (EGLint side : {kSurfaceSize, EGLint(kReadSide)}) {
      gbm_surface* window = gbm_surface_create(d.gbm, uint32_t(side), uint32_t(side), format,
                                               GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
      if (!window) return "gbm_surface_create failed";
      EGLSurface made = eglCreateWindowSurface(
          dpy, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
      if (made == EGL_NO_SURFACE) return "eglCreateWindowSurface failed";
      (side == kSurfaceSize ? surface : gReadSurface) = made;
    }
  } else {
    dpy = qmbench::llvmpipeSurfacelessDisplay();
    if (dpy == EGL_NO_DISPLAY) return "no surfaceless EGL display";
    config = qmbench::chooseConfig(dpy, EGL_PBUFFER_BIT, nullptr, 0);
    if (!config) return "no desktop GL pbuffer configuration";
    const EGLint size[] = {EGL_WIDTH, kSurfaceSize, EGL_HEIGHT, kSurfaceSize, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, size);
    const EGLint readSize[] = {EGL_WIDTH, kReadSide, EGL_HEIGHT, kReadSide, EGL_NONE};
    gReadSurface = eglCreatePbufferSurface(dpy, config, readSize);
    if (surface == EGL_NO_SURFACE || gReadSurface == EGL_NO_SURFACE)
      return "eglCreatePbufferSurface failed";
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return "eglBindAPI(EGL_OPENGL_API) failed";
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, qmtest::kEglCompat);
  if (ctx == EGL_NO_CONTEXT) return "eglCreateContext failed";
  if (!eglMakeCurrent(dpy, surface, surface, ctx)) return "eglMakeCurrent failed";
  gDpy = dpy;
  gCtx = ctx;
  if (!loadGl()) return "a GL entry point is missing";
  return nullptr;
}

// Measures every operation in the calling (child) process. On a failure it
// says on stderr what failed and returns false: a context that cannot be
// made current, or a GL error raised by the set-up or by any call of an
// operation, whose figure would time only the error path.
bool measure(Driver driver, Figures* out) {
  if (const char* why = makeCurrent(driver)) {
    fprintf(stderr, "%s: %s\n", driverName(driver), why);
    return false;
  }
  memset(out, 0, sizeof *out);
  const GLubyte* renderer = gl.GetString(GL_RENDERER);
  snprintf(out->renderer, sizeof out->renderer, "%s",
           renderer ? reinterpret_cast<const char*>(renderer) : "?");
  for (int i = 0; i < kArrayVertices; ++i) {
    gPositions[i * 3 + 0] = float(i % 3 == 1);
    gPositions[i * 3 + 1] = float(i % 3 == 2);
    gPositions[i * 3 + 2] = 0.0f;
    gColours[i * 4 + (i % 3)] = 1.0f;
    gColours[i * 4 + 3] = 1.0f;
  }
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.Enable(GL_CULL_FACE);
  gl.CullFace(GL_FRONT_AND_BACK);
  if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) {
    fprintf(stderr, "%s: the set-up raised GL error 0x%04x\n", driverName(driver), e);
    return false;
  }

  for (size_t k = 0; k < kTextureBytes; ++k) gSource[k] = uint8_t(k * 131u >> 3);
  openInstructionCounter();
  out->callNs = measureCalls([](unsigned i) { gEmptyCall(i); }).ns;
  for (size_t k = 0; k < kOperationCount; ++k) {
    const Operation& op = kOperations[k];
    gCopyBytes = op.bytes;
    out->limitNs[k] = op.bytes ? measureCalls(copyBytes).ns : out->callNs;
    if (op.prepare) op.prepare();
    op.run(0);
    GLenum e = gl.GetError();
    if (e == GL_NO_ERROR) {
      out->op[k] = measureCalls(op.run);
      e = gl.GetError();  // the first error of any timed call
    }
    if (e != GL_NO_ERROR) {
      fprintf(stderr, "%s: \"%s\" raised GL error 0x%04x; its time would measure the error path\n",
              driverName(driver), op.name, e);
      return false;
    }
  }
  // llvmpipe's front end alone: the state commands again with no surface
  // bound, so nothing of a draw or of its frame buffer is involved.
  if (driver == Driver::Llvmpipe) {
    if (!eglMakeCurrent(gDpy, EGL_NO_SURFACE, EGL_NO_SURFACE, gCtx)) {
      fprintf(stderr, "%s: eglMakeCurrent with no surface failed\n", driverName(driver));
      return false;
    }
    for (size_t k = 0; k < kOperationCount; ++k) {
      const Operation& op = kOperations[k];
      if (!op.stateCommand) continue;
      op.run(0);
      GLenum e = gl.GetError();
      if (e == GL_NO_ERROR) {
        out->frontEndNs[k] = measureCalls(op.run).ns;
        e = gl.GetError();
      }
      if (e != GL_NO_ERROR) {
        fprintf(stderr, "%s: \"%s\" with no surface raised GL error 0x%04x\n",
                driverName(driver), op.name, e);
        return false;
      }
    }
  }
  return true;
}

// Runs one driver's measurement in a child process.
bool runChild(Driver driver, Figures* out) {
  return qmbench::runInChildProcess([driver](Figures* f) { return measure(driver, f); }, out);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::vector<Figures> here, llvm;
  for (int r = 0; r < rounds; ++r) {
    for (Driver driver : {Driver::Here, Driver::Llvmpipe}) {
      Figures f;
      if (!runChild(driver, &f)) {
        fprintf(stderr, "round %d: no figures from %s; no table\n", r, driverName(driver));
        return 1;
      }
      (driver == Driver::Here ? here : llvm).push_back(f);
    }
  }

  const double callHere = medianOf(here, [](const Figures& f) { return f.callNs; });
  const double callLlvm = medianOf(llvm, [](const Figures& f) { return f.callNs; });

  printf("here: %s; llvmpipe: %s; %d rounds, medians\n", here[0].renderer, llvm[0].renderer,
         rounds);
  printf("an indirect call: %.2f ns here, %.2f ns in the llvmpipe process\n", callHere, callLlvm);
  printf("ns here leaves out the stand-in's own work on the submissions (shown apart, ns "
         "stand-in); the stand-in keeps no submission\n");
  printf("qm/llvmp is the plain time ratio; x limit is each process's time over its own limit: "
         "memcpy of the bytes the operation moves, else an indirect call\n");
  printf("instr here: user-space instructions per call of this module (and the stand-in)\n");
  printf("ns front, qm/front: the state commands in llvmpipe with no surface bound (its front "
         "end alone), and the plain time ratio to it\n\n");
  printf("%-46s %12s %10s %12s %9s %10s %10s %10s %10s %9s\n", "operation", "ns here",
         "ns stand-in", "ns llvmp", "qm/llvmp", "here x lim", "llvm x lim", "instr here",
         "ns front", "qm/front");
  bool labelled = false;
  for (size_t k = 0; k < kOperationCount; ++k) {
    const double h = medianOf(here, [k](const Figures& f) { return f.op[k].ns; });
    const double sn = medianOf(here, [k](const Figures& f) { return f.op[k].standinNs; });
    const double l = medianOf(llvm, [k](const Figures& f) { return f.op[k].ns; });
    const double lh = medianOf(here, [k](const Figures& f) { return f.limitNs[k]; });
    const double ll = medianOf(llvm, [k](const Figures& f) { return f.limitNs[k]; });
    const double in = medianOf(here, [k](const Figures& f) { return f.op[k].instructions; });
    char instr[32] = "-";
    if (in > 0) snprintf(instr, sizeof instr, "%.0f", in);
    char front[32] = "-", frontRatio[32] = "-";
    if (kOperations[k].stateCommand) {
      const double f = medianOf(llvm, [k](const Figures& g) { return g.frontEndNs[k]; });
      snprintf(front, sizeof front, "%.1f", f);
      snprintf(frontRatio, sizeof frontRatio, "%.2f", h / f);
    }
    printf("%-46s %12.1f %10.1f %12.1f %8.2f%s %10.2f %10.2f %10s %10s %9s\n", kOperations[k].name,
           h, sn, l, h / l, kOperations[k].label ? "*" : " ", h / lh, l / ll, instr, front,
           frontRatio);
    labelled = labelled || kOperations[k].label;
  }
  if (labelled) {
    printf("\n* not like with like:\n");
    for (const Operation& op : kOperations)
      if (op.label) printf("  %s: %s\n", op.name, op.label);
  }
  return 0;
}
