// A compatibility context current on a GBM window of the display whose EGL
// configuration has the native visual, depth and stencil bits asked for and
// no samples; everything is released at destruction. current() is false
// when no configuration matches or any step fails.
#pragma once

#include <cstdint>
#include <vector>

#include "egl_support.h"

namespace swtest {

// Walks through EGL and GBM setup in the constructor, and returns at the first step that fails,
// leaving later members at their null defaults. The destructor relies on those defaults to release
// just what was created, so a half-built object can be destroyed. Callers must check current()
// before making GL calls.
class VisualWindow {
 public:
  VisualWindow(uint32_t visual, uint32_t size, EGLint depth, EGLint stencil) {
    qmtest::EglDisplay& d = qmtest::eglDisplay();
    dpy_ = d.dpy;
    // eglCreateContext creates a context for the API bound here, and EGL's default is OpenGL ES,
    // so this must come before the context is made.
    if (dpy_ == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(dpy_, attribs, nullptr, 0, &n) || n <= 0) return;
    std::vector<EGLConfig> configs(static_cast<size_t>(n));
    eglChooseConfig(dpy_, attribs, configs.data(), n, &n);
    EGLConfig config = nullptr;
    // eglChooseConfig treats depth and stencil sizes as minimums and ignores the native visual, so
    // exact values are compared by hand; the first match wins.
    for (EGLConfig c : configs) {
      EGLint v = 0, z = 0, s = 0, samples = 0;
      eglGetConfigAttrib(dpy_, c, EGL_NATIVE_VISUAL_ID, &v);
      eglGetConfigAttrib(dpy_, c, EGL_DEPTH_SIZE, &z);
      eglGetConfigAttrib(dpy_, c, EGL_STENCIL_SIZE, &s);
      eglGetConfigAttrib(dpy_, c, EGL_SAMPLES, &samples);
      if (uint32_t(v) == visual && z == depth && s == stencil && samples == 0) {
        config = c;
        break;
      }
    }
    if (!config) return;
    gbm_ = gbm_surface_create(d.gbm, size, size, visual,
                              GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
    if (!gbm_) return;
    surface_ = eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(gbm_),
                                      nullptr);
    context_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, qmtest::kEglCompat);
    current_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
               eglMakeCurrent(dpy_, surface_, surface_, context_);
  }
  ~VisualWindow() {
    if (dpy_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // A context or surface that is still current is only marked for deletion, hence the unbinding
    // first. The EGL surface goes before the GBM surface it was created on.
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(dpy_, surface_);
    if (gbm_) gbm_surface_destroy(gbm_);
  }
  VisualWindow(const VisualWindow&) = delete;
  VisualWindow& operator=(const VisualWindow&) = delete;
  bool current() const { return current_; }

 private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  gbm_surface* gbm_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

}  // namespace swtest
