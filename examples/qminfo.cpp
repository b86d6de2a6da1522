// Opens the driver through Mesa's GBM and EGL loaders, then opens the module
// the way a DRI loader does and prints the API versions and configurations
// its screen offers.
//   MESA_LOADER_DRIVER_OVERRIDE=qm LIBGL_DRIVERS_PATH=<build>/dri qminfo [device]
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/internal/dri_interface.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gbm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Walks a null-terminated list and compares names by text, as the strings may come from different
// modules. The cast relies on a DRI extension record starting with its __DRIextension base. A null
// list gives null, so callers can pass a failed lookup straight in.
template <typename T>
const T* findExtension(const __DRIextension* const* list, const char* name) {
  for (; list && *list; ++list)
    if (strcmp((*list)->name, name) == 0) return reinterpret_cast<const T*>(*list);
  return nullptr;
}

// The GBM device and an EGL display on it, both through Mesa's loader.
void showLoaderPath(int fd) {
  // The device borrows the descriptor; main keeps it open for showScreen and closes it at the end.
  gbm_device* gbm = gbm_create_device(fd);
  if (!gbm) {
    printf("GBM: the loader refused the screen\n");
    return;
  }
  printf("GBM: device created, backend %s\n", gbm_device_get_backend_name(gbm));
  // The entry belongs to an EGL extension and is looked up at run time. If it is absent, dpy
  // becomes EGL_NO_DISPLAY and the failure branch below reports it.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay dpy = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbm, nullptr)
                                      : EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (dpy != EGL_NO_DISPLAY && eglInitialize(dpy, &major, &minor)) {
    EGLint count = 0;
    // With a null array eglGetConfigs just reports how many configurations exist.
    eglGetConfigs(dpy, nullptr, 0, &count);
    printf("EGL %d.%d on GBM: %d configurations, client APIs \"%s\"\n", major, minor, count,
           eglQueryString(dpy, EGL_CLIENT_APIS));
    eglTerminate(dpy);
  } else {
    // Mesa's EGL asks libdrm for the DRM device behind the descriptor, so it
    // needs a DRM device node where GBM takes any descriptor.
    printf("EGL on GBM: not initialised (error 0x%x; Mesa's EGL needs a DRM device node)\n",
           eglGetError());
  }
  // The display was made on this device, so the device goes after eglTerminate.
  gbm_device_destroy(gbm);
}

unsigned attrib(const __DRIcoreExtension* core, const __DRIconfig* c, unsigned name) {
  // Starts at zero, so an attribute the driver does not answer prints as 0.
  unsigned v = 0;
  core->getConfigAttrib(c, name, &v);
  return v;
}

// The screen as a DRI loader sees it: renderer, API versions, configurations.
int showScreen(int fd) {
  // The variable is used as one directory: "/tmp/dri" gives "/tmp/dri/qm_dri.so", and an unset one
  // gives "./qm_dri.so".
  const char* dir = getenv("LIBGL_DRIVERS_PATH");
  std::string path = std::string(dir ? dir : ".") + "/qm_dri.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    printf("%s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  using GetExtensions = const __DRIextension** (*)();
  auto get = reinterpret_cast<GetExtensions>(dlsym(module, "__driDriverGetExtensions_qm"));
  // A missing entry point leaves ext null; both searches then return null and the message below
  // covers that case too.
  const __DRIextension** ext = get ? get() : nullptr;
  auto* core = findExtension<__DRIcoreExtension>(ext, __DRI_CORE);
  auto* image = findExtension<__DRIimageDriverExtension>(ext, __DRI_IMAGE_DRIVER);
  if (!core || !image) {
    printf("%s: no DRI_Core or DRI_IMAGE_DRIVER record\n", path.c_str());
    dlclose(module);
    return 1;
  }
  const __DRIconfig** configs = nullptr;
  // The loader side offers no extensions, but the list still needs its terminator.
  const __DRIextension* none[] = {nullptr};
  __DRIscreen* screen = image->createNewScreen2(0, fd, none, ext, &configs, nullptr);
  if (!screen) {
    printf("screen: refused\n");
    dlclose(module);
    return 1;
  }
  // The renderer query is looked up in the screen's own list, not in the driver list used above.
  auto* query = findExtension<__DRI2rendererQueryExtension>(core->getExtensions(screen),
                                                            __DRI2_RENDERER_QUERY);
  if (query) {
    // The placeholders are printed if a query leaves its string unset.
    const char* vendor = "?";
    const char* renderer = "?";
    query->queryString(screen, __DRI2_RENDERER_VENDOR_ID, &vendor);
    query->queryString(screen, __DRI2_RENDERER_DEVICE_ID, &renderer);
    unsigned v[3] = {};
    query->queryInteger(screen, __DRI2_RENDERER_VERSION, v);
    printf("renderer: %s (%s), driver %u.%02u.%u\n", renderer, vendor, v[0], v[1], v[2]);
    static const struct {
      int parameter;
      const char* name;
    } kApis[] = {
        {__DRI2_RENDERER_OPENGL_CORE_PROFILE_VERSION, "OpenGL core profile"},
        {__DRI2_RENDERER_OPENGL_COMPATIBILITY_PROFILE_VERSION, "OpenGL compatibility profile"},
        {__DRI2_RENDERER_OPENGL_ES_PROFILE_VERSION, "OpenGL ES 1"},
        {__DRI2_RENDERER_OPENGL_ES2_PROFILE_VERSION, "OpenGL ES 2"},
    };
    printf("API versions:\n");
    for (const auto& api : kApis) {
      unsigned mv[2] = {};
      // Zero means success; an API whose query fails is left out of the table.
      if (query->queryInteger(screen, api.parameter, mv) == 0)
        printf("  %-30s %u.%u\n", api.name, mv[0], mv[1]);
    }
  }
  int n = 0;
  while (configs && configs[n]) ++n;
  printf("%d configurations:\n", n);
  printf("   #  R G B A  depth stencil  double  samples  accum\n");
  for (int i = 0; i < n; ++i) {
    const __DRIconfig* c = configs[i];
    // The accum column adds the four channel sizes, so 16 bits per channel prints as 64.
    printf("  %2d  %u %u %u %u  %5u %7u  %6s  %7u  %5u\n", i,
           attrib(core, c, __DRI_ATTRIB_RED_SIZE), attrib(core, c, __DRI_ATTRIB_GREEN_SIZE),
           attrib(core, c, __DRI_ATTRIB_BLUE_SIZE), attrib(core, c, __DRI_ATTRIB_ALPHA_SIZE),
           attrib(core, c, __DRI_ATTRIB_DEPTH_SIZE), attrib(core, c, __DRI_ATTRIB_STENCIL_SIZE),
           attrib(core, c, __DRI_ATTRIB_DOUBLE_BUFFER) ? "yes" : "no",
           attrib(core, c, __DRI_ATTRIB_SAMPLES),
           attrib(core, c, __DRI_ATTRIB_ACCUM_RED_SIZE) + attrib(core, c, __DRI_ATTRIB_ACCUM_GREEN_SIZE) +
               attrib(core, c, __DRI_ATTRIB_ACCUM_BLUE_SIZE) +
               attrib(core, c, __DRI_ATTRIB_ACCUM_ALPHA_SIZE));
  }
  // The caller owns the configurations: first the records, then the array that points at them.
  for (int i = 0; i < n; ++i) free(const_cast<__DRIconfig*>(configs[i]));
  free(configs);
  // The destroy code lives in the module, so it runs before dlclose.
  core->destroyScreen(screen);
  dlclose(module);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/dev/null";
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  const char* drv = getenv("MESA_LOADER_DRIVER_OVERRIDE");
  const char* dir = getenv("LIBGL_DRIVERS_PATH");
  printf("driver override: %s\n", drv ? drv : "(none)");
  printf("driver path:     %s\n", dir ? dir : "(default)");
  showLoaderPath(fd);
  // The exit status comes from this step alone; a refusal in showLoaderPath is printed but does
  // not change it.
  int status = showScreen(fd);
  close(fd);
  return status;
}
