// ARB program text: the vertex and fragment programs of the test corpus
// (tests/device/arbasm_corpus). Scanning, each language's programs repeated
// to about 64 KiB, in nanoseconds per byte through the language's scanner,
// as a ratio to a plain pass that classifies every byte and to memcpy of the
// same bytes; and the whole assembly of each program (parse, register
// assignment, rewrites, tokens), per program and per byte, as a ratio to
// scanning the same programs and to memcpy of their text, all measured in
// the same run.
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

// One language's scanning input, built by load as a single long program. The name is the suffix
// that registration and the final report both add to the benchmark names, and fragment picks which
// family of scanner calls runs.
struct Corpus {
  std::string name;
  bool fragment;
  std::string text;
};
// The benchmarks hold pointers to these elements, so the vector must not grow once the first one
// is registered; main pushes both languages before it registers either.
std::vector<Corpus> gCorpora;

// The programs of a language one by one, for the whole assembly.
struct Programs {
  std::string name;
  bool fragment;
  std::vector<std::string> texts;
  // Sum of the sizes in texts. It sizes the memcpy destination and is the divisor for the time per
  // byte.
  size_t bytes = 0;
};
std::vector<Programs> gPrograms;

// Keeps each file as its own text with its header intact, because each is assembled as a complete
// program. With no matching file texts stays empty, which main reports as an error.
Programs loadPrograms(bool fragment) {
  const std::filesystem::path dir = std::filesystem::path(QM_SOURCE_DIR) / "tests/device/arbasm_corpus";
  Programs p{fragment ? "fragment" : "vertex", fragment, {}};
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != (fragment ? ".fp" : ".vp")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    p.texts.push_back(s.str());
    p.bytes += p.texts.back().size();
  }
  return p;
}

void BM_Assemble(benchmark::State& state, const Programs* p) {
  // The output buffers are allocated once, before the timed loop, and reused by each program, so
  // their allocation is not part of the assembly time.
  std::vector<char> error(2048);
  std::vector<uint8_t> records(kArbMaxParameterRecords * kArbParameterRecordBytes), samplers(64);
  std::vector<uint32_t> inputs(kArbMaxInputDeclarations), masks(kArbTexCoordOutputs);
  for (auto _ : state) {
    for (const std::string& t : p->texts) {
      ArbAssemblyRequest r = {};
      r.text = t.data();
      r.textLength = uint32_t(t.size());
      r.errorText = error.data();
      r.errorTextBytes = uint32_t(error.size());
      r.parameterRecords = records.data();
      r.inputDeclarations = inputs.data();
      r.samplerTargets = samplers.data();
      r.texCoordOutputs = masks.data();
      // A nonzero result stops the whole benchmark, so a refused program cannot pass for a quick
      // assembly.
      if ((p->fragment ? fp_compile(&r) : vp_compile(&r)) != 0) {
        state.SkipWithError("a corpus program failed to assemble");
        return;
      }
      benchmark::DoNotOptimize(r.tokens);
      // Releasing the result belongs to each assembly and is timed with it; without it, each
      // iteration would pile up another set of tokens.
      arb_free_program_code(&r);
    }
  }
}

void BM_ScanPrograms(benchmark::State& state, const Programs* p) {
  // One assembler per program, created before the timed loop, so that the loop measures scanning
  // without set-up.
  std::vector<ArbAssembler*> as;
  for (const std::string& t : p->texts) {
    ArbAssemblyRequest r = {};
    r.text = t.data();
    r.textLength = uint32_t(t.size());
    as.push_back(arb_create_assembler(p->fragment ? kArbKindFragment : kArbKindVertex, &r));
    if (!as.back()) {
      state.SkipWithError("no assembler");
      return;
    }
  }
  uint64_t tokens = 0;
  for (auto _ : state) {
    for (ArbAssembler* a : as) {
      // The previous pass left the assembler at the end of its text. Both the read position and
      // the scanner are reset, so each iteration scans the program from its first byte; the
      // lexer's 0 then ends the pass.
      a->parse->readPosition = 0;
      p->fragment ? fp_restart(a) : vp_restart(a);
      ArbSourceLocation loc{1, 1, 1, 1, 0};
      ArbTokenValue v;
      while ((p->fragment ? fp_lex(&v, &loc, a) : vp_lex(&v, &loc, a)) != 0) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  for (ArbAssembler* a : as) arb_destroy_assembler(a);
}

void BM_MemcpyPrograms(benchmark::State& state, const Programs* p) {
  std::vector<char> copy(p->bytes);
  for (auto _ : state) {
    // Packs the texts end to end: sizes 300 and 500 land at offsets 0 and 300 and fill exactly 800
    // bytes, the value of bytes.
    size_t at = 0;
    for (const std::string& t : p->texts) {
      std::memcpy(copy.data() + at, t.data(), t.size());
      at += t.size();
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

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
    // The header, such as "!!ARBvp1.0", is 10 characters long. It is cut from each program because
    // load puts a single one at the front of the joined text.
    if (t.rfind("!!ARB", 0) == 0) t.erase(0, 10);
    body += t;
  }
  // Whole bodies are appended until the size reaches 65536, so the text may overshoot: a
  // 30000-byte body after the 11-byte header gives 60011, then 90011. With an empty body only the
  // 11 bytes remain, which main's size check rejects.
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
    // Rewinds as BM_ScanPrograms does, but over one long text, so restarts weigh little against
    // the bytes scanned.
    a->parse->readPosition = 0;
    c->fragment ? fp_restart(a) : vp_restart(a);
    ArbSourceLocation loc{1, 1, 1, 1, 0};
    ArbTokenValue v;
    while ((c->fragment ? fp_lex(&v, &loc, a) : vp_lex(&v, &loc, a)) != 0) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  arb_destroy_assembler(a);
  // Iterations times text size is the bytes scanned; as a rate that is bytes over time, and the
  // inversion turns it into time per byte.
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
      // Adds 1 only where a word byte follows a non-word byte. In "ab c" the a and the c count and
      // the b does not, giving 2.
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
    // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated memcpy.
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  gCorpora.push_back(load(false));
  gCorpora.push_back(load(true));
  for (const Corpus& c : gCorpora) {
    // A loaded corpus holds at least 65536 bytes, so a smaller text means that load found no
    // programs.
    if (c.text.size() < 1024) {
      std::fprintf(stderr, "%s: no corpus\n", c.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_Scan_" + c.name).c_str(), BM_Scan, &c);
    benchmark::RegisterBenchmark(("BM_Classify_" + c.name).c_str(), BM_Classify, &c);
    benchmark::RegisterBenchmark(("BM_Memcpy_" + c.name).c_str(), BM_Memcpy, &c);
  }
  // Filled completely before the loop below takes element addresses, as with gCorpora.
  gPrograms.push_back(loadPrograms(false));
  gPrograms.push_back(loadPrograms(true));
  for (const Programs& p : gPrograms) {
    if (p.texts.empty()) {
      std::fprintf(stderr, "%s: no programs\n", p.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_Assemble_" + p.name).c_str(), BM_Assemble, &p);
    benchmark::RegisterBenchmark(("BM_ScanPrograms_" + p.name).c_str(), BM_ScanPrograms, &p);
    benchmark::RegisterBenchmark(("BM_MemcpyPrograms_" + p.name).c_str(), BM_MemcpyPrograms, &p);
  }
  benchmark::Initialize(&argc, argv);
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Corpus& c : gCorpora) {
    // The lookup keys must match the registered names exactly. All three times cover the same
    // text, so their quotients compare directly: 131072 ns over 65536 bytes is 2 ns/byte, and
    // against a 32768 ns classifying pass it is 4.0x.
    const double scan = reporter.ns["BM_Scan_" + c.name], plain = reporter.ns["BM_Classify_" + c.name],
                 copy = reporter.ns["BM_Memcpy_" + c.name];
    // Requires a positive time from all three benchmarks, so no ratio is printed with a missing
    // part or a zero divisor.
    if (scan > 0 && plain > 0 && copy > 0)
      std::printf("%-9s %6zu bytes: scan %.2f ns/byte, %.1fx the classifying pass, %.1fx memcpy\n",
                  c.name.c_str(), c.text.size(), scan / double(c.text.size()), scan / plain, scan / copy);
  }
  for (const Programs& p : gPrograms) {
    // Each time is for one pass over all the language's programs, hence the division by their
    // number for the time per program.
    const double whole = reporter.ns["BM_Assemble_" + p.name], scan = reporter.ns["BM_ScanPrograms_" + p.name],
                 copy = reporter.ns["BM_MemcpyPrograms_" + p.name];
    if (whole > 0 && scan > 0 && copy > 0)
      std::printf("%-9s %2zu programs, %5zu bytes: assembly %.0f ns/program, %.2f ns/byte, %.1fx scanning, "
                  "%.1fx memcpy\n",
                  p.name.c_str(), p.texts.size(), p.bytes, whole / double(p.texts.size()),
                  whole / double(p.bytes), whole / scan, whole / copy);
  }
  benchmark::Shutdown();
  return 0;
}
