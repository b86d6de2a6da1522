// The token readers on hand-written programs: comments, version-dependent
// source counts and relative addressing, co-issue, predication, the
// decoders of dcl/def/defb/swz, SM4/5 custom data, immediates, extended
// opcode tokens and switch linkage, and the malformed programs that must
// end the read without going past the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/opcode_info.h"
#include "sm4_tokens.h"

namespace {

using readtest::TokenRead;

// The token that closes an SM1-3 program. SM4/5 programs have none and carry their length in the
// second word instead.
constexpr uint32_t kEnd = 0x0000FFFF;
// The high half tells vertex (0xFFFE) from pixel (0xFFFF), and the low half holds major and minor
// version, so 0xFFFE0101 is vs_1_1.
constexpr uint32_t kVs11 = 0xFFFE0101, kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300;
constexpr uint32_t kPs11 = 0xFFFF0101, kPs14 = 0xFFFF0104;

// SM1-3 parameter tokens.
constexpr uint32_t dst(uint32_t type, uint32_t n, uint32_t mask = 0xF) {
  // The five-bit register type is split: its low three bits go to bits 28-30 and its high two to
  // bits 11-12. For dst(10, 2), type 10 gives 2 and 1, so the token is 0xA00F0802. Bit 31 marks a
  // parameter token, and the readers reject one without it.
  return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | mask << 16 | n;
}
constexpr uint32_t src(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4) {
  // Two bits select each component, lowest first, so the default 0xE4 (11 10 01 00) is the
  // identity xyzw.
  return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | swizzle << 16 | n;
}
// The length counts the parameter tokens after the opcode and leaves out the opcode token itself.
// Version 1 programs leave it 0, so there the reader must know the operand count from the opcode
// and version.
constexpr uint32_t ins(uint32_t op, uint32_t length = 0) { return op | length << 24; }
// Marks a parameter as relatively addressed. Whether an address token follows it depends on the
// version.
constexpr uint32_t kRel = 1u << 13;

void expectReg(const ScIlOperand& s, uint32_t type, uint32_t index) {
  EXPECT_EQ(s.type, type);
  EXPECT_EQ(s.index, index);
}

TEST(Sm3Reader, EmptyProgramsCommentsAndPhases) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> opcodes;
  };
  // mov r0, v0, with a length of 2 for its destination and source. It follows the skipped tokens
  // in the cases below, so a wrong skip count shows up as a missing or different opcode.
  const uint32_t mov[] = {ins(0x01, 2), dst(0, 0), src(1, 0)};
  const Case cases[] = {
      {"version and end only", {kVs20, kEnd}, {}},
      {"comment of size 0", {kVs20, 0x0000FFFE, mov[0], mov[1], mov[2], kEnd}, {0x01}},
      // The comment's words look like an end token and a parameter token.
      {"comment of size 2", {kVs20, 0x0002FFFE, kEnd, 0x80000000, mov[0], mov[1], mov[2], kEnd},
       {0x01}},
      {"phase token", {kVs20, 0x0000FFFD, mov[0], mov[1], mov[2], kEnd}, {0x01}},
  };
  for (const Case& c : cases) {
    // A new fixture per case, because the instruction list hangs off the compile state and would
    // otherwise still hold the previous program.
    TokenRead t;
    EXPECT_EQ(t.read(c.tokens), kScOk) << c.what;
    EXPECT_EQ(t.opcodes(), c.opcodes) << c.what;
  }
}

TEST(Sm3Reader, TexReadsItsSourceOnlyInPs14) {
  TokenRead a;
  // The length field is 0 here, so only the version and the opcode can tell the reader that a
  // source follows the destination.
  ASSERT_EQ(a.read({kPs14, ins(0x42), dst(0, 0), src(3, 1), kEnd}), kScOk);
  ASSERT_EQ(a.list().size(), 1u);
  EXPECT_TRUE(a.list()[0]->hasSource(0));
  expectReg(a.list()[0]->slot[0], 3, 1);

  TokenRead b;  // in ps_1_1 the next token is the next instruction
  // A reader that took a source here would consume the mov's opcode token, which lacks bit 31, and
  // the read would fail.
  ASSERT_EQ(b.read({kPs11, ins(0x42), dst(3, 0), ins(0x01), dst(0, 0), src(3, 0), kEnd}), kScOk);
  ASSERT_EQ(b.opcodes(), (std::vector<uint32_t>{0x42, 0x01}));
  EXPECT_FALSE(b.list()[0]->hasSource(0));
  expectReg(b.list()[1]->slot[0], 3, 0);
}

TEST(Sm3Reader, RelativeConstantsByVersion) {
  // vs_1_1: no address token; the constant is addressed by a0.x.
  TokenRead a;
  // The second mov directly follows the relative constant. It comes out intact only if the reader
  // takes no address token in this version.
  ASSERT_EQ(a.read({kVs11, ins(0x01), dst(0, 0), src(2, 5) | kRel, ins(0x01), dst(0, 1),
                    src(0, 2), kEnd}),
            kScOk);
  ASSERT_EQ(a.list().size(), 2u);
  const ScIlInstruction* r = a.list()[0];
  expectReg(r->slot[0], 2, 5);
  EXPECT_TRUE(r->slot[0].flags & kScIlOperandIndexRelative);
  // The address register has a slot of its own, found from the number of the source it belongs to,
  // so the ordinary source slots keep their numbering.
  const ScIlOperand& addr = r->slot[scIlIndexAddressSlot(0)];
  expectReg(addr, 3, 0);
  // With no token to read, the reader supplies a0.x itself: component 0 in all four places.
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(addr.swizzle[c], 0u);
  expectReg(a.list()[1]->slot[0], 0, 2);

  // vs_2_0: the address token (a0.y) follows and counts in the length.
  TokenRead b;
  // Bit 31, type 3 (the address register), and a swizzle whose first selector is 1 (y) while the
  // other three are 0.
  const uint32_t a0y = 0xB0000000u | 1u << 16;
  // The length of 4 covers the destination, the constant, its address token and the second source.
  ASSERT_EQ(b.read({kVs20, ins(0x02, 4), dst(0, 0), src(2, 7) | kRel, a0y, src(1, 3), kEnd}),
            kScOk);
  ASSERT_EQ(b.list().size(), 1u);
  r = b.list()[0];
  expectReg(r->slot[0], 2, 7);
  const ScIlOperand& addr2 = r->slot[scIlIndexAddressSlot(0)];
  expectReg(addr2, 3, 0);
  // The first selector is spread over all four components, though the token's other three
  // selectors were 0.
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(addr2.swizzle[c], 1u);
  // The address token must not be counted as source 1; that place belongs to r1.3, the token after
  // it.
  EXPECT_TRUE(r->hasSource(1));
  expectReg(r->slot[1], 1, 3);
}

TEST(Sm3Reader, CoIssuedPairReadsTheOldValue) {
  // add r0, v0, v1 then the co-issued mul r1, r0, v0: the add writes a fresh
  // temporary and a mov after the mul moves it into r0.
  TokenRead t;
  // Bit 20 asks the add to saturate and bit 24 puts 1 in its result shift. Bit 30 on the mul marks
  // it as issued together with the add. The masks 0x7 and 0x8 split the pair into colour and
  // alpha.
  ASSERT_EQ(t.read({kPs11, ins(0x02), dst(0, 0, 0x7) | 1u << 20 | 1u << 24, src(1, 0), src(1, 1),
                    ins(0x05) | 1u << 30, dst(0, 1, 0x8), src(0, 0), src(1, 0), kEnd}),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{0x02, 0x05, 0x01}));
  const auto l = t.list();
  const uint32_t temp = l[0]->dst[0].index;
  EXPECT_EQ(l[0]->dst[0].type, 0u);
  // Any register but 0 will do. Had the add still written r0, the mul after it in the list would
  // read the new value, whereas a co-issued pair reads its sources before either half writes.
  EXPECT_NE(temp, 0u);
  EXPECT_EQ(l[0]->dst[0].resultFlags, kScResultSaturate);  // the add keeps its modifier
  expectReg(l[1]->slot[0], 0, 0);                          // the mul reads the old r0
  const ScIlInstruction* mov = l[2];
  // Exactly a destination and one source are present, with no predicate or second source left over
  // from the add.
  EXPECT_EQ(mov->presence, kScPresenceDest | scPresenceSource(0));
  EXPECT_EQ(mov->dst[0].type, 0u);
  EXPECT_EQ(mov->dst[0].index, 0u);
  // The move copies just the components the add wrote, so r0's alpha keeps its old value.
  EXPECT_EQ(mov->dst[0].writeMask, 0x7u);
  EXPECT_EQ(mov->dst[0].resultFlags, 0u);
  // Saturation and shift stay on the add alone. Repeating the shift on the move would scale the
  // result twice.
  EXPECT_EQ(mov->dst[0].shift, 0u);
  expectReg(mov->slot[0], 0, temp);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(mov->slot[0].swizzle[c], c);
  // The move must come after the mul, and the backward link has to agree with the forward order
  // checked above.
  EXPECT_EQ(mov->prev, l[1]);

  // Without a shared register nothing is rewritten.
  TokenRead u;
  // The mul is still co-issued but reads only v0 and v1, so the add may write r0 directly and no
  // move is needed.
  ASSERT_EQ(u.read({kPs11, ins(0x02), dst(0, 0), src(1, 0), src(1, 1), ins(0x05) | 1u << 30,
                    dst(0, 1), src(1, 0), src(1, 1), kEnd}),
            kScOk);
  EXPECT_EQ(u.opcodes(), (std::vector<uint32_t>{0x02, 0x05}));
  EXPECT_EQ(u.list()[0]->dst[0].index, 0u);
}

TEST(Sm3Reader, PredicatedInstructionReadsPredicateThenSources) {
  for (const bool negated : {false, true}) {
    TokenRead t;
    // Type 19 is the predicate register, swizzle 0x55 selects y four times, and source modifier 13
    // in bits 24-27 is the logical not.
    const uint32_t pred = src(19, 0, 0x55) | (negated ? 13u << 24 : 0);  // p0.y
    // Bit 28 marks the instruction as predicated. The predicate token sits between the destination
    // and the sources and counts in the length: 4 here for an add that would otherwise have 3.
    ASSERT_EQ(t.read({kVs20, ins(0x02, 4) | 1u << 28, dst(0, 0), pred, src(1, 1), src(1, 2),
                      ins(0x01, 2), dst(0, 3), src(0, 0), kEnd}),
              kScOk);
    ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{0x02, 0x01}));
    const ScIlInstruction* r = t.list()[0];
    EXPECT_TRUE(r->predicated());
    EXPECT_EQ(bool(r->predFlags & kScPredicateNegated), negated);
    // Type 19 has 2 in its high two bits, and 2 << 11 is 0x1000. The register number 0 adds
    // nothing.
    EXPECT_EQ(r->predReg, 0x1000u);
    EXPECT_EQ(r->predSwizzle, 0x55u);
    // The predicate goes to fields of its own, so the sources still start at slot 0.
    expectReg(r->slot[0], 1, 1);
    expectReg(r->slot[1], 1, 2);
    EXPECT_FALSE(r->hasSource(2));
    // Predication belongs to one instruction and must not carry over to the next.
    EXPECT_FALSE(t.list()[1]->predicated());
  }
}

TEST(Sm3Reader, Vs30RelativeDestinationConsumesItsAddressToken) {
  // mov o3[aL], r1 then add r0, r1, r2.
  TokenRead t;
  // Type 15, the loop counter: low bits 7 at bit 28 and high bits 1 at bit 11.
  const uint32_t aL = 0x80000000u | 7u << 28 | 1u << 11;
  // The length of 3 covers the destination, its address token and the source, in that order.
  ASSERT_EQ(t.read({kVs30, ins(0x01, 3), dst(6, 3) | kRel, aL, src(0, 1), ins(0x02, 3), dst(0, 0),
                    src(0, 1), src(0, 2), kEnd}),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{0x01, 0x02}));
  const ScIlInstruction* r = t.list()[0];
  EXPECT_EQ(r->dst[0].type, 6u);
  EXPECT_EQ(r->dst[0].index, 3u);
  EXPECT_EQ(r->dst[0].relative, 1u);
  // The destination's address has a fixed slot apart from the sources, which is why r1 is still
  // source 0 below.
  expectReg(r->slot[kScIlDestAddressSlot], 15, 0);
  expectReg(r->slot[0], 0, 1);
  EXPECT_FALSE(r->hasSource(1));
  // The add's second source is right only if the mov consumed its three parameter tokens and no
  // more.
  expectReg(t.list()[1]->slot[1], 0, 2);
}

TEST(Sm3Reader, DeclarationAndLiteralDecoders) {
  TokenRead t;
  const uint32_t usageSampler = 0x80000000u | 3u << 27;  // cube
  // A cube declaration for s2, a def of c4 and a defb of b1. The literal words after def and defb
  // are plain data, so they are accepted without bit 31.
  ASSERT_EQ(t.read({0xFFFF0300, ins(0x1F, 2), usageSampler, dst(10, 2),
                    ins(0x51, 5), dst(2, 4), 0x3F800000, 2, 3, 4,
                    ins(0x2F, 2), dst(14, 1), 1, kEnd}),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{0x1F, 0x51, 0x2F}));
  const auto l = t.list();
  // The usage token comes before the destination in the program and is kept whole as an immediate
  // in slot 0.
  EXPECT_EQ(l[0]->slot[0].imm[0], usageSampler);
  // The sampler type is also recorded in the compile state under the register number, here 2.
  EXPECT_EQ(t.state->samplerTypes[2], 3u);
  // Slot 0 holds the usage word but is not marked present, so code that walks the sources does not
  // take it for an operand.
  EXPECT_FALSE(l[0]->hasSource(0));
  EXPECT_EQ(l[1]->slot[0].imm[0], 0x3F800000u);
  EXPECT_EQ(l[1]->slot[0].imm[3], 4u);
  EXPECT_EQ(l[2]->dst[0].type, 14u);
  EXPECT_EQ(l[2]->slot[0].imm[0], 1u);
  // A vertex program's colour output oD0 saturates.
  TokenRead c;
  ASSERT_EQ(c.read({kVs20, ins(0x01, 2), dst(5, 0), src(0, 0), kEnd}), kScOk);
  EXPECT_EQ(c.list()[0]->dst[0].resultFlags & kScResultSaturate, kScResultSaturate);

  // swz: destination, source, and the selector word replacing the swizzle.
  TokenRead s;
  // The selector word holds one byte per component, lowest byte first: 0x00010203 gives x=3, y=2,
  // z=1, w=0. Like a literal, it has no bit 31.
  ASSERT_EQ(s.read({kVs20, ins(0x68, 3), dst(0, 1), src(0, 2), 0x00010203u, kEnd}), kScOk);
  const ScIlInstruction* r = s.list()[0];
  expectReg(r->slot[0], 0, 2);
  EXPECT_EQ(r->slot[0].swizzle[0], 3u);
  EXPECT_EQ(r->slot[0].swizzle[3], 0u);
}

TEST(Sm3Reader, MalformedProgramsEndTheRead) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    uint32_t status;
    // Number of words inside the request. The default means the whole vector, since the fixture
    // clamps it to the size.
    size_t visible = SIZE_MAX;
  };
  // Two statuses are told apart: an opcode number with no row at all (0x76) is unknown, while a
  // program that breaks a rule of the format is bad. The case with 4 visible words still has its
  // end token in memory just behind the limit, so it fails only if the reader respects the token
  // end.
  const Case cases[] = {
      {"destination without bit 31", {kVs20, ins(0x01, 2), 0x000F0000, src(0, 0), kEnd},
       kScBadProgram},
      {"source without bit 31", {kVs20, ins(0x01, 2), dst(0, 0), 0x00E40000, kEnd}, kScBadProgram},
      {"predicate without bit 31",
       {kVs20, ins(0x01, 3) | 1u << 28, dst(0, 0), 0x00E41000, src(0, 0), kEnd}, kScBadProgram},
      {"address token without bit 31",
       {kVs20, ins(0x01, 3), dst(0, 0), src(2, 0) | kRel, 0x30000000, kEnd}, kScBadProgram},
      {"relative dcl", {kVs30, ins(0x1F, 3), 0x80000000, dst(0, 0) | kRel, 0xB0000000, kEnd},
       kScBadProgram},
      {"sampler past the table", {0xFFFF0300, ins(0x1F, 2), 0x80000000, dst(10, 16), kEnd},
       kScBadProgram},
      {"opcode 0x31", {kVs20, ins(0x31), kEnd}, kScBadProgram},
      {"opcode 0x76", {kVs20, ins(0x76), kEnd}, kScUnknownOpcode},
      {"no end token", {kVs20, ins(0x01, 2), dst(0, 0), src(0, 0)}, kScBadProgram},
      {"end token outside the request", {kVs20, ins(0x01, 2), dst(0, 0), src(0, 0), kEnd},
       kScBadProgram, 4},
      {"comment past the end", {kVs20, 0x0005FFFE, 1, 2, kEnd}, kScBadProgram},
      {"length larger than the source slots",
       {kVs20, ins(0x02, 15), dst(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0),
        src(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0), src(0, 0),
        src(0, 0), kEnd},
       kScBadProgram},
      {"sources running past the end", {kVs20, ins(0x04, 4), dst(0, 0), src(0, 0), kEnd},
       kScBadProgram},
      {"neither a vertex nor a pixel program", {0x12340200, kEnd}, kScBadProgram},
      {"version 0.0", {0xFFFE0000, kEnd}, kScBadProgram},
      {"version 3.1", {0xFFFF0301, kEnd}, kScBadProgram},
  };
  for (const Case& c : cases) {
    TokenRead t;
    // The name is printed with a mismatch, and the check does not stop the loop, so one wrong case
    // leaves the others tested.
    EXPECT_EQ(t.read(c.tokens, c.visible), c.status) << c.what;
  }
}

// ---- SM4/5 ----------------------------------------------------------------------------

using sm4t::ilOpcode;
using sm4t::reg4;
// In SM4 versions the program type is a small number in the high half, at most 5, which is how the
// fixture picks this reader over the SM1-3 one.
const uint32_t kPs41 = sm4t::version(sm4t::kPixel, 4, 1);
const uint32_t kVs41 = sm4t::version(sm4t::kVertex, 4, 1);

// mov r<d>.xyzw, r<s>.xyzw (5 tokens)
std::vector<uint32_t> movTemps(uint32_t d, uint32_t s) {
  // The SM4 length counts the opcode token too, unlike the SM1-3 field: one opcode word plus an
  // operand token and an index word for each of the two registers makes 5.
  return {ilOpcode(kScIl4Mov, 5), reg4(sm4t::kTemp).mask(0xF), d,
          reg4(sm4t::kTemp).swizzle(0, 1, 2, 3), s};
}

TEST(Sm4Reader, ShortProgramsAreASingleRet) {
  // The second word is the program's length in words, counting itself and the version, so 2 or
  // less leaves no room for an instruction. The reader still returns Ok and supplies a ret.
  for (const uint32_t length : {0u, 1u, 2u}) {
    TokenRead t;
    ASSERT_EQ(t.read({kPs41, length}), kScOk) << length;
    EXPECT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Ret})) << length;
  }
}

TEST(Sm4Reader, CustomDataBlocks) {
  // A class-0 block between two movs is skipped whole.
  sm4t::Program p(kVs41);
  for (uint32_t w : movTemps(1, 2)) p.add({w});
  // The block length of 4 includes its two header words. The payload starts with what looks like a
  // ret, which would appear in the opcode list if the block were decoded and not skipped.
  p.add({sm4t::customData(0), 4, ilOpcode(kScIl4Ret, 1), 0xFFFFFFFF});
  for (uint32_t w : movTemps(3, 4)) p.add({w});
  TokenRead t;
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Mov, kScIl4Mov}));
  EXPECT_EQ(t.list()[1]->dst[0].index, 3u);
  EXPECT_EQ(t.list()[1]->slot[0].index, 4u);
  // Only the class-3 block below sets the immediate constant buffer; a class-0 block leaves it
  // null.
  EXPECT_EQ(t.program->icbData, nullptr);

  // An immediate constant buffer of two elements.
  sm4t::Program q(kPs41);
  // Two header words and eight data words make the block length of 10.
  q.add({sm4t::customData(3), 10, 1, 2, 3, 4, 5, 6, 7, 8, ilOpcode(kScIl4Ret, 1)});
  TokenRead u;
  ASSERT_EQ(u.read(q.finish()), kScOk);
  ASSERT_EQ(u.opcodes(), (std::vector<uint32_t>{kScIl4CustomData, kScIl4Ret}));
  const ScIlInstruction* icb = u.list()[0];
  EXPECT_EQ(icb->customClass, 3u);
  // The stored length leaves out the two header words: 10 - 2 = 8.
  EXPECT_EQ(icb->customLength, 8u);
  // The data starts at word 4, after the program's version and length and the block's own two
  // header words. The pointer refers to the token array itself, so the tokens must outlive the
  // program that uses it.
  EXPECT_EQ(icb->customData, u.tokens.data() + 4);
  EXPECT_EQ(u.program->icbData, u.tokens.data() + 4);
  // An element is four words, so 8 words make 2 elements.
  EXPECT_EQ(u.program->icbElements, 2u);
}

TEST(Sm4Reader, OneComponentImmediateTakesItsModifierAfterTheValue) {
  sm4t::Program p(kPs41);
  const uint32_t imm1 = sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32).extended();
  // The six words are the opcode, the destination token and its index, the immediate's token, its
  // value 2.0, and then the modifier. Reading the modifier before the value would swap the last
  // two.
  p.add({ilOpcode(kScIl4Mov, 6), reg4(sm4t::kTemp).mask(0x1), 0, imm1, 0x40000000,
         sm4t::extModifier(1)});
  p.add({ilOpcode(kScIl4Ret, 1)});
  TokenRead t;
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Mov, kScIl4Ret}));
  const ScIlOperand& s = t.list()[0]->slot[0];
  EXPECT_EQ(s.type, 37u);
  // Negation is recorded beside the value and not applied to it, so the words below are still
  // 0x40000000 (2.0). The single component is repeated into all four.
  EXPECT_EQ(s.modifier, uint32_t(kScModNegate));
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(s.imm[c], 0x40000000u);
}

TEST(Sm4Reader, NextInstructionFollowsTheLengthField) {
  // A mov whose length field holds two words its operands do not use.
  sm4t::Program p(kPs41);
  std::vector<uint32_t> mov = movTemps(1, 2);
  // The operands use 5 words and the field says 7, so two words are left for the reader to step
  // over.
  mov[0] = ilOpcode(kScIl4Mov, 7);
  for (uint32_t w : mov) p.add({w});
  // Both filler words carry the opcode number of ret. A reader that resumed right after the
  // operands would decode them, and the opcode list would show it.
  p.add({0x80000000u | ilOpcode(kScIl4Ret, 1), 0x80000000u | ilOpcode(kScIl4Ret, 1)});
  for (uint32_t w : movTemps(5, 6)) p.add({w});
  TokenRead t;
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Mov, kScIl4Mov}));
  EXPECT_EQ(t.list()[1]->dst[0].index, 5u);
}

TEST(Sm4Reader, ExtendedOpcodeTokensAndReturnTypes) {
  sm4t::Program p(kPs41);
  // sample r0, v0, t1, s2 with offsets (1, 2, 3), dimension 3 and return types.
  const uint32_t returnTypes = 3 | 1u << 6 | 2u << 10 | 3u << 14 | 4u << 18;
  // Twelve words: the opcode, two extended tokens, the return types, and four operands of two
  // words each. The true arguments ask for a further extended token, so the chain runs from the
  // opcode through offsets and dimension to the return types, which end it.
  p.add({ilOpcode(kScIl4Sample, 12, 0, true), sm4t::extSampleControls(1, 2, 3, true),
         sm4t::extResourceDim(3, true), returnTypes, reg4(sm4t::kTemp).mask(0xF), 0,
         reg4(sm4t::kInput).swizzle(0, 1, 0, 1), 0, reg4(sm4t::kResource).swizzle(0, 1, 2, 3), 1,
         reg4(sm4t::kSampler).select(0), 2});
  // resinfo_uint r1, l(0), t1: return type 2 in the controls.
  const uint32_t imm1 = sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32);
  // The third argument of the opcode helper places the return type 2 in the opcode token itself,
  // so no extended token is needed.
  p.add({ilOpcode(kScIl4Resinfo, 7, 2), reg4(sm4t::kTemp).mask(0xF), 1, imm1, 0,
         reg4(sm4t::kResource).swizzle(0, 1, 2, 3), 1});
  TokenRead t;
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Sample, kScIl4Resinfo}));
  const ScIlInstruction* s = t.list()[0];
  // Offsets are packed four bits apart: 1, 2 and 3 give 0x321.
  EXPECT_EQ(s->texelOffsets(), 1u | 2u << 4 | 3u << 8);
  EXPECT_TRUE(s->hasResourceDimension());
  EXPECT_EQ(s->resourceDimension(), 3u);
  // The return types were packed as 1, 2, 3, 4 from bit 6 upward, four bits each, so component c
  // must read back c + 1.
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(s->resourceReturnType(c), c + 1);
  EXPECT_EQ(s->slot[1].type, 3u);
  // The sampler comes out as type 10, the number that the SM1-3 declaration test uses for a
  // sampler register.
  EXPECT_EQ(s->slot[2].type, 10u);
  EXPECT_EQ(s->slot[2].index, 2u);
  EXPECT_EQ(t.list()[1]->returnType(), 2u);
  // The dimension belongs to the sample before it and must not carry over to this instruction.
  EXPECT_FALSE(t.list()[1]->hasResourceDimension());
}

TEST(Sm4Reader, SwitchCasesAreLinkedPerSwitch) {
  const uint32_t sel = reg4(sm4t::kTemp).select(0);
  const uint32_t imm1 = sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32);
  sm4t::Program p(kPs41);
  // The trailing numbers are positions in the instruction list, used by the checks below. The
  // inner switch stands between the two cases of the outer one, so linking cases simply in list
  // order would mix them up.
  p.add({ilOpcode(kScIl4Switch, 3), sel, 0});          // 0
  p.add({ilOpcode(kScIl4Case, 3), imm1, 1});           // 1
  p.add({ilOpcode(kScIl4Switch, 3), sel, 1});          // 2
  p.add({ilOpcode(kScIl4Case, 3), imm1, 7});           // 3
  p.add({ilOpcode(kScIl4Endswitch, 1)});               // 4
  p.add({ilOpcode(kScIl4Case, 3), imm1, 2});           // 5
  p.add({ilOpcode(kScIl4Endswitch, 1)});               // 6
  TokenRead t;
  ASSERT_EQ(t.read(p.finish()), kScOk);
  const auto l = t.list();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0]->firstCase, l[1]);
  // The outer chain goes from instruction 1 to 5 and passes over the inner switch's case at 3, so
  // the reader has to restore the outer switch's last case at the inner endswitch.
  EXPECT_EQ(l[1]->nextCase, l[5]);
  EXPECT_EQ(l[5]->nextCase, nullptr);
  EXPECT_EQ(l[2]->firstCase, l[3]);
  EXPECT_EQ(l[3]->nextCase, nullptr);
  // The case's value is an ordinary immediate in source slot 0.
  EXPECT_EQ(l[5]->slot[0].imm[0], 2u);
}

TEST(Sm4Reader, MalformedProgramsEndTheRead) {
  const uint32_t sel = reg4(sm4t::kTemp).select(0);
  // The second word is a placeholder for the program length, filled in once the instructions are
  // appended: 2 + 65 * 3 = 197 words.
  std::vector<uint32_t> deep{kPs41, 0};
  for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {ilOpcode(kScIl4Switch, 3), sel, 0});
  deep[1] = uint32_t(deep.size());
  std::vector<uint32_t> nested64{kPs41, 0};
  // Sixty-four switches with their endswitches sit exactly at the nesting limit and must still
  // read: 2 + 64 * 3 + 64 = 258 words. Together with the 65-deep case this pins the limit from
  // both sides.
  for (int i = 0; i < 64; ++i) nested64.insert(nested64.end(), {ilOpcode(kScIl4Switch, 3), sel, 0});
  for (int i = 0; i < 64; ++i) nested64.push_back(ilOpcode(kScIl4Endswitch, 1));
  nested64[1] = uint32_t(nested64.size());

  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    uint32_t status;
    size_t visible = SIZE_MAX;
  };
  // The second word of these programs is the claimed total length. Some cases break an instruction
  // or block length against that total, such as a ret of length 2 with one word left. Another
  // claims 6 words when only 3 are in the request.
  const Case cases[] = {
      {"instruction length 0", {kPs41, 4, ilOpcode(kScIl4Ret, 0), ilOpcode(kScIl4Ret, 1)},
       kScBadProgram},
      {"instruction past the program", {kPs41, 3, ilOpcode(kScIl4Ret, 2), 0}, kScBadProgram},
      {"program length past the request", {kPs41, 6, ilOpcode(kScIl4Ret, 1)}, kScBadProgram},
      {"block length 0", {kPs41, 5, sm4t::customData(0), 0, ilOpcode(kScIl4Ret, 1)},
       kScBadProgram},
      {"block past the program", {kPs41, 5, sm4t::customData(3), 9, 0}, kScBadProgram},
      {"block without its length", {kPs41, 3, sm4t::customData(0)}, kScBadProgram},
      {"opcode without a row", {kPs41, 3, sm4t::opcode(0x7FF, 1)}, kScUnknownOpcode},
      {"extended token past the length", {kPs41, 4, ilOpcode(kScIl4Ret, 1, 0, true), 1},
       kScBadProgram},
      // A length field shorter than the operands: the decoder stops at the end.
      {"operands past the request", {kPs41, 5, ilOpcode(kScIl4Mov, 3), reg4(sm4t::kTemp).mask(0xF), 0},
       kScBadProgram},
      {"case outside a switch",
       {kPs41, 5, ilOpcode(kScIl4Case, 3),
        uint32_t(sm4t::Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32)), 0},
       kScBadProgram},
      {"endswitch outside a switch", {kPs41, 3, ilOpcode(kScIl4Endswitch, 1)}, kScBadProgram},
      {"switches nested 65 deep", deep, kScBadProgram},
      {"switches nested 64 deep", nested64, kScOk},
  };
  for (const Case& c : cases) {
    TokenRead t;
    EXPECT_EQ(t.read(c.tokens, c.visible), c.status) << c.what;
  }
}

// ---- the scaffolded rows -------------------------------------------------------------------

TEST(OpcodeRows, LookupsByRange) {
  // Starts null, so the check after the failed lookup shows that no row was handed out.
  const ScOpcodeInfo* row = nullptr;
  EXPECT_EQ(scGetSm3OpcodeInfo(&row, 0x76), kScUnknownOpcode);
  EXPECT_EQ(row, nullptr);
  // These three numbers have no row. The lookup must refuse them although other rows exist on both
  // sides of 0x7f and 0x15e.
  EXPECT_EQ(scGetSm4OpcodeInfo(&row, 0x7f), kScUnknownOpcode);
  EXPECT_EQ(scGetSm4OpcodeInfo(&row, 0x15e), kScUnknownOpcode);
  EXPECT_EQ(scGetSm4OpcodeInfo(&row, 0x2a8), kScUnknownOpcode);
  EXPECT_EQ(scGetSm4OpcodeInfo(&row, 0x15c), kScOk);
  // The row's own opcode number can differ from the number used to look it up: 0x15c leads to the
  // row numbered 0x2a6.
  EXPECT_EQ(row->opcode, 0x2a6u);
  // Asserted and not merely expected, because the row is dereferenced below.
  ASSERT_EQ(scGetSm4OpcodeInfo(&row, 0xb6), kScOk);
  const ScOpcodeInfo* mov3 = nullptr;
  ASSERT_EQ(scGetSm3OpcodeInfo(&mov3, 0x01), kScOk);
  // SM4 row 0xb6 and the SM1-3 mov agree in destination and source counts but need different
  // decoders, since their operand tokens are laid out differently.
  EXPECT_EQ(row->dsts, mov3->dsts);
  EXPECT_EQ(row->srcs, mov3->srcs);
  EXPECT_NE(row->decode, mov3->decode);
  // A sample of the SM4 rows whose instructions write two destinations.
  for (const uint32_t op : {0xa6u, 0xcdu, 0x104u, 0x10eu, 0x139u, 0x280u, 0x2a3u}) {
    ASSERT_EQ(scGetSm4OpcodeInfo(&row, op), kScOk) << op;
    EXPECT_EQ(row->dsts, 2u) << op;
  }
}

}  // namespace
