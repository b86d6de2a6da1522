// Helpers of the OS-layer tests: a private working directory, the debug log
// switched on inside it, and re-running this program in a fresh process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os.h"

extern char** environ;

namespace ostest {

// Exit status of a child run whose checks all passed.
inline constexpr int kChildPassed = 42;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A fresh directory under /tmp, removed (with its files) afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qm-os-test-XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the test in a private current directory, so "Q7Driver.out" never
// lands in the tree; with logOn the debug log is switched on (mask 1).
class OsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    osSetLogSwitch(0);
    osSetLogLevelMask(1);
    EXPECT_EQ(chdir(oldCwd_), 0);
  }
  // An empty log file is put in place first: whether or not this process
  // has logged before (its first message truncates), the file then holds
  // exactly what this test logs.
  void logOn(uint32_t mask = 1) {
    osWriteTextFile(logFile().c_str(), "", 0, 0);
    osSetLogLevelMask(mask);
    osSetLogSwitch(1);
  }
  std::string logFile() const { return dir_.file(kOsLogFileName); }

  TempDir dir_;
  char oldCwd_[4096] = {};
};

// Runs this test program again (fork + execve) with only the test `filter`
// selected and `env` added to the environment. program (default: this
// executable) is what runs; argv0 (default: program) is the child's argv[0].
// Returns the exit status, or -1 when it did not exit.
inline int runSelf(const std::string& filter, const std::vector<std::string>& env,
                   std::string program = "", const std::string& argv0 = "") {
  if (program.empty()) {
    char selfPath[4096] = {};
    if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) return -1;
    program = selfPath;
  }
  std::string filterArg = "--gtest_filter=" + filter;
  std::string name = argv0.empty() ? program : argv0;
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& add : env) {
      std::string key = add.substr(0, add.find('=') + 1);
      if (strncmp(*e, key.c_str(), key.size()) == 0) replaced = true;
    }
    if (!replaced) envStore.emplace_back(*e);
  }
  for (const auto& add : env) envStore.push_back(add);
  std::vector<char*> envp;
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {name.data(), filterArg.data(), nullptr};
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ostest
