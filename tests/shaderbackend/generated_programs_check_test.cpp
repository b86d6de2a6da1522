// The programs the driver's generators write compile to code that passes the
// decode and allocation checks (code_checks.h): fixed-function vertex and
// fragment programs, the accumulation programs, ATI fragment shaders and EXT
// vertex shaders. Sampling is not lowered yet, so pixel programs that sample
// come out without their samples; the rest of their code is still checked.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../device/ati_fragment_shader_fixture.h"
#include "../device/ext_vertex_shader_fixture.h"
#include "../device/ffx_fragment_fixture.h"
#include "code_checks.h"
#include "current_context.h"
#include "device/ati_fragment_shader.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "ff_vertex_fixture.h"

namespace {

// Generated programs whose checks find a fault not mended yet, with the reason.
const std::map<std::string, std::string> kKnownFailures = {};

// Compiles one generated program and reports what the checks found, with `what` as both the trace
// label and the key into kKnownFailures. The ASSERT below leaves this helper alone, so a caller's
// loop still goes on to its next program.
void expectCompilesChecked(const std::vector<uint32_t>& tokens, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(tokens.empty()) << "the generator wrote no program";
  const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens);
  const auto known = kKnownFailures.find(what);
  // A listed program is still compiled, but it returns before the expectations and so cannot fail
  // the test. The printed fault count and status show whether its entry is still needed. The
  // lookup takes the whole label, so rewording a label at a call drops its entry.
  if (known != kKnownFailures.end()) {
    printf("[ known    ] %s: %s (%zu faults, status %d)\n", what.c_str(), known->second.c_str(),
           r.faults.size(), r.status);
    return;
  }
  EXPECT_GE(r.status, 0) << r.listing;
  // Without this, a compile that succeeded but never reached the checks would pass with an empty
  // fault list.
  EXPECT_TRUE(r.checked) << "the code was written and checked\n" << r.listing;
  EXPECT_FALSE(r.noBlocks) << "allocated without blocks\n" << r.listing;
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  // The listing is long, so it is added once after the faults and not with each of them.
  if (!r.faults.empty()) ADD_FAILURE() << r.listing;
}

// ---- fixed-function vertex programs -------------------------------------------------------

class FfVertexChecked : public fftest::FfVertexProgramTest {};

TEST_F(FfVertexChecked, ProgramsOfRepresentativeKeys) {
  // Each case fills in a cleared key. The setters are plain function pointers, so their lambdas
  // cannot capture, and the key and context come in as arguments.
  struct Case {
    const char* what;
    void (*set)(FfVertexKey& k, HwContext* hwc);
  } cases[] = {
      {"unlit", [](FfVertexKey&, HwContext*) {}},
      {"one directional light",
       [](FfVertexKey& k, HwContext*) {
         k.lighting = 1;
         k.litFaces = 1;
         // The second argument is a class made of kFfLight bits, and 0 is the class with none of
         // them set.
         __glQ7ExcKeySetLightCount(k, 0, 1);
       }},
      {"eight lights of mixed classes, both faces, specular",
       [](FfVertexKey& k, HwContext* hwc) {
         k.lighting = 1;
         k.litFaces = 3;
         k.localViewer = 1;
         // This mask sits in the context and not in the key, so clearing the key does not undo it;
         // the loop below resets it separately.
         hwc->ffVertex.specularMask = 0xFF;
         // Three classes with 3 + 3 + 2 lights make up the eight.
         __glQ7ExcKeySetLightCount(k, kFfLightSpecular, 3);
         __glQ7ExcKeySetLightCount(k, kFfLightLocal, 3);
         __glQ7ExcKeySetLightCount(k, kFfLightLocal | kFfLightSpot | kFfLightSpecular, 2);
       }},
      {"eight lights of one class (a light loop)",
       [](FfVertexKey& k, HwContext*) {
         k.lighting = 1;
         k.litFaces = 1;
         // The same total as the mixed case, but all in one class, which is what the loop named in
         // the label depends on.
         __glQ7ExcKeySetLightCount(k, 0, 8);
       }},
      {"colour material, secondary colour and normalize",
       [](FfVertexKey& k, HwContext*) {
         k.lighting = 1;
         k.litFaces = 1;
         k.frontColorMaterial = kFfColorMaterialAmbientDiffuse;
         k.secondaryColor = 1;
         k.normalize = 1;
         __glQ7ExcKeySetLightCount(k, kFfLightLocal, 2);
       }},
      {"fog from the fog coordinate",
       [](FfVertexKey& k, HwContext*) {
         k.fogOutput = 1;
         k.fogSource = 1;
       }},
      {"fog from the depth",
       [](FfVertexKey& k, HwContext*) {
         k.fogOutput = 1;
         k.fogSource = 2;
       }},
      {"texture generation and matrices",
       [](FfVertexKey& k, HwContext*) {
         k.texCoordOutputs = 0x3;
         // Four modes packed three bits apart, lowest first: 2, 3, 4 and 2 give 2 + 24 + 256 +
         // 1024 = 1306. Unit 0 gets generation and a matrix, while unit 1 below gets a coordinate
         // size and a matrix without generation.
         __glQ7ExcKeySetTexGen(k, 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
         __glQ7ExcKeySetTexMatrix(k, 0, 1);
         __glQ7ExcKeySetTexCoordSize(k, 1, 2);
         __glQ7ExcKeySetTexMatrix(k, 1, 1);
       }},
      {"texture matrices on every set",
       [](FfVertexKey& k, HwContext*) {
         k.texCoordOutputs = 0xFF;
         for (uint32_t u = 0; u < kFfUnits; ++u) __glQ7ExcKeySetTexMatrix(k, u, 1);
       }},
      {"point size with attenuation",
       [](FfVertexKey& k, HwContext*) { k.pointSize = k.pointAttenuation = 1; }},
      {"user clip planes", [](FfVertexKey& k, HwContext*) { k.userClip = 1; }},
      {"everything at once",
       [](FfVertexKey& k, HwContext* hwc) {
         // Combines settings that the earlier cases mostly try apart, so that they compete for
         // registers and outputs in one program. The lights are 2 + 2 in two classes.
         k.lighting = 1;
         k.litFaces = 3;
         hwc->ffVertex.specularMask = 0xFF;
         __glQ7ExcKeySetLightCount(k, kFfLightSpecular, 2);
         __glQ7ExcKeySetLightCount(k, kFfLightLocal | kFfLightSpot, 2);
         k.texCoordOutputs = 0xFF;
         for (uint32_t u = 0; u < kFfUnits; ++u) {
           __glQ7ExcKeySetTexGen(k, u, 2 | 3 << 3 | 4 << 6 | 2 << 9);
           __glQ7ExcKeySetTexMatrix(k, u, 1);
         }
         k.fogOutput = 1;
         k.fogSource = 2;
         k.pointSize = k.pointAttenuation = 1;
         k.userClip = 1;
         k.normalize = 1;
       }},
  };
  for (const Case& c : cases) {
    // Key and mask are both cleared before the setter runs, so no case inherits state from the one
    // before and the cases can be reordered. generate() has to come last, since it works from the
    // state set here.
    key() = {};
    hwc->ffVertex.specularMask = 0;
    c.set(key(), hwc);
    expectCompilesChecked(generate(), c.what);
  }
}

TEST_F(FfVertexChecked, InternalPrograms) {
  // With kind at 1 the program is picked by internalCode and no key is filled in. kind stays set
  // for both programs, so just the code changes between them.
  hwc->ffVertex.kind = 1;
  hwc->ffVertex.internalCode = kFfInternalAccum;
  expectCompilesChecked(generate(), "the accumulation vertex program");
  hwc->ffVertex.internalCode = kFfInternalPassThrough;
  expectCompilesChecked(generate(), "the pass-through vertex program");
}

// ---- fixed-function fragment programs -----------------------------------------------------

class FfFragmentChecked : public qmtest::FragmentBlockTest {};

TEST_F(FfFragmentChecked, ProgramsOfRepresentativeKeys) {
  // The fixture supplies the keys and calls back with each program's tokens and label; the lambda
  // only passes them on to the checks.
  representativePrograms([](const std::vector<uint32_t>& tokens, const char* what) {
    expectCompilesChecked(tokens, what);
  });
}

TEST_F(FfFragmentChecked, AccumulationPrograms) {
  const std::pair<uint32_t, const char*> codes[] = {{kFfAccumAccum, "accumulation: accum"},
                                                    {kFfAccumLoad, "accumulation: load"},
                                                    {kFfAccumMult, "accumulation: mult"},
                                                    {kFfAccumAdd, "accumulation: add"},
                                                    {kFfAccumReturn, "accumulation: return"}};
  for (const auto& [code, what] : codes) {
    f->accumMode = 1;
    f->accumCode = code;
    // validate() has to report 1 before tokens() is read, or the checks could look at a program
    // that does not belong to this code. Unlike the ASSERT in the helper, this one ends the whole
    // test, and the remaining codes are not tried.
    ASSERT_EQ(validate(), 1u) << what;
    expectCompilesChecked(tokens(), what);
  }
}

// ---- ATI_fragment_shader programs ---------------------------------------------------------

class AtiChecked : public atitest::AtiShader {};

TEST_F(AtiChecked, SampleAndArithmetic) {
  writeSampleAndArithmetic();
  expectCompilesChecked(endTokens(), "ATI: sample, pass, mad and a saturated alpha mul");
}

TEST_F(AtiChecked, ARegisterReadBeforeItIsWritten) {
  writeReadBeforeWrite();
  expectCompilesChecked(endTokens(), "ATI: def, start move and mov");
}

// ---- EXT vertex shaders -------------------------------------------------------------------

using exttest::kOut;

class ExtChecked : public exttest::ExtShader {};

TEST_F(ExtChecked, ComputeAndMovePrograms) {
  // One call generates a run of consecutive symbols and returns the first, so the three invariants
  // are inv to inv + 2 and the two variants v and v + 1. They are given no values here, because
  // the checks look at the code and not at its results.
  const uint32_t inv = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 3);
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 2);
  const uint32_t a = inv, b = inv + 1, c = inv + 2;
  // Destinations that are GL output names carry kOut, while generated symbols are passed bare. The
  // shader must end with 1 before its tokens are compiled.
  ASSERT_EQ(end({op(GL_OP_ROUND_EXT, kOut | GL_OUTPUT_COLOR0_EXT, a),
                 op(GL_OP_SUB_EXT, kOut | GL_OUTPUT_COLOR1_EXT, a, b),
                 op(GL_OP_CLAMP_EXT, kOut | GL_OUTPUT_TEXTURE_COORD0_EXT, a, c, b),
                 op(GL_OP_MADD_EXT, kOut | GL_OUTPUT_TEXTURE_COORD1_EXT, v, a, v + 1),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_FOG_EXT, v + 1)}),
            1u);
  expectCompilesChecked(tokens(), "EXT: round, sub, clamp, madd, mov and fog");
}

TEST_F(ExtChecked, LocalsAndBoundLightParameters) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  const uint32_t r = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  const uint32_t s = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  // The bind returns a symbol that is used below as an ordinary source operand. Two parameters of
  // the same light are bound, so the first operation reads two separate bound values.
  const uint32_t kc = __glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT1),
                                                                uint32_t(GL_CONSTANT_ATTENUATION));
  const uint32_t kq = __glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT1),
                                                                uint32_t(GL_QUADRATIC_ATTENUATION));
  // The order matters: r is written first because the three later operations read it, and s is
  // written by the dot product before the max reads it. Both locals therefore stay live across
  // other instructions, which gives the allocation check overlapping temporaries.
  ASSERT_EQ(end({op(GL_OP_ADD_EXT, r, kc, kq), op(GL_OP_DOT4_EXT, s, v, r),
                 op(GL_OP_MUL_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v, r),
                 op(GL_OP_MAX_EXT, kOut | GL_OUTPUT_COLOR0_EXT, s, r)}),
            1u);
  expectCompilesChecked(tokens(), "EXT: locals from bound light parameters");
}

}  // namespace
