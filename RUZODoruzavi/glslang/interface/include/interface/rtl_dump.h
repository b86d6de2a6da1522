// The compiled unit blob: what a compile hands to the link. One block of
// little-endian uint32 words: a 36-byte header, the symbol offset table, the
// symbol records, the function dumps and the string block. Every name is a
// byte offset into the string block. The blob is read back by the link, so
// every reader here checks sizes and offsets against the blob's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Records sit at any byte offset (a bitmap has any length), so every record
// of the blob has alignment 1.
#pragma pack(push, 1)

// ---- Header (offsets from the start of the blob).
struct rtl_unit_dump {
  uint32_t shaderKind;           // 0 vertex, 3 geometry, 4 fragment
  uint32_t stringBlockOffset;    // function block offset + the function dumps' size
  uint32_t stringBlockLength;    // bytes
  uint32_t symbolTableOffset;    // always 36
  uint32_t symbolCount;          // N
  uint32_t symbolBlockOffset;    // 36 + 4N
  uint32_t symbolBlockLength;    // bytes
  uint32_t functionBlockOffset;  // symbol block offset + its length
  uint32_t functionCount;        // F
  // N uint32 follow: offset of symbol record i from the start of the symbol block.
};
static_assert(sizeof(rtl_unit_dump) == 36);
static_assert(offsetof(rtl_unit_dump, stringBlockOffset) == 4);
static_assert(offsetof(rtl_unit_dump, stringBlockLength) == 8);
static_assert(offsetof(rtl_unit_dump, symbolTableOffset) == 12);
static_assert(offsetof(rtl_unit_dump, symbolCount) == 16);
static_assert(offsetof(rtl_unit_dump, symbolBlockOffset) == 20);
static_assert(offsetof(rtl_unit_dump, symbolBlockLength) == 24);
static_assert(offsetof(rtl_unit_dump, functionBlockOffset) == 28);
static_assert(offsetof(rtl_unit_dump, functionCount) == 32);
inline constexpr uint32_t kRtlSymbolTableOffset = 36;

// ---- Type record: 28 bytes, then the element bitmap, then the member records
// of a structure or block (each a type record of the same form).
struct rtl_type_record {
  uint32_t name;  // 0-15 string offset of the name
  uint32_t
      sizeAndMember;     // 0-16 byte size (all ones: not set), 17-29 member offset in its structure
  uint32_t arrayAndUse;  // 0-12 count, 14-17 use state, 18-19 layout, 20 row-major,
                         // 21-22 interpolation, 23 explicit location
  uint32_t locationAndType;  // 0-15 location or binding, 16-17 flags, 18-25 data type code
  uint32_t basicAndBitmap;   // 0-7 basic type, 8-17 bitmap bytes, 18-31 distance to the next member
  uint32_t members;          // 0-13 first member offset, 14-15 vector dimension, 16 set at link
  int32_t offsetInSymbol;    // a member's byte offset from the start of its top-level symbol
  // uint8_t bitmap[bitmap bytes]; member records
};
static_assert(sizeof(rtl_type_record) == 28);
static_assert(offsetof(rtl_type_record, sizeAndMember) == 4);
static_assert(offsetof(rtl_type_record, arrayAndUse) == 8);
static_assert(offsetof(rtl_type_record, locationAndType) == 12);
static_assert(offsetof(rtl_type_record, basicAndBitmap) == 16);
static_assert(offsetof(rtl_type_record, members) == 20);
static_assert(offsetof(rtl_type_record, offsetInSymbol) == 24);
inline constexpr uint32_t kRtlTypeRecordFixed = 28;

// A symbol record: the prefix word, then the symbol's type record.
struct rtl_symbol_record {
  uint32_t prefix;  // 0-7 storage code, 8-11 qualifier class, 12 block member,
                    // 13-28 block name, 29 instance name, 30 set at link
  rtl_type_record type;
};
static_assert(sizeof(rtl_symbol_record) == 32);
static_assert(offsetof(rtl_symbol_record, type) == 4);

#pragma pack(pop)

// A bit field of a record word.
struct rtl_field {
  uint8_t word;  // index of the uint32 in the record
  uint8_t low;
  uint8_t width;
};
inline constexpr uint32_t rtl_field_mask(rtl_field f) {
  return f.width >= 32 ? 0xFFFFFFFFu : ((1u << f.width) - 1u);
}
inline constexpr uint32_t rtl_get(uint32_t word, rtl_field f) {
  return (word >> f.low) & rtl_field_mask(f);
}
inline constexpr uint32_t rtl_put(uint32_t word, rtl_field f, uint32_t value) {
  uint32_t m = rtl_field_mask(f) << f.low;
  return (word & ~m) | ((value << f.low) & m);
}

// Prefix fields (word 0 of nothing but the prefix).
inline constexpr rtl_field kPrefixStorage{0, 0, 8};
inline constexpr rtl_field kPrefixQualifierClass{0, 8, 4};
inline constexpr rtl_field kPrefixBlockMember{0, 12, 1};
inline constexpr rtl_field kPrefixBlockName{0, 13, 16};
inline constexpr rtl_field kPrefixInstanceName{0, 29, 1};
inline constexpr rtl_field kPrefixLinked{0, 30, 1};

// Type record fields, by word index.
inline constexpr rtl_field kTypeName{0, 0, 16};
inline constexpr rtl_field kTypeSize{1, 0, 17};
inline constexpr rtl_field kTypeMemberOffset{1, 17, 13};
inline constexpr rtl_field kTypeArrayCount{2, 0, 13};
inline constexpr rtl_field kTypeUseState{2, 14, 4};
inline constexpr rtl_field kTypeLayoutBits{2, 18, 2};
inline constexpr rtl_field kTypeRowMajor{2, 20, 1};
inline constexpr rtl_field kTypeInterpolation{2, 21, 2};
inline constexpr rtl_field kTypeExplicitLocation{2, 23, 1};
inline constexpr rtl_field kTypeLocation{3, 0, 16};
inline constexpr rtl_field kTypeDeclFlags{3, 16, 2};
inline constexpr rtl_field kTypeDataType{3, 18, 8};
inline constexpr rtl_field kTypeBasicType{4, 0, 8};
inline constexpr rtl_field kTypeBitmapBytes{4, 8, 10};
inline constexpr rtl_field kTypeNextMember{4, 18, 14};
inline constexpr rtl_field kTypeFirstMember{5, 0, 14};
inline constexpr rtl_field kTypeVectorDim{5, 14, 2};
inline constexpr rtl_field kTypeLinked{5, 16, 1};

inline constexpr uint32_t kTypeSizeNotSet = 0x1FFFF;

// Use states.
inline constexpr uint32_t kUseNever = 0;
inline constexpr uint32_t kUsePartly = 1;
inline constexpr uint32_t kUseFully = 2;

// Storage codes of the prefix.
inline constexpr uint32_t kStoragePlain = 0;
inline constexpr uint32_t kStorageVertexInput = 3;
inline constexpr uint32_t kStorageInput = 5;
inline constexpr uint32_t kStorageOutput = 6;
inline constexpr uint32_t kStorageUniform = 7;
inline constexpr uint32_t kStorageBindableUniform = 8;
inline constexpr uint32_t kStorageNormalArgument = 42;
inline constexpr uint32_t kStorageIndexedArgument = 43;
inline constexpr uint32_t kStorageResult = 44;

// Basic type codes the dump writes.
inline constexpr uint32_t kBasicFloat = 1;
inline constexpr uint32_t kBasicDouble = 2;
inline constexpr uint32_t kBasicInt = 3;
inline constexpr uint32_t kBasicUint = 4;
inline constexpr uint32_t kBasicBool = 5;
inline constexpr uint32_t kBasicSamplerFirst = 7;
inline constexpr uint32_t kBasicStructure = 68;
inline constexpr uint32_t kBasicBlock = 69;
inline constexpr uint32_t kDataTypeOther = 82;

inline uint32_t rtl_type_get(const rtl_type_record& r, rtl_field f) {
  uint32_t w;
  memcpy(&w, reinterpret_cast<const uint8_t*>(&r) + 4 * f.word, 4);
  return rtl_get(w, f);
}
inline void rtl_type_set(rtl_type_record& r, rtl_field f, uint32_t value) {
  uint8_t* at = reinterpret_cast<uint8_t*>(&r) + 4 * f.word;
  uint32_t w;
  memcpy(&w, at, 4);
  w = rtl_put(w, f, value);
  memcpy(at, &w, 4);
}
inline uint8_t* rtl_type_bitmap(rtl_type_record* r) {
  return reinterpret_cast<uint8_t*>(r) + kRtlTypeRecordFixed;
}
inline const uint8_t* rtl_type_bitmap(const rtl_type_record* r) {
  return reinterpret_cast<const uint8_t*>(r) + kRtlTypeRecordFixed;
}
inline bool rtl_type_is_aggregate(const rtl_type_record& r) {
  uint32_t b = rtl_type_get(r, kTypeBasicType);
  return b == kBasicStructure || b == kBasicBlock;
}

#pragma pack(push, 1)

// ---- Function dump: a 28-byte header, then insnCount instruction records.
struct rtl_function_dump {
  uint32_t name;                  // string offset
  uint32_t frameBytes;            // stack slots of the function
  uint32_t virtualRegisterBytes;  // (highest pseudo register + 1 - 24) * 16
  uint32_t insnCount;
  uint32_t normalArgumentBytes;
  uint32_t indexedArgumentBytes;
  uint32_t resultBytes;
};
static_assert(sizeof(rtl_function_dump) == 28);
static_assert(offsetof(rtl_function_dump, frameBytes) == 4);
static_assert(offsetof(rtl_function_dump, virtualRegisterBytes) == 8);
static_assert(offsetof(rtl_function_dump, insnCount) == 12);
static_assert(offsetof(rtl_function_dump, normalArgumentBytes) == 16);
static_assert(offsetof(rtl_function_dump, indexedArgumentBytes) == 20);
static_assert(offsetof(rtl_function_dump, resultBytes) == 24);

// A direct sub-record of an operand (32 bytes).
struct rtl_operand_sub_record {
  uint8_t code;  // RTL code of the base: 27, 35 or 43
  uint8_t mode;
  uint8_t reserved0[6];
  uint16_t value;          // register number, vertex index, or the low half of a constant
  uint16_t indexRegister;  // 0xFFFF when none; the high half of a constant
  uint16_t registerOffset;
  uint16_t reserved1;
  int32_t symbolIndex;
  uint32_t reserved2;
  uint16_t symbolOffset;  // constant offset added to a symbol
  uint8_t reserved3[6];
};
static_assert(sizeof(rtl_operand_sub_record) == 32);
static_assert(offsetof(rtl_operand_sub_record, mode) == 1);
static_assert(offsetof(rtl_operand_sub_record, value) == 8);
static_assert(offsetof(rtl_operand_sub_record, indexRegister) == 10);
static_assert(offsetof(rtl_operand_sub_record, registerOffset) == 12);
static_assert(offsetof(rtl_operand_sub_record, symbolIndex) == 16);
static_assert(offsetof(rtl_operand_sub_record, symbolOffset) == 24);
inline constexpr uint16_t kNoIndexRegister = 0xFFFF;

inline uint32_t rtl_sub_constant(const rtl_operand_sub_record& s) {
  return uint32_t(s.value) | (uint32_t(s.indexRegister) << 16);
}
inline void rtl_sub_set_constant(rtl_operand_sub_record& s, uint32_t v) {
  s.value = uint16_t(v);
  s.indexRegister = uint16_t(v >> 16);
}

// An operand descriptor (144 bytes). The single-precision pattern, a call
// target's name, a piece's byte offset and a symbol operand's index overlap
// the first sub-record at +24, +24, +28 and +32.
struct rtl_operand_descriptor {
  uint8_t kind;  // RTL code of the operand, 26 single-precision constant, 0 vertex-indexed
  uint8_t mode;
  uint8_t reserved0;
  uint8_t accessClass;  // 0-3 class, 4-7 element count of a constant vector
  uint8_t flags;        // 7 the extra flag bit; 0-5 a sample's sampler bits
  uint8_t reserved1[3];
  uint32_t memorySymbol;  // symbol of the variable a memory operand belongs to
  // A call target: the length of the callee's name as the shader writes it,
  // which its overload name begins with (0: the whole name).
  uint32_t writtenNameLength;
  rtl_operand_sub_record sub[4];
};
static_assert(sizeof(rtl_operand_descriptor) == 144);
static_assert(offsetof(rtl_operand_descriptor, mode) == 1);
static_assert(offsetof(rtl_operand_descriptor, accessClass) == 3);
static_assert(offsetof(rtl_operand_descriptor, flags) == 4);
static_assert(offsetof(rtl_operand_descriptor, memorySymbol) == 8);
static_assert(offsetof(rtl_operand_descriptor, sub) == 16);
static_assert(offsetof(rtl_operand_descriptor, sub) + offsetof(rtl_operand_sub_record, value) ==
              24);
static_assert(offsetof(rtl_operand_descriptor, sub) +
                  offsetof(rtl_operand_sub_record, registerOffset) ==
              28);
static_assert(offsetof(rtl_operand_descriptor, sub) +
                  offsetof(rtl_operand_sub_record, symbolIndex) ==
              32);

// Access classes (low nibble of accessClass).
inline constexpr uint8_t kAccessRegister = 0;
inline constexpr uint8_t kAccessPiece = 1;
inline constexpr uint8_t kAccessSymbol = 2;
inline constexpr uint8_t kAccessImmediate = 3;
inline constexpr uint8_t kAccessMemoryRegister = 4;
inline constexpr uint8_t kAccessMemorySymbol = 5;
inline constexpr uint8_t kAccessVertexConstant = 6;
inline constexpr uint8_t kAccessVertexRegister = 7;

// Operand kinds.
inline constexpr uint8_t kOperandFloat = 26;
inline constexpr uint8_t kOperandConstInt = 27;
inline constexpr uint8_t kOperandConstVector = 30;
inline constexpr uint8_t kOperandRegister = 35;
inline constexpr uint8_t kOperandPiece = 37;
inline constexpr uint8_t kOperandMemory = 41;
inline constexpr uint8_t kOperandSymbol = 43;
inline constexpr uint8_t kOperandPlus = 64;

inline uint32_t rtl_operand_float_bits(const rtl_operand_descriptor& d) {
  return rtl_sub_constant(d.sub[0]);
}
inline uint32_t rtl_operand_call_target(const rtl_operand_descriptor& d) {
  return rtl_sub_constant(d.sub[0]);
}
inline uint16_t rtl_operand_piece_offset(const rtl_operand_descriptor& d) {
  return d.sub[0].registerOffset;
}
inline int32_t rtl_operand_symbol(const rtl_operand_descriptor& d) { return d.sub[0].symbolIndex; }

// One instruction (872 bytes).
inline constexpr int kRtlInsnOperands = 6;
struct rtl_insn_dump_record {
  uint16_t opcode;  // an RTL code number
  uint8_t mode;
  uint8_t operandMask;  // bit 0 destination, bits 1-5 sources 1-5
  uint32_t reserved;
  rtl_operand_descriptor operands[kRtlInsnOperands];  // destination, sources 1-5
};
static_assert(sizeof(rtl_insn_dump_record) == 872);
static_assert(offsetof(rtl_insn_dump_record, mode) == 2);
static_assert(offsetof(rtl_insn_dump_record, operandMask) == 3);
static_assert(offsetof(rtl_insn_dump_record, operands) == 8);
static_assert(offsetof(rtl_insn_dump_record, operands) + 5 * sizeof(rtl_operand_descriptor) == 728);

#pragma pack(pop)
static_assert(alignof(rtl_type_record) == 1 && alignof(rtl_insn_dump_record) == 1);

inline rtl_insn_dump_record* rtl_function_insns(rtl_function_dump* f) {
  return reinterpret_cast<rtl_insn_dump_record*>(f + 1);
}
inline const rtl_insn_dump_record* rtl_function_insns(const rtl_function_dump* f) {
  return reinterpret_cast<const rtl_insn_dump_record*>(f + 1);
}

// ---- Checked reading of a blob of `length` bytes. Every answer lies wholly
// inside the blob; null (or false) when the blob does not hold what is asked.

// The blob's extent as its own header gives it (the string block's end).
size_t rtl_unit_dump_size(const rtl_unit_dump* unit);
// The header's offsets agree with each other and with the length.
bool rtl_unit_valid(const rtl_unit_dump* unit, size_t length);
// Symbol record i, whose whole type record (bitmap and members) lies inside
// the symbol block; null otherwise.
const rtl_symbol_record* rtl_unit_symbol(const rtl_unit_dump* unit, size_t length, uint32_t index);
// Byte size of a type record with its bitmap and members, checked against
// `available` bytes; 0 when it does not fit or its members do not chain.
uint32_t rtl_type_record_extent(const rtl_type_record* record, size_t available);
// The first member record of a structure or block, or the next member after
// `member`; null at the end. `record` must come from rtl_unit_symbol (or a
// member of it), so its extent has been checked.
const rtl_type_record* rtl_type_first_member(const rtl_type_record* record);
const rtl_type_record* rtl_type_next_member(const rtl_type_record* member);
// The NUL-terminated name at a string offset, or null.
const char* rtl_unit_name(const rtl_unit_dump* unit, size_t length, uint32_t offset);
// Function dump i with all its instruction records, or null.
const rtl_function_dump* rtl_unit_function(const rtl_unit_dump* unit, size_t length,
                                           uint32_t index);
// Whether element i of an array record is marked used.
bool rtl_type_element_used(const rtl_type_record* record, uint32_t element);

// ---- Writing the unit (on the compiling thread, into its record's tables).
struct tree_node;
struct rtx_def;
struct call_graph_node;
struct compiler_thread_state;

int32_t find_dump_string(const char* name);    // offset, or -1
int32_t intern_dump_string(const char* name);  // offset, or -1 when it cannot be stored
// The symbol index of a declaration, its record written on first use; -1 on failure.
int32_t dump_rtl_symbol(tree_node* decl);
int32_t dump_decl_symbol(tree_node* decl);
// Fills the type record at r (null only measures) and answers its size.
uint32_t GetDataType(tree_node* decl, rtl_type_record* r);
uint32_t convert_tree_type_to_basic_type(tree_node* type);
// The data type code of a basic type b with h components and g columns (0
// when not a matrix); 82 for everything without a code of its own, and
// kDataTypeInvalid for a matrix of int, uint or bool.
inline constexpr uint32_t kDataTypeInvalid = 0xFFFFFFFFu;
uint32_t rtl_data_type_code(uint32_t basic, uint32_t components, uint32_t columns);
void dump_rtl_variables(call_graph_node* functions);
rtl_function_dump* dump_rtl_function(rtx_def* chain, tree_node* function);
void dump_real_rtl_insn(rtx_def* pattern, rtl_insn_dump_record* record);
void dump_rtx_operand(rtx_def* x, rtl_operand_descriptor* d, bool callTarget);
int32_t dump_rtx_symbolref(rtx_def* symbol);
// Usage marking of a symbol record's type record.
void mark_element_used(tree_node* decl, rtl_type_record* r, int64_t byteOffset);
void mark_all_elements_used(tree_node* decl, rtl_type_record* r);
void update_use_stat(rtx_def* symbol, int64_t byteOffset);
void update_use_stat_to_full(rtx_def* symbol, int32_t index);
void set_function_symbol_sizes(const char* functionName, const rtl_function_dump* dump);
// Appends a whole symbol record (prefix, type record, bitmap and members) of
// `bytes` bytes; answers its index, or -1 when it cannot be stored.
int32_t append_dump_symbol(const rtl_symbol_record* record, uint32_t bytes);
// A record for a symbol without a declaration (size not set, fully used); -1 on failure.
int32_t dump_undeclared_symbol(const char* name, uint32_t storage);
// The symbol record i of the unit being dumped, or null.
rtl_symbol_record* rtl_dump_symbol_record(int32_t index);
// Packs the unit into the record's finishedUnit (replacing an earlier one)
// and clears the tables; false when it could not be packed.
bool dump_rtl_unit(call_graph_node* functions);
// Frees the working tables of an unfinished unit (the per-compile reset).
void release_rtl_dump_tables();
// The prefix's storage code and qualifier class of a declaration.
uint32_t rtl_storage_code(uint32_t builtinStorage, uint32_t qualifier, uint32_t shaderKind);
uint32_t rtl_qualifier_class(uint32_t storageClass, uint32_t qualifier);
