// The screen through Mesa's own GBM and EGL loaders.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "drmGetDevice2"));
  struct stat st;
  if (!device || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3))
    return real ? real(fd, flags, device) : -ENODEV;
  // One block, as libdrm makes it, so that drmFreeDevice releases it; the
  // compatible list and its strings are separate allocations, which
  // drmFreeDevice frees one by one.
  struct Block {
    drmDevice device;
    char* nodes[DRM_NODE_MAX];
    drmPlatformBusInfo bus;
    drmPlatformDeviceInfo info;
    char node[16];
  };
  auto* b = static_cast<Block*>(calloc(1, sizeof(Block)));
  auto** compatible = static_cast<char**>(calloc(2, sizeof(char*)));
  char* name = strdup("qm,standin");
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
  b->device.available_nodes = 1 << DRM_NODE_PRIMARY;
  b->device.bustype = DRM_BUS_PLATFORM;
  b->device.businfo.platform = &b->bus;
  b->device.deviceinfo.platform = &b->info;
  *device = &b->device;
  return 0;
}

namespace {

class EglScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::useBuiltDriver();
    qmStandinReset();
    fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (gbm_) gbm_device_destroy(gbm_);
    if (fd_ >= 0) close(fd_);
  }
  int fd_ = -1;
  gbm_device* gbm_ = nullptr;
};

TEST_F(EglScreen, GbmDeviceOnADescriptorThatIsNoDrmDevice) {
  gbm_ = gbm_create_device(fd_);
  ASSERT_NE(gbm_, nullptr);
  EXPECT_STREQ(gbm_device_get_backend_name(gbm_), "drm");
  // The module made its device through the kernel interface.
  EXPECT_EQ(qmStandinCallCount("qmCreateDevice"), 1);
  EXPECT_GE(qmStandinContextCount(), 1);
  gbm_device_destroy(gbm_);
  gbm_ = nullptr;
  EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), 1);
  EXPECT_EQ(qmStandinContextCount(), 0);
}

TEST_F(EglScreen, EglInitializeOnTheGbmDeviceListsConfigs) {
  gbm_ = gbm_create_device(fd_);
  ASSERT_NE(gbm_, nullptr);
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbm_, nullptr);
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  EGLint major = 0, minor = 0;
  ASSERT_TRUE(eglInitialize(dpy, &major, &minor)) << std::hex << eglGetError();
  EXPECT_GE(major * 10 + minor, 14);
  const std::string apis = eglQueryString(dpy, EGL_CLIENT_APIS);
  EXPECT_NE(apis.find("OpenGL_ES"), std::string::npos) << apis;

  EGLint count = 0;
  ASSERT_TRUE(eglGetConfigs(dpy, nullptr, 0, &count));
  ASSERT_GT(count, 0);
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  ASSERT_TRUE(eglGetConfigs(dpy, configs.data(), count, &count));
  bool rgba8888WithDepthStencil = false, rgb565 = false;
  for (EGLConfig c : configs) {
    EGLint r, g, b, a, d, s;
    eglGetConfigAttrib(dpy, c, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(dpy, c, EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(dpy, c, EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(dpy, c, EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(dpy, c, EGL_DEPTH_SIZE, &d);
    eglGetConfigAttrib(dpy, c, EGL_STENCIL_SIZE, &s);
    if (r == 8 && g == 8 && b == 8 && a == 8 && d == 24 && s == 8) rgba8888WithDepthStencil = true;
    if (r == 5 && g == 6 && b == 5) rgb565 = true;
  }
  EXPECT_TRUE(rgba8888WithDepthStencil);
  EXPECT_TRUE(rgb565);
  EXPECT_TRUE(eglTerminate(dpy));
}

}  // namespace
