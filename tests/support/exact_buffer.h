// Client memory of exactly the bytes a GL command may read or write. Under
// AddressSanitizer a heap block of that size; otherwise, and for no bytes at
// all (the sanitizer's zero-byte block holds one), the bytes end where an
// inaccessible page begins, so that one byte more is an access fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QM_EXACT_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_EXACT_HEAP_BUFFERS 1
#endif
#endif

namespace qmtest {

class ExactBuffer {
 public:
  explicit ExactBuffer(size_t bytes, uint8_t fill = 0) : bytes_(bytes) {
#ifdef QM_EXACT_HEAP_BUFFERS
    if (bytes) {
      block_ = static_cast<uint8_t*>(malloc(bytes));
      data_ = block_;
      if (data_) std::memset(data_, fill, bytes);
      return;
    }
#endif
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      mapped_ = 0;
      return;
    }
    block_ = static_cast<uint8_t*>(m);
    mprotect(block_ + mapped_ - page, page, PROT_NONE);
    data_ = block_ + mapped_ - page - bytes;
    if (bytes) std::memset(data_, fill, bytes);
  }
  ~ExactBuffer() {
    if (mapped_)
      munmap(block_, mapped_);
    else
      free(block_);
  }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }
  bool ok() const { return data_ != nullptr; }

 private:
  size_t bytes_;
  uint8_t* block_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;
};

}  // namespace qmtest
