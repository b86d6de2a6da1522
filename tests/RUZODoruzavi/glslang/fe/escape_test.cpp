// Internal failures and allocation failures end the compile in progress, not
// the process: every allocation of a compile made to fail in turn, and an
// internal failure raised inside one, each fail that compile alone, and the
// next compile on the thread succeeds. Outside a compile nothing is armed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe_fixture.h"
#include "interface/rtl_dump.h"

namespace qmtest {
namespace {

const char* const kSource[] = {"void main() {}\n"};

class CompileEscape : public FeTest {
 protected:
  void TearDown() override {
    st->failure.afterParseHook = nullptr;
    FeTest::TearDown();
  }
  // One compile with its standard error stream; the unit it packed is freed.
  int32_t compile(std::string* err) {
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    int32_t failed = compile_glsl_unit(1, kSource);
    *err = testing::internal::GetCapturedStderr();
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    return failed;
  }
};

TEST_F(CompileEscape, EveryAllocationOfACompileMayFail) {
  std::string err;
  st->failure.allocationCalls = 0;
  ASSERT_EQ(compile(&err), 0);
  EXPECT_EQ(err, "") << "a successful compile writes nothing";
  const uint64_t calls = st->failure.allocationCalls;
  ASSERT_GT(calls, 0u);
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << calls);
    st->failure.allocationCalls = 0;
    st->failure.failAt = k;
    const uint32_t escapes = st->failure.escapes;
    const int32_t failed = compile(&err);
    // The collected heap's page tables follow the addresses its pages get,
    // so a repeated compile may need fewer blocks: then nothing failed.
    if (st->failure.allocationCalls < k) {
      EXPECT_EQ(failed, 0) << err;
      EXPECT_EQ(st->failure.escapes, escapes);
    } else {
      EXPECT_EQ(failed, 1);
      EXPECT_THAT(err, testing::HasSubstr("\nout of memory allocating "));
      EXPECT_EQ(st->failure.escapes, escapes + 1);
    }
    EXPECT_EQ(st->failure.escape, nullptr) << "the escape point is disarmed after the compile";
    EXPECT_EQ(st->gc.groups, nullptr) << "the heap went with the failed compile";
    st->failure.failAt = 0;
    EXPECT_EQ(compile(&err), 0);
    EXPECT_EQ(err, "");
  }
}

TEST_F(CompileEscape, AnInternalFailureInsideACompileFailsIt) {
  st->failure.afterParseHook = [] { report_internal_failure("sl_Tree.cpp", 12, "f"); };
  std::string err;
  EXPECT_EQ(compile(&err), 1);
  EXPECT_THAT(err, testing::EndsWith("internal compiler error: in f, at sl_Tree.cpp:12\n"));
  st->failure.afterParseHook = nullptr;
  EXPECT_EQ(compile(&err), 0);
  EXPECT_EQ(err, "");
}

TEST_F(CompileEscape, OutsideACompileTheAllocatorsAnswerNull) {
  ASSERT_FALSE(compiler_escape_armed());
  st->failure.allocationCalls = 0;
  st->failure.failAt = 1;
  testing::internal::CaptureStderr();
  void* p = compiler_xalloc(24);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(err, "\nout of memory allocating 24 bytes\n");
  st->failure.failAt = 0;
  void* q = compiler_xalloc(0);
  EXPECT_NE(q, nullptr);
  compiler_xfree(q);
}

// Armed points nest: a failure ends the innermost piece of work only.
TEST_F(CompileEscape, EscapePointsNest) {
  bool innerCompleted = true;
  testing::internal::CaptureStderr();
  bool outerCompleted = escapable([&] {
    innerCompleted = escapable([] { report_out_of_memory(5); });
    EXPECT_TRUE(compiler_escape_armed());
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(outerCompleted);
  EXPECT_FALSE(innerCompleted);
  EXPECT_FALSE(compiler_escape_armed());
  EXPECT_EQ(err, "\nout of memory allocating 5 bytes\n");
}

}  // namespace
}  // namespace qmtest
