// The GLSL built-in functions as the compile driver reaches them.
#pragma once

// Clears the table of built-in declarations by code.
void glsl_clear_builtin_decls();
// Declare what the language words newly enable and was not yet declared.
void glsl_define_builtin_functions();
void glsl_define_builtin_variables();
