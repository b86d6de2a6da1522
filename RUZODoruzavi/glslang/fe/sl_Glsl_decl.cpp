// Scopes and bindings of the GLSL front end.
#include "fe/glsl_decl.h"

#include <cstddef>
#include <cstring>

#include "fe/front_end.h"
#include "fe/gimple.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

// One chunk of the declaration obstack. The bytes member is the start of a larger allocation whose
// usable length is size, and used counts what has been handed out. Blocks are never returned
// singly; glsl_decl_free_obstack drops whole chunks.
struct glsl_obstack_chunk {
  glsl_obstack_chunk* next;
  size_t used, size;
  alignas(16) unsigned char bytes[1];
};

namespace {

// Null when no compile is under way. Functions such as glsl_open_scope and bind use the result
// untested, so they may run only during a compile; glsl_open_file_scope and
// glsl_in_parameter_scope test it.
compiler_glsl_decl_band* D() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->decls : nullptr;
}
uint32_t& inputLocus() { return current_compiler_proper_state()->diagnostics.inputLocation; }

// Ends the compile with an internal failure (never the process); when no
// compile is under way the caller returns its fallback value.
void failure(int line, const char* function) {
  report_internal_failure(__FILE__, line, function);
  compiler_escape();
}
// The variadic argument is the value to return, left out in void functions. Being a macro, it
// records the line and name of the function that made the check, and it can return from that
// function.
#define DECL_ASSERT(c, ...)              \
  do {                                   \
    if (!(c)) {                          \
      failure(__LINE__, __func__);       \
      return __VA_ARGS__;                \
    }                                    \
  } while (0)

tree_code code(tree t) { return tree_code_of(t); }
tree_decl_minimal* dm(tree t) { return tree_as<tree_decl_minimal>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
bool isDecl(tree t) { return tree_code_class_of(code(t)) == tree_code_class::declaration; }
tree declName(tree d) { return dm(d)->name; }
tree& declContext(tree d) { return dm(d)->context; }
tree& declInitial(tree d) { return dc(d)->initial; }
bool isExternal(tree d) { return (dc(d)->flags2 & kDeclExternal) != 0; }
bool isPublic(tree d) { return tcommon(d)->public_flag; }
// Loci 0 to 2 count as built in; glsl_init_declarations sets the input location to 2 while it
// makes the basic types.
bool isBuiltinLocus(tree d) { return dm(d)->locus <= 2; }
bool isFunctionOrVar(tree d) { return code(d) == tree_code::function_decl || code(d) == tree_code::var_decl; }
bool isTagged(tree_code c) {
  return c == tree_code::enumeral_type || c == tree_code::record_type || c == tree_code::block_type;
}
// The error mark belongs here because glsl_report_undeclared binds it in place of a missing
// symbol.
bool isSymbol(tree_code c) {
  return c == tree_code::error_mark || c == tree_code::function_decl || c == tree_code::var_decl ||
         c == tree_code::const_decl || c == tree_code::parm_decl || c == tree_code::type_decl;
}
// A null context counts as file scope, since glsl_bind_decl_in_scope sets a context only inside a
// function.
bool fileScopeContext(tree d) {
  tree c = declContext(d);
  return !c || code(c) == tree_code::translation_unit_decl;
}
bool isBlockType(tree t) { return t && code(t) == tree_code::block_type; }
uint8_t storageOf(tree blockType) { return tcommon(blockType)->storage_qualifier; }

// The identifier's chain for the declaration's name space; null for a code
// that is never bound.
glsl_binding** chainFor(tree identifier, tree declaration) {
  // The three chains are independent, so a variable, a tag and a label with one spelling can be
  // bound at the same time without hiding each other.
  glsl_identifier_bindings* b = glsl_identifier_binding_slots(identifier);
  const tree_code c = code(declaration);
  if (isSymbol(c)) return &b->symbol;
  if (isTagged(c)) return &b->tag;
  if (c == tree_code::label_decl) return &b->label;
  return nullptr;
}

tree makeBlock() { return make_tree_node(tree_code::block); }
tree_block* blk(tree t) { return tree_as<tree_block>(t); }

// The composite of the visible type and the new one when they are
// compatible; else the merged type.
tree compositeOrMerged(tree visible, tree newType, tree merged) {
  if (!visible) return newType;
  return comptypes(visible, newType) ? composite_type(visible, newType) : merged;
}

// Completes a struct or block type's waiting declarations later.
void recordIncomplete(tree x) {
  tree t = tree_type_of(x);
  // A type that already has a size is complete and has nothing to wait for.
  if (!t || is_error_mark(t) || ty(t)->size) return;
  while (t && code(t) == tree_code::array_type) t = tree_type_of(t);
  if (!t) return;
  // Waiting declarations gather on the main variant, so all variants of one struct share a single
  // list.
  t = ty(t)->main_variant ? ty(t)->main_variant : t;
  if ((code(t) != tree_code::record_type && code(t) != tree_code::block_type) || ty(t)->size) return;
  // A plain type declaration needs no storage and so does not wait, but one that names an array of
  // the incomplete type does.
  if (code(x) == tree_code::type_decl && code(tree_type_of(x)) != tree_code::array_type) return;
  // The type's incomplete-variables list hangs on its language record.
  ty(t)->lang_specific = make_tree_list_with_chain(nullptr, x, static_cast<tree>(ty(t)->lang_specific));
}

// A type declaration's underlying type (the type it was declared with).
tree& underlyingType(tree typeDecl) { return tree_as<tree_decl_non_common>(typeDecl)->result; }

// True only for a constant maximum other than zero: a domain with maximum 2 passes, while a
// maximum of 0, a missing one or a non-constant one does not.
bool nonZeroMaximum(tree domain) {
  if (!domain) return false;
  tree m = ty(domain)->max_value;
  if (!m || code(m) != tree_code::integer_cst) return false;
  return tree_as<tree_int_cst>(m)->low != 0 || tree_as<tree_int_cst>(m)->high != 0;
}

}  // namespace

// The bindings live inside the identifier node itself, in its front-end bytes, so finding them
// needs no table and no allocation. The static_assert keeps the record from growing past that
// space.
glsl_identifier_bindings* glsl_identifier_binding_slots(tree identifier) {
  static_assert(sizeof(glsl_identifier_bindings) <= sizeof(tree_identifier::frontEnd));
  return reinterpret_cast<glsl_identifier_bindings*>(tree_as<tree_identifier>(identifier)->frontEnd);
}

// ---- Scopes.

void glsl_open_scope() {
  compiler_glsl_decl_band* d = D();
  // A function body takes over the parameter scope that is already open instead of opening
  // another. Parameters and the body's outermost names thus share one depth, and a clash between
  // them is found as a redeclaration in the same scope.
  if (d->nextScopeIsFunctionBody) {
    glsl_scope* s = d->currentScope;
    DECL_ASSERT(s);
    s->is_parameter_scope = 0;
    s->is_function_body = 1;
    s->force_block = 1;
    // The previous function scope is kept here so that pop_scope can restore it when a nested
    // function ends.
    s->enclosing_function_scope = d->currentFunctionScope;
    d->currentFunctionScope = s;
    d->keepNextScope = 0;
    d->nextScopeIsFunctionBody = 0;
    return;
  }
  glsl_scope* s = d->scopeFreeList;
  if (s) {
    // The free list is linked through enclosing, so the next record must be taken before the
    // clearing below wipes that field.
    d->scopeFreeList = s->enclosing;
    *s = glsl_scope{};
  } else {
    s = static_cast<glsl_scope*>(gc_alloc_cleared_object(sizeof(glsl_scope)));
  }
  s->force_block = d->keepNextScope;
  s->enclosing = d->currentScope;
  if (d->currentScope) {
    s->depth = d->currentScope->depth + 1;
    // The depth field is narrow enough to wrap: a child whose depth comes out as 0 would look like
    // the external scope, so it is held at the maximum and reported.
    if (s->depth == 0) {
      s->depth = kGlslMaxScopeDepth;
      report_sorry("the compiler supports only %u nested scopes", kGlslMaxScopeDepth);
    }
  }
  d->currentScope = s;
  // The keep request covers one scope only and is used up here.
  d->keepNextScope = 0;
}

// Closes the current scope and returns its block, or null when it made none. It undoes the
// bindings, gives their declarations a context, hangs the block on its owner or on the enclosing
// scope, and then recycles the record.
tree pop_scope() {
  compiler_glsl_decl_band* d = D();
  glsl_scope* s = d->currentScope;
  DECL_ASSERT(s, nullptr);
  const bool functionBody = s->is_function_body;
  const bool fileOrExternal = s == d->fileScope || s == d->externalScope;
  tree block = nullptr;
  // A scope with no bindings and no request to keep it gets no block; its inner blocks move up to
  // the enclosing scope further down.
  if (functionBody || s->force_block || s->binding_list) {
    block = makeBlock();
    blk(block)->subblocks = s->blocks_first;
    for (tree b = s->blocks_first; b; b = tcommon(b)->chain) blk(b)->supercontext = block;
    tcommon(block)->used = 1;
  }
  end_vm_scope(s->depth);

  tree context;
  if (functionBody) {
    context = d->currentFunction;
  } else if (s == d->fileScope) {
    // Closing the file scope makes the translation unit node that becomes the context of its tags
    // and later owns its block.
    context = make_decl_node(tree_code::translation_unit_decl, nullptr, nullptr);
    tcommon(context)->chain = d->translationUnits;
    d->translationUnits = context;
  } else {
    context = block;
  }

  // The list runs from newest to oldest, so each binding should be the head of its identifier's
  // chain when it is reached. glsl_free_binding clears the record and returns the next one, so b
  // must not be read after that call.
  for (glsl_binding* b = s->binding_list; b; b = glsl_free_binding(b)) {
    tree p = b->declaration;
    const tree_code c = code(p);
    if (isTagged(c)) {
      // The context goes on each variant, beginning at the main one, so that qualified copies of a
      // tag agree on where it was declared.
      for (tree v = ty(p)->main_variant ? ty(p)->main_variant : p; v; v = ty(v)->next_variant)
        ty(v)->context = context;
      if (b->identifier) {
        glsl_binding*& head = glsl_identifier_binding_slots(b->identifier)->tag;
        DECL_ASSERT(head == b, nullptr);
        // Unhooking the head makes the binding from the outer scope visible again.
        head = b->hidden_binding;
      }
      continue;
    }
    if (c == tree_code::label_decl) {
      // A label's initial value serves as its defined mark, set by glsl_define_label. Setting it
      // after the error keeps the label from looking undefined later.
      if (tcommon(p)->used && !declInitial(p)) {
        report_compile_error("label %q+D used but not defined", p);
        declInitial(p) = error_mark_node();
      } else {
        glsl_warn_unused_label(p);
      }
      if (block) {
        // Putting each item in front while walking from newest to oldest leaves the block's
        // variables in declaration order: a list of b, a ends up as a, b.
        tcommon(p)->chain = blk(block)->vars;
        blk(block)->vars = p;
      }
      glsl_binding*& head = glsl_identifier_binding_slots(b->identifier)->label;
      DECL_ASSERT(head == b, nullptr);
      head = b->hidden_binding;
      continue;
    }
    DECL_ASSERT(isSymbol(c), nullptr);
    if (c == tree_code::function_decl) {
      // Only a function bound in an inner scope, neither external nor given a body, is an error
      // here; file and external scopes may hold bare prototypes.
      if (!isExternal(p) && !declInitial(p) && !fileOrExternal) {
        report_compile_error("nested function %q+D declared but never defined", p);
        d->undefinedNestedFunction = 1;
      } else if (isPublic(p) && glsl_decl_inline_mark(p) && !declInitial(p)) {
        // A public inline function without a body has no definition in this unit, so it is marked
        // external.
        dc(p)->flags2 |= kDeclExternal;
      }
    } else if (c == tree_code::var_decl) {
      // Unnamed and artificial variables, and those of the file or external scope, are left out of
      // the unused warning.
      if (!tcommon(p)->used && !tcommon(p)->no_warning && declName(p) &&
          !(dc(p)->flags1 & kDeclArtificial) && !fileOrExternal)
        report_warning(kOptUnusedVariable, "unused variable %q+D", p);
      // The mark comes from glsl_bind_decl_in_scope, when an inner declaration gave a size to a
      // static array that had none. It is still set here only if no later declaration in the
      // array's own scope supplied a domain.
      if (b->array_completed_inside)
        report_compile_error("type of array %q+D completed incompatibly with implicit initialization", p);
    }
    if ((c == tree_code::var_decl || c == tree_code::function_decl || c == tree_code::type_decl ||
         c == tree_code::const_decl) &&
        !b->home_elsewhere && block) {
      tcommon(p)->chain = blk(block)->vars;
      blk(block)->vars = p;
    }
    if (b->identifier) {
      glsl_binding*& head = glsl_identifier_binding_slots(b->identifier)->symbol;
      DECL_ASSERT(head == b, nullptr);
      head = b->hidden_binding;
      // The uncovered outer binding gets back the type it had before the inner scope refined it.
      // If an inner extern turned an unsized array into one of 4 elements, the outer scope sees it
      // unsized again.
      if (head && head->saved_type) tcommon(head->declaration)->type = head->saved_type;
    }
  }

  // The block of a file or function becomes the initial value of its translation unit or function,
  // and is not added to the enclosing scope's blocks.
  if (s == d->fileScope || functionBody) {
    if (context && block) {
      declInitial(context) = block;
      blk(block)->supercontext = context;
    }
  } else if (s->enclosing) {
    glsl_scope* e = s->enclosing;
    // Without a block of its own, the scope passes on its whole run of inner blocks, so first and
    // last may differ. Both cases append to the end and keep source order.
    tree first = block ? block : s->blocks_first;
    tree last = block ? block : s->blocks_last;
    if (first) {
      if (e->blocks_last) tcommon(e->blocks_last)->chain = first;
      else e->blocks_first = first;
      e->blocks_last = last;
    }
  }

  // These links must be read before the record is cleared, after which enclosing is reused as the
  // free-list link.
  d->currentScope = s->enclosing;
  if (functionBody) d->currentFunctionScope = s->enclosing_function_scope;
  *s = glsl_scope{};
  s->enclosing = d->scopeFreeList;
  d->scopeFreeList = s;
  return block;
}

// Does nothing when no compile is under way or a file scope is already open. The external scope
// must be open by now, so that the new scope gets depth 1.
void glsl_open_file_scope() {
  compiler_glsl_decl_band* d = D();
  if (!d || d->fileScope) return;
  glsl_open_scope();
  d->fileScope = d->currentScope;
  // Waiting built-ins are bound as having their home elsewhere, which keeps them out of the file's
  // own block.
  for (tree b = d->visibleBuiltins; b; b = tcommon(b)->chain)
    bind(declName(b), b, d->fileScope, false, true);
  d->visibleBuiltins = nullptr;
  d->translationUnits = nullptr;
  compiler_proper_state* st = current_compiler_proper_state();
  if (st->frontEnd.reader) glslpp_clear_pending(st->frontEnd.reader);
}

// Scopes still open inside the file scope are popped first, innermost to outermost, because
// pop_scope works on the current scope alone. The external scope stays open, and clearing
// fileScope allows another file scope to be opened.
void glsl_close_file_scope() {
  compiler_glsl_decl_band* d = D();
  if (!d || !d->fileScope) return;
  while (d->currentScope && d->currentScope != d->fileScope) pop_scope();
  if (d->currentScope == d->fileScope) pop_scope();
  d->fileScope = nullptr;
}

void glsl_keep_next_scope() { D()->keepNextScope = 1; }
void glsl_mark_parameter_scope() { D()->currentScope->is_parameter_scope = 1; }
void glsl_unmark_parameter_scope() { D()->currentScope->is_parameter_scope = 0; }
bool glsl_in_parameter_scope() {
  compiler_glsl_decl_band* d = D();
  return d && d->currentScope && d->currentScope->is_parameter_scope;
}
// The override makes this answer false even when the current scope is the file scope.
bool glsl_at_file_scope() {
  compiler_glsl_decl_band* d = D();
  return d && d->currentScope && d->currentScope == d->fileScope && !d->globalBindingsOverride;
}
// Gives -1 when no scope is open, which no real depth can equal; 0 is the external scope and 1 the
// file scope.
int32_t glsl_scope_depth() {
  compiler_glsl_decl_band* d = D();
  return d && d->currentScope ? static_cast<int32_t>(d->currentScope->depth) : -1;
}

// ---- Bindings.

void bind(tree identifier, tree declaration, glsl_scope* scope, bool hiddenFromLookup, bool homeElsewhere) {
  compiler_glsl_decl_band* d = D();
  // Checked before anything is made, so a failure leaves nothing half made.
  glsl_binding** chain = identifier ? chainFor(identifier, declaration) : nullptr;
  // An identifier paired with a code that has no name space is an internal failure; a null
  // identifier is allowed and skips the chain.
  DECL_ASSERT(!identifier || chain);
  glsl_binding* b = d->bindingFreeList;
  if (b) d->bindingFreeList = b->previous_in_scope;
  else b = static_cast<glsl_binding*>(gc_alloc_cleared_object(sizeof(glsl_binding)));
  *b = glsl_binding{};
  b->declaration = declaration;
  b->identifier = identifier;
  b->depth = scope->depth;
  b->hidden_from_lookup = hiddenFromLookup;
  b->home_elsewhere = homeElsewhere;
  // An unnamed declaration goes on the scope's list only, so pop_scope still handles it though no
  // lookup can find it.
  if (identifier) {
    // A chain is kept deepest first. With depths 3 and 1 bound, a new binding at depth 0 goes to
    // the end, while one at depth 1 goes between 3 and the old 1. Lookups read just the head and
    // depend on this order.
    glsl_binding** here = chain;
    while (*here && (*here)->depth > scope->depth) here = &(*here)->hidden_binding;
    b->hidden_binding = *here;
    *here = b;
  }
  // The scope's list takes the newest binding in front, which is the order in which pop_scope
  // undoes the chains.
  b->previous_in_scope = scope->binding_list;
  scope->binding_list = b;
}

// Returns the next binding of the scope, read before the record is cleared, so that a loop can
// free while it walks. The caller must already have taken the binding off its identifier's chain.
glsl_binding* glsl_free_binding(glsl_binding* binding) {
  glsl_binding* next = binding->previous_in_scope;
  compiler_glsl_decl_band* d = D();
  *binding = glsl_binding{};
  binding->previous_in_scope = d->bindingFreeList;
  d->bindingFreeList = binding;
  return next;
}

// Enters a declaration in the current scope and returns the node to use from then on. That may be
// an older declaration into which x was merged, so callers must go on with the result and not with
// x.
tree glsl_bind_decl_in_scope(tree x) {
  compiler_glsl_decl_band* d = D();
  // Only declarations are entered; outside a compile's scopes nothing is.
  if (!d || !d->currentScope || !x || !isDecl(x)) return x;
  glsl_scope* s = d->currentScope;
  tree n = declName(x);
  const tree_code xc = code(x);

  // An extern function or variable without an initial value names something outside the function,
  // so its context is left alone. Other declarations inside a function belong to that function.
  if (d->currentFunction && !(isFunctionOrVar(x) && isExternal(x) && !declInitial(x)))
    declContext(x) = d->currentFunction;
  if ((xc == tree_code::var_decl || xc == tree_code::type_decl) && tree_type_of(x) &&
      glsl_type_variable_size(tree_type_of(x)))
    c_begin_vm_scope(s->depth);
  if (!n) {
    bind(nullptr, x, s, false, false);
    return x;
  }

  // A block or field name meets a function of the same name in this scope
  // whatever the function's parameters: compare the name as written.
  if ((xc == tree_code::var_decl || xc == tree_code::type_decl) && s->binding_list &&
      s->binding_list->previous_in_scope) {
    const identifier_entry& want = tree_as<tree_identifier>(n)->entry;
    for (glsl_binding* b = s->binding_list; b; b = b->previous_in_scope) {
      if (!b->identifier || code(b->declaration) != tree_code::function_decl) continue;
      const identifier_entry& f = tree_as<tree_identifier>(b->identifier)->entry;
      // A function's identifier may hold more than its source name; sourceNameLength tells how
      // much of it was written. A variable foo, length 3, meets each function whose source length
      // is 3 and whose first three characters are foo. The length tests come first so that memcmp
      // stays within both names.
      if (f.sourceNameLength == want.length && f.length >= want.length &&
          memcmp(f.name, want.name, want.length) == 0) {
        report_compile_error("block or field name %q+D redeclared as different kind of symbol", x);
        break;
      }
    }
  }

  bool homeElsewhere = false;
  glsl_binding* b = glsl_identifier_binding_slots(n)->symbol;
  bool inScope = b && b->depth == s->depth;
  // Two blocks of one name with different storage, say an in block and a uniform block, are not
  // redeclarations of each other; the new one is bound in front of the old.
  if (inScope && isBlockType(tree_type_of(x)) && isBlockType(tree_type_of(b->declaration)) &&
      storageOf(tree_type_of(x)) != storageOf(tree_type_of(b->declaration)))
    inScope = false;

  if (inScope) {
    tree xt = tree_type_of(x);
    // A declaration in the same scope that has its own array domain settles the size, so the
    // pending complaint in pop_scope is dropped.
    if (xt && code(xt) == tree_code::array_type && ty(xt)->values) b->array_completed_inside = 0;
    tree old = b->declaration;
    if (isPublic(x) && isPublic(old)) {
      // For two public declarations the merge is done against the external binding at depth 0,
      // where the declaration has its home. If the chain has none, the binding in this scope is
      // used.
      glsl_binding* ext = b;
      while (ext->hidden_binding && ext->depth != 0) ext = ext->hidden_binding;
      if (ext->depth != 0) ext = b;
      // The full type is put back before merging, so that the check is not made against a type
      // refined for one scope only.
      if (ext->saved_type) tcommon(ext->declaration)->type = ext->saved_type;
      tree visible = tree_type_of(b->declaration);
      if (merge_decls(x, ext->declaration)) {
        tree merged = ext->declaration;
        if (ext != b) {
          // The merged type is saved for the time after this scope, while the node shows the
          // composite type that is visible here.
          ext->saved_type = tree_type_of(merged);
          tcommon(merged)->type = compositeOrMerged(visible, xt, tree_type_of(merged));
        }
        return merged;
      }
    } else if (merge_decls(x, old)) {
      return old;
    }
    // The new declaration replaces the old one in this scope.
  } else if (isExternal(x) || s == d->fileScope) {
    tree visibleDecl = nullptr, visible = nullptr;
    glsl_binding* e = b;
    if (e && e->depth != 0 && isFunctionOrVar(e->declaration) && fileScopeContext(e->declaration)) {
      visibleDecl = e->declaration;
      visible = tree_type_of(visibleDecl);
    }
    bool savedOne = false;
    tree xt = tree_type_of(x);
    for (; e && e->depth != 0; e = e->hidden_binding) {
      tree p = e->declaration;
      // Only the nearest file-scope declaration has its type saved. pop_scope restores it once the
      // inner binding is gone, so the type set below lasts no longer than this scope.
      if (!savedOne && isDecl(p) && fileScopeContext(p)) {
        e->saved_type = tree_type_of(p);
        savedOne = true;
      }
      tree pt = tree_type_of(p);
      // A file-scope static array without a domain meets an inner declaration with a non-zero
      // maximum, such as 4 elements with maximum 3. The binding is marked, and pop_scope reports
      // it if the mark is still there.
      if (e->depth == 1 && code(p) == tree_code::var_decl && tcommon(p)->static_flag && pt &&
          code(pt) == tree_code::array_type && !ty(pt)->values && xt && code(xt) == tree_code::array_type &&
          nonZeroMaximum(ty(xt)->values))
        e->array_completed_inside = 1;
    }
    // The loop stops either at the end of the chain or at depth 0, so a binding left here is the
    // external one.
    if (e) {
      tree old = e->declaration;
      if (e->saved_type) tcommon(old)->type = e->saved_type;
      if (merge_decls(x, old)) {
        e->saved_type = tree_type_of(old);
        tcommon(old)->type = compositeOrMerged(visible, xt, tree_type_of(old));
        // The old node is bound again at this depth to make it visible here, with its home left in
        // the scope that first held it.
        bind(n, old, s, false, true);
        return old;
      }
    }
    if (isPublic(x)) {
      // With no external binding, x may still be merged into the file-scope declaration now
      // visible, a static one for instance.
      if (visibleDecl && !e && merge_decls(x, visibleDecl)) {
        x = visibleDecl;
      } else {
        // The external binding is hidden from lookup. Later declarations of the same name can find
        // and merge with it, but ordinary code cannot use the name once the declaring scope has
        // closed.
        bind(n, x, d->externalScope, true, false);
      }
      homeElsewhere = true;
    }
  }

  // A type declaration gets its own variant of the type.
  if (code(x) == tree_code::type_decl) {
    tree t = tree_type_of(x);
    if (isBuiltinLocus(x)) {
      // A built-in type takes its first type declaration as its name directly, without a variant.
      if (t && !ty(t)->name) ty(t)->name = x;
    } else if (t && !is_error_mark(t) && !underlyingType(x)) {
      // Naming a copy leaves the original type's name untouched. The original is kept as the
      // underlying type, and that field being set also stops a second variant if the declaration
      // is entered again.
      tree variant = copy_type_as_variant(t);
      if (variant) {
        underlyingType(x) = t;
        ty(variant)->name = x;
        tcommon(x)->type = variant;
      }
    }
  }
  // Reached by new declarations and by those replacing one in this scope; the new binding goes in
  // front of an older one of equal depth.
  bind(n, x, s, false, homeElsewhere);
  recordIncomplete(x);
  return x;
}

// Enters a tag twice: the type itself on the tag chain and a type declaration on the symbol chain.
// The identifier serves as the type's name only until that declaration exists.
tree glsl_bind_tag(tree identifier, tree type) {
  compiler_glsl_decl_band* d = D();
  if (identifier && !ty(type)->name) ty(type)->name = identifier;
  bind(identifier, type, d->currentScope, false, false);
  // A struct or block name is an ordinary type name as well.
  tree decl = make_decl_node(tree_code::type_decl, identifier, type);
  dm(decl)->locus = inputLocus();
  // The declaration may come back as an older one after a merge, so the type's name, chain and
  // context are set from the returned node.
  decl = glsl_bind_decl_in_scope(decl);
  ty(type)->name = decl;
  tcommon(type)->chain = decl;
  ty(type)->context = declContext(decl);
  return decl;
}

tree pushdecl_top_level(tree x) {
  compiler_glsl_decl_band* d = D();
  DECL_ASSERT(code(x) == tree_code::var_decl || code(x) == tree_code::const_decl, x);
  tree n = declName(x);
  // A variable must have no symbol bound to its name yet, since nothing is merged here; a constant
  // may share its name with an earlier symbol.
  DECL_ASSERT(code(x) == tree_code::const_decl || !glsl_identifier_binding_slots(n)->symbol, x);
  bool homeElsewhere = false;
  if (isPublic(x)) {
    bind(n, x, d->externalScope, true, false);
    homeElsewhere = true;
  }
  // Before a file scope is open, a public declaration is entered in the external scope alone and a
  // non-public one is not bound at all.
  if (d->fileScope) bind(n, x, d->fileScope, false, homeElsewhere);
  return x;
}

// ---- Lookups.

tree glsl_lookup_symbol(tree identifier) {
  // The head is the innermost binding. If it is hidden the answer is null, even when others lie
  // beneath it.
  glsl_binding* b = identifier ? glsl_identifier_binding_slots(identifier)->symbol : nullptr;
  return b && !b->hidden_from_lookup ? b->declaration : nullptr;
}

// Looks up a name used with in, out or uniform. A block matches only if its storage is the one
// asked for, while any other symbol is returned whatever the keyword. Just the innermost binding
// is examined, and another keyword code is an internal failure.
tree lookup_name_with_csc(tree identifier, int32_t keywordCode) {
  uint8_t storage = 0;
  switch (keywordCode) {
    case kRidOut: storage = kGlslStorageOut; break;
    case kRidUniform: storage = kGlslStorageUniform; break;
    case kRidIn: storage = kGlslStorageIn; break;
    default: DECL_ASSERT(false, nullptr);
  }
  glsl_binding* b = glsl_identifier_binding_slots(identifier)->symbol;
  if (!b || b->hidden_from_lookup || !b->declaration) return nullptr;
  tree t = tree_type_of(b->declaration);
  if (!t) return nullptr;
  if (!isBlockType(t)) return b->declaration;
  return storageOf(t) == storage ? b->declaration : nullptr;
}

// Takes the first binding at depth 1 or 0, so a file-scope symbol wins over an external one.
// Unlike glsl_lookup_symbol, it also returns bindings hidden from lookup.
tree glsl_lookup_global_symbol(tree identifier) {
  for (glsl_binding* b = glsl_identifier_binding_slots(identifier)->symbol; b; b = b->hidden_binding)
    if (b->depth <= 1) return b->declaration;
  return nullptr;
}

// Finds a tag and returns it even when it is of another kind than c; the mismatch is then reported
// at once or left pending.
tree glsl_lookup_tag(tree_code c, tree identifier, bool thisScopeOnly) {
  compiler_glsl_decl_band* d = D();
  glsl_binding* b = glsl_identifier_binding_slots(identifier)->tag;
  if (!b || !b->declaration) return nullptr;
  tree t = b->declaration;
  bool inThisScope = false;
  if (thisScopeOnly || code(t) != c) {
    // At file scope, a tag from the external scope counts as declared in this scope as well.
    inThisScope = b->depth == d->currentScope->depth ||
                  (d->currentScope == d->fileScope && b->depth == 0);
    if (thisScopeOnly && !inThisScope) return nullptr;
  }
  if (code(t) != c) {
    // The mismatch is noted, not yet reported, because a tag from an outer scope may lawfully be
    // redeclared here as another kind. One from this very scope is reported straight away.
    d->pendingTagIdentifier = identifier;
    d->pendingTagLocus = inputLocus();
    if (inThisScope) glsl_report_pending_tag_error();
  }
  return t;
}

// Returns true when nothing is pending. A reported mismatch is cleared, so a second call does not
// repeat it.
bool glsl_report_pending_tag_error() {
  compiler_glsl_decl_band* d = D();
  if (!d->pendingTagIdentifier) return true;
  report_compile_error("%H%qE defined as wrong kind of tag", &d->pendingTagLocus, d->pendingTagIdentifier);
  d->pendingTagIdentifier = nullptr;
  return false;
}

void glsl_report_undeclared(tree identifier, uint32_t location) {
  compiler_glsl_decl_band* d = D();
  glsl_scope* scope = d->currentScope;
  if (d->currentFunction) {
    report_compile_error("%H%qE undeclared (first use in this function)", &location, identifier);
    if (!d->undeclaredNoticeGiven) {
      report_compile_error("%H(Each undeclared identifier is reported only once", &location);
      report_compile_error("%Hfor each function it appears in.)", &location);
      d->undeclaredNoticeGiven = 1;
    }
    // Binding at the function's scope covers later uses in sibling blocks too, so one missing name
    // gives one error per function.
    if (d->currentFunctionScope) scope = d->currentFunctionScope;
  } else {
    report_compile_error("%H%qE undeclared here (not in a function)", &location, identifier);
  }
  // Later lookups find the error mark as the name's declaration and need not report it again.
  bind(identifier, error_mark_node(), scope, false, false);
}

// ---- Labels.

namespace {
// Labels belong to the whole function, not to the block in which they are first seen; the current
// scope serves when no function body is open.
glsl_scope* labelScope() {
  compiler_glsl_decl_band* d = D();
  return d->currentFunctionScope ? d->currentFunctionScope : d->currentScope;
}
void notePrevious(tree label) { report_note_at(dm(label)->locus, "previous definition of %q+D was here", label); }
}  // namespace

tree glsl_make_label(tree identifier, uint32_t location) {
  tree label = make_decl_node(tree_code::label_decl, identifier, global_tree(kTreeGlobalVoidType));
  declContext(label) = D()->currentFunction;
  dc(label)->mode = 0;  // void mode
  dm(label)->locus = location;
  return label;
}

// Gives the label for a jump, making an undefined one when the jump comes before the definition.
// pop_scope reports it if it is used and no definition follows.
tree glsl_lookup_label(tree identifier) {
  compiler_glsl_decl_band* d = D();
  if (!d->currentFunction) {
    report_compile_error("label %qE referenced outside of any function", identifier);
    return nullptr;
  }
  glsl_binding* b = glsl_identifier_binding_slots(identifier)->label;
  // A label of another function is accepted only if it was declared explicitly, which lets a
  // nested function jump to it. Otherwise a new label is made.
  if (b && (declContext(b->declaration) == d->currentFunction ||
            (dc(b->declaration)->lang_flags & kGlslLabelDeclared))) {
    // Until the label is marked used, its location follows the latest reference.
    if (!tcommon(b->declaration)->used) dm(b->declaration)->locus = inputLocus();
    return b->declaration;
  }
  tree label = glsl_make_label(identifier, inputLocus());
  bind(identifier, label, labelScope(), false, false);
  return label;
}

tree glsl_declare_label(tree identifier) {
  compiler_glsl_decl_band* d = D();
  glsl_binding* b = glsl_identifier_binding_slots(identifier)->label;
  // Explicit declarations are local to their block, so only one at the same depth is a duplicate;
  // an outer label of that name is hidden instead.
  if (b && b->depth == d->currentScope->depth) {
    report_compile_error("duplicate label declaration %qE", identifier);
    notePrevious(b->declaration);
    return b->declaration;
  }
  tree label = glsl_make_label(identifier, inputLocus());
  dc(label)->lang_flags |= kGlslLabelDeclared;
  bind(identifier, label, d->currentScope, false, false);
  return label;
}

// Defines a label and returns it, or null after reporting a duplicate. A label made earlier by a
// jump is completed in place, so the jump and the definition share one node.
tree glsl_define_label(uint32_t location, tree identifier) {
  compiler_glsl_decl_band* d = D();
  glsl_binding* b = glsl_identifier_binding_slots(identifier)->label;
  tree label = b ? b->declaration : nullptr;
  // Two cases are duplicates: a label already defined in this function, and an explicitly declared
  // label that belongs to another function.
  if (label && ((declContext(label) == d->currentFunction && declInitial(label)) ||
                (declContext(label) != d->currentFunction && (dc(label)->lang_flags & kGlslLabelDeclared)))) {
    report_compile_error("%Hduplicate label %qD", &location, label);
    notePrevious(label);
    return nullptr;
  }
  if (label && declContext(label) == d->currentFunction) {
    // These flags stand on a label that lies in a region which may not be entered from outside;
    // the error is given, and the definition still goes on.
    if (dc(label)->lang_flags & kGlslLabelInStmtExpr) report_compile_error("%Jjump into statement expression", label);
    if (dc(label)->lang_flags & kGlslLabelInVmScope)
      report_compile_error("%Jjump into scope of identifier with variably modified type", label);
    dm(label)->locus = location;
  } else {
    label = glsl_make_label(identifier, location);
    bind(identifier, label, labelScope(), false, false);
  }
  if (glsl_lookup_symbol(identifier))
    report_warning_at(location, 0,
                      "%Htraditional C lacks a separate namespace for labels, identifier %qE conflicts",
                      &location, identifier);
  // The label joins the label lists of the two jump contexts.
  auto push = [](tree& list, tree value) {
    // List nodes are built by hand in the obstack, whose memory is not cleared here, hence the
    // memset before the code is set. They last until glsl_decl_free_obstack, which therefore
    // clears both list heads.
    tree node = static_cast<tree>(glsl_decl_obstack_alloc(tree_code_size(tree_code::tree_list)));
    memset(node, 0, tree_code_size(tree_code::tree_list));
    tcommon(node)->code = static_cast<uint16_t>(tree_code::tree_list);
    tree_as<tree_list>(node)->value = value;
    tcommon(node)->chain = list;
    list = node;
  };
  push(d->stmtExprLabels, label);
  push(d->vmLabels, label);
  // From here the label counts as defined, both for the duplicate test above and for pop_scope.
  declInitial(label) = error_mark_node();
  return label;
}

void glsl_note_previous_decl(tree decl) {
  // A built-in function has no source declaration to point to.
  if (code(decl) == tree_code::function_decl && isBuiltinLocus(decl)) return;
  const uint32_t at = inputLocus();
  if (declInitial(decl)) report_note_at(at, "previous definition of %q+D was here", decl);
  else if (dc(decl)->lang_flags & kGlslDeclImplicit)
    report_note_at(at, "previous implicit declaration of %q+D was here", decl);
  else report_note_at(at, "previous declaration of %q+D was here", decl);
}

// Gives the declaration its own copy of its one-byte language record, so that a later change does
// not reach another declaration sharing the old one. A declaration without a record is left as it
// is.
void glsl_copy_decl_lang_data(tree decl) {
  if (!dc(decl)->lang_specific) return;
  auto* copy = static_cast<uint8_t*>(gc_alloc_object(1));
  *copy = *static_cast<uint8_t*>(dc(decl)->lang_specific);
  dc(decl)->lang_specific = copy;
}

// ---- The declaration obstack.

void* glsl_decl_obstack_alloc(size_t size) {
  compiler_glsl_decl_band* d = D();
  // Sizes round up to a multiple of 16, so 20 bytes take 32 and used stays a multiple of 16, which
  // keeps later blocks aligned.
  size = (size + 15) & ~size_t{15};
  glsl_obstack_chunk* c = d->obstack;
  // The tail of a chunk that is too short is left unused, as only the newest chunk is tried. A
  // request above 4000 bytes gets a chunk of just its own size.
  if (!c || c->size - c->used < size) {
    const size_t room = size > 4000 ? size : 4000;
    c = static_cast<glsl_obstack_chunk*>(compiler_xalloc(offsetof(glsl_obstack_chunk, bytes) + room));
    c->next = d->obstack;
    c->used = 0;
    c->size = room;
    d->obstack = c;
  }
  void* p = c->bytes + c->used;
  c->used += size;
  return p;
}

void glsl_decl_free_obstack() {
  compiler_glsl_decl_band* d = D();
  if (!d) return;
  while (glsl_obstack_chunk* c = d->obstack) {
    d->obstack = c->next;
    compiler_xfree(c);
  }
  // The nodes of both label lists lived in the chunks just freed, so the heads must not outlast
  // them.
  d->stmtExprLabels = d->vmLabels = nullptr;
}

// Frees the recycled scopes and bindings, then resets the declaration state. The next link is read
// before each free.
void glsl_decl_release_lists() {
  compiler_glsl_decl_band* d = D();
  if (!d) return;
  while (glsl_scope* s = d->scopeFreeList) {
    d->scopeFreeList = s->enclosing;
    gc_free_object(s);
  }
  while (glsl_binding* b = d->bindingFreeList) {
    d->bindingFreeList = b->previous_in_scope;
    gc_free_object(b);
  }
  // A compile that ended early leaves scopes open: none outlives it.
  glsl_obstack_chunk* obstack = d->obstack;
  *d = compiler_glsl_decl_band{};
  // The obstack survives the reset because its chunks come from compiler_xalloc; losing the
  // pointer would leave glsl_decl_free_obstack nothing to free.
  d->obstack = obstack;
}

// ---- Statements.

tree* glsl_current_stmt_list_slot() { return &D()->currentStmtList; }

// Appends a statement to the current list and returns it. With no list open it is returned
// unlinked, though its location and the label flag have been set.
tree glsl_add_stmt(tree t) {
  compiler_glsl_decl_band* d = D();
  const tree_code c = code(t);
  // An expression that already has a location keeps it, and label expressions are not given one.
  if (tree_code_is_expression(c) && c != tree_code::label_expr && !tree_as<tree_exp>(t)->locus)
    tree_as<tree_exp>(t)->locus = inputLocus();
  if (c == tree_code::label_expr || c == tree_code::case_label_expr) d->stmtListHasLabel = 1;
  tree list = d->currentStmtList;
  if (!list) return t;
  statement_iterator last = tsi_last(list);
  tsi_link_after(&last, t, kTsiContinueLinking);
  return t;
}

// Counts from 0 and gives null past the end or for an empty list. An index of 0 or less yields the
// first statement.
tree glsl_stmt_list_nth(tree list, int32_t index) {
  statement_iterator it = tsi_start(list);
  for (; !tsi_end_p(it) && index > 0; --index) tsi_next(&it);
  return tsi_end_p(it) ? nullptr : tsi_stmt(it);
}

// ---- The declarations' set-up of a compile.

void glsl_init_declarations() {
  compiler_proper_state* st = current_compiler_proper_state();
  const uint32_t saved = st ? st->diagnostics.inputLocation : 0;
  glsl_init_keywords_and_builtins();
  if (!st) return;
  compiler_glsl_decl_band* d = &st->decls;
  // A compile starts with no scope: records an earlier compile left (on the
  // heap it released) are dropped, never reused.
  glsl_obstack_chunk* obstack = d->obstack;
  *d = compiler_glsl_decl_band{};
  d->obstack = obstack;
  // The first scope opened on a cleared record gets depth 0 and becomes the external scope. The
  // tests for depth 0 and for depth up to 1 throughout these functions depend on its being opened
  // before the file scope.
  glsl_open_scope();
  d->externalScope = d->currentScope;
  // No default precision or matrix layout carries over from another compile.
  st->declspecs = compiler_glsl_declspecs_band{};
  // The type nodes need the tree module's tables of the compile.
  if (!st->trees.typeHashTable || !st->trees.intCstTable) return;
  // Location 2 marks what is declared from here on as built in for isBuiltinLocus; the caller's
  // location returns at the end.
  st->diagnostics.inputLocation = 2;
  init_common_tree_nodes(st->frontEnd.signedChar != 0, false);
  glsl_init_basic_types();
  // The truth nodes are copied from the global trees, so this must follow the calls that create
  // the basic types.
  d->truthType = global_tree(kTreeGlobalBooleanType);
  d->truthTrue = global_tree(kTreeGlobalBooleanTrue);
  d->truthFalse = global_tree(kTreeGlobalBooleanFalse);
  // Folding wraps its plain results as non-lvalues from here on; the type
  // checker's words start cleared.
  st->typeck.pedanticLvalues = 1;
  st->typeck.permissionDepth = 0;
  st->typeck.skipEvaluation = 0;
  st->typeck.taggedPairs = nullptr;
  // A compile that ended inside a call's arguments or a block's members
  // left its call copies and its block mark behind.
  if (st->parserWords.callSaveDepth) *st->parserWords.callSaveDepth = 0;
  st->parserWords.blockMembers = 0;
  // Registered before the location is restored, so that this name too gets a built-in location.
  glsl_record_builtin_type(kRidNone, "_Bool", d->truthType);
  st->diagnostics.inputLocation = saved;
}

// ---- The identifier dump.

void glsl_dump_identifier(FILE* stream, tree identifier, int indent) {
  glsl_identifier_bindings* b = glsl_identifier_binding_slots(identifier);
  print_node(stream, "symbol", b->symbol ? b->symbol->declaration : nullptr, indent + 4);
  print_node(stream, "tag", b->tag ? b->tag->declaration : nullptr, indent + 4);
  print_node(stream, "label", b->label ? b->label->declaration : nullptr, indent + 4);
  const identifier_entry& e = tree_as<tree_identifier>(identifier)->entry;
  compiler_proper_state* st = current_compiler_proper_state();
  // Code 0 means the identifier is no keyword. The upper bound is tested before the code is used
  // as an index.
  if (e.keywordCode && st && st->language.glsl_rid_identifiers && e.keywordCode < kGlslRidSlots) {
    tree k = st->language.glsl_rid_identifiers[e.keywordCode];
    if (k) {
      print_indent_newline(stream, indent);
      fprintf(stream, "rid %p \"%s\"", static_cast<void*>(k), tree_as<tree_identifier>(k)->entry.name);
    }
  }
}
