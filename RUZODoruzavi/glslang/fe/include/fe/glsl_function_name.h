// Overload names: every GLSL function is bound under its name followed by
// one suffix per parameter type, and a call looks its callee up under the
// name its argument types build, searching the implicit conversions of
// desktop GLSL 1.20 and later when no overload matches exactly.
#pragma once

#include <cstddef>

#include "fe/glsl_declarator.h"
#include "fe/tree.h"

// A growing text on the collected heap: names of any length are built in it.
struct glsl_name_buffer {
  char* text;  // NUL-terminated; null before the first append
  size_t length;
  size_t capacity;
};
// Gives the buffer's text back to the heap and empties it.
void glsl_name_buffer_release(glsl_name_buffer* buffer);

// Appends name, then the suffix of each list element's type (a tree_list's
// value, or the element itself: a type, or an expression or declaration
// whose type is taken). False when the text could not be built (its memory,
// or an internal failure with no compile to end).
bool get_overload_name(const char* name, tree list, glsl_name_buffer* buffer);
// The function declarator's identifier becomes the identifier of its
// overload name, except for "main".
void glsl_mangle_declarator_name(glsl_declarator* declarator, glsl_parm_info* parms);
// The declaration a call of function's name with the arguments selects, or
// null (none, or an ambiguous choice).
tree build_overload_function_name(tree function, tree arguments);
