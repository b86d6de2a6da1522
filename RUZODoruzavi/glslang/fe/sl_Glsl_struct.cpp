// Structure and interface-block types: tag references, the start and the
// finish of member lists with their duplicate and flexible-member errors,
// the layout of the type and its variants, and the completion of the
// variables that were declared while the type had no size.
#include "fe/expand.h"
#include "fe/glsl_struct.h"

#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/infrastructure.h"
#include "fe/rtl_expansion.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree nameOf(tree d) { return tree_as<tree_decl_minimal>(d)->name; }
bool isStructLike(tree t) {
  if (!t) return false;
  const tree_code c = tree_code_of(t);
  return c == tree_code::record_type || c == tree_code::block_type || c == tree_code::union_type;
}

bool packStructs() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && st->options.words.flag_pack_struct != 0;
}

tree makeTaggedType(tree_code code, uint32_t storageClass) {
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tcommon(t)->storage_qualifier = static_cast<uint8_t>(storageClass);
  if (code == tree_code::enumeral_type) {
    // An enumeration takes the layout and bounds of unsigned int.
    tree u = standard_integer_type(kIntegerTypeUnsignedInt);
    ty(t)->mode = ty(u)->mode;
    ty(t)->align = ty(u)->align;
    ty(t)->precision = ty(u)->precision;
    ty(t)->min_value = ty(u)->min_value;
    ty(t)->max_value = ty(u)->max_value;
    tcommon(t)->unsigned_flag = 1;
  }
  return t;
}

void markBeingDefined(tree t) {
  ty(t)->lang_flags |= kGlslTypeBeingDefined;
  if (packStructs()) ty(t)->type_flags |= kTypeFlagPacked;
  else ty(t)->type_flags &= static_cast<uint8_t>(~kTypeFlagPacked);
}

// The element type through array levels.
tree elementOf(tree type) {
  while (type && tree_code_of(type) == tree_code::array_type) type = tcommon(type)->type;
  return type;
}

bool isFlexibleArray(tree type) {
  if (!type || tree_code_of(type) != tree_code::array_type) return false;
  tree domain = ty(type)->values;
  return !ty(type)->size && (!domain || !ty(domain)->max_value);
}

// Gives every later field that repeats an earlier field's name the
// duplicate error and takes its name away.
void checkDuplicates(tree fields) {
  for (tree x = fields; x; x = tcommon(x)->chain) {
    if (!nameOf(x)) continue;
    for (tree y = fields; y != x; y = tcommon(y)->chain) {
      if (nameOf(y) != nameOf(x)) continue;
      report_compile_error("duplicate member %q+D", x);
      tree_as<tree_decl_minimal>(x)->name = nullptr;
      break;
    }
  }
}

// Lays out an array type whose element was incomplete: inner arrays first.
void layoutArray(tree type) {
  if (!type || tree_code_of(type) != tree_code::array_type) return;
  layoutArray(tcommon(type)->type);
  if (!ty(type)->size) layout_type(type);
}

}  // namespace

glsl_tag_reference glsl_reference_tag(tree_code code, tree identifier) {
  tree found = identifier ? glsl_lookup_tag(code, identifier, false) : nullptr;
  if (found && tree_code_of(found) == code) return {1, found};
  tree t = makeTaggedType(code, 0);
  if (!t) return {2, error_mark_node()};
  glsl_bind_tag(identifier, t);
  return {found ? 1 : 2, t};
}

tree glsl_start_struct(tree_code code, tree identifier, uint32_t storageClass) {
  tree found = identifier ? glsl_lookup_tag(code, identifier, true) : nullptr;
  if (found && tree_code_of(found) == code && tcommon(found)->storage_qualifier == storageClass) {
    const bool isUnion = code == tree_code::union_type;
    if (ty(found)->size) {
      report_compile_error(isUnion ? "redefinition of %<union %E%>" : "redefinition of %<struct %E%>", identifier);
    } else if (ty(found)->lang_flags & kGlslTypeBeingDefined) {
      report_compile_error(isUnion ? "nested redefinition of %<union %E%>" : "nested redefinition of %<struct %E%>",
                           identifier);
    } else {
      markBeingDefined(found);
      return found;
    }
  }
  tree t = makeTaggedType(code, storageClass);
  if (!t) return error_mark_node();
  glsl_bind_tag(identifier, t);
  markBeingDefined(t);
  return t;
}

tree glsl_finish_struct(tree t, tree fields) {
  if (!t || is_error_mark(t)) return t;
  const bool isUnion = tree_code_of(t) == tree_code::union_type;
  ty(t)->size = nullptr;
  ty(t)->size_unit = nullptr;
  if (!fields) report_compile_error("structures have to be declared with atleast one member");

  uint8_t marks = 0;
  bool namedBefore = false;
  for (tree x = fields; x; x = tcommon(x)->chain) {
    tree type = tcommon(x)->type;
    if (!type || is_error_mark(type)) continue;
    tree_as<tree_decl_minimal>(x)->context = t;
    tree element = elementOf(type);
    if (tcommon(x)->readonly ||
        (isStructLike(element) && (ty(element)->lang_flags & kGlslTypeReadonlyFields)))
      marks |= kGlslTypeReadonlyFields;
    if (tcommon(x)->volatile_flag) marks |= kGlslTypeVolatileFields;
    if (type_has_variable_size_p(type, nullptr)) marks |= kGlslTypeVariableSize;
    // A bit width (kept in the initial value) becomes the field's size.
    tree width = dc(x)->initial;
    if (width && tree_code_of(width) == tree_code::integer_cst) {
      dc(x)->size = build_int_cst_type(bitsizetype_node(), tree_low_cst(width, true));
      tree_as<tree_field_decl>(x)->bit_field_type = type;
      if ((ty(t)->type_flags & kTypeFlagPacked) || ty(type)->align > 8) dc(x)->flags2 |= kDeclPacked;
    }
    if (isFlexibleArray(type)) {
      const char* message = nullptr;
      if (isUnion) message = "%Jflexible array member in union";
      else if (tcommon(x)->chain) message = "%Jflexible array member not at end of struct";
      else if (!namedBefore) message = "%Jflexible array member in otherwise empty struct";
      if (message) {
        report_compile_error(message, x);
        tcommon(x)->type = error_mark_node();
      }
    }
    if (nameOf(x)) namedBefore = true;
  }
  checkDuplicates(fields);

  ty(t)->values = fields;
  layout_type(t);
  // Bit-fields narrower than their type take an integer type of their width.
  for (tree x = fields; x; x = tcommon(x)->chain) {
    tree width = dc(x)->initial;
    if (!width || tree_code_of(width) != tree_code::integer_cst) continue;
    tree type = tcommon(x)->type;
    const int64_t bits = tree_low_cst(width, true);
    if (type && !is_error_mark(type) && bits != ty(type)->precision) {
      tcommon(x)->type = make_integer_type_of_precision(static_cast<uint32_t>(bits), tcommon(type)->unsigned_flag);
      dc(x)->mode = ty(tcommon(x)->type)->mode;
    }
    dc(x)->initial = nullptr;
  }
  ty(t)->lang_flags = static_cast<uint8_t>((ty(t)->lang_flags & ~(kGlslTypeReadonlyFields | kGlslTypeVolatileFields |
                                                                   kGlslTypeVariableSize | kGlslTypeBeingDefined)) |
                                           marks);

  // Every other variant shares the fields and the layout.
  tree main = ty(t)->main_variant ? ty(t)->main_variant : t;
  for (tree v = main; v; v = ty(v)->next_variant) {
    if (v == t) continue;
    ty(v)->values = fields;
    ty(v)->size = ty(t)->size;
    ty(v)->size_unit = ty(t)->size_unit;
    ty(v)->mode = ty(t)->mode;
    ty(v)->align = ty(t)->align;
    ty(v)->lang_flags = static_cast<uint8_t>((ty(v)->lang_flags & ~(kGlslTypeReadonlyFields | kGlslTypeVolatileFields |
                                                                     kGlslTypeVariableSize | kGlslTypeBeingDefined)) |
                                             marks);
  }

  // A transparent union passes as its first member: their modes must agree.
  if (isUnion && (ty(t)->type_flags & kTypeFlagTransparent) && fields && dc(fields)->mode != ty(t)->mode)
    report_warning(0, "union cannot be made transparent");

  // The variables that waited for the type are completed now.
  const bool topLevel = glsl_at_file_scope();
  for (tree l = static_cast<tree>(ty(main)->lang_specific); l; l = tcommon(l)->chain) {
    tree x = tree_as<tree_list>(l)->value;
    if (!x) continue;
    layoutArray(tcommon(x)->type);
    if (tree_code_of(x) == tree_code::type_decl) continue;
    layout_decl(x, 0);
    glsl_output_decl(x, topLevel ? 1 : 0, 0);
    if (!topLevel) expand_decl(x);
  }
  ty(main)->lang_specific = nullptr;

  // Inside a function a variable-size type is declared where it stands.
  if (!topLevel && (marks & kGlslTypeVariableSize) && current_compiler_proper_state()->decls.currentFunction)
    glsl_add_stmt(build1_stat(tree_code::decl_expr, global_tree(kTreeGlobalVoidType),
                              make_decl_node(tree_code::type_decl, nullptr, t)));
  return t;
}
