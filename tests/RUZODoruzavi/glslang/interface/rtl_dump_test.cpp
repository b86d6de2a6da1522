// The unit blob: record fields, string interning, the prefix and data type
// codes, usage marking, growth of the working tables, packing against the
// test-side builder, and the checked readers against truncated or lying blobs.
#include "interface/rtl_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fe/rtl.h"
#include "gl/stage_codes.h"
#include "interface/thread_state.h"
#include "unit_blob_builder.h"

namespace {

using qmtest::BlobSymbol;
using qmtest::BlobType;
using qmtest::UnitBlobBuilder;

// Compiler state lives per thread, so the tests that call the dump itself run through this
// fixture, which readies that state beforehand and releases the dump's tables, the packed unit and
// the garbage-collected objects afterwards. Tests of pure helpers and of the blob readers use
// plain TEST instead.
class RtlDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    s_ = current_compiler_thread_state();
    // Vertex is the starting stage. A test that packs for another stage must set it here and in
    // its UnitBlobBuilder alike, or the two blobs are not built for the same shader kind.
    s_->fe.language.glsl_shader_stage = int32_t{kShaderKindVertex};
    gc_init();
  }
  void TearDown() override {
    release_rtl_dump_tables();
    release_unit_dump(s_->finishedUnit);
    // The state outlives the test, so the pointer is cleared along with the release; pack() in a
    // later test would otherwise find a stale unit.
    s_->finishedUnit = nullptr;
    gc_release_all();
  }
  // Packs the unit and hands over its bytes.
  std::vector<uint8_t> pack() {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a vector. The null check below then covers a failed dump by yielding an
    // empty vector.
    EXPECT_TRUE(dump_rtl_unit(nullptr));
    const rtl_unit_dump* u = s_->finishedUnit;
    if (!u) return {};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(u);
    // The bytes are copied out, so the vector stays usable after TearDown or another dump releases
    // the unit.
    return std::vector<uint8_t>(p, p + rtl_unit_dump_size(u));
  }
  // Feeds a record made by the builder straight into the dump's tables and returns its symbol
  // index. The name offsets inside the record were assigned by the builder, so they hold for the
  // dump only while both intern the same names in the same order. Member names are not interned
  // here: a caller whose symbol has members interns them itself, right after this call.
  int32_t append(UnitBlobBuilder& b, const BlobSymbol& sym) {
    std::vector<uint8_t> r = b.symbolRecord(sym);
    // The dump's string block takes the same names in the same order.
    intern_dump_string(sym.type.name.c_str());
    // An empty name is not free: it takes one byte for its NUL, so interning it here would shift
    // the offsets of the names that follow.
    if (!sym.blockName.empty()) intern_dump_string(sym.blockName.c_str());
    return append_dump_symbol(reinterpret_cast<const rtl_symbol_record*>(r.data()),
                              uint32_t(r.size()));
  }
  compiler_thread_state* s_ = nullptr;
};

TEST(RtlDumpRecords, FieldsSitAtTheirBits) {
  struct {
    rtl_field field;
    uint32_t value;
    // Index of the 32-bit word that holds the field, counted from the record's name word. The
    // expected value is the entire content of that word, for example 0x1FFF at bit 17 gives
    // 0x3FFE0000 for kTypeMemberOffset.
    int word;
    uint32_t expected;
  } rows[] = {
      {kTypeName, 0xFFFF, 0, 0x0000FFFF},
      {kTypeSize, kTypeSizeNotSet, 1, 0x0001FFFF},
      {kTypeMemberOffset, 0x1FFF, 1, 0x3FFE0000},
      {kTypeArrayCount, 0x1FFF, 2, 0x00001FFF},
      {kTypeUseState, kUseFully, 2, 2u << 14},
      {kTypeLayoutBits, 3, 2, 3u << 18},
      {kTypeRowMajor, 1, 2, 1u << 20},
      {kTypeInterpolation, 3, 2, 3u << 21},
      {kTypeExplicitLocation, 1, 2, 1u << 23},
      {kTypeLocation, 0xFFFF, 3, 0xFFFF},
      {kTypeDeclFlags, 3, 3, 3u << 16},
      {kTypeDataType, 82, 3, 82u << 18},
      {kTypeBasicType, 69, 4, 69},
      {kTypeBitmapBytes, 0x3FF, 4, 0x3FFu << 8},
      {kTypeNextMember, 0x3FFF, 4, 0x3FFFu << 18},
      {kTypeFirstMember, 0x3FFF, 5, 0x3FFF},
      {kTypeVectorDim, 3, 5, 3u << 14},
  };
  for (const auto& r : rows) {
    rtl_type_record t{};
    // The value is passed with the bits above the field's width set as well. A setter that shifted
    // without masking would spill them into the neighbouring fields, which the loop over the words
    // would show.
    rtl_type_set(t, r.field, r.value | ~rtl_field_mask(r.field));  // excess bits stay out
    // Reads the record as six consecutive words, so this check depends on name being the first of
    // them and on no padding in between.
    const uint32_t* w = &t.name;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(w[i], i == r.word ? r.expected : 0u)
          << "field at word " << r.word << " bit " << int(r.field.low) << ", word " << i;
    EXPECT_EQ(rtl_type_get(t, r.field), r.value);
  }
  // The 16-bit block name fills bits 13 to 28, so the instance flag at bit 29 sits directly above
  // it. The qualifier class starts at bit 8, which leaves eight bits below it.
  EXPECT_EQ(rtl_put(0, kPrefixBlockName, 0xFFFF), 0xFFFFu << 13);
  EXPECT_EQ(rtl_put(0, kPrefixInstanceName, 1), 1u << 29);
  EXPECT_EQ(rtl_put(0, kPrefixQualifierClass, 5), 5u << 8);
}

TEST_F(RtlDump, NamesAreStoredOnceAndFoundWhole) {
  EXPECT_EQ(find_dump_string("a"), -1) << "no tables yet";
  // Offsets count the terminating NUL: "gl_Position" takes bytes 0 to 11, "pos" 12 to 15, and the
  // empty name byte 16, for 17 bytes in total. The empty name gets its own entry and does not
  // share the NUL that ends an earlier name.
  EXPECT_EQ(intern_dump_string("gl_Position"), 0);
  EXPECT_EQ(intern_dump_string("pos"), 12);
  EXPECT_EQ(intern_dump_string("gl_Position"), 0);
  EXPECT_EQ(intern_dump_string(""), 16);
  EXPECT_EQ(intern_dump_string(""), 16);
  EXPECT_EQ(find_dump_string("po"), -1) << "a prefix is no match";
  EXPECT_EQ(find_dump_string("gl_"), -1);
  EXPECT_EQ(find_dump_string("pos"), 12);
  EXPECT_EQ(s_->rtlDump.stringBytes, 17);
}

TEST(RtlDumpCodes, StorageCodeAndQualifierClass) {
  // The same qualifier maps differently by stage: 6 gives 3 in a vertex shader but 5 in a fragment
  // shader. A nonzero builtin takes precedence, so builtin 21 with qualifier 14 gives 21 and not
  // 7, and 0x1FF comes out as 0xFF, within eight bits.
  struct {
    uint32_t builtin, qualifier, kind, storage;
  } storage[] = {
      {0, 6, kShaderKindVertex, 3},    {0, 8, kShaderKindVertex, 3},
      {0, 6, kShaderKindFragment, 5},  {0, 8, kShaderKindGeometry, 5},
      {0, 7, kShaderKindVertex, 6},    {0, 9, kShaderKindFragment, 6},
      {0, 14, kShaderKindVertex, 7},   {0, 15, kShaderKindVertex, 8},
      {0, 0, kShaderKindVertex, 0},    {0, 13, kShaderKindVertex, 0},
      {21, 14, kShaderKindVertex, 21}, {0x1FF, 6, 0, 0xFF},
  };
  for (const auto& r : storage)
    EXPECT_EQ(rtl_storage_code(r.builtin, r.qualifier, r.kind), r.storage)
        << r.builtin << " " << r.qualifier << " " << r.kind;
  // For storage classes 1 and 3 the qualifier makes no difference in these rows, while for 0 and 2
  // it picks the class: class 0 gives 3 for qualifier 8 but 5 for qualifier 6.
  struct {
    uint32_t storageClass, qualifier, cls;
  } classes[] = {{1, 8, 1}, {1, 0, 1}, {0, 8, 3}, {0, 9, 3}, {0, 6, 5},
                 {2, 8, 4}, {2, 9, 4}, {2, 7, 2}, {3, 8, 0}, {3, 0, 0}};
  for (const auto& r : classes)
    EXPECT_EQ(rtl_qualifier_class(r.storageClass, r.qualifier), r.cls)
        << r.storageClass << " " << r.qualifier;
}

TEST(RtlDumpCodes, DataTypeCodes) {
  // A scalar has h and g both 0, and a vector adds h - 1 to its scalar's code, so a four-component
  // float is 8 + 3 = 11. Matrices follow the vectors in the same order for float and double: h 3,
  // g 4 is 8 + 12 = 20 and 25 + 12 = 37. Integer and bool matrices give kDataTypeInvalid, which is
  // distinct from the kDataTypeOther of structures, blocks and basic types without a code.
  struct {
    uint32_t basic, h, g, code;
  } rows[] = {
      {kBasicFloat, 0, 0, 8},
      {kBasicFloat, 2, 0, 9},
      {kBasicFloat, 4, 0, 11},
      {kBasicFloat, 2, 2, 12},
      {kBasicFloat, 3, 3, 13},
      {kBasicFloat, 4, 4, 14},
      {kBasicFloat, 3, 2, 15},
      {kBasicFloat, 4, 2, 16},
      {kBasicFloat, 2, 3, 17},
      {kBasicFloat, 4, 3, 18},
      {kBasicFloat, 2, 4, 19},
      {kBasicFloat, 3, 4, 20},
      {kBasicDouble, 0, 0, 25},
      {kBasicDouble, 3, 0, 27},
      {kBasicDouble, 2, 2, 29},
      {kBasicDouble, 3, 4, 37},
      {kBasicInt, 0, 0, 0},
      {kBasicInt, 4, 0, 3},
      {kBasicUint, 0, 0, 21},
      {kBasicUint, 3, 0, 23},
      {kBasicBool, 0, 0, 4},
      {kBasicBool, 4, 0, 7},
      {7, 0, 0, 38},
      {11, 0, 0, 44},
      {13, 0, 0, 42},
      {34, 0, 0, 53},
      {43, 0, 0, 48},
      {46, 0, 0, 72},
      {48, 0, 0, 72},
      {49, 0, 0, 80},
      {kBasicStructure, 0, 0, kDataTypeOther},
      {kBasicBlock, 0, 0, kDataTypeOther},
      {0, 0, 0, kDataTypeOther},
      {50, 0, 0, kDataTypeOther},
      {kBasicInt, 2, 2, kDataTypeInvalid},
      {kBasicBool, 3, 3, kDataTypeInvalid},
  };
  // h is the column's component count and g the column count: a 2x3 matrix
  // (two columns of three) is 15.
  for (const auto& r : rows)
    EXPECT_EQ(rtl_data_type_code(r.basic, r.h, r.g), r.code)
        << "basic " << r.basic << " h " << r.h << " g " << r.g;
}

// An operand the dump cannot describe is an internal compiler error under
// the dump's source name (inside a compile it ends the compile).
TEST_F(RtlDump, AnOperandOutsideTheListsIsAnInternalError) {
  // A bare product is a valid rtx but not an operand form that dump_rtx_operand handles, so it
  // reaches the error path.
  rtx product = new_rtx_ee(MULT, SImode, nullptr, nullptr);
  ASSERT_NE(product, nullptr);
  rtl_operand_descriptor d{};
  // The capture has to start before the call and end after it, since the error text goes to
  // stderr. No compile is running here, so the call returns and the text can be examined.
  testing::internal::CaptureStderr();
  dump_rtx_operand(product, &d, false);
  const std::string err = testing::internal::GetCapturedStderr();
  // The match ends at the colon after the source name, so the text that follows it may change
  // freely.
  EXPECT_NE(err.find("internal compiler error: in dump_rtx_operand, at RUZODoruzavi/glslang/fe/sl_Dump_rtl:"),
            std::string::npos)
      << err;
}

TEST_F(RtlDump, ConstantIndicesMarkElementsAndMembers) {
  UnitBlobBuilder b;
  BlobSymbol array;
  // 64 bytes over 4 elements makes a stride of 16, which turns the byte offsets passed below into
  // element numbers.
  array.storage = kStorageUniform;
  array.type = BlobType{.name = "u", .size = 64, .arrayCount = 4};
  BlobSymbol light;
  light.type = BlobType{.name = "light", .size = 96, .arrayCount = 2, .basicType = kBasicStructure};
  light.type.members = {BlobType{.name = "pos", .size = 16},
                        BlobType{.name = "dir", .size = 32, .memberOffset = 16, .arrayCount = 2}};
  ASSERT_EQ(append(b, array), 0);
  ASSERT_EQ(append(b, light), 1);
  for (const BlobType& m : light.type.members) intern_dump_string(m.name.c_str());

  // Taken after both appends: an append may grow the symbol table, and a pointer into it from
  // before could then dangle.
  rtl_type_record* u = &rtl_dump_symbol_record(0)->type;
  mark_element_used(nullptr, u, 0);
  // Byte 32 is element 2, so together with element 0 the bitmap reads 0b0101. Offset 4096 would be
  // element 256 and leaves the bitmap alone.
  mark_element_used(nullptr, u, 32);
  mark_element_used(nullptr, u, 4096);  // past the array: nothing is marked
  EXPECT_EQ(rtl_type_bitmap(u)[0], 0b0101);
  EXPECT_EQ(rtl_type_get(*u, kTypeUseState), kUsePartly);
  mark_element_used(nullptr, u, 16);
  // Byte 63 is the last byte of element 3, so an offset inside an element counts for that element.
  // With all four bits set the state moves from partly to fully used.
  mark_element_used(nullptr, u, 63);
  EXPECT_EQ(rtl_type_bitmap(u)[0], 0b1111);
  EXPECT_EQ(rtl_type_get(*u, kTypeUseState), kUseFully);

  // light[1].dir[1]: element 1 of the array, and within it member dir, element 1.
  rtl_type_record* l = &rtl_dump_symbol_record(1)->type;
  // The offset is 80 and light has a stride of 96 / 2 = 48, so this is element 1 with 32 bytes
  // left over. Those fall in dir, which starts at 16 and has a stride of 32 / 2 = 16, giving dir's
  // element 1. The member pos does not cover the offset and stays kUseNever.
  mark_element_used(nullptr, l, 48 + 16 + 16);
  EXPECT_EQ(rtl_type_bitmap(l)[0], 0b10);
  EXPECT_EQ(rtl_type_get(*l, kTypeUseState), kUsePartly);
  const rtl_type_record* pos = rtl_type_first_member(l);
  const rtl_type_record* dir = rtl_type_next_member(pos);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(rtl_type_get(*pos, kTypeUseState), kUseNever);
  EXPECT_EQ(rtl_type_get(*dir, kTypeUseState), kUsePartly);
  // The unary plus passes a copy of the value, because EXPECT_EQ takes its arguments by reference
  // and the record's field should not be bound to one. The value is the member's offset with no
  // array index added: 16, not 80.
  EXPECT_EQ(+dir->offsetInSymbol, 16);
  EXPECT_EQ(rtl_type_bitmap(dir)[0], 0b10);

  // Marks the symbol and its members in one go and fills whole bitmap bytes. That is why
  // two-element arrays show 0xFF here, where marking their elements one by one would give 0b11.
  mark_all_elements_used(nullptr, l);
  EXPECT_EQ(rtl_type_bitmap(l)[0], 0xFF);
  EXPECT_EQ(rtl_type_get(*pos, kTypeUseState), kUseFully);
  EXPECT_EQ(rtl_type_bitmap(dir)[0], 0xFF);
  EXPECT_EQ(rtl_type_get(*l, kTypeUseState), kUseFully);
}

// Symbols beyond the first 1,024, a long name and a large bitmap all fit.
TEST_F(RtlDump, TablesGrowOnBytesAsWellAsEntries) {
  std::string longName(300, 'n');
  UnitBlobBuilder b;
  BlobSymbol big;
  big.type = BlobType{.name = longName, .size = 16 * 900, .arrayCount = 900};  // 113-byte bitmap
  big.type.bitmap.assign(113, 0);
  // 900 elements need 112 full bytes and 4 bits more, so byte 112 holds elements 896 to 899.
  // Setting its low four bits makes 899 the last used element, which the checks on 899 and 900
  // rely on.
  big.type.bitmap[112] = 0x0F;
  ASSERT_EQ(append(b, big), 0);
  b.symbol(big);
  for (int i = 1; i < 1300; ++i) {
    // The padding makes the string block grow repeatedly too. All names with their NULs come to
    // 55,051 bytes, below the 64 KiB that a record's name field can address; longer names or more
    // symbols could cross that limit.
    std::string n = "arg" + std::to_string(i) + std::string(35, 'x');
    ASSERT_EQ(dump_undeclared_symbol(n.c_str(), kStorageIndexedArgument), i);
    BlobSymbol sym;
    sym.storage = kStorageIndexedArgument;
    // A symbol recorded by name alone has no declaration to draw on: its size is marked as not
    // set, it counts as fully used, and its type fields are zero. They are spelled out to override
    // the builder's defaults.
    sym.type = BlobType{.name = n,
                        .size = kTypeSizeNotSet,
                        .useState = kUseFully,
                        .dataType = 0,
                        .basicType = 0,
                        .vectorDim = 0};
    b.symbol(sym);
  }
  // The storage passed here differs from the one recorded, and the existing index still comes
  // back, so lookup goes by name.
  EXPECT_EQ(dump_undeclared_symbol(("arg7" + std::string(35, 'x')).c_str(), kStorageResult), 7)
      << "a name already recorded keeps its record";
  // Has to be read before pack(), which empties the working tables.
  EXPECT_GE(s_->rtlDump.symbolCapacity, 1300);
  std::vector<uint8_t> blob = pack();
  // A comparison of every byte, so the builder must have received the symbols in the order in
  // which the dump recorded them.
  EXPECT_EQ(blob, b.build());
  const auto* u = reinterpret_cast<const rtl_unit_dump*>(blob.data());
  ASSERT_TRUE(rtl_unit_valid(u, blob.size()));
  EXPECT_EQ(u->symbolCount, 1300u);
  const rtl_symbol_record* first = rtl_unit_symbol(u, blob.size(), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rtl_unit_name(u, blob.size(), rtl_type_get(first->type, kTypeName)), longName);
  EXPECT_TRUE(rtl_type_element_used(&first->type, 899));
  EXPECT_FALSE(rtl_type_element_used(&first->type, 900));
  const rtl_symbol_record* last = rtl_unit_symbol(u, blob.size(), 1299);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(rtl_unit_name(u, blob.size(), rtl_type_get(last->type, kTypeName))),
            "arg1299" + std::string(35, 'x'));
  EXPECT_EQ(s_->rtlDump.symbolBlock, nullptr) << "packing clears the tables";
  EXPECT_EQ(s_->rtlDump.symbolCount, 0);
}

// A name that would start past 64 KiB cannot be referred to by a record's
// 16-bit field: it is refused and the compile counts an error.
TEST_F(RtlDump, NamesPastTheNameFieldAreRefused) {
  std::string chunk(1000, 'c');
  int32_t at = 0;
  // Entries take 1,002 bytes up to index 9 and 1,003 from then on. Index 65 starts at 65,185 and
  // is accepted although it ends beyond 64 KiB; index 66 would start at 66,188 and is refused. The
  // bound of 80 ends the loop should no refusal come, and the next check then fails.
  for (int i = 0; at >= 0 && i < 80; ++i)
    at = intern_dump_string((chunk + std::to_string(i)).c_str());
  EXPECT_EQ(at, -1);
  // The limit applies to where a name starts, so the block may exceed 0xFFFF by up to one entry.
  EXPECT_LE(s_->rtlDump.stringBytes, 0xFFFF + 1006);
  EXPECT_GE(s_->fe.diagnostics.current->counts[kDiagnosticError], 1);
  // The error count belongs to the thread's state, so it is put back to zero and does not carry
  // over into a later test.
  s_->fe.diagnostics.current->counts[kDiagnosticError] = 0;
}

TEST_F(RtlDump, PackedUnitsAgreeWithTheBuilder) {
  // Matches the stage given to the builder on the next line; SetUp had chosen vertex.
  s_->fe.language.glsl_shader_stage = int32_t{kShaderKindFragment};
  UnitBlobBuilder b(kShaderKindFragment);
  BlobSymbol block;
  block.storage = kStorageUniform;
  block.qualifierClass = 5;
  block.blockName = "Lights";
  block.instanceName = true;
  block.type = BlobType{.name = "l", .size = 32, .basicType = kBasicBlock};
  block.type.members = {BlobType{.name = "a", .size = 16},
                        BlobType{.name = "b", .size = 16, .memberOffset = 16}};
  ASSERT_EQ(append(b, block), 0);
  // append() has interned "l" and "Lights"; the member names follow in declaration order so that
  // their offsets equal those the builder wrote into the member records.
  intern_dump_string("a");
  intern_dump_string("b");
  b.symbol(block);
  // A function's argument and result symbols, their sizes written afterwards.
  ASSERT_EQ(dump_undeclared_symbol("f_idx_arg", kStorageIndexedArgument), 1);
  ASSERT_EQ(dump_undeclared_symbol("f_nor_arg", kStorageNormalArgument), 2);
  ASSERT_EQ(dump_undeclared_symbol("f_ret", kStorageResult), 3);
  rtl_function_dump f{};
  f.normalArgumentBytes = 32;
  f.indexedArgumentBytes = 48;
  f.resultBytes = 16;
  // Finds the three symbols through the function's name and the suffixes _idx_arg, _nor_arg and
  // _ret. They must therefore be recorded already, and the sizes must be written before pack()
  // turns the tables into the unit.
  set_function_symbol_sizes("f", &f);
  // Listed in the order in which the symbols were recorded above, since the blobs are compared
  // byte for byte.
  for (auto [n, storage, size] : {std::tuple{"f_idx_arg", kStorageIndexedArgument, 48u},
                                  std::tuple{"f_nor_arg", kStorageNormalArgument, 32u},
                                  std::tuple{"f_ret", kStorageResult, 16u}}) {
    BlobSymbol sym;
    sym.storage = storage;
    sym.type = BlobType{.name = n,
                        .size = size,
                        .useState = kUseFully,
                        .dataType = 0,
                        .basicType = 0,
                        .vectorDim = 0};
    b.symbol(sym);
  }
  std::vector<uint8_t> blob = pack();
  EXPECT_EQ(blob, b.build());
  const auto* u = reinterpret_cast<const rtl_unit_dump*>(blob.data());
  ASSERT_TRUE(rtl_unit_valid(u, blob.size()));
  EXPECT_EQ(u->functionCount, 0u);
  EXPECT_EQ(u->stringBlockOffset, u->functionBlockOffset) << "no functions: strings follow symbols";
  const rtl_symbol_record* s0 = rtl_unit_symbol(u, blob.size(), 0);
  ASSERT_NE(s0, nullptr);
  // The block's name is reached through the symbol's prefix word; the type record's own name field
  // refers to "l".
  EXPECT_EQ(rtl_unit_name(u, blob.size(), rtl_get(s0->prefix, kPrefixBlockName)),
            std::string("Lights"));
}

// What a lying or truncated blob does to the readers: each mutation is refused.
TEST(UnitBlobReader, RefusesTruncatedAndLyingBlobs) {
  UnitBlobBuilder b(kShaderKindVertex);
  BlobSymbol s;
  s.type = BlobType{.name = "s", .size = 32, .basicType = kBasicStructure};
  s.type.members = {BlobType{.name = "x", .size = 16},
                    BlobType{.name = "y", .size = 16, .memberOffset = 16}};
  b.symbol(s);
  qmtest::BlobFunction fn{.name = "main"};
  fn.insns.resize(2);
  b.function(fn);
  // The valid blob from which the mutations start: one structure with two members and one function
  // with two instructions. Each case changes a copy, so the cases do not affect one another.
  const std::vector<uint8_t> good = b.build();

  auto word = [](std::vector<uint8_t>& v, size_t at, uint32_t value) {
    // memcpy writes the word at any byte offset without needing the buffer to be aligned for
    // uint32_t.
    memcpy(v.data() + at, &value, 4);
  };
  auto view = [](const std::vector<uint8_t>& v) {
    return reinterpret_cast<const rtl_unit_dump*>(v.data());
  };
  {
    const rtl_unit_dump* u = view(good);
    ASSERT_TRUE(rtl_unit_valid(u, good.size()));
    const rtl_symbol_record* sym = rtl_unit_symbol(u, good.size(), 0);
    ASSERT_NE(sym, nullptr);
    // The extent covers the structure and its two members at 28 bytes each, 84 in all. With the
    // 4-byte prefix the symbol record is 88 bytes, the distance used for functionAt below.
    EXPECT_EQ(rtl_type_record_extent(&sym->type, good.size()), 28u + 28 + 28);
    ASSERT_NE(rtl_unit_function(u, good.size(), 0), nullptr);
    EXPECT_EQ(+rtl_unit_function(u, good.size(), 0)->insnCount, 2u);
    EXPECT_STREQ(rtl_unit_name(u, good.size(), rtl_unit_function(u, good.size(), 0)->name), "main");
    // Covers an empty blob, one that ends inside the header, and one that lacks just its last
    // byte.
    for (size_t cut : {size_t(0), size_t(20), good.size() - 1})
      EXPECT_FALSE(rtl_unit_valid(u, cut)) << "cut at " << cut;
  }
  // The symbol table has one 4-byte entry here, and the record follows it. These positions hold
  // for this blob alone, so adding a symbol or a member above means recomputing them.
  const size_t symbolAt = kRtlSymbolTableOffset + 4;  // the one symbol record
  const size_t typeAt = symbolAt + 4;
  const size_t functionAt = symbolAt + 88;
  struct Lie {
    const char* what;
    // word is passed as an argument because a lambda converts to a function pointer only if it
    // captures nothing.
    void (*apply)(std::vector<uint8_t>&, decltype(word)&);
  } lies[] = {
      {"symbol count past the table", [](auto& v, auto& w) { w(v, 16, 0x40000000); }},
      {"symbol table offset", [](auto& v, auto& w) { w(v, 12, 40); }},
      {"symbol block longer than the blob", [](auto& v, auto& w) { w(v, 24, 0xFFFFFF00); }},
      {"string block past the end", [](auto& v, auto& w) { w(v, 8, 0x10000); }},
  };
  for (const Lie& lie : lies) {
    std::vector<uint8_t> v = good;
    lie.apply(v, word);
    // The readers are called even though validation has failed: each has to refuse a bad header by
    // itself, without relying on its caller to have checked first.
    EXPECT_FALSE(rtl_unit_valid(view(v), v.size())) << lie.what;
    EXPECT_EQ(rtl_unit_symbol(view(v), v.size(), 0), nullptr) << lie.what;
    EXPECT_EQ(rtl_unit_function(view(v), v.size(), 0), nullptr) << lie.what;
    EXPECT_EQ(rtl_unit_name(view(v), v.size(), 0), nullptr) << lie.what;
  }
  // Lies inside a record: the header holds, the record is refused.
  struct RecordLie {
    const char* what;
    // Byte position in the blob. The first member starts 28 bytes after its parent's type record,
    // so typeAt + 28 + 16 is that member's word 4. The value replaces the whole word: basic type 1
    // in the low bits, the link to the next member from bit 18 up.
    size_t at;
    uint32_t value;
  } recordLies[] = {
      {"symbol offset past the block", kRtlSymbolTableOffset, 80},
      {"bitmap past the block", typeAt + 16, (kBasicStructure | (0x3FFu << 8))},
      {"first member past the block", typeAt + 20, 0x3FFF},
      {"first member inside the fixed part", typeAt + 20, 4},
      {"member chain past the block", typeAt + 28 + 16, (1u | (0x3FFFu << 18))},
      {"members overlapping", typeAt + 28 + 16, (1u | (4u << 18))},
  };
  for (const RecordLie& lie : recordLies) {
    std::vector<uint8_t> v = good;
    word(v, lie.at, lie.value);
    // The header must still pass, which shows that the refusal below comes from the check of the
    // record itself.
    ASSERT_TRUE(rtl_unit_valid(view(v), v.size())) << lie.what;
    EXPECT_EQ(rtl_unit_symbol(view(v), v.size(), 0), nullptr) << lie.what;
  }
  {
    std::vector<uint8_t> v = good;
    word(v, functionAt + 12, 0x01000000);  // instruction count past the block
    EXPECT_EQ(rtl_unit_function(view(v), v.size(), 0), nullptr);
    v = good;
    // Word 32 holds the function count. Raising it lets index 1 past the count check, so the
    // refusal has to come from examining the entry; function 0 stays readable.
    word(v, 32, 2);  // a second function that is not there
    EXPECT_EQ(rtl_unit_function(view(v), v.size(), 1), nullptr);
    EXPECT_NE(rtl_unit_function(view(v), v.size(), 0), nullptr);
    EXPECT_EQ(rtl_unit_symbol(view(good), good.size(), 1), nullptr) << "index past the count";
    const rtl_unit_dump* u = view(good);
    // An offset equal to the block's length is one past its last byte, the smallest offset that
    // must be refused.
    EXPECT_EQ(rtl_unit_name(u, good.size(), u->stringBlockLength), nullptr);
    v = good;
    v.back() = 'z';  // the last name loses its NUL
    const rtl_unit_dump* w = view(v);
    // Four letters and the NUL put the start of "main" 5 bytes before the end. The offset itself
    // is in range, but with the NUL overwritten no terminator is left inside the block, so the
    // reader must return null and not run past the blob.
    uint32_t last = w->stringBlockLength - 5;  // "main" is the last name
    EXPECT_EQ(rtl_unit_name(w, v.size(), last), nullptr);
  }
}

}  // namespace
