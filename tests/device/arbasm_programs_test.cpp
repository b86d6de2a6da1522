// Whole ARB programs through the assembler: the token programs of the two
// worked examples word for word, a table of programs read back through a
// decoder of the token layout, the constant records, input declarations,
// sampler table and texture-coordinate masks, and the error of each code
// with its message and position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "arb_error_cases.h"
#include "arb_token_decoder.h"
#include "arbasm/arb_assembler.h"

namespace {

struct Result {
  int32_t status = 0;
  int32_t code = 0;
  int32_t position = 0;
  std::string message;
  std::vector<uint32_t> tokens;
  std::vector<uint8_t> records;  // 24 bytes each
  uint32_t recordCount = 0;
  std::vector<uint32_t> inputs;
  std::vector<uint8_t> samplers;
  uint32_t usage = 0;
  std::vector<uint32_t> masks;
  std::vector<std::string> lines() const { return arbtok::decode(tokens); }
  // Register, count, key and the four level values of record n.
  std::vector<uint32_t> record(uint32_t n) const {
    uint16_t reg = 0, count = 0;
    uint32_t w[5];
    std::memcpy(&reg, &records[n * 24], 2);
    std::memcpy(&count, &records[n * 24 + 2], 2);
    std::memcpy(w, &records[n * 24 + 4], 20);
    return {reg, count, w[0], w[1], w[2], w[3], w[4]};
  }
};

Result assemble(bool fragment, const std::string& text, uint32_t options = 0) {
  Result out;
  std::vector<char> error(2048, 0);
  out.records.assign(320 * 24, 0);
  out.inputs.assign(32, 0);
  out.samplers.assign(64, 0);
  out.masks.assign(8, 0);
  ArbAssemblyRequest r = {};
  r.text = text.data();
  r.textLength = uint32_t(text.size());
  r.errorText = error.data();
  r.errorTextBytes = uint32_t(error.size());
  r.parameterRecords = out.records.data();
  r.inputDeclarations = out.inputs.data();
  r.samplerTargets = out.samplers.data();
  r.texCoordOutputs = out.masks.data();
  r.options = options;
  out.status = fragment ? fp_compile(&r) : vp_compile(&r);
  out.code = r.errorCode;
  out.position = r.errorPosition;
  out.message = std::string(error.data(), strnlen(error.data(), error.size()));
  if (out.status == 0 && r.tokens) {
    out.tokens.assign(r.tokens, r.tokens + r.tokenBytes / 4);
    out.recordCount = r.parameterCount;
    out.inputs.resize(r.inputCount);
    out.usage = r.texCoordUsageMask;
  }
  arb_free_program_code(&r);
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

TEST(ArbPrograms, TheTwoWorkedExamplesAreEmittedWordForWord) {
  const Result v = assemble(false, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
  ASSERT_EQ(v.status, 0) << v.message;
  EXPECT_EQ(v.tokens, (std::vector<uint32_t>{0xFFFE0200, 0x05000051, 0xA00F0000, 0x00000000, 0xBF800000,
                                             0x3F800000, 0x3F000000, 0x0200001F, 0x00000000, 0x900F0000,
                                             0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}));
  const Result f = assemble(true, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  ASSERT_EQ(f.status, 0) << f.message;
  EXPECT_EQ(f.tokens, (std::vector<uint32_t>{
                          0xFFFF0200, 0x05000051, 0xA00F0000, 0x00000000, 0xBF800000, 0x3F800000, 0x3F000000,
                          0x05000051, 0xA00F0001, 0x40490FDB, 0x3F000000, 0x40C90FDB, 0x3E22F983,
                          0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA0030800,
                          0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001, 0x800F0800,
                          0x80E40000, 0x0000FFFF}));
}

TEST(ArbPrograms, EachErrorReportsItsMessageAndPosition) {
  for (const arbcases::ErrorCase& c : arbcases::errorCases()) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const Result r = assemble(c.fragment, c.text);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.position, c.position < -1 ? int32_t(c.text.size()) : c.position);
    EXPECT_EQ(r.message, c.message);
  }
}

// Programs and their token programs as the decoder reads them back: the
// constant layout, the separated reads, the address loads of negative
// offsets, the condition-code updates, the texture and shadow rewrites, the
// fog and colour-output finalisation, CMP's source order, SWZ's extra
// token and depth results reading z.
TEST(ArbPrograms, ProgramsGiveTheirTokenPrograms) {
  const struct {
    bool fragment;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
{false, "!!ARBvp1.0\nPARAM m[4] = { state.matrix.mvp };\nDP4 result.position.x, m[0], vertex.position;\nDP4 result.position.y, m[1], vertex.position;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "dcl 0x00000000 v0.xyzw", "dp4 o0.x, c1.xyzw, v0.xyzw", "dp4 o0.y, c2.xyzw, v0.xyzw", "end", }},
{false, "!!ARBvp1.0\nMUL result.position, state.matrix.mvp.row[1], state.matrix.mvp.row[2];\nMOV result.color, state.matrix.mvp.row[2];\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "mov r0.xyzw, c2.xyzw", "mul o0.xyzw, c1.xyzw, r0.xyzw", "mov oD0.xyzw, c2.xyzw", "end", }},
{false, "!!ARBvp1.0\nMOV result.position, {0, -1, 1, 0.5};\nADD result.color, vertex.color, 2;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40000000 0x40000000 0x40000000 0x40000000", "dcl 0x0000000A v0.xyzw", "mov o0.xyzw, c0.xyzw", "add oD0.xyzw, v0.xyzw, c1.xyzw", "end", }},
{false, "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "dcl 0x00000000 v0.xyzw", "dcl 0x0000000A v1.xyzw", "dp4 o0.x, c1.xyzw, v0.xyzw", "dp4 o0.y, c2.xyzw, v0.xyzw", "dp4 o0.z, c3.xyzw, v0.xyzw", "dp4 o0.w, c4.xyzw, v0.xyzw", "mov oD0.xyzw, v1.xyzw", "end", }},
{false, "!!ARBvp1.0\nADDRESS a0;\nPARAM c[] = { program.env[0..7] };\nARL a0.x, vertex.attrib[1].x;\nMOV result.position, c[a0.x - 2];\nADD result.color, c[a0.x + 3], vertex.color;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c9 0xC0000000 0x00000000 0x00000000 0x00000000", "dcl 0x0000000A v0.xyzw", "dcl 0x00010002 v1.xyzw", "mov r0.x, v1.xxxx", "arl a0.x, r0.xxxx", "add r1.x, r0.xyzw, c9.xxxx", "arl a0.x, r1.xxxx", "mov r1.xyzw, c[a0.x+1].xyzw", "arl a0.x, r0.xxxx", "mov o0.xyzw, r1.xyzw", "add oD0.xyzw, c[a0.x+4].xyzw, v0.xyzw", "end", }},
{false, "!!ARBvp1.0\nTEMP t;\nSWZ t, vertex.position, -x, 0, 1, w;\nSUB result.position, t, vertex.normal;\nDP3C t.x, t, t;\nMOV result.color (GT.x), t;\nMAD result.texcoord[1].xy, vertex.position, vertex.normal, vertex.color;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x00000000 0x00000000 0x00000000 0x00000000", "dcl 0x00000000 v0.xyzw", "dcl 0x00000003 v1.xyzw", "dcl 0x0000000A v2.xyzw", "swz r0.xyzw, v0.xxyw swz=0x03050410", "add o0.xyzw, r0.xyzw, -v1.xyzw", "dp3 r0.x, r0.xyzw, r0.xyzw", "sgt p0.x, r0.xxxx, c1.xxxx", "mov p1.x, -p0.xxxx", "mov oD0.xyzw (p0.xxxx), r0.xyzw", "mov r1.xyzw, v1.xyzw", "mov r2.xyzw, v2.xyzw", "mad oT1.xy, v0.xyzw, r1.xyzw, r2.xyzw", "end", }},
{true, "!!ARBfp1.0\nTEMP r;\nTXP r, fragment.texcoord[1], texture[2], 3D;\nTXB r, fragment.color, texture[0], 2D;\nTEX r, fragment.texcoord[1], texture[3], SHADOW2D;\nKIL r;\nCMP result.color, r, fragment.color, program.env[1];\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "dcl 0x80000000 a1.xyz", "dcl 0xA0000000 s2.xyz", "dcl 0x90000000 s0.xy", "dcl 0x90000000 s3.xy", "dcl 0x80000000 a3.xy", "tex_c1 r0.xyzw, a1.xyzw, s2.xyzw", "mov r0.xyzw, v0.xyzw", "tex_c2 r0.xyzw, r0.xyzw, s0.xyzw", "texc r0.xyzw, a1.xyzw, a3.xxxx, s3.xyzw, a1.zzzz", "mov r1.xyzw, r0.xyzw", "kil r1.xyzw", "cmp oC0.xyzw, r0.xyzw, c2.xyzw, v0.xyzw", "end", }},
{true, "!!ARBfp1.0\nMUL result.color, program.env[0], program.env[1];\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "mov r0.xyzw, c2.xyzw", "mul oC0.xyzw, r0.xyzw, c3.xyzw", "end", }},
{true, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "def c4 0x3FB8AA3B 0x00000000 0x00000000 0x00000000", "mov r0.xyzw, v0.xyzw", "mul r1.x, c2.xxxx, vFog0.xxxx", "mul r1.x, r1.xxxx, r1.xxxx", "mul r1.x, r1.xxxx, c4.xxxx", "ex2 r1.x_sat, -r1.xxxx", "lrp r0.xyz, r1.xxxx, r0.xyzw, c3.xyzw", "mov oC0.xyzw, r0.xyzw", "end", }},
{true, "!!ARBfp1.0\nMOV result.color.xyz, fragment.color;\nMOV result.color.w, 1;\nMOV result.depth.z, fragment.color;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "def c2 0x3F800000 0x3F800000 0x3F800000 0x3F800000", "mov r0.xyz, v0.xyzw", "mov r0.w, c2.xyzw", "mov oDepth0.z, v0.zzzz", "mov oC0.xyzw, r0.xyzw", "end", }},
{true, "!!ARBfp1.0\nTEMP r;\nMOVXC r, fragment.color;\nIF NE.x;\nSIN r.x, r.y;\nELSE;\nPOW r, r.x, r.y;\nENDIF;\nMOV result.color, r;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "def c2 0x00000000 0x00000000 0x00000000 0x00000000", "def c3 0xB5D00D01 0xB7B60B61 0x3B2AAAAB 0x39888889", "def c4 0xBCAAAAAB 0xBE000000 0x3F800000 0x3F000000", "mov r0.xyzw, v0.xyzw", "sne p0.x, r0.xxxx, c2.xxxx", "mov p1.x, -p0.xxxx", "if p0.xxxx", "mov r2.xyzw, c3.xyzw", "sin r0.x, r0.yyyy, r2.xyzw, c4.xyzw", "else", "pow r0.xyzw, r0.xxxx, r0.yyyy", "endif", "mov r1.xyzw, r0.xyzw", "mov oC0.xyzw, r1.xyzw", "end", }},
{true, "!!ARBfp1.0\nTEMP a, b;\nTEX a, fragment.texcoord[2], texture[0], 2D;\nTXP b, fragment.texcoord[2], texture[1], 2D;\nMAD result.color, a, {0.5, 1, 0.5, 1}, {0.5, 1, 0.5, 1};\nMUL result.depth, b, {0.5, 1, 0.5, 1};\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "def c1 0x40490FDB 0x3F000000 0x40C90FDB 0x3E22F983", "def c2 0x3F000000 0x3F800000 0x3F000000 0x3F800000", "dcl 0x80000000 a2.xy", "dcl 0x90000000 s0.xy", "dcl 0x90000000 s1.xyz", "tex r0.xyzw, a2.xyzw, s0.xyzw", "tex_c1 r1.xyzw, a2.xyzw, s1.xyzw", "mad oC0.xyzw, r0.xyzw, c2.xyzw, c2.xyzw", "mul oDepth0.xyzw, r1.zzzz, c2.zzzz", "end", }},
{false, "!!ARBvp1.0\nTEMP t;\nMOV t, vertex.position;\nlabel:\nMOV result.position, t;\nEND\n",
 {"def c0 0x00000000 0xBF800000 0x3F800000 0x3F000000", "dcl 0x00000000 v0.xyzw", "mov r0.xyzw, v0.xyzw", "mov o0.xyzw, r0.xyzw", "end", }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = assemble(c.fragment, c.text);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(joined(r.lines()), joined(c.lines));
  }
}

// The tables the program object receives: constant-binding records with
// their row and index ranges, input declarations, the sampler table, the
// texture-coordinate usage mask and the vertex output masks.
TEST(ArbPrograms, ConstantRecordsInputsSamplersAndMasks) {
  // Rows 1 and 2 of the modelview-projection matrix, used twice: one record
  // of two registers with the row range 1..2.
  Result r = assemble(false,
                      "!!ARBvp1.0\nMUL result.position, state.matrix.mvp.row[1], state.matrix.mvp.row[2];\n"
                      "MOV result.color, state.matrix.mvp.row[2];\nEND\n");
  ASSERT_EQ(r.status, 0) << r.message;
  ASSERT_EQ(r.recordCount, 1u);
  EXPECT_EQ(r.record(0), (std::vector<uint32_t>{1, 2, 0x10A130E2, 0, 0, 0, 0x02010002}));
  // A relatively addressed array keeps all its elements, from register 1.
  r = assemble(false,
               "!!ARBvp1.0\nADDRESS a;\nPARAM c[] = { program.env[0..7] };\nARL a.x, vertex.attrib[1].x;\n"
               "MOV result.position, c[a.x + 1];\nMOV result.texcoord[2].xy, vertex.weight;\n"
               "MOV result.texcoord[2].w, vertex.weight;\nEND\n",
               1);
  ASSERT_EQ(r.status, 0) << r.message;
  ASSERT_EQ(r.recordCount, 1u);
  EXPECT_EQ(r.record(0), (std::vector<uint32_t>{1, 8, 0x51, 0x07000002, 0, 0, 0}));
  // Inputs in slot order: the weight (option bit 0: blend indices 1), then attrib[1].
  EXPECT_EQ(r.inputs, (std::vector<uint32_t>{0x00010002, 0x00010002}));
  EXPECT_EQ(r.masks, (std::vector<uint32_t>{0, 0, 0xB, 0, 0, 0, 0, 0}));
  r = assemble(false, "!!ARBvp1.0\nMOV result.position, vertex.weight;\nEND\n");
  EXPECT_EQ(r.inputs, (std::vector<uint32_t>{0x00000001}));

  // Fragment programs number their constants in order of first use and
  // share equal bindings.
  r = assemble(true,
               "!!ARBfp1.0\nPARAM l = state.light[2].diffuse;\nTEMP t;\nMUL t, l, program.local[3];\n"
               "MAD t, t, l, fragment.texcoord[5];\nTEX t, t, texture[9], RECT;\nMOV result.color, t;\nEND\n");
  ASSERT_EQ(r.status, 0) << r.message;
  ASSERT_EQ(r.recordCount, 2u);
  EXPECT_EQ(r.record(0), (std::vector<uint32_t>{2, 1, 0x00004082, 0x00000201, 0, 0, 0}));
  EXPECT_EQ(r.record(1), (std::vector<uint32_t>{3, 1, 0x00000061, 0x00000301, 0, 0, 0}));
  EXPECT_EQ(r.usage, 1u << 5);
  EXPECT_EQ(r.inputs, (std::vector<uint32_t>{0x00050005}));
  EXPECT_EQ(std::vector<uint8_t>(r.samplers.begin() + 36, r.samplers.begin() + 40),
            (std::vector<uint8_t>{5, 9, 9, 0}));
}

// Register assignment and the build rewrites at their edges.
TEST(ArbPrograms, RegisterAssignmentEdges) {
  // A vertex literal equal to the fixed constant shares register 0.
  Result r = assemble(false, "!!ARBvp1.0\nMOV result.position, {0, -1, 1, 0.5};\nEND\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lines()[1], "mov o0.xyzw, c0.xyzw");
  // 33 fragment temporaries declared, 32 of them read: assembles.
  std::string text = "!!ARBfp1.0\n" + arbcases::tempNames(33);
  for (int i = 0; i < 32; ++i) text += "MOV t" + std::to_string(i) + ", fragment.color;\n";
  r = assemble(true, text + "END\n");
  EXPECT_EQ(r.status, 0) << r.message;
  // TXP's instruction token: controls 1 and three tokens after it.
  r = assemble(true, "!!ARBfp1.0\nTEMP t;\nTXP t, fragment.texcoord[0], texture[0], 2D;\nMOV result.color, t;\nEND\n");
  ASSERT_EQ(r.status, 0);
  bool found = false;
  for (uint32_t w : r.tokens) found = found || w == 0x03010042u;
  EXPECT_TRUE(found);
}

// A rewrite needs a free temporary: with all 32 live the program fails
// with error 15 instead of reusing a live register.
TEST(ArbPrograms, ARewriteWithNoFreeTemporaryFailsWithError15) {
  std::string text = "!!ARBfp1.0\n" + arbcases::tempNames(32);
  for (int i = 0; i < 32; ++i) text += "MOV t" + std::to_string(i) + ", fragment.color;\n";
  std::string use = "ADD t0, t0, t1;\n";
  for (int i = 2; i < 32; ++i) use += "ADD t0, t0, t" + std::to_string(i) + ";\n";
  // KIL needs a temporary while every one is still to be read.
  Result r = assemble(true, text + "KIL fragment.color;\n" + use + "MOV result.color, t0;\nEND\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.code, 15);
  EXPECT_EQ(r.message, "\nToo much temporary register declaration!\n");
  // The same with one temporary dead at the KIL assembles, and the KIL's
  // copy goes into that register.
  std::string use31 = use.substr(0, use.rfind("ADD t0, t0, t31;\n"));
  r = assemble(true, text + "KIL fragment.color;\n" + use31 + "MOV result.color, t0;\nEND\n");
  ASSERT_EQ(r.status, 0) << r.message;
  const std::vector<std::string> lines = r.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "kil r31.xyzw"), lines.end());
  // A texture sample into an output and two constant reads need two.
  r = assemble(true, text + "TEX result.color, t0, texture[0], 2D;\n" + use + "MOV result.depth, t0;\nEND\n");
  EXPECT_EQ(r.code, 15);
}

// Two fog options would blend with a fog factor nothing computed: the
// second option fails; state.matrix.program[n] stops at 31 in both languages.
TEST(ArbPrograms, SecondFogOptionAndProgramMatrix32AreErrors) {
  Result r = assemble(true, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nOPTION ARB_fog_exp2;\nEND\n");
  EXPECT_EQ(r.code, 1);  // a repeated option name
  r = assemble(true, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND\n");
  EXPECT_EQ(r.code, 20);
  EXPECT_EQ(r.position, 39);
  for (bool fragment : {false, true}) {
    const std::string head = fragment ? "!!ARBfp1.0\n" : "!!ARBvp1.0\n";
    const std::string out = fragment ? "result.color" : "result.position";
    r = assemble(fragment, head + "PARAM m = state.matrix.program[31].row[3];\nMOV " + out + ", m;\nEND\n");
    EXPECT_EQ(r.status, 0) << r.message;
    r = assemble(fragment, head + "PARAM m = state.matrix.program[32].row[3];\nMOV " + out + ", m;\nEND\n");
    EXPECT_EQ(r.code, 4);
  }
}

// The limits that pass: 320 constant registers, 31 TEMP names, one address
// register, 16 attributes, the known options.
TEST(ArbPrograms, TheLimitsThemselvesAssemble) {
  EXPECT_EQ(assemble(false, arbcases::vertexConstants(320)).status, 0);
  EXPECT_EQ(assemble(false, "!!ARBvp1.0\n" + arbcases::tempNames(31) + "END\n").status, 0);
  EXPECT_EQ(assemble(false, "!!ARBvp1.0\nOPTION NV_vertex_program3;\nADDRESS a;\nEND\n").status, 0);
  std::string text = "!!ARBvp1.0\nTEMP t;\nMOV t, vertex.attrib[0];\n";
  for (int i = 1; i < 16; ++i) text += "ADD t, t, vertex.attrib[" + std::to_string(i) + "];\n";
  EXPECT_EQ(assemble(false, text + "MOV result.position, t;\nEND\n").status, 0);
}

// The grammars at their edges: what each accepts, and the code and
// position of what it refuses (the syntax error at the first token that
// cannot continue the program, an action's check at its symbol).
TEST(ArbPrograms, GrammarEdges) {
  const std::string v = "!!ARBvp1.0\n", f = "!!ARBfp1.0\n";
  const struct {
    bool fragment;
    std::string text;
    int32_t code;      // -1 accepted
    int32_t position;  // of the error
  } cases[] = {
      // A size given must match the list; empty brackets take its length.
      {false, v + "PARAM p[] = { program.env[0..2] };\nMOV result.position, p[2];\nEND\n", -1, -1},
      {false, v + "PARAM p[2] = { program.env[0..2] };\nEND\n", 7, 19},
      // Element 3 of three: error 6 by constant index, accepted relative to a.x.
      {false, v + "PARAM p[3] = { program.env[0..2] };\nADDRESS a;\nARL a.x, vertex.position.x;\n"
                  "MOV result.position, p[a.x + 3];\nEND\n", -1, -1},
      // ARL needs its scalar suffix: without it the ';' cannot follow.
      {false, v + "ADDRESS a;\nARL a.x, vertex.position;\nEND\n", 0, 46},
      {false, v + "PARAM m = state.matrix.mvp.row[1..1];\nEND\n", 0, 43},  // single form: no range
      {false, v + "PARAM m[] = { state.matrix.mvp.row[1..1] };\nMOV result.position, m[0];\nEND\n", -1, -1},
      {false, v + "MOV result.position, vertex.weight[0];\nMOV result.color, vertex.matrixindex[0];\nEND\n", 20, 75},
      {false, v + "MOV result.position, vertex.attrib[16];\nEND\n", 4, 46},
      {false, v + "MOV result.texcoord[8], vertex.position;\nEND\n", 4, 31},
      {false, v + "PARAM c = state.clip[32].plane;\nEND\n", 4, 32},
      {false, v + "PARAM p = program.env[0];\nPARAM p = program.env[1];\nEND\n", 1, 43},
      {false, v + "ALIAS b = a;\nEND\n", 3, 21},
      {false, v + "SWZ result.position, vertex.position, x, y, 2, w;\nEND\n", 10, 55},
      {false, v + "MOV result.position, vertex.position;\nEND\nMOV result.color, vertex.color;\n", 0, 53},
      // A production's checks run when it ends: the index of q[a.x] before
      // the name q, and attrib[16 is a syntax error before it is a range.
      {false, v + "MOV result.position, q[a.x];\nEND\n", 3, 34},
      {false, v + "MOV result.position, vertex.attrib[16;\nEND\n", 0, 48},
      // Fragment programs.
      {true, f + "TEMP t;\nMOV fragment.color, t;\nEND\n", 0, 23},  // an attribute binding is no destination
      // Writing an attribute is error 17 at the destination.
      {true, f + "ATTRIB c = fragment.color;\nMOV c, c;\nEND\n", 17, 42},
      {true, f + "TEMP t;\nTEX t, fragment.texcoord[0], texture[16], 2D;\nEND\n", 4, 56},
      {true, f + "PARAM p = program.env[3..3];\nEND\n", 0, 34},  // single form: no range
      {true, f + "PARAM p[] = { program.env[3..3] };\nMOV result.color, p[0];\nEND\n", -1, -1},
      {true, f + "PARAM p[] = { program.env[3..3] };\nMOV result.color, p[1];\nEND\n", 4, 66},
      {true, f + "OPTION ATI_draw_buffers;\nMOV result.color[7], fragment.color;\nEND\n", -1, -1},
      {true, f + "OPTION ARB_draw_buffers;\nMOV result.color[8], fragment.color;\nEND\n", 4, 53},
      {true, f + "SHORT TEMP t;\nMOVR t, fragment.color;\nMOV_SAT result.color, t;\nEND\n", -1, -1},
      {true, f + "TEMP t;\nMOV t, NE;\nMOV result.color, EQ;\nEND\n", -1, -1},
      {true, f + "ALIAS o = result;\nEND\n", 0, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = assemble(c.fragment, c.text);
    EXPECT_EQ(r.code, c.code) << r.message;
    if (c.code >= 0) {
      EXPECT_EQ(r.position, c.position) << r.message;
    }
  }
  // A label between two instructions changes nothing in the token program.
  EXPECT_EQ(assemble(false, v + "TEMP t;\nMOV t, vertex.position;\nhere:\nMOV result.position, t;\nEND\n").tokens,
            assemble(false, v + "TEMP t;\nMOV t, vertex.position;\nMOV result.position, t;\nEND\n").tokens);
}

// Long programs: thousands of distinct literals fill the literal list
// (error 16 past 1,024, found while registers are assigned); a few hundred
// exceed the fragment constant registers (error 14); thousands of moves
// between temporaries assemble, and so do thousands of fragment instructions
// whose constant reads each need a free temporary.
TEST(ArbPrograms, LongProgramsAssembleOrFailAtTheirLimits) {
  std::string v = "!!ARBvp1.0\nTEMP t;\n", f = "!!ARBfp1.0\nTEMP t;\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "ADD t, t, " + std::to_string(i) + ".5;\n";
    v += line;
    f += line;
  }
  EXPECT_EQ(assemble(false, v + "MOV result.position, t;\nEND\n").code, 16);
  EXPECT_EQ(assemble(true, f + "MOV result.color, t;\nEND\n").code, 16);
  std::string few = "!!ARBfp1.0\nTEMP t;\n";
  for (int i = 0; i < 400; ++i) few += "ADD t, t, " + std::to_string(i) + ".5;\n";
  EXPECT_EQ(assemble(true, few + "MOV result.color, t;\nEND\n").code, 14);
  std::string moves = "!!ARBvp1.0\nTEMP a, b;\nMOV a, vertex.position;\n";
  for (int i = 0; i < 5000; ++i) moves += i % 2 ? "ADD a, b, state.matrix.mvp.row[1];\n" : "MUL b, a, vertex.normal;\n";
  Result r = assemble(false, moves + "MOV result.position, a;\nEND\n");
  EXPECT_EQ(r.status, 0) << r.message;
  // Thousands of fragment instructions that each need a free temporary.
  std::string splits = "!!ARBfp1.0\nTEMP t;\n";
  for (int i = 0; i < 3000; ++i) splits += "MAD t, program.env[0], program.env[1], t;\n";
  r = assemble(true, splits + "MOV result.color, t;\nEND\n");
  EXPECT_EQ(r.status, 0) << r.message;
}

}  // namespace
