// The GLSL built-in functions, until they are built: there is no table of
// built-in declarations to clear.
#include "fe/builtins.h"

void glsl_clear_builtin_decls() {}
