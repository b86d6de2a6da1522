// The SM1-3 test tools on hand-assembled token programs: the disassembler's
// text for every piece of syntax, the malformed programs both tools refuse,
// and the vs_2_0 interpreter's results for each instruction, for flow
// control (loops over aL-relative constants, rep, if/else, break, call/ret)
// and for the programs it must refuse to run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sm3_disassembler.h"
#include "vs2_interpreter.h"

namespace {

using Words = std::vector<uint32_t>;

// The upper half tells the shader kind, 0xFFFE for vertex and 0xFFFF for pixel, and the lower half
// holds major and minor version as one byte each: 0xFFFE0101 is vs_1_1 and 0xFFFF0104 is ps_1_4.
constexpr uint32_t kVs20 = 0xFFFE0200, kVs11 = 0xFFFE0101, kVs30 = 0xFFFE0300;
constexpr uint32_t kPs20 = 0xFFFF0200, kPs11 = 0xFFFF0101, kPs14 = 0xFFFF0104;
// Register type numbers as the tokens carry them; reg() splits them over two bit fields. One
// number can print differently by version: type 3 is a0 in a vertex program and t0 in a pixel one,
// and type 6 is oT3 in vs_2_0 but o3 in vs_3_0. Types that just a few rows use (8, 9, 16, 17) are
// written there as plain numbers.
constexpr uint32_t R = 0, V = 1, C = 2, A = 3, RAST = 4, ATTR = 5, TEX = 6, I = 7, S = 10,
                   B = 14, AL = 15, L = 18, P = 19, OG = 20, VG = 21;
// Write-mask bits, one per component, to be combined with |: X | Z is 5. They are not component
// numbers; sw() and rel() take 0 to 3 instead, so passing Z there would give 4 and spill into the
// next field.
constexpr uint32_t X = 1, Y = 2, Z = 4, W = 8, XYZW = 15;
constexpr uint32_t kRel = 1u << 13;

// Packs one component number per two bits with x lowest, so sw(3, 2, 1, 0) is 3 + 8 + 16 + 0 =
// 0x1B and reads a register back to front. Arguments must lie in 0 to 3, since nothing masks them.
constexpr uint32_t sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return x | y << 2 | z << 4 | w << 6;
}
// kId reads xyzw unchanged (0xE4) and is what s() uses by default; the others repeat one component
// four times, which is how a scalar operand such as c0.x is written.
constexpr uint32_t kId = sw(0, 1, 2, 3), kSx = sw(0, 0, 0, 0), kSy = sw(1, 1, 1, 1),
                   kSz = sw(2, 2, 2, 2), kSw = sw(3, 3, 3, 3);

// The length is the number of parameter tokens after this one, including address and predicate
// tokens: mov with a relative source has 3. Versions 1.x have no such field, so their rows pass 0.
// The control bits select a variant, such as the comparison of if_gt: op(0x29, 2, 1) is
// 0x02010029. Rows that need the predicate or co-issue flag add bit 28 or bit 30 themselves.
uint32_t op(uint32_t opcode, uint32_t length, uint32_t control = 0) {
  return opcode | control << 16 | length << 24;
}
// Bit 31 is set in parameter tokens and clear in instruction tokens, which lets a reader notice
// when it has lost its place. The five-bit type is split: its low three bits go to bits 28-30 and
// its high two to bits 11-12. For type 10 that is 2 << 28 and 8 << 8, giving 0xA0000800 plus the
// register number.
uint32_t reg(uint32_t type, uint32_t n) {
  return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | n;
}
// A destination: mask in bits 16-19, modifier in 20-23, shift in 24-27. Modifier bits add up, so 1
// is _sat, 2 is _pp and 3 is both. The shift is a signed four-bit power of two: 1 prints as _x2
// and 15, that is -1, as _d2.
uint32_t d(uint32_t type, uint32_t n, uint32_t mask = XYZW, uint32_t mod = 0, uint32_t shift = 0) {
  return reg(type, n) | mask << 16 | mod << 20 | shift << 24;
}
// A source: swizzle in bits 16-23, modifier in 24-27. The modifier is a code and not a set of
// bits: 1 negates, 11 takes the absolute value, 12 negates that, and 13 is the logical not used on
// booleans and predicates.
uint32_t s(uint32_t type, uint32_t n, uint32_t swizzle = kId, uint32_t mod = 0) {
  return reg(type, n) | swizzle << 16 | mod << 24;
}
// The address token that follows a source flagged with kRel. The component number takes the place
// of the lowest swizzle field, so rel(A, 0, 1) addresses through a0.y.
uint32_t rel(uint32_t type, uint32_t n, uint32_t component) { return reg(type, n) | component << 16; }
// The first parameter of a vertex dcl, ahead of the register it names: usage(10, 1) is 0x8001000A
// and prints as color1. Index 0 is left out for most names, as in dcl_normal, but kept in
// dcl_texcoord0.
uint32_t usage(uint32_t u, uint32_t index = 0) { return 0x80000000u | u | index << 16; }
// Copies the float's bits, because def stores its four values as raw words: f(1) is 0x3F800000.
// Converting the value to an integer would store 1 instead, a tiny denormal when read back.
uint32_t f(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
// Wraps a body into a complete program, so a row holds just its instructions. The size of the
// result counts both the version token and the end token.
Words program(uint32_t version, const Words& body) {
  Words t = {version};
  t.insert(t.end(), body.begin(), body.end());
  t.push_back(0x0000FFFF);
  return t;
}

// ---- disassembler ----

struct TextCase {
  // Also selects the version line that the test expects before the text.
  uint32_t version;
  Words body;
  const char* text;  // the lines between the version line and "end"
};

// Opcodes stay raw numbers here, since turning them into names is what the rows check. Rows for
// 1.x versions give length 0. In a predicated row the predicate token sits between the destination
// and the first source and counts in the length: (p0.x) add r0, r1, r2 has 4 tokens, for
// destination, predicate and two sources. A row that yields several lines joins them with
// newlines.
const TextCase kTextCases[] = {
    // declarations
    {kVs20, {op(0x1f, 2), usage(0), d(V, 0)}, "dcl_position v0"},
    {kVs20, {op(0x1f, 2), usage(3), d(V, 1)}, "dcl_normal v1"},
    {kVs20, {op(0x1f, 2), usage(10, 1), d(V, 2)}, "dcl_color1 v2"},
    {kVs20, {op(0x1f, 2), usage(5), d(V, 3)}, "dcl_texcoord0 v3"},
    {kVs20, {op(0x1f, 2), usage(1), d(V, 4)}, "dcl_blendweight v4"},
    {kVs20, {op(0x1f, 2), usage(11), d(V, 5)}, "dcl_fog v5"},
    {kVs20, {op(0x1f, 2), usage(4, 1), d(V, 6)}, "dcl_psize1 v6"},
    {kPs20, {op(0x1f, 2), 0x90000000, d(S, 0)}, "dcl_2d s0"},
    {kPs20, {op(0x1f, 2), 0x98000000, d(S, 1)}, "dcl_cube s1"},
    {kPs20, {op(0x1f, 2), 0xA0000000, d(S, 2)}, "dcl_volume s2"},
    {kPs20, {op(0x1f, 2), 0x80000000, d(A, 0, X | Y, 2)}, "dcl_pp t0.xy"},
    {kPs20, {op(0x1f, 2), 0x80000000, d(V, 1, XYZW, 4)}, "dcl_centroid v1"},
    // definitions
    {kVs20, {op(0x51, 5), d(C, 5), f(1), f(0), f(0.5f), f(-2)}, "def c5, 1, 0, 0.5, -2"},
    {kVs20, {op(0x30, 5), d(I, 0), 3, 0, 1, 0}, "defi i0, 3, 0, 1, 0"},
    {kVs20, {op(0x2f, 2), d(B, 0), 1}, "defb b0, true"},
    // register names, write masks, destination modifiers
    {kVs20, {op(0x01, 2), d(R, 0, X | Z), s(V, 0)}, "mov r0.xz, v0"},
    {kVs20, {op(0x01, 2), d(RAST, 0), s(R, 0)}, "mov oPos, r0"},
    {kVs20, {op(0x01, 2), d(RAST, 1, X), s(R, 0, kSz)}, "mov oFog.x, r0.z"},
    {kVs20, {op(0x01, 2), d(RAST, 2, X), s(R, 0)}, "mov oPts.x, r0"},
    {kVs20, {op(0x01, 2), d(RAST, 15), s(R, 1)}, "mov o15, r1"},
    {kVs20, {op(0x01, 2), d(RAST, 7), s(R, 1)}, "mov oRast7, r1"},
    {kVs20, {op(0x01, 2), d(ATTR, 1, XYZW, 1), s(R, 3)}, "mov_sat oD1, r3"},
    {kVs20, {op(0x01, 2), d(TEX, 3, X | Y), s(R, 3)}, "mov oT3.xy, r3"},
    {kVs20, {op(0x01, 2), d(OG, 0, X), s(VG, 1)}, "mov oG0.x, vG1"},
    {kVs20, {op(0x01, 2), d(R, 0, XYZW, 3), s(16, 3)}, "mov_sat_pp r0, reg16_3"},
    {kVs20, {op(0x2e, 2), d(A, 0, X), s(C, 2, kSy)}, "mova a0.x, c2.y"},
    {kVs30, {op(0x01, 2), d(TEX, 3), s(R, 0)}, "mov o3, r0"},
    {kPs20, {op(0x01, 2), d(8, 0), s(17, 1)}, "mov oC0, vFace"},
    {kPs20, {op(0x01, 2), d(9, 0, X), s(17, 0)}, "mov oDepth.x, vPos"},
    {kPs11, {op(0x05, 0), d(R, 0, XYZW, 1, 1), s(R, 0), s(A, 1)}, "mul_x2_sat r0, r0, t1"},
    {kPs14, {op(0x02, 0), d(R, 0, XYZW, 0, 15), s(R, 0), s(R, 1)}, "add_d2 r0, r0, r1"},
    // swizzles and source modifiers
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, sw(0, 1, 2, 2))}, "mov r1, r0.xyzz"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 1)}, "mov r1, -r0"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 2)}, "mov r1, r0_bias"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 3)}, "mov r1, -r0_bias"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 4)}, "mov r1, r0_bx2"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 5)}, "mov r1, -r0_bx2"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 6)}, "mov r1, 1-r0"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 7)}, "mov r1, r0_x2"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 8)}, "mov r1, -r0_x2"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 9)}, "mov r1, r0_dz"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kId, 10)}, "mov r1, r0_dw"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kSx, 11)}, "mov r1, r0.x_abs"},
    {kVs20, {op(0x01, 2), d(R, 1), s(R, 0, kSw, 12)}, "mov r1, -r0.w_abs"},
    // relative addressing
    {kVs20, {op(0x01, 3), d(R, 0), s(C, 5) | kRel, rel(A, 0, 0)}, "mov r0, c[a0.x + 5]"},
    {kVs20, {op(0x01, 3), d(R, 0), s(C, 5, kSx, 1) | kRel, rel(A, 0, 1)}, "mov r0, -c[a0.y + 5].x"},
    {kVs20, {op(0x02, 4), d(R, 0), s(R, 0), s(C, 34) | kRel, rel(AL, 0, 0)}, "add r0, r0, c[aL + 34]"},
    {kVs11, {op(0x01, 0), d(R, 0), s(C, 5) | kRel}, "mov r0, c[a0.x + 5]"},
    // flow control
    {kVs20, {op(0x28, 1), s(B, 0, kId, 13), op(0x2a, 0), op(0x2b, 0)}, "if !b0\nelse\nendif"},
    {kVs20, {op(0x1b, 2), s(AL, 0), s(I, 0), op(0x1d, 0)}, "loop aL, i0\nendloop"},
    {kVs20, {op(0x26, 1), s(I, 1), op(0x2c, 0), op(0x27, 0)}, "rep i1\nbreak\nendrep"},
    {kVs20, {op(0x29, 2, 1), s(R, 0, kSx), s(C, 0, kSx)}, "if_gt r0.x, c0.x"},
    {kVs20, {op(0x2d, 2, 5), s(R, 0, kSx), s(C, 0, kSx)}, "break_ne r0.x, c0.x"},
    {kVs20, {op(0x19, 1), s(L, 2), op(0x1c, 0), op(0x1e, 1), s(L, 2)}, "call l2\nret\nlabel l2"},
    {kVs20, {op(0x1a, 2), s(L, 0), s(B, 3)}, "callnz l0, b3"},
    {kVs20, {op(0x5e, 3, 6), d(P, 0), s(R, 0), s(R, 1)}, "setp_le p0, r0, r1"},
    {kVs20, {op(0x02, 4) | 1u << 28, d(R, 0), s(P, 0, kSx), s(R, 1), s(R, 2)}, "(p0.x) add r0, r1, r2"},
    {kVs20, {op(0x02, 4) | 1u << 28, d(R, 0), s(P, 0, kSx, 13), s(R, 1), s(R, 2)}, "(!p0.x) add r0, r1, r2"},
    // texture sampling
    {kPs20, {op(0x42, 3), d(R, 0), s(A, 0), s(S, 0)}, "texld r0, t0, s0"},
    {kPs20, {op(0x42, 3, 1), d(R, 0), s(A, 0), s(S, 0)}, "texldp r0, t0, s0"},
    {kPs20, {op(0x42, 3, 2), d(R, 0), s(A, 0), s(S, 0)}, "texldb r0, t0, s0"},
    {kPs11, {op(0x42, 0), d(A, 0), op(0x01, 0) | 1u << 30, d(R, 0, W), s(A, 0)}, "tex t0\n+mov r0.w, t0"},
    // private opcodes
    {kVs20, {op(0x6d, 2), d(R, 5, Z), s(R, 5)}, "lit2 r5.z, r5"},
    {kVs20, {op(0x10, 2), d(R, 5), s(R, 5)}, "lit r5, r5"},
    {kVs20, {op(0x65, 2), d(A, 0, X), s(R, 0, kSx)}, "arl a0.x, r0.x"},
    {kVs20, {op(0x66, 3), d(R, 0), s(R, 1), s(C, 2)}, "dph r0, r1, c2"},
    {kVs20, {op(0x75, 3), d(R, 0), s(R, 1), s(R, 2)}, "sgt r0, r1, r2"},
    {kVs20, {op(0x6b, 2), d(R, 0), s(R, 1)}, "op6b r0, r1"},
    {kVs20, {op(0x68, 3), d(R, 0), s(R, 1), 0x00010203}, "swz r0, r1.wzyx"},
    // comment and phase
    {kVs20, {0x0002FFFE, 0x12345678, 0x9ABCDEF0, op(0x00, 0)}, "// comment 2 words\nnop"},
    {kPs14, {0x0000FFFD}, "phase"},
};

// Compares the whole text and not a part of it, so a stray space, suffix or line fails the row.
TEST(Sm3Disassembler, EverySyntaxFeature) {
  for (const TextCase& c : kTextCases) {
    const Words t = program(c.version, c.body);
    std::string text, error;
    ASSERT_TRUE(qmtest::disassembleSm3(t.data(), t.size(), &text, &error)) << c.text << ": " << error;
    // The last arm catches every version not named above it, so a row with a version new to the
    // table needs an arm of its own or it will be compared against ps_1_4.
    const char* head = c.version == kVs20   ? "vs_2_0"
                       : c.version == kVs11 ? "vs_1_1"
                       : c.version == kVs30 ? "vs_3_0"
                       : c.version == kPs20 ? "ps_2_0"
                       : c.version == kPs11 ? "ps_1_1"
                                            : "ps_1_4";
    EXPECT_EQ(text, std::string(head) + "\n" + c.text + "\nend");
  }
}

// A fixed-function style program read back whole: the words after the end
// token are not read, and the lines are joined without a trailing newline.
TEST(Sm3Disassembler, WholeProgramStopsAtTheEndToken) {
  // The declaration, transform and colour move together check that the reader steps correctly from
  // one instruction to the next, by lengths 2, 3 and 2.
  Words t = program(kVs20, {op(0x1f, 2), usage(0), d(V, 0),
                            op(0x14, 3), d(RAST, 0), s(V, 0), s(C, 0),
                            op(0x01, 2), d(ATTR, 0, XYZW, 1), s(C, 4)});
  t.push_back(0xDEADBEEF);  // past the end token: never read
  std::string text;
  ASSERT_TRUE(qmtest::disassembleSm3(t.data(), t.size(), &text));
  EXPECT_EQ(text, "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov_sat oD0, c4\nend");
}

// A program both tools must refuse, with the reason they must refuse it.
struct BadCase {
  const char* what;
  // Given whole because program() would add the very version and end tokens that some rows must
  // lack or get wrong.
  Words tokens;  // the whole program, as given
  const char* message;  // a part of the error
};

// Apart from the rows about the version, each program has one defect in otherwise ordinary tokens,
// and a plain 0xFFFF ends it where an end is wanted. Where a length lies, count the tokens left:
// mov with length 5 is followed by just three, and a comment of five words by three as well. A mov
// of length 1 covers its destination alone, so its source lands where an instruction belongs and
// shows bit 31 set.
const BadCase kBadCases[] = {
    {"no words", {}, "version"},
    {"pixel kind with a bad version", {0xFFFF0400, 0x0000FFFF}, "version"},
    {"not a version token", {0x12340200, 0x0000FFFF}, "version"},
    {"no end token", {kVs20, op(0x01, 2), d(R, 0), s(R, 1)}, "no end token"},
    {"clear bit 31 in a destination", {kVs20, op(0x01, 2), d(R, 0) & 0x7FFFFFFF, s(R, 1), 0xFFFF}, "bit 31"},
    {"clear bit 31 in a source", {kVs20, op(0x01, 2), d(R, 0), s(R, 1) & 0x7FFFFFFF, 0xFFFF}, "bit 31"},
    {"clear bit 31 in a dcl usage token", {kVs20, op(0x1f, 2), 0, d(V, 0), 0xFFFF}, "bit 31"},
    {"clear bit 31 in a relative-address token", {kVs20, op(0x01, 3), d(R, 0), s(C, 0) | kRel, 0x30000000, 0xFFFF}, "bit 31"},
    {"opcode without a row", {kVs20, op(0x31, 0), 0xFFFF}, "unknown opcode 0x31"},
    {"opcode above the private ones", {kVs20, op(0x76, 0), 0xFFFF}, "unknown opcode 0x76"},
    {"a parameter token where an instruction belongs", {kVs20, op(0x01, 1), d(R, 0), s(R, 1), 0xFFFF}, "bit 31 set"},
    {"length past the end", {kVs20, op(0x01, 5), d(R, 0), s(R, 1), 0xFFFF}, "runs past the end"},
    {"comment past the end", {kVs20, 0x0005FFFE, 1, 2, 0xFFFF}, "runs past the end"},
    {"relative source without room for its token", {kVs20, op(0x01, 2), d(R, 0), s(C, 0) | kRel, 0xFFFF}, "more parameter tokens"},
    {"def with a word too many", {kVs20, op(0x51, 6), d(C, 0), 0, 0, 0, 0, 0, 0xFFFF}, "more than the instruction reads"},
    {"dcl with a relative destination", {kVs20, op(0x1f, 2), usage(0), d(V, 0) | kRel, 0xFFFF}, "relative destination"},
};

TEST(Sm3Disassembler, MalformedProgramsAreRefused) {
  for (const BadCase& c : kBadCases) {
    // The text starts with a marker so the test can tell that a refused program leaves the
    // caller's string alone, with no half-written listing in it.
    std::string text = "untouched", error;
    EXPECT_FALSE(qmtest::disassembleSm3(c.tokens.data(), c.tokens.size(), &text, &error)) << c.what;
    // Matching the message makes sure the program was refused for its own defect and not for some
    // other slip in the row.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(text, "untouched") << c.what;
    // The interpreter reads through the same checks.
    qmtest::Vs2Io io{};
    // No error string is passed, so what counts here is the refusal itself, in whatever words.
    EXPECT_FALSE(qmtest::runVs2(c.tokens.data(), c.tokens.size(), &io)) << c.what;
  }
  // The end token must lie within the count given, not merely in memory.
  const Words t = program(kVs20, {op(0x00, 0)});
  std::string text, error;
  // The program is three words, version, nop and end; a count of 2 hides the end token although it
  // still lies in the vector's memory.
  EXPECT_FALSE(qmtest::disassembleSm3(t.data(), t.size() - 1, &text, &error));
  EXPECT_NE(error.find("no end token"), std::string::npos) << error;
}

// ---- interpreter ----

constexpr float kInf = std::numeric_limits<float>::infinity();

// Expected values of one output register, in component order.
struct Vec4 {
  float x, y, z, w;
};

// Inputs v0, v1 and constants c0-c17 shared by the instruction cases.
qmtest::Vs2Io fixtureIo() {
  // Value-initialised, so whatever the two copies below do not cover has a known start.
  qmtest::Vs2Io io{};
  // Row n is the value of register vn. Negative, fractional and above-one components in v1 serve
  // the abs, frc, flr and saturate rows.
  const float inputs[2][4] = {{1, 2, 3, 4}, {-0.5f, 0.25f, 2, -3}};
  std::memcpy(io.inputs, inputs, sizeof inputs);
  // The row number is the register number, and the tables name constants by it, so inserting or
  // reordering rows would change the results of many cases; append instead. Several rows are
  // chosen for edges: c12 has a negative zero, c15 has values whose rounding up and down differ,
  // and c16 and c17 are plain 1s and 3s.
  const float constants[][4] = {
      {2, -1, 0.5f, 4},      // c0
      {0, 1, 2, 3},          // c1
      {1, 0, 0, 0},          // c2-c5: a matrix
      {0, 2, 0, 0},
      {0, 0, 3, 0},
      {1, 1, 1, 1},
      {0.5f, 0.25f, 0, 2},   // c6: lit, lit2 inputs
      {-0.5f, 0.8f, 0, 2},   // c7
      {0.5f, -0.25f, 0, 2},  // c8
      {0.2f, 0.5f, 9, 7},    // c9
      {-0.1f, 0.5f, 9, 7},   // c10
      {0, 0.5f, 9, 7},       // c11
      {-2, 0, 3, -0.0f},     // c12
      {3, 0, 4, 10},         // c13
      {0, 0, 0, 2.5f},       // c14
      {1.4f, 1.9f, -4, 12},  // c15
      {1, 1, 1, 1},          // c16
      {3, 3, 3, 3},          // c17
  };
  std::memcpy(io.constants, constants, sizeof constants);
  return io;
}

// Declares v0 and v1 ahead of the body, because the interpreter refuses to read an input that no
// dcl declares. The two declarations must come first and use up nothing else, so bodies are free
// to use all temporaries, constants and address registers.
Words vsProgram(const Words& body) {
  Words t = {op(0x1f, 2), usage(0), d(V, 0), op(0x1f, 2), usage(3), d(V, 1)};
  t.insert(t.end(), body.begin(), body.end());
  return program(kVs20, t);
}

// One run on fixtureIo() with the expected position.
struct RunCase {
  const char* what;
  Words body;
  Vec4 pos;  // oPos after the run
  // Zero asks for exact equality, which suits results that floats hold exactly; rows that go
  // through powers, roots or trigonometry give a margin.
  float tolerance = 0;
};

// Results follow by hand from fixtureIo(). mad is v0 * c0 + c1, so y is 2 * -1 + 1 = -1. private
// lit on c9 gives 0.5^7 = 0.0078125 in z, while c10 with a negative x gives 0. The address rows
// turn a rounding into a matrix row: mova takes 1.9 to 2 and reads c4, arl takes it to 1 and reads
// c3. A component outside the mask is expected as 0, the value outputs start with.
const RunCase kRunCases[] = {
    {"mov swizzle", {op(0x01, 2), d(RAST, 0), s(V, 0, sw(3, 2, 1, 0))}, {4, 3, 2, 1}},
    {"add negate", {op(0x02, 3), d(RAST, 0), s(V, 0), s(C, 0, kId, 1)}, {-1, 3, 2.5f, 0}},
    {"sub", {op(0x03, 3), d(RAST, 0), s(V, 0), s(C, 1)}, {1, 1, 1, 1}},
    {"mad", {op(0x04, 4), d(RAST, 0), s(V, 0), s(C, 0), s(C, 1)}, {2, -1, 3.5f, 19}},
    {"mul", {op(0x05, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {2, -2, 1.5f, 16}},
    {"rcp", {op(0x06, 2), d(RAST, 0), s(C, 0, kSx)}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rcp of 0", {op(0x06, 2), d(RAST, 0), s(C, 1, kSx)}, {kInf, kInf, kInf, kInf}},
    {"rcp of -0", {op(0x06, 2), d(RAST, 0), s(C, 12, kSw)}, {kInf, kInf, kInf, kInf}},
    {"rsq of |x|", {op(0x07, 2), d(RAST, 0), s(C, 0, kSw, 1)}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rsq of 0", {op(0x07, 2), d(RAST, 0), s(C, 1, kSx)}, {kInf, kInf, kInf, kInf}},
    {"dp3", {op(0x08, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {1.5f, 1.5f, 1.5f, 1.5f}},
    {"dp4", {op(0x09, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {17.5f, 17.5f, 17.5f, 17.5f}},
    {"min", {op(0x0a, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {1, -1, 0.5f, 4}},
    {"max", {op(0x0b, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {2, 2, 3, 4}},
    {"slt", {op(0x0c, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {1, 0, 0, 0}},
    {"sge", {op(0x0d, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {0, 1, 1, 1}},
    {"exp full precision", {op(0x0e, 2), d(RAST, 0), s(C, 0, kSz)}, {1.41421356f, 1.41421356f, 1.41421356f, 1.41421356f}, 1e-6f},
    {"log of |x|", {op(0x0f, 2), d(RAST, 0), s(C, 0, kSw, 1)}, {2, 2, 2, 2}},
    {"log of 0", {op(0x0f, 2), d(RAST, 0), s(C, 1, kSx)}, {-kInf, -kInf, -kInf, -kInf}},
    {"lit", {op(0x10, 2), d(RAST, 0), s(C, 6)}, {1, 0.5f, 0.0625f, 1}, 1e-6f},
    {"lit facing away", {op(0x10, 2), d(RAST, 0), s(C, 7)}, {1, 0, 0, 1}},
    {"lit without highlight", {op(0x10, 2), d(RAST, 0), s(C, 8)}, {1, 0.5f, 0, 1}},
    {"private lit", {op(0x6d, 2), d(RAST, 0), s(C, 9)}, {1, 0.2f, 0.0078125f, 1}, 1e-6f},
    {"private lit outside the cone", {op(0x6d, 2), d(RAST, 0), s(C, 10)}, {1, 0, 0, 1}},
    {"private lit on the cone's edge", {op(0x6d, 2), d(RAST, 0), s(C, 11)}, {1, 0, 0.0078125f, 1}, 1e-6f},
    {"dst", {op(0x11, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {1, -2, 3, 4}},
    {"lrp", {op(0x12, 4), d(RAST, 0), s(C, 0, kSz), s(V, 0), s(C, 1)}, {0.5f, 1.5f, 2.5f, 3.5f}},
    {"frc", {op(0x13, 2), d(RAST, 0), s(V, 1)}, {0.5f, 0.25f, 0, 0}},
    {"m4x4", {op(0x14, 3), d(RAST, 0), s(V, 0), s(C, 2)}, {1, 4, 9, 10}},
    {"m4x3 leaves w", {op(0x15, 3), d(RAST, 0), s(V, 0), s(C, 2)}, {1, 4, 9, 0}},
    {"m3x4", {op(0x16, 3), d(RAST, 0), s(V, 0), s(C, 2)}, {1, 4, 9, 6}},
    {"m3x3", {op(0x17, 3), d(RAST, 0, X | Y | Z), s(V, 0), s(C, 2)}, {1, 4, 9, 0}},
    {"m3x2", {op(0x18, 3), d(RAST, 0, X | Y), s(V, 0), s(C, 2)}, {1, 4, 0, 0}},
    {"m4x4 rows relative to a0", {op(0x2e, 2), d(A, 0, X), s(C, 16, kSx), op(0x14, 4), d(RAST, 0), s(V, 0), s(C, 1) | kRel, rel(A, 0, 0)}, {1, 4, 9, 10}},
    {"pow of |x|", {op(0x20, 3), d(RAST, 0), s(C, 0, kSx, 1), s(C, 1, kSw)}, {8, 8, 8, 8}, 1e-5f},
    {"crs leaves w", {op(0x21, 3), d(RAST, 0, X | Y | Z), s(V, 0), s(C, 1)}, {1, -2, 1, 0}},
    {"sgn", {op(0x22, 4), d(RAST, 0), s(C, 12), s(R, 0), s(R, 1)}, {-1, 0, 1, 0}},
    {"abs", {op(0x23, 2), d(RAST, 0), s(V, 1)}, {0.5f, 0.25f, 2, 3}},
    {"nrm", {op(0x24, 2), d(RAST, 0), s(C, 13)}, {0.6f, 0, 0.8f, 2}, 1e-6f},
    {"sincos", {op(0x25, 4), d(RAST, 0, X | Y), s(C, 0, kSz), s(C, 2), s(C, 3)}, {0.87758256f, 0.47942554f, 0, 0}, 1e-6f},
    {"abs source modifier", {op(0x01, 2), d(RAST, 0), s(V, 1, kId, 11)}, {0.5f, 0.25f, 2, 3}},
    {"negated abs source modifier", {op(0x01, 2), d(RAST, 0), s(V, 1, kId, 12)}, {-0.5f, -0.25f, -2, -3}},
    {"saturate and write mask", {op(0x01, 2), d(RAST, 0, X | Z | W, 1), s(V, 1)}, {0, 0, 1, 0}},
    {"temporaries start at 0", {op(0x02, 3), d(RAST, 0), s(R, 7), s(C, 16)}, {1, 1, 1, 1}},
    {"mova rounds to nearest", {op(0x2e, 2), d(A, 0, X | Y), s(C, 15), op(0x01, 3), d(RAST, 0), s(C, 2) | kRel, rel(A, 0, 1)}, {0, 0, 3, 0}},
    {"mova rounds halves up", {op(0x2e, 2), d(A, 0, X), s(C, 0, kSz), op(0x01, 3), d(RAST, 0), s(C, 2) | kRel, rel(A, 0, 0)}, {0, 2, 0, 0}},
    {"relative read below c0 gives 0", {op(0x2e, 2), d(A, 0, X), s(C, 15, kSz), op(0x01, 3), d(RAST, 0), s(C, 2) | kRel, rel(A, 0, 0)}, {0, 0, 0, 0}},
    {"relative read past c255 gives 0", {op(0x2e, 2), d(A, 0, X), s(C, 15, kSw), op(0x01, 3), d(RAST, 0), s(C, 250) | kRel, rel(A, 0, 0)}, {0, 0, 0, 0}},
    {"mova of infinity addresses nothing", {op(0x06, 2), d(R, 0), s(C, 1, kSx), op(0x2e, 2), d(A, 0, X), s(R, 0, kSx), op(0x01, 3), d(RAST, 0), s(C, 2) | kRel, rel(A, 0, 0)}, {0, 0, 0, 0}},
    {"expp", {op(0x4e, 2), d(RAST, 0), s(C, 14, kSw)}, {4, 0.5f, 5.656854f, 1}, 1e-3f},
    {"logp", {op(0x4f, 2), d(RAST, 0), s(C, 15, kSw, 1)}, {3, 1.5f, 3.5849625f, 1}, 1e-3f},
    {"arl floors", {op(0x65, 2), d(A, 0, X), s(C, 15, kSy), op(0x01, 3), d(RAST, 0), s(C, 2) | kRel, rel(A, 0, 0)}, {0, 2, 0, 0}},
    {"dph", {op(0x66, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {5.5f, 5.5f, 5.5f, 5.5f}},
    {"flr", {op(0x67, 2), d(RAST, 0), s(V, 1)}, {-1, 0, 2, -3}},
    {"sin", {op(0x69, 2), d(RAST, 0), s(C, 0, kSz)}, {0.47942554f, 0.47942554f, 0.47942554f, 0.47942554f}, 1e-6f},
    {"cos", {op(0x6a, 2), d(RAST, 0), s(C, 0, kSz)}, {0.87758256f, 0.87758256f, 0.87758256f, 0.87758256f}, 1e-6f},
    {"sne", {op(0x74, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {1, 1, 1, 0}},
    {"sgt", {op(0x75, 3), d(RAST, 0), s(V, 0), s(C, 0)}, {0, 1, 1, 0}},
    {"nop", {op(0x00, 0), op(0x01, 2), d(RAST, 0), s(C, 1)}, {0, 1, 2, 3}},
    {"def overrides the constant file", {op(0x51, 5), d(C, 1), f(5), f(6), f(7), f(8), op(0x01, 2), d(RAST, 0), s(C, 1)}, {5, 6, 7, 8}},
};

// The component letter goes into the failure message, so a failed row tells which of its four
// values was wrong.
void expectNear(float got, float want, float tolerance, const char* what, char c) {
  if (std::isinf(want)) {
    // Infinity minus infinity is NaN, so a difference says nothing about equal infinities; compare
    // them directly, which also checks the sign, as the log of 0 row needs.
    EXPECT_EQ(got, want) << what << " ." << c;
  } else {
    EXPECT_NEAR(got, want, tolerance) << what << " ." << c;
  }
}

// Reads rast[0], the register that prints as oPos.
void expectPos(const qmtest::Vs2Io& io, Vec4 want, float tolerance, const char* what) {
  expectNear(io.rast[0][0], want.x, tolerance, what, 'x');
  expectNear(io.rast[0][1], want.y, tolerance, what, 'y');
  expectNear(io.rast[0][2], want.z, tolerance, what, 'z');
  expectNear(io.rast[0][3], want.w, tolerance, what, 'w');
}

TEST(Vs2Interpreter, EachInstruction) {
  for (const RunCase& c : kRunCases) {
    // Built anew for each row, so no output or constant of one case can help the next one pass.
    qmtest::Vs2Io io = fixtureIo();
    const Words t = vsProgram(c.body);
    std::string error;
    ASSERT_TRUE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    expectPos(io, c.pos, c.tolerance, c.what);
    // One bit per register and not per component: rows with a partial mask, such as m3x2, set the
    // same bit 0 as a full write, and nothing else may be marked.
    EXPECT_EQ(io.rastWritten, 1u) << c.what;
  }
}

// Writes to each of the four output groups and checks both the values and the masks that say which
// registers were written.
TEST(Vs2Interpreter, OutputsAndTheirWrittenBits) {
  qmtest::Vs2Io io = fixtureIo();
  io.rast[3][0] = io.tex[5][0] = 9;  // stale values from an earlier run
  // Bit 5 belongs to the stale tex[5] above; it must be gone after the run, like the value.
  io.texWritten = 0x20;
  const Words t = vsProgram({
      op(0x01, 2), d(RAST, 0), s(V, 0),
      op(0x01, 2), d(RAST, 1, X), s(C, 0, kSw),
      op(0x01, 2), d(RAST, 2, X), s(C, 1, kSz),
      op(0x01, 2), d(RAST, 15), s(V, 1),
      op(0x01, 2), d(ATTR, 3, XYZW, 1), s(V, 1),
      op(0x01, 2), d(TEX, 7, X | Y), s(V, 0),
      op(0x01, 2), d(OG, 0, X), s(C, 0, kSx),
      op(0x01, 2), d(TEX, 2, 0), s(V, 0),  // an empty mask writes nothing
  });
  std::string error;
  ASSERT_TRUE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << error;
  EXPECT_EQ(io.rastWritten, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 15));
  EXPECT_EQ(io.attrWritten, 1u << 3);
  // Bit 7 alone: the stale bit 5 was cleared, and the write to register 2 with an empty mask left
  // no bit.
  EXPECT_EQ(io.texWritten, 1u << 7);
  EXPECT_EQ(io.genericWritten, 1u);
  // Here c0.w, which the replicated swizzle brings into x; the next register gets c1.z in the same
  // way.
  EXPECT_EQ(io.rast[1][0], 4);
  EXPECT_EQ(io.rast[2][0], 2);
  EXPECT_EQ(io.rast[15][3], -3);
  EXPECT_EQ(io.attr[3][0], 0);  // saturated
  // Saturation works at both ends: v1.x is -0.5 and becomes 0, v1.z is 2 and becomes 1.
  EXPECT_EQ(io.attr[3][2], 1);
  EXPECT_EQ(io.tex[7][1], 2);
  // Outside the x and y mask, so it keeps the cleared 0 and not v0.z, which is 3.
  EXPECT_EQ(io.tex[7][2], 0);
  EXPECT_EQ(io.generic[0][0], 2);
  EXPECT_EQ(io.rast[3][0], 0);  // outputs start cleared
  EXPECT_EQ(io.tex[5][0], 0);
}

struct FlowCase {
  const char* what;
  Words body;
  // Bit n is the value of bn, so 1u << 2 makes b2 true and all others false; a defb in the body
  // overrides it.
  uint32_t booleans;
  Vec4 pos;
};

// defi gives count, start and step, with the fourth word 0. Start 20, count 3, step 1 adds c20,
// c21 and c22 into (1, 10, 100); start 22, count 2, step -2 adds c22 and c20 into (1, 0, 100). The
// rep inside a loop runs 2 * 3 times and still reads through the loop's aL, giving (3, 30, 0). In
// the call row the ret after the main code keeps it from running on into the label.
const FlowCase kFlowCases[] = {
    {"loop over aL-relative constants",
     {op(0x30, 5), d(I, 0), 3, 20, 1, 0,
      op(0x1b, 2), s(AL, 0), s(I, 0),
      op(0x02, 4), d(R, 0), s(R, 0), s(C, 0) | kRel, rel(AL, 0, 0),
      op(0x1d, 0),
      op(0x01, 2), d(RAST, 0), s(R, 0)},
     0, {1, 10, 100, 0}},
    {"loop with a start and a negative step",
     {op(0x30, 5), d(I, 0), 2, 22, uint32_t(-2), 0,
      op(0x1b, 2), s(AL, 0), s(I, 0),
      op(0x02, 4), d(R, 0), s(R, 0), s(C, 0) | kRel, rel(AL, 0, 0),
      op(0x1d, 0),
      op(0x01, 2), d(RAST, 0), s(R, 0)},
     0, {1, 0, 100, 0}},
    {"rep inside a loop keeps the loop's aL",
     {op(0x30, 5), d(I, 0), 2, 20, 1, 0, op(0x30, 5), d(I, 1), 3, 0, 0, 0,
      op(0x1b, 2), s(AL, 0), s(I, 0),
      op(0x26, 1), s(I, 1),
      op(0x02, 4), d(R, 0), s(R, 0), s(C, 0) | kRel, rel(AL, 0, 0),
      op(0x27, 0),
      op(0x1d, 0),
      op(0x01, 2), d(RAST, 0), s(R, 0)},
     0, {3, 30, 0, 0}},
    {"a count of 0 skips the body",
     {op(0x30, 5), d(I, 0), 0, 0, 0, 0,
      op(0x26, 1), s(I, 0), op(0x01, 2), d(RAST, 0), s(C, 16), op(0x27, 0),
      op(0x1b, 2), s(AL, 0), s(I, 0), op(0x01, 2), d(RAST, 0), s(C, 16), op(0x1d, 0)},
     0, {0, 0, 0, 0}},
    {"if takes the then branch",
     {op(0x28, 1), s(B, 2), op(0x01, 2), d(RAST, 0), s(C, 16), op(0x2a, 0),
      op(0x01, 2), d(RAST, 0), s(C, 17), op(0x2b, 0)},
     1u << 2, {1, 1, 1, 1}},
    {"if takes the else branch",
     {op(0x28, 1), s(B, 2), op(0x01, 2), d(RAST, 0), s(C, 16), op(0x2a, 0),
      op(0x01, 2), d(RAST, 0), s(C, 17), op(0x2b, 0)},
     1u << 1, {3, 3, 3, 3}},
    {"defb overrides the booleans, if !b skips",
     {op(0x2f, 2), d(B, 2), 0,
      op(0x28, 1), s(B, 2, kId, 13), op(0x01, 2), d(RAST, 0), s(C, 16), op(0x2b, 0),
      op(0x28, 1), s(B, 2), op(0x01, 2), d(RAST, 0), s(C, 17), op(0x2b, 0)},
     1u << 2, {1, 1, 1, 1}},
    {"if_comp and break_comp",
     {op(0x30, 5), d(I, 0), 100, 0, 0, 0,
      op(0x26, 1), s(I, 0),
      op(0x02, 3), d(R, 0), s(R, 0), s(C, 16),
      op(0x2d, 2, 3), s(R, 0, kSx), s(C, 17, kSx),  // break_ge r0.x, 3
      op(0x27, 0),
      op(0x29, 2, 2), s(R, 0, kSx), s(C, 17, kSx),  // if_eq r0.x, 3
      op(0x02, 3), d(R, 0, W), s(R, 0), s(C, 16),
      op(0x2b, 0),
      op(0x01, 2), d(RAST, 0), s(R, 0)},
     0, {3, 3, 3, 4}},
    {"break leaves only the inner loop",
     {op(0x30, 5), d(I, 0), 4, 0, 0, 0,
      op(0x26, 1), s(I, 0),
      op(0x26, 1), s(I, 0),
      op(0x02, 3), d(R, 0), s(R, 0), s(C, 16),
      op(0x2c, 0),
      op(0x27, 0),
      op(0x27, 0),
      op(0x01, 2), d(RAST, 0), s(R, 0)},
     0, {4, 4, 4, 4}},
    {"call and ret, callnz",
     {op(0x19, 1), s(L, 3), op(0x19, 1), s(L, 3),
      op(0x1a, 2), s(L, 3), s(B, 0),   // b0 false: not called
      op(0x1a, 2), s(L, 3), s(B, 1),   // b1 true
      op(0x01, 2), d(RAST, 0), s(R, 0),
      op(0x1c, 0),
      op(0x1e, 1), s(L, 3),
      op(0x02, 3), d(R, 0), s(R, 0), s(C, 16),
      op(0x1c, 0)},
     1u << 1, {3, 3, 3, 3}},
};

TEST(Vs2Interpreter, FlowControl) {
  for (const FlowCase& c : kFlowCases) {
    qmtest::Vs2Io io = fixtureIo();
    // Each of c20 to c22 has its weight in a component of its own, so a sum shows which registers
    // a loop read and how many times. Had the rows shared a component, a wrong start or step could
    // add up to the right total.
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 100, 0}};
    std::memcpy(io.constants[20], rows, sizeof rows);
    io.booleans = c.booleans;
    const Words t = vsProgram(c.body);
    std::string error;
    ASSERT_TRUE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    // Compared exactly, since the sums are small whole numbers. The row with a count of 0 writes
    // no output at all and relies on the cleared position.
    expectPos(io, c.pos, 0, c.what);
  }
}

// The fixed-function spot factor: cos = r5.y, r5.x = cos - cutoff, the
// exponent in r5.w; lit2 writes cos^exponent inside the cone and 0 outside.
TEST(Vs2Interpreter, PrivateLitAsTheSpotCodeUsesIt) {
  // One cosine on each side of the 0.7 cut-off; the edge itself is covered by a row of kRunCases.
  for (const float cosine : {0.9f, 0.5f}) {
    qmtest::Vs2Io io = fixtureIo();
    const float light[4] = {0, cosine, 0, 0.7f};  // c30: cut-off cosine in w
    std::memcpy(io.constants[30], light, sizeof light);
    // The order matters: the add reads the r5.y that the first mov wrote. For 0.9 it leaves x =
    // 0.9 - 0.7 = 0.2, so z becomes 0.9^3 = 0.729; for 0.5 it leaves -0.2 and z becomes 0. The lit
    // writes z alone, and the last mov spreads it over the output.
    const Words t = vsProgram({
        op(0x01, 2), d(R, 5, Y), s(C, 30, kSy),
        op(0x02, 3), d(R, 5, X), s(R, 5, kSy), s(C, 30, kSw, 1),
        op(0x01, 2), d(R, 5, W), s(C, 17, kSw),  // exponent 3
        op(0x6d, 2), d(R, 5, Z), s(R, 5),
        op(0x01, 2), d(RAST, 0), s(R, 5, kSz),
    });
    std::string error;
    ASSERT_TRUE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << error;
    const float want = cosine > 0.7f ? cosine * cosine * cosine : 0;
    // Allows a few units in the last place, because a power function and two multiplications may
    // round differently.
    EXPECT_FLOAT_EQ(io.rast[0][0], want) << cosine;
  }
}

// A program that may be well formed but that the interpreter must not run.
struct RefusedCase {
  const char* what;
  // Just vs_2_0 bodies get the two declarations; the other versions are wrapped by program()
  // alone.
  uint32_t version;
  Words body;  // after dcl_position v0 and dcl_normal v1 for vertex versions
  const char* message;
};

// The message tells apart rows that could fail for several reasons. The nesting row uses a count
// of 1 so that five open reps, and not the step limit, stop it; the step row runs a single rep
// 2000000 times over a nop to pass 1000000. In the recursion row the ret after the first call
// closes the main code, so the fault is l0 calling itself. The mov to a0 is refused here but is
// the normal way in vs_1_1.
const RefusedCase kRefusedCases[] = {
    {"input no dcl declares", kVs20, {op(0x01, 2), d(RAST, 0), s(V, 2)}, "no dcl declares"},
    {"pixel instruction", kVs20, {op(0x42, 3), d(R, 0), s(V, 0), s(S, 0)}, "not an instruction of vs_2_0"},
    {"unnamed private opcode", kVs20, {op(0x6b, 2), d(R, 0), s(V, 0)}, "opcode 0x6b"},
    {"predicated instruction", kVs20, {op(0x01, 3) | 1u << 28, d(R, 0), s(P, 0, kSx), s(V, 0)}, "predicated"},
    {"pixel source modifier", kVs20, {op(0x01, 2), d(R, 0), s(V, 0, kId, 4)}, "source modifier 4"},
    {"wrong source count", kVs20, {op(0x02, 2), d(R, 0), s(V, 0)}, "add with 1 sources"},
    {"mov to a0 in vs_2_0", kVs20, {op(0x01, 2), d(A, 0, X), s(V, 0)}, "only mova"},
    {"aL outside a loop", kVs20, {op(0x01, 3), d(R, 0), s(C, 0) | kRel, rel(AL, 0, 0)}, "outside a loop"},
    {"step limit",
     kVs20,
     {op(0x30, 5), d(I, 0), 2000000, 0, 0, 0, op(0x26, 1), s(I, 0), op(0x00, 0), op(0x27, 0)},
     "more than 1000000"},
    {"loops nested too deep",
     kVs20,
     {op(0x30, 5), d(I, 0), 1, 0, 0, 0,
      op(0x26, 1), s(I, 0), op(0x26, 1), s(I, 0), op(0x26, 1), s(I, 0), op(0x26, 1), s(I, 0),
      op(0x26, 1), s(I, 0), op(0x27, 0), op(0x27, 0), op(0x27, 0), op(0x27, 0), op(0x27, 0)},
     "nested deeper"},
    {"recursion",
     kVs20,
     {op(0x19, 1), s(L, 0), op(0x1c, 0), op(0x1e, 1), s(L, 0), op(0x19, 1), s(L, 0), op(0x1c, 0)},
     "nested deeper"},
    {"call of a missing label", kVs20, {op(0x19, 1), s(L, 1)}, "does not define"},
    {"main runs into a label", kVs20, {op(0x1e, 1), s(L, 0), op(0x1c, 0)}, "without ret"},
    {"endloop without loop", kVs20, {op(0x1d, 0)}, "without its opening"},
    {"endrep closing a loop", kVs20, {op(0x1b, 2), s(AL, 0), s(I, 0), op(0x27, 0)}, "without its opening"},
    {"unclosed if", kVs20, {op(0x28, 1), s(B, 0)}, "never closed"},
    {"break outside a loop", kVs20, {op(0x2c, 0)}, "break outside"},
    {"relative destination", kVs20, {op(0x01, 2), d(R, 0) | kRel, s(V, 0)}, "relative destination"},
    {"write to an input", kVs20, {op(0x01, 2), d(V, 0), s(V, 0)}, "register type 1 written"},
    {"temporary out of range", kVs20, {op(0x01, 2), d(R, 40), s(V, 0)}, "register 40"},
    {"a vs_3_0 program", kVs30, {}, "not a vs_1_1 or vs_2_0"},
    {"a pixel program", kPs20, {}, "not a vs_1_1 or vs_2_0"},
};

TEST(Vs2Interpreter, RefusedPrograms) {
  for (const RefusedCase& c : kRefusedCases) {
    qmtest::Vs2Io io = fixtureIo();
    // A vs_2_0 row that should complain about an undeclared input therefore has to name v2 or
    // higher.
    const Words t = c.version == kVs20 ? vsProgram(c.body) : program(c.version, c.body);
    std::string error;
    EXPECT_FALSE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// vs_1_1: no length field, a0 set by mov (rounding down) and relative
// sources addressed by a0.x without an address token.
TEST(Vs2Interpreter, Vs11Program) {
  // The same fixture as for vs_2_0, so the results of the two versions can be compared.
  qmtest::Vs2Io io = fixtureIo();
  // Uses program() because vsProgram() fixes the version to vs_2_0. Every length is 0, so the
  // interpreter must know from the opcode how many parameters to take; the relative mov ends after
  // its source, and the next word is already the add.
  const Words t = program(kVs11, {
      op(0x1f, 0), usage(0), d(V, 0),
      op(0x01, 0), d(A, 0, X), s(C, 15, kSy),  // 1.9 -> 1
      op(0x01, 0), d(RAST, 0), s(C, 2) | kRel,
      op(0x02, 0), d(RAST, 0, W), s(V, 0), s(C, 16),
  });
  std::string error;
  ASSERT_TRUE(qmtest::runVs2(t.data(), t.size(), &io, &error)) << error;
  // Rounding 1.9 down addresses c3, (0, 2, 0, 0), where rounding to nearest would have given c4,
  // (0, 0, 3, 0). The masked add then replaces w alone with v0.w + 1 = 5.
  expectPos(io, {0, 2, 0, 5}, 0, "vs_1_1");
}

}  // namespace
