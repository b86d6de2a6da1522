// The IL rewrites before translation on hand-built IL programs of one
// phase: NRM expansion and SUB negation, immediate pooling, DIV by SQRT,
// integer loop counters, the dot-product fold with its hints, and the
// liveness and uniformity queries they share.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "il_program_fixture.h"
#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/il_rewrites.h"

namespace ilrewrites {

// The upper half of a version word names the program type (0xFFFE vertex, 0xFFFF pixel) and the
// lower half the shader model, so 0xFFFE0300 is vs_3_0.
constexpr uint32_t kVs30 = 0xFFFE0300, kPs30 = 0xFFFF0300, kPs20 = 0xFFFF0200,
                   kVs40 = 0xFFFE0400, kPs40 = 0xFFFF0400;
// An operand of type kImm carries its value in imm[] and not in a register index. The temporary
// type 0 serves the SM3 and the SM4 programs alike.
constexpr uint32_t kT = 0, kV = 1, kC = 2, kTex = 3, kImm = 37, kIcb = 44;
// IL opcodes.
constexpr uint32_t kAdd3 = 0x02, kSub3 = 0x03, kMul3 = 0x05, kRsq3 = 0x07, kDp3v3 = 0x08,
                   kNrm3 = 0x24, kSincos3 = 0x25, kMov3 = 0x01;
// These codes start at 0x80 while the SM3 codes above stay below it, so one opcode field can hold
// either set without a clash.
constexpr uint32_t kAdd = 0x80, kBreakc = 0x83, kDiv = 0x8e, kDp3 = 0x90, kEndLoop = 0x96,
                   kFtoi = 0x9b, kFtou = 0x9c, kIadd = 0x9e, kIlt = 0xa2, kLoop = 0xb0,
                   kLt = 0xb1, kCustomData = 0xb5, kMov = 0xb6, kMul = 0xb8, kRet = 0xbe,
                   kRsq = 0xc4, kSample = 0xc5, kSqrt = 0xcb, kUlt = 0xcf;

// Gives the bit pattern of a float, 0x3F800000 for 1.0f. The copy through memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
uint32_t f2u(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

using iltest::IlProgram;

// An IL program of one phase whose blocks are built by `blocks()`.
struct Il : IlProgram {
  explicit Il(uint32_t version) : IlProgram(version) {}
  // Pooling leaves its new buffer in pendingHostBuffer, and the same pointer stands in the program
  // and in the declaration record. It is freed once, here, through the host of the compile, which
  // is still alive because the base class is destroyed after this body.
  ~Il() {
    scFree(&compile.host, state->pendingHostBuffer);
    state->pendingHostBuffer = nullptr;
  }
  // Call this once the instructions a pass is to see are appended: the phase split comes first,
  // since the blocks are built inside phase 0.
  void blocks() {
    EXPECT_EQ(scSplitIntoPhases(&compile.host, state, 1), kScOk);
    EXPECT_EQ(scBuildIlPhaseBlocks(state, 0), kScOk);
  }
  // Turns source i into a literal of four raw words. It returns the record so that calls nest:
  // bin() builds both sources and imm() then replaces one of them.
  ScIlInstruction* imm(ScIlInstruction* r, uint32_t i, uint32_t x, uint32_t y, uint32_t z,
                       uint32_t w) {
    ScIlOperand& s = src(r, i, kImm, 0);
    s.imm[0] = x, s.imm[1] = y, s.imm[2] = z, s.imm[3] = w;
    return r;
  }
  ScIlInstruction* imm(ScIlInstruction* r, uint32_t i, uint32_t v) { return imm(r, i, v, v, v, v); }
  // c0 and c1 pick one component for all four selectors, so 0 reads r.xxxx; the default 4 keeps
  // the plain xyzw order.
  ScIlInstruction* bin(uint32_t op, uint32_t d, uint32_t mask, uint32_t t0, uint32_t r0,
                       uint32_t t1, uint32_t r1, uint32_t c0 = 4, uint32_t c1 = 4) {
    ScIlInstruction* r = IlProgram::op(op, kT, d, mask);
    src(r, 0, t0, r0, c0);
    src(r, 1, t1, r1, c1);
    return r;
  }
};

// ---- NRM and SUB ---------------------------------------------------------------------

TEST(IlRewrites, NrmBecomesDotRsqAndMulWithTheInputHint) {
  struct Case {
    const char* what;
    uint32_t version, type, reg;
    // The modifier has to reach both DP3 sources, or the length would be that of another vector
    // than the one the NRM normalizes.
    uint32_t modifier;
    bool hint;
    uint32_t hintReg;
  } cases[] = {
      {"an input of a pixel program", kPs30, kV, 1, kScModNone, true, 1},
      {"a temporary", kPs30, kT, 2, kScModNone, false, 0},
      {"an input of a vertex program", kVs30, kV, 1, kScModNone, false, 0},
      {"a texture register of ps_2_0", kPs20, kTex, 1, kScModNone, true, 7},
      {"a texture register without a coordinate", kPs20, kTex, 2, kScModNone, false, 0},
      // The length is that of the operand as the NRM reads it.
      {"a biased temporary", kPs30, kT, 2, kScModBias, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(c.version);
    // Texture coordinate 1 is delivered in input register 7.
    ScSignatureEntry& e = p.state->inputTable.entries[7][0];
    e.flags = kScSignatureUsed;
    e.usage = 5;
    // The entry is present in each case, but it decides only the ps_2_0 ones: texture register 1
    // matches usage index 1 and is hinted as input register 7, while texture register 2 finds no
    // entry and gets no hint.
    e.usageIndex = 1;
    ScIlInstruction* nrm = p.op(kNrm3, kT, 0, 15);
    p.src(nrm, 0, c.type, c.reg).modifier = c.modifier;
    p.op(kMov3, kT, 3, 15);
    p.src(p.tail, 0, kT, 0);
    p.blocks();
    ASSERT_EQ(scExpandIlNrm(p.state), kScOk);
    ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{kDp3v3, kRsq3, kMul3, kMov3}));
    const ScIlInstruction *dp = p.at(0), *rsq = p.at(1), *mul = p.at(2);
    // The DP3 opens the program, its phase and its block.
    EXPECT_EQ(p.state->firstIl, dp);
    EXPECT_EQ(p.program->phases[0].firstIl, dp);
    EXPECT_EQ(p.program->phases[0].blocks[kScFirstBlock].firstIl, dp);
    // The pass picks the temporary itself, so the test takes its number from the DP3 and follows
    // it through the RSQ and the MUL.
    const uint32_t t = dp->dst[0].index;
    EXPECT_EQ(dp->dst[0].writeMask, 1u);
    EXPECT_EQ(rsq->dst[0].index, t);
    EXPECT_EQ(rsq->dst[0].writeMask, 1u);
    // Both sources are the same operand, which makes the dot product the squared length: (3, 0, 4)
    // gives 25, the RSQ 0.2 and the MUL (0.6, 0, 0.8).
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(dp->slot[i].type, c.type);
      EXPECT_EQ(dp->slot[i].index, c.reg);
      EXPECT_EQ(dp->slot[i].modifier, c.modifier);
    }
    EXPECT_EQ(rsq->slot[0].index, t);
    EXPECT_EQ(mul->slot[0].index, c.reg);
    EXPECT_EQ(mul->slot[1].type, kT);
    EXPECT_EQ(mul->slot[1].index, t);
    // The RSQ writes x alone, so the MUL must read that x in all four components.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mul->slot[1].swizzle[k], 0u);
    EXPECT_EQ(mul->dst[0].writeMask, 15u);
    // The hint belongs on the two records that read the source operand. The RSQ reads only the
    // temporary, so its flag word stays 0.
    for (const ScIlInstruction* r : {dp, mul}) {
      EXPECT_EQ((r->texFlagWord & kScIlHintInputRegister) != 0, c.hint);
      if (c.hint) {
        EXPECT_EQ(r->texCoordRegister(), c.hintReg);
      }
    }
    EXPECT_EQ(rsq->texFlagWord, 0u);
  }
}

TEST(IlRewrites, NrmReportsARecordThatCannotBeHad) {
  Il p(kPs30);
  p.src(p.op(kNrm3, kT, 0, 15), 0, kV, 1);
  p.blocks();
  // Fill the record array's chunk and the scratch heap, then refuse chunks.
  while (scChunkedArrayCount(&p.state->ilArray) % 64) scNewILInstruction(p.state);
  // The order matters. The blocks are built while memory is still to be had, the current chunk is
  // filled so that the next record needs a new one, and the loop below then drains the scratch
  // heap until even 256 bytes are refused.
  qmtest::ScTestCompile::failFrom(1);
  void* q = nullptr;
  while (scScratchAlloc(&p.compile.host, 256, &q) == 0) {
  }
  EXPECT_EQ(scExpandIlNrm(p.state), kScOutOfMemory);
  // The fault plan is set through a static function and not on this compile, so it is lifted
  // before the test ends.
  qmtest::ScTestCompile::failFrom(0);
}

TEST(IlRewrites, SubBecomesAddOfTheNegatedOperand) {
  struct Case {
    // a - b is a + (-b), so only the modifier of source 1 may change. Pairs such as 0 and 1 or 11
    // and 12 map onto each other; for a modifier marked 255 the pass finds no negated form and
    // must leave opcode and modifier as they were.
    uint32_t modifier, becomes;  // 255: stays a SUB
  } cases[] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {4, 5}, {6, 14}, {14, 6}, {7, 8}, {11, 12},
               {12, 11}, {13, 255}, {9, 255}, {10, 255}, {0x7fffffff, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    Il p(kVs30);
    ScIlInstruction* sub = p.bin(kSub3, 0, 15, kT, 1, kT, 2);
    sub->slot[1].modifier = c.modifier;
    p.blocks();
    ASSERT_EQ(scExpandIlNrm(p.state), kScOk);
    EXPECT_EQ(sub->opcode, c.becomes == 255 ? kSub3 : kAdd3);
    EXPECT_EQ(sub->slot[1].modifier, c.becomes == 255 ? c.modifier : c.becomes);
    EXPECT_EQ(sub->slot[0].modifier, 0u);
  }
  // SM4 programs are left alone.
  Il p(kVs40);
  // The SM3 opcode is put into an SM4 program on purpose: the version has to stop the pass, not
  // the lack of a matching opcode.
  ScIlInstruction* sub = p.bin(kSub3, 0, 15, kT, 1, kT, 2);
  p.blocks();
  ASSERT_EQ(scExpandIlNrm(p.state), kScOk);
  EXPECT_EQ(sub->opcode, kSub3);
}

// ---- immediate pooling -----------------------------------------------------------------

struct PoolCase {
  const char* what;
  // The write mask decides which components of the immediate count. With mask 1 only a is read, so
  // a 3.0 in b does not call for the buffer.
  uint32_t mask;
  float a, b;
  bool declared;
  // Pooling takes a declared buffer, differing values in the components read, and a value that is
  // not inline. The cases below each break one of these.
  bool pooled;
};

TEST(IlRewrites, NonInlineImmediateVectorsReadTheImmediateBuffer) {
  const uint32_t declared[6] = {1, 2, 3, 4, 5, 6};  // one element and a half
  const PoolCase cases[] = {
      {"2.0 is inline", 3, 1.0f, 2.0f, true, false},
      {"3.0 is not", 3, 1.0f, 3.0f, true, true},
      {"the other component is not written", 1, 1.0f, 3.0f, true, false},
      {"one value in both components", 3, 3.0f, 3.0f, true, false},
      {"no buffer declared", 3, 1.0f, 3.0f, false, false},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(kVs40);
    ScIlInstruction* dcl = nullptr;
    if (c.declared) {
      dcl = p.add(kCustomData);
      dcl->customClass = 3;
      // The length counts 32-bit words, not four-word elements.
      dcl->customLength = 6;
      dcl->customData = declared;
    }
    // The two records differ in opcode and destination but hold the same vector, which must end up
    // in the buffer once and not twice.
    ScIlInstruction* m1 = p.imm(p.bin(kMul, 0, c.mask, kT, 1, kT, 2), 1, f2u(c.a), f2u(c.b), 0, 0);
    ScIlInstruction* m2 = p.imm(p.bin(kAdd, 3, c.mask, kT, 1, kT, 2), 1, f2u(c.a), f2u(c.b), 0, 0);
    p.add(kRet);
    p.blocks();
    ASSERT_EQ(scPoolIlImmediates(p.state), kScOk);
    EXPECT_EQ(m1->slot[1].type, c.pooled ? kIcb : kImm);
    EXPECT_EQ(m2->slot[1].type, c.pooled ? kIcb : kImm);
    if (!c.pooled) continue;
    // Both share the entry after the declared ones (the half element counts).
    EXPECT_EQ(m1->slot[1].index, 2u);
    EXPECT_EQ(m2->slot[1].index, 2u);
    // The declared words are const and belong to the test, so the pass has to build a new array
    // and point the record at it.
    ASSERT_NE(dcl->customData, declared);
    // Six declared words round up to two elements, so the new vector gets index 2 and the array
    // holds 3 * 4 = 12 words. The gap at words 6 and 7 is filled with zeros.
    EXPECT_EQ(dcl->customLength, 12u);
    EXPECT_EQ(p.program->icbElements, 3u);
    EXPECT_EQ(p.program->icbData, dcl->customData);
    EXPECT_EQ(p.state->pendingHostBuffer, dcl->customData);
    const uint32_t want[12] = {1, 2, 3, 4, 5, 6, 0, 0, f2u(c.a), f2u(c.b), 0, 0};
    EXPECT_EQ(memcmp(dcl->customData, want, sizeof want), 0);
  }
}

TEST(IlRewrites, PoolingStopsAtAFullBufferOrWithoutTheArray) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "1,024 entries" : "the host refuses the array");
    Il p(kVs40);
    // 4,096 words are 1,024 elements of four, which leaves no room. The other case has a single
    // element, so there only the refused allocation can stop the pass.
    std::vector<uint32_t> words(full ? 4096 : 4, 7);
    ScIlInstruction* dcl = p.add(kCustomData);
    dcl->customClass = 3;
    dcl->customLength = uint32_t(words.size());
    dcl->customData = words.data();
    ScIlInstruction* m = p.imm(p.bin(kMul, 0, 15, kT, 1, kT, 2), 1, f2u(1.0f), f2u(3.0f), 0, 0);
    p.blocks();
    // Set after blocks(), so that the refusal meets the pass and not the building of the phases.
    if (!full) qmtest::ScTestCompile::failFrom(1);
    // Failing to pool is no error: the immediate stays in the instruction and the program still
    // means the same, so the pass returns kScOk and touches neither record nor buffer.
    EXPECT_EQ(scPoolIlImmediates(p.state), kScOk);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(m->slot[1].type, kImm);
    EXPECT_EQ(dcl->customData, words.data());
    EXPECT_EQ(p.state->pendingHostBuffer, nullptr);
  }
}

// ---- DIV by SQRT ---------------------------------------------------------------------

TEST(IlRewrites, DivBySqrtBecomesMulByRsqWhenTheRootIsDeadAfterwards) {
  struct Case {
    const char* what;
    // a / sqrt(b) equals a * rsq(b), but the rewrite changes what r1.x holds. It is allowed only
    // when nobody else can read the root, and inside a loop that is taken as given only if the DIV
    // overwrites it.
    bool loop;          // inside loop / endloop
    bool divOverwrites; // the DIV writes r1.x itself
    bool laterRead;     // mov r4.x, r1.x after the DIV
    // With the root on both sides the rewrite would be wrong: for b = 4 the DIV gives 2 / 2 = 1,
    // the MUL 0.5 * 0.5 = 0.25.
    bool rootAsDividend;
    // The clamp does not survive the exchange: for 4 the saturated root is 1 and its reciprocal 1,
    // while a saturated RSQ gives 0.5.
    bool saturated;
    bool rewritten;
    uint32_t loopAfter = 0;  // 1: a loop follows, 2: one that reads the root
  } cases[] = {
      {"read later", false, false, true, false, false, false},
      {"read nowhere later", false, false, false, false, false, true},
      {"in a loop", true, false, false, false, false, false},
      {"in a loop, overwritten by the DIV", true, true, false, false, false, true},
      {"the root is the dividend too", false, false, false, true, false, false},
      {"a saturated root", false, false, false, false, true, false},
      {"before a loop", false, false, false, false, false, true, 1},
      {"before a loop that reads the root", false, false, false, false, false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(kVs40);
    if (c.loop) p.add(kLoop);
    ScIlInstruction* sq = p.op(kSqrt, kT, 1, 1);
    p.src(sq, 0, kT, 0, 0);
    if (c.saturated) sq->dst[0].resultFlags = kScResultSaturate;
    ScIlInstruction* div = p.bin(kDiv, c.divOverwrites ? 1 : 2, 1, kT, c.rootAsDividend ? 1 : 3,
                                 kT, 1, 0, 0);
    if (c.laterRead) p.src(p.op(kMov, kT, 4, 1), 0, kT, 1, 0);
    if (c.loop) p.add(kEndLoop);
    if (c.loopAfter) {
      p.add(kLoop);
      // Reads r1 or the unrelated r3, which shows that a later loop is no obstacle in itself, only
      // a read of the root inside it.
      p.src(p.op(kMov, kT, 4, 1), 0, kT, c.loopAfter == 2 ? 1 : 3, 0);
      p.add(kEndLoop);
    }
    p.add(kRet);
    p.blocks();
    ASSERT_EQ(scRewriteDivBySqrt(p.state), kScOk);
    EXPECT_EQ(sq->opcode, c.rewritten ? kRsq : kSqrt);
    EXPECT_EQ(div->opcode, c.rewritten ? kMul : kDiv);
    // The pass counts the loops it walks through in this field and has to leave it balanced.
    EXPECT_EQ(p.program->loopDepth, 0u);
  }
}

// ---- loop counters -------------------------------------------------------------------

struct LoopCase {
  const char* what;
  // The defaults form a loop that converts; each case changes one or two of them. All three
  // numbers must be whole. With a bound of 7.5 the body runs for the counter 7, while a bound cut
  // to 7 would stop before it.
  float init = 0.0f, step = 1.0f, bound = 8.0f;
  uint32_t conversion = kFtoi;
  // Mask 3 makes the MOV set r0.y to 5.0 as well, a float that must keep its bits when r0.x
  // becomes an integer.
  uint32_t initMask = 1;
  // This reader and the ADD of the next field take r0.x as a float, so they would see integer bits
  // after a conversion.
  bool readAfter = false;   // mov r5.x, r0.x after the loop
  bool arithmeticUse = false;  // add r3.x, r0.x, l(2.0) in the body
  bool converted = true;
};

// mov r0.x, init / loop / lt r1.x, r0.x, bound / breakc_z r1.x /
// ftoi r2.x, r0.x / add r0.x, r0.x, step / endloop
TEST(IlRewrites, ExactIntegerLoopCountersBecomeIntegers) {
  LoopCase cases[] = {
      {.what = "counting to 8"},
      {.what = "counting to 3", .bound = 3.0f},
      {.what = "from 1", .init = 1.0f},
      {.what = "down from 8", .init = 8.0f, .step = -1.0f, .bound = 0.0f},
      {.what = "unsigned", .conversion = kFtou},
      {.what = "the MOV writes two components", .initMask = 3},
      {.what = "a step of 0.5 truncates to 0", .step = 0.5f, .converted = false},
      {.what = "a step of 0.25", .step = 0.25f, .converted = false},
      {.what = "a bound of 7.5", .bound = 7.5f, .converted = false},
      {.what = "from 0.5", .init = 0.5f, .converted = false},
      {.what = "unsigned from -2", .init = -2.0f, .conversion = kFtou, .converted = false},
      {.what = "read after the loop", .readAfter = true, .converted = false},
      {.what = "an arithmetic use", .arithmeticUse = true, .converted = false},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(kVs40);
    ScIlInstruction* mov = p.imm(p.op(kMov, kT, 0, c.initMask), 0, f2u(c.init), f2u(5.0f), 0, 0);
    p.add(kLoop);
    ScIlInstruction* lt = p.imm(p.bin(kLt, 1, 1, kT, 0, kImm, 0, 0), 1, f2u(c.bound));
    ScIlInstruction* brk = p.add(kBreakc);
    p.src(brk, 0, kT, 1, 0);
    if (c.arithmeticUse) p.imm(p.bin(kAdd, 3, 1, kT, 0, kImm, 0, 0), 1, f2u(2.0f));
    ScIlInstruction* cvt = p.op(c.conversion, kT, 2, 1);
    p.src(cvt, 0, kT, 0, 0);
    ScIlInstruction* inc = p.imm(p.bin(kAdd, 0, 1, kT, 0, kImm, 0, 0), 1, f2u(c.step));
    p.add(kEndLoop);
    if (c.readAfter) p.src(p.op(kMov, kT, 5, 1), 0, kT, 0, 0);
    p.add(kRet);
    p.blocks();
    ASSERT_EQ(scRewriteLoopIncrements(p.state), kScOk);
    // It is all or nothing: a counter converted in some of its records only would mix integer and
    // float bits in one register.
    if (!c.converted) {
      EXPECT_EQ(inc->opcode, kAdd);
      EXPECT_EQ(cvt->opcode, c.conversion);
      EXPECT_EQ(lt->opcode, kLt);
      EXPECT_EQ(mov->slot[0].imm[0], f2u(c.init));
      continue;
    }
    // Only the comparison depends on the sign. IADD serves both, since two's complement addition
    // is the same either way. An unsigned counter from -2 is refused because it would start at
    // 0xFFFFFFFE, far above the bound.
    const bool u = c.conversion == kFtou;
    EXPECT_EQ(inc->opcode, kIadd);
    // The cast goes through int32_t because turning a negative float straight into an unsigned
    // type is undefined. A step of -1.0 becomes 0xFFFFFFFF.
    EXPECT_EQ(inc->slot[1].imm[0], uint32_t(int32_t(c.step)));
    // The counter is already an integer, so the conversion shrinks to a plain copy.
    EXPECT_EQ(cvt->opcode, kMov);
    EXPECT_EQ(lt->opcode, u ? kUlt : kIlt);
    EXPECT_EQ(lt->slot[1].imm[0], uint32_t(int32_t(c.bound)));
    // The counter starts as the integer, through a copy of the MOV for its component.
    const ScIlInstruction* init = c.initMask == 1 ? mov : mov->next;
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->opcode, kMov);
    EXPECT_EQ(init->dst[0].writeMask, 1u);
    EXPECT_EQ(init->slot[0].imm[0], uint32_t(int32_t(c.init)));
    if (c.initMask != 1) {
      // The old MOV keeps only y with its float, and the copy that writes x follows it, still
      // ahead of the loop.
      EXPECT_EQ(mov->dst[0].writeMask, 2u);
      EXPECT_EQ(mov->slot[0].imm[1], f2u(5.0f));
      EXPECT_EQ(init->next->opcode, kLoop);
    }
  }
}

// ---- dot products --------------------------------------------------------------------

TEST(IlRewrites, SourceUniformityFollowsComponentWiseWriters) {
  struct Case {
    // A source is uniform when its four components hold one value. Component-wise operations keep
    // that if their operands are replicated, and a dot product writes one result everywhere;
    // SINCOS and a sample can differ by component.
    const char* what;
    uint32_t writer;  // 0: none in the block
    bool uniform;
  } cases[] = {
      {"mov of a replicated constant", kMov3, true},
      {"add of replicated operands", kAdd3, true},
      {"a dot product", kDp3v3, true},
      {"sincos", kSincos3, false},
      {"a sample of a replicated coordinate", kSample, false},
      {"no writer in the block", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(kVs30);
    if (c.writer) {
      ScIlInstruction* w = p.op(c.writer, kT, 5, 15);
      p.src(w, 0, kC, 0, 0);
      p.src(w, 1, kC, 1, 2);
    }
    // r5 is read as xyzw, so the answer has to come from its writer and not from a replicating
    // selector. r7 has no writer at all and thus counts as not uniform.
    ScIlInstruction* dp = p.bin(kDp3v3, 6, 1, kT, 5, kT, 7);
    p.blocks();
    EXPECT_EQ(scIlSourceIsUniform(p.state, 0, kScFirstBlock, dp, 0), c.uniform ? 1u : 0u);
    EXPECT_EQ(scIlSourceIsUniform(p.state, 0, kScFirstBlock, dp, 1), 0u);
  }
}

TEST(IlRewrites, ReadAfterLooksToTheEndOfTheProgram) {
  struct Case {
    const char* what;
    uint32_t later;  // 0 nothing, 1 read, 2 write then read, 3 read in the next block
    // A predicated write may not take place, so it cannot hide the read that follows it.
    bool loop, predicatedWrite;
    // 255 means the query cannot tell, which callers must treat like a read.
    uint32_t answer;
  } cases[] = {
      {"nothing later", 0, false, false, 0},
      {"read later", 1, false, false, 1},
      {"written first", 2, false, false, 0},
      {"written first under a predicate", 2, false, true, 1},
      {"read in a later block", 3, false, false, 1},
      {"inside a loop", 0, true, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Il p(kVs30);
    if (c.loop) p.add(0x1b);  // loop
    ScIlInstruction* at = p.op(kMov3, kT, 8, 1);
    p.src(at, 0, kT, 0, 0);
    if (c.later == 2) {
      ScIlInstruction* w = p.op(kMov3, kT, 1, 1);
      p.src(w, 0, kT, 3, 0);
      if (c.predicatedWrite) w->predFlags = kScPredicated;
    }
    if (c.later == 3) p.add(0x28), p.src(p.tail, 0, kT, 9, 0);  // if
    if (c.later) p.src(p.op(kMov3, kT, 2, 1), 0, kT, 1, 0);
    if (c.later == 3) p.add(0x2b);  // endif
    if (c.loop) p.add(0x1d);        // endloop
    p.blocks();
    ScProgram* prog = p.program.get();
    // The query is asked outside a pass here, so the loop depth that a pass keeps while walking is
    // set by hand.
    prog->loopDepth = c.loop ? 1 : 0;
    const ScBlock& blk = prog->phases[0].blocks[at->blockIndex];
    EXPECT_EQ(scIlReadAfter(p.state, at, blk.lastIl, 1, kT, 1), c.answer);
    // A component nobody reads, and one the record itself writes.
    EXPECT_EQ(scIlReadAfter(p.state, at, blk.lastIl, 1, kT, 2), c.loop ? 255u : 0u);
    // r8.x is answered with 0 even inside the loop, because the record writes it anew on each pass
    // through.
    EXPECT_EQ(scIlReadAfter(p.state, at, blk.lastIl, 8, kT, 1), 0u);
  }
}

// The fold rests on dp3(s, a * b) = s * dp3(a, b) for a replicated s. With s = 2, a = (1, 2, 3)
// and b = (4, 5, 6) both sides give 64.
struct DotCase {
  const char* what;
  uint32_t version = kVs30;
  bool loop = false;          // the pair inside a loop
  // The fold makes r0 hold a dot product, or nothing at all, so a later reader of the product
  // forbids it.
  bool productReadLater = false;
  // A modifier on the product works per component and cannot move past the sum: |1| + |-1| is 2,
  // |1 - 1| is 0.
  uint32_t productModifier = kScModNone;
  // The clamp is per component too: (2, 2, 2) saturates to (1, 1, 1) and sums to 3, which no
  // factor after the dot can restore.
  bool saturatedMul = false;
  uint32_t uniformSide = 0;   // 0: the DP's other source uniform; 1: the MUL's factor uniform
  // The scale would be read after the dot product has overwritten r0, so it would no longer be the
  // x of the product.
  bool factorIsProduct = false;  // the uniform operand is r0.xxxx, the product itself
  bool folded = true;
  uint32_t hint = 0;
};

// mul r0.xyz, A, B / dp3 r2.x, X, r0.xyz: with X = c1.xxxx (uniform) the
// MUL's factors become the dot product; with A = c0.xxxx the factor moves
// after it.
TEST(IlRewrites, DotProductsOfScaledOperandsMultiplyAfterTheDot) {
  const DotCase cases[] = {
      {.what = "a uniform operand"},
      {.what = "a uniform factor", .uniformSide = 1},
      {.what = "SM4, a uniform factor", .version = kVs40, .uniformSide = 1},
      {.what = "the product read later", .productReadLater = true, .folded = false},
      {.what = "an absolute product", .productModifier = kScModAbs, .folded = false},
      {.what = "a saturated product", .saturatedMul = true, .folded = false},
      {.what = "the uniform operand reads the product", .factorIsProduct = true, .folded = false},
      {.what = "a uniform factor inside a loop", .loop = true, .uniformSide = 1, .folded = false,
       .hint = kScIlHintDot},
  };
  for (const DotCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool sm4 = c.version == kVs40;
    const uint32_t mul = sm4 ? kMul : kMul3, dp3 = sm4 ? kDp3 : kDp3v3;
    Il p(c.version);
    if (c.loop) p.add(sm4 ? kLoop : 0x1b);
    ScIlInstruction* m = p.op(mul, kT, 0, 7);
    if (c.uniformSide == 1) {
      p.src(m, 0, kC, 0, 0);
      p.src(m, 1, kT, 3);
    } else {
      p.src(m, 0, kT, 4);
      // The uneven selectors show whether the swizzle of the factor moves into the dot product
      // with it.
      p.src(m, 1, kT, 3, 4).swizzle[0] = 2;  // r3.zyzw
    }
    if (c.saturatedMul) m->dst[0].resultFlags = kScResultSaturate;
    ScIlInstruction* dp = p.op(dp3, kT, 2, 1);
    if (c.uniformSide == 1) p.src(dp, 0, kT, 5);
    else if (c.factorIsProduct) p.src(dp, 0, kT, 0, 0);
    else p.src(dp, 0, kC, 1, 0);
    p.src(dp, 1, kT, 0).modifier = c.productModifier;
    if (c.productReadLater) p.src(p.op(sm4 ? kMov : kMov3, kT, 6, 15), 0, kT, 0);
    if (c.loop) p.add(sm4 ? kEndLoop : 0x1d);
    if (sm4) p.add(kRet);
    p.blocks();
    ASSERT_EQ(scFoldIlDotOperands(p.state), kScOk);
    EXPECT_EQ(p.program->loopDepth, 0u);
    EXPECT_EQ(dp->texFlagWord, c.hint);
    if (!c.folded) {
      EXPECT_EQ(m->opcode, mul);
      EXPECT_EQ(dp->opcode, dp3);
      continue;
    }
    // The two records stay in place and trade opcodes: the earlier one now computes the dot
    // product, the later one scales it.
    EXPECT_EQ(m->opcode, dp3);
    EXPECT_EQ(dp->opcode, mul);
    EXPECT_EQ(m->dst[0].writeMask, 1u);
    const uint32_t t = m->dst[0].index;
    EXPECT_EQ(dp->slot[1].index, t);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(dp->slot[1].swizzle[k], 0u);
    if (c.uniformSide == 1) {
      // dp3 t.x, r5, r3 / mul r2.x, c0.x, t.x
      EXPECT_EQ(m->slot[0].type, kT);
      EXPECT_EQ(m->slot[0].index, 5u);
      EXPECT_EQ(m->slot[1].index, 3u);
      EXPECT_EQ(dp->slot[0].type, kC);
      EXPECT_EQ(dp->slot[0].index, 0u);
      // On this side the dot product goes to a temporary other than r0, whereas the other side
      // reuses r0.x.
      EXPECT_NE(t, 0u);
    } else {
      // dp3 r0.x, r4, r3.zyz / mul r2.x, c1.x, r0.x
      EXPECT_EQ(m->slot[0].index, 4u);
      EXPECT_EQ(m->slot[1].index, 3u);
      EXPECT_EQ(m->slot[1].swizzle[0], 2u);
      EXPECT_EQ(m->slot[1].swizzle[1], 1u);
      EXPECT_EQ(m->slot[1].swizzle[2], 2u);
      EXPECT_EQ(dp->slot[0].type, kC);
      EXPECT_EQ(dp->slot[0].index, 1u);
    }
  }
}

// A MUL writing more than the dot product reads is split: a copy before it
// keeps the other components.
TEST(IlRewrites, TheFoldSplitsAWiderMultiply) {
  Il p(kVs30);
  ScIlInstruction* m = p.op(kMul3, kT, 0, 15);
  p.src(m, 0, kT, 4);
  p.src(m, 1, kT, 3);
  ScIlInstruction* dp = p.op(kDp3v3, kT, 2, 1);
  p.src(dp, 0, kC, 1, 0);
  p.src(dp, 1, kT, 0);
  p.src(p.op(kMov3, kT, 6, 1), 0, kT, 0, 3);  // r0.w read later
  p.blocks();
  ASSERT_EQ(scFoldIlDotOperands(p.state), kScOk);
  ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{kMul3, kDp3v3, kMul3, kMov3}));
  // The copy in front keeps just w (mask 8) for the later read of r0.w, which frees the original
  // MUL to become the dot product.
  EXPECT_EQ(p.at(0)->dst[0].writeMask, 8u);
  EXPECT_EQ(m->dst[0].writeMask, 1u);
  EXPECT_EQ(dp->opcode, kMul3);
  // A MUL that reads its own destination is not split.
  EXPECT_EQ(scIlSplitWriteMask(p.state, p.at(0), 8), kScOk);  // nothing else to write
  // r7 is source and destination at once. A copy placed in front would write part of r7 before the
  // original reads it, so the split is refused with kScLimit.
  ScIlInstruction* own = p.op(kMul3, kT, 7, 3);
  p.src(own, 0, kT, 7);
  p.src(own, 1, kT, 3);
  EXPECT_EQ(scIlSplitWriteMask(p.state, own, 1), kScLimit);
}

// In a pixel program a dot product with an input source that the fold
// leaves gets the input-source hint for the hardware pass.
TEST(IlRewrites, PixelDotProductsOfAnInputGetTheInputSourceHint) {
  // The input is tried in either slot, and 1 - input names the slot left for the temporary.
  for (uint32_t input : {0u, 1u}) {
    SCOPED_TRACE(input);
    Il p(kPs30);
    ScIlInstruction* dp = p.op(kDp3v3, kT, 2, 1);
    p.src(dp, input, kV, 1);
    p.src(dp, 1 - input, kT, 3);
    p.blocks();
    ASSERT_EQ(scFoldIlDotOperands(p.state), kScOk);
    // The word differs by position: kScIlHintSource0 is added only when the input sits in source
    // 0.
    EXPECT_EQ(dp->texFlagWord, kScIlHintInputSource | 1u << kScIlHintFactorShift |
                                   (input == 0 ? kScIlHintSource0 : 0));
  }
}

}  // namespace ilrewrites
