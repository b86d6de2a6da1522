// A compiler program record whose stage executables a test fills with its own
// token programs, as a link would leave them. The tokens stay the test's: they
// are taken out of the record before it is released.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/compiler.h"

namespace qmtest {

class CompilerProgram {
 public:
  CompilerProgram() : program_(OGL_Compiler_CreateProgram()) {}
  ~CompilerProgram() {
    if (!program_) return;
    for (ShaderExecutable* e : executables()) *e = {};
    OGL_Compiler_ReleaseProgram(program_);
  }
  CompilerProgram(const CompilerProgram&) = delete;
  CompilerProgram& operator=(const CompilerProgram&) = delete;

  ProgramObject* get() const { return program_; }
  // Sets the executable of `stage` (kExecutableStage*) to `tokens`, or to no
  // executable when `tokens` is null.
  void set(ExecutableStage stage, std::vector<uint32_t>* tokens) {
    ShaderExecutable* e = executableOf(stage);
    if (!e) return;
    *e = tokens ? ShaderExecutable{stage, uint32_t(tokens->size()), tokens->data()}
                : ShaderExecutable{};
  }

 private:
  ShaderExecutable* executableOf(ExecutableStage stage) const {
    if (!program_) return nullptr;
    switch (stage) {
      case kExecutableStageVertex: return OGL_Compiler_GetVertexExecutable(program_);
      case kExecutableStageGeometry: return OGL_Compiler_GetGeometryExecutable(program_);
      case kExecutableStageFragment: return OGL_Compiler_GetFragmentExecutable(program_);
      default: return nullptr;
    }
  }
  std::vector<ShaderExecutable*> executables() const {
    return {executableOf(kExecutableStageVertex), executableOf(kExecutableStageGeometry),
            executableOf(kExecutableStageFragment)};
  }
  ProgramObject* program_;
};

}  // namespace qmtest
