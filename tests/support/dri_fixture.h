// Loads the built module the way a DRI loader does and finds its records.
#pragma once

#include <cstring>
#include <string>

#include <GL/internal/dri_interface.h>

namespace qmtest {

class DriModule {
 public:
  DriModule();
  ~DriModule();
  DriModule(const DriModule&) = delete;
  DriModule& operator=(const DriModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  void* symbol(const char* name) const;

  // The list returned by __driDriverGetExtensions_qm.
  const __DRIextension** extensions() const { return extensions_; }
  // The first record of the driver list with this name, or null.
  const __DRIextension* find(const char* name) const;
  template <typename T>
  const T* find(const char* name) const {
    return reinterpret_cast<const T*>(find(name));
  }

 private:
  void* handle_ = nullptr;
  const __DRIextension** extensions_ = nullptr;
  std::string error_;
};

// The folder of the module the tests open: QM_TEST_DRIVER_DIR when set (the
// test command points the sanitizer-built tests' loader runs at the plain
// module there), else this build's own.
const char* builtDriverDir();

// Points Mesa's loader at the built module (MESA_LOADER_DRIVER_OVERRIDE=qm,
// LIBGL_DRIVERS_PATH at the build's driver folder) and nowhere else.
void useBuiltDriver();

// Runs fn with standard error redirected and returns what it wrote there.
template <typename Fn>
std::string captureStderr(Fn&& fn);

std::string readCapturedStderr(int savedFd, int tmpFd);
int beginCaptureStderr(int* tmpFd);

template <typename Fn>
std::string captureStderr(Fn&& fn) {
  int tmpFd = -1;
  int saved = beginCaptureStderr(&tmpFd);
  fn();
  return readCapturedStderr(saved, tmpFd);
}

}  // namespace qmtest
