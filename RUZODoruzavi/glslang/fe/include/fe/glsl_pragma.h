// The front end's pragmas: the handler table registered with the reader as
// deferred pragmas, their dispatch from the parser, and the handler of
// "#pragma SL optimize" with the option strings it applies.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct glslpp_reader;

using glsl_pragma_handler = void (*)(glslpp_reader* reader);
// A pragma's number is its handler's 1-based position, below this bound.
inline constexpr uint32_t kGlslPragmaNumberLimit = 64;

struct compiler_pragma_band {
  glsl_pragma_handler* handlers;  // C heap, from the first registration to the end of the compile
  uint32_t count;
  uint32_t capacity;
  tree optimizeArguments;  // the arguments of every optimize pragma of the compile, in order
};

void c_register_pragma_1(const char* space, const char* name, glsl_pragma_handler handler,
                         bool allowExpansion);
void glsl_register_pragma_plain(const char* space, const char* name, glsl_pragma_handler handler);
void glsl_register_pragma_expanded(const char* space, const char* name, glsl_pragma_handler handler);
void c_invoke_pragma_handler(uint32_t number);
void glsl_handle_pragma_optimize(glslpp_reader* reader);
// The token reader of pragma handlers: the end-of-input kind (not consumed)
// at the end of the pragma line or of the input, else the token's kind.
int32_t glsl_pragma_next_token(tree* value);
// Applies the optimize arguments (integer and string constants) to the
// compile's options; false when an argument was rejected.
bool parse_optimize_options(tree arguments, bool attribute);
