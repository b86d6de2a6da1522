// Declarators: the records of a declarator chain with the GLSL checks on
// declared names (the gl_ prefix, keywords and reserved words of the
// language in force, "__"), and the check of function names against the
// members of instance-less uniform blocks.
#include "fe/glsl_declarator.h"

#include <cstring>
#include <new>

#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe_gen/keyword_table.h"

namespace {

// Places a cleared declarator in the declaration obstack. No declarator is freed by itself or has
// its destructor run; all go with the obstack, so none may be kept beyond it.
glsl_declarator* newDeclarator(int32_t kind, glsl_declarator* inner) {
  void* p = glsl_decl_obstack_alloc(sizeof(glsl_declarator));
  if (!p) return nullptr;
  glsl_declarator* d = new (p) glsl_declarator{};
  d->kind = kind;
  d->inner = inner;
  return d;
}
uint32_t inputLocation() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->diagnostics.inputLocation : 0;
}
// The qualifier mask of a qualifier-only record; its attributes go with the
// declarator, not the mask.
int32_t qualsOf(const glsl_declspecs* specs) {
  if (!specs) return 0;
  // Working on a copy leaves the attributes in the caller's record, where the array and pointer
  // builders still read them.
  glsl_declspecs plain = *specs;
  plain.attributes = nullptr;
  return quals_from_declspecs(&plain);
}
const char* nameOf(tree id) { return tree_as<tree_identifier>(id)->entry.name; }

// The GLSL rules on a declared name.
void checkDeclaredName(tree identifier) {
  const char* name = nameOf(identifier);
  // The tests look at leading characters only: gl_Foo is reported, while a name that begins with
  // gl_TexCoord, gl_FragCoord or gl_Position passes.
  if (std::strncmp(name, "gl_", 3) == 0 && std::strncmp(name, "gl_TexCoord", 11) != 0 &&
      std::strncmp(name, "gl_FragCoord", 12) != 0 && std::strncmp(name, "gl_Position", 11) != 0)
    report_compile_error("identifier name cannot begin with \"gl_\"");
  compiler_proper_state* st = current_compiler_proper_state();
  if (st) {
    const uint32_t flags = st->language.glsl_language_flags;
    const bool es = (st->language.glsl_mode_bits & kModeEs) != 0;
    // The whole table is searched without stopping at a match, so each row for the word is tested
    // against the language flags in force. Reserved words count only in ES mode, and one row can
    // give both errors.
    for (const glsl_keyword& k : glsl_keyword_table) {
      if (std::strcmp(k.word, name) != 0) continue;
      if (flags & k.keywordMask) report_compile_error("identifier name cannot use with keywords.");
      if (es && (flags & k.reservedMask)) report_compile_error("identifier name cannot use with reserved keywords.");
    }
  }
  // A double underscore is refused anywhere in the name, as in a__b. None of these errors stops
  // the declarator from being built.
  if (std::strstr(name, "__")) report_compile_error("identifier name cannot use with __ !");
}

bool isBlockTypeDecl(tree d) {
  return d && tree_code_of(d) == tree_code::type_decl && tcommon(d)->type &&
         tree_code_of(tcommon(d)->type) == tree_code::block_type;
}

}  // namespace

glsl_declarator* glsl_make_id_declarator(tree identifier) {
  // A null identifier, as in a declarator without a name, skips the name checks, and so does a
  // node that is not an identifier.
  if (identifier && tree_code_of(identifier) == tree_code::identifier_node) checkDeclaredName(identifier);
  glsl_declarator* d = newDeclarator(kDeclaratorId, nullptr);
  if (!d) return nullptr;
  d->identifier = identifier;
  d->locus = inputLocation();
  return d;
}

// Builds the array record with no inner declarator; glsl_set_declarator_inner links that in
// afterwards.
glsl_declarator* glsl_make_array_declarator(tree size, glsl_declspecs* quals, bool isStatic, bool unspecified) {
  glsl_declarator* d = newDeclarator(kDeclaratorArray, nullptr);
  if (!d) return nullptr;
  d->size = size;
  d->quals = qualsOf(quals);
  d->attributes = quals ? quals->attributes : nullptr;
  d->is_static = isStatic;
  d->unspecified = unspecified;
  if (quals || isStatic)
    report_pedwarn_at(inputLocation(), 0,
                      "ISO C90 does not support %<static%> or type qualifiers in parameter array declarators");
  if (unspecified) {
    report_pedwarn_at(inputLocation(), 0, "ISO C90 does not support %<[*]%> array declarators");
    compiler_proper_state* st = current_compiler_proper_state();
    // An unspecified size is accepted only in a parameter scope, which is marked as having seen
    // one. Elsewhere the error is given and null returned, so callers must expect no declarator.
    if (glsl_in_parameter_scope()) {
      st->decls.currentScope->saw_unspecified_array = 1;
    } else {
      report_compile_error("%<[*]%> not allowed in other than function prototype scope");
      d->unspecified = 0;
      return nullptr;
    }
  }
  return d;
}

glsl_declarator* glsl_set_declarator_inner(glsl_declarator* declarator, glsl_declarator* inner) {
  // A null declarator is passed through, so the result of a failed glsl_make_array_declarator can
  // be handed in directly.
  if (declarator) declarator->inner = inner;
  return declarator;
}

glsl_declarator* glsl_make_function_declarator(glsl_parm_info* parms, glsl_declarator* inner) {
  glsl_declarator* d = newDeclarator(kDeclaratorFunction, inner);
  if (d) d->parms = parms;
  return d;
}

glsl_declarator* glsl_make_pointer_declarator(glsl_declspecs* quals, glsl_declarator* inner) {
  // The qualifiers' attributes apply to the pointer: they sit just inside it.
  if (quals && quals->attributes) inner = glsl_make_attrs_declarator(quals->attributes, inner);
  glsl_declarator* d = newDeclarator(kDeclaratorPointer, inner);
  if (d) d->quals = qualsOf(quals);
  return d;
}

glsl_declarator* glsl_make_attrs_declarator(tree attributes, glsl_declarator* inner) {
  glsl_declarator* d = newDeclarator(kDeclaratorAttrs, inner);
  if (d) d->attributes = attributes;
  return d;
}

// The parameter record keeps the given pointers as they are and lives in the obstack like the
// declarators.
glsl_parm* glsl_make_parm(glsl_declspecs* specs, tree attributes, glsl_declarator* declarator) {
  void* p = glsl_decl_obstack_alloc(sizeof(glsl_parm));
  if (!p) return nullptr;
  return new (p) glsl_parm{specs, attributes, declarator};
}

// Reports a function whose name is already taken in the current scope by a uniform block or one of
// its members. It changes no binding; null names, non-identifiers and calls outside a scope are
// ignored.
void glsl_check_function_name(tree n) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!n || !st || !st->decls.currentScope || tree_code_of(n) != tree_code::identifier_node) return;
  glsl_binding* b = glsl_identifier_binding_slots(n)->symbol;
  // Only the innermost binding at exactly the current depth counts, so a name from an outer scope
  // may be reused.
  if (!b || b->depth != st->decls.currentScope->depth || !b->identifier ||
      std::strcmp(nameOf(b->identifier), nameOf(n)) != 0)
    return;
  tree d = b->declaration;
  if (!d || is_error_mark(d)) return;
  // Passes if the symbol is itself a block's type declaration, or if the binding entered just
  // before it in the same scope is one.
  if (!isBlockTypeDecl(d) && !(b->previous_in_scope && isBlockTypeDecl(b->previous_in_scope->declaration))) return;
  tree type = tcommon(d)->type;
  // For a block type, values leads to its first member. The type test keeps other nodes from being
  // read as types.
  tree first = type && tree_is_type(type) ? tree_as<tree_type>(type)->values : nullptr;
  // The uniform mark may stand on the declaration or on that first member, and either one is
  // enough for the error.
  if (tcommon(d)->storage_qualifier == kStorageClassUniform || (first && tcommon(first)->storage_qualifier == kStorageClassUniform))
    report_compile_error("function name redeclared as different kind of symbol");
}
