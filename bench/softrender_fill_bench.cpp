// Fill rate of the software rasteriser: full-window triangle pairs on a
// 1024 x 1024 GBM window of this module, drawn through the software path
// (the test seam turns the hardware-drawing flag off for each draw, and the
// stand-in GPU captures the vertices), untextured (flat, smooth, depth
// tested, blended) and textured (256 x 256 RGBA8, nearest and linear,
// GL_MODULATE), and full-window glDrawPixels and glCopyPixels, which this
// module runs in software. Each is timed to completion with glFinish, in
// pixels per second and as a ratio to memset (untextured) or memcpy
// (textured and pixel rectangles) of the same bytes measured in the same
// process; and the same draws with the same state on Mesa's llvmpipe
// through EGL's surfaceless platform on a 1024 x 1024 pbuffer. Each driver
// runs in a child process of its own, alternating, and the table shows the
// medians over the rounds.
//
//   bench_softrender_fill [rounds]      (default 3; pin it, e.g. taskset -c 7)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gbm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "child_process.h"
#include "control.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "soft_draw_seam.h"

namespace {

constexpr int kSide = 1024;
constexpr double kPixels = double(kSide) * kSide;
constexpr size_t kBytes = size_t(kSide) * kSide * 4;
constexpr int kTextureSide = 256;

struct Gl {
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*Begin)(GLenum);
  void (*End)();
  void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*TexCoord2f)(GLfloat, GLfloat);
  void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
  void (*ShadeModel)(GLenum);
  void (*DepthFunc)(GLenum);
  void (*BlendFunc)(GLenum, GLenum);
  void (*GenTextures)(GLsizei, GLuint*);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*TexEnvi)(GLenum, GLenum, GLint);
  void (*WindowPos2i)(GLint, GLint);
  void (*DrawPixels)(GLsizei, GLsizei, GLenum, GLenum, const void*);
  void (*CopyPixels)(GLint, GLint, GLsizei, GLsizei, GLenum);
  void (*FeedbackBuffer)(GLsizei, GLenum, GLfloat*);
  GLint (*RenderMode)(GLenum);
  void (*Finish)();
  GLenum (*GetError)();
  const GLubyte* (*GetString)(GLenum);
};
Gl gl;

template <typename Fn>
bool load(Fn*& fn, const char* name) {
  fn = reinterpret_cast<Fn*>(eglGetProcAddress(name));
  return fn != nullptr;
}

bool loadGl() {
  return load(gl.Enable, "glEnable") && load(gl.Disable, "glDisable") &&
         load(gl.Viewport, "glViewport") && load(gl.Begin, "glBegin") && load(gl.End, "glEnd") &&
         load(gl.Color4f, "glColor4f") && load(gl.TexCoord2f, "glTexCoord2f") &&
         load(gl.Vertex3f, "glVertex3f") && load(gl.ShadeModel, "glShadeModel") &&
         load(gl.DepthFunc, "glDepthFunc") && load(gl.BlendFunc, "glBlendFunc") &&
         load(gl.GenTextures, "glGenTextures") && load(gl.BindTexture, "glBindTexture") &&
         load(gl.TexImage2D, "glTexImage2D") && load(gl.TexParameteri, "glTexParameteri") &&
         load(gl.TexEnvi, "glTexEnvi") && load(gl.WindowPos2i, "glWindowPos2i") &&
         load(gl.DrawPixels, "glDrawPixels") && load(gl.CopyPixels, "glCopyPixels") &&
         load(gl.FeedbackBuffer, "glFeedbackBuffer") && load(gl.RenderMode, "glRenderMode") &&
         load(gl.Finish, "glFinish") && load(gl.GetError, "glGetError") &&
         load(gl.GetString, "glGetString");
}

// ---- the full-window triangle pair ----

struct Vertex {
  float clip[4];
  float color[4];
  float tex[4];
};
constexpr Vertex kPair[6] = {
    {{-1, -1, 0, 1}, {1, 0, 0, 0.5f}, {0, 0, 0, 1}}, {{1, -1, 0, 1}, {0, 1, 0, 0.5f}, {1, 0, 0, 1}},
    {{1, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}},   {{-1, -1, 0, 1}, {1, 0, 0, 0.5f}, {0, 0, 0, 1}},
    {{1, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}},   {{-1, 1, 0, 1}, {1, 1, 1, 0.5f}, {0, 1, 0, 1}},
};

// This module's side: the captured form of the pair for the program the
// current state selects, learnt from a draw in GL_FEEDBACK mode.
GLContext* gContext = nullptr;
std::vector<float> gCaptured;

void issuePair() {
  gl.Begin(GL_TRIANGLES);
  for (const Vertex& v : kPair) {
    gl.Color4f(v.color[0], v.color[1], v.color[2], v.color[3]);
    gl.TexCoord2f(v.tex[0], v.tex[1]);
    gl.Vertex3f(v.clip[0], v.clip[1], v.clip[2]);
  }
  gl.End();
}

// Sets the stand-in's capture up for the pair under the current state.
void captureThePair() {
  if (!gContext) return;
  static float feedback[256];
  gl.FeedbackBuffer(GLsizei(std::size(feedback)), GL_2D, feedback);
  gl.RenderMode(GL_FEEDBACK);
  issuePair();
  gl.RenderMode(GL_RENDER);
  const HwSoftCapture& cap = __glDeviceHwContext(gContext->deviceTable)->softCapture;
  const uint32_t floats = cap.stride / 4;
  gCaptured.assign(std::size(kPair) * floats, 0.0f);
  for (size_t i = 0; i < std::size(kPair); ++i) {
    float* out = &gCaptured[i * floats];
    if (cap.outputs[0].present) memcpy(out + cap.outputs[0].offset / 4, kPair[i].clip, 16);
    if (cap.outputs[kSwAttribColor0].present)
      memcpy(out + cap.outputs[kSwAttribColor0].offset / 4, kPair[i].color, 16);
    if (cap.outputs[kSwAttribTexCoord0].present)
      memcpy(out + cap.outputs[kSwAttribTexCoord0].offset / 4, kPair[i].tex, 16);
  }
  qmStandinSetCaptureVertices(gCaptured.data(), uint32_t(std::size(kPair)), floats);
}

// ---- the operations ----

std::vector<uint8_t> gImage(kBytes);
alignas(64) unsigned char gSource[kBytes];
alignas(64) unsigned char gTarget[kBytes];

void resetState() {
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_TEXTURE_2D);
  gl.ShadeModel(GL_FLAT);
}

void texture(GLint filter) {
  static GLuint name = 0;
  if (!name) {
    std::vector<uint8_t> texels(size_t(kTextureSide) * kTextureSide * 4);
    for (size_t k = 0; k < texels.size(); ++k) texels[k] = uint8_t(k * 37u >> 2);
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, texels.data());
  }
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.Enable(GL_TEXTURE_2D);
  gl.ShadeModel(GL_SMOOTH);
}

struct Operation {
  const char* name;
  void (*prepare)();  // the state; run before the capture is learnt
  void (*run)();
  bool copies;  // the limit is memcpy of the window's bytes, else memset
  void (*primed)() = nullptr;  // the state after a first run
};

const Operation kOperations[] = {
    {"triangle pair, flat", [] {}, issuePair, false},
    {"triangle pair, smooth", [] { gl.ShadeModel(GL_SMOOTH); }, issuePair, false},
    {"triangle pair, smooth, depth tested",
     [] {
       gl.ShadeModel(GL_SMOOTH);
       // The first run writes the pair's depth everywhere; then every
       // pixel is tested and passes.
       gl.Enable(GL_DEPTH_TEST);
       gl.DepthFunc(GL_ALWAYS);
     },
     issuePair, false, [] { gl.DepthFunc(GL_LEQUAL); }},
    {"triangle pair, smooth, blended",
     [] {
       gl.ShadeModel(GL_SMOOTH);
       gl.Enable(GL_BLEND);
       gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
     },
     issuePair, false},
    {"triangle pair, textured nearest", [] { texture(GL_NEAREST); }, issuePair, true},
    {"triangle pair, textured linear", [] { texture(GL_LINEAR); }, issuePair, true},
    {"glDrawPixels 1024x1024 RGBA8",
     [] {
       for (size_t k = 0; k < gImage.size(); ++k) gImage[k] = uint8_t(k * 131u >> 3);
     },
     [] {
       gl.WindowPos2i(0, 0);
       gl.DrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, gImage.data());
     },
     true},
    {"glCopyPixels 1024x1024 colour", [] {},
     [] {
       gl.WindowPos2i(0, 0);
       gl.CopyPixels(0, 0, kSide, kSide, GL_COLOR);
     },
     true},
};
constexpr size_t kOperationCount = std::size(kOperations);

// ---- timing ----

using Clock = std::chrono::steady_clock;

using qmbench::median;
using qmbench::medianOf;

// Seconds per call of fn, the median of 5 batches of about 50 ms each.
template <typename Fn>
double secondsPerCall(Fn fn) {
  fn();
  const Clock::time_point t0 = Clock::now();
  fn();
  const double once = std::max(1e-7, std::chrono::duration<double>(Clock::now() - t0).count());
  const int n = std::clamp(int(0.05 / once), 1, 1 << 16);
  std::vector<double> batches;
  for (int b = 0; b < 5; ++b) {
    const Clock::time_point s = Clock::now();
    for (int i = 0; i < n; ++i) fn();
    batches.push_back(std::chrono::duration<double>(Clock::now() - s).count() / n);
  }
  return median(batches);
}

using qmbench::Driver;
using qmbench::driverName;

struct Figures {
  double memsetS, memcpyS;         // the limits, in this process
  double opS[kOperationCount];     // seconds per operation, to completion
  char renderer[64];
};

const char* makeCurrent(Driver driver) {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  if (driver == Driver::Here) {
    const qmtest::EglDisplay& d = qmtest::eglDisplay();
    dpy = d.dpy;
    if (dpy == EGL_NO_DISPLAY) return "no EGL display on the GBM device";
    qmStandinKeepSubmissions(-1);
    uint32_t format = 0;
    config = qmbench::chooseConfig(dpy, EGL_WINDOW_BIT, &format, 24);
    if (!config) return "no desktop GL window configuration with a GBM visual and depth";
    gbm_surface* window = gbm_surface_create(d.gbm, kSide, kSide, format,
                                             GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
    if (!window) return "gbm_surface_create failed";
    surface = eglCreateWindowSurface(dpy, config, reinterpret_cast<EGLNativeWindowType>(window),
                                     nullptr);
    if (surface == EGL_NO_SURFACE) return "eglCreateWindowSurface failed";
  } else {
    dpy = qmbench::llvmpipeSurfacelessDisplay();
    if (dpy == EGL_NO_DISPLAY) return "no surfaceless EGL display";
    config = qmbench::chooseConfig(dpy, EGL_PBUFFER_BIT, nullptr, 24);
    if (!config) return "no desktop GL pbuffer configuration with depth";
    const EGLint size[] = {EGL_WIDTH, kSide, EGL_HEIGHT, kSide, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, size);
    if (surface == EGL_NO_SURFACE) return "eglCreatePbufferSurface failed";
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return "eglBindAPI(EGL_OPENGL_API) failed";
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, qmtest::kEglCompat);
  if (ctx == EGL_NO_CONTEXT) return "eglCreateContext failed";
  if (!eglMakeCurrent(dpy, surface, surface, ctx)) return "eglMakeCurrent failed";
  if (!loadGl()) return "a GL entry point is missing";
  if (driver == Driver::Here) {
    gContext = qmtest::eglCurrentGLContext();
    if (!gContext || !__glDeviceHwContext(gContext->deviceTable)) return "no driver context";
  }
  return nullptr;
}

bool measure(Driver driver, Figures* out) {
  if (const char* why = makeCurrent(driver)) {
    fprintf(stderr, "%s: %s\n", driverName(driver), why);
    return false;
  }
  memset(out, 0, sizeof *out);
  const GLubyte* renderer = gl.GetString(GL_RENDERER);
  snprintf(out->renderer, sizeof out->renderer, "%s",
           renderer ? reinterpret_cast<const char*>(renderer) : "?");
  gl.Viewport(0, 0, kSide, kSide);
  for (size_t k = 0; k < kBytes; ++k) gSource[k] = uint8_t(k * 131u >> 3);
  out->memsetS = secondsPerCall([] {
    memset(gTarget, 0x5A, kBytes);
    asm volatile("" ::"r"(gTarget) : "memory");
  });
  out->memcpyS = secondsPerCall([] {
    memcpy(gTarget, gSource, kBytes);
    asm volatile("" ::"r"(gTarget) : "memory");
  });
  // Draws on this module go through the software path for the whole run.
  std::unique_ptr<qmtest::SoftwareDraws> software;
  if (driver == Driver::Here) software = std::make_unique<qmtest::SoftwareDraws>(gContext);
  for (size_t k = 0; k < kOperationCount; ++k) {
    const Operation& op = kOperations[k];
    resetState();
    op.prepare();
    if (op.run == issuePair) captureThePair();
    auto timed = [&op] {
      op.run();
      gl.Finish();
    };
    timed();
    if (op.primed) op.primed();
    GLenum e = gl.GetError();
    if (e == GL_NO_ERROR) {
      out->opS[k] = secondsPerCall(timed);
      e = gl.GetError();
    }
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    if (e != GL_NO_ERROR) {
      fprintf(stderr, "%s: \"%s\" raised GL error 0x%04x\n", driverName(driver), op.name, e);
      return false;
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
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::vector<Figures> here, llvm;
  for (int r = 0; r < rounds; ++r)
    for (Driver driver : {Driver::Here, Driver::Llvmpipe}) {
      Figures f;
      if (!runChild(driver, &f)) {
        fprintf(stderr, "round %d: no figures from %s%s\n", r, driverName(driver),
                driver == Driver::Llvmpipe ? " (is libgl1-mesa-dri installed?)" : "");
        if (driver == Driver::Here) return 1;
        continue;
      }
      (driver == Driver::Here ? here : llvm).push_back(f);
    }
  printf("here: %s (software path); llvmpipe: %s; %d rounds, medians; 1024x1024, to glFinish\n",
         here[0].renderer, llvm.empty() ? "not run" : llvm[0].renderer, rounds);
  printf("x limit: time over memset (untextured) or memcpy (textured, pixel rectangles) of the "
         "window's 4 MiB in the same process\n\n");
  printf("%-38s %12s %12s %10s %11s %11s\n", "operation", "Mpix/s here", "Mpix/s llvmp",
         "here/llvmp", "here x lim", "llvmp x lim");
  for (size_t k = 0; k < kOperationCount; ++k) {
    const bool copies = kOperations[k].copies;
    auto limit = [copies](const Figures& f) { return copies ? f.memcpyS : f.memsetS; };
    const double h = medianOf(here, [k](const Figures& f) { return f.opS[k]; });
    const double hl = medianOf(here, limit);
    const double hp = kPixels / h / 1e6;
    if (llvm.empty()) {
      printf("%-38s %12.1f %12s %10s %11.2f %11s\n", kOperations[k].name, hp, "-", "-", h / hl,
             "-");
      continue;
    }
    const double l = medianOf(llvm, [k](const Figures& f) { return f.opS[k]; });
    const double ll = medianOf(llvm, limit);
    printf("%-38s %12.1f %12.1f %10.2f %11.2f %11.2f\n", kOperations[k].name, hp,
           kPixels / l / 1e6, l / h, h / hl, l / ll);
  }
  return 0;
}
