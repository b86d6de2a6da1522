// Interpreter of ps_1_4 and ps_2_0 token programs with Direct3D 9's pixel
// semantics, for tests that run generated fragment programs on chosen
// inputs, constants and texels and read their colour and depth outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qmtest {

// Bits of the sampling callback's flags: the coordinate was divided by its
// projection component (texldp, or _dz/_dw in ps_1_4), or its w is a level
// of detail bias (texldb). Bits 8-11 hold the sampler's declared texture
// type (2 two-dimensional, 3 cube, 4 volume, 5 rectangle; 0 in ps_1_4, which
// declares none).
inline constexpr uint32_t kPsSampleProjected = 1, kPsSampleBiased = 2, kPsSampleTypeShift = 8;

struct PsIo {
  float constants[32][4];   // c# (def overrides them in a copy)
  float inputs[10][4];      // v0-v1 colours at [0] and [1], t0-t7 texture coordinates at [2 + n]
  float generic[16][4];     // vG# (the fixed-function fog coordinate is vG0.x)
  // Sampling: sampler s at the coordinate (projected or carrying the bias as
  // the instruction asks, see the flags above) returns the texel in out.
  std::function<void(uint32_t sampler, const float coord[4], uint32_t flags, float out[4])> sample;
  float colors[4][4];       // out: oC0-oC3 (ps_1_4: r0 at the end, saturated, in colors[0])
  float depth;              // out: oDepth
  uint32_t colorWritten;    // out: bit n when oCn (ps_1_4: r0) was written
  bool depthWritten;        // out
  bool killed;              // out: a texkill discarded the pixel (the program still runs to its end)
};

// Runs a ps_1_4 or ps_2_0 program; false (with a message) on malformed
// tokens, an instruction or modifier the version does not have, a read of an
// input or sampler that no dcl declared (ps_2_0), a sample without a
// callback, or co-issue that breaks the pairing rules. The outputs are
// cleared first; the inputs and constants in `io` are left as they are.
bool runPs(const uint32_t* tokens, size_t count, PsIo* io, std::string* error = nullptr);

}  // namespace qmtest
