// Co-issue merging of graph groups and FMAD splitting, on whole compiles:
// corpus programs compile into co-issued groups that pass the code checks,
// FMADs of register sources split into FMUL and FADD pairs, and the merged
// instructions read their producers' results forwarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kFmad = 0x80070000, kFmul = 0xa0070801, kFadd = 0x80070800;
constexpr uint32_t kIfwd = 5, kSfwd = 18;

// The phase-0 nodes right after the scheduling step.
std::vector<ScInstruction> gScheduled;
uint32_t noteSchedule(ScCompileState* s, uint32_t pairing, uint32_t listPairing) {
  const uint32_t st = kScDefaultCompileSteps.scheduleInstructions(s, pairing, listPairing);
  gScheduled.clear();
  const ScPhase& ph = s->program->phases[0];
  for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) gScheduled.push_back(*n);
  return st;
}

std::vector<ScInstruction> scheduledNodes(const std::string& text, uint64_t options) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  gScheduled.clear();
  if (tokens.empty()) return gScheduled;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.scheduleInstructions = noteSchedule;
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.optionWord = options;
    auto shader = std::make_unique<ScCompiledShader>();
    EXPECT_GE(c.compileTokens(tokens, shader.get()), 0);
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  return gScheduled;
}

// Instructions and issue groups of the written code: a word whose node
// groups with the next one shares its issue group.
struct Counts {
  uint32_t instructions = 0, groups = 0;
};
Counts gCounts;

Counts countCompile(const std::vector<uint32_t>& tokens, uint64_t options, bool* clean) {
  qmtest::CheckOptions o;
  o.optionWord = options;
  gCounts = Counts{};
  o.inspect = [](ScCompileState* s) {
    for (uint32_t p = 0; p < s->phaseCount; ++p) {
      const ScPhase& ph = s->program->phases[p];
      for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
        ++gCounts.instructions;
        if (!n->groupedWithNext()) ++gCounts.groups;
      }
    }
  };
  const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens, o);
  *clean = r.status >= 0 && r.faults.empty();
  return gCounts;
}

TEST(CoissueMerge, CorpusProgramsCompileIntoCoissuedGroupsThatPassTheChecks) {
  struct Subject {
    std::string name;
    std::vector<uint32_t> tokens;
  };
  std::vector<Subject> subjects;
  for (const std::string& name : qmtest::corpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    Subject s{name, {}};
    ASSERT_TRUE(qmtest::assembleTokens(text, &s.tokens, &error)) << name << ": " << error;
    subjects.push_back(s);
  }
  for (const std::string& name : qmtest::arbCorpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kArbCorpusDir + name, &text));
    subjects.push_back({name, qmtest::assembleArbProgram(text, qmtest::isArbFragment(name), &error)});
    ASSERT_FALSE(subjects.back().tokens.empty()) << name << ": " << error;
  }
  uint32_t grouped = 0, cleanMerged = 0;
  for (const Subject& s : subjects) {
    SCOPED_TRACE(s.name);
    bool cleanPlain = false, clean = false;
    const Counts plain = countCompile(s.tokens, 0, &cleanPlain);
    const Counts merged = countCompile(s.tokens, qmtest::kScheduledOptions, &clean);
    printf("[ coissue  ] %-28s %4u instructions in %4u groups unmerged, %4u in %4u merged\n",
           s.name.c_str(), plain.instructions, plain.groups, merged.instructions, merged.groups);
    // Merging never costs checks a program passed without it.
    if (cleanPlain) {
      EXPECT_TRUE(clean) << "merged code fails the checks";
    }
    cleanMerged += clean;
    if (merged.groups < merged.instructions) ++grouped;
  }
  EXPECT_GE(grouped, subjects.size() * 3 / 4) << "most programs co-issue some instructions";
  EXPECT_GE(cleanMerged + 2, subjects.size());
}

// An FMAD of three register sources becomes an FMUL forwarding its product
// to an FADD in the same issue group; one that reads anything else stays.
TEST(CoissueMerge, FmadsOfRegisterSourcesSplitIntoForwardingPairs) {
  const struct {
    const char* text;
    bool splits;
  } rows[] = {
      {"vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
       "dcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
       "mad r0.x, v0.x, v1.x, v2.x\nmov o0.xyzw, r0.xxxx\nret\n",
       true},
      {"vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
       "dcl_temps 1\nmad r0.x, v0.x, l(3.0), v1.x\nmov o0.xyzw, r0.xxxx\nret\n",
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const std::vector<ScInstruction> nodes = scheduledNodes(r.text, qmtest::kScheduledOptions);
    ASSERT_FALSE(nodes.empty());
    uint32_t fmads = 0, pairs = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      fmads += nodes[i].opcode == kFmad;
      if (nodes[i].opcode != kFmul || nodes[i].dst.kind != kIfwd || i + 1 >= nodes.size()) continue;
      const ScInstruction& add = nodes[i + 1];
      EXPECT_TRUE(nodes[i].groupedWithNext()) << "the pair issues as one group";
      EXPECT_EQ(add.opcode, kFadd);
      EXPECT_EQ(add.src[0].kind, kIfwd) << "the FADD reads the product forwarded";
      ++pairs;
    }
    EXPECT_EQ(pairs, r.splits ? 1u : 0u);
    EXPECT_EQ(fmads, r.splits ? 0u : 1u);
  }
}

// A value with a single reader, computed and used in one slot, is retired:
// its producer writes only the forward path, which the reader takes.
TEST(CoissueMerge, ASingleReaderTakesItsValueThroughTheForwardPath) {
  const char* text =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_temps 2\nmul r0.x, v0.x, v1.x\nlt r1.x, r0.x, l(0.5)\nand o0.xyzw, r1.xxxx, v1.xyzw\nret\n";
  const std::vector<ScInstruction> nodes = scheduledNodes(text, 1ull << 49);
  uint32_t forwarded = 0;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    if (nodes[i].dst.kind != kSfwd) continue;
    EXPECT_TRUE(nodes[i].groupedWithNext());
    bool read = false;
    for (const ScOperand& o : nodes[i + 1].src) read |= o.kind == kSfwd && o.reg == nodes[i].dst.reg;
    EXPECT_TRUE(read) << "the next member reads the forwarded result";
    EXPECT_EQ(nodes[i].dst.savedKind, 0u) << "the destination keeps its register type";
    ++forwarded;
  }
  EXPECT_GT(forwarded, 0u);
}

}  // namespace

namespace {

// A move whose value only one following instruction reads is retired when
// the two merge: the reader takes the move's source register with its own
// modifiers, the move becomes a NOP, and the block, scheduled again, keeps
// no move of the loads' results.
TEST(CoissueMerge, AMoveWithOneReaderGivesWayToItsSource) {
  const char* text =
      "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_resource t1, texture2darray, float\n"
      "dcl_input_ps linear v1.xy\ndcl_output o0.xyzw\ndcl_temps 3\n"
      "ftoi r0.xy, v1.xyxx\nmov r0.zw, l(0, 0, 3, 1)\n"
      "ld r1.xyzw, r0.xyww, t0.wzyx\nld r2.xyzw, r0.xyzz, t1.yxwz\n"
      "add r1.xyzw, -r1.xyzw, |r2.xyzw|\nmul o0.xyzw, r1.xyzw, v1.xyxy\nret\n";
  constexpr uint32_t kNop = 0x80401ff8, kFmov = 0x80030c04;
  for (const uint64_t options : {qmtest::kScheduledOptions, uint64_t(1) << 49}) {
    SCOPED_TRACE(options);
    const std::vector<ScInstruction> nodes = scheduledNodes(text, options);
    ASSERT_FALSE(nodes.empty());
    // The registers the loads write.
    std::vector<uint32_t> loaded;
    for (const ScInstruction& n : nodes)
      if ((n.opcode & (1u << 21)) && n.dst.kind == 0)
        for (uint32_t c = 0; c < 4; ++c) loaded.push_back((n.dst.reg & ~3u) + ((n.dst.reg + c) & 3u));
    auto isLoaded = [&](const ScOperand& o) {
      return o.kind == 0 && std::find(loaded.begin(), loaded.end(), o.reg) != loaded.end();
    };
    uint32_t nops = 0, adds = 0;
    for (const ScInstruction& n : nodes) {
      nops += n.opcode == kNop;
      EXPECT_FALSE(n.opcode == kFmov && isLoaded(n.src[0])) << "a move of a load's result is left";
      if (n.opcode != kFadd) continue;
      ++adds;
      EXPECT_TRUE(isLoaded(n.src[0]) && isLoaded(n.src[1])) << "the add reads the loads' registers";
      EXPECT_EQ(n.src[0].modifier, uint32_t(kScHwModNegate)) << "its negation stays";
      EXPECT_EQ(n.src[1].modifier, uint32_t(kScHwModAbs)) << "its absolute value stays";
    }
    EXPECT_EQ(adds, 4u);
    EXPECT_GE(nops, 8u) << "each move of a loaded component is retired";
  }
}

}  // namespace
