// The GLSL parser's declarations: external and local declarations with
// function definitions and prototypes, `invariant` and `precise` on
// declared variables, declaration specifiers with every qualifier keyword
// and its rules, declarators with array suffixes and parameter lists, type
// names, struct and block member lists, and the uniform lists the program
// link reads.
#include <cstring>

#include "fe/function_record.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_function.h"
#include "fe/glsl_function_name.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_struct.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr int kOptPedantic = 781;

// Keyword numbers the declaration grammar tests.
enum : int32_t {
  // These numbers are compared with the keyword code that glsl_parser_lex_token copies from the
  // identifier entry, so they must match the codes stored there.
  kRidInout = 18,
  kRidAttribute = 22,
  kRidVarying = 24,
  kRidFlat = 25,
  kRidNoperspective = 26,
  kRidCentroid = 27,
  kRidInvariant = 28,
  kRidSmooth = 29,
  kRidBindable = 31,
  kRidPrecision = 35,
  kRidStruct = 42,
  kRidSample = 157,  // among the type words of the grammar
  kRidAttributeKw = 58,
  kRidUnused57 = 57,
  kRidLayout = 63,
  kRidPrecise = 69,
};

constexpr const char* kExpectedAfterDeclarator = "expected %<=%>, %<,%>, %<;%>, %<asm%> or %<__attribute__%>";

compiler_proper_state* state() { return current_compiler_proper_state(); }
int32_t stage() {
  compiler_proper_state* st = state();
  // Without compiler state the result is 6, which matches neither of the two stages tested here, 0
  // for vertex and 4 for fragment.
  return st ? st->language.glsl_shader_stage : 6;
}
bool esCompile() {
  compiler_proper_state* st = state();
  return st && (st->language.glsl_mode_bits & kModeEs);
}
void setInputLocation(uint32_t location) {
  if (compiler_proper_state* st = state()) st->diagnostics.inputLocation = location;
}

bool nextIsKeyword(glsl_parser* p, int32_t rid) { return c_parser_next_token_is_keyword(p, rid); }
// Whether the next token or the one after it is the keyword; the second is
// looked at only where one can follow.
bool nextOrSecondIsKeyword(glsl_parser* p, int32_t rid) {
  const glsl_parser_token* t = c_parser_peek_token(p);
  if (t->kind == kTokKeyword && t->keyword == rid) return true;
  // c_parser_peek_2nd_token reports an internal failure after an end token, so the ends are ruled
  // out first.
  if (t->kind == kTokEof || t->kind == kTokPragmaEol) return false;
  const glsl_parser_token* u = c_parser_peek_2nd_token(p);
  return u->kind == kTokKeyword && u->keyword == rid;
}

// The name text of a token's identifier, or null.
const char* tokenText(const glsl_parser_token* t) {
  // Keywords carry their identifier as value too, so type words such as `vec4` give text as well
  // as ordinary names; punctuation gives null.
  if (!t->value || tree_code_of(t->value) != tree_code::identifier_node) return nullptr;
  return tree_as<tree_identifier>(t->value)->entry.name;
}

// The parameters pushed so far become forward declarations.
void glsl_forbid_forward_parms() {
  compiler_proper_state* st = state();
  glsl_scope* scope = st ? st->decls.currentScope : nullptr;
  if (!scope) return;
  // The warning is given once per scope, but the marking below runs for every `;` in the list,
  // because more parameters may have been pushed since the last one.
  if (!scope->warned_forward_parameters) {
    report_pedwarn_at(st->diagnostics.inputLocation, kOptPedantic, "GLSL forbids forward parameter declarations");
    scope->warned_forward_parameters = 1;
  }
  for (glsl_binding* b = scope->binding_list; b; b = b->previous_in_scope)
    if (b->declaration && tree_code_of(b->declaration) == tree_code::parm_decl) tcommon(b->declaration)->asm_written = 1;
}

// Drops the tokens of one parameter: up to a `,` or `;` or a closing
// bracket at nesting 0 (not consumed).
void skipToEndOfParameter(glsl_parser* p) {
  uint32_t nesting = 0;
  for (;;) {
    const glsl_parser_token* t = c_parser_peek_token(p);
    // Commas inside brackets do not end the parameter: in `x[f(a, b)], y` the skip stops at the
    // comma before `y`, where the depth is back to 0.
    if ((t->kind == kTokComma || t->kind == kTokSemicolon) && nesting == 0) break;
    if (t->kind == kTokEof) return;
    if (t->kind == kTokPragmaEol && p->in_pragma) return;
    if (t->kind == kTokOpenParen || t->kind == kTokOpenSquare || t->kind == kTokOpenBrace) {
      ++nesting;
    } else if (t->kind == kTokCloseParen || t->kind == kTokCloseSquare || t->kind == kTokCloseBrace) {
      if (nesting == 0) break;
      --nesting;
    }
    c_parser_consume_token(p);
  }
  p->error = 0;
}

glsl_parm_info* emptyParmInfo() {
  // An empty list still needs a record, because glsl_parse_declarator_suffixes takes null for a
  // syntax error. The obstack memory is zeroed by hand, leaving no parameters in it.
  void* m = glsl_decl_obstack_alloc(sizeof(glsl_parm_info));
  if (!m) return nullptr;
  std::memset(m, 0, sizeof(glsl_parm_info));
  return static_cast<glsl_parm_info*>(m);
}

// The innermost identifier declarator of a chain.
glsl_declarator* innermostId(glsl_declarator* d) {
  while (d && d->kind != kDeclaratorId) d = d->inner;
  return d;
}

// The parameter list after its `(`: the parameter information, or null
// after a syntax error.
glsl_parm_info* parseParameterList(glsl_parser* p, bool idPresent) {
  // The caller has consumed the `(`; on success the matching `)` is consumed here. The scope
  // opened here is popped before each return, and a new exit must do the same.
  glsl_open_scope();
  glsl_mark_parameter_scope();
  const glsl_parser_token* t = c_parser_peek_token(p);
  // An identifier list: names without types.
  if (idPresent && t->kind == kTokName && t->id_kind == kIdOrdinary) {
    tree names = nullptr, *tail = &names;
    for (;;) {
      t = c_parser_peek_token(p);
      if (t->kind != kTokName || t->id_kind != kIdOrdinary) {
        glsl_parser_error(p, "expected identifier");
        break;
      }
      *tail = make_tree_list(nullptr, t->value);
      if (*tail) tail = &tcommon(*tail)->chain;
      c_parser_consume_token(p);
      if (!c_parser_next_token_is(p, kTokComma)) break;
      c_parser_consume_token(p);
    }
    if (c_parser_next_token_is(p, kTokCloseParen)) {
      c_parser_consume_token(p);
      pop_scope();
      // The names stay out of the type list: the declarations read that
      // list as parameter types, which names are not.
      (void)names;
      return emptyParmInfo();
    }
    glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
    pop_scope();
    return nullptr;
  }
  if (t->kind == kTokCloseParen) {
    c_parser_consume_token(p);
    pop_scope();
    return emptyParmInfo();
  }
  if (t->kind == kTokEllipsis) {
    report_error_at(t->location, "GLSL requires a named argument before %<...%>");
    c_parser_consume_token(p);
    if (c_parser_next_token_is(p, kTokCloseParen)) {
      // The declarator is dropped: the declarations take no type list in
      // error, and the error is reported.
      c_parser_consume_token(p);
      pop_scope();
      // The `)` is already consumed, so error is set by hand. The null result then makes the
      // declaration skip its remaining tokens without a second message.
      p->error = 1;
      return nullptr;
    }
    glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
    pop_scope();
    return nullptr;
  }
  bool pushed = false, variadic = false;
  for (;;) {
    t = c_parser_peek_token(p);
    if (c_token_starts_declspecs(t)) {
      glsl_declspecs* specs = glsl_new_declspecs();
      c_parser_declspecs(p, specs, true, true, true);
      finish_declspecs(specs);
      glsl_report_pending_tag_error();
      bool seen = false;
      // Kind 2 makes the name optional, so `float` alone is accepted as a parameter and gets a
      // nameless declarator.
      glsl_declarator* d = glsl_parse_declarator(p, specs->type_seen, 2, &seen);
      if (d) {
        // Attributes are taken out of the specifiers and handed to glsl_make_parm as a separate
        // argument.
        tree attributes = specs->attributes;
        specs->attributes = nullptr;
        glsl_push_parm_decl(glsl_make_parm(specs, attributes, d));
        pushed = true;
      } else {
        glsl_parser_skip_until_found(p, kTokComma, nullptr);
      }
    } else {
      glsl_parser_error(p, "expected declaration specifiers or %<...%>");
      skipToEndOfParameter(p);
    }
    // A `;` turns the parameters read so far into forward declarations, and the loop goes on with
    // the real ones.
    if (c_parser_next_token_is(p, kTokSemicolon)) {
      c_parser_consume_token(p);
      glsl_forbid_forward_parms();
      continue;
    }
    if (c_parser_next_token_is(p, kTokCloseParen)) {
      c_parser_consume_token(p);
      break;
    }
    if (c_parser_next_token_is(p, kTokComma)) {
      c_parser_consume_token(p);
      if (c_parser_next_token_is(p, kTokEllipsis)) {
        c_parser_consume_token(p);
        // `...` must be the last thing in the list, so anything but `)` after it is an error that
        // drops the whole declarator.
        if (c_parser_next_token_is(p, kTokCloseParen)) {
          c_parser_consume_token(p);
          variadic = true;
          break;
        }
        glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
        // Array sizes still pending from the parameters are taken and discarded, as the list they
        // belong to is given up.
        take_pending_sizes();
        pop_scope();
        return nullptr;
      }
      continue;
    }
    glsl_parser_error(p, "expected %<;%>, %<,%> or %<)%>");
    glsl_parser_skip_until_found(p, kTokCloseParen, nullptr);
    take_pending_sizes();
    pop_scope();
    return nullptr;
  }
  // Collected while the parameter scope is still open. When every parameter failed to parse,
  // nothing was pushed and the list counts as empty.
  glsl_parm_info* info = pushed ? glsl_collect_parms(variadic) : emptyParmInfo();
  pop_scope();
  return info;
}

// The function declarator around D with its overload name; null (with a
// compile error) when no name stands directly inside.
glsl_declarator* functionDeclarator(glsl_declarator* d, glsl_parm_info* info) {
  // The name may stand directly inside or under one array, so `f(` and `f[2](` are taken while
  // `f[2][3](` reports an error.
  glsl_declarator* named = nullptr;
  if (d && d->kind == kDeclaratorId) named = d;
  else if (d && d->kind == kDeclaratorArray && d->inner && d->inner->kind == kDeclaratorId) named = d->inner;
  if (!named) {
    // A parameter list after two array suffixes names no function.
    report_compile_error("declared as an array of functions");
    return nullptr;
  }
  // A declarator without a name has nothing to check or mangle.
  if (!named->identifier) return glsl_make_function_declarator(info, d);
  // The length of the name as written is read before mangling. It is then stored on whatever
  // identifier the finished declarator holds, so the source spelling can still be told from the
  // overload name.
  const uint32_t length = tree_as<tree_identifier>(named->identifier)->entry.length;
  glsl_check_function_name(named->identifier);
  glsl_mangle_declarator_name(d, info);
  glsl_declarator* f = glsl_make_function_declarator(info, d);
  if (glsl_declarator* id = innermostId(f); id && id->identifier)
    tree_as<tree_identifier>(id->identifier)->entry.sourceNameLength = length;
  return f;
}

// The default-precision statement after `precision`.
void defaultPrecision(glsl_parser* p, glsl_declspecs* specs) {
  const glsl_parser_token* a = c_parser_peek_token(p);
  if (a->kind == kTokKeyword) {
    const glsl_parser_token* b = c_parser_peek_2nd_token(p);
    if (b->kind == kTokKeyword) {
      // Counts as a specifier, so a nested `precision highp float;` passes the check for missing
      // specifiers and ends at its `;`.
      specs->declspecs_seen = 1;
      // Both keywords are read before either is consumed, because the consume moves the second
      // token into the slot that `a` points to.
      glsl_set_default_precision(a->keyword, b->keyword);
      c_parser_consume_token(p);
      c_parser_consume_token(p);
      return;
    }
  }
  glsl_parser_error(p, "default precision declare wrongly.\n");
}

// `flat`, `smooth`, `noperspective` (consumed): the stage checks, then the
// interpolation.
void interpolationQualifier(glsl_parser* p, glsl_declspecs* specs, uint32_t interpolation, const char* vertexMessage,
                            const char* fragmentMessage) {
  // The qualifier itself is already consumed. Looking at two tokens catches `flat in` as well as
  // `flat centroid in`. The interpolation is set even after an error.
  if (stage() == 0 && nextOrSecondIsKeyword(p, kRidIn)) glsl_parser_error(p, vertexMessage);
  if (stage() == 4 && nextOrSecondIsKeyword(p, kRidOut)) glsl_parser_error(p, fragmentMessage);
  glsl_set_interpolation(specs, interpolation);
}

bool isTypeWordRid(int32_t rid) {
  return (rid >= 70 && rid <= 200) || rid == kRidUnsignedKw || rid == kRidIntKw || rid == kRidFloatKw ||
         rid == kRidDoubleKw || rid == kRidVoidKw;
}

}  // namespace

// ---- The uniform lists.

uniform_type_val_node* make_uniform_type_val_node(const char* typeText, const char* name) {
  if (!typeText || !name) {
    glsl_parser_internal_failure(__LINE__, "make_uniform_type_val_node");
    return nullptr;
  }
  auto* node = static_cast<uniform_type_val_node*>(compiler_xcalloc(1, sizeof(uniform_type_val_node)));
  if (!node) return nullptr;
  // Both texts are copied, so the node does not depend on the identifiers it was made from.
  node->type_text = compiler_xstrdup(typeText);
  node->name = compiler_xstrdup(name);
  return node;
}

void glsl_note_uniform_type(glsl_parser* parser) {
  // The type must already be in the buffer; this function never lexes it. After `uniform` it is
  // there when the interface block test has peeked two tokens, and for a block member the member
  // loop has just peeked it.
  if (parser->tokens_avail < 1) return;
  const glsl_parser_token* type = &parser->tokens[0];
  if (type->kind == kTokEof || type->kind == kTokPragmaEol) return;
  const glsl_parser_token* name = c_parser_peek_2nd_token(parser);
  // For `uniform vec4 color;` the node gets `vec4` and `color`. When either token is not an
  // identifier, nothing is recorded.
  const char* typeText = tokenText(type);
  const char* nameText = tokenText(name);
  if (!typeText || !nameText) return;
  const int32_t s = stage();
  if (s != 0 && s != 4) return;
  compiler_glsl_parser_band* band = glsl_parser_band();
  if (!band) return;
  uniform_type_val_node* node = make_uniform_type_val_node(typeText, nameText);
  if (!node) return;
  // Stage 0 has list 0 and stage 4 has list 1; other stages record nothing. Nodes go to the tail,
  // so a list keeps the order of the source.
  uniform_type_val_node** tail = &band->uniformTypes[s == 0 ? 0 : 1];
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

// ---- Declarations.

void glsl_parse_declaration(glsl_parser* p, bool fndefOk, bool, bool nested, bool attrsOk) {
  const uint32_t here = c_parser_peek_token(p)->location;
  glsl_declspecs* specs = glsl_new_declspecs();
  if (!specs) return;
  // A leading layout is read first so that the tests below see the keyword after it, as in
  // `layout(std140) uniform Block {`.
  if (nextIsKeyword(p, kRidLayout)) c_parser_layout_qualifier(p, specs);

  // `invariant` or `precise` on a declared variable.
  if (nextIsKeyword(p, kRidInvariant) || nextIsKeyword(p, kRidPrecise)) {
    const bool invariant = nextIsKeyword(p, kRidInvariant);
    const glsl_parser_token* name = c_parser_peek_2nd_token(p);
    // Only the form `invariant name;` is handled here. When a keyword follows, as in `invariant
    // varying`, the specifier loop handles it.
    if (name->kind == kTokName && name->id_kind == kIdOrdinary) {
      tree decl = glsl_lookup_symbol(name->value);
      if (!decl) {
        setInputLocation(name->location);
        report_compile_error("invariant/precise qualifier could not be used on un-declared variable");
        // With error set, the skip below looks for the `;` without a second message and clears the
        // flag once it is found.
        p->error = 1;
      } else if (tree_code_of(decl) == tree_code::var_decl) {
        // No new declaration is made: the flag goes onto the variable that is already declared.
        // The two consumes drop the qualifier and the name.
        glsl_set_decl_field(decl, invariant ? kDeclInvariant : kDeclPrecise, 1);
        c_parser_consume_token(p);
        c_parser_consume_token(p);
        if (!c_parser_next_token_is(p, kTokSemicolon)) {
          setInputLocation(c_parser_peek_token(p)->location);
          report_compile_error("unexpected token after invariant/precise variable");
          p->error = 1;
        }
      }
      glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
      return;
    }
  }

  // An interface block: a storage keyword and a name no declaration has.
  const glsl_parser_token* first = c_parser_peek_token(p);
  if (first->kind == kTokKeyword && (first->keyword == kRidIn || first->keyword == kRidOut || first->keyword == kRidUniform)) {
    const int32_t keyword = first->keyword;
    // Peeking here also leaves the token after `uniform` in the buffer, which
    // glsl_note_uniform_type relies on later.
    const glsl_parser_token* name = c_parser_peek_2nd_token(p);
    // A known name means an ordinary declaration, so `uniform Light sun;` with a declared struct
    // `Light` goes on below, while an unknown name after the keyword opens a block.
    if (name->kind == kTokName && name->value && !lookup_name_with_csc(name->value, keyword)) {
      c_parser_interface_block_declaration(p, specs, here);
      return;
    }
  }

  c_parser_declspecs(p, specs, true, true, attrsOk);
  if (p->error) {
    glsl_parser_skip_to_end_of_block_or_statement(p);
    return;
  }
  // Inside a function or a parameter declaration list at least one specifier is needed. At file
  // scope a bare declarator gets only the pedantic warning below.
  if (nested && !specs->declspecs_seen) {
    glsl_parser_error(p, "expected declaration specifiers");
    glsl_parser_skip_to_end_of_block_or_statement(p);
    return;
  }
  finish_declspecs(specs);
  // Specifiers may stand alone, as in `struct S { ... };` or `precision highp float;`.
  if (c_parser_next_token_is(p, kTokSemicolon)) {
    c_parser_consume_token(p);
    return;
  }
  glsl_report_pending_tag_error();
  tree attributes = specs->attributes;
  specs->attributes = nullptr;
  bool warnedNoType = false;
  for (;;) {
    bool seen = false;
    glsl_declarator* d = glsl_parse_declarator(p, specs->type_seen, 0, &seen);
    if (!d) {
      glsl_parser_skip_to_end_of_block_or_statement(p);
      return;
    }
    const glsl_parser_token* t = c_parser_peek_token(p);
    // The token after the declarator decides the case: `=`, `,` and `;` mean a variable or a
    // prototype, and anything else can only be the start of a function definition.
    if (t->kind == kTokEq || t->kind == kTokComma || t->kind == kTokSemicolon) {
      if (!specs->declspecs_seen && !warnedNoType) {
        report_pedwarn_at(here, kOptPedantic, "data definition has no type or storage class");
        warnedNoType = true;
      }
      if (t->kind == kTokEq) {
        c_parser_consume_token(p);
        // The declaration is started before its initializer is parsed, because start_glsl_init
        // needs it. A failed start becomes the error node, so the initializer is still read past.
        tree decl = glsl_start_decl(d, specs, true);
        if (!decl) decl = error_mark_node();
        // Set for read-only variables, and for every file-scope variable in ES. So `float a =
        // 1.0;` at file scope sets it in ES even without `const`. It must be cleared again after
        // the initializer.
        p->in_const_initializer =
            (!is_error_mark(decl) && tcommon(decl)->readonly) || (glsl_at_file_scope() && esCompile());
        start_glsl_init(decl, nullptr, glsl_at_file_scope());
        const glsl_init_expr init = glsl_parse_initializer(p);
        finish_init();
        p->in_const_initializer = 0;
        if (!is_error_mark(decl) && !p->error) {
          warn_parenthesized_string_init(tcommon(decl)->type, init.value, 0);
          finish_decl(decl, init.value, nullptr);
        }
      } else if (d->kind == kDeclaratorFunction) {
        // A prototype is started like a definition and finished at once without a body. When
        // alreadyDefined comes back nonzero, the finishing steps are skipped.
        int32_t alreadyDefined = 0;
        if (!glsl_start_function(specs, d, attributes, &alreadyDefined)) {
          glsl_parser_error(p, kExpectedAfterDeclarator);
          return;
        }
        if (!alreadyDefined) {
          glsl_store_parm_decls(false);
          glsl_unmark_parameter_scope();
          pop_scope();
          glsl_finish_function_definition();
        }
      } else {
        if (tree decl = glsl_start_decl(d, specs, false)) finish_decl(decl, nullptr, nullptr);
      }
      if (c_parser_next_token_is(p, kTokComma)) {
        c_parser_consume_token(p);
        // After a comma no function body may follow, so `int a, f() { }` is an error at the `{`.
        fndefOk = false;
        continue;
      }
      if (c_parser_next_token_is(p, kTokSemicolon)) {
        c_parser_consume_token(p);
        return;
      }
      glsl_parser_error(p, "expected %<,%> or %<;%>");
      glsl_parser_skip_to_end_of_block_or_statement(p);
      return;
    }
    if (!fndefOk) {
      glsl_parser_error(p, kExpectedAfterDeclarator);
      glsl_parser_skip_to_end_of_block_or_statement(p);
      return;
    }
    // A function definition.
    if (nested) {
      report_pedwarn_at(here, kOptPedantic, "GLSL forbids nested functions");
      // The context of the enclosing function is saved; both the failure exit and the normal end
      // below pop it again.
      glsl_push_function_context();
    }
    if (!glsl_start_function(specs, d, attributes, nullptr)) {
      glsl_parser_error(p, kExpectedAfterDeclarator);
      if (nested) glsl_pop_function_context();
      return;
    }
    compiler_proper_state* st = state();
    // Kept in a local because it is still needed after the function is finished, for the
    // declaration statement of a nested function.
    tree fn = st ? st->decls.currentFunction : nullptr;
    // Declarations between the `)` and the `{` are read as nested ones, so text without specifiers
    // there is reported and skipped. End of input stops the loop as well.
    while (c_parser_next_token_is_not(p, kTokOpenBrace) && c_parser_next_token_is_not(p, kTokEof))
      glsl_parse_declaration(p, false, false, true, false);
    glsl_store_parm_decls(true);
    // The recorded start is the position of the `{`, not that of the function's name, so it is
    // read before the body is parsed.
    if (function_record* record = fn ? function_record_of(fn) : nullptr)
      record->startLocation = c_parser_peek_token(p)->location;
    tree body = glsl_parse_compound_statement(p);
    glsl_add_stmt(body);
    glsl_finish_function_definition();
    if (nested) {
      glsl_pop_function_context();
      // Added after the pop, so the statement goes into the enclosing function rather than into
      // the nested one.
      if (fn) glsl_add_stmt(build_stmt(tree_code::decl_expr, fn));
    }
    return;
  }
}

// ---- Declaration specifiers.

void c_parser_declspecs(glsl_parser* p, glsl_declspecs* specs, bool scspecOk, bool typespecOk, bool attrsOk) {
  for (;;) {
    // Specifiers are read until a token that cannot continue them, which is left for the caller.
    // The keyword number and word are copied before the consume because it overwrites the token.
    const glsl_parser_token* t = c_parser_peek_token(p);
    if (t->kind == kTokName) {
      // Once a type is seen, a further type name is not a specifier. In `S S;` the second `S` is
      // left for glsl_parse_declarator, which accepts a type name as the declared name after a
      // type.
      if (!typespecOk || specs->type_seen || t->id_kind != kIdTypename) return;
      declspecs_add_type(specs, kTsTypedefName, glsl_lookup_symbol(t->value));
      c_parser_consume_token(p);
      continue;
    }
    if (t->kind != kTokKeyword) return;
    const int32_t rid = t->keyword;
    tree word = t->value;
    switch (rid) {
      case kRidConst:
      case kRidVolatile:
      case kRidRestrict:
        declspecs_add_qual(specs, word);
        c_parser_consume_token(p);
        break;
      case kRidIn:
      case kRidOut:
        // In a parameter list these words give a direction: 1 for `in`, 2 for `out` and 3 for
        // `inout`. Elsewhere they give a storage class.
        if (glsl_in_parameter_scope())
          glsl_set_parameter_direction(specs, rid == kRidIn ? 1 : 2);
        else
          glsl_set_storage_class(specs, rid == kRidIn ? kStorageClassIn : kStorageClassOut);
        c_parser_consume_token(p);
        break;
      case kRidInout:
        glsl_set_parameter_direction(specs, 3);
        c_parser_consume_token(p);
        break;
      case kRidAttribute:
        if (stage() == 0)
          glsl_set_storage_class(specs, kStorageClassIn);
        else
          glsl_parser_error(p, "attribute could only declare at vs global scope.\n");
        c_parser_consume_token(p);
        break;
      case kRidUniform:
        if (specs->type_seen) glsl_parser_error(p, "uniform should be put before type");
        glsl_set_storage_class(specs, kStorageClassUniform);
        specs->uniform = 1;
        c_parser_consume_token(p);
        // Called after `uniform` is consumed, so the type stands first in the buffer and the name
        // second.
        glsl_note_uniform_type(p);
        break;
      case kRidVarying:
        c_parser_consume_token(p);
        if (nextIsKeyword(p, kRidIn)) {
          if (stage() == 0) glsl_parser_error(p, "Vertex shader does not allow %<varying%>");
          c_parser_consume_token(p);
          glsl_set_storage_class(specs, kStorageClassIn);
        } else if (nextIsKeyword(p, kRidOut)) {
          c_parser_consume_token(p);
          // An explicit `in` or `out` after `varying` wins over the stage. Without one, a fragment
          // shader reads the variable and a vertex shader writes it.
          glsl_set_storage_class(specs, kStorageClassOut);
        } else if (stage() == 4) {
          glsl_set_storage_class(specs, kStorageClassIn);
        } else if (stage() == 0) {
          glsl_set_storage_class(specs, kStorageClassOut);
        } else {
          // A plain varying has no storage class in the other stages.
          glsl_parser_error(p, "varying without in or out is not allowed in this stage");
        }
        break;
      case kRidFlat:
        // Consumed first, because interpolationQualifier looks at the tokens after the word. The
        // codes are 0 for `smooth`, 1 for `flat` and 2 for `noperspective`.
        c_parser_consume_token(p);
        interpolationQualifier(p, specs, 1, "Vertex shader does not allow %<flat%>",
                               "Fragment shader does not allow %<flat%>");
        break;
      case kRidSmooth:
        c_parser_consume_token(p);
        interpolationQualifier(p, specs, 0, "Vertex shader does not allow %<smmoth%>",
                               "Fragment shader does not allow %<smmoth%>");
        break;
      case kRidNoperspective:
        // In ES the word ends the specifiers without being consumed, and the caller then meets it
        // where it expects a declarator.
        if (esCompile()) return;
        c_parser_consume_token(p);
        interpolationQualifier(p, specs, 2, "Vertex shader does not allow %<noperspective%>",
                               "Fragment shader does not allow %<noperspective%>");
        break;
      case kRidCentroid:
        c_parser_consume_token(p);
        // `centroid` has no meaning alone: it merges with the `in` or `out` after it into one
        // storage class.
        if (nextIsKeyword(p, kRidIn)) {
          c_parser_consume_token(p);
          glsl_set_storage_class(specs, kStorageClassCentroidIn);
        } else if (nextIsKeyword(p, kRidOut)) {
          c_parser_consume_token(p);
          glsl_set_storage_class(specs, kStorageClassCentroidOut);
        } else {
          glsl_parser_error(p, "only in or out could be after centroid keyword\n");
        }
        break;
      case kRidInvariant: {
        c_parser_consume_token(p);
        const glsl_parser_token* n = c_parser_peek_token(p);
        // Copied before the consume. An interpolation or direction word is handled together with
        // `invariant`; `centroid`, `sample`, `const` and `varying` stay in the buffer for the next
        // round.
        const int32_t next = n->kind == kTokKeyword ? n->keyword : -1;
        if (next == kRidFlat || next == kRidSmooth || next == kRidNoperspective) {
          c_parser_consume_token(p);
          glsl_set_interpolation(specs, next == kRidFlat ? 1 : next == kRidSmooth ? 0 : 2);
        } else if (next == kRidCentroid || next == kRidSample || next == kRidConst || next == kRidVarying) {
          // Left for the loop.
        } else if (next == kRidIn || next == kRidOut) {
          c_parser_consume_token(p);
          glsl_set_storage_class(specs, next == kRidIn ? kStorageClassIn : kStorageClassOut);
        } else {
          compiler_proper_state* st = state();
          // Any other following token is an error only in ES compiles whose version bit is at most
          // 0x3fff; elsewhere the qualifier is accepted as it stands.
          if (st && (st->language.glsl_mode_bits & kModeEs) && st->language.glsl_version_bit <= 0x3fff)
            glsl_parser_error(p, "only interpolation or storage qualifier could be after invariant keyword directly\n");
        }
        specs->invariant = 1;
        specs->declspecs_seen = 1;
        break;
      }
      case kRidBindable:
        specs->bindable = 1;
        specs->declspecs_seen = 1;
        c_parser_consume_token(p);
        break;
      case kRidLowp:
      case kRidMediump:
      case kRidHighp:
        // Precision codes count from 1, which `lowp` gets.
        glsl_set_precision(specs, uint32_t(rid - kRidLowp + 1));
        c_parser_consume_token(p);
        break;
      case kRidPrecision:
        c_parser_consume_token(p);
        defaultPrecision(p, specs);
        break;
      case kRidStruct: {
        if (!typespecOk) return;
        // The specifier consumes its own tokens up to the `}` or the tag, so no consume follows.
        // The null chain means no member list is collected for a plain struct.
        const glsl_typespec ts = c_parser_struct_or_union_specifier(p, nullptr);
        declspecs_add_type(specs, ts.kind, ts.spec);
        break;
      }
      case kRidLayout:
        // The leading layout of a declaration was already taken by glsl_parse_declaration, so the
        // flag marks one that is met in this loop.
        specs->later_layout = 1;
        c_parser_layout_qualifier(p, specs);
        break;
      case kRidAttributeKw:
        if (!attrsOk) return;
        glsl_add_declspecs_attributes(specs, glsl_parse_attributes(p));
        break;
      case 0:
      case kRidStatic:
      case kRidRegister:
      case kRidExtern:
      case kRidTypedef:
      case kRidAuto:
        if (!scspecOk) return;
        declspecs_add_scspec(specs, word);
        c_parser_consume_token(p);
        break;
      case kRidUnused57:
        glsl_parser_internal_failure(__LINE__, "c_parser_declspecs");
        return;
      default:
        // Any other keyword that is not a type word ends the specifiers. Without typespecOk type
        // words end them too, which stops the qualifiers of a declarator before a type.
        if (!typespecOk || !isTypeWordRid(rid)) return;
        declspecs_add_type(specs, 0, word);
        c_parser_consume_token(p);
        break;
    }
    // A rule that reported leaves the rest to the recovery.
    if (p->error) return;
  }
}

// ---- Declarators.

namespace {

// The qualifiers of a pointer or array declarator: type qualifiers only; a
// storage qualifier among them is a syntax error (null).
glsl_declspecs* declaratorQualifiers(glsl_parser* p) {
  glsl_declspecs* quals = glsl_new_declspecs();
  if (!quals) return nullptr;
  c_parser_declspecs(p, quals, false, false, true);
  // The false flags keep out types and words such as `static`, but `in`, `out` and `uniform` are
  // accepted by the loop regardless of them. So the storage class is checked afterwards.
  if (quals->storage_class != kStorageClassNone) {
    glsl_parser_error(p, "storage qualifier is not allowed in a declarator");
    return nullptr;
  }
  return quals;
}

}  // namespace

// Kind 0 is a declaration and needs a name, kind 1 is a type name and takes none, and kind 2 is a
// parameter whose name is optional. A null result means the declarator could not be built.
glsl_declarator* glsl_parse_declarator(glsl_parser* p, bool typeSeen, int32_t kind, bool* seenId) {
  // Pointer declarators recurse, so the depth is counted. Every branch sets `result` and falls
  // through to the single nest_leave at the end; an early return would leave the count too high.
  if (!glsl_parser_nest_enter(p)) return nullptr;
  glsl_declarator* result = nullptr;
  const glsl_parser_token* t = c_parser_peek_token(p);
  if (t->kind == kTokMult) {
    c_parser_consume_token(p);
    glsl_declspecs* quals = declaratorQualifiers(p);
    // Everything after the `*` and its qualifiers is parsed as the inner declarator, so each
    // further `*` adds one level of recursion.
    glsl_declarator* inner = quals ? glsl_parse_declarator(p, typeSeen, kind, seenId) : nullptr;
    result = inner ? glsl_make_pointer_declarator(quals, inner) : nullptr;
  } else if (kind != 1 && t->kind == kTokName &&
             (t->id_kind == kIdOrdinary || (typeSeen && t->id_kind == kIdTypename))) {
    glsl_declarator* id = glsl_make_id_declarator(t->value);
    if (seenId) *seenId = true;
    // The location is read before the consume, which replaces the token that `t` points to.
    if (id) id->locus = t->location;
    c_parser_consume_token(p);
    result = id ? glsl_parse_declarator_suffixes(p, true, id) : nullptr;
  } else if (kind != 1 && t->kind == kTokOpenSquare) {
    // The array written before the name.
    c_parser_consume_token(p);
    glsl_declspecs* quals = declaratorQualifiers(p);
    tree size = nullptr;
    // The size stays null for empty brackets, as in `float[] a`.
    if (quals && c_parser_next_token_is_not(p, kTokCloseSquare)) size = glsl_parse_assignment_expression(p).value;
    if (!quals) {
      result = nullptr;
    } else if (c_parser_next_token_is_not(p, kTokCloseSquare)) {
      glsl_parser_skip_until_found(p, kTokCloseSquare, "expected %<]%>");
    } else {
      c_parser_consume_token(p);
      glsl_declarator* array = glsl_make_array_declarator(size, quals->declspecs_seen ? quals : nullptr, false, false);
      const glsl_parser_token* n = c_parser_peek_token(p);
      // In this form the name has to follow the `]`, as in `float[3] a`; without it the result
      // stays null and the error is reported.
      if (n->kind == kTokName && n->id_kind == kIdOrdinary) {
        glsl_declarator* id = glsl_make_id_declarator(n->value);
        if (id) id->locus = n->location;
        if (seenId) *seenId = true;
        c_parser_consume_token(p);
        result = glsl_set_declarator_inner(array, id);
      } else {
        glsl_parser_error(p, "expected identifier after %<]%>");
      }
    }
  } else if (kind == 0) {
    if (t->kind == kTokOpenParen)
      result = glsl_make_id_declarator(nullptr);
    else
      glsl_parser_error(p, "expected identifier or %<(%>");
  } else if (kind == 1 && t->kind == kTokOpenSquare) {
    // A type name such as `float[3]` has its array suffixes built around a nameless declarator, as
    // no identifier will follow.
    result = glsl_parse_declarator_suffixes(p, false, glsl_make_id_declarator(nullptr));
  } else {
    result = glsl_make_id_declarator(nullptr);
  }
  glsl_parser_nest_leave(p);
  return result;
}

glsl_declarator* glsl_parse_declarator_suffixes(glsl_parser* p, bool idPresent, glsl_declarator* d) {
  for (;;) {
    // Catches a null from the caller and from functionDeclarator in the previous round, so neither
    // has to be tested where it arises.
    if (!d) return nullptr;
    if (c_parser_next_token_is(p, kTokOpenSquare)) {
      c_parser_consume_token(p);
      glsl_declspecs* quals = declaratorQualifiers(p);
      if (!quals) return nullptr;
      tree size = nullptr;
      bool unspecified = false;
      if (c_parser_next_token_is(p, kTokCloseSquare)) {
      } else if (c_parser_next_token_is(p, kTokMult) && c_parser_peek_2nd_token(p)->kind == kTokCloseSquare) {
        c_parser_consume_token(p);
        unspecified = true;
      } else {
        size = glsl_parse_assignment_expression(p).value;
      }
      if (c_parser_next_token_is_not(p, kTokCloseSquare)) {
        // The skip only finds the place to go on from; the declarator is dropped even when the `]`
        // is found.
        glsl_parser_skip_until_found(p, kTokCloseSquare, "expected %<]%>");
        return nullptr;
      }
      c_parser_consume_token(p);
      glsl_declarator* array =
          glsl_make_array_declarator(size, quals->declspecs_seen ? quals : nullptr, false, unspecified);
      // Each new array receives what was built so far as its inner part: for `a[2][3]` the `[3]`
      // array is given the `[2]` array, which holds the name.
      d = glsl_set_declarator_inner(array, d);
      continue;
    }
    if (c_parser_next_token_is(p, kTokOpenParen)) {
      c_parser_consume_token(p);
      if (!glsl_parser_nest_enter(p)) return nullptr;
      glsl_parm_info* info = parseParameterList(p, idPresent);
      // Left before the null test, so a failed parameter list does not keep the depth raised.
      glsl_parser_nest_leave(p);
      if (!info) return nullptr;
      d = functionDeclarator(d, info);
      continue;
    }
    return d;
  }
}

// ---- Type names.

glsl_parm* glsl_parse_type_name(glsl_parser* p) {
  glsl_declspecs* specs = glsl_new_declspecs();
  // Storage words such as `static` are refused here, and the declarator is parsed with kind 1, so
  // a name after the type is left for the caller.
  c_parser_declspecs(p, specs, false, true, true);
  if (!specs->declspecs_seen) {
    glsl_parser_error(p, "expected specifier-qualifier-list");
    return nullptr;
  }
  glsl_report_pending_tag_error();
  finish_declspecs(specs);
  bool seen = false;
  glsl_declarator* d = glsl_parse_declarator(p, specs->type_seen, 1, &seen);
  if (!d) return nullptr;
  return glsl_make_parm(specs, nullptr, d);
}

// ---- Struct specifiers and block bodies.

glsl_typespec c_parser_struct_or_union_specifier(glsl_parser* p, glsl_declspecs* chain) {
  const glsl_parser_token* t = c_parser_peek_token(p);
  tree_code code = tree_code::record_type;
  uint32_t storage = 0;
  // The same parser serves structs and interface blocks: `struct` makes a record without storage,
  // the three storage keywords make a block type. Callers must have one of these next.
  switch (t->kind == kTokKeyword ? t->keyword : -1) {
    case kRidStruct: break;
    case kRidIn: code = tree_code::block_type; storage = kGlslStorageIn; break;
    case kRidOut: code = tree_code::block_type; storage = kGlslStorageOut; break;
    case kRidUniform: code = tree_code::block_type; storage = kGlslStorageUniform; break;
    default:
      glsl_parser_internal_failure(__LINE__, "c_parser_struct_or_union_specifier");
      return {1, error_mark_node()};
  }
  c_parser_consume_token(p);
  setInputLocation(c_parser_peek_token(p)->location);
  tree tag = nullptr;
  if (c_parser_next_token_is(p, kTokName)) {
    tag = c_parser_peek_token(p)->value;
    c_parser_consume_token(p);
    // A tag without a body, as in `struct S s`, refers to a type by name. Nothing has been entered
    // yet, so this return needs no nest_leave.
    if (c_parser_next_token_is_not(p, kTokOpenBrace)) {
      const glsl_tag_reference ref = glsl_reference_tag(code, tag);
      return {ref.kind, ref.type};
    }
  } else if (c_parser_next_token_is_not(p, kTokOpenBrace)) {
    glsl_parser_error(p, "expected %<{%>");
    return {1, error_mark_node()};
  }
  // Members may hold further struct bodies, so each body counts one level. Both exits after this
  // point leave it again.
  if (!glsl_parser_nest_enter(p)) return {1, error_mark_node()};
  tree type = glsl_start_struct(code, tag, storage);
  c_parser_consume_token(p);  // {
  tree fields = nullptr, *tail = &fields;
  // New entries are appended after the last one, so whatever the caller has already put on the
  // chain keeps its place.
  glsl_declspecs* chainLast = chain;
  while (chainLast && chainLast->next_member) chainLast = chainLast->next_member;
  for (;;) {
    const glsl_parser_token* n = c_parser_peek_token(p);
    if (n->kind == kTokCloseBrace || n->kind == kTokEof) break;
    if (n->kind == kTokSemicolon) {
      report_pedwarn_at(n->location, kOptPedantic, "extra semicolon in struct or union specified");
      c_parser_consume_token(p);
      continue;
    }
    // One member declaration.
    glsl_declspecs* specs = glsl_new_declspecs();
    if (storage == kGlslStorageUniform) glsl_note_uniform_type(p);
    // Matrix order and layout are inherited from the last entry in the chain: the caller's for the
    // first member, then that of the member declared before it.
    if (chainLast) {
      specs->row_major = chainLast->row_major;
      specs->layout_given = chainLast->layout_given;
    }
    c_parser_declspecs(p, specs, false, true, true);
    bool skipped = false;
    if (!p->error) {
      if (!specs->declspecs_seen) {
        glsl_parser_error(p, "expected specifier-qualifier-list");
      } else {
        glsl_set_storage_class(specs, storage);
        finish_declspecs(specs);
        glsl_report_pending_tag_error();
        for (;;) {
          bool seen = false;
          // Read before the declarator is parsed, so errors about the field point at its start.
          const uint32_t location = c_parser_peek_token(p)->location;
          glsl_declarator* d = glsl_parse_declarator(p, specs->type_seen, 0, &seen);
          if (!d) {
            glsl_parser_skip_to_end_of_block_or_statement(p);
            skipped = true;
            break;
          }
          const glsl_parser_token* a = c_parser_peek_token(p);
          if (a->kind == kTokComma || a->kind == kTokSemicolon || a->kind == kTokCloseBrace ||
              (a->kind == kTokKeyword && a->keyword == kRidAttributeKw)) {
            if (chainLast) {
              // Each declarator gets its own copy of the specifiers, so `vec4 a, b;` adds two
              // entries. The link is cleared because the copy would otherwise carry the one in
              // `specs`.
              glsl_declspecs* entry = glsl_new_declspecs();
              if (entry) {
                *entry = *specs;
                entry->next_member = nullptr;
                entry->member_declarator = d;
                chainLast->next_member = entry;
                chainLast = entry;
              }
            }
            tree field = glsl_grok_field(location, d, specs, nullptr);
            // Failed fields are left out of the list. After an append the tail moves to the end of
            // the chain, since the field may bring further links with it.
            if (field && !is_error_mark(field)) {
              glsl_copy_declspec_qualifiers(specs, field);
              *tail = field;
              while (*tail) tail = &tcommon(*tail)->chain;
            }
          } else {
            glsl_parser_error(p, "expected %<:%>, %<,%>, %<;%>, %<}%> or %<__attribute__%>");
            break;
          }
          if (c_parser_next_token_is(p, kTokComma)) {
            c_parser_consume_token(p);
            continue;
          }
          if (c_parser_next_token_is_not(p, kTokSemicolon) && c_parser_next_token_is_not(p, kTokCloseBrace))
            glsl_parser_error(p, "expected %<,%>, %<;%> or %<}%>");
          break;
        }
      }
    }
    // After the member declaration (a skip ended it already).
    if (skipped) {
      continue;
    } else if (c_parser_next_token_is(p, kTokSemicolon)) {
      c_parser_consume_token(p);
    } else if (c_parser_next_token_is(p, kTokCloseBrace)) {
      // The brace is not consumed here; the next round of the loop sees it and ends the list.
      report_warning_at(c_parser_peek_token(p)->location, 0, "no semicolon at end of struct or union");
    } else if (c_parser_next_token_is(p, kTokEof)) {
      break;
    } else {
      glsl_parser_error(p, "expected %<;%>");
      // After a broken member the rest of the body is dropped up to its `}`. The type is still
      // finished with the fields read so far, so later uses of the tag find it.
      glsl_parser_skip_until_found(p, kTokCloseBrace, nullptr);
      glsl_parser_nest_leave(p);
      return {3, glsl_finish_struct(type, fields)};
    }
  }
  // The loop also ends at the end of input, and there this reports the missing brace.
  glsl_parser_require(p, kTokCloseBrace, "expected %<}%>");
  glsl_parser_nest_leave(p);
  return {3, glsl_finish_struct(type, fields)};
}

tree glsl_parse_attributes(glsl_parser* p) {
  // The attribute keyword is never a keyword of GLSL text; it is dropped
  // with its parenthesised arguments.
  c_parser_consume_token(p);
  // The arguments stand in double parentheses, `((...))`, so two opening ones are required here
  // and two closing ones are skipped to below.
  for (int i = 0; i < 2; ++i) {
    if (!glsl_parser_require(p, kTokOpenParen, "expected %<(%>")) return nullptr;
  }
  // Set only while the arguments are lexed, so strings among them are read untranslated. It must
  // be cleared before normal text is lexed again.
  p->lex_untranslated_string = 1;
  glsl_parser_skip_until_found(p, kTokCloseParen, nullptr);
  p->lex_untranslated_string = 0;
  glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
  return nullptr;
}
