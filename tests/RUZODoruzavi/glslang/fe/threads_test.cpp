// Two threads compiling at once keep their own collected heaps, identifier
// pools and diagnostic counts; and the memory report of the compiler's
// modules prints the heap's report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

#include "fe_fixture.h"
#include "interface/compile_driver.h"
#include "interface/rtl_dump.h"

namespace qmtest {
namespace {

const char* const kSource[] = {"void main() {}\n"};

// What each thread's compiles see, checked inside the compile.
struct Seen {
  int warnings;  // this thread's warnings per compile
  tree identifier;
  void* object;
  bool ownCounts = true;
  bool ownPool = true;
};
thread_local Seen* t_seen = nullptr;
std::barrier<>* g_sync = nullptr;
std::atomic<void*> g_objects[2];
std::atomic<tree> g_identifiers[2];

void duringCompile() {
  Seen* seen = t_seen;
  compiler_proper_state* st = current_compiler_proper_state();
  for (int i = 0; i < seen->warnings; ++i) report_warning_at(0, 0, "w%d", i);
  seen->ownCounts &= st->diagnostics.current->counts[kDiagnosticWarning] == seen->warnings;
  tree id = identifier_from_string("shared_name");
  seen->ownPool &= id == identifier_from_string("shared_name");
  seen->identifier = id;
  seen->object = gc_alloc_object(40);
}

TEST(CompilerThreads, TwoThreadsCompileWithTheirOwnHeapsPoolsAndCounts) {
  std::barrier sync(2);
  g_sync = &sync;
  bool foreignPageFound[2] = {};
  bool sameIdentifier[2] = {};
  int32_t failures[2] = {};
  auto run = [&](int which) {
    ASSERT_TRUE(ensure_compiler_thread_state());
    Seen seen{which ? 3 : 1, nullptr, nullptr};
    t_seen = &seen;
    compiler_proper_state* st = current_compiler_proper_state();
    st->failure.afterParseHook = duringCompile;
    for (int round = 0; round < 50; ++round) {
      set_compile_language(0, 0);
      failures[which] += compile_glsl_unit(1, kSource);
      compiler_thread_state* s = current_compiler_thread_state();
      release_unit_dump(s->finishedUnit);
      s->finishedUnit = nullptr;
    }
    // One more compile, holding both at the barrier while both heaps live.
    st->failure.afterParseHook = [] {
      duringCompile();
      const int me = t_seen->warnings == 3 ? 1 : 0;
      g_objects[me] = t_seen->object;
      g_identifiers[me] = t_seen->identifier;
      g_sync->arrive_and_wait();
      t_seen->ownPool &= gc_lookup_page(g_objects[1 - me].load()) == nullptr;
      t_seen->ownCounts &= g_identifiers[1 - me].load() != t_seen->identifier;
      g_sync->arrive_and_wait();
    };
    set_compile_language(0, 0);
    failures[which] += compile_glsl_unit(1, kSource);
    compiler_thread_state* s = current_compiler_thread_state();
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    st->failure.afterParseHook = nullptr;
    foreignPageFound[which] = !seen.ownPool;
    sameIdentifier[which] = !seen.ownCounts;
  };
  testing::internal::CaptureStderr();  // the warnings of both threads
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failures[i], 0) << "thread " << i;
    EXPECT_FALSE(foreignPageFound[i]) << "thread " << i << " saw the other's heap or pool";
    EXPECT_FALSE(sameIdentifier[i]) << "thread " << i << " saw the other's counts or names";
  }
}

// A thread that ends with a heap, a diagnostic context and an identifier
// table still made takes them with its record (the sanitizer build's leak
// check sees the rest).
TEST(CompilerThreads, AThreadsRecordTakesWhatItsCompilerPartHolds) {
  std::thread([] {
    ASSERT_TRUE(ensure_compiler_thread_state());
    gc_init();
    ASSERT_NE(gc_alloc_object(100), nullptr);
    diagnostic_context_init();
    identifier_pool_init();
    ASSERT_NE(identifier_from_string("kept"), nullptr);
    compiler_hold_block(compiler_xalloc(32));
  }).join();
}

TEST(CompilerThreads, TheModulesMemoryReportPrintsTheHeapsReport) {
  ASSERT_TRUE(ensure_compiler_thread_state());
  gc_init();
  gc_alloc_object(100);
  testing::internal::CaptureStderr();
  report_module_memory_use();
  std::string report = testing::internal::GetCapturedStderr();
  gc_release_all();
  EXPECT_THAT(report, testing::StartsWith(
                          "Memory still allocated at the end of the compilation process\n"
                          "Size   Allocated        Used    Overhead\n"
                          "128         4096         128          56 \n"));
  EXPECT_THAT(report, testing::HasSubstr("\nTotal         64k        128          56 \n"));
}

}  // namespace
}  // namespace qmtest
