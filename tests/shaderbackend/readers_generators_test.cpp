// The programs the fixed-function vertex and fragment generators and the
// ATI_fragment_shader translator write read into IL that agrees, instruction
// by instruction, with the test-support SM1-3 decoder: opcode, destination,
// and each source's register, swizzle and modifier.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../device/ati_fragment_shader_fixture.h"
#include "../device/ffx_fragment_fixture.h"
#include "current_context.h"
#include "device/ati_fragment_shader.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "ff_vertex_fixture.h"
#include "readers_agree.h"
#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "sm3_decode.h"

namespace {

using readtest::expectReadAgrees;

// ---- fixed-function vertex programs -------------------------------------------------------

class FfVertexRead : public fftest::FfVertexProgramTest {};

// The label passed with each program only names it in a failure. The first call uses the key as
// the fixture hands it over; the later blocks clear it first, so no setting carries over from one
// program to the next.
TEST_F(FfVertexRead, ProgramsOfRepresentativeKeys) {
  expectReadAgrees(generate(), "all-zero key");

  key() = {};
  __glQ7ExcKeySetLightCount(key(), 0, 2);
  __glQ7ExcKeySetLightCount(key(), 1, 1);
  expectReadAgrees(generate(), "three lights");

  key() = {};
  __glQ7ExcKeySetLightCount(key(), 0, 5);  // more than four lights of a class loop
  expectReadAgrees(generate(), "a light loop");

  key() = {};
  // Four values, 2, 3, 4 and 2, packed three bits apart from bit 0.
  __glQ7ExcKeySetTexGen(key(), 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
  __glQ7ExcKeySetTexMatrix(key(), 0, 1);
  __glQ7ExcKeySetTexCoordSize(key(), 1, 2);
  expectReadAgrees(generate(), "texture generation and matrices");

  // A fixed seed gives the generator the same sequence on every run, so a failing key can be
  // reproduced from its index.
  std::mt19937 rng(7);
  for (int i = 0; i < 6; ++i) {
    // Six words are 24 bytes, which must cover the size of the key, because the copy below takes
    // its length from the key.
    uint32_t words[6];
    for (uint32_t& w : words) w = rng();
    std::memcpy(&key(), words, sizeof key());
    key().reserved10 = 0;
    // The random bits also filled the light counts. They are cleared, and then one class gets 1 to
    // 8 lights, so a key never asks for lights in several classes at once.
    for (uint32_t c = 0; c < kFfLightClasses; ++c) __glQ7ExcKeySetLightCount(key(), c, 0);
    __glQ7ExcKeySetLightCount(key(), rng() % kFfLightClasses, 1 + rng() % 8);
    const std::vector<uint32_t> p = generate();
    // An empty result has no version word to read, so that key is passed over.
    if (!p.empty()) expectReadAgrees(p, "random key " + std::to_string(i));
  }
}

// ---- fixed-function fragment programs -----------------------------------------------------

class FfFragmentRead : public qmtest::FragmentBlockTest {};

TEST_F(FfFragmentRead, ProgramsOfRepresentativeKeys) {
  // The fixture calls this lambda with a program and its label, so the keys themselves are chosen
  // there.
  representativePrograms([](const std::vector<uint32_t>& tokens, const char* what) {
    expectReadAgrees(tokens, what);
  });
}

// ---- ATI_fragment_shader programs ---------------------------------------------------------

class AtiRead : public atitest::AtiShader {};

TEST_F(AtiRead, SampleAndArithmetic) {
  writeSampleAndArithmetic();
  expectReadAgrees(endTokens(), "sample, pass, mad and a saturated alpha mul");
}

TEST_F(AtiRead, ARegisterReadBeforeItIsWritten) {
  writeReadBeforeWrite();
  expectReadAgrees(endTokens(), "def, start move and mov");
}

}  // namespace
