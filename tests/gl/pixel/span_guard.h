// Running one pixel stage in the tests: inputs in heap blocks of exactly the
// bytes the stage may read (so an over-read is caught under the sanitizer),
// outputs with poisoned bytes past what the stage may write, checked after.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pixeltest {

inline constexpr uint8_t kPoison = 0xA5;
inline constexpr size_t kGuardBytes = 64;

// Output of `bytes` the stage writes, followed by poisoned guard bytes.
class GuardedOutput {
 public:
  explicit GuardedOutput(size_t bytes) : bytes_(bytes), data_(bytes + kGuardBytes, kPoison) {}
  void* data() { return data_.data(); }
  // Every guard byte as the test left it.
  bool guardIntact() const {
    for (size_t i = bytes_; i < data_.size(); ++i)
      if (data_[i] != kPoison) return false;
    return true;
  }
  template <typename T>
  T at(size_t index) const {
    T v;
    std::memcpy(&v, data_.data() + index * sizeof(T), sizeof(T));
    return v;
  }
  template <typename T>
  std::vector<T> values() const {
    std::vector<T> v(bytes_ / sizeof(T));
    std::memcpy(v.data(), data_.data(), v.size() * sizeof(T));
    return v;
  }

 private:
  size_t bytes_;
  std::vector<uint8_t> data_;
};

inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
inline float floatOf(uint32_t b) { return std::bit_cast<float>(b); }

}  // namespace pixeltest
