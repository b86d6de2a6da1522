// The GLSL preprocessor's macro engine, #if evaluator and character sets,
// until they are built: tokens pass unexpanded (the tokens of a _Pragma
// come first), a definition only makes its name a macro, an #if expression
// counts as false and literal texts pass through unconverted.
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"

const glslpp_token* glslpp_get_token(glslpp_reader* r) {
  if (r->pragmaTokenNext < r->pragmaTokenCount) return &r->pragmaTokens[r->pragmaTokenNext++];
  return glslpp_lex_token(r);
}

bool glslpp_create_definition(glslpp_reader* r, identifier_entry* node) {
  while (glslpp_lex_token(r)->kind != kTokEof) {
  }
  node->typeAndFlags = static_cast<uint16_t>((node->typeAndFlags & ~kNodeTypeMask) | kNodeMacro);
  node->typeAndFlags &= static_cast<uint16_t>(~kNodeBuiltin);
  return true;
}

void glslpp_free_definition(identifier_entry* node) {
  node->typeAndFlags &= static_cast<uint16_t>(~(kNodeTypeMask | kNodeBuiltin));
  node->value = nullptr;
}

bool glslpp_parse_expr(glslpp_reader* r, bool) {
  while (glslpp_lex_token(r)->kind != kTokEof) {
  }
  return false;
}

void glslpp_pop_context(glslpp_reader*) {}
void glslpp_init_charsets(glslpp_reader*) {}
void glslpp_destroy_charsets(glslpp_reader*) {}
void glslpp_warn_if_unused_macro(glslpp_reader*, identifier_entry*) {}

// The text between the quotes, on the collected heap so that line maps may
// keep it to the end of the compile.
char* glslpp_interpret_string_untranslated(glslpp_reader*, const glslpp_token* t) {
  const uint32_t length = t->val.str.length;
  const char* text = t->val.str.text;
  const char* open = static_cast<const char*>(memchr(text, '"', length));
  if (!open || length < 2) return nullptr;
  const size_t n = size_t(text + length - 1 - (open + 1));
  auto* copy = static_cast<char*>(gc_alloc_object(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, open + 1, n);
  copy[n] = '\0';
  return copy;
}

void glslpp_push_token_context(glslpp_reader* r, identifier_entry*, const glslpp_token* tokens,
                               uint32_t count) {
  auto* copy = static_cast<glslpp_token*>(compiler_xalloc(size_t{count} * sizeof(glslpp_token) + 1));
  if (!copy) return;
  memcpy(copy, tokens, size_t{count} * sizeof(glslpp_token));
  compiler_xfree(r->pragmaTokens);
  r->pragmaTokens = copy;
  r->pragmaTokenCount = count;
  r->pragmaTokenNext = 0;
}
