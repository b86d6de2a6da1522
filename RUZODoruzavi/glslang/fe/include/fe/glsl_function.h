// Function definitions and prototypes: their start, the parameters, their
// finish with the GLSL rewrites of the body (assignments inside short-circuit
// conditions, the global initial values at the start of main) and the
// hand-over to gimplification and the call graph; built-in functions
// entered in the external scope; the declarations of a for loop's first
// clause; the function context around nested functions; the gimplification
// hooks.
#pragma once

#include <cstdint>

#include "fe/cgraph.h"
#include "fe/function_record.h"
#include "fe/glsl_declarator.h"
#include "fe/tree.h"

struct function_record;

// 1 when the declarator declares a function (0: the parser reports the
// syntax error). With alreadyDefined (a prototype), *alreadyDefined becomes
// 1 when the function is already defined and the prototype is dropped.
int32_t glsl_start_function(glsl_declspecs* specs, glsl_declarator* declarator, tree attributes,
                            int32_t* alreadyDefined);
void glsl_store_parm_decls(bool hasBody);
void glsl_finish_function_definition();
// Hands a finished main over once every global of the unit is known: its
// body starts with the assignments of the initialised globals.
void glsl_hand_over_main();
tree glsl_check_for_loop_decls();
void glsl_push_function_context();
void glsl_pop_function_context();

// The short-circuit rewrite of a function body (a bind expression): inside
// the condition of each top-level if, every assignment that evaluation may
// skip is moved in front of the if under a guard of saved operands.
void glsl_rewrite_short_circuit_assignments(tree fn, tree body);

// Gimplification hooks.
void glsl_genericize_function(tree fn);
tree optimize_compound_literals_in_ctor(tree ctor);

// The statement lists of the parser: a new list made current, and the
// closing of a list (a list of one statement gives that statement).
tree glsl_push_stmt_list();
tree glsl_pop_stmt_list(tree list);
