// The shader corpus compiled through the compiler entry: each shader gives
// the status and exactly the standard-error lines its manifest entry lists;
// the manifest names every shader file of the folder; two threads compile
// the corpus at once, each with the statuses of a compile alone.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"

namespace {

constexpr int32_t kCompatProfile = 0;

bool initializeCompiler() {
  OGL_CompilerConfig config{};
  for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
  return OGL_Compiler_Initialize(&config) == 1;
}

// One compile of a corpus entry on the calling thread: the shader's status,
// or -1 when the shader could not be made or take its text.
int32_t compileEntry(const corpus::Entry& e, const std::string& text) {
  ShaderObject* s = OGL_Compiler_CreateShader(e.createCode);
  if (!s) return -1;
  int32_t status = -1;
  if (OGL_Compiler_ShaderSource(s, text.c_str(), kCompatProfile)) {
    OGL_Compiler_CompileShader(s, kCompatProfile, e.es ? 1 : 0);
    status = s->compiled;
  }
  OGL_Compiler_ReleaseShader(s);
  return status;
}

TEST(GlslCorpusManifest, NamesEveryShaderFileOnceAndParses) {
  const std::vector<corpus::Entry> entries = corpus::entries();
  std::set<std::string> listed;
  for (const corpus::Entry& e : entries) {
    EXPECT_FALSE(e.file.empty()) << "an entry the manifest format does not allow";
    EXPECT_TRUE(listed.insert(e.file).second) << e.file << " listed twice";
    EXPECT_FALSE(corpus::readText(e.file).empty()) << e.file << " missing or empty";
    if (e.status == 0) {
      EXPECT_FALSE(e.lines.empty()) << e.file << ": a failing compile prints why";
    }
  }
  DIR* dir = opendir(corpus::directory().c_str());
  ASSERT_NE(dir, nullptr) << corpus::directory();
  size_t shaders = 0;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string ext = name.substr(dot);
    if (ext != ".vert" && ext != ".frag" && ext != ".geom") continue;
    ++shaders;
    EXPECT_TRUE(listed.count(name)) << name << " has no manifest entry";
  }
  closedir(dir);
  EXPECT_EQ(shaders, entries.size());
  for (const corpus::Pending& p : corpus::kPending)
    if (*p.file) {
      EXPECT_TRUE(listed.count(p.file)) << p.file << " is pending but not in the corpus";
    }
}

class GlslCorpusCompile : public ::testing::TestWithParam<corpus::Entry> {
 protected:
  void SetUp() override { ASSERT_TRUE(initializeCompiler()); }
};

TEST_P(GlslCorpusCompile, GivesItsStatusAndExactDiagnostics) {
  const corpus::Entry& e = GetParam();
  if (const char* reason = corpus::pendingReason(e.file)) GTEST_SKIP() << reason;
  const std::string text = corpus::readText(e.file);
  ASSERT_FALSE(text.empty()) << e.file;
  ShaderObject* s = OGL_Compiler_CreateShader(e.createCode);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(OGL_Compiler_ShaderSource(s, text.c_str(), kCompatProfile));
  testing::internal::CaptureStderr();
  const bool compiled = OGL_Compiler_CompileShader(s, kCompatProfile, e.es ? 1 : 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(compiled, e.status == 1) << err;
  EXPECT_EQ(s->compiled, e.status) << err;
  const std::vector<std::string> got = corpus::splitLines(err);
  EXPECT_EQ(got, e.lines) << "standard error:\n" << err;
  OGL_Compiler_ReleaseShader(s);
}

std::string entryName(const testing::TestParamInfo<corpus::Entry>& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "malformed_" + std::to_string(info.index) : name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, GlslCorpusCompile, ::testing::ValuesIn(corpus::entries()), entryName);

// Two threads compile the whole corpus at once, in opposite orders, several
// rounds: every compile gives the status the same compile gives alone on one
// thread (measured first), so no compile sees another thread's state.
TEST(GlslCorpusThreads, TwoThreadsCompileTheCorpusAtOnce) {
  const std::vector<corpus::Entry> entries = corpus::entries();
  std::vector<std::string> texts;
  for (const corpus::Entry& e : entries) texts.push_back(corpus::readText(e.file));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(initializeCompiler());
  std::vector<int32_t> alone;
  for (size_t i = 0; i < entries.size(); ++i) alone.push_back(compileEntry(entries[i], texts[i]));
  std::atomic<int> ready{0};
  std::vector<int32_t> mismatches[2];
  auto run = [&](int which) {
    if (!initializeCompiler()) {
      mismatches[which].push_back(-1);
      return;
    }
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 3; ++round)
      for (size_t k = 0; k < entries.size(); ++k) {
        const size_t i = which ? entries.size() - 1 - k : k;
        if (compileEntry(entries[i], texts[i]) != alone[i]) mismatches[which].push_back(int32_t(i));
      }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  testing::internal::GetCapturedStderr();
  for (int which = 0; which < 2; ++which)
    for (int32_t i : mismatches[which])
      ADD_FAILURE() << "thread " << which << ": "
                    << (i < 0 ? std::string("no compiler record") : entries[size_t(i)].file);
}

}  // namespace
