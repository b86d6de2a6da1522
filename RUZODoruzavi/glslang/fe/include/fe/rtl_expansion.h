// The RTL expansion's per-compile set-up and reset, and its end-of-unit hook.
#pragma once

#include <cstdint>

void init_dummy_function_start();
void expand_dummy_function_end();
void init_expmed_costs();
void init_operation_tables();
void init_expr_move_modes();
void reset_expmed_costs();
void reset_function_state();
void release_operation_tables();
void finish_output_sections();

struct tree_node;
// Warns when an expression statement's value is computed and discarded;
// 1 after a warning.
int32_t warn_unused_value(tree_node* expression, uint32_t location);

// The shapes of matrix modes: the column mode, the row mode (a vector with
// one component per column, VOID for other modes), the column count (1 for
// other modes) and the matrix mode of a column mode and a row mode (VOID
// when there is none).
int32_t matrix_column_mode(int32_t mode);
int32_t matrix_row_mode(int32_t mode);
int32_t matrix_mode_columns(int32_t mode);
int32_t matrix_mode_from_vectors(int32_t columnMode, int32_t rowMode);
// The component count of a vector mode (1 for other modes, matrices
// included), its element mode (VOID for other modes) and the transposed
// matrix mode (the mode itself for other modes).
int32_t vector_mode_components(int32_t mode);
int32_t vector_mode_element_mode(int32_t mode);
int32_t transposed_matrix_mode(int32_t mode);

