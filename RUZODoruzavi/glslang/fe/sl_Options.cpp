// The compiler's option words: their starting values, the per-compile
// settings, the snapshots that option nodes hold and their printing.
#include <cstddef>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

// Keeps one band of option words in the current compiler state and moves its values in and out of
// compact snapshots. Initialisation sets the starting values, decoding settles the words for a
// compile and interns the default node on the first pass, and finishing re-arms that first pass.
// Save and apply walk the words by position, so this name table, the word structure and the
// snapshot bytes must share one order. Printing and the fast-math test read a snapshot alone,
// while the call check reads the band's list of disallowed names.
const char* const kOptimisationWordNames[kOptimisationWords] = {
    "align_functions",
    "optimize",
    "optimize_size",
    "flag_argument_noalias",
    "flag_branch_probabilities",
    "flag_no_common",
    "flag_data_sections",
    "flag_expensive_optimizations",
    "flag_finite_math_only",
    "flag_float_store",
    "flag_errno_math",
    "flag_merge_constants",
    "flag_omit_frame_pointer",
    "flag_optimize_sibling_calls",
    "flag_pack_struct",
    "flag_no_peephole",
    "flag_pcc_struct_return",
    "flag_reorder_blocks_and_partition",
    "flag_rounding_math",
    "flag_signaling_nans",
    "flag_signed_zeros",
    "flag_single_precision_constant",
    "flag_toplevel_reorder",
    "flag_trapping_math",
    "flag_trapv",
    "flag_tree_ter",
    "flag_unsafe_math_optimizations",
    "flag_whole_program",
    "flag_wrapv",
};

namespace {

// Points into the live state, so writes through it take effect at once. Null means there is no
// current state, and callers then return without doing anything.
compiler_option_band* band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->options : nullptr;
}

// The words in snapshot order.
int32_t* wordsOf(compiler_optimisation_words* w) { return &w->align_functions; }

}  // namespace

// Clears every word first, so only the nonzero defaults need listing. Decoding later overwrites
// some of them, such as flag_toplevel_reorder, but leaves flag_errno_math and flag_signed_zeros
// alone.
void init_compile_option_words(compiler_option_band* b) {
  compiler_optimisation_words& w = b->words;
  w = compiler_optimisation_words{};
  w.flag_errno_math = 1;
  w.flag_merge_constants = 1;
  w.flag_signed_zeros = 1;
  w.flag_tree_ter = 1;
  w.flag_pcc_struct_return = 1;
  w.flag_toplevel_reorder = 2;
  b->firstDecoding = 1;
}

void decode_compile_options(int32_t count, const char* const* arguments) {
  compiler_option_band* b = band();
  if (!b) return;
  // Read once up front because the flag guards two separate steps: the hooks before the words are
  // set and the node after.
  const bool first = b->firstDecoding != 0;
  if (first) {
    lang_hooks.init_options_hook(count, arguments);
    compiler_proper_state* st = current_compiler_proper_state();
    lang_hooks.init_diagnostics_hook(st->diagnostics.current);
  }
  // These assignments come after the hooks, so they override whatever a hook stored in the same
  // words.
  compiler_optimisation_words& w = b->words;
  w.flag_omit_frame_pointer = 0;
  w.flag_merge_constants = 0;
  w.flag_tree_ter = 0;
  w.flag_optimize_sibling_calls = 0;
  w.flag_expensive_optimizations = 0;
  // Depends on the optimize word already held: 0 or 1 gives 1, while 2 gives 0.
  w.align_functions = w.optimize <= 1 ? 1 : 0;
  w.flag_toplevel_reorder = 0;
  if (first) {
    // Interned only once the words above are settled; later decodings keep the same default and
    // current nodes.
    tree node = intern_optimization_node();
    b->defaultOptimization = node;
    b->currentOptimization = node;
    b->firstDecoding = 0;
  }
}

void finish_compile_options() {
  compiler_option_band* b = band();
  if (!b) return;
  b->defaultOptimization = nullptr;
  b->currentOptimization = nullptr;
  // Makes the next decoding run the hooks and intern a node again. The words themselves keep their
  // values.
  b->firstDecoding = 1;
  lang_hooks.end_compile_hook();
}

void cl_optimization_save(cl_optimization* snapshot) {
  compiler_option_band* b = band();
  if (!b) return;
  const int32_t* words = wordsOf(&b->words);
  // The first word is stored outside the byte array, so it escapes the 0 to 255 limit and shifts
  // the others down by one: word 1 goes to byte 0.
  snapshot->align_functions = words[0];
  for (int i = 1; i < kOptimisationWords; ++i) {
    // A byte would silently change such a value, turning 256 into 0 or -1 into 255, so the copy
    // stops here instead.
    if (words[i] < 0 || words[i] > 255) {
      report_internal_failure(__FILE__, __LINE__, "cl_optimization_save");
      return;
    }
    snapshot->words[i - 1] = static_cast<uint8_t>(words[i]);
  }
}

void cl_optimization_apply(const cl_optimization* snapshot) {
  compiler_option_band* b = band();
  if (!b) return;
  int32_t* words = wordsOf(&b->words);
  words[0] = snapshot->align_functions;
  // Widening a byte cannot lose anything, so no range check is needed on the way back.
  for (int i = 1; i < kOptimisationWords; ++i) words[i] = snapshot->words[i - 1];
}

void print_optimization_node(FILE* file, int indent, const cl_optimization* snapshot) {
  fputc('\n', file);
  if (snapshot->align_functions)
    fprintf(file, "%*s%s (0x%x)\n", indent, "", kOptimisationWordNames[0],
            static_cast<unsigned>(snapshot->align_functions));
  // Zero words are skipped. With indent 4 and optimize at 2, the line is four spaces followed by
  // "optimize (0x2)".
  for (int i = 1; i < kOptimisationWords; ++i)
    if (snapshot->words[i - 1])
      fprintf(file, "%*s%s (0x%x)\n", indent, "", kOptimisationWordNames[i],
              static_cast<unsigned>(snapshot->words[i - 1]));
}

void print_target_option_node(FILE* file, int indent, const cl_target_option* snapshot) {
  fputc('\n', file);
  if (snapshot->target_flags)
    fprintf(file, "%*s%s (0x%x)\n", indent, "", "target_flags", snapshot->target_flags);
  if (snapshot->ix86_isa_flags)
    fprintf(file, "%*s%s (0x%x)\n", indent, "", "ix86_isa_flags", snapshot->ix86_isa_flags);
}

void save_target_options(cl_target_option* snapshot) {
  compiler_option_band* b = band();
  if (!b) return;
  snapshot->target_flags = b->target_flags;
  snapshot->ix86_isa_flags = b->ix86_isa_flags;
}

// A snapshot's byte of one option word.
#define SNAPSHOT_WORD(snapshot, field) \
  ((snapshot)->words[offsetof(compiler_optimisation_words, field) / 4 - 1])

// Each lookup turns a field's offset into a byte index: offset 4 gives 4 / 4 - 1 = 0. The first
// word, at offset 0, has no byte and cannot be read this way. A snapshot of the starting values
// fails the test, since flag_signed_zeros and flag_errno_math are 1.
bool optimization_record_is_fast_math(const cl_optimization* snapshot) {
  return SNAPSHOT_WORD(snapshot, flag_trapping_math) == 0 &&
         SNAPSHOT_WORD(snapshot, flag_unsafe_math_optimizations) != 0 &&
         SNAPSHOT_WORD(snapshot, flag_finite_math_only) != 0 &&
         SNAPSHOT_WORD(snapshot, flag_signed_zeros) == 0 &&
         SNAPSHOT_WORD(snapshot, flag_errno_math) == 0;
}

void check_disallowed_call(tree call) {
  compiler_option_band* b = band();
  if (!b || !call || tree_code_of(call) != tree_code::call_expr || !b->disallowedCallCount)
    return;
  // Operand 1 holds the callee, and a direct call may wrap it in an address expression. Calls
  // through a pointer do not reduce to a function declaration and are ignored.
  tree function = tree_operand(call, 1);
  if (function && tree_code_of(function) == tree_code::addr_expr)
    function = tree_operand(function, 0);
  if (!function || tree_code_of(function) != tree_code::function_decl) return;
  tree name = tree_as<tree_decl_minimal>(function)->name;
  if (!name) return;
  const char* text = identifier_text(name);
  for (uint32_t i = 0; i < b->disallowedCallCount; ++i)
    if (strcmp(b->disallowedCalls[i], text) == 0) {
      // Names must match exactly, including case. Returning at the first match gives one warning
      // per call even if the list repeats a name.
      report_warning(69, "disallowed call to %qs", text);
      return;
    }
}
