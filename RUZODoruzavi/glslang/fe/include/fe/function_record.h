// The per-function compile state of the expansion: the record of each
// function declaration, made current for the thread and saved and restored
// around nested work, and whether a value is returned in memory.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct function_record {
  tree decl;
  tree localDecls;  // tree_list cells whose values are the function's variables
  tree savedBody;   // the function's body
  uint32_t endLocation;  // the closing brace, for the implicit final return
};

// The calling thread's current record, or null.
function_record* current_function_record();
// The record a function declaration owns, or null.
function_record* function_record_of(tree decl);
void push_cfun(function_record* record);
void pop_cfun();
void push_struct_function(tree decl);
// Whether a value of the expression's type is returned in memory.
bool aggregate_value_p(tree expression, tree function);
// The parameter statements of a function body (appended to the list).
void gimplify_parameter_list(tree decl, tree* list);

// The constructor categorisation of the stores: the scalar elements of a
// type (-1 when not known), and of a constructor the non-zero and the
// given elements and whether the object must be cleared first; true when
// every element is a valid static initializer.
int64_t count_type_elements(tree type, bool allowFlexibleArray);
bool count_ctor_elements(tree ctor, int64_t* nonzero, int64_t* total, bool* mustClear);
// Whether a block of the size can be moved by pieces at the alignment.
bool can_move_by_pieces(uint64_t bytes, uint32_t alignBits);

// The block tree: clears the entered marks of a block and all its
// sub-blocks; reverses a chain of blocks and returns its new head.
void clear_block_used_marks(tree block);
tree reverse_block_chain(tree chain);
