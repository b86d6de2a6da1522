// Contexts through Mesa's own EGL on a GBM device opened on /dev/null, for
// tests of GL commands through the real loader and dispatch. Every test
// program links this support, so its drmGetDevice2 answer is in each.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <vector>

struct GLContext;

namespace qmtest {

// The GBM device and EGL display of the running test: made (on a fresh
// stand-in) at the first use in a test and closed when the test ends.
struct EglDisplay {
  int fd = -1;
  gbm_device* gbm = nullptr;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  void* (*getContext)() = nullptr;  // libglapi's _glapi_get_context
  std::vector<gbm_surface*> windows;  // made by eglNewWindow
};
EglDisplay& eglDisplay();
// Releases the calling thread's context and terminates and frees the
// display and its GBM device; the next eglDisplay() makes new ones. Runs
// after every test.
void closeEglDisplay();

// The API kinds a test asks for: compatibility desktop, core 3.2, ES 1, ES 2, ES 3.
enum class EglApi { Compat, Core32, ES1, ES2, ES3 };

extern const EGLint kEglCompat[], kEglCore32[], kEglES1[], kEglES2[], kEglES3[];

EGLConfig eglConfigFor(EGLint renderable);
// A desktop window configuration of an XRGB8888 or ARGB8888 GBM format, or
// null; its format goes to *format.
EGLConfig eglWindowConfig(EGLDisplay dpy, uint32_t* format);
// A GBM window of the size and format on the display's device for rendering
// and scan-out, or null; it is destroyed with the display when the test ends.
gbm_surface* eglNewWindow(uint32_t width, uint32_t height, uint32_t format);
EGLContext eglCreate(EglApi api, EGLContext share = EGL_NO_CONTEXT);
// The driver's context the calling thread has current, or null.
GLContext* eglCurrentGLContext();
// Makes a new compatibility context current on a new GBM window surface of
// size by size pixels (an XRGB8888 or ARGB8888 window configuration), as an
// application does; false when any step fails. Both stay until the test
// ends.
bool eglMakeWindowCurrent(uint32_t size);

// A context of the kind asked for (compatibility unless said) current on a
// new size x size GBM window whose configuration has the depth bits and
// samples asked for (an XRGB8888 or ARGB8888 visual); everything is
// released at destruction.
class EglWindow {
 public:
  EglWindow(uint32_t size, EGLint depth, EGLint samples, EglApi api = EglApi::Compat);
  ~EglWindow();
  EglWindow(const EglWindow&) = delete;
  EglWindow& operator=(const EglWindow&) = delete;
  bool current() const { return current_; }

 private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  gbm_surface* gbm_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

// A test that makes contexts current without surfaces; every context it made
// is released and destroyed at tear-down.
class EglTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a context of the kind and makes it current without surfaces
  // (an ES 3 context without a configuration); its GLContext, or null.
  GLContext* makeCurrent(EglApi api);

  template <typename Fn>
  static Fn proc(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }

  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  std::vector<EGLContext> made_;
};

}  // namespace qmtest
