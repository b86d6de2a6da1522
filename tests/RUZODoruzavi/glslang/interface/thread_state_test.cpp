// The per-thread compiler record: its initial values, one record per thread
// with compiles side by side, release at thread exit and at the key's
// deletion, and a thread that cannot get a record.
#include "interface/thread_state.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fe/expand.h"
#include "interface/rtl_dump.h"

namespace {

const char* const kSource[] = {"void main() {}\n"};
const char* const kNoSource[] = {nullptr};

template <typename F>
void onNewThread(F f) {
  std::thread t(f);
  t.join();
}

void expectInitialValues(const compiler_thread_state* s) {
  // Hash hooks and the hexadecimal digit values.
  ASSERT_NE(s->hash.pointerHash, nullptr);
  EXPECT_EQ(s->hash.pointerHash(reinterpret_cast<const void*>(uintptr_t{0x1238})), 0x247u);
  EXPECT_EQ(s->hash.pointerEqual(s, s), 1);
  EXPECT_EQ(s->hash.pointerEqual(s, s + 1), 0);
  for (int c = 0; c < 256; ++c) {
    const char* digits = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    int want = 99;
    for (int v = 0; v < 16; ++v)
      if (c == digits[v] || c == upper[v]) want = v;
    EXPECT_EQ(s->hash.hexDigitValue[c], want) << "byte " << c;
  }
  // Size-to-order boundaries of the collected heap.
  struct {
    size_t size;
    uint8_t order;
  } const orders[] = {{0, 3},  {8, 3},  {9, 4},   {16, 4},  {17, 5},  {32, 5},  {33, 6},
                      {64, 6}, {65, 7}, {128, 7}, {129, 8}, {256, 8}, {257, 9}, {511, 9}};
  for (auto& o : orders) EXPECT_EQ(s->fe.gc.sizeLookup[o.size], o.order) << "size " << o.size;
  for (size_t size = 1; size < kGcOrderTableSize; ++size)
    EXPECT_GE(s->fe.gc.sizeLookup[size], s->fe.gc.sizeLookup[size - 1]);
  EXPECT_EQ(s->fe.gc.groups, nullptr);

  EXPECT_EQ(s->link.nextFunctionId, 1u);
  EXPECT_EQ(s->fe.diagnostics.current, &s->fe.diagnostics.context);
  EXPECT_EQ(s->fe.diagnostics.context.counts[kDiagnosticError], 0);
  EXPECT_EQ(s->emission.nextCodeLabel, 1u);
  EXPECT_EQ(uint32_t(s->fe.language.glsl_shader_stage), uint32_t(kShaderKindNone));
  EXPECT_EQ(s->finishedUnit, nullptr);
  EXPECT_EQ(s->fe.language.glsl_version_bit, 0);
  EXPECT_EQ(s->fe.language.glsl_mode_bits, 0);
  for (uint8_t b : s->frontEnd.flagBytes) EXPECT_EQ(b, 1);
  for (uint32_t w : s->frontEnd.flagWords) EXPECT_EQ(w, 1u);
  EXPECT_EQ(s->frontEnd.protectIdentifiers, 1);
  EXPECT_EQ(s->globals.deprecatedSwitches[0], 1u);
  EXPECT_EQ(s->globals.deprecatedSwitches[1], 1u);
  EXPECT_EQ(s->globals.treeSerial, 1u);

  const compiler_options_band& o = s->options;
  for (int32_t w : o.hookOptions) EXPECT_EQ(w, -1);
  for (int32_t w : o.unusedWarning) EXPECT_EQ(w, -1);
  EXPECT_EQ(o.declaratorWarning, -1);
  // The optimisation words: the five that start at 1, the top-level
  // reordering word at 2 (the target's choice), every other one 0.
  const compiler_optimisation_words& words = s->fe.options.words;
  const int32_t* word = &words.align_functions;
  for (int i = 0; i < kOptimisationWords; ++i) {
    const char* name = kOptimisationWordNames[i];
    int32_t want = 0;
    for (const char* one : {"flag_errno_math", "flag_merge_constants", "flag_signed_zeros",
                            "flag_tree_ter", "flag_pcc_struct_return"})
      if (strcmp(name, one) == 0) want = 1;
    if (strcmp(name, "flag_toplevel_reorder") == 0) want = 2;
    EXPECT_EQ(word[i], want) << name;
  }
  EXPECT_EQ(s->fe.options.firstDecoding, 1);
  EXPECT_EQ(s->fe.trees.nextTypeUid, 1u);
  for (auto& group : o.structDebug)
    for (int32_t w : group) EXPECT_EQ(w, 3);
  EXPECT_EQ(o.flagByte, 1);
  EXPECT_EQ(o.backendLevel, 0);

  // The work buffer holds four saved parser states.
  ASSERT_NE(s->work.parserStates, nullptr);
  memset(s->work.parserStates, 0x5C, kWorkBufferBytes);
  EXPECT_EQ(s->work.parserStateCapacity, 4u);
  EXPECT_EQ(s->work.parserStateDepth, 0u);
}

TEST(CompilerThreadState, NewThreadsGetFreshRecordsWithInitialValues) {
  onNewThread([] {
    EXPECT_EQ(current_compiler_thread_state(), nullptr);
    ASSERT_TRUE(ensure_compiler_thread_state());
    compiler_thread_state* s = current_compiler_thread_state();
    ASSERT_NE(s, nullptr);
    expectInitialValues(s);
    ASSERT_TRUE(ensure_compiler_thread_state());
    EXPECT_EQ(current_compiler_thread_state(), s);
    // A compile and a few changes that no compile undoes.
    s->fe.language.glsl_shader_stage = int32_t{kShaderKindFragment};
    set_compile_language(1, 0);
    EXPECT_EQ(compile_glsl_unit(1, kSource), 0);
    s->link.nextFunctionId = 9;
    s->hash.hexDigitValue['7'] = 0;
  });
  onNewThread([] {
    ASSERT_TRUE(ensure_compiler_thread_state());
    expectInitialValues(current_compiler_thread_state());
  });
}

TEST(CompilerThreadState, TwoThreadsCompileAtOnceOnTheirOwnRecords) {
  constexpr int kRounds = 200;
  std::barrier sync(2);
  compiler_thread_state* records[2] = {};
  auto run = [&](int which) {
    ASSERT_TRUE(ensure_compiler_thread_state());
    compiler_thread_state* s = current_compiler_thread_state();
    records[which] = s;
    sync.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      // Thread 0 compiles without a source (an error), thread 1 a shader.
      s->fe.language.glsl_shader_stage = int32_t(which ? kShaderKindVertex : kShaderKindGeometry);
      set_compile_language(which ? 0 : 1, 201);
      int32_t failed = compile_glsl_unit(1, which ? kSource : kNoSource);
      EXPECT_EQ(failed, which ? 0 : 1);
      EXPECT_EQ(s->fe.diagnostics.current->counts[kDiagnosticError], 0) << "cleared by the teardown";
      EXPECT_EQ(compiler_language_version(), which ? 2 : 0x2000);
      EXPECT_EQ(s->fe.language.glsl_mode_bits, which ? (kModeCompatibility | kModeCore) : kModeEs);
      EXPECT_EQ(uint32_t(s->fe.language.glsl_shader_stage), uint32_t(which ? kShaderKindVertex : kShaderKindGeometry));
      // Only the shader's compile leaves a unit, of its own kind.
      if (which) {
        ASSERT_NE(s->finishedUnit, nullptr);
        EXPECT_EQ(s->finishedUnit->shaderKind, uint32_t(kShaderKindVertex));
      } else {
        EXPECT_EQ(s->finishedUnit, nullptr);
      }
      release_unit_dump(s->finishedUnit);
      s->finishedUnit = nullptr;
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_NE(records[0], records[1]);
}

// Without a key no record can be made; once there is one again, the next call
// makes it. Run in a child process so that no record of this one is orphaned.
TEST(CompilerThreadState, NoKeyAnswersFalseAndALaterCallSucceeds) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    std::thread t([&] {
      delete_compiler_thread_key();
      if (ensure_compiler_thread_state() || current_compiler_thread_state()) code |= 1;
      if (!create_compiler_thread_key()) code |= 2;
      if (!ensure_compiler_thread_state() || !current_compiler_thread_state()) code |= 4;
    });
    t.join();
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 record without a key, 2 no new key, 4 no record after";
}

// The module's unload (the key's deletion) releases the unloading thread's
// record, and the module loaded again makes it a new one. The child's only
// thread (which may hold the record an earlier test made) runs the unloads;
// the child ends through exit, so that under LeakSanitizer a record left
// behind fails it.
TEST(CompilerThreadState, DeletingTheKeyReleasesTheCallingThreadsRecord) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
      if (!ensure_compiler_thread_state() || !current_compiler_thread_state()) code |= 1;
      delete_compiler_thread_key();
      if (!create_compiler_thread_key()) code |= 2;
      if (current_compiler_thread_state()) code |= 4;
    }
    if (!ensure_compiler_thread_state()) code |= 1;
    exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1 no record, 2 no new key, 4 the old record found through the new key, else a leak";
}

}  // namespace
