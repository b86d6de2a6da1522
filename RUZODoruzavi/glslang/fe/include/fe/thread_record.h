// The compiler proper's part of the per-thread compiler record: one band per
// component of the compiler proper. The interface's record embeds it; code of
// the compiler proper reaches the calling thread's part through
// current_compiler_proper_state, set when the thread's record is made.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/rtl_state.h"

// Where an internal failure or an allocation failure ends the work in
// progress (a compile or a link). Armed points nest, the innermost first.
struct compiler_escape_point {
  jmp_buf point;
  compiler_escape_point* outer;
  int32_t reportDepth;  // reports in progress when it was armed
  uint32_t heldCount;   // blocks held when it was armed
};

inline constexpr int kCompilerHeldBlocks = 8;

// What ends the work in progress and the test seams of the allocators.
struct compiler_failure_band {
  compiler_escape_point* escape;  // null: nothing armed, the allocators answer null
  uint32_t escapes;               // escapes taken on this thread
  // Test seam: the allocators count their calls, and the call whose number
  // equals failAt (1-based; 0 never) fails as if the system had no memory.
  uint64_t allocationCalls;
  uint64_t failAt;
  const char* outOfMemoryName;  // printed before the out-of-memory text; empty
  // C-heap blocks that a routine holds only in locals across a call that can
  // fail; an escape frees those held since its point was armed.
  void* held[kCompilerHeldBlocks];
  uint32_t heldCount;
  // Test seam: called inside every compile after the parse when set.
  void (*afterParseHook)();
};

struct compiler_diagnostic_band {
  diagnostic_state context;
  diagnostic_state* current;  // the record's own context
  diagnostic_switches switches;
  uint32_t inputLocation;  // the front end's current source location
};

struct glslpp_line_maps;
struct compiler_preprocessor_band {
  glslpp_line_maps* lineMaps;  // on the collected heap, during a compile
};

struct identifier_table;
struct compiler_identifier_band {
  identifier_table* table;  // during a compile
};

// The software reals' caches: zero when the record is made (an entry of
// class zero is not computed yet) and never cleared afterwards.
struct compiler_real_band {
  real_number tenToPtwo[26];   // 10^(2^n)
  real_number tenToMptwo[26];  // 10^-(2^n)
  real_number digits[10];
};

struct compiler_proper_state {
  compiler_failure_band failure;
  gc_heap_state gc;
  compiler_diagnostic_band diagnostics;
  compiler_identifier_band identifiers;
  compiler_preprocessor_band preprocessor;
  compiler_real_band reals;
  compiler_rtl_band rtl;
  crx_target_band target;
  rtl_printer_band printer;
};

// The calling thread's part, or null when the thread has no record.
compiler_proper_state* current_compiler_proper_state();
void set_current_compiler_proper_state(compiler_proper_state* state);
// The starting values of a new part (the record is zero-filled before).
void init_compiler_proper_state(compiler_proper_state* state);
// Gives back what a part still holds (identifier table, diagnostic printer,
// collected heap) before its record is freed.
void release_compiler_proper_state(compiler_proper_state* state);

// Runs body(data) with an escape point armed; false when the work ended
// through it (the failure was reported first). Without a record the body
// runs unguarded.
bool compiler_run_escapable(void (*body)(void*), void* data);
bool compiler_escape_armed();
// Ends the work in progress at the innermost escape point; returns only
// when none is armed.
void compiler_escape();
// Holds a C-heap block across calls that can fail (freed if the work ends
// there), and lets it go again, innermost first.
void compiler_hold_block(void* block);
void compiler_drop_block(void* block);
// The reports in progress inside work that ended are over: the context goes
// back to `depth` reports and, at depth 0, its printer to a clean line.
void diagnostic_after_escape(int32_t depth);
