// The declaration encoders: mapped records and allocation cursors set by
// hand, the declaration section encoded, and each declaration compared with
// the tokens the format gives for it (opcode, control, length, operand,
// system-value name, return type).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "interface/declaration_tables.h"
#include "interface/glsl_interface_impl.h"
#include "interface/token_encoder.h"
#include "link_fixture.h"
#include "sm4_disassembler.h"
#include "sm4_tokens.h"

namespace qmtest {
namespace {

using Tokens = std::vector<uint32_t>;

// Format values of the controls (bits 11 and up of the opcode token).
constexpr uint32_t kConstant = 1, kLinear = 2, kCentroid = 3, kNoPerspective = 4,
                   kNoPerspectiveCentroid = 5;

// The values index the vectors arrays in the tests, which therefore list vertex, geometry and
// fragment in this order.
enum Stage { kVS, kGS, kFS };

// A four-component register with a write mask and one index; the
// geometry stage's inputs carry the vertex count as a first index.
Tokens reg(uint32_t type, uint32_t mask, uint32_t index) {
  // Two words, the operand token and the index, so a declaration with nothing else is 3 words
  // long.
  return {sm4t::reg4(type).mask(mask), index};
}
Tokens vertexReg(uint32_t mask, uint32_t vertices, uint32_t index) {
  // Three words: the operand has two indices, and the vertex count comes before the register.
  return {sm4t::Operand{}.comps(sm4t::kComp4).mask(mask).type(sm4t::kInput).dims(2), vertices,
          index};
}
// Samplers and resources have neither a mask nor a component count, only their number.
Tokens slot(uint32_t type, uint32_t index) { return {sm4t::Operand{}.type(type).dims(1), index}; }
// One declaration: its opcode token (length counted) and the words after it.
Tokens decl(uint32_t opcode, uint32_t control, std::initializer_list<Tokens> parts) {
  // Holds the place of the opcode token, which can be made only when the length is known, as the
  // length counts that token too. One reg() and a name give 1 + 2 + 1 = 4.
  Tokens t{0};
  for (const Tokens& p : parts) t.insert(t.end(), p.begin(), p.end());
  t[0] = sm4t::opcode(opcode, uint32_t(t.size()), control);
  return t;
}
// The depth output has no register number, so its operand is a single word and its declaration is
// 2 words long.
const Tokens kDepth = {sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kOutputDepth)};

// Each test fills the link state and program by hand, calls one stage's encoder and compares what
// it wrote to out. Tests with several cases call reset() between them, because records and cursors
// otherwise add up.
class DeclarationEncoderTest : public LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    reset();
  }
  void TearDown() override {
    ms_release(&out);
    // Dropped without freeing, since some tests point the pool at an array of their own.
    s->codegen.pool = ms_ConstantPool{};
    s->codegen.primitiveIdPassed = 1;
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    LinkStateTest::TearDown();
  }
  // A fresh link: no records, cursors or pool, the primitive id not passed on.
  void reset() {
    clearLinkBand();
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    s->codegen.pool = ms_ConstantPool{};
    // The value reads the other way round from the name: 1 means that no geometry stage has
    // written the primitive id, and encoding one that does sets it to 0.
    s->codegen.primitiveIdPassed = 1;
    s->fe.language.glsl_mode_bits = 0;
    ms_release(&out);
    program = ProgramObject{};
    // The same codes a new program record starts with. Input code 4 stands for three vertices,
    // which the geometry input test counts on.
    program.geometryInputCode = 4;
    program.geometryOutputCode = 5;
  }

  template <typename R>
  R* add(int vector, uint32_t usage, uint32_t reg, uint32_t count = 1) {
    // The storage comes cleared, so fields a test does not set are zero. A varying input then has
    // qualifier class 0, which is linear, and an empty mask until the caller fills it in.
    auto* r = static_cast<R*>(gc_alloc_cleared_object(sizeof(R)));
    r->name = const_cast<char*>("v");
    r->usage = usage;
    r->reg = reg;
    r->registerCount = count;
    r->active = 1;
    EXPECT_TRUE(link_vector_push(&s->link.mappedVectors[vector], r, "VEC(test)", "test"));
    return r;
  }
  Varying_Output_Register* output(int vector, uint32_t usage, uint32_t secondaryReg,
                                  uint32_t count = 1, uint16_t mask = 0xF) {
    // Register 30 here and the mask 0x1 below belong to the working copy. They differ from the
    // secondary values on purpose, so an encoder that read the wrong pair would declare the wrong
    // register.
    auto* r = add<Varying_Output_Register>(vector, usage, 30, count);
    r->secondaryFile = kRegFileOutput;
    r->secondaryReg = secondaryReg;
    r->secondaryMask = mask;
    r->mask = 0x1;  // the working copy's mask: never declared
    return r;
  }
  // The basic type selects the sampler's table row, and with it the dimension, the return type and
  // the mode.
  Uniform_Constant_Register* sampler(int vector, uint32_t basicType, uint32_t reg,
                                     uint32_t count = 1) {
    auto* r = add<Uniform_Constant_Register>(vector, kUsageSampler, reg, count);
    r->basicType = basicType;
    return r;
  }

  int encode(Stage stage) {
    switch (stage) {
      case kVS: return EncodeVertexExecutable(&program, &out);
      case kGS: return EncodeGeometryExecutable(&program, &out);
      case kFS: return EncodeFragmentExecutable(&program, &out);
    }
    // Differs from both answers the encoders give, 1 for a complete section and 0 for a fault.
    return -1;
  }
  // The declarations after the version token, split by their lengths.
  std::vector<Tokens> declarations() {
    std::vector<Tokens> list;
    // Token 0 is the version, so the walk starts behind it.
    uint32_t at = 1;
    while (at < out.count) {
      uint32_t t = out.tokens[at];
      // A declaration keeps its length in bits 24 to 30 of its first token. Custom data can be
      // longer than those 7 bits allow and has its length in the second token instead.
      uint32_t length = (t & 0x7FF) == kMsOpCustomData ? out.tokens[at + 1] : (t >> 24) & 0x7F;
      // A length of 0 would keep the loop on the same token for ever, and one that is too large
      // would read past the buffer.
      if (length == 0 || at + length > out.count) {
        ADD_FAILURE() << "declaration at token " << at << " does not fit";
        break;
      }
      list.emplace_back(out.tokens + at, out.tokens + at + length);
      at += length;
    }
    return list;
  }
  // Encodes and expects exactly these declarations after `version`.
  void expectSection(Stage stage, uint32_t version, const std::vector<Tokens>& expected) {
    ASSERT_EQ(encode(stage), 1);
    ASSERT_GE(out.count, 1u);
    EXPECT_EQ(out.tokens[0], version);
    EXPECT_EQ(declarations(), expected);
  }

  ProgramObject program{};
  // Filled by the encoders and freed in reset() and TearDown, so a test need not release it at its
  // end.
  ms_CodeBuffer out{};
};

// The tables have to agree with each other as well as with the format, so a row added to one of
// them may need its counterpart in another, and its count here.
TEST_F(DeclarationEncoderTest, TablesHaveTheirRowsAndAgree) {
  EXPECT_EQ(std::size(kMsSystemValueNames), 18u);
  EXPECT_EQ(std::size(kMsOutputSystemValues), 12u);
  EXPECT_EQ(std::size(kMsFragmentInputs), 12u);
  EXPECT_EQ(std::size(kMsInterpolationControls), 6u);
  EXPECT_EQ(std::size(kMsSamplerRows), 43u);
  EXPECT_EQ(std::size(kMsInputPrimitives), 7u);
  EXPECT_EQ(std::size(kMsOutputTopologies), 7u);
  // Every system-value declaration writes the name of its usage.
  for (const ms_FragmentInputRow& row : kMsFragmentInputs)
    if (row.name) {
      // Rows with a name of 0 are skipped, as they write no system-value word.
      EXPECT_EQ(row.name, ms_system_value_name(row.usage)) << row.usage;
    }
  for (const ms_OutputSystemValue& row : kMsOutputSystemValues)
    EXPECT_NE(ms_system_value_name(row.usage), 0u) << row.usage;
  // Cube arrays are the fragment stage's alone; the rectangles carry their mode.
  for (uint32_t b = 7; b <= 49; ++b) {
    // The 43 rows cover basic types 7 to 49 without a gap, and 6 and 50 just outside have none.
    const ms_SamplerRow* row = ms_sampler_row(b);
    ASSERT_NE(row, nullptr) << b;
    EXPECT_EQ(row->fragmentOnly, b >= 43 && b <= 48) << b;
    // These four have no fixed mode and take the one used by the sampler before them.
    EXPECT_EQ(row->mode == kMsSamplerCarried, b == 13 || b == 14 || b == 24 || b == 31) << b;
  }
  EXPECT_EQ(ms_sampler_row(6), nullptr);
  EXPECT_EQ(ms_sampler_row(50), nullptr);
}

// The upper half of the version gives the stage, 1 for vertex and 0 for fragment, and the lower
// half is 0x41 for both. A stage that used no temporaries writes no declaration for them.
TEST_F(DeclarationEncoderTest, EmptyStagesWriteTheirVersionAndTemporaries) {
  struct Case {
    Stage stage;
    uint32_t tempCursor;
    uint32_t version;
    std::vector<Tokens> expected;
  };
  // The cursor counts 16 to a register and is rounded up: 40 gives 3 registers, 16 gives 1.
  const Case cases[] = {
      {kVS, 0, 0x10041, {}},
      {kVS, 40, 0x10041, {{sm4t::opcode(104, 2), 3}}},
      {kFS, 16, 0x41, {{sm4t::opcode(104, 2), 1}}},
      {kFS, 0, 0x41, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " cursor " << c.tempCursor);
    reset();
    s->link.alloc.tempCursor = c.tempCursor;
    expectSection(c.stage, c.version, c.expected);
  }
}

// A record with two registers is declared once for each, here 3 and 4 with the same mask. The
// vertex and instance ids use opcode 96, which adds a word with the system-value name.
TEST_F(DeclarationEncoderTest, VertexAttributesDeclareTheirRegistersAndSystemValues) {
  add<Attribute_Input_Register>(kMapVsInputs, kUsageTexCoord, 3, 2)->mask = 0x3;
  add<Attribute_Input_Register>(kMapVsInputs, kUsageVertexId, 5)->mask = 0x1;
  add<Attribute_Input_Register>(kMapVsInputs, kUsageInstanceId, 6)->mask = 0x1;
  expectSection(kVS, 0x10041,
                {decl(95, 0, {reg(sm4t::kInput, 0x3, 3)}), decl(95, 0, {reg(sm4t::kInput, 0x3, 4)}),
                 decl(96, 0, {reg(sm4t::kInput, 0x1, 5), {6}}),
                 decl(96, 0, {reg(sm4t::kInput, 0x1, 6), {8}})});
}

TEST_F(DeclarationEncoderTest, OutputsTakeTheirStagesForms) {
  struct Case {
    Stage stage;
    uint32_t usage;
    uint32_t opcode;  // 0: the depth output
    uint32_t control;
    uint32_t name;  // 0: none
  };
  // Opcode 103 goes with a name word and 101 without one. The same usage can differ by stage: the
  // layer is a system value from the geometry stage and a plain output from the vertex stage, and
  // colour is plain only in the fragment stage.
  const Case cases[] = {
      {kVS, kUsagePosition, 103, kLinear, 1},
      {kVS, kUsagePointSize, 103, kLinear, 256},
      {kVS, kUsageColour, 103, kLinear, 258},
      {kVS, kUsageClipVertex, 103, kLinear, 257},
      {kVS, kUsageFrontSecondaryColour, 103, kLinear, 259},
      {kVS, kUsageBackColour, 103, kLinear, 260},
      {kVS, kUsageBackSecondaryColour, 103, kLinear, 261},
      {kVS, kUsageClipDistance, 103, 0, 2},
      {kVS, kUsageCullDistance, 103, 0, 3},
      {kVS, kUsageLayer, 101, 0, 0},  // a vertex stage has no layer output
      {kVS, kUsageUser, 101, 0, 0},
      {kVS, kUsageFragDepth, 0, 0, 0},
      {kGS, kUsagePosition, 103, kLinear, 1},
      {kGS, kUsageLayer, 103, 0, 4},
      {kGS, kUsageViewportIndex, 103, 0, 5},
      {kGS, kUsageClipDistance, 103, 0, 2},
      {kGS, kUsagePrimitiveId, 101, 0, 0},
      {kGS, kUsageUser, 101, 0, 0},
      {kFS, kUsageSampleMask, 103, 0, 263},
      {kFS, kUsageColour, 101, 0, 0},
      {kFS, kUsageFragDepth, 0, 0, 0},
  };
  const int vectors[] = {kMapVsOutputs, kMapGsOutputs, kMapPsOutputs};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " usage " << c.usage);
    reset();
    // Mask 0x7 and register 7 are the secondary values, the ones that must appear in the
    // declaration.
    output(vectors[c.stage], c.usage, 7, 1, 0x7);
    std::vector<Tokens> got;
    ASSERT_EQ(encode(c.stage), 1);
    got = declarations();
    // The geometry stage closes with three declarations even when nothing else is set, so they are
    // cut off before the comparison.
    if (c.stage == kGS) got.resize(got.size() - 3);  // the primitive declarations
    // Three forms: the depth operand alone, a register followed by its name, or a register alone.
    Tokens expected = !c.opcode ? decl(101, 0, {kDepth})
                      : c.name  ? decl(c.opcode, c.control, {reg(sm4t::kOutput, 0x7, 7), {c.name}})
                                : decl(c.opcode, 0, {reg(sm4t::kOutput, 0x7, 7)});
    EXPECT_EQ(got, std::vector<Tokens>{expected});
  }
}

// The registers run upward from secondaryReg, so 16 with a count of 3 gives o16, o17 and o18. A
// record whose secondary file is not the output file gives nothing.
TEST_F(DeclarationEncoderTest, OutputsDeclareEveryRegisterInTheSecondaryNumbering) {
  output(kMapVsOutputs, kUsageUser, 16, 3, 0xF);
  output(kMapVsOutputs, kUsageUser, 20)->secondaryFile = kRegFileTemp;  // not an output register
  expectSection(
      kVS, 0x10041,
      {decl(101, 0, {reg(sm4t::kOutput, 0xF, 16)}), decl(101, 0, {reg(sm4t::kOutput, 0xF, 17)}),
       decl(101, 0, {reg(sm4t::kOutput, 0xF, 18)})});
}

TEST_F(DeclarationEncoderTest, GeometryInputsCarryTheVertexCount) {
  struct Case {
    uint32_t usage;
    uint32_t qualifierClass;
    Tokens expected;  // the register is 5, its mask 0xF, three vertices
  };
  // The first index is 3 because reset() leaves the input code at 4.
  const Tokens v = vertexReg(0xF, 3, 5);
  // The primitive id belongs to the whole primitive, so it has neither a vertex count nor a
  // register. For user varyings the qualifier class chooses the interpolation, and the position is
  // fixed to its own.
  const Case cases[] = {
      {kUsageFrontFacing, 0, decl(99, 0, {v, {9}})},
      {kUsagePrimitiveId, 0, decl(95, 0, {{sm4t::Operand{}.type(11)}})},
      {kUsagePosition, 0, decl(97, kNoPerspective, {v, {1}})},
      {kUsageUser, 0, decl(95, kLinear, {v})},
      {kUsageUser, 1, decl(95, kConstant, {v})},
      {kUsageUser, 2, decl(95, kNoPerspective, {v})},
      {kUsageUser, 3, decl(95, kCentroid, {v})},
      {kUsageUser, 4, decl(95, kNoPerspectiveCentroid, {v})},
      {kUsageUser, 5, decl(95, kLinear, {v})},
      {kUsageUser, 9, decl(95, kLinear, {v})},  // outside the classes: linear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "usage " << c.usage << " class " << c.qualifierClass);
    reset();
    auto* r = add<Varying_Input_Register>(kMapGsInputs, c.usage, 5);
    r->mask = 0xF;
    r->qualifierClass = c.qualifierClass;
    ASSERT_EQ(encode(kGS), 1);
    std::vector<Tokens> got = declarations();
    // One input and the three closing primitive declarations.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], c.expected);
  }
}

TEST_F(DeclarationEncoderTest, GeometryPrimitivesCloseTheSection) {
  struct Case {
    int32_t inputCode, outputCode;
    uint32_t vertices, inputControl, topology;
  };
  // Input codes 2, 5, 7 and -1 give no primitive: their vertex count and control are 0, yet the
  // section is still written in full. Codes 2 and 5 do have an output topology, so the two columns
  // cannot share one table of valid codes.
  const Case cases[] = {
      {0, 0, 1, 1, 1}, {1, 1, 2, 2, 2},  {2, 2, 0, 0, 3}, {3, 3, 4, 6, 10},  {4, 4, 3, 3, 4},
      {5, 5, 0, 0, 5}, {6, 6, 6, 7, 12}, {7, 7, 0, 0, 0}, {-1, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codes " << c.inputCode << ", " << c.outputCode);
    reset();
    program.geometryInputCode = c.inputCode;
    program.geometryOutputCode = c.outputCode;
    program.geometryVerticesOut = 9;
    add<Varying_Input_Register>(kMapGsInputs, kUsageUser, 2)->mask = 0xF;
    s->link.alloc.tempCursor = 16;
    // The order matters as much as the words: inputs, temporaries, then input primitive, output
    // topology and vertex count.
    expectSection(kGS, 0x20041,
                  {decl(95, kLinear, {vertexReg(0xF, c.vertices, 2)}),
                   {sm4t::opcode(104, 2), 1},
                   {sm4t::opcode(93, 1, c.inputControl)},
                   {sm4t::opcode(92, 1, c.topology)},
                   {sm4t::opcode(94, 2), 9}});
  }
}

// Output registers times vertices may not exceed 256. When they would, the vertex count is cut to
// 256 divided by the registers, rounded down.
TEST_F(DeclarationEncoderTest, GeometryOutputVerticesStayWithinTheBudget) {
  struct Case {
    uint32_t rows;
    int32_t maxVertices;
    uint32_t expected;
  };
  // 16 rows with 16 vertices come to exactly 256 and stay, while 3 with 100 come to 300 and are
  // cut to 85. With no rows there is nothing to divide by and 300 stays. In the last case the
  // product is 0x100000002, which in 32 bits would be 2 and seem to fit.
  const Case cases[] = {
      {64, 16, 4},  // 256 / 64
      {16, 16, 16},  {3, 100, 85},
      {0, 300, 300}, {2, int32_t(0x80000001), 128},  // the product overflows 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.maxVertices);
    reset();
    program.geometryVerticesOut = c.maxVertices;
    if (c.rows) output(kMapGsOutputs, kUsageUser, 0, c.rows);
    ASSERT_EQ(encode(kGS), 1);
    std::vector<Tokens> got = declarations();
    ASSERT_EQ(got.size(), c.rows + 3);
    EXPECT_EQ(got.back(), (Tokens{sm4t::opcode(94, 2), c.expected}));
  }
}

TEST_F(DeclarationEncoderTest, PrimitiveIdPassedOnByGeometryIsAConstantFragmentInput) {
  // Clears the records but does not call reset(), which would set primitiveIdPassed back to 1 and
  // lose what the geometry stage left for the fragment stage.
  auto fragmentPrimitiveId = [&]() {
    clearLinkBand();
    ms_release(&out);
    add<Varying_Input_Register>(kMapPsInputs, kUsagePrimitiveId, 1)->mask = 0x1;
    EXPECT_EQ(encode(kFS), 1);
    std::vector<Tokens> got = declarations();
    return got.empty() ? Tokens{} : got[0];
  };
  const Tokens operand = reg(sm4t::kInput, 0x1, 1);
  // Without a geometry stage that writes it: the system value.
  EXPECT_EQ(fragmentPrimitiveId(), decl(99, 0, {operand, {7}}));
  // A geometry stage whose outputs leave the primitive id alone changes nothing.
  output(kMapGsOutputs, kUsageUser, 0);
  // The geometry stage has to be encoded before the fragment stage, since its encoding is what
  // decides the form of the fragment input.
  ASSERT_EQ(encode(kGS), 1);
  EXPECT_EQ(s->codegen.primitiveIdPassed, 1u);
  EXPECT_EQ(fragmentPrimitiveId(), decl(99, 0, {operand, {7}}));
  // One that writes it: an interpolated input with constant interpolation.
  clearLinkBand();
  ms_release(&out);
  output(kMapGsOutputs, kUsagePrimitiveId, 4);
  ASSERT_EQ(encode(kGS), 1);
  // From here on the fragment stage reads the id as an ordinary varying written by the geometry
  // stage. It stays constant over the primitive, as an id must not be interpolated.
  EXPECT_EQ(s->codegen.primitiveIdPassed, 0u);
  EXPECT_EQ(fragmentPrimitiveId(), decl(98, kConstant, {operand}));
}

TEST_F(DeclarationEncoderTest, FragmentInputsTakeTheirDeclarations) {
  struct Case {
    uint32_t usage;
    uint32_t qualifierClass;
    uint32_t opcode, control, name;
  };
  // Opcode 98 is a plain varying, and 99 and 100 are system values with a name word. A qualifier
  // class outside 1 to 4 falls back to linear, so the table lookup must be kept within its range.
  const Case cases[] = {
      {kUsageColour, 0, 100, kLinear, 258},
      {kUsageFrontSecondaryColour, 0, 100, kLinear, 259},
      {kUsageFragCoord, 0, 100, kNoPerspective, 1},
      {kUsageClipDistance, 0, 100, 0, 2},
      {kUsageLayer, 0, 100, 0, 4},
      {kUsageViewportIndex, 0, 100, 0, 5},
      {kUsageCullDistance, 0, 100, 0, 3},
      {kUsageSampleMask, 0, 100, 0, 263},
      {kUsageFrontFacing, 0, 99, 0, 9},
      {kUsagePointCoord, 0, 99, kLinear, 262},
      {kUsageUser, 0, 98, kLinear, 0},
      {kUsageUser, 1, 98, kConstant, 0},
      {kUsageUser, 2, 98, kNoPerspective, 0},
      {kUsageUser, 3, 98, kCentroid, 0},
      {kUsageUser, 4, 98, kNoPerspectiveCentroid, 0},
      {kUsageUser, 5, 98, kLinear, 0},
      {kUsageUser, 15, 98, kLinear, 0},  // outside the classes: linear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "usage " << c.usage << " class " << c.qualifierClass);
    reset();
    auto* r = add<Varying_Input_Register>(kMapPsInputs, c.usage, 2);
    r->mask = 0x3;
    r->qualifierClass = c.qualifierClass;
    const Tokens operand = reg(sm4t::kInput, 0x3, 2);
    expectSection(kFS, 0x41,
                  {c.name ? decl(c.opcode, c.control, {operand, {c.name}})
                          : decl(c.opcode, c.control, {operand})});
  }
}

// The range is declared after the inputs and only if they reach far enough, to register 17 on
// desktop and 2 under ES. If the point coordinate is read, it starts one register later: inputs 16
// and 17 then give a range of one, at 17.
TEST_F(DeclarationEncoderTest, GenericFragmentInputsAreOneIndexRange) {
  struct Case {
    bool es;
    bool pointCoordRead;
    uint32_t firstReg, count;         // the inputs
    uint32_t rangeFirst, rangeCount;  // 0 count: no range
  };
  const Case cases[] = {
      {false, false, 1, 16, 0, 0},   // highest 16: below 17
      {false, false, 16, 2, 16, 2},  // highest 17
      {false, false, 16, 5, 16, 5}, {false, true, 16, 2, 17, 1},
      {true, false, 0, 2, 0, 0},  // highest 1: below 2
      {true, false, 1, 2, 1, 2},  // highest 2
      {true, true, 2, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "es " << c.es << " from " << c.firstReg << " x" << c.count);
    reset();
    s->fe.language.glsl_mode_bits = c.es ? kModeEs : 0;
    s->link.usage.pointCoordRead[kShaderKindFragment] = c.pointCoordRead;
    add<Varying_Input_Register>(kMapPsInputs, kUsageUser, c.firstReg, c.count)->mask = 0xF;
    ASSERT_EQ(encode(kFS), 1);
    std::vector<Tokens> got = declarations();
    // A range adds a single declaration to those of the inputs, which are still written one for
    // each register.
    ASSERT_EQ(got.size(), c.count + (c.rangeCount ? 1 : 0));
    if (c.rangeCount) {
      EXPECT_EQ(got.back(), decl(91, 0, {reg(sm4t::kInput, 0xF, c.rangeFirst), {c.rangeCount}}));
    }
  }
}

// Each element gets its own pair under its own register number, the sampler first, so three
// elements at register 2 give pairs for 2, 3 and 4. The return type 0x5555 holds one 5, float, for
// each of the four components.
TEST_F(DeclarationEncoderTest, SamplerArraysDeclareASamplerAndAResourcePerElement) {
  sampler(kMapPsSamplers, 8, 2, 3);  // sampler2D s[3] at register 2
  std::vector<Tokens> expected;
  for (uint32_t r = 2; r <= 4; ++r) {
    expected.push_back(decl(90, 0, {slot(sm4t::kSampler, r)}));
    expected.push_back(decl(88, 3, {slot(sm4t::kResource, r), {0x5555}}));
  }
  expectSection(kFS, 0x41, expected);
}

TEST_F(DeclarationEncoderTest, SamplerTypesGiveTheirDimensionReturnTypeAndMode) {
  struct Case {
    uint32_t basicType;
    uint32_t dimension, returnType, mode;
  };
  // Dimensions of the format (1 buffer, 2 1D, 3 2D, 4 2D multisample, 5 3D,
  // 6 cube, 7 1D array, 8 2D array, 9 2D multisample array, 10 cube array,
  // 11 the private rectangle); a rectangle alone carries comparison mode.
  constexpr uint32_t kF = 0x5555, kS = 0x3333, kU = 0x4444;
  // Each type is encoded alone. Type 24 expects mode 1 although 23 before it used 0, so the
  // carried mode does not pass from one case's section to the next.
  const Case cases[] = {
      {7, 2, kF, 0},   {8, 3, kF, 0},   {9, 5, kF, 0},   {10, 6, kF, 0},  {11, 2, kF, 1},
      {12, 3, kF, 1},  {13, 11, kF, 1}, {14, 11, kF, 1}, {15, 7, kF, 0},  {16, 8, kF, 0},
      {17, 7, kF, 1},  {18, 8, kF, 1},  {19, 6, kF, 1},  {20, 2, kS, 0},  {21, 3, kS, 0},
      {22, 5, kS, 0},  {23, 6, kS, 0},  {24, 11, kS, 1}, {25, 7, kS, 0},  {26, 8, kS, 0},
      {27, 2, kU, 0},  {28, 3, kU, 0},  {29, 5, kU, 0},  {30, 6, kU, 0},  {31, 11, kU, 1},
      {32, 7, kU, 0},  {33, 8, kU, 0},  {34, 1, kF, 0},  {35, 1, kS, 0},  {36, 1, kU, 0},
      {37, 4, kF, 0},  {38, 9, kF, 1},  {39, 4, kS, 0},  {40, 9, kS, 1},  {41, 4, kU, 0},
      {42, 9, kU, 1},  {43, 10, kF, 0}, {44, 10, kF, 0}, {45, 10, kS, 0}, {46, 10, kS, 0},
      {47, 10, kU, 0}, {48, 10, kU, 0}, {49, 3, kF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "basic type " << c.basicType);
    reset();
    sampler(kMapPsSamplers, c.basicType, 1);
    expectSection(kFS, 0x41,
                  {decl(90, c.mode, {slot(sm4t::kSampler, 1)}),
                   decl(88, c.dimension, {slot(sm4t::kResource, 1), {c.returnType}})});
  }
}

TEST_F(DeclarationEncoderTest, RectangleSamplersCarryTheLastMode) {
  struct Case {
    std::vector<uint32_t> basicTypes;
    std::vector<uint32_t> modes;
  };
  // A rectangle repeats the mode before it, and the first sampler of a section starts from
  // comparison. In {12, 8, 31, 11, 24} type 31 takes the 0 of type 8, and type 24 takes the 1 of
  // type 11.
  const Case cases[] = {
      {{13}, {1}},  // the first sampler: comparison
      {{24, 31}, {1, 1}}, {{8, 13}, {0, 0}},
      {{12, 14}, {1, 1}}, {{12, 8, 31, 11, 24}, {1, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    reset();
    for (size_t i = 0; i < c.basicTypes.size(); ++i)
      sampler(kMapVsSamplers, c.basicTypes[i], uint32_t(i));
    ASSERT_EQ(encode(kVS), 1);
    std::vector<Tokens> got = declarations();
    ASSERT_EQ(got.size(), 2 * c.modes.size());
    for (size_t i = 0; i < c.modes.size(); ++i) {
      // Samplers and resources alternate, so sampler i is at 2i and its resource at 2i + 1. Only
      // the opcode token is compared, as the mode is in it.
      EXPECT_EQ(got[2 * i][0], sm4t::opcode(90, 3, c.modes[i])) << "sampler " << i;
      if (c.basicTypes[i] == 13 || c.basicTypes[i] == 14 || c.basicTypes[i] == 24 ||
          c.basicTypes[i] == 31) {
        EXPECT_EQ(got[2 * i + 1][0], sm4t::opcode(88, 4, 11)) << "rectangle " << i;
      }
    }
  }
}

// Basic type 71 has no row in the sampler table. It gets one declaration for each register and no
// sampler next to it, so two registers and the three closing declarations make 5.
TEST_F(DeclarationEncoderTest, ResourceKindIsThePrivateDeclaration) {
  sampler(kMapGsSamplers, 71, 3, 2);
  ASSERT_EQ(encode(kGS), 1);
  std::vector<Tokens> got = declarations();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], decl(544, 0, {{sm4t::Operand{}.type(14).dims(1), 3}}));
  EXPECT_EQ(got[1], decl(544, 0, {{sm4t::Operand{}.type(14).dims(1), 4}}));
}

TEST_F(DeclarationEncoderTest, SamplerWithoutARowEndsTheSectionWithAFault) {
  struct Case {
    Stage stage;
    uint32_t basicType;
  };
  // Types 43, 44, 47 and 48 have rows, but for the fragment stage alone, so the other two stages
  // refuse them. Types 6, 50 and 70 have no row at all.
  const Case cases[] = {{kVS, 43}, {kVS, 48}, {kGS, 44}, {kGS, 47}, {kFS, 50}, {kFS, 6}, {kVS, 70}};
  const int vectors[] = {kMapVsSamplers, kMapGsSamplers, kMapPsSamplers};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " basic type " << c.basicType);
    reset();
    // Would add a declaration of temporaries if the encoder went on after the fault, so the
    // comparison below shows that it stopped.
    s->link.alloc.tempCursor = 16;
    sampler(vectors[c.stage], 8, 0);
    sampler(vectors[c.stage], c.basicType, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(encode(c.stage), 0);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("basic type " + std::to_string(c.basicType)), std::string::npos)
        << report;
    // The fault is recorded in the link state as well as returned.
    EXPECT_TRUE(link_faulted());
    // What was written before stays; nothing after the failing sampler.
    EXPECT_EQ(declarations(),
              (std::vector<Tokens>{decl(90, 0, {slot(sm4t::kSampler, 0)}),
                                   decl(88, 3, {slot(sm4t::kResource, 0), {0x5555}})}));
  }
}

TEST_F(DeclarationEncoderTest, ClosingSectionsDeclareWhatTheAllocationUsed) {
  // The constant buffer cursors also count 16 to a register and round up: 20 gives 2 registers and
  // 16 gives 1. Buffers that were not used are left out.
  uint32_t* cb = s->link.layouts.constantCursor;
  cb[0] = 20;  // two registers
  cb[3] = 16;
  cb[15] = 64;  // past the stage's 15 buffers
  s->link.alloc.tempCursor = 33;
  // 48 gives three registers and 1 still takes a whole one. Array 1 was not used and gets no
  // declaration, but array 2 keeps its number.
  s->link.alloc.indexableCursor[0] = 48;
  s->link.alloc.indexableCursor[2] = 1;
  uint32_t* words = static_cast<uint32_t*>(gc_alloc_cleared_object(16 * sizeof(uint32_t)));
  for (uint32_t i = 0; i < 5; ++i) words[i] = 0x3F800000 + i;
  words[5] = 0xDEAD;  // past the count: not declared
  // Five words in use out of room for 16. Constants are written in whole registers, so three zeros
  // follow, and with the two leading tokens the length is 2 + 8 = 10.
  s->codegen.pool = ms_ConstantPool{words, 5, 16};
  const uint32_t cbOperand =
      sm4t::Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kConstantBuffer).dims(2);
  expectSection(kVS, 0x10041,
                {{sm4t::opcode(89, 4, 1), cbOperand, 0, 2},
                 {sm4t::opcode(89, 4, 1), cbOperand, 3, 1},
                 {sm4t::opcode(104, 2), 3},
                 {sm4t::opcode(105, 3), 0, 3},
                 {sm4t::opcode(105, 3), 2, 1},
                 {sm4t::customData(3), 10, 0x3F800000, 0x3F800001, 0x3F800002, 0x3F800003,
                  0x3F800004, 0, 0, 0}});
}

// Eight words fill two registers exactly and need no padding, so the length is again 10.
TEST_F(DeclarationEncoderTest, ImmediateConstantBufferOfWholeRegisters) {
  uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  s->codegen.pool = ms_ConstantPool{words, 8, 8};
  expectSection(kFS, 0x41, {{sm4t::customData(3), 10, 1, 2, 3, 4, 5, 6, 7, 8}});
  reset();
  // The storage holds just the one word that counts, so the padding has to be made up and not
  // read. A read past the capacity would show as 2, 3 and 4 from the array.
  s->codegen.pool = ms_ConstantPool{words, 1, 1};  // storage of the count alone
  expectSection(kFS, 0x41, {{sm4t::customData(3), 6, 1, 0, 0, 0}});
  // The array is local to this test, so the pool must not keep pointing at it.
  s->codegen.pool = ms_ConstantPool{};
}

// Whole sections read back by the test-side token reader.
class DeclarationListingTest : public DeclarationEncoderTest {
 protected:
  // Checks the declarations through a second reader, so a mistake made alike by the encoder and
  // the token helpers above has a chance to show.
  std::string listing(Stage stage) {
    EXPECT_EQ(encode(stage), 1);
    std::vector<uint32_t> block(out.tokens, out.tokens + out.count);
    // The reader expects the total length as the second token, which the encoded section does not
    // have yet. The 1 added counts the inserted word itself.
    block.insert(block.begin() + 1, uint32_t(block.size() + 1));
    // Hides the fixture's program, which the encoder has already used at this point.
    Sm4Program program;
    std::string error;
    EXPECT_TRUE(DisassembleSm4Program(block.data(), block.size(), &program, &error)) << error;
    return Sm4Listing(program);
  }
};

TEST_F(DeclarationListingTest, VertexStage) {
  add<Attribute_Input_Register>(kMapVsInputs, kUsagePosition, 0)->mask = 0xF;
  add<Attribute_Input_Register>(kMapVsInputs, kUsageInstanceId, 1)->mask = 0x1;
  output(kMapVsOutputs, kUsagePosition, 0);
  output(kMapVsOutputs, kUsagePointSize, 1, 1, 0x1);
  output(kMapVsOutputs, kUsageUser, 16, 2);
  sampler(kMapVsSamplers, 8, 0);
  // 64 comes out as four registers in cb0[4], and the 32 below as dcl_temps 2.
  s->link.layouts.constantCursor[0] = 64;
  s->link.alloc.tempCursor = 32;
  // Linear interpolation shows as control 0x2. Names outside the reader's own list are printed by
  // number, as sv256 for the point size.
  EXPECT_EQ(listing(kVS), R"(vs_4_1
dcl_input v0.xyzw
dcl_input_sgv v1.x, instance_id
dcl_output_siv<c=0x2> o0.xyzw, position
dcl_output_siv<c=0x2> o1.x, sv256
dcl_output o16.xyzw
dcl_output o17.xyzw
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_constantbuffer cb0[4].xyzw, dynamicIndexed
dcl_temps 2
)");
}

TEST_F(DeclarationListingTest, GeometryStage) {
  // Input code 1 means two vertices, which is the first index of each v register in the listing.
  program.geometryInputCode = 1;
  program.geometryOutputCode = 1;
  // Four output registers are declared below, so at most 256 / 4 = 64 vertices fit and the 100 is
  // cut to that.
  program.geometryVerticesOut = 100;
  add<Varying_Input_Register>(kMapGsInputs, kUsagePosition, 0)->mask = 0xF;
  // Needs no mask, as the primitive id is listed as vPrim without a register.
  add<Varying_Input_Register>(kMapGsInputs, kUsagePrimitiveId, 0);
  add<Varying_Input_Register>(kMapGsInputs, kUsageUser, 16)->mask = 0x7;
  output(kMapGsOutputs, kUsagePosition, 0);
  output(kMapGsOutputs, kUsageLayer, 1, 1, 0x1);
  output(kMapGsOutputs, kUsagePrimitiveId, 2, 1, 0x1);
  output(kMapGsOutputs, kUsageUser, 16);
  sampler(kMapGsSamplers, 71, 0);
  s->link.alloc.indexableCursor[0] = 64;
  EXPECT_EQ(listing(kGS), R"(gs_4_1
dcl_input_siv<c=0x4> v[2][0].xyzw, position
dcl_input vPrim
dcl_input<c=0x2> v[2][16].xyz
dcl_output_siv<c=0x2> o0.xyzw, position
dcl_output_siv o1.x, rendertarget_array_index
dcl_output o2.x
dcl_output o16.xyzw
op544 k0
dcl_indexableTemp x0[4]
dcl_inputPrimitive line
dcl_outputTopology linelist
dcl_maxOutputVertexCount 64
)");
}

TEST_F(DeclarationListingTest, FragmentStage) {
  add<Varying_Input_Register>(kMapPsInputs, kUsageFragCoord, 0)->mask = 0xF;
  add<Varying_Input_Register>(kMapPsInputs, kUsageFrontFacing, 1)->mask = 0x1;
  add<Varying_Input_Register>(kMapPsInputs, kUsageUser, 16, 2)->mask = 0xF;
  output(kMapPsOutputs, kUsageColour, 0);
  // Shares secondary register 0 with the colour output without a clash, because the depth output
  // is declared without a number.
  output(kMapPsOutputs, kUsageFragDepth, 0);
  // The first sampler is a rectangle and so gets comparison mode. The cube array after it has a
  // mode of its own, default, and does not take over the carried one.
  sampler(kMapPsSamplers, 13, 0);
  sampler(kMapPsSamplers, 43, 1);
  uint32_t words[2] = {0x3F800000, 0x40000000};
  s->codegen.pool = ms_ConstantPool{words, 2, 2};
  // The user inputs reach register 17, so an index range of two from v16 follows them. The two
  // pool words are filled up to one register with zeros.
  EXPECT_EQ(listing(kFS), R"(ps_4_1
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps_sgv v1.x, is_front_face
dcl_input_ps linear v16.xyzw
dcl_input_ps linear v17.xyzw
dcl_indexRange v16.xyzw, 2
dcl_output o0.xyzw
dcl_output oDepth
dcl_sampler s0, mode_comparison
dcl_resource_dim11 (float,float,float,float) t0
dcl_sampler s1, mode_default
dcl_resource_texturecubearray (float,float,float,float) t1
dcl_immediateConstantBuffer {0x3f800000,0x40000000,0x0,0x0}
)");
  // Again a local array, which has to be out of the pool before the test returns.
  s->codegen.pool = ms_ConstantPool{};
}

}  // namespace
}  // namespace qmtest
