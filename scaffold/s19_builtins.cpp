// The GLSL built-in functions, until they are built: there is no table of
// built-in declarations to clear, and nothing is declared.
#include "fe/builtins.h"

void glsl_clear_builtin_decls() {}
void glsl_define_builtin_functions() {}
void glsl_define_builtin_variables() {}
