// Declarators: the chain of records the parser builds for each declared
// name (an identifier wrapped in function, array, pointer and attribute
// declarators), the parameter records, and the GLSL checks on declared
// names and function names.
#pragma once

#include <cstdint>

#include "fe/glsl_declspecs.h"
#include "fe/tree.h"

enum glsl_declarator_kind : int32_t {
  kDeclaratorId = 0,
  kDeclaratorFunction = 1,
  kDeclaratorArray = 2,
  kDeclaratorPointer = 3,
  kDeclaratorAttrs = 4,
};

// What a closed parameter list holds.
struct glsl_parm_info {
  tree parms;          // the parameter declarations in order
  tree tags;           // tags declared in the list
  tree types;          // the parameter types, ending in void for a prototype
  tree others;         // enumerators, functions and types declared in the list
  tree pending_sizes;
  uint8_t had_unspecified_array;  // a [*] was seen in the list
};

struct glsl_declarator {
  int32_t kind;
  glsl_declarator* inner;
  uint32_t locus;          // identifier: the input location when made
  tree identifier;         // identifier: null in abstract declarators
  glsl_parm_info* parms;   // function
  tree size;               // array: null for []
  int32_t quals;           // array and pointer: the qualifier mask
  tree attributes;         // array and attributes
  uint8_t is_static;       // array
  uint8_t unspecified;     // array: [*]
};

struct glsl_parm {
  glsl_declspecs* specs;
  tree attributes;
  glsl_declarator* declarator;
};

glsl_declarator* glsl_make_id_declarator(tree identifier);
glsl_declarator* glsl_make_array_declarator(tree size, glsl_declspecs* quals, bool isStatic, bool unspecified);
glsl_declarator* glsl_set_declarator_inner(glsl_declarator* declarator, glsl_declarator* inner);
glsl_declarator* glsl_make_function_declarator(glsl_parm_info* parms, glsl_declarator* inner);
glsl_declarator* glsl_make_pointer_declarator(glsl_declspecs* quals, glsl_declarator* inner);
glsl_declarator* glsl_make_attrs_declarator(tree attributes, glsl_declarator* inner);
glsl_parm* glsl_make_parm(glsl_declspecs* specs, tree attributes, glsl_declarator* declarator);
// Rejects a function named like a member of an instance-less uniform block
// bound in the current scope.
void glsl_check_function_name(tree identifier);

// A type name (of a cast or compound literal): its specifiers and its
// abstract declarator.
struct glsl_type_name {
  glsl_declspecs* specs;
  glsl_declarator* declarator;
};
tree glsl_grok_typename(glsl_type_name* typeName);
