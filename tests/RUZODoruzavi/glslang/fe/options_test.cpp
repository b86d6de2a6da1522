// The optimisation options: their per-compile settings, snapshots and their
// printing, the fast-math test and the disallowed calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fe/options.h"
#include "fe/tree.h"
#include "interface/rtl_dump.h"
#include "tree_fixture.h"

namespace qmtest {
namespace {

// What a function writes to a stream.
template <typename F>
std::string streamText(F&& write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  write(f);
  // The stream fills in data and size for good only when it is flushed or closed, so the string is
  // built after this call. The buffer then belongs to the caller, hence the free below.
  fclose(f);
  std::string text(data, size);
  free(data);
  return text;
}

// Runs the same compile twice on one thread and compares the option words afterwards, so a setting
// that piles up or leaks from one compile into the next shows as a difference.
TEST_F(TreeTest, CompilesOnAThreadLeaveTheOptionsAsOneDoes) {
  const char* const source[] = {"void main() {}\n"};
  auto compile = [&] {
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_glsl_unit(1, source), 0);
    testing::internal::GetCapturedStderr();
    // The finished unit is released here and its pointer cleared, so nothing refers to it when the
    // next compile starts.
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
  };
  // The fixture's own tree module gives way to the compiles'.
  tree_module_reset();
  identifier_pool_release();
  diagnostic_context_release();
  compile();
  // Taken by value, because the second compile writes to st->options again.
  const compiler_option_band once = st->options;
  compile();
  EXPECT_EQ(memcmp(&st->options.words, &once.words, sizeof once.words), 0);
  // With both snapshot pointers null, this is the state in which the next compile decodes its
  // options from scratch.
  EXPECT_EQ(st->options.firstDecoding, 1);
  EXPECT_EQ(st->options.defaultOptimization, nullptr);
  EXPECT_EQ(st->options.currentOptimization, nullptr);
  const compiler_optimisation_words& w = st->options.words;
  EXPECT_EQ(w.flag_toplevel_reorder, 0);
  EXPECT_EQ(w.flag_merge_constants, 0);
  EXPECT_EQ(w.flag_tree_ter, 0);
  EXPECT_EQ(w.align_functions, 1);
  EXPECT_EQ(w.flag_signed_zeros, 1);
  EXPECT_EQ(w.optimize, 0);
  // Brings back the diagnostic, identifier and tree modules taken down at the top, in the reverse
  // order of their release.
  gc_init();
  diagnostic_context_init();
  identifier_pool_init();
  tree_module_init();
}

TEST_F(TreeTest, TheDefaultSnapshotPrintsItsFourNonZeroWords) {
  decode_compile_options(0, nullptr);
  tree node = st->options.defaultOptimization;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(st->options.currentOptimization, node);
  EXPECT_EQ(st->options.firstDecoding, 0);
  const cl_optimization* snapshot = &tree_as<tree_optimization_option>(node)->options;
  // The printer writes a line break first, then one indented line per non-zero word; words that
  // are zero do not appear.
  EXPECT_EQ(streamText([&](FILE* f) { print_optimization_node(f, 4, snapshot); }),
            "\n"
            "    align_functions (0x1)\n"
            "    flag_errno_math (0x1)\n"
            "    flag_pcc_struct_return (0x1)\n"
            "    flag_signed_zeros (0x1)\n");
  // A second decoding within the compile interns nothing new.
  decode_compile_options(0, nullptr);
  EXPECT_EQ(st->options.defaultOptimization, node);
  finish_compile_options();
  EXPECT_EQ(st->options.defaultOptimization, nullptr);
  EXPECT_EQ(st->options.firstDecoding, 1);
}

TEST_F(TreeTest, SnapshotsSaveAndApplyTheWords) {
  cl_optimization saved{};
  st->options.words.align_functions = 4096;
  st->options.words.flag_wrapv = 1;
  cl_optimization_save(&saved);
  // 4096 would not fit the single byte the other words get, so this word has a field of its own.
  EXPECT_EQ(saved.align_functions, 4096) << "stored whole";
  // Word 0 is kept apart, so word i sits at index i - 1, and the last word, flag_wrapv, at
  // kOptimisationWords - 2.
  EXPECT_EQ(saved.words[kOptimisationWords - 2], 1);
  // Clears the words, so that the values checked next can come only from the snapshot.
  st->options.words = compiler_optimisation_words{};
  cl_optimization_apply(&saved);
  EXPECT_EQ(st->options.words.align_functions, 4096);
  EXPECT_EQ(st->options.words.flag_wrapv, 1);
  EXPECT_EQ(st->options.words.flag_errno_math, savedOptions.words.flag_errno_math);
  // 256 and -1 lie just outside what a byte holds, 0 to 255; saving either one must fail and not
  // cut the value short.
  st->options.words.flag_trapv = 256;
  EXPECT_TRUE(internalFailure([&] { cl_optimization_save(&saved); }));
  st->options.words.flag_trapv = -1;
  EXPECT_TRUE(internalFailure([&] { cl_optimization_save(&saved); }));

  cl_target_option target{};
  st->options.target_flags = 0x21;
  save_target_options(&target);
  EXPECT_EQ(target.target_flags, 0x21u);
  EXPECT_EQ(streamText([&](FILE* f) { print_target_option_node(f, 2, &target); }),
            "\n  target_flags (0x21)\n");
  st->options.target_flags = 0;
}

TEST(Options, FastMathNeedsEveryUnsafeWord) {
  // Finds a word's index in the byte array by name; the search starts at 1 because word 0 has no
  // byte there.
  auto at = [](const char* name) {
    for (int i = 1; i < kOptimisationWords; ++i)
      if (strcmp(kOptimisationWordNames[i], name) == 0) return i - 1;
    ADD_FAILURE() << name;
    return 0;
  };
  // Starts with zeros, so the three words that must be off already are, and two have to be set.
  cl_optimization fast{};
  fast.words[at("flag_unsafe_math_optimizations")] = 1;
  fast.words[at("flag_finite_math_only")] = 1;
  EXPECT_TRUE(optimization_record_is_fast_math(&fast));
  struct {
    const char* word;
    uint8_t value;
  } const spoilers[] = {{"flag_trapping_math", 1},
                        {"flag_unsafe_math_optimizations", 0},
                        {"flag_finite_math_only", 0},
                        {"flag_signed_zeros", 1},
                        {"flag_errno_math", 1}};
  for (const auto& s : spoilers) {
    // Each round spoils a fresh copy, so exactly one word differs from the fast setting.
    cl_optimization o = fast;
    o.words[at(s.word)] = s.value;
    EXPECT_FALSE(optimization_record_is_fast_math(&o)) << s.word;
  }
}

TEST_F(TreeTest, DisallowedCallsWarn) {
  tree f = declNamed(tree_code::function_decl, "forbidden");
  tree pointer = make_tree_node(tree_code::pointer_type);
  // The callee is the address of the declaration, so the check has to look through the addr_expr
  // to find the name.
  tree call = make_call_expr_from_array(intType, build1_stat(tree_code::addr_expr, pointer, f), 0,
                                        nullptr);
  auto warnings = [&] {
    testing::internal::CaptureStderr();
    check_disallowed_call(call);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(warnings(), "") << "the list is empty";
  const char* const list[] = {"other", "forbidden"};
  st->options.disallowedCalls = list;
  st->options.disallowedCallCount = 2;
  EXPECT_THAT(warnings(), testing::HasSubstr("warning: disallowed call to 'forbidden'"));
  // The count limits the search: with 1 only "other" is compared, and the call passes again.
  st->options.disallowedCallCount = 1;
  EXPECT_EQ(warnings(), "");
  // The list is a local array, so the pointer to it must not outlive this test.
  st->options.disallowedCalls = nullptr;
  st->options.disallowedCallCount = 0;
}

}  // namespace
}  // namespace qmtest
