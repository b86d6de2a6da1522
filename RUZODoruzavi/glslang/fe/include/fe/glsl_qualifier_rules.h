// The GLSL storage, interpolation, precision and parameter rules that the
// declaration steps apply: each check gives its rule's message and answers
// what the step goes on with (the corrected type or size, or whether the
// declaration may go on). The checks of the specifiers, of declared names
// and of struct member lists live with their builders.
#pragma once

#include <cstdint>

#include "fe/glsl_declarator.h"
#include "fe/glsl_declspecs.h"
#include "fe/tree.h"

// A function definition carries no storage class: the message of its
// class, and the class (and a thread-local flag) dropped.
void glsl_rule_definition_storage(glsl_declspecs* specs);
// An array size: a const variable's integer-constant initial value (the
// variable itself without one), an integer constant, or a read-only
// expression; gl_VerticesIn stands for 6. Anything else is reported with
// the declared name and gives size 1.
tree glsl_rule_array_size(tree size, const char* name);
// ES: no const arrays (samplers, uniforms and parameters aside) and no
// vertex-input arrays. The element type, or the error type.
tree glsl_rule_es_array(tree element, uint32_t storageClass, bool inParameterList);
// An array declarator inside another one: only geometry-shader inputs may
// be arrays of arrays. The element type, or the error type.
tree glsl_rule_array_of_arrays(tree element, uint32_t storageClass);
// The size a geometry-shader input without size takes from the input
// primitive (1 points, 2 lines, 3 lines_adjacancy, 4 triangles, 5
// triangles_adjacancy); null when none applies.
tree glsl_rule_geometry_input_size(uint32_t storageClass, int32_t inputPrimitive);
// Outputs of a vertex shader and inputs of a fragment shader: no struct or
// block types in ES 1.00, no scalar bool or integer types in ES. The type,
// or the error type.
tree glsl_rule_varying_type(tree type, uint32_t storageClass);
// A parameter without direction is `in`.
void glsl_rule_parameter_direction(glsl_declspecs* specs);
// The precision a declaration gets: its own, else the default of its type
// word's kind (float or int), else none.
uint32_t glsl_rule_precision(const glsl_declspecs* specs);
// The initializer rules of a finished declaration; false when the
// declaration must stay unfinished. A parameter's initializer is dropped.
bool glsl_rule_initializer(tree decl, tree* initializer);
// `main` takes no parameters and returns void.
void glsl_rule_main_parameters(tree name, const glsl_parm_info* parms);
void glsl_rule_main_return(tree function);
// A definition repeats the parameter directions of its prototype (the
// argument type lists of the old and the new declaration).
bool glsl_rule_argument_directions(tree oldTypes, tree newTypes);
// Redeclaring a variable: never in ES; in desktop GLSL not unsized after
// sized. False (with the message and a note) when not allowed.
bool glsl_rule_variable_redeclaration(tree newDecl, tree oldDecl);
// A shader function redeclares a built-in when the machine modes of its
// result and arguments are the built-in's; otherwise the warning, and the
// shader's function hides the built-in.
bool glsl_rule_builtin_signature(tree newDecl, tree builtinDecl);
