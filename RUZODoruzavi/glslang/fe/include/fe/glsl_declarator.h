// Declarators: the chain of records the parser builds for each declared
// name (an identifier wrapped in function, array, pointer and attribute
// declarators), the parameter records, and the GLSL checks on declared
// names and function names.
#pragma once

#include <cstdint>

#include "fe/glsl_type_qualifiers.h"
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

// ---- Declaration processing.

// The contexts a declarator is turned into a declaration in.
enum glsl_decl_context : int32_t {
  kDeclContextNormal = 0,
  kDeclContextFunctionDefinition = 1,
  kDeclContextParameter = 2,
  kDeclContextField = 3,
  kDeclContextTypeName = 4,
};

// Language flags of a function declaration: a built-in whose type has an
// argument list, a built-in the shader has declared (also on variables),
// declared inline.
inline constexpr uint8_t kGlslDeclBuiltinPrototype = 1u << 0;
inline constexpr uint8_t kGlslDeclDeclaredBuiltin = 1u << 2;
inline constexpr uint8_t kGlslDeclDeclaredInline = 1u << 7;

// The mark every variable declaration made from the shader text carries
// (built-in variables carry none); the variable dump reads it.
inline constexpr uint32_t kVarShaderDeclaration = 1u << 17;
inline bool glsl_decl_from_shader_text(tree d) {
  return d && tree_code_of(d) == tree_code::var_decl && (tree_as<tree_var_decl>(d)->var_flags & kVarShaderDeclaration);
}

// The declaration (variable, parameter, field, function or type) or, for a
// type name, the type a declarator and its specifiers give; null for a
// function definition whose declarator declares no function.
tree grokdeclarator(const glsl_declarator* declarator, glsl_declspecs* specs, int32_t context, bool initialized,
                    tree width);
tree glsl_start_decl(glsl_declarator* declarator, glsl_declspecs* specs, bool initialized);
void finish_decl(tree decl, tree init, tree unused);
void glsl_push_parm_decl(const glsl_parm* parm);
tree glsl_grok_field(uint32_t location, glsl_declarator* declarator, glsl_declspecs* specs, tree width);
// A type name (its specifiers and abstract declarator) as a type.
tree glsl_grok_typename(const glsl_parm* typeName);
tree glsl_grok_parm_typename(const glsl_parm* parm);
// Closes the parameter list of the current parameter scope.
glsl_parm_info* glsl_collect_parms(bool ellipsis);

// What the declarations read of the parser: the input primitive of a
// geometry shader's layout (0 unknown, 1 points, 2 lines, 3 lines with
// adjacency, 4 triangles, 5 triangles with adjacency).
int32_t& glsl_gs_input_primitive();
// The warning on the use of a deprecated declaration or type at a place,
// through the compile driver's hook.
void report_deprecated_use(tree node, uint32_t location);
