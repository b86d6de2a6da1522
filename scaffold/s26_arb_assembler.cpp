// The ARB grammars, register assignment and token emission come later. Until
// then the parsers pull every token of the text through the language's
// scanner and accept only what they can assemble in full: the header and
// END, with nothing but comments after it. A text without its header fails
// with error 0 at offset 0; the first token of any statement fails with
// error 20 ("not supported yet") at that token, so no program is reported
// assembled that was not. Register assignment gives no registers; token
// emission writes the version token and END.
#include <cstring>

#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"
#include "shaderbackend/sm3_tokens.h"

namespace {

// The first failure wins, its token text with it.
void fail(ArbAssembler* a, int32_t code, const char* text, uint32_t length, int32_t offset,
          int32_t line, int32_t column) {
  if (a->parse->errorCode != kArbNoError) return;
  arb_save_identifier(a, text, length);
  arb_set_error(a, code, offset, line, column);
}

// A bound on the tokens one text can give (each takes at least one byte).
constexpr uint64_t kMaxSteps = uint64_t(1) << 33;

int32_t pull(ArbAssembler* a, const char* header,
             int32_t (*lex)(ArbTokenValue*, ArbSourceLocation*, ArbAssembler*), int32_t end) {
  ArbParseControl* pc = a->parse;
  const size_t headerLength = std::strlen(header);
  if (pc->textLength < headerLength || std::memcmp(pc->text, header, headerLength) != 0) {
    uint32_t n = 0;
    while (n < pc->textLength && n < 255 && pc->text[n] != ' ' && pc->text[n] != '\t' &&
           pc->text[n] != '\r' && pc->text[n] != '\n')
      ++n;
    fail(a, kArbErrSyntax, pc->text, n, 0, 1, 1);
  }
  ArbTokenValue value{};
  ArbSourceLocation location{1, 1, 1, 1, 0};
  bool ended = false;
  for (uint64_t step = 0; step < kMaxSteps; ++step) {
    const int32_t code = lex(&value, &location, a);
    if (code == 0) break;
    if (code == end && !ended) {
      ended = true;
    } else if (!ended) {
      uint32_t length = 0;
      const char* text = arb_lexeme(a, &length);
      fail(a, kArbErrUnsupported, text, length, location.offset, location.firstLine,
           location.firstColumn);
    }
  }
  if (!ended) fail(a, kArbErrSyntax, "", 0, int32_t(pc->textLength), location.lastLine, location.lastColumn);
  return pc->errorCode == kArbNoError ? 0 : 1;
}

}  // namespace

int32_t vp_parse(ArbAssembler* a) { return pull(a, "!!ARBvp1.0", vp_lex, arbvp::END); }
int32_t fp_parse(ArbAssembler* a) { return pull(a, "!!ARBfp1.0", fp_lex, arbfp::END); }

int32_t arb_assign_registers(ArbAssembler*) { return 0; }

int32_t arb_emit_tokens(ArbAssembler* a, uint32_t** tokens, uint32_t* bytes) {
  auto* t = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaTokens, 2));
  if (!t) return 1;
  t[0] = a->kind == kArbKindFragment ? sm3::kVersionPs20 : sm3::kVersionVs20;
  t[1] = sm3::kEndToken;
  uint32_t count = 0;
  *tokens = static_cast<uint32_t*>(arb_arena_contents(a, kArbArenaTokens, &count));
  *bytes = count * 4;
  return 0;
}
