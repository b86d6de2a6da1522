// The assembler's driver: one assembly per call, from the creation of its
// records and the copy of the text through scanning and parsing, the build
// checks and the token emission to the copy of the results and the report.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"
#include "platform/os.h"

namespace {

// Both values are per thread, so a hook set on one thread has no effect on assemblies running on
// another.
thread_local ArbAllocHook tAllocHook = nullptr;
thread_local void* tAllocHookUser = nullptr;

// The sized blocks keep their length in the word just in front of the
// block; the header is 16 bytes so that the block stays 16-byte aligned.
constexpr uint32_t kSizedHeader = 16;

// A failed creation returns one of these with the request untouched, so the error fields keep what
// the caller put there. The vertex value equals the 1 of a failed parse or build, so the result
// alone does not tell the two apart.
constexpr int32_t kCreateFailedVertex = 1;
constexpr int32_t kCreateFailedFragment = int32_t(0x80000003u);

}  // namespace

// The hook stays in force on this thread until the next call; a null hook removes it. The user
// pointer is only passed on, so it must stay valid for as long as the hook is set.
void arb_set_alloc_hook(ArbAllocHook hook, void* user) {
  tAllocHook = hook;
  tAllocHookUser = user;
}

void* arb_os_alloc(uint32_t size) {
  // A size of zero returns null without asking the hook, so callers cannot tell it from a failed
  // allocation.
  if (size == 0) return nullptr;
  // A hook that returns false makes the allocation fail before the system is asked, and the caller
  // takes its ordinary out-of-memory path.
  if (tAllocHook && !tAllocHook(tAllocHookUser, size)) return nullptr;
  void* p = nullptr;
  if (osAllocMem(size, kTagDQ71, &p) != 0) return nullptr;
  return p;
}

void* arb_alloc(uint32_t size) { return arb_os_alloc(size); }
void arb_free(void* p) { osFreeMem(p); }

// For a size of 100 this allocates 116 bytes, writes 100 into bytes 12 to 15 and returns the
// address of byte 16. Such a pointer must go to arb_sized_free, which steps back the 16 bytes;
// arb_free would be given an address inside the block. A size of zero still gives a non-null
// block.
void* arb_sized_alloc(uint32_t size) {
  // Without this test the sum with the header could wrap and yield a block far smaller than asked
  // for.
  if (size > UINT32_MAX - kSizedHeader) return nullptr;
  auto* block = static_cast<uint8_t*>(arb_os_alloc(size + kSizedHeader));
  if (!block) return nullptr;
  std::memcpy(block + kSizedHeader - 4, &size, 4);
  return block + kSizedHeader;
}

void arb_sized_free(void* p) {
  if (p) osFreeMem(static_cast<uint8_t*>(p) - kSizedHeader);
}

// Moves to a new block each time, even when shrinking. On failure the old block is neither freed
// nor changed and still belongs to the caller, so the result must not overwrite the only pointer
// to it. Growing from 40 to 100 copies 40 bytes and leaves the other 60 unset by this function;
// shrinking to 10 copies 10.
void* arb_sized_realloc(void* p, uint32_t size) {
  void* q = arb_sized_alloc(size);
  if (!q) return nullptr;
  if (p) {
    uint32_t old = 0;
    std::memcpy(&old, static_cast<uint8_t*>(p) - 4, 4);
    std::memcpy(q, p, std::min(old, size));
    arb_sized_free(p);
  }
  return q;
}

const char* arb_error_message(int32_t code) {
  // The sign is tested before the cast, and callers must be ready for null on a code outside the
  // table.
  if (code < 0 || uint32_t(code) >= kArbErrorMessageCount) return nullptr;
  return kArbErrorMessages[code];
}

// Releases the token block that a successful assembly handed to the caller. It comes from
// arb_alloc, so it has to be freed here and not with the caller's own allocator. Clearing the
// pointer makes a second call on the same request harmless.
void arb_free_program_code(ArbAssemblyRequest* request) {
  if (!request || !request->tokens) return;
  arb_free(request->tokens);
  request->tokens = nullptr;
}

// ---- creation and destruction -------------------------------------------------

void arb_destroy_assembler(ArbAssembler* a) {
  // Also takes a record whose creation stopped half-way, so members not yet created must read as
  // null. The record itself goes last because the table, scanner and arena calls still read it.
  if (!a) return;
  osFreeMem(a->program);
  osFreeMem(a->parse);
  osFreeMem(a->instructions);
  arb_symbol_table_free(a);
  arb_scanner_free(a);
  arb_free_arenas(a);
  osFreeMem(a);
}

ArbAssembler* arb_create_assembler(uint32_t kind, const ArbAssemblyRequest* request) {
  auto* a = static_cast<ArbAssembler*>(arb_os_alloc(sizeof(ArbAssembler)));
  if (!a) return nullptr;
  a->kind = kind;
  a->options = request->options;
  const bool fragment = kind == kArbKindFragment;
  bool ok = arb_init_arenas(a) && arb_symbol_table_init(a);
  if (ok) {
    a->instructions = static_cast<ArbInstructionList*>(arb_os_alloc(sizeof(ArbInstructionList)));
    ok = a->instructions != nullptr;
  }
  ArbParseControl* pc = nullptr;
  if (ok) {
    pc = static_cast<ArbParseControl*>(arb_os_alloc(sizeof(ArbParseControl)));
    a->parse = pc;
    ok = pc != nullptr;
  }
  if (ok) {
    // arb_parse reaches the grammar only through these two pointers, so the kind is decided once,
    // here.
    pc->parse = fragment ? fp_parse : vp_parse;
    pc->restart = fragment ? fp_restart : vp_restart;
    // This must be set before anything can fail, because arb_set_error drops an error unless the
    // code still reads kArbNoError.
    pc->errorCode = kArbNoError;
    pc->errorOffset = -1;
    pc->tokenOffset = -1;
    arb_parser_state_init(a);
    a->program = static_cast<ArbProgramRecord*>(arb_os_alloc(sizeof(ArbProgramRecord)));
    ok = a->program != nullptr;
  }
  if (ok) {
    pc->identifierText = static_cast<char*>(arb_arena_alloc(a, kArbArenaBytes, kArbIdentifierTextBytes));
    ok = pc->identifierText != nullptr;
  }
  // The sampler table of a fragment program, the texture-coordinate masks
  // of a vertex program: zeroed until the program's statements fill them.
  if (ok && fragment) {
    a->program->samplers = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaSamplers, kArbSamplerEntries));
    ok = a->program->samplers != nullptr;
  } else if (ok) {
    a->program->texCoordMasks = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaTexCoordMasks, kArbTexCoordOutputs));
    ok = a->program->texCoordMasks != nullptr;
  }
  // The text copy, with a carriage return, a line feed and a NUL behind it
  // so that the last keyword is always followed by a delimiter.
  const uint32_t length = request->text ? request->textLength : 0;
  // Keeps the additions of the three trailing bytes below from wrapping to a tiny buffer.
  if (ok && length > UINT32_MAX - 16) ok = false;
  if (ok) {
    pc->text = static_cast<char*>(arb_arena_alloc(a, kArbArenaBytes, length + 3));
    ok = pc->text != nullptr;
  }
  if (!ok) {
    arb_destroy_assembler(a);
    return nullptr;
  }
  if (length) std::memcpy(pc->text, request->text, length);
  pc->text[length] = '\r';
  pc->text[length + 1] = '\n';
  pc->text[length + 2] = 0;
  // Two lengths are kept: for a text of 10 bytes the scanner may read 13, while the reported error
  // position is capped at 10.
  pc->length = length + 3;
  pc->textLength = length;
  pc->readPosition = 0;
  return a;
}

// Hands out the text in pieces and returns 0 once it is used up. With 13 bytes and a max of 8,
// successive calls return 8, 5 and 0.
uint32_t arb_read_input(ArbAssembler* a, char* dst, uint32_t max) {
  ArbParseControl* pc = a->parse;
  const uint32_t left = pc->length - pc->readPosition;
  const uint32_t n = std::min(left, max);
  if (n) std::memcpy(dst, pc->text + pc->readPosition, n);
  pc->readPosition += n;
  return n;
}

// ---- errors -------------------------------------------------------------------

void arb_set_error(ArbAssembler* a, int32_t code, int32_t offset, int32_t line, int32_t column) {
  ArbParseControl* pc = a->parse;
  // The first error wins, so callers may record a general code after a failure without hiding a
  // more exact one recorded deeper down.
  if (!pc || pc->errorCode != kArbNoError) return;
  pc->errorCode = code;
  pc->errorLine = line;
  pc->errorColumn = column;
  // A negative offset means the caller knows no position: during parsing the current token's
  // offset stands in, otherwise -1 is kept, which arb_report_result turns into the end of the
  // text.
  if (offset >= 0)
    pc->errorOffset = offset;
  else if (pc->parsing && pc->tokenOffset >= 0)
    pc->errorOffset = pc->tokenOffset;
  else
    pc->errorOffset = -1;
}

void arb_parser_state_init(ArbAssembler* a) {
  ArbParserState& ps = a->parse->parser;
  // The whole state is reset first; the assignments after it set the fields that start at another
  // value and would be wiped in the reverse order.
  ps = ArbParserState{};
  ps.vertexTempCounter = 1;
  for (int32_t& t : ps.cachedTemps) t = -1;
}

void arb_save_identifier(ArbAssembler* a, const char* text, uint32_t length) {
  ArbParseControl* pc = a->parse;
  if (!pc || !pc->identifierText) return;
  // One byte is held back for the NUL, so a longer identifier is cut, not rejected.
  const uint32_t n = std::min(length, kArbIdentifierTextBytes - 1);
  if (n) std::memcpy(pc->identifierText, text, n);
  pc->identifierText[n] = 0;
}

void arb_report_result(ArbAssembler* a, ArbAssemblyRequest* request) {
  const ArbParseControl* pc = a->parse;
  if (pc->errorCode == kArbNoError) {
    request->errorCode = kArbNoError;
    request->errorPosition = -1;
    return;
  }
  const int32_t code = pc->errorCode;
  const char* message = arb_error_message(code);
  if (!message) message = "";
  // The identifier text holds at most 255 bytes: the longest message fits.
  char work[kArbReportBufferBytes * 2];
  if (code == kArbErrSyntax)
    std::snprintf(work, sizeof work, "%s '%s'", message, pc->identifierText ? pc->identifierText : "");
  else if (code <= kArbErrScalarSuffix)
    std::snprintf(work, sizeof work, "Error[%d,%d]:%s", pc->errorLine, pc->errorColumn, message);
  else
    std::snprintf(work, sizeof work, "%s", message);
  // The rest of the buffer is zeroed so no older message shows behind the new one. With a buffer
  // of 8 and a message of 10 characters, 8 are copied and the last becomes the NUL, leaving 7.
  if (request->errorText && request->errorTextBytes) {
    const uint32_t n = uint32_t(std::strlen(work));
    const uint32_t copied = std::min(n, request->errorTextBytes);
    std::memcpy(request->errorText, work, copied);
    std::memset(request->errorText + copied, 0, request->errorTextBytes - copied);
    // A message cut to the buffer still ends inside it.
    if (n >= request->errorTextBytes) request->errorText[request->errorTextBytes - 1] = 0;
  }
  request->errorCode = code;
  // An unknown position becomes the end of the text, and one inside the added trailing bytes is
  // pulled back to it. The 64-bit arithmetic lets a length above INT32_MAX be clamped before the
  // cast.
  const int64_t offset = pc->errorOffset >= 0 ? pc->errorOffset : int64_t(pc->textLength);
  request->errorPosition = int32_t(std::min<int64_t>(offset, std::min<int64_t>(pc->textLength, INT32_MAX)));
}

// ---- the stages ------------------------------------------------------------------

int32_t arb_parse(ArbAssembler* a) {
  ArbParseControl* pc = a->parse;
  pc->parsing = 1;
  pc->restart(a);
  // An error recorded by the restart counts as a failure without running the parser.
  int32_t result = pc->errorCode == kArbNoError ? pc->parse(a) : 1;
  pc->parsing = 0;
  // The report treats kArbNoError as success, so a parser that fails silently must be given a code
  // here.
  if (result != 0 && pc->errorCode == kArbNoError) arb_set_error(a, kArbErrSyntax);
  // Both are tested because an error may be recorded while the parser still returns 0.
  return result != 0 || pc->errorCode != kArbNoError ? 1 : 0;
}

int32_t arb_build_program(ArbAssembler* a) {
  ArbParseControl* pc = a->parse;
  if (arb_assign_registers(a) != 0) {
    // Every failure carries a code: the assignment records its own (16
    // without memory, 20 for a binding it cannot pack).
    if (pc->errorCode == kArbNoError) arb_set_error(a, kArbErrUnsupported);
    return 1;
  }
  // The counts are read only after register assignment has succeeded. When several limits are
  // exceeded, the first in this chain is the one reported.
  const ArbProgramRecord* p = a->program;
  if (p->constantRegisters > kArbMaxConstantRegisters)
    arb_set_error(a, kArbErrTooManyConstants);
  else if (p->temporaries > kArbMaxTemporaries)
    arb_set_error(a, kArbErrTooManyTemporaries);
  else if (p->addressRegisters > kArbMaxAddressRegisters)
    arb_set_error(a, kArbErrTooManyAddresses);
  if (pc->errorCode != kArbNoError) return 1;
  // The fragment rewrites take free temporaries; with none left the
  // program fails with error 15.
  if (a->kind == kArbKindFragment && !arb_fragment_build_rewrites(a)) {
    if (pc->errorCode == kArbNoError) arb_set_error(a, kArbErrPoolFull);
    return 1;
  }
  return 0;
}

// Pointers and counts share one integer type. The pointers lead into the assembler's own tables
// and must not be used after it is destroyed; an unknown selector leaves the value unwritten.
bool arb_query_count(ArbAssembler* a, uint32_t selector, uintptr_t* value) {
  const ArbProgramRecord* p = a->program;
  switch (selector) {
    case 1: *value = reinterpret_cast<uintptr_t>(p->constants); return true;
    case 2: *value = p->constants ? p->constantCount : 0; return true;
    case 3: *value = reinterpret_cast<uintptr_t>(p->attributes); return true;
    case 4: *value = p->attributeCount; return true;
    case 5: *value = reinterpret_cast<uintptr_t>(p->samplers); return true;
    case 6: *value = a->kind == kArbKindFragment ? kArbSamplerEntries : 0; return true;
    case 7: *value = p->texCoordUsage; return true;
    case 8: *value = reinterpret_cast<uintptr_t>(p->texCoordMasks); return true;
    case 9: *value = kArbTexCoordOutputs; return true;
    default: return false;
  }
}

namespace {

// Steps 2 to 6 of an assembly; the request's results are written only when
// every step succeeded.
int32_t assemble(uint32_t kind, ArbAssemblyRequest* request, int32_t createFailed) {
  if (!request) return createFailed;
  ArbAssembler* a = arb_create_assembler(kind, request);
  if (!a) return createFailed;
  const bool fragment = kind == kArbKindFragment;
  int32_t result = arb_parse(a);
  if (result == 0) result = arb_build_program(a);

  uint32_t* buffer = nullptr;
  uint32_t bytes = 0;
  if (result == 0) {
    uint32_t* tokens = nullptr;
    // The token stream must be at least one whole 32-bit word; the load in the device code applies
    // the same test.
    if (arb_emit_tokens(a, &tokens, &bytes) != 0 || !tokens || bytes < 4 || bytes % 4) {
      arb_set_error(a, kArbErrUnsupported);
      result = 1;
    } else if (!(buffer = static_cast<uint32_t*>(arb_alloc(bytes)))) {
      arb_set_error(a, kArbErrPoolFull);
      result = 1;
    } else {
      // The copy is what the caller will own, as the assembler is destroyed before this function
      // returns.
      std::memcpy(buffer, tokens, bytes);
    }
  }

  uintptr_t records = 0, recordCount = 0, words = 0, wordCount = 0, table = 0, usage = 0;
  if (result == 0) {
    arb_query_count(a, 1, &records);
    arb_query_count(a, 2, &recordCount);
    arb_query_count(a, 3, &words);
    arb_query_count(a, 4, &wordCount);
    arb_query_count(a, fragment ? 5 : 8, &table);
    arb_query_count(a, 7, &usage);
    // The caller's tables hold every record and word the assembler can
    // write; nothing is copied past them.
    if (recordCount > kArbMaxParameterRecords) {
      arb_set_error(a, kArbErrTooManyConstants);
      result = 1;
    } else if (wordCount > kArbMaxInputDeclarations ||
               (recordCount && !request->parameterRecords) ||
               (wordCount && !request->inputDeclarations)) {
      arb_set_error(a, kArbErrPoolFull);
      result = 1;
    }
  }
  if (result == 0) {
    if (recordCount)
      std::memcpy(request->parameterRecords, reinterpret_cast<const void*>(records),
                  recordCount * kArbParameterRecordBytes);
    if (wordCount)
      std::memcpy(request->inputDeclarations, reinterpret_cast<const void*>(words), wordCount * 4);
    request->parameterCount = uint32_t(recordCount);
    request->inputCount = uint32_t(wordCount);
    // The fixed tables of the kind go to the caller when it supplied them.
    if (fragment) {
      if (table && request->samplerTargets) std::memcpy(request->samplerTargets, reinterpret_cast<const void*>(table), kArbSamplerEntries * 4);
      request->samplerCount = kArbSamplerEntries;
      request->texCoordUsageMask = uint32_t(usage);
    } else {
      if (table && request->texCoordOutputs) std::memcpy(request->texCoordOutputs, reinterpret_cast<const void*>(table), kArbTexCoordOutputs * 4);
      request->texCoordOutputCount = kArbTexCoordOutputs;
    }
    // Ownership of the block passes to the caller here, to be given back through
    // arb_free_program_code.
    request->tokens = buffer;
    request->tokenBytes = bytes;
    uint32_t instructions = 0;
    // Counting stops at the end instruction, which is not included.
    for (const ArbInstruction* i = a->instructions->first; i && i->opcode != kArbOpEnd; i = i->next)
      ++instructions;
    request->instructionCount = instructions;
  } else {
    // The buffer is non-null here only when a check after the token copy failed.
    arb_free(buffer);
  }
  // The report reads the parse record and the saved identifier, so it has to come before the
  // destruction. It runs on success too, to write the no-error code and a position of -1.
  arb_report_result(a, request);
  arb_destroy_assembler(a);
  return result;
}

}  // namespace

int32_t vp_compile(ArbAssemblyRequest* request) {
  return assemble(kArbKindVertex, request, kCreateFailedVertex);
}

int32_t fp_compile(ArbAssemblyRequest* request) {
  return assemble(kArbKindFragment, request, kCreateFailedFragment);
}
