// The directives: how a line that starts with # is recognised and ended, the
// conditional stack, #line and the line marker, #error, the pragma table
// with #pragma and _Pragma, and #version and #extension, which set the
// compile's language words and reload its keywords and built-ins.
#include <cstring>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe_gen/directive_table.h"
#include "fe_gen/extension_table.h"
#include "pp_internal.h"

namespace {

// These are row numbers in glslpp_directive_table as well as the type kept in a
// glslpp_conditional. glslpp_lex_macro_node compares r->directive with the row at kIfndef, so the
// values must move together with the table.
constexpr int kIf = 3, kIfdef = 2, kIfndef = 5, kElif = 8, kElse = 4;

// A line such as # 33 "a.c" has a number where the directive's name would be, so no table row can
// be found through a node; glslpp_handle_directive uses this entry for it.
const glslpp_directive kLinemarker = {glslpp_do_linemarker, "#", 1, 0, kDirInProgress};

// Inside a directive the end of the line arrives as a kTokEof token, so the line is finished when
// the token just before curToken has that kind.
bool seenEol(const glslpp_reader* r) {
  // The test against the run's base comes first, because at the base there is no earlier token to
  // look at.
  return r->curToken > r->curRun->base && r->curToken[-1].kind == kTokEof;
}

// Can be called again on a finished line: glslpp_do_line skips the rest itself and
// glslpp_end_directive then calls this a second time, which must not read into the next line.
void skipRestOfLine(glslpp_reader* r) {
  if (!seenEol(r))
    while (glslpp_lex_token(r)->kind != kTokEof) {
    }
}

// Sets up the state that glslpp_end_directive takes down again. glslpp_do_pragma_operator calls it
// too, since the text of a _Pragma is run as a directive line.
void startDirective(glslpp_reader* r) {
  r->state.inDirective = 1;
  r->state.saveComments = 0;
  r->directiveResult.kind = kTokPadding;
  // Callbacks, conditionals and #version messages use this as the directive's place; without a
  // line table it is 0.
  r->directiveLine = r->lineTable ? r->lineTable->highestLine : 0;
}

// The next token of the line that is not padding.
const glslpp_token* nextToken(glslpp_reader* r) {
  // Reads through glslpp_get_token, so macros are expanded unless preventExpansion is set. The
  // kTokEof that ends the line is not padding and is returned, so the loop stops there.
  const glslpp_token* t;
  do t = glslpp_get_token(r);
  while (t->kind == kTokPadding);
  return t;
}

// Null when no compile is current; #version and #extension then do nothing.
compiler_language_words* languageWords() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->language : nullptr;
}

// A line number of decimal digits; false when the spelling holds another
// character. wrapped is set when the value does not fit 32 bits.
bool lineNumber(const glslpp_token* t, uint32_t* value, bool* wrapped) {
  // The sum is kept in 64 bits and cut back to 32 after a digit takes it over, so the next
  // multiplication cannot overflow. For 4294967297 the last digit gives 2^32 + 1, wrapped is set
  // and the value becomes 1.
  uint64_t v = 0;
  *wrapped = false;
  // On false *value is left unwritten, so callers must test the result first.
  if (t->kind != kTokNumber || t->val.str.length == 0) return false;
  for (uint32_t i = 0; i < t->val.str.length; ++i) {
    const char c = t->val.str.text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) {
      *wrapped = true;
      v &= 0xFFFFFFFFu;
    }
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// Gives an empty string in place of null, so the result can go straight to a %s in a message.
const char* tokenText(glslpp_reader* r, const glslpp_token* t) {
  const char* text = glslpp_token_as_text(r, t);
  return text ? text : "";
}

// The newest map describes the current position. Null when there is no table or it holds no map,
// and the line handlers then return without a change.
glslpp_line_map* lastMap(glslpp_reader* r) {
  return r->lineTable && r->lineTable->used ? &r->lineTable->maps[r->lineTable->used - 1] : nullptr;
}

// Reads one flag after a line marker's file name, where last is the flag before it or 0. Returns 0
// at the end of the line and also after reporting a bad flag, so the caller's chain of tests
// simply stops.
unsigned readFlag(glslpp_reader* r, unsigned last) {
  const glslpp_token* t = glslpp_lex_token(r);
  if (t->kind == kTokNumber && t->val.str.length == 1) {
    const unsigned flag = unsigned(t->val.str.text[0] - '0');
    // Flags must rise, 4 is taken only straight after 3, and 2 only as the first. After 1, a 3
    // passes but a 2 is refused. A character below '0' turns into a huge unsigned value and fails
    // the limit of 4.
    if (flag > last && flag <= 4 && (flag != 4 || last == 3) && (flag != 2 || last == 0)) return flag;
  }
  if (t->kind != kTokEof)
    glslpp_report_error_at(r, kPpError, "invalid flag \"%s\" in line directive", tokenText(r, t));
  return 0;
}

// Compares node pointers and not spellings, so name must be the node that glslpp_lookup gives for
// this reader.
glslpp_pragma* lookupPragma(glslpp_pragma* list, const identifier_entry* name) {
  for (; list; list = list->next)
    if (list->name == name) return list;
  return nullptr;
}

// Puts a zeroed entry at the head of the list; the caller then marks it as a namespace or as
// deferred. When the allocation fails the list is unchanged and null is returned.
glslpp_pragma* newPragma(glslpp_reader* r, glslpp_pragma** list, const char* name) {
  auto* p = reinterpret_cast<glslpp_pragma*>(glslpp_aligned_alloc(r, sizeof(glslpp_pragma)));
  if (!p) return nullptr;
  *p = {};
  p->name = glslpp_lookup(r, name, strlen(name));
  p->next = *list;
  *list = p;
  return p;
}

// Tests by node identity whether a name is one of the reader's reserved words.
// glslpp_lex_macro_node asks this for #ifndef, where a match makes glslpp_do_ifndef skip the group
// without a message.
bool isSpecialNode(const glslpp_reader* r, const identifier_entry* n) {
  const glslpp_special_nodes& s = r->special;
  if (n == s.defined || n == s.trueNode || n == s.falseNode || n == s.vaArgs || n == s.all)
    return true;
  for (const identifier_entry* e : s.extensions)
    if (e == n) return true;
  for (const identifier_entry* e : s.unsupported)
    if (e == n) return true;
  for (const identifier_entry* e : s.behaviours)
    if (e == n) return true;
  for (const identifier_entry* e : s.words)
    if (e == n) return true;
  return false;
}

// Reports the first test of a name and then stays silent, because kNodeUsed is set even when no
// callback is installed. glslpp_do_define clears the bit, so a new definition is reported afresh.
void markUsed(glslpp_reader* r, identifier_entry* node) {
  if (node->typeAndFlags & kNodeUsed) return;
  node->typeAndFlags |= kNodeUsed;
  if (identifier_node_type(node) == kNodeMacro) {
    if (r->cb.usedDefine) r->cb.usedDefine(r, r->directiveLine, node);
  } else if (r->cb.usedUndef) {
    r->cb.usedUndef(r, r->directiveLine, node);
  }
}

}  // namespace

// Returns the index that glslpp_do_extension uses in glsl_extension_behaviour, or -1 for null or
// an unknown name. A row may list several names for one word, and its empty slots are skipped.
int32_t glslpp_extension_word(const char* name) {
  if (!name) return -1;
  for (const glslpp_extension_row& row : glslpp_extension_table)
    for (const char* n : row.names)
      if (n && strcmp(n, name) == 0) return row.behaviourWord;
  return -1;
}

// Runs one directive from the token after the # to the end of the line. It saves the argument and
// expansion state, picks an entry by name or number, calls its handler, ends the line and puts the
// state back. Lines with no handler to run also go through glslpp_end_directive, so their tokens
// are dropped.
bool glslpp_handle_directive(glslpp_reader* r, int indented) {
  const glslpp_directive* dir = nullptr;
  // These three are copied before anything changes them; the end of the function decides from the
  // copies what to restore.
  const uint8_t wasParsingArgs = r->state.parsingArgs;
  const uint8_t wasDiscardingOutput = r->state.discardingOutput;
  const uint8_t savedPrevent = r->state.preventExpansion;
  // The # that starts the directive: a deferred pragma takes its place.
  glslpp_token hash{};
  // At the base of the run there is no earlier token, and hash stays zeroed.
  if (r->curToken > r->curRun->base) hash = r->curToken[-1];
  // While output is discarded expansion is off, but the directive's own tokens may still need it,
  // so it is turned on for the length of the line.
  if (wasDiscardingOutput) r->state.preventExpansion = 0;
  if (wasParsingArgs) {
    if (r->opts.pedantic)
      glslpp_report_error_at(r, kPpPedwarn,
                             "embedding a directive within macro arguments is not portable");
    // The directive may stand in the middle of a macro call's arguments. Its tokens are not part
    // of them, so the collecting state is lifted and set again after the line.
    r->state.parsingArgs = 0;
    r->state.preventExpansion = 0;
  }
  startDirective(r);
  r->directiveResult.location = hash.location;
  r->directiveResult.flags = hash.flags;
  const glslpp_token* dname = glslpp_lex_token(r);
  if (dname->kind == kTokName) {
    // The low bit of node->directive says that the name is a directive and the remaining bits are
    // the table index. A value of 17 has the bit set and gives row 17 >> 1 = 8, the #elif row.
    if (dname->val.node->directive & 1) dir = &glslpp_directive_table[dname->val.node->directive >> 1];
  } else if (dname->kind == kTokNumber) {
    dir = &kLinemarker;
    if (r->opts.pedantic && !r->opts.preprocessed && !r->state.skipping)
      glslpp_report_error_at(r, kPpPedwarn, "style of line directive is a compiler extension");
  }
  if (dir) {
    r->miValid = 0;
    if (!r->state.skipping) {
      if (dir->origin == 2 && r->opts.pedantic)
        glslpp_report_error_at(r, kPpPedwarn, "#%s is a compiler extension", dir->name);
      else if ((dir->flags & kDirDeprecated) && r->opts.warnDeprecated)
        glslpp_report_error_at(r, kPpWarning, "#%s is a deprecated compiler extension", dir->name);
      if (r->opts.warnTraditional) {
        if (dir == &glslpp_directive_table[8])
          glslpp_report_error_at(r, kPpWarning, "suggest not using #elif in traditional C");
        else if (indented && dir->origin == 0)
          glslpp_report_error_at(r, kPpWarning, "traditional C ignores #%s with the # indented",
                                 dir->name);
        else if (!indented && dir->origin != 0)
          glslpp_report_error_at(r, kPpWarning,
                                 "suggest hiding #%s from traditional C with an indented #",
                                 dir->name);
      }
    } else if (!(dir->flags & kDirCond)) {
      // In a skipped group the conditionals still run, so that nested #if and #endif stay paired.
      // With dir null, other directives such as #define or #error have no effect there.
      dir = nullptr;
    }
  } else if (dname->kind == kTokEof) {
    // The null directive.
  } else if (!r->state.skipping) {
    // Unknown names are reported in live text only; a skipped group may hold anything after a #.
    glslpp_report_error_at(r, kPpError, "invalid preprocessing directive #%s", tokenText(r, dname));
  }
  // Set before the handler runs because glslpp_check_eol and glslpp_lex_macro_node read it for
  // their messages and checks. glslpp_end_directive clears it.
  r->directive = dir;
  if (dir) dir->handler(r);
  glslpp_end_directive(r, 1);
  if (wasParsingArgs && !r->state.inDeferredPragma) {
    r->state.parsingArgs = wasParsingArgs;
    r->state.preventExpansion = 1;
  }
  // Comes last so that it overrides the assignments above. Discarding needs a nonzero count: a
  // saved 2 returns as 2, and a saved 0 becomes 1.
  if (wasDiscardingOutput) r->state.preventExpansion = savedPrevent ? savedPrevent : 1;
  return true;
}

void glslpp_end_directive(glslpp_reader* r, int skipLine) {
  if (r->state.inDeferredPragma) {
  } else if (skipLine) {
    skipRestOfLine(r);
    // Going back to the first run reuses the token storage. While keepTokens is nonzero, contexts
    // still point at those tokens and reuse would overwrite them.
    if (!r->keepTokens) {
      r->curRun = &r->baseRun;
      r->curToken = r->baseRun.base;
    }
  }
  // startDirective turned comment saving off and glslpp_do_define may have turned it on, so it is
  // set again from the option.
  r->state.saveComments = !r->opts.discardComments;
  r->state.inDirective = 0;
  r->state.inExpression = 0;
  r->state.angledHeaders = 0;
  r->directive = nullptr;
}

// Reads at most one token: if that is not the end of the line the message is given, and
// glslpp_end_directive drops the rest. A line already read to its end is not read further.
void glslpp_check_eol(glslpp_reader* r) {
  if (!seenEol(r) && glslpp_lex_token(r)->kind != kTokEof)
    glslpp_report_error_at(r, kPpPedwarn, "extra tokens at end of #%s directive",
                           r->directive ? r->directive->name : "");
}

// Opens a conditional on the current buffer's stack; a nonzero skip means that its first group is
// not taken. The entry is heap memory that glslpp_do_endif frees. With no buffer, or when the
// allocation fails, nothing changes.
void glslpp_push_conditional(glslpp_reader* r, int skip, int type, identifier_entry* cmacro) {
  glslpp_buffer* b = r->buffer;
  if (!b) return;
  auto* c = static_cast<glslpp_conditional*>(compiler_xcalloc(1, sizeof(glslpp_conditional)));
  if (!c) return;
  c->line = r->directiveLine;
  c->next = b->ifStack;
  // True when no later group may be taken, because this one is or the whole conditional lies in
  // skipped text. #if 1 gives skip 0 and skipElses 1, so its #else is skipped; #if 0 in live text
  // gives skipElses 0, so its #else is read.
  c->skipElses = r->state.skipping || !skip;
  // Must be read before skipping is overwritten below; #endif returns to this value.
  c->wasSkipping = r->state.skipping;
  c->type = type;
  c->controllingMacro = r->miValid && !r->miCmacro ? cmacro : nullptr;
  r->state.skipping = skip ? 1 : 0;
  b->ifStack = c;
}

// Reads the name for #define, #undef, #ifdef and #ifndef. Null means that there is no usable name,
// and not that a message was given: poisoned names and the reserved words under #ifndef come back
// null silently.
identifier_entry* glslpp_lex_macro_node(glslpp_reader* r, bool isDefUndef) {
  const glslpp_token* t = glslpp_lex_token(r);
  if (t->kind == kTokName) {
    identifier_entry* node = t->val.node;
    if (isDefUndef && node == r->special.defined) {
      glslpp_report_error_at(r, kPpError, "\"defined\" cannot be used as a macro name");
      return nullptr;
    }
    if (node->typeAndFlags & kNodePoisoned) return nullptr;
    if (!isDefUndef && r->directive == &glslpp_directive_table[kIfndef] && isSpecialNode(r, node))
      return nullptr;
    return node;
  }
  // An operator spelled as a word does not arrive as kTokName, so it gets its own message, with
  // the spelling taken from its node.
  if (t->flags & kTokenNamedOp)
    glslpp_report_error_at(r, kPpError,
                           "\"%s\" cannot be used as a macro name as it is an operator in C++",
                           t->val.node ? t->val.node->name : "");
  else if (t->kind == kTokEof)
    glslpp_report_error_at(r, kPpError, "no macro name given in #%s directive",
                           r->directive ? r->directive->name : "");
  else
    glslpp_report_error_at(r, kPpError, "macro names must be identifiers");
  return nullptr;
}

// Resets the counters and the late mark of #version; versionNumber keeps its value.
void glslpp_clear_pending(glslpp_reader* r) {
  r->versionTokenSeen = 0;
  r->versionCount = 0;
  r->versionLate = 0;
}

// ---- Handlers.

void glslpp_do_define(glslpp_reader* r) {
  identifier_entry* node = glslpp_lex_macro_node(r, true);
  if (!node) return;
  // Turned on after the name is read, so that it covers the replacement text. glslpp_end_directive
  // sets it back.
  if (!r->opts.discardCommentsInMacroExp) r->state.saveComments = 1;
  if (r->cb.beforeDefine) r->cb.beforeDefine(r);
  if (glslpp_create_definition(r, node) && r->cb.define) r->cb.define(r, r->directiveLine, node);
  // Done whether or not the definition succeeded, so markUsed reports the next test of the name.
  node->typeAndFlags &= static_cast<uint16_t>(~kNodeUsed);
}

void glslpp_do_undef(glslpp_reader* r) {
  identifier_entry* node = glslpp_lex_macro_node(r, true);
  if (node) {
    // Called before the definition is freed, so the callback still finds it on the node. It also
    // runs for a name that is not a macro.
    if (r->cb.undef) r->cb.undef(r, r->directiveLine, node);
    if (identifier_node_type(node) == kNodeMacro) {
      if (node->typeAndFlags & kNodeWarnRedefined)
        glslpp_report_error_at(r, kPpWarning, "undefining \"%s\"", node->name);
      if (r->opts.warnUnusedMacros) glslpp_warn_if_unused_macro(r, node);
      glslpp_free_definition(node);
    }
  }
  glslpp_check_eol(r);
}

// The group is skipped unless a macro is found, which covers a missing name as well. The
// conditional is pushed in all these cases, even in skipped text, so that the matching #endif has
// an entry to pop.
void glslpp_do_ifdef(glslpp_reader* r) {
  int skip = 1;
  if (!r->state.skipping) {
    identifier_entry* node = glslpp_lex_macro_node(r, false);
    if (node) {
      skip = identifier_node_type(node) != kNodeMacro;
      markUsed(r, node);
      glslpp_check_eol(r);
    }
  }
  glslpp_push_conditional(r, skip, kIfdef, nullptr);
}

// Differs from #ifdef beyond the reversed test: a name for which glslpp_lex_macro_node returns
// null leaves skip at 1, so a missing or reserved name also skips the group.
void glslpp_do_ifndef(glslpp_reader* r) {
  int skip = 1;
  identifier_entry* node = nullptr;
  if (!r->state.skipping) {
    node = glslpp_lex_macro_node(r, false);
    if (node) {
      skip = identifier_node_type(node) == kNodeMacro;
      markUsed(r, node);
      glslpp_check_eol(r);
    }
  }
  glslpp_push_conditional(r, skip, kIfndef, node);
}

void glslpp_do_if(glslpp_reader* r) {
  int skip = 1;
  r->miIndCmacro = nullptr;
  // In skipped text the expression is not parsed, so an invalid one gives no message and the whole
  // conditional stays skipped.
  if (!r->state.skipping) skip = !glslpp_parse_expr(r, true);
  glslpp_push_conditional(r, skip, kIf, r->miIndCmacro);
}

// Chooses the next group of the open conditional. For #if 0, #elif 1, #elif 1 the first #elif
// finds skipElses 0, turns skipping off and sets skipElses; the second finds it set and skips.
void glslpp_do_elif(glslpp_reader* r) {
  glslpp_conditional* c = r->buffer ? r->buffer->ifStack : nullptr;
  if (!c) {
    glslpp_report_error_at(r, kPpError, "#elif without #if");
    return;
  }
  // Only reported: the directive is then handled as usual, and glslpp_do_else has set skipElses,
  // so the group is skipped.
  if (c->type == kElse) {
    glslpp_report_error_at(r, kPpError, "#elif after #else");
    glslpp_report_error_at_line(r, kPpError, c->line, 0, "the conditional began here");
  }
  c->type = kElif;
  // When the text around the conditional is skipped, no group of it can be taken and the state
  // stays as it is.
  if (!c->wasSkipping) {
    // Skipping is lifted first so that the expression's tokens are read as live text. The
    // expression is parsed even when an earlier group was taken; its value is then ignored.
    r->state.skipping = 0;
    const bool value = glslpp_parse_expr(r, false);
    if (c->skipElses) {
      r->state.skipping = 1;
    } else {
      r->state.skipping = !value;
      c->skipElses = value;
    }
  }
  c->controllingMacro = nullptr;
}

void glslpp_do_else(glslpp_reader* r) {
  glslpp_conditional* c = r->buffer ? r->buffer->ifStack : nullptr;
  if (!c) {
    glslpp_report_error_at(r, kPpError, "#else without #if");
    return;
  }
  if (c->type == kElse) {
    glslpp_report_error_at(r, kPpError, "#else after #else");
    glslpp_report_error_at_line(r, kPpError, c->line, 0, "the conditional began here");
  }
  c->type = kElse;
  // One copy covers each case: skipElses is 1 when an earlier group was taken or the surrounding
  // text is skipped, and 0 otherwise.
  r->state.skipping = c->skipElses;
  // Makes a stray #else or #elif after this one skip its group.
  c->skipElses = 1;
  c->controllingMacro = nullptr;
  if (!c->wasSkipping && r->opts.warnEndifLabels) glslpp_check_eol(r);
}

void glslpp_do_endif(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  glslpp_conditional* c = b ? b->ifStack : nullptr;
  if (!c) {
    glslpp_report_error_at(r, kPpError, "#endif without #if");
    return;
  }
  if (!c->wasSkipping && r->opts.warnEndifLabels) glslpp_check_eol(r);
  if (!c->next && c->controllingMacro) {
    r->miValid = 1;
    r->miCmacro = c->controllingMacro;
  }
  // The entry is unlinked and its wasSkipping read before it is freed, which returns the reader to
  // the state around the conditional.
  b->ifStack = c->next;
  r->state.skipping = c->wasSkipping;
  compiler_xfree(c);
}

// Handles #line with a number and then nothing, a quoted file name, or a GLSL source-string
// number. The file and the system header kind come from the current map unless the line gives a
// new name.
void glslpp_do_line(glslpp_reader* r) {
  glslpp_line_map* map = lastMap(r);
  if (!map) return;
  const uint8_t sysp = map->systemHeaderKind;
  const char* newFile = map->file;
  // The highest line number accepted without complaint in pedantic mode: 2^31 - 1 under C99 rules,
  // else 32767.
  const uint32_t cap = r->opts.c99 ? 2147483647u : 32767u;
  const glslpp_token* t = nextToken(r);
  uint32_t line = 0;
  bool wrapped = false;
  if (!lineNumber(t, &line, &wrapped)) {
    if (t->kind == kTokEof)
      glslpp_report_error_at(r, kPpError, "unexpected end of file after #line");
    else
      glslpp_report_error_at(r, kPpError, "\"%s\" after #line is not a positive integer",
                             tokenText(r, t));
    return;
  }
  // An odd number is reported but still used. Without pedantic a line of 0 or one above cap passes
  // silently, and only a value that does not fit 32 bits gets a warning.
  if (r->opts.pedantic && (line == 0 || line > cap || wrapped))
    glslpp_report_error_at(r, kPpPedwarn, "line number out of range");
  else if (wrapped)
    glslpp_report_error_at(r, kPpWarning, "line number out of range");
  t = nextToken(r);
  if (t->kind == kTokString) {
    // When the string cannot be interpreted the current file name stays in force.
    if (char* name = glslpp_interpret_string_untranslated(r, t)) newFile = name;
    glslpp_check_eol(r);
  } else if (t->kind == kTokNumber && !memchr(t->val.str.text, '.', t->val.str.length)) {
    // The GLSL source-string number: a map of its own, marked.
    uint32_t sourceString = 0;
    bool sourceWrapped = false;
    if (!lineNumber(t, &sourceString, &sourceWrapped)) {
      glslpp_report_error_at(r, kPpError, "\"%s\" is not a valid filename", tokenText(r, t));
      return;
    }
    if (glslpp_line_map* marked =
            glslpp_line_maps_add(r->lineTable, kMapRename, sysp, newFile, sourceString))
      marked->sourceStringMap = 1;
  } else if (t->kind != kTokEof) {
    glslpp_report_error_at(r, kPpError, "\"%s\" is not a valid filename", tokenText(r, t));
    return;
  }
  // The line is read to its end before the file change, so that its remaining tokens still belong
  // to the old map.
  skipRestOfLine(r);
  glslpp_do_file_change(r, kMapRename, newFile, line, sysp);
}

void glslpp_do_linemarker(glslpp_reader* r) {
  glslpp_line_map* map = lastMap(r);
  if (!map) return;
  const char* newFile = map->file;
  uint8_t newSysp = map->systemHeaderKind;
  int reason = kMapRename;
  // glslpp_handle_directive has already read the number in place of a directive name, so it is
  // handed back to be read again here.
  glslpp_backup_tokens(r, 1);
  const glslpp_token* t = nextToken(r);
  uint32_t line = 0;
  bool wrapped = false;
  if (!lineNumber(t, &line, &wrapped)) {
    glslpp_report_error_at(r, kPpError, "\"%s\" after # is not a positive integer", tokenText(r, t));
    return;
  }
  t = nextToken(r);
  if (t->kind == kTokString) {
    if (char* name = glslpp_interpret_string_untranslated(r, t)) newFile = name;
    // A marker with a file name describes the header kind afresh, so it is 0 unless flag 3
    // follows. A marker without a name keeps the kind of the current map.
    newSysp = 0;
    // For the flags 1 3 4 the first read gives 1 and the reason kMapEnter, the second gives 3 and
    // kind 1, and the third gives 4 and kind 2. Tokens beyond that are left to glslpp_check_eol.
    unsigned flag = readFlag(r, 0);
    if (flag == 1) {
      reason = kMapEnter;
      flag = readFlag(r, flag);
    } else if (flag == 2) {
      reason = kMapLeave;
      flag = readFlag(r, flag);
    }
    if (flag == 3) {
      newSysp = 1;
      flag = readFlag(r, flag);
      if (flag == 4) newSysp = 2;
    }
    if (r->buffer) r->buffer->sysp = newSysp;
    glslpp_check_eol(r);
  } else if (t->kind != kTokEof) {
    glslpp_report_error_at(r, kPpError, "\"%s\" is not a valid filename", tokenText(r, t));
    return;
  }
  skipRestOfLine(r);
  glslpp_do_file_change(r, reason, newFile, line, newSysp);
}

void glslpp_do_error(glslpp_reader* r) {
  // The last token read is the directive's name, so the message points there and not at the end of
  // the text.
  const uint32_t location = r->curToken > r->curRun->base ? r->curToken[-1].location : 0;
  // The text is to be shown as written, so macros in it stay unexpanded while the line is turned
  // into a string.
  r->state.preventExpansion++;
  char* text = glslpp_line_to_string(r, "error");
  r->state.preventExpansion--;
  glslpp_report_error_at_line(r, kPpError, location, 0, "%s", text ? text : "#error ");
  compiler_xfree(text);
}

void glslpp_register_pragma(glslpp_reader* r, const char* space, const char* name, uint32_t ident,
                            bool allowExpansion, bool allowNameExpansion) {
  glslpp_pragma** chain = &r->pragmas;
  if (space) {
    identifier_entry* node = glslpp_lookup(r, space, strlen(space));
    glslpp_pragma* entry = lookupPragma(*chain, node);
    if (!entry) {
      entry = newPragma(r, chain, space);
      if (!entry) return;
      entry->isNamespace = 1;
      entry->allowExpansion = allowNameExpansion;
    } else if (entry->allowExpansion != allowNameExpansion) {
      glslpp_report_error_at(r, kPpIce,
                             "registering pragmas in namespace \"%s\" with mismatched name expansion",
                             space);
      return;
    }
    if (!entry->isNamespace) {
      glslpp_report_error_at(r, kPpIce, "registering \"%s\" as both a pragma and a pragma namespace",
                             node ? node->name : space);
      return;
    }
    // Reached only once the entry is known to be a namespace, as other entries use u for an ident
    // or a handler.
    chain = &entry->u.space;
  } else if (allowNameExpansion) {
    glslpp_report_error_at(r, kPpIce, "registering pragma \"%s\" with name expansion and no namespace",
                           name);
    return;
  }
  identifier_entry* node = glslpp_lookup(r, name, strlen(name));
  if (glslpp_pragma* existing = lookupPragma(*chain, node)) {
    if (existing->isNamespace)
      glslpp_report_error_at(r, kPpIce, "registering \"%s\" as both a pragma and a pragma namespace",
                             node->name);
    else if (space)
      glslpp_report_error_at(r, kPpIce, "#pragma %s %s is already registered", space, name);
    else
      glslpp_report_error_at(r, kPpIce, "#pragma %s is already registered", name);
    return;
  }
  glslpp_pragma* entry = newPragma(r, chain, name);
  if (!entry) return;
  entry->isDeferred = 1;
  entry->allowExpansion = allowExpansion;
  entry->u.ident = ident;
}

void glslpp_do_pragma(glslpp_reader* r) {
  glslpp_pragma* p = nullptr;
  uint32_t count = 1;
  r->state.preventExpansion++;
  const glslpp_token* t = glslpp_get_token(r);
  if (t->kind == kTokName) {
    p = lookupPragma(r->pragmas, t->val.node);
    if (p && p->isNamespace) {
      const bool allowNameExpansion = p->allowExpansion;
      // Lifted for the single read of the name after the namespace, then set again, so the
      // decrement at the end still balances.
      if (allowNameExpansion) r->state.preventExpansion--;
      t = glslpp_get_token(r);
      p = t->kind == kTokName ? lookupPragma(p->u.space, t->val.node) : nullptr;
      if (allowNameExpansion) r->state.preventExpansion++;
      count = 2;
    }
  }
  if (p) {
    if (p->isDeferred) {
      r->directiveResult.kind = kTokPragma;
      r->directiveResult.val.pragma = p->u.ident;
      r->state.inDeferredPragma = 1;
      r->state.pragmaAllowExpansion = p->allowExpansion;
      if (!p->allowExpansion) r->state.preventExpansion++;
    } else if (p->isInternal && p->u.handler) {
      // The handler runs with the expansion state that held before the directive; the count is
      // raised again afterwards for the common decrement.
      r->state.preventExpansion--;
      if (r->cb.lineChange) r->cb.lineChange(r, t, 0);
      p->u.handler(r);
      r->state.preventExpansion++;
    }
  } else if (r->cb.defPragma) {
    glslpp_backup_tokens(r, count);
    r->cb.defPragma(r, r->directiveLine);
  }
  r->state.preventExpansion--;
}

bool glslpp_do_pragma_operator(glslpp_reader* r) {
  // A later token is read only if the one before it fits, so a wrong token ends the reading at
  // once.
  const glslpp_token* open = nextToken(r);
  const glslpp_token* string = open->kind == kTokOpenParen ? nextToken(r) : nullptr;
  const bool isString = string && (string->kind == kTokString || string->kind == kTokWstring ||
                                   string->kind == kTokString16 || string->kind == kTokString32);
  const glslpp_token* close = isString ? nextToken(r) : nullptr;
  if (!close || close->kind != kTokCloseParen) {
    glslpp_report_error_at(r, kPpError, "_Pragma takes a parenthesized string literal");
    return false;
  }
  // Destringize: the L prefix and the quotes go, \\ and \" become one
  // character, and a newline ends the text.
  const char* src = string->val.str.text;
  const uint32_t length = string->val.str.length;
  // Points at the closing quote, which the copy must not include.
  const char* limit = src + (length ? length - 1 : 0);
  src += 1 + (src[0] == 'L');
  // Unescaping never makes the text longer, so length + 2 leaves room for the newline. The text
  // has no terminating zero; its size goes to glslpp_push_buffer.
  auto* text = static_cast<char*>(compiler_xalloc(length + 2));
  if (!text) return false;
  char* dest = text;
  while (src < limit) {
    if (*src == '\\' && src + 1 < limit && (src[1] == '\\' || src[1] == '"')) ++src;
    *dest++ = *src++;
  }
  *dest++ = '\n';
  glslpp_token* const savedToken = r->curToken;
  glslpp_token_run* const savedRun = r->curRun;
  // The block is held across the push, and this function gives up its own claim straight after it,
  // on failure too. Nothing below may use text.
  compiler_hold_block(text);
  glslpp_buffer* b = glslpp_push_buffer(r, reinterpret_cast<const uint8_t*>(text), size_t(dest - text), 1);
  compiler_drop_block(text);
  compiler_xfree(text);
  if (!b) return false;
  // The tokens that contexts still point at stay where they are.
  ++r->keepTokens;
  glslpp_context* const savedContext = pp_enter_fresh_base(r);
  startDirective(r);
  glslpp_clean_line(r);
  glslpp_do_pragma(r);
  glslpp_end_directive(r, 1);
  // The pragma's tokens, in a block that goes with their context.
  glslpp_token* tokens = nullptr;
  uint32_t tokenCount = 0;
  if (r->directiveResult.kind == kTokPragma) {
    uint32_t capacity = 50;
    tokens = static_cast<glslpp_token*>(pp_tracked_alloc(r, capacity, sizeof(glslpp_token)));
    if (tokens) {
      tokens[tokenCount++] = r->directiveResult;
      for (;;) {
        // Grows by half: 50, 75, 112 and so on. The test comes before the read, so there is room
        // for the token about to be stored.
        if (tokenCount == capacity) {
          capacity = capacity * 3 / 2;
          auto* grown = static_cast<glslpp_token*>(
              pp_tracked_realloc(r, tokens, capacity, sizeof(glslpp_token)));
          if (!grown) break;
          tokens = grown;
        }
        const glslpp_token* t = glslpp_get_token(r);
        tokens[tokenCount] = *t;
        // glslpp_get_token has already expanded what may be expanded, so the mark stops a second
        // expansion when the tokens are read again from their context.
        tokens[tokenCount++].flags |= kTokenNoExpand;
        if (t->kind == kTokPragmaEol || (t->kind == kTokEof && !r->state.inDeferredPragma)) break;
      }
    }
  } else {
    // The result is the padding token set by startDirective, which stands in for the operator.
    tokens = static_cast<glslpp_token*>(pp_tracked_alloc(r, 1, sizeof(glslpp_token)));
    if (tokens) tokens[tokenCount++] = r->directiveResult;
    if (r->cb.lineChange) r->cb.lineChange(r, r->curToken, 0);
  }
  r->state.inDeferredPragma = 0;
  pp_leave_fresh_base(r, savedContext);
  --r->keepTokens;
  glslpp_pop_buffer(r);
  // Restored after the pop, so reading goes on just behind the closing parenthesis.
  r->curToken = savedToken;
  r->curRun = savedRun;
  // Pushed after the caller's context is back, so the tokens are the next ones read there.
  if (tokens) pp_push_owned_tokens(r, tokens, tokenCount);
  return true;
}

void glslpp_do_version(glslpp_reader* r) {
  compiler_language_words* L = languageWords();
  if (!L) return;
  // A #version after other tokens is checked as any other, but its words go
  // to copies: the compile began on the keywords and built-ins already
  // loaded, and the token reader reports the directive's place.
  const bool late = r->versionLate != 0;
  uint32_t lateNumber = r->versionNumber;
  auto lateMode = L->glsl_mode_bits;
  auto lateBit = L->glsl_version_bit;
  auto lateFlags = L->glsl_language_flags;
  // Binding references lets the checks below write the same names in both cases; for a late
  // directive the writes end in the copies and are lost.
  auto& number = late ? lateNumber : r->versionNumber;
  auto& mode = late ? lateMode : L->glsl_mode_bits;
  auto& versionBit = late ? lateBit : L->glsl_version_bit;
  auto& flags = late ? lateFlags : L->glsl_language_flags;
  // The wording follows mode at the time of the call. In desktop mode #version 100 switches mode
  // to ES first, so an extra token after it is reported as an ES error.
  auto report = [&] {
    glslpp_report_error_at_line(r, kPpError, r->directiveLine, 0, "%s",
                                (mode & kModeEs)
                                    ? "Miss or wrong GLSL version declaration for OpenGL ES"
                                    : "Miss or wrong GLSL version declaration for OpenGL");
  };
  const glslpp_token* t = nextToken(r);
  if (t->kind != kTokNumber) {
    report();
    return;
  }
  const char* spelling = t->val.str.text;
  const uint32_t length = t->val.str.length;
  uint64_t value = 0;
  // Takes the leading digits and stops at another character, unlike lineNumber, which refuses the
  // token. The value is held at 0xFFFFFFFF so that long numbers cannot overflow.
  for (uint32_t i = 0; i < length && spelling[i] >= '0' && spelling[i] <= '9'; ++i) {
    value = value * 10 + uint64_t(spelling[i] - '0');
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  // Stored before the checks, so a number that is then refused still remains in versionNumber when
  // the directive is not late.
  number = static_cast<uint32_t>(value);
  static constexpr uint32_t kDesktop[] = {110, 120, 130, 140, 150, 330, 400, 410, 420, 430, 440, 450};
  bool known = false;
  for (uint32_t v : kDesktop) known |= v == value;
  const bool es = (mode & kModeEs) != 0;
  if (!known && es && value > 310) {
    report();
    return;
  }
  // The first two characters are read below, so shorter numbers are refused before that.
  if (length < 3) {
    report();
    return;
  }
  // One bit stands for one version and is found from the first two digits. In desktop mode 110
  // gives 0x2, 150 gives 0x2 << 4 = 0x20, 330 gives 0x40 and 450 gives 0x80 << 5 = 0x1000. Zero
  // means no match.
  uint16_t bit = 0;
  const char a = spelling[0], b = spelling[1];
  if (!es) {
    if (a == '3' && b == '3') bit = 0x40;
    else if (a == '4' && b >= '0' && b <= '5') bit = uint16_t(0x80u << (b - '0'));
    else if (a == '1' && b >= '1' && b <= '5') bit = uint16_t(0x2u << (b - '1'));
    else if (a == '1' && b == '0') {
      bit = 0x2000;
      number = 100;
      mode |= kModeEs;
    }
  } else {
    // In ES mode 100 gives 0x2000, 300 gives 0x4000 and 310 gives 0x8000.
    if (a == '1') bit = 0x2000;
    else if (a == '3') bit = b == '1' ? 0x8000 : 0x4000;
  }
  if (!bit) {
    report();
    return;
  }
  versionBit = bit;
  // The low 16 bits hold the version and are replaced as a whole, so no earlier version bit
  // survives; the upper half is kept.
  flags = (flags & 0xFFFF0000u) | bit;
  // After a number in kDesktop the rest of the line is not examined here, so a word such as core
  // is dropped by glslpp_end_directive. Otherwise 100 must stand alone, while 300 and 310 need es
  // and then the end of the line.
  if (!known) {
    t = nextToken(r);
    if (bit == 0x2000) {
      if (t->kind != kTokEof) {
        report();
        return;
      }
    } else {
      if (t->kind == kTokEof) {
        report();
        return;
      }
      // With this configuration bit set the word need not be es, but some token must still be
      // there.
      if (!(L->configurationFlags & 1) &&
          (t->kind != kTokName || strcmp(t->val.node->name, "es") != 0)) {
        report();
        return;
      }
      if (nextToken(r)->kind != kTokEof) {
        report();
        return;
      }
    }
  }
  // Runs after the language words are set, and not for a refused or late directive.
  if (!late) glsl_init_keywords_and_builtins();
  // Counts accepted directives, late ones too, and starts again at 0 after 127.
  r->versionCount = r->versionCount >= 127 ? 0 : r->versionCount + 1;
}

// Checks the name, the colon and the behaviour word, then records the behaviour and reloads the
// keywords and built-ins. The tests run from unknown name to bad behaviour, and each failure
// returns with the language words unchanged.
void glslpp_do_extension(glslpp_reader* r) {
  compiler_language_words* L = languageWords();
  if (!L) return;
  static constexpr const char* kUnsupported = "Unsupported extension or extension behavior";
  const glslpp_token* t = nextToken(r);
  if (t->kind != kTokName) {
    glslpp_report_error_at(r, kPpError, "%s", kUnsupported);
    return;
  }
  const identifier_entry* name = t->val.node;
  const int32_t word = glslpp_extension_word(name->name);
  const bool all = strcmp(name->name, "all") == 0;
  const glslpp_token* colon = nextToken(r);
  const bool hasColon = colon->kind == kTokColon;
  // The index in kWords is the stored value: disable 0, require 1, enable 2, warn 3. It stays -1
  // for another word, so the order of the array must not change.
  int behaviour = -1;
  if (hasColon) {
    const glslpp_token* b = nextToken(r);
    if (b->kind == kTokName) {
      static constexpr const char* kWords[4] = {"disable", "require", "enable", "warn"};
      for (int i = 0; i < 4; ++i)
        if (strcmp(b->val.node->name, kWords[i]) == 0) behaviour = i;
    }
  }
  // An unknown extension is a warning when the line would disable, enable or warn about it. It is
  // an error with require, with an unknown behaviour or without a colon.
  if (word < 0 && !all) {
    if (hasColon && (behaviour == 0 || behaviour == 2 || behaviour == 3))
      glslpp_report_error_at(r, kPpWarning, "%s", kUnsupported);
    else
      glslpp_report_error_at(r, kPpError, "%s", kUnsupported);
    return;
  }
  if (!hasColon) {
    glslpp_report_error_at(r, kPpWarning, "%s", "missing behavior or behavior is wrong of extension");
    glslpp_report_error_at(r, kPpWarning, "%s", kUnsupported);
    return;
  }
  if (behaviour < 0) {
    glslpp_report_error_at(r, kPpError, "%s", kUnsupported);
    return;
  }
  // Must return before the table is written, because word may be -1 for all and cannot be used as
  // an index.
  if (all) {
    if (behaviour == 1 || behaviour == 2)
      glslpp_report_error_at(r, kPpError, "%s",
                             "extension 'all' can not have 'require' or 'enable' behavior");
    return;
  }
  // Found through the word and not the name, so the different names of one extension lead to the
  // same flag.
  uint32_t bit = 0;
  for (const glslpp_extension_row& row : glslpp_extension_table)
    if (row.behaviourWord == word) bit = row.flagBit;
  L->glsl_extension_behaviour[word] = behaviour;
  L->glsl_language_flags |= bit;
  // Called after both language words are written, so the reload comes with the new settings in
  // place.
  glsl_init_keywords_and_builtins();
}
