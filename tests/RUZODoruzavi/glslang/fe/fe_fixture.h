// The compiler proper's tests: the thread's record, a ready collected heap
// and diagnostic context, the escape point armed around the code under test, and reads of heap bytes
// that the sanitizer build keeps poisoned.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fe/cgraph.h"
#include "fe/infrastructure.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "interface/thread_state.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qmtest {

// The bytes of [p, p + n), poisoned or not; the poisoning stays as it was.
// A region without a poisoned byte is copied as it is.
inline std::vector<uint8_t> peekBytes(const void* p, size_t n) {
  std::vector<uint8_t> out(n);
  if (n == 0) return out;
  const auto* b = static_cast<const uint8_t*>(p);
#if defined(__SANITIZE_ADDRESS__)
  if (!__asan_region_is_poisoned(const_cast<uint8_t*>(b), n)) {
    std::memcpy(out.data(), b, n);
    return out;
  }
  std::vector<uint8_t> poisonedBytes(n);
  uint8_t* poisoned = poisonedBytes.data();
  for (size_t i = 0; i < n; ++i) poisoned[i] = __asan_address_is_poisoned(b + i);
  ASAN_UNPOISON_MEMORY_REGION(b, n);
  std::memcpy(out.data(), b, n);
  for (size_t i = 0; i < n; ++i)
    if (poisoned[i]) ASAN_POISON_MEMORY_REGION(b + i, 1);
#else
  std::memcpy(out.data(), b, n);
#endif
  return out;
}

// Whether every byte of [p, p + n) reads `value`.
inline bool bytesRead(const void* p, size_t n, uint8_t value) {
  const std::vector<uint8_t> bytes = peekBytes(p, n);
  const uint8_t* b = bytes.data();
  for (size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

class FeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    s = current_compiler_thread_state();
    st = &s->fe;
    ASSERT_EQ(current_compiler_proper_state(), st);
    gc_init();
    diagnostic_context_init();
  }
  void TearDown() override {
    st->failure.failAt = 0;
    // The call graph, the variable pool and the dump's tables live on the
    // heap released below.
    cgraph_module_reset();
    varpool_module_reset();
    s->rtlDump = compiler_rtl_dump_band{};
    release_operation_tables();  // its tables too, for tests that built them
    diagnostic_context_release();
    gc_release_all();
  }

  // Runs fn with the escape point armed: false when it ended there. Nothing
  // with a destructor may be alive inside fn where it can fail.
  template <typename F>
  bool escapable(F&& fn) {
    using G = std::remove_reference_t<F>;
    return compiler_run_escapable([](void* f) { (*static_cast<G*>(f))(); }, &fn);
  }

  compiler_thread_state* s = nullptr;
  compiler_proper_state* st = nullptr;
};

}  // namespace qmtest
