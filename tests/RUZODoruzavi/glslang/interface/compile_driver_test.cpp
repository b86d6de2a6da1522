// The compile driver: the language set-up's profile table, the settling of
// the never-used warnings, what one compile leaves for the next, the bit
// functions, the tree printer's refusals, and the allocators and the pointer
// vectors outside a compile.
#include "interface/compile_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <thread>

#include "fe/expand.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

namespace {

const char* const kSource[] = {"void main() {}\n"};
// A count of one with a null string: the compile counts an error for it, which the tests use to
// get a failing compile.
const char* const kNoSource[] = {nullptr};

// Gives the calling thread its record, creating it if needed. A failure here does not stop the
// test, so callers check the pointer before they use it.
compiler_thread_state* record() {
  EXPECT_TRUE(ensure_compiler_thread_state());
  return current_compiler_thread_state();
}

TEST(CompileDriver, LanguageSetUpFollowsTheProfileTable) {
  // The compatibility profiles add 0x800000 to the flags and the core ones 0x2000000; profile 201
  // adds both, giving 0x2800001. An ES compile ignores the profile, as its two rows show.
  struct {
    int32_t es;
    uint32_t profile;
    uint32_t flags;
    uint8_t mode;
    uint16_t version;
  } const rows[] = {
      {1, 0, 0x1, kModeEs, 0x2000},
      {1, 201, 0x1, kModeEs, 0x2000},
      {0, 0, 0x1, 0, 2},
      {0, 1, 0x2000001, kModeCore, 2},
      {0, 200, 0x2000001, kModeCore, 2},
      {0, 101, 0x800001, kModeCompatibility, 2},
      {0, 201, 0x2800001, kModeCompatibility | kModeCore, 2},
      {0, 2, 0x1, 0, 2},
      {2, 101, 0x800001, kModeCompatibility, 2},  // only 1 is an ES compile
  };
  compiler_thread_state* s = record();
  ASSERT_NE(s, nullptr);
  for (auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "es " << r.es << " profile " << r.profile);
    // Every word is filled with a wrong value first, so a word that set_compile_language fails to
    // write shows up. It must also turn quiet back on.
    s->fe.language.glsl_language_flags = 0xFFFFFFFF;
    for (int32_t& w : s->fe.language.glsl_extension_behaviour) w = 5;
    s->fe.language.glsl_mode_bits = 0xFF;
    s->options.quiet = 0;
    set_compile_language(r.es, r.profile);
    EXPECT_EQ(s->fe.language.glsl_language_flags, r.flags);
    EXPECT_EQ(s->fe.language.glsl_mode_bits, r.mode);
    EXPECT_EQ(s->fe.language.glsl_version_bit, r.version);
    EXPECT_EQ(s->frontEnd.esCompile, r.es == 1 ? 1u : 0u);
    EXPECT_EQ(s->options.quiet, 1u);
    for (int32_t w : s->fe.language.glsl_extension_behaviour) EXPECT_EQ(w, 0);
    // Without a version directive the compile reports the default.
    EXPECT_EQ(compile_glsl_unit(1, kSource), 0);
    EXPECT_EQ(compiler_language_version(), r.version);
  }
}

TEST(CompileDriver, NeverUsedWarningsSettleFromTheGeneralWord) {
  // A given word of -1 means not set, and only such words are filled in. Parameters need both the
  // general word and the extra one: with general 1 and extra 0 they settle to 0 while the other
  // four become 1.
  struct {
    int32_t general;
    uint8_t extra;
    int32_t given[kUnusedWarnings];
    int32_t settled[kUnusedWarnings];  // functions, labels, parameters, variables, values
  } const rows[] = {
      {1, 0, {-1, -1, -1, -1, -1}, {1, 1, 0, 1, 1}},
      {1, 1, {-1, -1, -1, -1, -1}, {1, 1, 1, 1, 1}},
      {0, 1, {-1, -1, -1, -1, -1}, {0, 0, 0, 0, 0}},
      {1, 0, {0, -1, 1, 0, -1}, {0, 1, 1, 0, 1}},  // given words stay
  };
  compiler_thread_state* s = record();
  ASSERT_NE(s, nullptr);
  for (auto& r : rows) {
    s->options.unusedWarningGeneral = r.general;
    s->options.extraWarnings = r.extra;
    // The words are written before set_compile_language and read after the compile, so neither the
    // language set-up nor the teardown may reset them.
    memcpy(s->options.unusedWarning, r.given, sizeof r.given);
    set_compile_language(0, 0);
    EXPECT_EQ(compile_glsl_unit(1, kSource), 0);
    for (int w = 0; w < kUnusedWarnings; ++w)
      EXPECT_EQ(s->options.unusedWarning[w], r.settled[w])
          << "general " << r.general << " extra " << int{r.extra} << " word " << w;
  }
}

// A compile whose options count an error stops before the back-end set-up
// and answers 1; the next compile sees none of its counts and succeeds; each
// leaves the collected heap, the line maps and the input location released.
TEST(CompileDriver, CompilesInARowStartClean) {
  // The test runs on a thread of its own, which starts without a record, so the zero backendLevel
  // below cannot be a leftover from another test.
  std::thread([] {
    compiler_thread_state* s = record();
    ASSERT_NE(s, nullptr);
    set_compile_language(0, 0);
    EXPECT_EQ(compile_glsl_unit(1, kNoSource), 1);
    // The result is read before the teardown clears every count.
    EXPECT_EQ(s->fe.diagnostics.current->counts[kDiagnosticError], 0);
    EXPECT_EQ(s->options.backendLevel, 0) << "the back end was set up after an error";
    EXPECT_EQ(s->fe.options.words.flag_toplevel_reorder, 0) << "the target's choice is taken first";
    // No sources at all is also a failure, answered with 1 just like a null source.
    EXPECT_EQ(compile_glsl_unit(0, nullptr), 1);
    EXPECT_EQ(s->fe.diagnostics.current->printer, nullptr);

    // Plants a stale location and three counts as an earlier compile might leave them; the next
    // compile must still succeed and end with both cleared.
    s->fe.diagnostics.inputLocation = 77;
    s->fe.diagnostics.current->counts[kDiagnosticSorry] = 3;
    set_compile_language(0, 0);
    EXPECT_EQ(compile_glsl_unit(1, kSource), 0);
    EXPECT_EQ(s->fe.diagnostics.current->counts[kDiagnosticError], 0);
    EXPECT_EQ(s->fe.diagnostics.current->counts[kDiagnosticSorry], 0);
    EXPECT_EQ(s->options.backendLevel, 1);
    EXPECT_EQ(s->fe.diagnostics.current, &s->fe.diagnostics.context);
    EXPECT_EQ(s->fe.diagnostics.inputLocation, 0u);
    EXPECT_EQ(s->frontEnd.protectIdentifiers, 0);
    EXPECT_EQ(s->fe.preprocessor.lineMaps, nullptr);
    EXPECT_EQ(s->fe.gc.groups, nullptr);
    EXPECT_EQ(s->fe.gc.bytesAllocated, 0u);
    EXPECT_EQ(s->fe.gc.bytesMapped, 0u);
    // The successful compile packed its unit; the tables are gone.
    ASSERT_NE(s->finishedUnit, nullptr);
    // The packed unit outlives the compile's own tables and can still be checked against its own
    // size. The test has to release it, and clears the pointer so that the record does not keep a
    // freed unit.
    EXPECT_TRUE(rtl_unit_valid(s->finishedUnit, rtl_unit_dump_size(s->finishedUnit)));
    EXPECT_EQ(s->rtlDump.symbolBlock, nullptr);
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
  }).join();
}

// The back end's set-up measures the multiplication costs in every compile;
// the compile's end clears the sequence cache.
TEST(CompileDriver, EveryCompileMeasuresCostsAndClearsTheSequenceCache) {
  std::thread([] {
    compiler_thread_state* s = record();
    ASSERT_NE(s, nullptr);
    // 99 differs from the expected costs 4 and 20, so matching values below mean that this compile
    // measured them anew. The planted cache entry likewise has to be zeroed by the end of the
    // compile.
    s->fe.expmed.addCost[0][SImode] = 99;
    s->fe.expmed.mulCost[1][SImode] = 99;
    s->fe.expmed.cache[5] = {5, int32_t(SImode), 3, 4, 4, 0};
    set_compile_language(0, 0);
    EXPECT_EQ(compile_glsl_unit(1, kSource), 0);
    EXPECT_EQ(s->fe.expmed.addCost[0][SImode], 4);
    EXPECT_EQ(s->fe.expmed.mulCost[1][SImode], 20);
    EXPECT_EQ(s->fe.expmed.shiftCost[0][SImode][4], 8);
    EXPECT_EQ(s->fe.expmed.cache[5].alg, 0);
    EXPECT_EQ(s->fe.expmed.cache[5].t, 0u);
  }).join();
}

TEST(CompileDriver, WithoutARecordTheDriverAnswersFailure) {
  std::thread([] {
    // A new thread has no record until one is asked for. The calls without a checked result,
    // set_compile_language and note_current_function, pass simply by returning without touching
    // one.
    ASSERT_EQ(current_compiler_thread_state(), nullptr);
    set_compile_language(1, 0);
    EXPECT_EQ(compile_glsl_unit(1, kSource), 1);
    EXPECT_EQ(compiler_language_version(), 0);
    EXPECT_EQ(gc_alloc_object(16), nullptr);
    note_current_function();
  }).join();
}

TEST(CompileDriver, FunctionStartNoteWaitsForTheQuietSwitch) {
  compiler_thread_state* s = record();
  ASSERT_NE(s, nullptr);
  diagnostic_context_init();
  // No tree exists at this address. The pointer is only stored and compared, so
  // note_current_function must not read through it.
  tree function = reinterpret_cast<tree>(uintptr_t{0x1000});
  s->fe.trees.currentFunctionDecl = function;
  pretty_printer_state* pp = s->fe.diagnostics.current->printer;
  ASSERT_NE(pp, nullptr);
  // This turns quiet on, which is why the first note leaves lastFunction and the printer as they
  // were.
  set_compile_language(0, 0);
  note_current_function();
  EXPECT_EQ(s->fe.diagnostics.current->lastFunction, nullptr);
  EXPECT_FALSE(pp->newlineNeeded);
  s->options.quiet = 0;
  note_current_function();
  EXPECT_EQ(s->fe.diagnostics.current->lastFunction, function);
  EXPECT_TRUE(pp->newlineNeeded);
  // Takes the made-up pointer out of the record, which later work on this thread goes on using.
  s->fe.trees.currentFunctionDecl = nullptr;
  diagnostic_context_release();
  EXPECT_EQ(s->fe.diagnostics.current->lastFunction, nullptr);
  note_current_function();  // without a printer nothing is marked
  s->options.quiet = 1;
}

TEST(CompileDriver, BitFunctions) {
  // Zero has no highest bit and gives -1 from both functions. 12 is binary 1100, so its highest
  // bit is 3, but with two bits set it has no exact logarithm. The rows from 0x100000000 up fail
  // if the argument is cut to 32 bits.
  struct {
    uint64_t x;
    int32_t highest, log2;
  } const rows[] = {
      {0, -1, -1},
      {1, 0, 0},
      {2, 1, 1},
      {3, 1, -1},
      {12, 3, -1},
      {0xFFFF, 15, -1},
      {0x80000000u, 31, 31},
      {0x100000000u, 32, 32},
      {0x8000000000000001u, 63, -1},
      {uint64_t{1} << 63, 63, 63},
      {UINT64_MAX, 63, -1},
  };
  for (auto& r : rows) {
    EXPECT_EQ(highest_bit_index(r.x), r.highest) << r.x;
    EXPECT_EQ(log2_if_power_of_two(r.x), r.log2) << r.x;
  }
}

// The text carries the address of the argument list, so the printer reaches the tree argument the
// way it would inside a real message. The result says only whether the specifier was taken.
bool callPrinter(const char* spec, int precision, bool wide, bool hash, ...) {
  va_list args;
  va_start(args, hash);
  uint32_t locus = 0xDEAD;
  pp_text text{nullptr, &args, 0, &locus, nullptr};
  pretty_printer_state printer{};
  bool taken = glsl_tree_printer(&printer, &text, spec, precision, wide, true, hash);
  va_end(args);
  return taken;
}

TEST(CompileDriver, TreePrinterTakesOnlyPlainDFAndT) {
  // The last three rows each combine an accepted letter with one modifier, so each modifier is
  // shown to be enough for a refusal. The tree passed is null throughout, and the plain letters
  // must cope with it.
  struct {
    const char* spec;
    int precision;
    bool wide, hash, taken;
  } const rows[] = {
      {"D", 0, false, false, true},  {"F", 0, false, false, true},  {"T", 0, false, false, true},
      {"d", 0, false, false, false}, {"s", 0, false, false, false}, {"E", 0, false, false, false},
      {"D", 2, false, false, false}, {"F", 0, true, false, false},  {"T", 0, false, true, false},
  };
  for (auto& r : rows)
    EXPECT_EQ(callPrinter(r.spec, r.precision, r.wide, r.hash, static_cast<tree>(nullptr)), r.taken)
        << r.spec << " precision " << r.precision << " wide " << r.wide << " hash " << r.hash;
}

// ---- The allocators and the vectors outside a compile or a link.

TEST(CompilerAlloc, OutOfMemoryIsReportedAndAnswersNull) {
  // A request for zero bytes still gives a real block that has to be freed, so null stays reserved
  // for failure.
  void* one = compiler_xalloc(0);
  EXPECT_NE(one, nullptr);
  compiler_xfree(one);
  testing::internal::CaptureStderr();
  // No allocator can meet this size, so the failure path runs without using up memory. The number
  // in the message is SIZE_MAX with a 64-bit size_t.
  void* p = compiler_xalloc(SIZE_MAX);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, nullptr);
  EXPECT_THAT(err,
              testing::HasSubstr("\nout of memory allocating 18446744073709551615 bytes\n"));
}

// Reserving only when the vector is null or full; a reserve with room left
// is the caller's error, reported and refused outside a compile.
TEST(PointerVector, ReserveGrowsOnlyWhenTheRoomIsShort) {
  EXPECT_EQ(vec_heap_ptr_reserve(nullptr, 0), nullptr);
  vec_heap_ptr* v = nullptr;
  for (uintptr_t i = 0; i < 100; ++i) {
    // The result replaces v because growing may move the block; the slots are fetched again
    // through v for the same reason. The caller raises count itself.
    if (!v || v->count == v->capacity) v = vec_heap_ptr_reserve(v, 1);
    ASSERT_NE(v, nullptr);
    vec_heap_ptr_slots(v)[v->count++] = reinterpret_cast<void*>(i);
  }
  // Pins the exact growth steps: a different growth rule fails here even if all elements survive.
  EXPECT_EQ(v->capacity, 121u);
  for (uintptr_t i = 0; i < 100; ++i)
    ASSERT_EQ(vec_heap_ptr_slots(v)[i], reinterpret_cast<void*>(i));
  testing::internal::CaptureStderr();
  // With 100 of 121 slots used there is room for one more, so the call is refused. The result is
  // not assigned to v, which stays valid and must still be freed below.
  EXPECT_EQ(vec_heap_ptr_reserve(v, 1), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("internal compiler error: in calculate_allocation, at RUZODoruzavi/glslang/fe/sl_Vec.cpp:"));
  EXPECT_EQ(v->count, 100u);
  EXPECT_EQ(vec_heap_ptr_slots(v)[99], reinterpret_cast<void*>(99));
  compiler_xfree(v);
}

}  // namespace
