// A private environment for screen and device tests: the stand-in reset, the
// option file, "/etc/issue" and the command line replaced by files of the
// test, and an open descriptor that is not a DRM device.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "control.h"
#include "driver/context.h"
#include "driver/device.h"
#include "driver/imports.h"
#include "driver/screen.h"
#include "platform/options.h"

namespace qmscreen {

class TempFile {
 public:
  explicit TempFile(const std::string& contents = "") {
    char name[] = "/tmp/qm-screen-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (!contents.empty() && write(fd, contents.data(), contents.size()) < 0) path_.clear();
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void rewrite(const std::string& contents) {
    FILE* f = fopen(path_.c_str(), "wb");
    if (!f) return;
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Adapter information with the fields the driver reads.
inline AdapterInfoBlock adapterInfo(uint8_t family, uint32_t videoMemory) {
  AdapterInfoBlock b = {};
  b.family = family;
  b.videoMemorySize = videoMemory;
  return b;
}

class ScreenEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    qmStandinReset();
    osSetRegOptionPathOverride(options_.path());
    issue_.rewrite("Debian GNU/Linux 12 \\n \\l\n");
    __driSetIssuePathForTest(issue_.path());
    setCommandLine(std::string("/usr/bin/qmtest\0--flag\0", 23));
    fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    __driSetIssuePathForTest(nullptr);
    __driSetCmdlinePathForTest(nullptr);
    osSetRegOptionPathOverride(nullptr);
    qmStandinReset();
  }

  void setOptions(const std::string& text) { options_.rewrite(text); }
  void setIssue(const std::string& text) { issue_.rewrite(text); }
  void setCommandLine(const std::string& text) {
    cmdline_.rewrite(text);
    __driSetCmdlinePathForTest(cmdline_.path());
  }
  void setAdapter(uint8_t family, uint32_t videoMemory) {
    AdapterInfoBlock b = adapterInfo(family, videoMemory);
    qmStandinSetAdapterInfo(&b, sizeof b);
  }

  // A screen through the common layer, as the loader makes it.
  DriScreen* createScreen(const DriConfig*** configs) {
    return __driCommonCreateScreen(0, fd_, nullptr, __driDriverExtensions, configs, nullptr);
  }
  static void destroyScreen(DriScreen* screen, const DriConfig** configs) {
    __driFreeConfigs(const_cast<DriConfig**>(configs));
    if (screen) __driCoreDestroyScreen(screen);
  }

  int fd_ = -1;
  TempFile options_;
  TempFile issue_;
  TempFile cmdline_;
};

// A device of the stand-in made through the screen's thread table, whose
// tear-down checks that every buffer object made since set-up is gone.
class DeviceEnv : public ScreenEnv {
 protected:
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
    setAdapter(2, 256u << 20);
    ASSERT_EQ(__glQ7CreateDevice(&table_), 1u);
    ASSERT_NE(table_.device, nullptr);
    objects_ = qmStandinObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(settledObjects(), objects_);
    __glQ7DestroyDevice(&table_.device);
    ScreenEnv::TearDown();
  }

  // The buffer objects left once the screen's commands are submitted: a
  // command not yet submitted (a new surface's metadata fill) keeps what it
  // uses until then.
  int settledObjects() {
    AdapterRecord* ad = table_.device ? table_.device->adapter : nullptr;
    if (ad && ad->screenManager) cmFlush(ad->screenManager, 0);
    return qmStandinObjectCount();
  }

  ScreenThreadTable table_;
  int objects_ = 0;
};

}  // namespace qmscreen
