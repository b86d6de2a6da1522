// The test-side SM4 token reader on hand-assembled words: each operand form
// and declaration as a line of text, the fields of nested operands, whole
// programs, and the token runs it must refuse.
#include "sm4_disassembler.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sm4_tokens.h"

namespace {

using namespace sm4t;
using qmtest::DisassembleSm4Instructions;
using qmtest::DisassembleSm4Program;
using qmtest::Sm4Instruction;
using qmtest::Sm4Program;

// Operand type used with opcode 544 below. The reader has to print it as the letter k and the
// index, so an index of 2 gives `k2`.
constexpr uint32_t kPrivateKind = 14;
// Used without components and without an index, so the whole operand is a single word and its text
// is the bare `vPrim`.
constexpr uint32_t kInputPrimitiveId = 11;

// Operand builders for the cases below.
constexpr uint32_t dst(uint32_t type, uint32_t mask) { return reg4(type).mask(mask); }
// The component is a number from 0 for x to 3 for w. For example `sel(kTemp, 3), 7` is two words,
// the operand token and its register index, and reads as `r7.w`.
constexpr uint32_t sel(uint32_t type, uint32_t c) { return reg4(type).select(c); }
// Each argument picks the source component for one position, so `swz(kTemp, 0, 1, 0, 0)` prints as
// `.xyxx`. A destination uses a bit mask instead, where 1 is x, 2 is y, 3 is xy and 15 is xyzw.
constexpr uint32_t swz(uint32_t type, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return reg4(type).swizzle(x, y, z, w);
}
constexpr uint32_t xyzw(uint32_t type) { return swz(type, 0, 1, 2, 3); }
// One index word must follow this token in a case's word list. Without components the text has no
// suffix after the number, as in `s0` or `t3`.
constexpr uint32_t noComp(uint32_t type) { return Operand{}.type(type).dims(1); }
// Being without an index, this operand takes one word where a register destination takes two. The
// lengths in the imul and sincos cases count on that: the imul is 1 + 1 + 2 + 2 + 2 = 8 words.
constexpr uint32_t kNullOperand = 0xD000;  // type 13, no components, no index

// The words are the input and `line` is the exact text expected back, spacing included. `what` is
// used just to name the case in a failure message.
struct LineCase {
  const char* what;
  std::vector<uint32_t> words;
  const char* line;
};

// Each case is one instruction whose opcode token says its length.
const LineCase kInstructionCases[] = {
    {"select-one from the immediate-constant buffer",
     {opcode(30, 7), dst(kTemp, 1), 0, sel(kTemp, 0), 1, sel(kImmediateCb, 2), 1},
     "iadd r0.x, r1.x, icb[1].z"},
    {"resource and sampler",
     {opcode(69, 9), dst(kTemp, 15), 0, swz(kTemp, 0, 1, 0, 0), 1, xyzw(kResource), 0,
      noComp(kSampler), 0},
     "sample r0.xyzw, r1.xyxx, t0.xyzw, s0"},
    {"constant buffer index 1 as immediate plus register",
     {opcode(54, 8), dst(kTemp, 15), 0, Operand(xyzw(kConstantBuffer)).dims(2).rep1(kImm32Relative),
      0, 2, sel(kTemp, 0), 1},
     "mov r0.xyzw, cb0[r1.x + 2].xyzw"},
    {"indexable temporary indexed by a register alone",
     {opcode(54, 7), dst(kTemp, 1), 0, Operand(sel(kIndexableTemp, 0)).dims(2).rep1(kRelative), 1,
      swz(kTemp, 0, 0, 0, 0), 2},
     "mov r0.x, x1[r2.xxxx].x"},
    {"temporary indexed by a register",
     {opcode(54, 7), dst(kTemp, 3), 0, Operand(xyzw(kTemp)).rep0(kImm32Relative), 5, sel(kTemp, 3),
      7},
     "mov r0.xy, r[r7.w + 5].xyzw"},
    {"two-dimensional input",
     {opcode(54, 6), dst(kTemp, 15), 0, Operand(xyzw(kInput)).dims(2), 3, 0},
     "mov r0.xyzw, v[3][0].xyzw"},
    {"input vertex held in a register",
     {opcode(54, 8), dst(kTemp, 15), 0, Operand(xyzw(kInput)).dims(2).rep0(kImm32Relative), 0,
      swz(kTemp, 1, 1, 1, 1), 4, 7},
     "mov r0.xyzw, v[r4.yyyy + 0][7].xyzw"},
    {"negate",
     {opcode(0, 8), dst(kTemp, 1), 0, sel(kTemp, 0), 1, Operand(sel(kTemp, 1)).extended(),
      extModifier(1), 2},
     "add r0.x, r1.x, -r2.y"},
    {"absolute value and both",
     {opcode(56, 10), dst(kTemp, 15), 0, Operand(xyzw(kTemp)).extended(), extModifier(2), 1,
      Operand(xyzw(kConstantBuffer)).dims(2).extended(), extModifier(3), 1, 4},
     "mul r0.xyzw, |r1.xyzw|, -|cb1[4].xyzw|"},
    {"one immediate",
     {opcode(54, 5), dst(kTemp, 2), 3, Operand{}.comps(kComp1).type(kImmediate32), 0x3f800000},
     "mov r3.y, l(0x3f800000)"},
    {"four immediates",
     {opcode(54, 8), dst(kTemp, 15), 0, Operand{}.comps(kComp4).type(kImmediate32), 1, 2, 3,
      0xffffffff},
     "mov r0.xyzw, l(0x1,0x2,0x3,0xffffffff)"},
    {"null first destination",
     {opcode(38, 8), kNullOperand, dst(kTemp, 1), 0, sel(kTemp, 0), 1, sel(kTemp, 0), 2},
     "imul null, r0.x, r1.x, r2.x"},
    {"sincos with the null cosine",
     {opcode(77, 6), dst(kTemp, 1), 0, kNullOperand, sel(kTemp, 0), 1},
     "sincos r0.x, null, r1.x"},
    {"output depth and primitive id",
     {opcode(54, 3), Operand{}.comps(kComp1).type(kOutputDepth), Operand{}.type(kInputPrimitiveId)},
     "mov oDepth, vPrim"},
    {"label", {opcode(44, 3), Operand{}.type(kLabel).dims(1), 3}, "label label3"},
    {"call", {opcode(4, 3), Operand{}.type(kLabel).dims(1), 3}, "call label3"},
    {"if testing non-zero", {opcode(31, 3, 0x80), sel(kTemp, 0), 0}, "if_nz r0.x"},
    {"breakc testing zero", {opcode(3, 3), sel(kTemp, 1), 0}, "breakc_z r0.y"},
    {"flow without operands", {opcode(48, 1)}, "loop"},
    {"private move controls",
     {opcode(54, 5, 0x60), dst(kTemp, 1), 0, sel(kTemp, 0), 1},
     "mov<c=0x60> r0.x, r1.x"},
    {"resinfo with the resource twice",
     {opcode(61, 9, 2), dst(kTemp, 15), 0, sel(kTemp, 0), 1, xyzw(kResource), 2, xyzw(kResource),
      2},
     "resinfo_uint r0.xyzw, r1.x, t2.xyzw, t2.xyzw"},
    {"ld with the resource twice",
     {opcode(45, 9), dst(kTemp, 15), 0, xyzw(kTemp), 1, xyzw(kResource), 0, xyzw(kResource), 0},
     "ld r0.xyzw, r1.xyzw, t0.xyzw, t0.xyzw"},
    {"resource dimension before texel offsets",
     {opcode(69, 13, 0, true), extResourceDim(8, true), extSampleControls(1, 15, 0), dst(kTemp, 15),
      0, xyzw(kTemp), 1, xyzw(kResource), 0, Operand{}.type(kSampler).dims(1).rep0(kRelative),
      Operand(sel(kIndexableTemp, 0)).dims(2), 0, 3},
     "sample_indexable(texture2darray)_aoffimmi(1,-1,0) r0.xyzw, r1.xyzw, t0.xyzw, s[x0[3].x]"},
    {"private rectangle dimension",
     {opcode(69, 10, 0, true), extResourceDim(11), dst(kTemp, 15), 0, xyzw(kTemp), 1,
      xyzw(kResource), 0, noComp(kSampler), 0},
     "sample_indexable(dim11) r0.xyzw, r1.xyzw, t0.xyzw, s0"},
    {"private opcode",
     {opcode(514, 7), dst(kTemp, 1), 0, sel(kTemp, 0), 1, sel(kTemp, 0), 2},
     "op514 r0.x, r1.x, r2.x"},
    {"double move",
     {opcode(199, 5), dst(kTemp, 3), 0, swz(kTemp, 0, 1, 0, 1), 1},
     "dmov r0.xy, r1.xyxy"},
};

// Words after the operand carry what the declaration adds. A system-value number becomes a name (1
// is position, 6 vertex_id, 7 primitive_id), and a number without one prints as sv258. A
// resource's return type holds one digit per component, so 0x5555 is four floats and 0x3333 four
// sints. Custom data gives its length in its second word, counting both leading words: 6 means
// four values.
const LineCase kDeclarationCases[] = {
    {"input", {opcode(95, 3), dst(kInput, 15), 0}, "dcl_input v0.xyzw"},
    {"input with a name", {opcode(96, 4), dst(kInput, 1), 1, 6}, "dcl_input_sgv v1.x, vertex_id"},
    {"geometry input with a name and a control",
     {opcode(97, 5, 4), Operand(dst(kInput, 15)).dims(2), 3, 0, 1},
     "dcl_input_siv<c=0x4> v[3][0].xyzw, position"},
    {"geometry primitive id",
     {opcode(95, 2), Operand{}.type(kInputPrimitiveId)},
     "dcl_input vPrim"},
    {"interpolated input", {opcode(98, 3, 2), dst(kInput, 15), 1}, "dcl_input_ps linear v1.xyzw"},
    {"constant input with a name",
     {opcode(99, 4, 1), dst(kInput, 1), 2, 7},
     "dcl_input_ps_sgv constant v2.x, primitive_id"},
    {"input with a private name",
     {opcode(100, 4, 2), dst(kInput, 15), 3, 258},
     "dcl_input_ps_siv linear v3.xyzw, sv258"},
    {"position input",
     {opcode(100, 4, 4), dst(kInput, 15), 0, 1},
     "dcl_input_ps_siv linear noperspective v0.xyzw, position"},
    {"output", {opcode(101, 3), dst(kOutput, 15), 0}, "dcl_output o0.xyzw"},
    {"depth output",
     {opcode(101, 2), Operand{}.comps(kComp1).type(kOutputDepth)},
     "dcl_output oDepth"},
    {"output with a private name",
     {opcode(103, 4, 2), dst(kOutput, 15), 1, 256},
     "dcl_output_siv<c=0x2> o1.xyzw, sv256"},
    {"temporaries", {opcode(104, 2), 4}, "dcl_temps 4"},
    {"indexable temporary without components", {opcode(105, 3), 1, 3}, "dcl_indexableTemp x1[3]"},
    {"indexable temporary with components",
     {opcode(105, 4), 0, 8, 4},
     "dcl_indexableTemp x0[8], 4"},
    {"constant buffer",
     {opcode(89, 4, 1), Operand(xyzw(kConstantBuffer)).dims(2), 0, 4},
     "dcl_constantbuffer cb0[4].xyzw, dynamicIndexed"},
    {"comparison sampler",
     {opcode(90, 3, 1), noComp(kSampler), 2},
     "dcl_sampler s2, mode_comparison"},
    {"resource",
     {opcode(88, 4, 3), noComp(kResource), 0, 0x5555},
     "dcl_resource_texture2d (float,float,float,float) t0"},
    {"rectangle resource",
     {opcode(88, 4, 11), noComp(kResource), 1, 0x3333},
     "dcl_resource_dim11 (sint,sint,sint,sint) t1"},
    {"index range", {opcode(91, 4), dst(kInput, 15), 17, 4}, "dcl_indexRange v17.xyzw, 4"},
    {"input primitive", {opcode(93, 1, 3)}, "dcl_inputPrimitive triangle"},
    {"output topology", {opcode(92, 1, 5)}, "dcl_outputTopology trianglestrip"},
    {"maximum output vertices", {opcode(94, 2), 4}, "dcl_maxOutputVertexCount 4"},
    {"private resource kind", {opcode(544, 3), noComp(kPrivateKind), 2}, "op544 k2"},
    {"immediate-constant buffer",
     {customData(3), 6, 0x3f800000, 0, 0, 0},
     "dcl_immediateConstantBuffer {0x3f800000,0x0,0x0,0x0}"},
    {"other custom data", {customData(0), 3, 7}, "customdata<c=0x0> {0x7}"},
};

// An ASSERT leaves this helper and not the test that called it, so a case that can't be read also
// ends the run through the table. A wrong text or length is only an EXPECT, and the cases after it
// are still checked.
void expectLines(const LineCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const LineCase& c = cases[i];
    std::vector<Sm4Instruction> insns;
    std::string error;
    ASSERT_TRUE(DisassembleSm4Instructions(c.words.data(), c.words.size(), &insns, &error))
        << c.what << ": " << error;
    // The next two checks index element 0, so the count has to be settled first. A count above one
    // would mean the reader split a single instruction.
    ASSERT_EQ(insns.size(), 1u) << c.what;
    EXPECT_EQ(insns[0].text, c.line) << c.what;
    // The length is in words and covers the opcode token, the extended tokens and the trailing
    // words. The first instruction case has 1 opcode word and three operands of two words, hence
    // 7.
    EXPECT_EQ(insns[0].length, c.words.size()) << c.what;
  }
}

TEST(Sm4Disassembler, InstructionLines) {
  expectLines(kInstructionCases, std::size(kInstructionCases));
}

TEST(Sm4Disassembler, DeclarationLines) {
  expectLines(kDeclarationCases, std::size(kDeclarationCases));
}

TEST(Sm4Disassembler, FieldsOfNestedOperandsAndDeclarations) {
  // Three instructions back to back, 9 + 4 + 10 words, so they start at 0, 9 and 13. An operand
  // parsed one word short or long would shift the start of everything behind it.
  const std::vector<uint32_t> words = {
      // mov r0.xyzw, -cb2[r1.x + 5].xyzw
      opcode(54, 9), dst(kTemp, 15), 0,
      Operand(xyzw(kConstantBuffer)).dims(2).rep1(kImm32Relative).extended(), extModifier(1), 2, 5,
      sel(kTemp, 0), 1,
      // dcl_resource_texture1d (uint,...) t3
      opcode(88, 4, 2), noComp(kResource), 3, 0x4444,
      // sample with texel offsets (-8, 7, 1)
      opcode(69, 10, 0, true), extSampleControls(8, 7, 1), dst(kTemp, 15), 0, xyzw(kTemp), 1,
      xyzw(kResource), 3, noComp(kSampler), 3};
  std::vector<Sm4Instruction> insns;
  std::string error;
  ASSERT_TRUE(DisassembleSm4Instructions(words.data(), words.size(), &insns, &error)) << error;
  ASSERT_EQ(insns.size(), 3u);

  const Sm4Instruction& mov = insns[0];
  EXPECT_EQ(mov.offset, 0u);
  // Fatal, because the lines below take a reference to element 1.
  ASSERT_EQ(mov.operands.size(), 2u);
  const auto& cb = mov.operands[1];
  EXPECT_EQ(cb.type, kConstantBuffer);
  EXPECT_EQ(cb.dimension, 2u);
  // The builder sets a representation for index 1 alone, so this also checks that an index left at
  // its default reads as a plain immediate.
  EXPECT_EQ(cb.representation[0], kImm32);
  EXPECT_EQ(cb.representation[1], kImm32Relative);
  // The modifier comes from the extra token behind the operand token. In the line cases 1 prints
  // as a minus sign, 2 as bars and 3 as both.
  EXPECT_EQ(cb.modifier, 1u);
  EXPECT_EQ(cb.index[0], 2u);
  // For `cb2[r1.x + 5]` the constant part of the address stays in `index[1]`, while the register
  // added to it is a nested operand in `relative[1]`. The buffer number 2 has no register part, so
  // `relative[0]` must be empty.
  EXPECT_EQ(cb.index[1], 5u);
  EXPECT_TRUE(cb.relative[0].empty());
  ASSERT_EQ(cb.relative[1].size(), 1u);
  EXPECT_EQ(cb.relative[1][0].type, kTemp);
  EXPECT_EQ(cb.relative[1][0].selection, kSelectMode);
  EXPECT_EQ(cb.relative[1][0].index[0], 1u);
  // An operand keeps its own text, with the modifier and the nested register already in it. The
  // same characters appear in the full instruction line.
  EXPECT_EQ(cb.text, "-cb2[r1.x + 5].xyzw");

  const Sm4Instruction& res = insns[1];
  // Offsets count words from the start of the array passed in, here just behind the 9 words of the
  // mov.
  EXPECT_EQ(res.offset, 9u);
  EXPECT_EQ(res.control, 2u);
  // Only what follows the operands is trailing. The register number 3 belongs to the operand,
  // which leaves the return type, whose four digits of 4 print as uint.
  EXPECT_EQ(res.trailing, std::vector<uint32_t>{0x4444});
  EXPECT_EQ(res.text, "dcl_resource_texture1d (uint,uint,uint,uint) t3");

  const Sm4Instruction& sample = insns[2];
  EXPECT_EQ(sample.offset, 13u);
  // The extended opcode token is kept as it was read, and only the text shows it decoded. Offsets
  // are signed four-bit numbers, so 8 prints as -8 and 7 stays 7.
  EXPECT_EQ(sample.extended, std::vector<uint32_t>{extSampleControls(8, 7, 1)});
  EXPECT_EQ(sample.text, "sample_aoffimmi(-8,7,1) r0.xyzw, r1.xyzw, t3.xyzw, s3");
}

TEST(Sm4Disassembler, WholeProgramListing) {
  // The builder starts with the version token, and `finish` returns the words with the length
  // token in place. The instructions cover declarations, custom data and code, so that the listing
  // crosses each change of form.
  Program p(version(kPixel, 4, 1));
  p.add({opcode(98, 3, 2), dst(kInput, 3), 1});
  p.add({opcode(101, 3), dst(kOutput, 15), 0});
  p.add({opcode(104, 2), 1});
  p.add({customData(3), 6, 0x3f800000, 0, 0, 0});
  p.add({opcode(54, 5), dst(kOutput, 15), 0, swz(kInput, 0, 1, 1, 1), 1});
  p.add({opcode(62, 1)});
  const std::vector<uint32_t>& words = p.finish();
  Sm4Program program;
  std::string error;
  ASSERT_TRUE(DisassembleSm4Program(words.data(), words.size(), &program, &error)) << error;
  // The major version sits in the high digit and the minor in the low one, giving 0x41 for 4.1.
  // The stage is not part of this field; it shows up as the `ps` in the listing's first line.
  EXPECT_EQ(program.version, 0x41u);
  EXPECT_EQ(program.length, words.size());
  EXPECT_EQ(qmtest::Sm4Listing(program),
            "ps_4_1\n"
            "dcl_input_ps linear v1.xy\n"
            "dcl_output o0.xyzw\n"
            "dcl_temps 1\n"
            "dcl_immediateConstantBuffer {0x3f800000,0x0,0x0,0x0}\n"
            "mov o0.xyzw, v1.xyyy\n"
            "ret\n");
  EXPECT_EQ(qmtest::Sm4Lines(program.instructions).size(), 6u);
  // In a whole program the offsets include the version and length tokens. The mov follows 2 + 3 +
  // 3 + 2 + 6 = 16 words.
  EXPECT_EQ(program.instructions[4].offset, 16u);

  // Vertex and geometry version tokens name their stages.
  for (auto [type, prefix] : {std::pair{kVertex, "vs_4_1\n"}, std::pair{kGeometry, "gs_4_1\n"}}) {
    // The smallest block that is accepted: a version token and a length of 2, which counts these
    // two tokens themselves.
    const uint32_t empty[] = {version(type, 4, 1), 2};
    ASSERT_TRUE(DisassembleSm4Program(empty, 2, &program, &error)) << error;
    // `program` still held the six pixel shader instructions before this loop. A listing of the
    // version line alone shows that reading a new block replaces the old contents.
    EXPECT_EQ(qmtest::Sm4Listing(program), prefix);
  }
}

// No message is stored with a case. The test asks for a refusal and for some error text, so the
// wording can change without touching the table.
struct ErrorCase {
  const char* what;
  std::vector<uint32_t> words;
};

// Most cases change one thing in a move that would otherwise be read. The length in the opcode
// token and the number of words present are varied separately: a length of 6 over a five-word move
// leaves a word unused, while a length of 5 with three words present runs out of input. Where a
// token promises more, such as an extended token or a relative register, the instruction ends
// before it.
const ErrorCase kErrorCases[] = {
    {"length beyond the operands", {opcode(54, 6), dst(kTemp, 1), 0, sel(kTemp, 0), 1, 0}},
    {"length short of the operands", {opcode(54, 4), dst(kTemp, 1), 0, sel(kTemp, 0), 1}},
    {"length 0", {opcode(54, 0), dst(kTemp, 1), 0, sel(kTemp, 0), 1}},
    {"too few operands", {opcode(0, 5), dst(kTemp, 1), 0, sel(kTemp, 0), 1}},
    {"instruction runs past the block", {opcode(54, 5), dst(kTemp, 1), 0}},
    {"declaration without its name", {opcode(96, 3), dst(kInput, 1), 1}},
    {"declaration with a word too many", {opcode(95, 4), dst(kInput, 15), 0, 0}},
    {"resource without its return type", {opcode(88, 3, 3), noComp(kResource), 0}},
    {"temporaries without a count", {opcode(104, 1)}},
    {"indexable temporary of one word", {opcode(105, 2), 1}},
    {"extended operand token missing",
     {opcode(54, 4), dst(kTemp, 1), 0, Operand(sel(kTemp, 0)).extended()}},
    {"extended opcode token missing", {opcode(9, 1, 0, true)}},
    {"immediate values missing",
     {opcode(54, 6), dst(kTemp, 15), 0, Operand{}.comps(kComp4).type(kImmediate32), 1, 2}},
    {"relative operand missing",
     {opcode(54, 5), dst(kTemp, 1), 0, Operand(sel(kTemp, 0)).rep0(kImm32Relative), 1}},
    {"immediate with an index",
     {opcode(54, 6), dst(kTemp, 1), 0, Operand{}.comps(kComp1).type(kImmediate32).dims(1), 0, 1}},
    {"unknown operand type", {opcode(54, 5), dst(kTemp, 1), 0, sel(5, 0), 1}},
    {"component-count code 3",
     {opcode(54, 5), dst(kTemp, 1), 0, Operand(sel(kTemp, 0)).comps(3), 1}},
    {"index dimension 3", {opcode(54, 5), dst(kTemp, 1), 0, Operand(sel(kTemp, 0)).dims(3), 1}},
    {"index representation 5",
     {opcode(54, 5), dst(kTemp, 1), 0, Operand(sel(kTemp, 0)).rep0(5), 1}},
    {"custom data past the block", {customData(3), 6, 0, 0, 0}},
    {"custom data without its length", {customData(3)}},
    {"custom data of length 1", {customData(3), 1, 0}},
};

TEST(Sm4Disassembler, RefusesMalformedTokens) {
  for (const ErrorCase& c : kErrorCases) {
    // Both are made anew for each case, so a message left by an earlier refusal can't satisfy the
    // check for error text.
    std::vector<Sm4Instruction> insns;
    std::string error;
    EXPECT_FALSE(DisassembleSm4Instructions(c.words.data(), c.words.size(), &insns, &error))
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }

  Sm4Program program;
  std::string error;
  // A block whose length token promises more than there is ends early.
  const uint32_t early[] = {version(kVertex, 4, 1), 5, opcode(48, 1), opcode(22, 1)};
  // The length says 5 and the array has 4 words. Both instructions in it are complete one-word
  // tokens, so the length is the only reason to refuse.
  EXPECT_FALSE(DisassembleSm4Program(early, std::size(early), &program, &error));
  EXPECT_NE(error.find("ends early"), std::string::npos) << error;
  const uint32_t headerOnly[] = {version(kVertex, 4, 1)};
  // With one word there is no length token to read, so the reader must check the size before it
  // looks at the second word.
  EXPECT_FALSE(DisassembleSm4Program(headerOnly, 1, &program, &error));
  const uint32_t shortLength[] = {version(kVertex, 4, 1), 1};
  // A length of 1 is smaller than the two header tokens it has to count.
  EXPECT_FALSE(DisassembleSm4Program(shortLength, 2, &program, &error));
  // An instruction that runs past the block's own length, though not past the buffer.
  const uint32_t overrun[] = {version(kVertex, 4, 1), 3, opcode(54, 5), dst(kTemp, 1), 0,
                              sel(kTemp, 0),          1};
  // The array holds all 7 words, but a block length of 3 leaves one word for a move that claims 5.
  // The limit for an instruction is therefore the block's length and not the size of the array.
  EXPECT_FALSE(DisassembleSm4Program(overrun, std::size(overrun), &program, &error));
}

}  // namespace
