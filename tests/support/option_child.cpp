/*
 * Runs one gtest test of the current program in a forked child that executes /proc/self/exe again
 * with a filter, then reduces the wait status to one int. One launcher first hides /etc/X11 under
 * a private tmpfs holding the caller's option text; the other only sets an environment variable.
 */
#include "option_child.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qmtest {

const char* const kGpuLessOptions =
    "Q7GDW_DCompression,REG_DWORD,0\n"
    "Q7GDW_DAutoClear,REG_DWORD,0\n"
    "Q7GDW_SAutoClear,REG_DWORD,0\n"
    "Q7GDW_SCompression,REG_DWORD,0\n"
    "Q7GDW_UseCPUClearViews,REG_DWORD,1\n"
    "Q7GDW_UseCPUBlt,REG_DWORD,1\n";

int runChildWithOptions(const char* name, const char* options, const char* childVariable) {
  char self[4096] = {};
  // readlink adds no terminator, so the zeroed buffer and the size less one supply it.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  const std::string filter = std::string("--gtest_filter=") + name;
  // Flushing before the fork keeps output already buffered here ahead of the child's.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct stat st;
    // The private remount must precede the tmpfs, or a shared root would pass that mount on to the
    // parent's namespace.
    if (stat("/etc/X11", &st) != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/etc/X11", "tmpfs", 0, nullptr) != 0)
      _exit(kChildNoNamespace);
    const int fd = open("/etc/X11/reg_option.conf", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const size_t n = strlen(options);
    if (fd < 0 || write(fd, options, n) != ssize_t(n)) _exit(3);
    close(fd);
    setenv(childVariable, "1", 1);
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runChildTest(const char* name, const char* childVariable, const char* value) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  const std::string filter = std::string("--gtest_filter=") + name;
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv(childVariable, value, 1);
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qmtest
