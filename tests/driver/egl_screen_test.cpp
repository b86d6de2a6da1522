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

// drmGetDevice2 answers for /dev/null from the test support (egl_support.cpp).

namespace {

// Brings up a GBM device, and on top of it an EGL display, over a /dev/null descriptor and checks
// what the driver reports. SetUp resets the qmStandin state before a test creates its device, so
// the counts speak for that device alone. Tests put the device in gbm_, and TearDown destroys it
// before closing the descriptor it was made on.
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
  // Cleared so that TearDown does not destroy the device a second time.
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
  // Folds the version into one number: 1.4 gives 14 and 1.5 gives 15, so 1.4 is the lowest
  // accepted.
  EXPECT_GE(major * 10 + minor, 14);
  const std::string apis = eglQueryString(dpy, EGL_CLIENT_APIS);
  EXPECT_NE(apis.find("OpenGL_ES"), std::string::npos) << apis;

  EGLint count = 0;
  // Without an array the call just reports the count, which sizes the vector for the second call.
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
  // The display is built on gbm_, so it is terminated here, before TearDown destroys the device.
  EXPECT_TRUE(eglTerminate(dpy));
}

}  // namespace
