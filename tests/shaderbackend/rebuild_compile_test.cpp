// Real programs compiled through scCompileShader: after every rebuild of the
// register values, class 0's value and use tables agree with a count taken
// straight from the node list. Each written temporary component is one
// value defined by its node, each temporary source component read is a use
// of a value of its id, and no value or use is left over. A failure prints
// what disagreed and the node listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ff_vertex_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/listers.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/stage_code.h"
#include "sm4_tokens.h"

namespace {

constexpr uint32_t kTemp = 0, kArray = 20, kImmediate = 3;
constexpr uint32_t kMov = 0x80030CA6;

uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }
uint32_t valueKey(uint32_t id) { return id >= kScArrayIdBase ? id & ~0xFFu : id; }
// An array operand names its array by number; its id is the index register.
uint32_t arrayId(int16_t arrayNumber) { return kScArrayIdBase + 256u * uint32_t(arrayNumber); }
// Whether an instruction writes component j of its destination: dot
// products and reductions write the result component only, the 32-bit
// multiplies two, loads and samples those of their write mask.
bool writesComponent(const ScInstruction* n, uint32_t j) {
  const uint32_t low = n->opcode & 0xFFFF;
  if (low == 0x0802 || low == 0x0882 || low == 0x0883 || low == 0x11A0 || low == 0x11B0)
    return j == 0;
  if (low == 0x0400 || low == 0x0500) return j < 2;
  const bool masked = (low >= 0x0F00 && low <= 0x0FFF) ||
                      (low >= 0x1810 && low <= 0x1819 && !(low & 2)) ||
                      (low >= 0x1880 && low <= 0x18B0);
  if (low >= 0x0F00 && low <= 0x0FFF) return n->componentMask >> j & 1;
  return !masked || (n->sampleWriteMask() >> j & 1);
}

// What the checks saw over one compile.
struct Report {
  int32_t status = -1;
  uint32_t rebuilds = 0;
  uint32_t values = 0, uses = 0;  // over all checked rebuilds
  uint32_t indexUses = 0;
  uint32_t linkedIndexAdds = 0, unlinkedIndexAdds = 0;  // after the index adds fold
  std::vector<std::string> faults;
};
Report* gReport = nullptr;
std::set<const ScInstruction*> gBefore;  // the nodes as the rebuild met them

std::vector<ScInstruction*> nodesOf(ScCompileState* s) {
  std::vector<ScInstruction*> nodes;
  for (uint32_t p = 0; p < s->phaseCount && s->program->phases; ++p) {
    const ScPhase& ph = s->program->phases[p];
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) nodes.push_back(n);
  }
  return nodes;
}

std::string listing(ScCompileState* s) {
  std::string out;
  for (ScInstruction* n : nodesOf(s)) {
    char line[256];
    scListHwInstruction(s, n, line, sizeof line, 0, 0);
    out += line;
    out += '\n';
  }
  return out;
}

void fault(const char* fmt, const ScInstruction* n, uint32_t a = 0, uint32_t b = 0) {
  char text[256];
  snprintf(text, sizeof text, fmt, a, b);
  char where[64];
  snprintf(where, sizeof where, " (node %p op %08x)", static_cast<const void*>(n),
           n ? n->opcode : 0);
  gReport->faults.push_back(std::string("rebuild ") + std::to_string(gReport->rebuilds) + ": " +
                            text + where);
}

// Class 0's tables against the node list.
void checkClass0(ScCompileState* s) {
  ++gReport->rebuilds;
  ScProgram* prog = s->program;
  ASSERT_EQ(prog->currentClass, kScClassTemp);
  ScValueTables& t = prog->classTables[kScClassTemp];
  ScValue* values = scValueRecords(&t.values);
  ScUse* uses = scUseRecords(&t.uses);
  const std::vector<ScInstruction*> list = nodesOf(s);
  const std::set<const ScInstruction*> nodes(list.begin(), list.end());
  gReport->values += t.values.count;
  gReport->uses += t.uses.count;

  // The repair moves the use walk put in: new zero moves of a temporary.
  std::set<std::pair<const ScInstruction*, uint32_t>> repaired;  // (reader, component id)
  for (size_t i = 0; i < list.size(); ++i) {
    const ScInstruction* n = list[i];
    if (gBefore.count(n)) continue;
    if (n->opcode != kMov || n->dst.kind != kTemp || n->src[0].kind != kImmediate) {
      fault("a node the rebuild added is not a zero move", n);
      continue;
    }
    for (size_t k = i + 1; k < list.size(); ++k)
      if (gBefore.count(list[k])) {
        repaired.insert({list[k], n->dst.reg});
        break;
      }
  }

  // Definitions: every written temporary component of a node that was there
  // when the rebuild ran is exactly one value of that node.
  std::map<std::pair<const ScInstruction*, uint32_t>, uint32_t> defs;
  for (uint32_t v = 0; v < t.values.count; ++v) {
    const ScValue& x = values[v];
    if (x.def == scPseudoInstruction(kScPseudoEntry)) continue;
    if (!nodes.count(x.def)) {
      fault("value %u is defined by a node not in the list", x.def, v);
      continue;
    }
    const ScInstruction* d = x.def;
    if (!d->writesDest() || (d->dst.kind != kTemp && d->dst.kind != kArray)) {
      fault("value %u's node writes no temporary", d, v);
      continue;
    }
    const uint32_t id = d->dst.kind == kArray ? arrayId(d->dst.relBase)
                                              : valueKey(componentId(d->dst.reg, x.component));
    if (x.id != id) fault("value %u has id %x", d, v, x.id);
    if (++defs[{d, x.component}] > 1) fault("component %u defined twice", d, x.component);
  }
  for (const ScInstruction* n : list) {
    if (!gBefore.count(n) || !n->writesDest() || (n->dst.kind != kTemp && n->dst.kind != kArray))
      continue;
    const uint32_t count = n->extraComponents + 1;
    for (uint32_t j = 0; j < count && j < 4; ++j) {
      const bool written = writesComponent(n, j);
      const bool has = defs.count({n, j});
      if (written && !has) fault("written component %u has no value", n, j);
      if (!written && has) fault("unwritten component %u has a value", n, j);
    }
  }

  // Uses: each use hangs on exactly one value list, no record is left
  // outside the lists, and each reads the value's id.
  std::vector<uint32_t> seen(t.uses.count, 0);
  std::set<std::tuple<const ScInstruction*, uint32_t, uint32_t>> reads;  // (reader, slot, id)
  for (uint32_t v = 0; v < t.values.count; ++v) {
    uint32_t steps = 0;
    for (uint32_t u = values[v].firstUse; u != kScNone; u = uses[u].nextUse) {
      if (u >= t.uses.count || ++steps > t.uses.count) {
        fault("value %u's use list leaves the table", nullptr, v);
        break;
      }
      ++seen[u];
      const ScUse& use = uses[u];
      if (!nodes.count(use.instr)) {
        fault("use %u of value %u is read by a node not in the list", use.instr, u, v);
        continue;
      }
      if (use.operand == 4) {
        // An index register: named by an indexed destination or source.
        const ScInstruction* r = use.instr;
        bool named = (r->dst.kind == kArray || r->dst.kind == 1) && r->dst.reg == values[v].id;
        for (const ScOperand& src : r->src)
          named |= (src.kind == kArray || src.kind == 1) && src.reg == values[v].id;
        if (!named) fault("index use %u of value %u names no indexed operand", r, u, v);
        ++gReport->indexUses;
      }
      if (use.operand < 3) {
        const ScOperand& src = use.instr->src[use.operand];
        const uint32_t id = src.kind == kArray ? arrayId(src.relBase)
                                               : valueKey(componentId(src.reg, use.component));
        if ((src.kind != kTemp && src.kind != kArray) || values[v].id != id)
          fault("use %u reads another id than value %u's", use.instr, u, v);
        reads.insert({use.instr, use.operand, id});
      }
    }
  }
  for (uint32_t u = 0; u < t.uses.count; ++u)
    if (seen[u] != 1) fault("use %u is on %u value lists", uses[u].instr, u, seen[u]);

  // Reads: every temporary source component a node reads is a use, or a
  // read the repair covered with a zero move.
  for (ScInstruction* n : list) {
    uint32_t mask = 0, ids[3] = {}, dstFlag = 0, dstId = 0, extra = 0;
    scGetClassOperands(s, n, &mask, ids, &dstFlag, &dstId, &extra);
    // A call that compares nothing reads no source.
    const uint32_t low = n->opcode & 0xFFFF;
    if (low >= 0x1910 && low <= 0x1914 && (n->condition == 0 || n->condition == 7)) mask = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      if (!(mask >> i & 1) || n->src[i].kind != kTemp) continue;
      const uint32_t width = (n->src[i].latencyFlags & kScOperandScalar) ? 1 : extra + 1;
      for (uint32_t j = 0; j < width && j < 4; ++j) {
        const uint32_t id = valueKey(componentId(ids[i], j));
        bool used = false;
        for (uint32_t k = 0; k <= i && !used; ++k)
          used = reads.count({n, k, id}) && (k == i || ids[k] == ids[i]);
        if (!used && !repaired.count({n, id}))
          fault("source %u component %u is no use", n, i, j);
      }
    }
  }
}

template <auto Real>
uint32_t checked(ScCompileState* s) {
  gBefore.clear();
  for (ScInstruction* n : nodesOf(s)) gBefore.insert(n);
  const uint32_t status = Real(s);
  if (status == kScOk && gReport) {
    const size_t before = gReport->faults.size();
    checkClass0(s);
    if (gReport->faults.size() != before) gReport->faults.push_back(listing(s));
  }
  return status;
}

// After the fold, whether each IADDI is the address link of an operand.
void foldChecked(ScCompileState* s) {
  scFoldIndexAdds(s);
  if (!gReport) return;
  const std::vector<ScInstruction*> list = nodesOf(s);
  for (const ScInstruction* n : list) {
    if (n->opcode != schw::kIaddi) continue;
    bool linked = false;
    for (const ScInstruction* m : list) {
      linked |= m->dst.addressLink == n;
      for (const ScOperand& src : m->src) linked |= src.addressLink == n;
    }
    ++(linked ? gReport->linkedIndexAdds : gReport->unlinkedIndexAdds);
  }
}

Report compile(const std::vector<uint32_t>& tokens) {
  Report r;
  gReport = &r;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.rebuildRegisterValues = checked<&scRebuildRegisterValues>;
  steps.rebuildAllRegisterClasses = checked<&scRebuildAllRegisterClasses>;
  steps.foldIndexAdds = foldChecked;
  scSetCompileStepsForTest(&steps);
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  c.host.optionWord = ~0ull;  // every optional pass, the value rebuild among them
  c.host.vertexFloatConstants = 256;
  c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
  auto shader = std::make_unique<ScCompiledShader>();
  r.status = c.compileTokens(tokens, shader.get());
  scSetCompileStepsForTest(nullptr);
  c.releaseCompile(shader.get());
  gReport = nullptr;
  return r;
}

Report expectTablesAgree(const std::vector<uint32_t>& tokens, const char* what) {
  SCOPED_TRACE(what);
  const Report r = compile(tokens);
  EXPECT_GE(r.status, 0);
  EXPECT_GE(r.rebuilds, 2u) << "both rebuilds ran";
  EXPECT_GT(r.values, 0u);
  EXPECT_GT(r.uses, 0u);
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  return r;
}

using sm4t::ilOpcode;
using sm4t::reg4;
constexpr uint32_t kPosition = 1, kNonZero = 1u << 7;
uint32_t out(uint32_t mask) { return reg4(sm4t::kOutput).mask(mask); }
uint32_t in() { return reg4(sm4t::kInput).swizzle(0, 1, 2, 3); }
uint32_t temp() { return reg4(sm4t::kTemp).swizzle(0, 1, 2, 3); }
uint32_t tempOut(uint32_t mask) { return reg4(sm4t::kTemp).mask(mask); }

// r1.zw and r2.yzw are read but never written: the wholly undefined reads
// become immediates, the dot product's partial read of r2 gets zero moves
// (values and uses of their own at the next rebuild), and the dot product
// itself writes one component.
TEST(RebuildCompile, StraightLineSm4VertexProgram) {
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4DclOutput, 3), out(0xF), 1,
          ilOpcode(kScIl4DclTemps, 2), 3,
          ilOpcode(kScIl4Mov, 5), tempOut(0x1), 2, in(), 0,
          ilOpcode(kScIl4Mul, 7), tempOut(0xF), 0, in(), 0, in(), 1,
          ilOpcode(kScIl4Mad, 9), tempOut(0x3), 1, temp(), 0, in(), 1, in(), 0,
          ilOpcode(kScIl4Add, 7), out(0xF), 0, temp(), 0, temp(), 1,
          ilOpcode(kScIl4Mul, 7), out(0xE), 1, temp(), 1, temp(), 1,
          ilOpcode(kScIl4Dp4, 7), out(0x1), 1, temp(), 2, in(), 0});
  expectTablesAgree(vs.finish(), "vs_4_0");
}

TEST(RebuildCompile, Sm4VertexProgramWithIfElseAndLoop) {
  const uint32_t v1x = reg4(sm4t::kInput).select(0), r1y = reg4(sm4t::kTemp).select(1);
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4DclTemps, 2), 2,
          ilOpcode(kScIl4Mov, 5), tempOut(0xF), 1, in(), 1,
          ilOpcode(kScIl4If, 3, kNonZero), v1x, 1,
          ilOpcode(kScIl4Mov, 5), tempOut(0xF), 0, in(), 1,
          ilOpcode(kScIl4Else, 1),
          ilOpcode(kScIl4Mul, 7), tempOut(0xF), 0, in(), 0, temp(), 1,
          ilOpcode(kScIl4Endif, 1),
          ilOpcode(kScIl4Loop, 1),
          ilOpcode(kScIl4Add, 7), tempOut(0xF), 0, temp(), 0, temp(), 1,
          ilOpcode(kScIl4Breakc, 3, kNonZero), r1y, 1,
          ilOpcode(kScIl4Endloop, 1),
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, temp(), 0});
  expectTablesAgree(vs.finish(), "vs_4_0 with if/else and a loop");
}

// o[r0.x] written through the index register r0.x: the index register's
// value gets index uses that name the indexed operands, and any IADDI the
// fold makes is linked to its access.
TEST(RebuildCompile, RelativeOutputWriteReadsItsIndexRegister) {
  using sm4t::Operand;
  const uint32_t r0x = Operand{}.comps(sm4t::kComp4).select(0).type(sm4t::kTemp).dims(1);
  const uint32_t oRel = Operand{}.comps(sm4t::kComp4).mask(0xF).type(sm4t::kOutput).dims(1)
                            .rep0(sm4t::kImm32Relative);
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4DclOutput, 3), out(0xF), 1,
          ilOpcode(kScIl4DclTemps, 2), 1,
          ilOpcode(kScIl4Mov, 5), tempOut(0x1), 0, in(), 0,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
          ilOpcode(kScIl4Mov, 7), oRel, 1, r0x, 0, in(), 0});
  const Report r = expectTablesAgree(vs.finish(), "vs_4_0 with a relative output write");
  EXPECT_GT(r.indexUses, 0u);
  EXPECT_EQ(r.unlinkedIndexAdds, 0u);
}

class RebuildCompileFf : public fftest::FfVertexProgramTest {};

TEST_F(RebuildCompileFf, FixedFunctionVertexProgram) {
  key().lighting = 1;
  key().litFaces = 1;
  hwc->ffVertex.specularMask = 0xFF;
  __glQ7ExcKeySetLightCount(key(), kFfLightSpecular, 2);
  __glQ7ExcKeySetTexGen(key(), 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
  const std::vector<uint32_t> program = generate();
  ASSERT_FALSE(program.empty());
  expectTablesAgree(program, "lit fixed-function vertex program");
}

}  // namespace
