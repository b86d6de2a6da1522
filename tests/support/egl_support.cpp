// Mesa's EGL on a GBM device for every test program: the drmGetDevice2
// answer for /dev/null and the display of the running test with contexts of
// each API kind.
#include "egl_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control.h"
#include "dri_fixture.h"

// Mesa's EGL asks libdrm which device a GBM descriptor belongs to and gives
// up on a descriptor that is no DRM node. This machine has no DRM device, so
// the test program answers for /dev/null with a platform device of its own;
// every other descriptor gets libdrm's answer. Defined in the program, the
// function takes the place of libdrm's for every library of the process.
extern "C" __attribute__((visibility("default"))) int drmGetDevice2(int fd, uint32_t flags, drmDevicePtr* device) {
  using Fn = int (*)(int, uint32_t, drmDevicePtr*);
  // RTLD_NEXT searches the libraries after this program, so the lookup finds libdrm's function and
  // not this one again.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "drmGetDevice2"));
  struct stat st;
  // Character device 1:3 is /dev/null on Linux. The check goes by device number, so the path under
  // which the descriptor was opened doesn't matter.
  if (!device || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3))
    return real ? real(fd, flags, device) : -ENODEV;
  // One block, as libdrm makes it, so that drmFreeDevice releases it; the
  // compatible list and its strings are separate allocations, which
  // drmFreeDevice frees one by one.
  struct Block {
    // This has to stay the first member: the caller gets its address, and freeing that address
    // must free the whole block.
    drmDevice device;
    char* nodes[DRM_NODE_MAX];
    drmPlatformBusInfo bus;
    drmPlatformDeviceInfo info;
    char node[16];
  };
  auto* b = static_cast<Block*>(calloc(1, sizeof(Block)));
  // Two entries for one string: the second stays null and ends the list.
  auto** compatible = static_cast<char**>(calloc(2, sizeof(char*)));
  char* name = strdup("qm,standin");
  // free accepts null, so one path cleans up whichever of the three allocations succeeded.
  if (!b || !compatible || !name) {
    free(b);
    free(compatible);
    free(name);
    return -ENOMEM;
  }
  strcpy(b->node, "/dev/null");
  strcpy(b->bus.fullname, "/qm-standin");
  b->nodes[DRM_NODE_PRIMARY] = b->node;
  compatible[0] = name;
  b->info.compatible = compatible;
  b->device.nodes = b->nodes;
  // A bit mask by node type. Only the primary node's bit is set, matching the one entry filled in
  // nodes.
  b->device.available_nodes = 1 << DRM_NODE_PRIMARY;
  b->device.bustype = DRM_BUS_PLATFORM;
  b->device.businfo.platform = &b->bus;
  b->device.deviceinfo.platform = &b->info;
  *device = &b->device;
  return 0;
}

namespace qmtest {

namespace {

EglDisplay gDisplay;
bool gDisplayOpen = false;

// Closes the process's display after every test, so that no test finds the
// display, contexts or surfaces of an earlier one, and a stand-in reset in a
// later test never pulls objects from under a live display.
class CloseDisplayAfterEachTest : public ::testing::EmptyTestEventListener {
  // This event comes after the fixture's TearDown, so an EglTest has destroyed its contexts while
  // the display was still open.
  void OnTestEnd(const ::testing::TestInfo&) override { closeEglDisplay(); }
};

// The initializer runs before main, which registers the listener without any call from the test
// programs. The listener list takes ownership of the object.
const bool gCloseRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CloseDisplayAfterEachTest);
  return true;
}();

}  // namespace

// Opens the display on first use and returns the same one until closeEglDisplay. The flag is set
// before the work, so a failed opening is not tried again within the test; callers look at the
// fields, such as dpy, to see how far it got.
EglDisplay& eglDisplay() {
  if (gDisplayOpen) return gDisplay;
  gDisplayOpen = true;
  EglDisplay& e = gDisplay;
  // The environment must be set before the GBM device is created, since that is when the driver is
  // searched for and loaded.
  useBuiltDriver();
  qmStandinReset();
  e.fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (e.fd >= 0) e.gbm = gbm_create_device(e.fd);
  if (e.gbm) e.dpy = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, e.gbm, nullptr);
  if (e.dpy != EGL_NO_DISPLAY && !eglInitialize(e.dpy, nullptr, nullptr)) e.dpy = EGL_NO_DISPLAY;
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this finds the
  // copy that Mesa uses and doesn't bring in another. dlclose then drops just the reference taken
  // here. If the library isn't there, getContext stays null.
  if (void* glapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD)) {
    e.getContext = reinterpret_cast<void* (*)()>(dlsym(glapi, "_glapi_get_context"));
    dlclose(glapi);
  }
  return e;
}

// Takes things down in the reverse order of their making: the EGL display goes before the GBM
// surfaces and device it draws on, and the descriptor goes last. Calling it with no display open
// does nothing, so a test may close the display itself.
void closeEglDisplay() {
  if (!gDisplayOpen) return;
  EglDisplay& e = gDisplay;
  if (e.dpy != EGL_NO_DISPLAY) {
    eglMakeCurrent(e.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(e.dpy);
  }
  eglReleaseThread();
  for (gbm_surface* w : e.windows) gbm_surface_destroy(w);
  if (e.gbm) gbm_device_destroy(e.gbm);
  if (e.fd >= 0) close(e.fd);
  // Clearing the fields and the flag lets the next eglDisplay call start from nothing.
  e = EglDisplay{};
  gDisplayOpen = false;
}

const EGLint kEglCompat[] = {EGL_NONE};
const EGLint kEglCore32[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
const EGLint kEglES1[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
const EGLint kEglES2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
const EGLint kEglES3[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};

// Returns the first match, or null if the display offers none.
EGLConfig eglConfigFor(EGLint renderable) {
  const EGLint attribs[] = {EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
  EGLConfig c = nullptr;
  EGLint n = 0;
  if (!eglChooseConfig(eglDisplay().dpy, attribs, &c, 1, &n) || n < 1) return nullptr;
  return c;
}

// The display's list owns the surface and closeEglDisplay destroys it, so the caller must not.
gbm_surface* eglNewWindow(uint32_t width, uint32_t height, uint32_t format) {
  EglDisplay& d = eglDisplay();
  gbm_surface* w = d.gbm ? gbm_surface_create(d.gbm, width, height, format,
                                              GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT)
                         : nullptr;
  if (w) d.windows.push_back(w);
  return w;
}

namespace {

struct ApiKind {
  EGLenum api;
  EGLint renderable;
  const EGLint* attribs;
};
// The table is indexed by the enumerator's number, so its rows must stand in the order of EglApi,
// and a new kind needs its row at the matching place.
const ApiKind& apiKind(EglApi api) {
  static const ApiKind kinds[] = {
      {EGL_OPENGL_API, EGL_OPENGL_BIT, kEglCompat},
      {EGL_OPENGL_API, EGL_OPENGL_BIT, kEglCore32},
      {EGL_OPENGL_ES_API, EGL_OPENGL_ES_BIT, kEglES1},
      {EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, kEglES2},
      {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT_KHR, kEglES3},
  };
  return kinds[static_cast<int>(api)];
}

}  // namespace

EGLContext eglCreate(EglApi api, EGLContext share) {
  const ApiKind& k = apiKind(api);
  EglDisplay& d = eglDisplay();
  // eglCreateContext makes a context of the API bound to the thread, so the binding has to come
  // first. It stays changed after the return.
  if (d.dpy == EGL_NO_DISPLAY || !eglBindAPI(k.api)) return EGL_NO_CONTEXT;
  EGLConfig config = eglConfigFor(k.renderable);
  if (!config) return EGL_NO_CONTEXT;
  return eglCreateContext(d.dpy, config, share, k.attribs);
}

GLContext* eglCurrentGLContext() {
  EglDisplay& d = eglDisplay();
  // Null both when no context is current and when the lookup function was not found.
  return d.getContext ? static_cast<GLContext*>(d.getContext()) : nullptr;
}

// A failed assertion leaves only this function. A derived SetUp has to check HasFatalFailure
// before it goes on.
void EglTest::SetUp() {
  EglDisplay& d = eglDisplay();
  dpy_ = d.dpy;
  ASSERT_NE(dpy_, EGL_NO_DISPLAY) << "no EGL display on the GBM device";
  ASSERT_NE(d.getContext, nullptr);
}

void EglTest::TearDown() {
  if (dpy_ == EGL_NO_DISPLAY) return;
  // A context that is still current would outlive eglDestroyContext until it is released, so it is
  // released first.
  eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  for (EGLContext c : made_) eglDestroyContext(dpy_, c);
  made_.clear();
}

GLContext* EglTest::makeCurrent(EglApi api) {
  // The screen offers ES 3 on no configuration: that context takes none.
  EGLContext c = EGL_NO_CONTEXT;
  if (api != EglApi::ES3)
    c = eglCreate(api);
  else if (eglBindAPI(EGL_OPENGL_ES_API))
    c = eglCreateContext(dpy_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kEglES3);
  if (c == EGL_NO_CONTEXT) return nullptr;
  // Recorded before it is made current, so that TearDown destroys it even if the next call fails.
  made_.push_back(c);
  if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) return nullptr;
  return eglCurrentGLContext();
}

// Returns the first window configuration whose visual is one of two 32-bit formats. The format is
// written only on success, and the window must then be created with it.
EGLConfig eglWindowConfig(EGLDisplay dpy, uint32_t* format) {
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_NONE};
  EGLint n = 0;
  // The first call asks only for the count, which sizes the array for the second.
  if (!eglChooseConfig(dpy, attribs, nullptr, 0, &n) || n <= 0) return nullptr;
  std::vector<EGLConfig> configs{size_t(n)};
  eglChooseConfig(dpy, attribs, configs.data(), n, &n);
  for (EGLConfig c : configs) {
    EGLint visual = 0;
    eglGetConfigAttrib(dpy, c, EGL_NATIVE_VISUAL_ID, &visual);
    if (visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) {
      *format = uint32_t(visual);
      return c;
    }
  }
  return nullptr;
}

// Every early return leaves current_ as it was, and the destructor releases whatever had been made
// by then.
EglWindow::EglWindow(uint32_t size, EGLint depth, EGLint samples, EglApi api) {
  EglDisplay& d = eglDisplay();
  dpy_ = d.dpy;
  const ApiKind& kind = apiKind(api);
  if (dpy_ == EGL_NO_DISPLAY || !eglBindAPI(kind.api)) return;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                            kind.renderable, EGL_NONE};
  EGLint n = 0;
  if (!eglChooseConfig(dpy_, attribs, nullptr, 0, &n) || n <= 0) return;
  std::vector<EGLConfig> configs(n);
  eglChooseConfig(dpy_, attribs, configs.data(), n, &n);
  EGLConfig config = nullptr;
  EGLint format = 0;
  for (EGLConfig c : configs) {
    EGLint visual = 0, configDepth = 0, configSamples = 0;
    eglGetConfigAttrib(dpy_, c, EGL_NATIVE_VISUAL_ID, &visual);
    eglGetConfigAttrib(dpy_, c, EGL_DEPTH_SIZE, &configDepth);
    eglGetConfigAttrib(dpy_, c, EGL_SAMPLES, &configSamples);
    // Depth and samples are compared here for equality, because eglChooseConfig treats them as
    // minimums: asked for depth 0, it could also return a configuration with 24 bits.
    if ((visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) &&
        configDepth == depth && configSamples == samples) {
      config = c;
      format = visual;
      break;
    }
  }
  if (!config) return;
  // Not taken from eglNewWindow, whose surfaces belong to the display: this one belongs to the
  // object and would otherwise be destroyed twice.
  gbm_ = gbm_surface_create(d.gbm, size, size, uint32_t(format),
                            GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
  if (!gbm_) return;
  surface_ = eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(gbm_),
                                    nullptr);
  context_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, kind.attribs);
  current_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
             eglMakeCurrent(dpy_, surface_, surface_, context_);
}

// The EGL surface goes before the GBM surface under it. The object must go before closeEglDisplay,
// which destroys the GBM device.
EglWindow::~EglWindow() {
  if (dpy_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(dpy_, surface_);
  if (gbm_) gbm_surface_destroy(gbm_);
}

// The surface and context are not handed back. They last until closeEglDisplay ends the display,
// and so does whatever was made before a failure.
bool eglMakeWindowCurrent(uint32_t size) {
  EglDisplay& d = eglDisplay();
  if (d.dpy == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
  uint32_t format = 0;
  EGLConfig config = eglWindowConfig(d.dpy, &format);
  if (!config) return false;
  gbm_surface* window = eglNewWindow(size, size, format);
  if (!window) return false;
  EGLSurface surface =
      eglCreateWindowSurface(d.dpy, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
  EGLContext ctx = eglCreateContext(d.dpy, config, EGL_NO_CONTEXT, kEglCompat);
  return surface != EGL_NO_SURFACE && ctx != EGL_NO_CONTEXT &&
         eglMakeCurrent(d.dpy, surface, surface, ctx);
}

}  // namespace qmtest
