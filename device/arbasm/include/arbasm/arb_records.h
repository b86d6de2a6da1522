// The records of one assembly and the services the grammars build on: the
// assembler and its parse control, the typed arenas, the symbol table, the
// vertex and fragment bindings, the constant-binding record, the program
// record, and the instructions with their operands and checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arbasm/arb_assembler.h"

struct ArbScanner;
struct ArbSymbol;
struct ArbInstruction;
struct ArbSrcOperand;

inline constexpr uint32_t kArbKindVertex = 0xFFFE;
inline constexpr uint32_t kArbKindFragment = 0xFFFF;

// Error codes (the message table's indexes).
enum ArbErrorCode : int32_t {
  kArbNoError = -1,
  kArbErrSyntax = 0,
  kArbErrDuplicate = 1,
  kArbErrKeywordConflict = 2,
  kArbErrUndefined = 3,
  kArbErrIndexRange = 4,
  kArbErrRangeOrder = 5,
  kArbErrArrayNotInitialized = 6,
  kArbErrArrayTooSmall = 7,
  kArbErrAttributeMix = 8,
  kArbErrRegisterType = 9,
  kArbErrSwizzle = 10,
  kArbErrWriteMask = 11,
  kArbErrScalarSuffix = 12,
  kArbErrUnused13 = 13,
  kArbErrTooManyConstants = 14,
  kArbErrTooManyTemporaries = 15,
  kArbErrPoolFull = 16,
  kArbErrKindConflict = 17,
  kArbErrNotMultipleOf4 = 18,
  kArbErrTooManyAddresses = 19,
  kArbErrUnsupported = 20,
};

// Limits checked after register assignment.
inline constexpr uint32_t kArbMaxConstantRegisters = 320;
inline constexpr uint32_t kArbMaxTemporaries = 32;
inline constexpr uint32_t kArbMaxAddressRegisters = 1;
// The identifier text kept for the syntax-error message, its NUL included.
inline constexpr uint32_t kArbIdentifierTextBytes = 256;
// The smallest work buffer the report formats into.
inline constexpr uint32_t kArbReportBufferBytes = 256;

// ---- arenas ------------------------------------------------------------------

enum ArbArenaClass : uint32_t {
  kArbArenaBytes = 0,
  kArbArenaChainElements = 1,
  kArbArenaParamElements = 2,
  kArbArenaSymbols = 3,
  kArbArenaSrcOperands = 4,
  kArbArenaDstOperands = 5,
  kArbArenaInstructions = 6,
  kArbArenaConstants = 7,
  kArbArenaLiterals = 8,
  kArbArenaStateBindings = 9,
  kArbArenaBindings = 10,
  kArbArenaRelative = 11,
  kArbArenaWords = 12,
  kArbArenaAttributes = 13,
  kArbArenaElementTables = 14,
  kArbArenaTokens = 15,
  kArbArenaTexKill = 16,
  kArbArenaSamplers = 17,
  kArbArenaTexCoordMasks = 18,
  kArbArenaClassCount = 19,
};
inline constexpr uint32_t kArbArenaVariable = 1, kArbArenaSingle = 2, kArbArenaContiguous = 4;

struct ArbArenaBlock {
  ArbArenaBlock* next;  // the older block
  uint32_t capacity;    // elements
  uint32_t used;        // elements
  // The elements follow, 16-byte aligned.
};
struct ArbArena {
  uint32_t flags;
  uint32_t exponent;     // of the newest block
  uint32_t elementSize;  // bytes
  uint32_t blockCount;
  ArbArenaBlock* newest;
};
struct ArbArenaDirectory {
  ArbArena classes[kArbArenaClassCount];
};

// ---- bindings and constants --------------------------------------------------

// The binding key's level codes.
namespace arbkey {
inline constexpr uint32_t kLiteral = 0, kProgram = 1, kState = 2, kFragment = 3, kResult = 5;
inline constexpr uint32_t kEnv = 5, kLocal = 6;
inline constexpr uint32_t kMaterial = 7, kLight = 8, kLightModel = 9, kLightProd = 10, kTexEnv = 11,
                          kFog = 12, kDepth = 13, kMatrix = 14, kTexGen = 15, kClip = 16,
                          kPoint = 17;
inline constexpr uint32_t kFront = 8, kBack = 9;
inline constexpr uint32_t kAmbient = 3, kDiffuse = 4, kSpecular = 5, kEmission = 6,
                          kShininess = 7;
inline constexpr uint32_t kPosition = 10, kAttenuation = 11, kSpot = 12, kHalf = 13;
inline constexpr uint32_t kDirection = 8, kSceneColor = 9;
inline constexpr uint32_t kColor = 14, kParams = 15, kRange = 16;
inline constexpr uint32_t kModelview = 17, kProjection = 18, kMvp = 19, kTexture = 20,
                          kPalette = 21, kProgramMatrix = 22;
inline constexpr uint32_t kPlain = 10, kInverse = 11, kTranspose = 12, kInvTrans = 13, kRow = 1;
inline constexpr uint32_t kEye = 23, kObject = 24, kS = 14, kT = 15, kR = 16, kQ = 17;
inline constexpr uint32_t kPlane = 25, kSize = 26;
inline constexpr uint32_t kFragColor = 1, kFragTexcoord = 2, kFragFogcoord = 3, kFragPosition = 4;
inline constexpr uint32_t kPrimary = 1, kSecondary = 2;
inline constexpr uint32_t kResultColor = 1, kResultDepth = 13;
// Level value forms.
inline constexpr uint32_t kSingle = 1, kRangeForm = 2;
}  // namespace arbkey

// The parameter record handed to the program object.
struct ArbConstantRecord {
  uint16_t reg;
  uint16_t count;
  uint32_t key;  // L1 bits 0-3, L2 4-11, L3 12-19, L4 20-27, L5 28-31
  uint32_t values[4];  // level values of L2 to L5
};
static_assert(sizeof(ArbConstantRecord) == kArbParameterRecordBytes);
static_assert(offsetof(ArbConstantRecord, reg) == 0 && offsetof(ArbConstantRecord, count) == 2 &&
              offsetof(ArbConstantRecord, key) == 4 && offsetof(ArbConstantRecord, values) == 8);

// Vertex programs: one register binding.
struct ArbBinding {
  uint32_t kind;   // 2 attribute, 4 parameter, 8 temporary, 16 output, 64 address
  uint32_t index;
  uint32_t count;  // elements in bits 0-29; bit 31 bracketed, bit 30 relatively addressed
  uint32_t* elements;
};
static_assert(sizeof(ArbBinding) == 24);
inline constexpr uint32_t kArbBindingBracketed = 0x80000000u, kArbBindingRelative = 0x40000000u;
inline constexpr uint32_t kArbBindingCountMask = 0x3FFFFFFFu;

// Vertex programs: a state binding, or a literal (key 0) with its four values.
struct ArbStateBinding {
  uint32_t key;
  union {
    struct {
      uint16_t indexLevel;  // 0 none, 1-4 = L2-L5
      uint16_t rangeLevel;
      int32_t index;
      int32_t lower;
      int32_t upper;
    } state;
    float literal[4];
  };
  ArbStateBinding* next;
};
static_assert(sizeof(ArbStateBinding) == 32);

// Fragment programs: one level of a binding chain, outermost first.
struct ArbBindingElement {
  uint32_t code;
  uint32_t value;  // bytes: form, index, lower, upper
  ArbBindingElement* next;
};
static_assert(sizeof(ArbBindingElement) == 16);

// One element of a parameter, attribute or output symbol.
struct ArbParamElement {
  int32_t reg;
  uint32_t registerCount;
  uint32_t form;  // 0 literal, 1 binding
  union {
    float literal[4];
    ArbBindingElement* chain;
  };
  ArbSymbol* owner;
  ArbParamElement* next;
};
static_assert(sizeof(ArbParamElement) == 48);

// ---- symbols -------------------------------------------------------------------

enum ArbSymbolKind : uint32_t {
  kArbSymOption = 1,
  kArbSymAttribute = 2,
  kArbSymParameter = 4,
  kArbSymTemporary = 8,
  kArbSymOutput = 16,
  kArbSymAlias = 32,
  kArbSymAddress = 64,
  kArbSymSampler = 128,
};

struct ArbSymbol {
  const char* name;
  uint32_t kind;
  uint32_t reg;
  int32_t regType;
  uint32_t elementCount;
  ArbParamElement* elements;
  ArbBinding* binding;
  ArbSymbol* alias;
  uint32_t* elementTable;  // pairs: assigned register, use count
  uint32_t attributeSlot;
  uint32_t flags;  // bit 0: a temporary read after the colour output was written
  ArbSymbol* prev;
  ArbSymbol* next;
};
static_assert(sizeof(ArbSymbol) == 80);

struct ArbHashSlot {
  const char* name;  // null: empty
  ArbSymbol* symbol;
};
struct ArbSymbolTable {
  ArbSymbol* first;
  ArbSymbol* last;
  ArbHashSlot* slots;  // slotCount + 1 (the sentinel)
  uint32_t slotCount;
  uint32_t mask;
  uint32_t log2;
  uint32_t capacity;
  uint32_t entries;
};
inline constexpr uint32_t kArbHashInitialSlots = 2048;

// Selectors of arb_symbol_get / arb_symbol_set.
enum ArbSymbolField : uint32_t {
  kArbSymKind = 1,
  kArbSymRegType = 2,
  kArbSymReg = 3,
  kArbSymElements = 4,
  kArbSymElementCount = 5,
  kArbSymAliasTarget = 6,
  kArbSymBinding = 7,
  kArbSymUseElement = 8,
};

// ---- instructions --------------------------------------------------------------

enum ArbOpcode : uint32_t {
  kArbOpMov = 1, kArbOpAdd = 2, kArbOpSub = 3, kArbOpMad = 4, kArbOpMul = 5, kArbOpRcp = 6,
  kArbOpRsq = 7, kArbOpDp3 = 8, kArbOpDp4 = 9, kArbOpMin = 10, kArbOpMax = 11, kArbOpSge = 13,
  kArbOpEx2 = 14, kArbOpLg2 = 15, kArbOpDst = 17, kArbOpLrp = 18, kArbOpFrc = 19,
  kArbOpPow = 32, kArbOpXpd = 33, kArbOpAbs = 35, kArbOpScs = 37, kArbOpIf = 40,
  kArbOpElse = 42, kArbOpEndif = 43, kArbOpKil = 65, kArbOpTex = 66, kArbOpExp = 78,
  kArbOpLog = 79, kArbOpCmp = 88, kArbOpArl = 101, kArbOpDph = 102, kArbOpFlr = 103,
  kArbOpSwz = 104, kArbOpSin = 105, kArbOpCos = 106, kArbOpSlt = 107, kArbOpShadowTex = 108,
  kArbOpLit = 109, kArbOpSne = 116, kArbOpSgt = 117, kArbOpEnd = 0xFFFF,
};
// The opcodes the instruction records may carry, and their count.
inline constexpr uint32_t kArbOpcodes[] = {
    kArbOpMov, kArbOpAdd, kArbOpSub, kArbOpMad, kArbOpMul, kArbOpRcp, kArbOpRsq, kArbOpDp3,
    kArbOpDp4, kArbOpMin, kArbOpMax, kArbOpSge, kArbOpEx2, kArbOpLg2, kArbOpDst, kArbOpLrp,
    kArbOpFrc, kArbOpPow, kArbOpXpd, kArbOpAbs, kArbOpScs, kArbOpIf, kArbOpElse, kArbOpEndif,
    kArbOpKil, kArbOpTex, kArbOpExp, kArbOpLog, kArbOpCmp, kArbOpArl, kArbOpDph, kArbOpFlr,
    kArbOpSwz, kArbOpSin, kArbOpCos, kArbOpSlt, kArbOpShadowTex, kArbOpLit, kArbOpSne,
    kArbOpSgt, kArbOpEnd};
bool arb_opcode_known(uint32_t opcode);

struct ArbRelativeAddress {
  ArbSrcOperand* address;  // null: a plain constant index
  int32_t offset;
};
static_assert(sizeof(ArbRelativeAddress) == 16);

struct ArbSrcOperand {
  ArbSymbol* symbol;
  int32_t element;
  uint8_t swizzle[4];  // 0 x, 1 y, 2 z, 3 w; SWZ: selector + 16 x negate, 4 = 0, 5 = 1
  uint32_t negate;
  uint32_t component;
  ArbRelativeAddress* relative;
};
static_assert(sizeof(ArbSrcOperand) == 32);

struct ArbDstOperand {
  ArbSymbol* symbol;
  int32_t element;
  uint32_t writeMask;
};
static_assert(sizeof(ArbDstOperand) == 16);

struct ArbInstruction {
  uint32_t kind;
  uint32_t opcode;
  uint32_t resultModifier;  // 1 saturate
  uint32_t controls;        // 1 projective, 2 bias
  ArbDstOperand* dst;
  uint32_t sourceCount;
  ArbSrcOperand* sources[4];
  ArbSrcOperand* predicate;
  uint8_t textureUnit;
  uint8_t textureTarget;
  uint32_t samplerType;
  uint32_t coordinateMask;
  uint32_t ccFlag;
  uint32_t addressMarker;
  ArbInstruction* prev;
  ArbInstruction* next;
};
static_assert(sizeof(ArbInstruction) == 112);

enum ArbInstructionField : uint32_t {
  kArbInsOpcode = 1,
  kArbInsModifier = 2,
  kArbInsControls = 3,
  kArbInsTexUnit = 4,
  kArbInsTexTarget = 5,
  kArbInsSourceCount = 8,
  kArbInsSource0 = 9,  // to 12
  kArbInsAddressMarker = 13,
  kArbInsDst = 19,
  kArbInsPredicate = 20,
  kArbInsCcFlag = 22,
};
enum ArbOperandField : uint32_t {
  kArbRelAddress = 6,
  kArbRelOffset = 7,
  kArbSrcSwizzle = 14,
  kArbSrcNegate = 15,
  kArbSrcComponent = 16,
  kArbSrcRelative = 17,
  kArbSrcSymbol = 18,
  kArbDstWriteMask = 21,
};

struct ArbInstructionList {
  ArbInstruction* first;
  ArbInstruction* last;
  uint32_t texKillCount;  // entries of the texture and kill list (contiguous arena)
  uint32_t tokenCount;    // tokens of the token array (contiguous arena)
};

// ---- the assembly ----------------------------------------------------------------

struct ArbParserState {
  uint32_t declarationMode;  // 1 TEMP list, 2 ADDRESS list
  uint32_t vertexTempCounter;
  uint32_t vertexAddressCounter;
  ArbStateBinding* firstState;
  ArbStateBinding* currentState;
  uint32_t stateCount;
  uint32_t attributeSlots[32];  // 0 none, 1 conventional, 2 generic
  uint32_t identifierLength;
  uint32_t relativeTemps;  // negative-offset temporaries of the current instruction
  int32_t cachedTemps[3];
};

struct ArbAssembler;
using ArbParseEntry = int32_t (*)(ArbAssembler*);
using ArbRestartEntry = void (*)(ArbAssembler*);

struct ArbParseControl {
  ArbParseEntry parse;
  ArbRestartEntry restart;
  char* text;             // the copy, with CR, LF and NUL added
  uint32_t length;        // its length, the three bytes included
  uint32_t readPosition;
  int32_t errorCode;
  char* identifierText;   // kArbIdentifierTextBytes
  int32_t errorLine;
  int32_t errorColumn;
  int32_t errorOffset;    // byte offset of the fault in the text, -1 none
  uint32_t textLength;    // the application's length
  int32_t tokenOffset;    // byte offset of the last token scanned, -1 none
  uint32_t parsing;       // 1 while the parser runs
  ArbParserState parser;
};

// A literal constant register of the token program (a DEF).
struct ArbLiteral {
  uint32_t reg;
  uint32_t values[4];
};

struct ArbProgramRecord {
  uint32_t constantRegisters;
  uint32_t temporaries;
  uint32_t addressRegisters;
  ArbConstantRecord* constants;  // the single block of the constant class
  uint32_t constantCount;
  uint32_t* attributes;          // the single block of the attribute class
  uint32_t attributeCount;
  uint32_t* samplers;            // 16 entries
  uint32_t* texCoordMasks;       // 8 masks
  uint32_t texCoordUsage;
  ArbSymbol* colorOutput[8];
  ArbSymbol* maskedColorWrite[8];
  uint32_t colorMask[8];
  uint32_t colorWritten;
  uint32_t maskedWrite;
  uint32_t fogBits;              // 1 linear, 2 exp, 4 exp2
  uint32_t powFlag;              // a POW (not POW_SAT) was written
  ArbLiteral** literals;         // the single block of the literal class, in register order
  uint32_t literalCount;
};

struct ArbAssembler {
  uint32_t kind;
  ArbSymbolTable* symbols;
  ArbInstructionList* instructions;
  ArbArenaDirectory* arenas;
  ArbParseControl* parse;
  ArbProgramRecord* program;
  uint32_t options;
  ArbScanner* scanner;  // this assembly's scanner state
};
static_assert(sizeof(ArbAssembler) == 64);

// ---- driver ------------------------------------------------------------------------

ArbAssembler* arb_create_assembler(uint32_t kind, const ArbAssemblyRequest* request);
void arb_destroy_assembler(ArbAssembler* a);
int32_t arb_parse(ArbAssembler* a);
int32_t arb_build_program(ArbAssembler* a);
// Selectors 1 to 9; false for another selector.
bool arb_query_count(ArbAssembler* a, uint32_t selector, uintptr_t* value);
void arb_report_result(ArbAssembler* a, ArbAssemblyRequest* request);
// Copies at most max bytes of the text copy from the read position; the count.
uint32_t arb_read_input(ArbAssembler* a, char* dst, uint32_t max);
// Records an error unless one is recorded: at the byte offset given, or (-1)
// at the token last scanned while parsing, or at the text's end after it.
void arb_set_error(ArbAssembler* a, int32_t code, int32_t offset = -1, int32_t line = 0,
                   int32_t column = 0);
// Clears the parser state: TEMP counter 1, address counter 0, no cached temporaries.
void arb_parser_state_init(ArbAssembler* a);
// Keeps the text of the offending token for the syntax-error message (cut to 255 bytes).
void arb_save_identifier(ArbAssembler* a, const char* text, uint32_t length);

// The assembler's allocations (tag "DQ71", through the test hook).
void* arb_os_alloc(uint32_t size);
// A block with its length in a 32-bit word in front; none on failure.
void* arb_sized_alloc(uint32_t size);
void* arb_sized_realloc(void* p, uint32_t size);
void arb_sized_free(void* p);

// ---- arenas, symbols, bindings -----------------------------------------------------

bool arb_init_arenas(ArbAssembler* a);
void arb_free_arenas(ArbAssembler* a);
// count elements of the class, zeroed; none on failure (error 16 for a full
// single-block class or when memory runs out).
void* arb_arena_alloc(ArbAssembler* a, uint32_t cls, uint32_t count = 1);
// The newest block of a class: its elements and their count.
void* arb_arena_contents(ArbAssembler* a, uint32_t cls, uint32_t* count);
// A NUL-terminated copy of length bytes in the byte class.
char* arb_arena_string(ArbAssembler* a, const char* text, uint32_t length);

bool arb_symbol_table_init(ArbAssembler* a);
void arb_symbol_table_free(ArbAssembler* a);
// The slot of a name's hash (log2 of the slot count given).
uint32_t arb_name_hash(const char* name, uint32_t log2);
// "" on success, "no room" when the table cannot grow.
const char* arb_hash_insert(ArbSymbolTable* t, const char* name, ArbSymbol* symbol);
ArbSymbol* arb_symbol_create(ArbAssembler* a, const char* name);
ArbSymbol* arb_symbol_lookup(ArbAssembler* a, const char* name);
ArbSymbol* arb_symbol_get_or_create(ArbAssembler* a, const char* name);
// Follows aliases to their end.
ArbSymbol* arb_symbol_resolve(ArbSymbol* s);
uintptr_t arb_symbol_get(ArbSymbol* s, uint32_t selector);
bool arb_symbol_set(ArbAssembler* a, ArbSymbol* s, uint32_t selector, uintptr_t value);
bool arb_symbol_set_elements(ArbAssembler* a, ArbSymbol* s, ArbParamElement* list);

ArbBinding* arb_binding_new(ArbAssembler* a, uint32_t kind, uint32_t index, uint32_t count);
bool arb_binding_alloc_elements(ArbAssembler* a, ArbBinding* b);
uint32_t arb_binding_element_count(const ArbBinding* b);
bool arb_binding_is_relative(const ArbBinding* b);
// Whether element n is read (every element of a relatively addressed binding is).
bool arb_binding_element_used(const ArbBinding* b, uint32_t n);
void arb_binding_mark_element(ArbBinding* b, uint32_t n);
// The anonymous name: eight upper-case hex digits and the kind's letter.
char* arb_binding_name(ArbAssembler* a, uint32_t index, uint32_t kind);

ArbStateBinding* arb_state_binding_new(ArbAssembler* a);
int32_t arb_state_binding_position(ArbAssembler* a, const ArbStateBinding* s);
ArbStateBinding* arb_state_binding_at(ArbAssembler* a, uint32_t position);

ArbBindingElement* arb_chain_element(ArbAssembler* a, uint32_t code, ArbBindingElement* next);
void arb_element_value_set(uint32_t* value, uint32_t part, uint32_t byte);
bool arb_pack_binding_key(ArbAssembler* a, const ArbBindingElement* chain, ArbConstantRecord* out);
ArbConstantRecord* arb_constant_record_new(ArbAssembler* a);
bool arb_expand_range_binding(ArbAssembler* a, ArbParamElement* first, ArbBindingElement* chain);
// One more attribute declaration word (the class holds 16: error 16 past them).
uint32_t* arb_attribute_word_new(ArbAssembler* a);

void arb_register_color_output(ArbAssembler* a, const ArbBindingElement* chain, ArbSymbol* s);
ArbSymbol* arb_registered_color_output(ArbAssembler* a, uint32_t n);
ArbSymbol* arb_output_symbol_for_color(ArbAssembler* a, ArbBindingElement* chain);
void arb_note_full_color_write(ArbAssembler* a, ArbSymbol* s);
void arb_note_partial_color_write(ArbAssembler* a, ArbSymbol* s, uint32_t mask);

// ---- instructions ------------------------------------------------------------------

ArbInstruction* arb_instruction_append(ArbAssembler* a, uint32_t opcode);
ArbInstruction* arb_instruction_insert_before(ArbAssembler* a, uint32_t kind, uint32_t opcode,
                                              ArbInstruction* at);
ArbInstruction* arb_instruction_insert_after(ArbAssembler* a, uint32_t kind, uint32_t opcode,
                                             ArbInstruction* at);
bool arb_instruction_set(ArbInstruction* i, uint32_t selector, uintptr_t value);
uintptr_t arb_instruction_get(const ArbInstruction* i, uint32_t selector);
ArbSrcOperand* arb_src_operand_new(ArbAssembler* a, ArbSymbol* s, int32_t element);
ArbDstOperand* arb_dst_operand_new(ArbAssembler* a, ArbSymbol* s, int32_t element);
ArbRelativeAddress* arb_relative_new(ArbAssembler* a, ArbSrcOperand* address, int32_t offset);
bool arb_src_operand_set(ArbSrcOperand* s, uint32_t selector, uintptr_t value);
uintptr_t arb_src_operand_get(const ArbSrcOperand* s, uint32_t selector);
bool arb_dst_operand_set(ArbDstOperand* d, uint32_t selector, uintptr_t value);
bool arb_relative_set(ArbRelativeAddress* r, uint32_t selector, uintptr_t value);
uintptr_t arb_relative_get(const ArbRelativeAddress* r, uint32_t selector);

bool arb_parse_write_mask(const char* text, uint32_t* mask);
bool arb_parse_swizzle(const char* text, uint8_t selectors[4]);
bool arb_parse_scalar_suffix(const char* text, uint8_t* selector);

// Starts a new instruction of the text: no negative-offset temporary used yet.
void arb_begin_instruction(ArbAssembler* a);
ArbSrcOperand* arb_prepare_relative_source(ArbAssembler* a, ArbSrcOperand* source);
// ARL: the MOV into the address temporary and the address load; the error
// code (9, 11 or 20) on failure, with the operand's offset.
int32_t arb_build_address_load(ArbAssembler* a, ArbSymbol* dst, const char* mask,
                               ArbSrcOperand* source, int32_t offset);
bool arb_append_cc_vertex(ArbAssembler* a, ArbInstruction* i);
bool arb_append_cc_fragment(ArbAssembler* a, ArbInstruction* i);

// ---- the grammars, register assignment and token emission ----------------------------

int32_t vp_parse(ArbAssembler* a);
// The vertex OPTION statement: position invariance or an accepted option;
// false with error 20 for any other name.
bool arb_vertex_option(ArbAssembler* a, const char* name);
// The fragment OPTION statement's effect (fog bits); false with error 20 for
// a second fog option.
bool arb_fragment_option(ArbAssembler* a, const char* name);
// Whether result.color[n] may be written: an option symbol "ARB_draw_buffers"
// or "ATI_draw_buffers" exists.
bool arb_draw_buffers_enabled(ArbAssembler* a);
// The fog computation and blend for colour output n, whose value `color` holds.
bool arb_expand_fog(ArbAssembler* a, ArbSymbol* color, uint32_t n);
// The end of a fragment program: the colour outputs written once, last, and END.
bool arb_finish_fragment_program(ArbAssembler* a);
// One more literal register (a DEF) with these four values.
ArbLiteral* arb_literal_new(ArbAssembler* a, uint32_t reg, const uint32_t values[4]);
// The fragment rewrites after the limits are checked; false with the error set.
bool arb_fragment_build_rewrites(ArbAssembler* a);
// A temporary register free at instruction i (not in `taken`), -1 when none.
int32_t arb_free_temporary(ArbAssembler* a, ArbInstruction* i, uint32_t taken);
// The rewrites made per instruction before its tokens are written.
bool arb_rewrite_instruction(ArbAssembler* a, ArbInstruction* i);
// The register a source reads and the register a destination writes.
int32_t arb_src_register(const ArbAssembler* a, const ArbSrcOperand* s);
int32_t arb_dst_register(const ArbAssembler* a, const ArbDstOperand* d);
int32_t fp_parse(ArbAssembler* a);
int32_t arb_assign_registers(ArbAssembler* a);
// 0 and the token array (in the token arena) with its length in bytes.
int32_t arb_emit_tokens(ArbAssembler* a, uint32_t** tokens, uint32_t* bytes);
