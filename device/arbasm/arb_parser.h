// The token stream the two grammars read: one token of look-ahead with its
// location and a copy of its text, the syntax-error report at the first
// token that cannot continue the program, and action errors at the
// location of the symbol at fault. Both grammars are parsed by recursive
// descent over left-factored productions, so every decision is made on the
// next token alone and a syntax error is found at the same token as a
// table-driven LALR(1) machine for the same grammar would find it.
#pragma once

#include <cstdint>
#include <cstring>

#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace arbparse {

using LexFn = int32_t (*)(ArbTokenValue*, ArbSourceLocation*, ArbAssembler*);

// Where a token or grammar symbol starts.
struct Where {
  int32_t line = 1;
  int32_t column = 1;
  int32_t offset = 0;
};

struct Token {
  int32_t code = 0;
  ArbTokenValue value{};
  Where at;
  const char* text = nullptr;  // IDENTIFIER and SWIZZLE: a copy in the byte arena
};

class Stream {
 public:
  Stream(ArbAssembler* a, LexFn lex, int32_t identifier, int32_t swizzle)
      : a_(a), lex_(lex), identifier_(identifier), swizzle_(swizzle) {}

  // Checks the header the text must begin with and reads the first token.
  bool start(const char* header) {
    ArbParseControl* pc = a_->parse;
    const size_t n = std::strlen(header);
    if (pc->textLength < n || std::memcmp(pc->text, header, n) != 0) {
      uint32_t w = 0;
      while (w < pc->textLength && w < 255 && pc->text[w] != ' ' && pc->text[w] != '\t' &&
             pc->text[w] != '\r' && pc->text[w] != '\n')
        ++w;
      arb_save_identifier(a_, pc->text, w);
      arb_set_error(a_, kArbErrSyntax, 0, 1, 1);
      return false;
    }
    return advance();
  }

  const Token& cur() const { return cur_; }
  bool is(int32_t code) const { return cur_.code == code; }

  // Takes the current token and reads the next one.
  bool advance() {
    if (failed()) return false;
    ArbSourceLocation& l = location_;
    cur_.code = lex_(&cur_.value, &l, a_);
    cur_.text = nullptr;
    if (failed()) return false;  // the scanner's own storage failure or an over-long lexeme
    if (cur_.code == 0) {
      cur_.at = Where{l.lastLine, l.lastColumn, int32_t(a_->parse->textLength)};
      return true;
    }
    cur_.at = Where{l.firstLine, l.firstColumn, l.offset};
    if (cur_.code == identifier_ || cur_.code == swizzle_) {
      uint32_t length = 0;
      const char* t = arb_lexeme(a_, &length);
      if (cur_.code == swizzle_ && cur_.value.text) {
        t = cur_.value.text;
        length = uint32_t(std::strlen(t));
      }
      cur_.text = arb_arena_string(a_, t, length);
      if (!cur_.text) return fail(kArbErrPoolFull, cur_.at);
    }
    return true;
  }

  // Takes a token of the given code, or reports the syntax error there.
  bool expect(int32_t code, Token* out = nullptr) {
    if (failed()) return false;
    if (cur_.code != code) return syntaxError();
    if (out) *out = cur_;
    return advance();
  }

  bool syntaxError() {
    if (failed()) return false;
    uint32_t length = 0;
    const char* t = cur_.code == 0 ? "" : arb_lexeme(a_, &length);
    arb_save_identifier(a_, t, length);
    arb_set_error(a_, kArbErrSyntax, cur_.at.offset, cur_.at.line, cur_.at.column);
    return false;
  }

  bool fail(int32_t code, const Where& at) {
    arb_set_error(a_, code, at.offset, at.line, at.column);
    return false;
  }

  bool failed() const { return a_->parse->errorCode != kArbNoError; }

 private:
  ArbAssembler* a_;
  LexFn lex_;
  int32_t identifier_;
  int32_t swizzle_;
  Token cur_;
  ArbSourceLocation location_{1, 1, 1, 1, 0};
};

}  // namespace arbparse
