// The I/O signature: table set-up and lookup, the summaries, the marks of
// directly delivered texture coordinates, the perspective correction of
// interpolated pixel inputs and the constant-colour query, on hand-built
// tables, IL lists and phases.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compile/steps.h"

namespace {

using Nodes = std::vector<ScInstruction*>;

// The low half of a version word is the version, with the major number in its upper byte. Several
// rules under test change between 2.0 and 3.0.
constexpr uint32_t kPs30 = 0xFFFF0300, kPs20 = 0xFFFF0200;
// While this bit of the options is clear, scMarkDirectTexcoordSamples is expected to mark nothing.
constexpr uint64_t kOptionDirect = 1ull << 29;

// Hardware words.
constexpr uint32_t kIntpConst = 0x84031400, kIntpLinear = 0x84031401, kIntpCentroid = 0x84031402,
                   kIntpSamp = 0x84831420, kRcp = 0x80030d00, kFmul = 0xa0070801,
                   kMovImm = 0x80411f00;
// Ids are 4 * register + component, so these are the x components of registers 4096, 4097 and
// 4098, one for each interpolation mode.
constexpr uint32_t kRecipLinear = 16384, kRecipCentroid = 16388, kRecipSample = 16392;
// The fixture starts the id counter at 22400 and taking an id raises it to 22401, so this is 89604
// - 67200 = 22404, the x of register 5601. Each further fresh register adds 4.
constexpr uint32_t kFirstFresh = 4 * 22401 - 67200;  // the first fresh id after the body's set-up

// IL opcodes and register types.
constexpr uint32_t kMad = 0x04, kMul = 0x05, kRcpIl = 0x06, kAdd = 0x02, kDp3 = 0x08, kTex = 0x42;
constexpr uint32_t kTemp = 0, kInput = 1, kConst = 2, kTexture = 3, kSampler = 10;
constexpr uint32_t kCubeTexture = 3;
constexpr uint32_t kEvalCentroid = 0x14d;

// Short names for the flag bits of a table entry. An entry without kUsed is passed over by lookup
// and summary, whatever else it declares.
constexpr uint8_t kUsed = kScSignatureUsed, kDeclared = kScSignatureDeclared,
                  kInterp = kScSignatureInterpolated, kPersp = kScSignaturePerspective,
                  kCentroid = kScSignatureCentroid;

// Replaces the whole flags byte, including the high bits that set-up leaves on. The other fields,
// such as flags2 and interpolation, keep what they held, so a test that needs them sets them
// afterwards.
void setEntry(ScSignatureTable& t, uint32_t reg, uint32_t comp, uint8_t flags, uint32_t usage,
              uint32_t index) {
  ScSignatureEntry& e = t.entries[reg][comp];
  e.flags = flags;
  e.usage = usage;
  e.usageIndex = index;
}

// An IL source operand as a test writes it down. The default swizzle reads x, y, z, w in order.
struct Src {
  uint32_t type, index;
  uint32_t swizzle[4] = {0, 1, 2, 3};
};
// The last component given is repeated to fill the swizzle: {3} becomes w, w, w, w and {0, 1}
// becomes x, y, y, y. Pass at most four components, since the array holds four.
Src src(uint32_t type, uint32_t index, std::initializer_list<uint32_t> sw = {0, 1, 2, 3}) {
  Src s{type, index};
  uint32_t i = 0, last = 0;
  for (uint32_t c : sw) s.swizzle[i++] = last = c;
  for (; i < 4; ++i) s.swizzle[i] = last;
  return s;
}

// Each test gets a fresh compile of a 3.0 pixel program with cleared tables. IL instructions are
// chained from state->firstIl, while hardware nodes go into the phase list that c.list() returns;
// a hardware node points at its IL instruction only through ilIndex.
struct Signature : ::testing::Test {
  irtest::ListCompile c{16};
  ScCompileState* state = c.state;
  ScIlInstruction* lastIl = nullptr;

  Signature() {
    state->versionWord = kPs30;
    // Must follow the version word, because the set-up reads it to decide whether the patch table
    // is cleared too.
    scInitSignatureTables(state);
    // A fixed start makes the fresh ids predictable; kFirstFresh depends on this value.
    c.program->freshIdCounter = 22400;
    c.blocks[3].valid = 0;  // phase 0 is one block unless a test says otherwise
  }

  // Appends an IL instruction with a destination (type, index, mask) and sources.
  ScIlInstruction* il(uint32_t opcode, uint32_t dType, uint32_t dIndex, uint32_t mask,
                      std::initializer_list<Src> sources, uint32_t control = 0) {
    // The helper links the instruction into the chain itself, below, so a test can begin a new
    // chain by clearing firstIl and lastIl together.
    ScIlInstruction* r = scNewILInstruction(state);
    EXPECT_NE(r, nullptr);
    r->opcode = opcode;
    r->control = control;
    r->presence = kScPresenceDest;
    r->dst[0].type = dType;
    r->dst[0].index = dIndex;
    r->dst[0].writeMask = mask;
    uint32_t i = 0;
    for (const Src& s : sources) {
      // Each source sets its own presence bit on top of the destination's, so the number of
      // sources passed decides which slots count as filled.
      r->presence |= scPresenceSource(i);
      r->slot[i].type = s.type;
      r->slot[i].index = s.index;
      for (uint32_t k = 0; k < 4; ++k) r->slot[i].swizzle[k] = s.swizzle[k];
      ++i;
    }
    r->prev = lastIl;
    if (lastIl) lastIl->next = r;
    else state->firstIl = r;
    lastIl = r;
    return r;
  }

  // Appends an interpolation of input `reg` into id `dst` writing `extra` + 1 components.
  ScInstruction* intp(uint32_t word, uint32_t reg, uint32_t dst, uint32_t extra = 3,
                      int32_t ilIndex = -1) {
    // The node goes to the end of block 2, the block whose first pointer the correction tests
    // check.
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = word;
    n->dst.reg = dst;
    n->src[0].kind = kScKindInput;
    n->src[0].reg = reg;
    n->extraComponents = extra;
    // The default of -1 ties the node to no IL instruction, so no mark on the IL side can exempt
    // it from the correction.
    n->ilIndex = ilIndex;
    return n;
  }
  ScInstruction* op(uint32_t word, uint32_t dst, uint32_t src0 = 0, uint32_t src0Kind = 0) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = word;
    n->dst.reg = dst;
    n->src[0].reg = src0;
    n->src[0].kind = src0Kind;
    return n;
  }

  // Keeps just the two mark bits, so tests can OR the results of several instructions and compare
  // with 0 to show that none is marked.
  static uint8_t marks(const ScIlInstruction* r) {
    return r->texFlags & (kScIlDirectTexCoord | kScIlPairedTexCoord);
  }
};

// ---- lookup, set-up, summaries ---------------------------------------------------------

TEST_F(Signature, FindWalksFromTheStartWithWildcards) {
  ScSignatureTable& t = state->inputTable;
  setEntry(t, 1, 2, kUsed | kInterp, 5, 3);
  setEntry(t, 4, 0, kUsed, 10, 0);
  setEntry(t, 6, 1, kDeclared | kInterp, 5, 7);  // declared but not used
  setEntry(t, 36, 3, kUsed, 12, 0);
  // The start position and the wanted usage and index come first, then the expected result and
  // position. 255 is the wildcard for either usage or index, and usage 30 stands for any
  // interpolated entry.
  struct Case {
    uint32_t reg, comp, usage, index;
    bool found;
    uint32_t outReg, outComp;
  } cases[] = {
      {0, 0, 255, 255, true, 1, 2},    // the first used entry
      {1, 3, 255, 255, true, 4, 0},    // at or after the start
      {1, 2, 255, 255, true, 1, 2},
      {0, 0, 255, 3, true, 1, 2},      // any usage, that index
      {0, 0, 10, 255, true, 4, 0},     // that usage, any index
      {0, 0, 5, 7, false, 0, 0},       // unused entries never match
      {0, 0, 30, 255, true, 1, 2},     // any interpolated entry
      {2, 0, 30, 255, false, 0, 0},
      {0, 0, 12, 0, true, 36, 3},
      {35, 4, 255, 255, true, 36, 3},  // component 4 goes on with the next register
      {36, 4, 255, 255, false, 0, 0},  // ... and fails at once on the last
      {37, 0, 255, 255, false, 0, 0},
  };
  // The start itself is included in the search. For usage 30 from 2.0, entry 4.0 is not
  // interpolated, 6.1 is not used and 36.3 is not interpolated, so the walk reaches the end and
  // fails.
  for (const Case& k : cases) {
    // The lookup takes the start and returns the match through the same two variables, so it works
    // on copies and the case stays intact for the comparison.
    uint32_t r = k.reg, comp = k.comp;
    SCOPED_TRACE(testing::Message() << k.reg << "." << k.comp << " " << k.usage << "/" << k.index);
    EXPECT_EQ(scFindSignatureEntry(&t, &r, &comp, k.usage, k.index), k.found ? 1u : 0u);
    if (k.found) {
      EXPECT_EQ(r, k.outReg);
      EXPECT_EQ(comp, k.outComp);
    } else {
      EXPECT_EQ(r, k.reg);  // nothing written back
      EXPECT_EQ(comp, k.comp);
    }
  }
}

TEST_F(Signature, InitClearsTheTablesAndLeavesOutputRegistersPastTheEndUnused) {
  // Filling the tables with ones shows which bits the set-up really writes; a table that was
  // already zero would hide a field it misses.
  memset(&state->inputTable, 0xFF, sizeof(ScSignatureTable));
  memset(&state->outputTable, 0xFF, sizeof(ScSignatureTable));
  memset(&state->patchTable, 0xFF, sizeof(ScSignatureTable));
  scInitSignatureTables(state);

  const ScSignatureEntry& in = state->inputTable.entries[36][3];
  // From 0xFF only the low four bits are cleared; the high four survive.
  EXPECT_EQ(in.flags, 0xF0);
  EXPECT_EQ(in.usage, kScUsageNone);
  EXPECT_EQ(in.interpolation, 0u);
  EXPECT_EQ(in.refs1, nullptr);
  EXPECT_EQ(in.refs2, nullptr);
  EXPECT_EQ(state->inputTable.registerCount, 37u);
  EXPECT_EQ(state->inputTable.word1, 0u);

  const ScSignatureEntry& out = state->outputTable.entries[31][0];
  EXPECT_EQ(out.flags, 0xF0);
  EXPECT_EQ(out.usage, kScUsageNone);
  EXPECT_EQ(out.location, 0xFFFFFFFFu);
  EXPECT_EQ(state->outputTable.registerCount, 32u);
  // Register 32 is one past the 32 counted. The search must find nothing there although the fill
  // above had set every bit of that storage.
  uint32_t r = 32, comp = 0;
  EXPECT_EQ(scFindSignatureEntry(&state->outputTable, &r, &comp, 255, 255), 0u);

  EXPECT_EQ(state->patchTable.entries[0][0].flags, 0xFF);  // not a hull program

  // A hull program of version 5.0, the kind for which the patch table is set up as well.
  state->versionWord = 0xFFFC0500;
  scInitSignatureTables(state);
  const ScSignatureEntry& patch = state->patchTable.entries[20][1];
  EXPECT_EQ(patch.flags, 0xF4);  // bits 0, 1 and 3
  EXPECT_EQ(patch.usage, kScUsageNone);
  EXPECT_EQ(patch.location, 0xFFFFFFFFu);
  EXPECT_EQ(state->patchTable.registerCount, 37u);
}

TEST_F(Signature, SummaryOrsColourAndTextureCoordinateBits) {
  ScSignatureTable& t = state->outputTable;
  setEntry(t, 3, 0, kUsed, 10, 0);
  setEntry(t, 4, 0, kDeclared, 10, 1);  // not used
  setEntry(t, 5, 1, kUsed, 5, 0);
  setEntry(t, 6, 2, kUsed, 5, 15);
  setEntry(t, 7, 0, kUsed, 5, 16);  // past the mask
  // Starts with bits already set to prove that the summary adds to them. The flags go from 0x80 to
  // 0x81 through the used colour, and the mask from 0x0100 to 0x8101 through texture coordinates 0
  // and 15; index 16 has no bit.
  ScSignatureSummary s{0x80, 0, 0x0100};
  EXPECT_EQ(scSummariseSignature(&s, &t), 0u);
  EXPECT_EQ(s.flags, 0x81);
  EXPECT_EQ(s.texCoordMask, 0x8101);
}

TEST_F(Signature, InputRegister0IsForcedLiveOnlyWhenAsked) {
  // Without kScStateForceInput0 the call leaves both the entry and the program flag alone.
  scMarkInputRegister0Used(state);
  EXPECT_EQ(state->inputTable.entries[0][0].flags & kUsed, 0);
  EXPECT_FALSE(state->hasFlag(kScFlagInput0Live));

  state->stateFlags = kScStateForceInput0;
  scMarkInputRegister0Used(state);
  for (const ScSignatureEntry& e : state->inputTable.entries[0]) EXPECT_TRUE(e.flags & kUsed);
  EXPECT_EQ(state->inputTable.header[1], 1u);
  EXPECT_EQ(state->inputTable.header[2], 4u);
  EXPECT_TRUE(state->hasFlag(kScFlagInput0Live));
}

// ---- reads before writes and the direct texture-coordinate marks -----------------------

TEST_F(Signature, ReadBeforeWriteFollowsTheSingleBlock) {
  // Neither this instruction's destination nor its sources touch register 0, so queries starting
  // here are decided by the three that follow.
  ScIlInstruction* start = il(kAdd, kTemp, 5, 0x1, {src(kTemp, 1), src(kConst, 0)});
  il(kAdd, kTemp, 0, 0x1, {src(kTemp, 2), src(kConst, 0)});             // writes x only
  ScIlInstruction* readY = il(kAdd, kTemp, 3, 0xF, {src(kTemp, 0, {1})});  // reads y
  il(kAdd, kTemp, 0, 0xF, {src(kTemp, 4), src(kConst, 0)});             // overwrites all

  // The next instruction writes x only, so y is still the old value when readY reads it.
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kTemp, 0, 0x2), 1u);
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kTemp, 0, 0x1), 0u);  // x written first
  // Starting after the read, the first thing to happen to register 0 is a full overwrite, so the
  // old y is dead.
  EXPECT_EQ(scRegisterReadBeforeWrite(state, readY->next, kTemp, 0, 0x2), 0u);
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kTemp, 9, 0xF), 0u);  // the end
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kInput, 0, 0x2), 0u);  // another type

  c.blocks[3].valid = 1;  // two blocks: anything may read it
  // Register 9 appears nowhere in the list, yet the answer turns to 1: with more than one block
  // the query does not try to prove that a value is dead. A second phase has the same effect
  // below.
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kTemp, 9, 0xF), 1u);
  c.blocks[3].valid = 0;
  state->phaseCount = 2;
  EXPECT_EQ(scRegisterReadBeforeWrite(state, start, kTemp, 9, 0xF), 1u);
}

TEST_F(Signature, ProjectiveRcpIsMarkedDirectOnlyUnderTheOption) {
  // The projective divide: 1 / w of input 1 goes to r0.x, the mul scales the same input by it, and
  // the result is sampled.
  ScIlInstruction* rcp = il(kRcpIl, kTemp, 0, 0x1, {src(kInput, 1, {3})});
  ScIlInstruction* mul = il(kMul, kTemp, 1, 0xF, {src(kInput, 1), src(kTemp, 0, {0})});
  il(kTex, kTemp, 2, 0xF, {src(kTemp, 1), src(kSampler, 0)});

  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(rcp) | marks(mul), 0);

  state->options = kOptionDirect;
  scMarkDirectTexcoordSamples(state);
  // Both halves of the divide carry the mark and the number of the input register.
  EXPECT_EQ(marks(rcp), kScIlDirectTexCoord);
  EXPECT_EQ(marks(mul), kScIlDirectTexCoord);
  EXPECT_EQ(rcp->texCoordRegister(), 1u);
  EXPECT_EQ(mul->texFlagWord, 1u << 12);
}

TEST_F(Signature, RcpReadAgainIsPairedInALargerProgramAndLeftAloneInOneBlock) {
  state->options = kOptionDirect;
  ScIlInstruction* rcp = il(kRcpIl, kTemp, 0, 0x1, {src(kInput, 2, {3})});
  // The reciprocal is the first factor here and the second in the mul of the previous test; the
  // pattern is found either way round.
  ScIlInstruction* mad =
      il(kMad, kTemp, 1, 0x3, {src(kTemp, 0, {0}), src(kInput, 2), src(kConst, 0)});
  il(kAdd, kTemp, 3, 0x1, {src(kTemp, 0, {0}), src(kConst, 1)});  // reads the rcp again

  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(rcp) | marks(mad), 0);

  // The same instructions with a second valid block. The pair now gets the paired mark instead of
  // the direct one, and each instruction points at the other.
  c.blocks[3].valid = 1;
  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(rcp), kScIlPairedTexCoord);
  EXPECT_EQ(marks(mad), kScIlPairedTexCoord);
  EXPECT_EQ(rcp->pairedWith, mad);
  EXPECT_EQ(mad->pairedWith, rcp);
}

TEST_F(Signature, RcpPatternsThatDoNotMatch) {
  state->options = kOptionDirect;
  // Each case spoils one condition of the match. In the first, the rcp writes only r0.x, but the
  // swizzle x, y under mask 0x3 also reads r0.y.
  struct Case {
    const char* what;
    uint32_t readerOp, readerMask;
    Src s0, s1, s2;
  } cases[] = {
      {"reads a component the rcp did not write", kMul, 0x3, src(kInput, 1), src(kTemp, 0, {0, 1}),
       src(kConst, 0)},
      {"other source is another input", kMul, 0xF, src(kInput, 2), src(kTemp, 0, {0}),
       src(kConst, 0)},
      {"through the third source of mad", kMad, 0xF, src(kInput, 1), src(kConst, 0),
       src(kTemp, 0, {0})},
      {"not a multiply", kAdd, 0xF, src(kInput, 1), src(kTemp, 0, {0}), src(kConst, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Both pointers are cleared together; otherwise the new rcp would be chained behind the
    // instructions of the previous case.
    state->firstIl = lastIl = nullptr;
    ScIlInstruction* rcp = il(kRcpIl, kTemp, 0, 0x1, {src(kInput, 1, {3})});
    // Only mad takes the third source; for the other opcodes s2 merely fills the table.
    ScIlInstruction* reader = k.readerOp == kMad ? il(kMad, kTemp, 1, k.readerMask, {k.s0, k.s1, k.s2})
                                                 : il(k.readerOp, kTemp, 1, k.readerMask, {k.s0, k.s1});
    scMarkDirectTexcoordSamples(state);
    EXPECT_EQ(marks(rcp) | marks(reader), 0);
  }
  // An input register outside the table is never taken.
  state->firstIl = lastIl = nullptr;
  // Apart from the register number this is the pair that matches in the projective test, so only
  // the range check can reject it: the input table has 37 registers.
  ScIlInstruction* rcp = il(kRcpIl, kTemp, 0, 0x1, {src(kInput, 40, {3})});
  ScIlInstruction* mul = il(kMul, kTemp, 1, 0xF, {src(kInput, 40), src(kTemp, 0, {0})});
  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(rcp) | marks(mul), 0);
}

TEST_F(Signature, CubeTransformIsMarkedWhenTheSamplerIsACubeMap) {
  state->options = kOptionDirect;
  ScIlInstruction* d[3];
  // Three dot products of input 2 with constants 0 to 2 fill r0.x, r0.y and r0.z through masks 1,
  // 2 and 4, which is a 3x3 matrix transform.
  for (uint32_t k = 0; k < 3; ++k) d[k] = il(kDp3, kTemp, 0, 1u << k, {src(kInput, 2), src(kConst, k)});
  ScIlInstruction* tex = il(kTex, kTemp, 1, 0xF, {src(kTemp, 0), src(kSampler, 1)});

  // Sampler 1 is the one the sample reads. With a type other than cube the same instructions stay
  // unmarked.
  state->samplerTypes[1] = 2;
  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(d[0]) | marks(tex), 0);

  state->samplerTypes[1] = kCubeTexture;
  scMarkDirectTexcoordSamples(state);
  // The sample is marked along with the three dot products, and all four name input 2.
  for (ScIlInstruction* r : {d[0], d[1], d[2], tex}) {
    EXPECT_EQ(marks(r), kScIlDirectTexCoord);
    EXPECT_EQ(r->texCoordRegister(), 2u);
  }
}

TEST_F(Signature, ProjectedSamplesOfTextureCoordinates) {
  state->options = kOptionDirect;
  setEntry(state->inputTable, 3, 0, kUsed | kInterp, 5, 0);
  setEntry(state->inputTable, 4, 0, kUsed | kInterp, 10, 0);
  // The last argument is the control word: 1 asks for a projected sample, 0 for a plain one. This
  // call meets both conditions; the next fails on the usage of its input and the one after on the
  // control word.
  ScIlInstruction* coord = il(kTex, kTemp, 0, 0xF, {src(kInput, 3), src(kSampler, 0)}, 1);
  ScIlInstruction* colour = il(kTex, kTemp, 1, 0xF, {src(kInput, 4), src(kSampler, 0)}, 1);
  ScIlInstruction* plain = il(kTex, kTemp, 2, 0xF, {src(kInput, 3), src(kSampler, 0)}, 0);
  ScIlInstruction* tReg = il(kTex, kTemp, 3, 0xF, {src(kTexture, 1), src(kSampler, 0)}, 1);
  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(coord), kScIlDirectTexCoord);
  EXPECT_EQ(coord->texCoordRegister(), 3u);
  EXPECT_EQ(marks(colour) | marks(plain), 0);
  EXPECT_EQ(marks(tReg), 0);  // t# are texture coordinates only before 3.0

  // Only the version changes, so the mark that now appears on tReg comes from the older meaning of
  // t registers.
  state->versionWord = kPs20;
  scMarkDirectTexcoordSamples(state);
  EXPECT_EQ(marks(tReg), kScIlDirectTexCoord);
  EXPECT_EQ(tReg->texCoordRegister(), 3u);  // input register t1 + 2
}

// ---- the perspective correction -----------------------------------------------------------

TEST_F(Signature, ConstantInterpolatedColourGetsNoCorrection) {
  // The entries have neither the interpolated nor the perspective flag, so nothing asks for a
  // reciprocal: the list, the destination and input register 32 must all stay as they were.
  for (uint32_t k = 0; k < 4; ++k) setEntry(state->inputTable, 0, k, kUsed | kDeclared, 10, 0);
  ScInstruction* load = intp(kIntpConst, 0, 4 * 4099);
  ScInstruction* end = op(kMovImm, 4 * 4100);
  EXPECT_EQ(scCorrectInterpolatedInputs(&c.compile.host, state), kScOk);
  EXPECT_EQ(c.list(), (Nodes{load, end}));
  EXPECT_EQ(load->dst.reg, 4u * 4099);
  EXPECT_EQ(state->programFlags[2], 0);
  EXPECT_EQ(state->inputTable.entries[32][0].flags & kUsed, 0);
}

TEST_F(Signature, LinearInputIsInterpolatedIntoAFreshRegisterAndMultipliedBack) {
  const uint8_t f = kUsed | kDeclared | kInterp | kPersp;
  setEntry(state->inputTable, 1, 0, f, 5, 0);
  setEntry(state->inputTable, 1, 1, f, 5, 0);
  // The load writes four components but z is not used and w has no entry of its own, so only x and
  // y get a multiply.
  setEntry(state->inputTable, 1, 2, kDeclared | kInterp | kPersp, 5, 0);  // not read
  const uint32_t t = 4 * 4100;
  ScInstruction* first = op(kMovImm, 4 * 4101);
  ScInstruction* load = intp(kIntpLinear, 1, t);
  load->ilIndex = 3;
  load->sourceTag = 9;
  ScInstruction* end = op(kMovImm, 4 * 4102);

  EXPECT_EQ(scCorrectInterpolatedInputs(&c.compile.host, state), kScOk);
  Nodes n = c.list();
  // Two nodes for the reciprocal, the first move, the load, two multiplies and the end: 2 + 1 + 1
  // + 2 + 1 = 7.
  ASSERT_EQ(n.size(), 7u);
  EXPECT_EQ(n[0]->opcode, kIntpLinear);
  EXPECT_EQ(n[0]->dst.reg, kRecipLinear);
  EXPECT_EQ(n[0]->src[0].kind, uint32_t(kScKindInput));
  // Input 32.x is interpolated like the colour data and then inverted in place, once for the
  // program; every corrected component is multiplied by the result.
  EXPECT_EQ(n[0]->src[0].reg, 32u);
  EXPECT_EQ(n[0]->src[0].component(), 0u);
  EXPECT_EQ(n[1]->opcode, kRcp);
  EXPECT_EQ(n[1]->dst.reg, kRecipLinear);
  EXPECT_EQ(n[1]->src[0].reg, kRecipLinear);
  // The reciprocal must come before any load that needs it, so it is put ahead of the old first
  // node, and both the phase and its block have to move their first pointers.
  EXPECT_EQ(c.phase.first, n[0]);
  EXPECT_EQ(c.blocks[2].first, n[0]);
  EXPECT_EQ(n[2], first);
  EXPECT_EQ(n[3], load);
  // The load is turned to a fresh register so that the multiplies can write the original ids t and
  // t + 1. Later readers of those ids then need no change.
  EXPECT_EQ(load->dst.reg, kFirstFresh);
  for (uint32_t k = 0; k < 2; ++k) {
    const ScInstruction* mul = n[4 + k];
    EXPECT_EQ(mul->opcode, kFmul);
    EXPECT_EQ(mul->dst.reg, t + k);
    EXPECT_EQ(mul->src[0].reg, kFirstFresh + k);
    EXPECT_EQ(mul->src[1].reg, kRecipLinear);
    // The multiplies inherit the IL index and source tag of the load they belong to.
    EXPECT_EQ(mul->ilIndex, 3);
    EXPECT_EQ(mul->sourceTag, 9);
  }
  EXPECT_EQ(n[6], end);
  EXPECT_EQ(c.phase.last, end);

  const ScSignatureEntry& w = state->inputTable.entries[32][0];
  EXPECT_EQ(w.flags, 0x91);
  EXPECT_EQ(w.usage, 32u);
  EXPECT_EQ(w.usageIndex, 0u);
  // A component that was corrected records its interpolation; the unread z keeps 0.
  EXPECT_EQ(state->inputTable.entries[1][0].interpolation, 5u);
  EXPECT_EQ(state->inputTable.entries[1][2].interpolation, 0u);
  EXPECT_TRUE(state->hasFlag(kScFlagInputsCorrected));
  EXPECT_TRUE(state->hasFlag(kScFlagInputsCorrected5));
  // One step of the counter covers the whole four-component register, not one step per component.
  EXPECT_EQ(c.program->freshIdCounter, 22401u);
}

TEST_F(Signature, ModesGetTheirOwnReciprocalAndSampleRateIsFlaggedOffChip17) {
  for (uint32_t chip : {17u, 5u}) {
    SCOPED_TRACE(chip);
    // The second chip needs an empty list and clean tables. The fresh id counter is not set back,
    // which is why this test compares no fresh ids.
    c.phase.first = c.phase.last = nullptr;
    c.blocks[2].first = c.blocks[2].last = nullptr;
    scInitSignatureTables(state);
    c.compile.host.chipFamily = chip;
    setEntry(state->inputTable, 2, 0, kUsed | kInterp | kPersp | kCentroid, 5, 1);
    setEntry(state->inputTable, 3, 0, kUsed | kInterp | kPersp, 5, 2);
    state->inputTable.entries[3][0].flags2 = kScSignatureSampleRate;
    setEntry(state->inputTable, 10, 0, kUsed | kInterp | kPersp, 0, 0);   // position: no vote
    setEntry(state->inputTable, 11, 0, kUsed | kDeclared | kPersp, 29, 0);  // face: no vote
    ScInstruction* cen = intp(kIntpCentroid, 2, 4 * 4100, 0);
    ScInstruction* smp = intp(kIntpSamp, 3, 4 * 4101, 0);

    EXPECT_EQ(scCorrectInterpolatedInputs(&c.compile.host, state), kScOk);
    Nodes n = c.list();
    // Both interpolations come first, then both reciprocals, then each load followed by its single
    // multiply: 2 + 2 + 2 * 2 = 8.
    ASSERT_EQ(n.size(), 8u);
    EXPECT_EQ(n[0]->opcode, kIntpCentroid);
    EXPECT_EQ(n[0]->dst.reg, kRecipCentroid);
    // The mode picks the component of input 32: x for linear, y for centroid, z for sample. The
    // destination register follows the same order.
    EXPECT_EQ(n[0]->src[0].component(), 1u);
    EXPECT_EQ(n[1]->opcode, kIntpSamp);
    EXPECT_EQ(n[1]->dst.reg, kRecipSample);
    EXPECT_EQ(n[1]->src[0].component(), 2u);
    // The extra flag belongs to the sample-rate interpolation alone, and only when the chip family
    // is not 17.
    EXPECT_EQ(bool(n[1]->groupFlags & kScGroupInterpolationFlag), chip != 17);
    EXPECT_FALSE(n[0]->groupFlags & kScGroupInterpolationFlag);
    EXPECT_EQ(n[2]->dst.reg, kRecipCentroid);
    EXPECT_EQ(n[3]->dst.reg, kRecipSample);
    EXPECT_EQ(n[4], cen);
    EXPECT_EQ(n[5]->src[1].reg, kRecipCentroid);
    EXPECT_EQ(n[6], smp);
    EXPECT_EQ(n[7]->src[1].reg, kRecipSample);
    // Position and face both carry the perspective flag, so if either were counted, the linear
    // entry would be in use here.
    EXPECT_EQ(state->inputTable.entries[32][0].flags & kUsed, 0);  // no linear vote
    EXPECT_EQ(state->inputTable.entries[32][1].flags, 0x91);
    EXPECT_EQ(state->inputTable.entries[32][2].flags2, kScSignatureSampleRate);
    EXPECT_EQ(state->inputTable.entries[10][0].interpolation, 0u);
  }
}

TEST_F(Signature, RunsShareOneFreshRegisterAndSkippedReadsStayUncorrected) {
  const uint8_t f = kUsed | kInterp | kPersp;
  for (uint32_t r : {1u, 2u, 4u, 5u})
    for (uint32_t k = 0; k < 4; ++k) setEntry(state->inputTable, r, k, f, 5, r);
  setEntry(state->inputTable, 6, 0, kUsed | kInterp, 5, 6);  // no perspective: no vote
  const uint32_t t = 4 * 4100;
  // Two loads in a row read input 1 into neighbouring components of one register, which makes them
  // a single run.
  ScInstruction* x = intp(kIntpLinear, 1, t, 0);
  ScInstruction* y = intp(kIntpLinear, 1, t + 1, 0);

  ScIlInstruction* direct = il(kTex, kTemp, 0, 0xF, {src(kInput, 2), src(kSampler, 0)}, 1);
  direct->texFlags = kScIlDirectTexCoord;
  direct->setTexCoordRegister(2);
  // The IL index leads to an instruction marked direct for input 2, the very register this node
  // loads, so it is left uncorrected.
  ScInstruction* fromDirect = intp(kIntpLinear, 2, 4 * 4101, 3, int32_t(direct->index));
  ScIlInstruction* eval = il(kEvalCentroid, kTemp, 1, 0xF, {src(kInput, 4)});
  ScInstruction* fromEval = intp(kIntpLinear, 4, 4 * 4102, 3, int32_t(eval->index));
  ScInstruction* other = intp(kIntpCentroid, 6, 4 * 4103, 3);  // centroid: no reciprocal
  // Points at the same marked instruction but loads input 5, while the mark names input 2, so the
  // exemption does not apply.
  ScInstruction* wrongMark = intp(kIntpLinear, 5, 4 * 4104, 0, int32_t(direct->index));

  EXPECT_EQ(scCorrectInterpolatedInputs(&c.compile.host, state), kScOk);
  Nodes n = c.list();
  // Only linear needs a reciprocal: 2 nodes, then two loads and two multiplies for the run, three
  // untouched loads, and one load with its multiply, 11 in all.
  ASSERT_EQ(n.size(), 11u);
  EXPECT_EQ(n[2], x);
  EXPECT_EQ(n[3], y);
  EXPECT_EQ(x->dst.reg, kFirstFresh);
  EXPECT_EQ(y->dst.reg, kFirstFresh + 1);
  // The multiplies follow the whole run rather than each load, and write back the original ids in
  // order.
  EXPECT_EQ(n[4]->dst.reg, t);
  EXPECT_EQ(n[5]->dst.reg, t + 1);
  EXPECT_EQ(n[5]->src[0].reg, kFirstFresh + 1);
  EXPECT_EQ(n[6], fromDirect);
  EXPECT_EQ(fromDirect->dst.reg, 4u * 4101);
  EXPECT_EQ(n[7], fromEval);
  EXPECT_EQ(fromEval->dst.reg, 4u * 4102);
  EXPECT_EQ(n[8], other);
  EXPECT_EQ(other->dst.reg, 4u * 4103);
  EXPECT_EQ(n[9], wrongMark);  // marked direct, but for another register
  // The next fresh register after the run's, 22404 + 4 = 22408: the three skipped loads in between
  // took no id.
  EXPECT_EQ(wrongMark->dst.reg, kFirstFresh + 4);
  EXPECT_EQ(n[10]->dst.reg, 4u * 4104);
  // The last load ended the list, so its multiply becomes the new last node and the phase's
  // pointer must follow.
  EXPECT_EQ(c.phase.last, n[10]);
}

TEST_F(Signature, CorrectionReportsANodeArrayThatCannotGrow) {
  setEntry(state->inputTable, 1, 0, kUsed | kInterp | kPersp, 5, 0);
  intp(kIntpLinear, 1, 4 * 4100);
  // Keeps the array header so that it can be put back at the end; the load above was created while
  // the array still worked.
  const ScChunkedArray nodes = state->nodeArray;
  state->nodeArray.data = nullptr;  // no further node can be had
  EXPECT_EQ(scCorrectInterpolatedInputs(&c.compile.host, state), kScOutOfMemory);
  // The flag is set only by a correction that ran to its end, so a failed one cannot pass for a
  // finished one.
  EXPECT_FALSE(state->hasFlag(kScFlagInputsCorrected));
  state->nodeArray = nodes;
}

// ---- the constant colour ---------------------------------------------------------------

TEST_F(Signature, ColourWrittenOnceByAnImmediateIsAConstant) {
  for (uint32_t k = 0; k < 4; ++k) setEntry(state->outputTable, 0, k, kUsed, 10, 0);
  // Component 3 of output register 0, the w of the colour.
  const uint32_t w = kScIdOutputBase + 3;
  // The query reads the value tables of class 0, rebuilt from the list.
  c.withValueTables();
  // The value tables describe the list as it was when they were rebuilt, so each change to the
  // list needs this full sequence before the query. A failing ASSERT leaves only the lambda, not
  // the test.
  auto query = [&] {
    scSelectRegisterClass(state, 0);
    ASSERT_EQ(scResetRegisterValues(state), kScOk);
    scRebuildRegisterValues(state);
    scQueryOutputSignature(state);
  };
  // A write to some other register, which must not count against the colour.
  op(0xa0070801, 4 * 4100);
  ScInstruction* imm = op(kMovImm, w, 0x3F800000, kScKindImmediate);
  // Cleared first, so that the value checked below can only come from the query. 0x3F800000 is 1.0
  // as a float.
  state->constantColour = 0;
  query();
  EXPECT_TRUE(state->hasFlag(kScFlagConstantColour));
  EXPECT_EQ(state->constantColour, 0x3F800000u);

  // Another immediate does not help: two writes to the same id are enough to rule out a constant.
  op(kMovImm, w, 0x3F000000, kScKindImmediate);  // written twice
  query();
  EXPECT_FALSE(state->hasFlag(kScFlagConstantColour));

  imm->opcode = kFmul;  // first written by arithmetic
  // Cutting the list after imm removes the second write, so the opcode is now the only reason to
  // refuse. The flag is set by hand to show that the query clears it.
  c.phase.last = imm;
  imm->next = nullptr;
  state->setFlag(kScFlagConstantColour);
  query();
  EXPECT_FALSE(state->hasFlag(kScFlagConstantColour));

  // No colour output: the flag is cleared and nothing else happens.
  imm->opcode = kMovImm;
  // With imm a single immediate write again, the cleared output table is all that separates this
  // from the first query.
  scInitSignatureTables(state);
  state->setFlag(kScFlagConstantColour);
  query();
  EXPECT_FALSE(state->hasFlag(kScFlagConstantColour));
  scFreeBlockWorkArrays(state);  // what the rebuilds left, as the compile's release frees it
}

}  // namespace
