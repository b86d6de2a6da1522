// Text files, file readers and the UTF-8 / wide-character conversions of the
// OS layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace {
// Encodes one character into out (at most six bytes); returns the byte count.
int32_t encodeOne(int32_t v, char* out) {
  auto cont = [](int32_t value, int shift) { return char(0x80 | ((value >> shift) & 0x3F)); };
  if (v <= 0x7F) {
    out[0] = char(v & 0xFF);
    return 1;
  }
  if (v <= 0x7FF) {
    out[0] = char(0xC0 | (v >> 6));
    out[1] = cont(v, 0);
    return 2;
  }
  if (v <= 0xFFFF) {
    out[0] = char(0xE0 | (v >> 12));
    out[1] = cont(v, 6);
    out[2] = cont(v, 0);
    return 3;
  }
  if (v <= 0x1FFFFF) {
    out[0] = char(0xF0 | (v >> 18));
    out[1] = cont(v, 12);
    out[2] = cont(v, 6);
    out[3] = cont(v, 0);
    return 4;
  }
  if (v <= 0x3FFFFF) {
    out[0] = char(0xF8);
    out[1] = cont(v, 18);
    out[2] = cont(v, 12);
    out[3] = cont(v, 6);
    out[4] = cont(v, 0);
    return 5;
  }
  out[0] = char(0xFC | (v >> 30));
  out[1] = cont(v, 24);
  out[2] = cont(v, 18);
  out[3] = cont(v, 12);
  out[4] = cont(v, 6);
  out[5] = cont(v, 0);
  return 6;
}

// Current length of an existing file, 0 when it cannot be opened or measured.
// Writes all of n bytes at the descriptor's position.
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}
}  // namespace

int32_t osUtf8ToWide(int32_t* out, const char* in, int32_t length) {
  if (length <= 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(in);
  int32_t written = 0;
  int32_t pos = 0;
  while (pos < length) {
    uint8_t b = s[pos];
    int32_t follow;
    uint32_t value;
    if ((b & 0xFE) == 0xFC) {
      follow = 5;
      value = b & 1;
    } else if ((b & 0xFC) == 0xF8) {
      follow = 4;
      value = b & 3;
    } else if ((b & 0xF8) == 0xF0) {
      follow = 3;
      value = b & 7;
    } else if ((b & 0xF0) == 0xE0) {
      follow = 2;
      value = b & 15;
    } else if ((b & 0xE0) == 0xC0) {
      follow = 1;
      value = b & 31;
    } else if ((b & 0xC0) == 0x80) {
      return 0;
    } else {
      // ASCII, and 0xFE / 0xFF as -2 / -1.
      out[written++] = int32_t(int8_t(b));
      ++pos;
      continue;
    }
    if (follow > length - pos - 1) break;
    for (int32_t k = 1; k <= follow; ++k) value = value << 6 | (s[pos + k] & 0x3F);
    out[written++] = int32_t(value);
    pos += follow + 1;
  }
  return written;
}

int32_t osWideToUtf8(char* out, const int32_t* in, int32_t count) {
  int32_t written = 0;
  for (int32_t k = 0; k < count; ++k) written += encodeOne(in[k], out + written);
  return written;
}

// The file is opened without following a symbolic link and written only
// when it is a regular file, so a link or device planted under a predictable
// name never receives the data; a new file is readable by its owner only.
// An append never creates the file.
uint32_t osWriteTextFile(const char* path, const void* data, uint32_t length, uint32_t append) {
  const size_t n = length ? length : strlen(static_cast<const char*>(data));
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? 0 : O_CREAT);
  const int fd = open(path, flags, S_IRUSR | S_IWUSR);
  if (fd < 0) return 0;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) ok = append ? lseek(fd, 0, SEEK_END) >= 0 : ftruncate(fd, 0) == 0;
  if (ok) ok = writeAll(fd, static_cast<const char*>(data), n);
  if (close(fd) != 0) ok = false;
  return ok ? 1 : 0;
}

uint64_t osGetFileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return UINT64_MAX;
  return uint64_t(st.st_size);
}

uint32_t osFileExistsW(const int32_t* widePath, uint32_t* exists) {
  *exists = 0;
  // The UTF-8 form must fit 511 bytes and a terminator; a longer path is
  // reported as a failed check rather than cut to a different file name.
  char path[512] = {};
  size_t used = 0;
  for (const int32_t* w = widePath; *w; ++w) {
    char bytes[6];
    int32_t n = encodeOne(*w, bytes);
    if (used + size_t(n) > sizeof path - 1) return kStatusFailure;
    memcpy(path + used, bytes, size_t(n));
    used += size_t(n);
  }
  *exists = access(path, F_OK) == 0 ? 1 : 0;
  return 0;
}

uint32_t osReadWholeFile(const char* path, void** buffer, uint32_t* size) {
  *buffer = nullptr;
  *size = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kStatusFailure;
  uint64_t fileSize = osGetFileSize(fd);
  void* data = nullptr;
  if (fileSize > UINT32_MAX || osAllocMem(uint32_t(fileSize), kTagDQ76, &data) != kOsMemOk) {
    close(fd);
    return kStatusFailure;
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    fputs("lseek begin failed!\n", stderr);
    osFreeMem(data);
    close(fd);
    return kStatusFailure;
  }
  ssize_t got = read(fd, data, size_t(fileSize));
  close(fd);
  if (got < 0 || uint64_t(got) != fileSize) {
    fputs("read error!\n", stderr);
    osFreeMem(data);
    return kStatusFailure;
  }
  *buffer = data;
  *size = uint32_t(fileSize);
  return 0;
}

uint32_t osReadFileAt(const char* path, uint32_t offset, uint32_t count, void* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kStatusFailure;
  if (lseek(fd, off_t(offset), SEEK_SET) != off_t(offset)) {
    fputs("lseek error!\n", stderr);
    close(fd);
    return kStatusFailure;
  }
  ssize_t got = read(fd, out, count);
  close(fd);
  if (got < 0 || uint64_t(got) != count) {
    fputs("read error!\n", stderr);
    return kStatusFailure;
  }
  return 0;
}

uint32_t osReadHgpFile(void** buffer, uint32_t* size) { return osReadWholeFile(kHgpPath, buffer, size); }

uint32_t osReadHgpFileAt(uint32_t offset, uint32_t count, void* out) {
  return osReadFileAt(kHgpPath, offset, count, out);
}
