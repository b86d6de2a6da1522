// The compile driver's services for the rest of the compiler: the end-of-unit
// wrap-up of global declarations with its warnings, the deprecated-use
// warning, the function-start note, the memory report, the diagnostics' tree
// printer and two bit functions.
#pragma once

#include <cstdint>

#include "fe/cgraph.h"
#include "fe/infrastructure.h"

void prepare_global_decl(tree d);
bool output_global_var_if_needed(tree d);
bool emit_pending_global_decls(tree* decls, int32_t count);  // whether any was output
void check_global_decl_use(tree d);
void check_all_global_decls(tree* decls, int32_t count);

void report_deprecated_use(tree node);
void note_current_function();
void report_module_memory_use();
// The services the compile unit's output calls (installed in every thread's
// record).
const cgraph_host_hooks* compile_unit_host_hooks();

// The format decoder of the diagnostics' printer for %D, %F and %T.
bool glsl_tree_printer(pretty_printer_state* printer, pp_text* text, const char* spec, int precision,
                       bool wide, bool setLocus, bool hash);

// -1 for 0, else the index of the highest set bit (0 to 63).
int32_t highest_bit_index(uint64_t x);
// The bit index when x has at most one bit set, else -1.
int32_t log2_if_power_of_two(uint64_t x);
