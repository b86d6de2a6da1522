// Shared pieces of the entry-point tests: the per-slot recorders and callers,
// a context whose blocks a test fills, and a runner for tests that need a
// process of their own (the library binding and registration are per process).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/entry_decls.h"
#include "gl/context.h"

// What the last recorder saw: its slot and its arguments, each in one word.
struct HarnessRecord {
  uint32_t slot = ~0u;
  uint32_t count = 0;
  uint64_t words[16] = {};
  bool operator==(const HarnessRecord& o) const {
    return slot == o.slot && count == o.count && memcmp(words, o.words, sizeof words) == 0;
  }
};
inline HarnessRecord gRecord;

template <typename T>
inline void harnessPut(HarnessRecord& r, uint32_t i, T value) {
  static_assert(sizeof(T) <= 8);
  memcpy(&r.words[i], &value, sizeof(T));
}

#include "api_gen/test_harness.inc"

namespace apitest {

inline const harness::Slot* harnessSlot(uint32_t slot) {
  for (const auto& s : harness::kSlots)
    if (s.slot == slot) return &s;
  return nullptr;
}

// A zero-filled context; its current-context getter is the test's own.
struct TestContext {
  std::unique_ptr<GLContext> gc{new GLContext{}};
  GLContext* operator->() { return gc.get(); }
  GLContext* get() { return gc.get(); }
  void use(GLDispatchTable& block) {
    gc->dispatchOffset = uint32_t(reinterpret_cast<char*>(block.slots) -
                                  reinterpret_cast<char*>(gc.get()));
  }
};

inline thread_local GLContext* tCurrent;
inline void* currentContext() { return tCurrent; }

// Points the library binding's context getter at tCurrent for one test.
struct FakeCurrentContext {
  GlapiGetContextFn saved = _glapi_get_context;
  FakeCurrentContext() { __glapiSetContextGetter(&currentContext); }
  ~FakeCurrentContext() {
    __glapiSetContextGetter(saved);
    tCurrent = nullptr;
  }
};

// Runs body in a forked child and fails the test when the child reports a
// failure (its messages appear in the test's output).
template <typename Body>
void inChild(Body body) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child process failed";
}

inline int findRow(const GLEntryTable& t, const char* name, int from = 0) {
  for (int i = from; i < t.count; ++i)
    for (const char* const* n = t.rows[i].names; *n; ++n)
      if (strcmp(*n, name) == 0) return i;
  return -1;
}

}  // namespace apitest
