// Scanning ARB program text: the vertex and fragment programs of the test
// corpus (tests/device/arbasm_corpus), each repeated to about 64 KiB, in
// nanoseconds per byte through the language's scanner, as a ratio to a
// plain pass that classifies every byte and to memcpy of the same bytes,
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"
#include "time_reporter.h"

namespace {

struct Corpus {
  std::string name;
  bool fragment;
  std::string text;
};
std::vector<Corpus> gCorpora;

// Every program of a language, the headers dropped after the first, until
// the text holds about 64 KiB.
Corpus load(bool fragment) {
  const std::filesystem::path dir = std::filesystem::path(QM_SOURCE_DIR) / "tests/device/arbasm_corpus";
  std::string body;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != (fragment ? ".fp" : ".vp")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    if (t.rfind("!!ARB", 0) == 0) t.erase(0, 10);
    body += t;
  }
  Corpus c{fragment ? "fragment" : "vertex", fragment, fragment ? "!!ARBfp1.0\n" : "!!ARBvp1.0\n"};
  while (!body.empty() && c.text.size() < 65536) c.text += body;
  return c;
}

void BM_Scan(benchmark::State& state, const Corpus* c) {
  ArbAssemblyRequest r = {};
  r.text = c->text.data();
  r.textLength = uint32_t(c->text.size());
  ArbAssembler* a = arb_create_assembler(c->fragment ? kArbKindFragment : kArbKindVertex, &r);
  if (!a) {
    state.SkipWithError("no assembler");
    return;
  }
  uint64_t tokens = 0;
  for (auto _ : state) {
    a->parse->readPosition = 0;
    c->fragment ? fp_restart(a) : vp_restart(a);
    ArbSourceLocation loc{1, 1, 1, 1, 0};
    ArbTokenValue v;
    while ((c->fragment ? fp_lex(&v, &loc, a) : vp_lex(&v, &loc, a)) != 0) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  arb_destroy_assembler(a);
  state.counters["ns_per_byte"] = benchmark::Counter(
      double(state.iterations()) * double(c->text.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plain limit: one table lookup per byte, counting word starts.
void BM_Classify(benchmark::State& state, const Corpus* c) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = uint8_t((i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || (i >= '0' && i <= '9') || i == '_');
  for (auto _ : state) {
    uint32_t words = 0;
    uint8_t last = 0;
    for (unsigned char ch : c->text) {
      const uint8_t k = table[ch];
      words += k & ~last;
      last = k;
    }
    benchmark::DoNotOptimize(words);
  }
}

void BM_Memcpy(benchmark::State& state, const Corpus* c) {
  std::vector<char> copy(c->text.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), c->text.data(), c->text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  gCorpora.push_back(load(false));
  gCorpora.push_back(load(true));
  for (const Corpus& c : gCorpora) {
    if (c.text.size() < 1024) {
      std::fprintf(stderr, "%s: no corpus\n", c.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_Scan_" + c.name).c_str(), BM_Scan, &c);
    benchmark::RegisterBenchmark(("BM_Classify_" + c.name).c_str(), BM_Classify, &c);
    benchmark::RegisterBenchmark(("BM_Memcpy_" + c.name).c_str(), BM_Memcpy, &c);
  }
  benchmark::Initialize(&argc, argv);
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Corpus& c : gCorpora) {
    const double scan = reporter.ns["BM_Scan_" + c.name], plain = reporter.ns["BM_Classify_" + c.name],
                 copy = reporter.ns["BM_Memcpy_" + c.name];
    if (scan > 0 && plain > 0 && copy > 0)
      std::printf("%-9s %6zu bytes: scan %.2f ns/byte, %.1fx the classifying pass, %.1fx memcpy\n",
                  c.name.c_str(), c.text.size(), scan / double(c.text.size()), scan / plain, scan / copy);
  }
  benchmark::Shutdown();
  return 0;
}
