// The check and prepare slots on hand-built IL instructions: operand shapes,
// flow nesting (limits and unbalanced programs), constant limits, the
// texture version rules, usage marks, small immediates, store write masks
// and the immediates and modifiers moved into temporaries.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "legalize_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/check_prepare.h"

namespace {

using legaltest::Emit;

// kTemp is 0, the value a zeroed operand has, so an empty {} in the tables below is temporary
// register 0 and not "no operand". The tests lean on this: an omitted second destination reads as
// a legal r0.
constexpr uint32_t kTemp = 0, kInput = 1, kFloatConst = 2, kTexture = 3, kIntConst = 7,
                   kColorOut = 8, kDepthOut = 9, kSampler = 10, kBoolConst = 14, kLabel = 18,
                   kImm = 37, kBankConst = 43, kRasteriser = 48, kFunctionBody = 64, kUav = 77,
                   kShared = 78, kOutput41 = 41;
// The upper half of the version word selects the stage and is what firstRefused copies into
// programType. The low half is the version, so kVs | 0x300 is a 3.0 vertex program and kPs | 0x104
// a 1.4 pixel program.
constexpr uint32_t kPs = 0xFFFF0000, kVs = 0xFFFE0000, kGs = 0xFFFD0000, kHs = 0xFFFC0000;
constexpr uint32_t kVs3 = kVs | 0x300, kPs3 = kPs | 0x300, kVs5 = kVs | 0x500, kPs5 = kPs | 0x500;
constexpr uint32_t kIsub = 0x8d0f0886, kFmov = legaltest::kFmov, kMovImm = legaltest::kMovImm;

struct Op {
  uint32_t type, index;
};
// One instruction as a brace list: first destination, second destination, then the sources in slot
// order. Only the length of srcs tells how many sources exist; the destinations have no such
// marker.
struct Instr {
  Op dst0, dst1;
  std::vector<Op> srcs;
};

// Fills the fixture's record: destinations (type 0 index 0 is a temporary
// too) and present sources with identity selectors.
void build(Emit& e, const Instr& in) {
  // Only the first destination is cleared as a whole. The second has just its type and index
  // replaced, and source slots past the end of srcs are not touched, so a test that reuses an Emit
  // keeps what was there.
  e.il.dst[0] = ScIlDestOperand{};
  e.il.dst[0].type = in.dst0.type;
  e.il.dst[0].index = in.dst0.index;
  // Mask 15 writes all four components. Tests that depend on a narrower mask must set it after
  // build, or this line overwrites it.
  e.il.dst[0].writeMask = 15;
  e.il.dst[1].type = in.dst1.type;
  e.il.dst[1].index = in.dst1.index;
  // A plain assignment drops the presence bits of an earlier build, so it has to come before the
  // loop that makes the sources present.
  e.il.presence = kScPresenceDest;
  for (uint32_t i = 0; i < in.srcs.size(); ++i) e.source(i, in.srcs[i].type, in.srcs[i].index);
}

using Check = int (*)(ScHost*, ScIlInstruction*);
using Prepare = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

// One row of a check table. The instruction is built on a fresh compile of the given version, and
// accepted is compared as true or false, so a check may return any nonzero value for yes.
struct CheckCase {
  const char* what;
  Check check;
  uint32_t version;
  Instr in;
  int accepted;
};

void runChecks(std::initializer_list<CheckCase> cases) {
  for (const CheckCase& c : cases) {
    // A new Emit for each row keeps flags and counters set by one check from reaching the next.
    // Tests about accumulated state therefore build their own Emit.
    Emit e(c.version);
    // The limits differ between stages so that a check reading the wrong one is caught. Pixel c10
    // must fail at 10 float constants but would pass against the vertex limit of 256; vertex b8
    // must fail at 8 booleans but would pass against the pixel limit of 16.
    e.compile.host.pixelFloatConstants = 10;
    e.compile.host.pixelIntConstants = 16;
    e.compile.host.pixelBoolConstants = 16;
    e.compile.host.vertexFloatConstants = 256;
    e.compile.host.vertexIntConstants = 16;
    e.compile.host.vertexBoolConstants = 8;
    e.compile.host.geometryFloatConstants = 4;
    // Three bodies make 0 to 2 the valid function body numbers, which the label rows probe with 2
    // and 3.
    e.state->functionBodyCount = 3;
    build(e, c.in);
    EXPECT_EQ(c.check(&e.compile.host, &e.il) != 0, c.accepted != 0) << c.what;
  }
}

// Each refused row has one illegal operand among legal temporaries, placed in a different
// position, so a failing row points at the operand that was not inspected. Inputs, constants and
// labels are refused as destinations; samplers and output registers are refused as sources.
TEST(CheckSlots, OperandShapes) {
  runChecks({
      {"mov r0, v0", scCheckMov, kVs3, {{kTemp, 0}, {}, {{kInput, 0}}}, 1},
      {"mov v0, r0", scCheckMov, kVs3, {{kInput, 0}, {}, {{kTemp, 0}}}, 0},
      {"mov c0, r0", scCheckMov, kVs3, {{kFloatConst, 0}, {}, {{kTemp, 0}}}, 0},
      {"mov l0, r0", scCheckMov, kVs3, {{kLabel, 0}, {}, {{kTemp, 0}}}, 0},
      {"mov oC0, oDepth", scCheckMov, kPs3, {{kColorOut, 0}, {}, {{kDepthOut, 0}}}, 0},
      {"mov o41, r0: SM4 types above 18 are writable", scCheckMov, kVs5,
       {{kOutput41, 0}, {}, {{kTemp, 0}}}, 1},
      {"add r0, r1, s0", scCheckAdd, kPs3, {{kTemp, 0}, {}, {{kTemp, 1}, {kSampler, 0}}}, 0},
      {"sub r0, r1, oC0", scCheckSub, kPs3, {{kTemp, 0}, {}, {{kTemp, 1}, {kColorOut, 0}}}, 0},
      {"add r0, r1, r2", scCheckSub, kPs3, {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}}}, 1},
      {"mad third source a sampler", scCheckMad, kPs3,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kSampler, 0}}}, 0},
      {"bfi fourth source a sampler", scCheckBfi, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kTemp, 3}, {kSampler, 0}}}, 0},
      {"bfi of four temporaries", scCheckBfi, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kTemp, 3}, {kTemp, 4}}}, 1},
      {"udiv second destination an input", scCheckUdiv, kPs5,
       {{kTemp, 0}, {kInput, 0}, {{kTemp, 1}, {kTemp, 2}}}, 0},
      {"sincos second destination a constant", scCheckSincosSm4, kPs5,
       {{kTemp, 0}, {kFloatConst, 0}, {{kTemp, 1}}}, 0},
      {"m4x4 with one destination", scCheckM4x4, kVs3, {{kTemp, 0}, {}, {{kTemp, 1}, {kFloatConst, 0}}}, 1},
  });
  // A zeroed instruction is made of r0 operands throughout, which is legal, so each refusal below
  // comes from the single field changed before it.
  ScIlInstruction il{};
  il.dst[1].type = kIntConst;
  EXPECT_TRUE(scCheck2Dst3Src(&il) == 0);
  // The second destination goes back to a temporary first; otherwise the next refusal could still
  // be caused by it and would say nothing about the third source.
  il.dst[1].type = kTemp;
  il.slot[2].type = kDepthOut;
  EXPECT_TRUE(scCheck2Dst3Src(&il) == 0);
  EXPECT_EQ(scReturnOne(), 1);
}

// Label bounds are inclusive and depend on the stage: 255 is the last one accepted for a vertex
// program, 0x1100 (4352) for a hull program. Function body numbers are instead compared with the
// count, so 3 of 3 is refused. The label is the first source of callnz but the second of callc.
TEST(CheckSlots, LabelsCallsAndFunctionBodies) {
  runChecks({
      {"call l255", scCheckCall, kVs3, {{}, {}, {{kLabel, 255}}}, 1},
      {"call l256", scCheckCall, kVs3, {{}, {}, {{kLabel, 256}}}, 0},
      {"call r0", scCheckCall, kVs3, {{}, {}, {{kTemp, 0}}}, 0},
      {"hull call l4352", scCheckCall, kHs | 0x500, {{}, {}, {{kLabel, 0x1100}}}, 1},
      {"hull call l4353", scCheckCall, kHs | 0x500, {{}, {}, {{kLabel, 0x1101}}}, 0},
      {"callnz l256", scCheckCallnz, kVs3, {{}, {}, {{kLabel, 256}, {kBoolConst, 0}}}, 0},
      {"callnz l255", scCheckCallnz, kVs3, {{}, {}, {{kLabel, 255}, {kBoolConst, 0}}}, 1},
      {"callc label second", scCheckCallc, kVs5, {{}, {}, {{kTemp, 0}, {kLabel, 7}}}, 1},
      {"callc label first", scCheckCallc, kVs5, {{}, {}, {{kLabel, 7}, {kTemp, 0}}}, 0},
      {"hull label l4352", scCheckLabel, kHs | 0x500, {{}, {}, {{kLabel, 0x1100}}}, 1},
      {"label l256", scCheckLabel, kVs5, {{}, {}, {{kLabel, 256}}}, 0},
      {"function body 2 of 3", scCheckLabel, kVs5, {{}, {}, {{kFunctionBody, 2}}}, 1},
      {"function body 3 of 3", scCheckLabel, kVs5, {{}, {}, {{kFunctionBody, 3}}}, 0},
  });
}

// Limits are counts, so the highest legal number is one less: with 10 pixel floats c9 passes and
// c10 fails. The stage also decides whether a limit applies, as hull def and geometry defi accept
// number 900. The sincos rows cover the form with two constants at 2.0 and the one-source form at
// 3.0, which needs a temporary destination different from its source.
TEST(CheckSlots, ConstantDefinitionsAgainstHostLimits) {
  // Host counts: pixel 10 float, 16 int, 16 bool; vertex 256, 16, 8; geometry 4.
  runChecks({
      {"ps def c9", scCheckDef, kPs3, {{kFloatConst, 9}, {}, {}}, 1},
      {"ps def c10", scCheckDef, kPs3, {{kFloatConst, 10}, {}, {}}, 0},
      {"ps def i0", scCheckDef, kPs3, {{kIntConst, 0}, {}, {}}, 0},
      {"vs def c255", scCheckDef, kVs3, {{kFloatConst, 255}, {}, {}}, 1},
      {"vs def c256", scCheckDef, kVs3, {{kFloatConst, 256}, {}, {}}, 0},
      {"gs def c4", scCheckDef, kGs | 0x400, {{kFloatConst, 4}, {}, {}}, 0},
      {"hull def passes", scCheckDef, kHs | 0x500, {{kIntConst, 900}, {}, {}}, 1},
      {"ps defi i15", scCheckDefi, kPs3, {{kIntConst, 15}, {}, {}}, 1},
      {"ps defi i16", scCheckDefi, kPs3, {{kIntConst, 16}, {}, {}}, 0},
      {"gs defi passes", scCheckDefi, kGs | 0x400, {{kIntConst, 900}, {}, {}}, 1},
      {"vs defb b7", scCheckDefb, kVs3, {{kBoolConst, 7}, {}, {}}, 1},
      {"vs defb b8", scCheckDefb, kVs3, {{kBoolConst, 8}, {}, {}}, 0},
      {"sincos r0, r1, c0, c1", scCheckSincos, kVs | 0x200,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kFloatConst, 0}, {kFloatConst, 1}}}, 1},
      {"sincos r0, r1 (3.0)", scCheckSincos, kVs3, {{kTemp, 0}, {}, {{kTemp, 1}}}, 1},
      {"sincos r0, r0", scCheckSincos, kVs3, {{kTemp, 0}, {}, {{kTemp, 0}}}, 0},
      {"sincos o0, r1", scCheckSincos, kVs3, {{kOutput41, 0}, {}, {{kTemp, 1}}}, 0},
      {"sincos r0, r1, r2, c1", scCheckSincos, kVs | 0x200,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kFloatConst, 1}}}, 0},
  });
}

TEST(CheckSlots, TextureVersionRules) {
  // The low byte is the minor version, which matters here because the rules change within 1.x.
  // texm3x3 starts at 1.2, texm3x2depth at 1.3, and texdepth passes at 1.4 but not at 2.0. The
  // destination of tex also moves from a texture register at 1.3 to a temporary at 1.4.
  const uint32_t ps11 = kPs | 0x101, ps12 = kPs | 0x102, ps13 = kPs | 0x103, ps14 = kPs | 0x104,
                 ps20 = kPs | 0x200;
  runChecks({
      {"ps1.3 tex t0", scCheckTex, ps13, {{kTexture, 0}, {}, {}}, 1},
      {"ps1.3 tex r0", scCheckTex, ps13, {{kTemp, 0}, {}, {}}, 0},
      {"ps1.4 texld r0, t0", scCheckTex, ps14, {{kTemp, 0}, {}, {{kTexture, 0}}}, 1},
      {"ps1.4 texld t0, t0", scCheckTex, ps14, {{kTexture, 0}, {}, {{kTexture, 0}}}, 0},
      {"ps2.0 texld r0, t0, s0", scCheckTex, ps20, {{kTemp, 0}, {}, {{kTexture, 0}, {kSampler, 0}}}, 1},
      {"ps2.0 texld r0, v0, s0", scCheckTex, ps20, {{kTemp, 0}, {}, {{kInput, 0}, {kSampler, 0}}}, 0},
      {"ps3.0 texld r0, v0, s0", scCheckTex, kPs3, {{kTemp, 0}, {}, {{kInput, 0}, {kSampler, 0}}}, 1},
      {"ps3.0 texld r0, v0, r1", scCheckTex, kPs3, {{kTemp, 0}, {}, {{kInput, 0}, {kTemp, 1}}}, 0},
      {"texbem t1, t0", scCheckTexbem, ps11, {{kTexture, 1}, {}, {{kTexture, 0}}}, 1},
      {"texbem t1, t1", scCheckTexbem, ps11, {{kTexture, 1}, {}, {{kTexture, 1}}}, 0},
      {"ps1.4 texbem", scCheckTexbem, ps14, {{kTexture, 1}, {}, {{kTexture, 0}}}, 0},
      {"ps1.1 texm3x3", scCheckTexm3x3, ps11, {{kTexture, 3}, {}, {{kTexture, 0}}}, 0},
      {"ps1.2 texm3x3", scCheckTexm3x3, ps12, {{kTexture, 3}, {}, {{kTexture, 0}}}, 1},
      {"ps1.2 texm3x2depth", scCheckTexm3x2depth, ps12, {{kTexture, 2}, {}, {{kTexture, 1}}}, 0},
      {"ps1.3 texm3x2depth", scCheckTexm3x2depth, ps13, {{kTexture, 2}, {}, {{kTexture, 1}}}, 1},
      {"texm3x3spec t3, t0, c0", scCheckTexm3x3spec, ps11,
       {{kTexture, 3}, {}, {{kTexture, 0}, {kFloatConst, 0}}}, 1},
      {"texm3x3spec t3, t0, t1", scCheckTexm3x3spec, ps11,
       {{kTexture, 3}, {}, {{kTexture, 0}, {kTexture, 1}}}, 0},
      {"ps1.4 texdepth r5", scCheckTexdepth, ps14, {{kTemp, 5}, {}, {}}, 1},
      {"ps2.0 texdepth r5", scCheckTexdepth, ps20, {{kTemp, 5}, {}, {}}, 0},
      {"texldl r0, r1, s0", scCheckTexldl, kVs3, {{kTemp, 0}, {}, {{kTemp, 1}, {kSampler, 0}}}, 1},
      {"texldl r0, s0, s0", scCheckTexldl, kVs3, {{kTemp, 0}, {}, {{kSampler, 0}, {kSampler, 0}}}, 0},
      {"texldd r0, r1, s0, r2, v3", scCheckTexldd, kPs3,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kSampler, 0}, {kTemp, 2}, {kInput, 3}}}, 1},
      {"texldd gradient a sampler", scCheckTexldd, kPs3,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kSampler, 0}, {kTemp, 2}, {kSampler, 3}}}, 0},
      {"ps1.3 texkill r0", scCheckTexkill, ps13, {{kTemp, 0}, {}, {}}, 0},
      {"ps2.0 texkill r0", scCheckTexkill, ps20, {{kTemp, 0}, {}, {}}, 1},
  });
  // scCheckTexkill also records in the compile state that the program kills pixels. runChecks
  // discards its state after each row, so this effect needs an Emit of its own, read before and
  // after the call.
  Emit e(kPs | 0x103);
  build(e, {{kTexture, 0}, {}, {}});
  EXPECT_EQ(e.state->killUsed, 0);
  EXPECT_TRUE(scCheckTexkill(&e.compile.host, &e.il));
  EXPECT_EQ(e.state->killUsed, 1);
}

// The position of the resource differs by opcode: second source for ld_raw, third for
// ld_structured, and the destination for the stores. The kind differs as well: g0 is fine for
// ld_raw and st_structured but not for bufinfo, and resinfo takes a u0 that ld refuses. The
// exchanged rows keep legal operand kinds and only change their order.
TEST(CheckSlots, ResourceOperands) {
  runChecks({
      {"ld r0, r1, t0", scCheckLd, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kTexture, 0}}}, 1},
      {"ld r0, r1, u0", scCheckLd, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kUav, 0}}}, 0},
      {"ld_uav_typed from u0", scCheckLdUavTyped, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kUav, 0}}}, 1},
      {"st_uav_typed into r0", scCheckStUavTyped, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}}}, 0},
      {"ld_raw from g0", scCheckLdRaw, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kShared, 0}}}, 1},
      {"ld_raw from r2", scCheckLdRaw, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}}}, 0},
      {"ld_struct from u0", scCheckLdStruct, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kUav, 0}}}, 1},
      {"st_structured into g0", scCheckStStruct, kPs5, {{kShared, 0}, {}, {{kTemp, 1}}}, 1},
      {"st_raw into t0", scCheckStRaw, kPs5, {{kTexture, 0}, {}, {{kTemp, 1}}}, 0},
      {"resinfo of u0", scCheckResinfo, kPs5, {{kTemp, 0}, {}, {{kTemp, 1}, {kUav, 0}}}, 1},
      {"bufinfo of g0", scCheckBufinfo, kPs5, {{kTemp, 0}, {}, {{kShared, 0}}}, 0},
      {"samplepos rasteriser", scCheckSamplepos, kPs5, {{kTemp, 0}, {}, {{kRasteriser, 0}}}, 1},
      {"sampleinfo of u0", scCheckSampleinfo, kPs5, {{kTemp, 0}, {}, {{kUav, 0}}}, 0},
      {"sample r0, r1, t0, s0", scCheckSample, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTexture, 0}, {kSampler, 0}}}, 1},
      {"sample_c_lz sampler and resource exchanged", scCheckSampleCLz, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kSampler, 0}, {kTexture, 0}}}, 0},
      {"gather4_po r0, r1, r2, t0, s0", scCheckGather4Po, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kTexture, 0}, {kSampler, 0}}}, 1},
      {"gather4_po_c resource second", scCheckGather4PoC, kPs5,
       {{kTemp, 0}, {}, {{kTemp, 1}, {kTexture, 0}, {kTemp, 2}, {kSampler, 0}}}, 0},
  });
}

// ---- flow nesting ----

struct Flow {
  // A flow instruction reduced to its check and the two sources it may look at. An empty source is
  // r0, which matters for checks that insist on a constant register.
  Check check;
  Op src0, src1;
};
// The SM3 loop carries its integer constant in the second source while rep has it in the first.
// The if forms share one else and one endif, but loop, SM3 loop and rep each have their own
// closer.
const Flow kIf3{scCheckIf, {kBoolConst, 0}, {}}, kIfXx{scCheckIfSm3, {kTemp, 0}, {kTemp, 1}},
    kIf4{scCheckIfSm4, {kTemp, 0}, {}}, kElse{scCheckElse, {}, {}}, kEndif{scCheckEndif, {}, {}},
    kLoop3{scCheckLoop, {}, {kIntConst, 0}}, kLoop4{scCheckLoopSm4, {}, {}},
    kRep{scCheckRep, {kIntConst, 0}, {}}, kEndrep{scCheckEndrep, {}, {}},
    kEndloop4{scCheckEndloop, {}, {}}, kEndloop3{scCheckEndloopSm3, {}, {}},
    kSwitch{scCheckSwitch, {kTemp, 0}, {}}, kCase{scCheckCase, {kImm, 0}, {}},
    kDefault{scCheckDefaultSm4, {}, {}}, kEndswitch{scCheckEndswitch, {}, {}},
    kBreak{scCheckBreak, {}, {}}, kBreakc{scCheckBreakSm3, {kTemp, 0}, {}},
    kBreakp{scCheckBreakp, {}, {}}, kContinue{scCheckContinue, {}, {}},
    kContinuec{scCheckContinuec, {kTemp, 0}, {}};

// Runs the checks in order on one compile; the index of the first refused
// one, or -1.
int firstRefused(Emit& e, const std::vector<Flow>& program) {
  // Nesting lives in the compile state and is not reset here, so a second call on the same Emit
  // continues the program where the first stopped. Checking ends at the first refusal, and
  // instructions after it have no effect.
  for (size_t i = 0; i < program.size(); ++i) {
    // Clearing the record removes the operands of the previous instruction, but also its state
    // pointer and program type, which is why both are filled in again before the check runs.
    e.il = ScIlInstruction{};
    e.il.state = e.state;
    e.il.programType = e.state->versionWord >> 16;
    e.source(0, program[i].src0.type, program[i].src0.index);
    e.source(1, program[i].src1.type, program[i].src1.index);
    if (!program[i].check(&e.compile.host, &e.il)) return int(i);
  }
  return -1;
}

// Opens each construct up to the limit, then shows that the limit is exact and that closing one
// gives the place back.
TEST(CheckSlots, NestingLimitOf64PerKind) {
  struct Case {
    const char* what;
    Flow open, close;
  } cases[] = {{"if (bool)", kIf3, kEndif}, {"if_xx", kIfXx, kEndif}, {"if", kIf4, kEndif},
               {"loop (SM3)", kLoop3, kEndloop3}, {"loop", kLoop4, kEndloop4},
               {"rep", kRep, kEndrep}, {"switch", kSwitch, kEndswitch}};
  for (const Case& c : cases) {
    Emit e(kPs5);
    std::vector<Flow> p(64, c.open);
    EXPECT_EQ(firstRefused(e, p), -1) << c.what;
    // This call continues the nest of 64 left by the line above, so index 0 here is the 65th
    // opener.
    EXPECT_EQ(firstRefused(e, {c.open}), 0) << c.what << ": the 65th";
    // Closing one lets one more open.
    EXPECT_EQ(firstRefused(e, {c.close, c.open}), -1) << c.what;
  }
  // The limit is per kind: loop and rep share one, if and switch have their own.
  Emit e(kVs3);
  // In total 192 constructs are open at once: 64 ifs, 64 switches, and 32 loops with 32 reps. They
  // are accepted because only the last two groups add up against the same limit of 64.
  std::vector<Flow> p(64, kIf4);
  p.insert(p.end(), 64, kSwitch);
  p.insert(p.end(), 32, kLoop3);
  p.insert(p.end(), 32, kRep);
  EXPECT_EQ(firstRefused(e, p), -1);
  // 32 loops and 32 reps already make 64, so the SM4 loop is refused too: it draws on the same
  // count as the two older forms.
  EXPECT_EQ(firstRefused(e, {kLoop4}), 0);
  // A refused opener is not counted as open.
  EXPECT_EQ(firstRefused(e, {kEndrep, kLoop3}), -1);
  // The pair above closed the innermost rep and opened a loop, going from 64 to 63 and back to 64,
  // so there is again no room.
  EXPECT_EQ(firstRefused(e, {kRep}), 0);
  Emit f(kVs3);
  // Index 0 means the if itself is refused for its temporary operand, and the endif after it does
  // not run. The rep and loop lines below test their integer constant in the same way.
  EXPECT_EQ(firstRefused(f, {{scCheckIf, {kTemp, 0}, {}}, kEndif}), 0);  // if needs a boolean
  EXPECT_EQ(firstRefused(f, {{scCheckRep, {kTemp, 0}, {}}, kEndrep}), 0);
  EXPECT_EQ(firstRefused(f, {{scCheckLoop, {}, {kFloatConst, 0}}}), 0);
  EXPECT_EQ(firstRefused(f, {kEndif}), 0);
}

// Closers, else and case look at the innermost construct only, so an if inside a switch hides the
// switch from case. Breaks and continues search outward: a break passes through an if to reach its
// loop, and a continue passes through a switch, which is no target for it. Each if accepts one
// else, tracked per level, so nested ifs may have one each.
TEST(CheckSlots, UnbalancedFlowIsRefused) {
  struct Case {
    const char* what;
    std::vector<Flow> program;
    int refused;  // index of the refused check, -1 none
  } cases[] = {
      {"endif alone", {kEndif}, 0},
      {"case alone", {kCase}, 0},
      {"default alone", {kDefault}, 0},
      {"endswitch alone", {kEndswitch}, 0},
      {"break alone", {kBreak}, 0},
      {"breakc alone", {kBreakc}, 0},
      {"breakp alone", {kBreakp}, 0},
      {"continue alone", {kContinue}, 0},
      {"continuec alone", {kContinuec}, 0},
      {"break inside an if only", {kIf4, kBreak}, 1},
      {"continuec inside a switch only", {kSwitch, kCase, kContinuec}, 2},
      {"second else", {kIf4, kElse, kElse}, 2},
      {"else after the if closed", {kIf4, kEndif, kElse}, 2},
      {"else directly inside a loop", {kIf4, kLoop4, kElse}, 2},
      {"endif with a loop innermost", {kIf4, kLoop4, kEndif}, 2},
      {"endrep closing a loop", {kLoop3, kEndrep}, 1},
      {"endloop closing a rep", {kRep, kEndloop3}, 1},
      {"endswitch closing an if", {kSwitch, kIf4, kEndswitch}, 2},
      {"case inside an if of a switch", {kSwitch, kIf4, kCase}, 2},
      {"break after the loop closed", {kLoop4, kEndloop4, kBreak}, 2},
      {"one endif too many", {kIf4, kIf4, kEndif, kEndif, kEndif}, 4},
      {"balanced if/else", {kIf4, kElse, kEndif, kIf3, kElse, kEndif}, -1},
      {"nested ifs each with an else", {kIf4, kIf4, kElse, kEndif, kElse, kEndif}, -1},
      {"break in an if in a loop", {kLoop4, kIf4, kBreakc, kBreak, kEndif, kEndloop4}, -1},
      {"continue in a switch in a loop",
       {kLoop4, kSwitch, kCase, kContinue, kBreak, kDefault, kBreak, kEndswitch, kEndloop4}, -1},
      {"breakp in a rep", {kRep, kBreakp, kContinuec, kEndrep}, -1},
  };
  for (const Case& c : cases) {
    Emit e(kPs5);
    // Comparing the index, and not just whether something failed, makes sure that the openers
    // before the faulty instruction were accepted.
    EXPECT_EQ(firstRefused(e, c.program), c.refused) << c.what;
  }
  // Without a program body nothing can be tracked: the openers refuse.
  Emit e(kPs5);
  e.state->program = nullptr;
  EXPECT_EQ(firstRefused(e, {kIf4}), 0);
}

// ---- prepares ----

TEST(PrepareSlots, UsageMarksOfTheThirdSource) {
  // The lrp row shows that old marks are replaced, not merged: 0xB becomes 4, where an OR would
  // give 0xF. The default row starts at 5 and must keep it, and sincos without a third source must
  // leave the slot alone.
  struct Case {
    const char* what;
    Prepare prepare;
    uint32_t before, present2, after;
  } cases[] = {
      {"dp2add", scPrepareDp2add, 1, 1, 0xF},   {"lrp", scPrepareLrp, 0xB, 1, 4},
      {"sgn", scPrepareSgn, 1, 1, 3},           {"sincos with source 2", scPrepareSincos, 0, 1, 2},
      {"sincos without", scPrepareSincos, 0, 0, 0}, {"texldd", scPrepareTexldd, 0, 1, 2},
      {"default", scPrepareDefault, 5, 1, 5},
  };
  for (const Case& c : cases) {
    Emit e(kPs3);
    build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}}});
    if (c.present2) e.source(2, kTemp, 3);
    e.il.slot[2].usageMarks = c.before;
    EXPECT_EQ(c.prepare(&e.compile.host, &e.il, &e.cursor), 1) << c.what;
    EXPECT_EQ(e.il.slot[2].usageMarks, c.after) << c.what;
    // These prepares only annotate the operand; no instruction may be emitted.
    EXPECT_TRUE(e.nodes().empty()) << c.what;
  }
}

// The second argument selects the signed reading. Signed values run from -32768 to 32767, unsigned
// ones up to 0xFFFF. The same word can therefore fit one way only: 0xFFFFFFFD is -3 and small when
// signed, but far too large when unsigned.
TEST(PrepareSlots, FitsImmediate16) {
  EXPECT_TRUE(scFitsImmediate16(32767, 1));
  EXPECT_FALSE(scFitsImmediate16(32768, 1));
  EXPECT_TRUE(scFitsImmediate16(uint32_t(-32768), 1));
  EXPECT_FALSE(scFitsImmediate16(uint32_t(-32769), 1));
  EXPECT_TRUE(scFitsImmediate16(0xFFFF, 0));
  EXPECT_FALSE(scFitsImmediate16(0x10000, 0));
  EXPECT_FALSE(scFitsImmediate16(0xFFFFFFFD, 0));
}

// An immediate operand in which component c reads word c. Other fields, usage marks and modifier
// included, stay zero, so a mark seen afterwards was set by the prepare.
ScIlOperand literal(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  ScIlOperand o{};
  o.type = kImm;
  o.imm[0] = x, o.imm[1] = y, o.imm[2] = z, o.imm[3] = w;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = c;
  return o;
}
// The type is left at zero, which is kTemp.
ScIlOperand temp(uint32_t index) {
  ScIlOperand o{};
  o.index = index;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = c;
  return o;
}

// An immediate stays inline when the components selected by the write mask hold one value that
// fits 16 bits in the signedness of the opcode. So l(5,5,6,0) fails under mask xyz, and 40000
// fails for imax but passes for umax. An immediate in source 0 is exchanged into source 1 for imin
// and umax, but not for ishl, whose operands cannot trade places. Shift counts are reduced to
// their low five bits first: 33 becomes 1, -3 becomes 29 and 40 becomes 8.
TEST(PrepareSlots, SmallImmediatesStayInline) {
  const uint32_t m3 = uint32_t(-3);
  struct Case {
    const char* what;
    Prepare prepare;
    uint32_t mask;
    ScIlOperand s0, s1;
    // True when the immediate started as source 0 and must end as source 1.
    bool swapped;
    uint32_t marks1;     // usage marks of source 1 afterwards
    uint32_t value1;     // source 1's first word afterwards (when immediate)
    bool untouched;      // the immediate source keeps its words and selectors
  } cases[] = {
      {"iadd r0.xy, r1, l(5,5,0,0)", scPrepareIadd, 3, temp(1), literal(5, 5, 0, 0), false, 1, 5, false},
      {"iadd r0.xy, l(5,6,0,0), r1", scPrepareIadd, 3, literal(5, 6, 0, 0), temp(1), false, 0, 0, true},
      {"iadd r0.xyz, r1, l(5,5,6,0)", scPrepareIadd, 7, temp(1), literal(5, 5, 6, 0), false, 0, 0, true},
      {"imin r0.x, l(-3), r1", scPrepareImin, 1, literal(m3, 0, 0, 0), temp(1), true, 1, m3, false},
      {"imax r0.x, l(40000), r1", scPrepareImax, 1, literal(40000, 0, 0, 0), temp(1), false, 0, 0, true},
      {"umin r0.x, l(-3), r1", scPrepareUmin, 1, literal(m3, 0, 0, 0), temp(1), false, 0, 0, true},
      {"umax r0.x, l(40000), r1", scPrepareUmax, 1, literal(40000, 0, 0, 0), temp(1), true, 1,
       40000, false},
      {"ishl r0.x, l(4), r1", scPrepareIshl, 1, literal(4, 4, 4, 4), temp(1), false, 0, 0, false},
      {"ishl r0.x, r1, l(33)", scPrepareIshl, 1, temp(1), literal(33, 33, 33, 33), false, 1, 1, false},
      {"ushr r0.x, r1, l(-3)", scPrepareUshr, 1, temp(1), literal(m3, 0, 0, 0), false, 1, 29, false},
      {"ishr r0.y, r1, l(0,40,0,0)", scPrepareIshr, 2, temp(1), literal(0, 40, 0, 0), false, 1, 8, false},
  };
  for (const Case& c : cases) {
    Emit e(kPs5);
    build(e, {{kTemp, 0}, {}, {}});
    // Only written components count. With mask 2, ishr looks at y alone and finds 40, although x
    // holds 0.
    e.il.dst[0].writeMask = c.mask;
    // The slots are assigned directly below, not through the fixture's source call, so their
    // presence bits must be set by hand.
    e.il.presence |= scPresenceSource(0) | scPresenceSource(1);
    e.il.slot[0] = c.s0;
    e.il.slot[1] = c.s1;
    EXPECT_EQ(c.prepare(&e.compile.host, &e.il, &e.cursor), 1) << c.what;
    // Refers to the literal in the case table, which the prepare cannot change, so it serves as
    // the expected value in the untouched comparison.
    const ScIlOperand& imm = c.s0.type == kImm ? c.s0 : c.s1;
    const uint32_t immAt = e.il.slot[0].type == kImm ? 0 : 1;
    EXPECT_EQ(immAt == 1 && c.s0.type == kImm, c.swapped) << c.what;
    EXPECT_EQ(e.il.slot[1].usageMarks, c.marks1) << c.what;
    EXPECT_EQ(e.il.slot[0].usageMarks, 0u) << c.what;
    // An inlined value is gathered into word 0 with the selectors turned to 0. For ishr r0.y the
    // 40 sits in word 1 beforehand, and the reduced 8 must appear in word 0.
    if (c.marks1) {
      EXPECT_EQ(e.il.slot[1].imm[0], c.value1) << c.what;
      for (uint32_t sel : e.il.slot[1].swizzle) EXPECT_EQ(sel, 0u) << c.what;
    }
    if (c.untouched) {
      // A source that does not qualify keeps its words and selectors.
      const ScIlOperand& now = e.il.slot[c.s0.type == kImm ? 0 : 1];
      for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(now.imm[k], imm.imm[k]) << c.what;
        EXPECT_EQ(now.swizzle[k], imm.swizzle[k]) << c.what;
      }
    }
    EXPECT_TRUE(e.nodes().empty()) << c.what;
  }
}

// Exchanging two sources must also exchange the operands that hold their index registers;
// otherwise r2 would be addressed through the slot belonging to the literal.
TEST(PrepareSlots, SwappedSourcesKeepTheirAddressOperands) {
  Emit e(kPs5);
  build(e, {{kTemp, 0}, {}, {}});
  // With only x written, the zeros in the other words of the literal do not matter and 7 qualifies
  // for inlining.
  e.il.dst[0].writeMask = 1;
  e.il.presence |= scPresenceSource(0) | scPresenceSource(1);
  e.il.slot[0] = literal(7, 0, 0, 0);
  e.il.slot[1] = temp(2);
  e.il.slot[1].flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  e.il.slot[scIlIndexAddressSlot(1)] = temp(9);
  scInlineSmallImmediates(&e.il, 1, 1);
  EXPECT_EQ(e.il.slot[0].index, 2u);
  EXPECT_EQ(e.il.slot[scIlIndexAddressSlot(0)].index, 9u);
  EXPECT_EQ(e.il.slot[scIlIndexAddressSlot(1)].type, 0u);
  // The index proves that the slot was cleared. The type check above cannot do so alone, because
  // the r9 that was there also has type 0.
  EXPECT_EQ(e.il.slot[scIlIndexAddressSlot(1)].index, 0u);
  EXPECT_EQ(e.il.slot[1].usageMarks, 1u);
}

// The mask grows to cover the components from x up to the highest one set: z alone (0x4) becomes
// xyz (0x7), and x with w (0x9) becomes 0xF. An empty mask becomes x.
TEST(PrepareSlots, StoreWriteMaskWidening) {
  const uint32_t cases[][2] = {{0x4, 0x7}, {0x1, 0x1}, {0x9, 0xF}, {0x2, 0x3},
                               {0x0, 0x1}, {0x6, 0x7}, {0x8, 0xF}};
  for (const auto& c : cases) {
    for (Prepare p : {scPrepareStUavTyped, scPrepareStRaw}) {
      Emit e(kPs5);
      build(e, {{kUav, 0}, {}, {{kTemp, 1}, {kTemp, 2}}});
      e.il.dst[0].writeMask = c[0];
      EXPECT_EQ(p(&e.compile.host, &e.il, &e.cursor), 1);
      EXPECT_EQ(e.il.dst[0].writeMask, c[1]) << c[0];
    }
  }
}

TEST(PrepareSlots, ImmediatesOfMemoryAccessesMoveToTemporaries) {
  struct Case {
    const char* what;
    Prepare prepare;
    uint32_t opcode;
    // The rightmost binary digit is source 0. For example 0b110 for atomic_cmp_store means that
    // sources 1 and 2 move while source 0 stays immediate.
    uint32_t moved;  // bit per source 0-2 that becomes a temporary
  } cases[] = {
      {"atomic_iadd", scPrepareAtomic, kScIl4AtomicIadd, 0b010},
      {"atomic_cmp_store", scPrepareAtomic, kScIl4AtomicCmpStore, 0b110},
      {"imm_atomic_iadd", scPrepareImmAtomic, kScIl4ImmAtomicIadd, 0b011},
      {"imm_atomic_cmp_exch", scPrepareImmAtomic, kScIl4ImmAtomicCmpExch, 0b111},
      {"ld_uav_typed", scPrepareLdUavTyped, kScIl4LdUavTyped, 0b001},
      {"ld_raw", scPrepareLdRaw, kScIl4LdRaw, 0b011},
      {"ld_structured", scPrepareLdStruct, kScIl4LdStruct, 0b011},
      {"st_structured", scPrepareStStruct, kScIl4StStruct, 0b100},
      {"st_raw", scPrepareStRaw, kScIl4StRaw, 0b011},
  };
  for (const Case& c : cases) {
    Emit e(kPs5);
    build(e, {{kUav, 0}, {}, {}});
    // The opcode has to be set because one prepare serves several: scPrepareAtomic moves one
    // source for atomic_iadd and two for atomic_cmp_store.
    e.il.opcode = c.opcode;
    e.il.presence |= scPresenceSource(0) | scPresenceSource(1) | scPresenceSource(2);
    // Making the three sources immediates shows both sides of the rule: those that have to move
    // and those that have to stay.
    for (uint32_t i = 0; i < 3; ++i) e.il.slot[i] = literal(10 + i, 0, 0, 0);
    EXPECT_EQ(c.prepare(&e.compile.host, &e.il, &e.cursor), 1) << c.what;
    uint32_t moved = 0;
    for (uint32_t i = 0; i < 3; ++i)
      if (e.il.slot[i].type == kTemp) moved |= 1u << i;
    EXPECT_EQ(moved, c.moved) << c.what;
    // A four-component MOVIMM per moved immediate.
    size_t movImms = 0;
    // Counting only this opcode leaves room for other emitted instructions. Two moved sources, as
    // for ld_raw, must give 8.
    for (uint32_t op : e.opcodes()) movImms += op == kMovImm;
    EXPECT_EQ(movImms, 4u * size_t(__builtin_popcount(c.moved))) << c.what;
  }
}

// The mark depends on four things together: the version, the kind of the declared resource, the
// opcode, and the source being an immediate. The unmarked rows each break one of them, such as the
// 3.0 program or the temporary level.
TEST(PrepareSlots, ImmediateLevelAndSampleIndexByResourceKind) {
  struct Case {
    Prepare prepare;
    uint32_t version, kind, slot, type;
    uint32_t marked;
  } cases[] = {
      {scPrepareSampleL, kPs5, 3, 3, kImm, 1},  {scPrepareSampleL, kPs5, 4, 3, kImm, 1},
      {scPrepareSampleL, kPs5, 7, 3, kImm, 1},  {scPrepareSampleL, kPs5, 11, 3, kImm, 1},
      {scPrepareSampleL, kPs5, 5, 3, kImm, 0},  {scPrepareSampleL, kPs5, 3, 3, kTemp, 0},
      {scPrepareSampleL, kPs3, 3, 3, kImm, 0},  {scPrepareLdMs, kPs5, 4, 2, kImm, 1},
      {scPrepareLdMs, kPs5, 3, 2, kImm, 0},     {scPrepareLdMs, kPs5, 4, 2, kTemp, 0},
  };
  for (const Case& c : cases) {
    Emit e(c.version);
    build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kTexture, 5}, {kSampler, 0}, {kTemp, 2}}});
    e.il.slot[c.slot].type = c.type;
    // The kind is found through the register number of source 1. It is 5 in the built instruction,
    // so the table entry must be 5 too.
    e.state->resources[5].kind = uint8_t(c.kind);
    EXPECT_EQ(c.prepare(&e.compile.host, &e.il, &e.cursor), 1);
    EXPECT_EQ(e.il.slot[c.slot].usageMarks, c.marked) << c.kind << " " << c.slot;
  }
  // A resource number outside the table is no declared resource.
  Emit e(kPs5);
  // kScResourceSlots is one past the last entry. The level is an immediate in a 5.0 program, as in
  // the marked rows, so only the number can keep the mark at zero.
  build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kTexture, kScResourceSlots}, {kSampler, 0}, {kImm, 0}}});
  EXPECT_EQ(scPrepareSampleL(&e.compile.host, &e.il, &e.cursor), 1);
  EXPECT_EQ(e.il.slot[3].usageMarks, 0u);
}

TEST(PrepareSlots, NotReadsAnImmediateSecondSource) {
  Emit e(kPs5);
  build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kBankConst, 3}}});
  ScIlOperand& s = e.il.slot[1];
  // Gives the old operand a value in each field that could survive the change to an immediate. A
  // leftover negate, selector or relative flag would alter the zero that must be read.
  s.modifier = kScModNegate;
  s.index0 = 2;
  s.swizzle[1] = 3;
  s.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  EXPECT_EQ(scPrepareNot(&e.compile.host, &e.il, &e.cursor), 1);
  EXPECT_EQ(s.type, kImm);
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.index0, 0u);
  EXPECT_EQ(s.modifier, 0u);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.imm[0], 0u);
  for (uint32_t sel : s.swizzle) EXPECT_EQ(sel, 0u);
}

TEST(PrepareSlots, ModifiersResolvedBeforeTheLowering) {
  // Derivatives: any modifier of source 0 is applied with FMOV first.
  for (Prepare p : {scPrepareDerivX, scPrepareDerivY}) {
    Emit e(kPs5);
    build(e, {{kTemp, 0}, {}, {{kTemp, 1}}});
    e.il.slot[0].modifier = kScModAbs;
    EXPECT_EQ(p(&e.compile.host, &e.il, &e.cursor), 1);
    EXPECT_EQ(e.il.slot[0].modifier, 0u);
    // The operand must name another register than r1, so the absolute value is held apart from the
    // register it was read from.
    EXPECT_NE(e.il.slot[0].index, 1u);
    EXPECT_EQ(e.opcodes(), std::vector<uint32_t>(4, kFmov));  // one per component
  }
  // Integer opcodes: a negated source becomes 0 - source in a temporary,
  // signed for imin, unsigned for umul.
  struct Case {
    Prepare prepare;
    bool isSigned;
  } cases[] = {{scPrepareImin, true}, {scPrepareUmul, false}, {scPrepareIneg, true}};
  for (const Case& c : cases) {
    Emit e(kPs5);
    build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}}});
    e.il.slot[0].modifier = kScModNegate;
    EXPECT_EQ(c.prepare(&e.compile.host, &e.il, &e.cursor), 1);
    EXPECT_EQ(e.il.slot[0].modifier, 0u);
    EXPECT_EQ(e.il.slot[0].type, kTemp);
    // Stops the test here on an empty list, since back() on an empty vector is undefined.
    ASSERT_FALSE(e.nodes().empty());
    // Only the last instruction is examined, so the check allows others in front of the
    // subtraction.
    ScInstruction* last = e.nodes().back();
    EXPECT_EQ(last->opcode, kIsub);
    EXPECT_EQ(last->isSigned(), c.isSigned);
    EXPECT_EQ(e.il.slot[1].index, 2u);  // unmodified sources stay
  }
  // Without a modifier nothing is emitted.
  Emit e(kPs5);
  build(e, {{kTemp, 0}, {}, {{kTemp, 1}, {kTemp, 2}, {kTemp, 3}}});
  EXPECT_EQ(scPrepareImad(&e.compile.host, &e.il, &e.cursor), 1);
  EXPECT_TRUE(e.nodes().empty());
}

// A constant in source 0 trades places with a non-constant source 1, and the source moving to the
// front has its sign flipped: none becomes negate, negate becomes none, abs becomes negated abs.
// There is no exchange when the constant is relatively addressed, when both sources are constants,
// or when the modifier is complement or divide by w.
TEST(PrepareSlots, MoveConstantSourceSecond) {
  struct Case {
    const char* what;
    uint32_t type0, rel0, type1, mod1;
    // The result does not tell whether an exchange took place: several rows return 1 with the
    // order unchanged. Only the divide by w row returns 0.
    int result;
    bool swapped;
    // Compared only in rows that swap; in the others the 0 is a filler.
    uint32_t mod0After;
  } cases[] = {
      {"c0, r1", kFloatConst, 0, kTemp, kScModNone, 1, true, kScModNegate},
      {"cb0, -r1", kBankConst, 0, kTemp, kScModNegate, 1, true, kScModNone},
      {"i0, abs r1", kIntConst, 0, kTemp, kScModAbs, 1, true, kScModAbsNegate},
      {"b0, 1-r1", kBoolConst, 0, kTemp, kScModComplement, 1, false, 0},
      {"c0, r1_dw", kFloatConst, 0, kTemp, kScModDivW, 0, false, 0},
      {"c[a0], r1", kFloatConst, 1, kTemp, kScModNone, 1, false, 0},
      {"c0, c1", kFloatConst, 0, kFloatConst, kScModNone, 1, false, 0},
      {"r0, c1", kTemp, 0, kFloatConst, kScModNone, 1, false, 0},
  };
  for (const Case& c : cases) {
    Emit e(kVs3);
    // Registers 5 and 6 tag the two sources, so finding 6 in slot 0 afterwards proves the exchange
    // even when both have the same type.
    build(e, {{kTemp, 0}, {}, {{c.type0, 5}, {c.type1, 6}}});
    if (c.rel0) e.il.slot[0].flags = kScIlOperandRelative;
    e.il.slot[1].modifier = c.mod1;
    EXPECT_EQ(scMoveConstantSourceSecond(&e.il), c.result) << c.what;
    EXPECT_EQ(e.il.slot[0].index == 6, c.swapped) << c.what;
    if (c.swapped) {
      EXPECT_EQ(e.il.slot[0].modifier, c.mod0After) << c.what;
      EXPECT_EQ(e.il.slot[1].type, c.type0) << c.what;
    }
  }
}

}  // namespace
