// The instruction encoder: hand-made instruction records encoded into
// tokens and compared with tokens built from the format's fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/link.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"
#include "link_fixture.h"
#include "sm4_disassembler.h"
#include "sm4_tokens.h"

namespace {

using qmtest::BlobSymbol;
using sm4t::Operand;
using Tokens = std::vector<uint32_t>;

// Modes.
constexpr uint8_t kSI = 6, kSF = 10, kDF = 11, kV4SI = 14, kV2SF = 15, kV3SF = 16, kV4SF = 17;
// The helper op() passes this value to the control field, which starts at bit 11 of the opcode
// token, so bit 6 here lands on bit 17 there. The text form shows the unshifted value, as in
// mov<c=0x40>.
constexpr uint32_t kControl42 = 1u << 6;  // bit 17 of the opcode token
// Bits 5 and 6 of the control field, 0x60 in the text form. Integer moves carry it where float
// moves carry kControl42.
constexpr uint32_t kControl43 = 3u << 5;  // bits 16 and 17
// A null operand is this single token with no register number after it, so it adds one to an
// instruction's length where a register operand adds two.
constexpr uint32_t kNullToken = 0xD000;
// Bits of a destination mask, one for each component. Sources do not use these: they take
// component numbers 0 to 3.
constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;

// Each of these three helpers gives the operand token alone. The register number is a separate
// token, which is why the expected lists read dst(...), 0, one(...), 1 and so on.
Operand dst(uint32_t type, uint32_t mask) { return sm4t::reg4(type).mask(mask); }
Operand src(uint32_t type, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return sm4t::reg4(type).swizzle(x, y, z, w);
}
Operand one(uint32_t type, uint32_t c) { return sm4t::reg4(type).select(c); }
// The length counts every token of the instruction, including this one. In op(30, 7) that is the
// opcode, a destination of two tokens and two sources of two each. Extended says that another
// token belonging to the opcode comes before the operands.
uint32_t op(uint32_t opcode, uint32_t length, uint32_t control = 0, bool extended = false) {
  return sm4t::opcode(opcode, length, control, extended);
}

// Pseudo registers start at 24 in these tests: with tempBase at 0, number 24 is encoded as r0, 25
// as r1 and 30 as r6. The mode is set on both the operand and its first sub-operand.
rtl_operand_descriptor reg(uint16_t number, uint8_t mode) {
  rtl_operand_descriptor o{};
  o.kind = kOperandRegister;
  o.mode = mode;
  o.accessClass = kAccessRegister;
  o.sub[0].code = kOperandRegister;
  o.sub[0].mode = mode;
  o.sub[0].value = number;
  o.sub[0].indexRegister = kNoIndexRegister;
  return o;
}
// Part of a register that begins byteOffset bytes in. With four bytes to a component, an offset of
// 4 and mode kV2SF cover y and z.
rtl_operand_descriptor piece(uint16_t number, uint8_t mode, uint16_t byteOffset) {
  rtl_operand_descriptor o = reg(number, mode);
  o.kind = kOperandPiece;
  o.accessClass = kAccessPiece;
  o.sub[0].registerOffset = byteOffset;
  return o;
}
// The value is a raw 32-bit word. Kind and mode say how it is to be read, so floatConstant can
// pass the bits of a float through here unchanged.
rtl_operand_descriptor constant(uint32_t value, uint8_t kind = kOperandConstInt,
                                uint8_t mode = kSI) {
  rtl_operand_descriptor o{};
  o.kind = kind;
  o.mode = mode;
  o.accessClass = kAccessImmediate;
  rtl_sub_set_constant(o.sub[0], value);
  return o;
}
rtl_operand_descriptor floatConstant(float f) {
  uint32_t bits;
  // Copying the bytes keeps the bit pattern, so 1.0f becomes 0x3F800000. A cast to an integer
  // would give 1, and the constant pool would hold the wrong word.
  std::memcpy(&bits, &f, 4);
  return constant(bits, kOperandFloat, kSF);
}
rtl_operand_descriptor vectorConstant(const std::vector<uint32_t>& words, uint8_t mode) {
  rtl_operand_descriptor o{};
  o.kind = kOperandConstVector;
  o.mode = mode;
  // The high four bits of the access class carry the element count, so four words add 0x40. An
  // empty list gives a count of 0, which the fault test relies on.
  o.accessClass = uint8_t(kAccessImmediate | words.size() << 4);
  for (size_t i = 0; i < words.size() && i < 4; ++i) rtl_sub_set_constant(o.sub[i], words[i]);
  return o;
}
// A memory operand of class `cls`: t the symbol offset, `value` the base or
// vertex register (or vertex number), c the register-relative constant.
rtl_operand_descriptor memory(uint8_t cls, uint8_t mode, uint16_t t, uint16_t value = 0,
                              uint16_t c = 0, uint16_t index = kNoIndexRegister) {
  // The operand's mode is that of the value being read, while the sub-operand describes the
  // address and so has mode kSI whatever is loaded. Without an index argument the access has no
  // run-time index.
  rtl_operand_descriptor o{};
  o.kind = kOperandMemory;
  o.mode = mode;
  o.accessClass = cls;
  o.sub[0].mode = kSI;
  o.sub[0].value = value;
  o.sub[0].indexRegister = index;
  o.sub[0].registerOffset = c;
  o.sub[0].symbolOffset = t;
  return o;
}
// The swizzle packs two bits for each component with x lowest: 0xE4 is x y z w, and 0x54 is x y y
// y. Dimension and count default to 1; the fault test passes other values to have them refused.
rtl_operand_descriptor direct(uint32_t file, uint32_t number, uint32_t swizzle,
                              uint32_t dimension = 1, uint32_t count = 1) {
  rtl_operand_descriptor o{};
  ms_set_direct_register(&o, ms_DirectRegister{file, number, 0xF, count, 0, dimension, swizzle});
  return o;
}

// An instruction under construction. Slot 0 is the destination, slots 1 and 2 the sources, and
// slot 5 the texel offsets of a sample. Instructions without a result, such as if_nz and the
// label, leave slot 0 unset.
struct Rec {
  ms_Instruction m{};
  explicit Rec(uint16_t code) { m.record.opcode = code; }
  // Fills the three places that must agree for a slot: the operand, its bit in operandMask and its
  // descriptor, null if none is given. The descriptor is stored as a pointer, so a change made to
  // it afterwards is seen by the encoder.
  Rec& at(int i, const rtl_operand_descriptor& o, sl_RegDesc* d = nullptr) {
    m.record.operands[i] = o;
    m.record.operandMask |= uint8_t(1u << i);
    m.descriptors[i] = d;
    return *this;
  }
};

// Encoding depends on more than the record: the constant pool, the register bases and the input
// primitive live in the shared state s. They carry over from one encode to the next within a test,
// so expected pool positions depend on the order of the calls.
class InstructionEncoderTest : public qmtest::LinkStateTest {
 protected:
  void SetUp() override {
    // The base class goes first because clearCodegen and blob work on the link state that it
    // provides.
    LinkStateTest::SetUp();
    clearCodegen();
    // Units without symbols, enough for tests in which the unit has only to tell the stage. Tests
    // that look a symbol up build a unit of their own.
    vertexUnit = blob(kShaderKindVertex, {});
    geometryUnit = blob(kShaderKindGeometry, {});
  }
  void TearDown() override {
    // The buffer and the code generation state are dropped before the base class takes its state
    // down, since clearCodegen still writes through s.
    ms_release(&out);
    clearCodegen();
    LinkStateTest::TearDown();
  }
  // Puts back what encoding reads or changes between instructions. VerticesInByInputPrimitive also
  // calls it for each row, so that every row starts with an empty pool.
  void clearCodegen() {
    s->codegen.pool = ms_ConstantPool{};
    s->codegen.scratch = ms_Scratch{};
    s->codegen.tempBase = 0;
    s->codegen.indexableTempBase = 0;
    s->codegen.geometryInputPrimitive = 0;
    s->work.splitMoveOffset = 0;
  }
  // A register descriptor: file, byte offset, constant buffer, index dimension.
  sl_RegDesc* descriptor(uint32_t file, uint32_t offset, uint32_t buffer = 0,
                         uint32_t dimension = 1) {
    // The object comes back zeroed, so a test sets just the fields it needs. The primary word
    // packs file, buffer and byte offset together; an offset of 48 is register 3, at 16 bytes a
    // register. The dimension sits in the upper half of primaryAssigned.
    auto* d = static_cast<sl_RegDesc*>(gc_alloc_cleared_object(sizeof(sl_RegDesc)));
    d->primary = file | buffer << kRegBufferShift | offset << kRegOffsetShift;
    d->primaryAssigned = dimension << 16;
    // No symbol of the unit is tied to the descriptor. InstanceArrayOffsetWraps sets 0 here to tie
    // it to the unit's first symbol.
    d->symbolIndex = -1;
    return d;
  }
  // gl_in with the members of gl_PerVertex (each distance array of eight
  // 4-byte elements).
  sl_RegDesc* glInDescriptor() {
    // Two index dimensions, because an input of the geometry stage is addressed by vertex and then
    // by register.
    sl_RegDesc* d = descriptor(kMsInput, 0, 0, 2);
    d->layout.name = "gl_in";
    const struct {
      const char* name;
      uint32_t offset, size, elements;
    } members[] = {{"gl_Position", 0, 16, 0},
                   {"gl_PointSize", 16, 4, 0},
                   {"gl_ClipDistance", 32, 32, 8},
                   {"gl_CullDistance", 64, 32, 8}};
    // Points at the link to fill next: first the head of the list, then the nextSibling of the
    // node just added. The members are thus chained in table order without a special case for the
    // first.
    sl_LayoutNode** next = &d->layout.firstMember;
    for (const auto& m : members) {
      auto* n = static_cast<sl_LayoutNode*>(gc_alloc_cleared_object(sizeof(sl_LayoutNode)));
      n->name = m.name;
      n->memberOffset = m.offset;
      n->size = m.size;
      n->elementCount = m.elements;
      n->useState = kUseFully;
      *next = n;
      next = &n->nextSibling;
    }
    return d;
  }
  // The vertex stage's gl_ClipDistance output, written whole from register
  // `reg`.
  void vertexClipDistances(uint32_t reg) {
    // Adds the symbol to a vertex unit, lets ResolveID enter it among the vertex outputs, and then
    // sets the register on the last descriptor there. A register is 16 bytes, so reg 20 is stored
    // as byte offset 320.
    qmtest::BlobType t = qmtest::leaf("gl_ClipDistance", 8, 32, kUseFully);
    t.arrayCount = 8;
    t.bitmap = {0xFF};
    rtl_unit_dump* u =
        blob(kShaderKindVertex, {qmtest::BlobSymbol{kStorageOutput, 0, "", false, t}});
    ASSERT_TRUE(ResolveID(vec(kVsOutputs), u, symbolOf(u, 0), kShaderKindVertex));
    sl_RegDesc* d = desc(kVsOutputs, count(kVsOutputs) - 1);
    d->secondary = (reg * 16) << kRegOffsetShift | kRegFileOutput;
    d->secondaryAssigned = 2;
  }
  // Takes the record by reference because encoding may change it: InstanceArrayOffsetWraps reads
  // the altered operand afterwards. Without a unit the vertex unit is used.
  Tokens encode(Rec& r, const rtl_unit_dump* unit = nullptr) {
    // Rewinds the buffer, so the returned tokens belong to this instruction alone. The constant
    // pool is left as it was.
    out.count = 0;
    EXPECT_TRUE(EncodeInstruction(unit ? unit : vertexUnit, &r.m, &out));
    EXPECT_FALSE(link_faulted());
    Tokens tokens(out.tokens, out.tokens + out.count);
    // Each successful encode is also read back by the disassembler, so a wrong length or a
    // malformed operand can fail a test that compares no tokens.
    lines = read(tokens);
    return tokens;
  }
  // The instructions as the test-side reader gives them; a failure there fails the test.
  static std::vector<std::string> read(const Tokens& tokens) {
    std::vector<qmtest::Sm4Instruction> instructions;
    std::string error;
    EXPECT_TRUE(
        qmtest::DisassembleSm4Instructions(tokens.data(), tokens.size(), &instructions, &error))
        << error;
    std::vector<std::string> text = qmtest::Sm4Lines(instructions);
    return text;
  }
  uint32_t pool(uint32_t i) const { return s->codegen.pool.words[i]; }

  // Replaced by each call of encode. A split move gives two entries, other instructions one.
  std::vector<std::string> lines;  // of the last encode
  rtl_unit_dump* vertexUnit = nullptr;
  rtl_unit_dump* geometryUnit = nullptr;
  // Kept across the encodes of a test and released in TearDown. Tests that expect a failure pass
  // it to EncodeInstruction directly, since encode() expects success.
  ms_CodeBuffer out{};
};

TEST_F(InstructionEncoderTest, ModeTable) {
  struct Row {
    uint32_t mode, size, cls;
    bool integer, dbl;
  };
  // Modes 0 and 39 stand for codes without a size: 0 for size and class, and false for both
  // questions. Mode 11 (kDF) has size 4 and class 4, just like mode 10 (kSF), so ms_mode_double
  // alone tells those two apart.
  for (const Row& r : std::vector<Row>{{0, 0, 0, false, false},
                                       {2, 4, 1, false, false},
                                       {4, 1, 2, true, false},
                                       {5, 2, 2, true, false},
                                       {9, 16, 2, true, false},
                                       {10, 4, 4, false, false},
                                       {11, 4, 4, false, true},
                                       {13, 12, 5, true, false},
                                       {15, 8, 10, false, false},
                                       {20, 32, 11, false, false},
                                       {21, 48, 11, false, false},
                                       {26, 64, 11, false, false},
                                       {28, 12, 12, false, true},
                                       {33, 48, 13, false, false},
                                       {38, 64, 13, false, false},
                                       {39, 0, 0, false, false}}) {
    SCOPED_TRACE(r.mode);
    EXPECT_EQ(ms_mode_size(r.mode), r.size);
    EXPECT_EQ(ms_mode_class(r.mode), r.cls);
    EXPECT_EQ(ms_mode_integer(r.mode), r.integer);
    EXPECT_EQ(ms_mode_double(r.mode), r.dbl);
  }
}

// Every operation code of the table maps; every other one is a fault.
TEST_F(InstructionEncoderTest, OpcodeTableCoversItsCodes) {
  uint32_t mapped = 0;
  // Codes that do not map report to stderr. Capturing it keeps the test's output readable and lets
  // the end of the test look for the function's name.
  testing::internal::CaptureStderr();
  for (uint32_t code = 0; code < 256; ++code) {
    ms_Instruction m{};
    m.record.opcode = uint16_t(code);
    rtl_operand_descriptor extra{};
    bool flag = false;
    // The fault flag stays set once raised. Without this reset the first unmapped code would make
    // each later mapped code fail its check.
    s->link.layouts.linkFault = 0;
    if (rtl_code_to_ms_code(&m, &extra, &flag) != UINT32_MAX) {
      ++mapped;
      EXPECT_FALSE(link_faulted()) << code;
    } else {
      EXPECT_TRUE(link_faulted()) << code;
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  // Pins the size of the table: 111 of the 256 codes map and the other 145 fault. Adding or
  // removing an operation has to change this number.
  EXPECT_EQ(mapped, 111u);
  EXPECT_NE(err.find("rtl_code_to_ms_code"), std::string::npos);
  s->link.layouts.linkFault = 0;
}

TEST_F(InstructionEncoderTest, OpcodeChoiceByModes) {
  struct Row {
    uint16_t code;
    uint8_t destMode, mode1, mode2;
    uint32_t opcode;
    bool extra;
  };
  // The operand modes pick the opcode, and one operand can be enough. Code 64 gives 0 for three
  // floats, 30 once the second source is an integer, and 191 once the first is a double. For code
  // 20 a double destination turns 54 into 199.
  for (const Row& r : std::vector<Row>{{64, kSF, kSF, kSI, 30, false},
                                       {64, kSF, kDF, kSF, 191, false},
                                       {64, kSF, kSF, kSF, 0, false},
                                       {69, kSI, kSI, kSI, 38, true},
                                       {69, kDF, kDF, kDF, 194, false},
                                       {69, kSF, kSF, kSF, 56, false},
                                       {72, kSI, kSI, kSI, 547, true},
                                       {72, kSF, kSF, kSF, 14, false},
                                       {115, kSF, kDF, kDF, 193, false},
                                       {126, kSI, kSF, kSI, 32, false},
                                       {130, kSF, kSF, kSF, 49, false},
                                       {187, kSF, kDF, kSF, 211, false},
                                       {20, kDF, kSF, 0, 199, false},
                                       {20, kSF, kSF, 0, 54, false},
                                       {192, kSF, kDF, kSF, 200, false},
                                       {71, kSI, kSI, kSI, 81, true},
                                       {208, kV4SF, kV2SF, 0, 550, false},
                                       {221, kSF, kSF, 0, 124, false}}) {
    SCOPED_TRACE(r.code);
    Rec rec(r.code);
    // All three slots are filled for every row, moves included, so a row with mode2 0 still
    // carries a third operand, of mode 0.
    rec.at(0, reg(24, r.destMode)).at(1, reg(25, r.mode1)).at(2, reg(26, r.mode2));
    rtl_operand_descriptor extra{};
    bool flag = false;
    EXPECT_EQ(rtl_code_to_ms_code(&rec.m, &extra, &flag), r.opcode);
    // The flag asks for an operand beyond those of the record. For code 69 with integers,
    // ArithmeticForms shows the outcome: a null token ahead of the result.
    EXPECT_EQ(flag, r.extra);
  }
}

// Whole instructions: the opcode, its control, the second destination and
// the modifiers the mapping sets.
TEST_F(InstructionEncoderTest, ArithmeticForms) {
  struct Row {
    // Each row builds a fresh record when it runs, as encoding may modify the one it is given.
    const char* name;
    std::function<Rec()> build;
    Tokens tokens;
  };
  // In the builders, at() returns a reference to the temporary Rec. The lambda's return type is
  // Rec by value, so std::move fills the returned object before that temporary is destroyed at the
  // end of the statement.
  std::vector<Row> rows = {
      {"integer plus is iadd",
       [] {
         return std::move(Rec(64).at(0, reg(24, kSI)).at(1, reg(25, kSI)).at(2, reg(26, kSI)));
       },
       {op(30, 7), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1, one(sm4t::kTemp, 0), 2}},
      {"float minus is add with a negated second source",
       [] {
         // The negation travels in an extra token between the operand token and its register
         // number, and extended() announces it. That makes the length 8, one more than for iadd.
         return std::move(Rec(66).at(0, reg(24, kSF)).at(1, reg(25, kSF)).at(2, reg(26, kSF)));
       },
       {op(0, 8), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1, one(sm4t::kTemp, 0).extended(),
        sm4t::extModifier(1), 2}},
      {"abs of a float is mov with control 42 and the abs modifier",
       [] { return std::move(Rec(156).at(0, reg(24, kSF)).at(1, reg(25, kSF))); },
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0).extended(),
        sm4t::extModifier(2), 1}},
      {"an integer vector move has control 43",
       [] { return std::move(Rec(20).at(0, reg(24, kV4SI)).at(1, reg(25, kV4SI))); },
       {op(54, 5, kControl43), dst(sm4t::kTemp, 0xF), 0, src(sm4t::kTemp, 0, 1, 2, 3), 1}},
      {"imul writes null, result",
       [] {
         // imul has two destinations, the high half and then the low half of the product. The low
         // half is the wanted result, so null takes the first place. Length: 1 for the opcode, 1
         // for null and three registers of 2 make 8.
         return std::move(Rec(69).at(0, reg(24, kSI)).at(1, reg(25, kSI)).at(2, reg(26, kSI)));
       },
       {op(38, 8), kNullToken, dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1, one(sm4t::kTemp, 0),
        2}},
      {"udiv writes result, null",
       [] {
         // udiv writes the quotient first and the remainder second, so here the null follows the
         // result. Swapping the two would return the remainder.
         return std::move(Rec(79).at(0, reg(24, kSI)).at(1, reg(25, kSI)).at(2, reg(26, kSI)));
       },
       {op(78, 8), dst(sm4t::kTemp, kX), 0, kNullToken, one(sm4t::kTemp, 0), 1, one(sm4t::kTemp, 0),
        2}},
      {"sin is sincos result, null",
       [] { return std::move(Rec(108).at(0, reg(24, kSF)).at(1, reg(25, kSF))); },
       {op(77, 6), dst(sm4t::kTemp, kX), 0, kNullToken, one(sm4t::kTemp, 0), 1}},
      {"cos is sincos null, result",
       [] { return std::move(Rec(109).at(0, reg(24, kSF)).at(1, reg(25, kSF))); },
       {op(77, 6), kNullToken, dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1}},
      {"if_nz tests non-zero",
       [] { return std::move(Rec(47).at(1, reg(25, kSI))); },
       {op(31, 3, 1u << 7), one(sm4t::kTemp, 0), 1}},
      {"a code label",
       [] {
         // The label's number travels as the constant of the first sub-operand and comes out as
         // the register number 7. There is no destination, so the operand goes into slot 1.
         rtl_operand_descriptor label{};
         label.kind = 9;
         rtl_sub_set_constant(label.sub[0], 7);
         return std::move(Rec(9).at(1, label));
       },
       {op(44, 3), src(sm4t::kLabel, 0, 1, 2, 3), 7}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rec r = row.build();
    EXPECT_EQ(encode(r), row.tokens);
  }
}

TEST_F(InstructionEncoderTest, MoveSourceFollowsTheDestination) {
  // Destination .yz (a piece 4 bytes in), source read from .xy: x x y x.
  Rec r(20);
  // A move reads, for each written component, the source selector in the same position. To put
  // source x into y and source y into z, positions y and z must hold x and y. Positions x and w
  // are not written and are filled with x.
  r.at(0, piece(24, kV2SF, 4)).at(1, reg(25, kV2SF));
  EXPECT_EQ(encode(r), (Tokens{op(54, 5, kControl42), dst(sm4t::kTemp, kY | kZ), 0,
                               src(sm4t::kTemp, 0, 0, 1, 0), 1}));
  // A direct-register destination o3 with selectors x y y y.
  Rec o(20);
  // The selectors 0x54 name x and y, and these give the mask. The source then reads x y in the
  // first two positions, with x as filler.
  o.at(0, direct(kMsOutput, 3, 0x54)).at(1, reg(25, kV2SF));
  EXPECT_EQ(encode(o), (Tokens{op(54, 5, kControl42), dst(sm4t::kOutput, kX | kY), 3,
                               src(sm4t::kTemp, 0, 1, 0, 0), 1}));
}

TEST_F(InstructionEncoderTest, RegistersFollowTheBases) {
  // Both bases are byte offsets. 16 bytes are one register, so pseudo register 24 becomes r1
  // instead of r0, and 26 becomes r3.
  s->codegen.tempBase = 16;           // the function's temporaries start at r1
  s->codegen.indexableTempBase = 32;  // its stack slots at x0[2]
  // add r1.x, x0[r3.xxxx + 3].y, r2.x: stack slot at byte 20 indexed by pseudo 26.
  Rec r(64);
  // Base register 20 marks a stack slot. Its byte is 32 from the base plus 20 from the operand, 52
  // in all: 52 / 16 gives element 3, and the remaining 4 bytes give component y. The index
  // register is added to that 3 at run time.
  r.at(0, reg(24, kSF))
      .at(1, memory(kAccessMemoryRegister, kSF, 0, 20, 20, 26))
      .at(2, reg(25, kSF));
  EXPECT_EQ(encode(r), (Tokens{op(0, 10), dst(sm4t::kTemp, kX), 1,
                               one(sm4t::kIndexableTemp, 1).dims(2).rep1(sm4t::kImm32Relative), 0,
                               3, src(sm4t::kTemp, 0, 0, 0, 0), 3, one(sm4t::kTemp, 0), 2}));
  // Without an index register the slot is addressed directly: byte 52 is x0[3].y.
  Rec d(64);
  // The same sum of 52 bytes, now with nothing to add at run time: the element index 3 is a plain
  // number and the instruction is two tokens shorter.
  d.at(0, reg(24, kSF)).at(1, memory(kAccessMemoryRegister, kSF, 0, 20, 20)).at(2, reg(25, kSF));
  EXPECT_EQ(encode(d),
            (Tokens{op(0, 8), dst(sm4t::kTemp, kX), 1, one(sm4t::kIndexableTemp, 1).dims(2), 0, 3,
                    one(sm4t::kTemp, 0), 2}));
}

TEST_F(InstructionEncoderTest, ConstantPool) {
  // 1.0 in two instructions: one word, read as icb[0].x both times.
  Rec a(64);
  // The word goes to position 0 of the empty pool. The second instruction must find it there by
  // value rather than store it again, which the count of 1 confirms.
  a.at(0, reg(24, kSF)).at(1, reg(25, kSF)).at(2, floatConstant(1.0f));
  Rec b(69);
  b.at(0, reg(26, kSF)).at(1, floatConstant(1.0f)).at(2, reg(25, kSF));
  EXPECT_EQ(encode(a), (Tokens{op(0, 7), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1,
                               one(sm4t::kImmediateCb, 0), 0}));
  EXPECT_EQ(encode(b), (Tokens{op(56, 7), dst(sm4t::kTemp, kX), 2, one(sm4t::kImmediateCb, 0), 0,
                               one(sm4t::kTemp, 0), 1}));
  EXPECT_EQ(s->codegen.pool.count, 1u);
  EXPECT_EQ(pool(0), 0x3F800000u);

  // Four equal words go to the next multiple of 4 and read x y z w.
  Rec v(20);
  // The pool holds one word, so the vector starts at position 4 and positions 1 to 3 are filled
  // with zero. A vector has to lie within one icb register to be read by a single operand. Its
  // equal words are not merged into one.
  v.at(0, reg(24, kV4SF)).at(1, vectorConstant({7, 7, 7, 7}, kV4SF));
  EXPECT_EQ(encode(v), (Tokens{op(54, 5, kControl42), dst(sm4t::kTemp, 0xF), 0,
                               src(sm4t::kImmediateCb, 0, 1, 2, 3), 1}));
  EXPECT_EQ(s->codegen.pool.count, 8u);
  EXPECT_EQ(pool(1), 0u);
  EXPECT_EQ(pool(4), 7u);
  // The same vector again is found where it is.
  EXPECT_EQ(ms_pool_vector(Tokens{7, 7, 7, 7}.data(), 4), 4u);

  // A scalar at position 8 onwards: positions 8 and 9, then 10 is icb[2].z.
  EXPECT_EQ(ms_pool_scalar(100), 8u);
  // New scalars are appended at the end, 8 and then 9; the zero words left at 1 to 3 are not
  // handed out.
  EXPECT_EQ(ms_pool_scalar(101), 9u);
  Rec c(64);
  c.at(0, reg(24, kSI)).at(1, reg(25, kSI)).at(2, constant(102));
  EXPECT_EQ(encode(c), (Tokens{op(30, 7), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1,
                               one(sm4t::kImmediateCb, 2), 2}));
  EXPECT_EQ(pool(10), 102u);
}

TEST_F(InstructionEncoderTest, ScalarAtPosition6IsIcb1SelectZ) {
  // Six different values take positions 0 to 5, none of them equal to 42, so the constant below
  // has to take position 6. That is register 6 / 4 = 1 and component 6 % 4 = 2, which is z.
  for (uint32_t v = 0; v < 6; ++v) ASSERT_EQ(ms_pool_scalar(1000 + v), v);
  Rec c(64);
  c.at(0, reg(24, kSI)).at(1, reg(25, kSI)).at(2, constant(42));
  EXPECT_EQ(encode(c), (Tokens{op(30, 7), dst(sm4t::kTemp, kX), 0, one(sm4t::kTemp, 0), 1,
                               one(sm4t::kImmediateCb, 2), 1}));
}

TEST_F(InstructionEncoderTest, ConstantVectorKeepsEveryElement) {
  Rec v(20);
  v.at(0, reg(24, kV4SI)).at(1, vectorConstant({1, 2, 3, 4}, kV4SI));
  encode(v);
  ASSERT_EQ(s->codegen.pool.count, 4u);
  EXPECT_EQ((Tokens{pool(0), pool(1), pool(2), pool(3)}), (Tokens{1, 2, 3, 4}));
  // A two-element vector that matches the front of a stored one is reused.
  EXPECT_EQ(ms_pool_vector(Tokens{1, 2}.data(), 2), 0u);
  // The words 2, 3 do occur in the pool, at positions 1 and 2, but a vector must start at a
  // multiple of 4. So they are stored anew at position 4.
  EXPECT_EQ(ms_pool_vector(Tokens{2, 3}.data(), 2), 4u);
}

TEST_F(InstructionEncoderTest, PoolGrowsBySixteenWords) {
  // The values all differ, so none is merged and each call adds a word. Forty words need three
  // steps of sixteen, hence a capacity of 48.
  for (uint32_t v = 0; v < 40; ++v) ASSERT_EQ(ms_pool_scalar(v * 3 + 1), v);
  EXPECT_EQ(s->codegen.pool.capacity, 48u);
  // Growing must keep the earlier words and their positions, since instructions already encoded
  // refer to them. The last check looks a word up by value after the growth.
  for (uint32_t v = 0; v < 40; ++v) EXPECT_EQ(pool(v), v * 3 + 1);
  EXPECT_EQ(ms_pool_scalar(31 * 3 + 1), 31u);
}

// Texture instructions write source 2 as resource, then as sampler (ld and
// resinfo: the resource twice).
TEST_F(InstructionEncoderTest, TextureSourceTwo) {
  struct Row {
    uint16_t code;
    uint32_t opcode, control, secondType;
  };
  for (const Row& row : std::vector<Row>{{195, 69, 0, sm4t::kSampler},
                                         {204, 109, 0, sm4t::kSampler},
                                         {193, 45, 0, sm4t::kResource},
                                         {194, 61, 2, sm4t::kResource}}) {
    SCOPED_TRACE(row.code);
    // Byte offset 32 is slot 2, the number that both the resource and the sampler operand end
    // with.
    sl_RegDesc* sampler = descriptor(kMsSampler, 32);
    Rec r(row.code);
    // The coordinate has two components, and its last one is repeated to fill the swizzle: x y y
    // y. Four operands of two tokens and the opcode give the length 9.
    r.at(0, reg(24, kV4SF))
        .at(1, reg(25, kV2SF))
        .at(2, memory(kAccessMemorySymbol, kV4SF, 0), sampler);
    EXPECT_EQ(encode(r), (Tokens{op(row.opcode, 9, row.control), dst(sm4t::kTemp, 0xF), 0,
                                 src(sm4t::kTemp, 0, 1, 1, 1), 1, src(sm4t::kResource, 0, 1, 2, 3),
                                 2, src(row.secondType, 0, 1, 2, 3), 2}));
  }
}

TEST_F(InstructionEncoderTest, SamplerIndexedThroughRegisters) {
  // A sampler index in a temporary: the sampler indexed by it, no extended token.
  Rec t(195);
  // The index in r2 is used twice, once for the resource and once for the sampler, as an immediate
  // 0 plus r2.x. Each of the two takes four tokens, so the length is 1 + 2 + 2 + 4 + 4 = 13.
  t.at(0, reg(24, kV4SF)).at(1, reg(25, kV2SF)).at(2, reg(26, kSI));
  Operand wrapped = src(sm4t::kResource, 0, 1, 2, 3).rep0(sm4t::kImm32Relative);
  Operand index = src(sm4t::kTemp, 0, 0, 0, 0);
  Operand sampler = src(sm4t::kSampler, 0, 1, 2, 3).rep0(sm4t::kImm32Relative);
  EXPECT_EQ(encode(t), (Tokens{op(69, 13), dst(sm4t::kTemp, 0xF), 0, src(sm4t::kTemp, 0, 1, 1, 1),
                               1, wrapped, 0, index, 2, sampler, 0, index, 2}));

  // Through a stack slot (an indexable temporary): the resource-dimension
  // token follows the opcode token, before the sample controls when there
  // are texel offsets. Kind 11 (2D shadow array) is dimension 8.
  Operand slot = src(sm4t::kIndexableTemp, 0, 0, 0, 0).dims(2);
  for (bool offsets : {false, true}) {
    SCOPED_TRACE(offsets);
    Rec x(195);
    // Byte 16 of the stack is x0[1].x. The slot is itself the index, so the form is purely
    // relative: no immediate comes before it, and its two numbers are array 0 and element 1.
    x.at(0, reg(24, kV4SF))
        .at(1, reg(25, kV2SF))
        .at(2, memory(kAccessMemoryRegister, kSI, 0, 20, 16));
    // The sampler's kind is given in the operand's flags, and the resource dimension is derived
    // from it.
    x.m.record.operands[2].flags = 11;
    // The dimension token must say whether another extended token follows it, hence the second
    // argument. The sample controls add one token, taking the length from 14 to 15.
    Tokens head{op(69, offsets ? 15 : 14, 0, true), sm4t::extResourceDim(8, offsets)};
    if (offsets) {
      // The offsets are packed four bits each with the first one lowest, so 0x321 means 1, 2, 3.
      x.at(5, constant(0x321));
      head.push_back(sm4t::extSampleControls(1, 2, 3));
    }
    Tokens body{dst(sm4t::kTemp, 0xF),
                0,
                src(sm4t::kTemp, 0, 1, 1, 1),
                1,
                src(sm4t::kResource, 0, 1, 2, 3).rep0(sm4t::kRelative),
                slot,
                0,
                1,
                src(sm4t::kSampler, 0, 1, 2, 3).rep0(sm4t::kRelative),
                slot,
                0,
                1};
    head.insert(head.end(), body.begin(), body.end());
    EXPECT_EQ(encode(x), head);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("sample_indexable(texture2darray)") +
                            (offsets ? "_aoffimmi(1,2,3)" : "") +
                            " r0.xyzw, r1.xyyy, t[x0[1].xxxx].xyzw, s[x0[1].xxxx].xyzw");
  }
}

TEST_F(InstructionEncoderTest, ResourceDimensions) {
  struct Row {
    uint32_t kind, dim;
  };
  // Several kinds share a dimension: 1 and 5 both give 3, and 6 and 17 both give 11. Kind 41 still
  // maps, while 42 is refused below with UINT32_MAX and a fault.
  for (const Row& r : std::vector<Row>{{0, 2},
                                       {1, 3},
                                       {2, 5},
                                       {3, 6},
                                       {5, 3},
                                       {6, 11},
                                       {8, 7},
                                       {11, 8},
                                       {12, 6},
                                       {17, 11},
                                       {19, 8},
                                       {23, 6},
                                       {27, 1},
                                       {29, 1},
                                       {30, 4},
                                       {33, 9},
                                       {36, 10},
                                       {41, 10}}) {
    EXPECT_EQ(get_resource_dim(r.kind), r.dim) << r.kind;
  }
  EXPECT_FALSE(link_faulted());
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_resource_dim(42), UINT32_MAX);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("get_resource_dim"), std::string::npos);
  EXPECT_TRUE(link_faulted());
}

TEST_F(InstructionEncoderTest, GlInMembers) {
  sl_RegDesc* glIn = glInDescriptor();
  Operand vertex = src(sm4t::kTemp, 0, 0, 0, 0);
  // gl_in[i].gl_Position: input register 0, index 0 the immediate 0 plus the vertex register.
  Rec p(20);
  // Register 25 holds the vertex number. The vertex index comes first, as an immediate 0 plus
  // r1.x, and the input register 0 follows it as the last token.
  p.at(0, reg(24, kV4SF)).at(1, memory(kAccessVertexRegister, kV4SF, 0, 25), glIn);
  EXPECT_EQ(
      encode(p, geometryUnit),
      (Tokens{op(54, 8, kControl42), dst(sm4t::kTemp, 0xF), 0,
              src(sm4t::kInput, 0, 1, 2, 3).dims(2).rep0(sm4t::kImm32Relative), 0, vertex, 1, 0}));
  // gl_in[i].gl_ClipDistance[5] where the vertex stage writes it: its
  // distances from register 20, element 5 in register 21, component 1.
  vertexClipDistances(20);
  Rec c(64);
  // Byte 52 lies 20 bytes into gl_ClipDistance, which starts at 32. That is element 5: one
  // register past 20, component 1. The register comes from the vertex stage's output, so that
  // output has to be set up before this encode.
  c.at(0, reg(24, kSF)).at(1, memory(kAccessVertexRegister, kSF, 52, 25), glIn).at(2, reg(26, kSF));
  EXPECT_EQ(encode(c, geometryUnit),
            (Tokens{op(0, 10), dst(sm4t::kTemp, kX), 0,
                    one(sm4t::kInput, 1).dims(2).rep0(sm4t::kImm32Relative), 0, vertex, 1, 21,
                    one(sm4t::kTemp, 0), 2}));
  EXPECT_EQ(lines, std::vector<std::string>{"add r0.x, v[r1.xxxx + 0][21].y, r2.x"});
  // gl_CullDistance[0], which the vertex stage does not write: it reads the
  // position register, never another varying's.
  Rec u(64);
  // Byte 64 is the first element of gl_CullDistance. The vertex unit has an output for
  // gl_ClipDistance alone, so the lookup finds nothing and register 0 is read.
  u.at(0, reg(24, kSF)).at(1, memory(kAccessVertexRegister, kSF, 64, 25), glIn).at(2, reg(26, kSF));
  encode(u, geometryUnit);
  EXPECT_EQ(lines, std::vector<std::string>{"add r0.x, v[r1.xxxx + 0][0].x, r2.x"});
  // The same element of vertex 2 given as a number (class 6) reads the same
  // register.
  Rec k2(64);
  k2.at(0, reg(24, kSF)).at(1, memory(kAccessVertexConstant, kSF, 52, 2), glIn).at(2, reg(26, kSF));
  encode(k2, geometryUnit);
  EXPECT_EQ(lines, std::vector<std::string>{"add r0.x, v[2][21].y, r2.x"});
  // A vertex given as a number (class 6): v[2][...] with the compacted offset.
  sl_RegDesc* color = descriptor(kMsInput, 48, 0, 2);
  Rec k(20);
  // Here the value 2 is the vertex itself and not a register, so both indices are plain numbers.
  // The descriptor's offset of 48 bytes gives register 3.
  k.at(0, reg(24, kV4SF)).at(1, memory(kAccessVertexConstant, kV4SF, 0, 2), color);
  EXPECT_EQ(encode(k, geometryUnit), (Tokens{op(54, 6, kControl42), dst(sm4t::kTemp, 0xF), 0,
                                             src(sm4t::kInput, 0, 1, 2, 3).dims(2), 2, 3}));
}

// The unit dump writes vertex-indexed symbols with kind 0 (the RTL code is
// 44): both read like memory of their class; a kind-0 operand of another
// class is still refused.
TEST_F(InstructionEncoderTest, VertexIndexedSymbolsOfTheDumpsKinds) {
  sl_RegDesc* glIn = glInDescriptor();
  Rec asMemory(20);
  asMemory.at(0, reg(24, kV4SF)).at(1, memory(kAccessVertexRegister, kV4SF, 0, 25), glIn);
  const Tokens expected = encode(asMemory, geometryUnit);
  for (uint8_t kind : {uint8_t(0), uint8_t(44)}) {
    SCOPED_TRACE(int(kind));
    // Gives each kind a fresh buffer. The expected tokens are a copy, so releasing the buffer does
    // not touch them.
    ms_release(&out);
    Rec r(20);
    rtl_operand_descriptor o = memory(kAccessVertexRegister, kV4SF, 0, 25);
    o.kind = kind;
    r.at(0, reg(24, kV4SF)).at(1, o, glIn);
    EXPECT_EQ(encode(r, geometryUnit), expected);
    EXPECT_FALSE(link_faulted());
  }
  ms_release(&out);
  Rec plain(20);
  rtl_operand_descriptor o = memory(kAccessMemorySymbol, kV4SF, 0);
  // Kind 0 is accepted on the strength of the vertex access class. With the class of an ordinary
  // symbol it must fail, even though a descriptor is present.
  o.kind = 0;
  plain.at(0, reg(24, kV4SF)).at(1, o, glIn);
  ms_Instruction copy = plain.m;
  EXPECT_FALSE(EncodeInstruction(geometryUnit, &copy, &out));
  EXPECT_TRUE(link_faulted());
}

TEST_F(InstructionEncoderTest, VerticesInByInputPrimitive) {
  struct Row {
    uint32_t primitive, vertices;
  };
  for (const Row& r : std::vector<Row>{{0, 1}, {1, 2}, {3, 4}, {4, 3}, {6, 6}}) {
    SCOPED_TRACE(r.primitive);
    // Must come before the primitive is set, as it resets that too. It also empties the pool, so
    // the vertex count lands at position 0 for every row.
    clearCodegen();
    s->codegen.geometryInputPrimitive = r.primitive;
    Rec m(20);
    // The number of vertices is not read from an input register. It follows from the input
    // primitive and is put into the constant pool, so primitive 4 turns the move's source into the
    // constant 3.
    m.at(0, reg(24, kSI)).at(1, memory(kAccessMemorySymbol, kSI, 0), descriptor(9, 0));
    EXPECT_EQ(encode(m, geometryUnit), (Tokens{op(54, 5, kControl43), dst(sm4t::kTemp, kX), 0,
                                               one(sm4t::kImmediateCb, 0), 0}));
    ASSERT_EQ(s->codegen.pool.count, 1u);
    EXPECT_EQ(pool(0), r.vertices);
  }
}

TEST_F(InstructionEncoderTest, SamplerAsValueIsItsSlot) {
  sl_RegDesc* plain = descriptor(kMsSampler, 48);  // slot 3
  sl_RegDesc* member = descriptor(kMsSampler, 0);
  // The slot 5 in the layout id takes precedence over the descriptor's offset, which would give
  // slot 0.
  member->layoutId = kLayoutIdDescriptor | 5 << kLayoutIdNumberShift;
  Rec a(64);
  // A sampler used as a number becomes a pooled constant: 3 for the plain one (48 / 16) at
  // icb[0].x, and 5 for the member at icb[1].x is not meant here, as the pool positions are 0 and
  // 1.
  a.at(0, reg(24, kSI))
      .at(1, memory(kAccessMemorySymbol, kSI, 0), plain)
      .at(2, memory(kAccessMemorySymbol, kSI, 0), member);
  EXPECT_EQ(encode(a), (Tokens{op(30, 7), dst(sm4t::kTemp, kX), 0, one(sm4t::kImmediateCb, 0), 0,
                               one(sm4t::kImmediateCb, 1), 0}));
  EXPECT_EQ((Tokens{pool(0), pool(1)}), (Tokens{3, 5}));
}

TEST_F(InstructionEncoderTest, SymbolOperandIsItsOffset) {
  rtl_operand_descriptor sym{};
  sym.kind = kOperandSymbol;
  ms_OperandContext context{};
  // The operand encoder is called without an instruction around it. It returns 0 and writes an
  // immediate: the operand token and then the descriptor's byte offset, 0x30.
  EXPECT_EQ(EncodeOperand(vertexUnit, &sym, descriptor(kMsConstantBuffer, 0x30), &out, &context),
            0u);
  EXPECT_EQ(Tokens(out.tokens, out.tokens + out.count),
            (Tokens{Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32), 0x30}));
}

// Memory through a register: the variable's register file, indexed by the
// base register plus the constant's registers.
TEST_F(InstructionEncoderTest, MemoryThroughARegister) {
  struct Row {
    uint32_t kind, storage, vector, file;
    const char* line;
  };
  for (const Row& r : std::vector<Row>{
           {kShaderKindFragment, kStorageInput, kPsInputs, kMsInput,
            "mov<c=0x40> r0.xyzw, v[r6.xxxx + 2].xyzw"},
           {kShaderKindVertex, kStorageUniform, kVsUniforms, kMsConstantBuffer,
            "mov<c=0x40> r0.xyzw, cb3[r6.xxxx + 2].xyzw"},
       }) {
    SCOPED_TRACE(r.line);
    BlobSymbol sym;
    sym.storage = r.storage;
    sym.type = qmtest::vec4Array("colors", 4, kUseFully, {});
    rtl_unit_dump* unit = blob(r.kind, {sym});
    // The operand itself is given no descriptor. The encoder has to find this one in the stage's
    // vector, where it stands under the same name as the unit's symbol.
    sl_RegDesc* d = descriptor(r.file, 0, 3);
    d->layout.name = "colors";
    ASSERT_TRUE(link_vector_push(vec(r.vector), d, "sl_RegDesc_p", "test"));
    Rec m(20);
    // Base register 30 is r6 and not the stack base 20, so the access goes to a variable. The
    // constant of 32 bytes becomes two registers added to the index.
    m.at(0, reg(24, kV4SF)).at(1, memory(kAccessMemoryRegister, kV4SF, 0, 30, 32));
    encode(m, unit);
    EXPECT_EQ(lines, std::vector<std::string>{r.line});
  }
  // A move of a sampler reached through a register moves its index register.
  {
    BlobSymbol tex;
    tex.storage = kStorageUniform;
    tex.type = qmtest::leaf("tex", 40, 4, kUseFully);
    rtl_unit_dump* unit = blob(kShaderKindFragment, {tex});
    sl_RegDesc* d = descriptor(kMsSampler, 0);
    d->layout.name = "tex";
    ASSERT_TRUE(link_vector_push(vec(kPsSamplers), d, "sl_RegDesc_p", "test"));
    Rec m(20);
    // Samplers cannot be copied as data, so what moves is the index that selects one, already held
    // in r6. It is an integer, hence the control 0x60.
    m.at(0, reg(24, kSI)).at(1, memory(kAccessMemoryRegister, kSI, 0, 30, 0));
    encode(m, unit);
    EXPECT_EQ(lines, std::vector<std::string>{"mov<c=0x60> r0.x, r6.x"});
  }
  // A symbol with no descriptor is a fault, not a guess.
  BlobSymbol lost;
  lost.storage = kStorageInput;
  lost.type = qmtest::vec4Array("lost", 4, kUseFully, {});
  rtl_unit_dump* unit = blob(kShaderKindFragment, {lost});
  Rec m(20);
  m.at(0, reg(24, kV4SF)).at(1, memory(kAccessMemoryRegister, kV4SF, 0, 30, 32));
  out.count = 0;
  testing::internal::CaptureStderr();
  // Called directly because encode() expects success. The symbol exists in the unit, but no
  // descriptor has been entered for it.
  EXPECT_FALSE(EncodeInstruction(unit, &m.m, &out));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetMsRegForOp"), std::string::npos);
  s->link.layouts.linkFault = 0;
}

// An offset into a later element of an instance array wraps into the element
// the descriptor stands for, and is written back into the operand.
TEST_F(InstructionEncoderTest, InstanceArrayOffsetWraps) {
  BlobSymbol member;
  member.storage = kStorageUniform;
  member.blockName = "Lights";
  member.type = qmtest::vec4Array("light", 3, kUseFully, {});
  // Three instances of 32 bytes each. The descriptor stands for one of them, so its own size is
  // set to 32 below.
  member.type.size = 96;
  rtl_unit_dump* unit = blob(kShaderKindVertex, {member});
  sl_RegDesc* d = descriptor(kMsConstantBuffer, 0, 2, 2);
  d->symbolIndex = 0;
  d->layout.size = 32;
  struct Row {
    uint16_t t, wrapped;
    const char* line;
  };
  // Byte 40 is in the second instance: 40 - 32 leaves 8, component z of register 0. Byte 16 is
  // within the first instance and stays. Byte 96 is the end of the whole array, outside every
  // instance, so it is not wrapped and reads register 6.
  for (const Row& r : std::vector<Row>{{40, 8, "add r0.x, cb2[0].z, r1.x"},
                                       {16, 16, "add r0.x, cb2[1].x, r1.x"},
                                       {96, 96, "add r0.x, cb2[6].x, r1.x"}}) {
    SCOPED_TRACE(r.t);
    Rec a(64);
    a.at(0, reg(24, kSF)).at(1, memory(kAccessMemorySymbol, kSF, r.t), d).at(2, reg(25, kSF));
    encode(a, unit);
    EXPECT_EQ(a.m.record.operands[1].sub[0].symbolOffset, r.wrapped);
    EXPECT_EQ(lines, std::vector<std::string>{r.line});
  }
}

// A vector move from a constant buffer that crosses a register boundary is
// written as two moves.
TEST_F(InstructionEncoderTest, SplitMoves) {
  // vec3 u[4] packed at 12 bytes an element, in constant buffer 1.
  sl_RegDesc* array = descriptor(kMsConstantBuffer, 0, 1, 2);
  // 48 bytes for four elements makes a stride of 12, so elements 1 and 2 straddle a 16-byte
  // register.
  array->layout.size = 48;
  array->layout.elementCount = 4;
  struct Row {
    uint16_t t;
    uint8_t mode;
    sl_RegDesc* d;
    Tokens tokens;
  };
  Operand cb = sm4t::reg4(sm4t::kConstantBuffer).dims(2);
  // A move is split when the offset within the register plus the size exceeds 16. At byte 24 that
  // is 8 + 12 = 20: z and w come from register 1, and the rest from x of register 2. At byte 36 it
  // is 4 + 12 = 16, which still fits.
  std::vector<Row> rows = {
      {24,
       kV3SF,
       array,  // offset 8 into register 1
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX | kY | kZ), 0, Operand(cb).swizzle(2, 3, 0, 0),
        1, 1, op(54, 6, kControl42), dst(sm4t::kTemp, kZ), 0, Operand(cb).select(0), 1, 2}},
      {12,
       kV3SF,
       array,  // offset 12 into register 0
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX | kY | kZ), 0, Operand(cb).swizzle(3, 0, 1, 0),
        1, 0, op(54, 6, kControl42), dst(sm4t::kTemp, kY | kZ), 0, Operand(cb).swizzle(0, 0, 1, 0),
        1, 1}},
      {36,
       kV3SF,
       array,  // offset 4 into register 2: one move
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX | kY | kZ), 0, Operand(cb).swizzle(1, 2, 3, 0),
        1, 2}},
      {0,
       kV3SF,
       array,
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX | kY | kZ), 0, Operand(cb).swizzle(0, 1, 2, 0),
        1, 0}},
      // A vec2 placed at byte 12 of its register crosses by its own offset.
      {0,
       kV2SF,
       descriptor(kMsConstantBuffer, 12, 1, 2),
       {op(54, 6, kControl42), dst(sm4t::kTemp, kX | kY), 0, Operand(cb).swizzle(3, 0, 0, 0), 1, 0,
        op(54, 6, kControl42), dst(sm4t::kTemp, kY), 0, Operand(cb).select(0), 1, 1}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.t);
    Rec m(20);
    m.at(0, reg(24, row.mode)).at(1, memory(kAccessMemorySymbol, row.mode, row.t), row.d);
    EXPECT_EQ(encode(m), row.tokens);
    // The offset that leads to the second move must be back at 0, or the next instruction would
    // start from a shifted address.
    EXPECT_EQ(s->work.splitMoveOffset, 0u);
  }
}

// Every fault: reported under its function's name, false, and nothing of the
// instruction left in the buffer.
TEST_F(InstructionEncoderTest, FaultsLeaveNothingBehind) {
  struct Row {
    const char* function;
    std::function<Rec()> build;
    bool geometry;
  };
  // An otherwise valid register operand whose kind alone is wrong, so the kind is what causes the
  // refusal.
  auto bad = [](uint8_t kind) {
    rtl_operand_descriptor o = reg(25, kSF);
    o.kind = kind;
    return o;
  };
  std::vector<Row> rows = {
      {"rtl_code_to_ms_code", [] { return std::move(Rec(63).at(0, reg(24, kSF))); }, false},
      {"GetMsRegForOp", [&] { return std::move(Rec(20).at(0, reg(24, kSF)).at(1, bad(50))); },
       false},
      {"GetMsRegForOp",
       [] { return std::move(Rec(20).at(0, reg(24, kSF)).at(1, memory(8, kSF, 0))); }, false},
      {"GetMsRegForOp",
       [] {
         // The last argument asks for a count of 2 registers, which a destination cannot have.
         return std::move(Rec(20).at(0, direct(kMsOutput, 0, 0xE4, 1, 2)).at(1, reg(25, kSF)));
       },
       false},
      {"GetMsRegForOp",
       [] { return std::move(Rec(20).at(0, reg(24, kSF)).at(1, vectorConstant({}, kV4SF))); },
       false},
      {"GetMsRegForOp",
       [] {
         Rec r(20);
         r.at(0, reg(24, kSF)).at(1, vectorConstant({}, kV4SF));
         // A count of 5 is more than the four sub-operands can hold. Together with the row before,
         // which has a count of 0, this tests both ends of the range.
         r.m.record.operands[1].accessClass = kAccessImmediate | 5 << 4;
         return r;
       },
       false},
      {"GetMsRegForOp",
       [] {
         // A symbol access without a descriptor: nothing says which register the symbol lives in.
         return std::move(Rec(20).at(0, reg(24, kSF)).at(1, memory(kAccessMemorySymbol, kSF, 0)));
       },
       false},
      {"GenerateCombineReg_Helper_SM40",
       [] { return std::move(Rec(20).at(0, direct(kMsTemp, 0, 0xE4, 0)).at(1, reg(25, kSF))); },
       false},
      {"_CombineReg_SM40",
       [] { return std::move(Rec(20).at(0, direct(kMsTemp, 0, 0xE4, 3)).at(1, reg(25, kSF))); },
       false},
      {"GenerateCombineReg_Helper_SM40",  // a sampler index one register past its own
       [] {
         rtl_operand_descriptor index = reg(26, kSI);
         index.sub[0].registerOffset = 16;
         return std::move(Rec(195).at(0, reg(24, kV4SF)).at(1, reg(25, kV2SF)).at(2, index));
       },
       false},
      {"get_resource_dim",
       [] {
         Rec r(195);
         r.at(0, reg(24, kV4SF))
             .at(1, reg(25, kV2SF))
             .at(2, memory(kAccessMemoryRegister, kSI, 0, 20));
         // The same form as the stack-slot sample above, but with the first kind past the end of
         // the dimension table.
         r.m.record.operands[2].flags = 42;
         return r;
       },
       false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.function);
    s->link.layouts.linkFault = 0;
    out.count = 0;
    // A token standing for earlier code. A failed instruction must rewind the buffer to where that
    // instruction began, not to its start, so this token has to survive and the count has to be 1.
    ms_put(&out, 0xABCD);
    Rec r = row.build();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EncodeInstruction(row.geometry ? geometryUnit : vertexUnit, &r.m, &out));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(row.function), std::string::npos) << err;
    EXPECT_TRUE(link_faulted());
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(out.tokens[0], 0xABCDu);
    EXPECT_EQ(s->work.splitMoveOffset, 0u);
  }
  s->link.layouts.linkFault = 0;
}

TEST_F(InstructionEncoderTest, GlInOffsetOutsideItsMembersIsAFault) {
  // Unlike glInDescriptor, this one has no member list, so none of the offsets falls into a
  // member.
  sl_RegDesc* glIn = descriptor(kMsInput, 0, 0, 2);
  glIn->layout.name = "gl_in";
  for (uint16_t t : {4, 20, 288}) {
    SCOPED_TRACE(t);
    s->link.layouts.linkFault = 0;
    Rec r(20);
    r.at(0, reg(24, kSF)).at(1, memory(kAccessVertexRegister, kSF, t, 25), glIn);
    out.count = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EncodeInstruction(geometryUnit, &r.m, &out));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GetMsRegForOp"), std::string::npos);
    EXPECT_EQ(out.count, 0u);
  }
  s->link.layouts.linkFault = 0;
}

TEST_F(InstructionEncoderTest, SelectOneIsNotBuilt) {
  // The fields describe an ordinary temporary with one index dimension and four components, which
  // leaves the selection as the one thing to refuse. _CombineReg_SM40 is called directly with this
  // hand-made reference.
  ms_RegRef ref{};
  ref.type = kMsTemp;
  ref.dimension = 1;
  ref.components = kMsComp4;
  ref.selection = kMsSelectOne;
  ref.registerOffset = kMsOffsetUnset;
  ms_OperandDesc d{};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_CombineReg_SM40(&d, &ref));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("_CombineReg_SM40"), std::string::npos);
  EXPECT_TRUE(link_faulted());
  s->link.layouts.linkFault = 0;
}

}  // namespace
