// The vertex and fragment program scanners: token codes, the semantic value
// and location of a token, and the scanner state each assembly owns.
#pragma once

#include <cstdint>

#include "arbasm_gen/arb_tables.h"

struct ArbAssembler;

// The parser's value record; the scanner writes only the member of the token.
union ArbTokenValue {
  int32_t integer;
  float number;
  const char* text;
};

// The parser's location record (all 1 at the start of a program), and the
// byte offset of the token's first byte in the text.
struct ArbSourceLocation {
  int32_t firstLine;
  int32_t firstColumn;
  int32_t lastLine;
  int32_t lastColumn;
  int32_t offset;
};

// The input buffer, the read size and the longest lexeme it can hold.
inline constexpr uint32_t kArbScanBufferBytes = 16384;
inline constexpr uint32_t kArbScanReadBytes = 8192;
inline constexpr uint32_t kArbScanMaxLexeme = kArbScanBufferBytes - 2;

enum class ArbScanMode : uint32_t { Statement, BindingName, Swizzle };

struct ArbScanner {
  uint32_t fragment;  // 0 the vertex scanner, 1 the fragment scanner
  ArbScanMode mode;
  uint32_t held;      // bytes in buf
  uint32_t start;     // scan position in buf
  uint32_t base;      // text offset of buf[0]
  uint32_t inputDone; // the input callback returned 0
  uint32_t length;    // of the last lexeme
  char buf[kArbScanBufferBytes + 2];
  char lexeme[kArbScanBufferBytes + 1];
};

// Start a program: the scanner's state is created for the assembly when it
// has none (error 16 without memory), emptied, bound to the assembly's text
// and put in statement mode.
void vp_restart(ArbAssembler* a);
void fp_restart(ArbAssembler* a);
// The next token's code, 0 at the end of the input (also after a storage
// failure or a lexeme the buffer cannot hold, which record their error).
int32_t vp_lex(ArbTokenValue* value, ArbSourceLocation* location, ArbAssembler* a);
int32_t fp_lex(ArbTokenValue* value, ArbSourceLocation* location, ArbAssembler* a);
// The text of the last lexeme (NUL-terminated) and its length.
const char* arb_lexeme(const ArbAssembler* a, uint32_t* length);
// Frees the assembly's scanner state.
void arb_scanner_free(ArbAssembler* a);
// Name of a token code of a language (character tokens and 0 excluded), or null.
const char* arb_token_name(uint32_t fragment, int32_t code);
