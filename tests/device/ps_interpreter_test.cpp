// The pixel program interpreter on hand-assembled ps_2_0 and ps_1_4 token
// programs: each instruction, source modifier and result modifier, the
// outputs, sampling through the callback (projection, bias, texture types,
// dependent reads), texkill, ps_1_4's register rules, co-issued pairs and
// phases, and the programs it must refuse to run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ps_interpreter.h"

namespace {

using Words = std::vector<uint32_t>;

// The upper half of a version token gives the kind, 0xFFFF for pixel and 0xFFFE for vertex
// programs, the lower half major and minor version, so 0xFFFF0104 is ps_1_4. The last three serve
// as versions the interpreter has to refuse.
constexpr uint32_t kPs20 = 0xFFFF0200, kPs14 = 0xFFFF0104, kPs11 = 0xFFFF0101,
                   kPs30 = 0xFFFF0300, kVs20 = 0xFFFE0200;
// Register type numbers as reg() packs them; those of 8 and above do not fit its three-bit field
// and spill into a second one.
constexpr uint32_t R = 0, V = 1, C = 2, T = 3, OC = 8, OD = 9, S = 10, VG = 21;
constexpr uint32_t X = 1, Y = 2, Z = 4, W = 8, XYZ = 7, XYZW = 15;
// Values of d()'s modifier field; they are separate bits, so saturation and partial precision can
// be combined as kSat | kPp.
constexpr uint32_t kSat = 1, kPp = 2;
// kCoissue is ORed into an instruction token and sets bit 30; kPhase is a whole token without
// operands.
constexpr uint32_t kCoissue = 1u << 30, kPhase = 0x0000FFFD;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Packs two bits per result component, x lowest, each naming the source component to read: sw(3,
// 2, 1, 0) is 0x1B and reverses a vector, the identity is 0xE4.
constexpr uint32_t sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return x | y << 2 | z << 4 | w << 6;
}
constexpr uint32_t kId = sw(0, 1, 2, 3), kSx = sw(0, 0, 0, 0), kSy = sw(1, 1, 1, 1),
                   kSz = sw(2, 2, 2, 2), kSw = sw(3, 3, 3, 3), kXyw = sw(0, 1, 3, 3);

// length counts the operand tokens that follow and goes into bits 24 up; the ps_1_4 programs here
// leave it 0, as tokens of that version carry no length. control sits at bit 16: op(0x42, 3, 1) is
// 0x03010042, the projected form of texld.
uint32_t op(uint32_t opcode, uint32_t length = 0, uint32_t control = 0) {
  return opcode | control << 16 | length << 24;
}
// Bit 31 marks an operand token. The type is split: its low three bits go to bit 28, the next two
// to bit 11. Sampler type 10 is binary 01010, so s0 becomes 0xA0000800.
uint32_t reg(uint32_t type, uint32_t n) {
  return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | n;
}
// Destination operand: mask at bit 16, modifier at 20, shift at 24. The shift is a signed four-bit
// number, so 1 to 3 multiply by 2 to 8, and 15, 14 and 13, meaning -1, -2 and -3, divide by 2, 4
// and 8.
uint32_t d(uint32_t type, uint32_t n, uint32_t mask = XYZW, uint32_t mod = 0, uint32_t shift = 0) {
  return reg(type, n) | mask << 16 | mod << 20 | shift << 24;
}
// Source operand: swizzle at bit 16, modifier at bit 24. A plain r1 is 0x80E40001, a form that
// also occurs in the literal tokens of the combiner test.
uint32_t s(uint32_t type, uint32_t n, uint32_t swizzle = kId, uint32_t mod = 0) {
  return reg(type, n) | swizzle << 16 | mod << 24;
}
uint32_t f(float x) {
  uint32_t b;
  // Copies the bit pattern; a pointer cast would break the aliasing rules.
  std::memcpy(&b, &x, sizeof b);
  return b;
}
// Wraps a body in the version token and the end token 0x0000FFFF, so the tables hold instructions
// without framing.
Words program(uint32_t version, const Words& body) {
  Words t = {version};
  t.insert(t.end(), body.begin(), body.end());
  t.push_back(0x0000FFFF);
  return t;
}
// dcl of an input register, and of a sampler with its texture type.
Words dcl(uint32_t type, uint32_t n) { return {op(0x1f, 2), 0x80000000u, d(type, n)}; }
// The texture type sits at bit 27 of the usage token; the sampling test uses 2 for 2D, 3 for cube,
// 4 for volume and 5 for rectangle textures.
Words dclSampler(uint32_t n, uint32_t textureType) {
  return {op(0x1f, 2), 0x80000000u | textureType << 27, d(S, n)};
}
Words join(std::initializer_list<Words> parts) {
  Words t;
  for (const Words& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

struct Vec4 {
  float x, y, z, w;
};

// Fixed register contents on which the expected values of the tables rest; changing a number here
// means recomputing the cases that read it. Registers not listed are zero.
qmtest::PsIo fixtureIo() {
  qmtest::PsIo io{};
  const float inputs[][4] = {
      {0.2f, 0.4f, 0.6f, 0.8f},  // v0
      {1, -2, 3, -4},            // v1
      {0.5f, 0.25f, 2, 4},       // t0
      {-1.5f, 2.75f, 0, 1},      // t1
      {1, 1, 1, -1},             // t2
      {2, 4, 8, 0.5f},           // t3
  };
  // The input array holds the two colours first and the coordinates after them, so tn is row n +
  // 2.
  std::memcpy(io.inputs, inputs, sizeof inputs);
  const float constants[][4] = {
      {0.5f, 1, 2, 4},              // c0
      {1, 2, 3, 4},                 // c1
      {-1, 0.5f, 0, 2},             // c2
      {0.6f, 0.5f, 0.4f, -0.1f},    // c3: cnd and cmp selectors
      {1, 0, 0, 0},                 // c4-c7: a matrix
      {0, 2, 0, 0},
      {0, 0, 3, 0},
      {1, 1, 1, 1},
      {3, 0, 4, 10},                // c8
      {0, 0, 0, 0},                 // c9
      {0.25f, 0.75f, 0.1f, 0.9f},   // c10
      {1, 0, 0.5f, 0.3f},           // c11
      {0.5f, 0.125f, 0.0625f, 0.05f},  // c12
      {0.1f, 0.1f, 0.5f, 0.5f},     // c13
  };
  std::memcpy(io.constants, constants, sizeof constants);
  // Negative, so that the abs modifier on the fog input has a sign to remove: the case expects 3.
  io.generic[0][0] = -3;
  return io;
}

// ps_2_0 with v0, v1, t0-t3 and the fog input vG0 declared.
Words ps20(const Words& body) {
  // Unused declarations do no harm, whereas a ps_2_0 read of an undeclared input is refused; with
  // these in front, bodies can list instructions alone.
  return program(kPs20, join({dcl(V, 0), dcl(V, 1), dcl(T, 0), dcl(T, 1), dcl(T, 2), dcl(T, 3),
                              dcl(VG, 0), body}));
}

// Compares component by component and names the failing one. A tolerance of 0 asks for exact
// equality.
void expectVec(const float got[4], Vec4 want, float tolerance, const std::string& what) {
  const float w[4] = {want.x, want.y, want.z, want.w};
  for (int k = 0; k < 4; ++k) {
    // An infinite result needs an exact compare: infinity minus infinity is NaN, which no
    // tolerance accepts.
    if (std::isinf(w[k]))
      EXPECT_EQ(got[k], w[k]) << what << " ." << "xyzw"[k];
    else
      EXPECT_NEAR(got[k], w[k], tolerance) << what << " ." << "xyzw"[k];
  }
}

// body is given without version and end token and, for ps_2_0, without dcls. Components that a
// case does not write are expected as 0.
struct RunCase {
  const char* what;
  Words body;
  Vec4 color;  // oC0 (ps_1_4: the saturated r0) after the run
};

// ps_2_0, each case writing oC0.
const RunCase kPs20Cases[] = {
    {"mov swizzle", {op(0x01, 2), d(OC, 0), s(C, 1, sw(3, 2, 1, 0))}, {4, 3, 2, 1}},
    {"add", {op(0x02, 3), d(OC, 0), s(C, 1), s(C, 2)}, {0, 2.5f, 3, 6}},
    {"sub", {op(0x03, 3), d(OC, 0), s(C, 1), s(C, 0)}, {0.5f, 1, 1, 0}},
    {"mul", {op(0x05, 3), d(OC, 0), s(C, 1), s(C, 2)}, {-1, 1, 0, 8}},
    {"mad", {op(0x04, 4), d(OC, 0), s(C, 1), s(C, 2), s(C, 0)}, {-0.5f, 2, 2, 12}},
    {"dp3", {op(0x08, 3), d(OC, 0), s(C, 1), s(C, 0)}, {8.5f, 8.5f, 8.5f, 8.5f}},
    {"dp4", {op(0x09, 3), d(OC, 0), s(C, 1), s(C, 0)}, {24.5f, 24.5f, 24.5f, 24.5f}},
    {"min", {op(0x0a, 3), d(OC, 0), s(C, 1), s(C, 2)}, {-1, 0.5f, 0, 2}},
    {"max", {op(0x0b, 3), d(OC, 0), s(C, 1), s(C, 2)}, {1, 2, 3, 4}},
    {"rcp", {op(0x06, 2), d(OC, 0), s(C, 0, kSw)}, {0.25f, 0.25f, 0.25f, 0.25f}},
    {"rcp of 0", {op(0x06, 2), d(OC, 0), s(C, 9, kSx)}, {kInf, kInf, kInf, kInf}},
    {"rsq of |x|", {op(0x07, 2), d(OC, 0), s(C, 0, kSw, 1)}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"exp", {op(0x0e, 2), d(OC, 0), s(C, 0, kSz)}, {4, 4, 4, 4}},
    {"log of |x|", {op(0x0f, 2), d(OC, 0), s(C, 0, kSw, 1)}, {2, 2, 2, 2}},
    {"log of 0", {op(0x0f, 2), d(OC, 0), s(C, 9, kSy)}, {-kInf, -kInf, -kInf, -kInf}},
    {"pow of |x|", {op(0x20, 3), d(OC, 0), s(C, 0, kSz, 1), s(C, 0, kSw)}, {16, 16, 16, 16}},
    {"nrm", {op(0x24, 2), d(OC, 0), s(C, 8)}, {0.6f, 0, 0.8f, 2}},
    {"abs", {op(0x23, 2), d(OC, 0), s(C, 2, kId, 1)}, {1, 0.5f, 0, 2}},
    {"frc of negatives", {op(0x13, 2), d(OC, 0), s(T, 1)}, {0.5f, 0.75f, 0, 0}},
    {"sincos writes x and y", {op(0x25, 4), d(OC, 0), s(C, 0, kSx), s(C, 4), s(C, 5)}, {0.87758256f, 0.47942554f, 0, 0}},
    {"lrp", {op(0x12, 4), d(OC, 0), s(C, 0, kSx), s(C, 1), s(C, 2)}, {0, 1.25f, 1.5f, 3}},
    {"cmp: src0 >= 0", {op(0x58, 4), d(OC, 0), s(C, 2), s(C, 1), s(C, 0)}, {0.5f, 2, 3, 4}},
    {"cnd: src0 > 0.5", {op(0x50, 4), d(OC, 0), s(C, 3), s(C, 1), s(C, 0)}, {1, 1, 2, 4}},
    {"dp2add", {op(0x5a, 4), d(OC, 0), s(C, 1), s(C, 0), s(C, 2, kSw)}, {4.5f, 4.5f, 4.5f, 4.5f}},
    {"crs writes x, y and z", {op(0x21, 3), d(OC, 0), s(C, 1), s(C, 2)}, {-1.5f, -3, 2.5f, 0}},
    {"m4x4", {op(0x14, 3), d(OC, 0), s(C, 1), s(C, 4)}, {1, 4, 9, 10}},
    {"m4x3 leaves w", {op(0x15, 3), d(OC, 0), s(C, 1), s(C, 4)}, {1, 4, 9, 0}},
    {"m3x4", {op(0x16, 3), d(OC, 0), s(C, 1), s(C, 4)}, {1, 4, 9, 6}},
    {"m3x3", {op(0x17, 3), d(OC, 0, XYZ), s(C, 1), s(C, 4)}, {1, 4, 9, 0}},
    {"m3x2", {op(0x18, 3), d(OC, 0, X | Y), s(C, 1), s(C, 4)}, {1, 4, 0, 0}},
    {"nop", {op(0x00, 0), op(0x01, 2), d(OC, 0), s(C, 1)}, {1, 2, 3, 4}},
    {"def overrides the constant, unclamped", {op(0x51, 5), d(C, 1), f(5), f(-6), f(7), f(8), op(0x01, 2), d(OC, 0), s(C, 1)}, {5, -6, 7, 8}},
    {"colour inputs", {op(0x02, 3), d(OC, 0), s(V, 0), s(V, 1)}, {1.2f, -1.6f, 3.6f, -3.2f}},
    {"abs of the fog input", {op(0x01, 2), d(OC, 0), s(VG, 0, kSx, 11)}, {3, 3, 3, 3}},
    {"temporaries start at 0", {op(0x02, 3), d(OC, 0), s(R, 5), s(C, 1)}, {1, 2, 3, 4}},
    // source modifiers on c2 = (-1, 0.5, 0, 2)
    {"negate", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 1)}, {1, -0.5f, 0, -2}},
    {"bias", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 2)}, {-1.5f, 0, -0.5f, 1.5f}},
    {"negated bias", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 3)}, {1.5f, 0, 0.5f, -1.5f}},
    {"bx2", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 4)}, {-3, 0, -1, 3}},
    {"negated bx2", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 5)}, {3, 0, 1, -3}},
    {"complement", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 6)}, {2, 0.5f, 1, -1}},
    {"x2", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 7)}, {-2, 1, 0, 4}},
    {"negated x2", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 8)}, {2, -1, 0, -4}},
    {"abs", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 11)}, {1, 0.5f, 0, 2}},
    {"negated abs", {op(0x01, 2), d(OC, 0), s(C, 2, kId, 12)}, {-1, -0.5f, 0, -2}},
    {"modifier after swizzle", {op(0x01, 2), d(OC, 0), s(C, 2, kSw, 6)}, {-1, -1, -1, -1}},
    // result modifiers
    {"_sat", {op(0x01, 2), d(OC, 0, XYZW, kSat), s(C, 2)}, {0, 0.5f, 0, 1}},
    {"_sat of NaN gives 0", {op(0x06, 2), d(R, 0), s(C, 9, kSx), op(0x05, 3), d(OC, 0, XYZW, kSat), s(R, 0), s(C, 9)}, {0, 0, 0, 0}},
    {"_pp is ignored", {op(0x01, 2), d(OC, 0, XYZW, kPp), s(C, 3)}, {0.6f, 0.5f, 0.4f, -0.1f}},
    {"write mask", {op(0x01, 2), d(OC, 0, Y | W), s(C, 1)}, {0, 2, 0, 4}},
    {"_x2", {op(0x01, 2), d(OC, 0, XYZW, 0, 1), s(C, 2)}, {-2, 1, 0, 4}},
    {"_x4", {op(0x01, 2), d(OC, 0, XYZW, 0, 2), s(C, 2)}, {-4, 2, 0, 8}},
    {"_x8", {op(0x01, 2), d(OC, 0, XYZW, 0, 3), s(C, 2)}, {-8, 4, 0, 16}},
    {"_d2", {op(0x01, 2), d(OC, 0, XYZW, 0, 15), s(C, 2)}, {-0.5f, 0.25f, 0, 1}},
    {"_d4", {op(0x01, 2), d(OC, 0, XYZW, 0, 14), s(C, 2)}, {-0.25f, 0.125f, 0, 0.5f}},
    {"_d8", {op(0x01, 2), d(OC, 0, XYZW, 0, 13), s(C, 2)}, {-0.125f, 0.0625f, 0, 0.25f}},
    {"shift before saturation", {op(0x01, 2), d(OC, 0, XYZW, kSat, 1), s(C, 3)}, {1, 1, 0.8f, 0}},
};

// Expected values follow from the fixture's constants. nrm of c8 = (3, 0, 4, 10) divides all four
// components by the xyz length 5, giving w = 2. frc of -1.5 is -1.5 - floor(-1.5) = 0.5. In the
// last case c3 is doubled first: 0.6 becomes 1.2 and then 1, -0.1 becomes -0.2 and then 0.
TEST(PsInterpreter, Ps20EachInstructionAndModifier) {
  for (const RunCase& c : kPs20Cases) {
    // Each case starts from new contents, since the run writes its results into the same
    // structure.
    qmtest::PsIo io = fixtureIo();
    const Words t = ps20(c.body);
    std::string error;
    ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    expectVec(io.colors[0], c.color, 1e-6f, c.what);
    // Bit n stands for oCn, so 1 means that oC0 alone was written.
    EXPECT_EQ(io.colorWritten, 1u) << c.what;
    EXPECT_FALSE(io.depthWritten || io.killed) << c.what;
  }
}

TEST(PsInterpreter, Ps20OutputsAndTheirWrittenBits) {
  qmtest::PsIo io = fixtureIo();
  io.colors[1][0] = 7;  // cleared by the run
  const Words t = ps20({
      op(0x01, 2), d(OC, 2), s(C, 1),
      op(0x01, 2), d(OC, 3, Z), s(C, 2),
      op(0x01, 2), d(OD, 0), s(C, 0, kSz),
  });
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  // oC3 is written through a z mask with c2.z = 0: its contents stay zero, yet its bit is set,
  // giving 0xC together with oC2.
  EXPECT_EQ(io.colorWritten, 0xCu);
  expectVec(io.colors[1], {0, 0, 0, 0}, 0, "oC1");
  expectVec(io.colors[2], {1, 2, 3, 4}, 0, "oC2");
  expectVec(io.colors[3], {0, 0, 0, 0}, 0, "oC3");
  EXPECT_TRUE(io.depthWritten);
  // c0.z is 2 and comes through unclamped, as without _sat nothing limits the depth.
  EXPECT_EQ(io.depth, 2);

  // The second program runs on the same io, so colour bits left from the first one would show up
  // here.
  const Words sat = ps20({op(0x01, 2), d(OD, 0, X, kSat), s(C, 1)});
  ASSERT_TRUE(qmtest::runPs(sat.data(), sat.size(), &io, &error)) << error;
  EXPECT_EQ(io.depth, 1);
  EXPECT_EQ(io.colorWritten, 0u);
}

// coord is an array of its own because the interpreter passes the callback just a pointer.
struct SampleCall {
  uint32_t sampler;
  float coord[4];
  uint32_t flags;
};

// Records every sample; the texel is (sampler / 8, x, y, 2) so that results
// show which call they came from (2 shows saturation).
void recordSamples(qmtest::PsIo* io, std::vector<SampleCall>* calls) {
  // The lambda keeps a pointer to the caller's vector, which has to outlive the runs made with
  // this io.
  io->sample = [calls](uint32_t sampler, const float coord[4], uint32_t flags, float out[4]) {
    SampleCall c{sampler, {coord[0], coord[1], coord[2], coord[3]}, flags};
    calls->push_back(c);
    // Eighths are exact in binary, so results built from the sampler number can be compared with
    // tolerance 0.
    out[0] = float(sampler) / 8;
    out[1] = coord[0];
    out[2] = coord[1];
    out[3] = 2;
  };
}

void expectCall(const SampleCall& got, uint32_t sampler, Vec4 coord, uint32_t flags, const char* what) {
  EXPECT_EQ(got.sampler, sampler) << what;
  expectVec(got.coord, coord, 1e-6f, what);
  EXPECT_EQ(got.flags, flags) << what;
}

TEST(PsInterpreter, Ps20SamplingThroughTheCallback) {
  qmtest::PsIo io = fixtureIo();
  std::vector<SampleCall> calls;
  recordSamples(&io, &calls);
  const Words t = program(kPs20, join({
      dcl(T, 0), dclSampler(0, 2), dcl(T, 1), dclSampler(3, 3), dclSampler(5, 4), dclSampler(6, 5),
      {op(0x42, 3), d(R, 0), s(T, 0), s(S, 0),          // texld
       op(0x42, 3, 1), d(R, 1), s(T, 0), s(S, 3),       // texldp: divided by w
       op(0x42, 3, 2), d(R, 2), s(T, 1), s(S, 5),       // texldb: w is the bias
       op(0x42, 3), d(R, 3, XYZW, kSat | kPp), s(R, 1), s(S, 6),  // dependent, saturated
       op(0x01, 2), d(OC, 0), s(R, 0),
       op(0x01, 2), d(OC, 1), s(R, 1),
       op(0x01, 2), d(OC, 2), s(R, 2),
       op(0x01, 2), d(OC, 3), s(R, 3)},
  }));
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  ASSERT_EQ(calls.size(), 4u);
  using qmtest::kPsSampleBiased;
  using qmtest::kPsSampleProjected;
  using qmtest::kPsSampleTypeShift;
  expectCall(calls[0], 0, {0.5f, 0.25f, 2, 4}, 2 << kPsSampleTypeShift, "texld 2d");
  // t0 = (0.5, 0.25, 2, 4) reaches the callback already divided by 4; the projected flag reports
  // that division rather than asking for it.
  expectCall(calls[1], 3, {0.125f, 0.0625f, 0.5f, 1}, kPsSampleProjected | 3 << kPsSampleTypeShift, "texldp cube");
  // For texldb w stays in the coordinate as the bias, here 1, and is not divided out.
  expectCall(calls[2], 5, {-1.5f, 2.75f, 0, 1}, kPsSampleBiased | 4 << kPsSampleTypeShift, "texldb volume");
  // The coordinate is the texel that call 1 returned: (3 / 8, 0.125, 0.0625, 2).
  expectCall(calls[3], 6, {0.375f, 0.125f, 0.0625f, 2}, 5 << kPsSampleTypeShift, "texld rect from r1");
  expectVec(io.colors[0], {0, 0.5f, 0.25f, 2}, 0, "r0");
  expectVec(io.colors[1], {0.375f, 0.125f, 0.0625f, 2}, 0, "r1");
  expectVec(io.colors[2], {0.625f, -1.5f, 2.75f, 2}, 0, "r2");
  expectVec(io.colors[3], {0.75f, 0.375f, 0.125f, 1}, 0, "r3 saturated");
}

// The tokens of a fixed-function GL_INTERPOLATE stage (texture, previous,
// one minus texture alpha) with partial precision, xyzx swizzles and
// saturation, on a sampled texel T and the running colour P in r8:
// T * (1 - T.a) + P * T.a in xyz, P.a in w.
TEST(PsInterpreter, Ps20CombinerStageTokens) {
  qmtest::PsIo io = fixtureIo();
  io.sample = [](uint32_t, const float*, uint32_t, float out[4]) {
    const float texel[4] = {1, 0.5f, 0, 0.25f};
    std::memcpy(out, texel, sizeof texel);
  };
  // Traced with T = (1, 0.5, 0, 0.25) and P = v0: r9 = 1 - T gives w = 0.75, r10 = T - P = (0.8,
  // 0.1, -0.6), times 0.75 is (0.6, 0.075, -0.45), and adding P yields (0.8, 0.475, 0.15). The 1
  // comes from c0.y, so the result depends on that fixture constant.
  const Words t = program(kPs20, join({
      dcl(V, 0), dcl(T, 1), dclSampler(1, 2),
      {op(0x42, 3), d(R, 1), s(T, 1), s(S, 1),
       op(0x01, 2), d(R, 8), s(V, 0),
       0x03000003, 0x800F0009, 0xA0550000, 0x80E40001,
       0x03000003, 0x8027000A, 0x80240001, 0x80240008,
       0x03000005, 0x8027000A, 0x80E4000A, 0x80FF0009,
       0x03000002, 0x80370008, 0x80E4000A, 0x80240008,
       0x02000001, 0x80380008, 0x80FF0008,
       op(0x01, 2), d(OC, 0, XYZW, kPp), s(R, 8)},
  }));
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  expectVec(io.colors[0], {0.8f, 0.475f, 0.15f, 0.8f}, 1e-6f, "interpolate");
}

struct KillCase {
  const char* what;
  uint32_t version;
  Words body;
  bool killed;
};

// t1 = (-1.5, 2.75, 0, 1), t2 = (1, 1, 1, -1), c2 = (-1, 0.5, 0, 2).
const KillCase kKillCases[] = {
    {"ps_2_0 positive t0", kPs20, {op(0x41, 1), d(T, 0)}, false},
    {"ps_2_0 negative t1.x", kPs20, {op(0x41, 1), d(T, 1)}, true},
    {"ps_2_0 mask leaves out the negative x; 0 is kept", kPs20, {op(0x41, 1), d(T, 1, Y | Z | W)}, false},
    {"ps_2_0 tests w", kPs20, {op(0x41, 1), d(T, 2)}, true},
    {"ps_2_0 temporary", kPs20, {op(0x01, 2), d(R, 4), s(C, 2), op(0x41, 1), d(R, 4, X)}, true},
    {"ps_1_4 tests x, y and z only", kPs14, {op(0x41), d(T, 2)}, false},
    {"ps_1_4 negative t1.x", kPs14, {op(0x41), d(T, 1)}, true},
    {"ps_1_4 temporary", kPs14, {op(0x01), d(R, 4), s(C, 2), op(0x41), d(R, 4)}, true},
};

// ps_2_0 tests the components in the mask, ps_1_4 x, y and z: t2 = (1, 1, 1, -1) is killed by the
// first and kept by the second. A component must be below zero to kill; 0 does not.
TEST(PsInterpreter, Texkill) {
  for (const KillCase& c : kKillCases) {
    qmtest::PsIo io = fixtureIo();
    // A copy, since the table is const and a write of the output is appended.
    Words body = c.body;
    // The program runs on after texkill.
    const Words tail = c.version == kPs20 ? Words{op(0x01, 2), d(OC, 0), s(C, 1)}
                                          : Words{op(0x01), d(R, 0), s(C, 10)};
    body.insert(body.end(), tail.begin(), tail.end());
    // ps_1_4 programs get no dcls; the instruction is refused there.
    const Words t = c.version == kPs20 ? ps20(body) : program(c.version, body);
    std::string error;
    ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    EXPECT_EQ(io.killed, c.killed) << c.what;
    // Holds for killed pixels too: texkill sets killed and does not stop the program, so a caller
    // has to look at killed before using the colours.
    EXPECT_EQ(io.colorWritten, 1u) << c.what;
  }
}

// ps_1_4, each case leaving its result in r0; the output is r0 saturated.
const RunCase kPs14Cases[] = {
    {"mov", {op(0x01), d(R, 0), s(C, 10)}, {0.25f, 0.75f, 0.1f, 0.9f}},
    {"the output is saturated", {op(0x01), d(R, 0), s(C, 2)}, {0, 0.5f, 0, 1}},
    {"add _d2", {op(0x02), d(R, 0, XYZW, 0, 15), s(C, 10), s(C, 11)}, {0.625f, 0.375f, 0.3f, 0.6f}},
    {"sub", {op(0x03), d(R, 0), s(C, 11), s(C, 10)}, {0.75f, 0, 0.4f, 0}},
    {"mul", {op(0x05), d(R, 0), s(C, 10), s(C, 11)}, {0.25f, 0, 0.05f, 0.27f}},
    {"mad", {op(0x04), d(R, 0), s(C, 10), s(C, 11), s(C, 12)}, {0.75f, 0.125f, 0.1125f, 0.32f}},
    {"dp3", {op(0x08), d(R, 0), s(C, 10), s(C, 11)}, {0.3f, 0.3f, 0.3f, 0.3f}},
    {"dp4", {op(0x09), d(R, 0), s(C, 10), s(C, 11)}, {0.57f, 0.57f, 0.57f, 0.57f}},
    {"lrp", {op(0x12), d(R, 0), s(C, 13), s(C, 10), s(C, 11)}, {0.925f, 0.075f, 0.3f, 0.6f}},
    {"cnd: 0.5 itself is not above 0.5", {op(0x50), d(R, 0), s(C, 3), s(C, 10), s(C, 11)}, {0.25f, 0, 0.5f, 0.3f}},
    {"cmp", {op(0x58), d(R, 0), s(C, 2), s(C, 10), s(C, 11)}, {1, 0.75f, 0.1f, 0.9f}},
    {"bx2 and complement", {op(0x05), d(R, 0), s(C, 10, kId, 4), s(C, 12, kId, 6)}, {0, 0.4375f, 0, 0.76f}},
    {"x2 and negated bias", {op(0x02), d(R, 0), s(C, 12, kId, 7), s(C, 10, kId, 3)}, {1, 0, 0.525f, 0}},
    {"registers keep values beyond [0, 1]", {op(0x05), d(R, 1), s(C, 1), s(C, 1), op(0x05), d(R, 0), s(R, 1), s(C, 12)}, {0.5f, 0.5f, 0.5625f, 0.8f}},
    {"_x8 beyond 1 until _sat", {op(0x01), d(R, 1, XYZW, 0, 3), s(C, 12), op(0x05), d(R, 0), s(R, 1), s(C, 13)}, {0.4f, 0.1f, 0.25f, 0.2f}},
    {"_sat", {op(0x01), d(R, 1, XYZW, kSat), s(C, 1), op(0x05), d(R, 0), s(R, 1), s(C, 0, kSx)}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"def clamps to [-1, 1]", {op(0x51), d(C, 1), f(2), f(-3), f(0.5f), f(-0.25f), op(0x04), d(R, 0), s(C, 1), s(C, 12, kSy), s(C, 0, kSx)}, {0.625f, 0.375f, 0.5625f, 0.46875f}},
    {"colour inputs", {op(0x01), d(R, 0), s(V, 0)}, {0.2f, 0.4f, 0.6f, 0.8f}},
    {"texcrd: w is 1", {op(0x40), d(R, 0), s(T, 1)}, {0, 1, 0, 1}},
    {"texcrd _dz", {op(0x40), d(R, 0), s(T, 0, kId, 9)}, {0.25f, 0.125f, 1, 1}},
    {"texcrd _dw of .xyw", {op(0x40), d(R, 1), s(T, 3, kXyw, 10), op(0x05), d(R, 0), s(R, 1), s(C, 13)}, {0.4f, 0.8f, 0.5f, 0.5f}},
};

// cnd with c3 = (0.6, 0.5, 0.4, -0.1) takes x from c10 and the rest from c11, giving (0.25, 0,
// 0.5, 0.3). def clamps (2, -3, 0.5, -0.25) to (1, -1, 0.5, -0.25), and times 0.125 plus 0.5 that
// is (0.625, 0.375, 0.5625, 0.46875). texcrd with _dz divides t0.xy by 2.
TEST(PsInterpreter, Ps14EachInstructionAndRegisterRule) {
  for (const RunCase& c : kPs14Cases) {
    qmtest::PsIo io = fixtureIo();
    const Words t = program(kPs14, c.body);
    std::string error;
    ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    expectVec(io.colors[0], c.color, 1e-6f, c.what);
    EXPECT_EQ(io.colorWritten, 1u) << c.what;
  }
}

TEST(PsInterpreter, Ps14WithoutAWriteOfR0HasNoOutput) {
  qmtest::PsIo io = fixtureIo();
  const Words t = program(kPs14, {op(0x01), d(R, 1), s(C, 10)});
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  // The output of ps_1_4 is r0, so a program that writes just r1 leaves the colour bit clear.
  EXPECT_EQ(io.colorWritten, 0u);
}

// Co-issued pairs (r0 starts as c10 or c11): the second instruction reads
// the registers as they were before the first one wrote.
const RunCase kCoissueCases[] = {
    {"reads the first's destination as it was",
     {op(0x01), d(R, 0), s(C, 10),
      op(0x02), d(R, 0, XYZ), s(R, 0), s(C, 11), op(0x01) | kCoissue, d(R, 0, W), s(R, 0, kSx)},
     {1, 0.75f, 0.6f, 0.25f}},
    {"both writes land",
     {op(0x05), d(R, 1, XYZ), s(C, 10), s(C, 0, kSz), op(0x05) | kCoissue, d(R, 1, W), s(C, 10), s(C, 0, kSx),
      op(0x01), d(R, 0), s(R, 1)},
     {0.5f, 1, 0.2f, 0.45f}},
    {"a dp3 colour and alpha pair",
     {op(0x01), d(R, 0), s(C, 11),
      op(0x08), d(R, 0, XYZ), s(C, 10), s(C, 11), op(0x08) | kCoissue, d(R, 0, W), s(R, 0), s(C, 12)},
     {0.3f, 0.3f, 0.3f, 0.53125f}},
    {"the first reads what the second writes before it",
     {op(0x01), d(R, 0), s(C, 11),
      op(0x01), d(R, 0, XYZ), s(R, 0, kSw), op(0x01) | kCoissue, d(R, 0, W), s(C, 13)},
     {0.3f, 0.3f, 0.3f, 0.5f}},
};

// In the first case r0 starts as c10: the first half makes r0.x 1.25, but the second must put the
// old 0.25 into w, so the interpreter has to read the operands of a pair before it writes. In the
// dp3 pair the alpha half uses r0 = c11 and gives 0.5 + 0.03125 = 0.53125.
TEST(PsInterpreter, Ps14Coissue) {
  for (const RunCase& c : kCoissueCases) {
    qmtest::PsIo io = fixtureIo();
    const Words t = program(kPs14, c.body);
    std::string error;
    ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << c.what << ": " << error;
    expectVec(io.colors[0], c.color, 1e-6f, c.what);
  }
}

// Phase 1 routes coordinates and samples; phase 2 samples at a coordinate
// phase 1 computed and combines with the colour input.
TEST(PsInterpreter, Ps14PhasesAndTextureInstructions) {
  qmtest::PsIo io = fixtureIo();
  std::vector<SampleCall> calls;
  recordSamples(&io, &calls);
  // The order matters for the list of calls checked below: three reads before the phase token and
  // one after it. texcrd routes a coordinate without calling the callback.
  const Words t = program(kPs14, {
      op(0x40), d(R, 1, XYZ), s(T, 0),           // texcrd r1.xyz, t0
      op(0x42), d(R, 3), s(T, 0, kId, 9),        // texld r3, t0_dz
      op(0x42), d(R, 4), s(T, 3, kXyw, 10),      // texld r4, t3_dw.xyw
      op(0x42), d(R, 2), s(T, 1),                // texld r2, t1
      op(0x05), d(R, 1, X), s(R, 1), s(C, 0, kSz),  // r1.x = 1
      kPhase,
      op(0x42), d(R, 5), s(R, 1),                // texld r5, r1
      op(0x05), d(R, 0, XYZ), s(R, 5), s(V, 0),
      op(0x01) | kCoissue, d(R, 0, W), s(R, 3, kSz),
  });
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  ASSERT_EQ(calls.size(), 4u);
  using qmtest::kPsSampleProjected;
  // texld has no sampler operand in ps_1_4; the destination register's number selects it, so r3
  // reads sampler 3. _dz divides x and y by z = 2 and reports the read as projected.
  expectCall(calls[0], 3, {0.25f, 0.125f, 1, 1}, kPsSampleProjected, "t0_dz");
  // t3 = (2, 4, 8, 0.5): dividing by w = 0.5 gives (4, 8).
  expectCall(calls[1], 4, {4, 8, 1, 1}, kPsSampleProjected, "t3_dw.xyw");
  expectCall(calls[2], 2, {-1.5f, 2.75f, 0, 1}, 0, "t1");
  // x was doubled from 0.5 in phase 1, and w is 0 because texcrd wrote r1 through an xyz mask.
  expectCall(calls[3], 5, {1, 0.25f, 2, 0}, 0, "dependent read of r1");
  // r5 = (5/8, 1, 0.25, 2) times v0; w from r3.z = 0.125.
  expectVec(io.colors[0], {0.125f, 0.4f, 0.15f, 0.125f}, 1e-6f, "r0");
}

// message is a part of the error text; checking it shows that the row was refused for its own
// reason and not for another flaw in the tokens.
struct RefusedCase {
  const char* what;
  uint32_t version;
  Words body;
  const char* message;
};

// The flags ORed in by hand are bit 13 of a source operand for relative addressing and bit 28 of
// the instruction token for predication, with register type 19 as the predicate operand. The
// overlap row writes r0 through masks xyz and zw, which share z.
const RefusedCase kRefusedCases[] = {
    {"a ps_1_1 program", kPs11, {}, "not a ps_1_4 or ps_2_0"},
    {"a ps_3_0 program", kPs30, {}, "not a ps_1_4 or ps_2_0"},
    {"a vertex program", kVs20, {}, "not a ps_1_4 or ps_2_0"},
    {"undeclared colour input", kPs20, {op(0x01, 2), d(OC, 0), s(V, 0)}, "v0 is read but no dcl"},
    {"undeclared coordinate", kPs20, {op(0x41, 1), d(T, 4)}, "t4 is read but no dcl"},
    {"undeclared sampler", kPs20, join({dcl(T, 0), {op(0x42, 3), d(R, 0), s(T, 0), s(S, 2)}}), "s2 is sampled but no dcl"},
    {"sampler of texture type 1", kPs20, dclSampler(0, 1), "texture type 1"},
    {"sample without a callback", kPs20, join({dcl(T, 0), dclSampler(0, 2), {op(0x42, 3), d(R, 0), s(T, 0), s(S, 0)}}), "without a sampling callback"},
    {"texld control 3", kPs20, join({dcl(T, 0), dclSampler(0, 2), {op(0x42, 3, 3), d(R, 0), s(T, 0), s(S, 0)}}), "texld control 3"},
    {"dcl in ps_1_4", kPs14, {op(0x1f), 0x80000000u, d(T, 0)}, "dcl is not an instruction of ps_1_4"},
    {"rcp in ps_1_4", kPs14, {op(0x06), d(R, 0), s(C, 0, kSx)}, "rcp is not an instruction of ps_1_4"},
    {"texcrd in ps_2_0", kPs20, {op(0x40, 2), d(R, 0), s(T, 0)}, "texcoord is not an instruction of ps_2_0"},
    {"_dz on an arithmetic source", kPs14, {op(0x01), d(R, 0), s(R, 1, kId, 9)}, "_dz or _dw"},
    {"source modifier not", kPs20, {op(0x01, 2), d(OC, 0), s(C, 0, kId, 13)}, "source modifier 13"},
    {"relative source", kPs20, {op(0x01, 2), d(OC, 0), s(C, 0) | 1u << 13}, "relative addressing"},
    {"predicated", kPs20, {op(0x01, 3) | 1u << 28, d(OC, 0), s(19, 0), s(C, 0)}, "predicated"},
    {"write to an input", kPs20, {op(0x01, 2), d(V, 0), s(C, 0)}, "register type 1 written"},
    {"oC0 in ps_1_4", kPs14, {op(0x01), d(OC, 0), s(C, 0)}, "oC0 written in a ps_1_4"},
    {"oDepth without x", kPs20, {op(0x01, 2), d(OD, 0, Y), s(C, 0)}, "without its x component"},
    {"result shift 5", kPs20, {op(0x01, 2), d(OC, 0, XYZW, 0, 5), s(C, 0)}, "result shift 5"},
    {"scalar source without a replicate swizzle", kPs20, {op(0x06, 2), d(OC, 0), s(C, 0)}, "replicate swizzle"},
    {"ps_1_4 arithmetic reading t#", kPs14, {op(0x01), d(R, 0), s(T, 0)}, "reads t# only in texture instructions"},
    {"texcrd from a temporary", kPs14, {op(0x40), d(R, 0), s(R, 1)}, "coordinate from register type 0"},
    {"phase in ps_2_0", kPs20, {kPhase}, "phase in a ps_2_0"},
    {"a second phase", kPs14, {kPhase, kPhase}, "a second phase"},
    {"co-issue in ps_2_0", kPs20, {op(0x01, 2), d(R, 0, XYZ), s(C, 0), op(0x01, 2) | kCoissue, d(R, 0, W), s(C, 0)}, "co-issue in a ps_2_0"},
    {"co-issued first instruction", kPs14, {op(0x01) | kCoissue, d(R, 0, W), s(C, 0)}, "must follow an arithmetic"},
    {"co-issued after texld", kPs14, {op(0x42), d(R, 0), s(T, 0), op(0x01) | kCoissue, d(R, 1, W), s(C, 0)}, "must follow an arithmetic"},
    {"co-issued across the phase", kPs14, {op(0x01), d(R, 0, XYZ), s(C, 0), kPhase, op(0x01) | kCoissue, d(R, 0, W), s(C, 0)}, "must follow an arithmetic"},
    {"co-issued texld", kPs14, {op(0x01), d(R, 0, XYZ), s(C, 0), op(0x42) | kCoissue, d(R, 1), s(T, 0)}, "co-issued tex"},
    {"co-issued writes overlap", kPs14, {op(0x01), d(R, 0, XYZ), s(C, 0), op(0x01) | kCoissue, d(R, 0, Z | W), s(C, 1)}, "same component of register 0"},
    {"three co-issued", kPs14, {op(0x01), d(R, 0, X), s(C, 0), op(0x01) | kCoissue, d(R, 0, Y), s(C, 0), op(0x01) | kCoissue, d(R, 0, Z), s(C, 0)}, "more than two"},
};

TEST(PsInterpreter, RefusedPrograms) {
  for (const RefusedCase& c : kRefusedCases) {
    qmtest::PsIo io = fixtureIo();
    // Framed without the ps20() declarations, so the undeclared-register rows stay undeclared and
    // the others list the dcls they need.
    const Words t = program(c.version, c.body);
    std::string error;
    EXPECT_FALSE(qmtest::runPs(t.data(), t.size(), &io, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
