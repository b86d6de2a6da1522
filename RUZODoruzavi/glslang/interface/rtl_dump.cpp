// The compiled unit blob: checked reading of a blob's symbols, types, names
// and functions, and the dump that writes it from a compiled unit.
#include "interface/rtl_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/rtl_core.h"
#include "gl/stage_codes.h"
#include "interface/thread_state.h"

namespace {

// Collects a compiled shader's symbols, names and instructions into one contiguous block of
// memory, and gives bounds-checked reads of such a block. During a compile, symbol records, their
// offsets and a string table grow in the current thread's rtlDump band, fed by the operand and
// instruction dumpers as they meet symbols. dump_rtl_function turns one instruction chain into a
// function dump, and dump_rtl_unit later copies the offsets, symbols, functions and strings behind
// a header and releases the band. It must therefore run after the dumpers that add symbols or
// names. On the reading side, rtl_unit_valid checks the block layout, and the symbol, name and
// function accessors call it before checking the bounds of the piece they return.
const uint8_t* bytesOf(const rtl_unit_dump* unit) { return reinterpret_cast<const uint8_t*>(unit); }

// Members nest no deeper than this in a blob the reader accepts.
constexpr int kMaxMemberDepth = 32;

// Yields the bytes a record spans together with its nested members, or 0 when something does not
// fit in `available`. Offsets are relative to the record that holds them. If the first member is
// at 40 and spans 40 bytes with a next link of 40, and the second spans 48 and ends the list, `at`
// goes 40, 80 and the result is 128.
uint32_t extentAt(const rtl_type_record* r, size_t available, int depth) {
  // The size test has to come before the first field read, because the record may start too close
  // to the end of the block to hold even its fixed part.
  if (depth > kMaxMemberDepth || available < kRtlTypeRecordFixed) return 0;
  uint64_t fixed = kRtlTypeRecordFixed + uint64_t(rtl_type_get(*r, kTypeBitmapBytes));
  if (fixed > available) return 0;
  if (!rtl_type_is_aggregate(*r)) return uint32_t(fixed);
  uint32_t first = rtl_type_get(*r, kTypeFirstMember);
  if (first == 0) return uint32_t(fixed);  // no members
  // The first member may not start inside the fixed part or the usage bitmap that follows it. A
  // gap after them is accepted.
  if (first < fixed || first >= available) return 0;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(r);
  uint64_t at = first;
  for (;;) {
    const auto* m = reinterpret_cast<const rtl_type_record*>(base + at);
    // The member is measured against what is left after its own start, so a nested list cannot
    // reach past the space its parent was given.
    uint32_t size = extentAt(m, available - size_t(at), depth + 1);
    if (size == 0) return 0;
    uint32_t next = rtl_type_get(*m, kTypeNextMember);
    if (next == 0) return uint32_t(at + size);
    // A link shorter than the member would overlap it. Since `size` is not zero here, this test
    // also makes `at` grow on each pass, so a list that links badly cannot loop forever.
    if (next < size) return 0;  // members do not overlap
    at += next;
    if (at >= available) return 0;
  }
}

}  // namespace

// The string block is the last one, so its end is the end of the blob. The sum relies on the
// header as it stands; rtl_unit_valid is what compares it with the real length.
size_t rtl_unit_dump_size(const rtl_unit_dump* unit) {
  if (!unit) return 0;
  return size_t(unit->stringBlockOffset) + unit->stringBlockLength;
}

// Checks the header and the block layout, not the records inside the blocks. The offset table,
// symbol block and function block must follow one another without gaps. With 3 symbols and 100
// symbol bytes, the symbol block must start 12 bytes after the table and the functions 112 bytes
// after it. Sums are made in 64 bits so that large counts cannot wrap.
bool rtl_unit_valid(const rtl_unit_dump* unit, size_t length) {
  if (!unit || length < sizeof(rtl_unit_dump)) return false;
  const rtl_unit_dump& h = *unit;
  if (h.symbolTableOffset != kRtlSymbolTableOffset) return false;
  uint64_t symbols = kRtlSymbolTableOffset + 4 * uint64_t(h.symbolCount);
  if (h.symbolBlockOffset != symbols) return false;
  uint64_t functions = symbols + h.symbolBlockLength;
  if (h.functionBlockOffset != functions || functions > length) return false;
  // rtl_unit_function treats the start of the strings as the end of the functions and subtracts
  // from it, so the strings may start later than the function block but not earlier.
  if (h.stringBlockOffset < functions) return false;
  return uint64_t(h.stringBlockOffset) + h.stringBlockLength <= length;
}

uint32_t rtl_type_record_extent(const rtl_type_record* record, size_t available) {
  if (!record) return 0;
  return extentAt(record, available, 0);
}

// Returns a pointer into the blob, valid as long as the blob is, or null when the index, the
// stored offset or the member tree does not fit. Stored offsets count from the start of the symbol
// block, not from the start of the blob.
const rtl_symbol_record* rtl_unit_symbol(const rtl_unit_dump* unit, size_t length, uint32_t index) {
  if (!rtl_unit_valid(unit, length) || index >= unit->symbolCount) return nullptr;
  uint32_t at;
  memcpy(&at, bytesOf(unit) + kRtlSymbolTableOffset + 4 * size_t(index), 4);
  uint32_t blockLength = unit->symbolBlockLength;
  // The first comparison keeps the subtraction in the second from wrapping below zero.
  if (at > blockLength || blockLength - at < sizeof(rtl_symbol_record)) return nullptr;
  const uint8_t* p = bytesOf(unit) + unit->symbolBlockOffset + at;
  const auto* s = reinterpret_cast<const rtl_symbol_record*>(p);
  // The 4 bytes taken off are the prefix word ahead of the type. Measuring the whole member tree
  // here is what lets rtl_type_first_member and rtl_type_next_member follow links without a length
  // of their own.
  if (rtl_type_record_extent(&s->type, blockLength - at - 4) == 0) return nullptr;
  return s;
}

// Takes no length, so the record should come from rtl_unit_symbol, which has already measured its
// members. Null means a null record, a type that is not an aggregate, or an aggregate without
// members.
const rtl_type_record* rtl_type_first_member(const rtl_type_record* record) {
  if (!record || !rtl_type_is_aggregate(*record)) return nullptr;
  uint32_t first = rtl_type_get(*record, kTypeFirstMember);
  if (first == 0) return nullptr;
  return reinterpret_cast<const rtl_type_record*>(reinterpret_cast<const uint8_t*>(record) + first);
}

// The link counts bytes from this member's own start to the next one's, and 0 marks the last
// member of the list.
const rtl_type_record* rtl_type_next_member(const rtl_type_record* member) {
  if (!member) return nullptr;
  uint32_t next = rtl_type_get(*member, kTypeNextMember);
  if (next == 0) return nullptr;
  return reinterpret_cast<const rtl_type_record*>(reinterpret_cast<const uint8_t*>(member) + next);
}

// The offset may point at any byte of the string block. It is accepted when a NUL follows before
// the block ends, so callers can use the result as an ordinary C string.
const char* rtl_unit_name(const rtl_unit_dump* unit, size_t length, uint32_t offset) {
  if (!rtl_unit_valid(unit, length) || offset >= unit->stringBlockLength) return nullptr;
  const char* p = reinterpret_cast<const char*>(bytesOf(unit) + unit->stringBlockOffset);
  if (!memchr(p + offset, 0, unit->stringBlockLength - offset)) return nullptr;
  return p + offset;
}

// Function dumps vary in length with their instruction count, so the one at `index` is found by
// stepping over those before it. Reading all functions through this call costs time quadratic in
// their number.
const rtl_function_dump* rtl_unit_function(const rtl_unit_dump* unit, size_t length,
                                           uint32_t index) {
  if (!rtl_unit_valid(unit, length) || index >= unit->functionCount) return nullptr;
  uint64_t at = unit->functionBlockOffset;
  const uint64_t end = unit->stringBlockOffset;
  for (uint32_t i = 0;; ++i) {
    // The fixed header must fit before insnCount is read from it. Because each step is first
    // checked against the remaining bytes, `at` stays at or below `end` and the subtraction cannot
    // wrap.
    if (end - at < sizeof(rtl_function_dump)) return nullptr;
    const auto* f = reinterpret_cast<const rtl_function_dump*>(bytesOf(unit) + at);
    uint64_t size =
        sizeof(rtl_function_dump) + uint64_t(f->insnCount) * sizeof(rtl_insn_dump_record);
    if (size > end - at) return nullptr;
    if (i == index) return f;
    at += size;
  }
}

// Usage bits run from the lowest bit of the first bitmap byte upward: element 10 is bit 2 of byte
// 1. An element past the array count or past the stored bitmap reads as unused.
bool rtl_type_element_used(const rtl_type_record* record, uint32_t element) {
  if (!record || element >= rtl_type_get(*record, kTypeArrayCount)) return false;
  if (element / 8 >= rtl_type_get(*record, kTypeBitmapBytes)) return false;
  return (rtl_type_bitmap(record)[element / 8] >> (element % 8)) & 1;
}

// ---- Writing the unit.
//
// The working tables live on the collected heap. The offset table grows by
// 512 entries; the symbol and string blocks grow by what an append needs,
// so a long name or a large bitmap always fits.

namespace {

constexpr int32_t kInitialCapacity = 1024;
constexpr int32_t kCapacityStep = 512;
// This and the string share below size the blocks per table entry. At the initial 1024 entries
// they give 32768 symbol bytes and 65536 string bytes; longer records or names make the blocks
// grow separately.
constexpr uint32_t kSymbolBytesPerEntry = 32;
constexpr uint32_t kStringBytesPerEntry = 64;
constexpr uint32_t kNoSuchString = 0xFFFFFFFFu;
// dump_rtx_mem does not attach a memory symbol to an address based on this register.
constexpr uint32_t kFrameRegister = 20;
// Registers from this number up are the ones dump_rtl_function counts, at 16 bytes apiece, into a
// function's virtualRegisterBytes.
constexpr uint32_t kFirstPseudo = 24;

// Null when the thread has no compiler state. The functions here that use the band test for that
// and then do nothing or return their failure value.
compiler_rtl_dump_band* band() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? &s->rtlDump : nullptr;
}

uint32_t shaderKind() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? uint32_t(s->fe.language.glsl_shader_stage) : 0;
}

// An RTL form or a state the dump cannot describe: an internal compiler
// error, which ends the compile through its escape; outside a compile it
// is counted as an error.
void dumpFailure(const char* function, int line) {
  internal_error("in %s, at %s:%d", function, "RUZODoruzavi/glslang/fe/sl_Dump_rtl", line);
  compiler_thread_state* s = current_compiler_thread_state();
  if (s && s->fe.diagnostics.current) ++s->fe.diagnostics.current->counts[kDiagnosticError];
}
// A macro rather than a plain call, so that __LINE__ is the line of the failing check and not one
// shared line inside dumpFailure.
#define DUMP_FAILURE(fn) dumpFailure(fn, __LINE__)

// Grows a collected-heap object to `bytes`, clearing what is new.
template <typename T>
bool growObject(T*& object, size_t oldBytes, size_t bytes) {
  // On failure `object` is left as it was, so the table keeps its old contents and capacity.
  // `bytes` must be at least oldBytes, or the length of the clear below would wrap. The cleared
  // tail matters: intern_dump_string takes its terminating NULs from it.
  void* p = gc_realloc_object(object, bytes);
  if (!p) return false;
  memset(static_cast<uint8_t*>(p) + oldBytes, 0, bytes - oldBytes);
  object = static_cast<T*>(p);
  return true;
}

// Creates the three tables on first use; symbolBlock alone tells whether they exist. They are made
// together or not at all, since a partial failure resets the band and a later call starts again.
bool ensureTables(compiler_rtl_dump_band* b) {
  if (b->symbolBlock) return true;
  b->symbolOffsets = static_cast<uint32_t*>(gc_alloc_cleared_object(4u * kInitialCapacity));
  b->symbolBlock =
      static_cast<uint8_t*>(gc_alloc_cleared_object(kSymbolBytesPerEntry * kInitialCapacity));
  b->stringBlock =
      static_cast<char*>(gc_alloc_cleared_object(kStringBytesPerEntry * kInitialCapacity));
  if (!b->symbolOffsets || !b->symbolBlock || !b->stringBlock) {
    gc_free_object(b->symbolOffsets);
    gc_free_object(b->symbolBlock);
    gc_free_object(b->stringBlock);
    *b = compiler_rtl_dump_band{};
    DUMP_FAILURE("dump_rtl_symbol");
    return false;
  }
  // Capacities are recorded once all three allocations have succeeded, so a band with a non-zero
  // capacity has the memory behind it.
  b->symbolCapacity = kInitialCapacity;
  b->symbolBlockCapacity = kSymbolBytesPerEntry * kInitialCapacity;
  b->stringBlockCapacity = kStringBytesPerEntry * kInitialCapacity;
  return true;
}

// 512 more entries, and the blocks at least their per-entry share.
bool growEntries(compiler_rtl_dump_band* b) {
  // From 1024 entries this goes to 1536: 6144 bytes of offsets, and at least 49152 symbol bytes
  // and 98304 string bytes. A block that reserveBytes has already taken past its share is left
  // alone.
  int32_t capacity = b->symbolCapacity + kCapacityStep;
  if (!growObject(b->symbolOffsets, 4u * uint32_t(b->symbolCapacity), 4u * uint32_t(capacity)))
    return false;
  // Stored as soon as the offset table has grown. The two blocks keep capacities of their own, so
  // a failure further down still leaves sizes that match the memory.
  b->symbolCapacity = capacity;
  uint32_t symbolBytes = kSymbolBytesPerEntry * uint32_t(capacity);
  if (symbolBytes > b->symbolBlockCapacity) {
    if (!growObject(b->symbolBlock, b->symbolBlockCapacity, symbolBytes)) return false;
    b->symbolBlockCapacity = symbolBytes;
  }
  uint32_t stringBytes = kStringBytesPerEntry * uint32_t(capacity);
  if (stringBytes > b->stringBlockCapacity) {
    if (!growObject(b->stringBlock, b->stringBlockCapacity, stringBytes)) return false;
    b->stringBlockCapacity = stringBytes;
  }
  return true;
}

// Room for `need` more bytes after `used` in a block of `capacity` bytes.
template <typename T>
bool reserveBytes(T*& block, uint32_t& capacity, uint32_t used, uint64_t need) {
  // Grows by half plus 4096 until the need fits: a block of 65536 bytes that must hold 70000
  // becomes 102400. The block may move, so pointers into it taken before the call must be fetched
  // again.
  uint64_t wanted = uint64_t(used) + need;
  if (wanted <= capacity) return true;
  // The used counts are kept as 32-bit signed integers, so a block may not pass 2^31 - 1 bytes.
  // When growing by half would overshoot that limit, the exact need is taken instead.
  if (wanted > 0x7FFFFFFFu) return false;
  uint64_t grown = capacity;
  while (grown < wanted) grown += grown / 2 + 4096;
  if (grown > 0x7FFFFFFFu) grown = wanted;
  if (!growObject(block, capacity, size_t(grown))) return false;
  capacity = uint32_t(grown);
  return true;
}

// The result points into the symbol block and goes stale when an append makes the block grow. Keep
// the index across appends and look the record up again.
rtl_symbol_record* recordAt(compiler_rtl_dump_band* b, int32_t index) {
  if (!b->symbolBlock || index < 0 || index >= b->symbolCount) return nullptr;
  return reinterpret_cast<rtl_symbol_record*>(b->symbolBlock + b->symbolOffsets[index]);
}

// Comparing offsets is enough to compare names, because intern_dump_string stores a given name
// once and returns the same offset for it afterwards.
int32_t findSymbolByName(compiler_rtl_dump_band* b, uint32_t nameOffset) {
  for (int32_t i = 0; i < b->symbolCount; ++i)
    if (rtl_type_get(recordAt(b, i)->type, kTypeName) == nameOffset) return i;
  return -1;
}

// Rounds up to a multiple of 16: 12 gives 16, 16 stays 16 and 20 gives 32.
uint32_t align16(uint64_t n) { return uint32_t((n + 15) & ~uint64_t(15)); }

bool isGeometryInput(const glsl_decl_dump_fields& f) {
  return shaderKind() == kShaderKindGeometry && (f.qualifier == 6 || f.qualifier == 8);
}

// The type a record of declaration d describes: a geometry shader's input
// array is described by its per-vertex element.
tree recordType(tree d) {
  tree t = tree_decl_type(d);
  glsl_decl_dump_fields f{};
  if (glsl_decl_dump_info(d, &f) && isGeometryInput(f) && tree_type_kind_of(t) == kTreeTypeArray)
    t = tree_type_element(t);
  return t;
}

tree stripArrays(tree t) {
  // The depth limit bounds the walk at 64 levels; a type nested deeper comes back still an array.
  for (int depth = 0; t && tree_type_kind_of(t) == kTreeTypeArray && depth < 64; ++depth)
    t = tree_type_element(t);
  return t;
}

}  // namespace

// A non-zero built-in storage wins over the qualifier, cut to the 8 bits kept here. Otherwise 6
// and 8 are inputs, with a code of their own in the vertex stage, and 7 and 9 are outputs.
uint32_t rtl_storage_code(uint32_t builtinStorage, uint32_t qualifier, uint32_t kind) {
  if (builtinStorage != 0) return builtinStorage & 0xFF;
  switch (qualifier) {
    case 6:
    case 8: return kind == kShaderKindVertex ? kStorageVertexInput : kStorageInput;
    case 7:
    case 9: return kStorageOutput;
    case 14: return kStorageUniform;
    case 15: return kStorageBindableUniform;
    default: return kStoragePlain;
  }
}

// Looks at the low two bits of storageClass, so 4 acts like 0. Qualifiers 8 and 9 select the
// centroid variants: class 0 with qualifier 8 gives 3, with qualifier 6 it gives 5.
uint32_t rtl_qualifier_class(uint32_t storageClass, uint32_t qualifier) {
  bool centroid = qualifier == 8 || qualifier == 9;
  switch (storageClass & 3) {
    case 1: return 1;
    case 0: return centroid ? 3 : 5;
    case 2: return centroid ? 4 : 2;
    default: return 0;
  }
}

// Strings lie back to back, each ended by its NUL, and are identified by the offset of their first
// byte. The scan steps from one string to the next, so it matches whole names and not the tail of
// a longer one. It adds nothing to the table, unlike intern_dump_string.
int32_t find_dump_string(const char* name) {
  compiler_rtl_dump_band* b = band();
  if (!b || !b->stringBlock || !name) return -1;
  size_t length = strlen(name);
  int32_t at = 0;
  while (at < b->stringBytes) {
    const char* s = b->stringBlock + at;
    size_t n = strnlen(s, size_t(b->stringBytes - at));
    if (n == length && memcmp(s, name, n) == 0) return at;
    at += int32_t(n) + 1;
  }
  return -1;
}

// Returns the offset of the name, adding it when it is new, or -1 on failure. In an empty table a
// first name "ab" goes to offset 0 and takes 3 bytes, so the next new name goes to offset 3. The
// call may move the string block.
int32_t intern_dump_string(const char* name) {
  compiler_rtl_dump_band* b = band();
  if (!b || !name || !ensureTables(b)) return -1;
  int32_t found = find_dump_string(name);
  if (found >= 0) return found;
  size_t length = strlen(name);
  if (!reserveBytes(b->stringBlock, b->stringBlockCapacity, uint32_t(b->stringBytes),
                    uint64_t(length) + 1)) {
    DUMP_FAILURE("intern_dump_string");
    return -1;
  }
  int32_t at = b->stringBytes;
  // The limit is on where a string starts. One that begins at 65535 is still accepted and may run
  // on past it.
  if (at > 0xFFFF) {  // past what a record's 16-bit name field can refer to
    DUMP_FAILURE("intern_dump_string");
    return -1;
  }
  memcpy(b->stringBlock + at, name, length);  // the NUL is the block's zero fill
  b->stringBytes += int32_t(length) + 1;
  return at;
}

// Vectors, matrices and arrays answer with the basic type of their innermost element, while
// structures and blocks have a code of their own. Each sampler kind gets a distinct code by adding
// it to kBasicSamplerFirst.
uint32_t convert_tree_type_to_basic_type(tree type) {
  switch (tree_type_kind_of(type)) {
    case kTreeTypeBoolean: return kBasicBool;
    case kTreeTypeInteger: return tree_type_unsigned(type) ? kBasicUint : kBasicInt;
    case kTreeTypeReal: return tree_type_is_double(type) ? kBasicDouble : kBasicFloat;
    case kTreeTypeVector:
    case kTreeTypeMatrix:
    case kTreeTypeArray: return convert_tree_type_to_basic_type(tree_type_element(type));
    case kTreeTypeSampler: return kBasicSamplerFirst + glsl_sampler_kind(type);
    case kTreeTypeStructure: return kBasicStructure;
    case kTreeTypeBlock: return kBasicBlock;
    default: DUMP_FAILURE("convert_tree_type_to_basic_type"); return 0;
  }
}

// `h` is the number of components in a vector or matrix column and `g` the number of columns, 0
// for anything but a matrix. Basic type 1 with h = 3 gives 8 + 2 = 10. A float matrix of 3 columns
// with 4 components gives 12 + 6 = 18, and the double one 29 + 6 = 35.
uint32_t rtl_data_type_code(uint32_t basic, uint32_t h, uint32_t g) {
  // Indexed by the basic type less 7. The assertion below ties the number of entries to the range
  // 7 to 49, so widening the range needs matching entries.
  static constexpr uint8_t kSamplers[] = {
      38, 39, 40, 41, 44, 45, 42, 43, 46, 47, 49, 50, 52, 54, 55, 56, 57, 58, 59, 60, 64, 65,
      66, 67, 68, 69, 70, 53, 63, 73, 74, 75, 76, 77, 78, 79, 48, 51, 61, 72, 71, 72, 80};
  static_assert(sizeof(kSamplers) == 49 - 7 + 1);
  if (basic >= 7 && basic <= 49) return kSamplers[basic - 7];
  if (basic < 1 || basic > 5) return kDataTypeOther;
  if (g != 0) {
    // Matrices of other basic types have no code. The distinct invalid value lets GetDataType
    // report an error, whereas shapes outside the table quietly become kDataTypeOther.
    if (basic != kBasicFloat && basic != kBasicDouble) return kDataTypeInvalid;
    // g columns of h components, in the order 2x2 3x3 4x4 2x3 2x4 3x2 3x4 4x2 4x3.
    static constexpr uint8_t kShapes[3][3] = {{0, 3, 4}, {5, 1, 6}, {7, 8, 2}};
    if (g < 2 || g > 4 || h < 2 || h > 4) return kDataTypeOther;
    return (basic == kBasicFloat ? 12u : 29u) + kShapes[g - 2][h - 2];
  }
  if (h > 4) return kDataTypeOther;
  // `h` of 0 or 1 selects the scalar code itself, and the vector codes of 2, 3 and 4 components
  // follow it directly.
  uint32_t scalar[6] = {0, 8, 25, 0, 21, 4};
  return scalar[basic] + (h >= 2 ? h - 1 : 0);
}

// Works in two passes with the same code. With a null `r` it writes no record and returns the
// bytes needed for the record and its members; with a buffer of at least that size it fills them
// in. The layout decisions must not depend on `r`, or the second pass would write past what the
// first one measured.
uint32_t GetDataType(tree d, rtl_type_record* r) {
  glsl_decl_dump_fields f{};
  glsl_decl_dump_info(d, &f);
  tree t = recordType(d);
  uint64_t bytes = tree_type_size_bytes(t);
  uint32_t fixed = kRtlTypeRecordFixed;
  uint32_t count = 0, bitmapBytes = 0;
  if (tree_type_kind_of(t) == kTreeTypeArray) {
    tree element = tree_type_element(t);
    // Elements are counted in whole 16-byte steps, with one usage bit for each. An array of 160
    // bytes with 12-byte elements has e = 16, n = 10 and a bitmap of 2 bytes. An element of size 0
    // gives a count of 0 rather than a division by zero.
    uint32_t e = align16(tree_type_size_bytes(element));
    uint64_t n = e ? bytes / e : 0;
    bitmapBytes = uint32_t((n + 7) / 8) & 0x3FF;
    count = uint32_t(n);
    fixed += bitmapBytes;
    t = element;
  }
  // One array level has been taken off above. Any further levels are removed here so that the
  // component and column counts come from the innermost element.
  tree scalarType = stripArrays(t);
  uint32_t basic = convert_tree_type_to_basic_type(tree_decl_type(d));
  tree_type_kind kind = tree_type_kind_of(scalarType);
  uint32_t h = 0, g = 0, dim = 0;
  if (kind == kTreeTypeVector) {
    h = tree_type_components(scalarType);
  } else if (kind == kTreeTypeMatrix) {
    g = tree_type_columns(scalarType);
    h = tree_type_components(tree_type_element(scalarType));
  }
  // Unlike scalarType, `own` keeps inner array levels. A four-component vector gets dim 3, a
  // matrix one less than its column's components, a structure or block 3, and scalars and inner
  // arrays stay at 0.
  tree_type_kind own = tree_type_kind_of(t);
  if (own == kTreeTypeVector) dim = tree_type_components(t) - 1;
  if (own == kTreeTypeMatrix) dim = tree_type_components(tree_type_element(t)) - 1;
  if (own == kTreeTypeStructure || own == kTreeTypeBlock) dim = 3;
  uint32_t dataType = rtl_data_type_code(basic, h, g);
  if (dataType == kDataTypeInvalid) {
    DUMP_FAILURE("GetDataType");
    dataType = kDataTypeOther;
  }

  if (r) {
    // Clears the bitmap along with the fixed part, so a new record starts with no element marked.
    // The members clear their own space in the recursive calls.
    memset(r, 0, fixed);
    int32_t name = intern_dump_string(tree_decl_name_text(d) ? tree_decl_name_text(d) : "");
    rtl_type_set(*r, kTypeName, name < 0 ? 0 : uint32_t(name));
    rtl_type_set(*r, kTypeSize, uint32_t(bytes));
    rtl_type_set(*r, kTypeArrayCount, count);
    rtl_type_set(*r, kTypeLayoutBits, f.layoutBits);
    rtl_type_set(*r, kTypeRowMajor, f.rowMajor);
    rtl_type_set(*r, kTypeInterpolation, f.interpolation);
    rtl_type_set(*r, kTypeExplicitLocation, f.explicitLocation);
    rtl_type_set(*r, kTypeLocation, f.location);
    rtl_type_set(*r, kTypeDeclFlags, f.declFlags);
    rtl_type_set(*r, kTypeDataType, dataType);
    rtl_type_set(*r, kTypeBasicType, basic);
    rtl_type_set(*r, kTypeBitmapBytes, bitmapBytes);
    rtl_type_set(*r, kTypeVectorDim, dim);
  }
  uint32_t size = fixed;
  if (own == kTreeTypeStructure || own == kTreeTypeBlock) {
    rtl_type_record* previous = nullptr;
    // Members are packed straight after the fixed part and the bitmap in field order. `size` is
    // both the running total and the place of the next member, which is why it also advances in
    // the measuring pass.
    for (tree field = tree_type_first_field(t); field; field = tree_field_next(field)) {
      auto* m =
          r ? reinterpret_cast<rtl_type_record*>(reinterpret_cast<uint8_t*>(r) + size) : nullptr;
      uint32_t memberSize = GetDataType(field, m);
      if (m) {
        if (!previous) rtl_type_set(*r, kTypeFirstMember, fixed);
        // Adds the whole bytes of the field's bit offset to its byte offset: 16 bytes and 32 bits
        // give 20. The result is relative to the enclosing structure, not to the symbol.
        uint64_t offset = tree_field_byte_offset(field) + tree_field_bit_offset(field) / 8;
        rtl_type_set(*m, kTypeMemberOffset, uint32_t(offset));
        // Each member is first linked to the byte after it. The last one is known once the loop
        // ends, and its link is then set back to 0 to close the list.
        rtl_type_set(*m, kTypeNextMember, memberSize);
        previous = m;
      }
      size += memberSize;
    }
    if (previous) rtl_type_set(*previous, kTypeNextMember, 0);
  }
  return size;
}

// The pointer holds until the next append or release of the tables. Null stands for an index out
// of range, including the -1 that a failed dump returns.
rtl_symbol_record* rtl_dump_symbol_record(int32_t index) {
  compiler_rtl_dump_band* b = band();
  return b ? recordAt(b, index) : nullptr;
}

// Returns the index of the declaration's symbol, creating it at the first call, or -1 on failure.
// Symbols are keyed by name alone, so a second declaration with the same name gets the existing
// index and its own type is not recorded.
int32_t dump_decl_symbol(tree d) {
  compiler_rtl_dump_band* b = band();
  if (!b || !d || !ensureTables(b)) return -1;
  const char* nameText = tree_decl_name_text(d);
  int32_t name = intern_dump_string(nameText ? nameText : "");
  if (name < 0) return -1;
  int32_t existing = findSymbolByName(b, uint32_t(name));
  if (existing >= 0) return existing;

  glsl_decl_dump_fields f{};
  glsl_decl_dump_info(d, &f);
  int32_t blockName = -1;
  if (f.blockName) {
    blockName = intern_dump_string(f.blockName);
    if (blockName < 0) return -1;
  }
  uint32_t size = GetDataType(d, nullptr);
  // The record is built in an object of its own and appended once complete, so an error before
  // that leaves no half-written symbol in the block. The extra 4 bytes hold the prefix word, which
  // GetDataType does not count.
  auto* record = static_cast<rtl_symbol_record*>(gc_alloc_cleared_object(size_t(size) + 4));
  if (!record) {
    DUMP_FAILURE("dump_decl_symbol");
    return -1;
  }
  uint32_t prefix = 0;
  prefix = rtl_put(prefix, kPrefixStorage,
                   rtl_storage_code(f.builtinStorage, f.qualifier, shaderKind()));
  prefix = rtl_put(prefix, kPrefixQualifierClass, rtl_qualifier_class(f.storageClass, f.qualifier));
  // The block name and instance bits are set for members of a named block alone. For other
  // declarations they stay 0, and kPrefixBlockMember tells a reader whether to look at them.
  if (f.blockName) {
    prefix = rtl_put(prefix, kPrefixBlockMember, 1);
    prefix = rtl_put(prefix, kPrefixInstanceName, f.instanceName ? 1 : 0);
    prefix = rtl_put(prefix, kPrefixBlockName, uint32_t(blockName));
  }
  record->prefix = prefix;
  GetDataType(d, &record->type);
  int32_t index = append_dump_symbol(record, size + 4);
  // append_dump_symbol has copied the bytes, so the temporary is released whether or not the
  // append succeeded.
  gc_free_object(record);
  return index;
}

// Copies `bytes` bytes, prefix and nested members included, to the end of the symbol block and
// returns the new index, or -1. It does not look for an existing symbol of the same name; callers
// do that first.
int32_t append_dump_symbol(const rtl_symbol_record* record, uint32_t bytes) {
  compiler_rtl_dump_band* b = band();
  if (!b || !record || bytes < sizeof(rtl_symbol_record) || !ensureTables(b)) return -1;
  if (!reserveBytes(b->symbolBlock, b->symbolBlockCapacity, uint32_t(b->symbolBytes), bytes)) {
    DUMP_FAILURE("dump_decl_symbol");
    return -1;
  }
  memcpy(b->symbolBlock + b->symbolBytes, record, bytes);
  // There is a free slot at this index because the check below enlarges the table ahead of need.
  // With 1024 entries it grows once the count reaches 1023.
  b->symbolOffsets[b->symbolCount] = uint32_t(b->symbolBytes);
  b->symbolBytes += int32_t(bytes);
  ++b->symbolCount;
  if (b->symbolCount + 1 >= b->symbolCapacity && !growEntries(b)) {
    DUMP_FAILURE("dump_decl_symbol");
    --b->symbolCount;  // keeps room for the next entry's offset
    b->symbolBytes -= int32_t(bytes);
    return -1;
  }
  return b->symbolCount - 1;
}

int32_t dump_rtl_symbol(tree d) { return dump_decl_symbol(d); }

// For symbols known by name without a declaration. The record has no members and its size is
// marked as not set, until set_function_symbol_sizes supplies one if the name fits. If the name is
// already present, `storage` is ignored and the first record stands.
int32_t dump_undeclared_symbol(const char* name, uint32_t storage) {
  compiler_rtl_dump_band* b = band();
  if (!b || !ensureTables(b)) return -1;
  int32_t nameOffset = intern_dump_string(name ? name : "");
  if (nameOffset < 0) return -1;
  int32_t existing = findSymbolByName(b, uint32_t(nameOffset));
  if (existing >= 0) return existing;
  rtl_symbol_record s{};
  s.prefix = rtl_put(0, kPrefixStorage, storage);
  rtl_type_set(s.type, kTypeName, uint32_t(nameOffset));
  rtl_type_set(s.type, kTypeSize, kTypeSizeNotSet);
  // With no element detail to track, the symbol starts as fully used, which makes the
  // update_use_stat functions leave it alone.
  rtl_type_set(s.type, kTypeUseState, kUseFully);
  return append_dump_symbol(&s, sizeof s);
}

// ---- Usage marking.

namespace {

// Marks the record and its whole member tree. Bitmap bytes are filled completely, so bits past the
// last element are set too; readers test the element number against the count before looking at a
// bit.
void markAll(rtl_type_record* r, int depth) {
  if (depth > 64) return;
  uint32_t bitmapBytes = rtl_type_get(*r, kTypeBitmapBytes);
  memset(rtl_type_bitmap(r), 0xFF, bitmapBytes);
  if (rtl_type_is_aggregate(*r)) {
    uint32_t first = rtl_type_get(*r, kTypeFirstMember);
    if (first) {
      auto* m = reinterpret_cast<rtl_type_record*>(reinterpret_cast<uint8_t*>(r) + first);
      for (;;) {
        markAll(m, depth + 1);
        uint32_t next = rtl_type_get(*m, kTypeNextMember);
        if (!next) break;
        m = reinterpret_cast<rtl_type_record*>(reinterpret_cast<uint8_t*>(m) + next);
      }
    }
  }
  rtl_type_set(*r, kTypeUseState, kUseFully);
}

// The record carries what marking needs: an array's element size is its
// size over its count (every element takes whole 16-byte registers), and a
// member's place is its offset and size in its structure.
rtl_type_record* firstMember(rtl_type_record* r) {
  uint32_t first = rtl_type_is_aggregate(*r) ? rtl_type_get(*r, kTypeFirstMember) : 0;
  return first ? reinterpret_cast<rtl_type_record*>(reinterpret_cast<uint8_t*>(r) + first)
               : nullptr;
}

rtl_type_record* nextMember(rtl_type_record* m) {
  uint32_t next = rtl_type_get(*m, kTypeNextMember);
  return next ? reinterpret_cast<rtl_type_record*>(reinterpret_cast<uint8_t*>(m) + next) : nullptr;
}

void markRecord(rtl_type_record* r, int64_t k, int depth);

// Marks the member that holds byte `within` of a structure whose records
// follow `parent`, their offsets in the symbol running from `base`; answers
// whether every member is fully used.
bool markMembers(rtl_type_record* parent, int64_t base, int64_t within, int depth) {
  // Visits the whole list even after the right member is found, because the answer needs the state
  // of each one. A byte that falls in padding between members marks nothing.
  bool all = true;
  for (rtl_type_record* m = firstMember(parent); m; m = nextMember(m)) {
    uint32_t offset = rtl_type_get(*m, kTypeMemberOffset);
    // Must be set before markRecord runs on the member, which subtracts it from the
    // symbol-relative offset. With base 32, a member at 16 and `within` 20, the member sits at 48,
    // markRecord gets 52 and works on byte 4 of the member.
    m->offsetInSymbol = int32_t(base + offset);
    uint32_t size = rtl_type_get(*m, kTypeSize);
    if (within >= int64_t(offset) && within < int64_t(offset) + size)
      markRecord(m, base + within, depth + 1);
    if (rtl_type_get(*m, kTypeUseState) != kUseFully) all = false;
  }
  return all;
}

// `k` counts bytes from the start of the symbol, whatever the nesting level. Arrays set one bitmap
// bit, structures pass the byte on to the member that holds it, and a plain value becomes fully
// used whichever of its bytes is touched.
void markRecord(rtl_type_record* r, int64_t k, int depth) {
  if (depth > 64) return;
  int64_t within = k - r->offsetInSymbol;
  uint32_t count = rtl_type_get(*r, kTypeArrayCount);
  if (count > 0) {
    // With a size of 160 and a count of 10, e is 16, so byte 40 falls in element 2 and sets bit 2
    // of the first bitmap byte.
    uint32_t e = rtl_type_get(*r, kTypeSize) / count;
    if (e == 0 || within < 0) return;
    int64_t index = within / e;
    if (index < count && index / 8 < rtl_type_get(*r, kTypeBitmapBytes))
      rtl_type_bitmap(r)[index / 8] |= uint8_t(1u << (index % 8));
    // The array counts as fully used once the bit of each element is set. The state of its members
    // does not enter into it.
    bool all = true;
    for (uint32_t i = 0; i < count && all; ++i) all = rtl_type_element_used(r, i);
    rtl_type_set(*r, kTypeUseState, all ? kUseFully : kUsePartly);
    // All elements share one set of member records, so the byte is folded back into a single
    // element: with e = 32, byte 70 is element 2, byte 6. A member marked through one element is
    // thus marked for the whole array.
    if (index < count && firstMember(r))
      markMembers(r, r->offsetInSymbol, within - index * e, depth + 1);
    return;
  }
  if (firstMember(r)) {
    bool all = markMembers(r, r->offsetInSymbol, within, depth + 1);
    rtl_type_set(*r, kTypeUseState, all ? kUseFully : kUsePartly);
    return;
  }
  rtl_type_set(*r, kTypeUseState, kUseFully);
}

}  // namespace

void mark_element_used(tree, rtl_type_record* r, int64_t byteOffset) {
  if (r) markRecord(r, byteOffset, 0);
}

void mark_all_elements_used(tree, rtl_type_record* r) {
  if (r) markAll(r, 0);
}

// Marks the part of a declared symbol that one access touches, adding the symbol first if needed.
// Symbols without a declaration are skipped, since they are entered as fully used.
void update_use_stat(rtx symbol, int64_t byteOffset) {
  tree d = rtx_symbol_decl(symbol);
  if (!d) return;
  int32_t index = dump_decl_symbol(d);
  rtl_symbol_record* s = rtl_dump_symbol_record(index);
  if (!s) {
    DUMP_FAILURE("update_use_stat");
    return;
  }
  if (rtl_type_get(s->type, kTypeUseState) != kUseFully) mark_element_used(d, &s->type, byteOffset);
}

// Used where the accessed part is not known. It takes the index instead of finding the symbol
// again, so it also works for a symbol that has no declaration.
void update_use_stat_to_full(rtx symbol, int32_t index) {
  rtl_symbol_record* s = rtl_dump_symbol_record(index);
  if (!s) {
    DUMP_FAILURE("update_use_stat_to_full");
    return;
  }
  if (rtl_type_get(s->type, kTypeUseState) != kUseFully)
    mark_all_elements_used(symbol ? rtx_symbol_decl(symbol) : nullptr, &s->type);
}

// Fills in the sizes left open by dump_undeclared_symbol, matching by name: for a function `main`
// these are `main_nor_arg`, `main_idx_arg` and `main_ret`. It has to run after those symbols have
// been entered, as a missing one is not created.
void set_function_symbol_sizes(const char* functionName, const rtl_function_dump* dump) {
  compiler_rtl_dump_band* b = band();
  if (!b || !functionName || !dump) return;
  struct Suffix {
    const char* text;
    uint32_t bytes;
  } const suffixes[] = {{"_nor_arg", dump->normalArgumentBytes},
                        {"_idx_arg", dump->indexedArgumentBytes},
                        {"_ret", dump->resultBytes}};
  size_t length = strlen(functionName);
  for (const Suffix& sfx : suffixes) {
    size_t n = length + strlen(sfx.text) + 1;
    char* name = static_cast<char*>(gc_alloc_object(n));
    if (!name) continue;
    memcpy(name, functionName, length);
    memcpy(name + length, sfx.text, strlen(sfx.text) + 1);
    // A lookup rather than an intern, so functions without such a symbol do not add unused names
    // to the string table.
    int32_t offset = find_dump_string(name);
    gc_free_object(name);
    if (offset < 0) continue;
    for (int32_t i = 0; i < b->symbolCount; ++i) {
      rtl_symbol_record* s = recordAt(b, i);
      if (rtl_type_get(s->type, kTypeName) == uint32_t(offset))
        rtl_type_set(s->type, kTypeSize, sfx.bytes);
    }
  }
}

// ---- Operands.

namespace {

// The access class is the low four bits. The high four are kept because a constant vector stores
// its component count there.
void setClass(rtl_operand_descriptor* d, uint8_t cls) {
  d->accessClass = uint8_t((d->accessClass & 0xF0) | (cls & 0x0F));
}

bool isCode(rtx x, int32_t code) { return x && rtx_code_of(x) == code; }

// Describes a register, integer constant or symbol, with an optional constant offset `k`. A null
// `k` means offset 0; an offset that is not an integer constant is an error.
void dump_rtx_directly_op(rtx base, rtx k, rtl_operand_sub_record* sub) {
  sub->indexRegister = kNoIndexRegister;
  sub->code = uint8_t(rtx_code_of(base));
  sub->mode = rtx_mode_of(base);
  int64_t constant = 0;
  if (k) {
    if (!isCode(k, kRtxConstInt)) {
      DUMP_FAILURE("dump_rtx_directly_op");
      return;
    }
    constant = rtx_int_value(k);
  }
  switch (rtx_code_of(base)) {
    case kRtxReg:
      sub->value = uint16_t(rtx_register_number(base));
      sub->registerOffset = uint16_t(constant);
      break;
    case kRtxConstInt: rtl_sub_set_constant(*sub, uint32_t(rtx_int_value(base))); break;
    case kRtxSymbolRef:
      // The symbol is entered before its usage is marked. The marking gets the full offset, while
      // the operand keeps its low 16 bits.
      sub->symbolIndex = dump_rtx_symbolref(base);
      update_use_stat(base, constant);
      sub->symbolOffset = uint16_t(constant);
      break;
    default: DUMP_FAILURE("dump_rtx_directly_op");
  }
}

// One element of a constant vector: an integer constant as itself, a float
// constant as its single-precision bits (the words the constant pool takes).
void dump_vector_element(rtx element, rtl_operand_sub_record* sub) {
  if (isCode(element, kRtxConstDouble) && rtx_mode_has_float_elements(rtx_mode_of(element))) {
    sub->indexRegister = kNoIndexRegister;
    sub->code = uint8_t(rtx_code_of(element));
    sub->mode = rtx_mode_of(element);
    float value = rtx_float_value(element);
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0 is stored as 0x3F800000, not as
    // 1.
    memcpy(&bits, &value, 4);
    rtl_sub_set_constant(*sub, bits);
    return;
  }
  dump_rtx_directly_op(element, nullptr, sub);
}

// Describes symbol `s` at vertex `v`, with an optional offset `k`. `value` holds either a constant
// vertex number or a register number, and the access class chosen by vertexClass tells the two
// apart. The whole symbol is marked as used, whatever the offset.
void dump_rtx_vertice_op(rtx s, rtx v, rtx k, rtl_operand_sub_record* sub) {
  sub->code = uint8_t(rtx_code_of(s));
  sub->mode = rtx_mode_of(s);
  if (isCode(v, kRtxConstInt))
    sub->value = uint16_t(rtx_int_value(v));
  else if (isCode(v, kRtxReg))
    sub->value = uint16_t(rtx_register_number(v));
  else
    DUMP_FAILURE("dump_rtx_vertice_op");
  if (!isCode(s, kRtxSymbolRef)) {
    DUMP_FAILURE("dump_rtx_vertice_op");
    return;
  }
  sub->symbolIndex = dump_rtx_symbolref(s);
  update_use_stat_to_full(s, sub->symbolIndex);
  if (k) sub->symbolOffset = uint16_t(isCode(k, kRtxConstInt) ? rtx_int_value(k) : 0);
}

uint8_t vertexClass(rtx vertexSymbol) {
  return isCode(rtx_operand(vertexSymbol, 1), kRtxReg) ? kAccessVertexRegister
                                                       : kAccessVertexConstant;
}

// plus (plus (r, i), j): a register base with an index register and a constant.
void dump_rtx_indirectly_op(rtx address, rtl_operand_descriptor* d) {
  rtx inner = rtx_operand(address, 0);
  rtx r = rtx_operand(inner, 0), i = rtx_operand(inner, 1), j = rtx_operand(address, 1);
  // The constant may be in the inner or the outer sum. Both (r5 + r6) + 8 and (r5 + 8) + r6 give
  // base r5, index r6 and offset 8. With two constants or two registers, the test below fails.
  rtx constant = isCode(i, kRtxConstInt) ? i : j;
  rtx index = constant == i ? j : i;
  if (!isCode(r, kRtxReg) || !isCode(constant, kRtxConstInt) || !isCode(index, kRtxReg)) {
    DUMP_FAILURE("dump_rtx_indirectly_op");
    return;
  }
  setClass(d, kAccessMemoryRegister);
  rtl_operand_sub_record* sub = &d->sub[0];
  sub->code = uint8_t(rtx_code_of(r));
  sub->mode = rtx_mode_of(r);
  sub->value = uint16_t(rtx_register_number(r));
  sub->indexRegister = uint16_t(rtx_register_number(index));
  sub->registerOffset = uint16_t(rtx_int_value(constant));
}

// Picks the access class from the shape of the address and fills the first sub-record. Accepted
// are a register, constant, symbol or vertex symbol, one of the last three kinds of base or a
// register plus an offset where handled below, and the two-register sum.
void dump_rtx_mem(rtx mem, rtl_operand_descriptor* d) {
  rtx a = rtx_operand(mem, 0);
  for (int depth = 0; isCode(a, kRtxConst) && depth < 8; ++depth) a = rtx_operand(a, 0);
  switch (a ? rtx_code_of(a) : -1) {
    case kRtxReg:
    case kRtxConstInt:
      setClass(d, kAccessMemoryRegister);
      dump_rtx_directly_op(a, nullptr, &d->sub[0]);
      break;
    case kRtxSymbolRef:
      setClass(d, kAccessMemorySymbol);
      dump_rtx_directly_op(a, nullptr, &d->sub[0]);
      break;
    case kRtxVertexSymbol:
      setClass(d, vertexClass(a));
      dump_rtx_vertice_op(rtx_operand(a, 0), rtx_operand(a, 1), nullptr, &d->sub[0]);
      break;
    case kRtxPlus: {
      rtx base = rtx_operand(a, 0), offset = rtx_operand(a, 1);
      switch (base ? rtx_code_of(base) : -1) {
        case kRtxSymbolRef:
          setClass(d, kAccessMemorySymbol);
          dump_rtx_directly_op(base, offset, &d->sub[0]);
          break;
        case kRtxReg:
          setClass(d, kAccessMemoryRegister);
          dump_rtx_directly_op(base, offset, &d->sub[0]);
          break;
        case kRtxVertexSymbol:
          setClass(d, vertexClass(base));
          dump_rtx_vertice_op(rtx_operand(base, 0), rtx_operand(base, 1), offset, &d->sub[0]);
          break;
        case kRtxPlus: dump_rtx_indirectly_op(a, d); break;
        default: DUMP_FAILURE("dump_rtx_mem"); return;
      }
      break;
    }
    default: DUMP_FAILURE("dump_rtx_mem"); return;
  }
  // An address held in a register does not name what it points to, so the declaration attached to
  // the memory is recorded beside it. The code test leaves out constant addresses, which share the
  // register access class.
  tree decl = rtx_memory_decl(mem);
  if (decl && (d->accessClass & 0x0F) == kAccessMemoryRegister && d->sub[0].code == kRtxReg &&
      d->sub[0].value != kFrameRegister) {
    int32_t index = dump_decl_symbol(decl);
    if (index >= 0) d->memorySymbol = uint32_t(index);
  }
}

// The length of a called function's name as the shader writes it, when its
// overload name goes on past it (0 otherwise), so that the link can name a
// function it finds no definition of as the shader wrote it.
uint32_t writtenNameLength(tree decl, const char* overload) {
  if (!decl || !tree_is_function_decl(decl) || !tree_decl_name_text(decl)) return 0;
  const char* written = lhd_decl_printable_name(decl, 2);
  const size_t n = written ? std::strlen(written) : 0;
  // The written name must be a proper prefix: 3 characters that begin an overload name of 9 give
  // 3, while two equal names give 0.
  if (n == 0 || n >= std::strlen(overload) || std::strncmp(written, overload, n) != 0) return 0;
  return uint32_t(n);
}

}  // namespace

// Symbols without a declaration are entered as indexed arguments unless their name is already
// known. Names entered earlier by dump_rtl_variables keep their own storage, so normal arguments
// and results need that call to come first.
int32_t dump_rtx_symbolref(rtx symbol) {
  tree d = rtx_symbol_decl(symbol);
  if (d) return dump_decl_symbol(d);
  return dump_undeclared_symbol(rtx_symbol_name(symbol), kStorageIndexedArgument);
}

// Fills one operand descriptor from an expression. `callTarget` changes how a symbol is handled:
// the operand then carries the offset of its name instead of a symbol index, and no symbol is
// entered for it.
void dump_rtx_operand(rtx x, rtl_operand_descriptor* d, bool callTarget) {
  if (!x || !d) return;
  d->accessClass &= 0xF0;
  d->mode = rtx_mode_of(x);
  // Bit 0 of the expression's extra flags becomes the top bit. The lower seven are preserved here;
  // putSamplerBits fills six of them afterwards.
  d->flags = uint8_t((d->flags & 0x7F) | ((rtx_extra_flags(x) & 1u) << 7));
  switch (rtx_code_of(x)) {
    case kRtxConstInt:
      d->kind = kOperandConstInt;
      setClass(d, kAccessImmediate);
      dump_rtx_directly_op(x, nullptr, &d->sub[0]);
      break;
    case kRtxConstDouble:
      // A floating constant in a float vector mode (the built-ins' constants
      // in the operation's mode) is one value for every component.
      if (rtx_mode_has_float_elements(rtx_mode_of(x))) {
        d->kind = kOperandFloat;
        float value = rtx_float_value(x);
        uint32_t bits;
        memcpy(&bits, &value, 4);
        rtl_sub_set_constant(d->sub[0], bits);
      }
      break;
    case kRtxConstVector: {
      int32_t n = rtx_operand_count(x);
      if (n > 4) n = 4;
      if (n < 0) n = 0;
      d->kind = kOperandConstVector;
      // The high half of the byte is the number of elements stored, at most 4, one in each
      // sub-record. Three elements give 0x30 combined with the immediate class.
      d->accessClass = uint8_t((n << 4) | kAccessImmediate);
      for (int32_t i = 0; i < n; ++i) dump_vector_element(rtx_operand(x, i), &d->sub[i]);
      break;
    }
    case kRtxConst: dump_rtx_operand(rtx_operand(x, 0), d, callTarget); break;
    case kRtxReg:
      d->kind = kOperandRegister;
      setClass(d, kAccessRegister);
      dump_rtx_directly_op(x, nullptr, &d->sub[0]);
      break;
    case kRtxSubreg: {
      rtx inner = rtx_operand(x, 0);
      d->kind = kOperandPiece;
      setClass(d, kAccessPiece);
      if (!isCode(inner, kRtxReg)) {
        DUMP_FAILURE("dump_rtx_operand");
        break;
      }
      dump_rtx_directly_op(inner, nullptr, &d->sub[0]);
      // Set after the register has been described, because dump_rtx_directly_op writes 0 to this
      // field when it is given no offset.
      d->sub[0].registerOffset = uint16_t(rtx_piece_byte(x));
      break;
    }
    case kRtxMem:
      d->kind = kOperandMemory;
      dump_rtx_mem(x, d);
      break;
    case kRtxSymbolRef:
      d->kind = kOperandSymbol;
      setClass(d, kAccessSymbol);
      if (callTarget) {
        const char* overload = rtx_symbol_name(x) ? rtx_symbol_name(x) : "";
        int32_t name = intern_dump_string(overload);
        rtl_sub_set_constant(d->sub[0], name < 0 ? 0 : uint32_t(name));
        d->writtenNameLength = writtenNameLength(rtx_symbol_decl(x), overload);
      } else {
        d->sub[0].symbolIndex = dump_rtx_symbolref(x);
        // A bare symbol has no offset to narrow the use down, so the whole of it is marked.
        update_use_stat_to_full(x, d->sub[0].symbolIndex);
      }
      break;
    case kRtxVertexSymbol:
      d->kind = 0;
      setClass(d, vertexClass(x));
      dump_rtx_vertice_op(rtx_operand(x, 0), rtx_operand(x, 1), nullptr, &d->sub[0]);
      break;
    case kRtxPlus:
      d->kind = kOperandPlus;
      dump_rtx_directly_op(rtx_operand(x, 0), rtx_operand(x, 1), &d->sub[0]);
      break;
    default: DUMP_FAILURE("dump_rtx_operand");
  }
}

// ---- Instructions.

namespace {

enum Arity { kNotAnOp = 0, kOneSource = 1, kTwoSources = 2, kThreeSources = 3 };

// Tells how many operands of a set's source become separate source slots. A code in none of the
// lists makes dump_real_rtl_insn treat the set as a plain move of its whole source.
Arity arityOf(int32_t code) {
  static constexpr int16_t kOne[] = {84,  85,  86,  87,  88,  89,  92,  93,  94,  95,
                                     97,  98,  99,  101, 102, 103, 105, 106, 107, 108,
                                     109, 156, 157, 158, 159, 160, 210, 211, 212, 213,
                                     214, 215, 216, 217, 218, 219, 220, 221};
  static constexpr int16_t kTwo[] = {64,  65,  66,  69,  71,  72,  75,  76,  77,  78,
                                     79,  81,  82,  83,  96,  100, 104, 110, 112, 113,
                                     115, 116, 117, 118, 125, 126, 127, 130, 131, 134};
  static constexpr int16_t kThree[] = {187, 188, 189, 190, 191, 192};
  for (int16_t c : kOne)
    if (c == code) return kOneSource;
  for (int16_t c : kTwo)
    if (c == code) return kTwoSources;
  for (int16_t c : kThree)
    if (c == code) return kThreeSources;
  return kNotAnOp;
}

// Operand n of a pattern, counting from 1.
rtx patternOperand(rtx p, int32_t n) { return rtx_operand(p, n - 1); }

// The mask records which slots were filled: slots 0, 1 and 2 give 0x07. A null expression leaves
// its bit clear and its descriptor untouched, so optional operands can be passed without a test.
void put(rtl_insn_dump_record* r, int slot, rtx x, bool callTarget = false) {
  if (!x) return;
  dump_rtx_operand(x, &r->operands[slot], callTarget);
  r->operandMask |= uint8_t(1u << slot);
}

void putSamplerBits(rtl_insn_dump_record* r, int slot, rtx x) {
  if (!x) return;
  put(r, slot, x);
  // Runs after put, which sets the top flag bit. Bits 3 to 8 of the halfword move into the low six
  // flag bits and the top two are kept; a halfword of 0x48 gives 9.
  r->operands[slot].flags =
      uint8_t((r->operands[slot].flags & 0xC0) | ((rtx_flag_halfword(x) >> 3) & 0x3F));
}

}  // namespace

// Translates one instruction pattern into opcode and operand slots, with the main destination in
// slot 0 and sources from slot 1 up. Operands are numbered from 0 with rtx_operand but from 1 with
// patternOperand. The record should come in zeroed, as put merely adds bits to the mask.
void dump_real_rtl_insn(rtx p, rtl_insn_dump_record* r) {
  if (!p || !r) return;
  int32_t code = rtx_code_of(p);
  switch (code) {
    case kRtxSet: {
      rtx dest = rtx_operand(p, 0), src = rtx_operand(p, 1);
      int32_t op = src ? rtx_code_of(src) : -1;
      // Greater-than and less-or-equal are rewritten with their operands exchanged: a > b becomes
      // b < a, and a <= b becomes b >= a. Readers of the dump therefore meet just the less-than
      // and greater-or-equal forms of these comparisons.
      int32_t swapped = op == kRtxGt    ? kRtxLt
                        : op == kRtxLe  ? kRtxGe
                        : op == kRtxGtu ? kRtxLtu
                        : op == kRtxLeu ? kRtxGeu
                                        : -1;
      Arity arity = arityOf(op);
      if (swapped >= 0) {
        r->opcode = uint16_t(swapped);
        put(r, 1, rtx_operand(src, 1));
        put(r, 2, rtx_operand(src, 0));
      } else if (arity != kNotAnOp) {
        r->opcode = uint16_t(op);
        for (int i = 0; i < int(arity); ++i) put(r, 1 + i, rtx_operand(src, i));
      } else {
        // A move, or a source with an unlisted code: the whole source goes into slot 1, and the
        // mode is taken from the set itself.
        r->opcode = uint16_t(kRtxSet);
        r->mode = rtx_mode_of(p);
        put(r, 1, src);
      }
      put(r, 0, dest);
      return;
    }
    case kRtxCall:
      r->opcode = uint16_t(kRtxCall);
      r->mode = 0;
      put(r, 1, rtx_operand(p, 0), true);
      return;
    case kRtxReturn: r->opcode = uint16_t(code); return;
    case kRtxIfNz:
      r->opcode = uint16_t(code);
      r->mode = rtx_mode_of(p);
      put(r, 1, rtx_operand(p, 0));
      return;
    case 48:
    case 55:
    case 56:
    case 62:
      r->opcode = uint16_t(code);
      put(r, 1, rtx_operand(p, 0));
      return;
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61: r->opcode = uint16_t(code); return;
    case 194:
      r->opcode = uint16_t(code);
      put(r, 1, rtx_operand(p, 1));
      put(r, 2, rtx_operand(p, 2));
      put(r, 0, rtx_operand(p, 0));
      return;
    case 209:
      r->opcode = uint16_t(code);
      putSamplerBits(r, 1, patternOperand(p, 3));
      put(r, 0, patternOperand(p, 1));
      return;
    default: break;
  }
  // These three groups share one operand layout and differ in how many optional operands they
  // carry. With all of them present, the mask is 0x27 for the plain group, 0x2F with the fifth
  // operand and 0x3F with the sixth as well.
  bool plain = code == 193 || code == 195 || code == 204 || code == 208;
  bool withFifth =
      (code >= 196 && code <= 199) || code == 201 || code == 202 || code == 205 || code == 206;
  bool withSixth = code == 200 || code == 203 || code == 207;
  if (!plain && !withFifth && !withSixth) {
    DUMP_FAILURE("dump_real_rtl_insn");
    return;
  }
  r->opcode = uint16_t(code);
  put(r, 1, patternOperand(p, 3));
  putSamplerBits(r, 2, patternOperand(p, 4));
  if (withFifth || withSixth) put(r, 3, patternOperand(p, 5));
  if (withSixth) put(r, 4, patternOperand(p, 6));
  // These patterns list two operands ahead of their inputs: the second takes the destination slot
  // 0, and the first goes to slot 5, behind the inputs.
  put(r, 5, patternOperand(p, 1));
  put(r, 0, patternOperand(p, 2));
}

// ---- Functions and the unit.

rtl_function_dump* dump_rtl_function(rtx chain, tree function) {
  uint32_t count = 0;
  for (rtx insn = chain; insn; insn = rtx_next_insn(insn)) {
    switch (rtx_chain_kind_of(insn)) {
      case kChainInsn:
      case kChainCallInsn: ++count; break;
      // Jumps, barriers, labels and notes get no record. The filling loop must select the same two
      // kinds that are counted above, or it would run past the allocated records.
      case kChainJumpInsn:
      case kChainBarrier:
      case kChainCodeLabel:
      case kChainNote: break;
      default: DUMP_FAILURE("dump_rtl_function"); return nullptr;
    }
  }
  uint64_t bytes = sizeof(rtl_function_dump) + uint64_t(count) * sizeof(rtl_insn_dump_record);
  auto* f = static_cast<rtl_function_dump*>(gc_alloc_cleared_object(size_t(bytes)));
  if (!f) {
    DUMP_FAILURE("dump_rtl_function");
    return nullptr;
  }
  rtl_insn_dump_record* records = rtl_function_insns(f);
  uint32_t i = 0;
  for (rtx insn = chain; insn; insn = rtx_next_insn(insn)) {
    rtx_chain_kind kind = rtx_chain_kind_of(insn);
    if (kind == kChainInsn || kind == kChainCallInsn)
      dump_real_rtl_insn(rtx_insn_pattern(insn), &records[i++]);
  }
  rtl_function_info info{};
  rtl_function_record(function, &info);
  const char* name = tree_decl_name_text(function);
  int32_t nameOffset = intern_dump_string(name ? name : "");
  f->name = nameOffset < 0 ? 0 : uint32_t(nameOffset);
  f->frameBytes = info.frameBytes;
  // Registers are counted from 24 up at 16 bytes each: a highest pseudo of 26 gives (27 - 24) * 16
  // = 48, and 23 or less gives 0.
  f->virtualRegisterBytes =
      info.highestPseudo + 1 > kFirstPseudo ? (info.highestPseudo + 1 - kFirstPseudo) * 16 : 0;
  f->insnCount = count;
  f->normalArgumentBytes = info.normalArgumentBytes;
  f->indexedArgumentBytes = info.indexedArgumentBytes;
  f->resultBytes = info.resultBytes;
  // Comes after the instructions, so argument and result symbols that they introduced are already
  // in the table and receive their sizes.
  set_function_symbol_sizes(name ? name : "", f);
  return f;
}

// Enters the argument and result symbols of the listed functions with their proper storage codes.
// Since the first record for a name stands, this has to precede the dumping of instructions that
// refer to them.
void dump_rtl_variables(call_graph_node* functions) {
  compiler_rtl_dump_band* b = band();
  if (!b) return;
  for (call_graph_node* n = functions; n; n = cgraph_next_function(n)) {
    if (!ensureTables(b)) return;
    // One function can add three symbols, so room for them is made up front.
    if (b->symbolCount + 3 >= b->symbolCapacity && !growEntries(b)) {
      DUMP_FAILURE("dump_rtl_variables");
      return;
    }
    rtl_function_info info{};
    if (!rtl_function_record(cgraph_node_decl(n), &info)) continue;
    if (info.indexedArgument)
      dump_undeclared_symbol(rtx_symbol_name(info.indexedArgument), kStorageIndexedArgument);
    if (info.normalArgument)
      dump_undeclared_symbol(rtx_symbol_name(info.normalArgument), kStorageNormalArgument);
    // The result gets a symbol when its memory is addressed by a bare symbol; other addresses are
    // passed over.
    rtx result = info.resultMemory ? rtx_operand(info.resultMemory, 0) : nullptr;
    if (isCode(result, kRtxSymbolRef))
      dump_undeclared_symbol(rtx_symbol_name(result), kStorageResult);
  }
}

// Drops the tables and resets counts and capacities, so a later dump starts from nothing. Indices,
// name offsets and record pointers handed out earlier lose their meaning.
void release_rtl_dump_tables() {
  compiler_rtl_dump_band* b = band();
  if (!b) return;
  if (b->symbolBlock) {
    gc_free_object(b->symbolOffsets);
    gc_free_object(b->symbolBlock);
    gc_free_object(b->stringBlock);
  }
  *b = compiler_rtl_dump_band{};
}

// Sums the sizes, allocates the blob once, and copies the blocks in the order that rtl_unit_valid
// expects. On success the thread state owns the new unit in place of the old one, and the tables
// and function dumps are gone. On failure the previous finished unit stays.
bool dump_rtl_unit(call_graph_node* functions) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return false;
  compiler_rtl_dump_band* b = &s->rtlDump;
  uint64_t functionCount = 0, functionBytes = 0;
  for (call_graph_node* n = functions; n; n = cgraph_next_function(n)) {
    const rtl_function_dump* f = cgraph_node_dump(n);
    if (!f) continue;
    ++functionCount;
    functionBytes +=
        sizeof(rtl_function_dump) + uint64_t(f->insnCount) * sizeof(rtl_insn_dump_record);
  }
  uint64_t symbols = uint64_t(b->symbolCount);
  uint64_t size = kRtlSymbolTableOffset + 4 * symbols + uint64_t(b->symbolBytes) + functionBytes +
                  uint64_t(b->stringBytes);
  // The header's offsets are 32 bits wide, so a larger total is refused before allocating. The
  // blob comes from calloc, unlike the working tables, which live on the collected heap.
  auto* unit = size <= 0xFFFFFFFFu ? static_cast<rtl_unit_dump*>(calloc(1, size_t(size))) : nullptr;
  if (!unit) {
    DUMP_FAILURE("dump_rtl_unit");
    release_rtl_dump_tables();
    return false;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(unit);
  unit->shaderKind = uint32_t(s->fe.language.glsl_shader_stage);
  unit->symbolTableOffset = kRtlSymbolTableOffset;
  unit->symbolCount = uint32_t(symbols);
  unit->symbolBlockOffset = uint32_t(kRtlSymbolTableOffset + 4 * symbols);
  unit->symbolBlockLength = uint32_t(b->symbolBytes);
  unit->functionBlockOffset = unit->symbolBlockOffset + unit->symbolBlockLength;
  unit->functionCount = uint32_t(functionCount);
  unit->stringBlockOffset = uint32_t(unit->functionBlockOffset + functionBytes);
  unit->stringBlockLength = uint32_t(b->stringBytes);
  // The tables do not exist when nothing was dumped, so this and the similar tests avoid copying
  // from a null pointer.
  if (symbols) memcpy(out + kRtlSymbolTableOffset, b->symbolOffsets, 4 * symbols);
  if (b->symbolBytes) memcpy(out + unit->symbolBlockOffset, b->symbolBlock, size_t(b->symbolBytes));
  uint64_t at = unit->functionBlockOffset;
  for (call_graph_node* n = functions; n; n = cgraph_next_function(n)) {
    rtl_function_dump* f = cgraph_node_dump(n);
    if (!f) continue;
    size_t bytes = sizeof(rtl_function_dump) + size_t(f->insnCount) * sizeof(rtl_insn_dump_record);
    memcpy(out + at, f, bytes);
    at += bytes;
    // The dump has just been copied, so it is freed and the node's pointer cleared in the same
    // step, leaving no node that refers to freed memory.
    gc_free_object(f);
    cgraph_node_set_dump(n, nullptr);
  }
  if (b->stringBytes) memcpy(out + unit->stringBlockOffset, b->stringBlock, size_t(b->stringBytes));
  release_rtl_dump_tables();
  // The old unit is released after the new one is complete, so finishedUnit is not left empty by
  // an error on the way.
  release_unit_dump(s->finishedUnit);
  s->finishedUnit = unit;
  return true;
}
