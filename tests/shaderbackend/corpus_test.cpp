// The compile corpus: every program of corpus/ is assembled, compiled to
// machine words and checked inside the compile (code_checks.h): its words
// decode and agree with their nodes, and the allocation holds from the
// hardware registers' side. Small programs also match their reviewed word
// listing (prog.expected next to prog.txt); QM_CORPUS_UPDATE=1 writes the
// listings that are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "token_asm.h"

namespace {

using qmtest::corpusPrograms;
using qmtest::kCorpusDir;
using qmtest::readFile;

constexpr size_t kListedWords = 64;  // programs up to this size keep an exact listing

// Programs whose checks find a fault that is not mended yet, with the reason.
const std::map<std::string, std::string> kKnownFailures = {};

// Programs whose checks pass but whose word listing shows a fault found by
// reading it (the checks do not see these yet): the listing comparison is
// skipped and the fault printed, the checks run.
const std::map<std::string, std::string> kUnreviewedListings = {};

void expectChecked(const qmtest::CheckedCompile& r) {
  EXPECT_GE(r.status, 0) << r.listing;
  EXPECT_TRUE(r.checked) << "the code was written and checked";
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  if (!r.faults.empty()) ADD_FAILURE() << r.listing;
}

TEST(Corpus, EveryProgramCompilesToCodeThatPassesTheChecks) {
  const std::vector<std::string> names = corpusPrograms();
  ASSERT_GE(names.size(), 10u) << "the corpus is in " << kCorpusDir;
  const bool update = getenv("QM_CORPUS_UPDATE") && !strcmp(getenv("QM_CORPUS_UPDATE"), "1");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string text;
    ASSERT_TRUE(readFile(kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
    const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens);
    // QM_CORPUS_SHOW=name prints that program's listings.
    if (getenv("QM_CORPUS_SHOW") && name == getenv("QM_CORPUS_SHOW"))
      printf("%s\n%s", r.listing.c_str(), qmtest::ListWords(r.words, r.versionWord).c_str());
    if (r.noBlocks) {
      // Branching programs need the block builder, which is not built yet.
      printf("[ no blocks] %s: allocated without blocks, not checked\n", name.c_str());
      continue;
    }
    const auto known = kKnownFailures.find(name);
    if (known != kKnownFailures.end()) {
      printf("[ known    ] %s: %s (%zu faults, status %d)\n", name.c_str(), known->second.c_str(),
             r.faults.size(), r.status);
      continue;
    }
    expectChecked(r);
    if (r.status < 0 || r.words.size() > kListedWords) continue;
    const auto unreviewed = kUnreviewedListings.find(name);
    if (unreviewed != kUnreviewedListings.end()) {
      printf("[ unlisted ] %s: %s\n", name.c_str(), unreviewed->second.c_str());
      continue;
    }
    const std::string listed = qmtest::ListWords(r.words, r.versionWord);
    std::string expected;
    const std::string path = kCorpusDir + name + ".expected";
    if (!readFile(path, &expected)) {
      if (update) std::ofstream(path) << listed;
      else ADD_FAILURE() << "no listing " << path << "; the compile lists:\n" << listed;
      continue;
    }
    EXPECT_EQ(listed, expected) << "the words of " << name << " differ from their listing";
  }
}

// Every program compiled with `options` still compiles to code that passes
// the checks, and the passes `options` turns on change the code of some
// against `baseline`.
void expectCheckedAndSomeChanged(const qmtest::CheckOptions& options,
                                 const qmtest::CheckOptions& baseline) {
  uint32_t checked = 0, changed = 0;
  for (const std::string& name : corpusPrograms()) {
    SCOPED_TRACE(name);
    std::string text;
    ASSERT_TRUE(readFile(kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
    const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens, options);
    if (r.noBlocks || kKnownFailures.count(name)) continue;
    expectChecked(r);
    ++checked;
    if (r.words != qmtest::CompileChecked(tokens, baseline).words) ++changed;
  }
  EXPECT_GE(checked, 10u);
  EXPECT_GT(changed, 0u);
}

// With move coalescing (bit 50) and component source packing (bit 11) on,
// every program still compiles to code that passes the checks, and the two
// passes change the code of some.
TEST(Corpus, EveryProgramPassesTheChecksWithMovesCoalescedAndSourcesPacked) {
  qmtest::CheckOptions options;
  options.optionWord = qmtest::kScheduledOptions | 1ull << 50 | 1ull << 11;
  expectCheckedAndSomeChanged(options, qmtest::CheckOptions{});
}

// With move-chain coalescing (bit 43) and compares against zero (bit 36)
// on, scheduled, every program still compiles to code that passes the
// checks (producers writing the flags, guards on the flag predicates), and
// the two passes change the code of some.
TEST(Corpus, EveryProgramPassesTheChecksWithMoveChainsAndZeroCompares) {
  qmtest::CheckOptions options;
  options.optionWord = qmtest::kScheduledOptions | 1ull << 43 | 1ull << 36;
  qmtest::CheckOptions scheduled;
  scheduled.optionWord = qmtest::kScheduledOptions;
  expectCheckedAndSomeChanged(options, scheduled);
}

// With the if-diamonds (bit 24), the constant-load fusion (bit 5), the
// first reads and the empty pass (bits 25 and 26), the tail calls (bit 21)
// and the branch hoisting (bit 42) on, the first four past the
// preparation's mask, every program still compiles to code that passes the
// checks, and the passes change the code of some.
TEST(Corpus, EveryProgramPassesTheChecksWithTheBlockAndLateBranchPasses) {
  qmtest::CheckOptions options;
  options.optionWord = qmtest::kScheduledOptions | 1ull << 42;
  options.forcedOptions = 1ull << 24 | 1ull << 5 | 1ull << 25 | 1ull << 26 | 1ull << 21;
  qmtest::CheckOptions scheduled;
  scheduled.optionWord = qmtest::kScheduledOptions;
  expectCheckedAndSomeChanged(options, scheduled);
}

// The assembler's errors name the line.
TEST(Corpus, TheAssemblerRefusesWhatItDoesNotKnow) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"vs_9_9\nmov r0, r1\n", "line 1"},
      {"vs_4_0\nfrobnicate r0.x, r1.x\n", "line 2: unknown instruction"},
      {"vs_4_0\nmov r0.x\n", "takes 2 operands"},
      {"vs_4_0\nmov r0.q, r1\n", "bad component"},
      {"vs_2_0\nmov r0, q1\n", "unknown register"},
      {"vs_4_0\nmov r0, l(1, 2)\n", "1 or 4 values"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_FALSE(qmtest::assembleTokens(c.text, &tokens, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
  }
}

// Token words of a few lines, against hand-made tokens.
TEST(Corpus, TheAssemblerWritesTheTokensOfBothModels) {
  std::vector<uint32_t> t;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens("vs_4_0\ndcl_temps 3\nmov r1.xy, -v0.yxzw\nret\n", &t, &error)) << error;
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0], 0x10040u);
  EXPECT_EQ(t[1], uint32_t(t.size()));
  EXPECT_EQ(t[2], 0x02000068u) << "dcl_temps: opcode 0x68, two tokens";
  EXPECT_EQ(t[3], 3u);
  EXPECT_EQ(t[4], 0x06000036u) << "mov: opcode 0x36, six tokens";
  EXPECT_EQ(t[5], 0x00100032u) << "r1.xy: four components, mask xy, temp, one index";
  EXPECT_EQ(t[6], 1u);
  EXPECT_EQ(t[7], 0x80101e16u) << "v0.yxzw, extended";
  EXPECT_EQ(t[8], 0x41u) << "the negate modifier";
  EXPECT_EQ(t[9], 0u);
  EXPECT_EQ(t[10], 0x0100003eu);

  ASSERT_TRUE(qmtest::assembleTokens("vs_2_0\ndcl_texcoord1 v2\nadd r0.xz, -v2.y, c[a0.x + 3]\n", &t, &error)) << error;
  const std::vector<uint32_t> sm3 = {0xFFFE0200,
                                     0x0200001F, 0x80010005, 0x900F0002,
                                     0x04000002, 0x80050000, 0x91550002, 0xA0E42003, 0xB0000000,
                                     0x0000FFFF};
  EXPECT_EQ(t, sm3);
}

// More live four-component values than the 252 components the colouring may
// hand out: the allocation spills to indexed temporary memory.
TEST(Corpus, MoreLiveTemporariesThanRegistersSpillAndPassTheChecks) {
  for (uint32_t live : {40u, 80u, 100u}) {
    SCOPED_TRACE(live);
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(qmtest::pressureProgram(live), &tokens, &error)) << error;
    const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens);
    ASSERT_FALSE(r.noBlocks);
    expectChecked(r);
    if (live > 63) {
      EXPECT_GT(r.itms, 0u) << "spill stores";
      EXPECT_GT(r.itml, 0u) << "spill loads";
    } else {
      EXPECT_EQ(r.itms, 0u);
    }
  }
}

}  // namespace
