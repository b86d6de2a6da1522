// The calling thread's part of the compiler record and the escape point that
// ends a compile or a link on an internal or allocation failure. The escape
// jumps over compiler frames only; none of them holds an object with a
// destructor, and what they hold lives in the record or the collected heap.
#include <csetjmp>
#include <cstdlib>

#include "fe/thread_record.h"

namespace {
thread_local compiler_proper_state* t_state = nullptr;
}  // namespace

compiler_proper_state* current_compiler_proper_state() { return t_state; }

void set_current_compiler_proper_state(compiler_proper_state* state) { t_state = state; }

void init_compiler_proper_state(compiler_proper_state* state) {
  gc_starting_size_lookup(state->gc.sizeLookup);
  state->diagnostics.current = &state->diagnostics.context;
  state->failure.outOfMemoryName = "";
  state->trees.nextTypeUid = 1;
  init_compile_option_words(&state->options);
  compiler_glsl_parser_words_band& w = state->parserWords;
  w.gsInputPrimitive = &w.ownGeometry[0];
  w.gsOutputPrimitive = &w.ownGeometry[1];
  w.gsMaxVerticesGiven = &w.ownGeometry[2];
  w.gsMaxVertices = &w.ownGeometry[3];
}

void release_compiler_proper_state(compiler_proper_state* state) {
  compiler_proper_state* const saved = t_state;
  t_state = state;
  identifier_pool_release();
  diagnostic_context_release();
  gc_release_all();
  free(state->rtl.regPointerAlign);  // the emit state's C-heap table
  state->rtl.regPointerAlign = nullptr;
  while (state->failure.heldCount) free(state->failure.held[--state->failure.heldCount]);
  t_state = saved == state ? nullptr : saved;
}

bool compiler_run_escapable(void (*body)(void*), void* data) {
  compiler_proper_state* const st = t_state;
  if (!st) {
    body(data);
    return true;
  }
  compiler_escape_point e;
  e.outer = st->failure.escape;
  e.reportDepth = st->diagnostics.context.depth;
  e.heldCount = st->failure.heldCount;
  if (setjmp(e.point) == 0) {
    st->failure.escape = &e;
    body(data);
    st->failure.escape = e.outer;
    return true;
  }
  // The reports in progress inside the work that ended are over.
  st->failure.escape = e.outer;
  diagnostic_after_escape(e.reportDepth);
  while (st->failure.heldCount > e.heldCount) free(st->failure.held[--st->failure.heldCount]);
  return false;
}

bool compiler_escape_armed() { return t_state && t_state->failure.escape; }

void compiler_escape() {
  compiler_proper_state* st = t_state;
  if (!st || !st->failure.escape) return;
  ++st->failure.escapes;
  longjmp(st->failure.escape->point, 1);
}

void compiler_hold_block(void* block) {
  compiler_proper_state* st = t_state;
  if (!st || !block) return;
  if (st->failure.heldCount >= static_cast<uint32_t>(kCompilerHeldBlocks)) {
    report_internal_failure(__FILE__, __LINE__, "compiler_hold_block");
    return;
  }
  st->failure.held[st->failure.heldCount++] = block;
}

void compiler_drop_block(void* block) {
  compiler_proper_state* st = t_state;
  if (!st || !block) return;
  if (st->failure.heldCount && st->failure.held[st->failure.heldCount - 1] == block)
    --st->failure.heldCount;
}
