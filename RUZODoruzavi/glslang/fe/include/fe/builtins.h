// The GLSL built-in functions as the compile driver reaches them.
#pragma once

// Clears the table of built-in declarations by code.
void glsl_clear_builtin_decls();
