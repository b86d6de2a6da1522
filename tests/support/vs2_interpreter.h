// Interpreter of vs_1_1 and vs_2_0 token programs with Direct3D 9's
// instruction semantics, for tests that run generated vertex programs on
// chosen inputs and constants and read their outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmtest {

struct Vs2Io {
  float constants[256][4];   // the constant file the program reads (def in the program overrides)
  int32_t integers[16][4];   // i# (defi overrides)
  uint32_t booleans;         // b# bit n (defb overrides)
  float inputs[16][4];       // v#
  float rast[16][4];         // out: type 4 (oPos 0, oFog 1 (x), oPts 2 (x), 15 ...)
  float attr[4][4];          // out: oD0-oD3
  float tex[8][4];           // out: oT0-oT7
  uint32_t rastWritten, attrWritten, texWritten;  // out: bit per register written
  float generic[16][4];      // out: type 20, oG# (the fixed-function fog output is oG0.x)
  uint32_t genericWritten;   // out: bit per oG# written
};

// Runs a vs_1_1/vs_2_0 program; false (with a message) on malformed tokens,
// an instruction it does not know, a loop/call depth or step limit exceeded
// (limit 1,000,000 instructions), or a read of an input register that no dcl
// declared. The outputs and their written bits are cleared first; the
// constant files in `io` are left as they are (def, defi and defb override
// them in a copy).
bool runVs2(const uint32_t* tokens, size_t count, Vs2Io* io, std::string* error = nullptr);

}  // namespace qmtest
