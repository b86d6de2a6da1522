// The gimplification hooks of the GLSL front end: the whole-function entry
// and the treatment of the front end's own expressions (constructors that
// might hold compound literals, self-initialised locals).
#include <cstring>

#include "fe/front_end.h"
#include "fe/gimple.h"
#include "fe/glsl_function.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

tree_code code(tree t) { return tree_code_of(t); }

void failure(int line, const char* function) {
  report_internal_failure("RUZODoruzavi/glslang/fe/sl_Glsl_gimplify", line, function);
  compiler_escape();
}

// A copy of the constructor with its own element vector.
tree copyConstructor(tree ctor) {
  // Failure is signalled by handing back ctor itself, so the caller must compare the result with
  // its argument before writing to it.
  tree copy = copy_node_stat(ctor);
  if (!copy) return ctor;
  const uint32_t n = constructor_element_count(ctor);
  vec_header* elements = n ? vec_gc_obj_reserve_exact(nullptr, int32_t(n), sizeof(vec_header), sizeof(constructor_elt))
                           : nullptr;
  if (n && !elements) return ctor;
  if (n) {
    // The elements lie directly behind the vector's header, so elements + 1 is the first of them.
    // The value trees themselves stay shared with the original.
    std::memcpy(elements + 1, constructor_elements(ctor), n * sizeof(constructor_elt));
    elements->count = n;
  }
  tree_as<tree_constructor>(copy)->elements = elements;
  return copy;
}

}  // namespace

void glsl_genericize_function(tree fn) { gimplify_whole_function(fn); }

// Copies on write: the argument comes back untouched when nothing was replaced, so callers detect
// a rewrite by comparing pointers. For {a, literal, b} with a replaceable literal, the copy is
// made at index 1 and index 2 is then read from that copy. Nested constructors recurse under the
// same contract.
tree optimize_compound_literals_in_ctor(tree ctor) {
  if (!ctor || code(ctor) != tree_code::constructor) return ctor;
  tree result = ctor;
  const uint32_t n = constructor_element_count(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    // The element is read from the vector of the constructor being built.
    if (i >= constructor_element_count(result)) {
      vec_report_domain_error("index", "VEC(constructor_elt,base)", __FILE__, __LINE__,
                              "optimize_compound_literals_in_ctor");
      return result;
    }
    tree value = constructor_elements(result)[i].value;
    tree replacement = value;
    if (value && code(value) == tree_code::constructor) {
      replacement = optimize_compound_literals_in_ctor(value);
    } else if (value && code(value) == tree_code::compound_literal_expr) {
      tree declExpr = tree_operand(value, 0);
      tree decl = declExpr && code(declExpr) == tree_code::decl_expr ? tree_operand(declExpr, 0) : declExpr;
      // A literal gives way to its initialiser only while neither it nor its decl is addressable;
      // one whose address is taken needs a real object to point at.
      if (!tcommon(value)->addressable && decl && tree_is_decl(decl) && !tcommon(decl)->addressable &&
          tree_as<tree_decl_common>(decl)->initial)
        replacement = tree_as<tree_decl_common>(decl)->initial;
    }
    if (replacement == value) continue;
    // Only the first replacement copies. If result still equals ctor afterwards, the copy failed
    // and the original is returned unmodified.
    if (result == ctor) result = copyConstructor(ctor);
    if (result == ctor) return ctor;
    constructor_elements(result)[i].value = replacement;
  }
  return result;
}

// Answers kGsOk only after replacing *slot; kGsUnhandled leaves the expression to the caller, and
// kGsError follows an internal failure.
int32_t c_gimplify_expr(tree* slot) {
  tree e = slot ? *slot : nullptr;
  if (!e) return kGsUnhandled;
  switch (code(e)) {
    case tree_code::modify_expr:
    case tree_code::init_expr: {
      tree rhs = tree_operand(e, 1);
      if (rhs && code(rhs) == tree_code::compound_literal_expr) {
        failure(__LINE__, "c_gimplify_expr");
        return kGsError;
      }
      if (rhs && code(rhs) == tree_code::constructor) {
        tree rewritten = optimize_compound_literals_in_ctor(rhs);
        if (rewritten != rhs) {
          // The assignment is copied too, so the node that *slot held before keeps its old
          // right-hand side.
          tree copy = copy_node_stat(e);
          *tree_operand_slot(copy, 1) = rewritten;
          *slot = copy;
          return kGsOk;
        }
      }
      return kGsUnhandled;
    }
    case tree_code::decl_expr: {
      // int x = x: no self-initialisation warning is wanted.
      tree decl = tree_operand(e, 0);
      // Self-initialisation shows as an initial that points back at the decl itself; external and
      // static variables are left alone.
      if (decl && code(decl) == tree_code::var_decl && !(tree_as<tree_decl_common>(decl)->flags2 & kDeclExternal) &&
          !tcommon(decl)->static_flag && tree_as<tree_decl_common>(decl)->initial == decl)
        tcommon(decl)->no_warning = 1;
      return kGsUnhandled;
    }
    case tree_code::compound_literal_expr:
      failure(__LINE__, "c_gimplify_expr");
      return kGsError;
    default:
      return kGsUnhandled;
  }
}
