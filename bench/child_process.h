// What the side-by-side benchmarks share: each driver is measured in a child
// process of its own (a process loads one GL driver), and Mesa's llvmpipe is
// reached through EGL's surfaceless platform.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gbm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qmbench {

// Runs measure(&result) in a child process and copies its result back; true
// when the child measured and sent the whole record.
template <typename Result, typename Measure>
bool runInChildProcess(Measure&& measure, Result* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    Result r;
    const bool ok = measure(&r);
    if (ok && write(fds[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(2);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  char* p = reinterpret_cast<char*>(out);
  for (ssize_t n; got < sizeof *out && (n = read(fds[0], p + got, sizeof *out - got)) > 0;)
    got += size_t(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof *out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the calling (child) process: Mesa's loader chooses llvmpipe, and its
// surfaceless EGL display is initialised; EGL_NO_DISPLAY when there is none.
inline EGLDisplay llvmpipeSurfacelessDisplay() {
  unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
  unsetenv("LIBGL_DRIVERS_PATH");
  unsetenv("GBM_DRIVERS_PATH");
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return dpy;
}

// A desktop GL configuration of the surface type, with at least minDepth
// depth bits when minDepth is above 0; for a window, one whose native visual
// is a GBM format, stored in *format. Null when there is none.
inline EGLConfig chooseConfig(EGLDisplay dpy, EGLint surfaceType, uint32_t* format,
                              EGLint minDepth) {
  EGLint attribs[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                      EGL_DEPTH_SIZE,   minDepth,    EGL_NONE};
  if (minDepth <= 0) attribs[4] = EGL_NONE;
  EGLint n = 0;
  if (!eglChooseConfig(dpy, attribs, nullptr, 0, &n) || n <= 0) return nullptr;
  std::vector<EGLConfig> configs{size_t(n)};
  if (!eglChooseConfig(dpy, attribs, configs.data(), n, &n)) return nullptr;
  for (int i = 0; i < n; ++i) {
    if (!format) return configs[size_t(i)];
    EGLint visual = 0;
    eglGetConfigAttrib(dpy, configs[size_t(i)], EGL_NATIVE_VISUAL_ID, &visual);
    if (visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) {
      *format = uint32_t(visual);
      return configs[size_t(i)];
    }
  }
  return nullptr;
}

// The two drivers measured side by side.
enum class Driver { Here, Llvmpipe };
inline const char* driverName(Driver driver) {
  return driver == Driver::Here ? "this module" : "llvmpipe";
}

// The middle value of v (the upper middle one of an even count), 0 when empty.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median of get(f) over the figures f of the rounds.
template <typename Figures, typename Get>
double medianOf(const std::vector<Figures>& v, Get get) {
  std::vector<double> x;
  for (const Figures& f : v) x.push_back(get(f));
  return median(x);
}

}  // namespace qmbench
