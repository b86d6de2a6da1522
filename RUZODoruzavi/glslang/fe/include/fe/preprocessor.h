// The GLSL preprocessor: the identifier table that the compiler's string pool
// shares, the line maps, the reader with its options, callbacks, sources and
// buffers, the lexer's tokens and the directives.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Identifier table.

// The preprocessor's part of an identifier (it lies inside the compiler's
// identifier node).
struct identifier_entry {
  const char* name;  // NUL-terminated copy
  uint32_t length;
  uint32_t hash;
  uint32_t sourceNameLength;  // written by the parser for overload names
  uint8_t directive;          // bit 0 a directive, bits 1-7 its index
  uint8_t keywordCode;        // the rid the keyword loader stored
  uint16_t typeAndFlags;      // bits 0-5 the node type, bits 6-15 the flags
  void* value;                // macro definition, built-in kind or argument index
};
static_assert(sizeof(identifier_entry) == 32);

// Node types.
inline constexpr uint16_t kNodePlain = 0;
inline constexpr uint16_t kNodeMacro = 1;
inline constexpr uint16_t kNodeAssertion = 2;
inline constexpr uint16_t kNodeTypeMask = 0x3f;
// Node flags, as bits of the 16-bit word.
inline constexpr uint16_t kNodeNamedOperator = 1u << 6;
inline constexpr uint16_t kNodePoisoned = 1u << 7;
inline constexpr uint16_t kNodeBuiltin = 1u << 8;
inline constexpr uint16_t kNodeCheckOnUse = 1u << 9;
inline constexpr uint16_t kNodeWarnRedefined = 1u << 10;
inline constexpr uint16_t kNodeDisabled = 1u << 11;
inline constexpr uint16_t kNodeMacroArgument = 1u << 12;
inline constexpr uint16_t kNodeUsed = 1u << 13;
inline constexpr uint16_t kNodeConditional = 1u << 14;
inline constexpr uint16_t kNodeReserved = 1u << 15;

inline uint16_t identifier_node_type(const identifier_entry* n) {
  return n->typeAndFlags & kNodeTypeMask;
}

struct glslpp_reader;
struct identifier_table {
  void* nameArea;            // blocks of names copied without a string allocator
  identifier_entry** slots;  // null empty, kDeletedSlot deleted
  // Makes a zeroed node for a new name; null allocates one in the table's area.
  identifier_entry* (*allocateEntry)(identifier_table* table);
  // Copies of names; null takes them from the table's own area.
  void* (*allocateName)(size_t size);
  uint32_t slotCount;   // a power of two
  uint32_t entryCount;  // live nodes
  glslpp_reader* reader;
  uint32_t searches;
  uint32_t collisions;
  uint8_t slotsOwned;
  uint64_t areaBytes;  // bytes of the table's own area beyond the names
};
inline identifier_entry* const kDeletedSlot = reinterpret_cast<identifier_entry*>(~uintptr_t{0});

// The hash of a name: h * 67 + c - 113 over the bytes, plus the length.
uint32_t identifier_hash(const char* name, size_t length);
identifier_table* identifier_table_create(uint32_t order);
identifier_entry* identifier_table_lookup(identifier_table* table, const char* name, size_t length,
                                          int insert);
identifier_entry* identifier_table_lookup_with_hash(identifier_table* table, const char* name,
                                                    size_t length, uint32_t hash, int insert);
// Calls back for every node in slot order; stops when the callback answers 0.
void identifier_table_walk(identifier_table* table,
                           int (*callback)(glslpp_reader*, identifier_entry*, void*), void* data);
void identifier_table_statistics(const identifier_table* table);
void identifier_table_destroy(identifier_table* table);

// ---- Line maps.
enum glslpp_map_reason : uint8_t { kMapEnter = 0, kMapLeave = 1, kMapRename = 2 };

struct glslpp_line_map {
  const char* file;  // null for the first map of the main source
  uint32_t line;
  uint32_t start;
  int32_t includingMap;  // -1 for the main file
  uint8_t reason;
  uint8_t sourceStringMap;
  uint8_t systemHeaderKind;
  uint8_t columnBits;
};

struct glslpp_line_maps {
  glslpp_line_map* maps;
  uint32_t allocated;
  uint32_t used;
  uint32_t cache;
  int32_t lastListed;
  uint32_t depth;
  uint8_t traceIncludes;
  uint32_t highestLocation;
  uint32_t highestLine;
  uint32_t columnHint;
  void* (*reallocate)(void* pointer, size_t size);  // null: plain reallocation
  void (*release)(void* pointer);                   // null: plain free
};

void glslpp_line_maps_init(glslpp_line_maps* set);
void glslpp_line_maps_free(glslpp_line_maps* set);
glslpp_line_map* glslpp_line_maps_add(glslpp_line_maps* set, int reason, int systemHeaderKind,
                                      const char* file, uint32_t line);
uint32_t glslpp_line_start(glslpp_line_maps* set, uint32_t line, uint32_t columnHint);
uint32_t glslpp_location_for_column(glslpp_line_maps* set, uint32_t column);
// The map that covers a location, or null (location 0, no maps).
const glslpp_line_map* glslpp_line_maps_lookup(const glslpp_line_maps* set, uint32_t location);
void glslpp_print_containing_files(glslpp_line_maps* set, const glslpp_line_map* map);
inline uint32_t glslpp_map_line_of(const glslpp_line_map* map, uint32_t location) {
  return ((location - map->start) >> map->columnBits) + map->line;
}
inline uint32_t glslpp_map_column_of(const glslpp_line_map* map, uint32_t location) {
  return (location - map->start) & ((1u << map->columnBits) - 1);
}

// ---- Tokens.
enum glslpp_token_kind : uint8_t {
  kTokEq = 0, kTokNot, kTokGreater, kTokLess, kTokPlus, kTokMinus, kTokMult, kTokDiv, kTokMod,
  kTokAnd, kTokOr, kTokXor, kTokRshift, kTokLshift, kTokCompl, kTokAndAnd, kTokOrOr, kTokXorXor,
  kTokQuery, kTokColon, kTokComma, kTokOpenParen, kTokCloseParen, kTokEof, kTokEqEq, kTokNotEq,
  kTokGreaterEq, kTokLessEq, kTokPlusEq, kTokMinusEq, kTokMultEq, kTokDivEq, kTokModEq,
  kTokAndEq, kTokOrEq, kTokXorEq, kTokRshiftEq, kTokLshiftEq, kTokHash, kTokPaste,
  kTokOpenSquare, kTokCloseSquare, kTokOpenBrace, kTokCloseBrace, kTokSemicolon, kTokEllipsis,
  kTokPlusPlus, kTokMinusMinus, kTokDeref, kTokDot, kTokScope, kTokDerefStar, kTokDotStar,
  kTokAtSign, kTokName, kTokAtName, kTokNumber, kTokChar, kTokWchar, kTokChar16, kTokChar32,
  kTokOther, kTokString, kTokWstring, kTokString16, kTokString32, kTokObjcString,
  kTokHeaderName, kTokComment, kTokMacroArg, kTokPragma, kTokPragmaEol, kTokPadding,
};
inline constexpr int glslpp_token_kind_count = 73;

// Token flags.
inline constexpr uint8_t kTokenPrevWhite = 0x01;
inline constexpr uint8_t kTokenDigraph = 0x02;
inline constexpr uint8_t kTokenStringify = 0x04;
inline constexpr uint8_t kTokenPaste = 0x08;
inline constexpr uint8_t kTokenNamedOp = 0x10;
inline constexpr uint8_t kTokenNoExpand = 0x20;
inline constexpr uint8_t kTokenBol = 0x40;

struct glslpp_token {
  uint32_t location;
  uint8_t kind;
  uint8_t flags;
  union {
    identifier_entry* node;  // identifiers
    struct {
      uint32_t length;
      const char* text;  // NUL-terminated
    } str;               // numbers, literals, other characters, comments
    uint32_t argIndex;   // macro arguments
    const glslpp_token* source;  // padding
    uint32_t pragma;             // pragma number
  } val;
};

enum glslpp_spelling_class : int32_t {
  kSpellOperator = 0,
  kSpellIdent = 1,
  kSpellLiteral = 2,
  kSpellNone = 3,
};
struct glslpp_token_spelling {
  int32_t category;
  const char* name;
};
extern const glslpp_token_spelling glslpp_token_spellings[glslpp_token_kind_count];

struct glslpp_token_run {
  glslpp_token_run* next;
  glslpp_token_run* prev;
  glslpp_token* base;
  glslpp_token* limit;
};

// ---- Macro records.

// A macro definition. Uses of parameters in the replacement are MACRO_ARG
// tokens with the 1-based parameter number; a folded # is the stringify flag
// on the parameter, a dropped ## the paste flag on its left neighbour.
struct glslpp_macro {
  identifier_entry** params;  // for an anonymous variadic macro the last is __VA_ARGS__
  union {
    glslpp_token* tokens;
    const uint8_t* text;  // traditional definitions, never made here
  } exp;
  uint32_t line;        // the #define's location
  uint32_t count;       // replacement tokens
  uint16_t paramCount;
  uint8_t functionLike : 1;
  uint8_t variadic : 1;
  uint8_t systemHeader : 1;
  uint8_t used : 1;
  uint8_t traditional : 1;
};

// One level of the expansion stack; the base level reads the lexer.
struct glslpp_context {
  glslpp_context* next;
  glslpp_context* prev;
  union {
    const glslpp_token* token;
    const glslpp_token** ptoken;
  } first, last;
  void* buffer;               // released when the context is popped
  identifier_entry* macro;    // disabled while this context is current
  uint8_t direct;             // first/last walk token records, else token pointers
  uint8_t text;               // a traditional text context (never pushed here)
};

// One collected argument of a function-like invocation.
struct glslpp_macro_arg {
  const glslpp_token** first;  // ended by the reader's EOF; null: an omitted variadic part
  const glslpp_token** expanded;
  const glslpp_token* stringified;
  uint32_t count;
  uint32_t expandedCount;
  const glslpp_token** storage;  // the block first was read into
  uint8_t expandedDone;
  uint8_t expandedOwned;
};

// A preprocessor number: a two's-complement value of the reader's precision
// held in two halves.
struct glslpp_num {
  uint64_t high;
  uint64_t low;
  bool isUnsigned;
  bool overflow;
};

// One record of the #if evaluator's operator stack.
struct glslpp_op {
  const glslpp_token* token;
  glslpp_num value;
  uint32_t location;
  uint32_t op;
};

// A growable byte buffer of converted text.
struct glslpp_strbuf {
  uint8_t* text;
  size_t asize;
  size_t len;
  glslpp_reader* owner;  // keeps the block while it grows
};
using glslpp_convert_fn = bool (*)(int descriptor, const uint8_t* from, size_t length,
                                   glslpp_strbuf* to);
struct glslpp_charset_converter {
  glslpp_convert_fn func;
  int descriptor;  // 0 little-endian, 1 big-endian, -1 the identity
  int width;
};
struct glslpp_conversion_row {
  const char* name;
  glslpp_convert_fn func;
  int descriptor;
};
inline constexpr int glslpp_conversion_count = 8;
extern const glslpp_conversion_row glslpp_conversion_table[glslpp_conversion_count];

// A literal's text with its prefix and quotes, or a converted string.
struct glslpp_string {
  const uint8_t* text;
  size_t length;
};

// ---- Reader records.

struct glslpp_options {
  uint32_t tabStop;
  int32_t dialect;
  uint8_t cplusplus;
  uint8_t cplusplusComments;
  uint8_t objc;
  uint8_t discardComments;
  uint8_t discardCommentsInMacroExp;
  uint8_t trigraphs;
  uint8_t digraphs;
  uint8_t extendedNumbers;
  uint8_t uliterals;
  uint8_t printIncludeNames;
  uint8_t pedanticErrors;
  uint8_t inhibitWarnings;
  uint8_t warnDeprecated;
  uint8_t warnSystemHeaders;
  uint8_t inhibitErrors;
  uint8_t warnComments;
  uint8_t warnMissingIncludeDirs;
  uint8_t warnTrigraphs;
  uint8_t warnMultichar;
  uint8_t warnTraditional;
  uint8_t warnLongLong;
  uint8_t warnEndifLabels;
  uint8_t warnNumSignChange;
  uint8_t warnVariadicMacros;
  uint8_t warnBuiltinMacroRedefined;
  uint8_t warningsAreErrors;
  uint8_t remap;
  uint8_t dollarsInIdent;
  uint8_t extendedIdentifiers;
  uint8_t warnDollars;
  uint8_t warnUndef;
  uint8_t warnUnusedMacros;
  uint8_t c99;
  uint8_t stdMode;
  uint8_t pedantic;
  uint8_t preprocessed;
  uint8_t showColumn;
  uint8_t operatorNames;
  uint8_t traditional;
  const char* narrowCharset;
  const char* wideCharset;
  const char* inputCharset;
  int32_t warnNormalize;
  uint8_t warnInvalidPch;
  uint8_t restoreDependencies;
  struct {
    int32_t style;
    uint8_t missingFiles;
    uint8_t phonyTargets;
    uint8_t ignoreMainFile;
  } deps;
  size_t precision;
  size_t charPrecision;
  size_t intPrecision;
  size_t wcharPrecision;
  uint8_t unsignedChar;
  uint8_t unsignedWchar;
  uint8_t bytesBigEndian;
  uint8_t stdcZeroInSystemHeaders;
  uint8_t clientDiagnostic;
  uint8_t directivesOnly;
};

struct glslpp_callbacks {
  void (*lineChange)(glslpp_reader*, const glslpp_token*, int collecting);
  void (*fileChange)(glslpp_reader*, const glslpp_line_map*);
  void (*dirChange)(glslpp_reader*, const char*);
  void (*include)(glslpp_reader*, uint32_t, const uint8_t*, const char*, int, const glslpp_token**);
  void (*define)(glslpp_reader*, uint32_t, identifier_entry*);
  void (*undef)(glslpp_reader*, uint32_t, identifier_entry*);
  void (*ident)(glslpp_reader*, uint32_t, const char*);
  void (*defPragma)(glslpp_reader*, uint32_t);
  int (*validPch)(glslpp_reader*, const char*, int);
  void (*readPch)(glslpp_reader*, const char*, int, const char*);
  void* (*missingHeader)(glslpp_reader*, const char*, const char*);
  identifier_entry* (*macroToExpand)(glslpp_reader*, const glslpp_token*);
  void (*error)(glslpp_reader*, int, const char*, va_list*);
  void (*usedDefine)(glslpp_reader*, uint32_t, identifier_entry*);
  void (*usedUndef)(glslpp_reader*, uint32_t, identifier_entry*);
  void (*beforeDefine)(glslpp_reader*);
};

struct glslpp_source {
  char* name;
  const char* path;
  const uint8_t* text;
  size_t length;
  uint8_t* privateCopy;
  identifier_entry* controllingMacro;
  uint16_t stackCount;
  int32_t descriptor;
  uint8_t mainFile;
  uint8_t bufferValid;
  glslpp_source* next;  // the reader's list
};

struct glslpp_line_note {
  const uint8_t* pos;
  uint32_t type;
};

struct glslpp_conditional;
struct glslpp_buffer {
  const uint8_t* cur;
  const uint8_t* lineBase;
  const uint8_t* nextLine;
  const uint8_t* bufStart;
  const uint8_t* rlimit;  // the byte after the text; a newline is stored there
  glslpp_line_note* notes;
  uint32_t curNote;
  uint32_t notesUsed;
  uint32_t notesCap;
  glslpp_buffer* prev;
  glslpp_source* source;
  const char* timestamp;
  glslpp_conditional* ifStack;
  uint8_t needLine;
  uint8_t warnedCplusComments : 1;
  uint8_t fromStage3 : 1;
  uint8_t returnAtEof : 1;
  uint8_t sysp;
  const char* dir;
  void* inputConverter;
  uint8_t* text;  // the buffer's own copy of its text, cleaned in place
};

struct glslpp_conditional {
  glslpp_conditional* next;
  uint32_t line;
  identifier_entry* controllingMacro;
  uint8_t skipElses;
  uint8_t wasSkipping;
  int32_t type;
};

struct glslpp_directive {
  void (*handler)(glslpp_reader*);
  const char* name;
  uint16_t length;
  uint8_t origin;
  uint8_t flags;
};
inline constexpr uint8_t kDirCond = 0x01;
inline constexpr uint8_t kDirIfCond = 0x02;
inline constexpr uint8_t kDirInclude = 0x04;
inline constexpr uint8_t kDirInProgress = 0x08;
inline constexpr uint8_t kDirExpand = 0x10;
inline constexpr uint8_t kDirDeprecated = 0x20;
// Directive indexes.
inline constexpr int kDirDefine = 0;
inline constexpr int kDirUndef = 6;
inline constexpr int kDirPragma = 10;

struct glslpp_pragma {
  glslpp_pragma* next;
  identifier_entry* name;
  uint8_t isNamespace;
  uint8_t isInternal;
  uint8_t isDeferred;
  uint8_t allowExpansion;
  union {
    glslpp_pragma* space;
    void (*handler)(glslpp_reader*);
    uint32_t ident;
  } u;
};

// A block of scratch space.
struct glslpp_scratch {
  glslpp_scratch* next;
  uint8_t* base;
  uint8_t* cur;
  uint8_t* limit;
};

struct glslpp_builtin_macro {
  const char* name;
  uint16_t length;
  uint16_t kind;
  uint8_t alwaysWarn;
};
inline constexpr int glslpp_builtin_macro_count = 11;
extern const glslpp_builtin_macro glslpp_builtin_macro_table[glslpp_builtin_macro_count];

// A kept comment.
struct glslpp_comment {
  char* text;
  uint32_t location;
};

// The reader's obstack: chunks carved in order, the newest first.
struct glslpp_obstack {
  struct chunk {
    chunk* prev;
    size_t size;
    size_t used;
  }* top;
};

// The special nodes of #extension, #ifdef and the lexer.
struct glslpp_special_nodes {
  identifier_entry* defined;
  identifier_entry* trueNode;
  identifier_entry* falseNode;
  identifier_entry* vaArgs;
  identifier_entry* extensions[25];
  identifier_entry* unsupported[3];
  identifier_entry* behaviours[4];  // enable, warn, require, disable
  identifier_entry* all;
  identifier_entry* words[6];  // optimize(on/off), debug(on/off), core, compatibility
};

struct glslpp_reader {
  // 1. Input.
  glslpp_buffer* buffer;
  glslpp_buffer* overlaidBuffer;
  struct {
    uint8_t inDirective;
    uint8_t directiveWantsPadding;
    uint8_t skipping;
    uint8_t angledHeaders;
    uint8_t inExpression;
    uint8_t saveComments;
    uint8_t vaArgsOk;
    uint8_t poisonedOk;
    uint8_t preventExpansion;
    uint8_t parsingArgs;
    uint8_t discardingOutput;
    uint32_t skipEval;
    uint8_t inDeferredPragma;
    uint8_t pragmaAllowExpansion;
  } state;
  // 2. Line maps.
  glslpp_line_maps* lineTable;
  uint32_t directiveLine;
  // 3. Scratch storage.
  glslpp_scratch* aligned;
  glslpp_scratch* unaligned;
  glslpp_scratch* freeScratch;
  // 4. Macro contexts and the current directive.
  glslpp_context baseContext;
  glslpp_context* context;
  const glslpp_directive* directive;
  glslpp_token directiveResult;
  const char* noSearchPath;
  // 5. Sources.
  glslpp_source* allSources;
  glslpp_source* mainSource;
  uint8_t miValid;
  identifier_entry* miCmacro;
  identifier_entry* miIndCmacro;  // the #if !defined X candidate
  // 6. Tokens.
  glslpp_token* curToken;
  glslpp_token_run baseRun;
  glslpp_token_run* curRun;
  uint32_t lookaheads;
  uint32_t keepTokens;
  uint8_t* macroBuffer;
  uint32_t macroBufferLength;
  // 7. Static tokens.
  glslpp_token avoidPaste;
  glslpp_token eof;
  // 8. Buffer records.
  glslpp_obstack bufferObstack;
  // 9. Pragmas.
  glslpp_pragma* pragmas;
  // 10. Callbacks.
  glslpp_callbacks cb;
  // 11. Identifiers and the expression evaluator's stack.
  identifier_table* hashTable;
  glslpp_op* opStack;
  glslpp_op* opLimit;
  // 12. Options.
  glslpp_options opts;
  // 13. Special nodes.
  glslpp_special_nodes special;
  // 14. Whether the reader made its identifier table.
  uint8_t ownsHashTable;
  glslpp_obstack nodeObstack;
  // 15. __COUNTER__ and the character-set converters.
  uint32_t counter;
  glslpp_charset_converter narrowCset, char16Cset, char32Cset, wideCset;
  // 16. Kept comments.
  glslpp_comment* comments;
  uint32_t commentCount;
  uint32_t commentCapacity;
  // 17. #version position state; versionLate tells the directive being
  // handled that a token or directive came before it.
  int32_t versionTokenSeen;
  int32_t versionCount;
  int32_t versionLate;
  // 18. The declared version number.
  uint32_t versionNumber;
  // 19. Errors.
  uint32_t errorCount;
  // 20. Macro expansion: the invocation location and its request, the
  // nesting of argument pre-expansion and whether it went too deep.
  uint32_t invocationLocation;
  uint8_t setInvocationLocation;
  uint8_t expansionRefused;
  uint32_t argumentDepth;
  // Heap blocks of the expansion in use, freed with the reader whatever
  // way the compile ends.
  void** liveBlocks;
  uint32_t liveCount;
  uint32_t liveCapacity;
};

// Diagnostic levels.
enum glslpp_level : int {
  kPpWarning = 0,
  kPpWarningSyshdr = 1,
  kPpPedwarn = 2,
  kPpError = 3,
  kPpIce = 4,
};

// ---- Reader.
glslpp_reader* glslpp_create_reader(int dialect, identifier_table* table, glslpp_line_maps* maps);
void glslpp_destroy_reader(glslpp_reader* reader);
glslpp_options* glslpp_get_options(glslpp_reader* reader);
glslpp_callbacks* glslpp_get_callbacks(glslpp_reader* reader);
uint32_t glslpp_error_count(glslpp_reader* reader);
void glslpp_post_options(glslpp_reader* reader);
const char* glslpp_read_main_source(glslpp_reader* reader, const char* name, const char* text);
void glslpp_install_builtin_macros(glslpp_reader* reader);
void glslpp_define_builtin_macros(glslpp_reader* reader, int hosted);
void glslpp_define_profile_macros(glslpp_reader* reader);
struct cl_optimization;
// Keeps __OPTIMIZE__ and __FAST_MATH__ in step with the optimize pragma.
void glslpp_update_optimize_macros(glslpp_reader* reader, const cl_optimization* previous,
                                   const cl_optimization* current);
void glslpp_define(glslpp_reader* reader, const char* text);
void glslpp_define_builtin(glslpp_reader* reader, const char* text);
void glslpp_undef(glslpp_reader* reader, const char* name);
void glslpp_run_directive(glslpp_reader* reader, int index, const char* text, size_t length);
glslpp_buffer* glslpp_push_buffer(glslpp_reader* reader, const uint8_t* text, size_t length,
                                  int fromStage3);
void glslpp_pop_buffer(glslpp_reader* reader);
void glslpp_do_file_change(glslpp_reader* reader, int reason, const char* file, uint32_t line,
                           int systemHeaderKind);
void glslpp_read_file_for_include(glslpp_reader* reader, int reason, const char* file);
uint32_t glslpp_finish(glslpp_reader* reader);
void glslpp_finish_main_file(glslpp_reader* reader);
// Diagnostics on the standard error stream; false when not printed.
bool glslpp_begin_message(glslpp_reader* reader, int level, uint32_t location, uint32_t column);
void glslpp_report_error_at(glslpp_reader* reader, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void glslpp_report_error_at_line(glslpp_reader* reader, int level, uint32_t location,
                                 uint32_t column, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void glslpp_report_errno(glslpp_reader* reader, int level, const char* text);
// The reader's obstack and scratch areas.
void* glslpp_obstack_alloc(glslpp_obstack* obstack, size_t size);
void glslpp_obstack_free_all(glslpp_obstack* obstack);
uint8_t* glslpp_aligned_alloc(glslpp_reader* reader, size_t size);
// Scratch blocks of their own: a block with room for at least size bytes
// (from the free list when one fits), its release to the free list, and its
// replacement by one with room for size more bytes beside the used part.
glslpp_scratch* glslpp_get_buff(glslpp_reader* reader, size_t size);
void glslpp_release_buff(glslpp_reader* reader, glslpp_scratch* chain);
glslpp_scratch* glslpp_extend_buffer(glslpp_reader* reader, glslpp_scratch* block, size_t size);
uint8_t* glslpp_unaligned_alloc(glslpp_reader* reader, size_t size);

// ---- Identifiers of the reader.
identifier_entry* glslpp_lookup(glslpp_reader* reader, const char* name, size_t length);
void glslpp_init_identifiers(glslpp_reader* reader, identifier_table* table);
void glslpp_clear_identifier_flags(glslpp_reader* reader);
void glslpp_walk_identifiers(glslpp_reader* reader,
                             int (*callback)(glslpp_reader*, identifier_entry*, void*), void* data);
void glslpp_destroy_identifiers(glslpp_reader* reader);

// ---- Lexer.
const glslpp_token* glslpp_lex_token(glslpp_reader* reader);
glslpp_token* glslpp_lex_direct(glslpp_reader* reader);
void glslpp_clean_line(glslpp_reader* reader);
bool glslpp_get_fresh_line(glslpp_reader* reader);
void glslpp_process_line_notes(glslpp_reader* reader, bool inComment);
bool glslpp_skip_block_comment(glslpp_reader* reader);
uint32_t glslpp_token_length(const glslpp_token* token);
uint8_t* glslpp_spell_token(glslpp_reader* reader, const glslpp_token* token, uint8_t* buffer,
                            bool raw);
char* glslpp_token_as_text(glslpp_reader* reader, const glslpp_token* token);
const char* glslpp_token_kind_name(int kind);
bool glslpp_equiv_tokens(const glslpp_token* a, const glslpp_token* b);
// The rest of the directive line as text, after "#name " (compiler_xalloc memory).
char* glslpp_line_to_string(glslpp_reader* reader, const char* directiveName);
glslpp_token* glslpp_temp_token(glslpp_reader* reader);
glslpp_token_run* glslpp_next_token_run(glslpp_token_run* run);
// Steps the lexer back over count tokens it handed out.
void glslpp_backup_tokens(glslpp_reader* reader, uint32_t count);

// ---- Directives.
bool glslpp_handle_directive(glslpp_reader* reader, int indented);
void glslpp_do_linemarker(glslpp_reader* reader);
void glslpp_end_directive(glslpp_reader* reader, int skipLine);
void glslpp_check_eol(glslpp_reader* reader);
void glslpp_push_conditional(glslpp_reader* reader, int skip, int type,
                             identifier_entry* controllingMacro);
identifier_entry* glslpp_lex_macro_node(glslpp_reader* reader, bool isDefUndef);
void glslpp_register_pragma(glslpp_reader* reader, const char* space, const char* name,
                            uint32_t ident, bool allowExpansion, bool allowNameExpansion);
// False when the operator is malformed (the name is then delivered as it is).
bool glslpp_do_pragma_operator(glslpp_reader* reader);
void glslpp_clear_pending(glslpp_reader* reader);
// The extension behaviour word an #extension name sets, or -1 when the name
// is not supported.
int32_t glslpp_extension_word(const char* name);

// ---- Macro definitions.
// Makes the node a macro from the rest of the directive line; false on an error.
bool glslpp_create_definition(glslpp_reader* reader, identifier_entry* node);
void glslpp_free_definition(identifier_entry* node);
void glslpp_warn_if_unused_macro(glslpp_reader* reader, identifier_entry* node);
// The definition spelled into the macro work buffer; null for a node that is
// not a macro of the shader.
const char* cpp_macro_definition(glslpp_reader* reader, identifier_entry* node);

// ---- Macro expansion.
const glslpp_token* glslpp_get_token(glslpp_reader* reader);
const glslpp_token* glslpp_get_token_with_location(glslpp_reader* reader, uint32_t* location);
void glslpp_push_back_token(glslpp_reader* reader, uint32_t count);
// Delivers count token records next (not copied: they must outlive the context).
void glslpp_push_token_context(glslpp_reader* reader, identifier_entry* macro,
                               const glslpp_token* tokens, uint32_t count);
void glslpp_pop_context(glslpp_reader* reader);
const char* glslpp_builtin_macro_text(glslpp_reader* reader, identifier_entry* node);
bool glslpp_in_system_macro(glslpp_reader* reader);
uint8_t* glslpp_quote_string(uint8_t* dest, const uint8_t* text, size_t length);
void glslpp_scan_without_output(glslpp_reader* reader);
// Frees what the expansion still holds: contexts, blocks, the operator stack.
void glslpp_release_expansion(glslpp_reader* reader);

// ---- Numbers and #if expressions.
inline constexpr uint32_t kNumInvalid = 0x0000, kNumInteger = 0x0001, kNumFloating = 0x0002,
                          kNumCategory = 0x000F;
inline constexpr uint32_t kNumSmall = 0x0010, kNumMedium = 0x0020, kNumLarge = 0x0040,
                          kNumWidth = 0x00F0;
inline constexpr uint32_t kNumDecimal = 0x0100, kNumHex = 0x0200, kNumOctal = 0x0400,
                          kNumBinary = 0x0800, kNumRadix = 0x0F00;
inline constexpr uint32_t kNumUnsigned = 0x1000, kNumImaginary = 0x2000, kNumDfloat = 0x4000;
inline constexpr uint32_t kNumW = 0x10000, kNumQ = 0x20000, kNumFract = 0x100000,
                          kNumAccum = 0x200000;
bool glslpp_parse_expr(glslpp_reader* reader, bool isIf);
uint32_t glslpp_classify_number(glslpp_reader* reader, const glslpp_token* token);
uint32_t glslpp_interpret_float_suffix(const uint8_t* text, size_t length);
glslpp_num glslpp_interpret_integer(glslpp_reader* reader, const glslpp_token* token,
                                    uint32_t type);
glslpp_num glslpp_sign_extend_number(glslpp_num number, size_t precision);
glslpp_op* glslpp_expand_op_stack(glslpp_reader* reader);
// The arithmetic of the evaluator at a precision (exposed for its tests):
// op is a token kind, or 28 unary plus and 29 unary minus.
glslpp_num glslpp_num_unary(glslpp_reader* reader, glslpp_num number, int op);
glslpp_num glslpp_num_binary(glslpp_reader* reader, glslpp_num lhs, glslpp_num rhs, int op);

// ---- Character sets.
const char* glslpp_default_charset();
void glslpp_init_charsets(glslpp_reader* reader);
void glslpp_destroy_charsets(glslpp_reader* reader);
// Converts the bodies of count literals of one kind into one NUL-terminated
// string (compiler_xalloc memory the caller frees); false on a failure.
bool glslpp_interpret_string(glslpp_reader* reader, const glslpp_string* texts, size_t count,
                             glslpp_string* out, int kind);
bool glslpp_interpret_string_notranslate(glslpp_reader* reader, const glslpp_string* texts,
                                         size_t count, glslpp_string* out, int kind);
// A string literal's text without its quotes, escapes resolved but not
// translated, on the collected heap (line maps keep it); null on a failure.
char* glslpp_interpret_string_untranslated(glslpp_reader* reader, const glslpp_token* token);
uint32_t glslpp_interpret_char_constant(glslpp_reader* reader, const glslpp_token* token,
                                        uint32_t* charsSeen, int* unsignedp);
uint8_t glslpp_convert_char_to_target(glslpp_reader* reader, uint32_t c);
identifier_entry* glslpp_interpret_identifier(glslpp_reader* reader, const uint8_t* spelling,
                                              size_t length);
// A whole file from its charset to UTF-8 (compiler_xalloc memory); not used
// by a compile.
uint8_t* glslpp_convert_input(glslpp_reader* reader, const char* inputCharset,
                              const uint8_t* buffer, size_t length, size_t* outLength);
// Opens the converter from one charset to another (the table, or the identity).
glslpp_charset_converter glslpp_open_converter(glslpp_reader* reader, const char* to,
                                               const char* from);
