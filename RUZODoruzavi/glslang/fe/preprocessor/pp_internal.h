// What the preprocessor's own files share beyond the public header: heap
// blocks that the reader keeps track of, so that a compile that ends early
// frees them with the reader, and the pushes of owned token contexts.
#pragma once

#include <cstddef>

#include "fe/preprocessor.h"

// count * size bytes (zeroed); a size that cannot be represented ends the
// compile like a failed allocation. Null only outside a compile.
void* pp_tracked_alloc(glslpp_reader* r, size_t count, size_t size);
void* pp_tracked_realloc(glslpp_reader* r, void* block, size_t count, size_t size);
void pp_tracked_free(glslpp_reader* r, void* block);
// Hands a tracked block over to the caller: the reader no longer frees it.
void pp_untrack(glslpp_reader* r, void* block);
void pp_free_tracked(glslpp_reader* r);

// Pushes count token records in a tracked block that goes with the context.
bool pp_push_owned_tokens(glslpp_reader* r, glslpp_token* tokens, uint32_t count);

// Reads from the lexer on a base level of its own (a pushed buffer read
// while macro contexts are current), and back to the saved level.
glslpp_context* pp_enter_fresh_base(glslpp_reader* r);
void pp_leave_fresh_base(glslpp_reader* r, glslpp_context* saved);
