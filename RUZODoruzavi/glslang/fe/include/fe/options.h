// The compiler's option words: the optimisation options with their
// per-compile settings, the snapshot record that the tree module interns as
// an option node, and the target option snapshot.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fe/infrastructure.h"

// The optimisation option words of a thread, in snapshot order.
struct compiler_optimisation_words {
  int32_t align_functions;
  int32_t optimize;
  int32_t optimize_size;
  int32_t flag_argument_noalias;
  int32_t flag_branch_probabilities;
  int32_t flag_no_common;
  int32_t flag_data_sections;
  int32_t flag_expensive_optimizations;
  int32_t flag_finite_math_only;
  int32_t flag_float_store;
  int32_t flag_errno_math;
  int32_t flag_merge_constants;
  int32_t flag_omit_frame_pointer;
  int32_t flag_optimize_sibling_calls;
  int32_t flag_pack_struct;
  int32_t flag_no_peephole;
  int32_t flag_pcc_struct_return;
  int32_t flag_reorder_blocks_and_partition;
  int32_t flag_rounding_math;
  int32_t flag_signaling_nans;
  int32_t flag_signed_zeros;
  int32_t flag_single_precision_constant;
  int32_t flag_toplevel_reorder;
  int32_t flag_trapping_math;
  int32_t flag_trapv;
  int32_t flag_tree_ter;
  int32_t flag_unsafe_math_optimizations;
  int32_t flag_whole_program;
  int32_t flag_wrapv;
};
inline constexpr int kOptimisationWords = 29;
static_assert(sizeof(compiler_optimisation_words) == kOptimisationWords * 4);

// A snapshot: align_functions whole, every other word as one byte.
struct cl_optimization {
  int32_t align_functions;
  uint8_t words[kOptimisationWords - 1];  // optimize .. flag_wrapv
};
static_assert(sizeof(cl_optimization) == 32);

struct cl_target_option {
  uint32_t target_flags;
  uint32_t ix86_isa_flags;
};

// The option band of the compiler proper's record.
struct compiler_option_band {
  compiler_optimisation_words words;
  uint32_t target_flags;
  uint32_t ix86_isa_flags;
  uint8_t firstDecoding;           // 1 until a compile decodes its options
  tree defaultOptimization;        // during a compile
  tree currentOptimization;        // during a compile
  uint32_t memoryReport;           // never set
  uint32_t disallowedCallCount;    // the disallowed-call list; empty
  const char* const* disallowedCalls;
};

// The starting values of a thread's options.
void init_compile_option_words(compiler_option_band* band);

void decode_compile_options(int32_t count, const char* const* arguments);
void finish_compile_options();
void cl_optimization_save(cl_optimization* snapshot);
void cl_optimization_apply(const cl_optimization* snapshot);
void print_optimization_node(FILE* file, int indent, const cl_optimization* snapshot);
void print_target_option_node(FILE* file, int indent, const cl_target_option* snapshot);
void save_target_options(cl_target_option* snapshot);
bool optimization_record_is_fast_math(const cl_optimization* snapshot);
void check_disallowed_call(tree call);
// The names of the snapshot's words, as the dumps print them.
extern const char* const kOptimisationWordNames[kOptimisationWords];
