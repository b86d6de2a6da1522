// Input loads before allocation: vertex programs read preloaded input
// registers (one load per register at the start, every other load gone or
// turned into a move), chip type 17 keeps its loads, and the last load of a
// block can carry the end flag.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "sm4_tokens.h"
#include "token_asm.h"

namespace {

using sm4t::ilOpcode;
using sm4t::reg4;
constexpr uint32_t kPreloaded = 0xC6000;

bool isLoad(const ScInstruction* n) {
  return (n->opcode & 0xFFFF) >= 0x1100 && (n->opcode & 0xFFFF) <= 0x1107;
}

struct Seen {
  std::vector<uint32_t> loads;      // destination ids of the loads, in list order
  std::vector<uint32_t> loadFlags;  // their inputFlags
  std::vector<uint32_t> moveSources;  // FMOVs through the register-addressed input file
  uint32_t preloadedReads = 0;      // source operands reading the preloaded range
  uint32_t shifts = 0, subtracts = 0;
  std::set<uint32_t> loadedBefore;  // the component ids the loads wrote before the step
  uint32_t rotatedLoads = 0;  // loads whose destination starts past component x
  // Reads of a load's components: the operand and the preloaded id of the
  // input component it read first; misdirected counts those the step
  // pointed at the preloaded register's other components.
  std::vector<std::pair<const ScOperand*, uint32_t>> reads;
  uint32_t misdirected = 0;
  uint32_t staleReads = 0;  // sources naming one of them after it, where no load is left
  std::string listing;
};
Seen* gSeen = nullptr;
uint32_t gInputMarking = 0;

void record(ScCompileState* s) {
  Seen& seen = *gSeen;
  std::set<uint32_t> loadedNow;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    if (isLoad(n)) loadedNow.insert(n->dst.reg & ~3u);
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    for (const ScOperand& o : n->src)
      if (o.kind == kScKindGeneral && seen.loadedBefore.count(o.reg) && !loadedNow.count(o.reg & ~3u))
        ++seen.staleReads;
    if (isLoad(n)) {
      seen.loads.push_back(n->dst.reg);
      seen.loadFlags.push_back(n->inputFlags);
    }
    if (n->opcode == schw::kFmov && n->src[0].kind == 1)
      seen.moveSources.push_back(n->src[0].kind << 24 | n->src[0].reg);
    if (n->opcode == schw::kShli) ++seen.shifts;
    if (n->opcode == schw::kIsubi) ++seen.subtracts;
    for (const ScOperand& o : n->src)
      if (o.kind == 0 && o.reg >= kPreloaded && o.reg <= 0xC6FFF && !isLoad(n)) ++seen.preloadedReads;
  }
  seen.listing = listing::compileListing(s);
}

uint32_t finalizeAndRecord(ScCompileState* s) {
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    if (isLoad(n) && n->dst.kind == kScKindGeneral)
      for (uint32_t k = 0; k <= (n->extraComponents & 3u); ++k)
        gSeen->loadedBefore.insert((n->dst.reg & ~3u) | ((n->dst.reg + k) & 3u));
  std::map<uint32_t, uint32_t> inputOf;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    if (!isLoad(n) || n->dst.kind != kScKindGeneral || n->inputReg < 0) continue;
    if (n->dst.reg & 3u) ++gSeen->rotatedLoads;
    for (uint32_t k = 0; k <= (n->extraComponents & 3u); ++k)
      inputOf[(n->dst.reg & ~3u) | ((n->dst.reg + k) & 3u)] = kPreloaded + 4 * uint32_t(n->inputReg) + k;
  }
  for (uint32_t p = 0; p < s->phaseCount; ++p)
    for (ScInstruction* n = s->program->phases[p].first; n; n = n->next)
      for (const ScOperand& o : n->src)
        if (o.kind == kScKindGeneral && !isLoad(n) && inputOf.count(o.reg))
          gSeen->reads.push_back({&o, inputOf[o.reg]});
  const uint32_t st = scFinalizeInputLoads(s);
  for (auto [o, id] : gSeen->reads)
    if (o->reg >= kPreloaded && o->reg <= 0xC6FFF && o->reg != id) ++gSeen->misdirected;
  record(s);
  return st;
}

void markAndRecord(ScCompileState* s, uint32_t phase, uint32_t block) {
  s->program->inputMarking = gInputMarking;
  scMarkLastInputLoad(s, phase, block);
}

struct Loaded {
  int32_t status = -1;
  Seen seen;
};

Loaded compile(const std::vector<uint32_t>& tokens, uint32_t chip = 0, uint64_t option = 1) {
  Loaded r;
  gSeen = &r.seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.finalizeInputLoads = finalizeAndRecord;
  steps.markLastInputLoad = markAndRecord;
  scSetCompileStepsForTest(&steps);
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  c.host.chipFamily = chip;
  c.host.optionWord = option;
  auto shader = std::make_unique<ScCompiledShader>();
  r.status = c.compileTokens(tokens, shader.get());
  scSetCompileStepsForTest(nullptr);
  c.releaseCompile(shader.get());
  gSeen = nullptr;
  return r;
}

uint32_t out(uint32_t mask) { return reg4(sm4t::kOutput).mask(mask); }
uint32_t in() { return reg4(sm4t::kInput).swizzle(0, 1, 2, 3); }
uint32_t temp() { return reg4(sm4t::kTemp).swizzle(0, 1, 2, 3); }
uint32_t tempOut(uint32_t mask) { return reg4(sm4t::kTemp).mask(mask); }

// v0, v2 and v5 declared and read, v0 and v2 twice.
std::vector<uint32_t> threeInputs(uint32_t version) {
  sm4t::Program vs(version);
  for (uint32_t r : {0u, 2u, 5u}) vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), r});
  vs.add({ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, 1, ilOpcode(kScIl4DclOutput, 3), out(0xF), 1,
          ilOpcode(kScIl4DclTemps, 2), 1,
          ilOpcode(kScIl4Mul, 7), tempOut(0xF), 0, in(), 0, in(), 2,
          ilOpcode(kScIl4Add, 7), out(0xF), 0, temp(), 0, in(), 5,
          ilOpcode(kScIl4Add, 7), out(0xF), 1, in(), 0, in(), 2});
  return vs.finish();
}

TEST(InputLoads, VertexProgramsReadOnePreloadedRegisterPerInput) {
  const Loaded r = compile(threeInputs(sm4t::version(sm4t::kVertex, 4, 0)));
  ASSERT_GE(r.status, 0) << r.seen.listing;
  EXPECT_EQ(r.seen.loads, (std::vector<uint32_t>{kPreloaded, kPreloaded + 8, kPreloaded + 20}))
      << r.seen.listing;
  EXPECT_TRUE(r.seen.moveSources.empty());
  // Every load had a single value: its readers (8 + 4 + 8 components) took over.
  EXPECT_EQ(r.seen.preloadedReads, 20u) << r.seen.listing;
  for (uint32_t flags : r.seen.loadFlags) EXPECT_FALSE(flags & kScInputLastLoad);
}

// A reader that reads one input in two operands reads the preloaded register
// in both: no operand is left on the removed load's register.
TEST(InputLoads, AReaderOfOneInputInTwoOperandsReadsThePreloadedRegisterInBoth) {
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
      "mov r0.xyzw, v0.xyzw\nmul o0.xyzw, -r0.xxxx, r0.xxxx\nret\n",
      &tokens, &error))
      << error;
  const Loaded r = compile(tokens, 0, ~uint64_t(0));
  ASSERT_GE(r.status, 0) << r.seen.listing;
  EXPECT_EQ(r.seen.loads, (std::vector<uint32_t>{kPreloaded})) << r.seen.listing;
  EXPECT_EQ(r.seen.staleReads, 0u) << r.seen.listing;
  EXPECT_GE(r.seen.preloadedReads, 2u) << r.seen.listing;
}

// A load whose destination starts past component x (a copy into a register
// a subroutine reads, calls not inlined): its readers read the preloaded
// components of the input components they read.
TEST(InputLoads, ReadersOfARotatedLoadReadTheirOwnInputComponents) {
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
      "dcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 5\n"
      "mov r0.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\nmov r2.xyzw, v2.xyzw\nmov r3.xyzw, v0.xyzw\n"
      "call l0\nmov r4.x, l(0)\nloop\n  ige r4.y, r4.x, l(2)\n  breakc_nz r4.y\n"
      "  add r1.xyzw, r0.yzwx, r1.xxxx\n  iadd r4.x, r4.x, l(1)\nendloop\n"
      "mov o0.xyzw, r0.xyzw\nadd o1.xyzw, r1.xyzw, r2.xyzw\nret\n"
      "label l0\nmad r1.xyzw, r1.xyzw, l(3.0, 4.0, 0.25, 1.0), r2.xyzw\nret\n",
      &tokens, &error))
      << error;
  const Loaded r = compile(tokens, 0, ~(uint64_t(1) << 20));
  ASSERT_GE(r.status, 0) << r.seen.listing;
  EXPECT_GE(r.seen.rotatedLoads, 1u) << r.seen.listing;
  EXPECT_FALSE(r.seen.reads.empty());
  EXPECT_EQ(r.seen.misdirected, 0u) << r.seen.listing;
}

TEST(InputLoads, ChipType17WithTheLoadOptionClearKeepsTheLoads) {
  const Loaded kept = compile(threeInputs(sm4t::version(sm4t::kVertex, 4, 0)), 17, 0);
  ASSERT_GE(kept.status, 0) << kept.seen.listing;
  EXPECT_EQ(kept.seen.preloadedReads, 0u);
  ASSERT_FALSE(kept.seen.loads.empty());
  for (uint32_t id : kept.seen.loads) EXPECT_LT(id, kPreloaded) << kept.seen.listing;
  // With the option set, chip 17 gets the preloaded form as every other chip.
  const Loaded preloaded = compile(threeInputs(sm4t::version(sm4t::kVertex, 4, 0)), 17, 1);
  EXPECT_EQ(preloaded.seen.loads.size(), 3u) << preloaded.seen.listing;
}

TEST(InputLoads, PixelAndGeometryProgramsAreNotFinalised) {
  sm4t::Program ps(sm4t::version(sm4t::kPixel, 4, 0));
  ps.add({ilOpcode(kScIl4DclInputPs, 3, 2), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutput, 3), out(0xF), 0,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0});
  const Loaded r = compile(ps.finish());
  ASSERT_GE(r.status, 0) << r.seen.listing;
  EXPECT_EQ(r.seen.preloadedReads, 0u) << r.seen.listing;
}

// Inputs read through an index: every register from the first to the last
// declared one is preloaded, and the load becomes a move through the
// input file addressed by (index - first) << 2.
TEST(InputLoads, RelativeReadsPreloadTheDeclaredRangeAndMoveThroughTheIndex) {
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  for (uint32_t r = 1; r <= 4; ++r) vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), r});
  const uint32_t relative = reg4(sm4t::kInput).swizzle(0, 1, 2, 3).rep0(3);
  const uint32_t indexX = sm4t::Operand{}.comps(2).select(0).type(sm4t::kTemp).dims(1);
  vs.add({ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, 1, ilOpcode(kScIl4DclTemps, 2), 1,
          ilOpcode(kScIl4Mov, 5), tempOut(0xF), 0, in(), 1,
          ilOpcode(kScIl4Mov, 7), out(0xF), 0, relative, 1, indexX, 0});
  const Loaded r = compile(vs.finish());
  ASSERT_GE(r.status, 0) << r.seen.listing;
  EXPECT_EQ(r.seen.loads, (std::vector<uint32_t>{kPreloaded + 4, kPreloaded + 8, kPreloaded + 12,
                                                 kPreloaded + 16}))
      << r.seen.listing;
  EXPECT_EQ(r.seen.moveSources.size(), 1u) << r.seen.listing;
  EXPECT_EQ(r.seen.subtracts, 1u) << "the first declared register is 1";
  EXPECT_GE(r.seen.shifts, 1u);
}

// With marking enabled, the last load of the main block carries the end
// flag; the block's first instruction is never examined.
TEST(InputLoads, MarkingFlagsTheLastLoadOfTheBlock) {
  gInputMarking = 1;
  const Loaded r = compile(threeInputs(sm4t::version(sm4t::kVertex, 4, 0)), 17, 0);
  gInputMarking = 0;
  ASSERT_GE(r.status, 0) << r.seen.listing;
  ASSERT_GE(r.seen.loads.size(), 2u) << r.seen.listing;
  uint32_t flagged = 0;
  for (uint32_t f : r.seen.loadFlags) flagged += (f & kScInputLastLoad) ? 1 : 0;
  EXPECT_EQ(flagged, 1u) << r.seen.listing;
  EXPECT_TRUE(r.seen.loadFlags.back() & kScInputLastLoad) << r.seen.listing;
  // Without marking nothing is flagged.
  const Loaded plain = compile(threeInputs(sm4t::version(sm4t::kVertex, 4, 0)), 17, 0);
  for (uint32_t f : plain.seen.loadFlags) EXPECT_FALSE(f & kScInputLastLoad);
}

// A failed allocation of a preload fails the compile and leaks nothing.
TEST(InputLoads, FailuresEndTheCompileCleanly) {
  const std::vector<uint32_t> tokens = threeInputs(sm4t::version(sm4t::kVertex, 4, 0));
  bool succeeded = false;
  for (uint64_t n = 1; n < 3000 && !succeeded; ++n) {
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    {
      qmtest::ScTestCompile c;
      *c.state = ScCompileState{};
      c.host.optionWord = 1;
      auto shader = std::make_unique<ScCompiledShader>();
      qmtest::ScTestCompile::failFrom(n);
      const int32_t status = c.compileTokens(tokens, shader.get());
      qmtest::ScTestCompile::failFrom(0);
      c.releaseCompile(shader.get());
      succeeded = status >= 0;
      if (!succeeded) {
        EXPECT_EQ(uint32_t(status), kScOutOfMemory) << n;
      }
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before) << n;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
