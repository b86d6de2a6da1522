// The GLSL rules on storage classes, array sizes, varying types, parameter
// directions, precisions, initializers, `main` and redeclarations, as the
// declaration steps check them.
#include "fe/glsl_qualifier_rules.h"

#include <cstring>

#include "fe/glsl_decl.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

// Null while no compiler state is current. isEs then answers false and stage answers -1, which
// matches none of the stage tests below, so the stage and ES rules stay quiet.
const compiler_language_words* words() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->language : nullptr;
}
bool isEs() {
  const compiler_language_words* l = words();
  return l && (l->glsl_mode_bits & kModeEs);
}
int32_t stage() {
  const compiler_language_words* l = words();
  return l ? l->glsl_shader_stage : -1;
}
// Strips every array level, so an array of arrays of float yields float. A null type comes back as
// null.
tree elementOf(tree type) {
  while (type && tree_code_of(type) == tree_code::array_type) type = tcommon(type)->type;
  return type;
}
// An array of samplers counts as a sampler, because the array levels are removed first.
bool isSampler(tree type) {
  type = elementOf(type);
  return type && tree_code_of(type) == tree_code::sampler_type;
}
bool isUniform(uint32_t storageClass) {
  return storageClass == kStorageClassUniform || storageClass == kStorageClassBindableUniform;
}
bool named(tree decl, const char* text) {
  tree n = decl ? tree_as<tree_decl_minimal>(decl)->name : nullptr;
  return n && std::strcmp(tree_as<tree_identifier>(n)->entry.name, text) == 0;
}
// The qualifiers a parameter's type carries for the direction rule (the
// `in` bit takes no part).
int32_t directionMask(tree type) {
  return type ? type_qualifier_set(type) & (kQualConst | kQualVolatile | kQualRestrict | kGlslQualOut | kGlslQualInout)
              : 0;
}
tree listValue(tree l) { return tree_as<tree_list>(l)->value; }

}  // namespace

// Reports the specifiers that a function definition may not carry, then removes them from specs so
// that later steps see a plain definition. `auto` earns only a pedantic warning; the other listed
// classes are errors.
void glsl_rule_definition_storage(glsl_declspecs* specs) {
  if (!specs) return;
  const char* message = nullptr;
  switch (specs->storage_class) {
    case kStorageClassAuto:
      report_pedwarn_at(current_compiler_proper_state()->diagnostics.inputLocation, 0,
                        "function definition declared %<auto%>");
      break;
    case kStorageClassRegister: message = "function definition declared %<register%>"; break;
    case kStorageClassTypedef: message = "function definition declared %<typedef%>"; break;
    case kStorageClassIn: message = "function definition declared %<varyingin or attribute%>"; break;
    case kStorageClassOut: message = "function definition declared %<varyintout%>"; break;
    case kStorageClassCentroidIn: message = "function definition declared %<centroidin%>"; break;
    case kStorageClassCentroidOut: message = "function definition declared %<centroidout%>"; break;
    case kStorageClassUniform:
    case kStorageClassBindableUniform: message = "function definition declared %<uniform%>"; break;
    default: break;
  }
  if (message) report_compile_error(message);
  if (specs->thread_flag) report_compile_error("function definition declared %<__thread%>");
  // The `auto` case leaves message null, so it needs its own test here. A storage class that
  // reached the default case is kept.
  if (message || specs->storage_class == kStorageClassAuto) specs->storage_class = kStorageClassNone;
  specs->thread_flag = 0;
}

// Returns the tree to use as the array bound. Null (no size written) and the error node pass
// through unreported, and a refused size is replaced by a usable constant.
tree glsl_rule_array_size(tree size, const char* name) {
  if (!size || is_error_mark(size)) return size;
  if (tree_code_of(size) == tree_code::var_decl) {
    // gl_VerticesIn sizes an array by the largest input primitive.
    if (named(size, "gl_VerticesIn")) return build_host_int_constant(nullptr, 6);
    if (tcommon(size)->readonly) {
      tree initial = tree_as<tree_decl_common>(size)->initial;
      // A read-only variable folds to its value when that is an integer constant: after `const int
      // n = 4`, the bound n becomes the constant 4. With any other initial value, or none, the
      // variable itself is returned.
      return initial && tree_code_of(initial) == tree_code::integer_cst ? initial : size;
    }
  } else if (tree_code_of(size) == tree_code::integer_cst || tcommon(size)->readonly) {
    return size;
  }
  // After the error the bound becomes 1, not the error node, so the declaration still gets an
  // array type with a constant size. An unnamed declarator is reported as "type name".
  report_compile_error("Can not declare array with none constant size %s", name ? name : "type name");
  return build_host_int_constant(nullptr, 1);
}

// Returns the element type when an array of it is allowed, or the error node after reporting.
// Outside ES every element type passes.
tree glsl_rule_es_array(tree element, uint32_t storageClass, bool inParameterList) {
  if (!isEs() || !element || is_error_mark(element)) return element;
  // A const element is refused unless it is a sampler, belongs to a parameter or has uniform
  // storage; those may be read-only without being constant arrays.
  if ((type_qualifier_set(element) & kQualConst) && !isSampler(element) && !inParameterList &&
      !isUniform(storageClass)) {
    report_compile_error("GLSL do not support const array.");
    return error_mark_node();
  }
  if (stage() == 0 && storageClass == kStorageClassIn) {
    report_compile_error("GLSL do not support attribute array.");
    return error_mark_node();
  }
  return element;
}

tree glsl_rule_array_of_arrays(tree element, uint32_t storageClass) {
  // Inputs of stage 3 are the one place where a second array level is accepted. Everything else is
  // reported and becomes the error node.
  if (stage() == 3 && storageClass == kStorageClassIn) return element;
  report_compile_error("GLSL do not support array array.");
  return error_mark_node();
}

tree glsl_rule_geometry_input_size(uint32_t storageClass, int32_t inputPrimitive) {
  // Indexed directly by the input primitive: 4 gives 3 vertices and 5 gives 6. Entry 0 only fills
  // the slot, since the range test below admits 1 to 5.
  static constexpr int64_t kVertices[6] = {0, 1, 2, 4, 3, 6};
  // Null tells the caller that the input primitive supplies no size for this declaration.
  if (stage() != 3 || storageClass != kStorageClassIn || inputPrimitive < 1 || inputPrimitive > 5) return nullptr;
  return build_host_int_constant(nullptr, kVertices[inputPrimitive]);
}

tree glsl_rule_varying_type(tree type, uint32_t storageClass) {
  if (!type || is_error_mark(type)) return type;
  // A varying has two ends: an output of stage 0 and an input of stage 4. Other combinations, and
  // all non-ES compiles, return the type unchanged.
  const bool varying = (storageClass == kStorageClassIn && stage() == 4) || (storageClass == kStorageClassOut && stage() == 0);
  if (!varying || !isEs()) return type;
  const tree_code c = tree_code_of(type);
  // words() needs no null test here because isEs has already found the language state. Records and
  // blocks become acceptable once the version bit reaches 0x4000.
  if ((c == tree_code::record_type || c == tree_code::block_type) && words()->glsl_version_bit < 0x4000) {
    report_compile_error("record type variable could not declare as varying");
    return error_mark_node();
  }
  if (c == tree_code::boolean_type) {
    report_compile_error("boolean type could not declare as varying");
    return error_mark_node();
  }
  if (c == tree_code::integer_type) {
    report_compile_error("integer type could not declare as varying");
    return error_mark_node();
  }
  return type;
}

void glsl_rule_parameter_direction(glsl_declspecs* specs) {
  // Direction 1 is the default and is filled in only when the parameter has none, so a written
  // direction is never overwritten.
  if (specs && specs->direction == 0) specs->direction = 1;
}

uint32_t glsl_rule_precision(const glsl_declspecs* specs) {
  if (!specs) return 0;
  // A precision written in the declaration wins over the default. The default is chosen by type
  // word, where vectors and matrices share the float one and integer vectors the int one; other
  // type words give 0.
  if (specs->precision) return specs->precision;
  const compiler_glsl_declspecs_band* band = glsl_declspecs_band();
  if (!band) return 0;
  switch (specs->type_word) {
    case kTwFloat:
    case kTwVec:
    case kTwDvec:
    case kTwMat:
    case kTwDmat: return band->default_float_precision;
    case kTwInt:
    case kTwIvec: return band->default_int_precision;
    default: return 0;
  }
}

// Decides whether declaration x may go ahead with the initializer given. The pointer may be null,
// which counts as having no initializer; false means that an error was reported, or that x is
// null.
bool glsl_rule_initializer(tree x, tree* initializer) {
  if (!x) return false;
  tree init = initializer ? *initializer : nullptr;
  if (tree_code_of(x) == tree_code::parm_decl) {
    // A parameter's initializer is dropped rather than reported here, and the parameter is
    // accepted.
    if (initializer) *initializer = nullptr;
    return true;
  }
  const uint32_t storage = tcommon(x)->storage_qualifier;
  if (storage == kStorageClassIn || storage == kStorageClassOut || storage == kStorageClassCentroidIn ||
      storage == kStorageClassCentroidOut) {
    // Returning here also keeps a read-only input away from the "const must be initialized" test
    // below.
    if (!init) return true;
    report_compile_error("varying type could not be inited!\n");
    return false;
  }
  tree type = tcommon(x)->type;
  if (init && isSampler(type)) {
    report_compile_error("sampler type is read only!\n");
    return false;
  }
  if (init && isEs() && isUniform(storage)) {
    report_compile_error("uniform type is read only!\n");
    return false;
  }
  // A read-only variable with no value is an error unless its value comes from elsewhere:
  // samplers, uniforms, gl_VerticesIn and names declared in a parameter scope are exempt.
  if (!init && tcommon(x)->readonly && !isSampler(type) && !isUniform(storage) && !named(x, "gl_VerticesIn") &&
      !glsl_in_parameter_scope()) {
    report_compile_error("const must be initialized.\n");
    return false;
  }
  return true;
}

void glsl_rule_main_parameters(tree name, const glsl_parm_info* parms) {
  if (!name || std::strcmp(tree_as<tree_identifier>(name)->entry.name, "main") != 0 || !parms) return;
  // `main(void)` arrives as a list with a single entry whose value is void. That form is accepted,
  // as is an absent list; a longer list or a non-void entry counts as arguments.
  const bool onlyVoid = parms->types && tree_code_of(parms->types) == tree_code::tree_list &&
                        !tcommon(parms->types)->chain && listValue(parms->types) &&
                        tree_code_of(listValue(parms->types)) == tree_code::void_type;
  if (parms->parms || (parms->types && !onlyVoid)) report_compile_error("main function could not have argument.");
}

void glsl_rule_main_return(tree function) {
  if (!function || !named(function, "main")) return;
  tree type = tcommon(function)->type;
  // The type of a function declaration is its function type, and the type of that is the return
  // type.
  tree result = type ? tcommon(type)->type : nullptr;
  if (!result || tree_code_of(result) != tree_code::void_type) report_compile_error("main function must return void.");
}

bool glsl_rule_argument_directions(tree oldTypes, tree newTypes) {
  tree n = newTypes;
  for (tree o = oldTypes; o; o = tcommon(o)->chain) {
    if (!n) {
      report_compile_error("argument is different from declare and define.");
      return false;
    }
    // `out` against `inout` differs, but `in` against no direction at all matches, because
    // directionMask leaves the `in` bit out.
    if (directionMask(listValue(o)) != directionMask(listValue(n))) {
      report_compile_error("the qualifiery of argument is different to declaration.");
      return false;
    }
    n = tcommon(n)->chain;
  }
  return true;
}

bool glsl_rule_variable_redeclaration(tree newDecl, tree oldDecl) {
  // ES allows no second declaration of a variable, whatever the types are.
  if (isEs()) {
    report_compile_error("redefinition of %q+D", newDecl);
    glsl_note_previous_decl(oldDecl);
    return false;
  }
  tree oldType = tcommon(oldDecl)->type, newType = tcommon(newDecl)->type;
  // Going from unsized to sized is fine, as in `float a[]` followed by `float a[4]`. The reverse
  // order would lose the known size and is refused.
  if (oldType && newType && tree_as<tree_type>(oldType)->size && !tree_as<tree_type>(newType)->size) {
    report_compile_error("Redeclare imcomplete type after complete type");
    glsl_note_previous_decl(oldDecl);
    return false;
  }
  return true;
}

// Compares machine modes rather than the types themselves, first for the return values and then
// argument by argument. A mismatch gives only a warning, and false tells the caller not to treat
// the two as the same function.
bool glsl_rule_builtin_signature(tree newDecl, tree builtinDecl) {
  tree nt = tcommon(newDecl)->type, ot = tcommon(builtinDecl)->type;
  bool same = nt && ot && tcommon(nt)->type && tcommon(ot)->type &&
              type_mode(tcommon(nt)->type) == type_mode(tcommon(ot)->type);
  // When the return types already disagree both lists stay null, so the loop is skipped and
  // control falls to the warning.
  tree n = same ? tree_as<tree_type>(nt)->values : nullptr, o = same ? tree_as<tree_type>(ot)->values : nullptr;
  for (; same && n && o; n = tcommon(n)->chain, o = tcommon(o)->chain) {
    tree a = listValue(n), b = listValue(o);
    same = a && b && type_mode(a) == type_mode(b);
  }
  // Both lists must run out together. Two arguments against three leave one pointer set, which
  // counts as a conflict.
  if (same && !n && !o) return true;
  report_warning(0, "conflicting types for built-in function %q+D", newDecl);
  return false;
}
