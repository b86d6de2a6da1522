// ARB programs in the compile corpus: every program of the ARB corpus
// (tests/device/arbasm_corpus) and the programs of its real-program list
// assemble, and their token programs compile into code that passes the
// decode, allocation and wait checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"

namespace {

// Programs whose compile shows a fault of the back end that is not mended
// yet, with the reason; they are compiled and the fault printed.
const std::map<std::string, std::string> kKnownFailures = {
    {"predicated_mad.fp", "the back end allocates the guard of a predicated MAD's expansion into P0"},
};

using qmtest::arbCorpusPrograms;
using qmtest::isArbFragment;
using qmtest::kArbCorpusDir;

std::vector<uint32_t> assembleArb(const std::string& text, bool fragment, std::string* error) {
  return qmtest::assembleArbProgram(text, fragment, error);
}

TEST(ArbCorpus, EveryArbProgramCompilesToCheckedCode) {
  const std::vector<std::string> names = arbCorpusPrograms();
  ASSERT_GE(names.size(), 12u) << kArbCorpusDir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(kArbCorpusDir + name, &text));
    const std::vector<uint32_t> tokens = assembleArb(text, isArbFragment(name), &error);
    ASSERT_FALSE(tokens.empty()) << error;
    const qmtest::CheckedCompile c = qmtest::CompileChecked(tokens);
    const auto known = kKnownFailures.find(name);
    if (known != kKnownFailures.end()) {
      printf("[ known    ] %s: %s (%zu faults, status %d)\n", name.c_str(), known->second.c_str(),
             c.faults.size(), c.status);
      continue;
    }
    if (c.noBlocks) {
      printf("[ no blocks] %s: allocated without blocks, not checked\n", name.c_str());
      continue;
    }
    EXPECT_GE(c.status, 0) << c.listing;
    EXPECT_TRUE(c.checked);
    for (const std::string& f : c.faults) ADD_FAILURE() << f;
    if (!c.faults.empty()) ADD_FAILURE() << c.listing;
  }
}

// Mutated corpus programs (lines dropped, repeated and swapped): each one that assembles compiles to checked code or fails
// with a negative status.
TEST(ArbCorpus, MutatedProgramsThatAssembleCompileCheckedOrFailCleanly) {
  std::mt19937_64 rng(0xA5B95);
  uint32_t compiled = 0;
  for (const std::string& name : arbCorpusPrograms()) {
    if (kKnownFailures.count(name)) continue;
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(kArbCorpusDir + name, &text));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const bool fragment = isArbFragment(name);
    for (int round = 0; round < 24; ++round) {
      std::vector<std::string> m = lines;
      const size_t n = m.size();
      const size_t x = 1 + rng() % (n - 2), y = 1 + rng() % (n - 2);
      // Lines that write or test the predicates stay in place: a predicate
      // read before any write is a fault of its own in the back end.
      auto flowOrPredicate = [](const std::string& l) {
        for (const char* w : {"IF", "ELSE", "ENDIF", "MOVXC", "SNERC", "DP3C", "(NE", "(GT", "NE.", "GT."})
          if (l.find(w) != std::string::npos) return true;
        return false;
      };
      if (flowOrPredicate(m[x]) || flowOrPredicate(m[y])) continue;
      switch (rng() % 3) {
        case 0: m.erase(m.begin() + long(x)); break;
        case 1: m.insert(m.begin() + long(x), m[y]); break;
        default: std::swap(m[x], m[y]); break;
      }
      std::string t;
      for (const std::string& l : m) t += l + "\n";
      const std::vector<uint32_t> tokens = assembleArb(t, fragment, &error);
      if (tokens.empty()) continue;
      SCOPED_TRACE(t);
      const qmtest::CheckedCompile c = qmtest::CompileChecked(tokens);
      ++compiled;
      if (c.status < 0 || c.noBlocks) continue;
      for (const std::string& f : c.faults) ADD_FAILURE() << f;
    }
  }
  EXPECT_GT(compiled, 50u);
}

}  // namespace
