// The front end's scopes and bindings: the scope stack of a compile, the
// three binding chains of every identifier (symbols, tags, labels), the
// binding of declarations with their redeclaration checks, the lookups,
// labels, the statement list being filled and the per-compile resets.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct glsl_binding {
  tree declaration;  // a declaration, a tagged type or the error node
  tree saved_type;   // restored on the declaration when an inner binding goes
  tree identifier;
  glsl_binding* previous_in_scope;  // also the free-list link
  glsl_binding* hidden_binding;     // the same name's binding further out
  uint32_t depth : 28;
  uint32_t hidden_from_lookup : 1;
  uint32_t home_elsewhere : 1;
  uint32_t array_completed_inside : 1;
};

struct glsl_scope {
  glsl_scope* enclosing;  // also the free-list link
  glsl_scope* enclosing_function_scope;
  glsl_binding* binding_list;
  tree blocks_first, blocks_last;
  uint32_t depth : 28;
  uint32_t is_parameter_scope : 1;
  uint32_t saw_unspecified_array : 1;
  uint32_t warned_forward_parameters : 1;
  uint32_t is_function_body : 1;
  uint32_t force_block : 1;
};

// The deepest scope a compile supports.
inline constexpr uint32_t kGlslMaxScopeDepth = (1u << 28) - 1;

// The bindings an identifier node carries after its table entry.
struct glsl_identifier_bindings {
  glsl_binding* symbol;
  glsl_binding* tag;
  glsl_binding* label;
};
glsl_identifier_bindings* glsl_identifier_binding_slots(tree identifier);

// Flags of a declaration's language bits that the scope code reads.
inline constexpr uint8_t kGlslDeclImplicit = 1u << 3;        // declared implicitly
inline constexpr uint8_t kGlslLabelDeclared = 1u << 4;       // a declared (local) label
inline constexpr uint8_t kGlslLabelInStmtExpr = 1u << 5;     // jumped to from a statement expression
inline constexpr uint8_t kGlslLabelInVmScope = 1u << 6;      // jumped to past a variably-modified type
// The storage class a block type carries (in its common header).
inline constexpr uint8_t kGlslStorageIn = 6;
inline constexpr uint8_t kGlslStorageOut = 7;
inline constexpr uint8_t kGlslStorageUniform = 14;

// The keyword codes of the interface-block storage keywords.
inline constexpr int32_t kRidIn = 16;
inline constexpr int32_t kRidOut = 17;
inline constexpr int32_t kRidUniform = 23;

// Scopes.
void glsl_open_scope();
tree pop_scope();
void glsl_open_file_scope();
void glsl_close_file_scope();
void glsl_keep_next_scope();
void glsl_mark_parameter_scope();
void glsl_unmark_parameter_scope();
bool glsl_in_parameter_scope();
bool glsl_at_file_scope();
int32_t glsl_scope_depth();  // -1 when no scope is open

// Bindings.
void bind(tree identifier, tree declaration, glsl_scope* scope, bool hiddenFromLookup, bool homeElsewhere);
glsl_binding* glsl_free_binding(glsl_binding* binding);
tree glsl_bind_decl_in_scope(tree decl);
tree glsl_bind_tag(tree identifier, tree type);
tree pushdecl_top_level(tree decl);

// Lookups.
tree glsl_lookup_symbol(tree identifier);
tree lookup_name_with_csc(tree identifier, int32_t keywordCode);
tree glsl_lookup_global_symbol(tree identifier);
tree glsl_lookup_tag(tree_code code, tree identifier, bool thisScopeOnly);
bool glsl_report_pending_tag_error();
void glsl_report_undeclared(tree identifier, uint32_t location);

// Labels.
tree glsl_make_label(tree identifier, uint32_t location);
tree glsl_lookup_label(tree identifier);
tree glsl_declare_label(tree identifier);
tree glsl_define_label(uint32_t location, tree identifier);

void glsl_note_previous_decl(tree decl);
void glsl_copy_decl_lang_data(tree decl);

// The declaration obstack: records that live until the compile ends.
void* glsl_decl_obstack_alloc(size_t size);

// Statements.
tree glsl_add_stmt(tree statement);
tree* glsl_current_stmt_list_slot();
// The statements of a list, oldest first (null past the end).
tree glsl_stmt_list_nth(tree list, int32_t index);

// The front end's hand-offs of redeclarations and composite types.
bool merge_decls(tree newDecl, tree oldDecl);
tree composite_type(tree a, tree b);
void c_begin_vm_scope(uint32_t depth);
void end_vm_scope(uint32_t depth);
void glsl_warn_unused_label(tree label);
