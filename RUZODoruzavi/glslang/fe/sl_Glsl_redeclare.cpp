// Redeclarations: whether a new declaration may be the entity an old one
// declares (the GLSL rules for built-in variables and functions, prototypes
// and definitions, ES variables and parameter directions), and the merging
// of the new declaration into the old tree that others already point to.
#include <cstring>

#include "fe/front_end.h"
#include "fe/function_record.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

tree_code code(tree t) { return tree_code_of(t); }
tree_decl_minimal* dm(tree t) { return tree_as<tree_decl_minimal>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree_function_decl* fd(tree t) { return tree_as<tree_function_decl>(t); }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree typeOf(tree t) { return tcommon(t)->type; }

bool esCompile() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && (st->language.glsl_mode_bits & kModeEs);
}
bool isBuiltinFunction(tree d) { return code(d) == tree_code::function_decl && fd(d)->builtin_class != 0; }
// A built-in function the shader has not declared yet.
bool undeclaredBuiltin(tree d) { return isBuiltinFunction(d) && !(dc(d)->lang_flags & kGlslDeclDeclaredBuiltin); }
// For a function or variable, any initial value counts, including the error node that marks an
// initializer still to be read.
bool isDefinition(tree d) { return dc(d)->initial != nullptr; }
bool hasSavedBody(tree d) {
  function_record* r = function_record_of(d);
  return r && r->savedBody;
}
tree argTypes(tree functionType) { return functionType ? ty(functionType)->values : nullptr; }
int32_t qualifierMask(tree type) {
  return type ? type_qualifier_set(type) & (kQualConst | kQualVolatile | kQualRestrict | kGlslQualOut | kGlslQualInout)
              : 0;
}
// The node kind is tested first, because only nodes with that part have an rtl field to read.
bool hasRtl(tree d) { return tree_code_has_part(code(d), kDeclPartWithRtl) && tree_as<tree_decl_with_rtl>(d)->rtl; }

// The machine modes of two function types agree: the return types and the
// arguments one by one.
bool modesAgree(tree a, tree b) {
  if (type_mode(typeOf(a)) != type_mode(typeOf(b))) return false;
  tree x = argTypes(a), y = argTypes(b);
  // Two absent argument lists agree; an absent one against a present one does not.
  if (!x || !y) return !x && !y;
  for (; x && y; x = tcommon(x)->chain, y = tcommon(y)->chain) {
    tree xt = tree_as<tree_list>(x)->value, yt = tree_as<tree_list>(y)->value;
    if (!xt || !yt || type_mode(xt) != type_mode(yt)) return false;
  }
  return !x && !y;
}

// The decision; *oldType may be replaced by the trial type of a built-in.
bool mayMerge(tree n, tree o, tree* oldType) {
  // The checks run from general to specific: error nodes, kind of symbol, type, the rules of each
  // kind, then parameter directions. Error nodes are refused without a message.
  tree nt = typeOf(n);
  if (is_error_mark(n) || is_error_mark(o) || !nt || is_error_mark(nt) || !*oldType || is_error_mark(*oldType))
    return false;
  if (code(n) != code(o)) {
    // Reusing the name of a built-in that the shader has not declared is only a warning, since the
    // new symbol merely hides it. Against any other symbol it is an error.
    if (undeclaredBuiltin(o)) {
      if (tcommon(n)->public_flag) report_warning(0, "built-in function %q+D declared as non-function", n);
      else report_warning(0, "declaration of %q+D shadows a built-in function", n);
    } else {
      report_compile_error("%q+D redeclared as different kind of symbol", n);
      glsl_note_previous_decl(o);
    }
    return false;
  }
  if (code(n) == tree_code::const_decl) {
    report_compile_error("redeclaration of enumerator %q+D", n);
    glsl_note_previous_decl(o);
    return false;
  }
  if (!glsl_type_compare(nt, *oldType)) {
    if (code(o) == tree_code::function_decl && undeclaredBuiltin(o)) {
      bool accepted = false;
      if (code(nt) == tree_code::function_type && code(*oldType) == tree_code::function_type &&
          modesAgree(nt, *oldType)) {
        // The trial type takes the return and argument types of the new declaration but keeps the
        // attributes of the built-in's type. If it compares equal, it replaces *oldType, and
        // merge_decls then builds the composite type from it.
        tree trial = make_function_type(typeOf(nt), argTypes(nt));
        if (ty(*oldType)->attributes) trial = make_type_attribute_variant(trial, ty(*oldType)->attributes);
        if (glsl_type_compare(nt, trial)) {
          *oldType = trial;
          accepted = true;
        }
      }
      if (!accepted) {
        report_warning(0, "conflicting types for built-in function %q+D", n);
        return false;
      }
    } else if (code(o) == tree_code::function_decl && dm(o)->locus <= 2) {
      // For an old function whose locus is 2 or less the refusal is silent, and its volatile mark
      // is carried over to the new declaration.
      if (tcommon(o)->volatile_flag) tcommon(n)->volatile_flag = 1;
      return false;
    } else {
      if (qualifierMask(nt) != qualifierMask(*oldType))
        report_compile_error("conflicting type qualifiers for %q+D", n);
      else
        report_compile_error("conflicting types for %q+D", n);
      glsl_note_previous_decl(o);
      return false;
    }
  }
  switch (code(n)) {
    case tree_code::type_decl:
      // A repeated typedef is never merged. The message is held back when either side has
      // no_warning set, and merge_decls sets that mark on the old declaration after a refusal, so
      // further repeats are not reported again.
      if (!tcommon(n)->no_warning && !tcommon(o)->no_warning) {
        report_compile_error("redefinition of typedef %q+D", n);
        glsl_note_previous_decl(o);
      }
      return false;
    case tree_code::function_decl:
      if (undeclaredBuiltin(o)) {
        // A non-public function, or a definition without an argument list, hides the built-in
        // instead of becoming it.
        if (!tcommon(n)->public_flag || (isDefinition(n) && !argTypes(nt))) {
          report_warning(0, "declaration of %q+D shadows a built-in function", n);
          return false;
        }
      } else if (isDefinition(n) && isDefinition(o) && hasSavedBody(o)) {
        // This needs a body on both sides, with the old one saved. A prototype followed by its
        // definition, or two prototypes, gets past this test.
        report_compile_error("redefinition of %q+D", n);
        glsl_note_previous_decl(o);
        return false;
      }
      break;
    case tree_code::var_decl:
      // The initialiser of a new declaration is not read yet when it is
      // bound: the error node as its initial value says that one follows.
      if (esCompile() || (isDefinition(n) && isDefinition(o))) {
        report_compile_error("redefinition of %q+D", n);
        glsl_note_previous_decl(o);
        return false;
      }
      // A known size may not be given up: `float a[4]` followed by `float a[]` fails, while the
      // reverse order goes on to the merge.
      if (ty(*oldType)->size && !ty(nt)->size) {
        report_compile_error("Redeclare imcomplete type after complete type");
        glsl_note_previous_decl(o);
        return false;
      }
      break;
    case tree_code::parm_decl:
      report_compile_error("redefinition of parameter %q+D", n);
      glsl_note_previous_decl(o);
      return false;
    default:
      break;
  }
  if (code(n) == tree_code::function_decl) {
    // A definition repeats the parameter directions of its prototype.
    tree x = argTypes(*oldType), y = argTypes(nt);
    for (; x; x = tcommon(x)->chain, y = tcommon(y)->chain) {
      if (!y) {
        report_compile_error("argument is different from declare and define.");
        return false;
      }
      // The lists are compared by position, so swapping an `out` and an `inout` parameter between
      // prototype and definition is caught.
      if (qualifierMask(tree_as<tree_list>(x)->value) != qualifierMask(tree_as<tree_list>(y)->value)) {
        report_compile_error("the qualifiery of argument is different to declaration.");
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Folds n into o and returns true when both declare the same entity. The work runs in two stages:
// n first collects whatever must survive from o, then n's fields are copied over o. Anything from
// o that is not gathered into n beforehand, or saved separately, is lost in the copy. After true,
// o is the tree to go on using.
bool merge_decls(tree n, tree o) {
  if (!n || !o) return false;
  // For an error node the type stays null, which mayMerge refuses.
  tree oldType = o && !is_error_mark(o) ? typeOf(o) : nullptr;
  if (!mayMerge(n, o, &oldType)) {
    // Marks the old declaration after a refusal; the typedef rule reads this mark to avoid
    // repeating itself.
    if (!is_error_mark(o)) tcommon(o)->no_warning = 1;
    return false;
  }
  const tree_code c = code(n);
  // The composite type for both; N keeps O's layout when it still fits.
  tree newType = composite_type(typeOf(n), oldType);
  tcommon(n)->type = newType;
  if (c != tree_code::function_decl && c != tree_code::type_decl) {
    // When the composite type still matches the old one, the old layout is reused, with the
    // stricter alignment of the two: 16 on o and 4 on n gives 16.
    if (comptypes(newType, oldType)) {
      dc(n)->size = dc(o)->size;
      dc(n)->size_unit = dc(o)->size_unit;
      dc(n)->mode = dc(o)->mode;
      if (dc(o)->align > dc(n)->align) dc(n)->align = dc(o)->align;
    } else {
      layout_type(newType);
      // The type has changed, for instance because an array gained its size, so the previous sizes
      // are cleared before the declaration is laid out from the new type.
      dc(n)->size = dc(n)->size_unit = nullptr;
      layout_decl(n, 0);
    }
  }
  // Without this, copying n over o would wipe out the rtl that o already has.
  if (tree_code_has_part(c, kDeclPartWithRtl) && !tree_as<tree_decl_with_rtl>(n)->rtl)
    tree_as<tree_decl_with_rtl>(n)->rtl = tree_as<tree_decl_with_rtl>(o)->rtl;
  // Flags: N's read-only and volatile marks join O's; the definition keeps
  // its value and location.
  tcommon(n)->readonly |= tcommon(o)->readonly;
  tcommon(n)->volatile_flag |= tcommon(o)->volatile_flag;
  // A declaration without a value takes both value and location from the old one, so a bare
  // redeclaration does not move the reported place of the definition.
  if (!dc(n)->initial) {
    dc(n)->initial = dc(o)->initial;
    dm(n)->locus = dm(o)->locus;
  }
  if (c == tree_code::var_decl) {
    if (dc(o)->lang_flags & kGlslDeclDeclaredBuiltin) {
      dc(n)->lang_flags |= kGlslDeclDeclaredBuiltin;
      constexpr uint32_t tls = 7u << kVarTlsShift;
      // Clears the three-bit TLS field in n and fills it with o's bits, leaving the other variable
      // flags of n alone.
      tree_as<tree_var_decl>(n)->var_flags =
          (tree_as<tree_var_decl>(n)->var_flags & ~tls) | (tree_as<tree_var_decl>(o)->var_flags & tls);
    }
    // A storage qualifier written on the new declaration wins; o's is used only when n has none.
    if (!tcommon(n)->storage_qualifier) tcommon(n)->storage_qualifier = tcommon(o)->storage_qualifier;
  }
  if (c == tree_code::function_decl) {
    // Once one declaration of the function is marked inline, the merged one stays inline.
    dc(n)->lang_flags |= dc(o)->lang_flags & kGlslDeclDeclaredInline;
    compiler_proper_state* st = current_compiler_proper_state();
    const bool body = st && st->decls.definingBody;
    if (isBuiltinFunction(o)) {
      if (body) {
        // The shader's own body replaces the built-in for its calls.
        fd(n)->builtin_class = 0;
        fd(n)->builtin_code = 0;
        dc(n)->lang_flags &= static_cast<uint8_t>(~(kGlslDeclDeclaredBuiltin | kGlslDeclBuiltinPrototype));
      } else {
        // Without a body the function remains the built-in, now marked as declared. After the copy
        // undeclaredBuiltin is false for it, so a later conflicting declaration no longer gets the
        // lenient built-in treatment.
        fd(n)->builtin_class = fd(o)->builtin_class;
        fd(n)->builtin_code = fd(o)->builtin_code;
        dc(n)->lang_flags |= kGlslDeclDeclaredBuiltin | (dc(o)->lang_flags & kGlslDeclBuiltinPrototype);
      }
    }
    if (!isDefinition(n)) {
      tree_as<tree_decl_non_common>(n)->result = tree_as<tree_decl_non_common>(o)->result;
      fd(n)->saved_function = fd(o)->saved_function;
      if (!tree_as<tree_decl_non_common>(n)->arguments)
        tree_as<tree_decl_non_common>(n)->arguments = tree_as<tree_decl_non_common>(o)->arguments;
    }
  }
  // These flags are joined before the copy, so a mark set on either declaration stays set on o:
  // one already used remains used.
  tcommon(n)->public_flag |= tcommon(o)->public_flag;
  tcommon(n)->static_flag |= tcommon(o)->static_flag;
  tcommon(n)->used |= tcommon(o)->used;
  tcommon(n)->addressable |= tcommon(o)->addressable;
  // N's fields over O's, past the common header (O keeps its place in the
  // chains), except O's unique number and context.
  const int64_t uid = dm(o)->uid;
  tree context = dm(o)->context;
  tree_common& oc = *tcommon(o);
  const tree_common& nc = *tcommon(n);
  // The common header is copied field by field because a block copy would also replace o's chain
  // link and cut it out of the list it belongs to.
  oc.type = nc.type;
  oc.readonly = nc.readonly;
  oc.volatile_flag = nc.volatile_flag;
  oc.side_effects = nc.side_effects;
  oc.deprecated = nc.deprecated;
  oc.public_flag = nc.public_flag;
  oc.static_flag = nc.static_flag;
  oc.used = nc.used;
  oc.addressable = nc.addressable;
  oc.no_warning = nc.no_warning;
  oc.storage_qualifier = nc.storage_qualifier;
  std::memcpy(oc.glsl_qualifiers, nc.glsl_qualifiers, sizeof oc.glsl_qualifiers);
  const size_t size = tree_node_size(o);
  // The block copy needs two nodes of equal size, and the first test also keeps the unsigned
  // subtraction from wrapping.
  if (size > sizeof(tree_common) && size == tree_node_size(n))
    std::memcpy(reinterpret_cast<char*>(o) + sizeof(tree_common), reinterpret_cast<const char*>(n) + sizeof(tree_common),
                size - sizeof(tree_common));
  dm(o)->uid = uid;
  dm(o)->context = context;
  // The rtl may have been built for the earlier type, so it is made again from the merged
  // declaration; a declaration that has none yet is left without.
  if (hasRtl(o)) make_decl_rtl(o);
  return true;
}
