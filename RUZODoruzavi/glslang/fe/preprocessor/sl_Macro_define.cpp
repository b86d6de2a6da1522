// Macro definitions: the parameter list and the replacement list of a
// #define with its # and ## rules, the redefinition test, removal for
// #undef, the unused-macro warning and the spelling of a stored definition.
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "pp_internal.h"

namespace {

// More parameters than the record's count can hold.
constexpr uint32_t kMaxParams = 0xFFFF;

// A definition being read: the parameters and the replacement tokens, in
// tracked blocks until they are copied into the definition's own blocks.
struct DefinitionWork {
  // Kept in declaration order, so index i holds the parameter whose stored position is i + 1.
  identifier_entry** params = nullptr;
  uint32_t paramCount = 0, paramCapacity = 0;
  // Grows by doubling. While the list is being read, the last entry can be a ## that has not met
  // its right operand yet, and at the end it is the EOF.
  glslpp_token* tokens = nullptr;
  uint32_t count = 0, capacity = 0;
};

// A zero size is rounded up to one byte, so a null result means failure even for an empty
// replacement list. The block is cleared because glslpp_create_definition sets just some of the
// fields and relies on the rest, such as paramCount, functionLike and variadic, starting at zero.
void* stringAlloc(glslpp_reader* r, size_t size) {
  identifier_table* t = r->hashTable;
  void* block = t && t->allocateName ? t->allocateName(size ? size : 1)
                                     : glslpp_aligned_alloc(r, size ? size : 1);
  if (block) memset(block, 0, size ? size : 1);
  return block;
}

// Lends the identifier to the definition being read: its value word is saved in r->macroBuffer and
// replaced by the 1-based position, and kNodeMacroArgument marks it. With 8-byte pointers, the
// third parameter has its old value saved at byte 16 and then holds 3. The allocations come before
// the marking, so a failed call leaves the node unchanged and restoreParameters has nothing extra
// to undo.
bool saveParameter(glslpp_reader* r, DefinitionWork& w, identifier_entry* node) {
  // The mark set by an earlier call doubles as the duplicate test, so no search of the list is
  // needed.
  if (node->typeAndFlags & kNodeMacroArgument) {
    glslpp_report_error_at(r, kPpError, "duplicate macro parameter \"%s\"", node->name);
    return false;
  }
  if (w.paramCount >= kMaxParams) {
    glslpp_report_error_at(r, kPpError, "too many macro parameters");
    return false;
  }
  if (w.paramCount == w.paramCapacity) {
    const uint32_t cap = w.paramCapacity ? w.paramCapacity * 2 : 8;
    auto* grown = static_cast<identifier_entry**>(
        pp_tracked_realloc(r, w.params, cap, sizeof(identifier_entry*)));
    if (!grown) return false;
    w.params = grown;
    w.paramCapacity = cap;
  }
  // The saved value words, by parameter position.
  const size_t need = size_t{w.paramCount + 1} * sizeof(void*);
  // The buffer starts at 64 bytes and doubles: a ninth 8-byte value needs 72 bytes and takes it to
  // 128. The values saved so far must survive the growth, hence a realloc.
  if (r->macroBufferLength < need) {
    size_t length = r->macroBufferLength ? r->macroBufferLength : 64;
    while (length < need) length *= 2;
    auto* grown = static_cast<uint8_t*>(compiler_xrealloc(r->macroBuffer, length));
    if (!grown) return false;
    r->macroBuffer = grown;
    r->macroBufferLength = static_cast<uint32_t>(length);
  }
  w.params[w.paramCount] = node;
  // The old value has to be copied out before the position overwrites it below.
  memcpy(r->macroBuffer + size_t{w.paramCount} * sizeof(void*), &node->value, sizeof(void*));
  ++w.paramCount;
  node->typeAndFlags |= kNodeMacroArgument;
  node->value = reinterpret_cast<void*>(uintptr_t{w.paramCount});
  return true;
}

// Undoes saveParameter for the recorded parameters. It reads both w.params and r->macroBuffer, so
// it must run before w.params is freed, and nothing may reuse the macro buffer in between, as
// cpp_macro_definition would.
void restoreParameters(glslpp_reader* r, DefinitionWork& w) {
  for (uint32_t i = w.paramCount; i-- > 0;) {
    identifier_entry* node = w.params[i];
    node->typeAndFlags &= static_cast<uint16_t>(~kNodeMacroArgument);
    memcpy(&node->value, r->macroBuffer + size_t{i} * sizeof(void*), sizeof(void*));
  }
}

// Reads from after the ( up to and including the ). prevIdent tells whether a name was the last
// thing seen, which settles what may follow: in "(a, b)" it is set, cleared by the comma and set
// again, so the ) is accepted, while "(a,)" reaches the ) with it clear and one parameter saved,
// which is an error. "()" passes because no parameter was saved. On failure the parameters saved
// so far stay marked until the caller restores them.
bool parseParams(glslpp_reader* r, DefinitionWork& w, glslpp_macro* macro) {
  bool prevIdent = false;
  for (;;) {
    const glslpp_token* t = glslpp_lex_token(r);
    switch (t->kind) {
      case kTokName:
        if (prevIdent) {
          glslpp_report_error_at(r, kPpError, "macro parameters must be comma-separated");
          return false;
        }
        prevIdent = true;
        if (!saveParameter(r, w, t->val.node)) return false;
        continue;
      case kTokCloseParen:
        if (prevIdent || w.paramCount == 0) return true;
        glslpp_report_error_at(r, kPpError, "parameter name missing");
        return false;
      case kTokComma:
        if (!prevIdent) {
          glslpp_report_error_at(r, kPpError, "parameter name missing");
          return false;
        }
        prevIdent = false;
        continue;
      // A bare "..." adds r->special.vaArgs as a parameter of its own, while "name..." turns the
      // parameter just saved into the variadic one. Either way a ) must follow, so the variadic
      // parameter is the last one, which argument collection and substitution rely on.
      case kTokEllipsis:
        macro->variadic = 1;
        if (!prevIdent) {
          if (!saveParameter(r, w, r->special.vaArgs)) return false;
          // Stays set while the replacement list is read; glslpp_create_definition clears it on
          // success and failure alike.
          r->state.vaArgsOk = 1;
          if (!r->opts.c99 && r->opts.pedantic && r->opts.warnVariadicMacros)
            glslpp_report_error_at(r, kPpPedwarn, "anonymous variadic macros were introduced in C99");
        } else if (r->opts.pedantic && r->opts.warnVariadicMacros) {
          glslpp_report_error_at(r, kPpPedwarn, "GLSL does not permit named variadic macros");
        }
        if (glslpp_lex_token(r)->kind == kTokCloseParen) return true;
        glslpp_report_error_at(r, kPpError, "missing ')' in macro parameter list");
        return false;
      case kTokEof:
        glslpp_report_error_at(r, kPpError, "missing ')' in macro parameter list");
        return false;
      case kTokComment:
        // Comments that are being kept reach this point as tokens and are skipped between
        // parameters.
        if (!r->opts.discardCommentsInMacroExp) continue;
        [[fallthrough]];
      default:
        glslpp_report_error_at(r, kPpError, "\"%s\" may not appear in macro parameter list",
                               glslpp_token_as_text(r, t));
        return false;
    }
  }
}

// Stores a copy of the token. Growth can move the block, so a pointer into w.tokens taken before
// this call must not be used after it.
bool appendToken(glslpp_reader* r, DefinitionWork& w, const glslpp_token* t) {
  if (w.count == w.capacity) {
    // Checked before doubling, so the 32-bit capacity cannot wrap.
    if (w.capacity >= UINT32_MAX / 2) {
      report_out_of_memory(SIZE_MAX);
      return false;
    }
    const uint32_t cap = w.capacity ? w.capacity * 2 : 16;
    auto* grown =
        static_cast<glslpp_token*>(pp_tracked_realloc(r, w.tokens, cap, sizeof(glslpp_token)));
    if (!grown) return false;
    w.tokens = grown;
    w.capacity = cap;
  }
  w.tokens[w.count++] = *t;
  return true;
}

// The 28 basic punctuation characters.
bool basicPunctuation(uint8_t c) { return c && strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", c); }

// Warns about a string or character literal of a function-like macro that
// traditional C would stringify a parameter into.
void checkTraditionalStringify(glslpp_reader* r, const DefinitionWork& w, const glslpp_token* t) {
  // The spelling includes its quotes. The scan starts after the opening one and limit is moved
  // back over the closing one, and a spelling under two bytes has nothing between them.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(t->val.str.text);
  const uint8_t* limit = s + t->val.str.length;
  if (limit - s < 2) return;
  const uint8_t* p = s + 1;
  --limit;
  auto idChar = [&](uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || (c == '$' && r->opts.dollarsInIdent);
  };
  while (p < limit) {
    // A digit cannot start a word but can continue one: "x1 y" gives the words x1 and y, and "1ab"
    // gives ab.
    if (!idChar(*p) || (*p >= '0' && *p <= '9')) {
      ++p;
      continue;
    }
    const uint8_t* start = p;
    while (p < limit && idChar(*p)) ++p;
    const size_t length = size_t(p - start);
    for (uint32_t i = 0; i < w.paramCount; ++i) {
      const identifier_entry* param = w.params[i];
      // Whole words are compared, so a parameter x does not match inside x1. One match is enough
      // for the literal, and the scan stops there.
      if (param->length == length && memcmp(param->name, start, length) == 0) {
        glslpp_report_error_at(r, kPpWarning,
                               "macro argument \"%s\" would be stringified in traditional C",
                               param->name);
        return;
      }
    }
  }
}

// Reads the replacement list; false after an error. A ## stays stored
// until the token after it arrives, so that one at the end is seen.
bool readReplacement(glslpp_reader* r, DefinitionWork& w, glslpp_macro* macro,
                     const glslpp_token* first) {
  const glslpp_token* t = first;
  // For an object-like macro, first is already part of the replacement list. For a function-like
  // one it was the opening parenthesis, so the loop starts by lexing a new token.
  bool haveToken = !macro->functionLike;
  for (;;) {
    if (!haveToken) t = glslpp_lex_token(r);
    haveToken = false;
    if (!appendToken(r, w, t)) return false;
    // Taken after the append, because the append may have moved the block.
    glslpp_token* stored = &w.tokens[w.count - 1];
    // A parameter name becomes a token holding its position, taken from the value word that
    // saveParameter set. The definition thus stays valid after restoreParameters gives the
    // identifiers their old values back.
    if (macro->functionLike && stored->kind == kTokName &&
        (stored->val.node->typeAndFlags & kNodeMacroArgument)) {
      const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored->val.node->value));
      stored->kind = kTokMacroArg;
      stored->val.argIndex = index;
    }
    // The token after a ## takes over its slot, since the left operand already carries the paste
    // flag. For "a ## b" the list goes a, then a ##, then a b, ending with two tokens and the flag
    // on a. An EOF does not take the slot, which leaves a trailing ## to be found below.
    if (stored->kind != kTokEof && w.count > 1 && w.tokens[w.count - 2].kind == kTokPaste) {
      w.tokens[w.count - 2] = *stored;
      --w.count;
      stored = &w.tokens[w.count - 1];
    }
    if (r->opts.warnTraditional && macro->functionLike &&
        (stored->kind == kTokString || stored->kind == kTokChar))
      checkTraditionalStringify(r, w, stored);
    // A # and the parameter after it merge into one argument token marked kTokenStringify, which
    // takes the slot of the #. It also takes over the white-space flag of the #, because that is
    // where the pair begins; "# x" thus keeps nothing of the blank before x. In an object-like
    // macro # has no special meaning and is stored as it is.
    if (w.count > 1 && macro->functionLike && w.tokens[w.count - 2].kind == kTokHash) {
      if (stored->kind == kTokMacroArg) {
        glslpp_token& hash = w.tokens[w.count - 2];
        const uint8_t white = hash.flags & kTokenPrevWhite;
        hash = *stored;
        hash.flags =
            static_cast<uint8_t>((hash.flags & ~kTokenPrevWhite) | white | kTokenStringify);
        --w.count;
        stored = &hash;
      } else if (r->opts.dialect != 9) {
        glslpp_report_error_at(r, kPpError, "'#' is not followed by a macro parameter");
        return false;
      }
    }
    if (stored->kind == kTokEof) {
      if (w.count > 1 && w.tokens[w.count - 2].kind == kTokPaste) {
        glslpp_report_error_at(r, kPpError,
                               "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      return true;
    }
    // The operator itself is not kept in the finished list. Its whole effect is the flag on the
    // token to its left, which glslpp_get_token later acts on.
    if (stored->kind == kTokPaste) {
      if (w.count == 1) {
        glslpp_report_error_at(r, kPpError,
                               "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      w.tokens[w.count - 2].flags |= kTokenPaste;
    }
  }
}

// Parameters are compared as identifier nodes, so the same body written with x in one definition
// and y in the other counts as different. The counts are compared before the lists are walked,
// which keeps the indexes in range for both. For a traditional definition, count is the number of
// bytes of text.
bool sameDefinition(const glslpp_macro* a, const glslpp_macro* b) {
  if (a->paramCount != b->paramCount || a->functionLike != b->functionLike ||
      a->variadic != b->variadic)
    return false;
  for (uint32_t i = 0; i < a->paramCount; ++i)
    if (a->params[i] != b->params[i]) return false;
  if (a->traditional || b->traditional) return a->traditional == b->traditional && a->count == b->count &&
                                                (!a->count || memcmp(a->exp.text, b->exp.text, a->count) == 0);
  if (a->count != b->count) return false;
  for (uint32_t i = 0; i < a->count; ++i)
    if (!glslpp_equiv_tokens(&a->exp.tokens[i], &b->exp.tokens[i])) return false;
  return true;
}

// The order of the tests matters. The value of a built-in is a small kind number rather than a
// record, so built-ins must be turned away before the cast at the end.
bool warnOfRedefinition(const identifier_entry* node, const glslpp_macro* fresh) {
  if (node->typeAndFlags & kNodeWarnRedefined) return true;
  if (node->typeAndFlags & (kNodeBuiltin | kNodeConditional)) return false;
  return !sameDefinition(static_cast<const glslpp_macro*>(node->value), fresh);
}

}  // namespace

// Reads the rest of the directive into a new record and touches the node after everything has
// succeeded, so a faulty #define leaves the earlier definition in force.
bool glslpp_create_definition(glslpp_reader* r, identifier_entry* node) {
  // The traditional scanner is not part of this preprocessor; its option is
  // never on in a compile.
  if (r->opts.traditional) return false;
  auto* macro = static_cast<glslpp_macro*>(stringAlloc(r, sizeof(glslpp_macro)));
  if (!macro) return false;
  macro->line = r->directiveLine;
  // With the warning off, the macro counts as used from the start, which silences
  // glslpp_warn_if_unused_macro.
  macro->used = !r->opts.warnUnusedMacros;
  macro->systemHeader = r->buffer && r->buffer->sysp;
  DefinitionWork w;
  bool ok = true;
  const glslpp_token* first = glslpp_lex_token(r);
  // The ( must touch the name: "#define F(x) x" takes a parameter, while "#define F (x)" is
  // object-like and expands to "(x)".
  if (first->kind == kTokOpenParen && !(first->flags & kTokenPrevWhite)) {
    ok = parseParams(r, w, macro);
    if (ok) {
      macro->functionLike = 1;
      macro->paramCount = static_cast<uint16_t>(w.paramCount);
      if (w.paramCount) {
        macro->params = static_cast<identifier_entry**>(
            stringAlloc(r, size_t{w.paramCount} * sizeof(identifier_entry*)));
        if (macro->params)
          memcpy(macro->params, w.params, size_t{w.paramCount} * sizeof(identifier_entry*));
        else
          ok = false;
      }
    }
  } else if (first->kind != kTokEof && !(first->flags & kTokenPrevWhite)) {
    if (r->opts.c99) {
      glslpp_report_error_at(r, kPpPedwarn, "ISO C99 requires whitespace after the macro name");
    } else {
      int level = kPpWarning;
      // Characters from the basic punctuation set get the plain warning; the @ forms and other
      // stray characters are raised to a pedwarn.
      switch (first->kind) {
        case kTokAtSign:
        case kTokAtName:
        case kTokObjcString: level = kPpPedwarn; break;
        case kTokOther:
          if (!basicPunctuation(static_cast<uint8_t>(first->val.str.text[0]))) level = kPpPedwarn;
          break;
        default: break;
      }
      glslpp_report_error_at(r, level, "missing whitespace after the macro name");
    }
  }
  if (ok) ok = readReplacement(r, w, macro, first);
  if (ok) {
    // The count leaves out the EOF.
    macro->count = w.count ? w.count - 1 : 0;
    macro->traditional = 0;
    // The space after the name separates it from the body and does not belong to the body.
    // cpp_macro_definition writes that blank itself and would print two if the flag stayed.
    if (macro->count) w.tokens[0].flags &= static_cast<uint8_t>(~kTokenPrevWhite);
    macro->exp.tokens = static_cast<glslpp_token*>(
        stringAlloc(r, size_t{macro->count} * sizeof(glslpp_token)));
    if (!macro->exp.tokens) ok = false;
    else if (macro->count)
      memcpy(macro->exp.tokens, w.tokens, size_t{macro->count} * sizeof(glslpp_token));
  }
  r->state.vaArgsOk = 0;
  // Must come before the node is looked at below, as well as before the blocks are freed. In
  // "#define F(F) F" the macro's own name is a parameter, and until now its value word holds the
  // position 1.
  restoreParameters(r, w);
  pp_tracked_free(r, w.params);
  pp_tracked_free(r, w.tokens);
  if (!ok) return false;

  if (identifier_node_type(node) == kNodeMacro) {
    // The old record has to be checked here, before its pointer is replaced.
    if (r->opts.warnUnusedMacros) glslpp_warn_if_unused_macro(r, node);
    // The report does not stop the redefinition: the new record is installed below in any case.
    if (warnOfRedefinition(node, macro)) {
      glslpp_report_error_at_line(r, kPpError, r->directiveLine, 0, "\"%s\" redefined", node->name);
      if (identifier_node_type(node) == kNodeMacro && !(node->typeAndFlags & kNodeBuiltin))
        glslpp_report_error_at_line(r, kPpError,
                                    static_cast<const glslpp_macro*>(node->value)->line, 0,
                                    "this is the location of the previous definition");
    }
  }
  if (identifier_node_type(node) != kNodePlain) glslpp_free_definition(node);
  node->value = macro;
  node->typeAndFlags = static_cast<uint16_t>((node->typeAndFlags & ~kNodeTypeMask) | kNodeMacro);
  // Names with this prefix, apart from the three format, limit and constant switches, are marked
  // so that warnOfRedefinition reports a later #define even when it is identical.
  if (node->length >= 7 && memcmp(node->name, "__STDC_", 7) == 0 &&
      strcmp(node->name, "__STDC_FORMAT_MACROS") != 0 &&
      strcmp(node->name, "__STDC_LIMIT_MACROS") != 0 &&
      strcmp(node->name, "__STDC_CONSTANT_MACROS") != 0)
    node->typeAndFlags |= kNodeWarnRedefined;
  // An ordinary definition ends the conditional state, so glslpp_get_token no longer asks the
  // macroToExpand callback about this name.
  node->typeAndFlags &= static_cast<uint16_t>(~kNodeConditional);
  return true;
}

// Detaches the record without releasing its memory. The type bits and the three listed flags are
// cleared; kNodeWarnRedefined is not among them and so outlives an #undef.
void glslpp_free_definition(identifier_entry* node) {
  node->typeAndFlags = static_cast<uint16_t>(
      (node->typeAndFlags & ~kNodeTypeMask) & ~(kNodeBuiltin | kNodeDisabled | kNodeUsed));
  node->value = nullptr;
}

void glslpp_warn_if_unused_macro(glslpp_reader* r, identifier_entry* node) {
  if (identifier_node_type(node) != kNodeMacro || (node->typeAndFlags & kNodeBuiltin)) return;
  const auto* macro = static_cast<const glslpp_macro*>(node->value);
  if (!macro || macro->used) return;
  // A map with an including map belongs to an included file. Macros from there are not reported,
  // since a header commonly defines more than one includer needs.
  const glslpp_line_map* map = glslpp_line_maps_lookup(r->lineTable, macro->line);
  if (map && map->includingMap >= 0) return;
  glslpp_report_error_at_line(r, kPpWarning, macro->line, 0, "macro \"%s\" is not used",
                              node->name);
}

// The text is built in r->macroBuffer, which the reader owns, so it lasts until that buffer is
// next written or grown. The measuring pass must allow for whatever the writing pass can emit.
// "#define F(a,b) a##b" is measured at 24 bytes and comes out as "F(a,b) a ##b", 12 characters and
// the NUL.
const char* cpp_macro_definition(glslpp_reader* r, identifier_entry* node) {
  if (identifier_node_type(node) != kNodeMacro || (node->typeAndFlags & kNodeBuiltin) ||
      !node->value) {
    glslpp_report_error_at(r, kPpIce, "invalid hash type %d in cpp_macro_definition",
                           int(identifier_node_type(node)));
    return nullptr;
  }
  const auto* macro = static_cast<const glslpp_macro*>(node->value);
  // The length first: the name, the parameters with their commas and
  // dots, the parentheses and the blank; then each token with a blank, a #
  // and its " ##".
  size_t length = size_t{node->length} + 1;
  if (macro->functionLike) {
    length += 5;  // the parentheses and the dots
    for (uint32_t i = 0; i < macro->paramCount; ++i) length += size_t{macro->params[i]->length} + 1;
  }
  for (uint32_t i = 0; !macro->traditional && i < macro->count; ++i) {
    const glslpp_token& t = macro->exp.tokens[i];
    // Positions start at 1, hence the step back by one to index params.
    if (t.kind == kTokMacroArg)
      length += macro->params[t.val.argIndex - 1]->length;
    else
      length += glslpp_token_length(&t);
    // One byte each for the blank and the #, and three for the " ##".
    length += 5;
  }
  if (macro->traditional) length += macro->count;
  // Room for the closing NUL.
  length += 1;
  if (r->macroBufferLength < length) {
    auto* grown = static_cast<uint8_t*>(compiler_xrealloc(r->macroBuffer, length));
    if (!grown) return nullptr;
    r->macroBuffer = grown;
    r->macroBufferLength = static_cast<uint32_t>(length);
  }
  uint8_t* out = r->macroBuffer;
  memcpy(out, node->name, node->length);
  out += node->length;
  if (macro->functionLike) {
    *out++ = '(';
    for (uint32_t i = 0; i < macro->paramCount; ++i) {
      const identifier_entry* p = macro->params[i];
      // An anonymous variadic parameter is written as "..." alone, a named one as its name
      // followed by the dots.
      if (p != r->special.vaArgs) {
        memcpy(out, p->name, p->length);
        out += p->length;
      }
      if (i + 1 < macro->paramCount)
        *out++ = ',';
      else if (macro->variadic) {
        memcpy(out, "...", 3);
        out += 3;
      }
    }
    *out++ = ')';
  }
  *out++ = ' ';
  if (macro->traditional) {
    memcpy(out, macro->exp.text, macro->count);
    out += macro->count;
  } else {
    for (uint32_t i = 0; i < macro->count; ++i) {
      const glslpp_token& t = macro->exp.tokens[i];
      if (t.flags & kTokenPrevWhite) *out++ = ' ';
      if (t.flags & kTokenStringify) *out++ = '#';
      if (t.kind == kTokMacroArg) {
        const identifier_entry* p = macro->params[t.val.argIndex - 1];
        memcpy(out, p->name, p->length);
        out += p->length;
      } else {
        out = glslpp_spell_token(r, &t, out, false);
      }
      if (t.flags & kTokenPaste) {
        memcpy(out, " ##", 3);
        out += 3;
      }
    }
  }
  *out = '\0';
  return reinterpret_cast<const char*>(r->macroBuffer);
}
