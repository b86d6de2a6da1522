// Mesa's own GBM loader opens the module and keeps the screen it makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gbm.h>
#include <unistd.h>

#include <cstdlib>

#include "dri_fixture.h"

namespace {

TEST(GbmLoader, OpensTheModuleAndKeepsItsScreen) {
  qmtest::useBuiltDriver();
  setenv("LIBGL_DEBUG", "verbose", 1);
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  gbm_device* dev = nullptr;
  std::string log = qmtest::captureStderr([&] { dev = gbm_create_device(fd); });
  unsetenv("LIBGL_DEBUG");
  EXPECT_NE(dev, nullptr) << log;
  if (dev) gbm_device_destroy(dev);
  // The loader opened the module, bound its records and never fell back.
  EXPECT_EQ(log.find("failed to open qm"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed to load driver: qm"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed to bind extensions"), std::string::npos) << log;
  EXPECT_EQ(log.find("swrast"), std::string::npos) << log;
  close(fd);
}

}  // namespace
