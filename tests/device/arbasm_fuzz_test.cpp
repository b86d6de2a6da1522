// ARB program text through vp_compile and fp_compile: seeded mutations of
// the corpus in tests/device/arbasm_corpus, allocation failures at every
// call in turn, and two threads assembling at once. Every assembly succeeds
// or fails with a code of the table and that code's formatted message.
//
// The CI run is short: a fixed seed and a bounded count. A longer run:
//   QM_ARB_FUZZ_SEED=12345 QM_ARB_FUZZ_COUNT=200000 build-asan/tests/test_device
//     --gtest_filter='ArbAssemblerFuzz.*'
// (with the sanitizer options of scripts/run-tests.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arb_token_decoder.h"
#include "arbasm/arb_assembler.h"
#include "sc_test_host.h"
#include "shaderbackend/compiled_shader.h"

namespace {

struct Text {
  bool fragment;
  std::string text;
};

// Forms the corpus files leave out, so that mutations start from them too:
// half-precision temporaries, the precision and saturating instruction
// forms, every texture target, and the vertex sign and relative reads.
std::vector<Text> widerForms() {
  return {
      {true,
       "!!ARBfp1.0\nSHORT TEMP h;\nTEMP r;\nATTRIB c = fragment.color;\nMOVR r, c;\nADD_SAT h, r, c;\n"
       "DP3_SAT r.x, h, c;\nDP4R r.y, h, c;\nMULR r, r, h;\nMAXR r, r, c;\nMINR r, r, h;\nRCPR r.y, c.x;\n"
       "RSQR r.z, c.y;\nPOWR r.w, c.x, c.y;\nLITR h, r;\nCOSR r.x, r.y;\nSINR r.y, r.x;\nSUB_SAT r, r, h;\n"
       "XPD_SAT h.xyz, r, c;\nLRP_SAT r, c, r, h;\nCMP_SAT r, r, c, h;\nFLR_SAT h, r;\nDST_SAT r, h, c;\n"
       "MADR r, r, c, h;\nMOVR_SAT result.color, r;\nEND\n"},
      {true,
       "!!ARBfp1.0\nOPTION ARB_fragment_program_shadow;\nTEMP a, b;\nATTRIB t = fragment.texcoord[0];\n"
       "TEX a, t, texture[0], 1D;\nTXP b, t, texture[1], 3D;\nTXB a, t, texture[2], CUBE;\n"
       "TEX b, t, texture[3], SHADOW1D;\nTEX a, t, texture[5], SHADOWRECT;\nTEX_SAT b, t, texture[6], 2D;\n"
       "TXP_SAT a, t, texture[7], RECT;\nKIL -a;\nADD result.color, a, b;\nEND\n"},
      {false,
       "!!ARBvp1.0\nOPTION NV_vertex_program3;\nADDRESS a;\nTEMP r;\nPARAM m[4] = { program.env[0..3] };\n"
       "ARL a.x, vertex.attrib[1].x;\nSSG r, vertex.position;\nMAD r, m[a.x + 1], r, m[a.x - 1];\n"
       "DP4 result.position.x, m[0], vertex.position;\nMOV result.color, r;\nEND\n"},
  };
}

std::vector<Text> corpus() {
  std::vector<Text> texts;
  const std::filesystem::path dir = std::filesystem::path(QM_SOURCE_DIR) / "tests/device/arbasm_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension();
    if (ext != ".vp" && ext != ".fp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    texts.push_back({ext == ".fp", s.str()});
  }
  std::sort(texts.begin(), texts.end(), [](const Text& x, const Text& y) { return x.text < y.text; });
  // The shortest programs.
  texts.push_back({false, "!!ARBvp1.0\nEND\n"});
  texts.push_back({true, "!!ARBfp1.0\n# nothing\nEND"});
  for (const Text& t : widerForms()) texts.push_back(t);
  return texts;
}

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

struct Outcome {
  int32_t result;
  int32_t code;
  int32_t position;
  std::string message;
  std::vector<uint32_t> tokens;
  bool operator==(const Outcome&) const = default;
};

// One assembly with fresh tables; the checks every outcome must pass.
Outcome assemble(const Text& t, bool check = true) {
  std::vector<char> error(2048, '?');
  std::vector<uint8_t> records(kArbMaxParameterRecords * kArbParameterRecordBytes);
  std::vector<uint32_t> inputs(kArbMaxInputDeclarations), masks(kArbTexCoordOutputs);
  std::vector<uint8_t> samplers(kArbSamplerEntries * 4);
  ArbAssemblyRequest r = {};
  r.text = t.text.data();
  r.textLength = uint32_t(t.text.size());
  r.errorText = error.data();
  r.errorTextBytes = uint32_t(error.size());
  r.errorCode = -1;
  r.errorPosition = -1;
  r.parameterRecords = records.data();
  r.inputDeclarations = inputs.data();
  r.samplerTargets = samplers.data();
  r.texCoordOutputs = masks.data();
  Outcome o;
  o.result = t.fragment ? fp_compile(&r) : vp_compile(&r);
  o.code = r.errorCode;
  o.position = r.errorPosition;
  o.message.assign(error.data(), strnlen(error.data(), error.size()));
  if (r.tokens) o.tokens.assign(r.tokens, r.tokens + r.tokenBytes / 4);
  arb_free_program_code(&r);
  if (!check) return o;
  if (o.result != 0 && o.code == -1) {
    // The assembler could not be created: nothing was written.
    EXPECT_EQ(o.result, t.fragment ? int32_t(0x80000003u) : 1);
    EXPECT_EQ(o.message, std::string(error.size(), '?'));
    EXPECT_TRUE(o.tokens.empty());
    return o;
  }
  if (o.result == 0) {
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.position, -1);
    EXPECT_GE(o.tokens.size(), 2u);
    EXPECT_EQ(o.tokens.front() >> 16, t.fragment ? 0xFFFFu : 0xFFFEu);
    EXPECT_EQ(o.tokens.back(), 0x0000FFFFu);
    // Every token program decodes by the token layouts alone.
    const std::vector<std::string> lines = arbtok::decode(o.tokens);
    EXPECT_EQ(lines.back(), "end");
    for (const std::string& l : lines) EXPECT_NE(l.rfind("bad", 0), 0u) << l;
    return o;
  }
  EXPECT_TRUE(o.tokens.empty());
  EXPECT_NE(strnlen(error.data(), error.size()), error.size()) << "the message ends inside its buffer";
  EXPECT_EQ(o.result, 1);
  EXPECT_GE(o.code, 0);
  EXPECT_LE(o.code, 20);
  EXPECT_GE(o.position, 0);
  EXPECT_LE(o.position, int32_t(t.text.size()));
  const char* m = arb_error_message(o.code);
  if (!m) return o;
  if (o.code == 0) {
    EXPECT_EQ(o.message.rfind(std::string(m) + " '", 0), 0u) << o.message;
    EXPECT_EQ(o.message.back(), '\'');
    EXPECT_LE(o.message.size(), std::strlen(m) + 3 + 255);
  } else if (o.code <= 12) {
    EXPECT_EQ(o.message.rfind("Error[", 0), 0u) << o.message;
    EXPECT_EQ(o.message.substr(o.message.size() - std::strlen(m)), m);
  } else {
    EXPECT_EQ(o.message, m);
  }
  return o;
}

const char* const kWords[] = {"MOV", "END", "TEMP", "PARAM", "ATTRIB", "OUTPUT", "ALIAS", "state",
                              "program", "result", "vertex", "fragment", "texture", ".", "..", ",",
                              ";", "[", "]", "{", "}", "=", "-", "+", "(", ")", ":", "#"};

std::string mutate(std::mt19937_64& rng, std::string s) {
  auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
  const int rounds = 1 + int(pick(4));
  for (int round = 0; round < rounds; ++round) {
    const size_t at = pick(s.size() + 1);
    switch (pick(11)) {
      case 0:  // flip bits of a byte
        if (!s.empty()) s[at % s.size()] ^= char(1 << pick(8));
        break;
      case 1:  // insert a byte, any value
        s.insert(at, 1, char(pick(256)));
        break;
      case 2:  // delete a run
        if (!s.empty()) s.erase(at % s.size(), 1 + pick(8));
        break;
      case 3: {  // swap two tokens
        std::vector<std::string> words;
        std::istringstream in(s);
        for (std::string w; in >> w;) words.push_back(w);
        if (words.size() > 1) {
          std::swap(words[pick(words.size())], words[pick(words.size())]);
          s.clear();
          for (const std::string& w : words) s += w + (pick(4) ? " " : "\n");
        }
        break;
      }
      case 4:  // cut short
        s.resize(at);
        break;
      case 5:  // a long identifier
        s.insert(at, std::string(1 + pick(pick(2) ? 300 : 20000), char('a' + pick(26))));
        break;
      case 6: {  // a long or strange number
        std::string n = std::to_string(rng());
        if (pick(2)) n += "." + std::string(pick(400), '7');
        if (pick(2)) n += pick(2) ? "e" : "e-" + std::to_string(pick(100000));
        s.insert(at, n);
        break;
      }
      case 7:  // a long comment, sometimes without its line end
        s.insert(at, "#" + std::string(pick(pick(2) ? 100 : 20000), 'c') + (pick(3) ? "\n" : ""));
        break;
      case 8:  // a long or odd swizzle
        s.insert(at, "." + std::string(1 + pick(12), "xyzwrgbaq"[pick(9)]));
        break;
      case 9:  // NUL and high bytes
        s.insert(at, std::string(1 + pick(4), pick(2) ? '\0' : char(0x80 + pick(128))));
        break;
      default:  // a keyword or punctuation
        s.insert(at, std::string(" ") + kWords[pick(std::size(kWords))] + " ");
        break;
    }
  }
  return s;
}

// A token program the assembler wrote through the back end: it compiles or
// fails with a negative status, and the compile keeps no host block.
void compileThroughBackEnd(const std::vector<uint32_t>& tokens) {
  qmtest::ScTestCompile compile(tokens.front());
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  ScCompiledShader shader{};
  const int32_t status = compile.compileTokens(tokens, &shader);
  EXPECT_TRUE(status == 0 || status < 0) << status;
  compile.releaseCompile(&shader);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
}

TEST(ArbAssemblerFuzz, MutatedProgramsAssembleOrFailWithACodeAndItsMessage) {
  const std::vector<Text> texts = corpus();
  ASSERT_GE(texts.size(), 6u);
  const uint64_t seed = envNumber("QM_ARB_FUZZ_SEED", 0xA5B0F122);
  const uint64_t count = envNumber("QM_ARB_FUZZ_COUNT", 1500);
  std::mt19937_64 rng(seed);
  for (const Text& t : texts) assemble(t);
  uint32_t compiled = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const Text& base = texts[rng() % texts.size()];
    // Now and then a text of the other language.
    const Text t{rng() % 16 ? base.fragment : !base.fragment, mutate(rng, base.text)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(i));
    const Outcome o = assemble(t);
    // What assembles goes on through the back end.
    if (o.result == 0 && !o.tokens.empty()) {
      compileThroughBackEnd(o.tokens);
      ++compiled;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(compiled, 0u);
}

// The forms added to the corpus assemble and compile, so the mutations of
// them reach past the scanner.
TEST(ArbAssemblerFuzz, TheWiderFormsAssembleAndCompile) {
  for (const Text& t : widerForms()) {
    SCOPED_TRACE(t.text);
    const Outcome o = assemble(t);
    EXPECT_EQ(o.result, 0) << o.message;
    if (o.result == 0) compileThroughBackEnd(o.tokens);
  }
}

// The n-th allocation of an assembly fails, for every n in turn: each
// assembly fails cleanly or succeeds, and nothing leaks (the sanitizer run
// checks that).
TEST(ArbAssemblerFuzz, EveryAllocationFailingInTurnFailsCleanly) {
  std::vector<Text> texts = corpus();
  std::mt19937_64 rng(7);
  for (size_t i = 0; i < 4; ++i) texts.push_back({i % 2 == 1, mutate(rng, texts[i].text)});
  texts.push_back({false, "!!ARBvp1.0\n" + std::string(30000, 'x') + "\nEND\n"});
  struct Counter {
    uint32_t calls = 0;
    uint32_t failAt = 0;
  } counter;
  for (const Text& t : texts) {
    const Outcome whole = assemble(t);
    for (uint32_t n = 0;; ++n) {
      counter = {0, n};
      arb_set_alloc_hook([](void* user, uint32_t) {
        auto* c = static_cast<Counter*>(user);
        return c->calls++ != c->failAt;
      }, &counter);
      const Outcome o = assemble(t);
      arb_set_alloc_hook(nullptr, nullptr);
      if (counter.calls <= n) {
        EXPECT_EQ(o, whole);  // no allocation failed: the same result
        break;
      }
      if (o.code >= 0 && o.code != 16) {
        EXPECT_EQ(o, whole) << n;  // a failure found before the memory ran out
      }
      ASSERT_LT(n, 10000u);
    }
  }
}

// Two threads assembling different programs at once get what each gets alone.
TEST(ArbAssemblerFuzz, TwoThreadsAssembleIndependently) {
  std::vector<Text> texts = corpus();
  std::mt19937_64 rng(11);
  for (int i = 0; i < 8; ++i) texts.push_back({i % 2 == 1, mutate(rng, texts[size_t(i) % texts.size()].text)});
  std::vector<Outcome> alone;
  for (const Text& t : texts) alone.push_back(assemble(t, false));
  std::vector<int> mismatches(2, 0);
  auto run = [&](int thread) {
    for (int round = 0; round < 40; ++round)
      for (size_t i = size_t(thread); i < texts.size(); i += 2)
        if (!(assemble(texts[i], false) == alone[i])) ++mismatches[size_t(thread)];
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
