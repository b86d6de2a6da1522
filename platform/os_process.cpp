// Locks, time and the identity of the running process.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os.h"

int osMutexLock(pthread_mutex_t* m) { return pthread_mutex_lock(m); }
int osMutexUnlock(pthread_mutex_t* m) { return pthread_mutex_unlock(m); }

// Nothing blocks here: the structures that lock through these hooks are used
// by the thread that owns them.
void mmEnterLock(OsUserObject*) {}
void mmLeaveLock(OsUserObject*) {}

uint32_t osSleep(uint32_t microseconds) {
  usleep(microseconds);
  return 0;
}

uint32_t osGetProcessId() { return uint32_t(getpid()); }
uint32_t osGetThreadId() { return uint32_t(syscall(SYS_gettid)); }

void osProcessMemoryBarrier() {
  // The expedited barrier needs the process registered once; the global one
  // (slower, every process) stands in on kernels without it.
  static const bool registered =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  if (registered && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
}

uint64_t osGetTimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

namespace {
constexpr size_t kPathBufferSize = 512;

// The executable path: the /proc link, else the first word of the command
// line as started. False when neither can be read.
bool readExecutablePath(char (&path)[kPathBufferSize]) {
  char procName[kPathBufferSize];
  memset(path, 0, sizeof path);
  snprintf(procName, sizeof procName, "/proc/%d/exe", int(getpid()));
  if (readlink(procName, path, sizeof path - 1) > 0) return true;
  memset(path, 0, sizeof path);
  snprintf(procName, sizeof procName, "/proc/%d/cmdline", int(getpid()));
  FILE* f = fopen(procName, "r");
  if (!f) return false;
  // One line of at most 510 bytes; its first zero-terminated string is the
  // program path.
  if (!fgets(path, int(sizeof path - 1), f)) path[0] = '\0';
  fclose(f);
  return true;
}
}  // namespace

uint32_t osGetProcessName(void* record, uint32_t capacity, uint32_t* size,
                          int32_t** namePtr, int32_t** dirPtr) {
  char path[kPathBufferSize];
  if (!readExecutablePath(path)) return kStatusFailure;
  int32_t pathBytes = int32_t(strlen(path));
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  int32_t nameBytes = int32_t(strlen(name));

  int32_t widePath[kPathBufferSize];
  int32_t wideName[kPathBufferSize];
  int32_t w = osUtf8ToWide(widePath, path, pathBytes);
  int32_t n = osUtf8ToWide(wideName, name, nameBytes);
  // A directory that does not decode stops the whole path's decoding early;
  // then only the name is kept, so the size still matches what is written.
  if (n > w) w = n;
  int32_t dirChars = w - n;

  uint32_t header = *size;
  uint32_t text = 4 * uint32_t(w) + 8;
  if (header > UINT32_MAX - text) return kStatusFailure;
  uint32_t total = header + text;
  *size = total;
  if (!record) return 0;
  if (total > capacity) return kStatusFailure;

  auto* base = static_cast<uint8_t*>(record);
  memset(base, 0, total);
  uint8_t* dir = base + header;
  uint8_t* file = dir + 4 * size_t(dirChars) + 4;
  memcpy(dir, widePath, 4 * size_t(dirChars));
  memcpy(file, wideName, 4 * size_t(n));
  if (namePtr) *namePtr = reinterpret_cast<int32_t*>(file);
  if (dirPtr) *dirPtr = reinterpret_cast<int32_t*>(dir);
  return 0;
}

void osGetProcessBaseName(char* out) {
  out[0] = '\0';
  FILE* f = fopen("/proc/self/cmdline", "r");
  if (!f) return;
  char line[kOsBaseNameBufferSize] = {};
  size_t got = fread(line, 1, kOsBaseNameBufferSize - 1, f);
  fclose(f);
  if (got == 0) return;
  if (char* blank = strchr(line, ' ')) *blank = '\0';
  const char* slash = strrchr(line, '/');
  const char* base = slash ? slash + 1 : line;
  memcpy(out, base, strlen(base) + 1);
}
