// Register allocation on real programs compiled through scCompileShader.
// Right after the temporary allocation, a check written from the hardware
// registers' side runs the straight-line program forwards: every hardware
// component holds the token value last written into it (ITMS and ITML move
// values between components and memory slots), and every read must find in
// its component the value the token program reads there. A write into a
// component that still holds a value read later therefore shows up at that
// read. The outputs must hold their last values at the end.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ff_vertex_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/isa/listers.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/stage_code.h"
#include "sm4_tokens.h"

namespace {

constexpr uint32_t kTemp = 0, kHw = 16, kItm = 9;
constexpr uint32_t kItms = 0x84820e01, kItml = 0x84830e00, kNop = 0x80401ff8;
constexpr uint32_t kOutputIds = 0xC7000;

uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }
bool writesComponent(const ScInstruction* n, uint32_t j) {
  const uint32_t low = n->opcode & 0xFFFF;
  if (low == 0x0802 || low == 0x0882 || low == 0x0883 || low == 0x11A0 || low == 0x11B0)
    return j == 0;
  if (low == 0x0400 || low == 0x0500) return j < 2;
  const bool masked = (low >= 0x0F00 && low <= 0x0FFF) ||
                      (low >= 0x1810 && low <= 0x1819 && !(low & 2)) ||
                      (low >= 0x1880 && low <= 0x18B0);
  return !masked || (n->sampleWriteMask() >> j & 1);
}

// A token value: its id and the node that wrote it (null: live on entry).
struct Value {
  uint32_t id = ~0u;
  const ScInstruction* def = nullptr;
  bool operator==(const Value& o) const { return id == o.id && def == o.def; }
};

struct Seen {
  uint32_t status = ~0u;
  uint32_t tempRegisterCount = 0;
  uint32_t itms = 0, itml = 0, lowestStoreSlot = ~0u;
  // Spill stores (slot 20 on) with a NOP(6) on each side.
  uint32_t spillStores = 0, waitedStores = 0;
  std::vector<std::string> faults;
  std::string listing;
};
Seen* gSeen = nullptr;

std::string describe(const Value& v) {
  char text[64];
  snprintf(text, sizeof text, "%x@%p", v.id, static_cast<const void*>(v.def));
  return text;
}

// The hardware component an operand of kind 0 (through the allocation) or
// 16 (already a hardware number) names for component j; false for others.
bool hwComponent(ScCompileState* s, const ScInstruction* n, uint32_t kind, uint32_t id, uint32_t j,
                 uint32_t isUse, uint32_t* hw) {
  if (kind == kHw) {
    *hw = componentId(id, j);
    return true;
  }
  if (kind != kTemp) return false;
  ScHwOperand q{kTemp, componentId(id, j)};
  ScHwRegister r{};
  if (!scOperandHwRegister(s, &q, n, isUse, &r) || r.cls != kScHwClassGeneral) return false;
  *hw = r.number;
  return true;
}

void check(ScCompileState* s) {
  Seen& seen = *gSeen;
  std::map<uint32_t, Value> reg;           // hardware component -> value it holds
  std::map<uint32_t, Value> memory;        // ITM slot -> value
  std::map<uint32_t, const ScInstruction*> last;  // token id -> its last writer
  std::map<uint32_t, uint32_t> outputAt;   // output id -> component it was last written to
  auto fault = [&](const ScInstruction* n, const std::string& what) {
    char head[64];
    snprintf(head, sizeof head, "node %p op %08x: ", static_cast<const void*>(n), n->opcode);
    seen.faults.push_back(head + what);
  };
  const ScPhase& ph = s->program->phases[0];
  for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
    if (n->isBranch() && n != ph.last) fault(n, "the check runs over straight-line code only");
    char line[256];
    scListHwInstruction(s, n, line, sizeof line, 0, 0);
    seen.listing += line;
    seen.listing += '\n';
    if (n->opcode == kItms) {
      ++seen.itms;
      const uint32_t slot = n->src[1].reg;
      memory[slot] = reg[n->src[0].reg];
      if (slot < seen.lowestStoreSlot && n->src[0].reg >= 252) seen.lowestStoreSlot = slot;
      if (slot >= 20) {
        ++seen.spillStores;
        auto isWait = [](const ScInstruction* x) {
          return x && x->opcode == kNop && x->src[0].reg == 6;
        };
        if (isWait(n->prev) && isWait(n->next)) ++seen.waitedStores;
      }
      if (n->src[0].kind != kHw || n->dst.kind != kItm) fault(n, "ITMS operand kinds");
      continue;
    }
    if (n->opcode == kItml) {
      ++seen.itml;
      const uint32_t slot = n->src[1].reg;
      if (!memory.count(slot)) fault(n, "ITML of slot " + std::to_string(slot) + " never stored");
      reg[n->dst.reg] = memory[slot];
      continue;
    }
    uint32_t mask = 0, ids[3] = {}, dstFlag = 0, dstId = 0, extra = 0;
    scGetClassOperands(s, n, &mask, ids, &dstFlag, &dstId, &extra);
    for (uint32_t i = 0; i < 3; ++i) {
      const ScOperand& src = n->src[i];
      if (src.kind != kTemp && src.kind != kHw) continue;
      if (src.kind == kTemp && !(mask >> i & 1)) continue;
      const uint32_t token = src.kind == kHw ? scSpilledOperandOldId(src) : ids[i];
      const uint32_t base = src.kind == kHw ? src.reg : ids[i];
      const uint32_t width = (src.latencyFlags & kScOperandScalar) ? 1 : extra + 1;
      for (uint32_t j = 0; j < width && j < 4; ++j) {
        uint32_t hw;
        if (!hwComponent(s, n, src.kind, base, j, 1, &hw)) continue;
        const uint32_t id = componentId(token, j);
        const auto w = last.find(id);
        const Value want{id, w == last.end() ? nullptr : w->second};
        auto held = reg.find(hw);
        if (held == reg.end() && !want.def) {
          reg[hw] = want;  // live on entry: where the program finds it
          continue;
        }
        if (held == reg.end() || !(held->second == want))
          fault(n, "source " + std::to_string(i) + " reads " + describe(want) + " from component " +
                       std::to_string(hw) + ", which holds " +
                       (held == reg.end() ? std::string("nothing") : describe(held->second)));
      }
    }
    if (!n->writesDest() || (n->dst.kind != kTemp && n->dst.kind != kHw)) continue;
    const uint32_t token = n->dst.kind == kHw ? scSpilledOperandOldId(n->dst) : n->dst.reg;
    for (uint32_t j = 0; j <= n->extraComponents && j < 4; ++j) {
      if (!writesComponent(n, j)) continue;
      uint32_t hw;
      if (!hwComponent(s, n, n->dst.kind, n->dst.reg, j, 0, &hw)) continue;
      const uint32_t id = componentId(token, j);
      reg[hw] = Value{id, n};
      last[id] = n;
      if (id >= kOutputIds) outputAt[id] = hw;
    }
  }
  for (const auto& [id, hw] : outputAt)
    if (!(reg[hw] == Value{id, last[id]}))
      seen.faults.push_back("output " + std::to_string(id) + " is overwritten in component " +
                            std::to_string(hw));
}

uint32_t allocateAndCheck(ScCompileState* s) {
  const uint32_t status = scAllocateTempRegisters(s);
  gSeen->status = status;
  gSeen->tempRegisterCount = s->tempRegisterCount;
  if (status == kScOk) check(s);
  return status;
}

// The temporary allocations of the failure test, and how many of them
// ran out of memory.
struct AllocationCalls {
  uint32_t calls = 0, failed = 0;
} gAllocationCalls;
uint32_t countAllocations(ScCompileState* s) {
  ++gAllocationCalls.calls;
  const uint32_t status = scAllocateTempRegisters(s);
  if (status == kScOutOfMemory) ++gAllocationCalls.failed;
  return status;
}

struct Compiled {
  int32_t status = -1;
  Seen seen;
};

Compiled compile(const std::vector<uint32_t>& tokens) {
  Compiled r;
  gSeen = &r.seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.allocateTempRegisters = allocateAndCheck;
  scSetCompileStepsForTest(&steps);
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  c.host.vertexFloatConstants = 256;
  c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
  auto shader = std::make_unique<ScCompiledShader>();
  r.status = c.compileTokens(tokens, shader.get());
  scSetCompileStepsForTest(nullptr);
  c.releaseCompile(shader.get());
  gSeen = nullptr;
  return r;
}

void expectSound(const Compiled& r) {
  EXPECT_GE(r.status, 0) << r.seen.listing;
  EXPECT_EQ(r.seen.status, kScOk) << "the temporary allocation ran and succeeded";
  for (const std::string& f : r.seen.faults) ADD_FAILURE() << f;
  if (!r.seen.faults.empty()) ADD_FAILURE() << r.seen.listing;
}

using sm4t::ilOpcode;
using sm4t::reg4;
constexpr uint32_t kPosition = 1;
uint32_t out(uint32_t mask) { return reg4(sm4t::kOutput).mask(mask); }
uint32_t in() { return reg4(sm4t::kInput).swizzle(0, 1, 2, 3); }
uint32_t temp() { return reg4(sm4t::kTemp).swizzle(0, 1, 2, 3); }
uint32_t tempOut(uint32_t mask) { return reg4(sm4t::kTemp).mask(mask); }
uint32_t imm4() { return sm4t::Operand{}.comps(sm4t::kComp4).type(sm4t::kImmediate32); }
uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

sm4t::Program vertexProgram(uint32_t temps, uint32_t outputs) {
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition});
  for (uint32_t o = 1; o < outputs; ++o) vs.add({ilOpcode(kScIl4DclOutput, 3), out(0xF), o});
  vs.add({ilOpcode(kScIl4DclTemps, 2), temps});
  return vs;
}

// r0 and r1 are live together and both read at the end; r2 is written
// after r1's last read.
TEST(RegallocCompile, OverlappingTemporariesGetDistinctComponents) {
  sm4t::Program vs = vertexProgram(3, 3);
  vs.add({ilOpcode(kScIl4Mul, 7), tempOut(0xF), 0, in(), 0, in(), 1,
          ilOpcode(kScIl4Add, 7), tempOut(0xF), 1, in(), 0, in(), 1,
          ilOpcode(kScIl4Mul, 7), tempOut(0xF), 2, temp(), 0, temp(), 1,
          ilOpcode(kScIl4Add, 7), out(0xF), 0, temp(), 2, temp(), 0,
          ilOpcode(kScIl4Mul, 7), out(0xF), 1, temp(), 1, temp(), 1,
          ilOpcode(kScIl4Add, 7), out(0xF), 2, temp(), 2, temp(), 1});
  const Compiled r = compile(vs.finish());
  expectSound(r);
  EXPECT_EQ(r.seen.itms, 0u) << r.seen.listing;
  EXPECT_GT(r.seen.tempRegisterCount, 0u);
  EXPECT_LE(r.seen.tempRegisterCount, 256u);
}

// Partial writes, a dot product writing one component, a multiply-add and
// reads of components never written (their zero moves are values too).
TEST(RegallocCompile, PartialWritesAndADotProduct) {
  sm4t::Program vs = vertexProgram(3, 2);
  vs.add({ilOpcode(kScIl4Mov, 5), tempOut(0x1), 2, in(), 0,
          ilOpcode(kScIl4Mul, 7), tempOut(0xF), 0, in(), 0, in(), 1,
          ilOpcode(kScIl4Mad, 9), tempOut(0x3), 1, temp(), 0, in(), 1, in(), 0,
          ilOpcode(kScIl4Add, 7), out(0xF), 0, temp(), 0, temp(), 1,
          ilOpcode(kScIl4Mul, 7), out(0xE), 1, temp(), 1, temp(), 1,
          ilOpcode(kScIl4Dp4, 7), out(0x1), 1, temp(), 2, in(), 0});
  expectSound(compile(vs.finish()));
}

// 70 four-component temporaries are all live before the first of them is
// read: 280 components, more than the 252 the colouring may hand out.
std::vector<uint32_t> pressureProgram(uint32_t live) {
  sm4t::Program vs = vertexProgram(live + 1, 1);
  for (uint32_t i = 0; i < live; ++i)
    vs.add({ilOpcode(kScIl4Add, 10), tempOut(0xF), i, in(), 0, imm4(), floatBits(1.0f + i),
            floatBits(2.0f + i), floatBits(3.0f + i), floatBits(4.0f + i)});
  vs.add({ilOpcode(kScIl4Mul, 7), tempOut(0xF), live, temp(), 0, temp(), 1});
  for (uint32_t i = 2; i < live; ++i)
    vs.add({ilOpcode(kScIl4Mul, 7), tempOut(0xF), live, temp(), live, temp(), i});
  vs.add({ilOpcode(kScIl4Mov, 5), out(0xF), 0, temp(), live});
  return vs.finish();
}

TEST(RegallocCompile, MoreLiveValuesThanRegistersSpillToIndexedMemory) {
  const Compiled r = compile(pressureProgram(70));
  expectSound(r);
  EXPECT_GT(r.seen.itms, 0u) << r.seen.listing;
  EXPECT_GT(r.seen.itml, 0u);
  EXPECT_EQ(r.seen.lowestStoreSlot, 20u) << "spill slots count from 20";
  // Every spilled value is an add's result, written at issue: the store
  // waits for it, and the next instruction waits for the store.
  EXPECT_GT(r.seen.spillStores, 0u);
  EXPECT_EQ(r.seen.waitedStores, r.seen.spillStores);
  EXPECT_EQ(r.seen.tempRegisterCount, 256u) << "a spill takes the whole limit";
}

TEST(RegallocCompile, JustBelowTheBudgetNothingSpills) {
  const Compiled r = compile(pressureProgram(40));
  expectSound(r);
  EXPECT_EQ(r.seen.itms, 0u);
  EXPECT_LE(r.seen.tempRegisterCount, 252u);
}

// Every host allocation and scratch chunk fails in turn from the n-th on:
// each compile either succeeds or returns a negative status, and nothing
// stays held. The pressure program's allocation spills once enough succeeds.
TEST(RegallocCompile, FailingAllocationsOverASpillingCompileLeakNothing) {
  const std::vector<uint32_t> tokens = pressureProgram(70);
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.allocateTempRegisters = countAllocations;
  scSetCompileStepsForTest(&steps);
  gAllocationCalls = {};
  bool succeeded = false;
  for (uint64_t n = 1; n < 2000 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile c;
    *c.state = ScCompileState{};
    c.host.vertexFloatConstants = 256;
    auto shader = std::make_unique<ScCompiledShader>();
    ScCompileRequest request{};
    request.host = &c.host;
    request.program = tokens.data();
    request.programLength = uint32_t(tokens.size() * 4);
    request.compiledShader = shader.get();
    qmtest::ScTestCompile::failFrom(n);
    const int32_t status = scCompileShader(&request, c.state.get());
    qmtest::ScTestCompile::failFrom(0);
    c.releaseCompile(shader.get());
    succeeded = status >= 0;
    if (!succeeded) {
      EXPECT_EQ(uint32_t(status), kScOutOfMemory);
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
  scSetCompileStepsForTest(nullptr);
  EXPECT_TRUE(succeeded) << "the compile succeeds once enough allocations succeed";
  EXPECT_GT(gAllocationCalls.failed, 0u) << "some failures hit the temporary allocation";
}

class RegallocCompileFf : public fftest::FfVertexProgramTest {};

// Texture-coordinate generation without lighting: straight-line code.
TEST_F(RegallocCompileFf, TexGenFixedFunctionVertexProgram) {
  __glQ7ExcKeySetTexGen(key(), 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
  const std::vector<uint32_t> program = generate();
  ASSERT_FALSE(program.empty());
  expectSound(compile(program));
}

}  // namespace
