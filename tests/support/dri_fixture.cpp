/*
 * Opens the driver module under test with dlopen, keeps the extension list its entry point
 * returns, and looks records up in that list by name. The environment setup sends Mesa's loader to
 * the same folder, so both ways of loading reach one module. The standard error capture is a pair
 * of calls: the descriptors from the first must go to the second, which restores the stream.
 */
#include "dri_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qmtest {

const char* builtDriverDir() {
  const char* dir = getenv("QM_TEST_DRIVER_DIR");
  return dir && *dir ? dir : QM_DRI_DIR;
}

DriModule::DriModule() {
  const std::string path = std::string(builtDriverDir()) + "/qm_dri.so";
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return;
  }
  using GetExt = const __DRIextension** (*)();
  auto get = reinterpret_cast<GetExt>(dlsym(handle_, "__driDriverGetExtensions_qm"));
  if (get) extensions_ = get();
}

DriModule::~DriModule() {
  if (handle_) dlclose(handle_);
}

void* DriModule::symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

const __DRIextension* DriModule::find(const char* name) const {
  if (!extensions_) return nullptr;
  for (const __DRIextension** e = extensions_; *e; ++e)
    if (!strcmp((*e)->name, name)) return *e;
  return nullptr;
}

void useBuiltDriver() {
  setenv("MESA_LOADER_DRIVER_OVERRIDE", "qm", 1);
  setenv("LIBGL_DRIVERS_PATH", builtDriverDir(), 1);
  setenv("GBM_DRIVERS_PATH", builtDriverDir(), 1);
}

int beginCaptureStderr(int* tmpFd) {
  // Text buffered earlier must go to the old stream, not into the capture.
  fflush(stderr);
  char path[] = "/tmp/qmtest-stderr-XXXXXX";
  *tmpFd = mkstemp(path);
  if (*tmpFd < 0) return -1;
  // The file lives on without a name until its descriptors are closed.
  unlink(path);
  int saved = dup(STDERR_FILENO);
  dup2(*tmpFd, STDERR_FILENO);
  return saved;
}

std::string readCapturedStderr(int savedFd, int tmpFd) {
  fflush(stderr);
  std::string out;
  if (savedFd >= 0) {
    dup2(savedFd, STDERR_FILENO);
    close(savedFd);
  }
  if (tmpFd >= 0) {
    // The duplicate shared this file offset, which now stands at the end of the text.
    lseek(tmpFd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(tmpFd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(tmpFd);
  }
  return out;
}

}  // namespace qmtest
