// The built-in variables, constants, structure types and uniform state of
// the version, extensions and stage in force, from the generated variable
// table; and the placeholder declaration of calls to undeclared names.
#include <cstring>

#include "fe/builtins.h"
#include "fe/fold_const.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_struct.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

tree_decl_common* dc(tree d) { return tree_as<tree_decl_common>(d); }

bool guardHolds(uint32_t mask) {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && (st->language.glsl_language_flags & mask) != 0;
}

tree identifierOf(const char* name) { return identifier_from_string(name); }

bool declared(tree id) { return id && glsl_lookup_symbol(id); }

tree intType() { return glsl_type_table()->glsl_type_int; }

tree intConstant(int32_t value) {
  return build_int_cst_wide(intType(), static_cast<uint64_t>(static_cast<int64_t>(value)), value < 0 ? -1 : 0);
}

bool isIntConstant(tree t) { return t && tree_code_of(t) == tree_code::integer_cst; }

// A new external variable of the name and type with its storage class.
tree makeVariable(tree id, tree type, uint8_t storageClass) {
  tree decl = make_decl_node(tree_code::var_decl, id, type);
  if (!decl) return nullptr;
  dc(decl)->flags2 |= kDeclExternal;
  tcommon(decl)->storage_qualifier = storageClass;
  // A built-in the shader does not use is no fault of the shader's.
  tcommon(decl)->no_warning = 1;
  return decl;
}

// Binds the declaration and completes it with its initial value (or none).
void bindAndFinish(tree decl, tree initial) {
  if (!decl) return;
  tree bound = glsl_bind_decl_in_scope(decl);
  if (!bound || is_error_mark(bound)) return;
  // The error node marks that an initialiser follows.
  if (initial) dc(decl)->initial = error_mark_node();
  finish_decl(decl, initial, nullptr);
}

// The index type 0 .. size - 1, computed in the signed twin of the size's type.
tree indexTypeOf(tree size) {
  tree signedType = glsl_signed_type(tcommon(size)->type);
  tree one = build_int_cst_wide(signedType, 1, 0);
  tree maximum = fold_or_build2(tree_code::minus_expr, signedType, glsl_convert(signedType, size),
                                glsl_convert(signedType, one));
  return make_index_type(maximum);
}

// The declaration of a size variable, when it is a variable.
tree sizeVariable(const char* name) {
  tree id = identifier_lookup_existing(name);
  tree decl = id ? glsl_lookup_symbol(id) : nullptr;
  return decl && tree_code_of(decl) == tree_code::var_decl ? decl : nullptr;
}

// The element count of an array sized by a built-in variable, or null when
// the size variable is missing. gl_VerticesIn as a size means 6.
tree constantSize(const char* name) {
  tree decl = sizeVariable(name);
  if (!decl) return nullptr;
  if (std::strcmp(name, "gl_VerticesIn") == 0) return intConstant(6);
  tree init = dc(decl)->initial;
  return isIntConstant(init) ? init : nullptr;
}

// The size of an inner array or an array of structures: the initial value
// when it is an integer constant, else the size variable itself.
tree valueOrVariable(const char* name) {
  tree decl = sizeVariable(name);
  if (!decl) return nullptr;
  tree init = dc(decl)->initial;
  return isIntConstant(init) ? init : decl;
}

struct OverrideScope {
  compiler_glsl_decl_band& d;
  explicit OverrideScope(compiler_glsl_decl_band& band) : d(band) { d.globalBindingsOverride = 1; }
  ~OverrideScope() { d.globalBindingsOverride = 0; }
};

tree valueType(int32_t code) {
  compiler_builtin_band* b = glsl_builtin_band();
  return b && code >= 0 && code < kGlslBuiltinValueTypes ? b->builtin_type_table[code] : nullptr;
}

// The structure type declared under a name, or null.
tree structureType(const char* name) {
  tree id = identifier_lookup_existing(name);
  tree decl = id ? glsl_lookup_symbol(id) : nullptr;
  return decl && tree_code_of(decl) == tree_code::type_decl ? tcommon(decl)->type : nullptr;
}

void makeUndeclaredCallDecl(compiler_builtin_band& b) {
  tree decl = make_decl_node(tree_code::function_decl, nullptr, glsl_type_table()->glsl_default_function_type);
  if (decl) {
    tcommon(decl)->public_flag = 1;
    dc(decl)->flags2 |= kDeclExternal;
  }
  b.glsl_undeclared_call_decl = decl;
}

}  // namespace

void def_builtin_basic_var(const char* name, tree type, uint8_t storageClass, uint8_t isConst, uint32_t mask,
                           int32_t value) {
  tree id = identifierOf(name);
  if (!id || !type || !guardHolds(mask)) return;
  if (isConst) type = build_qualified_glsl_type(type, 1);
  if (declared(id)) return;
  tree decl = makeVariable(id, type, storageClass);
  if (!decl) return;
  // The fragment coordinate and depth may be redeclared with layout qualifiers.
  if (std::strncmp(name, "gl_FragCoord", 12) == 0 || std::strncmp(name, "gl_FragDepth", 12) == 0)
    tcommon(decl)->public_flag = 1;
  if (isConst) tcommon(decl)->readonly = 1;
  bindAndFinish(decl, storageClass == 0 || value != 0 ? intConstant(value) : nullptr);
}

void def_builtin_limit_const(const char* name, tree vectorType, uint32_t mask, int32_t x, int32_t y, int32_t z) {
  tree id = identifierOf(name);
  if (!id || !vectorType || !guardHolds(mask)) return;
  tree type = build_qualified_glsl_type(vectorType, 1);
  if (declared(id)) return;
  tree decl = makeVariable(id, type, 0);
  if (!decl) return;
  tcommon(decl)->readonly = 1;
  const int32_t values[4] = {x, y, z, 0};
  const int32_t n = tree_as<tree_type>(vectorType)->precision;
  tree list = nullptr;
  for (int32_t i = 0; i < n && i < 4; ++i) list = make_tree_list_with_chain(nullptr, intConstant(values[i]), list);
  bindAndFinish(decl, make_vector_cst(type, reverse_tree_chain(list)));
}

void def_builtin_struct_type(const char* name, int32_t count, const glsl_builtin_field* fields) {
  tree id = identifierOf(name);
  if (!id || declared(id)) return;
  for (int32_t i = 0; i < count; ++i)
    if (!valueType(fields[i].type)) return;
  tree type = glsl_start_struct(tree_code::record_type, id, 0);
  if (!type || is_error_mark(type)) return;
  const bool perVertex = std::strcmp(name, "gl_PerVertex") == 0;
  tree chain = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    tree fieldType = valueType(fields[i].type);
    const char* fieldName = fields[i].name;
    if (perVertex && (std::strcmp(fieldName, "gl_ClipDistance") == 0 || std::strcmp(fieldName, "gl_CullDistance") == 0)) {
      // The distance arrays take their length from the limit when it is a
      // constant, else one element.
      const char* limit = fieldName[4] == 'l' ? "gl_MaxClipDistances" : "gl_MaxCullDistances";
      tree signedSize = global_tree(kTreeGlobalSignedSizeType);
      tree maximum = build_int_cst_wide(signedSize, 0, 0);
      if (tree lid = identifier_lookup_existing(limit))
        if (tree ld = glsl_lookup_symbol(lid))
          if (isIntConstant(dc(ld)->initial))
            maximum = fold_or_build2(tree_code::minus_expr, signedSize, glsl_convert(signedSize, dc(ld)->initial),
                                     build_int_cst_wide(signedSize, 1, 0));
      fieldType = make_array_type(fieldType, make_index_type(maximum));
    }
    tree field = make_decl_node(tree_code::field_decl, identifierOf(fieldName), fieldType);
    if (!field) return;
    chain = chainon(chain, field);
  }
  glsl_finish_struct(type, chain);
}

void def_builtin_struct_var(const char* name, const char* structName, uint32_t mask) {
  tree id = identifierOf(name);
  if (!id || !guardHolds(mask)) return;
  tree type = structureType(structName);
  if (!type || declared(id)) return;
  bindAndFinish(makeVariable(id, type, kStorageClassUniform), nullptr);
}

void def_builtin_struct_array(const char* name, const char* structName, const char* sizeName, uint8_t storageClass,
                              uint32_t mask) {
  tree id = identifierOf(name);
  if (!id || !guardHolds(mask)) return;
  tree type = structureType(structName);
  tree size = valueOrVariable(sizeName);
  // A missing size variable leaves the array out.
  if (!type || !size || declared(id)) return;
  bindAndFinish(makeVariable(id, make_array_type(type, indexTypeOf(size)), storageClass), nullptr);
}

void def_builtin_array(const char* name, const char* sizeName, tree elementType, uint8_t storageClass, uint32_t mask) {
  tree id = identifierOf(name);
  if (!id || !elementType || !guardHolds(mask) || declared(id)) return;
  tree size = constantSize(sizeName);
  if (!size) return;  // no size variable with a constant value: not declared
  compiler_proper_state* st = current_compiler_proper_state();
  OverrideScope override(st->decls);
  tree decl = makeVariable(id, make_array_type(elementType, indexTypeOf(size)), storageClass);
  if (!decl) return;
  tcommon(decl)->public_flag = 1;
  bindAndFinish(decl, nullptr);
}

void def_builtin_arrayarray(const char* name, const char* outerSize, const char* innerSize, tree elementType,
                            uint8_t storageClass, uint32_t mask) {
  tree id = identifierOf(name);
  if (!id || !elementType || !guardHolds(mask) || declared(id)) return;
  tree outer = constantSize(outerSize);
  tree inner = valueOrVariable(innerSize);
  if (!outer || !inner) return;  // a missing size variable: not declared
  compiler_proper_state* st = current_compiler_proper_state();
  OverrideScope override(st->decls);
  tree innerType = make_array_type(elementType, indexTypeOf(inner));
  bindAndFinish(makeVariable(id, make_array_type(innerType, indexTypeOf(outer)), storageClass), nullptr);
}

void glsl_define_builtin_variables() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !st->glslTypeTable.glsl_type_int || !st->decls.externalScope) return;
  compiler_builtin_band& b = st->builtins;
  if (!b.builtin_type_table[5]) glsl_store_builtin_value_types();
  makeUndeclaredCallDecl(b);
  const int32_t stage = st->language.glsl_shader_stage;
  const glsl_builtin_table_view<glsl_builtin_var_row> rows = glsl_builtin_variable_table();
  const glsl_builtin_table_view<glsl_builtin_field> fields = glsl_builtin_field_table();
  for (int32_t i = 0; i < rows.count; ++i) {
    const glsl_builtin_var_row& r = rows.rows[i];
    // The stage blocks of vertex, geometry, fragment and compute shaders.
    if (r.stage >= 0 && r.stage != stage) continue;
    switch (r.kind) {
      case glsl_builtin_var_kind::limit:
        def_builtin_basic_var(r.name, valueType(r.type), 0, 1, r.mask, r.value);
        break;
      case glsl_builtin_var_kind::vector:
        def_builtin_limit_const(r.name, valueType(r.type), r.mask, r.vec[0], r.vec[1], r.vec[2]);
        break;
      case glsl_builtin_var_kind::structure:
        if (r.firstField + r.fieldCount <= fields.count)
          def_builtin_struct_type(r.name, r.fieldCount, fields.rows + r.firstField);
        break;
      case glsl_builtin_var_kind::var:
        def_builtin_basic_var(r.name, valueType(r.type), r.storageClass, r.isConst, r.mask, r.value);
        break;
      case glsl_builtin_var_kind::structvar:
        def_builtin_struct_var(r.name, r.structName, r.mask);
        break;
      case glsl_builtin_var_kind::structarray:
        def_builtin_struct_array(r.name, r.structName, r.sizeName, r.storageClass, r.mask);
        break;
      case glsl_builtin_var_kind::array:
        def_builtin_array(r.name, r.sizeName, valueType(r.type), r.storageClass, r.mask);
        break;
      case glsl_builtin_var_kind::arrayarray:
        def_builtin_arrayarray(r.name, r.sizeName, r.innerSize, valueType(r.type), r.storageClass, r.mask);
        break;
    }
  }
}
