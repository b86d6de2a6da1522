// The lexer interface between the preprocessor and the parser: classified
// tokens with identifier nodes and typed constants.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct glslpp_reader;
struct glslpp_token;

// Lex flags: string literals without character-set translation; adjacent
// string literals not joined.
inline constexpr int32_t kLexUntranslated = 1 << 0;
inline constexpr int32_t kLexNoJoin = 1 << 1;
// The extra token flag of an integer constant spelled as the single digit 0.
inline constexpr uint8_t kLexFlagSingleZero = 0x80;

// The next token's kind, with its value, location and flags stored where
// given (each may be null but the value's).
int32_t c_lex_with_flags(tree* value, uint32_t* location, uint8_t* flags, int32_t lexFlags);
// A floating constant of a number token with its classification.
tree interpret_float(const glslpp_token* token, uint32_t flags);
// The kind (an index of the integer types, 11 for none) of the narrowest
// unsigned type holding the value, from the width of the flags.
int glsl_narrowest_unsigned_type(uint64_t low, uint64_t high, uint32_t flags);
// The string constant with its array type and flags set.
tree glsl_set_string_type(tree s);

void glsl_line_change(glslpp_reader* reader, const glslpp_token* token, int collecting);
void glsl_ident_directive(glslpp_reader* reader, uint32_t location, const char* text);
void glsl_unknown_pragma(glslpp_reader* reader, uint32_t location);
